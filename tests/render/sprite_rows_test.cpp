/*
 * Checks the row blits of vlm::render against simple models. The pixel tests make random source
 * rows, run the function under test on one buffer and a per-pixel loop or the plain path on
 * another, then compare whole buffers, so a stray write beside the block fails as a wrong pixel
 * does. The tests of mark cover and opaque runs compare with tables of expected answers instead.
 * plain_blit and Targets serve the blend tests, while bit_at and set_bit define the bit layout for
 * the mark tests. Each test seeds its own generator where it needs one, so no state passes between
 * tests and the input is the same on every run.
 */
#include <vlm/render/sprite_rows.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vlm::render::SimdPath;
using vlm::render::SpriteRows;

/// The blit one pixel at a time, as the painter does for cars.
void plain_blit(const SpriteRows& k) {
    // The order of rows and columns is free here because source and destination are separate
    // buffers and each pixel is written at most once.
    for (std::int32_t r = 0; r < k.rows; ++r)
        for (std::int32_t j = 0; j < k.width; ++j) {
            // The row is widened before the multiplication, so the offset is computed in
            // std::size_t and not in 32-bit signed arithmetic.
            const auto row = static_cast<std::size_t>(r);
            // Mirroring turns the reading side only: with width 4, destination columns 0, 1, 2, 3
            // take source columns 3, 2, 1, 0. The bytes read are the same ones either way.
            const std::uint8_t v = k.src[row * k.src_stride + static_cast<std::size_t>(k.mirror ? k.width - 1 - j : j)];
            // Index 0 is transparent: it leaves the destination byte as it was and sets no mark. A
            // mark therefore means that the pixel was written, even if it was written with the
            // value already there.
            if (!v) continue;
            k.dst[row * k.dst_stride + static_cast<std::size_t>(j)] = v;
            // Marks share the destination's stride and column, so mark and pixel lie at the same
            // offset from their own base pointers. A null marks pointer means that none are
            // wanted.
            if (k.marks) k.marks[row * k.dst_stride + static_cast<std::size_t>(j)] = 1;
        }
}

/// Two copies of a framebuffer part of random bytes, with their marks: one for the path under test,
/// one for the plain blit. Blocks are placed two bytes in.
struct Targets {
    // The size covers the whole buffer, so a caller passes stride times rows. All marks start at
    // 0.
    Targets(std::size_t bytes, std::mt19937& random) : fast(bytes), fast_marks(bytes, 0), plain_marks(bytes, 0) {
        for (auto& v : fast)
            v = static_cast<std::uint8_t>(random());
        // Both copies must start from the same bytes: transparent pixels and the bytes around the
        // block keep their old value, and would differ between the copies otherwise.
        plain = fast;
    }
    /// `k` aimed at the fast copy or the plain one, with marks or without.
    SpriteRows on(SpriteRows k, bool plain_copy, bool marks) {
        // With a destination stride of width + 5, the shift leaves two bytes before each row and
        // three after it. For width 32 the block takes bytes 2 to 33 of each 37, and a write to
        // one of the other five shows up in the comparison.
        k.dst = (plain_copy ? plain : fast).data() + 2;
        // Marks get the same shift as the pixels, since both are addressed with the same offsets.
        // Without marks the pointer is null and both mark vectors must stay all 0.
        k.marks = marks ? (plain_copy ? plain_marks : fast_marks).data() + 2 : nullptr;
        // The block came in by value, so the caller's copy keeps its null targets and can be aimed
        // a second time at the other buffer.
        return k;
    }
    // Compares the full buffers and not just the block, which is what catches writes outside it.
    // It uses EXPECT, so a pixel mismatch still lets the marks be compared.
    void expect_same() const {
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(fast_marks, plain_marks);
    }
    std::vector<std::uint8_t> fast, plain, fast_marks, plain_marks;
};

TEST(SpriteRows, BlendsLikeThePlainBlitOnRandomSprites) {
    // Widths round the 4-, 8- and 16-byte steps (a sprite cut at the view's side is blended in two
    // steps that overlap), the rows of 32 and the 256-byte pieces of mirrored rows; odd and even
    // row counts round the blocks blended two rows a step.
    const std::int32_t widths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   12,  15,  16,  17, 23,
                                   31, 32, 33, 47, 48, 63, 64, 65, 255, 256, 257, 300, 600};
    // The fixed seed makes a failing combination come back on the next run. The draws are consumed
    // in loop order, so adding or moving a loop value changes the sprites of the combinations
    // after it.
    std::mt19937 random(30);
    // Every path this processor runs: a wide path asked of one without it falls back.
    for (const SimdPath path : {SimdPath::plain, SimdPath::sse2, SimdPath::avx2})
        for (const std::int32_t width : widths)
            for (const bool mirror : {false, true})
                for (const bool marks : {false, true})
                    for (const std::size_t rows : {1u, 2u, 9u}) {
                        // The comparison happens inside Targets, at the same source lines for
                        // every combination; this trace is what tells them apart in a failure.
                        SCOPED_TRACE(testing::Message()
                                     << "path " << static_cast<int>(path) << " width " << width
                                     << (mirror ? " mirrored" : "") << (marks ? " marked" : "") << " rows " << rows);
                        // Rows fully transparent, fully opaque and mixed at random; the sprite is wider
                        // than the part blitted so that the strides matter.
                        const std::size_t src_stride = static_cast<std::size_t>(width) + 3;
                        // The two strides differ by 2, so using one in place of the other shifts
                        // the second row and every later one.
                        const std::size_t dst_stride = static_cast<std::size_t>(width) + 5;
                        std::vector<std::uint8_t> src(src_stride * rows);
                        for (std::size_t r = 0; r < rows; ++r) {
                            // Kind 0 gives only 0; kind 1 gives 1 to 255, never 0; kind 2 gives 0
                            // at least one time in three, and otherwise a random low byte that can
                            // be 0 too.
                            const auto kind = random() % 3;
                            // The three bytes of padding are filled as well, so in an opaque row a
                            // read beside the block brings in an index that is not 0 and can be
                            // seen.
                            for (std::size_t j = 0; j < src_stride; ++j)
                                src[r * src_stride + j] =
                                    static_cast<std::uint8_t>(kind == 0   ? 0
                                                              : kind == 1 ? 1 + random() % 255
                                                                          : (random() % 3 == 0 ? 0 : random()));
                        }
                        Targets targets(dst_stride * rows, random);
                        // The block starts one byte into each source row, leaving one padding byte
                        // before it and two after. The destination and marks are null here because
                        // Targets::on fills them in.
                        const SpriteRows block{src.data() + 1,
                                               src_stride,
                                               nullptr,
                                               nullptr,
                                               dst_stride,
                                               width,
                                               static_cast<std::int32_t>(rows),
                                               mirror};
                        vlm::render::blend_sprite_rows(targets.on(block, false, marks), path);
                        plain_blit(targets.on(block, true, marks));
                        targets.expect_same();
                    }
}

TEST(SpriteRows, SwapsTheEightIndexesLikeAByteTable) {
    // Several results are themselves indexes to swap, so replacement must happen in one step: 17
    // becomes 16 and must not go on to 0xDB, and 237 becomes 236 and not 17. 18 becomes 0, and 239
    // maps to itself.
    const vlm::render::IndexSwap swap{{16, 17, 18, 19, 236, 237, 238, 239}, {0xDB, 16, 0, 255, 17, 236, 1, 239}};
    std::array<std::uint8_t, 256> table{};
    // The table begins as the identity, so indexes outside the eight pass unchanged. The lookup is
    // done once per pixel on the source index, which rules out chained replacements.
    for (std::size_t v = 0; v < table.size(); ++v)
        table[v] = static_cast<std::uint8_t>(v);
    for (std::size_t i = 0; i < swap.from.size(); ++i)
        table[swap.from[i]] = swap.to[i];
    std::mt19937 random(31);
    for (const SimdPath path : {SimdPath::plain, SimdPath::sse2, SimdPath::avx2})
        for (const std::int32_t width : {1, 15, 16, 17, 32, 33, 70})
            for (const bool mirror : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "path " << static_cast<int>(path) << " width " << width << (mirror ? " mirrored" : ""));
                const std::int32_t rows = 5;
                const std::size_t src_stride = static_cast<std::size_t>(width) + 3;
                // Mostly the swapped indexes and their neighbours, so that every lane meets them.
                std::vector<std::uint8_t> src(src_stride * rows);
                // The ranges are 14 to 21 and 234 to 241: each group of four swapped indexes with
                // two neighbours on either side, so a comparison that is off by one at a group's
                // edge is noticed.
                for (auto& v : src)
                    v = static_cast<std::uint8_t>(random() % 2 ? 14 + random() % 8 : 234 + random() % 8);
                // The destination stride is 0 and the target null because the result goes to the
                // separate output pointer, as packed rows of width bytes.
                const SpriteRows block{src.data() + 2, src_stride, nullptr, nullptr, 0, width, rows, mirror};
                std::vector<std::uint8_t> fast(static_cast<std::size_t>(width * rows)), plain(fast.size());
                vlm::render::swap_sprite_indexes(block, swap, fast.data(), path);
                // Unlike a blend, the swap writes every pixel, zeros included: index 18 must
                // arrive as 0. The output is already mirrored, so row r, column j of the result is
                // the pixel as it would be shown.
                for (std::int32_t r = 0; r < rows; ++r)
                    for (std::int32_t j = 0; j < width; ++j)
                        plain[static_cast<std::size_t>(r * width + j)] =
                            table[block.src[static_cast<std::size_t>(r) * src_stride +
                                            static_cast<std::size_t>(mirror ? width - 1 - j : j)]];
                EXPECT_EQ(fast, plain);
            }
}

TEST(SpriteRows, BlendsSwappedRowsLikeASwapThenTheBlend) {
    // One index becomes 0: it turns transparent, as it would in the swapped rows.
    const vlm::render::IndexSwap swap{{16, 17, 18, 19, 236, 237, 238, 239}, {0xDB, 16, 0, 255, 17, 236, 1, 239}};
    std::mt19937 random(32);
    for (const SimdPath path : {SimdPath::plain, SimdPath::sse2, SimdPath::avx2})
        for (const std::int32_t width : {1, 5, 16, 31, 32, 33, 64, 70})
            for (const bool mirror : {false, true})
                for (const bool marks : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " width " << width
                                                    << (mirror ? " mirrored" : "") << (marks ? " marked" : ""));
                    const std::int32_t rows = 7;
                    const std::size_t src_stride = static_cast<std::size_t>(width) + 3;
                    const std::size_t dst_stride = static_cast<std::size_t>(width) + 5;
                    // The swapped indexes, their neighbours and the transparent 0.
                    std::vector<std::uint8_t> src(src_stride * rows);
                    for (auto& v : src) {
                        // A source 0 is not among the swapped indexes, so it stays transparent.
                        // The draw therefore mixes pixels that are transparent from the start with
                        // those that only become so through 18.
                        const auto pick = random() % 3;
                        v = static_cast<std::uint8_t>(pick == 0   ? 0
                                                      : pick == 1 ? 14 + random() % 8
                                                                  : 234 + random() % 8);
                    }
                    Targets targets(dst_stride * rows, random);
                    const SpriteRows block{src.data() + 1, src_stride, nullptr, nullptr,
                                           dst_stride,     width,      rows,    mirror};
                    vlm::render::blend_swapped_sprite_rows(targets.on(block, false, marks), swap, path);
                    std::vector<std::uint8_t> swapped(static_cast<std::size_t>(width * rows));
                    // The expected side is built in two steps with the plain path of the swap,
                    // which the byte table test checks by itself.
                    vlm::render::swap_sprite_indexes(block, swap, swapped.data(), SimdPath::plain);
                    // The swapped rows are packed and already mirrored, so the stride is the width
                    // and mirror is false; passing the block's own mirror flag would turn them
                    // back.
                    plain_blit(targets.on({swapped.data(), static_cast<std::size_t>(width), nullptr, nullptr,
                                           dst_stride, width, rows, false},
                                          true, marks));
                    targets.expect_same();
                }
}

} // namespace

namespace {

using vlm::render::MarkBits;
using vlm::render::MarkCover;

/// Bit `x` of a row of mark bits.
bool bit_at(const std::vector<std::uint8_t>& bits, std::size_t row, std::int32_t x) {
    // Columns run from the lowest bit of each byte upwards: column 13 is bit 5 of byte 1. `row` is
    // the byte offset at which the row starts, not a row number.
    return (bits[row + static_cast<std::size_t>(x >> 3)] >> (x & 7) & 1) != 0;
}

void set_bit(std::vector<std::uint8_t>& bits, std::size_t row, std::int32_t x, bool on) {
    // The same layout as in bit_at. Only one bit changes and the other seven of the byte are kept,
    // which matters where a block begins or ends inside a byte.
    auto& byte = bits[row + static_cast<std::size_t>(x >> 3)];
    const auto bit = static_cast<std::uint8_t>(1u << (x & 7));
    byte = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
}

} // namespace

TEST(SpriteRows, MarkingBlendsSetTheBitsOfThePixelsTheyWrite) {
    // The blend with bits against the blend with byte marks: the same pixels, and each marked byte
    // a bit at its column from `x` on. The bits around start at random and must stay as they are;
    // byte marks given beside the bits stay untouched.
    const vlm::render::IndexSwap swap{{16, 17, 18, 19, 236, 237, 238, 239}, {0xDB, 16, 0, 255, 17, 236, 1, 239}};
    // Together with the start columns below, these widths make rows that begin and end at
    // different bits of a byte. Width 3 at column 7 covers columns 7 to 9: the last bit of byte 0
    // and the first two of byte 1.
    const std::int32_t widths[] = {1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 40, 64, 65, 100};
    std::mt19937 random(33);
    for (const SimdPath path : {SimdPath::plain, SimdPath::sse2, SimdPath::avx2})
        for (const bool swapped : {false, true})
            for (const std::int32_t width : widths)
                for (const bool mirror : {false, true})
                    for (const std::int32_t x : {0, 1, 5, 7, 8, 13, 250})
                        for (const std::int32_t rows : {1, 2, 9}) {
                            SCOPED_TRACE(testing::Message()
                                         << "path " << static_cast<int>(path) << (swapped ? " swapped" : "")
                                         << " width " << width << (mirror ? " mirrored" : "") << " at " << x << " rows "
                                         << rows);
                            const std::size_t src_stride = static_cast<std::size_t>(width) + 3;
                            const std::size_t dst_stride = static_cast<std::size_t>(width) + 5;
                            // Rows transparent, opaque and mixed, with the indexes a swap replaces.
                            std::vector<std::uint8_t> src(src_stride * static_cast<std::size_t>(rows));
                            for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
                                // Mixed rows draw only 0 and 14 to 21, round the lower group of
                                // swapped indexes. The upper group, 236 to 239, comes from the
                                // opaque rows, which draw from 1 to 255.
                                const auto kind = random() % 3;
                                for (std::size_t j = 0; j < src_stride; ++j)
                                    src[r * src_stride + j] = static_cast<std::uint8_t>(
                                        kind == 0   ? 0
                                        : kind == 1 ? 1 + random() % 255
                                                    : (random() % 3 == 0 ? 0 : 14 + random() % 8));
                            }
                            Targets targets(dst_stride * static_cast<std::size_t>(rows), random);
                            const SpriteRows block{src.data() + 1, src_stride, nullptr, nullptr,
                                                   dst_stride,     width,      rows,    mirror};
                            // The two extra bytes per row give room behind the last column, so
                            // bits set too far along are found within the same row.
                            const std::size_t bit_stride = vlm::render::mark_bit_row_bytes(x + width) + 2;
                            std::vector<std::uint8_t> bits(bit_stride * static_cast<std::size_t>(rows));
                            // About three bytes in four start at 0 and the rest are random, so
                            // both a bit wrongly set and an old bit wrongly cleared can be seen.
                            for (auto& v : bits)
                                v = static_cast<std::uint8_t>(random() % 4 ? 0 : random());
                            // The copy has to be taken before the blend, as it holds the old bits
                            // that must survive.
                            std::vector<std::uint8_t> want = bits;
                            const MarkBits marks{bits.data(), bit_stride, x};
                            if (swapped) {
                                vlm::render::blend_swapped_sprite_rows(targets.on(block, false, true), swap, marks,
                                                                       path);
                                std::vector<std::uint8_t> replaced(static_cast<std::size_t>(width * rows));
                                vlm::render::swap_sprite_indexes(block, swap, replaced.data(), SimdPath::plain);
                                plain_blit(targets.on({replaced.data(), static_cast<std::size_t>(width), nullptr,
                                                       nullptr, dst_stride, width, rows, false},
                                                      true, true));
                            } else {
                                vlm::render::blend_sprite_rows(targets.on(block, false, true), marks, path);
                                plain_blit(targets.on(block, true, true));
                            }
                            // Turns the byte marks of the plain blit into expected bits. The 2
                            // undoes the shift made by Targets::on; with x = 5, column j = 3 of
                            // the block becomes mark column 8, bit 0 of byte 1. Bits are only
                            // added, never cleared.
                            for (std::int32_t r = 0; r < rows; ++r)
                                for (std::int32_t j = 0; j < width; ++j)
                                    if (targets.plain_marks[2 + static_cast<std::size_t>(r) * dst_stride +
                                                            static_cast<std::size_t>(j)])
                                        set_bit(want, static_cast<std::size_t>(r) * bit_stride, x + j, true);
                            // The expected byte marks have served their purpose once the bits are
                            // derived. Zeroing them makes the next comparison demand that the fast
                            // byte marks are still all 0, so this must come after the loop above
                            // and before expect_same.
                            targets.plain_marks.assign(targets.plain_marks.size(), 0);
                            targets.expect_same();
                            EXPECT_EQ(bits, want);
                        }
}

TEST(SpriteRows, MarkingBlendOfRowsOf32IsTheMarkingBlend) {
    std::mt19937 random(34);
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        // There are 40 rows but only 39 are blended: an odd count, with one row left over in the
        // pixels and bits that must not change.
        std::vector<std::uint8_t> src(32 * 40);
        for (auto& v : src)
            v = static_cast<std::uint8_t>(random() % 3 ? random() : 0);
        // Both buffers start with the same value, so transparent pixels and the space beside the
        // block compare equal unless something writes there.
        std::vector<std::uint8_t> quick(64 * 40, 9), general = quick;
        const std::size_t bit_stride = vlm::render::mark_bit_row_bytes(64);
        std::vector<std::uint8_t> quick_bits(bit_stride * 40), general_bits(quick_bits.size());
        // Starting at column 11 puts the row across byte borders of the marks: columns 11 to 42
        // begin at bit 3 of byte 1 and end at bit 2 of byte 5. The pixel pointer is shifted by the
        // same 11, to match the marks.
        const SpriteRows block{src.data(), 32, quick.data() + 11, nullptr, 64, 32, 39, mirror};
        // The function is chosen by mirror alone and takes no path. The block must have a width of
        // 32.
        vlm::render::marking_blend_for_rows_of_32(mirror)(block, {quick_bits.data(), bit_stride, 11});
        SpriteRows other = block;
        // Only the destination changes; source, strides, size and mirror are shared, so a
        // difference can come only from the two blends.
        other.dst = general.data() + 11;
        vlm::render::blend_sprite_rows(other, {general_bits.data(), bit_stride, 11}, SimdPath::plain);
        EXPECT_EQ(quick, general);
        EXPECT_EQ(quick_bits, general_bits);
    }
}

TEST(SpriteRows, MarksTheColumnsThatAreNotZero) {
    // The bits of the columns holding an index other than 0 are set from `x` on, in runs of 0,
    // of other indexes and mixed; the bits set before and those around stay as they are.
    std::mt19937 random(36);
    for (const SimdPath path : {SimdPath::plain, SimdPath::sse2, SimdPath::avx2})
        for (const std::int32_t x : {0, 1, 5, 7, 8, 13, 64})
            for (const std::int32_t n : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200, 1280}) {
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " at " << x << " n " << n);
                // One element more than n leaves room for the sentinel below and keeps the vector
                // non-empty when n is 0, which back() needs.
                std::vector<std::uint8_t> pixels(static_cast<std::size_t>(n) + 1);
                // Runs of 16 are drawn as a whole, so longer stretches that are all 0 or all set
                // turn up beside mixed ones. The inner bound cuts the last run short at the end of
                // the vector.
                for (std::size_t i = 0; i < pixels.size(); i += 16) {
                    const auto kind = random() % 3;
                    for (std::size_t j = i; j < i + 16 && j < pixels.size(); ++j)
                        pixels[j] = static_cast<std::uint8_t>(kind == 0   ? 0
                                                              : kind == 1 ? 1 + random() % 255
                                                                          : (random() % 2 ? 0 : random()));
                }
                // Past the last column: never read as one of them.
                pixels.back() = 9;
                std::vector<std::uint8_t> bits(vlm::render::mark_bit_row_bytes(x + n) + 2);
                for (auto& v : bits)
                    v = static_cast<std::uint8_t>(random() % 4 ? 0 : random());
                std::vector<std::uint8_t> want = bits;
                // With n = 0 nothing is added, so the call must leave the bits exactly as they
                // were.
                for (std::int32_t i = 0; i < n; ++i)
                    if (pixels[static_cast<std::size_t>(i)]) set_bit(want, 0, x + i, true);
                vlm::render::mark_nonzero_pixels(pixels.data(), x, n, bits.data(), path);
                EXPECT_EQ(bits, want);
            }
}

TEST(SpriteRows, MarkCoverTellsWhetherNoneSomeOrAllColumnsAreSet) {
    // A row of 512 columns, all set or none, with some columns turned the other way.
    struct Case {
        const char* what;
        // The range is half open: 77 to 78 is the single column 77. An empty range gives none even
        // when every bit of the row is set.
        std::int32_t x0, x1;
        bool set;
        // Columns given the opposite of `set`. Those just outside the range can share a byte with
        // it: column 500 is bit 4 of byte 62, whose bits 0 to 3 are the range's last columns, 496
        // to 499, so the end bytes have to be masked.
        std::vector<std::int32_t> turned;
        MarkCover want;
    };
    // clang-format off
    const Case cases[] = {
        {"no columns",                       10, 10,  true,  {},         MarkCover::none},
        {"all set in one byte",              2,  6,   true,  {},         MarkCover::all},
        {"all set across bytes",             3,  500, true,  {},         MarkCover::all},
        {"all set in whole bytes",           8,  504, true,  {},         MarkCover::all},
        {"one column",                       77, 78,  true,  {},         MarkCover::all},
        {"the first column clear",           3,  500, true,  {3},        MarkCover::some},
        {"the last column clear",            3,  500, true,  {499},      MarkCover::some},
        {"a column clear in the long run",   3,  500, true,  {200},      MarkCover::some},
        {"a column clear in the last bytes", 3,  500, true,  {490},      MarkCover::some},
        {"clear columns just outside",       3,  500, true,  {2, 500},   MarkCover::all},
        {"clear column in a short range",    2,  6,   true,  {5},        MarkCover::some},
        {"none set",                         3,  500, false, {},         MarkCover::none},
        {"one set in the long run",          3,  500, false, {250},      MarkCover::some},
        {"the first one set",                3,  500, false, {3},        MarkCover::some},
        {"the last one set",                 3,  500, false, {499},      MarkCover::some},
        {"set columns just outside",         3,  500, false, {2, 500},   MarkCover::none},
        {"set columns just outside a byte",  9,  15,  false, {8, 15},    MarkCover::none},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bits(vlm::render::mark_bit_row_bytes(512), c.set ? 0xFF : 0);
        // Runs after the whole row is filled, since it flips single columns of that fill.
        for (const std::int32_t x : c.turned)
            set_bit(bits, 0, x, !c.set);
        EXPECT_EQ(vlm::render::mark_cover(bits.data(), c.x0, c.x1), c.want);
    }
}

TEST(SpriteRows, ExpandsMarkBitsToTheBytesOfTheirColumns) {
    std::mt19937 random(35);
    // 400 columns are just enough for the furthest case, 370 columns from column 30.
    std::vector<std::uint8_t> bits(vlm::render::mark_bit_row_bytes(400));
    for (auto& v : bits)
        v = static_cast<std::uint8_t>(random());
    for (const SimdPath path : {SimdPath::plain, SimdPath::avx2})
        for (const std::int32_t x : {0, 1, 7, 8, 9, 30})
            for (const std::int32_t n : {0, 1, 7, 31, 32, 33, 64, 65, 370}) {
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " at " << x << " n " << n);
                // The 7 is a value the expansion never produces. It shows a column that was
                // skipped, and the one extra byte at the end must still hold it, which catches a
                // write past n.
                std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + 1, 7), want(out.size(), 7);
                // Every column gets a byte of exactly 0 or 1, so clear bits are written out too,
                // not left alone as transparent pixels are in a blend.
                for (std::int32_t i = 0; i < n; ++i)
                    want[static_cast<std::size_t>(i)] = bit_at(bits, 0, x + i) ? 1 : 0;
                vlm::render::expand_mark_bits(bits.data(), x, n, out.data(), path);
                EXPECT_EQ(out, want);
            }
}

namespace {

/// A sprite of `rows` rows of `width` bytes: the rows [first, end) without a 0, the others holding
/// one or more 0 among random indexes.
std::vector<std::uint8_t> sprite_with_opaque_rows(std::int32_t width, std::int32_t rows, std::int32_t first,
                                                  std::int32_t end, std::mt19937& random) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * rows));
    for (std::int32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(r * width);
        // The run is half open, so equal bounds give a sprite with no opaque row.
        const bool opaque = r >= first && r < end;
        // The condition groups as (opaque or a draw) first, then the choice. Opaque rows get 1 to
        // 255; the others get 0 about one time in three.
        for (std::int32_t j = 0; j < width; ++j)
            row[j] = static_cast<std::uint8_t>(opaque || random() % 3 ? 1 + random() % 255 : 0);
        // Chance alone could leave a row without a 0: at width 5 that happens with probability
        // 32/243, about 13 in 100. Such a row would lengthen the run or start another, so one 0 is
        // forced.
        if (!opaque) row[random() % static_cast<std::uint32_t>(width)] = 0;
    }
    return pixels;
}

} // namespace

TEST(SpriteRows, FindsTheLongestRunOfRowsWithoutTransparency) {
    using vlm::render::least_opaque_rows;
    struct Case {
        const char* what;
        std::int32_t width, rows;
        std::int32_t first, end;               // the opaque rows made
        std::int32_t second_first, second_end; // a second run, or none
        // A run shorter than least_opaque_rows counts as none and is reported as 0, 0, not at its
        // place: the single row 7 to 8 gives 0, 0.
        std::int32_t found_first, found_end;   // what is found
    };
    // The cases at the limit are built from the constant, so they follow it: few - 1 rows from row
    // 3 are not found, few rows are.
    const std::int32_t few = least_opaque_rows;
    const Case cases[] = {
        {"at the top", 32, 20, 0, 9, 0, 0, 0, 9},
        {"in the middle", 32, 20, 6, 17, 0, 0, 6, 17},
        {"at the bottom", 32, 20, 8, 20, 0, 0, 8, 20},
        {"every row", 32, 20, 0, 20, 0, 0, 0, 20},
        {"one row", 32, 20, 7, 8, 0, 0, 0, 0},
        {"none", 32, 20, 0, 0, 0, 0, 0, 0},
        {"just too few", 32, 20, 3, 3 + few - 1, 0, 0, 0, 0},
        {"just enough", 32, 20, 3, 3 + few, 0, 0, 3, 3 + few},
        {"the longer of two, second", 32, 30, 1, 6, 10, 22, 10, 22},
        {"the longer of two, first", 32, 30, 2, 14, 18, 24, 2, 14},
        {"a narrow sprite", 5, 12, 2, 11, 0, 0, 2, 11},
        {"a wide sprite", 300, 12, 0, 7, 0, 0, 0, 7},
        {"no rows", 32, 0, 0, 0, 0, 0, 0, 0},
    };
    std::mt19937 random(32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pixels = sprite_with_opaque_rows(c.width, c.rows, c.first, c.end, random);
        // The second run is laid over the first sprite by copying just its rows. For runs 1 to 6
        // and 10 to 22, rows 6 to 9 keep their zeros from the first sprite, so the two runs stay
        // apart.
        if (c.second_end > c.second_first) {
            const auto second = sprite_with_opaque_rows(c.width, c.rows, c.second_first, c.second_end, random);
            const auto from = static_cast<std::size_t>(c.second_first * c.width);
            std::copy(second.begin() + static_cast<std::ptrdiff_t>(from),
                      second.begin() + static_cast<std::ptrdiff_t>(c.second_end * c.width),
                      pixels.begin() + static_cast<std::ptrdiff_t>(from));
        }
        // The rows are packed, so only width and row count are passed. For the case without rows
        // the vector is empty and nothing may be read through the pointer.
        const auto found = vlm::render::find_opaque_rows(pixels.data(), c.width, c.rows);
        EXPECT_EQ(found.first, c.found_first);
        EXPECT_EQ(found.end, c.found_end);
    }
}

TEST(SpriteRows, CopyingTheOpaqueRowsBlendsLikeThePlainBlit) {
    // Rows of 32 as the map view blends them, its opaque rows at every place of the block: cut by
    // the view inside the run, across either end of it, or the block wholly before or after it.
    struct Case {
        const char* what;
        std::int32_t rows;
        // Half open and counted from the block's first row. Equal bounds mean no opaque row,
        // whether at 0 or, as in the last case, at the row count.
        std::int32_t first, end; // the block's rows that hold no 0
    };
    const Case cases[] = {
        {"none", 9, 0, 0},
        {"at the top", 12, 0, 7},
        {"in the middle", 17, 5, 13},
        {"at the bottom", 12, 4, 12},
        {"every row", 10, 0, 10},
        {"one row", 8, 3, 4},
        {"one row of the block", 1, 0, 1},
        {"odd rows around", 15, 3, 8},
        {"an empty run at the end", 11, 11, 11},
    };
    std::mt19937 random(33);
    for (const auto& c : cases)
        for (const bool mirror : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (mirror ? " mirrored" : ""));
            const std::size_t src_stride = 32 + 3;
            const std::size_t dst_stride = 32 + 5;
            std::vector<std::uint8_t> src(src_stride * static_cast<std::size_t>(c.rows));
            for (std::int32_t r = 0; r < c.rows; ++r) {
                const bool opaque = r >= c.first && r < c.end;
                for (std::size_t j = 0; j < src_stride; ++j)
                    src[static_cast<std::size_t>(r) * src_stride + j] =
                        static_cast<std::uint8_t>(opaque || random() % 3 ? 1 + random() % 255 : 0);
                // The forced 0 has to fall in the 32 bytes the block reads, 1 to 32 of the row,
                // hence the added 1. In the padding it would leave the row opaque as far as the
                // blend can see.
                if (!opaque) src[static_cast<std::size_t>(r) * src_stride + 1 + random() % 32] = 0;
            }
            Targets targets(dst_stride * static_cast<std::size_t>(c.rows), random);
            const SpriteRows block{src.data() + 1, src_stride, nullptr, nullptr, dst_stride, 32, c.rows, mirror};
            // The caller vouches that the rows from first up to end hold no 0, which the fill
            // above ensures; the rows before and after may hold some and must still be blended.
            // Mirror picks the function, and no marks are given.
            vlm::render::blend_around_opaque_rows_of_32(mirror)(targets.on(block, false, false), c.first, c.end);
            plain_blit(targets.on(block, true, false));
            targets.expect_same();
        }
}
