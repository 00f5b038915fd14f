#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <vlm/platform/frame_limiter.hpp>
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

/// The time points of one iteration of the frame loop that a sample is made of, on the loop's
/// clock: the iteration's start, the end of the frame's work, of the conversion and of the present.
/// The total runs from this iteration's start, so neither the previous frame's drawing nor the
/// limiter's wait after it is counted.
class FrameTimes {
public:
    explicit FrameTimes(platform::FrameClock& clock = platform::steady_frame_clock()) : clock_(&clock) {}
    /// At the frame's start, when its elapsed time is taken.
    void start() { start_ = clock_->now(); }
    void work_done() { work_done_ = clock_->now(); }
    void converted() { converted_ = clock_->now(); }
    /// At the end of the present: the sample with the given sim, map and ui times.
    BenchSample presented(double sim, double map, double ui) const;

private:
    platform::FrameClock* clock_;
    std::uint64_t start_ = 0;
    std::uint64_t work_done_ = 0;
    std::uint64_t converted_ = 0;
};

/// The 1-based position of the 95th percentile among `count` sorted values: ceil(95 n / 100).
std::size_t p95_position(std::size_t count);

/// The frame benchmark's report: a header with the frames, the canvas, the zoom, the window pixels
/// and the game speed, a column line, and per part its average, 95th percentile and maximum.
std::string bench_report(std::span<const BenchSample> samples, const render::Presentation& presentation,
                         std::int32_t speed);

} // namespace vlm::app
