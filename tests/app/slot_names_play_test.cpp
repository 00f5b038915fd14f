// A save's name as the player typed it, umlauts too, read back in the System menu's slot lists.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/ui/system_menu.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::click_at;
using test::key_tap;

class SlotNamesPlay : public test::PointerPlayFixture {};

// The name entry's Ä button writes the game's Ä, which the slot file keeps as UTF-8; the load and
// the save list show it as the one letter it was, as the entry did.
TEST_F(SlotNamesPlay, AnUmlautTypedIntoTheNameEntryShowsInTheSlotLists) {
    ASSERT_NO_FATAL_FAILURE(start({640, 480}));
    play(R"({"do":"press","code":162})"
         "\n");
    // A row of the save list.
    play(click_at({450, 176}));
    ASSERT_TRUE(game->window_manager->is_open("text_input"));
    play(key_tap("m"));
    // The grid's Ä, the 60th of its cells.
    ASSERT_NO_FATAL_FAILURE(click_in_modal(256 + 59));
    // The pointer off the grid, so that Enter confirms the name.
    play(key_tap("l") +
         R"({"do":"move","x":600,"y":420})"
         "\n" +
         key_tap("enter"));
    ASSERT_FALSE(game->window_manager->is_open("text_input"));
    for (const std::uint16_t list : {ui::menu_row::load_game, ui::menu_row::save_game}) {
        SCOPED_TRACE(list);
        const std::vector<std::string> rows = game->list_rows(list);
        EXPECT_EQ(
            std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("M\x66L\v"); }),
            1);
    }
}

} // namespace
} // namespace vlm
