/*
 * Exercises the map editor's shell, its script steps, terrain tool, map view and autosaver with
 * GoogleTest, without opening a window. Script tests send one JSON line at a time through `run`,
 * which parses it and carries it out on a `Shell` fixture with a `RecordingHost` standing in for
 * the runner; the returned text is empty on success and the message otherwise. Several tables run
 * their rows on one shared shell, so there the order of the rows is part of the test. The autosave
 * tests work in temporary folders, pass the time in by hand as nanoseconds where ticks are tested,
 * and read the written files back. The pipe and link cases need POSIX calls, hence the system
 * headers.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/preview_graphics.hpp>
#include <vlm/editor/autosave.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/labels.hpp>
#include <vlm/editor_ui/script.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/terrain_tool.hpp>
#include <vlm/save/save_set.hpp>

#include "log_capture.hpp"
#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin/twin_game.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vlm;
using editor_ui::EditorShell;

/// A shell without a window: the steps of scripts reach it as they do in a run.
struct Shell {
    // Declared before the shell, so it is destroyed after it: members go in reverse order, and the
    // shell is given resources that point at these graphics.
    render::MapGraphics graphics = render::test::patterned_graphics();
    editor_ui::EditorResources resources;
    std::unique_ptr<EditorShell> shell;

    explicit Shell(editor_ui::EditorConfig config = {}) {
        // This points into the fixture itself. A moved `Shell` would still have resources aimed at
        // the old object's graphics, so tests build it in place and keep it there.
        resources.graphics = &graphics;
        shell = std::make_unique<EditorShell>(resources, std::move(config));
        // Opens a map at once, so that tests may dereference `document()` without a check. It is
        // also why the first status line is "Opened: NEW MAP" and why autosaves of an unrenamed
        // map go to `new-map`.
        shell->new_blank(1);
    }
};

/// A runner that only records what the steps ask of it.
struct RecordingHost final : editor_ui::ScriptHost {
    std::uint64_t frames = 0;
    std::vector<std::pair<fs::path, bool>> shots;
    // Set to false, this makes a shot of the window fail, as on a runner that has no window; shots
    // of the map alone still succeed.
    bool windows = true;
    void wait_frames(std::uint64_t n) override { frames += n; }
    bool shot(const fs::path& file, bool window) override {
        // Refuses before recording, so `shots` holds only the shots that were reported as taken.
        if (window && !windows) return false;
        shots.emplace_back(file, window);
        return true;
    }
};

// Runs exactly one script line and gives back its message, with an empty string for success. A
// line that does not parse, or that holds no step, also records a test failure here, so a wrongly
// typed table row cannot pass as an expected refusal.
std::string run(EditorShell& shell, RecordingHost& host, std::string_view line) {
    std::string error;
    const auto steps = editor_ui::parse_script(line, error);
    EXPECT_TRUE(steps && steps->size() == 1) << line << ": " << error;
    // `steps` must be tested before `front()` is used, because the expectation above records a
    // failure but does not leave the function. Without a step the parser's own message is
    // returned.
    return steps && !steps->empty() ? editor_ui::run_script_step(shell, host, steps->front()) : error;
}

TEST(EditorScript, Parses) {
    struct Case {
        const char* what;
        std::string text;
        // The line number of each parsed step, counted from 1 with blank and comment lines
        // included: a blank line, a comment and two steps give 3 and 4. An object with the wrong
        // value types, such as a number for "do", still parses; its types are checked when the
        // step is run.
        std::vector<std::uint64_t> lines;
        std::string error;
    };
    const Case cases[] = {
        {"blank and comment lines only", " \t\n# note\n\r\n   # indented\n", {}, ""},
        {"steps keep their line numbers", "\n# c\n{\"do\": \"undo\"} \t\r\n{\"cmd\": 1, \"do\": 2}", {3, 4}, ""},
        {"a byte-order mark is no blank", "\xEF\xBB\xBF{\"do\": \"undo\"}\n", {}, "line 1: "},
        {"an array",
         "{\"do\": \"undo\"}\n[1]\n{\"do\": \"redo\"}\n",
         {},
         "line 2: an object with \"do\" or \"cmd\" is expected"},
        {"an object without a step", "{\"go\": 1}", {}, "line 1: an object with \"do\" or \"cmd\" is expected"},
        {"text after the object", "{\"do\": \"undo\"} x\n", {}, "line 1: "},
        {"two values", "{\"do\": \"undo\"}{\"do\": \"redo\"}\n", {}, "line 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto steps = editor_ui::parse_script(c.text, error);
        // An empty `error` in the row means that the text must parse, even to an empty list of
        // steps, as for text made of blanks and comments. Hence `steps` is tested for presence
        // here and not for content.
        if (c.error.empty()) {
            ASSERT_TRUE(steps) << error;
            std::vector<std::uint64_t> lines;
            for (const auto& s : *steps)
                lines.push_back(s.line);
            EXPECT_EQ(lines, c.lines);
        } else {
            EXPECT_FALSE(steps);
            EXPECT_TRUE(error.starts_with(c.error)) << error;
        }
    }
}

TEST(EditorScript, Steps) {
    Shell s;
    RecordingHost host;
    struct Case {
        std::string line;
        // The exact message expected, or empty for success. A row with "allow_refusal" expects an
        // empty result although the map or the history refuses the step, but a member of the wrong
        // type fails even then, as the redo row with "yes" shows.
        std::string result;
    };
    // Each row runs on what the rows before it left; "?" is any failure.
    const Case cases[] = {
        {R"({"do": 5})", "field \"do\" has the wrong type"},
        {R"({"do": "dance"})", "unknown step \"dance\""},
        {R"({"do": "undo"})", "nothing to undo"},
        {R"({"do": "undo", "allow_refusal": true})", ""},
        {R"({"do": "redo", "allow_refusal": "yes"})", "field \"allow_refusal\" has the wrong type"},
        {R"({"do": "tool", "name": "Height"})", "unknown tool \"Height\""},
        {R"({"do": "tool", "name": "scenario"})", ""},
        {R"({"do": "click", "x": 5, "y": 5})", "the scenario tool has no map click"},
        {R"({"do": "tool"})", "field \"name\" is missing"},
        {R"({"do": "tool", "name": "height"})", ""},
        {R"({"do": "expect", "tool": "height", "brush": 1, "dirty": false, "level": null, "zoom": 1, "help": false})",
         ""},
        {R"({"do": "brush", "size": 12})", ""},
        {R"({"do": "expect", "brush": 9})", ""},
        {R"({"do": "brush", "size": "big", "x": true})", "field \"size\" has the wrong type"},
        {R"({"do": "expect", "brush": 9})", ""},
        {R"({"do": "brush", "size": 1})", ""},
        {R"({"do": "level", "level": 20})", ""},
        {R"({"do": "expect", "level": 15})", ""},
        {R"({"do": "level", "level": -3})", ""},
        {R"({"do": "expect", "level": null})", "expected working level surface, it is 0"},
        {R"({"do": "level"})", "field \"level\" is missing"},
        {R"({"do": "level", "level": null})", ""},
        {R"({"do": "lang", "lang": "DE"})", "lang must be de or en, got \"DE\""},
        {R"({"do": "wheel", "delta": 0})", "\"delta\" must be +1 (up) or -1 (down)"},
        {R"({"do": "wheel", "delta": -7})", ""},
        {R"({"do": "expect", "zoom": 2})", ""},
        {R"({"do": "key", "key": "F5"})", ""},
        {R"({"do": "expect", "zoom": 1})", ""},
        {R"({"do": "key", "key": "f1"})",
         "unknown key \"f1\" (a letter or digit, F1..F9, PageUp, PageDown, Escape, [ ])"},
        {R"({"do": "key", "key": "F3"})", "key F3 has no binding"},
        {R"({"do": "key", "key": "F1"})", ""},
        {R"({"do": "expect", "help": true})", ""},
        {R"({"do": "key", "key": "PageUp"})", ""},
        {R"({"do": "expect", "level": 0})", ""},
        {R"({"do": "wheel", "delta": 1, "ctrl": true})", ""},
        {R"({"do": "expect", "level": 1, "zoom": 1})", ""},
        {R"({"do": "wheel", "delta": -1, "alt": true})", ""},
        {R"({"do": "expect", "level": 0})", ""},
        {R"({"do": "panel", "name": "Tools"})",
         "unknown panel \"Tools\" (tools, inspector, catalogue, validation, history)"},
        {R"({"do": "panel", "name": "history"})", ""},
        {R"({"do": "click", "x": 128, "y": 4})", "cell (128, 4) is outside the map"},
        {R"({"do": "click", "button": "middle", "x": 1, "y": 1})", "button must be left or right, got \"middle\""},
        {R"({"do": "click", "button": 1, "x": 1, "y": 1})", "field \"button\" has the wrong type"},
        {R"({"do": "expect", "dirty": false})", ""},
        {R"({"do": "click", "x": 40, "y": 40})", ""},
        {R"({"do": "expect", "dirty": true, "status": ""})", ""},
        {R"({"do": "drag", "x": -1, "y": 0, "x2": "no"})", "cell (-1, 0) is outside the map"},
        {R"({"do": "drag", "x": 3, "y": 3, "x2": 7, "y2": 5, "button": "right"})",
         "a drag with this tool needs a brush choice and the left button"},
        {R"({"do": "drag", "x": 3, "y": 3, "x2": 7, "y2": 5})", ""},
        {R"({"do": "expect", "tooltip": "height", "contains": "round brush"})", ""},
        {R"({"do": "expect", "tooltip": "Height"})", "unknown tool \"Height\" for the tooltip"},
        {R"({"do": "expect", "tooltip": "select", "contains": "zzz"})",
         "the tooltip of select is \"Select\nShows what is on the cell under the pointer.\nKey: S\", expected it to "
         "contain \"zzz\""},
        {R"({"do": "expect", "brush": "one"})", "field \"brush\" has the wrong type"},
        {R"({"do": "pick", "list": "ground", "index": 4})", "list \"ground\" index 4: no such entry"},
        {R"({"do": "pick", "list": "building", "index": 0, "group": "two"})", "field \"group\" has the wrong type"},
        {R"({"do": "pick", "list": "building", "index": 0, "group": 5})",
         "list \"building\" index 0 group 5: no such entry (5 groups)"},
        {R"({"do": "frames", "n": -5})", ""},
        {R"({"do": "frames"})", ""},
        {R"({"do": "shot", "file": "a.png", "window": true})", ""},
        {R"({"cmd": "set_height", "x": 1, "y": 1, "height": 99})", "?"},
        {R"({"cmd": "no_such_command"})", "?"},
        {R"({"cmd": "set_map_name", "name": "LAKESIDE", "allow_refusal": true})", ""},
        {R"({"do": "key", "key": "N", "ctrl": true})", ""},
        {R"({"do": "expect", "dirty": true})", ""},
    };
    // State carries from row to row: brush size 12 is kept as 9, level 20 as 15 and level -3 as 0.
    // A wheel delta of -7 counts as one notch down and takes zoom 1 to 2. The brush step with size
    // "big" fails and leaves 9 in place, which the row after it checks. A row put in between can
    // therefore change what later rows should expect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string result = run(*s.shell, host, c.line);
        if (c.result == "?")
            EXPECT_FALSE(result.empty()) << "the document's or the parser's message";
        else
            EXPECT_EQ(result, c.result);
    }
    // The two "frames" rows, one with n = -5 and one without n, together ask for a single frame. A
    // negative count turned into an unsigned one would show here as a huge sum.
    EXPECT_EQ(host.frames, 1u);
    ASSERT_EQ(host.shots.size(), 1u);
    // The second member of the pair is the window flag, so this checks that "window": true reached
    // the host.
    EXPECT_TRUE(host.shots[0].second);
    // The click and the drag are one undo step each, under the terrain tool's labels.
    const auto& steps = s.shell->document()->history().steps();
    // Stops the test before `steps[0]` and `steps[1]` are read from a shorter history. The drag
    // with the right button was refused and so must not take one of these places.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].label, "terrain raise");
    EXPECT_EQ(steps[1].label, "terrain");
    // The renaming row allowed a refusal, so its empty result alone does not prove that the name
    // was set. The name also shows that Ctrl+N on the changed map did not replace it with a new
    // one.
    EXPECT_EQ(s.shell->document()->raw_name(), "LAKESIDE");
}

// A number member that is not whole fails its step, also with "allow_refusal", and the map stays as
// it was: a script never acts on a cell, size or count that it did not write.
TEST(EditorScript, ANumberThatIsNotWholeFailsTheStep) {
    Shell s;
    RecordingHost host;
    // With the height tool chosen, a click or drag that got through would change the land. In a
    // tool that ignores clicks the checks for an unchanged map would prove nothing.
    ASSERT_EQ(run(*s.shell, host, R"({"do": "tool", "name": "height"})"), "");
    struct Case {
        // The spelling decides, not the value: 3.0, 1e3 and -0.0 are whole in value and still
        // refused. 12345678901234567890 is written as an integer but lies above
        // 9223372036854775807, the largest signed 64-bit number, and gets the same message. A
        // string, a boolean or an array is reported as a wrong type instead.
        std::string line, result;
    };
    // clang-format off
    const Case cases[] = {
        {R"({"do":"brush","size":3.0})",                                "field \"size\" is not a whole number"},
        {R"({"do":"brush","size":2.5,"allow_refusal":true})",           "field \"size\" is not a whole number"},
        {R"({"do":"brush","size":1e3})",                                "field \"size\" is not a whole number"},
        {R"({"do":"brush","size":12345678901234567890})",               "field \"size\" is not a whole number"},
        {R"({"do":"brush","size":-0.0})",                               "field \"size\" is not a whole number"},
        {R"({"do":"click","x":20.7,"y":30})",                           "field \"x\" is not a whole number"},
        {R"({"do":"click","x":20,"y":30.0,"allow_refusal":true})",      "field \"y\" is not a whole number"},
        {R"({"do":"drag","x":3,"y":3,"x2":7.5,"y2":5})",                "field \"x2\" is not a whole number"},
        {R"({"do":"scale","percent":150.0})",                           "field \"percent\" is not a whole number"},
        {R"({"do":"wheel","delta":1.5})",                               "field \"delta\" is not a whole number"},
        {R"({"do":"frames","n":2.0})",                                  "field \"n\" is not a whole number"},
        {R"({"do":"pick","list":"building","index":0.5})",              "field \"index\" is not a whole number"},
        {R"({"do":"pick","list":"building","index":0,"group":1E0})",    "field \"group\" is not a whole number"},
        {R"({"do":"level","level":2.5})",                               "field \"level\" is not a whole number"},
        {R"({"do":"level","level":"2"})",                               "field \"level\" has the wrong type"},
        {R"({"do":"level","level":true})",                              "field \"level\" has the wrong type"},
        {R"({"do":"level","level":[3]})",                               "field \"level\" has the wrong type"},
        // Read as whole numbers these would pass: brush 1, zoom 1 and the surface are what the shell has.
        {R"({"do":"expect","brush":1.5})",                              "field \"brush\" is not a whole number"},
        {R"({"do":"expect","zoom":1.0})",                               "field \"zoom\" is not a whole number"},
        {R"({"do":"expect","level":0.5})",                              "field \"level\" is not a whole number"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The rows share one shell, but each must leave it as it was, so every row starts from
        // brush 1, zoom 1, the surface level and an empty history. A row that did act would also
        // make the rows after it fail.
        EXPECT_EQ(run(*s.shell, host, c.line), c.result);
        EXPECT_FALSE(editor::is_dirty(*s.shell->document()));
        EXPECT_TRUE(s.shell->document()->history().steps().empty());
        // A refused number is not acted on as its fallback either.
        EXPECT_EQ(s.shell->brush(), 1);
        EXPECT_EQ(s.shell->working_level(), std::nullopt);
        EXPECT_EQ(s.shell->view().zoom(), 1);
    }
    // The same steps written with whole numbers act.
    EXPECT_EQ(run(*s.shell, host, R"({"do":"brush","size":3})"), "");
    EXPECT_EQ(s.shell->brush(), 3);
    EXPECT_EQ(run(*s.shell, host, R"({"do":"click","x":20,"y":30})"), "");
    // The counter-check: the click at (20, 30), written with whole numbers, does change the map.
    // Without it the rows above would also pass if clicks had no effect in this setup.
    EXPECT_TRUE(editor::is_dirty(*s.shell->document()));
}

TEST(EditorScript, RTurnsTheStationAndTheRailSlope) {
    Shell s;
    RecordingHost host;
    // A reference and not a copy: the keys change the tool inside the shell, and the checks below
    // must see those changes.
    auto& transport = s.shell->transport_tool();
    transport.rail_choice = 4; // the slope piece, for the rail rows
    struct Case {
        std::string line;
        std::string result;
        // The value expected after the row. R adds one and Shift+R takes one away, wrapping below
        // zero: 0, 1, 2, then back over 1 and 0 to 7.
        std::int32_t station_type;
        // Starts at 1 and must stay there while R turns the station. Only R on the rail tool, with
        // the slope piece chosen, moves it on to 2 and 3.
        std::int32_t slope_variant;
    };
    // Each row runs on what the rows before it left.
    const Case cases[] = {
        {R"({"do": "tool", "name": "station"})", "", 0, 1},
        {R"({"do": "key", "key": "R"})", "", 1, 1},
        {R"({"do": "expect", "tool": "station"})", "", 1, 1},
        {R"({"do": "key", "key": "R"})", "", 2, 1},
        {R"({"do": "key", "key": "R", "shift": true})", "", 1, 1},
        {R"({"do": "key", "key": "R", "shift": true})", "", 0, 1},
        {R"({"do": "key", "key": "R", "shift": true})", "", 7, 1},
        {R"({"do": "expect", "tool": "station"})", "", 7, 1},
        // Another tool's key still chooses that tool.
        {R"({"do": "key", "key": "W"})", "", 7, 1},
        {R"({"do": "expect", "tool": "road"})", "", 7, 1},
        // R chooses the rail tool; on the rail tool it turns the slope piece.
        {R"({"do": "key", "key": "R"})", "", 7, 1},
        {R"({"do": "expect", "tool": "rail"})", "", 7, 1},
        {R"({"do": "key", "key": "R"})", "", 7, 2},
        {R"({"do": "key", "key": "R"})", "", 7, 3},
        {R"({"do": "expect", "tool": "rail"})", "", 7, 3},
        {R"({"do": "key", "key": "R", "shift": true})", "key R has no binding", 7, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(*s.shell, host, c.line), c.result);
        // Both values are checked after every row, so a key press that turned the piece of the
        // other tool as well would be caught. The press of R that only switches from road to rail
        // must leave both alone.
        EXPECT_EQ(transport.station_type, c.station_type);
        EXPECT_EQ(transport.slope_variant, c.slope_variant);
    }
    // Without the slope piece R on the rail tool keeps the rail tool and turns nothing.
    transport.rail_choice = 0;
    // An empty result means that the key still counts as bound, unlike Shift+R on the rail tool,
    // which reports "key R has no binding". The slope variant stays at the 3 that the rows left.
    EXPECT_EQ(run(*s.shell, host, R"({"do": "key", "key": "R"})"), "");
    EXPECT_EQ(s.shell->tool(), editor_ui::Tool::rail);
    EXPECT_EQ(transport.slope_variant, 3);
}

// A script command (as a panel button) that the map refuses reads as the same refusal on a click of
// the tool: in the station tool the station sentence of the refusal's code, in other tools the
// sentence of the refused command. Nothing of it reaches the history.
TEST(EditorScript, RefusedCommandIsExplainedLikeTheToolsClick) {
    // Carries "allow_refusal", so the step returns an empty string and the refusal is read from
    // the status line. The same command is sent again further down without that member, where the
    // step itself must return the sentence.
    const std::string station =
        R"({"cmd":"station_tool","bus":0,"type":0,"remove":0,"x":20,"ys":40,"view_level":3,"rails":0,)"
        R"("allow_refusal":true})";
    struct Case {
        const char* lang;
        const char* tool;
        // In expert mode the status line gets the command and its refusal code in brackets after
        // the same sentence. The mode changes only the text, not whether the command is refused.
        bool expert;
        std::string status;
    };
    const Case cases[] = {
        {"en", "station", false, "Refused: Level below 0."},
        {"de", "station", false, "Abgelehnt: Ebene unter 0."},
        {"en", "station", true,
         "Refused: Level below 0. [station_tool bus=0 type=0 remove=0 x=20 ys=40 view_level=3 rails=0: refused "
         "(position_refused, message 0x0/0x0, code -1)]"},
        {"en", "rail", false, "Refused: The station does not fit here."},
        {"de", "rail", false, "Abgelehnt: Der Bahnhof passt hier nicht hin."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.tool + (c.expert ? " expert" : ""));
        // A new shell for each row, so language, mode, tool and status line do not carry over, and
        // the empty history checked at the end belongs to this row alone.
        Shell s;
        RecordingHost host;
        // Doubled braces are how fmt writes a literal brace; only the inner `{}` is filled in. For
        // "de" the line becomes {"do":"lang","lang":"de"}.
        ASSERT_EQ(run(*s.shell, host, fmt::format(R"({{"do":"lang","lang":"{}"}})", c.lang)), "");
        ASSERT_EQ(run(*s.shell, host, fmt::format(R"({{"do":"mode","expert":{}}})", c.expert)), "");
        ASSERT_EQ(run(*s.shell, host, fmt::format(R"({{"do":"tool","name":"{}"}})", c.tool)), "");
        EXPECT_EQ(run(*s.shell, host, station), "");
        EXPECT_EQ(s.shell->status_text(), c.status);
        // Without "allow_refusal" the step fails with that status line.
        EXPECT_EQ(run(*s.shell, host,
                      R"({"cmd":"station_tool","bus":0,"type":0,"remove":0,"x":20,"ys":40,)"
                      R"("view_level":3,"rails":0})"),
                  c.status);
        // The click's own command shows in the expert's brackets; the sentence is the same.
        if (std::string_view(c.tool) == "station" && !c.expert) {
            // The click sends the station tool's own command for cell (20, 40), the same cell as
            // the script command. Expert rows are left out because their brackets quote the
            // command, which differs between the two ways.
            ASSERT_EQ(run(*s.shell, host, R"({"do":"click","x":20,"y":40,"allow_refusal":true})"), "");
            EXPECT_EQ(s.shell->status_text(), c.status) << "the click at the same cell";
        }
        EXPECT_TRUE(s.shell->document()->history().steps().empty());
        EXPECT_FALSE(editor::is_dirty(*s.shell->document()));
    }
    // A command that is carried out is still one undo step under the script's label.
    Shell s;
    RecordingHost host;
    // Sent without "allow_refusal", so the empty result proves that the command was carried out.
    // The label joins "script" and the command's name, which tells it apart from the terrain
    // tool's own strokes.
    ASSERT_EQ(run(*s.shell, host, R"({"cmd":"set_height","x":1,"y":1,"height":14})"), "");
    const auto& steps = s.shell->document()->history().steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].label, "script set_height");
}

// Each check of an "expect" step reads its own member: one of the wrong kind (or a number that is
// not whole) skips only its own check, and its error is the result only when every other check
// holds. A level is compared as it is written.
TEST(EditorScript, ExpectStepRunsEveryCheckAfterAMemberOfTheWrongKind) {
    struct Case {
        // The first mismatch outranks any member of the wrong kind: {"tool":5,"brush":3} reports
        // the brush, not the tool. Only when the readable checks hold does the bad member become
        // the result, and with two bad ones the row with "brush" and "zoom" expects the brush to
        // be named.
        std::string line, result;
    };
    // The shell has brush 1, zoom 1, working level 3 and the status line of the new map.
    // clang-format off
    const Case cases[] = {
        {R"({"do":"expect","level":2000})",                         "expected working level 2000, it is 3"},
        {R"({"do":"expect","level":-2000})",                        "expected working level -2000, it is 3"},
        {R"({"do":"expect","level":9223372036854775807})",          "expected working level 9223372036854775807, it is 3"},
        {R"({"do":"expect","level":null})",                         "expected working level surface, it is 3"},
        {R"({"do":"expect","tool":5,"brush":3})",                   "expected brush 3, it is 1"},
        {R"({"do":"expect","tool":5,"zoom":2})",                    "expected zoom 2, it is 1"},
        {R"({"do":"expect","allow_refusal":1,"brush":3})",          "expected brush 3, it is 1"},
        {R"({"do":"expect","brush":"one","zoom":2})",               "expected zoom 2, it is 1"},
        {R"({"do":"expect","zoom":1.5,"level":4})",                 "expected working level 4, it is 3"},
        {R"({"do":"expect","brush":1.5,"level":2})",                "expected working level 2, it is 3"},
        {R"({"do":"expect","tool":5,"level":3,"status":"zzz"})",    "expected status containing \"zzz\", it is \"Opened: NEW MAP\""},
        {R"({"do":"expect","level":"3","status":"zzz"})",           "expected status containing \"zzz\", it is \"Opened: NEW MAP\""},
        {R"({"do":"expect","level":[3],"help":true})",              "expected help open=true, it is false"},
        // Every check that could be made holds: the member of the wrong kind fails the step.
        {R"({"do":"expect","tool":5,"level":3})",                   "field \"tool\" has the wrong type"},
        {R"({"do":"expect","tool":5,"brush":1,"zoom":1,"level":3})", "field \"tool\" has the wrong type"},
        {R"({"do":"expect","brush":true,"zoom":"1","level":3})",    "field \"brush\" has the wrong type"},
        {R"({"do":"expect","level":"3"})",                          "field \"level\" has the wrong type"},
        {R"({"do":"expect","zoom":1.0,"level":3})",                 "field \"zoom\" is not a whole number"},
        {R"({"do":"expect","brush":1,"zoom":1,"level":3})",         ""},
    };
    // clang-format on
    Shell s;
    RecordingHost host;
    // Level 3 differs from the surface, so the row with a null level has something to disagree
    // with. The step leaves the status line alone, which is why the rows still find "Opened: NEW
    // MAP".
    ASSERT_EQ(run(*s.shell, host, R"({"do":"level","level":3})"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // An expect step changes nothing, so these rows do not depend on each other. Level 2000
        // must be quoted as 2000 and not as 15: the limit belongs to the level step, and applying
        // it here would hide what the script asked for.
        EXPECT_EQ(run(*s.shell, host, c.line), c.result);
    }
    // The level step itself still keeps the working level within 0..15.
    ASSERT_EQ(run(*s.shell, host, R"({"do":"level","level":2000})"), "");
    EXPECT_EQ(s.shell->working_level(), 15);
    // The limit has to be applied before the number is narrowed. The low 32 bits of
    // -9223372036854775807 are 1, so cutting it first would give level 1 instead of 0.
    ASSERT_EQ(run(*s.shell, host, R"({"do":"level","level":-9223372036854775807})"), "");
    EXPECT_EQ(s.shell->working_level(), 0);
}

TEST(EditorShell, TheGameGridStartsAsTheProgramFileHasIt) {
    struct Case {
        const char* what;
        world::GameTables tables;
        // The grid base the shell must start with, taken from the tables it is given. Empty tables
        // give 0, as the generated program file does, while the preview graphics bring 4.
        std::uint16_t start;
    };
    const Case cases[] = {
        {"no program file", {}, 0},
        {"the built-in preview graphics", app::make_preview_graphics().tables, 4},
        {"the generated program file", cli::test::twin_tables(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand instead of through the `Shell` fixture, because the tables must be in the
        // resources before the shell is constructed. The graphics are declared first and so
        // outlive the shell that points at them.
        render::MapGraphics graphics = render::test::patterned_graphics();
        editor_ui::EditorResources resources;
        resources.graphics = &graphics;
        resources.game_tables = c.tables;
        EditorShell shell(resources, {});
        EXPECT_EQ(shell.view_state().code_base, c.start);
        shell.run_action(editor_ui::Action::mesh);
        // The mesh action switches between the two values: a start of 0 becomes 4, and a start of
        // 4 becomes 0. Checking both directions rules out an action that only ever sets one value.
        EXPECT_EQ(shell.view_state().code_base, c.start == 0 ? 4 : 0) << "the mesh key turns it over";
    }
}

TEST(EditorShell, CellTexts) {
    using editor::GroundKind;
    struct Case {
        editor::CellInfo info;
        // Passed beside the cell's info because ownership is not taken from the ground kind: the
        // high-rise row is owned by the player's company although its kind is `tower`.
        bool owned;
        editor_ui::Lang lang;
        std::string text;
    };
    // The three flags at the end are track at ground, above and below, in that order; swapped ones
    // would still compile. `stage` shows only where the kind uses it: 7 reads "Tall forest" for a
    // forest, while 3 on open land leaves no trace in the text.
    const auto info = [](GroundKind kind, int level, bool flat, int stage, bool ground, bool above, bool below) {
        editor::CellInfo i;
        i.kind = kind;
        i.ground_level = level;
        i.flat = flat;
        i.stage = stage;
        i.track_at_ground = ground;
        i.track_above = above;
        i.track_below = below;
        return i;
    };
    using editor_ui::Lang;
    // The last row casts 40 to the enum to get a kind that has no name. The text must then begin
    // with "?" and still give the level, slope, owner and track.
    const Case cases[] = {
        {info(GroundKind::open_land, 3, true, 3, false, false, false), false, Lang::en,
         "Open land, level 3, flat. Owned by: nobody. Track / road: none."},
        {info(GroundKind::forest, 4, false, 7, true, false, true), false, Lang::en,
         "Forest (Tall forest), level 4, sloped. Owned by: nobody. Track / road: on the ground, below."},
        {info(GroundKind::own_land, 2, true, 0, false, true, false), false, Lang::de,
         "Gekauftes Land, Ebene 2, eben. Gehört: der Spielerfirma. Gleis / Straße: darüber."},
        {info(GroundKind::tower, 3, true, 0, false, false, false), true, Lang::en,
         "High-rise, level 3, flat. Owned by: the player's company. Track / road: none."},
        {info(static_cast<GroundKind>(40), 0, false, 0, false, false, false), false, Lang::de,
         "?, Ebene 0, schräg. Gehört: niemandem. Gleis / Straße: keins."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor_ui::describe_cell(c.info, c.owned, c.lang), c.text);
    Shell s;
    // Column 128 is just past the map's edge, and a cell outside gives an empty text instead of a
    // description. The cell inside must read exactly as `describe_cell` puts it, in English, the
    // language the shell starts with.
    EXPECT_EQ(s.shell->cell_text({128, 0}), "");
    EXPECT_EQ(s.shell->cell_text({5, 5}),
              editor_ui::describe_cell(editor::cell_info(s.shell->document()->network().layers, 5, 5), false,
                                       editor_ui::Lang::en));
}

TEST(EditorScript, LineCells) {
    using P = render::Point;
    struct Case {
        P from, to;
        // Both ends are included, with one cell for each step along the longer axis. From (3,3) to
        // (7,5) that is max(4,2) + 1 = 5 cells; the exact y at x = 4 is 3.5 and goes to 4, at x =
        // 6 it is 4.5 and goes to 5. Equal ends give one cell, not none.
        std::vector<P> cells;
    };
    const Case cases[] = {
        {{3, 3}, {7, 5}, {{3, 3}, {4, 4}, {5, 4}, {6, 5}, {7, 5}}},
        {{2, 2}, {2, 2}, {{2, 2}}},
        {{5, 1}, {2, 4}, {{5, 1}, {4, 2}, {3, 3}, {2, 4}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor_ui::line_cells(c.from, c.to), c.cells);
}

// Save asks for a folder in words that tell the three cases apart: a new map, a mod's map held in
// memory (no folder of its own, yet no new map) and an original map.
TEST(EditorShell, SaveSaysWhyItAsksForAFolder) {
    test::TempDir dir;
    Shell s;
    const auto held = editor::Document::create_blank(s.resources.tables, 2, "HELD");
    // The save set travels in memory and `MAP02` is never created on disk, so opening this map
    // cannot depend on reading that folder.
    const editor_ui::KnownMap mods_map{"HELD", dir / "MAP02", "",
                                       std::make_shared<const save::SaveSet>(held->save_set())};
    const fs::path original = dir / "ORIGINAL";
    ASSERT_TRUE(held->write_copy(original).problems.empty());
    // Taking this one file out of the written copy is what makes the folder open as an original
    // map, which the last row expects to be read-only.
    fs::remove(original / "VELMORA.JSON");
    // `new_blank` is wrapped to return true so that it fits the same `std::function<bool()>` as
    // the two open calls, whose results are asserted.
    const auto blank = [&] {
        s.shell->new_blank(1);
        return true;
    };
    struct Case {
        const char* what;
        std::function<bool()> open;
        const char* words;
    };
    const Case cases[] = {
        {"new map", blank, "save: new map - Save as needed"},
        {"mod's map", [&] { return s.shell->open_known(mods_map); }, "save: the map has no folder - Save as needed"},
        {"new map after the mod's", blank, "save: new map - Save as needed"},
        {"original map", [&] { return s.shell->open(original); }, "save: original map is read-only - Save as needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.open());
        // Started after the map is open, so only lines logged by `save` are counted. The two
        // counts belong together: one line asks for a folder, and one line has the expected words,
        // so no second reason can be logged beside the right one.
        const test::LogCapture log;
        EXPECT_FALSE(s.shell->save());
        EXPECT_EQ(log.lines_with(" - Save as needed").size(), 1u);
        EXPECT_EQ(log.lines_with(c.words).size(), 1u);
    }
}

TEST(EditorShell, Settings) {
    std::vector<int> stored;
    editor_ui::EditorConfig config;
    // Captures `stored` by reference, which is sound because the vector is declared before the
    // shell and therefore outlives it.
    config.on_ui_scale = [&](int p) { stored.push_back(p); };
    Shell s(config);
    auto& shell = *s.shell;
    // Pairs of the value set and the value kept: 60 is raised to 75 and 300 lowered to 250, while
    // 0 stays 0 and is not lifted to the minimum. The second 0 changes nothing.
    for (const auto& [set, kept] : std::vector<std::pair<int, int>>{{60, 75}, {300, 250}, {0, 0}, {0, 0}}) {
        shell.set_ui_scale(set);
        EXPECT_EQ(shell.ui_scale_setting(), kept);
    }
    // Four calls but three reports: the callback gets the limited value, not the one passed in,
    // and is not called for the repeated 0.
    EXPECT_EQ(stored, (std::vector<int>{75, 250, 0}));
    shell.set_display_scale(1.5f);
    shell.set_display_height(1080);
    // The setting is 0 at this point, so the percentage follows the display: a scale of 1.5 at
    // height 1080 gives 150. With a setting of its own the shell would not show this.
    EXPECT_EQ(shell.ui_scale_percent(), 150);
    shell.set_ui_scale(250);
    // Stepping past either end, above 250 or below 75, stays at that end and does not wrap or fall
    // back to 0. A value between the steps, such as 110, moves on to the next step, 125.
    shell.step_ui_scale(1);
    EXPECT_EQ(shell.ui_scale_setting(), 250);
    shell.set_ui_scale(75);
    shell.step_ui_scale(-1);
    EXPECT_EQ(shell.ui_scale_setting(), 75);
    shell.set_ui_scale(110);
    shell.step_ui_scale(1);
    EXPECT_EQ(shell.ui_scale_setting(), 125);

    const auto lines = shell.metadata();
    // Guards the fixed indices below, which reach up to 5. The entries are read by position, so a
    // new entry put in front of them would shift what these lines check.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"editor.tool", "Select"}));
    EXPECT_EQ(lines[3], (std::pair<std::string, std::string>{"editor.folder", "(new)"}));
    EXPECT_EQ(lines[5].second, "camera (8, 0) zoom 1 D 15 rotated false level surface");
    EXPECT_EQ(lines[2], (std::pair<std::string, std::string>{"editor.strictness", "game_rules"}));
    shell.transport_tool().strictness = editor::Strictness::format_only;
    // The entries are collected anew at each `metadata()` call, so a change made directly in the
    // transport tool shows at once. The published text below behaves differently and is a
    // snapshot.
    EXPECT_EQ(shell.metadata()[2].second, "format_only");
    // What a crash report reads is what was last published.
    shell.set_tool(editor_ui::Tool::terrain);
    // The tool is already Terrain here, yet the published text still says Select until
    // `publish_metadata` runs. Each entry is written as key, colon, value and a newline.
    EXPECT_TRUE(std::string(shell.published_metadata()).starts_with("editor.tool: Select\n"));
    shell.publish_metadata();
    EXPECT_TRUE(std::string(shell.published_metadata()).starts_with("editor.tool: Terrain\n"));
}

TEST(EditorShell, Texts) {
    using editor_ui::Lang;
    // The results are C strings, so `EXPECT_STREQ` compares their characters; `EXPECT_EQ` would
    // compare addresses. The index is a position in the text table: 159 still has a text, and 160
    // gives "?" instead of reading on.
    EXPECT_STREQ(editor_ui::shell_text(0, Lang::de), "Karteneditor");
    EXPECT_STREQ(editor_ui::shell_text(0, Lang::en), "Map editor");
    EXPECT_STREQ(editor_ui::shell_text(90, Lang::de), "Abgelehnt");
    EXPECT_STREQ(editor_ui::shell_text(159, Lang::en), "Start conditions, goals and rules of the scenario.");
    EXPECT_STREQ(editor_ui::shell_text(160, Lang::en), "?");
    // The read-only marker's tooltip as it is shown.
    EXPECT_STREQ(editor_ui::shell_text(68, Lang::en),
                 "Original map: stays unchanged, save changes with \"Save as\" only.");
    Shell s;
    EXPECT_EQ(s.shell->tool_tooltip(editor_ui::Tool::terrain),
              "Terrain\nRaise (click) or lower (Ctrl + click) the land with the round brush.\nKey: H");
    // The language is applied when a tooltip is asked for, so the next call is already German and
    // no tooltip made earlier has to be renewed.
    s.shell->set_lang(Lang::de);
    EXPECT_TRUE(s.shell->tool_tooltip(editor_ui::Tool::select).starts_with("Auswählen\n"))
        << s.shell->tool_tooltip(editor_ui::Tool::select);
}

TEST(EditorShell, LeavingTowardsTheMainMenuNeedsOne) {
    for (const bool main_menu : {false, true}) {
        editor_ui::EditorConfig config;
        config.main_menu = main_menu;
        Shell s(config);
        // Asking for the main menu ends the editor in both cases. Where the configuration has no
        // main menu, the wish for one is dropped and the exit still goes ahead, so the user is not
        // kept in the editor.
        s.shell->exit_to(true);
        EXPECT_TRUE(s.shell->exit_requested());
        EXPECT_EQ(s.shell->back_to_main_menu(), main_menu);
    }
}

TEST(TerrainTool, Edits) {
    Shell s;
    editor_ui::TerrainTool tool;
    tool.strength = 0;
    // The second argument is the brush radius, held to at most 8. The strength is limited to 1..16
    // when the edit is made: 0 becomes 1 and 40 becomes 16, while the tool's own field may hold
    // any number.
    EXPECT_EQ(tool.edit_at({4, 4}, 12).radius, 8);
    EXPECT_EQ(tool.edit_at({4, 4}, 0).strength, 1);
    tool.strength = 40;
    EXPECT_EQ(tool.edit_at({4, 4}, 0).strength, 16);
    // The last argument turns the stroke from raising to lowering. It lasts for this stroke only:
    // after `end` the label is "terrain raise" again.
    tool.start(*s.shell->document(), {4, 4}, true);
    EXPECT_EQ(tool.label(), "terrain lower");
    EXPECT_TRUE(tool.step({4, 4}, 0));
    EXPECT_FALSE(tool.step({4, 4}, 0)) << "a cell is edited once per stroke";
    EXPECT_TRUE(tool.step({5, 4}, 0));
    // Going back to the first cell after visiting another is refused too, so the tool remembers
    // all cells of the stroke and not just the latest one. A pointer moved to and fro does not
    // raise the same spot twice.
    EXPECT_FALSE(tool.step({4, 4}, 0));
    tool.end();
    EXPECT_EQ(tool.label(), "terrain raise");
    tool.op = editor_ui::TerrainOp::level;
    // Starts the levelling stroke at x = 200, outside the 128 columns of the map, where there is
    // no cell to take a height from. The edit must still carry a usable height, 12, and the start
    // must not read past the map.
    tool.start(*s.shell->document(), {200, 3}, false);
    EXPECT_EQ(tool.edit_at({1, 1}, 0).height, 12);
}

TEST(TerrainTool, Preview) {
    Shell s;
    auto& shell = *s.shell;
    auto& tool = shell.terrain_tool();
    const auto& open = editor_ui::preview(tool, *shell.document(), {40, 40}, 2);
    EXPECT_TRUE(open.ok);
    EXPECT_TRUE(open.blocked.empty());
    EXPECT_FALSE(open.brush.empty());
    EXPECT_FALSE(open.border.empty());
    // The border lies around the brush and shares no cell with it; a cell in both lists would be
    // drawn as edited and as edge at once.
    for (const auto& cell : open.border)
        EXPECT_EQ(std::count(open.brush.begin(), open.brush.end(), cell), 0) << cell.x << " " << cell.y;
    // A copy, because later previews write to the tool's key. Kept aside, it shows that the same
    // edit on the changed map has the same key, so the key alone cannot tell whether a preview is
    // out of date.
    const std::string key = tool.preview_key;
    // Placed at (41, 40), one cell beside the brush's centre at (40, 40) and well within radius 2,
    // so the preview must list it as blocked.
    editor::SetBuildingState building;
    building.x = 41;
    building.y = 40;
    building.value = 3;
    ASSERT_TRUE(shell.run_command(building, "building"));
    shell.set_tool(editor_ui::Tool::terrain);
    shell.set_hover({40, 40});
    const auto& blocked = editor_ui::preview(tool, *shell.document(), {40, 40}, 2);
    EXPECT_EQ(tool.preview_key, key) << "the same edit, made again for the changed map";
    EXPECT_EQ(std::count(blocked.blocked.begin(), blocked.blocked.end(), render::Point{41, 40}), 1);
    shell.set_brush(3);
    EXPECT_EQ(shell.pointer_hint(), "A building or track is in the way. Demolish first.");
    shell.set_expert(true);
    EXPECT_TRUE(shell.pointer_hint().starts_with("A building or track is in the way. Demolish first. ["))
        << shell.pointer_hint();
    // Nothing stands around (90, 90), so the hint must be empty, even in expert mode, and must not
    // linger from the blocked cell.
    shell.set_hover({90, 90});
    EXPECT_EQ(shell.pointer_hint(), "");
}

TEST(MapView, Clamps) {
    editor_ui::MapView view;
    // A view smaller than 32 by 16 is enlarged to that size, so 10 by 10 becomes 32 by 16. Zoom 3
    // ends as 1, and `set_level` returns the level actually kept, within 0..15.
    view.set_rect({0, 0, 10, 10});
    EXPECT_EQ(view.rect(), (render::Rect{0, 0, 32, 16}));
    view.set_zoom(3);
    EXPECT_EQ(view.zoom(), 1);
    EXPECT_EQ(view.set_level(-2), 0);
    EXPECT_EQ(view.set_level(40), 15);
    view.set_rect({0, 0, 640, 480});
    // A copy of the camera; a reference would move along with the view and make the comparison
    // after scrolling meaningless.
    const auto start = view.camera();
    view.scroll(3, 0);
    EXPECT_EQ(view.camera().cell.x, start.cell.x + 1);
    // Far more than the map's height, so the camera has to stop at the edge given by `bounds()`
    // instead of leaving the map.
    view.scroll(0, 500);
    EXPECT_EQ(view.camera().cell.y, view.bounds().min.y);
}

/// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Autosave, OneFolderPerMapNameHoldsTheLastState) {
    vlm::test::TempDir dir;
    editor_ui::EditorConfig config;
    config.user_folder = dir.path();
    // Without this flag the shell writes nothing to the user folder, which the end of the test
    // checks with a second shell.
    config.persist = true;
    const fs::path autosave = dir / "editor" / "autosave";

    Shell s(config);
    auto& shell = *s.shell;
    constexpr std::int64_t second = 1'000'000'000;
    // The first tick only starts the clock, so the interval counts from here: at 179 seconds
    // nothing is written, at 180 the map is.
    shell.tick_autosave(0);
    editor::SetHeight edit;
    edit.x = 3;
    edit.y = 3;
    edit.height = 20;
    ASSERT_TRUE(shell.run_command(edit, "raise"));
    shell.tick_autosave(179 * second);
    EXPECT_TRUE(shell.autosave_of_current_state().empty()) << "not before the interval";
    shell.tick_autosave(180 * second);
    const fs::path folder = autosave / "new-map";
    EXPECT_EQ(shell.autosave_of_current_state(), folder);
    EXPECT_TRUE(fs::exists(folder / "MH.DAT"));
    EXPECT_TRUE(fs::exists(folder / "JOURNAL.JSONL"));
    EXPECT_TRUE(editor::is_dirty(*shell.document())) << "an autosave is no save";

    // Twelve autosaves, each of a new map of the same name with an edit of its own, leave one folder
    // with the last map and its journal, and nothing of the folder writes beside it.
    std::int64_t now = 180 * second;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        shell.new_blank(1);
        // Each round edits another cell to another height, from x = 10 and height 30 up to x = 21
        // and height 41. The maps therefore differ, and the hash check below can tell the last one
        // from an earlier one left behind.
        edit.x = 10 + round;
        edit.height = 30 + round;
        ASSERT_TRUE(shell.run_command(edit, "raise"));
        // Moves on by a full interval from the previous autosave, so each round's tick is due.
        // With less, the tick would write nothing and the folder check would fail.
        now += 180 * second;
        shell.tick_autosave(now);
        ASSERT_EQ(shell.autosave_of_current_state(), folder);
    }
    // An exact list, so a temporary or numbered folder left beside the target would fail here.
    EXPECT_EQ(names_in(autosave), std::vector<std::string>{"new-map"});
    save::IoReport report;
    const auto kept = editor::Document::open(folder, {}, report);
    EXPECT_TRUE(report.problems.empty()) << report.summary();
    EXPECT_EQ(kept->hash(), shell.document()->hash());
    EXPECT_EQ(vlm::test::read_file(folder / "JOURNAL.JSONL"), shell.document()->journal().to_text());

    // A file the user put there is kept: such a folder is written file by file.
    vlm::test::write_file(folder / "NOTES.TXT", "mine");
    edit.height = 50;
    ASSERT_TRUE(shell.run_command(edit, "raise again"));
    now += 180 * second;
    shell.tick_autosave(now);
    EXPECT_EQ(vlm::test::read_file(folder / "NOTES.TXT"), "mine");
    EXPECT_EQ(editor::Document::open(folder, {}, report)->hash(), shell.document()->hash());

    // A map of another name has a folder of its own; the old one stays.
    ASSERT_TRUE(shell.run_command(editor::SetMapName{"LAKESIDE"}, "name"));
    now += 180 * second;
    shell.tick_autosave(now);
    EXPECT_EQ(shell.autosave_of_current_state(), autosave / "lakeside");
    EXPECT_EQ(names_in(autosave), (std::vector<std::string>{"lakeside", "new-map"}));

    // The folder and the log line take the name as the user reads it: ÄRGER, whose Ä the game's
    // code page stores as 0x66, goes to rger, not frger.
    {
        const vlm::test::LogCapture log;
        ASSERT_TRUE(shell.run_command(editor::SetMapName{"\xC3\x84RGER"}, "name"));
        // A hex escape takes in every hex digit that follows; R is none, so the escape ends after
        // 66 and the string is the byte 0x66 and "RGER". A name going on with A to F would have to
        // be split into two literals.
        ASSERT_EQ(shell.document()->raw_name(), "\x66RGER");
        now += 180 * second;
        shell.tick_autosave(now);
        EXPECT_EQ(shell.autosave_of_current_state(), autosave / "rger");
        EXPECT_EQ(names_in(autosave), (std::vector<std::string>{"lakeside", "new-map", "rger"}));
        EXPECT_EQ(log.lines_with("autosaved '\xC3\x84RGER' to " + (autosave / "rger").string()).size(), 1u);
    }

    // Nothing is written without persistence.
    vlm::test::TempDir other;
    editor_ui::EditorConfig off;
    off.user_folder = other.path();
    Shell quiet(off);
    quiet.shell->tick_autosave(0);
    ASSERT_TRUE(quiet.shell->run_command(edit, "raise"));
    // Far past the interval and with a changed map, so only the missing persistence can be the
    // reason that nothing is written.
    quiet.shell->tick_autosave(1000 * second);
    EXPECT_FALSE(fs::exists(other / "editor"));
}

TEST(Autosave, Ticks) {
    vlm::test::TempDir dir;
    // Shows how the folder name is formed: letters become small, the blanks become hyphens and the
    // final "!" leaves nothing behind, which gives "neu-karte-2".
    auto document = editor::Document::create_blank({}, 1, "NEU KARTE 2!");
    editor::Autosaver saver(dir / "autosave", 180);
    saver.new_document();
    constexpr std::int64_t second = 1'000'000'000;
    EXPECT_FALSE(saver.tick(*document, 0)) << "the first tick only starts the clock";
    EXPECT_FALSE(saver.tick(*document, 500 * second)) << "a clean map is not autosaved";
    editor::SetHeight edit;
    edit.height = 16;
    // A transaction held open like a stroke in progress. Saving now would store half a stroke, so
    // the tick waits although the interval is long over; after `commit` the tick one second later
    // writes at once.
    document->begin("stroke");
    ASSERT_TRUE(document->execute(edit).ok());
    EXPECT_FALSE(saver.tick(*document, 600 * second)) << "not while a transaction is open";
    document->commit();
    EXPECT_TRUE(saver.tick(*document, 601 * second));
    EXPECT_EQ(saver.target(), dir / "autosave" / "neu-karte-2");
    EXPECT_FALSE(saver.tick(*document, 2000 * second)) << "this state is written already";
}

// The autosave line shows the map's name and its folder printable: an ESC, a BEL or a newline in
// either reaches no terminal and starts no forged line.
TEST(Autosave, TheLogLineShowsNameAndFolderPrintable) {
    vlm::test::TempDir dir;
    // Three control codes in the name, and below two more in the folder. The two are shown in
    // different ways: each code in the name becomes a replacement character, while those in the
    // path are written out as \x1b and \x0a.
    auto document = editor::Document::create_blank({}, 1, "A\x1b\x07\nFATAL B");
    editor::Autosaver saver(dir / "auto\x1b[2J\nsave", 180);
    editor::SetHeight edit;
    edit.height = 16;
    ASSERT_TRUE(document->execute(edit).ok());
    vlm::test::LogCapture log;
    saver.new_document();
    ASSERT_TRUE(saver.save_now(*document));
    const auto lines = log.lines_with("autosaved '");
    ASSERT_EQ(lines.size(), 1u);
    // The name is shown as the game shows it, where a control code has no character.
    const std::string none = "\xEF\xBF\xBD";
    EXPECT_NE(lines[0].find("autosaved 'A" + none + none + none + "FATAL B' to " + (dir / "auto").string() +
                            "\\x1b[2J\\x0asave/"),
              std::string::npos)
        << lines[0];
    // The comparison above covers only part of the line. This one checks that no raw ESC, BEL or
    // newline remains anywhere in it.
    EXPECT_EQ(lines[0].find_first_of("\x1b\x07\n"), std::string::npos) << lines[0];
}

// Names that share a slug: each map keeps a folder of its own, found again at its next autosave,
// and no autosave replaces another map's.
TEST(Autosave, MapsWhoseNamesShareASlugKeepAFolderEach) {
    vlm::test::TempDir dir;
    editor::Autosaver saver(dir / "autosave", 180);
    // The slug is made of the name as the game shows it: small letters and the codes from 0x80 up
    // have no character in its code page, and so are no letters of the slug.
    struct Case {
        std::string name; // in the game's code page
        // "NEW.MAP" gives the slug "new-map" like the first row and gets "-2". The small letters
        // of "new-map" are no letters here, so nothing is left and the name falls back to "map";
        // the two names of high codes do the same and become "map-2" and "map-3".
        std::string folder;
    };
    // clang-format off
    const Case cases[] = {
        {"NEW MAP", "new-map"}, {"NEW.MAP", "new-map-2"}, {"new-map", "map"},
        {"\x8E\x99\x9A", "map-2"}, {"\x84\x94\x81", "map-3"},
    };
    // clang-format on
    std::vector<std::unique_ptr<editor::Document>> documents;
    for (const Case& c : cases)
        documents.push_back(editor::Document::create_blank({}, 1, c.name));
    // The second round is the real test: each map has to find its own folder again, where a plain
    // search for a free name would move on to "new-map-3" or "map-4".
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].folder + " round " + std::to_string(round));
            editor::SetHeight edit;
            // The column differs by map and the row by round, so no two states are equal and a
            // folder holding the wrong map shows up in the hash check.
            edit.x = static_cast<std::int32_t>(10 + i);
            edit.y = 20 + round;
            edit.height = 16;
            ASSERT_TRUE(documents[i]->execute(edit).ok());
            // Called before each save because one saver serves all the maps in turn. The folder
            // then has to be found from what is on disk and the map's name, not from the target of
            // the map before.
            saver.new_document();
            ASSERT_TRUE(saver.save_now(*documents[i]));
            EXPECT_EQ(saver.target(), dir / "autosave" / cases[i].folder);
        }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].folder);
        save::IoReport report;
        const auto kept = editor::Document::open(dir / "autosave" / cases[i].folder, {}, report);
        EXPECT_EQ(kept->raw_name(), cases[i].name);
        EXPECT_EQ(kept->hash(), documents[i]->hash());
    }
    EXPECT_EQ(names_in(dir / "autosave"), (std::vector<std::string>{"map", "map-2", "map-3", "new-map", "new-map-2"}));
}

// The autosave writes into the editor's own folder only: a link there is refused, a link at the
// journal is replaced rather than followed, and a pipe at one of its files is refused before it
// is opened, so the editor never waits for a reader.
TEST(Autosave, LinksAndPipesInTheAutosaveFolder) {
    vlm::test::TempDir dir;
    const fs::path autosave = dir / "autosave";
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // Lies outside the autosave folder as the target of the links. Its content and the list of
    // names in its folder are checked after each case, so a write through a link would be seen.
    vlm::test::write_file(outside / "mine.txt", "mine");
    struct Case {
        std::string what;
        std::function<void(const fs::path& folder)> prepare;
        bool written;
        std::string warning;
    };
    const Case cases[] = {
        {"a link at the map's folder", [&](const fs::path& folder) { fs::create_directory_symlink(outside, folder); },
         false,
         "autosave to " + (autosave / "links").string() + " refused: '" + (autosave / "links").string() +
             "' is a link; give the folder itself"},
        {"a link at the journal of a folder written file by file",
         [&](const fs::path& folder) {
             fs::create_directories(folder);
             // A file that is no part of a map keeps the folder from being replaced as a whole, so
             // the autosave writes file by file and meets the link at the journal itself.
             vlm::test::write_file(folder / "NOTES.TXT", "kept");
             fs::create_symlink(outside / "mine.txt", folder / "JOURNAL.JSONL");
         },
         true, ""},
        {"a pipe at the journal",
         [&](const fs::path& folder) {
             fs::create_directories(folder);
             vlm::test::write_file(folder / "NOTES.TXT", "kept");
             // ASSERT leaves only this lambda, not the test, and needs a function that returns
             // void, as `prepare` does. If the pipe could not be made, the checks after the save
             // would fail as well.
             ASSERT_EQ(::mkfifo((folder / "JOURNAL.JSONL").c_str(), 0600), 0);
         },
         false,
         "autosave to " + (autosave / "links").string() +
             " refused: " + (autosave / "links" / "JOURNAL.JSONL").string() + " is not a regular file"},
        {"a pipe at a map file",
         [&](const fs::path& folder) {
             fs::create_directories(folder);
             ASSERT_EQ(::mkfifo((folder / "MB.DAT").c_str(), 0600), 0);
         },
         false,
         "autosave to " + (autosave / "links").string() + " refused: " + (autosave / "links" / "MB.DAT").string() +
             " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `remove_all` deletes a link itself and not what it points to, so the outside folder
        // survives the cleaning between cases.
        fs::remove_all(autosave);
        fs::create_directories(autosave);
        const fs::path folder = autosave / "links";
        c.prepare(folder);
        // Taken before the save, to know later whether a pipe was there. `symlink_status` does not
        // follow a link at the journal, so a link and its target are told apart.
        const auto kind = fs::symlink_status(folder / "JOURNAL.JSONL").type();
        auto document = editor::Document::create_blank({}, 1, "LINKS");
        editor::SetHeight edit;
        edit.height = 16;
        ASSERT_TRUE(document->execute(edit).ok());
        editor::Autosaver saver(autosave, 180);
        // Should the writer open a pipe after all, a reader ends its wait and the test fails
        // instead of hanging.
        std::atomic<bool> done{false};
        // Waits up to 100 times 50 ms, about five seconds, or until the save has returned. Only
        // then does it open the files for reading, so it does not interfere with a save that
        // refuses the pipe quickly.
        std::thread release([&] {
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (const char* name : {"JOURNAL.JSONL", "MB.DAT"}) {
                // With O_NONBLOCK the open of a pipe for reading returns at once even when nobody
                // writes; without it the helper could itself wait forever. The flag is cleared
                // afterwards so that the reads wait for a writer that is still busy.
                const int fd = ::open((folder / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) continue;
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                char chunk[4096];
                // Drains and discards whatever arrives, so a writer is not stopped by a full pipe.
                // The loop ends when read returns 0, once no writer holds the pipe any more, or on
                // an error.
                while (::read(fd, chunk, sizeof chunk) > 0) {
                }
                ::close(fd);
            }
        });
        const test::LogCapture log("editor.io=warn");
        // The result is stored and checked only after the join. An ASSERT in between could return
        // while the thread is still joinable, and destroying such a `std::thread` ends the whole
        // program.
        const bool written = saver.save_now(*document);
        done = true;
        release.join();
        EXPECT_EQ(written, c.written);
        if (!c.warning.empty()) {
            EXPECT_EQ(log.lines_with(c.warning).size(), 1u) << c.warning;
        }
        EXPECT_EQ(vlm::test::read_file(outside / "mine.txt"), "mine");
        // Shows that nothing was added: with the map's folder linked here, a followed link would
        // have left map files beside `mine.txt`.
        EXPECT_EQ(names_in(outside), std::vector<std::string>{"mine.txt"});
        if (c.written) {
            // The link has been replaced by a regular file that holds the journal, while its old
            // target still reads "mine". `symlink_status` is needed here, since `status` would
            // report a link to a regular file as regular too.
            EXPECT_EQ(fs::symlink_status(folder / "JOURNAL.JSONL").type(), fs::file_type::regular);
            EXPECT_EQ(vlm::test::read_file(folder / "JOURNAL.JSONL"), document->journal().to_text());
            EXPECT_EQ(vlm::test::read_file(folder / "NOTES.TXT"), "kept");
        } else if (kind == fs::file_type::fifo) {
            // A refused save must leave the pipe where it was instead of deleting or replacing it.
            // The case with the pipe at `MB.DAT` has no journal and so does not come here.
            EXPECT_EQ(fs::symlink_status(folder / "JOURNAL.JSONL").type(), fs::file_type::fifo);
        }
    }
}

} // namespace
