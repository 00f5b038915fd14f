/*
 * Parses an archive held in memory into a list of entries and unpacks single entries on request.
 * read_pak_archive checks the offset table and the entry headers and hands bytes and entries to a
 * PakArchive. extract checks the entry it is given once more, then copies stored data or calls
 * explode. explode reads two or three Huffman trees from the front of the packed data and decodes
 * what follows through a BitReader.
 */
#include <vlm/formats/pak_archive.hpp>

#include <algorithm>

#include <vlm/core/bytes.hpp>

namespace vlm::formats {

namespace {

constexpr std::uint64_t header_size = 36;

using core::le16;
using core::le32;

class BitReader {
public:
    BitReader(std::span<const std::uint8_t> data, std::size_t position, const std::string& prefix)
        : data_(data), position_(position), prefix_(prefix) {}

    // Bits leave a byte lowest first: from 0x35, take(3) gives 5 and then take(5) gives 6. The
    // callers here ask for at most 8 bits at a time, so the buffer holds no more than 15.
    std::uint32_t take(unsigned k) {
        while (count_ < k) {
            if (position_ >= data_.size())
                throw_format_error(prefix_, ": compressed data ends early (", data_.size(), " bytes read)");
            buffer_ |= std::uint32_t{data_[position_++]} << count_;
            count_ += 8;
        }
        const std::uint32_t value = buffer_ & ((std::uint32_t{1} << k) - 1);
        buffer_ >>= k;
        count_ -= k;
        return value;
    }

    // Walks a canonical code one inverted bit at a time. first is the lowest code of the current
    // length, index the place of its symbol in tree.symbol. With one code of length 1 and two of
    // length 2, the bits 0, 1 make code 2; there first is 2 and index is 1, so symbol[1] is
    // returned.
    std::int32_t decode(const HuffmanTree& tree) {
        std::int32_t code = 0, first = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            code = code * 2 + static_cast<std::int32_t>(1 - take(1));
            const std::int32_t count = tree.count[length];
            if (code - first < count) return tree.symbol[static_cast<std::size_t>(index + code - first)];
            index += count;
            first = (first + count) * 2;
        }
        throw_format_error(prefix_, ": invalid code in the compressed data");
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t position_;
    // Held by reference, so the string must outlive the reader.
    const std::string& prefix_;
    std::uint32_t buffer_ = 0;
    unsigned count_ = 0;
};

} // namespace

PakArchive read_pak_archive(std::vector<std::uint8_t> bytes, std::string name) {
    const std::uint64_t n = bytes.size();
    if (n < 8) throw_format_error(name, ": too small for a PAK archive (", n, " bytes)");
    const std::uint32_t first_word = le32(bytes, 0), table = le32(bytes, 4);
    // The word at 4 is both the end of the table and the offset of entry 0. A value of 16 means
    // three entries, listed at 4, 8 and 12.
    if (first_word != 0 || table < 8 || table % 4 != 0 || table > n)
        throw_format_error(name, ": not a PAK archive: table words ", hex_text(first_word), " ", hex_text(table),
                           " (archive size ", n, ")");
    std::vector<std::uint32_t> offsets;
    for (std::size_t at = 4; at < table; at += 4)
        offsets.push_back(le32(bytes, at));
    std::vector<PakEntry> entries;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::uint64_t h = offsets[i];
        const std::uint64_t next = i + 1 < offsets.size() ? offsets[i + 1] : n;
        // Asking for a full header between h and next forces the offsets to ascend and keeps the
        // fixed-position header reads below inside the archive.
        if (h < table || next < h + header_size || next > n)
            throw_format_error(name, ": entry ", i, " has a bad offset ", hex_text(h), " (next ", hex_text(next),
                               ", archive size ", n, ")");
        const auto at = static_cast<std::size_t>(h);
        PakEntry e;
        e.header_offset = static_cast<std::uint32_t>(h);
        e.data_offset = static_cast<std::uint32_t>(h + header_size);
        e.packed_size = le32(bytes, at + 4);
        e.unpacked_size = le32(bytes, at + 8);
        const std::uint16_t word = le16(bytes, at + 12);
        const auto* raw_name = reinterpret_cast<const char*>(&bytes[at + 18]);
        // The name field is 13 bytes; a name that fills it has no terminator.
        e.name.assign(raw_name, std::find(raw_name, raw_name + 13, '\0'));
        if (e.name.empty()) throw_format_error(name, ": entry ", i, " at ", hex_text(h), " has no name");
        e.method = word & 0xFF;
        if (e.method > 1)
            throw_format_error(name, ": entry ", i, " '", e.name, "' uses an unknown method ", hex_text(word));
        e.large_window = (word & 0x0200) != 0;
        e.literal_tree = (word & 0x0400) != 0;
        // Cannot wrap, as next is at least h + header_size. Packed data may be shorter than this
        // room.
        const std::uint64_t room = next - (h + header_size);
        if (e.unpacked_size > pak_unpacked_limit || e.packed_size > room ||
            (e.method == 0 && e.packed_size != e.unpacked_size))
            throw_format_error(name, ": entry ", i, " '", e.name, "' has bad sizes: packed ", e.packed_size,
                               ", unpacked ", e.unpacked_size, ", room ", room);
        entries.push_back(std::move(e));
    }
    return PakArchive(std::move(name), std::move(bytes), std::move(entries));
}

std::vector<std::uint8_t> PakArchive::extract(const PakEntry& entry) const {
    // An entry of another archive (or one made up by the caller) must not read outside this one.
    const std::uint64_t end = std::uint64_t{entry.data_offset} + entry.packed_size;
    if (entry.data_offset != std::uint64_t{entry.header_offset} + header_size || end > data_.size() ||
        entry.method > 1 || entry.unpacked_size > pak_unpacked_limit ||
        (entry.method == 0 && entry.packed_size != entry.unpacked_size))
        throw_format_error(name_, ": '", entry.name, "' is not an entry of this archive (data at ",
                           hex_text(entry.data_offset), ", ", entry.packed_size, " bytes, archive size ", data_.size(),
                           ")");
    const auto first = data_.begin() + entry.data_offset;
    if (entry.method == 0) return std::vector<std::uint8_t>(first, first + entry.packed_size);
    return explode({data_.data() + entry.data_offset, entry.packed_size}, entry.unpacked_size, entry.large_window,
                   entry.literal_tree, name_ + ": '" + entry.name + "'");
}

// Expects a count byte k at p and k + 1 run bytes after it, and returns the tree with the position
// behind them. The run byte 0x35 gives the next four symbols the code length 6.
std::pair<HuffmanTree, std::size_t> HuffmanTree::read(std::span<const std::uint8_t> data, std::size_t p,
                                                      std::size_t symbols, const std::string& prefix,
                                                      const std::string& tree_name) {
    if (p >= data.size()) throw_format_error(prefix, ": compressed data ends in the ", tree_name, " tree");
    const std::size_t k = data[p];
    if (data.size() - p - 1 < k + 1)
        throw_format_error(prefix, ": compressed data ends in the ", tree_name, " tree (", k + 1, " bytes announced)");
    std::vector<std::uint8_t> lengths;
    for (std::size_t i = 0; i < k + 1; ++i) {
        const std::uint8_t b = data[p + 1 + i];
        lengths.insert(lengths.end(), (b >> 4) + 1u, static_cast<std::uint8_t>((b & 15) + 1));
    }
    if (lengths.size() != symbols)
        throw_format_error(prefix, ": the ", tree_name, " tree describes ", lengths.size(), " symbols, expected ",
                           symbols);
    HuffmanTree tree;
    for (const std::uint8_t length : lengths)
        ++tree.count[length];
    // Free codes left at each length: lengths 1, 2, 2 lead to 1 and then 0, three codes of length
    // 1 to -1. Codes left over are accepted here; decode throws if one turns up.
    std::int32_t left = 1;
    for (int length = 1; length <= 16; ++length) {
        left = 2 * left - tree.count[length];
        if (left < 0)
            throw_format_error(prefix, ": the ", tree_name, " tree is over-subscribed at bit length ", length);
    }
    // decode relies on this order: by code length, then by symbol number.
    for (int length = 1; length <= 16; ++length)
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == length) tree.symbol.push_back(static_cast<std::int32_t>(s));
    return {std::move(tree), p + k + 2};
}

std::vector<std::uint8_t> explode(std::span<const std::uint8_t> data, std::uint64_t unpacked_size, bool large_window,
                                  bool literal_tree, const std::string& prefix) {
    std::size_t position = 0;
    HuffmanTree literals;
    // The trees lie back to back in this order, and position ends up at the first byte of the bit
    // stream.
    if (literal_tree) std::tie(literals, position) = HuffmanTree::read(data, position, 256, prefix, "literal");
    HuffmanTree lengths, distances;
    std::tie(lengths, position) = HuffmanTree::read(data, position, 64, prefix, "length");
    std::tie(distances, position) = HuffmanTree::read(data, position, 64, prefix, "distance");
    const unsigned low_bits = large_window ? 7 : 6;
    const std::uint32_t min_match = literal_tree ? 3 : 2;

    const auto u = static_cast<std::size_t>(unpacked_size);
    std::vector<std::uint8_t> out;
    // Takes the full size at once, so the caller has to bound it, as extract does with
    // pak_unpacked_limit.
    out.reserve(u);
    BitReader bits(data, position, prefix);
    while (out.size() < u) {
        if (bits.take(1) == 1) {
            out.push_back(static_cast<std::uint8_t>(literal_tree ? bits.decode(literals) : bits.take(8)));
            continue;
        }
        // The stream holds the low distance bits, the distance code and the length code in this
        // order. With 6 low bits, high 2 and low 5 give distance 2 * 64 + 5 + 1 = 134.
        const std::uint32_t low = bits.take(low_bits);
        const auto high = static_cast<std::uint32_t>(bits.decode(distances));
        const std::size_t distance = (high << low_bits | low) + 1;
        std::uint32_t length = static_cast<std::uint32_t>(bits.decode(lengths));
        if (length == 63) length += bits.take(8);
        // The copy goes byte by byte because source and target may overlap: distance 1 repeats the
        // last byte. A match that would pass the unpacked size is cut off there.
        length += min_match;
        // Bytes before the start of the output read as zeros.
        for (std::uint32_t i = 0; i < length && out.size() < u; ++i)
            out.push_back(out.size() < distance ? 0 : out[out.size() - distance]);
    }
    return out;
}

} // namespace vlm::formats
