/*
 * Checks how queued keys, mouse buttons and the pointer position become one result per poll. The
 * large table sets up a fresh router for each case, polls it once against two clickable areas, and
 * compares the event, the scroll code, the flags and the pointer. A key is looked at before the
 * mouse, and the mouse is still consulted when the key yields no event of its own. The remaining
 * tests cover what spans several calls: one key per poll, repeated events while a button is down,
 * pointer bounds that follow the canvas size, and a key queue of limited length.
 */
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <vlm/ui/input_router.hpp>

namespace {

using vlm::render::Point;
using vlm::ui::HitEntry;
using vlm::ui::HitKind;
using vlm::ui::InputRouter;
using vlm::ui::KeyInput;
using vlm::ui::KeyKind;
using vlm::ui::PollArgs;

// `shift` stands for the left Shift key and `right_shift` for the right one. They are separate
// because the scroll keys need the right one alone, while either of them turns r into event 82.
KeyInput ch(char c, bool shift = false, bool right_shift = false, bool ctrl = false, bool alt = false) {
    return {KeyKind::character, static_cast<std::uint8_t>(c), shift, right_shift, ctrl, alt};
}
// Keys other than characters carry character code 0 here and are told apart by kind alone.
KeyInput key(KeyKind kind, bool shift = false, bool right_shift = false) {
    return {kind, 0, shift, right_shift, false, false};
}
KeyInput alt(char c) {
    return ch(c, false, false, false, true);
}
KeyInput ctrl(char c) {
    return ch(c, false, false, true, false);
}

// One ordinary button and one hold element.
const std::vector<HitEntry> hits = {
    HitEntry::area(HitKind::window_rect, 1000, 0, 0, 49, 19, vlm::ui::swap_flags),
    HitEntry::area(HitKind::window_rect, 1001, 100, 0, 149, 19, vlm::ui::swap_flags | vlm::ui::hold_flag),
    {},
};
// The areas above are relative to this point: on_button becomes (10, 10) inside the first and
// on_hold becomes (110, 10) inside the second. on_nothing lies left of and below both.
constexpr Point offset{100, 100};
constexpr Point on_button{110, 110};
constexpr Point on_hold{210, 110};
constexpr Point on_nothing{10, 300};

// What happens to the buttons before the poll. The router keeps a count of presses besides the up
// or down state, so a finished click, a fresh press and an old press are three different inputs.
enum Mouse : std::uint8_t {
    no_mouse,
    left_click, // pressed and released since the last poll
    left_held,  // pressed since the last poll and still down
    left_kept,  // down since before the last poll
    right_click,
    right_kept,
    both_clicked,
};

TEST(InputRouter, Poll) {
    struct Case {
        const char* what;
        std::vector<KeyInput> keys;
        // A finished left click is no longer down when poll() runs, so it does not fire the
        // ordinary button but does fire the hold element. A button still down fires the ordinary
        // one, whether the press is new or old.
        Mouse mouse;
        Point pointer;
        // press_mode lets a finished click fire the ordinary button, and an old press fire the
        // hold element; without it both give 0. right_button_clicks makes the right button act
        // like the left one instead of cancelling. no_hotkeys turns Alt 5 from 138 into 0.
        // report_misses turns a click or Enter that fires nothing from 0 into 0xFFFF, and that
        // includes a finished click on the ordinary button.
        bool press_mode, right_button_clicks, no_hotkeys, report_misses;
        // Fired areas give their id and plain characters their code, such as 97 for 'a'. Escape,
        // Delete and a cancelling right button share 27. 0 means that nothing happened.
        std::uint16_t event;
        // Set for Up, End and Page Up when the right Shift key is held alone. The event then stays
        // 0 and the pointer does not move. With left Shift, or with both, the key is dropped.
        std::uint16_t scroll_code;
        // `enter` is set even when Enter finds nothing under the pointer, but not for Insert,
        // which clicks as well. The resulting press mode is on exactly in the cases where the hold
        // element fires. `key_seen` is set for Enter, Insert, Escape, Delete, the blank and a
        // cancelling right click, but not for 'a', for Backspace or for a right button that was
        // already down.
        bool enter, result_press_mode, key_seen;
        // Without Shift, a cursor key moves the pointer by 8, and Home and Page Down do so on both
        // axes. Near an edge two rules apply: from y = 4 the step up is taken and clamped to 0,
        // but from y = 3 it is not taken at all. A nudge does not end the poll, so a left button
        // kept down still fires 1000 at the new position.
        Point pointer_after;
    };
    // clang-format off
    //   what                                   keys                         mouse         pointer     mode   rbc    nohot  misses  event   scroll enter  rmode  seen   pointer after
    const Case cases[] = {
        {"nothing",                             {},                          no_mouse,     on_button,  false, false, false, false, 0,      0,     false, false, false, on_button},
        {"a click needs a held button",         {},                          left_click,   on_button,  false, false, false, false, 0,      0,     false, false, false, on_button},
        {"a click reported as a miss",          {},                          left_click,   on_button,  false, false, false, true,  0xFFFF, 0,     false, false, false, on_button},
        {"a click on nothing",                  {},                          left_click,   on_nothing, false, false, false, true,  0xFFFF, 0,     false, false, false, on_nothing},
        {"a click fires a hold element",        {},                          left_click,   on_hold,    false, false, false, false, 1001,   0,     false, true,  false, on_hold},
        {"a click in hold mode",                {},                          left_click,   on_button,  true,  false, false, false, 1000,   0,     false, false, false, on_button},
        {"a held button fires",                 {},                          left_held,    on_button,  false, false, false, false, 1000,   0,     false, false, false, on_button},
        {"a button kept down fires",            {},                          left_kept,    on_button,  false, false, false, false, 1000,   0,     false, false, false, on_button},
        {"kept down over a hold element",       {},                          left_kept,    on_hold,    true,  false, false, false, 1001,   0,     false, true,  false, on_hold},
        {"kept down into a hold element",       {},                          left_kept,    on_hold,    false, false, false, false, 0,      0,     false, false, false, on_hold},
        {"a right click cancels",               {},                          right_click,  on_button,  false, false, false, false, 27,     0,     false, false, true,  on_button},
        {"a right click as a button",           {},                          right_click,  on_hold,    false, true,  false, false, 1001,   0,     false, true,  false, on_hold},
        {"both buttons do not cancel",          {},                          both_clicked, on_hold,    false, false, false, false, 1001,   0,     false, true,  false, on_hold},
        {"a held right button alone cancels",   {},                          right_kept,   on_button,  false, false, false, false, 27,     0,     false, false, false, on_button},
        {"a held right button as a button",     {},                          right_kept,   on_button,  false, true,  false, false, 1000,   0,     false, false, false, on_button},
        {"Enter over a button",                 {key(KeyKind::enter)},       no_mouse,     on_button,  false, false, false, false, 1000,   0,     true,  false, true,  on_button},
        {"Enter over nothing",                  {key(KeyKind::enter)},       no_mouse,     on_nothing, false, false, false, false, 0,      0,     true,  false, true,  on_nothing},
        {"Enter over nothing, misses",          {key(KeyKind::enter)},       no_mouse,     on_nothing, false, false, false, true,  0xFFFF, 0,     true,  false, true,  on_nothing},
        {"Insert clicks",                       {key(KeyKind::insert)},      no_mouse,     on_button,  false, false, false, false, 1000,   0,     false, false, true,  on_button},
        {"Shift Enter is dropped",              {key(KeyKind::enter, true)}, no_mouse,     on_button,  false, false, false, false, 0,      0,     false, false, false, on_button},
        {"Escape",                              {key(KeyKind::escape)},      no_mouse,     on_button,  false, false, false, false, 27,     0,     false, false, true,  on_button},
        {"Delete",                              {key(KeyKind::del)},         no_mouse,     on_button,  false, false, false, false, 27,     0,     false, false, true,  on_button},
        {"a key before the mouse",              {key(KeyKind::escape)},      left_held,    on_button,  false, false, false, false, 27,     0,     false, false, true,  on_button},
        {"Backspace",                           {key(KeyKind::backspace)},   no_mouse,     on_button,  false, false, false, false, 8,      0,     false, false, false, on_button},
        {"a character",                         {ch('a')},                   no_mouse,     on_button,  false, false, false, false, 97,     0,     false, false, false, on_button},
        {"a blank is seen",                     {ch(' ')},                   no_mouse,     on_button,  false, false, false, false, 32,     0,     false, false, true,  on_button},
        {"past 122 is dropped",                 {ch('{')},                   no_mouse,     on_button,  false, false, false, false, 0,      0,     false, false, false, on_button},
        {"Shift r",                             {ch('r', true)},             no_mouse,     on_button,  false, false, false, false, 82,     0,     false, false, false, on_button},
        {"right Shift r",                       {ch('r', false, true)},      no_mouse,     on_button,  false, false, false, false, 82,     0,     false, false, false, on_button},
        {"Shift a is dropped",                  {ch('a', true)},             no_mouse,     on_button,  false, false, false, false, 0,      0,     false, false, false, on_button},
        {"Ctrl r falls through to the mouse",   {ctrl('r')},                 left_held,    on_button,  false, false, false, false, 1000,   0,     false, false, false, on_button},
        {"Alt 1",                               {alt('1')},                  no_mouse,     on_button,  false, false, false, false, 128,    0,     false, false, false, on_button},
        {"Alt 2",                               {alt('2')},                  no_mouse,     on_button,  false, false, false, false, 130,    0,     false, false, false, on_button},
        {"Alt 3",                               {alt('3')},                  no_mouse,     on_button,  false, false, false, false, 131,    0,     false, false, false, on_button},
        {"Alt 5",                               {alt('5')},                  no_mouse,     on_button,  false, false, false, false, 138,    0,     false, false, false, on_button},
        {"Alt 9",                               {alt('9')},                  no_mouse,     on_button,  false, false, false, false, 142,    0,     false, false, false, on_button},
        {"Alt s",                               {alt('s')},                  no_mouse,     on_button,  false, false, false, false, 136,    0,     false, false, false, on_button},
        {"Ctrl s",                              {ctrl('s')},                 no_mouse,     on_button,  false, false, false, false, 148,    0,     false, false, false, on_button},
        {"Alt 5 without hotkeys",               {alt('5')},                  no_mouse,     on_button,  false, false, true,  false, 0,      0,     false, false, false, on_button},
        {"Ctrl Alt s is no hotkey",             {ch('s', false, false, true, true)}, no_mouse, on_button, false, false, false, false, 0, 0,     false, false, false, on_button},
        {"right Shift Up scrolls",              {key(KeyKind::up, false, true)},        no_mouse, on_button, false, false, false, false, 0, 218, false, false, false, on_button},
        {"right Shift End scrolls",             {key(KeyKind::end, false, true)},       no_mouse, on_button, false, false, false, false, 0, 211, false, false, false, on_button},
        {"right Shift Page Up scrolls",         {key(KeyKind::page_up, false, true)},   no_mouse, on_button, false, false, false, false, 0, 219, false, false, false, on_button},
        {"left Shift Up is dropped",            {key(KeyKind::up, true)},               no_mouse, on_button, false, false, false, false, 0, 0,   false, false, false, on_button},
        {"both Shifts Up is dropped",           {key(KeyKind::up, true, true)},         no_mouse, on_button, false, false, false, false, 0, 0,   false, false, false, on_button},
        {"Up nudges",                           {key(KeyKind::up)},          no_mouse,     {100, 100}, false, false, false, false, 0,      0,     false, false, false, {100, 92}},
        {"Home nudges both ways",               {key(KeyKind::home)},        no_mouse,     {100, 100}, false, false, false, false, 0,      0,     false, false, false, {92, 92}},
        {"Page Down nudges both ways",          {key(KeyKind::page_down)},   no_mouse,     {100, 100}, false, false, false, false, 0,      0,     false, false, false, {108, 108}},
        {"no right nudge at 629",               {key(KeyKind::right)},       no_mouse,     {635, 100}, false, false, false, false, 0,      0,     false, false, false, {635, 100}},
        {"up past the top is clamped",          {key(KeyKind::up)},          no_mouse,     {100, 4},   false, false, false, false, 0,      0,     false, false, false, {100, 0}},
        {"no up nudge at 3",                    {key(KeyKind::up)},          no_mouse,     {100, 3},   false, false, false, false, 0,      0,     false, false, false, {100, 3}},
        {"a nudge onto a held button fires",    {key(KeyKind::left)},        left_kept,    {118, 110}, false, false, false, false, 1000,   0,     false, false, false, {110, 110}},
        {"F1 is dropped",                       {key(KeyKind::f1)},          no_mouse,     on_button,  false, false, false, false, 0,      0,     false, false, false, on_button},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputRouter router;
        // Opens the bounds to the whole 640 x 480 screen. A new router stops at 1, so the case
        // that is clamped to y = 0 would end one row lower.
        router.min_x = 0;
        router.min_y = 0;
        router.max_x = 639;
        router.max_y = 479;
        router.move_to(c.pointer);
        // When a key and a button are both waiting, the key wins: Escape with the left button down
        // gives 27, not 1000. Ctrl r has no event of its own, so there the button fires.
        for (const KeyInput& k : c.keys)
            router.push_key(k);
        switch (c.mouse) {
        case no_mouse:
            break;
        case left_click:
            // The first argument selects the right button, the second says whether it is down.
            // Press and release together leave a counted press with the button up.
            router.set_button(false, true);
            router.set_button(false, false);
            break;
        case left_held:
            router.set_button(false, true);
            break;
        case left_kept:
            router.set_button(false, true);
            // Clearing the count while the button stays down imitates a press that an earlier poll
            // has already used.
            router.left_presses = 0;
            break;
        case right_click:
            router.set_button(true, true);
            router.set_button(true, false);
            break;
        case right_kept:
            router.set_button(true, true);
            // With the count cleared, only the down state is left. It still cancels with 27, but
            // unlike a new right click it does not mark a key as seen.
            router.right_presses = 0;
            break;
        case both_clicked:
            // The left press keeps the right one from cancelling, so the hold element fires 1001
            // instead of 27.
            router.set_button(false, true);
            router.set_button(false, false);
            router.set_button(true, true);
            router.set_button(true, false);
            break;
        }
        const std::vector<const std::vector<HitEntry>*> lists{&hits};
        PollArgs args;
        args.offset = offset;
        args.press_mode = c.press_mode;
        args.right_button_clicks = c.right_button_clicks;
        args.no_hotkeys = c.no_hotkeys;
        args.report_misses = c.report_misses;
        args.hit_lists = lists;
        const auto result = router.poll(args);
        EXPECT_EQ(result.event, c.event);
        // The scroll flag and a nonzero scroll code go together, so the table needs no column for
        // the flag.
        EXPECT_EQ(result.scrolled, c.scroll_code != 0);
        EXPECT_EQ(result.scroll_code, c.scroll_code);
        EXPECT_EQ(result.enter, c.enter);
        EXPECT_EQ(result.press_mode, c.result_press_mode);
        // Taking the mark also clears it, so the first call must see what poll() left and the
        // second must get false.
        EXPECT_EQ(router.take_key_seen(), c.key_seen);
        EXPECT_FALSE(router.take_key_seen());
        EXPECT_EQ(router.pointer, c.pointer_after);
        // A key that is dropped still has to leave the queue; otherwise it would come up again in
        // the next poll.
        EXPECT_TRUE(router.keys.empty());
    }
}

TEST(InputRouter, OneKeyPerPollAndHeldButtonsRepeat) {
    InputRouter router;
    router.push_key(ch('a'));
    router.push_key(ch('b'));
    // Each poll takes one key, oldest first. The third finds the queue empty and returns 0.
    EXPECT_EQ(router.poll({}).event, 'a');
    EXPECT_EQ(router.poll({}).event, 'b');
    EXPECT_EQ(router.poll({}).event, 0);

    const std::vector<const std::vector<HitEntry>*> lists{&hits};
    PollArgs args;
    args.offset = offset;
    args.hit_lists = lists;
    router.move_to(on_button);
    router.set_button(false, true);
    // The button is pressed once and never released in this loop, so the later events come from
    // its down state and not from a new press.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(router.poll(args).event, 1000);
    EXPECT_EQ(router.poll(args).hit.id, 1000u);
    router.set_button(false, false);
    EXPECT_EQ(router.poll(args).event, 0);
    // The single press was used up by the polls; a count left over would act as another click
    // later.
    EXPECT_EQ(router.left_presses, 0);
}

TEST(InputRouter, PointerAndKeys) {
    InputRouter router;
    // A new router starts here with bounds 1 to 638 across and 1 to 462 down, which the next two
    // checks reach from outside.
    EXPECT_EQ(router.pointer, (Point{420, 300}));
    // Each axis is clamped by itself: -5 rises to 1 and 900 falls to 462.
    EXPECT_EQ(router.clamp_pointer({-5, 900}), (Point{1, 462}));
    router.move_to({700, 0});
    EXPECT_EQ(router.pointer, (Point{638, 1}));
    // An empty queue yields a result that tests as false, and it does so again once the only key
    // has been taken.
    EXPECT_FALSE(router.next_key());
    router.push_key(ch('x'));
    EXPECT_EQ(router.next_key(), ch('x'));
    EXPECT_FALSE(router.next_key());
}

TEST(InputRouter, BoundsFollowTheCanvas) {
    struct Case {
        // A canvas of at most 640 x 480 keeps the bounds 1 to 638 and 1 to 462, even when it is
        // smaller. Once either side is larger, the bounds run from 0 to size - 1 on both axes: 960
        // x 540 gives 959 and 539, although 540 is only a little more than 480.
        vlm::render::Size canvas;
        Point from;
        Point min, max, pointer;
    };
    // clang-format off
    const Case cases[] = {
        {{640, 480},   {420, 300},   {1, 1}, {638, 462},   {420, 300}},
        {{640, 400},   {639, 479},   {1, 1}, {638, 462},   {638, 462}},   // smaller: the original reach
        {{641, 480},   {640, 479},   {0, 0}, {640, 479},   {640, 479}},   // one column more: all of it
        {{640, 481},   {0, 0},       {0, 0}, {639, 480},   {0, 0}},
        {{1280, 960},  {1265, 700},  {0, 0}, {1279, 959},  {1265, 700}},
        {{960, 540},   {1265, 700},  {0, 0}, {959, 539},   {959, 539}},   // kept, as far as it reaches
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canvas.width << "x" << c.canvas.height);
        InputRouter router;
        // Starts from wide bounds, so that each case has to change them. The 640 x 480 case
        // expects the bounds of a new router and would otherwise pass even if fit_canvas() did
        // nothing.
        router.fit_canvas({4000, 4000});
        // Written directly and not through move_to(), so that the clamping seen afterwards is the
        // work of fit_canvas().
        router.pointer = c.from;
        router.fit_canvas(c.canvas);
        EXPECT_EQ((Point{router.min_x, router.min_y}), c.min);
        EXPECT_EQ((Point{router.max_x, router.max_y}), c.max);
        EXPECT_EQ(router.pointer, c.pointer);
        // Aims past the left and bottom edges to show that later moves obey the new bounds too.
        router.move_to({-1, 5000});
        EXPECT_EQ(router.pointer, (Point{c.min.x, c.max.y}));
    }
}

TEST(InputRouter, AFullQueueDropsNewerKeysWithOneLine) {
    // Has to exist before the first push, so that the line logged at the overflow is captured.
    vlm::test::LogCapture log("ui=debug");
    InputRouter router;
    // The last 10 pushes find the queue full. The letters repeat every 26 keys, which lets the
    // check of the last element tell which key was the final one to fit.
    for (std::size_t i = 0; i < InputRouter::max_queued_keys + 10; ++i)
        router.push_key(ch(static_cast<char>('a' + i % 26)));
    EXPECT_EQ(router.keys.size(), InputRouter::max_queued_keys);
    EXPECT_EQ(router.keys.back(), ch(static_cast<char>('a' + (InputRouter::max_queued_keys - 1) % 26)));
    EXPECT_EQ(log.lines_with("newer keys are dropped").size(), 1u);
    // Room again, then full again: one more line for the new overflow.
    EXPECT_EQ(router.poll({}).event, 'a');
    // The poll above freed one place. The first z fills it and the second is dropped, which starts
    // a new overflow with a line of its own.
    router.push_key(ch('z'));
    router.push_key(ch('z'));
    EXPECT_EQ(router.keys.size(), InputRouter::max_queued_keys);
    EXPECT_EQ(log.lines_with("newer keys are dropped").size(), 2u);
}

} // namespace
