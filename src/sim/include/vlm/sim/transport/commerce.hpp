#pragma once
#include <cstdint>
#include <string_view>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

/// Why a vehicle or station action was not carried out; the command results bear the same names.
enum class Refusal : std::uint8_t {
    none = 0,
    invalid = 1,
    cannot_afford = 2,
    slot_occupied = 3,
    slot_empty = 4,
    on_map = 5,
    slope_or_switch = 6,
    wrong_piece = 7,
    cell_occupied = 8,
    layout_failed = 9,
    no_vehicle = 10,
    bus_in_train_tool = 11,
    train_in_bus_tool = 12,
    project_train = 13,
    stage_refused = 14,
    catalogue_full = 15,
    rebuild_failed = 16,
    no_track = 17,
};

/// The outcome of a vehicle or station action: the amount booked and the slot concerned (-1: none).
struct ActionResult {
    Refusal refusal = Refusal::none;
    std::int32_t amount = 0;
    std::int32_t slot = -1;
    bool operator==(const ActionResult&) const = default;
};

/// Logs the refusal at debug level and returns it with amount 0.
ActionResult refuse(Refusal reason, int slot);

/// A model's base price word, unscaled; the prices below are made from it.
std::uint16_t base_price_word(const Network& network, unsigned model);
std::int32_t bus_price(const Network& network, unsigned model);
std::int32_t bus_sale_price(const Network& network, unsigned model);
/// The price of a train of `cars` cars; a sale gets six tenths of it.
std::int32_t train_price(const Network& network, unsigned model, unsigned cars, bool sale);
/// (base / 50) x cars in 16 bits, doubled on request (again 16 bits); 0 for a slot over 61.
std::uint16_t vehicle_running_cost(const Network& network, unsigned slot, bool doubled);
/// What putting the vehicle of a slot on the map books, or taking it off (twice as much), in the
/// game's currency: the amount the place and remove commands charge and the tools show.
std::int32_t placement_fee(const Network& network, unsigned slot, bool removal);
/// What taking the vehicle of slot `removed` off the map books while the tool has slot `selected`
/// chosen: the removed vehicle's single fee under fix.transport.removal_fee, else the selected
/// slot's doubled fee. The remove command charges it and the placement tool shows it.
std::int32_t removal_fee(const Network& network, unsigned removed, unsigned selected);

ActionResult buy_bus(Network& network, GameState& state, unsigned slot, unsigned model);
ActionResult buy_train(Network& network, GameState& state, unsigned slot, unsigned model, unsigned cars);
ActionResult sell_bus(Network& network, GameState& state, unsigned slot);
ActionResult sell_train(Network& network, GameState& state, unsigned slot);
/// `bus` tells which tool the player used. Cells and levels outside the map are refused as invalid.
ActionResult place_vehicle(Network& network, GameState& state, unsigned slot, int x, int y, int level, bool bus);
/// `selected` is the slot the vehicle window has selected.
ActionResult remove_vehicle(Network& network, GameState& state, int x, int y, int level, bool bus, unsigned selected);

/// Clears the 18-byte name and copies at most 17 characters.
void set_vehicle_name(Vehicle& vehicle, std::string_view text);

} // namespace vlm::sim::transport
