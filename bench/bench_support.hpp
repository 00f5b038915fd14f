#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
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
