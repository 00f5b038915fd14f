#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <vlm/core/sha256.hpp>

#include "test_support.hpp"
#include "twin_fixtures.hpp"

namespace vlm::cli::test {
namespace {

namespace fs = std::filesystem;
using vlm::test::read_file;
using vlm::test::TempDir;
using vlm::test::write_file;

vlm::test::ToolResult map_edit(std::vector<std::string> args) {
    args.insert(args.begin(), {self_path().string(), std::string(tool_switch), "map", "edit"});
    return vlm::test::run_tool(args, {"VELMORA_LOG="});
}

std::string files_hash(const fs::path& folder) {
    core::Sha256 sha;
    for (const char* name : {"MB.DAT", "MR.DAT", "MH.DAT", "MA.DAT", "DC.DAT", "DB.DAT", "DR.DAT", "AP.DAT", "PB.DAT",
                             "AS.DAT", "SB.DAT", "AT.DAT", "AV.DAT"})
        sha.update(read_file(folder / name));
    return core::to_hex(sha.finish());
}

/// The twin game's program file, and the twin map without vehicles: its station is taken down
/// first, so that the script's own station and train are the only ones.
struct TwinEdit {
    TempDir dir;
    fs::path exe = dir / "_.EXE";
    fs::path map = dir / "TWINTON";
    TwinEdit() {
        write_twin_game(dir / "game");
        fs::copy_file(dir / "game" / "_.EXE", exe);
        TwinMap plain;
        plain.with_at = false;
        write_twin_map(map, plain);
    }
    vlm::test::ToolResult run(const std::string& script, std::vector<std::string> more = {}) {
        write_file(dir / "s.jsonl", script);
        std::vector<std::string> args = {
            map.string(), "--exe", exe.string(), "--script", (dir / "s.jsonl").string(), "--out", (dir / "M").string()};
        args.insert(args.end(), more.begin(), more.end());
        return map_edit(args);
    }
};

std::string at(GridCell cell) {
    return "[" + std::to_string(cell.first) + "," + std::to_string(cell.second) + "]";
}

/// The twin map's loop with the station, and the cells the scripts below build on: the first cell of
/// station 0's building row, the loop's corner, the first building cell of a new station (type 0:
/// along direction 3, beside the loop's side back to the corner, outside the loop) and its record
/// cell, and the cell on the loop's third side where the train goes.
const Loop loop;
const GridCell old_station = grid_step(station_cell(), 1, 2);
const GridCell corner{loop.x, loop.y};
const GridCell new_station = grid_step(loop_cell(loop, 0, 1), 5);
const GridCell new_record = grid_step(new_station, 3, 2);
const GridCell placed = loop_cell(loop, 4, loop.across);

const std::string build_line =
    "{\"tool\":\"station\",\"at\":" + at(old_station) +
    ",\"level\":3,\"type\":1,\"remove\":true}\n"
    "# a rail spur out of the loop's corner, a station beside the loop, a train on the loop\n"
    "{\"tool\":\"rail\",\"from\":" +
    at(corner) + ",\"to\":" + at(grid_step(corner, 5, 3)) +
    ",\"level\":3}\n"
    "{\"tool\":\"station\",\"at\":" +
    at(new_station) +
    ",\"level\":3,\"type\":0}\n"
    "{\"cmd\":\"vehicle_buy\",\"slot\":0,\"model\":1}\n"
    "{\"tool\":\"place\",\"at\":" +
    at(placed) + ",\"slot\":0}\n";

TEST(MapEditTwin, ToolStepsBuildAStationAndPutATrainOnTheMap) {
    TwinEdit edit;
    const auto r = edit.run(build_line);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const fs::path m = edit.dir / "M";
    EXPECT_NE(r.out.find("5 line(s) applied, 0 refused\n"
                         "map 'TWINTON': 1 station(s), 1 bus stop(s), 1 vehicle(s) bought, 1 on the map; state " +
                         files_hash(m) + "\n"),
              std::string::npos)
        << r.out;
    // The new station stands where the tool put it, and the train is on the loop's third side.
    const std::string as = read_file(m / "AS.DAT");
    EXPECT_EQ(static_cast<unsigned char>(as[0]), new_record.first);
    EXPECT_EQ(static_cast<unsigned char>(as[1]), new_record.second);
    EXPECT_EQ(static_cast<unsigned char>(read_file(m / "AT.DAT")[0]) & 1, 1);
    EXPECT_NE(read_file(m / "MB.DAT"), read_file(edit.map / "MB.DAT"));

    // The run again from the saved map is no longer possible: the old station is gone.
    const auto again = map_edit({m.string(), "--exe", edit.exe.string(), "--script", (edit.dir / "s.jsonl").string(),
                                 "--out", (edit.dir / "M2").string()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.out.find("line 1: "), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("refused (sim_refused)"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(edit.dir / "M2"));
}

TEST(MapEditTwin, SmallStationsKeepTheirSizeUnderTheGamesRules) {
    TwinEdit edit;
    const std::string stage = "{\"tool\":\"stage\",\"at\":" + at(new_record) + ",\"level\":3,\"expand\":true}\n";
    const auto strict = edit.run(build_line + stage);
    EXPECT_EQ(strict.exit_code, 1) << strict.err;
    EXPECT_NE(strict.out.find("line 7: {\"cmd\":\"station_stage\",\"station\":0,\"expand\":1,\"view_level\":3} refused "
                              "(invalid_argument): {\"cmd\":\"station_stage\",\"station\":0,\"expand\":1,"
                              "\"view_level\":3}: station 0 is small (type 0) and keeps its size; only a large station "
                              "(type 4-7) can be expanded or reduced\nnothing saved"),
              std::string::npos)
        << strict.out;
    EXPECT_FALSE(fs::exists(edit.dir / "M"));

    // Under format_only a reduction passes the check and goes to the simulation.
    const auto loose = edit.run(build_line + "{\"tool\":\"stage\",\"at\":" + at(new_record) + ",\"level\":3}\n",
                                {"--strictness", "format_only", "--keep-going"});
    EXPECT_EQ(loose.out.find("keeps its size"), std::string::npos) << loose.out;
    EXPECT_NE(loose.out.find("saved "), std::string::npos) << loose.out << loose.err;

    // A stage where no station stands is a bad line, not a refusal.
    fs::remove_all(edit.dir / "M");
    const auto none = edit.run("{\"tool\":\"stage\",\"at\":[60,60],\"level\":3}\n");
    EXPECT_EQ(none.exit_code, 3);
    EXPECT_NE(none.err.find("line 1: tool stage: no station at (60, 60) level 3"), std::string::npos) << none.err;
}

TEST(MapEditTwin, NamesJunctionChoicesAndSuperProjectsReachTheFiles) {
    TwinEdit edit;
    const std::string script = build_line +
                               "{\"cmd\":\"set_stop_name\",\"bus\":0,\"record\":0,\"name\":\"Nordbahnhof\"}\n"
                               "{\"cmd\":\"set_stop_name\",\"bus\":1,\"record\":0,\"name\":\"Markt\"}\n"
                               "{\"cmd\":\"set_vehicle_name\",\"slot\":0,\"name\":\"Express 1\"}\n"
                               "{\"cmd\":\"vehicle_buy\",\"slot\":30,\"model\":43}\n"
                               "{\"cmd\":\"set_track_piece\",\"x\":60,\"y\":60,\"level\":3,\"sprite\":80}\n"
                               "{\"cmd\":\"set_track_piece\",\"x\":62,\"y\":60,\"level\":3,\"sprite\":142}\n"
                               "{\"cmd\":\"set_junction_choice\",\"x\":60,\"y\":60,\"level\":3,\"slot\":0,\"field\":0,"
                               "\"value\":1}\n"
                               "{\"cmd\":\"set_junction_choice\",\"x\":62,\"y\":60,\"level\":3,\"slot\":30,\"field\":2,"
                               "\"value\":3}\n"
                               "{\"cmd\":\"set_super_project\",\"project\":1,\"flag\":1,\"x\":0,\"y\":40,\"state\":1,"
                               "\"cells\":10}\n"
                               "{\"cmd\":\"set_super_project\",\"project\":0,\"flag\":0,\"x\":64,\"y\":6,\"state\":2,"
                               "\"cells\":0}\n";
    const auto r = edit.run(script);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const fs::path m = edit.dir / "M";
    const std::string as = read_file(m / "AS.DAT"), sb = read_file(m / "SB.DAT"), at = read_file(m / "AT.DAT");
    EXPECT_EQ(as.substr(16, 16), std::string("NORDBAHNHOF") + std::string(5, '\0'));
    EXPECT_EQ(sb.substr(16, 16), std::string("MARKT") + std::string(11, '\0'));
    const std::string ap = read_file(m / "AP.DAT"), pb = read_file(m / "PB.DAT");
    // The new switch's record holds train 0's choice; the junction's holds bus 30's field 2.
    const auto record_of = [](const std::string& table, std::size_t width, int x, int y) {
        for (std::size_t i = 0; i * width < table.size() && table[i * width] != 0; ++i)
            if (static_cast<unsigned char>(table[i * width]) == x &&
                static_cast<unsigned char>(table[i * width + 1]) == y)
                return static_cast<int>(i);
        return -1;
    };
    const int sw = record_of(ap, 7, 60, 60), junction = record_of(pb, 23, 62, 60);
    ASSERT_GE(sw, 0);
    ASSERT_GE(junction, 0);
    EXPECT_EQ(static_cast<unsigned char>(ap[static_cast<std::size_t>(sw) * 7 + 3]) & 1, 1);
    EXPECT_EQ(static_cast<unsigned char>(pb[static_cast<std::size_t>(junction) * 23 + 3]), 0x30);
    // Project 0 finished: its train stands in slot 50.
    constexpr std::size_t record = 64;
    EXPECT_NE(at[50 * record + 1], 0);
    EXPECT_EQ(at[51 * record + 1], 0);
    const std::string names = at.substr(0, 64);
    EXPECT_NE(names.find("EXPRESS 1"), std::string::npos);
    // The finished project's train stands in its portal: the map passes the vehicle rules and can
    // be exported.
    const auto validated = map_in(edit.dir.path(), {"validate", "M", "--exe", edit.exe.string()});
    EXPECT_EQ(validated.out.find("F-VEHICLE-PIECE"), std::string::npos) << validated.out;

    // Clearing both projects takes the lines off and empties slot 50 again.
    fs::remove_all(m);
    const auto cleared = edit.run(script + "{\"cmd\":\"clear_super_project\",\"project\":0}\n"
                                           "{\"cmd\":\"clear_super_project\",\"project\":1}\n");
    ASSERT_EQ(cleared.exit_code, 0) << cleared.out << cleared.err;
    EXPECT_EQ(read_file(m / "AT.DAT")[50 * record + 1], 0);
}

// A stop's record with x 0 would read as a free one: the next stop would take it over and leave the
// first stop's picture with no record. A stop cannot stand in column 0; one in column 1 takes the
// next record, and a later stop does not overwrite it.
TEST(MapEditTwin, ABusStopCannotStandInTheFirstColumn) {
    TwinEdit edit;
    // Open land along the map's left edge and a road from (0, 62) down to (2, 66): its cells
    // (0, 62), (0, 63), (1, 64), ... lie beside the stop cells below (type 1 stops face the road
    // along direction 3).
    std::string script;
    for (int x = 0; x < 4; ++x)
        for (int y = 58; y < 70; ++y)
            script += "{\"cmd\":\"set_cell_sprite\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                      ",\"level\":3,\"sprite\":0}\n";
    script += "{\"tool\":\"road\",\"from\":[0,62],\"to\":[2,66],\"level\":3}\n";
    // The 4 x 12 cells' lines and the road's come before the stops.
    const int first_stop_line = 4 * 12 + 2;
    // The stop's cell, whether it is refused for its cell, and the SB.DAT record it takes (the twin
    // map's own stop is record 0).
    struct Stop {
        GridCell cell;
        bool refused;
        int record;
    };
    const Stop stops[] = {{{0, 61}, true, -1}, {{1, 63}, false, 1}, {{0, 61}, true, -1}, {{2, 65}, false, 2}};
    for (const Stop& stop : stops)
        script += "{\"tool\":\"station\",\"bus\":true,\"type\":1,\"at\":" + at(stop.cell) + ",\"level\":3}\n";
    // The two refused stops make the exit code 1; what passed is saved.
    const auto r = edit.run(script, {"--keep-going"});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(std::to_string(first_stop_line + 1) + " line(s) applied, 2 refused\n"), std::string::npos)
        << r.out;
    const std::string sb = read_file(edit.dir / "M" / "SB.DAT");
    constexpr std::size_t width = 52;
    for (std::size_t i = 0; i < std::size(stops); ++i) {
        const Stop& stop = stops[i];
        SCOPED_TRACE(at(stop.cell));
        const std::string line = "line " + std::to_string(first_stop_line + static_cast<int>(i)) + ": ";
        const auto refusal = r.out.find(line);
        EXPECT_EQ(refusal != std::string::npos, stop.refused) << r.out;
        if (stop.refused) {
            EXPECT_NE(r.out.find("refused (position_refused, message 0x0/0x0, code -6)\n", refusal), std::string::npos)
                << r.out;
        }
        if (stop.record < 0) continue;
        const auto row = static_cast<std::size_t>(stop.record) * width;
        ASSERT_GT(sb.size(), row + 3);
        EXPECT_EQ(static_cast<unsigned char>(sb[row]), stop.cell.first);
        EXPECT_EQ(static_cast<unsigned char>(sb[row + 1]), stop.cell.second);
        EXPECT_EQ(static_cast<unsigned char>(sb[row + 2]), 3);
    }
    // Nothing else holds a record, and the refused cell keeps no stop picture.
    EXPECT_EQ(sb[3 * width], 0);
    const auto cell = map_in(edit.dir.path(), {"info", "M", "--exe", edit.exe.string(), "--cell", "0,61"});
    ASSERT_EQ(cell.exit_code, 0) << cell.err;
    EXPECT_NE(cell.out.find("cell (0, 61): "), std::string::npos) << cell.out;
    EXPECT_NE(cell.out.find("  level  3 type   id 0x00 -> 0x000\n"), std::string::npos) << cell.out;
}

TEST(MapEditTwin, DemolishPicksWhatClearsAStationAndTrack) {
    TwinEdit edit;
    const GridCell side = loop_cell(loop, loop.along, 3);
    const auto r = edit.run(build_line + "{\"tool\":\"demolish\",\"at\":" + at(new_record) +
                            ",\"level\":3}\n"
                            "{\"tool\":\"demolish\",\"at\":" +
                            at(side) + ",\"level\":3}\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const fs::path m = edit.dir / "M";
    EXPECT_NE(r.out.find("7 line(s) applied, 0 refused\nmap 'TWINTON': 0 station(s)"), std::string::npos) << r.out;
    // The loop's second side has no piece at that cell at L3 any more.
    const std::string mr = read_file(m / "MR.DAT"), dr = read_file(m / "DR.DAT");
    const auto cell = static_cast<std::size_t>(2 * (side.second * 128 + side.first));
    const std::size_t row =
        (static_cast<unsigned char>(mr[cell]) | static_cast<unsigned char>(mr[cell + 1]) << 8) & 0x3FFu;
    EXPECT_EQ(static_cast<unsigned char>(dr[row * 12 + 3]), 255);
    fs::remove_all(m);
    const auto none = edit.run("{\"tool\":\"demolish\",\"at\":[60,60],\"level\":3}\n");
    EXPECT_EQ(none.exit_code, 3);
    EXPECT_NE(none.err.find("line 1: tool demolish: nothing at (60, 60) level 3 can be cleared"), std::string::npos)
        << none.err;
}

} // namespace
} // namespace vlm::cli::test

namespace vlm::cli::test {
namespace {

TEST(MapInfoTwin, ResolvesACellsSpritesWithEitherGeneratedProgramFile) {
    vlm::test::TempDir dir;
    write_twin_map(dir / "TWINTON");
    // The program files of the map tests and of the generated game folder (with the factory tool's
    // buildings): both must be read whole, without a warning about their building rows.
    const std::pair<const char*, const std::vector<std::uint8_t>*> exes[] = {
        {"plain.exe", &twin_exe()}, {"buildings.exe", &twin_exe_with_buildings()}};
    for (const auto& [name, bytes] : exes) {
        SCOPED_TRACE(name);
        vlm::test::write_file(dir / name, std::string(bytes->begin(), bytes->end()));
        // A cell of the rail loop, under the train.
        const GridCell cell = loop_cell(Loop{}, 7, 0);
        const std::string xy = std::to_string(cell.first) + "," + std::to_string(cell.second);
        const auto r = vlm::test::run_tool({self_path().string(), std::string(tool_switch), "map", "info",
                                            (dir / "TWINTON").string(), "--exe", (dir / name).string(), "--cell", xy,
                                            "--tv", (dir / "none").string()},
                                           {"VELMORA_LOG=warn"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("cell (" + std::to_string(cell.first) + ", " + std::to_string(cell.second) + "): "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" -> 0x"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("which is not defined"), std::string::npos) << r.err;
    }
}

TEST(MapInfoTwin, ReadsOnlyTheMirrorTableAtTheStartOfALargeTvDat) {
    vlm::test::TempDir dir;
    write_twin_map(dir / "TWINTON");
    const auto& exe = twin_exe_with_buildings();
    vlm::test::write_file(dir / "game.exe", std::string(exe.begin(), exe.end()));
    const std::string table(512, '\xff');
    vlm::test::write_file(dir / "TV.DAT", table);
    vlm::test::write_file(dir / "LARGE.DAT", table);
    // Sparse: four gibibytes that take no room on the disk.
    std::filesystem::resize_file(dir / "LARGE.DAT", std::uint64_t{4} << 30);
    const auto cell = [&](const char* tv) {
        return vlm::test::run_tool({self_path().string(), std::string(tool_switch), "map", "info",
                                    (dir / "TWINTON").string(), "--exe", (dir / "game.exe").string(), "--cell", "17,10",
                                    "--tv", (dir / tv).string()},
                                   {"VELMORA_LOG=warn"});
    };
    const auto plain = cell("TV.DAT");
    const auto large = cell("LARGE.DAT");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(large.exit_code, 0) << large.err;
    EXPECT_EQ(large.out, plain.out);
}

} // namespace
} // namespace vlm::cli::test
