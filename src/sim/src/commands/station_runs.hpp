#pragma once
#include <vlm/sim/commands/execute.hpp>

// The runs of the station, station-stage, portal and station-renaming commands; the executor finds
// them beside its own runs by the record type.
namespace vlm::sim::cmd {

Result run(const StationTool& command, const Target& target, bool free);
Result run(const StationStage& command, const Target& target, bool free);
Result run(const PortalBuild& command, const Target& target, bool free);
Result run(const StationRename& command, const Target& target, bool free);

} // namespace vlm::sim::cmd
