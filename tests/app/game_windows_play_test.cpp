// Game windows opened through the program's input road on the generated game folder: the
// demolition tool's window by its own size, the sales bar's period label in the language of the
// bar's window, and a window the data lacks, which leaves the game running.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/canvas.hpp>

#include "../ui/title_fixtures.hpp"
#include "log_capture.hpp"
#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::click_at;
using test::window_name;

constexpr render::Size sizes[] = {{640, 480}, {1280, 960}};

class GameWindowsPlay : public test::PointerPlayFixture {
protected:
    /// The screen rectangle of the open window `name`, as it covers the map.
    render::Rect area_of(std::string_view name) const {
        for (const app::OpenWindow& w : game->window_manager->stack())
            if (w.entry->name == name) {
                const std::vector<render::Rect> rects = w.window->covered_rects();
                return rects.empty() ? render::Rect{} : rects.front();
            }
        return {};
    }
    /// A click on the area of `code` in the window that holds the game.
    void click_in_window(std::uint32_t code) {
        const std::optional<render::Point> found = test::spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = test::modal_hit_at(*game, p);
            return hit.found && hit.id == code;
        });
        ASSERT_TRUE(found) << "the open window has no area of code " << code;
        play(click_at(*found));
    }
    static std::string press(std::uint16_t code) { return fmt::format(R"({{"do":"press","code":{}}})", code) + "\n"; }
};

// The demolition tool's window is made in code, 112 x 62; the data's window of its number (which
// the generated folder does not have) neither sizes nor places it.
TEST_F(GameWindowsPlay, TheDemolitionToolStandsBesideTheMenuBySizeOfItsOwnWindow) {
    constexpr std::uint16_t demolish = 283;
    for (const render::Size size : sizes) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        ASSERT_LE(data_->assets.fmt.windows.size(), 157u) << "the generated window file has no window 157";
        {
            const test::LogCapture log("app=debug");
            play(press(demolish));
            ASSERT_TRUE(game->window_manager->is_open("tool_demolish"));
            EXPECT_TRUE(log.lines_with("window 157 has no size").empty());
            EXPECT_EQ(log.lines_with("better menus: menu edge 32, window 112 x 62 -> x 36").size(), 1u);
            EXPECT_EQ(area_of("tool_demolish"), (render::Rect{36, 16, 112, 62}));
        }
        play(test::key_tap("escape"));
        ASSERT_FALSE(game->window_manager->is_open("tool_demolish"));

        // A window file of its own whose window 157 is wider than the canvas: a tool sized by it
        // would not fit beside the menu and go to the fallback place at x 16.
        formats::R9Fmt own = data_->assets.fmt;
        while (own.windows.size() <= 157)
            own.windows.push_back(test::fmt_window(static_cast<std::int32_t>(own.windows.size()), 16, 16));
        own.windows[157] = test::fmt_window(157, canvas().width + 16, 62);
        ui::Desktop& desktop = *game->screen_desktop;
        desktop.set_texts(&own, desktop.resources.dialogs, desktop.resources.names);
        play(press(demolish));
        ASSERT_TRUE(game->window_manager->is_open("tool_demolish"));
        EXPECT_EQ(area_of("tool_demolish"), (render::Rect{36, 16, 112, 62}));
        play(test::key_tap("escape"));

        // Where the canvas is tall enough for the build menu's demolition row, the tool opens from
        // there beside the menu's edge.
        if (const std::optional<render::Point> tab = find(130)) {
            play(click_at(*tab));
            if (const std::optional<render::Point> row = find(demolish)) {
                const int edge = game->window_context()->open_submenu();
                play(click_at(*row));
                ASSERT_TRUE(game->window_manager->is_open("tool_demolish"));
                EXPECT_EQ(area_of("tool_demolish"), (render::Rect{edge + 4, 16, 112, 62}));
                play(test::key_tap("escape"));
            } else {
                EXPECT_LT(canvas().height, 600) << "the build menu shows its demolition row";
            }
        }
        game->window_manager->close_all(*game->window_context());
        desktop.set_texts(&data_->assets.fmt, desktop.resources.dialogs, desktop.resources.names);
    }
}

// The pixels of the label row that the bar fills before it writes the label: what stands there is
// the label alone, whatever was drawn before.
std::vector<std::uint8_t> label_row(const render::Framebuffer8& frame, render::Point bar) {
    return test::pixels_of(frame, {bar.x + 8, bar.y + 129, 55, 6});
}

std::vector<std::uint8_t> label_of(const ui::Desktop& desktop, render::Point bar, std::string_view text,
                                   std::int32_t offset) {
    render::Framebuffer8 scratch(desktop.canvas.framebuffer().size());
    ui::Canvas canvas(scratch);
    canvas.fill_rect(bar.x + 8, bar.y + 129, bar.x + 62, bar.y + 134, 191);
    canvas.draw_text(*desktop.resources.fonts.small8, text, bar.x + offset, bar.y + 129, 187, false);
    return label_row(scratch, bar);
}

// The bar's window 72 is drawn in the language its texts are in; the period label under it is part
// of it and reads in the same language, not in the game's when that window stays German.
TEST_F(GameWindowsPlay, TheSalesBarsPeriodLabelReadsInTheLanguageOfItsWindow) {
    constexpr std::uint32_t tall_bar = 72;
    const std::optional<app::OriginalTexts> kept = data_->other_texts;
    ASSERT_TRUE(!kept || kept->translated.size() <= tall_bar || !kept->translated[tall_bar])
        << "the generated folder's English texts leave window 72 German";
    app::OriginalTexts english;
    english.own_labels = true;
    english.windows = data_->assets.fmt;
    english.translated.assign(data_->assets.fmt.windows.size(), false);
    ASSERT_GT(english.translated.size(), tall_bar);
    english.translated[tall_bar] = true;
    struct Case {
        const char* what;
        std::optional<app::Language> chosen;
        bool window_in_english;
        std::string_view days, months;
    };
    // clang-format off
    const Case cases[] = {
        {"German",                            std::nullopt,      false, "12 TAGE", "12 MONATE"},
        {"English chosen, window 72 German",  app::Language::en, false, "12 TAGE", "12 MONATE"},
        {"English chosen, window 72 English", app::Language::en, true,  "12 DAYS", "12 MONTHS"},
    };
    // clang-format on
    for (const Case& c : cases)
        for (const render::Size size : sizes) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << window_name(size));
            if (c.window_in_english)
                data_->other_texts = english;
            else
                data_->other_texts = kept;
            app::Settings settings = first_start();
            settings.language = c.chosen;
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            ASSERT_EQ(game->window_context()->text_language(tall_bar),
                      c.window_in_english ? app::Language::en : app::Language::de);
            for (int press = 0; press < 3; ++press)
                click_on(137);
            ASSERT_TRUE(game->window_manager->is_open("sales_bar"));
            const render::Rect bar = area_of("sales_bar");
            ASSERT_EQ(bar.height, 144) << "the third press shows the tallest bar";
            const ui::Desktop& desktop = *game->screen_desktop;
            ASSERT_NE(desktop.resources.fonts.small8, nullptr);
            const render::Point at{bar.x, bar.y};
            ASSERT_NE(label_of(desktop, at, "12 TAGE", 18), label_of(desktop, at, "12 DAYS", 18));
            EXPECT_EQ(label_row(game->framebuffer, at), label_of(desktop, at, c.days, 18));
            click_on(1014);
            EXPECT_EQ(label_row(game->framebuffer, at), label_of(desktop, at, c.months, 10));
            game->window_manager->close_all(*game->window_context());
        }
    data_->other_texts = kept;
}

// A failed write opens the write-error banner, window 92, which the generated window file does
// not have: the banner is left out, the export dialog closes as without its banner, and the game
// goes on to a save that loads.
// The message log's hint lines keep inside the log, in both languages on the original screen and
// a larger one: the screen right of the log is as it was while the log is open and after it closes.
TEST_F(GameWindowsPlay, TheMessageLogsHintLinesStayInsideTheLog) {
    for (const app::Language language : {app::Language::de, app::Language::en})
        for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}}) {
            SCOPED_TRACE(testing::Message() << app::language_code(language) << " " << test::window_name(size));
            app::Settings settings = first_start();
            settings.language = language;
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            game->set_speed(0);
            window->frames(2);
            const render::Framebuffer8 before = game->framebuffer;
            play(test::key_tap("l"));
            ASSERT_TRUE(game->log_window.is_open);
            const app::LogWindow& log = game->log_window;
            const std::int32_t right = log.x + log.width;
            ASSERT_LT(right, canvas().width);
            // The rows of the two hint lines, beside the log.
            const render::Rect beside{right, log.y + 16 * static_cast<std::int32_t>(log.visible) + 69,
                                      canvas().width - right, 19};
            const std::vector<std::uint8_t> unshown = test::pixels_of(before, beside);
            EXPECT_EQ(test::pixels_of(game->framebuffer, beside), unshown) << "nothing drawn beside the open log";
            play(test::key_tap("escape"));
            ASSERT_FALSE(game->log_window.is_open);
            EXPECT_EQ(test::pixels_of(game->framebuffer, beside), unshown) << "nothing left beside the closed log";
        }
}

// The rules pages' legend keeps inside its window, in both languages, on both pages, with the hints
// and while the pointer describes each row in view: the screen right of the window is as it was
// while the page is open and after it closes, also on the original screen, where the right panel
// lies there and is not drawn again.
TEST_F(GameWindowsPlay, TheRulesLegendStaysInsideItsWindow) {
    constexpr std::uint16_t fixes_page = 168;
    constexpr std::uint16_t tweaks_page = 169;
    for (const app::Language language : {app::Language::de, app::Language::en})
        for (const std::uint16_t page : {fixes_page, tweaks_page})
            for (const render::Size size : sizes) {
                SCOPED_TRACE(testing::Message()
                             << app::language_code(language) << " page " << page << " " << window_name(size));
                app::Settings settings = first_start();
                settings.language = language;
                ASSERT_NO_FATAL_FAILURE(start(size, settings));
                game->set_speed(0);
                play(R"({"do":"move","x":2,"y":2})"
                     "\n");
                const render::Framebuffer8 before = game->framebuffer;
                play(press(page));
                ASSERT_TRUE(game->window_host.window);
                ASSERT_EQ(game->window_host.window->name, "rules");
                const render::Point at = game->window_host.window->at;
                const std::int32_t right = at.x + game->window_host.window->size.width;
                ASSERT_LT(right, canvas().width);
                const app::RuleWindow& rules = *game->rule_window;
                // The legend's rows, beside the window.
                const render::Rect beside{right, at.y + rules.view_height + 33, canvas().width - right,
                                          10 * static_cast<std::int32_t>(rules.legend_room) + 4};
                const std::vector<std::uint8_t> unshown = test::pixels_of(before, beside);
                EXPECT_EQ(test::pixels_of(game->framebuffer, beside), unshown) << "the hints";
                int described = 0;
                for (std::size_t row = 0; row < rules.rows.size(); ++row) {
                    const auto code = static_cast<std::uint32_t>(app::RuleWindow::code_rows + 3 * row);
                    const std::optional<render::Point> label = test::spot_where(canvas(), [&](render::Point p) {
                        const std::vector<const std::vector<ui::HitEntry>*> lists{&game->window_host.hits};
                        const ui::Hit hit = ui::find_hit(lists, p, at);
                        return hit.found && hit.id == code;
                    });
                    if (!label) continue;
                    play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", label->x, label->y) + "\n");
                    ASSERT_EQ(rules.hovered, static_cast<int>(row));
                    ++described;
                    EXPECT_EQ(test::pixels_of(game->framebuffer, beside), unshown)
                        << "pointing at " << rules.rows[row].key;
                }
                EXPECT_GT(described, 4);
                play(R"({"do":"move","x":2,"y":2})"
                     "\n" +
                     test::key_tap("escape"));
                ASSERT_FALSE(game->window_host.window);
                EXPECT_EQ(test::pixels_of(game->framebuffer, beside), unshown) << "after the page closed";
            }
}

TEST_F(GameWindowsPlay, AWriteErrorBannerTheDataLacksLeavesTheGameRunning) {
    constexpr std::uint16_t picture_button = 66;
    ASSERT_LE(data_->assets.fmt.windows.size(), 92u) << "the generated window file has no window 92";
    for (const render::Size size : sizes) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        // The export folder's place holds a plain file: the picture cannot be written.
        const std::filesystem::path blocker = user_.path() / "export";
        std::filesystem::remove_all(blocker);
        std::ofstream(blocker) << "x";
        const test::LogCapture log("app=info");
        click_on(picture_button);
        ASSERT_TRUE(game->window_manager->is_open("bmp_export"));
        ASSERT_NO_FATAL_FAILURE(click_in_window(1001));
        EXPECT_EQ(log.lines_with("BMP export: cannot write ").size(), 1u);
        EXPECT_EQ(log.lines_with("BMP export to 'R9.BMP' failed").size(), 1u);
        EXPECT_EQ(log.lines_with("window 'bmp_write_error': R9.FMT window 92 is not in the window file (R9.FMT "
                                 "window 92 requested but the file has ")
                      .size(),
                  1u);
        EXPECT_FALSE(game->window_manager->is_open("bmp_write_error"));
        EXPECT_FALSE(game->window_manager->is_open("bmp_export")) << "the dialog closes without its banner";
        EXPECT_FALSE(game->modal_open());

        const auto day = game->session->simulation().state.day;
        play(R"({"do":"wait_days","n":1})"
             "\n"
             R"({"do":"save","slot":3})"
             "\n"
             R"({"do":"load","slot":3})"
             "\n");
        EXPECT_NE(game->session->simulation().state.day, day) << "the game runs on";
        EXPECT_EQ(log.lines_with("loaded '").size(), 1u);
        EXPECT_EQ(game->screen_kind, 1);
    }
}

} // namespace
} // namespace vlm
