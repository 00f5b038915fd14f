/*
 * Checks the WAV reader and writer against sox, against hand-built files and against each other.
 * The helpers put chunks together into a RIFF file; wav_of then returns the decoded sound and
 * wav_error the message of the refusal. Samples are compared as 16-bit values whatever the width
 * in the file, since the reader widens 8-bit data and the writer stores 16 bits. The first test
 * runs the sox and soxi programs and works in a temporary directory.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/wav.hpp>

#include "sound_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::test::sound;
using vlm::formats::PcmSound;
using vlm::formats::read_wav;
using vlm::formats::write_wav;

// The id must have at least four characters, because exactly four are copied. The size field
// leaves out the pad byte: a payload of 3 is recorded as 3 but takes 8 + 3 + 1 = 12 bytes in the
// file.
Bytes chunk(const char* id, const Bytes& payload) {
    Bytes b(id, id + 4);
    append32(b, static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() % 2) b.push_back(0);
    return b;
}

// The size must be at least 16, as the bit depth is written at 14. The byte rate at 8 and the
// block align at 12 stay zero, and the tests that decode such files show that the reader does not
// depend on them.
Bytes fmt_payload(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::size_t size = 16) {
    Bytes p(size, 0);
    put16(p, 0, tag);
    put16(p, 2, channels);
    put32(p, 4, rate);
    put16(p, 14, bits);
    return p;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    // The RIFF size covers everything after its own field, so the first 8 bytes are subtracted. It
    // can only be set once the chunks are in place.
    put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    return b;
}

// Copies in the byte order of the host, so it matches sox's little-endian output on a
// little-endian machine. An odd last byte is dropped.
std::vector<std::int16_t> raw_samples(const std::string& raw) {
    std::vector<std::int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

PcmSound wav_of(const Bytes& b) {
    return read_wav(b, "T.WAV");
}
std::string wav_error(const Bytes& b) {
    return format_error_of([&] { read_wav(b, "T.WAV"); });
}

TEST(Wav, ReadsWhatSoxWroteAndSoxReadsWhatWeWrite) {
    vlm::test::TempDir dir;
    struct Case {
        const char* args[4];
        std::uint16_t channels;
    };
    const Case cases[] = {{{"-c", "1", "-b", "8"}, 1}, {{"-c", "1", "-b", "16"}, 1}, {{"-c", "2", "-b", "16"}, 2}};
    // args[1] is the channel count and args[3] the bit depth, so the first file is called
    // s1x8.wav.
    for (const auto& c : cases) {
        const std::string name = std::string("s") + c.args[1] + "x" + c.args[3] + ".wav";
        SCOPED_TRACE(name);
        const auto path = dir / name;
        // In the stereo case the two channels get different tones, so swapped channels would not
        // go unnoticed.
        vlm::test::run_tool_ok({"sox", "-n", "-r", "22050", c.args[0], c.args[1], c.args[2], c.args[3], path.string(),
                                "synth", "0.2", "sine", "300", "sine", "500"});
        const std::string file = vlm::test::read_file(path);
        const PcmSound sound = read_wav(Bytes(file.begin(), file.end()), name);
        EXPECT_EQ(sound.rate, 22050u);
        EXPECT_EQ(sound.channels, c.channels);
        // sox decodes the same file to raw 16-bit samples, which gives a reference that does not
        // come from the code under test.
        const auto expected = raw_samples(
            vlm::test::run_tool_ok({"sox", path.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"}));
        EXPECT_EQ(sound.samples, expected);

        const auto ours = dir / ("ours-" + name);
        vlm::formats::write_wav_file(ours, sound);
        EXPECT_EQ(vlm::test::run_tool_ok({"soxi", "-r", ours.string()}), "22050\n");
        EXPECT_EQ(vlm::test::run_tool_ok({"soxi", "-c", ours.string()}), std::to_string(c.channels) + "\n");
        // The 8-bit source comes back as 16 bits too, because a PcmSound holds 16-bit samples.
        EXPECT_EQ(vlm::test::run_tool_ok({"soxi", "-b", ours.string()}), "16\n");
        EXPECT_EQ(raw_samples(vlm::test::run_tool_ok({"sox", ours.string(), "-t", "raw", "-"})), expected);
    }
    // sox's 24-bit and 3-channel files are refused with the format message.
    for (const auto& [args, message] :
         {std::pair<std::vector<std::string>, std::string>{{"-c", "1", "-b", "24"}, "format 1, 24 bit, 1 channel(s)"},
          {{"-c", "3", "-b", "16"}, "format 1, 16 bit, 3 channel(s)"}}) {
        // The same path is used for both refused files; each sox run replaces the one before.
        const auto path = dir / "refused.wav";
        std::vector<std::string> argv = {"sox", "-n", "-r", "8000"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {path.string(), "synth", "0.01", "sine", "300"});
        vlm::test::run_tool_ok(argv);
        const std::string file = vlm::test::read_file(path);
        EXPECT_EQ(wav_error(Bytes(file.begin(), file.end())),
                  "T.WAV: " + message + ", 8000 Hz; expected PCM (format 1), 8 or 16 bit, 1 or 2 channels");
    }
}

TEST(Wav, RefusesDamagedFiles) {
    const Bytes fmt = chunk("fmt ", fmt_payload(1, 1, 8000, 16));
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    // Most cases leave one thing wrong. For the chunk past the end, the offset adds up as 12 for
    // the RIFF header, 24 for fmt and 10 for data, which makes 46.
    const Case cases[] = {
        {"not RIFF", Bytes(11, 0), "T.WAV: not a RIFF/WAVE file (11 bytes)"},
        {"not WAVE", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "T.WAV: not a RIFF/WAVE file (12 bytes)"},
        {"12 bytes", riff({}), "T.WAV: no fmt chunk"},
        {"19 bytes",
         [] {
             // Seven stray bytes are fewer than the 8 a chunk header needs; the reader stops there
             // and reports the missing fmt chunk.
             Bytes b = riff({});
             b.resize(19, 0);
             return b;
         }(),
         "T.WAV: no fmt chunk"},
        {"data but no fmt", riff({chunk("data", {1, 2})}), "T.WAV: no fmt chunk"},
        {"fmt but no data", riff({fmt}), "T.WAV: no data chunk"},
        {"short fmt", riff({chunk("fmt ", Bytes(14, 0))}), "T.WAV: fmt chunk has 14 bytes, expected at least 16"},
        {"chunk past the end", riff({fmt, chunk("data", {1, 2}), Bytes{'L', 'I', 'S', 'T', 9, 0, 0, 0, 1}}),
         "T.WAV: chunk at offset 46 claims 9 bytes, only 1 left"},
        {"extensible in 18 bytes", riff({chunk("fmt ", fmt_payload(0xFFFE, 1, 8000, 16, 18)), chunk("data", {})}),
         "T.WAV: format 65534, 16 bit, 1 channel(s), 8000 Hz; expected PCM (format 1), 8 or 16 bit, 1 or 2 channels"},
        {"rate 0", riff({chunk("fmt ", fmt_payload(1, 1, 0, 16)), chunk("data", {})}),
         "T.WAV: format 1, 16 bit, 1 channel(s), 0 Hz; expected PCM (format 1), 8 or 16 bit, 1 or 2 channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wav_error(c.bytes), c.error);
    }
}

TEST(Wav, ReadsChunksInAnyOrderAndWholeFrames) {
    // Mono 16-bit has frames of 2 bytes, so the 3-byte data chunk below gives one sample, 0x8001 =
    // -32767, and 0xFF is left over. The data has to be kept until the fmt chunk turns up behind
    // it.
    const Bytes mono16 = chunk("fmt ", fmt_payload(1, 1, 8000, 16));
    // Data first, then an odd-sized chunk with its pad byte, then fmt.
    const PcmSound a = wav_of(riff({chunk("data", {0x01, 0x80, 0xFF}), chunk("odd ", {1, 2, 3}), mono16}));
    EXPECT_EQ(a.samples, (std::vector<std::int16_t>{-32767}));
    // 8-bit samples; a stereo 16-bit chunk of 6 bytes is one frame.
    EXPECT_EQ(wav_of(riff({chunk("fmt ", fmt_payload(1, 1, 8000, 8)), chunk("data", {0x00, 0x80, 0xFF})})).samples,
              (std::vector<std::int16_t>{-32768, 0, 32512}));
    // A stereo frame takes 4 bytes, so 6 bytes leave half a frame, which is dropped along with its
    // sample 3.
    EXPECT_EQ(wav_of(riff({chunk("fmt ", fmt_payload(1, 2, 8000, 16)), chunk("data", {1, 0, 2, 0, 3, 0})})).samples,
              (std::vector<std::int16_t>{1, 2}));
    EXPECT_TRUE(wav_of(riff({mono16, chunk("data", {})})).samples.empty());
    // The extensible form with a PCM sub-format.
    Bytes extensible = fmt_payload(0xFFFE, 1, 8000, 16, 40);
    // The sub-format starts at offset 24 of the extensible payload, and 1 there means PCM. The
    // 18-byte variant in the refusal test ends before that field.
    extensible[24] = 1;
    EXPECT_EQ(wav_of(riff({chunk("fmt ", extensible), chunk("data", {7, 0})})).samples, (std::vector<std::int16_t>{7}));
}

TEST(Wav, WritesTheCanonicalForm) {
    const std::vector<std::uint8_t> empty = write_wav({8000, 1, {}});
    // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header make 44; the RIFF size
    // is 44 - 8 = 36.
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty[4], 36);
    EXPECT_EQ(empty[40], 0);
    EXPECT_EQ(wav_of(empty), (PcmSound{8000, 1, {}}));

    // The two extremes of 16 bits must survive the round trip without clipping.
    const PcmSound stereo{44100, 2, {1, -1, 32767, -32768}};
    const auto bytes = write_wav(stereo);
    EXPECT_EQ(wav_of(bytes), stereo);
    // Two channels of 2 bytes make a frame of 4, so the byte rate is 44100 * 4 = 176400. That fits
    // in 24 bits, so the fourth byte of the field is not read.
    EXPECT_EQ(bytes[28] | bytes[29] << 8 | bytes[30] << 16, 44100 * 4);
    EXPECT_EQ(bytes[32], 4);

    // More channels are written (and refused by the reader).
    EXPECT_EQ(wav_error(write_wav({8000, 3, {1, 2, 3}})).substr(0, 16), "T.WAV: format 1,");
    // Zero channels or a zero rate is refused by the writer itself, and as it has no file name to
    // report, the message starts with WAV.
    EXPECT_EQ(format_error_of([] { write_wav({8000, 0, {}}); }), "WAV: sound has 8000 Hz and 0 channels");
    EXPECT_EQ(format_error_of([] { write_wav({0, 1, {}}); }), "WAV: sound has 0 Hz and 1 channels");
}

} // namespace
