#include <vlm/render/hd_rows.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

#include <vlm/render/sprite_rows.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vlm::render {
namespace {

/// Chosen once: the map view draws thousands of HD sprites a frame.
SimdPath best_path() {
    static const SimdPath best = best_simd_path();
    return best;
}

/// A remap that changes at most eight indices, none of them to or from 0, as a swap: swapped rows
/// then hold 0 exactly where the image does, so they blend as the image would be skipped. The
/// places left over swap unchanged indices for themselves. Nothing for other remaps.
std::optional<IndexSwap> as_swap(const std::array<std::uint8_t, 256>& remap) {
    IndexSwap swap;
    std::size_t n = 0;
    for (std::size_t i = 0; i < remap.size(); ++i) {
        if (remap[i] == i) continue;
        if (n == swap.from.size() || i == 0 || remap[i] == 0) return std::nullopt;
        swap.from[n] = static_cast<std::uint8_t>(i);
        swap.to[n] = remap[i];
        ++n;
    }
    for (std::size_t i = 1; n < swap.from.size() && i < remap.size(); ++i)
        if (remap[i] == i) {
            swap.from[n] = static_cast<std::uint8_t>(i);
            swap.to[n] = static_cast<std::uint8_t>(i);
            ++n;
        }
    return swap;
}

/// Column `j` of a row, read as the block reads it.
template <bool mirror>
std::uint8_t source_at(const std::uint8_t* src, std::int32_t n, std::int32_t j) {
    return src[mirror ? n - 1 - j : j];
}

template <bool mirror>
void blend_plain(const HdIndexRows& k) {
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::uint8_t* dst = k.dst + static_cast<std::size_t>(r) * k.dst_stride;
        for (std::int32_t j = 0; j < k.width; ++j)
            if (const std::uint8_t v = source_at<mirror>(src, k.width, j)) dst[j] = v;
    }
}

#if defined(__SSE2__)
/// The sixteen bytes of `v` in reverse order.
__m128i reversed_16(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

/// Rows of at least 16 in steps of sixteen; a row's last step ends at its end, overlapping the
/// one before, which is harmless since blending the same bytes twice gives what once does. A step
/// all transparent stores nothing, and one all opaque does not read what it covers: HD art has
/// wide runs of both.
template <bool mirror>
void blend_sse2(const HdIndexRows& k) {
    const auto n = static_cast<std::size_t>(k.width);
    const std::uint8_t* src = k.src;
    std::uint8_t* dst = k.dst;
    const __m128i zero = _mm_setzero_si128();
    for (std::int32_t r = 0; r < k.rows; ++r, src += k.src_stride, dst += k.dst_stride) {
        const auto step = [&](std::size_t j) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (mirror ? n - 16 - j : j)));
            if constexpr (mirror) v = reversed_16(v);
            const __m128i clear = _mm_cmpeq_epi8(v, zero);
            auto* to = reinterpret_cast<__m128i*>(dst + j);
            const int m = _mm_movemask_epi8(clear);
            if (m == 0xFFFF) return;
            if (m == 0) return _mm_storeu_si128(to, v);
            _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(clear, _mm_loadu_si128(to)), v));
        };
        std::size_t j = 0;
        for (; j + 16 <= n; j += 16)
            step(j);
        if (j < n) step(n - 16);
    }
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i reversed_32(__m256i v) {
    const __m256i in_lane = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, //
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    v = _mm256_shuffle_epi8(v, in_lane);
    return _mm256_permute2x128_si256(v, v, 1);
}

/// Columns `j` .. `j` + 32 of a row of `n`, as a step of `blend_sse2`.
template <bool mirror>
__attribute__((target("avx2"))) inline void blend_32_at(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                                                        std::size_t j) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (mirror ? n - 32 - j : j)));
    if constexpr (mirror) v = reversed_32(v);
    const __m256i clear = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
    auto* to = reinterpret_cast<__m256i*>(dst + j);
    const auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(clear));
    if (m == 0xFFFF'FFFFu) return;
    if (m == 0) return _mm256_storeu_si256(to, v);
    _mm256_storeu_si256(to, _mm256_blendv_epi8(v, _mm256_loadu_si256(to), clear));
}

/// Rows of at least 32, as `blend_sse2` in steps of 32.
template <bool mirror>
__attribute__((target("avx2"))) void blend_avx2(const HdIndexRows& k) {
    // In locals: the stores may alias the block, which would have its fields read every row.
    const auto n = static_cast<std::size_t>(k.width);
    const std::size_t src_stride = k.src_stride;
    const std::size_t dst_stride = k.dst_stride;
    const std::size_t last = n - 32;
    const std::uint8_t* src = k.src;
    std::uint8_t* dst = k.dst;
    for (std::int32_t r = 0, rows = k.rows; r < rows; ++r, src += src_stride, dst += dst_stride) {
        std::size_t j = 0;
        for (; j < last; j += 32)
            blend_32_at<mirror>(src, dst, n, j);
        blend_32_at<mirror>(src, dst, n, last);
    }
}
#endif

/// `path` must be one this processor runs.
template <bool mirror>
void blend_on(const HdIndexRows& k, SimdPath path) {
#if defined(__x86_64__)
    if (path == SimdPath::avx2 && k.width >= 32) return blend_avx2<mirror>(k);
#endif
#if defined(__SSE2__)
    if (path != SimdPath::plain && k.width >= 16) return blend_sse2<mirror>(k);
#endif
    (void)path;
    blend_plain<mirror>(k);
}

void blend(const HdIndexRows& k, SimdPath path) {
    k.mirror ? blend_on<true>(k, path) : blend_on<false>(k, path);
}

/// A remapped block through a swap: each row in parts of at most `part` pixels, swapped into a
/// buffer on the stack and blended (or copied) from there.
void put_swapped(const HdIndexRows& k, const IndexSwap& swap, SimdPath path) {
    constexpr std::int32_t part = 1024;
    std::array<std::uint8_t, part> buffer;
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::uint8_t* dst = k.dst + static_cast<std::size_t>(r) * k.dst_stride;
        for (std::int32_t j = 0; j < k.width; j += part) {
            const std::int32_t n = std::min(part, k.width - j);
            // Columns j .. j + n of a mirrored row read the bytes from width - j - n up.
            SpriteRows slice;
            slice.src = src + (k.mirror ? k.width - j - n : j);
            slice.width = n;
            slice.rows = 1;
            slice.mirror = k.mirror;
            swap_sprite_indexes(slice, swap, buffer.data(), path);
            if (!k.transparent) {
                std::memcpy(dst + j, buffer.data(), static_cast<std::size_t>(n));
                continue;
            }
            HdIndexRows swapped;
            swapped.src = buffer.data();
            swapped.dst = dst + j;
            swapped.width = n;
            swapped.rows = 1;
            blend(swapped, path);
        }
    }
}

/// Any other remap, a pixel at a time.
template <bool mirror, bool transparent>
void put_remapped(const HdIndexRows& k) {
    const std::array<std::uint8_t, 256>& remap = *k.remap;
    const std::int32_t n = k.width;
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::uint8_t* dst = k.dst + static_cast<std::size_t>(r) * k.dst_stride;
        for (std::int32_t j = 0; j < n; ++j) {
            const std::uint8_t v = src[mirror ? n - 1 - j : j];
            if (transparent && v == 0) continue;
            dst[j] = remap[v];
        }
    }
}

} // namespace

void put_hd_index_rows(const HdIndexRows& k, SimdPath wanted) {
    if (k.rows <= 0 || k.width <= 0) return;
    const SimdPath path = usable_simd_path(wanted);
    if (k.remap) {
        if (const auto swap = as_swap(*k.remap)) return put_swapped(k, *swap, path);
        if (k.mirror) return k.transparent ? put_remapped<true, true>(k) : put_remapped<true, false>(k);
        return k.transparent ? put_remapped<false, true>(k) : put_remapped<false, false>(k);
    }
    if (k.transparent) return blend(k, path);
    const auto n = static_cast<std::size_t>(k.width);
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        std::uint8_t* dst = k.dst + static_cast<std::size_t>(r) * k.dst_stride;
        if (k.mirror)
            std::reverse_copy(src, src + n, dst);
        else
            std::memcpy(dst, src, n);
    }
}

void put_hd_index_rows(const HdIndexRows& k) {
    put_hd_index_rows(k, best_path());
}

namespace {

/// The overrides (and with `coloured` the indices) of a block's rows a pixel at a time, as
/// `put_hd_colour_rows` and `clear_hd_overrides` describe them; without `coloured` every colour
/// read is 0.
template <bool mirror, bool transparent, bool coloured>
void overrides_plain(const HdIndexRows& k, const std::uint32_t* colours, std::uint32_t* overrides) {
    const std::int32_t n = k.width;
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint8_t* src = k.src + static_cast<std::size_t>(r) * k.src_stride;
        const std::uint32_t* colour = coloured ? colours + static_cast<std::size_t>(r) * k.src_stride : nullptr;
        std::uint8_t* dst = k.dst + static_cast<std::size_t>(r) * k.dst_stride;
        std::uint32_t* plane = overrides + static_cast<std::size_t>(r) * k.dst_stride;
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t at = mirror ? n - 1 - j : j;
            const std::uint32_t c = coloured ? colour[at] : 0;
            if (transparent && src[at] == 0 && c == 0) continue;
            if constexpr (coloured) dst[j] = src[at];
            plane[j] = c;
        }
    }
}

#if defined(__x86_64__)
/// Columns `j` .. `j` + 8 of a row of `n`: the overrides of the pixels drawn take their colours
/// (0 without `coloured`), and with `coloured` their indices the image's.
template <bool mirror, bool transparent, bool coloured>
__attribute__((target("avx2"))) inline void overrides_8_at(const std::uint8_t* src, const std::uint32_t* colour,
                                                           std::uint8_t* dst, std::uint32_t* plane, std::size_t n,
                                                           std::size_t j) {
    const std::size_t from = mirror ? n - 8 - j : j;
    __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + from));
    __m256i c = _mm256_setzero_si256();
    if constexpr (coloured) c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colour + from));
    if constexpr (mirror) {
        h = _mm_shuffle_epi8(h, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15));
        if constexpr (coloured) c = _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    auto* to = reinterpret_cast<__m256i*>(plane + j);
    if constexpr (!transparent) {
        _mm256_storeu_si256(to, c);
        if constexpr (coloured) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), h);
        return;
    }
    // Lanes skipped: index 0 without a colour.
    const __m256i skip = _mm256_cmpeq_epi32(_mm256_or_si256(_mm256_cvtepu8_epi32(h), c), _mm256_setzero_si256());
    const int m = _mm256_movemask_ps(_mm256_castsi256_ps(skip));
    if (m == 0xFF) return;
    _mm256_storeu_si256(to, m == 0 ? c : _mm256_blendv_epi8(c, _mm256_loadu_si256(to), skip));
    if constexpr (coloured) {
        auto* out = reinterpret_cast<__m128i*>(dst + j);
        const __m128i wide = _mm_packs_epi32(_mm256_castsi256_si128(skip), _mm256_extracti128_si256(skip, 1));
        _mm_storel_epi64(out, m == 0 ? h : _mm_blendv_epi8(h, _mm_loadl_epi64(out), _mm_packs_epi16(wide, wide)));
    }
}

/// Rows of at least 8, eight pixels a step, the last step of a row ending at its end as in
/// `blend_sse2`.
template <bool mirror, bool transparent, bool coloured>
__attribute__((target("avx2"))) void overrides_avx2(const HdIndexRows& k, const std::uint32_t* colours,
                                                    std::uint32_t* overrides) {
    const auto n = static_cast<std::size_t>(k.width);
    const std::size_t src_stride = k.src_stride;
    const std::size_t dst_stride = k.dst_stride;
    const std::size_t last = n - 8;
    const std::uint8_t* src = k.src;
    std::uint8_t* dst = k.dst;
    for (std::int32_t r = 0, rows = k.rows; r < rows; ++r, src += src_stride, dst += dst_stride) {
        const std::uint32_t* colour = coloured ? colours + static_cast<std::size_t>(r) * src_stride : nullptr;
        std::uint32_t* plane = overrides + static_cast<std::size_t>(r) * dst_stride;
        for (std::size_t j = 0; j < last; j += 8)
            overrides_8_at<mirror, transparent, coloured>(src, colour, dst, plane, n, j);
        overrides_8_at<mirror, transparent, coloured>(src, colour, dst, plane, n, last);
    }
}
#endif

template <bool mirror, bool transparent, bool coloured>
void overrides_on(const HdIndexRows& k, const std::uint32_t* colours, std::uint32_t* overrides, SimdPath path) {
#if defined(__x86_64__)
    if (path == SimdPath::avx2 && k.width >= 8)
        return overrides_avx2<mirror, transparent, coloured>(k, colours, overrides);
#endif
    (void)path;
    overrides_plain<mirror, transparent, coloured>(k, colours, overrides);
}

template <bool coloured>
void overrides(const HdIndexRows& k, const std::uint32_t* colours, std::uint32_t* overrides, SimdPath wanted) {
    if (k.rows <= 0 || k.width <= 0) return;
    const SimdPath path = usable_simd_path(wanted);
    if (k.mirror)
        return k.transparent ? overrides_on<true, true, coloured>(k, colours, overrides, path)
                             : overrides_on<true, false, coloured>(k, colours, overrides, path);
    return k.transparent ? overrides_on<false, true, coloured>(k, colours, overrides, path)
                         : overrides_on<false, false, coloured>(k, colours, overrides, path);
}

} // namespace

void clear_hd_overrides(const HdIndexRows& k, std::uint32_t* plane, SimdPath path) {
    overrides<false>(k, nullptr, plane, path);
}

void clear_hd_overrides(const HdIndexRows& k, std::uint32_t* plane) {
    clear_hd_overrides(k, plane, best_path());
}

void put_hd_colour_rows(const HdIndexRows& k, const std::uint32_t* colours, std::uint32_t* plane, SimdPath path) {
    overrides<true>(k, colours, plane, path);
}

void put_hd_colour_rows(const HdIndexRows& k, const std::uint32_t* colours, std::uint32_t* plane) {
    put_hd_colour_rows(k, colours, plane, best_path());
}

bool any_hd_override(const HdIndexRows& k, const std::uint32_t* colours) {
    const auto n = static_cast<std::size_t>(std::max(k.width, 0));
    for (std::int32_t r = 0; r < k.rows; ++r) {
        const std::uint32_t* row = colours + static_cast<std::size_t>(r) * k.src_stride;
        std::uint32_t any = 0;
        for (std::size_t j = 0; j < n; ++j)
            any |= row[j];
        if (any != 0) return true;
    }
    return false;
}

} // namespace vlm::render
