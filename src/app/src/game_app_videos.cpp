/*
 * Plays the videos of an event and then goes to the title screen. play_videos queues the steps in
 * video_steps, and advance_stage turns the front step into the current player. update_videos feeds
 * that player time and input until the queue is empty. finish_videos then drops what is left and
 * resumes the music. update_videos uses the player and the desktop unchecked, so both must exist
 * when it is called.
 */
#include <algorithm>

#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

void GameApp::play_videos(VideoEvent event) {
    if (!resources.data_file || screen_kind != 0 || !screen_desktop) return;
    if (!settings_copy.mux_videos && !classic_) {
        VLM_LOG("app", info, "videos are switched off in Optionen");
        return;
    }
    const bool german = language() == Language::de;
    std::vector<VideoList> steps = video_playlist(event, german, resources.data_file);
    const bool any = std::any_of(steps.begin(), steps.end(), [](const VideoList& list) { return !list.empty(); });
    if (!any) {
        VLM_LOG("app", info, "no videos for this event in the data folder");
        return;
    }
    VLM_LOG("app", info, "videos: {} step(s), {} voices", steps.size(), german ? "German" : "English");
    if (screen_desktop->cursor.visible) screen_desktop->cursor.hide(framebuffer);
    // Song 0 is silence; the track that ran comes back when the videos are done.
    if (sound_board) sound_board->play_song(0);
    video_steps.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    if (!advance_stage()) finish_videos();
}

// False means that the queue is empty and the current player was left alone; the callers then
// finish the playback.
bool GameApp::advance_stage() {
    if (video_steps.empty()) return false;
    video_player = std::make_unique<VideoPlayer>(std::vector<VideoList>{std::move(video_steps.front())});
    video_steps.pop_front();
    return true;
}

void GameApp::update_videos(std::int64_t elapsed_us) {
    ui::InputRouter& input = screen_desktop->input;
    // A click skips the video; Esc the rest of the list, and with a click or Space too.
    bool skip_video = input.left_presses > 0;
    input.left_presses = 0;
    bool skip_list = false;
    // At most eight keys are taken in one call; further ones wait for the next.
    for (int i = 0; i < 8; ++i) {
        const std::optional<ui::KeyInput> key = input.next_key();
        if (!key) break;
        if (key->kind == ui::KeyKind::escape || key->character == 27)
            skip_list = true;
        else if (key->kind == ui::KeyKind::character && (key->character == ' ' || key->character == 's'))
            skip_video = true;
    }
    audio::SoundBoard* sound = sound_board.get();
    // Skipping the list wins when both were asked for in the same call.
    if (skip_list)
        video_player->skip_list(sound);
    else if (skip_video)
        video_player->skip_video(sound);
    for (;;) {
        if (video_player->update(elapsed_us, sound)) {
            video_player->draw(framebuffer, !classic_);
            return;
        }
        video_player.reset();
        // The ended step has used up the elapsed time, so the next one starts at zero and can draw
        // its first picture in this same call.
        elapsed_us = 0;
        if (!advance_stage()) {
            finish_videos();
            return;
        }
    }
}

void GameApp::finish_videos() {
    VLM_LOG("app", info, "videos done");
    video_player.reset();
    video_steps.clear();
    if (sound_board) sound_board->resume_music();
    if (screen_desktop && screen_desktop->cursor.visible) screen_desktop->cursor.hide(framebuffer);
    enter_title_screen();
}

} // namespace vlm::app
