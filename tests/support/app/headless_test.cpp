#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/question.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/formats/byte_source.hpp>

#include "headless_context.hpp"
#include "map01_fixture.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

using test::Map01;

/// The smallest rectangle holding every pixel in which the two pictures differ; empty when none.
render::Rect difference(const render::Framebuffer8& a, const render::Framebuffer8& b) {
    std::int32_t x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    for (std::int32_t y = 0; y < a.height(); ++y)
        for (std::int32_t x = 0; x < a.width(); ++x)
            if (a.at({x, y}) != b.at({x, y})) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? render::Rect{} : render::Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void point_at(test::HeadlessContext& ctx, render::Point at, bool pressed = false) {
    ctx.desktop()->input.move_to(at);
    ctx.desktop()->input.set_button(false, pressed);
    for (int pass = 0; pass < 8; ++pass)
        ctx.manager.update(ctx);
}

bool inside(render::Rect inner, render::Rect outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

} // namespace

// MAP01's rail loop runs its first side up and to the left from its corner, past the station, with
// open land on either side. The drags start on open land right of that side and cross it on their way
// to the left; the open cell lies inside the loop.
constexpr render::Point drag_start{10, 15};
constexpr render::Point open_cell{6, 15};

/// The cell `along` steps along the first side of MAP01's rail loop from its corner, then `right`
/// cells to the right of it.
render::Point beside_rail_loop(int along, int right = 0) {
    const auto loop = cli::test::rail_loop(cli::test::generated_maps(false).front().second);
    const auto [x, y] = cli::test::grid_step(cli::test::loop_cell(loop, along, 0), 6, right);
    return {x, y};
}

/// The drag's screen row for map row `y` on MAP01's land, which stands at level 3 and so shows two
/// rows higher per level.
constexpr std::int32_t drag_row(std::int32_t y) {
    return y - 6;
}

TEST(HeadlessContext, RailToolShowsWhereTrackWouldGo) {
    Map01 m;
    m.ctx.centre(12, 15);
    ASSERT_TRUE(m.ctx.open_window("tool_rail"));
    const render::Point on_window{40, 26};
    point_at(m.ctx, on_window);
    const render::Framebuffer8 first = m.ctx.shot();
    // The pointer over an open cell west of the loop, where a piece of track would go, and back on
    // the tool's window. (Over the loop itself the piece is there already and nothing shows.)
    const auto cell = m.ctx.cell_point(open_cell.x, open_cell.y);
    ASSERT_TRUE(cell);
    point_at(m.ctx, *cell);
    const render::Framebuffer8 second = m.ctx.shot();
    point_at(m.ctx, on_window);
    const render::Framebuffer8 third = m.ctx.shot();
    EXPECT_TRUE(m.ctx.said.empty());

    // The ghost shows inside the view, and nothing of it is left once the pointer is back.
    const render::Rect changed = difference(first, second);
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(inside(changed, m.ctx.map_view()->screen));
    EXPECT_TRUE(difference(first, third).empty());
}

render::Framebuffer8 cut(const render::Framebuffer8& from, render::Rect r) {
    render::Framebuffer8 out({r.width, r.height});
    for (std::int32_t y = 0; y < r.height; ++y)
        for (std::int32_t x = 0; x < r.width; ++x)
            out.set({x, y}, from.at({r.x + x, r.y + y}));
    return out;
}

bool same(const render::Framebuffer8& a, const render::Framebuffer8& b) {
    return a.size() == b.size() && std::ranges::equal(a.pixels(), b.pixels());
}

// A preview draws only the part of the view the command changes, and that part holds every pixel
// the command, once issued, changes on the screen.
TEST(HeadlessContext, PreviewCoversWhatTheCommandChanges) {
    // The drags step as the map tools' grid: direction 1 runs up and to the left, along the rail
    // loop's first side. A straight cell of that side far from the station, and open land three cells
    // to the right of it where the drag starts, with the cell just past the drag's end.
    const render::Point on_side = beside_rail_loop(15);
    const render::Point start = beside_rail_loop(15, 3);
    const auto [next_x, next_y] = cli::test::grid_step({start.x, start.y}, 1, 4);
    sim::cmd::TrackDrag along;
    along.x = start.x;
    along.ys = drag_row(start.y);
    along.view_level = 15;
    along.tunnel_level = 11;
    along.dir = 1;
    along.steps = 3;
    sim::cmd::TrackDrag one_piece = along;
    one_piece.x = next_x;
    one_piece.ys = drag_row(next_y);
    one_piece.steps = 0;
    struct Case {
        const char* what;
        std::vector<sim::cmd::Command> before;
        sim::cmd::Command command;
    };
    const Case cases[] = {
        {"track across open land", {}, along},
        {"beside track laid before", {along}, one_piece},
        {"one piece on open land", {}, one_piece},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Map01 m;
        m.ctx.centre(12, 15);
        for (const auto& command : c.before)
            ASSERT_EQ(m.ctx.issue(command).code, sim::cmd::Code::ok);
        const render::Framebuffer8 before = m.ctx.shot();
        const render::Rect view = m.ctx.map_view()->screen;
        const auto preview = m.ctx.preview_map(c.command, false, view);
        ASSERT_TRUE(preview);
        ASSERT_EQ(preview->result.code, sim::cmd::Code::ok);
        EXPECT_TRUE(inside(preview->rect, view));
        EXPECT_LT(preview->rect.width * preview->rect.height, view.width * view.height / 4);
        ASSERT_EQ(m.ctx.issue(c.command).code, sim::cmd::Code::ok);
        const render::Framebuffer8 after = m.ctx.shot();
        const render::Rect changed = difference(before, after);
        EXPECT_FALSE(changed.empty());
        EXPECT_TRUE(inside(changed, preview->rect));
        EXPECT_TRUE(same(preview->before, cut(before, preview->rect)));

        EXPECT_TRUE(same(preview->after, cut(after, preview->rect)));
    }
    // A command that changes nothing on the map, a straight piece where the loop has one, has no picture.
    Map01 m;
    sim::cmd::TrackDrag on_loop = one_piece;
    on_loop.x = on_side.x;
    on_loop.ys = drag_row(on_side.y);
    const auto preview = m.ctx.preview_map(on_loop, false, m.ctx.map_view()->screen);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->rect.empty());
}

void drag(Map01& m, render::Point from_cell, render::Point to_cell) {
    m.ctx.centre(12, 15);
    ASSERT_TRUE(m.ctx.open_window("tool_rail"));
    const auto from = m.ctx.cell_point(from_cell.x, from_cell.y);
    const auto to = m.ctx.cell_point(to_cell.x, to_cell.y);
    ASSERT_TRUE(from && to);
    point_at(m.ctx, *from, true);
    point_at(m.ctx, *to, false);
}

TEST(HeadlessContext, DragLaysTrackOnce) {
    Map01 m;
    const std::string hash = m.game->state_hash();
    drag(m, drag_start, {drag_start.x - 4, drag_start.y});
    ASSERT_EQ(m.ctx.said.size(), 1u);
    EXPECT_EQ(m.ctx.said[0], "cmd track_drag tool=0 remove=0 x=10 ys=9 view_level=15 tunnel_level=11 dir=2 steps=4 "
                             "connect=0 height=-1 -> ok");
    ASSERT_EQ(m.game->simulation().journal.size(), 1u);
    EXPECT_NE(m.game->state_hash(), hash);
}

TEST(HeadlessContext, DragWithoutMoneyIsRefusedWithAMessage) {
    Map01 m;
    m.game->simulation().state.cash = 0;
    drag(m, drag_start, {drag_start.x - 4, drag_start.y});
    ASSERT_EQ(m.ctx.said.size(), 2u);
    EXPECT_EQ(m.ctx.said[0].rfind("cmd track_drag ", 0), 0u);
    EXPECT_EQ(m.ctx.said[0].find(" -> ok"), std::string::npos) << m.ctx.said[0];
    EXPECT_EQ(m.ctx.said[1].rfind("message ", 0), 0u) << m.ctx.said[1];
    EXPECT_NE(m.ctx.said[1], "message 0 0");
    ASSERT_EQ(m.game->simulation().journal.size(), 1u);
}

TEST(HeadlessContext, QuestionsAndPlaceholdersOverTheGame) {
    struct Case {
        const char* what;
        ui::KeyKind kind;
        char character;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"j answers yes", ui::KeyKind::character, 'j', true},
        {"n answers no", ui::KeyKind::character, 'n', false},
        {"Escape answers nothing", ui::KeyKind::escape, 0, std::nullopt},
    };
    Map01 m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<bool> got;
        app::request_question({{"BUILD?"}, [&](bool yes) { got = yes; }});
        ASSERT_TRUE(m.ctx.open_window("question"));
        ui::KeyInput key;
        key.kind = c.kind;
        key.character = static_cast<std::uint8_t>(c.character);
        m.ctx.desktop()->input.push_key(key);
        point_at(m.ctx, {320, 300});
        EXPECT_EQ(got, c.answer);
        m.ctx.manager.close_all(m.ctx);
    }
    // A window that comes later says so in the game's own words and is gone at once.
    m.ctx.open_window("info_name_bar");
    point_at(m.ctx, {320, 300});
    EXPECT_EQ(m.ctx.said, std::vector<std::string>{"text message 'STADT / BAHN-NAME: NOCH NICHT UMGESETZT'"});
    EXPECT_TRUE(m.game->simulation().journal.empty());
}

TEST(HeadlessContext, NetworkPreviewsAndTheSubmenuEdge) {
    Map01 m;
    m.ctx.centre(12, 15);
    const render::Rect view = m.ctx.map_view()->screen;
    // A piece of the loop's straight track set on open land by hand, and a change that changes nothing.
    const auto piece = m.ctx.preview_network(
        [](sim::transport::Network& n) { n.layers.set_track_sprite(open_cell.x, open_cell.y, 3, 0x0a); }, view);
    ASSERT_TRUE(piece);
    EXPECT_FALSE(piece->rect.empty());
    EXPECT_TRUE(inside(piece->rect, view));
    EXPECT_FALSE(difference(piece->before, piece->after).empty());
    const auto nothing = m.ctx.preview_network([](sim::transport::Network&) {}, view);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->rect.empty());
    // Nothing is reserved in a new game.
    EXPECT_FALSE(m.ctx.reservation_preview(view));

    // The generated folder has no pictures of the panel's columns: an open submenu keeps the edge at 32.
    EXPECT_EQ(m.ctx.open_submenu(), 32);
    ASSERT_TRUE(m.ctx.open_window("submenu_trains"));
    EXPECT_EQ(m.ctx.manager.open_submenu_events(), std::vector<std::uint16_t>{128});
    EXPECT_EQ(m.ctx.open_submenu(), 32);
}

// The train on the loop's top row, followed from the vehicle panel: the view moves to put it in
// the middle, and the panel's numbers carry the texts of the folder's program file.
TEST(HeadlessContext, VehiclePanelFollowsATrain) {
    Map01 m;
    m.ctx.centre(100, 100);
    EXPECT_TRUE(m.ctx.vehicle_texts().loaded());
    ASSERT_TRUE(m.ctx.open_window("vehicle_panel"));
    const auto before = m.ctx.map_view();
    m.ctx.manager.route_panel_event(m.ctx, 356);
    const auto after = m.ctx.map_view();
    const auto& train = m.game->network()->vehicles[0];
    ASSERT_TRUE(train.flags & 1);
    EXPECT_NE(before->cell_x, after->cell_x);
    // The train's cell lies within the view's cells now.
    EXPECT_TRUE(m.ctx.cell_point(train.cars[0].x, train.cars[0].y).has_value());
}

// The schedule window's pictures drawn from the running game: a piece of the map anywhere on the
// screen, and the whole network or a strip of it in the program file's satellite colours.
TEST(HeadlessContext, MapPreviewSmallMapAndSatelliteStrip) {
    Map01 m;
    m.ctx.centre(100, 100);
    const render::Framebuffer8 before = m.ctx.shot();
    // Round MAP01's station: the preview shows the map there, inside its rectangle only.
    const auto [station_x, station_y] = cli::test::station_cell();
    const render::Rect box{328, 114, 256, 113};
    m.ctx.draw_map_preview(box, {station_x - 13, station_y - 3 - 25}, {0, 0});
    const render::Framebuffer8 preview = m.ctx.shot();
    const render::Rect changed = difference(before, preview);
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(inside(changed, box));

    m.ctx.draw_small_map({328, 235});
    const render::Framebuffer8 small = m.ctx.shot();
    EXPECT_TRUE(inside(difference(preview, small), {328, 235, 256, 121}));
    // Columns past the map's 128 show as cells without colour.
    m.ctx.draw_satellite_map({100, 300, 128, 121}, 100);
    const render::Framebuffer8 strip = m.ctx.shot();
    EXPECT_TRUE(inside(difference(small, strip), {100, 300, 128, 121}));
    EXPECT_EQ(strip.at({100 + 2 * 40, 300}), 195);
}

// Ctrl over the player's own station outlines its cells and ghosts its removal, and Ctrl + right
// click takes it away without closing the tool; in Classic, and once the station is gone, the
// right click closes the tool.
TEST(HeadlessContext, CtrlRightClickRemovesTheOwnStation) {
    // The record cell of MAP01's station, in the middle of its building row beside the track.
    const auto [station_x, station_y] = cli::test::station_cell();
    const render::Point station{station_x, station_y};
    for (const bool modern : {true, false}) {
        SCOPED_TRACE(modern ? "modern" : "classic");
        Map01 m(modern);
        m.ctx.centre(station.x, station.y);
        ASSERT_TRUE(m.ctx.open_window("tool_station"));
        const auto* tool = dynamic_cast<const app::tools::MapToolWindow*>(m.ctx.manager.top_modal());
        ASSERT_NE(tool, nullptr);
        const auto on_station = m.ctx.cell_point(station.x, station.y);
        ASSERT_TRUE(on_station);
        point_at(m.ctx, *on_station);
        EXPECT_FALSE(tool->removal());
        const render::Framebuffer8 plain = m.ctx.shot();
        m.ctx.held.ctrl = true;
        point_at(m.ctx, *on_station);
        EXPECT_EQ(tool->removal().has_value(), modern);
        if (modern) {
            const auto& command = tool->removal()->command;
            ASSERT_TRUE(command && std::holds_alternative<sim::cmd::StationTool>(*command));
            EXPECT_EQ(std::get<sim::cmd::StationTool>(*command).remove, 1);
            EXPECT_GE(tool->removal()->cells.size(), 2u);
            EXPECT_FALSE(tool->highlight().empty());
            ASSERT_TRUE(tool->ghost().plan);
            EXPECT_EQ(tool->ghost().plan->kind, 5);
            EXPECT_FALSE(difference(plain, m.ctx.shot()).empty());
        }
        m.ctx.desktop()->input.set_button(true, true);
        point_at(m.ctx, *on_station);
        m.ctx.desktop()->input.set_button(true, false);
        point_at(m.ctx, *on_station);
        if (!modern) {
            EXPECT_EQ(m.ctx.manager.top_modal(), nullptr);
            EXPECT_TRUE(m.game->simulation().journal.empty());
            continue;
        }
        ASSERT_EQ(m.ctx.manager.top_modal(), tool);
        ASSERT_EQ(m.ctx.said.size(), 1u);
        EXPECT_EQ(m.ctx.said[0].rfind("cmd station_tool bus=0 type=", 0), 0u) << m.ctx.said[0];
        EXPECT_NE(m.ctx.said[0].find(" remove=1 "), std::string::npos) << m.ctx.said[0];
        EXPECT_EQ(m.ctx.said[0].substr(m.ctx.said[0].size() - 6), " -> ok");
        EXPECT_FALSE(tool->removal());
        // Nothing of the player's is left there: the right click is an ordinary one again.
        m.ctx.desktop()->input.set_button(true, true);
        point_at(m.ctx, *on_station);
        EXPECT_EQ(m.ctx.manager.top_modal(), nullptr);
        EXPECT_EQ(m.game->simulation().journal.size(), 1u);
    }
}

// The selected subsidiary's place: the map round it (the first view button), its column and row
// marked on the satellite map (the second), and the third centres the main view on it and closes
// the window.
TEST(HeadlessContext, SubsidiaryViewsShowTheEntrysPlace) {
    Map01 m;
    ASSERT_GE(m.ctx.city()->state.subsidiaries.alloc(0, 40, 60), 0);
    ASSERT_TRUE(m.ctx.open_window("subsidiaries"));
    // The window stands at the Classic origin (0, 0); its view box and its view buttons.
    const render::Rect box{456, 129, 128, 126};
    const auto press = [&](render::Point at) {
        point_at(m.ctx, at, true);
        point_at(m.ctx, at, false);
    };
    const auto plain_pixels = [&](const render::Framebuffer8& shot) {
        int plain = 0;
        for (std::int32_t y = box.y; y < box.y + box.height; ++y)
            for (std::int32_t x = box.x; x < box.x + box.width; ++x)
                plain += shot.at({x, y}) == 15 ? 1 : 0;
        return plain;
    };
    const render::Framebuffer8 map = m.ctx.shot();
    EXPECT_LT(plain_pixels(map), box.width * box.height / 2) << "the map preview fills the box";

    press({520, 92});
    const render::Framebuffer8 satellite = m.ctx.shot();
    EXPECT_NE(difference(map, satellite), render::Rect{});
    // Column 40 from column 8 on and row 60 from row 6 on, in colour 191.
    EXPECT_EQ(satellite.at({box.x + 2 * 40 - 2 * 8, box.y + 10}), 191);
    EXPECT_EQ(satellite.at({box.x + 10, box.y + 60 - 6}), 191);

    press({564, 92});
    EXPECT_FALSE(m.ctx.manager.has_modal());
    Map01 centred;
    centred.ctx.centre(40, 60);
    ASSERT_TRUE(m.ctx.map_view() && centred.ctx.map_view());
    EXPECT_EQ(m.ctx.map_view()->cell_x, centred.ctx.map_view()->cell_x);
    EXPECT_EQ(m.ctx.map_view()->cell_y, centred.ctx.map_view()->cell_y);
}

// With two views side by side the tool's press areas are those views, each beside the tool
// window in Classic.
TEST(HeadlessContext, ToolsPressInTheShownViews) {
    Map01 m;
    EXPECT_TRUE(m.ctx.split_view_rects().empty());
    m.ctx.game_app.set_dual(true);
    const auto views = m.ctx.split_view_rects();
    ASSERT_EQ(views.size(), 2u);
    ASSERT_TRUE(m.ctx.open_window("tool_rail"));
    auto* tool = dynamic_cast<app::tools::MapToolWindow*>(m.ctx.manager.top_modal());
    ASSERT_NE(tool, nullptr);
    const auto areas = tool->press_areas(m.ctx);
    ASSERT_EQ(areas.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(inside(areas[i], views[i]));
        EXPECT_EQ(areas[i].x + areas[i].width, views[i].x + views[i].width);
    }
}
