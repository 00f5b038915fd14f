// The game application as the program builds it over the generated game folder: what it starts
// with, starting and loading, the clock at its speed and the way back to the title screen.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_art.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/text_input.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

// About one sixtieth of a second in microseconds. Sixty such frames add up to 1,000,020, and the
// tick counts in the clock test depend on that exact sum.
constexpr std::int64_t headless_frame_us = 16'667;

// The body is empty because make_app() and the loaded data in data_ come from the base fixture.
// The class gives the tests below their suite name.
class GameRun : public test::GameAppOverGeneratedData {};

// Covers the two stages of a start. After construction the window context exists, but its session
// and desktop are null. The desktop comes only with the first frame, so code that runs between the
// two must cope with null.
TEST_F(GameRun, StartsWithoutScreenOrGame) {
    std::unique_ptr<app::GameApp> app;
    {
        // The inner block ends this capture before the second one below begins, so the count here
        // covers just the lines logged while the application is built.
        const test::LogCapture log;
        app = make_app();
        EXPECT_EQ(test::log_count("no audio output"), 1u);
    }
    EXPECT_NE(app->sound_board, nullptr);
    // An assertion that stops the test, since the next lines call through this pointer.
    ASSERT_NE(app->window_context(), nullptr);
    EXPECT_EQ(app->window_context()->session(), nullptr);
    EXPECT_EQ(app->window_context()->desktop(), nullptr);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_EQ(app->pending_info_tool, -1);
    EXPECT_TRUE(app->first_of_run);
    // Comparing with a default-made value alone would still pass if the default itself changed, so
    // the next line pins its month to 4.
    EXPECT_EQ(app->clock.programmed_pause, app::ProgrammedPause{});
    EXPECT_EQ(app->clock.programmed_pause.month, 4);

    // The first frame with a canvas builds the desktop and shows the title screen.
    const test::LogCapture log;
    app->frame(headless_frame_us, false);
    EXPECT_NE(app->window_context()->desktop(), nullptr);
    EXPECT_EQ(test::log_count("title screen"), 1u);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's arguments.
    EXPECT_EQ(app->palette_layers().base, (app::PaletteChoice{"PLTI.COL", 3}));
}

// Key overrides and pack texts are set and read through free functions, not through the
// application object. They would outlive it, and leak into the next test, unless its destruction
// clears them.
TEST_F(GameRun, TeardownLeavesNoKeysOrTextsBehind) {
    auto app = make_app();
    app::set_key_overrides({{"map_overlay", "x"}});
    app::set_pack_texts({{app::Text::load_failed, "GONE"}});
    // Runs the destructor while the test goes on. The pointer is null from here, so the checks
    // below use free functions only.
    app.reset();
    EXPECT_FALSE(app::has_key_override(app::KeyAction::map_overlay));
    EXPECT_EQ(app::builtin_text(app::Text::load_failed, app::Language::en), "THE GAME COULD NOT BE LOADED.");
}

// A refused start or load must return false and leave the session as it was: null when no game
// ran, the very same object when one did.
TEST_F(GameRun, RefusesWhatCannotStartAndKeepsTheRunningGame) {
    const auto app = make_app();
    const test::LogCapture log;
    // Map indices count from 0, so the number of maps is the smallest index past the end. With 3
    // maps, 0 to 2 can start and 3 is refused.
    const std::size_t maps = data_->game_data.maps.size();
    EXPECT_FALSE(app->new_game(maps));
    EXPECT_EQ(test::log_count(fmt::format("new game: map index {} outside 0..{}", maps, maps)), 1u);
    EXPECT_FALSE(app->load_slot(2));
    EXPECT_EQ(test::log_count("(slot 2) is empty"), 1u);
    EXPECT_EQ(app->session, nullptr);

    ASSERT_TRUE(app->new_game(0));
    // The flag was true after construction and drops with the first game that starts. The refused
    // attempts above did not use it up.
    EXPECT_FALSE(app->first_of_run);
    // The map screen took the intro request: with the message boxes off it shows nothing.
    EXPECT_FALSE(app->intro_on_map_entry);
    // Kept only to compare addresses: a refused load must not swap the session for another, not
    // even for an equal one.
    const app::GameSession* running = app->session.get();
    EXPECT_FALSE(app->load_slot(3));
    EXPECT_EQ(app->session.get(), running);
    EXPECT_EQ(app->screen_kind, 1);
    // The one entry belongs to new_game(0). A second line would mean that the refused load had
    // entered the map screen again.
    EXPECT_EQ(test::log_count("map screen: '"), 1u);
}

// A game started over a running one draws its satellites afresh; only the third view's bar
// step and scroll speed are kept.
TEST_F(GameRun, EnteringTheMapScreenResetsTheSatellites) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    // The frame has drawn the first view's satellite. These three assertions make sure there is a
    // drawn state to reset, or the checks after the second start would prove nothing.
    ASSERT_TRUE(app->satellite_table);
    ASSERT_TRUE(app->satellites[0].shown);
    ASSERT_TRUE(app->satellites[0].view_frame);
    // Set by hand, so that each flag checked in the loop below is true on at least one overlay
    // before the restart: shown on 0 and 2, view_frame on 0, and both marker flags on 1.
    app->satellites[2].shown = true;
    app->satellites[1].marker_shown = true;
    app->satellites[1].marker_in_bar = true;
    // Step 6 and speed 5 are set here so that the same numbers, read after the restart, show that
    // the view's own settings were left alone.
    app->views[2].satellite_step = 6;
    app->views[2].scroll_speed = 5;

    ASSERT_TRUE(app->new_game(0));
    // Has to run before the next frame, because that frame draws the first satellite again and
    // sets its shown flag, as the last check expects.
    for (const app::SatelliteOverlay& overlay : app->satellites) {
        EXPECT_FALSE(overlay.shown);
        EXPECT_FALSE(overlay.view_frame);
        EXPECT_FALSE(overlay.marker_shown);
        EXPECT_FALSE(overlay.marker_in_bar);
    }
    EXPECT_EQ(app->views[2].satellite_step, 6);
    EXPECT_EQ(app->views[2].scroll_speed, 5);
    app->frame(headless_frame_us, false);
    EXPECT_TRUE(app->satellites[0].shown);
}

// Judges the picture by how many different colours an area holds, not by exact pixels, so other
// art in the generated folder need not break it.
TEST_F(GameRun, TheMapScreenShowsTheViewAndItsPanel) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    // Counts the distinct 8-bit colour values in a rectangle. Its right and bottom edges are left
    // out: x 5 with width 10 reads columns 5 to 14. An area filled with one colour gives 1.
    const auto colours_in = [&](render::Rect area) {
        std::set<std::uint8_t> seen;
        for (std::int32_t y = area.y; y < area.y + area.height; ++y)
            for (std::int32_t x = area.x; x < area.x + area.width; ++x)
                seen.insert(app->framebuffer.at({x, y}));
        return seen.size();
    };
    EXPECT_GT(colours_in(app->main_view()), 4u);
    // The panel's area is what remains of the 640 pixel wide canvas to the right of the map, over
    // the full height of 480.
    EXPECT_GT(colours_in({app->map_right(), 0, 640 - app->map_right(), 480}), 1u);
}

// The counts are exact, so the clock must carry part ticks from frame to frame. 4545 ticks in
// 1,000,020 microseconds are about 220 each, and one frame holds 75.8 of them. Dropping the rest
// at each frame's end would give 60 x 75 = 4500.
TEST_F(GameRun, TheClockRunsAtTheGameSpeed) {
    // 60 headless frames: one second and 20 microseconds of game time.
    struct Case {
        int speed;
        std::uint64_t ticks;
    };
    // Speeds 80 and 95 expect the same count: above 80 the game gets no faster.
    for (const Case c : {Case{0, 44}, Case{40, 87}, Case{70, 331}, Case{80, 4545}, Case{95, 4545}}) {
        const auto app = make_app();
        // Set before the game starts. The speed belongs to the application, so the new game runs
        // at it from its first frame.
        app->set_speed(c.speed);
        ASSERT_TRUE(app->new_game(0));
        for (int frame = 0; frame < 60; ++frame)
            app->frame(headless_frame_us, false);
        // All cases share this line, so the message names the speed that failed.
        EXPECT_EQ(app->session->ticks(), c.ticks) << "speed " << c.speed;
    }
}

TEST_F(GameRun, FastForwardTakesTheFramesKeys) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    app->start_fast_forward();
    ASSERT_TRUE(app->fast_forward);
    // A key raises the time factor one step, and the frames run more ticks; Esc ends fast forward.
    app->screen_desktop->input.push_key({ui::KeyKind::character, 'x'});
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->turbo_step, 1);
    // Read after the frame that took the key, so the next frame runs wholly at the raised factor.
    const std::uint64_t before = app->session->ticks();
    app->frame(headless_frame_us, false);
    // 76 is about the most that one frame runs at speed 80, going by the clock test's 4545 ticks
    // in 60 frames. More than that can only come from fast forward.
    EXPECT_GT(app->session->ticks() - before, 76u);
    app->screen_desktop->input.push_key({ui::KeyKind::escape, 0});
    app->frame(headless_frame_us, false);
    EXPECT_FALSE(app->fast_forward);
}

TEST_F(GameRun, FastForwardKeepsTheGamePointerOffTheScreen) {
    const auto app = make_app();
    // The title screen shows the pointer; the game keeps it.
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    const auto pointer_shown = [&] { return app->screen_desktop->cursor.visible; };
    // The pointer has to be visible beforehand, or the checks that it stays off would pass without
    // fast forward doing anything.
    ASSERT_TRUE(pointer_shown());
    app->start_fast_forward();
    // The frames draw the map, the clock and the banner; the pointer stays off through them all.
    for (int i = 0; i < 5; ++i) {
        app->frame(headless_frame_us, false);
        EXPECT_FALSE(pointer_shown()) << "frame " << i;
    }
    app->screen_desktop->input.push_key({ui::KeyKind::escape, 0});
    app->frame(headless_frame_us, false);
    // Fast forward must really have ended, or the next check would look at the pointer in the
    // wrong state.
    ASSERT_FALSE(app->fast_forward);
    EXPECT_TRUE(pointer_shown());
}

// Ending a game takes several frames. end_game() logs the reason and sets leave_to_title; the
// message holds the map screen and the session until it is closed, and only then do frames drop
// the session and show the title.
TEST_F(GameRun, ALostGameGoesBackToTheTitleScreen) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    // Starts after the game is on screen, so the counts below belong to its end and the way back.
    const test::LogCapture log;
    app->end_game(false, 0);
    EXPECT_EQ(test::log_count("reason 0 = bankrupt: cash <= 0"), 1u);
    EXPECT_TRUE(app->leave_to_title);
    // The player reads why the game ended before the title screen comes.
    app->frame(headless_frame_us, false);
    EXPECT_TRUE(app->message_open());
    EXPECT_EQ(app->screen_kind, 1);
    EXPECT_TRUE(app->close_message());
    // Two frames are allowed for the return, so the test does not demand that the first one
    // completes it.
    app->frame(headless_frame_us, false);
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->session, nullptr);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_EQ(test::log_count("title screen"), 1u);

    // Unknown reasons are named as a mod's end check.
    ASSERT_TRUE(app->new_game(0));
    // A new game had to start after the return for this, which also shows that the lost one left
    // nothing in the way. The number -1 has no reason of its own and gets the general text.
    app->end_game(false, -1);
    EXPECT_EQ(test::log_count("reason -1 = unknown (a mod's game.end_check)"), 1u);
}

} // namespace

// GameRun sits in the unnamed namespace closed above. Its names remain usable in the rest of this
// source file, so the suite can go on here.
TEST_F(GameRun, PanelsAndPicturesGetTheLoadedDataAndTheArt) {
    const auto app = make_app();
    EXPECT_TRUE(app->satellite_table.has_value()) << "the program file's satellite table";
    // The addresses are compared: the application points at the loaded art and holds no copy, so
    // the data must outlive it.
    EXPECT_EQ(app->art, data_->art.get());
    // Without a palette source the pictures have no palettes to look up.
    EXPECT_FALSE(app->palette_lookup);

    app::GameResources resources;
    resources.data = data_;
    // The lambda captures nothing and still reads data_, which works because data_ is a static
    // member of the fixture. The pointer it returns belongs to the loaded art.
    resources.palette = [](std::string_view file, int bank) -> const formats::Palette* {
        return data_->art->palette(file, bank);
    };
    const app::GameApp with_palettes(resources, {}, {});
    ASSERT_TRUE(with_palettes.palette_lookup);
    // The same pointer on both sides shows that file and index reach the source unchanged. Two
    // nulls would also be equal, so the next line rules that out.
    EXPECT_EQ(with_palettes.palette_lookup({"PLTI.COL", 3}), data_->art->palette("PLTI.COL", 3));
    EXPECT_NE(with_palettes.palette_lookup({"PLTI.COL", 3}), nullptr);
}

TEST_F(GameRun, AnIdleMapScreenFrameDrawsNoMap) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    // Three frames let the map screen finish its first drawing and open its panel, so that nothing
    // is left over for the idle frames.
    for (int frame = 0; frame < 3; ++frame)
        app->frame(headless_frame_us, false);
    // No tick is due and nothing changed: the panels' own checks of the screen must not have the
    // whole map drawn again, while a window asking still does.
    for (int frame = 0; frame < 2; ++frame) {
        // With 0 microseconds passed no tick can fall due, so any map drawing would have to come
        // from somewhere else.
        app->frame(0, false);
        EXPECT_EQ(app->map_ns, 0) << "the frame's map drawing time";
    }
    // This question has an effect: asked through the window context, it makes the next frame draw
    // the map. It must therefore come after the idle checks and before the last frame.
    EXPECT_TRUE(app->window_context()->is_map_screen());
    app->frame(0, false);
    EXPECT_GT(app->map_ns, 0);
}

TEST_F(GameRun, TheMapScreenOpensTheVehiclePanelAndReadsTheSatellites) {
    const auto app = make_app();
    EXPECT_TRUE(app->satellite_table.has_value());
    ASSERT_TRUE(app->new_game(0));
    for (int frame = 0; frame < 3; ++frame)
        app->frame(headless_frame_us, false);
    const auto& stack = app->window_manager->stack();
    // Counted, not just looked up, so that a panel opened again by each of the three frames would
    // show as 3. A window on the stack may have no entry, hence the null test before the name.
    EXPECT_EQ(std::ranges::count_if(
                  stack, [](const app::OpenWindow& w) { return w.entry && w.entry->name == "vehicle_panel"; }),
              1);
    // Back on the title screen the panel is gone, and the next game's map screen opens it again.
    app->end_game(false, 0);
    app->frame(headless_frame_us, false);
    EXPECT_TRUE(app->close_message());
    app->frame(headless_frame_us, false);
    app->frame(headless_frame_us, false);
    EXPECT_FALSE(app->window_manager->is_open("vehicle_panel"));
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    EXPECT_TRUE(app->window_manager->is_open("vehicle_panel"));
}

TEST_F(GameRun, ARightClickOnThePictureButtonChangesWhatItWrites) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    for (int frame = 0; frame < 2; ++frame)
        app->frame(headless_frame_us, false);
    ASSERT_NE(app->screen_desktop, nullptr);
    ui::InputRouter& input = app->screen_desktop->input;
    // Taken from the panel's layout so that the click follows the button column. The test adds 20
    // to land on the button and later subtracts 100 to miss it.
    const std::int32_t x0 = app->panel_layout(0).buttons_x;
    EXPECT_EQ(app->settings_copy.modern.picture_mode(), 0);
    input.move_to({x0 + 20, 335});
    // Put straight into the router's count of presses. The frame that handles the click uses it
    // up, which the check for 0 below confirms.
    input.right_presses = 1;
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->settings_copy.modern.picture_mode(), 1);
    EXPECT_EQ(input.right_presses, 0);
    // Elsewhere the click is not the button's.
    input.move_to({x0 - 100, 335});
    // Has to be set again, since the first click was used up. The mode stays at 1, so the
    // pointer's position decides whose click it is.
    input.right_presses = 1;
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->settings_copy.modern.picture_mode(), 1);
}

// Each row saves twice, once without a game and once with one, and then looks at the files the
// second save left.
TEST_F(GameRun, SavesIntoTheSlotsItOffers) {
    // The rows sit on the edges of the allowed range: Modern takes slots 1 to 40 and Classic 1 to
    // 10, so 40 and 10 must save while 0, 41 and 11 must not.
    struct Row {
        bool classic;
        std::uint32_t slot;
        bool saved;
    };
    // clang-format off
    const Row rows[] = {
        {false, 40, true}, {false, 41, false}, {false, 0, false},
        {true,  10, true}, {true,  11, false},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "classic " << r.classic << " slot " << r.slot);
        app::Settings settings;
        if (r.classic) settings.modern.set_classic();
        const auto app = make_app(settings);
        const app::GameArt* art = data_->art.get();
        // Gives the save the palettes it needs to draw a thumbnail, since make_app() sets no
        // lookup. The captured pointer is the loaded data's own art.
        app->palette_lookup = [art](const app::PaletteChoice& choice) {
            return art->palette(choice.file, choice.index);
        };
        const test::LogCapture log;
        const std::string refusal =
            fmt::format("save: no game running or slot {} outside 1..{}", r.slot, r.classic ? 10 : 40);
        // Refused whatever the slot, because no game is running. This is the first of the refusals
        // counted below.
        EXPECT_FALSE(app->save_slot(r.slot, "MEIN SPIEL"));
        ASSERT_TRUE(app->new_game(0));
        const fs::path slot = app::save_slot_name(app->run_options.dirs, static_cast<int>(r.slot));
        // What a Modern save left in the slot goes with it when a Classic save replaces the slot.
        test::write_file(slot / "SLOT.JSON", "{}");
        test::write_file(slot / "THUMB.PNG", "old");
        // A mark that does not match the new game's command count, so the game counts as unsaved.
        // Only a save that succeeds may clear that.
        app->saved_count = 99;
        EXPECT_EQ(app->game_unsaved(), true);
        EXPECT_EQ(app->save_slot(r.slot, "MEIN SPIEL"), r.saved);
        // The text covers both causes of refusal. Modern slot 41 is refused first for the missing
        // game and then for its number, which makes 2; slot 40 is refused only the first time,
        // which makes 1.
        EXPECT_EQ(test::log_count(refusal), r.saved ? 1u : 2u);
        EXPECT_EQ(app->game_unsaved(), !r.saved);
        if (!r.saved) continue;
        EXPECT_TRUE(app::read_slot_info(slot).used);
        // No folder with this ending may remain beside the slot once a save has succeeded.
        EXPECT_FALSE(fs::exists(slot.string() + ".new"));
        if (r.classic) {
            EXPECT_FALSE(fs::exists(slot / "SLOT.JSON"));
            EXPECT_FALSE(fs::exists(slot / "THUMB.PNG"));
            continue;
        }
        const std::optional<app::SlotMeta> meta = app::read_slot_meta(slot);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->label, "MEIN SPIEL");
        // A save into a numbered slot carries sequence 0, while the autosaves in the next test
        // count from 1.
        EXPECT_EQ(meta->sequence, 0u);
        EXPECT_FALSE(meta->map_name.empty());
        EXPECT_FALSE(app::format_local_timestamp(meta->saved_at).empty()) << meta->saved_at;
        // Three bytes for each pixel of a 64 x 60 picture: 11,520 in all.
        EXPECT_EQ(app::read_thumbnail(slot, 64, 60).rgb.size(), 64u * 60u * 3u);
    }
}

TEST_F(GameRun, QuickSavesAndAutosavesOnlyOutsideClassic) {
    const auto app = make_app();
    const test::LogCapture log;
    EXPECT_FALSE(app->quick_save());
    EXPECT_FALSE(app->autosave());
    ASSERT_TRUE(app->new_game(0));
    ASSERT_TRUE(app->quick_save());
    EXPECT_EQ(test::log_count("quick save written"), 1u);
    EXPECT_TRUE(app::read_slot_info(app::quick_slot_name(app->run_options.dirs)).used);
    // The autosaves rotate through their three slots by sequence and leave the game unsaved.
    app->saved_count = 7;
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(app->autosave());
        // For n = 1, 2, 3, 4 this gives slots 1, 2, 3, 1, while the sequence goes on to 4. No
        // frame runs in between, so the logged date stays the first day.
        const int slot = (n - 1) % 3 + 1;
        EXPECT_EQ(test::log_count(fmt::format("autosave 001-04-01 into AUTO{:02} (sequence {})", slot, n)), 1u);
        EXPECT_EQ(app::read_slot_meta(app::autosave_slot_name(app->run_options.dirs, slot))->sequence,
                  static_cast<std::uint64_t>(n));
    }
    EXPECT_EQ(app->saved_count, 7u);

    app::Settings classic;
    classic.modern.set_classic();
    // This application sees the same user folder, so the quick save and the autosaves written
    // above are there for Classic to leave alone.
    const auto old_style = make_app(classic);
    ASSERT_TRUE(old_style->new_game(0));
    const fs::path quick = app::quick_slot_name(old_style->run_options.dirs) / "SLOT.JSON";
    const std::string quick_before = test::read_file(quick);
    EXPECT_FALSE(old_style->quick_save());
    EXPECT_FALSE(old_style->autosave());
    EXPECT_EQ(test::log_count("quick save ignored (game true, classic true)"), 1u);
    EXPECT_EQ(test::read_file(quick), quick_before);
    // After four autosaves the slots hold sequences 4, 2 and 3. The oldest is slot 2, and the next
    // number is 5.
    EXPECT_EQ(app::choose_autosave_slot(old_style->run_options.dirs), (std::pair<std::uint32_t, std::uint64_t>{2, 5}));
}

// A SLOT.JSON can hold any sequence up to the largest signed 64-bit number. Whatever the three
// autosaves hold, each new one takes a sequence that SLOT.JSON holds and reads back as the newest,
// and four of them go round all three slots, the hostile one too.
TEST_F(GameRun, AutosavesGoRoundWhateverSequenceTheSlotsHold) {
    struct Case {
        std::array<const char*, 3> sequences; ///< the "sequence" texts of AUTO01..03
    };
    // clang-format off
    const Case cases[] = {
        {{"1", "9223372036854775807", "3"}},                 // the largest that SLOT.JSON holds
        {{"1", "9223372036854775806", "3"}},                 // one below it: one more autosave fits
        {{"9223372036854775807", "9223372036854775807", "9223372036854775807"}},
        {{"1", "9223372036854775808", "3"}},                 // past it: read as 0, the oldest
        {{"-9223372036854775808", "2", "3"}},                // the wrapped form: read as 0
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.sequences[0], c.sequences[1], c.sequences[2]));
        const auto app = make_app();
        ASSERT_TRUE(app->new_game(0));
        const app::UserDirs& dirs = app->run_options.dirs;
        // The cases share one user folder, so the slots of the case before must go. With all three
        // empty, slot n gets sequence n, and the search below relies on that.
        for (int slot = 1; slot <= 3; ++slot)
            fs::remove_all(app::autosave_slot_name(dirs, slot));
        for (int slot = 1; slot <= 3; ++slot)
            ASSERT_TRUE(app->autosave());
        for (int slot = 1; slot <= 3; ++slot) {
            const fs::path meta = app::autosave_slot_name(dirs, slot) / "SLOT.JSON";
            std::string text = test::read_file(meta);
            const std::string written = fmt::format("\"sequence\": {}", slot);
            // Must stop the test here: std::string::replace throws when it is handed npos as the
            // position.
            ASSERT_NE(text.find(written), std::string::npos) << text;
            // The number is pasted in as text, which allows values that do not fit a signed 64-bit
            // integer.
            text.replace(text.find(written), written.size(), fmt::format("\"sequence\": {}", c.sequences[slot - 1]));
            test::write_file(meta, text);
        }
        std::set<int> visited;
        // Take the case where slot 2 is read as 0, leaving 1, 0 and 3. By the rule of the test
        // above, slot 2 is next with 4, then slot 1 with 5, slot 3 with 6 and slot 2 again with 7.
        for (int n = 0; n < 4; ++n) {
            const test::LogCapture log;
            ASSERT_TRUE(app->autosave());
            const auto lines = log.lines_with(" into AUTO0");
            ASSERT_EQ(lines.size(), 1u);
            int slot = 0;
            unsigned long long sequence = 0;
            // Both numbers must be read, hence the 2. Slot and sequence come from the log, so the
            // files can then be checked against what was announced.
            ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find(" into AUTO0"), " into AUTO0%d (sequence %llu)",
                                  &slot, &sequence),
                      2)
                << lines[0];
            visited.insert(slot);
            // What the autosave wrote reads back, and it is the newest of the three.
            for (int other = 1; other <= 3; ++other) {
                const std::optional<app::SlotMeta> meta = app::read_slot_meta(app::autosave_slot_name(dirs, other));
                ASSERT_TRUE(meta) << other;
                // The others must be strictly lower. A tie would leave it open which autosave is
                // the newest.
                if (other == slot)
                    EXPECT_EQ(meta->sequence, sequence);
                else
                    EXPECT_LT(meta->sequence, sequence) << other;
            }
        }
        EXPECT_EQ(visited, (std::set<int>{1, 2, 3}));
    }
}

TEST_F(GameRun, QuickLoadAsksFirstWhenTheGameIsUnsaved) {
    const auto app = make_app();
    const test::LogCapture log;
    ASSERT_TRUE(app->new_game(0));
    EXPECT_FALSE(app->quick_load()); // before the first frame
    app->frame(headless_frame_us, false);
    EXPECT_FALSE(app->quick_load());
    EXPECT_EQ(test::log_count("quick load: there is no quick save ("), 1u);
    ASSERT_TRUE(app->quick_save());
    // Held to compare addresses. The first load runs at once, since the game was just saved, and
    // must put another session in its place.
    const app::GameSession* saved = app->session.get();
    ASSERT_TRUE(app->quick_load());
    EXPECT_NE(app->session.get(), saved);
    EXPECT_FALSE(app->game_unsaved());

    // After a further command the player is asked, and a yes loads on the frame after it.
    app->saved_count = app->session_commands() + 1;
    const app::GameSession* running = app->session.get();
    // True here means that the question was put to the player, not that the game was loaded. The
    // running session must still be in place when the answer comes.
    ASSERT_TRUE(app->quick_load());
    EXPECT_TRUE(app->window_manager->is_open("question"));
    ui::KeyInput yes;
    yes.kind = ui::KeyKind::character;
    yes.character = 'j';
    app->screen_desktop->input.push_key(yes);
    app->frame(headless_frame_us, false);
    EXPECT_FALSE(app->window_manager->is_open("question"));
    EXPECT_EQ(app->session.get(), running);
    // The answer only leaves a request, and the next frame carries it out. The session is thus not
    // replaced in the frame that handles the window.
    EXPECT_TRUE(app->pending_load);
    app->frame(headless_frame_us, false);
    EXPECT_NE(app->session.get(), running);
    EXPECT_FALSE(app->pending_load);
    EXPECT_EQ(test::log_count("(quick save)"), 0u);
    // One entry for the new game and one for each of the two loads.
    EXPECT_EQ(test::log_count("map screen: '"), 3u);

    app::Settings classic;
    classic.modern.set_classic();
    const auto old_style = make_app(classic);
    ASSERT_TRUE(old_style->new_game(0));
    old_style->frame(headless_frame_us, false);
    EXPECT_FALSE(old_style->quick_load());
}

TEST_F(GameRun, ANamedSaveAsksForTheNameFirst) {
    const auto app = make_app();
    const test::LogCapture log;
    ASSERT_TRUE(app->new_game(0));
    const fs::path slot = app::save_slot_name(app->run_options.dirs, 5);
    app->begin_named_save(5); // nothing before the first frame
    EXPECT_FALSE(fs::exists(slot));
    app->frame(headless_frame_us, false);
    // Leaves a save with a label in the slot, so that the entry window opens with ALT already in
    // it.
    ASSERT_TRUE(app->save_slot(5, "ALT"));
    app->begin_named_save(5);
    ASSERT_TRUE(app->window_manager->is_open("text_input"));
    app::GameWindow& entry = *app->window_manager->top_modal();
    // Typing changes only the text in the window. The file keeps its old label until the entry is
    // confirmed.
    EXPECT_EQ(entry.on_event(*app->window_context(), 'X'), app::Step::keep);
    EXPECT_EQ(app::read_slot_meta(slot)->label, "ALT");
    // This event confirms the entry: the window asks to be closed and the slot is saved under ALT
    // plus the typed X.
    EXPECT_EQ(entry.on_event(*app->window_context(), 1000), app::Step::close);
    EXPECT_EQ(app::read_slot_meta(slot)->label, "ALTX");
    // The test called on_event() itself, so the window is cleared away here before the next
    // request.
    app->window_manager->close_all(*app->window_context());

    // One past Modern's last slot of 40: neither a window nor a waiting request may be left.
    app->begin_named_save(41);
    EXPECT_FALSE(app->window_manager->is_open("text_input"));
    EXPECT_FALSE(app::text_input_pending());
}

// The thumbnail is an extra. When it cannot be drawn, the save must still succeed and write its
// SLOT.JSON, just without a THUMB.PNG.
TEST_F(GameRun, AGameWithoutAThumbnailIsStillSaved) {
    struct Row {
        const char* name;
        bool palette;
        bool zero_steps;
        const char* warning; ///< empty: none
    };
    // clang-format off
    const Row rows[] = {
        {"no palette",       false, false, ""},
        {"thumb steps of 0", true,  true,  "save: no thumbnail: satellite stage 1: thumb step is 0"},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto app = make_app();
        if (r.palette) {
            const app::GameArt* art = data_->art.get();
            app->palette_lookup = [art](const app::PaletteChoice& c) { return art->palette(c.file, c.index); };
        }
        // Overwrites the table that the application has already loaded, so the thumbnail finds a
        // step of 0 when the save asks for it.
        if (r.zero_steps) app->satellite_table->fill(0);
        const test::LogCapture log;
        ASSERT_TRUE(app->new_game(0));
        ASSERT_TRUE(app->save_slot(6, ""));
        const fs::path slot = app::save_slot_name(app->run_options.dirs, 6);
        EXPECT_TRUE(fs::exists(slot / "SLOT.JSON"));
        EXPECT_FALSE(fs::exists(slot / "THUMB.PNG"));
        // Tests the first character: an empty text starts with the terminating zero, so its row
        // looks for no warning.
        if (*r.warning) {
            EXPECT_EQ(test::log_count(r.warning), 1u);
        }
    }
}
