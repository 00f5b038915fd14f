/*
 * Prices construction work and judges where it may go. Drags, slopes and projects go through plain
 * formulas, some of which wrap to 16 bits unless `fixed` is set, and book_drag then charges the
 * part of a shown price that was really built. The Network methods read the map layers, the
 * station table and the project list to tell whether an area is free, what a station is worth and
 * where a project guideway runs.
 */
#include <vlm/sim/transport/construction.hpp>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::sim::transport {

namespace {

constexpr std::int64_t max_price = 999'999'999;

/// The signed 16-bit value with the same low 16 bits, as the original's word arithmetic left it.
std::int64_t wrap16(std::int64_t value) {
    // For example 40000 becomes 40000 - 65536 = -25536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

int clamp_int(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool is_road_tool(TrackTool tool) {
    return tool == TrackTool::road || tool == TrackTool::road_tunnel || tool == TrackTool::road_bridge;
}

} // namespace

// The division truncates, so 2 parts of 3 of 1000 give 666. A whole below 1 gives 0 instead of a
// division by zero, and a negative share is raised to 0.
int pro_rata(int amount, int part, int whole) {
    if (whole < 1) return 0;
    // The product of two ints fits in 64 bits; the share is a price and stays in the price range.
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{amount} * part / whole, 0, max_price));
}

// Charges shown * built / visited: a drag shown at 90000 with 3 of 4 built costs 67500. Any tool
// that is_road_tool does not list, monorail included, is booked to trains.
void book_drag(GameState& state, TrackTool tool, int shown, int built, int visited) {
    if (visited < 1) {
        VLM_LOG("transport", error, "book_drag: visited {} < 1 (built {}, shown {})", visited, built, shown);
        return;
    }
    economy::book_expense(state, is_road_tool(tool) ? Category::buses : Category::trains,
                          pro_rata(shown, built, visited));
}

DragPrice drag_price_formula(TrackTool tool, bool remove, int steps, int land, int level, bool diagonal, bool fixed,
                             const RuleParams& params) {
    const bool tunnel = is_tunnel_tool(tool);
    // A diagonal tunnel loses both steps and land and so costs nothing. For a monorail only the
    // land matters here, because its step figure is replaced further down.
    if ((tunnel || tool == TrackTool::monorail) && diagonal) {
        steps = 0;
        land = 0;
    }
    const std::int64_t step_factor = tunnel ? params.construction_tunnel_step_factor
                                            : (is_bridge_tool(tool) ? params.construction_bridge_step_factor : 1);
    std::int64_t m = std::int64_t{steps} * step_factor;
    if (!fixed) m = wrap16(m);
    std::int64_t land_part = land;
    if (level != 3) {
        // The factor is 9, 6 and 3 for levels 0 to 2, 1 for level 4 and 2 for level 5; level 3
        // skips the block. Without `fixed`, 4000 steps of a tool with step factor 1 at level 0
        // give 36000, which wraps to -29536 and ends as price 0. The land part takes the same
        // factor but is not wrapped.
        const std::int64_t f = level >= 4 ? level - 3 : 9 - 3 * std::int64_t{level};
        m *= f;
        if (!fixed) m = wrap16(m);
        land_part *= f;
    }
    if (tool == TrackTool::monorail)
        m = params.construction_monorail_drag_value;
    else if (tunnel)
        m *= params.construction_tunnel_value_factor;
    // A wrapped step figure can be negative and a fixed one large: the price stays a price.
    std::int64_t price = std::clamp<std::int64_t>(m * 1000, 0, max_price) / price_divisor(params);
    // Removal lowers only the price; neither divisor touches the land part.
    if (remove) price /= params.construction_remove_divisor;
    return {static_cast<int>(price), clamp_int(land_part)};
}

// The rail and road forms of a tunnel or bridge share one code, so the code alone cannot tell them
// apart.
int item_code(TrackTool tool) {
    switch (tool) {
    case TrackTool::road:
        return 5;
    case TrackTool::rail_tunnel:
    case TrackTool::road_tunnel:
        return 20;
    case TrackTool::rail_bridge:
    case TrackTool::road_bridge:
        return 21;
    case TrackTool::monorail:
        return 24;
    default:
        return 0;
    }
}

int slope_price(int level, bool remove, const RuleParams& params) {
    // Levels 0 to 5 give 360, 240, 120, 40, 40 and 80. Level 3 has its own case because the
    // formula for higher levels would make it 0.
    const std::int64_t base =
        level < 3 ? 360 - 120 * std::int64_t{level} : (level == 3 ? 40 : 40 * std::int64_t{level} - 120);
    std::int64_t price = base * 1000;
    if (remove) price /= params.construction_remove_divisor;
    return clamp_int(price / price_divisor(params));
}

CostLines cost_lines(int project, int n, int s, int t, bool fixed, Currency currency) {
    const int w = project == 1 ? 1 : 0;
    const std::int64_t n64 = n, s64 = s, t64 = t;
    std::array<std::int64_t, 5> line = {
        n64 + s64, (w ? 30 : 15) * n64, 50 * t64 + (w ? 35 : 30) * n64, s64 + 50 * n64 + (w ? 45 : 40) * t64, 0,
    };
    if (!fixed)
        for (int i = 0; i < 4; ++i)
            line[static_cast<std::size_t>(i)] = wrap16(line[static_cast<std::size_t>(i)]);
    line[4] = line[1] / 10 + line[2] / 10 + line[3] / 10;
    if (!fixed) line[4] = wrap16(line[4]);
    CostLines out;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        out.lines[i] = static_cast<std::uint16_t>(line[i]);
        sum += line[i];
    }
    if (!fixed) sum = wrap16(sum);
    out.total = economy::clamp_i32(sum * currency_info_at(currency).project_price[static_cast<std::size_t>(w)]);
    return out;
}

// The rank is one more than the number of records with a higher word at offset 8, so equal
// stations share a rank: of 50, 80, 80 the first is third and the others are both first. The scan
// ends at the first row whose byte 0 is 0. A record outside the table has rank 0.
int station_rank(const Network& network, std::uint64_t record) {
    const RecordTable& table = network.stations;
    if (record >= table.rows) return 0;
    const std::uint16_t own = table.word_be(record, 8);
    int rank = 1;
    for (std::uint64_t r = 0; r < table.rows && table.byte(r, 0) != 0; ++r)
        if (table.word_be(r, 8) > own) ++rank;
    return rank;
}

// Kind 0 makes area_value_if_free refuse the cell, and kind 5 makes it ask
// level_taken_above_ground as well.
int content_kind(std::uint8_t sprite) {
    if (sprite <= 6) return 1;
    switch (sprite) {
    case 179:
        return 2;
    case 188:
        return 3;
    case 189:
        return 4;
    case 255:
        return 5;
    case 54:
        return 6;
    default:
        return 0;
    }
}

int Network::filtered_cost(GameState& state, int item, int cells, int level, bool remove, int amount) const {
    return clamp_int(
        hooks::filter(rules, HookId::construction_price, amount, {item, cells, level, remove ? 1 : 0}, state));
}

// Walks `rows` rows of `count` cells, along direction 5 within a row and direction 3 between rows.
// The first cell that fails a check ends the walk with 0.
int Network::area_value_if_free(int x, int y, int level, int count, int rows, unsigned flags, int view_level) const {
    int sum = 0;
    Cell start{x, y};
    for (int row = 0; row < rows; ++row) {
        Cell cell = start;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t s = city::detail::aliased_catalogue_byte(layers, cell.x, cell.y, level);
            const std::uint8_t t = city::detail::aliased_track_byte(layers, cell.x, cell.y, level);
            // Heights count four to a level. At level 2 a cell whose top corner is 9 reaches above
            // 8, so only bytes 0, 1 and 54 are accepted there.
            if (4 * level < layers.top_corner_height(cell.x, cell.y) && s != 54 && s != 0 && s != 1) return 0;
            if (view_level < 3 && s == 255) return 0;
            if (level > 2 && s == 54) return 0;
            const int kind = content_kind((flags & 2) != 0 ? t : s);
            if (kind == 0) return 0;
            if (kind == 5 && level_taken_above_ground(cell.x, cell.y, level, flags)) return 0;
            // Flag 1 demands a cell without track and flag 4 one with track; both together refuse
            // any cell.
            if (((flags & 1) != 0 && t != no_piece) || ((flags & 4) != 0 && t == no_piece)) return 0;
            sum += city::cell_land_value(*this, cell.x, cell.y);
            cell = step_cell(tables, cell.x, cell.y, 5);
        }
        start = step_cell(tables, start.x, start.y, 3);
    }
    // The added 1 keeps a free area of land value 0 apart from the 0 that means refused.
    return sum + 1;
}

// With ground level 3 and a building value of 2, levels 4 to 6 are taken, since 3 + 2 + 1 = 6.
// Flag 0x100 skips the building test and takes any level above the ground.
bool Network::level_taken_above_ground(int x, int y, int level, unsigned flags) const {
    const int ground = layers.ground_level(x, y);
    if (ground >= level) return false;
    if ((flags & 0x100) != 0) return true;
    const std::uint8_t sprite = city::detail::aliased_catalogue_byte(layers, x, y, ground);
    const int building = (city::detail::ma_read_impl(*this, x, y) >> 4) & 7;
    return sprite >= 150 && sprite <= 167 && ground + building + 1 >= level;
}

bool Network::country_station_expandable(std::uint64_t record) const {
    return rules.tweak_larger_country_station && record < stations.rows && stations.byte(record, 0) != 0 &&
           (stations.byte(record, 3) & 0x40) == 0;
}

int Network::station_sale_value(std::uint64_t record, int land) const {
    if (record >= stations.rows) return 0;
    const auto stage = static_cast<std::uint16_t>(stations.byte(record, 58) | stations.byte(record, 59) << 8);
    if ((stage & 0x3000) != 0) return 0;
    const bool large = (stations.byte(record, 3) & 0x40) != 0;
    // An expandable station has a sale value only at stage 1, and a small one has none at stage
    // 53. A large station is never expandable, so only the 0x3000 bits can rule it out.
    if ((!country_station_expandable(record) || stage == 1) && (stage != 53 || large))
        return clamp_int(std::int64_t{large ? 800000 : 400000} + land);
    return 0;
}

int Network::station_value(std::uint64_t record) const {
    if (record >= stations.rows || (stations.byte(record, 58) & 0x0C) == 0) return 0;
    const bool large = (stations.byte(record, 3) & 0x40) != 0;
    return (large ? 800000 : 400000) / rules.params.construction_remove_divisor;
}

// The catalogue byte at ground level is turned into a type through the tables, and the type into a
// class from 0 to 4; -1 stands for types in no class.
int Network::project_cell_class(int x, int y) const {
    const int ground = layers.ground_level(x, y);
    const std::uint8_t type = tables.u8(Tables::content_classes + layers.catalogue_byte(x, y, ground));
    if (type == 129) return 0;
    if (type == 0 || type == 128) return 1;
    if (type == 130 || type == 132 || type == 254) return 2;
    if (type == 133 || type == 134) return 3;
    if ((type >= 138 && type <= 151) || (type >= 240 && type <= 242) || type == 253) return 4;
    return -1;
}

bool Network::project_guideway_at(const GameState& state, int x, int y, int level) const {
    const auto& projects = state.super_projects;
    // A guideway lies one level above its project, so a level that fits no project is ruled out
    // before any map lookup.
    if (std::none_of(projects.begin(), projects.end(), [level](const SuperProject& p) { return p.level + 1 == level; }))
        return false;
    if (kind_at(x, y, level - 1) == 3) return true;
    const std::uint8_t piece = piece_at(x, y, level);
    int direction = 0;
    if (piece == 69)
        direction = 1;
    else if (piece == 71)
        direction = 7;
    else
        return false;
    // Follows the line the piece lies on until it reaches the map border, then compares that
    // border cell with the project starts. The cap of 128 steps ends the walk even if no border
    // test does.
    Cell cell{x, y};
    for (int step = 0; step < 128 && cell.x >= 1 && cell.x <= 126 && cell.y >= 1; ++step)
        cell = step_cell(tables, cell.x, cell.y, direction);
    return std::any_of(projects.begin(), projects.end(),
                       [cell](const SuperProject& p) { return p.start_x == cell.x && p.start_y == cell.y; });
}

} // namespace vlm::sim::transport
