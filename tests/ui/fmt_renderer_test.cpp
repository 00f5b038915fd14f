/*
 * Compares FmtRenderer with a Python reference script that also writes the window file and the
 * fonts used here. WindowFiles runs the script once and hands out renderers that point into its
 * data; the main test then draws each case on both sides and compares every pixel and hit entry.
 * Further tests cover the clip of window 70, empty and missing windows, drawing without fonts,
 * pointer lookup in the hit list, label placement and tile pictures. A hit list ends with a
 * default HitEntry, which comparisons and counts have to allow for.
 */
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/ui/fmt_renderer.hpp>
#include <vlm/ui/tile_pictures.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::formats::BitmapFont;
using vlm::render::Framebuffer8;
using vlm::render::Point;
using vlm::ui::ClipRect;
using vlm::ui::FmtDrawOptions;
using vlm::ui::HitEntry;

/// The window file and the four fonts written by the reference script, read back by our readers.
class WindowFiles {
public:
    WindowFiles() {
        vlm::test::run_tool_ok({"python3", script(), "fixture", dir_.path().string()});
        fmt_ = vlm::formats::read_r9fmt(vlm::formats::FileSource(dir_ / "R9.FMT"));
        fonts_.reserve(4);
        // The order is a contract with renderer(), which passes the fonts on by index: 16 rows
        // large and small, then 8 rows large and small.
        for (const char* name : {"ASC16L.M16", "ASC16S.M16", "ASC08L.M08", "ASC08S.M08"}) {
            const vlm::formats::FileSource source(dir_ / name);
            const auto variant = vlm::formats::font_variant_for_name(name);
            fonts_.push_back(std::string(name).ends_with(".M16") ? vlm::formats::read_m16(source, variant)
                                                                 : vlm::formats::read_m08(source, variant));
        }
    }

    static std::string script() { return VLM_UI_TEST_DIR "/window_reference.py"; }
    const fs::path& path() const { return dir_.path(); }
    // The renderer only borrows the window file and the fonts, so it must not outlive this object.
    // The last member stays null, so tile boxes count as skipped until a test sets tiles.
    vlm::ui::FmtRenderer renderer() const { return {&fmt_, {&fonts_[0], &fonts_[1], &fonts_[2], &fonts_[3]}, nullptr}; }
    const vlm::formats::R9Fmt& fmt() const { return fmt_; }

private:
    // Also takes the reference's output for each case, so it has to exist as long as the tests
    // run.
    vlm::test::TempDir dir_;
    vlm::formats::R9Fmt fmt_;
    std::vector<BitmapFont> fonts_;
};

const WindowFiles& files() {
    // Built on first use and shared by all tests of the process, so the script generates the files
    // only once, and the pointers handed out by renderer() stay valid between tests.
    static const WindowFiles instance;
    return instance;
}

// Writes the clip the way the script's command line expects it, with a dash for no clip.
std::string optional_text(const std::optional<ClipRect>& c) {
    return c ? std::to_string(c->left) + "," + std::to_string(c->top) + "," + std::to_string(c->right) + "," +
                   std::to_string(c->bottom)
             : "-";
}

TEST(FmtRenderer, DrawsAsTheReferenceDoes) {
    struct Case {
        const char* what;
        std::uint32_t id;
        int x, y;
        FmtDrawOptions options;
    };
    const auto options = [](int corner_style, int first_id, std::optional<ClipRect> clip,
                            std::optional<std::pair<int, int>> limits, std::optional<Point> origin) {
        FmtDrawOptions o;
        o.corner_style = corner_style;
        o.first_id = first_id;
        o.clip = clip;
        o.text_limits = limits;
        o.hit_origin = origin;
        return o;
    };
    // The ids are picked around special cases. The clip and the text limits count for window 70
    // alone, which the same kind of options on window 5 confirms. Windows 84 and 85 stand on
    // either side of the border for the bottom dots.
    const Case cases[] = {
        {"every record kind", 0, 100, 80, {}},
        {"past the bottom right, own ids", 0, 420, 350, options(1, 7, std::nullopt, std::nullopt, Point{0, 0})},
        {"past the top left", 0, -150, -60, {}},
        {"a clip and limits apply to window 70", 70, 50, 40,
         options(3, 5, ClipRect{80, 60, 300, 200}, std::pair{90, 280}, Point{10, 10})},
        {"window 70 without a clip", 70, 200, 250, {}},
        {"other windows ignore the clip", 5, 30, 30,
         options(3, 0, ClipRect{0, 0, 10, 10}, std::pair{0, 10}, std::nullopt)},
        {"no bottom dots for window 6", 6, 10, 10, options(1, 0, std::nullopt, std::nullopt, std::nullopt)},
        {"no bottom dots for window 84", 84, 500, 400, {}},
        {"bottom dots for window 85", 85, 500, 400, {}},
    };
    const auto renderer = files().renderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Framebuffer8 fb({640, 480});
        vlm::ui::Canvas canvas(fb);
        const vlm::ui::DrawnWindow drawn = renderer.draw(canvas, c.id, c.x, c.y, c.options);
        // A window's own clip and text limits must not leak into later drawing: after each case
        // the canvas is back to its full size.
        EXPECT_EQ(canvas.clip(), (ClipRect{0, 0, 639, 479}));
        EXPECT_EQ(canvas.text_right(), 639);

        // The index in the table gives each case its own output name, as all cases write to the
        // same directory.
        const fs::path out = files().path() / ("case" + std::to_string(&c - cases));
        const auto& o = c.options;
        const std::string limits =
            o.text_limits ? std::to_string(o.text_limits->first) + "," + std::to_string(o.text_limits->second) : "-";
        const std::string origin =
            o.hit_origin ? std::to_string(o.hit_origin->x) + "," + std::to_string(o.hit_origin->y) : "-";
        vlm::test::run_tool_ok({"python3", WindowFiles::script(), "draw", files().path().string(), std::to_string(c.id),
                                std::to_string(c.x), std::to_string(c.y), std::to_string(o.corner_style),
                                std::to_string(o.first_id), optional_text(o.clip), limits, origin, out.string()});

        const std::string expected = vlm::test::read_file(out.string() + ".bin");
        ASSERT_EQ(expected.size(), fb.pixels().size());
        std::size_t differing = 0;
        std::string first;
        // The counter is only touched on a mismatch, so the text describes the first one and the
        // rest are merely counted. Index 1285, for example, is reported as 5,2.
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (static_cast<std::uint8_t>(expected[i]) != fb.pixels()[i] && differing++ == 0)
                first = std::to_string(i % 640) + "," + std::to_string(i / 640) + ": ours " +
                        std::to_string(fb.pixels()[i]) + ", reference " +
                        std::to_string(static_cast<std::uint8_t>(expected[i]));
        EXPECT_EQ(differing, 0u) << "first at " << first;

        std::ostringstream ours;
        ASSERT_FALSE(drawn.hits.empty());
        EXPECT_EQ(drawn.hits.back(), HitEntry{});
        // Stops one short of the end, since the closing default entry is not in the reference's
        // list.
        for (std::size_t i = 0; i + 1 < drawn.hits.size(); ++i) {
            const HitEntry& h = drawn.hits[i];
            ours << h.kind << ' ' << h.id << ' ' << h.x0 << ' ' << h.y0 << ' ' << h.x1 << ' ' << h.y1 << ' ' << h.flags
                 << '\n';
        }
        ours << "skipped " << drawn.skipped << '\n';
        EXPECT_EQ(ours.str(), vlm::test::read_file(out.string() + ".hits"));
        EXPECT_EQ(drawn.id, c.id);
        EXPECT_EQ(drawn.x, c.x);
        EXPECT_EQ(drawn.width, files().fmt().window(c.id).width);
    }
}

TEST(FmtRenderer, Window70KeepsInsideItsClip) {
    const ClipRect clip{80, 60, 300, 200};
    Framebuffer8 fb({640, 480});
    // Colour 77 marks untouched pixels: outside the clip it must remain, and inside, every pixel
    // the window covers must have changed.
    std::fill(fb.pixels().begin(), fb.pixels().end(), std::uint8_t{77});
    vlm::ui::Canvas canvas(fb);
    FmtDrawOptions options;
    options.clip = clip;
    const auto drawn = files().renderer().draw(canvas, 70, 0, 0, options);
    std::size_t inside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
            if (!in) {
                ASSERT_EQ(fb.at({x, y}), 77) << x << "," << y;
            }
            inside += in && fb.at({x, y}) != 77;
        }
    // The clip is inclusive: columns 80 to 300 are 221, and rows 60 to 199 are 140, as row 200
    // lies below the window.
    EXPECT_EQ(inside, 221u * 140u); // the window (rows 0..199) covers the clip above its last row
    EXPECT_EQ(canvas.clip(), (ClipRect{0, 0, 639, 479}));
    // The buttons outside the clip still answer.
    EXPECT_EQ(drawn.hits.size(), 5u);
}

TEST(FmtRenderer, EmptyWindowsMissingWindowsAndFonts) {
    // The message about the empty window is logged at debug level, so the capture has to ask for
    // that level.
    vlm::test::LogCapture log("ui=debug");
    Framebuffer8 fb({64, 64});
    vlm::ui::Canvas canvas(fb);
    const auto renderer = files().renderer();
    const auto drawn = renderer.draw(canvas, 1, 0, 0);
    // Even an empty window returns the closing entry and its size, so callers can treat its hit
    // list like that of a drawn window.
    EXPECT_EQ(drawn.hits, std::vector<HitEntry>{HitEntry{}});
    EXPECT_EQ(drawn.height, 50);
    EXPECT_EQ(log.lines_with("window 1 is empty, nothing drawn").size(), 1u);
    EXPECT_TRUE(std::all_of(fb.pixels().begin(), fb.pixels().end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_THROW(renderer.draw(canvas, 86, 0, 0), vlm::formats::FormatError);

    // Without fonts no text is drawn and none is counted.
    Framebuffer8 with({640, 480});
    Framebuffer8 without({640, 480});
    vlm::ui::Canvas a(with);
    vlm::ui::Canvas b(without);
    const auto full = renderer.draw(a, 0, 0, 0);
    // A copy without fonts draws the same window. Hits and the skipped count must agree, so
    // missing text shows only in the pixels, here as more than 500 fewer of colour 187.
    vlm::ui::FmtRenderer bare = renderer;
    bare.fonts = {};
    const auto plain = bare.draw(b, 0, 0, 0);
    EXPECT_EQ(plain.skipped, full.skipped);
    EXPECT_EQ(plain.hits, full.hits);
    const auto count_187 = [](const Framebuffer8& f) { return std::count(f.pixels().begin(), f.pixels().end(), 187); };
    EXPECT_GT(count_187(with), count_187(without) + 500);
}

TEST(FmtRenderer, HitListAnswersThePointer) {
    Framebuffer8 fb({640, 480});
    vlm::ui::Canvas canvas(fb);
    const auto drawn = files().renderer().draw(canvas, 0, 100, 80);
    const std::vector<HitEntry> behind = {HitEntry::area(vlm::ui::HitKind::rect, 7, 0, 0, 639, 479, 0)};
    // The lists are searched in order, so the window in front comes before the full-screen area
    // behind it.
    const std::vector<const std::vector<HitEntry>*> lists{&drawn.hits, &behind};
    // The third box ("C" at 10, 70, 90 x 24) is button 1002.
    const auto hit = vlm::ui::find_hit(lists, {100 + 15, 80 + 75}, {100, 80});
    // The hit is given in screen coordinates: the window's position (100, 80) plus the box's (10,
    // 70) makes (110, 150), and the pointer at (115, 155) lies inside it.
    EXPECT_EQ(hit, (vlm::ui::Hit{1002, vlm::ui::swap_flags, 110, 150, 90, 24, true}));
    // Past this window's list the next list answers.
    EXPECT_EQ(vlm::ui::find_hit(lists, {5, 5}, {100, 80}).id, 7u);
}

TEST(FmtRenderer, LabelOffset) {
    struct Case {
        std::int32_t width;
        std::uint64_t length;
        std::int32_t offset;
    };
    // The expected values follow unsigned 16-bit arithmetic: width - 8 * length - 1, halved, minus
    // 1. For 100 and 5 that is 59, 29, 28. For 42 and 5 it is 1, 0, and -1 wraps to 65535. For 10
    // and 5, -31 wraps to 65505 before halving, giving 32752 and then 32751. A signed calculation
    // would give other results for narrow boxes.
    const Case cases[] = {
        {100, 5, 28}, {43, 5, 0}, {42, 5, 65535}, {41, 5, 65535}, {10, 5, 32751}, {0, 0, 32766}, {9, 1, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(vlm::ui::label_offset(c.width, c.length), c.offset);
    }
}

} // namespace

namespace {

// With tile pictures, an "I" box of at least seven numbers draws its picture (code N4, offsets N5
// and N6, cells from N7 on) instead of counting as skipped.
TEST(FmtRenderer, TileBoxesDrawTheirPictures) {
    // Filled by the callback below through a reference, so it must live as long as tiles does.
    std::vector<std::pair<int, vlm::render::Point>> sprites;
    vlm::ui::TilePictures tiles([&](Framebuffer8& target, std::uint16_t sprite, Point at, int, vlm::render::Rect) {
        sprites.emplace_back(sprite, at);
        // One pixel of a colour of its own is enough to see later where the picture ended up in
        // the window.
        target.set(at, 99);
    });
    Framebuffer8 without_fb({640, 480}), with_fb({640, 480});
    vlm::ui::Canvas without_canvas(without_fb), with_canvas(with_fb);
    auto renderer = files().renderer();
    const auto plain = renderer.draw(without_canvas, 0, 100, 80);
    renderer.tiles = &tiles;
    const auto drawn = renderer.draw(with_canvas, 0, 100, 80);
    ASSERT_FALSE(sprites.empty());
    // The sprite is drawn at (0, 0) of a picture of its own, not at its place in the window; the
    // renderer copies that picture into the box afterwards.
    EXPECT_EQ(sprites.front(), (std::pair<int, Point>{1, {0, 0}}));
    EXPECT_LT(drawn.skipped, plain.skipped);
    // As many pictures were cached as sprites were drawn, so here each picture took a single
    // sprite.
    EXPECT_EQ(tiles.cache.size(), sprites.size());
    // The 32 x 32 picture, centred in the 40 x 30 box at (110, 240) and moved 2 right and 3 down.
    EXPECT_EQ(with_fb.at({110 + 4 + 2, 240 - 1 + 3}), 99);
}

} // namespace
