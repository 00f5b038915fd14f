// The options page's LANGUAGE PACK button as a player sees it on the generated game folder: the
// chosen pack's name from its file in the user folder, or the chosen code when no pack answers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/ui/desktop.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::pixels_of;
using test::window_name;

constexpr std::uint16_t page_down = 1101, language_pack_button = 1056;

class PackNamePlay : public test::PointerPlayFixture {
protected:
    void TearDown() override { app::set_pack_texts({}); }
    /// The button's pixels on the page opened by a game script, after a start with the code `code`
    /// chosen and `files` (file name, content) in the user folder's languages folder.
    std::vector<std::uint8_t> pack_button(render::Size size, std::int32_t zoom, const std::string& code,
                                          const std::vector<std::pair<std::string, std::string>>& files) {
        const std::filesystem::path languages = user_.path() / "languages";
        std::filesystem::remove_all(languages);
        std::filesystem::create_directories(languages);
        for (const auto& [name, text] : files)
            test::write_file(languages / name, text);
        app::Settings settings = first_start();
        settings.language_pack = code;
        if (zoom != 0) settings.zoom = zoom;
        start(size, settings);
        if (::testing::Test::HasFatalFailure()) return {};
        if (zoom != 0) {
            EXPECT_EQ(canvas().width * zoom, size.width) << "the canvas magnified";
        }
        play(std::string(R"({"do":"open_window","name":"options"})") + "\n");
        EXPECT_TRUE(game->window_manager->is_open("options"));
        // The button lies further down the page on a small canvas.
        for (int i = 0; i < 12 && !modal_area(language_pack_button) && game->modal_open(); ++i)
            click_in_modal(page_down);
        const std::optional<render::Rect> button = modal_area(language_pack_button);
        EXPECT_TRUE(button) << "the language pack button";
        if (!button) return {};
        const ui::CursorGuard hidden(*game->screen_desktop);
        return pixels_of(game->framebuffer, *button);
    }
};

std::string pack_named(const std::string& name) {
    return "pack.name = " + name + "\nok = JA\n";
}

// A pack's name keeps its umlauts, which stand on the game font's codes of f, g and h: "Ärger"
// does not read as "FRGER". A chosen code without its pack reads as the pack texts do, its
// accented letters as their base letters: "café" as CAFE, not CAF?.
TEST_F(PackNamePlay, TheButtonShowsThePacksNameAsWritten) {
    struct Case {
        render::Size window;
        std::int32_t zoom; // 0: the canvas takes the window
    };
    // The last one is the game's own canvas magnified twice.
    for (const Case c : {Case{{640, 480}, 0}, Case{{1280, 960}, 0}, Case{{1280, 960}, 2}}) {
        SCOPED_TRACE(window_name(c.window) + " zoom " + std::to_string(c.zoom));
        const auto button = [&](const std::string& code,
                                const std::vector<std::pair<std::string, std::string>>& files) {
            return pack_button(c.window, c.zoom, code, files);
        };
        const std::vector<std::uint8_t> umlaut = button("xx", {{"xx.txt", pack_named("\u00C4rger")}});
        const std::vector<std::uint8_t> plain = button("xx", {{"xx.txt", pack_named("Frger")}});
        ASSERT_FALSE(umlaut.empty());
        EXPECT_NE(umlaut, plain) << "\u00C4rger and Frger look alike";
        const std::vector<std::uint8_t> cafe = button("cafe", {{"cafe.txt", pack_named("CAFE")}});
        ASSERT_FALSE(cafe.empty());
        EXPECT_EQ(button("caf\u00E9", {}), cafe) << "the code without a pack";
        EXPECT_NE(button("caf?", {}), cafe) << "a question mark has its own glyph";
    }
}

} // namespace
} // namespace vlm
