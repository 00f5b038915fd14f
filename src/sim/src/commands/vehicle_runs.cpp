/*
 * Runs the vehicle commands: checks their numbers, lets the transport layer act or writes the
 * vehicle's data directly, and answers with a Result. Buying, selling and placing share
 * slot_action, which checks the slot and tells a bus from a train; removing follows the same path
 * with checks of its own. from_action then turns the action's refusal into code, speaker and
 * dialog through the refusal_rows table. Reversing, months, renaming and freight stops charge
 * nothing and ignore the free flag; they need a bought vehicle in the slot before they change
 * anything.
 */
#include "vehicle_runs.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include <vlm/core/log.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/messages.hpp>
#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::cmd {

using detail::bought;
using detail::ok_for;
using detail::vehicle_slot;

namespace {

using transport::Network;
using transport::Refusal;

/// What a refused action answers: the code, the speaker and the dialog for a train and for a bus.
struct RefusalRow {
    // Has to equal the row's position in refusal_rows; it is there for the compile-time check, as
    // from_action looks rows up by index.
    Refusal refusal;
    Code code;
    std::uint32_t speaker;
    std::uint32_t train_dialog;
    std::uint32_t bus_dialog;
};

// A row whose dialog is the same for trains and buses.
constexpr RefusalRow same(Refusal refusal, Code code, std::uint32_t speaker, std::uint32_t dialog) {
    return {refusal, code, speaker, dialog, dialog};
}

// A row with separate dialogs, for texts that name the kind of vehicle.
constexpr RefusalRow by_vehicle(Refusal refusal, Code code, std::uint32_t speaker, std::uint32_t train,
                                std::uint32_t bus) {
    return {refusal, code, speaker, train, bus};
}

// clang-format off
//   refusal                     code                     speaker              dialog (train, bus)
constexpr RefusalRow refusal_rows[] = {
    same(Refusal::none,              Code::ok,                msg::no_speaker,     0),
    same(Refusal::invalid,           Code::invalid_argument,  msg::no_speaker,     0),
    same(Refusal::cannot_afford,     Code::cannot_afford,     msg::no_speaker,     msg::no_money),
    same(Refusal::slot_occupied,     Code::slot_occupied,     msg::vehicle_dealer, msg::place_taken),
    same(Refusal::slot_empty,        Code::slot_empty,        msg::no_speaker,     msg::slot_empty),
    same(Refusal::on_map,            Code::on_map,            msg::track_master,   msg::already_on_map),
    by_vehicle(Refusal::slope_or_switch, Code::slope_or_switch, msg::no_speaker,   msg::train_on_slope_or_switch,
                                                                                 msg::bus_on_slope_or_switch),
    same(Refusal::wrong_piece,       Code::wrong_piece,       msg::no_speaker,     msg::wrong_piece),
    same(Refusal::cell_occupied,     Code::cell_occupied,     msg::no_speaker,     msg::place_taken),
    same(Refusal::layout_failed,     Code::layout_failed,     msg::track_master,   msg::wrong_piece),
    by_vehicle(Refusal::no_vehicle,      Code::no_vehicle,      msg::site_foreman, msg::no_train_here, msg::no_bus_here),
    same(Refusal::bus_in_train_tool, Code::bus_in_train_tool, msg::no_speaker,     msg::bus_in_train_tool),
    same(Refusal::train_in_bus_tool, Code::train_in_bus_tool, msg::no_speaker,     msg::train_in_bus_tool),
    same(Refusal::project_train,     Code::project_train,     msg::no_speaker,     msg::project_train),
    same(Refusal::stage_refused,     Code::stage_refused,     msg::no_speaker,     0),
    same(Refusal::catalogue_full,    Code::catalogue_full,    msg::site_foreman,   msg::catalogue_full),
    same(Refusal::rebuild_failed,    Code::rebuild_failed,    msg::no_speaker,     0),
    same(Refusal::no_track,          Code::no_track,          msg::no_speaker,     msg::no_track),
};
// clang-format on

constexpr bool in_refusal_order() {
    // Compares each row's position with its enum value, so two swapped rows stop the build instead
    // of giving players the wrong dialog.
    for (std::size_t i = 0; i < std::size(refusal_rows); ++i)
        if (static_cast<std::size_t>(refusal_rows[i].refusal) != i) return false;
    // Ties the table's length to no_track as the last enum value. A value added behind it needs
    // its own row and has to take the place of no_track here.
    return static_cast<std::size_t>(Refusal::no_track) + 1 == std::size(refusal_rows);
}
static_assert(in_refusal_order(), "one row per Refusal, in enum order");

constexpr std::int32_t last_train_slot = 29;
constexpr std::int32_t last_cell = 127;
constexpr std::int32_t last_vehicle_level = 11;
// 4095 is 0xFFF, the twelve low bits, and so fits the 16-bit months field.
constexpr std::int32_t all_months = 4095;
// Both ends count as freight models.
constexpr std::uint8_t first_freight_model = 33, last_freight_model = 42;
// The bits record what is forbidden, so a stored 0 allows both loading and unloading.
constexpr std::uint8_t no_loading = 0x01, no_unloading = 0x02;

bool in_range(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
}

/// The vehicle actions report no amount when the map editor runs them free.
Result vehicle_result(const transport::ActionResult& action, bool bus, bool free) {
    Result result = detail::from_action(action, bus);
    if (free) result.amount = 0;
    return result;
}

/// The action of a vehicle slot that the command names, a train or a bus by the slot's class, run
/// free of charge in the map editor.
template <typename Action>
Result slot_action(std::int32_t slot, const Target& target, bool free, Action&& action) {
    // Checked while still signed; a negative slot cast to unsigned first would become a huge
    // index.
    if (!vehicle_slot(slot)) return Result(Code::invalid_argument);
    const auto checked = static_cast<unsigned>(slot);
    const bool bus = transport::is_bus_slot(checked);
    return vehicle_result(detail::free_of_charge(*target.state, free, [&] { return action(checked, bus); }), bus, free);
}

} // namespace

namespace detail {

/// A slot a command may name: a train 0..29 or a bus; never a Super Project train.
bool vehicle_slot(std::int32_t slot) {
    // The sign test comes first, so the cast sees no negative number. Above 29 only the slots that
    // is_bus_slot accepts pass.
    return slot >= 0 && (slot <= last_train_slot || transport::is_bus_slot(static_cast<unsigned>(slot)));
}

Result ok_for(std::int32_t slot) {
    Result result(Code::ok);
    result.index = slot;
    return result;
}

/// The vehicle of a checked slot; `slot_empty` when none is bought there.
transport::Vehicle* bought(const Target& target, std::int32_t slot) {
    // Model 0 marks an empty slot. The index is not checked here, so a caller must have tested the
    // slot before, and must turn the null into an answer of its own.
    transport::Vehicle& vehicle = target.network->vehicles[static_cast<std::size_t>(slot)];
    return vehicle.model != 0 ? &vehicle : nullptr;
}

Result from_action(const transport::ActionResult& action, bool bus) {
    Result result(Code::ok);
    result.amount = action.amount;
    result.index = action.slot;
    const auto value = static_cast<std::size_t>(action.refusal);
    // Value 0 is Refusal::none, for which the ok result stands with its amount. The upper bound
    // keeps the lookup inside the table.
    if (value == 0 || value >= std::size(refusal_rows)) return result;
    const RefusalRow& row = refusal_rows[value];
    result.code = row.code;
    result.speaker = row.speaker;
    result.dialog = bus ? row.bus_dialog : row.train_dialog;
    // A refused action reports no money, but the slot stays in the index.
    result.amount = 0;
    return result;
}

// Writes a name into a vehicle's or station's kind of 18-byte field. All checks come before the
// first write, so a refused name leaves the old one whole. With at most 17 bytes of text, at least
// one zero byte remains at the end.
bool store_name(std::span<std::uint8_t, 18> field, const PackedName& name) {
    // Tested on the raw length because name_text clamps: a length of 40 would otherwise pass as a
    // text of 17 bytes.
    if (name.length < 1 || name.length > 17) return false;
    const std::string text = name_text(name);
    if (!std::all_of(text.begin(), text.end(), [](char c) {
            // Through unsigned char a byte such as 200 compares as 200 on every platform. The
            // accepted range runs from the space to 'z', so control characters and bytes of
            // multi-byte characters are refused.
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 32 && byte <= 122;
        }))
        return false;
    // Zeroing the whole field first keeps the tail of a longer old name from showing behind a
    // shorter new one.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::copy(text.begin(), text.end(), field.begin());
    return true;
}

} // namespace detail

Result run(const VehicleBuy& command, const Target& target, bool free) {
    // Both numbers are tested before they are cast to unsigned. A negative car count is refused
    // for a bus too, although buy_bus does not take one.
    if (command.model < 0 || command.cars < 0) return Result(Code::invalid_argument);
    const auto model = static_cast<unsigned>(command.model);
    return slot_action(command.slot, target, free, [&](unsigned slot, bool bus) {
        // The monthly valuation reads the flag; it changes even when the dealer then refuses.
        if (!free && !bus) target.state->train_traded = false;
        return bus ? transport::buy_bus(*target.network, *target.state, slot, model)
                   : transport::buy_train(*target.network, *target.state, slot, model,
                                          static_cast<unsigned>(command.cars));
    });
}

Result run(const VehicleSell& command, const Target& target, bool free) {
    return slot_action(command.slot, target, free, [&](unsigned slot, bool bus) {
        // The counterpart of the purchase: set before the sale is tried, so it holds even if the
        // sale is refused. Buses and free runs leave the flag alone.
        if (!free && !bus) target.state->train_traded = true;
        return bus ? transport::sell_bus(*target.network, *target.state, slot)
                   : transport::sell_train(*target.network, *target.state, slot);
    });
}

// The slot's class decides whether this places a train or a bus; the command has no say in it.
Result run(const VehiclePlace& command, const Target& target, bool free) {
    return slot_action(command.slot, target, free, [&](unsigned slot, bool bus) {
        return transport::place_vehicle(*target.network, *target.state, slot, command.x, command.y, command.level, bus);
    });
}

// Does not use slot_action, because the kind of vehicle comes from the tool and not from the
// selected slot. With the bus tool and a train selected, the action runs as for a bus and a
// refusal shows the bus dialog.
Result run(const VehicleRemove& command, const Target& target, bool free) {
    if (!in_range(command.bus_tool, 0, 1) || !vehicle_slot(command.selected) || !in_range(command.x, 0, last_cell) ||
        !in_range(command.y, 0, last_cell) || !in_range(command.level, 0, last_vehicle_level))
        return Result(Code::invalid_argument);
    const bool bus = command.bus_tool != 0;
    GameState& state = *target.state;
    const transport::ActionResult action = detail::free_of_charge(state, free, [&] {
        return transport::remove_vehicle(*target.network, state, command.x, command.y, command.level, bus,
                                         static_cast<unsigned>(command.selected));
    });
    return vehicle_result(action, bus, free);
}

Result run(const VehicleReverse& command, const Target& target, bool) {
    if (!vehicle_slot(command.slot)) return Result(Code::invalid_argument);
    const transport::Vehicle* vehicle = bought(target, command.slot);
    // An empty slot and a vehicle off the map get the same answer here, unlike the other direct
    // commands, which report slot_empty.
    if (vehicle == nullptr || (vehicle->flags & transport::on_map_flag) == 0) return Result(Code::invalid_argument);
    target.network->reverse_cars(static_cast<unsigned>(command.slot));
    return ok_for(command.slot);
}

Result run(const ScheduleMonths& command, const Target& target, bool) {
    // A mask of 0 is accepted and stores a vehicle with no month set.
    if (!vehicle_slot(command.slot) || !in_range(command.mask, 0, all_months)) return Result(Code::invalid_argument);
    transport::Vehicle* vehicle = bought(target, command.slot);
    if (vehicle == nullptr) return Result(Code::slot_empty);
    vehicle->months = static_cast<std::uint16_t>(command.mask);
    return ok_for(command.slot);
}

Result run(const VehicleRename& command, const Target& target, bool) {
    if (!vehicle_slot(command.slot)) return Result(Code::invalid_argument);
    transport::Vehicle* vehicle = bought(target, command.slot);
    if (vehicle == nullptr) return Result(Code::slot_empty);
    // Gathers the command's loose words into a PackedName, so that store_name can apply its checks
    // on length and characters.
    const PackedName name{command.length, command.t0, command.t1, command.t2, command.t3, command.t4};
    if (!detail::store_name(vehicle->name, name)) return Result(Code::invalid_argument);
    return ok_for(command.slot);
}

Result run(const FreightStop& command, const Target& target, bool) {
    // Trains only: the limit of 29 shuts out the bus slots that vehicle_slot would let through.
    if (!in_range(command.slot, 0, last_train_slot) ||
        !in_range(command.stop, 0, static_cast<std::int32_t>(Network::station_rows) - 1) ||
        !in_range(command.load, 0, 1) || !in_range(command.unload, 0, 1))
        return Result(Code::invalid_argument);
    Network& network = *target.network;
    // The rule is asked before the vehicle, so with the rule off even an empty slot answers
    // unavailable.
    if (!network.rules.tweak_freight_stop_control) return Result(Code::unavailable);
    const transport::Vehicle* vehicle = bought(target, command.slot);
    if (vehicle == nullptr) return Result(Code::slot_empty);
    const auto stop = static_cast<std::size_t>(command.stop);
    // The train must be a freight model, and the station row must be in use: a first byte of 0 is
    // refused.
    if (vehicle->model < first_freight_model || vehicle->model > last_freight_model ||
        network.stations.byte(stop, 0) == 0)
        return Result(Code::invalid_argument);

    // Turns permissions into prohibitions: load 1 and unload 0 give 0 | 2 = 2, and both at 1 give
    // 0.
    const auto setting =
        static_cast<std::uint8_t>((command.load == 0 ? no_loading : 0) | (command.unload == 0 ? no_unloading : 0));
    std::uint8_t& stored = network.freight_stops.stops[static_cast<std::size_t>(command.slot)][stop];
    // Repeating the current setting is reported as such and leaves no line in the log.
    if (stored == setting) return Result(Code::no_effect);
    // Logged before the assignment, since stored refers to the live entry and the message shows
    // its old value.
    VLM_LOG("cmd", debug, "freight_stop: train slot {} at station {}: load {} unload {} (was {})", command.slot,
            command.stop, command.load, command.unload, stored);
    stored = setting;
    return ok_for(command.slot);
}

} // namespace vlm::sim::cmd
