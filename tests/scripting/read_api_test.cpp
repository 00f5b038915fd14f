/*
 * Checks what Lua scripts get from the vlm read functions, by running small expressions inside a
 * mod and comparing the printed result. The helper below puts an expression into a script
 * function, fires an hour event so that it runs with game state at hand, then fetches the text.
 * The tests fill plain simulation structures first and attach them to the hooks' world by address,
 * so these must live until the last read. Expected texts have their keys sorted and errors
 * stripped of their script position.
 */
#include <gtest/gtest.h>

#include <string>

#include <vlm/scripting/lua_hooks.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/rule_catalogue.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/transport/network.hpp>

#include "runtime_fixture.hpp"

namespace {

using vlm::scripting::CallStatus;

/// A mod whose hour handler runs `f` and keeps what it gave in `out`.
struct Reader {
    // These probes run while the main chunk loads, before an event has been delivered, and keep
    // their texts in globals for later checks. `f` is still nil here; the handler looks it up only
    // when the event comes. An ok status shows that the failing reads were caught by `probe` and
    // did not fail the load.
    Reader() {
        EXPECT_EQ(run.add("m", "vlm.on('time.hour', function() out = probe(f) end) main_date = probe(vlm.date) "
                               "main_accounts = probe(vlm.accounts, 'bad', 'bad') main_cell = probe(vlm.cell, 0, 0) "
                               "main_stations = probe(vlm.stations)")
                      .status,
                  CallStatus::ok);
    }

    // The expression is pasted behind `return`, so it must be a single valid Lua expression.
    // Evaluating `vlm` calls directly would fail for want of game state, hence the detour through
    // the hour handler. The current `run.state` is passed on each read, so changes made between
    // reads show up.
    std::string read(const std::string& expression) {
        run.eval("m", "f = function() return " + expression + " end");
        run.hooks.run_event(vlm::test::hour_event(), run.state, sink);
        return run.eval("m", "return out");
    }

    vlm::test::Runtime run;
    vlm::test::RecordingSink sink;
};

TEST(ReadApi, GameState) {
    Reader reader;
    auto& state = reader.run.state;
    // Clears the date and cash limits the runtime's constructor set, so that fields not assigned
    // below are at their defaults.
    state = {};
    state.year = 3;
    state.month = 7;
    state.day = 9;
    state.hour = 23;
    state.weekday = 6;
    state.season = 2;
    state.day_type = 4;
    state.cash = -12'345'678'901;
    // The due date is packed as year, month and day from the high bits down: (5 << 16) | (3 << 8)
    // | 2 reads as year 5, month 3, day 2. Slot 1 stays empty and is skipped, so slot 2 becomes
    // list item 2 and only its `slot` field tells where it came from. Its rate of -1 reads as the
    // unsigned 65535.
    state.loans[0] = {1000, (5u << 16) | (3u << 8) | 2u, 7};
    state.loans[2] = {-5, (65535u << 16) | (12u << 8) | 31u, -1};
    // The second index is the start of the period plus the age: months begin at 12 and years at
    // 24. Age 12 must be refused for months, since 12 + 12 = 24 is already the year's first entry.
    state.income[1][12 + 0] = 11;
    state.expenses[1][12 + 0] = -22;
    state.income[1][12 + 11] = 33;
    state.income[2][24 + 3] = 44;
    state.share_price[35] = 65535;
    state.last_price[35] = 1;
    state.shares_held[0] = 9;
    state.economy_index = -300;
    state.economy_phase = 2;
    state.interest_rate = 12;
    state.bank_closed = true;
    struct Case {
        std::string expression, result;
    };
    // Calls with several bad arguments pin down the order of the checks: period, then category,
    // then age. An age of 11.0 passes as it has an integer value, and a missing or nil age means
    // 0. Lua lists start at 1, so company 35 is `vlm.stocks()[36]`.
    const Case cases[] = {
        {"vlm.date()", "{day=9,day_type=4,hour=23,month=7,season=2,weekday=6,year=3}"},
        {"vlm.cash()", "-12345678901"},
        {"vlm.loans()", "{1={amount=1000,due_day=2,due_month=3,due_year=5,rate=7,slot=0},"
                        "2={amount=-5,due_day=31,due_month=12,due_year=65535,rate=65535,slot=2}}"},
        {"vlm.accounts('month', 'buses')", "{expense=-22,income=11}"},
        {"vlm.accounts('month', 'buses', nil)", "{expense=-22,income=11}"},
        {"vlm.accounts('month', 'buses', 0)", "{expense=-22,income=11}"},
        {"vlm.accounts('month', 'buses', 11.0)", "{expense=0,income=33}"},
        {"vlm.accounts('year', 'subsidiaries', 3)", "{expense=0,income=44}"},
        {"vlm.accounts('month', 'buses', 12)", "error: vlm.accounts: age 12 out of range [0, 11]"},
        {"vlm.accounts('month', 'buses', 'x')", "error: vlm.accounts: age must be an integer, got string"},
        {"vlm.accounts('Month', 'bus')", "error: vlm.accounts: period 'Month' is not day, month or year"},
        {"vlm.accounts('day', 'bus', 99)", "error: vlm.accounts: category 'bus' is not trains, buses or subsidiaries"},
        {"vlm.accounts()", "error: vlm.accounts: period '' is not day, month or year"},
        {"#vlm.stocks() .. ' ' .. show(vlm.stocks()[36]) .. ' ' .. show(vlm.stocks()[1])",
         "36 {company=35,held=0,last_price=1,price=65535} {company=0,held=9,last_price=0,price=0}"},
        {"vlm.economy.status()", "{bank_closed=true,bank_rate=12,index=-300,phase=2,surcharge=false}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(reader.read(c.expression), c.result);
    }
    state.loans = {};
    EXPECT_EQ(reader.read("vlm.loans()"), "{}");

    // The main chunk has no game state and no world: the missing state is reported first.
    EXPECT_EQ(reader.run.eval("m", "return main_date"),
              "error: vlm.date: no game state here (outside a hook call, or no snapshot yet)");
    // The main chunk passed 'bad' for both arguments, yet the message is about the state, which is
    // checked before the arguments.
    EXPECT_EQ(reader.run.eval("m", "return main_accounts"),
              "error: vlm.accounts: no game state here (outside a hook call, or no snapshot yet)");
    EXPECT_EQ(reader.run.eval("m", "return main_cell"), "error: vlm.cell: no map attached");
    EXPECT_EQ(reader.run.eval("m", "return main_stations"), "{}");
    // Hour events have run by now, but the state is readable only during a hook call, so a read
    // between calls still fails.
    EXPECT_EQ(reader.run.eval("m", "return probe(vlm.cash)"),
              "error: vlm.cash: no game state here (outside a hook call, or no snapshot yet)");
}

TEST(ReadApi, Network) {
    Reader reader;
    // Both coordinates are bad too, but the missing map is reported first. The list functions
    // below give empty lists in the same situation.
    EXPECT_EQ(reader.read("vlm.cell(200, 'x')"), "error: vlm.cell: no map attached");
    EXPECT_EQ(reader.read("show(vlm.vehicles()) .. show(vlm.bus_stops())"), "{}{}");
    vlm::sim::transport::Network network;
    reader.run.hooks.world.network = &network;
    auto& layers = network.layers;
    // Cells (0, 0) and (3, 0) are expected to have height 0.
    layers.mh.fill(0);
    // Cells are stored row by row: x 127, y 127 is at 127 * 128 + 127 = 16383. The value is
    // 0xFBFF, of which the low ten bits give track 1023 and the next two give landclass 2; the top
    // four bits are set to show that they do not leak into either.
    layers.mr[127 * 128 + 127] = static_cast<std::uint16_t>((2u << 10) | 0x3FFu | 0xF000u);
    layers.mh[127 * 128 + 127] = 0xC7;
    layers.mr[3] = 0x0401;
    network.stations.set_byte(2, 0, 10);
    network.stations.set_byte(2, 1, 20);
    network.stations.set_byte(2, 2, 3);
    network.stations.set_byte(2, 3, 0xB5);
    // The words at 4, 6, 8 and 10 come back as growth, passengers, revenue and freight. 258 is
    // 0x0102, so reading its bytes in the wrong order would give 513.
    network.stations.set_word_be(2, 4, 30000);
    network.stations.set_word_be(2, 6, 65535);
    network.stations.set_word_be(2, 8, 258);
    network.stations.set_word_be(2, 10, 1);
    network.stations.set_byte(5, 1, 9); // no x: a free record
    network.bus_stops.set_byte(39, 0, 1);
    // Car counts are brought into range on reading: 0 becomes 1 here, and 9 in slot 61 becomes 5.
    // Slots left at their defaults are not listed.
    network.vehicles[0].model = 4;
    network.vehicles[0].car_count = 0;
    network.vehicles[61].model = 9;
    network.vehicles[61].flags = 1;
    network.vehicles[61].car_count = 9;
    network.vehicles[61].cars[0] = {17, 18, 0};
    network.vehicles[61].load = 200;
    struct Case {
        std::string expression, result;
    };
    // x is checked before y, as (-1, 500) shows. Numeric strings such as '3' are refused, although
    // Lua itself would convert them in arithmetic.
    const Case cases[] = {
        {"vlm.cell(0, 0)", "{ground_level=0,height=0,landclass=0,track=0}"},
        {"vlm.cell(3.0, 0)", "{ground_level=0,height=0,landclass=1,track=1}"},
        {"vlm.cell(127, 127).height .. ' ' .. vlm.cell(127, 127).landclass .. ' ' .. vlm.cell(127, 127).track",
         "199 2 1023"},
        {"vlm.cell(128, 0)", "error: vlm.cell: x 128 out of range [0, 127]"},
        {"vlm.cell(-1, 500)", "error: vlm.cell: x -1 out of range [0, 127]"},
        {"vlm.cell(0, 128)", "error: vlm.cell: y 128 out of range [0, 127]"},
        {"vlm.cell(2.5, 0)", "error: vlm.cell: x must be an integer, got 2.5"},
        {"vlm.cell('3', 0)", "error: vlm.cell: x must be an integer, got string"},
        {"vlm.stations()",
         "{1={freight=1,growth=30000,index=2,level=3,passengers=65535,revenue=258,size=3,x=10,y=20}}"},
        {"#vlm.bus_stops() .. ' ' .. vlm.bus_stops()[1].index", "1 39"},
        {"vlm.vehicles()", "{1={cars=1,load=0,model=4,on_map=false,slot=0,station=0,x=0,y=0},"
                           "2={cars=5,load=200,model=9,on_map=true,slot=61,station=0,x=17,y=18}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(reader.read(c.expression), c.result);
    }
}

TEST(ReadApi, OptionsRulesAndSubsidiaries) {
    Reader reader;
    const vlm::sim::OptionInfo* a_switch = nullptr;
    const vlm::sim::OptionInfo* a_number = nullptr;
    // Takes the first option of each kind from the table, so the test does not depend on
    // particular option names.
    for (const auto& row : vlm::sim::option_infos()) {
        if (row.is_switch() && !a_switch) a_switch = &row;
        if (!row.is_switch() && !a_number) a_number = &row;
    }
    ASSERT_TRUE(a_switch && a_number);
    const std::string get_switch = "vlm.options.get('" + std::string(a_switch->key) + "')";
    const std::string get_number = "math.type(vlm.options.get('" + std::string(a_number->key) + "'))";
    // With no options attached a known key still gives a value, while an unknown one is an error.
    EXPECT_EQ(reader.read(get_switch), "false");
    EXPECT_EQ(reader.read(get_number), "integer");
    EXPECT_EQ(reader.read("vlm.options.get('no.such')"), "error: vlm.options.get: unknown rule option 'no.such'");
    vlm::sim::RuleOptions options;
    // Each row refers to its field by a pointer to member, and only the one that fits its kind may
    // be used: `switch_ref` for switches, `number_ref` for numbers.
    options.*(a_switch->switch_ref) = true;
    options.*(a_number->number_ref) = 1234;
    reader.run.hooks.world.options = &options;
    EXPECT_EQ(reader.read(get_switch), "true");
    EXPECT_EQ(reader.read("vlm.options.get('" + std::string(a_number->key) + "')"), "1234");
    EXPECT_EQ(reader.read("vlm.options.get(nil)"), "error: vlm.options.get: unknown rule option ''");

    EXPECT_EQ(reader.read("vlm.rules.get('x')"), "error: vlm.rules.get: no rule set attached");
    const vlm::sim::RuleSet rules = vlm::sim::RuleSet::vanilla(nullptr, nullptr, vlm::sim::Currency::dm);
    reader.run.hooks.world.rules = &rules;
    const vlm::sim::RuleParamInfo* known = nullptr;
    // Looks for a key that has a value in this rule set, since `get` can come back empty and is
    // dereferenced below.
    for (const auto& row : vlm::sim::rule_params())
        if (rules.get(row.key)) {
            known = &row;
            break;
        }
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(reader.read("vlm.rules.get('" + known->key + "')"), std::to_string(*rules.get(known->key)));
    EXPECT_EQ(reader.read("vlm.rules.get('no.such.rule')"), "error: vlm.rules.get: unknown rule key 'no.such.rule'");

    EXPECT_EQ(reader.read("vlm.subsidiaries()"), "{}");
    vlm::sim::city::City city;
    auto& table = city.state.subsidiaries;
    ASSERT_EQ(table.alloc(3, 5, 6), 0);
    ASSERT_EQ(table.alloc(20, 7, 8), 1);
    // Stored as -1 and read as the unsigned 65535 in `counter`.
    table.this_year[0] = -1;
    table.last_year[0] = 300;
    reader.run.hooks.world.city = &city;
    EXPECT_EQ(reader.read("vlm.subsidiaries()"), "{1={category=3,counter=65535,index=0,last=300,x=5,y=6},"
                                                 "2={category=20,counter=0,index=1,last=0,x=7,y=8}}");
    // A count above the limit must not lengthen the list: 600 is cut to 512 entries.
    table.count[0] = 600;
    EXPECT_EQ(reader.read("#vlm.subsidiaries()"), "512");
}

} // namespace
