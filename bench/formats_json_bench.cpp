// The JSON reader and writer against python3's json module (its C accelerator) on the same
// document, in one run. The document is a made-up command journal of 40,000 entries, about 5 MB
// of objects, arrays, escaped and non-ASCII strings, numbers, booleans and nulls.
// Each benchmark reports `vs_python`: our median time over python's (below 1 is faster than it).
//   Python times json.loads of the text already decoded, json.dumps compact and without ASCII
//   escapes; both exclude the interpreter's start. The document is written once to a scratch file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/formats/json.hpp>
#include <vlm/formats/json_writer.hpp>

#include "scratch_dir.hpp"

namespace {

using vlm::formats::Json;
using vlm::formats::JsonWriter;

constexpr int entries = 40'000;

Json make_document() {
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

const std::string& document_text() {
    static const std::string text = make_document().dump();
    return text;
}

// Python's median seconds for loads and dumps of the document.
struct PeerTimes {
    double loads = 0;
    double dumps = 0;
};

const PeerTimes& python_times() {
    static const PeerTimes times = [] {
        const vlm::bench::ScratchDir scratch("vlm-json-bench");
        std::ofstream(scratch / "doc.json", std::ios::binary) << document_text();
        std::ofstream(scratch / "peer.py") << "import json, sys, time\n"
                                              "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                              "value = json.loads(text)\n"
                                              "def median(work):\n"
                                              "    seconds = []\n"
                                              "    for _ in range(9):\n"
                                              "        start = time.perf_counter()\n"
                                              "        work()\n"
                                              "        seconds.append(time.perf_counter() - start)\n"
                                              "    return sorted(seconds)[len(seconds) // 2]\n"
                                              "print(median(lambda: json.loads(text)),\n"
                                              "      median(lambda: json.dumps(value, ensure_ascii=False, "
                                              "separators=(',', ':'))))\n";
        const std::string command =
            "python3 '" + (scratch / "peer.py").string() + "' '" + (scratch / "doc.json").string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) throw std::runtime_error("cannot run python3");
        PeerTimes peer;
        const int read = std::fscanf(pipe, "%lf %lf", &peer.loads, &peer.dumps);
        if (::pclose(pipe) != 0 || read != 2) throw std::runtime_error("the python3 peer failed");
        return peer;
    }();
    return times;
}

// Runs the benchmark's loop, timing each pass, and reports our median against the peer's.
template <typename Work>
void against(benchmark::State& state, double peer_seconds, Work work) {
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document_text().size()));
    state.counters["vs_python"] = seconds[seconds.size() / 2] / peer_seconds;
}

// Json::as_int of every number, so the writer gets what a command journal writer hands it.
void write_value(JsonWriter& out, const Json& value) {
    switch (value.kind()) {
    case Json::Kind::null:
        out.null();
        break;
    case Json::Kind::boolean:
        out.value(value.flag());
        break;
    case Json::Kind::number:
        out.value(value.as_int(0));
        break;
    case Json::Kind::string:
        out.value(value.text());
        break;
    case Json::Kind::array:
        out.begin_array();
        for (const Json& item : value.items())
            write_value(out, item);
        out.end_array();
        break;
    case Json::Kind::object:
        out.begin_object();
        for (std::size_t i = 0; i < value.keys().size(); ++i)
            write_value(out.key(value.keys()[i]), value.items()[i]);
        out.end_object();
        break;
    }
}

void BM_JsonParse(benchmark::State& state) {
    const std::string& text = document_text();
    against(state, python_times().loads, [&] { benchmark::DoNotOptimize(Json::parse(text)); });
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonDump(benchmark::State& state) {
    const Json document = Json::parse(document_text());
    against(state, python_times().dumps, [&] { benchmark::DoNotOptimize(document.dump()); });
}
BENCHMARK(BM_JsonDump)->Unit(benchmark::kMillisecond);

void BM_JsonWriter(benchmark::State& state) {
    const Json document = Json::parse(document_text());
    against(state, python_times().dumps, [&] {
        JsonWriter out;
        write_value(out, document);
        if (out.text.size() != document_text().size()) throw std::logic_error("the writer wrote another document");
        benchmark::DoNotOptimize(out.text);
    });
}
BENCHMARK(BM_JsonWriter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
