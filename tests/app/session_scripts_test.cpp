/*
 * Drives the Lua scripts of mod packages through a session, using packages written into a
 * temporary folder. Each test that runs mods builds a GameMods from that folder and asks
 * SessionMods for a new or loaded game. It then starts the sim scripts with start_scripts or the
 * ui scripts with start_ui, and only after that sends game or ui events. Results are read back
 * from the sidecar, the status lines, the captured log and the queues that each take call empties.
 * The last test needs no session and checks only how a notice becomes player text.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/own_texts.hpp>
#include <vlm/app/session_mods.hpp>
#include <vlm/sim/world.hpp>

#include "log_capture.hpp"
#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using vlm::app::GameMods;
using vlm::app::ModChoices;
using vlm::app::ModNotice;
using vlm::app::SessionMods;
using vlm::save::Sidecar;
using Lines = std::vector<std::pair<std::string, std::string>>;

namespace {

// Writes a package whose only content is one sim script and returns its path. Tests keep the path
// when they expect it back in a log line or a notice.
fs::path sim_mod(const fs::path& mods, const std::string& id, const std::string& script) {
    return vlm::test::write_mod(mods, id, "1.0.0", R"(,"api":"1.0","contents":{"scripts":{"sim":"sim.lua"}})",
                                {{"sim.lua", script}});
}

// The ui counterpart of sim_mod: the manifest names ui.lua under "ui", so the script is started by
// start_ui and not by start_scripts.
fs::path ui_mod(const fs::path& mods, const std::string& id, const std::string& script) {
    return vlm::test::write_mod(mods, id, "1.0.0", R"(,"api":"1.0","contents":{"scripts":{"ui":"ui.lua"}})",
                                {{"ui.lua", script}});
}

// Builds the package part of a status line from the session's own record, so no test has to
// hard-code a hash. The index follows the mod order, and at() throws when there is no such record.
std::string package_of(const SessionMods& session, std::size_t i) {
    return "sha256:" + session.records().at(i).package.hash;
}

/// A simulation over the default world, for the ui scripts' view of the game and their commands.
struct Game {
    // Must stay ahead of simulation: members are initialised in declaration order, and the
    // simulation's initialiser uses the world.
    vlm::sim::World world;
    vlm::sim::Simulation simulation{vlm::sim::GameState{}, world, vlm::sim::Rng(1, vlm::sim::RngClock::game),
                                    vlm::sim::RuleOptions{}};
};

// Three mods are active: one script that runs, one that fails while it is loaded, and one without
// a script. The failure must cost only the failing mod its script, not its place in the session.
TEST(SessionScripts, AModThatCannotStartLeavesTheOthersRunning) {
    vlm::test::TempDir dir;
    const fs::path m = dir / "mods";
    sim_mod(m, "good", "vlm.on('game.init', function() vlm.storage.n = 5 end)");
    // error() stands at the top level of the script and not in a handler, so it is raised while
    // the script starts. That gives a cannot_start notice, not a suspension.
    const fs::path bad = sim_mod(m, "bad", "error('boom')");
    vlm::test::write_rules_mod(m, "plain", "economy.newgame.map_divisor", 5);
    const vlm::test::LogCapture capture;
    // The explicit list fixes the order of the mods, which the record indexes, status lines and
    // sidecar entries below rely on.
    const GameMods mods(m, "en", ModChoices{std::vector<std::string>{"good", "bad", "plain"}, {}});
    const auto session = SessionMods::for_new_game(mods);
    ASSERT_EQ(session->mod_ids(), (std::vector<std::string>{"good", "bad", "plain"}));
    const vlm::sim::RuleOptions options;
    vlm::scripting::WorldView view;
    view.options = &options;
    vlm::sim::ModHooks* hooks = session->start_scripts(view);
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks, session->hooks());
    // Compares addresses, not values: the runtime has to use the very options object the caller
    // put into the view.
    EXPECT_EQ(session->hooks()->world.options, &options) << "the scripts read the session's view";
    // Only "good" counts. "bad" failed to start, and "plain" brings rules but no script.
    EXPECT_EQ(session->hooks()->mod_count(), 1u);

    const auto errors = capture.lines_with("its sim script cannot start");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("mod 'bad' 1.0.0 (" + bad.string() + "): its sim script cannot start: error: "),
              std::string::npos)
        << errors[0];
    const auto notices = session->take_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, ModNotice::Kind::cannot_start);
    EXPECT_EQ(notices[0].mod, "bad");
    // The notice carries the package path and the raw Lua error separately. The log line above
    // joins the same facts into one text.
    EXPECT_EQ(notices[0].path, bad.string());
    EXPECT_NE(notices[0].detail.find("boom"), std::string::npos) << notices[0].detail;
    EXPECT_TRUE(session->take_notices().empty()) << "a notice is taken once";

    const Lines lines = session->status_lines();
    // A mod whose script failed is listed like a mod that never had one, as "data only". The
    // number in the key is the position in the mod order, counted from 1.
    EXPECT_EQ(lines,
              (Lines{{"mods.active[1]", "good 1.0.0 " + package_of(*session, 0) + " (running, 0 script error(s))"},
                     {"mods.active[2]", "bad 1.0.0 " + package_of(*session, 1) + " (data only)"},
                     {"mods.active[3]", "plain 1.0.0 " + package_of(*session, 2) + " (data only)"}}));
    // The free function is not given the session, yet it must return the same lines: starting the
    // scripts also has to update the process-wide status.
    EXPECT_EQ(vlm::app::active_mod_status(), lines);

    // The script's state travels through the save; the failed mod keeps its fresh record.
    session->game_init({}, 7);
    Sidecar sidecar;
    // game_init ran the handler that sets n to 5, and game_save then copies each mod's storage
    // into the sidecar. All three mods get an entry, including those without a running script.
    session->game_save(sidecar, {});
    ASSERT_EQ(sidecar.mods.size(), 3u);
    EXPECT_EQ(sidecar.mods[0].storage, R"({"s:n":5})");
    EXPECT_EQ(sidecar.mods[1].storage, "{}");
}

// One script raises an error and the other does not even parse. Both count as failed starts, and
// with none left start_scripts returns null instead of an empty runtime.
TEST(SessionScripts, WhenEverySimScriptFailsNoRuntimeStays) {
    vlm::test::TempDir dir;
    sim_mod(dir / "mods", "one", "error('first')");
    sim_mod(dir / "mods", "two", "this is not lua");
    const vlm::test::LogCapture capture;
    const GameMods mods(dir / "mods", "en", {});
    const auto session = SessionMods::for_new_game(mods);
    EXPECT_EQ(session->start_scripts({}), nullptr);
    EXPECT_EQ(session->hooks(), nullptr);
    const auto notices = session->take_notices();
    ASSERT_EQ(notices.size(), 2u);
    // No order was chosen here, so the notices are expected in the order "one", "two".
    EXPECT_EQ(notices[0].mod, "one");
    EXPECT_EQ(notices[1].mod, "two");
    Sidecar sidecar;
    sidecar.pending_events.resize(3);
    // game_load has to work although hooks() is null. The three saved events have no script to go
    // to, so they are dropped and their number is logged once.
    session->game_load({}, &sidecar, 1);
    EXPECT_EQ(capture.lines_with("3 pending mod event(s) of the save dropped: no mod script runs").size(), 1u);
}

// Follows one counter through two sessions. game.init sets 1 and each save adds 10, so the stored
// values run 11, 21, 31. If loading ran game.init again, the second session would start over at 1
// and write 11 instead of 21.
TEST(SessionScripts, ALoadedGameGivesTheScriptsTheirStateAndEventsBack) {
    vlm::test::TempDir dir;
    sim_mod(dir / "mods", "counter",
            "vlm.on('game.init', function() vlm.storage.n = 1 end)\n"
            "vlm.on('game.save', function() vlm.storage.n = vlm.storage.n + 10 end)\n");
    const GameMods mods(dir / "mods", "en", {});
    Sidecar saved;
    {
        // The inner scope ends the first session before the second is made, so the state can only
        // travel through the sidecar.
        const auto first = SessionMods::for_new_game(mods);
        ASSERT_NE(first->start_scripts({}), nullptr);
        first->game_init({}, 3);
        first->game_save(saved, {});
    }
    ASSERT_EQ(saved.mods.size(), 1u);
    // 11 and not 1: the game.save handler runs before the storage is written out, so a script can
    // still change its state while saving.
    EXPECT_EQ(saved.mods[0].storage, R"({"s:n":11})");
    vlm::sim::HookEvent event;
    event.id = vlm::sim::HookId::time_day;
    event.args = {1, 2, 3, 4};
    // Two equal events, so that dropping duplicates on the way through load or save would be
    // noticed.
    saved.pending_events = {event, event};
    const auto loaded = SessionMods::for_load(mods, &saved);
    ASSERT_NE(loaded->start_scripts({}), nullptr);
    loaded->game_load({}, &saved, 3);
    EXPECT_EQ(loaded->hooks()->queue(), saved.pending_events);
    Sidecar next;
    loaded->game_save(next, {});
    ASSERT_EQ(next.mods.size(), 1u);
    EXPECT_EQ(next.mods[0].storage, R"({"s:n":21})");
    // No tick runs between load and save, so the queue is written back unchanged, in the same
    // order.
    EXPECT_EQ(next.pending_events, saved.pending_events);
    // A later save starts from the latest state.
    Sidecar again;
    loaded->game_save(again, {});
    EXPECT_EQ(again.mods[0].storage, R"({"s:n":31})");
}

// With only a rules mod active, start_ui must build no runtime, log nothing and add no status
// line. Later calls on the session must still work.
TEST(SessionScripts, WithoutUiPackagesStartUiDoesNothing) {
    vlm::test::TempDir dir;
    vlm::test::write_rules_mod(dir / "mods", "plain", "economy.newgame.map_divisor", 5);
    const vlm::test::LogCapture capture;
    const GameMods mods(dir / "mods", "en", {});
    const auto session = SessionMods::for_new_game(mods);
    auto held = std::make_shared<int>(1);
    // The lambda's copy of the pointer raises the use count above 1. It can be 1 again afterwards
    // only if every copy of the function has been destroyed, so the count shows whether the
    // session kept one.
    session->start_ui([held](std::string_view, const vlm::sim::cmd::Command&) {}, {});
    EXPECT_EQ(held.use_count(), 1) << "the issue function is dropped";
    EXPECT_EQ(session->ui(), nullptr);
    EXPECT_TRUE(capture.lines_with("ui scripts:").empty());
    for (const auto& [key, value] : session->status_lines())
        EXPECT_FALSE(key.starts_with("mods.ui")) << key;
    Game game;
    // Sends an event with no ui runtime present: the call has to pass quietly and leave both
    // queues empty.
    session->notify(vlm::scripting::UiEvent::screen_opened, "map", game.simulation);
    EXPECT_TRUE(session->take_dialogs().empty());
    EXPECT_TRUE(session->take_mod_messages().empty());
}

// Five mods answer one event with 64 commands each, 320 in all. The first four use up the limit, 4
// * 64 = 256, so everything "ui5" sends is dropped.
TEST(SessionScripts, AtMost256ModCommandsEnterOneTick) {
    vlm::test::TempDir dir;
    std::vector<std::string> ids;
    for (int i = 1; i <= 5; ++i) {
        ids.push_back("ui" + std::to_string(i));
        ui_mod(dir / "mods", ids.back(),
               "vlm.on('ui.screen_opened', function() for i = 1, 64 do vlm.commands.bank_open() end end)");
    }
    // A sixth mod fails at start, so the started count and the status lines have a case that
    // differs. It sends no commands.
    ui_mod(dir / "mods", "ui6", "error('not today')");
    const vlm::test::LogCapture capture;
    const GameMods mods(dir / "mods", "en", {});
    const auto session = SessionMods::for_new_game(mods);
    Game game;
    // The sink takes the mods' commands into this simulation's queue, which is where the limit is
    // measured below.
    session->start_ui(vlm::app::player_command_sink(game.simulation), {});
    ASSERT_NE(session->ui(), nullptr);
    EXPECT_EQ(capture.lines_with("ui scripts: 5 of 6 started").size(), 1u);
    const auto lines = session->status_lines();
    // Seven lines: one "mods.active" line reading "(none)", since no mod takes part in the game
    // rules, and one for each of the six ui packages, the failed one included.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"mods.active", "(none)"}));
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"mods.ui[1]", "ui1 1.0.0 (running, 0 script error(s))"}));
    EXPECT_EQ(lines[6], (std::pair<std::string, std::string>{"mods.ui[6]", "ui6 1.0.0 (not started)"}));
    ASSERT_EQ(session->take_notices().size(), 1u);

    const std::string warning = "more than 256 player commands from mods before tick ";
    session->notify(vlm::scripting::UiEvent::screen_opened, "map", game.simulation);
    EXPECT_EQ(game.simulation.queue.size(), 256u);
    const auto warnings = capture.lines_with(warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The tick named is the one about to run: a tick count of 0 gives "before tick 1". One warning
    // covers all 64 dropped commands and names the first mod affected.
    EXPECT_NE(warnings[0].find(warning + "1; mod 'ui5' and later ones are dropped until the tick runs"),
              std::string::npos)
        << warnings[0];
    // The next tick takes another 256, with one warning of its own.
    game.simulation.tick_count = 1;
    session->notify(vlm::scripting::UiEvent::screen_opened, "map", game.simulation);
    // The tick count was set by hand and no tick ran, so the first 256 commands are still queued
    // and the next 256 join them. The limit goes by tick number, not by queue length.
    EXPECT_EQ(game.simulation.queue.size(), 512u);
    EXPECT_EQ(capture.lines_with(warning + "2;").size(), 1u);
}

// The handler fails on each event. After one error the mod still runs; the third suspends it, and
// that gives exactly one notice.
TEST(SessionScripts, ASuspendedUiModIsReportedOnceAndShownInCrashReports) {
    vlm::test::TempDir dir;
    const fs::path path = ui_mod(dir / "mods", "flaky", "vlm.on('ui.window_opened', function() error('bad') end)");
    const GameMods mods(dir / "mods", "de", {});
    const auto session = SessionMods::for_new_game(mods);
    Game game;
    // The empty issue function is enough here, because the script sends no commands.
    session->start_ui({}, {});
    session->notify(vlm::scripting::UiEvent::window_opened, "bank", game.simulation);
    // back() is the ui line, which follows the "mods.active" line. The status is read after the
    // first error to show that the count moves before the mod is suspended.
    EXPECT_EQ(vlm::app::active_mod_status().back().second, "flaky 1.0.0 (running, 1 script error(s))");
    session->notify(vlm::scripting::UiEvent::window_opened, "bank", game.simulation);
    session->notify(vlm::scripting::UiEvent::window_opened, "bank", game.simulation);
    const auto notices = session->take_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, ModNotice::Kind::suspended);
    EXPECT_EQ(notices[0].cause, ModNotice::Cause::script_errors);
    // The count is the number of errors that led to the suspension, one for each of the three
    // events.
    EXPECT_EQ(notices[0].errors, 3);
    EXPECT_EQ(notices[0].path, path.string());
    EXPECT_TRUE(session->take_notices().empty());
    const auto status = vlm::app::active_mod_status().back().second;
    EXPECT_TRUE(status.starts_with("flaky 1.0.0 (suspended: ")) << status;
    EXPECT_EQ(status, session->status_lines().back().second);
}

// The language is German. "hello" comes from de.json, "only_en" is missing there and falls back to
// en.json, and "level" fills %1 with the setting and %2 with the event's name.
TEST(SessionScripts, UiScriptsGetTheirTextsAndThePlayersSettings) {
    vlm::test::TempDir dir;
    vlm::test::write_mod(dir / "mods", "talker", "1.0.0",
                         R"(,"api":"1.0","contents":{"texts":"texts","scripts":{"ui":"ui.lua"}},)"
                         R"("settings":[{"id":"level","name":"L","type":"int","default":2,"min":0,"max":9}])",
                         {{"ui.lua", "vlm.on('ui.screen_opened', function(ev)\n"
                                     "  vlm.ui.message('hello') vlm.ui.message('only_en')\n"
                                     "  vlm.ui.message('level', vlm.mod.settings.level, ev.name)\n"
                                     "end)"},
                          {"texts/de.json", R"({"mod":{"hello":"HALLO","level":"STUFE %1 IN %2"}})"},
                          {"texts/en.json", R"({"mod":{"hello":"HELLO","only_en":"ENGLISH","level":"LEVEL %1"}})"}});
    ModChoices choices;
    // Choices are keyed by mod id, then setting id. This 4 must win over the manifest's default of
    // 2, which gives "STUFE 4 IN map".
    choices.defaults["talker"]["level"] = std::int64_t{4};
    const GameMods mods(dir / "mods", "de", choices);
    const auto session = SessionMods::for_new_game(mods);
    Game game;
    session->start_ui({}, {});
    session->notify(vlm::scripting::UiEvent::screen_opened, "map", game.simulation);
    std::vector<std::string> texts;
    for (const auto& message : session->take_mod_messages())
        texts.push_back(message.mod_id + ": " + message.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"talker: HALLO", "talker: ENGLISH", "talker: STUFE 4 IN map"}));
    EXPECT_TRUE(session->take_mod_messages().empty());
}

// A table of notices and their exact texts. Empty version, path or place fields leave out their
// part of the text, brackets included, and not only their value.
TEST(SessionScripts, NoticeTexts) {
    using Kind = ModNotice::Kind;
    using Cause = ModNotice::Cause;
    // Both strings are longer than the limits they meet: 250 against 200 for a detail and 80
    // against 64 for a place.
    const std::string long_detail(250, 'x');
    const std::string long_where(80, 'w');
    struct Case {
        const char* name;
        ModNotice notice;
        vlm::app::Language language;
        std::string text; ///< in UTF-8, before the game charset
    };
    // clang-format off
    const Case cases[] = {
        {"cannot start",         {Kind::cannot_start, "aa", "1.0.0", "/m/aa", Cause::script_errors, "", "main.lua:1: boom", 0},
                                 vlm::app::Language::en, "MOD aa 1.0.0 (/m/aa) CANNOT START: main.lua:1: boom"},
        {"not loaded, German",   {Kind::not_loaded, "?", "", "/m/x.zip", Cause::script_errors, "", "no mod.json", 0},
                                 vlm::app::Language::de, "MOD ? (/m/x.zip) NICHT GELADEN: no mod.json"},
        {"the id alone",         {Kind::not_loaded, "aa", "", "", Cause::script_errors, "", "d", 0},
                                 vlm::app::Language::en, "MOD aa NOT LOADED: d"},
        {"errors",               {Kind::suspended, "aa", "2.0.0", "", Cause::script_errors, "time.day", "e", 3},
                                 vlm::app::Language::en, "MOD aa 2.0.0 SUSPENDED: 3 SCRIPT ERRORS, LAST IN time.day. DETAILS IN THE LOG."},
        {"budget, German",       {Kind::suspended, "aa", "", "", Cause::instruction_budget, "game.init", "e", 1},
                                 vlm::app::Language::de, "MOD aa ANGEHALTEN: RECHENZEIT ÜBERSCHRITTEN IN game.init. DETAILS IM LOG."},
        {"memory",               {Kind::suspended, "aa", "", "", Cause::memory_cap, "ui.screen_opened", "e", 1},
                                 vlm::app::Language::en, "MOD aa SUSPENDED: MEMORY CAP EXCEEDED IN ui.screen_opened. DETAILS IN THE LOG."},
        {"a long detail",        {Kind::cannot_start, "aa", "", "", Cause::script_errors, "", long_detail, 0},
                                 vlm::app::Language::en, "MOD aa CANNOT START: " + vlm::log::printable(long_detail, 200)},
        {"a long place",         {Kind::suspended, "aa", "", "", Cause::instruction_budget, long_where, "e", 1},
                                 vlm::app::Language::en,
                                 "MOD aa SUSPENDED: INSTRUCTION BUDGET EXCEEDED IN " + vlm::log::printable(long_where, 64) +
                                 ". DETAILS IN THE LOG."},
        {"a control byte",       {Kind::cannot_start, "aa", "", "", Cause::script_errors, "", "a\nb", 0},
                                 vlm::app::Language::en, "MOD aa CANNOT START: a\\x0ab"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is converted as well, because the formatter returns the game charset.
        // The Ü in the German case would not match its UTF-8 bytes.
        EXPECT_EQ(vlm::app::format_mod_message(c.notice, c.language), vlm::app::to_game_charset(c.text));
    }
    EXPECT_LT(vlm::log::printable(long_detail, 200).size(), 230u);
    // The shortened text ends with the full length, 80 bytes, not with the length of what was kept
    // or cut.
    EXPECT_TRUE(vlm::log::printable(long_where, 64).ends_with("...(80 bytes)"));
}

} // namespace
