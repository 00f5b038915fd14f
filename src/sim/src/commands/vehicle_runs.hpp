#pragma once
#include <vlm/sim/commands/execute.hpp>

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

} // namespace vlm::sim::cmd
