/*
 * Builds PAK archives and imploded streams in memory, then checks that the reader and explode give
 * the input back or refuse damaged data with an exact message. sample_text supplies input, implode
 * packs it through Code and BitWriter, and pak adds the headers and the offset table. Since
 * encoder and decoder could share a mistake, one test also has the unzip tool unpack the same
 * streams. The refusal tests patch bytes in archives from pak or spell streams out by hand, so
 * their offsets and messages depend on the layout pak writes.
 */
#include <gtest/gtest.h>

#include <vlm/formats/checksum.hpp>
#include <vlm/formats/pak_archive.hpp>

#include "disc_fixtures.hpp"

namespace {

using namespace vlm::formats;
using vlm::test::disc::error_of;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// LSB-first bit writer, the order the decompressor takes bits in.
struct BitWriter {
    Bytes out;
    // Between calls buffer holds count pending bits, 0 to 7 of them, the oldest in bit 0. Writing
    // a 1 bit and then 'A' (0x41) in 8 bits emits 0x83 and leaves one zero bit pending.
    std::uint32_t buffer = 0;
    unsigned count = 0;
    void put(std::uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) {
            buffer |= ((value >> i) & 1) << count;
            if (++count == 8) {
                out.push_back(static_cast<std::uint8_t>(buffer));
                buffer = 0;
                count = 0;
            }
        }
    }
    Bytes finish() {
        if (count) out.push_back(static_cast<std::uint8_t>(buffer));
        return out;
    }
};

// A code tree of our own encoder: canonical codes for the given lengths, written bit-complemented.
struct Code {
    // Must stay declared before codes: the constructor moves its argument in here and then sizes
    // codes from this member.
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint32_t> codes;
    // Codes are handed out by length, then by symbol, and next gains a zero bit on each step to a
    // longer length. Lengths {1, 2, 2} give the binary codes 0, 10 and 11. Lengths must lie in 1
    // to 16, as describe stores each one less one in four bits.
    explicit Code(std::vector<std::uint8_t> l) : lengths(std::move(l)), codes(lengths.size()) {
        std::uint32_t next = 0;
        for (int length = 1; length <= 16; ++length) {
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == length) codes[s] = next++;
            next <<= 1;
        }
    }
    // Writes the number of run bytes less one, then a byte for each run: run length less one in
    // the high nibble, code length less one in the low. Runs split at 16, so 64 symbols of length
    // 6 become 3, 0xF5, 0xF5, 0xF5, 0xF5.
    void describe(Bytes& out) const {
        Bytes runs;
        for (std::size_t s = 0; s < lengths.size();) {
            std::size_t n = 1;
            while (s + n < lengths.size() && n < 16 && lengths[s + n] == lengths[s])
                ++n;
            runs.push_back(static_cast<std::uint8_t>((n - 1) << 4 | (lengths[s] - 1)));
            s += n;
        }
        out.push_back(static_cast<std::uint8_t>(runs.size() - 1));
        out.insert(out.end(), runs.begin(), runs.end());
    }
    // Sends the code from its top bit down, one bit per call, because a single BitWriter call
    // would send the lowest bit first. With the complement, code 0 of length 6 goes out as six one
    // bits.
    void put(BitWriter& w, std::size_t symbol) const {
        for (int i = lengths[symbol] - 1; i >= 0; --i)
            w.put(1 - ((codes[symbol] >> i) & 1), 1);
    }
};

// A small Implode encoder: greedy matches found through a hash of three bytes. Uneven code
// lengths make sure the canonical order matters.
Bytes implode(const Bytes& input, bool large_window, bool literal_tree) {
    std::vector<std::uint8_t> literal_lengths(256, 8), length_lengths(64, 6), distance_lengths(64, 6);
    // The changes must keep each tree complete, neither short of codes nor over-subscribed. For
    // literals, 250 codes of 8 bits, 2 of 7 and 4 of 9 fill 250/256 + 4/256 + 2/256 = 1; for
    // lengths, 61/64 + 2/64 + 1/64 = 1.
    literal_lengths[0] = literal_lengths[1] = 7;
    literal_lengths[2] = literal_lengths[3] = literal_lengths[4] = literal_lengths[5] = 9;
    length_lengths[0] = 5;
    length_lengths[1] = length_lengths[2] = 7;
    const Code literals(literal_lengths), lengths(length_lengths), distances(distance_lengths);
    Bytes out;
    if (literal_tree) literals.describe(out);
    lengths.describe(out);
    distances.describe(out);
    const unsigned low_bits = large_window ? 7 : 6;
    // A distance is a 6-bit symbol above 6 or 7 low bits, so the window is 4096 or 8192 bytes.
    // Length symbol 63 brings an extra byte, which makes the longest match 63 + 255 plus the
    // minimum: 320 or 321.
    const std::size_t window = std::size_t{64} << low_bits, min_match = literal_tree ? 3 : 2,
                      max_match = 63 + 255 + min_match;
    BitWriter w;
    // head has the newest position for each 16-bit hash, and previous links a position to the one
    // before it with the same hash; -1 ends a chain.
    std::vector<std::int64_t> head(1 << 16, -1), previous(input.size(), -1);
    const auto key = [&](std::size_t i) {
        return (input[i] * 2654435761u ^ input[i + 1] << 8 ^ input[i + 2]) & 0xFFFF;
    };
    std::size_t i = 0;
    // The hash reads three bytes, so the last two positions are never entered. The old head must
    // be saved in previous before it is replaced.
    const auto remember = [&](std::size_t at) {
        if (at + 2 < input.size()) {
            previous[at] = head[key(at)];
            head[key(at)] = static_cast<std::int64_t>(at);
        }
    };
    while (i < input.size()) {
        std::size_t best = 0, best_distance = 0;
        if (i + 2 < input.size()) {
            int depth = 0;
            // Chains run from the newest position to the oldest, so the walk can stop at the first
            // one outside the window. The limit of 64 steps bounds the work on repetitive input,
            // at the price of sometimes missing a longer match.
            for (std::int64_t c = head[key(i)]; c >= 0 && i - c <= window && depth < 64; c = previous[c], ++depth) {
                std::size_t n = 0;
                // Comparing the bytes makes hash collisions harmless. The source may run on past
                // i, so a repeated byte can be coded as a long match at distance 1.
                while (i + n < input.size() && n < max_match && input[c + n] == input[i + n])
                    ++n;
                // The strict comparison keeps the nearest of several equally long matches.
                if (n > best) best = n, best_distance = i - static_cast<std::size_t>(c);
            }
        }
        if (best >= min_match) {
            w.put(0, 1);
            // The distance is stored less one, low bits first. In the small window, distance 200
            // becomes 199 = 3 * 64 + 7: low bits 7, then symbol 3.
            w.put(static_cast<std::uint32_t>((best_distance - 1) & ((1u << low_bits) - 1)), low_bits);
            distances.put(w, (best_distance - 1) >> low_bits);
            const std::size_t l = best - min_match;
            lengths.put(w, std::min<std::size_t>(l, 63));
            if (l >= 63) w.put(static_cast<std::uint32_t>(l - 63), 8);
            // Positions inside the match are entered too, so that later matches can start there.
            for (std::size_t k = 0; k < best; ++k)
                remember(i + k);
            i += best;
            continue;
        }
        w.put(1, 1);
        if (literal_tree)
            literals.put(w, input[i]);
        else
            w.put(input[i], 8);
        remember(i++);
    }
    const Bytes stream = w.finish();
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

struct PakItem {
    std::string name;
    Bytes data;
    std::uint16_t method_word = 0;
    // Taken as given, not derived from data, so that a test can announce a false size.
    std::uint32_t unpacked = 0;
};

// Lays out a word left at zero, one offset per item, then for each item a 36-byte header with its
// data straight behind. Two empty items give a 12-byte table, headers at 12 and 48 and an archive
// of 84 bytes.
Bytes pak(const std::vector<PakItem>& items) {
    const std::uint32_t table = static_cast<std::uint32_t>(4 + 4 * items.size());
    Bytes out(table, 0);
    // Writes little-endian by index, which stays valid while out grows and moves.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        put32(4 + 4 * i, static_cast<std::uint32_t>(out.size()));
        const std::size_t h = out.size();
        out.resize(h + 36, 0);
        put32(h + 4, static_cast<std::uint32_t>(items[i].data.size()));
        put32(h + 8, items[i].unpacked);
        out[h + 12] = static_cast<std::uint8_t>(items[i].method_word);
        out[h + 13] = static_cast<std::uint8_t>(items[i].method_word >> 8);
        // Longer names are cut to 13 bytes; after shorter ones the zeros from resize remain.
        std::copy_n(items[i].name.begin(), std::min<std::size_t>(13, items[i].name.size()), out.begin() + h + 18);
        out.insert(out.end(), items[i].data.begin(), items[i].data.end());
    }
    return out;
}

Bytes sample_text(std::size_t size) {
    // Text-like data with repeats near and far, and some noise.
    const std::string words[] = {"station ", "track ", "city ", "bus ", "train ", "depot ", "cargo ", "\n"};
    std::string s;
    // The fixed seed gives the same text on every run, and the generator relies on unsigned
    // wraparound.
    std::uint32_t x = 7;
    while (s.size() < size) {
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % 8];
        if ((x >> 8) % 13 == 0) s += static_cast<char>(x >> 24);
    }
    s.resize(size);
    return bytes_of(s);
}

TEST(PakArchive, ExtractsStoredAndImplodedEntries) {
    const Bytes text = sample_text(200'000);
    const Bytes noise = bytes_of(vlm::test::random_bytes(30'000, 8));
    std::vector<PakItem> items;
    for (const std::uint16_t flags :
         {std::uint16_t{0x0001}, std::uint16_t{0x0201}, std::uint16_t{0x0401}, std::uint16_t{0x0601}}) {
        // Bit 0 marks an imploded entry, 0x0200 the large window and 0x0400 the literal tree; the
        // four words cover both options on and off.
        const bool large = flags & 0x0200, tree = flags & 0x0400;
        items.push_back({"T" + std::to_string(flags) + ".TXT", implode(text, large, tree), flags,
                         static_cast<std::uint32_t>(text.size())});
    }
    items.push_back({"NOISE.BIN", implode(noise, true, true), 0x0601, static_cast<std::uint32_t>(noise.size())});
    items.push_back({"STORED.DAT", bytes_of("plain bytes"), 0, 11});
    // The name takes up the whole 13-byte field.
    items.push_back({"THIRTEENCHARS", bytes_of("x"), 0, 1});
    // Empty input still produces the two trees, so this entry has packed bytes but unpacks to
    // nothing.
    items.push_back({"EMPTY.IMP", implode({}, false, false), 0x0001, 0});
    const auto archive = read_pak_archive(pak(items), "DISK1.PAK");
    ASSERT_EQ(archive.entries().size(), items.size());
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Shows that matches were really used: a stream of literals alone would also survive the
        // round trip, but could not shrink this far.
        EXPECT_LT(archive.entries()[i].packed_size, text.size() / 2);
        EXPECT_TRUE(archive.extract(archive.entries()[i]) == text);
    }
    EXPECT_TRUE(archive.entries()[3].large_window && archive.entries()[3].literal_tree);
    EXPECT_TRUE(archive.extract(archive.entries()[4]) == noise);
    EXPECT_EQ(archive.extract(archive.entries()[5]), bytes_of("plain bytes"));
    EXPECT_EQ(archive.entries()[6].name, "THIRTEENCHARS");
    EXPECT_TRUE(archive.extract(archive.entries()[7]).empty());
    EXPECT_EQ(archive.entries()[5].data_offset, archive.entries()[5].header_offset + 36);
}

// unzip explodes the same streams when they are wrapped as ZIP entries of method 6.
TEST(PakArchive, ImplodeStreamsAgreeWithUnzip) {
    vlm::test::TempDir dir;
    const Bytes text = sample_text(120'000);
    for (const std::uint16_t flags : {std::uint16_t{0x0001}, std::uint16_t{0x0601}}) {
        SCOPED_TRACE(flags);
        const bool large = flags & 0x0200, tree = flags & 0x0400;
        const Bytes packed = implode(text, large, tree);
        Bytes zip;
        const auto put = [&](std::uint32_t v, int width) {
            for (int k = 0; k < width; ++k)
                zip.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        };
        // ZIP stores the checksum of the unpacked text, not of the imploded stream.
        const std::uint32_t crc = crc32_update(text, 0);
        const std::string name = "A.TXT";
        // In a ZIP entry of method 6, general flag bit 1 means the 8K window and bit 2 the literal
        // tree.
        const std::uint16_t general = (large ? 2 : 0) | (tree ? 4 : 0);
        put(0x04034b50, 4), put(10, 2), put(general, 2), put(6, 2), put(0, 4), put(crc, 4);
        put(static_cast<std::uint32_t>(packed.size()), 4), put(static_cast<std::uint32_t>(text.size()), 4);
        put(static_cast<std::uint32_t>(name.size()), 2), put(0, 2);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), packed.begin(), packed.end());
        // The end record needs the offset and the size of the central directory, so each is taken
        // before the next record is appended. The local header sits at byte 0, hence the zero
        // offset that closes the central record.
        const std::uint32_t central = static_cast<std::uint32_t>(zip.size());
        put(0x02014b50, 4), put(10, 2), put(10, 2), put(general, 2), put(6, 2), put(0, 4), put(crc, 4);
        put(static_cast<std::uint32_t>(packed.size()), 4), put(static_cast<std::uint32_t>(text.size()), 4);
        put(static_cast<std::uint32_t>(name.size()), 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 4),
            put(0, 4);
        zip.insert(zip.end(), name.begin(), name.end());
        const std::uint32_t central_size = static_cast<std::uint32_t>(zip.size()) - central;
        put(0x06054b50, 4), put(0, 2), put(0, 2), put(1, 2), put(1, 2), put(central_size, 4), put(central, 4),
            put(0, 2);
        const auto file = dir / "a.zip";
        vlm::test::write_file(file, std::string(zip.begin(), zip.end()));
        EXPECT_TRUE(bytes_of(vlm::test::run_tool_ok({"unzip", "-p", file.string(), name})) == text);
        EXPECT_TRUE(explode(packed, text.size(), large, tree, "a") == text);
    }
}

TEST(PakArchive, RefusesBadTablesAndEntries) {
    // With one entry the table takes 8 bytes, so the header is at 0x8 and the data at 0x2c.
    const auto one = [](std::uint16_t word, std::uint32_t packed, std::uint32_t unpacked, std::string name = "A") {
        return pak({{std::move(name), Bytes(packed, 0), word, unpacked}});
    };
    // Bytes 8 to 11 hold the offset of entry 1, which is 48 before the patch.
    Bytes inside_table = pak({{"A", {}, 0, 0}, {"B", {}, 0, 0}});
    inside_table[8] = 8; // entry 1's header in the table
    Bytes crowded = pak({{"A", {}, 0, 0}, {"B", {}, 0, 0}});
    crowded[8] = static_cast<std::uint8_t>(crowded[8] - 1); // entry 1 starts 35 bytes after entry 0
    // In a pak result the first offset equals the table size, 4 plus 4 per entry: 8, 12 and so on.
    // Neither 6 nor 10 fits any number of entries.
    Bytes six(12, 0), ten(12, 0);
    six[4] = 6;
    ten[4] = 10;
    struct Case {
        Bytes archive;
        std::string error;
    };
    // The last case has packed bytes that fit their room, so the refusal comes from the unpacked
    // size, one byte over 64 MiB. The stored entry before it fails because its two sizes differ.
    const Case cases[] = {
        {Bytes(7, 0), "P: too small for a PAK archive (7 bytes)"},
        {six, "P: not a PAK archive: table words 0x0 0x6 (archive size 12)"},
        {ten, "P: not a PAK archive: table words 0x0 0xa (archive size 12)"},
        {inside_table, "P: entry 0 has a bad offset 0xc (next 0x8, archive size 84)"},
        {crowded, "P: entry 0 has a bad offset 0xc (next 0x2f, archive size 84)"},
        {one(0, 0, 0, ""), "P: entry 0 at 0x8 has no name"},
        {one(2, 0, 0), "P: entry 0 'A' uses an unknown method 0x2"},
        {one(0, 5, 6), "P: entry 0 'A' has bad sizes: packed 5, unpacked 6, room 5"},
        {one(1, 5, 67'108'865), "P: entry 0 'A' has bad sizes: packed 5, unpacked 67108865, room 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of([&] { read_pak_archive(c.archive, "P"); }), c.error);
    }
    // A packed size running past the next header, and an entry from elsewhere, are refused.
    Bytes long_packed = pak({{"A", Bytes(4, 0), 0, 4}, {"B", {}, 0, 0}});
    // A's header is at 12 and B's at 52, which leaves 4 bytes for data. Both sizes are raised to 5
    // so that they still agree and only the room is exceeded.
    long_packed[12 + 4] = 5;
    long_packed[12 + 8] = 5;
    EXPECT_EQ(error_of([&] { read_pak_archive(long_packed, "P"); }),
              "P: entry 0 'A' has bad sizes: packed 5, unpacked 5, room 4");
    const auto archive = read_pak_archive(one(0, 3, 3), "P");
    // The copy keeps a valid offset but claims 1000 bytes, so extract has to check the range of
    // the entry it is handed.
    PakEntry forged = archive.entries()[0];
    forged.packed_size = forged.unpacked_size = 1000;
    EXPECT_EQ(error_of([&] { archive.extract(forged); }),
              "P: 'A' is not an entry of this archive (data at 0x2c, 1000 bytes, archive size 47)");
}

TEST(Explode, DamagedStreams) {
    // Two complete trees of 5 bytes each and no data after them, hence the 10 bytes in the
    // expected message.
    Bytes trees;
    Code(std::vector<std::uint8_t>(64, 6)).describe(trees);
    Code(std::vector<std::uint8_t>(64, 6)).describe(trees);
    struct Case {
        Bytes data;
        std::string error;
    };
    // 0xF5 stands for 16 symbols of length 6, 0xE5 for 15 and 0x05 for one, so the sums are 48 +
    // 15 = 63 and 64 + 1 = 65. 0xF0 puts 16 symbols at length 1, where two fit, while the total
    // stays 64.
    const Case cases[] = {
        {{}, "x: compressed data ends in the length tree"},
        {{5, 0xFF}, "x: compressed data ends in the length tree (6 bytes announced)"},
        {{3, 0xF5, 0xF5, 0xF5, 0xE5}, "x: the length tree describes 63 symbols, expected 64"},
        {{4, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}, "x: the length tree describes 65 symbols, expected 64"},
        {{3, 0xF0, 0xF5, 0xF5, 0xF5}, "x: the length tree is over-subscribed at bit length 1"},
        {trees, "x: compressed data ends early (10 bytes read)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of([&] { explode(c.data, 10, false, false, "x"); }), c.error);
    }
    // Two codes of length 1 and one of length 2 over-subscribe at length 2.
    Bytes three = {1, 0x10, 0x01};
    EXPECT_EQ(error_of([&] { HuffmanTree::read(three, 0, 3, "x", "literal"); }),
              "x: the literal tree is over-subscribed at bit length 2");
    // An incomplete tree is accepted; a code it lacks is an invalid code.
    const Bytes incomplete = {0, 0x05};
    // The single run describes one symbol of length 6; next is the offset just behind the two
    // bytes read.
    const auto [tree, next] = HuffmanTree::read(incomplete, 0, 1, "x", "length");
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(tree.count[6], 1);
    Bytes stream;
    Code(std::vector<std::uint8_t>(64, 6)).describe(stream);
    Bytes sparse;
    sparse.push_back(3);
    for (int k = 0; k < 3; ++k)
        sparse.push_back(0xF5);
    sparse.push_back(0xFF); // 16 symbols of length 16: far from complete
    // The length tree comes before the distance tree, so the sparse one goes in front.
    stream.insert(stream.begin(), sparse.begin(), sparse.end());
    // Zero bits read as a match flag, six low distance bits and the complemented distance code 63,
    // which exists. The length code then reads as all ones, which the sparse tree lacks. That
    // takes at most 29 of the 40 bits, so the data does not run out first.
    stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(error_of([&] { explode(stream, 10, false, false, "x"); }), "x: invalid code in the compressed data");

    // A match reaching before the output gives zeros; a match past the end is cut.
    const Code six(std::vector<std::uint8_t>(64, 6));
    Bytes data;
    six.describe(data);
    six.describe(data);
    BitWriter w;
    w.put(1, 1), w.put('A', 8);                                             // literal A
    w.put(0, 1), w.put(2, 6), six.put(w, 0);                                // distance 3: before the start
    six.put(w, 1);                                                          // length 1 + 2
    w.put(0, 1), w.put(0, 6), six.put(w, 0), six.put(w, 63), w.put(255, 8); // distance 1, length 320
    const Bytes bits = w.finish();
    data.insert(data.end(), bits.begin(), bits.end());
    // At position 1, distance 3 reads positions -2, -1 and 0, giving 0, 0, 'A'. The second match
    // repeats that 'A' and stops at 10 bytes instead of 324.
    EXPECT_EQ(explode(data, 10, false, false, "x"), (Bytes{'A', 0, 0, 'A', 'A', 'A', 'A', 'A', 'A', 'A'}));
}

} // namespace
