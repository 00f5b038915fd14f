#include <vlm/app/display_format.hpp>

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace vlm::app {

namespace {

// clang-format off
constexpr std::array<std::string_view, 6> format_keys = {
    "auto", "4:3", "16:9", "16:10", "21:9", "32:9",
};
// clang-format on

/// A side of only decimal digits within [min, max]; 0 otherwise.
std::int32_t side(std::string_view text, std::int32_t min, std::int32_t max) {
    if (text.empty()) return 0;
    for (const char c : text)
        if (c < '0' || c > '9') return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) return 0;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::string_view display_format_key(DisplayFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index < format_keys.size() ? format_keys[index] : "AUTO";
}

std::optional<DisplayFormat> parse_display_format(std::string_view text) {
    for (std::size_t i = 0; i < format_keys.size(); ++i)
        if (format_keys[i] == text) return static_cast<DisplayFormat>(i);
    return std::nullopt;
}

render::Size parse_resolution(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return {};
    const std::int32_t width = side(text.substr(0, x), 640, 16384);
    const std::int32_t height = side(text.substr(x + 1), 480, 16384);
    if (width == 0 || height == 0) return {};
    return {width, height};
}

std::string resolution_key(render::Size size) {
    if (size.width <= 0 || size.height <= 0) return "auto";
    return fmt::format("{}x{}", size.width, size.height);
}

} // namespace vlm::app
