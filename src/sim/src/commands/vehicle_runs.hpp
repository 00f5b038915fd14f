#pragma once
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/transport/network.hpp>

// The runs of the vehicle, schedule-month, renaming and freight-stop commands; the executor finds
// them beside its own runs by the record type.
namespace vlm::sim::cmd {

Result run(const VehicleBuy& command, const Target& target, bool free);
Result run(const VehicleSell& command, const Target& target, bool free);
Result run(const VehiclePlace& command, const Target& target, bool free);
Result run(const VehicleRemove& command, const Target& target, bool free);
Result run(const VehicleReverse& command, const Target& target, bool free);
Result run(const ScheduleMonths& command, const Target& target, bool free);
Result run(const VehicleRename& command, const Target& target, bool free);
Result run(const FreightStop& command, const Target& target, bool free);

namespace detail {

/// A slot a command may name: a train 0..29 or a bus; never a Super Project train.
bool vehicle_slot(std::int32_t slot);
/// `ok` with the slot as the index.
Result ok_for(std::int32_t slot);
/// The vehicle of a checked slot; null when none is bought there.
transport::Vehicle* bought(const Target& target, std::int32_t slot);

} // namespace detail

} // namespace vlm::sim::cmd
