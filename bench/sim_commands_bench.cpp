/*
 * Times the dry run of a building placement and the search for a command that demolishes what
 * stands at a given spot, each against its own budget. Every benchmark sets up its map once,
 * clocks only the call under test and lets report turn the summed time into x_budget, where a
 * value above 1 means the mean call is over budget. The demolish cases share plan_at, which gives
 * the planner a callback for previewing commands. An unexpected result marks the run as failed.
 */
#include <chrono>

#include <benchmark/benchmark.h>

#include <vlm/sim/commands/demolish.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

#include "../tests/sim/building_fixture.hpp"
#include "../tests/sim/run_target.hpp"
#include "../tests/sim/station_fixture.hpp"

namespace {

namespace cmd = vlm::sim::cmd;

/// A building preview runs per mouse move; a demolish plan within a frame's fast-forward work.
constexpr double preview_budget_ms = 1.0;
constexpr double plan_budget_ms = 12.0;

// The empty TestBody makes the test fixture a concrete type, so it can be created here without a
// test runner.
struct BuildingMap : vlm::test::BuildingsOnMap {
    void TestBody() override {}
};

// Divides the total by the iterations and then by the budget: 30 ms over 10 iterations against a
// budget of 12 ms gives 0.25.
void report(benchmark::State& state, std::chrono::steady_clock::duration spent, double budget_ms) {
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["x_budget"] = ms / static_cast<double>(state.iterations()) / budget_ms;
}

void BM_TryBuildingPlace(benchmark::State& state) {
    BuildingMap m;
    m.goods(30, 20, 2);
    vlm::sim::World world;
    vlm::sim::Simulation sim(m.state, world, vlm::sim::Rng(1, vlm::sim::RngClock::game), m.network.rules);
    sim.attach(&m.network, &m.city);
    cmd::BuildingPlace place;
    place.tool = 12;
    place.x = 30;
    place.ys = 30 - 2 * BuildingMap::ground;
    place.view_level = BuildingMap::ground;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const cmd::Result r = sim.try_command(place, false);
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(r);
        // Each iteration asks for the same placement on the same map, so a refusal at any point
        // fails the run.
        if (r.code != cmd::Code::ok) state.SkipWithError("the placement was refused");
    }
    report(state, spent, preview_budget_ms);
}
BENCHMARK(BM_TryBuildingPlace)->Unit(benchmark::kMillisecond);

// The lambda holds its own copy of target, so the callback does not refer back to the caller's
// argument.
cmd::DryRun preview_on(const cmd::Target& target) {
    return [target](const cmd::Command& command) { return cmd::preview(command, target, false); };
}

void plan_at(benchmark::State& state, vlm::test::StationMap& m, int x, int ys, cmd::DemolishKind kind) {
    const cmd::Target target = vlm::test::target_of(m);
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const cmd::DemolishPlan plan = cmd::plan_demolish(m.network, nullptr, m.state, x, ys, 3,
                                                          cmd::DemolishScope::everything, preview_on(target));
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(plan);
        // Checking the kind as well as the command keeps the time of a plan for something else
        // from passing as this case's result.
        if (plan.kind != kind || !plan.command) state.SkipWithError("nothing planned");
    }
    report(state, spent, plan_budget_ms);
}

void BM_PlanDemolishStation(benchmark::State& state) {
    vlm::test::StationMap m;
    m.station();
    plan_at(state, m, 10, 22 - 6, cmd::DemolishKind::station);
}
BENCHMARK(BM_PlanDemolishStation)->Unit(benchmark::kMillisecond);

/// Each candidate drag before the one that takes the straight away runs on its own copy of the game.
void BM_PlanDemolishStraightTrack(benchmark::State& state) {
    vlm::test::StationMap m;
    m.row(40, 20, 3, 0x43);
    plan_at(state, m, 40, 22 - 6, cmd::DemolishKind::track);
}
BENCHMARK(BM_PlanDemolishStraightTrack)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
