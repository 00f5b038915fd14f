/*
 * Checks how a game's monthly samples and vehicle records are gathered, stored and turned into
 * table rows. Several tests feed the same observations to Insights and to a separate Python model,
 * or to the plain and the vector path, and demand identical results, so a rule changed on one side
 * must be changed on the other. Others pin down single rules with numbers worked out by hand, such
 * as wrapping counters, halved load sums, malformed input and limits. The last tests build rows
 * from hand-written records and check their order and texts. The random runs use fixed seeds, so a
 * failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/insight_tables.hpp>
#include <vlm/app/insights.hpp>

#include "json_text_check.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm;
using app::Insights;
using save::Json;
using sim::transport::Network;
using sim::transport::Vehicle;

// Offset in the network's tables of one capacity byte per model, indexed by the model number:
// model 12 has its byte at 454 + 12 = 466.
constexpr std::uint32_t capacity_table = 454;

// Puts a fresh, running vehicle into a slot and wipes what was there, its counters included. The
// capacity belongs to the model, not to the slot: placing a second vehicle of the same model with
// another capacity changes it for both.
void place(Network& network, unsigned slot, std::uint8_t model, std::uint8_t capacity, std::uint8_t cars) {
    Vehicle& v = network.vehicles[slot];
    v = Vehicle{};
    v.model = model;
    v.flags = 0x01;
    v.state = 2;
    v.car_count = cars;
    network.tables.set_u8(capacity_table + model, capacity);
}

sim::GameState date(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    sim::GameState state;
    state.year = year;
    state.month = month;
    state.day = day;
    return state;
}

/// One observation as the model reads it.
std::string observation(const sim::GameState& state, const Network& network) {
    std::string vehicles;
    for (unsigned slot = 0; slot < Network::vehicle_count; ++slot) {
        const Vehicle& v = network.vehicles[slot];
        // Model 0 marks an empty slot. Its absence from the list is the trace's only sign that a
        // vehicle is gone.
        if (v.model == 0) continue;
        vehicles +=
            fmt::format("{}[{},{},{},{},{},{},{},{},{}]", vehicles.empty() ? "" : ",", slot, v.model, v.flags, v.state,
                        v.car_cells(), v.load, v.tally_a, v.tally_b, network.tables.u8(capacity_table + v.model));
    }
    // Doubled braces are how fmt writes a literal brace. The newline ends the observation, so a
    // trace holds one JSON object per line in the order observed.
    return fmt::format(R"({{"date":[{},{},{}],"cash":{},"profit":{},"population":{},"price":{},"vehicles":[{}]}})",
                       state.year, state.month, state.day, state.cash, state.profit, state.population[0],
                       state.share_price[0], vehicles) +
           "\n";
}

// Observations at hours 0, 8 and 16 run from 15 March to 23 April and so cross one change of
// month, the one at which the fiscal year rolls. The same 120 observations go to Insights and, as
// text, to the Python model.
TEST(Insights, FollowsFortyDaysAsTheModelDoes) {
    sim::GameState state = date(5, 3, 15);
    Network network;
    place(network, 3, 12, 40, 3);
    place(network, 31, 40, 20, 1);
    network.vehicles[31].state = 1; // in the depot: no load readings
    network.vehicles[31].flags = 0;

    Insights insights;
    std::string trace;
    for (int day = 0; day < 40; ++day) {
        for (int hour = 0; hour < 24; hour += 8) {
            state.hour = static_cast<std::uint16_t>(hour);
            state.cash = 1000 * day - 7 * hour;
            state.profit = -3 * day;
            state.population[0] = static_cast<std::uint16_t>(2000 + day);
            state.share_price[0] = static_cast<std::uint16_t>(300 + hour);
            // On day 7 this vehicle's tally_a reads 65530, 12 and 20. The step past 65535 must
            // count as 18, not as a loss.
            Vehicle& a = network.vehicles[3];
            Vehicle& b = network.vehicles[31];
            // The counters start each day from 0 and grow through it; on day 7 one wraps.
            a.tally_a = static_cast<std::uint16_t>(day == 7 ? (hour == 0 ? 65530 : 4 + hour) : 100 * day + hour);
            a.tally_b = static_cast<std::uint16_t>(5 * hour);
            a.load = static_cast<std::uint8_t>(day * 3 % 40);
            b.tally_a = static_cast<std::uint16_t>(11 * hour);
            b.tally_b = static_cast<std::uint16_t>(hour);
            // This happens at all three hours of the day and after the counters were set, so the
            // new vehicle's counters stay at 0 throughout day 25.
            if (day == 25) place(network, 31, 41, 20, 2); // sold and bought again as another model
            if (day == 30) network.vehicles[5].model = 0;
            insights.observe(state, &network);
            trace += observation(state, network);
        }
        // The date moves on only after the day's last observation. The year needs no step, as the
        // run ends in April.
        if (++state.day > static_cast<std::uint16_t>(sim::days_in_month(state.year, state.month))) {
            state.day = 1;
            ++state.month;
        }
    }
    ASSERT_EQ(state.month, 4);
    // The program gets the whole trace and must print the same JSON that the insights dump, key
    // order and final newline included.
    const test::ToolResult model =
        test::run_tool({"python3", VLM_SOURCE_ROOT "tests/app/insights_model.py"}, {}, trace);
    ASSERT_EQ(model.exit_code, 0) << model.err;
    EXPECT_EQ(insights.to_json().dump() + "\n", model.out);
    // The April roll happened and the counter that wrapped added only its growth.
    EXPECT_NE(insights.vehicles[3].last_revenue, 0);
    EXPECT_EQ(insights.vehicles[31].model, 41);
    // One sample for March and one for April, however many observations fall in a month.
    EXPECT_EQ(insights.samples.size(), 2u);
}

TEST(Insights, FollowsRandomRunsAsTheModelDoes) {
    // Every slot changes at random between observations: models past the table, empty capacities,
    // depots, goods trains, car counts outside 1..5, days and months that repeat or jump.
    std::mt19937 random(51);
    // Each run starts with a new game, network and insights but goes on with the same random
    // sequence, so the four runs differ.
    for (int run = 0; run < 4; ++run) {
        sim::GameState state;
        state.year = static_cast<std::uint16_t>(1 + run);
        state.month = 1;
        state.day = 1;
        Network network;
        for (std::uint32_t model = 0; model < 60; ++model)
            network.tables.set_u8(capacity_table + model, static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random()));
        Insights insights;
        std::string trace;
        for (int step = 0; step < 120; ++step) {
            for (Vehicle& v : network.vehicles) {
                // About a third of the slots change in a step. The others keep their values, so
                // unchanged counters are observed as well.
                if (random() % 3 != 0) continue;
                // One draw in five empties the slot. The rest give models 0 to 59, some of them 55
                // or above, which from_json refuses in a saved record.
                v.model = static_cast<std::uint8_t>(random() % 5 == 0 ? 0 : random() % 60);
                v.flags = static_cast<std::uint8_t>(random() % 4 == 0 ? 0x21 : random() % 2);
                v.state = static_cast<std::uint8_t>(random() % 8);
                v.car_count = static_cast<std::uint8_t>(random() % 8);
                v.load = static_cast<std::uint8_t>(random());
                v.tally_a = static_cast<std::uint16_t>(random());
                v.tally_b = static_cast<std::uint16_t>(random());
            }
            if (random() % 4 == 0) state.day = static_cast<std::uint16_t>(1 + random() % 28);
            if (random() % 10 == 0) state.month = static_cast<std::uint16_t>(1 + random() % 12);
            // Moves the unsigned 32-bit draw to the range -2147483648 to 2147483647, so that debts
            // are observed too.
            state.cash = static_cast<std::int64_t>(random()) - 0x80000000;
            insights.observe(state, &network);
            trace += observation(state, network);
        }
        const test::ToolResult model =
            test::run_tool({"python3", VLM_SOURCE_ROOT "tests/app/insights_model.py"}, {}, trace);
        ASSERT_EQ(model.exit_code, 0) << model.err;
        EXPECT_EQ(insights.to_json().dump() + "\n", model.out) << "run " << run;
    }
}

TEST(Insights, KeepsOnEveryVectorPathWhatThePlainPathKeeps) {
    // Any byte in every field the observation reads, records loaded from a sidecar (no readings
    // yet) or changed by hand between observations, days that repeat and jump, networks that empty
    // and fill again.
    std::mt19937 random(4251);
    for (const render::SimdPath path : {render::SimdPath::sse2, render::SimdPath::avx2}) {
        sim::GameState state = date(3, 1, 1);
        Network network;
        for (std::uint32_t model = 0; model < 256; ++model)
            network.tables.set_u8(capacity_table + model, static_cast<std::uint8_t>(random() % 5 == 0 ? 0 : random()));
        Insights plain = Insights::from_json(
            Json::parse(R"({"samples":[],"vehicles":[[0,1,1,1,5,5,0,0,7,1],[9,9,2,2,0,0,0,0,0,0]]})"));
        // Both sides start from the same two saved records and then see the same observations;
        // only the path differs.
        Insights fast = plain;
        for (int step = 0; step < 3000; ++step) {
            for (Vehicle& v : network.vehicles) {
                // One draw picks what happens to the vehicle: 0 and 1 change its model, 0 to 2 may
                // change flags, state and cars, 3 to 5 touch a single reading, and 6 and 7 leave
                // it as it is.
                const unsigned change = random() % 8;
                if (change == 0) v.model = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random() % 70);
                if (change == 1) v.model = static_cast<std::uint8_t>(random());
                if (change <= 2) {
                    v.flags = static_cast<std::uint8_t>(random() % 2 ? random() : 1);
                    v.state = static_cast<std::uint8_t>(random() % 2 ? random() : random() % 8);
                    v.car_count = static_cast<std::uint8_t>(random() % 2 ? random() : random() % 7);
                }
                if (change == 3) v.load = static_cast<std::uint8_t>(random());
                // tally_a grows by at most 299 and wraps past 65535, as a counter does, while
                // tally_b may jump to any value, backwards as well.
                if (change == 4) v.tally_a = static_cast<std::uint16_t>(v.tally_a + random() % 300);
                if (change == 5) v.tally_b = static_cast<std::uint16_t>(random());
            }
            // Now and then most vehicles go: a network of a few vehicles takes the plain path.
            if (step % 500 == 250)
                for (Vehicle& v : network.vehicles)
                    if (random() % 8 != 0) v.model = 0;
            if (random() % 5 == 0) state.day = static_cast<std::uint16_t>(1 + random() % 28);
            if (random() % 40 == 0) state.month = static_cast<std::uint16_t>(1 + random() % 12);
            if (random() % 100 == 0) {
                const auto slot = random() % Insights::slots;
                const auto model = static_cast<std::uint8_t>(random() % 70);
                const bool present = random() % 2 == 0;
                // Model and presence are drawn once, before this loop. Drawn inside it, they would
                // give the two sides different records, and the comparison would fail although
                // both paths agree.
                for (Insights* insights : {&plain, &fast}) {
                    insights->vehicles[slot].model = model;
                    insights->vehicles[slot].present = present;
                }
            }
            plain.observe(state, &network, render::SimdPath::plain);
            fast.observe(state, &network, path);
            // A difference would carry over into later steps, so the comparison follows each
            // observation and stops at the first one, which names the path and the step to look
            // at.
            ASSERT_EQ(fast, plain) << "path " << static_cast<int>(path) << " step " << step;
        }
    }
}

// Goes through each capacity byte with each load byte and car counts 0 to 7. The records are not
// reset between passes, so a difference in any reading stays in the sums.
TEST(Insights, ReadsEveryLoadOfEveryCapacityAsThePlainPathDoes) {
    const sim::GameState state = date(2, 6, 1);
    Network network;
    for (std::size_t slot = 0; slot < Insights::slots; ++slot)
        place(network, static_cast<unsigned>(slot), static_cast<std::uint8_t>(1 + slot % 54), 0, 1);
    Insights plain;
    Insights fast;
    for (unsigned capacity = 0; capacity < 256; ++capacity) {
        // The slots use models 1 to 54, and all of these get the capacity under test, in place of
        // the 0 they were placed with.
        for (std::uint32_t model = 1; model < 55; ++model)
            network.tables.set_u8(capacity_table + model, static_cast<std::uint8_t>(capacity));
        // There are 8 x 256 = 2048 readings for 62 slots, which takes 34 passes. The last starts
        // at 2046 and wraps round to 0 to fill the remaining slots.
        for (unsigned first = 0; first < 8 * 256; first += Insights::slots) {
            for (std::size_t slot = 0; slot < Insights::slots; ++slot) {
                const unsigned reading = (first + static_cast<unsigned>(slot)) % (8 * 256);
                // A reading packs cars and load into one number: 700 is 2 cars, since 2 x 256 =
                // 512, with a load of 188.
                network.vehicles[slot].car_count = static_cast<std::uint8_t>(reading / 256);
                network.vehicles[slot].load = static_cast<std::uint8_t>(reading % 256);
            }
            plain.observe(state, &network, render::SimdPath::plain);
            fast.observe(state, &network, render::SimdPath::avx2);
            ASSERT_EQ(fast.vehicles, plain.vehicles) << "capacity " << capacity << " from " << first;
        }
    }
    // Guards against both paths agreeing merely because neither took a single load.
    EXPECT_GT(plain.vehicles[0].load_count, 0);
}

TEST(Insights, HalvesLoadCountsAtTheLimitKeepingTheirAverage) {
    // Every slot holds a vehicle, which would send observation down the vector path; each reads
    // half full, 500 per mille, as the record's average.
    const sim::GameState state = date(2, 6, 1);
    Network network;
    for (std::size_t slot = 0; slot < Insights::slots; ++slot) {
        place(network, static_cast<unsigned>(slot), 1, 10, 1);
        network.vehicles[slot].load = 5;
    }
    // The largest count whose sum at 500 each still fits in 64 bits. Only 307 is left below the
    // limit, so the next reading of 500 would overflow unless the record is halved first.
    const std::int64_t count = std::numeric_limits<std::int64_t>::max() / 500;
    for (const render::SimdPath path : {render::SimdPath::plain, render::SimdPath::avx2}) {
        SCOPED_TRACE(static_cast<int>(path));
        // The record names model 1, the model placed in slot 0. With another model its sums would
        // not be carried on and nothing would reach the limit.
        Insights insights = Insights::from_json(
            Json::parse(fmt::format(R"({{"vehicles":[[0,1,2,6,0,0,0,0,{},{}]]}})", 500 * count, count)));
        for (int tick = 0; tick < 3; ++tick) {
            insights.observe(state, &network, path);
            const app::VehicleInsight& record = insights.vehicles[0];
            // These two stop the test before the division: a sum driven past the limit may turn
            // negative, and a count of 0 cannot be divided by.
            ASSERT_GT(record.load_sum, 0) << "tick " << tick;
            ASSERT_GT(record.load_count, 0) << "tick " << tick;
            EXPECT_EQ(record.load_sum / record.load_count, 500) << "tick " << tick;
        }
        // The count must end well below its start, yet above a quarter of it: about one half, plus
        // the few readings added since.
        EXPECT_LT(insights.vehicles[0].load_count, count) << "halved once";
        EXPECT_GT(insights.vehicles[0].load_count, count / 4);
    }
}

TEST(Insights, CountsADayCounterThatWrappedAsItsGrowth) {
    sim::GameState state;
    state.year = 1;
    state.month = 5;
    state.day = 2;
    Network network;
    place(network, 0, 1, 10, 1);
    Insights insights;
    network.vehicles[0].tally_a = 65520;
    insights.observe(state, &network); // a fresh record gains nothing
    network.vehicles[0].tally_a = 65530;
    insights.observe(state, &network);
    // From 65530 to 4 the growth is 65536 - 65530 + 4 = 10, which with the 10 from 65520 to 65530
    // makes 20.
    network.vehicles[0].tally_a = 4;
    insights.observe(state, &network);
    EXPECT_EQ(insights.vehicles[0].revenue, 20);
    state.day = 3;
    // On a new day the counter is taken to have started from 0. All 9 are added, 20 + 9 = 29, and
    // not just the 5 since the last reading.
    network.vehicles[0].tally_a = 9;
    insights.observe(state, &network);
    EXPECT_EQ(insights.vehicles[0].revenue, 29);
}

// Year 0 and months 0 and 13 must leave the insights exactly as they were, the remembered month
// included. The network may be null, in which case there are no vehicles to read.
TEST(Insights, IgnoresDatesOutsideTheCalendar) {
    for (const auto& [year, month] : {std::pair{0, 5}, std::pair{3, 0}, std::pair{3, 13}}) {
        sim::GameState state;
        state.year = static_cast<std::uint16_t>(year);
        state.month = static_cast<std::uint16_t>(month);
        Insights insights;
        insights.observe(state, nullptr);
        EXPECT_EQ(insights, Insights{}) << year << "/" << month;
    }
}

// Loading takes the month of the last sample as already dealt with. Otherwise an April game would
// get a second April sample, and the roll would move the revenue of 100 out of the current year.
TEST(Insights, LoadedInTheMonthOfItsLastSampleNeitherSamplesNorRollsAgain) {
    Insights insights = Insights::from_json(
        Json::parse(R"({"samples":[[3,3,1,2,3,4],[3,4,5,6,7,8]],"vehicles":[[2,9,3,1,100,50,0,0,0,0]]})"));
    sim::GameState state;
    state.year = 3;
    state.month = 4;
    state.day = 20;
    insights.observe(state, nullptr);
    EXPECT_EQ(insights.samples.size(), 2u);
    EXPECT_EQ(insights.vehicles[2].revenue, 100);
    state.month = 5;
    insights.observe(state, nullptr);
    EXPECT_EQ(insights.samples.size(), 3u);
}

TEST(Insights, ReadsWhatIsSoundAndDropsTheRest) {
    test::LogCapture capture;
    std::vector<std::string> warnings;
    // Five samples fail: by a year of 1000, month 0, a missing value, a fraction and a text. The
    // sixth is well formed but too large, and its values are pulled to the limits: 2 to the power
    // 52 either way for cash and profit, 0 below for population and 2 to the power 30 above for
    // the share price.
    const Insights insights = Insights::from_json(
        Json::parse(R"({"samples":[[1000,1,0,0,0,0],[1,0,0,0,0,0],[1,1,0,0,0],[1,1,0.5,0,0,0],[1,1,0,0,0,"0"],)"
                    R"([2,1,10000000000000000,-10000000000000000,-5,2000000000]],)"
                    R"("vehicles":[[62,1,0,0,0,0,0,0,0,0],[1,0,0,0,0,0,0,0,0,0],[1,55,0,0,0,0,0,0,0,0],)"
                    R"([1,1,0,0,0,0,0,0,0,-1],[1,1,1000,0,0,0,0,0,0,0],)"
                    R"([7,1,1,1,1,1,1,1,1,1],[7,2,2,2,2,2,2,2,9223372036854775807,2]]})"),
        &warnings);
    ASSERT_EQ(insights.samples.size(), 1u);
    EXPECT_EQ(insights.samples[0],
              (app::InsightSample{2, 1, std::int64_t{1} << 52, -(std::int64_t{1} << 52), 0, 1 << 30}));
    // Slot 7 is listed twice, and the later record replaces the earlier. The five that are dropped
    // have slot 62, model 0, model 55, a load count of -1 and year 1000.
    EXPECT_EQ(insights.vehicles[7].model, 2);
    // A load sum at the 64-bit limit is kept as read: only its quotient with the count is shown.
    EXPECT_EQ(insights.vehicles[7].load_sum, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(insights.vehicles[7].load_count, 2);
    EXPECT_EQ(std::count_if(insights.vehicles.begin(), insights.vehicles.end(), [](auto& v) { return v.present; }), 1);
    EXPECT_EQ(warnings, (std::vector<std::string>{"5 sample(s) dropped (malformed or too many)",
                                                  "5 vehicle record(s) dropped (malformed)"}));
    EXPECT_EQ(capture.lines_with("sidecar 'history': 5 sample(s) dropped").size(), 1u);
    // The month of the last sample kept is remembered, so the next observation knows whether a new
    // month has begun.
    EXPECT_EQ(insights.last_month, 1);

    // Valid JSON that is not an object gives empty insights and one warning, not a failure.
    for (const char* text : {"[]", "7", "null"}) {
        warnings.clear();
        EXPECT_TRUE(Insights::from_json(Json::parse(text), &warnings).empty()) << text;
        EXPECT_EQ(warnings, std::vector<std::string>{"not an object; ignored"});
    }
    EXPECT_TRUE(Insights::from_json(Json::parse(R"({"samples":{},"vehicles":"x"})"), &warnings).empty());
}

TEST(Insights, KeepsAtMost12000Samples) {
    std::string json = R"({"samples":[)";
    // The year runs from 1 to 999 and then starts again at 1, so no sample is dropped for its date
    // and the number of samples alone decides.
    for (int i = 0; i < 12'005; ++i)
        json += fmt::format("{}[{},{},{},0,0,0]", i ? "," : "", 1 + i / 12 % 999, 1 + i % 12, i);
    std::vector<std::string> warnings;
    Insights insights = Insights::from_json(Json::parse(json + "]}"), &warnings);
    EXPECT_EQ(insights.samples.size(), 12'000u);
    // The first 12,000 samples are kept and the five after them dropped.
    EXPECT_EQ(insights.samples.back().cash, 11'999);
    EXPECT_EQ(warnings, std::vector<std::string>{"5 sample(s) dropped (malformed or too many)"});
    sim::GameState state;
    state.year = 999;
    state.month = 12;
    // December 999 is a new month here, since the last sample kept is from December of year 1. Yet
    // the full list neither grows nor moves on: the five-year range still begins at 12,000 - 60 =
    // 11,940.
    insights.observe(state, nullptr);
    EXPECT_EQ(insights.samples.size(), 12'000u);
    EXPECT_EQ(insights.recent(app::InsightRange::one_year).size(), 12u);
    EXPECT_EQ(insights.recent(app::InsightRange::five_years).front().cash, 11'940);
    // A range value outside the enumeration gives all samples.
    EXPECT_EQ(insights.recent(static_cast<app::InsightRange>(9)).size(), 12'000u);
}

TEST(Insights, WritesSamplesAndPresentVehicles) {
    Insights insights;
    EXPECT_TRUE(insights.empty());
    EXPECT_EQ(insights.to_json().dump(), R"({"version":1,"samples":[],"vehicles":[]})");
    // Written as slot 4 followed by the fields in their order. The flag for presence is not
    // written, since being listed already says it.
    insights.vehicles[4] = app::VehicleInsight{true, 3, 2, 5, 10, 4, 8, 2, 900, 3};
    EXPECT_FALSE(insights.empty());
    insights.samples.push_back({2, 5, -1, 2, 3, 4});
    EXPECT_EQ(insights.to_json().dump(),
              R"({"version":1,"samples":[[2,5,-1,2,3,4]],"vehicles":[[4,3,2,5,10,4,8,2,900,3]]})");
    Insights back = Insights::from_json(insights.to_json());
    // Reading sets the remembered month from the last sample, whereas the sample above was pushed
    // in directly and left it at 0. Clearing it makes the two comparable.
    back.last_year = 0;
    back.last_month = 0;
    EXPECT_EQ(back, insights);
}

TEST(Insights, WritesTheTextItsValueDumps) {
    constexpr std::int64_t low = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int64_t>::max();
    std::vector<std::pair<std::string, Insights>> cases;
    cases.emplace_back("empty", Insights{});
    Insights extremes;
    // Most numbers here sit at the ends of their types, where the text is longest and where
    // changing the sign of the lowest value would overflow.
    extremes.samples.push_back({std::numeric_limits<std::int16_t>::min(), 255, low, high,
                                std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()});
    extremes.vehicles[Insights::slots - 1] = app::VehicleInsight{true, 255, -1, 255, low, high, high, low, high, low};
    cases.emplace_back("extremes", extremes);
    Insights vehicles_only;
    vehicles_only.vehicles[0].present = true;
    cases.emplace_back("vehicles only", vehicles_only);
    std::mt19937_64 random(51);
    for (int run = 0; run < 10; ++run) {
        Insights insights;
        // The first random run is filled to the sample limit, so one case has a very long text;
        // the others stay below 200 samples.
        const std::size_t count = run == 0 ? Insights::max_samples : random() % 200;
        for (std::size_t i = 0; i < count; ++i)
            insights.samples.push_back({static_cast<std::int16_t>(random()), static_cast<std::uint8_t>(random()),
                                        static_cast<std::int64_t>(random()), static_cast<std::int64_t>(random() >> 20),
                                        static_cast<std::int32_t>(random()), static_cast<std::int32_t>(random())});
        // The shifts vary the number of digits. Dropping one bit before the change of sign keeps
        // the value within the signed range.
        for (app::VehicleInsight& v : insights.vehicles)
            if (random() % 3 == 0)
                v = app::VehicleInsight{true,
                                        static_cast<std::uint8_t>(random()),
                                        static_cast<std::int16_t>(random()),
                                        static_cast<std::uint8_t>(random()),
                                        static_cast<std::int64_t>(random()),
                                        static_cast<std::int64_t>(random() >> 40),
                                        -static_cast<std::int64_t>(random() >> 1),
                                        static_cast<std::int64_t>(random() % 1000),
                                        static_cast<std::int64_t>(random()),
                                        static_cast<std::int64_t>(random() >> 32)};
        cases.emplace_back("random " + std::to_string(run), std::move(insights));
    }
    for (const auto& [what, insights] : cases)
        test::expect_text_as_dumped(insights, what);
}

TEST(InsightTables, BuildsStationRows) {
    Network network;
    sim::GameState state;
    // Writes one record by its raw bytes. The rows read the word 12 as 120 passengers, the word 7
    // as 14 of freight, and 0xFFFF as a revenue of -1, because that word is signed. The byte 0x35
    // gives level 5.
    const auto station = [&](sim::transport::RecordTable& table, std::uint64_t row, std::uint8_t x,
                             const std::string& name) {
        table.set_byte(row, 0, x);
        table.set_byte(row, 1, 9);
        table.set_byte(row, 2, 0x35);
        table.set_word_be(row, 6, 12);
        table.set_word_be(row, 8, 0xFFFF);
        table.set_word_be(row, 10, 7);
        for (std::size_t i = 0; i < name.size() && 16 + i < table.width; ++i)
            table.set_byte(row, 16 + i, static_cast<std::uint8_t>(name[i]));
    };
    station(network.stations, 0, 4, "NORD");
    station(network.stations, 1, 5, std::string(20, 'L'));
    // The text is split because C and D are hex digits and would otherwise become part of the
    // escape before them. The control byte ends the name at "AB".
    station(network.stations, 2, 6, std::string("AB\x05") + "CD");
    // Record 3 is left empty, and the list of stations ends there. This station behind the gap
    // must not appear, which leaves three stations and one stop.
    station(network.stations, 4, 8, "AFTER A GAP");
    station(network.bus_stops, 0, 7, "MARKT");
    const auto rows = app::station_rows(state, network);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "NORD");
    EXPECT_EQ(rows[1].name, std::string(17, 'L'));
    EXPECT_EQ(rows[2].name, "AB");
    EXPECT_EQ(rows[0].passengers, 120);
    EXPECT_EQ(rows[0].freight, 14);
    EXPECT_EQ(rows[0].revenue, -1);
    EXPECT_EQ(rows[0].level, 5);
    EXPECT_EQ(rows[3].kind, 1);
    EXPECT_EQ(rows[3].name, "MARKT");
    // The stop holds the same freight word as the stations, but its row reports 0.
    EXPECT_EQ(rows[3].freight, 0);
}

TEST(InsightTables, BuildsAndSortsVehicleRows) {
    Network network;
    sim::GameState state;
    state.year = 4;
    state.month = 2;
    place(network, 2, 5, 10, 1);
    place(network, 9, 6, 10, 1);
    place(network, 35, 7, 10, 1);
    network.vehicles[35].flags = 0;
    network.vehicles[35].state = 1;
    // Off the map, the row takes the last stop as its place, with level 0, instead of the first
    // car.
    network.vehicles[35].last_stop_x = 17;
    network.vehicles[35].last_stop_y = 18;
    network.vehicles[2].cars[0] = {30, 31, 0x24};
    Insights insights;
    // Year 4, month 2 less year 3, month 11 is 12 + 2 - 11 = 3 months. Profit is 500 - 100 and
    // last year's is 0 - 50. A load count of 0 gives a load of -1, meaning no reading.
    insights.vehicles[2] = {true, 5, 3, 11, 500, 100, 0, 50, 0, 0};
    insights.vehicles[9] = {true, 6, 3, 1, 100, 0, 0, 0, 3000, 4};
    // The vehicle is still listed, but with age 0, profit 0 and no load, since these figures are
    // not its own.
    insights.vehicles[35] = {true, 99, 3, 1, 900, 0, 0, 0, 10, 1}; // another model since
    auto rows = app::vehicle_rows(insights, state, network);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].age_months, 3);
    EXPECT_EQ(rows[0].profit, 400);
    EXPECT_EQ(rows[0].last_profit, -50);
    EXPECT_EQ(rows[0].load, -1);
    EXPECT_EQ((std::tuple(rows[0].x, rows[0].y, rows[0].level)), std::tuple(30, 31, 4));
    EXPECT_EQ(rows[1].load, 750);
    EXPECT_TRUE(rows[2].bus);
    EXPECT_EQ((std::tuple(rows[2].age_months, rows[2].profit, rows[2].load)), std::tuple(0, 0, -1));
    EXPECT_EQ((std::tuple(rows[2].x, rows[2].y, rows[2].level)), std::tuple(17, 18, 0));
    EXPECT_EQ(app::vehicle_state_text(rows[2], true), "IM DEPOT");

    // Reads the rows anew at each call, because sorting changes them in place.
    const auto slots = [&] {
        std::vector<std::size_t> out;
        for (const auto& r : rows)
            out.push_back(r.slot);
        return out;
    };
    struct Case {
        int column;
        bool descending;
        std::vector<std::size_t> order;
    };
    // Column 0 goes by number, 36, 10, 3 in descending order; compared as text, 3 would come
    // before 10. Column 7 does not exist, so its rows count as equal. They return to slot order
    // although the case before left them reversed, so ties are settled by the slot and not merely
    // left as they were.
    const Case cases[] = {
        {5, false, {2, 35, 9}}, {5, true, {9, 2, 35}}, {3, false, {35, 9, 2}}, {3, true, {2, 9, 35}},
        {1, true, {35, 2, 9}},  {0, true, {35, 9, 2}}, {7, true, {2, 9, 35}},
    };
    for (const Case& c : cases) {
        app::sort_vehicle_rows(rows, c.column, c.descending);
        EXPECT_EQ(slots(), c.order) << c.column << " " << c.descending;
    }
    // Equal keys keep the slot order in both directions.
    rows[0].profit = rows[1].profit = rows[2].profit = 5;
    app::sort_vehicle_rows(rows, 3, true);
    EXPECT_EQ(slots(), (std::vector<std::size_t>{2, 9, 35}));
}

TEST(InsightTables, ShortMoneyAndStateTexts) {
    struct Case {
        std::int64_t amount;
        const char *german, *english;
    };
    // Amounts are cut, not rounded: 25999 becomes 25 thousand. Up to 9999 they are written in
    // full, and from a million on with one decimal. The lowest 64-bit number has no positive
    // counterpart, so its size cannot be found by a plain change of sign.
    const Case cases[] = {
        {9999, "9999", "9999"},
        {10000, "10T", "10K"},
        {25999, "25T", "25K"},
        {999999, "999T", "999K"},
        {1000000, "1,0MIO", "1.0M"},
        {1234567, "1,2MIO", "1.2M"},
        {-2500000000, "-2,5MRD", "-2.5BN"},
        {-500, "-500", "-500"},
        {0, "0", "0"},
        {1'999'000'000'000, "1,9BIO", "1.9TN"},
        {INT64_MIN, "-9223372,0BIO", "-9223372.0TN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::short_money(c.amount, true), c.german) << c.amount;
        EXPECT_EQ(app::short_money(c.amount, false), c.english) << c.amount;
    }
    app::VehicleRow row;
    struct State {
        std::uint8_t state;
        bool on_map;
        const char *german, *english;
    };
    // State 5 has no text of its own and gives a dash, as does state 0 off the map. State 1 reads
    // as ready only because the row is on the map.
    const State states[] = {{1, true, "BEREIT", "READY"}, {2, true, "FAEHRT", "RUNNING"},
                            {4, true, "HALT", "STOPPED"}, {6, true, "BLOCKIERT", "BLOCKED"},
                            {5, true, "-", "-"},          {0, false, "-", "-"}};
    for (const State& s : states) {
        row.state = s.state;
        row.on_map = s.on_map;
        EXPECT_EQ(app::vehicle_state_text(row, true), s.german);
        EXPECT_EQ(app::vehicle_state_text(row, false), s.english);
    }
}

} // namespace
