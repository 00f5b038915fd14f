#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_catalogue.hpp>

namespace vlm::sim::city {

/// The stock exchange's companies; company 0 is the player's own, R-IX.
inline constexpr std::size_t company_count = 36;
/// The city tables hold each company's shares outstanding as a word from here, company by company.
inline constexpr std::uint32_t shares_outstanding_table = 0x1AC2;

/// The news the market fires.
enum class MarketNews : unsigned { majority = 8, boom = 9, takeover = 0x17 };

/// The speaker of the broker's messages, and the dialogs he says them with.
inline constexpr std::int32_t broker_speaker = 31;
enum class BrokerMessage : std::int32_t {
    rise_starts = 0x15,
    rise_ends = 0x17,
    fall_starts = 0x18,
    slump = 0x19,
    fall_ends = 0x1A,
    rise_strong = 0x1B,
    hot_market = 0x1C,
    fall_strong = 0x1D,
};

/// The outcome of a share trade. A refused trade changes nothing.
enum class TradeResult : std::uint8_t {
    ok = 0,
    market_closed = 1,
    invalid = 2,     ///< company 36 or above, or quantity 0
    over_volume = 3, ///< a purchase asks for more than the market offers
    no_cash = 4,
    over_held = 5, ///< a sale asks for more than the player holds
};

/// The palette files and the price file from which `fill_base_prices` takes the base-price inputs.
inline constexpr std::size_t palette_file_count = 3;
inline constexpr std::size_t palette_file_size = 6144; ///< eight palettes of 768 bytes

/// The price level each company is drawn back to.
using BasePrices = std::array<std::uint16_t, company_count>;

struct MarketAverages {
    std::uint32_t average_price = 0; ///< the 36 prices' sum / 36
    std::uint32_t average_base = 0;  ///< the 36 base prices' sum / 36
    /// Prices stand well above their base: the trend may turn to a fall and the broker says so.
    bool hot() const { return 4 * std::uint64_t{average_base} < std::uint64_t{average_price} * 120 / 100; }
    bool operator==(const MarketAverages&) const = default;
};

TradeResult buy_shares(City& city, GameState& state, unsigned company, std::uint16_t quantity);
TradeResult sell_shares(City& city, GameState& state, unsigned company, std::uint16_t quantity);

/// The working day's price move: the trend's step, then each company's price step in company order.
void stock_prices_daily(City& city, GameState& state);
/// The week's volumes, the outside investor's trade and the takeover check.
void stock_weekly(City& city, GameState& state);
/// The broker's comment on the trend, now and then.
void stock_broker_event(City& city, GameState& state);
/// Saturday: every price becomes last week's close and the closes move one week older.
void close_share_week(GameState& state);
/// A new or loaded game offers only a part of the weekly volumes, the scenario says which.
void scale_offered_for_scenario(City& city);
/// The outside investor's R-IX shares at the start of a scenario; 4000 outside 1..10.
std::uint16_t scenario_outside_holder(std::uint32_t scenario, const RuleParams& params);

bool exchange_open(const City& city, const GameState& state);
/// The value of all shares held and their number.
void update_portfolio(GameState& state);
/// Every share the player holds, counted whole: the game state's total keeps only 16 bits of it.
std::uint32_t shares_held_total(const GameState& state);

BasePrices base_prices(const City& city, const GameState& state);
MarketAverages market_averages(const GameState& state, const BasePrices& base);
/// The trend state after a working day's step: 4..6 a rise, 8..10 a fall, anything else calm.
std::int16_t next_trend(const City& city, const GameState& state, std::int16_t trend, const MarketAverages& averages);
/// One company's next price for a trend state; draws as the daily job does.
std::uint16_t next_price(const City& city, const GameState& state, unsigned company, std::uint16_t base,
                         std::int16_t trend);

/// Takes the slices of the palette files that are exactly `palette_file_size` bytes (the others give
/// zero slices) and the leading words of the price file; `pointer_word` and `day_night` stay. The
/// number of palette files used.
unsigned fill_base_prices(BasePriceSource& source,
                          const std::array<std::span<const std::uint8_t>, palette_file_count>& palettes,
                          std::span<const std::uint8_t> price_file);
/// Fills the base-price inputs from a game folder: PLT1..3.COL, the first 72 bytes of BASE.DAT and
/// the day/night switch of DIP.DAT (on when the file is missing), each in any letter case. Returns the palette files
/// that are missing or not `palette_file_size` bytes, whose palette words stay 0; `price_bytes`, when given, receives
/// the number of BASE.DAT bytes taken (0 when it cannot be read).
std::vector<std::filesystem::path> load_base_prices(BasePriceSource& source, const std::filesystem::path& data,
                                                    std::size_t* price_bytes = nullptr);

/// The market list keeps one of a category's 64 offer records unused.
inline constexpr std::uint16_t offer_limit = 63;

/// Lists town buildings the player may buy as subsidiaries, at most `offer_limit` per category; the
/// number listed.
std::uint32_t subsidiary_market_list(City& city, GameState& state);

} // namespace vlm::sim::city
