#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vlm/app/replay.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/game_state.hpp>

namespace vlm::world {
struct GameTables;
}

namespace vlm::app {

class GameMods;

/// The first disagreement between a recording and its new run.
struct ReplayDesync {
    std::uint64_t tick = 0;
    std::string recorded;
    std::string replayed;
    bool at_end = false; ///< found by the end check
    bool operator==(const ReplayDesync&) const = default;
};

/// The last command the new run executed and how many it has executed so far.
struct ReplayLastCommand {
    std::uint64_t tick = 0;
    std::string text;
    std::size_t count = 0;
};

/// Runs a recorded game again on a fresh session: every recorded command is scheduled at its tick,
/// the simulation is locked against any other, and each tick's state is checked against the
/// recorded checkpoints and, at the end, the final hash. The session lives in the owner's slot, so
/// the owner's screens see the replayed game as they see a played one.
class ReplayPlayer {
public:
    using SessionFactory = std::function<std::unique_ptr<GameSession>(const ReplayFile&)>;

    /// Starts the replay at once; a failure leaves with it (see `start`).
    ReplayPlayer(ReplayFile file, SessionFactory make_session, std::unique_ptr<GameSession>& session);
    ReplayPlayer(const ReplayPlayer&) = delete;
    ReplayPlayer& operator=(const ReplayPlayer&) = delete;

    /// A fresh session at tick 0 in the slot, the commands scheduled and the lock on. Throws
    /// ReplayError, and whatever the factory throws.
    void start();
    /// Back to tick 0: a run cannot be reversed.
    void restart() { start(); }
    /// At most `n` ticks; the ticks run. 0 only checks the end.
    std::uint64_t advance(std::uint64_t n);
    /// Single ticks until the game date changes or the replay is finished.
    void advance_day();
    /// Runs to the date, restarting first when the game is already past it; whether it was reached.
    bool seek_date(std::uint16_t year, std::uint16_t month, std::uint16_t day);
    /// Runs to the tick (at most the recording's last), restarting when past it; the ticks run.
    std::uint64_t seek_tick(std::uint64_t tick);
    /// Runs the commands still due at the recording's end and compares the final hash, once.
    void check_end();
    std::optional<ReplayLastCommand> last_command() const;
    /// The recording's last tick reached, the replayed game ended, or a desync.
    bool finished() const;
    /// The replayed session's tick counter; 0 without one.
    std::uint64_t tick() const;
    /// Whether a recorded hash that differs from today's hash of the replayed state is one of its
    /// older hashes: without the sidecar's 64-bit money and freight stops, or with the subsidiaries
    /// window's choice in it, as replays recorded before those changes have it; `digits` of it are
    /// compared.
    bool matches_older_hash(const std::string& recorded, std::size_t digits);

    ReplayFile file;
    SessionFactory make_session;
    std::unique_ptr<GameSession>& session;
    /// Hears the events of every tick that produced any; may be empty.
    std::function<void(const std::vector<sim::Event>&)> on_events;
    std::optional<ReplayDesync> desync;
    std::size_t next_checkpoint = 0;
    bool end_checked = false;
    bool game_over = false;
};

/// The session a replay starts from: a new game of the start's map or its loaded save, with the
/// start's rules, switches and no rule patch.
std::unique_ptr<GameSession> start_replay_session(const ReplayFile& file, const world::GameTables* tables,
                                                  const GameMods* mods, sim::city::BasePriceSource bases);

/// Where a jump of the replay view goes: a date, or a tick of the session.
struct ReplayTarget {
    bool by_date = false;
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint64_t tick = 0;
    bool operator==(const ReplayTarget&) const = default;
};

/// One line of the replay view's status box, in the game font's characters.
struct ReplayHudLine {
    std::string text;
    bool highlighted = false;
    bool operator==(const ReplayHudLine&) const = default;
};

/// One playback speed: the game speed (0..80) whose tick period it runs at, and a time factor in
/// tenths (10 real time).
struct ReplaySpeed {
    std::int32_t speed = 0;
    std::int32_t factor = 10;
};

// clang-format off
//                                                       speed factor  shown as
inline constexpr std::array<ReplaySpeed, 8> replay_speeds{{{20,   10},  // 1/8
                                                          {40,   10},  // 2/8
                                                          {60,   10},  // 3/8
                                                          {70,   10},  // 4/8
                                                          {80,   10},  // 5/8
                                                          {80,   20},  // 6/8
                                                          {80,   30},  // 7/8
                                                          {80,   50}}}; // 8/8
// clang-format on

/// The replay list's label of one entry: "MAP  Y 003 MONTH 07", the map in the game font's
/// characters, "???" for a month outside 1..12.
std::string replay_list_label(const ReplayInfo& info, std::string_view month_name);

/// The folder name of a game's replay: the map name's letters and digits ("_" for any other byte),
/// "-", then the digits of the time text.
std::string replay_name(std::string_view map_name, std::string_view time_text);

} // namespace vlm::app
