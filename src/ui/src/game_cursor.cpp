/*
 * Draws the mouse cursor straight into the framebuffer and takes it off again by putting back the
 * pixels it covered. show, hide and move_to keep the visible flag in step with the framebuffer, so
 * that the saved pixels belong to the current position. read_cursor_image cuts the picture out of
 * an executable's bytes, at an offset that depends on the recognised build.
 */
#include <vlm/ui/game_cursor.hpp>

#include <fmt/format.h>

#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::ui {

namespace {

constexpr std::uint64_t image_bytes = 2 * CursorImage::cells;

// The hot spot is the picture's second column and second row: with it at 420,300, cell 0 lands on
// 419,299.
render::Point cell_point(render::Point hot_spot, std::size_t cell) {
    const auto row = static_cast<std::int32_t>(cell / CursorImage::side);
    const auto column = static_cast<std::int32_t>(cell % CursorImage::side);
    return {hot_spot.x - 1 + column, hot_spot.y - 1 + row};
}

} // namespace

GameCursor::GameCursor(const CursorImage& image) : mask(image.mask), colours(image.colours) {}

void GameCursor::show(render::Framebuffer8& fb) {
    if (visible) return;
    draw(fb);
    visible = true;
}

void GameCursor::hide(render::Framebuffer8& fb) {
    if (!visible) return;
    restore(fb);
    visible = false;
}

void GameCursor::move_to(render::Framebuffer8& fb, render::Point point) {
    if (point == position) return;
    if (!visible) {
        position = point;
        return;
    }
    // restore works from position, so it must run before the new point is stored, and draw after
    // it, to save the pixels there.
    restore(fb);
    position = point;
    draw(fb);
}

void GameCursor::draw(render::Framebuffer8& fb) {
    for (std::size_t cell = 0; cell < CursorImage::cells; ++cell) {
        const auto p = cell_point(position, cell);
        saved[cell] = fb.contains(p) ? fb.at(p) : 0;
        if (mask[cell] == CursorImage::opaque) fb.set(p, colours[cell]);
    }
}

void GameCursor::restore(render::Framebuffer8& fb) {
    for (std::size_t cell = 0; cell < CursorImage::cells; ++cell)
        if (mask[cell] == CursorImage::opaque) fb.set(cell_point(position, cell), saved[cell]);
}

CursorImage read_cursor_image(std::span<const std::uint8_t> program, std::span<const formats::ExeBuild> builds) {
    const auto* build = formats::find_exe_build(program, builds);
    const std::uint64_t offset = build ? build->cursor_offset : formats::reference_layout().cursor_offset;
    // Covers the mask and the colours that follow it, so the loop below needs no bounds test of
    // its own.
    if (program.size() < offset + image_bytes)
        throw formats::FormatError(fmt::format("cursor image: executable has {} bytes, need at least {} (offset {:#x})",
                                               program.size(), offset + image_bytes, offset));
    CursorImage image;
    for (std::size_t i = 0; i < CursorImage::cells; ++i) {
        const std::uint8_t value = program[offset + i];
        // A third value suggests that the offset does not point at a cursor mask, so reading stops
        // instead of returning a garbled picture.
        if (value != CursorImage::opaque && value != CursorImage::transparent)
            throw formats::FormatError(fmt::format(
                "cursor image: mask byte {} at file offset {:#x} is {:#04x}, expected 0x00 or 0xFF (other build?)", i,
                offset + i, value));
        image.mask[i] = value;
        image.colours[i] = program[offset + CursorImage::cells + i];
    }
    return image;
}

} // namespace vlm::ui
