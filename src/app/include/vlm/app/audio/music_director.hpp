#pragma once
#include <cstdint>
#include <optional>

#include <vlm/sim/game_state.hpp>

namespace vlm::app::audio {

/// What the sound board does after one of the director's decisions.
enum class MusicAction : std::uint8_t {
    none = 0,           ///< nothing
    start = 1,          ///< start the current music
    stop = 2,           ///< cancel a scheduled restart and stop the music
    restart_at_end = 3, ///< stop, and start the current music again once the pass that played would have ended
};

/// The highest music number; 0 means no music.
inline constexpr int max_music = 12;
/// Above this game speed the one-shot songs are not played.
inline constexpr int fast_speed = 61;

/// Music numbers with a fixed role.
inline constexpr int christmas_music = 6;
inline constexpr int holiday_music = 8;
inline constexpr int end_music = 10;
inline constexpr int evening_music = 11;

/// Changes exactly when a new game hour begins.
std::uint32_t hour_key(const sim::GameState& state);
/// The season of the state's month + 1: music 1 to 4.
int season_music_of(const sim::GameState& state);
/// The songs that play once and give way to the season music: 6, 8, 9 and 11.
bool is_one_shot_song(int music);

/// Decides which music number is current from the game's calendar and the player's and the
/// game's requests. It only decides: the sound board carries out each returned action.
class MusicDirector {
public:
    MusicAction play(int music, int speed);
    /// Switches the music on with `music` (1..12), or off with 0.
    MusicAction set_season_music(int music, int speed);
    /// Plays `music` (0 pauses), remembering what played unless something is remembered already.
    MusicAction play_song(int music, int speed);
    /// Returns to the remembered music.
    MusicAction resume_music(int speed);
    /// A one-shot song has finished: back to the season music.
    MusicAction song_ended();
    void reset();
    MusicAction start_game(const sim::GameState& state, int speed, bool music_on);
    MusicAction play_end_music(int speed);
    /// Once per simulation tick; decides only when a new game hour has begun.
    MusicAction on_tick(const sim::GameState& state, int speed);

    int current = 0;
    bool evening_song = false;
    bool holiday_song = false;
    bool year_end_break = true;
    bool no_fast_holiday_song = false;
    std::optional<int> saved;
    std::optional<std::uint32_t> last_hour;
    std::int16_t last_season = 0;
    int season_track = 0;
};

} // namespace vlm::app::audio
