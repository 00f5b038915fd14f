/*
 * Gives mod scripts a read-only window on the running game: each bound C function looks up the
 * mod's state from the Lua state, reads the world or the game snapshot through const access, and
 * leaves one result on the Lua stack. Missing data is handled in three ways. Functions that need
 * the snapshot, the rule set or a map cell throw, the station, vehicle and subsidiary lists come
 * back empty, and options fall back to defaults. Errors leave as C++ exceptions whose text starts
 * with the script-visible function name. Rows are built by pushing a table, filling its fields and
 * appending it to the array beneath, so the stack order matters throughout.
 */
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <lvlm.h>

#include <vlm/scripting/api_bind.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::scripting::detail {
namespace {

// Highest valid coordinate, not the width: a map row holds map_edge + 1 = 128 cells.
constexpr int map_edge = 127;
constexpr std::int64_t oldest_age = 11;
// Columns per period in the account arrays. Must stay oldest_age + 1, or one period's ages would
// run into the next period's columns.
constexpr std::size_t ages = 12;

// Stands in when no options are attached, so option look-ups work without a game.
const sim::RuleOptions default_options{};

/// Sets integer fields of the table on top, in the order given.
void set_fields(lua_State* lua, std::initializer_list<std::pair<const char*, std::int64_t>> fields) {
    for (const auto& [name, value] : fields) {
        lua_pushinteger(lua, value);
        // The pushed value now lies on top, so the table is at -2. lua_setfield pops the value,
        // which leaves the table on top for the next field.
        lua_setfield(lua, -2, name);
    }
}

void set_flag(lua_State* lua, const char* name, bool value) {
    lua_pushboolean(lua, value);
    lua_setfield(lua, -2, name);
}

/// Appends the table on top to the array below it.
void append_row(lua_State* lua) {
    // The length is read while the row is still on the stack, so -2 is the array in both calls.
    // Storing at length + 1 keeps the array dense from 1, and the store pops the row.
    lua_rawseti(lua, -2, static_cast<lua_Integer>(lua_rawlen(lua, -2)) + 1);
}

// Matches exact lower-case names. The result also serves as the first index into the income and
// expense arrays, so the enumerator values must agree with their order.
sim::Category parse_category(std::string_view text, std::string_view function) {
    if (text == "trains") return sim::Category::trains;
    if (text == "buses") return sim::Category::buses;
    if (text == "subsidiaries") return sim::Category::subsidiaries;
    throw std::invalid_argument(fmt::format("{}: category '{}' is not trains, buses or subsidiaries", function, text));
}

int lua_date(lua_State* lua) {
    const auto& state = state_of(lua).require_game_state("vlm.date");
    lua_createtable(lua, 0, 7);
    set_fields(lua, {{"year", state.year},
                     {"month", state.month},
                     {"day", state.day},
                     {"hour", state.hour},
                     {"weekday", state.weekday},
                     {"season", state.season},
                     {"day_type", state.day_type}});
    return 1;
}

int lua_cash(lua_State* lua) {
    lua_pushinteger(lua, state_of(lua).require_game_state("vlm.cash").cash);
    return 1;
}

int lua_loans(lua_State* lua) {
    const auto& state = state_of(lua).require_game_state("vlm.loans");
    lua_newtable(lua);
    for (std::size_t slot = 0; slot < state.loans.size(); ++slot) {
        const sim::Loan& loan = state.loans[slot];
        // An amount of zero marks an unused slot. Skipped slots leave no gap in the result, so row
        // 1 may carry slot 3; scripts identify a loan by its zero-based slot field.
        if (loan.amount == 0) continue;
        lua_createtable(lua, 0, 6);
        // The due date packs year, month and day as year x 65536 + month x 256 + day.
        set_fields(lua, {{"slot", static_cast<std::int64_t>(slot)},
                         {"amount", loan.amount},
                         {"rate", static_cast<std::uint16_t>(loan.rate)},
                         {"due_year", static_cast<std::uint16_t>(loan.due >> 16)},
                         {"due_month", (loan.due >> 8) & 0xFF},
                         {"due_day", loan.due & 0xFF}});
        append_row(lua);
    }
    return 1;
}

int lua_accounts(lua_State* lua) {
    const auto& state = state_of(lua).require_game_state("vlm.accounts");
    const std::string period = text_argument(lua, 1);
    std::size_t period_index = 0;
    if (period == "day")
        period_index = 0;
    else if (period == "month")
        period_index = 1;
    else if (period == "year")
        period_index = 2;
    else
        throw std::invalid_argument(fmt::format("vlm.accounts: period '{}' is not day, month or year", period));
    const auto category = static_cast<std::size_t>(parse_category(text_argument(lua, 2), "vlm.accounts"));
    std::int64_t age = 0;
    if (!lua_isnoneornil(lua, 3)) age = integer_in_range(lua, 3, 0, oldest_age, "vlm.accounts: age");
    // Each row holds the periods one after another, 12 ages apiece: day at 0 to 11, month at 12 to
    // 23, year at 24 to 35. For "year" and age 3 this gives 2 x 12 + 3 = 27.
    const std::size_t column = period_index * ages + static_cast<std::size_t>(age);
    lua_createtable(lua, 0, 2);
    set_fields(lua, {{"income", state.income[category][column]}, {"expense", state.expenses[category][column]}});
    return 1;
}

int lua_rules_get(lua_State* lua) {
    const sim::RuleSet* rules = state_of(lua).view().rules;
    if (rules == nullptr) throw std::runtime_error("vlm.rules.get: no rule set attached");
    const std::string key = text_argument(lua, 1);
    const auto value = rules->get(key);
    // Tests whether the key was found, not its value, so a rule set to 0 is returned as 0.
    if (!value) throw std::invalid_argument(fmt::format("vlm.rules.get: unknown rule key '{}'", key));
    lua_pushinteger(lua, *value);
    return 1;
}

int lua_options_get(lua_State* lua) {
    const std::string id = text_argument(lua, 1);
    const sim::OptionInfo* row = sim::find_option(id);
    if (row == nullptr) throw std::invalid_argument(fmt::format("vlm.options.get: unknown rule option '{}'", id));
    const sim::RuleOptions* attached = state_of(lua).view().options;
    const sim::RuleOptions& options = attached != nullptr ? *attached : default_options;
    // The Lua type depends on the option: switches arrive as booleans, because in Lua the number 0
    // counts as true.
    if (row->is_switch())
        lua_pushboolean(lua, sim::option_switch(options, *row));
    else
        lua_pushinteger(lua, sim::option_number(options, *row));
    return 1;
}

// Shared by stations and bus stops, whose records are decoded with the same byte layout. Pushes
// one new array, even if no row is in use.
void station_rows(lua_State* lua, const sim::transport::RecordTable& table) {
    lua_newtable(lua);
    for (std::uint64_t i = 0; i < table.rows; ++i) {
        // A zero in byte 0, which is also the x coordinate, marks an unused row. The index field
        // keeps the row's place in the table, which can differ from its place in the Lua array.
        if (table.byte(i, 0) == 0) continue;
        lua_createtable(lua, 0, 9);
        set_fields(lua, {{"index", static_cast<std::int64_t>(i)},
                         {"x", table.byte(i, 0)},
                         {"y", table.byte(i, 1)},
                         {"level", table.byte(i, 2)},
                         {"size", (table.byte(i, 3) >> 4) & 7},
                         {"growth", table.word_be(i, 4)},
                         {"passengers", table.word_be(i, 6)},
                         {"revenue", table.word_be(i, 8)},
                         {"freight", table.word_be(i, 10)}});
        append_row(lua);
    }
}

int lua_stations(lua_State* lua) {
    const auto* network = state_of(lua).view().network;
    if (network == nullptr) {
        lua_newtable(lua);
        return 1;
    }
    station_rows(lua, network->stations);
    return 1;
}

int lua_bus_stops(lua_State* lua) {
    const auto* network = state_of(lua).view().network;
    if (network == nullptr) {
        lua_newtable(lua);
        return 1;
    }
    station_rows(lua, network->bus_stops);
    return 1;
}

int lua_vehicles(lua_State* lua) {
    const auto* network = state_of(lua).view().network;
    lua_newtable(lua);
    // The empty table is already on the stack, so scripts can loop over the result without a nil
    // check.
    if (network == nullptr) return 1;
    for (std::size_t slot = 0; slot < network->vehicles.size(); ++slot) {
        const sim::transport::Vehicle& vehicle = network->vehicles[slot];
        if (vehicle.model == 0) continue;
        // Position and load are read from the encoded record by byte offset, so these offsets must
        // follow any change to what encode() writes.
        const auto record = vehicle.encode();
        lua_createtable(lua, 0, 8);
        set_fields(
            lua, {{"slot", static_cast<std::int64_t>(slot)}, {"model", vehicle.model}, {"cars", vehicle.car_cells()}});
        // Set apart from the others because set_fields only stores integers.
        set_flag(lua, "on_map", (vehicle.flags & 1) != 0);
        set_fields(lua, {{"x", record[2]}, {"y", record[3]}, {"load", record[24]}, {"station", vehicle.stop_data}});
        append_row(lua);
    }
    return 1;
}

int lua_cell(lua_State* lua) {
    const auto* network = state_of(lua).view().network;
    if (network == nullptr) throw std::runtime_error("vlm.cell: no map attached");
    const auto x = static_cast<int>(integer_in_range(lua, 1, 0, map_edge, "vlm.cell: x"));
    const auto y = static_cast<int>(integer_in_range(lua, 2, 0, map_edge, "vlm.cell: y"));
    // Cells are stored row by row: x = 5, y = 2 gives 2 x 128 + 5 = 261. The range checks above
    // keep the result within 0 to 16383.
    const auto cell = static_cast<std::size_t>(y) * (map_edge + 1) + static_cast<std::size_t>(x);
    const std::uint16_t word = network->layers.mr[cell];
    lua_createtable(lua, 0, 4);
    // One word carries two fields: bits 10 and 11 are the land class, the low ten bits the track.
    // For 0x0C05 that is land class 3 and track 5.
    set_fields(lua, {{"ground_level", network->layers.ground_level(x, y)},
                     {"height", network->layers.mh[cell]},
                     {"landclass", (word >> 10) & 3},
                     {"track", word & 0x3FF}});
    return 1;
}

int lua_stocks(lua_State* lua) {
    const auto& state = state_of(lua).require_game_state("vlm.stocks");
    lua_createtable(lua, static_cast<int>(state.share_price.size()), 0);
    // The price array sets the row count, so the other two arrays must be at least as long.
    // Company numbers start at 0 while Lua rows start at 1.
    for (std::size_t company = 0; company < state.share_price.size(); ++company) {
        lua_createtable(lua, 0, 4);
        set_fields(lua, {{"company", static_cast<std::int64_t>(company)},
                         {"price", state.share_price[company]},
                         {"last_price", state.last_price[company]},
                         {"held", state.shares_held[company]}});
        append_row(lua);
    }
    return 1;
}

int lua_subsidiaries(lua_State* lua) {
    const auto* city = state_of(lua).view().city;
    lua_newtable(lua);
    if (city == nullptr) return 1;
    const sim::city::Subsidiaries& table = city->state.subsidiaries;
    for (std::uint32_t category = 0; category < sim::city::Subsidiaries::categories; ++category) {
        const std::uint32_t first = table.first_of(category);
        // A category occupies a consecutive run from its first entry: first 10 and count 3 visit
        // 10, 11 and 12. The capacity test stops a run whose count reaches past the end of the
        // arrays. The index reported is the position in the whole table, not within the category.
        for (std::uint32_t j = first; j < first + table.count[category] && j < sim::city::Subsidiaries::capacity; ++j) {
            lua_createtable(lua, 0, 6);
            // The table keeps the results signed; mods see them as the unsigned words they are stored as.
            set_fields(lua, {{"category", category},
                             {"index", j},
                             {"x", table.x[j]},
                             {"y", table.y[j]},
                             {"counter", static_cast<std::uint16_t>(table.this_year[j])},
                             {"last", static_cast<std::uint16_t>(table.last_year[j])}});
            append_row(lua);
        }
    }
    return 1;
}

int lua_economy_status(lua_State* lua) {
    const auto& state = state_of(lua).require_game_state("vlm.economy.status");
    lua_createtable(lua, 0, 5);
    set_fields(lua, {{"index", state.economy_index},
                     {"phase", static_cast<std::uint8_t>(state.economy_phase)},
                     {"bank_rate", state.interest_rate}});
    set_flag(lua, "bank_closed", state.bank_closed);
    set_flag(lua, "surcharge", state.surcharge);
    return 1;
}

} // namespace

// Never yields a null reference: without a world it returns one shared default view, which lives
// until the program ends. Callers still test the pointers inside it.
const WorldView& ModState::view() const {
    static const WorldView none;
    return world != nullptr ? *world : none;
}

// Callers pass their script-visible name, which prefixes the error text. The reference should be
// used only within the current call, since the pointer is absent outside hook calls.
const sim::GameState& ModState::require_game_state(std::string_view function) const {
    if (game_state == nullptr)
        throw std::runtime_error(
            fmt::format("{}: no game state here (outside a hook call, or no snapshot yet)", function));
    return *game_state;
}

// Accepts strings and numbers, so 5 becomes "5"; other types, including a missing argument, give
// an empty string, which callers then treat as any other name.
std::string text_argument(lua_State* lua, int index) {
    const int type = lua_type(lua, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
    // lua_tolstring turns a number into a string in place, so it works on a copy and the script's
    // argument keeps its type.
    lua_pushvalue(lua, index);
    std::size_t length = 0;
    const char* text = lua_tolstring(lua, -1, &length);
    // Copied with its length, so embedded zero bytes survive, and before the pop, after which Lua
    // may collect the string.
    std::string out(text, length);
    lua_pop(lua, 1);
    return out;
}

// The names here must match the prefixes written in the error texts above, which repeat them by
// hand.
void bind_read_api(const ApiTable& vlm) {
    vlm.set_function("date", lua_date);
    vlm.set_function("cash", lua_cash);
    vlm.set_function("loans", lua_loans);
    vlm.set_function("accounts", lua_accounts);
    vlm.table("rules").set_function("get", lua_rules_get);
    vlm.table("options").set_function("get", lua_options_get);
    vlm.set_function("stations", lua_stations);
    vlm.set_function("bus_stops", lua_bus_stops);
    vlm.set_function("vehicles", lua_vehicles);
    vlm.set_function("cell", lua_cell);
    vlm.set_function("stocks", lua_stocks);
    vlm.set_function("subsidiaries", lua_subsidiaries);
    vlm.table("economy").set_function("status", lua_economy_status);
}

} // namespace vlm::scripting::detail
