#pragma once
#include <array>
#include <cstdint>

#include <vlm/sim/currency.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_catalogue.hpp>
#include <vlm/sim/transport/network.hpp>

// The game state's header also declares the calendar and state helpers (days_in_month,
// check_game_state, money_fits_int32, can_afford) that construction callers use beside these.

namespace vlm::sim::transport {

/// Books the share of a drag's price that was built (shown x built / visited) as an expense: road
/// tools under the buses, the others under the trains. Nothing is booked when nothing was visited.
void book_drag(GameState& state, TrackTool tool, int shown, int built, int visited);

/// amount x part / whole, truncating, kept to 0..999,999,999; 0 when whole < 1.
int pro_rata(int amount, int part, int whole);

/// The two parts of a drag's price: the tool's and the land's.
struct DragPrice {
    int price = 0;
    int land = 0;
    bool operator==(const DragPrice&) const = default;
};

/// The price of a drag of `steps` cells at a level. Without `fixed` the step figure wraps at 16 bits as
/// the original's did.
DragPrice drag_price_formula(TrackTool tool, bool remove, int steps, int land, int level, bool diagonal, bool fixed,
                             const RuleParams& params);

/// The construction item that the mods' cost filter is told about.
int item_code(TrackTool tool);

int slope_price(int level, bool remove, const RuleParams& params);

/// The five cost lines of a Super Project line and their total in money.
struct CostLines {
    std::array<std::uint16_t, 5> lines{};
    std::int32_t total = 0;
    bool operator==(const CostLines&) const = default;
};

/// Without `fixed` the lines wrap at 16 bits as the original's did.
CostLines cost_lines(int project, int n, int s, int t, bool fixed, Currency currency);

/// 1 for the station with the greatest ranking word; equal words share a rank.
int station_rank(const Network& network, std::uint64_t record);

/// The class of a catalogue sprite byte; 0 means no track piece or support can stand there.
int content_kind(std::uint8_t sprite);

} // namespace vlm::sim::transport
