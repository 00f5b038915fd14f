/*
 * Describes the rule switches and their numbers in one constexpr table whose rows point to members
 * of RuleOptions, and finds, sets, parses and lists options through it. Text input goes to
 * parse_option_value(), which converts the value and hands it to set_option() or
 * set_option_number(); these check the kind and the range before they write, so a refused input
 * leaves the options unchanged. The table order counts: a number follows its switch, and
 * active_options_text() depends on that. Further functions combine switches into joint conditions
 * and tell when an option may be changed.
 */
#include <vlm/sim/rule_options.hpp>

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

// A switch row: the pointer to the bool is set, the number pointer is null, and parent and limits
// are empty. The functions below use these null pointers to tell which member may be accessed.
constexpr OptionInfo fix(std::string_view key, bool RuleOptions::*on, std::string_view description) {
    return {key, OptionGroup::fix, {}, description, on, nullptr, 0, 0};
}

// Differs from fix() only in the group. A tweak may be followed by number rows that name its key
// as their parent.
constexpr OptionInfo tweak(std::string_view key, bool RuleOptions::*on, std::string_view description) {
    return {key, OptionGroup::tweak, {}, description, on, nullptr, 0, 0};
}

// A number of the tweak switch `parent`, which it follows in the table.
constexpr OptionInfo number(std::string_view key, std::int32_t RuleOptions::*value, std::string_view parent,
                            std::int32_t min, std::int32_t max, std::string_view description) {
    // The reverse of a switch row: the bool pointer is null and the number pointer is set. The
    // parent has to repeat the switch's key exactly, because both the table check and
    // option_lock_kind() work with that text.
    return {key, OptionGroup::tweak, parent, description, nullptr, value, min, max};
}

// clang-format off
//  kind   key                                              switch or number                                            (number: switch, min, max) when on
constexpr OptionInfo option_table[] = {
    fix(   "fix.economy.saturating_cash",                   &RuleOptions::fix_economy_saturating_cash,                  "deposit interest, dividends, the June tax and loan repayments use the clamped cash add of the bookings"),
    fix(   "fix.economy.stop_upkeep_size",                  &RuleOptions::fix_economy_stop_upkeep_size,                 "bus-stop upkeep uses the size class of the stop itself, not of the station with the same index"),
    fix(   "fix.economy.dividend_signed_change",            &RuleOptions::fix_economy_dividend_signed_change,           "a share price below last Saturday's lowers the dividend rate (signed difference, rate 8..28)"),
    fix(   "fix.economy.leap_day_loans",                    &RuleOptions::fix_economy_leap_day_loans,                   "a loan due on 29 February of a year without that day is reminded and repaid as due on 28 February"),
    fix(   "fix.economy.keep_tax_on_load",                  &RuleOptions::fix_economy_keep_tax_on_load,                 "loading a game clears the tax due only outside April..June and pays it when the load lands on 1 June 9:00, so a save from 1 June before 9:00 still pays"),
    fix(   "fix.economy.no_milestone_marker",               &RuleOptions::fix_economy_no_milestone_marker,              "unpaid tax or loan repayments leave the cash milestone level alone (no 0x10 / 0x11 marker)"),
    fix(   "fix.economy.vehicle_value_sell_mode",           &RuleOptions::fix_economy_vehicle_value_sell_mode,          "the monthly vehicle valuation ignores the train dialog's sell mode (no x 6/10)"),
    fix(   "fix.economy.report_after_load",                 &RuleOptions::fix_economy_report_after_load,                "a game loaded before the first new game of the program run still gets its 1 April annual report"),
    fix(   "fix.land.valuation_xy",                         &RuleOptions::fix_land_valuation_xy,                        "the land valuation prices a counted cell from the cell itself, not from (row, column) swapped"),
    fix(   "fix.land.last_row",                             &RuleOptions::fix_land_last_row,                            "the land valuation covers map row 127 too"),
    fix(   "fix.transport.station_track_field",             &RuleOptions::fix_transport_station_track_field,            "the station stop test reads the 2-bit track field of each cell (shift 2 x (j mod 4), masked)"),
    fix(   "fix.transport.schedule_12_13",                  &RuleOptions::fix_transport_schedule_12_13,                 "schedule nibbles 12 and 13 stop one hour like the default 14"),
    fix(   "fix.transport.station_revenue_stat",            &RuleOptions::fix_transport_station_revenue_stat,           "train stations add the booked income (R / 4) to their revenue statistic, not R"),
    fix(   "fix.transport.boarding_cost_category",          &RuleOptions::fix_transport_boarding_cost_category,         "buses book their boarding cost as bus expense (category 1)"),
    fix(   "fix.transport.freight_income",                  &RuleOptions::fix_transport_freight_income,                 "freight income fare x delta x f / 150 / 4 without the two 16-bit products"),
    fix(   "fix.transport.no_self_block",                   &RuleOptions::fix_transport_no_self_block,                  "a moving vehicle is not blocked by its own cars"),
    fix(   "fix.transport.bus_sale",                        &RuleOptions::fix_transport_bus_sale,                       "selling a bus needs no cash"),
    fix(   "fix.transport.removal_fee",                     &RuleOptions::fix_transport_removal_fee,                    "removing a vehicle costs the placement fee of the removed vehicle (not the selected one's, not doubled)"),
    fix(   "fix.transport.bus_on_monorail",                 &RuleOptions::fix_transport_bus_on_monorail,                "buses can be placed on road pieces only, not on monorail track"),
    fix(   "fix.transport.remove_on_slope",                 &RuleOptions::fix_transport_remove_on_slope,                "a vehicle standing on a slope piece can be removed (the original refuses with message 0x39)"),
    fix(   "fix.transport.reversal_sprites",                &RuleOptions::fix_transport_reversal_sprites,               "a reversal computes the car sprite codes like a move (masked level, slope fix-up)"),
    fix(   "fix.transport.station_stat_cap",                &RuleOptions::fix_transport_station_stat_cap,               "station statistics stop at 30,000 (no escape past 32,767, no creep)"),
    fix(   "fix.transport.signed_demand",                   &RuleOptions::fix_transport_signed_demand,                  "a negative demand boards nobody: arithmetic halving for buses, signed portal caps"),
    fix(   "fix.construction.drag_price_overflow",          &RuleOptions::fix_construction_drag_price_overflow,         "the track drag price multiplies the steps in 32 bits (no 16-bit wrap on very long drags)"),
    fix(   "fix.construction.slope_price",                  &RuleOptions::fix_construction_slope_price,                 "the slope tool tests the full price for affordability, not a quarter of it"),
    fix(   "fix.construction.station_price",                &RuleOptions::fix_construction_station_price,               "the station / bus-stop tool tests the full price and refunds it when the record cannot be created"),
    fix(   "fix.construction.super_project_cost",           &RuleOptions::fix_construction_super_project_cost,          "the Super Project cost lines and their sum are not cut to 16 bits: ACCEPT charges the real (positive) price instead of crediting a wrapped negative total"),
    fix(   "fix.construction.junction_records",             &RuleOptions::fix_construction_junction_records,            "the track drag and the open-end cleanup give switches and road junctions their records by the piece actually written, so a skipped or unwritten cell leaves no record without its piece nor a piece without its record"),
    fix(   "fix.city.growth_period",                        &RuleOptions::fix_city_growth_period,                       "the growth site index runs 0..99 without the idle slot 100"),
    fix(   "fix.city.jitter_range_check",                   &RuleOptions::fix_city_jitter_range_check,                  "a growth candidate pushed off the map by the jitter is rejected"),
    fix(   "fix.city.all_building_types",                   &RuleOptions::fix_city_all_building_types,                  "growth can draw type entry 7, the 0xF8 business buildings and the +2 variants"),
    fix(   "fix.city.material_check",                       &RuleOptions::fix_city_material_check,                      "the growth material test asks for the full cost, not for 1 unit"),
    fix(   "fix.city.growth_view_independent",              &RuleOptions::fix_city_growth_view_independent,             "town growth's clearance test ignores the view mode of the map window"),
    fix(   "fix.city.stats_start_at_zero",                  &RuleOptions::fix_city_stats_start_at_zero,                 "the hourly city size and population sums start at 0 like the load-time ones"),
    fix(   "fix.market.stock_base_prices",                  &RuleOptions::fix_market_stock_base_prices,                 "stock base prices come from BASE.DAT, not from the pointer and palette words"),
    fix(   "fix.market.percent_overflow",                   &RuleOptions::fix_market_percent_overflow,                  "daily stock price percentages use a 32-bit product (capped at 65,535); the weekly volumes stay as in the original (see tweak.full_share_volume)"),
    fix(   "fix.market.takeover_check",                     &RuleOptions::fix_market_takeover_check,                    "the weekly takeover check runs also when the R-IX volume is 0"),
    fix(   "fix.market.takeover_warning",                   &RuleOptions::fix_market_takeover_warning,                  "the takeover warning threshold (half - 2,405) does not wrap when fewer than 4,810 shares exist"),
    fix(   "fix.market.sell_fee",                           &RuleOptions::fix_market_sell_fee,                          "a share sale books the 1 % fee it charges as expense, not 35 %"),
    fix(   "fix.news.price_op_overflow",                    &RuleOptions::fix_news_price_op_overflow,                   "the R-IX price changes of news events use a 32-bit product (capped at 65,535)"),
    fix(   "fix.news.keep_scenario",                        &RuleOptions::fix_news_keep_scenario,                       "news 0x40 raises the 81 building prices only, not the scenario number after them"),
    fix(   "fix.news.group_counter_floor",                  &RuleOptions::fix_news_group_counter_floor,                 "a random-news group counter does not drop below 0 (group 1 is not blocked until the next reset)"),
    fix(   "fix.news.summer_mask",                          &RuleOptions::fix_news_summer_mask,                         "the season mask is compared without sign extension, so summer news can fire"),
    fix(   "fix.news.pick_any_candidate",                   &RuleOptions::fix_news_pick_any_candidate,                  "the random news pick covers every candidate and never fires pool record 0 instead"),
    fix(   "fix.news.cooldown_replace",                     &RuleOptions::fix_news_cooldown_replace,                    "a fired pool record's cooldown is set, not ORed into a running one"),
    fix(   "fix.ui.boerse_refresh",                         &RuleOptions::fix_ui_boerse_refresh,                        "after a buy the stock exchange window redraws the offered quantity, value and fee at once, not only after another share was chosen"),
    fix(   "fix.ui.message_overflow",                       &RuleOptions::fix_ui_message_overflow,                      "an own message text of 60 characters or more no longer overwrites the building tool's area and the map position (x) of the first subsidiaries"),
    tweak( "tweak.bank_always_open",                        &RuleOptions::tweak_bank_always_open,                       "bank and stock exchange are open every day at every hour (a news closure still applies)"),
    tweak( "tweak.no_tax",                                  &RuleOptions::tweak_no_tax,                                 "the 1 June tax payment is skipped"),
    tweak( "tweak.monthly_payment",                         &RuleOptions::tweak_monthly_payment,                        "a fixed amount is added to cash on day 1 of every month at 0:00 (no income booking, not taxed)"),
    number("tweak.monthly_payment.amount",                  &RuleOptions::tweak_monthly_payment_amount,                 "tweak.monthly_payment", 1, 100000000, "amount in units of 10 DM"),
    tweak( "tweak.start_capital",                           &RuleOptions::tweak_start_capital,                          "a new game starts with this cash instead of the original's start cash (applied once at the start, never during play)"),
    number("tweak.start_capital.amount",                    &RuleOptions::tweak_start_capital_amount,                   "tweak.start_capital", 1, 1000000000, "start cash in units of 10 DM"),
    tweak( "tweak.higher_loan_limit",                       &RuleOptions::tweak_higher_loan_limit,                      "the loan limit is AKTIVA x percent / 100 - loans instead of x 7 / 10"),
    number("tweak.higher_loan_limit.percent",               &RuleOptions::tweak_higher_loan_limit_percent,              "tweak.higher_loan_limit", 1, 1000, "percent of AKTIVA"),
    tweak( "tweak.real_time_rng",                           &RuleOptions::tweak_real_time_rng,                          "random numbers use the original's real-time term (BIOS clock) instead of the nominal clock: runs are not reproducible"),
    tweak( "tweak.full_share_volume",                       &RuleOptions::tweak_full_share_volume,                      "weekly share volumes are 4-9 % of the shares (32-bit product); in a slump the outside investor then buys about three times as many R-IX shares: buy R-IX shares regularly, otherwise a hostile takeover threatens"),
    tweak( "tweak.unlimited_catalogue",                     &RuleOptions::tweak_unlimited_catalogue,                    "the cell catalogue grows beyond 511 stacks and its counts are recounted; a map or save that uses more is written in the remake-only extension, which the original lists as an empty slot"),
    tweak( "tweak.no_win",                                  &RuleOptions::tweak_no_win,                                 "reaching economy.win_cash (19 bn DM) no longer wins the game; the cash milestones still run; money adds saturate"),
    tweak( "tweak.no_bankruptcy",                           &RuleOptions::tweak_no_bankruptcy,                          "cash <= 0 no longer loses the game: cash may stay negative down to economy.cash.min (-10 bn DM); the bank and the affordability tests still refuse; on day 24 negative cash costs overdraft interest (lowest cash / economy.interest.divisor), booked as interest expense; money adds saturate"),
    tweak( "tweak.no_takeover",                             &RuleOptions::tweak_no_takeover,                            "an outside majority of R-IX shares shows the takeover warning instead of news 0x17 and no longer loses the game; money adds saturate"),
    tweak( "tweak.no_year_limit",                           &RuleOptions::tweak_no_year_limit,                          "the calendar stays at year 999 instead of rolling over to year 1 (which loses the game); months and seasons go on and dates after 999 (loan due dates) move one year closer every new year; money adds saturate"),
    tweak( "tweak.cash_64bit",                              &RuleOptions::tweak_cash_64bit,                             "cash is 64-bit and capped at 999,999,999,999,999 units (about 10,000 trillion DM): the full value is kept in the save's VELMORA.JSON, AV.DAT holds it clamped to 2,147,483,647; money fields abbreviate what does not fit (12,345 MRD / 12,345 BN); money adds saturate"),
    tweak( "tweak.player_portals",                          &RuleOptions::tweak_player_portals,                         "Modern only: rail track laid to the map edge can be opened as a map-edge portal for a one-time fee (base fee + city size class x class fee); the rail tool's remove mode takes a portal away. A game that built one is marked remake-only"),
    number("tweak.player_portals.amount",                   &RuleOptions::tweak_player_portals_amount,                  "tweak.player_portals", 0, 100000000, "fixed part of the one-time fee in units of 10 DM"),
    number("tweak.player_portals.class.amount",             &RuleOptions::tweak_player_portals_class_amount,            "tweak.player_portals", 0, 100000000, "fee per city size class (DS:0x1674, 0..4) in units of 10 DM"),
    tweak( "tweak.land_content_surcharge",                  &RuleOptions::tweak_land_content_surcharge,                 "Modern only: buying a cell that holds a field or a town house costs a surcharge on top of the land price (the original charges the same for empty land, fields and houses)"),
    number("tweak.land_content_surcharge.field.percent",    &RuleOptions::tweak_land_content_surcharge_field_percent,   "tweak.land_content_surcharge", 0, 1000, "surcharge on a field cell in percent of its price"),
    number("tweak.land_content_surcharge.house.percent",    &RuleOptions::tweak_land_content_surcharge_house_percent,   "tweak.land_content_surcharge", 0, 1000, "surcharge on a town house cell in percent of its price"),
    tweak( "tweak.demolish_town",                           &RuleOptions::tweak_demolish_town,                          "Modern only: the demolish tool also takes away the town's houses, its fields and buildings nobody owns that the market never sells (factories, the big towers): the player pays the land price of the cells (land tool rule) plus the removal, the cells become own land. A game that did is marked remake-only"),
    tweak( "tweak.monorail_any_platform",                   &RuleOptions::tweak_monorail_any_platform,                  "Modern only: an S-Bahn (monorail) line may start on any track of an elevated station at level 4 or higher, not only on platform 5 of a station expanded twice; a drag along the station's rows turns that track into S-Bahn track (trains can no longer use it). A game that did so is marked remake-only"),
    tweak( "tweak.flexible_tunnels",                        &RuleOptions::tweak_flexible_tunnels,                       "Modern only: a tunnel drag may start outside the hill (the tunnel begins where the drag line enters the terrain), tunnels are no longer limited to 31 cells either side of that point, and above ground the tool builds on the ground level where the drag starts"),
    tweak( "tweak.free_building_placement",                 &RuleOptions::tweak_free_building_placement,                "Modern only: the building tools put multi-cell buildings (amusement parks, stadium, leisure buildings, trade fair hall, parks) on any cell instead of every second / third / fourth one; the piece each cell shows is kept in a remake-only layer of the save. A game with such a building is marked remake-only and the switch stays on while one stands"),
    tweak( "tweak.freight_stop_control",                    &RuleOptions::tweak_freight_stop_control,                   "the timetable of a freight train chooses per stop whether it loads (L) and / or unloads (A / U) material there (default both = the original's automatic rule; load-only tops up a partial load); a delivery is paid by the distance from the stop where the material was picked up, not from the last stop. The settings are kept in the save's VELMORA.JSON and ignored while the switch is off"),
    tweak( "tweak.larger_country_station",                  &RuleOptions::tweak_larger_country_station,                 "a small station (type 0..3) can be expanded once: a second track and a second platform (the rows 0..3 of the original's first expansion, without its outer track); price, upkeep and pieces as the original's; no third track, no second expansion"),
    tweak( "tweak.green_without_material",                  &RuleOptions::tweak_green_without_material,                 "parks and woods (building tool 15 variants 0..5) need no building material: no dry run, no units taken; every other building still needs its material"),
    tweak( "tweak.more_ports",                              &RuleOptions::tweak_more_ports,                             "the port tool builds more than five ports; a port beyond the fifth ship record gets a ship of its own (kept in the save's VELMORA.JSON). A game with more than five ports is marked remake-only and the switch stays on while it has them"),
    tweak( "tweak.more_airports",                           &RuleOptions::tweak_more_airports,                          "more than one airport: every airport gets its own two planes (the further ones kept in the save's VELMORA.JSON, AV.DAT keeps the airport flag at 1). A game with more than one airport is marked remake-only and the switch stays on while it has them"),
    tweak( "tweak.more_buses",                              &RuleOptions::tweak_more_buses,                             "up to 30 buses instead of 20: buses 21..30 run in remake-only slots, each right after bus 1..10 in the same tick (the first 20 keep their timing); they and their timetables live in the save's VELMORA.JSON. A game with more than 20 buses is marked remake-only and the switch stays on while it has them"),
};
// clang-format on

// Every number row comes after its switch, with only other numbers of that switch in between.
constexpr bool numbers_follow_their_switch() {
    // Starts empty, so a number row ahead of all switches fails the check unless its parent is
    // empty too.
    std::string_view last_switch;
    // Remembers the latest switch and compares the parent of each number with it. The two numbers
    // of tweak.player_portals pass because no other switch stands between them and their switch; a
    // row inserted there would make the check fail.
    for (const auto& row : option_table) {
        if (row.is_switch())
            last_switch = row.key;
        else if (row.parent != last_switch)
            return false;
    }
    return true;
}
// Checked at compile time, since a misplaced number would cause no error at run time:
// active_options_text() would show or hide it according to the wrong switch.
static_assert(numbers_follow_their_switch(), "a number row follows its switch");

// Keys and values come from settings, saves and command lines: messages show them made printable.
std::string shown(std::string_view text) {
    // For messages only. Lookups use the raw text, so a key with unprintable characters is not
    // matched through its printable form.
    return log::printable(text);
}

// Callers that do not want a text pass nullptr, and the message is dropped. Otherwise it replaces
// what the string held. Nothing is written on success, so the return value and not the string
// tells whether a call worked.
void report(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::optional<std::int64_t> whole_number(std::string_view text) {
    // An optional "-" and at least one digit, nothing else; from_chars refuses "+" and blanks itself.
    std::int64_t value = 0;
    // from_chars reads decimal digits within the given bounds, so the view needs no terminating
    // zero, and it does not depend on the locale.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that does not fit, so "12x" reads 12 without an error
    // code; comparing end with the end of the text is what refuses it. A number too large for 64
    // bits sets ec and is refused as well.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Converts A..Z only and leaves other bytes alone, so multi-byte characters pass through intact
// and the result does not change with the locale.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The cap while tweak_cash_64bit is on. It is far below the limit of a signed 64-bit integer,
// about 9.2 x 10^18, so adding two amounts of this size still does not overflow.
constexpr std::int64_t cash_limit_64bit = 999'999'999'999'999;

} // namespace

// The upper cash cap in force. With the 64-bit tweak the rule value economy_cash_max is not
// consulted at all; without it, a changed rule value takes effect here. The result is 64-bit in
// both cases, so callers need no second code path.
std::int64_t RuleOptions::cash_limit() const {
    return tweak_cash_64bit ? cash_limit_64bit : static_cast<std::int64_t>(params.economy_cash_max);
}

// True only when all four ways for a game to end are switched off. With three of them on, the game
// can still end and this is false.
bool RuleOptions::endless_game() const {
    return tweak_no_win && tweak_no_bankruptcy && tweak_no_takeover && tweak_no_year_limit;
}

// True from the first of the four switches on. These switches are listed here, in endless_game()
// and in set_endless_game(); one added to a single place would make the three disagree.
bool RuleOptions::any_game_end_tweak() const {
    return tweak_no_win || tweak_no_bankruptcy || tweak_no_takeover || tweak_no_year_limit;
}

// With tweak_no_win alone, endless_game() is false but this is true. The 64-bit cash switch also
// counts, although it does not keep a game from ending.
bool RuleOptions::saturating_money() const {
    return any_game_end_tweak() || tweak_cash_64bit;
}

// Writes all four switches in both directions. Passing false therefore also clears a switch that
// was set on its own before; the earlier mix is not remembered.
void RuleOptions::set_endless_game(bool on) {
    tweak_no_win = tweak_no_bankruptcy = tweak_no_takeover = tweak_no_year_limit = on;
}

// The rows in table order, with each number after its switch, so a caller can group them in one
// pass. The span refers to a constexpr array and stays valid.
std::span<const OptionInfo> option_infos() {
    return option_table;
}

// Compares the exact text, upper and lower case included. The pointer refers to the static table
// and stays valid; nullptr stands for an unknown key, and callers must test for it before they use
// the row.
const OptionInfo* find_option(std::string_view key) {
    for (const auto& row : option_table)
        if (row.key == key) return &row;
    return nullptr;
}

// The 32-bit FNV-1a hash with its standard start value and prime. The XOR comes before the
// multiplication; swapped, the result would be the older FNV-1 with different values. An empty
// text returns the start value.
std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t hash = 0x811c9dc5u;
    for (const char c : text) {
        // The cast keeps a character above 0x7F in 0..255. Where char is signed it would otherwise
        // be sign-extended and flip the upper 24 bits of the hash, so the result would differ
        // between platforms.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u; // unsigned: wraps modulo 2^32
    }
    return hash;
}

// Hashes the keys anew on each call instead of keeping a map. If two keys had the same hash, the
// earlier row would win. Since the hash is made from the key text, renaming an option also changes
// the hash under which it is found.
const OptionInfo* find_option_by_hash(std::uint32_t hash) {
    for (const auto& row : option_table)
        if (fnv1a32(row.key) == hash) return &row;
    return nullptr;
}

// A number row gives false, because reading through its null member pointer would be undefined
// behaviour.
bool option_switch(const RuleOptions& options, const OptionInfo& row) {
    return row.switch_ref ? options.*row.switch_ref : false;
}

// The counterpart for numbers: a switch row gives 0. As some numbers may themselves be 0, the
// row's kind has to be asked separately. The stored number is returned even while its switch is
// off.
std::int32_t option_number(const RuleOptions& options, const OptionInfo& row) {
    return row.number_ref ? options.*row.number_ref : 0;
}

// Sets one switch by key. It refuses an unknown key and a number row, each with its own message,
// and touches no other member: the numbers of a switch keep their values when it is turned on or
// off.
bool set_option(RuleOptions& options, std::string_view key, bool on, std::string* error) {
    const OptionInfo* row = find_option(key);
    if (!row) {
        report(error, fmt::format("unknown rule option '{}'", shown(key)));
        return false;
    }
    // Must come before the write below, because a number row has no bool member to write to. The
    // message names the accepted range, so the user sees what to enter instead.
    if (!row->is_switch()) {
        report(error, fmt::format("rule option '{}' takes a number ({}..{})", shown(key), row->min, row->max));
        return false;
    }
    // The arrow binds more tightly than .*, so this reads the member pointer from the row first
    // and then applies it to options.
    options.*row->switch_ref = on;
    return true;
}

// Takes the value in 64 bits so that oversized input arrives whole and can be refused. Storing a
// number does not turn on its switch; that takes a separate set_option().
bool set_option_number(RuleOptions& options, std::string_view key, std::int64_t value, std::string* error) {
    const OptionInfo* row = find_option(key);
    if (!row) {
        report(error, fmt::format("unknown rule option '{}'", shown(key)));
        return false;
    }
    // Also keeps a switch row, whose number pointer is null, from reaching the write at the end.
    if (row->is_switch()) {
        report(error, fmt::format("rule option '{}' is a switch (on/off), not a number", shown(key)));
        return false;
    }
    // Compared before the cast to 32 bits. For the loan limit percent with 1..1000, an input of
    // 4294967297 is refused here; if it were cut to 32 bits first, it would become 1 and pass.
    if (value < row->min || value > row->max) {
        report(error, fmt::format("rule option '{}' = {} is outside {}..{}", shown(key), value, row->min, row->max));
        return false;
    }
    // The cast loses nothing at this point, since the value lies between two 32-bit limits.
    options.*row->number_ref = static_cast<std::int32_t>(value);
    return true;
}

// Accepts "key" or "key=value". "tweak.no_tax" and "tweak.no_tax=ON" turn the switch on,
// "tweak.no_tax=0" turns it off, and "tweak.higher_loan_limit.percent=80" stores 80. Blanks are
// not trimmed, so a space next to the equals sign makes the key unknown or the value invalid.
bool parse_option_value(RuleOptions& options, std::string_view text, std::string* error) {
    const auto eq = text.find('=');
    // A bare key means "on". For a number row set_option() refuses this and reports the range, so
    // a number cannot be given without a value.
    if (eq == std::string_view::npos) return set_option(options, text, true, error);
    // Split at the first equals sign; a further one belongs to the value, which then fits neither
    // form and is refused.
    const std::string_view key = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    // Only the value ignores case. The key is used as typed, because find_option() compares
    // exactly.
    const std::string lower = lower_ascii(value);
    const OptionInfo* row = find_option(key);
    // An unknown key has no row and skips this block; it is reported further down by
    // set_option_number().
    if (row && row->is_switch()) {
        if (lower == "on" || lower == "true" || lower == "1") return set_option(options, key, true, error);
        if (lower == "off" || lower == "false" || lower == "0") return set_option(options, key, false, error);
        // Reached for any other text, including numbers such as "2": a switch accepts 1 and 0 but
        // no other digits. The message shows the value as it was typed, not in lower case.
        report(error, fmt::format("rule option '{}': '{}' is not on/off", shown(key), shown(value)));
        return false;
    }
    const auto number = whole_number(lower);
    // The test for row lets an unknown key through even when its value is no number, so that the
    // message names the unknown key and not the value.
    if (row && !number) {
        report(error, fmt::format("rule option '{}': '{}' is not a whole number", shown(key), shown(value)));
        return false;
    }
    // Here number can be empty only for an unknown key, and set_option_number() refuses that
    // before it looks at the value. The 0 is thus a placeholder that is never stored.
    return set_option_number(options, key, number.value_or(0), error);
}

// Lists the switches that are on, each followed by its numbers, in table order. With the loan
// limit tweak on at 80 percent the items are "tweak.higher_loan_limit" and
// "tweak.higher_loan_limit.percent=80". Both forms can be read back by parse_option_value().
std::vector<std::string> active_options_text(const RuleOptions& options) {
    std::vector<std::string> items;
    // Carries the state of the latest switch row over to the number rows after it. This is why the
    // table order is enforced at compile time.
    bool switch_on = false;
    for (const auto& row : option_table) {
        if (row.is_switch()) {
            // Updated for switches that are off as well; otherwise the numbers of an inactive
            // switch would be listed under an earlier active one.
            switch_on = options.*row.switch_ref;
            if (switch_on) items.emplace_back(row.key);
        } else if (switch_on) {
            // Shown even if the number still has its default, so the list tells the full setting
            // of an active switch.
            items.push_back(fmt::format("{}={}", row.key, options.*row.number_ref));
        }
    }
    return items;
}

// True when no switch is on. A changed number whose switch is off does not count, and the values
// in params are not looked at, so changed rule parameters have to be tested elsewhere.
bool is_vanilla(const RuleOptions& options) {
    return active_options_text(options).empty();
}

// Tells what restricts changing an option during a game. The keys are compared as text, so
// renaming one in the table without changing it here would silently give none. An unknown key
// gives none as well, so this result does not prove that the option exists.
OptionLock option_lock_kind(std::string_view key) {
    // A number shares the restriction of its switch: "tweak.start_capital.amount" is replaced by
    // "tweak.start_capital" and gives new_game_only. The parent text lies in the constexpr table,
    // so the view stays valid after the lookup.
    if (const OptionInfo* row = find_option(key); row && !row->is_switch()) key = row->parent;
    if (key == "tweak.start_capital") return OptionLock::new_game_only;
    if (key == "tweak.real_time_rng") return OptionLock::random_source;
    if (key == "fix.market.stock_base_prices") return OptionLock::price_base;
    if (key == "tweak.unlimited_catalogue") return OptionLock::catalogue_extended;
    if (key == "fix.construction.super_project_cost") return OptionLock::project_planned;
    if (key == "tweak.cash_64bit") return OptionLock::money_over_cap;
    if (key == "tweak.free_building_placement") return OptionLock::free_placed;
    // These three share one kind because they are restricted in the same way: by a count that the
    // running game may already exceed.
    if (key == "tweak.more_ports" || key == "tweak.more_airports" || key == "tweak.more_buses")
        return OptionLock::over_limit;
    return OptionLock::none;
}

// Forwards to option_lock_kind() unchanged, so the two names give the same answer for any key.
OptionLock option_applicability_of(std::string_view key) {
    return option_lock_kind(key);
}

// Turns the kind into a text for the user. The text starts with "yes" if the option can be changed
// in a running game, perhaps under a condition, and with "no" if it cannot.
std::string_view option_applicability(OptionLock kind) {
    switch (kind) {
    case OptionLock::none:
        return "yes";
    case OptionLock::new_game_only:
        return "no: acts only when a new game starts";
    case OptionLock::random_source:
        return "no: the random source is fixed for the whole run";
    case OptionLock::price_base:
        return "no: the share prices would jump to the other base prices";
    case OptionLock::catalogue_extended:
        return "yes; off only while the catalogue fits 511 stacks";
    case OptionLock::project_planned:
        return "yes, unless a Super Project is picked but not accepted";
    case OptionLock::money_over_cap:
        return "yes; off only while the money fits the lower cap";
    case OptionLock::free_placed:
        return "yes; off only while no freely placed building exists";
    case OptionLock::over_limit:
        return "yes; off only while the game holds no more than the original's count";
    }
    // Reached only for a value outside the enumerators, which is then treated as not changeable.
    // The switch has no default label, so a compiler that checks enums can report a kind that
    // lacks a text.
    return "no";
}

} // namespace vlm::sim
