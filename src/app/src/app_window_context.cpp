#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

Settings& AppSystemServices::settings() {
    return app->settings_copy;
}

void AppSystemServices::set_speed(int speed) {
    app->set_speed(speed);
}

void AppSystemServices::request_quit() {
    app->quit_requested = true;
}

ui::Desktop* AppWindowContext::desktop() {
    return app->screen_desktop.get();
}

GameSession* AppWindowContext::session() {
    return app->session.get();
}

const VehicleTexts& AppWindowContext::vehicle_texts() {
    if (app->resources.data) return app->resources.data->vehicle_texts;
    return WindowContext::vehicle_texts();
}

Language AppWindowContext::language() {
    return app->language();
}

bool AppWindowContext::play_clip(std::string_view name) {
    return app->sound_board && app->sound_board->play_clip(name);
}

bool AppWindowContext::is_map_screen() {
    return app->screen_kind == 1 && app->session;
}

void AppWindowContext::show_message(int first, int second) {
    VLM_LOG("app", debug, "message {} {} not shown: messages are not built yet", first, second);
}

void AppWindowContext::show_text_message(std::string_view text) {
    VLM_LOG("app", debug, "message '{}' not shown: messages are not built yet", log::printable(text, 1024));
}

} // namespace vlm::app
