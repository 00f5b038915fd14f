#pragma once
#include <cstdint>
#include <span>

#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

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

/// The first reservation, in list order, with a cell under the view position at its own level; -1 for none.
int reservation_at(const City& city, int x, int ys);
/// Removes the reservation under a view position; false when there is none.
bool unreserve_at(City& city, int x, int ys);
/// Whether any reservation covers the cell, on whatever level.
bool cell_reserved(const City& city, int x, int y);
/// The first reservation on `level` that covers one of the cells; -1 for none.
int reservation_overlapping(const City& city, std::span<const transport::Cell> cells, int level);

} // namespace vlm::sim::city
