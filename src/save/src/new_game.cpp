/*
 * Turns a loaded set into the start of a new game and answers questions about the fixed figures of
 * each scenario. The start runs in one order: check the arguments, decode AV.DAT, apply the load
 * rules, let the economy start the game, then write the state back into the set. The scenario
 * table feeds both the start and the descriptions.
 */
#include <vlm/save/new_game.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/rule_catalogue.hpp>

namespace vlm::save {

namespace {

// The AV.DAT words a new game clears before the economy starts it.
constexpr std::size_t cleared_start_words[] = {20, 24};

// One scenario's figures. The row's place in the table is its number less first_scenario, so rows
// must stay in scenario order.
struct ScenarioRow {
    std::uint16_t outside_holder_shares;
    std::int32_t volume_divisor;
    bool news_off;
};

// clang-format off
//                                    outside holder  volume divisor  news 10 and 34 off
constexpr std::array<ScenarioRow, last_scenario> scenario_rows = {{
    /* 1 */ {                                      0,              5, false},
    /* 2 */ {                                   2000,              2, false},
    /* 3 */ {                                   3000,              2, false},
    /* 4 */ {                                   2000,              3, false},
    /* 5 */ {                                   4000,              7, true },
    /* 6 */ {                                   4000,              5, false},
    /* 7 */ {                                   4000,              5, false},
    /* 8 */ {                                   4000,              5, false},
    /* 9 */ {                                   4000,              5, false},
    /* 10 */ {                                  4000,              5, false},
}};
// clang-format on

bool known_scenario(std::uint32_t scenario) {
    return scenario >= first_scenario && scenario <= last_scenario;
}

// Scenario 5 gives the row at index 4. A number outside the table throws, so the index is in
// range.
const ScenarioRow& row_of(std::uint32_t scenario) {
    if (!known_scenario(scenario)) throw formats::FormatError(fmt::format("scenario {} outside 1..10", scenario));
    return scenario_rows[scenario - first_scenario];
}

// A plain cast would wrap, turning 65537 into a believable 1. Values that do not fit become 65535
// instead.
std::uint16_t date_part(std::int32_t value) {
    return value < 0 || value > 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(value);
}

// Puts the date into a throwaway state, otherwise at its defaults, and lets the simulation's own
// check judge it. The message shows the values as given, not as limited by date_part.
void check_start_date(const sim::economy::StartDate& date) {
    sim::GameState probe;
    probe.year = date_part(date.year);
    probe.month = date_part(date.month);
    probe.day = date_part(date.day);
    if (const auto problem = sim::check_game_state(probe))
        throw formats::FormatError(
            fmt::format("new game: start date {}-{}-{}: {}", date.year, date.month, date.day, *problem));
}

} // namespace

// Changes the set and the world, and returns the image with the events of the economy's start. The
// hooks run inside apply_load_rules, so they see the state before the new scenario and start date
// are applied.
NewGameResult start_new_game(SaveSet& set, std::uint32_t scenario, sim::World& world, const LoadHooks& hooks,
                             const sim::RuleOptions& rules, const StartOverrides& overrides) {
    VLM_LOG_SCOPE("start_new_game", "scenario={}", scenario);
    if (!known_scenario(scenario))
        throw formats::FormatError(fmt::format("new game: scenario {} outside 1..10", scenario));
    if (overrides.start_date) check_start_date(*overrides.start_date);

    // Decoded before anything in the set changes, so that a refused AV.DAT leaves the set as it was.
    NewGameResult result{set.av(), {}};
    set.reset_save_only_files();
    AvImage& image = result.image;
    sim::GameState& state = image.state;
    // The station, stop and vehicle summaries come from other files than AV.DAT, so av() alone
    // does not fill them.
    set.to_state(state);
    apply_load_rules(image, hooks, true, world, rules);

    av_set_word(image, av_offset::scenario, static_cast<std::uint16_t>(scenario));
    av_set_word(image, av_offset::outside_holder, scenario_outside_holder_shares(scenario));
    for (const std::size_t offset : cleared_start_words)
        av_set_word(image, offset, 0);

    // Capital, profit and loans are taken from the map's state before the economy starts the game.
    // A profit beyond 32 bits is held at the nearest limit.
    sim::economy::NewGameMapValues map;
    map.share_capital = state.share_capital;
    map.retained_profit = sim::economy::clamp_i32(state.profit);
    map.loans = state.loans_total;
    map.scenario = scenario;
    map.start_cash = overrides.start_cash;
    map.start_date = overrides.start_date;
    sim::economy::start_new_game(state, world, result.events, map, rules);
    // Worked out again because the start may have changed the date since apply_load_rules did it.
    state.day_type = sim::clock::day_type(state, rules);

    set.is_save = true;
    // state refers to image.state, so set_av and from_state store the same state: one in AV.DAT
    // and the sidecar, the other in the summary files.
    set.set_av(image, AvWriteMode::finish);
    set.from_state(state);
    VLM_LOG("save", info, "new game: scenario {} '{}' cash {} date {}-{:02}-{:02}", scenario,
            log::printable(av_name(image), 64), state.cash, state.year, state.month, state.day);
    return result;
}

ScenarioInfo scenario_info(std::uint32_t scenario) {
    const ScenarioRow& row = row_of(scenario);
    return {scenario, row.outside_holder_shares, scenario_held_shares(scenario), row.volume_divisor, row.news_off};
}

// Does not throw, unlike scenario_info: scenario 0 or 11 gives 4000.
std::uint16_t scenario_outside_holder_shares(std::uint32_t scenario) {
    return known_scenario(scenario) ? scenario_rows[scenario - first_scenario].outside_holder_shares : 4000;
}

std::uint16_t scenario_held_shares(std::uint32_t scenario) {
    // Called only for its throw on an unknown scenario.
    row_of(scenario);
    // The built-in parameters, not a game's changed rule set.
    return sim::economy::scenario_held_shares(scenario, sim::RuleParams{});
}

std::vector<std::string> scenario_text(const ScenarioInfo& info) {
    std::vector<std::string> lines = {
        fmt::format("outside R-IX holder: {} shares", info.outside_holder_shares),
        fmt::format("R-IX shares held at the start: {}", info.held_shares),
        fmt::format("volume divisor: {}", info.volume_divisor),
    };
    if (info.news_off) lines.emplace_back("news 10 and 34 are switched off");
    return lines;
}

} // namespace vlm::save
