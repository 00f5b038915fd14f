/*
 * Turns notifications from the simulation into text, so a test can compare a whole run with a list
 * of expected lines. The overrides pass a fixed label and the state they were handed to one
 * formatter, which appends to the shared list. They read the state and never change it, so
 * recording does not alter the run.
 */
#pragma once
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/sim/world.hpp>

namespace vlm::test {

/// A world that writes one line per notification, with the date the state shows at that moment.
class RecordingWorld : public vlm::sim::World {
public:
    // Lines stand in the order the notifications arrived. Nothing here clears the list, so a
    // reused object keeps its earlier lines.
    std::vector<std::string> calls;

    void on_weekly(vlm::sim::GameState& s) override { record("weekly", s); }
    void on_new_month(vlm::sim::GameState& s) override { record("new_month", s); }
    void on_season_changed(vlm::sim::GameState& s) override { record("season", s); }
    void on_year_frozen(vlm::sim::GameState& s) override { record("year_frozen", s); }
    void on_win_cash_reached(vlm::sim::GameState& s) override { record("win_cash", s); }
    void on_hour(vlm::sim::GameState& s) override { record("hour", s); }
    void on_market_event(vlm::sim::GameState& s) override { record("market", s); }
    void on_daily_start(vlm::sim::GameState& s) override { record("daily_start", s); }
    void on_weekday5(vlm::sim::GameState& s) override { record("weekday5", s); }
    void on_month_start(vlm::sim::GameState& s) override { record("month_start", s); }
    void on_fiscal_year_close(vlm::sim::GameState& s) override { record("fiscal_year_close", s); }
    void on_new_game_list(vlm::sim::GameState& s) override { record("new_game_list", s); }
    void on_new_game_prices(vlm::sim::GameState& s) override { record("new_game_prices", s); }
    void on_new_game_shares(vlm::sim::GameState& s) override { record("new_game_shares", s); }

private:
    // Month, day and hour are padded to two digits and the year is not: "weekly" on 7 March 1995
    // at 9 gives "weekly 1995-03-07 09h".
    void record(const char* what, const vlm::sim::GameState& s) {
        calls.push_back(fmt::format("{} {}-{:02}-{:02} {:02}h", what, s.year, s.month, s.day, s.hour));
    }
};

} // namespace vlm::test
