#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <vlm/cli/progress.hpp>

namespace {

using namespace std::chrono_literals;

/// What a progress line wrote into a temporary file, with a clock the test moves.
struct Recorded {
    std::FILE* file = std::tmpfile();
    std::chrono::steady_clock::time_point now{};

    ~Recorded() { std::fclose(file); }
    vlm::cli::ProgressLine line(bool enabled) {
        return vlm::cli::ProgressLine(file, enabled, [this] { return now; });
    }
    std::string text() const {
        std::fflush(file);
        std::string out(static_cast<std::size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        out.resize(std::fread(out.data(), 1, out.size(), file));
        return out;
    }
};

TEST(ProgressLine, RedrawsInPlaceAtMostTenTimesASecond) {
    Recorded r;
    int made = 0;
    {
        auto line = r.line(true);
        const auto update = [&](int n) {
            line.update([&] {
                ++made;
                return "day " + std::to_string(n);
            });
        };
        update(1); // the first is drawn at once
        update(2); // too soon
        r.now += 99ms;
        update(3); // still too soon
        r.now += 1ms;
        update(4); // 100 ms after the first
        r.now += 250ms;
        update(5);
        line.clear();
        line.clear(); // nothing left to clear
        update(6);    // too soon after the last drawing
    }
    EXPECT_EQ(made, 3) << "the text is made only when it is drawn";
    EXPECT_EQ(r.text(), "\rday 1\x1b[K\rday 4\x1b[K\rday 5\x1b[K\r\x1b[K");
}

TEST(ProgressLine, WritesNothingWhenNotOnATerminal) {
    Recorded r;
    int made = 0;
    {
        auto line = r.line(false);
        for (int i = 0; i < 3; ++i, r.now += 1s)
            line.update([&] { return std::to_string(++made); });
    }
    EXPECT_EQ(made, 0);
    EXPECT_EQ(r.text(), "");
}

} // namespace
