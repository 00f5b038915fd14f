/*
 * Converts display formats and resolutions between their stored text, their labels and their
 * numbers, and chooses which screen modes suit a format. A format is an index into two parallel
 * tables, one of keys and one of ratios. The automatic format has the ratio 0:0, which the
 * matching and layout functions read as no restriction.
 */
#include <vlm/app/display_format.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace vlm::app {

namespace {

// clang-format off
constexpr std::array<std::string_view, 6> format_keys = {
    "auto", "4:3", "16:9", "16:10", "21:9", "32:9",
};

// Same order as format_keys and the DisplayFormat values; an entry added to one must be added to
// the others at the same place.
constexpr std::array<std::pair<std::int32_t, std::int32_t>, 6> format_ratios = {{
    {0, 0}, {4, 3}, {16, 9}, {16, 10}, {21, 9}, {32, 9},
}};

constexpr render::Size standard_sizes[] = {
    // 4:3
    {640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1400, 1050}, {1600, 1200}, {1920, 1440}, {2048, 1536},
    // 16:10
    {1280, 800}, {1440, 900}, {1680, 1050}, {1920, 1200}, {2560, 1600},
    // 16:9
    {1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3200, 1800}, {3840, 2160},
    // 21:9
    {2560, 1080}, {3440, 1440}, {3840, 1600}, {5120, 2160},
    // 32:9
    {3840, 1080}, {5120, 1440},
};
// clang-format on

bool has_size(render::Size size) {
    return size.width > 0 && size.height > 0;
}

/// A side of only decimal digits within [min, max]; 0 otherwise.
std::int32_t side(std::string_view text, std::int32_t min, std::int32_t max) {
    // Zero can serve as the failure value because both callers ask for a minimum above it. The
    // digit test comes first since from_chars alone would accept a minus sign, and its error
    // result catches numbers too long for 64 bits.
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

// Needs a lower-case x with a valid side on each end: "1920x1080" passes, "800x400" fails because
// 400 is below 480. A second x counts as a non-digit in the height, so it fails too.
render::Size parse_resolution(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return {};
    const std::int32_t width = side(text.substr(0, x), 640, 16384);
    const std::int32_t height = side(text.substr(x + 1), 480, 16384);
    if (width == 0 || height == 0) return {};
    return {width, height};
}

std::string resolution_key(render::Size size) {
    if (!has_size(size)) return "auto";
    return fmt::format("{}x{}", size.width, size.height);
}

std::string_view display_format_label(DisplayFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index >= 1 && index < format_keys.size() ? format_keys[index] : "AUTO";
}

std::pair<std::int32_t, std::int32_t> display_format_ratio(DisplayFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index < format_ratios.size() ? format_ratios[index] : std::pair<std::int32_t, std::int32_t>{0, 0};
}

// Allows a deviation of 3.5 percent, since real modes rarely hit a ratio exactly. 3440x1440
// against 21:9 gives |30960 - 30240| = 720, and 720,000 is within 30240 * 35 = 1,058,400.
// 1920x1200 against 16:9 gives 1,920,000 over 672,000 and is refused. Whole numbers in 64 bits
// avoid rounding and overflow.
bool mode_matches_format(render::Size size, DisplayFormat format) {
    if (!has_size(size)) return false;
    const auto [rw, rh] = display_format_ratio(format);
    if (rw == 0) return true;
    const std::int64_t d = std::llabs(std::int64_t{rh} * size.width - std::int64_t{rw} * size.height);
    return d * 1000 <= std::int64_t{rw} * size.height * 35;
}

// Starts from native scaling with a smallest canvas of 640x480; a format with a ratio then
// switches the mode and replaces the 4:3 aspect. The base and the smallest canvas stay the same
// for each format.
render::DisplaySettings canvas_layout(DisplayFormat format, std::int32_t scale) {
    render::DisplaySettings settings;
    settings.mode = render::ScaleMode::native;
    settings.max_scale = scale;
    settings.aspect_width = 4;
    settings.aspect_height = 3;
    settings.base = render::Size{640, 480};
    settings.min_canvas = render::Size{640, 480};
    const auto [rw, rh] = display_format_ratio(format);
    if (rw != 0) {
        settings.mode = render::ScaleMode::ratio;
        settings.aspect_width = rw;
        settings.aspect_height = rh;
    }
    return settings;
}

// Exact matches only: a size the display does not list gives an empty size, not the nearest mode.
render::Size find_display_mode(render::Size wanted, std::span<const render::Size> modes) {
    return std::find(modes.begin(), modes.end(), wanted) != modes.end() ? wanted : render::Size{};
}

// A display may list one size several times, so repeats are dropped. The result runs from the
// widest to the narrowest, and the taller comes first at equal width.
std::vector<render::Size> modes_for_format(std::span<const render::Size> modes, DisplayFormat format) {
    std::vector<render::Size> kept;
    for (const render::Size& size : modes)
        if (mode_matches_format(size, format) && std::find(kept.begin(), kept.end(), size) == kept.end())
            kept.push_back(size);
    std::sort(kept.begin(), kept.end(), [](const render::Size& a, const render::Size& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    return kept;
}

std::string resolution_label(render::Size size) {
    if (!has_size(size)) return "AUTO";
    return fmt::format("{} X {}", size.width, size.height);
}

// A limit without a size lets the whole table through. Both sides must fit: 1280x800 admits
// 1280x720 but not 1280x960. The order stays that of the table, grouped by ratio.
std::vector<render::Size> standard_resolutions(render::Size limit) {
    std::vector<render::Size> fitting;
    for (const render::Size& size : standard_sizes)
        if (!has_size(limit) || (size.width <= limit.width && size.height <= limit.height)) fitting.push_back(size);
    return fitting;
}

} // namespace vlm::app
