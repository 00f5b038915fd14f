/*
 * Builds the click areas of the map screen for several canvas sizes and view choices and compares
 * them with numbers worked out by hand. Each test fills an EventAreaInputs through a shared
 * helper, hands it to map_event_areas and reads the returned groups by position: the system button
 * and menu bar by name, the view panels from first_view on, and the map areas as the last group.
 * Another helper checks and drops the end entry, so the tests count and compare real areas alone.
 */
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/event_areas.hpp>
#include <vlm/ui/screen_layout.hpp>

using namespace vlm;
using app::EventAreaInputs;

namespace {

/// The areas of a list without its end entry.
std::vector<ui::HitEntry> areas(const std::vector<ui::HitEntry>& list) {
    EXPECT_FALSE(list.empty());
    // EXPECT_FALSE records a failure but lets the function run on, so this return keeps back() and
    // end() - 1 off an empty list.
    if (list.empty()) return {};
    EXPECT_EQ(list.back(), ui::HitEntry{});
    return {list.begin(), list.end() - 1};
}

// The view rectangles are fixed and suit a 640 x 480 canvas; they don't follow `canvas`, so a test
// that needs views on a larger one must replace them after the call.
EventAreaInputs inputs(render::Size canvas, bool classic, bool dual, bool third) {
    EventAreaInputs in;
    in.extension = ui::layout_extension(canvas, 3);
    in.classic = classic;
    in.dual_view = dual;
    in.third_view = third;
    in.view_rects = {render::Rect{300, 16, 180, 432}, render::Rect{180, 16, 72, 432}, render::Rect{32, 16, 100, 432}};
    // Panel numbers differ from view to view (400 and 432, then 300 and 332, then 200 and 232),
    // and all three are filled even when fewer views are shown.
    for (int v = 0; v < 3; ++v)
        in.panels[static_cast<std::size_t>(v)] = {400 - 100 * v, 432 - 100 * v, 3, !classic, !classic, v > 0};
    return in;
}

} // namespace

TEST(MapEventAreas, GroupsFollowThePresentationAndTheViews) {
    struct Case {
        const char* what;
        bool classic, dual, third;
        // Four groups plus one for each view shown: one view gives 5, three give 7. A third view
        // without the dual view adds none and stays at 5.
        std::size_t groups;
        std::size_t system_areas, bar_areas;
        std::vector<render::Rect> map_areas;
    };
    // These repeat the rectangles set in inputs(), so the two places must change together.
    const render::Rect v0{300, 16, 180, 432}, v1{180, 16, 72, 432}, v2{32, 16, 100, 432};
    // clang-format off
    const Case cases[] = {
        {"Classic, one view",        true,  false, false, 5, 1, 6,  {v0}},
        {"Classic, dual view",       true,  true,  false, 6, 1, 6,  {v1}},
        {"Modern, one view",         false, false, false, 5, 2, 12, {v0}},
        {"Modern, dual view",        false, true,  false, 6, 2, 12, {v0, v1}},
        {"Modern, three views",      false, true,  true,  7, 2, 12, {v0, v1, v2}},
        {"Modern, third without dual", false, false, true, 5, 2, 12, {v0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EventAreaInputs in = inputs({640, 480}, c.classic, c.dual, c.third);
        const auto groups = app::map_event_areas(in);
        // Has to stop the test on a mismatch, because the lines below index the groups by this
        // count.
        ASSERT_EQ(groups.size(), c.groups);
        EXPECT_EQ(areas(groups[app::event_group::system_button]).size(), c.system_areas);
        EXPECT_EQ(areas(groups[app::event_group::menu_bar]).size(), c.bar_areas);
        // Each view list is that view's panel: view 0's codes start at 147, view 1's at 200.
        for (std::size_t v = 0; v < c.groups - 4; ++v)
            EXPECT_EQ(groups[app::event_group::first_view + v],
                      app::right_panel_hits(static_cast<int>(v), in.panels[v]));
        // The loop above takes its expectation from right_panel_hits itself; this pins the first
        // code to a fixed number.
        EXPECT_EQ(groups[app::event_group::first_view][0].id, 147u);
        std::vector<render::Rect> map;
        for (const ui::HitEntry& e : areas(groups.back())) {
            EXPECT_EQ(e.id, app::map_area_code);
            EXPECT_EQ(e.flags, 0);
            // Both edges of an entry are inclusive, hence the + 1: x from 300 to 479 is a width of
            // 180.
            map.push_back({e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1});
        }
        EXPECT_EQ(map, c.map_areas);
    }
}

TEST(MapEventAreas, ButtonsFollowTheBarOnAWiderCanvas) {
    struct Case {
        const char* what;
        render::Size canvas;
        // The system button is 144 wide and centred, (680 - 144) / 2 = 268. The bar is centred
        // too, (680 - 640) / 2 = 20, and starts 32 above the canvas's bottom edge.
        std::int32_t system_x, bar_x, bar_y;
        // With a gap of 20 the outermost modern areas reach the canvas edges, 0 and 679; with a
        // gap of 320 they stop at the bar's own ends, 320 and 959.
        std::int32_t first_modern_x0, last_modern_x1;
    };
    // clang-format off
    const Case cases[] = {
        {"640 x 480",                       {640, 480},   248, 0,   448, 0,   639},
        {"a gap of 20 left of the bar",     {680, 480},   268, 20,  448, 0,   679},
        {"centred bar, 1280 x 960",         {1280, 960},  568, 320, 928, 320, 959},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto groups = app::map_event_areas(inputs(c.canvas, false, false, false));
        const auto system = areas(groups[app::event_group::system_button]);
        ASSERT_EQ(system.size(), 2u);
        // Two areas share code 136, and their order is checked: the smaller one with flags 11
        // comes before the full 144 x 16 one with flags 0.
        EXPECT_EQ(system[0], ui::HitEntry::area(ui::HitKind::rect, 136, c.system_x + 2, 4, c.system_x + 141, 12, 11));
        EXPECT_EQ(system[1], ui::HitEntry::area(ui::HitKind::rect, 136, c.system_x, 0, c.system_x + 143, 15, 0));
        const auto bar = areas(groups[app::event_group::menu_bar]);
        ASSERT_EQ(bar.size(), 12u);
        // Entries 0 to 5 are the outlined areas and 6 to 11 repeat the same six codes, 137 to 142,
        // reaching three rows lower.
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(bar[i].id, 137 + i);
            EXPECT_EQ(bar[i].flags, app::outlined_mark);
            EXPECT_EQ(bar[i].y0, c.bar_y + 3);
            EXPECT_EQ(bar[i].y1, c.bar_y + 28);
            EXPECT_EQ(bar[i + 6].id, 137 + i);
            EXPECT_EQ(bar[i + 6].y1, c.bar_y + 31);
        }
        EXPECT_EQ(bar[0].x0, c.bar_x + 16);
        EXPECT_EQ(bar[5].x1, c.bar_x + 625);
        EXPECT_EQ(bar[6].x0, c.first_modern_x0);
        EXPECT_EQ(bar[11].x1, c.last_modern_x1);
    }
}

TEST(MapEventAreas, MapAreasEndAboveTheBottomBar) {
    // On a larger canvas the views run under the bottom bar: its row is never a map click.
    struct Case {
        const char* what;
        bool classic, dual;
        std::vector<render::Rect> map_areas;
    };
    // clang-format off
    const Case cases[] = {
        {"Modern, one view",  false, false, {{600, 16, 520, 912}}},
        {"Modern, dual view", false, true,  {{600, 16, 520, 912}, {32, 16, 400, 912}}},
        {"Classic, dual view", true, true,  {{32, 16, 400, 912}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventAreaInputs in = inputs({1280, 960}, c.classic, c.dual, false);
        // The expected heights rest on this row: a view from y = 16 keeps 928 - 16 = 912 of its
        // 944 rows.
        ASSERT_EQ(in.extension.bottom_bar.y, 928);
        in.view_rects = {render::Rect{600, 16, 520, 944}, render::Rect{32, 16, 400, 944}, render::Rect{}};
        std::vector<render::Rect> map;
        for (const ui::HitEntry& e : areas(app::map_event_areas(in).back()))
            map.push_back({e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1});
        EXPECT_EQ(map, c.map_areas);
    }
}
