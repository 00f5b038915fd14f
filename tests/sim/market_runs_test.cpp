/*
 * Runs player commands through `apply` and checks the answer, the money and the state they leave.
 * Each test builds a `Game`, whose `models()` target carries the network and the city and whose
 * `bare()` target carries neither, so that a command which needs them answers `unavailable`. The
 * flag after the target makes a command free: it takes effect without moving money. Tests write
 * the state directly to set up a case, then compare the whole result or its code, detail, index
 * and amount.
 */
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/network.hpp>

namespace {

using namespace vlm::sim::cmd;
using vlm::sim::Controls;
using vlm::sim::GameState;
using vlm::sim::RuleOptions;

// A weekday at 10:00 with a network and a city, in a Modern game unless a test says otherwise.
struct Game {
    GameState state;
    RuleOptions rules;
    Controls controls;
    std::unique_ptr<vlm::sim::transport::Network> network = std::make_unique<vlm::sim::transport::Network>();
    // The city is built from the network's pointer, so `network` must be declared first: members
    // are created in that order and destroyed in reverse.
    std::unique_ptr<vlm::sim::city::City> city = std::make_unique<vlm::sim::city::City>(network.get());

    Game() {
        state.year = 5;
        state.month = 6;
        state.day = 5;
        state.hour = 10;
        state.economy_index = 100;
        state.cash = 50'000'000;
        rules.modern = true;
        // The network has a rule copy of its own, so it is set once `modern` is in place; the tick
        // is prepared last, from the finished state and rules.
        network->rules = rules;
        vlm::sim::economy::prepare_tick(state, rules);
    }
    // The target holds plain pointers into this object, so it must not outlive the game, and
    // commands change the fields here directly.
    Target models() { return Target{&state, &rules, network.get(), city.get(), &controls, &rules}; }
    Target bare() { return Target{&state, &rules, nullptr, nullptr, &controls, &rules}; }
};

TEST(MarketRuns, FieldChecksComeFirst) {
    Game game;
    const GameState before = game.state;
    // Each command breaks one field, often by a single step past its range: speed 81 where 80 is
    // accepted, view level 16 where 15 is, or 65536 shares, one more than 16 bits hold.
    const Command refused[] = {
        SharesBuy{0, 0},
        SharesBuy{0, 65536},
        SharesBuy{36, 1},
        SharesSell{-1, 1},
        SubsidiaryBuy{21, 0},
        SubsidiarySell{0, 512},
        SubsidiaryBuy{-1, 0},
        SuperProjectOpen{2},
        SuperProjectPick{0, 2},
        SuperProjectStart{0, 2},
        SetSpeed{81},
        SetSpeed{-1},
        SetPause{2},
        SetFastForward{2},
        SetViewLevel{16},
        SetViewLevel{-1},
    };
    for (const Command& command : refused) {
        SCOPED_TRACE(describe(command));
        EXPECT_EQ(apply(command, game.models(), false), Result(Code::invalid_argument));
    }
    EXPECT_EQ(game.state, before);
}

TEST(MarketRuns, Controls) {
    Game game;
    EXPECT_EQ(apply(SetSpeed{80}, game.models(), false).code, Code::ok);
    EXPECT_EQ(game.controls.speed, 80u);
    EXPECT_EQ(apply(SetSpeed{0}, game.models(), true).code, Code::ok);
    EXPECT_EQ(game.controls.speed, 0u);
    EXPECT_EQ(apply(SetPause{1}, game.models(), false).code, Code::ok);
    EXPECT_TRUE(game.controls.paused);
    // Fast forward is kept in the game state, so the bare target will do; the view level below is
    // kept in the city's state.
    EXPECT_EQ(apply(SetFastForward{1}, game.bare(), false).code, Code::ok);
    EXPECT_TRUE(game.state.fast_forward);
    EXPECT_EQ(apply(SetViewLevel{15}, game.models(), false).code, Code::ok);
    EXPECT_EQ(game.city->state.view_level, 15);
}

TEST(MarketRuns, SetNameWritesTheZeroFilledField) {
    Game game;
    // Old bytes fill the whole field, so that index 19 shows whether the part behind the name was
    // zeroed.
    game.state.company_name.fill('x');
    EXPECT_EQ(apply(make_set_name(1, "Rail Co"), game.bare(), false).code, Code::ok);
    EXPECT_EQ(std::string(game.state.company_name.data()), "Rail Co");
    EXPECT_EQ(game.state.company_name[19], 0);
    EXPECT_EQ(apply(make_set_name(0, "Town"), game.bare(), false).code, Code::ok);
    EXPECT_EQ(std::string(game.state.city_name.data()), "Town");

    const GameState before = game.state;
    SetName too_long = make_set_name(0, "abcdefghijklmnop");
    too_long.length = 17;
    SetName other_company = make_set_name(0, "Town");
    other_company.company = 2;
    for (const SetName& bad : {too_long, make_set_name(1, "a{b"), make_set_name(1, ""), other_company}) {
        SCOPED_TRACE(describe(bad));
        EXPECT_EQ(apply(bad, game.bare(), false).code, Code::invalid_argument);
    }
    EXPECT_EQ(game.state, before);
}

TEST(MarketRuns, SetRule) {
    Game game;
    // The same unknown option answers differently in the two modes, so the refusal for classic
    // rules comes before the option is looked up.
    game.rules.modern = false;
    EXPECT_EQ(apply(SetRule{7, 1}, game.models(), false).code, Code::rules_classic);
    game.rules.modern = true;
    EXPECT_EQ(apply(SetRule{7, 1}, game.models(), false).code, Code::unknown_option);

    EXPECT_EQ(apply(make_set_rule("tweak.no_tax", 1), game.models(), false).code, Code::ok);
    EXPECT_TRUE(game.rules.tweak_no_tax);
    // The network's copy follows at once.
    EXPECT_TRUE(game.network->rules.tweak_no_tax);
    EXPECT_EQ(apply(make_set_rule("tweak.no_tax", 1), game.models(), false).code, Code::no_effect);
    EXPECT_EQ(apply(make_set_rule("tweak.no_tax", 2), game.models(), false).code, Code::option_value);
    EXPECT_TRUE(game.rules.tweak_no_tax);
    // Pins the number this key is turned into, so a change in that conversion shows up here.
    EXPECT_EQ(make_set_rule("tweak.no_tax", 1).option, -1064299862);

    // This option has to reach the map layers as well, whose own flag decides whether edits may
    // grow the catalogue.
    EXPECT_EQ(apply(make_set_rule("tweak.unlimited_catalogue", 1), game.models(), false).code, Code::ok);
    EXPECT_TRUE(game.network->layers.unlimited);
}

TEST(MarketRuns, LockedRuleKeepsItsValue) {
    Game game;
    // A planned Super Project locks the options that would change it.
    game.state.super_projects[0].level = 2;
    for (const vlm::sim::OptionInfo& option : vlm::sim::option_infos()) {
        if (vlm::sim::option_lock_kind(option.key) != vlm::sim::OptionLock::project_planned || !option.is_switch())
            continue;
        SCOPED_TRACE(std::string(option.key));
        // `switch_ref` is a pointer to a member, so one loop can read each option's own field.
        // Asking for the opposite value keeps the answer from being `no_effect`.
        const bool was = game.rules.*option.switch_ref;
        const Result result = apply(make_set_rule(option.key, was ? 0 : 1), game.models(), false);
        EXPECT_EQ(result.code, Code::rule_locked);
        EXPECT_EQ(result.detail, static_cast<std::int32_t>(LockReason::project_planned));
        EXPECT_EQ(game.rules.*option.switch_ref, was);
    }
}

TEST(MarketRuns, StockOpenKeepsToTheOfficeHours) {
    Game game;
    game.state.day_type = 2;
    EXPECT_EQ(apply(StockOpen{}, game.bare(), false), Result(Code::market_closed, 32, 2));
    game.state.day_type = 0;
    game.state.office_hours = 1;
    EXPECT_EQ(apply(StockOpen{}, game.bare(), false), Result(Code::market_closed, 32, 7));
    // `office_hours` is still 1, so the tweak alone opens the market.
    game.rules.tweak_bank_always_open = true;
    EXPECT_EQ(apply(StockOpen{}, game.bare(), false).code, Code::ok);
}

TEST(MarketRuns, StockCloseNeedsTheCityOnlyForWhatTheCityDoes) {
    Game game;
    // With 4999 shares the command needs a city, which the bare target cannot give; with 5000 it
    // is answered without one.
    game.state.shares_held[3] = 4999;
    EXPECT_EQ(apply(StockClose{10'000, 0}, game.bare(), false).code, Code::unavailable);
    game.state.shares_held[3] = 5000;
    Result result = apply(StockClose{10'000, 0}, game.bare(), false);
    EXPECT_EQ(result.code, Code::ok);
    EXPECT_EQ(result.detail, 5000);
    EXPECT_EQ(apply(StockClose{0, 1}, game.bare(), false).code, Code::unavailable);

    // With 1 in its second field the command acts on the city's trend, from 3 to 8 here, which is
    // why the bare target was refused above.
    game.city->state.market_trend = 3;
    result = apply(StockClose{0, 1}, game.models(), false);
    EXPECT_EQ(result.code, Code::ok);
    EXPECT_EQ(game.city->state.market_trend, 8);
}

TEST(MarketRuns, SuperProjectPickChecksTheEdgeCell) {
    struct Case {
        std::int32_t x;
        std::int32_t y;
        bool passes;
    };
    // The start must lie on the edge x = 127 or y = 0. (127, 121) has the right x but too large a
    // y, and (128, 0) is off the map.
    const Case cases[] = {{127, 60, true}, {40, 0, true}, {0, 60, false}, {127, 121, false}, {128, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        Game game;
        const Result result = apply(SuperProjectPick{0, 0, c.x, c.y, 0}, game.models(), false);
        // A cell that passes this check may still be refused for another reason, so only
        // `invalid_argument` counts as failing it.
        EXPECT_EQ(result.code != Code::invalid_argument, c.passes) << code_name(result.code);
    }
}

TEST(MarketRuns, SuperProjectPickWithoutAPlaceSetsOnlyTheFlag) {
    Game game;
    GameState expected = game.state;
    // An x of -1 means that no place is given, so the direction is the one field to change.
    expected.super_projects[1].direction = 1;
    EXPECT_EQ(apply(SuperProjectPick{1, 1, -1, 0, 0}, game.models(), false), Result(Code::ok));
    EXPECT_EQ(game.state, expected);
    game.state.super_projects[1].state = 1;
    EXPECT_EQ(apply(SuperProjectPick{1, 0, -1, 0, 0}, game.models(), false).code, Code::no_effect);
    EXPECT_EQ(game.state.super_projects[1].direction, 1);
}

TEST(MarketRuns, SuperProjectStartRefusals) {
    Game game;
    // Both records hold the same pick.
    EXPECT_EQ(apply(SuperProjectStart{1, 0}, game.bare(), false), Result(Code::position_refused, 22, 57));
    game.state.super_projects[1].start_x = 40;
    // No level picked yet.
    EXPECT_EQ(apply(SuperProjectStart{1, 0}, game.bare(), false), Result(Code::position_refused, 22, 57));
    // A second field of 1 and the free flag exclude each other; without the flag the command gets
    // as far as needing the models.
    EXPECT_EQ(apply(SuperProjectStart{1, 1}, game.bare(), true).code, Code::invalid_argument);
    EXPECT_EQ(apply(SuperProjectStart{1, 1}, game.bare(), false).code, Code::unavailable);
    game.state.super_projects[1].state = 1;
    EXPECT_EQ(apply(SuperProjectStart{1, 0}, game.bare(), false).code, Code::no_effect);
}

TEST(MarketRuns, SuperProjectStartBooksTheCostUnlessFree) {
    Game game;
    game.state.super_projects[1].start_x = 40;
    game.state.super_projects[1].level = 3;
    game.state.super_projects[1].lines = {10, 0, 0, 0, 0};
    Game free_game;
    // Copied before the start below, which sets `state` to 1 and would make a second start answer
    // `no_effect`.
    free_game.state.super_projects = game.state.super_projects;
    const Result result = apply(SuperProjectStart{1, 0}, game.models(), false);
    ASSERT_EQ(result.code, Code::ok);
    EXPECT_EQ(result.index, 1);
    EXPECT_GT(result.amount, 0);
    EXPECT_EQ(game.state.cash, 50'000'000 - result.amount);
    EXPECT_EQ(game.state.super_projects[1].state, 1);

    free_game.state.cash = 0;
    EXPECT_EQ(apply(SuperProjectStart{1, 0}, free_game.models(), true).code, Code::ok);
    EXPECT_EQ(free_game.state.cash, 0);
    EXPECT_EQ(free_game.state.super_projects[1].state, 1);

    // The cost is known from the first start, and one unit less must be refused. `state` goes back
    // to 0, or the answer would be `no_effect`.
    Game poor;
    poor.state.super_projects[1] = game.state.super_projects[1];
    poor.state.super_projects[1].state = 0;
    poor.state.cash = result.amount - 1;
    EXPECT_EQ(apply(SuperProjectStart{1, 0}, poor.models(), false), Result(Code::cannot_afford, 0, 12));
}

TEST(MarketRuns, SubsidiaryTradesAnswerTheirCodeAndMessage) {
    Game game;
    // Category 11 is in range, unlike 21 in the field checks, and is refused with a message of its
    // own. Category 3 can be traded but has neither an offer in slot 0 nor anything owned.
    EXPECT_EQ(apply(SubsidiaryBuy{11, 0}, game.models(), false), Result(Code::category_refused, 35, 207));
    EXPECT_EQ(apply(SubsidiaryBuy{3, 0}, game.models(), false), Result(Code::slot_empty));
    EXPECT_EQ(apply(SubsidiarySell{3, 0}, game.models(), false), Result(Code::none_owned, 31, 16));
    EXPECT_EQ(apply(SubsidiaryBuy{3, 0}, game.bare(), false).code, Code::unavailable);
}

TEST(MarketRuns, FreeSubsidiaryPurchaseMovesNoMoney) {
    Game game;
    auto& offer = game.city->state.offers[7][0];
    offer.turnover = 300;
    offer.x = 12;
    offer.y = 14;
    game.city->state.offer_count[7] = 1;
    game.state.cash = 0;
    const Result result = apply(SubsidiaryBuy{7, 0}, game.models(), true);
    EXPECT_EQ(result.code, Code::ok);
    EXPECT_EQ(result.index, 0);
    EXPECT_EQ(game.state.cash, 0);
    EXPECT_EQ(game.state.purchase_expenses, 0);
    EXPECT_EQ(game.city->state.subsidiaries.count[7], 1);
}

TEST(MarketRuns, WindowCommandsRun) {
    Game game;
    EXPECT_EQ(apply(ReportOpen{}, game.bare(), false), Result(Code::ok));
    EXPECT_EQ(apply(GrowthOpen{}, game.models(), false), Result(Code::ok));
    // The game state keeps the population in 16 bits, so the city's figure is narrowed the same
    // way before comparing.
    EXPECT_EQ(game.state.population[0], static_cast<std::uint16_t>(game.city->state.population));
    EXPECT_EQ(apply(SubsidiaryMarketOpen{}, game.models(), false).code, Code::ok);
    game.state.super_projects[0].state = 1;
    // The capture has to begin before the command runs, as the reason for the missing news shows
    // only in the log.
    vlm::test::LogCapture log;
    const Result open = apply(SuperProjectOpen{0}, game.bare(), false);
    EXPECT_EQ(open.code, Code::ok);
    EXPECT_EQ(open.detail, 1);
    EXPECT_FALSE(open.news);
    EXPECT_FALSE(log.lines_with("super project news 0x2d skipped: no city model attached").empty());
}

TEST(MarketRuns, ShareTradesAnswerTheMoneyMovedAndTheCompany) {
    Game game;
    game.city->state.offered[3] = 100;
    game.state.share_price[3] = 50;
    const std::int64_t cash = game.state.cash;
    Result bought = apply(SharesBuy{3, 10}, game.models(), false);
    EXPECT_EQ(bought.code, Code::ok);
    EXPECT_EQ(bought.index, 3);
    EXPECT_GT(bought.amount, 0);
    EXPECT_EQ(game.state.cash, cash - bought.amount);

    // Free: the shares move, the money does not.
    const std::int64_t before_free = game.state.cash;
    const Result free_buy = apply(SharesBuy{3, 10}, game.models(), true);
    EXPECT_EQ(free_buy.code, Code::ok);
    EXPECT_EQ(free_buy.amount, 0);
    EXPECT_EQ(game.state.cash, before_free);
    EXPECT_EQ(game.state.shares_held[3], 20);

    // 10 bought and 10 free make 20 held, and this leaves 15, so 16 is one too many below. A
    // sale's amount is negative, because the money goes to the player.
    const Result sold = apply(SharesSell{3, 5}, game.models(), false);
    EXPECT_EQ(sold.code, Code::ok);
    EXPECT_LT(sold.amount, 0);
    // Whole results are compared, so the expected one needs its company index too, which this
    // constructor call does not take.
    EXPECT_EQ(apply(SharesSell{3, 16}, game.models(), false), [] {
        Result r(Code::over_held);
        r.index = 3;
        return r;
    }());
    // 20 of the 100 offered shares were bought, so 81 more would pass the 100.
    EXPECT_EQ(apply(SharesBuy{3, 81}, game.models(), false).code, Code::over_volume);
    game.state.day_type = 1;
    EXPECT_EQ(apply(SharesBuy{3, 1}, game.models(), false).code, Code::market_closed);
}

TEST(MarketRuns, RefusedPickKeepsTheNewFlag) {
    Game game;
    // Track at every level of the start leaves the line no level to run at.
    for (int level = 0; level < 12; ++level)
        game.network->layers.set_track_sprite(40, 0, level, 0x40);
    const Result result = apply(SuperProjectPick{0, 1, 40, 0, 0}, game.models(), false);
    EXPECT_EQ(result.code, Code::position_refused);
    // The refusal does not undo the direction, which comes from the command's second field.
    EXPECT_EQ(game.state.super_projects[0].direction, 1);
}

} // namespace
