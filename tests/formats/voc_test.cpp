/*
 * Checks read_voc on Creative Voice files assembled block by block in memory, plus a few written
 * by sox. The helpers turn block lists into file bytes and return either the decoded Voc or the
 * text of the error, so most tests are one comparison per rule. Expected values cover samples,
 * rate, channels, block list and text. The block offsets in the messages count from the start of
 * the file, where the header takes 26 bytes and each block header 4.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/voc.hpp>

#include "log_capture.hpp"
#include "picture_fixtures.hpp"
#include "sound_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::test::sound;
using vlm::formats::Voc;

using Memory = vlm::test::pictures::MemorySource;

// Without the terminator the file simply ends after its last block, which the reader accepts.
Voc voc_of(const std::vector<VocBlockSpec>& blocks, bool terminator = true) {
    const Bytes b = voc_file(blocks, terminator);
    return vlm::formats::read_voc(Memory("NEWS.VOC", std::string(b.begin(), b.end())));
}
// Takes raw bytes instead of blocks, so that a test can pass a file that stops in the middle of a
// block.
std::string voc_error(const Bytes& bytes) {
    return format_error_of(
        [&] { vlm::formats::read_voc(Memory("NEWS.VOC", std::string(bytes.begin(), bytes.end()))); });
}
std::string blocks_error(const std::vector<VocBlockSpec>& blocks) {
    return voc_error(voc_file(blocks));
}

VocBlockSpec type9(std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, std::uint16_t codec,
                   const Bytes& samples = {}) {
    // The fixed part is 12 bytes: rate at 0, bits at 4, channels at 5, codec at 6, and four bytes
    // left zero. Sample data starts at 12.
    Bytes p(12, 0);
    put32(p, 0, rate);
    p[4] = bits;
    p[5] = channels;
    put16(p, 6, codec);
    p.insert(p.end(), samples.begin(), samples.end());
    return {9, p};
}
// The field is stored low byte first and holds the length minus one: 99 stands for 100 units, each
// lasting 256 - time_constant microseconds.
VocBlockSpec silence(std::uint16_t length_field, std::uint8_t time_constant) {
    return {3, {static_cast<std::uint8_t>(length_field), static_cast<std::uint8_t>(length_field >> 8), time_constant}};
}
const VocBlockSpec repeat_end{7, {}};

TEST(Voc, DecodesWhatSoxWrote) {
    vlm::test::TempDir dir;
    struct Case {
        int channels, bits;
        std::vector<std::uint8_t> types;
    };
    // The terminator appears in the block list as type 0, so it closes each expected list.
    for (const Case& c : {Case{1, 8, {1, 0}}, Case{2, 8, {8, 1, 0}}, Case{1, 16, {9, 0}}, Case{2, 16, {9, 0}}}) {
        SCOPED_TRACE(std::to_string(c.channels) + "x" + std::to_string(c.bits));
        const SoxVoc sox = sox_voc(dir.path().string(), c.channels, c.bits);
        const Voc voc = vlm::formats::read_voc(Memory("sine.voc", sox.file));
        std::vector<std::uint8_t> types;
        for (const auto& b : voc.blocks)
            types.push_back(b.type);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(voc.sound.channels, c.channels);
        // An 8-bit time constant cannot express 11025 Hz exactly: 165 gives 1000000 / (256 - 165)
        // = 10989 Hz, which is 36 off.
        EXPECT_NEAR(voc.sound.rate, 11025, 40);
        EXPECT_EQ(voc.sound.samples, sox.samples);
    }
}

TEST(Voc, RefusesDamagedFiles) {
    // A bare 26-byte header. The copies below each break one thing, so the expected message can
    // come from that defect alone.
    Bytes header = voc_file({}, false);
    Bytes bad_signature = header;
    bad_signature[3] = 'x';
    Bytes small_header = header;
    put16(small_header, 0x14, 25);
    Bytes big_header = header;
    put16(big_header, 0x14, 27);
    Bytes cut_header = header;
    // Three bytes of a block header that needs four.
    cut_header.insert(cut_header.end(), {1, 2, 0});
    Bytes cut_payload = header;
    // The block claims 5 payload bytes and has 3.
    cut_payload.insert(cut_payload.end(), {1, 5, 0, 0, 0xA6, 0, 1});
    struct Case {
        const char* what;
        std::string error;
        std::string expected;
    };
    // Block offsets follow from the sizes: the first block is at 26 = 0x1a, and in the format
    // change case the second is at 26 + 4 + 3 = 33 = 0x21. Rates come from 1000000 / (256 - time
    // constant): 0xA6 gives 1000000 / 90 = 11111 and 0x83 gives 1000000 / 125 = 8000. The capped
    // silence lasts 65536 * 256 microseconds, about 16.8 seconds, which at 4 GHz is some 67
    // billion samples.
    const Case cases[] = {
        {"25 bytes", voc_error(Bytes(25, 0)), "NEWS.VOC: 25 bytes is too short for a Creative Voice header (26)"},
        {"signature", voc_error(bad_signature), "NEWS.VOC: missing 'Creative Voice File' signature at offset 0"},
        {"header 25", voc_error(small_header),
         "NEWS.VOC: header size 25 at offset 0x14 is not valid for a 26-byte file"},
        {"header 27", voc_error(big_header), "NEWS.VOC: header size 27 at offset 0x14 is not valid for a 26-byte file"},
        {"no blocks", voc_error(header), "NEWS.VOC: no sound data blocks"},
        {"terminator only", blocks_error({}), "NEWS.VOC: no sound data blocks"},
        {"block header cut", voc_error(cut_header),
         "NEWS.VOC: block header at offset 0x1a is cut off by the end of the file"},
        {"payload cut", voc_error(cut_payload),
         "NEWS.VOC: block type 1 at offset 0x1a needs 5 payload bytes but only 3 remain"},
        {"payload short", blocks_error({{1, {0xA6}}}),
         "NEWS.VOC: block type 1 at offset 0x1a has 1 payload bytes, needs at least 2"},
        {"type 9 short", blocks_error({{9, Bytes(11)}}),
         "NEWS.VOC: block type 9 at offset 0x1a has 11 payload bytes, needs at least 12"},
        {"codec 1", blocks_error({{1, {0xA6, 1, 0x80}}}),
         "NEWS.VOC: unsupported codec 1 in block type 1 at offset 0x1a"},
        {"type 9 codec 2", blocks_error({type9(44100, 8, 1, 2)}),
         "NEWS.VOC: unsupported codec 2 in block type 9 at offset 0x1a"},
        {"type 9 codec 4 at 8 bits", blocks_error({type9(44100, 8, 2, 4)}),
         "NEWS.VOC: block type 9 at offset 0x1a has 44100 Hz, 2 channels, 8 bits, codec 4"},
        {"type 9 no channels", blocks_error({type9(44100, 16, 0, 4)}),
         "NEWS.VOC: block type 9 at offset 0x1a has 44100 Hz, 0 channels, 16 bits, codec 4"},
        {"type 9 three channels", blocks_error({type9(44100, 16, 3, 4)}),
         "NEWS.VOC: block type 9 at offset 0x1a has 44100 Hz, 3 channels, 16 bits, codec 4"},
        {"type 8 mode 15", blocks_error({{8, {0x14, 0xD4, 0, 15}}, voc_sound(0, {0x00})}),
         "NEWS.VOC: block type 8 at offset 0x1a has mode 15, not 0 (mono) or 1 (stereo)"},
        {"continuation first", blocks_error({{2, {0x80}}}),
         "NEWS.VOC: continuation block at offset 0x1a without a preceding sound block"},
        {"format change", blocks_error({voc_sound(0xA6, {0x80}), voc_sound(0x83, {0x80})}),
         "NEWS.VOC: block at offset 0x21 changes the format to 8000 Hz/1 ch (file started with 11111 Hz/1 ch)"},
        {"silence past the cap", blocks_error({type9(4'000'000'000u, 8, 1, 0, {0x80}), silence(65535, 0)}),
         "NEWS.VOC: decoded sound exceeds 268435456 samples (runaway repeat block?)"},
    };
    // The files were already read while the table was built; this loop just compares the messages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error, c.expected);
    }
}

TEST(Voc, DecodesBlockTypes) {
    // Type 12 is listed with its offset and size but adds no sound, and the type 2 block after it
    // still continues the type 1 sound.
    const Voc plain = voc_of({voc_sound(0xA6, {0x80, 0x00, 0xFF}), {12, {1, 2}}, {2, {0x80}}}, false);
    EXPECT_EQ(plain.version, 0x010A);
    EXPECT_EQ(plain.sound.rate, 11111u);
    EXPECT_EQ(plain.sound.channels, 1);
    // Unsigned 8-bit samples become (value - 128) * 256: 0x80 gives 0, 0x00 gives -32768 and 0xFF
    // gives 127 * 256 = 32512.
    EXPECT_EQ(plain.sound.samples, (std::vector<std::int16_t>{0, -32768, 32512, 0}));
    ASSERT_EQ(plain.blocks.size(), 3u);
    EXPECT_EQ(plain.blocks[1].type, 12);
    EXPECT_EQ(plain.blocks[1].offset, 26u + 4 + 5);
    EXPECT_EQ(plain.blocks[1].size, 2u);

    // An extended block sets the next sound block's rate and channels.
    const Voc stereo = voc_of({{8, {0x14, 0xD4, 0, 1}}, voc_sound(0, {0x00, 0xFF})});
    // The extended block's constant 0xD414 is 54292, and 256000000 / (2 * (65536 - 54292)) is
    // 11383 after truncation. The sound block's own time constant 0 would give 3906 Hz, so it must
    // be ignored here.
    EXPECT_EQ(stereo.sound.rate, 11383u);
    EXPECT_EQ(stereo.sound.channels, 2);
    EXPECT_EQ(stereo.sound.samples, (std::vector<std::int16_t>{-32768, 32512}));
    EXPECT_EQ(stereo.blocks.back().type, 0);
    // Data that ends inside a frame keeps its whole frames.
    const Voc cut = voc_of({{8, {0x14, 0xD4, 0, 1}}, voc_sound(0, {0x00, 0xFF, 0x80})});
    EXPECT_EQ(cut.sound.samples, (std::vector<std::int16_t>{-32768, 32512}));

    // 16-bit stereo; an odd last byte is ignored.
    const Voc wide = voc_of({type9(44100, 16, 2, 4, {0x01, 0x02, 0xFF, 0xFF, 0x7F})});
    EXPECT_EQ(wide.sound.rate, 44100u);
    // Samples are little-endian, so the bytes 0x01, 0x02 make 0x0201.
    EXPECT_EQ(wide.sound.samples, (std::vector<std::int16_t>{0x0201, -1}));

    // Silences are converted to the sound's rate; a leading one fixes the rate for a continuation.
    EXPECT_EQ(voc_of({voc_sound(0xA6, {}), silence(99, 0xA6)}).sound.samples.size(), 100u);
    // Constant 0x4C lasts 256 - 76 = 180 microseconds per unit, twice the 90 of 0xA6, so 100 units
    // fill 200 samples at 11111 Hz.
    EXPECT_EQ(voc_of({voc_sound(0xA6, {}), silence(99, 0x4C)}).sound.samples.size(), 200u);
    // Silence is counted in frames: 100 stereo frames are 200 samples.
    EXPECT_EQ(voc_of({type9(11111, 8, 2, 0), silence(99, 0xA6)}).sound.samples.size(), 200u);
    // Length field 1 gives two silent samples, and the continuation then decodes at the silence's
    // rate.
    const Voc lead = voc_of({silence(1, 0xA6), {2, {0xFF}}});
    EXPECT_EQ(lead.sound.rate, 11111u);
    EXPECT_EQ(lead.sound.samples, (std::vector<std::int16_t>{0, 0, 32512}));
}

TEST(Voc, RepeatsAndText) {
    const auto plays = [](const std::vector<VocBlockSpec>& blocks) { return voc_of(blocks).sound.samples.size(); };
    // The count is the number of extra plays, so 2 plays the sound three times.
    EXPECT_EQ(plays({voc_repeat(2), voc_sound(0xA6, {0x80}), repeat_end}), 3u);
    {
        const vlm::test::LogCapture log;
        // Count 0xFFFF means endless. The logged offset is that of the end block: 26 + 6 for the
        // repeat block + 7 for the sound = 39 = 0x27.
        EXPECT_EQ(plays({voc_repeat(0xFFFF), voc_sound(0xA6, {0x80}), repeat_end}), 1u);
        EXPECT_EQ(log.lines_with("NEWS.VOC: infinite repeat block at offset 0x27 is played once").size(), 1u);
    }
    // An end block without an open loop is ignored.
    EXPECT_EQ(plays({repeat_end, voc_sound(0xA6, {0x80}), repeat_end}), 1u);
    // Nested loops multiply: (1 + 1) * (2 + 1) = 6.
    EXPECT_EQ(plays({voc_repeat(1), voc_repeat(2), voc_sound(0xA6, {0x80}), repeat_end, repeat_end}), 6u);
    // Without an end block nothing jumps back, so the count has no effect.
    EXPECT_EQ(plays({voc_repeat(5), voc_sound(0xA6, {0x80})}), 1u);

    const Voc text = voc_of({{5, {'A', 'B', 0}}, voc_sound(0xA6, {0x80}), {5, {'C', 0}}});
    // Text blocks are joined as they are, with their zero bytes, so the expected string needs an
    // explicit length of 5.
    EXPECT_EQ(text.text, std::string("AB\0C\0", 5));
    const Voc looped = voc_of({voc_repeat(2), {5, {'x'}}, voc_sound(0xA6, {0x80}), repeat_end});
    EXPECT_EQ(looped.text, "xxx");
}

// 0xFFFE is the largest count that really loops, with 65535 passes. The sound block stands before
// the loops and gives one sample, so the sample cap cannot end them. In the text case 100 bytes
// per pass cross the limit of 1048576 in pass 10486.
TEST(Voc, RunawayLoopsWithoutSamplesStop) {
    // Nested loops around a marker would run 4 billion blocks and never meet the sample cap.
    EXPECT_EQ(
        blocks_error(
            {voc_sound(0xA6, {0x80}), voc_repeat(0xFFFE), voc_repeat(0xFFFE), {4, {0, 0}}, repeat_end, repeat_end}),
        "NEWS.VOC: repeat loops play more than 16777216 blocks (runaway repeat block?)");
    // A text block in a long loop would grow the text without bound.
    EXPECT_EQ(blocks_error({voc_sound(0xA6, {0x80}), voc_repeat(0xFFFE), {5, Bytes(100, 'T')}, repeat_end}),
              "NEWS.VOC: text blocks give more than 1048576 bytes of text (runaway repeat block?)");
}

} // namespace
