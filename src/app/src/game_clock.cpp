/*
 * Turns the real time of each frame into simulation ticks and tells the host what each tick
 * brought. GameClock::run_ticks splits the elapsed time with split_ticks, keeps the fraction in
 * tick_remainder for the next frame and hands the whole ticks to run_batch. That calls
 * run_one_tick until the count, a deadline or a stop ends the batch. Ticks cut off by an early end
 * are not made up later.
 */
#include <vlm/app/game_clock.hpp>

#include <algorithm>
#include <tuple>

#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

constexpr int max_speed = 80;

} // namespace

int clamp_speed(int speed) {
    return std::clamp(speed, 0, max_speed);
}

std::int64_t tick_period_us(int speed) {
    return 22620 - 280 * static_cast<std::int64_t>(clamp_speed(speed));
}

// Ten times tick_period_us, so that speed factors in tenths stay whole numbers: speed 80 gives
// 2200 here and 220 there, speed 0 gives 226200 and 22620.
std::int64_t tick_period_tenths(int speed) {
    return static_cast<std::int64_t>(max_speed - clamp_speed(speed)) * 2800 + 2200;
}

// Factor 10 is normal pace. At speed 80, 1000 us make 10000 tenths, which is 4 ticks of 2200 with
// 1200 left over for the next call.
TickSplit split_ticks(std::int64_t elapsed_us, int speed, int factor_tenths, std::int64_t remainder) {
    const std::int64_t period = tick_period_tenths(speed);
    const std::int64_t factor = std::max(factor_tenths, 1);
    // A frame asks at most a little over 2000 ticks' worth before it is capped; the elapsed time is
    // bounded first so that a frame that took days cannot overflow the product.
    const std::int64_t bound = (GameClock::max_ticks + 1) * period / factor + 1;
    const std::int64_t asked =
        std::clamp<std::int64_t>(elapsed_us, 0, bound) * factor + std::max<std::int64_t>(remainder, 0);
    const std::int64_t ticks = asked / period;
    // Past the cap the remainder is dropped too, so a long stall leaves no backlog.
    if (ticks > GameClock::max_ticks) return {GameClock::max_ticks, 0};
    return {ticks, asked % period};
}

bool autosave_due(int setting, int new_month) {
    switch (setting) {
    case 1:
        return true;
    case 2:
        return new_month == 1 || new_month == 4 || new_month == 7 || new_month == 10;
    default:
        return false;
    }
}

// Compares year, then month, then day; a date already passed counts as reached.
bool ProgrammedPause::reached(const sim::GameState& state) const {
    return std::tuple<int, int, int>(state.year, state.month, state.day) >= std::tuple(year, month, day);
}

void GameClock::run_ticks(ClockHost& host, std::int64_t elapsed_us, int speed, bool fast_forward, int turbo_step) {
    if (host.session() == nullptr || host.held()) return;
    if (host.watching_replay()) {
        auto_pause_pending = false;
        host.step_replay(elapsed_us);
        return;
    }
    // The pause takes the place of this frame's ticks, and its elapsed time is not added to the
    // remainder.
    if (auto_pause_pending) {
        auto_pause_pending = false;
        VLM_LOG("app", info, "auto-pause after a message");
        host.open_pause_banner();
        return;
    }
    const int factor = std::max(fast_forward ? turbo_tenths(turbo_step) : 10, 1);
    const TickSplit split = split_ticks(elapsed_us, speed, factor, tick_remainder);
    tick_remainder = split.remainder;
    const Clock::time_point start = now();
    const bool budgeted = fast_forward && !host.classic();
    // The largest time point stands for no deadline, which lets run_batch skip reading the clock
    // after each tick.
    const Clock::time_point deadline =
        budgeted ? start + std::chrono::nanoseconds(turbo_budget_ns) : Clock::time_point::max();
    const std::int64_t ran = run_batch(host, split.ticks, deadline);
    if (ran < split.ticks && budgeted)
        VLM_LOG("app", trace, "turbo x{}.{}: {} of {} ticks fit in the frame", factor / 10, factor % 10, ran,
                split.ticks);
    frame_sim_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(now() - start).count();
}

// Returns the ticks run, including the one that stopped the batch. The deadline is tested after a
// tick, so a positive count runs at least one.
std::int64_t GameClock::run_batch(ClockHost& host, std::int64_t count, Clock::time_point deadline) {
    for (std::int64_t i = 1; i <= count; ++i) {
        if (!run_one_tick(host)) return i;
        if (deadline != Clock::time_point::max() && now() >= deadline) return i;
    }
    return std::max<std::int64_t>(count, 0);
}

bool GameClock::run_one_tick(ClockHost& host) {
    GameSession& session = *host.session();
    const sim::GameState& state = session.simulation().state;
    // Copied before the step, because state refers to the live game state and shows the new date
    // afterwards.
    const auto month = state.month;
    const auto day = state.day;
    const auto hour = state.hour;
    const sim::Outcome outcome = session.step();
    host.on_tick(state);
    if (state.month != month && !host.classic() && autosave_due(host.autosave_setting(), state.month)) host.autosave();
    if (state.hour != hour) host.hour_passed();
    if (state.day != day) host.day_passed();
    const std::vector<sim::Event> events = session.take_events();
    if (!events.empty()) host.handle_events(events);
    host.queue_mod_messages();
    if (outcome != sim::Outcome::running) {
        std::int32_t reason = -1;
        const auto lost = std::find_if(events.rbegin(), events.rend(),
                                       [](const sim::Event& e) { return e.kind == sim::EventKind::lost; });
        if (lost != events.rend()) reason = lost->b;
        host.end_game(outcome == sim::Outcome::won, reason);
        return false;
    }
    if (programmed_pause.armed && programmed_pause.reached(state)) {
        VLM_LOG("app", info, "programmed pause reached at {:03}-{:02}-{:02}", state.year, state.month, state.day);
        // Disarmed first, or every later tick would stop here again.
        programmed_pause.armed = false;
        host.open_pause_banner();
        return false;
    }
    return !host.messages_pending();
}

} // namespace vlm::app
