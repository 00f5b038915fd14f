/*
 * Checks the full report of `map validate` on maps with known faults. The tool first makes one
 * blank map; each case then gets a fresh copy, `plant` changes bytes in its files, and the whole
 * output is compared, so a missing, extra or reordered finding fails. The byte offsets in the
 * lambdas and the coordinates in the findings have to change together.
 */
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map_file_bytes.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::cli::test::MapFiles;
using vlm::cli::test::put16;
using vlm::cli::test::put_vehicle;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

// The expected output is `findings` in report order, then `summary`; the loop below adds the
// folder to both, as its path is known only at run time.
struct Case {
    const char* name;
    std::function<void(const MapFiles&)> plant;
    std::vector<std::string> findings; ///< after "<severity>: <folder> "
    std::string summary;
};

TEST(MapValidate, ReportsEachPlantedFaultAtItsCellWithItsText) {
    TempDir dir;
    write_file(dir / "name.jsonl", "{\"cmd\":\"set_map_name\",\"name\":\"B\"}\n");
    const auto made = run_tool(
        {cli, "map", "edit", "--blank", "--script", (dir / "name.jsonl").string(), "--out", (dir / "BLANK").string()},
        {"VELMORA_LOG="});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;

    const Case cases[] = {
        {"cells, stops, junctions, portals and the map's name and views",
         [](const MapFiles& m) {
             m.change("MR.DAT", [](std::string& b) {
                 // MR holds two bytes a cell, 128 cells a row: (3, 4) is at 2 * (4 * 128 + 3) =
                 // 1030. Bit 13 adds 512 to the blank map's cell type 1, hence type 513.
                 put16(b, 2 * (4 * 128 + 3), 0x2000); // the cell type's bit 13
                 // This moves one cell from track entry 0 to 7, so DC[512] counts one too many and
                 // DC[512 + 7 = 519] one too few.
                 put16(b, 2 * (6 * 128 + 6), 7);      // a track row no counter counts
             });
             // Together with the cell at (3, 4) this takes two cells from type 1: 128 * 128 =
             // 16384 stored, 16382 recounted.
             m.change("MB.DAT", [](std::string& b) { b[5 * 128 + 5] = 2; });
             // DR rows are 12 bytes long; entry 7 is the one that (6, 6) now uses, which is why
             // the warning names that cell.
             m.change("DR.DAT", [](std::string& b) { b[7 * 12] = 0x08; }); // a portal away from the edges
             m.change("AS.DAT", [](std::string& b) { b[0] = 10, b[1] = 10, b[2] = 3, b[16] = 'A', b[18] = 0x05; });
             m.change("AP.DAT", [](std::string& b) {
                 // Records are 7 bytes long, so bytes 0, 7 and 14 start records 0, 1 and 2; the
                 // last two share one key, and the later one is reported as the duplicate.
                 b[0] = static_cast<char>(200), b[1] = 5;
                 b[7] = 7, b[8] = 7, b[9] = 3;
                 b[14] = 7, b[15] = 7, b[16] = 3;
             });
             m.change("AV.DAT", [](std::string& b) {
                 // The name starts at byte 32, so this is name position 1; the zoom words of
                 // windows 0 and 1 are at 0x54 and 0x56.
                 b[33] = 0x7F;
                 put16(b, 0x54, 0);
                 put16(b, 0x56, 3);
             });
         },
         {
             "error: {} [F-CELLTYPE-RANGE] (3, 4): MR 0x2000 has bit 13 set: cell type 513 is outside DB (0..511)",
             "error: {} [F-CATALOGUE-UNCOUNTED] (5, 5): cell type 2 (DB row) is used but DC[2] = 0",
             "error: {} [F-CATALOGUE-UNCOUNTED] (6, 6): track entry 7 (DR row) is used but DC[519] = 0",
             "error: {} [F-DC-MISMATCH] (0, 0): DC[1] (cell type 1) is 16384, the recount gives 16382",
             "error: {} [F-DC-MISMATCH] (0, 0): DC[512] (track entry 0) is 16384, the recount gives 16383",
             "error: {} [F-DC-MISMATCH] (5, 5): DC[2] (cell type 2) is 0, the recount gives 1",
             "error: {} [F-DC-MISMATCH] (6, 6): DC[519] (track entry 7) is 0, the recount gives 1",
             "error: {} [F-STOP-NAME] (10, 10): AS record 0: control character 0x05 at name position 2",
             "error: {} [F-JUNCTION-POSITION]: AP record 0 at (200, 5) is outside the map",
             "error: {} [F-JUNCTION-DUPLICATE] (7, 7): AP record 2: key (7, 7, L3) is used twice",
             "error: {} [F-JUNCTION-CELL] (7, 7): AP record 1 at L3: piece 0xff is no rail switch (0x50..0x5F)",
             "error: {} [F-JUNCTION-CELL] (7, 7): AP record 2 at L3: piece 0xff is no rail switch (0x50..0x5F)",
             "warning: {} [B-PORTAL-EDGE] (6, 6): portal (0x08) at L0 is not in the map-edge band",
             "error: {} [F-AV-NAME]: control character 0x7f at name position 1",
             "error: {} [F-AV-ZOOM]: zoom of map window 0 is 0 (1 or 2)",
             "error: {} [F-AV-ZOOM]: zoom of map window 1 is 3 (1 or 2)",
         },
         "15 errors, 1 warnings, 0 info"},
        {"vehicles, Super Projects and subsidiaries",
         [](const MapFiles& m) {
             m.change("AT.DAT", [](std::string& b) {
                 put_vehicle(b, 0, 1, 1, {{200, 5, 3}}, 1);
                 put_vehicle(b, 1, 1, 2, {{10, 10, 3}}, 1);
                 put_vehicle(b, 2, 1, 3, {{10, 10, 4}}, 1); // another level of the same cell
                 put_vehicle(b, 3, 0, 50, {}, 0);
             });
             m.change("AV.DAT", [](std::string& b) {
                 put16(b, 4810 + 2, 2); // HGV: direction 2, level 2
                 put16(b, 4810 + 4, 2);
                 put16(b, 4810 + 22, 3); // Schwebebahn: state 3
                 put16(b, 3604, 1);      // one factory, at (200, 3)
                 // The x coordinate is the high byte: 200 << 8 | 3 = 51203 stands for (200, 3),
                 // with x beyond the last column, 127.
                 put16(b, 2452, 200 << 8 | 3);
             });
         },
         {
             "error: {} [F-VEHICLE-RECORD]: slot 3: model 50 does not fit the slot",
             "error: {} [F-VEHICLE-RECORD]: slot 3: 0 cars (1..5)",
             "error: {} [F-VEHICLE-CELL]: slot 0: car 0 at (200, 5) is outside the map",
             "error: {} [F-VEHICLE-OVERLAP] (10, 10): slots 1 and 2 share the cell (10, 10)",
             "error: {} [F-PROJECT-RECORD]: Schwebebahn: state 3 (0..2)",
             "warning: {} [B-PROJECT-WORDS]: HGV: flag 2 L 2",
             "error: {} [F-SUBSIDIARY-TABLE]: subsidiary 0 at (200, 3) is outside the map",
         },
         "6 errors, 1 warnings, 0 info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "MAP";
        // Copying onto files left by the case before would fail, and its faults must not reach
        // this one.
        fs::remove_all(folder);
        fs::copy(dir / "BLANK", folder, fs::copy_options::recursive);
        c.plant(MapFiles{folder});
        const auto checked = run_tool({cli, "map", "validate", folder.string()}, {"VELMORA_LOG="});
        EXPECT_EQ(checked.exit_code, 1) << checked.err;
        std::string expected;
        // `line` is a copy because the placeholder is replaced in it; a finding without {} would
        // make `replace` throw.
        for (std::string line : c.findings) {
            line.replace(line.find("{}"), 2, folder.string());
            expected += line + "\n";
        }
        expected += folder.string() + ": " + c.summary + "\n";
        EXPECT_EQ(checked.out, expected);
    }
}

} // namespace
