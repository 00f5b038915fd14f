// The left panel's build page as a player opens it on the generated game folder: the demolish row
// below the build cells.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/own_texts.hpp>

#include "picture_file.hpp"
#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::pixels_of;
using test::window_name;

constexpr std::uint16_t build_tab = 130;

/// The generated game folder with the build page's open picture, tall enough for the demolish row
/// that is taken from its rows 188 to 209.
class LeftPanelPlay : public test::PointerPlayFixture {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        const std::filesystem::path game = *folder_ / "game";
        test::run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
        test::write_raw_256(
            game / "editions" / "de-twin" / "files" / "MENUC3B.256", 160, 240,
            [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + 3 * y) % 200 + 20); });
        data_ = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds()).release();
    }
    void TearDown() override { app::set_pack_texts({}); }
    /// The demolish row's place on the build page, opened by its tab.
    std::vector<std::uint8_t> demolish_row() {
        play(fmt::format(R"({{"do":"press","code":{}}})", build_tab) + "\n");
        EXPECT_TRUE(game->window_manager->is_open("submenu_build"));
        return pixels_of(game->framebuffer, {0, 437, 130, 22});
    }
};

// The row names the tool in the program's own word of the chosen language; a language pack's word,
// which may be longer than the row, does not take its place.
TEST_F(LeftPanelPlay, TheDemolishRowShowsTheProgramsOwnWord) {
    for (const render::Size size : {render::Size{1280, 960}, render::Size{800, 600}}) {
        SCOPED_TRACE(window_name(size));
        const auto row = [&](std::optional<app::Language> language, bool pack) {
            app::Settings settings = first_start();
            settings.language = language;
            start(size, settings);
            app::set_pack_texts(pack ? app::TextMap{{app::Text::demolish_row, "ABBRUCH DES GANZEN BAUS"}}
                                     : app::TextMap{});
            const std::vector<std::uint8_t> shown = demolish_row();
            app::set_pack_texts({});
            return shown;
        };
        const std::vector<std::uint8_t> german = row(std::nullopt, false);
        EXPECT_NE(row(app::Language::en, false), german) << "the row holds the word of its language";
        EXPECT_EQ(row(std::nullopt, true), german) << "a pack's word in its place";
    }
}

} // namespace
} // namespace vlm
