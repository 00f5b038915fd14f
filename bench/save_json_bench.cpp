// A sidecar-sized JSON document against python3's json module, in one run: a made-up command
// journal of 50 MB is parsed and printed compact (`vs_python` over json.loads + json.dumps; the
// print alone over json.dumps), and
// the peak memory of reading it is measured in a fresh process of each (`vs_python_memory`, our
// peak resident size over python's, both including the text itself).
//   The peaks come from python's resource module: its own after json.loads, and this program's
//   run with --parse-only as its child.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <optional>

#include <benchmark/benchmark.h>

#include "tool_main.hpp"

#include <vlm/core/os.hpp>
#include <vlm/save/json.hpp>

#include "json_peer.hpp"
#include "scratch_dir.hpp"

namespace {

using vlm::save::Json;

constexpr int entries = 310'000; // about 50 MB of compact text

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(std::filesystem::file_size(path), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw std::runtime_error("cannot read " + path);
    return text;
}

struct Scratch {
    vlm::bench::ScratchDir dir{"vlm-save-json-bench"};
    std::string text = vlm::bench::make_journal(entries).dump();
    std::string document = (dir / "doc.json").string();
    Scratch() { std::ofstream(document, std::ios::binary) << text; }
};

const Scratch& scratch() {
    static const Scratch made;
    return made;
}

// Peak resident kibibytes of reading the document: python's json.loads, or this program's parse.
double peak_kib(bool python) {
    const std::string script = "import json, resource, subprocess, sys\n"
                               "if sys.argv[1] == 'python':\n"
                               "    value = json.loads(open(sys.argv[2], encoding='utf-8').read())\n"
                               "    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"
                               "else:\n"
                               "    subprocess.run([sys.argv[3], '--parse-only', sys.argv[2]], check=True)\n"
                               "    print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
    const auto script_path = scratch().dir / "peak.py";
    std::ofstream(script_path) << script;
    const std::string out =
        vlm::bench::command_output("python3 '" + script_path.string() + "' " + (python ? "python" : "ours") + " '" +
                                   scratch().document + "' '" + vlm::os::program_path().string() + "'");
    double kib = 0;
    if (std::sscanf(out.c_str(), "%lf", &kib) != 1) throw std::runtime_error("the peak probe answered: " + out);
    return kib;
}

const vlm::bench::PythonTimes& python_times() {
    static const auto times = vlm::bench::python_times(scratch().document, 3);
    return times;
}

void print(const Json& value) {
    const std::string printed = value.dump();
    if (printed.size() != scratch().text.size()) throw std::logic_error("the document printed differently");
    benchmark::DoNotOptimize(printed);
}

void BM_SaveJsonParsePrint(benchmark::State& state) {
    const auto& peer = python_times();
    vlm::bench::against(state, peer.loads + peer.dumps, scratch().text.size(),
                        [&] { print(Json::parse(scratch().text)); });
}
BENCHMARK(BM_SaveJsonParsePrint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveJsonPrint(benchmark::State& state) {
    const Json value = Json::parse(scratch().text);
    vlm::bench::against(state, python_times().dumps, scratch().text.size(), [&] { print(value); });
}
BENCHMARK(BM_SaveJsonPrint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveJsonPeakMemory(benchmark::State& state) {
    double ours = 0, python = 0;
    for (auto _ : state) {
        ours = peak_kib(false);
        python = peak_kib(true);
    }
    state.counters["peak_MiB"] = ours / 1024;
    state.counters["python_peak_MiB"] = python / 1024;
    state.counters["text_MiB"] = static_cast<double>(scratch().text.size()) / (1024 * 1024);
    state.counters["vs_python_memory"] = ours / python;
}
BENCHMARK(BM_SaveJsonPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return vlm::bench::main_with_helper(argc, argv, "save_json_bench",
                                        [](int count, char** words) -> std::optional<int> {
                                            // The child whose peak memory is measured: read the document and nothing
                                            // else.
                                            if (count == 3 && std::string(words[1]) == "--parse-only") {
                                                const std::string text = read_text(words[2]);
                                                const Json value = Json::parse(text);
                                                benchmark::DoNotOptimize(value);
                                                return value.is_object() ? 0 : 1;
                                            }
                                            return std::nullopt;
                                        });
}
