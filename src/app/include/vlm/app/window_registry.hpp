#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <vlm/sim/commands/command.hpp>

namespace vlm::app {

class GameWindow;
struct WindowEntry;

/// Where the event that opens a window comes from.
enum class WindowKind : std::uint8_t {
    panel_button = 0, ///< the six buttons of the map screen's right panel, events 137..142
    submenu = 1,      ///< the three submenus of the panel, events 128, 130, 131
    tool = 2,         ///< the building tools of the left panel, events 256..283
    menu_item = 3,    ///< System menu items, events 163..167
    map_click = 4,    ///< a click on the map, event 160
    by_name = 5,      ///< opened by name only
};

using WindowFactory = std::unique_ptr<GameWindow> (*)(const WindowEntry& entry);

/// One original-style window of the map screen: its registry name, how the original opens it,
/// its layout in R9.FMT, a command to run before it opens, and what builds it.
struct WindowEntry {
    std::string_view name;
    WindowKind kind = WindowKind::by_name;
    std::uint16_t event = 0; ///< 0 when no event opens it
    std::int32_t layout_window = -1;
    std::string_view caption; ///< the original's German caption
    std::string_view group;   ///< the original window group
    std::optional<sim::cmd::Command> opening_command;
    WindowFactory factory = nullptr;
};

/// The tool kind of a tool row: its event minus this.
inline constexpr std::uint16_t tool_event_base = 256;

/// The 64 rows in registry order; built on the first call, the same rows at the same addresses ever after.
std::span<const WindowEntry> window_entries();
void build_window_entries(std::vector<WindowEntry>& rows);
/// The row of that exact name (case-sensitive), or null.
const WindowEntry* find_window_entry(std::string_view name);
/// The first row of that kind and event; null for event 0.
const WindowEntry* find_window_entry_by_event(std::uint8_t kind, std::uint16_t event);
/// The first row with that R9.FMT window; null for a negative index.
const WindowEntry* find_window_entry_by_fmt(std::int32_t layout_window);

namespace factory {
/// A window that tells the player it is not implemented yet, and closes.
std::unique_ptr<GameWindow> stub_window(const WindowEntry& entry);
/// A window that closes without showing anything.
std::unique_ptr<GameWindow> silent_window(const WindowEntry& entry);
/// A window that hands over to one of the program's own windows through `system_request`.
std::unique_ptr<GameWindow> legacy_hand_over(const WindowEntry& entry, std::uint8_t kind);
/// The question asked with `request_question`; a silent window without one.
std::unique_ptr<GameWindow> question(const WindowEntry& entry);
/// The overlay menu of the active map view.
std::unique_ptr<GameWindow> overlay_menu(const WindowEntry& entry);
/// The left panel's trains submenu, or its build and project submenus as one two-page window.
std::unique_ptr<GameWindow> left_panel(const WindowEntry& entry);
/// The text asked for with `request_text_input`; a silent window without a request.
std::unique_ptr<GameWindow> text_input(const WindowEntry& entry);
/// The vehicle numbers of the map views' right panels.
std::unique_ptr<GameWindow> vehicle_panel(const WindowEntry& entry);
/// The bank: loans taken with a typed amount and a term.
std::unique_ptr<GameWindow> bank_window(const WindowEntry& entry);
/// The game speed's bar and buttons.
std::unique_ptr<GameWindow> speed_window(const WindowEntry& entry);
/// The programmed pause for original window 11, else the banner shown when it is reached.
std::unique_ptr<GameWindow> pause_window(const WindowEntry& entry);
/// Ends the program, or the game to the title screen.
std::unique_ptr<GameWindow> quit_window(const WindowEntry& entry);
/// The export dialog of the request left with `request_bmp_export`, or a write-error banner for the
/// original windows 59 and 92.
std::unique_ptr<GameWindow> bmp_export(const WindowEntry& entry);
/// The information rows: the game information window for the original windows 5 to 8, the export
/// dialog and its banners for 29, 59 and 92, the not-implemented note for any other window.
std::unique_ptr<GameWindow> info_window(const WindowEntry& entry);
/// The game information window: its menu (original window 5), or one of its pages at once (6 the
/// overview, 7 the line map, 8 a vehicle's diagram).
std::unique_ptr<GameWindow> game_info(const WindowEntry& entry);
/// The fast-forward banner with the time multiplier.
std::unique_ptr<GameWindow> fast_forward_banner(const WindowEntry& entry);
/// The stock exchange: shares of the listed companies bought and sold.
std::unique_ptr<GameWindow> stock_window(const WindowEntry& entry);
/// The city's growth, with the city and company names typed in place.
std::unique_ptr<GameWindow> growth_window(const WindowEntry& entry);
/// The subsidiaries on the market and the player's own, bought and sold.
std::unique_ptr<GameWindow> subsidiaries_window(const WindowEntry& entry);
/// The bar of the company's figures along the bottom of the map view; taller at each reopening.
std::unique_ptr<GameWindow> sales_bar(const WindowEntry& entry);
/// The five panels of the balance figures.
std::unique_ptr<GameWindow> report_window(const WindowEntry& entry);
/// The station or bus stop under the map click: its figures, its name and its stage.
std::unique_ptr<GameWindow> station_window(const WindowEntry& entry);
/// A Super Project's plan: the line picked on a small map, its costs, and its acceptance.
std::unique_ptr<GameWindow> super_project(const WindowEntry& entry);
} // namespace factory

} // namespace vlm::app
