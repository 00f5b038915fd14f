#include <algorithm>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/tools/map_tool.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/transport/portal.hpp>
#include <vlm/sim/transport/track_build.hpp>

#include "log_capture.hpp"
#include "station_fixture.hpp"
#include "window_fixtures.hpp"

namespace {

using namespace vlm;
using app::tools::ScreenCell;
using sim::cmd::TrackDrag;

// A map screen with one view over a network, whose tool windows are small windows of buttons:
// build, remove and five variants.
struct TrackContext : test::RecordingContext {
    test::StationMap map;
    render::MapViewport view;
    int level = 3;
    bool network_on = true;
    app::Language shown_language = app::Language::de;

    TrackContext() {
        view.cell_x = 0;
        view.cell_y = 0;
        view.origin = {16, 80};
        view.screen = {0, 0, 592, 448};
        auto& windows = bench.windows.windows;
        while (windows.size() < 60) {
            const auto n = static_cast<std::int32_t>(windows.size());
            std::vector<formats::FmtRecord> buttons;
            for (std::int32_t i = 0; i < 7; ++i)
                buttons.push_back(test::fmt_record('B', {4 + 13 * i, 4, 12, 12}, "X"));
            windows.push_back(test::fmt_window(n, 100, 40, std::move(buttons)));
        }
        map.network.rules.modern = true;
        map.network.rules.tweak_player_portals = true;
        map.network.rules.tweak_player_portals_amount = 5;
        map.network.rules.tweak_player_portals_class_amount = 10;
        map.network.city_inputs.size_class = 4;
        answer.index = 3;
    }
    std::optional<render::MapViewport> map_view() override {
        render::MapViewport v = view;
        v.level = level;
        return v;
    }
    sim::transport::Network* network() override { return network_on ? &map.network : nullptr; }
    std::optional<app::MapViewSettings> view_settings(int) override { return app::MapViewSettings{1, false, level}; }
    app::Language language() override { return shown_language; }
    void set_map_view(int, const app::MapViewSettings& s) override { level = s.level; }

    /// A point of the cell's tile that the picking gives back as that cell (front tiles may
    /// cover part of it).
    render::Point centre(ScreenCell cell) {
        const render::Point map_cell{cell.x, cell.y + app::tools::view_row_offset};
        const render::CellQuad q = render::cell_quad(*map_view(), map.network.layers.mh, map_cell, {});
        for (std::int32_t y = q.top.y; y <= q.bottom.y; ++y)
            for (std::int32_t x = q.left.x; x <= q.right.x; ++x) {
                const auto pick = render::pick_cell(*map_view(), map.network.layers.mh, {x, y}, {});
                if (pick && pick->cell == map_cell) return {x, y};
            }
        ADD_FAILURE() << "cell " << cell.x << "," << cell.y << " cannot be picked; quad " << q.top.x << "," << q.top.y
                      << " " << q.left.x << "," << q.left.y << " " << q.right.x << "," << q.right.y << " " << q.bottom.x
                      << "," << q.bottom.y;
        return {};
    }
    void press(ScreenCell cell) {
        bench.desktop.input.move_to(centre(cell));
        bench.desktop.input.set_button(false, true);
        manager.update(*this);
    }
    void release(ScreenCell cell) {
        bench.desktop.input.move_to(centre(cell));
        bench.desktop.input.set_button(false, false);
        manager.update(*this);
    }
    void click(ScreenCell cell) {
        press(cell);
        release(cell);
    }
    /// Line `i` of the open question as its window drew it, read for `length` characters: the
    /// window centres each line in 8-pixel cells of the game font.
    std::string question_line(std::size_t i, std::size_t length) {
        const app::GameWindow* question = manager.top_modal();
        if (question == nullptr) return {};
        const auto x = question->origin.x + std::max<std::int32_t>(10, 152 - 4 * static_cast<std::int32_t>(length));
        const auto y = question->origin.y + 18 * static_cast<std::int32_t>(i) + 8 + 2;
        std::string line;
        for (std::size_t k = 0; k < length; ++k)
            line += static_cast<char>(test::cell_code(bench.fb, x + 8 * static_cast<std::int32_t>(k), y, 187));
        return line;
    }
    std::vector<TrackDrag> drags() const {
        std::vector<TrackDrag> out;
        for (const auto& c : commands)
            if (const auto* d = std::get_if<TrackDrag>(&c)) out.push_back(*d);
        return out;
    }
};

struct TrackTools : testing::Test {
    void TearDown() override {
        for (int kind : {0, 5, 20, 21, 24})
            app::tools::mode_byte(kind) = 0;
    }
};

TEST_F(TrackTools, DragsBecomeOneTrackDrag) {
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_rail"));
    ctx.press({8, 14});
    ctx.release({12, 14});
    ASSERT_EQ(ctx.drags().size(), 1u);
    const TrackDrag d = ctx.drags()[0];
    EXPECT_EQ(d.tool, 0);
    EXPECT_EQ(d.remove, 0);
    EXPECT_EQ(d.x, 8);
    EXPECT_EQ(d.ys, 14);
    EXPECT_EQ(d.dir, app::tools::right);
    EXPECT_EQ(d.steps, 4);
    EXPECT_EQ(d.view_level, 3);
    EXPECT_EQ(d.height, -1);
}

TEST_F(TrackTools, AClickOnOneCellWaitsForTheSecond) {
    test::LogCapture log;
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_rail"));
    ctx.click({8, 14});
    EXPECT_TRUE(ctx.commands.empty());
    ctx.click({8, 18});
    ASSERT_EQ(ctx.drags().size(), 1u);
    EXPECT_EQ(ctx.drags()[0].x, 8);
    EXPECT_EQ(ctx.drags()[0].dir, app::tools::down);
    EXPECT_EQ(ctx.drags()[0].steps, 2);

    // The same click twice on one cell builds nothing.
    ctx.click({9, 14});
    ctx.click({9, 14});
    EXPECT_EQ(ctx.drags().size(), 1u);
    EXPECT_EQ(test::log_count("track tool 0: drag ended on its start cell; nothing to build"), 1u);

    // In remove mode the same clicks remove the one cell.
    app::tools::mode_byte(0) = 1;
    ctx.click({9, 14});
    ctx.click({9, 14});
    ASSERT_EQ(ctx.drags().size(), 2u);
    EXPECT_EQ(ctx.drags()[1].remove, 1);
    EXPECT_EQ(ctx.drags()[1].dir, -1);
    EXPECT_EQ(ctx.drags()[1].steps, 0);
}

TEST_F(TrackTools, RoadsRunAlongTheDiagonals) {
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_road"));
    ctx.press({8, 14});
    ctx.release({12, 14});
    ASSERT_EQ(ctx.drags().size(), 1u);
    EXPECT_EQ(ctx.drags()[0].tool, 1);
    EXPECT_EQ(ctx.drags()[0].dir % 2, 1);
}

TEST_F(TrackTools, TunnelsAreRefusedAboveGround) {
    test::LogCapture log;
    struct Case {
        int level;
        bool flexible;
        bool issued;
    };
    const Case cases[] = {{12, false, false}, {15, false, false}, {11, false, true}, {12, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.flexible);
        TrackContext ctx;
        ctx.level = c.level;
        ctx.map.network.rules.tweak_flexible_tunnels = c.flexible;
        ASSERT_TRUE(ctx.open("tool_tunnel"));
        ctx.press({8, 14});
        ctx.release({10, 18});
        EXPECT_EQ(ctx.drags().size(), c.issued ? 1u : 0u);
        EXPECT_EQ(ctx.messages.size(), c.issued ? 0u : 1u);
        if (!c.issued) {
            EXPECT_EQ(ctx.messages[0], (std::pair<int, int>{20, 57}));
        } else {
            EXPECT_EQ(ctx.drags()[0].tunnel_level, std::min(c.level, 11));
        }
    }
    EXPECT_EQ(test::log_count("tunnel tool: view level 12 is above ground; refused"), 1u);
}

TEST_F(TrackTools, OffersAPortalAtTheMapEdge) {
    test::LogCapture log;
    struct Case {
        const char* what;
        char key; ///< 0: Escape
        bool portal;
    };
    const Case cases[] = {{"yes", 'j', true}, {"no", 'n', false}, {"Escape", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrackContext ctx;
        ctx.map.put(0, 50, 0x41);
        ASSERT_TRUE(ctx.open("tool_rail"));
        ctx.press({4, 44});
        ctx.release({0, 44});
        ASSERT_EQ(ctx.drags().size(), 1u);
        ASSERT_TRUE(ctx.manager.is_open("question"));
        if (c.key != 0)
            ctx.key(c.key);
        else
            ctx.key(ui::KeyKind::escape);
        EXPECT_FALSE(ctx.manager.is_open("question"));
        EXPECT_TRUE(ctx.manager.is_open("tool_rail"));
        const auto* portal = std::get_if<sim::cmd::PortalBuild>(&ctx.commands.back());
        EXPECT_EQ(portal != nullptr, c.portal);
        if (portal != nullptr) {
            EXPECT_EQ(*portal, (sim::cmd::PortalBuild{0, 50, 3, 0}));
        }
    }
    EXPECT_EQ(test::log_count("rail tool: drag reached the map edge at (0, 50) L3; asking for a portal (45 units)"),
              3u);
    EXPECT_EQ(test::log_count("question shown at"), 3u);
    EXPECT_EQ(test::log_lines("question shown at").size(), 3u);
}

// The question names a connection to the outside and its cost, in the window's language.
TEST_F(TrackTools, ThePortalQuestionAsksForAConnectionToTheOutside) {
    struct Case {
        app::Language language;
        std::string first, second;
    };
    const Case cases[] = {
        {app::Language::de, "VERBINDUNG NACH AUSSEN BAUEN?", "KOSTEN: 450 DM"},
        {app::Language::en, "BUILD A CONNECTION TO THE OUTSIDE?", "COST: 450 DM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        TrackContext ctx;
        ctx.shown_language = c.language;
        ctx.map.put(0, 50, 0x41);
        ASSERT_TRUE(ctx.open("tool_rail"));
        ctx.press({4, 44});
        ctx.release({0, 44});
        ASSERT_TRUE(ctx.manager.is_open("question"));
        EXPECT_EQ(ctx.question_line(0, c.first.size()), c.first);
        EXPECT_EQ(ctx.question_line(1, c.second.size()), c.second);
        ctx.key(ui::KeyKind::escape);
    }
}

TEST_F(TrackTools, ModeButtonsAndRefusalMessages) {
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_rail"));
    // The remove button switches the kind's mode for the rest of the run.
    const auto& hits = ctx.manager.top_modal()->hit_lists().front();
    const auto& origin = ctx.manager.top_modal()->origin;
    ctx.bench.desktop.input.move_to({origin.x + hits[1].x0 + 2, origin.y + hits[1].y0 + 2});
    ctx.bench.desktop.input.set_button(false, true);
    ctx.manager.update(ctx);
    ctx.bench.desktop.input.set_button(false, false);
    ctx.manager.update(ctx);
    EXPECT_EQ(app::tools::mode_byte(0), 1);

    // A refusal that names a message of the original shows it.
    app::tools::mode_byte(0) = 0;
    ctx.answer = sim::cmd::Result(sim::cmd::Code::cannot_afford, 7, 9);
    ctx.press({8, 14});
    ctx.release({12, 14});
    EXPECT_EQ(ctx.messages, (std::vector<std::pair<int, int>>{{7, 9}}));
}

// The press areas lie over every shown map view, or over the main view as the display scales it,
// and in Classic start right of the tool window.
TEST_F(TrackTools, PressAreasFollowTheShownViews) {
    struct ViewsContext : TrackContext {
        std::vector<render::Rect> split;
        app::ViewTransform shown{{0, 0, 592, 448}, 1};
        std::vector<render::Rect> split_view_rects() override { return split; }
        app::ViewTransform view_transform() override { return shown; }
    };
    struct Case {
        const char* what;
        bool modern;
        std::vector<render::Rect> split;
        app::ViewTransform shown;
        std::vector<render::Rect> areas;
    };
    // The tool window spans x 16..116 at the top left (down to y 110 with its level strip outside
    // Classic, where windows cut the areas instead).
    const Case cases[] = {
        {"one view, Classic", false, {}, {{0, 0, 592, 448}, 1}, {{116, 0, 476, 448}}},
        {"two views, Classic",
         false,
         {{0, 0, 320, 448}, {320, 0, 272, 448}},
         {{0, 0, 592, 448}, 1},
         {{116, 0, 204, 448}, {320, 0, 272, 448}}},
        {"scaled view, Classic", false, {}, {{0, 0, 1280, 896}, 2}, {{116, 0, 1164, 896}}},
        {"two views, outside Classic",
         true,
         {{0, 0, 320, 448}, {320, 0, 272, 448}},
         {{0, 0, 592, 448}, 1},
         {{0, 0, 320, 16}, {0, 110, 320, 338}, {0, 16, 16, 94}, {116, 16, 204, 94}, {320, 0, 272, 448}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewsContext ctx;
        ctx.modern = c.modern;
        ctx.split = c.split;
        ctx.shown = c.shown;
        ASSERT_TRUE(ctx.open("tool_rail"));
        auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->press_areas(ctx), c.areas);
        ctx.manager.close_all(ctx);
    }
}

// A drag shows its whole price while it is previewed, also when the money does not reach; a
// refused start leaves the field alone.
TEST_F(TrackTools, DragPreviewShowsThePrice) {
    struct PriceContext : TrackContext {
        sim::cmd::Result dry;
        sim::cmd::Result try_command(const sim::cmd::Command&) override { return dry; }
    };
    struct Case {
        sim::cmd::Code dry;
        bool priced;
    };
    for (const auto& c : {Case{sim::cmd::Code::ok, true}, Case{sim::cmd::Code::cannot_afford, true},
                          Case{sim::cmd::Code::start_refused, false}}) {
        SCOPED_TRACE(sim::cmd::code_name(c.dry));
        PriceContext ctx;
        ctx.dry = sim::cmd::Result(c.dry);
        ctx.dry.price = 1234;
        ASSERT_TRUE(ctx.open("tool_rail"));
        ctx.press({8, 14});
        // The rail tool's field has its last place at x 108 on the row 342 + 4 + 16; 1234 shows
        // as 12.340, a 0 in the last place.
        EXPECT_EQ(test::cell_code(ctx.bench.fb, 108, 362, 0) == '0', c.priced);
        ctx.manager.close_all(ctx);
    }
}

// Cell pixels: the whole tile, or outlines whose shared edges cancel; a scaled view doubles each pixel.
TEST_F(TrackTools, CellOutlinesAndTiles) {
    struct ScaledContext : TrackContext {
        int scale = 1;
        app::ViewTransform view_transform() override { return {{0, 0, 592 * scale, 448 * scale}, scale}; }
    };
    ScaledContext ctx;
    ASSERT_TRUE(ctx.open("tool_rail"));
    auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
    ASSERT_NE(tool, nullptr);
    const ScreenCell a{8, 14}, b = app::tools::step_cell(a, app::tools::down_right, 1);
    const render::Rect area{0, 0, 592, 448};
    const auto tile = tool->cell_outline(ctx, {a}, true, area);
    ASSERT_FALSE(tile.empty());
    const render::CellQuad q =
        render::cell_quad(*ctx.map_view(), ctx.map.network.layers.mh, {a.x, a.y + app::tools::view_row_offset}, {});
    for (const auto& p : tile)
        EXPECT_TRUE(render::quad_contains(q, p)) << p.x << "," << p.y;
    const auto one = tool->cell_outline(ctx, {a}, false, area);
    const auto other = tool->cell_outline(ctx, {b}, false, area);
    const auto both = tool->cell_outline(ctx, {a, b}, false, area);
    const auto has = [](const std::vector<render::Point>& v, render::Point p) {
        return std::find(v.begin(), v.end(), p) != v.end();
    };
    EXPECT_LT(both.size(), one.size() + other.size());
    for (const auto& p : both)
        EXPECT_TRUE(has(one, p) || has(other, p)) << p.x << "," << p.y;
    ctx.scale = 2;
    EXPECT_EQ(tool->cell_outline(ctx, {a}, true, render::Rect{0, 0, 1184, 896}).size(), 4 * tile.size());
}

bool each_once(std::vector<render::Point> pixels) {
    std::sort(pixels.begin(), pixels.end(),
              [](render::Point a, render::Point b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
    return std::adjacent_find(pixels.begin(), pixels.end()) == pixels.end();
}

bool holds(const std::vector<render::Point>& pixels, render::Point p) {
    return std::find(pixels.begin(), pixels.end(), p) != pixels.end();
}

// Outlines of cell sets go round the set once: every corner of it is there, a shared edge is left
// out, and no pixel is listed twice (the highlight is XORed, and a pixel listed twice would vanish).
TEST_F(TrackTools, OutlinesGoRoundTheSetOnce) {
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_rail"));
    auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
    ASSERT_NE(tool, nullptr);
    const ScreenCell a{8, 14};
    const auto step = [](ScreenCell c, int d) { return app::tools::step_cell(c, d, 1); };
    const ScreenCell right_of_a = step(a, app::tools::down_right), below_a = step(a, app::tools::down_left);
    const ScreenCell far = step(right_of_a, app::tools::down_left);
    const auto quad = [&](ScreenCell c) {
        return render::cell_quad(*ctx.map_view(), ctx.map.network.layers.mh, {c.x, c.y + app::tools::view_row_offset},
                                 {});
    };
    struct Case {
        const char* what;
        std::vector<ScreenCell> cells;
        // Corners of the set's outline, and points of edges inside it.
        std::vector<render::Point> corners;
        std::vector<render::Point> inside;
    };
    const Case cases[] = {
        {"one cell", {a}, {quad(a).top, quad(a).right, quad(a).bottom, quad(a).left}, {}},
        {"two cells",
         {a, right_of_a},
         {quad(a).top, quad(right_of_a).right, quad(right_of_a).bottom, quad(a).left},
         {{(quad(a).right.x + quad(a).bottom.x) / 2, (quad(a).right.y + quad(a).bottom.y) / 2}}},
        {"a block of four",
         {a, right_of_a, below_a, far},
         {quad(a).top, quad(right_of_a).right, quad(far).bottom, quad(below_a).left},
         {quad(a).bottom}},
        {"three in an L",
         {a, right_of_a, below_a},
         {quad(a).top, quad(right_of_a).right, quad(right_of_a).bottom, quad(below_a).bottom, quad(below_a).left},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outline = tool->cell_outline(ctx, c.cells, false, render::Rect{0, 0, 592, 448});
        EXPECT_TRUE(each_once(outline));
        for (const auto& p : c.corners)
            EXPECT_TRUE(holds(outline, p)) << p.x << "," << p.y;
        for (const auto& p : c.inside)
            EXPECT_FALSE(holds(outline, p)) << p.x << "," << p.y;
    }
}

// The line of a drag runs through the centres of its end cells on the level, with a line on each
// side (wider apart for roads), or one line when it runs across the screen.
TEST_F(TrackTools, SegmentAndQuadOutlines) {
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_rail"));
    auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
    ASSERT_NE(tool, nullptr);
    const auto centre = [&](ScreenCell c, int level) {
        const render::CellQuad q =
            render::cell_quad(*ctx.map_view(), {}, {c.x, c.y + 2 * level}, render::FlatLevel{level, true});
        return render::Point{q.top.x, (q.top.y + q.bottom.y) / 2};
    };
    struct Case {
        const char* what;
        ScreenCell a, b;
        int level, width;
        // Where the side lines lie from the centre line; (0, 0): the centre line alone.
        render::Point side;
    };
    // clang-format off
    const Case cases[] = {
        {"across the screen",  {8, 14}, {12, 14}, 3, 0, {0, 0}},
        {"down the screen",    {8, 14}, {8, 22},  3, 0, {2, 0}},
        {"a road down it",     {8, 14}, {8, 22},  3, 1, {6, 0}},
        {"down-right",         {8, 14}, {10, 18}, 3, 0, {1, -1}},
        {"down-left, higher",  {8, 14}, {6, 18},  5, 0, {1, 1}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto line = tool->segment_outline(ctx, c.a, c.b, c.level, c.width);
        EXPECT_TRUE(each_once(line));
        const render::Point from = centre(c.a, c.level), to = centre(c.b, c.level);
        for (const int sense : c.side == render::Point{} ? std::vector<int>{0} : std::vector<int>{1, -1})
            for (const render::Point end : {from, to}) {
                const render::Point p{end.x + sense * c.side.x, end.y + sense * c.side.y};
                EXPECT_TRUE(holds(line, p)) << p.x << "," << p.y;
            }
        if (c.side != render::Point{}) {
            EXPECT_FALSE(holds(line, from));
        }
    }

    // A quad of corner cells: its four extreme tile corners, in any order of the cells.
    const ScreenCell top{8, 14}, right{10, 18}, bottom{8, 22}, left{6, 18};
    const auto quad = [&](ScreenCell c) {
        return render::cell_quad(*ctx.map_view(), ctx.map.network.layers.mh, {c.x, c.y + app::tools::view_row_offset},
                                 {});
    };
    const auto outline = tool->quad_outline(ctx, {bottom, left, top, right});
    EXPECT_TRUE(each_once(outline));
    for (const auto& p : {quad(top).top, quad(right).right, quad(bottom).bottom, quad(left).left})
        EXPECT_TRUE(holds(outline, p)) << p.x << "," << p.y;
    EXPECT_TRUE(tool->quad_outline(ctx, {top, right, bottom, ScreenCell{128, 14}}).empty());
    EXPECT_TRUE(tool->quad_outline(ctx, {top, right, bottom, ScreenCell{6, -7}}).empty());
    ASSERT_TRUE(app::tools::cell_anchor(ctx, top));
    EXPECT_EQ(*app::tools::cell_anchor(ctx, top), (render::Point{quad(top).top.x - 16, quad(top).top.y}));
}

// The tunnel tool marks the way through the hill as the simulation would dig it, and nothing
// where the view is above ground.
TEST_F(TrackTools, TheTunnelMarksItsWayThroughTheHill) {
    for (const int level : {3, 12}) {
        SCOPED_TRACE(level);
        TrackContext ctx;
        ctx.level = level;
        for (int y = 10; y <= 34; ++y)
            for (int x = 4; x <= 14; ++x)
                ctx.map.network.layers.mh[sim::transport::MapLayers::cell_index(x, y)] = 24;
        ASSERT_TRUE(ctx.open("tool_tunnel"));
        auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
        ASSERT_NE(tool, nullptr);
        const ScreenCell from{9, 16}, to = app::tools::step_cell(from, app::tools::down_right, 2);
        ctx.press(from);
        ctx.bench.desktop.input.move_to(ctx.centre(to));
        ctx.manager.update(ctx);
        if (level >= 12) {
            EXPECT_TRUE(tool->marks().empty());
            continue;
        }
        TrackDrag drag;
        drag.tool = 2;
        drag.x = from.x;
        drag.ys = from.y;
        drag.view_level = level;
        drag.tunnel_level = level;
        drag.dir = app::tools::down_right;
        drag.steps = 2;
        const auto line = sim::transport::tunnel_preview(ctx.map.network, sim::cmd::detail::drag_request(drag));
        ASSERT_TRUE(line);
        const int l = line->level;
        const auto expected =
            tool->segment_outline(ctx, {line->a.x, line->a.y - 2 * l}, {line->b.x, line->b.y - 2 * l}, l, 0);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(tool->marks(), expected);
    }
}

// While a drag is previewed its cells are outlined and its line marked on the level the dry run
// laid it on; a refused start marks no line.
TEST_F(TrackTools, DragsMarkTheirLine) {
    struct LineContext : TrackContext {
        sim::cmd::Result dry;
        sim::cmd::Result try_command(const sim::cmd::Command&) override { return dry; }
    };
    struct Case {
        const char* tool;
        sim::cmd::Code code;
        int index;
        int width;
        bool marked;
    };
    // clang-format off
    const Case cases[] = {
        {"tool_rail", sim::cmd::Code::ok,            4, 0, true},
        {"tool_road", sim::cmd::Code::cannot_afford, 3, 1, true},
        {"tool_rail", sim::cmd::Code::start_refused, 4, 0, false},
        {"tool_rail", sim::cmd::Code::ok,            -1, 0, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << sim::cmd::code_name(c.code) << " " << c.index);
        LineContext ctx;
        ctx.dry = sim::cmd::Result(c.code);
        ctx.dry.index = c.index;
        ASSERT_TRUE(ctx.open(c.tool));
        auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
        ASSERT_NE(tool, nullptr);
        const ScreenCell from{8, 14}, next = app::tools::step_cell(from, app::tools::down_right, 1);
        const ScreenCell to = app::tools::step_cell(next, app::tools::down_right, 1);
        ctx.press(from);
        ctx.bench.desktop.input.move_to(ctx.centre(to));
        ctx.manager.update(ctx);
        EXPECT_EQ(tool->highlight(), tool->cell_outline(ctx, {from, next, to}, false, std::nullopt));
        if (c.marked)
            EXPECT_EQ(tool->marks(), tool->segment_outline(ctx, from, to, c.index, c.width));
        else
            EXPECT_TRUE(tool->marks().empty());
        ctx.manager.close_all(ctx);
    }
}

// Outside Classic the tunnel's variant button is shown mirrored while the axis under the pointer
// is not 1, and put back when it is.
TEST_F(TrackTools, TheTunnelButtonShowsTheAxis) {
    struct AxisContext : TrackContext {
        int axis = 3;
        sim::cmd::Result try_command(const sim::cmd::Command& command) override {
            const auto* d = std::get_if<TrackDrag>(&command);
            return sim::cmd::Result(d != nullptr && d->dir % 4 == axis ? sim::cmd::Code::ok
                                                                       : sim::cmd::Code::start_refused);
        }
    };
    AxisContext ctx;
    ctx.bench.desktop.input.move_to({40, 26});
    ASSERT_TRUE(ctx.open("tool_tunnel"));
    const app::GameWindow& tool = *ctx.manager.top_modal();
    // A pattern that reads differently mirrored over both variant buttons.
    for (std::size_t i = 2; i <= 3; ++i) {
        const ui::HitEntry& h = tool.hit_lists().front()[i];
        for (std::int32_t y = tool.origin.y + h.y0; y <= tool.origin.y + h.y1; ++y)
            for (std::int32_t x = tool.origin.x + h.x0; x <= tool.origin.x + h.x1; ++x)
                ctx.bench.fb.set({x, y}, static_cast<std::uint8_t>(x - tool.origin.x - h.x0 + 1));
    }
    const render::Framebuffer8 plain = ctx.bench.fb;
    const auto hover = [&](ScreenCell cell) {
        ctx.bench.desktop.input.move_to(ctx.centre(cell));
        ctx.manager.update(ctx);
    };
    hover({8, 14});
    bool reversed = false;
    for (std::size_t i = 2; i <= 3; ++i) {
        const ui::HitEntry& h = tool.hit_lists().front()[i];
        const std::int32_t y = tool.origin.y + h.y0, x0 = tool.origin.x + h.x0, x1 = tool.origin.x + h.x1;
        reversed = reversed ||
                   (ctx.bench.fb.at({x0, y}) == plain.at({x1, y}) && ctx.bench.fb.at({x1, y}) == plain.at({x0, y}));
    }
    EXPECT_TRUE(reversed);
    EXPECT_FALSE(test::same_pixels(ctx.bench.fb, plain));
    ctx.axis = 1;
    hover({10, 18});
    EXPECT_TRUE(test::same_pixels(ctx.bench.fb, plain));

    // Over a turned axis, then onto the tool window and a click on the other tunnel: no button
    // stays reversed, as in a window freshly drawn for that variant.
    const auto variant_pixels = [](TrackContext& c) {
        const app::GameWindow& w = *c.manager.top_modal();
        std::vector<std::uint8_t> pixels;
        for (std::size_t i = 2; i <= 3; ++i) {
            const ui::HitEntry& h = w.hit_lists().front()[i];
            for (std::int32_t y = w.origin.y + h.y0; y <= w.origin.y + h.y1; ++y)
                for (std::int32_t x = w.origin.x + h.x0; x <= w.origin.x + h.x1; ++x)
                    pixels.push_back(c.bench.fb.at({x, y}));
        }
        return pixels;
    };
    const auto click_variant = [](TrackContext& c, std::size_t entry) {
        const app::GameWindow& w = *c.manager.top_modal();
        const ui::HitEntry& h = w.hit_lists().front()[entry];
        c.bench.desktop.input.move_to({w.origin.x + h.x0 + 1, w.origin.y + h.y0 + 1});
        c.manager.update(c);
        c.bench.desktop.input.set_button(false, true);
        c.manager.update(c);
        c.bench.desktop.input.set_button(false, false);
        c.manager.update(c);
    };
    test::LogCapture log;
    AxisContext turned;
    turned.bench.desktop.input.move_to({40, 26});
    ASSERT_TRUE(turned.open("tool_tunnel"));
    const auto before = variant_pixels(turned);
    turned.bench.desktop.input.move_to(turned.centre({8, 14}));
    turned.manager.update(turned);
    ASSERT_NE(variant_pixels(turned), before) << "the turned axis shows a reversed button";
    click_variant(turned, 3);
    ASSERT_EQ(test::log_count("track tool 20: variant 1"), 1u);
    AxisContext fresh;
    fresh.bench.desktop.input.move_to({40, 26});
    ASSERT_TRUE(fresh.open("tool_tunnel"));
    fresh.manager.update(fresh);
    EXPECT_EQ(variant_pixels(turned), variant_pixels(fresh));
    click_variant(fresh, 2);

    // In Classic the button keeps its picture.
    AxisContext classic;
    classic.modern = false;
    ASSERT_TRUE(classic.open("tool_tunnel"));
    const render::Framebuffer8 shown = classic.bench.fb;
    classic.bench.desktop.input.move_to(classic.centre({12, 14}));
    classic.manager.update(classic);
    EXPECT_TRUE(test::same_pixels(classic.bench.fb, shown));
}

// With better menus the tool opens beside the open submenu, unless too little map stays free.
TEST_F(TrackTools, OpensBesideTheMenu) {
    struct MenuContext : TrackContext {
        bool better = true;
        int edge = 32;
        bool better_menus() override { return better; }
        int open_submenu() override { return edge; }
    };
    struct Case {
        const char* what;
        bool better;
        int edge;
        std::int32_t window_left;
    };
    const Case cases[] = {
        {"Classic place", false, 100, 16},
        {"beside a submenu", true, 100, 104},
        {"no submenu open", true, 32, 36},
        {"too little map right of it", true, 400, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MenuContext ctx;
        ctx.modern = false;
        ctx.better = c.better;
        ctx.edge = c.edge;
        ASSERT_TRUE(ctx.open("tool_rail"));
        auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
        ASSERT_NE(tool, nullptr);
        // In Classic keys the tool's area starts at the right edge of its 100 pixel wide window.
        EXPECT_EQ(tool->tool_area(ctx).x, c.window_left + 100);
        EXPECT_EQ(tool->menu_click_closes(), c.window_left > 16);
        ctx.manager.close_all(ctx);
    }
}

TEST_F(TrackTools, OtherToolRowsGetTheStub) {
    const auto* row = app::find_window_entry("tool_airport");
    const auto window = app::factory::track_tool(*row);
    ASSERT_NE(window, nullptr);
    TrackContext ctx;
    EXPECT_EQ(window->open(ctx), app::Step::close);
    EXPECT_EQ(ctx.text_messages.size(), 1u);
}

} // namespace

namespace {

// Clicks a button of the tool window or of its build level strip by its code.
void click_code(TrackContext& ctx, std::uint16_t code) {
    const auto& w = *ctx.manager.top_modal();
    for (const auto& hits : w.hit_lists())
        for (const auto& h : hits)
            if ((h.kind == 1 || h.kind == 2) && h.id == code) {
                ctx.bench.desktop.input.move_to({w.origin.x + (h.x0 + h.x1) / 2, w.origin.y + (h.y0 + h.y1) / 2});
                ctx.bench.desktop.input.set_button(false, true);
                ctx.manager.update(ctx);
                ctx.bench.desktop.input.set_button(false, false);
                ctx.manager.update(ctx);
                return;
            }
    std::string ids;
    for (const auto& hits : w.hit_lists()) {
        for (const auto& h : hits)
            ids += std::to_string(h.kind) + ":" + std::to_string(h.id) + " ";
        ids += "| ";
    }
    ADD_FAILURE() << "no button " << code << " in " << ids;
}

// A slope's preview outlines its four cells and, with auto-connect, the track it joins at the
// ends the dry run names.
TEST_F(TrackTools, SlopePreviewOutlinesTheJoinedEnds) {
    struct SlopeContext : TrackContext {
        int joins = 0;
        sim::cmd::Result try_command(const sim::cmd::Command& command) override {
            sim::cmd::Result r(std::holds_alternative<sim::cmd::TrackSlope>(command) ? sim::cmd::Code::ok
                                                                                     : sim::cmd::Code::start_refused);
            r.index = joins;
            return r;
        }
    };
    using app::tools::step_cell;
    const ScreenCell at{10, 20};
    // Variant 2 runs from the cell in direction 3; a join before adds one cell back, after one on.
    const auto along = [&](int n) { return n >= 0 ? step_cell(at, 3, n) : step_cell(at, 7, -n); };
    struct Case {
        const char* what;
        int joins;
        std::vector<ScreenCell> cells;
    };
    const Case cases[] = {
        {"no joins", 0, {along(0), along(1), along(2), along(3)}},
        {"joined at both ends", 3, {along(-1), along(0), along(1), along(2), along(3), along(4)}},
        {"joined after", 2, {along(0), along(1), along(2), along(3), along(4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SlopeContext ctx;
        ctx.joins = c.joins;
        ctx.services.values.modern.auto_connect = true;
        ASSERT_TRUE(ctx.open("tool_rail"));
        click_code(ctx, 1004);
        ctx.bench.desktop.input.move_to(ctx.centre(at));
        ctx.manager.update(ctx);
        auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
        ASSERT_NE(tool, nullptr);
        EXPECT_FALSE(tool->highlight().empty());
        EXPECT_EQ(tool->highlight(), tool->cell_outline(ctx, c.cells, false, std::nullopt));
        click_code(ctx, 1002);
        ctx.manager.close_all(ctx);
    }
}

// A slope's price stands in the narrow field (last place at x 104 of the row 342 + 4 + 16): the
// dry run's amount when it would be built, a dash when it is refused; a drag's in the wide one.
TEST_F(TrackTools, SlopePriceInTheNarrowField) {
    struct PriceContext : TrackContext {
        sim::cmd::Result dry;
        sim::cmd::Result try_command(const sim::cmd::Command&) override { return dry; }
    };
    struct Case {
        sim::cmd::Code code;
        char last_place;
    };
    for (const auto& c : {Case{sim::cmd::Code::ok, '0'}, Case{sim::cmd::Code::cannot_afford, '-'},
                          Case{sim::cmd::Code::start_refused, '-'}}) {
        SCOPED_TRACE(sim::cmd::code_name(c.code));
        PriceContext ctx;
        ctx.dry = sim::cmd::Result(c.code);
        ctx.dry.amount = 1234;
        ASSERT_TRUE(ctx.open("tool_rail"));
        click_code(ctx, 1004);
        ctx.bench.desktop.input.move_to(ctx.centre({10, 20}));
        ctx.manager.update(ctx);
        EXPECT_EQ(test::cell_code(ctx.bench.fb, 104, 362, 0), c.last_place);
        click_code(ctx, 1002);
        ctx.manager.close_all(ctx);
    }
}

TEST_F(TrackTools, TheBuildLevelMovesTheView) {
    constexpr std::uint16_t down = 1032, value = 1033, up = 1034;
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_rail"));
    for (int i = 0; i < 5; ++i)
        click_code(ctx, up);
    EXPECT_EQ(ctx.level, 8);
    ctx.press({8, 14});
    ctx.release({12, 14});
    ASSERT_EQ(ctx.drags().size(), 1u);
    EXPECT_EQ(ctx.drags()[0].height, 8);
    click_code(ctx, value);
    EXPECT_EQ(ctx.level, 3);

    for (int i = 0; i < 5; ++i)
        click_code(ctx, down);
    EXPECT_EQ(ctx.level, 0); // L-3 at the lowest
    click_code(ctx, value);
    EXPECT_EQ(ctx.level, 3);

    // Closing the tool gives the saved view level back.
    click_code(ctx, up);
    click_code(ctx, up);
    EXPECT_EQ(ctx.level, 5);
    ctx.key(ui::KeyKind::escape);
    EXPECT_FALSE(ctx.manager.is_open("tool_rail"));
    EXPECT_EQ(ctx.level, 3);

    // The bridge goes no lower than 0.
    ASSERT_TRUE(ctx.open("tool_bridge"));
    click_code(ctx, down);
    EXPECT_EQ(ctx.level, 3);
    EXPECT_EQ(app::tools::build_level_label(-3), "L-3");
    EXPECT_EQ(app::tools::build_level_label(8), "L08");

    // Classic has no strip.
    TrackContext classic;
    classic.modern = false;
    ASSERT_TRUE(classic.open("tool_rail"));
    EXPECT_EQ(classic.manager.top_modal()->hit_lists().size(), 2u);
}

} // namespace

namespace {

TEST_F(TrackTools, RemoveModeTakesAPortalAway) {
    TrackContext ctx;
    ctx.map.put(0, 50, sim::transport::portal_piece);
    app::tools::mode_byte(0) = 1;
    ASSERT_TRUE(ctx.open("tool_rail"));
    ctx.click({0, 44});
    ctx.click({0, 44});
    ASSERT_FALSE(ctx.commands.empty());
    const auto* portal = std::get_if<sim::cmd::PortalBuild>(&ctx.commands.back());
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(*portal, (sim::cmd::PortalBuild{0, 50, 3, 1}));

    // Without portals in the rules the same clicks remove track.
    TrackContext plain;
    plain.map.network.rules.tweak_player_portals = false;
    plain.map.put(0, 50, sim::transport::portal_piece);
    ASSERT_TRUE(plain.open("tool_rail"));
    plain.click({0, 44});
    plain.click({0, 44});
    ASSERT_EQ(plain.drags().size(), 1u);
    EXPECT_EQ(plain.drags()[0].remove, 1);
}

} // namespace

namespace {

TEST_F(TrackTools, TheVariantKeyTurnsABridgeStart) {
    TrackContext ctx;
    ASSERT_TRUE(ctx.open("tool_bridge"));
    // A plain drag to the right leaves the axis 6 remembered.
    ctx.press({8, 14});
    ctx.release({12, 14});
    ASSERT_EQ(ctx.drags().size(), 1u);
    EXPECT_EQ(ctx.drags()[0].dir, app::tools::right);

    // R turns the start piece a quarter on: axis 3, and the drag keeps it, here as 7.
    ctx.bench.desktop.input.move_to(ctx.centre({8, 20}));
    ctx.key('r');
    ctx.press({8, 20});
    ctx.release({12, 20});
    ASSERT_EQ(ctx.drags().size(), 2u);
    EXPECT_EQ(ctx.drags()[1].dir, app::tools::up_right);

    // Shift + R turns it back a quarter from the remembered 7: axis 2, which a drag downwards
    // takes as 2 (of 2 and 6, equally near, the axis itself).
    ctx.bench.desktop.input.move_to(ctx.centre({14, 24}));
    ui::KeyInput upper;
    upper.kind = ui::KeyKind::character;
    upper.character = 'r';
    upper.shift = true;
    ctx.bench.desktop.input.push_key(upper);
    ctx.manager.update(ctx);
    ctx.press({14, 24});
    ctx.release({14, 28});
    ASSERT_EQ(ctx.drags().size(), 3u);
    EXPECT_EQ(ctx.drags()[2].dir, app::tools::left);

    // In Classic the key is no variant key.
    TrackContext classic;
    classic.modern = false;
    ASSERT_TRUE(classic.open("tool_bridge"));
    classic.bench.desktop.input.move_to(classic.centre({8, 20}));
    classic.key('r');
    classic.press({8, 20});
    classic.release({12, 20});
    ASSERT_EQ(classic.drags().size(), 1u);
    EXPECT_EQ(classic.drags()[0].dir, app::tools::right);
}

} // namespace

namespace {

TEST_F(TrackTools, PanelClicksKeepTheToolOpen) {
    struct Case {
        std::uint16_t code;
        bool whole_screen;
    };
    const Case cases[] = {{150, true}, {153, true}, {157, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TrackContext ctx;
        ctx.panel_codes = {c.code};
        ctx.panel_box = test::box_hits(c.code, {600, 10, 20, 20});
        ASSERT_TRUE(ctx.open("tool_rail"));
        ctx.bench.desktop.input.move_to({605, 15});
        ctx.bench.desktop.input.set_button(false, true);
        ctx.manager.update(ctx);
        ctx.bench.desktop.input.set_button(false, false);
        ctx.manager.update(ctx);
        EXPECT_EQ(ctx.panel_events_run, (std::vector<std::uint16_t>{c.code}));
        EXPECT_TRUE(ctx.manager.is_open("tool_rail"));
        const bool whole = std::ranges::find(ctx.refreshed, render::Rect{0, 0, 640, 480}) != ctx.refreshed.end();
        EXPECT_EQ(whole, c.whole_screen);
        // The tool window is on the screen again with its buttons and press areas.
        EXPECT_EQ(ctx.manager.top_modal()->drawn().size(), 2u);
    }
}

} // namespace
