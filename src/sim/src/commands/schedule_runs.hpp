#pragma once
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/execute.hpp>

// The runs of the schedule commands; the executor finds them beside its own runs by the record type.
namespace vlm::sim::cmd {

Result run(const ScheduleSet& command, const Target& target, bool free);
Result run(const ScheduleStop& command, const Target& target, bool free);

} // namespace vlm::sim::cmd
