#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

/// A deep copy of the city and the game for a dry run: its own network and no random source, so the
/// real game and its random counter stay as they are. The network keeps the mods' hooks, so their
/// filters judge the dry run as the real command, with their events suspended while the copy lives.
struct CityCopy {
    CityCopy(const City& real, const GameState& real_state);
    CityCopy(const CityCopy&) = delete;
    CityCopy& operator=(const CityCopy&) = delete;

    transport::Network network;
    City city;
    GameState state;

private:
    HookSuspension suspension_;
};

/// A town building or town cell bought or removed.
struct ReplacedBuilding {
    std::int32_t x = 0; ///< the cell it was found at (its first cell) and its level
    std::int32_t y = 0;
    std::int32_t level = 0;
    std::int32_t sprite = 0;
    std::int32_t category = -1; ///< -1 for a plain town cell
    std::int32_t purchase = 0;  ///< land included
    std::int32_t land = 0;
    std::int32_t removal = 0;
    std::vector<transport::Cell> cells; ///< empty for a single cell, which stands on (x, y)
    bool operator==(const ReplacedBuilding&) const = default;
};

/// What the demolition tool finds under the cursor.
enum class DemolishKind : std::uint8_t { nothing = 0, own = 1, town_building = 2, town_cell = 3 };

struct DemolishResult {
    DemolishKind kind = DemolishKind::nothing;
    std::int32_t level = -1;
    std::vector<transport::Cell> cells;
    BuildingRequest request; ///< the removal of an own building
    BuildingResult result;   ///< and its run
    ReplacedBuilding building;
    std::int32_t land = 0; ///< the land of a town cell
    std::int32_t code = 0;
    std::uint16_t message = 0;
    std::uint8_t no_money = 0;
    std::int32_t total = 0;
    std::int32_t booked = 0;
    bool operator==(const DemolishResult&) const = default;
};

struct ReplaceResult {
    BuildingResult result;
    std::vector<ReplacedBuilding> bought;
    std::int32_t purchase = 0;
    std::int32_t removal = 0;
    std::int32_t total = 0;
    std::int32_t booked = 0;
    bool operator==(const ReplaceResult&) const = default;
};

/// A town building found on a cell: `status` 0, or `town_own` or `town_track` when it may not be bought.
struct TownBuilding {
    ReplacedBuilding record;
    std::int32_t status = 0;
};

/// A price word times this, divided by the currency's price divisor, is a building's price; the port
/// takes a tenth.
inline constexpr std::int32_t building_price_factor = 8000;
inline constexpr std::int32_t port_price_factor = 800;

/// Checks, prices and, with `apply`, carries out the placement or removal of one of the player's
/// buildings. `free` waives the money check, the material and the booking. A run without `apply`
/// changes only the city's footprint words.
BuildingResult building_tool(City& city, GameState& state, const BuildingRequest& request, bool free, bool apply);
/// The applying step of `building_tool` for a checked result with footprint w x h.
void click(City& city, GameState& state, const BuildingRequest& request, bool free, BuildingResult& result, int w,
           int h);
/// The message pair shown with a refusal code; 0 for codes without one.
std::uint16_t refusal_message(int code);
/// A building tool's price word: the city's own words when any is set, else the program's table.
int price_word(const City& city, int index);
/// The index of a building's price word and material word.
int building_price_index(const City& city, const BuildingRequest& request);
/// Scales a tower's value by its storeys against its height limit.
int tower_scale(const City& city, const BuildingRequest& request, int value);
/// More than one airport stands.
bool several_airports(const City& city);
/// More ports, or ships beyond the fifth record, than the original's five ship records hold.
bool ports_beyond_five(const City& city, const GameState& state);
/// A subsidiary entry for a new building at its anchor: the entry, 0 for an id without category, -1
/// when the table refuses.
std::int32_t register_building(City& city, int id, transport::Cell anchor);
/// Removes the subsidiary entry of a building at its anchor: 0, -3 when the table refuses, -9 when the
/// id has no category or no entry lies there.
std::int32_t unregister_building(City& city, int id, transport::Cell anchor);

/// Reserves the land of a placement that the dry run accepts on own land; `apply` keeps the reservation.
BuildingResult reserve_building(City& city, GameState& state, const BuildingRequest& request, bool apply);
/// Draws every reserved building into the city given, which is meant to be a preview copy.
void sketch_reservations(City& city, GameState& state);
/// Draws one placement into the city given (a preview copy), clearing the town buildings in its way.
BuildingResult building_sketch(City& city, GameState& state, const BuildingRequest& request);

/// Removes whatever stands under the cursor: an own building, a town building bought first, or under
/// `tweak.demolish_town` a plain town cell.
DemolishResult building_demolish(City& city, GameState& state, int x, int ys, int view_level, bool free);
/// What `building_demolish` would do, found on a copy; nothing changes.
DemolishResult demolish_preview(const City& city, const GameState& state, int x, int ys, int view_level);
/// Places a building over town buildings, buying them first.
ReplaceResult building_replace(City& city, GameState& state, const BuildingRequest& request);
/// What tearing down the building on a cell costs.
int removal_price(const City& city, transport::Cell cell, int level);
/// Clears bought town buildings to own land.
void clear_bought(transport::MapLayers& layers, const std::vector<ReplacedBuilding>& buildings);
/// Clears a removed town cell or building to own land.
void clear_neutral(transport::MapLayers& layers, const ReplacedBuilding& building);
/// The land price of cells on a level, after the mods' price filter.
int land_price(const City& city, GameState& state, std::span<const transport::Cell> cells, int level);
/// A value with the surcharge of the land's content (fields and houses) under `tweak.land_content_surcharge`.
int land_content_price(const City& city, int sprite, int value);
/// The town building on a cell, when there is one.
std::optional<TownBuilding> town_building_at(const City& city, const GameState& state, int x, int y, int level);
/// The purchase, land and removal prices of a town building on its first cell.
ReplacedBuilding town_building_record(const City& city, const GameState& state, transport::Cell cell, int level,
                                      int sprite);
/// Pays for bought town buildings and their removal.
void book_buildings_bought(GameState& state, const std::vector<ReplacedBuilding>& buildings);
/// Pays for bought land.
void book_land_bought(GameState& state, std::int32_t land);

/// The first reservation, in list order, with a cell under the view position at its own level; -1 for none.
int reservation_at(const City& city, int x, int ys);
/// Removes the reservation under a view position; false when there is none.
bool unreserve_at(City& city, int x, int ys);
/// Whether any reservation covers the cell, on whatever level.
bool cell_reserved(const City& city, int x, int y);
/// The first reservation on `level` that covers one of the cells; -1 for none.
int reservation_overlapping(const City& city, std::span<const transport::Cell> cells, int level);

} // namespace vlm::sim::city
