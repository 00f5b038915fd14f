// The left column of the map frame as a player meets it: the words 130 and 131 turn the switch
// that picks the column's lower picture while the quick menu is off, and the column shows it the
// next time the frame is drawn, not on the word itself.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::window_name;

/// A colour the generated folder's menu pictures never use (theirs lie in 20..219).
constexpr std::uint8_t lower_4_colour = 230;

/// The generated game folder with a lower column picture of group 4 in one colour, beside the
/// generated picture of group 3.
class LeftColumnPlay : public test::PointerPlayFixture {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        const std::filesystem::path game = *folder_ / "game";
        test::run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
        const std::filesystem::path files = game / "editions" / "de-twin" / "files";
        std::ifstream three(files / "MENUC3A.256", std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(three), std::istreambuf_iterator<char>()};
        ASSERT_GT(bytes.size(), 32u);
        // The same header and size; only the pixels differ.
        bytes.replace(0, 7, "MENUC4A");
        std::fill(bytes.begin() + 32, bytes.end(), static_cast<char>(lower_4_colour));
        std::ofstream(files / "MENUC4A.256", std::ios::binary) << bytes;
        data_ = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds()).release();
    }

    /// A corner of the lower column picture, where no button mark or menu lies.
    std::vector<std::uint8_t> lower_corner() const {
        const ui::PictureLayout& lower = game->extension().quick_column_lower;
        return test::pixels_of(game->framebuffer, {lower.x + 1, lower.y + 1, 10, 10});
    }
    static std::vector<std::uint8_t> group_4() { return std::vector<std::uint8_t>(100, lower_4_colour); }
    static std::string press(std::uint16_t word) { return fmt::format(R"({{"do":"press","code":{}}})", word) + "\n"; }
    /// The quick menu switched as the options page switches it.
    void quick_menu(bool on) {
        game->settings_copy.quick_menu = on;
        game->settings_changed();
        window->frames(2);
    }
};

TEST_F(LeftColumnPlay, TheWords130And131PickTheLowerPictureAtTheFramesNextDraw) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        ASSERT_FALSE(game->settings_copy.quick_menu);
        const std::vector<std::uint8_t> group_3 = lower_corner();
        ASSERT_NE(group_3, group_4());

        click_on(131);
        ASSERT_TRUE(game->left_panel_switch);
        EXPECT_EQ(lower_corner(), group_3) << "the word draws nothing of its own";
        // The panel's stage button lays the screen out anew and draws the whole frame.
        click_on(148);
        EXPECT_EQ(lower_corner(), group_4());

        click_on(130);
        ASSERT_FALSE(game->left_panel_switch);
        EXPECT_EQ(lower_corner(), group_4());
        click_on(148);
        EXPECT_EQ(lower_corner(), group_3);

        // With the quick menu on the words pass the switch by; the column drawn when the quick
        // menu goes off again shows the switch as it was.
        click_on(131);
        quick_menu(true);
        play(press(130));
        EXPECT_TRUE(game->left_panel_switch);
        quick_menu(false);
        EXPECT_EQ(lower_corner(), group_4());
        click_on(130);
        quick_menu(true);
        play(press(131));
        EXPECT_FALSE(game->left_panel_switch);
        quick_menu(false);
        EXPECT_EQ(lower_corner(), group_3);
    }
}

} // namespace
} // namespace vlm
