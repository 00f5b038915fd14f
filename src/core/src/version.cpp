/*
 * Holds the program's version both as numbers and as text and checks while compiling that the two
 * agree, so the accessors at the end cannot contradict each other.
 */
#include <vlm/core/version.hpp>

namespace vlm::core {
namespace {

constexpr ProgramVersion current{1, 0, 0};
constexpr std::string_view current_text = "Velmora 1.0.0";

/// Whether the text is "Velmora " and the three numbers joined by dots.
constexpr bool spells(std::string_view text, ProgramVersion v) {
    constexpr std::string_view prefix = "Velmora ";
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    const std::uint32_t numbers[] = {v.major, v.minor, v.patch};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
        }
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
        // Without the digit count, "Velmora 1..0" would pass for 1.0.0, because a missing number
        // leaves the value at 0.
        if (digits == 0 || value != numbers[i]) return false;
        text.remove_prefix(digits);
    }
    // Text left after the third number, as in "Velmora 1.0.0b", is a mismatch.
    return text.empty();
}
// Changing only one of the two constants stops the build.
static_assert(spells(current_text, current), "the version text shows the version's numbers");

} // namespace

std::string_view version_text() noexcept {
    return current_text;
}

ProgramVersion version() noexcept {
    return current;
}

} // namespace vlm::core
