/*
 * Builds a stand-alone set of map graphics, art tables and palette from formulas and constants,
 * reading no files. `make_preview_graphics` sizes the buffers, has `draw_preview_mask` fill each
 * mask at full and half size, then sets the tables and finally the palette. The buffers must be
 * sized before the masks are drawn, because the drawing writes by plain index.
 */
#include <vlm/app/preview_graphics.hpp>

#include <cstdlib>

namespace vlm::app {

namespace {

void set_colour(std::array<std::uint8_t, 768>& palette, std::size_t index, std::uint8_t r, std::uint8_t g,
                std::uint8_t b) {
    palette[index * 3] = r;
    palette[index * 3 + 1] = g;
    palette[index * 3 + 2] = b;
}

// Four ramps of 17 steps take 68 palette entries, 128 to 195.
constexpr std::size_t green_ramps = 4;
constexpr std::size_t ramp_steps = 17;
constexpr std::size_t first_green = 128;

} // namespace

// Draws a shape that widens by four pixels a row, with 2 on its two edge pixels and 1 between
// them. For size 32 the first row covers columns 14 to 17 and the eighth covers 0 to 31; for size
// 16 the fourth row reaches 0 to 15. Rows from `size / 4` on are not touched and keep the 0 they
// were given.
void draw_preview_mask(std::vector<std::uint8_t>& masks, std::size_t index, std::size_t size) {
    for (std::size_t y = 0; y < size / 4; ++y) {
        const std::size_t first = size / 2 - 2 - 2 * y;
        const std::size_t last = size / 2 + 1 + 2 * y;
        for (std::size_t column = first; column <= last; ++column)
            masks[(index * size + y) * size + column] = (column == first || column == last) ? 2 : 1;
    }
}

PreviewGraphics make_preview_graphics() {
    PreviewGraphics set;
    render::MapGraphics& g = set.graphics;
    g.sprites.resize(render::MapGraphics::sprite_count);
    for (formats::Sprite& sprite : g.sprites)
        sprite.width = 32;
    g.masks.assign(render::MapGraphics::mask_bytes, 0);
    g.masks_half.assign(render::MapGraphics::half_mask_bytes, 0);
    for (std::size_t index = 0; index < render::MapGraphics::mask_count; ++index) {
        draw_preview_mask(g.masks, index, 32);
        draw_preview_mask(g.masks_half, index, 16);
    }
    g.mirror_table.assign(render::MapGraphics::mirror_bytes, 255);
    g.wide_flags.assign(render::MapGraphics::wide_bytes, 1);

    world::MapArtTables& art = set.tables.art;
    art.slope_shapes.fill(4);
    art.slope_shape_table.fill(0);
    art.words_441e.fill(8);
    art.words_444c = {24, 20, 16, 12, 8};
    art.words_4456 = {24, 20, 16, 12, 8};
    art.words_4460 = {32, 28, 24, 20, 16};
    // The four green ramps of the palette, entry by entry.
    for (std::size_t i = 0; i < art.words_4556.size(); ++i)
        art.words_4556[i] = static_cast<std::uint16_t>(first_green + i);
    // One ramp step per slope value, from flat (0) to the steepest (16).
    for (std::size_t n = 0; n < art.slope_colours.size(); ++n)
        art.slope_colours[n] = static_cast<std::uint16_t>(std::abs(static_cast<int>(n) - 40) % 17);
    art.word_0ee2 = 4;
    for (std::size_t i = 0; i < art.bytes_3454.size(); ++i)
        art.bytes_3454[i] = static_cast<std::uint8_t>(i);

    // Grey goes into all 256 entries first, so that an index not set below still has a colour; the
    // calls after this loop overwrite some of them and must stay after it.
    for (std::size_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        set_colour(set.palette, i, grey, grey, grey);
    }
    // clang-format off
    set_colour(set.palette,  30,  70, 120, 60);
    set_colour(set.palette,  31,  96, 150, 80);
    set_colour(set.palette, 103, 130,  95, 60);
    set_colour(set.palette, 107, 100,  70, 45);
    set_colour(set.palette, 119,  60,  90, 55);
    set_colour(set.palette, 120,  80,  80, 80);
    // clang-format on
    for (std::size_t ramp = 0; ramp < green_ramps; ++ramp)
        for (std::size_t k = 0; k < ramp_steps; ++k) {
            // Runs from 60 at step 0 to 156 at step 16, so it fits a byte. The last step has red
            // 78, green 156 and blue 52, and each ramp repeats the same colours.
            const auto v = static_cast<std::uint8_t>(60 + 6 * k);
            set_colour(set.palette, first_green + ramp_steps * ramp + k, static_cast<std::uint8_t>(v / 2), v,
                       static_cast<std::uint8_t>(v / 3));
        }
    return set;
}

} // namespace vlm::app
