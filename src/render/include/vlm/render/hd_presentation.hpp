#pragma once
#include <array>
#include <cstdint>
#include <span>

#include <vlm/formats/palette.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::render {

/// The part of the game canvas that a full-screen picture or video occupies, shown alone.
struct FocusView {
    Rect area;
    Size aspect;
    bool active = false;
};

/// How a focus view is shown: the enlarged picture (`hd`) and the game-size area (`game`) in the
/// same destination, and the whole enlargement factor.
struct HdPresentation {
    Presentation hd;
    Presentation game;
    std::int32_t scale = 1;

    bool operator==(const HdPresentation&) const = default;

    /// A window point through `game`, clamped into the area, plus `offset` (the area's corner).
    Point to_game(Point offset, Point window) const;
};

/// The game's pointer picture is 16 x 16 cells.
inline constexpr std::int32_t pointer_side = 16;
inline constexpr std::size_t pointer_cells = pointer_side * pointer_side;

HdPresentation layout_hd_presentation(Size window, const FocusView& view);

/// The area of `source` (shown at `source_scale`) as a picture at `target_scale`, nearest
/// neighbour; pixels that map outside the source stay opaque black.
void resample_to_scale(const Rgba32Image& source, std::int32_t source_scale, const Rect& area,
                       std::int32_t target_scale, Rgba32Image& out);

/// The largest listed HD art scale in 2..4 that divides the canvas scale, or 1.
std::int32_t pick_hd_scale(std::int32_t canvas_scale, std::span<const std::int32_t> available);

/// The 16 x 16 pointer drawn with its corner at (p.x - 1, p.y - 1) would not lie wholly inside.
bool pointer_clipped(Size canvas, Point pointer);

/// Where the pointer picture's corner goes in the window; (0, 0) without an integer scale.
Point pointer_window_position(const Presentation& presentation, Point pointer);

/// The pointer as a 16s x 16s picture: cells whose mask byte is 0 take their palette colour,
/// the others stay transparent. Empty unless s > 0 and both tables hold 256 bytes.
Rgba32Image scaled_pointer_image(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> colours,
                                 const formats::Palette& palette, std::int32_t scale);

/// Draws `picture` with its corner at `position` over `frame` where its alpha is not 0 (the
/// pointer picture is either opaque or transparent), clipped to the frame.
void draw_over(Rgba32Image& frame, const Rgba32Image& picture, Point position);

} // namespace vlm::render
