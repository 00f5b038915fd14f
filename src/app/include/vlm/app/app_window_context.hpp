#pragma once
#include <string_view>

#include <vlm/app/window_context.hpp>

namespace vlm::app {

class GameApp;

/// The program's services as the game application offers them to its windows.
class AppSystemServices : public SystemServices {
public:
    explicit AppSystemServices(GameApp& owner) : app(&owner) {}
    Settings& settings() override;
    void set_speed(int speed) override;
    void request_quit() override;

    GameApp* app;
};

/// The window context of the game application: what its windows reach of the screen, the running
/// game and the program. Built by the application's constructor, which it never outlives.
class AppWindowContext : public WindowContext {
public:
    explicit AppWindowContext(GameApp& owner) : app(&owner), services(owner) {}

    ui::Desktop* desktop() override;
    GameSession* session() override;
    SystemServices* system_services() override { return &services; }
    const VehicleTexts& vehicle_texts() override;
    Language language() override;
    bool play_clip(std::string_view name) override;
    bool is_map_screen() override;
    void show_message(int first, int second) override;
    void show_text_message(std::string_view text) override;

    GameApp* app;
    AppSystemServices services;
};

} // namespace vlm::app
