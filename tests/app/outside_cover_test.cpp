// The outside of a full-screen picture on a canvas larger than the game's screen: the mirrored
// edge band, the darkest colour, the saved canvas and HD tags put back, and a canvas that changed
// size in between.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_art.hpp>
#include <vlm/render/edge_fill.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/message_box.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

/// A 640 x 480 picture whose every pixel tells its column and row apart from its neighbours'.
formats::IndexedImage patterned_picture() {
    formats::IndexedImage picture;
    picture.width = 640;
    picture.height = 480;
    picture.pixels.resize(640 * 480);
    for (std::uint32_t y = 0; y < 480; ++y)
        for (std::uint32_t x = 0; x < 640; ++x)
            picture.pixels[y * 640 + x] = static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 250);
    return picture;
}

// Rows lie one after another without padding, so the index is y * width + x. The casts turn a
// negative coordinate into a huge index; callers keep within the picture.
std::uint8_t picture_at(const formats::IndexedImage& picture, std::int32_t x, std::int32_t y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)];
}

// Coordinates count from the canvas's top left corner, not from the picture's. On a 1280 x 960
// canvas the picture's pixel (0, 0) is read at (320, 240).
std::uint8_t canvas_at(const app::GameApp& app, std::int32_t x, std::int32_t y) {
    return app.framebuffer.row(y)[static_cast<std::size_t>(x)];
}

class OutsideCover : public test::GameAppOverGeneratedData {
protected:
    /// A new game's map screen on a canvas of that size.
    std::unique_ptr<app::GameApp> map_screen(render::Size canvas, bool classic = false) {
        app::Settings settings = first_start();
        if (classic) settings.modern.set_classic();
        auto app = make_app(settings);
        // The palettes as the program hands them out, for the darkest colour.
        const app::GameArt* art = data_->art.get();
        // The lambda holds a bare pointer into data_, which belongs to the fixture and so outlives
        // the app that a test body keeps in a local variable.
        app->resources.palette = [art](std::string_view file, int bank) { return art->palette(file, bank); };
        app->set_canvas(canvas);
        // EXPECT and not ASSERT here and below: a fatal assertion returns without a value, which
        // does not compile in a function that returns a pointer.
        EXPECT_TRUE(app->new_game(0));
        for (int frame = 0; frame < 3; ++frame)
            app->frame(frame_us, false);
        EXPECT_EQ(app->screen_kind, 1);
        return app;
    }
    const app::PaletteChoice palette{"PLT1.COL", 3};
};

// An entry takes three consecutive bytes, so colour 5 starts at byte 15. All entries start at grey
// 200 (sum 600) and a case darkens a few of them: 3 at index 255 sums to 9 and beats 4 at index 17
// with 12, although 17 comes first. With no entry changed all sums tie and index 0 wins.
TEST(DarkestColour, SmallestSumLowestIndexOnATie) {
    formats::Palette palette;
    palette.bytes.fill(200);
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> entries; // index, grey level
        std::uint8_t darkest;
    };
    const Case cases[] = {
        {"colours 0 and 5 both black", {{0, 0}, {5, 0}}, 0},
        {"black at 5 only", {{5, 0}, {9, 1}}, 5},
        {"the last entry darkest", {{255, 3}, {17, 4}}, 255},
        {"all alike", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        formats::Palette p = palette;
        for (const auto& [index, grey] : c.entries)
            p.bytes[3 * index] = p.bytes[3 * index + 1] = p.bytes[3 * index + 2] = grey;
        EXPECT_EQ(app::darkest_colour(&p), c.darkest);
    }
    // Without a palette there is nothing to compare, and the answer is index 0 rather than a
    // failure.
    EXPECT_EQ(app::darkest_colour(nullptr), 0);
}

TEST(OutsideBand, MirrorsTheEdgesWithinTheBand) {
    // A 640 x 480 picture centred on 1280 x 960: 320 columns and 240 rows each side.
    const formats::IndexedImage picture = patterned_picture();
    render::Framebuffer8 canvas({1280, 960}, 0);
    // The rectangle says where the picture lies on the canvas. What the fill reads comes from the
    // picture itself, so the canvas can stay 0 inside that rectangle.
    ASSERT_TRUE(render::fill_outside(&picture, canvas, {320, 240, 640, 480}, render::standard_edge_band, 0));
    const auto at = [&](std::int32_t x, std::int32_t y) { return canvas.row(y)[static_cast<std::size_t>(x)]; };
    // Column and row are worked out independently: canvas row 300 is picture row 300 - 240 = 60,
    // canvas column 400 is picture column 400 - 320 = 80, and the corner combines both mirrored
    // values. Next to the picture the mirror starts with its edge pixel. A plain one to one mirror
    // would reach column 319 at canvas column 0, but the expected column there is 178, and row 95
    // instead of 239 at the top.
    struct Case {
        const char* what;
        std::int32_t x, y;        // canvas
        std::int32_t column, row; // picture
    };
    // clang-format off
    const Case cases[] = {
        {"outermost left column",     0,    300, 178, 60},
        {"left column at the picture", 319, 300, 0,   60},
        {"outermost right column",    1279, 300, 639 - 178, 60},
        {"right column at the picture", 960, 300, 639, 60},
        {"outermost top row",         400,  0,   80,  95},
        {"top row at the picture",    400,  239, 80,  0},
        {"outermost bottom row",      400,  959, 80,  479 - 95},
        {"top left corner",           0,    0,   178, 95},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(at(c.x, c.y), picture_at(picture, c.column, c.row));
    }

    // Three columns left of the picture take its columns 0, 1 and 2 outwards.
    formats::IndexedImage small;
    small.width = 5;
    small.height = 2;
    small.pixels = {10, 11, 12, 13, 14, 20, 21, 22, 23, 24};
    render::Framebuffer8 narrow({8, 2}, 0);
    ASSERT_TRUE(render::fill_outside(&small, narrow, {3, 0, 5, 2}, render::standard_edge_band, 0));
    // The last five values are the picture's own place. They stay 0 because the fill writes
    // outside the rectangle and leaves drawing the picture to someone else.
    EXPECT_EQ(std::vector<std::uint8_t>(narrow.row(0).begin(), narrow.row(0).end()),
              (std::vector<std::uint8_t>{12, 11, 10, 0, 0, 0, 0, 0}));
}

// Each case covers a fresh map screen, compares the pixels and the reported state with what the
// mode asks for, then restores and expects the canvas back byte for byte. Classic overrides the
// edge fill request, and a canvas of the game's own size has no outside to cover.
TEST_F(OutsideCover, ByModeAndCanvas) {
    const formats::IndexedImage picture = patterned_picture();
    struct Case {
        const char* what;
        render::Size canvas;
        bool classic, edge_fill;
        bool covered, with_picture;
    };
    // clang-format off
    const Case cases[] = {
        {"edge fill on a larger canvas",    {1280, 960}, false, true,  true,  true},
        {"a newspaper is covered black",    {1280, 960}, false, false, true,  false},
        {"Classic always covers black",     {1280, 960}, true,  true,  true,  false},
        {"the picture fills the canvas",    {640, 480},  false, true,  false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto app = map_screen(c.canvas, c.classic);
        const render::Rect area = app->map_area();
        // The area is centred: (1280 - 640) / 2 = 320 and (960 - 480) / 2 = 240. On a 640 x 480
        // canvas both offsets are 0.
        ASSERT_EQ(area, (render::Rect{(c.canvas.width - 640) / 2, (c.canvas.height - 480) / 2, 640, 480}));
        const std::vector<std::uint8_t> before(app->framebuffer.pixels().begin(), app->framebuffer.pixels().end());
        // Captured after the map screen is set up, so the count below sees the lines of the cover
        // alone.
        test::LogCapture log("app=debug");
        app->cover_outside(picture, palette, c.edge_fill);
        EXPECT_EQ(app->outside_covered, c.covered);
        EXPECT_EQ(app->cover_with_picture, c.with_picture);
        // The app keeps the address of the caller's picture and not a copy, so the picture has to
        // outlive the cover. Here it is declared before the loop and outlives every app.
        EXPECT_EQ(app->cover_picture, c.with_picture ? &picture : nullptr);
        // This case must leave the loop here: the checks below use positions of a 1280 x 960
        // canvas, and index 500 * 1280 + 500 = 640500 lies beyond the 307200 pixels of a 640 x 480
        // one.
        if (!c.covered) {
            EXPECT_TRUE(log.lines_with("picture: outside").empty());
            EXPECT_EQ(std::vector<std::uint8_t>(app->framebuffer.pixels().begin(), app->framebuffer.pixels().end()),
                      before);
            continue;
        }
        EXPECT_EQ(log.lines_with(std::string("picture: outside the 640x480 area ") +
                                 (c.with_picture ? "edge fill" : "black") + " (canvas 1280x960)")
                      .size(),
                  1u);
        // Black is an index looked up in the picture's palette, since which entry is darkest
        // depends on the palette and need not be 0.
        const std::uint8_t black = app::darkest_colour(app->resources.palette(palette.file, palette.index));
        EXPECT_EQ(canvas_at(*app, 0, 300), c.with_picture ? picture_at(picture, 178, 60) : black);
        EXPECT_EQ(canvas_at(*app, 1279, 959), c.with_picture ? picture_at(picture, 639 - 178, 479 - 95) : black);
        // The area is the picture show's; the cover leaves it alone.
        EXPECT_EQ(canvas_at(*app, 500, 500), before[500 * 1280 + 500]);

        // The palettes: the edge fill is in the picture's colours, black at brightness 0.
        app->window_palette = palette;
        const app::PaletteLayers layers = app->palette_layers();
        EXPECT_EQ(layers.screen_percent, c.with_picture ? 50 : 0);
        ASSERT_FALSE(layers.picture_areas.empty());
        EXPECT_EQ(layers.picture_areas.front(), c.with_picture ? render::Rect({0, 0, 1280, 960}) : area);

        // Restoring also empties the saved copy, which is what marks that nothing is left to put
        // back.
        EXPECT_TRUE(app->restore_outside());
        EXPECT_EQ(std::vector<std::uint8_t>(app->framebuffer.pixels().begin(), app->framebuffer.pixels().end()),
                  before);
        EXPECT_TRUE(app->saved_canvas.pixels.empty());
    }
}

TEST_F(OutsideCover, TheIntroPictureIsCoveredAndPutBackWhenItCloses) {
    app::Settings settings = first_start();
    settings.messages = true;
    const auto app = make_app(settings);
    app->set_canvas({1280, 960});
    ASSERT_TRUE(app->new_game(0));
    // The main loop hands the map screen its canvas before each frame.
    app->set_canvas({1280, 960});
    app->frame(frame_us, false);
    ASSERT_NE(app->messages.show.state, ui::PictureShow::State::closed);
    // The show opens at the corner of the centred game screen, the same offset the cover uses, so
    // the mirrored band meets the picture's edges without a seam.
    EXPECT_EQ(app->messages.show.position, (render::Point{320, 240}));
    EXPECT_TRUE(app->outside_covered);
    EXPECT_TRUE(app->cover_with_picture);
    ASSERT_NE(app->cover_picture, nullptr);
    EXPECT_EQ(canvas_at(*app, 0, 300), picture_at(*app->cover_picture, 178, 60));
    EXPECT_EQ(canvas_at(*app, 400, 0), picture_at(*app->cover_picture, 80, 95));
    EXPECT_EQ(canvas_at(*app, 400, 959), picture_at(*app->cover_picture, 80, 479 - 95));
    EXPECT_EQ(app->palette_layers().picture_areas.front(), (render::Rect{0, 0, 1280, 960}));

    // A right click closes the greeting and its picture; the cover goes with them.
    app->screen_desktop->input.set_button(true, true);
    app->frame(frame_us, false);
    app->screen_desktop->input.set_button(true, false);
    for (int frame = 0; frame < 3; ++frame)
        app->frame(frame_us, false);
    EXPECT_EQ(app->messages.show.state, ui::PictureShow::State::closed);
    EXPECT_FALSE(app->outside_covered);
    EXPECT_FALSE(app->cover_with_picture);
    EXPECT_TRUE(app->saved_canvas.pixels.empty());
    // Full brightness again: the lowered value belongs to the cover and must not outlast it.
    EXPECT_EQ(app->palette_layers().screen_percent, 100);
}

// The new game starts while the canvas still has the title's size. Opening the picture show at
// once would place it for the wrong canvas, so it waits one frame, and the game clock stands still
// meanwhile. The last case checks offsets that differ from the others: (960 - 640) / 2 = 160 and
// (540 - 480) / 2 = 30.
TEST_F(OutsideCover, TheFirstGamesIntroOpensOnTheMapScreensCanvas) {
    struct Case {
        const char* what;
        render::Size canvas; ///< the map screen's; the title's is 640 x 480
        render::Point area;  ///< where the game's screen lies on it
    };
    // clang-format off
    const Case cases[] = {
        {"the game's own canvas",                    {640, 480},  {0, 0}},
        {"a 1280 x 960 canvas",                      {1280, 960}, {320, 240}},
        {"a 1920 x 1080 window's 960 x 540 canvas", {960, 540},  {160, 30}},
    };
    // clang-format on
    // Where the greeting's box stands on the game's own screen.
    std::optional<render::Point> box;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::Settings settings = first_start();
        settings.messages = true;
        const auto app = make_app(settings);
        test::LogCapture log("app=debug");
        // The main loop's first frame: the title's canvas, then the start request of --new-game.
        app->set_canvas({640, 480});
        ASSERT_TRUE(app->new_game(0));
        app->frame(frame_us, false);
        EXPECT_EQ(app->messages.show.state, ui::PictureShow::State::closed) << "the intro waits for its canvas";
        EXPECT_EQ(app->session->ticks(), 0u);
        // The second frame brings the map screen's canvas, and the show opens on it.
        app->set_canvas(c.canvas);
        app->frame(frame_us, false);
        // Remembered to show that handing over the same canvas size again on later frames does not
        // build a new desktop, which would take the open show and box with it.
        const ui::Desktop* desktop = app->screen_desktop.get();
        for (int frame = 0; frame < 3; ++frame) {
            app->set_canvas(c.canvas);
            app->frame(frame_us, false);
        }
        EXPECT_EQ(app->screen_desktop.get(), desktop);
        EXPECT_EQ(app->framebuffer.size(), c.canvas);
        ASSERT_NE(app->messages.show.state, ui::PictureShow::State::closed);
        EXPECT_EQ(app->messages.show.position, c.area);
        EXPECT_TRUE(log.lines_with("picture show dropped").empty());
        EXPECT_EQ(app->session->ticks(), 0u) << "the greeting holds the clock";
        // The greeting's box stands in the picture's screen, as on the game's own canvas.
        ASSERT_TRUE(app->title_flow.message.is_open);
        // Taking the area's corner off gives the box's place within the game's screen, which must
        // not depend on the canvas size.
        const render::Point at{app->title_flow.message.x - c.area.x, app->title_flow.message.y - c.area.y};
        if (!box) box = at;
        EXPECT_EQ(at, *box);
        EXPECT_EQ(app->screen_desktop->game_rect(), (render::Rect{c.area.x, c.area.y, 640, 480}));
    }
}

TEST_F(OutsideCover, ABoxOpenedDuringAVideoStandsInItsScreen) {
    // A video frames the game's screen on any screen: here the title's, on a larger canvas.
    test::TempDir data;
    test::run_tool_ok({"python3", std::string(VLM_SOURCE_ROOT) + "tests/app/video_data.py", data.path().string()});
    {
        std::ofstream list(data / "MUXSLOSH.CFG", std::ios::binary);
        list << "video1.mux\n";
    }
    app::Settings settings = first_start();
    const auto app = make_app(settings);
    // Captures the temporary directory by reference. It is declared before the app and so is
    // destroyed after it. A file that does not exist is reported as nullopt.
    app->resources.data_file = [&data](std::string_view name) -> std::optional<std::filesystem::path> {
        const std::filesystem::path path = data / std::string(name);
        if (std::filesystem::exists(path)) return path;
        return std::nullopt;
    };
    app->set_canvas({1280, 960});
    app->frame(frame_us, false);
    EXPECT_FALSE(app->screen_desktop->game_area);
    app->play_videos(app::VideoEvent::lose);
    // The first frame opens the video, the next one frames its screen.
    app->frame(frame_us, false);
    app->frame(frame_us, false);
    ASSERT_NE(app->video_player, nullptr);
    // The doubled 320 x 200 video stands for the 640 x 480 screen around it.
    const std::optional<app::CoveredArea> covered = app->covered_area();
    ASSERT_TRUE(covered);
    // Doubled, the video is 640 x 400. Centred on the canvas it starts at row (960 - 400) / 2 =
    // 280, which is 40 rows below the top of the 640 x 480 screen at row 240. Boxes are placed by
    // that larger screen, not by the video's own rectangle.
    EXPECT_EQ(covered->rect, (render::Rect{320, 280, 640, 400}));
    EXPECT_EQ(covered->logical, (render::Size{640, 480}));
    EXPECT_EQ(app->screen_desktop->game_rect(), (render::Rect{320, 240, 640, 480}));
    EXPECT_EQ(app->edge_fill_picture(), nullptr);
    const std::optional<ui::ResolvedMessage> message = app->resolve(1135, 11, "VIDEO", true, std::nullopt);
    ASSERT_TRUE(message);
    ui::MessageBox framed;
    // Opened and closed at once: the box keeps its x and y after closing, and these are compared
    // with the second box further down.
    framed.open(*app->screen_desktop, *message, nullptr);
    framed.close(*app->screen_desktop);
    // Esc ends the videos; the title screen's boxes use the whole canvas again.
    app->screen_desktop->input.push_key(ui::KeyInput{ui::KeyKind::escape});
    app->frame(frame_us, false);
    app->frame(frame_us, false);
    ASSERT_EQ(app->video_player, nullptr);
    EXPECT_FALSE(app->screen_desktop->game_area);
    ui::MessageBox plain;
    plain.open(*app->screen_desktop, *message, nullptr);
    plain.close(*app->screen_desktop);
    // The box keeps its distance from the right and top edges of whatever it stands in. The game's
    // screen ends at column 320 + 640 = 960 and the canvas at 1280, so the framed box lies 320
    // columns further left; its top lies 240 rows further down.
    EXPECT_EQ(framed.x - 320, plain.x - 640);
    EXPECT_EQ(framed.y - 240, plain.y);
}

// Two answers are told apart here. The covered area exists on any canvas larger than the game's
// screen, also under a black cover, while a picture to continue is offered just for the edge fill.
// Closing the show has to reset both, along with the area the desktop frames.
TEST_F(OutsideCover, TheWindowBeyondTheCanvasContinuesAnEdgeFilledPicture) {
    const formats::IndexedImage picture = patterned_picture();
    struct Case {
        const char* what;
        render::Size canvas;
        bool edge_fill;
        bool continued;
    };
    // clang-format off
    const Case cases[] = {
        {"an edge-filled picture on a larger canvas", {1280, 960}, true,  true},
        {"a newspaper covered black",                 {1280, 960}, false, false},
        {"a picture as large as the canvas",          {640, 480},  true,  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto app = map_screen(c.canvas);
        EXPECT_EQ(app->edge_fill_picture(), nullptr);
        // The picture show as the message queue opens it, then its cover.
        app->messages.show.open(*app->screen_desktop, picture, {app->map_area().x, app->map_area().y}, nullptr, {});
        app->cover_outside(picture, palette, c.edge_fill);
        EXPECT_EQ(app->edge_fill_picture(), c.continued ? &picture : nullptr);
        EXPECT_EQ(app->covered_area().has_value(), c.canvas != render::default_canvas);
        app->close_picture_show();
        EXPECT_EQ(app->edge_fill_picture(), nullptr);
        EXPECT_FALSE(app->covered_area());
        EXPECT_FALSE(app->screen_desktop->game_area);
    }
}

TEST_F(OutsideCover, AResizedCanvasIsDrawnAnew) {
    const formats::IndexedImage picture = patterned_picture();
    const auto app = map_screen({1280, 960});
    app->cover_outside(picture, palette, true);
    ASSERT_TRUE(app->outside_covered);
    // Resizes the framebuffer behind the app's back while the cover is up. The saved 1280 x 960
    // pixels no longer fit a 1024 x 768 canvas, so they are thrown away and the map screen is
    // drawn again instead.
    app->screen_desktop->canvas.framebuffer().resize({1024, 768});
    test::LogCapture log("app=debug");
    // Cleared first, so that the true below can come from closing the show and not from an earlier
    // frame.
    app->map_screen_covered = false;
    app->close_picture_show();
    EXPECT_TRUE(app->map_screen_covered);
    EXPECT_FALSE(app->outside_covered);
    EXPECT_TRUE(app->saved_canvas.pixels.empty());
    EXPECT_EQ(log.lines_with("picture: canvas 1024x768 changed since the cover (1280x960); the map screen is drawn "
                             "anew")
                  .size(),
              1u);
    // With the saved canvas gone, another restore does nothing and says so.
    EXPECT_FALSE(app->restore_outside());
}

// Tags have to leave the outside together with the pixels they describe, and come back with them.
// Inside the picture's area they stay: (320, 240) is its first pixel and keeps tag 7.
TEST_F(OutsideCover, HdTagsAreClearedOutsideAndPutBack) {
    const formats::IndexedImage picture = patterned_picture();
    const auto app = map_screen({1280, 960});
    app->hd_on = true;
    app->hd_layer.reset({1280, 960});
    app->hd_layer.mark({0, 0, 1280, 960}, 7);
    app->cover_outside(picture, palette, true);
    ASSERT_TRUE(app->outside_covered);
    EXPECT_EQ(app->hd_layer.tag_at({0, 0}), ui::LayerPlane::no_tag);
    EXPECT_EQ(app->hd_layer.tag_at({1279, 500}), ui::LayerPlane::no_tag);
    EXPECT_EQ(app->hd_layer.tag_at({320, 240}), 7);
    // Empties the dirty rectangle that marking and covering left behind, so the one read after the
    // restore comes from the restore alone.
    app->hd_layer.take_dirty();
    EXPECT_TRUE(app->restore_outside());
    EXPECT_EQ(app->hd_layer.tag_at({0, 0}), 7);
    EXPECT_EQ(app->hd_layer.tag_at({1279, 500}), 7);
    EXPECT_EQ(app->hd_layer.dirty(), (render::Rect{0, 0, 1280, 960}));

    // HD switched on after the cover: no tags were saved, the pixels alone come back.
    app->hd_on = false;
    const std::vector<std::uint8_t> before(app->framebuffer.pixels().begin(), app->framebuffer.pixels().end());
    app->cover_outside(picture, palette, true);
    EXPECT_TRUE(app->saved_tags.empty());
    app->hd_on = true;
    // Tag 9 is set after the cover. Since no tags were saved, the restore must not write any, and
    // 9 has to survive it.
    app->hd_layer.mark({0, 0, 1280, 960}, 9);
    EXPECT_TRUE(app->restore_outside());
    EXPECT_EQ(std::vector<std::uint8_t>(app->framebuffer.pixels().begin(), app->framebuffer.pixels().end()), before);
    EXPECT_EQ(app->hd_layer.tag_at({0, 0}), 9);
}

} // namespace
