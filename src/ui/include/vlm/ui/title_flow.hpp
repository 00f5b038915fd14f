#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/fmt_renderer.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/list_window.hpp>
#include <vlm/ui/message_box.hpp>
#include <vlm/ui/system_menu.hpp>

namespace vlm::ui {

class Desktop;

/// What the title flow is doing.
enum class FlowState : std::uint8_t { menu = 0, list = 1, message = 2, waiting = 3, closed = 4 };

/// The title screen and the System menu: the title picture, the menu with its items, the new-game,
/// load and save lists, and message boxes over them. Picks it does not handle itself go to the
/// application's hooks. It draws only through the desktop it is given on each call.
class TitleFlow {
public:
    static constexpr std::int32_t menu_background_id = 1014;
    static constexpr render::Point start_pointer{420, 20};

    std::function<void(TitleFlow&, Desktop&, std::uint16_t)> on_event;
    /// The quit row; without it the row sets `quit_requested`.
    std::function<void(TitleFlow&, Desktop&)> on_end;
    std::function<void()> on_menu_closed;
    std::function<std::vector<std::string>(std::uint16_t)> entries_for;
    /// Draws over the visible rows after the flow; gets each row box's screen rectangle.
    std::function<void(Desktop&, std::uint16_t, std::size_t, std::span<const render::Rect>)> draw_list_extras;
    std::function<char(std::uint16_t)> list_mark;
    /// Called before a list window is drawn, to set the list limits below.
    std::function<void(std::uint16_t)> on_list_open;
    VoiceHooks voice_hooks;

    bool game_running = false;
    std::vector<MenuItem> remake_items;
    std::uint8_t hidden_rows = 0;
    bool builtin_letters = true;
    std::uint64_t list_max_rows = list_base_rows;
    std::uint32_t list_bottom = 480;
    bool list_shrink = false;
    std::int32_t list_extra_width = 0;
    std::int32_t list_right_limit = 0;
    bool one_click = false;
    std::int32_t menu_x = 248;

    FlowState state = FlowState::closed;
    FlowState saved_state = FlowState::menu;
    bool menu_open = false;
    bool covered = false;
    bool quit_requested = false;
    std::vector<HitEntry> menu_hits;
    DrawnWindow list_window;
    std::uint32_t list_window_number = 0;
    std::uint16_t list_item = 0;
    render::Point list_origin;
    std::vector<std::string> entries;
    std::uint64_t first_row = 0;
    std::uint64_t rows = list_base_rows;
    bool scroll_shown = false;
    std::uint32_t list_widened_by = 0;
    ScrollColumn scroll;
    formats::IndexedImage composed;
    std::vector<MenuItem> composed_items;
    std::uint8_t composed_hidden = 0;
    const formats::IndexedImage* composed_base = nullptr;
    std::vector<MenuItem> open_items;
    std::uint8_t open_hidden = 0;
    std::int32_t open_menu_x = 0;
    MessageBox message;

    void start(Desktop& desktop);
    void open_menu(Desktop& desktop);
    /// On request of the application; refused (false, with a warning for a menu item) unless the
    /// menu is open, takes input and has the item.
    bool open_list(Desktop& desktop, std::uint16_t item);
    void refresh_list(Desktop& desktop, bool reset);
    bool scroll_list(Desktop& desktop, int delta);
    void update(Desktop& desktop);
    void close(Desktop& desktop);
    void cover();
    void uncover();
    /// 0 when no item is there or the menu takes no input.
    std::uint16_t item_at(render::Point point) const;
    void show_message(Desktop& desktop, const ResolvedMessage& shown);
    render::Point list_anchor(std::uint16_t item) const;
    void draw_list_window(Desktop& desktop, std::size_t row_count);

private:
    const formats::IndexedImage* menu_picture(Desktop& desktop);
    void open_list_window(Desktop& desktop, std::uint16_t item);
    std::size_t rows_for_entries(const Desktop& desktop) const;
    void draw_rows(Desktop& desktop);
    void close_list(Desktop& desktop);
    void close_menu(Desktop& desktop);
    void update_menu(Desktop& desktop);
    void update_list(Desktop& desktop);
};

} // namespace vlm::ui
