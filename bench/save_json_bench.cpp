// A sidecar-sized JSON document against python3's json module, in one run: a made-up command
// journal of 50 MB is parsed and printed compact (`vs_python` over json.loads + json.dumps; the
// print alone over json.dumps), and
// the peak memory of reading it is measured in a fresh process of each (`vs_python_memory`, our
// peak resident size over python's, both including the text itself).
//   The peaks come from python's resource module: its own after json.loads, and this program's
//   run with --parse-only as its child.
// `BM_SidecarReadPeakMemory` reads hostile sidecars of up to 64 MiB through the save set's folder
// reader, each in a child of its own, and reports the child's peak resident size against the bound
// a read must keep: 16 bytes per byte of text plus 64 MiB (`vs_bound`, below 1 keeps it).
#include <cstdio>
#include <utility>

#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

#include <optional>

#include <benchmark/benchmark.h>

#include "tool_main.hpp"

#include <vlm/core/os.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/sidecar.hpp>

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

// A piece of a document's text and the number of values it holds.
using Piece = std::pair<std::string, std::size_t>;

// The sidecar of a save folder: one array of the elements `element(i)` gives, up to `values` values
// in all or until the text would pass `bytes`.
template <typename Element>
std::uint64_t write_sidecar(const std::filesystem::path& folder, std::size_t values, std::uint64_t bytes,
                            Element element) {
    std::string text = "{\"many\":[";
    std::size_t count = 2;
    for (std::size_t i = 0; count < values; ++i) {
        const auto [piece, piece_values] = element(i);
        if (text.size() + piece.size() + 3 > bytes) break;
        if (i > 0) text += ',';
        text += piece;
        count += piece_values;
    }
    text += "]}";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "VELMORA.JSON", std::ios::binary) << text;
    return text.size();
}

// Peak resident kibibytes of this program reading the folder as its child. The child is started by
// a small python process: a child started straight from this one would carry this program's own
// peak as its start.
double read_peak_kib(const std::filesystem::path& folder) {
    const std::string script = "import resource, subprocess, sys\n"
                               "subprocess.run(sys.argv[1:], check=True)\n"
                               "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
    const std::string out =
        vlm::bench::command_output("python3 -c '" + script + "' '" + vlm::os::program_path().string() +
                                   "' --read-folder '" + folder.string() + "'");
    double kib = 0;
    if (std::sscanf(out.c_str(), "%lf", &kib) != 1) throw std::runtime_error("the peak probe answered: " + out);
    return kib;
}

void BM_SidecarReadPeakMemory(benchmark::State& state) {
    constexpr std::uint64_t limit_bytes = vlm::save::sidecar_max_bytes - 4096;
    constexpr std::size_t no_value_limit = static_cast<std::size_t>(-1);
    const std::size_t values = vlm::save::sidecar_max_values;
    const auto folder = scratch().dir / ("sidecar" + std::to_string(state.range(0)));
    std::uint64_t size = 0;
    switch (state.range(0)) {
    case 0: // 64 MiB of the smallest values: refused once the value limit is passed
        size = write_sidecar(folder, no_value_limit, limit_bytes, [](std::size_t) { return Piece{"0", 1}; });
        break;
    case 1: // the smallest values up to the limit, all read
        size = write_sidecar(folder, values, limit_bytes, [](std::size_t) { return Piece{"0", 1}; });
        break;
    case 2: // objects of one member, each of its own name: every name list is a list of its own
        size = write_sidecar(folder, values, limit_bytes, [](std::size_t i) {
            return Piece{"{\"k" + std::to_string(i) + "\":0}", 2};
        });
        break;
    case 3: // 64 MiB of long strings
        size = write_sidecar(folder, values, limit_bytes, [](std::size_t) {
            return Piece{"\"" + std::string(2000, 'x') + "\"", 1};
        });
        break;
    case 4: // an empty list: what the program itself takes
        size = write_sidecar(folder, 2, limit_bytes, [](std::size_t) { return Piece{"0", 1}; });
        break;
    default:
        throw std::logic_error("no such sidecar");
    }
    double kib = 0;
    for (auto _ : state)
        kib = read_peak_kib(folder);
    const double bound_kib = (16.0 * static_cast<double>(size) + 64.0 * 1024 * 1024) / 1024;
    state.counters["text_MiB"] = static_cast<double>(size) / (1024 * 1024);
    state.counters["peak_MiB"] = kib / 1024;
    state.counters["vs_bound"] = kib / bound_kib;
}
BENCHMARK(BM_SidecarReadPeakMemory)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return vlm::bench::main_with_helper(
        argc, argv, "save_json_bench", [](int count, char** words) -> std::optional<int> {
            // The child whose peak memory is measured: read the document and nothing
            // else.
            // A child whose peak memory is measured: read a save folder, whose
            // sidecar may be refused.
            if (count == 3 && std::string(words[1]) == "--read-folder") {
                vlm::save::IoReport report;
                try {
                    const auto set = vlm::save::SaveSet::read(words[2], vlm::save::SetKind::save, report);
                    benchmark::DoNotOptimize(set);
                } catch (const vlm::formats::FormatError& e) {
                    benchmark::DoNotOptimize(e);
                }
                return 0;
            }
            if (count == 3 && std::string(words[1]) == "--parse-only") {
                const std::string text = read_text(words[2]);
                const Json value = Json::parse(text);
                benchmark::DoNotOptimize(value);
                return value.is_object() ? 0 : 1;
            }
            return std::nullopt;
        });
}
