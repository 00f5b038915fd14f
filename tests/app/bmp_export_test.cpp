/*
 * Checks the 8-bit BMP export at three levels: the bytes of an encoded area, the write to disk,
 * and the dialog that starts a write. A generated frame supplies predictable pixels, so expected
 * bytes are worked out from the area alone. The file test compares the disk with the encoder's
 * output, and the dialog test swaps the real write for a callback that can be told to fail.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/bmp_export.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/bytes.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"
#include "window_fixtures.hpp"

using namespace vlm;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes unconverted. A file that cannot be opened reads as an empty vector,
// so a comparison with real contents fails.
std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Neighbours differ by 7 across and 3 down, modulo 256, so a shifted column or flipped row shows
// up. The origin holds 1, which tells it apart from the 0 used outside the buffer.
render::Framebuffer8 numbered(render::Size size) {
    render::Framebuffer8 frame(size);
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x)
            frame.set({x, y}, static_cast<std::uint8_t>(x * 7 + y * 3 + 1));
    return frame;
}

} // namespace

TEST(BmpExport, LayoutOfAreas) {
    const render::Framebuffer8 frame = numbered({640, 480});
    formats::Palette palette;
    palette.set_entry(1, 255, 0, 0);
    // Components pass through six-bit levels: 4 becomes level 1 and is stored as 1 * 4 + 2 = 6,
    // while 255 becomes level 63 and is stored as 254.
    palette.set_entry(2, 0, 255, 4);
    struct Case {
        render::Rect area;
        std::uint32_t width;
        std::uint32_t height;
        // Width rounded up to a multiple of four: 641 gives 644, while 640 and 20 stay as they
        // are.
        std::uint32_t stride;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0, 640, 480}, 640, 480, 640},
        {{0, 0, 641, 2},   641, 2,   644}, // past the right edge: three more pixels of 0, rows of 644
        {{630, 470, 20, 20}, 20, 20, 20},  // past both edges
        {{5, 5, 0, 9},     0,   9,   0},
        {{5, 5, -4, -9},   0,   0,   0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width << "x" << c.area.height);
        const auto bytes = app::encode_bmp(frame, c.area, palette);
        ASSERT_TRUE(bytes);
        const std::span<const std::uint8_t> b(*bytes);
        const std::uint32_t image = c.stride * c.height;
        // 1078 is 14 bytes of file header, 40 of info header and 256 palette entries of 4. An
        // empty area still has all of these. The size must hold before the indexing below, hence
        // the assertion that stops the test.
        ASSERT_EQ(b.size(), 1078u + image);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(core::le32(b, 2), 1078u + image);
        EXPECT_EQ(core::le32(b, 10), 1078u);
        EXPECT_EQ(core::le32(b, 14), 40u);
        EXPECT_EQ(core::le32(b, 18), c.width);
        EXPECT_EQ(core::le32(b, 22), c.height);
        EXPECT_EQ(core::le16(b, 26), 1u);
        EXPECT_EQ(core::le16(b, 28), 8u);
        EXPECT_EQ(core::le32(b, 34), image);
        // Entry 1 (255, 0, 0) goes as blue 2, green 2, red 254; entry 2 as 2, 254, 6.
        EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 58, b.begin() + 66)),
                  (std::vector<std::uint8_t>{2, 2, 254, 0, 6, 254, 2, 0}));
        // Rows bottom-up; pixels outside the buffer and the row padding 0.
        for (std::uint32_t row = 0; row < c.height; ++row)
            for (std::uint32_t i = 0; i < c.stride; ++i) {
                // For the area at (630, 470), file row 0 is y = 489, below the buffer and so all
                // 0. Row 10 is y = 479, the first with pixels, and there i = 0 to 9 reach x = 639.
                const render::Point p{c.area.x + static_cast<std::int32_t>(i),
                                      c.area.y + static_cast<std::int32_t>(c.height - 1 - row)};
                const std::uint8_t want = i < c.width && frame.contains(p) ? frame.at(p) : 0;
                ASSERT_EQ(b[1078 + row * c.stride + i], want) << row << " " << i;
            }
    }
    // An area whose pixel rows would not fit the format's 32-bit sizes is refused, not wrapped.
    EXPECT_FALSE(app::encode_bmp(frame, {0, 0, 65536, 65536}, palette));
}

TEST(BmpExport, SixBitLevelsAndStems) {
    // clang-format off
    const std::pair<std::uint8_t, std::uint8_t> levels[] = {{0, 0}, {4, 1}, {255, 63}, {251, 62}, {252, 63}, {130, 32}, {3, 0}};
    // clang-format on
    for (const auto& [component, level] : levels)
        EXPECT_EQ(app::six_bit_level(component), level) << int{component};
    // Spaces, dots and slashes each turn into one @, so the length is kept until the cut at nine
    // characters.
    EXPECT_EQ(app::bmp_file_stem("A B.1"), "A@B@1");
    EXPECT_EQ(app::bmp_file_stem("MY MAP.1"), "MY@MAP@1");
    EXPECT_EQ(app::bmp_file_stem("x/../y"), "x@@@@y");
    EXPECT_EQ(app::bmp_file_stem("ABCDEFGHIJ"), "ABCDEFGHI");
    EXPECT_EQ(app::bmp_file_stem(""), "");
}

TEST(BmpExport, WritesThroughAPartFileAndKeepsAnOlderOneOnFailure) {
    test::TempDir dir;
    const render::Framebuffer8 frame = numbered({64, 48});
    const formats::Palette palette;
    // Neither folder exists yet; the write has to create both.
    const fs::path file = dir / "export" / "deep" / "A@B@1.BMP";
    ASSERT_TRUE(app::write_bmp(file, frame, {0, 0, 64, 48}, palette));
    EXPECT_EQ(read_all(file), *app::encode_bmp(frame, {0, 0, 64, 48}, palette));
    // A second write replaces the file whole.
    ASSERT_TRUE(app::write_bmp(file, frame, {0, 0, 8, 8}, palette));
    EXPECT_EQ(fs::file_size(file), 1078u + 64u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u); // no part file left behind

    // A folder that cannot be made fails; an older export stays as it was.
    const fs::path blocker = dir / "plain";
    // The temporary stream closes at the end of this statement, leaving a regular file where the
    // next write needs a folder.
    std::ofstream(blocker) << "x";
    EXPECT_FALSE(app::write_bmp(blocker / "X.BMP", frame, {0, 0, 8, 8}, palette));
    // Here the encoding is what fails, and the 8 x 8 export from the second write must keep its
    // size.
    EXPECT_FALSE(app::write_bmp(file, frame, {0, 0, 65536, 65536}, palette));
    EXPECT_EQ(fs::file_size(file), 1078u + 64u);
}

TEST(BmpExport, DialogWritesUnderTheNameAndClosesWithTheErrorBanner) {
    test::RecordingContext ctx;
    auto& windows = ctx.bench.windows.windows;
    // Fills the list through index 92, so that both 29 and 92 can be assigned below. Each filler's
    // number equals its index.
    while (windows.size() <= 92)
        windows.push_back(test::fmt_window(static_cast<std::int32_t>(windows.size()), 16, 16, {}));
    std::vector<formats::FmtRecord> buttons;
    for (int i = 0; i < 3; ++i)
        buttons.push_back(app::fmt_record('B', {8 + 40 * i, 40, 32, 12}, "X"));
    windows[29] = test::fmt_window(29, 153, 80, std::move(buttons));
    windows[92] = test::fmt_window(92, 432, 40, {});
    const app::WindowEntry& row = *app::find_window_entry("bmp_export");

    std::vector<std::string> written;
    bool succeed = true;
    // The callback refers to the two locals above, so changing succeed later decides how the next
    // write ends.
    app::request_bmp_export({"R9",
                             [&](const std::string& name) {
                                 written.push_back(name);
                                 return succeed;
                             },
                             {100, 232},
                             true});
    // Opening this dialog uses up the request, so the order matters: the second dialog below must
    // open after it.
    auto dialog = row.factory(row);
    ASSERT_EQ(dialog->open(ctx), app::Step::keep);
    EXPECT_EQ(dialog->origin, (render::Point{100, 232}));
    // A second opening finds no request and shows nothing.
    test::LogCapture log;
    EXPECT_EQ(row.factory(row)->open(ctx), app::Step::close);
    EXPECT_EQ(log.lines_with("opened without a request_bmp_export(); nothing to write").size(), 1u);

    EXPECT_EQ(dialog->on_event(ctx, 1001), app::Step::keep);
    // After a successful write, resuming leaves the dialog open. The same call closes it once a
    // write has failed.
    EXPECT_EQ(dialog->on_resume(ctx), app::Step::keep);
    succeed = false;
    EXPECT_EQ(dialog->on_event(ctx, 1001), app::Step::keep); // the banner opened over the dialog
    EXPECT_TRUE(ctx.manager.is_open("bmp_write_error"));
    EXPECT_EQ(dialog->on_resume(ctx), app::Step::close); // closing the banner closes the dialog
    // Both attempts passed the requested name on, the failed one included.
    EXPECT_EQ(written, (std::vector<std::string>{"R9", "R9"}));
    EXPECT_EQ(dialog->on_event(ctx, 1002), app::Step::close);
}
