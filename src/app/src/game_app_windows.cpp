// The program's modal windows: opening them, what runs once they close, and the voice hooks of
// the windows that speak.
#include <string>
#include <utility>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

void GameApp::open_window(ModalWindow window) {
    if (!screen_desktop) return;
    held_tool_click = 0;
    // The window's own closing step first, then the application's; the host runs it after the
    // window has gone, so the next window may open from it.
    window.on_close = [this, own = std::move(window.on_close)] {
        if (own) own();
        after_window();
    };
    window_host.open(*screen_desktop, std::move(window));
}

void GameApp::after_window() {
    if (rules_pending != 0) {
        const std::uint8_t mode = rules_pending;
        rules_pending = 0;
        open_rules(mode);
        return;
    }
    if (reopen_menu) {
        reopen_menu = false;
        if (screen_desktop) title_flow.open_menu(*screen_desktop);
    }
}

void GameApp::open_rules(std::uint8_t mode) {
    VLM_LOG("app", debug, "{} is not built yet ({})", "the rules page", mode == 3 ? "patches" : "tweaks");
}

bool GameApp::title_flow_active() const {
    return title_flow.state != ui::FlowState::closed &&
           !(title_flow.state == ui::FlowState::menu && title_flow.covered);
}

bool GameApp::modal_open() const {
    return title_flow_active() || window_host.window.has_value() || (window_manager && window_manager->has_modal());
}

void GameApp::modal_window_step() {
    for (int pass = 0; pass < polls_per_frame && window_manager->has_modal() && !title_flow_active(); ++pass)
        window_manager->update(*owned_context);
    if (window_manager->has_modal()) return;
    if (rules_pending != 0) {
        after_window();
        return;
    }
    if (map_dirty && !modal_open()) redraw_map();
}

void GameApp::wrap_voice_hooks() {
    voice_hooks = {};
    if (!sound_board) return;
    const ui::VoiceHooks board = sound_board->voice_hooks();
    voice_hooks.play = [this, play = board.play](const std::string& name) {
        if (settings_copy.effects_volume > 0) voice_idle = false;
        if (play) play(name);
    };
    voice_hooks.playing = board.playing;
    voice_hooks.stop = [this, stop = board.stop] {
        if (stop) stop();
        voice_idle = true;
    };
}

} // namespace vlm::app
