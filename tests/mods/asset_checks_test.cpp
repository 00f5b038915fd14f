/*
 * Tests what check_mod_assets reports on a mod's fonts, music and sounds, and what
 * read_font_metrics accepts. The package tests build a real folder: font_sheet runs a Python
 * script that writes PNG sheets, sox writes short tones, and write_file adds JSON or bytes that do
 * not decode. read_package turns the folder into a package, check_mod_assets goes over it, and
 * texts flattens the findings into lines that are compared word for word. The tests therefore need
 * python3 and sox to be runnable, and a change of wording in a finding breaks them.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/content/content_error.hpp>
#include <vlm/mods/asset_checks.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::mods::AssetFinding;
using vlm::test::TempDir;

// Both package tests write this as mod.json, since they go on only if read_package calls the
// package usable.
const std::string manifest =
    R"({"manifest":1,"id":"assets","name":"M","version":"1.0.0","authors":["A"],"license":"MIT","game":"*"})";

/// A 1-bit font sheet of 128 pixels a row, rows of cells `cell_height` high, every cell drawn
/// but those in `blank`.
void font_sheet(const fs::path& out, unsigned rows, unsigned cell_height, const std::set<unsigned>& blank) {
    // The list ends in a comma, as in "70,71,". The script's `if x` drops the empty last piece,
    // and an empty set gives no blank cells.
    std::string blank_list;
    for (const unsigned c : blank)
        blank_list += std::to_string(c) + ",";
    // At one bit a pixel a row is 16 bytes, so one byte is one line of an 8 pixel wide cell. Cells
    // count across, then down: cell 70 is row 4, column 6. A drawn cell has 0x81, its first and
    // last pixel, in each of its lines, and a blank one stays zero. The zero byte before each row
    // is PNG's "no filter" type.
    const std::string script = "import struct, sys, zlib\n"
                               "out, rows, ch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                               "blank = {int(x) for x in sys.argv[4].split(',') if x}\n"
                               "raw = b''\n"
                               "for y in range(rows * ch):\n"
                               "    row = bytearray(16)\n"
                               "    for col in range(16):\n"
                               "        if (y // ch) * 16 + col not in blank: row[col] = 0x81\n"
                               "    raw += b'\\0' + bytes(row)\n"
                               "def chunk(k, d):\n"
                               "    return struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d))\n"
                               "ihdr = struct.pack('>IIBBBBB', 128, rows * ch, 1, 0, 0, 0, 0)\n"
                               "open(out, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) +\n"
                               "    chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))\n";
    // Python's open() does not create folders, so they must exist before the script runs.
    fs::create_directories(out.parent_path());
    vlm::test::run_tool_ok(
        {"python3", "-c", script, out.string(), std::to_string(rows), std::to_string(cell_height), blank_list});
}

void sox(const fs::path& out, const std::string& rate, const std::string& channels = "1") {
    fs::create_directories(out.parent_path());
    // "-n" means no input file: synth makes the 0.2 second tone itself. sox takes the output
    // format from the extension of `out`, so the same call writes .wav, .ogg and .flac.
    vlm::test::run_tool_ok(
        {"sox", "-n", "-r", rate, "-c", channels, "-b", "16", out.string(), "synth", "0.2", "sine", "440"});
}

// Keeps the order of the findings, which the test comparing a whole list depends on.
std::vector<std::string> texts(const std::vector<AssetFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back((f.warning ? "warning " : "error ") + f.path + ": " + f.message);
    return out;
}

const std::string not_font = "not a font file of the game (expected fonts/<FONT>.png and optionally "
                             "fonts/<FONT>.json, FONT = ASC16L.M16, ASC16S.M16, ASC08L.M08 or ASC08S.M08)";
const std::string not_track = "music files are music/TRACK02 to music/TRACK13 (the CD tracks the game plays)";

// Valid files lie next to wrong ones in one package. The valid ones matter as much, because the
// count at the end fails if one of them gets a finding.
TEST(AssetChecks, FontsSoundsAndMusic) {
    TempDir dir;
    const auto root = dir / "pkg";
    vlm::test::write_file(root / "mod.json", manifest);
    // The lower-case name is still taken for ASC16L.M16, and the finding spells the path as the
    // package does.
    font_sheet(root / "fonts" / "asc16l.m16.png", 8, 16, {70, 71, 72, 73}); // only the umlauts missing
    font_sheet(root / "fonts" / "ASC08L.M08.png", 5, 8, {});
    font_sheet(root / "fonts" / "ASC16S.M16.png", 8, 16, {});
    vlm::test::write_file(root / "fonts" / "ASC16S.M16.json", R"({"cell_height":8.5})");
    font_sheet(root / "fonts" / "ASC08S.M08.png", 5, 8, {1});
    // 8.0 counts as the whole number 8, so the one finding for this font is its blank cell 1, the
    // '!'.
    vlm::test::write_file(root / "fonts" / "asc08s.m08.json", R"({"cell_height":8.0})");
    vlm::test::write_file(root / "fonts" / "ASC16L.png", "x");
    font_sheet(root / "fonts" / "extra" / "ASC16L.M16.png", 8, 16, {});
    sox(root / "music" / "track02.ogg", "22050");
    sox(root / "music" / "TRACK01.wav", "22050");
    sox(root / "music" / "TRACK14.wav", "22050");
    // The track number needs both digits: TRACK2 is not read as TRACK02.
    sox(root / "music" / "TRACK2.wav", "22050");
    sox(root / "sounds" / "HORN.VOC.wav", "22050");
    sox(root / "sounds" / "NEWS.CD.flac", "44100", "2");
    // Wrong in two ways, name and sample rate, and expected to give one finding for each.
    sox(root / "sounds" / "HORN.wav", "49000");
    vlm::test::write_file(root / "sounds" / "BROKEN.VOC.wav", "RIFF");
    // The rate is out of range here too, but the file is in neither sounds nor music, so no
    // finding is expected.
    sox(root / "pictures" / "x.wav", "49000");
    auto package = vlm::mods::read_package(root, {});
    ASSERT_TRUE(package.usable()) << package.errors.front().to_string();
    // Names a package may not hold, to show that the checks name them all the same.
    package.files.push_back({"fonts/ASC16L.M16.bmp", 1, std::string(64, '0')});
    package.files.push_back({"music/TRACK02.mp3", 1, std::string(64, '0')});
    // Sorts the two appended entries in among the rest. No such files are on disk, so their
    // findings can come from the names alone.
    std::sort(package.files.begin(), package.files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    const auto findings = texts(vlm::mods::check_mod_assets(package, {}));
    const auto has = [&](const std::string& line) {
        return std::find(findings.begin(), findings.end(), line) != findings.end();
    };
    std::vector<std::string> expected = {
        "warning fonts/ASC08S.M08.png: 1 of the game's characters have no glyph and keep the game font's: !",
        "error fonts/ASC16L.png: " + not_font,
        "error fonts/ASC16S.M16.json: \"cell_height\" is 8.5, allowed 8 or 16",
        "error fonts/extra/ASC16L.M16.png: " + not_font,
        "warning fonts/asc16l.m16.png: no glyphs for the umlauts \xC3\x84 \xC3\x96 \xC3\x9C \xC3\x9F: German texts "
        "show "
        "the game font's",
        "error music/TRACK01.wav: " + not_track,
        "error music/TRACK14.wav: " + not_track,
        "error music/TRACK2.wav: " + not_track,
        "warning sounds/HORN.wav: HORN is not a .VOC clip or a .CD message voice of the game: it replaces nothing",
        "error sounds/HORN.wav: 49000 Hz, allowed 4000..48000",
        "error fonts/ASC16L.M16.bmp: " + not_font,
        "error music/TRACK02.mp3: not a music file (expected music/TRACK02..TRACK13 .wav, .ogg or .flac)",
    };
    for (const auto& line : expected)
        EXPECT_TRUE(has(line)) << line;
    // The extra one is the decoding error of BROKEN.VOC.wav, checked below by its beginning only,
    // so that the decoder's wording stays free.
    ASSERT_EQ(findings.size(), expected.size() + 1) << testing::PrintToString(findings);
    const auto broken = std::find_if(findings.begin(), findings.end(), [](const std::string& f) {
        return f.starts_with("error sounds/BROKEN.VOC.wav: ");
    });
    EXPECT_NE(broken, findings.end()) << "a file that does not decode is an error";

    // Under these limits HORN.VOC.wav, which had no finding above, cannot be read. Exactly one
    // finding may then name it.
    const auto capped =
        vlm::mods::check_mod_assets(package, vlm::mods::PackageLimits{10'000, 1u << 29, 100, 100, 65'536});
    const auto horn = std::count_if(capped.begin(), capped.end(),
                                    [](const AssetFinding& f) { return f.path == "sounds/HORN.VOC.wav"; });
    EXPECT_EQ(horn, 1) << "an unreadable file gives the reader's error alone";
}

TEST(AssetChecks, MetricsFiles) {
    // Turns either outcome, metrics or exception, into one string, so that good and bad files
    // share a table.
    const auto read = [](const std::string& text) -> std::string {
        try {
            const auto m = vlm::mods::read_font_metrics(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), "fonts/F.json");
            return "height " + std::to_string(m.cell_height) + (m.glyphs ? " glyphs " + *m.glyphs : "");
        } catch (const vlm::content::ContentError& e) {
            return e.what();
        }
    };
    struct Case {
        std::string text, result;
    };
    // These 18 bytes are padded with 65,518 spaces to reach exactly 65,536, which is accepted. One
    // more space is refused.
    const std::string head = R"({"cell_height":16})";
    const Case cases[] = {
        {"{}", "height 0"},
        {R"({"cell_height":8.0,"glyphs":"AB\u00c4"})", "height 8 glyphs AB\x66"},
        {R"({"cell_height":12})", "fonts/F.json: \"cell_height\" is 12, allowed 8 or 16"},
        {R"({"cell_height":"8"})", "fonts/F.json: \"cell_height\" is \"8\", allowed 8 or 16"},
        {R"({"glyphs":""})", "fonts/F.json: \"glyphs\" is \"\", expected a non-empty string"},
        {R"({"glyphs":"ab"})", "fonts/F.json: \"glyphs\" has characters the game's fonts do not have"},
        {R"({"Glyphs":"A"})", "fonts/F.json: unknown member \"Glyphs\"; allowed are \"cell_height\" and \"glyphs\""},
        {"[]", "fonts/F.json: the file must hold a JSON object"},
        {head + std::string(65'536 - head.size(), ' '), "height 16"},
        {head + std::string(65'537 - head.size(), ' '), "fonts/F.json: 65537 bytes, at most 65536"},
    };
    for (const auto& c : cases) {
        // Cut short because two of the texts are about 64 KiB long.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(read(c.text), c.result);
    }
}

TEST(AssetChecks, MetricsBesideOrWithoutTheirSheet) {
    TempDir dir;
    const auto root = dir / "pkg";
    vlm::test::write_file(root / "mod.json", manifest);
    font_sheet(root / "fonts" / "ASC08L.M08.png", 5, 8, {});
    vlm::test::write_file(root / "fonts" / "ASC08L.M08.json", R"({"cell_height":8})");
    vlm::test::write_file(root / "fonts" / "ASC16L.M16.json", R"({"cell_height":16})");
    // Has no sheet and a bad height, and gets both findings: the missing sheet does not stop the
    // content from being checked.
    vlm::test::write_file(root / "fonts" / "ASC16S.M16.json", R"({"cell_height":7})");
    const auto package = vlm::mods::read_package(root, {});
    ASSERT_TRUE(package.usable());
    const std::string missing = ".png is missing, so the file is not used";
    // Comparing the whole list also fixes the order and shows that ASC08L.M08, which has sheet and
    // metrics, gives nothing.
    EXPECT_EQ(texts(vlm::mods::check_mod_assets(package, {})),
              (std::vector<std::string>{
                  "warning fonts/ASC16L.M16.json: metrics without a sheet: fonts/ASC16L.M16" + missing,
                  "warning fonts/ASC16S.M16.json: metrics without a sheet: fonts/ASC16S.M16" + missing,
                  "error fonts/ASC16S.M16.json: \"cell_height\" is 7, allowed 8 or 16",
              }));
}

} // namespace
