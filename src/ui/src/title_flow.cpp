/*
 * Runs the System menu and the list windows that open from it as a small state machine: update()
 * polls the input for the current state, then moves the state or hands the event to a callback. A
 * list is filled from entries_for, and cancelling it gives the input back to the menu beneath. The
 * rows and place the menu was drawn with are kept apart from the configurable ones, so that hit
 * tests and closing match the screen even if the settings change meanwhile. A message box
 * interrupts the current state, which returns once the box is gone and the mouse buttons are up.
 */
#include <vlm/ui/title_flow.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::ui {

namespace {

constexpr std::string_view title_picture = "OVER05.256";
constexpr std::string_view menu_picture_name = "MENUSYS2.256";

// Takes every code from new_game to save_game inclusive, so a menu code placed between the two
// would open a list window as well.
bool opens_list(std::uint16_t item) {
    return item >= menu_row::new_game && item <= menu_row::save_game;
}

// Every item other than new_game and save_game falls through to window 1, so callers filter with
// opens_list first.
std::uint32_t list_window_of(std::uint16_t item) {
    if (item == menu_row::new_game) return 0;
    if (item == menu_row::save_game) return 2;
    return 1;
}

} // namespace

// The pointer is moved before the cursor is placed, so the cursor appears at start_pointer. The
// menu comes last because it is drawn over the title picture.
void TitleFlow::start(Desktop& desktop) {
    VLM_LOG_SCOPE("TitleFlow::start", "has_game={}", game_running);
    desktop.draw_picture(title_picture, 0, 0, -1);
    desktop.input.move_to(start_pointer);
    render::Framebuffer8& fb = desktop.canvas.framebuffer();
    desktop.cursor.move_to(fb, desktop.input.pointer);
    desktop.cursor.show(fb);
    open_menu(desktop);
}

// Gives the picture as loaded when no row is added or hidden, otherwise a composed copy held in
// this object. The next composition overwrites that copy, so the pointer is meant for drawing at
// once. Null when there is no picture source or no such picture.
const formats::IndexedImage* TitleFlow::menu_picture(Desktop& desktop) {
    const formats::IndexedImage* base =
        desktop.resources.pictures ? desktop.resources.pictures->picture(menu_picture_name) : nullptr;
    if (!base) return nullptr;
    if (remake_items.empty() && hidden_rows == 0) return base;
    // The copy is reused only while the base picture, compared by address, the added items and the
    // hidden rows are all those it was composed from.
    if (composed_base == base && composed_items == remake_items && composed_hidden == hidden_rows) return &composed;
    MenuLetters letters(*base, builtin_letters ? system_menu_labels() : std::span<const std::string_view>{});
    letters.set_fallback(desktop.resources.fonts.small16);
    composed = compose_system_menu(*base, remake_items, letters, desktop.resources.fonts.small16, hidden_rows);
    // Reached only after a new composition, so the note is logged once per change and not at each
    // opening of the menu.
    if (!can_compose_system_menu(*base))
        VLM_LOG("ui", info,
                "menu picture {}x{} is too small to compose: the System menu shows its own eight rows, "
                "without the {} added rows and with none hidden",
                base->width, base->height, remake_items.size());
    composed_base = base;
    composed_items = remake_items;
    composed_hidden = hidden_rows;
    return &composed;
}

// A missing picture is logged but does not stop the menu: it still opens with the hit areas of the
// configured rows and takes clicks.
void TitleFlow::open_menu(Desktop& desktop) {
    VLM_LOG("ui", debug, "System menu opened (game {}, {} remake items)", game_running, remake_items.size());
    const formats::IndexedImage* picture = menu_picture(desktop);
    if (picture)
        desktop.draw_image(*picture, menu_x, 0, menu_background_id);
    else
        VLM_LOG("ui", error, "picture MENUSYS2.256 is not available (System menu)");
    // From here on list_anchor, item_at, update_menu and close_menu work with the values the menu
    // was drawn with, not with menu_x, remake_items and hidden_rows.
    open_menu_x = menu_x;
    // A picture too small to be composed is drawn as it stands: its own eight rows, none hidden
    // and no items between them, are what the player sees and clicks.
    const bool as_drawn = picture && !can_compose_system_menu(*picture);
    open_items = as_drawn ? std::vector<MenuItem>{} : remake_items;
    open_hidden = as_drawn ? 0 : hidden_rows;
    menu_hits = menu_hit_areas(game_running, open_items, open_hidden);
    menu_open = true;
    state = FlowState::menu;
}

// An open menu gives the place by its rows as drawn, a closed one by the current settings. An item
// without a row there, for which menu_row_of is negative, gets its place from its code.
render::Point TitleFlow::list_anchor(std::uint16_t item) const {
    const auto& items = menu_open ? open_items : remake_items;
    const std::uint8_t hidden = menu_open ? open_hidden : hidden_rows;
    const std::int32_t x = menu_open ? open_menu_x : menu_x;
    const std::int32_t row = menu_row_of(item, items, hidden);
    if (row < 0) return submenu_origin_of_code(item, x, 0);
    return submenu_origin(row, x, 0);
}

// Depends on list_window_number and list_origin, so both must be set before the call.
std::size_t TitleFlow::rows_for_entries(const Desktop& desktop) const {
    const auto& window = desktop.resources.windows->window(list_window_number);
    return list_rows_for(entries.size(), list_max_rows, list_origin.y, window.height,
                         static_cast<std::int32_t>(list_bottom), list_shrink);
}

// on_list_open runs before the anchor and the entries are asked for, so what it changes can still
// affect both. The window number and origin come before rows_for_entries, which reads them.
void TitleFlow::open_list_window(Desktop& desktop, std::uint16_t item) {
    list_window_number = list_window_of(item);
    if (on_list_open) on_list_open(item);
    list_item = item;
    list_origin = list_anchor(item);
    first_row = 0;
    entries = entries_for ? entries_for(item) : std::vector<std::string>{};
    draw_list_window(desktop, rows_for_entries(desktop));
    // refresh_list returns at once in any other state, so the state is set first. It then fetches
    // the entries again and draws the mark, the scroll column and the rows; without entries_for
    // the window stays as opened.
    state = FlowState::list;
    refresh_list(desktop, false);
}

// Opens a list from code under the same conditions as a click on its row. A list already open is
// closed before the checks, so a refusal leaves the menu showing.
bool TitleFlow::open_list(Desktop& desktop, std::uint16_t item) {
    if (!opens_list(item)) return false;
    if (state == FlowState::list) {
        close_list(desktop);
        state = FlowState::menu;
    }
    const char* refusal = nullptr;
    if (!menu_open || state != FlowState::menu || covered)
        refusal = "the System menu takes no input";
    else if (std::none_of(menu_hits.begin(), menu_hits.end(), [&](const HitEntry& e) {
                 // The end marker is skipped so that its id cannot pass for an item.
                 return e.kind != static_cast<std::int32_t>(HitKind::end) && e.id == item;
             }))
        refusal = "the item is not in this menu";
    if (refusal) {
        VLM_LOG("ui", warn, "list window of menu item {:#x} not opened: {}", item, refusal);
        return false;
    }
    open_list_window(desktop, item);
    return true;
}

// Clears scroll_shown because the newly opened window brings fresh hits without the scroll column;
// refresh_list adds the column again when it is needed.
void TitleFlow::draw_list_window(Desktop& desktop, std::size_t row_count) {
    rows = std::max<std::size_t>(row_count, 1);
    scroll_shown = false;
    const auto& window = desktop.resources.windows->window(list_window_number);
    std::int32_t widen = 0;
    if (list_extra_width > 0 && list_right_limit > 0) {
        // The extra width is cut to the room left of list_right_limit and never goes below 0. With
        // a limit of 640, an origin at x 200 and a window 300 wide the room is 140: an extra of
        // 100 is used whole, one of 200 becomes 140.
        const std::int32_t room = list_right_limit - list_origin.x - window.width;
        widen = list_extra_width < room ? list_extra_width : std::max(room, 0);
    }
    list_widened_by = static_cast<std::uint32_t>(widen);
    if (rows == list_base_rows && widen == 0) {
        list_window = desktop.open_window(list_window_number, list_origin.x, list_origin.y);
        return;
    }
    VLM_LOG("ui", debug, "list window {}: grown to {} rows, {} px wider", list_window_number, rows, widen);
    list_window = desktop.open_window(grown_list_window(window, static_cast<std::size_t>(rows), widen), list_origin.x,
                                      list_origin.y);
}

void TitleFlow::draw_rows(Desktop& desktop) {
    CursorGuard guard(desktop, CursorGuard::PressLook::keep);
    // subspan must not start past the end, so the start is capped at the entry count; an empty
    // list gives an empty span.
    const std::size_t first = std::min<std::size_t>(first_row, entries.size());
    const auto shown = std::span<const std::string>(entries).subspan(first);
    draw_list_rows(desktop, list_window, list_origin, shown, rows);
    if (draw_list_extras) {
        std::vector<render::Rect> boxes;
        for (std::size_t i = 0; i < rows; ++i) {
            // Each visible row is found among the hits by its code, and a row without a rectangle
            // adds no box. Hit rectangles are relative to the window and include their last pixel:
            // x0 10 and x1 109 at origin x 200 give a box at x 210, 100 wide.
            const auto code = list_row_code + static_cast<std::uint32_t>(i);
            for (const HitEntry& e : list_window.hits)
                if (e.kind == static_cast<std::int32_t>(HitKind::window_rect) && e.id == code) {
                    boxes.push_back({e.x0 + list_origin.x, e.y0 + list_origin.y, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1});
                    break;
                }
        }
        draw_list_extras(desktop, list_item, first_row, boxes);
    }
    if (scroll_shown)
        draw_list_scroll_column(desktop, list_origin, first_row, entries.size(), rows,
                                scroll.mode == ScrollColumn::dragging);
}

// Brings the open window in line with the current entries. Without reset the scroll position is
// kept as far as the new count allows.
void TitleFlow::refresh_list(Desktop& desktop, bool reset) {
    if (state != FlowState::list || !entries_for) return;
    if (reset) first_row = 0;
    entries = entries_for(list_item);
    const std::size_t count = entries.size();
    const std::size_t wanted = rows_for_entries(desktop);
    // A window with a scroll column is also reopened when all entries fit again, since only a
    // fresh window is free of the scroll hits.
    if (wanted != rows || (scroll_shown && count <= wanted)) {
        desktop.close_window(static_cast<std::int32_t>(list_window_number), list_origin.x, list_origin.y);
        draw_list_window(desktop, wanted);
    }
    if (list_mark) draw_list_mark(desktop, list_origin, list_mark(list_item));
    if (count > rows && !scroll_shown) {
        VLM_LOG("ui", debug, "list window {}: {} entries in {} rows, scroll column added", list_window_number, count,
                rows);
        // The hits are appended to the window's own list, and scroll_shown keeps a later refresh
        // from appending them twice.
        add_list_scroll_hits(list_window.hits, static_cast<std::size_t>(rows));
        scroll_shown = true;
    }
    // The last allowed first row leaves the window full: 12 entries in 8 rows allow 0 to 4, so a
    // first_row of 6 becomes 4. When everything fits it is 0.
    first_row = std::min<std::uint64_t>(first_row, count > rows ? count - rows : 0);
    draw_rows(desktop);
}

// Returns true only when the first row really moved. The sum is signed, so a step up from row 0
// goes negative and is clamped to 0 instead of wrapping round.
bool TitleFlow::scroll_list(Desktop& desktop, int delta) {
    if (state != FlowState::list || !scroll_shown || delta == 0) return false;
    const std::int64_t count = static_cast<std::int64_t>(entries.size());
    // Held at 0 or above because std::clamp needs an upper bound that is not below the lower one.
    const std::int64_t last = std::max<std::int64_t>(count - static_cast<std::int64_t>(rows), 0);
    const auto next =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(first_row) + delta, 0, last));
    if (next == first_row) return false;
    VLM_LOG("ui", debug, "list window {}: first row {} -> {} of {}", list_window_number, first_row, next, count);
    first_row = next;
    CursorGuard guard(desktop, CursorGuard::PressLook::keep);
    PressGuard press(desktop);
    draw_rows(desktop);
    return true;
}

void TitleFlow::update_menu(Desktop& desktop) {
    const std::vector<HitEntry>* lists[] = {&menu_hits};
    PollArgs args;
    args.offset = {open_menu_x, 0};
    args.press_mode = true;
    args.hit_lists = lists;
    const std::uint16_t word = desktop.poll(args).event;
    if (word == event::none) return;
    if (word == event::cancel || word == event::close_system_menu) {
        // Without a running game the request is dropped and the menu stays open. Otherwise
        // on_menu_closed runs after close_menu and so finds the state already closed.
        if (!game_running) return;
        close_menu(desktop);
        if (on_menu_closed) on_menu_closed();
    } else if (opens_list(word)) {
        open_list_window(desktop, word);
    } else if (word == menu_row::quit) {
        // With on_end set the callback decides what quitting means, and quit_requested is left
        // untouched.
        if (on_end)
            on_end(*this, desktop);
        else
            quit_requested = true;
    } else if (on_event) {
        on_event(*this, desktop, word);
    }
}

void TitleFlow::update_list(Desktop& desktop) {
    // The scroll column is served before the poll, from the state of the input and not from an
    // event code.
    if (scroll_shown) {
        const ScrollGeometry geometry = list_scroll_geometry(static_cast<std::size_t>(rows));
        const auto [next, changed] =
            scroll.handle(desktop.input, list_origin, geometry, first_row, rows, entries.size());
        // handle gives an absolute first row while scroll_list takes a step, so the signed
        // difference is passed: from row 7 to row 3 is -4.
        if (changed)
            scroll_list(desktop,
                        static_cast<int>(static_cast<std::int64_t>(next) - static_cast<std::int64_t>(first_row)));
        scroll.update_thumb(desktop, list_origin, geometry, first_row, rows, entries.size());
    }
    const std::vector<HitEntry>* lists[] = {&list_window.hits};
    PollArgs args;
    args.offset = list_origin;
    args.press_mode = true;
    args.hit_lists = lists;
    const std::uint16_t word = desktop.poll(args).event;
    if (word == event::none) return;
    if (word == event::cancel) {
        close_list(desktop);
        state = FlowState::menu;
    } else if (scroll_shown && word == list_scroll_up_code) {
        scroll_list(desktop, -1);
    } else if (scroll_shown && word == list_scroll_down_code) {
        scroll_list(desktop, 1);
    } else if (on_event) {
        // A row's code gives its place in the window, so the entry it stands for lies first_row
        // further on in the list.
        on_event(*this, desktop, word);
    }
}

void TitleFlow::update(Desktop& desktop) {
    // Only the menu state is held back, so a message shown over a covered menu still gets its
    // updates.
    if (covered && state == FlowState::menu) return;
    switch (state) {
    case FlowState::menu:
        update_menu(desktop);
        break;
    case FlowState::list:
        update_list(desktop);
        break;
    case FlowState::message:
        // The flow does not return to the saved state at once, or the press that ended the box
        // could also act on the menu or list beneath it.
        if (message.update(desktop)) state = FlowState::waiting;
        break;
    case FlowState::waiting: {
        PollArgs args;
        args.press_mode = true;
        const std::uint16_t word = desktop.poll(args).event;
        if (word == event::none && !desktop.input.left_down && !desktop.input.right_down) state = saved_state;
        break;
    }
    case FlowState::closed:
        break;
    }
}

// Leaves the state to the caller. The cleared list_item is what tells close() that no list is
// open.
void TitleFlow::close_list(Desktop& desktop) {
    desktop.close_window(static_cast<std::int32_t>(list_window_number), list_origin.x, list_origin.y);
    list_item = 0;
    scroll_shown = false;
    scroll = {};
    rows = list_base_rows;
    first_row = 0;
    entries.clear();
}

void TitleFlow::close_menu(Desktop& desktop) {
    desktop.close_window(menu_background_id, open_menu_x, 0);
    menu_open = false;
    // Dropped with the menu, so that one opened later does not start out covered.
    covered = false;
    state = FlowState::closed;
}

// Takes the parts down from the top: message box, list, menu. The list is recognised by list_item,
// because during a message the state no longer says that a list is open.
void TitleFlow::close(Desktop& desktop) {
    VLM_LOG("ui", debug, "title flow closed (state {})", static_cast<int>(state));
    if (state == FlowState::message) message.close(desktop);
    if (list_item != 0) close_list(desktop);
    if (menu_open) close_menu(desktop);
    state = FlowState::closed;
}

void TitleFlow::cover() {
    if (!menu_open || state != FlowState::menu) return;
    VLM_LOG("ui", debug, "System menu covered by a sub-window");
    covered = true;
}

void TitleFlow::uncover() {
    if (covered) VLM_LOG("ui", debug, "System menu active again");
    covered = false;
}

// Gives 0 when the point is on no item and also whenever the menu takes no input.
std::uint16_t TitleFlow::item_at(render::Point point) const {
    if (!menu_open || state != FlowState::menu || covered) return 0;
    const std::vector<HitEntry>* lists[] = {&menu_hits};
    const Hit hit = find_hit(lists, point, {open_menu_x, 0});
    return hit.found ? static_cast<std::uint16_t>(hit.id) : 0;
}

void TitleFlow::show_message(Desktop& desktop, const ResolvedMessage& shown) {
    if (state != FlowState::message) {
        // A box shown during message or waiting must not overwrite saved_state: going from list
        // through message and waiting to a second message still leads back to the list.
        if (state != FlowState::waiting) saved_state = state;
    } else if (message.is_open) {
        // One background is kept per box: a second box over the first would put the first one's
        // pixels back on top when both are taken away.
        message.close(desktop);
    }
    message.one_click = one_click;
    message.open(desktop, shown, &voice_hooks);
    state = FlowState::message;
}

} // namespace vlm::ui
