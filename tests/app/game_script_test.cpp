// Game scripts: the file and its parse, the runner's queue and waits, the input steps' events, the
// control and query steps and the expectations, with and without a running game.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/list_window.hpp>
#include <vlm/ui/system_menu.hpp>
#include <vlm/ui/title_flow.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "script_host.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::GameScriptRunner;
using State = GameScriptRunner::State;

namespace {

// The game time handed to the application for each frame a script waits through, about one
// sixtieth of a second.
constexpr std::int64_t headless_frame_us = 16'667;

/// Keeps every event it is handed; shows a 640 x 480 canvas at `scale` from `origin`.
struct RecordingHost final : app::GameScriptHost {
    // Keeps the event and passes nothing on, so the application under test does not react. The
    // tests compare what the runner sent, not what a game made of it.
    void handle(const platform::Event& event) override { events.push_back(event); }
    // Places the canvas in the window, which decides the coordinates of the events sent. With
    // origin (7, 3) and scale 1, canvas pixel (10, 20) becomes window point (17, 23).
    Display display() override {
        Display d;
        d.presentation.canvas = {640, 480};
        d.presentation.dest = {origin.x, origin.y, 640 * scale, 480 * scale};
        d.presentation.scale = scale;
        d.focus_view = focus_view;
        return d;
    }
    // Writes no picture. It notes the path and the window flag and answers with shot_error, where
    // an empty text means success.
    std::string shot(const fs::path& path, bool window) override {
        shots.emplace_back(path.string(), window);
        return shot_error;
    }

    // Grows until someone clears it. events_by_frame() empties it after each frame to tell one
    // frame's events from the next.
    std::vector<platform::Event> events;
    std::vector<std::pair<std::string, bool>> shots;
    std::string shot_error;
    render::Point origin;
    std::int32_t scale = 1;
    // True stands for a full-screen picture over the canvas, during which mouse steps must fail.
    bool focus_view = false;
};

// Parses text that a test expects to be valid. On an error the test is marked as failed and an
// empty script comes back, so callers need not deal with an empty optional.
app::GameScript parsed(const std::string& text, const std::string& name = "s.jsonl") {
    std::string error;
    std::optional<app::GameScript> script = app::parse_game_script(text, name, error);
    EXPECT_TRUE(script) << error;
    return script ? std::move(*script) : app::GameScript{name, {}};
}

/// The step's error on an application without a game, the queue left as the step left it.
std::string step_error(const std::string& line, RecordingHost& host, app::GameApp& game) {
    // The runner owns a script, but the step is run directly and not through pump(), so its error
    // comes back as text.
    GameScriptRunner runner(parsed(line), game, host);
    // The temporary script lives until the end of this full expression, so the step taken from it
    // remains valid through run_step().
    return runner.run_step(app::GameScript(parsed(line)).steps.at(0));
}

/// Frames until the script ends: pump, then the frame's end, as the program's loop does.
int run_frames(GameScriptRunner& runner, app::GameApp* game = nullptr, int limit = 100000) {
    for (int frame = 0; frame < limit; ++frame) {
        // The order is that of a real frame: pump() sends what is due, the game runs, and
        // end_frame() counts down the waits. The result is the number of whole frames before the
        // script ended, or -1 when the limit came first.
        if (runner.pump() != State::running) return frame;
        if (game) game->frame(headless_frame_us, false);
        runner.end_frame();
    }
    return -1;
}

// Turns an event into a line of text so that whole sequences can be compared, and printed when
// they differ. Kinds that these tests do not use become "other".
std::string describe(const platform::Event& e) {
    if (const auto* k = std::get_if<platform::KeyEvent>(&e))
        return fmt::format("key {} {} {:#x} mods {}", k->down ? "down" : "up", k->scancode, k->key, k->mods);
    if (const auto* m = std::get_if<platform::MouseMotionEvent>(&e)) return fmt::format("move {} {}", m->x, m->y);
    if (const auto* b = std::get_if<platform::MouseButtonEvent>(&e))
        return fmt::format("button {} {} at {} {}", b->button, b->down ? "down" : "up", b->x, b->y);
    if (const auto* w = std::get_if<platform::MouseWheelEvent>(&e))
        return fmt::format("wheel {} {} at {} {}", w->dx, w->dy, w->x, w->y);
    return "other";
}

/// Each frame's events, as text, until the script ends.
std::vector<std::vector<std::string>> events_by_frame(const std::string& text, RecordingHost& host,
                                                      app::GameApp& game) {
    GameScriptRunner runner(parsed(text), game, host);
    std::vector<std::vector<std::string>> frames;
    // Each pass is one frame, and a frame that only waits adds an empty list. The pump that ends
    // the script adds none, so the number of lists is the number of frames the script took.
    while (runner.pump() == State::running) {
        std::vector<std::string> now;
        for (const platform::Event& e : host.events)
            now.push_back(describe(e));
        host.events.clear();
        frames.push_back(now);
        runner.end_frame();
        // Keeps a script that does not end from looping on. The state is then still running, and
        // the check below reports it.
        if (frames.size() > 100) break;
    }
    EXPECT_EQ(runner.state(), State::finished) << runner.failure();
    return frames;
}

using Frames = std::vector<std::vector<std::string>>;

TEST(GameScriptFile, ParsesLinesCommentsAndLineEnds) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> lines; ///< of the steps; empty with `error`
        std::string error;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"", {}, ""},
        {"\n\n# only comments\n   \t\n", {}, ""},
        {"{\"do\":\"mark\"}", {1}, ""},
        {"# head\r\n\t {\"do\":\"mark\"} \r\n\n{\"do\":\"frames\",\"n\":1}", {2, 4}, ""},
        {"{\"do\":\"mark\"}\n", {1}, ""},
        {"\n\n[1]\n", {}, "p.jsonl:3: an object with a \"do\" string is expected"},
        {"\"do\"", {}, "p.jsonl:1: an object with a \"do\" string is expected"},
        {"{\"do\":5}", {}, "p.jsonl:1: an object with a \"do\" string is expected"},
        {"{\"verb\":\"mark\"}", {}, "p.jsonl:1: an object with a \"do\" string is expected"},
        {"{\"do\":\"mark\"}\n{\"do\":\"mark\"} # not a comment", {}, "p.jsonl:2: JSON 1:"},
        {"{\"do\":", {}, "p.jsonl:1: JSON 1:"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string error;
        const std::optional<app::GameScript> script = app::parse_game_script(c.text, "p.jsonl", error);
        if (c.error.empty()) {
            ASSERT_TRUE(script) << c.text << ": " << error;
            EXPECT_EQ(script->name, "p.jsonl");
            std::vector<std::uint64_t> lines;
            for (const app::GameScriptStep& step : script->steps)
                lines.push_back(step.line);
            EXPECT_EQ(lines, c.lines) << c.text;
        } else {
            EXPECT_FALSE(script) << c.text;
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix. The rest of a JSON error is left to the parser's own wording.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
        }
    }
}

// Every refusal must come back as a message with the path in it. The cases include files that a
// plain read would be slow to take in or would hang on.
TEST(GameScriptFile, ReadsOnlyARegularFileWithinTheLimit) {
    const test::TempDir dir;
    std::string error;
    EXPECT_FALSE(app::read_game_script(dir / "missing.jsonl", error));
    EXPECT_NE(error.find("missing.jsonl"), std::string::npos) << error;

    // A sparse file of 17 MiB is refused by its size, before anything is read.
    const fs::path big = dir / "big.jsonl";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is resized.
    std::ofstream(big).put('\n');
    // 17 x 1,048,576 makes 17,825,792 bytes, against a limit of 16 x 1,048,576 = 16,777,216. The
    // message must give both numbers.
    fs::resize_file(big, 17 * 1024 * 1024);
    error.clear();
    EXPECT_FALSE(app::read_game_script(big, error));
    EXPECT_NE(error.find(": 17825792 bytes, more than the limit of 16777216"), std::string::npos) << error;

    // A pipe without a writer is never waited on; what is not a file is named for what it is.
    const fs::path fifo = dir / "fifo.jsonl";
    // Opening a pipe for reading normally blocks until a writer comes, so a reader that did not
    // look at the file's kind would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.jsonl");
    // The link leads to the pipe. The expected reason describes the target, so links are followed
    // before the kind is judged.
    fs::create_symlink(fifo, dir / "link.jsonl");
    struct Case {
        std::string name, reason;
    };
    // The system's own reasons, in the locale the tests run under.
    const Case cases[] = {
        {"missing.jsonl", std::generic_category().message(ENOENT)},
        {"fifo.jsonl", "not a regular file"},
        {"link.jsonl", "not a regular file"},
        {"folder.jsonl", std::generic_category().message(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a message left by the one before cannot pass as this
        // one's.
        error.clear();
        EXPECT_FALSE(app::read_game_script(dir / c.name, error));
        EXPECT_EQ(error, (dir / c.name).string() + ": " + c.reason);
    }

    const fs::path fine = dir / "s.jsonl";
    std::ofstream(fine) << "{\"do\":\"mark\"}\n";
    error.clear();
    const auto text = app::read_game_script(fine, error);
    ASSERT_TRUE(text) << error;
    // The text comes back as it stands, line end included. Splitting it into steps is left to
    // parse_game_script().
    EXPECT_EQ(*text, "{\"do\":\"mark\"}\n");
}

// Runs short scripts and compares the events of each frame. One application and one host serve
// them all, so changes to the origin or the scale last until they are set back.
TEST(GameScriptRunner, QueuesAndWaitsFrameByFrame) {
    // Built without data, so no game can run. The steps used here need only the canvas and the
    // speed.
    app::GameApp game(nullptr, nullptr, false, {640, 480});
    RecordingHost host;
    // An offset that differs in x and y, so that a missing or swapped origin would show in every
    // expected position.
    host.origin = {7, 3};
    // A click: motion, button-down, button-up one frame apart, then the next step in the frame after.
    EXPECT_EQ(events_by_frame("{\"do\":\"click\",\"x\":10,\"y\":20}\n{\"do\":\"expect\"}", host, game),
              (Frames{{"move 17 23"}, {"button 1 down at 17 23"}, {"button 1 up at 17 23"}}));
    // A drag of four steps from (0, 0) to (10, 0): window x 0, 2, 5, 7 and the end at 10.
    EXPECT_EQ(
        events_by_frame("{\"do\":\"drag\",\"x\":0,\"y\":0,\"to_x\":10,\"to_y\":0,\"button\":\"middle\"}", host, game),
        (Frames{{"move 7 3"},
                {"button 2 down at 7 3"},
                {"move 9 3"},
                {"move 12 3"},
                {"move 14 3"},
                {"move 17 3"},
                {"button 2 up at 17 3"}}));
    // One step: no intermediate motion.
    EXPECT_EQ(events_by_frame("{\"do\":\"drag\",\"x\":0,\"y\":0,\"to_x\":4,\"to_y\":2,\"steps\":1}", host, game),
              (Frames{{"move 7 3"}, {"button 1 down at 7 3"}, {"move 11 5"}, {"button 1 up at 11 5"}}));
    // "hold": 0 presses and releases in one frame, also across a drag's moves; 3 keeps the button
    // down for three frames, and a drag for three after each move.
    EXPECT_EQ(events_by_frame(R"({"do":"click","x":10,"y":20,"hold":0})", host, game),
              (Frames{{"move 17 23"}, {"button 1 down at 17 23", "button 1 up at 17 23"}}));
    // A hold of 3 puts the release three frames after the press, with two empty frames between
    // them. "right" is button 3, and in the drag above "middle" is button 2.
    EXPECT_EQ(events_by_frame(R"({"do":"click","x":10,"y":20,"hold":3,"button":"right"})", host, game),
              (Frames{{"move 17 23"}, {"button 3 down at 17 23"}, {}, {}, {"button 3 up at 17 23"}}));
    // Two steps from (0, 0) to (4, 2) pass the midpoint (2, 1), which is (9, 4) in the window.
    // With a hold of 0 the press, both moves and the release share one frame, but their order
    // stays.
    EXPECT_EQ(events_by_frame(R"({"do":"drag","x":0,"y":0,"to_x":4,"to_y":2,"steps":2,"hold":0})", host, game),
              (Frames{{"move 7 3"}, {"button 1 down at 7 3", "move 9 4", "move 11 5", "button 1 up at 11 5"}}));
    // With a hold of 2 the move follows the press by two frames and the release follows the move
    // by two, so one empty frame lies in each gap.
    EXPECT_EQ(events_by_frame(R"({"do":"drag","x":0,"y":0,"to_x":4,"to_y":2,"steps":1,"hold":2})", host, game),
              (Frames{{"move 7 3"}, {"button 1 down at 7 3"}, {}, {"move 11 5"}, {}, {"button 1 up at 11 5"}}));
    host.origin = {};
    // Ctrl+S: the modifier's bits ride on the key; a tap spans two frames and the script ends in
    // the third.
    EXPECT_EQ(events_by_frame("{\"do\":\"key\",\"name\":\"S\",\"mods\":[\"ctrl\"]}", host, game),
              (Frames{{"key down 224 0x400000e0 mods 2", "key down 22 0x73 mods 2"},
                      {"key up 22 0x73 mods 2", "key up 224 0x400000e0 mods 0"}}));
    // The modifiers go down one by one and their bits add up: shift gives 1, alt adds 4, and the
    // key itself carries 5. The action "down" releases nothing, so no key-up events follow.
    EXPECT_EQ(events_by_frame("{\"do\":\"key\",\"name\":\"F5\",\"action\":\"down\",\"mods\":[\"shift\",\"alt\"]}", host,
                              game),
              (Frames{{"key down 225 0x400000e1 mods 1", "key down 226 0x400000e2 mods 5",
                       "key down 62 0x4000003e mods 5"}}));
    // The name is given in lower case here and in upper case above, and both are understood. An
    // "up" on its own needs no press before it.
    EXPECT_EQ(events_by_frame("{\"do\":\"key\",\"name\":\"f12\",\"action\":\"up\"}", host, game),
              (Frames{{"key up 69 0x40000045 mods 0"}}));
    // A wheel without a position turns at the canvas centre, scaled into the window.
    host.scale = 2;
    // The centre (320, 240) at scale 2 becomes (640, 480), and 1 more in each direction reaches
    // the middle of the 2 x 2 block that shows the pixel. The large turn is passed on whole.
    EXPECT_EQ(events_by_frame("{\"do\":\"wheel\",\"dy\":-1048576}", host, game),
              (Frames{{"move 641 481"}, {"wheel 0 -1048576 at 641 481"}}));
    host.scale = 1;
    // Steps that queue nothing run in the same frame; frames 0 waits for nothing, 3 for three frames.
    EXPECT_EQ(events_by_frame("{\"do\":\"speed\",\"value\":5}\n{\"do\":\"frames\",\"n\":0}\n{\"do\":\"expect\","
                              "\"speed\":5}\n{\"do\":\"frames\",\"n\":3}",
                              host, game),
              (Frames{{}, {}, {}}));
    // No steps: finished at the first frame.
    GameScriptRunner empty(parsed("# nothing\n"), game, host);
    // Nothing is queued, so the very first pump ends the script without a frame going by.
    EXPECT_EQ(empty.pump(), State::finished);
}

// Follows the runner's state over time: running while a queue or a wait remains, then finished, or
// failed for good. unfinished() names the step in hand for a run that is cut short.
TEST(GameScriptRunner, ReportsTheLastStepOnlyAfterItsQueue) {
    const test::LogCapture log("game_script=info");
    app::GameApp game(nullptr, nullptr, false, {640, 480});
    RecordingHost host;
    GameScriptRunner runner(parsed("\n{\"do\":\"move\",\"x\":1,\"y\":1}\n"), game, host);
    // The step has run, but its event still takes up this frame, so the script may not report its
    // end yet.
    EXPECT_EQ(runner.pump(), State::running);
    EXPECT_EQ(log.lines_with("s.jsonl:2: {\"do\":\"move\",\"x\":1,\"y\":1}").size(), 1u);
    runner.end_frame();
    EXPECT_EQ(runner.pump(), State::finished);
    EXPECT_EQ(log.lines_with("s.jsonl: all 1 steps ran").size(), 1u);
    // A failure is final and names the line.
    GameScriptRunner failing(parsed("{\"do\":\"speed\",\"value\":20}\n\n\n{\"do\":\"expect\",\"speed\":13}"), game,
                             host);
    // One pump is enough, because a speed step queues nothing and the check runs right after it.
    // The number 4 counts the two blank lines.
    EXPECT_EQ(failing.pump(), State::failed);
    EXPECT_EQ(failing.failure(), "s.jsonl:4: expected speed 13, it is 20");
    // Pumping a failed runner again changes nothing. It does not go on to later steps.
    EXPECT_EQ(failing.pump(), State::failed);
    EXPECT_EQ(failing.unfinished(), "") << "a failed script names its own line";

    // A run that ends early names the step still waiting, else the next to run; none once all ran.
    GameScriptRunner cut(parsed("{\"do\":\"speed\",\"value\":1}\n# wait\n{\"do\":\"frames\",\"n\":2}"), game, host);
    // Before the first pump nothing has started, so the step named is the next one to run.
    EXPECT_EQ(cut.unfinished(), "s.jsonl:1 (speed)");
    EXPECT_EQ(cut.pump(), State::running);
    EXPECT_EQ(cut.unfinished(), "s.jsonl:3 (frames)");
    cut.end_frame();
    // One of the two frames has passed. The wait is still open, so the same step is named.
    EXPECT_EQ(cut.unfinished(), "s.jsonl:3 (frames)");
    cut.end_frame();
    // The second frame used up the wait. Nothing is left to name, although the state turns to
    // finished only at the next pump.
    EXPECT_EQ(cut.unfinished(), "");
    EXPECT_EQ(cut.pump(), State::finished);
    EXPECT_EQ(cut.unfinished(), "");
}

// The game's own quit during a script's last step finishes the script, also with that step's release
// and trailing frame still queued; a later step or a last "frames" step leave it running, and the
// step still running is named.
TEST(GameScriptRunner, TheGamesOwnQuitFinishesOnlyAScriptWhoseLastStepAskedForIt) {
    const test::LogCapture log("game_script=info");
    app::GameApp game(nullptr, nullptr, false, {640, 480});
    RecordingHost host;
    // A click takes three frames here: motion, press and release. Stopping after 2 therefore
    // leaves the release in the queue, which must not keep a last step from counting as done.
    struct Case {
        std::string text;
        int frames; ///< frames pumped and ended before the quit ends the loop
        bool finished;
        std::string unfinished;
    };
    // clang-format off
    const Case cases[] = {
        {R"({"do":"click","x":1,"y":1})",                              3, true,  ""},
        {R"({"do":"click","x":1,"y":1})",                              2, true,  ""},
        {R"({"do":"click","x":1,"y":1,"mods":["ctrl"]})",              3, true,  ""},
        {"{\"do\":\"click\",\"x\":1,\"y\":1}\n{\"do\":\"speed\",\"value\":1}",    3, false, "s.jsonl:1 (click)"},
        {"{\"do\":\"click\",\"x\":1,\"y\":1}\n{\"do\":\"speed\",\"value\":1}",    2, false, "s.jsonl:1 (click)"},
        {R"({"do":"key","name":"enter"})",                             1, true,  ""},
        {R"({"do":"press","code":1000})",                              1, true,  ""},
        {R"({"do":"frames","n":1})",                                   1, false, "s.jsonl:1 (frames)"},
        {R"({"do":"frames","n":5})",                                   1, false, "s.jsonl:1 (frames)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " after " + std::to_string(c.frames));
        GameScriptRunner runner(parsed(c.text), game, host);
        for (int frame = 0; frame < c.frames; ++frame) {
            ASSERT_EQ(runner.pump(), State::running);
            // The loop ends before the frame's end in the frame the game quits.
            if (frame + 1 < c.frames) runner.end_frame();
        }
        // The answer and the state must agree: true turns the runner to finished, while false
        // leaves it running with its step named.
        EXPECT_EQ(runner.finish_at_game_quit(), c.finished);
        EXPECT_EQ(runner.state(), c.finished ? State::finished : State::running);
        EXPECT_EQ(runner.unfinished(), c.unfinished);
    }
    // Five of the nine cases finish by the quit, and each of those has a single step.
    EXPECT_EQ(log.lines_with("s.jsonl: all 1 steps ran; the last one ended the game").size(), 5u);
}

// Each row runs one step on its own and compares its whole message. Where a line has two faults,
// the row also fixes which one is named: a wrong type in "x" comes before the unknown "colour".
TEST(GameScriptSteps, RefuseBadKeysBeforeQueueingAnything) {
    // One application serves the whole table, so the order of rows matters. The speed is still the
    // starting 2 when a row expects it, as the refused changes before it had no effect. The row
    // with -0 sets it to 0, and the next row checks that.
    app::GameApp game(nullptr, nullptr, false, {640, 480});
    struct Case {
        std::string line;
        // Empty when the step must succeed.
        std::string error;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {R"({"do":"jump"})", "unknown step \"jump\" (key, click, drag, move, click_cell, drag_cells, move_cell, wheel, frames, wait_days, speed, press, open_window, shot, save, load, mark, query, expect)"},
        {R"({"do":"Mark"})", "unknown step \"Mark\" (key, click, drag, move, click_cell, drag_cells, move_cell, wheel, frames, wait_days, speed, press, open_window, shot, save, load, mark, query, expect)"},
        {R"({"do":"click","x":1,"y":2,"colour":3})", "unknown field \"colour\""},
        {R"({"do":"click","x":"1","y":2,"colour":3})", "field \"x\" has the wrong type"},
        {R"({"do":"click","x":1})", "give \"x\" and \"y\", or \"cell_x\" and \"cell_y\""},
        {R"({"do":"click","x":1,"y":1,"cell_x":1})", "give \"x\" and \"y\", or \"cell_x\" and \"cell_y\""},
        {R"({"do":"click","cell_x":1})", "give both \"cell_x\" and \"cell_y\""},
        {R"({"do":"drag","x":1,"y":1,"to_cell_x":3})", "give both \"to_cell_x\" and \"to_cell_y\""},
        {R"({"do":"click_cell","x":5,"cell_x":3,"cell_y":4})", "this step takes map cells (\"cell_x\", \"cell_y\"), not canvas pixels"},
        {R"({"do":"drag_cells","cell_x":3,"cell_y":4,"to_x":1})", "no game is running"},
        {R"({"do":"click_cell","cell_x":3,"cell_y":4})", "no game is running"},
        {R"({"do":"click"})", "a position is missing (\"x\"/\"y\" or \"cell_x\"/\"cell_y\")"},
        {R"({"do":"drag","x":1,"y":1})", "the drag end is missing (\"to_x\"/\"to_y\" or \"to_cell_x\"/\"to_cell_y\")"},
        {R"({"do":"click","x":1,"y":1,"steps":0})", "\"steps\" must be 1..1000"},
        {R"({"do":"drag","x":1,"y":1,"to_x":2,"to_y":2,"steps":1001})", "\"steps\" must be 1..1000"},
        {R"({"do":"click","x":1,"y":1,"hold":-1})", "\"hold\" must be 0..1000"},
        {R"({"do":"click","x":1,"y":1,"hold":1001})", "\"hold\" must be 0..1000"},
        {R"({"do":"click","x":1,"y":1,"hold":"1"})", "field \"hold\" has the wrong type"},
        {R"({"do":"move","x":1,"y":1,"hold":0})", "unknown field \"hold\""},
        {R"({"do":"click","x":1,"y":1,"button":"back"})", "unknown button \"back\" (left, right, middle)"},
        {R"({"do":"click","x":640,"y":1})", "canvas pixel (640, 1) is outside the 640x480 canvas"},
        {R"({"do":"click","x":-1,"y":-1})", "canvas pixel (-1, -1) is outside the 640x480 canvas"},
        {R"({"do":"click","x":1,"y":1,"mods":"ctrl"})", "field \"mods\" has the wrong type"},
        {R"({"do":"click","x":1,"y":1,"mods":["ctrl","meta"]})", "unknown modifier \"meta\" (ctrl, shift, alt)"},
        {R"({"do":"key","name":"s","mods":[3]})", "unknown modifier \"\" (ctrl, shift, alt)"},
        {R"({"do":"key"})", "field \"name\" is missing"},
        {R"({"do":"key","name":"f13"})", "unknown key \"f13\""},
        {R"({"do":"key","name":"F0"})", "unknown key \"F0\""},
        {R"({"do":"key","name":"fx"})", "unknown key \"fx\""},
        {R"({"do":"key","name":"esc","action":"hold"})", "unknown action \"hold\" (tap, down, up)"},
        {R"({"do":"wheel","cell_x":1,"cell_y":1})", "no game is running"},
        {R"({"do":"frames"})", "field \"n\" is missing"},
        {R"({"do":"frames","n":-1})", "\"n\" must be 0..10000000"},
        {R"({"do":"frames","n":10000001})", "\"n\" must be 0..10000000"},
        {R"({"do":"wait_days","n":100001})", "\"n\" must be 0..100000"},
        {R"({"do":"wait_days","n":1})", "no game is running"},
        {R"({"do":"speed","value":100})", "\"value\" must be 0..99"},
        {R"({"do":"press","code":0})", "\"code\" must be an event code 1..65535"},
        {R"({"do":"press","code":65536})", "\"code\" must be an event code 1..65535"},
        {R"({"do":"press","code":128})", ""},
        {R"({"do":"open_window","name":"tool_rail"})", "window \"tool_rail\" cannot be opened"},
        {R"({"do":"shot"})", "field \"file\" is missing"},
        {R"({"do":"save","slot":11})", "\"slot\" must be 1..10"},
        {R"({"do":"load","slot":0})", "\"slot\" must be 1..10"},
        {R"({"do":"save","slot":3})", "save of slot 3 failed (see the log)"},
        {R"({"do":"mark"})", "no game is running"},
        {R"({"do":"mark","n":1})", "unknown field \"n\""},
        {R"({"do":"query"})", "field \"of\" is missing"},
        {R"({"do":"query","of":"camera","w":0})", "\"w\" and \"h\" must be 1..128"},
        {R"({"do":"query","of":"camera","view":1})", "view 1: only 1 map view(s) are shown"},
        {R"({"do":"query","of":"vehicle","slot":3})", "no game with a transport model is running"},
        {R"({"do":"query","of":"cell"})", "a cell query needs \"cell_x\" and \"cell_y\""},
        {R"({"do":"query","of":"sky"})", "\"of\" is camera, cell, vehicle or pieces, not \"sky\""},
        {R"({"do":"expect"})", ""},
        {R"({"do":"expect","speed":2,"views":1,"screen":"title","window":"","zoom":1,"magnify":1})", ""},
        {R"({"do":"expect","cash":5})", "no game is running"},
        {R"({"do":"expect","model":1})", "a vehicle check needs \"vehicle\" (the slot 0..61)"},
        {R"({"do":"expect","screen":"map"})", "expected the map screen, it is the title screen"},
        {R"({"do":"expect","screen":"menu"})", "\"screen\" is title or map"},
        {R"({"do":"expect","window":"tool_rail"})", "expected window \"tool_rail\", the open window is \"\""},
        {R"({"do":"expect","fast_forward":true})", "expected fast_forward true, it is false"},
        {R"({"do":"expect","speed":"2","cash":1,"colour":1})", "field \"speed\" has the wrong type"},
        {R"({"do":"expect","view":2})", "view 2: only 1 map view(s) are shown"},
        // An integer member takes only an optional minus and decimal digits within 64 bits: a
        // fraction, an exponent or more digits are refused, never read as a default; digits out
        // of the member's range keep their range message.
        {R"({"do":"click","x":1,"y":1,"hold":2.5})",                     "field \"hold\" is not a whole number"},
        {R"({"do":"click","x":1,"y":1,"hold":3.0})",                     "field \"hold\" is not a whole number"},
        {R"({"do":"click","x":1,"y":1,"hold":1e3})",                     "field \"hold\" is not a whole number"},
        {R"({"do":"click","x":1,"y":1,"hold":12345678901234567890})",    "field \"hold\" is not a whole number"},
        {R"({"do":"click","x":1,"y":1,"hold":-0.0})",                    "field \"hold\" is not a whole number"},
        {R"({"do":"click","x":300.7,"y":1})",                            "field \"x\" is not a whole number"},
        {R"({"do":"drag","x":1,"y":1,"to_x":2,"to_y":2,"steps":4.0})",   "field \"steps\" is not a whole number"},
        {R"({"do":"wheel","dy":1.5})",                                   "field \"dy\" is not a whole number"},
        {R"({"do":"speed","value":5.5})",                                "field \"value\" is not a whole number"},
        {R"({"do":"speed","value":3.0})",                                "field \"value\" is not a whole number"},
        {R"({"do":"wait_days","n":1e2})",                                "field \"n\" is not a whole number"},
        {R"({"do":"frames","n":1E0})",                                   "field \"n\" is not a whole number"},
        {R"({"do":"press","code":128.0})",                               "field \"code\" is not a whole number"},
        {R"({"do":"save","slot":1.0})",                                  "field \"slot\" is not a whole number"},
        {R"({"do":"query","of":"camera","w":2.0})",                      "field \"w\" is not a whole number"},
        {R"({"do":"expect","speed":2.5})",                               "field \"speed\" is not a whole number"},
        {R"({"do":"speed","value":-9223372036854775809})",               "field \"value\" is not a whole number"},
        // Plain digits: their range messages, the 64-bit ends included.
        {R"({"do":"speed","value":9223372036854775807})",                "\"value\" must be 0..99"},
        {R"({"do":"speed","value":-9223372036854775808})",               "\"value\" must be 0..99"},
        {R"({"do":"speed","value":-0})",                                 ""},
        {R"({"do":"expect","speed":0})",                                 ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        RecordingHost host;
        // A new runner for each row, so its queue holds nothing from the rows before.
        GameScriptRunner runner(parsed(c.line), game, host);
        EXPECT_EQ(runner.run_step(parsed(c.line).steps.at(0)), c.error) << c.line;
        if (!c.error.empty()) {
            // A refused step may not leave part of its events behind. Otherwise a press could go
            // out with no release to follow it.
            EXPECT_TRUE(runner.pending().empty()) << c.line;
        }
    }
    // The script ends at such a step, with its line, and exits failed.
    {
        // The same error seen from a whole script: the first step's wait passes, then the bad step
        // ends the run, and its message gains the file name and line.
        RecordingHost host;
        GameScriptRunner runner(parsed("{\"do\":\"frames\",\"n\":1}\n{\"do\":\"speed\",\"value\":5.5}"), game, host);
        run_frames(runner);
        EXPECT_EQ(runner.state(), State::failed);
        EXPECT_EQ(runner.failure(), "s.jsonl:2: field \"value\" is not a whole number");
    }

    // While a full-screen picture covers the canvas, every mouse step fails.
    RecordingHost covered;
    // The canvas is hidden, so a canvas position has no place in the window. A wheel step without
    // a position fails as well, since it would use the canvas centre.
    covered.focus_view = true;
    for (const std::string line : {R"({"do":"click","x":1,"y":1})", R"({"do":"wheel"})"})
        EXPECT_EQ(step_error(line, covered, game),
                  "a focus view (a full-screen picture or video) is up: the canvas is not shown as it is");
    // The shot's error is the step's; speed 99 ends at 80.
    RecordingHost host;
    host.shot_error = "x.png: cannot write";
    EXPECT_EQ(step_error(R"({"do":"shot","file":"x.png","window":true})", host, game), "x.png: cannot write");
    // The host was asked exactly once, with the file name from the step and the flag for the whole
    // window.
    EXPECT_EQ(host.shots, (std::vector<std::pair<std::string, bool>>{{"x.png", true}}));
    // The step accepts 0 to 99, but the application stops at 80. A script that sets 99 and then
    // expects 99 would fail.
    EXPECT_EQ(step_error(R"({"do":"speed","value":99})", host, game), "");
    EXPECT_EQ(game.game_speed, 80);
}

// The same fixture base as the game tests use, here under its own suite name. It supplies
// make_app() and the generated data.
class GameScriptInGame : public test::GameAppOverGeneratedData {};

using test::ForwardingHost;

// No frame runs once the values below are read, so cash, date and camera stand still and the
// expected texts can be built from them.
TEST_F(GameScriptInGame, ChecksTheRunningGame) {
    const auto game = make_app();
    ASSERT_TRUE(game->new_game(0));
    // Runs before the view is asked for, so that the map screen has been set up and drawn once.
    game->frame(headless_frame_us, false);
    ASSERT_EQ(game->screen_kind, 1);
    sim::transport::Network* network = game->session->network();
    ASSERT_NE(network, nullptr);
    const std::int64_t cash = game->session->simulation().state.cash;
    RecordingHost host;
    // A cell in the middle of the main view, and its canvas pixel.
    const render::MapViewport viewport = game->view_viewport(0);
    // A few cells in from the camera's own cell, so that the place follows wherever the game
    // starts looking.
    const std::int64_t cx = viewport.cell_x + 4, cy = viewport.cell_y + 12;
    app::ScriptPixel pixel;
    // An empty text means success, and the pixel then serves as the expected value in the checks
    // below.
    ASSERT_EQ(app::cell_pixel(*game, cx, cy, std::nullopt, 0, nullptr, pixel), "");
    bool inside = true;
    app::ScriptPixel far;
    // With somewhere to put the answer, a cell out of view is no error: the flag turns false and
    // the pixel is still worked out. The cases use it for an expectation with "visible" false.
    ASSERT_EQ(app::cell_pixel(*game, 127, 127, std::nullopt, 0, &inside, far), "");
    EXPECT_FALSE(inside);

    struct Case {
        std::string line;
        std::string error;
    };
    // The piece of JSON that several cases share. In the format strings below, doubled braces
    // stand for single ones in the result.
    const std::string cell = fmt::format("\"cell_x\":{},\"cell_y\":{}", cx, cy);
    const std::vector<Case> cases = {
        {fmt::format(R"({{"do":"expect","cash":{}}})", cash), ""},
        {fmt::format(R"({{"do":"expect","cash":{}}})", cash + 1),
         fmt::format("expected cash {}, it is {}", cash + 1, cash)},
        {R"({"do":"expect","cash_delta":5})", "\"cash_delta\" needs a {\"do\":\"mark\"} step before"},
        {R"({"do":"expect","cash_delta":0.5})", "\"cash_delta\" needs a {\"do\":\"mark\"} step before"},
        {R"({"do":"expect","cash_change":"up"})", "\"cash_change\" is decrease, increase or none, not \"up\""},
        {R"({"do":"expect","cash_change":""})", ""},
        {fmt::format(R"({{"do":"expect",{},"pixel_x":{},"pixel_y":{},"visible":true}})", cell, pixel.x, pixel.y), ""},
        {fmt::format(R"({{"do":"expect",{},"pixel_x":{}}})", cell, pixel.x + 1),
         fmt::format("expected cell ({}, {}) in view 0 pixel_x {}, it is {}", cx, cy, pixel.x + 1, pixel.x)},
        {fmt::format(R"({{"do":"expect","cell_x":127,"cell_y":127,"visible":false,"pixel_x":{}}})", far.x), ""},
        {R"({"do":"expect","pixel_x":1})",
         "a pixel check needs \"cell_x\" and \"cell_y\" (and optional \"level\", \"view\")"},
        {R"({"do":"expect","cell_x":128,"cell_y":0,"visible":true})", "cell (128, 0) is outside the map"},
        {R"({"do":"expect","cell_x":1,"cell_y":1,"level":16,"visible":true})", "level 16 is outside 0..15"},
        {R"({"do":"click_cell","cell_x":127,"cell_y":127})",
         fmt::format("cell (127, 127) is not in view 0 (camera {}, {})", viewport.cell_x, viewport.cell_y)},
        {R"({"do":"expect","x":3,"y":3,"level":12,"piece":255})", ""},
        {R"({"do":"expect","x":3,"y":3,"level":12,"piece_not":255})",
         "cell (3, 3) level 12: the piece is 255, which was not expected"},
        {R"({"do":"expect","x":3,"y":3,"piece":1})", "a cell check needs \"x\", \"y\" and \"level\""},
        {R"({"do":"expect","water":true})", "a cell check needs \"x\" and \"y\""},
        {R"({"do":"expect","vehicle":62})", "vehicle slot 62 is outside 0..61"},
        {R"({"do":"expect","vehicle":61,"model":0,"stops":[]})", ""},
        {R"({"do":"expect","vehicle":61,"stops":3})", "\"stops\" is an array of station numbers"},
        {R"({"do":"expect","vehicle":61,"stops":[1.5]})", "field \"stops\" is not a whole number"},
        {R"({"do":"expect","rule":"no.such.rule","value":1.5})", "unknown rule \"no.such.rule\""},
        {R"({"do":"expect","pieces":0})",
         "a pieces check needs \"x\" and \"y\" (the first map cell; \"w\", \"h\" size the area)"},
        {R"({"do":"expect","x":0,"y":0,"w":129,"pieces":0})", "\"w\" and \"h\" must be 1..128"},
        {R"({"do":"expect","rule":"no.such.rule"})", "unknown rule \"no.such.rule\""},
        {R"({"do":"expect","screen":"map","year":1,"month":4,"day":1})", ""},
        {R"({"do":"expect","month":5})", "expected month 5, it is 4"},
        {R"({"do":"expect","message_open":true})", "expected message_open true, it is false"},
        {R"({"do":"query","of":"vehicle"})", "a vehicle query needs \"slot\" 0..61"},
        {R"({"do":"query","of":"vehicle","slot":62})", "a vehicle query needs \"slot\" 0..61"},
        {R"({"do":"query","of":"vehicle","slot":-1})", "a vehicle query needs \"slot\" 0..61"},
        {R"({"do":"query","of":"pieces","cell_x":0})",
         "a pieces query needs \"cell_x\" and \"cell_y\" (the first map cell)"},
        {R"({"do":"query","of":"cell","cell_x":127,"cell_y":127})", ""},
    };
    for (const Case& c : cases) {
        // A new runner for each case, so no mark carries over. The two rows with "cash_delta" rely
        // on that: the missing mark is reported before the value is looked at.
        GameScriptRunner runner(parsed(c.line), *game, host);
        EXPECT_EQ(runner.run_step(parsed(c.line).steps.at(0)), c.error) << c.line;
    }
    // After a mark, the change's bounds are read as whole numbers.
    const std::vector<Case> marked = {
        {R"({"do":"expect","cash_delta":0.5})", "field \"cash_delta\" is not a whole number"},
        {R"({"do":"expect","cash_delta":{"min":-1,"max":1e9}})", "field \"cash_delta.max\" is not a whole number"},
    };
    for (const Case& c : marked) {
        GameScriptRunner runner(parsed(c.line), *game, host);
        // The mark belongs to the runner, so it has to be set on the same one that then runs the
        // check.
        ASSERT_EQ(runner.run_step(parsed(R"({"do":"mark"})").steps.at(0)), "");
        EXPECT_EQ(runner.run_step(parsed(c.line).steps.at(0)), c.error) << c.line;
    }

    // A piece found and its listing; the count 0 with an empty listing elsewhere.
    std::string listing;
    // Counts over the whole 128 x 128 map with no further filter, and writes the pieces found into
    // the listing.
    const std::uint64_t total = app::count_pieces(*network, 0, 0, 128, 128, std::nullopt, listing);
    std::string none;
    // An area beyond the map's last cell, 127. It must give 0 and leave the text empty, not report
    // an error.
    EXPECT_EQ(app::count_pieces(*network, 200, 200, 2, 1, 0, none), 0u);
    EXPECT_EQ(none, "");
    // The generated map may hold no pieces at all, and then there is nothing to look up again.
    if (total > 0) {
        // The first listed piece is found again by an area check of its own cell and level.
        int px = 0, py = 0, level = 0, piece = 0;
        // Reads the first entry of the listing, such as " (12, 30) level 12 piece 5;". All four
        // numbers are needed to build the check, so the test stops if one is missing.
        ASSERT_EQ(std::sscanf(listing.c_str(), " (%d, %d) level %d piece %d;", &px, &py, &level, &piece), 4);
        const std::string line = fmt::format(R"({{"do":"expect","x":{},"y":{},"level":{},"piece":{},"pieces_min":1}})",
                                             px, py, level, piece);
        GameScriptRunner runner(parsed(line), *game, host);
        EXPECT_EQ(runner.run_step(parsed(line).steps.at(0)), "");
    }
}

TEST_F(GameScriptInGame, MarksCashAndWaitsForDays) {
    const auto game = make_app();
    // The highest speed there is, so that two days of game time take as few frames as possible.
    game->set_speed(80);
    ASSERT_TRUE(game->new_game(0));
    game->frame(headless_frame_us, false);
    RecordingHost host;
    GameScriptRunner runner(
        parsed("{\"do\":\"mark\"}\n{\"do\":\"wait_days\",\"n\":2}\n"
               "{\"do\":\"expect\",\"day\":3,\"cash_delta\":{\"max\":0},\"cash_change\":\"decrease\"}\n"
               "{\"do\":\"expect\",\"cash_delta\":{\"min\":0,\"step\":1}}"),
        *game, host);
    run_frames(runner, game.get());
    EXPECT_EQ(runner.state(), State::failed);
    EXPECT_EQ(runner.failure(), "s.jsonl:4: \"cash_delta\": unknown field \"step\" (min, max)");
    // The mark outlives the failure and can still be read from the runner.
    ASSERT_TRUE(runner.mark());

    // At speed 0 a day wait gives up after its frame limit, naming the days left.
    const auto still = make_app();
    still->set_speed(0);
    ASSERT_TRUE(still->new_game(0));
    GameScriptRunner waiting(parsed("{\"do\":\"wait_days\",\"n\":2}"), *still, host);
    EXPECT_EQ(waiting.pump(), State::running);
    // Only end_frame() is called and the game itself gets no frame, so its date cannot move. The
    // limit is counted in frames ended, and the extra turn allowed by <= makes sure it is passed.
    for (std::uint64_t frame = 0; frame <= GameScriptRunner::day_wait_limit && waiting.state() == State::running;
         ++frame)
        waiting.end_frame();
    EXPECT_EQ(waiting.failure(), "s.jsonl:1: wait_days: 2 day(s) still to go after 2000000 frames (speed 0)");
}

// A wait for days would run to its frame limit once the game is over, since the date no longer
// moves. It must end with the game instead and let the steps after it run.
TEST_F(GameScriptInGame, ADayWaitEndsWithTheGame) {
    const test::LogCapture log("game_script=info");
    const auto game = make_app();
    game->set_speed(80);
    ASSERT_TRUE(game->new_game(0));
    game->frame(headless_frame_us, false);
    RecordingHost host;
    // Years of days to wait, and a company with no cash: the game is lost within the first hours,
    // its message box keeps the session and the date stands still.
    GameScriptRunner runner(parsed("{\"do\":\"wait_days\",\"n\":1894}\n{\"do\":\"frames\",\"n\":1}\n"
                                   "{\"do\":\"expect\",\"message_open\":true}"),
                            *game, host);
    // Written straight into the simulation's state, after the game has started, so that the game's
    // own check for the end finds it.
    game->session->simulation().state.cash = -5;
    // The small limit makes the helper return -1 if the wait hangs on, and the check for 0 or more
    // below catches that.
    const int frames = run_frames(runner, game.get(), 20000);
    EXPECT_EQ(runner.state(), State::finished) << runner.failure();
    EXPECT_GE(frames, 0);
    ASSERT_NE(game->session, nullptr) << "the message box keeps the lost game's session";
    EXPECT_TRUE(game->leave_to_title);
    // Only the start of the line is compared, because the text after it says how the wait stood
    // when the game ended.
    EXPECT_EQ(log.lines_with("s.jsonl: wait_days: the game ended with ").size(), 1u);
    EXPECT_EQ(runner.unfinished(), "");
}

TEST_F(GameScriptInGame, TheSaveListAsksForTheSavesName) {
    // A null "before" means that the slot starts empty, and a null "after" that it must stay so.
    // The two rows with Esc show that cancelling changes nothing in either case.
    struct Case {
        const char* what;
        const char* before; ///< the slot's label before, or none for an empty slot
        std::vector<const char*> keys;
        const char* after; ///< the label SLOT.JSON holds after, or none when nothing was written
    };
    // clang-format off
    const Case cases[] = {
        {"Enter saves a new game under its name", nullptr, {"n", "e", "u", "enter"},  "NEU"},
        {"the old name is there to be changed",  "ALT",   {"x", "enter"},             "ALTX"},
        {"Esc writes no new slot",                nullptr, {"n", "escape"},            nullptr},
        {"Esc keeps the old save as it was",      "ALT",   {"x", "escape"},            "ALT"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto game = make_app();
        // From the title screen into the game, as the player comes.
        game->frame(headless_frame_us, false);
        ASSERT_TRUE(game->new_game(0));
        game->frame(headless_frame_us, false);
        game->frame(headless_frame_us, false);
        // The cases share the user folder: each starts from its own slot 1.
        const fs::path slot = app::save_slot_name(game->run_options.dirs, 1);
        // Also makes the rows independent of their order: a row without a "before" label needs a
        // slot that does not exist.
        fs::remove_all(slot);
        std::string meta_before;
        if (c.before) {
            ASSERT_TRUE(game->save_slot(1, c.before));
            // The whole file is kept, so that a cancelled save can be shown to leave every byte as
            // it was, not just the label.
            meta_before = test::read_file(slot / "SLOT.JSON");
        }
        // Tied to this game, so the script's keys and clicks act on it. The recording host used
        // above would only note them.
        ForwardingHost host(*game);
        test::play_script(*game, host, R"({"do":"press","code":162})");
        // Code 162 must have opened the save list, because the rows searched for below belong to
        // it.
        ASSERT_EQ(game->title_flow.state, ui::FlowState::list);
        // The list's first row is slot 1; the script clicks its middle.
        render::Point row{-1, -1};
        // Takes the row's place from the list's own hit areas, so the test needs no fixed
        // coordinates. They count from the list's corner, so its origin is added to the middle:
        // edges at 10 and 50 with an origin of 100 give 130.
        for (const ui::HitEntry& e : game->title_flow.list_window.hits)
            if (e.kind == static_cast<std::int32_t>(ui::HitKind::window_rect) && e.id == ui::list_row_code)
                row = {game->title_flow.list_origin.x + (e.x0 + e.x1) / 2,
                       game->title_flow.list_origin.y + (e.y0 + e.y1) / 2};
        // The starting value of -1 is still there if no row matched, and the script would then
        // have nothing to click.
        ASSERT_GE(row.x, 0);
        // The click opens the name entry, and every key after it is a step of its own. The letters
        // are sent in lower case, while the labels expected are in capitals.
        std::string steps = fmt::format(R"({{"do":"click","x":{},"y":{}}})", row.x, row.y) + "\n";
        for (const char* key : c.keys)
            steps += fmt::format(R"({{"do":"key","name":"{}"}})", key) + "\n";
        // Two more frames give the last key time to take effect before the files are looked at.
        steps += R"({"do":"frames","n":2})";
        test::play_script(*game, host, steps);
        EXPECT_FALSE(game->window_manager->is_open("text_input"));
        if (c.after == nullptr) {
            // The folder itself must be missing, so a cancelled save may not even have created it.
            EXPECT_FALSE(fs::exists(slot));
            continue;
        }
        const std::optional<app::SlotMeta> meta = app::read_slot_meta(slot);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->label, c.after);
        // The view makes this compare the characters; two plain char pointers would compare
        // addresses. It picks out the row that was cancelled over an old save, where the file must
        // be unchanged.
        if (c.before && std::string_view(c.before) == c.after) {
            EXPECT_EQ(test::read_file(slot / "SLOT.JSON"), meta_before);
            continue;
        }
        // The load list shows the slot under its name.
        test::play_script(*game, host, R"({"do":"press","code":161})");
        ASSERT_EQ(game->title_flow.state, ui::FlowState::list);
        ASSERT_FALSE(game->title_flow.entries.empty());
        // Reads one character more than the name, so the separator must follow directly. An entry
        // for "NEU2" would not pass for "NEU". Slot 1 is the front entry.
        EXPECT_EQ(game->title_flow.entries.front().substr(0, std::string_view(c.after).size() + 1),
                  std::string(c.after) + "\v");
    }
}

} // namespace
