/*
 * Carries out the trading, window, Super Project, rule and control commands. Each run checks the
 * plain integer fields of its command before casting them or using them as an index, then works on
 * the game state, city, network or controls that Target points to and reports through a Result.
 * Share and subsidiary trades pass through one helper each, which translates the city's outcome
 * into a command code. A Super Project goes through two commands in order: the pick stores route
 * and position in the saved record, and the start prices that record again, books the money and
 * closes it to further picks.
 */
#include "market_runs.hpp"

#include <algorithm>
#include <optional>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/city/land_tool.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/city/trading.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::sim::cmd {

namespace {

// The limits named last_ are inclusive, so 35 admits 36 company numbers and 511 admits 512
// entries.
constexpr std::int32_t last_company = 35;
// The largest value of a 16-bit unsigned integer, so the cast in share_trade loses nothing.
constexpr std::int32_t max_quantity = 65535;
constexpr std::int32_t last_category = 20;
constexpr std::int32_t last_entry = 511;
constexpr std::int32_t max_speed = 80;
constexpr std::int32_t last_level = 15;
// Shorter than the 20-byte name fields in the game state, so a name of this length still has zeros
// after it.
constexpr std::int32_t max_name_length = 16;
// Both bounds are inclusive and run from the space to the small z. A byte above 127 fails whether
// char is signed (it is negative) or unsigned (it is above 122).
constexpr char first_name_char = 32;
constexpr char last_name_char = 122;

/// More shares than this sold while the stock window was open make the news.
constexpr std::int64_t big_sale = 5000;
/// The market trend the stock window's key 0x40 sets.
constexpr std::int16_t key_trend = 8;

constexpr unsigned big_sale_news = 38;
constexpr unsigned project_accepted_news = 45;
constexpr unsigned project_further_news = 85;
/// The Super Project window's refusal of a pick that clashes or cannot be built.
constexpr std::uint32_t project_speaker = 22;
constexpr std::uint32_t project_refusal = 57;
constexpr std::uint32_t no_cash_dialog = 12;
constexpr std::uint32_t market_speaker = 32;
constexpr std::uint32_t office_hours_dialogs = 6;

// Switches arrive as 32-bit integers, so a value such as 2 is refused here and not quietly taken
// as true.
bool flag(std::int32_t value) {
    return value == 0 || value == 1;
}

// Callers read this before and after a call; a different value means that news fired in between.
std::uint64_t news_counter(const city::City& city) {
    return city.state.statistics[static_cast<std::size_t>(city::Statistic::news_fired)];
}

// Shared by SharesBuy and SharesSell. It needs both target.state and target.city, and the quantity
// must be at least 1.
Result share_trade(bool buy, std::int32_t company, std::int32_t quantity, const Target& target, bool free) {
    if (company < 0 || company > last_company || quantity < 1 || quantity > max_quantity)
        return Result(Code::invalid_argument);
    GameState& state = *target.state;
    city::City& city = *target.city;
    // Cash and the news counter are noted before the trade, because the result reports them as
    // differences.
    const std::int64_t cash = state.cash;
    const std::uint64_t news = news_counter(city);
    const auto c = static_cast<unsigned>(company);
    const auto q = static_cast<std::uint16_t>(quantity);
    const city::TradeResult trade = detail::free_of_charge(
        state, free, [&] { return buy ? city::buy_shares(city, state, c, q) : city::sell_shares(city, state, c, q); });
    Result result;
    switch (trade) {
    case city::TradeResult::ok:
        result = Result(Code::ok);
        // Positive when cash went down: from 1000 to 700 gives 300, while a sale that lifts 1000
        // to 1200 gives -200. Cash is 64 bits wide and the amount 32, hence the clamp.
        result.amount = economy::clamp_i32(cash - state.cash);
        result.news = news_counter(city) != news;
        break;
    case city::TradeResult::market_closed:
        result = Result(Code::market_closed);
        break;
    case city::TradeResult::over_volume:
        result = Result(Code::over_volume);
        break;
    case city::TradeResult::no_cash:
        result = Result(Code::no_cash);
        break;
    case city::TradeResult::over_held:
        result = Result(Code::over_held);
        break;
    default:
        result = Result(Code::invalid_argument);
        break;
    }
    // Set for refused trades too, except when the range check at the top has already returned.
    result.index = company;
    return result;
}

// Shared by SubsidiaryBuy and SubsidiarySell. Unlike share_trade it takes the amount from the deal
// itself, and a refusal carries the speaker and dialog that belong to the outcome.
Result subsidiary_trade(bool buy, std::int32_t category, std::int32_t entry, const Target& target, bool free) {
    if (category < 0 || category > last_category || entry < 0 || entry > last_entry)
        return Result(Code::invalid_argument);
    GameState& state = *target.state;
    city::City& city = *target.city;
    const auto c = static_cast<unsigned>(category);
    const auto e = static_cast<unsigned>(entry);
    const city::SubsidiaryDeal deal = detail::free_of_charge(state, free, [&] {
        return buy ? city::buy_subsidiary(city, state, c, e) : city::sell_subsidiary(city, state, c, e);
    });
    using O = city::DealOutcome;
    // The switch has no default, so an outcome it does not name keeps this code and ends as a
    // refusal.
    Code code = Code::invalid_argument;
    switch (deal.outcome) {
    case O::ok:
        code = Code::ok;
        break;
    case O::invalid:
        // The numbers were in range but the city rejected the deal as invalid, which is told apart
        // from a bad argument.
        code = Code::slot_empty;
        break;
    case O::no_cash:
        code = Code::no_cash;
        break;
    case O::table_full:
        code = Code::subsidiary_table_full;
        break;
    case O::category_refused:
        code = Code::category_refused;
        break;
    case O::none_owned:
        code = Code::none_owned;
        break;
    case O::sales_limit:
        code = Code::sales_limit;
        break;
    case O::under_construction:
        code = Code::under_construction;
        break;
    }
    if (code != Code::ok) {
        const auto [speaker, dialog] = city::deal_message(deal.outcome);
        return Result(code, speaker, dialog);
    }
    Result result(Code::ok);
    result.amount = deal.amount;
    result.index = deal.index;
    return result;
}

/// The build-over switch of the two Super Project runs: 0 or 1, and building over needs money and
/// the city.
std::optional<Result> build_over_refusal(std::int32_t build_over, const Target& target, bool free) {
    // An empty optional means the caller may go on. The order decides the code: a free build-over
    // without a city gives invalid_argument, not unavailable.
    if (!flag(build_over)) return Result(Code::invalid_argument);
    if (build_over == 1 && free) return Result(Code::invalid_argument);
    if (build_over == 1 && target.city == nullptr) return Result(Code::unavailable);
    return std::nullopt;
}

// The two settings a project's cost depends on, bundled so that the pick and the start price with
// the same rules.
struct CostRules {
    bool wide = false;
    Currency currency = Currency::dollars;
};

CostRules cost_rules(const Target& target) {
    // Without a network the cost falls back to the narrow rule and the currency of entry 0.
    // Otherwise the network's own copy of the rules is read, which SetRule keeps current.
    if (target.network == nullptr) return {false, currency_info(0).currency};
    const RuleOptions& rules = target.network->rules;
    return {rules.fix_construction_super_project_cost, currency_info(rules.params.economy_currency).currency};
}

// Land alone counts as a purchase, even when no building stands in the way.
bool buys_anything(const city::LineBuyOut& buy_out) {
    return !buy_out.buildings.empty() || !buy_out.land.empty();
}

Result project_position_refused() {
    return Result(Code::position_refused, project_speaker, project_refusal);
}

// Gives a switch as 0 or 1, so that SetRule can compare and log both kinds of option as plain
// numbers.
std::int32_t option_value(const RuleOptions& options, const OptionInfo& option) {
    return option.is_switch() ? (options.*option.switch_ref ? 1 : 0) : options.*option.number_ref;
}

/// Brings the network's copy of the rule options in line with the game's.
void refresh_network_rules(transport::Network& network, const RuleOptions& options) {
    // Walks the option table, so an option reaches the network through this loop only if
    // option_infos lists it.
    for (const OptionInfo& option : option_infos()) {
        if (option.is_switch())
            network.rules.*option.switch_ref = options.*option.switch_ref;
        else
            network.rules.*option.number_ref = options.*option.number_ref;
    }
    // The layers hold a separate copy of this switch, which the loop above does not touch.
    network.layers.unlimited = options.tweak_unlimited_catalogue;
}

} // namespace

Result run(const SharesBuy& command, const Target& target, bool free) {
    return share_trade(true, command.company, command.quantity, target, free);
}

Result run(const SharesSell& command, const Target& target, bool free) {
    return share_trade(false, command.company, command.quantity, target, free);
}

Result run(const StockOpen&, const Target& target, bool) {
    GameState& state = *target.state;
    // This tweak skips both the day and the hour check.
    if (!target.rules->tweak_bank_always_open) {
        // The day is tested before the hours, and its number serves directly as the dialog number.
        if (state.day_type != 0) return Result(Code::market_closed, market_speaker, state.day_type);
        // The hour dialogs are numbered after an offset: office_hours 1 gives dialog 7.
        if (state.office_hours != 0)
            return Result(Code::market_closed, market_speaker, state.office_hours + office_hours_dialogs);
    }
    // Must run before portfolio_value is read below, or the window would show the value of an
    // earlier update.
    city::update_portfolio(state);
    Result result(Code::ok);
    result.detail = state.portfolio_value;
    return result;
}

Result run(const StockClose& command, const Target& target, bool) {
    GameState& state = *target.state;
    // A nonzero key sets the trend first, whether or not the sale below turns out to be news.
    if (command.trend_key != 0) {
        if (target.city == nullptr) return Result(Code::unavailable);
        VLM_LOG("cmd", info, "stock window key 0x40: market trend {} -> {}", target.city->state.market_trend,
                key_trend);
        target.city->state.market_trend = key_trend;
    }
    const std::int64_t held = city::shares_held_total(state);
    Result result(Code::ok);
    // Exactly 5000 shares fewer is not enough. With 12000 held at opening, 7000 left gives 12000 <
    // 12000 and no news, while 6999 left gives 11999 < 12000 and tries the news event.
    if (held + big_sale < command.held_at_open) {
        // Only a command with trend_key 0 can get here without a city, since a nonzero key has
        // returned above.
        if (target.city == nullptr) return Result(Code::unavailable);
        const std::uint64_t before = news_counter(*target.city);
        city::news_event(*target.city, state, big_sale_news);
        result.news = news_counter(*target.city) != before;
    }
    result.detail = static_cast<std::int32_t>(held);
    return result;
}

Result run(const SubsidiaryBuy& command, const Target& target, bool free) {
    return subsidiary_trade(true, command.category, command.entry, target, free);
}

Result run(const SubsidiarySell& command, const Target& target, bool free) {
    return subsidiary_trade(false, command.category, command.entry, target, free);
}

Result run(const SubsidiaryMarketOpen&, const Target& target, bool) {
    Result result(Code::ok);
    result.detail = static_cast<std::int32_t>(city::subsidiary_market_list(*target.city, *target.state));
    return result;
}

Result run(const ReportOpen&, const Target& target, bool) {
    economy::balance_sheet_update(*target.state, *target.rules);
    return Result(Code::ok);
}

Result run(const GrowthOpen&, const Target& target, bool) {
    // Comes before the copy below, so that population[0] takes the city's figure as the rebuild
    // leaves it.
    city::rebuild_on_load(*target.city, *target.state);
    target.state->population[0] = static_cast<std::uint16_t>(target.city->state.population);
    return Result(Code::ok);
}

// Leaves the project record as it is and returns its state in detail. Only project 0 has news
// here, with a different item for state 1, which SuperProjectStart sets, and for state 2.
Result run(const SuperProjectOpen& command, const Target& target, bool) {
    if (!flag(command.project)) return Result(Code::invalid_argument);
    const SuperProject& record = target.state->super_projects[static_cast<std::size_t>(command.project)];
    Result result(Code::ok);
    result.detail = record.state;
    if (command.project == 0) {
        if (record.state == 1) result.news = detail::hgv_news(target, project_accepted_news);
        if (record.state == 2) result.news = detail::hgv_news(target, project_further_news);
    }
    return result;
}

// Stores a route choice and, when x is not negative, tries a position and prices it. Nothing is
// paid here; the amount is a preview of what SuperProjectStart would charge.
Result run(const SuperProjectPick& command, const Target& target, bool free) {
    if (!flag(command.project) || !flag(command.flag)) return Result(Code::invalid_argument);
    // A negative x means that only the route is chosen, so the position is not checked then.
    if (command.x >= 0 && !transport::project_pick_valid(command.flag, command.x, command.y))
        return Result(Code::invalid_argument);
    if (auto refusal = build_over_refusal(command.build_over, target, free)) return *refusal;
    GameState& state = *target.state;
    const auto project = static_cast<std::size_t>(command.project);
    SuperProject& record = state.super_projects[project];
    // Any state but 0 means the project is under way, and its route must no longer change.
    if (record.state != 0) return Result(Code::no_effect);
    // The route choice stays even when the pick below is refused.
    record.direction = static_cast<std::int16_t>(command.flag);
    if (command.x < 0) return Result(Code::ok);

    transport::Network& network = *target.network;
    city::LineBuyOut buy_out;
    // Holds a scratch copy of the network from which the buildings to be bought are removed. The
    // pick is tested against it while the real layers stay untouched, because the purchase happens
    // only at the start. The copy is made only if there is a building to clear.
    std::optional<transport::Network> cleared;
    if (command.build_over == 1) {
        buy_out = city::project_line_buy_out(*target.city, state, command.flag, command.x, command.y);
        if (!buy_out.buildings.empty()) {
            cleared.emplace(network);
            city::clear_bought(cleared->layers, buy_out.buildings);
        }
    }
    const transport::PickResult pick =
        transport::project_pick(network, state, command.project, command.x, command.y, cleared ? *cleared : network);
    if (!pick.accepted) return Result(Code::position_refused, pick.message[0], pick.message[1]);

    const CostRules rules = cost_rules(target);
    // Cost and level are read after project_pick, which was handed the state that holds this
    // record.
    const std::int32_t cost = transport::project_cost(command.project, record, rules.wide, rules.currency);
    const transport::ProjectTotal total =
        transport::project_total(cost, rules.wide, buys_anything(buy_out), buy_out.total);
    Result result(Code::ok);
    result.detail = record.level;
    // If project_total gives no valid total, the plain sum is shown, added in 64 bits and clamped.
    // For example, 2,000,000,000 plus 500,000,000 becomes 2,147,483,647. SuperProjectStart refuses
    // such a total.
    result.amount = total.ok ? total.value : economy::clamp_i32(std::int64_t{cost} + buy_out.total);
    return result;
}

// Prices the stored pick again and starts the project. Each refusal returns before the first
// booking, so keep new checks above book_expense.
Result run(const SuperProjectStart& command, const Target& target, bool free) {
    if (!flag(command.project)) return Result(Code::invalid_argument);
    if (auto refusal = build_over_refusal(command.build_over, target, free)) return *refusal;
    GameState& state = *target.state;
    const auto project = static_cast<std::size_t>(command.project);
    SuperProject& record = state.super_projects[project];
    const CostRules rules = cost_rules(target);
    const transport::ProjectQuote quote = transport::project_quote(state, command.project, rules.wide, rules.currency);
    switch (quote.status) {
    case transport::ProjectQuote::started:
        return Result(Code::no_effect);
    case transport::ProjectQuote::same_pick:
        return project_position_refused();
    case transport::ProjectQuote::ok:
        break;
    }
    const std::int32_t cost = quote.cost;
    city::LineBuyOut buy_out;
    // The position comes from the record, not from the command, so a pick must have been stored
    // first; a level of 0 or less has nothing to buy out.
    if (command.build_over == 1 && record.level > 0)
        buy_out = city::project_line_buy_out(*target.city, state, record.direction, record.start_x, record.start_y);
    const bool bought = buys_anything(buy_out);
    const transport::ProjectTotal total = transport::project_total(cost, rules.wide, bought, buy_out.total);
    if (!total.ok) {
        VLM_LOG("cmd", warn,
                "super project {} ACCEPT refused: total {} (cost fix {}) with buy-out {} of {} building(s) and {} land "
                "cell(s) would credit the cash",
                command.project, cost, rules.wide, buy_out.total, buy_out.buildings.size(), buy_out.land.size());
        return project_position_refused();
    }
    // Affordability is tested on the whole total, although project, buildings and land are booked
    // separately below. Since this precedes the level check, a project without a pick can be
    // refused for lack of money first.
    if (!free && !can_afford(state, total.value)) return Result(Code::cannot_afford, 0, no_cash_dialog);
    if (record.level <= 0) return project_position_refused();
    // Books the project cost alone; adding the buy-out here would charge it twice.
    if (!free) economy::book_expense(state, Category::trains, cost);
    // No check of free is needed, because build_over_refusal rejects building over in a free run.
    if (bought) {
        if (!buy_out.buildings.empty()) city::book_buildings_bought(state, buy_out.buildings);
        city::book_land_bought(state, buy_out.land_price);
        city::commit_land(target.network->layers, buy_out);
        target.city->state.building_marks[static_cast<std::size_t>(city::BuildingMark::built_over)] = 1;
        VLM_LOG("cmd", info,
                "super project {} ACCEPT with build over: {} building(s) bought, purchase {}, removal {}; {} land "
                "cell(s), {}",
                command.project, buy_out.buildings.size(), buy_out.purchase, buy_out.removal, buy_out.land.size(),
                buy_out.land_price);
    }
    // From now on SuperProjectPick answers no_effect, which protects the route and position that
    // were paid for.
    record.state = 1;
    Result result(Code::ok);
    if (command.project == 0) result.news = detail::hgv_news(target, project_accepted_news);
    result.amount = total.value;
    result.index = command.project;
    return result;
}

// Changes one rule while the game runs. Classic rules, an unknown option, a bad value, an
// unchanged value and a lock are tested in that order, and nothing is written until all have
// passed.
Result run(const SetRule& command, const Target& target, bool) {
    RuleOptions& rules = *target.writable_rules;
    if (!rules.modern) return Result(Code::rules_classic);
    const OptionInfo* option = find_option_by_hash(static_cast<std::uint32_t>(command.option));
    if (option == nullptr) return Result(Code::unknown_option);
    const bool valid =
        option->is_switch() ? flag(command.value) : command.value >= option->min && command.value <= option->max;
    if (!valid) return Result(Code::option_value);
    const std::int32_t old = option_value(rules, *option);
    // Tested before the lock, so setting a locked rule to the value it already has gives no_effect
    // and not rule_locked.
    if (old == command.value) return Result(Code::no_effect);
    const LockReason lock = rule_lock(command, target);
    if (lock != LockReason::none) {
        Result result(Code::rule_locked);
        result.detail = static_cast<std::int32_t>(lock);
        return result;
    }
    if (option->is_switch())
        rules.*option->switch_ref = command.value != 0;
    else
        rules.*option->number_ref = command.value;
    // The network works from its own copy of the options and would otherwise keep the old value;
    // cost_rules, for one, reads that copy.
    if (target.network) refresh_network_rules(*target.network, rules);
    // Must follow the write above, so that the tick is prepared with the new value.
    economy::prepare_tick(*target.state, rules);
    const GameState& state = *target.state;
    VLM_LOG("cmd", info, "rule option {} = {} (was {}) at {}-{}-{} {}:{:03}", option->key, command.value, old,
            state.year, state.month, state.day, state.hour, state.sub_tick);
    return Result(Code::ok);
}

Result run(const SetSpeed& command, const Target& target, bool) {
    // Checked before the cast, which would turn a negative speed into a huge unsigned one. Both 0
    // and 80 are accepted.
    if (command.speed < 0 || command.speed > max_speed) return Result(Code::invalid_argument);
    target.controls->speed = static_cast<std::uint32_t>(command.speed);
    return Result(Code::ok);
}

Result run(const SetPause& command, const Target& target, bool) {
    if (!flag(command.paused)) return Result(Code::invalid_argument);
    target.controls->paused = command.paused != 0;
    return Result(Code::ok);
}

Result run(const SetFastForward& command, const Target& target, bool) {
    if (!flag(command.on)) return Result(Code::invalid_argument);
    // Kept in the game state, unlike speed and pause, which belong to the controls.
    target.state->fast_forward = command.on != 0;
    return Result(Code::ok);
}

Result run(const SetViewLevel& command, const Target& target, bool) {
    if (command.level < 0 || command.level > last_level) return Result(Code::invalid_argument);
    target.city->state.view_level = command.level;
    return Result(Code::ok);
}

Result run(const SetName& command, const Target& target, bool) {
    if (!flag(command.company) || command.length < 1 || command.length > max_name_length)
        return Result(Code::invalid_argument);
    const std::string text = name_text(command);
    // The whole text is checked before the field is touched, so a refused name leaves the old one
    // in place.
    if (text.empty() ||
        std::any_of(text.begin(), text.end(), [](char c) { return c < first_name_char || c > last_name_char; }))
        return Result(Code::invalid_argument);
    GameState& state = *target.state;
    std::array<char, 20>& field = command.company == 1 ? state.company_name : state.city_name;
    // Clears the old name first. Without this, NEW written over LONGTOWN would read NEWGTOWN.
    field.fill(0);
    std::copy(text.begin(), text.end(), field.begin());
    return Result(Code::ok);
}

} // namespace vlm::sim::cmd
