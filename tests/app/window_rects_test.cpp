// Every window of the game's window list played through the program's input road on the generated
// game folder stays inside its rectangle: the places its window descriptions are drawn at, each of
// the description's own size. Opening it and drawing it again change no pixel outside, and closing
// it with no time passed leaves the screen as it was before it opened, pixel for pixel.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

/// A window description drawn at a place given from the classic screen's origin.
struct Placed {
    std::int32_t description;
    render::Point at;
};

class WindowRects;

/// One row of the table: a window of the game's window list, the player's road that opens it and
/// the rectangle it stays in, or why it is not run.
struct Row {
    std::string_view name;
    std::function<void(WindowRects&)> open;
    std::function<render::Rect(WindowRects&)> rect;
    std::string_view not_run;
    /// Opened from the System menu, which stays up behind the window, covered by it, until the
    /// player closes it too.
    bool from_system_menu = false;
    /// Its opening brings the game's figures up to date, which the map may show.
    bool updates_figures = false;
    /// Why it is not run on the large canvas, if it is not.
    std::string_view not_on_large_canvas = {};
};

constexpr std::uint16_t system_menu = 136;

class WindowRects : public test::PointerPlayFixture {
public:
    sim::GameState& state() { return game->session->simulation().state; }
    render::Size canvas_size() const { return canvas(); }
    /// A click on the map screen's button of the row's event code, as the player opens it.
    void click_button(std::uint16_t code) { click_on(code); }
    /// The open System menu's row of `item` clicked.
    void choose_in_system_menu(std::uint16_t item) {
        ASSERT_TRUE(game->title_flow.menu_open);
        const std::optional<render::Point> at =
            test::spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == item; });
        ASSERT_TRUE(at) << "the System menu's row " << item;
        play(test::click_at(*at));
    }
    /// The pointer put down on the title bar, away from every window and button.
    void rest_pointer() {
        play(R"({"do":"move","x":200,"y":8})"
             "\n");
    }
    /// The place the System menu gives a window of `size` opened from its row of `item`.
    render::Rect anchored(int item, render::Size size) {
        const render::Point at = game->window_context()->system_services()->menu_anchor(item, size);
        return {at.x, at.y, size.width, size.height};
    }
    /// The canvas rectangle that holds every description of `parts` at its place.
    render::Rect described(const std::vector<Placed>& parts) {
        const render::Point o = game->window_context()->classic_origin();
        std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (const Placed& p : parts) {
            const formats::FmtWindow& w = data_->assets.fmt.window(static_cast<std::uint64_t>(p.description));
            x0 = std::min(x0, o.x + p.at.x), y0 = std::min(y0, o.y + p.at.y);
            x1 = std::max(x1, o.x + p.at.x + w.width), y1 = std::max(y1, o.y + p.at.y + w.height);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }

protected:
    /// The whole canvas without the pointer's picture.
    std::vector<std::uint8_t> screen() {
        const ui::CursorGuard hidden(*game->screen_desktop);
        return test::pixels_of(game->framebuffer, {0, 0, canvas().width, canvas().height});
    }
    /// Where two whole-canvas pictures differ outside `area`: "unchanged", or how many pixels
    /// changed and the rectangle that holds them.
    std::string changes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                        render::Rect area) const {
        const std::int32_t w = canvas().width, h = canvas().height;
        if (a.size() != b.size()) return "the canvas changed its size";
        std::size_t n = 0;
        std::int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) continue;
                const std::size_t i =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
                if (a[i] == b[i]) continue;
                ++n;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        if (n == 0) return "unchanged";
        return fmt::format("{} pixels changed in ({}, {}, {} x {})", n, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }

    /// Every row that is run: opened, drawn again and closed, on one started game.
    void run_table(render::Size size, int zoom, std::optional<app::Language> language, int stage = 3);
};

const std::vector<Row>& table() {
    static const std::vector<Row> rows = [] {
        const auto button = [](std::uint16_t code) { return [code](WindowRects& t) { t.click_button(code); }; };
        const auto menu_row = [](std::uint16_t item) {
            return [item](WindowRects& t) { t.choose_in_system_menu(item); };
        };
        const auto at = [](std::vector<Placed> parts) {
            return [parts](WindowRects& t) { return t.described(parts); };
        };
        const auto anchored = [](int item, render::Size size) {
            return [item, size](WindowRects& t) { return t.anchored(item, size); };
        };
        constexpr std::string_view later = "not yet run";
        std::vector<Row> r = {
            {"report",
             button(138),
             at({{73, {32, 16}}, {74, {32, 216}}, {75, {312, 16}}, {76, {312, 156}}, {77, {312, 256}}}),
             {}},
            {"subsidiaries", button(139), at({{79, {32, 280}}, {78, {32, 80}}}), {}},
            {"growth", button(140), at({{80, {32, 272}}}), {}, false, true},
            {"bank", button(142), at({{83, {32, 272}}, {84, {320, 272}}}), {}, false, true},
            {"speed", menu_row(165), anchored(165, {240, 64}), {}, true},
            {"pause_program", menu_row(166), anchored(166, {200, 120}), {}, true},
            // With a game running outside Classic the window has its main-menu row below, 9 pixels high,
            // and stands high enough for it.
            {"quit",
             menu_row(167),
             [](WindowRects& t) {
                 render::Rect quit = t.anchored(167, {192, 64});
                 quit.y = std::min(quit.y, t.canvas_size().height - 73);
                 quit.height = 73;
                 return quit;
             },
             {},
             true},
        };
        // Rows whose road or rectangle the table does not hold yet, named so that none is left out.
        // clang-format off
        for (const std::string_view name : {
                 "sales_bar", "stock_market", "submenu_trains", "submenu_build", "submenu_project", "vehicle_panel",
                 "tool_rail", "tool_train_placement", "tool_train_purchase", "tool_station", "tool_train_schedule",
                 "tool_road", "tool_bus_placement", "tool_bus_purchase", "tool_bus_stop", "tool_bus_schedule",
                 "tool_factory", "tool_leisure", "tool_hotel", "tool_shop", "tool_resort", "tool_park",
                 "tool_landmark", "tool_housing", "tool_office", "tool_land", "tool_tunnel", "tool_bridge",
                 "tool_airport", "tool_port", "tool_monorail", "tool_hgv", "tool_maglev", "tool_demolish",
                 "schedule_months", "schedule_hours", "options", "info", "pause_banner", "display_mode",
                 "view_rotate", "view_level", "overlay_menu", "fast_forward_banner", "online_codes",
                 "info_overview", "info_lines", "info_diagram", "info_name_bar", "bmp_export", "disk_error",
                 "bmp_write_error", "station_window", "bus_stop_window", "text_input", "question",
                 "annual_report"})
            // clang-format on
            r.push_back({name, {}, {}, later});
        return r;
    }();
    return rows;
}

void WindowRects::run_table(render::Size size, int zoom, std::optional<app::Language> language, int stage) {
    app::Settings settings = first_start();
    settings.zoom = zoom;
    settings.language = language;
    ASSERT_NO_FATAL_FAILURE(start(size, settings));
    game->set_speed(0);
    game->views[0].stage = stage;
    // The bank opens on a working day within office hours.
    state().day_type = 0;
    state().office_hours = 0;
    window->frames(2);
    for (const Row& row : table()) {
        if (!row.not_run.empty()) continue;
        if (size.width > 640 && !row.not_on_large_canvas.empty()) continue;
        SCOPED_TRACE(fmt::format("row {}", row.name));
        game->draw_full_map_screen();
        window->frames(2);
        const std::vector<std::uint8_t> map_screen = screen();
        if (row.from_system_menu) {
            click_on(system_menu);
            ASSERT_TRUE(game->title_flow.menu_open) << "the System menu opened";
        }
        rest_pointer();
        const std::vector<std::uint8_t> before = screen();
        ASSERT_NO_FATAL_FAILURE(row.open(*this));
        ASSERT_TRUE(game->window_manager->is_open(row.name)) << "the player's road opens it";
        const render::Rect area = row.rect(*this);
        rest_pointer();
        const std::vector<std::uint8_t> opened = screen();
        window->frames(3);
        const std::vector<std::uint8_t> again = screen();
        play(test::key_tap("escape"));
        ASSERT_FALSE(game->window_manager->is_open(row.name)) << "Escape closes it";
        rest_pointer();
        // A window whose opening brings the game's figures up to date may change what the map
        // shows: once it has closed the screen is what a whole redraw of the new state draws.
        std::vector<std::uint8_t> reference = before;
        if (row.from_system_menu) {
            EXPECT_TRUE(game->title_flow.menu_open) << "the System menu stays behind it";
            EXPECT_EQ(changes(before, screen(), {}), "unchanged") << "closed, the System menu behind it";
            play(test::key_tap("escape"));
            ASSERT_FALSE(game->title_flow.menu_open) << "Escape closes the System menu";
            reference = map_screen;
        }
        const std::vector<std::uint8_t> closed = screen();
        game->draw_full_map_screen();
        const std::vector<std::uint8_t> redrawn = screen();
        EXPECT_EQ(changes(redrawn, closed, {}), "unchanged") << "closed, as a whole redraw draws the screen";
        if (!row.updates_figures) {
            EXPECT_EQ(changes(reference, closed, {}), "unchanged") << "closed, as before it opened";
        }
        // While it is open the map is not drawn again: outside it the screen stays as it was.
        EXPECT_EQ(changes(before, opened, area), "unchanged")
            << "opened, outside (" << area.x << ", " << area.y << ", " << area.width << " x " << area.height << ")";
        EXPECT_EQ(changes(before, again, area), "unchanged") << "drawn again";
    }
}

// Every row of the game's window list is in the table, run or named with the reason it is not.
TEST(WindowRectsTable, EveryRowOfTheWindowListIsRunOrNamed) {
    std::set<std::string_view> listed;
    for (const Row& row : table()) {
        EXPECT_TRUE(listed.insert(row.name).second) << row.name << " twice";
        EXPECT_NE(app::find_window_entry(row.name), nullptr) << row.name << " is no row of the window list";
        EXPECT_NE(static_cast<bool>(row.open), !row.not_run.empty()) << row.name << ": a road or a reason";
    }
    for (const app::WindowEntry& entry : app::window_entries())
        EXPECT_TRUE(listed.count(entry.name)) << entry.name << " is neither run nor named";
}

// At the original screen's size at each of the right panel's stages, and on a large canvas, in both
// languages: one started game per screen, language and stage serves every row.
TEST_F(WindowRects, At640x480InGermanAtPanelStage1) {
    run_table({640, 480}, 0, std::nullopt, 1);
}

TEST_F(WindowRects, At640x480InGermanAtPanelStage2) {
    run_table({640, 480}, 0, std::nullopt, 2);
}

TEST_F(WindowRects, At640x480InGermanAtPanelStage3) {
    run_table({640, 480}, 0, std::nullopt, 3);
}

TEST_F(WindowRects, At640x480InEnglishAtPanelStage1) {
    run_table({640, 480}, 0, app::Language::en, 1);
}

TEST_F(WindowRects, At640x480InEnglishAtPanelStage2) {
    run_table({640, 480}, 0, app::Language::en, 2);
}

TEST_F(WindowRects, At640x480InEnglishAtPanelStage3) {
    run_table({640, 480}, 0, app::Language::en, 3);
}

TEST_F(WindowRects, OnALargeCanvasInGerman) {
    run_table({2560, 1920}, 2, std::nullopt);
}

TEST_F(WindowRects, OnALargeCanvasInEnglish) {
    run_table({2560, 1920}, 2, app::Language::en);
}

} // namespace
} // namespace vlm
