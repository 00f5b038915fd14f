// The resolver over 1,000 mods with random dependencies, conflicts and load_after edges, the size
// of a very large mods folder; the whole resolution must stay well below a frame's budget.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/core/log.hpp>
#include <vlm/mods/resolver.hpp>

namespace {

std::vector<vlm::mods::Package> random_mods(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    const auto any = *vlm::mods::parse_version_range("*");
    const auto newer = *vlm::mods::parse_version_range(">=2.0.0");
    const auto id = [](std::size_t i) { return "mod_" + std::to_string(i); };
    std::vector<vlm::mods::Package> packages(count);
    for (std::size_t i = 0; i < count; ++i) {
        vlm::mods::ModManifest m;
        m.id = id(i);
        m.version = {1, static_cast<std::uint32_t>(rng() % 5), 0, {}};
        m.game = any;
        // Edges point to lower numbers mostly, so most mods load; a few point up and make cycles.
        const auto pick = [&]() { return rng() % 10 == 0 ? rng() % count : (i == 0 ? 0 : rng() % i); };
        for (auto d = rng() % 3; d > 0; --d)
            m.dependencies.push_back({id(pick()), rng() % 20 == 0 ? newer : any, rng() % 3 == 0});
        if (rng() % 25 == 0) m.conflicts.push_back({id(rng() % count), any});
        for (auto a = rng() % 3; a > 0; --a)
            m.load_after.push_back(id(pick()));
        packages[i].path = "/mods/" + m.id;
        packages[i].manifest = std::move(m);
    }
    return packages;
}

void BM_Resolve(benchmark::State& state) {
    vlm::log::Config quiet;
    quiet.use_environment = false;
    quiet.levels = "mods=off";
    vlm::log::init(quiet);
    const auto packages = random_mods(static_cast<std::size_t>(state.range(0)), 7);
    std::vector<const vlm::mods::Package*> pointers;
    for (const auto& p : packages)
        pointers.push_back(&p);
    vlm::mods::ResolveRequest request;
    request.game = vlm::mods::program_version();
    std::size_t loaded = 0;
    for (auto _ : state) {
        const auto resolution = vlm::mods::resolve(pointers, request);
        loaded = resolution.loaded.size();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["loaded"] = static_cast<double>(loaded);
}
BENCHMARK(BM_Resolve)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
