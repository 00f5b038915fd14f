#pragma once
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/execute.hpp>

// The runs of the track tools. Declared in the records' namespace, so that the executor's dispatch
// finds them beside its own runs.
namespace vlm::sim::cmd {

Result run(const TrackDrag& command, const Target& target, bool free);
Result run(const TrackSlope& command, const Target& target, bool free);

} // namespace vlm::sim::cmd
