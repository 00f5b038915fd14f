// The game application's modal windows, what runs once they close, and the voice hooks it hands
// out, over the generated game folder.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/language_pack.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "../ui/title_fixtures.hpp"
#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

using namespace vlm;

namespace {

// Passed to frame() as the time that has gone by: one sixtieth of a second in microseconds,
// 1,000,000 / 60 = 16,666.7, rounded up.
constexpr std::int64_t frame_us = 16'667;

// Fixture for the tests below. Its make_app hides the base class's function of the same name, so a
// test that wants an application before its first frame has to name the base class, as the last
// part of AnOpenWindowHoldsTheGameAndDropsAHeldToolClick does.
class GameAppWindows : public test::GameAppOverGeneratedData {
protected:
    /// The application after its first frame: on the title screen, or with `map` on MAP01's map
    /// screen.
    std::unique_ptr<app::GameApp> make_app(bool map, app::Settings settings = first_start()) {
        auto made = GameAppOverGeneratedData::make_app(settings);
        // The first frame makes the desktop. The tests dereference screen_desktop straight after
        // make_app, so this call cannot be dropped.
        made->frame(frame_us, false);
        if (map) {
            // EXPECT rather than ASSERT: a fatal GoogleTest assertion returns without a value,
            // which does not compile in a function that returns one.
            EXPECT_TRUE(made->new_game(0));
            made->frame(frame_us, false);
        }
        return made;
    }
};

// Builds a window covering x 100 to 300 and y 100 to 200. With `said`, closing it appends "<name>
// closed"; without it there is no closing step. The step holds the pointer, so the list must
// outlive the window, while the name is captured by copy.
app::ModalWindow small_window(std::string name, std::vector<std::string>* said = nullptr) {
    app::ModalWindow w;
    w.name = name;
    w.background_id = 2000;
    w.at = {100, 100};
    w.size = {200, 100};
    w.title = name;
    if (said) w.on_close = [said, name] { said->push_back(name + " closed"); };
    return w;
}

} // namespace

// Each row sets what waits for the window (the System menu, a rules page, both or neither), closes
// it, and checks what was carried out. A rules page goes first: with both waiting, the menu stays
// closed and reopen_menu stays true, so it still waits while the page is up.
TEST_F(GameAppWindows, AClosedWindowRunsItsOwnStepThenWhatWaitsForIt) {
    struct Case {
        const char* what;
        bool reopen_menu;
        std::uint8_t rules;
        bool menu_after;
        bool reopen_after;
        bool rules_logged;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing waits",                    false, 0, false, false, false},
        {"the System menu comes back",       true,  0, true,  false, false},
        {"the rules page before the menu",   true,  3, false, true,  true},
        {"the rules page alone",             false, 4, false, false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capture starts before the application is made, with the app channel at debug, because
        // the rules page is recognised further down by its log line.
        const test::LogCapture log("app=debug");
        const auto a = make_app(false);
        ui::Desktop& desktop = *a->screen_desktop;
        // The title screen's menu is closed first, so that menu_open being true at the end can
        // come from nothing but the closed window's follow-up.
        a->title_flow.close(desktop);
        ASSERT_FALSE(a->title_flow.menu_open);
        std::vector<std::string> said;
        app::ModalWindow w = small_window("note", &said);
        // The window's own step runs first: nothing has been done for the application yet.
        w.on_close = [&] { said.push_back(a->reopen_menu == c.reopen_menu ? "own step first" : "late"); };
        a->open_window(std::move(w));
        ASSERT_TRUE(a->window_host.window);
        EXPECT_TRUE(a->modal_open());
        // Both flags are set after the window has opened, so the call that has to act on them is
        // the close two lines down.
        a->reopen_menu = c.reopen_menu;
        a->rules_pending = c.rules;
        a->window_host.close(desktop);
        // The second row is the one that tells the order apart: reopen_menu is true before the
        // follow-up and false after it, so a step that ran too late would push "late". In the
        // other rows the flag has the same value before and after.
        EXPECT_EQ(said, std::vector<std::string>{"own step first"});
        EXPECT_EQ(a->title_flow.menu_open, c.menu_after);
        EXPECT_EQ(a->reopen_menu, c.reopen_after);
        // A waiting page is used up by the close: 3 and 4 both go back to 0, so closing the page
        // that has just opened does not bring it up again.
        EXPECT_EQ(a->rules_pending, 0);
        EXPECT_EQ(log.lines_with(" page, new game").size(), c.rules_logged ? 1u : 0u);
        // The rules page is itself a modal window in the same host, so a window is open again
        // exactly in the rows that logged a page.
        EXPECT_EQ(a->window_host.window.has_value(), c.rules_logged);
    }
}

// There is one modal window at a time: opening the second closes the first, closing step included.
// The pixel comparison then shows that the second window's close brings back the map screen and
// leaves nothing of the first window behind.
TEST_F(GameAppWindows, ANewWindowClosesTheOpenOneAndTheScreenUnderItComesBack) {
    const auto a = make_app(true);
    ui::Desktop& desktop = *a->screen_desktop;
    // Taken as a copy, since the windows are painted into this same framebuffer.
    const std::vector<std::uint8_t> before(a->framebuffer.pixels().begin(), a->framebuffer.pixels().end());
    std::vector<std::string> said;
    a->open_window(small_window("first", &said));
    a->open_window(small_window("second", &said));
    // Checked before anything is closed by hand, so the entry can only come from opening the
    // second window.
    EXPECT_EQ(said, std::vector<std::string>{"first closed"});
    EXPECT_EQ(a->window_host.window->name, "second");
    a->window_host.close(desktop);
    EXPECT_EQ(said, (std::vector<std::string>{"first closed", "second closed"}));
    const std::vector<std::uint8_t> after(a->framebuffer.pixels().begin(), a->framebuffer.pixels().end());
    EXPECT_EQ(after, before);
}

// Frames go on while a modal window is open, but the session's tick count stands still, and a tool
// click held from before is dropped rather than carried out once the window closes.
TEST_F(GameAppWindows, AnOpenWindowHoldsTheGameAndDropsAHeldToolClick) {
    const auto a = make_app(true);
    // The game must be running at speed, or the tick count would stand still with or without the
    // window and the comparison would prove nothing.
    a->set_speed(80);
    a->open_window(small_window("bank"));
    // Set by hand after the window opened, so it is the frames below that reset it to 0.
    a->held_tool_click = 260;
    const std::uint64_t ticks = a->session->ticks();
    // Five frames are about 83 ms of game time, while a single frame after the close is enough to
    // move the tick count on.
    for (int i = 0; i < 5; ++i)
        a->frame(frame_us, false);
    EXPECT_EQ(a->session->ticks(), ticks);
    EXPECT_EQ(a->held_tool_click, 0);
    ASSERT_TRUE(a->window_host.window);
    a->window_host.close(*a->screen_desktop);
    a->frame(frame_us, false);
    EXPECT_GT(a->session->ticks(), ticks);
    // Without a desktop nothing opens.
    const auto fresh = GameAppOverGeneratedData::make_app();
    fresh->open_window(small_window("early"));
    EXPECT_FALSE(fresh->window_host.window);
}

// voice_idle is what waiting messages go by. At an effects volume of 0 a started voice leaves it
// true, so messages are not held up by a voice nobody hears; at 60 it turns false until the voice
// is stopped.
TEST_F(GameAppWindows, AVoiceKeepsTheMessagesWaitingOnlyWhileTheEffectsAreAudible) {
    for (const int effects : {0, 60}) {
        SCOPED_TRACE(effects);
        app::Settings settings = first_start();
        // Put into the settings before the application is made, so the hooks see this volume from
        // the start.
        settings.effects_volume = effects;
        const auto a = make_app(false, settings);
        EXPECT_TRUE(a->voice_idle);
        // The title flow has the wrapped hooks, which its message box speaks through.
        ASSERT_TRUE(a->title_flow.voice_hooks.play);
        // Called directly, as the title flow would. The check that `play` is set comes first
        // because calling an empty std::function throws.
        a->title_flow.voice_hooks.play("VOICE01.VOC");
        EXPECT_EQ(a->voice_idle, effects == 0);
        a->title_flow.voice_hooks.stop();
        EXPECT_TRUE(a->voice_idle);
    }
}

namespace {

using test::pixels_of;

// Also true for an empty list, so a rectangle without pixels fails the checks below, which expect
// false.
bool all_zero(const std::vector<std::uint8_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; });
}

} // namespace

// Draws the map screen once, paints over it as a covering page would, and expects the next frame
// to restore every pixel. Game time is stopped first, since a moving clock or vehicle would make
// the two pictures differ.
TEST_F(GameAppWindows, ACoveredMapScreenIsDrawnWholeAgain) {
    const auto a = make_app(true);
    a->set_speed(0);
    a->frame(frame_us, false);
    const render::Rect screen{0, 0, a->canvas().width, a->canvas().height};
    // The frame around the views: the title and System menu bar, the left column, the bottom bar.
    const app::GameApp& c = *a;
    const render::Rect top{0, 0, screen.width, 16};
    // Runs from below the 16-pixel top bar down to the bottom bar, hence the bar's y less 16. The
    // three rectangles meet without overlapping in height.
    const render::Rect left{0, 16, 32, c.extension().bottom_bar.y - 16};
    const render::Rect bottom = c.extension().bottom_bar;
    for (const render::Rect r : {top, left, bottom})
        EXPECT_FALSE(all_zero(pixels_of(a->framebuffer, r))) << r.x << "," << r.y;
    // The clock was drawn for the current hour, so the equal pictures at the end include an
    // up-to-date clock.
    EXPECT_EQ(a->last_clock_hour, a->session->simulation().state.hour);
    EXPECT_TRUE(a->window_manager->is_open("vehicle_panel"));
    // The reference picture. It is a copy of the pixels, so the fill that follows does not touch
    // it.
    const std::vector<std::uint8_t> drawn = pixels_of(a->framebuffer, screen);

    // A page covered it all; the next frame puts every part back as it was.
    a->framebuffer.fill(screen, 7);
    // The flag is what asks for the whole redraw. It is set by hand here because the fill above
    // went straight into the framebuffer without a window, and the frame clears it again.
    a->map_screen_covered = true;
    a->frame(frame_us, false);
    EXPECT_FALSE(a->map_screen_covered);
    EXPECT_EQ(pixels_of(a->framebuffer, screen), drawn);
}

// Lets the game run until the hour changes, then compares the day panel as the running frames
// updated it with the same strip after a complete redraw. A part that the hourly update left stale
// would show as a difference.
TEST_F(GameAppWindows, TheClockFollowsTheGameHour) {
    const auto a = make_app(true);
    a->set_speed(80);
    const std::int32_t first = a->last_clock_hour;
    int frames = 0;
    // The limit of 600 frames, about ten seconds at 16,667 microseconds each, keeps a clock that
    // stands still from looping for ever; the ASSERT below then reports it.
    while (a->session->simulation().state.hour == first && frames < 600) {
        a->frame(frame_us, false);
        ++frames;
    }
    ASSERT_NE(a->session->simulation().state.hour, first);
    EXPECT_EQ(a->last_clock_hour, a->session->simulation().state.hour);
    // What the hour changed on the day panel is what a whole drawing of the frame shows.
    const render::Rect day{a->extension().day_shift, 0, 640 - a->extension().day_shift, 16};
    // The strip starts at day_shift and ends at x = 640, because the shift is taken off the width
    // as well.
    const std::vector<std::uint8_t> updated = pixels_of(a->framebuffer, day);
    // Time is stopped before the redraw, so both pictures belong to the same moment.
    a->set_speed(0);
    a->draw_full_map_screen();
    EXPECT_EQ(pixels_of(a->framebuffer, day), updated);
}

// A canvas change rebuilds the desktop. An open rules page survives it, while a window of another
// name does not trigger the reopening.
TEST_F(GameAppWindows, ARebuiltDesktopOpensTheRulesPageAgain) {
    const test::LogCapture log("app=debug");
    const auto a = make_app(true);
    a->open_rules(4);
    ASSERT_TRUE(a->window_host.window);
    EXPECT_EQ(a->window_host.window->name, "rules");
    a->set_canvas({800, 600});
    // set_canvas is followed by a frame before anything is checked, and both the log line and the
    // window are looked for after that frame.
    a->frame(frame_us, false);
    EXPECT_EQ(log.lines_with("canvas changed: rule page opened again for 800x600").size(), 1u);
    // The page is not built anew: its window is fitted to the new canvas.
    EXPECT_EQ(log.lines_with("gameplay tweaks page, running game (locked rules dimmed)").size(), 1u);
    ASSERT_TRUE(a->window_host.window);
    EXPECT_EQ(a->window_host.window->name, "rules");
    // Another window than the rules page is not opened again.
    a->open_window(small_window("bank"));
    // By now "bank" has taken the rules page's place, since opening a window closes the open one.
    // The change to 1024x768 therefore finds no rules page to bring back.
    a->set_canvas({1024, 768});
    a->frame(frame_us, false);
    EXPECT_TRUE(log.lines_with("rule page opened again for 1024x768").empty());
}

// The colour-blind choice belongs to the modern settings, so switching it on has to recolour the
// icons of both views in Modern and leave them as they were in Classic.
TEST_F(GameAppWindows, NewOverlayColoursRedrawTheOverlayMarksOfTheShownViews) {
    for (const bool classic : {false, true}) {
        SCOPED_TRACE(classic ? "Classic" : "Modern");
        app::Settings settings = first_start();
        if (classic) app::apply_classic(settings);
        const auto a = make_app(true, settings);
        // The generated folder's palettes are one colour each: the icons need one that tells colours apart.
        formats::Palette varied;
        // Entry i becomes (i, 255 - i, i * 37 modulo 256). Entry 10, for example, is (10, 245,
        // 114), since 370 - 256 = 114. Red alone already differs from entry to entry, so no two
        // colours are equal.
        for (std::size_t i = 0; i < formats::Palette::entries; ++i)
            varied.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                             static_cast<std::uint8_t>(i * 37));
        // Whatever palette is asked for, the lookup answers with this one, so a change in the
        // icons cannot come from a change of palette.
        a->palette_lookup = [&varied](const app::PaletteChoice&) { return &varied; };
        // Both views have to be shown, since view 1's button is sampled as well.
        a->set_dual(true);
        for (const int view : {0, 1})
            a->set_overlay_kind(render::OverlayKind::land_value, view);
        // The icon's last row shows the overlay's five levels.
        const auto levels = [&](int view) {
            // Reads a strip of 8 by 1 pixels, 3 to the right of and 11 below the button's corner.
            const render::Rect b = a->overlay_button_rect(view);
            return pixels_of(a->framebuffer, {b.x + 3, b.y + 11, 8, 1});
        };
        const std::vector<std::vector<std::uint8_t>> before = {levels(0), levels(1)};
        a->settings_copy.modern.colour_blind = true;
        // Editing settings_copy is not enough on its own; this call makes the application act on
        // the edited copy.
        a->settings_changed();
        // The comparison asks whether the strip changed and expects the answer to be `!classic`:
        // yes for both views in Modern, no for both in Classic.
        for (const int view : {0, 1})
            EXPECT_EQ(levels(view) != before[static_cast<std::size_t>(view)], !classic) << "view " << view;
    }
}

TEST_F(GameAppWindows, TheDesktopDrawsSmallPicturesFromTheMapSprites) {
    const auto a = make_app(false);
    ui::TilePictures* tiles = a->screen_desktop->resources.tiles;
    // Fatal, because the pointer is dereferenced below.
    ASSERT_NE(tiles, nullptr);
    // The target starts filled with 0, so a single other pixel afterwards shows that draw()
    // painted something.
    render::Framebuffer8 target({96, 96}, 0);
    ui::Canvas canvas(target);
    const std::vector<std::uint16_t> cells(ui::tile_cells, ui::empty_tile);
    const int key = 0;
    tiles->draw(canvas, &key, 40, 0, 0, cells, {0, 0, 96, 96});
    EXPECT_FALSE(all_zero(pixels_of(target, {0, 0, 96, 96})));
}

// A window's palette goes into a layer of its own, `picture`, over the screen's `base`. Giving it
// back means setting nullopt, which empties that layer; the base is not touched in between, so
// nothing has to be saved and restored.
TEST_F(GameAppWindows, AWindowsPaletteReplacesTheScreensUntilItGivesItBack) {
    const auto a = make_app(true);
    app::WindowContext& context = *a->window_context();
    const app::PaletteChoice own = a->palette_layers().base;
    context.set_palette(app::PaletteChoice{"PLT2.COL", 2});
    EXPECT_EQ(a->palette_layers().picture, (app::PaletteChoice{"PLT2.COL", 2}));
    EXPECT_EQ(a->palette_layers().base, own);
    context.set_palette(std::nullopt);
    EXPECT_FALSE(a->palette_layers().picture);
}

// language_templates() returns the paths it wrote. The first half expects one file with exactly
// the template's text, the second an empty list and one warning when the file cannot be made.
TEST_F(GameAppWindows, WritesTheLanguageTemplateIntoTheLanguagesFolder) {
    const auto a = make_app(false);
    app::SystemServices& services = *a->window_context()->system_services();
    const std::filesystem::path folder = a->run_options.dirs.languages;
    const std::vector<std::filesystem::path> written = services.language_templates();
    // Fatal, because written[0] is read next and an empty list has no such element.
    ASSERT_EQ(written, std::vector<std::filesystem::path>{folder / "template.txt"});
    EXPECT_EQ(test::read_file(written[0]), app::language_pack_template());
    // The languages folder taken by a file: nothing is written, and nothing claimed.
    const test::LogCapture log("app=warn");
    // The folder has to go before a file can take its name. With a plain file there, no
    // template.txt can be created below that path.
    std::filesystem::remove_all(folder);
    test::write_file(folder, "not a folder");
    EXPECT_TRUE(services.language_templates().empty());
    EXPECT_EQ(log.lines_with("language template not written to").size(), 1u);
}

// covered_area() says whether a page frames the screen, magnifier_area() whether an open window is
// shown enlarged. The enlargement needs larger texts, the modern settings and a screen that is not
// framed; each of the last three rows takes away one of these.
TEST_F(GameAppWindows, TheFramedScreenAndTheEnlargedWindows) {
    struct Case {
        const char* what;
        bool classic, larger_text, stock_market;
        bool covered, magnified;
    };
    // clang-format off
    const Case cases[] = {
        {"a window with larger texts",        false, true,  false, false, true},
        {"a window without larger texts",     false, false, false, false, false},
        {"Classic",                           true,  true,  false, false, false},
        {"the stock exchange frames the screen", false, true, true, true,  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::Settings settings;
        if (c.classic) app::apply_classic(settings);
        // Set after apply_classic, so the Classic row really runs with larger texts on and its
        // missing enlargement is due to Classic itself.
        settings.modern.larger_text = c.larger_text;
        // The first game's greeting stays open over its picture on the larger canvas, which would
        // frame the screen itself.
        settings.messages = false;
        const auto a = make_app(true, settings);
        a->set_canvas({1280, 960});
        a->frame(frame_us, false);
        // Without a window there is nothing to enlarge, even in the row that has larger texts.
        EXPECT_FALSE(a->magnifier_area());
        if (c.stock_market) {
            // The exchange opens on a working day within office hours.
            a->session->simulation().state.day_type = 0;
            a->session->simulation().state.office_hours = 0;
            ASSERT_TRUE(a->open_registered(*app::find_window_entry("stock_market")));
        }
        app::ModalWindow w = small_window("bank");
        // Moved well inside the 1280x960 canvas, so the doubled window fits without being pushed
        // back from an edge.
        w.at = {500, 400};
        a->open_window(std::move(w));
        const std::optional<app::CoveredArea> covered = a->covered_area();
        ASSERT_EQ(covered.has_value(), c.covered);
        if (covered) {
            EXPECT_EQ(covered->rect, a->extension().centre);
        }
        const std::optional<render::EnlargePlan> plan = a->magnifier_area();
        ASSERT_EQ(plan.has_value(), c.magnified);
        // The three rows without an enlargement end here; what follows reads the plan.
        if (!plan) continue;
        // The window opened since the last free frame, twice as large, centred on itself.
        EXPECT_EQ(plan->source, (render::Rect{500, 400, 200, 100}));
        EXPECT_EQ(plan->target_size, (render::Size{400, 200}));
        // The window's centre is (500 + 100, 400 + 50) = (600, 450). Half of 400x200 taken off
        // that gives (400, 350), so the enlarged window keeps the centre.
        EXPECT_EQ(plan->target, (render::Point{400, 350}));
        a->window_host.close(*a->screen_desktop);
        a->frame(frame_us, false);
        EXPECT_FALSE(a->magnifier_area());
    }
}

// Maps the end of a game to a word for the log and a text for the player. Reason 2 needs the share
// counts for its full wording and falls back to short forms without them; a number outside 0 to 2
// gets the unknown wording, whether below or above the range.
TEST(GameEnd, TheReasonPicksTheLogWordAndTheText) {
    // 2600 is more than half of 5000, which makes it a takeover. The log prints the counts as they
    // are, while the player's text shows ten times as many: 26,000 of 50,000.
    const app::TakeoverShares shares{2600, 5000, 120};
    struct Case {
        bool won;
        std::int32_t reason;
        bool with_shares;
        const char* log_word;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {true,  0,  false, "won",                              "CONGRATULATIONS! YOU HAVE WON THE GAME."},
        {false, 0,  true,  "bankrupt: cash <= 0",              "LOST: THE CASH IS GONE (BANKRUPT)."},
        {false, 1,  true,  "year 999 rolled over",             "LOST: YEAR 999 HAS ENDED."},
        {false, 2,  true,  "hostile takeover: outside holder 2600 > half of the 5000 R-IX shares, player holds 120",
                           "LOST: HOSTILE TAKEOVER. AN INVESTOR HOLDS 26,000 OF THE 50,000 R-IX SHARES."},
        {false, 2,  false, "hostile takeover",                 "THE GAME IS LOST."},
        {false, -1, true,  "unknown (a mod's game.end_check)", "THE GAME IS LOST."},
        {false, 7,  false, "unknown (a mod's game.end_check)", "THE GAME IS LOST."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log_word);
        const app::GameEndWords words = app::game_end_words(
            c.won, c.reason, c.with_shares ? std::optional(shares) : std::nullopt, app::Language::en);
        EXPECT_EQ(words.log_word, c.log_word);
        EXPECT_EQ(words.text, c.text);
    }
    // The counts are grouped as the language writes numbers.
    EXPECT_NE(app::game_end_words(false, 2, shares, app::Language::de).text.find("26.000"), std::string::npos);
}

// Names are put in capitals and joined by commas. Exactly three are listed in full; with five, the
// first three are followed by an ellipsis.
TEST(GameEnd, AChangedModsNoteNamesThreeModsAtMost) {
    struct Case {
        std::vector<std::string> names;
        const char* tail;
    };
    // clang-format off
    const Case cases[] = {
        {{"trams"},                                  " TRAMS"},
        {{"trams", "ships", "towns"},                " TRAMS, SHIPS, TOWNS"},
        {{"trams", "ships", "towns", "a", "b"},      " TRAMS, SHIPS, TOWNS ..."},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string text = app::mod_changes_text(c.names, app::Language::en);
        EXPECT_EQ(text, std::string("MODS OF THIS GAME ARE MISSING OR CHANGED:") + c.tail);
    }
}

TEST_F(GameAppWindows, ModProblemsAreToldOncePerSetOfMods) {
    app::ModChoices choices;
    choices.enabled = std::vector<std::string>{"aa"};
    // Made before make_app, so that the application starts with this set of mods.
    mods_ = std::make_shared<const app::GameMods>(user_.path() / "mods", "en", choices);
    const test::LogCapture log("mods=info");
    // Starting the first game counts as well: together with the loaded slot and the second new
    // game that makes three starts, for which one notice is expected.
    const auto a = make_app(true);
    ASSERT_TRUE(a->save_slot(1, "ONE"));
    ASSERT_TRUE(a->load_slot(1));
    ASSERT_TRUE(a->new_game(0));
    EXPECT_EQ(log.lines_with("mod notice shown: ").size(), 1u);
    // The mods page's reload makes a new set, which is told again.
    a->run_options.mods = std::make_shared<const app::GameMods>(user_.path() / "mods", "en", choices);
    // The new set has the same folder and the same choices as the old one, yet the notice comes
    // again. It goes by the set object, not by what the set contains.
    ASSERT_TRUE(a->new_game(0));
    EXPECT_EQ(log.lines_with("mod notice shown: ").size(), 2u);
}

// hd_layers() hands out the plane when three things hold together: HD art is on, the canvas has a
// plane, and the plane has the framebuffer's size. Each step changes one of them.
TEST_F(GameAppWindows, HdLayersOnlyWhileHdArtIsOnAndThePlaneCoversTheCanvas) {
    const auto a = make_app(true);
    EXPECT_EQ(a->hd_layers().plane, nullptr);
    ui::LayerPlane plane;
    plane.reset(a->framebuffer.size());
    a->screen_desktop->canvas.plane = &plane;
    EXPECT_EQ(a->hd_layers().plane, nullptr);
    a->hd_on = true;
    EXPECT_EQ(a->hd_layers().plane, &plane);
    // One pixel wider is enough to be refused: the size has to match exactly, and a plane that is
    // larger will not do.
    plane.reset({a->framebuffer.size().width + 1, a->framebuffer.size().height});
    EXPECT_EQ(a->hd_layers().plane, nullptr);
    // Takes the pointer back before the local plane goes out of scope, and checks the missing
    // plane at the same time.
    a->screen_desktop->canvas.plane = nullptr;
    EXPECT_EQ(a->hd_layers().plane, nullptr);
}

// Clicks the vehicle panel's switch to buses with no tool, the rail tool and the road tool open.
// The click has to reach the panel each time, and the tool has to stay open.
TEST_F(GameAppWindows, TheVehiclePanelsButtonsWorkUnderAMapTool) {
    // The first grid's first code: 356 while the panel of the main view shows trains, 386 for buses.
    const auto first_code = [](const app::GameApp& a) {
        // Entries of kind 10 and up belong to a grid, and the grid's code is the kind plus
        // grid_id_base. The result is 0 when the panel is closed or has no grid, which matches
        // neither expected code.
        for (const auto& w : a.window_manager->stack())
            if (w.entry->name == "vehicle_panel")
                for (const ui::HitEntry& e : w.window->hit_lists().at(0))
                    if (e.kind >= 10) return static_cast<int>(e.kind + ui::grid_id_base);
        return 0;
    };
    struct Case {
        const char* what;
        const char* tool; ///< opened before the click, or none
    };
    // clang-format off
    const Case cases[] = {
        {"no tool",       nullptr},
        {"the rail tool", "tool_rail"},
        {"the road tool", "tool_road"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = make_app(true);
        if (c.tool) {
            ASSERT_TRUE(a->open_registered(*app::find_window_entry(c.tool)));
            a->frame(frame_us, false);
        }
        ASSERT_EQ(first_code(*a), 356);
        // The switch to buses (its stage-3 button, or the stage-2 toggle) is a box of the panel.
        std::optional<render::Point> button;
        // Box 221 wins wherever it stands in the list; 220 is taken just while nothing has been
        // found. The point clicked is the middle of the box.
        for (const auto& w : a->window_manager->stack())
            if (w.entry->name == "vehicle_panel")
                for (const ui::HitEntry& e : w.window->hit_lists().at(0))
                    if (e.kind == 1 && (e.id == 221 || (e.id == 220 && !button)))
                        button = render::Point{(e.x0 + e.x1) / 2, (e.y0 + e.y1) / 2};
        ASSERT_TRUE(button);
        ui::InputRouter& input = a->screen_desktop->input;
        // Pointer move, press and release each get a frame of their own, so the application sees
        // three separate states instead of a press and release that cancel out.
        input.move_to(*button);
        a->frame(frame_us, false);
        input.set_button(false, true);
        a->frame(frame_us, false);
        input.set_button(false, false);
        a->frame(frame_us, false);
        EXPECT_EQ(first_code(*a), 386);
        if (c.tool) {
            EXPECT_TRUE(a->window_manager->is_open(c.tool));
        }
    }
}

// Reads the figure back from the screen. The test font draws each character so that cell_code can
// recover its code from the pixels, which lets the shown text be compared with the simulation's
// track length.
TEST_F(GameAppWindows, TheGrowthWindowShowsTheTrackLength) {
    const auto a = make_app(true);
    const formats::BitmapFont font = test::code_font();
    // The desktop keeps a pointer to a local font, which is why the end of the test closes the
    // windows first and then clears the pointer.
    a->screen_desktop->resources.fonts.large16 = &font;
    ASSERT_TRUE(a->open_registered(*app::find_window_entry("growth")));
    // Opening counts the track pieces afresh.
    const std::int16_t length = a->session->simulation().state.track_length;
    ASSERT_GT(length, 0) << "MAP01 has track";
    // The figure is right-aligned: its last cell starts at (X + 376, Y + 92).
    const render::Point origin = a->window_context()->classic_origin();
    const std::int32_t x = origin.x + 32 + 376;
    const std::int32_t y = origin.y + 272 + 92;
    std::string shown;
    // Goes from the leftmost of four cells, 8 pixels wide each, at x - 24, to the last one at x. A
    // length of 37 must read as two spaces and "37".
    for (std::int32_t cell = 3; cell >= 0; --cell)
        shown += static_cast<char>(test::cell_code(a->framebuffer, x - 8 * cell, y, 0));
    EXPECT_EQ(shown, fmt::format("{:>4}", length));
    a->window_manager->close_all(*a->window_context());
    a->screen_desktop->resources.fonts.large16 = nullptr;
}

// Makes a choice in the subsidiaries window, saves, and loads the slot in a second application.
// The inner block destroys the first one before that, so the choice can only arrive through the
// saved game.
TEST_F(GameAppWindows, TheSubsidiariesChoiceIsKeptWithTheSavedGame) {
    {
        const auto a = make_app(true);
        ASSERT_TRUE(a->open_registered(*app::find_window_entry("subsidiaries")));
        // The window opened last is at the back of the stack.
        app::GameWindow& w = *a->window_manager->stack().back().window;
        app::AppWindowContext& ctx = *a->window_context();
        // Own list, the hotels, the third line, the satellite view.
        for (const std::uint16_t code : std::vector<std::uint16_t>{1000, 1006, 308, 1031})
            w.on_event(ctx, code);
        ASSERT_TRUE(a->save_slot(3, ""));
    }
    const auto b = make_app(false);
    ASSERT_TRUE(b->load_slot(3));
    b->frame(frame_us, false);
    // Lines count from 0, so the third line is kept as 2.
    const std::array<std::int16_t, 4> saved{4, 2, 0, 1};
    EXPECT_EQ(b->session->simulation().state.carried_words, saved) << "category, line, market, view";
    ASSERT_TRUE(b->open_registered(*app::find_window_entry("subsidiaries")));
    // Compared a second time because opening the window could itself reset the words to a default
    // choice.
    EXPECT_EQ(b->session->simulation().state.carried_words, saved) << "the window opened on the saved choice";
    b->window_manager->close_all(*b->window_context());
}
