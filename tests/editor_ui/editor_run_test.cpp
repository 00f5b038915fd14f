/*
 * Runs the editor program as a child process, mostly on a script of JSON lines, and judges it by
 * its exit code, its log, its pictures and the folders it saves. A typical test builds a game
 * folder in a temporary directory, writes a script there, starts editor_run and compares the
 * result with a second source: a reference picture, the console tool's files, a document built in
 * this process or another run. Nearly everything is read from r.err, where the log goes, so the
 * exact wording of log lines matters. Exit code 0 is success, 1 a failed run, 2 bad usage and 139
 * the crash provoked on purpose.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <span>

#include <vlm/app/ui_scale.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/tool_commands.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/editor/vehicle.hpp>
#include <vlm/editor_ui/dock_layout.hpp>
#include <vlm/editor_ui/run.hpp>
#include <vlm/formats/json.hpp>

#include <fmt/format.h>

#include "twin/twin_game.hpp"

#include "editor_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::editor_ui::DockPanel;
using vlm::editor_ui::test::editor_run;
using vlm::editor_ui::test::EditorGame;
using vlm::editor_ui::test::read_png;

// Plain substring search that minds upper and lower case. An empty part is found in any text, so a
// case needs a real line to check something.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// The height of the first dock layout of a 1280-point wide window, from the log; 0 when none.
int first_layout_height(const std::string& log) {
    // The width is part of the searched text, so this suits windows 1280 wide. From "dock layout
    // built (1280 x 941 points)" stoi reads 941 and stops at the blank. The runs that use it ask
    // for the debug log level.
    const std::string line = "dock layout built (1280 x ";
    const auto at = log.find(line);
    return at == std::string::npos ? 0 : std::stoi(log.substr(at + line.size()));
}

/// The central panel of a 1280 x 960 window at 100 %, from the height of the first layout in the log.
vlm::render::Rect central_panel(const std::string& log) {
    // What the layout does not cover is the menu bar: a layout height of 941 leaves a bar of 19,
    // and the split starts below it. A log without the line gives height 0 and a bar of 960, a
    // useless rectangle, so a caller checks first_layout_height beforehand. The float edges are
    // cut to whole pixels.
    const int height = first_layout_height(log);
    const auto bar = static_cast<float>(960 - height);
    const auto split =
        vlm::editor_ui::tiled_dock_split({0, bar, 1280, static_cast<float>(height)},
                                         vlm::app::dock_proportions_for_scale(1280, static_cast<float>(height), 100));
    return {static_cast<std::int32_t>(split.central.x), static_cast<std::int32_t>(split.central.y),
            static_cast<std::int32_t>(split.central.w), static_cast<std::int32_t>(split.central.h)};
}

/// The texts of the crash reports a run left in `crashes`.
std::vector<std::string> crash_reports(const fs::path& crashes) {
    // Other files in the folder are passed over, and the reports come in no fixed order. The
    // folder must exist: directory_iterator throws when it does not.
    std::vector<std::string> reports;
    for (const auto& entry : fs::directory_iterator(crashes))
        if (entry.path().filename().string().starts_with("crash-") && entry.path().extension() == ".txt")
            reports.push_back(vlm::editor_ui::test::file_text(entry.path()));
    return reports;
}

/// Map edits of four journal commands, for the crash report tests.
const std::vector<vlm::editor::Command>& crash_commands() {
    // One list serves both sides of the comparison: crash_script writes it out as JSON for the
    // editor, and the tests execute it on a document of their own. The reports are expected to
    // count four steps and to quote the last command, so a change here also touches "4 of 4 steps
    // applied".
    static const std::vector<vlm::editor::Command> commands = {
        vlm::editor::TerrainEdit{"raise", 20, 30, 2, 4, 12, 0},
        vlm::editor::TerrainEdit{"smooth", 21, 31, 3, 2, 12, 0},
        vlm::editor::SetHeight{5, 6, 20},
        vlm::editor::TerrainEdit{"lower", 60, 61, 1, 3, 12, 1},
    };
    return commands;
}

/// An editor script of the commands, then the tool step that the crash waits for: the report
/// that names the tool was written after every command.
std::string crash_script() {
    // The tool comes last because the watching thread of editor_run strikes as soon as the crash
    // lines name it. The 100000 frames then keep the editor alive until the thread's next look;
    // without them the script could end, and the process with it, before the crash.
    std::string text;
    for (const auto& command : crash_commands())
        text += vlm::editor::command_to_json(command).dump() + "\n";
    return text + "{\"do\": \"tool\", \"name\": \"height\"}\n{\"do\": \"frames\", \"n\": 100000}\n";
}

// All pictures come from a single run, so the window shots before, during and after the grid
// differ by the key presses alone. The map picture, taken first, is the measure for them.
TEST(EditorRun, CtrlGLaysTheCellGridOverTheMapAndTakesItAway) {
    EditorGame g;
    const fs::path script = g.dir / "grid.jsonl";
    const auto shot = [&](const char* name, bool window) {
        return fmt::format("{{\"do\": \"shot\", \"file\": \"{}\"{}}}\n", (g.dir / name).string(),
                           window ? ", \"window\": true" : "");
    };
    // Each press switches the grid over. The script presses three times: on for grid.png, off for
    // again.png, and on once more for half.png, which F5 brings to half size.
    const std::string ctrl_g = "{\"do\": \"key\", \"key\": \"G\", \"ctrl\": true}\n";
    // Last, the grid of a half-size view: more outlines than one draw list holds with 16-bit indices.
    vlm::test::write_file(script, shot("map.png", false) + shot("plain.png", true) + ctrl_g + shot("grid.png", true) +
                                      ctrl_g + shot("again.png", true) + ctrl_g +
                                      "{\"do\": \"key\", \"key\": \"F5\"}\n" + shot("half.png", true));
    const auto r = editor_run({"--game", g.game.string(), "--open", g.map.string(), "--script", script.string(),
                               "--headless", "--log-level", "debug"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The height is 0 when the log has no layout line, and central_panel would then work out
    // nonsense. The bound also says that the menu bar takes less than 60 of the 960 rows.
    ASSERT_GT(first_layout_height(r.err), 900) << r.err;
    const vlm::render::Rect central = central_panel(r.err);
    const auto map = read_png(g.dir / "map.png");
    // Pixels of the window that differ from the map picture inside the central panel, 2 points in.
    const auto differ = [&](const char* name) {
        // Staying 2 points inside the panel keeps its border out of the count. The sizes are
        // compared first because the same coordinates are read from both pictures.
        const auto window = read_png(g.dir / name);
        EXPECT_EQ(window.size, map.size);
        std::size_t n = 0;
        for (std::int32_t y = central.y + 2; y < central.y + central.height - 2; ++y)
            for (std::int32_t x = central.x + 2; x < central.x + central.width - 2; ++x)
                n += window.at(x, y) != map.at(x, y);
        return n;
    };
    // No difference before the grid means the window shows the map picture pixel for pixel, which
    // gives the later counts their meaning: what grid.png adds is the grid, and what again.png
    // lacks is any trace of it.
    EXPECT_EQ(differ("plain.png"), 0u);
    EXPECT_GT(differ("grid.png"), 10000u) << "the grid outlines every cell in sight";
    EXPECT_EQ(differ("again.png"), 0u);
    // For the half-size view nothing is said about single pixels: the run got through drawing that
    // many outlines, ended with 0 and left a picture of full size.
    EXPECT_EQ(read_png(g.dir / "half.png").size, map.size);
}

// The 180-degree view (F6) shows the part of the map that the view showed before it, wherever the
// map area starts in the window: forest on two cells in sight is in sight after the turn, at full
// and half size, in the smallest window and a larger one.
TEST(EditorRun, TheTurnedViewShowsTheSamePartOfTheMap) {
    // Nothing is compared with a fixed picture here. Two cells are changed, and the pixels that
    // change with them show whether those cells are in sight, once upright and once turned.
    EditorGame g;
    // The program file's tables give the forest its turned picture.
    const fs::path exe = g.dir / "_.EXE";
    const auto& exe_bytes = vlm::cli::test::twin_exe();
    vlm::test::write_file(exe, std::string(exe_bytes.begin(), exe_bytes.end()));
    // The closing part of a set_cell_stack line. It is appended to the formatted part, which ends
    // after y, so its brace needs no doubling.
    const std::string forest = "\"stack\": \"FFFFFFB8FFFFFFFFFFFFFFFFFFFFFFFF\"}\n";
    struct Case {
        const char* window;
        bool half; ///< F5 first
    };
    for (const Case& c : {Case{"640x480", false}, {"640x480", true}, {"1280x960", false}, {"1280x960", true}}) {
        SCOPED_TRACE(testing::Message() << c.window << (c.half ? ", half size" : ""));
        // The same steps with and without the marks: the pixels they change in each view.
        std::array<std::vector<std::uint8_t>, 4> shots;
        // The plain and the marked run fill the array as upright plain 0, upright marked 1, turned
        // plain 2 and turned marked 3. The pairs 0/1 and 2/3 are compared below, so a view is set
        // against the same view without the forest.
        for (const bool marked : {false, true}) {
            const fs::path upright = g.dir / (marked ? "um.png" : "u.png");
            const fs::path turned = g.dir / (marked ? "tm.png" : "t.png");
            // The steps are the same for both runs except for the two cell commands, which come
            // before F5 and F6. A difference between the pictures is thus due to the forest and
            // not to another view.
            std::string script = "{\"do\": \"frames\", \"n\": 2}\n";
            if (marked)
                for (const int y : {22, 23})
                    script += fmt::format("{{\"cmd\": \"set_cell_stack\", \"x\": 10, \"y\": {}, ", y) + forest;
            if (c.half) script += "{\"do\": \"key\", \"key\": \"F5\"}\n";
            script += "{\"do\": \"frames\", \"n\": 1}\n{\"do\": \"shot\", \"file\": \"" + upright.string() +
                      "\"}\n{\"do\": \"key\", \"key\": \"F6\"}\n{\"do\": \"frames\", \"n\": 1}\n"
                      "{\"do\": \"shot\", \"file\": \"" +
                      turned.string() + "\"}\n";
            vlm::test::write_file(g.dir / "turn.jsonl", script);
            // Without --open the editor starts on its blank map, so the two marked cells are the
            // only thing that stands out on it.
            const auto r = editor_run({"--game", g.game.string(), "--exe", exe.string(), "--headless", "--window",
                                       c.window, "--script", (g.dir / "turn.jsonl").string()});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            shots[marked ? 1 : 0] = read_png(upright).rgba;
            shots[marked ? 3 : 2] = read_png(turned).rgba;
        }
        // Counts whole pixels, four bytes at a time, so a pixel that differs in three channels
        // counts once. Taking the smaller size keeps the loop inside both pictures even after a
        // mismatch of sizes was reported.
        const auto differing = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
            EXPECT_EQ(a.size(), b.size());
            std::size_t n = 0;
            for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
                n += !std::equal(a.begin() + static_cast<std::ptrdiff_t>(i),
                                 a.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                 b.begin() + static_cast<std::ptrdiff_t>(i));
            return n;
        };
        // One changed pixel is enough: how large the forest appears depends on the window and the
        // view, but zero would mean that the cells are out of sight.
        EXPECT_GT(differing(shots[0], shots[1]), 0u) << "the forest in the upright view";
        EXPECT_GT(differing(shots[2], shots[3]), 0u) << "the forest in the turned view";
    }
}

// Every grid cell is outlined in faint white: an edge only one cell owns shows that white once, an
// edge two cells share shows it twice over. Read over the black below the map's last drawn row.
TEST(EditorRun, GridEdgesOfOneCellAreFainterThanSharedOnes) {
    // Two runs with the same steps, one of them with the grid, give a picture of what lies under
    // the grid and one of the result. Where the first is black, the red channel of the second can
    // be read directly as the strength of the white laid over it.
    EditorGame g;
    const auto run = [&](const char* name, bool grid) {
        const fs::path script = g.dir / (std::string(name) + ".jsonl"), shot = g.dir / (std::string(name) + ".png");
        vlm::test::write_file(
            script, std::string("{\"do\": \"wheel\", \"delta\": -1}\n") +
                        (grid ? "{\"do\": \"key\", \"key\": \"G\", \"ctrl\": true}\n" : "") +
                        "{\"do\": \"frames\", \"n\": 2}\n" +
                        fmt::format("{{\"do\": \"shot\", \"file\": \"{}\", \"window\": true}}\n", shot.string()));
        const auto r = editor_run({"--game", g.game.string(), "--open", g.map.string(), "--script", script.string(),
                                   "--headless", "--window", "1200x1000"});
        // An ASSERT would not compile in this lambda, since GoogleTest's fatal checks return
        // without a value and the lambda returns a picture.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_png(shot);
    };
    const auto off = run("off", false), on = run("on", true);
    ASSERT_EQ(on.size, off.size);
    // The red of every grid pixel over black, by row.
    std::map<std::int32_t, std::map<int, std::size_t>> rows;
    // Two tallies of the same pixels: by row, to find the lowest one, and over the whole picture,
    // to find the commonest shade.
    std::map<int, std::size_t> all;
    for (std::int32_t y = 0; y < on.size.height; ++y)
        for (std::int32_t x = 0; x < on.size.width; ++x) {
            const auto under = off.at(x, y), over = on.at(x, y);
            // Pixels with anything but pure black beneath are skipped, because there the red would
            // mix the sprite's colour with the grid's. Unchanged pixels carry no grid.
            if (under[0] != 0 || under[1] != 0 || under[2] != 0 || over == under) continue;
            ++rows[y][over[0]];
            ++all[over[0]];
        }
    // Past this point both tallies hold at least one entry, so the last row and the largest count
    // can be read without a further check.
    ASSERT_FALSE(rows.empty()) << "no grid over black";
    // A tolerance of 4 either way takes up rounding in the blending. The ranges 56..64 and
    // 102..110 stay far apart, so the two kinds of edge cannot be taken for each other.
    const auto near = [](int value, int want) { return value >= want - 4 && value <= want + 4; };
    // The lowest row's lower edges belong to one cell each: white at alpha 60 over black.
    const auto& lowest = rows.rbegin()->second;
    // White at alpha 60 over black gives 255 * 60 / 255 = 60. A value near 106 in this row would
    // mean that its edges were drawn twice.
    for (const auto& [red, n] : lowest)
        EXPECT_TRUE(near(red, 60)) << "lowest edge pixel red " << red << " (" << n << " pixels)";
    // Inside the grid two cells share each edge: 255 - 195 * 195 / 255 = 106.
    const auto most = std::max_element(all.begin(), all.end(), [](auto& a, auto& b) { return a.second < b.second; });
    // The first pass leaves 60, the second adds 60 parts in 255 of the remaining 195, about 46,
    // which makes 106. Shared edges far outnumber the outer ones in a large grid, so the commonest
    // shade is theirs.
    EXPECT_TRUE(near(most->first, 106)) << "most grid pixels read red " << most->first;
}

// The map picture and the window are both measured against the reference model's picture for the
// same panel rectangle, so a mistake that the two share is still noticed.
TEST(EditorRun, OpensAnOriginalMapAndDrawsItInTheCentralPanel) {
    EditorGame g;
    const fs::path m = g.dir / "m.png", w = g.dir / "w.png";
    const auto r = editor_run({"--game", g.game.string(), "--open", g.map.string(), "--headless", "--frames", "3",
                               "--shot", m.string(), "--window-shot", w.string(), "--log-level", "debug"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "opened 'FLATLAND' from " + g.map.string() + " (original map: read-only)")) << r.err;
    // The menu bar spans the top row; the first layout already lays out the rest of the window.
    const int height = first_layout_height(r.err);
    // Together these bounds put the menu bar between 1 and 59 rows: a layout of 960 would ignore
    // the bar, and one of 0 stands for a missing log line.
    ASSERT_GT(height, 900) << r.err;
    ASSERT_LT(height, 960) << r.err;
    EXPECT_TRUE(has(r.err, fmt::format("dock layout built (1280 x {} points)", height))) << r.err;
    const auto bar = static_cast<float>(960 - height);

    // The same sum as in central_panel, but the whole split is kept, because the places of the
    // other panels are needed for their title bars further down.
    const auto split =
        vlm::editor_ui::tiled_dock_split({0, bar, 1280, static_cast<float>(height)},
                                         vlm::app::dock_proportions_for_scale(1280, static_cast<float>(height), 100));
    const vlm::render::Rect central{
        static_cast<std::int32_t>(split.central.x), static_cast<std::int32_t>(split.central.y),
        static_cast<std::int32_t>(split.central.w), static_cast<std::int32_t>(split.central.h)};
    const auto want = g.reference(central, {1280, 960});
    // The reference holds palette indices, one byte a pixel in rows of 1280, while the PNG holds
    // RGBA. The index is looked up in the game's palette and given full opacity, so that the two
    // can be compared as arrays.
    const auto colour = [&](std::int32_t x, std::int32_t y) {
        const auto e = g.palette.entry(want[static_cast<std::size_t>(y * 1280 + x)]);
        return std::array<std::uint8_t, 4>{e[0], e[1], e[2], 255};
    };
    // The last argument shrinks the area on all four sides. An area that starts at 10 and is 100
    // wide covers 10..109 with 0 and 12..107 with 2.
    const auto inside = [](const vlm::render::Rect& area, std::int32_t x, std::int32_t y, std::int32_t in) {
        return x >= area.x + in && x < area.x + area.width - in && y >= area.y + in && y < area.y + area.height - in;
    };
    const auto map = read_png(m);
    ASSERT_EQ(map.size, (vlm::render::Size{1280, 960}));
    const auto window = read_png(w);
    ASSERT_EQ(window.size, (vlm::render::Size{1280, 960}));
    std::size_t map_differ = 0, window_differ = 0, drawn = 0;
    for (std::int32_t y = 0; y < 960; ++y)
        for (std::int32_t x = 0; x < 1280; ++x) {
            // The map picture must be opaque black outside the central panel. The window has its
            // other panels there, so it is compared only inside, 2 points from the edge.
            const bool in = inside(central, x, y, 0);
            const auto expected = in ? colour(x, y) : std::array<std::uint8_t, 4>{0, 0, 0, 255};
            map_differ += map.at(x, y) != expected;
            // Index 0 is black. Counting the other pixels rules out that both comparisons pass on
            // an empty picture.
            if (in && want[static_cast<std::size_t>(y * 1280 + x)] != 0) ++drawn;
            if (inside(central, x, y, 2)) window_differ += window.at(x, y) != expected;
        }
    EXPECT_EQ(map_differ, 0u);
    EXPECT_EQ(window_differ, 0u);
    EXPECT_GT(drawn, 10000u) << "the map shows sprites";
    // The panels' title bars (Dear ImGui's dark style) stand at the top of their places.
    for (const DockPanel p : {DockPanel::tools, DockPanel::inspector, DockPanel::validation, DockPanel::history}) {
        // One pixel of the title bar, 60 to the right and 4 down from the panel's corner, stands
        // for the whole bar. The two colours are the dark style's title backgrounds without and
        // with focus; either is accepted, as the check does not care which panel has the focus.
        SCOPED_TRACE(std::string(vlm::editor_ui::dock_panel_id(p)));
        const auto& rect = split[p];
        const auto title = window.at(static_cast<std::int32_t>(rect.x) + 60, static_cast<std::int32_t>(rect.y) + 4);
        const bool dark = title == std::array<std::uint8_t, 4>{10, 10, 10, 255};
        const bool active = title == std::array<std::uint8_t, 4>{41, 74, 122, 255};
        EXPECT_TRUE(dark || active) << int(title[0]) << " " << int(title[1]) << " " << int(title[2]);
    }
}

} // namespace

namespace {

using vlm::editor_ui::test::file_text;

/// The bytes of the map files of a folder, in the order of the document's hash.
std::string map_files(const fs::path& folder) {
    // The files are joined without anything between them, and the SHA-256 of the result is
    // compared with the hash the editor logs on saving. The order of the names is therefore part
    // of the check: two names swapped give another hash.
    std::string all;
    for (const char* name : {"MB.DAT", "MR.DAT", "MH.DAT", "MA.DAT", "DC.DAT", "DB.DAT", "DR.DAT", "AP.DAT", "PB.DAT",
                             "AS.DAT", "SB.DAT", "AT.DAT", "AV.DAT"})
        all += file_text(folder / name);
    return all;
}

// The same two edits are made twice, by the editor's gestures and by the console tool, and the
// saved map files must agree byte for byte. The undo and redo steps in between have to cancel out
// for that.
TEST(EditorRun, ScriptEditsLikeTheConsoleTool) {
    EditorGame g;
    const fs::path out = g.dir / "OUT", shot = g.dir / "s.png", script = g.dir / "s.jsonl";
    // The comment and the empty line are no steps, so twelve remain. Undo and redo are used once
    // as steps and once as keys, with a small z and a capital Y, and the last line ends in a
    // carriage return and a newline, which the reader has to accept too.
    vlm::test::write_file(script, "# twelve steps on a blank map\n"
                                  "{\"do\": \"tool\", \"name\": \"height\"}\n"
                                  "{\"do\": \"brush\", \"size\": 3}\n"
                                  "\n"
                                  "{\"do\": \"click\", \"x\": 20, \"y\": 30}\n"
                                  "{\"do\": \"expect\", \"dirty\": true, \"tool\": \"height\", \"brush\": 3}\n"
                                  "{\"do\": \"undo\"}\n"
                                  "{\"do\": \"redo\"}\n"
                                  "{\"cmd\": \"set_height\", \"x\": 5, \"y\": 6, \"height\": 20}\n"
                                  "{\"do\": \"key\", \"key\": \"z\", \"ctrl\": true}\n"
                                  "{\"do\": \"key\", \"key\": \"Y\", \"ctrl\": true}\n"
                                  "{\"do\": \"shot\", \"file\": \"" +
                                      shot.string() +
                                      "\"}\n"
                                      "{\"do\": \"expect\", \"status\": \"set_height\"}\n"
                                      "{\"do\": \"save_as\", \"folder\": \"" +
                                      out.string() + "\"}\r\n");
    const auto r = editor_run({"--game", g.game.string(), "--script", script.string(), "--headless"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "script ends (12 of 12 steps)")) << r.err;
    // The folder is read twice, once for the address and once for the size. Both temporary strings
    // last until the end of the statement, so the span is valid while the hash is computed.
    const std::string hash = vlm::core::sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(map_files(out).data()), map_files(out).size()));
    EXPECT_TRUE(has(r.err, "saved 'NEW MAP' to " + out.string() + " (hash " + hash + ")")) << r.err;
    EXPECT_EQ(read_png(shot).size, (vlm::render::Size{1280, 960}));

    // The same edits through the console tool: the click is a raise with radius brush - 1.
    const fs::path cli_out = g.dir / "CLI", edits = g.dir / "edits.jsonl";
    vlm::test::write_file(edits, "{\"cmd\": \"terrain\", \"tool\": \"raise\", \"x\": 20, \"y\": 30, \"radius\": 2}\n"
                                 "{\"cmd\": \"set_height\", \"x\": 5, \"y\": 6, \"height\": 20}\n");
    // Profile 1 and the name NEW MAP match the blank map that the editor starts with; another name
    // or profile could make files differ that no edit has touched.
    vlm::test::run_tool_ok({VLM_CLI, "map", "edit", "--blank", "--profile", "1", "--name", "NEW MAP", "--script",
                            edits.string(), "--out", cli_out.string()});
    for (const auto& entry : fs::directory_iterator(cli_out)) {
        const auto name = entry.path().filename();
        // The sidecar is left out of the comparison; the map files are what both ways must agree
        // on.
        if (name == "VELMORA.JSON") continue;
        SCOPED_TRACE(name.string());
        EXPECT_EQ(file_text(out / name), file_text(entry.path()));
    }
}

// A line with both "cmd" and "do" is an editor command, whatever kind its "do" holds.
TEST(EditorRun, ACommandLineWithDoRunsAsTheCommand) {
    EditorGame g;
    const fs::path script = g.dir / "both.jsonl";
    // The first member would be a valid step if "cmd" were missing, and the others have types that
    // a step's "do" cannot have. Thus neither a step of that name nor a complaint about the type
    // may win over the command.
    for (const char* member : {R"("do": "tool")", R"("do": 5)", R"("do": null)", R"("do": {"a": 1})"}) {
        SCOPED_TRACE(member);
        // The expect step is the proof that the command ran: only an edit makes the document
        // dirty, and picking a tool would leave it as it was. The doubled braces are single ones
        // in the written file.
        vlm::test::write_file(script, fmt::format("{{\"cmd\": \"set_height\", {}, \"x\": 3, \"y\": 4, "
                                                  "\"height\": 20}}\n{{\"do\": \"expect\", \"dirty\": true}}\n",
                                                  member));
        const auto r = editor_run({"--game", g.game.string(), "--script", script.string(), "--headless"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, "script ends (2 of 2 steps)")) << r.err;
    }
}

TEST(EditorRun, FailuresEndTheRunWithOne) {
    EditorGame g;
    // Taken before the first run and compared after the last, so that a write by any of the
    // failing cases would show, not only one by the case that tries to save there.
    const std::string before = map_files(g.map);
    struct Case {
        const char* what;
        std::string script;
        std::string line;
    };
    const Case cases[] = {
        {"a mistyped line",
         "{\"do\": \"tool\", \"name\": \"height\"}\n\n# brush\n{\"do\":\"brush\",\"size\":\"big\"}\n",
         ":4: {\"do\":\"brush\",\"size\":\"big\"} -> field \"size\" has the wrong type"},
        {"saving over the original", "{\"do\": \"save_as\", \"folder\": \"" + g.map.string() + "\"}\n",
         "save as " + g.map.string() + " failed: "},
        {"a click of the scenario tool",
         "{\"do\": \"tool\", \"name\": \"scenario\"}\n{\"do\": \"click\", \"x\": 5, \"y\": 5}\n",
         "the scenario tool has no map click"},
        {"a line that is no step", "{\"do\": \"undo\"}\n[1, 2]\n",
         "line 2: an object with \"do\" or \"cmd\" is expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path script = g.dir / "s.jsonl";
        vlm::test::write_file(script, c.script);
        const auto r = editor_run(
            {"--game", g.game.string(), "--open", g.map.string(), "--script", script.string(), "--headless"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(has(r.err, c.line)) << r.err;
    }
    EXPECT_EQ(map_files(g.map), before);
    // The opened folder must not get a sidecar either, which would mark it as the editor's own.
    EXPECT_FALSE(fs::exists(g.map / "VELMORA.JSON"));
}

// The frames before the change let the first layout be built at 100 %, and those after it give the
// editor the chance to build the second.
TEST(EditorRun, NewScaleLaysThePanelsOutAgain) {
    EditorGame g;
    const fs::path script = g.dir / "s.jsonl";
    vlm::test::write_file(script, "{\"do\": \"frames\", \"n\": 2}\n{\"do\": \"scale\", \"percent\": 125}\n"
                                  "{\"do\": \"frames\", \"n\": 2}\n");
    const auto r =
        editor_run({"--game", g.game.string(), "--script", script.string(), "--headless", "--log-level", "debug"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "UI scale 100 -> 125 (applied 125 %)")) << r.err;
    // The larger font makes the menu bar taller, so the second layout has its own height.
    const auto scaled = r.err.find("UI scale 100 -> 125");
    // The second search starts at the scale message, so the layout line of the start cannot
    // satisfy it. It asks for no height, since that depends on the font.
    ASSERT_GT(first_layout_height(r.err), 0) << r.err;
    EXPECT_NE(r.err.find("dock layout built (1280 x ", scaled), std::string::npos) << r.err;
}

// The tool is called "height" in scripts and "Terrain" in the crash lines, and --crash-when-tool
// compares with the latter. With the script's name the thread would wait for nothing and the run
// would end without a crash.
TEST(EditorRun, CrashReportNamesTheTool) {
    EditorGame g;
    const fs::path script = g.dir / "s.jsonl", crashes = g.dir / "crashes";
    vlm::test::write_file(script, "{\"do\": \"tool\", \"name\": \"height\"}\n{\"do\": \"frames\", \"n\": 100000}\n");
    const auto r = editor_run({"--game", g.game.string(), "--script", script.string(), "--headless", "--crash-dir",
                               crashes.string(), "--crash-when-tool", "Terrain"});
    // 139 is 128 + 11, the usual way to report a process that died of SIGSEGV. The process must
    // still die of the signal after its report is written; an ordinary exit would give another
    // code.
    EXPECT_EQ(r.exit_code, 139) << r.err;
    std::size_t reports = 0;
    for (const auto& entry : fs::directory_iterator(crashes))
        if (entry.path().filename().string().starts_with("crash-") && entry.path().extension() == ".txt") {
            ++reports;
            EXPECT_TRUE(has(file_text(entry.path()), "editor.tool: Terrain"));
        }
    // One crash leaves one report. The count also keeps the loop from passing on a folder without
    // any.
    EXPECT_EQ(reports, 1u);
}

// A map's name is the player's text: one that holds a newline stays within its own pair of the
// crash report and forges none.
TEST(EditorRun, CrashReportKeepsAMapsNameInItsPair) {
    EditorGame g;
    const fs::path forged = g.dir / "FORGED", script = g.dir / "s.jsonl", crashes = g.dir / "crashes";
    // The second line of the name is shaped like a pair of the report's own. The check on the
    // problems makes sure that the folder exists with that name before the editor opens it.
    ASSERT_TRUE(vlm::editor::Document::create_blank({}, 1, "A\nmods: FORGED")->write_copy(forged).problems.empty());
    vlm::test::write_file(script, "{\"do\": \"tool\", \"name\": \"height\"}\n{\"do\": \"frames\", \"n\": 100000}\n");
    const auto r = editor_run({"--game", g.game.string(), "--open", forged.string(), "--script", script.string(),
                               "--headless", "--crash-dir", crashes.string(), "--crash-when-tool", "Terrain"});
    EXPECT_EQ(r.exit_code, 139) << r.err;
    std::vector<std::string> reports;
    for (const auto& entry : fs::directory_iterator(crashes))
        if (entry.path().filename().string().starts_with("crash-") && entry.path().extension() == ".txt")
            reports.push_back(file_text(entry.path()));
    ASSERT_EQ(reports.size(), 1u);
    // The newline must appear as the four characters \x0a, which keeps the whole name on the line
    // of its key. The second check looks for the forged pair at the start of a line, where a raw
    // newline would have put it.
    EXPECT_TRUE(has(reports[0], "editor.map: A\\x0amods: FORGED\n")) << reports[0];
    EXPECT_FALSE(has(reports[0], "\nmods: FORGED")) << reports[0];
}

// The lines of a crash report are published once for the steps of a frame: they still name the
// document as the steps left it, not as it was before them.
TEST(EditorRun, CrashReportNamesTheDocumentAsTheScriptStepsLeftIt) {
    // The script's commands and its tool step can run within few frames, so lines published too
    // early would still carry the blank map's hash or fewer steps. The expected values come from a
    // document built here, not from the editor.
    EditorGame g;
    const fs::path exe = g.dir / "_.EXE", script = g.dir / "s.jsonl", crashes = g.dir / "crashes";
    const auto& exe_bytes = vlm::cli::test::twin_exe();
    vlm::test::write_file(exe, std::string(exe_bytes.begin(), exe_bytes.end()));
    const auto& commands = crash_commands();
    vlm::test::write_file(script, crash_script());
    const auto r = editor_run({"--game", g.game.string(), "--exe", exe.string(), "--script", script.string(),
                               "--headless", "--crash-dir", crashes.string(), "--crash-when-tool", "Terrain"});
    EXPECT_EQ(r.exit_code, 139) << r.err;

    // The same tables, profile and name as in the editor's blank map. All of them have to agree,
    // or the hashes could differ although the edits are the same.
    const auto doc =
        vlm::editor::Document::create_blank(vlm::editor::tables_from_game(vlm::cli::test::twin_tables()), 1, "NEW MAP");
    const std::string blank = doc->hash();
    for (const auto& command : commands)
        ASSERT_TRUE(doc->execute(command).ok());
    // If the commands left the hash as it was, a report with the hash from before the steps would
    // pass as well.
    ASSERT_NE(doc->hash(), blank);
    const auto reports = crash_reports(crashes);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(has(reports[0], "editor.hash: " + doc->hash() + "\n")) << reports[0];
    EXPECT_TRUE(has(reports[0], "editor.history: 4 of 4 steps applied\n")) << reports[0];
    // The journal lines name each command by its JSON text, as the journal file holds it.
    EXPECT_TRUE(has(reports[0], "editor.journal[-2]: " + vlm::editor::command_to_json(commands.back()).dump() + "\n"))
        << reports[0];
    // Journal lines are numbered from the end: -1 is the newest, here the commit that closes the
    // last command, and -2 is that command itself.
    EXPECT_TRUE(has(reports[0], "editor.journal[-1]: commit\n")) << reports[0];
}

// A map folder deep in the file system keeps only its share of a crash report's editor lines,
// with its length: the document's whole hash and the newest journal lines still follow it.
TEST(EditorRun, CrashReportOfADeepFolderKeepsTheNewestJournalLines) {
    EditorGame g;
    fs::path deep = g.dir.path();
    // A turn adds a slash and 200 letters, 201 characters, so the loop ends with a path of 3900 to
    // 4100. A single name of 200 stays under the usual limit of 255 for one path component.
    while (deep.string().size() < 3900)
        deep /= std::string(200, 'd');
    const fs::path folder = deep / "FLATLAND", exe = g.dir / "_.EXE", script = g.dir / "s.jsonl",
                   crashes = g.dir / "crashes";
    fs::create_directories(deep);
    // The folder itself is made by write_copy; only its parents are created beforehand. Its long
    // path is the one thing that sets this run apart from the test before it.
    ASSERT_TRUE(vlm::editor::Document::create_blank({}, 1, "DEEP")->write_copy(folder).problems.empty());
    const auto& exe_bytes = vlm::cli::test::twin_exe();
    vlm::test::write_file(exe, std::string(exe_bytes.begin(), exe_bytes.end()));
    vlm::test::write_file(script, crash_script());
    const auto r =
        editor_run({"--game", g.game.string(), "--exe", exe.string(), "--open", folder.string(), "--script",
                    script.string(), "--headless", "--crash-dir", crashes.string(), "--crash-when-tool", "Terrain"});
    EXPECT_EQ(r.exit_code, 139) << r.err;

    const auto reports = crash_reports(crashes);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& report = reports[0];
    const std::string key = "editor.folder: ";
    const auto at = report.find(key);
    ASSERT_NE(at, std::string::npos) << report;
    // The value runs from behind the key to the end of its line, so its length is the position of
    // the newline less the start of the key and the key's own length.
    const std::string line = report.substr(at + key.size(), report.find('\n', at) - at - key.size());
    // The kept part is bounded from both sides: at least the first 400 characters of the path, the
    // mark with the full length at the end, and no more than 512 altogether. What the cut saves is
    // the room for the journal lines checked below.
    EXPECT_TRUE(line.starts_with(folder.string().substr(0, 400))) << line;
    EXPECT_TRUE(line.ends_with(fmt::format("...({} bytes)", folder.string().size()))) << line;
    EXPECT_LE(line.size(), 512u);
    const auto hash = report.find("editor.hash: ");
    ASSERT_NE(hash, std::string::npos) << report;
    // A SHA-256 has 32 bytes, written as 64 hexadecimal digits. Measuring up to the newline shows
    // that the hash was not cut short.
    EXPECT_EQ(report.find('\n', hash) - hash, std::string("editor.hash: ").size() + 64) << report;
    EXPECT_TRUE(has(report, "editor.history: 4 of 4 steps applied\n")) << report;
    EXPECT_TRUE(
        has(report, "editor.journal[-2]: " + vlm::editor::command_to_json(crash_commands().back()).dump() + "\n"))
        << report;
    EXPECT_TRUE(has(report, "editor.journal[-1]: commit\n")) << report;
}

// These arguments fail in parse, before the log, the platform or any game folder is touched, so no
// game is needed. They cover a bad number, a bad choice, a bad size, an unknown name and an option
// without its value.
TEST(EditorRun, Usage) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--frames", "many"}, {"--lang", "fr"}, {"--window", "big"}, {"--unknown", "1"}, {"--open"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(editor_run(args).exit_code, 2);
    }
}

TEST(EditorRun, GameWithoutTheMapPalette) {
    EditorGame g;
    // A bank has 768 bytes, 256 colours of three. Three of them are banks 0 to 2, one short of the
    // bank 3 that the editor takes its colours from.
    vlm::test::write_file(g.game / "PLT1.COL", std::string(768 * 3, '\1'));
    const auto r = editor_run({"--game", g.game.string(), "--headless", "--frames", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "palette PLT1.COL bank 3 is missing in " + g.game.string())) << r.err;
}

} // namespace

namespace {

// Goes through the kinds of thing that --script can point at. Those that are refused end the run
// with 1 and a line that names the path and the reason.
TEST(EditorRun, ScriptFiles) {
    EditorGame g;
    // A link to a script is followed.
    const fs::path script = g.dir / "steps.jsonl", link = g.dir / "link.jsonl";
    vlm::test::write_file(script, "{\"do\": \"brush\", \"size\": 2}\n");
    fs::create_symlink(script, link);
    auto r = editor_run({"--game", g.game.string(), "--script", link.string(), "--headless"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "script ends (1 of 1 steps)")) << r.err;
    // One byte over the limit is refused from its size (the file is sparse).
    const fs::path big = g.dir / "big.jsonl";
    vlm::test::write_file(big, "");
    // The limit is 16 MiB, 16777216 bytes, and the file is one byte longer. Resizing an empty file
    // writes no data, so the case costs neither time nor disk space.
    fs::resize_file(big, vlm::editor_ui::script_max_bytes + 1);
    r = editor_run({"--game", g.game.string(), "--script", big.string(), "--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "script " + big.string() + ": 16777217 bytes, more than the limit of 16777216")) << r.err;
    r = editor_run({"--game", g.game.string(), "--script", (g.dir / "none.jsonl").string(), "--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "script " + (g.dir / "none.jsonl").string() + " cannot be read: No such file or directory"))
        << r.err;
    // A folder or a pipe given as the script says so.
    struct Case {
        std::string name, reason;
    };
    fs::create_directory(g.dir / "folder");
    // An ordinary open of a pipe for reading waits for a writer, and none ever comes here. The run
    // can end only if the editor does not wait, and the expected reason shows that it looked at
    // the kind of file.
    ASSERT_EQ(vlm::test::run_tool({"mkfifo", (g.dir / "fifo.jsonl").string()}).exit_code, 0);
    for (const Case& c : {Case{"folder", "Is a directory"}, Case{"fifo.jsonl", "not a regular file"}}) {
        SCOPED_TRACE(c.name);
        r = editor_run({"--game", g.game.string(), "--script", (g.dir / c.name).string(), "--headless"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(has(r.err, "script " + (g.dir / c.name).string() + " cannot be read: " + c.reason)) << r.err;
    }
}

} // namespace

namespace {

// Looks at the last lines of a run: why it stopped, what it still wrote and with which code it
// ended. The cases share one folder, so files that a case must or must not leave are checked after
// the loop.
TEST(EditorRun, Endings) {
    EditorGame g;
    const fs::path shot = g.dir / "end.png", out = g.dir / "SAVED";
    std::string ten;
    // The third step presses a key without a binding, and the other nine would succeed. A run that
    // went on after the failure would report more than 3 of 10 steps.
    for (int i = 1; i <= 10; ++i)
        ten += i == 3 ? "{\"do\": \"key\", \"key\": \"F3\"}\n" : "{\"do\": \"brush\", \"size\": 2}\n";
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> lines;
    };
    // With --frames 0 there is no frame limit and the script's end stops the editor. A failed
    // script still gets its --shot and --save-as done, but the exit code stays 1. Unsaved changes
    // are logged and do not fail the run.
    const Case cases[] = {
        {"frames alone",
         "",
         {"--frames", "4"},
         0,
         {"stopping after 4 frames (--frames)", "editor ends after 4 frames"}},
        {"a window picture needs frames",
         "{\"do\": \"frames\", \"n\": 2}\n",
         {"--window-shot", (g.dir / "w.png").string(), "--frames", "0"},
         0,
         {"--window-shot " + (g.dir / "w.png").string() + " needs --frames: no window picture is written"}},
        {"an empty script", "# nothing\n", {}, 0, {"script ends (0 of 0 steps)", "editor ends after 0 frames"}},
        {"the third of ten fails",
         ten,
         {"--shot", shot.string(), "--save-as", out.string()},
         1,
         {"key F3 has no binding", "script ends (3 of 10 steps)", "last frame (map picture) 1280x960 written to",
          "saved 'NEW MAP' to " + out.string()}},
        {"unsaved changes",
         "{\"cmd\": \"set_height\", \"x\": 2, \"y\": 2, \"height\": 16}\n",
         {},
         0,
         {"editor closed with unsaved changes in 'NEW MAP' (not autosaved)"}},
        // A script that the frame limit cuts off has not passed.
        {"frames before the script ends",
         "{\"do\": \"frames\", \"n\": 50}\n",
         {"--frames", "2"},
         1,
         {"stopping after 2 frames (--frames)", "s.jsonl:1 (frames) was still running when the editor ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--game", g.game.string(), "--headless"};
        // An empty text means no --script at all, which is another case than a script with nothing
        // but a comment: the latter ends the editor after 0 frames by itself.
        if (!c.script.empty()) {
            const fs::path script = g.dir / "s.jsonl";
            vlm::test::write_file(script, c.script);
            args.insert(args.end(), {"--script", script.string()});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = editor_run(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        for (const auto& line : c.lines)
            EXPECT_TRUE(has(r.err, line)) << line << "\n" << r.err;
    }
    // The window picture was asked for without a frame limit and must be absent, while the picture
    // and the map of the failed script must be there. AV.DAT is the last name in map_files.
    EXPECT_FALSE(fs::exists(g.dir / "w.png"));
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(fs::exists(out / "AV.DAT"));
}

} // namespace

namespace {

// Drags in the editor must give the commands that the tool steps build. Both maps are saved and
// compared file by file, so the test does not depend on how either side words its commands.
TEST(EditorRun, TransportGesturesGiveTheToolStepsCommands) {
    EditorGame g;
    const fs::path exe = g.dir / "_.EXE", script = g.dir / "lines.jsonl", out = g.dir / "LINES";
    const auto& exe_bytes = vlm::cli::test::twin_exe();
    vlm::test::write_file(exe, std::string(exe_bytes.begin(), exe_bytes.end()));
    const vlm::editor::Tables tables = vlm::editor::tables_from_game(vlm::cli::test::twin_tables());
    // What the console tool's tool steps build on the same blank map.
    const auto doc = vlm::editor::Document::create_blank(tables, 1, "NEW MAP");
    const vlm::editor::MapCell from{20, 30};
    // The end of the drag is worked out with step_cells instead of being written down, because the
    // cells along a line depend on the map's projection. The editor is then given exactly the cell
    // the tool step would reach.
    const vlm::editor::MapCell rail_end = vlm::editor::step_cells(doc->network(), from, 5, 10);
    const vlm::editor::MapCell road_from{40, 31};
    const vlm::editor::MapCell road_end = vlm::editor::step_cells(doc->network(), road_from, 3, 6);
    // Both commands are built for the list before the loop starts, so the road is worked out on
    // the still blank map and not on one that holds the rail.
    for (const auto& command : {vlm::editor::track_drag_command(doc->network(), 0, false, from, rail_end, 3),
                                vlm::editor::track_drag_command(doc->network(), 1, false, road_from, road_end, 3)})
        ASSERT_TRUE(doc->execute(vlm::editor::SimCommand{command}).ok());
    const fs::path expected = g.dir / "EXPECTED";
    ASSERT_FALSE(doc->save(expected).failed);

    // Takes the names of the members as well, so that one helper writes both ends of a drag: with
    // "x2", "y2" and the cell 25, 40 it gives "x2": 25, "y2": 40.
    const auto cell = [](const char* x, const char* y, vlm::editor::MapCell c) {
        return fmt::format("\"{}\": {}, \"{}\": {}", x, c.x, y, c.y);
    };
    // The refused station click is part of the comparison: allow_refusal lets the script go on,
    // and as the expected map holds no station, the refusal must not leave anything behind on the
    // map.
    vlm::test::write_file(script, "{\"do\": \"tool\", \"name\": \"rail\"}\n"
                                  "{\"do\": \"drag\", " +
                                      cell("x", "y", from) + ", " + cell("x2", "y2", rail_end) +
                                      "}\n"
                                      "{\"do\": \"tool\", \"name\": \"road\"}\n"
                                      "{\"do\": \"drag\", " +
                                      cell("x", "y", road_from) + ", " + cell("x2", "y2", road_end) +
                                      "}\n"
                                      "{\"do\": \"tool\", \"name\": \"station\"}\n"
                                      "{\"do\": \"click\", \"x\": 70, \"y\": 70, \"allow_refusal\": true}\n"
                                      "{\"do\": \"expect\", \"status\": \"Refused: Level below 0.\"}\n"
                                      "{\"do\": \"save_as\", \"folder\": \"" +
                                      out.string() + "\"}\n");
    const auto r =
        editor_run({"--game", g.game.string(), "--exe", exe.string(), "--script", script.string(), "--headless"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "script ends (8 of 8 steps)")) << r.err;
    for (const auto& entry : fs::directory_iterator(expected)) {
        const auto name = entry.path().filename();
        if (name == "VELMORA.JSON") continue;
        SCOPED_TRACE(name.string());
        EXPECT_EQ(file_text(out / name), file_text(entry.path()));
    }
}

// Picks entries by their place in a list and reads the log line that names the entry, so both the
// number of entries and their order are checked.
TEST(EditorRun, PicksEntriesOfTheToolLists) {
    EditorGame g;
    struct Case {
        const char* what;
        std::string steps;
        int exit_code;
        std::string line;
    };
    // Indices count from 0, so index 8 is already past a list of 8 entries, and 254 is the last of
    // 255 pieces. Index and value are two things: the slope at index 3 has the value 4. The slope
    // case picks the road tool first, as the list belongs to that tool.
    const Case cases[] = {
        {"the last raw piece", "{\"do\": \"pick\", \"list\": \"piece\", \"index\": 254}\n", 0,
         "picked list \"piece\" index 254 = 'Track piece FE' (value 254)"},
        {"a station type", "{\"do\": \"pick\", \"list\": \"station\", \"index\": 5}\n", 0,
         "picked list \"station\" index 5 = 'Large station (city, also elevated / underground), rotation 2' (value 5)"},
        {"a slope of the road",
         "{\"do\": \"tool\", \"name\": \"road\"}\n{\"do\": \"pick\", \"list\": \"slope\", \"index\": 3}\n", 0,
         "picked list \"slope\" index 3 = 'Slope rising to the upper right' (value 4)"},
        {"past the end", "{\"do\": \"pick\", \"list\": \"station\", \"index\": 8}\n", 1,
         "list \"station\" index 8: the list has 8 entries"},
        {"before the start", "{\"do\": \"pick\", \"list\": \"stop\", \"index\": -1}\n", 1,
         "list \"stop\" index -1: the list has 8 entries"},
        {"a town high-rise", "{\"do\": \"pick\", \"list\": \"town\", \"index\": 2}\n", 0,
         "picked list \"town\" index 2 = '"},
        {"a Super Project line", "{\"do\": \"pick\", \"list\": \"direction\", \"index\": 1}\n", 0,
         "picked list \"direction\" index 1 = 'Line to the lower right' (value 1)"},
        {"past the projects", "{\"do\": \"pick\", \"list\": \"project\", \"index\": 2}\n", 1,
         "list \"project\" index 2: the list has 2 entries"},
        {"no such list", "{\"do\": \"pick\", \"list\": \"trees\", \"index\": 0}\n", 1,
         "unknown list \"trees\" (ground,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path script = g.dir / "pick.jsonl";
        vlm::test::write_file(script, c.steps);
        // The names of the entries are texts of the editor's language, so the expected lines hold
        // for English alone.
        const auto r = editor_run({"--game", g.game.string(), "--open", g.map.string(), "--script", script.string(),
                                   "--headless", "--lang", "en"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_TRUE(has(r.err, c.line)) << r.err;
    }
}

TEST(EditorRun, MapThatCannotBeOpened) {
    EditorGame g;
    // A plain file stands for the second way to fail: the path exists but is no folder. Both ways
    // are given the same reason.
    vlm::test::write_file(g.dir / "FILE", "x");
    // The log speaks English in either language of the editor; the reason names the map folder.
    for (const char* name : {"NOMAP", "FILE"}) {
        for (const char* lang : {"en", "de"}) {
            SCOPED_TRACE(std::string(name) + " " + lang);
            const fs::path missing = g.dir / name;
            const std::string reason = "map folder '" + missing.string() + "' does not exist or is not a folder";
            const auto r = editor_run(
                {"--game", g.game.string(), "--open", missing.string(), "--headless", "--frames", "1", "--lang", lang});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_TRUE(has(r.err, "cannot open " + missing.string() + ": " + reason)) << r.err;
            // The reason is logged twice, once for the failed open and once as the status line
            // with the folder before it. The second must be English even when the editor itself
            // speaks German, which the search for the German word confirms.
            EXPECT_TRUE(has(r.err, missing.string() + ": Open failed: " + reason)) << r.err;
            EXPECT_FALSE(has(r.err, "Öffnen")) << r.err;
            EXPECT_FALSE(has(r.err, "editor ends after")) << "no frame runs";
        }
    }
}

/// The files of a folder with their bytes.
std::map<std::string, std::string> files_in(const fs::path& folder) {
    // Keyed by name, so that two folders can be compared with == whatever order the directory
    // gives its entries in. Subfolders are not entered.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = file_text(entry.path());
    return files;
}

// A mod's map reaches the editor as its files held in memory and a folder that only names it
// ("<mod id>/maps/<folder>"). Opened from the known maps it is drawn from those files, never from
// a folder of that name where the editor runs; Save asks for a folder, Save as refuses the mod's
// own, and a folder of the user's gets the map.
TEST(EditorRun, OpensAModsMapFromItsFilesHeldInMemory) {
    EditorGame g;
    // The depth of this path matters: editor_run takes the mod's id from two levels above the map
    // folder, so the map becomes known as harbours/maps/Harbour.
    const fs::path mod_map = g.dir / "mods" / "harbours" / "maps" / "Harbour";
    fs::create_directories(mod_map);
    // The files are those of the flat map, so the map still calls itself FLATLAND, while HARBOUR
    // is the name in the list of known maps. The two names in the log show which of them is meant.
    for (const auto& entry : fs::directory_iterator(g.map))
        fs::copy_file(entry.path(), mod_map / entry.path().filename());
    vlm::test::write_file(mod_map / "map.json", R"({"name":{"en":"HARBOUR"}})");
    const auto mod_files = files_in(mod_map);
    // Where the editor runs, a folder of the map's name holds a blank map.
    const fs::path here = g.dir / "here";
    const fs::path decoy = here / "harbours" / "maps" / "Harbour";
    // The known map's folder is a relative path. From the working directory used below it leads to
    // this map, so an editor that read the folder instead of the files in memory would show the
    // blank map and be found out.
    vlm::editor::Document::create_blank({}, 1, "DECOY")->write_copy(decoy);
    const fs::path mine = g.dir / "user" / "editor" / "maps" / "harbour";
    const auto run_here = [&](const std::string& steps, std::vector<std::string> more) {
        const fs::path script = g.dir / "mod.jsonl";
        vlm::test::write_file(script, steps);
        // The shell changes the directory and is then replaced by the editor, so the exit code is
        // the editor's. The folder is handed over as $0 and the program with its arguments as
        // "$@", which spares any quoting of paths within the command.
        std::vector<std::string> argv = {"sh",
                                         "-c",
                                         "cd \"$0\" && exec \"$@\"",
                                         here.string(),
                                         VLM_EDITOR_RUN,
                                         "--game",
                                         g.game.string(),
                                         "--script",
                                         script.string(),
                                         "--headless",
                                         "--mod-map",
                                         "HARBOUR=" + mod_map.string()};
        argv.insert(argv.end(), more.begin(), more.end());
        return vlm::test::run_tool(argv);
    };
    const auto shot = [&](const char* name) {
        return fmt::format("{{\"do\": \"shot\", \"file\": \"{}\"}}\n", (g.dir / name).string());
    };

    // Ctrl+S must not write anything, since the map has no folder of its own. The next step tries
    // the mod's folder and is allowed to be refused, and the last goes to a new folder and
    // succeeds. A single unexpected result would end the script with 1.
    const auto r = run_here(
        "{\"do\": \"open\", \"map\": \"HARBOUR\"}\n{\"do\": \"expect\", \"status\": \"Opened: FLATLAND\", \"dirty\": "
        "false}\n" +
            shot("held.png") +
            "{\"do\": \"key\", \"key\": \"S\", \"ctrl\": true}\n{\"do\": \"frames\", \"n\": 2}\n"
            "{\"do\": \"save_as\", \"folder\": \"" +
            mod_map.string() + "\", \"allow_refusal\": true}\n{\"do\": \"save_as\", \"folder\": \"" + mine.string() +
            "\"}\n{\"do\": \"expect\", \"status\": \"Saved\"}\n",
        {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "opened 'FLATLAND' from harbours/maps/Harbour (files held in memory)")) << r.err;
    EXPECT_TRUE(has(r.err, "save: the map has no folder - Save as needed")) << r.err;
    EXPECT_TRUE(has(r.err, "save as " + mod_map.string() + " refused: the folder holds a map the editor did not write"))
        << r.err;
    // The snapshot was taken before the first run, so it covers the save key as well as the
    // refused Save as.
    EXPECT_EQ(files_in(mod_map), mod_files) << "the mod's files are never written";

    // The picture is the mod's map, as its own folder opened directly shows it, not the blank map.
    ASSERT_EQ(run_here(shot("direct.png"), {"--open", mod_map.string()}).exit_code, 0);
    // The decoy's picture is the counter-check: if both maps looked alike, the equality with the
    // direct picture would prove nothing.
    ASSERT_EQ(run_here(shot("decoy.png"), {"--open", decoy.string()}).exit_code, 0);
    EXPECT_EQ(file_text(g.dir / "held.png"), file_text(g.dir / "direct.png"));
    EXPECT_NE(file_text(g.dir / "held.png"), file_text(g.dir / "decoy.png"));
    // The same in the smallest window.
    const std::string open_held = "{\"do\": \"open\", \"map\": \"HARBOUR\"}\n";
    // Here the map is opened by a script step and there by --open, so equal pictures also mean
    // that both ways start with the same view in a small window.
    ASSERT_EQ(run_here(open_held + shot("held-small.png"), {"--window", "640x480"}).exit_code, 0);
    ASSERT_EQ(run_here(shot("direct-small.png"), {"--open", mod_map.string(), "--window", "640x480"}).exit_code, 0);
    EXPECT_EQ(read_png(g.dir / "held-small.png").size, (vlm::render::Size{640, 480}));
    EXPECT_EQ(file_text(g.dir / "held-small.png"), file_text(g.dir / "direct-small.png"));

    vlm::save::IoReport report;
    // The saved copy is compared by the document's hash rather than by its folder, because the
    // editor adds a sidecar and the mod has a map.json.
    EXPECT_EQ(vlm::editor::Document::open(mine, {}, report)->hash(),
              vlm::editor::Document::open(mod_map, {}, report)->hash());

    // A name the list does not show opens nothing.
    const auto unknown = run_here("{\"do\": \"open\", \"map\": \"harbour\"}\n", {});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_TRUE(has(unknown.err, "no known map \"harbour\"")) << unknown.err;
}

} // namespace

namespace {

using vlm::editor::MapCell;

/// The shared generated game folder, written anew into the test's own folder.
struct GeneratedGame {
    vlm::test::TempDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration. The path repeats the folder that the generator script fills.
    fs::path files = dir / "game" / "editions" / "de-twin" / "files";
    GeneratedGame() {
        // The generator runs anew for each object, which keeps tests from seeing each other's
        // changes but costs time. A failure of the script is reported by run_tool_ok.
        vlm::test::run_tool_ok(
            {"python3", VLM_GAME_DATA_SCRIPT, (dir / "game").string(), "--files-writer", VLM_GAME_FILES_WRITER});
    }
    /// The console tool, compiled against the test program file's build.
    vlm::test::ToolResult tool(std::vector<std::string> args) const {
        // The arguments are taken by value, so the insertion changes a copy. {"validate", "M"}
        // becomes the program, "--run-as-tool", "map", "validate" and "M".
        args.insert(args.begin(), {VLM_MAP_EDIT_TWIN, "--run-as-tool", "map"});
        return vlm::test::run_tool(args);
    }
    // Reads the number between the last ": " before " errors" and that word. In "MAP01: 12 errors"
    // the colon is at 5 and " errors" at 9, so two characters from 7 on are taken, which gives 12.
    // An output without the word fails the test and gives -1.
    int validate_errors(const fs::path& map) const {
        const auto r = tool({"validate", map.string(), "--exe", (files / "_.EXE").string()});
        const auto at = r.out.find(" errors");
        const auto colon = r.out.rfind(": ", at);
        EXPECT_NE(at, std::string::npos) << r.out << r.err;
        return at == std::string::npos ? -1 : std::stoi(r.out.substr(colon + 2, at - colon - 2));
    }
};

std::string at(MapCell c) {
    return fmt::format("\"x\": {}, \"y\": {}", c.x, c.y);
}

// Ends the last line with a newline too, so a script has one line for each entry of the list and
// steps can be added at either end.
std::string script_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Every built tool's panel is drawn in the tools window, in both modes, with and without building tables.
// Save as refuses the game data an import wrote as map export does, by --save-as and by a
// script's step alike, and writes nothing there.
TEST(EditorRun, SaveAsNeverWritesIntoImportedGameData) {
    EditorGame g;
    // The marker that makes this imported game data is imported.tsv, one level above the folder
    // the save aims at. The target itself does not exist, so an existing map cannot be the reason
    // for the refusal.
    const fs::path files = g.dir / "data" / "editions" / "e" / "files";
    fs::create_directories(files);
    vlm::test::write_file(g.dir / "data" / "editions" / "e" / "imported.tsv", "x\n");
    const fs::path target = files / "MAP12";
    const std::string reason = target.string() + " lies inside imported game data: the game data are never written";
    const fs::path script = g.dir / "save.jsonl";
    vlm::test::write_file(script, "{\"do\": \"save_as\", \"folder\": \"" + target.string() + "\"}\n");
    // The option saves when the run ends and the step while the script runs. Both must be refused
    // with the same reason.
    for (const auto& way : std::vector<std::vector<std::string>>{{"--frames", "1", "--save-as", target.string()},
                                                                 {"--script", script.string()}}) {
        SCOPED_TRACE(way.front());
        std::vector<std::string> args = {"--game", g.game.string(), "--headless"};
        args.insert(args.end(), way.begin(), way.end());
        const auto r = editor_run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(has(r.err, "save as " + target.string() + " refused: " + reason)) << r.err;
        // The folder was created empty, so a count of 0 means that not even a leftover folder or
        // temporary file of the target was made.
        EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 0);
    }
}

// A mod package's folder, or one that only its mod.json makes one, is never written with a map's
// files, by Save as or by the console tool's map export: every reader would take the folder for a
// package that cannot be used. The package's own map folder keeps the refusal of a map the editor
// did not write.
TEST(EditorRun, NoMapIsWrittenIntoAModPackage) {
    // Three targets are tried by two programs: the editor in both languages, and the console
    // tool's export with --force. A refusal counts only if the target and the package are the same
    // afterwards as before.
    EditorGame g;
    const fs::path map = g.dir / "NEW";
    const fs::path package = g.dir / "pkg";
    const fs::path manifest_only = g.dir / "manifest-only";
    vlm::test::write_file(g.dir / "none.jsonl", "");
    // A script without steps turns the edit command into a way of writing an untouched blank map,
    // which the next command then packs into a mod package.
    vlm::test::run_tool_ok({VLM_CLI, "map", "edit", "--blank", "--name", "NEW MAP", "--script",
                            (g.dir / "none.jsonl").string(), "--out", map.string()});
    vlm::test::run_tool_ok({VLM_CLI, "map", "export", map.string(), "--as", "package", "--out", package.string(),
                            "--author", "A. Author", "--license", "CC0-1.0"});
    fs::create_directories(manifest_only);
    // An empty object is enough here: the name mod.json makes the folder a package, not what the
    // file says.
    vlm::test::write_file(manifest_only / "mod.json", "{}");
    const std::string package_text = "is a mod package: a map's files are never written into it";
    struct Case {
        fs::path target;
        std::string refusal; ///< the log's reason, after "<target> "
        std::string de;      ///< the status line in each language
        std::string en;
    };
    // The status lines are compared in both languages, because a refusal reaches the user through
    // them, while the console tool's reason is the same English text. The third target lies inside
    // the package and holds its map, so another rule speaks first and its text differs.
    const Case cases[] = {
        {package, package_text,
         "Speichern fehlgeschlagen: Der Ordner ist ein Mod-Paket; bitte einen anderen Ordner wählen.",
         "Save failed: The folder is a mod package; choose another folder."},
        {manifest_only, package_text,
         "Speichern fehlgeschlagen: Der Ordner ist ein Mod-Paket; bitte einen anderen Ordner wählen.",
         "Save failed: The folder is a mod package; choose another folder."},
        {package / "maps" / "new-map", "holds a map the editor did not write",
         "Der Ordner existiert schon und stammt nicht vom Editor.",
         "The folder exists and was not written by the editor."},
    };
    const vlm::test::Tree package_files = vlm::test::tree_of(package);
    const fs::path script = g.dir / "save.jsonl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        const vlm::test::Tree before = vlm::test::tree_of(c.target);
        // The edit makes the document differ from the package's map, so a save that went through
        // would change the bytes and show in the comparison of the trees.
        vlm::test::write_file(script, "{\"cmd\": \"set_height\", \"x\": 5, \"y\": 6, \"height\": 20}\n"
                                      "{\"do\": \"save_as\", \"folder\": \"" +
                                          c.target.string() + "\"}\n");
        for (const auto& [lang, status] : {std::pair{"de", c.de}, {"en", c.en}}) {
            const auto r = editor_run({"--game", g.game.string(), "--headless", "--lang", lang, "--open",
                                       package.string(), "--script", script.string()});
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_TRUE(has(r.err, "failed: " + status)) << r.err;
        }
        const auto exported = vlm::test::run_tool(
            {VLM_CLI, "map", "export", map.string(), "--as", "map", "--out", c.target.string(), "--force"});
        // The reason may be printed on either stream, so the two are joined before the search.
        EXPECT_EQ(exported.exit_code, 1);
        EXPECT_TRUE(has(exported.out + exported.err, c.target.string() + " " + c.refusal)) << exported.err;
        EXPECT_EQ(vlm::test::tree_of(c.target), before) << "nothing is written there";
        EXPECT_EQ(vlm::test::tree_of(package), package_files);
        // Besides the equal bytes, the package must still be usable: the editor opens it and the
        // console tool finds it valid.
        EXPECT_EQ(editor_run({"--game", g.game.string(), "--headless", "--open", package.string(), "--frames", "1"})
                      .exit_code,
                  0);
        EXPECT_EQ(vlm::test::run_tool({VLM_CLI, "map", "validate", package.string()}).exit_code, 0);
    }
}

TEST(EditorRun, DrawsThePanelsOfTheBuiltTools) {
    GeneratedGame g;
    std::string steps;
    // Each mode gives 1 mode step, 10 tools with 2 steps each and 2 steps for the town's pick,
    // which makes 23, and 46 for both. The frames steps are 11 in a mode with 2 frames each, so
    // both modes draw 44. A new tool in the list changes both numbers.
    for (const char* mode : {"false", "true"}) {
        steps += fmt::format("{{\"do\": \"mode\", \"expert\": {}}}\n", mode);
        for (const char* tool : {"ground", "building", "rail", "road", "station", "demolish", "vehicle",
                                 "super_project", "scenario", "town"})
            steps += fmt::format("{{\"do\": \"tool\", \"name\": \"{}\"}}\n{{\"do\": \"frames\", \"n\": 2}}\n", tool);
        // The town's other choice: houses in simple mode, a high-rise with its preview in expert mode.
        steps +=
            fmt::format("{{\"do\": \"pick\", \"list\": \"town\", \"index\": {}}}\n{{\"do\": \"frames\", \"n\": 2}}\n",
                        mode[0] == 'f' ? 0 : 2);
    }
    const fs::path script = g.dir / "panels.jsonl";
    vlm::test::write_file(script, steps);
    // The second run has no --exe and therefore no tables for buildings. The panels must get
    // through their frames all the same, which is why both runs expect the same counts.
    const std::vector<std::vector<std::string>> runs = {
        {"--game", g.files.string(), "--exe", (g.files / "_.EXE").string(), "--open", (g.files / "MAP01").string()},
        {"--game", g.files.string(), "--open", (g.files / "MAP01").string()},
    };
    // Copied on purpose, since the loop appends the options that both runs share.
    for (auto args : runs) {
        args.insert(args.end(), {"--script", script.string(), "--headless", "--lang", "de"});
        const auto r = editor_run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, "script ends (46 of 46 steps)")) << r.err;
        EXPECT_TRUE(has(r.err, "editor ends after 44 frames")) << r.err;
        EXPECT_FALSE(has(r.err, "tower preview failed")) << r.err;
    }
}

// The editor's gestures on the generated game's first map give the console tool's tool steps, then
// paint, place, refuse and move a train as a map author would.
TEST(EditorRun, MakesTheGeneratedMapLikeTheToolSteps) {
    // Works in two stages. The first script builds track, road and a station, and its map is
    // compared with the console tool's. The second opens that result, paints, places a pile,
    // provokes two refusals and moves a train, and its map is read back cell by cell.
    GeneratedGame g;
    const fs::path exe = g.files / "_.EXE", map = g.files / "MAP01";
    const vlm::editor::Tables tables = vlm::editor::tables_from_game(vlm::cli::test::twin_tables());
    vlm::save::IoReport report;
    const auto doc = vlm::editor::Document::open(map, tables, report);
    const auto& net = doc->network();
    // Refers to the document opened here, which is not edited in this test, so the levels used for
    // both scripts are those of the generated map.
    const auto ground = [&](MapCell c) { return net.layers.ground_level(c.x, c.y); };
    // The map's open land lies in x 0..36, y 0..44, round the rail loop.
    const MapCell rail_from{22, 24}, rail_to = vlm::editor::step_cells(net, rail_from, 5, 10);
    const MapCell road_from{8, 2}, road_to = vlm::editor::step_cells(net, road_from, 3, 6);
    // The station is clicked on the listed straight's second cell: the editor lays the station's track
    // row over it, and the tool step builds the station the editor found, from its cursor cell.
    const auto layout = vlm::formats::Json::parse(file_text(g.dir / "game" / "layout.json"));
    // The cells of a straight piece of the rail loop, as the generator lists them. Its length is
    // checked, because the test needs room for a station as well as a cell that the station leaves
    // free.
    std::vector<MapCell> straight;
    for (const auto& c : layout.find("rail_straight")->items())
        straight.push_back(
            {static_cast<std::int32_t>(c.items()[0].as_int(-1)), static_cast<std::int32_t>(c.items()[1].as_int(-1))});
    ASSERT_EQ(straight.size(), 7u);
    const MapCell pressed = straight[1];
    // Asks the editor's own rule where a station pressed on this cell would go. The answer can be
    // another cell than the pressed one, so it is needed for the tool step below.
    const auto placed = vlm::editor::station_placement(*doc, false, 0, pressed, ground(pressed), false);
    ASSERT_TRUE(placed) << "a station is accepted on the straight's second cell";
    // Turns the placement's row back into a map row by adding two rows for each view level: ys 18
    // at view level 3 gives y 24.
    const MapCell station{placed->x, placed->ys + 2 * placed->view_level};
    const auto cell = [](const char* x, const char* y, MapCell c) {
        return fmt::format("\"{}\": {}, \"{}\": {}", x, c.x, y, c.y);
    };
    const fs::path a = g.dir / "A", b = g.dir / "B", first = g.dir / "first.jsonl", second = g.dir / "second.jsonl";
    vlm::test::write_file(
        first, script_lines({R"({"do": "tool", "name": "rail"})",
                             "{\"do\": \"drag\", " + cell("x", "y", rail_from) + ", " + cell("x2", "y2", rail_to) + "}",
                             R"({"do": "tool", "name": "road"})",
                             "{\"do\": \"drag\", " + cell("x", "y", road_from) + ", " + cell("x2", "y2", road_to) + "}",
                             R"({"do": "tool", "name": "station"})", R"({"do": "pick", "list": "station", "index": 0})",
                             "{\"do\": \"click\", " + at(pressed) + "}",
                             "{\"do\": \"save_as\", \"folder\": \"" + a.string() + "\"}"}));
    const auto r = editor_run({"--game", g.files.string(), "--exe", exe.string(), "--open", map.string(), "--script",
                               first.string(), "--lang", "en", "--headless"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "script ends (8 of 8 steps)")) << r.err;

    const fs::path steps = g.dir / "steps.jsonl", tool_out = g.dir / "TOOL";
    const auto pair = [](MapCell c) { return fmt::format("[{},{}]", c.x, c.y); };
    // The same three builds in the console tool's form. Levels are written out here, taken from
    // the ground at the start cells, while the editor finds them by itself, and the station stands
    // at its cursor cell and not at the clicked one.
    vlm::test::write_file(steps, fmt::format("{{\"tool\":\"rail\",\"from\":{},\"to\":{},\"level\":{}}}\n"
                                             "{{\"tool\":\"road\",\"from\":{},\"to\":{},\"level\":{}}}\n"
                                             "{{\"tool\":\"station\",\"at\":{},\"level\":{}}}\n",
                                             pair(rail_from), pair(rail_to), ground(rail_from), pair(road_from),
                                             pair(road_to), ground(road_from), pair(station), ground(station)));
    const auto t =
        g.tool({"edit", map.string(), "--exe", exe.string(), "--script", steps.string(), "--out", tool_out.string()});
    ASSERT_EQ(t.exit_code, 0) << t.out << t.err;
    // Counting the compared files matters, since an empty output folder would pass the loop
    // without a single check. Thirteen is the number of map files listed in map_files.
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(tool_out)) {
        const auto name = entry.path().filename();
        if (name == "VELMORA.JSON") continue;
        SCOPED_TRACE(name.string());
        EXPECT_EQ(file_text(a / name), file_text(entry.path()));
        ++compared;
    }
    EXPECT_EQ(compared, 13);

    // The station covers some of the straight cells; the train is put on one it left.
    vlm::save::IoReport a_report;
    // Opened again from what the editor saved, so that the search for the station and the train
    // sees the map the second script will start from.
    const auto built = vlm::editor::Document::open(a, tables, a_report);
    const auto station_row = vlm::editor::station_on_cell(built->network(), pressed.x, pressed.y, ground(pressed));
    ASSERT_TRUE(station_row) << "the station stands on the straight";
    std::optional<MapCell> free_straight;
    // The loop runs through all cells, but the second half of the condition lets only the first
    // free one be taken.
    for (const MapCell c : straight)
        if (!vlm::editor::station_on_cell(built->network(), c.x, c.y, ground(c)) && !free_straight) free_straight = c;
    ASSERT_TRUE(free_straight);
    // Slot 0 runs on the loop: Ctrl + click on one of its cars takes it off.
    std::optional<MapCell> car;
    // The outer loop stops once a car is found, but the inner one runs to its end, so the
    // condition tests car again to keep the first hit. The comparison with 0 asks for slot 0 and
    // not for an empty cell.
    for (int x = 0; x < 128 && !car; ++x)
        for (int y = 0; y < 128; ++y)
            if (const MapCell c{x, y};
                !car && vlm::editor::vehicle_on_cell(built->network(), c,
                                                     vlm::editor::top_track_level(built->network().layers, c)) == 0)
                car = c;
    ASSERT_TRUE(car) << "slot 0 stands on the loop";

    // The cells are chosen for what the second script does there: own land and a pile at p, a
    // wider brush at q, a station click on land without track, and a building click that has to be
    // refused.
    const MapCell p{5, 5}, q{15, 5}, bare{5, 22}, refused{20, 2};
    // The order carries meaning. Building material is accepted on own land, so p is painted before
    // the pile is put there. The train is taken off with Ctrl + click before a plain click sets it
    // down elsewhere. The two refused clicks are allowed, and the steps after them check the
    // reason.
    vlm::test::write_file(
        second,
        script_lines(
            {R"({"do": "tool", "name": "ground"})", R"({"do": "pick", "list": "ground", "index": 3})",
             R"({"do": "brush", "size": 1})", "{\"do\": \"click\", " + at(p) + "}",
             R"({"do": "pick", "list": "ground", "index": 1})", R"({"do": "brush", "size": 3})",
             "{\"do\": \"click\", " + at(q) + "}", R"({"do": "tool", "name": "building"})",
             R"({"do": "pick", "list": "building", "group": 3, "index": 2})", "{\"do\": \"click\", " + at(p) + "}",
             "{\"do\": \"click\", " + at(refused) + ", \"allow_refusal\": true}",
             R"({"do": "expect", "status": "Refused: Building material only on own land or a factory yard."})",
             R"({"do": "tool", "name": "station"})", "{\"do\": \"click\", " + at(bare) + ", \"allow_refusal\": true}",
             R"({"do": "expect", "status": "Refused: Level below 0."})", R"({"do": "tool", "name": "vehicle"})",
             "{\"do\": \"click\", " + at(*car) + ", \"ctrl\": true}", "{\"do\": \"click\", " + at(*free_straight) + "}",
             "{\"do\": \"save_as\", \"folder\": \"" + b.string() + "\"}"}));
    const auto r2 = editor_run({"--game", g.files.string(), "--exe", exe.string(), "--open", a.string(), "--script",
                                second.string(), "--lang", "en", "--headless"});
    ASSERT_EQ(r2.exit_code, 0) << r2.err;
    EXPECT_TRUE(has(r2.err, "script ends (19 of 19 steps)")) << r2.err;

    vlm::save::IoReport b_report;
    const auto done = vlm::editor::Document::open(b, tables, b_report);
    const auto& layers = done->network().layers;
    const int pl = layers.ground_level(p.x, p.y);
    EXPECT_EQ(layers.catalogue_byte(p.x, p.y, pl), 0x01) << "own land under the pile";
    EXPECT_EQ(layers.track_byte(p.x, p.y, pl), 0xFD) << "a pile of three units";
    // Brush size 3 covers the cell and its neighbours: x 14 to 16 and y 4 to 6 round the centre
    // 15, 5.
    for (int y = q.y - 1; y <= q.y + 1; ++y)
        for (int x = q.x - 1; x <= q.x + 1; ++x)
            EXPECT_EQ(layers.catalogue_byte(x, y, layers.ground_level(x, y)), 0xB3) << x << ", " << y;
    // Confirms that the refused cell is not own land, so the refusal had the reason it gave.
    EXPECT_NE(layers.catalogue_byte(refused.x, refused.y, layers.ground_level(refused.x, refused.y)), 0x01);
    // The slot that was emptied is the one used for the new place, so slot 0 must now be found on
    // the free straight cell.
    EXPECT_EQ(vlm::editor::vehicle_on_cell(done->network(), *free_straight,
                                           vlm::editor::top_track_level(layers, *free_straight)),
              0);
    // The generated map, the new station over the game's station track pieces, the painting, the pile
    // and the train: no error.
    EXPECT_EQ(g.validate_errors(map), 0);
    EXPECT_EQ(g.validate_errors(a), 0);
    EXPECT_LE(g.validate_errors(b), g.validate_errors(a));

    // Picks past the lists' ends, on the same folder.
    struct Pick {
        std::string step;
        int exit_code;
        std::string line;
    };
    // The first pick is the last entry of its list and succeeds; the second is one past the end of
    // a list of 8 and fails the run.
    const Pick picks[] = {
        {R"({"do": "pick", "list": "piece", "index": 254})", 0,
         "picked list \"piece\" index 254 = 'Track piece FE' (value 254)"},
        {R"({"do": "pick", "list": "station", "index": 8})", 1, "list \"station\" index 8: the list has 8 entries"},
    };
    for (const Pick& pk : picks) {
        const fs::path one = g.dir / "pick.jsonl";
        vlm::test::write_file(one, pk.step + "\n");
        const auto rp = editor_run({"--game", g.files.string(), "--exe", exe.string(), "--open", map.string(),
                                    "--script", one.string(), "--lang", "en", "--headless"});
        EXPECT_EQ(rp.exit_code, pk.exit_code) << rp.err;
        EXPECT_TRUE(has(rp.err, pk.line)) << rp.err;
    }
}

// The freight stops belong to the undo history: removing a station moves the later stations' stops
// down, undo brings the opened stops back with the map's files, redo the edit's again.
TEST(EditorRun, UndoAndRedoTakeTheFreightStopsAlong) {
    // Three runs make the same removal and stop at different points of the history: after the
    // edit, after its undo and after the redo. The saved sidecar shows which stops the document
    // had at that point.
    GeneratedGame g;
    const fs::path map = g.dir / "M1";
    fs::copy(g.files / "MAP01", map, fs::copy_options::recursive);
    // Before the removal one entry ends in 2 and one in 1. Station 1 is removed, so the entry
    // ending in 1 goes and the 2 becomes a 1, as the second text has it.
    const std::string opened = R"({"stops":[[0,0,2],[0,1,1]],"origins":[]})";
    const std::string edited = R"({"stops":[[0,0,1]],"origins":[]})";
    vlm::test::write_file(map / "VELMORA.JSON", "{\"freight_stops\":" + opened + "}");
    // A sidecar without the member gives a plain sentence instead of a null access, so the
    // comparison fails with a readable text.
    const auto stops_of = [](const fs::path& folder) {
        const auto sidecar = vlm::formats::Json::parse(file_text(folder / "VELMORA.JSON"));
        const auto* member = sidecar.find("freight_stops");
        return member ? member->dump() : std::string("no freight stops");
    };
    const std::string remove =
        R"({"cmd": "station_tool", "bus": 0, "type": 1, "remove": 1, "x": 14, "ys": 18, "view_level": 3, "rails": 0})";
    const std::string undo = R"({"do": "undo"})", redo = R"({"do": "redo"})";
    // The stops are held by reference, and the loop compares addresses to recognise the case that
    // went back to the opened map. Copies here would make that comparison fail for all cases and
    // skip its check.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const std::string& stops;
    };
    const Case cases[] = {
        {"EDIT", {remove, R"({"do": "expect", "dirty": true})"}, edited},
        {"UNDO", {remove, undo, R"({"do": "expect", "dirty": false})"}, opened},
        {"REDO", {remove, undo, redo}, edited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = g.dir / c.name, script = g.dir / (std::string(c.name) + ".jsonl");
        std::vector<std::string> steps = c.steps;
        steps.push_back("{\"do\": \"save_as\", \"folder\": \"" + out.string() + "\"}");
        vlm::test::write_file(script, script_lines(steps));
        const auto r = editor_run({"--game", g.files.string(), "--exe", (g.files / "_.EXE").string(), "--open",
                                   map.string(), "--script", script.string(), "--headless"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The expected text is parsed and written out again, so blanks or the way of writing do
        // not decide the comparison.
        EXPECT_EQ(stops_of(out), vlm::formats::Json::parse(c.stops).dump());
        // After the undo every map file is the opened one again.
        if (&c.stops != &opened) continue;
        for (const auto& entry : fs::directory_iterator(map)) {
            // The sidecar is passed over, since the editor writes its own; the map files must be
            // equal byte for byte.
            if (entry.path().extension() != ".DAT") continue;
            EXPECT_EQ(file_text(out / entry.path().filename()), file_text(entry.path())) << entry.path().filename();
        }
    }
}

// Saving into the opened folder after an edit was saved there and then undone, or painted back by
// hand, writes the map as it stands: the folder held the edit, not the opened map.
TEST(EditorRun, ASaveIntoTheOpenedFolderAfterAnUndoneSavedEditWritesTheMapAgain) {
    // The risk lies in the second save: the document is back at what was opened, so it looks
    // unchanged, yet the folder holds the edit saved in between. Skipping that save would leave
    // the raised height in the file.
    GeneratedGame g;
    const fs::path mine = g.dir / "mine";
    const auto run = [&](const fs::path& open, const std::vector<std::string>& steps) {
        const fs::path script = g.dir / "steps.jsonl";
        vlm::test::write_file(script, script_lines(steps));
        return editor_run({"--game", g.files.string(), "--exe", (g.files / "_.EXE").string(), "--open", open.string(),
                           "--script", script.string(), "--headless"});
    };
    const std::string save = "{\"do\": \"save_as\", \"folder\": \"" + mine.string() + "\"}";
    const std::string raise = R"({"cmd": "set_height", "x": 10, "y": 10, "height": 20})";
    // An empty text stands for the second way, in which the old height has to be read from the
    // file first and is then set by a command.
    for (const auto& [name, back] :
         {std::pair{"undo", std::string(R"({"do": "undo"})")}, std::pair{"painted back", std::string()}}) {
        SCOPED_TRACE(name);
        // Both ways use the same folder, so it is cleared to give the second one a fresh start.
        fs::remove_all(mine);
        // The generated map is first saved into a folder that the editor writes itself, because a
        // save into a folder it did not write is refused.
        const auto first = run(g.files / "MAP01", {save});
        ASSERT_EQ(first.exit_code, 0) << first.err;
        const std::string heights = file_text(mine / "MH.DAT");
        std::string old_height = back;
        if (back.empty()) {
            // The height the cell had, written back by the same command.
            const unsigned char h = static_cast<unsigned char>(heights.at(10 * 128 + 10));
            old_height = R"({"cmd": "set_height", "x": 10, "y": 10, "height": )" + std::to_string(h) + "}";
        }
        // Raise, save, take back, save, then check that nothing is unsaved. The comparison after
        // the run tells whether the last save reached the disk.
        const auto second = run(mine, {raise, save, old_height, save, R"({"do": "expect", "dirty": false})"});
        ASSERT_EQ(second.exit_code, 0) << second.err;
        EXPECT_EQ(file_text(mine / "MH.DAT"), heights);
    }
}

// The map picture goes straight into a device or a pipe given as its file, which stay what they
// were; a device that refuses the bytes fails the run, and nothing says the picture was written.
TEST(EditorRun, ShotsIntoDevicesAndPipes) {
    // Character devices can be made by root alone, so the whole test is skipped for other users
    // and not counted as failed.
    if (::geteuid() != 0) GTEST_SKIP() << "making device nodes with mknod needs root";
    EditorGame g;
    const fs::path targets = g.dir / "targets";
    fs::create_directories(targets);
    // On Linux the numbers 1, 3 are the null device, which swallows all bytes, and 1, 7 the full
    // device, which refuses each write for lack of space. Nodes in the test's own folder can be
    // checked afterwards without touching those of the system.
    ASSERT_EQ(::mknod((targets / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((targets / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    ASSERT_EQ(::mkfifo((targets / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        int exit_code;
    };
    const Case cases[] = {{"null", 0}, {"full", 1}, {"pipe", 0}};
    for (const bool scripted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (scripted ? " (script step)" : " (--shot)"));
            const fs::path target = targets / c.name;
            // Read before the run and again after it. A writer that makes a new file and renames
            // it over the target would turn the device or pipe into a regular file, and this
            // comparison shows it.
            const auto kind = fs::symlink_status(target).type();
            std::vector<std::string> args = {"--game", g.game.string(), "--headless"};
            if (scripted) {
                const fs::path script = g.dir / "shot.jsonl";
                vlm::test::write_file(script, "{\"do\": \"shot\", \"file\": \"" + target.string() + "\"}\n" +
                                                  "{\"do\": \"frames\", \"n\": 2}\n");
                args.insert(args.end(), {"--script", script.string()});
            } else {
                args.insert(args.end(), {"--frames", "2", "--shot", target.string()});
            }
            std::future<std::string> reader;
            // The reader has to be waiting before the editor starts, because opening a pipe for
            // writing blocks until someone reads. It runs on a thread of its own, as the call of
            // the editor blocks this one.
            if (kind == fs::file_type::fifo)
                reader = std::async(std::launch::async, [target] { return vlm::test::read_file(target); });
            const auto r = editor_run(args);
            if (reader.valid()) {
                // A run that never opened the pipe must not leave its reader waiting.
                if (const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
                EXPECT_TRUE(reader.get().starts_with("\x89PNG"));
            }
            EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
            // The message must be there for a picture that was written and be missing for one that
            // was not; one comparison covers both directions.
            EXPECT_EQ(has(r.err, "x960 written to " + target.string()), c.exit_code == 0) << r.err;
            EXPECT_EQ(fs::symlink_status(target).type(), kind);
            // The three targets and nothing else: a temporary file left beside them would raise
            // the count.
            EXPECT_EQ(std::distance(fs::directory_iterator(targets), fs::directory_iterator()), 3);
        }
    }
}

/// Where two window pictures of one size differ: for each pixel row, the leftmost and rightmost
/// differing column (none when the row is equal).
std::vector<std::optional<std::pair<int, int>>> differing_columns(const vlm::editor_ui::test::Picture& a,
                                                                  const vlm::editor_ui::test::Picture& b) {
    // The size is taken from the first picture, so the caller makes sure that both are equal.
    std::vector<std::optional<std::pair<int, int>>> rows(static_cast<std::size_t>(a.size.height));
    for (int y = 0; y < a.size.height; ++y)
        for (int x = 0; x < a.size.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                auto& row = rows[static_cast<std::size_t>(y)];
                // Since x rises, the first difference sets both ends and later ones move only the
                // right one: differences at 12, 15 and 19 give 12 and 19.
                row = row ? std::pair{row->first, x} : std::pair{x, x};
            }
    return rows;
}

// A "##" in a stop's or a vehicle's name is no id to the panels: the vehicle tool's slot box, its
// schedule rows and its station box show the name whole, as they show any other name.
TEST(EditorRun, NamesHoldingHashesShowWholeInTheVehiclePanel) {
    // Dear ImGui cuts a label at "##" when it draws it and uses the rest as an id. Three names are
    // drawn in the same places, so that the picture with hashes can be compared with an ordinary
    // name of the same length and with one that ends where the cut would be.
    GeneratedGame g;
    const auto shot = [&](const std::string& name, const std::string& window) {
        // The file's name comes from the shape of the map name, not from its text: two letters
        // give "short", a '#' in third place "hash" and the rest "six". The third letter is read
        // only after the length of two is ruled out.
        const fs::path script = g.dir / (name.size() == 2 ? "short.jsonl"
                                         : name[2] == '#' ? "hash.jsonl"
                                                          : "six.jsonl");
        const fs::path picture = fs::path(script).replace_extension(".png");
        vlm::test::write_file(
            script, fmt::format("{{\"cmd\": \"set_stop_name\", \"bus\": 0, \"record\": 0, \"name\": \"{0}\"}}\n"
                                "{{\"cmd\": \"set_vehicle_name\", \"slot\": 0, \"name\": \"{0}\"}}\n"
                                "{{\"do\": \"tool\", \"name\": \"vehicle\"}}\n"
                                "{{\"do\": \"shot\", \"file\": \"{1}\", \"window\": true}}\n",
                                name, picture.string()));
        const auto r = editor_run({"--game", g.files.string(), "--exe", (g.files / "_.EXE").string(), "--open",
                                   (g.files / "MAP01").string(), "--script", script.string(), "--headless", "--lang",
                                   "en", "--window", window});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_png(picture);
    };
    // The lines that show the name: the title bar's last command, the slot box, the name field, the
    // first schedule row and the station box; on the small window the tools window shows two of
    // them (the slot box, its label above it, and the name field).
    const std::vector<std::pair<const char*, int>> windows = {{"1280x960", 5}, {"640x480", 2}};
    for (const auto& [window, shown] : windows) {
        SCOPED_TRACE(window);
        // Hashed, plain and short name in the same window. Against "AB", both longer names show
        // where letters follow; against each other they show whether anything else has moved.
        const auto hash = shot("AB##CD", window), six = shot("ABCDEF", window), two = shot("AB", window);
        ASSERT_EQ(hash.size, six.size);
        ASSERT_EQ(two.size, six.size);
        // The glyphs that follow "AB" are drawn wherever a name of six letters has them...
        const auto grown = differing_columns(six, two), hashed = differing_columns(hash, two);
        int lines = 0;
        for (std::size_t y = 0; y < grown.size(); ++y) {
            // Starts at the first row of a block of differing rows and skips the others, so one
            // text line counts once however tall its letters are.
            if (!grown[y] || (y > 0 && grown[y - 1])) continue;
            ++lines;
            // One past the last differing row of this block.
            std::size_t end = y;
            while (end < grown.size() && grown[end])
                ++end;
            // One row of the block is enough, because '#' and the letters it stands in for do not
            // fill the same rows.
            bool seen = false;
            for (std::size_t k = y; k < end; ++k)
                seen |= hashed[k].has_value();
            EXPECT_TRUE(seen) << "nothing follows \"AB\" in the line at y " << y;
        }
        // The number of lines guards the loop: without it a panel that shows no name at all would
        // pass.
        EXPECT_EQ(lines, shown);
        // ...and what follows the name lies where it lies after "ABCDEF": the pictures differ by
        // no more than the four glyphs "##CD" against "CDEF".
        const auto glyphs = differing_columns(hash, six);
        int widest = 0;
        for (const auto& row : glyphs)
            if (row) widest = std::max(widest, row->second - row->first + 1);
        // The pictures have to differ, since "##CD" and "CDEF" are different glyphs. Four glyphs
        // of 8 pixels allow 32 columns; text behind the name that had moved would stretch the
        // difference beyond that.
        EXPECT_GT(widest, 0);
        EXPECT_LE(widest, 4 * 8) << "pixels right of the name differ";
    }
}

} // namespace

namespace {

// Compares pictures of the menu bar with each other instead of reading its text. surface.png,
// taken with the level set to none, stands for a bar without the level.
TEST(EditorRun, TheMenuBarShowsTheWorkingLevelOnlyWithAToolThatUsesIt) {
    EditorGame g;
    const auto shot = [&](const std::string& name) {
        return fmt::format("{{\"do\": \"shot\", \"file\": \"{}\", \"window\": true}}\n", (g.dir / name).string());
    };
    const auto tool = [](const char* name) { return fmt::format("{{\"do\": \"tool\", \"name\": \"{}\"}}\n", name); };
    const fs::path script = g.dir / "level.jsonl";
    // Level 5 with the select tool, the terrain tool, the select tool again; last the terrain tool with no level.
    vlm::test::write_file(script, tool("select") + "{\"do\": \"level\", \"level\": 5}\n" + shot("select.png") +
                                      tool("height") + shot("terrain.png") + tool("select") + shot("again.png") +
                                      "{\"do\": \"level\", \"level\": null}\n" + tool("height") + shot("surface.png"));
    // The script is the same for both sizes and writes to the same files, so the pictures are read
    // within the loop before the next run replaces them.
    for (const vlm::render::Size size : {vlm::render::Size{640, 480}, vlm::render::Size{1280, 800}}) {
        const std::string window = fmt::format("{}x{}", size.width, size.height);
        SCOPED_TRACE(window);
        const auto r = editor_run({"--game", g.game.string(), "--open", g.map.string(), "--script", script.string(),
                                   "--headless", "--window", window, "--lang", "de", "--log-level", "debug"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The width changes with the loop, so first_layout_height, which looks for 1280, does not
        // fit here.
        const std::string line = fmt::format("dock layout built ({} x ", size.width);
        const auto at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << r.err;
        // The rows that the layout leaves free are the bar's: for a window 480 high and a layout
        // of 461 that is 19.
        const int bar = size.height - std::stoi(r.err.substr(at + line.size()));
        ASSERT_GT(bar, 0);
        // The menu bar's pixels of each picture.
        const auto menu_bar = [&](const char* name) {
            const auto picture = read_png(g.dir / name);
            EXPECT_EQ(picture.size, size);
            std::vector<std::array<std::uint8_t, 4>> pixels;
            // Only the bar's rows are collected, because the panels below change with the tool and
            // would hide what is asked here.
            for (std::int32_t y = 0; y < bar; ++y)
                for (std::int32_t x = 0; x < size.width; ++x)
                    pixels.push_back(picture.at(x, y));
            return pixels;
        };
        // These three belong together: the bar changes with the level under the select tool, has
        // no trace of level 5 under the terrain tool, and shows it again afterwards. The last also
        // means that the level was kept while it was hidden.
        EXPECT_NE(menu_bar("select.png"), menu_bar("surface.png")) << "the select tool shows \"Arbeitsebene 5\"";
        EXPECT_EQ(menu_bar("terrain.png"), menu_bar("surface.png")) << "the terrain tool shows no level";
        EXPECT_EQ(menu_bar("again.png"), menu_bar("select.png")) << "back to the select tool, the level shows again";
    }
}

} // namespace

namespace {

/// A copy of the map folder as a known map of the game folder, with that sidecar.
fs::path map_with_sidecar(const EditorGame& g, const std::string& sidecar) {
    // The name lies within MAP01 to MAP10, the range editor_run offers as known maps, so a script
    // can open the folder as "MAP02". An earlier copy is removed first, along with whatever a
    // previous case made of its sidecar.
    const fs::path folder = g.game / "MAP02";
    fs::remove_all(folder);
    fs::copy(g.map, folder);
    vlm::test::write_file(folder / "VELMORA.JSON", sidecar);
    return folder;
}

// A map folder whose VELMORA.JSON is no JSON object is not opened, from the command line or by an
// editor script's open: the refusal names the file, the map the editor had stays, and the folder
// is left as it was.
TEST(EditorRun, AFolderWhoseSidecarIsNoJsonObjectIsNotOpened) {
    EditorGame g;
    // The first picture shows the good map in a run of its own. Later the same map must still give
    // these bytes after another one was refused.
    const fs::path plain = g.dir / "plain.png", kept = g.dir / "kept.png";
    ASSERT_EQ(editor_run({"--game", g.game.string(), "--open", g.map.string(), "--headless", "--frames", "1", "--shot",
                          plain.string()})
                  .exit_code,
              0);
    const struct {
        const char* sidecar;
        const char* reason;
    } cases[] = {
        {"{broken", "VELMORA.JSON: JSON 1:2: "},
        {"[]", "VELMORA.JSON: the top level must be an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sidecar);
        const fs::path folder = map_with_sidecar(g, c.sidecar);
        const vlm::test::Tree before = vlm::test::tree_of(folder);
        // The same text is expected in the log and as the status line that the script checks, so
        // both ways of opening must use the same words.
        const std::string refusal = "Open failed: " + folder.string() + " cannot be opened: " + c.reason;

        const auto r = editor_run(
            {"--game", g.game.string(), "--open", folder.string(), "--headless", "--frames", "1", "--lang", "en"});
        // From the command line the refusal ends the run with 1, as there is no other map to fall
        // back on. The script's open carries allow_refusal, so its run goes on and ends with 0.
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(has(r.err, folder.string() + ": " + refusal)) << r.err;
        EXPECT_FALSE(has(r.err, "opened 'FLATLAND' from " + folder.string())) << r.err;

        const fs::path script = g.dir / "open.jsonl";
        vlm::test::write_file(script, "{\"do\": \"open\", \"map\": \"MAP02\", \"allow_refusal\": true}\n"
                                      "{\"do\": \"expect\", \"status\": \"" +
                                          refusal + "\"}\n{\"do\": \"shot\", \"file\": \"" + kept.string() + "\"}\n");
        const auto s = editor_run({"--game", g.game.string(), "--open", g.map.string(), "--script", script.string(),
                                   "--headless", "--lang", "en"});
        EXPECT_EQ(s.exit_code, 0) << s.err;
        EXPECT_TRUE(
            has(s.err, "cannot open " + folder.string() + ": " + folder.string() + " cannot be opened: " + c.reason))
            << s.err;
        EXPECT_EQ(file_text(kept), file_text(plain)) << "the map opened before stays";
        EXPECT_EQ(vlm::test::tree_of(folder), before) << "the folder is left byte for byte";
    }
}

// A sidecar that the set reader only reports, one larger than a sidecar may be or one that
// cannot be read, opens the map read-only with the warning line, and Save asks for another folder.
TEST(EditorRun, AFolderWhoseSidecarIsOnlyReportedOpensReadOnly) {
    EditorGame g;
    const fs::path script = g.dir / "open.jsonl";
    // Only the second of the two runs uses this script. Its Ctrl+S comes after the map is open,
    // and the frames after it give the editor time to handle the key.
    vlm::test::write_file(script,
                          "{\"do\": \"open\", \"map\": \"MAP02\"}\n"
                          "{\"do\": \"expect\", \"status\": \"Opened: FLATLAND\"}\n"
                          "{\"do\": \"key\", \"key\": \"S\", \"ctrl\": true}\n{\"do\": \"frames\", \"n\": 2}\n");
    // Each case changes the good sidecar in place and names the reason the log must give. The
    // first is one byte over 64 MiB, 67108865 bytes, made by resizing without writing data.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    } cases[] = {
        {"over 64 MiB", [](const fs::path& file) { fs::resize_file(file, (std::uintmax_t{64} << 20) + 1); },
         "larger than a sidecar may be"},
        {"a folder",
         [](const fs::path& file) {
             // The file has to go before a folder can take its name.
             fs::remove(file);
             fs::create_directory(file);
         },
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = map_with_sidecar(g, "{}");
        c.make(folder / "VELMORA.JSON");
        const vlm::test::Tree before = vlm::test::tree_of(folder);
        // The map is opened once directly by its path and once by a script through the list of
        // known maps; the warning and the read-only state must be the same.
        const std::vector<std::vector<std::string>> runs = {
            {"--game", g.game.string(), "--open", folder.string(), "--headless", "--frames", "1", "--lang", "en"},
            {"--game", g.game.string(), "--script", script.string(), "--headless", "--lang", "en"},
        };
        for (const auto& args : runs) {
            // args[3] is the value of the option in args[2], the folder or the script, and tells
            // the two runs apart in a failure message.
            SCOPED_TRACE(args[3]);
            const auto r = editor_run(args);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(has(r.err, folder.string() + ": VELMORA.JSON unreadable (" + c.reason +
                                       "); treated as an original map"))
                << r.err;
            // The closing bracket is left out of the expected text, so the log line may say more
            // after "read-only".
            EXPECT_TRUE(has(r.err, "opened 'FLATLAND' from " + folder.string() + " (original map: read-only")) << r.err;
            if (args[2] == "--script") {
                EXPECT_TRUE(has(r.err, "save: original map is read-only - Save as needed")) << r.err;
            }
        }
        // Covers both runs: neither opening the folder nor the refused Save may repair or replace
        // the sidecar.
        EXPECT_EQ(vlm::test::tree_of(folder), before) << "the folder is left byte for byte";
    }
}

} // namespace
