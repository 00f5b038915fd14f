/*
 * Tests the `map render` command from its argument checks to the pixels it writes. Bad arguments
 * and missing inputs are tried on the built program in a process of its own, judged by exit code
 * and stderr text. Successful renders call run_map_render inside the test process, where the
 * fixture can hand in its own build table. RenderFixture holds the map both in memory and as files
 * in a temporary folder, so the picture made from the files can be compared with one drawn from
 * memory. A test that changes the map in memory has to write the file again if the command is to
 * see the change.
 */
#include <vlm/cli/map_render.hpp>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/content/png.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/world/exe_tables.hpp>

#include "exe_fixtures.hpp"
#include "log_capture.hpp"
#include "map_fixtures.hpp"
#include "snapshot_fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::lines_of;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;

const std::string cli = VLM_CLI_PATH;

// Takes the arguments by value because the program path and the word "map" are put in front of
// them; callers pass only what follows `map`.
vlm::test::ToolResult map_tool(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "map"});
    return run_tool(args, {"VELMORA_LOG="});
}

TEST(MapCommand, RenderUsage) {
    // Help wins over the option that follows it: the run ends with exit code 0 and prints the
    // usage to stdout, while usage errors go to stderr.
    const auto help = map_tool({"render", "--help", "--zoom", "9"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("usage: map render <folder> --exe <_.EXE> --out <file.png>"));
    EXPECT_TRUE(help.out.ends_with("                   --rotate and --world-edge do not apply\n")) << help.out;

    // The folder and --exe are given, so --out is the one thing missing. A usage error has exit
    // code 2 and prints both the expected form and the usage text.
    const auto no_out = map_tool({"render", "folder", "--exe", "x.exe"});
    EXPECT_EQ(no_out.exit_code, 2);
    EXPECT_NE(no_out.err.find("map render: expected: render <folder> --exe <_.EXE> --out <png>"), std::string::npos)
        << no_out.err;
    EXPECT_NE(no_out.err.find("usage: map render"), std::string::npos);
}

// The map folder does not exist in any case, so the message that comes back shows which check ran
// first. A bad --view or --bank ends with exit code 2 before the folder is touched; a value that
// passes gets as far as the folder error, exit code 1.
TEST(MapCommand, RenderRefusesValuesBeforeReadingTheMap) {
    struct Case {
        std::vector<std::string> extra;
        int exit_code;
        std::string message;
    };
    // The --view rows sit on the edges of the range: 128 is the first value too large, -1 the
    // first too small, "3," and "5" lack the second number, and "0,127" uses both limits and is
    // accepted.
    const Case cases[] = {
        {{"--view", "128,0"}, 2, "map render: --view expects x,y with 0..127 (got '128,0')"},
        {{"--view", "3,"}, 2, "map render: --view expects x,y with 0..127 (got '3,')"},
        {{"--view", "5"}, 2, "map render: --view expects x,y with 0..127 (got '5')"},
        {{"--view", "-1,3"}, 2, "map render: --view expects x,y with 0..127 (got '-1,3')"},
        {{"--bank", "8"}, 2, "map render: --bank expects 0..7 (got '8')"},
        // Without --mods-dir, --enable changes nothing: the map folder fails as it would.
        {{"--enable", "a"}, 1, "map render: map folder /nonexistent/map: no such folder"},
        // The missing folder fails before the zoom is looked at.
        {{"--zoom", "3"}, 1, "map render: map folder /nonexistent/map: no such folder"},
        {{"--view", "0,127"}, 1, "map render: map folder /nonexistent/map: no such folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", "/nonexistent/map", "--exe", "x.exe", "--out", "x.png"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Reads two entries of `extra`, so every row has to hold an option and its value.
        SCOPED_TRACE(c.extra[0] + " " + c.extra[1]);
        const auto r = map_tool(args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The map folder exists here, though empty, so each run gets past the folder check and fails on
// the input named in the row. A bad --exe or --game ends with exit code 1, a bad --mods-dir with
// 2.
TEST(MapCommand, RenderNamesTheMissingInputItWasGiven) {
    TempDir dir;
    const fs::path map = dir / "MAP01";
    fs::create_directories(map);
    // Two bytes are enough: the rows that use this file expect the complaint about the other
    // folder, not one about the program's contents.
    vlm::test::write_file(dir / "_.EXE", "MZ");
    // Opening a FIFO for reading normally waits until something opens it for writing. The command
    // has to look at the file type first, or this test would hang instead of failing.
    ASSERT_EQ(vlm::test::run_tool({"mkfifo", (dir / "fifo").string()}).exit_code, 0);
    const std::string exe = (dir / "_.EXE").string();
    struct Case {
        std::vector<std::string> extra;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {{"--exe", (dir / "nope.exe").string()},
         1,
         "map render: --exe " + (dir / "nope.exe").string() + ": No such file or directory\n"},
        {{"--exe", map.string()}, 1, "map render: --exe " + map.string() + ": Is a directory\n"},
        {{"--exe", (dir / "fifo").string()},
         1,
         "map render: --exe " + (dir / "fifo").string() + ": not a regular file\n"},
        {{"--exe", exe, "--game", (dir / "nogame").string()},
         1,
         "map render: --game " + (dir / "nogame").string() + ": no such folder"},
        {{"--exe", exe, "--mods-dir", (dir / "nomods").string()},
         2,
         "map render: --mods-dir " + (dir / "nomods").string() + ": no such folder"},
        {{"--exe", exe, "--mods-dir", exe}, 2, "map render: --mods-dir " + exe + ": no such folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", map.string(), "--out", (dir / "x.png").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.message);
        const auto r = map_tool(args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.png"));
    }
}

TEST(MapCommand, OtherActionsAreNotBuiltYet) {
    EXPECT_EQ(map_tool({"info"}).exit_code, 2);
}

/// A game folder, a map folder and a program file of our own build table.
struct RenderFixture {
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration.
    TempDir dir;
    // Holds one row, "synthetic", for the program file written below. The renders inside the test
    // process and expected() both get this table; the separate program does not.
    vlm::world::test::BuildTable builds;
    fs::path game = dir / "game";
    fs::path map = dir / "map";
    fs::path exe = dir / "game" / "GAME.EXE";
    // The map as the tests see it. The constructor writes it out once, so a later change here
    // reaches expected() but not the files the command reads.
    vlm::world::MapFiles files = vlm::render::test::empty_map_files();
    vlm::formats::Palette palette;

    RenderFixture() {
        auto graphics = vlm::render::test::patterned_graphics();
        vlm::render::test::write_graphics_folder(graphics, game);
        // Four banks of 6-bit colours; bank 3 is the daylight palette.
        std::string col(4 * 768, '\0');
        // One bank is 768 bytes and 768 * 7 is a multiple of 64, so bank b equals bank 0 with b
        // added to each byte, modulo 64. Byte 1 is 7 in bank 0 and 10 in bank 3, so a picture
        // drawn with the wrong bank has other colours.
        for (std::size_t i = 0; i < col.size(); ++i)
            col[i] = static_cast<char>((i * 7 + i / 768) % 64);
        vlm::test::write_file(game / "PLT1.COL", col);
        // Read back from the file just written, so the expected colours go through the same
        // conversion from 6 bits as any other COL file.
        palette = vlm::formats::read_col(vlm::formats::FileSource(game / "PLT1.COL")).bank(3);
        const auto& layout = vlm::formats::reference_layout();
        auto segment = vlm::world::test::reference_segment();
        // No building pieces: the map has no footprints to resolve.
        for (std::size_t k = 0; k < vlm::world::building_ids; ++k)
            segment[0x372C + 2 * k] = segment[0x372C + 2 * k + 1] = 0;
        // Packed after the edits to the segment, so that the program bytes hold them.
        const auto program = vlm::world::test::make_exe(segment, layout);
        // The same bytes go into the build table and into the file. This is what lets the table
        // reader accept the file as a known build.
        builds.add("synthetic", program, layout);
        vlm::test::write_file(exe, std::string(program.begin(), program.end()));
        // Type 1 shows code 100 at level 0 on every cell, type 2 code 40 beside it.
        std::fill(files.mb.begin(), files.mb.end(), 1);
        // The trace writes these codes in hexadecimal: 100 appears as id=0x64 and the 40 of type 2
        // as id=0x28.
        vlm::render::test::set_db(files, 1, 0, 100);
        vlm::render::test::set_db(files, 2, 0, 40);
        // Type 2 goes to every cell whose row is a multiple of 3 and whose column is a multiple of
        // 5. Cell (10, 0) gets it and (8, 0) keeps type 1, which the trace test relies on.
        for (int y = 0; y < 128; y += 3)
            for (int x = 0; x < 128; x += 5)
                vlm::render::test::set_cell_type(files, x, y, 2);
        fs::create_directories(map);
        // The table points at the fixture's own vectors, so the files get them as they stand at
        // this point; the edits above have to come first.
        const std::pair<const char*, const std::vector<std::uint8_t>*> layers[] = {
            {"MB.DAT", &files.mb}, {"MR.DAT", &files.mr}, {"MH.DAT", &files.mh}, {"MA.DAT", &files.ma},
            {"DB.DAT", &files.db}, {"DR.DAT", &files.dr}, {"DC.DAT", &files.dc}, {"AV.DAT", &files.av}};
        for (const auto& [name, bytes] : layers)
            vlm::test::write_file(map / name, std::string(bytes->begin(), bytes->end()));
    }

    // Runs the built program, which has no row for the synthetic program file. A render through
    // here cannot succeed, so it serves the tests that expect a failure and read stderr.
    vlm::test::ToolResult run_tool_render(std::vector<std::string> extra) {
        std::vector<std::string> args = {"render",     map.string(), "--exe",
                                         exe.string(), "--out",      (dir / "out.png").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return map_tool(args);
    }

    // Runs the command inside the test process with the fixture's build table and returns its exit
    // code. Log lines and stdout can then be captured by the calling test.
    int render(std::vector<std::string> extra) { return render_to(dir / "out.png", std::move(extra)); }

    int render_to(const fs::path& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", map.string(), "--exe", exe.string(), "--out", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The views point into the strings of `args`, so `args` must not change from here on and
        // has to live until the command returns.
        std::vector<std::string_view> views(args.begin(), args.end());
        vlm::cli::Context context;
        context.args = views;
        return vlm::cli::run_map_render(context, builds.rows());
    }

    // Reads the out.png of the latest render, so a test that compares two renders has to fetch the
    // first picture before it runs the second. The limit of 1920 x 1440 pixels is just the 640 x
    // 480 view at scale 3.
    vlm::content::PngImage picture() const {
        const std::string bytes = read_file(dir / "out.png");
        return vlm::content::read_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                      "out.png", {0, 0, 1920 * 1440});
    }

    /// What the renderer draws of the view, through the daylight palette.
    std::vector<std::uint8_t> expected(const vlm::render::MapViewport& view, std::uint16_t mesh) const {
        // The art and the program come from disk, but the map drawn below comes from `files`. The
        // result matches the command's picture only while both hold the same map.
        const auto graphics = vlm::render::MapGraphics::load(game);
        const auto program = read_file(exe);
        const auto tables = vlm::world::read_exe_tables(
            std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size()), "GAME.EXE",
            builds.rows());
        vlm::render::MapRenderer renderer(graphics, tables);
        vlm::render::Framebuffer8 fb({640, 480});
        renderer.draw(fb, vlm::world::MapData(files, "map"), view, {mesh, 0});
        std::vector<std::uint8_t> rgba;
        // Each pixel is a palette index and becomes four bytes with alpha 255, the layout of
        // PngImage::rgba, so the two can be compared byte by byte.
        for (const auto p : fb.pixels()) {
            const auto e = palette.entry(p);
            rgba.insert(rgba.end(), {e[0], e[1], e[2], 255});
        }
        return rgba;
    }
};

TEST(MapRender, WritesTheViewAtFullAndHalfSizeAndTurned) {
    RenderFixture f;
    const vlm::render::Rect window{32, 16, 448, 432};
    struct Case {
        std::vector<std::string> args;
        vlm::render::MapViewport view;
    };
    // With --rotate and no --view the expected camera is (104, 60), not the (8, 0) of the unturned
    // default.
    auto turned = vlm::render::viewport_for({{104, 60}, {0, 0}}, window, 15, 1, true);
    const Case cases[] = {
        {{}, vlm::render::viewport_for({{8, 0}, {0, 0}}, window, 15, 1, false)},
        {{"--view", "40,30", "--zoom", "2", "--cut", "7"},
         vlm::render::viewport_for({{40, 30}, {0, 0}}, window, 7, 2, false)},
        {{"--rotate"}, turned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "default" : c.args[0]);
        ASSERT_EQ(f.render(c.args), 0);
        const auto png = f.picture();
        ASSERT_EQ(png.width, 640u);
        ASSERT_EQ(png.height, 480u);
        const auto want = f.expected(c.view, 4);
        ASSERT_EQ(png.rgba.size(), want.size());
        // This form of std::mismatch takes its length from the first range alone, so the size
        // check above has to come first. On a failure the value shown is the first differing byte:
        // offset 2564 is pixel 641, which is x 1, y 1.
        const auto diff = std::mismatch(png.rgba.begin(), png.rgba.end(), want.begin());
        EXPECT_EQ(diff.first - png.rgba.begin(), static_cast<std::ptrdiff_t>(want.size()));
    }
}

// Renders the default view twice, at scale 1 with a trace and at scale 3. The large picture has to
// be the small one with each pixel repeated as a 3 x 3 block.
TEST(MapRender, ScaleEnlargesAndTraceListsEveryBlit) {
    RenderFixture f;
    const auto trace = (f.dir / "trace.txt").string();
    ASSERT_EQ(f.render({"--trace", trace}), 0);
    const auto small = f.picture();
    const auto lines = lines_of(read_file(trace));
    ASSERT_FALSE(lines.empty());
    // The first visible cell of the default view is column 8 of row 0; column 10 holds the other type.
    EXPECT_EQ(lines.front(), "S 8 0 0 id=0x64 at=16,-7");
    // Two columns further right means 64 pixels further right (16 to 80), so a column takes 32
    // pixels at zoom 1.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "S 10 0 0 id=0x28 at=80,-7"), lines.end());
    // Writes over the same out.png, which is why `small` was read before this call.
    ASSERT_EQ(f.render({"--scale", "3"}), 0);
    const auto big = f.picture();
    ASSERT_EQ(big.width, 1920u);
    ASSERT_EQ(big.height, 1440u);
    // The steps 7 and 5 share no factor with 3, so the samples reach all nine places inside a
    // block: y runs 0, 7, 14 with remainders 0, 1, 2, and x runs 0, 5, 10 with remainders 0, 2, 1.
    for (std::uint32_t y = 0; y < 1440; y += 7)
        for (std::uint32_t x = 0; x < 1920; x += 5)
            for (std::uint32_t k = 0; k < 4; ++k)
                ASSERT_EQ(big.rgba[(y * 1920 + x) * 4 + k], small.rgba[((y / 3) * 640 + x / 3) * 4 + k]);
}

TEST(MapRender, SnapshotFailures) {
    RenderFixture f;
    const auto snap = f.dir / "snap";
    vlm::world::test::SnapshotFolder folder(f.files);
    const auto manifest = vlm::log::to_utf8(snap / "manifest.json");
    struct Case {
        std::string manifest;
        std::string message;
    };
    // The manifest gives the base in decimal, the messages in hexadecimal: 410688 is 0x64440 and
    // 458752 is 0x70000. The value has to be a bare number; a quoted one is refused and the
    // message shows the rest of the text, closing brace included.
    const Case cases[] = {
        {"{}", manifest + ": no \"dgroup_base\""},
        {"{\"dgroup_base\": \"458752\"}", manifest + ": bad dgroup_base '\"458752\"}'"},
        {"{\"dgroup_base\": 410688}", ": DGROUP base 0x64440 is not a plausible paragraph"},
        // The program file is no known build: the snapshot is read, then the tables fail.
        {"{\"dgroup_base\": 458752}", ": MB at 0xd0000, 0 of 16384 bytes differ from the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        folder.write(snap, c.manifest);
        const auto r = f.run_tool_render({"--from-snapshot", snap.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    auto other = f.files;
    // XOR with a value other than zero changes every byte (1 becomes 0x54), so the message has to
    // count all 16384 bytes as different.
    for (auto& b : other.mb)
        b ^= 0x55;
    vlm::world::test::SnapshotFolder(other).write(snap);
    const auto r = f.run_tool_render({"--from-snapshot", snap.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(": MB at 0xd0000 differs from the map file in 16384 of 16384 bytes"), std::string::npos)
        << r.err;
}

// The picture and the trace are never written over a file the render reads (the program file, a
// map file, a graphics file of the game folder, also through a link): the user's files stay as
// they were. A picture and a trace of their own in those folders are written, also again.
TEST(MapRender, NeverWritesOverWhatItReads) {
    RenderFixture f;
    // The link has a name of its own but leads to the program file. Comparing the path text alone
    // would miss it, and writing to it would overwrite the program.
    fs::create_symlink(f.exe, f.dir / "link.png");
    const auto before = [&] { return read_file(f.exe) + read_file(f.map / "MB.DAT") + read_file(f.game / "PLT1.COL"); };
    const std::string kept = before();
    struct Case {
        fs::path out;
        std::vector<std::string> extra;
        std::string named;
    };
    // The last row gives one path to both the picture and the trace. That file does not exist yet,
    // but it is refused with the same message.
    const Case cases[] = {
        {f.exe, {}, f.exe.string()},
        {f.map / "MB.DAT", {}, (f.map / "MB.DAT").string()},
        {f.game / "PLT1.COL", {}, (f.game / "PLT1.COL").string()},
        {f.dir / "link.png", {}, (f.dir / "link.png").string()},
        {f.dir / "out.png", {"--trace", (f.map / "MB.DAT").string()}, (f.map / "MB.DAT").string()},
        {f.dir / "out.png", {"--trace", (f.dir / "out.png").string()}, (f.dir / "out.png").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.string() + (c.extra.empty() ? "" : " --trace " + c.extra[1]));
        // A new capture for each case, so the count of one below belongs to this case alone. It
        // works because render_to runs in this process.
        vlm::test::LogCapture log;
        EXPECT_EQ(f.render_to(c.out, c.extra), 1);
        // The message names the path as the user gave it: for the link that is link.png, not the
        // file behind it.
        EXPECT_EQ(log.lines_with("map render: cannot write '" + c.named + "': it is a file being read").size(), 1u);
        EXPECT_TRUE(before() == kept);
        // In the --trace rows the picture's own path is free, yet no picture may appear. Both
        // targets have to be checked before either is written.
        EXPECT_FALSE(fs::exists(f.dir / "out.png"));
    }
    // The second round finds both files already there. They lie in folders the render reads from,
    // but are not among the files it reads, so they may be replaced.
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(f.render_to(f.map / "view.png", {"--trace", (f.game / "trace.txt").string()}), 0);
    EXPECT_TRUE(fs::exists(f.map / "view.png"));
}

// A sprite sheet of the game folder is refused from its size before it is read.
TEST(MapRender, HugeSpriteSheetIsRefusedFromItsSize) {
    RenderFixture f;
    const auto sheet = f.game / "T01.X32";
    // Extends the sheet to 10 * 2^30 = 10737418240 bytes without writing data, so on a file system
    // with sparse files it takes hardly any space. The limit in the message, 16777216, is 16 MiB.
    vlm::test::run_tool_ok({"truncate", "-s", "10G", sheet.string()});
    const auto r = f.run_tool_render({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(sheet.string() + ": 10737418240 bytes, more than the limit of 16777216"), std::string::npos)
        << r.err;
}

TEST(MapRender, SnapshotGivesLayersViewAndPalette) {
    RenderFixture f;
    const auto snap = f.dir / "snap";
    auto running = f.files;
    vlm::render::test::set_db(running, 1, 0, 101);
    vlm::world::test::SnapshotFolder folder(running);
    // The words get different values so that the printed line shows where each one went: 20 and 10
    // are the camera, 9 is D, 2 the zoom and 0 the mesh.
    folder.put_ds_word(0x0E94, 20);
    folder.put_ds_word(0x0E98, 10);
    folder.put_ds_word(0x0ED4, 9);
    folder.put_ds_word(0x0ECA, 2);
    folder.put_ds_word(0x0ECE, 1);
    folder.put_ds_word(0x0EE2, 0);
    // Taken as a paragraph number, 0x8000 * 16 gives 0x80000, the address from which the two
    // origin words below are placed. The y word comes before the x word.
    folder.put_ds_word(0x6274, 0x8000);
    folder.put_word(0x80000 + 0xA0CA, 24);     // origin y
    folder.put_word(0x80000 + 0xA0CA + 2, 40); // origin x
    std::vector<std::uint8_t> palette(768);
    for (std::size_t i = 0; i < 768; ++i)
        palette[i] = static_cast<std::uint8_t>(i % 64);
    folder.put(folder.base + 0x1F2A, palette);
    folder.write(snap);
    // Googletest allows one stdout capture at a time, so each CaptureStdout needs its
    // GetCapturedStdout before the next one starts.
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.render({"--from-snapshot", snap.string()}), 0);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find(": camera (20, 10), drawn top-left cell (76, 0) rotated, origin (40, 24), D 9, zoom 2, mesh 0"),
              std::string::npos)
        << line;
    // The view given on the command line wins over the snapshot's camera.
    testing::internal::CaptureStdout();
    // The snapshot is unchanged and its camera is still (20, 10), so (30, 40) can only come from
    // the option.
    ASSERT_EQ(f.render({"--from-snapshot", snap.string(), "--view", "30,40"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("camera (30, 40)"), std::string::npos);
}

/// The colours (red, green, blue) of a written picture's visible pixels. The whole map is wider
/// than the PNG reader takes, so the rows are read here: the writer puts filter 0 before each.
std::set<std::array<std::uint8_t, 3>> colours_of(const fs::path& png_path) {
    const std::string png = read_file(png_path);
    // PNG stores its numbers with the high byte first: 00 00 02 80 is 640. The cast to an unsigned
    // byte matters because a plain char may be signed, and a byte of 0x80 or more would then fill
    // the upper bits with ones.
    const auto be32 = [&png](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<std::uint8_t>(png[at + i]);
        return v;
    };
    std::set<std::array<std::uint8_t, 3>> colours;
    // 33 bytes are the 8-byte signature and the 25-byte header chunk. A shorter file has no full
    // header, and the reads at 16 and 20 could run past its end.
    if (png.size() < 33) {
        // ADD_FAILURE with a return stands in for ASSERT, which can only be used in functions that
        // return void.
        ADD_FAILURE() << png_path << " is no picture";
        return colours;
    }
    const std::uint32_t width = be32(16);
    const std::uint32_t height = be32(20);
    std::vector<std::uint8_t> compressed;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the step of
    // 12 plus the length. The data of all IDAT chunks is joined first because together they form
    // one compressed stream.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(at);
        if (png.compare(at + 4, 4, "IDAT") == 0)
            compressed.insert(compressed.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + std::size_t{length};
    }
    // Four bytes for each pixel plus the filter byte in front: a row 640 pixels wide takes 2561
    // bytes.
    const std::size_t row = std::size_t{width} * 4 + 1;
    const auto raw = vlm::content::inflate_exact(compressed, row * height, png_path.string());
    for (std::size_t y = 0; y < height; ++y) {
        // Filter 0 means the bytes are the pixel values themselves. With any other filter they
        // would be differences, and the colours read below would be wrong.
        if (raw[y * row] != 0) {
            ADD_FAILURE() << "row " << y << " has filter " << int{raw[y * row]};
            return colours;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &raw[y * row + 1 + x * 4];
            // Pixels with alpha 0 are left out, since the colour stored in them is not seen.
            if (p[3] != 0) colours.insert({p[0], p[1], p[2]});
        }
    }
    return colours;
}

std::set<std::array<std::uint8_t, 3>> colours_of(const vlm::formats::Palette& palette) {
    std::set<std::array<std::uint8_t, 3>> colours;
    for (std::size_t i = 0; i < 256; ++i)
        colours.insert(palette.entry(i));
    return colours;
}

// The view and the whole map are drawn in the palette the snapshot holds, unless a palette option
// names another; a snapshot taken during a fade gives a warning and a black picture.
TEST(MapRender, SnapshotPaletteUnlessAPaletteOptionIsGiven) {
    RenderFixture f;
    const auto snap = f.dir / "snap";
    const auto faded = f.dir / "faded";
    // Grey entries only: the fixture's daylight bank holds none, so each pixel tells its palette.
    std::vector<std::uint8_t> grey(768);
    // Dividing by 3 gives the three bytes of an entry the same value: bytes 15, 16 and 17 are all
    // 5. The values start again at 0 from entry 64, as they have to fit in 6 bits.
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>((i / 3) % 64);
    vlm::world::test::SnapshotFolder folder(f.files);
    folder.put(folder.base + 0x1F2A, grey);
    folder.write(snap);
    // Puts zeros over the grey palette in the same fixture. `snap` has to be written before this,
    // or both folders would hold the black palette.
    folder.put(folder.base + 0x1F2A, std::vector<std::uint8_t>(768, 0));
    folder.write(faded);
    const auto snapshot_colours = colours_of(vlm::formats::palette_from_6bit(grey, "grey"));
    const auto daylight_colours = colours_of(f.palette);
    const std::set<std::array<std::uint8_t, 3>> black = {{0, 0, 0}};
    const std::string warning = "map render: the snapshot's palette DS:0x1F2A is all black (a fade was running); "
                                "the picture will be black, pass --bank or --palette";
    const std::string plt1 = (f.game / "PLT1.COL").string();
    struct Case {
        std::vector<std::string> args;
        const std::set<std::array<std::uint8_t, 3>>* colours; ///< the colours the pixels may have
        std::size_t warnings;
    };
    // The rows point at the colour sets above. Each snapshot is tried alone and with --full, then
    // with palette options; an option that names a palette also stops the warning about the black
    // one.
    const Case cases[] = {
        {{"--from-snapshot", snap.string()}, &snapshot_colours, 0},
        {{"--from-snapshot", snap.string(), "--full"}, &snapshot_colours, 0},
        {{"--from-snapshot", faded.string()}, &black, 1},
        {{"--from-snapshot", faded.string(), "--full"}, &black, 1},
        {{"--from-snapshot", snap.string(), "--bank", "3"}, &daylight_colours, 0},
        {{"--from-snapshot", faded.string(), "--palette", plt1}, &daylight_colours, 0},
        {{"--from-snapshot", faded.string(), "--full", "--bank", "3"}, &daylight_colours, 0},
        {{}, &daylight_colours, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        vlm::test::LogCapture log;
        testing::internal::CaptureStdout();
        ASSERT_EQ(f.render(c.args), 0);
        // The text is not needed, but the capture has to be ended here or the next round could not
        // start its own.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.lines_with(warning).size(), c.warnings);
        const auto colours = colours_of(f.dir / "out.png");
        // The loop below would pass without checking anything if no visible pixel had been found.
        ASSERT_FALSE(colours.empty());
        // The picture need not use every colour of the palette; it may only use none from outside
        // it.
        for (const auto& colour : colours)
            ASSERT_EQ(c.colours->count(colour), 1u) << int{colour[0]} << "," << int{colour[1]} << "," << int{colour[2]};
    }
}

TEST(MapRender, FullPicture) {
    RenderFixture f;
    const auto trace = f.dir / "full.txt";
    testing::internal::CaptureStdout();
    // --trace and --zoom are accepted together with --full. The run succeeds, but no trace file is
    // made.
    ASSERT_EQ(f.render({"--full", "--trace", trace.string(), "--zoom", "2"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(": whole map 4144 x 1280, scale 1, written"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(trace));
    // Wider than the PNG reader takes: the header says the size.
    const std::string png = read_file(f.dir / "out.png");
    // The height is read from bytes 20 to 23, so the file has to be at least 24 bytes long.
    ASSERT_GT(png.size(), 24u);
    const auto be32 = [&png](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<std::uint8_t>(png[at + i]);
        return v;
    };
    EXPECT_EQ(be32(16), 4144u);
    EXPECT_EQ(be32(20), 1280u);
}

/// A mod whose art replaces sprite 65 (sheet 2, index 1) at 1x with colour 5 and adds its 2x art.
fs::path sprite_mod(const RenderFixture& f) {
    // The mod gets a folder of its own under `mods`. The function returns the parent, because
    // --mods-dir takes the folder that holds the mods.
    const fs::path mod = f.dir / "mods" / "art";
    fs::create_directories(mod / "sprites" / "T02.X32");
    fs::create_directories(mod / "hd" / "2x" / "sprites" / "T02.X32");
    vlm::test::write_file(mod / "mod.json", R"({"manifest":1,"id":"art","name":"Art","version":"1.0.0",)"
                                            R"("authors":["A"],"license":"MIT","game":"*"})");
    // The picture's palette is the first 8 entries of the daylight palette, in order, so sample 5
    // has the very colour that entry 5 has in the game.
    std::string palette = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        const auto e = f.palette.entry(i);
        palette += fmt::format("{}[{}, {}, {}]", i ? ", " : "", e[0], e[1], e[2]);
    }
    palette += "]";
    // The 1x art is made in the sprite's own size and the 2x art in twice that size, both taken
    // from the fixture's sprite.
    const auto& sprite = vlm::render::test::patterned_sprite(65);
    std::string samples = "[";
    for (std::size_t i = 0; i < std::size_t{sprite.width} * sprite.height; ++i)
        samples += i ? ", 5" : "5";
    samples += "]";
    const std::string make_png = std::string(VLM_SOURCE_ROOT) + "tests/content/make_png.py";
    // The doubled braces are fmt's way of writing a literal brace in the JSON text. The first
    // picture uses a palette; colour type 2 makes the second one plain RGB.
    vlm::test::run_tool_ok(
        {"python3", make_png, (mod / "sprites" / "T02.X32" / "1.png").string(),
         fmt::format(R"({{"width": {}, "height": {}, "palette": {}, "samples": {}}})", sprite.width, sprite.height,
                     palette, samples),
         (mod / "hd" / "2x" / "sprites" / "T02.X32" / "1.png").string(),
         fmt::format(R"({{"width": {}, "height": {}, "colour_type": 2}})", 2 * sprite.width, 2 * sprite.height)});
    return f.dir / "mods";
}

TEST(MapRender, ModsReplaceSpriteArt) {
    RenderFixture f;
    // Every cell of type 1 shows sprite 65 now.
    vlm::render::test::set_db(f.files, 1, 0, 65);
    // The constructor has already written DB.DAT, so the changed table is written again; otherwise
    // the command would still draw the old code.
    vlm::test::write_file(f.map / "DB.DAT", std::string(f.files.db.begin(), f.files.db.end()));
    const fs::path mods = sprite_mod(f);
    const auto validate = run_tool({cli, "mod", "validate", (mods / "art").string()}, {"VELMORA_LOG="});
    EXPECT_EQ(validate.exit_code, 0) << validate.out << validate.err;

    // One capture covers the three renders below. Their summary lines differ in counts or scale,
    // so each is still expected exactly once.
    vlm::test::LogCapture log;
    ASSERT_EQ(f.render({"--mods-dir", mods.string()}), 0);
    EXPECT_EQ(log.lines_with(": 1 sprite replacements, 0 HD sprites at 1x, 0 rejected").size(), 1u);
    // The view as the renderer draws it with the replaced sprite.
    auto graphics = vlm::render::MapGraphics::load(f.game);
    // Changed in place before the renderer is made: the size stays and each pixel becomes 5, which
    // is what the mod's 1x picture holds.
    auto& sprite = graphics.sprites[65];
    std::fill(sprite.pixels.begin(), sprite.pixels.end(), 5);
    const auto program = read_file(f.exe);
    const auto tables = vlm::world::read_exe_tables(
        std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size()), "GAME.EXE", f.builds.rows());
    vlm::render::MapRenderer renderer(graphics, tables);
    vlm::render::Framebuffer8 fb({640, 480});
    renderer.draw(fb, vlm::world::MapData(f.files, "map"),
                  vlm::render::viewport_for({{8, 0}, {0, 0}}, {32, 16, 448, 432}, 15, 1, false), {4, 0});
    std::vector<std::uint8_t> want;
    for (const auto p : fb.pixels()) {
        const auto e = f.palette.entry(p);
        want.insert(want.end(), {e[0], e[1], e[2], 255});
    }
    EXPECT_TRUE(f.picture().rgba == want);
    // expected() loads the unchanged art from disk. If its picture were the same, the comparison
    // above would prove nothing about the mod.
    EXPECT_FALSE(f.expected(vlm::render::viewport_for({{8, 0}, {0, 0}}, {32, 16, 448, 432}, 15, 1, false), 4) == want);
    // At 2x the HD art is taken too; an --enable list without the mod takes nothing.
    ASSERT_EQ(f.render({"--mods-dir", mods.string(), "--scale", "2"}), 0);
    EXPECT_EQ(log.lines_with(": 1 sprite replacements, 1 HD sprites at 2x, 0 rejected").size(), 1u);
    ASSERT_EQ(f.render({"--mods-dir", mods.string(), "--enable", "other"}), 0);
    EXPECT_EQ(log.lines_with(": 0 sprite replacements, 0 HD sprites at 1x, 0 rejected").size(), 1u);
    // The shipped program knows no build of the synthetic program file: the mods are applied first.
    const auto r = f.run_tool_render({"--mods-dir", mods.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("map render: mods of "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 sprite replacements"), std::string::npos) << r.err;
}

} // namespace
