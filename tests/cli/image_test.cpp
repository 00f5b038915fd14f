/*
 * Runs the command-line tool's image subcommand on small disc images and compares exit codes,
 * output and error text with known answers. Images first builds a file tree, turns it into an ISO,
 * and derives the other forms from those same ISO bytes, so one set of expected names, sizes and
 * sector counts fits them all. Each test makes its own Images, which lets it add broken copies or
 * extra sheets to the folder without disturbing the others. The tests then go through the image()
 * helper, covering listing and copying, paths and refusals, track tables, and damaged input.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "disc_fixtures.hpp"
#include "test_support.hpp"

namespace {

using vlm::test::lines_of;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;
using namespace vlm::test::disc;
namespace fs = std::filesystem;

const std::string cli = VLM_CLI_PATH;

// Puts the program path and "image" in front, so a test passes only what follows the subcommand:
// {"ls", iso} runs as cli image ls iso.
vlm::test::ToolResult image(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "image"});
    return run_tool(args);
}

// Pads to the seven columns of the track table, so 1500 becomes three spaces and "1500". A larger
// number widens the field instead of being cut, and even the ten digits of the largest 32-bit
// value fit the buffer.
std::string fmt_width(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%7u", value);
    return text;
}

// One data tree, written as an ISO and as CUE/BIN, CCD/IMG and MDS/MDF images of the same data.
struct Images {
    TempDir dir;
    fs::path tree;
    // The ISO has to stay first, because the tests take forms[0] as the plain ISO with 2048-byte
    // sectors.
    std::vector<fs::path> forms;
    std::uint32_t data_sectors = 0;

    Images() {
        tree = dir.make_tree({{"DATA/BIG.BIN", vlm::test::random_bytes(2'500'000, 5)},
                              {"DATA/SUB/DEEP/LEAF.TXT", "leaf\n"},
                              {"DATA/EMPTY.DAT", ""},
                              {"MUSIC/README.TXT", "tracks 2 and 3"},
                              {"SETUP.EXE", vlm::test::random_bytes(70'000, 6)}});
        const auto iso_path = make_iso(dir, tree, "cd.iso", {"-J", "-V", "VELMORA TEST"});
        const std::string iso = read_file(iso_path);
        // An ISO holds 2048 bytes per sector. This count is also where the first audio track
        // starts in the raw images, since the audio follows the data directly.
        data_sectors = static_cast<std::uint32_t>(iso.size() / 2048);
        const std::string raw = raw_track(iso, 0);
        // Audio runs at 75 sectors per second, so the 2-second track takes 150 sectors and the
        // 3-second one 225. The sheet's third index and the totals in the track test rest on these
        // lengths.
        const std::string audio = sox_audio(dir, 2, 440) + sox_audio(dir, 3, 660);
        write_file(dir / "disc.bin", raw + audio);
        write_file(dir / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                     "  TRACK 02 AUDIO\n    INDEX 01 " +
                                         msf(data_sectors) + "\n  TRACK 03 AUDIO\n    INDEX 01 " +
                                         msf(data_sectors + 150) + "\n");
        write_file(dir / "clone.img", raw + audio);
        // The descriptor never names its data file; clone.img goes with it by sharing the stem. It
        // lists one audio track where the CUE sheet lists two, though the bytes behind both are
        // the same.
        write_file(dir / "clone.ccd",
                   "[CloneCD]\nVersion=3\n[TRACK 1]\nMODE=1\nINDEX 1=0\n[TRACK 2]\nMODE=0\nINDEX 1=" +
                       std::to_string(data_sectors) + "\n");
        // This form has 2448 bytes per sector instead of 2352. The descriptor below must give the
        // same number, or sectors would be looked up at the wrong offsets.
        write_file(dir / "media.mdf", raw_track(iso, 0, 1, 2448));
        write_file(dir / "media.mds", mds_descriptor({{0xAA, 1, 2448, 0, 0, 0, data_sectors}}));
        forms = {iso_path, dir / "disc.cue", dir / "clone.ccd", dir / "media.mds"};
    }
};

TEST(ImageCommand, ListsAndCopiesEveryFileOfEachForm) {
    Images images;
    std::set<std::string> want;
    // Directory iteration has no fixed order, so names are compared as sets. Folders get a
    // trailing slash because the listing prints them that way.
    for (const auto& e : fs::recursive_directory_iterator(images.tree))
        want.insert(fs::relative(e.path(), images.tree).generic_string() + (e.is_directory() ? "/" : ""));
    for (const auto& form : images.forms) {
        SCOPED_TRACE(form.string());
        const auto listed = image({"ls", form.string(), "--recursive"});
        ASSERT_EQ(listed.exit_code, 0) << listed.err;
        const auto lines = lines_of(listed.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "volume 'VELMORA TEST', " + std::to_string(images.data_sectors) + " sectors");
        std::set<std::string> got;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // A 10-column size field, the date "YYYY-MM-DD HH:MM", the path.
            const std::string& line = lines[i];
            // The fixed columns are size in 0 to 9, two blanks, date in 12 to 27, two blanks, then
            // the path from 30. Stopping on a shorter line keeps the indexing and substr calls
            // below within the text.
            ASSERT_GT(line.size(), 30u) << line;
            EXPECT_EQ(line.substr(10, 2), "  ") << line;
            EXPECT_EQ(line[16], '-') << line;
            EXPECT_EQ(line[25], ':') << line;
            EXPECT_EQ(line.substr(28, 2), "  ") << line;
            const std::size_t size_start = line.find_first_not_of(' ');
            // Drops the padding of the right-aligned field: for 70000 the first digit is at column
            // 5, so 10 - 5 = 5 characters are taken.
            const std::string size = line.substr(size_start, 10 - size_start);
            const std::string path = line.substr(30);
            got.insert(path);
            if (size == "<dir>") continue;
            EXPECT_EQ(std::stoull(size), fs::file_size(images.tree / path));
            // The same output file serves every copy, so cat must also replace an existing file
            // completely, including when the next one is shorter.
            const auto out = images.dir / "out.bin";
            const auto copied = image({"cat", form.string(), path, "--out", out.string()});
            ASSERT_EQ(copied.exit_code, 0) << copied.err;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary
            // data.
            EXPECT_TRUE(read_file(out) == read_file(images.tree / path)) << path;
        }
        EXPECT_EQ(got, want);
        // Depth first: each folder's contents follow its own line.
        EXPECT_EQ(lines[1].substr(lines[1].rfind(' ') + 1), "DATA/");
    }
}

TEST(ImageCommand, ListingCatAndPaths) {
    Images images;
    const std::string iso = images.forms[0].string();
    const auto root = image({"ls", iso});
    ASSERT_EQ(root.exit_code, 0);
    const auto lines = lines_of(root.out);
    // The volume line plus DATA/, MUSIC/ and SETUP.EXE: without --recursive nothing below the top
    // folder is listed.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[1].starts_with("     <dir>  ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("  DATA/"));
    EXPECT_TRUE(lines[3].starts_with("     70000  ")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("  SETUP.EXE"));
    const auto sub = image({"ls", iso, "data/sub"});
    ASSERT_EQ(sub.exit_code, 0);
    // The folder part is printed as the user typed it, while the entry's own name keeps the case
    // stored on the image.
    EXPECT_TRUE(lines_of(sub.out).at(1).ends_with("  data/sub/DEEP/"));

    // To standard output, with lower-case and backslash paths.
    const auto out = image({"cat", iso, "\\data\\sub\\deep\\leaf.txt"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out, "leaf\n");
    // A leading slash and a doubled slash are both accepted, and case does not matter.
    const auto big = image({"cat", iso, "/DATA//big.bin"});
    EXPECT_TRUE(big.out == read_file(images.tree / "DATA/BIG.BIN"));
    const auto empty = image({"cat", iso, "data/empty.dat"});
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, "");
    const auto empty_file = images.dir / "empty.out";
    // Copying an empty file must still create the output; file_size below would throw if it were
    // absent.
    EXPECT_EQ(image({"cat", iso, "data/empty.dat", "--out", empty_file.string()}).exit_code, 0);
    EXPECT_EQ(fs::file_size(empty_file), 0u);

    struct Case {
        std::vector<std::string> args;
        int exit_code;
        // Searched for as a substring, so a case may give just the start of a message whose
        // remainder is left open.
        std::string err_has;
    };
    const auto made = images.dir / "never";
    const std::string bad_image = (images.dir / "x.tar").string();
    vlm::test::write_file(bad_image, "not an image");
    const std::string no_image = (images.dir / "nope").string();
    const std::string expected = ".iso, .cue, .bin, .mds, .mdf, .ccd or .img)\n";
    // Two folders, one with a known ending and one without: the first gets past the check of the
    // ending and fails later, the second is refused for its ending.
    fs::create_directories(images.dir / "folder.iso");
    fs::create_directories(images.dir / "folder");
    // Exit code 1 means the request failed on the given file or path, 2 means the command line was
    // wrong. The ending is checked before the action, so an unknown action on a .tar gives 1, but
    // on an ISO gives 2.
    const Case cases[] = {
        {{"cat", iso, "DATA", "--out", made.string()}, 1, "image cat: 'DATA' is not a file on the image"},
        {{"cat", iso, "NOPE.TXT"}, 1, "image cat: 'NOPE.TXT' is not a file on the image"},
        {{"cat", iso, "SETUP.EXE", "--out", images.dir.path().string()}, 1, "image cat: cannot create '"},
        {{"ls", iso, "SETUP.EXE"}, 1, iso + ": 'SETUP.EXE' is a file, not a directory"},
        {{"ls", iso, "nothing"}, 1, iso + ": path 'nothing' not found"},
        {{"list", iso}, 2, "image: unknown action 'list' or missing path"},
        // The action as typed reaches the terminal without its control bytes.
        {{"l\x1b[2Js", iso}, 2, "image: unknown action 'l\\x1b[2Js' or missing path"},
        {{"LS", iso}, 2, "usage: image tracks <image>\n       image ls <image> [path] [--recursive]\n"},
        {{"cat", iso}, 2, "image: unknown action 'cat' or missing path"},
        {{"list", bad_image}, 1, bad_image + ": unsupported image type '.tar'"},
        // An ending no reader takes is named as such, whether the file is there or not; a missing
        // file of a known ending is named with the system's reason.
        {{"tracks", bad_image}, 1, bad_image + ": unsupported image type '.tar' (expected " + expected},
        {{"tracks", no_image + ".tar"}, 1, no_image + ".tar: unsupported image type '.tar' (expected " + expected},
        {{"ls", no_image}, 1, no_image + ": unsupported image type '' (expected " + expected},
        {{"ls", (images.dir / "folder").string()}, 1, (images.dir / "folder").string() + ": unsupported image type ''"},
        {{"tracks", no_image + ".iso"}, 1, no_image + ".iso: cannot get file size: No such file or directory"},
        {{"tracks", no_image + ".Cue"}, 1, no_image + ".Cue: cannot get file size: No such file or directory"},
        {{"ls", (images.dir / "folder.iso").string()}, 1, (images.dir / "folder.iso").string() + ": "},
        {{"ls"}, 2, "image: missing arguments"},
        {{"ls", iso, "--bogus"}, 2, "image: unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.err_has);
        const auto result = image(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_NE(result.err.find(c.err_has), std::string::npos) << result.err;
    }
    // The refused copy of the folder DATA must not leave an output file behind.
    EXPECT_FALSE(fs::exists(made));

    // A copy never replaces the image it is read from: neither the image file nor a data file of
    // its tracks, also when named another way.
    const fs::path dir = images.dir.path();
    const std::pair<fs::path, fs::path> onto_image[] = {
        {images.forms[0], images.forms[0]},     {images.forms[0], dir / "." / images.forms[0].filename()},
        {dir / "disc.cue", dir / "disc.bin"},   {dir / "disc.cue", dir / "disc.cue"},
        {dir / "clone.ccd", dir / "clone.img"}, {dir / "media.mds", dir / "media.mdf"},
    };
    // SETUP.EXE exists in every form, so the output path is the sole reason for refusal. The
    // target's bytes are read before the run to show that it was not even truncated.
    for (const auto& [form, target] : onto_image) {
        SCOPED_TRACE(form.string() + " --out " + target.string());
        const std::string before = read_file(target);
        const auto result = image({"cat", form.string(), "SETUP.EXE", "--out", target.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(
            result.err.find("image cat: cannot create '" + target.string() + "': it is a file of the image being read"),
            std::string::npos)
            << result.err;
        EXPECT_TRUE(read_file(target) == before);
    }
}

TEST(ImageCommand, TracksAgreeWithCdInfo) {
    Images images;
    const auto cue = (images.dir / "disc.cue").string();
    const auto result = image({"tracks", cue});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 4u);
    // 150 + 225 audio sectors follow the data.
    const std::uint32_t total = images.data_sectors + 375;
    EXPECT_EQ(lines[0], cue + ": 3 tracks, " + std::to_string(total) + " sectors");
    char want[200];
    std::snprintf(want, sizeof want,
                  "  track  1  MODE1/2352   start       0  length %7u (%6.1f s)  pregap   0  stride 2352",
                  images.data_sectors, images.data_sectors / 75.0);
    EXPECT_EQ(lines[1], want);
    EXPECT_EQ(lines[3], "  track  3  AUDIO        start " + fmt_width(images.data_sectors + 150) +
                            "  length     225 (   3.0 s)  pregap   0  stride 2352");

    const auto lsn = cd_info_starts(cue);
    // Three track starts and then the end of the disc, so lsn[i + 1] - lsn[i] gives a length for
    // the last track too.
    ASSERT_EQ(lsn.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& line = lines[i + 1];
        // Skips the six characters of "start "; stoul passes over the padding and stops after the
        // digits.
        EXPECT_EQ(std::stoul(line.substr(line.find("start ") + 6)), lsn[i]) << line;
        EXPECT_EQ(std::stoul(line.substr(line.find("length ") + 7)), lsn[i + 1] - lsn[i]) << line;
    }

    // An audio-only image lists its track, but has no volume to list or copy from.
    write_file(images.dir / "audio.cue", "FILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_EQ(image({"tracks", (images.dir / "audio.cue").string()}).exit_code, 0);
    const auto ls = image({"ls", (images.dir / "audio.cue").string()});
    EXPECT_EQ(ls.exit_code, 1);
    EXPECT_NE(ls.err.find("audio.cue: no data track"), std::string::npos) << ls.err;
}

// A cut or damaged image of each kind ends with a message that names the file, never a crash.
TEST(ImageCommand, DamagedImagesNameTheFile) {
    Images images;
    const auto& dir = images.dir;
    const auto cut = [&](const fs::path& from, const fs::path& to, std::size_t keep) {
        write_file(to, read_file(from).substr(0, keep));
    };
    // Keeps sectors 0 to 15, so the volume descriptor in sector 16 lies just past the end.
    cut(images.forms[0], dir / "cut.iso", 16 * 2048);
    write_file(dir / "cut.cue", read_file(dir / "disc.cue"));
    // 17 whole sectors and 5 bytes: 17 * 2352 + 5 = 39989, the size quoted in the expected
    // message.
    cut(dir / "disc.bin", dir / "cut.bin", 2352 * 17 + 5);
    {
        std::string cue = read_file(dir / "cut.cue");
        // Without the new name the copied sheet would still read the intact disc.bin.
        cue.replace(cue.find("disc.bin"), 8, "cut.bin");
        write_file(dir / "cut.cue", cue);
    }
    std::string raw = read_file(dir / "disc.bin");
    // Byte 15 of a raw sector is the mode, after 12 sync and 3 address bytes. 16 * 2352 + 15 =
    // 37647, which is the 0x930f in the message.
    raw[16 * 2352 + 15] = 2; // the volume descriptor's sector claims mode 2
    write_file(dir / "bad.img", raw);
    write_file(dir / "bad.ccd", read_file(dir / "clone.ccd"));
    // The field at 0x6c, or 108, falls outside the 100 bytes kept. The data file beside it is
    // copied whole, so the descriptor alone is at fault.
    cut(dir / "media.mds", dir / "cut.mds", 100);
    write_file(dir / "cut.mdf", read_file(dir / "media.mdf"));
    std::string iso = read_file(images.forms[0]);
    // Overwrites the C of the identifier "CD001" and leaves the type byte before it at 1, so the
    // message shows 88 68 48 for "XD0".
    iso[16 * 2048 + 1] = 'X';
    write_file(dir / "foreign.iso", iso);
    struct Case {
        fs::path file;
        // Starts with the file at fault, which need not be the one passed in: a bad data file is
        // named instead of its sheet.
        std::string message;
    };
    const Case cases[] = {
        {dir / "cut.iso", (dir / "cut.iso").string() + ": volume descriptor at sector 16: track has only 16 sectors"},
        {dir / "cut.cue", (dir / "cut.bin").string() + ": size 39989 is not a multiple of the sector size 2352"},
        {dir / "bad.ccd", (dir / "bad.img").string() + ": sector LBA 16 (offset 0x930f): header mode byte is 2"},
        {dir / "cut.mds",
         (dir / "cut.mds").string() + ": field track blocks offset at offset 0x6c is outside the file (size 100)"},
        {dir / "foreign.iso", (dir / "foreign.iso").string() +
                                  ": volume descriptor at sector 16: not a primary volume descriptor (type 1, "
                                  "identifier bytes 88 68 48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const auto result = image({"ls", c.file.string(), "--recursive"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("command 'image' failed: " + c.message), std::string::npos) << result.err;
    }
}

} // namespace
