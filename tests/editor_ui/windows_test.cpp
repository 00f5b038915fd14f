/*
 * Checks the editor's dialog helpers and its shell: text cut to fit, save and quit questions,
 * history moves, validation rows and exports. The shell tests build a fixture that opens a blank
 * document in a temporary user folder, change the map through commands and read the outcome back
 * from the shell. The validation and export tests also hold the shell against the command line
 * tool, by its expected reports or by running it, so both front ends have to agree. Helpers that
 * work on plain values are tested without a shell.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/editor/autosave.hpp>
#include <vlm/editor/command.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor_ui/export_dialogs.hpp>
#include <vlm/editor_ui/file_dialogs.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/validation_window.hpp>

#include "../cli/map_twin/map_rule_cases.hpp"
#include "map_fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vlm;
using editor_ui::EditorShell;
using editor_ui::Lang;

// Member order matters: the shell is declared last and so destroyed first, while the graphics, the
// resources and the temporary folder it was built with still exist. The resources point at the
// graphics member of this same object.
struct Shell {
    vlm::test::TempDir dir;
    render::MapGraphics graphics = render::test::patterned_graphics();
    editor_ui::EditorResources resources;
    std::unique_ptr<EditorShell> shell;

    // The user folder is the temporary one, so tests find the editor's own folders below dir. The
    // main menu flag changes what a quit request does.
    explicit Shell(bool main_menu = false) {
        resources.graphics = &graphics;
        editor_ui::EditorConfig config;
        config.user_folder = dir.path();
        config.main_menu = main_menu;
        shell = std::make_unique<EditorShell>(resources, std::move(config));
        shell->new_blank(1);
    }
    // A failed ASSERT leaves only this function, and the calling test runs on. Repeated calls
    // change the same corner, so a test that needs distinct steps passes distinct heights.
    void edit(int height = 15) { ASSERT_TRUE(shell->run_command(editor::SetHeight{5, 7, height}, "height")); }
};

TEST(EditorDialogs, TextBuffersCutAtAWholeCharacter) {
    struct Case {
        std::string text;
        std::size_t size;
        std::string kept;
    };
    const std::string long_ascii(100, 'a');
    // "ä" is two bytes, "€" three: a cut never leaves a lead byte without its continuation.
    const std::string umlauts = std::string(62, 'x') + "ä";
    const std::string euro = std::string(1021, 'x') + "€";
    // The terminator counts towards the size. 62 + 2 bytes of "ä" fill all 64 and leave no room
    // for it, so the "ä" goes; 61 + 2 = 63 just fits. In the same way 1021 + 3 = 1024 loses its
    // "€" whole and keeps 1021 bytes.
    for (const Case& c :
         {Case{"NEW MAP", 64, "NEW MAP"}, Case{long_ascii, 64, std::string(63, 'a')},
          Case{umlauts, 64, std::string(62, 'x')}, Case{std::string(61, 'x') + "ä", 64, std::string(61, 'x') + "ä"},
          Case{euro, 1024, std::string(1021, 'x')}, Case{"", 64, ""}}) {
        // The filler makes a missing write visible: for the empty text the first byte has to
        // become the terminator, or '#' would show.
        std::vector<char> buffer(c.size, '#');
        editor_ui::copy_text(buffer.data(), buffer.size(), c.text);
        EXPECT_EQ(std::string(buffer.data()), c.kept) << c.text.size();
    }
}

TEST(EditorDialogs, EditionLabelsAndKnownMaps) {
    struct Case {
        std::string id;
        Lang lang;
        std::string label;
    };
    // An id without a translation comes back unchanged, so a user's own edition still has a label,
    // and an empty id gives an empty one.
    for (const Case& c :
         {Case{"de-cd", Lang::en, "German CD"}, Case{"fr-cd", Lang::de, "Französische CD"},
          Case{"us-cd-mav", Lang::de, "US-CD (erste Ausgabe)"}, Case{"us-cd-mav", Lang::en, "US CD (first release)"},
          Case{"us-mav-netplay", Lang::de, "US-CD (Netzwerk)"},
          Case{"us-mav-netplay", Lang::en, "US CD (network edition)"}, Case{"my-own", Lang::en, "my-own"},
          Case{"", Lang::en, ""}})
        EXPECT_EQ(editor_ui::edition_label(c.id, c.lang), c.label) << c.id;

    // D has no edition and stands before E, so the expected order shows two things: maps of one
    // edition move together in their given order, and a map without an edition goes last, with no
    // suffix on its label.
    const std::vector<editor_ui::KnownMap> maps = {{"A", "a", "de-cd", nullptr},
                                                   {"B", "b", "fr-cd", nullptr},
                                                   {"C", "c", "de-cd", nullptr},
                                                   {"D", "d", "", nullptr},
                                                   {"E", "e", "fr-cd", nullptr}};
    std::vector<std::string> order;
    for (const auto* map : editor_ui::grouped_known_maps(maps))
        order.push_back(editor_ui::known_map_label(*map, Lang::en));
    EXPECT_EQ(order,
              (std::vector<std::string>{"A - German CD", "C - German CD", "B - French CD", "E - French CD", "D"}));
}

TEST(EditorDialogs, StatusLineShortensByWholeCharacters) {
    // One unit of width per byte, so "..." is three units.
    const auto bytes = [](std::string_view t) { return static_cast<float>(t.size()); };
    struct Case {
        std::string text;
        float room;
        std::string shown;
    };
    // "Saved" at exactly its width stays whole. "Saved: x" has 8 units for 7, so 7 - 3 = 4 remain
    // beside the dots: "Save...". "aää" in 4 has one unit left, which holds "a" but no half of
    // "ä". With room 2 the dots alone are returned, although they are wider than the room.
    for (const Case& c : {Case{"Saved", 5, "Saved"}, Case{"Saved: x", 7, "Save..."}, Case{"aää", 4, "a..."},
                          Case{"ääää", 7, "ää..."}, Case{"abc", 2, "..."}})
        EXPECT_EQ(editor_ui::fit_status(c.text, c.room, bytes), c.shown) << c.text << " in " << c.room;
}

// The first argument of save_as_needs_confirmation is the target, the second the document's
// present folder, empty for a map that was never saved. The save at the start puts a real map on
// disk, which the later checks need.
TEST(EditorDialogs, SaveAsOntoAnotherEditorMapWaitsForTheBox) {
    Shell s;
    const fs::path first = editor::editor_folders(s.dir.path()).maps / "new-map";
    ASSERT_TRUE(s.shell->save_as(first));
    // The document's own folder is saved over without asking; a folder without a map too.
    EXPECT_FALSE(editor_ui::save_as_needs_confirmation(first, first));
    EXPECT_FALSE(editor_ui::save_as_needs_confirmation(s.dir / "empty", {}));
    // A second new map proposes the same folder: that one needs the ticked box.
    s.shell->new_blank(1);
    EXPECT_TRUE(editor_ui::save_as_needs_confirmation(first, {}));
    // Having a folder of its own does not help the document: what counts is that the target holds
    // a map and is not that folder.
    EXPECT_TRUE(editor_ui::save_as_needs_confirmation(first, s.dir / "elsewhere"));
}

// The quit state is 0 with no question open, 1 for the question about unsaved changes and 2 for
// the choice between main menu and quit. Each block builds a new shell, so no state carries over.
TEST(EditorDialogs, QuitAsksAboutUnsavedChanges) {
    {
        Shell s;
        s.shell->request_quit();
        EXPECT_TRUE(s.shell->exit_requested()) << "no changes and no main menu: leaves at once";
    }
    {
        Shell s(true);
        s.shell->request_quit();
        EXPECT_FALSE(s.shell->exit_requested());
        EXPECT_EQ(s.shell->quit_state(), 2) << "main menu or quit";
    }
    {
        Shell s;
        s.edit();
        s.shell->request_quit();
        EXPECT_EQ(s.shell->quit_state(), 1);
        // Saving a map without a folder raises Save as; the editor stays.
        s.shell->exit_answer(true);
        EXPECT_EQ(s.shell->quit_state(), 0);
        EXPECT_FALSE(s.shell->exit_requested());
        // The first answer dropped the question but kept the changes, so a new request is needed
        // before the second answer. False leaves without saving.
        s.shell->request_quit();
        s.shell->exit_answer(false);
        EXPECT_TRUE(s.shell->exit_requested());
    }
}

TEST(EditorHistory, ClicksUndoAndRedoToTheStep) {
    Shell s;
    for (int h = 11; h <= 15; ++h)
        s.edit(h);
    // The reference stays valid across the moves and shows the live cursor. Five edits of the same
    // corner must stay five steps; merged into one, they would leave the cursor below 5.
    const auto& history = s.shell->document()->history();
    ASSERT_EQ(history.cursor(), 5u);
    const std::string at5 = s.shell->document()->hash();
    s.shell->move_history_to(3);
    EXPECT_EQ(history.cursor(), 3u) << "step 3 from 5 undoes two";
    s.shell->move_history_to(0);
    EXPECT_EQ(history.cursor(), 0u);
    s.shell->move_history_to(5);
    EXPECT_EQ(history.cursor(), 5u);
    // The cursor alone would not show that redo restored the content; the hash compares the
    // document with its state before the moves.
    EXPECT_EQ(s.shell->document()->hash(), at5);
    // An open stroke makes both directions refuse.
    s.shell->begin_stroke("open");
    s.shell->move_history_to(1);
    EXPECT_EQ(history.cursor(), 5u);
    // The stroke is closed again so that the shell is not destroyed in the middle of one.
    s.shell->end_stroke();
}

TEST(EditorValidation, DamagedMapRowsAndFixNextCentreTheView) {
    Shell s;
    EXPECT_TRUE(s.shell->findings().empty());
    EXPECT_FALSE(s.shell->fix_next()) << "nothing with a cell";
    // The edit raises corner (5, 7) from 12 to 40. That is the bottom corner of cell (5, 6), which
    // is why the finding names that cell: 40 - 12 = 28, far above the limit of 4.
    s.edit(40);
    const auto& list = s.shell->findings();
    ASSERT_FALSE(list.empty());
    // The "##f" suffix carries the row number passed in, which keeps two rows with the same text
    // distinct.
    EXPECT_EQ(editor_ui::finding_row(list[0], 0),
              "(5, 6)  [F-TERRAIN-SPREAD] corner heights 12 12 12 40 (top, left, right, bottom) differ by 28 "
              "quarters (max 4)##f0");
    // Coordinates of -1 stand for a finding about no particular cell; its row starts with the rule
    // instead.
    editor::Finding no_cell{"F-SOMETHING", editor::Severity::info, -1, -1, "whole map"};
    EXPECT_EQ(editor_ui::finding_row(no_cell, 7), "[F-SOMETHING] whole map##f7");

    // This is a copy of the view, centred by hand before fix_next runs, so the shell's camera is
    // compared with an independent result.
    editor_ui::MapView expected = s.shell->view();
    expected.centre_on({list[0].x, list[0].y});
    ASSERT_TRUE(s.shell->fix_next());
    EXPECT_EQ(s.shell->selected_cell(), (render::Point{list[0].x, list[0].y}));
    EXPECT_EQ(s.shell->view().camera(), expected.camera());
    // The status line takes the rule and the message only, without the cell and without the row
    // suffix.
    EXPECT_EQ(s.shell->status_text(), "[F-TERRAIN-SPREAD] corner heights 12 12 12 40 (top, left, right, bottom) "
                                      "differ by 28 quarters (max 4)");

    // Undo takes the finding away: the list follows the document's files.
    ASSERT_TRUE(s.shell->undo());
    EXPECT_TRUE(s.shell->findings().empty());
}

/// The panel's rows of a `map validate` report: severity and row as `finding_row` writes them, the
/// report's summary left out.
std::vector<std::string> panel_rows(const std::vector<std::string>& report) {
    std::vector<std::string> rows;
    for (const std::string& line : report) {
        // The "D" is the name of the folder the test below opens. A line such as "error: D [F-X]
        // (5, 6): text" becomes "error: (5, 6)  [F-X] text##f0". Lines without the marker are
        // skipped and take no row number.
        const std::size_t rule = line.find(" D [");
        if (rule == std::string::npos) continue;
        const std::size_t end = line.find(']', rule);
        // The severity stops one character before the match to drop its colon, and the id keeps
        // both brackets.
        const std::string severity = line.substr(0, rule - 1), id = line.substr(rule + 3, end - rule - 2);
        std::string rest = line.substr(end + 1), cell;
        // The cell is optional. Once it is cut off, the rest starts with ": " in both cases, which
        // is why the last step can drop two characters without asking.
        if (rest.starts_with(" (")) {
            const std::size_t close = rest.find("): ");
            cell = rest.substr(1, close) + "  ";
            rest = rest.substr(close + 1);
        }
        rows.push_back(fmt::format("{}: {}{} {}##f{}", severity, cell, id, rest.substr(2), rows.size()));
    }
    return rows;
}

TEST(EditorValidation, ThePanelListsEveryMapRuleAsMapValidateReportsIt) {
    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "empty.jsonl", "# nothing to do\n");
    // The empty script makes the tool write an unchanged blank map, and it has to exist before the
    // rule cases are prepared in the same folder.
    const auto made = vlm::test::run_tool({VLM_CLI, "map", "edit", "--blank", "--profile", "3", "--script",
                                           (dir / "empty.jsonl").string(), "--out", (dir / "BLANK").string()},
                                          {"VELMORA_LOG="});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    vlm::cli::test::write_rule_bases(dir.path());
    for (const vlm::cli::test::MapRuleCase& c : vlm::cli::test::map_rule_cases()) {
        // The panel's live check runs without the program file's tables.
        if (c.exe) continue;
        SCOPED_TRACE(c.rule);
        vlm::cli::test::plant_rule_case(c, dir.path());
        Shell s;
        // The result is kept rather than asserted at once, because a case with a missing file is
        // expected to refuse the open.
        const bool opened = s.shell->open(dir / "D");
        std::vector<std::string> expected = panel_rows(c.lines);
        if (c.rule == "F-FOLDER-FILES") {
            // A document holds every file at its size: a missing file refuses the open, naming the
            // file, and a short one is read as far as it goes, so the panel has no row of the rule.
            if (!opened) {
                EXPECT_NE(s.shell->status_text().find("AV.DAT: missing"), std::string::npos) << s.shell->status_text();
                continue;
            }
            expected.clear();
        }
        if (c.rule == "R-UNLIMITED-CATALOGUE")
            // The editor opens the extension that the folder check reports; the validator counts the
            // stacks in use.
            expected = {"info: [R-UNLIMITED-CATALOGUE] 521 cell stacks in use (522 DB rows), the original holds "
                        "511: saved remake-only##f0"};
        // Every case that gets here must have opened. A failure ends the whole test, so the
        // remaining rules are not tried.
        ASSERT_TRUE(opened);
        std::vector<std::string> rows;
        for (const editor::Finding& f : s.shell->findings())
            rows.push_back(
                fmt::format("{}: {}", editor::severity_name(f.severity), editor_ui::finding_row(f, rows.size())));
        // Comparing whole lists also checks the order of the findings and that there are no extra
        // ones.
        EXPECT_EQ(rows, expected);
    }
}

TEST(EditorValidation, SeverityColours) {
    using editor::Severity;
    EXPECT_EQ(editor_ui::severity_colour(Severity::error), (std::array<float, 4>{1.0f, 0.35f, 0.3f, 1.0f}));
    EXPECT_EQ(editor_ui::severity_colour(Severity::warning), (std::array<float, 4>{1.0f, 0.8f, 0.3f, 1.0f}));
    EXPECT_EQ(editor_ui::severity_colour(Severity::info), (std::array<float, 4>{0.6f, 0.75f, 1.0f, 1.0f}));
    // A value outside the three severities falls back to the info colour.
    EXPECT_EQ(editor_ui::severity_colour(static_cast<Severity>(9)), editor_ui::severity_colour(Severity::info));
}

} // namespace

namespace {

/// Every file below the folder by its relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A root that is itself a file gives one entry under its file name, so two exports compare
    // equal only if their names match as well.
    if (fs::is_regular_file(root)) return {{root.filename().string(), vlm::test::read_file(root)}};
    // Only regular files are entered, so an empty folder makes no difference to a comparison.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = vlm::test::read_file(entry.path());
    return files;
}

TEST(EditorExport, TheShellWritesWhatTheConsoleToolWrites) {
    Shell s;
    s.edit(13);
    const fs::path saved = s.dir / "mymap";
    ASSERT_TRUE(s.shell->save_as(saved));
    const fs::path ours = s.dir / "ours", theirs = s.dir / "theirs";
    // Each case pairs a shell export with the tool arguments that should give the same files.
    struct Case {
        std::string name;
        std::function<bool(const fs::path&)> shell;
        std::vector<std::string> cli;
    };
    // The tool gets the author and the licence on its command line but no version, so the
    // comparison also covers what it uses by default.
    editor::PackageSettings package;
    package.version = "1.0.0";
    package.author = "Ann";
    package.license = "CC0-1.0";
    const std::vector<Case> cases = {
        {"MAP01", [&](const fs::path& out) { return s.shell->export_map(out, false); }, {"--as", "map"}},
        {"SAV01", [&](const fs::path& out) { return s.shell->export_scenario_save(out, false); }, {"--as", "save"}},
        {"package",
         [&](const fs::path& out) { return s.shell->export_package(out, package, false); },
         {"--as", "package", "--author", "Ann", "--license", "CC0-1.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.shell(ours / c.name)) << s.shell->status_text();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(s.shell->status_text().rfind("Exported: ", 0), 0u) << s.shell->status_text();
        std::vector<std::string> argv = {VLM_CLI, "map", "export", saved.string(), "--out", (theirs / c.name).string()};
        argv.insert(argv.end(), c.cli.begin(), c.cli.end());
        vlm::test::run_tool_ok(argv);
        const auto a = tree(ours / c.name), b = tree(theirs / c.name);
        // Two empty trees would be equal too; the lower bound makes sure that files were written.
        EXPECT_GE(a.size(), 13u);
        EXPECT_EQ(a, b);
    }

    // The DOSBox copy goes through a staging export below the user folder.
    EXPECT_FALSE(s.shell->copy_to_dosbox(3, false));
    EXPECT_EQ(s.shell->status_text(), "Export refused: set the DOSBox drive C folder first");
    const fs::path drive_a = s.dir / "drive-a", drive_b = s.dir / "drive-b";
    // Both drives start with the same folders, so a later difference comes from the copying.
    for (const auto& drive : {drive_a, drive_b})
        fs::create_directories(drive / "KELDMARK" / "R9");
    s.shell->set_dosbox_drive_c(drive_a);
    ASSERT_TRUE(s.shell->copy_to_dosbox(3, false)) << s.shell->status_text();
    const fs::path staging = s.dir / "editor" / "dosbox" / "new-map";
    ASSERT_TRUE(fs::is_directory(staging));
    // The tool reads the staging folder that the shell's copy left behind, so both drives are
    // filled from the same export and only the copy step is compared.
    vlm::test::run_tool_ok({VLM_CLI, "map", "dosbox", staging.string(), "--drive-c", drive_b.string(), "--slot", "3"});
    const auto a = tree(editor::dosbox_slot_folder(drive_a, 3)), b = tree(editor::dosbox_slot_folder(drive_b, 3));
    EXPECT_GE(a.size(), 13u);
    EXPECT_EQ(a, b);
}

} // namespace

namespace {

TEST(EditorExport, ProposedTargetsAndSlots) {
    const fs::path base = "/u";
    // Kind 1 names the folder after the profile in two digits, kind 2 gives SAV01 for profile 3,
    // and kind 3 uses the map's name below packages. The slot depends on the profile alone and is
    // held within 1..10: 12 gives 10 and 0 gives 1.
    struct Case {
        int kind;
        unsigned profile;
        fs::path target;
        int slot;
    };
    // A profile above 10 keeps its own folder name, but DOSBox has only ten slots.
    for (const Case& c :
         {Case{1, 12, base / "editor/export/MAP12", 10}, Case{1, 3, base / "editor/export/MAP03", 3},
          Case{2, 3, base / "editor/export/SAV01", 3}, Case{3, 0, base / "editor/export/packages/new-map", 1}}) {
        EXPECT_EQ(editor_ui::proposed_export_target(base, c.kind, c.profile, "new-map"), c.target);
        EXPECT_EQ(editor_ui::proposed_dosbox_slot(c.profile), c.slot);
    }
    // The ending is added only where ".zip" is missing, and the test for it minds the case:
    // "MAP.ZIP" becomes "MAP.ZIP.zip". Without the zip flag the path stays as it is.
    struct Zip {
        fs::path in;
        bool zip;
        fs::path out;
    };
    for (const Zip& z : {Zip{"p/map", true, "p/map.zip"}, Zip{"p/map.zip", true, "p/map.zip"},
                         Zip{"p/MAP.ZIP", true, "p/MAP.ZIP.zip"}, Zip{"p/map", false, "p/map"}})
        EXPECT_EQ(editor_ui::package_target(z.in, z.zip), z.out) << z.in;
}

} // namespace
