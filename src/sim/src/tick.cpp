// The steps of one tick: the clock, the economy's jobs, the world's models, the mods' delivery and
// the game-end check.
#include <vlm/sim/simulation.hpp>

#include <exception>

#include <vlm/core/log.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::sim {

namespace {

// One slot is stepped per tick, from 0 to 51 and round again, so a given slot has its turn every
// 52 ticks.
constexpr std::uint8_t vehicle_slots = 52;
// Town growth runs four times an hour.
constexpr std::uint16_t growth_period = 78;

} // namespace

// Nothing is thrown to the caller: an exception ends the game as invalid_state, with the changes
// made up to that point left in the state. The failed tick is still counted, whereas a call after
// the game has ended counts nothing.
Outcome Simulation::tick() noexcept {
    if (outcome != Outcome::running) return outcome;
    try {
        return tick_steps();
    } catch (const std::exception& error) {
        VLM_LOG("sim", fatal, "tick {} failed: {}; the game ends in an invalid state", tick_count,
                log::printable(error.what(), 1024));
    } catch (...) {
        VLM_LOG("sim", fatal, "tick {} failed with an unknown error; the game ends in an invalid state", tick_count);
    }
    outcome = Outcome::invalid_state;
    end_tick();
    return outcome;
}

// Called once on each way out of a started tick, whether normal, invalid or failed, so both
// counters advance in step.
void Simulation::end_tick() {
    ++tick_count;
    ++rng.ticks;
}

Outcome Simulation::tick_steps() {
    economy::prepare_tick(state, rules);
    // The due commands run before the fast-forward step, so that a command run between two ticks and
    // its replay at the start of the next tick see the same random counter.
    run_due();
    // Counting through unsigned makes 32767 wrap to -32768.
    if (state.fast_forward) rng.actions = static_cast<std::int16_t>(static_cast<std::uint16_t>(rng.actions) + 1u);

    // Read before the clock moves, since advance may change the season and post_time_hooks needs
    // the old one to compare.
    const std::uint16_t season_before = state.season;
    if (clock::advance(state, world, events, rules)) {
        if (rules.mod_hooks) post_time_hooks(season_before);
        // Comes before the economy's jobs, so they never work on a state that fails the check. The
        // early return also skips the world's steps and the game-end check.
        if (!state_valid()) {
            end_tick();
            return outcome;
        }
        economy::hourly(state, world, rng, events, rules);
        if (state.hour == 0) economy::daily(state, world, events, rules);
    }

    world.on_vehicle_step(state, state.vehicle_slot);
    world.on_planes_tick(state);
    world.on_ships_tick(state);
    world.on_projects_tick(state);
    if (state.sub_tick % growth_period == 0) world.on_town_growth(state);
    // Mods get their queued hooks after the world's steps, so what they change is first seen by
    // the game-end check or the next tick.
    if (rules.mod_hooks && !rules.mod_hooks->queue().empty())
        hooks::flush(*rules.mod_hooks, state, rules, EffectTargets{network, city, nullptr});
    state.vehicle_slot = static_cast<std::uint8_t>((state.vehicle_slot + 1) % vehicle_slots);

    if (state.sub_tick == 0) {
        outcome = economy::check_game_end(state, events, rules, &world);
        if (rules.mod_hooks) outcome = game_end_hooks(outcome);
    }
    end_tick();
    return outcome;
}

Outcome Simulation::run_ticks(std::uint64_t count) noexcept {
    for (std::uint64_t i = 0; i < count && outcome == Outcome::running; ++i)
        tick();
    return outcome;
}

// Hooks go out from the hour upwards, each return cutting off the longer periods. Hour 0 on 1
// April posts hour, day, month and fiscal year, plus week if the weekday is 0 and season if it
// changed; hour 5 posts the hour alone.
void Simulation::post_time_hooks(std::uint16_t season_before) {
    const RuleOptions& o = rules;
    const std::int64_t year = state.year, month = state.month, day = state.day;
    hooks::notify(o, HookId::time_hour, {year, month, day, state.hour});
    if (state.hour != 0) return;
    if (state.weekday == 0) hooks::notify(o, HookId::time_week, {year, month, day});
    hooks::notify(o, HookId::time_day, {year, month, day, state.weekday});
    if (state.day != 1) return;
    hooks::notify(o, HookId::time_month, {year, month});
    if (state.season != season_before) hooks::notify(o, HookId::time_season, {state.season});
    if (state.month == 4) hooks::notify(o, HookId::time_fiscal_year, {year});
}

// Needs rules.mod_hooks to be set, which tick_steps checks. Without a subscriber to the filter the
// outcome stays as it was, but the won and lost hooks are still posted.
Outcome Simulation::game_end_hooks(Outcome before) {
    ModHooks& hooks = *rules.mod_hooks;
    const auto o = static_cast<std::int64_t>(before);
    std::int64_t d = o;
    if (hooks.subscribed(HookId::game_end_check))
        d = hooks::run_filter(hooks, HookId::game_end_check, o, {state.cash, state.year_overflow ? 1 : 0}, state);
    // The filter's range is the outcomes a mod may decide; anything else keeps the check's own.
    if (d < 0 || d > static_cast<std::int64_t>(Outcome::lost)) d = o;
    const auto decided = static_cast<Outcome>(d);
    if (decided != before) {
        VLM_LOG("mods", info, "game.end_check: outcome {} -> {} (cash {})", o, d, state.cash);
        // The check's own won or lost event no longer matches the outcome, so it goes before the
        // new one is added.
        if (before != Outcome::running && !events.empty() &&
            (events.back().kind == EventKind::won || events.back().kind == EventKind::lost))
            events.pop_back();
        const std::int32_t cash = economy::clamp_i32(state.cash);
        if (decided == Outcome::won) events.push_back(Event{EventKind::won, cash, 0});
        if (decided == Outcome::lost) events.push_back(Event{EventKind::lost, cash, 3});
    }
    if (decided == Outcome::won) hooks::notify(rules, HookId::game_won, {state.cash});
    if (decided == Outcome::lost) {
        // Taken from the lost event: 3 if a mod's decision caused the loss, otherwise the value
        // the check stored, or 0 if the last event is not a loss.
        const std::int64_t reason = !events.empty() && events.back().kind == EventKind::lost ? events.back().b : 0;
        hooks::notify(rules, HookId::game_lost, {state.cash, reason});
    }
    // The flush in tick_steps ran before this check, and a finished game has no further tick to
    // deliver the won or lost hook.
    if (!hooks.queue().empty()) hooks::flush(hooks, state, rules, EffectTargets{network, city, nullptr});
    return decided;
}

} // namespace vlm::sim
