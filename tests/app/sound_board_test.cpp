#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/audio/platform_sink.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/content/sound.hpp>
#include <vlm/formats/voc.hpp>
#include <vlm/formats/wav.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/sim/clock.hpp>

#include "../platform/sdl_environment.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

using namespace vlm::app::audio;
using vlm::formats::PcmSound;

namespace {

/// Keeps what reaches the output; the test drains a channel itself.
class RecordingSink final : public AudioSink {
public:
    struct Call {
        std::string what;
        Channel channel;
        std::size_t samples = 0;
        std::uint32_t rate = 0;
        std::uint16_t channels = 0;
    };

    void play(Channel channel, std::span<const std::int16_t> samples, std::uint32_t rate,
              std::uint16_t channels) override {
        calls.push_back({"play", channel, samples.size(), rate, channels});
        waiting[index(channel)] = samples.size();
    }
    void queue(Channel channel, std::span<const std::int16_t> samples) override {
        calls.push_back({"queue", channel, samples.size()});
        waiting[index(channel)] += samples.size();
    }
    void stop(Channel channel) override {
        calls.push_back({"stop", channel});
        waiting[index(channel)] = 0;
    }
    std::uint64_t queued(Channel channel) override { return waiting[index(channel)]; }
    void set_volume(Channel channel, float gain) override { gains[index(channel)] = gain; }

    void drain(Channel channel) { waiting[index(channel)] = 0; }
    std::vector<Call> plays(Channel channel) const {
        std::vector<Call> found;
        for (const auto& call : calls)
            if (call.what == "play" && call.channel == channel) found.push_back(call);
        return found;
    }

    std::vector<Call> calls;
    std::array<std::uint64_t, 2> waiting{};
    std::array<float, 2> gains{1.0f, 1.0f};

private:
    static std::size_t index(Channel channel) { return channel == Channel::music ? 1 : 0; }
};

/// Mods' sounds and music as a test sets them.
class FakeModSounds final : public ModSounds {
public:
    std::uint64_t generation() const override { return generation_value; }
    std::optional<PcmSound> sound(std::string_view name) override {
        const auto it = sounds.find(std::string(name));
        if (it == sounds.end()) return std::nullopt;
        return it->second;
    }
    std::optional<ModMusic> music(int number) override {
        ++music_lookups;
        const auto it = tracks.find(number);
        if (it == tracks.end()) return std::nullopt;
        ModMusic music;
        music.source = it->second.source;
        music.read = [this, file = it->second] {
            ++reads;
            if (std::this_thread::get_id() == main_thread) ++main_thread_reads;
            ModMusicRead read;
            if (file.bytes.empty())
                read.refused = {file.source, "cannot read it"};
            else
                read.file = file;
            return read;
        };
        return music;
    }

    std::uint64_t generation_value = 1;
    std::map<std::string, PcmSound> sounds;
    std::map<int, ModMusicFile> tracks; ///< a file without bytes is refused when it is read
    int music_lookups = 0;
    std::atomic<int> reads = 0;
    std::atomic<int> main_thread_reads = 0;
    std::thread::id main_thread = std::this_thread::get_id();
};

PcmSound sine(std::uint32_t rate, std::uint16_t channels, double seconds, double amplitude) {
    PcmSound sound;
    sound.rate = rate;
    sound.channels = channels;
    const auto frames = static_cast<std::size_t>(rate * seconds);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c)
            sound.samples.push_back(static_cast<std::int16_t>(std::lround(
                amplitude * 32767.0 * std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(i) / rate))));
    return sound;
}

/// A mod's WAV music file for music `number`, as a mod "Sound Mod" holds it.
ModMusicFile mod_wav(const PcmSound& sound, int number) {
    ModMusicFile music;
    music.bytes = vlm::formats::write_wav(sound);
    music.kind = vlm::content::SoundKind::wav;
    music.source = {"sounds", "Sound Mod", fmt::format("music/TRACK{:02}.wav", number + 1), 1};
    return music;
}

/// A FLAC file of CD audio, `seconds` long, written by our own encoder.
std::string flac_track(double seconds, double amplitude) {
    const PcmSound sound = sine(44100, 2, seconds, amplitude);
    std::vector<std::uint8_t> pcm(sound.samples.size() * 2);
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        pcm[2 * i] = static_cast<std::uint8_t>(sound.samples[i] & 0xff);
        pcm[2 * i + 1] = static_cast<std::uint8_t>((sound.samples[i] >> 8) & 0xff);
    }
    const auto flac = vlm::content::encode_flac(pcm, 0);
    return std::string(flac.begin(), flac.end());
}

/// A data folder of sox-made clips and CD tracks 2 to 5 (music 1 to 4).
struct SoundData {
    SoundData() {
        const auto folder = dir / "data";
        std::filesystem::create_directories(folder);
        const auto voc = [&](const std::string& name, const char* seconds, const char* volume) {
            vlm::test::run_tool_ok({"sox", "-n", "-r", "11025", "-c", "1", "-b", "8", (folder / name).string(), "synth",
                                    seconds, "sine", "440", "vol", volume});
        };
        voc("ENTRBANK.VOC", "0.2", "0.1");
        for (const char* digit : {"3", "0", "5"})
            voc(fmt::format("DIGIT{}.VOC", digit), "0.05", "0.5");
        for (int track = 2; track <= 5; ++track)
            vlm::test::write_file(folder / fmt::format("TRACK{:02}.FLAC", track), flac_track(0.25 * track, 0.3));
        vlm::test::write_file(folder / "NW3.ADD", "not a song");
        data = vlm::viewer::DataSet::scan(folder);
    }
    SoundLibrary library() const { return SoundLibrary::from_data_set(data); }

    vlm::test::TempDir dir;
    vlm::viewer::DataSet data;
};

const SoundData& sound_data() {
    static const SoundData shared;
    return shared;
}

vlm::sim::GameState day(int month, int day_of_month, int hour) {
    vlm::sim::GameState state;
    state.year = 1960;
    state.month = static_cast<std::uint16_t>(month);
    state.day = static_cast<std::uint16_t>(day_of_month);
    state.hour = static_cast<std::uint16_t>(hour);
    state.weekday = 2;
    state.season = vlm::sim::clock::season_of(static_cast<unsigned>(month));
    return state;
}

/// Frames until the running decode has been taken; false after ten seconds.
bool until_decoded(SoundBoard& board) {
    for (int i = 0; i < 2000; ++i) {
        if (!board.pending.valid()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        board.update(5'000);
    }
    return false;
}

} // namespace

TEST(SoundBoard, ClipsStartOncePerFrameAtTheEffectsGain) {
    const vlm::test::LogCapture log("audio=debug");
    RecordingSink sink;
    SoundBoard board(sound_data().library(), &sink);
    board.set_volumes(80, 50);
    EXPECT_EQ(sink.gains[0], 0.5f);
    EXPECT_EQ(sink.gains[1], 0.8f);
    EXPECT_TRUE(board.play_clip("entrbank.voc"));
    EXPECT_TRUE(board.play_clip("ENTRBANK.VOC"));
    ASSERT_EQ(sink.plays(Channel::effects).size(), 1u);
    EXPECT_NEAR(sink.plays(Channel::effects)[0].rate, 11025, 100); // as the Creative Voice time constant gives it
    EXPECT_EQ(sink.plays(Channel::effects)[0].channels, 1u);
    board.update(16'000);
    EXPECT_TRUE(board.play_clip("ENTRBANK.VOC"));
    EXPECT_EQ(sink.plays(Channel::effects).size(), 2u);

    // A clip nobody has is looked for once, until the mods change.
    FakeModSounds mods;
    board.set_mod_sounds(&mods);
    EXPECT_FALSE(board.play_clip("NOPE.VOC"));
    EXPECT_FALSE(board.play_clip("nope.voc"));
    EXPECT_EQ(log.lines_with("clip NOPE.VOC is not in the data folder or cannot be read; silent").size(), 1u);
    mods.generation_value = 2;
    board.update(16'000);
    EXPECT_EQ(log.lines_with("mod selection changed: clips and music are loaded again").size(), 1u);
    EXPECT_FALSE(board.play_clip("NOPE.VOC"));
    EXPECT_EQ(log.lines_with("clip NOPE.VOC is not in the data folder").size(), 2u);

    board.set_volumes(150, -3);
    EXPECT_EQ(board.music_volume, 100);
    EXPECT_EQ(board.effects_volume, 0);
    EXPECT_EQ(log.lines_with("volumes: music 100, effects 0").size(), 1u);
    EXPECT_FALSE(board.play_clip("ENTRBANK.VOC"));
    EXPECT_TRUE(board.supports(MusicSource::automatic));
}

// A voice file over the voice reader's bound stays silent and is never read whole: the bound is
// that of a voice file, not that of a CD track (the file here is sparse).
TEST(SoundBoard, ClipsOverTheVoiceBoundAreRefusedByTheirSize) {
    const vlm::test::LogCapture log("audio=debug");
    vlm::test::TempDir dir;
    const auto folder = dir.path() / "data";
    std::filesystem::create_directories(folder);
    for (const auto& [name, size] :
         {std::pair{"AT.VOC", vlm::formats::max_voc_bytes}, std::pair{"OVER.VOC", vlm::formats::max_voc_bytes + 1}}) {
        vlm::test::write_file(folder / name, "Creative Voice File\x1a");
        std::filesystem::resize_file(folder / name, size);
    }
    RecordingSink sink;
    SoundBoard board(SoundLibrary::from_data_set(vlm::viewer::DataSet::scan(folder)), &sink);
    board.set_volumes(80, 50);
    EXPECT_FALSE(board.play_clip("OVER.VOC"));
    EXPECT_EQ(log.lines_with(fmt::format("clip OVER.VOC ({}) cannot be read: cannot open {}: 16777217 bytes, more "
                                         "than the limit of 16777216",
                                         (folder / "OVER.VOC").string(), (folder / "OVER.VOC").string()))
                  .size(),
              1u);
    // One at the bound is read, and refused for what it holds.
    EXPECT_FALSE(board.play_clip("AT.VOC"));
    EXPECT_EQ(log.lines_with("clip AT.VOC").size(), 2u);
    EXPECT_EQ(log.lines_with("more than the limit").size(), 1u);
}

// A voice file whose time constant gives 1,000,000 Hz reads well but no output plays it: it counts
// as unreadable, is warned about once and stays silent, while a clip at 22,050 Hz plays.
TEST(SoundBoard, ClipsAtARateNoOutputPlaysAreUnreadable) {
    const vlm::test::LogCapture log("audio=debug");
    vlm::test::TempDir dir;
    const auto folder = dir.path() / "data";
    std::filesystem::create_directories(folder);
    for (const auto& [name, rate] : {std::pair{"TURNPAGE.VOC", "1000000"}, std::pair{"GOOD.VOC", "22050"}})
        vlm::test::run_tool_ok(
            {"sox", "-n", "-r", rate, "-c", "1", "-b", "8", (folder / name).string(), "synth", "0.01", "sine", "440"});
    RecordingSink sink;
    SoundBoard board(SoundLibrary::from_data_set(vlm::viewer::DataSet::scan(folder)), &sink);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(board.play_clip("TURNPAGE.VOC"));
        EXPECT_TRUE(board.play_clip("GOOD.VOC"));
        board.update(16'000);
    }
    EXPECT_EQ(log.lines_with(fmt::format("clip TURNPAGE.VOC ({}) cannot be read: 1000000 Hz, not playable",
                                         (folder / "TURNPAGE.VOC").string()))
                  .size(),
              1u);
    EXPECT_EQ(log.lines_with("clip TURNPAGE.VOC is not in the data folder or cannot be read; silent").size(), 1u);
    EXPECT_TRUE(board.missing_clips.contains("TURNPAGE.VOC"));
    const auto plays = sink.plays(Channel::effects);
    ASSERT_EQ(plays.size(), 2u);
    for (const auto& play : plays)
        EXPECT_NEAR(play.rate, 22050, 200); // as the Creative Voice time constant gives it
}

TEST(SoundBoard, ModClipsMatchTheDataClipsLoudness) {
    const vlm::test::LogCapture log("audio=debug");
    RecordingSink sink;
    SoundBoard board(sound_data().library(), &sink);
    FakeModSounds mods;
    mods.sounds["ENTRBANK.VOC"] = sine(22050, 1, 0.2, 0.6);
    mods.sounds["NEW.VOC"] = sine(22050, 1, 0.2, 0.158 * std::sqrt(2.0));
    board.set_mod_sounds(&mods);

    const PcmSound* clip = board.load_clip("entrbank.voc");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->rate, 22050u); // the replacement keeps its own format
    // sox's "vol 0.1" sine has an rms near 0.0707.
    EXPECT_NEAR(vlm::content::sound_levels(*clip).rms, 0.0707, 0.004);
    // Without a data clip the target is the default loudness, here already met.
    ASSERT_NE(board.load_clip("NEW.VOC"), nullptr);
    EXPECT_EQ(log.lines_with("clip NEW.VOC from a mod, loudness gain 1.00").size(), 1u);
    EXPECT_EQ(log.lines_with("clip ENTRBANK.VOC from a mod, loudness gain 0.1").size(), 1u);
}

TEST(SoundBoard, SaysNumbersDigitByDigitAroundTheMusic) {
    const vlm::test::LogCapture log("audio=debug");
    RecordingSink sink;
    SoundBoard board(sound_data().library(), &sink);
    board.start_game_music(day(4, 10, 8), true);
    ASSERT_TRUE(until_decoded(board));
    ASSERT_EQ(board.playing_track, 1);

    board.say_number(305);
    EXPECT_EQ(board.playing_track, 0); // paused for the speech
    EXPECT_EQ(board.director.saved, 1);
    const std::vector<std::string> expected = {"clip DIGIT3.VOC", "clip DIGIT0.VOC", "clip DIGIT5.VOC"};
    for (std::size_t digit = 0; digit < expected.size(); ++digit) {
        SCOPED_TRACE(digit);
        EXPECT_EQ(log.lines_with(expected[digit]).size(), 1u);
        if (digit + 1 < expected.size()) {
            board.update(16'000); // not drained yet: nothing new starts
            EXPECT_TRUE(log.lines_with(expected[digit + 1]).empty());
            EXPECT_TRUE(board.is_speaking());
        }
        sink.drain(Channel::effects);
        board.update(16'000);
    }
    EXPECT_FALSE(board.speaking);
    EXPECT_EQ(board.playing_track, 1); // resumed from memory
    EXPECT_EQ(log.lines_with("music 1 (CD track 2) restarted").size(), 1u);

    // stop_speech drops the rest; the next frame resumes the music.
    board.say_number(30);
    board.stop_speech();
    board.update(16'000);
    EXPECT_FALSE(board.speaking);
    EXPECT_EQ(board.playing_track, 1);
    EXPECT_TRUE(log.lines_with("clip DIGIT0.VOC").size() == 1u);
}

TEST(SoundBoard, SeasonMusicFromCdTracks) {
    const vlm::test::LogCapture log("audio=debug");
    RecordingSink sink;
    SoundBoard board(sound_data().library(), &sink);
    board.speed = 40;
    board.start_game_music(day(4, 30, 8), true);
    EXPECT_EQ(log.lines_with("music 1: source cd (choice auto), speed 40").size(), 1u);
    EXPECT_EQ(log.lines_with("music 1 (CD track 2): decoding ").size(), 1u);
    ASSERT_TRUE(until_decoded(board));
    auto plays = sink.plays(Channel::music);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].rate, 44100u);
    EXPECT_EQ(plays[0].channels, 2u);
    EXPECT_EQ(plays[0].samples, 2u * 44100 / 2); // half a second of stereo
    // Fed again before it runs out, so that it loops.
    const std::uint64_t before = sink.waiting[1];
    board.update(16'000);
    EXPECT_EQ(sink.waiting[1], before + 44100);
    sink.waiting[1] = music_lead_samples;
    board.update(16'000);
    EXPECT_EQ(sink.waiting[1], music_lead_samples);

    board.on_tick(day(6, 30, 23));
    board.on_tick(day(7, 1, 0));
    EXPECT_EQ(board.director.current, 2);
    ASSERT_TRUE(until_decoded(board));
    EXPECT_EQ(board.playing_track, 2);
    EXPECT_EQ(board.decoded_track, 2);

    // The rest of the pass that plays decides when a fast one-shot song gives way again.
    sink.waiting[1] = board.music_pcm.size() * 3 + 44'100;
    board.speed = 80;
    board.apply_music_action(board.director.play(8, board.speed));
    EXPECT_EQ(board.restart_delay_us, 500'000);
    EXPECT_EQ(board.playing_track, 0);
    board.update(499'999);
    EXPECT_EQ(board.playing_track, 0);
    board.update(1);
    EXPECT_EQ(board.playing_track, 2);

    // Music 8 has no track: silent once, and the music is off.
    board.speed = 40;
    board.set_season_music(8);
    EXPECT_EQ(board.director.current, 0);
    EXPECT_EQ(
        log.lines_with("music 8: the cd source has no track for it; silent (no fallback to another source)").size(),
        1u);

    // Volume 0 stops, raising it starts the current music again.
    board.set_season_music(2);
    EXPECT_EQ(board.playing_track, 2);
    board.set_volumes(0, 100);
    EXPECT_EQ(board.playing_track, 0);
    board.set_volumes(60, 100);
    EXPECT_EQ(board.playing_track, 2);

    // The end music plays on across the title screen; other music stops there.
    board.enter_title();
    EXPECT_EQ(board.playing_track, 0);
    EXPECT_EQ(board.director.current, 0);
}

TEST(SoundBoard, ModMusicFallsBackToTheCdTrack) {
    const vlm::test::LogCapture log("audio=debug,mods=debug");
    RecordingSink sink;
    SoundBoard board(sound_data().library(), &sink);
    FakeModSounds mods;
    // 700 s of Ogg Vorbis, longer than music may be.
    vlm::test::TempDir dir;
    const auto long_file = dir / "long.ogg";
    vlm::test::run_tool_ok(
        {"sox", "-n", "-r", "8000", "-c", "1", long_file.string(), "synth", "700", "sine", "440", "vol", "0.3"});
    const std::string ogg = vlm::test::read_file(long_file);
    ModMusicFile long_music;
    long_music.bytes.assign(ogg.begin(), ogg.end());
    long_music.kind = vlm::content::SoundKind::ogg_vorbis;
    long_music.source = {"sounds", "Sound Mod", "music/TRACK03.ogg", 1};
    mods.tracks[2] = long_music;
    mods.tracks[3] = mod_wav(sine(22050, 1, 0.5, 0.5), 3);
    board.set_mod_sounds(&mods);
    EXPECT_TRUE(board.supports(MusicSource::mod));
    EXPECT_EQ(mods.music_lookups, 2);

    board.start_game_music(day(7, 1, 8), true);
    EXPECT_EQ(mods.music_lookups, 3); // the mod's file is looked up once per start
    ASSERT_TRUE(until_decoded(board));
    EXPECT_EQ(mods.reads, 1);
    EXPECT_EQ(mods.main_thread_reads, 0); // the decode job reads it on the worker
    EXPECT_EQ(log.lines_with("music 2: the mod's track is not used: ").size(), 1u);
    EXPECT_EQ(log.lines_with("(Sound Mod: music/TRACK03.ogg); the CD track plays").size(), 1u);
    // The reason names the length limit.
    EXPECT_NE(log.lines_with("music 2: the mod's track is not used: ").front().find("600"), std::string::npos);
    EXPECT_EQ(board.playing_track, 2);
    EXPECT_EQ(board.music_pcm.size(), 2u * 44100 * 3 / 4); // the CD track, 0.75 s

    // A 22,050 Hz mono file becomes 44,100 Hz stereo at the music's loudness.
    board.set_season_music(3);
    EXPECT_EQ(mods.music_lookups, 4);
    ASSERT_TRUE(until_decoded(board));
    EXPECT_EQ(board.playing_track, 3);
    EXPECT_EQ(board.music_pcm.size(), 2u * 44100 / 2);
    EXPECT_EQ(log.lines_with("music 3: Sound Mod: music/TRACK04.wav (loudness gain 0.45)").size(), 1u);

    // Classic runs play no mod music.
    board.set_music_source(MusicSource::automatic, true);
    EXPECT_EQ(log.lines_with("music source: auto (Classic)").size(), 1u);
    EXPECT_FALSE(board.supports(MusicSource::mod));
    EXPECT_EQ(board.choose_source(3), MusicSource::cd);
}

// A file of one frame above 44,100 Hz passes the format check but converts to no sample at all:
// the mod's file is not used and the data's own track plays.
TEST(SoundBoard, ModMusicThatConvertsToNothingFallsBack) {
    for (const std::uint32_t rate : {48000u, 44101u}) {
        SCOPED_TRACE(rate);
        const vlm::test::LogCapture log("audio=debug,mods=debug");
        RecordingSink sink;
        SoundBoard board(sound_data().library(), &sink);
        FakeModSounds mods;
        PcmSound one_frame;
        one_frame.rate = rate;
        one_frame.channels = 1;
        one_frame.samples = {1000};
        mods.tracks[4] = mod_wav(one_frame, 4);
        board.set_mod_sounds(&mods);
        board.set_season_music(4);
        ASSERT_TRUE(until_decoded(board));
        EXPECT_EQ(
            log.lines_with(fmt::format("music 4: the mod's track is not used: too short: 1 frames at {} Hz give "
                                       "no sample at 44,100 Hz (Sound Mod: music/TRACK05.wav); the CD track plays",
                                       rate))
                .size(),
            1u);
        EXPECT_TRUE(log.lines_with("loudness gain").empty());
        EXPECT_TRUE(log.lines_with("cannot decode").empty());
        EXPECT_EQ(board.playing_track, 4);
        EXPECT_EQ(board.music_pcm.size(), 2u * 44100 * 5 / 4); // the CD track, 1.25 s
    }
}

// A mod's file refused by the decode job (unreadable, or converting to nothing) gives way to the
// data's own music: its CD track, or its AdLib song when the data has no CD tracks.
TEST(SoundBoard, RefusedModMusicFallsBackToTheDataMusic) {
    vlm::test::TempDir songs_dir;
    const auto songs = songs_dir / "data";
    std::filesystem::create_directories(songs);
    std::string song(62, '\0');
    song.replace(0, 4, "ADLM");
    song[8] = 62;  // track 0 starts after the header
    song[52] = 62; // so does the instrument table, which is empty
    song.push_back('\x80');
    vlm::test::write_file(songs / "NW2.ADD", song);
    const vlm::viewer::DataSet adlib_data = vlm::viewer::DataSet::scan(songs);

    PcmSound one_frame;
    one_frame.rate = 48000;
    one_frame.channels = 1;
    one_frame.samples = {1000};
    ModMusicFile unreadable;
    unreadable.source = {"sounds", "Sound Mod", "music/TRACK03.wav", 1};
    struct Case {
        const char* what;
        bool cd_tracks;
        ModMusicFile file;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"unreadable, CD tracks", true, unreadable, "cannot read it"},
        {"too short, CD tracks", true, mod_wav(one_frame, 2), "too short: 1 frames at 48000 Hz"},
        {"unreadable, AdLib songs", false, unreadable, "cannot read it"},
        {"too short, AdLib songs", false, mod_wav(one_frame, 2), "too short: 1 frames at 48000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vlm::test::LogCapture log("audio=debug,mods=debug");
        RecordingSink sink;
        SoundBoard board(c.cd_tracks ? sound_data().library() : SoundLibrary::from_data_set(adlib_data), &sink);
        FakeModSounds mods;
        mods.tracks[2] = c.file;
        board.set_mod_sounds(&mods);
        board.set_season_music(2);
        EXPECT_EQ(log.lines_with("music 2: source mod").size(), 1u);
        ASSERT_TRUE(until_decoded(board));
        EXPECT_EQ(mods.main_thread_reads, 0);
        const auto refused = log.lines_with("music 2: the mod's track is not used: " + c.reason);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused.front().find(c.cd_tracks ? "(Sound Mod: music/TRACK03.wav); the CD track plays"
                                                   : "(Sound Mod: music/TRACK03.wav); the AdLib song plays"),
                  std::string::npos)
            << refused.front();
        EXPECT_TRUE(log.lines_with("cannot decode").empty());
        EXPECT_EQ(board.playing_track, 2);
        EXPECT_EQ(board.director.current, 2);
        if (c.cd_tracks) {
            EXPECT_EQ(board.music_pcm.size(), 2u * 44100 * 3 / 4); // the CD track, 0.75 s
        } else {
            EXPECT_NE(board.adlib, nullptr);
            EXPECT_EQ(log.lines_with("music 2: AdLib song NW2.ADD (looping)").size(), 1u);
        }
    }
}

TEST(SoundBoard, SourceChangeDuringADecodeDecodesAgain) {
    const vlm::test::LogCapture log("audio=debug");
    RecordingSink sink;
    SoundBoard board(sound_data().library(), &sink);
    board.start_game_music(day(10, 2, 8), true);
    ASSERT_TRUE(board.pending.valid());
    board.set_music_source(MusicSource::cd, false);
    ASSERT_TRUE(until_decoded(board));
    EXPECT_EQ(log.lines_with("music 3 decoded for an older mod selection or music source; dropped").size(), 1u);
    EXPECT_EQ(log.lines_with("music 3 (CD track 4): decoding").size(), 2u);
    EXPECT_EQ(board.playing_track, 3);

    // A song file that does not parse stays silent, once, without trying the CD track.
    board.set_music_source(MusicSource::adlib, false);
    EXPECT_EQ(board.director.current, 0);
    board.set_season_music(3);
    EXPECT_EQ(log.lines_with("music 3: cannot read AdLib song ").size(), 1u);
    EXPECT_FALSE(board.pending.valid());
    EXPECT_EQ(board.playing_track, 0);
    EXPECT_EQ(log.lines_with("music 3 (CD track 4): decoding").size(), 2u);
    // Choice adlib without a song for the number falls back to the CD tracks.
    EXPECT_EQ(board.choose_source(2), MusicSource::cd);
}

// Music 2 is asked for and its decode starts; music 1 comes back from memory before that decode
// lands. Music 1 must go on looping with its own samples, and a restart at the end of its pass
// must count with its own length.
TEST(SoundBoard, ALateDecodeLeavesTheMusicThatPlays) {
    struct Road {
        const char* name;
        void (*away)(SoundBoard&);
        void (*back)(SoundBoard&);
    };
    const Road roads[] = {
        {"a song while a window is open", [](SoundBoard& b) { b.play_song(2); },
         [](SoundBoard& b) { b.resume_music(); }},
        {"a second music pick", [](SoundBoard& b) { b.set_season_music(2); },
         [](SoundBoard& b) { b.set_season_music(1); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const vlm::test::LogCapture log("audio=debug");
        RecordingSink sink;
        SoundBoard board(sound_data().library(), &sink);
        board.speed = 40;
        board.start_game_music(day(4, 10, 8), true);
        ASSERT_TRUE(until_decoded(board));
        ASSERT_EQ(board.playing_track, 1);
        const std::size_t music_1 = board.music_pcm.size();
        ASSERT_EQ(music_1, 2u * 44100 / 2);

        road.away(board);
        ASSERT_TRUE(board.pending.valid());
        ASSERT_EQ(board.pending_track, 2);
        road.back(board);
        EXPECT_EQ(board.playing_track, 1);
        EXPECT_EQ(log.lines_with("music 1 (CD track 2) restarted").size(), 1u);
        ASSERT_TRUE(until_decoded(board));
        EXPECT_EQ(log.lines_with("music 2 decoded while music 1 is asked for; dropped").size(), 1u);

        EXPECT_EQ(board.playing_track, 1);
        EXPECT_EQ(board.decoded_track, 1);
        sink.waiting[1] = 0;
        board.update(16'000);
        ASSERT_EQ(sink.calls.back().what, "queue");
        EXPECT_EQ(sink.calls.back().samples, music_1);

        // Two passes and a quarter of a second of the third are waiting: the rest is 0.25 s.
        sink.waiting[1] = 2 * music_1 + 22'050;
        board.speed = 80;
        board.apply_music_action(board.director.play(8, board.speed));
        EXPECT_EQ(board.restart_delay_us, 250'000);
    }
}

TEST(SoundBoard, WithoutASink) {
    const vlm::test::LogCapture log;
    SoundBoard board(sound_data().library(), nullptr);
    EXPECT_EQ(log.lines_with("no audio output: sound and music stay silent").size(), 1u);
    EXPECT_FALSE(board.play_clip("ENTRBANK.VOC"));
    EXPECT_FALSE(board.is_speaking());
    board.say_number(12);
    board.start_game_music(day(4, 1, 0), true);
    board.update(16'000);
    EXPECT_EQ(board.playing_track, 0);
    EXPECT_FALSE(board.pending.valid());
    EXPECT_TRUE(board.supports(MusicSource::cd));
    EXPECT_TRUE(board.supports(MusicSource::adlib));
    EXPECT_FALSE(board.supports(MusicSource::mod));
    EXPECT_FALSE(board.supports(static_cast<MusicSource>(9)));
}

TEST(SoundBoard, DecodeTaskErrors) {
    MusicJob job;
    job.track = 4;
    Decoded none = decode_music(job);
    EXPECT_EQ(none.error, "no CD track to fall back to");
    job.cd_path = sound_data().dir / "data" / "TRACK99.FLAC";
    Decoded missing = decode_music(job);
    EXPECT_TRUE(missing.samples.empty());
    EXPECT_EQ(missing.error.rfind("cannot open ", 0), 0u) << missing.error;
    EXPECT_THROW(read_file_bytes(sound_data().dir / "data"), std::runtime_error);
}

TEST(PlatformAudioSink, WithoutADeviceTheGameRunsSilently) {
    // The dummy driver has one device only, so the second output fails; an unknown driver opens none.
    for (const char* driver : {"dummy", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        auto drivers = vlm::test::headless_drivers(driver);
        const vlm::test::LogCapture log;
        vlm::platform::Platform platform(vlm::platform::InitOptions{"velmora", false});
        PlatformAudioSink sink;
        EXPECT_FALSE(sink.has_output());
        EXPECT_EQ(log.lines_with("the game runs without sound").size(), 1u);
        EXPECT_EQ(log.lines_with("no audio output (").size(), 1u);
        const std::vector<std::int16_t> samples(1000, 5);
        EXPECT_NO_THROW({
            sink.play(Channel::effects, samples, 22050, 1);
            sink.queue(Channel::music, samples);
            sink.set_volume(Channel::music, 0.5f);
            sink.stop(Channel::effects);
        });
        EXPECT_EQ(sink.queued(Channel::effects), 0u);
        EXPECT_EQ(sink.queued(Channel::music), 0u);
    }
}

TEST(PlatformAudioSink, DiskDriverPlaysBothChannels) {
    vlm::test::TempDir dir;
    auto drivers = vlm::test::headless_drivers("disk");
    vlm::test::ScopedEnvironment env{{"SDL_DISKAUDIOFILE", (dir / "out.raw").string()}, {"SDL_DISKAUDIODELAY", "1"}};
    const vlm::test::LogCapture log;
    vlm::platform::Platform platform(vlm::platform::InitOptions{"velmora", false});
    PlatformAudioSink sink;
    ASSERT_TRUE(sink.has_output());
    sink.play(Channel::music, std::vector<std::int16_t>(44100, 3), 44100, 2);
    EXPECT_GT(sink.queued(Channel::music), 0u);
    EXPECT_EQ(sink.queued(Channel::effects), 0u);
    // A format the output refuses is logged and the game goes on.
    sink.play(Channel::effects, std::vector<std::int16_t>(100, 1), 7, 1);
    EXPECT_EQ(log.lines_with("audio play failed: ").size(), 1u);
    sink.stop(Channel::music);
    EXPECT_EQ(sink.queued(Channel::music), 0u);
}
