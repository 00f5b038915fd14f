/*
 * Defines the player's commands as plain value records and joins them in one `std::variant`, so
 * that a command can be copied, compared, stored and handed on as data. The field macros give each
 * record a static `visit_fields`, through which generic code reads or fills the members by name
 * without knowing the record. A command is made directly or from a text field list, may be bound
 * to a tick in `Issued`, and meets the game only in `apply` or `preview`. The records hold no
 * pointers and no game logic. The helper macros are undefined after the last record, so a new
 * record has to stand before that point.
 */
#pragma once
#include <cstdint>
#include <string_view>
#include <variant>

namespace vlm::sim::cmd {

// A record's field visitor is the single list of its fields: `visit_fields(record, visitor)` calls
// `visitor(name, member)` once per field in member order, on a const or a writable record.
#define VLM_SIM_VISIT_ONE(field) visitor(std::string_view(#field), self.field);
// The numbered macros stand in for a loop, which the preprocessor lacks: each visits its first
// field and passes the rest to the macro one lower, until this one ends the chain.
// `VLM_SIM_VISIT_ONE` brings its own semicolon, so the expansions can simply follow one another.
#define VLM_SIM_VISIT_1(a) VLM_SIM_VISIT_ONE(a)
#define VLM_SIM_VISIT_2(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_1(__VA_ARGS__)
#define VLM_SIM_VISIT_3(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_2(__VA_ARGS__)
#define VLM_SIM_VISIT_4(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_3(__VA_ARGS__)
#define VLM_SIM_VISIT_5(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_4(__VA_ARGS__)
#define VLM_SIM_VISIT_6(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_5(__VA_ARGS__)
#define VLM_SIM_VISIT_7(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_6(__VA_ARGS__)
#define VLM_SIM_VISIT_8(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_7(__VA_ARGS__)
#define VLM_SIM_VISIT_9(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_8(__VA_ARGS__)
#define VLM_SIM_VISIT_10(a, ...) VLM_SIM_VISIT_ONE(a) VLM_SIM_VISIT_9(__VA_ARGS__)
// Yields its eleventh argument, which is how the number of fields selects the right macro. For
// `(amount, term)` the two fields fill `_1` and `_2`, `VLM_SIM_VISIT_10` down to `VLM_SIM_VISIT_3`
// fill `_3` to `_10`, and `name` becomes `VLM_SIM_VISIT_2`. The candidates must therefore be
// listed from the highest to the lowest.
#define VLM_SIM_VISIT_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, name, ...) name
// Takes one to ten field names. With eleven, the pick would return the last field instead of a
// macro and the record would not compile. `Self` is deduced from the argument, so a const record
// hands the visitor const members and a writable one lets it assign them. A member left out of the
// list is still compared by `operator==` but is invisible to every visitor.
#define VLM_SIM_FIELDS(...)                                                                                            \
    template <typename Self, typename Visitor>                                                                         \
    static void visit_fields(Self& self, Visitor&& visitor) {                                                          \
        VLM_SIM_VISIT_PICK(__VA_ARGS__, VLM_SIM_VISIT_10, VLM_SIM_VISIT_9, VLM_SIM_VISIT_8, VLM_SIM_VISIT_7,           \
                           VLM_SIM_VISIT_6, VLM_SIM_VISIT_5, VLM_SIM_VISIT_4, VLM_SIM_VISIT_3, VLM_SIM_VISIT_2,        \
                           VLM_SIM_VISIT_1)                                                                            \
        (__VA_ARGS__)                                                                                                  \
    }
// An empty argument list would still pick `VLM_SIM_VISIT_1` and expand to `self.` with no member,
// so records without fields need this separate form. It keeps `visit_fields` callable on them, and
// generic code needs no special case.
#define VLM_SIM_NO_FIELDS                                                                                              \
    template <typename Self, typename Visitor>                                                                         \
    static void visit_fields(Self&, Visitor&&) {}

/// The model a command needs beyond the game state and the rule options; without it the command
/// answers `unavailable`. A record names its need as `static constexpr Need need`; one that names none
/// needs only the game state.
enum class Need : std::uint8_t { game, network, city, controls, writable_rules };

// Every player command is one small record of signed 32-bit fields, in the terms of the screen
// (view positions, row and button numbers); nothing is checked until the command runs. Each record
// carries its text name, the model it needs and its field defaults.

struct BankOpen {
    // The name identifies the record in text form, so changing it makes stored command lists and
    // mods that use the old spelling miss it. Being static, it takes no part in the comparison and
    // is not visited as a field.
    static constexpr std::string_view name = "bank_open";
    VLM_SIM_NO_FIELDS
    bool operator==(const BankOpen&) const = default;
};

struct LoanTake {
    static constexpr std::string_view name = "loan_take";
    // Field lists may omit any field, and the default then stands: a bare `loan_take` asks for
    // amount 0 over term 1. Afterwards an omitted field cannot be told from one given with the
    // default value, so changing a default changes what shorter lists mean.
    std::int32_t amount = 0;
    std::int32_t term = 1;
    VLM_SIM_FIELDS(amount, term)
    bool operator==(const LoanTake&) const = default;
};

struct LoanRepay {
    static constexpr std::string_view name = "loan_repay";
    std::int32_t slot = 0;
    VLM_SIM_FIELDS(slot)
    bool operator==(const LoanRepay&) const = default;
};

struct VehicleBuy {
    static constexpr std::string_view name = "vehicle_buy";
    // Declared only where more than the game state is needed. A command run on a target without a
    // network is answered `unavailable`.
    static constexpr Need need = Need::network;
    // A list giving only `slot=5` yields slot 5, model 0 and cars 2. Members are also the order
    // for positional initialisation, so `VehicleBuy{5, 1, 3}` means slot 5, model 1 and cars 3;
    // inserting a field in the middle shifts such calls silently, because all fields have the same
    // type.
    std::int32_t slot = 0;
    std::int32_t model = 0;
    std::int32_t cars = 2;
    VLM_SIM_FIELDS(slot, model, cars)
    bool operator==(const VehicleBuy&) const = default;
};

struct VehicleSell {
    static constexpr std::string_view name = "vehicle_sell";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    VLM_SIM_FIELDS(slot)
    bool operator==(const VehicleSell&) const = default;
};

struct VehiclePlace {
    static constexpr std::string_view name = "vehicle_place";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // This record pairs `y` with `level`, while others pair `ys` with `view_level`. The spelling
    // is part of the text form, so a field list written for one kind does not fit the other.
    std::int32_t level = 3;
    VLM_SIM_FIELDS(slot, x, y, level)
    bool operator==(const VehiclePlace&) const = default;
};

struct VehicleRemove {
    static constexpr std::string_view name = "vehicle_remove";
    static constexpr Need need = Need::network;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 3;
    // The result codes keep separate refusals for a bus met by the train tool and a train met by
    // the bus tool, so the command has to carry the tool as well as the position.
    std::int32_t bus_tool = 0;
    std::int32_t selected = 0;
    VLM_SIM_FIELDS(x, y, level, bus_tool, selected)
    bool operator==(const VehicleRemove&) const = default;
};

struct VehicleReverse {
    static constexpr std::string_view name = "vehicle_reverse";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    VLM_SIM_FIELDS(slot)
    bool operator==(const VehicleReverse&) const = default;
};

struct ScheduleSet {
    static constexpr std::string_view name = "schedule_set";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    std::int32_t stop = 0;
    std::int32_t departure = 14;
    std::int32_t pm = 0;
    std::int32_t turn = 0;
    VLM_SIM_FIELDS(slot, stop, departure, pm, turn)
    bool operator==(const ScheduleSet&) const = default;
};

struct ScheduleMonths {
    static constexpr std::string_view name = "schedule_months";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    std::int32_t mask = 0;
    VLM_SIM_FIELDS(slot, mask)
    bool operator==(const ScheduleMonths&) const = default;
};

// Has ten fields, the most the visitor macros can take. An eleventh would need a
// `VLM_SIM_VISIT_11`, one more parameter in `VLM_SIM_VISIT_PICK` and one more candidate in
// `VLM_SIM_FIELDS`. `drag_request` turns the record into the transport model's own request, and
// `removes_found` tries one on copies of the network and the state.
struct TrackDrag {
    static constexpr std::string_view name = "track_drag";
    static constexpr Need need = Need::network;
    std::int32_t tool = 0;
    std::int32_t remove = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    std::int32_t tunnel_level = 0;
    // Starts at -1 and not 0, so a drag that names no direction stays distinct from one that names
    // direction 0; `height` does the same.
    std::int32_t dir = -1;
    std::int32_t steps = 0;
    std::int32_t connect = 0;
    std::int32_t height = -1;
    VLM_SIM_FIELDS(tool, remove, x, ys, view_level, tunnel_level, dir, steps, connect, height)
    bool operator==(const TrackDrag&) const = default;
};

struct StationTool {
    static constexpr std::string_view name = "station_tool";
    static constexpr Need need = Need::network;
    std::int32_t bus = 0;
    std::int32_t type = 0;
    // One record serves both building and removing. The flag defaults to 0, so a list has to ask
    // for a removal explicitly.
    std::int32_t remove = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    std::int32_t rails = 0;
    VLM_SIM_FIELDS(bus, type, remove, x, ys, view_level, rails)
    bool operator==(const StationTool&) const = default;
};

struct StationStage {
    static constexpr std::string_view name = "station_stage";
    static constexpr Need need = Need::network;
    std::int32_t station = 0;
    std::int32_t expand = 1;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(station, expand, view_level)
    bool operator==(const StationStage&) const = default;
};

// Has the same fields as `LandSell` but stays a type of its own, because the variant tells
// commands apart by alternative. Two commands with equal numbers, one buying and one selling,
// therefore compare unequal.
struct LandBuy {
    static constexpr std::string_view name = "land_buy";
    // A target with a city also carries that city's network, so this need covers both models. Land
    // commands also advance the city's random counter through `count_action`, which changes the
    // city's later draws.
    static constexpr Need need = Need::city;
    // The two corners are stored exactly as given. Nothing in the record puts them in order, so
    // code reading it cannot assume that `x0 <= x1` or `ys0 <= ys1`.
    std::int32_t x0 = 0;
    std::int32_t ys0 = 0;
    std::int32_t x1 = 0;
    std::int32_t ys1 = 0;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(x0, ys0, x1, ys1, view_level)
    bool operator==(const LandBuy&) const = default;
};

struct LandSell {
    static constexpr std::string_view name = "land_sell";
    static constexpr Need need = Need::city;
    std::int32_t x0 = 0;
    std::int32_t ys0 = 0;
    std::int32_t x1 = 0;
    std::int32_t ys1 = 0;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(x0, ys0, x1, ys1, view_level)
    bool operator==(const LandSell&) const = default;
};

struct Demolish {
    static constexpr std::string_view name = "demolish";
    static constexpr Need need = Need::city;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 3;
    VLM_SIM_FIELDS(x, y, level)
    bool operator==(const Demolish&) const = default;
};

struct SharesBuy {
    static constexpr std::string_view name = "shares_buy";
    static constexpr Need need = Need::city;
    std::int32_t company = 0;
    std::int32_t quantity = 0;
    VLM_SIM_FIELDS(company, quantity)
    bool operator==(const SharesBuy&) const = default;
};

struct SharesSell {
    static constexpr std::string_view name = "shares_sell";
    static constexpr Need need = Need::city;
    std::int32_t company = 0;
    std::int32_t quantity = 0;
    VLM_SIM_FIELDS(company, quantity)
    bool operator==(const SharesSell&) const = default;
};

struct SetSpeed {
    static constexpr std::string_view name = "set_speed";
    static constexpr Need need = Need::controls;
    // Matches the starting speed in `Controls`. The field is signed while the speed there is
    // unsigned, so a negative number fits in the record but has no counterpart in the controls.
    std::int32_t speed = 40;
    VLM_SIM_FIELDS(speed)
    bool operator==(const SetSpeed&) const = default;
};

struct SetPause {
    static constexpr std::string_view name = "set_pause";
    static constexpr Need need = Need::controls;
    // Defaults to 1, unlike the starting state in `Controls`, so a bare `set_pause` asks for the
    // pause and resuming takes an explicit `paused=0`.
    std::int32_t paused = 1;
    VLM_SIM_FIELDS(paused)
    bool operator==(const SetPause&) const = default;
};

// Names no need, unlike the speed and pause commands, so it does not depend on the target having
// `Controls`.
struct SetFastForward {
    static constexpr std::string_view name = "set_fast_forward";
    std::int32_t on = 1;
    VLM_SIM_FIELDS(on)
    bool operator==(const SetFastForward&) const = default;
};

struct SetViewLevel {
    static constexpr std::string_view name = "set_view_level";
    static constexpr Need need = Need::city;
    std::int32_t level = 3;
    VLM_SIM_FIELDS(level)
    bool operator==(const SetViewLevel&) const = default;
};

struct TrackSlope {
    static constexpr std::string_view name = "track_slope";
    static constexpr Need need = Need::network;
    std::int32_t road = 0;
    std::int32_t variant = 1;
    std::int32_t remove = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    std::int32_t connect = 0;
    VLM_SIM_FIELDS(road, variant, remove, x, ys, view_level, connect)
    bool operator==(const TrackSlope&) const = default;
};

struct BuildingPlace {
    static constexpr std::string_view name = "building_place";
    static constexpr Need need = Need::city;
    std::int32_t tool = 10;
    std::int32_t variant = 0;
    std::int32_t group = 0;
    std::int32_t storeys = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(tool, variant, group, storeys, x, ys, view_level)
    bool operator==(const BuildingPlace&) const = default;
};

// Carries the fields of `BuildingPlace` except `storeys`, so a field list for placing cannot be
// reused here unchanged.
struct BuildingRemove {
    static constexpr std::string_view name = "building_remove";
    static constexpr Need need = Need::city;
    std::int32_t tool = 10;
    std::int32_t variant = 0;
    std::int32_t group = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(tool, variant, group, x, ys, view_level)
    bool operator==(const BuildingRemove&) const = default;
};

struct ReportOpen {
    static constexpr std::string_view name = "report_open";
    VLM_SIM_NO_FIELDS
    bool operator==(const ReportOpen&) const = default;
};

struct SubsidiaryMarketOpen {
    static constexpr std::string_view name = "subsidiary_market_open";
    static constexpr Need need = Need::city;
    VLM_SIM_NO_FIELDS
    bool operator==(const SubsidiaryMarketOpen&) const = default;
};

struct GrowthOpen {
    static constexpr std::string_view name = "growth_open";
    static constexpr Need need = Need::city;
    VLM_SIM_NO_FIELDS
    bool operator==(const GrowthOpen&) const = default;
};

struct SubsidiaryBuy {
    static constexpr std::string_view name = "subsidiary_buy";
    static constexpr Need need = Need::city;
    std::int32_t category = 0;
    std::int32_t entry = 0;
    VLM_SIM_FIELDS(category, entry)
    bool operator==(const SubsidiaryBuy&) const = default;
};

struct SubsidiarySell {
    static constexpr std::string_view name = "subsidiary_sell";
    static constexpr Need need = Need::city;
    std::int32_t category = 0;
    std::int32_t entry = 0;
    VLM_SIM_FIELDS(category, entry)
    bool operator==(const SubsidiarySell&) const = default;
};

struct SuperProjectStart {
    static constexpr std::string_view name = "super_project_start";
    std::int32_t project = 0;
    std::int32_t build_over = 0;
    VLM_SIM_FIELDS(project, build_over)
    bool operator==(const SuperProjectStart&) const = default;
};

// Has four text words where the vehicle and station renames have five, which leaves room for 16
// bytes instead of the 17 that `PackedName` allows.
struct SetName {
    static constexpr std::string_view name = "set_name";
    std::int32_t company = 0;
    std::int32_t length = 0;
    std::int32_t t0 = 0;
    std::int32_t t1 = 0;
    std::int32_t t2 = 0;
    std::int32_t t3 = 0;
    VLM_SIM_FIELDS(company, length, t0, t1, t2, t3)
    bool operator==(const SetName&) const = default;
};

struct StockOpen {
    static constexpr std::string_view name = "stock_open";
    VLM_SIM_NO_FIELDS
    bool operator==(const StockOpen&) const = default;
};

struct StockClose {
    // Unlike `stock_open`, closing carries two values with it. Both come from whoever issues the
    // command, and a list that omits them sends 0 for each.
    static constexpr std::string_view name = "stock_close";
    std::int32_t held_at_open = 0;
    std::int32_t trend_key = 0;
    VLM_SIM_FIELDS(held_at_open, trend_key)
    bool operator==(const StockClose&) const = default;
};

struct ScheduleStop {
    static constexpr std::string_view name = "schedule_stop";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    std::int32_t edit = 0;
    std::int32_t row = 0;
    std::int32_t value = 0;
    // Defaults to -1 while the other fields start at 0, so leaving it out is not the same as
    // sending 0.
    std::int32_t extend = -1;
    VLM_SIM_FIELDS(slot, edit, row, value, extend)
    bool operator==(const ScheduleStop&) const = default;
};

struct VehicleRename {
    static constexpr std::string_view name = "vehicle_rename";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    // Counts the bytes in use, since the words alone cannot show where the name ends. The name
    // "AB" has length 2 and `t0` = 65 + 66 x 256 = 16961, with the other words 0.
    std::int32_t length = 0;
    std::int32_t t0 = 0;
    std::int32_t t1 = 0;
    std::int32_t t2 = 0;
    std::int32_t t3 = 0;
    // The fifth word is needed for the 17th byte alone: byte 16 falls in word 16 / 4 = 4, at bit
    // 0.
    std::int32_t t4 = 0;
    VLM_SIM_FIELDS(slot, length, t0, t1, t2, t3, t4)
    bool operator==(const VehicleRename&) const = default;
};

struct StationRename {
    static constexpr std::string_view name = "station_rename";
    static constexpr Need need = Need::network;
    std::int32_t bus = 0;
    std::int32_t station = 0;
    std::int32_t length = 0;
    std::int32_t t0 = 0;
    std::int32_t t1 = 0;
    std::int32_t t2 = 0;
    std::int32_t t3 = 0;
    std::int32_t t4 = 0;
    VLM_SIM_FIELDS(bus, station, length, t0, t1, t2, t3, t4)
    bool operator==(const StationRename&) const = default;
};

// Repeats the seven fields of `BuildingPlace` in the same order, as `BuildingReserve` does. The
// lists are kept separately, so a field added to one does not appear in the others.
struct BuildingReplace {
    static constexpr std::string_view name = "building_replace";
    static constexpr Need need = Need::city;
    std::int32_t tool = 10;
    std::int32_t variant = 0;
    std::int32_t group = 0;
    std::int32_t storeys = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(tool, variant, group, storeys, x, ys, view_level)
    bool operator==(const BuildingReplace&) const = default;
};

struct SuperProjectPick {
    static constexpr std::string_view name = "super_project_pick";
    static constexpr Need need = Need::network;
    std::int32_t project = 0;
    std::int32_t flag = 0;
    // Starts at -1, outside the map's columns, so a pick without a position differs from one at
    // column 0. `y` starts at 0 and gives no such sign by itself.
    std::int32_t x = -1;
    std::int32_t y = 0;
    std::int32_t build_over = 0;
    VLM_SIM_FIELDS(project, flag, x, y, build_over)
    bool operator==(const SuperProjectPick&) const = default;
};

struct SuperProjectOpen {
    static constexpr std::string_view name = "super_project_open";
    std::int32_t project = 0;
    VLM_SIM_FIELDS(project)
    bool operator==(const SuperProjectOpen&) const = default;
};

// Takes `ys` and `view_level`, while `Demolish` takes `y` and `level`; the two records cannot be
// swapped by changing the name only.
struct BuildingDemolish {
    static constexpr std::string_view name = "building_demolish";
    static constexpr Need need = Need::city;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(x, ys, view_level)
    bool operator==(const BuildingDemolish&) const = default;
};

struct PortalBuild {
    static constexpr std::string_view name = "portal_build";
    static constexpr Need need = Need::network;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 3;
    std::int32_t remove = 0;
    VLM_SIM_FIELDS(x, y, level, remove)
    bool operator==(const PortalBuild&) const = default;
};

struct SetRule {
    static constexpr std::string_view name = "set_rule";
    // The one command that needs writable options, which the target lends beside the read-only
    // `rules`. It is also the one name that `player_commands` withholds from mods.
    static constexpr Need need = Need::writable_rules;
    // Holds the hash of the option's key, not a table position. `make_set_rule` does not look the
    // key up, so a misspelt key still gives a well-formed command, and the refusal comes only when
    // it runs. `rule_lock` answers `none` for such an option, so `none` does not prove that the
    // option exists.
    std::int32_t option = 0;
    std::int32_t value = 0;
    VLM_SIM_FIELDS(option, value)
    bool operator==(const SetRule&) const = default;
};

struct FreightStop {
    static constexpr std::string_view name = "freight_stop";
    static constexpr Need need = Need::network;
    std::int32_t slot = 0;
    std::int32_t stop = 0;
    // Both flags start at 1, so a list that gives only the slot and the stop asks for loading and
    // unloading alike; turning one off takes an explicit 0.
    std::int32_t load = 1;
    std::int32_t unload = 1;
    VLM_SIM_FIELDS(slot, stop, load, unload)
    bool operator==(const FreightStop&) const = default;
};

struct BuildingReserve {
    static constexpr std::string_view name = "building_reserve";
    static constexpr Need need = Need::city;
    std::int32_t tool = 10;
    std::int32_t variant = 0;
    std::int32_t group = 0;
    std::int32_t storeys = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    VLM_SIM_FIELDS(tool, variant, group, storeys, x, ys, view_level)
    bool operator==(const BuildingReserve&) const = default;
};

struct DemolishGoods {
    static constexpr std::string_view name = "demolish_goods";
    // Needs only the network, yet goods commands also move the city's random counter when the
    // target has a city. Without one, that step does nothing.
    static constexpr Need need = Need::network;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 3;
    // Must be set explicitly to ask for deletion. `DemolishPlan` keeps the deleting command apart
    // in `goods_command`, next to the free cell a pile could move to.
    std::int32_t remove = 0;
    VLM_SIM_FIELDS(x, ys, view_level, remove)
    bool operator==(const DemolishGoods&) const = default;
};

#undef VLM_SIM_VISIT_ONE
#undef VLM_SIM_VISIT_1
#undef VLM_SIM_VISIT_2
#undef VLM_SIM_VISIT_3
#undef VLM_SIM_VISIT_4
#undef VLM_SIM_VISIT_5
#undef VLM_SIM_VISIT_6
#undef VLM_SIM_VISIT_7
#undef VLM_SIM_VISIT_8
#undef VLM_SIM_VISIT_9
#undef VLM_SIM_VISIT_10
#undef VLM_SIM_VISIT_PICK
#undef VLM_SIM_FIELDS
#undef VLM_SIM_NO_FIELDS

/// One player command; the alternative's index (0..45) is the command's kind everywhere.
using Command =
    std::variant<BankOpen, LoanTake, LoanRepay, VehicleBuy, VehicleSell, VehiclePlace, VehicleRemove, VehicleReverse,
                 ScheduleSet, ScheduleMonths, TrackDrag, StationTool, StationStage, LandBuy, LandSell, Demolish,
                 SharesBuy, SharesSell, SetSpeed, SetPause, SetFastForward, SetViewLevel, TrackSlope, BuildingPlace,
                 BuildingRemove, ReportOpen, SubsidiaryMarketOpen, GrowthOpen, SubsidiaryBuy, SubsidiarySell,
                 SuperProjectStart, SetName, StockOpen, StockClose, ScheduleStop, VehicleRename, StationRename,
                 BuildingReplace, SuperProjectPick, SuperProjectOpen, BuildingDemolish, PortalBuild, SetRule,
                 FreightStop, BuildingReserve, DemolishGoods>;

// Follows the variant, so it grows with the list by itself. A new record belongs at the end of
// that list: inserted earlier, it would shift the index, and with it the kind, of each command
// after it.
inline constexpr std::size_t command_count = std::variant_size_v<Command>;

/// A command bound to the tick at which it runs.
struct Issued {
    // Comparison covers the tick, the free flag and the command, so the same command at another
    // tick is a different entry.
    std::uint64_t tick = 0;
    // Corresponds to the `free` argument of `apply` and `preview`. It is stored with the command
    // because the same command leaves different cash behind depending on it.
    bool free = false; ///< run with costs waived (the map editor's commands)
    // A default `Issued` is not empty: the variant starts with its first alternative, so it holds
    // a `BankOpen` for tick 0. Code that needs "no command" has to wrap it, for example in
    // `std::optional`.
    Command command;
    bool operator==(const Issued&) const = default;
};

} // namespace vlm::sim::cmd
