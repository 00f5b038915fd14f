#pragma once
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/cd_audio.hpp>

#include <vlm/app/audio/audio_sink.hpp>
#include <vlm/app/audio/mod_sounds.hpp>
#include <vlm/app/audio/music_director.hpp>
#include <vlm/app/audio/music_source.hpp>
#include <vlm/app/audio/sound_library.hpp>
#include <vlm/formats/adlib.hpp>
#include <vlm/formats/wav.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/ui/message_box.hpp>

namespace vlm::app::audio {

/// Decoded music: interleaved stereo at 44,100 Hz.
inline constexpr std::uint32_t music_rate = 44'100;
/// The music channel is kept this many samples ahead (2 s of decoded music).
inline constexpr std::uint64_t music_lead_samples = 176'400;
/// AdLib output is rendered in blocks of this many samples, at most this many blocks a frame.
inline constexpr std::size_t adlib_block_samples = 8'192;
inline constexpr int adlib_blocks_per_frame = 4;
/// The loudness that mod music and clips without a data clip to match are brought to.
inline constexpr double default_loudness = 0.158;
/// The largest sound file read whole: a full CD track of 360,000 sectors of 2,352 bytes.
inline constexpr std::uint64_t max_sound_file_bytes = content::cd_track_byte_limit;

/// What the decode worker needs, all of it copied; the mod's file is read by the worker.
struct MusicJob {
    int track = 0;
    std::optional<std::filesystem::path> cd_path;
    std::optional<ModMusic> mod_file;
    std::uint64_t mod_generation = 0;
    std::uint64_t source_generation = 0;
};

/// The result of one decode.
struct Decoded {
    int track = 0;
    std::uint64_t mod_generation = 0;
    std::uint64_t source_generation = 0;
    std::vector<std::int16_t> samples; ///< interleaved stereo at 44,100 Hz
    std::string error;                 ///< why no samples came; empty on success
    std::string mod_label;             ///< the mod file used: "label: path"
    std::string mod_rejected;          ///< why the mod's file was not used
    double gain = 1.0;                 ///< loudness gain applied to the mod's music
};

/// Reads a whole sound file of the data: regular files only, never waiting on a pipe, at most
/// `max_sound_file_bytes`. Throws std::runtime_error "cannot open {path}..." when it cannot.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

/// The decode task: reads, checks and decodes the mod's file when it is usable, else the CD
/// track. Never throws: every failure ends in the result's texts.
Decoded decode_music(const MusicJob& job);

/// The one sound object of a running game: clips, spoken numbers, message voices, video sound
/// and music chosen by the director, played from CD tracks, AdLib songs or mods. Main thread
/// only; music is decoded on a worker and polled once per frame.
class SoundBoard : public AudioService {
public:
    using Decoded = audio::Decoded;

    /// A null sink plays nothing and answers every call.
    SoundBoard(SoundLibrary library, AudioSink* sink);
    ~SoundBoard() override;
    SoundBoard(const SoundBoard&) = delete;
    SoundBoard& operator=(const SoundBoard&) = delete;

    void set_mod_sounds(ModSounds* sounds);
    /// Each clamped to 0..100.
    void set_volumes(int music, int effects);
    void set_music_source(MusicSource choice, bool classic_run);
    ui::VoiceHooks voice_hooks();

    /// Once per frame with the microseconds since the previous one; never waits.
    void update(std::int64_t elapsed_us);
    /// Once per simulation tick.
    void on_tick(const sim::GameState& state);
    void start_game_music(const sim::GameState& state, bool music_on);
    void play_end_music();
    void enter_title();
    void play_video_sound(const formats::PcmSound& sound);
    void stop_video_sound() { stop_speech(); }
    /// The clip from a mod or the data, cached; null when neither has it.
    const formats::PcmSound* load_clip(std::string_view name);

    bool play_clip(std::string_view name) override;
    void set_season_music(int music) override;
    void play_song(int music) override;
    void resume_music() override;
    void say_number(int number) override;
    void stop_speech() override;
    bool is_speaking() override;
    bool supports(MusicSource source) override;

    MusicSource choose_source(int music);
    /// Starts music n, or turns the music off when no source has it.
    void start_track(int music);
    bool start_adlib(int music);
    void stop_music();
    void pump_adlib();
    void apply_music_action(MusicAction action);

    SoundLibrary library;
    AudioSink* sink = nullptr;
    ModSounds* mod_sounds = nullptr;
    std::uint64_t mod_generation = 0;
    MusicSource music_choice = MusicSource::automatic;
    bool classic = false;
    std::uint64_t source_generation = 0;
    MusicDirector director;
    int speed = 0;
    int music_volume = 100;
    int effects_volume = 100;
    std::map<std::string, formats::PcmSound> clip_cache;
    std::set<std::string> missing_clips;
    std::set<int> silent_tracks;
    std::string frame_clip;
    std::vector<std::string> speech_queue;
    bool speaking = false;
    bool voice_playing = false;
    int playing_track = 0;
    int decoded_track = 0;
    std::vector<std::int16_t> music_pcm;
    std::unique_ptr<formats::AdlibPlayer> adlib;
    std::future<Decoded> pending;
    int pending_track = 0;
    std::int64_t restart_delay_us = -1;

private:
    /// choose_source, keeping the mod's file it looked up for the music.
    MusicSource choose_source(int music, std::optional<ModMusic>& mod_file);
    void check_mod_generation();
    void take_decoded(Decoded result);
    void keep_music_going(std::int64_t elapsed_us);
    void speech_step();
    void wait_for_pending();
};

} // namespace vlm::app::audio
