/*
 * Checks the readers for IFF pictures (read_lbm), ByteRun1 data (decode_byterun1) and raw
 * 256-colour files (read_256). Small inputs are assembled in memory by the fixture helpers and
 * handed over as a MemorySource, whose name must reappear at the front of the error text. Larger
 * ones are made with netpbm in a temporary directory, and ffmpeg and ilbmtoppm decode the same
 * file as independent references. The error tables compare whole messages with their offsets and
 * sizes, so rewording a message or reordering the readers' checks makes them fail.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/picture.hpp>

#include "picture_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::formats;
namespace pics = vlm::test::pictures;
using pics::bmhd;
using pics::error_of;
using pics::iff_chunk;
using pics::iff_form;
using pics::MemorySource;
using namespace std::string_literals;

// Builds the vector from an iterator pair, so embedded zero bytes survive and chars above 0x7f
// arrive as 128 to 255.
std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}
std::string text_of(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

// An empty log yields an empty string, because back() on an empty vector is undefined.
std::string last_log_line() {
    const auto lines = vlm::log::recent_lines();
    return lines.empty() ? std::string() : lines.back();
}

TEST(Lbm, NetpbmIlbmMatchesFfmpegAndIlbmtoppm) {
    vlm::test::TempDir dir;
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        // 333 is no multiple of 16: every plane row carries padding bits.
        const auto path = pics::netpbm_ilbm(dir.path(), 333, 77, compressed, compressed ? "c" : "u");
        const Lbm lbm = read_lbm(FileSource(path));
        EXPECT_EQ(lbm.form, "ILBM");
        EXPECT_EQ(lbm.planes, 8);
        EXPECT_EQ(lbm.compression, compressed ? 1 : 0);
        EXPECT_EQ(lbm.image.width, 333u);
        EXPECT_EQ(lbm.image.height, 77u);
        ASSERT_EQ(lbm.image.pixels.size(), 333u * 77u);
        EXPECT_TRUE(lbm.has_palette);
        // A lower bound only, as the quantiser may settle on fewer than 256 colours. It still
        // ensures that the palette loop below compares a substantial number of entries.
        EXPECT_GT(lbm.colours, 200u);

        const pics::Pal8 oracle = pics::ffmpeg_pal8(path);
        EXPECT_TRUE(lbm.image.pixels == oracle.indices);
        // Stops at the number of colours the file supplied; entries past that are not defined by
        // its CMAP.
        for (std::uint32_t i = 0; i < lbm.colours; ++i)
            ASSERT_EQ(lbm.palette.entry(i), oracle.palette.entry(i)) << "entry " << i;

        // ilbmtoppm knows no indices, only RGB, so our pixels are expanded through our palette
        // before the comparison. This also catches an index error and a palette error that occur
        // together.
        const std::string rgb = pics::ppm_pixels(vlm::test::run_tool_ok({"ilbmtoppm", path.string()}));
        std::string ours;
        for (const std::uint8_t p : lbm.image.pixels)
            for (const std::uint8_t c : lbm.palette.entry(p))
                ours += static_cast<char>(c);
        // Compared as a bool because EXPECT_EQ would print both strings, 76923 bytes each, on a
        // mismatch.
        EXPECT_TRUE(rgb == ours);
    }
}

TEST(Lbm, PlanesMaskingAndPbm) {
    // A masked ILBM of 5 planes: the mask plane (all ones) must not leak into the pixels.
    auto picture = pics::random_picture(21, 9, 7);
    // Five planes hold values up to 31. Higher bits would be lost in the BODY and the comparison
    // with `picture` would fail.
    for (auto& p : picture.pixels)
        p &= 0x1f;
    for (const int compression : {0, 1}) {
        // The mask plane follows the five colour planes of each row. Taken for a sixth plane it
        // would set bit 5, turning a pixel of 0x03 into 0x23.
        std::string body = pics::ilbm_body(picture, 5, 1);
        // The body is coded as one piece here, so a run may cross the end of a row, unlike the
        // row-by-row coding in PbmMatchesFfmpeg.
        if (compression) body = pics::byterun1(body);
        const std::string file =
            iff_form("ILBM", iff_chunk("BMHD", bmhd(21, 9, 5, 1, static_cast<std::uint8_t>(compression), 3)) +
                                 iff_chunk("BODY", body));
        const Lbm lbm = read_lbm(MemorySource("MASKED.LBM", file));
        EXPECT_EQ(lbm.image, picture);
        EXPECT_EQ(lbm.masking, 1);
        EXPECT_EQ(lbm.transparent, 3);
        // Without a CMAP the reader must leave the palette at its default value and say so through
        // has_palette.
        EXPECT_FALSE(lbm.has_palette);
        EXPECT_EQ(lbm.palette, Palette{});
    }

    // 1 x 1, 8 planes: 16 BODY bytes, 18 with a mask plane.
    const IndexedImage one{1, 1, {0xa5}};
    // A plane row is padded to 16 bits, so a single pixel takes 2 bytes per plane: 8 planes make
    // 16 bytes, and the mask adds 2 more.
    const std::string plain = pics::ilbm_body(one, 8), masked = pics::ilbm_body(one, 8, 1);
    EXPECT_EQ(plain.size(), 16u);
    EXPECT_EQ(masked.size(), 18u);
    const auto one_file = [](std::uint8_t masking, const std::string& body) {
        return iff_form("ILBM", iff_chunk("BMHD", bmhd(1, 1, 8, masking)) + iff_chunk("BODY", body));
    };
    EXPECT_EQ(read_lbm(MemorySource("ONE", one_file(1, masked))).image, one);
    EXPECT_EQ(error_of([&] { read_lbm(MemorySource("ONE", one_file(1, masked.substr(0, 17)))); }),
              "ONE: uncompressed BODY has 17 bytes, expected 18");
    // A longer uncompressed BODY is used from its start.
    EXPECT_EQ(read_lbm(MemorySource("ONE", one_file(0, plain + "xyz"))).image, one);

    // PBM 3 x 1: rows padded to an even count; the pad byte is not a pixel.
    const std::string pbm = iff_form("PBM ", iff_chunk("BMHD", bmhd(3, 1, 8)) + iff_chunk("BODY", "\x01\x02\x03\x7f"));
    EXPECT_EQ(read_lbm(MemorySource("P.LBM", pbm)).image, (IndexedImage{3, 1, {1, 2, 3}}));
    // All three pixels are present, but the row's pad byte is not. The chunk's own IFF pad byte
    // does not help, since it is not counted in the chunk size.
    EXPECT_EQ(error_of([&] {
                  read_lbm(MemorySource(
                      "P.LBM", iff_form("PBM ", iff_chunk("BMHD", bmhd(3, 1, 8)) + iff_chunk("BODY", "\x01\x02\x03"))));
              }),
              "P.LBM: uncompressed BODY has 3 bytes, expected 4");
}

TEST(Lbm, PbmMatchesFfmpeg) {
    vlm::test::TempDir dir;
    const auto picture = pics::random_picture(35, 12, 3);
    // Coded row by row, as IFF writers do (ffmpeg decodes each row on its own).
    std::string body;
    // Each row is 35 pixels plus one zero to reach the even length of 36, and the pad byte is
    // coded together with its row.
    for (std::uint32_t y = 0; y < 12; ++y)
        body += pics::byterun1(text_of(picture.pixels).substr(y * 35, 35) + '\0');
    // The channels follow different formulas, so swapped channels show up. The third wraps at 256:
    // entry 100 is 100, 155 and 44, from 300 - 256.
    std::string cmap;
    for (int i = 0; i < 256; ++i)
        cmap += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 3)};
    const auto path = dir / "chunky.lbm";
    vlm::test::write_file(path, iff_form("PBM ", iff_chunk("BMHD", bmhd(35, 12, 8, 0, 1)) + iff_chunk("CMAP", cmap) +
                                                     iff_chunk("BODY", body)));
    const Lbm lbm = read_lbm(FileSource(path));
    const pics::Pal8 oracle = pics::ffmpeg_pal8(path);
    EXPECT_TRUE(lbm.image.pixels == oracle.indices);
    // Whole palettes can be compared here because the CMAP fills all 256 entries.
    EXPECT_EQ(lbm.palette, oracle.palette);
    EXPECT_EQ(lbm.colours, 256u);
}

TEST(Lbm, ChunkWalk) {
    const IndexedImage one{1, 1, {0x03}};
    const std::string header = iff_chunk("BMHD", bmhd(1, 1, 8));
    const std::string body = iff_chunk("BODY", pics::ilbm_body(one, 8));
    struct Case {
        std::string what;
        std::string chunks;
        std::uint32_t colours;
        bool has_palette;
        std::array<std::uint8_t, 3> entry1, entry2;
    };
    // Three CMAP bytes make one colour, so 6 bytes give 2 colours and entry 1 is {4, 5, 6}. 1000
    // bytes would give 333 and are capped at 256. Two bytes give no colour, yet the chunk still
    // counts as a palette. A second CMAP replaces the first completely, which is why entry 1 is
    // black again instead of {4, 5, 6}. The 3-byte ANNO is followed by a pad byte; a walk that did
    // not skip it would look for the CMAP header one byte too early.
    const Case cases[] = {
        {"CMAP of 6 bytes", iff_chunk("CMAP", "\1\2\3\4\5\6"), 2, true, {4, 5, 6}, {0, 0, 0}},
        {"CMAP of 1000 bytes", iff_chunk("CMAP", std::string(1000, '\x09')), 256, true, {9, 9, 9}, {9, 9, 9}},
        {"CMAP of 2 bytes", iff_chunk("CMAP", "\1\2"), 0, true, {0, 0, 0}, {0, 0, 0}},
        {"last CMAP counts",
         iff_chunk("CMAP", "\1\2\3\4\5\6") + iff_chunk("CMAP", "\7\7\7"),
         1,
         true,
         {0, 0, 0},
         {0, 0, 0}},
        {"odd unknown chunk is padded",
         iff_chunk("ANNO", "odd") + iff_chunk("CMAP", "\0\0\0\1\1\1"s),
         2,
         true,
         {1, 1, 1},
         {0, 0, 0}},
        {"no CMAP", "", 0, false, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Lbm lbm = read_lbm(MemorySource("W.LBM", iff_form("ILBM", header + c.chunks + body)));
        EXPECT_EQ(lbm.image, one);
        EXPECT_EQ(lbm.colours, c.colours);
        EXPECT_EQ(lbm.has_palette, c.has_palette);
        EXPECT_EQ(lbm.palette.entry(1), c.entry1);
        EXPECT_EQ(lbm.palette.entry(2), c.entry2);
    }

    // A FORM length beyond the file is cut back to the file's end.
    EXPECT_EQ(read_lbm(MemorySource("W.LBM", iff_form("ILBM", header + body, 0x7fffffff))).image, one);
    // A FORM length that ends before the BODY hides it.
    EXPECT_EQ(error_of([&] { read_lbm(MemorySource("W.LBM", iff_form("ILBM", header + body, 4 + 28))); }),
              "W.LBM: no BODY chunk");
}

TEST(Lbm, Errors) {
    const std::string header = iff_chunk("BMHD", bmhd(1, 1, 8));
    // 16 bytes is exactly what a 1x1 picture of 8 planes needs, so the BODY is not the cause of
    // the errors expected from the BMHD cases.
    const std::string body = iff_chunk("BODY", std::string(16, '\0'));
    const auto ilbm = [&](const std::string& bmhd_data, const std::string& type = "ILBM") {
        return iff_form(type, iff_chunk("BMHD", bmhd_data) + body);
    };
    struct Case {
        std::string file, error;
    };
    // Offsets follow from the layout: the FORM header takes 12 bytes, so BMHD sits at 0xc, and its
    // 28 bytes put BODY at 0x28. With 8 header and 16 data bytes the file ends at 64, one short of
    // the claimed 17. The 1x16385 case also has compression 2, so it fixes that the size is
    // checked first. In the last case 0xf0 repeats its byte 257 - 240 = 17 times, one more than
    // fits.
    const Case cases[] = {
        {"FORM\0\0\0\4ILB"s, "X.LBM: 11 bytes is too short for an IFF file"},
        {"LIST" + std::string(8, 'x'), "X.LBM: not an IFF file (expected 'FORM' at offset 0)"},
        {iff_form("ACBM", header + body), "X.LBM: FORM type 'ACBM' at offset 8 is neither ILBM nor PBM"},
        {iff_form("ILBM", ""), "X.LBM: no BMHD chunk"},
        {iff_form("ILBM", body), "X.LBM: no BMHD chunk"},
        {iff_form("ILBM", header), "X.LBM: no BODY chunk"},
        {iff_form("ILBM", header + "BODY" + pics::be32(17) + std::string(16, '\0')),
         "X.LBM: chunk 'BODY' at offset 0x28 claims 17 bytes but the file ends at 64"},
        {iff_form("ILBM", iff_chunk("BMHD", std::string(19, '\0')) + body),
         "X.LBM: BMHD chunk at 0xc is 19 bytes, needs 20"},
        {ilbm(bmhd(0, 1, 8)), "X.LBM: BMHD size 0x1 is not plausible"},
        {ilbm(bmhd(16385, 1, 8)), "X.LBM: BMHD size 16385x1 is not plausible"},
        {ilbm(bmhd(1, 16385, 8, 0, 2)), "X.LBM: BMHD size 1x16385 is not plausible"},
        {ilbm(bmhd(1, 1, 8, 0, 2)), "X.LBM: unsupported compression 2 (only 0 and 1)"},
        {ilbm(bmhd(1, 1, 0)), "X.LBM: 0 bitplanes are not supported (1..8)"},
        {ilbm(bmhd(1, 1, 24)), "X.LBM: 24 bitplanes are not supported (1..8)"},
        {ilbm(bmhd(1, 1, 4), "PBM "), "X.LBM: PBM with 4 planes is not supported (8)"},
        {iff_form("ILBM", iff_chunk("BMHD", bmhd(1, 1, 8, 0, 1)) + iff_chunk("BODY", "\xf0\x00"s)),
         "X.LBM: ByteRun1 data decodes to 17 bytes, expected 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of([&] { read_lbm(MemorySource("X.LBM", c.file)); }), c.error);
    }
}

TEST(Lbm, RefusesDeepAndTruncatedNetpbmFiles) {
    vlm::test::TempDir dir;
    const auto deep = dir / "deep.lbm";
    vlm::test::write_file(dir / "deep.ppm", "P6\n2 2\n255\n" + std::string("\x10\x20\x30\x40\x50\x60", 6) +
                                                std::string("\x70\x80\x90\xa0\xb0\xc0", 6));
    // The converter writes to standard output, so a shell is needed for the redirection; the
    // quotes keep the paths in one piece.
    vlm::test::run_tool_ok(
        {"sh", "-c", "ppmtoilbm -24force '" + (dir / "deep.ppm").string() + "' > '" + deep.string() + "'"});
    EXPECT_EQ(error_of([&] { read_lbm(FileSource(deep)); }), deep.string() + ": 24 bitplanes are not supported (1..8)");

    const auto path = pics::netpbm_ilbm(dir.path(), 64, 20, true);
    const std::string whole = vlm::test::read_file(path);
    // The uncut file must load, otherwise the errors below would prove nothing about the cuts.
    ASSERT_NO_THROW(read_lbm(MemorySource("T.LBM", whole)));
    const std::size_t body = whole.find("BODY");
    ASSERT_NE(body, std::string::npos);
    // Adds the 8-byte chunk header and the low two bytes of the big-endian size. That suffices
    // because 64x20 pixels in 8 planes are 1280 bytes before coding, far below 65536. The unsigned
    // char casts keep bytes from 0x80 up from turning negative.
    const std::size_t body_end =
        body + 8 + static_cast<unsigned char>(whole[body + 6]) * 256u + static_cast<unsigned char>(whole[body + 7]);
    ASSERT_LE(body_end, whole.size());
    // The cuts go from an empty file through one byte less than the FORM header and the header
    // alone to the early chunks, the BODY size field, the middle of its data and its last byte.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{30}, std::size_t{47},
                                  body + 6, (body + body_end) / 2, body_end - 1}) {
        SCOPED_TRACE(cut);
        const std::string error = error_of([&] { read_lbm(MemorySource("T.LBM", whole.substr(0, cut))); });
        // The wording depends on where the cut falls, so only the prefix is checked. That is
        // enough to tell an error from the "(no error)" text.
        EXPECT_TRUE(error.starts_with("T.LBM: ")) << error;
    }
}

TEST(ByteRun1, Decodes) {
    struct Case {
        std::string data;
        std::uint64_t size;
        std::string result;
    };
    // A control byte n above 0x80 repeats the next byte 257 - n times: 0xfe gives 3 and 0x81 gives
    // 128, the longest run. Below 0x80 it copies n + 1 bytes, so 0x01 copies "AB". 0x80 does
    // nothing, and is accepted even after the output is complete.
    const Case cases[] = {
        {"\xfe\x07", 3, "\x07\x07\x07"},
        {"\x80\x01\x41\x42\x80", 2, "AB"},
        {"\x81\x09\x00\x33"s, 129, std::string(128, '\x09') + "\x33"},
        {"\x80", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(decode_byterun1(bytes_of(c.data), c.size, "B")), c.result);

    // A run covers at most 128 bytes, so the 700 equal bytes need at least six repeats. The round
    // trip relies on the fixture's encoder, whereas the table above was coded by hand.
    const std::string random = vlm::test::random_bytes(5000, 9) + std::string(700, 'z');
    EXPECT_EQ(text_of(decode_byterun1(bytes_of(pics::byterun1(random)), random.size(), "B")), random);
}

TEST(ByteRun1, Errors) {
    struct Case {
        std::string data;
        std::uint64_t size;
        std::string error;
    };
    // In the first case 0x02 asks for 3 literal bytes and only 2 follow. In the third, a complete
    // one-byte literal takes offsets 0 and 1, so the repeat code without a value is reported at
    // offset 2.
    const Case cases[] = {
        {"\x02\x01\x02", 3, "BODY.LBM: ByteRun1 literal run of 3 bytes at BODY offset 0 runs past the end (3 bytes)"},
        {"\x80", 1, "BODY.LBM: ByteRun1 BODY ends after 0 of 1 bytes"},
        {"\x00\x05\xfd"s, 5, "BODY.LBM: ByteRun1 repeat at BODY offset 2 has no value byte"},
        {"\xfe\x07", 2, "BODY.LBM: ByteRun1 data decodes to 3 bytes, expected 2"},
        // A tiny BODY that claims a huge picture fails at its end instead of allocating the claim.
        {"\x81\x00"s, std::uint64_t{1} << 40, "BODY.LBM: ByteRun1 BODY ends after 128 of 1099511627776 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { decode_byterun1(bytes_of(c.data), c.size, "BODY.LBM"); }), c.error);
}

TEST(Raw256, ReadsHeaderAndPixels) {
    const std::string pixels = vlm::test::random_bytes(320 * 200, 4);
    // Puts a known line at the end of the log. If it is still last after the read, read_256 logged
    // nothing.
    VLM_LOG("formats", warn, "marker");
    // The two bytes of the flags differ, so reading them in the wrong order would give 0x0201.
    const Image256 exact = read_256(MemorySource("TITLE.256", pics::file_256("TITLE", 0x0102, 320, 200, pixels)));
    // The name keeps its full 12 bytes, zero padding included; the explicit length stops the
    // literal from being cut at the first zero.
    EXPECT_EQ(exact.name, std::string("TITLE\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(exact.flags, 0x0102);
    EXPECT_EQ(exact.header[12], 0x55);
    EXPECT_EQ(exact.header[30], 0x34);
    EXPECT_EQ(exact.image.width, 320u);
    EXPECT_EQ(exact.image.height, 200u);
    EXPECT_EQ(text_of(exact.image.pixels), pixels);
    EXPECT_EQ(exact.trailing, 0u);
    EXPECT_TRUE(last_log_line().ends_with("marker")) << last_log_line(); // no warning for an exact size

    // Width and height are stored height first; a non-square picture shows the order.
    const Image256 tall = read_256(MemorySource("TALL.256", pics::file_256("T", 0, 2, 3, "abcdef")));
    EXPECT_EQ(tall.image, (IndexedImage{2, 3, bytes_of("abcdef")}));

    // Surplus bytes are tolerated with a warning, while a file that is too short is an error. The
    // expected size is 32 header bytes + 320 * 200 = 64032.
    const Image256 padded =
        read_256(MemorySource("TITLE.256", pics::file_256("TITLE", 0, 320, 200, pixels + "12345678")));
    EXPECT_EQ(padded.trailing, 8u);
    EXPECT_EQ(text_of(padded.image.pixels), pixels);
    EXPECT_TRUE(last_log_line().ends_with(
        "TITLE.256: 8 unexpected bytes after the 320x200 pixel data (expected size 64032, actual 64040)"))
        << last_log_line();
}

TEST(Raw256, Errors) {
    struct Case {
        std::string file, error;
    };
    // The last case needs 32 + 4 * 4 = 48 bytes and is given 32 + 15 = 47. A size of zero is
    // refused on either axis.
    const Case cases[] = {
        {std::string(31, '\0'), "P.256: .256 file is 31 bytes, shorter than its 32-byte header"},
        {pics::file_256("P", 0xbeef, 0, 10, ""), "P.256: header says 0x10 pixels (flags 0xbeef)"},
        {pics::file_256("P", 0, 4, 0, ""), "P.256: header says 4x0 pixels (flags 0x0)"},
        {pics::file_256("P", 0, 4, 4, std::string(15, 'x')),
         "P.256: header says 4x4 = 48 bytes in total, file has only 47"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { read_256(MemorySource("P.256", c.file)); }), c.error);
}

} // namespace
