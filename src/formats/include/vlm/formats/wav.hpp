#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vlm::formats {

/// The one decoded-sound type: signed 16-bit PCM, interleaved frame by frame (left first).
/// Rate 0 means that no format has been fixed yet; such a sound is not playable.
struct PcmSound {
    std::uint32_t rate = 0;
    std::uint16_t channels = 1;
    std::vector<std::int16_t> samples;
    bool operator==(const PcmSound&) const = default;
};

/// Decodes a RIFF/WAVE file of 8- or 16-bit PCM in one or two channels.
PcmSound read_wav(std::span<const std::uint8_t> bytes, const std::string& name);
/// The canonical 44-byte-header 16-bit PCM encoding of a sound.
std::vector<std::uint8_t> write_wav(const PcmSound& sound);
/// Encodes the sound, then creates or replaces the file; nothing is written when encoding fails.
void write_wav_file(const std::filesystem::path& path, const PcmSound& sound);

} // namespace vlm::formats
