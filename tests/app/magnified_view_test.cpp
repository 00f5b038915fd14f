// The main map view magnified 2x and 3x: the frame shows the unmagnified picture enlarged, and the
// tools' picks and the scripts' cell pixels follow the same enlargement.
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tools/map_tool.hpp>

#include "game_app_fixture.hpp"

using namespace vlm;

namespace {

class MagnifiedView : public test::GameAppOverGeneratedData {};

TEST_F(MagnifiedView, FrameShowsTheUnmagnifiedPictureEnlarged) {
    const auto app = on_map_screen();
    ASSERT_EQ(app->screen_kind, 1);
    const render::Rect view = app->main_view();
    app->main_zoom.level = 1;
    app->redraw_map();
    const render::Framebuffer8 plain = app->framebuffer;
    for (const std::int32_t magnify : {2, 3}) {
        app->main_zoom.level = magnify;
        app->redraw_map();
        // The same camera shows the top-left part of the plain picture, each pixel magnify times
        // a side; a margin keeps clear of what the reduced view's own edges cut off.
        const std::int32_t margin = 40;
        int differing = 0, compared = 0;
        for (std::int32_t y = 0; y < view.height / magnify - margin; ++y)
            for (std::int32_t x = 0; x < view.width / magnify - margin; ++x) {
                const std::uint8_t want = plain.at({view.x + x, view.y + y});
                for (std::int32_t sy = 0; sy < magnify; ++sy)
                    for (std::int32_t sx = 0; sx < magnify; ++sx) {
                        ++compared;
                        if (app->framebuffer.at({view.x + magnify * x + sx, view.y + magnify * y + sy}) != want)
                            ++differing;
                    }
            }
        ASSERT_GT(compared, 0);
        EXPECT_EQ(differing, 0) << "magnify " << magnify;
    }
    // The picture is not the plain one shown again.
    int same = 0, all = 0;
    for (std::int32_t y = view.y; y < view.y + view.height; y += 7)
        for (std::int32_t x = view.x; x < view.x + view.width; x += 7) {
            ++all;
            if (app->framebuffer.at({x, y}) == plain.at({x, y})) ++same;
        }
    EXPECT_LT(same, all);
}

TEST_F(MagnifiedView, PicksAndCellPixelsFollowTheEnlargement) {
    const auto app = on_map_screen();
    ASSERT_EQ(app->screen_kind, 1);
    app::AppWindowContext& ctx = *app->window_context();
    const render::Rect view = app->main_view();
    app->main_zoom.level = 1;
    const render::MapViewport plain = *ctx.map_view();
    struct Case {
        std::int32_t dx, dy;
    };
    // clang-format off
    const Case cases[] = {
        {2, 6}, {3, 8}, {4, 10},
    };
    // clang-format on
    for (const std::int32_t magnify : {2, 3}) {
        for (const Case& c : cases) {
            const std::int64_t cx = plain.cell_x + c.dx, cy = plain.cell_y + c.dy;
            app->main_zoom.level = 1;
            app::ScriptPixel at_one;
            ASSERT_EQ(app::cell_pixel(*app, cx, cy, std::nullopt, 0, nullptr, at_one), "");
            app->main_zoom.level = magnify;
            EXPECT_EQ(ctx.view_transform(), (app::ViewTransform{view, magnify}));
            app::ScriptPixel at;
            ASSERT_EQ(app::cell_pixel(*app, cx, cy, std::nullopt, 0, nullptr, at), "") << magnify;
            // The cell lies magnify times as far from the view's corner, in its pixel block.
            EXPECT_EQ((at.x - view.x) / magnify, at_one.x - view.x) << cx << ' ' << cy;
            EXPECT_EQ((at.y - view.y) / magnify, at_one.y - view.y) << cx << ' ' << cy;
            // A tool's pick under that pixel finds the same cell as the plain view's.
            app->main_zoom.level = 1;
            const auto plain_pick = app::tools::map_cell_at(
                ctx, {static_cast<std::int32_t>(at_one.x), static_cast<std::int32_t>(at_one.y)}, {});
            app->main_zoom.level = magnify;
            const auto pick =
                app::tools::map_cell_at(ctx, {static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)}, {});
            ASSERT_TRUE(plain_pick);
            EXPECT_EQ(pick, plain_pick) << magnify;
        }
        // A cell the plain view shows near its far corner lies beyond the magnified view.
        bool inside = true;
        app::ScriptPixel far;
        ASSERT_EQ(app::cell_pixel(*app, plain.cell_x + 12, plain.cell_y + 40, std::nullopt, 0, &inside, far), "");
        EXPECT_FALSE(inside) << magnify;
    }
    app->main_zoom.level = 1;
    EXPECT_EQ(ctx.view_transform().scale, 1);
}

} // namespace
