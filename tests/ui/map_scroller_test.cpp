#include <cstdlib>

#include <gtest/gtest.h>

#include <vlm/ui/map_scroller.hpp>

namespace {

using vlm::render::Camera;
using vlm::render::CameraBounds;
using vlm::ui::MapScroller;
using vlm::ui::MapScrollerSettings;
using vlm::ui::MapZoom;

const CameraBounds wide{{-2000, -2000}, {2000, 2000}, false};

std::int64_t pixel_x(const Camera& c) {
    return std::int64_t{c.cell.x} * 32 + c.offset.x;
}
std::int64_t pixel_y(const Camera& c) {
    return std::int64_t{c.cell.y} * 8 + c.offset.y;
}

MapScroller scroller(MapScrollerSettings settings) {
    MapScroller s;
    s.configure(settings);
    return s;
}

TEST(MapScroller, ScrollCodesMoveWholeSteps) {
    MapScrollerSettings settings;
    settings.step = 99;
    MapScroller s = scroller(settings);
    Camera camera;
    EXPECT_TRUE(s.scroll_code(camera, 212, wide));
    EXPECT_EQ(pixel_y(camera), 1584);
    EXPECT_EQ(pixel_x(camera), 0);
    const Camera before = camera;
    EXPECT_TRUE(s.scroll_code(camera, 215, wide)); // a redraw is asked for, moved or not
    EXPECT_EQ(camera, before);
    EXPECT_FALSE(s.scroll_code(camera, 100, wide));

    settings.step = 500;
    settings.smooth = true;
    s.configure(settings);
    EXPECT_EQ(s.settings().step, 99);
    EXPECT_FALSE(s.scroll_code(camera, 212, wide)); // the arrow pad scrolls through set_held
    EXPECT_TRUE(s.scroll_code(camera, 50, wide));   // the digit "2" still does
    EXPECT_TRUE(s.movement_index_code(230, 0));     // 232 from window 0
    EXPECT_EQ(s.settings().step, 99);
    EXPECT_TRUE(s.movement_index_code(233, 1));
    EXPECT_EQ(s.settings().step, 98);
    EXPECT_FALSE(s.movement_index_code(234, 1));
}

TEST(MapScroller, EdgeScrollingStepsAtOnceThenByTheInterval) {
    MapScrollerSettings settings;
    settings.edge = true;
    MapScroller s = scroller(settings);
    Camera camera;
    const vlm::render::Size view{640, 480};
    const vlm::render::Point at_left{1, 200};
    EXPECT_TRUE(s.update(camera, 16, at_left, true, view, wide));
    EXPECT_EQ(pixel_x(camera), -32);
    EXPECT_FALSE(s.update(camera, 100, at_left, true, view, wide));
    EXPECT_TRUE(s.update(camera, 25, at_left, true, view, wide));
    EXPECT_EQ(pixel_x(camera), -64);
    // A frame of 600 ms counts as 250: two steps, not five.
    EXPECT_TRUE(s.update(camera, 600, at_left, true, view, wide));
    EXPECT_EQ(pixel_x(camera), -128);
    // Away from the edge the timer stops; back at it, the first step comes at once again.
    EXPECT_FALSE(s.update(camera, 16, {300, 200}, true, view, wide));
    EXPECT_TRUE(s.update(camera, 16, at_left, true, view, wide));
    EXPECT_EQ(pixel_x(camera), -160);
    EXPECT_FALSE(s.update(camera, 500, at_left, false, view, wide));
}

TEST(MapScroller, SmoothMovesKeepTheirThousandths) {
    MapScrollerSettings settings;
    settings.smooth = true;
    MapScroller s = scroller(settings);
    s.set_held(3, true); // right
    s.set_held(1, true); // down
    Camera camera;
    EXPECT_FALSE(s.update(camera, 1, {}, false, {640, 480}, wide)); // 480 across, 240 down
    EXPECT_FALSE(s.update(camera, 1, {}, false, {640, 480}, wide)); // 960, 480
    EXPECT_TRUE(s.update(camera, 1, {}, false, {640, 480}, wide));  // the first pixel across
    EXPECT_EQ(pixel_x(camera), 1);
    EXPECT_EQ(pixel_y(camera), 0);
}

TEST(MapScroller, WheelAndZoomSteps) {
    float accumulator = 0;
    EXPECT_EQ(vlm::ui::wheel_steps(accumulator, 0.4f), 0);
    EXPECT_EQ(vlm::ui::wheel_steps(accumulator, 0.4f), 0);
    EXPECT_EQ(vlm::ui::wheel_steps(accumulator, 0.4f), 1);
    EXPECT_NEAR(accumulator, 0.2f, 1e-5);

    struct Case {
        MapZoom from;
        int steps, most;
        MapZoom to;
    };
    const Case cases[] = {
        {{2, 1}, 1, 3, {1, 1}},
        {{1, 3}, 2, 3, {1, 3}},
        {{1, 1}, -1, 3, {2, 1}},
        {{1, 2}, 5, 2, {1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::ui::zoom_by_steps(c.from, c.steps, c.most), c.to) << c.from.mode << "/" << c.from.level;

    MapScrollerSettings settings;
    settings.wheel = true;
    MapScroller s = scroller(settings);
    Camera camera;
    // A script's wheel step of a billion units returns at once, at most 128 steps an axis.
    EXPECT_TRUE(s.wheel_scroll(camera, 1e9f, 0, false, wide));
    EXPECT_EQ(pixel_x(camera), 128 * 32);
    EXPECT_FALSE(s.wheel_scroll(camera, 0.5f, 0, false, wide));
    EXPECT_TRUE(s.wheel_scroll(camera, 0.5f, 0, false, wide));
}

TEST(MapScroller, ZoomKeepsTheMapPixelUnderThePoint) {
    using vlm::ui::ScaleFraction;
    // Scales are view pixels per map pixel: half size {1, 2}, magnified {2, 1} and {3, 1}; a zero
    // counts as 1.
    struct Case {
        ScaleFraction before, after;
        vlm::render::Point point;
    };
    const Case cases[] = {
        {{1, 1}, {1, 2}, {176, 168}}, {{1, 2}, {1, 1}, {176, 168}}, {{1, 1}, {2, 1}, {300, 90}},
        {{2, 1}, {1, 1}, {300, 90}},  {{3, 1}, {1, 2}, {96, 240}},  {{1, 1}, {0, 0}, {64, 32}},
    };
    // The map pixel a view pixel shows: the camera's pixel and the distance divided by the scale.
    const auto under = [](std::int64_t camera, std::int32_t view, ScaleFraction scale) {
        return camera + view * std::max(scale.denominator, 1) / std::max(scale.numerator, 1);
    };
    const Camera start = vlm::render::camera_at_pixel({3200, 1600});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before.numerator << "/" << c.before.denominator << " -> "
                                        << c.after.numerator << "/" << c.after.denominator);
        const Camera smooth = vlm::ui::zoom_about(start, c.point, c.before, c.after, wide, true);
        EXPECT_EQ(under(pixel_x(smooth), c.point.x, c.after), under(pixel_x(start), c.point.x, c.before));
        EXPECT_EQ(under(pixel_y(smooth), c.point.y, c.after), under(pixel_y(start), c.point.y, c.before));
        // Without smooth scrolling the same camera snaps to the nearest cell and row.
        const Camera snapped = vlm::ui::zoom_about(start, c.point, c.before, c.after, wide, false);
        EXPECT_EQ(snapped.offset, (vlm::render::Point{0, 0}));
        EXPECT_LE(std::abs(pixel_x(snapped) - pixel_x(smooth)), 16);
        EXPECT_LE(std::abs(pixel_y(snapped) - pixel_y(smooth)), 4);
    }
}

TEST(MapScroller, AStepZoomSnapsToTheNearestCellAndEvenRow) {
    using vlm::ui::ScaleFraction;
    const CameraBounds even{{-2000, -2000}, {2000, 2000}, true};
    // The pixel the camera would take, and the cell and row it snaps to: the nearest one, halfway
    // the even one, and under the even-row rule the nearest even row.
    struct Case {
        CameraBounds bounds;
        vlm::render::Point pixel, cell;
    };
    const Case cases[] = {
        {wide, {3200 + 15, 1600 + 3}, {100, 200}},
        {wide, {3200 + 17, 1600 + 5}, {101, 201}},
        {wide, {3200 + 16, 1600 + 4}, {100, 200}},
        {wide, {3232 + 16, 1608 + 4}, {102, 202}},
        {wide, {-15, -3}, {0, 0}},
        {wide, {-17, -5}, {-1, -1}},
        {even, {3200, 1600 + 7}, {100, 200}},
        {even, {3200, 1600 + 9}, {100, 202}},
        {even, {3200, 1608}, {100, 200}},
        {even, {3200, 1624}, {100, 204}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << c.pixel.x << ", " << c.pixel.y << ")");
        // Zooming from half size to 1 about the view's origin puts the camera on the pixel.
        const Camera at = vlm::render::camera_at_pixel(c.pixel);
        const Camera snapped = vlm::ui::zoom_about(at, {0, 0}, {1, 2}, {1, 1}, c.bounds, false);
        EXPECT_EQ(snapped.cell, c.cell);
        EXPECT_EQ(snapped.offset, (vlm::render::Point{0, 0}));
    }
}

TEST(MapScroller, DragsFollowThePointerInWholeSteps) {
    MapScrollerSettings settings;
    settings.drag = true;
    MapScroller s = scroller(settings);
    Camera camera;
    s.drag_begin({100, 100});
    EXPECT_FALSE(s.drag_move(camera, {80, 100}, wide)); // 20 pixels: no whole step yet
    EXPECT_TRUE(s.drag_move(camera, {60, 100}, wide));  // 40: one step of 32, 8 kept
    EXPECT_EQ(pixel_x(camera), 32);
    settings.drag = false;
    s.configure(settings);
    EXPECT_FALSE(s.drag_move(camera, {0, 0}, wide));
}

} // namespace
