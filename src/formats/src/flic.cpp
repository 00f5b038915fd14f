/*
 * Indexes the frames and chunks of an FLI or FLC animation and plays them onto a canvas of 8-bit
 * pixels with a palette. read_flic checks the header and the size of each record and chunk but
 * leaves the payloads undecoded in data. FlicPlayer::apply_frame decodes them later through a
 * ChunkReader, which throws on a read past the chunk end. Delta chunks change only parts of
 * canvas_, so frames must be applied in order from the first. Mode decides which chunk types are
 * decoded and how.
 */
#include <vlm/formats/flic.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::formats {
namespace {

using core::le16;
using core::le32;

constexpr std::uint64_t header_bytes = 128;
constexpr std::uint16_t max_side = 4096;

} // namespace

// FLC stores the delay in milliseconds and FLI in ticks of 1/70 second, so an FLI speed of 5 gives
// 71428 microseconds. Zero falls back to 125 ms. The cast comes before the multiplication so that
// large speeds do not overflow 32 bits.
std::int64_t Flic::frame_delay_us() const {
    if (speed == 0) return 125'000;
    if (is_flc()) return static_cast<std::int64_t>(speed) * 1000;
    return static_cast<std::int64_t>(speed) * 1'000'000 / 70;
}

Flic read_flic(std::vector<std::uint8_t> bytes, std::string name) {
    VLM_LOG_SCOPE("read_flic", "file={} size={}", name, bytes.size());
    Flic flic;
    flic.name = std::move(name);
    flic.data = std::move(bytes);
    // The span and nm refer to members of flic, because the parameters have been moved from.
    const std::span<const std::uint8_t> b = flic.data;
    const std::uint64_t n = b.size();
    const std::string& nm = flic.name;
    // Makes all fixed header offsets readable, including the FLC field at 80.
    if (n < header_bytes) throw_format_error(nm, ": ", n, " bytes is too short for a FLIC header (", header_bytes, ")");
    const std::uint32_t size_field = le32(b, 0);
    flic.type = le16(b, 4);
    flic.frames = le16(b, 6);
    flic.width = le16(b, 8);
    flic.height = le16(b, 10);
    flic.depth = le16(b, 12);
    flic.speed = le32(b, 16);
    if (flic.type != 0xAF11 && flic.type != 0xAF12)
        throw_format_error(nm, ": magic ", hex_text(flic.type),
                           " at offset 4 is neither FLI (0xaf11) nor FLC (0xaf12)");
    if (flic.width == 0 || flic.width > max_side || flic.height == 0 || flic.height > max_side)
        throw_format_error(nm, ": frame size ", flic.width, "x", flic.height, " is outside 1..", max_side);
    if (flic.depth != 0 && flic.depth != 8)
        throw_format_error(nm, ": depth ", flic.depth, " bits per pixel; only 8 is supported");

    // Parsing stops at e. A header size from 128 up to below the file size cuts off trailing
    // bytes; with any other value the file's own length counts.
    std::uint64_t e = n;
    if (size_field >= header_bytes && size_field < n) e = size_field;
    if (size_field > n)
        VLM_LOG("formats", warn, "{}: header says {} bytes, the file has {}; reading what is there", nm, size_field, n);

    flic.first_frame = flic.is_flc() ? le32(b, 80) : static_cast<std::uint32_t>(header_bytes);
    // Keeping first_frame at or below e is what stops e - t in the loop from wrapping.
    if (flic.first_frame < header_bytes || flic.first_frame > e)
        throw_format_error(nm, ": first frame offset ", flic.first_frame, " (header 0x50) is outside ", header_bytes,
                           "..", e);

    // Fewer than 16 bytes at the end cannot hold a record header and are ignored.
    for (std::uint64_t t = flic.first_frame; e - t >= 16;) {
        const std::size_t index = flic.records.size();
        const std::uint32_t s = le32(b, t);
        // The lower bound also makes each pass advance, and the upper one keeps t at or below e.
        if (s < 16 || s > e - t)
            throw_format_error(nm, ": frame record ", index, " at ", hex_text(t), ": size ", s, " is outside 16..",
                               e - t);
        FlicFrame record;
        record.offset = t;
        record.type = le16(b, t + 4);
        // A 0xF100 record is kept without chunks. It still takes up an index, and applying it
        // changes nothing.
        if (record.type == 0xF1FA) {
            const std::uint16_t c = le16(b, t + 6);
            const std::uint64_t f = t + s;
            // The count is not yet checked against the data, so the memory set aside for it is
            // capped.
            record.chunks.reserve(std::min<std::uint16_t>(c, 64));
            std::uint64_t a = t + 16;
            for (std::uint16_t i = 0; i < c; ++i) {
                if (f - a < 6)
                    throw_format_error(nm, ": frame ", index, " at ", hex_text(t), " declares ", c,
                                       " chunks but chunk ", i, " header at ", hex_text(a), " runs past the frame end ",
                                       hex_text(f));
                const std::uint32_t z = le32(b, a);
                const std::uint16_t type = le16(b, a + 4);
                // As z never exceeds f - a, a stays at or below f and the subtractions do not
                // wrap.
                if (z < 6 || z > f - a)
                    throw_format_error(nm, ": frame ", index, ", chunk ", i, " (type ", type, ") at ", hex_text(a),
                                       ": size ", z, " is outside 6..", f - a);
                // The stored offset and size leave out the 6-byte chunk header: a chunk of size 10
                // at 144 becomes offset 150, size 4.
                record.chunks.push_back({type, a + 6, z - 6u});
                a += z;
            }
        } else if (record.type != 0xF100) {
            throw_format_error(nm, ": frame record ", index, " at ", hex_text(t), ": magic ", hex_text(record.type),
                               " is not a frame (0xf1fa)");
        }
        flic.records.push_back(std::move(record));
        t += s;
    }
    // More records than frames draw no warning, since FLIC files usually end with a ring frame
    // that leads back to the first picture.
    if (flic.records.size() < flic.frames)
        VLM_LOG("formats", warn, "{}: header counts {} frames, the file holds {} records", nm, flic.frames,
                flic.records.size());
    VLM_LOG("formats", debug, "{}: {} {}x{}, {} frames, {} records, speed {}", nm, flic.is_flc() ? "FLC" : "FLI",
            flic.width, flic.height, flic.frames, flic.records.size(), flic.speed);
    return flic;
}

Flic read_flic_source(const ByteSource& source) {
    const std::uint64_t size = source.size();
    // Animations are a few hundred kilobytes; a larger source is not one, and would be read whole.
    if (size > max_flic_size)
        throw_format_error(source.name(), ": ", size, " bytes is larger than any FLIC animation (limit ", max_flic_size,
                           ")");
    return read_flic(source.read_bytes(0, size), source.name());
}

/// A bounds-checked cursor over one chunk's payload; its messages name the frame and the chunk.
class FlicPlayer::ChunkReader {
public:
    // Keeps references only, so the animation and the chunk must outlive the reader.
    ChunkReader(const Flic& flic, const FlicChunk& chunk, std::uint64_t frame)
        : flic_(flic), chunk_(chunk), frame_(frame), position_(chunk.offset), end_(chunk.offset + chunk.size) {}

    std::uint8_t byte() {
        need(1);
        return flic_.data[position_++];
    }
    std::int8_t signed_byte() { return static_cast<std::int8_t>(byte()); }
    std::uint16_t word() {
        need(2);
        const std::uint16_t v = le16(flic_.data, position_);
        position_ += 2;
        return v;
    }
    /// The next `count` bytes, checked as one read.
    const std::uint8_t* bytes(std::uint64_t count) {
        need(count);
        // Points into the animation's own data; nothing is copied.
        const std::uint8_t* p = flic_.data.data() + position_;
        position_ += count;
        return p;
    }

    [[noreturn]] void fail(const std::string& what) const { throw_format_error(prefix(), what); }

private:
    std::string prefix() const {
        // Minus 6 gives the start of the chunk header, the same position that read_flic reports.
        return fmt::format("{}: frame {}, chunk type {} at offset {}: ", flic_.name, frame_, chunk_.type,
                           hex_text(chunk_.offset - 6));
    }
    void need(std::uint64_t k) const {
        // position_ never passes end_, so this difference cannot wrap, whereas position_ + k
        // could.
        if (end_ - position_ < k)
            throw_format_error(prefix(), "data ends at ", hex_text(end_), " but ", k, " more bytes are needed at ",
                               hex_text(position_));
    }

    const Flic& flic_;
    const FlicChunk& chunk_;
    std::uint64_t frame_;
    std::uint64_t position_;
    std::uint64_t end_;
};

// Members initialise in declaration order, so the class must declare flic_ before width_ and
// height_, and those before canvas_.
FlicPlayer::FlicPlayer(std::shared_ptr<const Flic> flic, Mode mode)
    : flic_(std::move(flic)), mode_(mode), width_(flic_->width), height_(flic_->height),
      canvas_(static_cast<std::size_t>(width_) * height_, 0) {}

// Applies the chunks of one record in file order. The result tells which kinds of chunk were
// decoded, not whether a pixel or colour really differs. If a chunk throws, the changes made
// before it stay.
FrameChanges FlicPlayer::apply_frame(std::uint64_t index) {
    const Flic& f = *flic_;
    if (index >= f.records.size())
        throw_format_error(f.name, ": frame ", index, " requested but the file has ", f.records.size(), " records");
    frame_ = index;
    FrameChanges changes;
    const bool full = mode_ == Mode::full;
    for (const FlicChunk& chunk : f.records[index].chunks) {
        ChunkReader r(f, chunk, frame_);
        switch (chunk.type) {
        case 4:
            colours(r, false);
            changes.palette = true;
            break;
        case 11:
            // In full mode the values are taken as 6-bit. The other mode shifts them like those of
            // type 4, so 63 becomes 15.
            colours(r, full);
            changes.palette = true;
            break;
        case 7:
            // This break leaves only the switch: the chunk is skipped and the loop goes on.
            if (!full) break;
            word_delta(r);
            changes.picture = true;
            break;
        case 12:
            if (!full) break;
            byte_delta(r);
            changes.picture = true;
            break;
        case 13:
            if (!full) break;
            std::fill(canvas_.begin(), canvas_.end(), 0);
            changes.picture = true;
            break;
        case 15:
            if (full)
                byte_run_by_width(r);
            else
                byte_run_by_packets(r);
            changes.picture = true;
            break;
        case 16:
            if (!full) break;
            copy(r);
            changes.picture = true;
            break;
        default:
            // Unknown types can be skipped because each chunk has its own offset, so a decoder
            // need not use up its payload either.
            break;
        }
    }
    return changes;
}

// Fills palette_ with components in 0..63; an 8-bit 255 becomes 63. Each packet's skip counts from
// where the last one ended: skip 10 with 2 entries sets 10 and 11, and a following skip of 3
// starts at 15.
void FlicPlayer::colours(ChunkReader& r, bool six_bit) {
    const std::uint16_t packets = r.word();
    std::uint32_t index = 0;
    for (std::uint16_t p = 0; p < packets; ++p) {
        index += r.byte();
        const std::uint32_t count = r.byte();
        const std::uint32_t entries = count == 0 ? 256 : count;
        const std::uint8_t* rgb = r.bytes(entries * 3ull);
        for (std::uint32_t e = 0; e < entries; ++e, ++index) {
            // Entries past 255 are dropped; their bytes were already consumed above.
            if (index >= 256) continue;
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t v = rgb[e * 3 + static_cast<std::uint32_t>(c)];
                palette_[index * 3 + static_cast<std::uint32_t>(c)] =
                    six_bit ? static_cast<std::uint8_t>(v & 0x3F) : static_cast<std::uint8_t>(v >> 2);
            }
        }
    }
}

void FlicPlayer::word_delta(ChunkReader& r) {
    const std::uint16_t lines = r.word();
    std::uint64_t y = 0;
    for (std::uint16_t l = 0; l < lines; ++l) {
        // Opcode words may precede a line's packets. The first word with both top bits clear ends
        // them and is the packet count.
        std::uint16_t w = r.word();
        for (;;) {
            const int top = w >> 14;
            if (top == 3) {
                // The word is a negative line skip in two's complement: 0xFFFE moves down 65536 -
                // 65534 = 2 lines. Skipped lines do not count towards lines.
                y += 65536u - w;
            } else if (top == 2) {
                // Sets the last pixel of the line, which packets of two bytes cannot reach alone
                // when the width is odd.
                if (y < height_) canvas_[y * width_ + width_ - 1] = static_cast<std::uint8_t>(w & 0xFF);
            } else if (top == 1) {
                r.fail(fmt::format("line opcode {:#06x} (bits 15..14 = 01) is undefined", w));
            } else {
                break;
            }
            w = r.word();
        }
        std::uint64_t x = 0;
        const auto put = [&](std::uint8_t v) {
            // Pixels outside the canvas are dropped but still advance x, so an overlong line does
            // not spill into the next row.
            if (y < height_ && x < width_) canvas_[y * width_ + x] = v;
            ++x;
        };
        for (std::uint16_t p = 0; p < w; ++p) {
            // The skip counts single pixels, while n counts pairs: 3 copies six bytes and -3
            // repeats one pair three times.
            x += r.byte();
            const int n = r.signed_byte();
            if (n >= 0) {
                const std::uint8_t* literal = r.bytes(2ull * static_cast<unsigned>(n));
                for (int i = 0; i < 2 * n; ++i)
                    put(literal[i]);
            } else {
                const std::uint8_t* pair = r.bytes(2);
                for (int i = 0; i < -n; ++i) {
                    put(pair[0]);
                    put(pair[1]);
                }
            }
        }
        ++y;
    }
}

void FlicPlayer::byte_delta(ChunkReader& r) {
    // The first word is the line to start at, the second the number of lines from there.
    std::uint64_t y = r.word();
    const std::uint16_t lines = r.word();
    for (std::uint16_t l = 0; l < lines; ++l, ++y) {
        const std::uint8_t packets = r.byte();
        std::uint64_t x = 0;
        const auto put = [&](std::uint8_t v) {
            if (y < height_ && x < width_) canvas_[y * width_ + x] = v;
            ++x;
        };
        for (std::uint8_t p = 0; p < packets; ++p) {
            x += r.byte();
            const int n = r.signed_byte();
            // Negative repeats and positive copies: -4 writes one byte four times, 3 copies three
            // bytes. Zero only applies the skip. The byte-run decoders use the opposite signs.
            if (n < 0) {
                const std::uint8_t v = r.byte();
                for (int i = 0; i < -n; ++i)
                    put(v);
            } else {
                const std::uint8_t* literal = r.bytes(static_cast<unsigned>(n));
                for (int i = 0; i < n; ++i)
                    put(literal[i]);
            }
        }
    }
}

void FlicPlayer::byte_run_by_width(ChunkReader& r) {
    for (std::uint32_t y = 0; y < height_; ++y) {
        r.byte(); // the packet count; runs are counted by the width instead
        std::uint8_t* row = canvas_.data() + static_cast<std::size_t>(y) * width_;
        for (std::uint32_t x = 0; x < width_;) {
            const int n = r.signed_byte();
            // A zero run would leave x where it is, so the row could not progress.
            if (n == 0) r.fail(fmt::format("line {} has a zero-length run at x {}", y, x));
            const std::uint32_t length = static_cast<std::uint32_t>(n > 0 ? n : -n);
            // A run may overshoot the row: at x 318 of 320, a run of 5 writes 2 pixels and ends
            // the row. A literal is still read at full length, so that the next row starts at the
            // right byte.
            const std::uint32_t fits = std::min(width_ - x, length);
            if (n > 0) {
                std::fill_n(row + x, fits, r.byte());
            } else {
                const std::uint8_t* literal = r.bytes(length);
                std::copy_n(literal, fits, row + x);
            }
            x += length;
        }
    }
}

void FlicPlayer::byte_run_by_packets(ChunkReader& r) {
    // Bytes the packets do not reach keep what the previous row left in the line buffer.
    line_.resize(width_);
    for (std::uint32_t y = 0; y < height_; ++y) {
        const std::uint8_t packets = r.byte();
        std::uint64_t x = 0;
        for (std::uint8_t p = 0; p < packets; ++p) {
            const int n = r.signed_byte();
            if (n >= 0) {
                // Even a zero count uses up its value byte.
                const std::uint8_t v = r.byte();
                for (int i = 0; i < n; ++i, ++x)
                    if (x < width_) line_[x] = v;
            } else {
                const std::uint8_t* literal = r.bytes(static_cast<unsigned>(-n));
                for (int i = 0; i < -n; ++i, ++x)
                    if (x < width_) line_[x] = literal[i];
            }
        }
        std::copy(line_.begin(), line_.end(), canvas_.begin() + static_cast<std::ptrdiff_t>(y) * width_);
    }
}

void FlicPlayer::copy(ChunkReader& r) {
    // A chunk shorter than the canvas throws here before any pixel changes; surplus bytes are
    // ignored.
    const std::uint8_t* pixels = r.bytes(canvas_.size());
    std::copy_n(pixels, canvas_.size(), canvas_.begin());
}

} // namespace vlm::formats
