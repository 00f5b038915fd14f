/*
 * Drives the game clock one tick at a time and checks which fields move, which world hooks fire
 * and in what order. Tests build a GameState from a date, usually jump to the last tick of an hour
 * or day, and let a single advance carry the change. A recording world logs each hook as text with
 * the date it saw, so a test can pin the half-updated state visible in the middle of a rollover.
 * Season changes come back separately in the event list. The last tests cover the pure calendar
 * functions and the default world that stands in when no models are attached.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recording_world.hpp"
#include <vlm/sim/clock.hpp>
#include <vlm/sim/transport/construction.hpp>

namespace {

using vlm::sim::Event;
using vlm::sim::EventKind;
using vlm::sim::GameState;
using vlm::sim::RuleOptions;
namespace clock = vlm::sim::clock;

// The season is derived from the month, so the state starts consistent and the first advance finds
// no season change that the date itself did not cause.
GameState date(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t weekday = 2) {
    GameState s;
    s.year = year;
    s.month = month;
    s.day = day;
    s.weekday = weekday;
    s.season = clock::season_of(month);
    return s;
}

/// Runs the clock to the next midnight from the last tick of the day.
bool end_day(GameState& s, vlm::sim::World& world, std::vector<Event>& events, const RuleOptions& options = {}) {
    // An hour has 312 sub-ticks, 0 to 311, so one advance from 23h and 311 carries through the
    // hour into the next day.
    s.hour = 23;
    s.sub_tick = 311;
    return clock::advance(s, world, events, options);
}

TEST(Clock, TicksInsideAnHourChangeOnlyTheSubTick) {
    GameState s = date(5, 6, 10);
    s.hour = 7;
    s.sub_tick = 100;
    // The copy is compared as a whole later, so a tick that touches some other field fails the
    // test too.
    GameState before = s;
    vlm::test::RecordingWorld world;
    std::vector<Event> events;
    EXPECT_FALSE(clock::advance(s, world, events, {}));
    before.sub_tick = 101;
    EXPECT_EQ(s, before);
    EXPECT_TRUE(world.calls.empty());

    // A sub-tick past the hour ends it at once (the loader's forced step); 65535 wraps to 0 and
    // begins an hour without moving the hour.
    s.sub_tick = 10000;
    EXPECT_TRUE(clock::advance(s, world, events, {}));
    EXPECT_EQ(s.hour, 8);
    EXPECT_EQ(s.sub_tick, 0);
    s.sub_tick = 65535;
    EXPECT_TRUE(clock::advance(s, world, events, {}));
    EXPECT_EQ(s.hour, 8);
    EXPECT_TRUE(world.calls.empty());
    EXPECT_TRUE(events.empty());
}

TEST(Clock, OfficeHoursFollowTheNewHour) {
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {{8, 2}, {9, 0}, {16, 0}, {17, 1}, {23, 1}, {0, 2}};
    for (auto [hour, office] : cases) {
        SCOPED_TRACE(hour);
        GameState s = date(5, 6, 10);
        // Starts in the hour before the expected one; adding 23 instead of subtracting 1 keeps
        // midnight in range: 0 gives 23, 8 gives 7.
        s.hour = static_cast<std::uint16_t>((hour + 23) % 24);
        s.sub_tick = 311;
        std::vector<Event> events;
        EXPECT_TRUE(clock::advance(s, vlm::sim::default_world(), events, {}));
        EXPECT_EQ(s.hour, hour);
        EXPECT_EQ(s.office_hours, office);
    }
}

TEST(Clock, NewYearShowsMonthThirteenToTheMonthHook) {
    GameState s = date(998, 12, 31, 6);
    vlm::test::RecordingWorld world;
    std::vector<Event> events;
    EXPECT_TRUE(end_day(s, world, events));
    EXPECT_EQ(s.sub_tick, 0);
    EXPECT_EQ(s.hour, 0);
    EXPECT_EQ(s.weekday, 0);
    EXPECT_EQ(s.year, 999);
    EXPECT_EQ(s.month, 1);
    EXPECT_EQ(s.day, 1);
    EXPECT_EQ(s.season, 3);
    EXPECT_TRUE(events.empty());
    // Both hooks run at hour 0 but before the year carries: the weekly one still sees 31 December,
    // the monthly one sees month 13 of the old year. Code behind new_month must therefore accept
    // month 13. The state settles on 999-01-01 after the hooks.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"weekly 998-12-31 00h", "new_month 998-13-01 00h"}));
}

TEST(Clock, YearNineHundredNinetyNineRollsOverOrFreezes) {
    GameState s = date(999, 12, 31);
    vlm::test::RecordingWorld world;
    std::vector<Event> events;
    end_day(s, world, events);
    EXPECT_EQ(s.year, 1);
    EXPECT_TRUE(s.year_overflow);

    RuleOptions endless;
    endless.tweak_no_year_limit = true;
    // Assigning a fresh state also clears the year_overflow flag set by the first half, so the
    // later check on it means something.
    s = date(999, 12, 31);
    // Due dates are packed as year << 16, month << 8, day. When the year is held at 999, a due
    // year beyond it moves back by one, 1001 to 1000, so the loan keeps its distance. A due year
    // of 999 stays, and so does an entry whose first field is 0.
    s.loans[0] = {100, (1001u << 16) | (6u << 8) | 24u, 0};
    s.loans[1] = {100, (999u << 16) | (3u << 8) | 1u, 0};
    s.loans[2] = {0, (1005u << 16) | 0x0101u, 0};
    world.calls.clear();
    end_day(s, world, events, endless);
    EXPECT_EQ(s.year, 999);
    EXPECT_EQ(s.month, 1);
    EXPECT_FALSE(s.year_overflow);
    EXPECT_EQ(s.loans[0].due, (1000u << 16) | (6u << 8) | 24u);
    EXPECT_EQ(s.loans[1].due, (999u << 16) | (3u << 8) | 1u);
    EXPECT_EQ(s.loans[2].due, (1005u << 16) | 0x0101u);
    EXPECT_EQ(world.calls.back(), "year_frozen 999-01-01 00h");
}

TEST(Clock, DaysMatchAnIndependentCalendar) {
    // Day numbers counted from 1 January of year 1, every fourth year a leap year.
    auto day_number = [](int year, int month, int day) {
        // Days before each month in a common year. For 1 March of year 4: 3 * 365 + 0 + 59 + 0 =
        // 1154, plus 1 for the leap day, gives 1155.
        static constexpr int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
        int n = (year - 1) * 365 + (year - 1) / 4 + before[month - 1] + day - 1;
        if (year % 4 == 0 && month > 2) ++n;
        return n;
    };
    GameState s = date(1, 1, 1, 0);
    std::vector<Event> events;
    // Each pass is one whole day, 76860 in all, which is a little over 210 years and so takes in
    // years 100 and 200. Day 0 has weekday 0, hence the weekday is n % 7.
    for (int n = 1; n <= 210 * 366; ++n) {
        end_day(s, vlm::sim::default_world(), events);
        ASSERT_EQ(day_number(s.year, s.month, s.day), n) << s.year << "-" << s.month << "-" << s.day;
        ASSERT_EQ(s.weekday, n % 7);
        ASSERT_EQ(s.season, clock::season_of(s.month));
    }
    // Century years are leap years here, unlike in the Gregorian calendar. Months 0 and 13 answer
    // 31 instead of failing, and 13 does occur during the new-year rollover.
    EXPECT_EQ(vlm::sim::days_in_month(100, 2), 29);
    EXPECT_EQ(vlm::sim::days_in_month(200, 2), 29);
    EXPECT_EQ(vlm::sim::days_in_month(3, 2), 28);
    EXPECT_EQ(vlm::sim::days_in_month(4, 2), 29);
    EXPECT_EQ(vlm::sim::days_in_month(4, 13), 31);
    EXPECT_EQ(vlm::sim::days_in_month(4, 0), 31);
}

TEST(Clock, EachSeasonChangeRaisesOneEvent) {
    GameState s = date(7, 1, 1);
    vlm::test::RecordingWorld world;
    std::vector<Event> events;
    while (s.year == 7)
        end_day(s, world, events);
    // The year opens in season 3 and ends in it, so neither January nor the step into year 8 adds
    // a fifth event.
    EXPECT_EQ(events, (std::vector<Event>{{EventKind::season, 0, 0},
                                          {EventKind::season, 1, 0},
                                          {EventKind::season, 2, 0},
                                          {EventKind::season, 3, 0}}));
    std::vector<std::string> seasons;
    for (const auto& call : world.calls)
        if (call.starts_with("season")) seasons.push_back(call);
    EXPECT_EQ(seasons, (std::vector<std::string>{"season 7-03-01 00h", "season 7-07-01 00h", "season 7-10-01 00h",
                                                 "season 7-12-01 00h"}));
}

TEST(Clock, SeasonOfMonth) {
    // Indexed by month, with the out-of-range 0 and 13 included; both share the season of December
    // and January.
    const std::uint8_t expected[14] = {3, 3, 3, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3};
    for (unsigned m = 0; m <= 13; ++m)
        EXPECT_EQ(clock::season_of(m), expected[m]) << m;
}

TEST(Clock, DayTypes) {
    struct Case {
        std::uint16_t month, day, weekday;
        bool year_end;
        std::uint8_t type;
    };
    // Some rows differ in a single input to show precedence: 1 January gives 2 on weekday 2 but 1
    // on weekday 6, and the year_end flag turns that 1 into 4.
    const Case cases[] = {
        {4, 14, 0, false, 2}, {4, 21, 0, false, 0},  {12, 25, 5, false, 6}, {1, 1, 6, false, 1},
        {1, 1, 6, true, 4},   {12, 27, 1, false, 0}, {12, 27, 1, true, 4},  {1, 1, 2, false, 2},
        {5, 30, 0, false, 2}, {8, 31, 0, false, 0},  {12, 26, 3, false, 2}, {6, 5, 3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << "-" << c.day << " weekday " << c.weekday);
        EXPECT_EQ(clock::day_type(date(10, c.month, c.day, c.weekday), c.year_end), c.type);
    }
    RuleOptions dollars;
    dollars.params.economy_currency = 1;
    // Here the rule options take the place of the flag: 2 January is type 4 by default and 0 once
    // economy_currency is 1.
    EXPECT_EQ(clock::day_type(date(10, 1, 2, 2), RuleOptions{}), 4);
    EXPECT_EQ(clock::day_type(date(10, 1, 2, 2), dollars), 0);
}

TEST(World, DefaultWorldAnswersWithoutModels) {
    vlm::sim::World& world = vlm::sim::default_world();
    EXPECT_EQ(&world, &vlm::sim::default_world());
    EXPECT_EQ(world.land_row_value(5), 0);
    EXPECT_EQ(world.vehicle_price(12), 0);
    EXPECT_EQ(world.subsidiary_value_total(), 0);
    EXPECT_FALSE(world.learning_mode());
    // The list is filled beforehand to show that the default world empties it rather than leaving
    // the caller's entries in place.
    std::vector<vlm::sim::SubsidiaryMonth> results{{1, 2}, {3, 4}};
    world.subsidiary_month_results(results);
    EXPECT_TRUE(results.empty());
}

} // namespace
