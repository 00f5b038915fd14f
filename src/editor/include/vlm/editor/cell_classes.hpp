#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <vlm/sim/transport/map_layers.hpp>

namespace vlm::editor {

/// The class of a sprite as the editor shows, paints and reshapes cells.
enum class GroundKind : std::uint8_t {
    empty = 0,
    open_land = 1,
    field = 2,
    forest = 3,
    own_land = 4,
    slope = 5,
    water = 6,
    other_ground = 7,
    houses = 8,
    apartment_blocks = 9,
    tower = 10,
    factory = 11,
    factory_yard = 12,
    building = 13,
};

/// The grounds the paint tool lays.
enum class Surface : std::uint8_t {
    open_land = 0,
    field = 1,
    forest = 2,
    own_land = 3,
    houses = 4,
    apartment_blocks = 5
};

GroundKind ground_kind(std::uint8_t sprite);
/// "?" for a value outside the enumeration.
std::string_view ground_name(GroundKind kind);
/// "?" for a value outside the enumeration.
std::string_view surface_name(Surface surface);
std::optional<Surface> surface_of_sprite(std::uint8_t sprite);
/// 0x00 (open land) for a value outside the enumeration.
std::uint8_t surface_sprite(Surface surface);
/// Nothing, slope, a surface or other ground: what a reshaped cell may carry on its ground level.
bool is_plain_ground(std::uint8_t sprite);
bool is_tower_sprite(std::uint8_t sprite);

/// The four corner heights top, left, right, bottom in quarter levels, coordinates clamped to the map.
std::array<int, 4> corner_heights(const sim::transport::MapLayers& layers, int x, int y);
bool is_flat(const sim::transport::MapLayers& layers, int x, int y);
/// The point height of the clamped cell, in quarter levels.
int height_at(const sim::transport::MapLayers& layers, int x, int y);

/// The facts about one cell that the inspector, the paint tools and the terrain tools read.
struct CellInfo {
    GroundKind kind = GroundKind::empty;
    int ground_level = 0;
    bool flat = false;
    int stage = 0;
    std::uint8_t top_sprite = 255;
    int top_level = -1;
    bool track_at_ground = false;
    bool track_below = false;
    bool track_above = false;
    bool operator==(const CellInfo&) const = default;
};

/// The defaults for a cell outside the map.
CellInfo cell_info(const sim::transport::MapLayers& layers, int x, int y);

} // namespace vlm::editor
