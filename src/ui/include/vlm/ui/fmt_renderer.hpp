#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::ui {

class TilePictures;

/// The four game fonts ("ASC16L.M16", "ASC16S.M16", "ASC08L.M08", "ASC08S.M08"); null when
/// missing, and the texts that need a missing font are left out.
struct FmtFonts {
    const formats::BitmapFont* large16 = nullptr;
    const formats::BitmapFont* small16 = nullptr;
    const formats::BitmapFont* large8 = nullptr;
    const formats::BitmapFont* small8 = nullptr;
};

struct FmtDrawOptions {
    /// 2 or more: the top-right corner gets a dot as well.
    std::int32_t corner_style = 3;
    /// Clip and text limits (left, right) of the scrolling windows 70..72 only.
    std::optional<ClipRect> clip;
    std::optional<std::pair<std::int32_t, std::int32_t>> text_limits;
    /// The window's buttons report 1000 + first_id, 1001 + first_id, ...
    std::int32_t first_id = 0;
    /// The hit rectangles are made relative to this; the window's own position when absent.
    std::optional<render::Point> hit_origin;
};

struct DrawnWindow {
    std::uint32_t id = 0; ///< the window's position in the window file
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    /// Always ends with one entry of kind 0.
    std::vector<HitEntry> hits;
    /// Records that were not drawn (tile pictures without tiles, "P").
    std::uint64_t skipped = 0;
};

/// Where a label starts inside a box `width` wide: centred when it fits with room to spare; the
/// game's 16-bit arithmetic puts a label that does not fit far to the right, where the text limits
/// refuse it.
std::int32_t label_offset(std::int32_t width, std::uint64_t length);

/// Draws windows of the window-description file in the game's own style and makes their hit lists.
struct FmtRenderer {
    const formats::R9Fmt* fmt = nullptr;
    FmtFonts fonts;
    /// Tile pictures of "I" and "J" boxes, which compose into their cache; without them these
    /// records count as skipped.
    TilePictures* tiles = nullptr;

    /// Throws FormatError for an id the file lacks. The canvas's clip and text limits are the whole
    /// framebuffer afterwards.
    DrawnWindow draw(Canvas& canvas, std::uint32_t id, std::int32_t x, std::int32_t y,
                     const FmtDrawOptions& options = {}) const;
};

} // namespace vlm::ui
