#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/session.hpp>
#include <vlm/app/window_context.hpp>

namespace vlm::app {

class GameApp;

/// The program's services as the game application offers them to its windows. Every answer is
/// read from the application when asked.
class AppSystemServices : public SystemServices {
public:
    explicit AppSystemServices(GameApp& owner) : app(&owner) {}
    Settings& settings() override;
    void settings_changed() override;
    void set_speed(int speed) override;
    SessionOptions& session_options() override;
    /// In the original screen's area of the canvas on the map screen, else in 640 x 480.
    render::Point menu_anchor(int item, render::Size size) override;
    void cover_title() override;
    void request_quit() override;
    void request_info_tool(int tool) override;
    bool open_keybindings() override;
    /// The packs of the user's languages folder.
    std::vector<LanguagePackInfo> language_packs() override;
    /// "template.txt" in the languages folder, replaced whole; none (with a warning) when it cannot
    /// be written.
    std::vector<std::filesystem::path> language_templates() override;
    void return_to_title() override;
    bool game_modified() override;
    std::vector<render::Size> resolutions(const DisplayChoice& choice) override;
    void apply_display(const DisplayChoice& choice) override;
    std::optional<int> display_confirm_seconds() override;
    void confirm_display(bool keep) override;
    std::uint64_t display_generation() override;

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
    const std::uint8_t* current_palette() override;
    /// The screen takes the window's palette (a picture's), or its own again with none.
    void set_palette(const std::optional<PaletteChoice>& choice) override;
    bool play_clip(std::string_view name) override;
    audio::AudioService* audio() override;
    std::string exe_text(std::uint32_t ds_offset) override;
    const world::GameTables* program_data() override;
    Language language() override;
    /// The other language's where its window texts are in use and hold that window; else the
    /// imported edition's.
    Language text_language(std::uint64_t text) override;

    /// Runs the command and hands the events it caused to the application before answering.
    sim::cmd::Result issue(const sim::cmd::Command& command) override;
    void show_message(int first, int second) override;
    void set_message_place(int x, int y, int level) override;
    void show_text_message(std::string_view text) override;
    void show_kind_text(int kind, std::string_view text) override;
    void tool_opened(int kind) override;
    void menu_event(std::uint16_t code) override;
    bool code_available(std::uint16_t code) override;
    bool press_code(std::uint16_t code) override;
    void redraw_if_pending() override;

    /// True on the map screen of a running game, which then has its map drawn again.
    bool is_map_screen() override;
    render::Point classic_origin() override;
    render::Point centre_origin() override;
    render::Rect map_area() override;
    std::vector<render::Rect> covered_areas() override;
    void view_bounds_changed() override;
    int panel_stage() override;
    std::optional<ViewPanel> view_panel(int view) override;
    int scenario() override;
    HitListRefs menu_hit_lists() override;
    HitListRefs panel_hit_lists() override;
    bool is_panel_event(std::uint16_t code) override;
    bool run_panel_event(std::uint16_t code) override;
    void apply_pending_layout() override;
    int active_view() override;
    int tool_view() override;
    int view_right_edge(int view) override;
    std::optional<MapViewSettings> view_settings(int view) override;
    void set_map_view(int view, const MapViewSettings& settings) override;
    render::OverlayKind overlay_kind() override;
    void set_overlay(render::OverlayKind kind) override;
    std::string turbo_text() override;
    std::vector<render::Rect> split_view_rects() override;
    int open_submenu() override;
    std::optional<render::MapViewport> map_view() override;
    ViewTransform view_transform() override;
    void centre_map(int x, int y, int level) override;
    /// Nothing unless the view is shown on the map screen, and nothing more when its camera stays.
    void follow_vehicle_in(int view, int x, int y, int level) override;
    void follow_vehicle(int x, int y, int level) override;
    void refresh_map_rect(render::Rect area) override;
    void draw_map_preview(render::Rect rect, render::Point camera, render::Point anchor) override;
    void draw_small_map(render::Point at) override;
    void draw_satellite_map(render::Rect box, int first_column) override;
    bool draw_map_view(render::Framebuffer8& target, std::span<const render::MapViewport> viewports,
                       const std::function<void(std::size_t)>& each) override;
    const std::array<std::uint8_t, render::SatelliteMap::table_size>* satellite_table() override;
    std::filesystem::path export_folder() override;
    /// The ghost of the command over the main view, given even for a refused command.
    std::optional<MapPreview> preview_map(const sim::cmd::Command& command, bool free, render::Rect area) override;
    std::optional<MapPreview> preview_network(const std::function<void(sim::transport::Network&)>& change,
                                              render::Rect area) override;
    std::optional<MapPreview> reservation_preview(render::Rect area) override;
    void system_request(std::uint8_t kind) override;

    bool modern_presentation() override { return modern(); }
    bool modern_keys() override { return modern(); }
    bool modern_highlight() override { return modern(); }
    bool explain_refusals() override { return modern(); }
    bool full_edge_areas() override { return modern(); }
    bool menu_demolish_row() override { return modern(); }
    bool better_menus() override;
    bool build_preview() override;
    bool station_rails() override;
    bool project_map() override;
    bool sp_build_over() override;
    bool stock_refresh_flag() override;
    bool ctrl_held() override;
    /// Shift with the "build_over" switch on.
    bool build_over_held() override;
    /// Alt outside Classic with the "reserve_buildings" switch on.
    bool reserve_held() override;

    /// Whether the map screen is up, without the side effect of `is_map_screen`.
    bool on_map_screen() const;

    GameApp* app;
    AppSystemServices services;

protected:
    bool open_entry(const WindowEntry& entry) override;
    void window_opened(std::string_view name) override;

private:
    bool modern() const;
    /// The ghost of a dry run in the view the tools work in (`map_view`, enlarged by
    /// `view_transform`); an empty picture when the run made no map.
    std::optional<MapPreview> ghost_of(const GameSession::MapPreview& run, render::Rect clip);
};

} // namespace vlm::app
