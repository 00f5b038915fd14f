/*
 * Replays a recorded game by scheduling its journal of commands into a new session and stepping
 * that session tick by tick. After each step the session's own checkpoint hash is compared with
 * the recorded one where both exist, and the first difference is stored as a desync, which ends
 * the run. Seeking forward steps on from the present tick, while seeking backward restarts first.
 * The session lives in a slot the caller owns and may be null, so the stepping and query methods
 * test for that.
 */
#include <vlm/app/replay_player.hpp>

#include <tuple>

#include <fmt/format.h>

#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app {

namespace {

using Date = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;

// The tuple compares year first, then month, then day, so < and > on two dates give calendar
// order; seek_date() relies on this.
Date date_of(const GameSession& session) {
    const sim::GameState& s = session.simulation().state;
    return {s.year, s.month, s.day};
}

bool letter_or_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// The player keeps a reference to the caller's slot, so the slot must outlive it. start() runs
// here and may throw, in which case no player exists.
ReplayPlayer::ReplayPlayer(ReplayFile given, SessionFactory factory, std::unique_ptr<GameSession>& slot)
    : file(std::move(given)), make_session(std::move(factory)), session(slot) {
    start();
}

void ReplayPlayer::start() {
    desync.reset();
    next_checkpoint = 0;
    end_checked = false;
    game_over = false;
    const std::string& folder = file.start.folder;
    // The new session is built before the slot is touched, so an exception from the factory leaves
    // the previous session in place. A null result does replace it and then throws.
    std::unique_ptr<GameSession> next = make_session(file);
    session = std::move(next);
    if (!session) throw ReplayError(fmt::format("{}: the game cannot be started", log::printable(folder, 1024)));
    sim::Simulation& simulation = session->simulation();
    for (const sim::cmd::Issued& issued : file.journal)
        if (!simulation.schedule(issued)) {
            // A half-scheduled game without the lock would run as the player's own: it goes.
            session.reset();
            throw ReplayError(
                fmt::format("{}: command at tick {} cannot be scheduled", log::printable(folder, 1024), issued.tick));
        }
    // The lock goes on once the whole journal has been accepted; a refused command leaves through
    // the throw above.
    simulation.replay_lock = true;
    VLM_LOG("app", info, "replay of '{}' started: {} ticks, {} commands, {} checkpoints", log::printable(file.map, 256),
            file.ticks, file.journal.size(), file.checkpoints.size());
}

std::uint64_t ReplayPlayer::tick() const {
    return session ? session->ticks() : 0;
}

// A null session counts as finished, so loops that test this first can use the session without a
// check of their own.
bool ReplayPlayer::finished() const {
    return !session || session->ticks() >= file.ticks || game_over || desync.has_value();
}

// Runs at most n ticks and returns how many really ran, which is fewer when the recording ends,
// the game ends or a desync appears.
std::uint64_t ReplayPlayer::advance(std::uint64_t n) {
    // With nothing to run the end check is still due, for instance in a recording of 0 ticks.
    if (n == 0) {
        check_end();
        return 0;
    }
    std::uint64_t ran = 0;
    while (!finished()) {
        const sim::Outcome outcome = session->step();
        std::vector<sim::Event> events = session->take_events();
        if (!events.empty() && on_events) on_events(events);
        ++ran;
        const std::uint64_t t = session->ticks();
        const std::vector<ReplayCheckpoint>& own = session->checkpoints();
        // own.back() is undefined on an empty list, hence the second test.
        if (t % replay_checkpoint_ticks == 0 && !own.empty()) {
            const std::vector<ReplayCheckpoint>& recorded = file.checkpoints;
            // The index only moves forward between starts, so each recorded checkpoint is passed
            // once. A tick without a recorded checkpoint is left uncompared.
            while (next_checkpoint < recorded.size() && recorded[next_checkpoint].tick < t)
                ++next_checkpoint;
            // The size test guards the index, and the older hash rules come last because they hash
            // the whole state again.
            if (next_checkpoint < recorded.size() && recorded[next_checkpoint].tick == t &&
                recorded[next_checkpoint].hash != own.back().hash &&
                !matches_older_hash(recorded[next_checkpoint].hash, replay_checkpoint_digits)) {
                desync = ReplayDesync{t, recorded[next_checkpoint].hash, own.back().hash, false};
                const sim::GameState& s = session->simulation().state;
                VLM_LOG("app", error,
                        "replay desync at tick {} ({:03}-{:02}-{:02}): checkpoint hash {} but the recording has {}", t,
                        s.year, s.month, s.day, log::printable(own.back().hash, 64),
                        log::printable(recorded[next_checkpoint].hash, 64));
                return ran;
            }
        }
        // A game that ends at the recorded length is a normal end and goes on to check_end(). If
        // it ends sooner, the desync carries words in place of hashes.
        if (outcome != sim::Outcome::running) {
            game_over = true;
            if (t >= file.ticks) break;
            desync = ReplayDesync{t, "running", "game ended", false};
            VLM_LOG("app", error, "replay desync at tick {}: the game ended, the recording goes on to tick {}", t,
                    file.ticks);
            return ran;
        }
        if (t >= file.ticks || ran >= n) break;
    }
    check_end();
    return ran;
}

// Does its work once per start, when the recorded length is reached; calls before that return and
// leave the check open for later.
void ReplayPlayer::check_end() {
    if (end_checked || desync || !session || session->ticks() < file.ticks) return;
    end_checked = true;
    // Runs before the state hash is taken, so whatever it changes is part of the comparison.
    session->simulation().run_due();
    if (file.final_hash.empty()) return;
    const std::string hash = session->state_hash();
    if (hash == file.final_hash || matches_older_hash(file.final_hash, hash.size())) return;
    desync = ReplayDesync{session->ticks(), file.final_hash, hash, true};
    VLM_LOG("app", error, "replay desync at the end (tick {}): state hash {} but the recording has {}",
            session->ticks(), hash, log::printable(file.final_hash, 128));
}

// Checkpoints hold shortened hashes and the end a full one, so the caller passes the length and
// the fresh hash is cut to it. A recorded hash of another length cannot match.
bool ReplayPlayer::matches_older_hash(const std::string& recorded, std::size_t digits) {
    // The replay file's version cannot tell such a recording apart: the older hash is tried
    // only when today's differs.
    if (!session || recorded.size() != digits) return false;
    using Rule = GameSession::HashRule;
    for (const auto& [rule, what] :
         {std::pair{Rule::without_money64_and_freight_stops, "leaves out the 64-bit money and the freight stops"},
          std::pair{Rule::with_subsidiaries_choice, "holds the subsidiaries window's choice"}}) {
        if (session->state_hash(rule).substr(0, digits) != recorded) continue;
        VLM_LOG("app", debug, "replay at tick {}: the recording's hash {}", session->ticks(), what);
        return true;
    }
    return false;
}

void ReplayPlayer::advance_day() {
    if (!session) return;
    const Date date = date_of(*session);
    while (!finished() && date_of(*session) == date)
        advance(1);
}

// Steps only go forward, so a date already passed needs a restart. The result is false when the
// replay finishes before the wanted day.
bool ReplayPlayer::seek_date(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    const Date target{year, month, day};
    if (session && date_of(*session) > target) restart();
    while (session && date_of(*session) < target && !finished())
        advance(1);
    return session && date_of(*session) >= target;
}

// The restart must precede the subtraction, which is unsigned and would wrap. At tick 500 with 300
// wanted, the game restarts and runs 300 ticks from 0.
std::uint64_t ReplayPlayer::seek_tick(std::uint64_t wanted) {
    const std::uint64_t target = std::min(wanted, file.ticks);
    if (target < tick()) restart();
    return advance(target - tick());
}

std::optional<ReplayLastCommand> ReplayPlayer::last_command() const {
    if (!session) return std::nullopt;
    const std::vector<sim::cmd::Issued>& journal = session->simulation().journal;
    if (journal.empty()) return std::nullopt;
    return ReplayLastCommand{journal.back().tick, sim::cmd::describe(journal.back().command), journal.size()};
}

std::unique_ptr<GameSession> start_replay_session(const ReplayFile& file, const world::GameTables* tables,
                                                  const GameMods* mods, sim::city::BasePriceSource bases) {
    const ReplayStart& start = file.start;
    // bases is a by-value copy, so this change stays local, and the pointer passed below is valid
    // only until this function returns.
    bases.day_night = start.day_night;
    std::unique_ptr<GameSession> session =
        start.from_save ? GameSession::load(start.files, start.folder, tables, start.rules, {}, mods, &bases)
                        : GameSession::new_game(start.files, start.folder, start.scenario, tables, start.rules, {},
                                                mods, &bases, start.first_of_run);
    session->simulation().set_modern(file.modern);
    if (start.new_game_setup) session->set_new_game_setup(*start.new_game_setup);
    return session;
}

std::string replay_list_label(const ReplayInfo& info, std::string_view month_name) {
    return fmt::format("{}  Y {:03} {} {:02}", to_game_charset(info.map), info.end[0], month_name, info.end[2]);
}

// Builds a plain ASCII name: "Map 1" with "12:30:05" gives "Map_1-123005". A character of several
// bytes yields one underscore per byte.
std::string replay_name(std::string_view map_name, std::string_view time_text) {
    std::string name;
    for (const char c : map_name)
        name += letter_or_digit(c) ? c : '_';
    name += '-';
    for (const char c : time_text)
        if (c >= '0' && c <= '9') name += c;
    return name;
}

} // namespace vlm::app
