#pragma once
#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

// The operations the document hands the transport, vehicle, Super Project and tower commands to,
// each on the part of the model it changes. Every test runs before the first change (or the work
// is done on a copy), so a refusal changes nothing.
namespace vlm::editor::detail {

Result run_transport(const SetTrackPiece& c, sim::transport::Network& network);
Result run_transport(const SetPortal& c, sim::transport::Network& network);
Result run_transport(const SetStopName& c, sim::transport::Network& network);
Result run_transport(const RepairJunctions& c, sim::transport::Network& network);

Result run_vehicle(const SetJunctionChoice& c, sim::transport::Network& network);
/// The target's counter references stay empty.
Result run_vehicle(const SetVehicleName& c, const sim::cmd::Target& target);

Result run_super_project(const SetSuperProject& c, sim::transport::Network& network, sim::GameState& state);
Result run_super_project(const ClearSuperProject& c, sim::transport::Network& network, sim::GameState& state);

/// The city's network layers and subsidiary table change.
Result run_tower(const SetTower& c, sim::city::City& city);
Result run_tower(const RemoveTower& c, sim::city::City& city);

/// A result with the refusal and message; the document logs it.
Result refused(Refusal refusal, std::string message);

} // namespace vlm::editor::detail
