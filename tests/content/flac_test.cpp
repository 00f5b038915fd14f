/*
 * Runs the FLAC encoder and decoder against each other and against the external sox and flac
 * programs. PCM comes from sox or from generated bytes, goes through the encoder and returns
 * either through decode_flac or through a file in a TempDir that the flac tool reads. Failures are
 * compared as message text, by prefix or by search where the tail depends on the decoder state.
 * The last tests work through callbacks and check that an exception thrown in one reaches the
 * caller with its text unchanged.
 */
#include <vlm/content/flac.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace {

using vlm::content::decode_flac;
using vlm::content::encode_flac;
using vlm::content::test::error_of;
using vlm::test::read_file;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;
using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
std::string to_text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

/// CD-audio PCM made by sox: a chord with noise, so that FLAC has something to predict and
/// something it cannot.
Bytes sox_pcm(const TempDir& dir, double seconds, const std::string& rate = "44100",
              const std::string& channels = "2") {
    // The name carries rate and channels but not the length, so a second call in the same folder
    // with another duration overwrites the first file.
    const auto raw = dir / ("pcm-" + rate + "-" + channels + ".raw");
    // Little-endian signed 16-bit is the layout the flac tool is told to write in the round trip
    // test; any other would make the byte comparison there fail.
    run_tool_ok({"sox",        "-n",
                 "-r",         rate,
                 "-c",         channels,
                 "-b",         "16",
                 "-e",         "signed-integer",
                 "-L",         raw.string(),
                 "synth",      std::to_string(seconds),
                 "sine",       "440",
                 "sine",       "660",
                 "whitenoise", "vol",
                 "0.5"});
    return to_bytes(read_file(raw));
}

/// A FLAC file from the reference encoder, for streams our encoder never writes.
Bytes reference_flac(const TempDir& dir, const std::string& rate, const std::string& channels, std::size_t frames) {
    const auto out = dir / ("ref-" + rate + "-" + channels + ".flac");
    // The trailing s makes sox read the length as samples instead of seconds, so 5000 gives the
    // same number of frames at any rate.
    run_tool_ok({"sox", "-n", "-r", rate, "-c", channels, "-b", "16", out.string(), "synth",
                 std::to_string(frames) + "s", "sine", "300"});
    return to_bytes(read_file(out));
}

TEST(Flac, RoundTripsAndTheReferenceToolAgrees) {
    TempDir dir;
    const Bytes pcm = sox_pcm(dir, 2.3);
    for (const unsigned level : {0u, 5u, 8u}) {
        SCOPED_TRACE(level);
        const Bytes flac = encode_flac(pcm, level);
        EXPECT_EQ(decode_flac(flac, vlm::content::no_frame_limit), pcm);
        const auto file = dir / "t.flac";
        write_file(file, to_text(flac));
        run_tool_ok({"flac", "-s", "-t", file.string()});
        // Raw output has no header, so byte order and sign are spelled out to match the sox file.
        // The -f lets the later levels overwrite back.raw.
        run_tool_ok({"flac", "-s", "-f", "-d", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
                     (dir / "back.raw").string(), file.string()});
        EXPECT_EQ(to_bytes(read_file(dir / "back.raw")), pcm);
    }
    // A level above 8 is accepted and gives the same bytes as level 8.
    EXPECT_EQ(encode_flac(pcm, 12), encode_flac(pcm, 8));
}

TEST(Flac, EmptyAndOddSizedInput) {
    TempDir dir;
    const Bytes flac = encode_flac({}, 5);
    write_file(dir / "empty.flac", to_text(flac));
    run_tool_ok({"flac", "-s", "-t", (dir / "empty.flac").string()});
    // A stream of no frames passes a limit of 0, because nothing exceeds it.
    EXPECT_TRUE(decode_flac(flac, 0).empty());
    // Six bytes are one whole 4-byte frame and half of the next; such input is refused, not cut to
    // the whole frame.
    const Bytes six(6, 0);
    EXPECT_EQ(error_of([&] { encode_flac(six, 5); }),
              "FLAC encode: PCM size 6 is not a multiple of 4 (16-bit stereo frames)");
}

TEST(Flac, FrameLimitIsInclusive) {
    TempDir dir;
    for (const std::size_t frames : {1000u, 1001u}) {
        SCOPED_TRACE(frames);
        // A frame is two 16-bit samples, so 1000 frames are 4000 bytes and 1001 are 4004.
        const Bytes pcm(frames * 4, 0x11);
        const Bytes flac = encode_flac(pcm, 5);
        if (frames == 1000) {
            EXPECT_EQ(decode_flac(flac, 1000), pcm);
        } else {
            // The text is searched for and not compared whole, because the decoder state follows
            // it.
            EXPECT_NE(error_of([&] {
                          decode_flac(flac, 1000);
                      }).find("FLAC decode failed: stream is longer than the limit of 1000 sample frames; state "),
                      std::string::npos);
        }
    }
}

TEST(Flac, RefusesStreamsThatAreNotCdAudio) {
    TempDir dir;
    struct Case {
        std::string rate, channels, shown;
    };
    // The first case differs from CD audio in its rate alone, the second in its channel count
    // alone.
    const Case cases[] = {{"48000", "2", "stream is 2 channels, 16 bits, 48000 Hz; expected CD audio (2, 16, 44100)"},
                          {"44100", "1", "stream is 1 channels, 16 bits, 44100 Hz; expected CD audio (2, 16, 44100)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string error =
            error_of([&] { decode_flac(reference_flac(dir, c.rate, c.channels, 5000), vlm::content::no_frame_limit); });
        // rfind from position 0 can match only at the start, so this is a test for a prefix.
        EXPECT_EQ(error.rfind("FLAC decode failed: " + c.shown + "; state FLAC__STREAM_DECODER_ABORTED", 0), 0u)
            << error;
    }
}

TEST(Flac, DamagedStreamsFailWhole) {
    TempDir dir;
    const Bytes pcm = sox_pcm(dir, 1.0);
    const Bytes flac = encode_flac(pcm, 5);
    // The damage is 64 bytes from the middle, far behind the header, so decoding starts normally
    // and then meets broken audio. The mask is not zero, so each of these bytes really changes.
    Bytes damaged = flac;
    for (std::size_t i = flac.size() / 2; i < flac.size() / 2 + 64; ++i)
        damaged[i] ^= 0x5A;
    const std::string error = error_of([&] { decode_flac(damaged, vlm::content::no_frame_limit); });
    EXPECT_EQ(error.rfind("FLAC decode failed: ", 0), 0u) << error;
    EXPECT_NE(error.find(", MD5 mismatch"), std::string::npos) << error;

    const Bytes text = to_bytes("this is not a FLAC stream at all");
    EXPECT_EQ(error_of([&] { decode_flac(text, vlm::content::no_frame_limit); }).rfind("FLAC decode failed: ", 0), 0u);
    // Forty bytes end inside the stream header: marker, block header and STREAMINFO take 4 + 4 +
    // 34 = 42 bytes.
    EXPECT_EQ(
        error_of([&] { decode_flac(Bytes(flac.begin(), flac.begin() + 40), 100); }).rfind("FLAC decode failed", 0), 0u);
}

TEST(FlacEncoder, PiecewiseInputGivesTheSameStream) {
    TempDir dir;
    // 1.5 seconds are 66150 frames or 264600 bytes: 112 whole sectors and a last piece of 1176
    // bytes, so a short final piece is covered too.
    const Bytes pcm = sox_pcm(dir, 1.5);
    Bytes out;
    vlm::content::FlacEncoder encoder(
        [&](std::uint64_t position, std::span<const std::uint8_t> bytes) {
            // Output is addressed by position, not appended. The buffer grows when a write passes
            // its end, and a write to an earlier position replaces what is there.
            if (out.size() < position + bytes.size()) out.resize(position + bytes.size());
            std::memcpy(out.data() + position, bytes.data(), bytes.size());
        },
        5, pcm.size() / 4);
    // Sector-sized pieces, as a CD track arrives.
    for (std::size_t at = 0; at < pcm.size(); at += 2352)
        encoder.add(std::span(pcm).subspan(at, std::min<std::size_t>(2352, pcm.size() - at)));
    encoder.finish();
    EXPECT_EQ(encoder.size(), out.size());
    EXPECT_EQ(out, encode_flac(pcm, 5));
}

TEST(FlacEncoder, OutputFailurePassesThrough) {
    const std::string noise = vlm::test::random_bytes(4 * 20000);
    const Bytes pcm = to_bytes(noise);
    // The stream header is written while the encoder starts, the audio frames later: a failing
    // output reaches the caller unchanged in both places.
    for (const std::uint64_t failing_from : {0u, 42u}) {
        SCOPED_TRACE(failing_from);
        try {
            // Built inside the try block, so that a failure while the encoder starts is caught as
            // well.
            vlm::content::FlacEncoder encoder(
                [&](std::uint64_t position, std::span<const std::uint8_t>) {
                    // With 42 the marker and STREAMINFO still get out, and the first write behind
                    // them fails.
                    if (position >= failing_from) throw std::runtime_error("disk full");
                },
                5, 0);
            encoder.add(pcm);
            encoder.finish();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "disk full");
        }
    }
}

TEST(FlacStream, ReaderAndSinkFailuresPassThrough) {
    TempDir dir;
    const Bytes flac = encode_flac(sox_pcm(dir, 0.5), 5);
    std::size_t position = 0;
    // Fills as much of the buffer as the stream still has; at the end it returns 0.
    const auto read = [&](std::span<std::uint8_t> buffer) {
        const std::size_t count = std::min(buffer.size(), flac.size() - position);
        std::memcpy(buffer.data(), flac.data() + position, count);
        position += count;
        return count;
    };
    try {
        vlm::content::decode_flac_stream(
            read, [](std::span<const std::uint8_t>) { throw std::runtime_error("cancelled"); },
            vlm::content::no_frame_limit);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cancelled");
    }
}

} // namespace
