#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vlm::platform {

/// The rates and channel counts an AudioOutput accepts; any other format is refused.
inline constexpr std::int32_t audio_min_rate = 1000;
inline constexpr std::int32_t audio_max_rate = 384000;
inline constexpr std::int32_t audio_max_channels = 8;

/// Interleaved signed 16-bit samples in the machine's byte order at a rate and channel count;
/// supported: audio_min_rate..audio_max_rate Hz and 1..audio_max_channels channels.
struct AudioFormat {
    std::int32_t rate = 22050;
    std::int32_t channels = 1;

    bool operator==(const AudioFormat&) const = default;
};

/// One stream of samples on the default playback device, played on the library's audio thread.
/// A volume change is heard within one device buffer: the gain is applied as the device pulls.
/// Needs a living Platform; movable, not copyable.
class AudioOutput {
public:
    /// Throws PlatformError for an unsupported format or when no device opens.
    explicit AudioOutput(AudioFormat format);
    ~AudioOutput();
    AudioOutput(AudioOutput&&) noexcept;
    AudioOutput& operator=(AudioOutput&&) noexcept;

    /// Replaces everything queued by these samples in this format; throws PlatformError.
    void play(std::span<const std::int16_t> samples, AudioFormat format);
    /// Appends samples in the current format; throws PlatformError.
    void queue(std::span<const std::int16_t> samples);
    /// Samples (not bytes, not frames) still waiting to be played.
    std::size_t queued_samples() const;
    /// Gain 0..4 (clamped); 1 plays the samples unchanged.
    void set_volume(float gain);
    float volume() const;
    /// Drops everything queued.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlm::platform
