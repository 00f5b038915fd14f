/*
 * Turns the director's decisions into sound on the music channel, from a CD track, a mod's file or
 * an AdLib song. start_track picks the source: AdLib is rendered here block by block, while the
 * other two are decoded by an asynchronous job whose result comes back through take_decoded.
 * keep_music_going has to run regularly, because it refills the queue, loops decoded tracks and
 * counts down a delayed restart. playing_track is 0 while nothing sounds, and restart_delay_us is
 * -1 while no restart is due.
 */
#include <vlm/app/audio/sound_board.hpp>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::app::audio {
namespace {

// A song that does not loop makes its player report finished, which lets keep_music_going hand
// over to the season music. Decoded tracks don't ask this; they are queued again whatever their
// number.
bool adlib_song_loops(int music) {
    return music != 5 && music != 6 && music != 7 && music != 10;
}

} // namespace

void SoundBoard::set_music_source(MusicSource choice, bool classic_run) {
    if (choice == music_choice && classic_run == classic) return;
    music_choice = choice;
    classic = classic_run;
    // A decode already running was started for the old source; the new count makes take_decoded
    // drop its result.
    ++source_generation;
    VLM_LOG("audio", info, "music source: {}{}", music_source_name(choice), classic ? " (Classic)" : "");
    silent_tracks.clear();
    music_pcm.clear();
    // Without this, start_track would take its shortcut for the decoded track and never look at
    // the new source.
    decoded_track = 0;
    if (playing_track != 0) start_track(director.current);
}

MusicSource SoundBoard::choose_source(int music) {
    std::optional<ModMusic> mod_file;
    return choose_source(music, mod_file);
}

// A chosen CD or AdLib source wins only if it has this number; otherwise a mod's file is tried,
// unless the run is classic. The last line names a source even when it lacks the number, and
// start_track then falls silent.
MusicSource SoundBoard::choose_source(int music, std::optional<ModMusic>& mod_file) {
    if (music_choice == MusicSource::cd && library.track_path(music)) return MusicSource::cd;
    if (music_choice == MusicSource::adlib && library.song_path(music)) return MusicSource::adlib;
    if (!classic && mod_sounds) {
        mod_file = mod_sounds->music(music);
        if (mod_file) return MusicSource::mod;
    }
    return library.tracks.empty() ? MusicSource::adlib : MusicSource::cd;
}

// The decoded samples stay in music_pcm, so the same track can start again without a new decode. A
// pending restart delay also stays; callers that want it gone set it to -1 themselves.
void SoundBoard::stop_music() {
    if (playing_track != 0 && sink) sink->stop(Channel::music);
    playing_track = 0;
    adlib.reset();
}

void SoundBoard::start_track(int music) {
    restart_delay_us = -1;
    stop_music();
    if (music == 0 || !sink || music_volume <= 0) return;
    if (music == decoded_track && !music_pcm.empty()) {
        sink->play(Channel::music, music_pcm, music_rate, 2);
        playing_track = music;
        VLM_LOG("audio", debug, "music {} (CD track {}) restarted", music, music + 1);
        return;
    }
    // The decode under way is already for this number, and take_decoded will play it when it
    // lands.
    if (pending.valid() && pending_track == music) return;

    // The lookup only finds the mod's file; the decode job reads and checks it on the worker.
    std::optional<ModMusic> mod_file;
    const MusicSource source = choose_source(music, mod_file);
    VLM_LOG("audio", info, "music {}: source {} (choice {}{}), speed {}", music, music_source_name(source),
            music_source_name(music_choice), classic ? ", Classic" : "", speed);
    if (source == MusicSource::adlib && start_adlib(music)) return;

    MusicJob job;
    job.track = music;
    job.mod_generation = mod_generation;
    job.source_generation = source_generation;
    if (source == MusicSource::mod) job.mod_file = std::move(mod_file);
    // A mod job carries the CD path too, so that decode_music can fall back to the disc's track
    // when the mod's file is refused.
    if (source != MusicSource::adlib)
        if (const std::filesystem::path* path = library.track_path(music)) job.cd_path = *path;
    if (job.cd_path || job.mod_file) {
        // Only one decode runs at a time. This blocks until the earlier one is done and throws its
        // result away.
        wait_for_pending();
        VLM_LOG("audio", info, "music {} (CD track {}): decoding {}", music, music + 1,
                job.mod_file ? job.mod_file->source.display_name() : log::path_text(*job.cd_path));
        pending_track = music;
        pending = std::async(std::launch::async, [job = std::move(job)] { return decode_music(job); });
        return;
    }
    if (library.tracks.empty()) {
        VLM_LOG("audio", debug, "music {}: no CD audio in the data folder; silent", music);
    } else if (silent_tracks.insert(music).second) {
        VLM_LOG("audio", info, "music {}: the {} source has no track for it; silent (no fallback to another source)",
                music, music_source_name(source));
    }
    // With nothing to play, the music counts as off, so later plain requests are ignored until
    // season music is set or a saved number resumes.
    director.current = 0;
}

// Returns true when the number is settled, which includes a song that could not be read and stays
// silent. False means there is no song file, and the caller goes on to its other ways.
bool SoundBoard::start_adlib(int music) {
    const std::filesystem::path* path = library.song_path(music);
    if (!path || silent_tracks.contains(music)) return silent_tracks.contains(music);
    const bool loop = adlib_song_loops(music);
    try {
        const std::vector<std::uint8_t> bytes = read_file_bytes(*path);
        adlib = std::make_unique<formats::AdlibPlayer>(formats::read_adlib_song(bytes, log::to_utf8(path->filename())),
                                                       loop);
    } catch (const std::exception& error) {
        adlib.reset();
        silent_tracks.insert(music);
        VLM_LOG("audio", warn, "music {}: cannot read AdLib song {}: {}; silent", music, log::path_text(*path),
                log::printable(error.what(), 4096));
        director.current = 0;
        return true;
    }
    VLM_LOG("audio", info, "music {}: AdLib song {} ({})", music, log::path_text(path->filename()),
            loop ? "looping" : "once");
    // One block starts the channel; pump_adlib adds the rest in later frames.
    std::vector<std::int16_t> block(adlib_block_samples, 0);
    adlib->render(block);
    sink->play(Channel::music, block, formats::AdlibPlayer::sample_rate, 2);
    playing_track = music;
    return true;
}

// Tops the queue up to music_lead_samples, but renders at most adlib_blocks_per_frame blocks per
// call, which bounds the work done in one frame.
void SoundBoard::pump_adlib() {
    if (!adlib || !sink || adlib->finished()) return;
    std::vector<std::int16_t> block(adlib_block_samples, 0);
    for (int i = 0; i < adlib_blocks_per_frame; ++i) {
        if (sink->queued(Channel::music) >= music_lead_samples) return;
        adlib->render(block);
        sink->queue(Channel::music, block);
    }
}

void SoundBoard::apply_music_action(MusicAction action) {
    switch (action) {
    case MusicAction::none:
        return;
    case MusicAction::start:
        start_track(director.current);
        return;
    case MusicAction::stop:
        restart_delay_us = -1;
        stop_music();
        return;
    case MusicAction::restart_at_end: {
        // An AdLib song simply plays on, with no restart scheduled.
        if (adlib) return;
        std::uint64_t rest = 0;
        // The queue can hold whole repeats behind the pass now playing, and the remainder strips
        // them. With 10,000,000 samples in the track and 10,088,200 queued, 88,200 are left:
        // 44,100 stereo frames, or 1,000,000 microseconds at 44,100 Hz. It must be read before
        // stop_music clears playing_track.
        if (playing_track != 0 && playing_track == decoded_track && sink && !music_pcm.empty())
            rest = sink->queued(Channel::music) % music_pcm.size();
        stop_music();
        // Up to a whole CD track's samples: 64 bits before the division.
        restart_delay_us = static_cast<std::int64_t>((rest / 2) * 1'000'000 / music_rate);
        return;
    }
    }
}

void SoundBoard::take_decoded(Decoded result) {
    const int music = result.track;
    // Without CD tracks a refused mod file gives way to the AdLib song, as when no mod has one.
    const bool adlib_fallback = !result.mod_rejected.empty() && result.samples.empty() && library.tracks.empty();
    if (!result.mod_rejected.empty())
        VLM_LOG("mods", warn, "music {}: the mod's track is not used: {}; the {} plays", music,
                log::printable(result.mod_rejected, 400), adlib_fallback ? "AdLib song" : "CD track");
    if (!result.mod_label.empty())
        VLM_LOG("mods", info, "music {}: {} (loudness gain {:.2f})", music, log::printable(result.mod_label),
                result.gain);
    if (result.mod_generation != mod_generation || result.source_generation != source_generation) {
        VLM_LOG("audio", debug, "music {} decoded for an older mod selection or music source; dropped", music);
        // The number is still wanted and nothing covers for it, so it is decoded again under the
        // present mods and source.
        if (music == director.current && playing_track == 0 && restart_delay_us < 0) start_track(music);
        return;
    }
    if (adlib_fallback && music == director.current && playing_track == 0 && restart_delay_us < 0 && sink &&
        music_volume > 0 && start_adlib(music))
        return;
    if (!result.error.empty() || result.samples.empty()) {
        silent_tracks.insert(music);
        VLM_LOG("audio", warn, "music {}: cannot decode: {}; silent", music,
                result.error.empty() ? std::string("empty track") : result.error);
        // A failure of a number that is no longer asked for must not switch off the music that is.
        if (music == director.current) director.current = 0;
        return;
    }
    // The loop re-queues music_pcm under the number that plays, so a piece that is no longer asked
    // for (the number changed back before its decode landed) must not replace it.
    if (music != director.current) {
        VLM_LOG("audio", debug, "music {} decoded while music {} is asked for; dropped", music, director.current);
        return;
    }
    music_pcm = std::move(result.samples);
    decoded_track = music;
    VLM_LOG("audio", debug, "music {} decoded: {:.1f} s", music,
            static_cast<double>(music_pcm.size()) / 2.0 / music_rate);
    // During a restart delay or at volume 0 the samples are only kept; the later start_track finds
    // them decoded and plays them at once.
    if (playing_track == 0 && restart_delay_us < 0 && sink && music_volume > 0) {
        sink->play(Channel::music, music_pcm, music_rate, 2);
        playing_track = music;
    }
}

void SoundBoard::keep_music_going(std::int64_t elapsed_us) {
    // A delay of 0 still counts as pending and restarts the music on this call.
    if (restart_delay_us >= 0) {
        restart_delay_us -= elapsed_us;
        if (restart_delay_us <= 0) {
            restart_delay_us = -1;
            start_track(director.current);
        }
    }
    if (adlib) {
        pump_adlib();
        // The player finishes before its last blocks are heard, so the queue must drain as well
        // before the song counts as ended.
        if (adlib && adlib->finished() && playing_track != 0 && sink && sink->queued(Channel::music) == 0) {
            // Applying the action overwrites playing_track, so the number for the log is taken
            // first.
            const int ended = playing_track;
            const MusicAction action = director.song_ended();
            apply_music_action(action);
            if (action == MusicAction::start)
                VLM_LOG("audio", info, "music {}: the one-shot song ended; the season music resumes", ended);
        }
        return;
    }
    // Queues the entire track once more when the lead runs short, which makes it loop without a
    // gap in the queue.
    if (playing_track != 0 && sink && sink->queued(Channel::music) < music_lead_samples)
        sink->queue(Channel::music, music_pcm);
}

} // namespace vlm::app::audio
