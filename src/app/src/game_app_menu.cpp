// The System menu's rows, the title flow's lists, the program's own windows and the map screen's
// click areas.
#include <algorithm>
#include <string>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/event_areas.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/replay.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/list_window.hpp>
#include <vlm/ui/system_menu.hpp>

namespace vlm::app {

namespace {

namespace row {
// The codes run without a gap from patches to replays, and on_menu_item drops unregistered codes
// outside that range. A new row needs a code inside it, or the range check has to move too.
constexpr std::uint16_t patches = 168;
constexpr std::uint16_t tweaks = 169;
constexpr std::uint16_t mods = 170;
constexpr std::uint16_t map_editor = 171;
constexpr std::uint16_t classic = 172;
constexpr std::uint16_t vehicles = 173;
constexpr std::uint16_t stations = 174;
constexpr std::uint16_t history = 175;
constexpr std::uint16_t replays = 176;
} // namespace row

// Shares the code space of the list rows; on_menu_item tests for it before it reads a code as a
// row.
constexpr std::uint16_t drive_box_code = 1000;
// These must equal the registered window names: open_registered closes by them, and
// close_last_submenu relies on their common prefix.
constexpr std::string_view submenus[] = {"submenu_trains", "submenu_build", "submenu_project"};
/// Rows 162, 164 and 166 (save, information, pause) that the title screen does not list.
constexpr std::uint8_t title_hidden_rows = 0b0101'0100;

} // namespace

// Gathers the present mode and layout into one input record. All three views are passed whether
// shown or not; the dual and third flags say which of them count.
std::vector<std::vector<ui::HitEntry>> GameApp::current_event_areas() const {
    EventAreaInputs in;
    in.extension = extension();
    in.classic = classic();
    in.quick_menu = settings_copy.quick_menu;
    in.dual_view = dual_view;
    in.third_view = third_view;
    for (int view = 0; view < 3; ++view) {
        in.view_rects[static_cast<std::size_t>(view)] = view_rect(view);
        in.panels[static_cast<std::size_t>(view)] = panel_layout(view);
    }
    return map_event_areas(in);
}

// Replaces the kept areas as a whole. They are a snapshot, so a change of mode, canvas or views
// shows in them only after another call.
void GameApp::rebuild_event_areas() {
    event_areas = current_event_areas();
}

// Centres a window on the map area during a game, else on the 640 x 480 title screen, where a 600
// x 362 window lands at (20, 59).
render::Point GameApp::window_origin(render::Size size) const {
    if (screen_kind == 1 && session) {
        const render::Rect area = main_view();
        // A window wider or taller than the map area stays on the canvas: at 640 x 480 the mods
        // page and the support bundle would otherwise start left of its edge.
        const render::Size shown = canvas();
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires; a
        // window larger than the canvas starts at 0. With an area at x 0 of width 400 on a 640
        // canvas, a 600 wide window gives -100 and is moved to 0.
        return {std::clamp(area.x + (area.width - size.width) / 2, 0, std::max(0, shown.width - size.width)),
                std::clamp(area.y + (area.height - size.height) / 2, 0, std::max(0, shown.height - size.height))};
    }
    return {(640 - size.width) / 2, (480 - size.height) / 2};
}

bool GameApp::open_registered(const WindowEntry& entry) {
    if (!screen_desktop || !owned_context) return false;
    hide_level_peek();
    // Outside Classic one sub-menu replaces another, so the siblings close before the new one
    // opens. The entry itself is left out, so a second request for an open window reaches the
    // window manager unchanged.
    if (entry.kind == WindowKind::submenu && !classic())
        for (const std::string_view other : submenus)
            if (other != entry.name) window_manager->close_one(*owned_context, other);
    held_tool_click = 0;
    return window_manager->open(*owned_context, entry);
}

// Searches the open names from the back, so the last sub-menu in the list is closed and other
// windows after it are passed over. The result is false when no sub-menu is open.
bool GameApp::close_last_submenu() {
    if (!owned_context) return false;
    const std::vector<std::string_view> names = window_manager->open_names();
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (it->starts_with("submenu_")) {
            // The name is copied because closing the window may end the life of the text the view
            // points to.
            const std::string name(*it);
            VLM_LOG("app", debug, "right click closes the sub-menu '{}'", name);
            return window_manager->close_one(*owned_context, name);
        }
    return false;
}

void GameApp::system_request(std::uint8_t kind) {
    switch (kind) {
    case 0:
        open_bank();
        break;
    case 1:
        open_report();
        break;
    case 2:
        // The menu is closed and its return cancelled before the information opens, so it does not
        // come back afterwards.
        if (screen_desktop && title_flow.menu_open) title_flow.close(*screen_desktop);
        reopen_menu = false;
        open_info();
        break;
    case 3:
    case 4:
        // Only noted here; these two kinds open nothing during this call.
        rules_pending = kind;
        break;
    default:
        break;
    }
}

// Reads a code in three ways, in this order: a pick in an open list, a registered menu window,
// then one of the rows declared above. While a list is open each code ends in the first part, so a
// list pick never falls through to a menu row.
void GameApp::on_menu_item(std::uint16_t code) {
    // A pick in one of the title flow's lists: the drive box or a row.
    if (title_flow.state == ui::FlowState::list && title_flow.list_item != 0) {
        const std::uint16_t list = title_flow.list_item;
        if (code == drive_box_code) {
            if (list == ui::menu_row::load_game && !classic()) {
                // Steps through 0, 1, 2 and back to 0. The list is refreshed because its rows
                // depend on the chosen drive.
                load_drive = static_cast<std::uint8_t>((load_drive + 1) % 3);
                const char letters[] = {'C', 'A', language() == Language::en ? 'Q' : 'S'};
                VLM_LOG("app", debug, "load list: drive {}", letters[load_drive]);
                if (screen_desktop) title_flow.refresh_list(*screen_desktop, true);
            } else if (const std::size_t groups = map_groups().size(); list == ui::menu_row::new_game && groups > 1) {
                // The index is capped first, since the number of groups may have shrunk since it
                // was set: with 3 groups a stale 5 becomes 2, and the step then wraps to 0.
                map_list_index = (std::min<std::uint64_t>(map_list_index, groups - 1) + 1) % groups;
                VLM_LOG("app", debug, "new-game list: drive {}", list_drive(list));
                if (screen_desktop) title_flow.refresh_list(*screen_desktop, true);
            } else {
                VLM_LOG("app", debug, "drive box clicked: only one drive (saves in {})",
                        log::path_text(run_options.dirs.saves));
            }
            return;
        }
        const std::uint64_t shown = title_flow.rows;
        // Only rows now on screen count. The lower bound also keeps the unsigned subtraction below
        // from wrapping.
        if (code < ui::list_row_code || code >= ui::list_row_code + shown) return;
        // Turns the visible row into an index of the whole list: with first_row 10, the third
        // visible row gives 12.
        const std::uint64_t picked = code - ui::list_row_code + title_flow.first_row;
        if (list == ui::menu_row::new_game) {
            const std::vector<MapGroup> groups = map_groups();
            if (groups.empty()) return;
            // Capped for the same reason as at the drive box; the groups are fetched anew and must
            // not be empty here, which the line above ensures.
            const MapGroup& group = groups[std::min<std::uint64_t>(map_list_index, groups.size() - 1)];
            if (picked < group.maps.size()) new_game(group.maps[static_cast<std::size_t>(picked)]);
            return;
        }
        if (picked >= title_flow.entries.size()) return;
        // Classic rows are slots 1..10; the Modern rows are the slots the list offers.
        SlotRef slot{SlotKind::named, static_cast<std::uint32_t>(picked) + 1};
        if (!classic()) {
            // The slots are listed again at the click, so the index is checked against this new
            // list as well as against the rows the flow holds.
            const std::vector<SlotRef> entries = slot_entries(list);
            if (picked >= entries.size()) return;
            slot = entries[static_cast<std::size_t>(picked)];
        }
        if (list == ui::menu_row::load_game) {
            if (slot.kind == SlotKind::named)
                load_slot(static_cast<int>(slot.number));
            else
                load_from(slot_folder_name(run_options.dirs, slot),
                          slot.kind == SlotKind::quick ? "quick save" : "autosave");
        } else if (list == ui::menu_row::save_game) {
            // Outside Classic the player names the save before it is written.
            if (classic())
                save_slot(slot.number, "");
            else
                begin_named_save(slot.number);
        }
        return;
    }
    // Comes before the range check, which would otherwise drop registered codes that lie outside
    // the rows of this file.
    if (const WindowEntry* entry = find_window_entry_by_event(static_cast<std::uint8_t>(WindowKind::menu_item), code)) {
        open_registered(*entry);
        return;
    }
    if (code < row::patches || code > row::replays) {
        VLM_LOG("app", debug, "menu event {:#x} ignored", code);
        return;
    }
    // set_remake_rows adds none of these rows in Classic; this stops a code that arrives by
    // another way.
    if (classic()) {
        VLM_LOG("app", debug, "menu event {:#x} ignored: the Classic System menu has no remake rows", code);
        return;
    }
    const bool title = screen_kind == 0;
    const bool map_screen = screen_kind == 1 && session && screen_desktop;
    const auto close_menu = [&] {
        if (screen_desktop && title_flow.menu_open) title_flow.close(*screen_desktop);
    };
    switch (code) {
    case row::patches:
    case row::tweaks:
        close_menu();
        // The menu returns after the rules page on the title screen only; during a game it stays
        // closed.
        reopen_menu = title;
        open_rules(code == row::patches ? 3 : 4);
        break;
    case row::mods:
        open_mods();
        break;
    case row::map_editor:
        if (!title) break;
        VLM_LOG("app", info, "map editor requested from the title menu");
        // Set together with quit_requested: one flag ends the program, the other records what was
        // asked for.
        editor_requested = true;
        quit_requested = true;
        break;
    case row::classic:
        if (!title) break;
        VLM_LOG("app", info, "restart in Classic mode requested from the title menu");
        classic_restart_requested = true;
        quit_requested = true;
        break;
    case row::vehicles:
    case row::stations:
    case row::history:
        // These pages read a running game, so they need the map screen, a session and a desktop;
        // without them the menu is left open.
        if (!map_screen) break;
        close_menu();
        open_insight(code == row::vehicles ? InsightKind::vehicles
                                           : (code == row::stations ? InsightKind::stations : InsightKind::history));
        break;
    case row::replays:
        if (!title || !screen_desktop) break;
        show_replay_list();
        break;
    default:
        break;
    }
}

// Builds the extra rows anew from the current settings, language and screen. The list is cleared
// first, so repeated calls add no duplicates, and Classic leaves with no extra and no hidden rows.
void GameApp::set_remake_rows() {
    title_flow.one_click = settings_copy.modern.one_click_messages;
    title_flow.builtin_letters = run_options.data_language == Language::de;
    title_flow.remake_items.clear();
    title_flow.hidden_rows = 0;
    if (classic()) return;
    const Language lang = language();
    // The last argument names the existing menu row that the new one is placed before.
    const auto add = [&](std::uint16_t code, Text text, std::uint16_t before) {
        title_flow.remake_items.push_back({code, builtin_text(text, lang), before});
    };
    add(row::patches, Text::bug_fixes, ui::menu_row::game_info);
    add(row::tweaks, Text::gameplay_tweaks, ui::menu_row::game_info);
    add(row::mods, Text::mods, ui::menu_row::game_info);
    // Rows added up to here appear on the title screen and in a game; those below belong to the
    // title screen alone.
    if (screen_kind != 0) return;
    // The folder is looked at when the rows are built, so a first replay shows up only after the
    // next rebuild.
    if (has_replays(replays_folder(run_options.dirs))) add(row::replays, Text::replay_view, ui::menu_row::quit);
    add(row::map_editor, Text::map_editor, ui::menu_row::game_info);
    add(row::classic, Text::classic_restart, ui::menu_row::quit);
    title_flow.hidden_rows = title_hidden_rows;
}

// A fresh flow loses its state and its callbacks, so each hook has to be set again here. The
// callbacks hold this, so the flow must not be used after the application is gone. The rows come
// last, as they are written into the new flow.
void GameApp::reset_flow() {
    title_flow = ui::TitleFlow{};
    if (screen_kind == 1) title_flow.menu_x = extension().system_menu.x;
    title_flow.voice_hooks = voice_hooks;
    title_flow.on_event = [this](ui::TitleFlow&, ui::Desktop&, std::uint16_t code) { on_menu_item(code); };
    // The quit row opens the quit window, which asks before the program (or the game) ends.
    title_flow.on_end = [this](ui::TitleFlow&, ui::Desktop&) { on_menu_item(ui::menu_row::quit); };
    title_flow.entries_for = [this](std::uint16_t list) { return list_rows(list); };
    title_flow.list_mark = [this](std::uint16_t list) { return list_drive(list); };
    title_flow.draw_list_extras = [this](ui::Desktop& desktop, std::uint16_t list, std::size_t first,
                                         std::span<const render::Rect> rows) {
        draw_list_extra(desktop, list, first, rows);
    };
    title_flow.on_list_open = [this](std::uint16_t list) {
        // Each opening starts at the first map group, and load_drive below likewise goes back to
        // 0; a drive picked earlier is not remembered.
        if (list == ui::menu_row::new_game) map_list_index = 0;
        title_flow.list_max_rows = classic() ? 10 : 30;
        // Leaves 32 pixels below the list: 448 on a canvas 480 high.
        title_flow.list_bottom = static_cast<std::uint32_t>(canvas().height - 32);
        title_flow.list_shrink = !classic() && list == ui::menu_row::load_game;
        // Only the load and save lists outside Classic get the extra 160 pixels.
        title_flow.list_extra_width = classic() || list == ui::menu_row::new_game ? 0 : 160;
        title_flow.list_right_limit = canvas().width - 8;
        load_drive = 0;
        if (list == ui::menu_row::load_game || list == ui::menu_row::save_game) recover_listed_slots(list);
    };
    title_flow.game_running = screen_kind == 1 && session;
    set_remake_rows();
}

void GameApp::recover_listed_slots(std::uint16_t list) {
    // A write interrupted between its two renames leaves the previous save beside its slot: the
    // list puts it back once as it opens, as a load of the slot would, so that it shows the save and
    // a save into the slot sees it taken. Reading the rows never changes a slot.
    const UserDirs& dirs = run_options.dirs;
    // Slot numbers start at 1 and include the last one, hence the bounds of both loops.
    const std::uint32_t named = classic() ? classic_named_slot_count : named_slot_count;
    for (std::uint32_t n = 1; n <= named; ++n)
        recover_slot(slot_folder_name(dirs, {SlotKind::named, n}));
    // Autosaves and the quick save are recovered for the load list outside Classic alone; a save
    // list stops after the named slots.
    if (list != ui::menu_row::load_game || classic()) return;
    for (std::uint32_t n = 1; n <= autosave_slot_count; ++n)
        recover_slot(slot_folder_name(dirs, {SlotKind::autosave, n}));
    recover_slot(slot_folder_name(dirs, {SlotKind::quick, 0}));
}

// Prepares the return to the title screen but keeps the session: the last line only sets a flag.
// Without a game on the map screen it does nothing.
void GameApp::end_to_main_menu() {
    if (!session || screen_kind != 1) return;
    const bool unsaved = game_unsaved();
    VLM_LOG("app", info, "game ended to the main menu: '{}' ({})",
            log::printable(formats::game_text_to_utf8(session->name()), 256),
            unsaved ? "unsaved" : "saved or unchanged");
    record_replay();
    // Supplies the default pause date. The other session options, which are not reset here, carry
    // over to the next game.
    const SessionOptions fresh;
    session_options.pause_armed = false;
    session_options.pause_set = false;
    session_options.pause_year = fresh.pause_year;
    session_options.pause_month = fresh.pause_month;
    session_options.pause_day = fresh.pause_day;
    clock.programmed_pause = {};
    // What still waits to be shown belongs to the game being left, so it is dropped before it can
    // appear on the title screen or in the next game.
    messages.pending.clear();
    mod_dialogs.clear();
    windows_for_mods.clear();
    leave_to_title = true;
}

} // namespace vlm::app
