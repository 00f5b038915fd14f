/*
 * Checks how a modal window lives in the window host, drawn on a test desktop's framebuffer. The
 * tests start from one window description, test_window, and change its callbacks or controls
 * before opening it. Keys and pointer input are set on the desktop first and take effect when
 * host.update runs, whose result tells whether the window is still open; the wheel goes to the
 * host directly. Results are read from callback logs, the host's state and the pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include <vlm/app/window_host.hpp>

#include "../ui/title_fixtures.hpp"

namespace {

using vlm::app::ModalButton;
using vlm::app::ModalWindow;
using vlm::app::WindowAction;
using vlm::app::WindowHost;

// The two buttons without a label are the arrows that the wheel presses: 1001 for a positive
// amount, 1002 for a negative one. Without `pressed` the window gets no button callback; with it,
// the vector must live as long as buttons can be pressed, since the callback holds only the
// pointer.
ModalWindow test_window(std::vector<int>* pressed = nullptr) {
    ModalWindow w;
    w.name = "test";
    w.background_id = 2090;
    w.at = {100, 80};
    w.size = {300, 200};
    w.title = "Test";
    w.buttons = {
        ModalButton{1000, 20, 160, 100, 22, "OK", 0, true},
        ModalButton{1001, 270, 30, 13, 21, "", 1, true},
        ModalButton{1002, 270, 140, 13, 21, "", 2, true},
    };
    if (pressed)
        w.on_button = [pressed](std::int32_t code) {
            pressed->push_back(code);
            return WindowAction::keep;
        };
    return w;
}

void press_key(vlm::test::DesktopBench& bench, vlm::ui::KeyKind kind, char c = 0) {
    vlm::ui::KeyInput key;
    key.kind = kind;
    key.character = static_cast<std::uint8_t>(c);
    bench.desktop.input.push_key(key);
}

TEST(WindowHost, OpenThenCloseRestoresTheScreen) {
    vlm::test::DesktopBench bench;
    const std::vector<std::uint8_t> before(bench.fb.pixels().begin(), bench.fb.pixels().end());
    WindowHost host;
    int closed = 0;
    ModalWindow w = test_window();
    w.on_close = [&] { ++closed; };
    host.open(bench.desktop, w);
    EXPECT_FALSE(std::ranges::equal(bench.fb.pixels(), before));
    ASSERT_EQ(host.hits.size(), 4u);
    // Hit areas count from the window's corner and include their last pixel: 20 + 100 - 1 = 119
    // and 160 + 22 - 1 = 181.
    EXPECT_EQ(host.hits[0], vlm::ui::HitEntry::area(vlm::ui::HitKind::window_rect, 1000, 20, 160, 119, 181, 0x2000));
    EXPECT_EQ(host.hits.back(), vlm::ui::HitEntry{});
    // Opening another window first closes this one.
    host.open(bench.desktop, test_window());
    EXPECT_EQ(closed, 1);
    host.close(bench.desktop);
    EXPECT_FALSE(host.window);
    // Both windows cover the same place, so this would also fail if the second had kept the first
    // one's pixels as its background.
    EXPECT_TRUE(std::ranges::equal(bench.fb.pixels(), before));
}

// The value follows the pointer's share of the width, held to 0 .. max and to the step: the far
// end gives 10, which a step of 3 brings down to 9, and halfway gives 5. A width, maximum or step
// of zero gives 0. In the last case the distance is 4294967295, more than a signed 32-bit number
// holds.
TEST(WindowHost, SliderValue) {
    struct Case {
        std::int32_t px, x, w, max, step, value;
    };
    // clang-format off
    const Case cases[] = {
        {200, 100, 100, 10, 3, 9},
        {100, 100, 100, 10, 3, 0},
        {50,  100, 100, 10, 3, 0},
        {500, 100, 100, 10, 1, 10},
        {150, 100, 100, 10, 1, 5},
        {150, 100, 0,   10, 1, 0},
        {150, 100, 100, 0,  1, 0},
        {150, 100, 100, 10, 0, 0},
        {INT_MAX, INT_MIN, INT_MAX, INT_MAX, 1, INT_MAX}, // no overflow on far ends
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << " " << c.x << " " << c.w << " " << c.max << " " << c.step);
        EXPECT_EQ(vlm::app::slider_value(c.px, c.x, c.w, c.max, c.step), c.value);
    }
}

TEST(WindowHost, WheelPressesTheNearestArrow) {
    vlm::test::DesktopBench bench;
    WindowHost host;
    std::vector<int> pressed;
    host.open(bench.desktop, test_window(&pressed));
    EXPECT_TRUE(host.wheel(bench.desktop, -3, {150, 150}));
    EXPECT_EQ(pressed, (std::vector<int>{1002, 1002, 1002}));
    pressed.clear();
    EXPECT_TRUE(host.wheel(bench.desktop, 1, {150, 150}));
    EXPECT_EQ(pressed, (std::vector<int>{1001}));
    // A script's wheel amount presses at most 128 times.
    pressed.clear();
    // INT_MIN has no positive counterpart in an int, so this also tries how the amount is turned
    // into a count.
    EXPECT_TRUE(host.wheel(bench.desktop, INT_MIN, {150, 150}));
    EXPECT_EQ(pressed.size(), 128u);
    EXPECT_FALSE(host.wheel(bench.desktop, 0, {150, 150}));
    // Without arrows that take the wheel, the wheel is not used.
    ModalWindow plain = test_window(&pressed);
    for (ModalButton& button : plain.buttons)
        button.enabled = false;
    host.open(bench.desktop, plain);
    EXPECT_FALSE(host.wheel(bench.desktop, 2, {150, 150}));
}

TEST(WindowHost, KeysEscapeAndCloseOnInput) {
    vlm::test::DesktopBench bench;
    WindowHost host;
    std::vector<int> hovers;
    ModalWindow w = test_window();
    int escapes = 0;
    // True keeps the window open, so the first Escape is refused and the second closes it.
    w.on_escape = [&] { return ++escapes == 1; };
    w.on_hover = [&](std::int32_t id) {
        hovers.push_back(id);
        return WindowAction::keep;
    };
    std::vector<std::uint16_t> keys;
    w.on_key = [&](std::uint16_t code) {
        keys.push_back(code);
        return WindowAction::redraw;
    };
    // Outside the window, whose corner is at (100, 80), so the hover id reported is 0.
    bench.desktop.input.move_to({5, 5});
    host.open(bench.desktop, w);
    EXPECT_TRUE(host.update(bench.desktop));
    EXPECT_EQ(hovers, std::vector<int>{0}); // the first frame reports the hover state
    press_key(bench, vlm::ui::KeyKind::character, '7');
    EXPECT_TRUE(host.update(bench.desktop));
    EXPECT_EQ(keys, std::vector<std::uint16_t>{'7'});
    press_key(bench, vlm::ui::KeyKind::escape);
    EXPECT_TRUE(host.update(bench.desktop)); // on_escape kept it
    press_key(bench, vlm::ui::KeyKind::escape);
    EXPECT_FALSE(host.update(bench.desktop));
    EXPECT_FALSE(host.window);

    ModalWindow note = test_window();
    note.close_on_input = true;
    host.open(bench.desktop, note);
    // A window that closes on input leaves the wheel unused although its arrows are enabled, and
    // an update with nothing queued keeps it open.
    EXPECT_FALSE(host.wheel(bench.desktop, 1, {150, 150}));
    EXPECT_TRUE(host.update(bench.desktop));
    press_key(bench, vlm::ui::KeyKind::character, 'x');
    EXPECT_FALSE(host.update(bench.desktop));
}

TEST(WindowHost, LabelWiderThanItsButtonLandsOutOfSight) {
    vlm::test::DesktopBench bench;
    const auto painted = [&](std::string label) {
        WindowHost host;
        ModalWindow w = test_window();
        w.buttons = {ModalButton{1000, 20, 160, 40, 22, std::move(label), 0, true}};
        host.open(bench.desktop, w);
        std::size_t inked = 0;
        // The loops cover the button alone, canvas x 120 .. 159 and y 240 .. 261; the comparison
        // adds 1 for each pixel of value 187.
        for (std::int32_t y = 80 + 160; y < 80 + 182; ++y)
            for (std::int32_t x = 120; x < 160; ++x)
                inked += bench.fb.at({x, y}) == 187;
        host.close(bench.desktop);
        return inked;
    };
    EXPECT_GT(painted("OK"), 0u);
    EXPECT_EQ(painted("TOOLONG"), 0u); // 56 pixels in a 40-pixel button
}

TEST(WindowHost, SliderDragFollowsThePointerUntilTheRelease) {
    vlm::test::DesktopBench bench;
    WindowHost host;
    std::vector<int> values;
    int draws = 0;
    ModalWindow w = test_window();
    w.draw = [&](vlm::ui::Canvas&, const vlm::ui::FmtFonts&, vlm::render::Point) { ++draws; };
    // The slider's area is x 120 .. 219, y 180 .. 189 on the canvas.
    w.slider = vlm::app::ModalSlider{20, 100, 100, 10, 10, 1, [&](std::int32_t value) {
                                         values.push_back(value);
                                         return WindowAction::redraw;
                                     }};
    host.open(bench.desktop, w);
    auto& input = bench.desktop.input;
    const auto frame = [&](vlm::render::Point p, bool down) {
        input.move_to(p);
        // Only a change is passed on, so a held button is not pressed anew in each frame.
        if (down != input.left_down) input.set_button(false, down);
        EXPECT_TRUE(host.update(bench.desktop));
    };
    // A press beside the slider starts nothing, and moving over it without a press neither.
    frame({110, 185}, true);
    frame({170, 185}, false);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(draws, 1);
    // A press inside starts the drag; it goes on outside the area, clamped at both ends.
    frame({170, 185}, true);
    EXPECT_TRUE(host.dragging);
    frame({400, 300}, true);
    frame({2, 185}, true);
    // The release reports its own position last and ends the drag.
    frame({150, 120}, false);
    EXPECT_FALSE(host.dragging);
    frame({200, 185}, false);
    // 170 is halfway and gives 5; 400 and 2 lie beyond the ends and give 10 and 0; the release at
    // 150 is 30 of 100 pixels in and gives 3. The move to 200 follows the release and adds
    // nothing.
    EXPECT_EQ(values, (std::vector<int>{5, 10, 0, 3}));
    EXPECT_EQ(draws, 5); // each reported value answered redraw

    // A value answered with keep is not painted again.
    values.clear();
    host.window->slider->on_change = [&](std::int32_t value) {
        values.push_back(value);
        return WindowAction::keep;
    };
    // 219 is the slider's last pixel and has to reach the maximum: 99 * 10 / 100 cut to a whole
    // number would give 9.
    frame({219, 185}, true);
    frame({219, 185}, false);
    // The release reports its value even when it equals the last one.
    EXPECT_EQ(values, (std::vector<int>{10, 10}));
    EXPECT_EQ(draws, 5);
}

} // namespace
