/*
 * Finds a straight strip of open sea by which a ship can reach a port, and lists or clears the
 * cells it takes up. The probe follows a direction cell by cell to the map's edge and packs its
 * choice into one number, which the cell list unpacks again. The mask of all ports in use and the
 * removal of pillars both work from that list, so they agree on where ships pass.
 */
#include <vlm/sim/city/ship_lanes.hpp>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::sim::city {

namespace {

using transport::Cell;

constexpr int max_lane_steps = 128;

Cell step(const transport::Network& network, Cell c, int direction) {
    return transport::step_cell(network.tables, c.x, c.y, direction);
}

/// Adds the cells from `c` outward to the map's edge.
void add_outward(const transport::Network& network, Cell c, int direction, std::vector<Cell>& cells) {
    for (int i = 0; i < max_lane_steps && transport::MapLayers::on_map(c.x, c.y); ++i) {
        cells.push_back(c);
        c = step(network, c, direction);
    }
}

void add_on_map(Cell c, std::vector<Cell>& cells) {
    if (transport::MapLayers::on_map(c.x, c.y)) cells.push_back(c);
}

} // namespace

// Rim cells and cells off the map count as open sea. The sprite is read before the track, so a
// sprite blocks even where pillars are taken for water.
std::uint8_t LaneProbe::sea_piece(Cell c) const {
    if (c.x <= 0 || c.y <= 0 || c.x > 126 || c.y > 125) return sea_piece_water;
    const std::uint8_t sprite = detail::aliased_catalogue_byte(network.layers, c.x, c.y, sea_level);
    if (sprite != sea_piece_water) return sprite;
    const std::uint8_t track = detail::aliased_track_byte(network.layers, c.x, c.y, sea_level);
    if (track == transport::Network::no_piece) return sea_piece_water;
    if (pillars_as_water && transport::project_pillar_at(network, c.x, c.y)) return sea_piece_water;
    return track;
}

bool LaneProbe::lane_clear(int direction, Cell c) const {
    for (int i = 0; i < max_lane_steps; ++i) {
        if (!water(c)) return false;
        c = step(network, c, direction);
        if (!transport::MapLayers::on_map(c.x, c.y)) return true;
    }
    return true;
}

// Lanes one cell out are tried first, then those at the dock, then two cells out. With d = 1, left
// is 3 and right is 7; a clear lane toward 3 from one cell out gives 7 + 16 = 23, which callers
// split into heading 23 & 7 = 7 and 23 >> 4 = 1 cell. A result of -1 means no lane.
int LaneProbe::find_lane(Cell dock, int d) const {
    const int left = (d + 2) & 7, right = (d + 6) & 7;
    const Cell c1 = step(network, dock, d);
    const Cell c2 = step(network, c1, d);
    struct Test {
        int direction;
        Cell start;
        int result;
    };
    // clang-format off
    //                      lane toward  from   inbound heading + 16 x cells out
    const Test tests[] = {{left,        c1,    right + 16},
                          {right,       c1,    left + 16},
                          {left,        dock,  right},
                          {right,       dock,  left},
                          {left,        c2,    right + 32},
                          {right,       c2,    left + 32}};
    // clang-format on
    for (const Test& t : tests)
        if (lane_clear(t.direction, t.start)) return t.result;
    return -1;
}

std::vector<Cell> ship_lane_cells(const transport::Network& network, int dock_x, int dock_y, int dock_direction) {
    std::vector<Cell> cells;
    const int lane = LaneProbe{network, true}.find_lane({dock_x, dock_y}, dock_direction);
    if (lane < 0) return cells;
    const int out_cells = lane >> 4, in = lane & 7, out = (in + 4) & 7;
    Cell l{dock_x, dock_y};
    // With out_cells 1, rows 0 to 2 each get three cells, the length of a hull. Rows 1 and 2 also
    // run to the edge: the row find_lane tested and the next one out, where plan_route puts the
    // entry. Some cells are listed twice.
    for (int k = 0; k <= out_cells + 1; ++k) {
        if (k == out_cells) add_outward(network, l, out, cells);
        add_on_map(step(network, l, in), cells);
        add_on_map(l, cells);
        add_on_map(step(network, l, out), cells);
        if (k == out_cells + 1)
            add_outward(network, l, out, cells);
        else
            l = step(network, l, dock_direction);
    }
    return cells;
}

ShipLaneMask ship_lane_mask(const transport::Network& network, const Ships& ships) {
    ShipLaneMask mask;
    for (const ShipRecord& r : ships.records) {
        if (r.in_use == 0) continue;
        for (const Cell c : ship_lane_cells(network, r.dock_x, r.dock_y, r.dock_direction))
            mask.set(transport::MapLayers::cell_index(c.x, c.y));
    }
    return mask;
}

int clear_ship_lane(transport::Network& network, int dock_x, int dock_y, int dock_direction) {
    int removed = 0;
    // The list is complete before the first pillar goes, so removals cannot shift the lane halfway
    // through.
    for (const Cell c : ship_lane_cells(network, dock_x, dock_y, dock_direction))
        if (transport::remove_project_pillar(network, c.x, c.y)) ++removed;
    if (removed > 0)
        VLM_LOG("city", info, "port at dock ({}, {}): {} Super Project pillar(s) on the ship lane removed (Modern)",
                dock_x, dock_y, removed);
    return removed;
}

} // namespace vlm::sim::city
