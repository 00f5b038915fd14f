#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <vlm/core/log.hpp>

#include "scratch_dir.hpp"

// What the benchmarks that time ours against a peer tool share.
namespace vlm::bench {

/// No log lines: what the benchmark prints is its figures.
inline void quiet_logs() {
    log::Config quiet;
    quiet.levels = "off";
    quiet.use_environment = false;
    log::init(quiet);
}

inline double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The seconds of each of `runs` calls of the work, which gets the run's number.
inline std::vector<double> times_of(int runs, const std::function<void(int)>& work) {
    std::vector<double> out;
    for (int i = 0; i < runs; ++i)
        out.push_back(seconds_of([&] { work(i); }));
    return out;
}

/// Both sides of a round, the first of them changing every round: the first of a pair waits for the
/// disk or the caches more often.
template <typename Ours, typename Peer>
void alternate(int round, const Ours& ours, const Peer& peer) {
    if (round % 2 == 0) {
        ours();
        peer();
    } else {
        peer();
        ours();
    }
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The whole file; a file that cannot be read ends the benchmark.
/// Prints a row timed against its budget: "<prefix><what>: min … ms median … ms, budget … ms,
/// median / budget …".
inline void print_budget_row(const char* prefix, const char* what, const std::vector<double>& seconds, double budget) {
    const double m = median(seconds);
    std::printf("%s%s: min %.6f ms median %.6f ms, budget %.6f ms, median / budget %.4f\n", prefix, what,
                *std::min_element(seconds.begin(), seconds.end()) * 1e3, m * 1e3, budget * 1e3, m / budget);
}

inline std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Runs a shell command line; a failing one ends the benchmark.
inline void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

} // namespace vlm::bench
