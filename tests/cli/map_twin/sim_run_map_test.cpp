#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "twin_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::cli::test::sim;
using vlm::cli::test::TwinMap;
using vlm::test::lines_of;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string day_header =
    "date        moves  arrivals  boardings  portals  blocked  income0  income1  cost0  cost1  cash";
const std::string year_header =
    "date        R-IX    avg     trend  index phase holder size  pop   growth  storeys declines track  news cash";
const std::string palette_warning = " missing or not 6144 bytes; its palette words stay 0";

/// A game folder with the map folder in it and the program file beside them.
struct Game {
    explicit Game(const TwinMap& twin = {}, bool with_plt2 = true) : map(dir / "MAP03") {
        vlm::cli::test::write_twin_game(dir.path(), twin, with_plt2);
    }
    void write_exe(const std::vector<std::uint8_t>& bytes) const {
        write_file(exe, std::string(bytes.begin(), bytes.end()));
    }
    std::vector<std::string> run(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"run", "--map", map.string(), "--exe", exe.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    TempDir dir;
    fs::path map;
    fs::path exe = dir / "_.EXE";
};

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

/// The numbers of a table row after its date; for a day row moves, arrivals, boardings, portals,
/// blocked, income0, income1, cost0, cost1, cash.
std::vector<long long> numbers_after_date(const std::string& row) {
    std::istringstream in(row.substr(10));
    std::vector<long long> numbers;
    for (long long n = 0; in >> n;)
        numbers.push_back(n);
    return numbers;
}

/// The number after a label of the totals line, such as "news ".
long long total_of(const std::string& totals, const std::string& label) {
    const auto at = totals.find(" " + label);
    return at == std::string::npos ? -1 : std::stoll(totals.substr(at + 1 + label.size()));
}

std::vector<std::string> rows_after(const std::string& out, const std::string& header) {
    const auto lines = lines_of(out);
    const auto at = std::find(lines.begin(), lines.end(), header);
    return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, lines.end());
}

/// The table rows and the totals line of a run that is to succeed.
std::vector<std::string> table_of(const Game& game, const std::vector<std::string>& extra, const std::string& header) {
    const auto r = sim(game.run(extra));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return rows_after(r.out, header);
}

TEST(SimRunMapTwin, ThreeDaysPrintTheStartTheDayRowsAndTheTotalsAlikeTwice) {
    const Game game;
    const auto first = sim(game.run({"--days", "3"}));
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const auto lines = lines_of(first.out);
    ASSERT_EQ(lines.size(), 8u) << first.out;
    EXPECT_TRUE(lines[0].starts_with("rules hash sha256:")) << lines[0];
    // The train's loop is 32 cells of track; the base prices come from PLT1.COL's daylight palette in
    // spring.
    EXPECT_EQ(lines[1], "map TWINTON (scenario 3): city size 0 population 0 track length 32; economy index 0; "
                        "base prices B[1] 0x7629 B[2] 0x1313");
    EXPECT_TRUE(lines[2].starts_with("vehicles on the map: 2; subsidiaries 0 (value 0); start cash ")) << lines[2];
    EXPECT_EQ(lines[3], day_header);
    for (std::size_t d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(lines[4 + d].starts_with("0001-04-0" + std::to_string(2 + d) + "  ")) << lines[4 + d];
    }
    // The vehicles move every day and the train stops at its station.
    const auto day = numbers_after_date(lines[4]);
    ASSERT_EQ(day.size(), 10u) << lines[4];
    EXPECT_GT(day[0], 0) << lines[4];
    EXPECT_GT(day[1], 0) << lines[4];
    EXPECT_TRUE(lines[7].starts_with("totals: moves ")) << lines[7];
    EXPECT_TRUE(lines[7].ends_with("; outcome 0")) << lines[7];
    EXPECT_EQ(count_of(first.err, palette_warning), 0u) << first.err;

    const auto second = sim(game.run({"--days", "3"}));
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
}

TEST(SimRunMapTwin, AGameThatEndsSaysHowAfterTheTotals) {
    // A mod's rules end the game within its first day: no start cash, or a goal of one unit.
    struct Case {
        std::string name, rules, starts, ends;
    };
    const Case cases[] = {
        {"bankrupt", R"({"set":{"economy.newgame.cash":0}})", "game lost on 0001-04-01 ", ": bankrupt (cash <= 0)"},
        {"rich", R"({"set":{"economy.win_cash":1}})", "game won on 0001-04-01 ", " units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Game game;
        const fs::path mod = game.dir / "mods" / c.name;
        write_file(mod / "mod.json", R"({"manifest":1,"id":")" + c.name +
                                         R"(","name":"M","version":"1.0.0","authors":["A"],"license":"MIT",)"
                                         R"("game":"*","contents":{"rules":["rules.json"]}})");
        write_file(mod / "rules.json", c.rules);
        const auto r = sim(game.run({"--days", "30", "--mods-dir", (game.dir / "mods").string()}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 2u) << r.out;
        EXPECT_TRUE(lines[lines.size() - 2].starts_with("totals: ")) << r.out;
        EXPECT_TRUE(lines.back().starts_with(c.starts)) << lines.back();
        EXPECT_TRUE(lines.back().ends_with(c.ends)) << lines.back();
    }
}

TEST(SimRunMapTwin, TheDayRowsShowEachDaysCountsAndTheTotalsTheirSum) {
    const Game game;
    const auto rows = table_of(game, {"--days", "4"}, day_header);
    ASSERT_EQ(rows.size(), 5u) << testing::PrintToString(rows);
    long long moves = 0, arrivals = 0, boardings = 0;
    std::vector<std::vector<long long>> days;
    for (std::size_t d = 0; d < 4; ++d) {
        days.push_back(numbers_after_date(rows[d]));
        ASSERT_EQ(days.back().size(), 10u) << rows[d];
        moves += days.back()[0];
        arrivals += days.back()[1];
        boardings += days.back()[2];
    }
    EXPECT_EQ(rows[4].substr(0, rows[4].find(", blocked")), "totals: moves " + std::to_string(moves) + ", arrivals " +
                                                                std::to_string(arrivals) + ", boardings " +
                                                                std::to_string(boardings))
        << rows[4];
    // The day's running costs of trains and buses are booked and leave the cash.
    const long long cost0 = days[1][7];
    const long long cost1 = days[1][8];
    EXPECT_GT(cost0, 0) << rows[1];
    EXPECT_GT(cost1, 0) << rows[1];
    EXPECT_EQ(days[0][9] - days[1][9], cost0 + cost1) << rows[1];
}

TEST(SimRunMapTwin, ItsJournalReplaysToTheSameRows) {
    const Game game;
    const auto list = game.dir / "list.json";
    const auto journal = game.dir / "journal.json";
    write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": [
        {"tick": 100, "cmd": "set_fast_forward", "on": 1},
        {"tick": 3000, "cmd": "loan_take", "amount": 100000, "term": 2},
        {"tick": 9000, "cmd": "vehicle_reverse", "slot": 0}
    ]})");
    const auto live = sim(game.run({"--days", "3", "--commands", list.string(), "--journal", journal.string()}));
    ASSERT_EQ(live.exit_code, 0) << live.err;
    EXPECT_EQ(count_of(live.out, "cmd tick "), 3u) << live.out;
    EXPECT_NE(live.out.find("vehicle_reverse slot=0 -> ok"), std::string::npos) << live.out;
    const auto replay = sim(game.run({"--days", "3", "--commands", journal.string()}));
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_EQ(replay.out, live.out);
    // Without the loan and the turn the days differ: the commands really ran on the map.
    const auto plain = sim(game.run({"--days", "3"}));
    EXPECT_NE(rows_after(plain.out, day_header), rows_after(live.out, day_header));
}

// A journal named as the program file or a map file (in its own letter case, or through a link)
// is refused before the run: the game it runs on stays as it was.
TEST(SimRunMapTwin, ItsJournalNeverReplacesTheGameItRuns) {
    const Game game;
    fs::rename(game.map / "MB.DAT", game.map / "mb.dat");
    fs::create_symlink(game.map / "AV.DAT", game.dir / "link.json");
    const auto contents = [&] {
        std::string all;
        for (const auto& entry : fs::directory_iterator(game.map))
            all += vlm::test::read_file(entry.path());
        return all + vlm::test::read_file(game.exe);
    };
    const std::string before = contents();
    for (const fs::path& journal : {game.exe, game.map / "mb.dat", game.dir / "link.json"}) {
        SCOPED_TRACE(journal.string());
        const auto r = sim(game.run({"--days", "1", "--journal", journal.string()}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("sim run: cannot write the journal " + journal.string() + ": it is a file being read"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("date "), std::string::npos) << r.out;
        EXPECT_TRUE(contents() == before);
    }
    const auto beside = sim(game.run({"--days", "1", "--journal", (game.map / "journal.json").string()}));
    EXPECT_EQ(beside.exit_code, 0) << beside.err;
}

TEST(SimRunMapTwin, OneYearPrintsTheStartRowAndTheNextFirstOfApril) {
    const Game game;
    const auto rows = table_of(game, {"--years", "1"}, year_header);
    ASSERT_EQ(rows.size(), 3u) << testing::PrintToString(rows);
    EXPECT_TRUE(rows[0].starts_with("0001-04-01  ")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("0002-04-01  ")) << rows[1];
    ASSERT_TRUE(rows[2].starts_with("totals: ")) << rows[2];
    // The growth and news columns count since the row before; together they make the run's totals.
    constexpr std::size_t growth = 8, news = 12;
    const auto start = numbers_after_date(rows[0]);
    const auto year = numbers_after_date(rows[1]);
    ASSERT_EQ(start.size(), 14u) << rows[0];
    ASSERT_EQ(year.size(), 14u) << rows[1];
    const std::string& totals = rows[2];
    EXPECT_EQ(start[growth] + year[growth], total_of(totals, "business ") + total_of(totals, "towers ") +
                                                total_of(totals, "steps ") + total_of(totals, "passages "))
        << totals;
    EXPECT_EQ(start[news] + year[news], total_of(totals, "news ")) << totals;
    EXPECT_GT(year[news], 0) << rows[1];
}

TEST(SimRunMapTwin, TheCityStartsWithTheSubsidiariesOfTheMap) {
    TwinMap twin;
    twin.subsidiaries = 3;
    const Game game(twin);
    const auto r = sim(game.run({"--days", "1"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nvehicles on the map: 2; subsidiaries 3 (value "), std::string::npos) << r.out;
}

TEST(SimRunMapTwin, FileNamesInLowerCaseRunTheSame) {
    const Game game;
    const auto upper = sim(game.run({"--days", "1"}));
    ASSERT_EQ(upper.exit_code, 0) << upper.err;
    for (const auto& entry : std::vector<fs::directory_entry>(fs::directory_iterator(game.map), {})) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        fs::rename(entry.path(), game.map / name);
    }
    const auto lower = sim(game.run({"--days", "1"}));
    ASSERT_EQ(lower.exit_code, 0) << lower.err;
    EXPECT_EQ(lower.out, upper.out);
}

TEST(SimRunMapTwin, ScenarioFromTheFolderName) {
    struct Case {
        std::string folder;
        std::string scenario;
        bool warned;
    };
    const Case cases[] = {{"MAP07", "7", false}, {"TWINMAP", "1", true}, {"MAP11", "1", true}, {"MAP00", "1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Game game;
        const fs::path renamed = game.dir / c.folder;
        fs::rename(game.map, renamed);
        game.map = renamed;
        const auto r = sim(game.run({"--days", "1"}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("map TWINTON (scenario " + c.scenario + "): "), std::string::npos) << r.out;
        EXPECT_EQ(count_of(r.err, "sim run: no scenario number in the folder name " + renamed.string() + "; using 1"),
                  c.warned ? 1u : 0u)
            << r.err;
    }
}

TEST(SimRunMapTwin, AMissingPaletteWarnsOnceAndTheRunGoesOn) {
    const Game game(TwinMap{}, /*with_plt2=*/false);
    fs::remove(game.dir / "BASE.DAT");
    fs::remove(game.dir / "DIP.DAT");
    const auto r = sim(game.run({"--days", "1"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_of(r.err, palette_warning), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "sim run: " + (game.dir / "PLT2.COL").string() + palette_warning), 1u) << r.err;
    EXPECT_EQ(rows_after(r.out, day_header).size(), 2u) << r.out;

    // The game folder is the map's parent unless --data names another.
    const auto elsewhere = sim(game.run({"--days", "1", "--data", (game.dir / "none").string()}));
    ASSERT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
    EXPECT_EQ(count_of(elsewhere.err, palette_warning), 3u) << elsewhere.err;
    EXPECT_NE(elsewhere.out.find("B[1] 0x7629 B[2] 0x0000\n"), std::string::npos) << elsewhere.out;
}

TEST(SimRunMapTwin, TheDisplayFileSaysWhetherThePricesFollowTheTimeOfDay) {
    struct Case {
        std::string name;
        std::optional<std::string> dip;
        std::string prices; // while the map loads, at 1:00: palette 0 by the time of day, palette 3 by daylight
    };
    const Case cases[] = {
        {"switch off", std::string(16, '\0'), "B[2] 0x1313"},
        {"switch on", std::string(15, '\0') + '\1', "B[2] 0x1010"},
        {"short file", std::string(15, '\0'), "B[2] 0x1010"},
        {"no file", std::nullopt, "B[2] 0x1010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Game game;
        if (c.dip)
            write_file(game.dir / "DIP.DAT", *c.dip);
        else
            fs::remove(game.dir / "DIP.DAT");
        const auto r = sim(game.run({"--days", "1"}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("base prices B[1] 0x7629 " + c.prices + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(count_of(r.err, palette_warning), 0u) << r.err;
    }
}

TEST(SimRunMapTwin, RefusedFoldersAndProgramFiles) {
    struct Case {
        std::string name;
        TwinMap twin;
        std::vector<std::string> extra;
        int exit_code;
        std::string message; // "{map}" and "{exe}" stand for the paths of the map folder and program file
    };
    auto unknown = vlm::cli::test::twin_exe();
    unknown.back() ^= 1;
    const Case cases[] = {
        {"unknown build", {}, {}, 1, "unknown _.EXE build (size "},
        {"extended catalogue",
         {true, true},
         {},
         1,
         "sim run: {map} uses the remake-only unlimited cell catalogue (600 DB rows;"},
        {"extended catalogue with the option",
         {true, true},
         {"--option", "tweak.unlimited_catalogue=on"},
         1,
         "sim run: {map} uses the remake-only unlimited cell catalogue (600 DB rows;"},
        {"no AT.DAT", {false, false}, {}, 1, "command 'sim' failed: "},
        {"short PB.DAT", {}, {}, 1, "sim run: {map} is not a complete map/save folder (see the errors above)"},
        {"sidecar not an object", {}, {}, 1, "sim run: {map} cannot be read: VELMORA.JSON: "},
        // Refused at once: a huge file is judged from its first bytes or its size before it is read.
        {"huge file", {}, {}, 1, "{exe}: not a DOS executable (no MZ signature)"},
        {"huge program file", {}, {}, 1, "{exe}: 10737418240 bytes, more than the limit of 16777216"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Game game(c.twin);
        if (c.name == "unknown build") game.write_exe(unknown);
        if (c.name == "short PB.DAT") write_file(game.map / "PB.DAT", std::string(100, '\0'));
        if (c.name == "sidecar not an object") write_file(game.map / "VELMORA.JSON", "[]");
        if (c.name.starts_with("huge")) {
            write_file(game.exe, c.name == "huge program file" ? "MZ" : "");
            vlm::test::run_tool_ok({"truncate", "-s", "10G", game.exe.string()});
        }
        auto args = game.run({"--days", "1"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = sim(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        std::string message = c.message;
        if (const auto at = message.find("{map}"); at != std::string::npos) message.replace(at, 5, game.map.string());
        if (const auto at = message.find("{exe}"); at != std::string::npos) message.replace(at, 5, game.exe.string());
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("date "), std::string::npos) << r.out;
    }
}

TEST(SimRunMapTwin, MapAndProgramFileGoTogether) {
    const Game game;
    for (const auto& args : {std::vector<std::string>{"run", "--days", "1", "--map", game.map.string()},
                             std::vector<std::string>{"run", "--days", "1", "--exe", game.exe.string()}}) {
        const auto r = sim(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("sim run: --map and --exe go together"), std::string::npos) << r.err;
    }
}

// A large station whose build stage cannot lay its rows is refused by the click itself: nothing is
// charged and no record is left, so that a second click is refused the same way and not for a record
// that stands without its station.
TEST(SimRunMapTwin, AStationIsRefusedWhereItsBuildStageCannotLayItsRows) {
    using vlm::cli::test::grid_step;
    using vlm::cli::test::Loop;
    using vlm::cli::test::loop_cell;
    // The first building cell of a station beside the loop's second side, outside the loop (its
    // record cell is two cells on along direction 3). On the raised map the 3 x 3 cells from the
    // cell above it stand a level higher than the track, the track itself not.
    const auto first = grid_step(loop_cell(Loop{}, 0, 1), 5);
    TwinMap raised;
    raised.patch_x = first.first;
    raised.patch_y = first.second - 1;
    // The map, the station type, the executor's outcome and the tool's own code of the first and the
    // second click, and the cash after the first.
    struct Case {
        bool raised;
        int type;
        const char* first;
        const char* second;
        const char* cash;
    };
    const Case cases[] = {
        {false, 4, "ok message (0x0, 0x0) code 1 amount 75 index 1",
         "position_refused message (0x0, 0x0) code -5 amount 0 index -1", "12499921"},
        {true, 4, "position_refused message (0x0, 0x0) code -21 amount 0 index -1",
         "position_refused message (0x0, 0x0) code -21 amount 0 index -1", "12499996"},
        {true, 0, "position_refused message (0x0, 0x0) code -3 amount 0 index -1",
         "position_refused message (0x0, 0x0) code -3 amount 0 index -1", "12499996"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raised ? "raised" : "flat") + " type " + std::to_string(c.type));
        const Game game(c.raised ? raised : TwinMap{});
        const fs::path list = game.dir / "stations.json";
        std::string commands;
        for (const int tick : {6, 7})
            commands += std::string(tick == 6 ? "" : ",\n") + "{\"tick\":" + std::to_string(tick) +
                        ",\"cmd\":\"station_tool\",\"bus\":0,\"type\":" + std::to_string(c.type) +
                        ",\"x\":" + std::to_string(first.first) + ",\"ys\":" + std::to_string(first.second - 6) +
                        ",\"view_level\":3,\"rails\":0}";
        write_file(list, "{\"format\":\"velmora-commands\",\"version\":1,\"commands\":[\n" + commands + "]}\n");
        std::vector<std::string> args = {vlm::cli::test::self_path().string(), std::string(vlm::cli::test::tool_switch),
                                         "--log-level", "warn,cmd=debug", "sim"};
        for (const auto& arg : game.run({"--days", "1", "--commands", list.string()}))
            args.push_back(arg);
        const auto r = vlm::test::run_tool(args, {"VELMORA_LOG="});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        ASSERT_NE(r.out.find("start cash 12499996\n"), std::string::npos) << r.out;
        // The executor's lines of the two clicks, in order: a refused click books nothing and keeps
        // no record, so the second is refused for the same reason.
        const auto first_click = r.err.find(" -> " + std::string(c.first) + " news false; cash " + c.cash + "\n");
        ASSERT_NE(first_click, std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" -> " + std::string(c.second), first_click + 1), std::string::npos) << r.err;
    }
}

// A real program file, never part of the repository: VELMORA_TEST_EXE names the player's own copy.
TEST(SimRunMapTwin, RunsTheMapWithARealProgramFile) {
    const char* real = std::getenv("VELMORA_TEST_EXE");
    if (real == nullptr || *real == '\0') GTEST_SKIP() << "VELMORA_TEST_EXE is not set";
    const Game game;
    auto args = game.run({"--days", "3"});
    args[4] = real;
    const auto first = sim(args);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(rows_after(first.out, day_header).size(), 4u) << first.out;
    EXPECT_EQ(sim(args).out, first.out);
}

} // namespace
