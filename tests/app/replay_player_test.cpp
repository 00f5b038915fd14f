// The replay player on the twin map: a recorded game re-run tick for tick with its hashes checked,
// desyncs, seeking, and the session it leaves when a recording cannot start.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/replay_player.hpp>
#include <vlm/app/session.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/simulation.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::GameSession;
using app::ReplayFile;
using app::ReplayPlayer;

namespace {

sim::cmd::SetSpeed speed(std::int32_t value) {
    sim::cmd::SetSpeed command;
    command.speed = value;
    return command;
}

/// A Modern game of the twin map run `ticks` ticks, with a command given at tick 3 and one after
/// the last tick, captured as a replay.
struct Recorded {
    test::TempDir dir;
    ReplayFile file;
    explicit Recorded(std::uint64_t ticks) {
        cli::test::write_twin_game(dir.path());
        sim::RuleOptions options;
        options.modern = true;
        auto session =
            GameSession::new_game(dir / "MAP03", 3, &cli::test::twin_tables(), options, {}, nullptr, nullptr, false);
        for (std::uint64_t t = 0; t < ticks; ++t) {
            if (t == 3) session->simulation().execute_now(speed(20), false);
            session->step();
        }
        session->simulation().execute_now(speed(60), false);
        file = app::make_replay_file(*session);
    }
};

ReplayPlayer::SessionFactory factory() {
    return
        [](const ReplayFile& file) { return app::start_replay_session(file, &cli::test::twin_tables(), nullptr, {}); };
}

/// The recording as a replay recorded before the subsidiaries window's choice was left out of the
/// state hash has it: its game, with `chosen` as the choice from the start and `later` from tick
/// `change` on (0: never), hashed with the choice in it at every checkpoint and at the end.
ReplayFile recorded_with_the_choice_hashed(ReplayFile file, const std::array<std::int16_t, 4>& chosen,
                                           std::uint64_t change, const std::array<std::int16_t, 4>& later) {
    std::vector<std::uint8_t>& av = file.start.files.file(save::SaveFile::av);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        av[380 + 2 * i] = static_cast<std::uint8_t>(chosen[i]);
        av[381 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(chosen[i]) >> 8);
    }
    ReplayFile unchecked = file;
    unchecked.checkpoints.clear();
    unchecked.final_hash.clear();
    std::unique_ptr<GameSession> slot;
    ReplayPlayer player(unchecked, factory(), slot);
    EXPECT_EQ(slot->simulation().state.carried_words, chosen);
    file.checkpoints.clear();
    while (!player.finished()) {
        player.advance(1);
        if (player.tick() == change) slot->simulation().state.carried_words = later;
        if (player.tick() % app::replay_checkpoint_ticks == 0)
            file.checkpoints.push_back({player.tick(), slot->state_hash(GameSession::HashRule::with_subsidiaries_choice)
                                                           .substr(0, app::replay_checkpoint_digits)});
    }
    player.check_end();
    file.final_hash = slot->state_hash(GameSession::HashRule::with_subsidiaries_choice);
    return file;
}

/// Gives the game `cash` units, held in 64 bits; a game past the win cash plays on. The
/// subsidiaries window's choice is set too, so that only a hash without it matches today's rules.
void set_cash(GameSession& session, std::int64_t cash) {
    session.simulation().state.cash = cash;
    session.simulation().state.carried_words = {1, 3, 0, 2};
    session.simulation().rules.tweak_no_win = true;
    session.simulation().rules.tweak_cash_64bit = true;
}

/// The recording with the cash set to `cash` at tick `change`, hashed by `rule` at every
/// checkpoint and at the end.
ReplayFile recorded_with_cash(ReplayFile file, std::uint64_t change, std::int64_t cash, GameSession::HashRule rule) {
    ReplayFile unchecked = file;
    unchecked.checkpoints.clear();
    unchecked.final_hash.clear();
    std::unique_ptr<GameSession> slot;
    ReplayPlayer player(unchecked, factory(), slot);
    file.checkpoints.clear();
    while (!player.finished()) {
        player.advance(1);
        if (player.tick() == change) set_cash(*slot, cash);
        if (player.tick() % app::replay_checkpoint_ticks == 0)
            file.checkpoints.push_back(
                {player.tick(), slot->state_hash(rule).substr(0, app::replay_checkpoint_digits)});
    }
    player.check_end();
    file.final_hash = slot->state_hash(rule);
    return file;
}

} // namespace

TEST(ReplayPlayer, ReRunsTheRecordingTickForTick) {
    const Recorded r(500);
    EXPECT_EQ(r.file.ticks, 500u);
    EXPECT_EQ(r.file.journal.size(), 2u);
    EXPECT_EQ(r.file.final_hash.size(), 64u);

    std::unique_ptr<GameSession> slot;
    ReplayPlayer player(r.file, factory(), slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->simulation().replay_lock);
    EXPECT_FALSE(player.last_command());
    // The player's own commands are refused while the recording runs.
    EXPECT_EQ(slot->simulation().execute_now(speed(10), false).code, sim::cmd::Code::replay_locked);

    EXPECT_EQ(player.advance(10), 10u);
    ASSERT_TRUE(player.last_command());
    EXPECT_EQ(player.last_command()->tick, 3u);
    EXPECT_EQ(player.last_command()->count, 1u);
    const test::LogCapture log;
    EXPECT_EQ(player.advance(10'000), 490u);
    EXPECT_TRUE(player.finished());
    EXPECT_TRUE(player.end_checked);
    EXPECT_FALSE(player.desync);
    // The command given after the last tick runs at the end check.
    EXPECT_EQ(player.last_command()->count, 2u);
    EXPECT_EQ(player.advance(100), 0u);
    EXPECT_EQ(log.lines_with("replay desync").size(), 0u);

    // Seeking: back to an earlier date restarts; to the current date runs nothing.
    const sim::GameState end = slot->simulation().state;
    EXPECT_TRUE(player.seek_date(end.year, end.month, end.day));
    EXPECT_EQ(player.tick(), 500u);
    EXPECT_EQ(player.seek_tick(100), 100u);
    EXPECT_EQ(player.tick(), 100u);
    EXPECT_EQ(player.seek_tick(1'000'000), 400u);
    EXPECT_FALSE(player.desync);
}

TEST(ReplayPlayer, ReportsEachDesyncOnce) {
    const Recorded r(200);
    struct Case {
        std::string what;
        std::function<void(ReplayFile&)> change;
        std::uint64_t tick;
        bool at_end;
    };
    const Case cases[] = {
        {"final hash", [](ReplayFile& f) { f.final_hash[0] = f.final_hash[0] == '0' ? '1' : '0'; }, 200, true},
        {"ticks + 100", [](ReplayFile& f) { f.ticks += 100; }, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplayFile file = r.file;
        c.change(file);
        std::unique_ptr<GameSession> slot;
        ReplayPlayer player(file, factory(), slot);
        const test::LogCapture log;
        player.advance(1'000);
        ASSERT_TRUE(player.desync);
        EXPECT_EQ(player.desync->tick, c.tick);
        EXPECT_EQ(player.desync->at_end, c.at_end);
        EXPECT_EQ(player.desync->recorded, file.final_hash);
        EXPECT_EQ(log.lines_with("replay desync at the end (tick " + std::to_string(c.tick) + "): state hash " +
                                 player.desync->replayed + " but the recording has " + file.final_hash)
                      .size(),
                  1u);
        EXPECT_EQ(player.advance(100), 0u);
        // A restart clears the desync and agrees again up to the same tick.
        player.restart();
        EXPECT_FALSE(player.desync);
        EXPECT_EQ(player.advance(c.tick - 1), c.tick - 1);
        EXPECT_FALSE(player.desync);
    }
}

TEST(ReplayPlayer, ReleasesAGameWhoseCommandCannotBeScheduled) {
    Recorded r(20);
    r.file.start.folder = "recorded";
    // A session that has already run past the first command's tick.
    auto late = [](const ReplayFile& file) {
        auto session = app::start_replay_session(file, &cli::test::twin_tables(), nullptr, {});
        for (int i = 0; i < 5; ++i)
            session->step();
        return session;
    };
    std::unique_ptr<GameSession> slot;
    try {
        ReplayPlayer player(r.file, late, slot);
        ADD_FAILURE() << "the player started";
    } catch (const app::ReplayError& error) {
        EXPECT_EQ(std::string(error.what()), "recorded: command at tick 3 cannot be scheduled");
    }
    EXPECT_EQ(slot, nullptr);

    // A factory that makes nothing.
    try {
        ReplayPlayer player(
            r.file, [](const ReplayFile&) { return std::unique_ptr<GameSession>(); }, slot);
        ADD_FAILURE() << "the player started";
    } catch (const app::ReplayError& error) {
        EXPECT_EQ(std::string(error.what()), "recorded: the game cannot be started");
    }
}

TEST(ReplayName, KeepsLettersAndDigitsOfTheMapAndTheTime) {
    struct Case {
        std::string_view map, expected;
    };
    // clang-format off
    const Case cases[] = {
        {"HAFEN AM SEE",     "HAFEN_AM_SEE-20261228003001"},
        {"GR\x84NSTADT 2!",  "GR_NSTADT_2_-20261228003001"},  // an umlaut of the game's characters is one byte
        {"",                 "-20261228003001"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(app::replay_name(c.map, "2026-12-28T00:30:01Z"), c.expected);
    }
}

// Replays recorded while the subsidiaries window's choice was hashed with the game still replay;
// one whose choice the player changed during the game still differs from its replay, which does
// not repeat the change.
TEST(ReplayPlayer, ChecksARecordingWhoseHashesHoldTheSubsidiariesChoice) {
    const std::uint64_t ticks = app::replay_checkpoint_ticks + 100;
    const Recorded r(ticks);
    const std::array<std::int16_t, 4> chosen{0, 2, 1, 1}, later{1, 3, 0, 2};
    struct Case {
        const char* what;
        std::uint64_t change;
        std::optional<std::uint64_t> desync_tick;
        bool at_end;
    };
    const Case cases[] = {
        {"the choice kept", 0, std::nullopt, false},
        {"changed before the checkpoint", 5, app::replay_checkpoint_ticks, false},
        {"changed after the last checkpoint", ticks - 10, ticks, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplayFile file = recorded_with_the_choice_hashed(r.file, chosen, c.change, later);
        ASSERT_EQ(file.checkpoints.size(), 1u);

        std::unique_ptr<GameSession> slot;
        ReplayPlayer player(file, factory(), slot);
        const test::LogCapture log;
        player.advance(ticks + 10);
        // Today's hash of the same game leaves the choice out, so every one of them differed.
        EXPECT_NE(slot->state_hash(), file.final_hash);
        EXPECT_NE(slot->checkpoints().front().hash, file.checkpoints.front().hash);
        ASSERT_EQ(player.desync.has_value(), c.desync_tick.has_value());
        if (!c.desync_tick) {
            EXPECT_TRUE(player.end_checked);
            EXPECT_EQ(player.tick(), ticks);
            EXPECT_EQ(log.lines_with("replay desync").size(), 0u);
            continue;
        }
        EXPECT_EQ(player.desync->tick, *c.desync_tick);
        EXPECT_EQ(player.desync->at_end, c.at_end);
        EXPECT_EQ(log.lines_with("replay desync").size(), 1u);
    }
}

// Past the 32-bit range AV.DAT holds the clamped cash and only the sidecar the real one: a replay
// whose money drifts there differs from its recording, and one recorded before that money was
// hashed still replays.
TEST(ReplayPlayer, ChecksTheMoneyPastThe32BitRange) {
    const std::uint64_t ticks = app::replay_checkpoint_ticks + 100;
    const Recorded r(ticks);
    const std::int64_t cash = 3'000'000'000;
    using Rule = GameSession::HashRule;
    struct Case {
        const char* what;
        Rule recorded_by;
        std::int64_t played_cash;
        bool desync;
    };
    const Case cases[] = {
        {"the same money", Rule::current, cash, false},
        {"the money drifted", Rule::current, cash + 500'000, true},
        {"recorded before the money was hashed", Rule::without_money64_and_freight_stops, cash, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplayFile file = recorded_with_cash(r.file, 5, cash, c.recorded_by);
        ASSERT_EQ(file.checkpoints.size(), 1u);
        std::unique_ptr<GameSession> slot;
        ReplayPlayer player(file, factory(), slot);
        const test::LogCapture log;
        while (!player.finished()) {
            player.advance(1);
            if (player.tick() == 5) set_cash(*slot, c.played_cash);
        }
        player.check_end();
        EXPECT_EQ(slot->simulation().state.cash > std::int64_t{2'147'483'647}, true);
        ASSERT_EQ(player.desync.has_value(), c.desync);
        if (c.desync) {
            EXPECT_EQ(player.desync->tick, app::replay_checkpoint_ticks);
            EXPECT_FALSE(player.desync->at_end);
        }
        EXPECT_EQ(log.lines_with("replay desync").size(), c.desync ? 1u : 0u);
    }
}
