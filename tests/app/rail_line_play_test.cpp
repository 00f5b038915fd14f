// A railway line built through the pointer on the generated game folder: the rail drag lays the
// cells it draws, two stations go beside the line where the station tool is clicked, and a train
// bought, placed on the line and given both stations in its schedule runs between them; the
// timetable's stop box shows a station's cells as the map views draw them.
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <vlm/app/game_camera.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/tools/tool_grid.hpp>
#include <vlm/sim/transport/map_layers.hpp>
#include <vlm/sim/transport/portal.hpp>

#include "pointer_play.hpp"
#include "twin_game.hpp"
#include "vehicle_fixture.hpp"

namespace vlm {
namespace {

using cli::test::grid_step;
using cli::test::GridCell;
using test::click_at;
using test::key_tap;

class RailLinePlay : public test::PointerPlayFixture {
protected:
    sim::transport::Network& network() { return *game->session->network(); }

    /// A click at the middle of a map cell as the main view draws it at the track level.
    static std::string click_cell(GridCell cell) {
        return fmt::format(R"({{"do":"click_cell","cell_x":{},"cell_y":{},"level":{}}})", cell.first, cell.second,
                           level) +
               "\n";
    }
    /// A button of the open tool window, by its code.
    static std::string press(std::uint32_t code) { return fmt::format(R"({{"do":"press","code":{}}})", code) + "\n"; }
    /// Opens a tool from the trains sub-menu by its cell.
    void open_tool(std::uint32_t cell, const char* name) {
        if (!game->window_manager->is_open("submenu_trains")) click_on(128);
        click_on(cell);
        ASSERT_TRUE(game->window_manager->is_open(name));
    }
    /// The leftmost column where the pointer finds `code`.
    std::int32_t left_of(std::uint32_t code) const {
        std::int32_t left = canvas().width;
        test::spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = test::hit_at(*game, p);
            if (hit.found && hit.id == code) left = std::min(left, p.x);
            return false;
        });
        return left;
    }

    ui::Hit modal_hit_at(render::Point p) const { return test::modal_hit_at(*game, p); }
    /// Where the top modal window's area of `code` is drawn.
    render::Point modal_spot(std::uint32_t code) const {
        const std::optional<render::Point> found = test::spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = modal_hit_at(p);
            return hit.found && hit.id == code;
        });
        EXPECT_TRUE(found) << "the open window has no area of code " << code;
        return found.value_or(render::Point{});
    }
    void click_in_window(std::uint32_t code) { play(click_at(modal_spot(code))); }
    /// The rail tool's drag over `steps` cells from one cell to another.
    static std::string drag_line(GridCell from, GridCell to, int steps) {
        return fmt::format(R"({{"do":"drag_cells","cell_x":{},"cell_y":{},"to_cell_x":{},"to_cell_y":{},)"
                           R"("level":{},"steps":{}}})",
                           from.first, from.second, to.first, to.second, level, steps) +
               "\n";
    }
    /// A train bought into the first free slot (the first model, two cars); its slot's code.
    std::uint32_t buy_train() {
        int slot = 0;
        while (slot < 30 && network().vehicles[static_cast<std::size_t>(slot)].model != 0)
            ++slot;
        EXPECT_LT(slot, 30) << "a free train slot";
        const std::uint32_t slot_code = 306 + static_cast<std::uint32_t>(slot);
        open_tool(258, "tool_train_purchase");
        for (const std::uint32_t code : {slot_code, 456u, 1002u, 1006u})
            click_in_window(code);
        return slot_code;
    }
    /// The train of that slot put on the map at the cell.
    void place_train(std::uint32_t slot_code, GridCell cell) {
        play(key_tap("escape"));
        open_tool(257, "tool_train_placement");
        click_in_window(slot_code);
        play(click_cell(cell));
    }
    /// The left and top edges of the top modal window's area of `code`.
    render::Point modal_corner(std::uint32_t code) const {
        render::Point corner{canvas().width, canvas().height};
        test::spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = modal_hit_at(p);
            if (hit.found && hit.id == code) corner = {std::min(corner.x, p.x), std::min(corner.y, p.y)};
            return false;
        });
        return corner;
    }

    static constexpr int level = vlm::test::VehicleMap::level;
};

TEST_F(RailLinePlay, TheProgramFileStepsAsTheMapToolsDo) {
    // Every direction from an even and an odd row: the simulation's step by the generated program
    // file's words lands where the map tools' grid does.
    ASSERT_NO_FATAL_FAILURE(start({640, 480}));
    const sim::transport::Tables& transport = network().tables;
    for (const GridCell& from : {GridCell{40, 50}, GridCell{40, 51}})
        for (int d = 0; d < 8; ++d) {
            SCOPED_TRACE(testing::Message() << "direction " << d << " from row " << from.second);
            const app::tools::ScreenCell tool = app::tools::step_cell({from.first, from.second}, d, 1);
            const sim::transport::Cell sim = sim::transport::step_cell(transport, from.first, from.second, d);
            EXPECT_EQ((GridCell{sim.x, sim.y}), (GridCell{tool.x, tool.y}));
            EXPECT_EQ(grid_step(from, d), (GridCell{tool.x, tool.y}));
        }
}

TEST_F(RailLinePlay, ADrawnLineIsLaidAndTakesAStationAtEachEnd) {
    using V = vlm::test::VehicleMap;
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}, render::Size{1920, 1080}}) {
        SCOPED_TRACE(test::window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        // On the open land beside the town, clear of the loops, a line of twelve steps down and to the
        // left, the way the straight north-south pieces run.
        constexpr int steps = 12;
        const GridCell first{34, 8};
        std::vector<GridCell> line{first};
        for (int k = 1; k <= steps; ++k)
            line.push_back(grid_step(line.back(), app::tools::down_left));
        game->centre_main_view(line[6].first, line[6].second, level);
        window->frames(2);

        ASSERT_NO_FATAL_FAILURE(open_tool(256, "tool_rail"));
        {
            const test::LogCapture log("transport=debug,app=debug,game_script=debug");
            play(drag_line(first, line.back(), steps));
            EXPECT_FALSE(
                log.lines_with(fmt::format("dir 3 steps {}: built {} of {} cells", steps, steps + 1, steps + 1))
                    .empty());
        }
        for (const auto& [x, y] : line)
            EXPECT_EQ(network().piece_at(x, y, level), V::rail_ns) << "the drawn cell (" << x << ", " << y << ")";
        play(key_tap("escape"));

        // A station at each end, its building row beside the line and its track row the line's first
        // or last five cells (the tool's first type: along the line, the building down and to the right
        // of it).
        ASSERT_NO_FATAL_FAILURE(open_tool(259, "tool_station"));
        const std::pair<GridCell, GridCell> stations{grid_step(line[0], app::tools::down_right),
                                                     grid_step(line[steps - 4], app::tools::down_right)};
        play(click_cell(stations.first));
        play(click_cell(stations.second));
        play(key_tap("escape"));
        // Each record stands at its building row's middle, and its track row is the line's.
        const auto& records = network().stations;
        for (const std::uint64_t record : {1u, 2u}) {
            const GridCell middle = grid_step(record == 1 ? stations.first : stations.second, app::tools::down_left, 2);
            EXPECT_EQ((GridCell{records.byte(record, 0), records.byte(record, 1)}), middle) << "station " << record;
        }
        EXPECT_EQ(records.byte(3, 0), 0) << "no third station";

        // A train bought into the first free slot: the slot in the list, the first model, two cars.
        std::uint32_t slot_code = 0;
        ASSERT_NO_FATAL_FAILURE(slot_code = buy_train());
        const int slot = static_cast<int>(slot_code) - 306;
        const sim::transport::Vehicle& train = network().vehicles[static_cast<std::size_t>(slot)];
        EXPECT_EQ(train.model, 1);
        EXPECT_EQ(train.car_count, 2);

        // Placed on the line between the stations.
        ASSERT_NO_FATAL_FAILURE(place_train(slot_code, line[6]));
        EXPECT_EQ(train.flags & 1, 1) << "the train is on the map";
        play(key_tap("escape"));

        // Its schedule: the first row the first station, the second row the other, each picked on
        // the window's small map where the station is drawn (two pixels a cell across, one down).
        {
            const test::LogCapture log("app=info");
            ASSERT_NO_FATAL_FAILURE(open_tool(260, "tool_train_schedule"));
            click_in_window(slot_code);
            const render::Point map = modal_corner(32256);
            for (const std::uint64_t record : {1u, 2u}) {
                if (record == 2) click_in_window(257);
                const render::Point at{map.x + 2 * records.byte(record, 0), map.y - 6 + records.byte(record, 1)};
                ASSERT_EQ(modal_hit_at(at).id, 32256u) << "station " << record << " on the small map";
                play(click_at(at));
                EXPECT_EQ(log.lines_with(fmt::format("schedule: schedule_stop slot={} edit=6 row={} value={} ", slot,
                                                     record - 1, record))
                              .size(),
                          1u)
                    << "the pick of station " << record;
            }
            play(key_tap("escape"));
            ASSERT_FALSE(game->modal_open());
        }

        // Running, the train stops at both stations.
        std::set<GridCell> stops;
        for (int day = 0; day < 40 && stops.size() < 2; ++day) {
            play(std::string(R"({"do":"wait_days","n":1})") + "\n");
            if (train.last_stop_x != 0) stops.insert({train.last_stop_x, train.last_stop_y});
        }
        for (const std::uint64_t record : {1u, 2u})
            EXPECT_TRUE(stops.contains({records.byte(record, 0), records.byte(record, 1)}))
                << "the train stopped at station " << record;
    }
}

TEST_F(RailLinePlay, TheTimetablesStopBoxShowsAPortalAsTheMapViewsDo) {
    ASSERT_NO_FATAL_FAILURE(start({640, 480}));
    // A line down and to the left from the drawn area's top edge, on the open land beside the town,
    // and a portal in its first cell, where the line leaves the map.
    const GridCell edge = grid_step(GridCell{34, 8}, app::tools::up_right);
    std::vector<GridCell> line{edge};
    for (int k = 1; k <= 12; ++k)
        line.push_back(grid_step(line.back(), app::tools::down_left));
    game->centre_main_view(line[6].first, line[6].second, level);
    window->frames(2);
    ASSERT_NO_FATAL_FAILURE(open_tool(256, "tool_rail"));
    play(drag_line(edge, line.back(), 12));
    play(key_tap("escape"));
    ASSERT_NE(network().piece_at(edge.first, edge.second, level), sim::transport::Network::no_piece);
    // The generated program file's rail pieces are none that a portal is built on, so the portal
    // is put into the line's end by hand.
    network().layers.set_track_sprite(edge.first, edge.second, level, sim::transport::portal_piece);

    // A station beside the line near the edge, and a train whose first stop it is.
    ASSERT_NO_FATAL_FAILURE(open_tool(259, "tool_station"));
    play(click_cell(grid_step(line[2], app::tools::down_right)));
    play(key_tap("escape"));
    const auto& records = network().stations;
    ASSERT_NE(records.byte(1, 0), 0) << "the station is built";
    std::uint32_t slot_code = 0;
    ASSERT_NO_FATAL_FAILURE(slot_code = buy_train());
    ASSERT_NO_FATAL_FAILURE(place_train(slot_code, line[6]));
    play(key_tap("escape"));
    ASSERT_NO_FATAL_FAILURE(open_tool(260, "tool_train_schedule"));
    click_in_window(slot_code);
    const render::Point map = modal_corner(32256);
    const render::Point pick{map.x + 2 * records.byte(1, 0), map.y - 6 + records.byte(1, 1)};
    ASSERT_EQ(modal_hit_at(pick).id, 32256u) << "the station on the small map";
    play(click_at(pick));
    // The first row clicked shows its stop in the box.
    const test::LogCapture log("app=debug");
    click_in_window(256);
    // The pointer goes off the stop box, whose pixels are compared.
    play(R"({"do":"move","x":4,"y":470})" + std::string("\n"));

    // The stop box as it was drawn last: its rectangle, the cell at its anchor and the anchor.
    const std::vector<std::string> drawn = log.lines_with("map preview: camera (");
    ASSERT_FALSE(drawn.empty()) << "the stop box shows the new stop";
    render::Point camera, at;
    render::Size size;
    const std::string& last = drawn.back();
    ASSERT_EQ(std::sscanf(last.c_str() + last.find("camera ("), "camera (%d, %d) into %dx%d at (%d, %d)", &camera.x,
                          &camera.y, &size.width, &size.height, &at.x, &at.y),
              6);
    const render::Rect box{at.x, at.y, size.width, size.height};
    // The window anchors its box 328 pixels left of it, as its left edge would anchor a map view.
    const render::Point anchor{at.x - 328, 0};
    // The box shows its cells as the main view's presentation draws the map, the portal's track
    // towards the edge included, which the plain drawing leaves out.
    const auto drawing = [&](bool presented) {
        render::Framebuffer8 scratch = game->framebuffer;
        scratch.fill(box, 0);
        render::MapViewport viewport = app::preview_viewport(box, camera, anchor);
        if (presented) {
            const render::MapViewport view = game->view_viewport(0);
            viewport.edge_links = view.edge_links;
            viewport.exact_clip = view.exact_clip;
        }
        game->resources.painter->draw(scratch, game->session->current_map(), viewport);
        return test::pixels_of(scratch, box);
    };
    EXPECT_NE(drawing(true), drawing(false)) << "the portal's links lie in the box";
    EXPECT_EQ(test::pixels_of(game->framebuffer, box), drawing(true));
}

} // namespace
} // namespace vlm
