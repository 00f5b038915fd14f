#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <vlm/render/presentation.hpp>

namespace vlm::app {

/// The times of one frame in milliseconds, in the report's order: sim, map, ui, convert, present,
/// total.
struct BenchSample {
    double sim = 0;
    double map = 0;
    double ui = 0;
    double convert = 0;
    double present = 0;
    double total = 0;
};

/// The 1-based position of the 95th percentile among `count` sorted values: ceil(95 n / 100).
std::size_t p95_position(std::size_t count);

/// The frame benchmark's report: a header with the frames, the canvas, the zoom, the window pixels
/// and the game speed, a column line, and per part its average, 95th percentile and maximum.
std::string bench_report(std::span<const BenchSample> samples, const render::Presentation& presentation,
                         std::int32_t speed);

} // namespace vlm::app
