// The insight window on a test desktop: its geometry, sorting, scrolling, keys, the chosen rows,
// its texts and the history page's graph.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/insight_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/ui/desktop.hpp>

#include "../ui/title_fixtures.hpp"
#include "log_capture.hpp"

using namespace vlm;
using app::InsightKind;
using app::InsightWindow;

namespace {

// The colour index the history tests look for when they read the curve and the labels back from
// the screen.
constexpr std::uint8_t ink = 187;

/// A game with `vehicles` vehicles in the first slots, each earning its slot number, and
/// `stations` stations and `stops` bus stops.
struct Game {
    sim::GameState state;
    sim::transport::Network network;
    app::Insights insights;

    // Vehicle and insight record get the same model, 3. Were they different, the record would
    // count as that of an earlier vehicle and its figures would not be shown.
    Game(std::size_t vehicles, std::size_t stations, std::size_t stops) {
        state.year = 5;
        state.month = 3;
        for (std::size_t slot = 0; slot < vehicles; ++slot) {
            sim::transport::Vehicle& v = network.vehicles[slot];
            v.model = 3;
            v.flags = 0x01;
            v.state = 2;
            // The first car gives the row its place on the map: x is the slot number plus one, y
            // is 20 and the level is 2.
            v.cars[0] = {static_cast<std::uint8_t>(slot + 1), 20, 0x02};
            // Bought in year 3, month 0, so at the game date of year 5, month 3 the age is 2 x 12
            // + 3 = 27 months. With costs of 0, profit rises with the slot number.
            insights.vehicles[slot] = {true, 3, 3, 0, static_cast<std::int64_t>(slot), 0, 0, 0, 0, 0};
        }
        // Writes the bytes a row is read from: x, y and level at 0 to 2 and a two-letter name from
        // 16. Station record 1 becomes "SB" at (41, 9), level 5.
        const auto add = [](sim::transport::RecordTable& table, std::size_t count, std::uint8_t x, char letter) {
            for (std::size_t r = 0; r < count; ++r) {
                table.set_byte(r, 0, static_cast<std::uint8_t>(x + r));
                table.set_byte(r, 1, 9);
                table.set_byte(r, 2, 0x05);
                table.set_byte(r, 16, static_cast<std::uint8_t>(letter));
                table.set_byte(r, 17, static_cast<std::uint8_t>('A' + r));
            }
        };
        // Different x starts and first letters let a test tell which of the two tables a row or a
        // jump came from.
        add(network.stations, stations, 40, 'S');
        add(network.bus_stops, stops, 7, 'B');
    }
};

// Joins a test desktop and one window. The window keeps its state between calls, which the tests
// with lists of steps rely on.
struct Bench {
    test::DesktopBench bench;
    InsightWindow window;

    bool open(const Game& game, InsightKind kind, app::Language language = app::Language::en) {
        return window.open(bench.desktop, language, kind, game.state, &game.network, game.insights, sim::Currency::dm);
    }
    // Queues one key and runs one update at once, so the effect can be checked when the call
    // returns. A test that needs two keys waiting together pushes them on the desktop's input
    // itself.
    void key(ui::KeyKind kind, char character = 0, bool shift = false, bool ctrl = false) {
        ui::KeyInput k;
        k.kind = kind;
        k.character = static_cast<std::uint8_t>(character);
        k.shift = shift;
        k.ctrl = ctrl;
        bench.desktop.input.push_key(k);
        window.update(bench.desktop);
    }
};

// The expected heights are 98 pixels plus 16 for each visible row: 98 + 6 x 16 = 194 and 98 + 21 x
// 16 = 434. The list has room for 6 rows even when the network is empty, and stays at 21 for 40 or
// 62 vehicles. The history page has no rows and a height of its own.
TEST(InsightWindow, FitsItsListToTheCanvasAndItsRows) {
    struct Case {
        InsightKind kind;
        std::size_t vehicles, stations;
        std::size_t visible;
        // The y values centre the window on a height of 480, as in (480 - 434) / 2 = 23.
        std::int32_t height, y;
    };
    // clang-format off
    const Case cases[] = {
        {InsightKind::vehicles, 40, 0, 21, 434, 23},
        {InsightKind::vehicles, 62, 0, 21, 434, 23},
        {InsightKind::stations, 0,  3, 6,  194, 143},
        {InsightKind::vehicles, 0,  0, 6,  194, 143},
        {InsightKind::history,  5,  5, 0,  344, 68},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("kind {} vehicles {} stations {}", static_cast<int>(c.kind), c.vehicles, c.stations));
        Bench b;
        const Game game(c.vehicles, c.stations, 0);
        ASSERT_TRUE(b.open(game, c.kind));
        EXPECT_EQ(b.window.visible_rows, c.visible);
        EXPECT_EQ(b.window.height, c.height);
        // The extra parentheses keep the commas within the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ((render::Rect{b.window.x, b.window.y, b.window.width, b.window.height}),
                  (render::Rect{12, c.y, 616, c.height}));
    }
}

// The steps share one window, since the direction depends on the choice before: the same column
// again flips it, a new column starts ascending. A heading's code is 3000 plus its column, while
// the digit keys count from 1, so "4" means column 3.
TEST(InsightWindow, AHeadingSortsAscendingAndFlipsOnEachFurtherChoice) {
    Bench b;
    const Game game(5, 0, 0);
    ASSERT_TRUE(b.open(game, InsightKind::vehicles));
    const test::LogCapture log("app=debug");
    struct Step {
        std::uint16_t code; ///< 0: the key "4" instead
        std::size_t column;
        bool descending;
        // Slot expected at the top. Column 3 is the profit, which gives slot 0 ascending and slot
        // 4 descending; the ages in column 2 are equal and leave the slot order.
        std::size_t first_slot;
    };
    // clang-format off
    const Step steps[] = {
        {3003, 3, false, 0},
        {3003, 3, true,  4},
        {0,    3, false, 0},
        {3002, 2, false, 0},
        {3009, 2, false, 0}, // beyond the page's seven columns
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        b.window.first_row = 1;
        if (s.code == 0)
            b.key(ui::KeyKind::character, '4');
        else
            b.window.activate(b.bench.desktop, s.code);
        EXPECT_EQ(b.window.sort_column, s.column);
        EXPECT_EQ(b.window.descending, s.descending);
        EXPECT_EQ(b.window.vehicle_rows.front().slot, s.first_slot);
    }
    // Steps one and three sort column 3 ascending, step two descending, and step four sorts column
    // 2. The column that does not exist adds no line.
    EXPECT_EQ(log.lines_with("insight list sorted by column 3 ascending").size(), 2u);
    EXPECT_EQ(log.lines_with("insight list sorted by column 3 descending").size(), 1u);
    EXPECT_EQ(log.lines_with("insight list sorted by column 2 ascending").size(), 1u);
}

// With 50 rows and 21 visible the first row can be 0 to 29. A page moves by 20, one less than is
// visible, so one row stays in sight: 0, 20, then 40 cut to 29. Shift and ctrl do not stop the
// page keys, but shift escape must leave the window open.
TEST(InsightWindow, KeysAndTheWheelScrollWithinTheRowsAndOnlyPlainKeysClose) {
    Bench b;
    const Game game(50, 0, 0);
    ASSERT_TRUE(b.open(game, InsightKind::vehicles));
    ASSERT_EQ(b.window.visible_rows, 21u);
    struct Step {
        const char* what;
        ui::KeyKind kind;
        char character;
        bool shift, ctrl;
        // Row at the top after the step, reached from where the previous step left the list;
        // reordering the steps changes these numbers.
        std::size_t first;
    };
    // clang-format off
    const Step steps[] = {
        {"page down",        ui::KeyKind::page_down, 0,   false, false, 20},
        {"shift page down",  ui::KeyKind::page_down, 0,   true,  false, 29},
        {"down at the end",  ui::KeyKind::down,      0,   false, false, 29},
        {"home",             ui::KeyKind::home,      0,   false, false, 0},
        {"up at the top",    ui::KeyKind::up,        0,   false, false, 0},
        {"end",              ui::KeyKind::end,       0,   false, false, 29},
        {"up",               ui::KeyKind::up,        0,   false, false, 28},
        {"ctrl page up",     ui::KeyKind::page_up,   0,   false, true,  8},
        {"shift escape",     ui::KeyKind::escape,    0,   true,  false, 8},
        {"a ninth column",   ui::KeyKind::character, '9', false, false, 8},
    };
    // clang-format on
    for (const Step& s : steps) {
        b.key(s.kind, s.character, s.shift, s.ctrl);
        EXPECT_EQ(b.window.first_row, s.first) << s.what;
        EXPECT_TRUE(b.window.is_open) << s.what;
    }
    // A positive amount scrolls up, 8 - 3 = 5, and a huge negative one must stop at the last
    // position.
    b.window.wheel(b.bench.desktop, 3);
    EXPECT_EQ(b.window.first_row, 5u);
    b.window.wheel(b.bench.desktop, -1'000'000);
    EXPECT_EQ(b.window.first_row, 29u);
    b.window.activate(b.bench.desktop, app::insight_code::scroll_up);
    EXPECT_EQ(b.window.first_row, 28u);

    // Capturing starts only here, so the count covers the one closing by the delete key.
    const test::LogCapture log;
    b.key(ui::KeyKind::del);
    EXPECT_FALSE(b.window.is_open);
    EXPECT_EQ(log.lines_with("insight window 0 closed").size(), 1u);
}

TEST(InsightWindow, ItsPageKeyClosesItAndDropsTheKeysAfterIt) {
    Bench b;
    const Game game(2, 0, 0);
    ASSERT_TRUE(b.open(game, InsightKind::history));
    // "g" is the history page's own key; the "2" queued after it is dropped with it.
    ui::KeyInput own;
    own.kind = ui::KeyKind::character;
    own.character = 'g';
    // Makes sure the key really is bound to this page; otherwise a failure below would seem to lie
    // in the window and not in the keymap.
    ASSERT_TRUE(app::key_matches(app::KeyAction::history_graph, own));
    ui::KeyInput digit = own;
    // If it were handled, this key would choose the second curve, so a curve still at 0 shows that
    // it was dropped.
    digit.character = '2';
    b.bench.desktop.input.push_key(own);
    b.bench.desktop.input.push_key(digit);
    b.window.update(b.bench.desktop);
    EXPECT_FALSE(b.window.is_open);
    // A key left in the queue would reach whatever reads the desktop's input next.
    EXPECT_TRUE(b.bench.desktop.input.keys.empty());
    EXPECT_EQ(b.window.curve, 0);
    // The digits choose the curve and the range on the history page.
    ASSERT_TRUE(b.open(game, InsightKind::history));
    // The page has four curves and three ranges: 3 picks population, 5 the one-year range, and 8
    // lies past both and changes nothing.
    b.key(ui::KeyKind::character, '3');
    b.key(ui::KeyKind::character, '5');
    b.key(ui::KeyKind::character, '8');
    EXPECT_EQ(b.window.curve, static_cast<std::uint8_t>(app::InsightCurve::population));
    EXPECT_EQ(b.window.range, static_cast<std::uint8_t>(app::InsightRange::one_year));
}

// A row's code is 3100 plus its place in the visible list, not its record number. With three rows
// in six places, place 3 is visible but empty and place 6 is outside the list; neither may close
// the window.
TEST(InsightWindow, AChosenRowAnswersItsPlaceAndAnEmptySlotNothing) {
    Bench b;
    const Game game(0, 2, 1);
    ASSERT_TRUE(b.open(game, InsightKind::stations));
    ASSERT_EQ(b.window.visible_rows, 6u);
    EXPECT_EQ(b.window.activate(b.bench.desktop, 3100 + 3), std::nullopt);
    EXPECT_EQ(b.window.activate(b.bench.desktop, 3100 + 6), std::nullopt);
    EXPECT_TRUE(b.window.is_open);
    // By name: "BA" (the stop) before "SA" and "SB".
    const test::LogCapture log;
    // Choosing a row both returns the place to go to and closes the window, so the page has to be
    // opened again for the next choice.
    const std::optional<app::InsightJump> jump = b.window.activate(b.bench.desktop, 3100);
    EXPECT_EQ(jump, (app::InsightJump{app::InsightJump::bus_stop, 0, 7, 9, 5}));
    EXPECT_FALSE(b.window.is_open);
    EXPECT_EQ(log.lines_with("insight list: jump to 2 0 at (7, 9) level 5").size(), 1u);

    ASSERT_TRUE(b.open(game, InsightKind::stations));
    b.window.activate(b.bench.desktop, 3000); // by name, descending: SB, SA, BA
    // The second place of the reversed list is "SA", station record 0 at x 40: the jump carries
    // the record, not the place on screen.
    EXPECT_EQ(b.window.activate(b.bench.desktop, 3101), (app::InsightJump{app::InsightJump::station, 0, 40, 9, 5}));
}

TEST(InsightWindow, ShowsItsCellsAsTheColumnsName) {
    Game game(3, 1, 1);
    game.network.vehicles[1].name.fill(0);
    game.network.vehicles[2].name.fill(0);
    // Slot 2 gets a name, while slot 1 keeps an empty one and is therefore shown by its number,
    // the slot plus one.
    const std::string name = "FLINK";
    std::copy(name.begin(), name.end(), game.network.vehicles[2].name.begin());
    // Flags 0 take the vehicle off the map, and only then does state 1 read as in the depot; on
    // the map the same state has another text.
    game.network.vehicles[1].flags = 0;
    game.network.vehicles[1].state = 1;
    // The age is 3 x 12 + 3 - 12. The load in per mille is cut, not rounded, to 75%, and the
    // revenue of 300 appears as 3000, since the cell shows ten times the stored amount.
    game.insights.vehicles[1] = {true, 3, 2, 12, 300, 0, 0, 0, 7550, 10}; // 27 months, load 755
    struct Case {
        InsightKind kind;
        app::Language language;
        std::size_t row;
        // The load of a vehicle without readings and the freight of a bus stop appear as "-",
        // which sets them apart from a true 0.
        std::vector<std::string> cells;
    };
    // clang-format off
    const Case cases[] = {
        {InsightKind::vehicles, app::Language::de, 1, {"2", "ZUG", "2J 3M", "3000", "0", "75%", "IM DEPOT"}},
        {InsightKind::vehicles, app::Language::en, 1, {"2", "TRAIN", "2Y 3M", "3000", "0", "75%", "IN DEPOT"}},
        {InsightKind::vehicles, app::Language::en, 2, {"FLINK", "TRAIN", "2Y 3M", "20", "0", "-", "RUNNING"}},
        {InsightKind::stations, app::Language::de, 0, {"BA", "HALTE", "0", "-", "0", "0"}},
        {InsightKind::stations, app::Language::en, 1, {"SA", "STATION", "0", "0", "0", "0"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("kind {} row {}", static_cast<int>(c.kind), c.row));
        Bench b;
        ASSERT_TRUE(b.open(game, c.kind, c.language));
        EXPECT_EQ(b.window.cells(c.row), c.cells);
    }
}

// The name of the currency depends on the language too, and dm_floppy reads as plain DM. The
// stations line names no currency, so the pounds passed with it must leave no trace.
TEST(InsightWindow, HelpLinesNameTheGameCurrency) {
    using sim::Currency;
    struct Case {
        InsightKind kind;
        int line;
        app::Language language;
        Currency currency;
        std::string text;
    };
    // clang-format off
    const Case cases[] = {
        {InsightKind::history,  1, app::Language::en, Currency::pounds,    "MONEY IN POUNDS. TIME IS THE GAME YEAR / MONTH."},
        {InsightKind::history,  1, app::Language::de, Currency::pounds,    "GELD IN PFUND. DIE ZEIT IST DAS SPIELJAHR / DER SPIELMONAT."},
        {InsightKind::history,  1, app::Language::en, Currency::dm_floppy, "MONEY IN DM. TIME IS THE GAME YEAR / MONTH."},
        {InsightKind::history,  1, app::Language::de, Currency::dm_floppy, "GELD IN DM. DIE ZEIT IST DAS SPIELJAHR / DER SPIELMONAT."},
        {InsightKind::vehicles, 1, app::Language::en, Currency::dollars,   "PROFIT: REVENUE LESS RUNNING COSTS OF THE FISCAL YEAR (FROM APRIL), IN DOLLARS."},
        {InsightKind::vehicles, 1, app::Language::de, Currency::dollars,   "GEWINN: EINNAHMEN MINUS LAUFENDE KOSTEN IM GESCHAEFTSJAHR (AB APRIL), IN DOLLAR."},
        {InsightKind::stations, 0, app::Language::en, Currency::pounds,    "CLICK A HEADING OR PRESS 1-6 TO SORT. CLICK A ROW TO GO TO THE STATION."},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(app::insight_help_line(c.kind, c.line, c.language, c.currency), c.text) << c.text;
}

// The second page is opened without closing the first. If it saved the screen with the history
// page still on it, closing would bring that page back and the pixels would differ from those at
// the start.
TEST(InsightWindow, PutsTheScreenBackAndReplacesAnOpenPage) {
    Bench b;
    const Game game(3, 3, 0);
    // This has to be a copy, because the windows draw over the framebuffer itself.
    const std::vector<std::uint8_t> before(b.bench.fb.pixels().begin(), b.bench.fb.pixels().end());
    ASSERT_TRUE(b.open(game, InsightKind::history));
    ASSERT_TRUE(b.open(game, InsightKind::stations));
    EXPECT_EQ(b.window.kind, InsightKind::stations);
    // One slot in use means that the first page gave its saved background back when the second
    // replaced it.
    EXPECT_EQ(b.bench.desktop.backgrounds.slots_used(), 1u);
    b.window.activate(b.bench.desktop, app::insight_code::close);
    EXPECT_FALSE(b.window.is_open);
    EXPECT_EQ(b.bench.desktop.backgrounds.slots_used(), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(b.bench.fb.pixels().begin(), b.bench.fb.pixels().end()), before);
}

TEST(InsightWindow, StaysClosedWithoutAFreeBackgroundSlot) {
    Bench b;
    const Game game(3, 0, 0);
    // Takes every background slot with a small saved area, so the window finds none for the screen
    // it would cover.
    for (std::int32_t id = 1; id <= static_cast<std::int32_t>(ui::BackgroundStack::slot_count); ++id)
        ASSERT_TRUE(b.bench.desktop.backgrounds.save(b.bench.desktop.canvas, id, 0, 0, 4, 4));
    const test::LogCapture log;
    EXPECT_FALSE(b.open(game, InsightKind::vehicles));
    EXPECT_FALSE(b.window.is_open);
    EXPECT_EQ(log.lines_with("insight window not opened: no free background slot (20 used)").size(), 1u);
    // A window that failed to open must still accept an update and answer nothing.
    EXPECT_EQ(b.window.update(b.bench.desktop), std::nullopt);
}

// The history page, drawn at the origin of a cleared screen.

std::vector<app::InsightSample> cash_samples(const std::vector<std::int64_t>& values) {
    // Samples run month by month from year 1, month 1, so index 12 becomes year 2, month 1. The
    // value goes into both cash and profit, and the same samples serve either curve.
    std::vector<app::InsightSample> samples;
    for (std::size_t k = 0; k < values.size(); ++k)
        samples.push_back(
            {static_cast<std::int16_t>(1 + k / 12), static_cast<std::uint8_t>(1 + k % 12), values[k], values[k], 0, 0});
    return samples;
}

struct Page {
    test::DesktopBench bench;
    std::vector<ui::HitEntry> hits;

    // The curve tests leave the font out, so that no label in the same ink can be mistaken for the
    // curve.
    explicit Page(bool font = true) {
        bench.fb.clear(0);
        if (!font) bench.desktop.resources.fonts.large16 = nullptr;
    }
    void draw(const std::vector<app::InsightSample>& samples, app::InsightCurve curve,
              app::InsightRange range = app::InsightRange::all) {
        app::draw_insight_history(bench.desktop, hits, {0, 0}, app::Language::en, samples, curve, range);
    }
    std::uint8_t at(std::int32_t x, std::int32_t y) const { return bench.fb.at({x, y}); }
    /// The rows of column x that hold the curve's colour within the plot.
    std::vector<std::int32_t> curve_rows(std::int32_t x) const {
        std::vector<std::int32_t> rows;
        for (std::int32_t y = 93; y < 267; ++y)
            if (at(x, y) == ink) rows.push_back(y);
        return rows;
    }
};

// The lowest value lies at row 263 and the highest 167 rows above it, at 96. A lone sample or
// equal values have no span to scale by and go to the middle, 263 - 167 / 2 = 180. The line is two
// rows thick, and a square reaches one row to either side of its point.
TEST(InsightHistory, DrawsTheCurveBetweenItsLowestAndHighestValues) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> values;
        std::int32_t column;
        std::vector<std::int32_t> rows;
    };
    const Case cases[] = {
        {"a single sample: a square in the middle", {500}, 340, {179, 180, 181}},
        {"nothing left of the single square", {500}, 338, {}},
        {"equal samples: the line at rows 180 and 181", {7, 7, 7}, 200, {180, 181}},
        {"the first point's square", {0, 10}, 92, {262, 263, 264}},
        {"the last point at the top", {0, 10}, 587, {96, 97}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(false);
        page.draw(cash_samples(c.values), app::InsightCurve::cash);
        EXPECT_EQ(page.curve_rows(c.column), c.rows);
    }
}

// The zero line needs one value below 0 and one above; a curve that only touches 0 has none.
TEST(InsightHistory, DrawsAZeroLineOnlyBetweenALossAndAGain) {
    struct Case {
        std::vector<std::int64_t> values;
        bool line;
    };
    const Case cases[] = {{{-50, 150}, true}, {{0, 150}, false}, {{-50, 0}, false}, {{5, 5}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.front());
        Page page(false);
        // The division cuts 41.75 to 41. At column 400 the rising curve is already near row 160,
        // so it cannot cover the row tested here.
        page.draw(cash_samples(c.values), app::InsightCurve::profit);
        // 263 + (-50 x 167) / 200 = 263 - 41
        EXPECT_EQ(page.at(400, 222) == 144, c.line);
    }
}

TEST(InsightHistory, ShowsTheChosenRangeAndLabelsOnlyWithTheGameFont) {
    std::vector<std::int64_t> values;
    for (std::int64_t k = 1; k <= 30; ++k)
        values.push_back(k);
    const auto samples = cash_samples(values);
    // Of 30 months the last 12 begin at index 30 - 12 = 18, whose value is 19. Five years would
    // take 60 samples, so all 30 are given.
    EXPECT_EQ(app::recent_samples(samples, app::InsightRange::one_year).front(), samples[18]);
    EXPECT_EQ(app::recent_samples(samples, app::InsightRange::five_years).size(), 30u);

    // Counts ink at x below 87, left of the first curve column at 92, so the curve is not counted
    // as a label.
    const auto label_pixels = [](const Page& page) {
        std::size_t n = 0;
        for (std::int32_t y = 88; y < 290; ++y)
            for (std::int32_t x = 0; x < 87; ++x)
                n += page.at(x, y) == ink;
        return n;
    };
    Page with_font;
    with_font.draw(samples, app::InsightCurve::cash, app::InsightRange::one_year);
    Page without(false);
    // The scale must come from the shown range alone: over all 30 values, 19 would lie near row
    // 160 and not at the bottom.
    without.draw(samples, app::InsightCurve::cash, app::InsightRange::one_year);
    EXPECT_GT(label_pixels(with_font), 0u);
    EXPECT_EQ(label_pixels(without), 0u);
    // One year of 30 samples: the 19th (the lowest shown) starts at the bottom left.
    EXPECT_EQ(without.curve_rows(92), (std::vector<std::int32_t>{262, 263, 264}));

    Page empty(false);
    // Without samples there is no curve, but the buttons must still be offered.
    empty.draw({}, app::InsightCurve::cash);
    EXPECT_TRUE(empty.curve_rows(200).empty());
    // Four curve and three range buttons, each answering its code.
    std::vector<std::uint32_t> codes;
    for (const ui::HitEntry& hit : empty.hits)
        codes.push_back(hit.id);
    // A curve button answers 3300 plus its curve and a range button 3310 plus its range, in the
    // order they were added.
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{3300, 3301, 3302, 3303, 3310, 3311, 3312}));
}

} // namespace
