// The rules window as a player meets it: opened through the program's input road over a running
// game or from the title screen, read on the canvas the window draws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/game_window.hpp>
#include <vlm/app/rule_page.hpp>
#include <vlm/app/rule_window.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/fmt_renderer.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::click_at;

constexpr render::Size sizes[] = {{640, 480}, {1280, 960}};
// The System menu's rows of the two rules pages.
constexpr std::uint16_t fixes_row = 168;
constexpr std::uint16_t tweaks_row = 169;

class RulesWindowPlay : public test::PointerPlayFixture {
protected:
    static std::string press(std::uint16_t code) { return fmt::format(R"({{"do":"press","code":{}}})", code) + "\n"; }
    /// The title screen in a window of `size`, nothing open over it.
    void start_on_title(render::Size size, app::Settings settings) {
        window.reset();
        game = make_app(settings);
        window.emplace(*game, size);
        window->frames(3);
    }
    /// The row of `key` in the open rules window, -1 when it has none.
    int row_of(std::string_view key) const {
        const app::RuleWindow& w = *game->rule_window;
        for (std::size_t i = 0; i < w.rows.size(); ++i)
            if (w.rows[i].key == key) return static_cast<int>(i);
        return -1;
    }
    /// A rectangle of the open rules window on the canvas.
    render::Rect on_canvas(render::Rect r) const {
        const render::Point at = game->window_host.window->at;
        return {at.x + r.x, at.y + r.y, r.width, r.height};
    }
    /// Whether the canvas shows, over `r`, the button the window renderer makes with `caption`.
    bool shows_button(render::Rect r, const std::string& caption, const ui::FmtDrawOptions& options) const {
        const render::Framebuffer8& screen = game->screen_desktop->canvas.framebuffer();
        render::Framebuffer8 drawn = screen;
        ui::Canvas canvas(drawn);
        formats::R9Fmt button;
        formats::FmtWindow& description = button.windows.emplace_back();
        description.width = r.width;
        description.height = r.height;
        description.records.push_back(app::fmt_record('B', {0, 0, r.width, r.height}, caption));
        const ui::FmtRenderer renderer{&button, game->screen_desktop->resources.fonts, nullptr};
        renderer.draw(canvas, 0, r.x, r.y, options);
        for (std::int32_t y = r.y; y < r.y + r.height; ++y)
            for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                if (drawn.at({x, y}) != screen.at({x, y})) return false;
        return true;
    }
};

// The rows' switches read EIN / AUS (ON / OFF) and the bottom buttons ALLES AUS / ALLES EIN
// (ALL OFF / ALL ON), as the game's other switch rows do.
TEST_F(RulesWindowPlay, TheButtonsReadTheirOwnWords) {
    struct Case {
        app::Language language;
        const char* on;
        const char* off;
        const char* all_off;
        const char* all_on;
        const char* other_on; ///< the other language's ON, which the canvas must not show
    };
    // clang-format off
    const Case cases[] = {
        {app::Language::de, "EIN", "AUS", "ALLES AUS", "ALLES EIN", "AN"},
        {app::Language::en, "ON",  "OFF", "ALL OFF",   "ALL ON",    "EIN"},
    };
    // clang-format on
    for (const Case& c : cases)
        for (const render::Size size : sizes) {
            SCOPED_TRACE(fmt::format("{} in a {}", c.on, test::window_name(size)));
            app::Settings settings = first_start();
            settings.language = c.language;

            // Over the running game: a switch that is off shows its ON button raised.
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            play(press(tweaks_row) + R"({"do":"move","x":1,"y":1})" + "\n");
            ASSERT_TRUE(game->window_host.window);
            const int row = row_of("tweak.bank_always_open");
            ASSERT_GE(row, 0);
            ASSERT_FALSE(game->rule_page->is_on(game->rule_window->rows[static_cast<std::size_t>(row)]));
            const render::Rect on = on_canvas(game->rule_window->row_rects(row)[1]);
            EXPECT_TRUE(shows_button(on, c.on, {}));
            EXPECT_FALSE(shows_button(on, c.other_on, {}));
            play(test::key_tap("escape"));

            // From the title screen the page has its two bottom buttons beside OK.
            start_on_title(size, settings);
            play(press(fixes_row));
            ASSERT_TRUE(game->window_host.window);
            ASSERT_FALSE(game->rule_window->rows.empty());
            const auto& options = game->screen_desktop->default_options;
            EXPECT_TRUE(shows_button(on_canvas(game->rule_window->button_rect(app::RuleWindow::code_all_off)),
                                     c.all_off, options));
            EXPECT_TRUE(shows_button(on_canvas(game->rule_window->button_rect(app::RuleWindow::code_all_on)), c.all_on,
                                     options));
            // Every fix starts off: its OFF button is the pressed one, its ON button raised.
            const render::Rect first_on = on_canvas(game->rule_window->row_rects(1)[1]);
            EXPECT_TRUE(shows_button(first_on, c.on, {}));
            EXPECT_FALSE(shows_button(first_on, c.off, {}));
        }
}

} // namespace
} // namespace vlm
