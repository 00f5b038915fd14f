#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace vlm::content {

/// CD-audio PCM: 44100 frames a second, each the left then the right sample as signed 16-bit
/// little-endian values, so 4 bytes a frame.
inline constexpr std::uint32_t cd_audio_rate = 44100;
inline constexpr std::size_t cd_audio_frame_bytes = 4;
/// `max_frames` value that sets no limit on a decode.
inline constexpr std::uint64_t no_frame_limit = std::numeric_limits<std::uint64_t>::max();

/// Encodes CD-audio PCM into a FLAC stream piece by piece, so that a long track never has to
/// be held whole. Output goes through `write_at`, which must store the bytes at the given byte
/// position: the encoder goes back at the end to complete the stream information (length, MD5).
/// Throws ContentError on every failure; the libFLAC encoder is released on every path.
class FlacEncoder {
public:
    using WriteAt = std::function<void(std::uint64_t position, std::span<const std::uint8_t> bytes)>;

    /// `level` 0..8 (higher values are taken as 8); `frames_estimate` is only a hint.
    FlacEncoder(WriteAt write_at, unsigned level, std::uint64_t frames_estimate);
    ~FlacEncoder();
    FlacEncoder(const FlacEncoder&) = delete;
    FlacEncoder& operator=(const FlacEncoder&) = delete;

    /// Encodes the next PCM bytes; their count must be a multiple of 4.
    void add(std::span<const std::uint8_t> pcm);
    /// Flushes the last frames and rewrites the stream information.
    void finish();
    /// The size of the stream so far: the furthest byte ever written.
    std::uint64_t size() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

/// Encodes a whole PCM buffer into a FLAC stream in memory.
std::vector<std::uint8_t> encode_flac(std::span<const std::uint8_t> pcm, unsigned level);

/// Decodes a FLAC stream of CD audio, pulling its bytes from `read` (which fills the span it is
/// given and returns the count, 0 at the end) and handing each decoded block's PCM to `pcm`.
/// Refuses any other format and any stream longer than `max_frames`; the MD5 signature is checked.
/// Throws ContentError; an exception from `read` or `pcm` is passed on unchanged.
void decode_flac_stream(const std::function<std::size_t(std::span<std::uint8_t>)>& read,
                        const std::function<void(std::span<const std::uint8_t>)>& pcm, std::uint64_t max_frames);

/// `decode_flac_stream` of a stream held in memory.
void decode_flac_memory(std::span<const std::uint8_t> flac,
                        const std::function<void(std::span<const std::uint8_t>)>& pcm, std::uint64_t max_frames);

/// Decodes a whole FLAC stream in memory into CD-audio PCM.
std::vector<std::uint8_t> decode_flac(std::span<const std::uint8_t> flac, std::uint64_t max_frames);

} // namespace vlm::content
