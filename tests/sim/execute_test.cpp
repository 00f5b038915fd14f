/*
 * Checks what player commands answer and change when they run for real and when they are only
 * tried out. The tests build a small game, gather pointers to its parts in a Target and hand that
 * to apply, which works on the game itself, or to preview, which works on copies and can show them
 * to a callback. The bool after the target says whether the command is free of charge. Where a
 * whole Result is compared, a stray message, index or amount fails the test as well as a wrong
 * code. The rule_lock tests ask whether the present game forbids a rule change, without applying
 * it.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_hooks.hpp"
#include "log_capture.hpp"
#include <vlm/sim/bank.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/messages.hpp>
#include <vlm/sim/transport/network.hpp>

namespace {

using namespace vlm::sim::cmd;
namespace msg = vlm::sim::msg;
using vlm::sim::Controls;
using vlm::sim::GameState;
using vlm::sim::HookId;
using vlm::sim::Loan;
using vlm::sim::RuleOptions;

// A weekday at 10:00 with assets that let the bank lend ten million.
struct Game {
    // The targets built below hold raw pointers to these three members, so a Target must not
    // outlive the Game it came from.
    GameState state;
    RuleOptions rules;
    Controls controls;

    // prepare_tick comes last so that it works from the date, index and assets set here. Tests
    // that need another day type or cash overwrite the fields afterwards.
    Game() {
        state.year = 5;
        state.month = 6;
        state.day = 5;
        state.hour = 10;
        state.economy_index = 100;
        state.aktiva.fill(100'000'000);
        vlm::sim::economy::prepare_tick(state, rules);
    }

    // The slots are state, rules, network, city, controls and writable rules. This target fills
    // just the first two, which is enough for the bank commands.
    Target bare() { return Target{&state, &rules, nullptr, nullptr, nullptr, nullptr}; }
    // The rules go in twice, once for reading and once as the writable rules, and both pointers
    // name the same object, so a rule change is visible to whoever reads the rules next.
    Target full() { return Target{&state, &rules, nullptr, nullptr, &controls, &rules}; }
};

// The game with its transport network and a city on it that draws from the game's generator.
struct World : Game {
    // Must stay declared before the city, whose constructor takes this pointer. Members are
    // destroyed in reverse order, so the network also outlives the city.
    std::unique_ptr<vlm::sim::transport::Network> network = std::make_unique<vlm::sim::transport::Network>();
    std::unique_ptr<vlm::sim::city::City> city = std::make_unique<vlm::sim::city::City>(network.get());
    vlm::sim::Rng rng{1234, vlm::sim::RngClock::game};

    // The city keeps a pointer into this very object, so a World must stay where it was built:
    // moving it would leave the city drawing from the old generator.
    World() { city->rng = &rng; }
    Target models() { return Target{&state, &rules, network.get(), city.get(), &controls, &rules}; }
};

// Every command with its default fields, in index order.
std::vector<Command> every_command() {
    // The index pack expands to one emplace_back for each index below command_count, so a command
    // added to the variant and counted there joins the loop without an edit here.
    std::vector<Command> commands;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (commands.emplace_back(std::in_place_index<I>), ...);
    }
    (std::make_index_sequence<command_count>{});
    return commands;
}

// The casts produce values without a name: 49 and 255 for Code, 9 for LockReason. They must fall
// back to "unknown", and a new enumerator that takes the value 49 or 9 breaks these lines.
TEST(Execute, CodeAndLockReasonNames) {
    EXPECT_EQ(code_name(Code::ok), "ok");
    EXPECT_EQ(code_name(Code::unavailable), "unavailable");
    EXPECT_EQ(code_name(Code::rule_locked), "rule_locked");
    EXPECT_EQ(code_name(Code::no_goods_room), "no_goods_room");
    EXPECT_EQ(code_name(static_cast<Code>(49)), "unknown");
    EXPECT_EQ(code_name(static_cast<Code>(255)), "unknown");
    EXPECT_EQ(lock_reason_name(LockReason::none), "none");
    EXPECT_EQ(lock_reason_name(LockReason::free_placed), "free_placed");
    EXPECT_EQ(lock_reason_name(LockReason::over_limit), "over_limit");
    EXPECT_EQ(lock_reason_name(static_cast<LockReason>(9)), "unknown");
}

TEST(Execute, RefusesEverythingWithoutStateOrRules) {
    vlm::test::LogCapture log;
    Game game;
    const Target no_state{nullptr, &game.rules, nullptr, nullptr, &game.controls, &game.rules};
    // The writable rules are null here too, so no rules reach the command by either pointer.
    const Target no_rules{&game.state, nullptr, nullptr, nullptr, &game.controls, nullptr};
    for (const Target& target : {no_state, no_rules}) {
        // The loop applies this once for each of the two targets, hence the two log lines expected
        // at the end.
        EXPECT_EQ(apply(BankOpen{}, target, false), Result(Code::unavailable));
        EXPECT_EQ(preview(LoanTake{100, 1}, target, false), Result(Code::unavailable));
    }
    // Only the real run names the refusal; the dry run refuses silently.
    EXPECT_EQ(log.lines_with("command bank_open without a game state or rules; refused").size(), 2u);
    EXPECT_TRUE(log.lines_with("command loan_take without a game state").empty());
}

TEST(Execute, RefusesCommandsWhoseModelIsMissingBeforeTheirRun) {
    vlm::test::LogCapture log;
    Game game;
    // All refused commands share one game, so a single comparison after the loop shows whether any
    // of them left a trace.
    const GameState before = game.state;
    for (const Command& command : every_command()) {
        const std::string name(name_of(command));
        SCOPED_TRACE(name);
        // These commands need no more than a state and rules. A new command that can do without
        // network, city and controls has to be added here, or the loop expects it to be refused.
        const bool runs_bare =
            std::holds_alternative<BankOpen>(command) || std::holds_alternative<LoanTake>(command) ||
            std::holds_alternative<LoanRepay>(command) || std::holds_alternative<SetFastForward>(command) ||
            std::holds_alternative<ReportOpen>(command) || std::holds_alternative<SuperProjectStart>(command) ||
            std::holds_alternative<SetName>(command) || std::holds_alternative<StockOpen>(command) ||
            std::holds_alternative<StockClose>(command) || std::holds_alternative<SuperProjectOpen>(command);
        // The commands that run without models may change the state; they run on a game of their own.
        Game scratch;
        const Result result = apply(command, runs_bare ? scratch.bare() : game.bare(), true);
        // A command refused for a missing model reaches no run.
        EXPECT_EQ(result.code != Code::unavailable, runs_bare);
        // Compares the whole result: a refusal for a missing model carries no message, index or
        // amount beside its code.
        if (!runs_bare) {
            EXPECT_EQ(result, Result(Code::unavailable));
        }
    }
    game.state.interest_rate = before.interest_rate; // the bank's door stores the rate it opened with
    EXPECT_EQ(game.state, before);

    // With the controls and the writable rules present the speed, pause and rule commands get past
    // the frame to their runs; the rule command needs the writable rules even for an option that
    // does not exist, and a Classic game refuses it there.
    EXPECT_EQ(apply(SetSpeed{}, game.full(), false).code, Code::ok);
    EXPECT_EQ(apply(SetPause{}, game.full(), false).code, Code::ok);
    EXPECT_EQ(apply(SetRule{7, 1}, game.full(), false).code, Code::rules_classic);
}

TEST(Execute, LogsTheScopeAndTheOutcomeOnlyForRealRuns) {
    vlm::test::LogCapture log;
    Game game;
    game.state.cash = 4321;
    // Set after the constructor has run prepare_tick, so it replaces whatever day type that left.
    game.state.day_type = vlm::sim::clock::sunday; // the bank refuses
    EXPECT_EQ(preview(BankOpen{}, game.bare(), false).code, Code::bank_closed);
    EXPECT_TRUE(log.lines_with("bank_open free=").empty());

    // The day type doubles as the message number: sunday is the third argument here and appears as
    // 0x1 in the logged pair below.
    EXPECT_EQ(apply(BankOpen{}, game.bare(), false), Result(Code::bank_closed, msg::banker, vlm::sim::clock::sunday));
    const auto lines = log.lines_with("bank_open free=false -> bank_closed message (0x1c, 0x1) code 0 amount 0 "
                                      "index -1 news false; cash 4321");
    EXPECT_EQ(lines.size(), 1u);
}

// Each refusing row sets a single reason (day type, office hours or news), so the table says
// nothing about which one wins when several apply.
TEST(Execute, BankOpenAnswersTheRateOrTheRefusal) {
    struct Case {
        std::uint8_t day_type, office_hours;
        bool closed_by_news;
        Result expected;
    };
    Result open(Code::ok);
    // With the economy index at 100 the bank lends at 7 %, and an opened bank reports that rate in
    // detail.
    open.detail = 7;
    const Case cases[] = {
        {0, 0, false, open},
        {vlm::sim::clock::holiday, 0, false, Result(Code::bank_closed, msg::banker, vlm::sim::clock::holiday)},
        {0, 1, false, Result(Code::bank_closed, msg::banker, msg::bank_after_hours)},
        {0, 2, false, Result(Code::bank_closed, msg::banker, msg::bank_before_hours)},
        {0, 0, true, Result(Code::bank_closed, msg::no_speaker, msg::bank_declines)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.day_type) << " " << int(c.office_hours) << " " << c.closed_by_news);
        // A new game for each row keeps the rate stored by an earlier opening out of the next one.
        Game game;
        game.state.day_type = c.day_type;
        game.state.office_hours = c.office_hours;
        game.state.bank_closed = c.closed_by_news;
        EXPECT_EQ(apply(BankOpen{}, game.bare(), false), c.expected);
    }
}

// In the rows with amount 0 the total of the running loans picks the speaker: 9'999 still gives
// banker, 10'000 and 9'999'999 give banker_5_digits, and 10'000'000 gives banker_8_digits. The
// message stays the same.
TEST(Execute, LoanTakeRefusals) {
    struct Case {
        const char* what;
        LoanTake command;
        std::int32_t loans_total;
        std::int64_t cash;
        int currency;
        bool slots_full;
        Result expected;
    };
    // clang-format off
    // what                          command             loans       cash          cur. full   expected
    const Case cases[] = {
        {"term 0",                    {1000, 0},          0,          0,             0, false, Result(Code::invalid_argument)},
        {"term above the maximum",    {1000, 4},          0,          0,             0, false, Result(Code::invalid_argument)},
        {"negative amount",           {-1, 1},            0,          0,             0, false, Result(Code::invalid_argument)},
        {"amount of ten digits",      {1'000'000'000, 1}, 0,          0,             0, false, Result(Code::invalid_argument)},
        {"nothing to lend, 4 digits", {0, 1},             9'999,      0,             0, false, Result(Code::amount_zero, msg::banker, msg::loan_amount_zero)},
        {"nothing to lend, 5 digits", {0, 1},             10'000,     0,             0, false, Result(Code::amount_zero, msg::banker_5_digits, msg::loan_amount_zero)},
        {"nothing to lend, 7 digits", {0, 1},             9'999'999,  0,             0, false, Result(Code::amount_zero, msg::banker_5_digits, msg::loan_amount_zero)},
        {"nothing to lend, 8 digits", {0, 1},             10'000'000, 0,             0, false, Result(Code::amount_zero, msg::banker_8_digits, msg::loan_amount_zero)},
        {"too rich",                  {5'000, 3},         0,          1'000'000'001, 0, false, Result(Code::rich, msg::banker, msg::loan_too_rich)},
        {"above the limit",           {80'000'000, 1},    0,          0,             0, false, Result(Code::over_limit, msg::banker_8_digits, msg::loan_over_limit)},
        {"no slot, German CD",        {50'000, 1},        0,          0,             0, true,  Result(Code::no_loan_slot, msg::no_speaker, msg::bank_declines)},
        {"no slot, English floppy",   {50'000, 1},        0,          0,             2, true,  Result(Code::no_loan_slot, msg::banker_5_digits, msg::loan_too_rich)},
        {"no slot, German floppy",    {50'000, 1},        0,          0,             3, true,  Result(Code::no_loan_slot, msg::banker_5_digits, msg::loan_too_rich)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        // The currency matters when all slots are taken: 0 gets the plain refusal without a
        // speaker, while 2 and 3 get the text otherwise used for a player who is too rich.
        game.rules.params.economy_currency = c.currency;
        game.state.cash = c.cash;
        // Fills every slot with a loan of 1. The total on the next line is then 5, so the books
        // still agree with the slots.
        if (c.slots_full) game.state.loans.fill(Loan{1, 0x70101, 5});
        game.state.loans_total = c.slots_full ? 5 : c.loans_total;
        const GameState before = game.state;
        EXPECT_EQ(apply(c.command, game.bare(), false), c.expected);
        // The bank may store its current rate even when it refuses, so that field is put back and
        // the comparison covers all the others.
        game.state.interest_rate = before.interest_rate;
        EXPECT_EQ(game.state, before);
    }
}

// The interest for the whole term is due when the loan is taken: 500'000 / 100 x 7 x 2 = 70'000,
// so cash goes from 1'000'000 to 1'430'000.
TEST(Execute, LoanTakeLendsAndPaysTheInterestAtOnce) {
    Game game;
    game.state.cash = 1'000'000;
    // Occupies slot 0 at another rate, so the new loan has to land in slot 1 and must not disturb
    // this one.
    game.state.loans[0] = Loan{200'000, 0x70101, 9};
    game.state.loans_total = 200'000;
    const Result result = apply(LoanTake{500'000, 2}, game.bare(), false);
    EXPECT_EQ(result.code, Code::ok);
    EXPECT_EQ(result.index, 1);
    EXPECT_EQ(result.amount, 500'000 / 100 * 7 * 2);
    EXPECT_FALSE(result.news);
    EXPECT_EQ(game.state.cash, 1'000'000 + 500'000 - result.amount);
    // The stored date is the day of repayment: year 5 plus a term of 2 gives year 7, with month
    // and day unchanged. The last field is the rate of 7.
    EXPECT_EQ(game.state.loans[1], (Loan{500'000, vlm::sim::bank::pack_date(7, 6, 5), 7}));
    EXPECT_EQ(game.state.loans_total, 700'000);
    EXPECT_EQ(game.state.interest_paid, result.amount);

    // A loan above the big-loan share of the limit brings news, also without a city to tell it.
    const Result big = apply(LoanTake{60'000'000, 1}, game.bare(), false);
    EXPECT_EQ(big.code, Code::ok);
    // Here news is just a flag in the result, since the bare target has no city that could record
    // an event.
    EXPECT_TRUE(big.news);
}

TEST(Execute, BigLoanTellsTheCityNews) {
    vlm::test::LogCapture log;
    for (const bool free : {true, false}) {
        World world;
        const Result result = apply(LoanTake{60'000'000, 1}, world.models(), free);
        EXPECT_EQ(result.code, Code::ok);
        EXPECT_EQ(result.news, !free);
        // Only the loan that is not free fires the city's big-loan news.
        const std::vector<vlm::sim::Event> expected =
            free ? std::vector<vlm::sim::Event>{}
                 : std::vector<vlm::sim::Event>{{vlm::sim::EventKind::news_fired, 50, 0}};
        // Comparing the full list also catches an event fired twice or one of another kind.
        EXPECT_EQ(world.city->events, expected);
    }
}

// A paid loan of this size would cost 60'000'000 / 100 x 7 x 3 = 12'600'000 in interest and bring
// news. Free of charge, neither the principal nor the interest touches the cash, yet the slot and
// the total are filled as usual.
TEST(Execute, FreeLoanTakeKeepsTheLoanButMovesNoMoney) {
    Game game;
    game.state.cash = 123;
    const Result result = apply(LoanTake{60'000'000, 3}, game.bare(), true);
    EXPECT_EQ(result.code, Code::ok);
    EXPECT_EQ(result.index, 0);
    EXPECT_EQ(result.amount, 0);
    EXPECT_FALSE(result.news);
    EXPECT_EQ(game.state.cash, 123);
    EXPECT_EQ(game.state.interest_paid, 0);
    // Due in year 8, which is year 5 plus the term of 3.
    EXPECT_EQ(game.state.loans[0], (Loan{60'000'000, vlm::sim::bank::pack_date(8, 6, 5), 7}));
    EXPECT_EQ(game.state.loans_total, 60'000'000);
}

TEST(Execute, LoanRepay) {
    struct Case {
        std::int32_t slot;
        bool free;
        Code code;
    };
    // The range of the slot is checked first, so 5 is invalid whether free or not. Without free,
    // slot 0 with a loan and the empty slot 4 get the same refusal; with free, an empty slot such
    // as 3 is an invalid argument.
    const Case cases[] = {
        {0, false, Code::no_early_repayment}, {4, false, Code::no_early_repayment}, {5, true, Code::invalid_argument},
        {-1, true, Code::invalid_argument},   {5, false, Code::invalid_argument},   {3, true, Code::invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.free);
        Game game;
        game.state.loans[0] = Loan{100, 0x70101, 5};
        const GameState before = game.state;
        EXPECT_EQ(apply(LoanRepay{c.slot}, game.bare(), c.free), Result(c.code));
        EXPECT_EQ(game.state, before);
    }

    Game game;
    game.state.cash = 50;
    // Three different loans with two empty slots behind them, so that a shift after the removal
    // can be seen.
    game.state.loans = {Loan{100, 0x70101, 5}, Loan{200, 0x70102, 6}, Loan{300, 0x70103, 7}, Loan{}, Loan{}};
    game.state.loans_total = 600;
    Result cleared(Code::ok);
    cleared.index = 1;
    // Clearing slot 1 moves the loan of 300 down from slot 2 and leaves slot 2 empty. The total
    // drops by the cleared 200, from 600 to 400. Anyone holding a slot number has to look it up
    // again afterwards.
    EXPECT_EQ(apply(LoanRepay{1}, game.bare(), true), cleared);
    EXPECT_EQ(game.state.loans[0], (Loan{100, 0x70101, 5}));
    EXPECT_EQ(game.state.loans[1], (Loan{300, 0x70103, 7}));
    EXPECT_EQ(game.state.loans[2], Loan{});
    EXPECT_EQ(game.state.loans_total, 400);
    // The cash of 50 would not cover the loan of 200; a free repayment neither asks for the money
    // nor takes it.
    EXPECT_EQ(game.state.cash, 50);
}

TEST(Execute, PreviewRunsOnACopyWithTheModsFiltersButNoEvents) {
    Game game;
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::economy_bank_open, true);
    hooks.set_subscribed(HookId::economy_bank_rate, true);
    hooks.set_subscribed(HookId::economy_bank_limit, true);
    // Answers 0 for whichever hook asks, so the bank counts as shut and the loan is refused.
    hooks.filter = [](HookId, std::int64_t, std::span<const std::int64_t>) { return 0; };
    game.rules.mod_hooks = &hooks;
    game.state.cash = 1'000'000;
    game.controls.speed = 12;
    const GameState before = game.state;

    std::int64_t seen_cash = 0;
    // The checks in the callback would go unnoticed if it were not called, so this flag proves
    // that it ran.
    bool callback_ran = false;
    const Result dry = preview(LoanTake{500'000, 1}, game.full(), false, [&](Target& copy) {
        callback_ran = true;
        seen_cash = copy.state->cash;
        EXPECT_NE(copy.state, &game.state);
        EXPECT_EQ(copy.rules->mod_hooks, &hooks);
        // The copy shares the real hooks object, so preview has to suspend it for the duration, or
        // events of the dry run would reach the mods. The count is back at 0 after the call.
        EXPECT_EQ(hooks.suspended, 1);
        // Both pointers must name one copy, as they do in full(), so that a rule written in the
        // dry run is also the rule read there.
        EXPECT_EQ(copy.writable_rules, copy.rules);
        // ASSERT_NE returns from the lambda alone, which protects the next line from a null
        // pointer but does not end the test.
        ASSERT_NE(copy.controls, nullptr);
        EXPECT_EQ(copy.controls->speed, 12u);
        EXPECT_EQ(copy.network, nullptr);
        EXPECT_EQ(copy.city, nullptr);
    });
    EXPECT_TRUE(callback_ran);
    EXPECT_EQ(game.state, before);
    EXPECT_EQ(hooks.suspended, 0);
    EXPECT_TRUE(hooks.queue().empty());
    // The mods' filters keep the bank shut in the dry run as they do for the real command.
    EXPECT_GT(hooks.filter_calls, 0);
    EXPECT_NE(dry.code, Code::ok);
    EXPECT_EQ(seen_cash, 1'000'000);

    // The same command with the same mods, for real, answers what the dry run answered.
    EXPECT_EQ(apply(LoanTake{500'000, 1}, game.bare(), false), dry);
    EXPECT_EQ(game.state.cash, seen_cash);

    // A target without controls or writable rules lends the copy none either.
    preview(BankOpen{}, game.bare(), false, [](Target& copy) {
        EXPECT_EQ(copy.controls, nullptr);
        EXPECT_EQ(copy.writable_rules, nullptr);
    });
}

TEST(Execute, PreviewCopiesTheNetworkTheCityAndItsGenerator) {
    World world;
    vlm::test::FakeHooks hooks;
    world.rules.mod_hooks = &hooks;
    world.network->rules.mod_hooks = &hooks;
    std::vector<vlm::sim::Draw> draws;
    // The real generator now records its draws in this vector, which makes any draw made through
    // it by mistake visible.
    world.rng.draws = &draws;
    const std::uint32_t rng_state = world.rng.state;

    preview(BankOpen{}, world.models(), false, [&](Target& copy) {
        ASSERT_NE(copy.network, nullptr);
        ASSERT_NE(copy.city, nullptr);
        EXPECT_NE(copy.network, world.network.get());
        EXPECT_NE(copy.city, world.city.get());
        // The copied city must be wired to the copied network. If it kept the old pointer, a dry
        // run would change the real network through the city.
        EXPECT_EQ(copy.city->network, copy.network);
        EXPECT_EQ(copy.network->rules.mod_hooks, &hooks);
        EXPECT_EQ(hooks.suspended, 1);
        ASSERT_NE(copy.city->rng, nullptr);
        EXPECT_NE(copy.city->rng, &world.rng);
        // The copy starts from the same generator state, so it draws the same numbers, but it must
        // not append them to the real record.
        EXPECT_EQ(copy.city->rng->draws, nullptr);
        EXPECT_EQ(copy.city->rng->state, rng_state);
        // What the dry run does to its copies stays there.
        copy.network->vehicles[3].model = 7;
        copy.city->state.port_count = 9;
        vlm::sim::city::detail::rr(*copy.city, *copy.state, 0, 100);
    });
    // The copies were set to 7 and 9 above, so a 0 in the originals shows that nothing was shared.
    EXPECT_EQ(world.network->vehicles[3].model, 0);
    EXPECT_EQ(world.city->state.port_count, 0);
    EXPECT_EQ(world.rng.state, rng_state);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(world.network->rules.mod_hooks, &hooks);
    EXPECT_EQ(hooks.suspended, 0);

    // A city without a generator is copied without one; a city without its network is not copied,
    // so a dry run cannot reach the real network through it.
    world.city->rng = nullptr;
    preview(BankOpen{}, world.models(), false, [](Target& copy) {
        ASSERT_NE(copy.city, nullptr);
        EXPECT_EQ(copy.city->rng, nullptr);
    });
    // The city is still in the target, but without the network that it points to.
    Target no_network = world.models();
    no_network.network = nullptr;
    preview(BankOpen{}, no_network, false, [](Target& copy) {
        EXPECT_EQ(copy.network, nullptr);
        EXPECT_EQ(copy.city, nullptr);
    });
}

TEST(Execute, PreviewDiscardsTheCopyWhenTheCallbackThrows) {
    Game game;
    const GameState before = game.state;
    // The exception reaches the caller unchanged, and the real state stays as it was because only
    // the copy was worked on.
    EXPECT_THROW(preview(LoanTake{1'000, 1}, game.bare(), false, [](Target&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(game.state, before);
}

TEST(Execute, FreeOfChargeRestoresTheMoneyOnEveryWayOut) {
    GameState state;
    vlm::sim::economy::prepare_tick(state, RuleOptions{});
    state.cash = 10;
    state.interest_paid = 3;
    // Notes whether 5'000 was affordable before spending it. The cash is 10, so the answer tells
    // whether free_of_charge lends the action enough money while it runs.
    const auto spend = [&] {
        const bool could_pay = state.cash >= 5'000;
        vlm::sim::economy::book_expense(state, vlm::sim::Category::trains, 5'000);
        state.interest_paid += 7;
        state.purchase_expenses += 5;
        state.train_traded = true; // what the action bought stays
        return could_pay;
    };
    // True despite the cash of 10: a free action sees enough money to pass its own check.
    // Afterwards cash, expenses, interest and purchases are put back, while other changes such as
    // train_traded remain.
    EXPECT_TRUE(detail::free_of_charge(state, true, spend));
    EXPECT_EQ(state.cash, 10);
    EXPECT_EQ(state.expenses, GameState{}.expenses);
    EXPECT_EQ(state.interest_paid, 3);
    EXPECT_EQ(state.purchase_expenses, 0);
    EXPECT_TRUE(state.train_traded);

    EXPECT_THROW(detail::free_of_charge(state, true,
                                        [&]() -> int {
                                            // The explicit int return type is needed because a
                                            // body that just throws would otherwise deduce void.
                                            state.cash = -1;
                                            throw std::runtime_error("refused");
                                        }),
                 std::runtime_error);
    EXPECT_EQ(state.cash, 10);

    // Without free the action sees the real cash and its bookings stay: 10 - 5'000 = -4'990, and
    // the interest rises from the restored 3 to 10.
    EXPECT_FALSE(detail::free_of_charge(state, false, spend));
    EXPECT_EQ(state.cash, 10 - 5'000);
    EXPECT_EQ(state.interest_paid, 10);
}

TEST(Execute, RuleLock) {
    struct Case {
        const char* what;
        SetRule command;
        std::int64_t cash;
        std::int16_t project_level;
        LockReason expected;
    };
    // A SetRule names its option by the hash of the key, so hashing a key that no option has gives
    // a well-formed command for an unknown option.
    const auto unknown_hash = static_cast<std::int32_t>(vlm::sim::fnv1a32("tweak.no_such_option"));
    const Case cases[] = {
        {"number judged by its switch", make_set_rule("tweak.start_capital.amount", 1000), 0, -1,
         LockReason::new_game_only},
        {"random source", make_set_rule("tweak.real_time_rng", 0), 0, -1, LockReason::random_source},
        {"price base", make_set_rule("fix.market.stock_base_prices", 1), 0, -1, LockReason::price_base},
        {"unknown option", SetRule{unknown_hash, 1}, 0, -1, LockReason::none},
        {"free option", make_set_rule("tweak.no_tax", 1), 3'000'000'000, -1, LockReason::none},
        {"64-bit cash off above the cap", make_set_rule("tweak.cash_64bit", 0), 3'000'000'000, -1,
         LockReason::money_over_cap},
        {"64-bit cash off at the cap", make_set_rule("tweak.cash_64bit", 0), 2'000'000'000, -1, LockReason::none},
        {"64-bit cash with a value out of range", make_set_rule("tweak.cash_64bit", 2), 3'000'000'000, -1,
         LockReason::none},
        {"project cost while one is picked", make_set_rule("fix.construction.super_project_cost", 1), 0, 3,
         LockReason::project_planned},
        {"project cost while none is picked", make_set_rule("fix.construction.super_project_cost", 1), 0, -1,
         LockReason::none},
        {"unlimited catalogue on", make_set_rule("tweak.unlimited_catalogue", 1), 0, -1, LockReason::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        // The switch starts on, so a command with value 0 really turns it off. At 2'000'000'000
        // that is still allowed, at 3'000'000'000 it is locked, and the out-of-range value 2
        // reports no lock.
        game.rules.tweak_cash_64bit = true;
        game.state.cash = c.cash;
        game.state.super_projects[0].level = c.project_level;
        // A level of -1 means that no project is picked. Emptying the second entry leaves the
        // outcome to the first one.
        game.state.super_projects[1].level = -1;
        EXPECT_EQ(rule_lock(c.command, game.full()), c.expected);
    }
    Game game;
    const Target no_state{nullptr, &game.rules, nullptr, nullptr, nullptr, nullptr};
    // Without a state there is nothing to judge, so no lock is reported.
    EXPECT_EQ(rule_lock(make_set_rule("tweak.real_time_rng", 1), no_state), LockReason::none);
}

TEST(Execute, RuleLockLooksAtTheNetworkTheCityAndTheMoney) {
    using vlm::sim::transport::MapLayers;
    struct Case {
        const char* what;
        SetRule command;
        // Runs on a fresh World before the question is asked. It is a std::function because some
        // setups capture a value.
        std::function<void(World&)> setup;
        LockReason expected;
    };
    const auto rows = [](std::size_t n) {
        // Captures n by copy, since the returned lambda is called long after rows has ended. The
        // two sizes used, 512 and 513, sit on either side of the limit.
        return [n](World& w) { w.network->layers.catalogue.resize(n * MapLayers::cell_levels, 0xFF); };
    };
    // Shared by two rows that differ just in the value asked for: turning the option off is
    // locked, keeping it on is not.
    const auto extra_bus = [](World& w) { w.network->vehicles[55].model = 44; };
    const Case cases[] = {
        {"catalogue of 512 rows", make_set_rule("tweak.unlimited_catalogue", 0), rows(512), LockReason::none},
        {"catalogue of 513 rows", make_set_rule("tweak.unlimited_catalogue", 0), rows(513),
         LockReason::catalogue_extended},
        {"catalogue with extension rows", make_set_rule("tweak.unlimited_catalogue", 0),
         [](World& w) { w.network->layers.extra_uses.assign(1, 1); }, LockReason::catalogue_extended},
        {"catalogue of 513 rows, switched on", make_set_rule("tweak.unlimited_catalogue", 1), rows(513),
         LockReason::none},
        {"a building off the grid", make_set_rule("tweak.free_building_placement", 0),
         [](World& w) { w.network->layers.set_piece_entry(4, 9, 0x0305); }, LockReason::free_placed},
        {"a building off the grid, switched on", make_set_rule("tweak.free_building_placement", 1),
         [](World& w) { w.network->layers.set_piece_entry(4, 9, 0x0305); }, LockReason::none},
        {"an extra bus", make_set_rule("tweak.more_buses", 0), extra_bus, LockReason::over_limit},
        {"an extra bus, buses kept on", make_set_rule("tweak.more_buses", 1), extra_bus, LockReason::none},
        {"six ports", make_set_rule("tweak.more_ports", 0), [](World& w) { w.city->state.port_count = 6; },
         LockReason::over_limit},
        {"five ports", make_set_rule("tweak.more_ports", 0), [](World& w) { w.city->state.port_count = 5; },
         LockReason::none},
        {"a sixth ship record in use", make_set_rule("tweak.more_ports", 0),
         [](World& w) {
             // A new game holds five ship records, so the list has to grow before index 5, the
             // sixth, can be written.
             w.state.ships.records.resize(6);
             w.state.ships.records[5].in_use = 1;
         },
         LockReason::over_limit},
        {"the ship on its sixth record", make_set_rule("tweak.more_ports", 0),
         [](World& w) { w.state.ships.ship_current = 5; }, LockReason::over_limit},
        {"two airports", make_set_rule("tweak.more_airports", 0), [](World& w) { w.city->state.airport_count = 2; },
         LockReason::over_limit},
        {"one airport", make_set_rule("tweak.more_airports", 0), [](World& w) { w.city->state.airport_count = 1; },
         LockReason::none},
        {"64-bit history beyond 32 bits", make_set_rule("tweak.cash_64bit", 0),
         [](World& w) {
             w.rules.tweak_cash_64bit = true;
             // One more than the largest signed 32-bit value, 2'147'483'647. A single old entry
             // like this is enough for the lock, even though the cash itself is small.
             w.state.cash_hist[1][4] = 2'147'483'648;
         },
         LockReason::money_over_cap},
        {"64-bit money within 32 bits", make_set_rule("tweak.cash_64bit", 0),
         [](World& w) {
             w.rules.tweak_cash_64bit = true;
             // Exactly the smallest signed 32-bit value, so it still fits and turning the option
             // off is allowed.
             w.state.profit = -2'147'483'648;
         },
         LockReason::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        c.setup(world);
        EXPECT_EQ(rule_lock(c.command, world.models()), c.expected);
    }
}

} // namespace
