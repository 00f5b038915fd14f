/*
 * Checks the window list, the base window's wheel and drawing work, the window manager's stack,
 * and the placeholder and question windows against a recording context instead of a running game.
 * A probe window gives the answers a test sets and writes each noted call into a shared list, so
 * the order of calls across several windows can be compared as plain strings. The manager's tests
 * hand each probe over through a static slot, which must be filled before a row is opened. BMP
 * exports and questions work in a similar way: the request is placed first, and the window built
 * or opened next picks it up.
 */
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/bmp_export.hpp>
#include <vlm/app/news.hpp>
#include <vlm/app/question.hpp>

#include "log_capture.hpp"
#include "window_fixtures.hpp"

namespace {

using namespace vlm;
using app::Step;
using app::WindowKind;

// Names must be unique over the whole list, while an event need only be unique within its kind:
// 281 finds a row as a tool but none as a panel button. The lookups match a name exactly, with
// case and blanks counting.
TEST(WindowRegistry, FindsRowsByNameEventAndLayout) {
    const auto rows = app::window_entries();
    ASSERT_EQ(rows.size(), 64u);
    // A second call must hand out the same storage, so pointers to rows from the find functions
    // can be compared and kept.
    EXPECT_EQ(app::window_entries().data(), rows.data());
    std::set<std::string_view> names;
    std::set<std::pair<WindowKind, std::uint16_t>> events;
    for (const auto& row : rows) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Event 0 means that the row has no event. Several rows may carry it, so it is left out of
        // the uniqueness check, and a lookup by it finds nothing.
        if (row.event != 0) {
            EXPECT_TRUE(events.insert({row.kind, row.event}).second) << row.name;
        }
        EXPECT_NE(row.factory, nullptr) << row.name;
    }
    struct Case {
        const char* what;
        const app::WindowEntry* found;
        const char* name; ///< null: nothing found
    };
    // The lookup takes the kind as a raw byte, hence the casts here and the bare 4 and 5 in the
    // cases below.
    const auto tool = static_cast<std::uint8_t>(WindowKind::tool);
    const auto panel = static_cast<std::uint8_t>(WindowKind::panel_button);
    // clang-format off
    const Case cases[] = {
        {"sales_bar",       app::find_window_entry("sales_bar"),                  "sales_bar"},
        {"Sales_bar",       app::find_window_entry("Sales_bar"),                  nullptr},
        {"trailing blank",  app::find_window_entry("sales_bar "),                 nullptr},
        {"(tool, 281)",     app::find_window_entry_by_event(tool, 281),           "tool_hgv"},
        {"(panel, 281)",    app::find_window_entry_by_event(panel, 281),          nullptr},
        {"(panel, 137)",    app::find_window_entry_by_event(panel, 137),          "sales_bar"},
        {"(map click, 160)", app::find_window_entry_by_event(4, 160),             "station_window"},
        {"event 0",         app::find_window_entry_by_event(5, 0),                nullptr},
        {"fmt 73",          app::find_window_entry_by_fmt(73),                    "report"},
        {"fmt -1",          app::find_window_entry_by_fmt(-1),                    nullptr},
        {"fmt 157",         app::find_window_entry_by_fmt(157),                   "tool_demolish"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.name == nullptr) {
            EXPECT_EQ(c.found, nullptr);
        } else {
            // ASSERT leaves the test on a null pointer, where EXPECT would go on to the
            // dereference in the next line.
            ASSERT_NE(c.found, nullptr);
            EXPECT_EQ(c.found->name, c.name);
        }
    }
    for (std::uint8_t kind = 0; kind < 6; ++kind)
        EXPECT_EQ(app::find_window_entry_by_event(kind, 0), nullptr);
    const auto* hgv = app::find_window_entry("tool_hgv");
    ASSERT_TRUE(hgv->opening_command);
    EXPECT_EQ(*hgv->opening_command, sim::cmd::Command(sim::cmd::SuperProjectOpen{0}));
    EXPECT_EQ(rows.front().name, "sales_bar");
    EXPECT_EQ(rows.back().name, "annual_report");
    EXPECT_EQ(app::find_window_entry("question")->group, "");
}

// The information rows share one factory that picks the window by the row's original window.
TEST(WindowRegistry, InformationRowsPickTheirWindowByLayout) {
    // The list is checked in both directions: a row of group G11 must use the shared factory, and
    // a row of another group must not. The factory is then called directly with different layout
    // windows.
    const test::LogCapture log;
    for (const auto& row : app::window_entries())
        EXPECT_EQ(row.factory == &app::factory::info_window, row.group == "G11") << row.name;

    using Made = std::unique_ptr<app::GameWindow>;
    // Applied to a reference to a polymorphic object, typeid gives the class the factory really
    // built. Applied to the pointer it would give only the declared type, and all windows would
    // compare equal.
    const auto type_of = [](const Made& window) {
        const app::GameWindow& made = *window;
        return std::type_index(typeid(made));
    };
    // A copy, since the cases overwrite its layout window and the shared list must stay as it is.
    app::WindowEntry entry = *app::find_window_entry("info");
    // clang-format off
    struct Case { std::int32_t layout; app::WindowFactory expected; };
    // Each accepted number or range is tested with neighbours outside it: 5 to 8 give the game
    // information, with 4 and 9 falling to the stub, and 29 gives the export, with 28 and 30
    // falling to the stub.
    const Case cases[] = {
        {-1, app::factory::stub_window}, {0,  app::factory::stub_window}, {4,  app::factory::stub_window},
        {5,  app::factory::game_info},   {6,  app::factory::game_info},   {7,  app::factory::game_info},
        {8,  app::factory::game_info},   {9,  app::factory::stub_window},
        {28, app::factory::stub_window}, {29, app::factory::bmp_export},  {30, app::factory::stub_window},
        {59, app::factory::bmp_export},  {92, app::factory::bmp_export},  {93, app::factory::stub_window},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        entry.layout_window = c.layout;
        const Made made = app::factory::info_window(entry);
        const Made expected = c.expected(entry);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(type_of(made), type_of(expected));
        // If an expected factory itself returned the stub, the comparison above would still pass.
        // This one rules that out.
        if (c.expected != app::factory::stub_window) {
            EXPECT_NE(type_of(made), type_of(app::factory::stub_window(entry)));
        }
    }
    // Window 29 with an export waiting is the dialog that takes it, not the silent stand-in.
    entry.layout_window = 29;
    // The request has to be placed before the factory runs, because the class is chosen while the
    // window is built; the dialog is never opened here.
    app::request_bmp_export({"R9", [](const std::string&) { return true; }, {}, false});
    const Made dialog = app::factory::info_window(entry);
    EXPECT_NE(type_of(dialog), type_of(app::factory::silent_window(entry)));
    EXPECT_NE(type_of(dialog), type_of(app::factory::stub_window(entry)));
}

// The annual report is the report window over its own row; the name bar keeps the
// not-implemented note.
TEST(WindowRegistry, RowsBuildTheirWindowClasses) {
    const test::LogCapture log;
    const auto type_of = [](const std::unique_ptr<app::GameWindow>& window) {
        const app::GameWindow& made = *window;
        return std::type_index(typeid(made));
    };
    struct Case {
        const char* row;
        app::WindowFactory builds;
    };
    const Case cases[] = {
        {"annual_report", app::factory::report_window},
        {"report", app::factory::report_window},
        {"info_name_bar", app::factory::stub_window},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const app::WindowEntry* row = app::find_window_entry(c.row);
        ASSERT_NE(row, nullptr);
        // The window is built through the row's own factory pointer, so a row wired to the wrong
        // factory fails here even if that factory works.
        const auto made = row->factory(*row);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(type_of(made), type_of(c.builds(*row)));
        if (c.builds != app::factory::stub_window) {
            EXPECT_NE(type_of(made), type_of(app::factory::stub_window(*row)));
        }
    }
}

// A window whose answers a test sets, recording every call it gets.
struct ProbeWindow : app::GameWindow {
    // Not owned: the list must outlive the window, which still writes to it when it is closed.
    // Several windows share one list so that their calls appear in one order.
    std::vector<std::string>* calls;
    std::string label;
    bool modal = true;
    Step open_answer = Step::keep;
    Step resume_answer = Step::keep;
    // Left empty it equals no code, so every event is answered with keep.
    std::optional<std::uint16_t> close_on;
    bool reopen_closes = false;
    bool as_event = true;
    // Counted down before the comparison: from 2 the first step leaves 1 and answers true, the
    // second leaves 0 and answers false. A longer turn of the wheel therefore notes two steps and
    // stops.
    int steps_taken = 2;
    bool panel = false;
    std::uint16_t enter_code = 0;

    ProbeWindow(std::vector<std::string>* log, std::string name) : calls(log), label(std::move(name)) {}
    void note(const std::string& what) { calls->push_back(label + " " + what); }
    Step open(app::WindowContext&) override {
        note("open");
        return open_answer;
    }
    Step on_event(app::WindowContext&, std::uint16_t code) override {
        note("event " + std::to_string(code));
        return close_on == code ? Step::close : Step::keep;
    }
    bool wheel_as_event(app::WindowContext&, int) override { return as_event; }
    bool wheel_step(app::WindowContext&, int dir) override {
        note("step " + std::to_string(dir));
        return --steps_taken > 0;
    }
    Step on_resume(app::WindowContext&) override {
        note("resume");
        return resume_answer;
    }
    bool on_reopen(app::WindowContext&) override {
        note("reopen");
        return reopen_closes;
    }
    // The note comes before the base class closes, so it precedes whatever that call leads to.
    void close(app::WindowContext& ctx) override {
        note("close");
        app::GameWindow::close(ctx);
    }
    bool is_modal() const override { return modal; }
    bool passes_panel_events() const override { return panel; }
    std::uint16_t return_code() const override { return enter_code; }
    bool run_panel_event(app::WindowContext&, std::uint16_t code) override {
        note("panel " + std::to_string(code));
        return true;
    }
};

// A positive turn sends the first of the two wheel codes and a negative turn the second, once per
// step: +3 gives 1000 three times, -2 gives 1002 twice. A window without wheel codes gets no event
// and stays open.
TEST(GameWindow, TurnsWheelStepsIntoCodes) {
    struct Case {
        int steps;
        bool codes;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {+3, true, {"w event 1000", "w event 1000", "w event 1000"}},
        {-2, true, {"w event 1002", "w event 1002"}},
        {0, true, {}},
        {+3, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        test::RecordingContext ctx;
        std::vector<std::string> calls;
        ProbeWindow w(&calls, "w");
        if (c.codes) w.wheel_codes = {{1000, 1002}};
        EXPECT_EQ(w.on_wheel(ctx, c.steps, {}), Step::keep);
        EXPECT_EQ(calls, c.calls);
    }
}

// When the window declines wheel events it is stepped directly, and the direction has the opposite
// sign of the turn: +5 arrives as -1. The loop ends at the first step answered false, here the
// second of five.
TEST(GameWindow, WheelStepsItselfOutsideClassicAndStopsOnClose) {
    test::RecordingContext ctx;
    std::vector<std::string> calls;
    ProbeWindow w(&calls, "w");
    w.wheel_codes = {{1000, 1002}};
    w.as_event = false;
    EXPECT_EQ(w.on_wheel(ctx, +5, {}), Step::keep);
    EXPECT_EQ(calls, (std::vector<std::string>{"w step -1", "w step -1"}));

    // Classic delivers every step as an event, whatever the window would rather do.
    calls.clear();
    // Classic stays on for the rest of the test, so the last turn is delivered as events too.
    ctx.services.values.modern.classic = true;
    EXPECT_EQ(w.on_wheel(ctx, -1, {}), Step::keep);
    EXPECT_EQ(calls, (std::vector<std::string>{"w event 1002"}));

    calls.clear();
    w.close_on = 1000;
    // The window answers close to the first of four steps. The other three must not reach it, and
    // the answer is passed on to the caller.
    EXPECT_EQ(w.on_wheel(ctx, +4, {}), Step::close);
    EXPECT_EQ(calls, (std::vector<std::string>{"w event 1000"}));
}

// Draws three descriptions and takes them off again.
struct ThreeBoxes : app::GameWindow {
    Step open(app::WindowContext& ctx) override {
        // The 20 passed last shows in the hit areas: the two button records come out with the ids
        // 1020 and 1021.
        draw_fmt(
            ctx,
            test::fmt_window(900, 100, 60,
                             {test::fmt_record('B', {4, 4, 30, 12}, "A"), test::fmt_record('B', {40, 4, 30, 12}, "B")}),
            {50, 40}, 20);
        draw_fmt(ctx, test::fmt_window(901, 80, 50), {90, 70}, 0);
        draw_fmt(ctx, 3, {120, 60}, 0);
        return Step::keep;
    }
};

TEST(GameWindow, DrawsAndTakesItsDescriptionsOff) {
    test::RecordingContext ctx;
    const render::Framebuffer8 before = ctx.bench.fb;
    ThreeBoxes w;
    EXPECT_TRUE(w.covered_rects().empty());
    // Set before opening, since hit areas are kept relative to it: the box stands at x 50, its
    // first record 4 further right, and less the origin's 50 that leaves 4.
    w.origin = {50, 40};
    w.open(ctx);
    ASSERT_EQ(w.drawn().size(), 3u);
    EXPECT_EQ(w.drawn()[2].id, 3u);
    EXPECT_EQ(w.covered_rects().size(), 3u);
    EXPECT_EQ(w.covered_rects()[0], (render::Rect{50, 40, 100, 60}));
    ASSERT_EQ(w.hit_lists().size(), 3u);
    EXPECT_EQ(w.hit_lists()[0][0].id, 1020u);
    EXPECT_EQ(w.hit_lists()[0][1].id, 1021u);
    EXPECT_EQ(w.hit_lists()[0][0].x0, 4); // relative to the origin
    EXPECT_FALSE(test::same_pixels(ctx.bench.fb, before));
    // The first two boxes overlap from x 90 to 149 and y 70 to 99. For the picture to match, that
    // area must return to the bare background and not to the first box's pixels. The hit areas and
    // covered rectangles go with the drawing.
    w.begin_frame(ctx);
    EXPECT_TRUE(test::same_pixels(ctx.bench.fb, before));
    EXPECT_TRUE(w.hit_lists().empty());
    EXPECT_TRUE(w.covered_rects().empty());
}

// One call fills one placeholder, the first in the text, whether it is %s or %ld. Later ones stay
// for a further call, and a text without any comes back unchanged.
TEST(GameWindow, FillsTheFirstPlaceholder) {
    struct Case {
        std::string_view text, filled;
    };
    const Case cases[] = {
        {"NAME: %s", "NAME: X"},
        {"%ld DM, %s", "X DM, %s"},
        {"%s AND %s", "X AND %s"},
        {"NO PLACEHOLDER", "NO PLACEHOLDER"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::fill_placeholder(c.text, "X"), c.filled) << c.text;
}

// The manager's cases use rows of the registry for their names; the windows are the test's own.
struct ManagerBench {
    test::RecordingContext ctx;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<ProbeWindow>> made;
    std::vector<app::WindowEntry> rows;

    ManagerBench() {
        // References to rows are handed out by add_row, and a vector that grows past its capacity
        // moves its elements and leaves them dangling. After the four rows added here there is
        // room for four more.
        rows.reserve(8);
        for (const char* name : {"a", "b", "c", "d"})
            add_row(name, WindowKind::by_name, 0);
    }
    app::WindowEntry& add_row(std::string_view name, WindowKind kind, std::uint16_t event) {
        app::WindowEntry row;
        row.name = name;
        row.kind = kind;
        row.event = event;
        row.factory = &ManagerBench::make;
        rows.push_back(std::move(row));
        return rows.back();
    }
    // The next window the factory hands out; set up before opening its row.
    static inline ProbeWindow* next = nullptr;
    // A row's factory is a plain function pointer and cannot capture the bench, so the prepared
    // window waits in this static slot. Making a window moves it out: without a new prepare the
    // next call returns null.
    static inline std::unique_ptr<ProbeWindow> next_owned;
    static std::unique_ptr<app::GameWindow> make(const app::WindowEntry&) { return std::move(next_owned); }
    // The reference stays usable after the manager has taken the window over, but only until that
    // window is destroyed. Answers that matter during opening must be set on it before the open
    // call.
    ProbeWindow& prepare(std::string label) {
        next_owned = std::make_unique<ProbeWindow>(&calls, std::move(label));
        next = next_owned.get();
        return *next;
    }
    bool open(std::size_t row, std::string label) {
        prepare(std::move(label));
        return ctx.manager.open(ctx, rows[row]);
    }
};

// Covers three ways of closing: from an index to the top of the stack, the top alone with the
// window below resuming, and one window taken out by name.
TEST(WindowManager, ClosesFromAnIndexUpwardAndResumes) {
    test::LogCapture log;
    ManagerBench m;
    m.open(0, "a");
    m.open(1, "b");
    m.open(2, "c");
    m.calls.clear();
    // Closing from index 0 runs from the top down, and no window is resumed on the way, since
    // those below are closing as well.
    m.ctx.manager.close_at(m.ctx, 0);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"c close", "b close", "a close"}));
    EXPECT_EQ(test::log_count("window 'c' closed (2 open)"), 1u);
    EXPECT_EQ(test::log_count("window 'a' closed (0 open)"), 1u);

    m.open(0, "a");
    m.prepare("b").resume_answer = Step::close;
    m.ctx.manager.open(m.ctx, m.rows[1]);
    m.open(2, "c");
    m.calls.clear();
    // Closing c resumes b, which answers close, so b goes too and a is resumed in its turn. The
    // chain ends at the first window that answers keep.
    m.ctx.manager.close_top(m.ctx);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"c close", "b resume", "b close", "a resume"}));
    EXPECT_EQ(m.ctx.manager.open_names(), (std::vector<std::string_view>{"a"}));

    m.open(1, "b");
    m.open(2, "c");
    m.calls.clear();
    // Taken from the middle of the stack, b alone is closed: c above it stays open and a below it
    // is not resumed.
    EXPECT_TRUE(m.ctx.manager.close_one(m.ctx, "b"));
    EXPECT_EQ(m.calls, (std::vector<std::string>{"b close"}));
    EXPECT_EQ(m.ctx.manager.open_names(), (std::vector<std::string_view>{"a", "c"}));
    EXPECT_FALSE(m.ctx.manager.close_one(m.ctx, "nothing"));
    const int calls_before = m.ctx.map_screen_calls;
    // An index beyond the stack closes nothing, yet the context is still called once for the map
    // screen.
    m.ctx.manager.close_at(m.ctx, 9);
    EXPECT_EQ(m.ctx.map_screen_calls, calls_before + 1);
}

// Opening the row of a non-modal window that is already open asks that window through on_reopen
// instead of stacking a second one. A modal window is simply stacked again, even from the same
// row.
TEST(WindowManager, ReopensNonModalWindowsAndStacksModalOnes) {
    ManagerBench m;
    auto& tool = m.add_row("tool", WindowKind::tool, 256);
    m.prepare("t").modal = false;
    EXPECT_TRUE(m.ctx.manager.open(m.ctx, tool));
    EXPECT_EQ(m.ctx.tools_opened, (std::vector<int>{0}));
    m.prepare("unused");
    EXPECT_TRUE(m.ctx.manager.open(m.ctx, tool)); // reopen answers false: it stays
    // The context is told of the tool again, with 0 for event 256, although the stack still holds
    // just the first window.
    EXPECT_EQ(m.ctx.tools_opened, (std::vector<int>{0, 0}));
    EXPECT_EQ(m.ctx.manager.stack().size(), 1u);
    // The cast holds because the bench's factory built this window as a probe. Once it answers
    // true, opening its row closes it, and open reports false because nothing is left open.
    static_cast<ProbeWindow*>(m.ctx.manager.stack()[0].window.get())->reopen_closes = true;
    EXPECT_FALSE(m.ctx.manager.open(m.ctx, tool));
    EXPECT_TRUE(m.ctx.manager.stack().empty());

    m.open(0, "first");
    m.open(0, "second");
    EXPECT_EQ(m.ctx.manager.open_names(), (std::vector<std::string_view>{"a", "a"}));

    // A window that answers close while opening is still closed properly, but does not stay on the
    // stack: the two modal windows from before remain alone.
    m.prepare("at once").open_answer = Step::close;
    m.calls.clear();
    EXPECT_FALSE(m.ctx.manager.open(m.ctx, m.rows[1]));
    EXPECT_EQ(m.calls, (std::vector<std::string>{"at once open", "at once close"}));
    EXPECT_EQ(m.ctx.manager.stack().size(), 2u);

    app::WindowEntry no_factory;
    no_factory.name = "none";
    EXPECT_FALSE(m.ctx.manager.open(m.ctx, no_factory));
}

// Keys go to the topmost modal window as character codes, so x arrives as event 120.
TEST(WindowManager, FeedsTheTopModalWindow) {
    ManagerBench m;
    auto& desktop = m.ctx.bench.desktop;
    // A click held since the window opened: only Escape is acted on until it is released.
    desktop.input.set_button(false, true);
    // Leaves the button down with no fresh press counted, as after a click made earlier. It has to
    // be down before the window opens.
    desktop.input.left_presses = 0;
    m.open(0, "a");
    m.calls.clear();
    m.ctx.key('x');
    EXPECT_TRUE(m.calls.empty());
    desktop.input.set_button(false, false);
    m.ctx.key('x');
    EXPECT_EQ(m.calls, (std::vector<std::string>{"a event 120"}));

    // Enter over no hit area gives the window's Return code, and nothing when that is 0.
    m.calls.clear();
    m.ctx.key(ui::KeyKind::enter);
    EXPECT_TRUE(m.calls.empty());
    static_cast<ProbeWindow*>(m.ctx.manager.top_modal())->enter_code = 1005;
    m.ctx.key(ui::KeyKind::enter);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"a event 1005"}));

    m.ctx.key(ui::KeyKind::escape);
    EXPECT_TRUE(m.ctx.manager.stack().empty());
}

// A window that passes panel events lets the buttons beside it work while it stays open. The
// pointer at (605, 15) lies inside the 20 x 20 box at (600, 10), which serves as panel button and
// menu bar in turn.
TEST(WindowManager, ToolsRunPanelEventsOnceAndMenuClicksClose) {
    ManagerBench m;
    auto& desktop = m.ctx.bench.desktop;
    m.ctx.panel_codes = {150};
    m.prepare("tool").panel = true;
    m.ctx.manager.open(m.ctx, m.rows[0]);
    m.ctx.panel_box = test::box_hits(150, {600, 10, 20, 20});
    m.ctx.menu_bar = m.ctx.panel_box;
    desktop.input.move_to({605, 15});
    m.calls.clear();
    // A press held over a panel button runs its event once; the tool stays open.
    desktop.input.set_button(false, true);
    // Two updates run with the button held down: the first runs the event, and the second must not
    // repeat it.
    m.ctx.manager.update(m.ctx);
    m.ctx.manager.update(m.ctx);
    EXPECT_TRUE(m.ctx.manager.is_open("a"));
    EXPECT_EQ(m.calls, (std::vector<std::string>{"tool panel 150"}));
    desktop.input.set_button(false, false);
    m.ctx.manager.update(m.ctx);
    EXPECT_EQ(m.calls.size(), 1u);

    // With better menus, a click on a menu closes a window that lets menus close it.
    struct MenuWindow : ProbeWindow {
        using ProbeWindow::ProbeWindow;
        bool menu_click_closes() const override { return true; }
    };
    m.ctx.menus_better = true;
    // Put into the slot directly, because prepare builds only the plain probe, which does not let
    // menus close it.
    ManagerBench::next_owned = std::make_unique<MenuWindow>(&m.calls, "menu");
    m.ctx.manager.open(m.ctx, m.rows[1]);
    // Press and release both come before the update, so the click has to be recognised although
    // the button is already up again.
    desktop.input.set_button(false, true);
    desktop.input.set_button(false, false);
    m.ctx.manager.update(m.ctx);
    EXPECT_EQ(m.ctx.menu_events, (std::vector<std::uint16_t>{150}));
    EXPECT_FALSE(m.ctx.manager.is_open("b"));
}

// A grid entry stands for a run of codes, one per cell: 3 columns by 2 rows hold the six codes 258
// to 263. A default entry ends the list, so the box with code 77 behind it is not found.
TEST(WindowManager, HoldsEventsOfBoxesAndGrids) {
    ui::HitEntry grid;
    grid.kind = 12;
    grid.columns = 3;
    grid.rows = 2;
    const std::vector<ui::HitEntry> hits{grid, ui::HitEntry{}, test::box_hits(77, {0, 0, 1, 1})[0]};
    EXPECT_FALSE(app::holds_event(hits, 257));
    EXPECT_TRUE(app::holds_event(hits, 258));
    EXPECT_TRUE(app::holds_event(hits, 263));
    EXPECT_FALSE(app::holds_event(hits, 264));
    EXPECT_FALSE(app::holds_event(hits, 77)); // after the end entry
    EXPECT_TRUE(app::holds_event(test::box_hits(77, {0, 0, 1, 1}), 77));
}

// Opening a stub leaves a message for the player and a line in the log, then closes at once, so
// open reports false and the stack stays empty. An unknown name leads only to a log line.
TEST(PlaceholderWindows, StubSaysItIsNotImplemented) {
    test::LogCapture log;
    test::RecordingContext ctx;
    EXPECT_FALSE(ctx.open("info_name_bar"));
    EXPECT_TRUE(ctx.manager.stack().empty());
    EXPECT_EQ(ctx.text_messages, (std::vector<std::string>{"STADT / BAHN-NAME: NOCH NICHT UMGESETZT"}));
    EXPECT_EQ(test::log_count("window 'info_name_bar' (STADT / BAHN-NAME, R9.FMT 9) is not implemented yet "
                              "(package G11)"),
              1u);
    EXPECT_EQ(test::log_count("window 'info_name_bar' closed at once"), 1u);
    EXPECT_FALSE(ctx.open("no_such_window"));
    EXPECT_EQ(test::log_count("window 'no_such_window' is not registered"), 1u);

    // A tracker tag is no package: the note leaves it out.
    ctx.text_messages.clear();
    app::WindowEntry untagged = *app::find_window_entry("tool_demolish");
    untagged.group = "";
    // Opened without the manager, so the note comes from the stub itself.
    EXPECT_EQ(app::factory::stub_window(untagged)->open(ctx), Step::close);
    EXPECT_EQ(test::log_count("window 'tool_demolish' (ABREISSEN, R9.FMT 157) is not implemented yet\n"), 0u);
    EXPECT_EQ(test::log_lines("window 'tool_demolish' (ABREISSEN").size(), 1u);
    // The one match is the first stub's note: the row without a group has added none.
    EXPECT_EQ(test::log_count("(package"), 1u);

    // Opening commands run before the window is built.
    ctx.open("report");
    EXPECT_EQ(ctx.issued, (std::vector<std::string>{"report_open"}));
}

// The handed-over window passes its number on as a system request and closes at once. The silent
// window closes the same way, and neither leaves a text message.
TEST(PlaceholderWindows, HandOverAsksForTheProgramsOwnWindow) {
    struct HandOverContext : test::RecordingContext {
        std::vector<int> requests;
        void system_request(std::uint8_t kind) override { requests.push_back(kind); }
    } ctx;
    const auto& row = *app::find_window_entry("bank");
    auto w = app::factory::legacy_hand_over(row, 0);
    EXPECT_EQ(w->open(ctx), Step::close);
    EXPECT_EQ(ctx.requests, (std::vector<int>{0}));
    EXPECT_EQ(app::factory::silent_window(row)->open(ctx), Step::close);
    EXPECT_TRUE(ctx.text_messages.empty());
}

// Y and J answer yes and N answers no, in either case where both are tried. Another key leaves the
// question open, so x followed by N still gives no.
TEST(QuestionWindow, AsksAndAnswers) {
    test::LogCapture log;
    struct Case {
        std::vector<char> keys;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {{'y'}, true}, {{'J'}, true}, {{'j'}, true}, {{'n'}, false}, {{'x', 'N'}, false}, {{'x'}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys.begin(), c.keys.end()));
        test::RecordingContext ctx;
        std::optional<bool> got;
        // The request must come before the open call, since the window takes its text and its
        // answer callback from it.
        app::request_question({{"BUILD?"}, [&](bool yes) { got = yes; }});
        ASSERT_TRUE(ctx.open("question"));
        for (const char k : c.keys) {
            if (k >= 'A' && k <= 'Z') {
                ui::KeyInput shifted;
                shifted.kind = ui::KeyKind::character;
                shifted.character = static_cast<std::uint8_t>(k);
                ctx.bench.desktop.input.push_key(shifted);
                ctx.manager.update(ctx);
            } else {
                ctx.key(k);
            }
        }
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(ctx.manager.is_open("question"), !c.answer.has_value());
        // The case with only x leaves its window open; this closes it before the next request is
        // placed.
        ctx.manager.close_all(ctx);
    }

    test::RecordingContext ctx;
    bool called = false;
    // Escape closes the window without calling back, so a caller cannot count on getting an
    // answer.
    app::request_question({{"A"}, [&](bool) { called = true; }});
    ctx.open("question");
    ctx.key(ui::KeyKind::escape);
    EXPECT_FALSE(called);
    EXPECT_TRUE(ctx.manager.stack().empty());

    // Without a request the window closes at once; a second request replaces the first.
    EXPECT_FALSE(ctx.open("question"));
    EXPECT_EQ(test::log_count("window 'question' opened without a request_question(); nothing to ask"), 1u);
    EXPECT_EQ(test::log_count("window 'question' closed at once"), 1u);
    bool first_called = false;
    app::request_question({{"FIRST"}, [&](bool) { first_called = true; }});
    // The callback may be left empty. Calling an empty std::function throws, so the window has to
    // check it before it passes on the yes.
    app::request_question({{"SECOND"}, {}});
    ctx.open("question");
    ctx.key('y');
    EXPECT_FALSE(first_called);
    EXPECT_FALSE(app::question_pending());
}

// The window is centred on 640 x 480: 168 + 304 + 168 gives the width, and 217 + 46 + 217 the
// height without lines. Three lines add 54 pixels, 18 each, which makes 100. Five lines give the
// same height, so the window grows no further than for three.
TEST(QuestionWindow, SizesAndPlacesItsLines) {
    struct Case {
        std::vector<std::string> lines;
        render::Rect rect;
    };
    const Case cases[] = {
        {{}, {168, 217, 304, 46}},
        {{"A", "B", "C"}, {168, 190, 304, 100}},
        {{"1", "2", "3", "4", "5"}, {168, 190, 304, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.size());
        test::RecordingContext ctx;
        app::request_question({c.lines, {}});
        ASSERT_TRUE(ctx.open("question"));
        const auto& w = *ctx.manager.top_modal();
        ASSERT_EQ(w.drawn().size(), 1u);
        EXPECT_EQ(w.drawn()[0].rect, c.rect);
        EXPECT_EQ(w.origin, (render::Point{c.rect.x, c.rect.y}));
        EXPECT_EQ(w.return_code(), 1000);
        ctx.manager.close_all(ctx);
    }
}

} // namespace
