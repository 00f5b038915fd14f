/*
 * Answers lookups by reference offset in the copied data segment windows; an offset that no window
 * covers gives nullopt, not an error.
 */
#include <vlm/world/exe_tables.hpp>

namespace vlm::world {
namespace {

bool holds(const DgroupWindow& window, std::uint64_t ds) {
    // The end is exclusive: a window at 0x3222 with 94 bytes holds 0x3222 to 0x327F.
    return ds >= window.ds && ds - window.ds < window.bytes.size();
}

} // namespace

std::optional<std::uint8_t> dgroup_byte(std::span<const DgroupWindow> windows, std::uint32_t ds) {
    for (const auto& window : windows)
        if (holds(window, ds)) return window.bytes[ds - window.ds];
    return std::nullopt;
}

std::optional<std::uint16_t> dgroup_word(std::span<const DgroupWindow> windows, std::int32_t ds) {
    // Refused before the cast below would turn a negative offset into a huge one.
    if (ds < 0) return std::nullopt;
    const auto low = dgroup_byte(windows, static_cast<std::uint32_t>(ds));
    const auto high = dgroup_byte(windows, static_cast<std::uint32_t>(ds) + 1);
    if (!low || !high) return std::nullopt;
    // Low byte first: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<std::uint16_t>(*low | *high << 8);
}

std::optional<std::string> dgroup_text(std::span<const DgroupWindow> windows, std::uint32_t ds) {
    // A window that starts at the offset is the text's own window; only without one do the others count.
    const DgroupWindow* window = nullptr;
    for (const auto& candidate : windows)
        if (candidate.ds == ds) {
            window = &candidate;
            break;
        }
    if (!window)
        for (const auto& candidate : windows)
            if (holds(candidate, ds)) {
                window = &candidate;
                break;
            }
    if (!window || !holds(*window, ds)) return std::nullopt;

    constexpr std::size_t max_text = 255;
    const std::size_t start = ds - window->ds;
    // The distance may reach 255, so a text of 255 characters still finds its NUL. A longer one
    // gives nullopt, as does a window that ends before the NUL.
    for (std::size_t i = start; i < window->bytes.size() && i - start <= max_text; ++i)
        if (window->bytes[i] == 0)
            return std::string(reinterpret_cast<const char*>(window->bytes.data() + start), i - start);
    return std::nullopt;
}

} // namespace vlm::world
