/*
 * Checks the PNG encoders, the CRC-32 and Adler-32 they depend on, and write_file. Tiny pictures
 * are compared byte for byte after chunks_of has split the file and verified its lengths and CRCs.
 * Larger ones are written to a temporary directory, where pngcheck and ImageMagick have to accept
 * and decode them, and python's zlib supplies reference checksums. The expected streams use
 * uncompressed deflate blocks, so their sizes can be worked out by hand.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/checksum.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/formats/write_file.hpp>

#include "picture_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::formats;
namespace pics = vlm::test::pictures;
using pics::error_of;
using namespace std::string_literals;

// The span only refers to the string's memory. A temporary argument is therefore fine within a
// single expression, but the span must not be kept beyond it.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

// Length and CRC are not stored, since chunks_of has already compared them with the data.
struct Chunk {
    std::string type, data;
};

// Splits a PNG into its chunks, checking lengths and CRCs on the way.
std::vector<Chunk> chunks_of(const std::string& png) {
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::vector<Chunk> chunks;
    std::size_t p = 8;
    // Each char goes through uint8_t first. A signed char of 0x80 or more would otherwise be
    // sign-extended and set all the higher bits of the result.
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
    };
    // 12 bytes is the smallest chunk: length, type and CRC with no data, as in IEND.
    while (p + 12 <= png.size()) {
        const std::uint32_t length = be32(p);
        Chunk c{png.substr(p + 4, 4), png.substr(p + 8, length)};
        // The CRC covers type and data but not the length field, hence the start at p + 4 and the
        // size 4 + length.
        EXPECT_EQ(be32(p + 8 + length), crc32_update(span_of(png.substr(p + 4, 4 + length)), 0)) << c.type;
        chunks.push_back(std::move(c));
        p += 12 + length;
    }
    // The last chunk must end exactly at the end of the file; leftover bytes or an incomplete
    // chunk fail here.
    EXPECT_EQ(p, png.size());
    return chunks;
}

// The zlib stream runs on across IDAT borders, so it can only be examined once the pieces are
// joined.
std::string idat_stream(const std::vector<Chunk>& chunks) {
    std::string z;
    for (const auto& c : chunks)
        if (c.type == "IDAT") z += c.data;
    return z;
}

// pngcheck must accept the file, and ImageMagick must decode it to exactly these RGBA bytes.
void expect_decodes_to(const std::filesystem::path& png, const std::vector<std::uint8_t>& rgba) {
    // run_tool hands back the exit code instead of insisting on success, so a failure can show
    // pngcheck's own output.
    const auto check = vlm::test::run_tool({"pngcheck", "-v", png.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
    // Decoding to 8-bit RGBA gives palette, 1-bit and RGBA files one common form to compare.
    const std::string decoded = vlm::test::run_tool_ok({"convert", png.string(), "-depth", "8", "rgba:-"});
    EXPECT_TRUE(decoded == text_of(rgba)) << decoded.size() << " vs " << rgba.size();
}

TEST(Checksums, KnownValuesAndZlib) {
    EXPECT_EQ(crc32_update(span_of("IEND"), 0), 0xAE426082u);
    EXPECT_EQ(crc32_update(span_of("123456789"), 0), 0xCBF43926u);
    // Feeding the first result back in as the start value must equal one pass over the joined
    // bytes, which lets a CRC be computed piece by piece.
    EXPECT_EQ(crc32_update(span_of("6789"), crc32_update(span_of("12345"), 0)), 0xCBF43926u);
    EXPECT_EQ(crc32_update({}, 0), 0u);
    EXPECT_EQ(adler32(span_of("Wikipedia")), 0x11E60398u);
    // Adler-32 starts at 1, so empty input gives 1, whereas the CRC of empty input is 0.
    EXPECT_EQ(adler32({}), 1u);

    // Long runs of 0xff stress the deferred modulo of Adler-32; python's zlib is the oracle.
    vlm::test::TempDir dir;
    const std::string data = vlm::test::random_bytes(300'000, 5) + std::string(100'000, '\xff');
    vlm::test::write_file(dir / "data", data);
    const std::string expected = vlm::test::run_tool_ok(
        {"python3", "-c", "import sys,zlib; d=open(sys.argv[1],'rb').read(); print(zlib.crc32(d), zlib.adler32(d))",
         (dir / "data").string()});
    EXPECT_EQ(std::to_string(crc32_update(span_of(data), 0)) + " " + std::to_string(adler32(span_of(data))) + "\n",
              expected);
}

// Short and long inputs take different ways through the CRC: every length around the switch, at
// every alignment, and pieces that cross it, against python's zlib.
TEST(Checksums, Crc32OfEveryLengthAndAlignment) {
    vlm::test::TempDir dir;
    // 2200 bytes cover the furthest range used below, offset 7 plus length 2099.
    const std::string data = vlm::test::random_bytes(2'200, 9);
    vlm::test::write_file(dir / "data", data);
    // One python run prints all 8 * 2100 = 16800 values. Offset is the outer loop and length the
    // inner one, and the C++ loops must keep that order for the strings to match.
    const std::string expected =
        vlm::test::run_tool_ok({"python3", "-c",
                                "import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                                "print(' '.join(str(zlib.crc32(d[o:o + n])) for o in range(8) for n in range(2100)))",
                                (dir / "data").string()});
    std::string got;
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t size = 0; size < 2100; ++size)
            got += (got.empty() ? "" : " ") + std::to_string(crc32_update(span_of(data).subspan(offset, size), 0));
    EXPECT_EQ(got + "\n", expected);
    const auto whole = crc32_update(span_of(data), 0);
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{100}, std::size_t{255}, std::size_t{256}, std::size_t{1500}, data.size() - 7})
        EXPECT_EQ(crc32_update(span_of(data).subspan(cut), crc32_update(span_of(data).subspan(0, cut), 0)), whole)
            << cut;
}

TEST(Png, OnePixelRgbaByteForByte) {
    const std::string pixel = "\x10\x20\x30\x40";
    const std::string png = text_of(encode_rgba_png(1, 1, span_of(pixel)));
    const auto chunks = chunks_of(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 1 and height 1 as big-endian 32-bit numbers, then bit depth 8 and colour type 6
    // (RGBA); the last three bytes are zero.
    EXPECT_EQ(chunks[0].data, "\0\0\0\1\0\0\0\1\x08\x06\0\0\0"s);
    EXPECT_EQ(chunks[1].type, "IDAT");
    const std::string raw = "\0"s + pixel;
    // After the zlib header 78 01 comes one final stored block: 01, length 5 in little-endian
    // order, and its complement fa ff. The Adler-32 at the end is big-endian. Its low half is 1 +
    // 0 + 16 + 32 + 48 + 64 = 161 = 0xa1, and its high half, the sum of the running totals 1, 17,
    // 49, 97 and 161, is 325 = 0x145.
    EXPECT_EQ(chunks[1].data, "\x78\x01\x01\x05\x00\xfa\xff"s + raw + "\x01\x45\x00\xa1"s);
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_EQ(chunks[2].data, "");
}

TEST(Png, StoredBlocksSplitAt65535) {
    // Greyscale rows of w bytes give w + 1 raw bytes per row.
    for (const std::uint32_t width : {65534u, 65535u}) {
        SCOPED_TRACE(width);
        const std::string pixels(width, '\x7f');
        const auto z = idat_stream(chunks_of(text_of(encode_png(width, 1, 0, 8, width, span_of(pixels)))));
        if (width == 65534) {
            // 2 bytes of zlib header, 5 of block header, 65535 of data and 4 of Adler-32. The size
            // is asserted first because substr throws if its start lies past the end.
            ASSERT_EQ(z.size(), 2u + 5 + 65535 + 4);
            EXPECT_EQ(z.substr(2, 5), "\x01\xff\xff\x00\x00"s);
        } else {
            // With the filter byte there are 65536 raw bytes, one too many for a stored block. The
            // first block therefore loses its final flag, and a second one carries the last pixel,
            // 0x7f.
            ASSERT_EQ(z.size(), 2u + 5 + 65535 + 5 + 1 + 4);
            EXPECT_EQ(z.substr(2, 5), "\x00\xff\xff\x00\x00"s);
            EXPECT_EQ(z.substr(2 + 5 + 65535, 6), "\x01\x01\x00\xfe\xff\x7f"s);
        }
    }
}

TEST(Png, Errors) {
    const std::string four(4, '\0');
    struct Case {
        std::string what, error;
    };
    // The calls run while the table is built, so `what` already holds the message received. In the
    // case with 2^63 bytes per row, two rows need 2^64 bytes, which wraps to 0 in 64 bits; the
    // encoder must report this rather than accept 4 bytes as enough.
    const Case cases[] = {
        {error_of([&] { encode_png(0, 5, 0, 8, 0, {}); }), "PNG: image size 0x5 is empty"},
        {error_of([&] { encode_rgba_png(3, 0, {}); }), "PNG: image size 3x0 is empty"},
        {error_of([&] { encode_rgba_png(2, 2, span_of(std::string(15, '\0'))); }),
         "PNG: 2x2 needs 16 pixel bytes, got 15"},
        {error_of([&] {
             encode_indexed_png(IndexedImage{3, 2, std::vector<std::uint8_t>(5)}, Palette{});
         }),
         "PNG: 3x2 needs 6 pixel bytes, got 5"},
        {error_of([&] { encode_png(1, 2, 0, 8, std::uint64_t{1} << 63, span_of(four)); }),
         "PNG: 1x2 needs more than 18446744073709551615 pixel bytes, got 4"},
        {error_of([&] {
             encode_mask_png(IndexedImage{3, 3, std::vector<std::uint8_t>(8)});
         }),
         "PNG: 3x3 needs 9 pixels, got 8"},
        {error_of([&] { encode_mask_png(IndexedImage{}); }), "PNG: image size 0x0 is empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.what, c.error);
}

TEST(Png, NetpbmPictureRoundTrips) {
    vlm::test::TempDir dir;
    const Lbm lbm = read_lbm(FileSource(pics::netpbm_ilbm(dir.path(), 301, 67, true)));
    const auto png = dir / "pic.png";
    write_indexed_png(png, lbm.image, lbm.palette);
    const auto chunks = chunks_of(vlm::test::read_file(png));
    // At least IHDR, PLTE, IDAT and IEND; the assertion guards the access to chunks[1].
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data.size(), 768u); // all 256 entries, whatever the picture uses
    const auto rgba = indexed_to_rgba(lbm.image, lbm.palette);
    ASSERT_EQ(rgba.size(), 301u * 67 * 4);
    expect_decodes_to(png, rgba);

    // The same picture as RGBA with varied alpha.
    auto with_alpha = rgba;
    // Byte 3 of each pixel is alpha. The values run 21, 49, 77 and so on, wrapping at 256, so a
    // lost or constant alpha channel would be noticed.
    for (std::size_t i = 3; i < with_alpha.size(); i += 4)
        with_alpha[i] = static_cast<std::uint8_t>(i * 7);
    const auto rgba_png = dir / "rgba.png";
    write_rgba_png(rgba_png, 301, 67, with_alpha);
    expect_decodes_to(rgba_png, with_alpha);
}

TEST(Png, MaskRowsArePackedFromTheTopBit) {
    // Any nonzero index sets the mask, so 5, 1 and 3 all count. Nine pixels need a second byte per
    // row, of which only the top bit is used.
    IndexedImage picture{9, 2, {0, 5, 0, 0, 0, 0, 0, 0, 1, /**/ 3, 0, 0, 0, 0, 0, 0, 0, 0}};
    const std::string png = text_of(encode_mask_png(picture));
    const auto chunks = chunks_of(png);
    EXPECT_EQ(chunks[0].data.substr(8, 2), "\x01\x00"s); // bit depth 1, greyscale
    const std::string z = idat_stream(chunks);
    // Skips the 2-byte zlib header and the 5-byte block header. Row one has pixels 1 and 8 set,
    // giving 40 80; row two has pixel 0, giving 80 00. Each row starts with filter byte 0.
    EXPECT_EQ(z.substr(7, 6), "\x00\x40\x80\x00\x80\x00"s);

    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "mask.png", png);
    std::vector<std::uint8_t> rgba;
    for (const std::uint8_t p : picture.pixels)
        rgba.insert(rgba.end(), {std::uint8_t(p ? 255 : 0), std::uint8_t(p ? 255 : 0), std::uint8_t(p ? 255 : 0), 255});
    expect_decodes_to(dir / "mask.png", rgba);
}

TEST(Png, ImageDataIsSplitOverIdatChunksAtTheLimit) {
    const auto picture = pics::random_picture(97, 41, 11);
    const auto whole = text_of(encode_indexed_png(picture, grey_palette()));
    // The stream has 2 + 5 + 41 * 98 + 4 = 4029 bytes, so the limits give 5, 4029 and 2 chunks. At
    // 4002 the second chunk holds just 27 bytes.
    for (const std::uint64_t limit : {std::uint64_t{1000}, std::uint64_t{1}, std::uint64_t{4002}}) {
        SCOPED_TRACE(limit);
        const std::string split = text_of(detail::encode_png(97, 41, 3, 8, 97, picture.pixels, grey_palette(), limit));
        const auto chunks = chunks_of(split);
        std::size_t idats = 0;
        for (const auto& c : chunks)
            if (c.type == "IDAT") {
                ++idats;
                EXPECT_LE(c.data.size(), limit);
                EXPECT_FALSE(c.data.empty());
            }
        // Division rounded up: only the last chunk may be shorter than the limit.
        EXPECT_EQ(idats, (idat_stream(chunks).size() + limit - 1) / limit);
        // Splitting may change nothing but the chunk borders, so the joined stream must equal the
        // one encoded without a given limit.
        EXPECT_EQ(idat_stream(chunks), idat_stream(chunks_of(whole)));
    }
    vlm::test::TempDir dir;
    const auto path = dir / "split.png";
    write_file(path, detail::encode_png(97, 41, 3, 8, 97, picture.pixels, grey_palette(), 1000));
    expect_decodes_to(path, indexed_to_rgba(picture, grey_palette()));
}

TEST(WriteFile, CreatesReplacesAndReportsFailures) {
    vlm::test::TempDir dir;
    const auto path = dir / "out.bin";
    write_file(path, span_of("a longer first content"));
    // Shorter than the first content on purpose: if the old file were not truncated, its tail
    // would remain after "short".
    write_file(path, span_of("short"));
    EXPECT_EQ(vlm::test::read_file(path), "short");
    write_file(path, {});
    EXPECT_EQ(vlm::test::read_file(path), "");

    // Parent directories are not created; the system's reason is appended to the path.
    EXPECT_EQ(error_of([&] { write_file(dir / "missing" / "x.png", span_of("x")); }),
              (dir / "missing" / "x.png").string() + ": cannot create file: No such file or directory");
    EXPECT_EQ(error_of([&] { write_file(dir.path(), span_of("x")); }),
              dir.path().string() + ": cannot create file: Is a directory");
    // /dev/full can be opened but refuses data, which reaches the failure of the write itself
    // rather than that of creating the file.
    const std::string big(1 << 16, 'x');
    EXPECT_EQ(error_of([&] { write_file("/dev/full", span_of(big)); }),
              "/dev/full: writing 65536 bytes failed: No space left on device");
}

} // namespace
