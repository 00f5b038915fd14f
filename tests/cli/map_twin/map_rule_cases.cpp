/*
 * Holds a table of maps with planted faults and oddities, each with the rule it is for and the
 * lines the map check is expected to print. plant_rule_case copies a base map to a folder named D
 * and lets the entry's function change a few bytes there, so the numbers in the table are offsets
 * into the game's files. The helpers above the table give a cell a row of its own and keep the use
 * counts in DC.DAT in step, so that a case draws the lines of its own rule and not count errors as
 * well. Rules that no map can set off are listed apart, with the reason.
 */
#include "map_rule_cases.hpp"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>

#include "test_support.hpp"
#include "twin_game.hpp"

namespace vlm::cli::test {
namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::ToolResult;

// Row by row, 128 cells to a row: (5, 6) is 6 * 128 + 5 = 773. MB, MH and MA have one byte a cell
// and use the index as it is, MR has a 16-bit word and needs it doubled. There is no range check,
// so x and y must be 0..127.
constexpr std::size_t cell(int x, int y) {
    return static_cast<std::size_t>(y * 128 + x);
}

/// Moves one use in DC.DAT from entry `from` to entry `to`, as a cell that changes its row does.
void move_use(const MapFiles& m, std::size_t from, std::size_t to) {
    // DC.DAT is a list of 16-bit counts: the entries below 512 count the uses of DB rows, those
    // from 512 on the uses of track rows. Moving a cell of the blank map from row 1 to row 2 takes
    // DC[1] from 16384 to 16383 and DC[2] from 0 to 1. A `from` entry that is already 0 would wrap
    // to 65535.
    m.change("DC.DAT", [&](std::string& b) {
        put16(b, 2 * from, static_cast<std::uint16_t>(get16(b, 2 * from) - 1));
        put16(b, 2 * to, static_cast<std::uint16_t>(get16(b, 2 * to) + 1));
    });
}

/// Gives the cell (x, y) the cell stack DB row `row` (below 256) of its own, a copy of its old one
/// changed by `edit`, with the counts kept right.
void own_stack(const MapFiles& m, int x, int y, std::size_t row, const std::function<void(std::string&)>& edit) {
    // Filled by the first change and used by the two steps after it, so MB.DAT has to be handled
    // first.
    std::size_t old = 0;
    m.change("MB.DAT", [&](std::string& b) {
        // Only the byte in MB.DAT is read, so the cell's old row must be below 256 as well. The
        // cast to unsigned keeps rows from 128 on from turning negative.
        old = static_cast<std::uint8_t>(b[cell(x, y)]);
        b[cell(x, y)] = static_cast<char>(row);
    });
    // A DB row is 16 bytes, one sprite for each level 0..15, so row 2 takes bytes 32..47 and
    // `s[12]` in an edit is level 12. The edit must leave the string 16 long, or every later row
    // would shift. Whatever row `row` held before is lost.
    m.change("DB.DAT", [&](std::string& b) {
        std::string stack = b.substr(16 * old, 16);
        edit(stack);
        b.replace(16 * row, 16, stack);
    });
    // Without this the check would report F-CATALOGUE-UNCOUNTED and F-DC-MISMATCH beside the rule
    // under test.
    move_use(m, old, row);
}

/// Gives the cell (x, y) the track row `entry` of its own: its old one with `piece` at `level`.
void own_track(const MapFiles& m, int x, int y, std::size_t entry, int level, std::uint8_t piece) {
    std::size_t old = 0;
    m.change("MR.DAT", [&](std::string& b) {
        // The low 10 bits of the MR word are the track row; the upper six belong to other things
        // and are put back unchanged. `entry` must stay below 1024, or it would spill into them.
        const std::uint16_t w = get16(b, 2 * cell(x, y));
        old = w & 0x3FFu;
        put16(b, 2 * cell(x, y), static_cast<std::uint16_t>((w & ~0x3FFu) | entry));
    });
    // A track row is 12 bytes, one piece for each level 0..11, so entry 7 takes bytes 84..95. The
    // other levels keep the pieces of the cell's old row.
    m.change("DR.DAT", [&](std::string& b) {
        std::string pieces = b.substr(12 * old, 12);
        pieces[static_cast<std::size_t>(level)] = static_cast<char>(piece);
        b.replace(12 * entry, 12, pieces);
    });
    // Track rows are counted behind the 512 DB rows, so track row 7 is DC entry 519.
    move_use(m, 512 + old, 512 + entry);
}

/// Fills one vehicle slot of the folder's AT.DAT (see `put_vehicle`).
void vehicle(const MapFiles& m, std::size_t slot, std::uint8_t flags, std::uint8_t model,
             std::vector<std::array<std::uint8_t, 3>> cars, std::uint8_t count) {
    // The count is given apart from the list of cars, so a case can plant a count that does not
    // match it.
    m.change("AT.DAT", [&](std::string& at) { put_vehicle(at, slot, flags, model, cars, count); });
}

/// The words of Super Project `a` (0 the HGV, 1 the Schwebebahn) in AV.DAT: state, flag, L, the
/// start P and the head H; the cost lines are set apart.
void put_project(const MapFiles& m, std::size_t a, std::array<std::int16_t, 7> words) {
    // A project block is 22 bytes: the seven words written here, then four cost words. The HGV's
    // words start at 4810 and the Schwebebahn's at 4832, and the cost words at +14 keep their
    // values.
    m.change("AV.DAT", [&](std::string& b) {
        for (std::size_t w = 0; w < words.size(); ++w)
            put16(b, 4810 + 22 * a + 2 * w, static_cast<std::uint16_t>(words[w]));
    });
}

/// VELMORA.JSON of the folder changed by a Python statement on its object `j`.
void edit_sidecar(const MapFiles& m, const std::string& statement) {
    // The statement becomes a line of its own between loading and storing, so it has to be valid
    // without indentation. The path is passed as an argument and needs no quoting in the script.
    const ToolResult r = run_tool(
        {"python3", "-c",
         "import json, sys\np = sys.argv[1]\nj = json.load(open(p))\n" + statement + "\njson.dump(j, open(p, 'w'))",
         (m.folder / "VELMORA.JSON").string()});
    // ASSERT leaves only this helper; a case that calls it runs on, but the test is marked as
    // failed.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

/// The map edited with the unlimited catalogue on and 520 cells given stacks of their own, one
/// sprite each at a level and value no other has, and saved: more stacks than DB.DAT's 511.
void more_stacks_than_the_original_holds(const MapFiles& m) {
    save::IoReport opened;
    auto document = editor::Document::open(m.folder, editor::Tables{}, opened);
    // Has to come before the edits, as they need more rows than the original format has.
    ASSERT_TRUE(document->set_unlimited_catalogue(true).ok());
    // Sprite values run from 1 to 130 and the level goes up by one every 130 steps, from 3 to 6,
    // so 4 * 130 = 520 pairs of level and value are all different and no two cells can share a
    // stack. The cells fill the rows y = 10..13 and the first 8 cells of y = 14. The 522 DB rows
    // in the expected message are these 520 and two more.
    for (int i = 0; i < 520; ++i) {
        const editor::Result r =
            document->execute(editor::SetCellSprite{i % 128, 10 + i / 128, 3 + i / 130, 1 + i % 130});
        ASSERT_TRUE(r.ok()) << r.message;
    }
    const save::IoReport saved = document->save(m.folder);
    ASSERT_FALSE(saved.failed) << saved.summary();
}

} // namespace

// A rule belongs here instead of in map_rule_cases() when no change to a map folder can set it
// off; the value says why. The views point to string literals, which live as long as the program.
const std::map<std::string_view, std::string_view>& rules_never_reported() {
    static const std::map<std::string_view, std::string_view> rules = {
        {"F-TRACK-KIND", "a piece's kind comes from the program file's kind table, not from the map: a map can hold "
                         "every piece byte, and only a program file whose table gives some piece a kind outside the "
                         "known set makes the rule fire; the program files this test may use give none"},
    };
    return rules;
}

const std::vector<MapRuleCase>& map_rule_cases() {
    // The expected lines are complete, side effects included, and end with the summary. Raising
    // one MH corner from 12 to 17 touches four cells, each then 17 - 12 = 5 apart, hence four
    // errors. Changing MB or MR directly, without own_stack, takes a use away from cell type 1, so
    // a recount error for DC[1] comes with it.
    static const std::vector<MapRuleCase> cases = {
        {"F-FOLDER-FILES",
         [](const MapFiles& m) { fs::remove(m.folder / "AV.DAT"); },
         {"error: D [F-FOLDER-FILES]: AV.DAT is missing", "D: the folder cannot be loaded: 1 errors"}},
        {"F-FOLDER-FILES",
         [](const MapFiles& m) { m.change("MA.DAT", [](std::string& b) { b.pop_back(); }); },
         {"error: D [F-FOLDER-FILES]: MA.DAT has 16383 bytes, expected 16384",
          "D: the folder cannot be loaded: 1 errors"}},
        {"F-TERRAIN-SPREAD",
         [](const MapFiles& m) { m.change("MH.DAT", [](std::string& b) { b[cell(6, 6)] = 17; }); },
         {"error: D [F-TERRAIN-SPREAD] (5, 5): corner heights 12 12 12 17 (top, left, right, bottom) differ by 5 "
          "quarters (max 4)",
          "error: D [F-TERRAIN-SPREAD] (5, 6): corner heights 12 12 17 12 (top, left, right, bottom) differ by 5 "
          "quarters (max 4)",
          "error: D [F-TERRAIN-SPREAD] (6, 6): corner heights 12 17 12 12 (top, left, right, bottom) differ by 5 "
          "quarters (max 4)",
          "error: D [F-TERRAIN-SPREAD] (5, 7): corner heights 17 12 12 12 (top, left, right, bottom) differ by 5 "
          "quarters (max 4)",
          "D: 4 errors, 0 warnings, 0 info"}},
        {"F-CELLTYPE-RANGE",
         [](const MapFiles& m) { m.change("MR.DAT", [](std::string& b) { put16(b, 2 * cell(3, 4), 0x2000); }); },
         {"error: D [F-CELLTYPE-RANGE] (3, 4): MR 0x2000 has bit 13 set: cell type 513 is outside DB (0..511)",
          "error: D [F-DC-MISMATCH] (0, 0): DC[1] (cell type 1) is 16384, the recount gives 16383",
          "D: 2 errors, 0 warnings, 0 info"}},
        {"F-CATALOGUE-UNCOUNTED",
         [](const MapFiles& m) { m.change("MB.DAT", [](std::string& b) { b[cell(5, 5)] = 2; }); },
         {"error: D [F-CATALOGUE-UNCOUNTED] (5, 5): cell type 2 (DB row) is used but DC[2] = 0",
          "error: D [F-DC-MISMATCH] (0, 0): DC[1] (cell type 1) is 16384, the recount gives 16383",
          "error: D [F-DC-MISMATCH] (5, 5): DC[2] (cell type 2) is 0, the recount gives 1",
          "D: 3 errors, 0 warnings, 0 info"}},
        {"F-DC-MISMATCH",
         [](const MapFiles& m) { m.change("DC.DAT", [](std::string& b) { put16(b, 2, 16383); }); },
         {"error: D [F-DC-MISMATCH] (0, 0): DC[1] (cell type 1) is 16383, the recount gives 16384",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-TOWER-RANGE",
         [](const MapFiles& m) {
             // The tower stands at level 12 and the MA byte below makes it 4 storeys high, so its
             // roof comes to 12 + 4 = 16, one above the highest level.
             own_stack(m, 5, 5, 2, [](std::string& s) { s[12] = static_cast<char>(0x96); });
             m.change("MA.DAT", [](std::string& b) { b[cell(5, 5)] = 0x33; });
         },
         {"error: D [F-TOWER-RANGE] (5, 5): tower at level 12 with 4 storeys: the roof would be at level 16 (max 15)",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-TOWER-STACK",
         [](const MapFiles& m) {
             // A sprite two levels above the tower sprite at level 3 is enough to break the rule.
             own_stack(m, 5, 5, 2, [](std::string& s) { s[3] = static_cast<char>(0x96), s[5] = 0x10; });
         },
         {"error: D [F-TOWER-STACK] (5, 5): sprite 0x10 at level 5 above the tower (level 3)",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-STOP-DENSE",
         [](const MapFiles& m) { m.change("AS.DAT", [](std::string& b) { b[60] = 10, b[61] = 10, b[62] = 3; }); },
         {"error: D [F-STOP-DENSE] (10, 10): AS record 1 is in use after a free record",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-STOP-POSITION",
         [](const MapFiles& m) {
             // A stop record starts with x, y and level. 200 is beyond the last column 127, so the
             // message has no cell in front; the cast is there because 200 does not fit a signed
             // char.
             m.change("SB.DAT", [](std::string& b) { b[0] = static_cast<char>(200), b[1] = 5, b[2] = 3; });
         },
         {"error: D [F-STOP-POSITION]: SB record 0 at (200, 5) is outside the map", "D: 1 errors, 0 warnings, 0 info"}},
        {"F-STOP-NAME",
         [](const MapFiles& m) {
             // The name starts at byte 16 of the record, so byte 18 is name position 2.
             m.change("SB.DAT", [](std::string& b) { b[0] = 10, b[1] = 10, b[2] = 3, b[16] = 'A', b[18] = 0x1F; });
         },
         {"error: D [F-STOP-NAME] (10, 10): SB record 0: control character 0x1f at name position 2",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-STOP-DUPLICATE",
         [](const MapFiles& m) {
             // AS records are 60 bytes long, so byte 60 starts record 1. Record 0 has to be filled
             // as well, or the second would follow a free record and draw F-STOP-DENSE.
             m.change("AS.DAT",
                      [](std::string& b) { b[0] = 10, b[1] = 10, b[2] = 3, b[60] = 10, b[61] = 10, b[62] = 3; });
         },
         {"error: D [F-STOP-DUPLICATE] (10, 10): AS record 1: key (10, 10, L3) is used twice",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-STOP-STAGE",
         [](const MapFiles& m) {
             m.change("AS.DAT", [](std::string& b) {
                 b[0] = 10, b[1] = 10, b[2] = 3, b[3] = 0x40;
                 // The platform word is the last two bytes of the 60-byte record.
                 put16(b, 58, 0x0002);
             });
         },
         {"error: D [F-STOP-STAGE] (10, 10): AS record 0: platform word 0x0002 is no stage value",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-STOP-PIECE",
         [](const MapFiles& m) {
             // One bus stop and one station, each on an empty cell, cover both halves of the rule.
             // The station at (20, 20) is checked at (20, 18), where the piece is 0xff.
             m.change("SB.DAT", [](std::string& b) { b[0] = 10, b[1] = 10, b[2] = 3; });
             m.change("AS.DAT", [](std::string& b) {
                 b[0] = 20, b[1] = 20, b[2] = 3;
                 put16(b, 58, 0x0001);
             });
         },
         {"error: D [F-STOP-PIECE] (10, 10): SB record 0: sprite 0x00 at L3 is no bus stop (0xD8..0xDF)",
          "error: D [F-STOP-PIECE] (20, 20): AS record 0: track piece 0xff at (20, 18) L3 is no station track",
          "D: 2 errors, 0 warnings, 0 info"},
         true},
        {"F-JUNCTION-TERMINATOR",
         [](const MapFiles& m) { m.change("PB.DAT", [](std::string& b) { b[23] = 7, b[24] = 7, b[25] = 3; }); },
         {"error: D [F-JUNCTION-TERMINATOR] (7, 7): PB record 1 follows the terminating record",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-JUNCTION-POSITION",
         [](const MapFiles& m) { m.change("PB.DAT", [](std::string& b) { b[0] = 1, b[1] = static_cast<char>(130); }); },
         {"error: D [F-JUNCTION-POSITION]: PB record 0 at (1, 130) is outside the map",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-JUNCTION-DUPLICATE",
         [](const MapFiles& m) {
             // Puts a real road junction under the two records; without it they would draw
             // F-JUNCTION-CELL, as the next case does.
             own_track(m, 7, 7, 7, 3, 0x8E);
             // PB records are 23 bytes long, so record 1 starts at byte 23. Both records are in
             // use, so neither comes after a terminating one.
             m.change("PB.DAT", [](std::string& b) { b[0] = 7, b[1] = 7, b[2] = 3, b[23] = 7, b[24] = 7, b[25] = 3; });
         },
         {"error: D [F-JUNCTION-DUPLICATE] (7, 7): PB record 1: key (7, 7, L3) is used twice",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-JUNCTION-CELL",
         [](const MapFiles& m) { m.change("PB.DAT", [](std::string& b) { b[0] = 7, b[1] = 7, b[2] = 3; }); },
         {"error: D [F-JUNCTION-CELL] (7, 7): PB record 0 at L3: piece 0xff is no road junction (0x8E)",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"B-STATION-SIZE",
         [](const MapFiles& m) {
             m.change("AS.DAT", [](std::string& b) {
                 // The station type is taken from byte 3: 0x10 is reported as type 1, the small
                 // station, which does not go with the platform word 0x0075.
                 b[0] = 10, b[1] = 10, b[2] = 3, b[3] = 0x10;
                 put16(b, 58, 0x0075);
             });
         },
         {"warning: D [B-STATION-SIZE] (10, 10): AS record 0: small station (type 1) with platform word 0x0075",
          "D: 0 errors, 1 warnings, 0 info"}},
        {"B-JUNCTION-RECORD",
         [](const MapFiles& m) { own_track(m, 6, 6, 7, 2, 0x50); },
         {"warning: D [B-JUNCTION-RECORD] (6, 6): junction piece 0x50 at L2 has no AP record",
          "D: 0 errors, 1 warnings, 0 info"}},
        {"B-PORTAL-EDGE",
         [](const MapFiles& m) { own_track(m, 6, 6, 7, 0, 0x08); },
         {"warning: D [B-PORTAL-EDGE] (6, 6): portal (0x08) at L0 is not in the map-edge band",
          "D: 0 errors, 1 warnings, 0 info"}},
        {"F-VEHICLE-RECORD",
         [](const MapFiles& m) {
             vehicle(m, 0, 0, 1, {}, 0);
             vehicle(m, 3, 0, 50, {}, 1);
             // Byte 28 of a slot is its state. It is set after the slot has been filled, so that
             // the filling cannot undo it, and slot 0 then breaks two parts of the rule at once:
             // its car count and its state.
             m.change("AT.DAT", [](std::string& b) { b[28] = 7; });
         },
         {"error: D [F-VEHICLE-RECORD]: slot 0: 0 cars (1..5)", "error: D [F-VEHICLE-RECORD]: slot 0: state 7 (0..6)",
          "error: D [F-VEHICLE-RECORD]: slot 3: model 50 does not fit the slot", "D: 3 errors, 0 warnings, 0 info"}},
        {"F-VEHICLE-RECORD",
         [](const MapFiles& m) {
             vehicle(m, 4, 0, 5, {}, 1);
             // A slot is 64 bytes, so slot 4 takes bytes 256..319, and 5 * 64 - 1 = 319 is its
             // last one, where the name must end in NUL.
             m.change("AT.DAT", [](std::string& b) { b[5 * 64 - 1] = 'x'; });
         },
         {"error: D [F-VEHICLE-RECORD]: slot 4: the name is not NUL-terminated", "D: 1 errors, 0 warnings, 0 info"}},
        {"F-VEHICLE-CELL",
         [](const MapFiles& m) {
             // A car is given as x, y and level; x = 200 is outside the map.
             vehicle(m, 0, 1, 1, {{{200, 5, 3}}}, 1);
         },
         {"error: D [F-VEHICLE-CELL]: slot 0: car 0 at (200, 5) is outside the map",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-VEHICLE-OVERLAP",
         [](const MapFiles& m) {
             // The two cars are on levels 3 and 4 of one cell, which shows that the overlap is
             // judged by the cell and not by the level.
             vehicle(m, 1, 1, 2, {{{10, 10, 3}}}, 1);
             vehicle(m, 2, 1, 3, {{{10, 10, 4}}}, 1);
         },
         {"error: D [F-VEHICLE-OVERLAP] (10, 10): slots 1 and 2 share the cell (10, 10)",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-VEHICLE-PIECE",
         [](const MapFiles& m) {
             vehicle(m, 0, 1, 1, {{{10, 10, 3}}}, 1);
         },
         {"error: D [F-VEHICLE-PIECE] (10, 10): slot 0 (model 1, class 0): car 0 at L3 stands on piece 0xff (kind 0)",
          "D: 1 errors, 0 warnings, 0 info"},
         true},
        {"F-VEHICLE-CHAIN",
         [](const MapFiles& m) {
             // Both cars are on cells without track, so each draws an F-VEHICLE-PIECE error before
             // the chain error: three in all.
             vehicle(m, 0, 1, 1, {{{10, 10, 3}}, {{20, 20, 3}}}, 2);
         },
         {"error: D [F-VEHICLE-PIECE] (10, 10): slot 0 (model 1, class 0): car 0 at L3 stands on piece 0xff (kind 0)",
          "error: D [F-VEHICLE-PIECE] (20, 20): slot 0 (model 1, class 0): car 1 at L3 stands on piece 0xff (kind 0)",
          "error: D [F-VEHICLE-CHAIN] (20, 20): slot 0: car 1 at (20, 20) is no neighbour of car 0 at (10, 10)",
          "D: 3 errors, 0 warnings, 0 info"},
         true},
        {"B-VEHICLE-FLAGS",
         [](const MapFiles& m) { vehicle(m, 0, 0, 33, {}, 1); },
         {"warning: D [B-VEHICLE-FLAGS]: slot 0: model 33 with flags 0x00 (bit 5 is the freight bit of models 33..42)",
          "D: 0 errors, 1 warnings, 0 info"}},
        {"B-SCHEDULE-DEPARTURE",
         [](const MapFiles& m) {
             vehicle(m, 0, 0, 1, {}, 1);
             // The record is a stop in use at (10, 10), and the low half of byte 42 is the
             // departure of slot 0: 0x0C gives 12. The slot itself is filled first, so that the
             // schedule belongs to a vehicle.
             m.change("AS.DAT", [](std::string& b) { b[0] = 10, b[1] = 10, b[2] = 3, b[42] = 0x0C; });
         },
         {"warning: D [B-SCHEDULE-DEPARTURE] (10, 10): AS record 0: slot 0 has departure nibble 12",
          "D: 0 errors, 1 warnings, 0 info"}},
        {"F-PROJECT-RECORD",
         [](const MapFiles& m) {
             // Read in order, the words are state 1, flag 0, L 5, start P (5, 0) and head H (5,
             // 6). The message puts H in front as its cell and P at the end.
             put_project(m, 0, {1, 0, 5, 5, 0, 5, 6});
         },
         {"error: D [F-PROJECT-RECORD] (5, 6): HGV state 1: flag 0 L 5 P (5, 0)", "D: 1 errors, 0 warnings, 0 info"}},
        {"B-PROJECT-WORDS",
         [](const MapFiles& m) {
             // In state 0 the flag 2 and L 2 draw a warning, not an error.
             put_project(m, 1, {0, 2, 2, 0, 0, 0, 0});
         },
         {"warning: D [B-PROJECT-WORDS]: Schwebebahn: flag 2 L 2", "D: 0 errors, 1 warnings, 0 info"}},
        {"F-PROJECT-TRAIN",
         [](const MapFiles& m) { vehicle(m, 50, 0, 53, {}, 1); },
         {"error: D [F-PROJECT-TRAIN] (0, 6): HGV state 0: slot 50 holds model 53 (flags 0x00)",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"B-PROJECT-LINE",
         [](const MapFiles& m) {
             // The portal goes into the cell of the project's head, one level above its L of 3.
             // Column 127 is on the map edge, so B-PORTAL-EDGE stays quiet, but the blocked cell
             // also draws B-PROJECT-STALL.
             own_track(m, 127, 7, 7, 4, 0x08);
             put_project(m, 0, {1, 0, 3, 127, 1, 127, 7});
         },
         {"warning: D [B-PROJECT-LINE] (127, 7): HGV under construction: a portal at the start",
          "warning: D [B-PROJECT-STALL] (127, 7): HGV: the build step after (127, 7) is blocked now (at the start: for "
          "good unless cleared)",
          "D: 0 errors, 2 warnings, 0 info"}},
        {"B-PROJECT-DUPLICATE",
         [](const MapFiles& m) {
             // Both projects get the same words, so P and the flag agree. Each of them is also
             // stalled at the head (127, 7), which makes 1 + 2 = 3 warnings.
             put_project(m, 0, {1, 0, 3, 127, 1, 127, 7});
             put_project(m, 1, {1, 0, 3, 127, 1, 127, 7});
         },
         {"warning: D [B-PROJECT-DUPLICATE] (127, 7): both projects start at P (127, 1) with flag 0",
          "warning: D [B-PROJECT-STALL] (127, 7): HGV: the build step after (127, 7) is blocked now (at the start: for "
          "good unless cleared)",
          "warning: D [B-PROJECT-STALL] (127, 7): Schwebebahn: the build step after (127, 7) is blocked now (at the "
          "start: for good unless cleared)",
          "D: 0 errors, 3 warnings, 0 info"}},
        {"B-PROJECT-STALL",
         [](const MapFiles& m) {
             put_project(m, 0, {1, 0, 3, 127, 1, 127, 7});
         },
         {"warning: D [B-PROJECT-STALL] (127, 7): HGV: the build step after (127, 7) is blocked now (at the start: for "
          "good unless cleared)",
          "D: 0 errors, 1 warnings, 0 info"},
         true},
        {"B-PROJECT-NEGATIVE",
         [](const MapFiles& m) {
             // State 0, unlike the cases before, so no stall warning is expected beside the
             // negative total.
             put_project(m, 0, {0, 0, 3, 127, 1, 127, 7});
             m.change("AV.DAT", [](std::string& b) {
                 // The fifth cost line is outside the project blocks: two blocks of 22 bytes from
                 // 4810 on end at 4854. The other four are the words behind the HGV's seven, at
                 // 4824, 4826, 4828 and 4830.
                 put16(b, 4854, 10000);
                 for (std::size_t i = 0; i < 4; ++i)
                     put16(b, 4810 + 14 + 2 * i, 10000);
             });
         },
         {"warning: D [B-PROJECT-NEGATIVE] (127, 7): HGV: total -38840000 units (lines 10000, 10000, 10000, 10000, "
          "10000)",
          "D: 0 errors, 1 warnings, 0 info"}},
        {"F-SUBSIDIARY-TABLE",
         [](const MapFiles& m) {
             // The word at 3604 makes the categories count one subsidiary, so that entry 0 is
             // looked at. Its position is packed into one word, x in the high byte and y in the
             // low one: 3 * 256 + 200 = 968 is (3, 200), and y is out of range.
             m.change("AV.DAT", [](std::string& b) { put16(b, 3604, 1), put16(b, 2452, 3 << 8 | 200); });
         },
         {"error: D [F-SUBSIDIARY-TABLE]: subsidiary 0 at (3, 200) is outside the map",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-SUBSIDIARY-TABLE",
         [](const MapFiles& m) { m.change("AV.DAT", [](std::string& b) { put16(b, 3604, 513); }); },
         {"error: D [F-SUBSIDIARY-TABLE]: the categories count 513 subsidiaries (max 512)",
          "D: 1 errors, 0 warnings, 0 info"}},
        {"F-AV-SCENARIO",
         [](const MapFiles& m) { m.change("AV.DAT", [](std::string& b) { put16(b, 0, 11); }); },
         {"error: D [F-AV-SCENARIO]: scenario number 11 (1..10)", "D: 1 errors, 0 warnings, 0 info"}},
        {"F-AV-NAME",
         [](const MapFiles& m) { m.change("AV.DAT", [](std::string& b) { b[35] = 0x0A; }); },
         {"error: D [F-AV-NAME]: control character 0x0a at name position 3", "D: 1 errors, 0 warnings, 0 info"}},
        {"F-AV-ZOOM",
         [](const MapFiles& m) { m.change("AV.DAT", [](std::string& b) { put16(b, 0x56, 0); }); },
         {"error: D [F-AV-ZOOM]: zoom of map window 1 is 0 (1 or 2)", "D: 1 errors, 0 warnings, 0 info"}},
        {"F-AV-CHECK",
         [](const MapFiles& m) {
             // Adds one to the stored value, so it is off by exactly one: 3 stored against 2
             // computed. The rule gives a warning only, in spite of its F.
             m.change("AV.DAT", [](std::string& b) { put16(b, 70, static_cast<std::uint16_t>(get16(b, 70) + 1)); });
         },
         {"warning: D [F-AV-CHECK]: check value 3 stored, 2 computed", "D: 0 errors, 1 warnings, 0 info"}},
        {"B-TOWER-GROWTH",
         [](const MapFiles& m) {
             // The tower at level 3 has 2 storeys by its MA byte, far below the top level, so only
             // the mismatch between 2 storeys built and a target of 1 is left to report.
             own_stack(m, 5, 5, 2, [](std::string& s) { s[3] = static_cast<char>(0x96); });
             m.change("MA.DAT", [](std::string& b) { b[cell(5, 5)] = 0x12; });
         },
         {"warning: D [B-TOWER-GROWTH] (5, 5): MA 0x12: 2 storeys built, target 1", "D: 0 errors, 1 warnings, 0 info"}},
        {"B-MA-NO-TOWER",
         [](const MapFiles& m) { m.change("MA.DAT", [](std::string& b) { b[cell(5, 5)] = 0x01; }); },
         {"warning: D [B-MA-NO-TOWER] (5, 5): MA 0x01 on a cell without a tower sprite",
          "D: 0 errors, 1 warnings, 0 info"}},
        {"R-REMAKE-OPTIONS",
         [](const MapFiles& m) { edit_sidecar(m, "j['map']['remake_only'] = {'start_cash': 5}"); },
         {"info: D [R-REMAKE-OPTIONS]: map.json sets remake_only options", "D: 0 errors, 0 warnings, 1 info"}},
        {"R-DERIVED-LOCAL",
         [](const MapFiles& m) { fs::remove(m.folder / "VELMORA.JSON"); },
         {"info: D [R-DERIVED-LOCAL]: derived from the original map 'NEW MAP': local only",
          "D: 0 errors, 0 warnings, 1 info"}},
        {"R-UNLIMITED-CATALOGUE",
         [](const MapFiles& m) { more_stacks_than_the_original_holds(m); },
         {"error: D [R-UNLIMITED-CATALOGUE]: VELMORA.JSON holds the remake-only catalogue extension (522 DB rows): the "
          "original lists this folder as an empty slot",
          "D: the folder cannot be loaded: 1 errors"}},
        {"R-EXTRA-BUSES",
         [](const MapFiles& m) {
             // The entry names slot 52 and gives its record as 24 written values and 40 zeros, 64
             // in all, the size of a slot in AT.DAT.
             edit_sidecar(m, "j['extra_buses'] = {'vehicles': [[52, [0, 43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                             "0, 0, 0, 0, 0, 0, 0, 1] + [0] * 40]]}");
         },
         {"warning: D [R-EXTRA-BUSES]: slot 52 (bus 21) is not part of the original map format: a MAPnn export drops "
          "it",
          "D: 0 errors, 1 warnings, 0 info"}},
    };
    // The table is built on the first call and kept until the program ends, so references to its
    // cases stay valid.
    return cases;
}

void write_rule_bases(const fs::path& dir) {
    // Only the TWIN base is written here; the caller has to put the BLANK folder into `dir` before
    // a case with the blank base is planted.
    write_twin_map(dir / "TWIN");
}

void plant_rule_case(const MapRuleCase& c, const fs::path& dir) {
    // Files left from the case before would make the copy fail or stay behind in the new one. The
    // name D is fixed because the expected lines start with it.
    fs::remove_all(dir / "D");
    fs::copy(dir / (c.base == RuleBase::blank ? "BLANK" : "TWIN"), dir / "D", fs::copy_options::recursive);
    // The change is made to the copy, so the base folders stay as they are and the cases can run
    // in any order.
    c.plant(MapFiles{dir / "D"});
}

} // namespace vlm::cli::test
