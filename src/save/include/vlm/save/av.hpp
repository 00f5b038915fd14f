#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/sim/game_state.hpp>

namespace vlm::sim::city {
struct Subsidiaries;
}

namespace vlm::save {

/// AV.DAT, the game-state file of a map or save folder, has exactly this many bytes.
inline constexpr std::size_t av_size = 7168;

/// Byte offsets of the AV.DAT fields that callers read or write by place.
namespace av_offset {
inline constexpr std::size_t scenario = 0;
inline constexpr std::size_t outside_holder = 22;
inline constexpr std::size_t name = 32;
inline constexpr std::size_t name_size = 16;
inline constexpr std::size_t check_value = 70;
inline constexpr std::size_t airports = 3714;
inline constexpr std::size_t ports = 3716;
// The city's saved values, which the game state does not hold: where a loader primes the city from.
inline constexpr std::size_t tower_scan = 96;
inline constexpr std::size_t forest_scan = 176;
inline constexpr std::size_t factory_phase = 294;
inline constexpr std::size_t subsidiary_this_year = 404;  ///< 512 words
inline constexpr std::size_t subsidiary_last_year = 1428; ///< 512 words
inline constexpr std::size_t subsidiary_cells = 2452;     ///< 512 words: y in the low byte, x in the high byte
inline constexpr std::size_t subsidiary_counts = 3604;    ///< 21 words, one per category
inline constexpr std::size_t market_trend = 3748;
inline constexpr std::size_t reference_index = 3750;
} // namespace av_offset

/// `patch` writes only the fields whose values changed, so an editor keeps every byte it was
/// given; `finish` also clears the areas the original game clears and stores the check value.
enum class AvWriteMode : std::uint8_t { patch = 0, finish = 1 };

/// A game state with the AV.DAT bytes it was decoded from. Bytes the codec does not map travel in
/// `raw` unchanged; the word helpers below work on `raw`.
struct AvImage {
    sim::GameState state;
    std::array<std::uint8_t, av_size> raw{};
};

/// Decodes AV.DAT; throws FormatError "AV.DAT: expected 7168 bytes, got N" for any other size.
AvImage decode_av(std::span<const std::uint8_t> bytes);
/// The state written into a copy of the image's bytes. Money beyond 32 bits is clamped, and a
/// ship index beyond the file's five records is written as 4; the sidecar keeps both whole.
std::vector<std::uint8_t> encode_av(const AvImage& image, AvWriteMode mode);
/// The check value the original game stores at offset 70, over the bytes `patch` mode gives.
std::uint16_t av_check_value(const AvImage& image);
/// The check value of encoded AV.DAT bytes.
std::uint16_t av_check_value(std::span<const std::uint8_t, av_size> bytes);

/// The little-endian word at a byte offset of `raw`; throws FormatError for an offset above 7166.
std::uint16_t av_word(const AvImage& image, std::size_t offset);
/// Writes the word into `raw` and gives the offset after it; the same refusal as `av_word`.
std::size_t av_set_word(AvImage& image, std::size_t offset, std::uint16_t value);
/// The city's subsidiary table as AV.DAT holds it: both years' results, the cells and the counts.
void subsidiaries_from_av(std::span<const std::uint8_t, av_size> av, sim::city::Subsidiaries& table);

/// The name field in the game's 8-bit code page, trailing blanks and NUL bytes removed.
std::string av_name(const AvImage& image);

} // namespace vlm::save
