#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/frame_bench.hpp>
#include <vlm/platform/frame_limiter.hpp>

using namespace vlm;

namespace {

std::string fmt_head(const std::string& head, std::size_t frames) {
    std::string out = head;
    out.replace(out.find("{}"), 2, std::to_string(frames));
    return out;
}

/// A clock that moves only when a stub frame works or the limiter sleeps.
class StubClock final : public platform::FrameClock {
public:
    std::uint64_t tick = 5'000'000;
    std::uint64_t now() override { return tick; }
    void sleep_until(std::uint64_t due) override { tick = std::max(tick, due); }
};

} // namespace

TEST(FrameBench, Percentiles) {
    struct Row {
        std::size_t count;
        std::size_t position;
    };
    const Row rows[] = {{1, 1}, {2, 2}, {19, 19}, {20, 19}, {21, 20}, {100, 95}, {101, 96}, {600, 570}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        EXPECT_EQ(app::p95_position(r.count), r.position);
    }
}

TEST(FrameBench, Report) {
    render::Presentation presentation;
    presentation.canvas = {640, 480};
    presentation.dest = {0, 0, 1280, 960};
    presentation.scale = 2;
    const std::string head = "bench: {} frames, canvas 640x480 at zoom 2 -> 1280x960 pixels, game speed 80\n"
                             "part         avg ms    p95 ms    max ms\n";
    EXPECT_EQ(app::bench_report({}, presentation, 80), fmt_head(head, 0));

    // Twenty frames whose parts take 1..20 ms in a shuffled order; ui the same value for all.
    std::vector<app::BenchSample> samples;
    for (int i = 0; i < 20; ++i) {
        const double v = (i * 7) % 20 + 1;
        samples.push_back({v, v / 10, 0.5, v, v, 2 * v});
    }
    EXPECT_EQ(app::bench_report(samples, presentation, 80), fmt_head(head, 20) +
                                                                "sim          10.500    19.000    20.000\n"
                                                                "map           1.050     1.900     2.000\n"
                                                                "ui            0.500     0.500     0.500\n"
                                                                "convert      10.500    19.000    20.000\n"
                                                                "present      10.500    19.000    20.000\n"
                                                                "total        21.000    38.000    40.000\n");

    const std::vector<app::BenchSample> one{{1.25, 2, 3, 4, 5, 6}};
    EXPECT_NE(app::bench_report(one, presentation, 80).find("sim           1.250     1.250     1.250\n"),
              std::string::npos);
}

TEST(FrameBench, TotalIsOneFrameHeadlessAndPaced) {
    // A stub frame: 3 ms of events and work, 1 ms of conversion and 2 ms of present, then the
    // limiter's wait (none headless, the rest of 20 ms at 50 frames a second).
    for (const std::int32_t rate : {0, 50}) {
        SCOPED_TRACE(rate);
        StubClock clock;
        platform::FrameLimiter limiter(rate, clock);
        app::FrameTimes times(clock);
        for (int frame = 0; frame < 4; ++frame) {
            times.start();
            clock.tick += 3'000'000;
            times.work_done();
            clock.tick += 1'000'000;
            times.converted();
            clock.tick += 2'000'000;
            const app::BenchSample sample = times.presented(0.5, 1.5, 1);
            EXPECT_EQ(sample.convert, 1.0);
            EXPECT_EQ(sample.present, 2.0);
            EXPECT_EQ(sample.total, 6.0) << "frame " << frame;
            EXPECT_EQ(sample.sim, 0.5);
            limiter.wait();
        }
        // Paced, the limiter slept the rest of each 20 ms frame, and none of it counted.
        if (rate > 0) {
            EXPECT_GE(clock.tick, 5'000'000u + 3 * 20'000'000u);
        }
    }
}
