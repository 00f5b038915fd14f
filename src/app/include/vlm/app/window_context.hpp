#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/display_format.hpp>
#include <vlm/app/language.hpp>
#include <vlm/app/language_pack.hpp>
#include <vlm/app/palette_layers.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/render/satellite.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::ui {
class Desktop;
}
namespace vlm::sim {
class Simulation;
namespace transport {
class Network;
}
namespace city {
class City;
}
} // namespace vlm::sim
namespace vlm::world {
struct GameTables;
} // namespace vlm::world

namespace vlm::app {

namespace audio {
class AudioService;
}
class GameSession;
struct Settings;
struct VehicleTexts;
struct WindowEntry;

/// How a map view shows the map.
struct MapViewSettings {
    int zoom = 1; ///< 1 full size, 2 half size
    bool rotated = false;
    int level = 0; ///< 0..15
    bool operator==(const MapViewSettings&) const = default;
};

/// A dry run as it looks on screen: the map picture of `rect` before and after the change, and
/// the command's outcome. A rectangle without width or height has no pictures.
struct MapPreview {
    render::Rect rect;
    render::Framebuffer8 before;
    render::Framebuffer8 after;
    sim::cmd::Result result;
};

/// The main map view's rectangle on the canvas as the display scales it, and that scale (1 to 3).
struct ViewTransform {
    render::Rect rect;
    int scale = 1;
    bool operator==(const ViewTransform&) const = default;
};

/// What the program keeps for the running program only: the programmed pause, the season's music
/// and the grid. A new one (as after a game ends to the main menu) holds no pause, the pause date
/// 1-04-01, the spring music and the grid on.
struct SessionOptions {
    bool pause_armed = false;
    bool pause_set = false; ///< the player set the pause in this game; its date is no longer the game's
    std::int32_t pause_year = 1;
    std::int32_t pause_month = 4;
    std::int32_t pause_day = 1;
    int music = 1; ///< 0 none, 1 spring, 2 summer, 3 autumn, 4 winter
    bool grid = true;

    /// Whether the armed pause is due on that date: on or after the pause date.
    bool pause_due(std::int32_t year, std::int32_t month, std::int32_t day) const;
    bool operator==(const SessionOptions&) const = default;
};

/// The display choices a display change applies.
struct DisplayChoice {
    bool fullscreen = false;
    DisplayFormat format = DisplayFormat::automatic;
    render::Size resolution;
    bool operator==(const DisplayChoice&) const = default;
};

/// Where the right panel of a second or third map view stands: its left edge and its stage.
struct ViewPanel {
    std::int32_t x = 0;
    std::int32_t stage = 3;
    bool operator==(const ViewPanel&) const = default;
};

/// The fast-forward factor of a turbo step in tenths: 10, 15, 20, 30, 40, 50 for steps 0..5.
int turbo_tenths(int step);
/// "X1", "X1.5", "X2", ... for a turbo step.
std::string turbo_label(int step);

/// Where the window of a System menu item opens, in `area` (the map area on the map screen, else
/// the 640 x 480 screen): item 0 centred, the options item (163) 136 pixels right of the area's
/// left edge at its row's place, the other items at the place the System menu gives their row
/// (below the menu at `menu_x`); moved up, not above 0, when it would reach below the area.
render::Point menu_item_anchor(int item, render::Size size, render::Rect area, std::int32_t menu_x);

/// The program's services that windows reach beyond the running game.
class SystemServices {
public:
    virtual ~SystemServices() = default;
    virtual Settings& settings() = 0;
    /// Applies the settings at once and writes the settings file.
    virtual void settings_changed() {}
    virtual void set_speed(int speed) { (void)speed; }
    virtual SessionOptions& session_options() { return session_options_; }
    /// Where a window of that size opens for a menu item (`menu_item_anchor`); the base places it
    /// on the 640 x 480 screen with the System menu at its usual place.
    virtual render::Point menu_anchor(int item, render::Size size);
    /// Hides the title screen's windows behind the new window.
    virtual void cover_title() {}
    /// Records the running game's replay and asks the main loop to end.
    virtual void request_quit() {}
    virtual bool open_keybindings() { return false; }
    /// Asks for one of the INFORMATION tools once no game window holds the screen: 0 the message
    /// log, 1 the vehicle list, 2 the station list, 3 the history.
    virtual void request_info_tool(int tool) { (void)tool; }
    virtual std::vector<LanguagePackInfo> language_packs() { return {}; }
    /// Writes the language-pack template into the user's languages folder; the files written.
    virtual std::vector<std::filesystem::path> language_templates() { return {}; }
    /// Ends the running game to the title screen.
    virtual void return_to_title() {}
    /// A game is on the map screen with commands not saved yet.
    virtual bool game_modified() { return false; }
    /// The display modes offered for the chosen format: here the standard ones.
    virtual std::vector<render::Size> resolutions(const DisplayChoice& choice);
    /// Applies a display change that waits for the player's confirmation.
    virtual void apply_display(const DisplayChoice& choice) { (void)choice; }
    /// The seconds left, rounded up, while a display change waits; none otherwise.
    virtual std::optional<int> display_confirm_seconds() { return std::nullopt; }
    /// Keeps or undoes the waiting display change.
    virtual void confirm_display(bool keep) { (void)keep; }
    /// Raised on every display change and each time the countdown's shown second changes.
    virtual std::uint64_t display_generation() { return 0; }

private:
    SessionOptions session_options_;
};

/// The hit lists of the screen that a window's input poll may take in besides its own.
using HitListRefs = std::vector<const std::vector<ui::HitEntry>*>;

/// Everything a game window may ask of the program, handed to it in every call. An operation that
/// needs a running game answers null, empty, false or `unavailable` while none runs.
class WindowContext {
public:
    virtual ~WindowContext() = default;

    // The screen, the game and its objects.
    virtual ui::Desktop* desktop() { return nullptr; }
    virtual GameSession* session() { return nullptr; }
    /// The running game's parts, taken from `session()`; null without a game, and the network and
    /// the city also in an economy-only game.
    virtual sim::Simulation* simulation();
    virtual sim::transport::Network* network();
    virtual sim::city::City* city();
    /// The tables read from the original program file, whose data windows hold its bytes by
    /// data-segment offset; null without the program file.
    virtual const world::GameTables* program_data() { return nullptr; }
    /// The original program file's text at a data-segment offset; empty when there is none.
    virtual std::string exe_text(std::uint32_t ds_offset) {
        (void)ds_offset;
        return {};
    }
    /// The vehicle texts read with the game data; an empty table without them.
    virtual const VehicleTexts& vehicle_texts();
    virtual bool play_clip(std::string_view name) {
        (void)name;
        return false;
    }
    virtual SystemServices* system_services() { return nullptr; }
    /// The program's sound; null when it has none.
    virtual audio::AudioService* audio() { return nullptr; }
    virtual const std::uint8_t* current_palette() { return nullptr; }
    /// The palette the screen uses from now on, as a window with a picture of its own needs it; none
    /// returns to the screen's own palettes.
    virtual void set_palette(const std::optional<PaletteChoice>& choice) { (void)choice; }

    // Commands and messages.
    /// Runs a player command now, journaled; refused as `unavailable` without a game.
    virtual sim::cmd::Result issue(const sim::cmd::Command& command);
    /// A dry run of a command, the game untouched.
    virtual sim::cmd::Result try_command(const sim::cmd::Command& command);
    virtual void show_message(int first, int second) {
        (void)first;
        (void)second;
    }
    virtual void set_message_place(int x, int y, int level) {
        (void)x;
        (void)y;
        (void)level;
    }
    virtual void show_text_message(std::string_view text) { (void)text; }
    /// A text of its own said by the game's speaker `kind`; where speakers are not shown, the text.
    virtual void show_kind_text(int kind, std::string_view text) {
        (void)kind;
        show_text_message(text);
    }
    /// Puts `text` into the original's message buffer in place of the first placeholder of the
    /// program file's text at `ds_offset`.
    virtual void message_buffer(std::uint32_t ds_offset, std::string_view text);
    virtual Language language() { return Language::de; }
    /// The language in which the window text `text` is shown: the game's language unless other
    /// texts replace single ones.
    virtual Language text_language(std::uint64_t text) {
        (void)text;
        return language();
    }

    // Windows and the screen.
    /// Opens a registered window above the current one; false for a name that is not registered.
    virtual bool open_window(std::string_view name);
    virtual void tool_opened(int kind) { (void)kind; }
    /// A registry window has just opened (not one brought to the front again).
    virtual void window_opened(std::string_view name) { (void)name; }
    virtual void menu_event(std::uint16_t code) { (void)code; }
    /// Whether a press of `code` does something on the screen as it is now.
    virtual bool code_available(std::uint16_t code) {
        (void)code;
        return false;
    }
    /// Presses `code` as its button would when it is available; false when nothing took it.
    virtual bool press_code(std::uint16_t code) {
        (void)code;
        return false;
    }
    /// Draws the map screen again now when a full redraw waits for the next frame.
    virtual void redraw_if_pending() {}
    virtual bool is_map_screen() { return false; }
    virtual render::Point classic_origin() { return {}; }
    virtual render::Point centre_origin() { return {}; }
    virtual render::Rect map_area() { return {0, 0, 640, 448}; }
    virtual std::vector<render::Rect> covered_areas() { return {}; }
    virtual void refresh_map_rect(render::Rect rect) { (void)rect; }
    virtual void view_bounds_changed() {}
    virtual int panel_stage() { return 1; }
    /// The right panel of view 1 or 2 while that view is open; none for view 0 or a closed view.
    virtual std::optional<ViewPanel> view_panel(int view) {
        (void)view;
        return std::nullopt;
    }
    /// Makes a map view follow a vehicle standing on map cell (x, y) at `level`.
    virtual void follow_vehicle_in(int view, int x, int y, int level) {
        if (view == 0) follow_vehicle(x, y, level);
    }
    /// The same in the main view.
    virtual void follow_vehicle(int x, int y, int level) {
        (void)x;
        (void)y;
        (void)level;
    }
    /// Centres the main map view on map cell (x, y) at `level`; nothing without a map view.
    virtual void centre_map(int x, int y, int level) {
        (void)x;
        (void)y;
        (void)level;
    }
    /// Draws the running game's map into `rect` of the canvas with map cell `camera` at the pixel
    /// `anchor` + (32, 16), at full size and down to the deepest level; nothing without a game.
    virtual void draw_map_preview(render::Rect rect, render::Point camera, render::Point anchor) {
        (void)rect;
        (void)camera;
        (void)anchor;
    }
    /// Draws the running game's whole map as the small map of the network (256 x 121 pixels in the
    /// satellite colours) at `at`; nothing without a game or the program file's satellite table.
    /// Throws formats::FormatError when that table is unusable.
    virtual void draw_small_map(render::Point at) { (void)at; }
    /// Draws 64 map columns from `first_column` on in the satellite colours into `box`, two pixels
    /// a cell across; nothing without a game or the program file's satellite table. Throws
    /// formats::FormatError when that table is unusable.
    virtual void draw_satellite_map(render::Rect box, int first_column) {
        (void)box;
        (void)first_column;
    }
    /// Draws the running game's map through the map painter into `target` once per viewport, as
    /// each places it, and calls `each` with the viewport's index after its drawing; false, with
    /// nothing drawn, without a painter or a game.
    virtual bool draw_map_view(render::Framebuffer8& target, std::span<const render::MapViewport> viewports,
                               const std::function<void(std::size_t)>& each) {
        (void)target;
        (void)viewports;
        (void)each;
        return false;
    }
    /// The program file's satellite table; null without one.
    virtual const std::array<std::uint8_t, render::SatelliteMap::table_size>* satellite_table() { return nullptr; }
    /// The folder exported pictures go to; empty when there is none.
    virtual std::filesystem::path export_folder() { return {}; }
    /// The running scenario, 0 without a game.
    virtual int scenario() { return 0; }
    virtual HitListRefs menu_hit_lists() { return {}; }
    virtual HitListRefs panel_hit_lists() { return {}; }
    virtual bool is_panel_event(std::uint16_t code) {
        (void)code;
        return false;
    }
    virtual bool run_panel_event(std::uint16_t code) {
        (void)code;
        return false;
    }
    /// Carries out a pending rebuild of the map screen's layout.
    virtual void apply_pending_layout() {}
    virtual int active_view() { return 0; }
    virtual int tool_view() { return 0; }
    virtual int view_right_edge(int view) {
        (void)view;
        return 640;
    }
    virtual std::optional<MapViewSettings> view_settings(int view) {
        (void)view;
        return std::nullopt;
    }
    virtual render::OverlayKind overlay_kind() { return render::OverlayKind{}; }
    virtual void set_overlay(render::OverlayKind kind) { (void)kind; }
    virtual std::string turbo_text() { return {}; }
    /// The main view's rectangle as the display scales it: here the `map_view` viewport's (else
    /// `map_area`) at scale 1.
    virtual ViewTransform view_transform();
    /// The screen rectangles of the map views while more than one is shown; empty otherwise.
    virtual std::vector<render::Rect> split_view_rects() { return {}; }
    /// The right edge of the open submenu, 32 when none is open.
    virtual int open_submenu() { return min_submenu_edge; }
    static constexpr int min_submenu_edge = 32;
    /// The viewport of the map view that takes clicks and tools; empty off the map screen.
    virtual std::optional<render::MapViewport> map_view() { return std::nullopt; }
    virtual void set_map_view(int view, const MapViewSettings& settings) {
        (void)view;
        (void)settings;
    }
    /// A command run on a copy of the game (`free`: without charging), with the map pictures of
    /// its change inside `area`; empty without a game or off the map screen.
    virtual std::optional<MapPreview> preview_map(const sim::cmd::Command& command, bool free, render::Rect area) {
        (void)command;
        (void)free;
        (void)area;
        return std::nullopt;
    }
    /// The same for a change the function makes to a copy of the transport network (the result
    /// stays empty); empty when there is nothing to show.
    virtual std::optional<MapPreview> preview_network(const std::function<void(sim::transport::Network&)>& change,
                                                      render::Rect area) {
        (void)change;
        (void)area;
        return std::nullopt;
    }
    /// The session's reserved building land as a change within `area`; empty when nothing is
    /// reserved.
    virtual std::optional<MapPreview> reservation_preview(render::Rect area) {
        (void)area;
        return std::nullopt;
    }
    /// Hands over to one of the program's own windows: 0 the bank, 1 the report page, 2 leaves the
    /// title flow, 3 and 4 the game-end requests.
    virtual void system_request(std::uint8_t kind) { (void)kind; }

    // Switches; all of them are off in Classic.
    /// The Modern presentation: the program's own additions to the original windows.
    virtual bool modern_presentation() { return false; }
    virtual bool modern_keys() { return false; }
    virtual bool modern_highlight() { return false; }
    virtual bool explain_refusals() { return false; }
    virtual bool full_edge_areas() { return false; }
    virtual bool menu_demolish_row() { return false; }
    virtual bool better_menus() { return false; }
    virtual bool build_preview() { return false; }
    virtual bool ctrl_held() { return false; }
    virtual bool build_over_held() { return false; }
    virtual bool reserve_held() { return false; }
    virtual bool station_rails() { return false; }
    virtual bool project_map() { return false; }
    virtual bool sp_build_over() { return false; }
    virtual bool stock_refresh_flag() { return false; }

    /// The fixed number from which the codes window's I.D. is made.
    virtual int machine_number() { return fixed_machine_number; }
    static constexpr int fixed_machine_number = 0x2A5C;

protected:
    /// Opens a registry row through the program's window manager; without one nothing opens.
    virtual bool open_entry(const WindowEntry& entry) {
        (void)entry;
        return false;
    }
    /// Stores a composed message-buffer text in the running game's city; without one nothing is
    /// stored.
    virtual void write_message_buffer(std::string_view text);
};

/// The right edge of the open submenus given by their window events (128 trains, 130 build, 131
/// project): the widest of their pictures "MENUC1B.256", "MENUC3B.256" and "MENUC4B.256", at least
/// 32; 32 without a screen or a picture.
int submenu_edge(ui::Desktop* desktop, std::span<const std::uint16_t> submenu_events);

} // namespace vlm::app
