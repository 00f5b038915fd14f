#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vlm/formats/format_error.hpp>

namespace vlm::test::sound {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint16_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void append16(Bytes& b, std::uint16_t v);
void append32(Bytes& b, std::uint32_t v);

/// The message of the FormatError that `f` throws, or "(no error)".
template <typename F>
std::string format_error_of(F&& f) {
    try {
        f();
    } catch (const vlm::formats::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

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

} // namespace vlm::test::sound
