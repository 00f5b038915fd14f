#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/wav.hpp>

namespace vlm::formats {

struct MuxHeader {
    std::uint16_t header_size = 0; ///< end of the header and block table
    std::uint16_t entries = 0;     ///< block-table entries
    std::uint32_t raw8 = 0;
    std::uint16_t timer = 0;      ///< PC timer 0 reload value; never 0
    std::uint16_t audio_rate = 0; ///< Hz; 0: no sound
    std::uint16_t raw20 = 0;
    std::uint32_t raw22 = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    /// The time one frame is shown: the timer's period, twelve ticks of the 1,193,180 Hz clock.
    std::int64_t frame_us() const;
};

/// One chunk of a block; its payload lies in `MuxFile::data`.
struct MuxChunk {
    std::uint8_t type = 0;
    std::uint8_t byte1 = 0;
    std::uint64_t offset = 0; ///< of the payload, 6 bytes after the chunk header
    std::uint64_t size = 0;
    std::uint32_t block = 0;
};

/// An index over one whole MUX video held in memory: header, chunks up to the end chunk, frames.
struct MuxFile {
    std::string name;
    MuxHeader header;
    std::vector<std::uint8_t> data;
    std::vector<MuxChunk> chunks;
    std::uint64_t frames = 0;
};

inline constexpr std::uint64_t max_mux_size = 64ull * 1024 * 1024;

MuxFile read_mux(std::vector<std::uint8_t> bytes, std::string name);
/// Refuses sources over 64 MiB before reading them.
MuxFile read_mux_source(const ByteSource& source);
/// The 8-bit mono soundtrack; no samples when the audio rate is 0.
PcmSound mux_sound(const MuxFile& mux);
/// One palette chunk: 768 bytes of 6-bit values in their upper bits.
Palette mux_palette(std::span<const std::uint8_t> payload, const std::string& name);
/// Decodes one frame record into `pixels` (width x height); `scratch` is reused between frames.
void decode_mux_frame(std::span<const std::uint8_t> record, std::span<std::uint8_t> pixels,
                      std::vector<std::uint8_t>& scratch, const std::string& context);

/// Plays a video frame by frame. The player shares ownership of its video, so its positions
/// into the file's bytes stay valid however the caller moves its own handle.
class MuxPlayer {
public:
    explicit MuxPlayer(std::shared_ptr<const MuxFile> mux);

    /// Applies palette chunks and decodes the next frame; false when no frame is left.
    bool next_frame();

    const MuxFile& mux() const { return *mux_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    const Palette& palette() const { return palette_; }
    std::uint64_t cursor() const { return cursor_; }
    std::int32_t frame_index() const { return frame_index_; }

private:
    std::shared_ptr<const MuxFile> mux_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> scratch_;
    Palette palette_;
    std::uint64_t cursor_ = 0;
    std::int32_t frame_index_ = -1;
};

} // namespace vlm::formats
