#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/app/session.hpp>

namespace vlm::test {

/// The heading of the daily rows, as the map run prints it.
inline constexpr const char* day_row_heading =
    "date        moves  arrivals  boardings  portals  blocked  income0  income1  cost0  cost1  cash\n";

/// The network's run counters that the daily rows show; zeros without a network.
std::vector<std::uint64_t> counter_values(sim::transport::Network* network);
/// One daily row on stdout: the counters' growth since `before` and the day's accounts.
void print_day_row(const sim::GameState& s, const std::vector<std::uint64_t>& now,
                   const std::vector<std::uint64_t>& before);
/// A line on stdout for each command the simulation ran since the last call.
void print_executed(sim::Simulation& simulation);
/// Writes the game into a save slot folder with its thumbnail from the folder's palette; false
/// with `error` set when it cannot.
bool save_session_slot(app::GameSession& session, const std::filesystem::path& slot, const std::filesystem::path& files,
                       std::string& error);

} // namespace vlm::test
