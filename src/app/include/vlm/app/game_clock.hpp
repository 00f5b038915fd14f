#pragma once
#include <chrono>
#include <cstdint>
#include <span>

#include <vlm/app/window_context.hpp> // turbo_tenths
#include <vlm/sim/game_state.hpp>

namespace vlm::app {

class GameSession;

/// The game speed a request stores: 0..80, 80 the fastest.
int clamp_speed(int speed);
/// The length of one tick in whole microseconds at a speed (clamped): 22620 at 0, 220 at 80.
std::int64_t tick_period_us(int speed);
/// The length of one tick in tenths of a microsecond at a speed (clamped): 226200 at 0, 2200 at 80.
std::int64_t tick_period_tenths(int speed);

/// The whole ticks a frame asks for and the time carried to the next frame (tenths of a
/// microsecond). A frame asks at most `GameClock::max_ticks`; past that the rest is dropped.
struct TickSplit {
    std::int64_t ticks = 0;
    std::int64_t remainder = 0;
    bool operator==(const TickSplit&) const = default;
};
TickSplit split_ticks(std::int64_t elapsed_us, int speed, int factor_tenths, std::int64_t remainder);

/// Whether the autosave setting (0 off, 1 monthly, 2 quarterly) asks for a save when the month
/// turns to `new_month`.
bool autosave_due(int setting, int new_month);

/// A date on which the clock stops by itself; armed from the System menu.
struct ProgrammedPause {
    bool armed = false;
    std::int32_t year = 1;
    std::int32_t month = 4;
    std::int32_t day = 1;
    bool operator==(const ProgrammedPause&) const = default;
    /// On or after the date, compared year, then month, then day.
    bool reached(const sim::GameState& state) const;
};

/// What the game application does around each simulation step, in the order the clock asks.
/// The clock owns the order and what the answers decide; the application owns the rest.
class ClockHost {
public:
    virtual ~ClockHost() = default;
    /// The running game, or null.
    virtual GameSession* session() = 0;
    /// Something holds the game (a modal window, a message, a page) or it is being left.
    virtual bool held() const = 0;
    virtual bool classic() const = 0;
    /// The settings' autosave value: 0 off, 1 monthly, 2 quarterly.
    virtual int autosave_setting() const = 0;
    /// A replay being watched takes the frame's time instead of the game clock.
    virtual bool watching_replay() const { return false; }
    virtual void step_replay(std::int64_t /*elapsed_us*/) {}
    /// Opens the "ZEITGEBER-PAUSE" banner, which holds the game while it is up.
    virtual void open_pause_banner() = 0;
    /// The music director hears the tick.
    virtual void on_tick(const sim::GameState& /*state*/) {}
    virtual void autosave() {}
    /// The open game windows hear the new hour, then the new day.
    virtual void hour_passed() {}
    virtual void day_passed() {}
    virtual void handle_events(std::span<const sim::Event> /*events*/) {}
    virtual void queue_mod_messages() {}
    /// The game is over; `reason` is the lost event's second value, -1 without one.
    virtual void end_game(bool won, std::int32_t reason) = 0;
    /// A message waits to be shown.
    virtual bool messages_pending() const { return false; }
};

/// Turns the real time of map-screen frames into whole ticks of the running game at its speed,
/// with fast forward's time factor and its wall-time budget. The only place the game clock runs.
class GameClock {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t max_ticks = 2000;
    static constexpr std::int64_t fast_forward_budget_ns = 12'000'000;

    /// Scaled time not yet spent on a tick, tenths of a microsecond; kept across speed changes.
    std::int64_t tick_remainder = 0;
    /// Wall time a fast-forward frame may spend on ticks (not in Classic).
    std::int64_t turbo_budget_ns = fast_forward_budget_ns;
    /// A message asked for an automatic pause: the next frame only opens the pause banner.
    bool auto_pause_pending = false;
    ProgrammedPause programmed_pause;
    /// Wall time spent inside ticks in this frame; the frame resets it.
    std::int64_t frame_sim_ns = 0;
    /// The clock the batch reads after each tick; tests put their own.
    Clock::time_point (*now)() = &Clock::now;

    /// One map-screen frame: `elapsed_us` of real time at `speed`, fast forward at `turbo_step`.
    void run_ticks(ClockHost& host, std::int64_t elapsed_us, int speed, bool fast_forward, int turbo_step);
    /// Runs up to `count` ticks, stopping after a tick that says so or once the deadline passed;
    /// the ticks run, the stopping one counted.
    std::int64_t run_batch(ClockHost& host, std::int64_t count, Clock::time_point deadline);
    /// One tick and what follows it; false stops the frame's batch.
    bool run_one_tick(ClockHost& host);
};

} // namespace vlm::app
