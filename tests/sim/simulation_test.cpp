/*
 * Drives the simulation tick by tick and checks the order of its steps, its command queue and
 * journal, the hooks it posts, and how a game ends. Most tests build a start state, hand it with a
 * World to a Simulation, run a few ticks and compare the recorded steps, journal or hook events.
 * An hour has 312 ticks, sub_tick 0 to 311, so tests that need an hour to turn start at 311 and
 * reach it in one tick. The World and the hooks are shared with the simulation by reference or
 * pointer, so they are declared before it and outlive it.
 */
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>

#include "fake_hooks.hpp"
#include "golden_economy.hpp"

namespace {

using vlm::sim::GameState;
using vlm::sim::HookId;
using vlm::sim::Outcome;
using vlm::sim::Rng;
using vlm::sim::RngClock;
using vlm::sim::RuleOptions;
using vlm::sim::Simulation;
namespace cmd = vlm::sim::cmd;

/// Records the tick's World steps in order; can be told to fail in one of them.
class StepWorld : public vlm::sim::World {
public:
    // One entry per World call, in call order. Tests clear it between ticks to look at one tick
    // alone.
    std::vector<std::string> steps;
    // When set, the growth step throws before it records itself, so "growth" never appears in
    // steps for that tick.
    bool throw_in_growth = false;

    void on_hour(GameState&) override { steps.push_back("hour"); }
    void on_vehicle_step(GameState&, unsigned slot) override { steps.push_back(fmt::format("vehicle {}", slot)); }
    void on_planes_tick(GameState&) override { steps.push_back("planes"); }
    void on_ships_tick(GameState&) override { steps.push_back("ships"); }
    void on_projects_tick(GameState&) override { steps.push_back("projects"); }
    void on_town_growth(GameState&) override {
        if (throw_in_growth) throw std::runtime_error("growth table missing");
        steps.push_back("growth");
    }
};

/// A valid running game on 1 April of year 1, just after midnight.
GameState start_state() {
    GameState s;
    s.year = 1;
    s.month = 4;
    s.day = 1;
    s.hour = 0;
    // One past the start of the hour: the first 310 ticks stay inside hour 0 and the 311th turns
    // it. Tests that run a few dozen ticks therefore see no hourly jobs unless they set 311
    // themselves.
    s.sub_tick = 1;
    s.cash = 10'000'000;
    s.aktiva.fill(20'000'000); // the bank lends against the assets
    s.economy_index = 100;
    return s;
}

Simulation make_sim(vlm::sim::World& world, GameState state = start_state()) {
    // The state is moved in, so later changes must go through sim.state. The World stays the
    // caller's object, which is how a test can read its steps after a tick. The fixed seed 1 keeps
    // runs repeatable.
    return Simulation(std::move(state), world, Rng(1, RngClock::game), RuleOptions{});
}

TEST(Simulation, OneTickRunsItsStepsInOrder) {
    StepWorld world;
    GameState s = start_state();
    // 311 is the last sub-tick of the hour, so this one tick wraps it to 0 and moves the hour from
    // 0 to 1.
    s.sub_tick = 311;
    s.vehicle_slot = 7;
    Simulation sim = make_sim(world, s);
    EXPECT_EQ(sim.tick(), Outcome::running);
    // The last tick of an hour begins the next: the hourly jobs, town growth at sub-hour 0, and the
    // slot stepped is the one before the increment.
    const std::vector<std::string> expected = {"hour", "vehicle 7", "planes", "ships", "projects", "growth"};
    EXPECT_EQ(world.steps, expected);
    EXPECT_EQ(sim.state.hour, 1);
    EXPECT_EQ(sim.state.sub_tick, 0);
    EXPECT_EQ(sim.state.vehicle_slot, 8);
    EXPECT_EQ(sim.tick_count, 1u);
    EXPECT_EQ(sim.rng.ticks, 1u);

    world.steps.clear();
    // This tick goes from sub_tick 0 to 1, and the slot left at 8 by the first tick is the one
    // stepped now.
    sim.tick(); // inside the hour: no hourly jobs, no growth
    EXPECT_EQ(world.steps, (std::vector<std::string>{"vehicle 8", "planes", "ships", "projects"}));
}

TEST(Simulation, TheTickRunsTheEconomysGoldenYear) {
    std::vector<std::string> log;
    vlm::test::GoldenWorld world;
    // The World writes its lines into this shared log, and the test adds its loan line through the
    // same object, so the final comparison covers both in the order they happened.
    world.log = &log;
    const RuleOptions options;
    const GameState start = vlm::test::golden_start(world, options);
    vlm::test::GoldenWatch watch(start);
    Simulation sim(start, world, Rng(7, RngClock::game), options);
    while (!vlm::test::golden_done(sim.state)) {
        // Must be an ASSERT: a finished game no longer changes its state, so the loop would not
        // reach its end condition if the test went on.
        ASSERT_EQ(sim.tick(), Outcome::running);
        if (vlm::test::golden_loan_time(sim.state)) {
            const cmd::Result loan = sim.execute_now(cmd::LoanTake{1'000'000, 1}, false);
            // The loan runs between ticks and is logged before the watch receives the tick's
            // events, which fixes the place of this line in the golden log.
            world.line(sim.state, fmt::format("loan refusal 0 result {} interest {} cash {}",
                                              static_cast<int>(loan.code), loan.amount, sim.state.cash));
        }
        watch.after_tick(world, sim.state, sim.take_events());
    }
    EXPECT_EQ(log, vlm::test::golden_lines);
    ASSERT_EQ(sim.journal.size(), 1u);
    // 10 hours of 312 ticks make 3120. A command run between ticks is stamped with the number of
    // ticks already done.
    EXPECT_EQ(sim.journal[0].tick, 3120u); // after the tick that reached 10:00
}

TEST(Simulation, TheNetworkFollowsTheRuleOptions) {
    vlm::sim::World world;
    RuleOptions options;
    options.tweak_unlimited_catalogue = true;
    options.tweak_no_tax = true;
    Simulation sim(start_state(), world, Rng(1, RngClock::game), options);
    vlm::sim::transport::Network network;
    // Attaching hands the rule options to the network. The hooks and the modern flag are set
    // afterwards on purpose, to show that later changes reach an already attached network too.
    sim.attach(&network, nullptr);
    EXPECT_TRUE(network.rules.tweak_no_tax);
    EXPECT_TRUE(network.layers.unlimited);
    vlm::test::FakeHooks hooks;
    sim.set_mod_hooks(&hooks);
    sim.set_modern(true);
    EXPECT_EQ(network.rules.mod_hooks, &hooks);
    EXPECT_TRUE(network.rules.modern);
    EXPECT_EQ(sim.target().network, &network);
}

TEST(Simulation, VehicleSlotsRunRoundRobin) {
    StepWorld world;
    Simulation sim = make_sim(world);
    std::vector<std::string> expected;
    // There are 52 slots, 0 to 51, so the 53rd tick is the first to show the wrap back to slot 0.
    for (int i = 0; i < 53; ++i) {
        sim.tick();
        expected.push_back(fmt::format("vehicle {}", i % 52));
    }
    std::vector<std::string> stepped;
    // Planes, ships and projects are recorded in the same list on each tick, so they are filtered
    // out before comparing.
    for (const auto& step : world.steps)
        if (step.starts_with("vehicle")) stepped.push_back(step);
    EXPECT_EQ(stepped, expected);
}

TEST(Simulation, AFinishedGameStaysFrozen) {
    StepWorld world;
    Simulation sim = make_sim(world);
    sim.tick();
    sim.outcome = Outcome::won;
    // Taken after the outcome is set, so the comparison below shows that neither tick nor
    // run_ticks moves the clock, the slot or the random counter of a finished game.
    const GameState before = sim.state;
    const auto rng_before = sim.rng.ticks;
    EXPECT_EQ(sim.tick(), Outcome::won);
    EXPECT_EQ(sim.run_ticks(100), Outcome::won);
    EXPECT_EQ(sim.state, before);
    EXPECT_EQ(sim.tick_count, 1u);
    EXPECT_EQ(sim.rng.ticks, rng_before);
}

TEST(Simulation, AnImpossibleStateEndsTheGameBeforeAnySlotIsStepped) {
    struct Case {
        std::string name;
        void (*spoil)(GameState&);
    };
    const Case cases[] = {
        {"vehicle slot", [](GameState& s) { s.vehicle_slot = 60; }},
        {"ship index", [](GameState& s) { s.ships.ship_current = 5; }},
        {"month", [](GameState& s) { s.month = 13; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepWorld world;
        GameState s = start_state();
        c.spoil(s);
        Simulation sim = make_sim(world, s);
        // The constructor has already checked the state: the outcome is invalid before the first
        // tick, and that tick then does no World step.
        EXPECT_EQ(sim.outcome, Outcome::invalid_state);
        EXPECT_EQ(sim.tick(), Outcome::invalid_state);
        EXPECT_TRUE(world.steps.empty());
    }

    // A state changed after the simulation was built is checked again when the models attach.
    StepWorld world;
    Simulation sim = make_sim(world);
    // 52 is the first value past the last slot, 51. The game starts at sub_tick 1, so the tick
    // below turns no hour and the hourly check cannot be what catches it.
    sim.state.vehicle_slot = 52;
    // Attaching checks the state even when both models are null.
    sim.attach(nullptr, nullptr);
    EXPECT_EQ(sim.tick(), Outcome::invalid_state);
    EXPECT_TRUE(world.steps.empty());
}

TEST(Simulation, TheHourlyCheckEndsTheTickRightAfterTheClock) {
    StepWorld world;
    GameState s = start_state();
    s.sub_tick = 311;
    Simulation sim = make_sim(world, s);
    // Set after construction because the constructor would refuse it at once, and the check at the
    // new hour would not be reached.
    sim.state.ships.ship_current = -1; // spoiled between ticks, seen at the new hour
    EXPECT_EQ(sim.tick(), Outcome::invalid_state);
    EXPECT_TRUE(world.steps.empty()); // no hourly jobs, no World steps
    // The clock has moved on and the tick is counted, but the slot is not advanced. This differs
    // from a tick on an already finished game, which counts nothing.
    EXPECT_EQ(sim.state.hour, 1);
    EXPECT_EQ(sim.state.vehicle_slot, 0);
    EXPECT_EQ(sim.tick_count, 1u);
    EXPECT_EQ(sim.rng.ticks, 1u);
}

TEST(Simulation, AnErrorInsideATickEndsTheGameInsteadOfLeavingIt) {
    StepWorld world;
    world.throw_in_growth = true;
    GameState s = start_state();
    // Growth runs at sub-hour 0, so the tick has to cross into a new hour to reach the throwing
    // step.
    s.sub_tick = 311;
    Simulation sim = make_sim(world, s);
    Outcome outcome = Outcome::running;
    EXPECT_NO_THROW(outcome = sim.tick());
    EXPECT_EQ(outcome, Outcome::invalid_state);
    EXPECT_EQ(sim.tick_count, 1u);
    // The steps before growth were recorded before the error, so the list is emptied to show that
    // the next tick adds none.
    world.steps.clear();
    EXPECT_EQ(sim.tick(), Outcome::invalid_state);
    EXPECT_TRUE(world.steps.empty());
}

// Commands told apart by their slot field; what they answer does not matter to the queue.
cmd::Command repay(int slot) {
    return cmd::LoanRepay{slot};
}

std::vector<std::pair<std::uint64_t, int>> journal_of(const Simulation& sim) {
    std::vector<std::pair<std::uint64_t, int>> out;
    // Works for journals that hold nothing but repay commands: std::get throws on another command
    // type.
    for (const auto& issued : sim.journal)
        out.emplace_back(issued.tick, std::get<cmd::LoanRepay>(issued.command).slot);
    return out;
}

TEST(Simulation, TheQueueRunsCommandsByTickInOrderOfArrival) {
    vlm::sim::World world;
    Simulation sim = make_sim(world);
    // Ticks 0 to 4 have now run and the current tick is 5, the earliest that schedule still
    // accepts.
    sim.run_ticks(5);
    EXPECT_FALSE(sim.schedule({4, false, repay(9)})); // tick 4 has run
    EXPECT_TRUE(sim.schedule({7, false, repay(2)}));
    EXPECT_TRUE(sim.schedule({5, false, repay(0)})); // the current tick: runs in the next one
    EXPECT_TRUE(sim.schedule({7, false, repay(3)}));
    EXPECT_TRUE(sim.schedule({5, false, repay(1)}));
    // A mod's command waits behind the commands of its own tick, not behind later ones.
    sim.submit(repay(4), false);
    // Four accepted schedules and one submit; the refused command for tick 4 was not queued.
    EXPECT_EQ(sim.queue.size(), 5u);

    // Runs tick 5: commands 0 and 1 in order of arrival, then the submitted 4, which was stamped
    // with tick 5. Those for tick 7 stay queued although 2 arrived first.
    sim.tick();
    EXPECT_EQ(journal_of(sim), (std::vector<std::pair<std::uint64_t, int>>{{5, 0}, {5, 1}, {5, 4}}));
    // Ticks 6 and 7. Nothing is due in 6, and 7 runs 2 before 3.
    sim.run_ticks(2);
    EXPECT_EQ(journal_of(sim), (std::vector<std::pair<std::uint64_t, int>>{{5, 0}, {5, 1}, {5, 4}, {7, 2}, {7, 3}}));
    // Taking the executed commands empties that list, so a second call returns nothing.
    EXPECT_EQ(sim.take_executed().size(), 5u);
    EXPECT_TRUE(sim.take_executed().empty());
}

TEST(Simulation, ReplayPlaybackRefusesPlayerAndModCommands) {
    vlm::sim::World world;
    Simulation sim = make_sim(world);
    sim.replay_lock = true;
    const cmd::Result result = sim.execute_now(cmd::BankOpen{}, false);
    // The lock refuses before the command runs, so it leaves no journal entry, unlike a command
    // refused by its own rules.
    EXPECT_EQ(result.code, cmd::Code::replay_locked);
    EXPECT_EQ(result.index, -1);
    sim.submit(cmd::BankOpen{}, false);
    EXPECT_TRUE(sim.queue.empty());
    EXPECT_TRUE(sim.journal.empty());
    // Scheduled commands still run.
    EXPECT_TRUE(sim.schedule({0, false, repay(1)}));
    sim.tick();
    EXPECT_EQ(sim.journal.size(), 1u);
}

TEST(Simulation, AReplayedCommandSeesTheRandomCounterOfItsLiveRun) {
    // The bank's opening filter runs inside the command and shows the counter it sees.
    struct Run {
        // Hooks and world come before sim so that they are destroyed after it. The filter captures
        // this, so a Run must stay where it was built.
        vlm::test::FakeHooks hooks;
        vlm::sim::World world;
        Simulation sim = make_sim(world);
        std::vector<std::int16_t> seen;
        Run() {
            sim.state.fast_forward = true;
            hooks.set_subscribed(HookId::economy_bank_open, true);
            hooks.filter = [this](HookId id, std::int64_t value, std::span<const std::int64_t>) {
                // Notes the counter and passes the value on unchanged, so listening does not alter
                // the command's result.
                if (id == HookId::economy_bank_open) seen.push_back(sim.rng.actions);
                return value;
            };
            sim.set_mod_hooks(&hooks);
        }
    };
    Run live;
    live.sim.run_ticks(10);
    live.sim.execute_now(cmd::BankOpen{}, false);
    live.sim.run_ticks(5);

    Run replay;
    // The live command was journaled with tick 10. Scheduled with that stamp, it runs inside the
    // eleventh tick, and must do so before that tick advances the counter, or it would see 11
    // instead of 10.
    for (const auto& issued : live.sim.journal)
        ASSERT_TRUE(replay.sim.schedule(issued));
    // 15 ticks match the live run's 10 and 5, so both end states can be compared.
    replay.sim.run_ticks(15);
    ASSERT_EQ(live.seen.size(), 1u);
    EXPECT_EQ(live.seen, (std::vector<std::int16_t>{10}));
    EXPECT_EQ(replay.seen, live.seen);
    EXPECT_EQ(replay.sim.state, live.sim.state);
    // The random counters are kept beside the state, not in it, so they need their own comparison.
    EXPECT_EQ(replay.sim.rng.actions, live.sim.rng.actions);
}

TEST(Simulation, OnlyASuccessfulPaidCommandPostsItsHook) {
    struct Case {
        cmd::LoanTake loan;
        bool free;
        bool posted;
    };
    // A paid loan posts its hook, the same loan marked free does not, and a loan of 0 is refused
    // and posts nothing.
    const Case cases[] = {{{100'000, 1}, false, true}, {{100'000, 1}, true, false}, {{0, 1}, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loan.amount);
        vlm::sim::World world;
        GameState s = start_state();
        s.hour = 10; // the bank is open
        Simulation sim = make_sim(world, s);
        vlm::test::FakeHooks hooks;
        hooks.set_subscribed(HookId::economy_loan_taken, true);
        sim.set_mod_hooks(&hooks);
        const cmd::Result result = sim.execute_now(c.loan, c.free);
        // An ASSERT because the first queue entry is read next. The command ran outside a tick, so
        // its hook is still waiting in the queue.
        ASSERT_EQ(hooks.queue().size(), c.posted ? 1u : 0u) << vlm::sim::cmd::code_name(result.code);
        if (c.posted) {
            EXPECT_EQ(hooks.queue()[0].args, (std::array<std::int64_t, 4>{result.index, 100'000, result.amount, 0}));
            EXPECT_GT(result.amount, 0);
        }
        EXPECT_EQ(sim.journal.size(), 1u); // refused commands are journaled too
    }
}

TEST(Simulation, DryRunsLeaveTheGameAndTheModsAlone) {
    vlm::sim::World world;
    GameState s = start_state();
    s.hour = 10;
    Simulation sim = make_sim(world, s);
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::economy_loan_taken, true);
    sim.set_mod_hooks(&hooks);
    const GameState before = sim.state;
    std::int64_t copy_cash = 0;
    const cmd::Result result =
        sim.preview(cmd::LoanTake{100'000, 1}, false, [&](cmd::Target& copy) { copy_cash = copy.state->cash; });
    EXPECT_EQ(result.code, cmd::Code::ok);
    EXPECT_GT(copy_cash, before.cash);
    EXPECT_EQ(sim.try_command(cmd::LoanTake{100'000, 1}, false).code, cmd::Code::ok);
    EXPECT_EQ(sim.state, before);
    EXPECT_TRUE(sim.journal.empty());
    EXPECT_TRUE(sim.take_executed().empty());
    EXPECT_TRUE(hooks.queue().empty());
    // The dry runs must leave the hooks' suspension count at zero when they return.
    EXPECT_EQ(hooks.suspended, 0);
}

TEST(Simulation, TheNewFiscalYearPostsTheTimeHooksInOrder) {
    vlm::sim::World world;
    GameState s = start_state();
    s.month = 3;
    // One sub-tick before midnight of 31 March, so a single tick turns the hour, day, week, month
    // and fiscal year together.
    s.day = 31;
    s.hour = 23;
    s.sub_tick = 311;
    s.weekday = 6;
    Simulation sim = make_sim(world, s);
    vlm::test::FakeHooks hooks;
    for (const auto id : {HookId::time_hour, HookId::time_day, HookId::time_week, HookId::time_month,
                          HookId::time_season, HookId::time_fiscal_year})
        hooks.set_subscribed(id, true);
    sim.set_mod_hooks(&hooks);
    sim.tick();
    std::vector<std::string> names;
    // The hooks posted during the tick have been delivered by its end, so they are read here
    // rather than from the queue. Each event carries four arguments, with 0 in the places it does
    // not use.
    for (const auto& event : hooks.delivered)
        names.push_back(fmt::format("{} {}", vlm::sim::hook_name(event.id), fmt::join(event.args, ",")));
    // March and April share a season, so no season hook.
    const std::vector<std::string> expected = {"time.hour 1,4,1,0", "time.week 1,4,1,0", "time.day 1,4,1,0",
                                               "time.month 1,4,0,0", "time.fiscal_year 1,0,0,0"};
    EXPECT_EQ(names, expected);
}

TEST(Simulation, TheModsDecideTheGameEndOnlyWithinItsOutcomes) {
    struct Case {
        std::int64_t cash;
        std::int64_t answer;
        Outcome outcome;
        std::vector<std::string> ends; ///< the end events of the tick, then the end hooks delivered
    };
    constexpr std::int64_t rich = 10'000'000, bankrupt = -5;
    // Answers 0, 1 and 2 mean running, won and lost. A valid answer overrides the check's own
    // result: a bankrupt game goes on with 0 and is even won with 1.
    const Case cases[] = {
        {rich, 1, Outcome::won, {"event 8 10000000 0", "game.won 10000000"}},
        // 258 is 2 when cut to 8 bits; outside the filter's range the check's own outcome stands.
        {rich, 258, Outcome::running, {}},
        {rich, -1, Outcome::running, {}},
        {bankrupt, 2, Outcome::lost, {"event 9 -5 0", "game.lost -5,0"}},
        {bankrupt, 0, Outcome::running, {}},
        {bankrupt, 1, Outcome::won, {"event 8 -5 0", "game.won -5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("cash {} answer {}", c.cash, c.answer));
        vlm::sim::World world;
        GameState s = start_state();
        s.sub_tick = 311;
        s.cash = c.cash;
        Simulation sim = make_sim(world, s);
        vlm::test::FakeHooks hooks;
        for (const auto id : {HookId::game_end_check, HookId::game_won, HookId::game_lost})
            hooks.set_subscribed(id, true);
        hooks.filter = [&](HookId id, std::int64_t value, std::span<const std::int64_t>) {
            // Just the end check gets the case's answer; other filtered values pass through
            // unchanged.
            return id == HookId::game_end_check ? c.answer : value;
        };
        sim.set_mod_hooks(&hooks);
        EXPECT_EQ(sim.tick(), c.outcome);
        std::vector<std::string> ends;
        // Turning the hour may raise other events, so just the two end kinds are kept.
        for (const auto& e : sim.take_events())
            if (e.kind == vlm::sim::EventKind::won || e.kind == vlm::sim::EventKind::lost)
                ends.push_back(fmt::format("event {} {} {}", fmt::underlying(e.kind), e.a, e.b));
        // game.lost is printed with its first two arguments and game.won with one, so the unused
        // places do not show up in the expected text.
        for (const auto& event : hooks.delivered)
            ends.push_back(fmt::format(
                "{} {}", vlm::sim::hook_name(event.id),
                fmt::join(event.args.begin(), event.args.begin() + (event.id == HookId::game_lost ? 2 : 1), ",")));
        EXPECT_EQ(ends, c.ends);
    }
}

} // namespace
