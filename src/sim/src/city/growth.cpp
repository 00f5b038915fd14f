// Town growth: the stations and bus stops spend the growth budgets that their traffic builds up on
// passages and buildings near them, and towers rise storey by storey. Every draw goes through the
// city's random range in a fixed order, since replays re-run it.
#include <vlm/sim/city/growth.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/goods.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

/// Growth tables in the city tables: the type T[j], the chance P[n][j] in tenths (signed) and the
/// tower height base F[k].
constexpr std::uint32_t growth_types = 14736;
// Eight rows of eight signed bytes, addressed as 8 * n + j, starting right behind the eight type
// bytes.
constexpr std::uint32_t growth_chances = 14744;
constexpr std::uint32_t tower_heights = 510;
// Only the first byte of each nine-byte row is read here, so k = 2 reads offset 528.
constexpr std::uint32_t tower_height_step = 9;
constexpr int growth_levels = 8;
constexpr int type_draws = 10;
/// The growth type values that stand for a business building.
constexpr int business_type_low = 254, business_type_high = 255;

/// Budgets of 1..99 wait for more traffic.
constexpr int growing_budget = 100;
constexpr int last_site = growth_sites - 1;
// The reach of a candidate widens with the try number. Passages use i / 10, which gives rings 0 to
// 3; buildings use i / 7, which gives rings 0 to 2 for 21 tries and 0 to 8 for 61.
constexpr int passage_tries = 31;
constexpr int low_building_tries = 21;
constexpr int high_building_tries = 61;
/// Sites above this level lay no passages and clear the levels above a new building.
constexpr int last_passage_level = 2;
constexpr int highest_level = 15;
// From this level up the clearance loop in loop_buildings no longer asks for a cell without track.
constexpr int first_level_without_track = 12;

/// Cells 150..167 are storeyed buildings.
constexpr std::uint8_t ma_storeys_built = 0x07;
constexpr std::uint8_t ma_owned = 0x08;
// The byte kept per cell packs the storeys built in bits 0 to 2, the owned flag in bit 3, the
// target height in bits 4 to 6 and the growing flag in bit 7. A new tower with target 5 is 0xD0,
// and after two storeys it is 0xD2.
constexpr int ma_target_shift = 4;
constexpr std::uint8_t ma_growing = 0x80;
constexpr std::uint8_t ma_keep_on_storey = ma_owned | ma_growing;
constexpr int tower_scan_window = 50;

/// Flags of the clearance test: no track piece on the level, classify the track byte, a piece
/// must lie there, the level is empty space above the ground.
constexpr unsigned free_no_track = 1, free_by_track = 2, free_on_track = 4, free_not_above_ground = 0x100;

/// The first sprite of each business building group and the transitions a growth step may make.
constexpr std::array<int, 5> business_bases = {232, 235, 240, 243, 248};
struct Transition {
    int from, to;
};
// These pairs lead upwards only; the way back lives in decline. The changes from an apartment
// block to a tower or a business building have their own branches in loop_buildings and are not
// listed.
constexpr std::array<Transition, 6> growth_transitions = {{
    {sprites::farmland, sprites::open_land},
    {sprites::farmland, sprites::apartment_block},
    {sprites::farmland, sprites::small_houses},
    {sprites::open_land, sprites::apartment_block},
    {sprites::open_land, sprites::small_houses},
    {sprites::small_houses, sprites::apartment_block},
}};

bool allowed_transition(int from, int to) {
    return std::any_of(growth_transitions.begin(), growth_transitions.end(),
                       [&](const Transition& t) { return t.from == from && t.to == to; });
}

/// The table and row of a growth site's record.
transport::RecordTable& site_table(transport::Network& network, int site, std::uint64_t& row) {
    // Site numbers run through both tables: stations come first under their own row number and bus
    // stops follow, so site first_bus_stop_site + 3 is bus stop row 3.
    if (site < first_bus_stop_site) {
        row = static_cast<std::uint64_t>(site);
        return network.stations;
    }
    row = static_cast<std::uint64_t>(site - first_bus_stop_site);
    return network.bus_stops;
}

/// The budget stored back into a site record, which holds no negative budget.
std::uint16_t stored_budget(int budget) {
    // A building step can cost more than the budget holds; the negative rest is stored as 0, and
    // the upper bound keeps the value within the 16-bit field.
    return static_cast<std::uint16_t>(std::clamp(budget, 0, 0xFFFF));
}

const RuleParams& params(const City& city) {
    return city.network->rules.params;
}

/// The attraction class that a change near the site draws on; none when the budget cannot pay a step.
int attraction(const City& city, int x, int y, int budget) {
    // The result serves two ends: loop_passage builds only where it is positive, and
    // loop_buildings adds it to the growth level and hands it to tower_start as a height bonus.
    return budget >= params(city).city_growth_step_cost ? detail::ground_bits(city.network->layers, x, y) : 0;
}

void count(City& city, Statistic s) {
    ++city.state.statistic(s);
}

void post_grew(const City& city, int x, int y, int level, int building) {
    hooks::notify(city.network->rules, HookId::city_grew, {x, y, level, building});
}

/// The clearance classes of a cell's content where the map's own test cannot run, off the map.
int content_class(std::uint8_t content) {
    // Class 0 blocks the cell and class 5 leads to the empty-space checks; off_map_cell_free
    // treats the remaining classes alike.
    if (content <= 6) return 1;
    switch (content) {
    case sprites::passage_base:
        return 6;
    case sprites::farmland:
        return 2;
    case sprites::apartment_block:
        return 3;
    case sprites::small_houses:
        return 4;
    case sprites::nothing:
        return 5;
    default:
        return 0;
    }
}

/// The clearance test of a cell off the map, on what the original read there.
bool off_map_cell_free(const City& city, int x, int y, int level, unsigned flags, int view_level) {
    const transport::MapLayers& layers = city.network->layers;
    const std::uint8_t s = detail::aliased_catalogue_byte(layers, x, y, level);
    const std::uint8_t t = detail::aliased_track_byte(layers, x, y, level);
    const auto corners = detail::corner_heights(layers, x, y);
    const int top = *std::max_element(corners.begin(), corners.end());
    // Corner heights count four to a level, so at level 2 a corner of 9 or more means the terrain
    // rises into the cell, which only passage_base and the contents 0 and 1 tolerate.
    if (top > 4 * level && s != sprites::passage_base && s != 0 && s != 1) return false;
    if (view_level < 3 && s == sprites::nothing) return false;
    if (level > last_passage_level && s == sprites::passage_base) return false;
    const int kind = content_class((flags & free_by_track) != 0 ? t : s);
    if (kind == 0) return false;
    if (kind == 5) {
        const int ground = detail::cell_ground_level(layers, x, y);
        if (ground < level) {
            if ((flags & free_not_above_ground) != 0) return false;
            const std::uint8_t below = detail::aliased_catalogue_byte(layers, x, y, ground);
            // A tall building claims the levels above its ground for its target height, built or
            // not: on ground level 1 with target 3, levels 2 to 5 are refused.
            const int target = (ma_read(city, x, y) >> ma_target_shift) & 7;
            if (below >= sprites::first_tall_building && below <= sprites::last_tall_building &&
                level <= ground + 1 + target)
                return false;
        }
    }
    if ((flags & free_no_track) != 0 && t != sprites::nothing) return false;
    if ((flags & free_on_track) != 0 && t == sprites::nothing) return false;
    return true;
}

/// Lays or removes at most one passage near the site.
void loop_passage(City& city, GameState& state, int x, int y, int level, int& budget) {
    transport::MapLayers& layers = city.network->layers;
    const int step_cost = params(city).city_growth_step_cost;
    for (int i = 0; i < passage_tries; ++i) {
        const GrowthCandidate c = growth_candidate(city, state, x, y, i / 10);
        if (!c.ok) continue;
        std::uint8_t t = detail::aliased_track_byte(layers, c.x, c.y, level);
        std::uint8_t s = detail::aliased_catalogue_byte(layers, c.x, c.y, level);
        if (t != sprites::nothing && t != passage_piece) continue;
        const int a = attraction(city, c.x, c.y, budget);
        // Passage ground is turned into a base with a piece on it, at no cost and without being
        // counted. With budget left the loop then goes on to another candidate; with a budget of 0
        // the new piece is taken off again below, leaving the bare base.
        if (s >= sprites::first_passage_ground && s <= sprites::last_passage_ground) {
            set_sprite(layers, c.x, c.y, level, sprites::passage_base);
            set_track(layers, c.x, c.y, level, passage_piece);
            s = sprites::passage_base;
            t = passage_piece;
        }
        // Stays -1 when this cell offers nothing to build or remove, and the loop then tries
        // another candidate.
        int piece = -1;
        if (budget == 0) {
            if (t == passage_piece) {
                piece = sprites::nothing;
                count(city, Statistic::passages_removed);
            }
        } else if (budget > 0 && a > 0 && s == sprites::passage_base && t == sprites::nothing) {
            piece = passage_piece;
            budget -= step_cost;
            count(city, Statistic::passages_built);
        }
        if (piece < 0) continue;
        set_track(layers, c.x, c.y, level, static_cast<std::uint8_t>(piece));
        VLM_LOG("city", debug, "growth: passage at ({}, {}) L{} -> track {:#04x} (budget {})", c.x, c.y, level, piece,
                budget);
        return;
    }
}

/// The declining side of a building pass; true when the pass tries the next candidate.
bool decline(City& city, int x, int y, int ground, int s) {
    // The tests use the sprite read before any change, so one call goes down a single stage: an
    // apartment block becomes open land, and only a later call can make that farmland. Business
    // buildings are passed over and the search goes on. Everything else ends the pass, even
    // farmland, which has no lower stage.
    transport::MapLayers& layers = city.network->layers;
    if (s == sprites::open_land) {
        set_sprite(layers, x, y, ground, sprites::farmland);
        count(city, Statistic::decline_changes);
    } else if (s == sprites::apartment_block || s == sprites::small_houses) {
        set_sprite(layers, x, y, ground, sprites::open_land);
        count(city, Statistic::decline_changes);
    }
    if (is_business_building(s)) return true;
    if (is_tower_sprite(s)) tower_remove(city, x, y, ground);
    return false;
}

/// The growth level a sprite adds: buildings grow more readily from open land than from farmland.
int sprite_growth_bonus(int s) {
    switch (s) {
    case sprites::open_land:
        return 1;
    case sprites::farmland:
        return 0;
    case sprites::apartment_block:
        return 3;
    case sprites::small_houses:
        return 2;
    default:
        return -1;
    }
}

/// Changes at most one building cell near the site: grows one when the budget allows, lets one decline
/// when the budget is spent.
void loop_buildings(City& city, GameState& state, int x, int y, int& budget, int tries, bool clearance) {
    transport::MapLayers& layers = city.network->layers;
    const RuleOptions& rules = city.network->rules;
    const int step_cost = params(city).city_growth_step_cost;
    for (int i = 0; i < tries; ++i) {
        const GrowthCandidate c = growth_candidate(city, state, x, y, i / 7);
        if (!c.ok) continue;
        const int ground = detail::cell_ground_level(layers, c.x, c.y);
        if (!detail::is_flat(layers, c.x, c.y)) continue;
        if (detail::aliased_track_byte(layers, c.x, c.y, ground) != sprites::nothing) continue;
        const int s = detail::aliased_catalogue_byte(layers, c.x, c.y, ground);
        const int a = attraction(city, c.x, c.y, budget);
        if (budget == 0) {
            if (decline(city, c.x, c.y, ground, s)) continue;
            return;
        }

        // One blocked level between the ground and level 15 ends the whole pass instead of moving
        // on to another candidate. Only sites above the passage levels ask for this test.
        if (clearance)
            for (int level = ground; level <= highest_level; ++level)
                if (growth_cell_free(city, c.x, c.y, level, level < first_level_without_track ? free_no_track : 0) ==
                    0) {
                    VLM_LOG("city", trace, "growth: ({}, {}) not free at level {}", c.x, c.y, level);
                    return;
                }
        const int m = sprite_growth_bonus(s);
        if (m < 0) return;
        // The growth level rises with the budget, the present sprite and the attraction, and drops
        // by one every 35 tries. With budget 500, step cost 100, try 40, open land (1) and
        // attraction 2 it is 5 - 1 + 1 + 2 = 7. The division requires a step cost other than zero.
        const int t = draw_growth_type(city, state, budget / step_cost - i / 35 + m + a);
        if (t == -1 || t == s) return;

        // Towers replace apartment blocks only. The drawn type selects this branch and the
        // material bill, while tower_start draws for itself which tower sprite is placed. The step
        // is charged whether or not tower_start finds enough free levels.
        if (s == sprites::apartment_block && is_tower_sprite(t)) {
            if (take_growth_material(city, c.x, c.y, ground, t) != 0) {
                count(city, Statistic::material_refusals);
                continue;
            }
            tower_start(city, state, c.x, c.y, ground, a);
            budget -= step_cost;
            return;
        }
        if (s == sprites::apartment_block && (t == business_type_low || t == business_type_high)) {
            const bool all_types = rules.fix_city_all_building_types;
            // Both draws come before the material check, so a refusal has used them up as well;
            // swapping the order would shift the draws that follow in a replay. With the option
            // off, smaller bounds narrow the choice of group and of sprite within it. The clamp
            // keeps the array index valid.
            const int v = detail::rr(city, state, 0, all_types ? 5 : 4);
            const int w = detail::rr(city, state, 0, all_types ? 3 : 2);
            const int sprite = business_bases[static_cast<std::size_t>(std::clamp(v, 0, 4))] + std::max(w, 0);
            if (take_growth_material(city, c.x, c.y, ground, sprite) != 0) {
                count(city, Statistic::material_refusals);
                continue;
            }
            set_sprite(layers, c.x, c.y, ground, static_cast<std::uint8_t>(sprite));
            budget -= step_cost;
            count(city, Statistic::business_buildings_built);
            post_grew(city, c.x, c.y, ground, sprite);
            VLM_LOG("city", debug, "growth: business building {:#04x} at ({}, {}) L{} (budget {})", sprite, c.x, c.y,
                    ground, budget);
            return;
        }
        // An apartment block that drew neither a tower nor a business type stays as it is.
        if (s == sprites::apartment_block || !allowed_transition(s, t)) return;
        // Missing material costs no budget and lets the loop try another cell, whereas an
        // unsuitable type ends the pass.
        if (take_growth_material(city, c.x, c.y, ground, t) != 0) {
            count(city, Statistic::material_refusals);
            continue;
        }
        set_sprite(layers, c.x, c.y, ground, static_cast<std::uint8_t>(t));
        budget -= step_cost;
        count(city, Statistic::buildings_grown);
        post_grew(city, c.x, c.y, ground, t);
        VLM_LOG("city", debug, "growth: ({}, {}) L{} {:#04x} -> {:#04x} (budget {})", c.x, c.y, ground, s, t, budget);
        return;
    }
}

} // namespace

void town_growth_step(City& city, GameState& state) {
    const int c = city.state.growth_site;
    // The original rested one call on the counter past the last site.
    const int limit = city.network->rules.fix_city_growth_period ? last_site : growth_sites;
    // The counter holds the site visited last, and -1 makes site 0 the next one. With 100 sites
    // and the option on, 99 is followed by 0. With it off, the counter first moves to 100, a call
    // that visits no site, so a round takes 101 calls. Values outside the range restart at 0.
    if (c < -1 || c + 1 > limit) {
        city.state.growth_site = 0;
        town_growth_site(city, state, 0);
        return;
    }
    city.state.growth_site = static_cast<std::int16_t>(c + 1);
    if (c < last_site) town_growth_site(city, state, c + 1);
}

void town_growth_site(City& city, GameState& state, int site) {
    if (site < 0 || site > last_site) {
        VLM_LOG("city", error, "town_growth_site: site {} outside 0..99", site);
        return;
    }
    std::uint64_t row = 0;
    transport::RecordTable& table = site_table(*city.network, site, row);
    // A zero in the first byte marks an unused record. That byte is also the x coordinate, so a
    // site in column 0 counts as unused.
    if (table.byte(row, 0) == 0) return;
    const int x = table.byte(row, 0), y = table.byte(row, 1), level = table.byte(row, 2);
    const int stored = table.word_be(row, 4);
    // Each visit wears the budget down by one before the cap applies, so a stored 101 acts with
    // 100, while a stored 100 becomes 99 and waits. A site without new traffic therefore sinks to
    // 0, where its surroundings begin to decline.
    int budget = stored == 0 ? 0 : std::min(stored - 1, params(city).city_growth_budget_max);
    // Stored before the early return, so that the loss of one is kept for sites that only wait.
    table.set_word_be(row, 4, stored_budget(budget));
    if (budget > 0 && budget < growing_budget) return;

    VLM_LOG_SCOPE("town_growth_site", "site={} cell=({}, {}) level={} budget={}", site, x, y, level, budget);
    count(city, Statistic::growth_sites_visited);
    // Both passes share the running budget, so the building pass works with what the passage left
    // over. Higher sites get more tries and a wider reach in exchange for the clearance test.
    if (level <= last_passage_level) {
        loop_passage(city, state, x, y, level, budget);
        loop_buildings(city, state, x, y, budget, low_building_tries, false);
    } else {
        loop_buildings(city, state, x, y, budget, high_building_tries, true);
    }
    // Saves what the passes spent; without this second write the same budget would be available
    // again at the next visit.
    table.set_word_be(row, 4, stored_budget(budget));
}

GrowthCandidate growth_candidate(City& city, const GameState& state, int x, int y, int ring) {
    // The sums run 100 above the map coordinate, so 100 to 227 stands for 0 to 127. With x 50, a
    // draw of 103 gives 153, and a jitter draw of 9 turns it into 153 - 110 + 9 = 52.
    const auto on_rows = [](int v) { return v >= 100 && v <= 227; };
    const int x1 = x + detail::rr(city, state, 95 - ring, 105 + ring);
    if (!on_rows(x1)) return {};
    // The reach along y is twice that along x: ring 0 draws around 100 with bounds 10 away instead
    // of 5, and each ring adds 2 instead of 1.
    const int y1 = y + detail::rr(city, state, 90 - 2 * ring, 110 + 2 * ring);
    if (!on_rows(y1)) return {};
    // The y jitter is drawn before the x jitter, and the early returns above skip both. A
    // candidate thus uses one, two or four draws, and changing this would put replays out of step.
    const int cy = y1 - 110 + detail::rr(city, state, 8, 12);
    const int cx = x1 - 110 + detail::rr(city, state, 8, 12);
    // Without the check the jitter reaches up to two cells past the map's edge, as in the original.
    if (city.network->rules.fix_city_jitter_range_check && !transport::MapLayers::on_map(cx, cy)) return {};
    if (cell_reserved(city, cx, cy)) return {};
    return {cx, cy, true};
}

int draw_growth_type(City& city, const GameState& state, int level) {
    // Levels beyond the table use its first or last row, so a level of 9 draws like 7 and a
    // negative one like 0.
    const auto n = static_cast<std::uint32_t>(std::clamp(level, 0, growth_levels - 1));
    const int types = city.network->rules.fix_city_all_building_types ? growth_levels : growth_levels - 1;
    for (int draw = 0; draw < type_draws; ++draw) {
        const auto j = static_cast<std::uint32_t>(detail::rr(city, state, 0, types));
        const int p = detail::rr(city, state, 0, 99);
        const int chance = static_cast<std::int8_t>(city.tables.u8(growth_chances + 8 * n + j));
        // A chance of 3 accepts p from 0 to 29, while zero or a negative chance accepts nothing. A
        // rejected draw picks a new type as well as a new p; after ten rejections the result is -1
        // and the building pass ends.
        if (p / 10 < chance) return city.tables.u8(growth_types + j);
    }
    return -1;
}

int take_growth_material(City& city, int x, int y, int level, int sprite) {
    const int units = material_units(sprite);
    // The original checked for one unit whatever the building cost, then took what it found.
    const int needed = city.network->rules.fix_city_material_check ? std::max(1, units) : 1;
    const int rings = params(city).city_material_radius;
    // The negative amount makes this a trial run, so a refusal returns -1 with the piles
    // untouched.
    if (pile_spread(city, x, y, level, -needed, true, rings, sprites::nothing) > 0) return -1;
    pile_spread(city, x, y, level, units, true, rings, sprites::nothing);
    return 0;
}

int growth_cell_free(const City& city, int x, int y, int level, unsigned flags) {
    // The level being viewed can affect the clearance result; the fixed 3 keeps town growth the
    // same whatever the player looks at.
    const int view_level = city.network->rules.fix_city_growth_view_independent ? 3 : city.state.view_level;
    if (transport::MapLayers::on_map(x, y))
        return city.network->area_value_if_free(x, y, level, 1, 1, flags, view_level);
    if (!off_map_cell_free(city, x, y, level, flags, view_level)) return 0;
    VLM_LOG("city", trace, "growth cell_free: off-map cell ({}, {}) level {} read through the aliased layers", x, y,
            level);
    // The added 1 keeps a free cell with land value 0 apart from the 0 that means blocked.
    return 1 + cell_land_value(city, x, y);
}

void tower_start(City& city, GameState& state, int x, int y, int level, int bonus) {
    // The sprite and the height are both drawn before the levels are tested, so a tower that finds
    // no room still uses two draws. The clamp keeps k within the eight sprites and table rows.
    const int k = std::clamp<int>(detail::rr(city, state, 0, 8), 0, 7);
    const int base = city.tables.u8(tower_heights + tower_height_step * static_cast<std::uint32_t>(k));
    const int height = detail::rr(city, state, 0, bonus + base - 4);
    // Every level up to the full height must be free now, because tower_storeys_hourly adds
    // storeys later without testing the levels again.
    for (int l = level; l <= level + height; ++l)
        if (growth_cell_free(city, x, y, l, free_no_track) == 0) {
            VLM_LOG("city", trace, "tower_start: ({}, {}) level {} not free (height {})", x, y, l, height);
            return;
        }
    // No storeys are built yet: height 5 stores 0xD0, and the hourly scan raises the low bits from
    // there.
    ma_write(city, x, y, static_cast<std::uint8_t>(ma_growing | (height & 7) << ma_target_shift));
    const int sprite = sprites::first_tower + k;
    set_sprite(city.network->layers, x, y, level, static_cast<std::uint8_t>(sprite));
    count(city, Statistic::towers_started);
    post_grew(city, x, y, level, sprite);
    VLM_LOG("city", debug, "tower_start: ({}, {}) L{} sprite {:#04x} target {} storeys", x, y, level, sprite, height);
}

void tower_remove(City& city, int x, int y, int level) {
    // Owned towers survive the decline. For others the height byte is cleared together with the
    // sprite, so no target is left behind on the open land.
    if ((ma_read(city, x, y) & ma_owned) != 0) return;
    ma_write(city, x, y, 0);
    set_sprite(city.network->layers, x, y, level, sprites::open_land);
    count(city, Statistic::towers_removed);
    VLM_LOG("city", debug, "tower_remove: ({}, {}) L{}", x, y, level);
}

void tower_storeys_hourly(City& city) {
    constexpr int cells = static_cast<int>(transport::MapLayers::cells);
    const int p = city.state.tower_scan;
    // The scan position moves on before the work, so a stored 100 handles cells 150 to 199 in this
    // call. When the next window would start at or past the end, the scan returns to cell 0; a
    // last window that is only partly on the map is cut short in the loop.
    const int first = p + tower_scan_window < cells ? p + tower_scan_window : 0;
    city.state.tower_scan = static_cast<std::uint16_t>(first);
    transport::MapLayers& layers = city.network->layers;
    const int units = params(city).city_tower_storey_units;
    const int rings = params(city).city_tower_storey_radius;
    for (int i = first; i < std::min(first + tower_scan_window, cells); ++i) {
        const transport::Cell cell = cell_order(i);
        const int ground = layers.ground_level(cell.x, cell.y);
        const std::uint8_t s = layers.catalogue_byte(cell.x, cell.y, ground);
        if (s < sprites::first_tall_building || s > sprites::last_tall_building) continue;
        const std::uint8_t ma = ma_read(city, cell.x, cell.y);
        const int built = ma & ma_storeys_built, target = (ma >> ma_target_shift) & 7;
        // A finished building is skipped, and so is one whose target is 0.
        if (built >= target) continue;
        // The trial run comes first so that a storey lacking part of its units takes none of them;
        // the cell gets another chance when the scan comes round again.
        if (pile_spread(city, cell.x, cell.y, ground, -units, true, rings, sprites::nothing) > 0) continue;
        pile_spread(city, cell.x, cell.y, ground, units, true, rings, sprites::nothing);
        // Owned and growing flags are kept while the count goes up: 0xD2 becomes 0xD3. As built is
        // below target, which is at most 7, the new count fits its three bits.
        ma_write(city, cell.x, cell.y,
                 static_cast<std::uint8_t>((ma & ma_keep_on_storey) | target << ma_target_shift | (built + 1)));
        count(city, Statistic::storeys_added);
        VLM_LOG("city", debug, "tower storey: ({}, {}) {} of {}", cell.x, cell.y, built + 1, target);
    }
}

bool is_business_building(int sprite) {
    // These ranges are the five entries of business_bases with offsets 0 to 2, for example 240 to
    // 242 and 243 to 245. A new group has to be added in both places and in material_units.
    return (sprite >= 232 && sprite <= 237) || (sprite >= 240 && sprite <= 245) || (sprite >= 248 && sprite <= 250);
}

bool is_tower_sprite(int sprite) {
    return sprite >= sprites::first_tower && sprite <= sprites::last_tower;
}

// Gives the goods units a building sprite costs, with both ends of each range included: 237 costs
// 3 and 240 costs 4. Sprites outside the rows cost 0.
int material_units(int sprite) {
    // clang-format off
    //                              first last units
    constexpr std::array<std::array<int, 3>, 7> rows = {{
        {152, 156,  6},
        {157, 161, 10},
        {189, 189,  1},
        {188, 188,  3},
        {232, 237,  3},
        {240, 245,  4},
        {248, 250,  4},
    }};
    // clang-format on
    for (const auto& [first, last, units] : rows)
        if (sprite >= first && sprite <= last) return units;
    return 0;
}

} // namespace vlm::sim::city
