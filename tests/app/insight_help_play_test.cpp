// The insight pages' two help lines as a player opens the pages with their keys: a line too long
// for the game font beside the OK button is written whole in the desktop's narrow font.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/insight_window.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/desktop.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

// The test draws its expected lines in this colour and also searches the screen for it, so it must
// equal the colour in which the window writes its help lines.
constexpr std::uint8_t ink = 187;

/// Which pixels of the band of the help lines hold their ink.
std::vector<bool> inked(const render::Framebuffer8& framebuffer, render::Rect band) {
    // Reducing the band to ink or no ink leaves the background out of the comparison; only the
    // shape and place of the letters count.
    std::vector<bool> out;
    for (const std::uint8_t pixel : test::pixels_of(framebuffer, band))
        out.push_back(pixel == ink);
    return out;
}

class InsightHelpPlay : public test::PointerPlayFixture {};

TEST_F(InsightHelpPlay, ALongHelpLineIsWrittenWholeInTheNarrowFont) {
    struct Page {
        const char* key;
        app::InsightKind kind;
    };
    const Page pages[] = {
        {"v", app::InsightKind::vehicles}, {"t", app::InsightKind::stations}, {"g", app::InsightKind::history}};
    for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}}) {
        for (const app::Language language : {app::Language::de, app::Language::en}) {
            app::Settings settings = first_start();
            settings.language = language;
            // A fatal failure inside start leaves only start itself; the macro makes it end this
            // test too, before the game is used below.
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            const ui::FmtFonts& fonts = game->screen_desktop->resources.fonts;
            ASSERT_NE(fonts.large16, nullptr);
            ASSERT_NE(fonts.small16, nullptr);
            for (const Page& page : pages) {
                SCOPED_TRACE(fmt::format("{}, {}, key {}", test::window_name(size),
                                         language == app::Language::de ? "German" : "English", page.key));
                play(test::key_tap(page.key));
                const app::InsightWindow& page_window = game->insight_window;
                ASSERT_TRUE(page_window.is_open);
                ASSERT_EQ(page_window.kind, page.kind);
                // The lines run from x 16 to 8 pixels before the OK button.
                const std::int32_t free = app::InsightWindow::window_width - 80 - 8 - 16;
                // The band begins two rows above the y of the first line and 13 above that of the
                // second, so it takes in both.
                const render::Rect band{page_window.x + 16, page_window.y + page_window.height - 35, free, 29};
                render::Framebuffer8 expected(canvas());
                ui::Canvas writer(expected);
                bool narrow = false;
                for (int line = 0; line < 2; ++line) {
                    const std::string text = app::insight_help_line(page.kind, line, language, page_window.currency);
                    const formats::BitmapFont* font = fonts.large16;
                    // Each line chooses its font by itself, and one exactly as wide as the free
                    // space keeps the game font.
                    if (ui::Canvas::text_width(*font, text) > free) {
                        font = fonts.small16;
                        narrow = true;
                    }
                    // If the narrow font were too wide as well, the expected drawing would itself
                    // run past the band.
                    ASSERT_LE(ui::Canvas::text_width(*font, text), free) << text;
                    writer.draw_text(*font, text, page_window.x + 16,
                                     page_window.y + page_window.height - 33 + 11 * line, ink, false);
                }
                // If every line of a page fitted the game font, the comparison below would pass
                // without testing the change of font.
                EXPECT_TRUE(narrow) << "a line of the page is too long for the game font";
                EXPECT_EQ(inked(game->framebuffer, band), inked(expected, band)) << "the lines are drawn whole";
                // The page is closed so that the next key opens its page from the plain game
                // screen rather than over another page.
                play(test::key_tap("escape"));
                ASSERT_FALSE(game->insight_window.is_open);
            }
        }
    }
}

} // namespace
} // namespace vlm
