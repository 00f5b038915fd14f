/*
 * Feeds cut and corrupted copies of five small sound and animation files to their readers and
 * players, and accepts two outcomes: a normal return, or a FormatError whose text starts with the
 * file name. samples() builds one intact file per format and pairs it with the function that reads
 * or plays it. Both tests loop over that list and hand the damaged copies to
 * expect_only_format_errors, which judges the result. Decoded content is not compared, so a
 * damaged file that still decodes passes.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/adlib.hpp>
#include <vlm/formats/flic.hpp>
#include <vlm/formats/mux.hpp>
#include <vlm/formats/voc.hpp>
#include <vlm/formats/wav.hpp>

#include "picture_fixtures.hpp"
#include "sound_fixtures.hpp"

namespace {

using namespace vlm::test::sound;

/// Reads (and plays, where there is a player) one file; any defect must come out as a FormatError.
using Reader = std::function<void(const Bytes&, const std::string&)>;

void read_voc_bytes(const Bytes& b, const std::string& name) {
    vlm::formats::read_voc(vlm::test::pictures::MemorySource(name, std::string(b.begin(), b.end())));
}
void read_wav_bytes(const Bytes& b, const std::string& name) {
    vlm::formats::read_wav(b, name);
}
void play_flic(const Bytes& b, const std::string& name) {
    const auto flic = std::make_shared<const vlm::formats::Flic>(vlm::formats::read_flic(b, name));
    // Each mode gets a fresh player, so the second pass does not start on what the first left
    // behind. Errors from read_flic or the player's constructor lie outside the inner try and go
    // to the caller.
    for (auto mode : {vlm::formats::FlicPlayer::Mode::full, vlm::formats::FlicPlayer::Mode::key_frames}) {
        vlm::formats::FlicPlayer player(flic, mode);
        for (std::uint64_t i = 0; i < flic->records.size(); ++i) {
            try {
                player.apply_frame(i);
            } catch (const vlm::formats::FormatError& e) {
                // A damaged frame stops only itself; the player stays usable for the next one.
                ASSERT_EQ(std::string(e.what()).rfind(name + ": ", 0), 0u) << e.what();
            }
        }
    }
}
void play_mux(const Bytes& b, const std::string& name) {
    const auto mux = std::make_shared<const vlm::formats::MuxFile>(vlm::formats::read_mux(b, name));
    vlm::formats::mux_sound(*mux);
    vlm::formats::MuxPlayer player(mux);
    // The guard bounds a player that keeps throwing or never reports its end. After an error the
    // loop simply asks for the next frame.
    for (int guard = 0; guard < 1000; ++guard) {
        try {
            if (!player.next_frame()) break;
        } catch (const vlm::formats::FormatError& e) {
            ASSERT_EQ(std::string(e.what()).rfind(name, 0), 0u) << e.what();
        }
    }
}
void play_adlm(const Bytes& b, const std::string& name) {
    vlm::formats::AdlibPlayer player(vlm::formats::read_adlib_song(b, name), false);
    std::vector<std::int16_t> samples(4096);
    // Playback stops after 8 * 4096 = 32768 samples, so the test ends even when a changed byte has
    // made the song very long.
    for (int i = 0; i < 8; ++i)
        player.render(samples);
}

// The bytes must form an intact file: the truncation test reads them once outside any handler, and
// the damaged copies are made from them.
struct Sample {
    const char* name;
    Bytes bytes;
    Reader reader;
};

std::vector<Sample> samples() {
    const Bytes picture(16 * 8, 3);
    FlicSpec flic;
    flic.records = {{{{4, flic_colours(0, Bytes(48, 0x40))}, {15, flic_byte_run(picture, 16, 8)}}},
                    {{{7, flic_word_delta(picture, Bytes(16 * 8, 4), 16, 8)}, {12, {0, 0, 1, 0, 1, 2, 0x03, 5, 6, 7}}}},
                    {{{16, Bytes(16 * 8, 1)}, {11, flic_colours(3, Bytes(6, 1))}}}};
    const Bytes control = MuxControlWriter().bits("0010").nibble(3).nibble(0).bits("0").bytes();
    // The control length is taken before the three bytes are appended below, so it does not count
    // them.
    Bytes plain_record = mux_record(0, 2, static_cast<std::uint32_t>(control.size()), 3, control);
    plain_record.insert(plain_record.end(), {1, 2, 3});
    Bytes packed;
    append32(packed, 0xA0000000u);
    packed.push_back(0x40);
    packed.insert(packed.end(), {0, 0, 0, 0, 7, 1});
    const MuxSpec mux{8,
                      4,
                      11932,
                      8000,
                      {{{0x70, Bytes(768, 0x80)}, {0x6F, plain_record}, {6, {1, 2, 3}}},
                       {{0x64, mux_record(4, 0, 4, 3, packed)}, {7, {9}}}}};
    const std::array<std::uint8_t, 13> instrument = {0, 0x9A, 0x21, 6, 1, 0xF2, 0x35, 0x45, 0x31, 0, 2, 0xE3, 0x47};
    AdlmSpec song{
        {instrument},
        {{0, {0x01, 0x02, 0x00, 0x03, 0x00, 0x82, 0x45, 0x04, 0x10, 0x85, 0x05, 0x80}}, {7, {0x82, 0x30, 0x00}}}};
    song.melodic = false;
    Bytes wav = vlm::formats::write_wav({8000, 2, {1, 2, 3, 4, -5, -6}});
    // The type 9 block in the VOC entry must match the format set by the type 8 block, because the
    // reader refuses a change. Time constant 0xD414 in stereo gives 256000000 / (2 * (65536 -
    // 54292)) = 11383 Hz, and the type 9 rate bytes 0x77, 0x2C are 0x2C77 = 11383.
    return {
        {"A.VOC",
         // The loop holds no sound: a corrupted count must meet the block or text budget, not the
         // sample cap, which would take half a gigabyte to reach.
         voc_file({{8, {0x14, 0xD4, 0, 1}},
                   voc_sound(0, {1, 2}),
                   {3, {9, 0, 0xA6}},
                   voc_repeat(2),
                   {5, {'t'}},
                   {7, {}},
                   {9, {0x77, 0x2C, 0, 0, 16, 2, 4, 0, 0, 0, 0, 0, 1, 2, 3, 4}}}),
         read_voc_bytes},
        {"A.WAV", wav, read_wav_bytes},
        {"A.FLC", flic_file(flic), play_flic},
        {"A.MUX", mux_file(mux), play_mux},
        {"A.ADL", adlm_file(song), play_adlm},
    };
}

void expect_only_format_errors(const Sample& s, const Bytes& bytes, const std::string& what) {
    try {
        s.reader(bytes, s.name);
    } catch (const vlm::formats::FormatError& e) {
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test.
        EXPECT_EQ(std::string(e.what()).rfind(s.name, 0), 0u) << what << ": " << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

TEST(SoundReaders, TruncatedFilesFailCleanly) {
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        s.reader(s.bytes, s.name); // the intact file reads
        // The cuts run from the empty file to one byte short of the whole.
        for (std::size_t n = 0; n < s.bytes.size(); ++n)
            expect_only_format_errors(s, Bytes(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                                      "first " + std::to_string(n) + " bytes");
    }
}

TEST(SoundReaders, CorruptedFilesFailCleanly) {
    // The fixed seed repeats the same damage on each run, so a reported round number can be
    // reproduced. One state serves all samples, so reordering them or changing the round count
    // changes the damage.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainders are taken.
        return state >> 8;
    };
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        for (int round = 0; round < 400; ++round) {
            Bytes b = s.bytes;
            const int flips = 1 + static_cast<int>(next() % 4);
            for (int f = 0; f < flips; ++f) {
                const std::size_t at = next() % b.size();
                // Extremes find more size-field faults than random values.
                const std::uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, static_cast<std::uint8_t>(next())};
                // Positions may coincide and the new value may equal the old one, so a round can
                // leave the file intact; that is why a normal return is accepted.
                b[at] = values[next() % 5];
            }
            expect_only_format_errors(s, b, "round " + std::to_string(round));
        }
    }
}

} // namespace
