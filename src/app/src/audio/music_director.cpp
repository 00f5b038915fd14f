/*
 * Decides which music number should sound and answers with a MusicAction; it touches no audio
 * device itself. The chosen number stays in current, where 0 means that the music is off, and a
 * caller told to start reads the number from there. Requests go through play, while on_tick turns
 * calendar changes into such requests by comparing the state with the hour and season it saw last.
 * start_game or a first tick sets that baseline.
 */
#include <vlm/app/audio/music_director.hpp>

#include <vlm/core/log.hpp>
#include <vlm/sim/clock.hpp>

namespace vlm::app::audio {

// Packs the date into decimal digits: year 1850, month 3, day 7, hour 19 gives 1850030719. States
// within the same hour share a key, and 32 bits suffice up to year 4294.
std::uint32_t hour_key(const sim::GameState& state) {
    return std::uint32_t{state.year} * 1'000'000u + std::uint32_t{state.month} * 10'000u +
           std::uint32_t{state.day} * 100u + state.hour;
}

int season_music_of(const sim::GameState& state) {
    return sim::clock::season_of(state.month) + 1;
}

bool is_one_shot_song(int music) {
    return music == 6 || music == 8 || music == 9 || music == 11;
}

// Once current is 0, play alone cannot turn the music on again; set_season_music and resume_music
// first put a nonzero number into current to get past that test.
MusicAction MusicDirector::play(int music, int speed) {
    // A negative number becomes a huge unsigned one, so a single comparison rejects both ends of
    // the range.
    if (static_cast<unsigned>(music) > static_cast<unsigned>(max_music)) {
        VLM_LOG("audio", warn, "music_play({}) out of range 0..{}; ignored", music, max_music);
        return MusicAction::none;
    }
    if (current == 0) {
        if (music != 0) VLM_LOG("audio", trace, "music {} ignored: the music is off", music);
        return MusicAction::none;
    }
    if (music == 0) {
        current = 0;
        return MusicAction::stop;
    }
    if (speed <= fast_speed || !is_one_shot_song(music)) {
        current = music;
        return MusicAction::start;
    }
    VLM_LOG("audio", debug, "music {} dropped at speed {} (> {}); {} replays at its end", music, speed, fast_speed,
            current);
    return MusicAction::restart_at_end;
}

MusicAction MusicDirector::set_season_music(int music, int speed) {
    if (music >= 1 && music <= max_music) current = music;
    return play(music, speed);
}

MusicAction MusicDirector::play_song(int music, int speed) {
    // A song requested during another song keeps the number saved first, so resume_music returns
    // to the music before the whole chain.
    if (!saved) saved = current;
    return play(music, speed);
}

MusicAction MusicDirector::resume_music(int speed) {
    if (!saved) return MusicAction::none;
    const int music = *saved;
    saved.reset();
    if (music == 0) return MusicAction::none;
    current = 1;
    return play(music, speed);
}

MusicAction MusicDirector::song_ended() {
    // While a number is saved, resume_music decides what follows, so the end of a song changes
    // nothing here.
    if (current == 0 || saved || current == end_music || season_track == 0 || current == season_track)
        return MusicAction::none;
    current = season_track;
    return MusicAction::start;
}

void MusicDirector::reset() {
    evening_song = false;
    holiday_song = false;
    saved.reset();
    last_hour.reset();
}

MusicAction MusicDirector::start_game(const sim::GameState& state, int speed, bool music_on) {
    reset();
    last_hour = hour_key(state);
    last_season = static_cast<std::int16_t>(state.season);
    season_track = season_music_of(state);
    return music_on ? set_season_music(season_track, speed) : play(0, speed);
}

MusicAction MusicDirector::play_end_music(int speed) {
    return play(end_music, speed);
}

MusicAction MusicDirector::on_tick(const sim::GameState& state, int speed) {
    const std::uint32_t key = hour_key(state);
    if (!last_hour) {
        last_hour = key;
        last_season = static_cast<std::int16_t>(state.season);
        season_track = season_music_of(state);
        return MusicAction::none;
    }
    if (key == *last_hour) return MusicAction::none;
    last_hour = key;
    const std::int16_t old_season = last_season;
    last_season = static_cast<std::int16_t>(state.season);
    season_track = season_music_of(state);

    // Every request may decide; the last one that does wins.
    MusicAction result = MusicAction::none;
    const auto request = [&](int music) {
        const MusicAction action = play(music, speed);
        if (action != MusicAction::none) result = action;
    };
    const bool slow = speed <= fast_speed;

    // The old holiday ends before a new one is tested, so on two holidays in a row the later
    // request for holiday music has the last word.
    if (state.hour == 0 && holiday_song) {
        holiday_song = false;
        if (slow) request(season_track);
    }
    if (last_season != old_season) {
        VLM_LOG("audio", debug, "season {} at {}-{:02}-{:02}: music {}", state.season, state.year, state.month,
                state.day, season_track);
        request(season_track);
    }
    if (state.hour == 0 && sim::clock::day_type(state, year_end_break) == sim::clock::holiday) {
        holiday_song = true;
        if (slow || !no_fast_holiday_song) request(holiday_music);
    }
    if (slow && state.weekday == 4 && state.hour == 19) {
        evening_song = true;
        request(evening_music);
    }
    if (evening_song && state.weekday == 0 && state.hour == 0) {
        evening_song = false;
        request(season_track);
    }
    if (state.month == 12) {
        if (state.day == 25 && state.hour == 8) request(christmas_music);
        if (state.day == 26 && state.hour == 0) request(season_track);
    }
    return result;
}

} // namespace vlm::app::audio
