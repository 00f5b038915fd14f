// Scripts written to make one call as slow as they can: each runs as one protected call under
// the default limits, as a mod's hook would. Every call must end within half a second, and the
// plain endless loop is the yardstick of what one counted instruction costs.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/scripting/sandbox.hpp>

namespace {

struct Hostile {
    const char* name;
    const char* chunk;
};

// clang-format off
constexpr Hostile hostile[] = {
    {"plain_loop",        "while true do end"},
    {"pcall_error",       "while true do pcall(error, 'x') end"},
    {"pcall_error_table", "while true do pcall(error, {}) end"},
    {"pcall_bad_argument","while true do pcall(string.rep) end"},
    {"many_globals",      "for i = 1, 100000 do _G['x' .. i] = i string['x' .. i] = print end "
                          "while true do pcall(string.rep) end"},
    {"pcall_runtime",     "while true do pcall(function() return nil + 1 end) end"},
    {"xpcall_handler",    "local h = function(m) return m end while true do xpcall(error, h, 'x') end"},
    {"yield_loop",        "local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
                          "while true do co() end"},
    {"resume_loop",       "local co = coroutine.create(function() while true do coroutine.yield(1) end end) "
                          "while true do coroutine.resume(co) end"},
    {"wrap_error",        "while true do pcall(coroutine.wrap(function() error('x') end)) end"},
    {"wrap_return",       "while true do coroutine.wrap(function() end)() end"},
    {"hour_resumes",      "local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
                          "for i = 1, 1300000 do co() end"},
    {"close_errors",      "local c = setmetatable({}, {__close = function() error('x') end}) "
                          "while true do pcall(function() local a <close> = c local b <close> = c "
                          "local d <close> = c local e <close> = c end) end"},
    {"nested_pcall",      "local function f(n) if n == 0 then error('x') end pcall(f, n - 1) error('y') end "
                          "while true do pcall(f, 100) end"},
    {"deep_error",        "local function f(n) if n == 0 then error('x') end "
                          "string.gsub('a', 'a', function() f(n - 1) end) end while true do pcall(f, 190) end"},
    {"deep_yield",        "local function f(n) if n == 0 then coroutine.yield() else pcall(f, n - 1) end end "
                          "local co = coroutine.wrap(function() while true do f(190) end end) while true do co() end"},
    {"match_unwind",      "local s, p = ('a'):rep(190), ('a?'):rep(190) .. '%' while true do pcall(string.find, s, p) end"},
    {"handler_error",     "while true do xpcall(error, error) end"},
    {"require_broken",    "while true do pcall(require, 'broken') end"},
    {"string_fill",       "local t, i = {}, 0 while true do i = i + 1 t[i] = 'x' .. i end"},
    {"string_keys",       "local t = {} for i = 1, 400000 do t['x' .. i] = i end"},
    {"table_fill",        "local t, i = {}, 0 while true do i = i + 1 t[i] = {} end"},
    {"table_churn",       "while true do local t = {} end"},
    {"closure_churn",     "while true do local f = function() end end"},
    {"string_churn",      "local i = 0 while true do i = i + 1 local s = 'x' .. i end"},
    {"key_collisions",    "local t, k = {}, 131071 for j = 1, 1000000 do t[j * k] = j end"},
};
// clang-format on

void BM_Hostile(benchmark::State& state, const char* chunk) {
    vlm::scripting::SandboxConfig config;
    config.mod_id = "hostile";
    config.print_sink = [](std::string_view) {};
    // A module of 256 KiB of short statements with a syntax error at its end, compiled again by
    // every require.
    config.module_loader = [](std::string_view) -> std::optional<std::string> {
        std::string text;
        while (text.size() < 256 * 1024)
            text += "a=a+1 b=a.b ";
        return text + "(";
    };
    vlm::scripting::CallResult result;
    for (auto _ : state) {
        state.PauseTiming();
        vlm::scripting::Sandbox sandbox(config);
        state.ResumeTiming();
        result = sandbox.run("main.lua", chunk);
    }
    state.counters["instructions"] = static_cast<double>(result.instructions);
    state.counters["status"] = static_cast<double>(result.status);
}

const bool registered = [] {
    for (const auto& script : hostile) {
        auto* bench = benchmark::RegisterBenchmark(script.name, BM_Hostile, script.chunk);
        bench->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        // The yardstick, compared between builds: it runs a few times, and the fastest run is
        // the one least disturbed by other work on the machine.
        if (std::string(script.name) == "plain_loop")
            bench->Repetitions(9)->ReportAggregatesOnly(true)->ComputeStatistics(
                "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
