// One window of 40 records (buttons and panels with labels, lines, click areas and texts in all
// four fonts) drawn onto a 640 x 480 frame, as the desktop draws every original window; the
// window drawing should stay within 30 microseconds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/fmt_renderer.hpp>

namespace {

using vlm::formats::BitmapFont;
using vlm::formats::FmtClass;
using vlm::formats::FmtRecord;
using vlm::formats::FontVariant;

// Fills 96 * rows bytes, 1,536 for 16 rows. The pattern i * 37 alone would repeat after 256 bytes;
// adding i / rows shifts it, so with 16 rows byte 0 is 0 and byte 256 is 16.
BitmapFont make_font(FontVariant variant, std::uint32_t rows) {
    std::vector<std::uint8_t> bytes(96 * rows);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + i / rows);
    return BitmapFont("bench", variant, rows, std::move(bytes));
}

// The kind is derived from the code here, so the two cannot disagree.
FmtRecord record(char code, std::vector<std::int32_t> numbers, std::string text = {}) {
    FmtRecord r;
    r.code = code;
    r.kind = vlm::formats::fmt_code_class(code);
    r.numbers = std::move(numbers);
    r.text = std::move(text);
    return r;
}

// 12 boxes, 6 lines, 4 areas and 18 texts make the forty; `mixed_records` samples by position, so
// the order of these groups decides its mix.
vlm::formats::R9Fmt forty_records() {
    vlm::formats::FmtWindow window;
    window.width = 400;
    window.height = 300;
    const char boxes[] = {'A', 'B', 'C', 'D', 'E', 'b'};
    // Three columns by four rows, going through the six codes twice: i = 7 is a 'B' at (130, 70).
    for (int i = 0; i < 12; ++i)
        window.records.push_back(record(boxes[i % 6], {10 + (i % 3) * 120, 10 + (i / 3) * 30, 110, 24}, "Button"));
    for (int i = 0; i < 6; ++i)
        window.records.push_back(record('L', {10, 140 + i * 4, 390, 140 + i * 4, i, i % 3}));
    for (int i = 0; i < 4; ++i)
        window.records.push_back(record('M', {10 + i * 90, 170, 80, 20}));
    const char texts[] = {'0', '1', '3', '4', '5', '6', '7'};
    // Two columns by nine rows; the last, i = 17, is a '4' at (200, 283), still inside the height
    // of 300.
    for (int i = 0; i < 18; ++i)
        window.records.push_back(record(texts[i % 7], {10 + (i % 2) * 190, 195 + (i / 2) * 11}, "Station report 1994"));
    vlm::formats::R9Fmt fmt;
    fmt.windows.push_back(std::move(window));
    return fmt;
}

/// A window of `count` records in the mix of the forty: fewer are taken evenly from them, more
/// repeat them.
vlm::formats::R9Fmt mixed_records(std::size_t count) {
    // The pattern refers to `forty` while the copy is cleared and refilled; clearing `forty`
    // itself would empty the pattern.
    const auto forty = forty_records();
    const auto& pattern = forty.windows[0].records;
    vlm::formats::R9Fmt fmt = forty;
    auto& records = fmt.windows[0].records;
    records.clear();
    // A count of 10 takes records 0, 4, 8 up to 36; a count of 80 goes through all forty twice. A
    // count of 0 gives an empty window, as the division is never reached.
    for (std::size_t k = 0; k < count; ++k)
        records.push_back(pattern[(count < pattern.size() ? k * pattern.size() / count : k) % pattern.size()]);
    return fmt;
}

struct Fonts {
    BitmapFont large16 = make_font(FontVariant::large, 16);
    BitmapFont small16 = make_font(FontVariant::small, 16);
    BitmapFont large8 = make_font(FontVariant::large, 8);
    BitmapFont small8 = make_font(FontVariant::small, 8);
};

// The renderer is given pointers to `fmt` and the fonts, so both must outlive the loop; the
// callers' temporary window set lives until this call returns.
void draw_window(benchmark::State& state, const vlm::formats::R9Fmt& fmt) {
    const Fonts fonts;
    const vlm::ui::FmtRenderer renderer{&fmt, {&fonts.large16, &fonts.small16, &fonts.large8, &fonts.small8}, nullptr};
    vlm::render::Framebuffer8 fb({640, 480});
    vlm::ui::Canvas canvas(fb);
    for (auto _ : state) {
        // (120, 90) centres the 400 x 300 window on the 640 x 480 frame.
        auto drawn = renderer.draw(canvas, 0, 120, 90);
        benchmark::DoNotOptimize(drawn.hits.data());
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    state.counters["records"] = static_cast<double>(fmt.windows[0].records.size());
}

void BM_FmtRendererDraw(benchmark::State& state) {
    draw_window(state, forty_records());
}
BENCHMARK(BM_FmtRendererDraw)->Unit(benchmark::kMicrosecond);

/// The growth with the number of records, beyond the window's frame and background.
void BM_FmtRendererDrawByRecords(benchmark::State& state) {
    draw_window(state, mixed_records(static_cast<std::size_t>(state.range(0))));
    state.SetComplexityN(state.range(0));
}
// The oN fit is a line through zero, so the fixed cost of frame and background shows up in the
// reported RMS error.
BENCHMARK(BM_FmtRendererDrawByRecords)
    ->ArgName("records")
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Arg(160)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
