/*
 * Parses a video file made of blocks of chunks and decodes its frames into a picture of palette
 * indexes. read_mux() checks the header and block table and lists the chunks as offsets into the
 * file bytes it keeps. mux_sound() joins the sound chunks, while MuxPlayer walks the same list,
 * applying palettes and handing frame records to decode_mux_frame(). That function obtains a
 * control stream and a pixel stream, packed or plain, and draw() combines them. Frames are drawn
 * over the previous picture, so they must be decoded in file order.
 */
#include <vlm/formats/mux.hpp>

#include <algorithm>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>

#include "media_bytes.hpp"

namespace vlm::formats {
namespace {

using core::le16;
using core::le32;

constexpr std::uint64_t header_bytes = 32;
constexpr std::uint16_t max_side = 2048;
// One flag byte and three 32-bit values: start offset, control size and pixel stream size.
constexpr std::uint64_t frame_record = 13;
constexpr std::uint64_t palette_bytes = 768;

bool is_frame(std::uint8_t type) {
    return type == 0x6F || type == 0x64;
}
bool is_palette(std::uint8_t type) {
    return type == 0x70 || type == 0x65;
}
bool is_sound(std::uint8_t type) {
    return type == 6 || type == 7;
}

/// A bounds-checked reader of one stream of a frame: bytes, nibbles and (for the control
/// stream) bits, all taken from one position in the order the decoder asks for them.
class StreamReader {
public:
    StreamReader(std::span<const std::uint8_t> bytes, const std::string& context, const char* name)
        : bytes_(bytes), context_(context), name_(name) {}

    std::uint8_t byte() {
        need(1);
        return bytes_[position_++];
    }
    std::uint32_t word() {
        need(4);
        const std::uint32_t w = le32(bytes_, position_);
        position_ += 4;
        return w;
    }
    // Returns the high half of a byte first and keeps the low half for the next call. A byte() in
    // between takes the next whole byte and leaves the held half waiting: from 35 80, the calls
    // nibble, byte, nibble give 3, 0x80, 5.
    std::uint8_t nibble() {
        if (holding_) {
            holding_ = false;
            return held_ & 0x0F;
        }
        held_ = byte();
        holding_ = true;
        return held_ >> 4;
    }
    // Takes bits from the top of a 32-bit little-endian word. The next word is loaded only when
    // another bit is asked for, not when the last one is used up; loading early would shift the
    // bytes and nibbles that share this position.
    bool bit() {
        if (bits_left_ == 0) {
            bits_ = word();
            bits_left_ = 32;
        }
        const bool b = (bits_ >> 31) != 0;
        bits_ <<= 1;
        --bits_left_;
        return b;
    }
    // A nibble of 1..15 gives 5..19; zero means that a further byte follows, giving 20..275.
    std::uint32_t run_length() {
        const std::uint8_t m = nibble();
        return m != 0 ? m + 4u : byte() + 20u;
    }
    // Counts whole bytes taken, including one whose low nibble is still held.
    std::uint64_t position() const { return position_; }

    /// Copies `length` bytes from `distance` back in `out`, stopping when `out` is full.
    void back_reference(std::span<std::uint8_t> out, std::uint64_t& o, std::uint64_t distance, std::uint64_t length) {
        if (distance == 0 || distance > o)
            throw_format_error(context_, ": ", "back reference before the start of the output", " (", distance,
                               ") at byte ", position_, " of the ", name_);
        // Must copy forward one byte at a time, because source and target may overlap: distance 1
        // with length 4 repeats the last byte four times.
        for (std::uint64_t i = 0; i < length && o < out.size(); ++i, ++o)
            out[o] = out[o - distance];
    }

private:
    void need(std::uint64_t count) const {
        // `position_` never passes the end, so the subtraction cannot wrap.
        if (bytes_.size() - position_ < count)
            throw_format_error(context_, ": the ", name_, " ends after ", bytes_.size(), " bytes but ", count,
                               " more are needed at byte ", position_);
    }

    std::span<const std::uint8_t> bytes_;
    // Held by reference, so the caller's string must outlive the reader.
    const std::string& context_;
    const char* name_;
    std::uint64_t position_ = 0;
    std::uint8_t held_ = 0;
    bool holding_ = false;
    std::uint32_t bits_ = 0;
    int bits_left_ = 0;
};

/// Unpacks the pixel stream (literal bytes below 0x80, back references above); returns the
/// payload bytes read.
std::uint64_t unpack_pixels(std::span<const std::uint8_t> payload, std::span<std::uint8_t> out,
                            const std::string& context) {
    StreamReader r(payload, context, "packed pixel stream");
    for (std::uint64_t o = 0; o < out.size();) {
        const std::uint8_t b = r.byte();
        if (b < 0x80) {
            out[o++] = b;
        } else {
            // 0xFF reaches 1 byte back and 0x80 reaches 128. The nibble makes the length 2..17.
            const std::uint64_t distance = 256u - b;
            r.back_reference(out, o, distance, r.nibble() + 2u);
        }
    }
    // The control stream starts at this position, so the count must be exact.
    return r.position();
}

/// Unpacks the frame data: flags from 32-bit words whose lowest set bit marks their end.
void unpack_frame_data(std::span<const std::uint8_t> payload, std::span<std::uint8_t> out, const std::string& context) {
    StreamReader r(payload, context, "packed frame data");
    std::uint32_t flags = 0;
    for (std::uint64_t o = 0; o < out.size();) {
        // A lone top bit is the end marker that has been shifted up, not a flag. The word
        // 0xC0000000 thus carries a single literal flag, after which a new word is read. Zero
        // words are passed over.
        while (flags == 0 || flags == 0x80000000u)
            flags = r.word();
        const bool literal = (flags >> 31) != 0;
        flags <<= 1;
        if (literal) {
            const std::uint32_t count = r.nibble() + 1u;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint8_t b = r.byte();
                // A literal run may go beyond the output; its remaining bytes are still read but
                // dropped.
                if (o < out.size()) out[o++] = b;
            }
        } else {
            const std::uint8_t distance = r.byte();
            r.back_reference(out, o, distance, r.nibble() + 2u);
        }
    }
}

// Draws from `start` until the pixel stream is used up. Control bits choose how often the next
// pixel value is written: 0 once, 10 a run_length(), 110 twice, 1110 three times, 1111 four times.
// With `skip_codes`, 11110 means four and 11111 moves ahead by a byte count, leaving the old
// pixels in place. `start` must not exceed the frame size.
void draw(std::span<const std::uint8_t> control, std::span<const std::uint8_t> pixel_stream,
          std::span<std::uint8_t> out, std::uint64_t start, bool skip_codes, const std::string& context) {
    StreamReader r(control, context, "control stream");
    const std::uint64_t frame = out.size();
    const std::uint64_t q = pixel_stream.size();
    std::uint64_t p = start;
    std::uint64_t k = 0;
    const auto write = [&](std::uint8_t value, std::uint64_t length) {
        // `p` stays within 0..frame, so comparing with the room left cannot wrap.
        if (length > frame - p)
            throw_format_error(context, ": writing ", length, " pixels at ", p, " runs past the ", frame,
                               "-pixel frame (pixel stream byte ", k, " of ", q, ")");
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(p), length, value);
        p += length;
    };
    while (k < q) {
        if (!r.bit()) {
            const std::uint8_t value = pixel_stream[k++];
            write(value, 1);
            continue;
        }
        std::uint64_t length = 0;
        if (!r.bit())
            length = r.run_length();
        else if (!r.bit())
            length = 2;
        else if (!r.bit())
            length = 3;
        else if (!skip_codes || !r.bit())
            length = 4;
        else {
            // A skip takes no pixel value, so `k` stays where it is.
            const std::uint8_t t = r.byte();
            if (t > frame - p)
                throw_format_error(context, ": skipping ", t, " pixels at ", p, " runs past the ", frame,
                                   "-pixel frame");
            p += t;
            continue;
        }
        const std::uint8_t value = pixel_stream[k++];
        write(value, length);
    }
}

} // namespace

// Widened to 64 bits before multiplying, as 65535 * 12,000,000 does not fit in 32 bits. Dividing
// last keeps the precision, and the result is truncated: timer 1000 gives 10057 microseconds.
std::int64_t MuxHeader::frame_us() const {
    return static_cast<std::int64_t>(timer) * 12'000'000 / 1'193'180;
}

MuxFile read_mux(std::vector<std::uint8_t> bytes, std::string name) {
    VLM_LOG_SCOPE("read_mux", "file={} size={}", name, bytes.size());
    MuxFile mux;
    mux.name = std::move(name);
    mux.data = std::move(bytes);
    // Taken only after the move, so that the span views the bytes `mux` owns.
    const std::span<const std::uint8_t> b = mux.data;
    const std::string& nm = mux.name;
    const std::uint64_t n = b.size();
    if (n < header_bytes) throw_format_error(nm, ": ", n, " bytes is too short for a MUX header (", header_bytes, ")");
    const std::uint32_t signature = le32(b, 0);
    if (signature != 0xAA07)
        throw_format_error(nm, ": signature ", hex_text(signature), " at offset 0 is not a MUX video (expected ",
                           hex_text(0xAA07), ")");
    MuxHeader& h = mux.header;
    h.header_size = le16(b, 4);
    h.entries = le16(b, 6);
    h.raw8 = le32(b, 8);
    h.timer = le16(b, 12);
    h.audio_rate = le16(b, 14);
    h.raw20 = le16(b, 20);
    h.raw22 = le32(b, 22);
    h.width = le16(b, 28);
    h.height = le16(b, 30);
    if (h.width == 0 || h.width > max_side || h.height == 0 || h.height > max_side)
        throw_format_error(nm, ": frame size ", h.width, "x", h.height, " at offset 0x1c is not valid (1..", max_side,
                           ")");
    if (h.timer == 0) throw_format_error(nm, ": timer 0 at offset 0xc gives no frame rate");
    // The table of 4-byte entries follows the 32-byte header, so 10 entries need a header size of
    // at least 72.
    if (h.entries == 0 || h.header_size < h.entries * 4u + header_bytes || h.header_size > n)
        throw_format_error(nm, ": header size ", h.header_size, " (offset 0x4) does not hold ", h.entries,
                           " block entries in a ", n, "-byte file");

    std::vector<std::uint64_t> blocks;
    for (std::uint32_t i = 0; i < h.entries; ++i) {
        const std::uint32_t t = le32(b, header_bytes + 4 * i);
        // This entry ends the table early; later ones are not looked at.
        if (t == 0xFFFFFFFFu) break;
        // Only the low 30 bits are the offset. Equal neighbouring offsets are accepted and make an
        // empty block.
        const std::uint64_t o = t & 0x3FFFFFFFu;
        if (o < h.header_size || o > n || (!blocks.empty() && o < blocks.back()))
            throw_format_error(nm, ": block ", i, " offset ", hex_text(o), " (table entry ", hex_text(t),
                               ") is outside ", hex_text(h.header_size), "..", hex_text(n),
                               " or before the previous block");
        blocks.push_back(o);
    }

    for (std::size_t j = 0; j < blocks.size(); ++j) {
        // A block has no stored length: it runs to the start of the next one, or to the end of the
        // file for the last.
        const std::uint64_t end = j + 1 < blocks.size() ? blocks[j + 1] : n;
        for (std::uint64_t p = blocks[j]; p < end;) {
            const std::uint64_t left = end - p;
            if (left < 6)
                throw_format_error(nm, ": block ", j, " has ", left, " bytes left at offset ", hex_text(p),
                                   ", too few for a chunk header");
            const std::uint8_t type = b[p];
            const std::uint32_t size = le32(b, p + 2);
            // The six header bytes are known to be there, so left - 6 cannot wrap.
            if (size > left - 6)
                throw_format_error(nm, ": chunk type ", hex_text(type), " at offset ", hex_text(p), " needs ", size,
                                   " bytes but block ", j, " has ", left - 6, " left");
            // Either type ends the whole file, not just the block: setting `j` stops the outer
            // loop too. The chunk itself is not recorded.
            if (type == 1 || type == 4) {
                j = blocks.size();
                break;
            }
            if (is_frame(type)) {
                if (size < frame_record)
                    throw_format_error(nm, ": frame chunk at offset ", hex_text(p), " has ", size,
                                       " bytes, a frame record needs ", frame_record);
                ++mux.frames;
            } else if (is_palette(type)) {
                if (size != palette_bytes)
                    throw_format_error(nm, ": palette chunk at offset ", hex_text(p), " has ", size,
                                       " bytes, expected ", palette_bytes);
            } else if (type != 5 && !is_sound(type)) {
                VLM_LOG("formats", debug, "{}: chunk type {:#x} at offset {:#x} ignored", nm, type, p);
            }
            // The stored offset skips the 6-byte chunk header and points at the payload. Unknown
            // types are listed as well, so users of the list must filter by type.
            mux.chunks.push_back({type, b[p + 1], p + 6, size, static_cast<std::uint32_t>(j)});
            p += 6 + static_cast<std::uint64_t>(size);
        }
    }
    VLM_LOG("formats", debug, "{}: MUX {}x{}, {} frames, {} chunks, audio {} Hz", nm, h.width, h.height, mux.frames,
            mux.chunks.size(), h.audio_rate);
    return mux;
}

MuxFile read_mux_source(const ByteSource& source) {
    const std::uint64_t size = source.size();
    // Checked before reading, so an oversized file is never loaded into memory.
    if (size > max_mux_size)
        throw_format_error(source.name(), ": ", size, " bytes is larger than any MUX video (limit ", max_mux_size, ")");
    return read_mux(source.read_bytes(0, size), source.name());
}

// Converts the sound chunks to one mono track in file order. The first pass sizes the buffer and
// the second fills it: chunks of 100 and 50 bytes give 150 samples, the second starting at 100. A
// rate of zero returns no samples.
PcmSound mux_sound(const MuxFile& mux) {
    PcmSound sound;
    sound.rate = mux.header.audio_rate;
    sound.channels = 1;
    if (sound.rate == 0) return sound;
    std::uint64_t total = 0;
    for (const auto& c : mux.chunks)
        if (is_sound(c.type)) total += c.size;
    sound.samples.resize(total);
    std::uint64_t at = 0;
    for (const auto& c : mux.chunks) {
        if (!is_sound(c.type)) continue;
        media::pcm_from_u8(mux.data.data() + c.offset, c.size, sound.samples.data() + at);
        at += c.size;
    }
    return sound;
}

Palette mux_palette(std::span<const std::uint8_t> payload, const std::string& name) {
    if (payload.size() != palette_bytes)
        throw_format_error(name, ": palette has ", payload.size(), " bytes, expected ", palette_bytes);
    return palette_from_6bit_shifted(payload.first<Palette::byte_count>());
}

// Decodes one frame record into `pixels`, which must hold the previous frame because undrawn
// pixels are kept. `scratch` is the unpacking buffer, passed in so that its memory can be reused
// between frames.
void decode_mux_frame(std::span<const std::uint8_t> record, std::span<std::uint8_t> pixels,
                      std::vector<std::uint8_t>& scratch, const std::string& context) {
    if (record.size() < frame_record)
        throw_format_error(context, ": frame record has ", record.size(), " bytes, needs ", frame_record);
    const std::uint8_t flags = record[0];
    const std::uint64_t s = le32(record, 1);
    const std::uint64_t c = le32(record, 5);
    const std::uint64_t q = le32(record, 9);
    const auto payload = record.subspan(frame_record);
    const std::uint64_t a = payload.size();
    const std::uint64_t frame = pixels.size();
    // This flag means an unchanged picture; the rest of the record is not examined.
    if (flags & 0x08) return;
    if (s > frame) throw_format_error(context, ": start offset ", s, " is outside the ", frame, "-pixel frame");
    std::span<const std::uint8_t> control, pixel_stream;
    if (flags & 0x01) {
        // Each pixel stream byte draws at least one pixel, so a valid stream is never longer than
        // the frame. The limit also bounds the allocation.
        if (q > frame) throw_format_error(context, ": packed pixel stream of ", q, " bytes is larger than the frame");
        scratch.resize(q);
        const std::uint64_t used = unpack_pixels(payload, scratch, context);
        pixel_stream = scratch;
        // In this layout the control stream is whatever follows the packed pixels; the size `c` is
        // not used.
        control = payload.subspan(used);
    } else if (flags & 0x04) {
        // Both sizes come from the file: their sum is formed in 64 bits so that it cannot wrap.
        if (c + q > 2 * frame + 4096)
            throw_format_error(context, ": packed streams of ", c, " + ", q, " bytes are too large for a ", frame,
                               "-pixel frame");
        // Here both streams are packed as one: the first `c` unpacked bytes are control and the
        // next `q` are pixels. The spans point into `scratch`, so it must not be resized before
        // draw() is done.
        scratch.resize(c + q);
        unpack_frame_data(payload, scratch, context);
        control = std::span<const std::uint8_t>(scratch).first(c);
        pixel_stream = std::span<const std::uint8_t>(scratch).subspan(c, q);
    } else {
        if (c + q > a)
            throw_format_error(context, ": control + pixel stream of ", c, " + ", q, " bytes, but the ",
                               "record holds ", a);
        control = payload.first(c);
        pixel_stream = payload.subspan(c, q);
    }
    draw(control, pixel_stream, pixels, s, (flags & 0x02) != 0, context);
}

// The size is read through `mux_` because the parameter has already been moved from, so `mux_` has
// to be declared before `pixels_`. The pointer must not be null.
MuxPlayer::MuxPlayer(std::shared_ptr<const MuxFile> mux)
    : mux_(std::move(mux)), pixels_(static_cast<std::size_t>(mux_->header.width) * mux_->header.height, 0) {}

// Advances to the next frame, applying any palettes met on the way, and returns false once the
// chunks run out. Other chunk types are passed over.
bool MuxPlayer::next_frame() {
    const MuxFile& m = *mux_;
    while (cursor_ < m.chunks.size()) {
        // The cursor moves on before decoding, so if a frame throws, the next call continues with
        // the chunk after it. `frame_index_` counts only the frames that were decoded.
        const MuxChunk& chunk = m.chunks[cursor_++];
        const auto payload = std::span<const std::uint8_t>(m.data).subspan(chunk.offset, chunk.size);
        if (is_palette(chunk.type)) {
            palette_ = mux_palette(payload, m.name);
        } else if (is_frame(chunk.type)) {
            const std::string context =
                m.name + " frame " + std::to_string(frame_index_ + 1) + " (offset " + hex_text(chunk.offset) + ")";
            decode_mux_frame(payload, pixels_, scratch_, context);
            ++frame_index_;
            return true;
        }
    }
    return false;
}

} // namespace vlm::formats
