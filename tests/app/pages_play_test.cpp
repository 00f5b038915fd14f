// The key help, the message log and the key bindings as a player meets them over a running game:
// keys, clicks and the wheel take the window's input road, on the original screen and a larger one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <vlm/app/help_window.hpp>
#include <vlm/app/insight_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/app/options_records.hpp>
#include <vlm/app/settings.hpp>

#include "pointer_play.hpp"

using namespace vlm;

namespace {

class PagesPlay : public test::PointerPlayFixture {
protected:
    void wheel(int dy) { play(R"({"do":"wheel","dy":)" + std::to_string(dy) + "}\n"); }
    void right_click() { play(test::click_at({4, 4}, R"(,"button":"right")")); }
    void press(int code) { play(R"({"do":"press","code":)" + std::to_string(code) + "}\n"); }
};

const render::Size sizes[] = {{640, 480}, {1280, 960}};

TEST_F(PagesPlay, TheHelpScrollsClosesAndOpensAgainAtItsTop) {
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        start(size);
        const app::HelpWindow& help = game->help_window;
        play(test::key_tap("f1"));
        ASSERT_TRUE(help.shown);
        const std::uint64_t n = help.lines.size(), visible = help.visible;
        ASSERT_LT(visible, n);
        EXPECT_EQ(visible, static_cast<std::uint64_t>(size.height - 106) / 16);
        EXPECT_EQ(help.x, (size.width - 616) / 2);
        play(test::key_tap("down"));
        EXPECT_EQ(help.top, 1u);
        play(test::key_tap("end"));
        EXPECT_EQ(help.top, n - visible);
        play(test::key_tap("down")); // past the end: stays
        EXPECT_EQ(help.top, n - visible);
        wheel(1); // away from the player: up
        EXPECT_EQ(help.top, n - visible - 1);
        play(test::key_tap("pageup"));
        EXPECT_EQ(help.top, n - visible - 1 - std::min(n - visible - 1, visible - 1));
        // OK closes; the help opens again at its top.
        play(test::click_at({help.x + help.w - 48, help.y + 16 * static_cast<std::int32_t>(visible) + 52}));
        EXPECT_FALSE(help.shown);
        play(test::key_tap("f1"));
        ASSERT_TRUE(help.shown);
        EXPECT_EQ(help.top, 0u);
        // Escape with a modifier key is no closing key; without one it is, as are H and a right click.
        play(test::key_tap("escape", R"(,"mods":["shift"])"));
        EXPECT_TRUE(help.shown);
        play(test::key_tap("escape"));
        EXPECT_FALSE(help.shown);
        play(test::key_tap("h"));
        ASSERT_TRUE(help.shown);
        play(test::key_tap("h"));
        EXPECT_FALSE(help.shown);
        play(test::key_tap("h"));
        right_click();
        EXPECT_FALSE(help.shown);
    }
}

TEST_F(PagesPlay, TheLogFiltersJumpsAndOpensAgainWithEveryKind) {
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        start(size);
        // Thirty entries of two lines, the construction ones with a place.
        for (int i = 0; i < 30; ++i) {
            app::LogEntry entry;
            entry.kind = i % 2 ? app::LogKind::construction : app::LogKind::news;
            entry.text = "ENTRY " + std::to_string(i) + " WITH A TEXT THAT IS LONG ENOUGH TO WRAP ONTO A SECOND LINE";
            if (i % 2)
                entry.site = app::LogSite{static_cast<std::int16_t>(20 + i), static_cast<std::int16_t>(30 + i), 0};
            game->session->message_log().add(entry);
        }
        const app::LogWindow& log = game->log_window;
        play(test::key_tap("l"));
        ASSERT_TRUE(log.is_open);
        ASSERT_GE(log.lines.size(), 60u);
        const std::uint64_t last = log.lines.size() - log.visible;
        play(test::key_tap("end"));
        EXPECT_EQ(log.top, last);
        wheel(2);
        EXPECT_EQ(log.top, last - 2);
        // The news button takes its kind out and starts the list at its top.
        play(test::click_at({log.x + 70, log.y + 39}));
        EXPECT_EQ(log.kinds, 30);
        EXPECT_EQ(log.top, 0u);
        for (const app::LogLine& line : log.lines)
            EXPECT_NE(game->session->message_log().at(line.entry).kind, app::LogKind::news);
        play(test::key_tap("l"));
        EXPECT_FALSE(log.is_open);
        play(test::key_tap("l"));
        ASSERT_TRUE(log.is_open);
        EXPECT_EQ(log.kinds, 31);
        // Row 2 is the newest news entry's, without a place: the window stays. Row 1 is the second
        // line of the newest entry, which has one: the map jumps there.
        play(test::click_at({log.x + 300, log.y + 59 + 2 * 16 + 4}));
        EXPECT_TRUE(log.is_open);
        const render::Camera before = game->main_camera;
        play(test::click_at({log.x + 300, log.y + 59 + 16 + 4}));
        EXPECT_FALSE(log.is_open);
        EXPECT_NE(game->main_camera, before);
        play(test::key_tap("l"));
        right_click();
        EXPECT_FALSE(log.is_open);
    }
}

TEST_F(PagesPlay, TheKeyBindingsWaitForAKeyUntilItIsGivenOrCancelled) {
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        start(size);
        const app::KeybindWindow& keys = game->keybind_window;
        press(500);
        ASSERT_TRUE(keys.is_open);
        play(test::key_tap("end"));
        EXPECT_EQ(keys.top, keys.rows.size() - keys.visible);
        play(test::key_tap("home"));
        ASSERT_EQ(keys.top, 0u);
        // Row 1 is the help's, the first action under the first heading.
        ASSERT_EQ(keys.rows[1].kind, app::KeybindRow::action);
        ASSERT_EQ(app::key_bindings()[keys.rows[1].index].action, app::KeyAction::help);
        const render::Point help_row{keys.x + 100, keys.y + 30 + 16 + 8};
        play(test::click_at(help_row));
        EXPECT_EQ(keys.capture, app::KeyAction::help);
        EXPECT_EQ(keys.status, app::KeybindStatus::press_key);
        // Escape and a right click cancel the wait and leave the window open.
        play(test::key_tap("escape"));
        EXPECT_FALSE(keys.capture);
        EXPECT_EQ(keys.status, app::KeybindStatus::none);
        EXPECT_TRUE(keys.is_open);
        play(test::click_at(help_row));
        right_click();
        EXPECT_FALSE(keys.capture);
        EXPECT_TRUE(keys.is_open);
        // The next key is the help's: it is stored, and the row's reset button puts it back.
        play(test::click_at(help_row));
        play(test::key_tap("f7"));
        EXPECT_FALSE(keys.capture);
        EXPECT_EQ(keys.status, app::KeybindStatus::saved);
        EXPECT_EQ(game->settings_copy.keys.at("help"), "f7");
        play(test::click_at({keys.x + 540, help_row.y}));
        EXPECT_TRUE(game->settings_copy.keys.empty());
        EXPECT_EQ(keys.status, app::KeybindStatus::saved);
        // Idle, a right click closes; the window opens again idle at its top.
        right_click();
        EXPECT_FALSE(keys.is_open);
        press(500);
        ASSERT_TRUE(keys.is_open);
        EXPECT_EQ(keys.status, app::KeybindStatus::none);
        EXPECT_FALSE(keys.selected);
        EXPECT_EQ(keys.top, 0u);
        play(test::key_tap("escape"));
        EXPECT_FALSE(keys.is_open);
    }
}

// The click that closes a page is the page's: held down as long as a player holds it, the left
// button starts no track under it and the right one closes no tool.
TEST_F(PagesPlay, TheClickThatClosesAPageLeavesTheToolBelowAlone) {
    constexpr int held = 6; // frames, about a tenth of a second
    const std::string hold = ",\"hold\":" + std::to_string(held);
    const std::string right = R"(,"button":"right")" + hold;
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        start(size);
        app::LogEntry entry;
        entry.kind = app::LogKind::construction;
        entry.text = "BUILT";
        entry.site = app::LogSite{40, 40, 0};
        game->session->message_log().add(entry);
        if (!find(256)) click_on(128); // the rail tab's page, then its rail tool
        click_on(256);
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
        const app::HelpWindow& help = game->help_window;
        const app::LogWindow& log = game->log_window;
        const app::KeybindWindow& keys = game->keybind_window;
        const auto bottom = [](std::int32_t y, std::uint64_t rows, std::int32_t below) {
            return y + 16 * static_cast<std::int32_t>(rows) + below;
        };
        struct Case {
            const char* what;
            std::string open;
            std::function<std::string()> close;
            std::function<bool()> shown;
        };
        const Case cases[] = {
            {"help, OK", test::key_tap("f1"),
             [&] {
                 return test::click_at({help.x + help.w - 48, bottom(help.y, help.visible, 52)}, hold);
             },
             [&] { return help.shown; }},
            {"help, right click", test::key_tap("f1"),
             [&] {
                 return test::click_at({300, 200}, right);
             },
             [&] { return help.shown; }},
            {"log, an entry's line", test::key_tap("l"),
             [&] {
                 return test::click_at({log.x + 300, log.y + 63}, hold);
             },
             [&] { return log.is_open; }},
            {"log, OK", test::key_tap("l"),
             [&] {
                 return test::click_at({log.x + log.width - 48, bottom(log.y, log.visible, 80)}, hold);
             },
             [&] { return log.is_open; }},
            {"log, right click", test::key_tap("l"),
             [&] {
                 return test::click_at({300, 200}, right);
             },
             [&] { return log.is_open; }},
            {"key bindings, OK",
             R"({"do":"press","code":500})"
             "\n",
             [&] {
                 return test::click_at({keys.x + keys.width - 48, bottom(keys.y, keys.visible, 52)}, hold);
             },
             [&] { return keys.is_open; }},
            {"key bindings, right click",
             R"({"do":"press","code":500})"
             "\n",
             [&] {
                 return test::click_at({300, 200}, right);
             },
             [&] { return keys.is_open; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            play(c.open);
            ASSERT_TRUE(c.shown());
            const test::LogCapture captured;
            play(c.close());
            EXPECT_FALSE(c.shown());
            EXPECT_TRUE(game->window_manager->is_open("tool_rail"));
            EXPECT_TRUE(captured.lines_with("tool 0: press at").empty());
            if (!game->window_manager->is_open("tool_rail")) click_on(256);
        }
    }
}

} // namespace

TEST_F(PagesPlay, TheClickThatClosesAnInsightPageLeavesTheToolBelowAlone) {
    const std::string hold = R"(,"hold":6)";
    const std::string right = R"(,"button":"right")" + hold;
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        start(size);
        const app::InsightWindow& page = game->insight_window;
        if (!find(256)) click_on(128); // the rail tab's page, then its rail tool
        click_on(256);
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
        const auto ok = [&] {
            return test::click_at({page.x + app::InsightWindow::window_width - 48, page.y + page.height - 21}, hold);
        };
        const auto anywhere = [&] { return test::click_at({300, 200}, right); };
        struct Case {
            const char* what;
            int press;
            std::function<std::string()> close;
        };
        const Case cases[] = {
            {"vehicles, OK", 503, ok}, {"vehicles, right click", 503, anywhere}, {"stations, OK", 504, ok},
            {"history, OK", 505, ok},  {"history, right click", 505, anywhere},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            press(c.press);
            ASSERT_TRUE(page.is_open);
            const test::LogCapture captured;
            play(c.close());
            EXPECT_FALSE(page.is_open);
            EXPECT_TRUE(game->window_manager->is_open("tool_rail"));
            EXPECT_TRUE(captured.lines_with("tool 0: press at").empty());
            if (!game->window_manager->is_open("tool_rail")) click_on(256);
        }
    }
}

TEST_F(PagesPlay, AHeldKeyOpensOrClosesItsPageOnceWhileTheArrowsGoOnRepeating) {
    const auto key = [](std::int32_t scancode, std::uint32_t code, bool down, bool repeat) {
        platform::KeyEvent e;
        e.down = down;
        e.repeat = repeat;
        e.scancode = scancode;
        e.key = code;
        return platform::Event{e};
    };
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        start(size);
        const app::HelpWindow& help = game->help_window;
        const app::LogWindow& log = game->log_window;
        const app::InsightWindow& page = game->insight_window;
        // The platform repeats a held key about every other frame; `shown` must not change on a repeat.
        const auto hold = [&](std::int32_t scancode, std::uint32_t code, const std::function<bool()>& shown) {
            window->handle(key(scancode, code, true, false));
            window->frames(2);
            const bool pressed = shown();
            for (int i = 0; i < 6; ++i) {
                window->handle(key(scancode, code, true, true));
                window->frames(2);
                EXPECT_EQ(shown(), pressed) << "repeat " << i + 1;
            }
            window->handle(key(scancode, code, false, false));
            window->frames(2);
        };
        struct Case {
            const char* what;
            std::int32_t scancode;
            std::uint32_t code;
            std::function<bool()> shown;
        };
        const Case cases[] = {
            {"F1, the key help", 58, SDLK_F1, [&] { return help.shown; }},
            {"L, the message log", 15, SDLK_l, [&] { return log.is_open; }},
            {"V, the vehicle list", 25, SDLK_v, [&] { return page.is_open; }},
            {"G, the history", 10, SDLK_g, [&] { return page.is_open; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            hold(c.scancode, c.code, c.shown);
            EXPECT_TRUE(c.shown()) << "held, the key opens its page once";
            hold(c.scancode, c.code, c.shown);
            EXPECT_FALSE(c.shown()) << "held again, it closes it once";
        }
        // The arrows still repeat in an open page.
        const auto help_shown = [&] { return help.shown; };
        hold(58, SDLK_F1, help_shown);
        ASSERT_TRUE(help.shown);
        hold(81, SDLK_DOWN, help_shown);
        EXPECT_EQ(help.top, 7u) << "the press and its six repeats each scroll a line";
        play(test::key_tap("escape"));
        EXPECT_FALSE(help.shown);
    }
}

// The help's key column ends a character before the descriptions and its footer before the OK
// button, with the keys as they come and with a long key of the player's own, in both languages.
TEST_F(PagesPlay, TheHelpKeepsItsKeysAndFooterApartFromWhatStandsBesideThem) {
    struct Case {
        const char* what;
        app::Language language;
        const char* help_key; ///< the help's own key in the settings, if any
    };
    const Case cases[] = {
        {"German, the keys as they come", app::Language::de, nullptr},
        {"English, the keys as they come", app::Language::en, nullptr},
        {"German, a long own key", app::Language::de, "ctrl+alt+shift+f12"},
        {"English, a long own key", app::Language::en, "ctrl+alt+shift+f12"},
    };
    for (const render::Size size : sizes)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << test::window_name(size));
            app::Settings settings = first_start();
            settings.language = c.language;
            if (c.help_key) settings.keys["help"] = c.help_key;
            start(size, settings);
            const app::HelpWindow& help = game->help_window;
            press(499);
            ASSERT_TRUE(help.shown);
            const render::Framebuffer8& fb = game->screen_desktop->canvas.framebuffer();
            // One colour in the rectangle: no letter reaches into it.
            const auto blank = [&](std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h) {
                for (std::int32_t y = top; y < top + h; ++y)
                    for (std::int32_t x = left; x < left + w; ++x)
                        if (fb.at({x, y}) != fb.at({left, top})) return false;
                return true;
            };
            const auto v = static_cast<std::int32_t>(help.visible);
            EXPECT_TRUE(blank(help.x + help.w - 88, help.y + 16 * v + 41, 8, 22)) << "the footer reaches the OK button";
            for (const std::string& line : app::help_footer_lines(c.language))
                EXPECT_LE(app::game_text_width(line), help.w - 80 - 8 - 16) << line;
            for (std::uint64_t page_top = ~std::uint64_t{0}; page_top != help.top;) {
                page_top = help.top;
                for (std::int32_t i = 0; i < v && help.top + static_cast<std::uint64_t>(i) < help.lines.size(); ++i) {
                    const app::HelpLine& line = help.lines[help.top + static_cast<std::uint64_t>(i)];
                    if (line.kind == app::HelpLine::heading) continue;
                    EXPECT_LE(line.keys.size(), 20u) << line.keys;
                    EXPECT_TRUE(blank(help.x + 176, help.y + 16 * i + 31, 8, 16)) << line.keys << " | " << line.text;
                }
                play(test::key_tap("pagedown"));
            }
            play(test::key_tap("escape"));
            EXPECT_FALSE(help.shown);
        }
}

// A page opened by its code while another is open follows the keys' rule: it opens where it takes
// the input first or puts the other back, else it stays shut; two Escapes leave the map as it was.
TEST_F(PagesPlay, APageOpenedByItsCodeOverAnotherLeavesNothingBehind) {
    const int codes[] = {499, 500, 501, 503}; // help, key bindings, message log, vehicle list
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        start(size);
        // The game stands still: the map changes only where a page leaves something behind.
        game->set_speed(0);
        window->frames(4);
        const render::Framebuffer8& fb = game->screen_desktop->canvas.framebuffer();
        const auto shot = [&] { return std::vector<std::uint8_t>(fb.pixels().begin(), fb.pixels().end()); };
        for (const int first : codes)
            for (const int second : codes) {
                if (first == second) continue;
                SCOPED_TRACE(testing::Message() << "press " << first << ", then " << second);
                press(first);
                ASSERT_TRUE(game->modern_page_open());
                press(second);
                play(test::key_tap("escape"));
                play(test::key_tap("escape"));
                EXPECT_FALSE(game->modern_page_open());
                // What the screen shows equals the map screen drawn whole: nothing of a page is left.
                const std::vector<std::uint8_t> after = shot();
                game->draw_full_map_screen();
                EXPECT_TRUE(after == shot()) << "a page left its picture on the screen";
            }
    }
}

// The key bindings give the help and the message log a letter the name entry also types (its
// keys rest while a name is typed), their own defaults back, and quick save and load named keys.
TEST_F(PagesPlay, TheKeyBindingsGiveEachPageAndQuickSaveAKeyOfItsKind) {
    struct Case {
        app::KeyAction action;
        const char* key;
        const char* stored; ///< the settings file's entry, none when the key is the default again
        const char* done;   ///< what the key logs on the map then
    };
    const Case cases[] = {
        {app::KeyAction::quick_load, "f10", "f10", "quick load: there is no quick save"},
        {app::KeyAction::quick_load, "f9", nullptr, "quick load: there is no quick save"},
        {app::KeyAction::message_log, "k", "k", "message log opened"},
        {app::KeyAction::message_log, "l", nullptr, "message log opened"},
        {app::KeyAction::help, "k", "k", "help opened"},
        {app::KeyAction::help, "h", "h", "help opened"},
        {app::KeyAction::quick_save, "f6", "f6", "quick save written"},
        {app::KeyAction::quick_save, "f5", nullptr, "quick save written"},
    };
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        // No quick save yet: the quick load has none to load.
        std::filesystem::remove_all(user_.path() / "saves");
        start(size, first_start(), true);
        const app::KeybindWindow& keys = game->keybind_window;
        for (const Case& c : cases) {
            const std::string name(app::key_action_name(c.action));
            SCOPED_TRACE(name + " given " + c.key);
            press(500);
            ASSERT_TRUE(keys.is_open);
            std::int32_t m = 0;
            while (static_cast<std::size_t>(m) < keys.rows.size() &&
                   (keys.rows[static_cast<std::size_t>(m)].kind != app::KeybindRow::action ||
                    app::key_bindings()[keys.rows[static_cast<std::size_t>(m)].index].action != c.action))
                ++m;
            ASSERT_LT(static_cast<std::uint64_t>(m), keys.visible) << "the row is on the first page";
            play(test::click_at({keys.x + 100, keys.y + 30 + 16 * m + 8}));
            ASSERT_EQ(keys.capture, c.action);
            play(test::key_tap(c.key));
            EXPECT_EQ(keys.status, app::KeybindStatus::saved);
            play(test::key_tap("escape"));
            ASSERT_FALSE(keys.is_open);
            bool found = false;
            const app::Settings stored = app::load_settings(user_.path() / app::settings_file_name, found);
            ASSERT_TRUE(found);
            if (c.stored) {
                EXPECT_EQ(stored.keys.contains(name) ? stored.keys.at(name) : "", c.stored);
            } else {
                EXPECT_FALSE(stored.keys.contains(name));
            }
            const test::LogCapture log("app=debug");
            play(test::key_tap(c.key));
            EXPECT_EQ(log.lines_with(c.done).size(), 1u);
            if (game->modern_page_open()) play(test::key_tap("escape"));
            ASSERT_FALSE(game->modern_page_open());
        }
    }
}
