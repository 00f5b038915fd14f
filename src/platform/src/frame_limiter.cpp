/*
 * Paces a loop to a frame rate and measures what it reaches. The loop calls wait() once per frame:
 * it sleeps until the due time, sets the next one, then updates frame time and rate. Time comes
 * through FrameClock in nanoseconds, so another clock can stand in for the steady one.
 */
#include <vlm/platform/frame_limiter.hpp>

#include <chrono>
#include <thread>

namespace vlm::platform {

namespace {

class SteadyFrameClock final : public FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    std::uint64_t now() override {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    }

    void sleep_until(std::uint64_t tick) override {
        // sleep_until on the steady clock wakes at the due time, not a rounded millisecond after.
        std::this_thread::sleep_until(
            Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(tick))));
    }
};

constexpr std::uint64_t kSecond = 1'000'000'000;
// The measuring window: half a second.
constexpr std::uint64_t kWindow = kSecond / 2;

} // namespace

FrameClock& steady_frame_clock() {
    static SteadyFrameClock clock;
    return clock;
}

FrameLimiter::FrameLimiter(std::int32_t rate, FrameClock& clock) : clock_(&clock) {
    // Must come first: next_due_ below needs period_.
    set_rate(rate);
    const std::uint64_t now = clock_->now();
    last_ = now;
    window_start_ = now;
    next_due_ = now + period_;
}

void FrameLimiter::set_rate(std::int32_t rate) {
    // Zero or a negative rate means no limit: period_ becomes 0 and wait() only measures.
    rate_ = rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
    period_ = rate_ ? kSecond / rate_ : 0;
}

void FrameLimiter::wait() {
    std::uint64_t now = clock_->now();
    if (period_ != 0) {
        if (now < next_due_) {
            clock_->sleep_until(next_due_);
            now = clock_->now();
        }
        next_due_ += period_;
        // A small delay is caught up, a longer one dropped. With period 16, due 100 and now 105,
        // the next is 116; at now 130 it is 146, so no burst of unslept frames follows.
        if (next_due_ < now) next_due_ = now + period_;
    }
    ++total_frames_;
    ++window_frames_;
    frame_ms_ = static_cast<double>(now - last_) / 1'000'000.0;
    last_ = now;
    if (now - window_start_ >= kWindow) {
        fps_ = static_cast<double>(window_frames_) * static_cast<double>(kSecond) /
               static_cast<double>(now - window_start_);
        window_start_ = now;
        window_frames_ = 0;
    }
}

} // namespace vlm::platform
