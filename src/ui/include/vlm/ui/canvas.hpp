#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/layer_plane.hpp>

namespace vlm::ui {

/// An inclusive rectangle: columns left..right, rows top..bottom. Callers save a canvas's clip in
/// this form and hand it back.
struct ClipRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = -1;
    std::int32_t bottom = -1;

    bool operator==(const ClipRect&) const = default;
};

/// The drawing target of every original-style screen element: palette indices written into a
/// framebuffer, never outside an inclusive clip, each written pixel reported to an optional layer
/// plane. Refers to, but does not own, the framebuffer and the plane. No operation throws;
/// whatever lies outside the clip (or the text limits) is dropped.
class Canvas {
public:
    /// Over the whole framebuffer, without a plane, tag 0.
    explicit Canvas(render::Framebuffer8& framebuffer);

    render::Framebuffer8& framebuffer() const { return *framebuffer_; }
    /// Set by whoever owns the plane; may be null.
    LayerPlane* plane = nullptr;
    /// The owner tag that pixel-wise drawing writes into the plane.
    std::uint16_t tag = 0;

    const ClipRect& clip() const { return clip_; }
    std::int32_t text_left() const { return text_left_; }
    std::int32_t text_right() const { return text_right_; }

    /// The whole framebuffer, and the text limits reset.
    void reset_clip();
    void reset_text_limits();
    /// The rectangle limited to the framebuffer; an inverted one admits no pixel.
    void set_clip(const ClipRect& clip);
    void set_text_limits(std::int32_t left, std::int32_t right);

    void put_pixel(std::int32_t x, std::int32_t y, std::uint8_t colour);
    /// Corners in any order, both inclusive.
    void fill_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);
    /// Bresenham, both ends inclusive; only the part inside the clip is walked.
    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);
    /// One-pixel outline, corners in any order; no pixel is drawn twice.
    void frame(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);
    /// Kind 0 a line, 1 a frame, 2 a filled rectangle; any other kind draws nothing.
    void draw_shape(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour,
                    std::uint8_t kind);

    /// One transparent glyph; refused whole (false) for a control code, a code beyond the font or a
    /// cell that crosses the text limits.
    bool draw_glyph8(const formats::BitmapFont& font, std::uint8_t code, std::int32_t x, std::int32_t y,
                     std::uint8_t colour, std::int32_t rows);
    /// One opaque glyph cell; a code without a glyph is a cell of background.
    void draw_glyph(const formats::BitmapFont& font, std::uint8_t code, std::int32_t x, std::int32_t y,
                    std::uint8_t background, std::int32_t rows, std::uint8_t foreground);
    /// Text on an 8-pixel grid, up to the first control byte (or "p" with `stop_at_p`).
    void draw_text8(const formats::BitmapFont& font, std::string_view text, std::int32_t x, std::int32_t y,
                    std::uint8_t colour, bool stop_at_p);
    /// Text with the game's proportional spacing and its umlaut codes 102..104.
    void draw_text(const formats::BitmapFont& font, std::string_view text, std::int32_t x, std::int32_t y,
                   std::uint8_t colour, bool no_advance);
    /// How far `draw_text` moves its pen over the text in the font: where the next text would start.
    static std::int32_t text_width(const formats::BitmapFont& font, std::string_view text);

    /// The whole picture, every pixel opaque, copied row by row.
    void draw_picture(const formats::IndexedImage& picture, std::int32_t x, std::int32_t y);
    /// Every pixel but those of the key colour.
    void draw_picture_keyed(const formats::IndexedImage& picture, std::int32_t x, std::int32_t y, std::uint8_t key);
    /// The area filled with one picture column, repeated across its width.
    void draw_picture_column(const formats::IndexedImage& picture, std::int32_t column, const render::Rect& area);
    /// A picture with its stretch bands.
    void draw_picture_in(const formats::IndexedImage& picture, const PictureLayout& layout);
    /// The pressed look of a button (style from bits 12-13 of the flags) put on or taken off the
    /// framebuffer's pixels directly: past the clip, without the plane, sparing the exclusions.
    void press_effect(const render::Rect& area, std::uint16_t flags, bool undo,
                      const std::vector<render::Rect>& exclusions);
    /// With a plane, the tag becomes the placement's; the tag in force before is returned either way.
    std::uint16_t use_placement(const PicturePlacement& placement);

private:
    /// draw_glyph8 with the font's glyph count and the effective clip, which a text takes once.
    bool draw_glyph8_clipped(const formats::BitmapFont& font, std::uint64_t glyphs, std::uint8_t code, std::int32_t x,
                             std::int32_t y, std::uint8_t colour, std::int32_t rows, const ClipRect& clip);
    /// The clip limited to the framebuffer's present size, which may have changed since.
    ClipRect effective_clip() const;

    render::Framebuffer8* framebuffer_;
    ClipRect clip_;
    std::int32_t text_left_ = 0;
    std::int32_t text_right_ = -1;
};

/// Shown every text a canvas or the System menu writes, whole, before its letters are drawn: the
/// checks of what a screen says listen here. Empty, nothing is shown.
inline std::function<void(std::string_view)> text_listener;

} // namespace vlm::ui
