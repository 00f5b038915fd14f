#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {

/// One chunk of a frame record: its type and where its payload lies in `Flic::data`.
struct FlicChunk {
    std::uint16_t type = 0;
    std::uint64_t offset = 0; ///< the payload, 6 bytes after the chunk header
    std::uint64_t size = 0;
};

/// One frame record (0xF1FA, with chunks) or prefix record (0xF100, without).
struct FlicFrame {
    std::uint64_t offset = 0;
    std::uint16_t type = 0;
    std::vector<FlicChunk> chunks;
};

/// An index over one whole FLI or FLC animation held in memory; the framing is checked once,
/// the payloads only when a frame is played.
struct Flic {
    std::string name;
    std::uint16_t type = 0; ///< 0xAF11 FLI, 0xAF12 FLC
    std::uint16_t frames = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 0;
    std::uint32_t speed = 0;
    std::uint32_t first_frame = 0;
    std::vector<FlicFrame> records; ///< may hold one more than `frames`: the ring frame
    std::vector<std::uint8_t> data;

    std::int64_t frame_delay_us() const;
    bool is_flc() const { return type == 0xAF12; }
};

/// Larger sources are refused before they are read.
inline constexpr std::uint64_t max_flic_size = 64ull * 1024 * 1024;

Flic read_flic(std::vector<std::uint8_t> bytes, std::string name);
Flic read_flic_source(const ByteSource& source);

/// What applying a frame may have changed.
struct FrameChanges {
    bool picture = false;
    bool palette = false;
    bool operator==(const FrameChanges&) const = default;
};

/// Applies frame records of an animation to an 8-bit canvas and a 6-bit palette. The player
/// shares ownership of its animation, so the positions it reads can never outlive the bytes.
class FlicPlayer {
public:
    enum class Mode : std::uint8_t {
        full = 0,      ///< every chunk type; byte runs by width
        key_frames = 1 ///< colour and byte-run chunks only; byte runs by their packet counts
    };

    FlicPlayer(std::shared_ptr<const Flic> flic, Mode mode);

    /// Applies the chunks of record `index` to the canvas and palette; throws FormatError.
    FrameChanges apply_frame(std::uint64_t index);

    const Flic& flic() const { return *flic_; }
    Mode mode() const { return mode_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    /// width x height palette indices, top row first.
    const std::vector<std::uint8_t>& canvas() const { return canvas_; }
    /// 256 entries of red, green, blue, each 0..63.
    const std::array<std::uint8_t, 768>& palette() const { return palette_; }
    std::uint64_t frame() const { return frame_; }

private:
    class ChunkReader;
    void colours(ChunkReader& r, bool six_bit);
    void word_delta(ChunkReader& r);
    void byte_delta(ChunkReader& r);
    void byte_run_by_width(ChunkReader& r);
    void byte_run_by_packets(ChunkReader& r);
    void copy(ChunkReader& r);

    std::shared_ptr<const Flic> flic_;
    Mode mode_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> canvas_;
    std::array<std::uint8_t, 768> palette_{};
    std::vector<std::uint8_t> line_;
    std::uint64_t frame_ = 0;
};

} // namespace vlm::formats
