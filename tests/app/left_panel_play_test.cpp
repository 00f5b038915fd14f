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

#include "log_capture.hpp"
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

// The whole word stands in the row, drawn in the row's own small font: every letter of it has a
// glyph there, so none is left out and the ink runs from the word's first column to its last.
TEST_F(LeftPanelPlay, TheDemolishRowSpellsOutTheWholeWord) {
    struct Case {
        app::Language language;
        const char* word;
        std::int32_t first_column;
        std::int32_t columns;
    };
    // Both words are 58 pixels wide in that font, centred in the row's 82 pixels from x 22.
    const Case cases[] = {{app::Language::de, "Abrei\u00DFen", 34, 58}, {app::Language::en, "Demolish", 34, 58}};
    for (const render::Size size : {render::Size{1024, 768}, render::Size{1280, 960}})
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {}", window_name(size), c.word));
            const test::LogCapture log("ui=trace");
            app::Settings settings = first_start();
            settings.language = c.language;
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            demolish_row();
            const std::vector<std::string> missing = log.lines_with("menu label: no glyph");
            EXPECT_TRUE(missing.empty()) << missing.size()
                                         << " letters without a glyph, the first: " << missing.front();
            // The label's ink (colour 10) on the row's field, x 22 to 103, y 441 to 454.
            std::int32_t first = -1, last = -1;
            for (std::int32_t x = 22; x <= 103; ++x)
                for (std::int32_t y = 441; y <= 454; ++y)
                    if (game->framebuffer.at({x, y}) == 10) {
                        if (first < 0) first = x;
                        last = x;
                    }
            EXPECT_EQ(first, c.first_column);
            EXPECT_EQ(last - first + 1, c.columns);
        }
}

} // namespace
} // namespace vlm
