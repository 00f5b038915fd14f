/*
 * Holds planned buildings as reservations and draws them, or a single requested building, as
 * sketches. A request is first tried on a full copy of the city, and only if the tool accepts it
 * there are its cells checked against the real map and stored. The stored requests are later
 * replayed through the same building tool to draw them. The list keeps a cell index beside its
 * entries, and every change of the list must keep the two in step.
 */
#include <vlm/sim/city/buildings.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

bool covers(const Reservation& reservation, transport::Cell cell) {
    return std::find(reservation.cells.begin(), reservation.cells.end(), cell) != reservation.cells.end();
}

/// The index of the first reservation that `match` accepts, or -1.
template <typename Match>
int first_reservation(const City& city, Match match) {
    const auto& list = city.state.reservations;
    const auto it = std::find_if(list.begin(), list.end(), match);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

bool clean(const BuildingResult& result) {
    return result.code == 0 && result.message == 0 && result.no_money == 0;
}

// Shared by reserving and sketching, so that both treat the same four kinds as buildings that
// occupy reservable cells.
bool takes_reservation(BuildingKind kind) {
    return kind == BuildingKind::block || kind == BuildingKind::single || kind == BuildingKind::tower ||
           kind == BuildingKind::pieced_block;
}

} // namespace

ReservationList::ReservationList(std::vector<Reservation> entries) : entries_(std::move(entries)) {
    for (const Reservation& r : entries_)
        mark(r);
}

void ReservationList::push_back(Reservation reservation) {
    mark(reservation);
    entries_.push_back(std::move(reservation));
}

// An index past the end is ignored. Erasing shifts the later entries down, so indexes found
// earlier no longer fit.
void ReservationList::erase(std::size_t i) {
    if (i >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // Another entry may cover the same cells, so the bits are drawn again from what is left.
    on_map_.reset();
    off_map_.clear();
    for (const Reservation& r : entries_)
        mark(r);
}

void ReservationList::clear() {
    entries_.clear();
    on_map_.reset();
    off_map_.clear();
}

// Cells on the map cost one bit lookup, the others a linear search. The level is not considered,
// and duplicates in off_map_ do not change the answer.
bool ReservationList::covers(int x, int y) const {
    if (transport::MapLayers::on_map(x, y)) return on_map_[transport::MapLayers::cell_index(x, y)];
    return std::find(off_map_.begin(), off_map_.end(), transport::Cell{x, y}) != off_map_.end();
}

void ReservationList::mark(const Reservation& reservation) {
    for (const transport::Cell cell : reservation.cells) {
        if (transport::MapLayers::on_map(cell.x, cell.y))
            on_map_.set(transport::MapLayers::cell_index(cell.x, cell.y));
        else
            off_map_.push_back(cell);
    }
}

CityCopy::CityCopy(const City& real, const GameState& real_state)
    : network(*real.network), city(real), state(real_state) {
    // The copied rules hold the same hook pointer as the real network, so the hold is taken before
    // the copy is used for a trial.
    suspension_.hold(network.rules.mod_hooks);
    // The copied city still points at the real network here. Without this line a trial would write
    // to the real map.
    city.network = &network;
    city.rng = nullptr;
}

// With apply unset this is a pure query: the tool works on the copy, and the real city is only
// read. The building's id and kind are filled in before the first check, so that each refusal
// still names the building.
BuildingResult reserve_building(City& city, GameState& state, const BuildingRequest& request, bool apply) {
    BuildingResult refused;
    const Building building = building_of(city, request.tool, request.variant, request.group);
    refused.id = building.id;
    refused.kind = building.kind;
    if (building.kind == BuildingKind::none) {
        refused.code = building_code::no_building;
        refused.message = refusal_message(refused.code);
        return refused;
    }
    if (request.remove != 0 || !takes_reservation(building.kind)) {
        refused.code = building_code::reserve_kind;
        refused.message = refusal_message(refused.code);
        return refused;
    }
    // The copy lives only inside this lambda. The result is all that survives the trial.
    BuildingResult result = [&] {
        CityCopy copy(city, state);
        return building_tool(copy.city, copy.state, request, true, false);
    }();
    if (result.accepted == 0) return result;
    const auto cells = building_cells(city, result.id, result.kind, {result.x, result.y});
    const int level = result.level;
    // Changes the code and message only. The accepted flag and the costs found by the trial stay
    // in the result, so callers must look at the code as well.
    const auto refuse = [&](std::int32_t code) {
        result.code = code;
        result.message = refusal_message(code);
        return result;
    };
    if (reservation_overlapping(city, cells, level) >= 0) return refuse(building_code::reserved);
    const auto& layers = city.network->layers;
    // Each cell must already be own land at the building's level, and one failing cell refuses the
    // whole request. The map test comes first, so that catalogue_byte is not asked about a cell
    // off the map.
    for (const transport::Cell cell : cells)
        if (!transport::MapLayers::on_map(cell.x, cell.y) ||
            layers.catalogue_byte(cell.x, cell.y, level) != sprite_code::own_land)
            return refuse(building_code::reserve_not_own_land);
    // The trial put the building's costs here, but the real state has paid nothing.
    result.price = 0;
    result.land = 0;
    result.material = 0;
    result.booked = 0;
    if (apply) {
        // The request is kept as it was entered, for replay, while the level and cells found now
        // serve the overlap and lookup tests.
        city.state.reservations.push_back({request.tool, request.variant, request.group, request.storeys, request.x,
                                           request.ys, request.view_level, level, cells});
        city.state.has_reservations = 1;
        VLM_LOG("city", info, "reserved tool {} variant {} id {:#04x} at ({}, {}) L{}: {} cells", request.tool,
                request.variant, result.id, result.x, result.y, level, cells.size());
    }
    return result;
}

// Draws into the city and state it is given. A refused entry is only logged and stays in the list.
void sketch_reservations(City& city, GameState& state) {
    // Emptied while the buildings are drawn, so that none is refused as reserved.
    const ReservationList list = std::move(city.state.reservations);
    city.state.reservations.clear();
    for (const Reservation& r : list) {
        const BuildingRequest request{r.tool, r.variant, r.group, r.storeys, 0, r.x, r.ys, r.view_level};
        const BuildingResult result = building_tool(city, state, request, true, true);
        if (!clean(result))
            VLM_LOG("city", debug, "reservation sketch of tool {} at ({}, {}) refused with {}", r.tool, r.x, r.ys,
                    result.code);
    }
    // The list is const, so this copies it back together with its cell index. A return placed
    // inside the loop would leave the city without reservations.
    city.state.reservations = list;
}

// Turns whatever occupies the building's cells into own land, then runs the tool there. It changes
// the city it is given, so obstacles stay removed even if the tool then refuses.
BuildingResult building_sketch(City& city, GameState& state, const BuildingRequest& request) {
    const Building building = building_of(city, request.tool, request.variant, request.group);
    int level = -1;
    int cleared = 0;
    if (request.remove == 0 && takes_reservation(building.kind)) {
        level = pick_level(city, request.x, request.ys, request.view_level);
        if (level > 2) {
            auto& layers = city.network->layers;
            const auto cells = building_cells(city, building.id, building.kind, {request.x, request.ys + 2 * level});
            for (const transport::Cell cell : cells) {
                if (!transport::MapLayers::on_map(cell.x, cell.y)) continue;
                const std::uint8_t s = layers.catalogue_byte(cell.x, cell.y, level);
                const std::uint8_t g = ground_class(city, cell, level);
                // Empty cells, own land and these ground classes are left as they are for the tool
                // to judge.
                if (s == sprite_code::nothing || s == sprite_code::own_land || (g >= 128 && g <= 133) ||
                    g == ground_code::under_ground)
                    continue;
                // An obstacle is removed whole, even where it reaches beyond the new building. Its
                // other cells then read as own land and are skipped by the test above, so they are
                // not counted twice.
                const auto whole = footprint_cells(city, cell.x, cell.y, level);
                if (whole.empty()) {
                    if (s >= 150 && s <= 161) set_ma(city, cell, 0);
                    set_sprite(layers, cell.x, cell.y, level, sprite_code::own_land);
                    ++cleared;
                    continue;
                }
                for (const transport::Cell part : whole)
                    set_sprite(layers, part.x, part.y, level, sprite_code::own_land);
                cleared += static_cast<int>(whole.size());
            }
        }
    }
    BuildingResult result = building_tool(city, state, request, true, true);
    VLM_LOG("city", trace, "building sketch: tool {} variant {} at ({}, {}) L{}: {} cell(s) cleared, code {}",
            request.tool, request.variant, request.x, request.ys, level, cleared, result.code);
    return result;
}

// Each reservation shifts the screen row by its own level: ys 40 means y 46 for one at level 3 and
// y 40 for one at level 0. The first match in list order wins.
int reservation_at(const City& city, int x, int ys) {
    return first_reservation(city, [&](const Reservation& r) { return covers(r, {x, ys + 2 * r.level}); });
}

bool unreserve_at(City& city, int x, int ys) {
    const int i = reservation_at(city, x, ys);
    if (i < 0) return false;
    auto& list = city.state.reservations;
    const Reservation& r = list[static_cast<std::size_t>(i)];
    // Logged before the erase, because r refers into the list and is invalid afterwards.
    VLM_LOG("city", info, "reservation of tool {} variant {} at ({}, {}) L{} removed", r.tool, r.variant, x, ys,
            r.level);
    list.erase(static_cast<std::size_t>(i));
    return true;
}

bool cell_reserved(const City& city, int x, int y) {
    return city.state.reservations.covers(x, y);
}

// Only reservations at the same level count, unlike cell_reserved, which looks at x and y alone.
int reservation_overlapping(const City& city, std::span<const transport::Cell> cells, int level) {
    return first_reservation(city, [&](const Reservation& r) {
        return r.level == level &&
               std::any_of(cells.begin(), cells.end(), [&](transport::Cell cell) { return covers(r, cell); });
    });
}

} // namespace vlm::sim::city
