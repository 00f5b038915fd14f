#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vlm/formats/wav.hpp>

namespace vlm::content {

/// The kinds of sound file a mod may supply, told apart by the file name's extension.
enum class SoundKind : std::uint8_t { wav = 0, ogg_vorbis = 1, flac = 2 };

/// ".WAV", ".OGG" or ".FLAC" in any letter case; nothing for any other name.
std::optional<SoundKind> sound_kind_for(std::string_view name);
/// "WAV", "Ogg Vorbis", "FLAC", or "?" for a value outside the enumeration.
std::string_view sound_kind_name(SoundKind kind);

/// Decodes a sound file into 16-bit PCM. Throws vlm::formats::FormatError from the WAV reader
/// and ContentError otherwise; every message begins with `name`.
vlm::formats::PcmSound decode_sound_file(std::span<const std::uint8_t> bytes, SoundKind kind, std::string_view name);

/// Decodes only the start of a sound file (a WAV file's data, the first Ogg Vorbis or FLAC
/// block), so that a broken file shows without decoding all of it. The sound limits of
/// `check_sound_format` are not applied. Throws as `decode_sound_file`.
vlm::formats::PcmSound decode_sound_start(std::span<const std::uint8_t> bytes, SoundKind kind, std::string_view name);

/// The reason a decoded sound is refused (channels, rate, empty, longer than 600 s), or nothing.
std::optional<std::string> check_sound_format(const vlm::formats::PcmSound& sound);

/// The sound at 44100 Hz in two channels: mono is duplicated, other rates are resampled linearly.
vlm::formats::PcmSound to_cd_audio(const vlm::formats::PcmSound& sound);

/// Levels as fractions of full scale (a sample value divided by 32768).
struct SoundLevels {
    double rms = 0;
    double peak = 0;
};
SoundLevels sound_levels(const vlm::formats::PcmSound& sound);

/// Scales the sound towards the target rms, at most four times louder and with every sample at
/// or below 0.891 of full scale. Returns the gain applied, 1.0 when the sound was left unchanged.
double normalize_loudness(vlm::formats::PcmSound& sound, double target_rms);

} // namespace vlm::content
