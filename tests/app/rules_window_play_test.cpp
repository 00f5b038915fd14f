// The rules window as a player meets it: opened through the program's input road over a running
// game or from the title screen, read on the canvas the window draws.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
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
// The fixes page's code of the program's press, which a Classic game takes.
constexpr std::uint16_t fixes_press = 498;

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

// The game folder with the umlauts' own glyphs in its 8-pixel font "ASC16L.M16" (the shared test
// fonts hold the console's lower-case letters there): A, O and U with two dots on row 1.
class RulesWindowText : public RulesWindowPlay {
protected:
    static void SetUpTestSuite() {
        set_up_folder([](const std::filesystem::path& files) {
            const std::filesystem::path path = files / "ASC16L.M16";
            std::string bytes;
            {
                std::ifstream in(path, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            // Two glyphs share each 32-byte block, the left one in the even bytes.
            const auto at = [](std::size_t code, std::size_t row) {
                const std::size_t glyph = code - 32;
                return glyph % 2 + 32 * (glyph / 2) + 2 * row;
            };
            ASSERT_GT(bytes.size(), at(0x68, 15));
            for (const auto& [umlaut, letter] : {std::pair{0x66, 'A'}, {0x67, 'O'}, {0x68, 'U'}})
                for (std::size_t row = 0; row < 16; ++row)
                    bytes[at(umlaut, row)] = row == 1 ? '\x66' : bytes[at(static_cast<std::size_t>(letter), row)];
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        });
    }

    const render::Framebuffer8& screen() const { return game->screen_desktop->canvas.framebuffer(); }
    const ui::FmtFonts& fonts() const { return game->screen_desktop->resources.fonts; }
    /// The canvas point of a point of the window's list picture, as the view shows it.
    render::Point shown(std::int32_t x, std::int32_t y) const {
        const render::Point at = game->window_host.window->at;
        return {at.x + x, at.y + 29 + y - game->rule_window->scroll - 2};
    }
    /// Turns the wheel over the window, one row at a time, until `in_view` holds; false when the
    /// list ends first.
    bool wheel_until(const std::function<bool()>& in_view) {
        const render::Point at = game->window_host.window->at;
        for (int step = 0; step < 80 && !in_view(); ++step) {
            const std::int32_t before = game->rule_window->scroll;
            play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":-1}})", at.x + 100, at.y + 60) + "\n");
            if (game->rule_window->scroll == before) break;
        }
        return in_view();
    }
    /// The rules window of `page` open in a window of `size`, over a running game or on the title
    /// screen, the pointer away from its rows.
    void open_page(render::Size size, app::Settings settings, bool title, std::uint16_t page) {
        if (title) {
            start_on_title(size, settings);
        } else {
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
        }
        play(R"({"do":"move","x":1,"y":1})"
             "\n" +
             press(page));
        ASSERT_TRUE(game->window_host.window);
        ASSERT_EQ(game->window_host.window->name, "rules");
    }
    /// Runs `body` on the open tweaks page in both languages, over a running game and on the title
    /// screen, in each window size.
    void on_tweaks_pages(const std::function<void()>& body) {
        for (const app::Language language : {app::Language::de, app::Language::en})
            for (const bool title : {false, true})
                for (const render::Size size : sizes) {
                    SCOPED_TRACE(fmt::format("{} {}, {}", app::language_code(language), title ? "title screen" : "game",
                                             test::window_name(size)));
                    app::Settings settings = first_start();
                    settings.language = language;
                    ASSERT_NO_FATAL_FAILURE(open_page(size, settings, title, tweaks_row));
                    body();
                }
    }
};

// A heading's umlaut shows the 8-pixel font's own glyph of it, cell by cell as the font holds
// every letter of the heading, over a game in Modern and Classic and on the title screen.
TEST_F(RulesWindowText, HeadingsShowTheirUmlautsGlyphs) {
    struct Case {
        const char* where;
        bool classic;
        bool title;
        std::uint16_t page;
        const char* heading; ///< in UTF-8
    };
    // clang-format off
    const Case cases[] = {
        {"Modern game", false, false, tweaks_row, "Gebäude"},
        {"Modern game", false, false, fixes_row,  "Grundstückswert"},
        {"Classic game", true, false, fixes_press, "Grundstückswert"},
        {"title screen", false, true, fixes_row,  "Grundstückswert"},
        {"title screen", false, true, tweaks_row, "Gebäude"},
    };
    // clang-format on
    for (const Case& c : cases)
        for (const render::Size size : sizes) {
            SCOPED_TRACE(fmt::format("{} on the {}, {}", c.heading, c.where, test::window_name(size)));
            app::Settings settings = first_start();
            settings.language = app::Language::de;
            settings.modern.classic = c.classic;
            ASSERT_NO_FATAL_FAILURE(open_page(size, settings, c.title, c.page));
            const std::string label = app::to_game_charset(c.heading);
            ASSERT_NE(label.find_first_of("\x66\x67\x68"), std::string::npos);
            const app::RuleWindow& rules = *game->rule_window;
            int row = -1;
            for (std::size_t i = 0; i < rules.rows.size(); ++i)
                if (rules.rows[i].kind == app::RuleRowKind::heading && rules.rows[i].label == label)
                    row = static_cast<int>(i);
            ASSERT_GE(row, 0);
            // A Classic game locks every rule of its page.
            EXPECT_EQ(rules.rows[static_cast<std::size_t>(row) + 1].locked, c.classic);
            const app::RuleCell& cell = rules.cells[static_cast<std::size_t>(row)];
            ASSERT_TRUE(wheel_until(
                [&] { return cell.y + 4 - rules.scroll >= 0 && cell.y + 20 - rules.scroll <= rules.view_height; }));
            const formats::BitmapFont* font = fonts().large16;
            ASSERT_NE(font, nullptr);
            const auto n = static_cast<std::int32_t>(label.size());
            const render::Point first = shown((392 - 8 * n) / 2 + 8, cell.y + 6);
            for (std::int32_t k = 0; k < n; ++k) {
                const auto code = static_cast<std::uint8_t>(label[static_cast<std::size_t>(k)]);
                const auto glyph = font->glyph(code - 32u);
                std::string drawn, held;
                for (std::int32_t r = 0; r < 16; ++r)
                    for (std::int32_t b = 0; b < 8; ++b) {
                        drawn += screen().at({first.x + 8 * k + b, first.y + r}) == 187 ? '#' : '.';
                        held += (glyph[static_cast<std::size_t>(r)] & (0x80 >> b)) != 0 ? '#' : '.';
                    }
                EXPECT_EQ(drawn, held) << "cell " << k << " (code " << int{code} << ")";
            }
            play(test::key_tap("escape"));
        }
}

// The legend's lines keep apart: each line is the small game font's writing of it on its own
// 10 rows, and the canvas under the list shows exactly these lines, with the hints and while the
// pointer describes a rule, in both languages.
TEST_F(RulesWindowText, LegendLinesKeepTheirOwnRows) {
    on_tweaks_pages([&] {
        const formats::BitmapFont* font = fonts().small8;
        ASSERT_NE(font, nullptr);
        for (const bool describe : {false, true}) {
            SCOPED_TRACE(describe ? "a rule described" : "the hints");
            const app::RuleWindow& rules = *game->rule_window;
            if (describe) {
                const int row = row_of("tweak.bank_always_open");
                ASSERT_GE(row, 0);
                const render::Rect label = on_canvas(rules.row_rects(row)[0]);
                ASSERT_GT(label.height, 0);
                play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", label.x + 20, label.y + 6) + "\n");
                ASSERT_EQ(rules.hovered, row);
            }
            const std::vector<std::string> lines = rules.legend();
            ASSERT_GE(lines.size(), 3u);
            const render::Point at = game->window_host.window->at;
            const std::int32_t top = at.y + rules.view_height + 37;
            const render::Rect area{at.x + 8, top - 2, 392, 10 * static_cast<std::int32_t>(lines.size()) + 2};
            render::Framebuffer8 all(screen().size(), 0);
            ui::Canvas writing(all);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const std::int32_t y = top + 10 * static_cast<std::int32_t>(i);
                render::Framebuffer8 alone(screen().size(), 0);
                ui::Canvas one(alone);
                one.draw_text(*font, lines[i], at.x + 8, y, 187, false);
                writing.draw_text(*font, lines[i], at.x + 8, y, 187, false);
                for (std::int32_t py = 0; py < alone.size().height; ++py)
                    for (std::int32_t px = 0; px < alone.size().width; ++px)
                        if (alone.at({px, py}) == 187) {
                            ASSERT_GE(py, y - 2) << lines[i];
                            ASSERT_LT(py, y + 8) << lines[i];
                            ASSERT_LT(px, at.x + 400) << lines[i];
                        }
            }
            int differing = 0;
            for (std::int32_t y = area.y; y < area.y + area.height; ++y)
                for (std::int32_t x = area.x; x < area.x + area.width; ++x)
                    differing += (screen().at({x, y}) == 187) != (all.at({x, y}) == 187);
            EXPECT_EQ(differing, 0);
        }
        play(R"({"do":"move","x":1,"y":1})"
             "\n" +
             test::key_tap("escape"));
    });
}

// The "new game" badge of the start capital's label box keeps its writing inside the box, in
// both languages: nothing of its colour right of the box or below it.
TEST_F(RulesWindowText, TheNewGameBadgeStaysInItsLabelBox) {
    constexpr std::uint8_t badge_ink = 191;
    for (const app::Language language : {app::Language::de, app::Language::en})
        for (const render::Size size : sizes) {
            SCOPED_TRACE(fmt::format("{}, {}", app::language_code(language), test::window_name(size)));
            app::Settings settings = first_start();
            settings.language = language;
            ASSERT_NO_FATAL_FAILURE(open_page(size, settings, true, tweaks_row));
            const app::RuleWindow& rules = *game->rule_window;
            const int row = row_of("tweak.start_capital");
            ASSERT_GE(row, 0);
            ASSERT_TRUE(wheel_until([&] { return rules.row_rects(row)[0].height == 13; }));
            // The badge needs the room below the box too, up to the switch's buttons.
            ASSERT_TRUE(wheel_until([&] { return rules.row_rects(row)[1].height == 18; }));
            const render::Rect box = on_canvas(rules.row_rects(row)[0]);
            const std::string badge = app::to_upper_game(app::builtin_text(app::Text::rule_new_game_only, language));
            const std::int32_t left = box.x + box.width - static_cast<std::int32_t>(badge.size()) * 6 - 17;
            const auto count = [&](render::Rect r) {
                int n = 0;
                for (std::int32_t y = r.y; y < r.y + r.height; ++y)
                    for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                        n += screen().at({x, y}) == badge_ink;
                return n;
            };
            // The writing is there, on the badge's fill (the icon left of it, the text from 11 on).
            EXPECT_GT(count({left + 11, box.y + 1, box.x + box.width - 3 - left - 10, 11}), 10);
            EXPECT_EQ(count({box.x + box.width, box.y - 2, 120, 17}), 0) << "right of the box";
            EXPECT_EQ(count({left - 1, box.y + 13, box.x + box.width - left + 1, 2}), 0) << "below the box";
            play(test::key_tap("escape"));
        }
}

// Every rule's label keeps inside its label box: nothing of the label's ink in the columns right
// of a box, on both pages, in both languages, the list turned through with the wheel.
TEST_F(RulesWindowText, LabelsStayInTheirBoxes) {
    constexpr std::uint8_t label_ink = 187;
    for (const app::Language language : {app::Language::de, app::Language::en})
        for (const std::uint16_t page : {fixes_row, tweaks_row}) {
            SCOPED_TRACE(fmt::format("{} page {}", app::language_code(language), page));
            app::Settings settings = first_start();
            settings.language = language;
            ASSERT_NO_FATAL_FAILURE(open_page({640, 480}, settings, true, page));
            const app::RuleWindow& rules = *game->rule_window;
            std::size_t seen = 0;
            for (;;) {
                for (std::size_t i = 0; i < rules.rows.size(); ++i) {
                    const auto row = static_cast<std::int32_t>(i);
                    const render::Rect label = rules.row_rects(row)[0];
                    if (label.height != 13) continue;
                    ++seen;
                    const render::Rect box = on_canvas(label);
                    // Right of the box: the gap before the right column, or the list's last columns.
                    const std::int32_t right = box.x + box.width;
                    const std::int32_t end = label.x == 8 ? right + 4 : game->window_host.window->at.x + 406;
                    int ink = 0;
                    for (std::int32_t y = box.y; y < box.y + box.height; ++y)
                        for (std::int32_t x = right; x < end; ++x)
                            ink += screen().at({x, y}) == label_ink;
                    EXPECT_EQ(ink, 0) << rules.rows[i].key;
                }
                const std::int32_t before = rules.scroll;
                const render::Point at = game->window_host.window->at;
                play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":-3}})", at.x + 100, at.y + 60) + "\n");
                if (rules.scroll == before) break;
            }
            EXPECT_GT(seen, rules.rows.size() / 2);
            play(test::key_tap("escape"));
        }
}

// A pinned rule stays pinned while a switch above it shows or hides its number rows: the pin, the
// legend and the pinned label's colour keep to the rule the player pinned, after ON and after OFF.
TEST_F(RulesWindowText, APinnedRuleKeepsItsPlaceWhenRowsChange) {
    constexpr std::uint8_t pinned_ink = 155;
    constexpr std::string_view kept = "tweak.green_without_material";
    constexpr std::string_view switched = "tweak.land_content_surcharge";
    on_tweaks_pages([&] {
        const app::RuleWindow& rules = *game->rule_window;
        const int first = row_of(kept);
        ASSERT_GE(first, 0);
        ASSERT_TRUE(wheel_until([&] { return rules.row_rects(first)[0].height == 13; }));
        const render::Rect box = on_canvas(rules.row_rects(first)[0]);
        play(click_at({box.x + 20, box.y + 6}));
        ASSERT_EQ(rules.pinned, first);
        for (const int button : {1, 2}) {
            SCOPED_TRACE(button == 1 ? "after ON" : "after OFF");
            const int parent = row_of(switched);
            ASSERT_GE(parent, 0);
            ASSERT_LT(parent, row_of(kept));
            ASSERT_TRUE(wheel_until([&] { return rules.row_rects(parent)[button].height == 18; }));
            const std::size_t before = rules.rows.size();
            const render::Rect press_here = on_canvas(rules.row_rects(parent)[button]);
            play(click_at({press_here.x + press_here.width / 2, press_here.y + 9}));
            // The switch's number rows came or went above the pinned rule.
            ASSERT_NE(rules.rows.size(), before);
            ASSERT_GE(rules.pinned, 0);
            const app::RuleRow& row = rules.rows[static_cast<std::size_t>(rules.pinned)];
            EXPECT_EQ(row.key, kept);
            const std::vector<std::string> lines = rules.legend();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], app::to_upper_game(row.label));
            const int now = rules.pinned;
            ASSERT_TRUE(wheel_until([&] { return rules.row_rects(now)[0].height == 13; }));
            const render::Rect label = on_canvas(rules.row_rects(now)[0]);
            int ink = 0;
            for (std::int32_t y = label.y; y < label.y + label.height; ++y)
                for (std::int32_t x = label.x; x < label.x + label.width; ++x)
                    ink += screen().at({x, y}) == pinned_ink;
            EXPECT_GT(ink, 10);
        }
        play(test::key_tap("escape"));
    });
}

} // namespace
} // namespace vlm
