#pragma once
#include <vlm/sim/commands/execute.hpp>

// The runs of the land, building, demolition and goods-pile commands; the executor finds them beside
// its own runs by the record type.
namespace vlm::sim::cmd {

Result run(const LandBuy& command, const Target& target, bool free);
Result run(const LandSell& command, const Target& target, bool free);
Result run(const Demolish& command, const Target& target, bool free);
Result run(const BuildingPlace& command, const Target& target, bool free);
Result run(const BuildingRemove& command, const Target& target, bool free);
Result run(const BuildingReplace& command, const Target& target, bool free);
Result run(const BuildingReserve& command, const Target& target, bool free);
Result run(const BuildingDemolish& command, const Target& target, bool free);
Result run(const DemolishGoods& command, const Target& target, bool free);

} // namespace vlm::sim::cmd
