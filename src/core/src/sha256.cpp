/*
 * Computes SHA-256 digests of data fed in pieces of any size. Input passes through a 64-byte
 * buffer, and whole blocks go on to one of two compression routines, picked once per process by
 * asking the CPU. Both routines take and leave the state as the same eight plain words, so the
 * choice does not affect the digest. Finishing pads the message, writes the state out big-endian
 * and resets the object for the next message. An object's state changes with every call and has no
 * lock, so threads must not share one unguarded.
 */
#include <vlm/core/sha256.hpp>

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VLM_SHA256_X86 1
#endif

namespace vlm::core {
namespace {

constexpr std::uint32_t initial_hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The 16-byte alignment is required: sha256_compress_shani reads these four at a time with
// _mm_load_si128, which faults on an unaligned address.
alignas(16) constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Message words are big-endian. The memcpy allows any alignment, which matters because update
// passes pointers straight into the caller's data.
std::uint32_t load_be32(const std::uint8_t* p) noexcept {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    return word;
}

// One round. The state is not shifted: the caller names the eight words in rotated order, so
// only d and h change. a ^ b is kept for the next round, where it is that round's b ^ c.
[[gnu::always_inline]] inline void step(std::uint32_t a, std::uint32_t b, std::uint32_t& d, std::uint32_t e,
                                        std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t& b_xor_c,
                                        std::uint32_t k_plus_w) noexcept {
    // ((f ^ g) & e) ^ g picks the bit of f where e is 1 and the bit of g where e is 0.
    h += (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + (((f ^ g) & e) ^ g) + k_plus_w;
    // d must take h at this point, after the first sum and before the second one is added below.
    d += h;
    const std::uint32_t a_xor_b = a ^ b;
    // This is the majority of a, b and c. Where a equals b the mask is 0 and b stands; where they
    // differ, b is flipped only if it also differs from c, since a and c then agree.
    h += (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a_xor_b & b_xor_c) ^ b);
    b_xor_c = a_xor_b;
}

// The next schedule word in the 16-word ring, in place of the word 16 rounds back.
[[gnu::always_inline]] inline std::uint32_t schedule(std::uint32_t (&w)[16], int i) noexcept {
    // Slot i & 15 still holds word i - 16, and the others read are words i - 15, i - 2 and i - 7.
    // For i = 16 that means slots 1, 14 and 9, with the result in slot 0. Calls must therefore go
    // up by one index at a time, once per index.
    const std::uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
    w[i & 15] += (std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10)) + w[(i + 9) & 15] +
                 (std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3));
    return w[i & 15];
}

// Fully unrolled, with the state in locals and the schedule computed as the rounds need it.
void compress_blocks(std::uint32_t hash[8], const std::uint8_t* blocks, std::size_t count) noexcept {
    std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
    std::uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t w[16];
        // Primes the value that step carries between rounds. It has to be recomputed for each
        // block because the additions at the end of the loop change b and c.
        std::uint32_t b_xor_c = b ^ c;
#pragma GCC unroll 16
        for (int i = 0; i < 16; i += 8) {
            for (int j = 0; j < 8; ++j)
                w[i + j] = load_be32(blocks + 4 * (i + j));
            // Each call moves the names one place, so the word just written as h is the next
            // call's a. After eight calls the names are back where they began, which is why the
            // loops advance by 8.
            step(a, b, d, e, f, g, h, b_xor_c, round_constants[i] + w[i]);
            step(h, a, c, d, e, f, g, b_xor_c, round_constants[i + 1] + w[i + 1]);
            step(g, h, b, c, d, e, f, b_xor_c, round_constants[i + 2] + w[i + 2]);
            step(f, g, a, b, c, d, e, b_xor_c, round_constants[i + 3] + w[i + 3]);
            step(e, f, h, a, b, c, d, b_xor_c, round_constants[i + 4] + w[i + 4]);
            step(d, e, g, h, a, b, c, b_xor_c, round_constants[i + 5] + w[i + 5]);
            step(c, d, f, g, h, a, b, b_xor_c, round_constants[i + 6] + w[i + 6]);
            step(b, c, e, f, g, h, a, b_xor_c, round_constants[i + 7] + w[i + 7]);
        }
#pragma GCC unroll 16
        // From round 16 on, each word is derived from the ring just before its use, overwriting
        // one that is no longer needed.
        for (int i = 16; i < 64; i += 8) {
            step(a, b, d, e, f, g, h, b_xor_c, round_constants[i] + schedule(w, i));
            step(h, a, c, d, e, f, g, b_xor_c, round_constants[i + 1] + schedule(w, i + 1));
            step(g, h, b, c, d, e, f, b_xor_c, round_constants[i + 2] + schedule(w, i + 2));
            step(f, g, a, b, c, d, e, b_xor_c, round_constants[i + 3] + schedule(w, i + 3));
            step(e, f, h, a, b, c, d, b_xor_c, round_constants[i + 4] + schedule(w, i + 4));
            step(d, e, g, h, a, b, c, b_xor_c, round_constants[i + 5] + schedule(w, i + 5));
            step(c, d, f, g, h, a, b, b_xor_c, round_constants[i + 6] + schedule(w, i + 6));
            step(b, c, e, f, g, h, a, b_xor_c, round_constants[i + 7] + schedule(w, i + 7));
        }
        // Adds the block's result to the state it started from and reloads the locals, so the next
        // block continues from the sum.
        a = hash[0] += a;
        b = hash[1] += b;
        c = hash[2] += c;
        d = hash[3] += d;
        e = hash[4] += e;
        f = hash[5] += f;
        g = hash[6] += g;
        h = hash[7] += h;
    }
}

using CompressFn = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t) noexcept;

// Chosen on first use rather than at static initialisation, so a digest taken while other
// statics are being built still finds its compression function.
CompressFn compress_fn() noexcept {
    // A CPU's features do not change while the program runs, so one query is enough, and the
    // language makes this initialisation safe when several threads arrive together.
    static const CompressFn chosen =
        detail::sha256_cpu_has_extensions() ? detail::sha256_compress_shani : detail::sha256_compress_portable;
    return chosen;
}

} // namespace

namespace detail {

void sha256_compress_portable(std::uint32_t hash[8], const std::uint8_t* blocks, std::size_t count) noexcept {
    compress_blocks(hash, blocks, count);
}

#ifdef VLM_SHA256_X86

bool sha256_cpu_has_extensions() noexcept {
    // Asked of CPUID directly: clang 14 knows no "sha" feature name for __builtin_cpu_supports.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    // Saved now because the second query overwrites ecx.
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    // Both are needed, since sha256_compress_shani is built for both instruction sets and would
    // stop with an illegal instruction on a CPU lacking either.
    return sse41 && (ebx & bit_SHA) != 0;
}

// The SHA extensions work on the state as two vectors ABEF and CDGH and do two rounds per
// instruction; the message schedule rotates through four vectors of four words each.
__attribute__((target("sha,sse4.1"))) void sha256_compress_shani(std::uint32_t hash[8], const std::uint8_t* blocks,
                                                                 std::size_t count) noexcept {
    // Reverses the bytes inside each 32-bit lane, turning four big-endian message words into
    // native ones in one shuffle.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&hash[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&hash[4]));
    // Lanes are listed here from low to high. The loads give a b c d and e f g h; the shuffles
    // make them b a d c and h g f e; the align and blend then give f e b a in state0 and h g d c
    // in state1.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_save = state0;
        const __m128i cdgh_save = state1;
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byte_swap);
            __m128i msg =
                _mm_add_epi32(w[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * g])));
            // Uses the low two lanes of msg for two rounds. The result is the new ABEF, while the
            // old ABEF in state0 now serves as CDGH; the second call below swaps the roles back.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            // Completes the four words for group g + 1, whose slot already holds the msg1 result.
            // The align supplies the words seven back: at g = 3 it adds words 9 to 12 towards
            // words 16 to 19. Group 15 is the last, so this stops at g = 14.
            if (g >= 3 && g <= 14) {
                __m128i& next = w[(g + 1) % 4];
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[g % 4], w[(g + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, w[g % 4]);
            }
            // Brings the upper two sums down to the lanes the next instruction reads.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
            // Starts group g + 3 in the slot of group g - 1. It must follow the step above, which
            // still reads that slot's original words.
            if (g >= 1 && g <= 12) w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], w[g % 4]);
        }
        state0 = _mm_add_epi32(state0, abef_save);
        state1 = _mm_add_epi32(state1, cdgh_save);
    }

    // Undoes the packing: the shuffles give a b e f and g h c d, which the blend and align regroup
    // as a b c d and e f g h.
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&hash[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&hash[4]), state1);
}

#else

bool sha256_cpu_has_extensions() noexcept {
    return false;
}

// Keeps the name defined on other processors, where compress_fn never selects it.
void sha256_compress_shani(std::uint32_t hash[8], const std::uint8_t* blocks, std::size_t count) noexcept {
    sha256_compress_portable(hash, blocks, count);
}

#endif

} // namespace detail

Sha256::Sha256() noexcept {
    reset();
}

void Sha256::reset() noexcept {
    std::memcpy(hash_, initial_hash, sizeof hash_);
    std::memset(block_, 0, sizeof block_);
    buffered_ = 0;
    total_ = 0;
}

bool Sha256::uses_cpu_extensions() noexcept {
    return compress_fn() == detail::sha256_compress_shani;
}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) noexcept {
    compress_fn()(hash_, blocks, count);
}

// Between calls buffered_ stays below 64. With 10 bytes buffered and 200 arriving, 54 complete the
// first block, 128 are compressed in place and 18 are kept.
void Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
    // An empty span may carry a null pointer, which memcpy must not be given even for no bytes.
    if (bytes.empty()) return;
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    total_ += size;
    if (buffered_ > 0) {
        const std::size_t take = std::min<std::size_t>(64 - buffered_, size);
        std::memcpy(block_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        size -= take;
        // Still short of a block, so stop here; going on would set buffered_ to 0 and lose what
        // was gathered.
        if (buffered_ < 64) return;
        compress(block_, 1);
        buffered_ = 0;
    }
    if (size >= 64) {
        compress(data, size / 64);
        data += size / 64 * 64;
        size %= 64;
    }
    if (size > 0) std::memcpy(block_, data, size);
    buffered_ = size;
}

void Sha256::update(std::string_view bytes) noexcept {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Digest Sha256::finish() noexcept {
    // The length is taken before the padding is fed, since feeding it counts its bytes too.
    const std::uint64_t bits = total_ * 8;
    std::uint8_t padding[72] = {0x80};
    // The length must fill the last 8 bytes of a block, so zeros run to offset 56, or to 56 of the
    // following block when 56 or more bytes are buffered. With 3 buffered pad is 53; with 56 it is
    // 64, the largest case, which with the length fills all 72 bytes. pad is at least 1, so the
    // 0x80 marker is never overwritten.
    const std::size_t zeros_to = buffered_ < 56 ? 56 : 120;
    std::size_t pad = zeros_to - buffered_;
    for (int i = 0; i < 8; ++i)
        padding[pad + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // This ends exactly on a block boundary, so everything is compressed and hash_ is final.
    update(std::span<const std::uint8_t>(padding, pad + 8));

    Digest digest;
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(hash_[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(hash_[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(hash_[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(hash_[i]);
    }
    reset();
    return digest;
}

std::string to_hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High half first, so the byte 0xa5 becomes "a5".
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    return text;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    Sha256 sha;
    sha.update(bytes);
    return to_hex(sha.finish());
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return to_hex(sha.finish());
}

} // namespace vlm::core
