/*
 * Edits two things in a saved city: the lines of the two super projects, and towers with their
 * growth state. Project commands check their arguments, build the line on a copy of the network
 * and commit network and record together, so a refusal changes neither; clearing walks the same
 * line again and takes its pieces off. A tower lives in three places that must agree: the sprite
 * in the cell's stack, the cell's MA byte and, when protected, one entry in the subsidiary table.
 * The tower commands update all three, and check_tower_entries reports where they differ.
 */
#include <vlm/editor/super_project.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>

#include "catalogue_ops.hpp"
#include "operations.hpp"

namespace vlm::editor {

using sim::transport::Cell;
using sim::transport::MapLayers;
using sim::transport::Network;

namespace {

// Tests both bounds with one unsigned comparison: a value under low wraps to a huge number. For
// 0..1, -1 becomes 4294967295 and fails.
bool within(std::int32_t value, std::uint32_t low, std::uint32_t high) {
    return static_cast<std::uint32_t>(value) - low <= high - low;
}

constexpr std::uint8_t no_piece = Network::no_piece;
// Upper limit for the cells a command may ask for, and the step limit that ends the walk when a
// line is cleared.
constexpr int max_line_cells = 256;

std::size_t train_slot(std::int32_t project) {
    return Network::first_project_train + static_cast<std::size_t>(project);
}

/// Takes one cell of a line off the track layer: the pieces above the guideway, the guideway, and
/// with `pillars` the pillar column below it when nothing else stands there.
void clear_project_cell(Network& network, Cell cell, int level, bool pillars) {
    // Cells off the map are ignored, so the caller may pass the cell behind a start that lies on
    // the map's edge.
    if (!MapLayers::on_map(cell.x, cell.y)) return;
    MapLayers& layers = network.layers;
    constexpr std::array<std::uint8_t, 6> above = {8, 28, 65, 67, 69, 71};
    // The bound comes first because a line on the top track level has no level above it to read.
    // Pieces outside the list stay.
    if (level + 1 < static_cast<int>(MapLayers::track_levels) &&
        std::find(above.begin(), above.end(), layers.track_byte(cell.x, cell.y, level + 1)) != above.end())
        layers.set_track_sprite(cell.x, cell.y, level + 1, no_piece);
    const std::uint8_t guideway = layers.track_byte(cell.x, cell.y, level);
    if (guideway >= 100 && guideway <= 103) layers.set_track_sprite(cell.x, cell.y, level, no_piece);
    if (!pillars) return;
    // The whole column is inspected before anything is removed. With 55, 55 and 20 on levels 0 to
    // 2, the 20 belongs to something else, so both 55s stay as well.
    for (int l = 0; l < level; ++l) {
        const std::uint8_t b = layers.track_byte(cell.x, cell.y, l);
        if (b != no_piece && b != 55 && b != 15) return;
    }
    for (int l = 0; l < level; ++l) {
        const std::uint8_t b = layers.track_byte(cell.x, cell.y, l);
        if (b == 55 || b == 15) layers.set_track_sprite(cell.x, cell.y, l, no_piece);
    }
}

} // namespace

// Row 6 accepts any column; rows 7 to 126 accept only the edge column, 127 for flag 0 and 0 for
// flag 1. Row 126 gives r = 120, the last one allowed, while row 5 wraps to a huge r and fails.
bool valid_project_start(std::int32_t flag, std::int32_t x, std::int32_t y) {
    if (!within(flag, 0, 1)) return false;
    const auto r = static_cast<std::uint32_t>(y) - 6u;
    if (r == 0) return within(x, 0, 127);
    return r >= 1 && r <= 120 && x == (flag == 0 ? 127 : 0);
}

std::optional<MapCell> project_line_start(const Network& network, std::int32_t flag, MapCell cell) {
    if (!within(flag, 0, 1)) return std::nullopt;
    const auto start = sim::transport::project_pick_from_cell(network, flag, cell.x, cell.y);
    if (!start) return std::nullopt;
    // The picked row is relative to line_row_offset; adding it back gives a map row, the form that
    // the preview and set commands expect.
    return MapCell{start->x, start->y + sim::transport::line_row_offset};
}

sim::transport::BuildSteps preview_super_project(const Network& network, std::int32_t project, std::int32_t flag,
                                                 std::int32_t x, std::int32_t y) {
    if (!within(project, 0, 1) || !valid_project_start(flag, x, y)) return {};
    const int level = sim::transport::project_line_level(network, flag, x, y);
    // A negative level means no level suits the line, and the caller gets empty steps.
    if (level < 0) return {};
    // Building writes to the network it is given, so the preview spends a copy and returns only
    // the steps.
    Network copy = network;
    sim::SuperProject record;
    record.direction = static_cast<std::int16_t>(flag);
    record.level = static_cast<std::int16_t>(level);
    record.start_x = static_cast<std::int16_t>(x);
    record.start_y = static_cast<std::int16_t>(y - sim::transport::line_row_offset);
    // The -1 stands in place of a cell limit, as run_super_project passes it for a line that has
    // to be finished.
    return sim::transport::project_build_steps(copy, project, record, -1);
}

// Bits 0-2 hold built, bit 3 protect, bits 4-6 target and bit 7 growing. 0xB9 decodes to built 1,
// target 3, growing and protected.
TowerState TowerState::decode(std::uint8_t ma) {
    return {ma & 7, ma >> 4 & 7, (ma & 0x80) != 0, (ma & 8) != 0};
}

// Built and target are cut to three bits, so a target of 9 would be stored as 1. Callers must
// check or clamp the range first.
std::uint8_t TowerState::encode() const {
    return static_cast<std::uint8_t>(((target << 4) & 0x70) | (protect ? 8 : 0) | (growing ? 0x80 : 0) | (built & 7));
}

// Returns the subsidiary category for a tower sprite, or -1 when it has none, as for 0xA7; such a
// tower cannot be protected.
std::int32_t tower_category(std::uint8_t s) {
    if (s == 0x96) return 12;
    if (s == 0x97) return 13;
    if (s >= 0x98 && s <= 0x9C) return 18;
    if (s >= 0x9D && s <= 0xA1) return 19;
    if (s >= 0xA2 && s <= 0xA6) return 20;
    return -1;
}

// Gives the lowest level holding a tower sprite, or nothing when the cell is off the map or has no
// tower.
std::optional<std::int32_t> tower_level(const MapLayers& layers, std::int32_t x, std::int32_t y) {
    if (!MapLayers::on_map(x, y)) return std::nullopt;
    const Stack stack = stack_at(layers, x, y);
    for (std::size_t l = 0; l < stack.size(); ++l)
        if (is_tower_sprite(stack[l])) return static_cast<std::int32_t>(l);
    return std::nullopt;
}

TowerStoreys tower_storeys(const sim::city::City& city, std::uint8_t s, Strictness strictness) {
    if (s == 0x96 || s == 0x97) {
        // The storey count is a 16-bit table value: sprite 0x96 (150) reads offset 4062. A value
        // outside 1..8 is replaced by 5 or 3.
        std::int32_t n = city.tables.u16(3762u + 2u * s);
        if (n < 1 || n > 8) n = s == 0x96 ? 5 : 3;
        return {n, n, true};
    }
    if (strictness == Strictness::format_only || city.network == nullptr) return {1, 8, false};
    // The limits sit in 9-byte rows starting at offset 510 for sprite 150, so sprite 152 reads
    // offset 528. Sprites outside 150..167 give 0.
    const auto limit = [&](unsigned sprite) -> std::int32_t {
        return sprite >= 150 && sprite <= 167 ? city.tables.u8(510u + 9u * (sprite - 150u)) : 0;
    };
    std::int32_t h = limit(s);
    // These sprites take the larger of their own limit and that of the sprite two below, so 0x98
    // is also compared with 0x96. If the result is not in 1..8, 8 is used.
    if (s >= 0x98 && s <= 0x9F) h = std::max(h, limit(s - 2u));
    return {1, h >= 1 && h <= 8 ? h : 8, false};
}

// Built and target hold one less than the storey count: a fixed tower of 5 storeys gets 4 for
// both, and the maximum of 8 gives 7, which still fits the three bits in MA.
SetTower clamp_tower(const sim::city::City& city, SetTower c, Strictness strictness) {
    const TowerStoreys r = tower_storeys(city, static_cast<std::uint8_t>(c.sprite), strictness);
    if (r.fixed) {
        c.built = c.target = r.max - 1;
        return c;
    }
    // Target is clamped first because built is then held to the new target. With at most 4
    // storeys, built 6 and target 7 both end as 3.
    c.target = c.target > r.max - 1 ? r.max - 1 : std::max(c.target, r.min - 1);
    c.built = c.built > c.target ? c.target : std::max(c.built, 0);
    return c;
}

namespace {

// Must list each category that tower_category can return, or entries of the one left out would be
// neither counted nor removed.
constexpr std::array<std::uint32_t, 5> tower_categories = {12, 13, 18, 19, 20};

// Counts the tower categories that have an entry at the cell, so two entries of one category add
// one.
int tower_entries(const sim::city::Subsidiaries& table, std::int32_t x, std::int32_t y) {
    int n = 0;
    for (const std::uint32_t k : tower_categories)
        if (find_subsidiary(table, k, x, y) >= 0) ++n;
    return n;
}

} // namespace

// Removes the cell's entries in the tower categories except category keep; -1 matches none, so all
// go. The city must have a network, since its layers are passed to the table.
void remove_tower_entries(sim::city::City& city, std::int32_t x, std::int32_t y, std::int32_t keep) {
    for (const std::uint32_t k : tower_categories) {
        if (static_cast<std::int32_t>(k) == keep) continue;
        // The search is repeated after each removal, which also catches duplicates and does not
        // rely on an old index. A failed removal breaks out, as the same entry would be found
        // forever.
        for (int n = find_subsidiary(city.state.subsidiaries, k, x, y); n >= 0;
             n = find_subsidiary(city.state.subsidiaries, k, x, y))
            if (!city.state.subsidiaries.remove(k, static_cast<std::uint32_t>(n), city.network->layers)) break;
    }
}

// Compares both ways: first each tower's protect bit with the table, then table entries with the
// map. At most 20 messages are kept.
std::vector<std::string> check_tower_entries(const MapLayers& layers, const sim::city::Subsidiaries& table) {
    constexpr std::size_t cap = 20;
    std::vector<std::string> out;
    const auto add = [&](std::string text) {
        if (out.size() < cap) out.push_back(std::move(text));
    };
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x) {
            const auto level = tower_level(layers, x, y);
            if (!level) continue;
            const std::uint8_t m = layers.ma[MapLayers::cell_index(x, y)];
            const std::int32_t k = tower_category(stack_at(layers, x, y)[static_cast<std::size_t>(*level)]);
            const int c = tower_entries(table, x, y);
            if ((m & 8) != 0) {
                // A sprite without a category has k = -1; testing that first keeps it from being
                // cast to a huge category number.
                if (k < 0 || find_subsidiary(table, static_cast<std::uint32_t>(k), x, y) < 0)
                    add(fmt::format("({}, {}): MA 0x{:02x} protected but no subsidiary entry of category {}", x, y, m,
                                    k));
                else if (c != 1)
                    add(fmt::format("({}, {}): {} tower subsidiary entries on one cell", x, y, c));
            } else if (c > 0) {
                add(fmt::format("({}, {}): MA 0x{:02x} not protected but {} subsidiary entries", x, y, m, c));
            }
        }
    // Only these three categories are checked from the table's side; entries of 12 and 13 are
    // looked at only through the towers on the map.
    for (const std::uint32_t k : {18u, 19u, 20u}) {
        // Entries past the table's last place are none (the table check reports the table).
        for (std::uint32_t n = 0; n < table.count[k]; ++n) {
            const std::optional<std::uint32_t> i = table.index_of(k, n);
            if (!i) break;
            const int x = table.x[*i], y = table.y[*i];
            const auto level = MapLayers::on_map(x, y) ? tower_level(layers, x, y) : std::nullopt;
            if (!level || tower_category(stack_at(layers, x, y)[static_cast<std::size_t>(*level)]) !=
                              static_cast<std::int32_t>(k))
                add(fmt::format("subsidiary category {} at ({}, {}) has no tower of that category", k, x, y));
        }
    }
    return out;
}

namespace detail {

Result run_super_project(const SetSuperProject& c, Network& network, sim::GameState& state) {
    if (!within(c.project, 0, 1) || !valid_project_start(c.flag, c.x, c.y) || !within(c.state, 0, 2) ||
        !within(c.cells, 0, max_line_cells))
        return refused(Refusal::invalid_argument,
                       fmt::format("set_super_project project {} flag {} start ({}, {}) state {} cells {}: project "
                                   "0..1, flag 0..1, start on row 6 or column {} (rows 7..126), state 0..2, cells "
                                   "0..256",
                                   c.project, c.flag, c.x, c.y, c.state, c.cells, c.flag == 0 ? 127 : 0));
    const auto index = static_cast<std::size_t>(c.project);
    const sim::SuperProject& stored = state.super_projects[index];
    // Only a project in state 0 can be set, so the pieces of a built line are not orphaned by a
    // new start.
    if (stored.state != 0)
        return refused(
            Refusal::invalid_argument,
            fmt::format("set_super_project {}: the project is in state {}; clear it first", c.project, stored.state));
    // Changes go to this copy, and the stored record is replaced only on success.
    sim::SuperProject record = stored;
    record.direction = static_cast<std::int16_t>(c.flag);
    record.start_x = static_cast<std::int16_t>(c.x);
    // The start row is stored less line_row_offset, while the head row below stays a map row.
    // Clearing adds the offset back before comparing the two.
    record.start_y = static_cast<std::int16_t>(c.y - sim::transport::line_row_offset);
    record.head_x = static_cast<std::int16_t>(c.x);
    record.head_y = static_cast<std::int16_t>(c.y);
    record.level = static_cast<std::int16_t>(sim::transport::project_line_level(network, c.flag, c.x, c.y));
    // Without a usable level there is no estimate, and the record keeps the cost lines it had.
    if (record.level > 0) {
        const auto estimate = sim::transport::project_line_estimate(network, c.flag, c.x, record.start_y);
        const auto lines = sim::transport::project_cost_lines(c.project, estimate, false, sim::Currency::dm);
        for (std::size_t i = 0; i < record.lines.size(); ++i)
            record.lines[i] = static_cast<std::int16_t>(lines.lines[i]);
    }
    // State 0 stores just the chosen start, before the level test below, so even a start with no
    // suitable level is accepted here.
    if (c.state == 0) {
        state.super_projects[index] = record;
        VLM_LOG("editor.cmd", debug, "set_super_project {}: state 0, P ({}, {}) flag {} L {}", c.project,
                record.start_x, record.start_y, c.flag, record.level);
        return {};
    }
    if (record.level < 0)
        return refused(Refusal::sim_refused,
                       fmt::format("set_super_project {} start ({}, {}) flag {}: the site is unsuitable (no free level "
                                   "3 / 4 along the line, message 0x39)",
                                   c.project, c.x, c.y, c.flag));
    // With two projects, 1 - index is the other one. It is compared whatever its state, so a start
    // that was merely chosen also counts.
    const sim::SuperProject& other = state.super_projects[1 - index];
    if (other.direction == record.direction && other.start_x == record.start_x && other.start_y == record.start_y)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_super_project {}: the other project has the same direction and start (the "
                                   "original's ACCEPT refuses that)",
                                   c.project));
    // Only a finished project needs its train slot, and clearing it later empties that slot, so
    // another vehicle there must not be taken over.
    if (c.state == 2 && network.vehicles[train_slot(c.project)].model != 0)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_super_project {}: slot {} is not empty", c.project, train_slot(c.project)));
    Network copy = network;
    // State 1 builds up to the requested number of cells, and a blocked line is accepted as it
    // stands. State 2 walks without a limit and must reach the end.
    const sim::transport::BuildSteps walk =
        sim::transport::project_build_steps(copy, c.project, record, c.state == 1 ? c.cells : -1);
    if (c.state == 2) {
        if (!walk.finished)
            return refused(
                Refusal::sim_refused,
                fmt::format("set_super_project {}: the line is blocked at ({}, {}) after {} cells; it cannot "
                            "be finished on this map",
                            c.project, record.head_x, record.head_y, walk.steps));
        record.state = 2;
        sim::transport::project_complete(copy, c.project, record);
    } else {
        record.state = 1;
    }
    // Commit point: each refusal above returns before this, leaving network and state as they
    // were.
    network = std::move(copy);
    state.super_projects[index] = record;
    VLM_LOG("editor.cmd", debug, "set_super_project {}: state {}, S ({}, {}) flag {} L {}, {} cells built{}", c.project,
            record.state, c.x, c.y, c.flag, record.level, walk.steps, walk.blocked ? ", waits at a blocked cell" : "");
    return {};
}

Result run_super_project(const ClearSuperProject& c, Network& network, sim::GameState& state) {
    if (!within(c.project, 0, 1))
        return refused(Refusal::invalid_argument, fmt::format("clear_super_project {}: project 0..1", c.project));
    sim::SuperProject& record = state.super_projects[static_cast<std::size_t>(c.project)];
    const Cell start{record.start_x, record.start_y + sim::transport::line_row_offset};
    // A project that was never built, or has no positive level, has no pieces to remove; only its
    // record is reset.
    if (record.state != 0 && record.level > 0) {
        const int flag = record.direction == 1 ? 1 : 0;
        const int d = sim::transport::line_directions[static_cast<std::size_t>(flag)];
        const int back = sim::transport::back_directions[static_cast<std::size_t>(flag)];
        const int level = record.level;
        // The cell behind the start is cleared as well, but without touching pillars there.
        clear_project_cell(network, sim::transport::step_cell(network.tables, start.x, start.y, back), level, false);
        Cell cell = start;
        for (int steps = 0; MapLayers::on_map(cell.x, cell.y) && steps <= max_line_cells; ++steps) {
            // Pillars are kept at the start cell and removed from the next cell on.
            clear_project_cell(network, cell, level, steps > 0);
            // The head cell is cleared before the walk stops. If the head is not met, the map edge
            // or the step limit ends it.
            if (cell.x == record.head_x && cell.y == record.head_y) break;
            cell = sim::transport::step_cell(network.tables, cell.x, cell.y, d);
        }
    }
    // Has to run before the state is reset, since state 2 is what shows that the slot belongs to
    // this project.
    if (record.state == 2) network.vehicles[train_slot(c.project)] = sim::transport::Vehicle{};
    record.state = 0;
    record.level = -1;
    // The head returns to the start; start and direction stay in the record.
    record.head_x = static_cast<std::int16_t>(start.x);
    record.head_y = static_cast<std::int16_t>(start.y);
    VLM_LOG("editor.cmd", debug, "clear_super_project {}", c.project);
    return {};
}

Result run_tower(const SetTower& c, sim::city::City& city) {
    const auto field = [&](std::string_view reason) {
        return refused(Refusal::invalid_argument,
                       fmt::format("set_tower ({}, {}) sprite {:#04x} built {} target {} growing {} protect {}: {}",
                                   c.x, c.y, c.sprite, c.built, c.target, c.growing, c.protect, reason));
    };
    if (!MapLayers::on_map(c.x, c.y)) return field("outside the map");
    if (!within(c.sprite, 0x96, 0xA7)) return field("sprite outside 0x96..0xA7");
    if (within(c.sprite, 0xA2, 0xA6)) return field("sprites 0xA2..0xA6 cover extra cells: use the building tool");
    if (!within(c.built, 0, 7) || !within(c.target, 0, 7) || !within(c.growing, 0, 1) || !within(c.protect, 0, 1))
        return field("built and target are 0..7, growing and protect 0 or 1");
    if (c.built > c.target)
        return field("built exceeds the target (rule B-TOWER-GROWTH: the hourly scan would never grow it)");
    const auto sprite = static_cast<std::uint8_t>(c.sprite);
    const std::int32_t category = tower_category(sprite);
    // Of the sprites still allowed at this point, only 0xA7 has no category.
    if (c.protect == 1 && category < 0)
        return field("this sprite has no subsidiary category, so it cannot be protected");
    MapLayers& layers = city.network->layers;
    for (int l = 0; l < static_cast<int>(MapLayers::track_levels); ++l)
        if (layers.track_byte(c.x, c.y, l) != no_piece)
            return refused(Refusal::occupied,
                           fmt::format("set_tower ({}, {}): the cell has track level {}", c.x, c.y, l));
    // An existing tower is replaced at its own level; otherwise the new one goes on the ground
    // level.
    const std::int32_t pos = tower_level(layers, c.x, c.y).value_or(layers.ground_level(c.x, c.y));
    Stack stack = stack_at(layers, c.x, c.y);
    for (std::int32_t l = pos; l < static_cast<std::int32_t>(stack.size()); ++l) {
        const std::uint8_t b = stack[static_cast<std::size_t>(l)];
        // The tower's own level may hold one of the listed ground or building sprites, or nothing;
        // each level above it must be empty.
        const bool fits = l > pos
                              ? b == no_piece
                              : b <= 6 || (b >= 150 && b <= 167) || b == 179 || b == 188 || b == 189 || b == no_piece;
        if (!fits)
            return refused(Refusal::occupied,
                           fmt::format("set_tower ({}, {}): sprite {:#04x} at level {} is in the way", c.x, c.y, b, l));
    }
    if (pos < 0 || pos + std::max(c.built, c.target) + 2 > 15)
        return field(fmt::format("the roof would reach level {} (max 15)", pos + std::max(c.built, c.target) + 1));
    sim::city::Subsidiaries& table = city.state.subsidiaries;
    // An entry of the right category that is already there is reused and keeps its yearly figures.
    const bool needs_entry =
        c.protect == 1 && find_subsidiary(table, static_cast<std::uint32_t>(category), c.x, c.y) < 0;
    // The cell's entries of other categories are about to be removed, so they are subtracted
    // first. A full table with one such entry still has room for the new one.
    if (needs_entry &&
        static_cast<int>(table.count_all()) - tower_entries(table, c.x, c.y) >= static_cast<int>(table.capacity))
        return refused(Refusal::table_full, fmt::format("set_tower ({}, {}): the subsidiary table is full ({} of {})",
                                                        c.x, c.y, table.count_all(), table.capacity));
    stack[static_cast<std::size_t>(pos)] = sprite;
    if (!set_cell_stack(layers, c.x, c.y, stack))
        return stack_refused(layers, c.x, c.y, fmt::format("set_tower ({}, {})", c.x, c.y));
    // Runs before the allocation so that the places it frees can be used. An unprotected tower
    // keeps no entry.
    remove_tower_entries(city, c.x, c.y, c.protect == 1 ? category : -1);
    if (needs_entry) {
        const std::int32_t at = table.alloc(static_cast<std::uint32_t>(category), static_cast<std::uint8_t>(c.x),
                                            static_cast<std::uint8_t>(c.y));
        if (at >= 0) {
            table.this_year[static_cast<std::size_t>(at)] = 2;
            table.last_year[static_cast<std::size_t>(at)] = 100;
        }
    }
    // Written after the table calls, so the byte ends up exactly as the command asks, with its
    // protect bit matching the entry kept above.
    layers.ma[MapLayers::cell_index(c.x, c.y)] = TowerState{c.built, c.target, c.growing == 1, c.protect == 1}.encode();
    return {};
}

Result run_tower(const RemoveTower& c, sim::city::City& city) {
    if (!MapLayers::on_map(c.x, c.y))
        return refused(Refusal::invalid_argument, fmt::format("remove_tower ({}, {}): outside the map", c.x, c.y));
    MapLayers& layers = city.network->layers;
    const auto level = tower_level(layers, c.x, c.y);
    if (!level)
        return refused(Refusal::invalid_argument, fmt::format("remove_tower ({}, {}): no tower here", c.x, c.y));
    Stack stack = stack_at(layers, c.x, c.y);
    // Refers to the local stack, so the map changes only when set_cell_stack succeeds.
    std::uint8_t& b = stack[static_cast<std::size_t>(*level)];
    if (b >= 0xA2 && b <= 0xA6)
        return refused(Refusal::invalid_argument,
                       fmt::format("remove_tower ({}, {}): sprites 0xA2..0xA6 cover extra cells: use the building tool",
                                   c.x, c.y));
    std::uint8_t& ma = layers.ma[MapLayers::cell_index(c.x, c.y)];
    // The protect bit decides which ground sprite stays behind, so MA must be read here, before it
    // is zeroed below.
    b = (ma & 8) != 0 ? 1 : 0;
    if (!set_cell_stack(layers, c.x, c.y, stack))
        return stack_refused(layers, c.x, c.y, fmt::format("remove_tower ({}, {})", c.x, c.y));
    remove_tower_entries(city, c.x, c.y, -1);
    layers.ma[MapLayers::cell_index(c.x, c.y)] = 0;
    return {};
}

} // namespace detail
} // namespace vlm::editor
