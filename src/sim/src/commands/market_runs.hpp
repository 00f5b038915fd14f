#pragma once
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/execute.hpp>

// The runs of the share and subsidiary trades, the windows' open and close commands, the Super
// Project commands, the rule change and the controls; the executor finds them by the record type.
namespace vlm::sim::cmd {

Result run(const SharesBuy& command, const Target& target, bool free);
Result run(const SharesSell& command, const Target& target, bool free);
Result run(const StockOpen& command, const Target& target, bool free);
Result run(const StockClose& command, const Target& target, bool free);
Result run(const SubsidiaryBuy& command, const Target& target, bool free);
Result run(const SubsidiarySell& command, const Target& target, bool free);
Result run(const SubsidiaryMarketOpen& command, const Target& target, bool free);
Result run(const ReportOpen& command, const Target& target, bool free);
Result run(const GrowthOpen& command, const Target& target, bool free);
Result run(const SuperProjectOpen& command, const Target& target, bool free);
Result run(const SuperProjectPick& command, const Target& target, bool free);
Result run(const SuperProjectStart& command, const Target& target, bool free);
Result run(const SetRule& command, const Target& target, bool free);
Result run(const SetSpeed& command, const Target& target, bool free);
Result run(const SetPause& command, const Target& target, bool free);
Result run(const SetFastForward& command, const Target& target, bool free);
Result run(const SetViewLevel& command, const Target& target, bool free);
Result run(const SetName& command, const Target& target, bool free);

} // namespace vlm::sim::cmd
