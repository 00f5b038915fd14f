/*
 * Decodes a Creative Voice file into samples and text. read_voc checks the header and loads the
 * blocks in file order; Player then runs through them, following repeat loops, and appends to the
 * Voc it was given. The first block that adds sound or silence fixes the rate, and later sound
 * blocks must agree with it. Loops can replay blocks many times, so blocks played, samples and
 * text each have their own limit.
 */
#include <vlm/formats/voc.hpp>

#include <cstring>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>

#include "media_bytes.hpp"

namespace vlm::formats {
namespace {

using core::le16;
using core::le24;
using core::le32;

constexpr std::uint64_t header_bytes = 26;
// 20 characters including the 0x1A; the terminating zero of the literal is left out of the
// comparison.
constexpr char signature[] = "Creative Voice File\x1A";

// A rate of 0 means that no block has set a format yet, which the continuation and silence cases
// test for.
struct Format {
    std::uint32_t rate = 0;
    std::uint16_t channels = 1;
    std::uint32_t codec = 0;
    std::uint32_t bits = 8;
};

// One block as loaded: the offset serves error messages, and the payload excludes the type and
// length bytes.
struct Block {
    std::uint8_t type;
    std::uint64_t offset;
    std::vector<std::uint8_t> payload;
};

// An open loop: the index of the first block inside it and how many replays are still due.
struct RepeatFrame {
    std::size_t start;
    std::uint32_t count;
};

// Bytes that play_block reads by fixed index or skips as parameters. play checks this first, so
// the cases there need no length tests of their own.
std::uint32_t minimum_payload(std::uint8_t type) {
    switch (type) {
    case 1:
    case 6:
        return 2;
    case 3:
        return 3;
    case 8:
        return 4;
    case 9:
        return 12;
    default:
        return 0;
    }
}

// Holds references to the name and the Voc, so both must outlive it. Format and loop state carry
// over from block to block, so one Player serves one file.
class Player {
public:
    explicit Player(const std::string& name, Voc& voc) : name_(name), voc_(voc) {}

    void play(const std::vector<Block>& blocks) {
        std::uint64_t played = 0;
        for (std::size_t i = 0; i < blocks.size();) {
            // Loops around blocks that add no samples would never meet the sample cap.
            if (++played > max_voc_played_blocks)
                throw_format_error(name_, ": repeat loops play more than ", max_voc_played_blocks,
                                   " blocks (runaway repeat block?)");
            const Block& b = blocks[i];
            const std::uint32_t minimum = minimum_payload(b.type);
            if (b.payload.size() < minimum)
                throw_format_error(name_, ": block type ", b.type, " at offset ", hex_text(b.offset), " has ",
                                   b.payload.size(), " payload bytes, needs at least ", minimum);
            // The innermost loop is at the back of the list. A count of 2 plays the body three
            // times: once on the way in, then the count drops to 1 and to 0 with a jump each time,
            // and the next end block removes the frame.
            if (b.type == 7 && !repeats_.empty()) {
                RepeatFrame& top = repeats_.back();
                if (top.count == 0xFFFF) {
                    VLM_LOG("formats", warn, "{}: infinite repeat block at offset {} is played once", name_,
                            hex_text(b.offset));
                    repeats_.pop_back();
                } else if (top.count == 0) {
                    repeats_.pop_back();
                } else {
                    --top.count;
                    // The jump skips the ++i below, which would otherwise miss the first block of
                    // the loop.
                    i = top.start;
                    continue;
                }
            } else {
                play_block(b, i);
            }
            ++i;
        }
        // The rate is set by the first sound or silence block, so 0 here means there was neither.
        if (voc_.sound.rate == 0) throw_format_error(name_, ": no sound data blocks");
    }

private:
    void play_block(const Block& b, std::size_t index) {
        const auto& p = b.payload;
        switch (b.type) {
        case 1:
            // A preceding type 8 block overrides the rate and channels of this one, and is used up
            // by it. The codec still comes from this block.
            if (pending_) {
                format_.rate = pending_format_.rate;
                format_.channels = pending_format_.channels;
                format_.bits = pending_format_.bits;
                pending_ = false;
            } else {
                // The divisor lies in 1..256 and so cannot be 0. A byte of 131 gives 1000000 / 125
                // = 8000 Hz.
                format_.rate = 1'000'000 / (256 - p[0]);
                format_.channels = 1;
            }
            format_.codec = p[1];
            if (format_.codec != 0) unsupported(b);
            append(b, 2);
            break;
        case 2:
            if (format_.rate == 0)
                throw_format_error(name_, ": continuation block at offset ", hex_text(b.offset),
                                   " without a preceding sound block");
            append(b, 0);
            break;
        case 3: {
            // The silence has its own rate, and its length is converted to the rate of the sound:
            // 5000 units at 10000 Hz become 10000 frames at 20000 Hz. The stored length is one
            // less than the real one.
            const std::uint64_t silence_rate = 1'000'000 / (256 - p[2]);
            const std::uint64_t length = le16(p, 0) + 1u;
            const std::uint64_t rate = format_.rate ? format_.rate : silence_rate;
            const std::uint64_t frames = rate * length / silence_rate;
            // Silence at the start fixes the rate of the whole sound, and append holds later
            // blocks to it.
            if (voc_.sound.rate == 0) format_.rate = voc_.sound.rate = static_cast<std::uint32_t>(rate);
            const std::uint64_t count = frames * voc_.sound.channels;
            check_length(count);
            voc_.sound.samples.resize(voc_.sound.samples.size() + count, 0);
            break;
        }
        case 5:
            // Checked before appending, since a text block inside a loop adds its text on each
            // pass.
            if (voc_.text.size() + p.size() > max_voc_text)
                throw_format_error(name_, ": text blocks give more than ", max_voc_text,
                                   " bytes of text (runaway repeat block?)");
            voc_.text.append(p.begin(), p.end());
            break;
        case 6:
            // The loop starts after this block. Jumping back to the block itself would open
            // another frame on each pass.
            repeats_.push_back({index + 1, le16(p, 0)});
            break;
        case 8: {
            const std::uint32_t tc = le16(p, 0);
            // The mode byte says mono or stereo; any other value would give a sound of more
            // channels than a player takes.
            if (p[3] > 1)
                throw_format_error(name_, ": block type 8 at offset ", hex_text(b.offset), " has mode ",
                                   static_cast<unsigned>(p[3]), ", not 0 (mono) or 1 (stereo)");
            pending_format_.channels = static_cast<std::uint16_t>(p[3] + 1);
            // The divisor includes the channels: a stereo block with tc = 49536 gives 256000000 /
            // (16000 * 2) = 8000 Hz. As tc is at most 65535, the divisor is at least 1.
            pending_format_.rate = 256'000'000u / ((65536u - tc) * pending_format_.channels);
            pending_format_.bits = 8;
            // Nothing changes until the next type 1 block picks this format up.
            pending_ = true;
            break;
        }
        case 9:
            format_.rate = le32(p, 0);
            format_.bits = p[4];
            format_.channels = p[5];
            format_.codec = le16(p, 6);
            if (format_.codec != 0 && format_.codec != 4) unsupported(b);
            // Codec 0 must come with 8 bits and codec 4 with 16, because append chooses the sample
            // size by codec and does not look at the bits.
            if (format_.channels == 0 || format_.channels > 2 || format_.rate == 0 ||
                format_.bits != (format_.codec == 0 ? 8u : 16u))
                throw_format_error(name_, ": block type 9 at offset ", hex_text(b.offset), " has ", format_.rate,
                                   " Hz, ", format_.channels, " channels, ", format_.bits, " bits, codec ",
                                   format_.codec);
            append(b, 12);
            break;
        default:
            break; // markers, a repeat end outside a loop and unknown types change nothing
        }
    }

    // Reports format_.codec, so the caller has to store the block's codec there first.
    [[noreturn]] void unsupported(const Block& b) const {
        throw_format_error(name_, ": unsupported codec ", format_.codec, " in block type ", b.type, " at offset ",
                           hex_text(b.offset));
    }

    // Counts samples over all channels, not frames, and has to run before the buffer is enlarged.
    void check_length(std::uint64_t added) const {
        if (voc_.sound.samples.size() + added > max_voc_samples)
            throw_format_error(name_, ": decoded sound exceeds ", max_voc_samples, " samples (runaway repeat block?)");
    }

    // `from` skips the parameter bytes of the block. The minimum checked in play is at least as
    // large, so the subtraction below cannot wrap.
    void append(const Block& b, std::size_t from) {
        PcmSound& sound = voc_.sound;
        if (sound.rate == 0) {
            sound.rate = format_.rate;
            sound.channels = format_.channels;
        } else if (format_.rate != sound.rate || format_.channels != sound.channels) {
            throw_format_error(name_, ": block at offset ", hex_text(b.offset), " changes the format to ", format_.rate,
                               " Hz/", format_.channels, " ch (file started with ", sound.rate, " Hz/", sound.channels,
                               " ch)");
        }
        const std::uint8_t* data = b.payload.data() + from;
        const std::size_t bytes = b.payload.size() - from;
        // A block whose data ends inside a frame keeps its whole frames only (as the odd byte of
        // 16-bit data is dropped), so that the next block still starts on the first channel.
        std::size_t count = format_.codec == 0 ? bytes : bytes / 2;
        // Eleven bytes of 16-bit stereo give 5 samples, cut to 4, which is two whole frames.
        count -= count % format_.channels;
        check_length(count);
        // The old size is kept as an index because resize may move the buffer and invalidate
        // pointers into it.
        const std::size_t at = sound.samples.size();
        sound.samples.resize(at + count);
        if (format_.codec == 0)
            media::pcm_from_u8(data, count, sound.samples.data() + at);
        else
            media::pcm_from_s16le(data, count, sound.samples.data() + at);
    }

    const std::string& name_;
    Voc& voc_;
    Format format_;
    Format pending_format_;
    bool pending_ = false;
    std::vector<RepeatFrame> repeats_;
};

} // namespace

// Loads and bounds-checks all blocks before any is played, so that loops can jump by index. If
// playing fails, the exception leaves the caller with no partial result.
Voc read_voc(const ByteSource& source) {
    const std::string& name = source.name();
    const std::uint64_t n = source.size();
    VLM_LOG_SCOPE("read_voc", "file={} size={}", name, n);
    source.check_size_limit(max_voc_bytes);
    if (n < header_bytes)
        throw_format_error(name, ": ", n, " bytes is too short for a Creative Voice header (", header_bytes, ")");
    const auto header = source.read_bytes(0, header_bytes);
    if (std::memcmp(header.data(), signature, 20) != 0)
        throw_format_error(name, ": missing 'Creative Voice File' signature at offset 0");
    Voc voc;
    voc.version = le16(header, 0x16);
    const std::uint16_t h = le16(header, 0x14);
    // Blocks start at h, so it may not point into the fixed header or past the end. With h equal
    // to n there are no blocks, and play reports the lack of sound.
    if (h < header_bytes || h > n)
        throw_format_error(name, ": header size ", h, " at offset 0x14 is not valid for a ", n, "-byte file");

    std::vector<Block> blocks;
    for (std::uint64_t p = h; p < n;) {
        if (voc.blocks.size() == max_voc_blocks)
            throw_format_error(name, ": block at offset ", hex_text(p), " is past the limit of ", max_voc_blocks,
                               " blocks");
        std::uint8_t type = 0;
        source.read_at(p, std::span(&type, 1));
        // The end block is a lone byte without a length. It is listed in voc.blocks but not
        // played, and bytes after it are ignored. A file that simply stops after a complete block
        // is accepted too.
        if (type == 0) {
            voc.blocks.push_back({0, p, 0});
            break;
        }
        // One type byte and three length bytes must be present. The sums are 64-bit, so a large
        // length cannot wrap past the checks.
        if (p + 4 > n)
            throw_format_error(name, ": block header at offset ", hex_text(p), " is cut off by the end of the file");
        const auto size_bytes = source.read_bytes(p + 1, 3);
        const std::uint32_t s = le24(size_bytes, 0);
        if (p + 4 + s > n)
            throw_format_error(name, ": block type ", type, " at offset ", hex_text(p), " needs ", s,
                               " payload bytes but only ", n - p - 4, " remain");
        blocks.push_back({type, p, s ? source.read_bytes(p + 4, s) : std::vector<std::uint8_t>{}});
        voc.blocks.push_back({type, p, s});
        p += 4 + s;
    }
    Player(name, voc).play(blocks);
    return voc;
}

} // namespace vlm::formats
