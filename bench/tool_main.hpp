#pragma once
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

#include <benchmark/benchmark.h>

namespace vlm::bench {

/// The main of a benchmark program that is also the helper tool its peers' runs call: `helper`
/// answers the program's own sub-commands with an exit code (a failure it throws is printed with
/// the program's name and exits 1), or nullopt when the arguments are not one of them; then the
/// registered benchmarks run.
inline int main_with_helper(int argc, char** argv, const char* program,
                            const std::function<std::optional<int>(int, char**)>& helper) {
    try {
        if (const std::optional<int> code = helper(argc, argv)) return *code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vlm::bench
