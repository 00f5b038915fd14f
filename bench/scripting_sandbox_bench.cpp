/*
 * Times one Lua workload inside the sandbox and under the lua5.4 interpreter, and apart from that
 * the bare cost of a protected call with an empty body. Both script runs use the same text, whose
 * closing assert turns a wrong result into a reported error. The sandbox is built once, before the
 * timed loop, whereas each interpreter run also pays for process start.
 */
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include <benchmark/benchmark.h>

#include <vlm/scripting/sandbox.hpp>

#include "scratch_dir.hpp"

namespace {

// Loops, table inserts, table.sort, string building and gsub: the work of a busy mod hook.
constexpr const char* script = R"(
local t = {}
for i = 1, 200000 do t[#t + 1] = (i * 7919) % 100003 end
table.sort(t)
local parts = {}
for i = 1, 20000 do parts[#parts + 1] = tostring(t[i]) end
local s = table.concat(parts, ",")
local n = 0
s = s:gsub("%d+", function(d) n = n + 1 return d end)
local acc = 0
for i = 1, 1000000 do acc = acc + i % 7 end
assert(n == 20000 and acc > 0)
)";

vlm::scripting::SandboxConfig unbounded() {
    vlm::scripting::SandboxConfig config;
    config.mod_id = "bench";
    config.limits.instruction_budget = std::numeric_limits<std::uint64_t>::max();
    return config;
}

void BM_ScriptInSandbox(benchmark::State& state) {
    vlm::scripting::Sandbox sandbox(unbounded());
    for (auto _ : state) {
        // The same sandbox serves every iteration; the script declares all its variables local, so
        // a run leaves no globals of its own to the next.
        const auto result = sandbox.run("bench", script);
        if (result.status != vlm::scripting::CallStatus::ok) state.SkipWithError(result.message.c_str());
    }
}
BENCHMARK(BM_ScriptInSandbox)->Unit(benchmark::kMillisecond);

// The peer: Debian's lua5.4 interpreter on the same script, one process per run.
void BM_ScriptInDebianLua(benchmark::State& state) {
    vlm::bench::ScratchDir dir("scripting-bench");
    const auto path = dir.path() / "bench.lua";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // interpreter opens it.
    std::ofstream(path) << script;
    const std::string command = "lua5.4 '" + path.string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("lua5.4 failed (is it installed?)");
}
BENCHMARK(BM_ScriptInDebianLua)->Unit(benchmark::kMillisecond);

void BM_EmptyProtect(benchmark::State& state) {
    vlm::scripting::Sandbox sandbox(unbounded());
    const vlm::scripting::Sandbox::Body body = [](lua_State*) {};
    for (auto _ : state)
        benchmark::DoNotOptimize(sandbox.protect("empty", body));
}
BENCHMARK(BM_EmptyProtect);

} // namespace

BENCHMARK_MAIN();
