#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/overlay_tint.hpp>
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

namespace vlm::app {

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

/// The fast-forward factor of a turbo step in tenths: 10, 15, 20, 30, 40, 50 for steps 0..5.
int turbo_tenths(int step);
/// "X1", "X1.5", "X2", ... for a turbo step.
std::string turbo_label(int step);

/// The program's services that windows reach beyond the running game.
class SystemServices {
public:
    virtual ~SystemServices() = default;
    virtual Settings& settings() = 0;
    /// Applies the settings at once and writes the settings file.
    virtual void settings_changed() {}
    virtual void set_speed(int speed) { (void)speed; }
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
    virtual const std::uint8_t* current_palette() { return nullptr; }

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
    virtual void show_kind_text(int kind, std::string_view text) {
        (void)kind;
        (void)text;
    }
    /// Puts `text` into the original's message buffer in place of the first placeholder of the
    /// program file's text at `ds_offset`.
    virtual void message_buffer(std::uint32_t ds_offset, std::string_view text);
    virtual Language language() { return Language::de; }

    // Windows and the screen.
    /// Opens a registered window above the current one; false for a name that is not registered.
    virtual bool open_window(std::string_view name);
    virtual void tool_opened(int kind) { (void)kind; }
    virtual void menu_event(std::uint16_t code) { (void)code; }
    virtual bool is_map_screen() { return false; }
    virtual render::Point classic_origin() { return {}; }
    virtual render::Point centre_origin() { return {}; }
    virtual render::Rect map_area() { return {0, 0, 640, 448}; }
    virtual std::vector<render::Rect> covered_areas() { return {}; }
    virtual void refresh_map_rect(render::Rect rect) { (void)rect; }
    virtual void view_bounds_changed() {}
    virtual int panel_stage() { return 1; }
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
    /// Hands over to one of the program's own windows: 0 the bank, 1 the report page, 2 leaves the
    /// title flow, 3 and 4 the game-end requests.
    virtual void system_request(std::uint8_t kind) { (void)kind; }

    // Switches; all of them are off in Classic.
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

/// The text with its first "%s" or "%ld", whichever comes first, replaced by `value`; a text
/// without a placeholder stays as it is.
std::string fill_first_placeholder(std::string_view text, std::string_view value);

} // namespace vlm::app
