#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vlm/render/map_graphics.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::app {

/// The built-in stand-in for the map graphics, the program file's tables and the palette, with
/// which the map editor runs when no game data is known: empty sprites, masks of one shape, the
/// few tables the map renderer checks and a palette of greys and greens.
struct PreviewGraphics {
    render::MapGraphics graphics;
    world::GameTables tables;
    std::array<std::uint8_t, 768> palette{}; ///< red, green, blue per entry
};

/// The same set on every call.
PreviewGraphics make_preview_graphics();
/// Draws mask `index` of side `size` (masks lie one after another) as a centred run that widens by
/// four bytes per row over the top quarter: 2 at both ends, 1 between.
void draw_preview_mask(std::vector<std::uint8_t>& masks, std::size_t index, std::size_t size);

} // namespace vlm::app
