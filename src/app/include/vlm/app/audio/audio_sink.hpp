#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include <vlm/app/audio/music_source.hpp>

namespace vlm::app::audio {

/// The two channels of the output.
enum class Channel : std::uint8_t {
    effects = 0, ///< clips, speech, message voices, video sound
    music = 1,   ///< music samples and AdLib output
};

/// Where the sound board's samples go; the program implements it over the platform's outputs,
/// tests record what reaches it. Sample counts count 16-bit values, every channel of a frame.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    /// Drops what the channel holds and starts these interleaved samples in this format.
    virtual void play(Channel channel, std::span<const std::int16_t> samples, std::uint32_t rate,
                      std::uint16_t channels) = 0;
    /// Appends samples in the format of the channel's last `play`.
    virtual void queue(Channel channel, std::span<const std::int16_t> samples) = 0;
    virtual void stop(Channel channel) = 0;
    /// Samples still waiting on the channel.
    virtual std::uint64_t queued(Channel channel) = 0;
    /// Gain 0.0..1.0.
    virtual void set_volume(Channel channel, float gain) = 0;
};

/// What windows may ask of the sound: clips, music numbers, spoken numbers.
class AudioService {
public:
    virtual ~AudioService() = default;
    /// True when the clip plays, or was already started in this frame.
    virtual bool play_clip(std::string_view name) = 0;
    virtual void set_season_music(int music) = 0;
    virtual void play_song(int music) = 0;
    virtual void resume_music() = 0;
    virtual void say_number(int number) = 0;
    virtual void stop_speech() = 0;
    virtual bool is_speaking() = 0;
    /// Whether the music source exists, so that the options offer only those.
    virtual bool supports(MusicSource source) { return source == MusicSource::automatic; }
};

} // namespace vlm::app::audio
