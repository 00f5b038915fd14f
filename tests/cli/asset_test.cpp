/*
 * Checks the program's asset command from outside: each test makes input files in a temporary
 * folder, runs the command through asset() and checks exit code, printed text and the files
 * written. Inputs come from byte builders such as picture_256() and one_row_ilbm(), or from sox
 * and ppmtoilbm, so a test either knows the exact bytes or leans on a second implementation.
 * Exports are read back with sox_raw() and png_rgb(), which reduce them to bare samples or pixels.
 * The external sox, soxi and Netpbm tools and pngcheck must therefore be installed where the tests
 * run.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::ToolResult;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

// Puts the program path and the word "asset" in front, so callers pass just the action, file and
// options. The result comes back unchecked because refusals are tested as well as successes;
// callers have to look at exit_code themselves.
ToolResult asset(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {cli, "asset"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, {"VELMORA_LOG="});
}

// Low byte first, the order of both the .256 header and Creative Voice files: 0x0102 becomes 02
// 01. The braced list keeps a zero byte as a character.
std::string le16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

/// A raw 256-colour picture: a 32-byte header (name, flags at 24, height at 26, width at 28) and pixels.
std::string picture_256(std::uint16_t width, std::uint16_t height, const std::string& pixels, std::string b = "TITLE") {
    // Resizing pads a short name with NULs and cuts a long one, so the later fields keep their
    // offsets whatever the name. Height is written before width, the reverse of the parameter
    // order. Nothing ties the pixels to width x height, which lets tests make files that are too
    // short or have bytes left over.
    b.resize(24, '\0');
    b += le16(0x0102) + le16(height) + le16(width) + le16(0);
    return b + pixels;
}

/// 768 bytes: entry i is (i, 255 - i, i / 2), scaled down to 6 bits when asked.
std::string palette_bytes(bool six_bit) {
    std::string b;
    // The three channels run differently, so a swapped channel or a wrong index shows. Entry 17 is
    // (17, 238, 8), or (4, 59, 2) in 6 bits.
    for (int i = 0; i < 256; ++i)
        for (int v : {i, 255 - i, i / 2})
            b.push_back(static_cast<char>(six_bit ? v >> 2 : v));
    return b;
}

/// The pixel bytes of a PNG as pngtopnm decodes it (RGB, or one grey byte for an all-grey palette).
std::string png_rgb(const std::filesystem::path& png) {
    const std::string ppm = run_tool_ok({"pngtopnm", png.string()});
    // Three header lines: "P6", "width height", "255".
    std::size_t at = 0;
    // Only three newlines are skipped, since pixel bytes may themselves be 0x0a. The dimensions go
    // with the header, so a caller that depends on them has to check them separately.
    for (int line = 0; line < 3; ++line)
        at = ppm.find('\n', at) + 1;
    return ppm.substr(at);
}

// Brings both sides of a comparison to the same headerless signed 16-bit little-endian samples, so
// an 8-bit .voc and its exported .wav can be compared byte for byte.
std::string sox_raw(const std::filesystem::path& file) {
    return run_tool_ok({"sox", file.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
}

TEST(AssetCommand, ExportsSoxVoicesWithSoxsSamples) {
    TempDir dir;
    for (const char* channels : {"1", "2"}) {
        SCOPED_TRACE(channels);
        const auto voc = dir / (std::string("t") + channels + ".voc");
        // With -n there is no input file and synth makes the signal. In the stereo pass the second
        // tone fills the other channel, so swapped or merged channels would change the bytes.
        run_tool_ok({"sox", "-n", "-r", "11025", "-c", channels, "-b", "8", voc.string(), "synth", "0.3", "sine", "440",
                     "sine", "660"});
        // The folders do not exist on the first pass, so the export has to make them; on the
        // second they are already there. The upper-case extension must be accepted too.
        const auto wav = dir / "out" / "deeper" / (std::string("t") + channels + ".WAV");
        const auto result = asset({"export", voc.string(), "--out", wav.string()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.err.find("wrote " + wav.string()), std::string::npos);
        EXPECT_EQ(sox_raw(wav), sox_raw(voc));
        EXPECT_EQ(run_tool_ok({"soxi", "-c", wav.string()}), std::string(channels) + "\n");
    }
}

/// A Creative Voice file of stereo 16-bit blocks (type 9, 8000 Hz), each of the given samples.
std::string stereo_voice(const std::vector<std::vector<std::int16_t>>& blocks) {
    // The header is 26 bytes: signature, its own length, version 1.10 and a check word. The check
    // word is the version's complement plus 0x1234: 0xFEF5 + 0x1234 = 0x11129, kept to 16 bits as
    // 0x1129. Another version needs another check word.
    std::string b = std::string("Creative Voice File\x1A", 20) + le16(26) + le16(0x010A) + le16(0x1129);
    for (const auto& samples : blocks) {
        // Twelve bytes precede the samples: a 32-bit rate, 16 bits, 2 channels, codec 4 for signed
        // 16-bit PCM and four reserved zeros. The channel count stays 2 even for an odd number of
        // samples, which is how a block comes to end inside a frame.
        std::string payload = le16(8000) + le16(0) + '\x10' + '\x02' + le16(4) + std::string(4, '\0');
        for (const std::int16_t v : samples)
            payload += le16(static_cast<std::uint16_t>(v));
        // The block length is 24 bits, low byte first, and leaves out the type byte and itself.
        // Three samples give 12 + 6 = 18, written 12 00 00 in hex. A payload has to stay below 16
        // MiB to fit.
        const auto size = static_cast<std::uint32_t>(payload.size());
        b += '\x09';
        b += static_cast<char>(size & 0xFF);
        b += static_cast<char>((size >> 8) & 0xFF);
        b += static_cast<char>(size >> 16);
        b += payload;
    }
    // Block type 0 ends the file and is a lone byte without a length.
    return b + '\0';
}

// Samples alternate between the two channels, so a leftover value has no partner. Blocks {1, 2, 3}
// and {10, 20} play as 1, 2, 10, 20: the 3 is dropped. Joining the blocks as they stand would pair
// 3 with 10 and move 20 into the other channel.
TEST(AssetCommand, AStereoBlockEndingInsideAFrameKeepsTheNextBlocksChannels) {
    struct Case {
        std::vector<std::vector<std::int16_t>> blocks;
        std::vector<std::int16_t> played;
    };
    const std::vector<Case> cases = {
        {{{1, 2, 3}, {10, 20}}, {1, 2, 10, 20}},
        {{{1, 2, 3, 4}, {10, 20}}, {1, 2, 3, 4, 10, 20}},
        {{{1, 2}, {10, 20, 30}}, {1, 2, 10, 20}},
        {{{1, 2, 3}, {10}, {-5, 6}}, {1, 2, -5, 6}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.played.size());
        const auto voc = dir / "voice.voc";
        write_file(voc, stereo_voice(c.blocks));
        const auto info = asset({"info", voc.string()});
        EXPECT_EQ(info.exit_code, 0) << info.err;
        // The count is of values over both channels, not of frames: 4 for the first case. The " ("
        // after it stops 4 from matching 40.
        EXPECT_NE(info.out.find("\n  channels: 2\n  samples: " + std::to_string(c.played.size()) + " ("),
                  std::string::npos)
            << info.out;
        const auto wav = dir / "voice.wav";
        const auto r = asset({"export", voc.string(), "--out", wav.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string expected;
        for (const std::int16_t v : c.played)
            expected += le16(static_cast<std::uint16_t>(v));
        EXPECT_EQ(sox_raw(wav), expected);
        // The cases share one output name, so a file left from one must not pass for the next
        // one's result.
        std::filesystem::remove(wav);
    }
}

TEST(AssetCommand, InfoLines) {
    TempDir dir;
    const auto voc = dir / "NEWS.VOC";
    run_tool_ok({"sox", "-n", "-r", "11025", "-c", "1", "-b", "8", voc.string(), "synth", "0.5", "sine", "440"});
    auto r = asset({"info", voc.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The .voc keeps its rate as a one-byte divisor, so 11025 Hz is not exact: 1000000 / 11025
    // rounds to 91, and 1000000 / 91 gives 10989. The samples are still half a second at the
    // requested rate, 5512. The blocks are one terminator and one of sound data.
    EXPECT_EQ(r.out, voc.string() +
                         "\n  type: Creative Voice sound\n  size: " + std::to_string(std::filesystem::file_size(voc)) +
                         " bytes\n  version: 1.10\n  blocks (count x type): 1x0 1x1\n  sample rate: 10989 Hz\n"
                         "  channels: 1\n  samples: 5512 (0.50 s)\n  text: ''\n");

    const auto pic = dir / "TITLE.256";
    // 32 header bytes, 4 x 2 pixels and 3 more make 43; the extra bytes are reported, not refused.
    write_file(pic, picture_256(4, 2, "abcdefgh") + "xyz");
    r = asset({"info", pic.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, pic.string() + "\n  type: .256 picture\n  size: 43 bytes\n  name: 'TITLE'\n  flags: 0x0102\n"
                                    "  dimensions: 4 x 2\n  trailing bytes: 3\n");

    // The name field ends at its first NUL; what it holds before that is printed escaped.
    struct Name {
        std::string field, shown;
    };
    // Explicit lengths keep the NULs inside a field, where conversion from a plain literal would
    // stop at the first. Each field is 12 bytes here, and picture_256() pads it to 24.
    const Name names[] = {
        {std::string("MENUSYS1\0\0\0\0", 12), "MENUSYS1"},
        {std::string("AB\0rest\x1b[2J", 12), "AB"},
        {std::string("\x1b[2J\a\nFATAL", 12), "\\x1b[2J\\x07\\x0aFATAL"},
        {"TWELVE_BYTES", "TWELVE_BYTES"},
        {std::string(12, '\0'), ""},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.shown);
        write_file(pic, picture_256(1, 1, "a", n.field));
        r = asset({"info", pic.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Matching the closing quote together with the next line shows that nothing follows the
        // name.
        EXPECT_NE(r.out.find("\n  name: '" + n.shown + "'\n  flags: "), std::string::npos) << r.out;
    }

    const auto pal = dir / "GAME.PAL";
    std::string colours = palette_bytes(false);
    colours[765] = colours[766] = colours[767] = '\xff';
    write_file(pal, colours);
    r = asset({"info", pal.string()});
    EXPECT_EQ(r.out, pal.string() + "\n  type: .PAL palette (8-bit RGB)\n  size: 768 bytes\n"
                                    "  colour 0 = #00ff00, colour 255 = #ffffff\n");

    const auto col = dir / "PLT.COL";
    // Colours are printed widened to 8 bits: entry 255 is stored as (63, 0, 31), and 31 becomes
    // 0x7d.
    write_file(col, palette_bytes(true) + palette_bytes(true));
    r = asset({"info", col.string()});
    EXPECT_EQ(r.out, col.string() + "\n  type: .COL palette banks (6-bit VGA)\n  size: 1536 bytes\n  banks: 2\n"
                                    "  colour 0 = #00ff00, colour 255 = #ff007d\n");

    // Contents decide before names: a .PAL holding FORM is an IFF picture, a .VOC without the signature is unknown.
    const auto fake = dir / "FAKE.VOC";
    write_file(fake, "not a voice file at all");
    r = asset({"info", fake.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, fake.string() + "\n  type: unknown\n  size: 23 bytes\n");
    EXPECT_NE(r.err.find("asset info: '" + fake.string() + "' is not a recognised asset type"), std::string::npos);
    const auto form = dir / "FORM.PAL";
    // Four bytes are enough to be taken for an IFF picture, but not to be read as one, so standard
    // output stays empty. An unknown type, as above, still prints its type and size; both exit
    // with 1.
    write_file(form, "FORM");
    r = asset({"info", form.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("asset info: "), std::string::npos);

    // A picture the reader refuses prints nothing: only the reader's failure.
    const auto empty = dir / "EMPTY.256";
    write_file(empty, "");
    r = asset({"info", empty.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("asset info: " + empty.string() + ": .256 file is 0 bytes"), std::string::npos);
}

TEST(AssetCommand, ExportsPicturesAndPalettesAsPng) {
    TempDir dir;
    std::string pixels;
    for (int i = 0; i < 6 * 3; ++i)
        pixels.push_back(static_cast<char>(i * 13));
    const auto pic = dir / "TITLE.256";
    write_file(pic, picture_256(6, 3, pixels));
    const auto pal = dir / "GAME.PAL";
    write_file(pal, palette_bytes(false));
    const auto col = dir / "PLT.COL";
    // Bank 0 is all zero and bank 1 holds the colours, so exporting the wrong bank would give a
    // black sheet.
    write_file(col, std::string(768, '\0') + palette_bytes(true));

    // With a palette, the picture's colours are the palette's.
    const auto png = dir / "title.PNG";
    auto r = asset({"export", pic.string(), "--out", png.string(), "--palette", pal.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    run_tool_ok({"pngcheck", png.string()});
    std::string expected;
    // Pixel values run up to 17 * 13 = 221 and are negative from 128 on where char is signed,
    // hence the cast. Index 26 gives (26, 229, 13).
    for (char p : pixels) {
        const int i = static_cast<unsigned char>(p);
        expected += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
    }
    EXPECT_EQ(png_rgb(png), expected);
    // Without one, a grey ramp and a warning.
    r = asset({"export", pic.string(), "--out", png.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("no --palette given, using a greyscale ramp (colours are wrong)"), std::string::npos);
    // pngtopnm writes an all-grey palette as a greyscale picture: one byte per pixel, the index.
    EXPECT_EQ(png_rgb(png), pixels);

    // A palette bank becomes a 128 x 128 swatch sheet; --bank picks the bank.
    const auto sheet = dir / "sheet.png";
    r = asset({"export", col.string(), "--out", sheet.string(), "--bank", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    run_tool_ok({"pngcheck", sheet.string()});
    const std::string rgb = png_rgb(sheet);
    ASSERT_EQ(rgb.size(), 128u * 128 * 3);
    // The sheet is 16 x 16 blocks of 8 x 8 pixels, row by row, so pixel (x, y) shows entry y / 8 *
    // 16 + x / 8: (8, 8) is entry 17 and (127, 127) is entry 255.
    const auto at = [&](int x, int y) { return rgb.substr((y * 128 + x) * 3, 3); };
    EXPECT_EQ(at(0, 0), std::string("\x00\xff\x00", 3));
    EXPECT_EQ(at(8 + 3, 8 + 7), at(8, 8)); // one block per entry
    EXPECT_NE(at(8, 8), at(0, 0));
    EXPECT_EQ(at(127, 127), std::string("\xff\x00\x7d", 3));
    r = asset({"export", pal.string(), "--out", sheet.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(png_rgb(sheet).substr(((8 * 128) + 8) * 3, 3), std::string("\x11\xee\x08", 3));

    // An IFF picture that ppmtoilbm wrote comes out as ilbmtoppm sees it.
    std::string ppm = "P6\n5 4\n255\n";
    // Twenty different colours in rows of 5. ILBM rows are padded to whole 16-bit words, so the
    // export has to leave the padding out.
    for (int i = 0; i < 20; ++i)
        ppm += {static_cast<char>(i * 12), static_cast<char>(200 - i * 9), static_cast<char>(i * 5)};
    write_file(dir / "src.ppm", ppm);
    const auto lbm = dir / "PIC.LBM";
    // The converter writes to standard output, so a shell redirects it; the single quotes mean the
    // temporary path must not contain one. -fixplanes 8 forces 8 planes where twenty colours would
    // fit in 5.
    const auto made =
        run_tool({"sh", "-c", "ppmtoilbm -fixplanes 8 '" + (dir / "src.ppm").string() + "' > '" + lbm.string() + "'"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto lbm_png = dir / "pic.png";
    r = asset({"export", lbm.string(), "--out", lbm_png.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    run_tool_ok({"pngcheck", lbm_png.string()});
    // 11 is the length of the PPM header above: 3 + 4 + 4 bytes.
    EXPECT_EQ(png_rgb(lbm_png), ppm.substr(11));
}

/// An uncompressed 8-plane IFF picture of one row of pixels, with a colour map of `cmap` bytes
/// when it is not empty.
std::string one_row_ilbm(const std::string& pixels, const std::string& cmap) {
    const auto be32 = [](std::size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // An IFF chunk is an id, a big-endian length, the data and a zero byte when the length is odd.
    // The length does not count that pad byte.
    const auto chunk = [&](const char* id, const std::string& data) {
        return id + be32(data.size()) + data + (data.size() % 2 ? std::string(1, '\0') : std::string());
    };
    // Each plane's row fills whole 16-bit words: 3 pixels take (3 + 15) / 16 * 2 = 2 bytes.
    const std::size_t width = pixels.size(), row_bytes = (width + 15) / 16 * 2;
    // Width and height are big-endian words with only the low byte filled, so a row can have at
    // most 255 pixels. The 8 is the number of planes, and the zero two bytes after it marks the
    // body as uncompressed.
    std::string bmhd = {0, static_cast<char>(width), 0, 1, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    bmhd[16] = static_cast<char>(width), bmhd[19] = 1;
    std::string body;
    for (int plane = 0; plane < 8; ++plane) {
        std::string row(row_bytes, '\0');
        // Gathers one bit of each pixel, the leftmost pixel in the top bit. For pixels 00 80 ff,
        // plane 0 starts with 0x20 and plane 7 with 0x60.
        for (std::size_t x = 0; x < width; ++x)
            if ((static_cast<unsigned char>(pixels[x]) >> plane) & 1) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
        body += row;
    }
    // The FORM length counts from "ILBM" on, not the eight bytes before it. An empty cmap leaves
    // the chunk out altogether instead of writing one of length 0.
    const std::string form =
        "ILBM" + chunk("BMHD", bmhd) + (cmap.empty() ? std::string() : chunk("CMAP", cmap)) + chunk("BODY", body);
    return "FORM" + be32(form.size()) + form;
}

// An IFF picture's own colours are its colour map's; one without a colour map comes out on the
// grey ramp with a warning, as a .256 picture does, and --palette decides over both.
TEST(AssetCommand, AnIffPictureWithoutColoursOfItsOwnIsExportedOnTheGreyRamp) {
    TempDir dir;
    const std::string pixels("\x00\x80\xff", 3);
    // One grey for all entries, so any index gives the same byte. That it stays 0x3f also shows a
    // .PAL is read as 8-bit; widened from 6 bits it would be 0xff.
    write_file(dir / "x.PAL", std::string(768, '\x3f'));
    struct Case {
        const char* name;
        std::string cmap;
        bool with_palette;
        std::string rgb;
        bool warned;
    };
    // The six-byte map has just entries 0 and 1. Indices 0x80 and 0xff lie past its end and come
    // out black, without a warning.
    const Case cases[] = {
        {"no colour map", "", false, pixels, true},
        {"a colour map", std::string("\x10\x20\x30\x40\x50\x60", 6), false,
         std::string("\x10\x20\x30\x00\x00\x00\x00\x00\x00", 9), false},
        // The .PAL's grey 0x3f comes out as one grey byte per pixel.
        {"no colour map, --palette", "", true, std::string(3, '\x3f'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lbm = dir / "P.LBM";
        write_file(lbm, one_row_ilbm(pixels, c.cmap));
        const auto png = dir / "p.png";
        std::vector<std::string> args = {"export", lbm.string(), "--out", png.string()};
        if (c.with_palette) args.insert(args.end(), {"--palette", (dir / "x.PAL").string()});
        const auto r = asset(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(png_rgb(png), c.rgb);
        // Compares presence with expectation, so an unwanted warning fails as surely as a missing
        // one.
        EXPECT_EQ(r.err.find("using a greyscale ramp") != std::string::npos, c.warned) << r.err;
    }
}

TEST(AssetCommand, Refusals) {
    TempDir dir;
    const auto pic = dir / "TITLE.256";
    write_file(pic, picture_256(2, 2, "abcd"));
    const auto col = dir / "PLT.COL";
    write_file(col, palette_bytes(true));
    const auto text = dir / "notes.txt";
    write_file(text, "hello");
    // Every refused export names an --out inside folders that do not exist yet.
    const auto fresh = dir / "new" / "deeper";
    // The header promises 9 x 9 = 81 pixels and two follow, which shows only once the file is
    // read.
    write_file(dir / "SHORT.256", picture_256(9, 9, "ab"));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    // Exit code 2 goes with a command line that is wrong in itself, 1 with a file or system call
    // that fails. 4294967296 is one past the range, and a 256-character folder name is one past
    // the usual Linux limit of 255. PLT.COL holds a single bank, so bank 1 does not exist.
    // /dev/full is a device, so no folder can be made beneath it.
    const Case cases[] = {
        {{"info", pic.string(), "extra"}, 2, "asset: expected an action and a file"},
        {{"info"}, 2, "asset: expected an action and a file"},
        {{"info", pic.string(), "--colour", "x"}, 2, "asset: unknown option '--colour'"},
        {{"show", pic.string()}, 2, "asset: unknown action 'show'"},
        {{"export", pic.string()}, 2, "asset export: --out is required"},
        {{"export", pic.string(), "--out", (fresh / "p.bmp").string()},
         2,
         "asset export: a .256 picture needs --out <file.png>, got '" + (fresh / "p.bmp").string() + "'"},
        {{"export", col.string(), "--out", (fresh / "p.wav").string()},
         2,
         "asset export: a .COL palette banks (6-bit VGA) needs --out <file.png>"},
        {{"export", pic.string(), "--out", (dir / "p.png").string(), "--bank", "x1"},
         2,
         "asset export: --bank 'x1' must be a whole number in 0..4294967295"},
        {{"export", pic.string(), "--out", (dir / "p.png").string(), "--bank", "4294967296"},
         2,
         "asset export: --bank '4294967296' must be a whole number in 0..4294967295"},
        {{"export", pic.string(), "--out", (dir / "p.png").string(), "--palette", text.string()},
         2,
         "asset export: palette '" + text.string() + "' must be a .PAL or .COL file"},
        {{"export", col.string(), "--out", (fresh / "p.png").string(), "--bank", "1"}, 1, "asset export: "},
        {{"export", (dir / "SHORT.256").string(), "--out", (fresh / "short.png").string()},
         1,
         "asset export: " + (dir / "SHORT.256").string() + ": "},
        {{"export", col.string(), "--out", "/dev/full/x/p.png"},
         1,
         "asset export: cannot create the folder /dev/full/x: Not a directory"},
        // A name longer than the system takes, of the file or of a folder to make, is refused
        // before any folder is made.
        {{"export", col.string(), "--out", (fresh / (std::string(300, 'x') + ".png")).string()},
         1,
         "asset export: cannot write '" + (fresh / (std::string(300, 'x') + ".png")).string() +
             "': File name too long"},
        {{"export", col.string(), "--out", (fresh / std::string(256, 'x') / "p.png").string()},
         1,
         "asset export: cannot write '" + (fresh / std::string(256, 'x') / "p.png").string() + "': File name too long"},
        {{"export", text.string(), "--out", (dir / "new" / "p.png").string()},
         1,
         "asset export: '" + text.string() + "' is not a recognised asset type"},
        {{"info", (dir / "missing.voc").string()}, 1, "asset info: " + (dir / "missing.voc").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const auto r = asset(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Messages that begin with "asset: " rather than "asset export: " must also bring the
        // usage text.
        if (c.exit_code == 2 && c.message.starts_with("asset: ")) {
            EXPECT_NE(r.err.find("usage: asset info <file>\n       asset export <file> --out"), std::string::npos);
        }
    }
    // One check after the loop is enough, because the folders these cases would have to make in
    // the temporary folder all lie under "new".
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    EXPECT_EQ(asset({"export", (dir / "gone.256").string(), "--out", (dir / "never" / "x.png").string()}).exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "never"));
    // A failed read leaves no output behind.
    EXPECT_EQ(asset({"export", (dir / "SHORT.256").string(), "--out", (dir / "short.png").string()}).exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "short.png"));
}

// An --out that is the asset or its palette, by its own name or through a link, is refused: the
// copy never replaces the file it is made from.
TEST(AssetCommand, NeverWritesOverWhatItReads) {
    TempDir dir;
    const auto voc = dir / "voice.voc";
    run_tool_ok({"sox", "-n", "-r", "11025", "-c", "1", "-b", "8", voc.string(), "synth", "0.1", "sine", "440"});
    const auto named_wav = dir / "voice.wav";
    // A Creative Voice sound under a .wav name: contents decide the type, and the name meets the
    // rule for --out, so the run gets as far as the same-file check. The links below end in .wav
    // and .png for the same reason.
    std::filesystem::copy_file(voc, named_wav);
    const auto pic = dir / "TITLE.256";
    write_file(pic, picture_256(2, 2, "abcd"));
    const auto col = dir / "PLT.COL";
    write_file(col, palette_bytes(true));
    std::filesystem::create_symlink(voc, dir / "link.wav");
    std::filesystem::create_symlink(col, dir / "link.png");
    const std::string voice = read_file(voc);
    const std::string palette = read_file(col);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"export", named_wav.string()}, named_wav.string()},
        {{"export", voc.string()}, (dir / "link.wav").string()},
        {{"export", pic.string(), "--palette", col.string()}, (dir / "link.png").string()},
        {{"export", col.string()}, (dir / "link.png").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " --out " + c.out);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", c.out});
        const auto r = asset(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("asset export: cannot write '" + c.out + "': it is a file being read"), std::string::npos)
            << r.err;
        // All three files are compared after each case, whichever was aimed at. A bare == inside
        // EXPECT_TRUE keeps binary contents out of the failure message.
        EXPECT_TRUE(read_file(voc) == voice);
        EXPECT_TRUE(read_file(named_wav) == voice);
        EXPECT_TRUE(read_file(col) == palette);
    }
    // Beside them the same exports are written.
    EXPECT_EQ(asset({"export", named_wav.string(), "--out", (dir / "copy.wav").string()}).exit_code, 0);
    EXPECT_EQ(asset({"export", pic.string(), "--palette", col.string(), "--out", (dir / "p.png").string()}).exit_code,
              0);
}

// A file's name, its sound's text and an --out given on the command line forge no line: each is
// shown escaped, and a long one cut.
TEST(AssetCommand, ShowsNamesAndTextsEscaped) {
    TempDir dir;
    // Mixes bytes that can steer a terminal or start a line: an escape sequence, CR and LF, U+0085
    // and U+2028 in UTF-8, and a lone 0x9b, which is not valid UTF-8. The raw literal below holds
    // real backslashes, as the output must.
    const std::string odd = "\x1b[2J\r\nFORGED\xc2\x85\xe2\x80\xa8\x9b";
    const std::string shown = R"(\x1b[2J\x0d\x0aFORGED\xc2\x85\xe2\x80\xa8\x9b)";
    const auto plain = dir / "plain.voc";
    run_tool_ok({"sox", "-n", "-r", "11025", "-c", "1", "-b", "8", plain.string(), "synth", "0.1", "sine", "440"});
    // A text block (type 5) of the odd text before the sound's blocks.
    const std::string voice = read_file(plain);
    const std::string text = odd + '\0';
    const auto voc = dir / ("v" + odd + ".voc");
    // The file header takes bytes 0 to 25, so the new block goes in at 26. The text is 18 bytes
    // and a NUL, giving the length 13 00 00 in hex; the NUL counts as text, so info shows it as
    // \x00.
    write_file(voc, voice.substr(0, 26) + '\x05' + le16(static_cast<std::uint16_t>(text.size())) + '\0' + text +
                        voice.substr(26));
    const auto pic = dir / "TITLE.256";
    write_file(pic, picture_256(2, 2, "abcd"));
    // About 124 KiB, under the 128 KiB Linux allows for a single argument, so the program still
    // starts and has to shorten the name itself.
    const std::string long_out = "o" + odd + std::string(124 * 1024, 'x');
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out, err;
    };
    const Case cases[] = {
        {{"info", voc.string()}, 0, (dir / "v").string() + shown + ".voc\n  type: Creative Voice sound\n", ""},
        {{"info", voc.string()}, 0, "  text: '" + shown + "\\x00'\n", ""},
        {{"export", pic.string(), "--out", "o" + odd + ".bmp"},
         2,
         "",
         "asset export: a .256 picture needs --out <file.png>, got 'o" + shown + ".bmp'\n"},
        {{"export", voc.string(), "--out", "o" + odd + ".png"},
         2,
         "",
         "asset export: a Creative Voice sound needs --out <file.wav>, got 'o" + shown + ".png'\n"},
        {{"export", pic.string(), "--out", long_out}, 2, "", "got 'o" + shown + "xxxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args.back().substr(0, 40)));
        const auto r = asset(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << testing::PrintToString(r.err.substr(0, 400));
        EXPECT_NE(r.out.find(c.out), std::string::npos) << testing::PrintToString(r.out.substr(0, 400));
        EXPECT_NE(r.err.find(c.err), std::string::npos) << testing::PrintToString(r.err.substr(0, 400));
        // Line feeds are normal in the output, so one is rejected only before FORGED, while ESC
        // and CR must not appear at all. The 8 KiB limit is what proves the long name was cut,
        // since its case matches just the beginning.
        for (const std::string& output : {r.out, r.err}) {
            EXPECT_EQ(output.find_first_of("\x1b\r"), std::string::npos)
                << testing::PrintToString(output.substr(0, 400));
            EXPECT_EQ(output.find("\nFORGED"), std::string::npos) << testing::PrintToString(output.substr(0, 400));
            EXPECT_EQ(output.find("\xc2\x85"), std::string::npos) << testing::PrintToString(output.substr(0, 400));
            EXPECT_LT(output.size(), 8u * 1024);
        }
    }
}

} // namespace
