/*
 * Builds small FLIC files in memory from a FlicSpec, parses them with read_flic and plays them
 * with FlicPlayer, comparing the index, canvas, palette and exact error texts. Framing is checked
 * while parsing, but chunk contents only when apply_frame decodes them, so content errors are
 * expected from the player. Several tests run the same chunk in both modes, because full and
 * key_frames read some chunk types differently. The last test decodes a whole animation with
 * ffmpeg as well and compares the two frame by frame.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/flic.hpp>

#include "sound_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::test::sound;
using vlm::formats::Flic;
using vlm::formats::FlicPlayer;
using vlm::formats::FrameChanges;
using vlm::formats::read_flic;
using Mode = FlicPlayer::Mode;

// The name passed here is the prefix of the error texts the tests expect.
Flic flic_of(const FlicSpec& spec) {
    return read_flic(flic_file(spec), "NEWS.FLC");
}

// The player holds the animation through a shared pointer, so the temporary made here may go out
// of scope.
FlicPlayer player_of(const FlicSpec& spec, Mode mode) {
    return FlicPlayer(std::make_shared<const Flic>(flic_of(spec)), mode);
}

/// A spec of one frame holding the given chunks.
FlicSpec one_frame(std::vector<FlicChunkSpec> chunks, std::uint16_t width = 16, std::uint16_t height = 8) {
    FlicSpec spec;
    spec.width = width;
    spec.height = height;
    spec.records = {{std::move(chunks)}};
    return spec;
}

// Gives repeatable pixels that differ between seeds: pixel 12 with seed 3 is 2 * 3 + 5 = 11. Width
// times height must fit an int.
Bytes pattern(int width, int height, int seed) {
    Bytes b(static_cast<std::size_t>(width * height));
    for (int i = 0; i < width * height; ++i)
        b[i] = static_cast<std::uint8_t>(((i / 5) * seed + i % 7) % 256);
    // Every eleventh pixel, from 0 on, is overwritten with the seed itself.
    for (int i = 0; i < width * height; i += 11)
        b[i] = static_cast<std::uint8_t>(seed);
    return b;
}

TEST(Flic, RefusesDamagedFraming) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    // Starts from a well-formed file and then patches it, so only the edited field is wrong.
    const auto with = [](FlicSpec spec, auto&& edit) {
        Bytes b = flic_file(spec);
        edit(b);
        return b;
    };
    // The record starts at 0x80 with a 16-byte header, and each chunk takes 6 + 4 bytes. The
    // chunks therefore lie at 0x90 and 0x9a, and the frame ends at 0xa4.
    FlicSpec two_chunks = one_frame({{18, Bytes(4)}, {18, Bytes(4)}});
    // The ranges in the errors come from the space that is left. A file without records is 128
    // bytes long, so its first frame can only be at 128; an empty record has just its 16-byte
    // header; chunk 0 has 20 bytes before the frame end and chunk 1 has 10.
    const Case cases[] = {
        {"127 bytes", Bytes(127, 0), "NEWS.FLC: 127 bytes is too short for a FLIC header (128)"},
        {"magic", with(FlicSpec{}, [](Bytes& b) { put16(b, 4, 0x1234); }),
         "NEWS.FLC: magic 0x1234 at offset 4 is neither FLI (0xaf11) nor FLC (0xaf12)"},
        {"width 4097", with(FlicSpec{}, [](Bytes& b) { put16(b, 8, 4097); }),
         "NEWS.FLC: frame size 4097x8 is outside 1..4096"},
        {"height 0", with(FlicSpec{}, [](Bytes& b) { put16(b, 10, 0); }),
         "NEWS.FLC: frame size 16x0 is outside 1..4096"},
        {"depth 16", with(FlicSpec{}, [](Bytes& b) { put16(b, 12, 16); }),
         "NEWS.FLC: depth 16 bits per pixel; only 8 is supported"},
        {"first frame 100", with(FlicSpec{}, [](Bytes& b) { put32(b, 80, 100); }),
         "NEWS.FLC: first frame offset 100 (header 0x50) is outside 128..128"},
        {"record size", with(one_frame({}), [](Bytes& b) { put32(b, 128, 17); }),
         "NEWS.FLC: frame record 0 at 0x80: size 17 is outside 16..16"},
        {"record magic", with(one_frame({}), [](Bytes& b) { put16(b, 132, 0x1234); }),
         "NEWS.FLC: frame record 0 at 0x80: magic 0x1234 is not a frame (0xf1fa)"},
        {"third chunk past the end", with(two_chunks, [](Bytes& b) { put16(b, 134, 3); }),
         "NEWS.FLC: frame 0 at 0x80 declares 3 chunks but chunk 2 header at 0xa4 runs past the frame end 0xa4"},
        {"chunk size", with(two_chunks, [](Bytes& b) { put32(b, 154, 11); }),
         "NEWS.FLC: frame 0, chunk 1 (type 18) at 0x9a: size 11 is outside 6..10"},
        {"chunk size below 6", with(two_chunks, [](Bytes& b) { put32(b, 144, 5); }),
         "NEWS.FLC: frame 0, chunk 0 (type 18) at 0x90: size 5 is outside 6..20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(format_error_of([&] { read_flic(c.bytes, "NEWS.FLC"); }), c.error);
    }
}

TEST(Flic, IndexesHeaderRecordsAndChunks) {
    FlicSpec spec = one_frame({{4, flic_colours(0, Bytes(3, 9))}, {18, Bytes(4)}});
    spec.records.push_back({{}, 0xF100});
    spec.frames = 1; // the second record is a ring frame beyond the count
    // Depth 0 is accepted, unlike the 16 refused above.
    spec.depth = 0;
    // The largest width allowed. The chunks are far too small for such a frame, which does not
    // matter here because parsing does not decode them.
    spec.width = 4096;
    const Flic flic = flic_of(spec);
    EXPECT_TRUE(flic.is_flc());
    EXPECT_EQ(flic.width, 4096);
    EXPECT_EQ(flic.first_frame, 128u);
    ASSERT_EQ(flic.records.size(), 2u);
    EXPECT_EQ(flic.records[0].offset, 128u);
    ASSERT_EQ(flic.records[0].chunks.size(), 2u);
    // The offset points at the payload, past the 16-byte record header and the 6-byte chunk
    // header.
    EXPECT_EQ(flic.records[0].chunks[0].offset, 128u + 16 + 6);
    EXPECT_EQ(flic.records[0].chunks[0].size, 8u); // 7 payload bytes and the pad byte
    EXPECT_EQ(flic.records[0].chunks[1].type, 18);
    EXPECT_EQ(flic.records[1].type, 0xF100);
    EXPECT_TRUE(flic.records[1].chunks.empty());

    // An FLI never reads offset 80; 15 trailing bytes are ignored, 16 are read as a record.
    FlicSpec fli = one_frame({});
    fli.flc = false;
    Bytes b = flic_file(fli);
    // The same field would make an FLC fail, as its first frame offset must be at least 128.
    put32(b, 80, 5);
    put32(b, 0, 0); // no size: the whole file is used
    // The file grows from 144 to 159 bytes. One more byte gives room for a record header at 0x90,
    // whose size field then reads as zero.
    b.resize(b.size() + 15, 0);
    EXPECT_EQ(read_flic(b, "NEWS.FLI").records.size(), 1u);
    b.push_back(0);
    EXPECT_EQ(format_error_of([&] { read_flic(b, "NEWS.FLI"); }),
              "NEWS.FLI: frame record 1 at 0x90: size 0 is outside 16..16");

    // A 128-byte file has no records.
    FlicSpec empty;
    // The header may promise more frames than the file contains.
    empty.frames = 3;
    EXPECT_TRUE(flic_of(empty).records.empty());
}

TEST(Flic, SizeFieldLimitsTheUsedPart) {
    FlicSpec spec = one_frame({{16, Bytes(16 * 8, 1)}});
    Bytes b = flic_file(spec);
    const std::size_t n = b.size();
    // The junk shows how far the parser reads: if it goes past the real record, record 1 fails.
    b.resize(5000, 0xEE); // junk after the records would fail if it were read
    put32(b, 0, 100);     // below 128: the whole file is used
    // The text is expected at position 7, right after the prefix A.FLC: and its space.
    EXPECT_EQ(format_error_of([&] { read_flic(b, "A.FLC"); }).find("frame record 1"), 7u);
    put32(b, 0, 9000); // beyond the file: the whole file, with a warning
    EXPECT_EQ(format_error_of([&] { read_flic(b, "A.FLC"); }).find("frame record 1"), 7u);
    // With the exact size the junk is outside the used part and is not looked at.
    put32(b, 0, static_cast<std::uint32_t>(n)); // exactly the records
    EXPECT_EQ(read_flic(b, "A.FLC").records.size(), 1u);
    // One byte less cuts into the only record: it declares 150 bytes, but 149 are left.
    put32(b, 0, static_cast<std::uint32_t>(n - 1));
    EXPECT_EQ(format_error_of([&] { read_flic(b, "A.FLC"); }), "A.FLC: frame record 0 at 0x80: size " +
                                                                   std::to_string(n - 128) + " is outside 16.." +
                                                                   std::to_string(n - 129));
}

TEST(Flic, FrameDelay) {
    struct Case {
        bool flc;
        std::uint32_t speed;
        std::int64_t us;
    };
    // FLC speed is in milliseconds and FLI speed in 1/70 second, so 5 gives 5 * 1000000 / 70 =
    // 71428 with the fraction dropped. Zero means 125 ms in both. The largest speed needs 64-bit
    // arithmetic, since the product does not fit 32 bits.
    for (const auto& c : {Case{true, 40, 40'000}, Case{false, 5, 71'428}, Case{true, 0, 125'000},
                          Case{false, 0, 125'000}, Case{false, 0xFFFFFFFF, 61'356'675'642'857}}) {
        Flic flic;
        flic.type = c.flc ? 0xAF12 : 0xAF11;
        flic.speed = c.speed;
        EXPECT_EQ(flic.frame_delay_us(), c.us) << c.speed;
    }
}

TEST(Flic, SourceOverTheCapIsRefusedBeforeReading) {
    // Reports one byte more than the cap and fails the test on any read, so the size has to be
    // checked before a buffer is filled.
    struct Huge : vlm::formats::ByteSource {
        std::string n = "HUGE.FLC";
        std::uint64_t size() const override { return vlm::formats::max_flic_size + 1; }
        const std::string& name() const override { return n; }
        void read_at(std::uint64_t, std::span<std::uint8_t>) const override { ADD_FAILURE() << "read"; }
    };
    EXPECT_EQ(format_error_of([] { read_flic_source(Huge{}); }),
              "HUGE.FLC: 67108865 bytes is larger than any FLIC animation (limit 67108864)");
}

TEST(FlicPlayer, ColourChunks) {
    Bytes all(768);
    for (int i = 0; i < 768; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    auto full = player_of(one_frame({{4, flic_colours(0, all)}}), Mode::full);
    // The first flag reports changed pixels and the second a changed palette.
    EXPECT_EQ(full.apply_frame(0), (FrameChanges{false, true}));
    // The palette keeps 6-bit components, so 8-bit ones lose their two low bits: 0xFF becomes 63,
    // and byte 300, which wrapped to 44, becomes 11.
    EXPECT_EQ(full.palette()[767], 0xFF >> 2);
    EXPECT_EQ(full.palette()[300], (300 & 0xFF) >> 2);

    // Skip 250, ten entries: 250..255 are written and four are dropped.
    auto clipped = player_of(one_frame({{4, flic_colours(250, Bytes(30, 0x80))}}), Mode::full);
    clipped.apply_frame(0);
    // Entry 249 lies before the skip and keeps its initial zero. The written entries hold 0x80 >>
    // 2 = 0x20, up to the last component of entry 255.
    EXPECT_EQ(clipped.palette()[249 * 3], 0);
    EXPECT_EQ(clipped.palette()[250 * 3], 0x20);
    EXPECT_EQ(clipped.palette()[767], 0x20);

    // The 6-bit chunk: full keeps the low six bits, key_frames reads it like the 8-bit one.
    const FlicSpec six = one_frame({{11, flic_colours(0, {0xFF, 0x3F, 0x00})}});
    auto six_full = player_of(six, Mode::full);
    auto six_keys = player_of(six, Mode::key_frames);
    six_full.apply_frame(0);
    six_keys.apply_frame(0);
    // 0xFF gives 63 either way, by masking or by shifting. Only 0x3F separates the modes: masked
    // it stays 63, shifted right by two it becomes 15.
    EXPECT_EQ(six_full.palette()[0], 63);
    EXPECT_EQ(six_full.palette()[1], 63);
    EXPECT_EQ(six_keys.palette()[0], 63);
    EXPECT_EQ(six_keys.palette()[1], 15);
}

TEST(FlicPlayer, ByteRuns) {
    // By width, on a 10-pixel line: a run of 12 fills the line and ends it.
    Bytes runs;
    // Each line is a packet count, a repeat count and a value. Full mode goes by the width instead
    // of the packet count, so the two surplus pixels are dropped and the next line starts with its
    // own count byte.
    for (int y = 0; y < 2; ++y)
        runs.insert(runs.end(), {0x01, 12, 7});
    auto full = player_of(one_frame({{15, runs}}, 10, 2), Mode::full);
    EXPECT_EQ(full.apply_frame(0), (FrameChanges{true, false}));
    EXPECT_EQ(full.canvas(), Bytes(20, 7));
    // A zero-length run names the line and x.
    auto zero = player_of(one_frame({{15, {0x01, 0xFD, 1, 2, 3, 0x00}}}, 10, 2), Mode::full);
    EXPECT_EQ(format_error_of([&] { zero.apply_frame(0); }),
              "NEWS.FLC: frame 0, chunk type 15 at offset 0x90: line 0 has a zero-length run at x 3");

    // By packet counts: rows the packets do not cover show what the line buffer kept.
    const Bytes packets = {1, 3, 5, /* row 1 */ 0, /* row 2 */ 1, 0xFF, 9};
    // Row 0 puts three 5s into the buffer, row 1 has no packets and repeats it, and row 2 replaces
    // only its first pixel, 0xFF being one literal. The buffer is thus carried from row to row and
    // not cleared.
    auto keys = player_of(one_frame({{15, packets}}, 4, 3), Mode::key_frames);
    keys.apply_frame(0);
    EXPECT_EQ(keys.canvas(), (Bytes{5, 5, 5, 0, 5, 5, 5, 0, 9, 5, 5, 0}));
    // With every packet count 0 each row is a copy of the line buffer (zeros at first).
    auto empty = player_of(one_frame({{15, {0, 0, 0}}}, 4, 3), Mode::key_frames);
    empty.apply_frame(0);
    EXPECT_EQ(empty.canvas(), Bytes(12, 0));
}

TEST(FlicPlayer, LineDeltas) {
    // Word opcodes: 0xFFFE skips two lines, 0x8005 sets the last pixel and is not a line.
    Bytes word;
    append16(word, 1);
    append16(word, 0xFFFE);
    append16(word, 0x8005);
    append16(word, 1);
    word.insert(word.end(), {1, 0xFF, 8, 9, /* runs past the edge: */});
    auto full = player_of(one_frame({{7, word}}, 4, 4), Mode::full);
    EXPECT_EQ(full.apply_frame(0), (FrameChanges{true, false}));
    EXPECT_EQ(full.canvas(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 9, 5, 0, 0, 0, 0}));

    Bytes past;
    append16(past, 1);
    append16(past, 1);
    past.insert(past.end(), {3, 2, 1, 2, 3, 4}); // four literals from x 3 on a 4-pixel line
    auto edge = player_of(one_frame({{7, past}}, 4, 2), Mode::full);
    edge.apply_frame(0);
    EXPECT_EQ(edge.canvas(), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));

    Bytes undefined;
    append16(undefined, 1);
    append16(undefined, 0x4000);
    auto bad = player_of(one_frame({{7, undefined}}, 4, 2), Mode::full);
    EXPECT_EQ(format_error_of([&] { bad.apply_frame(0); }),
              "NEWS.FLC: frame 0, chunk type 7 at offset 0x90: line opcode 0x4000 (bits 15..14 = 01) is undefined");

    // Byte delta from line 1: a fill and literals; key_frames skips it entirely.
    Bytes byte_delta;
    // The first word is the starting line and the second the number of lines.
    append16(byte_delta, 1);
    append16(byte_delta, 1);
    // Two packets: skip 0 and 0xFE (-2) fills two pixels with 4, then skip 1 and one literal 6,
    // giving 4 4 0 6. The sign works the other way round from byte runs, where a negative count
    // means literals.
    byte_delta.insert(byte_delta.end(), {2, 0, 0xFE, 4, 1, 1, 6});
    const FlicSpec spec = one_frame({{12, byte_delta}}, 4, 2);
    auto fli = player_of(spec, Mode::full);
    fli.apply_frame(0);
    EXPECT_EQ(fli.canvas(), (Bytes{0, 0, 0, 0, 4, 4, 0, 6}));
    auto keys = player_of(spec, Mode::key_frames);
    // A skipped chunk must also report no change.
    EXPECT_EQ(keys.apply_frame(0), (FrameChanges{false, false}));
    EXPECT_EQ(keys.canvas(), Bytes(8, 0));
}

TEST(FlicPlayer, ErrorsNameTheFrameAndChunk) {
    // An uncompressed 4x4 frame needs 16 bytes but gets 10. Its data starts at 0x96, after the
    // chunk header, and ends at 0xa0.
    FlicSpec spec = one_frame({{16, Bytes(10, 1)}}, 4, 4);
    spec.records.push_back({{}, 0xF100});
    auto player = player_of(spec, Mode::full);
    // A record without chunks can be applied, even before record 0, and changes nothing.
    EXPECT_EQ(player.apply_frame(1), (FrameChanges{false, false}));
    EXPECT_EQ(format_error_of([&] { player.apply_frame(0); }),
              "NEWS.FLC: frame 0, chunk type 16 at offset 0x90: data ends at 0xa0 but 16 more bytes are needed at "
              "0x96");
    EXPECT_EQ(format_error_of([&] { player.apply_frame(2); }),
              "NEWS.FLC: frame 2 requested but the file has 2 records");
}

TEST(FlicPlayer, SharesOwnershipOfItsAnimation) {
    auto flic = std::make_shared<const Flic>(flic_of(one_frame({{13, {}}})));
    FlicPlayer player(flic, Mode::full);
    std::vector<FlicPlayer> players;
    // The player is moved and the test's own pointer released, so from here on only the moved
    // player keeps the animation alive.
    players.push_back(std::move(player));
    flic.reset();
    // The black chunk reports changed pixels although the canvas was zero already.
    EXPECT_EQ(players[0].apply_frame(0), (FrameChanges{true, false}));
    EXPECT_EQ(players[0].flic().records.size(), 1u);
}

TEST(FlicPlayer, FullModeFramesEqualFfmpegs) {
    constexpr int w = 64, h = 40;
    Bytes colours(768);
    // Clearing the two low bits means the reduction to 6 bits loses nothing.
    for (int i = 0; i < 768; ++i)
        colours[i] = static_cast<std::uint8_t>((i * 37) & 0xFC);
    const Bytes a = pattern(w, h, 3);
    Bytes b = a;
    // The frames differ in distinct ways: b changes a solid block of a, c scatters single pixels
    // over b, and e changes one line of d. The casts let products above 255 wrap.
    for (int y = 5; y < 20; ++y)
        for (int x = 10; x < 30; ++x)
            b[y * w + x] = static_cast<std::uint8_t>(x * y);
    Bytes c = b;
    for (int y = 22; y < 38; y += 3)
        for (int x = 1; x < 63; x += 4)
            c[y * w + x] = static_cast<std::uint8_t>(200 + y);
    const Bytes d = pattern(w, h, 7);
    Bytes e = d;
    for (int x = 0; x < w; ++x)
        e[7 * w + x] = 1;

    FlicSpec spec;
    spec.width = w;
    spec.height = h;
    // The order matters, since a delta holds only the differences from the canvas before it: a to
    // b, b to c, and d to e after the raw frame d. The black frame and the final byte run replace
    // the whole canvas. The type 18 chunk carries filler that must not reach the picture.
    spec.records = {
        {{{4, flic_colours(0, colours)}, {15, flic_byte_run(a, w, h)}}},
        {{{7, flic_word_delta(a, b, w, h)}}},
        {{{12, flic_byte_delta(b, c, w, h)}, {18, Bytes(8, 0xAA)}}},
        {{{13, {}}}},
        {{{16, d}}},
        {{{11, flic_colours(16, Bytes(48, 0x21))}, {7, flic_word_delta(d, e, w, h)}}},
        {{{15, flic_byte_run(a, w, h)}}},
    };
    vlm::test::TempDir dir;
    const auto path = dir / "anim.flc";
    const Bytes file = flic_file(spec);
    vlm::test::write_file(path, std::string(file.begin(), file.end()));
    // Passthrough keeps ffmpeg from repeating or dropping frames to fit a rate, so output frame i
    // belongs to record i.
    const auto result = vlm::test::run_tool({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "rawvideo", "-pix_fmt",
                                             "pal8", "-fps_mode", "passthrough", "-"});
    ASSERT_EQ(result.exit_code, 0) << result.err;

    // pal8 frames come with their 1024-byte palette after the indices.
    const std::size_t stride = w * h + 1024;
    ASSERT_EQ(result.out.size() % stride, 0u) << result.out.size();
    const std::size_t frames = result.out.size() / stride;
    // More output frames than records are tolerated; only the first ones are compared.
    ASSERT_GE(frames, spec.records.size());
    FlicPlayer player(std::make_shared<const Flic>(read_flic(file, "anim.flc")), Mode::full);
    // One player goes through all the records in order, because its canvas is the base for the
    // next delta.
    for (std::size_t i = 0; i < spec.records.size(); ++i) {
        SCOPED_TRACE(i);
        player.apply_frame(i);
        const std::string expected = result.out.substr(i * stride, w * h);
        EXPECT_EQ(std::string(player.canvas().begin(), player.canvas().end()), expected);
        // ffmpeg widens 6-bit colours to 8 bits; ours stay 6-bit.
        for (int entry : {0, 16, 31, 255}) {
            const auto* bgra =
                reinterpret_cast<const std::uint8_t*>(result.out.data() + i * stride + w * h + entry * 4);
            // Compares the red component by its top four bits, so it does not matter how the low
            // bits are filled when widening: 6-bit 0x21 gives 8, and so does 0x84 or 0x86. Entries
            // 16 and 31 are the first and last that the second colour chunk changes.
            EXPECT_EQ(player.palette()[entry * 3] >> 2, bgra[2] >> 4) << entry;
        }
    }
}

} // namespace
