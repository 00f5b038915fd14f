/*
 * Checks the key binding window through its public state: tests push keys or clicks into a
 * desktop, let the window update, then read its rows, hit areas, status and stored settings.
 * Clicks are aimed from the row table, since row_of finds an action's table index and place_of
 * turns that into a screen line after scrolling. Bench ties a desktop, settings and an open window
 * together and counts change callbacks, so a test can tell one stored change from none or two.
 * Tests that need a certain screen size or a failing open build their own desktop instead.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <vlm/app/keybind_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/settings.hpp>

#include "page_fixtures.hpp"

namespace {

using vlm::app::KeyAction;
using vlm::app::KeybindRow;
using vlm::app::KeybindStatus;
using vlm::app::KeybindWindow;
using vlm::app::Language;
using vlm::test::key_of;
using vlm::test::SizedDesktop;
using Kind = vlm::ui::KeyKind;

/// The table row of an action.
std::uint32_t row_of(KeyAction action) {
    // The position in this table is also the index an action row carries and the offset added to
    // line_code and reset_code, so this one lookup serves both rows and hit ids.
    const auto table = vlm::app::key_bindings();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].action == action) return static_cast<std::uint32_t>(i);
    // ADD_FAILURE marks the test failed but does not stop it, and unlike the ASSERT macros it
    // works in a function that returns a value. The caller goes on with row 0.
    ADD_FAILURE() << "no row";
    return 0;
}

/// The place on screen of the first line of an action's row, after scrolling it into view.
std::int32_t place_of(KeybindWindow& window, vlm::ui::Desktop& desktop, KeyAction action) {
    const std::uint32_t row = row_of(action);
    for (std::size_t i = 0; i < window.rows.size(); ++i)
        if (window.rows[i].kind == KeybindRow::action && window.rows[i].index == row) {
            // The scroll amount is relative to the current top and may be negative, so both
            // unsigned values are made signed before subtracting.
            window.scroll(desktop, static_cast<std::int64_t>(i) - static_cast<std::int64_t>(window.top));
            // The top is read again after scrolling because the row need not end up first. With 40
            // rows and 23 visible the last top is 17, so row 30 stands at place 13.
            return static_cast<std::int32_t>(i - window.top);
        }
    ADD_FAILURE() << "no line";
    return 0;
}

/// A window over a fresh key map of the settings, counting its changes.
struct Bench {
    // The window is declared after the screen and settings, so it is destroyed before them. The
    // key overrides come last but are still set up before the constructor body opens the window.
    SizedDesktop screen;
    vlm::app::Settings settings;
    int changes = 0;
    KeybindWindow window;
    const vlm::test::KeyOverrides keys{std::map<std::string, std::string>{}};

    explicit Bench(Language language = Language::de) {
        // The callback captures this, so a Bench must stay where it was built. An ASSERT cannot be
        // used in a constructor, so a failed open is only recorded here.
        EXPECT_TRUE(window.open(screen.desktop, language, settings, [this] { ++changes; }));
    }
    vlm::ui::Desktop& desktop() { return screen.desktop; }
    void click_line(KeyAction action, std::int32_t x = 100) {
        const std::int32_t place = place_of(window, desktop(), action);
        // Rows start 30 pixels below the window's top and are 16 high; the extra 8 aims at the
        // middle. Place 3 gives window.y + 86.
        vlm::test::click_page(window, desktop(), {window.x + x, window.y + 30 + 16 * place + 8});
    }
    void key(const vlm::ui::KeyInput& key) {
        // The key only waits in the input queue until update runs, so both steps are needed before
        // any state is checked.
        desktop().input.push_key(key);
        window.update(desktop());
    }
};

TEST(KeybindWindow, EveryRowHasItsOwnLineAndResetIds) {
    const std::size_t rows = vlm::app::key_bindings().size();
    std::set<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < rows; ++i) {
        ids.insert(KeybindWindow::line_code + i);
        ids.insert(KeybindWindow::reset_code + i);
    }
    // The set drops duplicates, so a full count of two ids per row proves that the line and reset
    // ranges do not overlap. Adding actions to the table can make them meet.
    EXPECT_EQ(ids.size(), 2 * rows);
    for (const std::uint32_t fixed : {27u, 1200u, 1201u, 1202u, 1203u})
        EXPECT_EQ(ids.count(fixed), 0u) << fixed;
    // Every id still fits the 16-bit event word the poll reports.
    EXPECT_LE(*ids.rbegin(), 0xffffu);
}

TEST(KeybindWindow, RowsFollowTheHeadingsOfWhereKeysAct) {
    const std::vector<KeybindRow> rows = vlm::app::build_keybind_rows(Language::en);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].kind, KeybindRow::heading);
    EXPECT_EQ(rows[0].text, "EVERYWHERE");
    std::set<std::uint64_t> listed;
    std::size_t headings = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_LE(rows[i].text.size(), 40u);
        if (rows[i].kind == KeybindRow::action) {
            // insert reports false for an index already present. Together with the size check
            // after the loop, this shows that each binding is listed exactly once.
            EXPECT_TRUE(listed.insert(rows[i].index).second);
        }
        if (rows[i].kind == KeybindRow::heading) ++headings;
        if (rows[i].kind == KeybindRow::blank) {
            // A blank may not be the last row; the fatal check also keeps the read of the next row
            // in range.
            ASSERT_LT(i + 1, rows.size());
            EXPECT_EQ(rows[i + 1].kind, KeybindRow::heading);
        }
    }
    EXPECT_EQ(listed.size(), vlm::app::key_bindings().size());
    EXPECT_NE(rows.back().kind, KeybindRow::heading);
    EXPECT_LE(headings, 18u);
    EXPECT_EQ(vlm::app::build_keybind_rows(Language::de)[0].text, vlm::app::to_game_charset("ÜBERALL"));
}

// The hint lines, and a status message in the first one's place, stand in the small 8-pixel font
// inside the window, left of RESET ALL; after the window closes nothing of them is left.
TEST(KeybindWindow, TheHintLinesStandInTheSmallFontInsideTheWindow) {
    struct Case {
        Language language;
        bool waiting; ///< a row clicked: the status message takes the first line's place
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Language::de,
         false,
         {"ZEILE ANKLICKEN, DANN DIE NEUE TASTE DRÜCKEN (ESC BRICHT AB)",
          "BLÄTTERN: RAD, PFEILE, BILD AUF / AB   SCHLIESSEN: ESC ODER OK"}},
        {Language::en,
         false,
         {"CLICK A ROW, THEN PRESS THE NEW KEY (ESC CANCELS)",
          "SCROLL: WHEEL, ARROWS, PAGE UP / DOWN   CLOSE: ESC OR OK"}},
        {Language::de,
         true,
         {"NEUE TASTE DRÜCKEN, ESC BRICHT AB", "BLÄTTERN: RAD, PFEILE, BILD AUF / AB   SCHLIESSEN: ESC ODER OK"}},
    };
    for (const Case& c : cases)
        for (const vlm::render::Size size : {vlm::render::Size{640, 480}, vlm::render::Size{1024, 768}}) {
            SCOPED_TRACE(testing::Message() << c.lines.front() << " " << size.width);
            SizedDesktop screen(size);
            const vlm::test::HintFonts fonts(screen.desktop);
            // Taken before the window opens, so the final comparison shows that closing restores
            // each pixel.
            const std::vector<std::uint8_t> before = screen.pixels();
            vlm::app::Settings settings;
            KeybindWindow window;
            ASSERT_TRUE(window.open(screen.desktop, c.language, settings, {}));
            if (c.waiting) {
                const std::int32_t place = place_of(window, screen.desktop, KeyAction::help);
                vlm::test::click_page(window, screen.desktop, {window.x + 100, window.y + 30 + 16 * place + 8});
                ASSERT_EQ(window.status, KeybindStatus::press_key);
            }
            // On the 640-pixel-wide screen the window has x 8 and width 624, so the hints start at
            // 24 and must end before 416.
            const std::int32_t left = window.x + 16, reset_all = window.x + window.width - 216;
            const std::int32_t top = window.y + 16 * static_cast<std::int32_t>(window.visible) + 41;
            vlm::test::expect_hint_lines(screen.fb, left, reset_all, top, vlm::test::in_game_charset(c.lines), 8, 6, 3);
            // While a key is awaited, the first Escape only cancels the capture; the one after it
            // closes the window.
            if (c.waiting) {
                screen.desktop.input.push_key(key_of(Kind::escape));
                window.update(screen.desktop);
            }
            screen.desktop.input.push_key(key_of(Kind::escape));
            window.update(screen.desktop);
            ASSERT_FALSE(window.is_open);
            EXPECT_EQ(screen.pixels(), before);
        }
}

TEST(KeybindWindow, GeometryOnTheCanvas) {
    const std::size_t n = vlm::app::build_keybind_rows(Language::en).size();
    // The 480-pixel case expects 23 visible rows and a scroll column, which holds only if there
    // are more rows than that.
    ASSERT_GT(n, 23u);
    // Window height with all rows shown: 16 per row plus 74 for the rest. The case adds 32 for a
    // margin of 16 above and below.
    const auto all = static_cast<std::int32_t>(16 * n + 74);
    struct Case {
        std::int32_t height;
        std::uint64_t visible;
        std::int32_t y;
        bool column;
    };
    // clang-format off
    const Case cases[] = {
        {480,      23, 19, true},
        {all + 32, n,  16, false}, // every row fits: no scroll column
        {100,      1,  16, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        // At height 480, 23 rows make a window 442 high, centred at y 19. At height 100 one row is
        // still shown and y stays at 16, although the 90-pixel window then reaches past the
        // screen's bottom.
        SCOPED_TRACE(c.height);
        SizedDesktop screen({640, c.height});
        vlm::app::Settings settings;
        KeybindWindow window;
        ASSERT_TRUE(window.open(screen.desktop, Language::en, settings, {}));
        EXPECT_EQ(window.visible, c.visible);
        EXPECT_EQ(window.x, 8);
        EXPECT_EQ(window.y, c.y);
        EXPECT_EQ(window.width, 624);
        EXPECT_EQ(window.height, static_cast<std::int32_t>(16 * c.visible + 74));
        bool arrows = false;
        for (const auto& hit : window.hits)
            if (hit.id == KeybindWindow::up_code) arrows = true;
        EXPECT_EQ(arrows, c.column);
    }
}

TEST(KeybindWindow, CapturingStoringAndCancelling) {
    Bench bench;
    bench.click_line(KeyAction::help);
    EXPECT_EQ(bench.window.capture, KeyAction::help);
    EXPECT_EQ(bench.window.status, KeybindStatus::press_key);
    EXPECT_EQ(vlm::app::keybind_status_text(bench.window.status, {}, Language::de),
              vlm::app::to_game_charset("NEUE TASTE DRÜCKEN, ESC BRICHT AB"));
    // A plain Escape cancels; it is not taken as the key.
    bench.key(key_of(Kind::escape));
    // The capture is empty when no key is awaited; this tests for emptiness, not for a particular
    // action.
    EXPECT_FALSE(bench.window.capture);
    EXPECT_EQ(bench.window.status, KeybindStatus::none);
    EXPECT_TRUE(bench.window.is_open);
    EXPECT_TRUE(bench.settings.keys.empty());
    // A right click while waiting cancels too; while idle it closes.
    bench.click_line(KeyAction::help);
    vlm::test::right_click_page(bench.window, bench.desktop());
    EXPECT_FALSE(bench.window.capture);
    EXPECT_TRUE(bench.window.is_open);
    // A new key is stored and reported once.
    bench.click_line(KeyAction::help);
    bench.key(key_of(Kind::function, 2));
    EXPECT_FALSE(bench.window.capture);
    EXPECT_EQ(bench.window.status, KeybindStatus::saved);
    // Settings hold the binding as text, action name to key name; at throws if nothing was stored,
    // which also fails the test.
    EXPECT_EQ(bench.settings.keys.at("help"), "f2");
    EXPECT_EQ(bench.changes, 1);
    vlm::test::right_click_page(bench.window, bench.desktop());
    EXPECT_FALSE(bench.window.is_open);
}

TEST(KeybindWindow, RefusedAndTakenKeysKeepWaiting) {
    Bench bench(Language::en);
    bench.click_line(KeyAction::map_overlay);
    // The overlay takes a single plain letter only.
    bench.key(key_of(Kind::function, 3));
    EXPECT_EQ(bench.window.status, KeybindStatus::single_key);
    EXPECT_EQ(bench.window.capture, KeyAction::map_overlay);
    // H is the help's, which acts on the map screen too.
    bench.key(key_of(Kind::character, 'h'));
    EXPECT_EQ(bench.window.status, KeybindStatus::taken);
    ASSERT_TRUE(bench.window.taken_by);
    const std::string holder = vlm::app::keybind_status_text(KeybindStatus::taken, bench.window.taken_by, Language::en);
    // rfind with position 0 is a starts-with test. The prefix is 7 characters long, so the size
    // check below demands that something follows it.
    EXPECT_EQ(holder.rfind("TAKEN: ", 0), 0u) << holder;
    EXPECT_GT(holder.size(), 7u);
    EXPECT_EQ(bench.changes, 0);
    // No new click comes first: the refused keys left the capture waiting, so this key goes
    // straight to it.
    bench.key(key_of(Kind::character, 'k'));
    EXPECT_EQ(bench.window.status, KeybindStatus::saved);
    EXPECT_EQ(bench.changes, 1);
    // Escape with a modifier held is a key to check, not a cancel.
    bench.click_line(KeyAction::map_overlay);
    bench.key(key_of(Kind::escape, 0, true));
    EXPECT_EQ(bench.window.capture, KeyAction::map_overlay);
    EXPECT_NE(bench.window.status, KeybindStatus::none);
}

TEST(KeybindWindow, AFixedActionIsOnlyShownAndAWaitingCaptureGoesOn) {
    Bench bench;
    bench.click_line(KeyAction::help);
    ASSERT_FALSE(vlm::app::is_rebindable(KeyAction::help_scroll));
    bench.click_line(KeyAction::help_scroll);
    EXPECT_EQ(bench.window.status, KeybindStatus::fixed);
    EXPECT_EQ(bench.window.selected, KeyAction::help_scroll);
    // Clicking the fixed row moves the selection and status, but the next key would still go to
    // help.
    EXPECT_EQ(bench.window.capture, KeyAction::help);
}

TEST(KeybindWindow, ResetOneAndAll) {
    Bench bench;
    bench.click_line(KeyAction::help);
    bench.key(key_of(Kind::function, 2));
    bench.click_line(KeyAction::map_overlay);
    bench.key(key_of(Kind::character, 'k'));
    // Both overrides must exist first: one is removed by its row's button, the other is left for
    // RESET ALL, whose click position counts on 23 visible rows.
    ASSERT_EQ(bench.settings.keys.size(), 2u);
    ASSERT_EQ(bench.changes, 2);
    // The player's key gives the line a reset button, and its click area ends before it.
    const std::int32_t place = place_of(bench.window, bench.desktop(), KeyAction::help);
    bool narrow = false, reset = false;
    for (const auto& hit : bench.window.hits) {
        // x1 is the last pixel inside the area, hence the added 1 for the width.
        if (hit.id == KeybindWindow::line_code + row_of(KeyAction::help)) narrow = hit.x1 - hit.x0 + 1 == 492;
        if (hit.id == KeybindWindow::reset_code + row_of(KeyAction::help)) reset = hit.x0 == 510;
    }
    EXPECT_TRUE(narrow);
    EXPECT_TRUE(reset);
    vlm::test::click_page(bench.window, bench.desktop(), {bench.window.x + 540, bench.window.y + 30 + 16 * place + 8});
    EXPECT_EQ(bench.settings.keys.count("help"), 0u);
    EXPECT_EQ(bench.changes, 3);
    EXPECT_EQ(bench.window.status, KeybindStatus::saved);
    for (const auto& hit : bench.window.hits)
        EXPECT_NE(hit.id, KeybindWindow::reset_code + row_of(KeyAction::help));
    // RESET ALL empties the key map with one change.
    vlm::test::click_page(bench.window, bench.desktop(),
                          {bench.window.x + bench.window.width - 150, bench.window.y + 16 * 23 + 50});
    EXPECT_TRUE(bench.settings.keys.empty());
    EXPECT_EQ(bench.changes, 4);
    // Settings are not passed in here, so this checks that the key map in use dropped the override
    // too, not just the stored copy.
    EXPECT_FALSE(vlm::app::has_key_override(KeyAction::map_overlay));
}

TEST(KeybindWindow, KeysScrollAndCloseWhileIdle) {
    Bench bench;
    const std::uint64_t last = bench.window.rows.size() - bench.window.visible;
    struct Step {
        vlm::ui::KeyInput key;
        std::uint64_t top;
        bool open;
    };
    // The steps share one window, so each starts from the top the previous one left. Page Down
    // moves 22 of 23 visible rows, keeping one in view, and Up at the top stays at 0. Plain Delete
    // closes the window and so must come last; with the modifier it does nothing.
    const Step steps[] = {
        {key_of(Kind::page_down), 22, true}, {key_of(Kind::end), last, true},       {key_of(Kind::home), 0, true},
        {key_of(Kind::up), 0, true},         {key_of(Kind::del, 0, true), 0, true}, {key_of(Kind::del), 0, false},
    };
    for (const Step& step : steps) {
        bench.key(step.key);
        EXPECT_EQ(bench.window.top, step.top);
        EXPECT_EQ(bench.window.is_open, step.open);
    }
    SizedDesktop full;
    // With the backgrounds filled up beforehand, open must report failure through its return
    // value.
    full.fill_backgrounds();
    vlm::app::Settings settings;
    KeybindWindow window;
    EXPECT_FALSE(window.open(full.desktop, Language::en, settings, {}));
}

} // namespace
