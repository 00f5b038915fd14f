#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/frame_bench.hpp>

using namespace vlm;

namespace {

std::string fmt_head(const std::string& head, std::size_t frames) {
    std::string out = head;
    out.replace(out.find("{}"), 2, std::to_string(frames));
    return out;
}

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
