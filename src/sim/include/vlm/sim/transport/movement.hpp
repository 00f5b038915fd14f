#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/economy.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

/// Where a vehicle's head stands: the cell, the level byte (low nibble the level 0..11, high nibble
/// the slope phase 0..4) and the direction 0..7.
struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t level = 0;
    std::int32_t direction = 0;
    bool operator==(const Position&) const = default;
};

/// The answers of `next_position`.
namespace next {
inline constexpr int free = 0;           ///< the position was advanced
inline constexpr int dead_end = -1;      ///< impassable; the position stays
inline constexpr int portal = -2;        ///< the cars have closed up into a cell without track
inline constexpr int wait = -3;          ///< a vehicle or a closed crossing is in the way
inline constexpr int ahead_blocked = -4; ///< the vehicle in the way is itself blocked
inline constexpr int crossing = -5;      ///< crossing mode only: an open crossing lies ahead
} // namespace next

/// The piece families a model runs on; the Super Project trains have their own.
enum class PieceClass : std::uint8_t { rail = 0, road = 1, monorail = 2, project = 3 };

/// Piece kinds the movement tells apart (the transport table byte of a piece, signed).
enum class PieceKind : std::int8_t {
    none = -1,
    blocked = 0,
    rail = 1,
    monorail = 2,
    rail_slope = 4,
    rail_alt = 5,
    road = 6,
    road_alt = 7,
    road_slope = 8,
    rail_bend = 9,
    rail_station = 10,
    rail_station_alt = 11,
    crossing_open = 12,
    crossing_closed = 13,
};

/// Vehicle flag bits.
inline constexpr std::uint8_t on_map_flag = 0x01;
inline constexpr std::uint8_t portal_flag = 0x08;
inline constexpr std::uint8_t reversed_flag = 0x10;
inline constexpr std::uint8_t goods_flag = 0x20;

/// Vehicle states.
enum class VehicleState : std::uint8_t { off_map = 1, moving = 2, short_stop = 3, long_stop = 4, blocked = 6 };

PieceClass piece_class(unsigned model);
/// Models 1..30 and 33..42: the vehicles that close level crossings.
bool is_train_model(unsigned model);
bool is_goods_model(unsigned model);
bool is_slope_kind(int kind);

/// The head car's cell, level byte and direction.
Position head_position(const Vehicle& vehicle);

/// x offset of a step in a direction on a row of the parity of y, and the y offset.
int step_dx(const Tables& tables, int y, int direction);
int step_dy(const Tables& tables, int direction);
/// The fare word of a model.
std::uint16_t fare_word(const Tables& tables, unsigned model);

/// The first record of a junction store whose x, y and level match; -1 when none. The list ends at
/// the first record whose x is 0.
int find_junction_record(const std::vector<std::uint8_t>& bytes, std::size_t records, std::size_t width, int x, int y,
                         int level);
/// Whether a road vehicle leaving the cell in `direction` finds a road piece that takes it.
bool road_continues(const Network& network, int x, int y, int level, int direction);
/// How far a slope piece of kind 4 or 8 lifts a vehicle entering in direction d; 0 for other kinds.
int slope_rise(const Network& network, int kind, std::uint8_t piece, int direction);
/// The exit direction (32..47 for a switch) of a piece entered in a direction; -1 when the piece does
/// not take the class or the direction.
int piece_exit(const Network& network, PieceClass cls, std::uint8_t piece, int entry);
/// Where the head goes next; one of the `next` values. With `crossing_mode` vehicles are not looked at.
int next_position(const Network& network, unsigned slot, Position& position, int crossing_mode);
/// The direction a vehicle takes out of a switch exit e at a cell.
int junction_direction(const Network& network, unsigned slot, int x, int y, int level, std::uint8_t piece, int e);

std::uint8_t piece_sprite_code(const Network& network, unsigned slot, unsigned car, Car cell, std::uint8_t piece,
                               int direction, int exit);
std::uint8_t car_sprite(const Network& network, unsigned slot, unsigned car, bool raw);

/// Books through the economy and adds the amount, wrapping at 16 bits, to the day's costs or income.
void book_vehicle_cost(Network& network, GameState& state, unsigned slot, Category category, int amount);
void book_vehicle_income(Network& network, GameState& state, unsigned slot, Category category, int amount);

// Stops, passengers and goods.

void station_stop(Network& network, GameState& state, unsigned slot, bool cost_charged);
void board_passengers(Network& network, GameState& state, unsigned slot);
int unload_passengers(Network& network, GameState& state, unsigned slot, std::uint64_t record, int fare_factor);
int freight_exchange(Network& network, GameState& state, unsigned slot, std::uint64_t record, int fare_factor);
void portal_arrival(Network& network, GameState& state, unsigned slot);
/// Boarding demand of a cell: its demand scaled by the economy index, before a bus's halving.
int boarding_demand(const Network& network, const GameState& state, int x, int y);
/// The demand overlay's figure: demand x (economy index / 10 + 13).
std::int32_t demand_overlay(const Network& network, const GameState& state, int x, int y);
/// Returns how many of `count` units found no place or no goods.
int exchange_goods_around(Network& network, int x, int y, std::uint8_t level, int count, bool load);
int exchange_goods_at(Network& network, int x, int y, int level, int count, bool load);

// Stepping.

void vehicle_step(Network& network, GameState& state, unsigned slot);
void move_one_cell(Network& network, GameState& state, unsigned slot, const Position& position, int result);
void blocked(Network& network, GameState& state, unsigned slot, int reason);
void close_crossings_ahead(Network& network, unsigned slot);
void advance_cars(Vehicle& vehicle, const Position& position);

} // namespace vlm::sim::transport
