/*
 * Builds palettes from raw bytes, from whole files or from a grey ramp. read_col cuts a file into
 * banks and passes each through palette_from_6bit, which rejects values over 63 before widening
 * them; read_pal takes its bytes as they are. Wrong sizes and bank numbers end in a format error.
 */
#include <vlm/formats/palette.hpp>

#include <vlm/core/log.hpp>

namespace vlm::formats {

const Palette& ColBanks::bank(std::uint64_t index) const {
    if (index >= banks_.size())
        throw_format_error("palette bank ", index, " requested but the file has ", banks_.size(), " banks");
    return banks_[static_cast<std::size_t>(index)];
}

Palette palette_from_6bit(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (bytes.size() != Palette::byte_count)
        throw_format_error(name, ": a 6-bit palette needs ", Palette::byte_count, " bytes, got ", bytes.size());
    Palette palette;
    for (std::size_t i = 0; i < Palette::byte_count; ++i) {
        // The index is split for the message: value 7 is channel 1 of entry 2.
        if (bytes[i] > 63)
            throw_format_error(name, ": entry ", i / 3, " channel ", i % 3, " is ", bytes[i],
                               ", not a 6-bit value (0..63)");
        palette.bytes[i] = widen_6bit(bytes[i]);
    }
    return palette;
}

// Here the six bits sit at the top of each byte. The shift drops the low two, so 0xFF becomes 63
// and no range check is needed.
Palette palette_from_6bit_shifted(std::span<const std::uint8_t, Palette::byte_count> bytes) {
    Palette palette;
    for (std::size_t i = 0; i < Palette::byte_count; ++i)
        palette.bytes[i] = widen_6bit(static_cast<std::uint8_t>(bytes[i] >> 2));
    return palette;
}

Palette grey_palette() {
    Palette palette;
    for (std::size_t i = 0; i < Palette::entries; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette.set_entry(i, v, v, v);
    }
    return palette;
}

ColBanks read_col(const ByteSource& source) {
    VLM_LOG_SCOPE("read_col", "file={} size={}", source.name(), source.size());
    source.check_size_limit(max_col_banks * Palette::byte_count);
    const std::uint64_t size = source.size();
    // Zero is a multiple too, so an empty file needs its own test; a ColBanks from here has at
    // least one bank.
    if (size == 0 || size % Palette::byte_count != 0)
        throw_format_error(source.name(), ": a .COL file must be a non-zero multiple of ", Palette::byte_count,
                           " bytes, size is ", size);
    std::vector<Palette> banks;
    const std::uint64_t count = size / Palette::byte_count;
    banks.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto bytes = source.read_bytes(i * Palette::byte_count, Palette::byte_count);
        banks.push_back(palette_from_6bit(bytes, source.name() + " bank " + std::to_string(i)));
    }
    return ColBanks(std::move(banks));
}

// The values are neither widened nor range-checked, unlike those of read_col. The exact size test
// comes first so that the read fills the whole palette.
Palette read_pal(const ByteSource& source) {
    if (source.size() != Palette::byte_count)
        throw_format_error(source.name(), ": a .PAL file must be ", Palette::byte_count, " bytes, size is ",
                           source.size());
    Palette palette;
    source.read_at(0, palette.bytes);
    return palette;
}

} // namespace vlm::formats
