/*
 * Drives the rules window built over a rule page: clicks by code, keys, scrolling, locks and
 * painted pixels. A row's index is also the index of its cell and sets its button codes, so tests
 * look up a key's index and derive the rest from it. Drawing fills the window's own picture of the
 * list, paints the visible part on the desktop and returns the hits to click. Some tests call the
 * window directly, and the last one runs it inside a window host with simulated mouse input. Pixel
 * checks use palette indexes and depend on exact cell positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <vlm/app/rule_window.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

#include "../ui/title_fixtures.hpp"

namespace {

using vlm::app::Language;
using vlm::app::RuleMode;
using vlm::app::RulePage;
using vlm::app::RuleWindow;

// Pixels of colour `c` in a rectangle.
std::size_t count(const vlm::render::Framebuffer8& fb, vlm::render::Rect r, std::uint8_t c) {
    std::size_t n = 0;
    // The right and bottom edges are excluded, so a 100 by 11 rectangle holds at most 1100
    // matches. The rectangle must lie within the buffer.
    for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x)
            n += fb.at({x, y}) == c;
    return n;
}

// The index found here serves window.rows, window.cells and the button codes alike. It goes stale
// once a switch with numbers is turned on or off.
int row_of(const RuleWindow& window, std::string_view key) {
    for (std::size_t i = 0; i < window.rows.size(); ++i)
        if (window.rows[i].key == key) return static_cast<int>(i);
    return -1;
}

TEST(RuleWindow, ClicksOnTheOnAndOffButtons) {
    vlm::sim::RuleOptions rules;
    vlm::app::ModernOptions extras;
    RulePage page(rules, Language::en, false, RuleMode::tweaks, nullptr, &extras);
    RuleWindow window(page);
    window.fit({640, 480});
    const int row = row_of(window, "tweak.no_tax");
    ASSERT_GE(row, 0);
    // Each row owns three codes from 2000 + 3 * row: label, ON and OFF. Row 4, for example, has
    // 2012, 2013 and 2014.
    EXPECT_EQ(window.click(2001 + 3 * row), RuleWindow::handled);
    EXPECT_TRUE(rules.tweak_no_tax);
    // ON sets the switch and does not flip it, so a second click is handled but leaves the value
    // alone.
    EXPECT_EQ(window.click(2001 + 3 * row), RuleWindow::handled); // already pressed
    EXPECT_TRUE(rules.tweak_no_tax);
    EXPECT_EQ(window.click(2002 + 3 * row), RuleWindow::handled);
    EXPECT_FALSE(rules.tweak_no_tax);
    // Using a row's button also selects the row for the keyboard.
    EXPECT_EQ(window.selected, row);
    // A label click pins the row's description; a second one releases it.
    window.click(2000 + 3 * row);
    EXPECT_EQ(window.pinned, row);
    // The pinned row's label heads the legend.
    EXPECT_EQ(window.legend()[0], "NO TAX");
    window.click(2000 + 3 * row);
    EXPECT_EQ(window.pinned, -1);
    EXPECT_EQ(window.click(1033), RuleWindow::close);
    EXPECT_EQ(window.click(1500), RuleWindow::nothing);
}

TEST(RuleWindow, SwitchWithNumbersKeepsTheRowsBelowInPlace) {
    vlm::sim::RuleOptions rules;
    vlm::app::ModernOptions extras;
    RulePage page(rules, Language::en, false, RuleMode::tweaks, nullptr, &extras);
    RuleWindow window(page);
    // Looks the row up again on each call, because the number row inserted above shifts its index
    // by one. Only the vertical position has to stay the same.
    const auto below = [&] { return window.cells[static_cast<std::size_t>(row_of(window, "tweak.no_tax"))].y; };
    // The cells are laid out as soon as the window is built, so they can be read before fit.
    const int before = below();
    window.fit({640, 480});
    window.click(2001 + 3 * row_of(window, "tweak.higher_loan_limit"));
    EXPECT_EQ(row_of(window, "tweak.higher_loan_limit.percent"), row_of(window, "tweak.higher_loan_limit") + 1);
    // The new number finds its place without adding a line to the list, so a player's next click
    // still meets the row it was aimed at.
    EXPECT_EQ(below(), before);
    const auto& loan = window.cells[static_cast<std::size_t>(row_of(window, "tweak.higher_loan_limit"))];
    EXPECT_EQ(loan.x, 8); // a switch with numbers starts a line
}

// The owner's lock test in a running game: the simulation says whether a changed value would be
// refused (a switch flipped; a number at its minimum raised to its maximum, else lowered to it).
RulePage::LockTest simulation_lock_test(vlm::sim::Simulation& game) {
    // Holds the simulation by reference, so the game has to outlive the page that keeps this
    // function.
    return [&game](const vlm::sim::OptionInfo& option) {
        // The value to ask about must differ from the current one. A switch that is on asks for 0;
        // a percentage from 1 to 1000 standing at 250 asks for 1, and one standing at 1 asks for
        // 1000.
        std::int32_t value = 0;
        if (option.is_switch())
            value = vlm::sim::option_switch(game.rules, option) ? 0 : 1;
        else
            value = vlm::sim::option_number(game.rules, option) == option.min ? option.max : option.min;
        // The command is only built and asked about, not executed, so looking for locks leaves the
        // game as it is.
        return vlm::app::lock_reason_text(game.rule_lock(vlm::sim::cmd::make_set_rule(option.key, value)));
    };
}

TEST(RuleWindow, RunningGameLocksFromTheSimulation) {
    struct Case {
        const char* what;
        // A project with state 0 and a level of 0 or more is picked but not accepted, and one such
        // project locks the rule. Level -1 means none is picked. The last case guards the
        // boundary, since level 0 counts as picked.
        std::int16_t first_state, first_level, second_state, second_level;
        bool locked;
    };
    // clang-format off
    const Case cases[] = {
        {"none picked",                  0, -1, 0, -1, false},
        {"one accepted",                 1,  3, 0, -1, false},
        {"one accepted, one picked",     1,  3, 0,  2, true},
        {"one picked at level 0",        0,  0, 0, -1, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vlm::sim::World world;
        vlm::sim::GameState state;
        state.super_projects[0].state = c.first_state;
        state.super_projects[0].level = c.first_level;
        state.super_projects[1].state = c.second_state;
        state.super_projects[1].level = c.second_level;
        vlm::sim::Simulation game(state, world, vlm::sim::Rng(1, vlm::sim::RngClock::game), vlm::sim::RuleOptions{});
        // The page edits this copy, so clicks change nothing in the simulation, while the lock
        // test goes on reading the game's own rules. Both start out equal.
        vlm::sim::RuleOptions copy = game.rules;
        RulePage page(copy, Language::en, true, RuleMode::fixes, nullptr, nullptr);
        // Set before the window is built, because the window takes its rows, locks included, from
        // the page at that point.
        page.lock_test = simulation_lock_test(game);
        RuleWindow window(page);
        const auto size = window.fit({640, 480});
        // Drawn at y = 24, a height of 432 ends at 456 and leaves 24 pixels of the 480 below. The
        // width of 428 leaves (640 - 428) / 2 = 106 on each side, the x used for drawing.
        EXPECT_LE(size.height, 432);
        EXPECT_EQ(size.width, 428);
        EXPECT_TRUE(window.scrolls);
        EXPECT_EQ(window.button_rect(1033).x, 140);
        // These two buttons get no area in a running game, and the drawn hits below must leave
        // them out as well.
        EXPECT_EQ(window.button_rect(1032).width, 0);
        EXPECT_EQ(window.button_rect(1034).width, 0);

        const int row = row_of(window, "fix.construction.super_project_cost");
        ASSERT_GE(row, 0);
        // Only rows in view produce hits, so the row is brought into view before drawing.
        window.scroll_to(row);
        vlm::test::DesktopBench bench;
        const auto hits = window.draw(bench.desktop, {106, 24});
        const auto has = [&](std::uint32_t code) {
            return std::any_of(hits.begin(), hits.end(), [&](const vlm::ui::HitEntry& e) { return e.id == code; });
        };
        EXPECT_TRUE(has(1033) && has(1100) && has(1101));
        EXPECT_FALSE(has(1032) || has(1034));
        // An empty entry closes the list of hits.
        EXPECT_EQ(hits.back(), vlm::ui::HitEntry{});
        EXPECT_EQ(window.rows[static_cast<std::size_t>(row)].locked, c.locked);
        // A locked row offers no ON hit, so a real mouse click could not reach the button.
        EXPECT_EQ(has(static_cast<std::uint32_t>(2001 + 3 * row)), !c.locked);
        // The unconditional class locks in every game; a free fix never does.
        EXPECT_TRUE(window.rows[static_cast<std::size_t>(row_of(window, "fix.market.stock_base_prices"))].locked);
        EXPECT_FALSE(window.rows[static_cast<std::size_t>(row_of(window, "fix.land.last_row"))].locked);

        // Dimmed: texts in 199; the pressed OFF button filled with 176 and outlined in 203, the ON
        // button on the window's background outlined in 11.
        const auto& cell = window.cells[static_cast<std::size_t>(row)];
        // Each cell has 15 pixels of label above 18 pixels of buttons, 33 in all. With a width of
        // 100, ON covers columns 0 to 48, column 49 stays free and OFF starts at 50.
        const vlm::render::Rect on{cell.x, cell.y + 15, cell.width / 2 - 1, 18};
        const vlm::render::Rect off{cell.x + cell.width / 2, cell.y + 15, cell.width / 2, 18};
        // The picture holds the list unscrolled, so cell positions apply directly even after
        // scroll_to.
        const auto& picture = window.picture;
        // Colour 187 is the normal text colour; a locked cell must not contain a single pixel of
        // it.
        EXPECT_EQ(count(picture, {cell.x, cell.y, cell.width, 33}, 187) == 0, c.locked);
        EXPECT_EQ(count(picture, {cell.x, cell.y, cell.width, 33}, 199) > 0, c.locked);
        EXPECT_EQ(picture.at({on.x + 2, on.y + 2}), c.locked ? 15 : 11);
        EXPECT_EQ(picture.at({on.x, on.y}), 11);
        EXPECT_EQ(picture.at({off.x + 2, off.y + 2}), c.locked ? 176 : 203);
        EXPECT_EQ(picture.at({off.x, off.y}), 203);

        window.hover(2000 + 3 * row);
        const auto legend = window.legend();
        ASSERT_GE(legend.size(), 2u);
        // The lock reason comes directly after the label. In an unlocked row the second line is
        // some other text.
        EXPECT_EQ(legend[1] == "LOCKED IN THE RUNNING GAME: A SUPER PROJECT IS PICKED BUT NOT", c.locked);
        // A click on a locked switch changes nothing.
        window.click(2001 + 3 * row);
        // The click goes past the hits straight to the window, so the lock has to hold there too.
        // The option starts off, and only an unlocked row turns it on.
        EXPECT_EQ(copy.fix_construction_super_project_cost, !c.locked);
    }
}

TEST(RuleWindow, KeysAndScrolling) {
    vlm::sim::RuleOptions rules;
    RulePage page(rules, Language::en, false, RuleMode::fixes, nullptr, nullptr);
    RuleWindow window(page);
    window.fit({640, 480});
    EXPECT_TRUE(window.key(u'N'));
    EXPECT_EQ(window.selected, 1); // the first row under the first heading
    EXPECT_TRUE(window.key(u'I'));
    EXPECT_EQ(window.pinned, 1);
    EXPECT_TRUE(window.key(u'I'));
    EXPECT_EQ(window.pinned, -1);
    EXPECT_FALSE(window.key(u'Q'));
    // Negative steps scroll toward the end of the list, as a wheel turned toward the player does.
    // The result tells whether the position changed. The sign runs opposite to scroll_rows, where
    // -1 goes up.
    EXPECT_TRUE(window.scroll_by(-2));
    const int two_down = window.scroll;
    window.set_scroll(two_down + 10); // between two row tops
    // From between two rows, one step up stops at the nearest row top above and does not skip a
    // whole row.
    window.scroll_rows(-1);
    EXPECT_EQ(window.scroll, two_down);
    EXPECT_TRUE(window.scroll_by(100)); // back at the top, then nothing more
    EXPECT_EQ(window.scroll, 0);
    // Already at the top, so nothing moves and the caller has no reason to redraw.
    EXPECT_FALSE(window.scroll_by(1));
}

} // namespace

namespace {

TEST(RuleWindow, TintTakesTheNearestMixedColour) {
    // A grey ramp of 256 entries with three equal components each: entry i is the grey i, so the
    // nearest colour to a mixed value is that value's own index.
    std::vector<std::uint8_t> palette(768);
    for (int i = 0; i < 256; ++i)
        palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<std::uint8_t>(i);
    vlm::render::Framebuffer8 fb({4, 1});
    vlm::ui::Canvas canvas(fb);
    for (const auto& [x, colour] : std::vector<std::pair<int, int>>{{0, 100}, {1, 15}, {2, 255}, {3, 0}})
        fb.set({x, 0}, static_cast<std::uint8_t>(colour));
    // The last argument is the share of the old pixel that stays. For 100 that gives 15 x 0.7 +
    // 100 x 0.3 = 40.5, which becomes 41.
    vlm::app::tint_rect(canvas, {0, 0, 4, 1}, 15, palette.data(), 0.3);
    // 15 x 0.7 + v x 0.3, rounded per component: the grey ramp's own index.
    EXPECT_EQ(fb.at({0, 0}), 41);
    // A pixel that already has the tint's colour comes out unchanged: 10.5 + 4.5 = 15.
    EXPECT_EQ(fb.at({1, 0}), 15);
    EXPECT_EQ(fb.at({2, 0}), 87);
    EXPECT_EQ(fb.at({3, 0}), 11);
}

} // namespace

namespace {

TEST(RuleWindow, NewGameBadgeOnItsRowsOnly) {
    vlm::sim::RuleOptions rules;
    vlm::app::ModernOptions extras;
    RulePage page(rules, Language::en, false, RuleMode::tweaks, nullptr, &extras);
    RuleWindow window(page);
    window.fit({640, 480});
    vlm::test::DesktopBench bench;
    // The picture is read only after this call, because drawing is what fills it.
    window.draw(bench.desktop, {116, 24});
    // Samples one pixel near the cell's top right corner, where the badge sits. It reads 187 with
    // a badge and 191 without.
    const auto badge_pixel = [&](std::string_view key) {
        const auto& cell = window.cells[static_cast<std::size_t>(row_of(window, key))];
        return window.picture.at({cell.x + cell.width - 3, cell.y + 1});
    };
    EXPECT_EQ(badge_pixel("tweak.start_capital"), 187);
    EXPECT_EQ(badge_pixel("tweak.no_tax"), 191);
}

} // namespace

namespace {

TEST(RuleWindow, PaintsItsDescriptionsWithEachTextInItsFont) {
    // The 8-pixel font ("ASC16L.M16"), the labels' font ("ASC08L.M08") and the small game font
    // ("ASC08S.M08"), each present or missing.
    struct Case {
        bool grid_font, label_font, game_font;
    };
    const Case cases[] = {
        {true, true, true}, {true, false, true}, {false, true, true}, {true, true, false}, {false, false, false}};
    const vlm::formats::BitmapFont eight = vlm::test::code_font(8);
    // Every byte is non-zero, so any character drawn leaves pixels that can be counted. Both fonts
    // are declared outside the loop because the desktop keeps only pointers to them.
    const vlm::formats::BitmapFont small{"CODE.M08", vlm::formats::FontVariant::small, 8,
                                         std::vector<std::uint8_t>(96 * 8, 0x7E)};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "8-pixel font " << c.grid_font << ", label font " << c.label_font
                                        << ", game font " << c.game_font);
        vlm::test::DesktopBench bench;
        // The slot decides which texts a font serves, and a null slot stands for a font that is
        // missing. Drawing must still work with every slot empty.
        bench.desktop.resources.fonts = {c.grid_font ? &bench.font : nullptr, nullptr, c.label_font ? &eight : nullptr,
                                         c.game_font ? &small : nullptr};
        vlm::sim::RuleOptions rules;
        // Switched on before the window is built so that the list has a number row to inspect.
        rules.tweak_monthly_payment = true;
        vlm::app::ModernOptions extras;
        RulePage page(rules, Language::en, false, RuleMode::tweaks, nullptr, &extras);
        RuleWindow window(page);
        window.fit({640, 480});
        // Set directly instead of through mouse input, so the legend has a row to describe.
        window.hovered = row_of(window, "tweak.no_tax");
        const vlm::render::Point at{116, 24};
        window.draw(bench.desktop, at);
        const auto& fb = bench.fb;
        // Two coordinate systems are used from here on: fb is the whole screen and needs the
        // offset at, while picture starts at the list's own corner.
        const auto& picture = window.picture;
        const auto cell = [&](std::string_view key) {
            return window.cells[static_cast<std::size_t>(row_of(window, key))];
        };
        const auto toggle = cell("tweak.no_tax");
        const auto number = cell("tweak.monthly_payment.amount");
        const vlm::render::Rect on{toggle.x, toggle.y + 15, toggle.width / 2 - 1, 18};
        const vlm::render::Rect off{toggle.x + toggle.width / 2, toggle.y + 15, toggle.width / 2, 18};

        // The frame and background of a window description: no title bar under the title.
        EXPECT_EQ(fb.at({at.x, at.y}), 187);
        EXPECT_EQ(fb.at({at.x + 1, at.y + 1}), 144);
        // 100 x 11 = 1100, so every pixel of the strip must have the background colour.
        EXPECT_EQ(count(fb, {at.x + 9, at.y + 10, 100, 11}, 15), 1100u);
        // The list lies on the window's background; the OFF button of a switch that is off is pressed.
        EXPECT_EQ(picture.at({4, toggle.y + 20}), 15);
        EXPECT_EQ(picture.at({203, toggle.y + 20}), 15);
        EXPECT_EQ(picture.at({on.x + 2, on.y + 2}), 11);
        EXPECT_EQ(picture.at({off.x + 2, off.y + 2}), 203);

        // Title, headings, values and captions take the 8-pixel font; labels their own; badge and
        // legend the small game font.
        EXPECT_EQ(count(fb, {at.x + 8, at.y + 2, 392, 20}, 187) > 0, c.grid_font);
        EXPECT_EQ(count(picture, {8, window.cells[0].y, 392, 26}, 187) > 0, c.grid_font);
        // The line belonging to the heading is drawn with the heading's font present and
        // disappears together with the text when it is missing.
        EXPECT_EQ(count(picture, {8, window.cells[0].y + 13, 392, 1}, 11) > 0, c.grid_font);
        EXPECT_EQ(count(picture, {toggle.x + 1, toggle.y + 1, toggle.width - 2, 11}, 187) > 0, c.label_font);
        EXPECT_EQ(count(picture, {number.x, number.y + 15, number.width, 18}, 187) > 0, c.grid_font);
        // The switch is off, so ON carries its caption in the normal 187, while the pressed OFF
        // button uses 191 for its own.
        EXPECT_EQ(count(picture, on, 187) > 0, c.grid_font);
        EXPECT_EQ(count(picture, off, 191) > 0, c.grid_font);
        const auto badge = cell("tweak.start_capital");
        // Without the small font the whole badge is left out, and the pixel keeps the cell's 191.
        EXPECT_EQ(picture.at({badge.x + badge.width - 3, badge.y + 1}), c.game_font ? 187 : 191);
        // The legend starts 37 pixels below the list view and takes 10 pixels for each reserved
        // line.
        const vlm::render::Rect legend{at.x + 8, at.y + window.view_height + 37, 392,
                                       10 * static_cast<std::int32_t>(window.legend_room)};
        EXPECT_EQ(count(fb, legend, 187) > 0, c.game_font);
    }
}

} // namespace

namespace {

using vlm::app::ModalWindow;
using vlm::app::WindowAction;

// Keeps the host from repainting when the window reports that nothing changed.
WindowAction redraw_if(bool changed) {
    return changed ? WindowAction::redraw : WindowAction::keep;
}

// The rules window as its owner hosts it: the window paints itself and answers its own hits.
ModalWindow hosted(RuleWindow& window, vlm::ui::Desktop& desktop, vlm::render::Point at) {
    ModalWindow w;
    w.name = "rules";
    w.background_id = 2007;
    w.at = at;
    w.size = {window.width, window.height};
    w.title = "PATCHES";
    // Painting and hit collection are one step, so the hits always match the list as last drawn.
    // The window and desktop are held by reference and must outlive the hosted window.
    w.hits = [&window, &desktop](vlm::render::Point origin) { return window.draw(desktop, origin); };
    // The cast relies on click results and WindowAction sharing the same numeric values;
    // reordering either enum would change what the host does.
    w.on_button = [&window](std::int32_t code) { return static_cast<WindowAction>(window.click(code)); };
    w.on_hover = [&window](std::int32_t code) { return redraw_if(window.hover(code)); };
    w.on_wheel = [&window](std::int32_t steps, vlm::render::Point) { return redraw_if(window.scroll_by(steps)); };
    // Polling lets a held thumb follow the mouse wherever it goes. The window's position is passed
    // along because the input holds screen coordinates.
    w.on_poll = [&window, at](vlm::ui::Desktop& d) { return redraw_if(window.drag(d.input, at)); };
    return w;
}

TEST(RuleWindow, ThumbDragWheelAndArrowsThroughTheHost) {
    vlm::test::DesktopBench bench;
    vlm::sim::RuleOptions rules;
    RulePage page(rules, Language::en, false, RuleMode::fixes, nullptr, nullptr);
    RuleWindow window(page);
    window.fit({640, 480});
    ASSERT_TRUE(window.scrolls);
    const vlm::render::Point at{106, 24};
    vlm::app::WindowHost host;
    host.open(bench.desktop, hosted(window, bench.desktop, at));
    auto& input = bench.desktop.input;
    // Plays one frame at a point relative to the window. The mouse moves before the button
    // changes, so a press lands at the new point, and a button event is sent only when the state
    // differs from the last frame.
    const auto frame = [&](vlm::render::Point p, bool down) {
        input.move_to({at.x + p.x, at.y + p.y});
        if (down != input.left_down) input.set_button(false, down);
        EXPECT_TRUE(host.update(bench.desktop));
    };
    // The thumb starts at the track's top; its outline shows whether it is held.
    const auto outline = [&] { return bench.fb.at({at.x + 407, at.y + 50}); };
    EXPECT_EQ(outline(), 144);

    // Taking hold of the thumb changes its outline but must not move the list.
    frame({413, 52}, true);
    EXPECT_TRUE(window.thumb_pressed);
    EXPECT_EQ(outline(), 183);
    EXPECT_EQ(window.scroll, 0);
    frame({413, 92}, true);
    const int dragged = window.scroll;
    EXPECT_GT(dragged, 0);
    // The host's hits follow the redrawn list: the first row's label is out of view.
    EXPECT_FALSE(std::any_of(host.hits.begin(), host.hits.end(), [](const auto& e) { return e.id == 2003; }));
    // The pointer is also well to the left of the track. A held thumb keeps following, and the
    // position stops at max_scroll.
    frame({300, 470}, true); // far below the track: the end of the list
    EXPECT_EQ(window.scroll, window.max_scroll());
    frame({413, 30}, true); // back above the track
    EXPECT_EQ(window.scroll, 0);
    frame({413, 30}, false);
    EXPECT_FALSE(window.thumb_pressed);
    EXPECT_EQ(outline(), 144);
    frame({413, 92}, false); // no longer held: nothing moves
    EXPECT_EQ(window.scroll, 0);

    // The wheel turned toward the player scrolls down two rows; the down arrow one more.
    EXPECT_TRUE(host.wheel(bench.desktop, -2, {at.x + 200, at.y + 100}));
    const int wheeled = window.scroll;
    EXPECT_GT(wheeled, 0);
    // The arrow needs a press and a release to count as a click, hence two frames at the same
    // point.
    frame({413, window.view_height + 18}, true);
    frame({413, window.view_height + 18}, false);
    EXPECT_GT(window.scroll, wheeled);
    host.close(bench.desktop);
}

} // namespace
