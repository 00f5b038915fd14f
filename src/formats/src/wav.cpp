/*
 * Converts between RIFF/WAVE bytes and 16-bit PCM samples in memory. Reading first walks the
 * chunks, noting the format fields and where the sample data lies, and judges the format only
 * after the walk, so the two chunks may come in either order. Writing produces a 44-byte header
 * followed by 16-bit samples, whatever depth the sound was read from. Input that either direction
 * refuses ends in a thrown format error.
 */
#include <vlm/formats/wav.hpp>

#include <algorithm>
#include <cstring>

#include <vlm/core/bytes.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/formats/write_file.hpp>

#include "media_bytes.hpp"

namespace vlm::formats {
namespace {

using core::le16;
using core::le32;

// Does no bounds check: the caller must know that four bytes exist at `at`.
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

// Appends the low `bytes` bytes, lowest first: 0x1234 with 2 bytes gives 34 12.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

PcmSound read_wav(std::span<const std::uint8_t> bytes, const std::string& name) {
    const std::uint64_t n = bytes.size();
    if (n < 12 || !tag_is(bytes, 0, "RIFF") || !tag_is(bytes, 8, "WAVE"))
        throw_format_error(name, ": not a RIFF/WAVE file (", n, " bytes)");
    bool have_fmt = false, have_data = false;
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::uint64_t data_at = 0, data_size = 0;
    // The 12-byte file header plus one 8-byte chunk header; a shorter file skips the walk and
    // fails below for its missing fmt chunk.
    if (n >= 20) {
        for (std::uint64_t p = 12;;) {
            const std::uint32_t v = le32(bytes, p + 4);
            // Each pass starts with p + 8 <= n, so the subtraction cannot wrap, and past this test
            // the whole chunk body lies inside the file.
            if (v > n - p - 8)
                throw_format_error(name, ": chunk at offset ", p, " claims ", v, " bytes, only ", n - p - 8, " left");
            if (tag_is(bytes, p, "fmt ")) {
                if (v < 16) throw_format_error(name, ": fmt chunk has ", v, " bytes, expected at least 16");
                tag = le16(bytes, p + 8);
                channels = le16(bytes, p + 10);
                rate = le32(bytes, p + 12);
                bits = le16(bytes, p + 22);
                // The extensible form names its real format in the sub-format's first two bytes.
                if (tag == 0xFFFE && v >= 26) tag = le16(bytes, p + 8 + 24);
                have_fmt = true;
            } else if (tag_is(bytes, p, "data")) {
                data_at = p + 8;
                data_size = v;
                have_data = true;
            }
            // Chunks are padded to even length and the pad byte is not in the size: v = 5 moves p
            // on by 14.
            const std::uint64_t next = p + 8 + v + (v & 1);
            if (next + 8 > n) break;
            p = next;
        }
    }
    if (!have_fmt) throw_format_error(name, ": ", "no fmt chunk");
    if (!have_data) throw_format_error(name, ": ", "no data chunk");
    if (tag != 1 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate == 0)
        throw_format_error(name, ": format ", tag, ", ", bits, " bit, ", channels, " channel(s), ", rate,
                           " Hz; expected PCM (format 1), 8 or 16 bit, 1 or 2 channels");
    const std::uint64_t frame_bytes = channels * (bits / 8u);
    // Rounds down to whole frames: 7 data bytes of 16-bit stereo hold one 4-byte frame, so 2
    // samples, and the last 3 bytes are ignored.
    const std::uint64_t count = data_size / frame_bytes * channels;
    PcmSound sound;
    sound.rate = rate;
    sound.channels = channels;
    sound.samples.resize(count);
    const std::uint8_t* data = bytes.data() + data_at;
    if (bits == 8)
        media::pcm_from_u8(data, count, sound.samples.data());
    else
        media::pcm_from_s16le(data, count, sound.samples.data());
    return sound;
}

std::vector<std::uint8_t> write_wav(const PcmSound& sound) {
    if (sound.channels == 0 || sound.rate == 0)
        throw_format_error("WAV: sound has ", sound.rate, " Hz and ", sound.channels, " channels");
    const std::uint64_t d = 2 * static_cast<std::uint64_t>(sound.samples.size());
    // The RIFF size field holds d + 36 in 32 bits, and 4294967259 + 36 is exactly the largest such
    // value.
    if (d > 4'294'967'259ull) throw_format_error("WAV: ", d, " data bytes do not fit a RIFF file");
    std::vector<std::uint8_t> out;
    out.reserve(44 + d);
    const auto text = [&out](const char* tag) { out.insert(out.end(), tag, tag + 4); };
    text("RIFF");
    put(out, d + 36, 4);
    text("WAVE");
    text("fmt ");
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, sound.channels, 2);
    put(out, sound.rate, 4);
    put(out, static_cast<std::uint32_t>(sound.rate * sound.channels * 2u), 4);
    put(out, sound.channels * 2u, 2);
    put(out, 16, 2);
    text("data");
    put(out, d, 4);
    for (const std::int16_t s : sound.samples)
        put(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

void write_wav_file(const std::filesystem::path& path, const PcmSound& sound) {
    write_file(path, write_wav(sound));
}

} // namespace vlm::formats
