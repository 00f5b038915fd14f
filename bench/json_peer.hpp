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

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

/// python3's json.loads + json.dumps of one document as a process that runs one pass whenever it is
/// asked, so that a benchmark can time its passes in turn with its own and both meet the same load.
class PythonPeer {
public:
    /// The seconds of one pass, on the clock and of processor time.
    struct Pass {
        double wall = 0;
        double cpu = 0;
    };

    explicit PythonPeer(const std::filesystem::path& document) {
        static constexpr const char* script = "import json, sys, time\n"
                                              "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                              "while sys.stdin.readline():\n"
                                              "    wall, cpu = time.perf_counter(), time.process_time()\n"
                                              "    value = json.loads(text)\n"
                                              "    json.dumps(value, ensure_ascii=False, separators=(',', ':'))\n"
                                              "    print(time.perf_counter() - wall, time.process_time() - cpu,\n"
                                              "          flush=True)\n";
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("no pipes for python3");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        for (const int end : {to_child[0], to_child[1], from_child[0], from_child[1]})
            ::posix_spawn_file_actions_addclose(&actions, end);
        const std::string path = document.string();
        const char* args[] = {"python3", "-c", script, path.c_str(), nullptr};
        const int failed =
            ::posix_spawnp(&child_, "python3", &actions, nullptr, const_cast<char* const*>(args), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        requests_ = ::fdopen(to_child[1], "w");
        answers_ = ::fdopen(from_child[0], "r");
        if (failed != 0 || !requests_ || !answers_) throw std::runtime_error("cannot start python3");
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;
    ~PythonPeer() {
        std::fclose(requests_); // python3 ends at the end of its input
        std::fclose(answers_);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }

    Pass pass() {
        Pass times;
        if (std::fputs("\n", requests_) < 0 || std::fflush(requests_) != 0 ||
            std::fscanf(answers_, "%lf %lf", &times.wall, &times.cpu) != 2)
            throw std::runtime_error("the python3 peer stopped answering");
        return times;
    }

private:
    pid_t child_ = -1;
    FILE* requests_ = nullptr;
    FILE* answers_ = nullptr;
};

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
