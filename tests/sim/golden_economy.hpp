#pragma once
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/sim/economy.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::test {

/// Thirteen months of a new game with one subsidiary that earns the same every month and a loan of
/// 1,000,000 for one year taken at 10:00 on the first day: the economy's golden run, which the
/// economy's own loop and the simulation's tick must both reproduce.
class GoldenWorld : public vlm::sim::World {
public:
    std::vector<std::string>* log = nullptr;
    void subsidiary_month_results(std::vector<vlm::sim::SubsidiaryMonth>& results) override {
        results.assign(1, {50, 20});
    }
    void on_fiscal_year_close(vlm::sim::GameState& s) override { line(s, "world fiscal_year_close"); }
    void on_new_game_list(vlm::sim::GameState& s) override { line(s, "world new_game_list"); }
    void on_new_game_prices(vlm::sim::GameState& s) override { line(s, "world new_game_prices"); }
    void on_new_game_shares(vlm::sim::GameState& s) override { line(s, "world new_game_shares"); }
    void line(const vlm::sim::GameState& s, const std::string& text) {
        log->push_back(fmt::format("{}-{:02}-{:02} {:02}h {}", s.year, s.month, s.day, s.hour, text));
    }
};

/// The new game of the golden run, started in `world`.
inline vlm::sim::GameState golden_start(GoldenWorld& world, const vlm::sim::RuleOptions& options) {
    vlm::sim::GameState s;
    s.weekday = 0;
    s.economy_index = 100; // the bank lends at 7 %
    s.shares_held[3] = 100;
    s.share_price[3] = 300;
    s.last_price[3] = 290;
    std::vector<vlm::sim::Event> events;
    vlm::sim::economy::prepare_tick(s, options);
    vlm::sim::economy::start_new_game(s, world, events, {}, options);
    world.line(s, fmt::format("start cash {} tax_due {}", s.cash, s.tax_due));
    return s;
}

/// The golden run ends when the calendar reaches May of year 2.
inline bool golden_done(const vlm::sim::GameState& s) {
    return s.year == 2 && s.month == 5;
}

inline bool golden_loan_time(const vlm::sim::GameState& s) {
    return s.year == 1 && s.month == 4 && s.day == 1 && s.hour == 10 && s.sub_tick == 0;
}

// The interest of the loan is 1,000,000 / 100 x 7 % x 1 year; the profit of the first year is the
// subsidiary's 12 x 2000, the deposit interest and dividends, less that interest; the tax due is
// half of it plus the minimum of 10.
inline const std::vector<std::string> golden_lines = {
    "0-00-00 00h world new_game_list",
    "1-04-01 00h world new_game_prices",
    "1-04-01 00h world new_game_shares",
    "1-04-01 00h start cash 12502000 tax_due 10",
    "1-04-01 10h loan refusal 0 result 0 interest 70000 cash 13432000",
    "1-04-24 11h event 3 12502 0",
    "1-05-24 11h event 3 13444 0",
    "1-06-01 09h event 2 10 0",
    "1-06-01 09h tax_due 10 -> 0",
    "1-06-24 11h event 3 13459 0",
    "1-07-01 10h event 4 54900 0",
    "1-07-24 11h event 3 13475 0",
    "1-08-24 11h event 3 13545 0",
    "1-09-24 11h event 3 13561 0",
    "1-10-24 11h event 3 13576 0",
    "1-11-24 11h event 3 13592 0",
    "1-12-24 11h event 3 13608 0",
    "2-01-24 11h event 3 13623 0",
    "2-02-24 11h event 3 13639 0",
    "2-03-18 11h event 0 0 132097",
    "2-03-24 11h event 3 13654 0",
    "2-04-01 00h world fiscal_year_close",
    "2-04-01 00h event 5 170578 110",
    "2-04-01 00h tax_due 0 -> 85299",
    "2-04-01 00h fiscal year rolled at cash 13672568",
    "2-04-01 11h event 1 1000000 0",
    "2-04-24 11h event 3 12672 0",
};

/// Follows the books after each tick the way the golden lines show them.
struct GoldenWatch {
    std::int32_t tax_due = 0;
    std::int64_t year_roll = 0;

    explicit GoldenWatch(const vlm::sim::GameState& s) : tax_due(s.tax_due), year_roll(s.cash_hist[2][0]) {}

    void after_tick(GoldenWorld& world, const vlm::sim::GameState& s, const std::vector<vlm::sim::Event>& events) {
        for (const vlm::sim::Event& e : events)
            if (e.kind != vlm::sim::EventKind::season)
                world.line(s, fmt::format("event {} {} {}", fmt::underlying(e.kind), e.a, e.b));
        if (s.tax_due != tax_due) world.line(s, fmt::format("tax_due {} -> {}", tax_due, s.tax_due));
        if (s.cash_hist[2][0] != year_roll)
            world.line(s, fmt::format("fiscal year rolled at cash {}", s.cash_hist[2][0]));
        tax_due = s.tax_due;
        year_roll = s.cash_hist[2][0];
    }
};

} // namespace vlm::test
