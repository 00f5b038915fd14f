#include <vlm/sim/rule_options.hpp>

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

const OptionInfo option_table[] = {
    {"fix.economy.saturating_cash",
     OptionGroup::fix,
     {},
     "economy.md 2, 14.1",
     "deposit interest, dividends, the June tax and loan repayments use the clamped cash add of the bookings",
     &RuleOptions::fix_economy_saturating_cash,
     nullptr,
     0,
     0},
    {"fix.economy.stop_upkeep_size",
     OptionGroup::fix,
     {},
     "economy.md 4, 14.3",
     "bus-stop upkeep uses the size class of the stop itself, not of the station with the same index",
     &RuleOptions::fix_economy_stop_upkeep_size,
     nullptr,
     0,
     0},
    {"fix.economy.dividend_signed_change",
     OptionGroup::fix,
     {},
     "economy.md 9.6, 14.5",
     "a share price below last Saturday's lowers the dividend rate (signed difference, rate 8..28)",
     &RuleOptions::fix_economy_dividend_signed_change,
     nullptr,
     0,
     0},
    {"fix.economy.leap_day_loans",
     OptionGroup::fix,
     {},
     "economy.md 9.4, 14.6",
     "a loan due on 29 February of a year without that day is reminded and repaid as due on 28 February",
     &RuleOptions::fix_economy_leap_day_loans,
     nullptr,
     0,
     0},
    {"fix.economy.keep_tax_on_load",
     OptionGroup::fix,
     {},
     "economy.md 8, 14.7",
     "loading a game clears the tax due only outside April..June and pays it when the load lands on 1 June 9:00, so a "
     "save from 1 June before 9:00 still pays",
     &RuleOptions::fix_economy_keep_tax_on_load,
     nullptr,
     0,
     0},
    {"fix.economy.no_milestone_marker",
     OptionGroup::fix,
     {},
     "economy.md 8, 11, 14.9",
     "unpaid tax or loan repayments leave the cash milestone level alone (no 0x10 / 0x11 marker)",
     &RuleOptions::fix_economy_no_milestone_marker,
     nullptr,
     0,
     0},
    {"fix.economy.vehicle_value_sell_mode",
     OptionGroup::fix,
     {},
     "economy.md 6; transport.md 8.8",
     "the monthly vehicle valuation ignores the train dialog's sell mode (no x 6/10)",
     &RuleOptions::fix_economy_vehicle_value_sell_mode,
     nullptr,
     0,
     0},
    {"fix.economy.report_after_load",
     OptionGroup::fix,
     {},
     "economy.md 7, 12",
     "a game loaded before the first new game of the program run still gets its 1 April annual report",
     &RuleOptions::fix_economy_report_after_load,
     nullptr,
     0,
     0},
    {"fix.land.valuation_xy",
     OptionGroup::fix,
     {},
     "city-and-market.md 2; economy.md 6",
     "the land valuation prices a counted cell from the cell itself, not from (row, column) swapped",
     &RuleOptions::fix_land_valuation_xy,
     nullptr,
     0,
     0},
    {"fix.land.last_row",
     OptionGroup::fix,
     {},
     "city-and-market.md 2; economy.md 6",
     "the land valuation covers map row 127 too",
     &RuleOptions::fix_land_last_row,
     nullptr,
     0,
     0},
    {"fix.transport.station_track_field",
     OptionGroup::fix,
     {},
     "transport.md 4.6, 8.1",
     "the station stop test reads the 2-bit track field of each cell (shift 2 x (j mod 4), masked)",
     &RuleOptions::fix_transport_station_track_field,
     nullptr,
     0,
     0},
    {"fix.transport.schedule_12_13",
     OptionGroup::fix,
     {},
     "transport.md 4.6, 8.2",
     "schedule nibbles 12 and 13 stop one hour like the default 14",
     &RuleOptions::fix_transport_schedule_12_13,
     nullptr,
     0,
     0},
    {"fix.transport.station_revenue_stat",
     OptionGroup::fix,
     {},
     "transport.md 4.6, 8.4",
     "train stations add the booked income (R / 4) to their revenue statistic, not R",
     &RuleOptions::fix_transport_station_revenue_stat,
     nullptr,
     0,
     0},
    {"fix.transport.boarding_cost_category",
     OptionGroup::fix,
     {},
     "transport.md 4.6, 8.5",
     "buses book their boarding cost as bus expense (category 1)",
     &RuleOptions::fix_transport_boarding_cost_category,
     nullptr,
     0,
     0},
    {"fix.transport.freight_income",
     OptionGroup::fix,
     {},
     "transport.md 4.6, 8.5",
     "freight income fare x delta x f / 150 / 4 without the two 16-bit products",
     &RuleOptions::fix_transport_freight_income,
     nullptr,
     0,
     0},
    {"fix.transport.no_self_block",
     OptionGroup::fix,
     {},
     "transport.md 4.3, 8.7",
     "a moving vehicle is not blocked by its own cars",
     &RuleOptions::fix_transport_no_self_block,
     nullptr,
     0,
     0},
    {"fix.transport.bus_sale",
     OptionGroup::fix,
     {},
     "transport.md 6.1, 8.8",
     "selling a bus needs no cash",
     &RuleOptions::fix_transport_bus_sale,
     nullptr,
     0,
     0},
    {"fix.transport.removal_fee",
     OptionGroup::fix,
     {},
     "transport.md 6.2, 8.10",
     "removing a vehicle costs the placement fee of the removed vehicle (not the selected one's, not doubled)",
     &RuleOptions::fix_transport_removal_fee,
     nullptr,
     0,
     0},
    {"fix.transport.bus_on_monorail",
     OptionGroup::fix,
     {},
     "transport.md 6.2, 8.11",
     "buses can be placed on road pieces only, not on monorail track",
     &RuleOptions::fix_transport_bus_on_monorail,
     nullptr,
     0,
     0},
    {"fix.transport.remove_on_slope",
     OptionGroup::fix,
     {},
     "transport.md 6.2, 8.25",
     "a vehicle standing on a slope piece can be removed (the original refuses with message 0x39)",
     &RuleOptions::fix_transport_remove_on_slope,
     nullptr,
     0,
     0},
    {"fix.transport.reversal_sprites",
     OptionGroup::fix,
     {},
     "transport.md 4.4, 8.15",
     "a reversal computes the car sprite codes like a move (masked level, slope fix-up)",
     &RuleOptions::fix_transport_reversal_sprites,
     nullptr,
     0,
     0},
    {"fix.transport.station_stat_cap",
     OptionGroup::fix,
     {},
     "transport.md 4.6, 8.16",
     "station statistics stop at 30,000 (no escape past 32,767, no creep)",
     &RuleOptions::fix_transport_station_stat_cap,
     nullptr,
     0,
     0},
    {"fix.transport.signed_demand",
     OptionGroup::fix,
     {},
     "transport.md 4.5, 4.6, 8.18",
     "a negative demand boards nobody: arithmetic halving for buses, signed portal caps",
     &RuleOptions::fix_transport_signed_demand,
     nullptr,
     0,
     0},
    {"fix.construction.drag_price_overflow",
     OptionGroup::fix,
     {},
     "transport.md 3.8.2, 8.13",
     "the track drag price multiplies the steps in 32 bits (no 16-bit wrap on very long drags)",
     &RuleOptions::fix_construction_drag_price_overflow,
     nullptr,
     0,
     0},
    {"fix.construction.slope_price",
     OptionGroup::fix,
     {},
     "transport.md 3.8.3, 8.12",
     "the slope tool tests the full price for affordability, not a quarter of it",
     &RuleOptions::fix_construction_slope_price,
     nullptr,
     0,
     0},
    {"fix.construction.station_price",
     OptionGroup::fix,
     {},
     "transport.md 3.8.4b, 8.23",
     "the station / bus-stop tool tests the full price and refunds it when the record cannot be created",
     &RuleOptions::fix_construction_station_price,
     nullptr,
     0,
     0},
    {"fix.construction.super_project_cost",
     OptionGroup::fix,
     {},
     "super-projects.md 4.4, 8.2",
     "the Super Project cost lines and their sum are not cut to 16 bits: ACCEPT charges the real (positive) price "
     "instead of crediting a wrapped negative total",
     &RuleOptions::fix_construction_super_project_cost,
     nullptr,
     0,
     0},
    {"fix.city.growth_period",
     OptionGroup::fix,
     {},
     "city-and-market.md 1.2, 1.11.1",
     "the growth site index runs 0..99 without the idle slot 100",
     &RuleOptions::fix_city_growth_period,
     nullptr,
     0,
     0},
    {"fix.city.jitter_range_check",
     OptionGroup::fix,
     {},
     "city-and-market.md 1.3, 1.11.2",
     "a growth candidate pushed off the map by the jitter is rejected",
     &RuleOptions::fix_city_jitter_range_check,
     nullptr,
     0,
     0},
    {"fix.city.all_building_types",
     OptionGroup::fix,
     {},
     "city-and-market.md 1.3, 1.4, 1.11.4",
     "growth can draw type entry 7, the 0xF8 business buildings and the +2 variants",
     &RuleOptions::fix_city_all_building_types,
     nullptr,
     0,
     0},
    {"fix.city.material_check",
     OptionGroup::fix,
     {},
     "city-and-market.md 1.5, 1.11.5",
     "the growth material test asks for the full cost, not for 1 unit",
     &RuleOptions::fix_city_material_check,
     nullptr,
     0,
     0},
    {"fix.city.growth_view_independent",
     OptionGroup::fix,
     {},
     "city-and-market.md 1.11.6",
     "town growth's clearance test ignores the view mode of the map window",
     &RuleOptions::fix_city_growth_view_independent,
     nullptr,
     0,
     0},
    {"fix.city.stats_start_at_zero",
     OptionGroup::fix,
     {},
     "city-and-market.md 1.9, 1.11.7",
     "the hourly city size and population sums start at 0 like the load-time ones",
     &RuleOptions::fix_city_stats_start_at_zero,
     nullptr,
     0,
     0},
    {"fix.market.stock_base_prices",
     OptionGroup::fix,
     {},
     "city-and-market.md 4.2",
     "stock base prices come from BASE.DAT, not from the pointer and palette words",
     &RuleOptions::fix_market_stock_base_prices,
     nullptr,
     0,
     0},
    {"fix.market.percent_overflow",
     OptionGroup::fix,
     {},
     "city-and-market.md 4.3",
     "daily stock price percentages use a 32-bit product (capped at 65,535); the weekly volumes stay as in the "
     "original (see tweak.full_share_volume)",
     &RuleOptions::fix_market_percent_overflow,
     nullptr,
     0,
     0},
    {"fix.market.takeover_check",
     OptionGroup::fix,
     {},
     "city-and-market.md 4.5",
     "the weekly takeover check runs also when the R-IX volume is 0",
     &RuleOptions::fix_market_takeover_check,
     nullptr,
     0,
     0},
    {"fix.market.takeover_warning",
     OptionGroup::fix,
     {},
     "city-and-market.md 4.5",
     "the takeover warning threshold (half - 2,405) does not wrap when fewer than 4,810 shares exist",
     &RuleOptions::fix_market_takeover_warning,
     nullptr,
     0,
     0},
    {"fix.market.sell_fee",
     OptionGroup::fix,
     {},
     "city-and-market.md 4.6",
     "a share sale books the 1 % fee it charges as expense, not 35 %",
     &RuleOptions::fix_market_sell_fee,
     nullptr,
     0,
     0},
    {"fix.news.price_op_overflow",
     OptionGroup::fix,
     {},
     "city-and-market.md 6.2",
     "the R-IX price changes of news events use a 32-bit product (capped at 65,535)",
     &RuleOptions::fix_news_price_op_overflow,
     nullptr,
     0,
     0},
    {"fix.news.keep_scenario",
     OptionGroup::fix,
     {},
     "city-and-market.md 6.3",
     "news 0x40 raises the 81 building prices only, not the scenario number after them",
     &RuleOptions::fix_news_keep_scenario,
     nullptr,
     0,
     0},
    {"fix.news.group_counter_floor",
     OptionGroup::fix,
     {},
     "city-and-market.md 6.4, 6.5",
     "a random-news group counter does not drop below 0 (group 1 is not blocked until the next reset)",
     &RuleOptions::fix_news_group_counter_floor,
     nullptr,
     0,
     0},
    {"fix.news.summer_mask",
     OptionGroup::fix,
     {},
     "city-and-market.md 6.5 (a)",
     "the season mask is compared without sign extension, so summer news can fire",
     &RuleOptions::fix_news_summer_mask,
     nullptr,
     0,
     0},
    {"fix.news.pick_any_candidate",
     OptionGroup::fix,
     {},
     "city-and-market.md 6.5 (b)",
     "the random news pick covers every candidate and never fires pool record 0 instead",
     &RuleOptions::fix_news_pick_any_candidate,
     nullptr,
     0,
     0},
    {"fix.news.cooldown_replace",
     OptionGroup::fix,
     {},
     "city-and-market.md 6.5 (d)",
     "a fired pool record's cooldown is set, not ORed into a running one",
     &RuleOptions::fix_news_cooldown_replace,
     nullptr,
     0,
     0},
    {"fix.ui.boerse_refresh",
     OptionGroup::fix,
     {},
     "ui.md 15.1",
     "after a buy the stock exchange window redraws the offered quantity, value and fee at once, not only after "
     "another share was chosen",
     &RuleOptions::fix_ui_boerse_refresh,
     nullptr,
     0,
     0},
    {"fix.ui.message_overflow",
     OptionGroup::fix,
     {},
     "ui.md 3",
     "an own message text of 60 characters or more no longer overwrites the building tool's area and the map position "
     "(x) of the first subsidiaries",
     &RuleOptions::fix_ui_message_overflow,
     nullptr,
     0,
     0},
    {"tweak.bank_always_open",
     OptionGroup::tweak,
     {},
     "economy.md 9.1, 13.3",
     "bank and stock exchange are open every day at every hour (a news closure still applies)",
     &RuleOptions::tweak_bank_always_open,
     nullptr,
     0,
     0},
    {"tweak.no_tax",
     OptionGroup::tweak,
     {},
     "economy.md 8, 13.3",
     "the 1 June tax payment is skipped",
     &RuleOptions::tweak_no_tax,
     nullptr,
     0,
     0},
    {"tweak.monthly_payment",
     OptionGroup::tweak,
     {},
     "economy.md 13.3",
     "a fixed amount is added to cash on day 1 of every month at 0:00 (no income booking, not taxed)",
     &RuleOptions::tweak_monthly_payment,
     nullptr,
     0,
     0},
    {"tweak.monthly_payment.amount", OptionGroup::tweak, "tweak.monthly_payment", "economy.md 13.3",
     "amount in units of 10 DM", nullptr, &RuleOptions::tweak_monthly_payment_amount, 1, 100000000},
    {"tweak.start_capital",
     OptionGroup::tweak,
     {},
     "economy.md 12, 13.3",
     "a new game starts with this cash instead of the original's start cash (applied once at the start, never during "
     "play)",
     &RuleOptions::tweak_start_capital,
     nullptr,
     0,
     0},
    {"tweak.start_capital.amount", OptionGroup::tweak, "tweak.start_capital", "economy.md 12, 13.3",
     "start cash in units of 10 DM", nullptr, &RuleOptions::tweak_start_capital_amount, 1, 1000000000},
    {"tweak.higher_loan_limit",
     OptionGroup::tweak,
     {},
     "economy.md 9.2, 13.3",
     "the loan limit is AKTIVA x percent / 100 - loans instead of x 7 / 10",
     &RuleOptions::tweak_higher_loan_limit,
     nullptr,
     0,
     0},
    {"tweak.higher_loan_limit.percent", OptionGroup::tweak, "tweak.higher_loan_limit", "economy.md 9.2",
     "percent of AKTIVA", nullptr, &RuleOptions::tweak_higher_loan_limit_percent, 1, 1000},
    {"tweak.real_time_rng",
     OptionGroup::tweak,
     {},
     "rng.md; ADR 0014",
     "random numbers use the original's real-time term (BIOS clock) instead of the nominal clock: runs are not "
     "reproducible",
     &RuleOptions::tweak_real_time_rng,
     nullptr,
     0,
     0},
    {"tweak.full_share_volume",
     OptionGroup::tweak,
     {},
     "city-and-market.md 4.5",
     "weekly share volumes are 4-9 % of the shares (32-bit product); in a slump the outside investor then buys about "
     "three times as many R-IX shares: buy R-IX shares regularly, otherwise a hostile takeover threatens",
     &RuleOptions::tweak_full_share_volume,
     nullptr,
     0,
     0},
    {"tweak.unlimited_catalogue",
     OptionGroup::tweak,
     {},
     "saves.md 8, 13; map-editor.md E7",
     "the cell catalogue grows beyond 511 stacks and its counts are recounted; a map or save that uses more is written "
     "in the remake-only extension, which the original lists as an empty slot",
     &RuleOptions::tweak_unlimited_catalogue,
     nullptr,
     0,
     0},
    {"tweak.no_win",
     OptionGroup::tweak,
     {},
     "economy.md 11",
     "reaching economy.win_cash (19 bn DM) no longer wins the game; the cash milestones still run; money adds saturate",
     &RuleOptions::tweak_no_win,
     nullptr,
     0,
     0},
    {"tweak.no_bankruptcy",
     OptionGroup::tweak,
     {},
     "economy.md 11",
     "cash <= 0 no longer loses the game: cash may stay negative down to economy.cash.min (-10 bn DM); the bank and "
     "the affordability tests still refuse; on day 24 negative cash costs overdraft interest (lowest cash / "
     "economy.interest.divisor), booked as interest expense; money adds saturate",
     &RuleOptions::tweak_no_bankruptcy,
     nullptr,
     0,
     0},
    {"tweak.no_takeover",
     OptionGroup::tweak,
     {},
     "economy.md 11; city-and-market.md 4.5, 7",
     "an outside majority of R-IX shares shows the takeover warning instead of news 0x17 and no longer loses the game; "
     "money adds saturate",
     &RuleOptions::tweak_no_takeover,
     nullptr,
     0,
     0},
    {"tweak.no_year_limit",
     OptionGroup::tweak,
     {},
     "economy.md 11; main-loop.md",
     "the calendar stays at year 999 instead of rolling over to year 1 (which loses the game); months and seasons go "
     "on and dates after 999 (loan due dates) move one year closer every new year; money adds saturate",
     &RuleOptions::tweak_no_year_limit,
     nullptr,
     0,
     0},
    {"tweak.cash_64bit",
     OptionGroup::tweak,
     {},
     "economy.md 2, 11; saves.md 14",
     "cash is 64-bit and capped at 999,999,999,999,999 units (about 10,000 trillion DM): the full value is kept in the "
     "save's VELMORA.JSON, AV.DAT holds it clamped to 2,147,483,647; money fields abbreviate what does not fit (12,345 "
     "MRD / 12,345 BN); money adds saturate",
     &RuleOptions::tweak_cash_64bit,
     nullptr,
     0,
     0},
    {"tweak.player_portals",
     OptionGroup::tweak,
     {},
     "transport.md 4.5a",
     "Modern only: rail track laid to the map edge can be opened as a map-edge portal for a one-time fee (base fee + "
     "city size class x class fee); the rail tool's remove mode takes a portal away. A game that built one is marked "
     "remake-only",
     &RuleOptions::tweak_player_portals,
     nullptr,
     0,
     0},
    {"tweak.player_portals.amount", OptionGroup::tweak, "tweak.player_portals", "transport.md 4.5a",
     "fixed part of the one-time fee in units of 10 DM", nullptr, &RuleOptions::tweak_player_portals_amount, 0,
     100000000},
    {"tweak.player_portals.class.amount", OptionGroup::tweak, "tweak.player_portals", "transport.md 4.5a",
     "fee per city size class (DS:0x1674, 0..4) in units of 10 DM", nullptr,
     &RuleOptions::tweak_player_portals_class_amount, 0, 100000000},
    {"tweak.land_content_surcharge",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.5f; economy.md 13.3",
     "Modern only: buying a cell that holds a field or a town house costs a surcharge on top of the land price (the "
     "original charges the same for empty land, fields and houses)",
     &RuleOptions::tweak_land_content_surcharge,
     nullptr,
     0,
     0},
    {"tweak.land_content_surcharge.field.percent", OptionGroup::tweak, "tweak.land_content_surcharge",
     "transport.md 3.8.5f", "surcharge on a field cell in percent of its price", nullptr,
     &RuleOptions::tweak_land_content_surcharge_field_percent, 0, 1000},
    {"tweak.land_content_surcharge.house.percent", OptionGroup::tweak, "tweak.land_content_surcharge",
     "transport.md 3.8.5f", "surcharge on a town house cell in percent of its price", nullptr,
     &RuleOptions::tweak_land_content_surcharge_house_percent, 0, 1000},
    {"tweak.demolish_town",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.5h",
     "Modern only: the demolish tool also takes away the town's houses, its fields and buildings nobody owns that the "
     "market never sells (factories, the big towers): the player pays the land price of the cells (land tool rule) "
     "plus the removal, the cells become own land. A game that did is marked remake-only",
     &RuleOptions::tweak_demolish_town,
     nullptr,
     0,
     0},
    {"tweak.monorail_any_platform",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.2, 3.8.4a",
     "Modern only: an S-Bahn (monorail) line may start on any track of an elevated station at level 4 or higher, not "
     "only on platform 5 of a station expanded twice; a drag along the station's rows turns that track into S-Bahn "
     "track (trains can no longer use it). A game that did so is marked remake-only",
     &RuleOptions::tweak_monorail_any_platform,
     nullptr,
     0,
     0},
    {"tweak.flexible_tunnels",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.2",
     "Modern only: a tunnel drag may start outside the hill (the tunnel begins where the drag line enters the "
     "terrain), tunnels are no longer limited to 31 cells either side of that point, and above ground the tool builds "
     "on the ground level where the drag starts",
     &RuleOptions::tweak_flexible_tunnels,
     nullptr,
     0,
     0},
    {"tweak.free_building_placement",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.5a; saves.md 15",
     "Modern only: the building tools put multi-cell buildings (amusement parks, stadium, leisure buildings, trade "
     "fair hall, parks) on any cell instead of every second / third / fourth one; the piece each cell shows is kept in "
     "a remake-only layer of the save. A game with such a building is marked remake-only and the switch stays on while "
     "one stands",
     &RuleOptions::tweak_free_building_placement,
     nullptr,
     0,
     0},
    {"tweak.freight_stop_control",
     OptionGroup::tweak,
     {},
     "transport.md 4.6a",
     "the timetable of a freight train chooses per stop whether it loads (L) and / or unloads (A / U) material there "
     "(default both = the original's automatic rule; load-only tops up a partial load); a delivery is paid by the "
     "distance from the stop where the material was picked up, not from the last stop. The settings are kept in the "
     "save's VELMORA.JSON and ignored while the switch is off",
     &RuleOptions::tweak_freight_stop_control,
     nullptr,
     0,
     0},
    {"tweak.larger_country_station",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.4e",
     "a small station (type 0..3) can be expanded once: a second track and a second platform (the rows 0..3 of the "
     "original's first expansion, without its outer track); price, upkeep and pieces as the original's; no third "
     "track, no second expansion",
     &RuleOptions::tweak_larger_country_station,
     nullptr,
     0,
     0},
    {"tweak.green_without_material",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.5d",
     "parks and woods (building tool 15 variants 0..5) need no building material: no dry run, no units taken; every "
     "other building still needs its material",
     &RuleOptions::tweak_green_without_material,
     nullptr,
     0,
     0},
    {"tweak.more_ports",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.5j; saves.md 14d",
     "the port tool builds more than five ports; a port beyond the fifth ship record gets a ship of its own (kept in "
     "the save's VELMORA.JSON). A game with more than five ports is marked remake-only and the switch stays on while "
     "it has them",
     &RuleOptions::tweak_more_ports,
     nullptr,
     0,
     0},
    {"tweak.more_airports",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.5j; saves.md 14d",
     "more than one airport: every airport gets its own two planes (the further ones kept in the save's VELMORA.JSON, "
     "AV.DAT keeps the airport flag at 1). A game with more than one airport is marked remake-only and the switch "
     "stays on while it has them",
     &RuleOptions::tweak_more_airports,
     nullptr,
     0,
     0},
    {"tweak.more_buses",
     OptionGroup::tweak,
     {},
     "transport.md 3.8.5j; saves.md 14d",
     "up to 30 buses instead of 20: buses 21..30 run in remake-only slots, each right after bus 1..10 in the same tick "
     "(the first 20 keep their timing); they and their timetables live in the save's VELMORA.JSON. A game with more "
     "than 20 buses is marked remake-only and the switch stays on while it has them",
     &RuleOptions::tweak_more_buses,
     nullptr,
     0,
     0},
};

// Keys and values come from settings, saves and command lines: messages show them made printable.
std::string shown(std::string_view text) {
    return log::printable(text);
}

void report(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::optional<std::int64_t> whole_number(std::string_view text) {
    // An optional "-" and at least one digit, nothing else; from_chars refuses "+" and blanks itself.
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

constexpr std::int64_t cash_limit_64bit = 999'999'999'999'999;

} // namespace

std::int64_t RuleOptions::cash_limit() const {
    return tweak_cash_64bit ? cash_limit_64bit : static_cast<std::int64_t>(params.economy_cash_max);
}

bool RuleOptions::endless_game() const {
    return tweak_no_win && tweak_no_bankruptcy && tweak_no_takeover && tweak_no_year_limit;
}

bool RuleOptions::any_game_end_tweak() const {
    return tweak_no_win || tweak_no_bankruptcy || tweak_no_takeover || tweak_no_year_limit;
}

bool RuleOptions::saturating_money() const {
    return any_game_end_tweak() || tweak_cash_64bit;
}

void RuleOptions::set_endless_game(bool on) {
    tweak_no_win = tweak_no_bankruptcy = tweak_no_takeover = tweak_no_year_limit = on;
}

std::span<const OptionInfo> option_infos() {
    return option_table;
}

const OptionInfo* find_option(std::string_view key) {
    for (const auto& row : option_table)
        if (row.key == key) return &row;
    return nullptr;
}

std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t hash = 0x811c9dc5u;
    for (const char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u; // unsigned: wraps modulo 2^32
    }
    return hash;
}

const OptionInfo* find_option_by_hash(std::uint32_t hash) {
    for (const auto& row : option_table)
        if (fnv1a32(row.key) == hash) return &row;
    return nullptr;
}

bool option_switch(const RuleOptions& options, const OptionInfo& row) {
    return row.switch_ref ? options.*row.switch_ref : false;
}

std::int32_t option_number(const RuleOptions& options, const OptionInfo& row) {
    return row.number_ref ? options.*row.number_ref : 0;
}

bool set_option(RuleOptions& options, std::string_view key, bool on, std::string* error) {
    const OptionInfo* row = find_option(key);
    if (!row) {
        report(error, fmt::format("unknown rule option '{}'", shown(key)));
        return false;
    }
    if (!row->is_switch()) {
        report(error, fmt::format("rule option '{}' takes a number ({}..{})", shown(key), row->min, row->max));
        return false;
    }
    options.*row->switch_ref = on;
    return true;
}

bool set_option_number(RuleOptions& options, std::string_view key, std::int64_t value, std::string* error) {
    const OptionInfo* row = find_option(key);
    if (!row) {
        report(error, fmt::format("unknown rule option '{}'", shown(key)));
        return false;
    }
    if (row->is_switch()) {
        report(error, fmt::format("rule option '{}' is a switch (on/off), not a number", shown(key)));
        return false;
    }
    if (value < row->min || value > row->max) {
        report(error, fmt::format("rule option '{}' = {} is outside {}..{}", shown(key), value, row->min, row->max));
        return false;
    }
    options.*row->number_ref = static_cast<std::int32_t>(value);
    return true;
}

bool parse_option_value(RuleOptions& options, std::string_view text, std::string* error) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return set_option(options, text, true, error);
    const std::string_view key = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    const std::string lower = lower_ascii(value);
    const OptionInfo* row = find_option(key);
    if (row && row->is_switch()) {
        if (lower == "on" || lower == "true" || lower == "1") return set_option(options, key, true, error);
        if (lower == "off" || lower == "false" || lower == "0") return set_option(options, key, false, error);
        report(error, fmt::format("rule option '{}': '{}' is not on/off", shown(key), shown(value)));
        return false;
    }
    const auto number = whole_number(lower);
    if (row && !number) {
        report(error, fmt::format("rule option '{}': '{}' is not a whole number", shown(key), shown(value)));
        return false;
    }
    return set_option_number(options, key, number.value_or(0), error);
}

std::vector<std::string> active_options_text(const RuleOptions& options) {
    std::vector<std::string> items;
    bool switch_on = false;
    for (const auto& row : option_table) {
        if (row.is_switch()) {
            switch_on = options.*row.switch_ref;
            if (switch_on) items.emplace_back(row.key);
        } else if (switch_on) {
            items.push_back(fmt::format("{}={}", row.key, options.*row.number_ref));
        }
    }
    return items;
}

bool is_vanilla(const RuleOptions& options) {
    return active_options_text(options).empty();
}

OptionLock option_lock_kind(std::string_view key) {
    if (const OptionInfo* row = find_option(key); row && !row->is_switch()) key = row->parent;
    if (key == "tweak.start_capital") return OptionLock::new_game_only;
    if (key == "tweak.real_time_rng") return OptionLock::random_source;
    if (key == "fix.market.stock_base_prices") return OptionLock::price_base;
    if (key == "tweak.unlimited_catalogue") return OptionLock::catalogue_extended;
    if (key == "fix.construction.super_project_cost") return OptionLock::project_planned;
    if (key == "tweak.cash_64bit") return OptionLock::money_over_cap;
    if (key == "tweak.free_building_placement") return OptionLock::free_placed;
    if (key == "tweak.more_ports" || key == "tweak.more_airports" || key == "tweak.more_buses")
        return OptionLock::over_limit;
    return OptionLock::none;
}

OptionLock option_applicability_of(std::string_view key) {
    return option_lock_kind(key);
}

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
    return "no";
}

} // namespace vlm::sim
