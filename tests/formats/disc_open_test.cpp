#include <map>

#include <gtest/gtest.h>

#include <vlm/formats/open_disc_image.hpp>

#include "disc_fixtures.hpp"

namespace {

using namespace vlm::formats;
using vlm::test::TempDir;
using vlm::test::write_file;
using namespace vlm::test::disc;
namespace fs = std::filesystem;

// An opener over named in-memory files of the given sizes, recording what was asked for.
struct MemoryFiles {
    explicit MemoryFiles(std::map<std::string, std::uint64_t> file_sizes) : sizes(std::move(file_sizes)) {}
    std::map<std::string, std::uint64_t> sizes;
    std::vector<std::string> opened;
    FileOpener opener() {
        return [this](const fs::path& p) -> std::shared_ptr<const ByteSource> {
            opened.push_back(p.string());
            const auto it = sizes.find(p.string());
            if (it == sizes.end()) throw FormatError(p.string() + ": missing");
            return zeros(p.string(), it->second);
        };
    }
};

struct Expect {
    int number;
    std::uint32_t start, length;
    std::int32_t pregap;
    std::uint64_t offset;
};

void expect_tracks(const DiscImage& image, const std::vector<Expect>& want) {
    ASSERT_EQ(image.tracks().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Track& t = image.tracks()[i];
        EXPECT_EQ(t.number, want[i].number);
        EXPECT_EQ(t.start, want[i].start);
        EXPECT_EQ(t.length, want[i].length);
        EXPECT_EQ(t.pregap, want[i].pregap);
        EXPECT_EQ(t.offset, want[i].offset);
    }
}

TEST(TextHelpers, LinesWordsNumbersAndTimes) {
    EXPECT_EQ(split_text_lines("\xEF\xBB\xBF"
                               "a\r\nb\n"),
              (std::vector<std::string_view>{"a", "b", ""}));
    EXPECT_EQ(split_text_lines("a\rb\r\rc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
    EXPECT_EQ(trim_blanks(" \t\x01x \r\n"), "\x01x");
    EXPECT_EQ(split_cue_words(R"(FILE "a b.bin"BINARY x"y )", "p"),
              (std::vector<std::string>{"FILE", "a b.bin", "BINARY", "x\"y"}));
    EXPECT_EQ(split_cue_words(R"(A "")", "p"), (std::vector<std::string>{"A", ""}));
    EXPECT_EQ(error_of([] { split_cue_words("REM \"", "c.cue:4"); }), "c.cue:4: unterminated quote");
    EXPECT_EQ(parse_uint32("4294967295"), 4294967295u);
    EXPECT_FALSE(parse_uint32("4294967296"));
    EXPECT_FALSE(parse_uint32("+1"));
    EXPECT_FALSE(parse_uint32(""));
    EXPECT_EQ(parse_int64("-5"), -5);
    EXPECT_FALSE(parse_int64("+1"));
    EXPECT_FALSE(parse_int64("-"));
    EXPECT_EQ(parse_msf("0:2:0", "p"), 150u);
    EXPECT_EQ(parse_msf("99999:59:74", "p"), 449'999'999u);
    EXPECT_EQ(error_of([] { parse_msf("00:60:00", "p"); }),
              "p: time '00:60:00' out of range (seconds < 60, frames < 75)");
    EXPECT_EQ(error_of([] { parse_msf("100000:00:00", "p"); }),
              "p: time '100000:00:00' out of range (seconds < 60, frames < 75)");
    EXPECT_EQ(error_of([] { parse_msf("00:02", "p"); }), "p: '00:02' is not a time in mm:ss:ff form");
    EXPECT_EQ(error_of([] { parse_msf("1:2:3:4", "p"); }), "p: '1:2:3:4' is not a time in mm:ss:ff form");
}

TEST(CueSheet, TrackAddresses) {
    MemoryFiles files{{{"d/a.bin", 1000 * 2352}, {"d/b.bin", 500 * 2352}, {"d/c.bin", 10 * 2352}}};
    const auto image = parse_cue("FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                 "FILE \"b.bin\" binary\n  track 02 audio\n INDEX 00 00:00:00\n INDEX 1 0:2:0\n"
                                 "FILE c.bin BINARY\nTRACK 3 AUDIO\nINDEX 01 00:00:00\n",
                                 "d/x.cue", files.opener());
    expect_tracks(image, {{1, 0, 1000, 0, 0}, {2, 1150, 350, 150, 352800}, {3, 1500, 10, 0, 0}});
    EXPECT_EQ(files.opened, (std::vector<std::string>{"d/a.bin", "d/b.bin", "d/c.bin"}));

    const auto with_pregap = parse_cue("FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                       "FILE b.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"
                                       "FILE c.bin BINARY\nTRACK 3 AUDIO\nINDEX 01 00:00:00\n",
                                       "d/x.cue", files.opener());
    expect_tracks(with_pregap, {{1, 0, 1000, 0, 0}, {2, 1150, 500, 150, 0}, {3, 1650, 10, 0, 0}});

    MemoryFiles one{{{"one.bin", 50'000 * 2352}}};
    const auto indexed = parse_cue("FILE one.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nREM x\n"
                                   "TRACK 02 AUDIO\nINDEX 00 10:00:00\nINDEX 01 10:02:00\nINDEX 02 10:03:00\n",
                                   "x.cue", one.opener());
    expect_tracks(indexed, {{1, 0, 45'000, 0, 0}, {2, 45'150, 4'850, 150, 45'150ull * 2352}});
}

TEST(CueSheet, Refusals) {
    MemoryFiles files{{{"a.bin", 1000 * 2352}, {"odd.bin", 2353}, {"empty.bin", 0}, {"c.bin", 2352 * 2048}}};
    struct Case {
        std::string sheet, error;
    };
    const Case cases[] = {
        {"REM nothing\n", "x.cue: no TRACK entries found"},
        {"FILE a.bin\n", "x.cue:1: FILE needs a name and a type, found 1 arguments"},
        {"FILE a.bin WAVE\n", "x.cue:1: FILE type 'WAVE' is not supported (only BINARY)"},
        {"TRACK 01 AUDIO\n", "x.cue:1: TRACK must follow a FILE and have a number and a type"},
        {"FILE a.bin BINARY\nTRACK 100 AUDIO\n", "x.cue:2: bad track number '100'"},
        {"FILE a.bin BINARY\nTRACK 1 MODE2/2336\n", "x.cue:2: track type 'MODE2/2336' is not supported"},
        {"INDEX 01 00:00:00\n", "x.cue:1: INDEX before any TRACK"},
        {"FILE a.bin BINARY\rTRACK 1 AUDIO\rINDEX 01\r", "x.cue:3: INDEX needs a number and a time"},
        {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX x 00:60:00\n",
         "x.cue:3: time '00:60:00' out of range (seconds < 60, frames < 75)"},
        {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX x 00:00:00\n", "x.cue:3: bad index number 'x'"},
        {"pregap 00:02:00\n", "x.cue:1: pregap before any TRACK"},
        {"FILE a.bin BINARY\nTRACK 1 AUDIO\nPREGAP\n", "x.cue:3: PREGAP needs one time argument"},
        {"FILE a.bin BINARY\nFILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n", "x.cue: FILE a.bin has no tracks"},
        {"FILE c.bin BINARY\nTRACK 1 MODE1/2048\nINDEX 01 00:00:00\nTRACK 2 AUDIO\nINDEX 01 00:10:00\n",
         "x.cue: track 2 has sector size 2352 but track 1 in the same file has 2048"},
        {"FILE odd.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n",
         "odd.bin: size 2353 is not a multiple of the sector size 2352 given by the cue sheet"},
        {"FILE empty.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n",
         "x.cue: track 1 has INDEX 01 at sector 0 but its data ends at sector 0 of empty.bin (0 sectors)"},
        {"FILE a.bin BINARY\nTRACK 1 AUDIO\n", "x.cue: track 1 has no INDEX 01"},
        {"FILE a.bin BINARY\nTRACK 2 AUDIO\nINDEX 01 00:00:00\nTRACK 1 AUDIO\nINDEX 01 00:01:00\n",
         "x.cue: track 1: track number must be 1..99 and ascending (previous track 2)"},
        // Names that would leave the sheet's folder are never handed to the opener.
        {"FILE ../a.bin BINARY\n", "../a.bin: cannot get file size: not a file inside the folder of x.cue"},
        {"FILE /etc/passwd BINARY\n", "/etc/passwd: cannot get file size: not a file inside the folder of x.cue"},
        {"FILE sub/../../a.bin BINARY\n",
         "sub/../../a.bin: cannot get file size: not a file inside the folder of x.cue"},
        {"FILE . BINARY\n", ".: cannot get file size: not a file inside the folder of x.cue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        files.opened.clear();
        EXPECT_EQ(error_of([&] { parse_cue(c.sheet, "x.cue", files.opener()); }), c.error);
        if (c.error.find("inside the folder") != std::string::npos) {
            EXPECT_TRUE(files.opened.empty());
        }
    }
}

TEST(CloneCd, Sections) {
    const auto data = zeros("x.img", 300'000ull * 2352);
    const auto image = parse_ccd("[CloneCD]\nVersion=3\nno equals here\n[TRACK 2]\nMODE = 0\nIndex 1=150\n"
                                 "; comment\n[Entry 0]\nPoint=0xa0\n[TRACK 01]\nMODE=1\nINDEX 1=0\nFLAGS=x\n",
                                 "x.ccd", data);
    expect_tracks(image, {{1, 0, 150, 0, 0}, {2, 150, 299'850, 0, 352'800}});
    EXPECT_EQ(image.tracks()[0].mode, TrackMode::mode1_2352);
    EXPECT_EQ(image.tracks()[1].mode, TrackMode::audio);
    // INDEX 0 above INDEX 1 counts no pregap.
    const auto gap = parse_ccd(
        "[TRACK 1]\nMODE=2\nINDEX 0=10\nINDEX 1=0\n[TRACK 2]\nMODE=0\nINDEX 0=100\nINDEX 1=150\n", "x.ccd", data);
    expect_tracks(gap, {{1, 0, 100, 0, 0}, {2, 150, 299'850, 50, 352'800}});
    // A pregap past the track's field is held at its largest value, not wrapped.
    const auto far = parse_ccd("[TRACK 1]\nMODE=1\nINDEX 0=-4294967296\nINDEX 1=0\n", "x.ccd", data);
    EXPECT_EQ(far.tracks()[0].pregap, INT32_MAX);

    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"[TRACK 1]\nMODE\n", "x.ccd:2: expected key=value, found 'MODE'"},
        {"[TRACK 1]\nMODE=+1\n", "x.ccd:2: value of 'mode' is not a number: '+1'"},
        {"[TRACK 1]\nMODE=3\nINDEX 1=0\n", "x.ccd: [TRACK 1] MODE=3 (expected 0 audio, 1 mode 1, 2 mode 2)"},
        {"[TRACK 1]\nMODE=-1\nINDEX 1=0\n", "x.ccd: [TRACK 1] MODE=-1 (expected 0 audio, 1 mode 1, 2 mode 2)"},
        {"[TRACK]\n[TRACKS]\nx\n", "x.ccd: no [TRACK n] sections found"},
        {"[TRACK ]\n", "x.ccd:1: bad track section '[TRACK ]'"},
        {"[TRACK 100]\n", "x.ccd:1: bad track section '[TRACK 100]'"},
        {"[TRACK 1\n", "x.ccd:1: unterminated section header '[TRACK 1'"},
        {"[TRACK 1]\nMODE=1\n", "x.ccd: [TRACK 1] lacks MODE or INDEX 1"},
        {"[TRACK 1]\nMODE=1\nINDEX 1=0\n[TRACK 2]\nMODE=0\n", "x.ccd: [TRACK 2] lacks MODE or INDEX 1"},
        {"[TRACK 1]\nMODE=1\nINDEX 1=300000\n",
         "x.ccd: [TRACK 1] INDEX 1=300000 but its data ends at sector 300000 (image has 300000 sectors)"},
        {"[TRACK 1]\nMODE=1\nINDEX 1=-1\n",
         "x.ccd: [TRACK 1] INDEX 1=-1 but its data ends at sector 300000 (image has 300000 sectors)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of([&] { parse_ccd(c.text, "x.ccd", data); }), c.error);
    }
    EXPECT_EQ(error_of([] { parse_ccd("", "x.ccd", memory("odd.img", std::string(2351, 0))); }),
              "odd.img: size 2351 is not a multiple of 2352");
    EXPECT_EQ(error_of([] { parse_ccd("[TRACK 1]\nMODE=1\nINDEX 1=0\n", "x.ccd", memory("e.img", "")); }),
              "x.ccd: [TRACK 1] INDEX 1=0 but its data ends at sector 0 (image has 0 sectors)");
    EXPECT_EQ(error_of([] { parse_ccd("", "x.ccd", nullptr); }), "x.ccd: no .img data source");
}

TEST(MediaDescriptor, TrackBlocks) {
    const auto data = memory("x.mdf", std::string(1000 * 2448, '\0'));
    const auto parse = [&](const std::string& descriptor) {
        return parse_mds(MemorySource("x.mds", descriptor), data);
    };
    const auto image = parse(mds_descriptor(
        {{0xA9, 2, 2448, 600, 600 * 2448, 150, 400}, {0xA0, 0xA0, 0, 0, 0, 0, 0}, {0xAC, 1, 2448, 0, 0, 0, 600}}));
    expect_tracks(image, {{1, 0, 600, 0, 0}, {2, 600, 400, 150, 600 * 2448}});
    EXPECT_EQ(parse(mds_descriptor({{0xAA, 1, 2352, 0, 0, 0x8000'0000u, 10}})).tracks()[0].pregap, INT32_MAX);
    EXPECT_EQ(image.tracks()[0].mode, TrackMode::mode2_2352);
    EXPECT_EQ(image.tracks()[1].stride, 2448u);

    const std::string good = mds_descriptor({{0xAA, 1, 2352, 0, 0, 0, 10}});
    std::string bad_sig = good;
    bad_sig[15] = 'x';
    std::string v2 = good;
    v2[0x10] = 2;
    v2[0x11] = 0;
    std::string two = good;
    two[0x14] = 2;
    // Two blocks announced; the file ends after the first, which describes no track.
    std::string many = mds_descriptor({{0xAA, 0xA0, 2352, 0, 0, 0, 10}}).substr(0, 0x70 + 80);
    many[0x58 + 10] = 2;
    std::string far_extra = good;
    far_extra[0x58 + 24 + 12] = '\xff';
    struct Case {
        std::string descriptor, error;
    };
    const Case cases[] = {
        {std::string(87, 'M'), "x.mds: only 87 bytes, too short for an MDS header (0x58)"},
        {bad_sig, "x.mds: offset 0x0: signature is not 'MEDIA DESCRIPTOR' (byte 15 is 120)"},
        {v2, "x.mds: offset 0x10: unsupported MDS version 2.0 (expected 1.x)"},
        {two, "x.mds: offset 0x14: 2 sessions, only single-session images are supported"},
        {mds_descriptor({{0xAA, 0, 2352, 0, 0, 0, 10}}), "x.mds: offset 0x74: track point 0 in block 0"},
        {mds_descriptor({{0xA8, 1, 2352, 0, 0, 0, 10}}),
         "x.mds: offset 0x70: track 1 has unknown mode 0xa8 (known: 0xA9 audio, 0xAA mode 1, 0xAB-0xAD mode 2)"},
        {mds_descriptor({{0xAA, 0xA1, 2352, 0, 0, 0, 10}}), "x.mds: no track blocks (1 blocks at offset 0x70)"},
        {many, "x.mds: field track mode at offset 0xc0 is outside the file (size 192)"},
        {far_extra, "x.mds: field pregap at offset 0xff is outside the file (size 200)"},
        {mds_descriptor({{0xAA, 1, 2048, 0, 0, 0, 10}}),
         "x.mds: track 1: sector size 2048 does not fit mode MODE1/2352"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of([&] { parse(c.descriptor); }), c.error);
    }
}

TEST(OpenDiscImage, ExtensionsAndCompanions) {
    TempDir dir;
    // The ending is judged before the file is looked at; a missing file of a known ending is named
    // with the system's reason.
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "nope"); }),
              (dir / "nope").string() +
                  ": unsupported image type '' (expected .iso, .cue, .bin, .mds, .mdf, .ccd or .img)");
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "nope.tar"); }),
              (dir / "nope.tar").string() +
                  ": unsupported image type '.tar' (expected .iso, .cue, .bin, .mds, .mdf, .ccd or .img)");
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "nope.iso"); }),
              (dir / "nope.iso").string() + ": cannot get file size: No such file or directory");
    write_file(dir / "disc", "");
    write_file(dir / "a.tar", "");
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "disc"); }),
              (dir / "disc").string() +
                  ": unsupported image type '' (expected .iso, .cue, .bin, .mds, .mdf, .ccd or .img)");
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "a.tar"); }),
              (dir / "a.tar").string() +
                  ": unsupported image type '.tar' (expected .iso, .cue, .bin, .mds, .mdf, .ccd or .img)");
    write_file(dir / "zero.iso", "");
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "zero.iso"); }),
              (dir / "zero.iso").string() + ": size 0 is not a multiple of the 2048-byte sector size");
    write_file(dir / "ten.ISO", std::string(20'480, '\0'));
    EXPECT_EQ(open_disc_image(dir / "ten.ISO").tracks()[0].length, 10u);

    // The sheet for disc.bin is found in another spelling; its FILE line names other data.
    write_file(dir / "DISC.CUE", "FILE \"my data.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    write_file(dir / "my data.raw", std::string(4 * 2352, '\0'));
    const auto image = open_disc_image(dir / "disc.bin");
    EXPECT_EQ(image.name(), (dir / "DISC.CUE").string());
    EXPECT_EQ(image.tracks()[0].source->name(), (dir / "my data.raw").string());
    // With both spellings present the exact one wins.
    write_file(dir / "disc.cue", "FILE \"my data.raw\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_EQ(open_disc_image(dir / "disc.bin").tracks()[0].number, 2);

    write_file(dir / "big.cue", std::string(control_file_limit + 1, ' '));
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "big.cue"); }),
              (dir / "big.cue").string() + ": file is 1048577 bytes, too large for a control file (limit 1048576)");
    write_file(dir / "edge.cue", std::string(control_file_limit, ' '));
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "edge.cue"); }),
              (dir / "edge.cue").string() + ": no TRACK entries found");

    // A FILE line naming a folder is no data file.
    fs::create_directories(dir / "folder.bin");
    write_file(dir / "f.cue", "FILE folder.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_TRUE(error_of([&] {
                    open_disc_image(dir / "f.cue");
                }).starts_with((dir / "folder.bin").string() + ": cannot get file size: "));

    // CloneCD: a missing data file fails before the control file is read.
    write_file(dir / "c.ccd", "not read");
    EXPECT_TRUE(error_of([&] {
                    open_disc_image(dir / "c.ccd");
                }).starts_with((dir / "c.img").string() + ": cannot get file size: "));
    write_file(dir / "C.IMG", std::string(20 * 2352, '\0'));
    write_file(dir / "c.ccd", "[TRACK 1]\nMODE=0\nINDEX 1=0\n");
    EXPECT_EQ(open_disc_image(dir / "C.IMG").tracks()[0].length, 20u);
    EXPECT_EQ(open_disc_image(dir / "c.ccd").tracks()[0].source->name(), (dir / "C.IMG").string());

    write_file(dir / "m.MDF", std::string(20 * 2352, '\0'));
    write_file(dir / "m.mds", mds_descriptor({{0xA9, 1, 2352, 0, 0, 0, 20}}));
    EXPECT_EQ(open_disc_image(dir / "m.MDF").name(), (dir / "m.mds").string());
    write_file(dir / "huge.mds", std::string(mds_descriptor_limit + 1, '\0'));
    write_file(dir / "huge.mdf", "");
    EXPECT_EQ(error_of([&] { open_disc_image(dir / "huge.mds"); }),
              (dir / "huge.mds").string() + ": file is 16777217 bytes, too large for an MDS descriptor");
}

// The same data through every image form, checked against what the real tools make of it.
TEST(OpenDiscImage, AgreesWithRealTools) {
    TempDir dir;
    const auto tree = dir.make_tree({{"DATA/BIG.BIN", vlm::test::random_bytes(1'300'000, 9)}, {"A.TXT", "a"}});
    const auto iso_path = make_iso(dir, tree, "cd.iso");
    const std::string iso = vlm::test::read_file(iso_path);
    const std::uint32_t data_sectors = static_cast<std::uint32_t>(iso.size() / 2048);
    const std::string tone1 = sox_audio(dir, 2, 440), tone2 = sox_audio(dir, 3, 660);
    ASSERT_EQ(tone1.size(), 150u * 2352);
    const std::string raw = raw_track(iso, 0);
    write_file(dir / "disc.bin", raw + tone1 + tone2);
    write_file(dir / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    INDEX 01 " +
                                     msf(data_sectors) + "\n  TRACK 03 AUDIO\n    INDEX 01 " + msf(data_sectors + 150) +
                                     "\n");
    const auto cue = open_disc_image(dir / "disc.cue");

    // cd-info: track starts (LSN) and the lead-out give starts and lengths.
    const auto lsn = cd_info_starts(dir / "disc.cue");
    ASSERT_EQ(lsn.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cue.tracks()[i].start, lsn[i]);
        EXPECT_EQ(cue.tracks()[i].length, lsn[i + 1] - lsn[i]);
    }

    // bchunk splits the same sheet: the data track is the ISO again, the audio tracks their samples.
    vlm::test::run_tool_ok(
        {"bchunk", (dir / "disc.bin").string(), (dir / "disc.cue").string(), (dir / "out").string()});
    const auto read_all = [](const DiscImage& image) {
        std::string bytes;
        const Track& t = *image.first_data_track();
        for (std::uint32_t s = 0; s < t.length; ++s) {
            const auto sector = image.read_sector(t.start + s);
            bytes.append(sector.begin(), sector.end());
        }
        return bytes;
    };
    EXPECT_EQ(read_all(cue), vlm::test::read_file(dir / "out01.iso"));
    const auto audio = cue.read_audio(3, 0, 225);
    EXPECT_EQ(std::string(audio.begin(), audio.end()), vlm::test::read_file(dir / "out03.cdr"));

    // CloneCD and Media Descriptor forms over the same raw bytes; ccd2iso and mdf2iso agree on the data.
    write_file(dir / "clone.img", raw + tone1);
    write_file(dir / "clone.ccd", "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=5\n[TRACK 1]\nMODE=1\nINDEX 1=0\n"
                                  "[TRACK 2]\nMODE=0\nINDEX 1=" +
                                      std::to_string(data_sectors) + "\n");
    const auto ccd = open_disc_image(dir / "clone.ccd");
    EXPECT_EQ(ccd.tracks()[1].start, data_sectors);
    write_file(dir / "data.img", raw);
    vlm::test::run_tool_ok({"ccd2iso", (dir / "data.img").string(), (dir / "ccd.iso").string()});
    EXPECT_EQ(vlm::test::read_file(dir / "ccd.iso"), iso);
    EXPECT_EQ(read_all(ccd), iso);

    write_file(dir / "md.mdf", raw_track(iso, 0, 1, 2448));
    write_file(dir / "md.mds", mds_descriptor({{0xAA, 1, 2448, 0, 0, 0, data_sectors}}));
    EXPECT_EQ(read_all(open_disc_image(dir / "md.mds")), iso);
    write_file(dir / "plain.mdf", raw);
    vlm::test::run_tool_ok({"mdf2iso", (dir / "plain.mdf").string(), (dir / "mdf.iso").string()});
    EXPECT_EQ(vlm::test::read_file(dir / "mdf.iso"), iso);
}

} // namespace
