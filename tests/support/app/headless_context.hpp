#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vlm/app/game_app.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/map_graphics.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/satellite.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/screen_layout.hpp>
#include <vlm/viewer/data_set.hpp>
#include <vlm/viewer/game_ui_assets.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::test {

/// The program around a running game without a screen: a 640 x 480 desktop on the data folder's
/// interface files with the map's main view drawn under it, the settings in memory with ghost
/// previews on, and the messages written down instead of shown, so that nothing ever waits for
/// a player.
class HeadlessContext : public app::WindowContext, public app::SystemServices, public app::MapPainter {
public:
    static constexpr std::int32_t frame_width = 640;
    static constexpr std::int32_t frame_height = 480;

    /// `folder` is the game folder (the interface files, the palettes and the map graphics);
    /// `game` and `tables` must outlive the context. Throws std::runtime_error for a folder
    /// without the interface files or the map graphics.
    HeadlessContext(const std::filesystem::path& folder, app::GameSession& game, const world::GameTables& tables,
                    bool modern);

    // The window context.
    ui::Desktop* desktop() override { return desktop_.get(); }
    app::GameSession* session() override { return game_; }
    app::SystemServices* system_services() override { return this; }
    const app::VehicleTexts& vehicle_texts() override { return vehicle_texts_; }
    sim::cmd::Result issue(const sim::cmd::Command& command) override;
    void show_message(int first, int second) override;
    void show_text_message(std::string_view text) override;
    bool is_map_screen() override { return true; }
    render::Rect map_area() override { return view_.screen; }
    std::optional<render::MapViewport> map_view() override { return view_; }
    std::optional<app::MapViewSettings> view_settings(int view) override;
    void set_map_view(int view, const app::MapViewSettings& settings) override;
    void refresh_map_rect(render::Rect rect) override;
    std::optional<app::MapPreview> preview_map(const sim::cmd::Command& command, bool free, render::Rect area) override;
    std::optional<app::MapPreview> preview_network(const std::function<void(sim::transport::Network&)>& change,
                                                   render::Rect area) override;
    std::optional<app::MapPreview> reservation_preview(render::Rect area) override;
    int open_submenu() override { return app::submenu_edge(desktop_.get(), manager.open_submenu_events()); }
    /// Puts the vehicle's cell in the middle of the main view, within the camera's bounds; the
    /// other views are not drawn here.
    void follow_vehicle_in(int view, int x, int y, int level) override;
    std::optional<app::ViewPanel> view_panel(int view) override;
    /// `centre` on the cell; the view keeps its level.
    void centre_map(int x, int y, int level) override;
    /// The running game's map into `rect` as a full-size view down to the deepest level would draw it.
    void draw_map_preview(render::Rect rect, render::Point camera, render::Point anchor) override;
    /// Both in the satellite colours of the folder's program file; nothing when it has none.
    void draw_small_map(render::Point at) override;
    void draw_satellite_map(render::Rect box, int first_column) override;
    int panel_stage() override { return game_app.views[0].stage; }
    int scenario() override { return static_cast<int>(game_->scenario()); }
    bool modern_keys() override { return modern_; }
    bool modern_highlight() override { return modern_; }
    bool explain_refusals() override { return modern_; }
    bool better_menus() override { return modern_; }
    bool build_preview() override { return values_.modern.ghost_preview; }

    /// The main view ends above the windows that take room at the bottom (the sales bar), and is
    /// drawn again when that changes.
    void view_bounds_changed() override;
    bool ctrl_held() override { return held.ctrl; }
    /// Shift with the "build_over" switch on.
    bool build_over_held() override { return held.shift && values_.modern.build_over; }
    /// Alt outside Classic with the "reserve_buildings" switch on.
    bool reserve_held() override { return modern_ && held.alt && values_.modern.reserve_buildings; }
    bool sp_build_over() override { return values_.modern.sp_build_over; }
    bool project_map() override { return values_.modern.project_map; }
    /// Written down; the screen keeps its colours.
    void set_palette(const std::optional<app::PaletteChoice>& choice) override;
    /// The palette a window asked for, none while the screen uses its own.
    std::optional<app::PaletteChoice> window_palette;

    /// The modifier keys the player holds.
    struct Held {
        bool shift = false;
        bool ctrl = false;
        bool alt = false;
    } held;
    /// Sets one of the modern switches by its key in the settings file; false for another key.
    bool set_switch(std::string_view key, bool on);

    // The program's services.
    app::Settings& settings() override { return values_; }
    /// Clamped to 0..80 and written down as "game speed N".
    void set_speed(int speed) override;
    void request_quit() override { said.emplace_back("quit requested"); }

    /// A screen of that size (at least 640 x 480) for the windows and the map views' layout; the
    /// main view stays drawn in its top-left 640 x 448.
    void set_canvas(render::Size size);
    /// Puts map cell (x, y) at the middle of the main view and draws the map again.
    void centre(std::int32_t x, std::int32_t y);
    /// A screen point inside map cell (x, y)'s tile that the picking gives back as that cell;
    /// empty when the cell is not in the main view.
    std::optional<render::Point> cell_point(std::int32_t x, std::int32_t y);
    /// The data folder's map graphics and drawable tables, for map drawings on other threads.
    std::shared_ptr<const app::MapRenderKit> render_kit() const override { return kit_; }
    /// The painter of the map views: the context's own renderer.
    using app::MapPainter::draw;
    void draw(render::Framebuffer8& framebuffer, const world::MapData& map,
              const render::MapViewport& viewport) override {
        renderer_.draw(framebuffer, map, viewport, {});
    }
    /// Reads the settings from U/velmora.json when it exists, writes them there on every change,
    /// and puts pictures into U/export.
    void use_user_folder(const std::filesystem::path& user);
    void settings_changed() override;
    /// The screen as the player would see it without the pointer.
    render::Framebuffer8 shot();
    /// Draws the main view afresh from the running game, then the open windows over it.
    void redraw();

    app::WindowManager manager;
    /// The map screen's views, panels and fast forward, on a canvas that may be larger than the
    /// drawn 640 x 480 screen.
    app::GameApp game_app{this, &manager, true, {frame_width, frame_height}};
    bool is_panel_event(std::uint16_t code) override { return game_app.is_panel_event(code); }
    /// The map views the game application shows beside each other; none while it shows one.
    std::vector<render::Rect> split_view_rects() override {
        std::vector<render::Rect> views = game_app.split_view_rects();
        return views.size() >= 2 ? views : std::vector<render::Rect>{};
    }
    /// The System menu's places on the map area, with the menu where the 640 x 480 screen has it.
    render::Point menu_anchor(int item, render::Size size) override {
        return app::menu_item_anchor(item, size, map_area(),
                                     ui::layout_extension({frame_width, frame_height}, 1).system_menu.x);
    }
    std::string turbo_text() override {
        return game_app.fast_forward && !game_app.classic() ? app::turbo_label(game_app.turbo_step) : std::string();
    }
    bool run_panel_event(std::uint16_t code) override;
    /// What the game said, in order: "message a b" and "text message '…'" lines, and each issued
    /// command as "cmd {describe} -> {code}".
    std::vector<std::string> said;

protected:
    bool open_entry(const app::WindowEntry& entry) override { return manager.open(*this, entry); }

private:
    void draw_view(render::Framebuffer8& into, const world::MapData& map, render::Rect clip);
    /// The pictures of a run's change inside the area, with the run's result.
    app::MapPreview pictures(const app::GameSession::MapPreview& run, render::Rect area);
    /// The screen rectangle that the drawing of the cells whose layers differ between the two maps
    /// may cover in either of them.
    render::Rect changed_area(const world::MapData& now, const world::MapData& after);

    app::GameSession* game_;
    bool modern_;
    std::optional<std::filesystem::path> settings_file_;
    app::Settings values_;
    viewer::DataSet data_;
    std::unique_ptr<viewer::GameUiAssets> assets_;
    render::MapGraphics graphics_;
    render::MapRenderer renderer_;
    std::shared_ptr<const app::MapRenderKit> kit_;
    render::Size sprite_reach_;
    render::Framebuffer8 frame_{{640, 480}};
    /// Where previews draw their pictures, so that the screen keeps what lies over the map.
    render::Framebuffer8 scratch_{{640, 480}};
    std::unique_ptr<ui::Desktop> desktop_;
    render::MapViewport view_;
    app::VehicleTexts vehicle_texts_;
};

} // namespace vlm::test
