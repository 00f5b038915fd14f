#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::sim::city {

/// The kinds of business a subsidiary can be, in the order of the subsidiary table.
enum class SubsidiaryCategory : std::uint8_t {
    factory = 0,
    amusement = 1,
    stadium = 2,
    aquarium = 3,
    hotel = 4,
    inn = 5,
    motel = 6,
    store = 7,
    restaurant = 8,
    golf_club = 9,
    ski_resort = 10,
    marina = 11,
    tower = 12,
    landmark = 13,
    commerce = 14,
    apartments = 15,
    houses = 16,
    villas = 17,
    offices = 18,
    high_rise = 19,
    skyscraper = 20,
};

/// The news flags, by their data segment position, that change what a business turns over; each is
/// named after the news that sets it.
enum class TurnoverNews : std::uint32_t {
    news11 = 0x253D,
    news13 = 0x253E,
    news34 = 0x2540,
    news40 = 0x2544,
    news51 = 0x2545,
    news66 = 0x2548,
    news67 = 0x2549,
    news68 = 0x254A,
    news72 = 0x254B,
    news76 = 0x254C,
    news87 = 0x254D,
    news90 = 0x254F,
    news91 = 0x2550,
    news92 = 0x2551,
    news93 = 0x2552,
    news94 = 0x2553,
    news95 = 0x2554,
};

/// The category of the building on a cell and its size factor in percent; category -1 when no
/// subsidiary building stands there.
struct CellCategory {
    std::int32_t category = -1;
    std::int32_t factor = 0;
    bool operator==(const CellCategory&) const = default;
};

/// The yearly turnover, in display units, of the building that stands on a cell; `category` receives
/// the building's category, -1 (and turnover 0) for a cell without one.
std::int32_t turnover(const City& city, const GameState& state, std::int32_t x, std::int32_t y, std::int32_t& category);
/// The month of every owned subsidiary except the factories, in table order: what the economy books.
/// Each entry's fiscal-year counter rises by the month's turnover plus 1.
void month_results(City& city, const GameState& state, std::vector<SubsidiaryMonth>& out);
/// What one subsidiary is worth by its category and its two fiscal-year counters; a category past
/// the last is valued as commerce, a negative one as 0.
std::int32_t value(const City& city, const GameState& state, std::int32_t category, std::int16_t this_year,
                   std::int16_t last_year);
/// The money value of every owned subsidiary, factories included, kept within -1e9..2e9.
std::int32_t value_total(const City& city, const GameState& state);
/// Moves every fiscal-year counter into last year's and starts the new year at 0.
void close_fiscal_year(City& city);

/// The original message buffer of 60 bytes: a longer text, with its terminating zero, overwrites the
/// building tool's footprint height word and then the subsidiary x table, at most 514 bytes, unless
/// `fix.ui.message_overflow` keeps it inside. Answers the bytes stored past the buffer.
///
/// The text changes the saved city, so only a text that a replay also sees may be passed: the
/// original texts shown at the new-game set-up or inside a journaled command. A mod's or player's
/// text shown outside the journal must never reach it, or a replay of the game would diverge.
std::uint64_t write_message_buffer(City& city, std::string_view text, const RuleOptions& options);

/// The parts the turnover and the value are made of.
CellCategory cell_category(const City& city, std::int32_t x, std::int32_t y);
/// The block statistics of the block holding a cell; the cell is taken onto the map first.
BlockStats cell_block_stats(const City& city, std::int32_t x, std::int32_t y);
/// The demand u for a category in a block; `fixed` replaces the economy index by a fixed 120 percent.
std::int32_t category_demand(const City& city, const GameState& state, std::int32_t category, BlockStats blocks,
                             bool fixed);
/// The yearly turnover before the building's size factor and the currency.
std::int32_t category_turnover(const City& city, const GameState& state, std::int32_t u, std::int32_t category,
                               std::int32_t x, std::int32_t y, BlockStats blocks);
/// The turnover of an office tower: nothing while it still grows, else by its storeys.
std::int32_t storey_turnover(const City& city, const GameState& state, std::int32_t u, std::int32_t category,
                             std::int32_t x, std::int32_t y, BlockStats blocks);
/// The turnover of an owned marina or skyscraper, which counts without news and without a size factor.
std::int32_t site_turnover(const City& city, const GameState& state, std::int32_t x, std::int32_t y,
                           std::int32_t category);
/// A subsidiary value in money, by the currency's own arithmetic.
std::int64_t value_money(const RuleParams& params, std::int32_t value);
/// A value adjusted by the economy's phase: less in a slump, more in a boom.
std::int32_t phase_price(const GameState& state, std::int32_t value);

} // namespace vlm::sim::city
