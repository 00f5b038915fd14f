/*
 * Shows the running game's balance as five panels, each with a headline number, rows of figures
 * and a chart. Opening turns the simulation state into a table of panel descriptions, then draws
 * for each one the window layout from the resources and the numbers and chart over it. Positions
 * in the table are relative to the classic origin for a panel and to the panel for its rows. The
 * figures are read during opening, so later changes of the state do not reach an open window. The
 * month picks which history entry becomes the headline.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <vlm/app/finance_figures.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/month_chart.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::factory {

namespace {

// One figure of a panel: y counts from the panel's top, and is_signed picks the number style.
struct PanelRow {
    std::int32_t y = 0;
    std::int64_t value = 0;
    bool is_signed = false;
};

// Ties a window layout to its place, its chart and its figures. The history feeds both the chart
// and the headline number, so the two cannot disagree.
struct Panel {
    std::uint32_t window = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t chart_kind = 0;
    bool signed_head = false;
    std::array<std::int64_t, 12> history{};
    std::vector<PanelRow> rows;
};

// Brings histories of different integer types to the one type that Panel stores.
template <typename T>
std::array<std::int64_t, 12> widened(const std::array<T, 12>& values) {
    std::array<std::int64_t, 12> out{};
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = values[i];
    return out;
}

// The balance figures of the game, laid out as the five panels show them.
std::vector<Panel> panels(const sim::GameState& s) {
    // The year's first value of an account row: income rows 0..2, expense rows 3..5.
    const auto year_income = [&](int g) { return std::int64_t{s.income[2][static_cast<std::size_t>(12 * g)]}; };
    const auto year_expense = [&](int g) { return std::int64_t{s.expenses[2][static_cast<std::size_t>(12 * g)]}; };
    const std::array<std::int64_t, 5> m{s.subsidiary_sales, s.interest_income, s.park_investment, s.purchase_expenses,
                                        s.interest_paid};
    const std::array<std::int64_t, 10> k{s.land_holdings,   s.asset_values[0], s.asset_values[1], s.asset_values[2],
                                         s.portfolio_value, s.year_result,     s.loans_total,     s.income_tax,
                                         s.wealth_tax,      s.share_capital};
    // clang-format off
    return {
        {73, 32,  16,  3, true,  widened(s.aktiva),
         {{35, s.cash, true}, {63, k[0], true}, {82, k[1], true}, {101, k[2], true}, {148, k[3], true},
          {167, k[4], true}}},
        {74, 32,  216, 4, false, widened(s.year_expenses),
         {{35, year_expense(0), false}, {54, year_expense(1), false}, {73, year_expense(2), false},
          {111, m[2], false}, {130, m[3], false}, {168, m[4], false}, {206, k[5], true}}},
        {75, 312, 16,  5, false, widened(s.liabilities), {{35, k[6], false}, {73, k[7], false}, {111, k[8], false}}},
        {76, 312, 156, 6, true,  widened(s.capital), {{54, k[9], true}, {73, s.profit, true}}},
        {77, 312, 256, 7, false, widened(s.revenue),
         {{35, year_income(0), false}, {54, year_income(1), false}, {92, year_income(2), false},
          {130, m[0], false}, {168, m[1], false}}},
    };
    // clang-format on
}

// Five panels of the balance figures, each with a chart of its history; drawn once at opening.
class ReportWindow final : public GameWindow {
public:
    explicit ReportWindow(const WindowEntry& entry) : entry_(entry) {}

    Step open(WindowContext& ctx) override {
        const sim::Simulation* sim = ctx.simulation();
        // Checked before the state is touched, because the reference taken below needs a
        // simulation.
        if (ctx.session() == nullptr || sim == nullptr) {
            VLM_LOG("app", warn, "window '{}': no game running, nothing to report", entry_.name);
            return Step::close;
        }
        const sim::GameState& s = sim->state;
        const unsigned column = report_column(s.month);
        VLM_LOG_SCOPE("ReportWindow::open", "name={} year={} month={} col={} cash={}", entry_.name, s.year, s.month,
                      column, s.cash);
        const render::Point classic = ctx.classic_origin();
        // The origin is the corner of the first panel, which lies at 32, 16 in the table.
        origin = {classic.x + 32, classic.y + 16};
        // An exception from any panel gives up the whole report: the error is logged and the
        // window closes instead of staying half drawn.
        try {
            for (const Panel& panel : panels(s)) {
                draw_fmt(ctx, panel.window, {classic.x + panel.x, classic.y + panel.y}, 0);
                draw_content(ctx, panel, {classic.x + panel.x, classic.y + panel.y}, column);
            }
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "window '{}' (R9.FMT 73-77) cannot be drawn: {}", entry_.name,
                    log::printable(error.what(), 4096));
            return Step::close;
        }
        return Step::keep;
    }

    bool affects_view_bounds() const override { return true; }

private:
    static void draw_content(WindowContext& ctx, const Panel& panel, render::Point at, unsigned column) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        ui::Canvas& canvas = desktop->canvas;
        chart::draw_grid(canvas, at.x + 228, at.y + 20, panel.chart_kind);
        // The chart comes before the check of the large font, so a panel without that font still
        // shows its chart and lacks just the numbers.
        chart::draw_chart(canvas, desktop->resources.fonts.small8, at.x + 228, at.y + 20, panel.chart_kind,
                          chart_values(panel.history));
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        if (font == nullptr) {
            VLM_LOG("app", error, "report window {}: ASC16L missing, numbers not drawn", panel.window);
            return;
        }
        // In both pairs of style words the signed one differs from the unsigned one by 0x10000;
        // the headline's words add 0x1000000 to those of the rows.
        ui::draw_number(canvas, *font, panel.history[column % 12], at.x + 200, at.y + 13, 14,
                        ui::NumberStyle::from_word(panel.signed_head ? 0x1010101 : 0x1000101), 14);
        for (const PanelRow& row : panel.rows)
            ui::draw_number(canvas, *font, row.value, at.x + 200, at.y + row.y, 14,
                            ui::NumberStyle::from_word(row.is_signed ? 0x10101 : 0x101), 14);
    }

    // Held by reference, so the entry has to outlive the window.
    const WindowEntry& entry_;
};

} // namespace

} // namespace vlm::app::factory

namespace vlm::app {

// The column falls by one as the month rises and wraps after month 3: month 1 gives 2, month 3
// gives 0, month 4 gives 11. Adding 12 before the second remainder keeps the result in 0..11 for
// negative input too, where C++ yields a negative remainder.
unsigned report_column(int month) {
    return static_cast<unsigned>(11 - (((month + 8) % 12) + 12) % 12);
}

} // namespace vlm::app

namespace vlm::app::factory {

std::unique_ptr<GameWindow> report_window(const WindowEntry& entry) {
    return std::make_unique<ReportWindow>(entry);
}

} // namespace vlm::app::factory
