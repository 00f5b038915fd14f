#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm::sim {

/// One loan slot of the bank; an amount of 0 marks a free slot.
struct Loan {
    std::int32_t amount = 0;
    std::uint32_t due = 0; ///< year x 65536 + month x 256 + day
    std::int16_t rate = 0;
    bool operator==(const Loan&) const = default;
};

/// The network's summary of one railway station, as the economy books it.
struct StationSummary {
    std::uint8_t in_use = 0;
    std::uint8_t size = 0;
    std::uint16_t flags = 0;
    bool operator==(const StationSummary&) const = default;
};

/// The network's summary of one bus stop.
struct StopSummary {
    std::uint8_t in_use = 0;
    std::uint8_t size = 0;
    bool operator==(const StopSummary&) const = default;
};

/// The type and car count of one vehicle slot, in the original's arrangement.
struct VehicleSummary {
    std::uint8_t type = 0;
    std::uint8_t cars = 0;
    bool operator==(const VehicleSummary&) const = default;
};

/// One of the two Super Projects: twelve 16-bit fields.
struct SuperProject {
    std::int16_t state = 0;     ///< 0 not accepted, 1 accepted, 2 further
    std::int16_t direction = 0; ///< the flag of the pick
    std::int16_t level = 0;     ///< the picked level, -1 none
    std::int16_t start_x = 0;
    std::int16_t start_y = 0;
    std::int16_t head_x = 0;
    std::int16_t head_y = 0;
    std::array<std::int16_t, 5> lines{};
    bool operator==(const SuperProject&) const = default;
};

/// A map cell as the ship state keeps it.
struct ShipCell {
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool operator==(const ShipCell&) const = default;
};

/// The lane of one port. A new record is all zero except the cargo flag.
struct ShipRecord {
    std::int16_t in_use = 0;
    std::int16_t dock_x = 0;
    std::int16_t dock_y = 0;
    std::int16_t dock_direction = 0;
    std::int16_t entry_x = 0;
    std::int16_t entry_y = 0;
    std::int16_t inbound_heading = 0;
    std::int16_t edge_x = 0;
    std::int16_t edge_y = 0;
    std::int16_t cargo = 1; ///< 1: the next ship comes with 2 units
    bool operator==(const ShipRecord&) const = default;
};

/// The one ship that serves the ports in turn, and the ports' records (5 in the original's state).
struct Ships {
    std::int16_t phase = 0; ///< -1 no port in use, 0 idle, 1 inbound, 2 approach, 3 docked, 4 leaving, 5 outbound
    ShipCell middle;
    std::int16_t heading = 0;
    std::int16_t units = 0;
    std::int16_t dock_counter = 0;
    ShipCell front;
    ShipCell back;
    ShipCell previous_middle;
    ShipCell previous_front;
    ShipCell previous_back;
    std::int16_t ship_current = 0;
    std::vector<ShipRecord> records = std::vector<ShipRecord>(5);
    bool operator==(const Ships&) const = default;
};

/// One plane; the two planes of an airport are consecutive records starting at an even index.
struct PlaneRecord {
    std::int16_t active = 0;
    std::int16_t heading = 0;
    std::int16_t state = 0;
    std::int16_t timer = 0;
    std::int16_t x = 0, y = 0, level = 0;
    std::int16_t previous_x = 0, previous_y = 0, previous_level = 0;
    std::int16_t park_x = 0, park_y = 0;
    std::int16_t ground = 0;
    std::int16_t entry_x = 0, entry_y = 0, entry_level = 0;
    std::int16_t after_entry = 0;
    std::int16_t taxi_end_x = 0, taxi_end_y = 0;
    std::int16_t descent_x = 0, descent_y = 0;
    std::int16_t step_count = 0;
    std::array<std::int16_t, 2> spare{};
    bool operator==(const PlaneRecord&) const = default;
};

/// A plane's cell.
struct PlaneCell {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t level = 0;
    bool operator==(const PlaneCell&) const = default;
};

/// The simulated state of one game outside the transport network and the city: calendar, cash and
/// accounts, balance sheet, loans, shares, economy, names, Super Projects, ships and planes. Laid out
/// after the original's saved state; a plain value that dry runs copy.
struct GameState {
    // Calendar and switches.
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t sub_tick = 0; ///< 0..311
    std::uint16_t weekday = 0;  ///< 0 Monday
    std::uint16_t season = 0;
    bool year_overflow = false;
    std::uint8_t day_type = 0;
    std::uint8_t office_hours = 0;
    std::uint8_t vehicle_slot = 0; ///< the slot the next tick steps, 0..51
    bool fast_forward = false;

    // Cash and accounts, in internal units.
    std::int64_t cash = 0;
    std::int64_t min_cash = 0;
    std::array<std::array<std::int64_t, 12>, 3> cash_hist{}; ///< day, month, fiscal year; index 0 newest
    std::array<std::array<std::int32_t, 36>, 3> income{};    ///< per category: 12 days, 12 months, 12 years
    std::array<std::array<std::int32_t, 36>, 3> expenses{};
    std::int32_t subsidiary_sales = 0;
    std::int32_t interest_income = 0;
    std::int32_t park_investment = 0;
    std::int32_t purchase_expenses = 0;
    std::int32_t interest_paid = 0;
    std::int16_t sales_counter = 0;
    std::array<std::int16_t, 4> carried_words{}; ///< the subsidiaries window's choice (subsidiary_choice.hpp)

    // Balance sheet, one column per month of the fiscal year (April is column 11).
    std::array<std::int64_t, 12> aktiva{};
    std::array<std::int32_t, 12> year_expenses{};
    std::array<std::int32_t, 12> liabilities{};
    std::array<std::int64_t, 12> capital{};
    std::array<std::int32_t, 12> revenue{};
    std::int32_t land_holdings = 0;
    std::array<std::int32_t, 3> asset_values{};
    std::int32_t portfolio_value = 0;
    std::int32_t year_result = 0;
    std::int32_t loans_total = 0;
    std::int32_t income_tax = 0;
    std::int32_t wealth_tax = 0;
    std::int32_t share_capital = 0;
    std::int64_t profit = 0;
    std::int32_t tax_due = 0;

    // Land valuation, one map row per hour.
    bool valuation_running = false;
    std::int32_t valuation_sum = 0;
    std::uint16_t valuation_row = 0;

    // Summaries of the network.
    std::array<StationSummary, 60> station_summaries{};
    std::array<StopSummary, 40> stop_summaries{};
    std::array<VehicleSummary, 60> vehicle_summaries{};
    bool train_traded = false;
    std::uint8_t train_sell_mode = 0; ///< the train window values vehicles at their sale price

    // Share market, 36 companies.
    std::array<std::uint16_t, 36> shares_held{};
    std::array<std::uint16_t, 36> share_price{};
    std::array<std::uint16_t, 36> last_price{};
    std::array<std::array<std::uint16_t, 11>, 36> price_history{};
    std::int16_t total_shares_held = 0;

    // Loans, bank and economy.
    std::array<Loan, 5> loans{};
    std::int32_t interest_rate = 0;
    std::int16_t economy_index = 0;
    std::int8_t economy_phase = 0;
    bool bank_closed = false; ///< closed by news or by a mod
    bool surcharge = false;   ///< the bank's rate carries the surcharge
    std::array<std::uint8_t, 2> news_flags{};
    std::uint16_t milestone_level = 0;
    std::uint16_t milestone2 = 0;
    std::int16_t track_length = 0;
    bool takeover = false;
    bool new_game_setup = false; ///< the new-game set-up runs the day jobs
    bool no_report = false;
    std::array<char, 20> city_name{};
    std::array<char, 20> company_name{};
    std::array<std::uint16_t, 18> population{};

    // Cash bounds, recomputed before every tick and command.
    std::int64_t cash_floor = 0;
    std::int64_t cash_ceiling = 0;
    bool saturating = false;
    std::array<std::uint8_t, 7> tick_flags{};

    // Super Projects, ships and planes.
    std::array<SuperProject, 2> super_projects{};
    Ships ships;
    std::vector<PlaneRecord> planes = std::vector<PlaneRecord>(2);
    std::int16_t plane_countdown = 0;
    std::int16_t plane_current = 0;

    /// cash + delta, clamped to [cash_floor, cash_ceiling]; stores nothing.
    std::int64_t saturated_cash(std::int64_t delta) const;
    /// cash + delta in the original's 32-bit cash unless saturating is set or forced; stores nothing.
    std::int64_t cash_plus(std::int64_t delta, bool force_saturation) const;
    /// A 32-bit money field plus delta, wrapping, or clamped to 32 bits while saturating.
    std::int32_t money_plus(std::int32_t field, std::int64_t delta) const;

    bool operator==(const GameState&) const = default;
};

/// The kind of an event, by the original's numbers; beside each, what its two values carry.
enum class EventKind : std::uint8_t {
    loan_reminder = 0,     ///< slot, stored due date: the loan is due in 14 days
    loan_repaid = 1,       ///< amount, slot
    tax_paid = 2,          ///< amount
    interest_paid = 3,     ///< the deposit interest, negative on an overdraft
    dividends_paid = 4,    ///< the total paid
    annual_report = 5,     ///< profit, the report's text
    milestone = 6,         ///< the billions of the cash milestone reached
    season = 7,            ///< the new season
    won = 8,               ///< cash
    lost = 9,              ///< cash, reason
    vehicle_blocked = 10,  ///< news, vehicle slot
    news_fired = 11,       ///< news, status bits
    broker_message = 12,   ///< message, 31
    takeover_warning = 13, ///< outside holding, half of the shares
    track_milestone = 14,  ///< level, track length
    greeting = 15,         ///< 2 Christmas or 3 New Year, status bits
};

/// What a tick or a command reports for the player: an event kind and two values.
struct Event {
    EventKind kind = EventKind::loan_reminder;
    std::int32_t a = 0;
    std::int32_t b = 0;
    bool operator==(const Event&) const = default;
};

/// The result of a tick.
enum class Outcome : std::uint8_t { running = 0, won = 1, lost = 2, invalid_state = 3 };

/// The first impossible value of a game state, or none; the simulation, the saves and the map editor
/// run it before they trust a state.
std::optional<std::string> check_game_state(const GameState& state);

/// Days of a month of the game calendar: every fourth year is a leap year, centuries included;
/// a month outside 1..12 counts 31 days.
int days_in_month(int year, int month);

/// Every money value that a save can carry as a 64-bit figure lies in the signed 32-bit range.
bool money_fits_int32(const GameState& state);

/// Cash minus the amount is not negative, computed in 64 bits.
bool can_afford(const GameState& state, std::int32_t amount);

} // namespace vlm::sim
