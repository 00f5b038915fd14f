#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <vlm/platform/audio.hpp>
#include <vlm/platform/platform.hpp>

#include "log_capture.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"

namespace {

using vlm::platform::AudioFormat;
using vlm::platform::AudioOutput;
using vlm::platform::InitOptions;
using vlm::platform::Platform;
using vlm::platform::PlatformError;

std::vector<std::int16_t> ramp(std::size_t count, std::int16_t start, std::int16_t step) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(start + static_cast<std::int16_t>(i % 1000) * step);
    return samples;
}

void wait_until_drained(const AudioOutput& output) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.queued_samples() > 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(output.queued_samples(), 0u);
}

std::vector<std::int16_t> samples_of(const std::string& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(AudioOutput, DiskDriverWritesThePlayedSamplesAndTheGain) {
    vlm::test::TempDir dir;
    const auto file = dir / "out.raw";
    auto drivers = vlm::test::headless_drivers("disk");
    vlm::test::ScopedEnvironment env{{"SDL_DISKAUDIOFILE", file.string()}, {"SDL_DISKAUDIODELAY", "1"}};
    Platform platform(InitOptions{"velmora", false});
    const auto loud = ramp(4000, 1000, 7);
    const auto later = ramp(3000, -9001, 13);
    {
        AudioOutput output(AudioFormat{22050, 1});
        output.play(loud, AudioFormat{22050, 1});
        wait_until_drained(output);
        output.set_volume(0.5f);
        EXPECT_EQ(output.volume(), 0.5f);
        output.queue(later);
        wait_until_drained(output);
        // One more device buffer, so that the last pulled samples reach the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto written = samples_of(vlm::test::read_file(file));
    // Silence may come before and between the sounds; the sounds themselves are whole.
    auto start = std::find(written.begin(), written.end(), loud.front());
    ASSERT_NE(start, written.end());
    ASSERT_GE(static_cast<std::size_t>(written.end() - start), loud.size());
    EXPECT_TRUE(std::equal(loud.begin(), loud.end(), start));
    auto rest = start + static_cast<std::ptrdiff_t>(loud.size());
    rest = std::find_if(rest, written.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_GE(static_cast<std::size_t>(written.end() - rest), later.size());
    for (std::size_t i = 0; i < later.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NEAR(rest[static_cast<std::ptrdiff_t>(i)], later[i] / 2, 1);
    }
}

TEST(AudioOutput, ANewRateKeepsTheDeviceAndWhatItPlayedBefore) {
    vlm::test::LogCapture log;
    vlm::test::TempDir dir;
    const auto file = dir / "out.raw";
    auto drivers = vlm::test::headless_drivers("disk");
    vlm::test::ScopedEnvironment env{{"SDL_DISKAUDIOFILE", file.string()}, {"SDL_DISKAUDIODELAY", "1"}};
    Platform platform(InitOptions{"velmora", false});
    constexpr std::int16_t first = 1200;
    constexpr std::int16_t second = -2500;
    {
        AudioOutput output(AudioFormat{22050, 1});
        output.play(std::vector<std::int16_t>(1000, first), AudioFormat{22050, 1});
        wait_until_drained(output);
        output.play(std::vector<std::int16_t>(500, second), AudioFormat{11025, 1});
        wait_until_drained(output);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto written = samples_of(vlm::test::read_file(file));
    // The first sound is played as it came; the second, at half the device's rate, lasts twice as
    // many device samples, and the converter may soften its edges.
    const auto start = std::find(written.begin(), written.end(), first);
    ASSERT_NE(start, written.end());
    ASSERT_GE(written.end() - start, 1000);
    EXPECT_TRUE(std::all_of(start, start + 1000, [&](std::int16_t s) { return s == first; }));
    const auto near_second =
        std::count_if(start + 1000, written.end(), [&](std::int16_t s) { return std::abs(s - second) <= 25; });
    EXPECT_GE(near_second, 900);
    EXPECT_LE(near_second, 1000);
    EXPECT_EQ(std::count(written.begin(), start, second), 0);
    EXPECT_EQ(log.lines_with("audio driver 'disk'").size(), 1u);
}

TEST(AudioOutput, RefusesUnsupportedFormats) {
    vlm::test::LogCapture log;
    auto drivers = vlm::test::headless_drivers();
    Platform platform(InitOptions{"velmora", true});
    const AudioFormat refused[] = {{999, 1}, {384001, 1}, {22050, 0}, {22050, 9}};
    for (const auto format : refused) {
        SCOPED_TRACE(format.rate);
        const std::string text = "unsupported audio format: " + std::to_string(format.rate) + " Hz, " +
                                 std::to_string(format.channels) + " channels";
        try {
            AudioOutput output(format);
            ADD_FAILURE() << "accepted";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.what(), text);
            EXPECT_EQ(e.call, "AudioOutput");
        }
        EXPECT_EQ(log.lines_with(text).size(), 1u);
    }
    const AudioFormat accepted[] = {{1000, 1}, {384000, 8}};
    for (const auto format : accepted)
        EXPECT_NO_THROW(AudioOutput{format});

    AudioOutput output(AudioFormat{44100, 2});
    const std::vector<std::int16_t> sound(100, 5);
    output.play(sound, AudioFormat{44100, 2});
    EXPECT_THROW(output.play(sound, AudioFormat{999, 2}), PlatformError);
    // A refused play leaves what is queued alone.
    EXPECT_LE(output.queued_samples(), 100u);
}

TEST(AudioOutput, QueuesSamplesAndLogsDurations) {
    vlm::test::LogCapture log("platform=debug");
    auto drivers = vlm::test::headless_drivers();
    Platform platform(InitOptions{"velmora", true});
    AudioOutput output(AudioFormat{22050, 1});
    output.set_volume(0.0f); // the dummy device still pulls
    const std::vector<std::int16_t> second(44100, 3);
    output.play(second, AudioFormat{22050, 2});
    EXPECT_EQ(log.lines_with("playing 44100 samples (1.00 s)").size(), 1u);
    output.play({}, AudioFormat{22050, 2});
    EXPECT_EQ(log.lines_with("playing 0 samples (0.00 s)").size(), 1u);
    EXPECT_EQ(output.queued_samples(), 0u);

    // Two plays: only the second is queued; a queue appends.
    output.play(second, AudioFormat{22050, 2});
    output.play(std::vector<std::int16_t>(1000, 1), AudioFormat{22050, 2});
    EXPECT_LE(output.queued_samples(), 1000u);
    // The dummy device pulls in real time, so a short queue may already be gone: a second's worth
    // stays long enough to see that the queue appended to what was playing.
    output.queue(second);
    EXPECT_GT(output.queued_samples(), 1000u);
    EXPECT_LE(output.queued_samples(), 1000u + second.size());
    output.stop();
    EXPECT_EQ(output.queued_samples(), 0u);

    output.set_volume(10.0f);
    EXPECT_EQ(output.volume(), 4.0f);
    output.set_volume(-1.0f);
    EXPECT_EQ(output.volume(), 0.0f);

    // SDL2's dummy driver has one device only: a second output is refused at once
    // and the first goes on.
    try {
        AudioOutput other(AudioFormat{44100, 2});
        ADD_FAILURE() << "a second device opened";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.call, "SDL_OpenAudioDevice");
    }
    output.queue(std::vector<std::int16_t>(500, 2));
    EXPECT_GT(output.queued_samples(), 0u);
    AudioOutput moved = std::move(output);
    moved.stop();
    EXPECT_EQ(moved.queued_samples(), 0u);

    // Half a stereo frame at the end cannot be played; the rest is, and the queue empties.
    moved.play(std::vector<std::int16_t>(1001, 4), AudioFormat{22050, 2});
    wait_until_drained(moved);
}

} // namespace
