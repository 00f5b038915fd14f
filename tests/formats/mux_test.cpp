#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/mux.hpp>

#include "sound_fixtures.hpp"

namespace {

using namespace vlm::test::sound;
using vlm::formats::decode_mux_frame;
using vlm::formats::MuxFile;
using vlm::formats::MuxPlayer;
using vlm::formats::read_mux;

MuxFile mux_of(const MuxSpec& spec) {
    return read_mux(mux_file(spec), "INTRO.MUX");
}
std::string mux_error(const Bytes& b) {
    return format_error_of([&] { read_mux(b, "INTRO.MUX"); });
}

/// Decodes one record into a fresh frame of `size` pixels (all 9) and returns the pixels.
Bytes decode(const Bytes& record, std::size_t size = 32) {
    Bytes pixels(size, 9);
    std::vector<std::uint8_t> scratch;
    decode_mux_frame(record, pixels, scratch, "F");
    return pixels;
}
std::string decode_error(const Bytes& record, std::size_t size = 32) {
    return format_error_of([&] { decode(record, size); });
}

/// A record with plain streams: the control stream, then the pixel stream.
Bytes plain(std::uint8_t flags, std::uint32_t start, const Bytes& control, const Bytes& pixels) {
    Bytes payload = control;
    payload.insert(payload.end(), pixels.begin(), pixels.end());
    return mux_record(flags, start, static_cast<std::uint32_t>(control.size()),
                      static_cast<std::uint32_t>(pixels.size()), payload);
}

TEST(Mux, RefusesDamagedFraming) {
    const auto with = [](const MuxSpec& spec, auto&& edit) {
        Bytes b = mux_file(spec);
        edit(b);
        return b;
    };
    const MuxSpec one{8, 4, 11932, 0, {{{5, {1, 2}}}}};
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"31 bytes", Bytes(31, 0), "INTRO.MUX: 31 bytes is too short for a MUX header (32)"},
        {"signature", with(one, [](Bytes& b) { b[2] = 1; }),
         "INTRO.MUX: signature 0x1aa07 at offset 0 is not a MUX video (expected 0xaa07)"},
        {"width 2049", with(one, [](Bytes& b) { put16(b, 28, 2049); }),
         "INTRO.MUX: frame size 2049x4 at offset 0x1c is not valid (1..2048)"},
        {"timer 0", with(one, [](Bytes& b) { put16(b, 12, 0); }),
         "INTRO.MUX: timer 0 at offset 0xc gives no frame rate"},
        {"header size", with(one, [](Bytes& b) { put16(b, 6, 3), put16(b, 4, 43); }),
         "INTRO.MUX: header size 43 (offset 0x4) does not hold 3 block entries in a 44-byte file"},
        {"no entries", with(one, [](Bytes& b) { put16(b, 6, 0); }),
         "INTRO.MUX: header size 36 (offset 0x4) does not hold 0 block entries in a 44-byte file"},
        {"block before the header end", with(one, [](Bytes& b) { put32(b, 32, 0xC0000020); }),
         "INTRO.MUX: block 0 offset 0x20 (table entry 0xc0000020) is outside 0x24..0x2c or before the previous "
         "block"},
        {"block going back",
         with(MuxSpec{8, 4, 1, 0, {{{5, {}}}, {{5, {}}}}}, [](Bytes& b) { put32(b, 32, 46), put32(b, 36, 40); }),
         "INTRO.MUX: block 1 offset 0x28 (table entry 0x28) is outside 0x28..0x34 or before the previous block"},
        {"chunk header", with(one, [](Bytes& b) { b.resize(b.size() + 5, 0); }),
         "INTRO.MUX: block 0 has 5 bytes left at offset 0x2c, too few for a chunk header"},
        {"chunk size", with(one, [](Bytes& b) { put32(b, 38, 3); }),
         "INTRO.MUX: chunk type 0x5 at offset 0x24 needs 3 bytes but block 0 has 2 left"},
        {"frame chunk", mux_file({8, 4, 1, 0, {{{0x6F, Bytes(12)}}}}),
         "INTRO.MUX: frame chunk at offset 0x24 has 12 bytes, a frame record needs 13"},
        {"palette chunk", mux_file({8, 4, 1, 0, {{{0x65, Bytes(767)}}}}),
         "INTRO.MUX: palette chunk at offset 0x24 has 767 bytes, expected 768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mux_error(c.bytes), c.error);
    }
}

TEST(Mux, IndexesBlocksAndChunks) {
    // Width 2048 is accepted; an entry's top two bits are ignored; two equal offsets give an empty block.
    MuxSpec spec{2048, 4, 11932, 8000, {{{0x20, {7}}, {5, {}}, {0x64, Bytes(13)}}, {}, {{0x70, Bytes(768)}}}};
    Bytes b = mux_file(spec);
    put32(b, 32, 44 | 0xC0000000u);
    const MuxFile mux = read_mux(b, "INTRO.MUX");
    EXPECT_EQ(mux.header.width, 2048);
    EXPECT_EQ(mux.header.frame_us(), 120'002);
    EXPECT_EQ(mux.frames, 1u);
    ASSERT_EQ(mux.chunks.size(), 4u);
    EXPECT_EQ(mux.chunks[0].type, 0x20);
    EXPECT_EQ(mux.chunks[0].offset, 44u + 6);
    EXPECT_EQ(mux.chunks[3].block, 2u);

    // An end chunk stops everything, even a later chunk that would fail.
    const MuxFile ended = mux_of({8, 4, 1, 0, {{{5, {}}, {4, {}}, {0x6F, Bytes(3)}}, {{0x65, Bytes(1)}}}});
    EXPECT_EQ(ended.chunks.size(), 1u);
    // No blocks at all is a valid, empty video.
    EXPECT_TRUE(mux_of({8, 4, 1, 0, {}}).chunks.empty());

    vlm::formats::MuxHeader slow;
    slow.timer = 0xFFFF;
    EXPECT_EQ(slow.frame_us(), 659'095);
}

TEST(Mux, SoundAndPalette) {
    const MuxSpec spec{8, 4, 1, 11025, {{{6, {0x80, 0x00}}, {0x6F, Bytes(13)}}, {{7, {0xFF}}}}};
    const auto sound = vlm::formats::mux_sound(mux_of(spec));
    EXPECT_EQ(sound.rate, 11025u);
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(sound.samples, (std::vector<std::int16_t>{0, -32768, 32512}));
    MuxSpec silent = spec;
    silent.audio_rate = 0;
    EXPECT_TRUE(vlm::formats::mux_sound(mux_of(silent)).samples.empty());

    Bytes colours(768, 0);
    colours[0] = 0xFF, colours[1] = 0x04, colours[2] = 0x03;
    const auto palette = vlm::formats::mux_palette(colours, "INTRO.MUX");
    EXPECT_EQ(palette.entry(0), (std::array<std::uint8_t, 3>{255, 4, 0}));
    EXPECT_EQ(format_error_of([] { vlm::formats::mux_palette(Bytes(3), "INTRO.MUX"); }),
              "INTRO.MUX: palette has 3 bytes, expected 768");
}

TEST(MuxFrame, ControlCodes) {
    // Literal, literal, then a run whose length nibble 3 gives 7; the held low nibble 0 makes the
    // next run read a byte: 5 + 20 = 25, which runs past the frame.
    const Bytes control = MuxControlWriter().bits("0010").nibble(3).nibble(0).bits("10").byte(5).bytes();
    EXPECT_EQ(decode_error(plain(0, 0, control, {1, 2, 3, 4})),
              "F: writing 25 pixels at 9 runs past the 32-pixel frame (pixel stream byte 4 of 4)");

    // Short length codes 10, 110, 111, and with skip codes 1110 and the skip 1111.
    EXPECT_EQ(decode(plain(0, 1,
                           MuxControlWriter()
                               .bits("110"
                                     "1110"
                                     "1111")
                               .bytes(),
                           {5, 6, 7}),
                     10),
              (Bytes{9, 5, 5, 6, 6, 6, 7, 7, 7, 7}));
    EXPECT_EQ(decode(plain(2, 0, MuxControlWriter().bits("11111").byte(200).bits("0").bytes(), {8}), 210)[200], 8);
    EXPECT_EQ(decode(plain(2, 0,
                           MuxControlWriter()
                               .bits("11110"
                                     "0")
                               .bytes(),
                           {8, 3}),
                     6),
              (Bytes{8, 8, 8, 8, 3, 9}));
    EXPECT_EQ(decode_error(plain(2, 0, MuxControlWriter().bits("11111").byte(201).bytes(), {8}), 200),
              "F: skipping 201 pixels at 0 runs past the 200-pixel frame");

    // A frame that starts at its end: nothing to draw is fine, one literal is not.
    EXPECT_EQ(decode(plain(0, 32, {}, {})), Bytes(32, 9));
    EXPECT_EQ(decode_error(plain(0, 32, MuxControlWriter().bits("0").bytes(), {1})),
              "F: writing 1 pixels at 32 runs past the 32-pixel frame (pixel stream byte 1 of 1)");
    EXPECT_EQ(decode_error(plain(0, 33, {}, {})), "F: start offset 33 is outside the 32-pixel frame");
    // Flag 0x08: unchanged.
    EXPECT_EQ(decode(mux_record(8, 99, 99, 99, {})), Bytes(32, 9));
    // The control stream runs out.
    EXPECT_EQ(decode_error(plain(0, 0, {0, 0}, {1})),
              "F: the control stream ends after 2 bytes but 4 more are needed at byte 0");
    EXPECT_EQ(decode_error(Bytes(12)), "F: frame record has 12 bytes, needs 13");
}

TEST(MuxFrame, RunLengthsFillTheFrame) {
    const Bytes control = MuxControlWriter().bits("0010").nibble(3).nibble(0).bits("10").byte(3).bytes();
    Bytes expected = {1, 2};
    expected.insert(expected.end(), 7, 3);
    expected.insert(expected.end(), 23, 4);
    EXPECT_EQ(decode(plain(0, 0, control, {1, 2, 3, 4})), expected);
}

TEST(MuxFrame, PackedStreams) {
    // Packed pixels: 1, 2, then a back reference of distance 2 and length 3; the control stream follows.
    Bytes payload = {1, 2, 0xFE, 0x10};
    const Bytes control = MuxControlWriter().bits("00000").bytes();
    payload.insert(payload.end(), control.begin(), control.end());
    EXPECT_EQ(decode(mux_record(1, 0, 0, 5, payload), 6), (Bytes{1, 2, 1, 2, 1, 9}));
    EXPECT_EQ(decode_error(mux_record(1, 0, 0, 5, {0x80, 0x00}), 6),
              "F: back reference before the start of the output (128) at byte 2 of the packed pixel stream");
    EXPECT_EQ(decode_error(mux_record(1, 0, 0, 7, {}), 6),
              "F: packed pixel stream of 7 bytes is larger than the frame");

    // Packed frame data: a word 0x80000000 has no flags, so a second word is read first. Its flags
    // 1 and 0 give a literal run of five bytes (the control word and a pixel), then a back
    // reference of distance 1 and length 2 (the nibble held from the literal's nibble byte).
    Bytes frame_data;
    append32(frame_data, 0x80000000u);
    append32(frame_data, 0xA0000000u);
    frame_data.push_back(0x40);
    const Bytes three_literals = MuxControlWriter().bits("000").bytes();
    frame_data.insert(frame_data.end(), three_literals.begin(), three_literals.end());
    frame_data.insert(frame_data.end(), {7, 1});
    EXPECT_EQ(decode(mux_record(4, 0, 4, 3, frame_data), 6), (Bytes{7, 7, 7, 9, 9, 9}));

    // A literal run longer than the room left copies what fits and ends the unpacking.
    Bytes tight;
    append32(tight, 0xC0000000u); // one literal flag
    tight.push_back(0xF0);        // sixteen bytes: a control word of literal codes, the pixel, junk
    tight.insert(tight.end(), {0, 0, 0, 0, 5});
    tight.insert(tight.end(), 11, 0xEE);
    EXPECT_EQ(decode(mux_record(4, 0, 4, 1, tight), 6), (Bytes{5, 9, 9, 9, 9, 9}));

    // Sizes from the file are summed in 64 bits: these would wrap to small values in 32.
    EXPECT_EQ(decode_error(mux_record(4, 0, 0xFFFFFFFF, 2, {})),
              "F: packed streams of 4294967295 + 2 bytes are too large for a 32-pixel frame");
    EXPECT_EQ(decode_error(mux_record(0, 0, 0xFFFFFFFF, 1, {1, 2})),
              "F: control + pixel stream of 4294967295 + 1 bytes, but the record holds 2");
}

TEST(MuxPlayer, PlaysFramesAndPalettes) {
    Bytes colours(768, 0);
    colours[3] = 0xFC;
    const Bytes literal = plain(0, 1, MuxControlWriter().bits("0").bytes(), {1});
    const Bytes same = mux_record(8, 0, 0, 0, {});
    const Bytes broken = plain(0, 0, {0}, {1});
    auto mux = std::make_shared<const MuxFile>(mux_of(
        {8, 4, 1, 0, {{{0x70, colours}, {0x6F, literal}, {6, {1}}, {0x6F, same}}, {{0x64, broken}, {0x65, colours}}}}));
    MuxPlayer player(mux);
    mux.reset(); // the player keeps the video alive
    EXPECT_EQ(player.frame_index(), -1);
    ASSERT_TRUE(player.next_frame());
    EXPECT_EQ(player.frame_index(), 0);
    EXPECT_EQ(player.palette().entry(1)[0], 255);
    EXPECT_EQ(player.pixels()[1], 1);
    ASSERT_TRUE(player.next_frame());
    EXPECT_EQ(player.frame_index(), 1);
    EXPECT_EQ(player.pixels()[1], 1);
    EXPECT_EQ(
        format_error_of([&] { player.next_frame(); }),
        "INTRO.MUX frame 2 (offset 0x366): the control stream ends after 1 bytes but 4 more are needed at byte 0");
    EXPECT_EQ(player.frame_index(), 1);
    // The trailing palette is applied on the way to the end.
    EXPECT_FALSE(player.next_frame());
    EXPECT_EQ(player.cursor(), 6u);
}

TEST(MuxFile, SourceOverTheCapIsRefused) {
    struct Huge : vlm::formats::ByteSource {
        std::string n = "HUGE.MUX";
        std::uint64_t size() const override { return vlm::formats::max_mux_size + 1; }
        const std::string& name() const override { return n; }
        void read_at(std::uint64_t, std::span<std::uint8_t>) const override { ADD_FAILURE() << "read"; }
    };
    EXPECT_EQ(format_error_of([] { vlm::formats::read_mux_source(Huge{}); }),
              "HUGE.MUX: 67108865 bytes is larger than any MUX video (limit 67108864)");
}

} // namespace
