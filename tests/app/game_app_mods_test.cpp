// The mods page, the mods' dialogs and their messages in the game application, over the generated
// game folder with mods written into the test's user folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/mod_dialog.hpp>
#include <vlm/app/mods_page.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/input_router.hpp>

#include "allocation_count.hpp"
#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "mods_fixture.hpp"
#include "pointer_play.hpp"
#include "script_host.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;
constexpr std::uint16_t mods_row = 170;
constexpr std::int32_t ok_button = 1035;

class GameAppMods : public test::GameAppOverGeneratedData {
protected:
    std::filesystem::path mods_dir() const { return user_.path() / "mods"; }

    /// A mod with a ui script and the text of its answer message; other keys show as "[key]".
    void write_ui_mod(const std::string& id, const std::string& lua) {
        const std::string texts = R"({"mod":{"answer":"ANSWER %1 %2","opened":"OPENED %1"}})";
        test::write_mod(mods_dir(), id, "1.0.0",
                        R"(,"api":"1.0","contents":{"texts":"texts","scripts":{"ui":"ui.lua"}})",
                        {{"ui.lua", lua}, {"texts/de.json", texts}, {"texts/en.json", texts}});
    }

    /// The application over the mods written so far, after its first frame; with `map` in a new
    /// game on the first map.
    std::unique_ptr<app::GameApp> start(bool map, app::Settings settings = first_start()) {
        mods_ = std::make_shared<const app::GameMods>(mods_dir(), "de", settings.mods);
        auto a = make_app(settings);
        a->frame(frame_us, false);
        if (map) {
            EXPECT_TRUE(a->new_game(0));
        }
        return a;
    }

    static void key(app::GameApp& a, ui::KeyInput key) {
        a.screen_desktop->input.push_key(key);
        a.frame(frame_us, false);
    }
    static void character(app::GameApp& a, char c) { key(a, {ui::KeyKind::character, static_cast<std::uint8_t>(c)}); }
    /// The shown window's button as a click on it does it.
    static void click(app::GameApp& a, std::int32_t code) {
        ASSERT_TRUE(a.window_host.window);
        a.window_host.apply(*a.screen_desktop, a.window_host.window->on_button(code));
    }
    static std::string shown_name(const app::GameApp& a) {
        return a.window_host.window ? a.window_host.window->name : std::string();
    }
    static int row_of(const app::ModsPage& page, const std::string& id) {
        for (std::size_t i = 0; i < page.rows.size(); ++i)
            if (page.rows[i].id == id) return static_cast<int>(i);
        return -1;
    }
};

/// A ui mod that asks once the map screen opens and tells the answer with the field's value.
std::string asking_script(const std::string& dialog) {
    return "vlm.on('ui.screen_opened', function(ev)\n"
           "  if ev.name ~= 'map' then return end\n"
           "  vlm.ui.dialog{" +
           dialog +
           ", on_close = function(button, values) vlm.ui.message('answer', button, values.n or 0) end}\n"
           "end)";
}

} // namespace

// The maps of the mods that memory runs out for are named with that, not with the library's own
// text; with the memory there the mod's map is offered.
TEST_F(GameAppMods, TheMapsOfTheModsThatMemoryRunsOutForSaySo) {
    const std::filesystem::path original = *folder_ / "game" / "editions" / "de-twin" / "files" / "MAP01";
    const std::filesystem::path map = test::write_mod(mods_dir(), "harbours", "1.0.0", "") / "maps" / "Harbour";
    std::filesystem::create_directories(map);
    for (const auto& entry : std::filesystem::directory_iterator(original))
        std::filesystem::copy_file(entry.path(), map / entry.path().filename());
    test::write_file(map / "map.json", R"({"name":{"de":"HAFEN"}})");
    const app::GameMods mods(mods_dir(), "de", app::ModChoices{});
    const std::size_t maps = data_->game_data.maps.size();
    const test::LogCapture log;
    {
        // MR.DAT, the largest map file, is the first buffer this large.
        const test::RefusedAllocations full(32768);
        app::add_mods(*data_, *folder_ / "game", mods);
    }
    EXPECT_EQ(log.lines_with("the maps of the mods cannot be read: not enough memory").size(), 1u);
    EXPECT_EQ(data_->game_data.maps.size(), maps);
    app::add_mods(*data_, *folder_ / "game", mods);
    ASSERT_EQ(data_->game_data.maps.size(), maps + 1);
    EXPECT_EQ(data_->game_data.maps.back().mod, "harbours");
    // The other tests of the suite see the game's own maps only.
    data_->game_data.maps.resize(maps);
}

TEST_F(GameAppMods, ThePageOpensOverTheTitleOrTheRunningGame) {
    struct Case {
        bool map;
        const char* logged;
        bool menu_after;
    };
    // clang-format off
    const Case cases[] = {
        {false, "mod manager opened: 2 entries", true},
        {true,  "mod manager opened: 2 entries (running game: game-changing mods locked)", false},
    };
    // clang-format on
    test::write_mod(mods_dir(), "alpha", "1.0.0", "");
    test::write_rules_mod(mods_dir(), "beta", "fix.land.last_row", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        const test::LogCapture log("app=info");
        const auto a = start(c.map);
        a->frame(frame_us, false);
        const std::shared_ptr<const app::GameMods> installed = a->run_options.mods;
        a->press(mods_row);
        const std::vector<std::string> opened = log.lines_with("mod manager opened: ");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened[0].ends_with(c.logged)) << opened[0];
        ASSERT_EQ(shown_name(*a), "mods");
        EXPECT_EQ(a->window_host.window->at, a->window_origin({600, 362}));
        EXPECT_FALSE(a->title_flow.menu_open);
        ASSERT_TRUE(a->mods_page);
        EXPECT_EQ(a->mods_page->running_game, c.map);
        // The game-changing mod is locked in the running game only.
        const int beta = row_of(*a->mods_page, "beta");
        ASSERT_GE(beta, 0);
        EXPECT_EQ(a->mods_page->is_locked(a->mods_page->rows[static_cast<std::size_t>(beta)]), c.map);

        // OK without a change: the page goes, the installed mods stay, the menu comes back on the
        // title screen only.
        click(*a, ok_button);
        EXPECT_FALSE(a->window_host.window);
        EXPECT_FALSE(a->mods_page);
        EXPECT_EQ(a->run_options.mods, installed);
        EXPECT_TRUE(log.lines_with("mod selection changed").empty());
        EXPECT_EQ(a->title_flow.menu_open, c.menu_after);
    }
}

// Over a running game the page and the support bundle's window are wider than the map area at
// 640 x 480; they open whole on the canvas, and their buttons answer where they are drawn.
TEST_F(GameAppMods, ThePageAndTheSupportBundleStayOnTheCanvasOverTheGame) {
    for (const render::Size canvas : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(canvas.width);
        const auto a = start(true);
        a->set_canvas(canvas);
        a->frame(frame_us, false);
        test::ForwardingHost host(*a, canvas);
        const auto on_canvas = [&](const char* name) {
            ASSERT_EQ(shown_name(*a), name);
            const app::ModalWindow& w = *a->window_host.window;
            EXPECT_GE(w.at.x, 0);
            EXPECT_GE(w.at.y, 0);
            EXPECT_LE(w.at.x + w.size.width, canvas.width);
            EXPECT_LE(w.at.y + w.size.height, canvas.height);
            // The frame's left edge is drawn.
            EXPECT_EQ(a->framebuffer.at({std::max(w.at.x, 0), w.at.y + w.size.height / 2}), 187);
        };
        const auto click_at = [&](std::int32_t x, std::int32_t y) {
            const render::Point at = a->window_host.window->at;
            test::play_script(*a, host,
                              "{\"do\":\"click\",\"x\":" + std::to_string(at.x + x) +
                                  ",\"y\":" + std::to_string(at.y + y) + "}\n");
        };
        test::play_script(*a, host, "{\"do\":\"press\",\"code\":170}\n");
        on_canvas("mods");
        click_at(118 + 80, 332 + 11); // SUPPORT BUNDLE
        on_canvas("support_bundle");
        click_at(480 + 32, 246 + 11); // OK
        EXPECT_EQ(shown_name(*a), "mods");
    }
}

TEST_F(GameAppMods, AChangedSelectionLoadsTheInstalledModsAgain) {
    struct Case {
        const char* what;
        std::function<void(app::GameApp&)> change;
        bool reloaded;
    };
    const auto select = [](app::GameApp& a, const std::string& id) {
        const int row = row_of(*a.mods_page, id);
        ASSERT_GE(row, 0) << id;
        a.mods_page->select(row);
    };
    const Case cases[] = {
        {"nothing", [](app::GameApp&) {}, false},
        {"a mod switched off",
         [&](app::GameApp& a) {
             select(a, "plain");
             character(a, 'e');
         },
         true},
        {"only a setting: the first value clicked one step on",
         [&](app::GameApp& a) {
             select(a, "conf");
             character(a, 's');
             click(a, 1000);
         },
         true},
    };
    test::write_mod(mods_dir(), "conf", "1.0.0",
                    R"(,"settings":[{"id":"level","name":"Level","type":"int","default":1,"min":1,"max":3}])");
    test::write_mod(mods_dir(), "plain", "1.0.0", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::LogCapture log("app=info");
        const auto a = start(false);
        const std::shared_ptr<const app::GameMods> installed = a->run_options.mods;
        a->press(mods_row);
        ASSERT_EQ(shown_name(*a), "mods");
        c.change(*a);
        ASSERT_EQ(shown_name(*a), "mods");
        character(*a, 'q'); // back from the settings view, nothing on the list
        click(*a, ok_button);
        EXPECT_FALSE(a->mods_page);
        EXPECT_EQ(log.lines_with("mod selection changed: loading the installed mods again").size(),
                  c.reloaded ? 1u : 0u);
        EXPECT_EQ(a->run_options.mods != installed, c.reloaded);
        EXPECT_EQ(a->run_options.mods->choices().enabled, a->settings_copy.mods.enabled);
        EXPECT_EQ(a->run_options.mods->choices().defaults, a->settings_copy.mods.defaults);
        EXPECT_EQ(a->art_reload_pending, c.reloaded);
        // The new art shows on the next frame.
        a->frame(frame_us, false);
        EXPECT_FALSE(a->art_reload_pending);
        EXPECT_EQ(log.lines_with("cosmetic mods changed: the title screen is drawn again").size(),
                  c.reloaded ? 1u : 0u);
    }
    // The stepped setting is the player's choice from now on.
    const auto a = start(false);
    a->press(mods_row);
    select(*a, "conf");
    character(*a, 's');
    click(*a, 1000);
    EXPECT_EQ(std::get<std::int64_t>(a->settings_copy.mods.defaults.at("conf").at("level")), 2);
    EXPECT_EQ(a->window_host.window->title, "MODS - M");
}

TEST_F(GameAppMods, TheListScrollsWithTheSelection) {
    app::Settings settings = first_start();
    settings.mods.enabled = std::vector<std::string>{};
    for (int i = 0; i < 14; ++i)
        settings.mods.enabled->push_back("absent" + std::to_string(i));
    const auto a = start(false, settings);
    a->press(mods_row);
    ASSERT_TRUE(a->mods_page);
    ASSERT_EQ(a->mods_page->rows.size(), 14u);
    for (int i = 0; i < 12; ++i)
        character(*a, 'n');
    EXPECT_EQ(a->mods_page->selected, 12);
    // The row buttons follow the scrolled list: still twelve, the first now showing row 1.
    click(*a, 1000);
    EXPECT_EQ(a->mods_page->selected, 1);
    EXPECT_EQ(a->window_host.window->buttons.front().id, 1000);
    // Without settings the settings button keeps the list.
    click(*a, 1033);
    EXPECT_EQ(a->window_host.window->title, "MODS");
    EXPECT_EQ(a->window_host.window->on_key(0x1234), app::WindowAction::keep);
}

TEST_F(GameAppMods, OpeningThePageAgainReplacesIt) {
    test::write_mod(mods_dir(), "alpha", "1.0.0", "");
    const test::LogCapture log("app=info");
    const auto a = start(false);
    a->press(mods_row);
    ASSERT_TRUE(a->mods_page);
    // Over the rules page as over the mods page itself: the shown window closes first.
    a->open_rules(3);
    ASSERT_EQ(shown_name(*a), "rules");
    a->press(mods_row);
    a->press(mods_row);
    EXPECT_EQ(log.lines_with("mod manager opened: 1 entries").size(), 3u);
    ASSERT_EQ(shown_name(*a), "mods");
    ASSERT_TRUE(a->mods_page);
    // The shown window works on the page that is there (a page freed under it would be caught
    // by the address sanitizer).
    character(*a, 'e');
    EXPECT_EQ(a->settings_copy.mods.enabled, std::vector<std::string>{});
    click(*a, ok_button);
    EXPECT_FALSE(a->mods_page);
    EXPECT_TRUE(a->title_flow.menu_open);
}

TEST_F(GameAppMods, EachClosedWindowTakesOneWaitingStep) {
    const test::LogCapture log("app=debug,mods=info");
    const auto a = start(false);
    a->title_flow.close(*a->screen_desktop);
    a->extras_pending = 7;
    a->bundle_pending = true;
    a->rules_pending = 3;
    a->reopen_menu = true;
    // An Extras entry without a running game has no ui scripts to run it.
    a->after_window();
    EXPECT_EQ(log.lines_with("Extras entry 7 chosen without a ui context").size(), 1u);
    EXPECT_FALSE(a->window_host.window);
    EXPECT_TRUE(a->bundle_pending);
    // The support bundle is written and its window shown; the mods page comes back after it.
    a->after_window();
    EXPECT_EQ(log.lines_with("support bundle written to '" + (user_.path() / "support").string()).size(), 2u);
    ASSERT_EQ(shown_name(*a), "support_bundle");
    EXPECT_EQ(a->window_host.window->at, a->window_origin({560, 282}));
    EXPECT_EQ(a->rules_pending, 3);
    click(*a, 1002);
    EXPECT_EQ(shown_name(*a), "mods");
    EXPECT_EQ(a->rules_pending, 3);
    // The mods page closed, the rules page follows, then the System menu.
    click(*a, ok_button);
    EXPECT_EQ(shown_name(*a), "rules");
    EXPECT_EQ(a->rules_pending, 0);
    EXPECT_FALSE(a->title_flow.menu_open);
    a->window_host.close(*a->screen_desktop);
    EXPECT_TRUE(a->title_flow.menu_open);
    EXPECT_FALSE(a->reopen_menu);
}

TEST_F(GameAppMods, TheDialogsAnswerReachesItsMod) {
    struct Case {
        const char* dialog;
        const char* keys; ///< characters typed; empty: Escape
        const char* logged;
        const char* told;
    };
    // clang-format off
    const Case cases[] = {
        {"title = 'Q', buttons = {{id = 'ok', label = 'OK'}, {id = 'cancel', label = 'Cancel'}}", "",
         "closed with 'cancel' (cancelled)", "ANSWER cancel 0"},
        {"title = 'Q', buttons = {{id = 'yes', label = 'Yes'}, {id = 'no', label = 'No'}}", "",
         "closed with 'no' (cancelled)", "ANSWER no 0"},
        {"title = 'Q'", "",
         "closed with 'ok' (cancelled)", "ANSWER ok 0"},
        {"title = 'Q', fields = {{id = 'n', label = 'N', value = 0, min = 0, max = 9}},"
         " buttons = {{id = 'yes', label = 'Yes'}, {id = 'cancel', label = 'Cancel'}}", "7n ",
         "closed with 'yes'", "ANSWER yes 7"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        std::filesystem::remove_all(mods_dir());
        write_ui_mod("ask", asking_script(c.dialog));
        const test::LogCapture log("app=info,mods=info");
        const auto a = start(true);
        // The dialog waits, and holds the game, until the frame finds nothing else on screen.
        ASSERT_EQ(a->mod_dialogs.size(), 1u);
        EXPECT_EQ(log.lines_with("dialog 1 of mod 'ask' queued: '[Q]', ").size(), 1u);
        EXPECT_TRUE(a->modal_open());
        for (int i = 0; i < 4 && !a->open_dialog; ++i)
            a->frame(frame_us, false);
        ASSERT_EQ(shown_name(*a), "mod_dialog");
        EXPECT_TRUE(a->mod_dialogs.empty());
        EXPECT_EQ(log.lines_with("dialog 1 of mod 'ask' shown").size(), 1u);
        const std::uint64_t ticks = a->session->ticks();
        a->frame(frame_us, false);
        EXPECT_EQ(a->session->ticks(), ticks);

        const std::size_t queued = a->messages.pending.size();
        if (*c.keys == 0) key(*a, {ui::KeyKind::escape, 0});
        for (const char* k = c.keys; *k; ++k)
            character(*a, *k);
        EXPECT_FALSE(a->window_host.window);
        EXPECT_FALSE(a->open_dialog);
        const std::vector<std::string> closed = log.lines_with("dialog 1 of mod 'ask' closed with ");
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_TRUE(closed[0].ends_with(c.logged)) << closed[0];
        // What the mod's handler said is queued as a message, whatever the messages setting.
        EXPECT_EQ(log.lines_with(std::string("message of mod 'ask' (answer): ") + c.told).size(), 1u);
        EXPECT_GE(a->messages.pending.size() + (a->message_open() ? 1u : 0u), queued + 1);
    }
}

TEST_F(GameAppMods, ATicksMessagesComeBeforeItsDialog) {
    write_ui_mod("ask", "vlm.on('ui.screen_opened', function(ev)\n"
                        "  vlm.ui.message('one\\7') vlm.ui.dialog{title = 'T\\1'} vlm.ui.message('two')\n"
                        "end)");
    const test::LogCapture log("app=info,mods=info");
    const auto a = start(true);
    // The texts reach the log made printable.
    EXPECT_EQ(log.lines_with("message of mod 'ask' (one\\x07): [one\\x07]").size(), 1u);
    EXPECT_EQ(log.lines_with("dialog 1 of mod 'ask' queued: '[T\\x01]', 0 field(s), 1 button(s)").size(), 1u);
    int boxes = 0;
    for (int i = 0; i < 12 && !a->open_dialog; ++i) {
        a->frame(frame_us, false);
        if (a->message_open()) {
            EXPECT_FALSE(a->window_host.window);
            ++boxes;
            a->close_message();
        }
    }
    ASSERT_TRUE(a->open_dialog);
    EXPECT_GE(boxes, 2);
    EXPECT_TRUE(a->messages.pending.empty());
}

TEST_F(GameAppMods, LeavingTheGameDropsItsDialogs) {
    struct Case {
        const char* what;
        std::function<void(app::GameApp&)> leave;
    };
    const Case cases[] = {
        {"to the main menu", [](app::GameApp& a) { a.end_to_main_menu(); }},
        {"the replay view ends", [](app::GameApp& a) { a.end_replay_view(); }},
    };
    write_ui_mod("ask", asking_script("title = 'Q'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::LogCapture log("app=info,mods=info");
        const auto a = start(true);
        ASSERT_EQ(a->mod_dialogs.size(), 1u);
        c.leave(*a);
        EXPECT_TRUE(a->mod_dialogs.empty());
        for (int i = 0; i < 4 && a->screen_kind != 0; ++i)
            a->frame(frame_us, false);
        EXPECT_EQ(a->screen_kind, 0);
        EXPECT_TRUE(log.lines_with("dialog 1 of mod 'ask' shown").empty());
    }
    // A dialog shown when its game went finishes without a word to anyone.
    const test::LogCapture log("app=info,mods=info");
    const auto a = start(true);
    for (int i = 0; i < 4 && !a->open_dialog; ++i)
        a->frame(frame_us, false);
    ASSERT_TRUE(a->open_dialog);
    const std::shared_ptr<app::ModDialogState> shown = a->open_dialog;
    a->session.reset();
    a->enter_title_screen();
    EXPECT_FALSE(a->open_dialog);
    a->finish_mod_dialog(*shown);
    EXPECT_TRUE(log.lines_with("closed with").empty());
    EXPECT_TRUE(log.lines_with("without a ui context").empty());
}

TEST_F(GameAppMods, ARebuiltScreenShowsTheDialogAgain) {
    write_ui_mod("ask", asking_script("title = 'Q', fields = {{id = 'n', label = 'N', value = 2, min = 0, max = 9}}"));
    const test::LogCapture log("app=info,mods=info");
    const auto a = start(true);
    for (int i = 0; i < 4 && !a->open_dialog; ++i)
        a->frame(frame_us, false);
    ASSERT_TRUE(a->open_dialog);
    character(*a, '+');
    ASSERT_EQ(a->open_dialog->fields.at(0).value, 3);
    a->set_canvas({800, 600});
    a->frame(frame_us, false);
    for (int i = 0; i < 4 && !a->window_host.window; ++i)
        a->frame(frame_us, false);
    ASSERT_EQ(shown_name(*a), "mod_dialog");
    EXPECT_EQ(log.lines_with("dialog 1 of mod 'ask' shown").size(), 2u);
    EXPECT_EQ(a->open_dialog->fields.at(0).value, 3);
    key(*a, {ui::KeyKind::escape, 0});
    EXPECT_EQ(log.lines_with("message of mod 'ask' (answer): ANSWER ok 3").size(), 1u);
}

TEST_F(GameAppMods, AnExtrasEntryRunsOnceThePageHasClosed) {
    write_ui_mod("extra", "vlm.ui.extras_entry('entry', function() vlm.ui.message('ran') end)");
    const test::LogCapture log("app=info,mods=info");
    const auto a = start(true);
    a->frame(frame_us, false);
    a->press(mods_row);
    ASSERT_TRUE(a->mods_page);
    ASSERT_EQ(a->mods_page->extras.size(), 1u);
    const std::int32_t entry = a->mods_page->extras[0].id;
    character(*a, 'x');
    character(*a, 'e');
    EXPECT_FALSE(a->mods_page);
    EXPECT_EQ(a->extras_pending, 0);
    EXPECT_EQ(log.lines_with("Extras entry " + std::to_string(entry) + " runs").size(), 1u);
    EXPECT_EQ(log.lines_with("message of mod 'extra' (ran): [ran]").size(), 1u);
    // The running game's menu does not come back.
    EXPECT_FALSE(a->title_flow.menu_open);
}

TEST_F(GameAppMods, TheModsHearOfTheGameWindowsThatOpen) {
    write_ui_mod("watch", "vlm.on('ui.window_opened', function(ev) vlm.ui.message('opened', ev.name) end)");
    const test::LogCapture log("app=info,mods=info");
    const auto a = start(true);
    a->frame(frame_us, false);
    ASSERT_TRUE(app::open_by_name(*a, "submenu_trains"));
    EXPECT_EQ(log.lines_with("message of mod 'watch' (opened): OPENED submenu_trains").size(), 1u);
    EXPECT_FALSE(a->messages.pending.empty());
    // A window that does not open is heard of by no one.
    EXPECT_FALSE(app::open_by_name(*a, "no_such_window"));
    EXPECT_TRUE(log.lines_with("OPENED no_such_window").empty());
    // A window opened another way is heard of in the next frame, once.
    const app::WindowEntry* entry = app::find_window_entry("submenu_build");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(a->open_registered(*entry));
    EXPECT_TRUE(log.lines_with("OPENED submenu_build").empty()) << "not from inside the opening";
    a->frame(frame_us, false);
    a->frame(frame_us, false);
    EXPECT_EQ(log.lines_with("message of mod 'watch' (opened): OPENED submenu_build").size(), 1u);
    EXPECT_EQ(log.lines_with("OPENED submenu_trains").size(), 1u) << "told once";
}

// A load that fails leaves the running game going: crash reports still list that game's mods, and
// once the next game replaces it, that one's.
TEST_F(GameAppMods, AFailedLoadLeavesTheRunningGamesModsInCrashReports) {
    test::write_rules_mod(mods_dir(), "rules", "economy.newgame.map_divisor", 5);
    write_ui_mod("watch", "vlm.on('ui.screen_opened', function() end)");
    const test::LogCapture log("app=info,mods=info");
    const auto a = start(true);
    a->frame(frame_us, false);
    ASSERT_TRUE(a->save_slot(1, ""));
    ASSERT_TRUE(a->save_slot(2, ""));
    // Slot 2 holds a game whose freely placed buildings cannot be read.
    const std::filesystem::path broken = app::save_slot_name(a->run_options.dirs, 2) / "VELMORA.JSON";
    save::Sidecar sidecar = save::Sidecar::from_json_text(test::read_file(broken));
    sidecar.extra.set("piece_layer", save::Json::from_int(5));
    test::write_file(broken, sidecar.to_json());

    const auto running = a->session->mods()->status_lines();
    ASSERT_EQ(running.front(),
              (std::pair<std::string, std::string>{
                  "mods.active[1]", "rules 1.0.0 " + a->session->mods()->records()[0].saved.package + " (data only)"}));
    ASSERT_EQ(running.back().first, "mods.ui[1]");
    EXPECT_EQ(app::active_mod_status(), running);
    std::string why;
    EXPECT_FALSE(a->load_slot(2, &why));
    EXPECT_NE(why.find("\"piece_layer\" is not an object"), std::string::npos) << why;
    EXPECT_EQ(app::active_session_mods.load(), a->session->mods());
    EXPECT_EQ(app::active_mod_status(), running);
    // The running game's mods keep the copy up to date.
    a->frame(frame_us, false);
    EXPECT_EQ(app::active_mod_status(), a->session->mods()->status_lines());

    ASSERT_TRUE(a->load_slot(1));
    EXPECT_EQ(app::active_session_mods.load(), a->session->mods());
    EXPECT_EQ(app::active_mod_status(), a->session->mods()->status_lines());
}

// A folder and a zip of the same mod: the shadowed copy's row cannot enable the mod a second
// time, and the usable copy's row still disables and enables it once.
TEST_F(GameAppMods, AShadowedCopyIsNotEnabledTwice) {
    test::write_mod(mods_dir(), "gamma", "1.0.0", "");
    const std::filesystem::path script = user_.path() / "zip.py";
    test::write_file(script, "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('mod.json', '{\"manifest\":1,\"id\":\"gamma\",\"name\":\"M\","
                             "\"version\":\"0.9.0\",\"authors\":[\"A\"],\"license\":\"MIT\",\"game\":\"*\"}')\n");
    test::run_tool_ok({"python3", script.string(), (mods_dir() / "gamma.zip").string()});
    const auto a = start(false);
    test::ForwardingHost host(*a);
    const auto keys = [&](const std::string& letters) {
        std::string steps;
        for (const char c : letters)
            steps += std::string(R"({"do":"key","name":")") + c + "\"}\n";
        test::play_script(*a, host, steps);
    };
    // The mods row of the title screen's menu.
    ASSERT_TRUE(a->title_flow.menu_open);
    std::optional<render::Point> row;
    for (std::int32_t y = 0; y < 480 && !row; y += 2)
        for (std::int32_t x = 0; x < 640 && !row; x += 2)
            if (a->title_flow.item_at({x, y}) == mods_row) row = render::Point{x, y};
    ASSERT_TRUE(row);
    test::play_script(*a, host, fmt::format(R"({{"do":"click","x":{},"y":{}}})", row->x, row->y) + "\n");
    ASSERT_EQ(shown_name(*a), "mods");
    const app::ModsPage& page = *a->mods_page;
    ASSERT_EQ(page.rows.size(), 2u);
    ASSERT_EQ(page.rows[0].id, "gamma");
    ASSERT_TRUE(page.rows[0].enabled);
    ASSERT_EQ(page.rows[1].id, "gamma");
    ASSERT_EQ(page.rows[1].status, app::RowStatus::error) << "the shadowed copy";
    ASSERT_EQ(page.selected, 0);

    const app::ModalWindow& w = *a->window_host.window;
    const render::Rect footer{w.at.x + 16, w.at.y + 252, 71 * 8, 32};
    const std::vector<std::uint8_t> hint = test::pixels_of(a->framebuffer, footer);
    keys("ne");
    EXPECT_EQ(page.selected, 1);
    EXPECT_EQ(a->settings_copy.mods.enabled, std::nullopt) << "no list written";
    EXPECT_EQ(page.message, "Dieses Paket hat Fehler und kann nicht eingeschaltet werden.");
    EXPECT_EQ(app::mods_page_footer(page, true), page.message);
    EXPECT_NE(test::pixels_of(a->framebuffer, footer), hint) << "the footer tells it";

    keys("be");
    EXPECT_EQ(page.selected, 0);
    EXPECT_EQ(a->settings_copy.mods.enabled, std::vector<std::string>{}) << "gamma disabled";
    keys("e");
    EXPECT_EQ(a->settings_copy.mods.enabled, std::vector<std::string>{"gamma"}) << "gamma enabled once";
}

// A loan taken for a long term under a mod's longer longest term falls due when the whole term has
// run, held at the last year a due date carries.
TEST_F(GameAppMods, ALongLoanFallsDueWhenItsWholeTermHasRun) {
    struct Case {
        std::uint32_t term;
        std::uint32_t years_on; // from the year the loan is taken; 0 holds it at 65535
    };
    const Case cases[] = {{3, 3}, {1500, 1500}, {65535, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        std::filesystem::remove_all(mods_dir());
        test::write_mod(mods_dir(), "longloan", "1.0.0",
                        R"(,"api":"1.0","contents":{"rules":["rules/r.json"],"scripts":{"ui":"ui.lua"}})",
                        {{"rules/r.json", R"({"set":{"economy.bank.max_term":65535}})"},
                         {"ui.lua", "local done = false\n"
                                    "vlm.on('ui.window_opened', function(ev)\n"
                                    "  if ev.name ~= 'bank' or done then return end\n"
                                    "  done = true\n"
                                    "  vlm.commands.loan_take{amount = 100, term = " +
                                        std::to_string(c.term) +
                                        "}\n"
                                        "end)"}});
        const auto a = start(true);
        a->frame(frame_us, false);
        sim::GameState& state = a->session->simulation().state;
        // The bank opens on a working day within office hours.
        state.day_type = 0;
        state.office_hours = 0;
        test::ForwardingHost host(*a, {640, 480});
        test::play_script(*a, host, "{\"do\":\"press\",\"code\":142}\n");
        ASSERT_TRUE(a->window_manager->is_open("bank"));
        const std::uint32_t year = state.year;
        // The game stands while the bank is open; the command runs with the next tick after it closes.
        test::play_script(*a, host, test::key_tap("escape"));
        ASSERT_FALSE(a->window_manager->is_open("bank"));
        for (int i = 0; i < 100 && state.loans[0].amount == 0; ++i)
            a->frame(frame_us, false);
        ASSERT_EQ(state.loans[0].amount, 100) << "the mod's loan is granted";
        const std::uint32_t due_year = c.years_on == 0 ? 0xFFFF : year + c.years_on;
        EXPECT_EQ(state.loans[0].due >> 16, due_year);
    }
}
