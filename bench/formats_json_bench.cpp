// The JSON reader and writer against python3's json module (its C accelerator) on the same
// document, in one run. The document is a made-up command journal of 40,000 entries, about 5 MB
// of objects, arrays, escaped and non-ASCII strings, numbers, booleans and nulls.
// Each benchmark reports `vs_python`: our median time over python's (below 1 is faster than it).
//   Python times json.loads of the text already decoded, json.dumps compact and without ASCII
//   escapes; both exclude the interpreter's start. The document is written once to a scratch file.
#include <fstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include <vlm/formats/json.hpp>
#include <vlm/formats/json_writer.hpp>

#include "json_peer.hpp"
#include "scratch_dir.hpp"

namespace {

using vlm::formats::Json;
using vlm::formats::JsonWriter;

constexpr int entries = 40'000;

const std::string& document_text() {
    static const std::string text = vlm::bench::make_journal(entries).dump();
    return text;
}

const vlm::bench::PythonTimes& python_times() {
    static const vlm::bench::PythonTimes times = [] {
        const vlm::bench::ScratchDir scratch("vlm-json-bench");
        std::ofstream(scratch / "doc.json", std::ios::binary) << document_text();
        return vlm::bench::python_times(scratch / "doc.json", 9);
    }();
    return times;
}

template <typename Work>
void against(benchmark::State& state, double peer_seconds, Work work) {
    vlm::bench::against(state, peer_seconds, document_text().size(), work);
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
