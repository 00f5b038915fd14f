/*
 * Prices and carries out the removal of buildings, both for plain demolition and for putting a new
 * building over town buildings. Demolition first classifies the picked cell as the player's own
 * building, a town building or, under a rule, a plain town cell. A plan with price and cells comes
 * out of that, and the caller then books it and clears the map. Building over gathers the town
 * buildings under the new footprint, clears them, makes a trial placement, checks the cash, books
 * the purchases and then builds. Both paths share the city's map layers and marks and the cash and
 * expense fields of the game state, and prices are fixed before the cells they are read from are
 * cleared.
 */
#include <vlm/sim/city/buildings.hpp>

#include <algorithm>
#include <limits>
#include <string_view>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/city/trading.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>

namespace vlm::sim::city {

namespace {

using transport::Cell;

// Held as 64-bit so that sums and products can be formed in 64 bits and cut to the 32-bit range at
// the end.
constexpr std::int64_t money_max = std::numeric_limits<std::int32_t>::max();

/// A sum of prices kept to 0..2,147,483,647, however large its parts.
std::int32_t clamp_money(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, money_max));
}

using Mark = BuildingMark;

// Setting a mark again changes nothing, as the slot is a flag and not a counter.
void set_mark(City& city, Mark mark) {
    city.state.building_marks[static_cast<std::size_t>(mark)] = 1;
}

/// The town's buildings: single cells, whole multi-cell buildings, and plain cells (fields and houses).
bool single_town_sprite(int s) {
    return (s >= 147 && s <= 161) || (s >= 224 && s <= 229) || (s >= 232 && s <= 237) || (s >= 240 && s <= 245) ||
           (s >= 248 && s <= 250);
}

bool multi_town_sprite(int s) {
    return s == 170 || s == 171 || s == 172 || s == 174 || s == 175 || s == 178;
}

constexpr int field_sprite = 179;
constexpr int house_sprites[] = {188, 189};

bool plain_town_sprite(int s) {
    return s == field_sprite || s == house_sprites[0] || s == house_sprites[1];
}

// Held at 1 or more, so that the price formulas can divide by it without a zero check.
std::int32_t divisor(const City& city) {
    return static_cast<std::int32_t>(std::max<std::uint32_t>(price_divisor(city.network->rules.params), 1));
}

bool has_track(const City& city, Cell cell, int level) {
    return city.network->layers.track_byte(cell.x, cell.y, level) != transport::Network::no_piece;
}

/// Whether a subsidiary entry of a category lies on the cell.
bool has_entry(const City& city, std::int32_t category, Cell cell) {
    // A sprite without a subsidiary category gives a negative number, which must not reach the
    // unsigned index below.
    if (category < 0) return false;
    const auto& table = city.state.subsidiaries;
    const auto c = static_cast<std::uint32_t>(category);
    const std::uint32_t first = table.first_of(c);
    // The entries of a category lie in one run starting at first_of. The capacity test keeps the
    // scan inside the shared table even if the stored count runs past its end.
    for (std::uint32_t e = first; e < first + table.count[c] && e < Subsidiaries::capacity; ++e)
        if (table.x[e] == static_cast<std::uint8_t>(cell.x) && table.y[e] == static_cast<std::uint8_t>(cell.y))
            return true;
    return false;
}

/// The player owns a town building on the cell: its category's entry, or a tower's mark in the MA byte.
bool owned_cell(const City& city, int sprite, Cell cell) {
    if (has_entry(city, subsidiary_category(sprite), cell)) return true;
    // Bit 8 of the MA byte marks a tower as owned. Its low three bits hold the storeys less one,
    // so the two are read with separate masks.
    return sprite >= 150 && sprite <= 161 && (ma_read(city, cell.x, cell.y) & 8) != 0;
}

bool contains(const std::vector<Cell>& cells, Cell cell) {
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

/// What a town site's offer figures add to a purchase: value and commission, and the commission as land.
void add_offer(const City& city, const GameState& state, Cell cell, std::int32_t category, ReplacedBuilding& record) {
    // The figures are scaled by 100. The commission goes into both sums, so land is a part of
    // purchase and not an addition to it: value 30 and commission 5 add 3500 to purchase and 500
    // to land. Calling this once per cell adds up a multi-cell building.
    const OfferFigures f = cell_offer_figures(city, state, cell.x, cell.y, static_cast<unsigned>(category));
    record.purchase = clamp_money(std::int64_t{record.purchase} + (std::int64_t{f.value} + f.commission) * 100);
    record.land = clamp_money(std::int64_t{record.land} + std::int64_t{f.commission} * 100);
}

// Chooses whose building the search accepts: demolition looks for the player's own, build_over for
// one that no subsidiary entry or tower mark claims.
enum class RemovalMode : std::uint8_t { demolition, build_over };

// Holds a remove request ready to be run for real, the outcome of its trial run, and the cells the
// building covers (for a slope building, just its anchor).
struct OwnRemoval {
    BuildingRequest request;
    BuildingResult result;
    std::vector<Cell> cells;
};

BuildingRequest candidate(int tool, int variant) {
    BuildingRequest r;
    r.tool = tool;
    r.variant = variant;
    // A starting value; own_building_removal overwrites it with the level of the cell before the
    // request is run.
    r.view_level = 3;
    return r;
}

/// The requests whose buildings may stand on the cell: the one recognised, the pieced buildings showing
/// its sprite, then the piers and slope buildings, whose sprites are no ids.
std::vector<BuildingRequest> removal_candidates(const City& city, Cell c, int level) {
    // Order matters, as own_building_removal returns the first candidate that passes its checks.
    // The building identified from the cell is therefore tried first.
    std::vector<BuildingRequest> list;
    BuildingRequest found = candidate(0, 0);
    if (identify_building(city, c.x, c.y, level, found)) list.push_back(found);
    const std::uint8_t s = city.network->layers.catalogue_byte(c.x, c.y, level);
    const auto listed = [&](int tool, int variant) {
        return std::any_of(list.begin(), list.end(),
                           [&](const BuildingRequest& r) { return r.tool == tool && r.variant == variant; });
    };
    // A pieced block shows a different sprite on each cell, so its pieces are searched for the
    // cell's sprite. A 3 by 2 block has the six words from base to base + 5, and their low bytes
    // are compared. One hit lists the variant and ends its search.
    for (const BuildingTool tool : {BuildingTool::factory, BuildingTool::park, BuildingTool::airport})
        for (int variant = 0; variant < 16; ++variant) {
            const int t = static_cast<int>(tool);
            const Building b = building_of(city, t, variant, 0);
            if (b.kind != BuildingKind::pieced_block || listed(t, variant)) continue;
            const BlockSize size = building_size(city, b.id);
            const int base = piece_base(city, b.id);
            for (int k = 0; k < size.w * size.h; ++k)
                if (static_cast<std::uint8_t>(
                        city.tables.u16(CityTables::piece_words + 2 * static_cast<std::uint32_t>(base + k))) == s) {
                    list.push_back(candidate(t, variant));
                    break;
                }
        }
    // These are listed whatever sprite the cell shows; the trial run later decides whether one of
    // them really stands there.
    for (const auto& [tool, variant] : {std::pair{11, 3}, {14, 4}, {23, 0}, {14, 2}, {14, 3}})
        list.push_back(candidate(tool, variant));
    return list;
}

// Walks from the cell to a possible anchor, first abs(b) steps and then abs(a), with the sign
// choosing between opposite directions. For a = -2 and b = 1 that is one step in direction 3, then
// two in direction 1. Zero takes no step. The result may lie off the map, so callers must test it.
Cell offset_anchor(const City& city, Cell c, int a, int b) {
    const auto step = [&](Cell cell, int direction, int n) {
        for (int i = 0; i < n; ++i)
            cell = transport::step_cell(city.network->tables, cell.x, cell.y, direction);
        return cell;
    };
    const Cell row = step(c, b <= 0 ? 7 : 3, std::abs(b));
    return step(row, a <= 0 ? 1 : 5, std::abs(a));
}

bool accepted_for(const City& city, RemovalMode mode, const BuildingRequest& request, const BuildingResult& result,
                  const std::vector<Cell>& cells) {
    const Cell anchor{result.x, result.y};
    const std::int32_t category = subsidiary_category(result.id);
    // Building over must leave the player's buildings alone: an owned tower is refused by its mark
    // on the anchor, any other by a subsidiary entry on any of its cells.
    if (mode == RemovalMode::build_over) {
        if (result.kind == BuildingKind::tower && (ma_read(city, anchor.x, anchor.y) & 8) != 0) return false;
        return std::none_of(cells.begin(), cells.end(), [&](Cell cell) { return has_entry(city, category, cell); });
    }
    // Parks, airports and ports are not looked up in the subsidiary table. A park passes at once,
    // a port needs a nonzero port count, and an airport needs a count of one, or more when the
    // rule for several airports is on.
    if (is_tool(request.tool, BuildingTool::park)) return true;
    if (is_tool(request.tool, BuildingTool::airport))
        return city.state.airport_count == 1 ||
               (city.state.airport_count >= 2 && city.network->rules.tweak_more_airports);
    if (result.kind == BuildingKind::port) return city.state.port_count != 0;
    return has_entry(city, category, anchor);
}

/// The player's own building (or, building over, the town's building of a tool) that covers the cell.
std::optional<OwnRemoval> own_building_removal(City& city, const GameState& state, Cell c, int level,
                                               RemovalMode mode) {
    // The clicked cell may be any part of a building, so each candidate is tried at each anchor
    // from which its footprint could cover the cell. A trial removal then decides, and the first
    // accepted one is returned.
    for (const BuildingRequest& found : removal_candidates(city, c, level)) {
        const Building b = building_of(city, found.tool, found.variant, found.group);
        if (b.kind == BuildingKind::none) continue;
        // Building over considers ordinary blocks, single buildings, towers and pieced blocks, the
        // same kinds that building_replace can place.
        if (mode == RemovalMode::build_over &&
            (is_tool(found.tool, BuildingTool::park) || is_tool(found.tool, BuildingTool::airport) ||
             is_tool(found.tool, BuildingTool::port) ||
             !(b.kind == BuildingKind::block || b.kind == BuildingKind::single || b.kind == BuildingKind::tower ||
               b.kind == BuildingKind::pieced_block)))
            continue;
        struct Range {
            int first_a, last_a, first_b, last_b;
        };
        // The offsets run from the far corner back to the cell itself: a 2 by 3 block gives a =
        // -1..0 and b = -2..0, six anchors. A tower is searched two steps each way, and a slope
        // building just at the cell.
        Range range{0, 0, 0, 0};
        if (b.kind == BuildingKind::tower) {
            range = {-2, 2, -2, 2};
        } else if (b.kind != BuildingKind::slope) {
            const BlockSize size = footprint_size(city, b.id, b.kind);
            range = {1 - size.w, 0, 1 - size.h, 0};
        }
        for (int a = range.first_a; a <= range.last_a; ++a)
            for (int bb = range.first_b; bb <= range.last_b; ++bb) {
                const Cell anchor = offset_anchor(city, c, a, bb);
                if (!transport::MapLayers::on_map(anchor.x, anchor.y)) continue;
                const std::vector<Cell> cells = is_pier(b.kind)
                                                    ? block_cells(city, anchor, footprint_size(city, b.id, b.kind))
                                                    : building_cells(city, b.id, b.kind, anchor);
                // A slope building skips this test and the level test below, because the clicked
                // cell is taken as its anchor.
                if (b.kind != BuildingKind::slope && !contains(cells, c)) continue;
                BuildingRequest request = found;
                request.remove = 1;
                request.x = anchor.x;
                // Turns the map row back into the view row that the tool expects, the reverse of
                // ys + 2 * level elsewhere. Row 40 on level 3 becomes 34, and 34 + 6 gives 40
                // again.
                request.ys = anchor.y - 2 * level;
                request.view_level = level;
                // The storeys of an office come from the low three bits of the anchor's MA byte,
                // so 0..7 stands for 1..8 storeys.
                if (is_tool(found.tool, BuildingTool::office))
                    request.storeys = (ma_read(city, anchor.x, anchor.y) & 7) + 1;
                // The trial runs free of charge and uncommitted on a fresh copy of the game state,
                // so a rejected anchor leaves no trace in the caller's state or in the next trial.
                GameState scratch = state;
                const BuildingResult result = building_tool(city, scratch, request, true, false);
                if (result.accepted == 0 || (b.kind != BuildingKind::slope && result.level != level)) continue;
                if (!accepted_for(city, mode, request, result, cells)) continue;
                return OwnRemoval{request, result, b.kind == BuildingKind::slope ? std::vector<Cell>{anchor} : cells};
            }
    }
    return std::nullopt;
}

// A field costs nothing to remove. A house is priced through the housing tool, with the variant
// that belongs to its sprite.
int town_cell_removal_price(const City& city, int sprite) {
    if (sprite != house_sprites[0] && sprite != house_sprites[1]) return 0;
    BuildingRequest house = candidate(static_cast<int>(BuildingTool::housing), sprite == house_sprites[0] ? 5 : 3);
    const std::int64_t word = price_word(city, building_price_index(city, house));
    return clamp_money(word * building_price_factor / divisor(city));
}

/// The demolition of a plain town cell, or of a town building that is not the player's, under
/// `tweak.demolish_town`; false when neither stands there.
bool plan_town_cell(City& city, GameState& state, Cell c, int level, DemolishResult& out) {
    // A true return means that out has been filled in, which includes a refusal because of track;
    // callers must still look at the code. On false, out is untouched.
    const std::uint8_t s = city.network->layers.catalogue_byte(c.x, c.y, level);
    ReplacedBuilding record;
    if (plain_town_sprite(s)) {
        // The land of these cells is not entered in the record. It is priced below into out.land,
        // since it is booked as a land holding and not as a building purchase.
        record = {c.x, c.y, level, s, -1, 0, 0, town_cell_removal_price(city, s), {c}};
    } else {
        const auto town = own_building_removal(city, state, c, level, RemovalMode::build_over);
        if (!town) return false;
        record = {town->result.x, town->result.y, level, town->result.id, -1, 0, 0, std::max(town->result.price, 0),
                  town->cells};
    }
    out.kind = DemolishKind::town_cell;
    out.cells = record.cells;
    if (std::any_of(out.cells.begin(), out.cells.end(), [&](Cell cell) { return has_track(city, cell, level); })) {
        out.code = building_code::town_track;
        out.message = building_message::ground_taken;
        return true;
    }
    out.land = land_price(city, state, out.cells, level);
    out.total = clamp_money(std::int64_t{record.removal} + out.land);
    out.building = record;
    return true;
}

// Decides what a removal at the view position would do and what it costs, without booking or
// clearing anything. The level is picked first, because the map row depends on it.
DemolishResult classify_removal(City& city, GameState& state, int x, int ys, int view_level) {
    DemolishResult out;
    const int level = pick_any_level(city, x, ys, view_level);
    out.level = level;
    if (level < 0) {
        out.code = building_code::no_building;
        out.message = refusal_message(out.code);
        return out;
    }
    const Cell c{x, ys + 2 * level};
    // The player's own buildings come first, as their sprites can be the same as those of town
    // buildings; only the ownership data tells them apart.
    if (auto own = own_building_removal(city, state, c, level, RemovalMode::demolition)) {
        out.kind = DemolishKind::own;
        out.request = own->request;
        out.result = own->result;
        out.cells = own->cells;
        out.total = clamp_money(std::int64_t{own->result.land} + own->result.price);
        return out;
    }
    const auto town = town_building_at(city, state, c.x, c.y, level);
    // Reached with status town_own when the sprite belongs to the player but no own removal was
    // accepted. The plain town cell path is closed to that case by the !town test, so it ends in a
    // refusal.
    if (!town || town->status == building_code::town_own) {
        const auto& rules = city.network->rules;
        if (rules.modern && rules.tweak_demolish_town && !town && plan_town_cell(city, state, c, level, out))
            return out;
        BuildingRequest found;
        out.code = identify_building(city, c.x, c.y, level, found) ? building_code::not_a_subsidiary
                                                                   : building_code::no_building;
        out.message = refusal_message(out.code);
        return out;
    }
    out.kind = DemolishKind::town_building;
    // A single-cell record carries no cell list, so the clicked cell stands in for it.
    out.cells = town->record.cells.empty() ? std::vector<Cell>{c} : town->record.cells;
    // Track refuses the demolition before the record and the total are filled in, so a refused
    // result carries no price.
    if (town->status == building_code::town_track) {
        out.code = building_code::town_track;
        out.message = building_message::ground_taken;
        return out;
    }
    out.building = town->record;
    out.total = clamp_money(std::int64_t{town->record.removal} + town->record.purchase);
    return out;
}

/// Whether the cash cannot pay for a town demolition; sets no_money then.
bool short_of_cash(const GameState& state, DemolishResult& out, std::string_view what) {
    // Cash equal to the total is enough: 500 against 500 leaves zero and passes.
    if (state.cash - out.total >= 0) return false;
    out.no_money = 1;
    const ReplacedBuilding& b = out.building;
    VLM_LOG("city", debug, "demolish: {} {:#04x} at ({}, {}) L{} costs {}, cash {}: refused", what, b.sprite, b.x, b.y,
            out.level, out.total, state.cash);
    return true;
}

} // namespace

// Prices the removal from the building tool that would put up the sprite on the cell. It must run
// while the sprite and the MA byte are still there, since clearing erases both inputs.
int removal_price(const City& city, Cell cell, int level) {
    BuildingRequest found = candidate(0, 0);
    if (!identify_building(city, cell.x, cell.y, level, found)) {
        VLM_LOG("city", warn, "build over: no tool builds the sprite at ({}, {}) L{}; removal priced 0", cell.x, cell.y,
                level);
        return 0;
    }
    std::int64_t word = price_word(city, building_price_index(city, found));
    // An office's price word depends on its height, so the storeys are read from the MA byte
    // before scaling.
    if (is_tool(found.tool, BuildingTool::office)) {
        found.storeys = (ma_read(city, cell.x, cell.y) & 7) + 1;
        word = tower_scale(city, found, static_cast<int>(word));
    }
    // Multiplying before dividing keeps the fraction from being lost early; the product is formed
    // in 64 bits.
    return static_cast<int>(word * building_price_factor / divisor(city));
}

void clear_bought(transport::MapLayers& layers, const std::vector<ReplacedBuilding>& buildings) {
    for (const ReplacedBuilding& b : buildings) {
        // An empty cell list means a single-cell building standing at the record's own position.
        const std::vector<Cell> cells = b.cells.empty() ? std::vector<Cell>{{b.x, b.y}} : b.cells;
        for (const Cell cell : cells) {
            if (!transport::MapLayers::on_map(cell.x, cell.y)) {
                VLM_LOG("city", warn, "build over: bought cell ({}, {}) outside the map skipped", cell.x, cell.y);
                continue;
            }
            // A tower's MA byte holds its storeys and its owner bit. Left in place, they would be
            // read as those of the next tower on this cell.
            if (b.sprite >= 150 && b.sprite <= 161) layers.ma[transport::MapLayers::cell_index(cell.x, cell.y)] = 0;
            set_sprite(layers, cell.x, cell.y, b.level, sprite_code::own_land);
        }
    }
}

// Unlike clear_bought, this works from the cell list alone, so a record with an empty list clears
// nothing. It also resets the MA byte for sprites up to 167.
void clear_neutral(transport::MapLayers& layers, const ReplacedBuilding& building) {
    for (const Cell cell : building.cells) {
        if (!transport::MapLayers::on_map(cell.x, cell.y)) {
            VLM_LOG("city", warn, "demolish: cell ({}, {}) outside the map skipped", cell.x, cell.y);
            continue;
        }
        if (building.sprite >= 150 && building.sprite <= 167)
            layers.ma[transport::MapLayers::cell_index(cell.x, cell.y)] = 0;
        set_sprite(layers, cell.x, cell.y, building.level, sprite_code::own_land);
    }
}

int land_price(const City& city, GameState& state, std::span<const Cell> cells, int level) {
    if (cells.empty()) return 0;
    std::int64_t sum = 0;
    for (const Cell cell : cells)
        sum += 2 * area_land_value(city, cell.x, cell.y, 1, 1);
    // Each cell counts twice its land value, and a sum of zero or less is replaced by 100. Two
    // cells worth 30 each give 120, times 5 is 600, and a divisor of 3 makes the base 200. The
    // network's cost filter then sets the final price.
    const std::int32_t base = clamp_money((sum <= 0 ? 100 : sum) * 5 / divisor(city));
    const int count = static_cast<int>(std::min<std::size_t>(cells.size(), money_max));
    return clamp_money(
        city.network->filtered_cost(state, static_cast<int>(BuildingTool::land), count, level, false, base));
}

// Adds a percentage for a field or house standing on the land, when both the rule and the modern
// setting are on. A value of 200 at 50 percent becomes 300; other sprites keep the value as given.
int land_content_price(const City& city, int sprite, int value) {
    const auto& rules = city.network->rules;
    if (!rules.tweak_land_content_surcharge || !rules.modern) return value;
    std::int64_t percent = 0;
    if (sprite == field_sprite)
        percent = rules.tweak_land_content_surcharge_field_percent;
    else if (sprite == house_sprites[0] || sprite == house_sprites[1])
        percent = rules.tweak_land_content_surcharge_house_percent;
    else
        return value;
    return economy::clamp_i32(value + std::int64_t{value} * percent / 100);
}

// Covers the offer of one cell and leaves the cell list empty. For a larger building the caller
// adds the remaining cells and the list.
ReplacedBuilding town_building_record(const City& city, const GameState& state, Cell cell, int level, int sprite) {
    ReplacedBuilding record;
    record.x = cell.x;
    record.y = cell.y;
    record.level = level;
    record.sprite = sprite;
    record.category = subsidiary_category(sprite);
    add_offer(city, state, cell, record.category, record);
    record.removal = removal_price(city, cell, level);
    return record;
}

std::optional<TownBuilding> town_building_at(const City& city, const GameState& state, int x, int y, int level) {
    if (!transport::MapLayers::on_map(x, y)) return std::nullopt;
    const Cell cell{x, y};
    const std::uint8_t s = city.network->layers.catalogue_byte(x, y, level);
    if (single_town_sprite(s)) {
        TownBuilding town;
        // Ownership is tested before track, so an owned building with track on it is reported as
        // owned. Zero means it can be bought.
        town.status = owned_cell(city, s, cell)      ? building_code::town_own
                      : has_track(city, cell, level) ? building_code::town_track
                                                     : 0;
        town.record = town_building_record(city, state, cell, level, s);
        return town;
    }
    if (!multi_town_sprite(s)) return std::nullopt;
    const std::vector<Cell> cells = footprint_cells(city, x, y, level);
    if (cells.empty()) return std::nullopt;
    TownBuilding town;
    const std::int32_t category = subsidiary_category(s);
    if (std::any_of(cells.begin(), cells.end(), [&](Cell c) { return has_entry(city, category, c); }))
        town.status = building_code::town_own;
    else if (std::any_of(cells.begin(), cells.end(), [&](Cell c) { return has_track(city, c, level); }))
        town.status = building_code::town_track;
    // The record sits at the first footprint cell, which need not be the cell asked about. The
    // removal price is taken there once for the whole building.
    town.record = town_building_record(city, state, cells.front(), level, s);
    // Starts at 1 because the first cell's offer is already in the record; starting at 0 would
    // charge it twice.
    for (std::size_t i = 1; i < cells.size(); ++i)
        add_offer(city, state, cells[i], category, town.record);
    town.record.cells = cells;
    return town;
}

void book_buildings_bought(GameState& state, const std::vector<ReplacedBuilding>& buildings) {
    std::int64_t removals = 0;
    for (const ReplacedBuilding& b : buildings) {
        // The purchase is split so that its land part is not counted twice. With purchase 3500 and
        // land 500, 500 leaves the cash directly and goes to purchase expenses, and the other 3000
        // is booked under subsidiaries. The removals follow as one sum.
        state.purchase_expenses = state.money_plus(state.purchase_expenses, b.land);
        state.cash = state.saturated_cash(-std::int64_t{b.land});
        economy::book_expense(state, Category::subsidiaries, economy::clamp_i32(std::int64_t{b.purchase} - b.land));
        removals += b.removal;
    }
    economy::book_expense(state, Category::subsidiaries, economy::clamp_i32(removals));
}

// Land under a plain town cell is entered as a holding, whereas the land part of a bought building
// goes to purchase expenses.
void book_land_bought(GameState& state, std::int32_t land) {
    state.cash = state.saturated_cash(-std::int64_t{land});
    state.land_holdings = state.money_plus(state.land_holdings, land);
}

// Runs the plan from classify_removal. With free set, nothing is charged and no town mark is set,
// but the cells are still cleared.
DemolishResult building_demolish(City& city, GameState& state, int x, int ys, int view_level, bool free) {
    VLM_LOG_SCOPE("building_demolish", "at=({}, {}) view={} free={} cash={}", x, ys, view_level, free, state.cash);
    DemolishResult out = classify_removal(city, state, x, ys, view_level);
    const int level = out.level;
    if (out.kind == DemolishKind::own) {
        // The request found by the trial is now run on the real state. Its outcome replaces the
        // planned codes and total, and the tool itself does the booking and the cash check.
        out.result = building_tool(city, state, out.request, free, true);
        out.code = out.result.code;
        out.message = out.result.message;
        out.no_money = out.result.no_money;
        out.total = clamp_money(std::int64_t{out.result.price} + out.result.land);
        out.booked = out.result.booked;
        VLM_LOG("city", debug, "demolish: own tool {} variant {} at ({}, {}) L{}: code {}, price {}, booked {}",
                out.request.tool, out.request.variant, out.result.x, out.result.y, out.result.level, out.code,
                out.total, out.booked);
        return out;
    }
    if (out.code != 0 || out.message != 0 || out.no_money != 0) {
        VLM_LOG("city", debug, "demolish at ({}, {}) L{}: refused with {} ({:#x}, {:#x})", x, ys + 2 * level, level,
                out.code, out.message & 0xFF, out.message >> 8);
        return out;
    }
    const ReplacedBuilding& b = out.building;
    if (out.kind == DemolishKind::town_cell) {
        // The cash check must come before any booking, so that a refusal leaves both the state and
        // the map as they were.
        if (!free) {
            if (short_of_cash(state, out, "town cell")) return out;
            book_land_bought(state, out.land);
            if (b.removal != 0) economy::book_expense(state, Category::subsidiaries, b.removal);
            out.booked = out.total;
            set_mark(city, Mark::town_cell_removed);
        }
        clear_neutral(city.network->layers, b);
        VLM_LOG("city", info,
                "demolish: town cell {:#04x} at ({}, {}) L{} ({} cells) removed: land {}, removal {}, "
                "booked {}",
                b.sprite, b.x, b.y, level, b.cells.size(), out.land, b.removal, out.booked);
        return out;
    }
    if (!free) {
        if (short_of_cash(state, out, "town building")) return out;
        book_buildings_bought(state, {b});
        out.booked = out.total;
        set_mark(city, Mark::town_building_bought);
    }
    clear_bought(city.network->layers, {b});
    VLM_LOG("city", info, "demolish: town building {:#04x} at ({}, {}) L{} bought ({}) and removed ({}), booked {}",
            b.sprite, b.x, b.y, level, b.purchase, b.removal, out.booked);
    return out;
}

DemolishResult demolish_preview(const City& city, const GameState& state, int x, int ys, int view_level) {
    // The classification takes its city and state by non-const reference, so the preview works on
    // a copy and the caller's const objects stay as they are.
    CityCopy copy(city, state);
    return classify_removal(copy.city, copy.state, x, ys, view_level);
}

ReplaceResult building_replace(City& city, GameState& state, const BuildingRequest& request) {
    VLM_LOG_SCOPE("building_replace", "tool={} variant={} group={} at=({}, {}) view={} cash={}", request.tool,
                  request.variant, request.group, request.x, request.ys, request.view_level, state.cash);
    ReplaceResult out;
    const Building b = building_of(city, request.tool, request.variant, request.group);
    int level = -1;
    const bool normal = b.kind == BuildingKind::block || b.kind == BuildingKind::single ||
                        b.kind == BuildingKind::tower || b.kind == BuildingKind::pieced_block;
    // Other kinds of building and remove requests keep level -1. They skip the purchase search and
    // go straight to the building tool.
    if (request.remove == 0 && normal) {
        level = pick_build_level(city, request.x, request.ys, request.view_level);
        // No level to build on may simply mean that a town building is in the way. The picked
        // level is then used if such a building stands there.
        if (level == -1) {
            const int m = pick_level(city, request.x, request.ys, request.view_level);
            if (m >= 0 && town_building_at(city, state, request.x, request.ys + 2 * m, m)) level = m;
        }
    }
    std::int64_t purchase = 0;
    std::int64_t removal = 0;
    if (level > 2) {
        std::vector<Cell> taken;
        for (const Cell cell : building_cells(city, b.id, b.kind, {request.x, request.ys + 2 * level})) {
            // A town building can lie under several cells of the new footprint. Its cells are
            // remembered in taken, so a 2 by 2 building wholly under the new one is bought at the
            // first cell and skipped at the other three.
            if (!transport::MapLayers::on_map(cell.x, cell.y) || contains(taken, cell)) continue;
            const auto town = town_building_at(city, state, cell.x, cell.y, level);
            if (!town) continue;
            // One building that is owned or carries track refuses the whole request. The result
            // points at that cell, and nothing has been cleared or booked yet.
            if (town->status != 0) {
                BuildingResult& r = out.result;
                r.code = town->status;
                r.message = building_message::ground_taken;
                r.id = b.id;
                r.kind = b.kind;
                r.level = level;
                r.x = cell.x;
                r.y = cell.y;
                VLM_LOG("city", debug, "build over: ({}, {}) L{} sprite {:#04x} refused with {}", cell.x, cell.y, level,
                        town->record.sprite, town->status);
                return out;
            }
            purchase += town->record.purchase;
            removal += town->record.removal;
            if (town->record.cells.empty())
                taken.push_back({town->record.x, town->record.y});
            else
                taken.insert(taken.end(), town->record.cells.begin(), town->record.cells.end());
            out.bought.push_back(town->record);
        }
    }
    out.purchase = clamp_money(purchase);
    out.removal = clamp_money(removal);
    // With nothing to buy, this is an ordinary use of the tool, booked and committed in a single
    // call.
    if (out.bought.empty()) {
        out.result = building_tool(city, state, request, false, true);
        out.total = clamp_money(std::int64_t{out.result.price} + out.result.land);
        out.booked = out.result.booked;
        return out;
    }
    // The bought cells are cleared before the placement is checked, and stay cleared when it fails.
    clear_bought(city.network->layers, out.bought);
    // An uncommitted run on the cleared ground gives the land and building prices, so the whole
    // cost is known before any money moves.
    const BuildingResult dry = building_tool(city, state, request, false, false);
    if (dry.accepted == 0) {
        out.result = dry;
        return out;
    }
    out.total = clamp_money(std::int64_t{out.removal} + out.purchase + dry.land + dry.price);
    // The cash must cover purchases, removals, land and construction together. On a shortage the
    // trial result is returned with no_money set and nothing is booked.
    if (state.cash - out.total < 0) {
        out.result = dry;
        out.result.no_money = 1;
        return out;
    }
    // The purchases are booked first, so the committed run sees the cash that is left after them.
    book_buildings_bought(state, out.bought);
    out.result = building_tool(city, state, request, false, true);
    // Uses what the committed run really booked, while total keeps the estimate from the trial.
    out.booked = clamp_money(std::int64_t{out.removal} + out.purchase + out.result.booked);
    const BuildingResult& r = out.result;
    // The mark is set only when the committed run reports no code, no message and no lack of
    // money.
    if (r.code == 0 && r.message == 0 && r.no_money == 0) set_mark(city, Mark::built_over);
    VLM_LOG(
        "city", info,
        "build over: tool {} variant {} at ({}, {}) L{} replaced {} building(s): purchase {}, removal {}, build {}, "
        "land {}, code {}",
        request.tool, request.variant, r.x, r.y, level, out.bought.size(), out.purchase, out.removal, r.price, r.land,
        r.code);
    return out;
}

} // namespace vlm::sim::city
