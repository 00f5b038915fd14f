/*
 * Checks the text input window, the left panel with its pages, and the colour change of a pressed
 * button. Windows are opened by name in a recording context, fed with event codes or keys, and
 * judged by the step they return, their hit lists and single pixels of the framebuffer. A text
 * input needs its request first: the request is kept outside the window and used up when the
 * window opens. The panel tests use a context of their own with a canvas of any size and one plain
 * colour per picture, so that a pixel tells which picture was drawn.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/text_input.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>

#include "log_capture.hpp"
#include "window_fixtures.hpp"

namespace {

using namespace vlm;
using app::Step;

constexpr std::uint16_t accept = 1000;
// The code says only that the field was clicked. The place comes from the desktop's pointer, which
// therefore has to be set before the event is sent.
constexpr std::uint16_t field_click = 1003;

// The limit is the smaller of max_length and 20: 25 letters typed with a limit of 30 leave 20, and
// a longer start text is cut the same way. Letters in the field are 8 pixels wide from x 66, so a
// click at 74 puts the cursor behind the first letter and 'X' turns "AB" into "AXB". Clicks left
// or right of the text go to its nearest end.
TEST(TextInput, EditsWithinItsLimitAndHandsTheTextOver) {
    struct Case {
        const char* name;
        std::string start;
        std::size_t max_length;
        // Plain values are typed characters, and 8 deletes to the left of the cursor. Values from
        // 256 on are grid cells, looked up in text_input_chars: 256 gives 'A', 256 + 26 a blank,
        // and 256 + 63 adds nothing. 1002 deletes to the right of the cursor and does nothing at
        // the end of the text.
        std::vector<std::uint16_t> codes;
        std::int32_t pointer_x; ///< where a click in the text field lands, relative to the window
        std::string text;
    };
    // The round brackets matter: in braces this would be a string of two characters, the one with
    // code 25 and a 'Q'.
    const std::string long_text(25, 'Q');
    // clang-format off
    const Case cases[] = {
        {"at most 20 of 30",       "",        30, std::vector<std::uint16_t>(25, 'B'), 0, std::string(20, 'B')},
        {"start cut to 20",        long_text, 30, {'X'},                                0, std::string(20, 'Q')},
        {"the cursor stands at 20",long_text, 30, {8, 'X'},                             0, std::string(19, 'Q') + "X"},
        {"lower case goes up",     "",        17, {'a', 'z', '1'},                      0, "AZ1"},
        {"outside the table",      "",        17, {'_', '[', 'B', 0x7F},                0, "B"},
        {"grid cells",             "",        17, {256 + 59, 256 + 63, 256 + 26, 256},  0, "\x66 A"},
        {"delete at the edges",    "AB",      17, {1002, 1001, 8, 8, 8, 1002},          0, ""},
        {"delete right of cursor", "ABC",     17, {field_click, 1002},                  66, "BC"},
        {"field left of the text", "AB",      17, {field_click, 'X'},                   10, "XAB"},
        {"field between letters",  "AB",      17, {field_click, 'X'},                   74, "AXB"},
        {"field right of the text","AB",      17, {field_click, 'X'},                   400, "ABX"},
        {"the limit holds",        "ABCD",    4,  {'E', 8, 'F'},                        0, "ABCF"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingContext ctx;
        std::optional<std::string> got;
        // The request has to come before the window is opened, since opening picks it up. The
        // callback writes to a local by reference, so the window must not outlive this round of
        // the loop.
        app::request_text_input({{100, 120}, c.start, c.max_length, [&](const std::string& t) { got = t; }});
        ASSERT_TRUE(ctx.open("text_input"));
        app::GameWindow& w = *ctx.manager.top_modal();
        EXPECT_EQ(w.origin, (render::Point{100, 120}));
        // The pointer is in screen coordinates, so the window's x of 100 is added to the case's
        // offset; y 135 is 15 below the window's top, within the field.
        ctx.bench.desktop.input.pointer = {100 + c.pointer_x, 135};
        for (const auto code : c.codes)
            EXPECT_EQ(w.on_event(ctx, code), Step::keep);
        // Editing alone must not call the callback; the text is handed over on accept and not
        // before.
        EXPECT_FALSE(got);
        EXPECT_EQ(w.on_event(ctx, accept), Step::close);
        EXPECT_EQ(got, c.text);
        ctx.manager.close_all(ctx);
    }
}

TEST(TextInput, OpensOnlyForARequestAndEscapeCallsNothing) {
    test::LogCapture log;
    test::RecordingContext ctx;
    EXPECT_FALSE(ctx.open("text_input"));
    EXPECT_EQ(test::log_count("window 'text_input' opened without a request_text_input(); nothing to edit"), 1u);

    // A second request replaces the first; Escape closes through the manager without the callback.
    int first = 0;
    int second = 0;
    app::request_text_input({{0, 0}, "ONE", 17, [&](const std::string&) { ++first; }});
    app::request_text_input({{0, 0}, "TWO", 17, [&](const std::string&) { ++second; }});
    EXPECT_TRUE(app::text_input_pending());
    ASSERT_TRUE(ctx.open("text_input"));
    // Opening uses the request up, so opening the window again takes a new one.
    EXPECT_FALSE(app::text_input_pending());
    // A letter is typed first, so that Escape has an edit to throw away.
    ctx.key('x');
    ctx.key(ui::KeyKind::escape);
    EXPECT_TRUE(ctx.manager.stack().empty());
    // The counters can only rise, so a sum of 0 proves that neither callback ran, the replaced one
    // included.
    EXPECT_EQ(first + second, 0);

    // Accepting with no callback closes and logs the text; typed keys arrive through the manager.
    app::request_text_input({{0, 0}, "", 17, {}});
    ASSERT_TRUE(ctx.open("text_input"));
    EXPECT_EQ(ctx.manager.top_modal()->return_code(), accept);
    for (const char k : std::string("line2"))
        ctx.key(k);
    // Calling an empty std::function throws, so the window has to test the callback before it uses
    // it. The logged text is in upper case because typed letters are raised on the way in.
    EXPECT_EQ(ctx.manager.top_modal()->on_event(ctx, accept), Step::close);
    EXPECT_EQ(test::log_count("text input accepted: 'LINE2'"), 1u);
}

TEST(TextInput, DrawsGridFieldAndCaret) {
    test::RecordingContext ctx;
    app::request_text_input({{50, 60}, "AB", 17, {}});
    ASSERT_TRUE(ctx.open("text_input"));
    const auto& fb = ctx.bench.fb;
    // Cell 0 holds "A" on colour 11, the blank cell 26 only colour 11; the field is colour 191 in an
    // outline of 11; the caret stands behind two characters.
    EXPECT_EQ(fb.at({50 + 10, 60 + 40}), 11);
    // Cell 26 lies in the same column as cell 0, 36 lines lower. It is blank, so no character is
    // read there.
    EXPECT_EQ(test::cell_code(fb, 50 + 12, 60 + 41, 187), 'A');
    EXPECT_EQ(test::cell_code(fb, 50 + 12, 60 + 41 + 36, 187), 0);
    EXPECT_EQ(fb.at({50 + 62, 60 + 10}), 11);
    EXPECT_EQ(fb.at({50 + 63, 60 + 11}), 191);
    EXPECT_EQ(fb.at({50 + 66 + 16, 60 + 20}), 187);
    EXPECT_EQ(fb.at({50 + 66 + 16, 60 + 27}), 191);
    // A new character moves the caret on.
    EXPECT_NE(fb.at({50 + 66 + 24, 60 + 20}), 187);
    ctx.key('c');
    EXPECT_EQ(fb.at({50 + 66 + 24, 60 + 20}), 187);
}

TEST(TextInput, TableHoldsItsCharacters) {
    EXPECT_EQ(app::text_input_chars[26], ' ');
    EXPECT_EQ(app::text_input_chars[58], '@');
    EXPECT_EQ(app::text_input_chars[59], 102);
    EXPECT_EQ(app::text_input_chars[61], 104);
    // Cell 62 holds 0, which marks a cell without a character; text_input_allows(0) must be false
    // all the same, although the value stands in the table.
    EXPECT_EQ(app::text_input_chars[62], 0);
    // 102 and 104 are allowed because cells 59 and 61 hold them, even though they are lower-case
    // letters in ASCII. 'a' and 105 have no cell; a typed 'a' gets in only because the window
    // raises it to 'A' first.
    for (const int b : {int{'A'}, int{'Z'}, int{' '}, int{'9'}, int{'@'}, int{'"'}, int{'\''}, 102, 104})
        EXPECT_TRUE(app::text_input_allows(static_cast<std::uint8_t>(b))) << b;
    for (const int b : {0, int{'['}, int{'_'}, int{'a'}, 105, 200})
        EXPECT_FALSE(app::text_input_allows(static_cast<std::uint8_t>(b))) << b;
}

// A desktop of any size with the edge switches of a run outside Classic or in it.
struct PanelContext : test::RecordingContext {
    // Members are built in the order they are declared, and the desktop is built on the
    // framebuffer, so fb has to stay above sized.
    render::Framebuffer8 fb;
    ui::Desktop sized;
    bool outside_classic;
    PanelContext(render::Size size, bool modern_run)
        : fb(size), sized(fb, bench.resources(), ui::CursorImage{}), outside_classic(modern_run) {
        for (const char* name :
             {"MENUC1A.256", "MENUC1B.256", "MENUC3A.256", "MENUC3B.256", "MENUC4A.256", "MENUC4B.256"}) {
            // The digit counts double to keep the six colours apart: with a plain sum, 3B and 4A
            // would both give 117. As it is, they run from 163 for 1A to 170 for 4B and fit in a
            // byte.
            const auto colour = static_cast<std::uint8_t>(name[5] * 2 + name[6]);
            bench.pictures.pictures[name] =
                formats::IndexedImage{120, 220, std::vector<std::uint8_t>(120 * 220, colour)};
        }
        // This field belongs to the base class, so it cannot be set in the initialiser list.
        modern = modern_run;
    }
    // The panel draws on the sized canvas, so the tests have to read ctx.fb and not the
    // framebuffer of the bench.
    ui::Desktop* desktop() override { return &sized; }
    bool full_edge_areas() override { return outside_classic; }
    bool menu_demolish_row() override { return outside_classic; }
    std::vector<std::string> opened;
    bool open_window(std::string_view name) override {
        // The name is noted before the window is opened, so it is on record even if the opening
        // fails.
        opened.emplace_back(name);
        return test::RecordingContext::open_window(name);
    }
};

// Has to use the same formula as the constructor of PanelContext, or the pixel checks compare with
// the wrong colour.
std::uint8_t picture_colour(const char* name) {
    return static_cast<std::uint8_t>(name[5] * 2 + name[6]);
}

// The E in the case names is the canvas height above 480. The lower tab grows with it, from 447 to
// 567 at E 120. The demolish row needs both the extra height and a run outside Classic: either one
// without the other leaves it out.
TEST(LeftPanel, LaysOutTabsAndCellsForTheCanvas) {
    struct Case {
        const char* name;
        render::Size size;
        bool modern;
        const char* panel;
        std::vector<std::uint16_t> clicks; ///< tabs clicked after opening
        std::vector<ui::HitEntry> hits;
        bool open_after;
    };
    // The tabs start at x 0 where the context gives full edge areas, and at x 2 in Classic.
    const auto tab = [](std::uint16_t code, std::int32_t x0, std::int32_t y0, std::int32_t y1) {
        return ui::HitEntry::area(ui::HitKind::rect, code, x0, y0, 15, y1, 11);
    };
    // The cells of all pages share one run of codes: 256 to 265 for trains, 266 to 275 for build,
    // 276 to 282 for the project page and 283 for the demolish row. Ten rows of 18 with a gap of 1
    // from y 249 take up 190 lines, which puts the demolish row at 439.
    const auto cells = [](std::uint16_t first, std::int32_t rows, std::int32_t gap, std::int32_t y) {
        ui::HitEntry e;
        e.kind = first - ui::grid_id_base;
        e.flags = 0x2000;
        e.columns = 1;
        e.rows = rows;
        e.cell_width = 101;
        e.cell_height = 18;
        e.gap_y = gap;
        e.grid_x = 21;
        e.grid_y = y;
        return e;
    };
    // A default entry closes each list and is part of the comparison.
    const ui::HitEntry end{};
    // clang-format off
    const Case cases[] = {
        {"trains, Classic", {640, 480}, false, "submenu_trains", {},
         {tab(128, 2, 16, 230), cells(256, 10, 1, 26), end}, true},
        {"trains tab again closes", {640, 480}, false, "submenu_trains", {128}, {}, false},
        {"build page, E 0", {640, 480}, true, "submenu_build", {},
         {tab(130, 0, 232, 335), tab(131, 0, 337, 447), cells(266, 10, 1, 249), end}, true},
        {"build page, E 120 shows the demolish row", {640, 600}, true, "submenu_build", {},
         {tab(130, 0, 232, 335), tab(131, 0, 337, 567), cells(266, 10, 1, 249), cells(283, 1, 0, 439), end}, true},
        {"build page in Classic, no demolish row", {640, 600}, false, "submenu_build", {},
         {tab(130, 2, 232, 335), tab(131, 2, 337, 567), cells(266, 10, 1, 249), end}, true},
        {"project page", {640, 480}, false, "submenu_project", {},
         {tab(130, 2, 232, 335), tab(131, 2, 337, 447), cells(276, 5, 3, 249), cells(281, 2, 3, 376), end}, true},
        {"build tab switches to the build page", {640, 480}, false, "submenu_project", {130},
         {tab(130, 2, 232, 335), tab(131, 2, 337, 447), cells(266, 10, 1, 249), end}, true},
        {"project tab on the project page closes", {640, 480}, false, "submenu_project", {131}, {}, false},
        {"build tab on the build page closes", {640, 480}, false, "submenu_build", {130}, {}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelContext ctx(c.size, c.modern);
        ASSERT_TRUE(ctx.open(c.panel));
        // The panel is not modal, so it is taken from the stack and not through top_modal().
        app::GameWindow& w = *ctx.manager.stack().back().window;
        EXPECT_FALSE(w.is_modal());
        bool closed = false;
        // Only the answer to the last click is kept, so a case with several clicks would not
        // notice an earlier close.
        for (const auto code : c.clicks)
            closed = w.on_event(ctx, code) == Step::close;
        EXPECT_EQ(!closed, c.open_after);
        if (!c.open_after) continue;
        ASSERT_EQ(w.hit_lists().size(), 1u);
        // A click on the other page's tab changes the page inside the same window, so w still
        // refers to the panel and shows the new list.
        EXPECT_EQ(w.hit_lists()[0], c.hits);
    }
}

TEST(LeftPanel, DrawsItsPicturesAndOpensTools) {
    test::LogCapture log;
    PanelContext ctx({640, 480}, false);
    ASSERT_TRUE(ctx.open("submenu_trains"));
    app::GameWindow& w = *ctx.manager.stack().back().window;
    EXPECT_EQ(ctx.fb.at({0, 16}), picture_colour("MENUC1B.256"));
    // The far corner of the picture: 120 wide from x 0 and 220 high from y 16 ends at 119 and 235.
    EXPECT_EQ(ctx.fb.at({119, 235}), picture_colour("MENUC1B.256"));
    EXPECT_EQ(w.covered_rects(), (std::vector<render::Rect>{{0, 16, 120, 220}}));

    // Cell codes double as tool events: 259 is 0x103, the fourth cell of the trains page. The
    // panel stays open beside the tool it starts.
    EXPECT_EQ(w.on_event(ctx, 259), Step::keep);
    EXPECT_EQ(test::log_count("left panel 'submenu_trains': cell -> tool event 0x103 (tool_station)"), 1u);
    EXPECT_EQ(ctx.opened.back(), "tool_station");
    ctx.manager.close_all(ctx);
    // Closing the panel brings the picture of the closed state back to the same place.
    EXPECT_EQ(ctx.fb.at({0, 16}), picture_colour("MENUC1A.256"));

    // The lower pictures stretch by the extra height; a missing picture covers nothing.
    PanelContext tall({640, 600}, true);
    ASSERT_TRUE(tall.open("submenu_project"));
    EXPECT_EQ(tall.manager.stack().back().window->covered_rects(), (std::vector<render::Rect>{{0, 232, 120, 340}}));
    EXPECT_EQ(tall.fb.at({5, 232 + 330}), picture_colour("MENUC4B.256"));
    tall.manager.close_all(tall);
    tall.bench.pictures.pictures.erase("MENUC3B.256");
    ASSERT_TRUE(tall.open("submenu_build"));
    // The list still holds one rectangle, a default one; it is not an empty list. The panel opens
    // without its picture and logs the lack once.
    EXPECT_EQ(tall.manager.stack().back().window->covered_rects(), (std::vector<render::Rect>{{}}));
    EXPECT_EQ(test::log_count("left panel: picture MENUC3B.256 is not available"), 1u);
}

TEST(VehicleUi, PressedLookSwapsOnlyButtonColours) {
    render::Framebuffer8 fb({8, 4});
    const std::uint8_t row[8] = {11, 187, 203, 191, 12, 11, 187, 0};
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            fb.set({x, y}, row[x]);
    app::tools::set_pressed(fb, {-2, 1, 6, 2}, true);
    // Pressing turns 11 into 203 and 187 into 191. Pixels that already have the pressed colours
    // keep them, so pressing twice is the same as pressing once.
    const std::uint8_t pressed[8] = {203, 191, 203, 191, 12, 11, 187, 0};
    for (std::int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(fb.at({x, 0}), row[x]) << x;
        EXPECT_EQ(fb.at({x, 1}), pressed[x]) << x;
        EXPECT_EQ(fb.at({x, 3}), row[x]) << x;
    }
    app::tools::set_pressed(fb, {0, 0, 100, 100}, false);
    // Releasing maps the colours back without knowing what was there before: columns 2 and 3 began
    // as 203 and 191 and end as 11 and 187. A press and a release therefore do not always restore
    // the picture.
    const std::uint8_t released[8] = {11, 187, 11, 187, 12, 11, 187, 0};
    for (std::int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(fb.at({x, 1}), released[x]) << x;
}

} // namespace
