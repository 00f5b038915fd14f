// The table of the game's windows and the rectangle each stays in: its rows, the player's road that
// opens each, and the fixture that plays them on the generated game folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>

#include "pointer_play.hpp"
#include "random_play.hpp"

namespace vlm::window_rects {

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
    /// The road that closes it when Escape does not: a window beside the map takes no keys.
    std::function<void(WindowRects&)> close = {};
    /// Its opening changes the screen outside it on purpose (the map views end above it, which the
    /// satellite's view frame shows; or the game's time runs until it opens): while it is open the
    /// screen outside it is what a whole redraw of that state draws.
    bool outside_as_redrawn = false;
    /// The window's own controls played while it is open (pages, tabs, scrolling, typing).
    std::function<void(WindowRects&)> use = {};
    /// A part of the map screen, open while it is up: its road is there already and none closes it.
    bool stays = false;
    /// What the player opens first, from where the window is opened, and closes again after it.
    std::function<void(WindowRects&)> lead_in = {};
    std::function<void(WindowRects&)> lead_out = {};
    /// The left panel's tab whose submenu holds the cell that opens it (0: none). The submenu stays
    /// open behind it until the player clicks the tab again.
    std::uint16_t submenu = 0;
    /// Why it is not run at the 640 x 480 window, if it is not.
    std::string_view not_at_original_size = {};
    /// What its road leaves on the screen outside on purpose, which every comparison leaves out
    /// (the areas its road names with `leave_out`).
    std::string_view left_out = {};
};

inline constexpr std::uint16_t system_menu = 136;

class WindowRects : public test::PointerPlayFixture {
public:
    /// The generated folder with the left column's pictures of the open submenus, on which the
    /// submenus' cells lie, and the map tools' windows as large as the places their tools draw at.
    static void SetUpTestSuite() {
        set_up_folder([](const std::filesystem::path& files) {
            test::add_left_column_pictures(files);
            test::size_tool_windows(files);
            write_longest_company_names(files);
        });
    }
    /// The stock exchange's 36 company names as long as their nine-byte records let them be, of
    /// the widest letters with umlauts where the name is cut: its ninth byte ends none of them.
    static void write_longest_company_names(const std::filesystem::path& files) {
        const std::string name = app::to_game_charset("WWWWWMÄÖÜ");
        ASSERT_EQ(name.size(), 9u);
        std::string records;
        for (int i = 0; i < 36; ++i)
            records += name;
        std::ofstream(files / "BRAND.DAT", std::ios::binary) << records;
    }
    sim::GameState& state() { return game->session->simulation().state; }
    app::GameSession& game_session() { return *game->session; }
    render::Size canvas_size() const { return canvas(); }
    app::AppWindowContext& game_window_context() { return *game->window_context(); }
    ui::Desktop& desktop() { return *game->screen_desktop; }
    const ui::Extension& extension() { return game->extension(); }
    bool english() const { return game->language() == app::Language::en; }
    int panel_stage() const { return game->views[0].stage; }
    render::Rect main_view() const { return game->main_view(); }
    std::int32_t panel_buttons_x() const { return game->panel_layout(0).buttons_x; }
    /// The programmed pause armed for the game's date, as the pause window arms it, and the game's
    /// time let run until the next tick reaches it.
    void reach_programmed_pause() {
        app::SessionOptions& options = game->session_options;
        options.pause_armed = options.pause_set = true;
        options.pause_year = state().year, options.pause_month = state().month, options.pause_day = state().day;
        window->elapsed_us = test::frame_us;
        for (int i = 0; i < 4 && !game->window_manager->is_open("pause_banner"); ++i)
            window->frames(1);
        window->elapsed_us = 0;
    }
    /// A click on the area of `code` in the topmost modal window.
    void click_in_window(std::uint16_t code) { click_in_modal(code); }
    /// The main view centred on a map cell, as the player scrolls it there.
    void centre_on(std::int32_t x, std::int32_t y, std::int32_t level) {
        game->centre_main_view(x, y, level);
        window->frames(2);
    }
    render::Point pointer() const { return game->screen_desktop->input.pointer; }
    /// The game at its longest content: every station's and bus stop's name as long as its record
    /// holds, of the widest letters with umlauts and ß where the timetable cuts it; the vehicles'
    /// names and values at their widest; the town's and
    /// the company's names as long as they may be; the cash, the accounts and the loans at the
    /// widest figures the rules let them reach (`largest`: the 64-bit cash at its ceiling, else the
    /// original 32-bit cash at its lowest); the share market's prices and holdings and the
    /// stations' counts at their largest.
    void give_longest_content(bool largest) {
        sim::Simulation& sim = game->session->simulation();
        sim::GameState& s = sim.state;
        const std::string station = app::to_game_charset("WWWWWWWWWWÄÖÜßMM");
        ASSERT_EQ(station.size(), 17u);
        sim::transport::Network* network = sim.network;
        ASSERT_NE(network, nullptr);
        std::size_t named = 0;
        for (sim::transport::RecordTable* table : {&network->stations, &network->bus_stops})
            for (std::uint64_t row = 0; row < table->rows; ++row) {
                if (table->byte(row, 0) == 0) continue;
                for (std::size_t i = 0; i < station.size(); ++i)
                    table->set_byte(row, 16 + i, static_cast<std::uint8_t>(station[i]));
                table->set_word_be(row, 6, 30000);
                table->set_word_be(row, 8, static_cast<std::uint16_t>(30000 - row));
                table->set_word_be(row, 10, 30000);
                // A large station: its window shows the station's value and sale price too.
                if (table == &network->stations) table->set_byte(row, 3, table->byte(row, 3) | 0x40);
                ++named;
            }
        EXPECT_GT(named, 0u) << "the game has stations to name";
        // Every vehicle's name as long as its record holds, of the widest letters and an umlaut
        // last, its load at the largest its byte holds and its day's income and costs at the
        // widest negative amount.
        const std::string vehicle_name = app::to_game_charset("WWWWWWWWMMMMMMMMÖ");
        std::size_t vehicles = 0;
        for (sim::transport::Vehicle& vehicle : network->vehicles) {
            if (vehicle.model == 0) continue;
            ASSERT_LT(vehicle_name.size(), vehicle.name.size());
            vehicle.name.fill(0);
            std::copy(vehicle_name.begin(), vehicle_name.end(), vehicle.name.begin());
            vehicle.load = 255;
            vehicle.tally_a = vehicle.tally_b = 0x8000;
            ++vehicles;
        }
        EXPECT_GT(vehicles, 0u) << "the game has vehicles to list";
        const std::string town = app::to_game_charset("WWWWWWWWWMMÄÖÜß");
        ASSERT_EQ(town.size(), 16u);
        s.city_name.fill(0), s.company_name.fill(0);
        std::copy(town.begin(), town.end(), s.city_name.begin());
        std::copy(town.begin(), town.end(), s.company_name.begin());
        sim.rules.tweak_cash_64bit = largest;
        const std::int64_t cash = largest ? sim.rules.cash_limit() : std::numeric_limits<std::int32_t>::min();
        const std::int32_t money =
            largest ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
        s.cash = s.min_cash = cash;
        for (auto& history : s.cash_hist)
            history.fill(cash);
        for (auto* accounts : {&s.income, &s.expenses})
            for (auto& period : *accounts)
                period.fill(money);
        s.aktiva.fill(cash), s.capital.fill(cash);
        s.year_expenses.fill(money), s.liabilities.fill(money), s.revenue.fill(money);
        s.land_holdings = s.portfolio_value = s.year_result = s.income_tax = s.wealth_tax = s.share_capital =
            s.tax_due = s.subsidiary_sales = s.interest_income = s.park_investment = s.purchase_expenses =
                s.interest_paid = money;
        s.asset_values.fill(money);
        s.profit = cash;
        // The last day of the calendar's last year, which the game holds at 999 without a year
        // limit; a loan taken then falls due up to three years later.
        s.year = 999, s.month = 12, s.day = 31, s.hour = 23;
        // Five loans of the bank's largest amount between them, each at the largest rate.
        s.interest_rate = 99;
        for (sim::Loan& loan : s.loans)
            loan = {199'999'999, static_cast<std::uint32_t>((s.year + 3) * 65536 + 12 * 256 + 31), 99};
        s.loans_total = 5 * 199'999'999;
        s.share_price.fill(65535), s.last_price.fill(65535);
        for (auto& history : s.price_history)
            history.fill(65535);
        s.shares_held.fill(0);
        s.shares_held[0] = s.shares_held[1] = s.shares_held[2] = 9999;
        s.shares_held[3] = 2770;
        s.total_shares_held = 32767;
    }
    /// Key steps of a game script played.
    void type(const std::string& keys) { play(keys); }
    /// The open save list's row of `id` clicked.
    void click_save_list_row(std::uint32_t id) {
        ASSERT_EQ(game->title_flow.state, ui::FlowState::list);
        const ui::TitleFlow& flow = game->title_flow;
        for (const ui::HitEntry& e : flow.list_window.hits)
            if (e.kind != static_cast<std::int32_t>(ui::HitKind::end) && e.id == id) {
                play(test::click_at({flow.list_origin.x + (e.x0 + e.x1) / 2, flow.list_origin.y + (e.y0 + e.y1) / 2}));
                return;
            }
        FAIL() << "no row " << id << " in the save list";
    }
    const formats::FmtWindow& description(std::int32_t number) const {
        return data_->assets.fmt.window(static_cast<std::uint64_t>(number));
    }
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
    /// While a focus view shows only a part of the canvas the pointer rests at the same place of it.
    void rest_pointer() {
        const app::GameScriptHost::Display shown = window->display();
        const render::Point at = shown.focus_view && shown.hd_area.active
                                     ? render::Point{shown.hd_area.origin.x + 200, shown.hd_area.origin.y + 8}
                                     : render::Point{200, 8};
        play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", at.x, at.y) + "\n");
    }
    /// The left panel's submenu of the tab `code` opened with a click on the tab.
    void open_submenu(std::uint16_t code) {
        click_on(code);
        ASSERT_TRUE(submenu_open(code)) << "the tab " << code << " opens its submenu";
    }
    bool submenu_open(std::uint16_t code) const {
        const app::WindowEntry* tab =
            app::find_window_entry_by_event(static_cast<std::uint8_t>(app::WindowKind::submenu), code);
        return tab != nullptr && game->window_manager->is_open(tab->name);
    }
    /// A click on the open submenu's cell of `code`, on the submenu's picture, away from the map.
    void click_cell(std::uint16_t code) {
        const std::int32_t edge = game->window_context()->open_submenu();
        const std::optional<render::Point> at = test::spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = test::hit_at(*game, p);
            return p.x < edge && hit.found && hit.id == code;
        });
        ASSERT_TRUE(at) << "the submenu's cell " << code;
        leave_out(test::hit_at(*game, *at).rect());
        play(test::click_at(*at));
    }
    /// An area the comparisons leave out from now on, for the row's road.
    void leave_out(render::Rect area) { left_out_.push_back(area); }
    /// A click on the control of `code` in the open window.
    void click_control(std::uint16_t code) { click_in_modal(code); }
    bool modern_keys() { return game->window_context()->modern_keys(); }
    /// The size of the window description `description`.
    render::Size description_size(std::int32_t description) const {
        const formats::FmtWindow& w = data_->assets.fmt.window(static_cast<std::uint64_t>(description));
        return {w.width, w.height};
    }
    /// The place the map tools give a window of `size`: beside the open menu where it leaves the map
    /// room enough, at (16, 16) otherwise.
    render::Rect tool_window_at(render::Size size) {
        const render::Point at = app::tools::window_origin(*game->window_context(), size);
        return {at.x, at.y, size.width, size.height};
    }
    /// The place the System menu gives a window of `size` opened from its row of `item`.
    render::Rect anchored(int item, render::Size size) {
        const render::Point at = game->window_context()->system_services()->menu_anchor(item, size);
        return {at.x, at.y, size.width, size.height};
    }
    /// The canvas rectangle that holds every description of `parts` at its place.
    render::Rect described(const std::vector<Placed>& parts) {
        return described_from(game->window_context()->classic_origin(), parts);
    }
    /// The same with the places given from the centred 640 x 480 frame's origin.
    render::Rect centred(const std::vector<Placed>& parts) {
        return described_from(game->window_context()->centre_origin(), parts);
    }
    /// The same with the places given on the canvas.
    render::Rect on_canvas(const std::vector<Placed>& parts) { return described_from({0, 0}, parts); }
    /// The x of a window `width` wide beside the active map view's right panel, 48 pixels wide.
    std::int32_t beside_panel(std::int32_t width) {
        app::AppWindowContext& ctx = *game->window_context();
        return std::max(0, ctx.view_right_edge(ctx.active_view()) - width - 48);
    }
    render::Rect described_from(render::Point o, const std::vector<Placed>& parts) {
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
                const auto inside = [x, y](render::Rect r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                };
                if (inside(area) || std::any_of(left_out_.begin(), left_out_.end(), inside)) continue;
                const std::size_t i =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
                if (a[i] == b[i]) continue;
                ++n;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        if (n == 0) return "unchanged";
        return fmt::format("{} pixels changed in ({}, {}, {} x {})", n, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }

    /// The areas the comparisons of the row being run leave out.
    std::vector<render::Rect> left_out_;
    /// Every row that is run: opened, drawn again and closed, on one started game.
    void run_table(render::Size size, int zoom, std::optional<app::Language> language, int stage = 3);
};

/// The rows of the map screen's windows, panels and banners (window_rects_panel_rows.cpp).
std::vector<Row> panel_rows();
/// The rows of the map tools (window_rects_tool_rows.cpp).
std::vector<Row> tool_rows();

} // namespace vlm::window_rects
