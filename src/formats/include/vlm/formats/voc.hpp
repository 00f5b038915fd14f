#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/wav.hpp>

namespace vlm::formats {

/// One block header of a Creative Voice file, as found.
struct VocBlock {
    std::uint8_t type = 0;
    std::uint64_t offset = 0; ///< of the type byte
    std::uint32_t size = 0;   ///< the 24-bit payload size; 0 for the terminator
};

/// A Creative Voice file: its blocks, the text of its text blocks in playing order, and the
/// whole sound with repeat loops unrolled and silences filled in.
struct Voc {
    std::uint16_t version = 0;
    std::vector<VocBlock> blocks;
    std::string text;
    PcmSound sound;
};

/// Limits that keep a hostile file from running away: decoded samples (512 MiB of them),
/// blocks played while unrolling repeat loops, and text collected from text blocks.
inline constexpr std::uint64_t max_voc_samples = 1ull << 28;
inline constexpr std::uint64_t max_voc_played_blocks = 1ull << 24;
inline constexpr std::uint64_t max_voc_text = 1ull << 20;

Voc read_voc(const ByteSource& source);

} // namespace vlm::formats
