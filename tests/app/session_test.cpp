/*
 * Runs whole GameSession objects on a small generated map and checks what they keep, refuse and
 * write. Most tests make a new game, change or step it, save it to a folder and load it again, or
 * edit the saved VELMORA.JSON or AV.DAT in between. The state hash is the common yardstick: it
 * must move with the game's state and stay put for saves, previews and view settings. Warnings are
 * part of the expected behaviour, so many tests count matching lines in a LogCapture, which has to
 * exist before the action it watches.
 */
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vlm/app/session.hpp>
#include <vlm/core/bytes.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/world/exe_tables.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::GameSession;
using cli::test::twin_tables;
using vlm::test::LogCapture;
using vlm::test::TempDir;

namespace {

/// A game folder with the twin map as MAP03.
struct TwinGame {
    // Has to come before map, whose initialiser uses it. The constructor body then fills the
    // folder, once both members exist.
    TempDir dir;
    fs::path map = dir / "MAP03";
    TwinGame() { cli::test::write_twin_game(dir.path()); }
};

// Scenario 3 with no mods, and the last argument false, so the news of the first new game stays
// out of the way. Passing null tables gives a game without transport.
std::unique_ptr<GameSession> new_game(const fs::path& map, bool modern = false,
                                      const world::GameTables* tables = &twin_tables()) {
    sim::RuleOptions options;
    options.modern = modern;
    return GameSession::new_game(map, 3, tables, options, {}, nullptr, nullptr, false);
}

// Always passes the transport tables, even for a save made by an economy-only game.
std::unique_ptr<GameSession> load(const fs::path& folder) {
    return GameSession::load_folder(folder, &twin_tables(), {}, {}, nullptr, nullptr);
}

// Reads the sidecar straight from disk, past the session, so a test sees what was really written.
// Together with write_sidecar it lets a test alter a save between two loads.
save::Sidecar read_sidecar(const fs::path& folder) {
    return save::Sidecar::from_json_text(vlm::test::read_file(folder / "VELMORA.JSON"));
}

void write_sidecar(const fs::path& folder, const save::Sidecar& sidecar) {
    vlm::test::write_file(folder / "VELMORA.JSON", sidecar.to_json());
}

void steps(GameSession& session, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i)
        session.step();
}

} // namespace

// The tables decide the kind of game: with them there is a network and a city, without them both
// are null and the session uses the shared default world.
TEST(GameSession, NewGameWithAndWithoutTransport) {
    LogCapture log;
    TwinGame game;
    const auto transport = new_game(game.map);
    ASSERT_NE(transport->network(), nullptr);
    EXPECT_NE(transport->city(), nullptr);
    EXPECT_EQ(transport->name(), "TWINTON");
    EXPECT_EQ(transport->scenario(), 3u);
    EXPECT_FALSE(transport->start().from_save);
    const auto economy = new_game(game.map, false, nullptr);
    EXPECT_EQ(economy->network(), nullptr);
    EXPECT_EQ(economy->city(), nullptr);
    EXPECT_EQ(&economy->world(), &sim::default_world());
    // Both sessions log the start line, hence 2, while only the one without tables adds "economy
    // only".
    EXPECT_EQ(log.lines_with("(scenario 3) from " + game.map.string() + ": cash ").size(), 2u);
    EXPECT_EQ(log.lines_with("units, economy only").size(), 1u);
    // Serials grow with each session made in the process, so the later session has the larger one.
    EXPECT_GT(economy->serial(), transport->serial());
    steps(*economy, 400);
    EXPECT_EQ(economy->ticks(), 400u);
    EXPECT_EQ(economy->save(game.dir / "ECO").problems.size(), 0u);
    // The economy-only save is loaded with tables present and still has to give the town name
    // back.
    EXPECT_EQ(load(game.dir / "ECO")->name(), "TWINTON");
}

// One case fails because the folder is missing, the other because the scenario number 11 is
// refused. Both have to surface as SessionError; another exception type would escape the catch and
// fail the test.
TEST(GameSession, FailuresAreSessionErrors) {
    LogCapture log;
    TwinGame game;
    struct Case {
        fs::path folder;
        std::uint32_t scenario;
        std::string start;
    };
    const Case cases[] = {
        {game.dir / "NONE", 1, (game.dir / "NONE").string() + " cannot be read: "},
        {game.map, 11, "new game on " + game.map.string() + " (scenario 11) failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        try {
            GameSession::new_game(c.folder, c.scenario, &twin_tables(), {}, {}, nullptr, nullptr, false);
            ADD_FAILURE() << "no error";
        } catch (const app::SessionError& error) {
            // rfind with position 0 tests for a prefix: it returns 0 only when the message begins
            // with the text. What follows the prefix is left open.
            EXPECT_EQ(std::string(error.what()).rfind(c.start, 0), 0u) << error.what();
        }
    }
}

// Flips single bits in the live map layers and expects the hash to follow. A layer or an end of a
// layer left out of the hash would show up as an unchanged value.
TEST(GameSession, StateHashCoversEveryMapLayer) {
    TwinGame game;
    const auto session = new_game(game.map, true);
    steps(*session, 100);
    const std::string hash = session->state_hash();
    // A reference to the session's own layers, not a copy, so the pointers in the table below
    // change the running game.
    sim::transport::MapLayers& layers = session->network()->layers;
    // One byte of each map file, at either end of its layer: the high byte of a word included.
    struct Case {
        const char* file;
        std::uint8_t* byte;
    };
    // Steps one byte back from the end of the array, whatever the element size. For 16-bit
    // elements on a little-endian machine that is the high byte of the last word.
    const auto last = [](auto& values) { return reinterpret_cast<std::uint8_t*>(values.data() + values.size()) - 1; };
    // clang-format off
    const Case cases[] = {
        {"MB", layers.mb.data()},          {"MB end", last(layers.mb)},
        {"MR", reinterpret_cast<std::uint8_t*>(layers.mr.data())}, {"MR high", last(layers.mr)},
        {"MH", layers.mh.data()},          {"MA end", last(layers.ma)},
        {"DR", layers.track_rows.data()},  {"DR end", last(layers.track_rows)},
        {"DC high", last(layers.uses)},
    };
    // clang-format on
    for (const Case& c : cases) {
        *c.byte ^= 0x40;
        EXPECT_NE(session->state_hash(), hash) << c.file;
        *c.byte ^= 0x40;
        // The second XOR with 0x40 restores the byte, so the hash must return to its first value.
        // This shows that it depends on the present contents alone.
        EXPECT_EQ(session->state_hash(), hash) << c.file;
    }
    // The catalogue is checked at the first and last byte of the DB file's size, the part that
    // goes into a save.
    for (const std::size_t offset : {std::size_t{0}, save::save_file_info(save::SaveFile::db).size - 1}) {
        const std::uint8_t kept = layers.catalogue[offset];
        layers.catalogue[offset] = static_cast<std::uint8_t>(kept ^ 0x40);
        EXPECT_NE(session->state_hash(), hash) << "DB " << offset;
        layers.catalogue[offset] = kept;
        EXPECT_EQ(session->state_hash(), hash) << "DB " << offset;
    }
    // Saving in between writes the same layers into the set: the hash stays.
    session->save(game.dir / "S");
    EXPECT_EQ(session->state_hash(), hash);
}

// A modern game records a checkpoint on the step that completes the interval, not one step
// earlier, and a classic game records none.
TEST(GameSession, CheckpointEveryModernWeek) {
    TwinGame game;
    const auto modern = new_game(game.map, true);
    const auto classic = new_game(game.map, false);
    steps(*modern, GameSession::checkpoint_interval - 1);
    EXPECT_TRUE(modern->checkpoints().empty());
    modern->step();
    ASSERT_EQ(modern->checkpoints().size(), 1u);
    // The tick count starts at 0, so the first checkpoint carries the length of the interval
    // itself.
    EXPECT_EQ(modern->checkpoints()[0].tick, 52416u);
    // A checkpoint keeps only the first 16 of the hash's 64 characters, so compare it with a
    // prefix and never with the full hash.
    EXPECT_EQ(modern->checkpoints()[0].hash, modern->state_hash().substr(0, 16));
    steps(*classic, GameSession::checkpoint_interval);
    EXPECT_TRUE(classic->checkpoints().empty());
    // The monthly history follows a modern game only: a week gives the one sample of its month,
    // which the save carries.
    EXPECT_EQ(modern->insights().samples.size(), 1u);
    EXPECT_TRUE(classic->insights().empty());
    // The hash is of the game: hashing again, or saving in between, changes nothing.
    const std::string hash = modern->state_hash();
    EXPECT_EQ(hash.size(), 64u);
    modern->save(game.dir / "S");
    EXPECT_EQ(modern->state_hash(), hash);
    const save::Sidecar saved = read_sidecar(game.dir / "S");
    const save::Json* history = saved.extra.find("history");
    ASSERT_NE(history, nullptr);
    // Parses the saved history with the game's own reader and compares samples, so the layout of
    // the JSON does not matter here.
    EXPECT_EQ(app::Insights::from_json(*history).samples, modern->insights().samples);
}

// Rewrites a saved sidecar with missing, outdated and invalid members, then follows it through
// load, play, save and another load. Bad entries are dropped one by one with a log line or a quiet
// omission, and the good ones beside them survive.
TEST(GameSession, SidecarMembersSurviveALoad) {
    LogCapture log;
    TwinGame game;
    const fs::path first = game.dir / "SAV01";
    ASSERT_TRUE(new_game(game.map)->save(first).problems.empty());
    save::Sidecar sidecar = read_sidecar(first);
    // A version above what this program writes brings the "newer release" warning. The load still
    // goes ahead, and the number is expected again in the next save.
    sidecar.version = 3;
    // Without the stored clock the load has to fall back to random state 1 and tick 0, as checked
    // below.
    sidecar.extra.erase("rng");
    sidecar.extra.set("message_log", save::Json::array());
    // The second sample has 13 as its second number and is dropped on reading; the first is kept.
    sidecar.extra.set("history", save::Json::parse(R"({"samples":[[3,4,10,20,30,40],[3,13,0,0,0,0]]})"));
    // Only the first entry is valid. The others each break one rule: ys is -31 instead of -30, a
    // cell has three numbers, the tool is 24, or the cell list is empty. That gives four log lines
    // and one reservation.
    sidecar.extra.set("reservations", save::Json::parse(R"([
        {"tool":12,"variant":0,"group":0,"storeys":0,"x":5,"ys":-30,"view_level":3,"level":3,"cells":[[5,6]]},
        {"tool":12,"variant":0,"group":0,"storeys":0,"x":5,"ys":-31,"view_level":3,"level":3,"cells":[[5,6]]},
        {"tool":12,"variant":0,"group":0,"storeys":0,"x":5,"ys":0,"view_level":3,"level":3,"cells":[[1,2,3]]},
        {"tool":24,"variant":0,"group":0,"storeys":0,"x":5,"ys":0,"view_level":3,"level":3,"cells":[[5,6]]},
        {"tool":12,"variant":0,"group":0,"storeys":0,"x":5,"ys":0,"view_level":3,"level":3,"cells":[]}])"));
    // Two recorded mods, while load passes no mods at all. Their records must be kept and written
    // back, or a session without mods would strip them from the save.
    for (const char* id : {"a", "b"}) {
        save::SavedMod mod;
        mod.id = id;
        mod.version = "1.0.0";
        sidecar.mods.push_back(mod);
    }
    write_sidecar(first, sidecar);

    const auto loaded = load(first);
    EXPECT_TRUE(loaded->start().from_save);
    EXPECT_EQ(loaded->simulation().rng.state, 1u);
    EXPECT_EQ(loaded->simulation().rng.ticks, 0u);
    for (const std::string line :
         {"no random clock in the save; the nominal clock starts at 0", "was saved by a newer release (Velmora",
          ", save version 3); it may not work correctly",
          "the game uses 2 mod(s), but this session runs without mods; their records are kept"})
        EXPECT_EQ(log.lines_with(line).size(), 1u) << line;
    EXPECT_EQ(log.lines_with("sidecar 'reservations': an entry is not a valid site; dropped").size(), 4u);
    EXPECT_EQ(loaded->city()->state.reservations.size(), 1u);
    EXPECT_EQ(loaded->city()->state.reservations[0].ys, -30);

    const fs::path second = game.dir / "SAV02";
    steps(*loaded, 10);
    ASSERT_TRUE(loaded->save(second).problems.empty());
    // Saves into the same folder a second time, so writing over an existing set is covered too.
    ASSERT_TRUE(loaded->save(second).problems.empty());
    const save::Sidecar back = read_sidecar(second);
    // The log was set to an empty array above, and an empty log is left out of the save.
    EXPECT_EQ(back.extra.find("message_log"), nullptr);
    // The history is read as the game keeps it: its bad sample is dropped, the rest written back.
    ASSERT_NE(back.extra.find("history"), nullptr);
    EXPECT_EQ(back.extra.find("history")->dump(), R"({"version":1,"samples":[[3,4,10,20,30,40]],"vehicles":[]})");
    EXPECT_EQ(loaded->insights().samples.size(), 1u);
    EXPECT_EQ(back.extra.find("reservations")->items().size(), 1u);
    EXPECT_EQ(back.extra.find("remake_extras")->dump(), R"(["reservations"])");
    // One surviving reservation is enough to mark the save as remake only, and the two flags must
    // then disagree.
    EXPECT_TRUE(back.remake_only);
    EXPECT_FALSE(back.vanilla);
    EXPECT_EQ(back.mods.size(), 2u);
    EXPECT_EQ(back.version, 3u);
    const save::Json* rng = back.extra.find("rng");
    ASSERT_NE(rng, nullptr);
    // The clock restarted from 0 and ten steps were run, so 10 is stored.
    EXPECT_EQ(rng->find("ticks")->as_int(0), 10);

    // A negative clock reads as 0, a message log keeps its valid entries, a history without
    // samples or vehicles is left out.
    sidecar = back;
    // Starts from a copy of the saved clock, so only the tick count becomes invalid and the rest
    // stays as the game wrote it.
    save::Json clock = *rng;
    clock.set("ticks", save::Json::from_int(-5));
    sidecar.extra.set("rng", clock);
    const std::string entry = R"({"date":"003-04-01 08","kind":"bank","speaker":"BANK","text":"x"})";
    // The second entry has a text but no date, kind or speaker, so it is dropped and the log keeps
    // one message.
    sidecar.extra.set("message_log", save::Json::parse("[" + entry + R"(,{"text":"x"}])"));
    sidecar.extra.set("history", save::Json::parse(R"({"months":[1,2]})"));
    write_sidecar(second, sidecar);
    const auto again = load(second);
    EXPECT_EQ(again->simulation().rng.ticks, 0u);
    ASSERT_TRUE(again->save(second).problems.empty());
    EXPECT_EQ(again->message_log().size(), 1u);
    const save::Sidecar last = read_sidecar(second);
    ASSERT_NE(last.extra.find("message_log"), nullptr);
    EXPECT_EQ(last.extra.find("message_log")->dump(), "[" + entry + "]");
    // The history given had only "months", with neither samples nor vehicles, so nothing is left
    // to write and the member disappears.
    EXPECT_EQ(last.extra.find("history"), nullptr);
}

// Each feature the original cannot run is named in the save, which is then no plain game.
TEST(GameSession, SavesNameTheFeaturesTheOriginalCannotRun) {
    using sim::city::BuildingMark;
    using Change = std::function<void(GameSession&)>;
    // Returns a change that sets one building mark, so the table can name the mark instead of
    // repeating a lambda.
    const auto mark = [](BuildingMark which) {
        return [which](GameSession& s) { s.city()->state.building_marks[static_cast<std::size_t>(which)] = 1; };
    };
    // Places a project start directly in the list of executed commands without running it. The
    // save looks at that list, so this is enough to test the build_over argument with 1 and 0.
    const auto project_started = [](std::int32_t build_over) {
        return [build_over](GameSession& s) {
            s.simulation().executed.push_back({{0, false, sim::cmd::SuperProjectStart{1, build_over}}, {}});
        };
    };
    struct Case {
        const char* what;
        Change change;
        const char* extras; ///< "remake_extras" as written; null: no such member
    };
    const Case cases[] = {
        {"nothing", [](GameSession&) {}, nullptr},
        {"build_over", mark(BuildingMark::built_over), R"(["build_over"])"},
        {"sp_build_over",
         [&](GameSession& s) {
             // The mark alone gives "build_over". The executed project start with build_over 1
             // adds "sp_build_over"; the next case passes 0 and adds nothing.
             mark(BuildingMark::built_over)(s);
             project_started(1)(s);
         },
         R"(["build_over","sp_build_over"])"},
        {"a project without build-over",
         [&](GameSession& s) {
             mark(BuildingMark::built_over)(s);
             project_started(0)(s);
         },
         R"(["build_over"])"},
        {"demolish", mark(BuildingMark::town_building_bought), R"(["demolish"])"},
        {"reservations", [](GameSession& s) { s.city()->state.has_reservations = 1; }, R"(["reservations"])"},
        {"demolish_town", mark(BuildingMark::town_cell_removed), R"(["demolish_town"])"},
        {"more_ports: ports", [](GameSession& s) { s.city()->state.port_count = 6; }, R"(["more_ports"])"},
        {"more_ports: ship count", [](GameSession& s) { s.simulation().state.ships.ship_current = 5; },
         R"(["more_ports"])"},
        {"more_ports: a sixth ship",
         [](GameSession& s) {
             // records[5] is the sixth ship. It counts through its in_use flag although
             // ship_current is not touched, so either sign alone marks the save.
             auto& records = s.simulation().state.ships.records;
             records.resize(6);
             records[5].in_use = 1;
         },
         R"(["more_ports"])"},
        {"more_airports", [](GameSession& s) { s.city()->state.airport_count = 2; }, R"(["more_airports"])"},
        {"more_buses", [](GameSession& s) { s.network()->vehicles.back().model = 1; }, R"(["more_buses"])"},
        {"player_portals", [](GameSession& s) { s.network()->player_portal_built = 1; }, R"(["player_portals"])"},
        {"monorail_station_track", [](GameSession& s) { s.network()->monorail_station_track = 1; },
         R"(["monorail_station_track"])"},
        {"a negative ship count", [](GameSession& s) { s.simulation().state.ships.ship_current = -1; }, nullptr},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder and session for every case, so that no mark from an earlier case can
        // reach a later save.
        TwinGame game;
        const auto session = new_game(game.map);
        c.change(*session);
        const fs::path slot = game.dir / "SAV01";
        ASSERT_TRUE(session->save(slot).problems.empty());
        const save::Sidecar back = read_sidecar(slot);
        const save::Json* extras = back.extra.find("remake_extras");
        // "none" stands for a missing member on both sides, which keeps an absent list distinct
        // from an empty one.
        EXPECT_EQ(extras ? extras->dump() : std::string("none"), c.extras ? c.extras : "none");
        EXPECT_EQ(back.remake_only, c.extras != nullptr);
        EXPECT_EQ(back.vanilla, c.extras == nullptr);
        // The slot reader has to reach the same verdict from the files as the sidecar flags: plain
        // matches vanilla, and remake_only matches its namesake.
        const app::SlotInfo info = app::read_slot_info(slot);
        EXPECT_EQ(info.plain, c.extras == nullptr);
        EXPECT_EQ(info.remake_only, c.extras != nullptr);
    }
}

// Compares what a slot list shows with the session that wrote the slot, then feeds the reader
// damaged or incomplete folders. The reader must give an answer for each and never throw.
TEST(SlotInfo, WhatTheListsShow) {
    LogCapture log;
    TwinGame game;
    const fs::path slot = game.dir / "SAV01";
    const auto session = new_game(game.map);
    steps(*session, 312 * 30);
    ASSERT_TRUE(session->save(slot).problems.empty());
    const app::SlotInfo info = app::read_slot_info(slot);
    EXPECT_TRUE(info.used);
    EXPECT_EQ(info.scenario, 3u);
    EXPECT_EQ(info.name, "TWINTON");
    EXPECT_EQ(info.day, session->simulation().state.day);
    EXPECT_TRUE(info.plain);
    EXPECT_FALSE(info.has_mods);
    // A folder that does not exist reads as a default SlotInfo, the same as an unused slot.
    EXPECT_EQ(app::read_slot_info(game.dir / "NONE"), app::SlotInfo{});

    const std::string av = vlm::test::read_file(slot / "AV.DAT");
    struct Case {
        std::string name;
        std::string av;      ///< AV.DAT's bytes
        std::string sidecar; ///< VELMORA.JSON, none when empty
        bool used;
        std::uint32_t scenario;
        std::string warning;
    };
    std::string unused = av;
    // With its first two bytes zero, AV.DAT gives no scenario. The slot then counts as used only
    // if the sidecar supplies one, under "catalogue" or "piece_layer".
    unused[0] = unused[1] = 0;
    // AV.DAT must have exactly 7168 bytes, so one byte less or more empties the slot. A scenario
    // of 70000, beyond 16 bits, is not accepted from the sidecar. A broken sidecar does no harm
    // when AV.DAT itself names the scenario.
    const Case cases[] = {
        {"short", av.substr(0, 7167), "", false, 0, "AV.DAT has 7167 bytes, expected 7168; slot shown as empty"},
        {"long", av + "x", "", false, 0, "AV.DAT has 7169 bytes, expected 7168; slot shown as empty"},
        {"catalogue", unused, R"({"format":"velmora-save","catalogue":{"scenario":4}})", true, 4, ""},
        {"pieces", unused, R"({"format":"velmora-save","piece_layer":{"scenario":5}})", true, 5, ""},
        {"too large", unused, R"({"format":"velmora-save","catalogue":{"scenario":70000}})", false, 0, ""},
        {"not json", av, "{", true, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = game.dir / c.name;
        vlm::test::write_file(folder / "AV.DAT", c.av);
        if (!c.sidecar.empty()) vlm::test::write_file(folder / "VELMORA.JSON", c.sidecar);
        const app::SlotInfo got = app::read_slot_info(folder);
        EXPECT_EQ(got.used, c.used);
        EXPECT_EQ(got.scenario, c.scenario);
        if (!c.warning.empty()) {
            // One log serves all cases. The two warnings differ in their byte count, 7167 and
            // 7169, so each can be counted once.
            EXPECT_EQ(log.lines_with(c.warning).size(), 1u);
        }
    }
}

// The minute is the counter divided by 5, rounded down: 299 gives 59 and 12 gives 2. From 300 up
// to 311 it reads 0, where plain division would give 60 and more.
TEST(SlotInfo, MinuteOfTheSubHourCounter) {
    TwinGame game;
    const fs::path slot = game.dir / "SAV01";
    ASSERT_TRUE(new_game(game.map)->save(slot).problems.empty());
    save::IoReport report;
    for (const auto& [sub_tick, minute] : {std::pair{299, 59}, {300, 0}, {311, 0}, {12, 2}}) {
        // Each round reads the set again and patches only the counter, so the rest of the slot
        // stays a valid save.
        save::SaveSet set = save::SaveSet::read(slot, save::SetKind::save, report);
        save::AvImage image = set.av();
        image.state.sub_tick = static_cast<std::uint16_t>(sub_tick);
        set.set_av(image, save::AvWriteMode::patch);
        set.write(slot, save::WriteKind::save, report);
        EXPECT_EQ(app::read_slot_info(slot).minute, minute) << sub_tick;
    }
}

// Stores values outside their ranges next to valid ones and reads them all back. Invalid settings
// come back as a default or a limit, and valid neighbours are untouched. None of it may move the
// state hash.
TEST(GameSession, ViewSettingsAreReadWithChecks) {
    LogCapture log;
    TwinGame game;
    const auto session = new_game(game.map);
    // Taken before any setting changes; the same value is expected after all of them.
    const std::string hash = session->state_hash();

    GameSession::MapWindows windows = session->map_windows();
    windows.windows[0].zoom = 3;
    // The level has to suit the zoom. Zoom 3 is itself invalid and reads as 1, and level 7 then
    // reads as 15.
    windows.windows[0].level = 7;
    windows.windows[1].zoom = 2;
    windows.windows[1].level = 20;
    windows.windows[1].mode = 0;
    windows.windows[1].second_mode = 9;
    windows.windows[1].extent = -4;
    windows.windows[1].x = 40;
    windows.split = 500;
    windows.second_shown = true;
    session->set_map_windows(windows);
    session->set_map_position(12, 34);
    GameSession::ToolChoices tools;
    // 9 lies just above the range 0..8 for this tool, so it reads as 0 with a warning. The 3 below
    // is valid and is kept, which shows that each variant is checked on its own.
    tools.variant[2] = 9;
    tools.variant[1] = 3;
    tools.group = 3;
    session->set_tool_choices(tools);
    session->set_diagram_vehicle(49);
    // The subsidiaries window's choice: category, line, market, view.
    session->simulation().state.carried_words = {4, 2, 1, 1};

    const GameSession::MapWindows read = session->map_windows();
    EXPECT_EQ(read.windows[0].zoom, 1);
    EXPECT_EQ(read.windows[0].level, 15);
    EXPECT_EQ(log.lines_with("AV zoom of map window 0 is 3, read as 1").size(), 1u);
    EXPECT_EQ(read.windows[1].zoom, 2);
    EXPECT_EQ(read.windows[1].level, 15);
    EXPECT_EQ(read.windows[1].mode, 1);
    EXPECT_EQ(read.windows[1].second_mode, 1);
    EXPECT_EQ(read.windows[1].extent, 0);
    EXPECT_EQ(read.windows[1].x, 40);
    // A split of 500 is brought back to 352.
    EXPECT_EQ(read.split, 352);
    EXPECT_TRUE(read.second_shown);
    EXPECT_EQ(session->map_position().x, 12);
    EXPECT_EQ(session->map_position().y, 34);
    const GameSession::ToolChoices choices = session->tool_choices();
    EXPECT_EQ(choices.variant[2], 0);
    EXPECT_EQ(choices.variant[1], 3);
    EXPECT_EQ(choices.group, 0);
    EXPECT_EQ(log.lines_with("AV 0x010a: variant 9 of tool 12 is outside 0..8, read as 0").size(), 1u);
    EXPECT_EQ(session->diagram_vehicle(), 49);
    // None of it is the game.
    EXPECT_EQ(session->state_hash(), hash);

    // A save keeps them.
    ASSERT_TRUE(session->save(game.dir / "SAV01").problems.empty());
    const auto loaded = load(game.dir / "SAV01");
    EXPECT_EQ(loaded->map_position().x, 12);
    EXPECT_EQ(loaded->map_windows().windows[1].x, 40);
    EXPECT_EQ(loaded->diagram_vehicle(), 49);
    EXPECT_EQ(loaded->simulation().state.carried_words, (std::array<std::int16_t, 4>{4, 2, 1, 1}));
}

// The slots accepted depend on the game. Without a network 55 is refused; with one it is stored,
// while -1, 50, 51 and 62 are refused in both the value and the log.
TEST(GameSession, DiagramVehicleSlots) {
    LogCapture log;
    TwinGame game;
    const auto economy = new_game(game.map, false, nullptr);
    economy->set_diagram_vehicle(55);
    EXPECT_EQ(log.lines_with("set_diagram_vehicle: slot 55 outside 0..49, not stored").size(), 1u);
    // A refused slot leaves the previous value alone, here the initial 0.
    EXPECT_EQ(economy->diagram_vehicle(), 0);
    economy->set_diagram_vehicle(49);
    EXPECT_EQ(economy->diagram_vehicle(), 49);
    const auto transport = new_game(game.map);
    transport->set_diagram_vehicle(55);
    EXPECT_EQ(transport->diagram_vehicle(), 55);
    transport->set_diagram_vehicle(3);
    EXPECT_EQ(transport->diagram_vehicle(), 3);
    for (const std::int32_t slot : {-1, 50, 51, 62})
        transport->set_diagram_vehicle(slot);
    EXPECT_EQ(transport->diagram_vehicle(), 3);
    // Five refusals in this log: one from the economy-only game and the four of the loop.
    EXPECT_EQ(log.lines_with("outside 0..49, not stored").size(), 5u);
}

// A rule change in a running game first has to pass the rule lock. A refused change leaves the
// rules hash as it was, and an accepted one changes it and logs the new hash.
TEST(GameSession, RuleChangeInTheRunningGame) {
    LogCapture log;
    TwinGame game;
    const auto session = new_game(game.map, true);
    const std::string before = session->rules_hash();
    // An option the running game's rule lock refuses, and one it allows.
    const sim::OptionInfo* locked = nullptr;
    const sim::OptionInfo* open = nullptr;
    // Asks the simulation which options are locked instead of naming them, so the test still holds
    // when the option table changes. It takes the first of each kind.
    for (const auto& option : sim::option_infos()) {
        // Only switches are considered, since the value tried is 1.
        if (!option.is_switch()) continue;
        const auto lock = session->simulation().rule_lock(sim::cmd::make_set_rule(option.key, 1));
        if (lock != sim::cmd::LockReason::none && !locked) locked = &option;
        if (lock == sim::cmd::LockReason::none && !open) open = &option;
    }
    ASSERT_NE(locked, nullptr);
    ASSERT_NE(open, nullptr);
    EXPECT_NE(session->change_rule(*locked, 1).code, sim::cmd::Code::ok);
    EXPECT_EQ(session->rules_hash(), before);
    EXPECT_EQ(log.lines_with(fmt::format("rule option {} = 1 refused in the running game: ", locked->key)).size(), 1u);
    EXPECT_EQ(session->change_rule(*open, 1).code, sim::cmd::Code::ok);
    EXPECT_NE(session->rules_hash(), before);
    // No step has run, so the line names tick 0.
    const auto lines = log.lines_with(fmt::format("rule option {} = 1 in the running game (tick 0): ", open->key));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("active, rules hash " + session->rules_hash()), std::string::npos) << lines[0];
}

// Edits and commands are tried on a copy of the network. Whether the trial works, throws or runs a
// command, the running game keeps its map, hash and journal.
TEST(GameSession, PreviewsLeaveTheGameAlone) {
    LogCapture log;
    TwinGame game;
    const auto session = new_game(game.map);
    const world::MapData before = session->current_map();
    const std::string hash = session->state_hash();

    const auto raised = session->preview_network([](sim::transport::Network& network) {
        // The copy is altered before the exception, so a preview that stops halfway must also be
        // discarded whole. The caller gets an empty result and the log gets the reason.
        network.layers.mh[5] = 9;
        throw std::runtime_error("no such cell");
    });
    EXPECT_FALSE(raised);
    EXPECT_EQ(log.lines_with("network preview: map of the copy not readable (no such cell)").size(), 1u);
    const auto changed = session->preview_network([](sim::transport::Network& network) { network.layers.mh[5] = 9; });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->files.mh[5], 9);
    // Confirms that the map did not hold 9 in this cell to begin with. Without this the check
    // above would pass even if the edit had no effect.
    EXPECT_NE(before.files.mh[5], 9);

    const auto preview = session->preview_map(sim::cmd::BankOpen{}, false);
    // The preview must report the same outcome as a plain trial of the command, so a player is not
    // shown a result the game would refuse.
    EXPECT_EQ(preview.result, session->simulation().try_command(sim::cmd::BankOpen{}, false));
    EXPECT_TRUE(preview.map);
    EXPECT_EQ(session->current_map().files.mh, before.files.mh);
    EXPECT_EQ(session->state_hash(), hash);
    // A previewed command must not enter the journal, since it never took place in the game.
    EXPECT_TRUE(session->simulation().journal.empty());

    // Without a network there is nothing to preview.
    EXPECT_FALSE(new_game(game.map, false, nullptr)->preview_network([](sim::transport::Network&) {}));
}

// Sets three news tables in memory, finds them in their save files and then in a loaded game. News
// numbers count from 1, so item 7 sits at byte 6 of its file and item 3 at byte 2.
TEST(GameSession, NewsMemoryTravelsInTheSave) {
    using sim::city::news_index;
    using sim::city::NewsTable;
    TwinGame game;
    const auto session = new_game(game.map);
    auto& memory = session->city()->state.news_memory;
    memory[news_index(NewsTable::follow_up_countdown, 7)] = 4;
    memory[news_index(NewsTable::running_countdown, 3)] = 5;
    // Sets the active bit with |= so the other bits of the control byte stay as they are. In
    // CJ.DAT it appears as 0x80.
    memory[news_index(NewsTable::control, 3)] |= sim::city::news_active;
    const fs::path slot = game.dir / "SAV01";
    ASSERT_TRUE(session->save(slot).problems.empty());
    EXPECT_EQ(vlm::test::read_file(slot / "CI.DAT")[6], 4);
    EXPECT_EQ(vlm::test::read_file(slot / "CE.DAT")[2], 5);
    EXPECT_NE(vlm::test::read_file(slot / "CJ.DAT")[2] & 0x80, 0);

    const auto loaded = load(slot);
    const auto& back = loaded->city()->state.news_memory;
    EXPECT_EQ(back[news_index(NewsTable::follow_up_countdown, 7)], 4);
    EXPECT_EQ(back[news_index(NewsTable::running_countdown, 3)], 5);
    // The loaded network is expected to know of the blocking news as well. Its 5 weeks equal the
    // running countdown stored for item 3.
    EXPECT_EQ(loaded->network()->blocked_news, 1);
    EXPECT_EQ(loaded->network()->blocked_news_weeks, 5);
}

// A save may still carry the retired option. At exactly 2,000,000,000 the option is ignored; above
// it, as with 3,000,000,000, the 64-bit cash tweak is turned on instead so the amount can be held.
TEST(GameSession, RetiredHigherCashCap) {
    TwinGame game;
    const fs::path slot = game.dir / "SAV01";
    ASSERT_TRUE(new_game(game.map)->save(slot).problems.empty());
    for (const std::int64_t cash : {std::int64_t{2'000'000'000}, std::int64_t{3'000'000'000}}) {
        SCOPED_TRACE(cash);
        LogCapture log("app=debug");
        save::IoReport report;
        save::SaveSet set = save::SaveSet::read(slot, save::SetKind::save, report);
        save::AvImage image = set.av();
        image.state.cash = cash;
        set.set_av(image, save::AvWriteMode::finish);
        // Replaces all options of the sidecar, so the retired one is the only option the load
        // sees.
        set.sidecar().options = save::Json::parse(R"({"tweak.higher_cash_cap":true})");
        set.write(slot, save::WriteKind::save, report);
        const auto loaded = load(slot);
        const bool over = cash > 2'000'000'000;
        EXPECT_EQ(loaded->simulation().rules.tweak_cash_64bit, over);
        // The two log lines exclude each other: each amount must give exactly one of them.
        EXPECT_EQ(log.lines_with("tweak.cash_64bit is turned on instead").size(), over ? 1u : 0u);
        EXPECT_EQ(log.lines_with("the retired option tweak.higher_cash_cap is ignored").size(), over ? 0u : 1u);
    }
}

// Only the last argument differs between the two games, so the news line can come from nothing
// else.
TEST(GameSession, FirstNewGameOfTheRunFiresItsNews) {
    TwinGame game;
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first);
        LogCapture log("app=debug");
        GameSession::new_game(game.map, 3, &twin_tables(), {}, {}, nullptr, nullptr, first);
        EXPECT_EQ(log.lines_with("first new game after the start: news 0x38 ").size(), first ? 1u : 0u);
    }
}

// The greeting is used only if its closing zero lies inside the same text window. Otherwise its
// length is unknown, and the game starts without it and logs that the text was not found.
TEST(GameSession, FirstGameGreetsOnlyWithAWholeTextOfTheProgramFile) {
    // A greeting of 70 bytes overruns the 60-byte message buffer, which the city log shows.
    const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const std::string text(70, 'G');
    // The closing zero becomes part of the string and is copied with it, so this window holds 71
    // bytes and the open one 70.
    const auto closed = bytes(text + '\0');
    const auto open = bytes(text);
    // 0x52D3 - 0x52C8 is 11, so eleven filler bytes put the text at the same address in a window
    // that starts earlier. The lookup must go by address and not by the start of a window.
    const auto open_inside = bytes(std::string(0x52D3 - 0x52C8, '\0') + text);
    struct Case {
        const char* name;
        std::vector<world::DgroupWindow> text_windows, tool_windows;
        bool greeted;
    };
    const Case cases[] = {
        {"text with its zero", {{0x52D3, closed}}, {}, true},
        {"text without its zero", {{0x52D3, open}}, {}, false},
        {"text without its zero inside a window", {{0x52C8, open_inside}}, {}, false},
        {"text in a window of the building tools", {}, {{0x52D3, closed}}, false},
    };
    TwinGame game;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, because twin_tables() is shared by the other tests and each case
        // replaces the text windows.
        world::GameTables tables = twin_tables();
        tables.text_windows = c.text_windows;
        // Adds to the tool windows instead of replacing them, so the tables the game needs stay in
        // place. A text found only there must not be used as the greeting.
        tables.tool_windows.insert(tables.tool_windows.end(), c.tool_windows.begin(), c.tool_windows.end());
        LogCapture log("app=debug,city=info");
        GameSession::new_game(game.map, 3, &tables, {}, {}, nullptr, nullptr, true);
        EXPECT_EQ(log.lines_with("message text of 70 bytes overran").size(), c.greeted ? 1u : 0u);
        EXPECT_EQ(log.lines_with("no greeting text DS:0x52d3 in the executable tables").size(), c.greeted ? 0u : 1u);
        // The news fires in every case: a missing greeting suppresses the message, not the event.
        EXPECT_EQ(log.lines_with("first new game after the start: news 0x38 ").size(), 1u);
    }
}

// One thread keeps reading the mod status, as a crash report would, while the main thread creates
// and destroys sessions with a ui mod. A reader must see whole lines or none at any moment.
TEST(GameSession, CrashReportWhileASessionIsDestroyed) {
    LogCapture log;
    TwinGame game;
    vlm::test::write_file(game.dir / "mods" / "uione" / "mod.json",
                          R"({"manifest":1,"id":"uione","name":"M","version":"1.0.0","authors":["A"],)"
                          R"("license":"MIT","game":"*","api":"1.0","contents":{"scripts":{"ui":"ui.lua"}}})");
    vlm::test::write_file(game.dir / "mods" / "uione" / "ui.lua", "vlm.on('ui.screen_opened', function() end)");
    const app::GameMods mods(game.dir / "mods", "en", {});
    // Both are atomic because two threads use them: done ends the reader, and torn collects its
    // findings for a check on the main thread.
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            // A line counts as torn when its key lacks the "mods." prefix or its value is empty.
            for (const auto& [key, value] : app::active_mod_status())
                if (key.rfind("mods.", 0) != 0 || value.empty()) ++torn;
        }
    });
    for (int round = 0; round < 5; ++round) {
        auto session = GameSession::new_game(game.map, 3, &twin_tables(), {}, {}, &mods, nullptr, false);
        // EXPECT and not ASSERT: a return at this point would destroy a thread that is still
        // joinable, which ends the whole program.
        EXPECT_NE(session->mods(), nullptr);
        session->notify_mods(scripting::UiEvent::screen_opened, "map");
        // Destroys the session at a known point inside the round, while the reader is still
        // polling.
        session.reset();
    }
    // Must be set before join, or the reader's loop would never end and join would wait forever.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // With the last session gone the status must be empty, so a later crash report names no mods
    // of a finished game.
    EXPECT_TRUE(app::active_mod_status().empty());
}

// The map carries a catalogue extension that cannot be used. The new game must fail with the tweak
// off and on, and the message must begin with the map's path so the player knows which map is at
// fault.
TEST(GameSession, UnusableCatalogueExtensionNamesTheMap) {
    LogCapture log;
    TempDir dir;
    cli::test::TwinMap twin;
    twin.extended_catalogue = true;
    cli::test::write_twin_map(dir / "MAP01", twin);
    for (const bool unlimited : {false, true}) {
        SCOPED_TRACE(unlimited);
        sim::RuleOptions options;
        options.tweak_unlimited_catalogue = unlimited;
        try {
            GameSession::new_game(dir / "MAP01", 1, &twin_tables(), options, {}, nullptr, nullptr, false);
            ADD_FAILURE() << "no error";
        } catch (const app::SessionError& error) {
            EXPECT_EQ(std::string(error.what()).rfind((dir / "MAP01").string() + ": ", 0), 0u) << error.what();
        }
    }
}
