#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vlm/render/geometry.hpp>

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

} // namespace vlm::app
