/*
 * Carries out the two schedule commands: one sets a vehicle's departure at a stop, the other edits
 * a row of its schedule. Both check the ranges first, then that the slot holds a bought vehicle,
 * and only then hand the change to the transport code. A refused edit comes back with the message
 * to show.
 */
#include "schedule_runs.hpp"

#include "vehicle_runs.hpp"

#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/schedule.hpp>

namespace vlm::sim::cmd {

namespace {

constexpr std::int32_t last_hour_nibble = 11;
constexpr std::int32_t stop_hour_nibble = 14, pass_nibble = 15;
constexpr std::int32_t last_edit_kind = static_cast<std::int32_t>(transport::ScheduleEditKind::replace_stop);
constexpr std::int32_t last_row = static_cast<std::int32_t>(transport::schedule_rows) - 1;

bool flag(std::int32_t value) {
    return value == 0 || value == 1;
}

// Accepts 0 to 11, 14 and 15; the values 12 and 13 are refused.
bool departure_code(std::int32_t value) {
    return (value >= 0 && value <= last_hour_nibble) || value == stop_hour_nibble || value == pass_nibble;
}

} // namespace

Result run(const ScheduleSet& command, const Target& target, bool) {
    if (!detail::vehicle_slot(command.slot) || !departure_code(command.departure) || !flag(command.pm) ||
        !flag(command.turn) || command.stop < 0)
        return Result(Code::invalid_argument);
    transport::Network& network = *target.network;
    const auto slot = static_cast<unsigned>(command.slot);
    // The vehicle's slot decides the table, so the same stop number means a bus stop for a bus and
    // a station for others.
    const transport::RecordTable& table = transport::is_bus_slot(slot) ? network.bus_stops : network.stations;
    const auto stop = static_cast<std::uint64_t>(command.stop);
    // A first byte of 0 marks a row not in use. The row bound is tested first, so byte is not
    // called for a row past the end.
    if (stop >= table.rows || table.byte(stop, 0) == 0) return Result(Code::invalid_argument);
    if (detail::bought(target, command.slot) == nullptr) return Result(Code::slot_empty);
    transport::schedule_set(network, slot, command.stop, command.turn != 0, command.departure, command.pm != 0);
    return detail::ok_for(command.slot);
}

Result run(const ScheduleStop& command, const Target& target, bool) {
    if (!detail::vehicle_slot(command.slot) || command.edit < 0 || command.edit > last_edit_kind || command.row < 0 ||
        command.row > last_row)
        return Result(Code::invalid_argument);
    if (detail::bought(target, command.slot) == nullptr) return Result(Code::slot_empty);
    transport::ScheduleRequest request;
    request.slot = static_cast<unsigned>(command.slot);
    request.kind = static_cast<transport::ScheduleEditKind>(command.edit);
    request.row = command.row;
    request.value = command.value;
    request.extend = static_cast<std::uint32_t>(command.extend);
    // Time comes from the game state and not from the command.
    request.hour = target.state->hour;
    request.tick = target.state->sub_tick;
    const transport::ScheduleEdit edit = transport::edit_schedule(*target.network, request);
    if (edit.refused) {
        Result result(Code::schedule_refused, edit.message[0], edit.message[1]);
        result.index = command.slot;
        return result;
    }
    // An edit that was neither refused nor changed anything is reported as no_effect.
    if (edit.changed) return detail::ok_for(command.slot);
    return Result(Code::no_effect);
}

} // namespace vlm::sim::cmd
