#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/command.hpp>
#include <vlm/sim/transport/map_layers.hpp>

/// Terrain brushes: corner heights in quarter levels on the 128 x 128 points of MH, cells staggered
/// (odd rows half a cell to the right), corners taken top, left, right, bottom, and the corner rule
/// that the four corners of a cell differ by at most 4 quarter levels.
namespace vlm::editor::terrain {

/// A cell or a point of the map.
struct GridPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const GridPoint&) const = default;
};

enum class Tool : std::uint8_t { raise = 0, lower = 1, level = 2, smooth = 3, set = 4, water = 5 };

enum class Status : std::uint8_t { ok = 0, invalid = 1, blocked = 2, catalogue_full = 3, corner_rule = 4 };

struct CornerChange {
    GridPoint point;
    std::uint8_t before = 0;
    std::uint8_t after = 0;
    bool operator==(const CornerChange&) const = default;
};

/// What a brush stroke would do. The lists are filled also for a blocked or corner-rule plan, so a
/// preview can show them.
struct Plan {
    Status status = Status::ok;
    std::string message;
    /// Ascending point index.
    std::vector<CornerChange> corners;
    /// Cells that stand in the way, ascending cell index.
    std::vector<GridPoint> blocked;
    /// Brush cells that receive water, in brush order.
    std::vector<GridPoint> water;
};

/// Per point: its neighbouring points and the cells (at most 4) that have it as a corner, in the
/// order the cells list their corners; that order fixes how a plan walks the terrain.
struct PointGraph {
    std::vector<std::vector<std::uint16_t>> neighbours;
    std::vector<std::vector<std::uint16_t>> cells;
};

/// Where an edit set stacks, besides the heights of its plan's corners: every cell whose sprite it
/// set and the catalogue rows each such cell left and took, so that a caller can copy only those
/// bytes of the map's files.
struct StackWrites {
    std::vector<GridPoint> cells;
    std::vector<std::size_t> rows;
};

/// Works out the corner moves, water cells and blocked cells; never changes the map.
Plan plan(const sim::transport::MapLayers& layers, const TerrainEdit& edit);
/// Plans and, when the plan is ok, writes the heights, the water and the ground stacks. When the
/// catalogue refuses a sprite, every layer is restored and the plan says catalogue_full. With
/// `writes`, the stacks it set are added there.
Plan apply(sim::transport::MapLayers& layers, const TerrainEdit& edit, StackWrites* writes = nullptr);
/// Rebuilds the ground stack of one cell after its corners moved; `before` is the cell's
/// information from before the move. False when the catalogue refused a sprite: the stack may
/// then be partly rebuilt, and the caller restores it.
bool adapt_ground(sim::transport::MapLayers& layers, GridPoint cell, const CellInfo& before,
                  StackWrites* writes = nullptr);

std::vector<GridPoint> brush_cells(std::int32_t x, std::int32_t y, std::int32_t radius);
/// Top, left, right, bottom, clamped to the map.
std::array<GridPoint, 4> cell_corners(std::int32_t x, std::int32_t y);
/// A building state, track or a sprite that is not terrain keeps the cell's corners where they are.
bool cell_blocked(const sim::transport::MapLayers& layers, std::int32_t x, std::int32_t y);
bool is_terrain_sprite(std::uint8_t sprite);
/// "?" for a value outside the six tools.
std::string_view tool_name(Tool tool);
/// "terrain raise at (x, y) radius r strength s height h[ smooth]".
std::string describe(const TerrainEdit& edit);
/// The brush weight 0..1024 at a squared plane distance.
int falloff(std::int64_t d2, std::int32_t radius);
/// Built on the first call, shared by every thread.
const PointGraph& point_graph();

std::uint16_t point_index(GridPoint point);
GridPoint point_at(std::uint16_t index);
int point_height(const sim::transport::MapLayers& layers, std::uint16_t index);

} // namespace vlm::editor::terrain
