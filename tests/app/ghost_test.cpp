#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/tools/build_tool.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "window_fixtures.hpp"

namespace {

using namespace vlm;

// Dry runs whose pictures differ in one 4 × 4 block; a refused run keeps its pictures for the free run.
struct PreviewContext : test::RecordingContext {
    bool previews = true;
    sim::cmd::Code paid = sim::cmd::Code::ok;
    sim::cmd::Code free_code = sim::cmd::Code::ok;
    bool change = true;
    std::vector<render::Rect> covered;
    std::vector<bool> free_runs;

    bool build_preview() override { return previews; }
    std::vector<render::Rect> covered_areas() override { return covered; }
    std::optional<app::MapPreview> preview_map(const sim::cmd::Command&, bool free, render::Rect) override {
        free_runs.push_back(free);
        app::MapPreview p;
        p.rect = {100, 100, 16, 16};
        p.before = render::Framebuffer8({16, 16}, 50);
        p.after = render::Framebuffer8({16, 16}, 50);
        if (change)
            for (std::int32_t y = 4; y < 8; ++y)
                for (std::int32_t x = 4; x < 8; ++x)
                    p.after.set({x, y}, 90);
        p.result = sim::cmd::Result(free ? free_code : paid);
        return p;
    }
};

const sim::cmd::Command drag = sim::cmd::TrackDrag{};

TEST(GhostPreview, PlansFromTheDryRuns) {
    struct Case {
        const char* what;
        sim::cmd::Code paid, free_code;
        std::uint8_t style, kind;
        std::vector<bool> runs;
    };
    const Case cases[] = {
        {"accepted build", sim::cmd::Code::ok, sim::cmd::Code::ok, 0, 0, {false}},
        {"accepted removal", sim::cmd::Code::ok, sim::cmd::Code::ok, 1, 2, {false}},
        {"refused for money: the free picture", sim::cmd::Code::cannot_afford, sim::cmd::Code::ok, 0, 1, {false, true}},
        {"refused removal", sim::cmd::Code::start_refused, sim::cmd::Code::start_refused, 1, 3, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewContext ctx;
        ctx.paid = c.paid;
        ctx.free_code = c.free_code;
        const std::vector<render::Point> pixels{{5, 5}, {300, 300}};
        const auto plan = app::tools::plan_ghost(ctx, drag, c.style, pixels, {0, 0, 200, 200});
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->kind, c.kind);
        EXPECT_EQ(ctx.free_runs, c.runs);
        const bool pictures = c.paid == sim::cmd::Code::ok || c.free_code == sim::cmd::Code::ok;
        EXPECT_EQ(plan->rect.width, pictures ? 16 : 0);
        // Without a picture only the cells inside the area are marked.
        const std::vector<render::Point> marked =
            pictures ? std::vector<render::Point>{} : std::vector<render::Point>{{5, 5}};
        EXPECT_EQ(plan->marks, marked);
    }
    PreviewContext off;
    off.previews = false;
    EXPECT_FALSE(app::tools::plan_ghost(off, drag, 0, {}, {0, 0, 200, 200}));
}

TEST(GhostPreview, DrawsAndErasesExactly) {
    PreviewContext ctx;
    const render::Framebuffer8 before = ctx.bench.fb;
    app::tools::GhostLayer layer;
    layer.plan = app::tools::plan_ghost(ctx, drag, 0, {}, {0, 0, 640, 448});
    layer.draw(ctx);
    EXPECT_TRUE(layer.drawn());
    EXPECT_FALSE(test::same_pixels(ctx.bench.fb, before));
    // Only the changed block is touched.
    EXPECT_EQ(ctx.bench.fb.at({100, 100}), before.at({100, 100}));
    layer.erase(ctx);
    EXPECT_TRUE(test::same_pixels(ctx.bench.fb, before));
    EXPECT_TRUE(layer.plan.has_value());

    // A window opened over the ghost keeps its pixels when the ghost goes.
    layer.draw(ctx);
    ctx.covered = {{104, 104, 2, 4}};
    for (std::int32_t y = 104; y < 108; ++y)
        for (std::int32_t x = 104; x < 106; ++x)
            ctx.bench.fb.set({x, y}, 7);
    layer.erase(ctx);
    EXPECT_EQ(ctx.bench.fb.at({104, 105}), 7);
    EXPECT_EQ(ctx.bench.fb.at({106, 105}), before.at({106, 105}));

    // A change that alters no pixel still plans, and draws nothing.
    PreviewContext same;
    same.change = false;
    const render::Framebuffer8 untouched = same.bench.fb;
    app::tools::GhostLayer still;
    still.plan = app::tools::plan_ghost(same, drag, 0, {}, {0, 0, 640, 448});
    ASSERT_TRUE(still.plan);
    still.draw(same);
    EXPECT_FALSE(still.drawn());
    EXPECT_TRUE(test::same_pixels(same.bench.fb, untouched));
}

// With the screen's palette the ghost blends the new picture into the screen; the blend follows
// a palette change, and erasing still puts back exactly what was there.
TEST(GhostPreview, ShadesWithTheScreenPalette) {
    struct PaletteContext : PreviewContext {
        formats::Palette palette;
        bool shown = true;
        const std::uint8_t* current_palette() override { return shown ? palette.bytes.data() : nullptr; }
    };
    PaletteContext ctx;
    // A grey ramp: entry i is (i, i, i).
    for (std::size_t i = 0; i < formats::Palette::entries; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        ctx.palette.set_entry(i, v, v, v);
    }
    const render::Framebuffer8 before = ctx.bench.fb;
    app::tools::GhostLayer layer;
    layer.plan = app::tools::plan_ghost(ctx, drag, 0, {}, {0, 0, 640, 448});
    ASSERT_TRUE(layer.plan);
    render::GhostShade* first = layer.shade(ctx);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(layer.shade(ctx), first);
    layer.draw(ctx);
    // Every changed pixel, checker positions too, becomes the blend of the new colour and the screen.
    for (const render::Point p : {render::Point{104, 104}, render::Point{105, 104}}) {
        const std::uint8_t screen = before.at(p);
        EXPECT_EQ(ctx.bench.fb.at(p), render::GhostShade(ctx.palette).mix(90, screen)) << p.x << "," << p.y;
    }
    layer.erase(ctx);
    EXPECT_TRUE(test::same_pixels(ctx.bench.fb, before));

    // A changed palette gives a new shade; no palette, none.
    ctx.palette.set_entry(0, 255, 0, 0);
    const render::GhostShade* second = layer.shade(ctx);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->nearest(255, 0, 0), 0);
    ctx.shown = false;
    EXPECT_EQ(layer.shade(ctx), nullptr);
}

} // namespace

// The tools' previews over a running game of the generated folder.
namespace {

class ToolPreviews : public test::GameAppOverGeneratedData {
protected:
    /// The map screen with the registry tool open, and that tool.
    app::tools::MapToolWindow& open_tool(app::GameApp& a, const char* name) {
        EXPECT_TRUE(a.open_registered(*app::find_window_entry(name)));
        a.frame(16'667, false);
        auto* tool = dynamic_cast<app::tools::MapToolWindow*>(a.window_manager->stack().back().window.get());
        EXPECT_NE(tool, nullptr);
        return *tool;
    }
    /// The screen cells under a grid of points across the middle of the main view.
    static std::vector<app::tools::ScreenCell> view_cells(app::GameApp& a, app::tools::MapToolWindow& tool) {
        std::vector<app::tools::ScreenCell> cells;
        const render::Rect view = a.view_viewport(0).screen;
        for (std::int32_t y = view.y + view.height / 4; y < view.y + 3 * view.height / 4; y += 24)
            for (std::int32_t x = view.x + view.width / 4; x < view.x + 3 * view.width / 4; x += 40)
                if (const auto cell = tool.screen_cell(*a.window_context(), {x, y})) cells.push_back(*cell);
        return cells;
    }
};

/// The pixels of a rectangle of the framebuffer.
std::vector<std::uint8_t> pixels_in(const render::Framebuffer8& fb, render::Rect r) {
    std::vector<std::uint8_t> out;
    for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x)
            out.push_back(fb.at({x, y}));
    return out;
}

TEST_F(ToolPreviews, AReservationShowsTheBuildingsSketch) {
    struct Case {
        const char* what;
        bool own_land;
        std::uint8_t kind;
    };
    // clang-format off
    const Case cases[] = {
        {"on land of the town: refused", false, 1},
        {"on own land: reserved",        true,  4},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::Settings settings = first_start();
        settings.modern.reserve_buildings = true;
        settings.modern.ghost_preview = true;
        settings.speed = 0;
        const auto a = on_map_screen(settings);
        app::AppWindowContext& ctx = *a->window_context();
        app::tools::MapToolWindow& tool = open_tool(*a, "tool_factory");
        a->alt_held = true;
        const int level = ctx.view_settings(ctx.tool_view())->level;
        const render::Framebuffer8 bare = a->framebuffer;
        // The first cell of the view where the factory's sketch shows clear of the windows: the tool
        // window's price field changes with every cell, and it is not the map.
        const std::vector<render::Rect> covered = ctx.covered_areas();
        const auto under_window = [&](render::Rect r) {
            return std::any_of(covered.begin(), covered.end(),
                               [&](render::Rect w) { return !render::intersect_rect(r, w).empty(); });
        };
        bool shown = false;
        for (const app::tools::ScreenCell cell : view_cells(*a, tool)) {
            if (c.own_land) ctx.issue(sim::cmd::LandBuy{cell.x - 4, cell.y - 4, cell.x + 4, cell.y + 4, level});
            tool.update_cursor(ctx, cell);
            const auto& plan = tool.ghost().plan;
            if (!plan || plan->rect.width < 1 || plan->kind != c.kind || under_window(plan->rect)) continue;
            shown = true;
            EXPECT_NE(pixels_in(a->framebuffer, plan->rect), pixels_in(bare, plan->rect));
            // The pointer leaves the map: the map is as it was.
            const render::Rect rect = plan->rect;
            tool.update_cursor(ctx, std::nullopt);
            EXPECT_EQ(pixels_in(a->framebuffer, rect), pixels_in(bare, rect));
            break;
        }
        EXPECT_TRUE(shown);
    }
}

TEST_F(ToolPreviews, TheLandToolOutlinesTheArea) {
    struct Case {
        const char* what;
        bool dragging;
        bool highlight, marks;
    };
    // clang-format off
    const Case cases[] = {
        {"hovering: the cells are outlined", false, true,  false},
        {"dragging: the corners' outline",   true,  false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = on_map_screen();
        app::AppWindowContext& ctx = *a->window_context();
        app::tools::MapToolWindow& tool = open_tool(*a, "tool_land");
        const std::vector<app::tools::ScreenCell> cells = view_cells(*a, tool);
        ASSERT_GE(cells.size(), 6u);
        const app::tools::ScreenCell from = cells.front(), to = cells[5];
        if (c.dragging) {
            // The press at the first cell starts the area.
            const render::Rect view = a->view_viewport(0).screen;
            a->screen_desktop->input.move_to({view.x + view.width / 4, view.y + view.height / 4});
            tool.on_event(ctx, 160);
        }
        tool.update_cursor(ctx, c.dragging ? to : from);
        EXPECT_EQ(!tool.highlight().empty(), c.highlight);
        EXPECT_EQ(!tool.marks().empty(), c.marks);
        if (c.dragging) {
            // The outline runs through the four corners' cells.
            const std::vector<render::Point> corners = tool.quad_outline(ctx, app::tools::area_corners(from, to));
            EXPECT_EQ(tool.marks(), corners);
        }
    }
}

} // namespace
