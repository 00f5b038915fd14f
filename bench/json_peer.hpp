#pragma once
// What the JSON benchmarks share: a made-up command journal of any size, python3's json module
// (its C accelerator) timed on the same text, and a loop that reports our median against it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/formats/json.hpp>

namespace vlm::bench {

/// A journal of `entries` commands, about 130 bytes each as compact text: objects, arrays,
/// escaped and non-ASCII strings, numbers, booleans and nulls.
inline formats::Json make_journal(int entries) {
    using formats::Json;
    Json list = Json::array();
    for (int i = 0; i < entries; ++i) {
        Json entry = Json::object();
        entry.set("tick", Json::from_int(std::int64_t{i} * 2808 + 17));
        entry.set("cmd", Json::from_string(i % 3 == 0 ? "loan_take" : i % 3 == 1 ? "build_track" : "rename_station"));
        entry.set("name", Json::from_string("Bahnhof Süd \"" + std::to_string(i) + "\"\t\\ Nord"));
        entry.set("amount", Json::from_int(-500'000 + i * 37));
        entry.set("free", Json::from_bool(i % 5 == 0));
        Json cells = Json::array();
        for (int c = 0; c < 6; ++c)
            cells.push_back(Json::from_int((i * 7 + c * 13) % 4096));
        entry.set("cells", std::move(cells));
        entry.set("note", Json());
        list.push_back(std::move(entry));
    }
    Json document = Json::object();
    document.set("format", Json::from_string("velmora-journal"));
    document.set("version", Json::from_int(1));
    document.set("commands", std::move(list));
    return document;
}

/// The output of a shell command; throws when it cannot run or fails.
inline std::string command_output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

/// Python's median seconds over `runs` of json.loads of the text already decoded and of
/// json.dumps compact and without ASCII escapes; both exclude the interpreter's start.
struct PythonTimes {
    double loads = 0;
    double dumps = 0;
    double loads_cpu = 0; ///< the same in processor seconds, which a busy machine disturbs less
    double dumps_cpu = 0;
};

inline PythonTimes python_times(const std::filesystem::path& document, int runs) {
    const std::string script = "import json, sys, time\n"
                               "text = open(sys.argv[1], encoding='utf-8').read()\n"
                               "value = json.loads(text)\n"
                               "def median(work, clock):\n"
                               "    seconds = []\n"
                               "    for _ in range(int(sys.argv[2])):\n"
                               "        start = clock()\n"
                               "        work()\n"
                               "        seconds.append(clock() - start)\n"
                               "    return sorted(seconds)[len(seconds) // 2]\n"
                               "loads = lambda: json.loads(text)\n"
                               "dumps = lambda: json.dumps(value, ensure_ascii=False, separators=(',', ':'))\n"
                               "print(median(loads, time.perf_counter), median(dumps, time.perf_counter),\n"
                               "      median(loads, time.process_time), median(dumps, time.process_time))\n";
    const auto script_path = document.parent_path() / "peer.py";
    std::ofstream(script_path) << script;
    const std::string out =
        command_output("python3 '" + script_path.string() + "' '" + document.string() + "' " + std::to_string(runs));
    PythonTimes times;
    if (std::sscanf(out.c_str(), "%lf %lf %lf %lf", &times.loads, &times.dumps, &times.loads_cpu, &times.dumps_cpu) !=
        4)
        throw std::runtime_error("the python3 peer answered: " + out);
    return times;
}

/// Runs the benchmark's loop, timing each pass, and reports our median over the peer's
/// seconds as `vs_python` (below 1 is faster than it).
template <typename Work>
void against(benchmark::State& state, double peer_seconds, std::size_t bytes, Work work) {
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["vs_python"] = seconds[seconds.size() / 2] / peer_seconds;
}

} // namespace vlm::bench
