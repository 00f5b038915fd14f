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

/// A voice file is refused above this size before a byte of it is read: 16 MiB hold 25 minutes of
/// speech at 11 kHz, far longer than any clip of the game.
inline constexpr std::uint64_t max_voc_bytes = 16ull << 20;
/// Block headers a voice file may hold, its terminator included: a file of tiny blocks would
/// otherwise take a record per 4 bytes. The game's clips hold a few blocks each.
inline constexpr std::uint64_t max_voc_blocks = 1ull << 16;
/// Limits that keep a hostile file from running away: decoded samples (512 MiB of them),
/// blocks played while unrolling repeat loops, and text collected from text blocks.
inline constexpr std::uint64_t max_voc_samples = 1ull << 28;
inline constexpr std::uint64_t max_voc_played_blocks = 1ull << 24;
inline constexpr std::uint64_t max_voc_text = 1ull << 20;

Voc read_voc(const ByteSource& source);

} // namespace vlm::formats
