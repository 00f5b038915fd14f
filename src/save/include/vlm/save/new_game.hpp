#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/save/av.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::save {

/// What a caller fixes instead of the scenario's defaults (a mod map's start cash and date).
struct StartOverrides {
    std::optional<std::int32_t> start_cash;
    std::optional<sim::economy::StartDate> start_date;
};

struct NewGameResult {
    /// The started state, with the map's AV.DAT bytes and the scenario's words set in them; the
    /// encoded file is in the set.
    AvImage image;
    std::vector<sim::Event> events; ///< what the economy raised while starting
};

/// The numbers of one of the ten scenarios that differ from game to game.
struct ScenarioInfo {
    std::uint32_t scenario = 0;
    std::uint16_t outside_holder_shares = 0; ///< R-IX shares of the outside holder at the start
    std::uint16_t held_shares = 0;           ///< R-IX shares the player holds at the start
    std::int32_t volume_divisor = 0;         ///< of the stock market's volumes
    bool news_off = false;                   ///< news 10 and 34 do not appear
};

inline constexpr std::uint32_t first_scenario = 1;
inline constexpr std::uint32_t last_scenario = 10;

/// Turns a set read from a map into the start of a game of the scenario, in place: the set becomes
/// a save whose AV.DAT holds the started state. Throws FormatError for a scenario outside 1..10, a
/// start date the game cannot hold or an AV.DAT of the wrong size; the set is then unchanged.
NewGameResult start_new_game(SaveSet& set, std::uint32_t scenario, sim::World& world, const LoadHooks& hooks,
                             const sim::RuleOptions& rules, const StartOverrides& overrides);

/// Throws FormatError "scenario {} outside 1..10" for another number.
ScenarioInfo scenario_info(std::uint32_t scenario);
/// 0 for scenario 1, 2000 for 2 and 4, 3000 for 3, 4000 for every other number.
std::uint16_t scenario_outside_holder_shares(std::uint32_t scenario);
/// The built-in holding of the scenario; throws like `scenario_info`.
std::uint16_t scenario_held_shares(std::uint32_t scenario);
/// The scenario's numbers as lines for the map editor.
std::vector<std::string> scenario_text(const ScenarioInfo& info);

} // namespace vlm::save
