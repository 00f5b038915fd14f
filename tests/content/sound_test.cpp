/*
 * Tests the way of a sound file from its name to playable samples: the kind is taken from the
 * extension, the file is decoded, its format is checked, and it is converted to CD audio or
 * adjusted in loudness. Decoding and format checking are separate steps, so a file can decode well
 * and still be refused for its rate, channels or length. Real files come from sox, while the edge
 * cases use samples built in memory.
 */
#include <vlm/content/sound.hpp>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::content;
using vlm::content::test::error_of;
using vlm::formats::PcmSound;
using vlm::test::read_file;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

/// A sound file made by sox: a tone of `seconds` at the rate and channel count given.
Bytes sox_file(const TempDir& dir, const std::string& name, const std::string& rate, const std::string& channels,
               const std::string& seconds, const std::vector<std::string>& format = {"-b", "16"}) {
    // No dither, so that two files of one tone hold the same samples.
    std::vector<std::string> argv = {"sox", "-D", "-n", "-r", rate, "-c", channels};
    // Callers that write Ogg pass an empty list here, which leaves out the 16-bit option.
    argv.insert(argv.end(), format.begin(), format.end());
    // The output file has to come before "synth", because sox reads what follows the output name
    // as effects.
    argv.insert(argv.end(), {(dir / name).string(), "synth", seconds, "sine", "300"});
    run_tool_ok(argv);
    const std::string text = read_file(dir / name);
    return Bytes(text.begin(), text.end());
}

// The part after the last dot decides, in any case. ".WAV" counts although nothing stands before
// the dot, but "wav" without a dot does not.
TEST(SoundKind, FromTheName) {
    const std::pair<std::string_view, std::optional<SoundKind>> cases[] = {
        {"SOUND.wav", SoundKind::wav},    {"sound.WAV", SoundKind::wav},    {".WAV", SoundKind::wav},
        {"a.ogg", SoundKind::ogg_vorbis}, {"X.Ogg", SoundKind::ogg_vorbis}, {"b.flac", SoundKind::flac},
        {"c.fla", std::nullopt},          {"d.mp3", std::nullopt},          {"wav", std::nullopt},
        {"x.oga", std::nullopt},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(sound_kind_for(name), kind) << name;
    EXPECT_EQ(sound_kind_name(SoundKind::ogg_vorbis), "Ogg Vorbis");
    // A value outside the enum gives "?" rather than failing, so the name can be used in messages
    // without a check.
    EXPECT_EQ(sound_kind_name(static_cast<SoundKind>(7)), "?");
}

TEST(SoundFile, DecodesWhatSoxWrote) {
    TempDir dir;
    const PcmSound wav = decode_sound_file(sox_file(dir, "t.wav", "22050", "1", "0.5"), SoundKind::wav, "t.wav");
    EXPECT_EQ(wav.rate, 22050u);
    EXPECT_EQ(wav.channels, 1u);
    // Half a second at 22050 Hz is 11025 samples.
    EXPECT_EQ(wav.samples.size(), 11025u);

    const PcmSound ogg =
        decode_sound_file(sox_file(dir, "t.ogg", "22050", "2", "0.5", {}), SoundKind::ogg_vorbis, "t.ogg");
    EXPECT_EQ(ogg.rate, 22050u);
    EXPECT_EQ(ogg.channels, 2u);
    // Samples of both channels are counted together, so stereo has twice as many as mono of the
    // same length.
    EXPECT_EQ(ogg.samples.size(), 2 * 11025u);
    // An empty result means that the format is accepted; otherwise it holds the reason.
    EXPECT_EQ(check_sound_format(ogg), std::nullopt);

    // Vorbis at 2000 Hz decodes; the format check then refuses the rate.
    const PcmSound low =
        decode_sound_file(sox_file(dir, "low.ogg", "2000", "1", "1", {}), SoundKind::ogg_vorbis, "low.ogg");
    EXPECT_EQ(check_sound_format(low), "2000 Hz, allowed 4000..48000");

    // 44100 Hz stereo is needed here, since the FLAC decoder takes nothing but CD audio.
    const Bytes flac = sox_file(dir, "t.flac", "44100", "2", "0.25");
    const PcmSound from_flac = decode_sound_file(flac, SoundKind::flac, "t.flac");
    EXPECT_EQ(from_flac.rate, 44100u);
    EXPECT_EQ(from_flac.channels, 2u);
    // FLAC is lossless, so it must give the very samples that the WAV of the same tone holds.
    EXPECT_EQ(from_flac, decode_sound_file(sox_file(dir, "t2.wav", "44100", "2", "0.25"), SoundKind::wav, "t2.wav"));
}

TEST(SoundFile, RefusalsNameTheFile) {
    TempDir dir;
    // The rate alone is wrong here: the format check would allow 48000 Hz, but the FLAC decoder
    // does not. The test compares the start of the message and leaves its end open.
    const Bytes flac48 = sox_file(dir, "hi.flac", "48000", "2", "0.1");
    EXPECT_EQ(error_of([&] { decode_sound_file(flac48, SoundKind::flac, "mods/hi.flac"); })
                  .rfind("mods/hi.flac: FLAC decode failed: stream is 2 channels, 16 bits, 48000 Hz; expected CD audio "
                         "(2, 16, 44100)",
                         0),
              0u);
    const Bytes junk(1000, 0x42);
    EXPECT_EQ(error_of([&] { decode_sound_file(junk, SoundKind::ogg_vorbis, "j.ogg"); }),
              "j.ogg: not an Ogg Vorbis stream");
    // Two Ogg files put end to end form a chained stream, which Ogg itself permits. It is refused
    // because a sound must be a single stream.
    Bytes chained = sox_file(dir, "a.ogg", "22050", "1", "0.2", {});
    const Bytes second = sox_file(dir, "b.ogg", "22050", "1", "0.2", {});
    chained.insert(chained.end(), second.begin(), second.end());
    EXPECT_EQ(error_of([&] { decode_sound_file(chained, SoundKind::ogg_vorbis, "ab.ogg"); }),
              "ab.ogg: 2 logical streams; a sound has exactly one");
    EXPECT_EQ(error_of([&] { decode_sound_file(junk, static_cast<SoundKind>(5), "x"); }), "x: unknown sound file kind");

    // The WAV guard is a second above the longest accepted sound at 48 kHz.
    const PcmSound beyond{4000, 1, std::vector<std::int16_t>(48000u * 601 + 1)};
    // The guard counts samples: 48000 * 601 = 28,848,000, and this sound has one more. At its own
    // rate of 4000 Hz it would last about 7212 s.
    EXPECT_EQ(error_of([&] { decode_sound_file(vlm::formats::write_wav(beyond), SoundKind::wav, "long.wav"); }),
              "long.wav: longer than 600 s");
}

TEST(SoundFormat, Checks) {
    // `samples` is the total over all channels, not the number per channel.
    const auto sound = [](std::uint32_t rate, std::uint16_t channels, std::size_t samples) {
        return PcmSound{rate, channels, std::vector<std::int16_t>(samples)};
    };
    // Length is measured in whole seconds, so 600.9 s counts as 600 and passes while 601 s is
    // refused. One sample in a stereo sound is less than a full frame and counts as none.
    const std::pair<PcmSound, std::optional<std::string>> cases[] = {
        {sound(44100, 3, 30), "3 channels, allowed 1 or 2"},
        {sound(3999, 1, 30), "3999 Hz, allowed 4000..48000"},
        {sound(48001, 2, 30), "48001 Hz, allowed 4000..48000"},
        {sound(4000, 2, 1), "no samples"},
        {sound(4000, 1, 4000 * 601), "601 s long, at most 600 s"},
        {sound(4000, 2, 2 * (4000 * 600 + 3999)), std::nullopt}, // 600.9 s
        {sound(48000, 1, 1), std::nullopt},
    };
    for (const auto& [s, reason] : cases)
        EXPECT_EQ(check_sound_format(s), reason) << s.rate << " " << s.channels;
}

TEST(SoundConversion, ToCdAudio) {
    // One second of stereo must stay one second: 48000 frames become 44100.
    const PcmSound at48{48000, 2, std::vector<std::int16_t>(2 * 48000, 7)};
    const PcmSound cd = to_cd_audio(at48);
    EXPECT_EQ(cd.rate, 44100u);
    EXPECT_EQ(cd.samples.size(), 2 * 44100u);

    const PcmSound mono{44100, 1, {1, -2, 3}};
    // Mono is turned into stereo by writing each sample twice.
    EXPECT_EQ(to_cd_audio(mono).samples, (std::vector<std::int16_t>{1, 1, -2, -2, 3, 3}));
    const PcmSound half{22050, 1, {0, 101}};
    // Doubling the rate puts a new frame between the two old ones: (0 + 101) / 2 = 50.5, rounded
    // to 51. The fourth frame lies past the last input frame and repeats 101.
    EXPECT_EQ(to_cd_audio(half).samples, (std::vector<std::int16_t>{0, 0, 51, 51, 101, 101, 101, 101}));
    // A rate of 0 gives an empty sound, as no length can be worked out from it.
    EXPECT_TRUE(to_cd_audio(PcmSound{0, 2, {1, 2}}).samples.empty());
}

TEST(SoundLoudness, GainIsBounded) {
    // Silence has no level to scale from, so the gain stays 1.0 and the samples are untouched.
    PcmSound silence{44100, 1, std::vector<std::int16_t>(100)};
    EXPECT_EQ(normalize_loudness(silence, 0.2), 1.0);
    EXPECT_EQ(silence.samples, std::vector<std::int16_t>(100));

    // The RMS level is 0.5, so reaching 0.9 would take a gain of 1.8. The peak is already at full
    // scale, and the limit of 0.891 on the peak wins, which makes the sound quieter instead.
    PcmSound loud{44100, 1, {-32768, 0, 0, 0}};
    const double gain = normalize_loudness(loud, 0.9);
    EXPECT_LE(gain, 0.891);
    EXPECT_EQ(loud.samples[0], static_cast<std::int16_t>(-29196)); // -32768 * 0.891, rounded

    PcmSound quiet{44100, 1, {1000, -1000}};
    // Both samples have the same size, so the RMS level is 1000 / 32768. The gain is 3.2768, and
    // 1000 becomes 3276.8, rounded to 3277.
    EXPECT_DOUBLE_EQ(normalize_loudness(quiet, 0.1), 0.1 / (1000 / 32768.0));
    EXPECT_EQ(quiet.samples, (std::vector<std::int16_t>{3277, -3277}));
    const SoundLevels levels = sound_levels(quiet);
    EXPECT_NEAR(levels.peak, 3277 / 32768.0, 1e-12);
    EXPECT_NEAR(levels.rms, 3277 / 32768.0, 1e-12);
    // Rounding left the level at about 0.100006, slightly above the target. The gain is still
    // exactly 1.0, so running the step again does not keep changing the sound.
    EXPECT_EQ(normalize_loudness(quiet, 0.1), 1.0); // already there
}

} // namespace
