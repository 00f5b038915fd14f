/*
 * Checks the map validator rule by rule, then the scenario options and the exports that build on
 * it. Most tests start from a blank map and damage it in one of three ways: by commands, by
 * changing the raw parts and restoring them, or by patching a saved file and opening the folder
 * again. The way matters, because the severity of some findings depends on where the map came from
 * and whether it was edited. Many tests compare the complete list of findings, so an additional
 * finding or another order fails them too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/editor/validate.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/save_set.hpp>

#include "collector.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace vlm::editor {
namespace {

namespace fs = std::filesystem;

// The tables are empty, so these tests run without a program file. The profile becomes the
// scenario number and has to lie in 1..10 for the map to validate without findings.
std::unique_ptr<Document> blank(unsigned profile = 3) {
    return Document::create_blank(Tables{}, profile, "VALID MAP");
}

// Returns copies in their original order, so the temporary result of validate can be passed in
// directly.
std::vector<Finding> of_rule(const std::vector<Finding>& findings, std::string_view rule) {
    std::vector<Finding> out;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(out),
                 [&](const Finding& f) { return f.rule == rule; });
    return out;
}

// Stores the low byte first: 0x4107 puts 0x07 at the offset and 0x41 after it. The caller makes
// sure that both bytes lie inside the vector.
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

/// A blank map saved into a folder, one of its files changed there by `damage`, opened again: an
/// unedited map of blank provenance, or with `original` (its sidecar removed) an unedited original.
std::unique_ptr<Document> reopened(const vlm::test::TempDir& dir, std::string_view file,
                                   const std::function<void(std::vector<std::uint8_t>&)>& damage,
                                   bool original = false) {
    const fs::path folder = dir / "M";
    auto doc = blank();
    EXPECT_TRUE(doc->save(folder).problems.empty());
    // With an empty name nothing is patched and the damage function is not called.
    if (!file.empty()) {
        const std::string text = vlm::test::read_file(folder / std::string(file));
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        damage(bytes);
        vlm::test::write_file(folder / std::string(file), std::string(bytes.begin(), bytes.end()));
    }
    // Without this sidecar the folder opens with original provenance. It has to be removed after
    // the save that writes it and before the folder is opened.
    if (original) fs::remove(folder / "VELMORA.JSON");
    save::IoReport report;
    return Document::open(folder, Tables{}, report);
}

TEST(EditorValidate, RuleTableHas46UniqueRowsAndPrintsAsMarkdown) {
    const auto rules = validator_rules();
    ASSERT_EQ(rules.size(), 46u);
    std::set<std::string_view> ids;
    for (const Rule& rule : rules) {
        ids.insert(rule.id);
        // The first letter of an id tells its tier: F for format, B for buildable, R for the
        // remaining one.
        const char first = rule.tier == RuleTier::format ? 'F' : rule.tier == RuleTier::buildable ? 'B' : 'R';
        EXPECT_EQ(rule.id[0], first) << rule.id;
        EXPECT_FALSE(rule.shipped_info && rule.needs_tables) << rule.id;
    }
    EXPECT_EQ(ids.size(), 46u);
    EXPECT_EQ(rule_order("F-FOLDER-FILES"), 0u);
    EXPECT_EQ(rule_order("R-EXTRA-BUSES"), 45u);
    // The order is the row index, 0 to 45. An unknown id gets 46, one past the last row.
    EXPECT_EQ(rule_order("F-NO-SUCH-RULE"), 46u);
    EXPECT_EQ(find_rule("F-AV-CHECK")->severity, Severity::warning);
    EXPECT_EQ(find_rule("R-EXTRA-BUSES")->severity, Severity::warning);

    const std::string table = write_rule_table();
    // 46 rules and the two heading lines make 48 lines, each closed by a newline.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 48);
    EXPECT_EQ(
        table.rfind("| Id | Tier | Severity | Rule |\n|---|---|---|---|\n| `F-FOLDER-FILES` | format | error | ", 0),
        0u);
    EXPECT_NE(table.find("| `F-VEHICLE-PIECE` | format | error | every car of a vehicle on the map stands on a track "
                         "piece its class can drive (route_next has an exit, portals count) at the car's level; needs "
                         "the EXE tables *(needs `--exe`)* |\n"),
              std::string::npos);
    EXPECT_NE(table.find("an edited document gets it repaired on save *(known oddity of shipped maps: info there)* |"),
              std::string::npos);
    // Values outside the enums print as a question mark.
    EXPECT_EQ(severity_name(static_cast<Severity>(3)), "?");
    EXPECT_EQ(tier_name(RuleTier::remake_only), "remake-only");
    EXPECT_EQ(tier_name(static_cast<RuleTier>(7)), "?");
}

TEST(EditorValidate, CollectorCapsSortsAndSummarises) {
    struct Case {
        int added;
        std::size_t listed;
        bool summary;
    };
    // At most 200 findings of a rule are listed. With 201 added, the 200 and one summary make 201
    // again; with 450 the list is just as long and the summary counts 250 more.
    for (const Case c : {Case{200, 200, false}, Case{201, 201, true}, Case{450, 201, true}}) {
        SCOPED_TRACE(c.added);
        detail::Collector out(false);
        // Added from the highest index down, so that the sorting is visible. Index 449 becomes
        // column 65 of row 3, since 449 = 3 * 128 + 65.
        for (int i = c.added - 1; i >= 0; --i)
            out.add("B-MA-NO-TOWER", i % 128, i / 128, "x");
        const auto findings = out.finish();
        ASSERT_EQ(findings.size(), c.listed);
        // The summary has no cell, so its column is -1, and it stands before the listed findings.
        EXPECT_EQ(findings[0].x == -1, c.summary);
        if (c.summary) {
            EXPECT_EQ(findings[0].text, fmt::format("{} more findings of this rule are not listed", c.added - 200));
        }
        // Listed are the first 200 added, sorted by row, then column.
        EXPECT_TRUE(std::is_sorted(findings.begin() + (c.summary ? 1 : 0), findings.end(),
                                   [](auto& a, auto& b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); }));
    }

    // The capture has to exist before the misspelt id is added, or its log line would be missed.
    vlm::test::LogCapture log;
    // True makes the collector treat the map as a shipped one: rules marked for it are lowered to
    // info, while the others keep the severity from the table.
    detail::Collector out(true);
    // Added largely against the order of the rule table, so the result shows the sorting: first by
    // rule, then by cell, which puts column 10 before column 11.
    out.add("R-EXTRA-BUSES", -1, -1, "last rule");
    out.add("B-STATION-SIZE", 1, 1, "between");
    out.add("B-JUNCTION-RECORD", 0, 0, "after, shipped");
    out.add("F-JUNCTION-CELL", 11, 3, "first, column 11");
    out.add("F-JUNCTION-CELL", 10, 3, "first, column 10");
    // A severity given with the call is used as it is, on a shipped map too.
    out.add("F-DC-MISMATCH", 0, 0, "explicit", Severity::warning);
    // An unknown id is logged once and its finding left out of the result; the expected texts do
    // not contain it.
    out.add("F-JUNCTON-CELL", 0, 0, "misspelt");
    const auto findings = out.finish();
    std::vector<std::string> texts;
    for (const auto& f : findings)
        texts.push_back(f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"explicit", "first, column 10", "first, column 11", "between",
                                               "after, shipped", "last rule"}));
    EXPECT_EQ(findings[0].severity, Severity::warning);
    EXPECT_EQ(findings[1].severity, Severity::info);
    EXPECT_EQ(findings[3].severity, Severity::warning);
    EXPECT_EQ(vlm::test::log_count("unknown rule id 'F-JUNCTON-CELL'"), 1u);
    EXPECT_EQ(count_findings({}, Severity::error), 0u);
}

TEST(EditorZeroTables, BlankMapIsCleanAndTerrainSpreadIsFoundAtItsCell) {
    auto doc = blank();
    EXPECT_TRUE(validate(*doc, {}).empty());

    // Cell (5, 7) lies on an odd row: its corners are (6, 6), (5, 7), (6, 7) and (6, 8).
    struct Case {
        int top, left, right, bottom;
        bool found;
    };
    // The corners 10, 14, 12 and 11 differ by 14 - 10 = 4, which is still allowed. Raising the
    // left one to 15 makes the difference 5, and the finding appears.
    for (const Case c : {Case{10, 14, 12, 11, false}, Case{10, 15, 12, 11, true}}) {
        auto d = blank();
        for (const auto& [x, y, h] : {std::tuple{6, 6, c.top}, {5, 7, c.left}, {6, 7, c.right}, {6, 8, c.bottom}})
            ASSERT_TRUE(d->execute(SetHeight{x, y, h}).ok());
        const auto spread = of_rule(validate(*d, {}), "F-TERRAIN-SPREAD");
        // Corner points are shared with neighbouring cells, which may report a spread of their
        // own, so the finding is looked up by its cell.
        const auto at = std::find_if(spread.begin(), spread.end(), [](auto& f) { return f.x == 5 && f.y == 7; });
        ASSERT_EQ(at != spread.end(), c.found);
        if (c.found) {
            EXPECT_EQ(at->text, "corner heights 10 15 12 11 (top, left, right, bottom) differ by 5 quarters (max 4)");
        }
    }
}

TEST(EditorValidate, TrackKindsOutsideTheKnownSetNeedAProgramFileThatHasThem) {
    // A piece's kind is the program file's: the same piece byte is fine with one table and a
    // finding with another, whose kind lies outside -99, -98 and -8..13.
    constexpr std::uint32_t piece_kinds = 0x1D32;
    constexpr std::uint8_t piece = 0xF0;
    // 13 and -98 belong to the known kinds; 14 and -9 lie one step outside either end of -8..13.
    for (const int kind : {13, 14, -9, -98}) {
        SCOPED_TRACE(kind);
        Tables tables;
        // The kind is one signed byte at the offset of the piece. Negative kinds are stored in
        // two's complement: -9 as 0xF7, -98 as 0x9E.
        tables.transport.set_u8(piece_kinds + piece, static_cast<std::uint8_t>(kind));
        auto doc = Document::create_blank(tables, 3, "KINDS");
        ASSERT_TRUE(doc->execute(SetTrackSprite{6, 6, 2, piece}).ok());
        const auto found = of_rule(validate(*doc, {.with_tables = true}), "F-TRACK-KIND");
        if (kind == 13 || kind == -98) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].text, fmt::format("track sprite 0xf0 at level 2 has kind {}", kind));
        EXPECT_EQ(std::pair(found[0].x, found[0].y), std::pair(6, 6));
        EXPECT_TRUE(of_rule(validate(*doc, {}), "F-TRACK-KIND").empty()) << "without the tables the rule rests";
    }
}

TEST(EditorZeroTables, ShippedMapsReportKnownOdditiesAsInfoUntilEdited) {
    vlm::test::TempDir dir;
    // One changed byte is enough to cause the missing tower finding. The same change is used for
    // both maps below, so only their provenance differs.
    const auto ma = [](std::vector<std::uint8_t>& b) { b[5] = 0x11; };
    auto original = reopened(dir, "MA.DAT", ma, true);
    ASSERT_EQ(original->provenance(), Provenance::original);
    auto findings = validate(*original, {});
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].rule, "B-MA-NO-TOWER");
    EXPECT_EQ(findings[0].severity, Severity::info);
    EXPECT_EQ(findings[1].rule, "R-DERIVED-LOCAL");
    EXPECT_EQ(findings[1].text, "derived from the original map 'VALID MAP': local only");

    // The height is changed only to make the document count as edited. From then on the finding is
    // a warning, although the edit did not touch its cause.
    ASSERT_TRUE(original->execute(SetHeight{40, 40, 13}).ok());
    findings = validate(*original, {});
    EXPECT_EQ(of_rule(findings, "B-MA-NO-TOWER").at(0).severity, Severity::warning);

    vlm::test::TempDir other;
    // With its sidecar kept the map is a blank one: the finding is a warning without any edit, and
    // the one about derived maps is absent.
    auto kept_blank = reopened(other, "MA.DAT", ma);
    findings = validate(*kept_blank, {});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, Severity::warning);
}

TEST(EditorZeroTables, CountMismatchDependsOnWhetherTheMapWasEdited) {
    // DC[1] counts the cells on catalogue row 1: all 16384 of a blank map.
    const auto wrong_count = [](std::vector<std::uint8_t>& b) { put16(b, 2, 100); };
    struct Case {
        bool original;
        bool edit;
        Severity severity;
        std::string suffix;
    };
    // The same wrong count is an error on an unedited blank map, info on an unedited original, and
    // a warning once the document is edited, because saving repairs it.
    const Case cases[] = {
        {false, false, Severity::error, ""},
        {true, false, Severity::info, ""},
        {false, true, Severity::warning, "; repaired on save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("original {} edit {}", c.original, c.edit));
        vlm::test::TempDir dir;
        // The edited case opens an undamaged folder, as its wrong count is put in afterwards.
        auto doc = reopened(dir, c.edit ? "" : "DC.DAT", wrong_count, c.original);
        if (c.edit) {
            // Commands recount first, so the edited state with a wrong count comes in as restored files.
            Parts parts = doc->parts();
            // Part 4 holds the contents of DC.DAT, so the offset is the same as in the file.
            put16(parts[4], 2, 100);
            doc->restore(parts);
        }
        const auto dc = of_rule(validate(*doc, {}), "F-DC-MISMATCH");
        ASSERT_EQ(dc.size(), 1u);
        EXPECT_EQ(dc[0].severity, c.severity);
        EXPECT_EQ(dc[0].text, "DC[1] (cell type 1) is 100, the recount gives 16384" + c.suffix);
        EXPECT_EQ(std::pair(dc[0].x, dc[0].y), std::pair(0, 0));
    }
}

TEST(EditorZeroTables, AvChecksNameTheirValues) {
    struct Case {
        std::size_t at;
        std::uint16_t value;
        std::vector<std::string> texts;
        // Zero stands for no second word, so a case cannot use offset 0 for it.
        std::size_t also_at = 0; // a second word, when not 0
        std::uint16_t also_value = 0;
    };
    // The name starts at byte 32. The word 0x4107 at 34 puts 0x07 at position 2, and 0x7F20 at 46
    // puts 0x7F at position 15. 0x8120 puts 0x81 there, which is accepted. The subsidiary's cell
    // is 200 << 8 | 5, or 0xC805: low byte 5 for y, high byte 200 for x.
    const Case cases[] = {
        {0, 0, {"scenario number 0 (1..10)"}},
        {0x54, 0, {"zoom of map window 0 is 0 (1 or 2)"}},
        {0x56, 3, {"zoom of map window 1 is 3 (1 or 2)"}},
        {34, 0x4107, {"control character 0x07 at name position 2"}},
        {46, 0x7F20, {"control character 0x7f at name position 15"}},
        {46, 0x8120, {}},
        {save::av_offset::subsidiary_counts, 513, {"the categories count 513 subsidiaries (max 512)"}},
        // One subsidiary, its cell the table's first word: y 5 in the low byte, x 200 in the high one.
        {save::av_offset::subsidiary_counts + 2 * 20,
         1,
         {"subsidiary 0 at (200, 5) is outside the map"},
         save::av_offset::subsidiary_cells,
         200 << 8 | 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        vlm::test::TempDir dir;
        auto doc = reopened(dir, "AV.DAT", [&](std::vector<std::uint8_t>& b) {
            put16(b, c.at, c.value);
            if (c.also_at != 0) put16(b, c.also_at, c.also_value);
            // The check value follows the change, so that only the rule under test speaks.
            put16(b, save::av_offset::check_value,
                  save::av_check_value(std::span<const std::uint8_t, save::av_size>(b.data(), save::av_size)));
        });
        std::vector<std::string> texts;
        for (const auto& f : validate(*doc, {}))
            texts.push_back(f.text);
        EXPECT_EQ(texts, c.texts);
    }
    vlm::test::TempDir dir;
    // Here the check value itself is wrong and is not recomputed. The text is compared only up to
    // the recount, whose value depends on the rest of the file.
    auto doc = reopened(dir, "AV.DAT", [](std::vector<std::uint8_t>& b) { put16(b, save::av_offset::check_value, 1); });
    const auto check = of_rule(validate(*doc, {}), "F-AV-CHECK");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].severity, Severity::warning);
    EXPECT_EQ(check[0].text.rfind("check value 1 stored, ", 0), 0u);
}

/// A station record: x, y, level, byte 3 (direction and type) and the platform word.
void put_station(Parts& parts, std::size_t record, int x, int y, int level, int b3, std::uint16_t platform) {
    // Part 9 holds the AS records of 60 bytes each. The platform word fills the last two bytes, 58
    // and 59, low byte first.
    auto& as = parts[9];
    const std::size_t at = record * 60;
    as[at] = static_cast<std::uint8_t>(x);
    as[at + 1] = static_cast<std::uint8_t>(y);
    as[at + 2] = static_cast<std::uint8_t>(level);
    as[at + 3] = static_cast<std::uint8_t>(b3);
    as[at + 58] = static_cast<std::uint8_t>(platform);
    as[at + 59] = static_cast<std::uint8_t>(platform >> 8);
}

TEST(EditorZeroTables, StopAndJunctionTablesAreWalkedWithinTheirRecords) {
    struct Record {
        std::size_t index;
        int x, y, level, b3;
        std::uint16_t platform;
    };
    struct Case {
        std::string name;
        std::vector<Record> stations;
        std::vector<std::string> expected; // rule: text
    };
    // Each case expects exactly one finding. A station off the map is not judged by its platform
    // word 0x1234 as well. The type comes from bits 4 to 6 of byte 3: 0x20 is type 2, small, and
    // 0x50 is type 5, large, so the same word 0x0035 breaks a different rule in each. Of two
    // stations with one key the later record is reported.
    const Case cases[] = {
        {"outside", {{0, 200, 5, 0, 0, 0x1234}}, {"F-STOP-POSITION: AS record 0 at (200, 5) is outside the map"}},
        {"after a free record",
         {{0, 10, 10, 0, 0, 1}, {2, 12, 10, 0, 0, 0x7777}},
         {"F-STOP-DENSE: AS record 2 is in use after a free record"}},
        {"small station expanded",
         {{0, 10, 10, 0, 0x20, 0x0035}},
         {"B-STATION-SIZE: AS record 0: small station (type 2) with platform word 0x0035"}},
        {"large station",
         {{0, 10, 10, 0, 0x50, 0x0035}},
         {"F-STOP-STAGE: AS record 0: platform word 0x0035 is no stage value"}},
        {"same key twice",
         {{0, 10, 10, 2, 0, 1}, {1, 10, 10, 2, 0, 1}},
         {"F-STOP-DUPLICATE: AS record 1: key (10, 10, L2) is used twice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = blank();
        Parts parts = doc->parts();
        for (const Record& r : c.stations)
            put_station(parts, r.index, r.x, r.y, r.level, r.b3, r.platform);
        doc->restore(parts);
        std::vector<std::string> got;
        for (const auto& f : validate(*doc, {}))
            got.push_back(fmt::format("{}: {}", f.rule, f.text));
        EXPECT_EQ(got, c.expected);
    }

    // A zero record ends AP; what follows it is reported and not looked at as a junction.
    auto doc = blank();
    // Part 7 holds the AP records of 7 bytes each. Record 3 starts at byte 21 with its x and y,
    // while record 0 is still zero and already ends the table.
    Parts parts = doc->parts();
    parts[7][7 * 3] = 20;
    parts[7][7 * 3 + 1] = 30;
    doc->restore(parts);
    std::vector<std::string> got;
    for (const auto& f : validate(*doc, {}))
        got.push_back(fmt::format("{} ({}, {}): {}", f.rule, f.x, f.y, f.text));
    EXPECT_EQ(got,
              std::vector<std::string>{"F-JUNCTION-TERMINATOR (20, 30): AP record 3 follows the terminating record"});
}

TEST(EditorZeroTables, VehiclesAreCheckedBySlot) {
    auto doc = blank();
    Parts parts = doc->parts();
    auto& at = parts[11];
    // Writes one slot of 64 bytes: flags, model, then three bytes for each car from byte 2, and
    // the number of cars at byte 23. Seven cars still fit, as the last one starts at 2 + 3 * 6 =
    // 20 and its y is at byte 21.
    const auto vehicle = [&](std::size_t slot, std::uint8_t flags, std::uint8_t model, std::uint8_t cars, int x,
                             int y) {
        const std::size_t base = slot * 64;
        at[base] = flags;
        at[base + 1] = model;
        for (std::size_t j = 0; j < cars; ++j) {
            at[base + 2 + 3 * j] = static_cast<std::uint8_t>(x);
            at[base + 3 + 3 * j] = static_cast<std::uint8_t>(y);
        }
        at[base + 23] = cars;
    };
    vehicle(0, 1, 5, 3, 40, 40);      // three cars of one slot on one cell: no overlap
    vehicle(1, 1, 6, 1, 40, 40);      // shares the cell of slot 0
    // The model is checked even though the flags are 0. Slots 30 and 31 below take the bus models
    // 45 and 46 without such a finding.
    vehicle(2, 0, 44, 1, 0, 0);       // a bus model in a train slot
    vehicle(30, 1, 45, 7, 50, 50);    // seven cars
    vehicle(31, 0x21, 46, 1, 60, 60); // the freight bit on a bus
    doc->restore(parts);
    std::vector<std::string> got;
    for (const auto& f : validate(*doc, {}))
        got.push_back(fmt::format("{} ({}, {}): {}", f.rule, f.x, f.y, f.text));
    // The findings follow the rule table first and the slots second, so both record findings come
    // before the overlap of slots 0 and 1. The flags 0x21 are bit 5 and bit 0.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "F-VEHICLE-RECORD (-1, -1): slot 2: model 44 does not fit the slot",
                       "F-VEHICLE-RECORD (-1, -1): slot 30: 7 cars (1..5)",
                       "F-VEHICLE-OVERLAP (40, 40): slots 0 and 1 share the cell (40, 40)",
                       "B-VEHICLE-FLAGS (-1, -1): slot 31: model 46 with flags 0x21 (bit 5 is the freight bit of "
                       "models 33..42)",
                   }));
}

TEST(EditorZeroTables, MapInfoAndOptionsGiveDocumentFindings) {
    auto doc = blank();
    save::Json info = save::Json::object();
    // A default value is enough: the rule looks at whether the key is there, not at what it holds.
    info.set("remake_only", save::Json());
    doc->set_map_info(info);
    const auto findings = validate(*doc, {});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "R-REMAKE-OPTIONS");
    EXPECT_EQ(findings[0].severity, Severity::info);
    EXPECT_EQ(findings[0].text, "map.json sets remake_only options");
}

TEST(EditorZeroTables, SmokeRunOfNoDaysStartsTheGameOnly) {
    auto doc = blank();
    // Zero days still start the game. Nothing moves, and the cash is what new_game gives for the
    // same document.
    const SmokeResult none = smoke_run(*doc, 0, {});
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.days, 0u);
    EXPECT_EQ(none.moves + none.arrivals + none.boardings, 0u);
    EXPECT_EQ(none.cash, new_game(*doc, true, sim::default_world(), {}).image.state.cash);

    const SmokeResult two = smoke_run(*doc, 2, {});
    EXPECT_TRUE(two.ok) << two.message;
    EXPECT_EQ(two.days, 2u);

    Parts parts = doc->parts();
    // The first word of part 12 is the scenario number. With 0 the run fails before its first day
    // and returns the reason in the result.
    put16(parts[12], 0, 0);
    doc->restore(parts);
    const SmokeResult bad = smoke_run(*doc, 3, {});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.message, "the run stopped after 0 days: scenario number 0 outside 1..10");
}

TEST(EditorScenario, RemakeOnlyOptionsAreReadCheckedAndWritten) {
    struct Case {
        std::string json;
        std::optional<std::int32_t> cash;
        std::optional<RemakeOnly::Date> date;
        std::size_t notes;
    };
    // The cash limit 2000000000 is included. Fractions and exponents are refused, even 1e3 with
    // its whole value. Each value is judged alone: a year of 65536 drops the date but keeps the
    // cash of 5, and a date without a day is dropped. Month 13 is read without a note, because the
    // calendar is checked later by check_scenario_start. A remake_only that is no object is
    // ignored without a note.
    const Case cases[] = {
        {R"({"remake_only":{"start_cash":2000000000}})", 2000000000, std::nullopt, 0},
        {R"({"remake_only":{"start_cash":2000000001}})", std::nullopt, std::nullopt, 1},
        {R"({"remake_only":{"start_cash":-1}})", std::nullopt, std::nullopt, 1},
        {R"({"remake_only":{"start_cash":12.5}})", std::nullopt, std::nullopt, 1},
        {R"({"remake_only":{"start_cash":1e3}})", std::nullopt, std::nullopt, 1},
        {R"({"remake_only":{"start_date":{"year":10,"month":13,"day":1}}})", std::nullopt, RemakeOnly::Date{10, 13, 1},
         0},
        {R"({"remake_only":{"start_cash":5,"start_date":{"year":65536,"month":1,"day":1}}})", 5, std::nullopt, 1},
        {R"({"remake_only":{"start_date":{"year":1,"month":1}}})", std::nullopt, std::nullopt, 1},
        {R"({"remake_only":7,"description":3})", std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<std::string> notes;
        const RemakeOnly r = remake_only_from_json(save::Json::parse(c.json), &notes);
        EXPECT_EQ(r.start_cash, c.cash);
        EXPECT_EQ(r.start_date, c.date);
        EXPECT_EQ(notes.size(), c.notes);
    }

    struct Check {
        std::optional<std::int32_t> cash;
        std::optional<RemakeOnly::Date> date;
        std::optional<std::string> error;
    };
    // Year 8 is a leap year and year 9 is not, so 29 February passes only in the first. The last
    // case has both a wrong cash and a wrong date, and only the cash is reported.
    const Check checks[] = {
        {std::nullopt, RemakeOnly::Date{10, 13, 1}, "start date 10-13-1: month 13 outside 1..12"},
        {std::nullopt, RemakeOnly::Date{8, 2, 29}, std::nullopt},
        {std::nullopt, RemakeOnly::Date{9, 2, 29}, "start date 9-2-29: day 29 outside 1..28 (year 9 month 2)"},
        {-5, RemakeOnly::Date{0, 0, 0}, "start cash -5 outside 0..2000000000"},
    };
    for (const Check& c : checks) {
        RemakeOnly r;
        r.start_cash = c.cash;
        r.start_date = c.date;
        EXPECT_EQ(check_scenario_start(r), c.error);
    }

    RemakeOnly r;
    r.description_en = "A map";
    r.start_cash = 7;
    // Foreign keys such as a and b keep their order, while remake_only and description are
    // replaced as a whole and written after them. The old German text does not survive, because
    // the options hold none.
    const save::Json info = map_info_to_json(
        save::Json::parse(R"({"a":1,"remake_only":{"start_cash":1},"b":2,"description":{"de":"x"}})"), r);
    EXPECT_EQ(info.dump(), R"({"a":1,"b":2,"remake_only":{"start_cash":7,"dosbox_ignores":true},)"
                           R"("description":{"de":"","en":"A map","dosbox_ignores":true}})");
    // Empty options remove the key altogether instead of writing an empty object.
    EXPECT_EQ(map_info_to_json(save::Json::parse(R"({"remake_only":{}})"), RemakeOnly{}).dump(), "{}");
}

} // namespace
} // namespace vlm::editor

namespace vlm::editor {
namespace {

TEST(EditorExport, SlugsAndImportedData) {
    struct Case {
        std::string_view text, slug;
    };
    // Letters become lower case, each run of other characters becomes one hyphen, and hyphens at
    // the ends are dropped; if nothing is left the slug is map. The last literal is split because
    // a b right after \xe4 would be read as part of the hex escape.
    for (const Case c : {Case{"Meine Karte 1", "meine-karte-1"}, Case{"  --x__Y!! ", "x-y"}, Case{"", "map"},
                         Case{"\xe4\xf6\xfc", "map"}, Case{"MAP03", "map03"},
                         Case{"a\xe4"
                              "b",
                              "a-b"}}) {
        EXPECT_EQ(slug_of(c.text), c.slug) << c.text;
    }
    vlm::test::TempDir dir;
    fs::create_directories(dir / "data/e/files/MAP03");
    // This file beside the files folder marks the data as imported. The other folder gets none, so
    // its files do not count.
    vlm::test::write_file(dir / "data/e/imported.tsv", "x\n");
    fs::create_directories(dir / "other/files");
    EXPECT_TRUE(inside_imported_data(dir / "data/e/files"));
    EXPECT_TRUE(inside_imported_data(dir / "data/e/files/MAP03/new"));
    // The path is resolved before it is judged, and it need not exist. The folder above files is
    // not inside, as the check after this shows.
    EXPECT_TRUE(inside_imported_data(dir / "data/e/other/../files/MAP09"));
    EXPECT_FALSE(inside_imported_data(dir / "data/e"));
    EXPECT_FALSE(inside_imported_data(dir / "other/files/MAP03"));
}

} // namespace
} // namespace vlm::editor

namespace vlm::editor {
namespace {

TEST(EditorExport, FolderChecksAndSlotNotes) {
    vlm::test::TempDir dir;
    auto doc = Document::create_blank(Tables{}, 5, "NOTES");
    const fs::path m = dir / "M";
    ASSERT_TRUE(doc->save(m).problems.empty());
    EXPECT_TRUE(check_map_folder(m).empty());
    // CE.DAT is optional, but once it is there CI.DAT and CJ.DAT are expected too. Without it the
    // same folder had no findings.
    vlm::test::write_file(m / "CE.DAT", std::string(149, '\0'));
    std::vector<std::string> texts;
    for (const auto& f : check_map_folder(m))
        texts.push_back(f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"CI.DAT is missing", "CJ.DAT is missing"}));
    vlm::test::write_file(m / "MB.DAT", "short");
    // A layer has one byte for each of the 128 * 128 cells, which gives 16384. The two missing
    // files are still reported, after this finding.
    EXPECT_EQ(check_map_folder(m).at(0).text, "MB.DAT has 5 bytes, expected 16384");
    EXPECT_EQ(check_map_folder(dir / "none").at(0).text, (dir / "none").string() + " is not a folder");

    struct Case {
        std::string folder;
        std::string note; // empty: none
    };
    const std::string anywhere = "the original finds maps only as MAP01..MAP10; copy the folder into such a slot (the "
                                 "slot number is the scenario profile, now 5)";
    // The folder name is compared without regard to case. A slot from 1 to 10 that differs from
    // the profile gets its own note; 0, 11 and other names get the general one.
    const Case cases[] = {
        {"map05", ""},
        {"MAP05", ""},
        {"MAP02", "the original starts MAP02 with scenario profile 2 (the slot number), the map's profile is 5"},
        {"MAP00", anywhere},
        {"MAP11", anywhere},
        {"slot5", anywhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A note does not stop the export: it succeeds for each of these names, and the hash
        // equals that of the document's own files.
        const ExportResult result = export_map(*doc, dir / "out" / c.folder, {});
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        EXPECT_EQ(result.hash, Document::files_hash(doc->save_set()));
    }
    // A copy into a DOSBox slot is refused before anything is looked at for a slot outside 1..10,
    // and before the map folder is checked for a drive without the game.
    EXPECT_EQ(copy_to_dosbox(dir / "none", dir / "none", 0, false).message,
              "copy to DOSBox refused: slot 0 outside 1..10 (the original lists MAP01..MAP10)");
    EXPECT_EQ(copy_to_dosbox(dir / "none", dir.path(), 3, false).message,
              fmt::format("copy to DOSBox refused: {} is not a DOSBox drive C with the installed game (KELDMARK\\R9 "
                          "is missing)",
                          dir.path().string()));
}

} // namespace
} // namespace vlm::editor

namespace vlm::editor {
namespace {

TEST(EditorExport, ScenarioSavesTakeTheMapsStartValues) {
    vlm::test::TempDir dir;
    struct Case {
        std::string info;
        bool ok;
        std::string message; // the start of it
    };
    // The first date is valid. The second passes the reading of the options and is refused only
    // when the scenario start is checked.
    const Case cases[] = {
        {R"({"remake_only":{"start_date":{"year":5,"month":6,"day":7}}})", true, "'SAVED' written as scenario save "},
        {R"({"remake_only":{"start_date":{"year":5,"month":13,"day":7}}})", false,
         "scenario-as-save export refused: remake-only options: start date 5-13-7: month 13 outside 1..12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        auto doc = Document::create_blank(Tables{}, 4, "SAVED");
        doc->set_map_info(save::Json::parse(c.info));
        const fs::path out = dir / (c.ok ? "ok" : "refused");
        const ExportResult result = export_scenario_save(*doc, out, {}, {});
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << result.message;
        // A refused export leaves no folder behind.
        EXPECT_EQ(fs::exists(out), c.ok);
        if (c.ok) {
            EXPECT_NE(result.message.find(": profile 4, cash "), std::string::npos) << result.message;
            // The success message pads month and day to two digits, unlike the refusal text above,
            // which writes 5-13-7.
            EXPECT_TRUE(result.message.ends_with(", date 5-06-07")) << result.message;
            EXPECT_TRUE(result.notes.empty());
            save::IoReport report;
            // The kind is detected from the folder and not given, so this also shows that the
            // export is recognised as a save. Its month 6 comes from the map's start date.
            const save::SaveSet set = save::SaveSet::read(out, save::SetKind::detect, report);
            EXPECT_TRUE(set.is_save);
            EXPECT_EQ(set.av().state.month, 6);
        }
    }
    auto zero = Document::create_blank(Tables{}, 4, "ZERO");
    Parts parts = zero->parts();
    // Sets the scenario number to 0 after the document was created with the valid profile 4, so
    // the error reaches the export through the restored parts.
    put16(parts[12], 0, 0);
    zero->restore(parts);
    // The validator speaks first: scenario 0 is an error of the map.
    EXPECT_EQ(
        export_scenario_save(*zero, dir / "zero", {}, {})
            .message.rfind(
                "scenario-as-save export of 'ZERO' refused: the validator reports 1 error(s); fix them first (first: "
                "[F-AV-SCENARIO] scenario number 0 (1..10))",
                0),
        0u);
    EXPECT_FALSE(fs::exists(dir / "zero"));
}

} // namespace
} // namespace vlm::editor
