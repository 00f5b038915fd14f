#include <vlm/render/simd_path.hpp>
#include <vlm/render/sprite_rows.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vlm::render {

SimdPath best_simd_path() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return SimdPath::avx2;
#endif
#if defined(__SSE2__)
    return SimdPath::sse2;
#else
    return SimdPath::plain;
#endif
}

SimdPath usable_simd_path(SimdPath wanted) {
    const SimdPath best = best_simd_path();
    return static_cast<int>(wanted) < static_cast<int>(best) ? wanted : best;
}

namespace {

/// A block's row pointers in locals, stepped a row at a time: a byte store may alias the block,
/// which would have its fields read every row.
template <bool marked>
struct RowWalk {
    explicit RowWalk(const SpriteRows& k)
        : src(k.src), dst(k.dst), marks(k.marks), src_stride(k.src_stride), dst_stride(k.dst_stride) {}
    void next() {
        src += src_stride;
        dst += dst_stride;
        if constexpr (marked) marks += dst_stride;
    }
    const std::uint8_t* src;
    std::uint8_t* dst;
    std::uint8_t* marks;
    std::size_t src_stride;
    std::size_t dst_stride;
};

/// The bytes `from` .. `n` of each row one at a time: the plain path, and the tail of the wide ones.
/// A mirrored row reads `src[n - 1 - j]` for column `j`.
void blend_tail(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* marks, std::int32_t n, std::int32_t from,
                bool mirror) {
    for (std::int32_t j = from; j < n; ++j) {
        const std::uint8_t v = src[mirror ? n - 1 - j : j];
        if (!v) continue;
        dst[j] = v;
        if (marks) marks[j] = static_cast<std::uint8_t>(marks[j] | 1u);
    }
}

std::uint32_t load_4(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store_4(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

/// Sets the bits `opaque` (bit i for column x + i, i < 32) in one row of mark bits: one load and
/// one store of eight bytes, which the row's room allows.
inline void or_mark_bits(std::uint8_t* row, std::int32_t x, std::uint32_t opaque) {
    std::uint8_t* at = row + (x >> 3);
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    word |= std::uint64_t{opaque} << (x & 7);
    std::memcpy(at, &word, sizeof word);
}

#if defined(__SSE2__)
/// The sixteen bytes of `v` in reverse order.
__m128i reversed(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); // bytes within each word
    v = _mm_shufflelo_epi16(v, 0x1B);                             // words within each half
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E); // the two halves
}

/// Sixteen sprite bytes `v` over `dst`, transparent where 0; `marks` (if any) gains 1 under the rest.
void blend_16(__m128i v, std::uint8_t* dst, std::uint8_t* marks) {
    const __m128i clear = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_and_si128(clear, d), v));
    if (!marks) return;
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(marks), _mm_or_si128(m, _mm_andnot_si128(clear, _mm_set1_epi8(1))));
}

/// The bytes `from` .. `n` of one row, sixteen a step and the rest one at a time.
void blend_16_steps(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* marks, std::int32_t n, std::int32_t from,
                    bool mirror) {
    std::int32_t j = from;
    for (; j + 16 <= n; j += 16) {
        const __m128i v = mirror ? reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16 - j)))
                                 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
        blend_16(v, dst + j, marks ? marks + j : nullptr);
    }
    blend_tail(src, dst, marks, n, j, mirror);
}

/// Row by row, sixteen bytes a step and the rest one at a time.
void blend_rows_sse2(const SpriteRows& k) {
    const std::int32_t n = k.width;
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::uint8_t* dst = k.dst + static_cast<std::size_t>(r) * k.dst_stride;
        std::uint8_t* marks = k.marks ? k.marks + static_cast<std::size_t>(r) * k.dst_stride : nullptr;
        blend_16_steps(src, dst, marks, n, 0, k.mirror);
    }
}

/// Whole rows of 32, the map sprites' width: the row's branches are taken once per block.
template <bool mirror, bool marked>
void blend_rows_32_sse2(const SpriteRows& k) {
    RowWalk<marked> at(k);
    for (std::int32_t r = 0, rows = k.rows; r < rows; ++r, at.next()) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at.src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at.src + 16));
        blend_16(mirror ? reversed(b) : a, at.dst, marked ? at.marks : nullptr);
        blend_16(mirror ? reversed(a) : b, at.dst + 16, marked ? at.marks + 16 : nullptr);
    }
}

void blend_32_wide_sse2(const SpriteRows& k) {
    if (k.mirror)
        k.marks ? blend_rows_32_sse2<true, true>(k) : blend_rows_32_sse2<true, false>(k);
    else
        k.marks ? blend_rows_32_sse2<false, true>(k) : blend_rows_32_sse2<false, false>(k);
}
#endif

/// The bits of the columns of `k` that its blend writes, read from the source as the blend reads it.
void mark_opaque(const SpriteRows& k, const MarkBits& bits) {
    const std::int32_t n = k.width;
    std::uint8_t* row = bits.row;
    for (std::int32_t r = 0; r < k.rows; ++r, row += bits.stride) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::int32_t j = 0;
#if defined(__SSE2__)
        for (; j + 16 <= n; j += 16) {
            const __m128i v = k.mirror ? reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16 - j)))
                                       : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
            const auto clear = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            or_mark_bits(row, bits.x + j, ~clear & 0xFFFFu);
        }
#endif
        for (; j < n; j += 32) {
            std::uint32_t opaque = 0;
            for (std::int32_t i = 0; i < 32 && j + i < n; ++i)
                if (src[k.mirror ? n - 1 - j - i : j + i]) opaque |= 1u << i;
            if (opaque) or_mark_bits(row, bits.x + j, opaque);
        }
    }
}

#if defined(__x86_64__)
/// The 32 bytes of `v` in reverse order.
__attribute__((target("avx2"))) __m256i reversed_32(__m256i v) {
    const __m256i in_lane = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, //
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute2x128_si256(_mm256_shuffle_epi8(v, in_lane), _mm256_shuffle_epi8(v, in_lane), 1);
}

/// The columns of `clear` (a lane of 0xFF where the pixel is transparent) that are written, as bits.
__attribute__((target("avx2"))) inline std::uint32_t opaque_bits(__m256i clear) {
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(clear));
}

/// Returns the bits of the columns written.
__attribute__((target("avx2"))) std::uint32_t blend_32(__m256i v, std::uint8_t* dst, std::uint8_t* marks) {
    const __m256i clear = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(v, d, clear));
    if (marks) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks),
                            _mm256_or_si256(m, _mm256_andnot_si256(clear, _mm256_set1_epi8(1))));
    }
    return opaque_bits(clear);
}

/// One row of 32 in one step, with no branch on what it holds; returns the bits of the columns written.
template <bool mirror, bool marked>
__attribute__((target("avx2"))) inline std::uint32_t blend_row_32_avx2(const std::uint8_t* src, std::uint8_t* dst,
                                                                       std::uint8_t* marks) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    if constexpr (mirror) v = reversed_32(v);
    const __m256i clear = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(v, d, clear));
    if constexpr (marked) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks),
                            _mm256_or_si256(m, _mm256_andnot_si256(clear, _mm256_set1_epi8(1))));
    }
    return opaque_bits(clear);
}

/// Whole rows of 32 in one step each, with no branch on what a row holds: a map sprite's rows
/// change between opaque, transparent and mixed at every height, which a branch mispredicts more
/// often than reading the framebuffer costs. Two rows a turn of the loop: its count and pointers
/// cost as much as a row's blend.
template <bool mirror, bool marked>
__attribute__((target("avx2"))) void blend_rows_32_avx2(const SpriteRows& k) {
    const std::uint8_t* src = k.src;
    std::uint8_t* dst = k.dst;
    std::uint8_t* marks = k.marks;
    const std::size_t src_stride = k.src_stride;
    const std::size_t dst_stride = k.dst_stride;
    const std::uint8_t* const pairs_end = src + src_stride * static_cast<std::size_t>(k.rows & ~1);
    for (; src != pairs_end; src += 2 * src_stride, dst += 2 * dst_stride) {
        blend_row_32_avx2<mirror, marked>(src, dst, marks);
        blend_row_32_avx2<mirror, marked>(src + src_stride, dst + dst_stride, marked ? marks + dst_stride : nullptr);
        if constexpr (marked) marks += 2 * dst_stride;
    }
    if (k.rows & 1) blend_row_32_avx2<mirror, marked>(src, dst, marks);
}

/// One row of 32 without a 0 byte: the blend would write every byte, so it is stored as read.
template <bool mirror>
__attribute__((target("avx2"))) inline void copy_row_32_avx2(const std::uint8_t* src, std::uint8_t* dst) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    if constexpr (mirror) v = reversed_32(v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
}

/// `blend_rows_32_avx2` in three loops without a branch on what a row holds: the rows before
/// the opaque ones blended, the opaque ones copied, the rest blended. A copied row skips the
/// framebuffer's load and the compare.
template <bool mirror>
__attribute__((target("avx2"))) void blend_rows_32_around_opaque_avx2(const SpriteRows& k, std::int32_t first,
                                                                      std::int32_t end) {
    const std::uint8_t* src = k.src;
    std::uint8_t* dst = k.dst;
    const std::size_t src_stride = k.src_stride;
    const std::size_t dst_stride = k.dst_stride;
    const std::uint8_t* const copied_from = src + src_stride * static_cast<std::size_t>(first);
    const std::uint8_t* const copied_end = src + src_stride * static_cast<std::size_t>(end);
    const std::uint8_t* const src_end = src + src_stride * static_cast<std::size_t>(k.rows);
    for (; src != copied_from; src += src_stride, dst += dst_stride)
        blend_row_32_avx2<mirror, false>(src, dst, nullptr);
    for (; src != copied_end; src += src_stride, dst += dst_stride)
        copy_row_32_avx2<mirror>(src, dst);
    for (; src != src_end; src += src_stride, dst += dst_stride)
        blend_row_32_avx2<mirror, false>(src, dst, nullptr);
}

/// `blend_rows_32_avx2` without byte marks, setting the bits of the columns written instead: a bit
/// row is an eighth of the framebuffer's, so marking costs a shift and an OR instead of a second
/// picture's worth of loads and stores.
template <bool mirror>
__attribute__((target("avx2"))) void blend_marking_rows_32_avx2(const SpriteRows& k, const MarkBits& b) {
    const std::uint8_t* src = k.src;
    std::uint8_t* dst = k.dst;
    const std::size_t src_stride = k.src_stride;
    const std::size_t dst_stride = k.dst_stride;
    const std::size_t bit_stride = b.stride;
    std::uint8_t* bits = b.row + (b.x >> 3);
    const std::int32_t shift = b.x & 7;
    const auto mark = [shift](std::uint8_t* at, std::uint32_t opaque) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        word |= std::uint64_t{opaque} << shift;
        std::memcpy(at, &word, sizeof word);
    };
    const std::uint8_t* const pairs_end = src + src_stride * static_cast<std::size_t>(k.rows & ~1);
    for (; src != pairs_end; src += 2 * src_stride, dst += 2 * dst_stride, bits += 2 * bit_stride) {
        mark(bits, blend_row_32_avx2<mirror, false>(src, dst, nullptr));
        mark(bits + bit_stride, blend_row_32_avx2<mirror, false>(src + src_stride, dst + dst_stride, nullptr));
    }
    if (k.rows & 1) mark(bits, blend_row_32_avx2<mirror, false>(src, dst, nullptr));
}

__attribute__((target("avx2"))) void blend_32_wide_avx2(const SpriteRows& k) {
    if (k.mirror)
        k.marks ? blend_rows_32_avx2<true, true>(k) : blend_rows_32_avx2<true, false>(k);
    else
        k.marks ? blend_rows_32_avx2<false, true>(k) : blend_rows_32_avx2<false, false>(k);
}

/// A byte shuffle that turns the first `bytes` lanes around; the lanes after them, which are not
/// stored, become 0.
template <int bytes>
constexpr std::array<std::uint8_t, 16> turn_first = [] {
    std::array<std::uint8_t, 16> lanes{};
    for (int i = 0; i < 16; ++i)
        lanes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i < bytes ? bytes - 1 - i : 0x80);
    return lanes;
}();

/// One step of `bytes` bytes (4, 8, 16 or 32) of a row part `n` bytes wide, at column `at`: a
/// mirrored part reads its columns from the far end of the source and turns them in a register.
template <int bytes, bool mirror, bool marked>
__attribute__((target("avx2"))) inline void blend_step(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* marks,
                                                       std::int32_t n, std::int32_t at) {
    const std::uint8_t* from = mirror ? src + (n - bytes - at) : src + at;
    dst += at;
    if constexpr (bytes == 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        if constexpr (mirror) v = reversed_32(v);
        blend_32(v, dst, marked ? marks + at : nullptr);
    } else {
        __m128i v;
        if constexpr (bytes == 16)
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        else if constexpr (bytes == 8)
            v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
        else
            v = _mm_cvtsi32_si128(static_cast<int>(load_4(from)));
        if constexpr (mirror)
            v = _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(turn_first<bytes>.data())));
        const __m128i clear = _mm_cmpeq_epi8(v, _mm_setzero_si128());
        const auto put = [](std::uint8_t* p, __m128i w) {
            if constexpr (bytes == 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
            else if constexpr (bytes == 8)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), w);
            else
                store_4(p, static_cast<std::uint32_t>(_mm_cvtsi128_si32(w)));
        };
        const auto get = [](const std::uint8_t* p) {
            if constexpr (bytes == 16)
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            else if constexpr (bytes == 8)
                return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            else
                return _mm_cvtsi32_si128(static_cast<int>(load_4(p)));
        };
        put(dst, _mm_blendv_epi8(v, get(dst), clear));
        if constexpr (marked) {
            std::uint8_t* m = marks + at;
            put(m, _mm_or_si128(get(m), _mm_andnot_si128(clear, _mm_set1_epi8(1))));
        }
    }
}

/// Rows of a part `n` bytes wide, `bytes` <= n < 2 `bytes` (or any width from 32 on for steps of
/// 32): whole steps from the left and one more ending at the right edge. Where the last step
/// overlaps the one before, both write the same bytes, so no column is blended one at a time.
template <int bytes, bool mirror, bool marked>
__attribute__((target("avx2"))) void blend_rows_steps_avx2(const SpriteRows& k) {
    const std::int32_t n = k.width;
    const std::int32_t last = n - bytes;
    RowWalk<marked> row(k);
    for (std::int32_t r = 0, rows = k.rows; r < rows; ++r, row.next()) {
        std::int32_t at = 0;
        for (; at < last; at += bytes)
            blend_step<bytes, mirror, marked>(row.src, row.dst, row.marks, n, at);
        blend_step<bytes, mirror, marked>(row.src, row.dst, row.marks, n, last);
    }
}

/// Rows of any width but 32: a map sprite cut at the view's side, or wider pictures. Parts
/// narrower than four bytes are blended one byte at a time.
__attribute__((target("avx2"))) void blend_rows_avx2(const SpriteRows& k) {
    using Blend = void (*)(const SpriteRows&);
    // [steps of 4, 8, 16, 32][mirror][marked]
    static constexpr Blend by_step[4][2][2] = {
        {{blend_rows_steps_avx2<4, false, false>, blend_rows_steps_avx2<4, false, true>},
         {blend_rows_steps_avx2<4, true, false>, blend_rows_steps_avx2<4, true, true>}},
        {{blend_rows_steps_avx2<8, false, false>, blend_rows_steps_avx2<8, false, true>},
         {blend_rows_steps_avx2<8, true, false>, blend_rows_steps_avx2<8, true, true>}},
        {{blend_rows_steps_avx2<16, false, false>, blend_rows_steps_avx2<16, false, true>},
         {blend_rows_steps_avx2<16, true, false>, blend_rows_steps_avx2<16, true, true>}},
        {{blend_rows_steps_avx2<32, false, false>, blend_rows_steps_avx2<32, false, true>},
         {blend_rows_steps_avx2<32, true, false>, blend_rows_steps_avx2<32, true, true>}},
    };
    const std::int32_t n = k.width;
    if (n < 4) {
        for (std::int32_t r = 0; r < k.rows; ++r)
            blend_tail(k.src + static_cast<std::size_t>(r) * k.src_stride,
                       k.dst + static_cast<std::size_t>(r) * k.dst_stride,
                       k.marks ? k.marks + static_cast<std::size_t>(r) * k.dst_stride : nullptr, n, 0, k.mirror);
        return;
    }
    const int step = n >= 32 ? 3 : n >= 16 ? 2 : n >= 8 ? 1 : 0;
    by_step[step][k.mirror][k.marks != nullptr](k);
}

/// Rows of 32 with the indexes of a swap replaced on the way: the replaced row decides what is
/// transparent.
template <bool mirror, bool marked>
__attribute__((target("avx2"))) void blend_swapped_rows_32_avx2(const SpriteRows& k, const IndexSwap& swap,
                                                                const MarkBits* bits) {
    __m256i from[8], to[8];
    for (std::size_t i = 0; i < 8; ++i) {
        from[i] = _mm256_set1_epi8(static_cast<char>(swap.from[i]));
        to[i] = _mm256_set1_epi8(static_cast<char>(swap.to[i]));
    }
    RowWalk<marked> at(k);
    std::uint8_t* bit_row = bits ? bits->row : nullptr;
    for (std::int32_t r = 0, rows = k.rows; r < rows; ++r, at.next()) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at.src));
        if constexpr (mirror) v = reversed_32(v);
        // The eight indexes are distinct: each picks lanes that no other picks.
        __m256i result = v;
        for (std::size_t i = 0; i < 8; ++i)
            result = _mm256_blendv_epi8(result, to[i], _mm256_cmpeq_epi8(v, from[i]));
        const std::uint32_t opaque = blend_32(result, at.dst, marked ? at.marks : nullptr);
        if (bit_row) {
            or_mark_bits(bit_row, bits->x, opaque);
            bit_row += bits->stride;
        }
    }
}

__attribute__((target("avx2"))) void blend_swapped_32_wide_avx2(const SpriteRows& k, const IndexSwap& swap,
                                                                const MarkBits* bits) {
    if (k.mirror)
        k.marks ? blend_swapped_rows_32_avx2<true, true>(k, swap, bits)
                : blend_swapped_rows_32_avx2<true, false>(k, swap, bits);
    else
        k.marks ? blend_swapped_rows_32_avx2<false, true>(k, swap, bits)
                : blend_swapped_rows_32_avx2<false, false>(k, swap, bits);
}

/// The columns [x, x + 32) of a row of bits as 32 bytes of 0 and 1.
__attribute__((target("avx2"))) void expand_32_avx2(const std::uint8_t* bits, std::int32_t x, std::uint8_t* out) {
    std::uint64_t word;
    std::memcpy(&word, bits + (x >> 3), sizeof word);
    const auto set = static_cast<std::uint32_t>(word >> (x & 7));
    // Byte i of the result takes the byte of bits holding bit i, then tests that bit.
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(set)),
                                               _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, //
                                                                2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    const __m256i on = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_and_si256(on, _mm256_set1_epi8(1)));
}
#endif

/// `v` with each index of `swap.from` replaced, one byte.
std::uint8_t swapped(std::uint8_t v, const IndexSwap& swap) {
    for (std::size_t i = 0; i < swap.from.size(); ++i)
        if (v == swap.from[i]) return swap.to[i];
    return v;
}

} // namespace

void swap_sprite_indexes(const SpriteRows& k, const IndexSwap& swap, std::uint8_t* out, SimdPath path) {
    const std::int32_t n = k.width;
    if (k.rows <= 0 || n <= 0) return;
#if defined(__SSE2__)
    const bool wide = usable_simd_path(path) != SimdPath::plain;
    __m128i from[8], to[8];
    for (std::size_t i = 0; i < 8; ++i) {
        from[i] = _mm_set1_epi8(static_cast<char>(swap.from[i]));
        to[i] = _mm_set1_epi8(static_cast<char>(swap.to[i]));
    }
#else
    (void)path;
#endif
    for (std::int32_t r = 0; r < k.rows; ++r, out += n) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::int32_t j = 0;
#if defined(__SSE2__)
        // Sixteen at a time: each of the eight indexes picks its lanes, which no other picks.
        for (; wide && j + 16 <= n; j += 16) {
            const __m128i v = k.mirror ? reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16 - j)))
                                       : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
            __m128i result = v;
            for (std::size_t i = 0; i < 8; ++i) {
                const __m128i hit = _mm_cmpeq_epi8(v, from[i]);
                result = _mm_or_si128(_mm_andnot_si128(hit, result), _mm_and_si128(hit, to[i]));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), result);
        }
#endif
        for (; j < n; ++j)
            out[j] = swapped(src[k.mirror ? n - 1 - j : j], swap);
    }
}

void swap_sprite_indexes(const SpriteRows& k, const IndexSwap& swap, std::uint8_t* out) {
    swap_sprite_indexes(k, swap, out, best_simd_path());
}

namespace {

/// `path` must be one this processor runs.
void blend_on(const SpriteRows& k, SimdPath path) {
    if (k.rows <= 0 || k.width <= 0) return;
    switch (path) {
#if defined(__x86_64__)
    case SimdPath::avx2:
        return k.width == 32 ? blend_32_wide_avx2(k) : blend_rows_avx2(k);
#endif
#if defined(__SSE2__)
    case SimdPath::sse2:
        return k.width == 32 ? blend_32_wide_sse2(k) : blend_rows_sse2(k);
#endif
    default:
        for (std::int32_t r = 0; r < k.rows; ++r)
            blend_tail(k.src + static_cast<std::size_t>(r) * k.src_stride,
                       k.dst + static_cast<std::size_t>(r) * k.dst_stride,
                       k.marks ? k.marks + static_cast<std::size_t>(r) * k.dst_stride : nullptr, k.width, 0, k.mirror);
    }
}

/// `k` blended without byte marks, the columns written set in `bits`; `path` as for `blend_on`.
void blend_marking_on(const SpriteRows& k, const MarkBits& bits, SimdPath path) {
    if (k.rows <= 0 || k.width <= 0) return;
    SpriteRows unmarked = k;
    unmarked.marks = nullptr;
#if defined(__x86_64__)
    if (path == SimdPath::avx2 && k.width == 32)
        return k.mirror ? blend_marking_rows_32_avx2<true>(unmarked, bits)
                        : blend_marking_rows_32_avx2<false>(unmarked, bits);
#endif
    // Elsewhere (a sprite cut at the view's side, a processor without AVX2) the bits are read
    // from the source after the blend, which writes just its pixels that are not 0.
    blend_on(unmarked, path);
    mark_opaque(unmarked, bits);
}

void blend_marking_on_best(const SpriteRows& k, const MarkBits& bits) {
    blend_marking_on(k, bits, best_simd_path());
}

/// `blend_swapped_sprite_rows` on `path`, which this processor runs, with bits or without.
void blend_swapped_on(const SpriteRows& k, const IndexSwap& swap, const MarkBits* bits, SimdPath path) {
    if (k.rows <= 0 || k.width <= 0) return;
#if defined(__x86_64__)
    if (path == SimdPath::avx2 && k.width == 32) return blend_swapped_32_wide_avx2(k, swap, bits);
#endif
    // Elsewhere up to 32 columns of a row at a time are replaced into a buffer, then blended.
    constexpr std::int32_t chunk = 32;
    std::array<std::uint8_t, chunk> replaced;
    const std::int32_t n = k.width;
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        const std::size_t row = static_cast<std::size_t>(r) * k.dst_stride;
        for (std::int32_t c = 0; c < n; c += chunk) {
            const std::int32_t w = std::min(chunk, n - c);
            // A mirrored part's columns c .. c + w - 1 are read from the far end of the source row.
            SpriteRows part{k.mirror ? src + (n - c - w) : src + c, 0, nullptr, nullptr, 0, w, 1, k.mirror};
            swap_sprite_indexes(part, swap, replaced.data(), path);
            const auto at = row + static_cast<std::size_t>(c);
            const SpriteRows swapped{replaced.data(), 0, k.dst + at, k.marks ? k.marks + at : nullptr, 0, w, 1, false};
            if (bits)
                blend_marking_on(swapped, {bits->row + static_cast<std::size_t>(r) * bits->stride, 0, bits->x + c},
                                 path);
            else
                blend_on(swapped, path);
        }
    }
}

} // namespace

void blend_sprite_rows(const SpriteRows& k, SimdPath path) {
    blend_on(k, usable_simd_path(path));
}

void blend_sprite_rows(const SpriteRows& k, const MarkBits& bits, SimdPath path) {
    blend_marking_on(k, bits, usable_simd_path(path));
}

void blend_swapped_sprite_rows(const SpriteRows& k, const IndexSwap& swap, SimdPath path) {
    blend_swapped_on(k, swap, nullptr, usable_simd_path(path));
}

void blend_swapped_sprite_rows(const SpriteRows& k, const IndexSwap& swap) {
    blend_swapped_on(k, swap, nullptr, best_simd_path());
}

void blend_swapped_sprite_rows(const SpriteRows& k, const IndexSwap& swap, const MarkBits& bits, SimdPath path) {
    SpriteRows unmarked = k;
    unmarked.marks = nullptr;
    blend_swapped_on(unmarked, swap, &bits, usable_simd_path(path));
}

void blend_swapped_sprite_rows(const SpriteRows& k, const IndexSwap& swap, const MarkBits& bits) {
    blend_swapped_sprite_rows(k, swap, bits, best_simd_path());
}

namespace {

/// The path this processor runs best, and its blends of whole rows of 32 by mirror and marks
/// (none on the plain path).
struct BestBlends {
    using Blend = void (*)(const SpriteRows&);
    SimdPath path = SimdPath::plain;
    std::array<std::array<Blend, 2>, 2> wide{};                                            ///< [mirror][marked]
    std::array<MarkingRowsBlend, 2> marking{blend_marking_on_best, blend_marking_on_best}; ///< [mirror]

    BestBlends() : path(best_simd_path()) {
#if defined(__x86_64__)
        if (path == SimdPath::avx2) {
            marking = {blend_marking_rows_32_avx2<false>, blend_marking_rows_32_avx2<true>};
            wide = {{{blend_rows_32_avx2<false, false>, blend_rows_32_avx2<false, true>},
                     {blend_rows_32_avx2<true, false>, blend_rows_32_avx2<true, true>}}};
            return;
        }
#endif
#if defined(__SSE2__)
        if (path == SimdPath::sse2)
            wide = {{{blend_rows_32_sse2<false, false>, blend_rows_32_sse2<false, true>},
                     {blend_rows_32_sse2<true, false>, blend_rows_32_sse2<true, true>}}};
#endif
    }
};

/// Chosen once: the map view blends thousands of sprites a frame, nearly all of them whole rows
/// of 32, which go straight to their blend.
const BestBlends& best_blends() {
    static const BestBlends best;
    return best;
}

} // namespace

void blend_sprite_rows(const SpriteRows& k) {
    const BestBlends& best = best_blends();
    if (k.width == 32 && k.rows > 0 && best.wide[0][0]) return best.wide[k.mirror][k.marks != nullptr](k);
    blend_on(k, best.path);
}

SpriteRowsBlend blend_for_rows_of_32(bool mirror) {
    return best_blends().wide[mirror][0];
}

OpaqueRows find_opaque_rows(const std::uint8_t* pixels, std::int32_t width, std::int32_t height) {
    OpaqueRows best;
    if (width <= 0) return best;
    const auto w = static_cast<std::size_t>(width);
    std::int32_t start = 0;
    for (std::int32_t r = 0; r <= height; ++r) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(r) * w;
        if (r < height && !std::memchr(row, 0, w)) continue;
        if (r - start > best.end - best.first) best = {start, r};
        start = r + 1;
    }
    return best.end - best.first >= least_opaque_rows ? best : OpaqueRows{};
}

namespace {

/// Where this processor has no AVX2 path the rows are blended whole.
void blend_ignoring_opaque_rows(const SpriteRows& k, std::int32_t, std::int32_t) {
    blend_sprite_rows(k);
}

} // namespace

OpaqueRowsBlend blend_around_opaque_rows_of_32(bool mirror) {
#if defined(__x86_64__)
    if (best_blends().path == SimdPath::avx2)
        return mirror ? blend_rows_32_around_opaque_avx2<true> : blend_rows_32_around_opaque_avx2<false>;
#endif
    (void)mirror;
    return blend_ignoring_opaque_rows;
}

void blend_sprite_rows(const SpriteRows& k, const MarkBits& bits) {
    if (k.width == 32 && k.rows > 0 && !k.marks) return best_blends().marking[k.mirror](k, bits);
    blend_marking_on(k, bits, best_blends().path);
}

MarkingRowsBlend marking_blend_for_rows_of_32(bool mirror) {
    return best_blends().marking[mirror];
}

#if defined(__x86_64__)
/// The columns [x, x + 64 * steps) of `mark_nonzero_pixels`: each step sets 64 bits with one
/// eight-byte word of its own, the bits shifted past it carried into the next word, so that no
/// step reads a word that the step before has just written in part.
__attribute__((target("avx2"))) void mark_nonzero_64_avx2(const std::uint8_t* pixels, std::int32_t x,
                                                          std::int32_t steps, std::uint8_t* bits) {
    std::uint8_t* at = bits + (x >> 3);
    const std::int32_t shift = x & 7;
    std::uint64_t carry = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (std::int32_t k = 0; k < steps; ++k, pixels += 64, at += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32));
        const auto clear_a = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)));
        const auto clear_b = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)));
        const std::uint64_t set = ~(std::uint64_t{clear_b} << 32 | clear_a);
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        word |= set << shift | carry;
        std::memcpy(at, &word, sizeof word);
        carry = shift ? set >> (64 - shift) : 0;
    }
    *at = static_cast<std::uint8_t>(*at | carry);
}
#endif

void mark_nonzero_pixels(const std::uint8_t* pixels, std::int32_t x, std::int32_t n, std::uint8_t* bits,
                         SimdPath path) {
    if (n <= 0) return;
    std::int32_t done = 0;
#if defined(__x86_64__)
    if (usable_simd_path(path) == SimdPath::avx2) {
        done = n / 64 * 64;
        if (done) mark_nonzero_64_avx2(pixels, x, n / 64, bits);
    }
#else
    (void)path;
#endif
    if (done < n) mark_opaque({pixels + done, 0, nullptr, nullptr, 0, n - done, 1, false}, {bits, 0, x + done});
}

void mark_nonzero_pixels(const std::uint8_t* pixels, std::int32_t x, std::int32_t n, std::uint8_t* bits) {
    mark_nonzero_pixels(pixels, x, n, bits, best_simd_path());
}

MarkCover mark_cover(const std::uint8_t* bits, std::int32_t x0, std::int32_t x1) {
    if (x0 >= x1) return MarkCover::none;
    bool any = false;
    bool all = true;
    // The bits of byte `i` that lie in [x0, x1), against those set.
    const auto take = [&](std::int32_t i, std::uint32_t want) {
        const std::uint32_t got = bits[i] & want;
        any = any || got != 0;
        all = all && got == want;
    };
    const std::int32_t first = x0 >> 3;
    const std::int32_t last = (x1 - 1) >> 3;
    const std::uint32_t head = 0xFFu << (x0 & 7) & 0xFFu;
    const std::uint32_t tail = 0xFFu >> (7 - ((x1 - 1) & 7));
    if (first == last) {
        take(first, head & tail);
    } else {
        take(first, head);
        std::int32_t i = first + 1;
        // Whole bytes eight at a time: a busy view's rows are mostly all set.
        for (; i + 8 <= last; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bits + i, sizeof word);
            any = any || word != 0;
            all = all && word == ~std::uint64_t{0};
            if (any && !all) return MarkCover::some;
        }
        for (; i < last; ++i)
            take(i, 0xFFu);
        take(last, tail);
    }
    return any ? (all ? MarkCover::all : MarkCover::some) : MarkCover::none;
}

void expand_mark_bits(const std::uint8_t* bits, std::int32_t x, std::int32_t n, std::uint8_t* out, SimdPath path) {
    std::int32_t i = 0;
#if defined(__x86_64__)
    // Each step reads eight bytes from the byte of its first column: within the row's room.
    if (usable_simd_path(path) == SimdPath::avx2)
        for (; i + 32 <= n; i += 32)
            expand_32_avx2(bits, x + i, out + i);
#else
    (void)path;
#endif
    for (; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(bits[(x + i) >> 3] >> ((x + i) & 7) & 1u);
}

void expand_mark_bits(const std::uint8_t* bits, std::int32_t x, std::int32_t n, std::uint8_t* out) {
    expand_mark_bits(bits, x, n, out, best_simd_path());
}

} // namespace vlm::render
