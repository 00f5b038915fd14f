/*
 * Drives whole editor documents through dry runs, edits, undo, saving, cleared copies and journal
 * replay, using the document hash as the main witness that content did or did not change. A test
 * takes a hash or a copy of the layers first, runs commands through the document, then compares
 * with that snapshot, with a second document opened from the same files, or with a blank one. The
 * twin map serves where stations, trains and files are needed. Blank documents with empty tables
 * serve where commands must cope with zeros, and there every edit is undone at the end to reach
 * the starting hash again.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"
#include "twin_tables.hpp"

namespace vlm::editor {
namespace {

using sim::transport::MapLayers;

// Builds the removal command from station record 0 as it stands now, so it has to be called while
// that station still exists. After the removal has run, byte 0 of the record is 0 and a second
// call would describe no station.
Command station_removal(const Document& doc) {
    const auto& net = doc.network();
    // The station type sits in bits 4 to 6 of record byte 3: a byte of 0x53 gives (0x53 >> 4) & 7
    // = 5. The low bits are masked off by the shift and bit 7 by the & 7.
    const std::int32_t type = (net.stations.byte(0, 3) >> 4) & 7;
    return SimCommand{station_command(false, type, true, station_anchor(net, 0), net.stations.byte(0, 2))};
}

TEST(EditorDryRun, TriesOnCopiesAndListsTheChangedCells) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    const std::string hash = doc->hash();
    const auto entries = doc->journal().entries.size();
    // A copy, not a reference: the real run further down changes the document's layers, and both
    // comparisons need the state from before it.
    const MapLayers before = doc->network().layers;

    // Receives the layers as they would look after the command. Diffing them against the earlier
    // copy checks the reported cell list independently of the dry run's own bookkeeping.
    MapLayers shown;
    const DryRun dry = doc->dry_run(station_removal(*doc), &shown);
    EXPECT_TRUE(dry.result.ok()) << dry.result.message;
    EXPECT_EQ(dry.cells, changed_layer_cells(before, shown));
    EXPECT_FALSE(dry.cells.empty());
    EXPECT_EQ(doc->hash(), hash);
    EXPECT_EQ(doc->journal().entries.size(), entries);
    EXPECT_TRUE(doc->history().steps().empty());
    // A used station record has a nonzero byte 0, so this shows that the trial removal did not
    // reach the document. The same byte is 0 once the command is really executed.
    EXPECT_NE(doc->network().stations.byte(0, 0), 0);

    // The real run changes the same cells.
    ASSERT_TRUE(doc->execute(station_removal(*doc)).ok());
    EXPECT_EQ(changed_layer_cells(before, doc->network().layers), dry.cells);
    EXPECT_EQ(doc->network().stations.byte(0, 0), 0);

    // clang-format off
    struct Case { Command command; Refusal refusal; std::string message; };
    const std::vector<Case> cases = {
        {SetMapName{"X"}, Refusal::invalid_argument, "set_map_name: no dry run for this command"},
        {SetHeight{-1, 0, 99}, Refusal::invalid_argument, "set_height: no dry run for this command"},
        {TerrainEdit{}, Refusal::invalid_argument, "terrain: no dry run for this command"},
        {SetPortal{64, 64, 0, 0}, Refusal::invalid_argument,
         "set_portal (64, 64) L0: portals only in the map-edge band (x or y 0, 1, 126, 127) or the last two screen "
         "rows the view shows of the level"},
        {SimCommand{sim::cmd::SetSpeed{}}, Refusal::not_in_editor,
         "'set_speed' changes no map content and is not available in the editor"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Every case here is refused before any cell can change, so the cell list has to stay
        // empty. The cases differ in the refusal code: commands without a dry run count as invalid
        // arguments, while a command without map content is not_in_editor.
        const DryRun r = doc->dry_run(c.command);
        EXPECT_EQ(r.result.refusal, c.refusal) << c.message;
        EXPECT_EQ(r.result.message, c.message);
        EXPECT_TRUE(r.cells.empty());
    }
}

TEST(EditorDocument, UnlimitedCatalogueSwitchesOffOnlyWhenTheStacksFit) {
    const auto doc = Document::create_blank(Tables{}, 2, "ROWS");
    const std::string hash = doc->hash();
    EXPECT_TRUE(doc->set_unlimited_catalogue(true).ok());
    EXPECT_TRUE(doc->network().layers.unlimited);
    EXPECT_EQ(doc->hash(), hash);

    // 600 cells of stacks of their own need rows past the original's 512.
    const auto cell = [](int i) { return std::pair{i % 128, i / 128}; };
    // The pair of level and sprite differs for each i, so 600 different stacks arise: i = 0 gives
    // level 4 sprite 0, i = 200 level 5 sprite 0, i = 599 level 6 sprite 199. Cells run along the
    // rows, so i = 599 lands on (87, 4).
    for (int i = 0; i < 600; ++i) {
        const auto [x, y] = cell(i);
        ASSERT_TRUE(doc->execute(SetCellSprite{x, y, 4 + i / 200, i % 200}).ok()) << i;
    }
    // The row count is read back instead of assumed, because the expected message is built from
    // it. With 601 stacks in use, for example, it would ask for at least 601 - 511 = 90 to be
    // removed.
    const int used = doc->network().layers.used_catalogue_rows();
    ASSERT_GT(used, 511);
    const Result full = doc->set_unlimited_catalogue(false);
    EXPECT_EQ(full.refusal, Refusal::catalogue_full);
    EXPECT_EQ(full.message, "unlimited catalogue off: " + std::to_string(used) +
                                " stacks are in use, the original holds 511; remove at least " +
                                std::to_string(used - 511) + " first");
    EXPECT_TRUE(doc->network().layers.unlimited);

    // An open transaction is reason enough to refuse the switch, and its message takes precedence
    // over the one about too many stacks, although those are still in use here. The empty
    // transaction must still commit afterwards.
    doc->begin("stroke");
    EXPECT_EQ(doc->set_unlimited_catalogue(false).message,
              "unlimited catalogue off: refused inside the transaction 'stroke'");
    ASSERT_TRUE(doc->commit());

    // With the first 300 cells back on the plain stack the rows in use fit again, but some lie
    // past row 511: the catalogue is compacted as an undo step of its own and the switch goes off.
    for (int i = 0; i < 300; ++i) {
        const auto [x, y] = cell(i);
        // Uses the same level formula as the filling loop, so 255 clears exactly the sprite placed
        // there: i = 250 clears level 5. A different level would leave the old stack in use and
        // the row count would not drop.
        ASSERT_TRUE(doc->execute(SetCellSprite{x, y, 4 + i / 200, 255}).ok()) << i;
    }
    const auto steps = doc->history().steps().size();
    const std::string stacks = doc->hash();
    EXPECT_TRUE(doc->set_unlimited_catalogue(false).ok());
    EXPECT_FALSE(doc->network().layers.unlimited);
    // The compaction must be one step of its own, so that the single undo below takes back the
    // renumbering and none of the sprite edits before it.
    ASSERT_EQ(doc->history().steps().size(), steps + 1);
    EXPECT_EQ(doc->history().steps().back().label, "compact catalogue");
    // Compaction moves stacks to other rows, so the stored parts differ even though the map shows
    // the same sprites.
    EXPECT_NE(doc->hash(), stacks);
    EXPECT_LE(doc->network().layers.row_count(), MapLayers::original_rows + 1);
    // Undo gives the uncompacted parts back.
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->hash(), stacks);
}

TEST(EditorDocument, ClearedCopyKeepsTheScenarioAndNamesItsOriginal) {
    const test::TempDir dir;
    cli::test::TwinMap map;
    map.subsidiaries = 3;
    const auto source = twin_map(dir, map);
    const std::string source_hash = source->hash();
    // The copy takes the transport and map parts from a blank map and keeps the last part of the
    // source except for its city records. The source is only read, which the unchanged hash
    // confirms.
    const auto copy = Document::create_cleared_copy(*source);
    EXPECT_EQ(source->hash(), source_hash);
    EXPECT_EQ(copy->provenance(), Provenance::cleared_copy);
    EXPECT_EQ(copy->base_sha256(), source->opened_hash());
    EXPECT_EQ(copy->base_name(), source->raw_name());
    EXPECT_TRUE(copy->modified());
    EXPECT_EQ(copy->saved_hash(), copy->hash());
    EXPECT_EQ(copy->raw_name(), source->raw_name());

    const auto blank = Document::create_blank(Tables{}, 3, "X");
    for (std::size_t part = 0; part < 12; ++part)
        EXPECT_EQ(copy->parts()[part], blank->parts()[part]) << slot_name(part);
    const auto& av = copy->parts()[12];
    const auto& original = source->parts()[12];
    for (std::size_t i = 0; i < av.size(); ++i) {
        // Both ranges are half open: bytes 404 to 3475 and 3604 to 3645 are cleared, so byte 3476
        // still has to match the source. If the layout of this part changes, these bounds have to
        // move with it.
        const bool city = (i >= 404 && i < 3476) || (i >= 3604 && i < 3646);
        ASSERT_EQ(av[i], city ? 0 : original[i]) << i;
    }
    EXPECT_EQ(copy->city().state.subsidiaries.count_all(), 0u);
    // Guards the check above it: a source without subsidiaries would let the copy pass with a
    // count of 0 without anything having been cleared.
    EXPECT_GT(source->city().state.subsidiaries.count_all(), 0u);

    // A copy of the copy still names the first original; a copy of a blank map stays blank.
    const auto again = Document::create_cleared_copy(*copy);
    EXPECT_EQ(again->base_sha256(), source->opened_hash());
    EXPECT_EQ(again->base_name(), source->raw_name());
    const auto of_blank = Document::create_cleared_copy(*blank);
    EXPECT_EQ(of_blank->provenance(), Provenance::blank);
    EXPECT_EQ(of_blank->base_sha256(), "");
}

TEST(EditorDocument, GameSetCarriesTheFilesWithoutTheEditorsRecords) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    ASSERT_TRUE(doc->execute(SetHeight{40, 40, 20}).ok());
    // Taken after an edit, so the comparison with the parts covers changed content and not just
    // the files as they were opened.
    const save::SaveSet game = doc->game_set();
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        EXPECT_EQ(game.file(static_cast<save::SaveFile>(i)), doc->parts()[i]) << slot_name(i);
    const save::Sidecar* sidecar = game.find_sidecar();
    // Either no sidecar at all or one without the "map" record is accepted; a sidecar may still
    // carry other records.
    EXPECT_TRUE(!sidecar || !sidecar->extra.find("map"));

    // Saving writes what the save set holds, the land class included, and the document's own
    // hash follows what was written.
    const save::SaveSet saved = doc->save_set();
    ASSERT_TRUE(doc->save(dir / "OUT").problems.empty());
    save::IoReport report;
    const auto again = Document::open(dir / "OUT", twin_tables(), report);
    EXPECT_EQ(again->parts()[1], saved.file(save::SaveFile::mr));
    EXPECT_EQ(again->hash(), doc->hash());
}

TEST(EditorDocument, SaveSetFollowsEveryEditWhenTakenAgain) {
    // A save set taken again reuses the land class worked out before only while nothing changed:
    // after each further edit, and after an undo, it matches a document that took none before.
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    // Opens the untouched files again and repeats the edits on a document that has taken no save
    // set yet, so nothing worked out earlier can be reused. This works because the test never
    // saves over the source directory.
    const auto fresh_set = [&](bool second_edit) {
        save::IoReport report;
        const auto other = Document::open(dir / "TWINTON", twin_tables(), report);
        EXPECT_TRUE(other->execute(SetHeight{40, 40, 20}).ok());
        if (second_edit) {
            EXPECT_TRUE(other->execute(SetHeight{12, 30, 28}).ok());
        }
        return other->save_set();
    };
    const auto same_files = [](const save::SaveSet& a, const save::SaveSet& b) {
        for (std::size_t i = 0; i < save::map_file_count; ++i) {
            EXPECT_EQ(a.file(static_cast<save::SaveFile>(i)), b.file(static_cast<save::SaveFile>(i))) << slot_name(i);
        }
    };
    ASSERT_TRUE(doc->execute(SetHeight{40, 40, 20}).ok());
    const save::SaveSet first = doc->save_set();
    // Taken twice with no edit in between, which is the case where reuse is allowed; the result
    // must be byte for byte the same.
    same_files(doc->save_set(), first);
    same_files(first, fresh_set(false));
    ASSERT_TRUE(doc->execute(SetHeight{12, 30, 28}).ok());
    same_files(doc->save_set(), fresh_set(true));
    ASSERT_TRUE(doc->undo());
    same_files(doc->save_set(), first);
}

TEST(EditorJournal, PlayerCommandsReplayToTheSameHash) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    const auto& net = doc->network();
    ASSERT_TRUE(doc->execute(station_removal(*doc)).ok());
    doc->begin("spur");
    // A spur out of the rail loop's corner.
    const cli::test::Loop loop;
    const auto [x, y] = cli::test::grid_step({loop.x, loop.y}, 5, 3);
    ASSERT_TRUE(doc->execute(SimCommand{track_drag_command(net, 0, false, {loop.x, loop.y}, {x, y}, 3)}).ok());
    // A refused command inside the transaction must not end it or spoil it: the commit right after
    // still has to succeed with the track piece in it.
    EXPECT_FALSE(doc->execute(SimCommand{sim::cmd::SetPause{}}).ok());
    ASSERT_TRUE(doc->commit());
    ASSERT_TRUE(doc->execute(SimCommand{sim::cmd::VehicleBuy{1, 1, 2}}).ok());
    ASSERT_TRUE(doc->undo());
    // Goes through the text form and back, so the replay also proves that writing and parsing lose
    // no entry. The journal covers a transaction, a refused command and an undo.
    const Journal journal = parse_journal(doc->journal().to_text());
    ASSERT_EQ(journal.entries.size(), doc->journal().entries.size());

    save::IoReport report;
    const auto fresh = Document::open(dir / "TWINTON", twin_tables(), report);
    EXPECT_EQ(fresh->hash(), journal.base);
    std::string error;
    // Replay needs a document in the state the journal began from, which is why the base hash is
    // checked first. Equal step counts afterwards show that transactions and undos were replayed
    // as such and not flattened into single edits.
    ASSERT_TRUE(replay(*fresh, journal.entries, &error)) << error;
    EXPECT_EQ(fresh->hash(), doc->hash());
    EXPECT_EQ(fresh->history().steps().size(), doc->history().steps().size());
}

TEST(EditorZeroTables, EveryPlayerCommandRunsWithoutProgramFileTables) {
    // Without a program file every table reads as zero: steps do not move and prices are 0. Each
    // player command is answered, none hangs, and undo gives the blank map back.
    const auto doc = Document::create_blank(Tables{}, 4, "ZERO");
    const std::string blank = doc->hash();
    for (const std::string_view name : sim::cmd::command_names()) {
        SCOPED_TRACE(std::string(name));
        for (const std::vector<sim::cmd::Field>& fields :
             {std::vector<sim::cmd::Field>{}, std::vector<sim::cmd::Field>{{"x", 40}, {"ys", 34}, {"steps", 9}}}) {
            std::string error;
            auto command = sim::cmd::from_fields({std::string(name), fields}, error);
            // A command that does not know the fields x, ys and steps is rejected by the parser,
            // so it is run a second time with its defaults instead.
            if (!command) command = sim::cmd::from_fields({std::string(name), {}}, error);
            ASSERT_TRUE(command) << error;
            const Result r = doc->execute(SimCommand{*command});
            // Ties the refusal to the classification in both directions: commands that change no
            // map content are turned away, and no command that does change it gets this refusal.
            EXPECT_EQ(r.refusal == Refusal::not_in_editor, !changes_map_content(*command));
            EXPECT_EQ(r.ok(), r.message.empty()) << r.message;
        }
    }
    // Random fields on the map-content commands: still answered, nothing hangs.
    std::uint32_t seed = 58;
    // A fixed linear congruential sequence, so a failure can be repeated. Results lie in -2 to
    // 253, which includes negative and oversized arguments; from seed 58 the first value is 237 -
    // 2 = 235.
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int64_t>(seed >> 16 & 0xFF) - 2;
    };
    for (const std::string_view name : sim::cmd::command_names()) {
        std::string error;
        const auto plain = sim::cmd::from_fields({std::string(name), {}}, error);
        ASSERT_TRUE(plain) << error;
        if (!changes_map_content(*plain)) continue;
        for (int round = 0; round < 6; ++round) {
            sim::cmd::Fields fields = sim::cmd::fields_of(*plain);
            for (auto& f : fields.fields)
                f.value = next();
            const auto command = sim::cmd::from_fields(fields, error);
            ASSERT_TRUE(command) << error;
            SCOPED_TRACE(sim::cmd::describe(*command));
            const Result r = doc->execute(SimCommand{*command});
            EXPECT_EQ(r.ok(), r.message.empty()) << r.message;
        }
    }
    // Undo returns false once no step is left, so the loop takes back however many commands
    // happened to succeed.
    while (doc->undo()) {
    }
    EXPECT_EQ(doc->hash(), blank);
}

TEST(EditorZeroTables, EveryEditorCommandRunsWithoutProgramFileTables) {
    // Steps do not move without tables: a Super Project walk must still end, and every refusal
    // leaves the files as they were.
    const auto doc = Document::create_blank(Tables{}, 4, "ZERO");
    const std::string blank = doc->hash();
    std::vector<Command> commands;
    // Adds one default-built command for each variant alternative except index 0, so a newly added
    // command type is covered without editing this test. With N alternatives the sequence 0 to N -
    // 2 yields indices 1 to N - 1.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (commands.emplace_back(std::in_place_index<I + 1>), ...);
    }
    (std::make_index_sequence<std::variant_size_v<Command> - 1>{});
    for (const Command& c : std::vector<Command>{
             SetTrackPiece{40, 40, 3, 0x8E}, SetTrackPiece{41, 40, 3, 0x50}, RepairJunctions{}, SetPortal{64, 1, 3, 0},
             SetTower{30, 30, 0x98, 1, 2, 1, 1}, RemoveTower{30, 30}, SetSuperProject{0, 0, 40, 6, 1, 256},
             ClearSuperProject{0}, SetSuperProject{1, 1, 0, 60, 2, 0}, ClearSuperProject{1},
             SetJunctionChoice{40, 40, 3, 35, 1, 1}, SetVehicleName{3, "ZERO"}})
        commands.push_back(c);
    for (const Command& c : commands) {
        SCOPED_TRACE(describe_command(c));
        const std::string before = doc->hash();
        const Result r = doc->execute(c);
        // The repair is excepted because it reports its counts in the message even when it
        // succeeds; for the others an empty message and success go together.
        EXPECT_EQ(r.ok(), r.message.empty() || std::holds_alternative<RepairJunctions>(c)) << r.message;
        if (!r.ok()) {
            EXPECT_EQ(doc->hash(), before) << r.message;
        }
    }
    while (doc->undo()) {
    }
    EXPECT_EQ(doc->hash(), blank);
}

} // namespace
} // namespace vlm::editor
