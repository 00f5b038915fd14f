// The game application's System menu, its program windows, display changes and applied settings,
// over the generated game folder.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "pointer_play.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

// Microseconds for an ordinary frame, about 60 a second. The pause banner test hands in a whole
// second instead where it wants days to go by.
constexpr std::int64_t frame_us = 16'667;

// Gives the tests one make_app() that picks Classic or Modern, title or map screen, whether
// settings are kept on disk, and the language.
class GameAppMenu : public test::GameAppOverGeneratedData {
protected:
    /// The application after its first frame, on the title screen; with `map` on MAP01's map screen.
    std::unique_ptr<app::GameApp> make_app(bool classic, bool map, bool persist = false,
                                           std::optional<app::Language> language = std::nullopt) {
        app::Settings settings = first_start();
        if (classic) app::apply_classic(settings);
        // Set after apply_classic(), so the language asked for stands whatever the Classic
        // settings contain.
        settings.language = language;
        // The qualified name is needed: this class's make_app() hides the fixture's.
        auto made = GameAppOverGeneratedData::make_app(settings, persist);
        made->frame(frame_us, false);
        if (map) {
            EXPECT_TRUE(made->new_game(0));
            made->frame(frame_us, false);
        }
        return made;
    }
};

// Lists the remake rows' codes in menu order, so comparing two lists also checks the order.
std::vector<std::uint16_t> row_codes(const app::GameApp& a) {
    std::vector<std::uint16_t> codes;
    for (const auto& item : a.title_flow.remake_items)
        codes.push_back(item.id);
    return codes;
}

} // namespace

TEST_F(GameAppMenu, RemakeRowsFollowThePresentationAndTheScreen) {
    // One case for each pairing of presentation and screen. The hidden mask 0b0101'0100 has bits
    // 2, 4 and 6 set, counted from 0; only the Modern title screen expects any hidden rows.
    struct Case {
        const char* what;
        bool classic, map;
        std::vector<std::uint16_t> rows;
        std::uint8_t hidden;
    };
    // clang-format off
    const Case cases[] = {
        {"Classic title screen", true,  false, {},                          0},
        {"Classic map screen",   true,  true,  {},                          0},
        {"Modern title screen",  false, false, {168, 169, 170, 171, 172},   0b0101'0100},
        {"Modern map screen",    false, true,  {168, 169, 170},             0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = make_app(c.classic, c.map);
        EXPECT_EQ(row_codes(*a), c.rows);
        EXPECT_EQ(a->title_flow.hidden_rows, c.hidden);
        EXPECT_EQ(a->title_flow.game_running, c.map);
    }
}

// Sends row codes straight to on_menu_item() and reads the request flags, without running a frame,
// so only the immediate effect of a row is checked.
TEST_F(GameAppMenu, RowsOpenTheirWindowsOrAskTheProgram) {
    const test::LogCapture log("app=debug");
    {
        // Classic: the game's own rows open their windows; the remake's rows only log.
        const auto a = make_app(true, true);
        a->on_menu_item(165);
        EXPECT_TRUE(a->window_manager->is_open("speed"));
        // The log writes the code in hexadecimal: 171 is 0xab, and the 200 below is 0xc8.
        a->on_menu_item(171);
        EXPECT_FALSE(a->editor_requested);
        EXPECT_EQ(log.lines_with("menu event 0xab ignored: the Classic System menu has no remake rows").size(), 1u);
        a->on_menu_item(200);
        EXPECT_EQ(log.lines_with("menu event 0xc8 ignored").size(), 1u);
    }
    // The editor and the Classic restart are honoured from the title screen only. With a game on
    // the map screen the same codes must leave the flags unset.
    struct Case {
        const char* what;
        bool map;
        std::uint16_t code;
        bool editor, classic_restart;
    };
    // clang-format off
    const Case cases[] = {
        {"map editor from the title",   false, 171, true,  false},
        {"Classic from the title",      false, 172, false, true},
        {"map editor on the map screen", true, 171, false, false},
        {"Classic on the map screen",    true, 172, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = make_app(false, c.map);
        a->on_menu_item(c.code);
        EXPECT_EQ(a->editor_requested, c.editor);
        EXPECT_EQ(a->classic_restart_requested, c.classic_restart);
        // Either request also ends the present run, so quit_requested must be set exactly when one
        // of the two is.
        EXPECT_EQ(a->quit_requested, c.editor || c.classic_restart);
    }
    // The rules rows reopen the System menu afterwards only when picked on the title screen.
    for (const bool map : {false, true}) {
        const auto a = make_app(false, map);
        a->on_menu_item(168);
        EXPECT_EQ(a->reopen_menu, !map);
    }
}

TEST_F(GameAppMenu, SubmenusAndSystemRequests) {
    for (const bool classic : {false, true}) {
        SCOPED_TRACE(classic ? "Classic" : "Modern");
        const auto a = make_app(classic, true);
        // With no submenu open there is nothing to close, and the call says so by returning false.
        EXPECT_FALSE(a->close_last_submenu());
        ASSERT_TRUE(a->open_registered(*app::find_window_entry("submenu_trains")));
        ASSERT_TRUE(a->open_registered(*app::find_window_entry("submenu_build")));
        // In Classic the trains submenu stays open beside the build submenu. In Modern opening the
        // second one has closed the first.
        EXPECT_EQ(a->window_manager->is_open("submenu_trains"), classic);
        // The submenu opened last goes, here the build submenu in both presentations.
        EXPECT_TRUE(a->close_last_submenu());
        EXPECT_FALSE(a->window_manager->is_open("submenu_build"));
    }
    const auto a = make_app(false, true);
    // Requests 3 and 4 are kept as their own number in rules_pending, and the later one replaces
    // the earlier.
    a->window_context()->system_request(3);
    EXPECT_EQ(a->rules_pending, 3);
    a->window_context()->system_request(4);
    EXPECT_EQ(a->rules_pending, 4);
    // Set by hand first, so that request 2 is seen to clear it.
    a->reopen_menu = true;
    a->window_context()->system_request(2);
    EXPECT_FALSE(a->reopen_menu);
}

TEST_F(GameAppMenu, TheLoadListsDriveBoxCyclesItsDrives) {
    for (const bool classic : {false, true}) {
        SCOPED_TRACE(classic ? "Classic" : "Modern");
        const auto a = make_app(classic, false);
        // The title flow is put directly into the list state with item 161 instead of being
        // clicked through the menu.
        a->title_flow.state = ui::FlowState::list;
        a->title_flow.list_item = 161;
        std::vector<int> drives;
        // Four presses, one more than there are drives, so the step from the last drive back to
        // the first and on is seen.
        for (int i = 0; i < 4; ++i) {
            a->on_menu_item(1000);
            drives.push_back(a->load_drive);
        }
        // Modern counts 1, 2 and then 0 again, starting from drive 0. Classic stays on drive 0 at
        // each press.
        const std::vector<int> expected = classic ? std::vector<int>{0, 0, 0, 0} : std::vector<int>{1, 2, 0, 1};
        EXPECT_EQ(drives, expected);
    }
}

// Checks positions on the plain 640 x 480 title screen, where they can be worked out by hand, and
// then inside the game area of a larger canvas.
TEST_F(GameAppMenu, WindowsAreAnchoredInTheGameArea) {
    const auto title = make_app(false, false);
    app::SystemServices& services = *title->window_context()->system_services();
    // Centred on the canvas: (640 - 432) / 2 = 104 and (480 - 300) / 2 = 90.
    EXPECT_EQ(title->window_origin({432, 300}), (render::Point{104, 90}));
    EXPECT_EQ(services.menu_anchor(0, {320, 200}), (render::Point{160, 140}));
    // Centring a height of 500 in 480 would give -10. The top is held at 0, so the start of a menu
    // that is too tall stays visible.
    EXPECT_EQ(services.menu_anchor(0, {320, 500}).y, 0);
    EXPECT_EQ(services.menu_anchor(165, {100, 500}).y, 0);

    const auto map = make_app(false, true);
    map->set_canvas({1280, 960});
    map->frame(frame_us, false);
    // On the map screen menus are measured from this rectangle and not from the canvas corner. The
    // left edge is the same 136 in for both sizes, while the bottom edge must stay inside the
    // area.
    const render::Rect area = map->extension().centre;
    app::SystemServices& on_map = *map->window_context()->system_services();
    for (const render::Size size : {render::Size{200, 100}, render::Size{400, 470}}) {
        const render::Point at = on_map.menu_anchor(163, size);
        EXPECT_EQ(at.x, area.x + 136);
        EXPECT_LE(at.y + size.height, area.y + area.height);
    }
}

TEST_F(GameAppMenu, AGameIsModifiedOnceACommandRan) {
    const auto title = make_app(false, false);
    EXPECT_FALSE(title->window_context()->system_services()->game_modified());
    const auto a = make_app(false, true);
    app::SystemServices& services = *a->window_context()->system_services();
    EXPECT_FALSE(services.game_modified());
    // One issued command is enough, and no frame has to run before the game counts as modified.
    a->window_context()->issue(test::open_land_drag());
    EXPECT_TRUE(services.game_modified());
    // Back to the title screen: the programmed pause is forgotten with the game.
    a->session_options.pause_armed = true;
    // The year is changed as well as the flag, so the comparison with default options below would
    // notice a reset that only disarmed the pause.
    a->session_options.pause_year = 3;
    services.return_to_title();
    EXPECT_TRUE(a->leave_to_title);
    EXPECT_EQ(a->session_options, app::SessionOptions{});
}

// Follows the generation counter through two changes and a countdown without an answer, then
// covers the fullscreen key during a wait and a change that is kept. Time is passed in through
// tick_display_confirm(), so no frame is needed.
TEST_F(GameAppMenu, DisplayChangesWaitForTheirConfirmation) {
    const test::LogCapture log;
    const auto a = make_app(false, false);
    app::SystemServices& services = *a->window_context()->system_services();
    // The display before any change; it is what must come back when nobody answers.
    const app::DisplayChoice start = a->display_settings();
    const app::DisplayChoice wide{false, app::DisplayFormat::ratio_16_9, {1280, 720}};
    const app::DisplayChoice full{true, app::DisplayFormat::ratio_4_3, {}};

    // The display already set starts nothing.
    services.apply_display(start);
    EXPECT_FALSE(services.display_confirm_seconds());
    EXPECT_EQ(services.display_generation(), 0u);

    // Two changes and no answer: the countdown bumps the generation whenever its whole seconds
    // change, then the display from before the first change comes back (and bumps it once more).
    services.apply_display(wide);
    // Three of the ten seconds pass. The shown number goes from 10 to 7, which raises the
    // generation from 1 to 2.
    a->tick_display_confirm(3'000'000);
    services.apply_display(full);
    // The second change starts the countdown afresh at 10; the three seconds already used do not
    // count against it.
    EXPECT_EQ(services.display_confirm_seconds(), 10);
    const std::uint64_t after_changes = services.display_generation();
    EXPECT_EQ(after_changes, 3u); // two changes and the second shown by the countdown
    // 10 - 5.8 leaves 4.2 seconds, shown as 5 because a started second counts as whole. The
    // generation becomes 4.
    a->tick_display_confirm(5'800'000);
    EXPECT_EQ(services.display_confirm_seconds(), 5); // 4.2 s left
    std::vector<std::uint64_t> generations;
    // The time left goes 3.2, 2.2, 1.2, 0.2, shown as 4, 3, 2, 1, and then runs out. Each step
    // raises the generation by one, the last through the undo, so it ends at 9.
    for (int i = 0; i < 5; ++i) {
        a->tick_display_confirm(1'000'000);
        generations.push_back(services.display_generation());
    }
    EXPECT_EQ(generations, (std::vector<std::uint64_t>{5, 6, 7, 8, 9}));
    EXPECT_FALSE(services.display_confirm_seconds());
    // Two changes were waiting, yet the display from before the first one returns and not the one
    // in between.
    EXPECT_EQ(a->display_settings(), start);
    EXPECT_EQ(log.lines_with("no answer to BEHALTEN? within 10 s, the change is undone").size(), 1u);

    // The fullscreen key while a change waits: undoing it keeps the key's choice.
    services.apply_display(wide);
    a->toggle_fullscreen();
    EXPECT_TRUE(a->settings_copy.fullscreen);
    // The refusal puts the old format back but leaves the fullscreen flag alone, since the player
    // set that with the key and not through the display change.
    services.confirm_display(false);
    EXPECT_TRUE(a->settings_copy.fullscreen);
    EXPECT_EQ(a->settings_copy.display_format, start.format);
    // Kept: the change stays.
    services.apply_display(wide);
    services.confirm_display(true);
    // The change carries its own windowed choice, so keeping it also ends the fullscreen left on
    // from the step above.
    EXPECT_EQ(a->display_settings(), wide);
}

TEST_F(GameAppMenu, WindowSizesFitTheUsableArea) {
    const auto a = make_app(false, false);
    // The canvas is at least the original screen on each side.
    for (const auto& [asked, given] : {std::pair{render::Size{320, 200}, render::Size{640, 480}},
                                       std::pair{render::Size{800, 400}, render::Size{800, 480}},
                                       std::pair{render::Size{1024, 768}, render::Size{1024, 768}}}) {
        a->set_canvas(asked);
        EXPECT_EQ(a->canvas(), given) << asked.width << "x" << asked.height;
    }
    app::SystemServices& services = *a->window_context()->system_services();
    const app::DisplayChoice window{false, app::DisplayFormat::automatic, {}};
    const auto contains = [](const std::vector<render::Size>& sizes, render::Size s) {
        return std::find(sizes.begin(), sizes.end(), s) != sizes.end();
    };
    // Asked before any display information is given, so the size is still on offer.
    EXPECT_TRUE(contains(services.resolutions(window), {1280, 720}));
    // The first argument lists the display's modes, the second is the usable area. A width of 1280
    // no longer fits into 1024, while 1024 x 768 fills the area exactly and is still offered.
    a->set_display_info({{1920, 1080}, {1024, 768}}, {1024, 768});
    EXPECT_FALSE(contains(services.resolutions(window), {1280, 720}));
    EXPECT_TRUE(contains(services.resolutions(window), {1024, 768}));
    // Fullscreen offers the display's own modes of the format.
    EXPECT_EQ(services.resolutions({true, app::DisplayFormat::ratio_16_9, {}}),
              (std::vector<render::Size>{{1920, 1080}}));
}

TEST_F(GameAppMenu, AppliedSettingsReachTheProgram) {
    // Colour-blind overlay colours outside Classic only.
    for (const bool classic : {false, true}) {
        const auto a = make_app(classic, false);
        a->settings_copy.modern.colour_blind = true;
        a->settings_changed();
        EXPECT_EQ(render::colour_blind_overlays(), !classic);
        // The overlay choice is a global one in the renderer, so it is put back for the tests that
        // follow.
        render::set_colour_blind_overlays(false);
    }
    // A magnified main view drops to what the wheel and magnify settings allow.
    struct Case {
        const char* what;
        bool wheel_scrolls;
        int magnify;
        std::int32_t before, after;
    };
    // clang-format off
    const Case cases[] = {
        {"wheel scrolls",      true,  3, 3, 1},
        {"magnify 2",          false, 2, 3, 2},
        {"magnify 5 counts 3", false, 5, 3, 3},
        {"unmagnified",        true,  3, 1, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = make_app(false, true);
        a->main_zoom = {1, c.before};
        a->settings_copy.modern.wheel_scrolls = c.wheel_scrolls;
        a->settings_copy.modern.magnify = c.magnify;
        // The level comes down to the limit and is not raised. With wheel scrolling the limit is
        // 1. Otherwise it is the magnify setting, at most 3: a setting of 2 turns level 3 into 2,
        // and a setting of 5 leaves it at 3.
        a->settings_changed();
        EXPECT_EQ(a->main_zoom.level, c.after);
        EXPECT_EQ(a->wheel_scrolls, c.wheel_scrolls);
    }
}

// Stores settings with some Modern choices, changes only the speed during a Classic run that
// saves, and reads the file back. The new speed must arrive while the stored choices survive.
TEST_F(GameAppMenu, AClassicRunKeepsTheFilesOwnChoices) {
    const fs::path file = user_.path() / "velmora.json";
    app::Settings stored;
    stored.modern.colour_blind = true;
    stored.mods.enabled = std::vector<std::string>{"trams"};
    stored.speed = 20;
    ASSERT_TRUE(app::save_settings(file, stored));
    const auto a = make_app(true, false, true);
    a->settings_copy.speed = 60;
    a->settings_changed();
    bool found = false;
    const app::Settings now = app::load_settings(file, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(now.speed, 60);
    EXPECT_TRUE(now.modern.colour_blind);
    EXPECT_EQ(now.mods.enabled, stored.mods.enabled);
    // The run itself is Classic, but that must not be written, or the next ordinary start would be
    // Classic too.
    EXPECT_FALSE(now.modern.classic);
}

TEST_F(GameAppMenu, AClassicRunWithoutASettingsFileWritesNoneOfItsOwnChoices) {
    // No settings file yet (a windowed first start writes none): F11 in a Classic run is the
    // first change the run saves, and the file gets the player's defaults, not the Classic ones.
    const fs::path file = user_.path() / "velmora.json";
    // The test means something only if the file is missing at the start; an existing one would
    // supply the choices to keep.
    ASSERT_FALSE(fs::exists(file));
    const auto a = make_app(true, true, true);
    test::PlayWindow window(*a, {640, 480});
    window.play(test::key_tap("f11"));
    bool found = false;
    const app::Settings now = app::load_settings(file, found);
    ASSERT_TRUE(found);
    // Compared with a default object and not with fixed values, so the test still holds when a
    // default changes.
    const app::Settings defaults;
    EXPECT_TRUE(now.fullscreen);
    // An empty optional means that the player has chosen no set of mods, which is different from
    // choosing an empty one.
    EXPECT_FALSE(now.mods.enabled.has_value());
    EXPECT_EQ(now.fixes_profile, defaults.fixes_profile);
    EXPECT_EQ(now.modern.ghost_preview, defaults.modern.ghost_preview);
    EXPECT_EQ(now.modern.better_menus, defaults.modern.better_menus);
    EXPECT_FALSE(now.modern.classic);
}

TEST_F(GameAppMenu, TheProgrammedPauseStopsTheClockOnItsDay) {
    const test::LogCapture log;
    const auto a = make_app(false, true);
    app::SessionOptions& pause = a->window_context()->system_services()->session_options();
    // The services hand out the application's own options and not a copy, so arming the pause
    // through the reference takes effect.
    EXPECT_EQ(&pause, &a->session_options);
    pause.pause_armed = true;
    const std::int64_t before = a->session->simulation().tick_count;
    a->frame(frame_us, false);
    // The game starts on the pause's date: one tick runs, then the pause holds the clock.
    EXPECT_EQ(a->session->simulation().tick_count, before + 1);
    // The pause disarms itself when it is reached, so it does not stop the clock a second time.
    EXPECT_FALSE(pause.pause_armed);
    EXPECT_EQ(log.lines_with("programmed pause reached at 001-04-01").size(), 1u);
}

// Takes both ways to a pause through the same steps: bring up the banner, see the date stand still
// for many frames, close the banner and see the date move on.
TEST_F(GameAppMenu, ThePauseBannerHoldsTheClockUntilItIsClosed) {
    // A second of real time a frame at the fastest speed runs the frame's 2000 ticks: a day goes
    // by in a few frames.
    constexpr std::int64_t second_us = 1'000'000;
    // Used twice: as the number of frames in which the date must not move, and as the limit within
    // which it has to move once the banner is gone.
    constexpr int held_frames = 40;
    using Date = std::tuple<int, int, int>;
    const auto date = [](const app::GameApp& a) {
        const sim::GameState& s = a.session->simulation().state;
        return Date(s.year, s.month, s.day);
    };
    struct Case {
        const char* what;
        bool programmed; ///< else a message with "messages" and "auto_pause_messages" on
        const char* log;
    };
    // clang-format off
    const Case cases[] = {
        {"programmed pause", true,  "programmed pause reached at 001-04-01"},
        {"auto-pause",       false, "auto-pause after a message"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::LogCapture log;
        app::Settings settings = first_start();
        settings.speed = 80;
        // Messages are off in the programmed case, so no message can hold the game there, and on
        // in the other case, which needs one to cause the pause.
        settings.messages = !c.programmed;
        const auto a = GameAppOverGeneratedData::make_app(settings);
        // Each shown message is read and closed.
        const auto messages_up = [&] {
            return !a->messages.pending.empty() || a->message_open() ||
                   a->messages.show.state != ui::PictureShow::State::closed;
        };
        const auto read_messages = [&] {
            // Limited to 50 rounds, so a message that does not go away fails the check below
            // instead of looping forever.
            for (int i = 0; i < 50 && messages_up(); ++i) {
                a->close_message();
                a->frame(frame_us, false);
            }
            ASSERT_FALSE(messages_up());
        };
        a->frame(frame_us, false);
        ASSERT_TRUE(a->new_game(0));
        a->frame(frame_us, false);
        if (c.programmed) {
            a->session_options.pause_armed = true;
        } else {
            // The first game's greeting goes before the pause is asked for; then a message of
            // the bank's speaker asks for it.
            read_messages();
            a->settings_copy.modern.auto_pause_messages = true;
            a->queue_message(28, 9, {}, false);
            // This frame brings the queued message up. It is read next, and the banner is expected
            // after the frame that follows.
            a->frame(frame_us, false);
            read_messages();
        }
        a->frame(second_us, false);
        ASSERT_TRUE(a->window_manager->is_open("pause_banner"));
        EXPECT_EQ(log.lines_with(c.log).size(), 1u);
        const Date paused = date(*a);
        for (int i = 0; i < held_frames; ++i)
            a->frame(second_us, false);
        EXPECT_EQ(date(*a), paused);
        EXPECT_TRUE(a->window_manager->is_open("pause_banner"));
        // Any key closes the banner, and the days run again.
        a->screen_desktop->input.push_key({ui::KeyKind::character, 'x'});
        a->frame(frame_us, false);
        EXPECT_FALSE(a->window_manager->is_open("pause_banner"));
        // Stops at the first change of date, so it normally ends well before the limit.
        for (int i = 0; i < held_frames && date(*a) == paused; ++i)
            a->frame(second_us, false);
        EXPECT_NE(date(*a), paused);
    }
}

TEST_F(GameAppMenu, WindowTextsFollowTheGamesLanguage) {
    // English window texts for the German data that translate window 2 only.
    const std::optional<app::OriginalTexts> kept = data_->other_texts;
    app::OriginalTexts english;
    english.own_labels = true;
    // The English set reuses the German window data. What the test distinguishes are the marks in
    // translated, where only index 2 of 8 is set.
    english.windows = data_->assets.fmt;
    english.translated.assign(8, false);
    english.translated[2] = true;
    data_->other_texts = english;
    // Taken after the assignment, so that it refers to the object inside the data, whose address
    // is compared with applied_texts below.
    const app::OriginalTexts& other = *data_->other_texts;
    const std::uint64_t window = 2;
    struct Case {
        const char* what;
        bool classic;
        std::optional<app::Language> language;
        app::Language shown, beyond;
        const char* log;
    };
    // clang-format off
    const Case cases[] = {
        {"the data's language",  false, std::nullopt,      app::Language::de, app::Language::de, "original windows in the data's language (de)"},
        {"English outside Classic", false, app::Language::en, app::Language::en, app::Language::de, "original windows in en ("},
        {"English in Classic",   true,  app::Language::en, app::Language::de, app::Language::de, "original windows in the data's language (de)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::LogCapture log;
        const auto a = make_app(c.classic, false, false, c.language);
        EXPECT_EQ(a->window_context()->text_language(window), c.shown);
        // Index 8 is one past the last mark. The answer has to be the data's language, without
        // reading beyond the list.
        EXPECT_EQ(a->window_context()->text_language(other.translated.size()), c.beyond);
        EXPECT_EQ(log.lines_with(c.log).size(), 1u);
        // A null pointer means that the data's own texts are in use.
        EXPECT_EQ(a->applied_texts, c.shown == app::Language::en ? &other : nullptr);
        // Window 1 is inside the list but not marked as translated, so it stays German even when
        // English is applied.
        EXPECT_EQ(a->window_context()->text_language(1), app::Language::de);
    }
    data_->other_texts = kept;
}

TEST_F(GameAppMenu, ALanguageWithoutItsEditionIsAnnouncedOnce) {
    const test::LogCapture log("app=debug");
    const auto a = make_app(false, false);
    const char* note = "menus in en: no imported edition in that language, a note is shown";
    a->settings_copy.language = app::Language::en;
    a->settings_changed();
    EXPECT_EQ(log.lines_with(note).size(), 1u);
    // Only the volume changes: nothing is announced again.
    a->settings_copy.music_volume = 40;
    // The same change call runs again with the language untouched, so the count must still be 1.
    a->settings_changed();
    EXPECT_EQ(log.lines_with(note).size(), 1u);
    // Back to the data's language: no note.
    a->settings_copy.language = app::Language::de;
    a->settings_changed();
    EXPECT_EQ(log.lines_with("menus in de").size(), 0u);
}

TEST_F(GameAppMenu, TheOptionsPageComesBackAfterTheCanvasChanged) {
    const test::LogCapture log;
    const auto a = make_app(false, true);
    ASSERT_TRUE(a->open_registered(*app::find_window_entry("options")));
    // The canvas changes while the page is open. The page is opened again for the new size by the
    // following frame, which the log line reports.
    a->set_canvas({1024, 768});
    a->frame(frame_us, false);
    EXPECT_EQ(a->canvas(), (render::Size{1024, 768}));
    EXPECT_TRUE(a->window_manager->is_open("options"));
    EXPECT_EQ(log.lines_with("canvas changed: Optionen opened again for 1024x768").size(), 1u);
    // Without the page open a new canvas opens nothing.
    ASSERT_TRUE(a->window_manager->close_one(*a->window_context(), "options"));
    a->set_canvas({800, 600});
    a->frame(frame_us, false);
    EXPECT_FALSE(a->window_manager->is_open("options"));
}

TEST_F(GameAppMenu, WindowsTakeInTheMenuBarAndTheShownPanels) {
    const auto title = make_app(false, false);
    EXPECT_TRUE(title->window_context()->menu_hit_lists().empty());
    EXPECT_TRUE(title->window_context()->panel_hit_lists().empty());

    const auto a = make_app(false, true);
    app::WindowContext& ctx = *a->window_context();
    // Held through the whole loop below, so it also shows that asking for the panels' lists does
    // not disturb the menu's.
    const app::HitListRefs menu = ctx.menu_hit_lists();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0]->front().id, 137u);
    for (const bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual view" : "one view");
        // No frame runs after the switch: the next query must already answer with one list for
        // each shown panel.
        a->set_dual(dual);
        const app::HitListRefs panels = ctx.panel_hit_lists();
        ASSERT_EQ(panels.size(), dual ? 2u : 1u);
        EXPECT_EQ(*panels[0], app::right_panel_hits(0, a->panel_layout(0)));
        if (dual) {
            EXPECT_EQ(*panels[1], app::right_panel_hits(1, a->panel_layout(1)));
        }
        // The menu bar's list handed out in the same poll stays valid.
        EXPECT_EQ(menu[0]->front().id, 137u);
    }
}

TEST_F(GameAppMenu, TheOptionsPageFindsTheLanguagePacksAndAppliesOne) {
    const auto a = make_app(false, false);
    const fs::path folder = a->run_options.dirs.languages;
    // The folder and the pack are written after the application was made, so language_packs() has
    // to find them when asked and not only at the start.
    fs::create_directories(folder);
    test::write_file(folder / "fr.txt", "pack.language = fr\n");
    app::SystemServices& services = *a->window_context()->system_services();
    const auto packs = services.language_packs();
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].code, "fr");
    // settings() gives access to the live settings. Writing the code alone applies nothing yet;
    // settings_changed() does that.
    services.settings().language_pack = "fr";
    services.settings_changed();
    EXPECT_EQ(a->applied_language_pack, "fr");
    // In Classic no pack applies.
    const auto classic = make_app(true, false);
    classic->settings_copy.language_pack = "fr";
    classic->settings_changed();
    EXPECT_EQ(classic->applied_language_pack, "");
}
