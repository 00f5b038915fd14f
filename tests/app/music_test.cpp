/*
 * These tests cover how sound files are found by name and which music the calendar asks for.
 * SoundLibrary turns a data set into clips, tracks and songs, and logs what it found.
 * MusicDirector plays nothing itself here: each call returns a MusicAction and updates its current
 * number, and the tests check both. Its state carries over from call to call, so the lines of a
 * test cannot be reordered freely. The number passed last to most calls, such as 40 or 80, is the
 * game speed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/audio/music_director.hpp>
#include <vlm/app/audio/sound_library.hpp>
#include <vlm/sim/clock.hpp>

#include "log_capture.hpp"

using namespace vlm::app::audio;
using vlm::viewer::AssetFile;
using vlm::viewer::AssetKind;

namespace {

// Sets only the fields listed here. The season follows from the month, but the weekday is taken as
// given and not checked against the date.
vlm::sim::GameState at(int year, int month, int day, int hour, int weekday) {
    vlm::sim::GameState state;
    state.year = static_cast<std::uint16_t>(year);
    state.month = static_cast<std::uint16_t>(month);
    state.day = static_cast<std::uint16_t>(day);
    state.hour = static_cast<std::uint16_t>(hour);
    state.weekday = static_cast<std::uint16_t>(weekday);
    state.season = vlm::sim::clock::season_of(static_cast<unsigned>(month));
    return state;
}

// The path and key are built before name is moved into the file, because a moved-from string can
// no longer be relied on. The same holds for edition, which the path also uses.
AssetFile file(std::string name, AssetKind kind, std::string edition = {}) {
    AssetFile f;
    f.path = "/data/" + edition + "/" + name;
    f.key = vlm::viewer::upper_ascii(name);
    f.name = std::move(name);
    f.kind = kind;
    f.edition = std::move(edition);
    return f;
}

} // namespace

// A track's number is one less than the number in its file name, so TRACK02 gives 1 and TRACK01
// gives none. One to three digits are accepted. Songs keep their number, from 1 to 12. Letter case
// does not matter.
TEST(SoundLibrary, NumberRules) {
    struct Case {
        const char* name;
        std::optional<int> track, song;
    };
    // clang-format off
    const Case cases[] = {
        {"TRACK02.FLAC",   1,            std::nullopt},
        {"track02.flac",   1,            std::nullopt},
        {"TRACK2.FLAC",    1,            std::nullopt},
        {"TRACK002.FLAC",  1,            std::nullopt},
        {"TRACK13.FLAC",   12,           std::nullopt},
        {"TRACK14.FLAC",   13,           std::nullopt},
        {"TRACK01.FLAC",   std::nullopt, std::nullopt},
        {"TRACK00.FLAC",   std::nullopt, std::nullopt},
        {"TRACK.FLAC",     std::nullopt, std::nullopt},
        {"TRACK0002.FLAC", std::nullopt, std::nullopt},
        {"TRACK0A.FLAC",   std::nullopt, std::nullopt},
        {"TRACK02.OGG",    std::nullopt, std::nullopt},
        {"NW1.ADD",        std::nullopt, 1},
        {"nw11.add",       std::nullopt, 11},
        {"NW12.ADD",       std::nullopt, 12},
        {"NW0.ADD",        std::nullopt, std::nullopt},
        {"NW13.ADD",       std::nullopt, std::nullopt},
        {"NW123.ADD",      std::nullopt, std::nullopt},
        {"NW.ADD",         std::nullopt, std::nullopt},
        {"NW-1.ADD",       std::nullopt, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both parsers see every name, so each must also reject the other's files.
        EXPECT_EQ(track_number(c.name), c.track);
        EXPECT_EQ(song_number(c.name), c.song);
    }
}

// Of the FLAC files, cd-de has two usable ones, numbers 1 and 12. cd-en has only number 2, since
// TRACK01 has no number. Tracks of the two are not mixed, while clips and songs may come from
// different editions.
TEST(SoundLibrary, FromDataSetKeepsOneEditionsTracks) {
    const vlm::test::LogCapture log;
    vlm::viewer::DataSet data;
    data.root = "/data";
    data.files.push_back(file("ENTRBANK.VOC", AssetKind::voc_sound, "cd-de"));
    data.files.push_back(file("entrbank.voc", AssetKind::voc_sound, "cd-en"));
    data.files.push_back(file("M1.CD", AssetKind::voc_sound, "cd-de"));
    data.files.push_back(file("TRACK02.FLAC", AssetKind::flac_track, "cd-de"));
    data.files.push_back(file("TRACK03.FLAC", AssetKind::flac_track, "cd-en"));
    data.files.push_back(file("TRACK13.FLAC", AssetKind::flac_track, "cd-de"));
    data.files.push_back(file("TRACK01.FLAC", AssetKind::flac_track, "cd-en"));
    data.files.push_back(file("NW3.ADD", AssetKind::other, "floppy"));
    data.files.push_back(file("NW3.ADD", AssetKind::other, "cd-de"));
    data.files.push_back(file("NW4.ADD", AssetKind::picture_256, "cd-de"));

    const SoundLibrary library = SoundLibrary::from_data_set(data);
    // Three clip files make two clips, because the two spellings of ENTRBANK.VOC share one
    // upper-case key. The one listed first is kept, as the path below shows.
    EXPECT_EQ(library.clips.size(), 2u);
    ASSERT_NE(library.clip_path("EntrBank.voc"), nullptr);
    EXPECT_EQ(*library.clip_path("ENTRBANK.VOC"), "/data/cd-de/ENTRBANK.VOC");
    EXPECT_EQ(library.clip_path("DIGIT1.VOC"), nullptr);
    EXPECT_EQ(library.tracks.size(), 2u);
    ASSERT_NE(library.track_path(12), nullptr);
    EXPECT_EQ(library.track_path(2), nullptr); // the other edition's track
    ASSERT_NE(library.song_path(3), nullptr);
    // The first file listed wins here as well, although its edition is not the one the tracks come
    // from.
    EXPECT_EQ(*library.song_path(3), "/data/floppy/NW3.ADD");
    // NW4.ADD has a fitting name, but its kind is a picture, so it is not taken as a song.
    EXPECT_EQ(library.song_path(4), nullptr);
    EXPECT_EQ(log.lines_with("sound data: 2 clips, 2 music tracks (edition cd-de), 1 AdLib songs").size(), 1u);
    EXPECT_TRUE(log.lines_with("no CD-audio tracks").empty());
}

TEST(SoundLibrary, SongsAloneAndNothing) {
    const vlm::test::LogCapture log;
    vlm::viewer::DataSet data;
    data.root = "/floppy";
    data.files.push_back(file("NW1.ADD", AssetKind::other));
    const SoundLibrary songs = SoundLibrary::from_data_set(data);
    EXPECT_EQ(songs.songs.size(), 1u);
    EXPECT_EQ(log.lines_with("sound data: 0 clips, 0 music tracks, 1 AdLib songs").size(), 1u);
    // This has to be checked before the second load, because the same log capture then receives
    // the warning. Songs alone are enough to keep it away.
    EXPECT_TRUE(log.lines_with("no CD-audio tracks").empty());

    data.files.clear();
    const SoundLibrary none = SoundLibrary::from_data_set(data);
    EXPECT_TRUE(none.clips.empty() && none.tracks.empty() && none.songs.empty());
    EXPECT_EQ(log.lines_with("no CD-audio tracks in /floppy (import a CD edition with audio): the game plays no music")
                  .size(),
              1u);
}

TEST(MusicDirector, PlayRules) {
    const vlm::test::LogCapture log;
    MusicDirector d;
    // While the music is off, with current at 0, play() starts nothing. set_season_music() is what
    // turns it on.
    EXPECT_EQ(d.play(3, 40), MusicAction::none);
    EXPECT_EQ(d.current, 0);
    EXPECT_EQ(d.set_season_music(3, 40), MusicAction::start);
    EXPECT_EQ(d.current, 3);
    EXPECT_EQ(d.set_season_music(13, 40), MusicAction::none);
    EXPECT_EQ(d.play(-1, 40), MusicAction::none);
    EXPECT_EQ(d.current, 3);
    EXPECT_EQ(log.lines_with("music_play(13) out of range 0..12; ignored").size(), 1u);
    EXPECT_EQ(log.lines_with("music_play(-1) out of range 0..12; ignored").size(), 1u);

    // Speed 62 is the first at which music 8 is held back: the action is restart_at_end and the
    // current number stays. At 61 it starts. Music 4 starts even at 80, so the limit does not
    // apply to every number.
    EXPECT_EQ(d.play(8, 62), MusicAction::restart_at_end);
    EXPECT_EQ(d.current, 3);
    EXPECT_EQ(d.play(8, 61), MusicAction::start);
    EXPECT_EQ(d.play(4, 80), MusicAction::start);
    EXPECT_EQ(d.current, 4);

    EXPECT_EQ(d.set_season_music(0, 40), MusicAction::stop);
    EXPECT_EQ(d.current, 0);
    EXPECT_EQ(d.play(0, 40), MusicAction::none);
}

TEST(MusicDirector, PausesAndSongEnd) {
    MusicDirector d;
    d.set_season_music(2, 40);
    // Playing song 0 turns the music off and keeps the interrupted number in saved for
    // resume_music().
    EXPECT_EQ(d.play_song(0, 40), MusicAction::stop);
    EXPECT_EQ(d.play_song(0, 40), MusicAction::none); // off already; the first saved number stays
    EXPECT_EQ(d.saved, 2);
    EXPECT_EQ(d.resume_music(40), MusicAction::start);
    EXPECT_EQ(d.current, 2);
    EXPECT_EQ(d.resume_music(40), MusicAction::none);

    // A one-shot song resumed at high speed keeps the music on at 1.
    d.play_song(0, 40);
    // Set by hand, as if the pause had interrupted song 11.
    d.saved = 11;
    EXPECT_EQ(d.resume_music(80), MusicAction::restart_at_end);
    EXPECT_EQ(d.current, 1);

    d.season_track = 3;
    d.current = 11;
    // A finished one-shot song gives way to the season's track. When the season's track itself
    // ends, or end_music does, nothing new is started.
    EXPECT_EQ(d.song_ended(), MusicAction::start);
    EXPECT_EQ(d.current, 3);
    EXPECT_EQ(d.song_ended(), MusicAction::none);
    d.current = end_music;
    EXPECT_EQ(d.song_ended(), MusicAction::none);
}

TEST(MusicDirector, CalendarTicks) {
    MusicDirector d;
    // The first tick only records the hour.
    EXPECT_EQ(d.on_tick(at(1950, 2, 28, 23, 1), 40), MusicAction::none);
    EXPECT_EQ(d.season_track, 4);
    // The ticks so far only set season_track. The music must be on before the calendar can change
    // it, so the test sets the number directly.
    d.current = 4;
    EXPECT_EQ(d.on_tick(at(1950, 2, 28, 23, 1), 40), MusicAction::none); // same hour
    // The month change moves the season's track from 4 to 1, and the new hour lets the tick act on
    // it.
    EXPECT_EQ(d.on_tick(at(1950, 3, 1, 0, 2), 40), MusicAction::start);
    EXPECT_EQ(d.current, 1);

    // Christmas morning and back.
    EXPECT_EQ(d.start_game(at(1950, 12, 24, 23, 6), 40, true), MusicAction::start);
    EXPECT_EQ(d.current, 4);
    d.on_tick(at(1950, 12, 25, 8, 0), 40);
    EXPECT_EQ(d.current, christmas_music);
    d.on_tick(at(1950, 12, 26, 0, 1), 40);
    EXPECT_EQ(d.current, 4);

    // The evening song on weekday 4, gone when the week turns; not even requested when fast.
    d.start_game(at(1951, 5, 10, 18, 4), 40, true);
    EXPECT_EQ(d.on_tick(at(1951, 5, 10, 19, 4), 40), MusicAction::start);
    EXPECT_EQ(d.current, evening_music);
    EXPECT_TRUE(d.evening_song);
    d.on_tick(at(1951, 5, 14, 0, 0), 40);
    EXPECT_EQ(d.current, 1);
    EXPECT_FALSE(d.evening_song);
    d.on_tick(at(1951, 5, 17, 18, 4), 70);
    EXPECT_EQ(d.on_tick(at(1951, 5, 17, 19, 4), 70), MusicAction::none);
    // The flag stays false because the song was not requested at this speed. A holiday song
    // differs: its flag is set even when fast, as FastHolidaySong checks.
    EXPECT_FALSE(d.evening_song);

    // An Easter Monday is a holiday: music 8, replaced by the season music the next midnight.
    d.start_game(at(1953, 4, 13, 23, 6), 40, true);
    d.on_tick(at(1953, 4, 14, 0, 0), 40);
    EXPECT_EQ(d.current, holiday_music);
    EXPECT_TRUE(d.holiday_song);
    d.on_tick(at(1953, 4, 15, 0, 1), 40);
    EXPECT_EQ(d.current, 1);
    EXPECT_FALSE(d.holiday_song);

    // Music off: nothing the calendar asks for plays.
    d.start_game(at(1953, 12, 25, 7, 3), 40, false);
    EXPECT_EQ(d.on_tick(at(1953, 12, 25, 8, 3), 40), MusicAction::none);
    EXPECT_EQ(d.current, 0);
}

// At speed 80 the holiday song cannot start in either case. The switch only decides whether the
// request still yields restart_at_end or nothing. April's track 1 stays current and the holiday is
// noted both times.
TEST(MusicDirector, FastHolidaySong) {
    for (const bool no_fast : {false, true}) {
        SCOPED_TRACE(no_fast);
        MusicDirector d;
        d.no_fast_holiday_song = no_fast;
        d.start_game(at(1953, 4, 13, 23, 6), 80, true);
        const MusicAction action = d.on_tick(at(1953, 4, 14, 0, 0), 80);
        EXPECT_EQ(action, no_fast ? MusicAction::none : MusicAction::restart_at_end);
        EXPECT_EQ(d.current, 1);
        EXPECT_TRUE(d.holiday_song);
    }
}
