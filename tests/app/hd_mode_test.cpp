// HD art in the game application: when it is on, the scale of the main view's HD map, the desktop
// rebuilt for a change of art, and the small redraws of the main view from the HD snapshot.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/map_overlay.hpp>
#include <vlm/app/session.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

/// Art with HD sprites and pictures at the scales a test names; the sprites have no HD versions,
/// so that the HD map draws the palette pixels as blocks.
class ScaledArt final : public app::ArtSource {
public:
    void apply_mods(const app::GameMods*) override {}
    std::uint64_t generation() const override { return revision; }
    std::vector<int> sprite_hd_scales() const override { return sprites; }
    std::vector<int> picture_hd_scales() const override { return pictures; }
    const render::HdSpriteSet* hd_sprites(int scale) override {
        for (const int s : sprites)
            if (s == scale) {
                auto& set = sets[static_cast<std::size_t>(scale)];
                set.scale = scale;
                return &set;
            }
        return nullptr;
    }
    app::HdPicture hd_picture(const formats::IndexedImage*, int) override { return {}; }

    std::uint64_t revision = 1;
    std::vector<int> sprites;
    std::vector<int> pictures;
    std::array<render::HdSpriteSet, 5> sets{};
};

std::vector<std::uint8_t> pixels_of(const render::Framebuffer8& frame, render::Rect r) {
    std::vector<std::uint8_t> out;
    for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x)
            out.push_back(frame.row(y)[static_cast<std::size_t>(x)]);
    return out;
}

/// The HD pixels of the canvas rectangle `r` of a view whose HD map starts at `view`.
std::vector<std::uint8_t> hd_pixels_of(const render::HdCanvas& canvas, render::Rect view, render::Rect r) {
    const std::int32_t s = canvas.scale();
    std::vector<std::uint8_t> out;
    for (std::int32_t y = s * (r.y - view.y); y < s * (r.y + r.height - view.y); ++y)
        for (std::int32_t x = s * (r.x - view.x); x < s * (r.x + r.width - view.x); ++x)
            out.push_back(canvas.index_at({x, y}));
    return out;
}

class HdMode : public test::GameAppOverGeneratedData {
protected:
    std::unique_ptr<app::GameApp> app_with(ScaledArt& art, bool classic = false) {
        app::Settings settings = first_start();
        if (classic) settings.modern.set_classic();
        auto app = make_app(settings);
        app->art = &art;
        return app;
    }
    std::unique_ptr<app::GameApp> map_screen(ScaledArt& art) {
        auto app = app_with(art);
        app->frame(frame_us, false);
        EXPECT_TRUE(app->new_game(0));
        for (int frame = 0; frame < 3; ++frame)
            app->frame(frame_us, false);
        EXPECT_EQ(app->screen_kind, 1);
        return app;
    }
};

TEST_F(HdMode, OnOnlyOutsideClassicAtScaleTwoWithHdArt) {
    struct Case {
        const char* what;
        int scale;
        bool classic;
        std::vector<int> sprites, pictures;
        bool on;
    };
    // clang-format off
    const Case cases[] = {
        {"a picture at 2x, scale 2",     2, false, {},     {2}, true},
        {"sprites only, scale 3",        3, false, {2, 4}, {},  true},
        {"scale 1, whatever the layers", 1, false, {2, 3}, {2}, false},
        {"Classic never",                2, true,  {2},    {2}, false},
        {"no HD art",                    4, false, {},     {},  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScaledArt art;
        art.sprites = c.sprites;
        art.pictures = c.pictures;
        const auto app = app_with(art, c.classic);
        app->frame(frame_us, false);
        const test::LogCapture log;
        app->set_hd_scale(c.scale);
        EXPECT_EQ(app->hd_on, c.on);
        EXPECT_EQ(log.lines_with(fmt::format("HD art on (presentation scale {}, sprite scales {}, picture scales {})",
                                             c.scale, c.sprites.size(), c.pictures.size()))
                      .size(),
                  c.on ? 1u : 0u);
        // The desktop's canvas draws into the HD layer plane exactly while HD art is on.
        EXPECT_EQ(app->screen_desktop->canvas.plane, c.on ? &app->hd_layer : nullptr);
        EXPECT_EQ(app->hd_layers().plane != nullptr, c.on);
        if (!c.on) continue;
        app->set_hd_scale(1);
        EXPECT_FALSE(app->hd_on);
        EXPECT_EQ(log.lines_with("HD art off (presentation scale 1").size(), 1u);
        EXPECT_EQ(app->screen_desktop->canvas.plane, nullptr);
    }
}

TEST_F(HdMode, TheMapScaleDividesTheMagnifiedPresentation) {
    struct Case {
        int presentation;
        std::vector<int> sprites;
        int magnify;
        int scale;
    };
    // clang-format off
    const Case cases[] = {
        {3, {2, 4},    1, 1},
        {3, {2, 4},    2, 2},
        {3, {2, 4},    3, 1},
        {2, {2, 3, 4}, 2, 4},
        {2, {2, 3, 4}, 1, 2},
        {4, {3},       1, 1},
    };
    // clang-format on
    ScaledArt art;
    const auto app = map_screen(art);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("presentation {}, magnify {}", c.presentation, c.magnify));
        art.sprites = c.sprites;
        ++art.revision;
        app->set_hd_scale(c.presentation);
        app->main_zoom.level = c.magnify;
        EXPECT_EQ(app->hd_map_scale(), c.scale);
    }
    // The half-size map has no HD map.
    app->main_zoom = {2, 1};
    EXPECT_EQ(app->hd_map_scale(), 1);
}

TEST_F(HdMode, ChangedArtRebuildsTheDesktopEvenWithHdOff) {
    ScaledArt art;
    const auto app = app_with(art);
    app->frame(frame_us, false);
    const test::LogCapture log;
    app->art_changed();
    EXPECT_FALSE(app->hd_on);
    EXPECT_EQ(log.lines_with("cosmetic mods changed: the title screen is drawn again with the new art").size(), 1u);
    // The new desktop enters the title screen again.
    EXPECT_EQ(log.lines_with("title screen").size(), 2u);
}

TEST_F(HdMode, TheMapScreenKeepsItsPointerWhenTheArtChanges) {
    struct Case {
        const char* what;
        std::function<void(app::GameApp&)> change;
        bool hd_on;
    };
    const Case cases[] = {
        {"HD art on", [](app::GameApp& app) { app.set_hd_scale(2); }, true},
        {"HD art on, then off",
         [](app::GameApp& app) {
             app.set_hd_scale(2);
             app.frame(frame_us, false);
             app.set_hd_scale(1);
         },
         false},
        {"the cosmetic mods changed", [](app::GameApp& app) { app.art_changed(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScaledArt art;
        art.sprites = {2};
        const auto app = map_screen(art);
        ASSERT_TRUE(app->screen_desktop->cursor.visible);
        const render::Point at = app->screen_desktop->cursor.position;
        c.change(*app);
        app->frame(frame_us, false);
        EXPECT_EQ(app->hd_on, c.hd_on);
        EXPECT_TRUE(test::pointer_drawn_at(*app, at));
    }
}

TEST_F(HdMode, ASmallRedrawMatchesTheFullOneAndFallsBackOnNewArt) {
    ScaledArt art;
    art.sprites = {2};
    const auto app = map_screen(art);
    app->set_hd_scale(2);
    ASSERT_TRUE(app->hd_on);
    app->frame(frame_us, false);
    app->redraw_map();
    EXPECT_EQ(app->hd_map_in_use, 2);
    EXPECT_EQ(app->snapshot_scale, 2);
    const render::Rect view = app->main_view();
    EXPECT_EQ(app->hd_snapshot.size(), (render::Size{view.width, view.height}));
    const app::HdLayers layers = app->hd_layers();
    EXPECT_EQ(layers.map, &app->hd_map);
    EXPECT_EQ(layers.map_frame, &app->hd_snapshot);

    const render::Rect part{view.x + 40, view.y + 30, 50, 20};
    const std::vector<std::uint8_t> drawn = pixels_of(app->framebuffer, part);
    const std::vector<std::uint8_t> snapshot =
        pixels_of(app->hd_snapshot, {part.x - view.x, part.y - view.y, part.width, part.height});
    EXPECT_EQ(snapshot, drawn);
    const std::vector<std::uint8_t> hd_drawn = hd_pixels_of(app->hd_map.canvas(), view, part);
    const std::uint64_t frame = app->hd_map.frame();
    app->framebuffer.fill(part, 77);
    app->hd_layer.mark(part, 5);
    app->map_dirty = false;
    app->redraw_main_view_rect(part);
    EXPECT_EQ(pixels_of(app->framebuffer, part), drawn);
    EXPECT_EQ(hd_pixels_of(app->hd_map.canvas(), view, part), hd_drawn);
    EXPECT_FALSE(app->map_dirty);
    EXPECT_EQ(app->hd_layer.tag_at({part.x, part.y}), ui::LayerPlane::application_tag);
    // The HD map names the part as changed.
    const render::HdMapChanges changes = app->hd_map.changes_since(frame);
    EXPECT_FALSE(changes.full);
    ASSERT_EQ(changes.rects.size(), 1u);
    EXPECT_EQ(changes.rects[0], (render::Rect{2 * (part.x - view.x), 2 * (part.y - view.y), 100, 40}));

    // New art: the part is drawn with the imported art and the whole map follows.
    ++art.revision;
    app->framebuffer.fill(part, 77);
    app->redraw_main_view_rect(part);
    EXPECT_EQ(pixels_of(app->framebuffer, part), drawn);
    EXPECT_TRUE(app->map_dirty);

    // A magnified view: the part shows its reduced picture enlarged, each pixel twice a side.
    app->main_zoom.level = 2;
    app->redraw_main_view_rect(part);
    ASSERT_EQ(app->magnified_view.size(), (render::Size{(view.width + 1) / 2, (view.height + 1) / 2}));
    for (const render::Point p : {render::Point{part.x, part.y}, render::Point{part.x + 49, part.y + 19},
                                  render::Point{part.x + 17, part.y + 8}})
        EXPECT_EQ(app->framebuffer.at(p), app->magnified_view.at({(p.x - view.x) / 2, (p.y - view.y) / 2}));
    app->main_zoom.level = 1;

    // Without HD art the part is drawn alike and nothing more is asked.
    app->set_hd_scale(1);
    ASSERT_FALSE(app->hd_on);
    app->frame(frame_us, false);
    app->redraw_map();
    app->framebuffer.fill(part, 77);
    app->map_dirty = false;
    app->redraw_main_view_rect(part);
    EXPECT_EQ(pixels_of(app->framebuffer, part), drawn);
    EXPECT_FALSE(app->map_dirty);
}

TEST_F(HdMode, APartialRedrawTintsItsPartAsTheFullFrameDoes) {
    ScaledArt art;
    art.sprites = {2};
    const auto app = map_screen(art);
    // The generated palettes are one colour each; the overlay needs one that tells its colours apart.
    formats::Palette varied;
    for (std::size_t i = 0; i < formats::Palette::entries; ++i)
        varied.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 37));
    app->palette_lookup = [&varied](const app::PaletteChoice&) { return &varied; };
    app->set_hd_scale(2);
    ASSERT_TRUE(app->hd_on);
    const render::Rect view = app->main_view();
    // Inside the catchment of MAP01's station, in the middle of the view centred on it.
    const auto [sx, sy] = cli::test::station_cell();
    app->centre_main_view(sx, sy, 3);
    const render::Rect part{view.x + view.width / 2 - 64, view.y + view.height / 2 - 32, 128, 64};
    struct Case {
        const char* what;
        int magnify;
        render::OverlayKind kind;
    };
    // clang-format off
    const Case cases[] = {
        {"no overlay",            1, render::OverlayKind::none},
        {"an overlay",            1, render::OverlayKind::catchment},
        {"an overlay, magnified", 2, render::OverlayKind::catchment},
    };
    // clang-format on
    std::vector<std::uint8_t> plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->main_zoom.level = c.magnify;
        app->set_overlay_kind(c.kind, 0);
        app->frame(frame_us, false);
        app->redraw_map();
        const std::vector<std::uint8_t> full = pixels_of(app->framebuffer, part);
        if (c.kind == render::OverlayKind::none) {
            plain = full;
        } else if (c.magnify == 1) {
            EXPECT_NE(full, plain) << "the part shows no overlay";
        }
        const std::vector<std::uint8_t> snapshot =
            pixels_of(app->hd_snapshot, {0, 0, app->hd_snapshot.width(), app->hd_snapshot.height()});
        app->framebuffer.fill(part, 77);
        app->map_dirty = false;
        app->redraw_main_view_rect(part);
        EXPECT_EQ(pixels_of(app->framebuffer, part), full);
        EXPECT_FALSE(app->map_dirty);
        // The snapshot keeps the plain map, so that the tinted pixels show over the HD map.
        EXPECT_EQ(pixels_of(app->hd_snapshot, {0, 0, app->hd_snapshot.width(), app->hd_snapshot.height()}), snapshot);
        if (c.magnify < 2) continue;
        // Magnified, the overlay follows the enlarged map: every block of the view is one colour,
        // also under the pointer, which the desktop rebuilt for HD art keeps on the view.
        ui::GameCursor& pointer = app->screen_desktop->cursor;
        ASSERT_TRUE(pointer.visible);
        pointer.hide(app->framebuffer);
        for (std::int32_t y = view.y; y + 1 < view.y + view.height; y += 2)
            for (std::int32_t x = view.x; x + 1 < view.x + view.width; x += 2) {
                const std::uint8_t p = app->framebuffer.at({x, y});
                ASSERT_TRUE(app->framebuffer.at({x + 1, y}) == p && app->framebuffer.at({x, y + 1}) == p &&
                            app->framebuffer.at({x + 1, y + 1}) == p)
                    << x << ", " << y;
            }
        pointer.show(app->framebuffer);
    }

    // The legend over the view is drawn again where a part covers it.
    app->main_zoom.level = 1;
    const render::Rect button = app->overlay_button_rect(0);
    app->screen_desktop->input.pointer = {button.x + 3, button.y + 3};
    app->frame(frame_us, false);
    ASSERT_EQ(app->legend_view, 0);
    app->redraw_map();
    const render::Rect legend = render::intersect_rect(app->legend_rect, view);
    ASSERT_FALSE(legend.empty());
    const render::Rect over{legend.x - 10, legend.y + 5, 40, 20};
    const std::vector<std::uint8_t> full = pixels_of(app->framebuffer, over);
    app->framebuffer.fill(over, 77);
    app->redraw_main_view_rect(over);
    EXPECT_EQ(pixels_of(app->framebuffer, over), full);
}

} // namespace
