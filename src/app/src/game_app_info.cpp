// The game information: what its pages ask of the game application (the map drawn for the
// overview, the satellite table of the line map, the folder exported pages go to), and the
// modal game-info page, balance sheet and note that stands for a page not there yet.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/finance_figures.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/info_pages.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app {

namespace {

namespace background {
constexpr std::uint32_t note = 2000;
constexpr std::uint32_t report = 2002;
constexpr std::uint32_t info = 2008;
} // namespace background

namespace code {
/// The one button of the balance sheet and of a note, which closes it.
constexpr std::int32_t close = 1000;
// Shares its number with close without a clash: the two belong to different windows, and of these
// only the game-info page tests which button was pressed.
constexpr std::int32_t patches = 1000;
constexpr std::int32_t ok = 1001;
constexpr std::int32_t tweaks = 1002;
} // namespace code

/// The rules page modes the game-info page's buttons ask for.
constexpr std::uint8_t patches_mode = 3;
constexpr std::uint8_t tweaks_mode = 4;
constexpr std::uint8_t rules_fill = 183;
constexpr std::uint8_t rule_line = 11;

ModalButton text_button(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::string label) {
    ModalButton button;
    button.id = id;
    button.x = x;
    button.y = y;
    button.w = w;
    button.h = 22;
    button.label = std::move(label);
    button.enabled = true;
    return button;
}

} // namespace

// The order here is the order on the sheet. The last value marks a sum, under which open_report
// draws a line and leaves more room, so a new row or sum changes the height the sheet needs.
std::vector<BalanceRow> balance_sheet_rows(const sim::GameState& s) {
    // The totals, revenue and expenses are kept in columns and read at the one for the game's
    // current month; the other rows are single values.
    const std::size_t now = report_column(s.month);
    // clang-format off
    return {
        {Text::cash,            s.cash,                                   false},
        {Text::land,            s.land_holdings,                          false},
        {Text::buildings,       s.asset_values[0],                        false},
        {Text::vehicles,        s.asset_values[1],                        false},
        {Text::subsidiaries,    s.asset_values[2],                        false},
        {Text::shares,          s.portfolio_value,                        false},
        {Text::total_assets,    s.aktiva[now],                            true},
        {Text::loans,           s.loans_total,                            false},
        {Text::income_tax,      s.income_tax,                             false},
        {Text::wealth_tax,      s.wealth_tax,                             false},
        {Text::liabilities,     s.liabilities[now],                       true},
        {Text::share_capital,   s.share_capital,                          false},
        {Text::retained_profit, s.profit,                                 false},
        {Text::equity,          s.capital[now],                           true},
        {Text::revenue_ytd,     s.revenue[now],                           false},
        {Text::expenses_ytd,    s.year_expenses[now],                     false},
        {Text::profit_ytd,      s.year_result,                            false},
        // A refund is not shown as a debt below zero.
        {Text::tax_due,         std::max<std::int64_t>(s.tax_due, 0),     false},
    };
    // clang-format on
}

std::string info_date_text(int year, int month, int day, const ui::ClockNames* names) {
    const std::string name =
        names != nullptr && month >= 1 && month <= 12 ? names->months[static_cast<std::size_t>(month - 1)] : "???";
    return fmt::format("Y {:03} {} {:02}", year, name, day);
}

// Returns false and leaves the target untouched when there is no game or painter; an empty list of
// viewports still gives true. The callback, if given, runs right after its viewport is drawn and
// before the next one, so a caller using one target for several strips can take each result in
// between.
bool AppWindowContext::draw_map_view(render::Framebuffer8& target, std::span<const render::MapViewport> viewports,
                                     const std::function<void(std::size_t)>& each) {
    if (!app->session || !app->resources.painter) return false;
    // One copy of the map serves every viewport: making it costs more than drawing a strip.
    const world::MapData map = app->session->current_map();
    for (std::size_t i = 0; i < viewports.size(); ++i) {
        app->resources.painter->draw(target, map, viewports[i]);
        if (each) each(i);
    }
    return true;
}

// The pointer leads into the application's own table, not to a copy, so it must not be kept beyond
// that table. Null means there is none.
const std::array<std::uint8_t, render::SatelliteMap::table_size>* AppWindowContext::satellite_table() {
    return app->satellite_table ? &*app->satellite_table : nullptr;
}

std::filesystem::path AppWindowContext::export_folder() {
    return app->export_folder;
}

// Needs a running game, as the session is used without a test; open_info makes sure of it first.
ModalWindow GameApp::info_window() {
    const Language lang = language();
    const auto text = [lang](Text id) { return builtin_text(id, lang); };
    const sim::Simulation& simulation = session->simulation();
    const sim::GameState& s = simulation.state;
    // An empty text of active options counts as the original rules.
    const bool modified = !sim::active_options_text(simulation.rules).empty();
    ModalWindow w;
    w.name = "info";
    w.background_id = background::info;
    w.size = {464, 168};
    w.at = window_origin(w.size);
    w.title = text(Text::info);
    w.buttons = {text_button(code::patches, 16, 134, 152, text(Text::bug_fixes)),
                 text_button(code::tweaks, 176, 134, 136, text(Text::gameplay_tweaks)),
                 text_button(code::ok, 320, 134, 120, text(Text::ok))};
    // What the page shows is taken now: it does not follow the game while it is open.
    const std::array<std::string, 3> labels = {builtin_text(Text::info_map, lang), builtin_text(Text::info_date, lang),
                                               builtin_text(Text::info_rules, lang)};
    const std::string name = session->name();
    const std::string date = info_date_text(s.year, s.month, s.day, clock_names());
    const std::string rules = builtin_text(modified ? Text::modified_rules : Text::original_rules, lang);
    // Captures copies and not the application, so the page can still be drawn if the session ends
    // while it is open.
    w.draw = [labels, name, date, rules, modified](ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point o) {
        draw_window_text(canvas, fonts, {o.x + 16, o.y + 38}, labels[0]);
        draw_window_text(canvas, fonts, {o.x + 120, o.y + 38}, name);
        draw_window_text(canvas, fonts, {o.x + 16, o.y + 64}, labels[1]);
        draw_window_text(canvas, fonts, {o.x + 120, o.y + 64}, date);
        draw_window_text(canvas, fonts, {o.x + 16, o.y + 90}, labels[2]);
        draw_window_box(canvas, {o.x + 120, o.y + 86, 328, 22});
        // The fill stays one pixel inside the box's edge: the box covers columns 120 to 447 and
        // rows 86 to 107 of the window, the fill runs from 121 to 446 and from 87 to 106.
        if (modified) canvas.fill_rect(o.x + 121, o.y + 87, o.x + 446, o.y + 106, rules_fill);
        draw_window_text(canvas, fonts, {o.x + 128, o.y + 89}, rules);
    };
    // The rules page opens once this page has closed.
    w.on_button = [this](std::int32_t pressed) {
        // OK matches neither test and leaves rules_pending as it was; all three buttons close the
        // page.
        if (pressed == code::patches) rules_pending = patches_mode;
        if (pressed == code::tweaks) rules_pending = tweaks_mode;
        return WindowAction::close;
    };
    return w;
}

// The page reads the session, so away from the map screen or without a game a note with the same
// title opens instead.
void GameApp::open_info() {
    if (screen_kind == 1 && session) {
        VLM_LOG("app", info, "game-info page of '{}'", log::printable(session->name(), 64));
        open_window(info_window());
        return;
    }
    open_note(Text::info);
}

void GameApp::open_report() {
    if (!session || !screen_desktop) {
        VLM_LOG("app", debug, "balance sheet not opened: no game runs");
        return;
    }
    const auto text = [this](Text id) { return builtin_text(id, language()); };
    ModalWindow w;
    w.name = "report";
    w.background_id = background::report;
    w.size = {480, 392};
    w.at = window_origin(w.size);
    w.title = text(Text::balance_sheet);
    w.buttons = {text_button(code::close, 192, 362, 96, text(Text::ok))};
    // The figures are read when the sheet is drawn, from the game that runs then.
    w.draw = [this](ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point o) {
        // The session is tested at each draw because the window holds only the application, whose
        // game may have ended since the sheet was opened.
        if (!session) return;
        const Language lang = language();
        std::int32_t y = o.y + 32;
        for (const BalanceRow& row : balance_sheet_rows(session->simulation().state)) {
            draw_window_text(canvas, fonts, {o.x + 16, y}, builtin_text(row.label, lang));
            // The right edge at 464 leaves the same 16 pixels of margin in the 480 wide window as
            // the labels have at the left.
            draw_window_text_right(canvas, fonts, o.x + 464, y, format_dm(dm_amount(row.amount), lang));
            if (row.rule) canvas.line(o.x + 16, y + 19, o.x + 463, y + 19, rule_line);
            y += row.rule ? 23 : 17;
        }
    };
    VLM_LOG("app", info, "balance sheet of '{}'", log::printable(session->name(), 64));
    open_window(std::move(w));
}

void GameApp::open_note(Text page) {
    const auto text = [this](Text id) { return builtin_text(id, language()); };
    // The window's name and the log use the English title whatever the language is, while the
    // visible title follows the player's language.
    const std::string english(default_text(page, Language::en));
    VLM_LOG("app", warn, "window '{}' is not implemented yet", english);
    ModalWindow w;
    w.name = english;
    w.background_id = background::note;
    w.size = {320, 104};
    w.at = window_origin(w.size);
    w.title = text(page);
    w.buttons = {text_button(code::close, 112, 70, 96, text(Text::ok))};
    // Looked up once and copied into the draw function, so a change of language does not reach a
    // note that is already open.
    const std::string note = text(Text::not_implemented);
    w.draw = [note](ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point o) {
        draw_window_text(canvas, fonts, {o.x + 16, o.y + 40}, note);
    };
    open_window(std::move(w));
}

} // namespace vlm::app
