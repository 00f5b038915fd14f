#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/sim/rule_catalogue.hpp>

namespace vlm::sim {

class ModHooks;

/// The rule options of one game: the "fix" switches that correct the original's behaviour, the
/// "tweak" switches (some with numbers) that change the gameplay, then the economy parameters, the
/// mods' hooks and the Modern switch. Default construction gives the original rules. Every option is
/// described by one row of `option_infos`; code that handles options by name goes through that table.
struct RuleOptions {
    bool fix_economy_saturating_cash = false;
    bool fix_economy_stop_upkeep_size = false;
    bool fix_economy_dividend_signed_change = false;
    bool fix_economy_leap_day_loans = false;
    bool fix_economy_keep_tax_on_load = false;
    bool fix_economy_no_milestone_marker = false;
    bool fix_economy_vehicle_value_sell_mode = false;
    bool fix_economy_report_after_load = false;
    bool fix_land_valuation_xy = false;
    bool fix_land_last_row = false;
    bool fix_transport_station_track_field = false;
    bool fix_transport_schedule_12_13 = false;
    bool fix_transport_station_revenue_stat = false;
    bool fix_transport_boarding_cost_category = false;
    bool fix_transport_freight_income = false;
    bool fix_transport_no_self_block = false;
    bool fix_transport_bus_sale = false;
    bool fix_transport_removal_fee = false;
    bool fix_transport_bus_on_monorail = false;
    bool fix_transport_remove_on_slope = false;
    bool fix_transport_reversal_sprites = false;
    bool fix_transport_station_stat_cap = false;
    bool fix_transport_signed_demand = false;
    bool fix_construction_drag_price_overflow = false;
    bool fix_construction_slope_price = false;
    bool fix_construction_station_price = false;
    bool fix_construction_super_project_cost = false;
    bool fix_construction_junction_records = false;
    bool fix_city_growth_period = false;
    bool fix_city_jitter_range_check = false;
    bool fix_city_all_building_types = false;
    bool fix_city_material_check = false;
    bool fix_city_growth_view_independent = false;
    bool fix_city_stats_start_at_zero = false;
    bool fix_market_stock_base_prices = false;
    bool fix_market_percent_overflow = false;
    bool fix_market_takeover_check = false;
    bool fix_market_takeover_warning = false;
    bool fix_market_sell_fee = false;
    bool fix_news_price_op_overflow = false;
    bool fix_news_keep_scenario = false;
    bool fix_news_group_counter_floor = false;
    bool fix_news_summer_mask = false;
    bool fix_news_pick_any_candidate = false;
    bool fix_news_cooldown_replace = false;
    bool fix_ui_boerse_refresh = false;
    bool fix_ui_message_overflow = false;
    bool tweak_bank_always_open = false;
    bool tweak_no_tax = false;
    bool tweak_monthly_payment = false;
    std::int32_t tweak_monthly_payment_amount = 5000000;
    bool tweak_start_capital = false;
    std::int32_t tweak_start_capital_amount = 12500000;
    bool tweak_higher_loan_limit = false;
    std::int32_t tweak_higher_loan_limit_percent = 100;
    bool tweak_real_time_rng = false;
    bool tweak_full_share_volume = false;
    bool tweak_unlimited_catalogue = false;
    bool tweak_no_win = false;
    bool tweak_no_bankruptcy = false;
    bool tweak_no_takeover = false;
    bool tweak_no_year_limit = false;
    bool tweak_cash_64bit = false;
    bool tweak_player_portals = false;
    std::int32_t tweak_player_portals_amount = 500000;
    std::int32_t tweak_player_portals_class_amount = 250000;
    bool tweak_land_content_surcharge = false;
    std::int32_t tweak_land_content_surcharge_field_percent = 25;
    std::int32_t tweak_land_content_surcharge_house_percent = 50;
    bool tweak_demolish_town = false;
    bool tweak_monorail_any_platform = false;
    bool tweak_flexible_tunnels = false;
    bool tweak_free_building_placement = false;
    bool tweak_freight_stop_control = false;
    bool tweak_larger_country_station = false;
    bool tweak_green_without_material = false;
    bool tweak_more_ports = false;
    bool tweak_more_airports = false;
    bool tweak_more_buses = false;

    RuleParams params;
    ModHooks* mod_hooks = nullptr; ///< not owned; set by the simulation when the mods' scripts start
    bool modern = false;           ///< the game runs in the Modern presentation

    /// The upper cash bound: 999999999999999 with 64-bit cash, else `economy.cash.max`.
    std::int64_t cash_limit() const;
    /// All four game-end tweaks are on.
    bool endless_game() const;
    bool any_game_end_tweak() const;
    /// Money additions saturate: a game-end tweak or 64-bit cash is on.
    bool saturating_money() const;
    void set_endless_game(bool on);
    /// Player portals: the Modern switch and `tweak.player_portals` are both on.
    bool portals_enabled() const;
    /// The portal fee for a town size class (taken to at most 4), and the fee of a removal.
    std::int32_t portal_fee(int size_class) const;
    std::int32_t portal_removal_fee(int size_class) const;
};

enum class OptionGroup : std::uint8_t { fix = 0, tweak = 1 };

/// The in-game change rule of an option; 4 to 8 lock a change only in some game states.
enum class OptionLock : std::uint8_t {
    none = 0,
    new_game_only = 1,
    random_source = 2,
    price_base = 3,
    catalogue_extended = 4,
    project_planned = 5,
    money_over_cap = 6,
    free_placed = 7,
    over_limit = 8,
};

/// One row of the option table. Exactly one of the two member pointers is set.
struct OptionInfo {
    std::string_view key;
    OptionGroup group = OptionGroup::fix;
    std::string_view parent; ///< a number's switch; empty for a switch
    std::string_view description;
    bool RuleOptions::*switch_ref = nullptr;
    std::int32_t RuleOptions::*number_ref = nullptr;
    std::int32_t min = 0;
    std::int32_t max = 0;

    constexpr bool is_switch() const { return switch_ref != nullptr; }
};

/// The 78 rows in table order; every number row follows its switch.
std::span<const OptionInfo> option_infos();
const OptionInfo* find_option(std::string_view key);
/// 32-bit FNV-1a of the text's bytes.
std::uint32_t fnv1a32(std::string_view text);
/// The first row whose key has this hash (the rule command carries the hash instead of the key).
const OptionInfo* find_option_by_hash(std::uint32_t hash);

bool option_switch(const RuleOptions& options, const OptionInfo& row);
std::int32_t option_number(const RuleOptions& options, const OptionInfo& row);

/// The setters leave the options unchanged on failure and then put the message into `*error`
/// when `error` is not null; on success they leave `*error` alone.
bool set_option(RuleOptions& options, std::string_view key, bool on, std::string* error = nullptr);
bool set_option_number(RuleOptions& options, std::string_view key, std::int64_t value, std::string* error = nullptr);
/// Applies "key" (switch on) or "key=value" as typed on a command line.
bool parse_option_value(RuleOptions& options, std::string_view text, std::string* error = nullptr);

/// The switches that are on, in table order, each followed by its numbers as "key=value".
std::vector<std::string> active_options_text(const RuleOptions& options);
bool is_vanilla(const RuleOptions& options);

OptionLock option_lock_kind(std::string_view key);
/// The same kind, as the listings ask for it by key.
OptionLock option_applicability_of(std::string_view key);
/// The "In a running game" text of a kind.
std::string_view option_applicability(OptionLock kind);

} // namespace vlm::sim
