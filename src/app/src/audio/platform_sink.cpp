/*
 * Carries the sound board's two channels to two platform outputs, one opened as mono at 22,050 Hz
 * for effects and one as stereo at 44,100 Hz for music. Both exist or neither does. Without them
 * the calls do nothing and queued reports 0, so callers need no special case for a machine without
 * sound.
 */
#include <vlm/app/audio/platform_sink.hpp>

#include <exception>

#include <vlm/core/log.hpp>

namespace vlm::app::audio {

PlatformAudioSink::PlatformAudioSink() {
    try {
        effects_output.emplace(platform::AudioFormat{22050, 1});
        music_output.emplace(platform::AudioFormat{44100, 2});
    } catch (const std::exception& error) {
        VLM_LOG("audio", warn, "no audio output ({}); the game runs without sound", log::printable(error.what(), 4096));
        // If the second output fails to open, the first is closed again, so the game never runs
        // with half its sound.
        music_output.reset();
        effects_output.reset();
    }
}

PlatformAudioSink::~PlatformAudioSink() {
    music_output.reset();
    effects_output.reset();
}

platform::AudioOutput* PlatformAudioSink::output_of(Channel channel) {
    auto& output = channel == Channel::music ? music_output : effects_output;
    return output ? &*output : nullptr;
}

// A standard exception from play or queue costs that one sound and a log line, and does not reach
// the game loop.
void PlatformAudioSink::guarded(std::string_view what, const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        VLM_LOG("audio", warn, "audio {} failed: {}", what, log::printable(error.what(), 4096));
    }
}

void PlatformAudioSink::play(Channel channel, std::span<const std::int16_t> samples, std::uint32_t rate,
                             std::uint16_t channels) {
    if (auto* output = output_of(channel))
        guarded("play", [&] {
            output->play(samples, platform::AudioFormat{static_cast<std::int32_t>(rate), channels});
        });
}

void PlatformAudioSink::queue(Channel channel, std::span<const std::int16_t> samples) {
    if (auto* output = output_of(channel)) guarded("queue", [&] { output->queue(samples); });
}

void PlatformAudioSink::stop(Channel channel) {
    if (auto* output = output_of(channel)) output->stop();
}

std::uint64_t PlatformAudioSink::queued(Channel channel) {
    auto* output = output_of(channel);
    return output ? output->queued_samples() : 0;
}

void PlatformAudioSink::set_volume(Channel channel, float gain) {
    if (auto* output = output_of(channel)) output->set_volume(gain);
}

} // namespace vlm::app::audio
