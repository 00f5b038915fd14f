/*
 * Steps the game calendar from sub-ticks up to years and sorts dates into seasons and day types.
 * Control enters through advance, which reports whether an hour began and, at hour 0, lets new_day
 * carry weekday, day, month and year in that order. World hooks run in the middle of this carry,
 * so their place in it decides which date they see.
 */
#include <vlm/sim/clock.hpp>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>

namespace vlm::sim::clock {

namespace {

// Hours 0 to 8 give 2, 9 to 16 give 0, and 17 onwards give 1.
std::uint8_t office_hours_of(std::uint16_t hour) {
    if (hour <= 8) return 2;
    return hour <= 16 ? 0 : 1;
}

bool in_days(const GameState& state, unsigned month, unsigned first, unsigned last) {
    return state.month == month && state.day >= first && state.day <= last;
}

void new_day(GameState& state, World& world, std::vector<Event>& events, const RuleOptions& options) {
    ++state.weekday;
    if (state.weekday > 6) {
        state.weekday = 0;
        // Runs before the day is carried, so the weekly hook still sees the date of the day just
        // ended.
        world.on_weekly(state);
    }

    ++state.day;
    if (state.day > days_in_month(state.year, state.month)) {
        state.day = 1;
        ++state.month;
        // Month 13 stays visible to the month hook: it closes December of the old year.
        const std::uint8_t season = season_of(state.month);
        // The month hook still finds the old season in the state; the new one is stored before the
        // event and the season hook.
        world.on_new_month(state);
        if (season != state.season) {
            VLM_LOG("sim", debug, "clock: season {} -> {} (month {})", state.season, season, state.month);
            state.season = season;
            events.push_back(Event{EventKind::season, season, 0});
            world.on_season_changed(state);
        }
    }

    if (state.month > 12) {
        state.month = 1;
        if (state.year >= 999 && options.tweak_no_year_limit) {
            VLM_LOG("sim", info, "clock: tweak.no_year_limit, year {} stays at the turn of the year", state.year);
            state.year = 999;
            // The year stands still, so a loan due after 999 would never fall due unless its date
            // moved closer instead.
            shift_late_due_dates(state);
            world.on_year_frozen(state);
        } else {
            ++state.year;
            if (state.year > 999) {
                VLM_LOG("sim", warn, "clock: year overflow, year 999 rolled over; game over flag set (year {} -> 1)",
                        state.year);
                state.year = 1;
                state.year_overflow = true;
            }
        }
    }
}

} // namespace

bool advance(GameState& state, World& world, std::vector<Event>& events, const RuleOptions& options) {
    ++state.sub_tick;
    if (state.sub_tick >= ticks_per_hour) {
        state.sub_tick = 0;
        ++state.hour;
        if (state.hour >= 24) state.hour = 0;
    } else if (state.sub_tick != 0) {
        return false;
    }

    state.office_hours = office_hours_of(state.hour);
    VLM_LOG("sim", trace, "clock: new hour {} (day {} month {} year {} weekday {} office_hours {})", state.hour,
            state.day, state.month, state.year, state.weekday, state.office_hours);
    if (state.hour != 0) return true;

    new_day(state, world, events, options);
    VLM_LOG("sim", debug, "clock: new day {}-{:02}-{:02} weekday {} season {}", state.year, state.month, state.day,
            state.weekday, state.season);
    return true;
}

std::uint8_t season_of(unsigned month) {
    // Folds any month into 1 to 12, so the passing month 13 counts as January: (13 + 11) % 12 + 1
    // = 1.
    const unsigned k = ((month + 11) % 12) + 1;
    if (k >= 3 && k <= 6) return 0;
    if (k >= 7 && k <= 9) return 1;
    if (k == 10 || k == 11) return 2;
    return 3;
}

std::uint8_t day_type(const GameState& state, bool year_end_holidays) {
    static constexpr std::uint8_t holidays[12][2] = {{1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                                                     {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {25, 26}};
    bool is_holiday = false;
    if (state.month >= 1 && state.month <= 12 && state.day != 0) {
        const auto& row = holidays[state.month - 1];
        is_holiday = state.day == row[0] || state.day == row[1];
    }
    // Each window is seven days long and so holds exactly one day with weekday 0, which makes
    // these holidays move with the year.
    if (state.weekday == 0)
        is_holiday = is_holiday || in_days(state, 4, 14, 20) || in_days(state, 5, 1, 7) || in_days(state, 5, 24, 30) ||
                     in_days(state, 8, 24, 30);

    // The order sets the precedence: the year-end days win over weekends, and a holiday on a
    // weekend is reported as Saturday or Sunday.
    if (year_end_holidays && (in_days(state, 1, 1, 3) || in_days(state, 12, 26, 31))) return new_year;
    if (state.weekday == 6) return sunday;
    if (state.weekday == 5) return saturday;
    return is_holiday ? holiday : working_day;
}

std::uint8_t day_type(const GameState& state, const RuleOptions& options) {
    return day_type(state, currency_info(options.params.economy_currency).new_year_holidays);
}

void shift_late_due_dates(GameState& state) {
    // The year sits above bit 16 of the due date, so subtracting 0x10000 takes off one year and
    // keeps the rest. A loan due in 1001 reaches 999 after two frozen turns.
    for (Loan& loan : state.loans)
        if (loan.amount != 0 && (loan.due >> 16) > 999) loan.due -= 0x10000;
}

} // namespace vlm::sim::clock
