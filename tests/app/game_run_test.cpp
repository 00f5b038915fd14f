// The game application as the program builds it over the generated game folder: what it starts
// with, starting and loading, the clock at its speed and the way back to the title screen.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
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

constexpr std::int64_t headless_frame_us = 16'667;

class GameRun : public test::GameAppOverGeneratedData {};

TEST_F(GameRun, StartsWithoutScreenOrGame) {
    std::unique_ptr<app::GameApp> app;
    {
        const test::LogCapture log;
        app = make_app();
        EXPECT_EQ(test::log_count("no audio output"), 1u);
    }
    EXPECT_NE(app->sound_board, nullptr);
    ASSERT_NE(app->window_context(), nullptr);
    EXPECT_EQ(app->window_context()->session(), nullptr);
    EXPECT_EQ(app->window_context()->desktop(), nullptr);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_EQ(app->pending_info_tool, -1);
    EXPECT_TRUE(app->first_of_run);
    EXPECT_EQ(app->clock.programmed_pause, app::ProgrammedPause{});
    EXPECT_EQ(app->clock.programmed_pause.month, 4);

    // The first frame with a canvas builds the desktop and shows the title screen.
    const test::LogCapture log;
    app->frame(headless_frame_us, false);
    EXPECT_NE(app->window_context()->desktop(), nullptr);
    EXPECT_EQ(test::log_count("title screen"), 1u);
    EXPECT_EQ(app->palette_layers().base, (app::PaletteChoice{"PLTI.COL", 3}));
}

TEST_F(GameRun, TeardownLeavesNoKeysOrTextsBehind) {
    auto app = make_app();
    app::set_key_overrides({{"map_overlay", "x"}});
    app::set_pack_texts({{app::Text::load_failed, "GONE"}});
    app.reset();
    EXPECT_FALSE(app::has_key_override(app::KeyAction::map_overlay));
    EXPECT_EQ(app::builtin_text(app::Text::load_failed, app::Language::en), "THE GAME COULD NOT BE LOADED.");
}

TEST_F(GameRun, RefusesWhatCannotStartAndKeepsTheRunningGame) {
    const auto app = make_app();
    const test::LogCapture log;
    const std::size_t maps = data_->game_data.maps.size();
    EXPECT_FALSE(app->new_game(maps));
    EXPECT_EQ(test::log_count(fmt::format("new game: map index {} outside 0..{}", maps, maps)), 1u);
    EXPECT_FALSE(app->load_slot(2));
    EXPECT_EQ(test::log_count("(slot 2) is empty"), 1u);
    EXPECT_EQ(app->session, nullptr);

    ASSERT_TRUE(app->new_game(0));
    EXPECT_FALSE(app->first_of_run);
    EXPECT_TRUE(app->intro_on_map_entry);
    const app::GameSession* running = app->session.get();
    EXPECT_FALSE(app->load_slot(3));
    EXPECT_EQ(app->session.get(), running);
    EXPECT_EQ(app->screen_kind, 1);
    EXPECT_EQ(test::log_count("map screen: '"), 1u);
}

TEST_F(GameRun, TheMapScreenShowsTheViewAndItsPanel) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    const auto colours_in = [&](render::Rect area) {
        std::set<std::uint8_t> seen;
        for (std::int32_t y = area.y; y < area.y + area.height; ++y)
            for (std::int32_t x = area.x; x < area.x + area.width; ++x)
                seen.insert(app->framebuffer.at({x, y}));
        return seen.size();
    };
    EXPECT_GT(colours_in(app->main_view()), 4u);
    EXPECT_GT(colours_in({app->map_right(), 0, 640 - app->map_right(), 480}), 1u);
}

TEST_F(GameRun, TheClockRunsAtTheGameSpeed) {
    // 60 headless frames: one second and 20 microseconds of game time.
    struct Case {
        int speed;
        std::uint64_t ticks;
    };
    for (const Case c : {Case{0, 44}, Case{40, 87}, Case{70, 331}, Case{80, 4545}, Case{95, 4545}}) {
        const auto app = make_app();
        app->set_speed(c.speed);
        ASSERT_TRUE(app->new_game(0));
        for (int frame = 0; frame < 60; ++frame)
            app->frame(headless_frame_us, false);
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
    const std::uint64_t before = app->session->ticks();
    app->frame(headless_frame_us, false);
    EXPECT_GT(app->session->ticks() - before, 76u);
    app->screen_desktop->input.push_key({ui::KeyKind::escape, 0});
    app->frame(headless_frame_us, false);
    EXPECT_FALSE(app->fast_forward);
}

TEST_F(GameRun, ALostGameGoesBackToTheTitleScreen) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(headless_frame_us, false);
    const test::LogCapture log;
    app->end_game(false, 0);
    EXPECT_EQ(test::log_count("reason 0 = bankrupt: cash <= 0"), 1u);
    EXPECT_TRUE(app->leave_to_title);
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->session, nullptr);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_EQ(test::log_count("title screen"), 1u);

    // Unknown reasons are named as a mod's end check.
    ASSERT_TRUE(app->new_game(0));
    app->end_game(false, -1);
    EXPECT_EQ(test::log_count("reason -1 = unknown (a mod's game.end_check)"), 1u);
}

} // namespace

TEST_F(GameRun, PanelsAndPicturesGetTheLoadedDataAndTheArt) {
    const auto app = make_app();
    EXPECT_TRUE(app->satellite_table.has_value()) << "the program file's satellite table";
    EXPECT_EQ(app->art, data_->art.get());
    // Without a palette source the pictures have no palettes to look up.
    EXPECT_FALSE(app->palette_lookup);

    app::GameResources resources;
    resources.data = data_;
    resources.palette = [](std::string_view file, int bank) -> const formats::Palette* {
        return data_->art->palette(file, bank);
    };
    const app::GameApp with_palettes(resources, {}, {});
    ASSERT_TRUE(with_palettes.palette_lookup);
    EXPECT_EQ(with_palettes.palette_lookup({"PLTI.COL", 3}), data_->art->palette("PLTI.COL", 3));
    EXPECT_NE(with_palettes.palette_lookup({"PLTI.COL", 3}), nullptr);
}

TEST_F(GameRun, TheMapScreenOpensTheVehiclePanelAndReadsTheSatellites) {
    const auto app = make_app();
    EXPECT_TRUE(app->satellite_table.has_value());
    ASSERT_TRUE(app->new_game(0));
    for (int frame = 0; frame < 3; ++frame)
        app->frame(headless_frame_us, false);
    const auto& stack = app->window_manager->stack();
    EXPECT_EQ(std::ranges::count_if(
                  stack, [](const app::OpenWindow& w) { return w.entry && w.entry->name == "vehicle_panel"; }),
              1);
    // Back on the title screen the panel is gone, and the next game's map screen opens it again.
    app->end_game(false, 0);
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
    const std::int32_t x0 = app->panel_layout(0).buttons_x;
    EXPECT_EQ(app->settings_copy.modern.picture_mode(), 0);
    input.move_to({x0 + 20, 335});
    input.right_presses = 1;
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->settings_copy.modern.picture_mode(), 1);
    EXPECT_EQ(input.right_presses, 0);
    // Elsewhere the click is not the button's.
    input.move_to({x0 - 100, 335});
    input.right_presses = 1;
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->settings_copy.modern.picture_mode(), 1);
}
