// What the music director takes from the game when the map screen opens: the holiday rules of the
// game's currency, for a game in each of the four.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/simulation.hpp>

#include "game_app_fixture.hpp"
#include "mods_fixture.hpp"
#include "pointer_play.hpp"

namespace vlm {
namespace {

class MapEntryMusic : public test::GameAppOverGeneratedData {};

TEST_F(MapEntryMusic, TheDirectorTakesTheHolidayRulesOfTheGamesCurrency) {
    // clang-format off
    struct Case { sim::Currency currency; bool year_end_break, no_fast_holiday_song; };
    const Case cases[] = {
        {sim::Currency::dm,        true,  false},
        {sim::Currency::dollars,   false, true},
        {sim::Currency::pounds,    true,  false},
        {sim::Currency::dm_floppy, true,  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const int value = static_cast<int>(c.currency);
        SCOPED_TRACE(sim::currency_name(c.currency));
        const std::filesystem::path mods_dir = user_.path() / "mods";
        std::filesystem::remove_all(mods_dir);
        test::write_rules_mod(mods_dir, "money", "economy.currency", value);
        mods_ = std::make_shared<const app::GameMods>(mods_dir, "de", app::ModChoices{});
        const auto game = make_app();
        game->frame(16'667, false);
        ASSERT_NE(game->sound_board, nullptr);
        // The opposite of the row's flags, so that only the map screen's entry can set them.
        app::audio::MusicDirector& director = game->sound_board->director;
        director.year_end_break = !c.year_end_break;
        director.no_fast_holiday_song = !c.no_fast_holiday_song;

        ASSERT_TRUE(game->new_game(0));
        ASSERT_EQ(game->session->simulation().rules.params.economy_currency, value) << "the mod's currency";
        EXPECT_EQ(director.year_end_break, c.year_end_break);
        EXPECT_EQ(director.no_fast_holiday_song, c.no_fast_holiday_song);
    }
}

class MapEntryMusicPlay : public test::PointerPlayFixture {};

// The music the options page chose holds for the next game: with "none" the game loaded from a
// slot enters the map screen in silence; with the spring music chosen, it plays again.
TEST_F(MapEntryMusicPlay, TheOptionsPagesMusicChoiceHoldsForALoadedGame) {
    struct Case {
        const char* what;
        std::uint32_t button;
        bool music_on;
    };
    for (const Case& c : {Case{"none", 1002, false}, Case{"spring", 1003, true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start({640, 480}));
        ASSERT_NE(game->sound_board, nullptr);
        play(R"({"do":"save","slot":1})"
             "\n");
        click_on(136);
        const auto options_row =
            test::spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == 163; });
        ASSERT_TRUE(options_row);
        play(test::click_at(*options_row));
        ASSERT_TRUE(game->window_manager->is_open("options"));
        ASSERT_NO_FATAL_FAILURE(click_in_modal(c.button));
        play(test::key_tap("escape"));
        ASSERT_FALSE(game->window_manager->is_open("options"));
        play(R"({"do":"load","slot":1})"
             "\n");
        ASSERT_EQ(game->screen_kind, 1);
        EXPECT_EQ(game->sound_board->director.current != 0, c.music_on);
    }
}

} // namespace
} // namespace vlm
