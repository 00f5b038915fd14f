/*
 * Plays clips, speech and video sound on the effects channel, and ties the director's music
 * decisions to the game's calls. update is the heartbeat: it notices a changed mod selection,
 * collects a finished decode, keeps the music fed and moves speech on by one clip. Loaded clips
 * and failed lookups are cached until the mods change. decode_music is the part that runs on a
 * worker thread; it works on its own job and hands everything back in a Decoded.
 */
#include <vlm/app/audio/sound_board.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/content/cd_audio.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/content/sound.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/voc.hpp>
#include <vlm/platform/audio.hpp>
#include <vlm/viewer/data_set.hpp>

namespace vlm::app::audio {
namespace {

std::string upper(std::string_view name) {
    return viewer::upper_ascii(name);
}

/// The whole file, refused by its size above `limit` before a byte of it is read.
std::vector<std::uint8_t> read_sound_file(const std::filesystem::path& path, std::uint64_t limit) {
    save::BoundedRead read = read_player_file(path, limit, save::OverLimit::read_nothing);
    if (read.error) throw std::runtime_error("cannot open " + log::path_text(path));
    if (read.over_limit)
        throw std::runtime_error(
            fmt::format("cannot open {}: {} bytes, more than the limit of {}", log::path_text(path), read.size, limit));
    return std::move(read.bytes);
}

} // namespace

bool ModSounds::has_music() {
    for (int number = 1; number <= max_music; ++number)
        if (music(number)) return true;
    return false;
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    return read_sound_file(path, max_sound_file_bytes);
}

// Tries the mod's file first and the CD track second. Failures that are standard exceptions are
// returned as text, in mod_rejected or error, and both a refusal and good CD samples can come back
// together. The copied generation numbers let take_decoded recognise a stale result.
Decoded decode_music(const MusicJob& job) {
    Decoded result;
    result.track = job.track;
    result.mod_generation = job.mod_generation;
    result.source_generation = job.source_generation;
    if (job.mod_file) {
        std::string label = job.mod_file->source.display_name();
        try {
            ModMusicRead read = job.mod_file->read ? job.mod_file->read() : ModMusicRead{};
            if (!read.file) {
                if (!read.refused.source.path.empty()) label = read.refused.source.display_name();
                throw std::runtime_error(read.refused.reason.empty() ? std::string("cannot be read")
                                                                     : read.refused.reason);
            }
            label = read.file->source.display_name();
            formats::PcmSound sound = content::decode_sound_file(read.file->bytes, read.file->kind, label);
            // Frees the file's bytes before the conversion needs memory of its own; the label was
            // copied out above.
            read.file.reset();
            if (auto problem = content::check_sound_format(sound)) throw std::runtime_error(*problem);
            // Taken now because to_cd_audio replaces the sound, and the message below reports the
            // original figures.
            const std::size_t frames = sound.samples.size() / sound.channels;
            const std::uint32_t rate = sound.rate;
            sound = content::to_cd_audio(sound);
            // A file of a few frames above 44,100 Hz passes the check and still converts to nothing.
            if (sound.samples.empty())
                throw std::runtime_error(
                    fmt::format("too short: {} frames at {} Hz give no sample at 44,100 Hz", frames, rate));
            result.gain = content::normalize_loudness(sound, default_loudness);
            result.samples = std::move(sound.samples);
            result.mod_label = label;
            return result;
        } catch (const std::exception& error) {
            result.mod_rejected = fmt::format("{} ({})", error.what(), label);
            result.gain = 1.0;
            // The CD decoder below appends to this vector, so nothing of the mod's track may
            // remain in it.
            result.samples.clear();
        }
    }
    if (!job.cd_path) {
        result.error = "no CD track to fall back to";
        return result;
    }
    try {
        const std::vector<std::uint8_t> flac = read_file_bytes(*job.cd_path);
        // No track of a disc is longer than the disc can hold.
        content::decode_flac_memory(
            flac,
            [&](std::span<const std::uint8_t> pcm) {
                // The decoder delivers bytes in pieces, low byte first: 0x34, 0x12 becomes 0x1234,
                // and 0xFF, 0xFF becomes -1.
                const std::size_t start = result.samples.size();
                result.samples.resize(start + pcm.size() / 2);
                for (std::size_t i = 0; i < pcm.size() / 2; ++i)
                    result.samples[start + i] = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
            },
            std::uint64_t{content::cd_track_sector_limit} * 588);
    } catch (const std::exception& error) {
        // Drops the part decoded before the error, so a broken track is not played up to the
        // break.
        result.samples.clear();
        result.error = fmt::format("{} ({})", error.what(), log::path_text(*job.cd_path));
    }
    return result;
}

SoundBoard::SoundBoard(SoundLibrary sounds, AudioSink* output) : library(std::move(sounds)), sink(output) {
    if (!sink) VLM_LOG("audio", info, "no audio output: sound and music stay silent");
}

SoundBoard::~SoundBoard() {
    wait_for_pending();
}

void SoundBoard::wait_for_pending() {
    // get also empties the future, so valid is false afterwards and start_track may launch the
    // next job.
    if (pending.valid()) pending.get();
    pending_track = 0;
}

// Null means no mods. The pointer is borrowed, and its generation is stored here so that
// check_mod_generation reports only later changes.
void SoundBoard::set_mod_sounds(ModSounds* sounds) {
    mod_sounds = sounds;
    mod_generation = sounds ? sounds->generation() : 0;
    clip_cache.clear();
    missing_clips.clear();
}

void SoundBoard::set_volumes(int music, int effects) {
    music = std::clamp(music, 0, 100);
    effects = std::clamp(effects, 0, 100);
    // Starting and stopping depend on crossing zero: 0 to 40 starts the current music, 40 to 70
    // only changes the gain. The new volume is stored first because start_track refuses to play at
    // 0.
    const int old_music = music_volume;
    music_volume = music;
    effects_volume = effects;
    if (sink) {
        sink->set_volume(Channel::music, static_cast<float>(music) / 100.0f);
        sink->set_volume(Channel::effects, static_cast<float>(effects) / 100.0f);
    }
    if (effects == 0) stop_speech();
    if (music > 0 && old_music <= 0 && restart_delay_us < 0) start_track(director.current);
    if (music == 0 && old_music > 0) stop_music();
    VLM_LOG("audio", debug, "volumes: music {}, effects {}", music, effects);
}

// The hooks capture this board, so they must not be called after it is gone. play_clip clears
// voice_playing and the hook then sets it from the result, so a later ordinary clip ends the
// voice's claim to the channel.
ui::VoiceHooks SoundBoard::voice_hooks() {
    ui::VoiceHooks hooks;
    hooks.play = [this](const std::string& name) { voice_playing = play_clip(name); };
    hooks.playing = [this] { return voice_playing && is_speaking(); };
    hooks.stop = [this] { stop_speech(); };
    return hooks;
}

// The result points into clip_cache and must not be kept past a clearing of it. A failed name goes
// into missing_clips, which saves reading the file again at each request.
const formats::PcmSound* SoundBoard::load_clip(std::string_view name) {
    const std::string key = upper(name);
    if (const auto it = clip_cache.find(key); it != clip_cache.end()) return &it->second;
    if (missing_clips.contains(key)) return nullptr;

    std::optional<formats::PcmSound> data_clip;
    // The data folder's clip is read even if a mod replaces it, because its loudness is the target
    // for the replacement.
    if (const std::filesystem::path* path = library.clip_path(key)) {
        try {
            // A voice file is held to the voice reader's bound, not to a CD track's.
            const std::vector<std::uint8_t> bytes = read_sound_file(*path, formats::max_voc_bytes);
            formats::Voc voc = formats::read_voc(formats::SpanSource(bytes, log::to_utf8(*path)));
            if (voc.sound.samples.empty() || voc.sound.rate == 0) throw std::runtime_error("no sound data");
            // A voice file's time constant can give rates that no output plays.
            if (voc.sound.rate < static_cast<std::uint32_t>(platform::audio_min_rate) ||
                voc.sound.rate > static_cast<std::uint32_t>(platform::audio_max_rate))
                throw std::runtime_error(fmt::format("{} Hz, not playable", voc.sound.rate));
            data_clip = std::move(voc.sound);
        } catch (const std::exception& error) {
            VLM_LOG("audio", warn, "clip {} ({}) cannot be read: {}", key, log::path_text(*path),
                    log::printable(error.what(), 4096));
        }
    }
    if (mod_sounds) {
        if (auto replacement = mod_sounds->sound(key)) {
            // A mod's clip is brought to the loudness of the clip it stands in for.
            double target = default_loudness;
            if (data_clip) {
                const double rms = content::sound_levels(*data_clip).rms;
                // A silent original has no loudness to match, so the default target stays.
                if (rms > 0) target = rms;
            }
            const double gain = content::normalize_loudness(*replacement, target);
            VLM_LOG("audio", debug, "clip {} from a mod, loudness gain {:.2f}", key, gain);
            return &(clip_cache[key] = std::move(*replacement));
        }
    }
    if (data_clip) return &clip_cache.emplace(key, std::move(*data_clip)).first->second;
    missing_clips.insert(key);
    VLM_LOG("audio", info, "clip {} is not in the data folder or cannot be read; silent", key);
    return nullptr;
}

bool SoundBoard::play_clip(std::string_view name) {
    if (!sink || effects_volume < 1) return false;
    const std::string key = upper(name);
    // The same clip asked for twice between two updates sounds once, and the second request still
    // reports success.
    if (key == frame_clip) return true;
    const formats::PcmSound* clip = load_clip(key);
    if (!clip) return false;
    sink->play(Channel::effects, clip->samples, clip->rate, clip->channels);
    frame_clip = key;
    voice_playing = false;
    VLM_LOG("audio", debug, "clip {}", key);
    return true;
}

void SoundBoard::set_season_music(int music) {
    apply_music_action(director.set_season_music(music, speed));
}

void SoundBoard::play_song(int music) {
    apply_music_action(director.play_song(music, speed));
}

void SoundBoard::resume_music() {
    apply_music_action(director.resume_music(speed));
}

// Queues one clip per digit: 407 becomes DIGIT4.VOC, DIGIT0.VOC, DIGIT7.VOC. The music is silenced
// when speech begins, and speech_step brings it back after the last digit.
void SoundBoard::say_number(int number) {
    if (!sink || effects_volume <= 0) return;
    std::vector<std::string> names;
    for (const char c : std::to_string(number))
        names.push_back(fmt::format("DIGIT{}.VOC", c));
    if (!speaking) play_song(0);
    speech_queue = std::move(names);
    speaking = true;
    sink->stop(Channel::effects);
    // Starts the first digit now instead of a frame later; update also clears frame_clip, so that
    // digit is not mistaken for a repeat.
    update(0);
}

// Leaves speaking set on purpose of the flow: the next speech_step finds the queue empty and
// resumes the music.
void SoundBoard::stop_speech() {
    speech_queue.clear();
    voice_playing = false;
    if (sink) sink->stop(Channel::effects);
}

// Anything still queued on the effects channel counts, not just speech.
bool SoundBoard::is_speaking() {
    if (!sink) return false;
    return sink->queued(Channel::effects) > 0 || !speech_queue.empty();
}

bool SoundBoard::supports(MusicSource source) {
    switch (source) {
    case MusicSource::automatic:
        return true;
    case MusicSource::cd:
        return !library.tracks.empty();
    case MusicSource::adlib:
        return !library.songs.empty();
    case MusicSource::mod:
        return !classic && mod_sounds && mod_sounds->has_music();
    }
    return false;
}

void SoundBoard::update(std::int64_t elapsed_us) {
    frame_clip.clear();
    // Must come before the decode is collected, so that a result made under the old mod selection
    // is seen as stale.
    check_mod_generation();
    if (pending.valid() && pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // Cleared before take_decoded, which may start a new job and set the number again.
        pending_track = 0;
        take_decoded(pending.get());
    }
    keep_music_going(elapsed_us);
    speech_step();
}

void SoundBoard::speech_step() {
    // Waits for the channel to drain, then plays one clip per update. As update clears frame_clip
    // first, both fives of 55 are heard; a clip that cannot be loaded is passed over.
    if (!speaking || !sink || sink->queued(Channel::effects) > 0) return;
    if (speech_queue.empty()) {
        speaking = false;
        resume_music();
        return;
    }
    const std::string name = std::move(speech_queue.front());
    speech_queue.erase(speech_queue.begin());
    play_clip(name);
}

void SoundBoard::check_mod_generation() {
    if (!mod_sounds || mod_sounds->generation() == mod_generation) return;
    mod_generation = mod_sounds->generation();
    VLM_LOG("audio", info, "mod selection changed: clips and music are loaded again");
    clip_cache.clear();
    missing_clips.clear();
    silent_tracks.clear();
    music_pcm.clear();
    decoded_track = 0;
    // If this number is still being decoded, start_track just returns, and take_decoded starts it
    // afresh when the stale result arrives.
    if (playing_track != 0) start_track(director.current);
}

void SoundBoard::on_tick(const sim::GameState& state) {
    apply_music_action(director.on_tick(state, speed));
}

void SoundBoard::start_game_music(const sim::GameState& state, bool music_on) {
    apply_music_action(director.start_game(state, speed, music_on));
}

void SoundBoard::play_end_music() {
    apply_music_action(director.play_end_music(speed));
}

void SoundBoard::enter_title() {
    stop_speech();
    // Otherwise the next speech_step would resume the music from before the title.
    speaking = false;
    // End music plays on into the title. Other music is stopped directly, because play returns
    // none when the music is already off, and a restart delay has to go in either case.
    if (director.current != end_music) {
        director.play(0, speed);
        restart_delay_us = -1;
        stop_music();
    }
    director.reset();
}

void SoundBoard::play_video_sound(const formats::PcmSound& sound) {
    if (!sink || effects_volume <= 0 || sound.samples.empty() || sound.rate == 0) return;
    // Empties the speech queue too, or the remaining digits would follow the video's sound.
    stop_speech();
    sink->play(Channel::effects, sound.samples, sound.rate, sound.channels);
    VLM_LOG("audio", debug, "video sound: {} samples at {} Hz", sound.samples.size(), sound.rate);
}

} // namespace vlm::app::audio
