/*
 * Tests read_png and inflate_exact on PNG files that a script builds from JSON descriptions. Valid
 * pictures are decoded twice, by read_png and by pngtopam, and compared pixel by pixel; a few tiny
 * ones with known samples pin down which fields of PngImage are filled for which colour type.
 * Refusals are compared by their message, so a change of wording, or of which check comes first,
 * shows up here. The last two tests cut, alter or pick out the bytes themselves instead of leaving
 * the damage to the script. Files are written to a TempDir, but read_png gets their bytes and a
 * name for its messages, not the path.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <format_error_text.hpp>
#include <test_support.hpp>
#include <vlm/content/png.hpp>

#include "png_fixtures.hpp"

namespace {

using vlm::content::PngImage;
using vlm::content::PngLimits;
using vlm::content::read_png;
using vlm::content::test::make_png;
using vlm::content::test::make_pngs;
using vlm::content::test::Pam;
using vlm::content::test::pngtopam;
using vlm::test::format_error_of;
using vlm::test::TempDir;

// A 0 for width or height accepts any size. 16'777'216 is 4096 * 4096, so this limit on the pixel
// count cannot refuse a picture that the limit of 4096 per side lets through.
constexpr PngLimits any_size{0, 0, 16'777'216};

// The PNG files of a table of cases, each described by its `spec`, as file i of the folder.
template <typename Case, std::size_t N>
std::vector<std::vector<std::uint8_t>> make_case_pngs(const TempDir& dir, const Case (&cases)[N]) {
    // The specs keep the order of the table, so file i belongs to cases[i]; the loops below depend
    // on that when they pair files with expectations.
    std::vector<std::string> specs;
    for (const auto& c : cases)
        specs.emplace_back(c.spec);
    return make_pngs(dir.path(), specs);
}

// Our samples against netpbm's: greyscale keeps its bit depth in both, indexed pictures are
// compared through their palette and tRNS, RGB with a colour key only in its colours, because
// netpbm applies the key and we do not.
void expect_pngtopam_pixels(const PngImage& image, const Pam& pam) {
    // The sizes come first because the loop indexes both sample buffers with one pixel number. A
    // failed ASSERT leaves just this function, so the caller goes on with its next file.
    ASSERT_EQ(pam.width, image.width);
    ASSERT_EQ(pam.height, image.height);
    const std::size_t count = std::size_t{image.width} * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        // The trace is the pixel number counted row by row: in a picture 13 wide, 30 is column 4
        // of row 2.
        SCOPED_TRACE(i);
        // A pixel takes depth bytes in the reference. At depth 4, pixel 3 starts at byte 12.
        const std::uint8_t* want = pam.samples.data() + i * pam.depth;
        if (image.colour_type == vlm::content::png_grey) {
            // netpbm's maxval tells the bit depth: 4-bit samples run from 0 to 15 in both
            // decoders. Just want[0] is compared, so an alpha sample that netpbm adds after the
            // grey one does not matter.
            ASSERT_EQ(pam.maxval, (1u << image.bit_depth) - 1);
            ASSERT_EQ(image.pixels[i], want[0]);
        } else if (image.colour_type == vlm::content::png_indexed) {
            const std::uint8_t index = image.pixels[i];
            // Must hold before the palette is read below, or a bad index would read past its end.
            ASSERT_LT(index, image.palette.size());
            // tRNS may be shorter than the palette, and entries after its end are opaque. With 12
            // colours and tRNS 0, 128, 7, the indexes 3 to 11 get alpha 255.
            const std::uint8_t alpha = index < image.alpha.size() ? image.alpha[index] : 255;
            ASSERT_EQ(pam.depth, 4u);
            ASSERT_EQ((std::vector<std::uint8_t>{image.palette[index][0], image.palette[index][1],
                                                 image.palette[index][2], alpha}),
                      std::vector<std::uint8_t>(want, want + 4));
        } else {
            ASSERT_EQ(pam.depth, 4u);
            const std::uint8_t* got = image.rgba.data() + i * 4;
            // For a pixel that matches the colour key netpbm gives alpha 0 while read_png leaves
            // 255, so alpha is left out of this comparison and checked on its own below.
            const std::size_t compared = image.has_colour_key ? 3 : 4;
            ASSERT_EQ(std::vector<std::uint8_t>(got, got + compared), std::vector<std::uint8_t>(want, want + compared));
            if (image.has_colour_key) {
                ASSERT_EQ(got[3], 255);
            }
        }
    }
}

// The table covers the packed bit depths at widths that do not fill the last byte of a row, the
// five row filters, tRNS and PLTE in their permitted places, image data split over several chunks,
// and the largest side of 4096 in both directions. A 1-bit row of 13 pixels takes two bytes and
// leaves three bits of padding, which must not turn up as pixels.
TEST(Png, DecodesWhatPngtopamDecodes) {
    struct Case {
        const char* what;
        const char* spec;
    };
    // clang-format off
    const Case cases[] = {
        {"grey 1-bit",            R"({"width": 13, "height": 7, "colour_type": 0, "bit_depth": 1})"},
        {"grey 2-bit",            R"({"width": 11, "height": 5, "colour_type": 0, "bit_depth": 2})"},
        {"grey 4-bit odd width",  R"({"width": 9, "height": 6, "colour_type": 0, "bit_depth": 4})"},
        {"grey 8-bit",            R"({"width": 17, "height": 9, "colour_type": 0})"},
        {"indexed 1-bit",         R"({"width": 19, "height": 4, "bit_depth": 1, "palette": 2})"},
        {"indexed 2-bit",         R"({"width": 7, "height": 7, "bit_depth": 2, "palette": 4})"},
        {"indexed 4-bit odd",     R"({"width": 5, "height": 8, "bit_depth": 4, "palette": 16})"},
        {"indexed 8-bit 256",     R"({"width": 33, "height": 21, "palette": 256})"},
        {"indexed short tRNS",    R"({"width": 8, "height": 8, "palette": 12, "trns": [0, 128, 7]})"},
        {"RGB",                   R"({"width": 23, "height": 11, "colour_type": 2})"},
        {"RGBA",                  R"({"width": 29, "height": 13, "colour_type": 6})"},
        {"RGB with PLTE",         R"({"width": 6, "height": 6, "colour_type": 2, "palette": 5})"},
        {"RGB colour key",        R"({"width": 6, "height": 4, "colour_type": 2, "trns": [0, 1, 0, 2, 0, 3]})"},
        {"grey colour key",       R"({"width": 6, "height": 4, "colour_type": 0, "trns": [0, 1]})"},
        {"one filter per row 0",  R"({"width": 40, "height": 5, "colour_type": 6, "filters": [0]})"},
        {"Sub only",              R"({"width": 40, "height": 5, "colour_type": 6, "filters": [1]})"},
        {"Up only",               R"({"width": 40, "height": 5, "colour_type": 2, "filters": [2]})"},
        {"Average only",          R"({"width": 40, "height": 5, "colour_type": 6, "filters": [3]})"},
        {"Paeth only",            R"({"width": 40, "height": 5, "colour_type": 2, "filters": [4]})"},
        {"Paeth on 1-bit",        R"({"width": 30, "height": 6, "colour_type": 0, "bit_depth": 1, "filters": [4, 3]})"},
        {"IDAT in five chunks",   R"({"width": 50, "height": 20, "colour_type": 6, "idat_split": 5})"},
        {"IDAT with an empty one", R"({"width": 20, "height": 9, "idat_split": 2, "palette": 9,
                                      "order": ["IHDR", "PLTE", "tEXt", "IDAT0", "IDAT", "IEND"],
                                      "extra_data": {"tEXt": "436f6d6d656e7400686921"}})"},
        {"4096 wide",             R"({"width": 4096, "height": 1, "colour_type": 0, "bit_depth": 1})"},
        {"4096 high",             R"({"width": 1, "height": 4096, "colour_type": 0, "bit_depth": 2})"},
    };
    // clang-format on
    TempDir dir;
    const auto files = make_case_pngs(dir, cases);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto path = dir / (std::to_string(i) + ".png");
        // pngcheck judges the fixture first, so a malformed file is not mistaken for a fault of
        // the decoder.
        vlm::test::run_tool_ok({"pngcheck", "-q", path.string()});
        const PngImage image = read_png(files[i], "t.png", any_size);
        expect_pngtopam_pixels(image, pngtopam(path));
    }
}

TEST(Png, KeepsWhatTheFileSays) {
    TempDir dir;
    const auto indexed =
        read_png(make_png(dir / "i.png", R"({"width": 3, "height": 2, "bit_depth": 4, "palette": [[1, 2, 3], [4, 5, 6]],
                                    "trns": [9], "samples": [0, 1, 1, 0, 0, 1]})"),
                 "i.png", any_size);
    EXPECT_EQ(indexed.colour_type, 3);
    EXPECT_EQ(indexed.bit_depth, 4);
    // Samples are unpacked to one byte per pixel. A row of three 4-bit samples is stored in two
    // bytes, and the unused half byte is dropped, which leaves 6 values for 3 x 2.
    EXPECT_EQ(indexed.pixels, (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(indexed.palette.size(), 2u);
    EXPECT_EQ(indexed.palette[1], (std::array<std::uint8_t, 3>{4, 5, 6}));
    // The alpha list keeps the length of tRNS and is not filled up to the palette's 2 entries, so
    // a reader must treat a missing entry as 255.
    EXPECT_EQ(indexed.alpha, (std::vector<std::uint8_t>{9}));
    // Indexed pictures fill pixels and palette and leave rgba empty; for RGB below it is pixels
    // that stays empty.
    EXPECT_TRUE(indexed.rgba.empty());
    EXPECT_FALSE(indexed.has_colour_key);

    // 1-bit greyscale gives 0 and 1, not 0 and 255.
    const auto grey =
        read_png(make_png(dir / "g.png",
                          R"({"width": 4, "height": 1, "colour_type": 0, "bit_depth": 1, "samples": [1, 0, 0, 1]})"),
                 "g.png", any_size);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{1, 0, 0, 1}));

    // A colour key is only noted; the RGB picture decodes as without it and keeps its PLTE.
    const auto rgb = read_png(make_png(dir / "c.png", R"({"width": 2, "height": 1, "colour_type": 2, "palette": 3,
                                                          "trns": [0, 0, 0, 0, 0, 0], "samples": [0, 0, 0, 9, 8, 7]})"),
                              "c.png", any_size);
    EXPECT_TRUE(rgb.has_colour_key);
    // The first pixel is exactly the key colour (0, 0, 0) and still gets alpha 255. Callers that
    // care about the key have to look at has_colour_key.
    EXPECT_EQ(rgb.rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 9, 8, 7, 255}));
    EXPECT_EQ(rgb.palette.size(), 3u);
    EXPECT_TRUE(rgb.pixels.empty());

    // IDAT chunks need not be adjacent.
    const std::string split = R"({"width": 20, "height": 9, "colour_type": 6, "idat_split": 2, "order": )";
    // split ends in the middle of the JSON object, and each use adds its own chunk order and the
    // closing brace. Size and colour type stay the same, so the decoded pixels must be equal
    // however the chunks are laid out.
    const auto adjacent = read_png(make_png(dir / "a.png", split + R"(["IHDR", "IDAT", "IEND"]})"), "a", any_size);
    const auto apart =
        read_png(make_png(dir / "b.png",
                          split + R"(["IHDR", "IDAT:0", "tEXt", "IDAT:1", "IEND"], "extra_data": {"tEXt": "4100"}})"),
                 "b", any_size);
    EXPECT_EQ(apart.rgba, adjacent.rgba);

    // Bytes after IEND are never looked at, damaged chunks included.
    const auto tail = read_png(
        make_png(dir / "t.png", split + R"(["IHDR", "IDAT", "IEND"], "tail": "0000000549444154ffffffffff00"})"), "t",
        any_size);
    EXPECT_EQ(tail.rgba, adjacent.rgba);
}

// Each row breaks a rule of the format or of the given limits, or sits just inside one and expects
// "(no error)". Several files could be faulted for more than one thing, so the expected message
// also fixes which check speaks first: a tRNS placed before PLTE is measured against a palette of
// 0 entries, and a wrong CRC is reported even for a chunk type such as zzZz that the decoder has
// no use for.
TEST(Png, Refusals) {
    struct Case {
        const char* spec;
        // Width, height and the largest pixel count. {64, 0, 1000} wants 64 wide and any height,
        // so 65 x 3 fails with "expected 64 x any". The count is inclusive: 10 x 10 is refused at
        // 99 and accepted at 100.
        PngLimits limits;
        // Offsets in the messages count from the start of the file to the chunk's length field.
        // The signature takes 8 bytes and IHDR 12 + 13, so the next chunk starts at 33. A PLTE of
        // 16 colours takes 12 + 48 bytes, which puts the one after it at 93. For the damaged
        // streams, a 3 x 2 greyscale picture needs 2 * (1 + 3) = 8 bytes, counting the filter byte
        // of each row. zlib status 1 means that the stream reached its end, 0 that it had more to
        // give, and -5 that input ran out; 8 correct bytes are still refused when the end is
        // missing.
        std::string error;
    };
    // Shared by the two rows that refuse a colour type as such, whatever its bit depth.
    const std::string art_types = "; mod art must be indexed (colour type 3), 1-bit to 8-bit greyscale, or 8-bit "
                                  "RGB / RGBA (HD art only)";
    // clang-format off
    const Case cases[] = {
        {R"({"width": 2, "height": 2, "colour_type": 2, "bit_depth": 16})", any_size,
         "t.png: RGB with 16 bits per channel, expected 8"},
        {R"({"width": 2, "height": 2, "colour_type": 6, "bit_depth": 4})", any_size,
         "t.png: RGBA with 4 bits per channel, expected 8"},
        {R"({"width": 2, "height": 2, "colour_type": 4})", any_size, "t.png: colour type 4 (grey + alpha)" + art_types},
        {R"({"width": 2, "height": 2, "colour_type": 5, "samples": [1, 2, 3, 4]})", any_size,
         "t.png: colour type 5 (unknown)" + art_types},
        {R"({"width": 2, "height": 2, "colour_type": 0, "bit_depth": 16, "samples": [1, 2, 3, 4, 5, 6, 7, 8]})", any_size,
         "t.png: bit depth 16, expected 1, 2, 4 or 8"},
        {R"({"width": 2, "height": 2, "colour_type": 3, "bit_depth": 3, "samples": [1, 2, 3, 4]})", any_size,
         "t.png: bit depth 3, expected 1, 2, 4 or 8"},
        {R"({"width": 2, "height": 2, "interlace": 1})", any_size,
         "t.png: compression 0, filter 0, interlace 1; expected 0, 0, 0 (interlaced PNG files are not supported)"},
        {R"({"width": 2, "height": 2, "compression": 1, "filter_method": 2})", any_size,
         "t.png: compression 1, filter 2, interlace 0; expected 0, 0, 0 (interlaced PNG files are not supported)"},
        {R"({"width": 4097, "height": 1, "colour_type": 0, "bit_depth": 1})", any_size,
         "t.png: size 4097 x 1, allowed 1..4096 per side"},
        {R"({"width": 0, "height": 1, "colour_type": 0})", any_size, "t.png: size 0 x 1, allowed 1..4096 per side"},
        {R"({"width": 65, "height": 3})", {64, 0, 1000}, "t.png: size 65 x 3, expected 64 x any"},
        {R"({"width": 64, "height": 3})", {64, 4, 1000}, "t.png: size 64 x 3, expected 64 x 4"},
        {R"({"width": 5, "height": 3})", {0, 3, 1000}, "(no error)"},
        {R"({"width": 10, "height": 10})", {0, 0, 99}, "t.png: size 10 x 10 = 100 pixels, at most 99 allowed here"},
        {R"({"width": 10, "height": 10})", {10, 10, 100}, "(no error)"},
        {R"({"width": 2, "height": 2, "order": ["tEXt", "IHDR", "PLTE", "IDAT", "IEND"]})", any_size,
         "t.png: first chunk is tEXt, expected IHDR"},
        {R"({"width": 2, "height": 2, "order": ["IHDR", "IHDR", "PLTE", "IDAT", "IEND"]})", any_size,
         "t.png: second IHDR chunk at offset 33"},
        {R"({"width": 2, "height": 2, "order": ["IHDR", "PLTE", "PLTE", "IDAT", "IEND"]})", any_size,
         "t.png: PLTE at offset 93 is the second PLTE chunk"},
        {R"({"width": 2, "height": 2, "order": ["IHDR", "PLTE", "IDAT", "PLTE", "IEND"]})", any_size,
         "t.png: PLTE at offset 119 comes after the image data"},
        {R"({"width": 2, "height": 2, "palette": 0, "order": ["IHDR", "PLTE", "IDAT", "IEND"],
             "extra_data": {"PLTE": ""}})", any_size, "t.png: PLTE has 0 bytes, expected 3..768 and a multiple of 3"},
        {R"({"width": 2, "height": 2, "palette": 0, "order": ["IHDR", "PLTE", "IDAT", "IEND"],
             "extra_data": {"PLTE": "01020304"}})", any_size, "t.png: PLTE has 4 bytes, expected 3..768 and a multiple of 3"},
        {R"({"width": 2, "height": 2, "palette": 257, "max_index": 1})", any_size,
         "t.png: PLTE has 771 bytes, expected 3..768 and a multiple of 3"},
        {R"({"width": 2, "height": 2, "palette": 3, "trns": [1, 2, 3, 4]})", any_size,
         "t.png: tRNS has 4 entries, the palette 3 (tRNS must follow PLTE and may not be longer)"},
        {R"({"width": 2, "height": 2, "palette": 3, "trns": [1], "order": ["IHDR", "tRNS", "PLTE", "IDAT", "IEND"]})",
         any_size, "t.png: tRNS has 1 entries, the palette 0 (tRNS must follow PLTE and may not be longer)"},
        {R"({"width": 2, "height": 2, "bad_crc": "IDAT"})", any_size, "t.png: chunk IDAT at offset 93 has a wrong CRC"},
        {R"({"width": 2, "height": 2, "bad_crc": "zzZz", "order": ["IHDR", "PLTE", "zzZz", "IDAT", "IEND"]})", any_size,
         "t.png: chunk zzZz at offset 93 has a wrong CRC"},
        {R"({"width": 2, "height": 2, "bad_crc": "IEND"})", any_size, "t.png: chunk IEND at offset 119 has a wrong CRC"},
        {R"({"width": 2, "height": 2, "order": ["IHDR", "PLTE", "IDAT0", "IEND"]})", any_size,
         "t.png: truncated PNG (no image data)"},
        {R"({"width": 2, "height": 2, "order": ["IHDR", "PLTE", "IDAT"]})", any_size, "t.png: truncated PNG (no IEND)"},
        {R"({"width": 2, "height": 2, "order": ["IHDR", "IDAT", "IEND"]})", any_size,
         "t.png: indexed PNG without a PLTE chunk"},
        {R"({"width": 3, "height": 2, "colour_type": 0, "raw_extra": 1})", any_size,
         "t.png: image data is damaged (zlib status 1, more than 8 bytes, expected 8)"},
        {R"({"width": 3, "height": 2, "colour_type": 0, "raw_extra": 100000})", any_size,
         "t.png: image data is damaged (zlib status 0, more than 8 bytes, expected 8)"},
        {R"({"width": 3, "height": 2, "colour_type": 0, "raw_cut": 3})", any_size,
         "t.png: image data is damaged (zlib status 1, 5 bytes, expected 8)"},
        {R"({"width": 3, "height": 2, "colour_type": 0, "zcut": 2})", any_size,
         "t.png: image data is damaged (zlib status -5, 8 bytes, expected 8)"},
        {R"({"width": 3, "height": 2, "colour_type": 0, "filters": [1, 5]})", any_size,
         "t.png: row 1 has filter type 5, expected 0..4"},
    };
    // clang-format on
    TempDir dir;
    const auto files = make_case_pngs(dir, cases);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].spec);
        // Accepted rows need no branch of their own, because format_error_of yields "(no error)"
        // when nothing is thrown.
        EXPECT_EQ(format_error_of([&] { (void)read_png(files[i], "t.png", cases[i].limits); }), cases[i].error);
    }
}

TEST(Png, ShortAndCutFiles) {
    const std::vector<std::uint8_t> signature = {137, 80, 78, 71, 13, 10, 26, 10};
    // A chunk takes at least 12 bytes for length, type and CRC, so a file needs 8 + 12 = 20 bytes
    // before a first chunk can fit. Sizes 0 to 7 cut the signature short, empty input included; 8
    // to 19 keep it and add up to 11 zero bytes.
    for (std::size_t size = 0; size < 20; ++size) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes = signature;
        bytes.resize(size, 0);
        EXPECT_EQ(format_error_of([&] { (void)read_png(bytes, "s", any_size); }),
                  size < 8 ? "s: not a PNG file" : "s: truncated PNG (no IHDR)");
    }
    std::vector<std::uint8_t> other = signature;
    other[1] = 'Q';
    // 40 bytes are long enough for signature and IHDR, so the changed letter and not the length
    // must cause the refusal.
    other.resize(40);
    EXPECT_EQ(format_error_of([&] { (void)read_png(other, "s", any_size); }), "s: not a PNG file");

    TempDir dir;
    const auto whole = make_png(dir / "w.png", R"({"width": 30, "height": 30, "colour_type": 6})");
    // IDAT starts at offset 33; cut in its data, the chunk claims more than is left.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 100);
    // Chunk lengths are stored with the highest byte first. After the cut, 100 - 33 - 12 = 55
    // bytes remain for data, once length, type and CRC are taken off.
    const std::uint64_t length = std::uint64_t{whole[33]} << 24 | whole[34] << 16 | whole[35] << 8 | whole[36];
    EXPECT_EQ(format_error_of([&] { (void)read_png(cut, "s", any_size); }),
              "s: chunk at offset 33 claims " + std::to_string(length) + " bytes, only 55 left");
    // A tail shorter than a chunk is never looked at.
    const std::vector<std::uint8_t> no_end(whole.begin(), whole.end() - 1);
    // IEND has no data and takes 12 bytes. Without its last byte 11 remain, too few for a chunk,
    // so the message is about a missing IEND and not about a CRC.
    EXPECT_EQ(format_error_of([&] { (void)read_png(no_end, "s", any_size); }), "s: truncated PNG (no IEND)");
}

TEST(Png, InflatesExactly) {
    TempDir dir;
    // The image data of a 3 x 2 greyscale picture: 2 rows of 1 + 3 bytes.
    const auto png = make_png(dir / "z.png", R"({"width": 3, "height": 2, "colour_type": 0})");
    const std::uint32_t length = png[33] << 24 | png[34] << 16 | png[35] << 8 | png[36];
    // The data of IDAT begins 8 bytes after the chunk at 33, behind length and type. The span only
    // points into png, which has to outlive it.
    const std::span<const std::uint8_t> stream(png.data() + 41, length);
    EXPECT_EQ(vlm::content::inflate_exact(stream, 8, "z").size(), 8u);
    // The status is 1 here although the size is wrong: reaching the end of the stream is not
    // enough, the byte count must match too, in both directions.
    EXPECT_EQ(format_error_of([&] { (void)vlm::content::inflate_exact(stream, 7, "z"); }),
              "z: image data is damaged (zlib status 1, more than 7 bytes, expected 7)");
    EXPECT_EQ(format_error_of([&] { (void)vlm::content::inflate_exact(stream, 9, "z"); }),
              "z: image data is damaged (zlib status 1, 8 bytes, expected 9)");
    // How many bytes half a stream yields depends on how it was compressed, so the comparison
    // stops before that number. rfind with position 0 gives 0 exactly when the text starts with
    // the prefix.
    EXPECT_EQ(format_error_of([&] {
                  (void)vlm::content::inflate_exact(stream.first(length / 2), 8, "z");
              }).rfind("z: image data is damaged (zlib status -5, ", 0),
              0u);
    // Bytes of 0xff do not form a valid zlib header, so inflating fails with -3 (data error)
    // before any output.
    const std::vector<std::uint8_t> junk(20, 0xff);
    EXPECT_EQ(format_error_of([&] { (void)vlm::content::inflate_exact(junk, 8, "z"); }),
              "z: image data is damaged (zlib status -3, 0 bytes, expected 8)");
}

} // namespace
