#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format_error_text.hpp"

namespace vlm::test::sound {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint16_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void append16(Bytes& b, std::uint16_t v);
void append32(Bytes& b, std::uint32_t v);

using vlm::test::format_error_of;

/// An ADLM song: a 62-byte header, the instrument table right after it, then the tracks in order.
struct AdlmSpec {
    std::vector<std::array<std::uint8_t, 13>> instruments;
    std::vector<std::pair<int, Bytes>> tracks; ///< track index and its event bytes
    std::uint8_t rhythm_bits = 0;
    bool melodic = true;
};
Bytes adlm_file(const AdlmSpec& spec);

/// A FLIC file made of the given records; every size field is filled in.
struct FlicChunkSpec {
    std::uint16_t type;
    Bytes payload;
};
struct FlicRecordSpec {
    std::vector<FlicChunkSpec> chunks;
    std::uint16_t type = 0xF1FA;
};
struct FlicSpec {
    bool flc = true;
    std::uint16_t width = 16;
    std::uint16_t height = 8;
    int frames = -1; ///< the header's frame count; -1: the number of records
    std::uint32_t speed = 40;
    std::uint16_t depth = 8;
    std::vector<FlicRecordSpec> records;
};
Bytes flic_file(const FlicSpec& spec);

/// Chunk payloads, written the way the common FLIC encoders write them.
/// A colour chunk (type 4 or 11) setting `entries` (red, green, blue each) from `first` on.
Bytes flic_colours(int first, const Bytes& entries);
/// A byte-run picture (type 15): per row a packet count, then runs of at most 127.
Bytes flic_byte_run(const Bytes& pixels, int width, int height);
/// A byte-oriented line delta (type 12) from `before` to `after`.
Bytes flic_byte_delta(const Bytes& before, const Bytes& after, int width, int height);
/// A word-oriented line delta (type 7) from `before` to `after`; the width must be even.
Bytes flic_word_delta(const Bytes& before, const Bytes& after, int width, int height);

/// A Creative Voice file of the given blocks (type and payload), with a terminator when asked.
struct VocBlockSpec {
    std::uint8_t type;
    Bytes payload;
};
Bytes voc_file(const std::vector<VocBlockSpec>& blocks, bool terminator = true, std::uint16_t version = 0x010A);
/// Sound data (type 1): time constant, codec 0, the sample bytes.
VocBlockSpec voc_sound(std::uint8_t time_constant, const Bytes& samples);
/// A repeat start (type 6) with its count.
VocBlockSpec voc_repeat(std::uint16_t count);

/// A Creative Voice file that sox writes from a sine, and the samples sox decodes from it.
struct SoxVoc {
    std::string file; ///< its bytes
    std::vector<std::int16_t> samples;
};
SoxVoc sox_voc(const std::string& folder, int channels, int bits, int rate = 11025);

/// A MUX video: header, block table and the blocks of chunks in order.
struct MuxChunkSpec {
    std::uint8_t type;
    Bytes payload;
};
struct MuxSpec {
    std::uint16_t width = 8;
    std::uint16_t height = 4;
    std::uint16_t timer = 11932;
    std::uint16_t audio_rate = 11025;
    std::vector<std::vector<MuxChunkSpec>> blocks;
};
Bytes mux_file(const MuxSpec& spec);
/// A frame record: flags, start offset, control size c, pixel size q, then the payload.
Bytes mux_record(std::uint8_t flags, std::uint32_t start, std::uint32_t c, std::uint32_t q, const Bytes& payload);

/// Writes a control stream the way the decoder reads it: bits come from 32-bit words taken when
/// the previous word is used up, bytes and nibbles from wherever the stream has got to.
class MuxControlWriter {
public:
    MuxControlWriter& bits(const std::string& ones_and_zeros);
    MuxControlWriter& byte(std::uint8_t value);
    MuxControlWriter& nibble(std::uint8_t value);
    Bytes bytes() const;

private:
    Bytes out_;
    std::size_t word_at_ = SIZE_MAX; // none yet
    std::uint32_t word_ = 0;
    int bits_left_ = 0;
    std::size_t held_at_ = 0;
    bool holding_ = false;
};

} // namespace vlm::test::sound
