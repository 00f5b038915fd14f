/*
 * Sets up a new game, decides after loading whether a pending tax survives, and tests whether the
 * game is won, lost or past a milestone. start_new_game fills the state in a fixed order so that
 * the valuation, the first daily run and the tax due each find their inputs ready. check_game_end
 * looks at victory first, then defeat, then the cash milestones and the track-length milestones. A
 * milestone level rises by at most one step per call, so a large jump in cash takes several calls
 * to show.
 */
#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/game_end.hpp>

namespace vlm::sim::economy {

namespace {

void milestone2_step(GameState& state, std::vector<Event>& events, const RuleParams& params,
                     const RuleOptions& options) {
    const auto level = static_cast<std::int16_t>(state.milestone2);
    const std::int16_t length = state.track_length;
    // Levels outside 0 to 4 are repaired gradually: a stored 7 becomes 6, 5 and 4 over three
    // calls, while a value that reads as negative goes straight to 0. The track length is not
    // judged in those calls.
    if (level < 0 || level > 4) {
        const std::int16_t repaired = level >= 0 ? static_cast<std::int16_t>(level - 1) : 0;
        state.milestone2 = static_cast<std::uint16_t>(repaired);
        VLM_LOG("sim", debug, "track milestone: level {} out of range -> {}", level, repaired);
        return;
    }
    if (level < 4 && length > params.economy_milestone2_length[static_cast<std::size_t>(level)]) {
        state.milestone2 = static_cast<std::uint16_t>(level + 1);
        VLM_LOG("sim", debug, "track milestone up: level {} (track length {})", level + 1, length);
        raise(events, options, Event{EventKind::track_milestone, level + 1, length});
    }
    // Uses the level read on entry. The down threshold must not exceed the up threshold of the
    // same level; otherwise both branches could run and this one would overwrite the rise. A fall
    // raises no event.
    if (level > 0 && length < params.economy_milestone2_down[static_cast<std::size_t>(level - 1)]) {
        state.milestone2 = static_cast<std::uint16_t>(level - 1);
        VLM_LOG("sim", debug, "track milestone down: level {} -> {} (track length {})", level, level - 1, length);
    }
}

} // namespace

// The up table is indexed by level and the down table by level - 1, since level 0 has nothing
// below it and level 5 nothing above; a side without an entry keeps the struct's default. billions
// is only reported in the log and the event and takes no part in the comparison.
MilestoneThresholds milestone_thresholds(const RuleParams& params, int level) {
    static constexpr std::int32_t billions[5] = {1, 5, 10, 15, 17};
    MilestoneThresholds t;
    if (level >= 0 && level <= 4) {
        t.up = params.economy_milestone_up[static_cast<std::size_t>(level)];
        t.billions = billions[level];
    }
    if (level >= 1 && level <= 5) t.down = params.economy_milestone_down[static_cast<std::size_t>(level - 1)];
    return t;
}

std::uint16_t scenario_held_shares(std::uint32_t scenario, const RuleParams& params) {
    if (scenario < 1 || scenario > 10) return 0;
    return static_cast<std::uint16_t>(params.market_scenario_held_shares[scenario - 1]);
}

void start_new_game(GameState& state, World& world, std::vector<Event>& events, const NewGameMapValues& map,
                    const RuleOptions& options) {
    const RuleParams& params = options.params;
    VLM_LOG_SCOPE("start_new_game", "stammkapital={} profit={} loans={} scenario={} weekday={}", map.share_capital,
                  map.retained_profit, map.loans, map.scenario, state.weekday);
    // Map amounts are divided by this, with 0 treated as 1: loans of 5000000 with divisor 10
    // become 500000. The start cash is not divided.
    const std::int32_t d = params.economy_newgame_map_divisor == 0 ? 1 : params.economy_newgame_map_divisor;
    for (SuperProject& project : state.super_projects)
        if (project.state == 0) project.level = -1; // no place picked

    std::int64_t cash = map.start_cash.value_or(params.economy_newgame_cash);
    if (options.tweak_start_capital) {
        VLM_LOG("sim", info, "tweak.start_capital: start cash {} units instead of {}",
                options.tweak_start_capital_amount, cash);
        cash = options.tweak_start_capital_amount;
    }
    state.cash = cash;
    state.share_capital = map.share_capital / d;
    state.profit = map.retained_profit / d;
    state.loans_total = map.loans / d;
    // Each loan is truncated on its own, so their sum can differ from the total divided above; the
    // valuation below recomputes loans_total from this list.
    for (Loan& loan : state.loans)
        loan.amount /= d;
    state.subsidiary_sales = 0;
    world.on_new_game_list(state);

    const StartDate date = map.start_date.value_or(StartDate{});
    state.year = static_cast<std::uint16_t>(date.year);
    state.month = static_cast<std::uint16_t>(date.month);
    state.day = static_cast<std::uint16_t>(date.day);
    state.hour = 0;
    state.sub_tick = 0;
    state.season = 0;
    state.sales_counter = 0;
    world.on_new_game_prices(state);
    // Needed before daily, because the balance sheet reads these asset values and daily itself
    // refreshes them only on the first of a month.
    assets_monthly_valuation(state, world, options);

    // Keeps daily from adding the monthly payment and raising an annual report while the company
    // is still being set up.
    state.new_game_setup = true;
    daily(state, world, events, options);
    state.new_game_setup = false;
    state.takeover = false;

    state.milestone_level = 0;
    state.year_overflow = false;
    if (const std::uint16_t held = scenario_held_shares(map.scenario, params); held != 0) state.shares_held[0] = held;
    world.on_new_game_shares(state);
    // Relies on the balance written by daily: liabilities minus loans leaves the two taxes.
    // Subtracting as unsigned makes an overflow wrap in a defined way.
    state.tax_due =
        (state.month == 4 || state.month == 5)
            ? static_cast<std::int32_t>(static_cast<std::uint32_t>(state.liabilities[balance_column(state.month)]) -
                                        static_cast<std::uint32_t>(state.loans_total))
            : 0;
    VLM_LOG("sim", debug, "new game: cash {} tax due {} weekday {} held R-IX {}", state.cash, state.tax_due,
            state.weekday, state.shares_held[0]);
}

void on_game_loaded(GameState& state, const RuleOptions& options) {
    // Tax is paid on 1 June at hour 9, so with the option a game loaded in June keeps its pending
    // tax; without it only April and May do.
    const unsigned last = options.fix_economy_keep_tax_on_load ? 6 : 5;
    if (state.month >= 4 && state.month <= last) return;
    VLM_LOG("sim", debug, "game loaded in month {}: tax due {} cleared (quirk 7)", state.month, state.tax_due);
    state.tax_due = 0;
}

std::string_view loss_reason_text(std::int32_t reason) {
    static constexpr std::string_view reasons[] = {"bankrupt (cash <= 0)", "year 999 rolled over (game-over bit)",
                                                   "hostile takeover (news 0x17 set the game-over bit)",
                                                   "a mod's game-end check decided it"};
    if (reason < 0 || static_cast<std::size_t>(reason) >= std::size(reasons)) return "reason unknown";
    return reasons[reason];
}

Outcome check_game_end(GameState& state, std::vector<Event>& events, const RuleOptions& options, World* world) {
    const RuleParams& params = options.params;
    VLM_LOG_SCOPE("check_game_end", "cash={} level={} year_overflow={} takeover={}", state.cash, state.milestone_level,
                  state.year_overflow, state.takeover);
    const bool ends_game = currency_info(params.economy_currency).win_ends_game;
    if (state.cash >= params.economy_win_cash && !options.tweak_no_win) {
        if (ends_game) {
            VLM_LOG("sim", info, "game won: cash {} units", state.cash);
            raise(events, options, Event{EventKind::won, clamp_i32(state.cash), 0});
            return Outcome::won;
        }
        // When the edition plays on, control continues into the loss and milestone checks below.
        VLM_LOG("sim", debug, "win cash reached ({} units): news 0x3A, the floppy edition plays on", state.cash);
        if (world != nullptr) world->on_win_cash_reached(state);
    }
    const bool takeover_lost = state.takeover && !options.tweak_no_takeover;
    const bool year_lost = state.year_overflow && !state.takeover && !options.tweak_no_year_limit;
    if (takeover_lost || year_lost || (state.cash <= 0 && !options.tweak_no_bankruptcy)) {
        state.fast_forward = false;
        // Fixes the priority when several causes apply: takeover, then year, then cash. Negative
        // cash together with a takeover is reported as reason 2.
        const int reason = takeover_lost ? 2 : (year_lost ? 1 : 0);
        VLM_LOG("sim", info,
                "game lost, reason {} = {}: cash {} units, R-IX shares held {}, {:03}-{:02}-{:02} {:02}:00", reason,
                loss_reason_text(reason), state.cash, state.shares_held[0], state.year, state.month, state.day,
                state.hour);
        raise(events, options, Event{EventKind::lost, clamp_i32(state.cash), reason});
        return Outcome::lost;
    }

    if (!ends_game && !options.tweak_cash_64bit && state.cash >= 2'000'000'000) state.cash = 2'000'000'000;
    if (state.fast_forward) return Outcome::running;

    // tax_payment_9h can store 16 when the tax exceeds the cash; here it comes back as 4, and with
    // cash under the down threshold it drops to 3 in the same call.
    if (state.milestone_level > 5) state.milestone_level = 4;
    const int level = state.milestone_level;
    const MilestoneThresholds t = milestone_thresholds(params, level);
    if (level < 5 && state.cash > t.up) {
        VLM_LOG("sim", debug, "milestone up: level {} -> {} (cash {}, {} billion)", level, level + 1, state.cash,
                t.billions);
        raise(events, options, Event{EventKind::milestone, t.billions, 0});
        state.milestone_level = static_cast<std::uint16_t>(level + 1);
        milestone2_step(state, events, params, options);
        return Outcome::running;
    }
    if (level > 0 && state.cash < t.down) {
        VLM_LOG("sim", debug, "milestone down: level {} -> {} (cash {})", level, level - 1, state.cash);
        state.milestone_level = static_cast<std::uint16_t>(level - 1);
    }
    milestone2_step(state, events, params, options);
    return Outcome::running;
}

} // namespace vlm::sim::economy
