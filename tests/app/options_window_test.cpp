/*
 * Opens the options window on a test screen 640 pixels wide and checks its record page, its
 * placement and scrolling, and what its event codes do to the settings. The record tests call the
 * page-building functions directly. The window tests go through OptionsContext, which hands the
 * window a Services object that keeps the settings in memory. Such a test prepares screen,
 * settings and display modes first, calls opened(), then sends codes to on_event() or places
 * pointer and key state in the input router and calls on_poll() to have it taken up. Results are
 * read from the window's members, the frame buffer, the captured log and the counters in Services.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/options_records.hpp>
#include <vlm/app/options_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/window_registry.hpp>

#include "log_capture.hpp"
#include "window_fixtures.hpp"

using namespace vlm;
using app::Step;
using Window = app::factory::OptionsWindow;

namespace {

/// The program's services as the options window uses them: settings in memory, saves and display
/// changes counted, a confirmation that waits while `confirm` holds seconds.
struct Services : app::SystemServices {
    app::Settings values;
    // Counts calls of settings_changed(), so a test can tell an event that changed something from
    // one that left the value as it was.
    int saved = 0;
    std::vector<app::DisplayChoice> applied;
    std::vector<bool> answers;
    // Holds a value while a display change waits for its answer: apply_display() sets it to 10 and
    // confirm_display() clears it. No clock runs here, so it stays at 10 until the test answers.
    std::optional<int> confirm;
    // Raised when a change is applied and again when it is answered, so a caller that compares it
    // with an earlier value notices both steps.
    std::uint64_t generation = 0;
    // Resolutions to offer whatever the display choice is. Left empty, the base class supplies the
    // list, and the aspect ratio test needs that because its lists must differ from format to
    // format.
    std::vector<render::Size> modes;
    std::vector<app::LanguagePackInfo> packs;
    app::Settings& settings() override { return values; }
    void settings_changed() override { ++saved; }
    std::vector<render::Size> resolutions(const app::DisplayChoice& choice) override {
        return modes.empty() ? app::SystemServices::resolutions(choice) : modes;
    }
    void apply_display(const app::DisplayChoice& choice) override {
        applied.push_back(choice);
        // The choice goes into the settings at once, before any answer, so while the question is
        // open they already describe the display being tried.
        values.fullscreen = choice.fullscreen;
        values.display_format = choice.format;
        values.resolution = choice.resolution;
        confirm = 10;
        ++generation;
    }
    std::optional<int> display_confirm_seconds() override { return confirm; }
    void confirm_display(bool keep) override {
        // Only the answer is recorded. A refusal does not restore the earlier values, so after
        // `false` the settings still hold the refused choice and the later steps of a test start
        // from it.
        answers.push_back(keep);
        confirm.reset();
        ++generation;
    }
    std::uint64_t display_generation() override { return generation; }
    std::vector<app::LanguagePackInfo> language_packs() override { return packs; }
};

// Ties one Services object to the recording context. The window works on this same object, so a
// test can read the effect of an event from `system` and can also change a value there behind the
// window's back.
struct OptionsContext : test::RecordingContext {
    Services system;
    app::SystemServices* system_services() override { return &system; }
    /// A screen of that many rows.
    explicit OptionsContext(std::int32_t rows = 480, bool classic = false) {
        // The mode has to be set before opened() runs, because the window picks its size and its
        // rows when it opens.
        if (classic) system.values.modern.set_classic();
        bench.fb.resize({640, rows}, 20);
        bench.desktop.canvas.reset_clip();
    }
};

// Creates the window through its registry entry, as the program looks it up by name, and opens it.
// The cast gives access to the concrete members the tests inspect. Ownership moves from `made` to
// the typed pointer; without the release both would delete the same object.
std::unique_ptr<Window> opened(OptionsContext& ctx) {
    const app::WindowEntry& row = *app::find_window_entry("options");
    auto made = row.factory(row);
    auto* w = dynamic_cast<Window*>(made.get());
    EXPECT_NE(w, nullptr);
    made.release();
    std::unique_ptr<Window> window(w);
    EXPECT_EQ(window->open(ctx), Step::keep);
    return window;
}

/// The window's hit areas that give the code, in window coordinates.
std::vector<ui::HitEntry> hits_of(const app::GameWindow& w, std::uint32_t code) {
    // Collects matches over all hit lists. An empty result means that the code cannot be clicked
    // at present, which is how the tests check that a row is scrolled out of view or does not
    // exist.
    std::vector<ui::HitEntry> found;
    for (const auto& list : w.hit_lists())
        for (const auto& e : list) {
            // An entry of kind 0 ends its list, so whatever follows it in the array is not a hit
            // area.
            if (e.kind == 0) break;
            const bool grid = e.kind >= static_cast<std::int32_t>(ui::HitKind::grid);
            const auto first = static_cast<std::uint32_t>(e.kind + ui::grid_id_base);
            // A plain entry carries its code in `id`, while a grid entry stands for 51 codes in a
            // row, counted from one derived from its kind. A volume slider is such a grid: cell n
            // means volume 2n, so the music slider covers 256 (volume 0) to 306 (volume 100), and
            // looking up any of these finds the same entry.
            if ((!grid && e.id == code) || (grid && code >= first && code < first + 51)) found.push_back(e);
        }
    return found;
}

// The modern page made from the built-in records with autosave off, the common starting point of
// the record tests.
std::vector<formats::FmtRecord> modern_page(app::Language language = app::Language::de) {
    return app::options_modern_records(app::builtin_options_records(), language, {}, app::AutosaveMode::off, {});
}

} // namespace

TEST(OptionsRecords, ModernPageButtonsStandWhereTheirCodesSay) {
    const auto page = modern_page();
    struct Place {
        std::uint16_t code;
        render::Rect rect;
    };
    // clang-format off
    const Place places[] = {
        {1001, {272, 27, 63, 18}},  {1000, {336, 27, 64, 18}},  {1003, {8, 27, 127, 38}},  {1006, {136, 66, 127, 38}},
        {1002, {8, 105, 255, 36}},  {1008, {272, 75, 63, 18}},  {1007, {336, 75, 64, 18}}, {1010, {272, 123, 63, 18}},
        {1012, {8, 264, 96, 18}},   {1011, {105, 264, 97, 18}}, {1014, {272, 171, 63, 18}},
        {1015, {8, 168, 24, 17}},   {1016, {240, 168, 24, 17}}, {1018, {240, 216, 24, 17}},
        {1019, {272, 219, 63, 18}}, {1020, {336, 219, 64, 18}},
        {1021, {8, 412, 96, 18}},   {1024, {303, 412, 97, 18}}, {1025, {8, 301, 96, 18}},  {1029, {206, 264, 96, 18}},
        {1042, {303, 486, 97, 18}}, {1043, {8, 375, 157, 18}},  {1046, {322, 375, 78, 18}},
        {1047, {8, 523, 96, 18}},   {1049, {8, 560, 194, 18}},  {1050, {206, 560, 194, 18}}, {1051, {206, 523, 194, 18}},
        {1052, {8, 597, 194, 18}},  {1056, {8, 671, 194, 18}},  {1058, {8, 708, 392, 18}},
    };
    // clang-format on
    for (const Place& p : places) {
        SCOPED_TRACE(p.code);
        // Buttons are numbered from 0 in page order and their event code is that number plus 1000,
        // so code 1058 is looked up as button 58. A button inserted in the middle would shift the
        // codes of those after it, and this table would show it.
        const auto at = app::button_record_rect(page, p.code - 1000U);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(*at, p.rect);
    }
    EXPECT_FALSE(app::button_record_rect(page, 59).has_value()) << "the last button has code 1058";
    for (const auto& r : page)
        if (r.numbers.size() >= 4 && r.code == 'B') {
            // Numbers 1 and 3 are the top and the height, so the sum is the button's lower edge.
            // The last button, for example, ends at 708 + 18 = 726. The size check in the
            // condition above keeps these reads within the record.
            EXPECT_LE(r.numbers[1] + r.numbers[3], app::options_page_height);
        }

    // Titles are centred in their boxes: "RASTER" (6 letters, 54 pixels) in 128 at 272.
    const auto grid_title = std::ranges::find(page, std::string("RASTER"), &formats::FmtRecord::text);
    ASSERT_NE(grid_title, page.end());
    // Half of the space left over is (128 - 54) / 2 = 37, which is added to the left edge of the
    // box.
    EXPECT_EQ(grid_title->numbers[0], 272 + 37);
    EXPECT_EQ(grid_title->numbers[1], 60);
    // Two letters of 9 pixels make 18, so the space adds 4: widths cannot be computed as
    // characters times 9.
    EXPECT_EQ(app::game_text_width("A B"), 22);
}

TEST(OptionsRecords, ShapeChecksAndEnglishClockTexts) {
    const auto builtin = app::builtin_options_records();
    ASSERT_EQ(builtin.size(), 32U);
    EXPECT_TRUE(app::has_original_shape(builtin));
    // Each copy breaks one thing: the record count, a type letter, or the numbers of a record. Too
    // few numbers spoil the shape, but an extra one does not, as only the leading ones have to be
    // there.
    auto fewer = builtin;
    fewer.pop_back();
    auto letter = builtin;
    letter[5].code = '4';
    auto short_record = builtin;
    short_record[6].numbers.resize(3);
    auto longer = builtin;
    longer[6].numbers.push_back(1);
    EXPECT_FALSE(app::has_original_shape(fewer));
    EXPECT_FALSE(app::has_original_shape(letter));
    EXPECT_FALSE(app::has_original_shape(short_record));
    EXPECT_TRUE(app::has_original_shape(longer));

    // Another shape: a warning and the built-in copy's page.
    {
        // The capture covers just this block, so the warning is counted for this call alone.
        // modern_page() also runs inside it but starts from the built-in records and adds no
        // warning.
        test::LogCapture log("app=debug");
        EXPECT_EQ(app::options_modern_records(fewer, app::Language::de, {}, app::AutosaveMode::off, {}).size(),
                  modern_page().size());
        EXPECT_EQ(
            log.lines_with("options: window 93 of R9.FMT has another shape (31 records); the built-in copy is used")
                .size(),
            1U);
    }

    struct Clock {
        std::string twelve, twentyfour;
        std::string shown_twelve, shown_twentyfour;
    };
    // The program's own English clock words. They replace a text from the data when it will not do
    // on an English page.
    const std::string am_pm = app::builtin_text(app::Text::clock_12, app::Language::en);
    const std::string hrs = app::builtin_text(app::Text::clock_24, app::Language::en);
    // clang-format off
    const Clock clocks[] = {
        {"12 ST.", "24 ST.", am_pm, hrs},
        {"AMPM", "24H", "AMPM", "24H"},
        {"", "TWENTYFOUR", am_pm, hrs},
        {"1234567", "X ST.", "1234567", hrs},
    };
    // clang-format on
    for (const Clock& c : clocks) {
        SCOPED_TRACE(c.twelve);
        auto records = builtin;
        // Records 2 and 3 are the two clock buttons, and the page keeps them at the same
        // positions. In the English page a text ending in "ST.", an empty one and one of ten
        // letters give way to the program's own, while "1234567" with seven characters still
        // stays. Each of the two is judged by itself, as the mixed rows show.
        records[2].text = c.twelve;
        records[3].text = c.twentyfour;
        const auto page = app::options_modern_records(records, app::Language::en, {}, app::AutosaveMode::off, {});
        EXPECT_EQ(page[2].text, c.shown_twelve);
        EXPECT_EQ(page[3].text, c.shown_twentyfour);
        const auto german = app::options_modern_records(records, app::Language::de, {}, app::AutosaveMode::off, {});
        // The replacement belongs to the English page; the German one shows the data's text
        // unchanged, even when it is empty.
        EXPECT_EQ(german[2].text, c.twelve);
    }
}

// The page's titles and button words in both languages, each title inside its box with the
// 4-pixel margin the centring keeps; a long German title once ran over its 194-pixel box.
TEST(OptionsRecords, TitlesFitTheirBoxesAndReadAsTheOptionsAreNamed) {
    struct Words {
        app::Language language;
        std::vector<std::string> titles, buttons;
    };
    // clang-format off
    const Words words[] = {
        {app::Language::de,
         {"EFFEKTE", "ZIEHEN (MITTL. TASTE)", "NACHRICHT 1 KLICK", "RECHTSKLICK MEN\x68 ZU", "VIDEOS", "NEWS-CLIPS",
          "BILDER", "MAUS IM FENSTER", "FORMAT", "AUTOSAVE", "PAUSE NACH MELDUNG", "FARBENBLIND-MODUS",
          "GR\x67SSERER TEXT", "AUFZEICHNEN"},
         {"EIN", "ZOOM", "VOLLBILD", "QUARTAL"}},
        {app::Language::en,
         {"EFFECTS", "DRAG (MIDDLE BUTTON)", "ONE CLICK MESSAGES", "R-CLICK CLOSES MENU", "VIDEOS", "NEWS ANIMATIONS",
          "PICTURES", "MOUSE IN WINDOW", "ASPECT RATIO", "AUTOSAVE", "PAUSE AFTER MESSAGE", "COLOUR-BLIND MODE",
          "LARGER TEXT", "RECORD REPLAYS"},
         {"ON", "ZOOM", "FULLSCREEN", "QUARTERLY"}},
    };
    // clang-format on
    for (const Words& w : words) {
        SCOPED_TRACE(app::language_code(w.language));
        // Autosave is set to quarterly because the button shows the current mode, and QUARTAL or
        // QUARTERLY is among the words looked for.
        const auto page = app::options_modern_records(app::builtin_options_records(), w.language, {},
                                                      app::AutosaveMode::quarterly, {});
        std::vector<std::string> titles, buttons;
        for (std::size_t i = 0; i < page.size(); ++i) {
            if (page[i].code == 'B') buttons.push_back(page[i].text);
            // A title is a '6' record directly after the 'D' record of its box. The test for the
            // last index has to come before the look at page[i + 1], which would otherwise read
            // past the end.
            if (page[i].code != 'D' || i + 1 == page.size() || page[i + 1].code != '6') continue;
            const std::string& title = page[i + 1].text;
            titles.push_back(title);
            // Number 2 is the box width, and 8 is the margin of 4 on both sides: a box of 194
            // pixels takes a title of at most 186.
            EXPECT_LE(app::game_text_width(title), page[i].numbers[2] - 8) << title;
        }
        // The words are looked up one by one rather than compared as whole lists, so further
        // titles on the page do not fail the test, but a changed wording does.
        for (const std::string& title : w.titles)
            EXPECT_NE(std::ranges::find(titles, title), titles.end()) << title;
        for (const std::string& button : w.buttons)
            EXPECT_NE(std::ranges::find(buttons, button), buttons.end()) << button;
    }
}

// The full page is 737 rows high and the window leaves 48 rows of the screen free, so 785 rows are
// the least that show it whole. Below that the height is the screen's less 48, for example 480 -
// 48 = 432, but not under 200: 230 rows would give 182 and still get 200. Scrolling adds a column
// of 20 pixels, which makes the width 428 instead of 408.
TEST(OptionsWindow, PlacementByScreenHeight) {
    struct Case {
        std::int32_t rows;
        render::Size size;
        bool scrollable;
        std::int32_t y;
    };
    // clang-format off
    const Case cases[] = {
        {785, {408, 737}, false, 16},
        {900, {408, 737}, false, 16},
        {480, {428, 432}, true, 16},
        {248, {428, 200}, true, 16},
        {230, {428, 200}, true, 16},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        OptionsContext ctx(c.rows);
        auto w = opened(ctx);
        EXPECT_EQ(w->window_size, c.size);
        EXPECT_EQ(w->scrollable, c.scrollable);
        EXPECT_EQ(w->window_position.y, c.y);
        if (!c.scrollable) {
            EXPECT_EQ(w->scroll_stops, std::vector<std::int32_t>{0});
            EXPECT_TRUE(hits_of(*w, 1100).empty());
        } else {
            // At the last stop the bottom of the page meets the bottom of the window: with 480
            // rows this is 737 - 432 = 305.
            EXPECT_EQ(w->scroll_stops.back(), 737 - c.size.height);
            EXPECT_FALSE(hits_of(*w, 1101).empty());
        }
    }
    // The classic window keeps its 408x200 size and does not scroll, although a modern one on the
    // same 480 rows would.
    OptionsContext classic(480, true);
    auto w = opened(classic);
    EXPECT_EQ(w->window_size, (render::Size{408, 200}));
    EXPECT_FALSE(w->scrollable);
    EXPECT_FALSE(hits_of(*w, 1000).empty());
    EXPECT_TRUE(hits_of(*w, 1052).empty());
    // The 24-hour clock (button 1, at the left) is drawn chosen, the 12-hour one is not.
    const render::Point at = w->window_position;
    EXPECT_EQ(classic.bench.fb.at({at.x + 10, at.y + 29}), app::chosen_fill);
    EXPECT_NE(classic.bench.fb.at({at.x + 140, at.y + 29}), app::chosen_fill);
    // Classic takes the original rows only.
    w->on_event(classic, 1052);
    // The code is sent without a click, since the row has no hit area here. The event handler has
    // to turn it down by itself.
    EXPECT_EQ(classic.system.values.autosave, app::AutosaveMode::off);
    w->on_event(classic, 1000);
    EXPECT_TRUE(classic.system.values.hour12);
    w->on_event(classic, '-');
    EXPECT_EQ(classic.system.values.music_volume, 90);
    // One save for the clock and one for the volume step from 100 to 90; the ignored 1052 adds
    // none.
    EXPECT_EQ(classic.system.saved, 2);
}

TEST(OptionsWindow, RowsComeFromTheDataWhenItsWindowHasTheOriginalSize) {
    struct Case {
        render::Size size;
        std::size_t drop; ///< records taken off the end
        bool classic_shows;
        bool modern_shows; ///< the page moves the rows, so it also needs their original shape
    };
    // clang-format off
    const Case cases[] = {
        {{408, 200}, 0, true,  true},
        {{408, 201}, 0, false, false},
        {{408, 200}, 1, true,  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool classic : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.size.height << " " << c.drop << " " << classic);
            OptionsContext ctx(900, classic);
            auto records = app::builtin_options_records();
            // A marker text that tells the data's rows from the built-in ones. It sits in record
            // 1, so it survives when records are dropped from the end.
            records[1].text = "UHR";
            records.resize(records.size() - c.drop);
            auto& windows = ctx.bench.windows.windows;
            // Index 93 has to exist before it can be assigned, so the list is filled up with small
            // windows that play no part. All this happens before opened(), which is when the rows
            // are chosen.
            while (windows.size() <= 93)
                windows.push_back(test::fmt_window(static_cast<std::int32_t>(windows.size()), 16, 16));
            windows[93] = test::fmt_window(93, c.size.width, c.size.height, records);
            auto w = opened(ctx);
            const auto& shown = w->page_rows.windows.front().records;
            const bool from_data =
                std::ranges::find(shown, std::string("UHR"), &formats::FmtRecord::text) != shown.end();
            // Dropping one record separates the two modes: classic shows the rows as they come,
            // while the modern page needs the whole shape and falls back to the built-in copy. A
            // height of 201 rules the data out for both.
            EXPECT_EQ(from_data, classic ? c.classic_shows : c.modern_shows);
        }
    }
}

TEST(OptionsWindow, ScrollStopsThumbAndHitsOfTheVisibleBand) {
    OptionsContext ctx(480);
    auto w = opened(ctx);
    const std::vector<std::int32_t> stops = w->scroll_stops;
    // With three stops or more, stops[1] is neither the top nor the end, and the steps below rely
    // on that.
    ASSERT_GE(stops.size(), 3U);
    EXPECT_TRUE(std::ranges::is_sorted(stops));
    // Only buttons of the visible band take clicks: the music source row lies below it at first.
    EXPECT_TRUE(hits_of(*w, 1058).empty());
    EXPECT_FALSE(hits_of(*w, 1000).empty());
    EXPECT_FALSE(hits_of(*w, 256).empty()) << "the music slider is wholly visible";
    w->on_event(ctx, 1101);
    EXPECT_EQ(w->scroll_offset, stops[1]);
    // Two presses more than there are stops, to show that the offset halts at the last one instead
    // of running on.
    for (std::size_t i = 0; i < stops.size() + 2; ++i)
        w->on_event(ctx, 1101);
    EXPECT_EQ(w->scroll_offset, stops.back());
    EXPECT_FALSE(hits_of(*w, 1058).empty());
    for (const auto& e : hits_of(*w, 1058)) {
        // The hit areas are cut to the inside of the window's frame. In a window 432 high they
        // have to lie between rows 1 and 430, or a click on the border would reach a button.
        EXPECT_GE(e.y0, 1);
        EXPECT_LE(e.y1, w->window_size.height - 2);
    }
    // Scrolling past the last stop draws nothing.
    {
        test::LogCapture log("app=debug");
        w->on_event(ctx, 1101);
        EXPECT_TRUE(log.lines_with("options: scrolled to").empty());
    }
    // Between two stops (as a thumb drag leaves it) the first step up returns to the current stop.
    w->scroll_offset = stops[1] + 5;
    // Offset and index are set together because a step works from both: the offset shows that the
    // page is past stop 1, so going up first lands on stop 1 and not on stop 0.
    w->stop_index = 1;
    w->on_event(ctx, 1100);
    EXPECT_EQ(w->scroll_offset, stops[1]);
    w->on_event(ctx, 1100);
    EXPECT_EQ(w->scroll_offset, 0);
    // The thumb moves the page to any row; the stop is the last one at or above it.
    w->on_event(ctx, 1100);
    ASSERT_EQ(w->scroll_offset, 0);
    ui::InputRouter& input = ctx.bench.desktop.input;
    // x 413 lies in the scroll column, which begins at 408, right of the page.
    const render::Point thumb{w->window_position.x + 413, w->window_position.y + 32};
    input.pointer = thumb;
    input.left_down = true;
    // The press is reported for a single poll and starts the drag. After that the count is back at
    // 0 and the held button alone keeps the drag going while the pointer moves 57 rows down.
    input.left_presses = 1;
    w->on_poll(ctx);
    input.left_presses = 0;
    input.pointer.y += 57;
    w->on_poll(ctx);
    EXPECT_GT(w->scroll_offset, 0);
    // The rule for the index at any offset: its stop is not below the offset, and the next stop,
    // if there is one, lies beyond it. Stepping up or down after a drag depends on it.
    EXPECT_LE(w->scroll_stops[static_cast<std::size_t>(w->stop_index)], w->scroll_offset);
    EXPECT_TRUE(w->stop_index + 1 == static_cast<int>(stops.size()) ||
                w->scroll_stops[static_cast<std::size_t>(w->stop_index) + 1] > w->scroll_offset);
    // The drag has to end in a poll before the offset is reset by hand, so that the held thumb no
    // longer has a say in it.
    input.left_down = false;
    w->on_poll(ctx);
    w->scroll_offset = 0;
    w->stop_index = 0;
    // The wheel turned up scrolls up, inside the window only.
    w->on_wheel(ctx, -1, {w->window_position.x + 10, w->window_position.y + 10});
    // A turn of -1 goes one stop down the page. The second call, at the screen's corner outside
    // the window, leaves the offset alone.
    EXPECT_EQ(w->scroll_offset, stops[1]);
    w->on_wheel(ctx, -1, {0, 0});
    EXPECT_EQ(w->scroll_offset, stops[1]);
}

TEST(OptionsWindow, EventsChangeAndSaveTheirSettings) {
    struct Press {
        // Codes sent one after another to a freshly opened window.
        std::vector<std::uint16_t> codes;
        // Judges the state after the last code. It gets the session options too, because the music
        // and grid choices are read from there.
        std::function<bool(const app::Settings&, const app::SessionOptions&)> holds;
        // How many of the codes have to lead to a save. It is below the number of codes when some
        // leave their value unchanged or are unknown.
        int saves;
    };
    using S = const app::Settings&;
    using O = const app::SessionOptions&;
    // clang-format off
    const Press presses[] = {
        {{1000},             [](S s, O) { return s.hour12; }, 1},
        {{1001},             [](S s, O) { return !s.hour12; }, 1},
        {{1002},             [](S, O o) { return o.music == 0; }, 1},
        {{1006},             [](S, O o) { return o.music == 4; }, 1},
        {{1007},             [](S, O o) { return !o.grid; }, 1},
        {{1010, 1011, 1013}, [](S s, O) { return s.quick_menu && !s.messages && !s.day_night; }, 3},
        {{1052},             [](S s, O) { return s.autosave == app::AutosaveMode::monthly; }, 1},
        {{1052, 1052},       [](S s, O) { return s.autosave == app::AutosaveMode::quarterly; }, 2},
        {{1052, 1052, 1052}, [](S s, O) { return s.autosave == app::AutosaveMode::off; }, 3},
        {{1020},             [](S s, O) { return s.language == app::Language::en; }, 1},
        {{1026},             [](S s, O) { return s.modern.wheel_scrolls; }, 1},
        {{1021, 1030},       [](S s, O) { return s.modern.smooth_scrolling && !s.modern.ghost_preview; }, 2},
        {{1041, 1038},       [](S s, O) { return s.mouse_confine && !s.news_videos; }, 2},
        {{1045},             [](S s, O) { return s.modern.better_pictures && s.modern.picture_mode() == 2; }, 1},
        {{1043},             [](S s, O) { return !s.modern.better_pictures; }, 1},
        {{1053, 1054, 1055}, [](S s, O) { return s.modern.auto_pause_messages && s.modern.colour_blind && s.modern.larger_text; }, 3},
        {{1057},             [](S s, O) { return !s.record_replays; }, 1},
        {{1058},             [](S s, O) { return s.music_source == app::audio::MusicSource::automatic; }, 1},
        // Volumes: steps of 2 and 10 within 0..100; a change to the same value saves nothing.
        {{1016},             [](S s, O) { return s.music_volume == 100; }, 0},
        {{1015, 1015},       [](S s, O) { return s.music_volume == 96; }, 2},
        {{'-', '-'},         [](S s, O) { return s.music_volume == 80; }, 2},
        {{',', '<', '.'},    [](S s, O) { return s.effects_volume == 90; }, 3},
        {{256},              [](S s, O) { return s.music_volume == 0; }, 1},
        {{357},              [](S s, O) { return s.effects_volume == 100; }, 0},
        {{332},              [](S s, O) { return s.effects_volume == 50; }, 1},
        {{1099, 999, 7},     [](S s, O) { return s.music_volume == 100; }, 0},
    };
    // clang-format on
    for (const Press& p : presses) {
        SCOPED_TRACE(testing::Message() << p.codes.front() << " x" << p.codes.size());
        // A new context for each row, so that every row starts from the default settings and a
        // save count of 0.
        OptionsContext ctx(900);
        auto w = opened(ctx);
        for (const std::uint16_t code : p.codes)
            EXPECT_EQ(w->on_event(ctx, code), Step::keep);
        // For the slider rows the volume is twice the cell number. The effects slider starts at
        // 307, so 332 is cell 25 and gives 50, and 357 is cell 50 and gives 100, which is the
        // default and hence saves nothing.
        EXPECT_TRUE(p.holds(ctx.system.values, ctx.system.session_options()));
        EXPECT_EQ(ctx.system.saved, p.saves);
    }

    // '+' at 95 gives 100, '-' at 5 gives 0, a second '+' at 100 neither saves nor draws.
    OptionsContext ctx(900);
    auto w = opened(ctx);
    // The value is written past the window, which works from the current setting at each event and
    // not from the one it saw on opening.
    ctx.system.values.music_volume = 95;
    w->on_event(ctx, '+');
    EXPECT_EQ(ctx.system.values.music_volume, 100);
    const int saved = ctx.system.saved;
    {
        test::LogCapture log("app=debug");
        w->on_event(ctx, '+');
        EXPECT_TRUE(log.lines_with("option button").empty());
    }
    EXPECT_EQ(ctx.system.saved, saved);
    ctx.system.values.music_volume = 5;
    w->on_event(ctx, '-');
    EXPECT_EQ(ctx.system.values.music_volume, 0);
}

TEST(OptionsWindow, SliderColoursDragAndPacks) {
    OptionsContext ctx(900);
    ctx.system.values.music_volume = 0;
    auto w = opened(ctx);
    const render::Point at = w->window_position;
    EXPECT_EQ(ctx.bench.fb.at({at.x + 36, at.y + 170}), 204) << "volume 0 shows its bar in 204";
    ctx.bench.desktop.input.pointer = {at.x + 100, at.y + 175};
    w->on_poll(ctx);
    // Slider 0 is the music volume. Hovering recolours its bar, so the same pixel goes from 204 to
    // 183.
    EXPECT_EQ(w->hover_slider, 0);
    EXPECT_EQ(ctx.bench.fb.at({at.x + 36, at.y + 170}), 183);

    // Pressing the current cell saves nothing but starts the drag; left of the bar 0, beyond it 100.
    w->on_event(ctx, 256);
    EXPECT_EQ(ctx.system.saved, 0);
    // The drag has to start although nothing changed, or a user could not pull the slider away
    // from the cell it is already on.
    EXPECT_EQ(w->drag_slider, 0);
    ctx.bench.desktop.input.left_down = true;
    // The bar starts at x 34 and a cell is 4 pixels wide: x 114 is cell 20, volume 40. The other
    // two positions lie right and left of the bar and are held to its ends while the drag goes on.
    for (const auto& [x, value] : {std::pair{34 + 4 * 20, 40}, {400, 100}, {10, 0}}) {
        ctx.bench.desktop.input.pointer = {at.x + x, at.y + 175};
        w->on_poll(ctx);
        EXPECT_EQ(ctx.system.values.music_volume, value);
    }
    ctx.bench.desktop.input.left_down = false;
    w->on_poll(ctx);
    EXPECT_EQ(w->drag_slider, -1);

    // Language packs cycle in their order, then to none; an unlisted one goes to none.
    const std::vector<app::LanguagePackInfo> packs{{"fr", "Français"}, {"it", "Italiano"}};
    // An empty code means no pack, so the cycle here runs none, fr, it, none. With no packs
    // installed it stays at none.
    EXPECT_EQ(app::next_language_pack(packs, ""), "fr");
    EXPECT_EQ(app::next_language_pack(packs, "fr"), "it");
    EXPECT_EQ(app::next_language_pack(packs, "it"), "");
    EXPECT_EQ(app::next_language_pack(packs, "xx"), "");
    EXPECT_EQ(app::next_language_pack({}, ""), "");
    ctx.system.packs = packs;
    w->on_event(ctx, 1056);
    EXPECT_EQ(ctx.system.values.language_pack, "fr");
    const auto label = app::button_record_rect(w->page_rows.windows.front().records, 56);
    ASSERT_TRUE(label.has_value());
    ctx.system.values.language_pack = "gone";
    // The setting was changed without an event, so the rows have to be built again before the
    // button can show the new label.
    w->build_rows(ctx);
    // The records are fetched anew after build_rows(), as the earlier ones may have been replaced.
    const auto& records = w->page_rows.windows.front().records;
    EXPECT_NE(std::ranges::find(records, std::string("GONE"), &formats::FmtRecord::text), records.end())
        << "a pack no longer there shows its code in capitals";
    EXPECT_EQ(app::next_music_source(app::music_sources(nullptr), app::audio::MusicSource::automatic),
              app::audio::MusicSource::automatic);
}

TEST(OptionsWindow, ListsAndTheDisplayConfirmation) {
    // 30 resolutions on a window of 260 rows: 11 rows with a scroll column, centred on the choice.
    OptionsContext ctx(308);
    // Adds 29 modes, and the list puts AUTO in front of them. That makes 30 entries and moves mode
    // 20 to entry 21.
    for (std::int32_t i = 0; i < 29; ++i)
        ctx.system.modes.push_back({640 + 32 * i, 480 + 8 * i});
    ctx.system.values.resolution = ctx.system.modes[20];
    auto w = opened(ctx);
    ASSERT_EQ(w->window_size.height, 260);
    // The button for the resolution list stands at row 560 of the page, so the window is scrolled
    // to its end before the button can be clicked.
    for (int i = 0; i < 20; ++i)
        w->on_event(ctx, 1101);
    ASSERT_FALSE(hits_of(*w, 1050).empty());
    w->on_event(ctx, 1050);
    EXPECT_EQ(w->open_list, Window::Drop::resolution);
    EXPECT_EQ(w->resolution_list.size(), 30U);
    EXPECT_EQ(w->visible_rows, 11);
    EXPECT_EQ(w->selected_entry, 21);
    // Centring puts 11 / 2 = 5 rows above the choice: 21 - 5 = 16, so entries 16 to 26 are shown.
    EXPECT_EQ(w->first_visible, 16);
    EXPECT_FALSE(hits_of(*w, 1300).empty());
    EXPECT_TRUE(w->takes_escape());
    w->on_event(ctx, 1301);
    EXPECT_EQ(w->first_visible, 17);
    // Keys move the selection and keep it in view; Enter takes it.
    for (const ui::KeyKind kind : {ui::KeyKind::end, ui::KeyKind::page_up, ui::KeyKind::up}) {
        ui::KeyInput key;
        key.kind = kind;
        ctx.bench.desktop.input.keys.push_back(key);
    }
    w->on_poll(ctx);
    // End selects 29, Page Up goes back the 11 visible rows to 18, and Up gives 17. The view
    // follows: it shows 19 to 29, then starts at 18, then at 17. A single poll works through all
    // three keys.
    EXPECT_EQ(w->selected_entry, 29 - 11 - 1);
    EXPECT_EQ(w->first_visible, 17);
    EXPECT_TRUE(ctx.bench.desktop.input.keys.empty());
    w->on_event(ctx, 1052);
    EXPECT_EQ(ctx.system.values.autosave, app::AutosaveMode::off) << "a list takes only its own codes";
    // Escape (27) closes just the list; the window stays open and takes events again.
    w->on_event(ctx, 27);
    EXPECT_EQ(w->open_list, Window::Drop::none);
    EXPECT_FALSE(w->takes_escape()) << "without a list Escape closes the window";

    // Another aspect ratio keeps the resolution when offered, else AUTO; the same one starts nothing.
    OptionsContext wide(900);
    wide.system.values.resolution = {1920, 1080};
    auto f = opened(wide);
    f->on_event(wide, 1049);
    EXPECT_EQ(f->open_list, Window::Drop::format);
    // Codes from 1200 count the visible rows, not the entries, so the first visible entry is
    // subtracted from the entry wanted.
    f->on_event(wide, static_cast<std::uint16_t>(1200 + 2 - f->first_visible)); // 16:9
    ASSERT_EQ(wide.system.applied.size(), 1U);
    EXPECT_EQ(wide.system.applied[0].resolution, (render::Size{1920, 1080}));
    EXPECT_TRUE(f->confirm_pending);
    EXPECT_TRUE(f->takes_escape());
    // While the change waits only the answers act, and the wheel does nothing.
    f->on_event(wide, 1052);
    f->on_wheel(wide, 1, {f->window_position.x + 5, f->window_position.y + 5});
    EXPECT_EQ(wide.system.values.autosave, app::AutosaveMode::off);
    EXPECT_FALSE(hits_of(*f, 1400).empty());
    // 'y' keeps the tried display. The answer reaches the services and the question is gone
    // without a further poll.
    f->on_event(wide, 'y');
    EXPECT_EQ(wide.system.answers, std::vector<bool>{true});
    EXPECT_FALSE(f->confirm_pending);
    f->on_event(wide, 1049);
    f->on_event(wide, static_cast<std::uint16_t>(1200 + 1 - f->first_visible)); // 4:3
    // The 4:3 list does not offer 1920x1080, so the resolution falls back to {0, 0}, which stands
    // for AUTO.
    EXPECT_EQ(wide.system.applied.back().resolution, (render::Size{0, 0}));
    // While the question is open Escape means no, and neither closes the window nor leaves the
    // change pending.
    f->on_event(wide, 27);
    EXPECT_EQ(wide.system.answers.back(), false);
    f->on_event(wide, 1048);
    EXPECT_EQ(wide.system.applied.size(), 2U) << "windowed again changes nothing";
    f->on_event(wide, 1047);
    EXPECT_EQ(wide.system.applied.size(), 3U);
    EXPECT_TRUE(wide.system.applied.back().fullscreen);
    // Enter answers keep.
    ui::KeyInput enter;
    enter.kind = ui::KeyKind::enter;
    wide.bench.desktop.input.keys.push_back(enter);
    f->on_poll(wide);
    EXPECT_EQ(wide.system.answers.back(), true);
}
