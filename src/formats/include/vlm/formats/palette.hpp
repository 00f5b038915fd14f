#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {

/// The 256 colours of an 8-bit indexed picture: red, green and blue per entry, full 8-bit values.
/// A new palette is all black.
struct Palette {
    static constexpr std::size_t entries = 256;
    static constexpr std::size_t byte_count = entries * 3;

    std::array<std::uint8_t, byte_count> bytes{};

    /// The red, green and blue bytes of entry `index` (below 256).
    std::array<std::uint8_t, 3> entry(std::size_t index) const {
        return {bytes[index * 3], bytes[index * 3 + 1], bytes[index * 3 + 2]};
    }
    void set_entry(std::size_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        bytes[index * 3] = red;
        bytes[index * 3 + 1] = green;
        bytes[index * 3 + 2] = blue;
    }

    bool operator==(const Palette&) const = default;
};

/// The banks of one .COL file in file order, converted to 8-bit values.
class ColBanks {
public:
    ColBanks() = default;
    explicit ColBanks(std::vector<Palette> banks) : banks_(std::move(banks)) {}

    std::uint64_t count() const { return banks_.size(); }
    /// Throws FormatError for an index at or beyond `count`.
    const Palette& bank(std::uint64_t index) const;

private:
    std::vector<Palette> banks_;
};

/// The most banks a .COL file holds: a larger file is refused by its size, before a bank is read
/// (a file of gigabytes would otherwise become a palette per 768 bytes).
inline constexpr std::uint64_t max_col_banks = 256;

/// A .COL file: one to `max_col_banks` banks of 768 bytes of 6-bit values.
ColBanks read_col(const ByteSource& source);
/// A .PAL file: exactly 768 bytes taken as they stand.
Palette read_pal(const ByteSource& source);
/// 768 bytes of 6-bit values (0..63) widened to 8 bits; `name` starts the messages.
Palette palette_from_6bit(std::span<const std::uint8_t> bytes, const std::string& name);
/// 768 bytes that carry a 6-bit value in their upper six bits (the low two bits are dropped).
Palette palette_from_6bit_shifted(std::span<const std::uint8_t, Palette::byte_count> bytes);
/// Entry i is (i, i, i): the palette used when no other is known.
Palette grey_palette();

/// A 6-bit colour value (0..63) as the nearest 8-bit one: 0 stays 0, 63 becomes 255.
constexpr std::uint8_t widen_6bit(std::uint8_t value) {
    return static_cast<std::uint8_t>((value * 255 + 31) / 63);
}

} // namespace vlm::formats
