/*
 * Checks the help page from its list of lines to its behaviour on a drawn desktop. The lines come
 * from build_help_lines, which turns the key table into headings, actions and blanks; HelpWindow
 * lays them out on the canvas, scrolls them and closes. The key tests push keys into the desktop's
 * input queue, call update, and then read the window's public fields or compare the bench's
 * pixels. The expected positions rest on rows of 16 pixels and on 23 visible rows on the default
 * bench.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <vlm/app/help_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/own_texts.hpp>

#include "page_fixtures.hpp"

namespace {

using vlm::app::HelpLine;
using vlm::app::HelpWindow;
using vlm::app::Language;
using vlm::test::key_of;
using vlm::test::SizedDesktop;
using Kind = vlm::ui::KeyKind;

TEST(HelpWindow, LinesFollowTheKeyTableWithoutTheEditor) {
    for (const Language language : {Language::de, Language::en}) {
        SCOPED_TRACE(static_cast<int>(language));
        const std::vector<HelpLine> lines = vlm::app::build_help_lines(language);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().kind, HelpLine::heading);
        std::size_t actions = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const HelpLine& line = lines[i];
            EXPECT_LE(line.text.size(), 49u) << line.text;
            // Holds both ways: an action line has its keys, a heading or blank line has none.
            EXPECT_EQ(line.keys.empty(), line.kind != HelpLine::action) << i;
            // A blank line stands only between groups, right before the next heading.
            if (line.kind == HelpLine::blank) {
                // Has to stop the test here, because with a blank as the last line the next check
                // would read past the end of the vector.
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1].kind, HelpLine::heading);
            }
            if (line.kind == HelpLine::heading && i > 0) {
                EXPECT_EQ(lines[i - 1].kind, HelpLine::blank);
            }
            if (line.kind == HelpLine::action) ++actions;
        }
        std::size_t listed = 0;
        for (const vlm::app::KeyBinding& row : vlm::app::key_bindings())
            if (row.group != vlm::app::KeyGroup::editor) ++listed;
        // A binding that got no line, or a line without a binding, makes the two counts differ.
        EXPECT_EQ(actions, listed);
        const std::string editor(vlm::app::key_group_title(5, language));
        for (const HelpLine& line : lines)
            EXPECT_NE(line.text, editor);
    }
    EXPECT_EQ(vlm::app::build_help_lines(Language::en)[0].text, "MAP AND VIEW");
}

TEST(HelpWindow, GeometryFollowsTheCanvas) {
    const std::size_t n = vlm::app::build_help_lines(Language::en).size();
    // With 23 lines or fewer the 480 pixel cases below would show the whole list and lose their
    // scroll arrows.
    ASSERT_GT(n, 23u);
    // A window is 16 pixels a row plus 74 for the rest: 23 rows give 16 * 23 + 74 = 442.
    const std::int32_t all_rows = static_cast<std::int32_t>(16 * n + 74);
    // With 16 pixels kept free above and below, a canvas 480 high leaves 480 - 32 - 74 = 374
    // pixels, which is 23 whole rows. The window is centred: x = (640 - 616) / 2 = 12 and y = (480
    // - 442) / 2 = 19. At height 100 centring would give y = 5, but the window stays at 16.
    struct Case {
        std::int32_t width, height;
        std::uint64_t visible;
        std::int32_t x, y, h;
    };
    // clang-format off
    const Case cases[] = {
        {640, 480,               23, 12,  19, 442},
        {600, 480,               23, -8,  19, 442}, // narrower than the window: clipped
        {640, 100,               1,  12,  16, 90},  // never fewer than one row, never above 16
        {640, all_rows + 32,     n,  12,  16, all_rows},
        {640, all_rows + 32 + 8, n,  12,  20, all_rows},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        SizedDesktop bench({c.width, c.height});
        HelpWindow help;
        ASSERT_TRUE(help.open(bench.desktop, Language::en));
        EXPECT_EQ(help.visible, c.visible);
        EXPECT_EQ(help.x, c.x);
        EXPECT_EQ(help.y, c.y);
        EXPECT_EQ(help.w, 616);
        EXPECT_EQ(help.h, c.h);
        // The scroll arrows only when the list is longer than the window.
        EXPECT_EQ(help.hits.size(), c.visible < n ? 4u : 2u);
    }
}

TEST(HelpWindow, KeysScrollAndStopAtTheEnds) {
    SizedDesktop bench;
    HelpWindow help;
    ASSERT_TRUE(help.open(bench.desktop, Language::de));
    // The largest top that still fills all 23 rows. The steps below page to 44, so the list must
    // have at least 67 lines.
    const std::uint64_t last = help.lines.size() - 23;
    struct Step {
        vlm::ui::KeyInput key;
        std::uint64_t top;
    };
    const Step steps[] = {
        {key_of(Kind::down), 1},       {key_of(Kind::home), 0},
        {key_of(Kind::page_down), 22}, {key_of(Kind::page_down, 0, true), 44}, // modifiers do not matter here
        {key_of(Kind::page_up), 22},   {key_of(Kind::end), last},
        {key_of(Kind::down), last},    {key_of(Kind::character, 'x'), last},
        {key_of(Kind::home), 0},       {key_of(Kind::up), 0},
    };
    for (const Step& step : steps) {
        bench.desktop.input.push_key(step.key);
        help.update(bench.desktop);
        EXPECT_EQ(help.top, step.top) << static_cast<int>(step.key.kind);
    }
    // At an end nothing is drawn again.
    const std::vector<std::uint8_t> drawn = bench.pixels();
    // The last step left the list at top 0, so scrolling up by 5 has nowhere to go.
    help.scroll(bench.desktop, -5);
    EXPECT_EQ(bench.pixels(), drawn);
    // The wheel's sign is the reverse of scroll's: negative goes down the list, one line a notch.
    // Three notches up from top 2 then stop at 0.
    help.wheel(bench.desktop, -2);
    EXPECT_EQ(help.top, 2u);
    help.wheel(bench.desktop, 3);
    EXPECT_EQ(help.top, 0u);
}

TEST(HelpWindow, ClosesOnItsKeysAndButtonsAndPutsTheScreenBack) {
    struct Case {
        const char* what;
        std::vector<vlm::ui::KeyInput> keys;
        bool closes;
    };
    // Shift does matter for closing, unlike for paging: a shifted Escape leaves the window open.
    const Case cases[] = {
        {"escape", {key_of(Kind::escape)}, true},
        {"delete", {key_of(Kind::del)}, true},
        {"F1", {key_of(Kind::f1)}, true},
        {"h", {key_of(Kind::character, 'h')}, true},
        {"shift escape", {key_of(Kind::escape, 0, true)}, false},
        {"enter", {key_of(Kind::enter)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SizedDesktop bench;
        // Taken before the window opens, so that closing can be compared with the untouched
        // screen.
        const std::vector<std::uint8_t> before = bench.pixels();
        HelpWindow help;
        ASSERT_TRUE(help.open(bench.desktop, Language::en));
        for (const vlm::ui::KeyInput& key : c.keys)
            bench.desktop.input.push_key(key);
        help.update(bench.desktop);
        EXPECT_EQ(help.shown, !c.closes);
        if (c.closes) {
            EXPECT_EQ(bench.pixels(), before);
        }
    }
    {
        SizedDesktop bench;
        const std::vector<std::uint8_t> before = bench.pixels();
        HelpWindow help;
        ASSERT_TRUE(help.open(bench.desktop, Language::en));
        // The down arrow, then OK.
        vlm::test::click_page(help, bench.desktop, {help.x + 590, help.y + 16 * 23 + 12});
        // The rows end 16 * 23 = 368 pixels below the window's top; the arrow is hit 12 pixels
        // further down and OK 50. The close below thus starts from a scrolled list and must still
        // restore the first picture.
        EXPECT_EQ(help.top, 1u);
        vlm::test::click_page(help, bench.desktop, {help.x + help.w - 50, help.y + 16 * 23 + 50});
        EXPECT_FALSE(help.shown);
        EXPECT_EQ(bench.pixels(), before);
    }
    {
        SizedDesktop bench;
        HelpWindow help;
        ASSERT_TRUE(help.open(bench.desktop, Language::en));
        vlm::test::right_click_page(help, bench.desktop);
        EXPECT_FALSE(help.shown);
    }
}

// The help window's footer keeps the game font, 9 pixels a character, and fits left of OK.
TEST(HelpWindow, TheFooterStandsInTheGameFontInsideTheWindow) {
    for (const Language language : {Language::de, Language::en}) {
        SCOPED_TRACE(vlm::app::language_code(language));
        SizedDesktop bench;
        const vlm::test::HintFonts fonts(bench.desktop);
        HelpWindow help;
        ASSERT_TRUE(help.open(bench.desktop, language));
        const std::vector<std::string> lines = vlm::app::help_footer_lines(language);
        // Between these two edges lie 616 - 16 - 80 = 520 pixels, room for 57 characters of 9
        // pixels.
        const std::int32_t left = help.x + 16, ok = help.x + help.w - 80;
        const std::int32_t top = help.y + 16 * static_cast<std::int32_t>(help.visible) + 41;
        vlm::test::expect_hint_lines(bench.fb, left, ok, top, lines, 16, 9, 4);
    }
}

TEST(HelpWindow, AReboundHelpKeyClosesItAndIsNamed) {
    // Must be in place before the footer is built and the keys are pushed, as both follow the
    // current binding.
    const vlm::test::KeyOverrides keys(std::map<std::string, std::string>{{"help", "f2"}});
    EXPECT_EQ(vlm::app::help_footer_lines(Language::en)[1], "CLOSE: ESC, RIGHT CLICK, F2 OR OK");
    EXPECT_EQ(vlm::app::help_footer_lines(Language::de)[1], "SCHLIESSEN: ESC, RECHTSKLICK, F2 ODER OK");
    SizedDesktop bench;
    HelpWindow help;
    ASSERT_TRUE(help.open(bench.desktop, Language::en));
    // The default key has to lose its effect, not just gain a second one beside it.
    bench.desktop.input.push_key(key_of(Kind::character, 'h'));
    help.update(bench.desktop);
    EXPECT_TRUE(help.shown);
    bench.desktop.input.push_key(key_of(Kind::function, 2));
    help.update(bench.desktop);
    EXPECT_FALSE(help.shown);
}

TEST(HelpWindow, StaysClosedWithoutAFreeBackgroundSlot) {
    SizedDesktop bench;
    bench.fill_backgrounds();
    // Taken after the slots are filled, so a window that draws before it finds out that it has no
    // slot would show up as a difference.
    const std::vector<std::uint8_t> before = bench.pixels();
    HelpWindow help;
    EXPECT_FALSE(help.open(bench.desktop, Language::en));
    EXPECT_FALSE(help.shown);
    EXPECT_EQ(bench.pixels(), before);
}

} // namespace
