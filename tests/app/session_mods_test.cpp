/*
 * Writes small mods into a temporary folder, builds a GameMods over it and checks the session that
 * for_new_game or for_load makes from it. A session decides which mods take part, patches their
 * rules into a rule set, and writes its records into a sidecar when the game is saved. The load
 * tests run the other way: a hand-made sidecar goes in, and the records that come out of the next
 * save are compared with it. Sessions also share one process-wide pointer to the active session,
 * which crash reports read, so the last tests depend on the order in which sessions are made and
 * destroyed.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/session_mods.hpp>
#include <vlm/sim/currency.hpp>

#include "log_capture.hpp"
#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using vlm::app::GameMods;
using vlm::app::ModChoices;
using vlm::app::SessionMods;
using vlm::save::SavedMod;
using vlm::save::Sidecar;

namespace {

// Unpatched rules hold 4 under this key, so the tests patch in other numbers to make an applied
// patch visible.
constexpr const char* divisor = "economy.newgame.map_divisor";
// Begins with a comma because it is appended to the contents part of a manifest. The default of 2
// differs from the levels the tests choose or save (5, 7, 1), so a result of 2 shows that the
// default was used.
const std::string level_setting = R"(,"settings":[{"id":"level","name":"L","type":"int","default":2,"min":0,"max":9}])";

vlm::sim::RuleSet vanilla() {
    return vlm::sim::RuleSet::vanilla(nullptr, nullptr, vlm::sim::Currency::dm);
}

// A filled list leaves out the mods it doesn't name, while default-made choices leave the
// installed mods on. The load test relies on both: with only "fresh" listed, "keeper" counts as
// missing.
ModChoices enable(std::vector<std::string> ids) {
    ModChoices choices;
    choices.enabled = std::move(ids);
    return choices;
}

// Keeps the order of the records, since the tests compare load order and save order as well as
// membership.
std::vector<std::string> ids_of(const std::vector<SavedMod>& records) {
    std::vector<std::string> ids;
    for (const auto& r : records)
        ids.push_back(r.id);
    return ids;
}

/// The text after the level and category of each captured line that contains `text`.
std::vector<std::string> messages_with(const vlm::test::LogCapture& capture, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : capture.lines_with(text))
        found.push_back(line.substr(line.find(text)));
    return found;
}

// The installed mod carries texts alone, which don't affect the rules of a game, so the session
// has no record of it and behaves as if no mod were there.
TEST(SessionMods, NewGameWithoutGameModsTouchesNothing) {
    vlm::test::TempDir dir;
    vlm::test::write_mod(dir / "mods", "looks", "1.0.0", R"(,"contents":{"texts":"texts"})");
    const vlm::test::LogCapture capture;
    const GameMods mods(dir / "mods", "en", {});
    const auto session = SessionMods::for_new_game(mods);
    EXPECT_TRUE(session->records().empty());
    auto rules = vanilla();
    // Read before patching, so the check needs no literal and holds whatever the unpatched value
    // is.
    const auto before = rules.get(divisor);
    session->patch_rules(rules);
    EXPECT_EQ(rules.get(divisor), before);
    EXPECT_TRUE(capture.lines_with("rule patches:").empty());
    EXPECT_TRUE(capture.lines_with("new game with mods").empty());
    EXPECT_EQ(session->status_lines(), (std::vector<std::pair<std::string, std::string>>{{"mods.active", "(none)"}}));
    EXPECT_EQ(session->start_scripts({}), nullptr);
    EXPECT_EQ(session->hooks(), nullptr);
}

TEST(SessionMods, NewGameRecordsItsModsWithThePlayersSettings) {
    vlm::test::TempDir dir;
    const fs::path folder = vlm::test::write_rules_mod(dir / "mods", "subsidy", divisor, 7);
    // The same mod once more with a setting: rewrite its manifest in place.
    vlm::test::write_mod(dir / "mods", "subsidy", "1.0.0", R"(,"contents":{"rules":["rules/r.json"]})" + level_setting);
    ModChoices choices;
    // The player's own default of 5 must win over the manifest's 2; the saved settings below show
    // which one was taken.
    choices.defaults["subsidy"]["level"] = std::int64_t{5};
    const vlm::test::LogCapture capture;
    const GameMods mods(dir / "mods", "en", choices);
    const auto session = SessionMods::for_new_game(mods);
    EXPECT_EQ(session->mod_ids(), std::vector<std::string>{"subsidy"});
    EXPECT_EQ(messages_with(capture, "new game with mods"), std::vector<std::string>{"new game with mods: subsidy"});

    auto rules = vanilla();
    const auto report = session->patch_rules(rules);
    EXPECT_EQ(rules.get(divisor), 7);
    EXPECT_EQ(report.files_applied, 1u);
    EXPECT_EQ(messages_with(capture, "rule patches:"),
              std::vector<std::string>{"rule patches: 1 file(s), 1 key(s) set, 0 rejected, 0 conflict(s)"});

    // Saving fills a fresh sidecar from the session, so what is checked here is what the next load
    // would be given.
    Sidecar sidecar;
    session->game_save(sidecar, {});
    ASSERT_EQ(sidecar.mods.size(), 1u);
    const SavedMod& saved = sidecar.mods[0];
    EXPECT_EQ(saved.id, "subsidy");
    EXPECT_EQ(saved.version, "1.0.0");
    EXPECT_EQ(saved.package, "sha256:" + vlm::mods::read_package(folder, {}).hash);
    // Seven characters for the "sha256:" prefix and 64 hex digits for the 256-bit hash.
    EXPECT_EQ(saved.package.size(), 7u + 64u);
    EXPECT_EQ(saved.settings.dump(), R"({"level":5})");
    EXPECT_EQ(saved.storage, "{}");
    EXPECT_FALSE(sidecar.remake_only);
    // The record survives the sidecar's file unchanged.
    EXPECT_EQ(Sidecar::from_json_text(sidecar.to_json()).mods, sidecar.mods);

    EXPECT_EQ(session->start_scripts({}), nullptr) << "no sim script, no runtime";
    EXPECT_EQ(session->hooks(), nullptr);
    const auto lines = session->status_lines();
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                         {"mods.active[1]", "subsidy 1.0.0 " + saved.package + " (data only)"}}));
    // The session is still alive here, so the crash report's lines must equal the ones it gives
    // itself.
    EXPECT_EQ(vlm::app::active_mod_status(), lines);
}

// Both mods set the same key and the later one in the enabled list wins, whatever the conflict
// count says.
TEST(SessionMods, RulePatchConflictsFollowTheLoadOrder) {
    struct Case {
        const char* name;
        int first, second;
        std::string summary;
    };
    // Keys are counted for each file, so one key set by two files gives 2. With 5 then 9 the
    // second file changes the first one's value, which is one conflict; with 6 then 6 nothing is
    // disputed and the count stays 0.
    const Case cases[] = {
        {"different values", 5, 9, "rule patches: 2 file(s), 2 key(s) set, 0 rejected, 1 conflict(s)"},
        {"the same value", 6, 6, "rule patches: 2 file(s), 2 key(s) set, 0 rejected, 0 conflict(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vlm::test::TempDir dir;
        vlm::test::write_rules_mod(dir / "mods", "early", divisor, c.first);
        vlm::test::write_rules_mod(dir / "mods", "late", divisor, c.second);
        const vlm::test::LogCapture capture;
        const GameMods mods(dir / "mods", "en", enable({"early", "late"}));
        auto rules = vanilla();
        SessionMods::for_new_game(mods)->patch_rules(rules);
        EXPECT_EQ(rules.get(divisor), c.second);
        EXPECT_EQ(messages_with(capture, "rule patches:"), std::vector<std::string>{c.summary});
    }
}

// Storage and the random state get values that differ from a new mod's, so a test can tell whether
// they were carried over from the save or started afresh.
SavedMod saved_mod(std::string id, std::string version, std::string settings = "{}", std::string package = {}) {
    SavedMod mod;
    mod.id = std::move(id);
    mod.version = std::move(version);
    mod.package = std::move(package);
    mod.settings = vlm::save::Json::parse(settings);
    mod.storage = R"({"s:n":1})";
    mod.rng = 42;
    return mod;
}

// Each case loads one saved list against the same two installed mods, then saves again. It follows
// a record the whole way: matched with an installed mod or kept aside, warned about, and written
// back.
TEST(SessionMods, ALoadedGameTakesTheRecordedModsThatArePresent) {
    vlm::test::TempDir dir;
    const fs::path m = dir / "mods";
    vlm::test::write_mod(m, "keeper", "1.1.0", R"(,"contents":{"rules":["r.json"]})" + level_setting,
                         {{"r.json", R"({"set":{}})"}});
    vlm::test::write_rules_mod(m, "fresh", divisor, 3);
    // Carries a flag and a field named "future" so that the comparison after saving covers more
    // than id and version: a kept record has to come back whole.
    SavedMod gone = saved_mod("m", "1.0.0");
    gone.remake_only = true;
    gone.extra.set("future", vlm::save::Json::from_int(1));
    const std::string stale = "sha256:" + std::string(64, '0');

    struct Case {
        const char* name;
        std::optional<std::vector<SavedMod>> saved; ///< absent: the save has no sidecar
        std::vector<std::string> records, kept, warnings;
        std::int64_t level;           ///< of keeper, when it takes part
        bool keeper_disabled = false; ///< the player enabled only "fresh" since
    };
    const std::string not_in_game = "is installed but not part of this game";
    // clang-format off
    const Case cases[] = {
        {"no sidecar",               std::nullopt, {}, {}, {}, 0},
        {"a sidecar without mods",   std::vector<SavedMod>{}, {}, {}, {}, 0},
        {"an older version",         std::vector{saved_mod("keeper", "1.0.0", R"({"level":7})")}, {"keeper"}, {},
                                     {"loaded game: keeper: other version (saved 1.0.0, installed 1.1.0)"}, 7},
        {"no fingerprint saved",     std::vector{saved_mod("keeper", "1.1.0", R"({"level":1})")}, {"keeper"}, {}, {}, 1},
        {"other files",              std::vector{saved_mod("keeper", "1.1.0", "{}", stale)}, {"keeper"}, {},
                                     {"loaded game: keeper: changed files (saved " + stale + ", installed sha256:"}, 2},
        {"a setting of a bad kind",  std::vector{saved_mod("keeper", "1.1.0", R"({"level":[1]})")}, {"keeper"}, {},
                                     {"saved setting 'level' = [1] is not a boolean, integer or string; ignored"}, 2},
        {"a missing mod is kept",    std::vector{gone, saved_mod("keeper", "1.1.0")}, {"keeper"}, {"m"},
                                     {"loaded game: m: missing (saved with 1.0.0)"}, 2},
        {"a disabled mod is missing",std::vector{gone, saved_mod("keeper", "1.1.0")}, {}, {"m", "keeper"},
                                     {"loaded game: m: missing (saved with 1.0.0)",
                                      "loaded game: keeper: missing (saved with 1.1.0)"}, 0, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vlm::test::LogCapture capture;
        const GameMods mods(m, "en", c.keeper_disabled ? enable({"fresh"}) : ModChoices{});
        // Left empty for a save without a sidecar, which reaches for_load as a null pointer; a
        // sidecar with an empty mod list is a separate case.
        std::optional<Sidecar> sidecar;
        if (c.saved) {
            sidecar.emplace();
            sidecar->mods = *c.saved;
        }
        const auto session = SessionMods::for_load(mods, sidecar ? &*sidecar : nullptr);
        EXPECT_EQ(session->mod_ids(), c.records);
        EXPECT_EQ(ids_of(session->kept()), c.kept);
        std::vector<std::string> warnings;
        for (const auto& line : capture.lines())
            for (const std::string_view start : {"loaded game: ", "saved setting"})
                if (const auto at = line.find(start); at != std::string::npos) warnings.push_back(line.substr(at));
        // Stops the test on a different count, because the loop below indexes both lists with the
        // same number.
        ASSERT_EQ(warnings.size(), c.warnings.size()) << testing::PrintToString(warnings);
        // Compared by their beginnings, since the changed-files warning ends in the hash of the
        // installed package, which the table can't spell out.
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_TRUE(warnings[i].starts_with(c.warnings[i])) << warnings[i];
        // "fresh" never takes part in a loaded game; "keeper" is reported the same way when unrecorded.
        EXPECT_EQ(capture.lines_with("mod 'fresh' " + not_in_game).size(), 1u);
        // With no record and still enabled, "keeper" is installed but outside the game. Once
        // disabled it is reported as missing instead, so this line must not appear.
        EXPECT_EQ(capture.lines_with("mod 'keeper' " + not_in_game).size(),
                  c.records.empty() && !c.keeper_disabled ? 1u : 0u);
        auto rules = vanilla();
        session->patch_rules(rules);
        // The value 3 from "fresh" would show here if it leaked in. The rules of "keeper" set
        // nothing, so 4 holds in the cases where it takes part too.
        EXPECT_EQ(rules.get(divisor), 4) << "the unrecorded mod's rules stay off";

        Sidecar next;
        session->game_save(next, {});
        // Mods that take part are written first and kept records after them, whatever their order
        // in the save: saved as m, keeper, they come back as keeper, m.
        std::vector<std::string> written = c.records;
        written.insert(written.end(), c.kept.begin(), c.kept.end());
        EXPECT_EQ(ids_of(next.mods), written);
        // Only the missing "m" is marked remake-only, and its flag still counts.
        const bool remake_only = std::find(c.kept.begin(), c.kept.end(), "m") != c.kept.end();
        EXPECT_EQ(next.remake_only, remake_only);
        EXPECT_EQ(session->remake_only(), remake_only);
        // Kept records follow the active ones, hence the offset. Indexing the saved list with i
        // works because the table puts missing mods at its front: with one active mod,
        // next.mods[1] must equal saved[0].
        for (std::size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(next.mods[c.records.size() + i], c.saved->at(i))
                << "a missing mod's record is written back unchanged";
        if (!c.records.empty()) {
            const SavedMod& keeper = next.mods.front();
            // The record takes the installed version, even when the save named 1.0.0, while
            // settings, storage and random state come from the save. A level that is absent or of
            // a bad kind falls back to the manifest's 2.
            EXPECT_EQ(keeper.version, "1.1.0");
            EXPECT_EQ(keeper.settings.find("level")->as_int(-1), c.level);
            EXPECT_EQ(keeper.storage, R"({"s:n":1})");
            EXPECT_EQ(keeper.rng, 42u);
            EXPECT_EQ(keeper.package, "sha256:" + session->records().front().package.hash);
        }
    }
}

// With no mod installed at all, both records are kept and survive the next save. Pending events
// don't: no script is there to receive them, so they are dropped with one message and the new
// sidecar has none.
TEST(SessionMods, AModsFolderThatIsGoneKeepsEveryRecord) {
    vlm::test::TempDir dir;
    const vlm::test::LogCapture capture;
    const GameMods mods(dir / "empty", "en", {});
    Sidecar sidecar;
    sidecar.mods = {saved_mod("m", "1.0.0"), saved_mod("other", "2.0.0")};
    sidecar.pending_events.resize(2);
    const auto session = SessionMods::for_load(mods, &sidecar);
    EXPECT_TRUE(session->records().empty());
    EXPECT_EQ(messages_with(capture, "loaded game: m:"),
              std::vector<std::string>{"loaded game: m: missing (saved with 1.0.0)"});
    session->game_load({}, &sidecar, 1);
    EXPECT_EQ(messages_with(capture, "2 pending mod event"),
              std::vector<std::string>{"2 pending mod event(s) of the save dropped: no mod script runs"});
    Sidecar next;
    session->game_save(next, {});
    EXPECT_EQ(next.mods, sidecar.mods);
    EXPECT_TRUE(next.pending_events.empty());
    EXPECT_EQ(session->status_lines(), (std::vector<std::pair<std::string, std::string>>{
                                           {"mods.active[1]", "m 1.0.0 - (missing: record kept)"},
                                           {"mods.active[2]", "other 2.0.0 - (missing: record kept)"}}));
}

// The active pointer follows the newest session, and destroying an older one must leave it alone.
TEST(SessionMods, CrashReportsSeeTheActiveSessionOnly) {
    vlm::test::TempDir dir;
    vlm::test::write_rules_mod(dir / "mods", "alpha", divisor, 5);
    const GameMods with_mod(dir / "mods", "en", {});
    const GameMods without(dir / "none", "en", {});
    EXPECT_TRUE(vlm::app::active_mod_status().empty());
    auto first = SessionMods::for_new_game(with_mod);
    EXPECT_EQ(vlm::app::active_session_mods.load(), first.get());
    EXPECT_EQ(vlm::app::active_mod_status(), first->status_lines());
    // A load makes the next game's mods before it destroys the running game's.
    auto second = SessionMods::for_load(without, nullptr);
    // By now the second session is the active one. If a destructor cleared the pointer without
    // checking that it was its own, crash reports would lose the running game here.
    first.reset();
    EXPECT_EQ(vlm::app::active_session_mods.load(), second.get());
    EXPECT_EQ(vlm::app::active_mod_status(),
              (std::vector<std::pair<std::string, std::string>>{{"mods.active", "(none)"}}));
    second.reset();
    EXPECT_EQ(vlm::app::active_session_mods.load(), nullptr);
    EXPECT_TRUE(vlm::app::active_mod_status().empty());
}

// One thread reads the status as a crash report would while another makes and destroys sessions. A
// reader may see the full lines, a notice that they are changing, or nothing, but never a mixture.
TEST(SessionMods, ACrashReportWhileSessionsComeAndGoReadsWholeCopies) {
    vlm::test::TempDir dir;
    for (const char* id : {"alpha", "beta", "gamma"})
        vlm::test::write_rules_mod(dir / "mods", id, divisor, 5);
    const GameMods mods(dir / "mods", "en", {});
    // Each later session is built from the same mods and gives the same lines, so one copy taken
    // before the reader starts serves for every comparison.
    const auto expected = SessionMods::for_new_game(mods)->status_lines();
    std::atomic<bool> stop{false};
    std::atomic<int> whole{0}, changing{0}, empty{0}, torn{0};
    // The reader only counts what it sees; the checks wait until it has been joined.
    std::thread reader([&] {
        while (!stop.load()) {
            const auto lines = vlm::app::active_mod_status();
            if (lines.empty())
                ++empty;
            else if (lines == expected)
                ++whole;
            else if (lines.size() == 1 && lines[0].second == "(mods status changing)")
                ++changing;
            else
                ++torn;
        }
    });
    // Each round overlaps two sessions as a load does and destroys the older first. The newer one
    // goes at the end of the round, so between rounds no session is active and an empty status is
    // a proper answer.
    for (int i = 0; i < 300; ++i) {
        auto session = SessionMods::for_new_game(mods);
        auto next = SessionMods::for_new_game(mods);
        session.reset();
    }
    // Must come before the join, as the reader's loop ends only when it sees this flag.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // How the reads divide among the three proper answers depends on thread timing, so only their
    // sum is checked, to show that the reader ran at all.
    EXPECT_GT(whole.load() + changing.load() + empty.load(), 0);
}

} // namespace
