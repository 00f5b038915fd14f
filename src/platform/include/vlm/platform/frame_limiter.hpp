#pragma once
#include <cstdint>

namespace vlm::platform {

/// Where a frame loop's time comes from: a monotonic nanosecond tick and a sleep until a tick.
/// The program uses `steady_frame_clock`; tests hand in a clock they move themselves.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    /// Nanoseconds on a monotonic counter; only differences mean anything.
    virtual std::uint64_t now() = 0;
    /// Returns no earlier than `tick` (at once when it has passed).
    virtual void sleep_until(std::uint64_t tick) = 0;
};

/// The steady clock of the standard library; shared, stateless.
FrameClock& steady_frame_clock();

/// Paces a frame loop at a rate and measures the rate it achieves. At the end of every frame the
/// loop calls `wait`, which sleeps until the next frame is due. The next due time is counted
/// from the previous one, not from when the sleep ended, so the average rate stays exact; a loop
/// that fell behind starts a new schedule from now rather than running a burst of unpaced frames.
/// A rate of 0 means no pacing: `wait` only measures. Used by the one thread of its loop.
class FrameLimiter {
public:
    /// A rate of 0 or below: unlimited.
    explicit FrameLimiter(std::int32_t rate, FrameClock& clock = steady_frame_clock());

    /// Changes the period from the next `wait` on; the frame already due stays due.
    void set_rate(std::int32_t rate);

    /// Sleeps until the next frame is due (when paced), then counts the frame.
    void wait();

    std::uint32_t rate() const { return rate_; }
    /// 1,000,000,000 / rate nanoseconds; 0 when unlimited.
    std::uint64_t period() const { return period_; }
    /// Tick at which the next frame may begin.
    std::uint64_t next_due() const { return next_due_; }
    /// Frames per second over the last closed half-second window; 0 until one has closed.
    double fps() const { return fps_; }
    /// Milliseconds between the two most recent `wait` calls.
    double frame_ms() const { return frame_ms_; }
    std::uint64_t total_frames() const { return total_frames_; }

private:
    FrameClock* clock_;
    std::uint32_t rate_ = 0;
    std::uint64_t period_ = 0;
    std::uint64_t next_due_ = 0;
    std::uint64_t last_ = 0;
    std::uint64_t window_start_ = 0;
    std::uint64_t window_frames_ = 0;
    std::uint64_t total_frames_ = 0;
    double fps_ = 0;
    double frame_ms_ = 0;
};

} // namespace vlm::platform
