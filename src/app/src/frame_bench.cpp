/*
 * Turns the clock marks of each frame into a sample in milliseconds and a run's samples into a
 * text table with average, 95th percentile and maximum per part.
 */
#include <vlm/app/frame_bench.hpp>

#include <algorithm>
#include <numeric>
#include <vector>

#include <fmt/format.h>

namespace vlm::app {

// The conversion ends where presenting begins, so the two never overlap, while the total runs from
// the frame's start. The marks are unsigned and must be taken in that order, or a difference would
// wrap around.
BenchSample FrameTimes::presented(double sim, double map, double ui) const {
    const std::uint64_t end = clock_->now();
    const auto ms = [](std::uint64_t from, std::uint64_t to) { return static_cast<double>(to - from) / 1e6; };
    return {sim, map, ui, ms(work_done_, converted_), ms(converted_, end), ms(start_, end)};
}

// Position counted from 1, rounded up: 20 samples give 19, 1 gives 1 and 0 gives 0. The caller
// subtracts 1 for the index, so it must not pass 0.
std::size_t p95_position(std::size_t count) {
    return std::min((95 * count + 99) / 100, count);
}

std::string bench_report(std::span<const BenchSample> samples, const render::Presentation& presentation,
                         std::int32_t speed) {
    std::string out = fmt::format("bench: {} frames, canvas {}x{} at zoom {} -> {}x{} pixels, game speed {}\n",
                                  samples.size(), presentation.canvas.width, presentation.canvas.height,
                                  presentation.scale, presentation.dest.width, presentation.dest.height, speed);
    out += "part         avg ms    p95 ms    max ms\n";
    // Without samples the average and the last value below do not exist, so the report ends after
    // its headings.
    if (samples.empty()) return out;
    struct Part {
        const char* name;
        double BenchSample::*field;
    };
    // clang-format off
    static constexpr Part parts[] = {
        {"sim", &BenchSample::sim},         {"map", &BenchSample::map},
        {"ui", &BenchSample::ui},           {"convert", &BenchSample::convert},
        {"present", &BenchSample::present}, {"total", &BenchSample::total},
    };
    // clang-format on
    std::vector<double> values(samples.size());
    for (const Part& part : parts) {
        std::transform(samples.begin(), samples.end(), values.begin(),
                       [&](const BenchSample& s) { return s.*part.field; });
        std::sort(values.begin(), values.end());
        const double average = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
        out += fmt::format("{:<10} {:>8.3f}  {:>8.3f}  {:>8.3f}\n", part.name, average,
                           values[p95_position(values.size()) - 1], values.back());
    }
    return out;
}

} // namespace vlm::app
