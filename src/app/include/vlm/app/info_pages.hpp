#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/app/own_texts.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/ui/clock_names.hpp>

namespace vlm::app {

/// One row of the balance sheet: its label, its amount in game units and whether a rule closes a
/// group of rows under it.
struct BalanceRow {
    Text label = Text::cash;
    std::int64_t amount = 0;
    bool rule = false;
    bool operator==(const BalanceRow&) const = default;
};

/// The eighteen rows of the balance sheet from the game's figures, those of the history in the
/// current month's column; a tax due below zero shows as 0.
std::vector<BalanceRow> balance_sheet_rows(const sim::GameState& state);

/// "Y 001 APRIL 01": the year, the month's name ("???" for a month outside 1..12 or without the
/// game's names) and the day.
std::string info_date_text(int year, int month, int day, const ui::ClockNames* names);

} // namespace vlm::app
