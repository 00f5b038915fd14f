#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <vlm/app/audio/audio_sink.hpp>
#include <vlm/platform/audio.hpp>

namespace vlm::app::audio {

/// The game's output over the platform: one output for the effects, one for the music. When
/// either cannot be opened the sink stays silent but answers every call; a failing call is
/// logged and never stops the game. Needs a living platform.
class PlatformAudioSink final : public AudioSink {
public:
    PlatformAudioSink();
    ~PlatformAudioSink() override;
    PlatformAudioSink(const PlatformAudioSink&) = delete;
    PlatformAudioSink& operator=(const PlatformAudioSink&) = delete;

    void play(Channel channel, std::span<const std::int16_t> samples, std::uint32_t rate,
              std::uint16_t channels) override;
    void queue(Channel channel, std::span<const std::int16_t> samples) override;
    void stop(Channel channel) override;
    std::uint64_t queued(Channel channel) override;
    void set_volume(Channel channel, float gain) override;

    /// Whether both outputs opened.
    bool has_output() const { return effects_output.has_value() && music_output.has_value(); }

    std::optional<platform::AudioOutput> effects_output;
    std::optional<platform::AudioOutput> music_output;

private:
    platform::AudioOutput* output_of(Channel channel);
    static void guarded(std::string_view what, const std::function<void()>& call);
};

} // namespace vlm::app::audio
