#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/indexed_image.hpp>

namespace vlm::formats {

/// Where one map sprite lies in its sheet. A height of 0 marks an unused id.
struct TileEntry {
    std::uint32_t offset = 0; ///< byte offset of the sprite's first row in its sheet
    std::uint16_t aux = 0;    ///< carried into the Sprite unchanged
    std::uint16_t height = 0; ///< rows of 32 pixels

    bool operator==(const TileEntry&) const = default;
};

/// A map sprite: an indexed picture (32 pixels wide from a sheet, 16 at half size) and its aux value.
struct Sprite : IndexedImage {
    std::uint16_t aux = 0;

    bool operator==(const Sprite&) const = default;
};

/// The 512 entries of TILE.DAT in sprite-id order; sprite id s lies in sheet s / 64.
class TileDirectory {
public:
    static constexpr std::uint64_t entry_count = 512;
    static constexpr std::uint64_t sprites_per_sheet = 64;

    TileDirectory() = default;
    explicit TileDirectory(const std::array<TileEntry, entry_count>& entries) : entries_(entries) {}

    std::uint64_t size() const { return entry_count; }
    /// Throws FormatError for an id of 512 or more.
    const TileEntry& entry(std::uint64_t sprite_id) const;
    /// Entries whose height is not 0.
    std::uint64_t used() const;

private:
    std::array<TileEntry, entry_count> entries_{};
};

TileDirectory read_tile_dat(const ByteSource& source);

/// One sheet file (index 0..7) with all its bytes: rows of 32 palette indices.
class SpriteSheet {
public:
    static constexpr std::uint64_t row_bytes = 32;
    static constexpr std::uint64_t max_index = 7;
    /// Sheets are refused above this size before they are read: the game's own are far smaller.
    static constexpr std::uint64_t max_bytes = 16ull << 20;

    SpriteSheet(std::uint64_t index, const ByteSource& source);

    std::uint64_t index() const { return index_; }
    const std::string& name() const { return name_; }
    std::uint64_t size() const { return bytes_.size(); }

    /// A copy of the pixels of sprite `sprite_id`, which must belong to this sheet.
    Sprite sprite(const TileDirectory& directory, std::uint64_t sprite_id) const;

private:
    std::uint64_t index_;
    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

/// The half-size sprite of the zoomed-out map view: 16 pixels wide and half as high.
/// The lowest bit of `parity` chooses the odd (0) or even (1) source rows.
Sprite shrink_half(const Sprite& sprite, unsigned parity);

} // namespace vlm::formats
