/*
 * Checks picture encoding and writing against independent programs, and checks that bad input is
 * refused. Small RGBA gradients go through encode_picture or write_picture. The BMP files are
 * compared byte for byte with those of a Python script, while PNG and JPEG files are read by
 * pngcheck and djpeg. The remaining tests cover size limits, log messages, failed writes and
 * format names.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/content/picture_export.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::content::ImageFormat;
using vlm::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Rows run from top to bottom with four bytes per pixel. The factors keep each channel within a
// byte up to 7x5 (6 * 40 = 240, 4 * 60 = 240), and they make a swapped channel, row or column
// visible.
Bytes gradient(std::uint32_t w, std::uint32_t h) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60),
                                     static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(200 + x)});
    return rgba;
}

std::string as_text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(PictureExport, BmpLayoutMatchesPython) {
    TempDir dir;
    const Bytes one{10, 20, 30, 40};
    const auto bmp = vlm::content::encode_picture(ImageFormat::bmp, 1, 1, one);
    // 54 header bytes plus one row: 3 colour bytes padded to 4. Alpha is dropped.
    ASSERT_EQ(bmp.size(), 58u);
    // An independent writer of the same 24-bit bottom-up layout.
    const std::string script = "import struct, sys\n"
                               "w, h, data = int(sys.argv[1]), int(sys.argv[2]), bytes.fromhex(sys.argv[3])\n"
                               "row = (w * 3 + 3) // 4 * 4\n"
                               "body = b''\n"
                               "for y in reversed(range(h)):\n"
                               "    line = b''.join(bytes([data[(y*w+x)*4+2], data[(y*w+x)*4+1], data[(y*w+x)*4]]) "
                               "for x in range(w))\n"
                               "    body += line + bytes(row - len(line))\n"
                               "head = b'BM' + struct.pack('<IHHI', 54 + len(body), 0, 0, 54) + "
                               "struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(body), 0, 0, 0, 0)\n"
                               "open(sys.argv[4], 'wb').write(head + body)\n";
    // All three widths need padding: rows of 3, 9 and 15 bytes grow to 4, 12 and 16.
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {3, 2}, {5, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bytes rgba = w == 1 ? one : gradient(w, h);
        std::string hex;
        for (const auto b : rgba)
            hex += fmt::format("{:02x}", b);
        const auto ours = dir / "ours.bmp", theirs = dir / "theirs.bmp";
        ASSERT_TRUE(vlm::content::write_picture(ours, ImageFormat::bmp, w, h, rgba));
        vlm::test::run_tool_ok({"python3", "-c", script, std::to_string(w), std::to_string(h), hex, theirs.string()});
        EXPECT_EQ(vlm::test::run_tool({"cmp", ours.string(), theirs.string()}).exit_code, 0);
    }
    const auto three = vlm::content::encode_picture(ImageFormat::bmp, 3, 2, gradient(3, 2));
    ASSERT_EQ(three.size(), 54u + 2 * 12);
    // Pixels are stored as blue, green, red, so offset 55 is the first stored pixel's green. It is
    // 60 for y = 1 and would be 0 if the top row came first.
    EXPECT_EQ(three[54 + 1], 60) << "the picture's second row comes first";
}

TEST(PictureExport, PngAndJpegPassTheirTools) {
    TempDir dir;
    const auto rgba = gradient(7, 5);
    const auto png = dir / "p.png", jpg = dir / "sub" / "dir" / "p.jpg";
    ASSERT_TRUE(vlm::content::write_picture(png, ImageFormat::png, 7, 5, rgba));
    ASSERT_TRUE(vlm::content::write_picture(jpg, ImageFormat::jpg, 7, 5, rgba)) << "missing folders are made";
    const auto check = vlm::test::run_tool({"pngcheck", png.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("(7x5, 32-bit RGB+alpha"), std::string::npos) << check.out;
    const auto decoded = vlm::test::run_tool({"djpeg", "-pnm", jpg.string()});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_TRUE(decoded.out.starts_with("P6\n7 5\n255\n")) << decoded.out.substr(0, 20);
    const auto bytes = vlm::content::encode_picture(ImageFormat::png, 7, 5, rgba);
    // The eight signature bytes that start a PNG file.
    EXPECT_EQ(as_text(bytes).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(PictureExport, InvalidPicturesAreRefusedBeforeEncoding) {
    struct Case {
        ImageFormat format;
        std::uint32_t w, h;
        // Only a byte count, so the huge cases need no memory.
        std::uint64_t bytes;
        bool valid;
    };
    // A picture needs exactly width x height x 4 bytes, so 2x1 with 4 is refused. At the PNG
    // limit, 65,536 x 32,767 + 32,767 = 2,147,450,879 is just below 2^31, and one more row goes
    // over. JPEG allows at most 65,535 pixels a side.
    const Case cases[] = {
        {ImageFormat::bmp, 0, 1, 0, false},
        {ImageFormat::bmp, 1, 0, 0, false},
        {ImageFormat::bmp, 2, 1, 4, false},
        {ImageFormat::bmp, 16'777'216, 1, 16'777'216ull * 4, true},
        {ImageFormat::bmp, 16'777'217, 1, 16'777'217ull * 4, false},
        // The encoder counts in int: width x 4 x height + height must stay below 2^31.
        {ImageFormat::png, 16'384, 32'767, 16'384ull * 32'767 * 4, true},
        {ImageFormat::png, 16'384, 32'768, 16'384ull * 32'768 * 4, false},
        {ImageFormat::jpg, 65'535, 1, 65'535ull * 4, true},
        {ImageFormat::jpg, 65'536, 1, 65'536ull * 4, false},
        {ImageFormat::jpg, 1, 65'536, 65'536ull * 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(vlm::content::valid_picture(c.format, c.w, c.h, c.bytes), c.valid);
    }
    vlm::test::LogCapture capture;
    // The buffer has the right length for 65536x1, so the refusal is due to the width alone. The
    // 5-byte buffer below tests a wrong length at a valid size.
    const Bytes rgba(65'536u * 4, 0);
    EXPECT_TRUE(vlm::content::encode_picture(ImageFormat::jpg, 65'536, 1, rgba).empty());
    EXPECT_TRUE(vlm::content::encode_picture(ImageFormat::bmp, 1, 1, Bytes(5, 0)).empty());
    EXPECT_EQ(vlm::test::log_count("picture 65536x1 with 262144 bytes of RGBA is not valid"), 1u);
    EXPECT_EQ(vlm::test::log_count("picture 1x1 with 5 bytes of RGBA is not valid"), 1u);
}

TEST(PictureExport, FailuresKeepTheOldFileAndLeaveNoPart) {
    vlm::test::LogCapture capture;
    TempDir dir;
    const auto path = dir / "old.png";
    vlm::test::write_file(path, "old");
    // An empty picture fails before the target is replaced, so the old content must survive.
    EXPECT_FALSE(vlm::content::write_picture(path, ImageFormat::png, 0, 0, {}));
    EXPECT_EQ(vlm::test::read_file(path), "old");
    EXPECT_EQ(vlm::test::log_count("picture export: cannot write " + path.string() + " (PNG 0x0)"), 1u);
    vlm::test::write_file(dir / "file", "x");
    // The parent here is a regular file, so the folder cannot be made and the write fails for a
    // valid picture.
    EXPECT_FALSE(vlm::content::write_picture(dir / "file" / "p.bmp", ImageFormat::bmp, 1, 1, Bytes{1, 2, 3, 4}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. The full
    // list would also reveal a leftover temporary file under any name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"file", "old.png"}));
}

TEST(PictureExport, FormatNames) {
    EXPECT_EQ(vlm::content::parse_image_format("png"), ImageFormat::png);
    // Names must match exactly: upper case, the longer spelling, empty text and a trailing space
    // are all refused.
    for (const char* text : {"PNG", "jpeg", "", "bmp "})
        EXPECT_FALSE(vlm::content::parse_image_format(text)) << text;
    EXPECT_EQ(vlm::content::image_format_name(ImageFormat::jpg), "jpg");
    // A value outside the enumeration falls back to "jpg".
    EXPECT_EQ(vlm::content::image_format_name(static_cast<ImageFormat>(9)), "jpg");
}

} // namespace
