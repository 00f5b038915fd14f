/*
 * Reads a directory of sprite positions and sheets of pixel rows, and cuts single sprites out of a
 * sheet. read_tile_dat builds the directory, a SpriteSheet keeps the bytes of one sheet, and
 * sprite() joins the two by sprite id. Directory values are checked against the sheet only at that
 * point, not when the directory is read. shrink_half then works on a finished Sprite alone.
 */
#include <vlm/formats/sprite.hpp>

#include <algorithm>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>

namespace vlm::formats {
namespace {

constexpr std::uint64_t tile_dat_size = 4096;

// Colours that carry thin details (rails, wires): shrinking prefers them over the even pixel.
bool preferred_colour(std::uint8_t c) {
    switch (c) {
    case 0x2E:
    case 0x2F:
    case 0x3E:
    case 0x3F:
    case 0x4E:
    case 0x4F:
    case 0x5E:
    case 0x5F:
    case 0xE6:
    case 0xE7:
        return true;
    default:
        return false;
    }
}

} // namespace

const TileEntry& TileDirectory::entry(std::uint64_t sprite_id) const {
    if (sprite_id >= entry_count)
        throw_format_error("sprite id ", sprite_id, " is out of range (0..", entry_count - 1, ")");
    return entries_[static_cast<std::size_t>(sprite_id)];
}

// A height of 0 marks an entry as not in use.
std::uint64_t TileDirectory::used() const {
    return static_cast<std::uint64_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const TileEntry& e) { return e.height != 0; }));
}

TileDirectory read_tile_dat(const ByteSource& source) {
    VLM_LOG_SCOPE("read_tile_dat", "file={} size={}", source.name(), source.size());
    // The exact size is required because the loop below reads at fixed positions.
    if (source.size() != tile_dat_size)
        throw_format_error(source.name(), ": TILE.DAT must be ", tile_dat_size, " bytes, size is ", source.size());
    const auto b = source.read_bytes(0, tile_dat_size);
    std::array<TileEntry, TileDirectory::entry_count> entries{};
    // Three arrays follow each other: 32-bit offsets from 0, 16-bit aux values from 2048 and
    // 16-bit heights from 3072. Entry 5 is read at 20, 2058 and 3082.
    for (std::size_t s = 0; s < entries.size(); ++s) {
        entries[s].offset = core::le32(b, 4 * s);
        entries[s].aux = core::le16(b, 2048 + 2 * s);
        entries[s].height = core::le16(b, 3072 + 2 * s);
    }
    return TileDirectory(entries);
}

SpriteSheet::SpriteSheet(std::uint64_t index, const ByteSource& source) : index_(index), name_(source.name()) {
    VLM_LOG_SCOPE("SpriteSheet", "file={} sheet={} size={}", source.name(), index, source.size());
    if (index > max_index) throw_format_error(name_, ": sheet index ", index, " is out of range (0..7)");
    source.check_size_limit(max_bytes);
    const std::uint64_t size = source.size();
    // Sprites are cut in whole rows, so a sheet with a partial last row is refused.
    if (size == 0 || size % row_bytes != 0)
        throw_format_error(name_, ": a sprite sheet must be a non-zero multiple of ", row_bytes, " bytes, size is ",
                           size);
    bytes_ = source.read_bytes(0, size);
}

// Returns a copy of the pixels, so the sprite does not depend on the sheet's lifetime. An entry
// with height 0 gives an empty sprite as long as its offset is within the file.
Sprite SpriteSheet::sprite(const TileDirectory& directory, std::uint64_t sprite_id) const {
    const TileEntry& e = directory.entry(sprite_id);
    const std::uint64_t sheet = sprite_id / TileDirectory::sprites_per_sheet;
    if (sheet != index_)
        throw_format_error(name_, ": sprite ", sprite_id, " belongs to sheet ", sheet, ", this is sheet ", index_);
    // Offset and height come from the directory: their sum is formed in 64 bits so it cannot wrap.
    const std::uint64_t length = row_bytes * e.height;
    const std::uint64_t end = std::uint64_t{e.offset} + length;
    if (end > bytes_.size())
        throw_format_error(name_, ": sprite ", sprite_id, " at offset ", hex_text(e.offset), " with height ", e.height,
                           " ends at ", hex_text(end), ", beyond the file size ", bytes_.size());
    Sprite sprite;
    sprite.width = static_cast<std::uint32_t>(row_bytes);
    sprite.height = e.height;
    sprite.pixels.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(e.offset),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(end));
    sprite.aux = e.aux;
    return sprite;
}

// Keeps one row of each pair and one pixel of each two, without mixing colours. An odd height
// loses its last row: 5 rows give 2.
Sprite shrink_half(const Sprite& sprite, unsigned parity) {
    constexpr std::uint32_t width = 32;
    if (sprite.width != width || sprite.pixels.size() != std::uint64_t{width} * sprite.height)
        throw_format_error("shrink_half needs a ", width, "-pixel-wide sprite, got ", sprite.width, "x", sprite.height,
                           " with ", sprite.pixels.size(), " pixels");
    Sprite half;
    half.width = width / 2;
    half.height = sprite.height / 2;
    // Halves and rounds up, so 5 becomes 3. The sum is formed in 32 bits; in 16 bits 0xFFFF + 1
    // would wrap to 0.
    half.aux = static_cast<std::uint16_t>((std::uint32_t{sprite.aux} + 1) / 2);
    half.pixels.resize(std::size_t{half.width} * half.height);
    // An odd parity takes rows 0, 2, 4 and an even one rows 1, 3, 5.
    const std::uint32_t first = (parity & 1) ? 0 : 1;
    for (std::uint32_t i = 0; i < half.height; ++i) {
        const std::uint32_t l = 2 * i + first;
        const std::uint8_t* row = sprite.pixels.data() + std::size_t{l} * width;
        std::uint8_t* out = half.pixels.data() + std::size_t{i} * half.width;
        for (std::uint32_t j = 0; j < half.width; ++j) {
            const std::uint8_t odd = row[2 * j + 1];
            // With odd parity, rows 0, 4, 8 ignore the preference; with even parity l is odd, so
            // it applies to each row. The pair 0x10, 0x2E gives 0x2E in row 2 but 0x10 in row 4.
            out[j] = (l % 4 != 0 && preferred_colour(odd)) ? odd : row[2 * j];
        }
    }
    return half;
}

} // namespace vlm::formats
