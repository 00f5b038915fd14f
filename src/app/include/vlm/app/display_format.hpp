#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/render/geometry.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::app {

/// The display's aspect format.
enum class DisplayFormat : std::uint8_t {
    automatic = 0,
    ratio_4_3 = 1,
    ratio_16_9 = 2,
    ratio_16_10 = 3,
    ratio_21_9 = 4,
    ratio_32_9 = 5
};

/// The settings text: "auto" or the ratio such as "16:9"; "AUTO" for a value outside the list.
std::string_view display_format_key(DisplayFormat format);
/// The format whose settings text equals `text` exactly.
std::optional<DisplayFormat> parse_display_format(std::string_view text);
/// "<w>x<h>" with decimal sides, w in 640..16384 and h in 480..16384; 0 x 0 for anything else.
render::Size parse_resolution(std::string_view text);
/// "auto" unless both sides are above 0, else "<w>x<h>".
std::string resolution_key(render::Size size);

/// The options page's name: the ratio, or "AUTO" for automatic and any value outside the list.
std::string_view display_format_label(DisplayFormat format);
/// Width and height parts of the ratio; (0, 0) for automatic and any value outside the list.
std::pair<std::int32_t, std::int32_t> display_format_ratio(DisplayFormat format);
/// Whether the size's aspect lies within 3.5 % of the format's ratio; every positive size is automatic.
bool mode_matches_format(render::Size size, DisplayFormat format);
/// The display settings of a format at a whole-number scale (0: chosen from the window height).
render::DisplaySettings canvas_layout(DisplayFormat format, std::int32_t scale);
/// The wanted size when the list holds exactly it, else 0 x 0.
render::Size find_display_mode(render::Size wanted, std::span<const render::Size> modes);
/// The distinct sizes of the format, largest width first, then largest height.
std::vector<render::Size> modes_for_format(std::span<const render::Size> modes, DisplayFormat format);
/// "AUTO" unless both sides are above 0, else "<w> X <h>" for the game's font.
std::string resolution_label(render::Size size);
/// The standard resolutions (by aspect group) that fit the limit; all of them for a limit without size.
std::vector<render::Size> standard_resolutions(render::Size limit);

} // namespace vlm::app
