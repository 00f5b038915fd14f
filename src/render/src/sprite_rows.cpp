#include <vlm/render/sprite_rows.hpp>

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlm::render {
namespace {

/// Copies the non-zero bytes of `src` over `dst`: the transparent blit of one sprite row.
void blend_row(const std::uint8_t* src, std::uint8_t* dst, std::int32_t n) {
    std::int32_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; j + 16 <= n; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + j));
        const __m128i keep = _mm_cmpeq_epi8(v, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_or_si128(_mm_and_si128(keep, d), v));
    }
#endif
    for (; j < n; ++j)
        if (src[j]) dst[j] = src[j];
}

#if defined(__SSE2__)
/// The sixteen bytes of `v` in reverse order.
__m128i reversed(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); // bytes within each word
    v = _mm_shufflelo_epi16(v, 0x1B);                             // words within each half
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E); // the two halves
}

/// One row of 32: the sprite bytes in `a` (columns 0-15) and `b` (16-31) over `dst`.
void blend_32(__m128i a, __m128i b, std::uint8_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i da = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i db = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), da), a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b, zero), db), b));
}

/// Whole rows of 32, plain or mirrored, without marks.
void blend_rows_32(const SpriteRows& k) {
    const std::uint8_t* src = k.src;
    std::uint8_t* dst = k.dst;
    if (k.mirror) {
        for (std::int32_t r = 0; r < k.rows; ++r, src += k.src_stride, dst += k.dst_stride) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            blend_32(reversed(high), reversed(low), dst);
        }
        return;
    }
    for (std::int32_t r = 0; r < k.rows; ++r, src += k.src_stride, dst += k.dst_stride)
        blend_32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), dst);
}
#endif

/// out[k] = src[n - 1 - k]: a mirrored sprite row.
void reverse_row(const std::uint8_t* src, std::uint8_t* out, std::int32_t n) {
    std::int32_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16 - k))));
#endif
    for (; k < n; ++k)
        out[k] = src[n - 1 - k];
}

/// Marks the bytes of `marks` whose sprite pixel is not transparent.
void mark_row(const std::uint8_t* src, std::uint8_t* marks, std::int32_t n) {
    for (std::int32_t j = 0; j < n; ++j)
        marks[j] = static_cast<std::uint8_t>(marks[j] | (src[j] != 0));
}

} // namespace

void blend_sprite_rows(const SpriteRows& k) {
    if (k.rows <= 0 || k.width <= 0) return;
#if defined(__SSE2__)
    if (k.width == 32 && !k.marks) return blend_rows_32(k);
#endif
    // A mirrored row is turned round a piece at a time first, so that both blit through the same
    // branch-free blend; a per-pixel test of the transparent colour mispredicts.
    constexpr std::int32_t piece = 256;
    std::array<std::uint8_t, piece> turned;
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::uint8_t* dst = k.dst + static_cast<std::size_t>(r) * k.dst_stride;
        std::uint8_t* marks = k.marks ? k.marks + static_cast<std::size_t>(r) * k.dst_stride : nullptr;
        for (std::int32_t from = 0; from < k.width; from += piece) {
            const std::int32_t n = std::min(piece, k.width - from);
            const std::uint8_t* row = src + from;
            if (k.mirror) {
                // turned[j] = src[width - 1 - from - j]
                reverse_row(src + (k.width - from - n), turned.data(), n);
                row = turned.data();
            }
            blend_row(row, dst + from, n);
            if (marks) mark_row(row, marks + from, n);
        }
    }
}

} // namespace vlm::render
