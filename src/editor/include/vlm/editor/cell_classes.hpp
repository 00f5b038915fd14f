#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/sim/city/city.hpp>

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

/// The surface a cell shows on its ground level, with the stage that matters for it (a forest's
/// own, 3 for every other surface); none for a cell that carries anything else.
struct SurfaceInfo {
    Surface surface = Surface::open_land;
    int stage = 3;
    bool operator==(const SurfaceInfo&) const = default;
};
std::optional<SurfaceInfo> surface_at(const sim::transport::MapLayers& layers, int x, int y);

enum class PaintStatus : std::uint8_t {
    ok = 0,
    outside_map = 1,
    not_flat = 2,    ///< only flat land is painted
    water = 3,       ///< the terrain tool turns water into land
    in_the_way = 4,  ///< something stands on the cell: demolish it first
    needs_expert = 5 ///< track on the ground level: only expert mode lays ground under it
};

struct PaintOptions {
    bool expert = false;
};

/// How a surface is painted onto a cell: up to two commands, or why not.
struct SurfacePlan {
    std::vector<Command> commands;
    PaintStatus status = PaintStatus::ok;
    CellInfo cell;
};
SurfacePlan plan_surface(const sim::transport::MapLayers& layers, int x, int y, Surface surface, int stage,
                         const PaintOptions& options);

/// One building the catalogue panel offers; `placement` 255 means no such building.
struct BuildingChoice {
    std::int32_t tool = 10;
    std::int32_t variant = 0;
    std::int32_t group = 0;
    std::int32_t sprite = 0;
    std::uint8_t placement = 255;
    std::array<std::int32_t, 2> footprint{1, 1};
    bool operator==(const BuildingChoice&) const = default;
};
/// The buildings of the player's building tools, tool by tool, group by group, variant by variant.
std::vector<BuildingChoice> building_choices(const sim::city::City& city);

/// What the catalogue panel places: a stack, a building, a factory, a material pile, a subsidiary
/// entry added or removed, or a tower.
enum class CatalogueKind : std::uint8_t {
    stack = 0,
    building = 1,
    factory = 2,
    material_pile = 3,
    add_subsidiary = 4,
    remove_subsidiary = 5,
    tower = 6
};

/// What the catalogue panel has chosen to place.
struct CatalogueItem {
    CatalogueKind kind = CatalogueKind::stack;
    std::array<std::uint8_t, sim::transport::MapLayers::cell_levels> stack{};
    int stage = -1; ///< negative: keep the cell's stage
    BuildingChoice building;
    int storeys = 1;
    bool large = false;
    int units = 4;
    int category = 0;
    int tower_sprite = 0x98;
};
/// The commands that place the item on a cell of the city's map, at the given level or the cell's
/// ground level, a building at the anchor the city's tables give for the cell; their own checks
/// decide whether they are accepted.
std::vector<Command> paint_commands(const CatalogueItem& item, const sim::city::City& city, int x, int y,
                                    std::optional<int> level = std::nullopt);
/// The same on layers without city tables, where a building's anchor is the cell itself (the
/// catalogue's preview pictures).
std::vector<Command> paint_commands(const CatalogueItem& item, const sim::transport::MapLayers& layers, int x, int y,
                                    std::optional<int> level = std::nullopt);

} // namespace vlm::editor
