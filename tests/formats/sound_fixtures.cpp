/*
 * Builds small ADLM, Creative Voice, MUX and FLIC files byte by byte for the tests. The builders
 * start from a zeroed header, append their parts and fill in offsets and sizes through
 * little-endian helpers as the buffer's length becomes known. The FLIC payload functions and
 * MuxControlWriter produce bytes that a caller then places in chunks or records. sox_voc differs:
 * it has the sox tool write the file and decode it again, and returns both results.
 */
#include "sound_fixtures.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "test_support.hpp"

namespace vlm::test::sound {

// Overwrites two bytes that must already exist, low byte first: 0x1234 is stored as 34 12. The
// append helpers grow the buffer before they call this.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void append16(Bytes& b, std::uint16_t v) {
    b.resize(b.size() + 2);
    put16(b, b.size() - 2, v);
}
void append32(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// Track offsets sit in four-byte slots from byte 8, and slot 10 ends at byte 51, so an index must
// stay below 11 to spare the word at 52. Tracks left out keep offset 0.
Bytes adlm_file(const AdlmSpec& spec) {
    Bytes b(62, 0);
    std::copy_n("ADLM", 4, b.begin());
    put16(b, 52, 62);
    b[60] = spec.rhythm_bits;
    b[61] = spec.melodic ? 1 : 0;
    for (const auto& instrument : spec.instruments)
        b.insert(b.end(), instrument.begin(), instrument.end());
    for (const auto& [index, events] : spec.tracks) {
        // Taken before the events are appended, so it is the track's start: with two instruments
        // the first track starts at 62 + 2 * 13 = 88.
        put32(b, 8 + 4 * static_cast<std::size_t>(index), static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), events.begin(), events.end());
    }
    return b;
}

Bytes voc_file(const std::vector<VocBlockSpec>& blocks, bool terminator, std::uint16_t version) {
    Bytes b(26, 0);
    std::memcpy(b.data(), "Creative Voice File\x1A", 20);
    put16(b, 0x14, 26);
    put16(b, 0x16, version);
    // The sum is cut to 16 bits: version 0x010A gives 0xFEF5 + 0x1234 = 0x11129, stored as 0x1129.
    put16(b, 0x18, static_cast<std::uint16_t>(~version + 0x1234));
    for (const auto& block : blocks) {
        b.push_back(block.type);
        // Only 24 bits are stored, so a payload must stay below 16 MiB. The four bytes of type and
        // size are not counted.
        const auto size = static_cast<std::uint32_t>(block.payload.size());
        b.insert(b.end(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                           static_cast<std::uint8_t>(size >> 16)});
        b.insert(b.end(), block.payload.begin(), block.payload.end());
    }
    if (terminator) b.push_back(0);
    return b;
}

VocBlockSpec voc_sound(std::uint8_t time_constant, const Bytes& samples) {
    // The braces make a list of two bytes, not a count and a fill value. Both belong to the
    // payload, so one sample gives a block size of 3.
    Bytes payload{time_constant, 0};
    payload.insert(payload.end(), samples.begin(), samples.end());
    return {1, payload};
}

VocBlockSpec voc_repeat(std::uint16_t count) {
    return {6, {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)}};
}

SoxVoc sox_voc(const std::string& folder, int channels, int bits, int rate) {
    const std::string path = folder + "/sine" + std::to_string(channels) + "x" + std::to_string(bits) + ".voc";
    run_tool_ok({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", std::to_string(bits),
                 path, "synth", "0.25", "sine", "440", "sine", "660"});
    // sox writes the size of a type 9 block 8 bytes short, so its last samples and the terminator
    // look like one more block that runs past the end. sox itself stops there; the file that the
    // block sizes describe ends at that point, so the fixture ends there with a terminator.
    std::string file = read_file(path);
    // Steps from block to block behind the 26 header bytes. If it meets a zero type or the exact
    // end, the file stays as sox wrote it.
    for (std::size_t p = 26; p < file.size() && file[p] != 0;) {
        const auto u = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<std::uint8_t>(file[i])); };
        // SIZE_MAX marks a block header cut off by the end of the file. It is tested first below,
        // because adding it to p + 4 would wrap round.
        const std::size_t size = p + 4 <= file.size() ? u(p + 1) | u(p + 2) << 8 | u(p + 3) << 16 : SIZE_MAX;
        if (size == SIZE_MAX || p + 4 + size > file.size()) {
            file.resize(p);
            file.push_back('\0');
            write_file(path, file);
            break;
        }
        p += 4 + size;
    }
    // Decodes the file on disk, so it must run after the shortened version is written back. The
    // copy below relies on a little-endian host.
    const std::string raw = run_tool_ok({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    SoxVoc v{file, std::vector<std::int16_t>(raw.size() / 2)};
    std::memcpy(v.samples.data(), raw.data(), v.samples.size() * 2);
    return v;
}

Bytes mux_file(const MuxSpec& spec) {
    // Without blocks the table still has one entry, which holds 0xFFFFFFFF instead of an offset.
    const std::size_t entries = std::max<std::size_t>(spec.blocks.size(), 1);
    Bytes b(32 + 4 * entries, 0);
    put32(b, 0, 0xAA07);
    put16(b, 4, static_cast<std::uint16_t>(b.size()));
    put16(b, 6, static_cast<std::uint16_t>(entries));
    put16(b, 12, spec.timer);
    put16(b, 14, spec.audio_rate);
    put16(b, 28, spec.width);
    put16(b, 30, spec.height);
    if (spec.blocks.empty()) put32(b, 32, 0xFFFFFFFF);
    for (std::size_t j = 0; j < spec.blocks.size(); ++j) {
        put32(b, 32 + 4 * j, static_cast<std::uint32_t>(b.size()));
        for (const auto& chunk : spec.blocks[j]) {
            b.push_back(chunk.type);
            b.push_back(0);
            // Counts the payload alone, unlike the FLIC chunk size, which includes its header.
            append32(b, static_cast<std::uint32_t>(chunk.payload.size()));
            b.insert(b.end(), chunk.payload.begin(), chunk.payload.end());
        }
    }
    return b;
}

// The payload begins after 13 bytes. c and q are written as given and not compared with its
// length.
Bytes mux_record(std::uint8_t flags, std::uint32_t start, std::uint32_t c, std::uint32_t q, const Bytes& payload) {
    Bytes b{flags};
    append32(b, start);
    append32(b, c);
    append32(b, q);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Fills each word from the top bit down and reserves its four bytes only when a bit needs them.
// Bytes written meanwhile land behind the word: bits("1") then byte(5) gives 00 00 00 80 05, and
// the next 31 bits still go into the first four bytes.
MuxControlWriter& MuxControlWriter::bits(const std::string& ones_and_zeros) {
    for (char c : ones_and_zeros) {
        if (bits_left_ == 0) {
            if (word_at_ != SIZE_MAX) put32(out_, word_at_, word_);
            word_at_ = out_.size();
            out_.resize(out_.size() + 4, 0);
            word_ = 0;
            bits_left_ = 32;
        }
        --bits_left_;
        if (c == '1') word_ |= 1u << bits_left_;
    }
    // Stored after each call, even when partly filled, because bytes() returns the buffer without
    // flushing the word.
    put32(out_, word_at_, word_);
    return *this;
}

MuxControlWriter& MuxControlWriter::byte(std::uint8_t value) {
    out_.push_back(value);
    return *this;
}

// Two nibbles share a byte, high half first, even with other writes between them: nibble(0xA),
// byte(0x11), nibble(0xB) gives AB 11.
MuxControlWriter& MuxControlWriter::nibble(std::uint8_t value) {
    if (holding_) {
        out_[held_at_] = static_cast<std::uint8_t>(out_[held_at_] | (value & 0x0F));
        holding_ = false;
    } else {
        held_at_ = out_.size();
        out_.push_back(static_cast<std::uint8_t>(value << 4));
        holding_ = true;
    }
    return *this;
}

Bytes MuxControlWriter::bytes() const {
    return out_;
}

Bytes flic_file(const FlicSpec& spec) {
    Bytes b(128, 0);
    put16(b, 4, spec.flc ? 0xAF12 : 0xAF11);
    put16(b, 6, static_cast<std::uint16_t>(spec.frames < 0 ? spec.records.size() : spec.frames));
    put16(b, 8, spec.width);
    put16(b, 10, spec.height);
    put16(b, 12, spec.depth);
    put32(b, 16, spec.speed);
    if (spec.flc) put32(b, 80, 128);
    for (const auto& record : spec.records) {
        // Kept as an offset, not a pointer, because the buffer can reallocate before the size is
        // filled in.
        const std::size_t start = b.size();
        b.resize(start + 16, 0);
        put16(b, start + 4, record.type);
        put16(b, start + 6, static_cast<std::uint16_t>(record.chunks.size()));
        for (const auto& chunk : record.chunks) {
            const std::size_t at = b.size();
            b.resize(at + 6, 0);
            b.insert(b.end(), chunk.payload.begin(), chunk.payload.end());
            if (chunk.payload.size() % 2) b.push_back(0); // keep chunks word-aligned
            // Includes the 6 header bytes and the pad byte: a payload of 5 gives 6 + 5 + 1 = 12.
            put32(b, at, static_cast<std::uint32_t>(b.size() - at));
            put16(b, at + 4, chunk.type);
        }
        put32(b, start, static_cast<std::uint32_t>(b.size() - start));
    }
    put32(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
}

Bytes flic_colours(int first, const Bytes& entries) {
    Bytes b;
    append16(b, 1);
    const std::size_t count = entries.size() / 3;
    b.push_back(static_cast<std::uint8_t>(first));
    // A full palette of 256 colours does not fit in the byte and is written as 0.
    b.push_back(static_cast<std::uint8_t>(count == 256 ? 0 : count));
    b.insert(b.end(), entries.begin(), entries.end());
    return b;
}

// A positive count repeats one pixel, a negative one copies that many. The row 5 5 5 5 7 8 8
// becomes 02, 04 05, FD 07 08 08.
Bytes flic_byte_run(const Bytes& pixels, int width, int height) {
    Bytes b;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
        const std::size_t count_at = b.size();
        b.push_back(0);
        int packets = 0;
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 127 && row[x + run] == row[x])
                ++run;
            if (run >= 3) {
                b.push_back(static_cast<std::uint8_t>(run));
                b.push_back(row[x]);
            } else {
                int literal = 0;
                // A literal stops where three equal pixels begin, so the next packet can repeat
                // them; a mere pair stays inside it.
                while (x + literal < width && literal < 127 &&
                       !(x + literal + 2 < width && row[x + literal] == row[x + literal + 1] &&
                         row[x + literal] == row[x + literal + 2]))
                    ++literal;
                if (literal == 0) literal = 1;
                run = literal;
                b.push_back(static_cast<std::uint8_t>(-literal));
                b.insert(b.end(), row + x, row + x + literal);
            }
            x += run;
            ++packets;
        }
        b[count_at] = static_cast<std::uint8_t>(std::min(packets, 255));
    }
    return b;
}

namespace {
/// Changed stretches of a row: (start, length), with gaps of unchanged pixels between them.
std::vector<std::pair<int, int>> changes_of(const std::uint8_t* before, const std::uint8_t* after, int width,
                                            int unit) {
    // Spans lie on multiples of unit, so width must be one too. With unit 2, changes at pixels 3
    // and 4 give the single span (2, 4).
    std::vector<std::pair<int, int>> spans;
    for (int x = 0; x < width; x += unit) {
        bool changed = false;
        for (int i = 0; i < unit; ++i)
            changed |= before[x + i] != after[x + i];
        if (!changed) continue;
        if (!spans.empty() && spans.back().first + spans.back().second == x)
            spans.back().second += unit;
        else
            spans.emplace_back(x, unit);
    }
    return spans;
}
} // namespace

// Matching rows at the top and bottom are left out. For equal pictures first and last both equal
// height, and the line count is 0.
Bytes flic_byte_delta(const Bytes& before, const Bytes& after, int width, int height) {
    int first = 0;
    while (first < height && std::equal(before.begin() + first * width, before.begin() + (first + 1) * width,
                                        after.begin() + first * width))
        ++first;
    int last = height;
    while (last > first && std::equal(before.begin() + (last - 1) * width, before.begin() + last * width,
                                      after.begin() + (last - 1) * width))
        --last;
    Bytes b;
    append16(b, static_cast<std::uint16_t>(first));
    append16(b, static_cast<std::uint16_t>(last - first));
    for (int y = first; y < last; ++y) {
        const auto spans = changes_of(&before[y * width], &after[y * width], width, 1);
        const std::size_t count_at = b.size();
        b.push_back(0);
        int packets = 0, x = 0;
        for (auto [start, length] : spans) {
            while (length > 0) {
                // A long gap or span takes several packets, and n stays 0 until the skip reaches
                // the span. From x = 0, start 300 and length 130 give (255, 0), (45, 127) and (0,
                // 3).
                const int skip = std::min(start - x, 255);
                const int n = skip < start - x ? 0 : std::min(length, 127);
                b.push_back(static_cast<std::uint8_t>(skip));
                b.push_back(static_cast<std::uint8_t>(n));
                b.insert(b.end(), after.begin() + y * width + start, after.begin() + y * width + start + n);
                x += skip + n;
                start += n;
                length -= n;
                ++packets;
            }
        }
        b[count_at] = static_cast<std::uint8_t>(packets);
    }
    return b;
}

Bytes flic_word_delta(const Bytes& before, const Bytes& after, int width, int height) {
    Bytes b;
    append16(b, 0);
    int lines = 0, skipped = 0;
    for (int y = 0; y < height; ++y) {
        const auto spans = changes_of(&before[y * width], &after[y * width], width, 2);
        if (spans.empty()) {
            ++skipped;
            continue;
        }
        // A skip is a negative 16-bit word: three rows give 65533, or 0xFFFD. It is written only
        // ahead of a changed row, so unchanged rows at the end leave no trace.
        if (skipped) append16(b, static_cast<std::uint16_t>(65536 - skipped));
        skipped = 0;
        const std::size_t count_at = b.size();
        append16(b, 0);
        int packets = 0, x = 0;
        for (auto [start, length] : spans) {
            while (length > 0) {
                // The limit is 254, not 255, to keep x even: pixels are copied in pairs, and words
                // counts pairs.
                const int skip = std::min(start - x, 254);
                const int words = skip < start - x ? 0 : std::min(length / 2, 127);
                b.push_back(static_cast<std::uint8_t>(skip));
                b.push_back(static_cast<std::uint8_t>(words));
                b.insert(b.end(), after.begin() + y * width + start, after.begin() + y * width + start + 2 * words);
                x += skip + 2 * words;
                start += 2 * words;
                length -= 2 * words;
                ++packets;
            }
        }
        put16(b, count_at, static_cast<std::uint16_t>(packets));
        ++lines;
    }
    // Counts only the rows that have packets, not the skipped ones, so it is known only after the
    // loop.
    put16(b, 0, static_cast<std::uint16_t>(lines));
    return b;
}

} // namespace vlm::test::sound
