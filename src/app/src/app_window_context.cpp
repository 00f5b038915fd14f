/*
 * Gives the windows access to the running application: one adapter serves program-wide matters
 * such as settings, display and quitting, the other the state of the screen, the views and the
 * session. Both work through their `app` pointer and keep no state of their own here. Many answers
 * depend on on_map_screen() and fall back to empty values, the original screen's geometry or the
 * base class elsewhere. Event codes are offered to the window manager first and to the
 * application's panels after it. Changes to the map are often only marked as pending and drawn by
 * a later call.
 */
#include <algorithm>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/event_areas.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/language_pack.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/sim/city/land_tool.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/screen_layout.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::app {

namespace {

/// The map area of the original 640 x 480 screen.
constexpr render::Rect original_map_area{32, 16, 448, 432};
/// The speaker of the program's own texts: the game's speaker 33 with a text of its own.
constexpr std::int32_t notice_speaker = 1033;
/// The game area off the map screen: the original screen's size.
constexpr render::Rect original_screen{0, 0, 640, 480};

// Keeps a view number from a caller usable as an index into the three views: -1 gives 0 and 7
// gives 2.
int clamp_view(int view) {
    return std::clamp(view, 0, 2);
}

} // namespace

// The program's services.

Settings& AppSystemServices::settings() {
    // The reference leads to the copy the application itself works with. An edit is therefore seen
    // at once by readers such as build_preview(), even before settings_changed() is called.
    return app->settings_copy;
}

void AppSystemServices::settings_changed() {
    app->settings_changed();
}

void AppSystemServices::set_speed(int speed) {
    app->set_speed(speed);
}

SessionOptions& AppSystemServices::session_options() {
    return app->session_options;
}

render::Point AppSystemServices::menu_anchor(int item, render::Size size) {
    // On the map screen the menu hangs on the current layout, which moves with the window size;
    // elsewhere it is placed within the fixed 640 x 480 area at the title menu's own x.
    if (app->screen_kind == 1 && app->session)
        return menu_item_anchor(item, size, app->extension().centre, app->extension().system_menu.x);
    return menu_item_anchor(item, size, original_screen, app->title_flow.menu_x);
}

void AppSystemServices::cover_title() {
    app->title_flow.cover();
}

void AppSystemServices::request_quit() {
    // The replay is recorded before either quit flag is set. The title flow and the application
    // each have a flag of their own, and both are needed here.
    app->record_replay();
    app->title_flow.quit_requested = true;
    app->quit_requested = true;
}

bool AppSystemServices::open_keybindings() {
    return app->open_keybindings();
}

std::vector<LanguagePackInfo> AppSystemServices::language_packs() {
    return list_language_packs(app->run_options.dirs.languages);
}

// Writes the template anew on each call and returns its path, or an empty list if that fails.
std::vector<std::filesystem::path> AppSystemServices::language_templates() {
    const std::filesystem::path folder = app->run_options.dirs.languages;
    const std::filesystem::path file = folder / "template.txt";
    std::error_code error;
    // A folder that already exists is no error. The same error variable then takes the result of
    // the write, so the one check below covers both steps, and a failed folder skips the write.
    std::filesystem::create_directories(folder, error);
    const std::string text = language_pack_template();
    if (!error)
        error =
            os::write_file_replacing(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (error) {
        VLM_LOG("app", warn, "language template not written to {}: {}", log::path_text(file), error.message());
        return {};
    }
    VLM_LOG("app", info, "language template written to {}", log::path_text(file));
    return {file};
}

void AppSystemServices::return_to_title() {
    app->end_to_main_menu();
}

bool AppSystemServices::game_modified() {
    return app->game_unsaved();
}

std::vector<render::Size> AppSystemServices::resolutions(const DisplayChoice& choice) {
    return app->resolutions(choice);
}

void AppSystemServices::apply_display(const DisplayChoice& choice) {
    app->apply_display(choice);
}

std::optional<int> AppSystemServices::display_confirm_seconds() {
    return app->display_confirm_seconds();
}

void AppSystemServices::confirm_display(bool keep) {
    app->confirm_display(keep);
}

std::uint64_t AppSystemServices::display_generation() {
    return app->display_generation;
}

// The window context.

bool AppWindowContext::modern() const {
    return !app->classic();
}

// Both parts are needed: the session test is what lets callers use session data after a true
// answer.
bool AppWindowContext::on_map_screen() const {
    return app->screen_kind == 1 && app->session;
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

// Returns null while no palette lookup is set or when the lookup finds nothing. Otherwise the
// pointer leads into the palette that was found, so the caller must not free it.
const std::uint8_t* AppWindowContext::current_palette() {
    if (!app->resources.palette) return nullptr;
    const PaletteLayers layers = app->palette_layers();
    // A picture's palette takes precedence; the base palette counts only while no picture layer is
    // present.
    const PaletteChoice choice = layers.picture.value_or(layers.base);
    const formats::Palette* found = app->resources.palette(choice.file, choice.index);
    return found ? found->bytes.data() : nullptr;
}

// Only stores the choice, and an empty one removes it; nothing is drawn here.
void AppWindowContext::set_palette(const std::optional<PaletteChoice>& choice) {
    app->window_palette = choice;
}

// Also false when there is no sound board, so a caller cannot tell a missing clip from missing
// sound.
bool AppWindowContext::play_clip(std::string_view name) {
    return app->sound_board && app->sound_board->play_clip(name);
}

audio::AudioService* AppWindowContext::audio() {
    return app->sound_board.get();
}

const world::GameTables* AppWindowContext::program_data() {
    return app->resources.tables;
}

// Both failures return an empty string, and only the log tells them apart: missing tables are a
// debug line, while a missing text in loaded tables is a warning.
std::string AppWindowContext::exe_text(std::uint32_t ds_offset) {
    if (!app->resources.tables) {
        VLM_LOG("app", debug, "no executable tables: the EXE text at DS:{:#06x} is not shown", ds_offset);
        return {};
    }
    if (auto text = world::dgroup_text(app->resources.tables->text_windows, ds_offset)) return *text;
    VLM_LOG("app", warn, "the executable tables hold no text at DS:{:#06x}; its message is not shown", ds_offset);
    return {};
}

Language AppWindowContext::language() {
    return app->language();
}

// Decides for each text, since a translation may cover only some of them. A number beyond the end
// of the table counts as not translated and gets the language of the game data.
Language AppWindowContext::text_language(std::uint64_t text) {
    if (const OriginalTexts* texts = app->other_texts();
        texts && text < texts->translated.size() && texts->translated[text])
        return texts->language;
    return app->run_options.data_language;
}

// The events that the command caused are handled before the window gets its result, so the window
// goes on with a state that already reflects them.
sim::cmd::Result AppWindowContext::issue(const sim::cmd::Command& command) {
    const sim::cmd::Result result = WindowContext::issue(command);
    if (app->session) app->handle_session_events();
    return result;
}

void AppWindowContext::show_message(int first, int second) {
    app->queue_message(first, second, {}, false);
    // A place belongs to exactly one message.
    app->messages.place.set = false;
}

// The place stays set until show_message() has queued a message and clears it, so it does not
// carry over to the message after that.
void AppWindowContext::set_message_place(int x, int y, int level) {
    app->messages.place = {x, y, level, true};
}

void AppWindowContext::show_text_message(std::string_view text) {
    // A window's text opens at once on the title screen only; on the map screen it waits its turn.
    app->show_speaker_text(notice_speaker, text);
}

void AppWindowContext::tool_opened(int kind) {
    sim::city::City* c = city();
    // The null test has to come first: without a city the session is not touched.
    if (c == nullptr || !sim::city::low_cash_warning_due(*c, app->session->simulation().state, kind)) return;
    show_message(33, 53);
}

// Shares its number range with the program's own notices: kind 33 gives speaker 1033, the same as
// notice_speaker.
void AppWindowContext::show_kind_text(int kind, std::string_view text) {
    app->show_speaker_text(1000 + kind, text);
}

void AppWindowContext::menu_event(std::uint16_t code) {
    app->route_word(code);
}

// Tells whether press_code() may act on a code. The overlay code has a rule of its own, a code the
// window manager routes is accepted at once, and the rest must decode under the views now shown.
bool AppWindowContext::code_available(std::uint16_t code) {
    if (!on_map_screen()) return false;
    if (code == panel_code::overlay_cycle) return overlay_allowed(*app);
    if (app->window_manager->routes(code)) return true;
    // Windows and tools never start fast forward by a code, whichever view's button it is.
    const auto event = decode_event_code(code, app->dual_view, app->third_view);
    return event && !is_fast_forward(*event);
}

// Tries the receivers in a fixed order and stops at the first that takes the code: windows, then
// panels, then the overlay switch. The overlay changes in the view under the pointer. False means
// that nothing was done.
bool AppWindowContext::press_code(std::uint16_t code) {
    if (!code_available(code)) return false;
    if (app->window_manager->route_event(*this, code)) return true;
    if (app->panel_event(code)) return true;
    if (code != panel_code::overlay_cycle) return false;
    app->cycle_overlay(app->overlay_view_at_pointer());
    return true;
}

// Draws only if the map screen was covered in the meantime, so repeated calls are cheap once the
// flag is down.
void AppWindowContext::redraw_if_pending() {
    if (app->screen_kind == 1 && app->session && app->map_screen_covered) app->draw_full_map_screen();
}

bool AppWindowContext::ctrl_held() {
    // Ctrl is a key of the map tools and the purchase windows outside Classic only.
    return !app->classic() && app->ctrl_held;
}

bool AppWindowContext::build_over_held() {
    return app->shift_held && app->settings_copy.modern.build_over;
}

bool AppWindowContext::reserve_held() {
    return modern() && app->alt_held && app->settings_copy.modern.reserve_buildings;
}

// More than a question: a true answer also marks the map for drawing. Use on_map_screen() where
// that is not wanted.
bool AppWindowContext::is_map_screen() {
    const bool map = on_map_screen();
    if (map) app->map_dirty = true;
    return map;
}

render::Point AppWindowContext::classic_origin() {
    if (!on_map_screen()) return {};
    const ui::Extension& e = app->extension();
    // Ties the origin to the bottom bar: a bar at y 448 gives 0 and one at 1048 gives 600.
    // centre_origin() uses the top of the centre area instead.
    return {e.centre.x, e.bottom_bar.y - 448};
}

render::Point AppWindowContext::centre_origin() {
    if (!on_map_screen()) return {};
    const ui::Extension& e = app->extension();
    return {e.centre.x, e.centre.y};
}

render::Rect AppWindowContext::map_area() {
    return on_map_screen() ? app->main_view() : original_map_area;
}

std::vector<render::Rect> AppWindowContext::covered_areas() {
    if (!on_map_screen()) return {};
    const std::vector<render::Rect> windows = app->window_manager->covered_rects();
    return ui::covered_areas(app->extension(), open_submenu(), windows);
}

void AppWindowContext::view_bounds_changed() {
    app->view_bounds_changed(app->window_manager->covered_bottom());
}

int AppWindowContext::panel_stage() {
    return app->views[0].stage;
}

// Answers for the additional views 1 and 2 only; the main view's stage comes from panel_stage().
// The range test comes before the number is used as an index.
std::optional<ViewPanel> AppWindowContext::view_panel(int view) {
    if (!on_map_screen() || view < 1 || view > 2 || !app->view_shown(view)) return std::nullopt;
    return ViewPanel{app->panel_layout(view).satellite_x, app->views[static_cast<std::size_t>(view)].stage};
}

int AppWindowContext::scenario() {
    return app->session ? static_cast<int>(app->session->scenario()) : 0;
}

// The returned pointer leads to a list kept in the application, and the next call replaces its
// contents.
HitListRefs AppWindowContext::menu_hit_lists() {
    if (!on_map_screen()) return {};
    // A list of its own, so that the panel lists handed out in the same poll stay where they are.
    app->menu_bar_hits = app->current_event_areas()[event_group::menu_bar];
    return {&app->menu_bar_hits};
}

// The third view counts only while the dual view is on, so the result holds one, two or three
// lists.
HitListRefs AppWindowContext::panel_hit_lists() {
    if (!on_map_screen()) return {};
    // One list per shown view besides the four fixed groups. A new layout rebuilds them; views
    // taken back from a game before their layout is laid out are counted here.
    const std::size_t views = app->dual_view ? (app->third_view ? 3 : 2) : 1;
    // With three views the areas must hold first_view + 4 groups. The rebuild has to come before
    // the pointers are collected, as it may move the lists they point to.
    if (app->event_areas.size() != event_group::first_view + views + 1) app->rebuild_event_areas();
    HitListRefs lists;
    for (std::size_t view = 0; view < views; ++view)
        lists.push_back(&app->event_areas[event_group::first_view + view]);
    return lists;
}

bool AppWindowContext::is_panel_event(std::uint16_t code) {
    return app->is_panel_event(code);
}

// Unlike press_code(), this does not ask code_available() first and never switches the overlay.
bool AppWindowContext::run_panel_event(std::uint16_t code) {
    if (app->window_manager->route_panel_event(*this, code)) return true;
    return app->panel_event(code);
}

void AppWindowContext::apply_pending_layout() {
    // The main panel's stage moves the screen's pieces: the whole screen is laid out and drawn
    // before the tool opens again; a view closed, opened or changed draws the map again.
    if (app->relayout_pending)
        app->draw_full_map_screen();
    else if (app->map_redraw)
        app->redraw_map();
}

int AppWindowContext::active_view() {
    // The view whose panel opened the menu or view window, not the one the pointer crossed last.
    if (!on_map_screen()) return 0;
    // The remembered view may have been closed since: a menu view of 2 with view 2 hidden falls
    // back to the main view 0.
    const int view = clamp_view(app->menu_view);
    return app->view_shown(view) ? view : 0;
}

int AppWindowContext::tool_view() {
    return on_map_screen() ? app->picked_view() : 0;
}

int AppWindowContext::view_right_edge(int view) {
    if (!on_map_screen()) return WindowContext::view_right_edge(view);
    return app->panel_right(clamp_view(view));
}

std::optional<MapViewSettings> AppWindowContext::view_settings(int view) {
    if (!on_map_screen()) return std::nullopt;
    const MapViewRecord& record = app->views[static_cast<std::size_t>(clamp_view(view))];
    return MapViewSettings{record.zoom, record.rotated, record.level};
}

// Ignored without a word off the map screen or while there is no desktop; otherwise a number out
// of range changes the nearest view.
void AppWindowContext::set_map_view(int view, const MapViewSettings& settings) {
    if (!on_map_screen() || !app->screen_desktop) return;
    app->set_view_settings(clamp_view(view), settings);
}

render::OverlayKind AppWindowContext::overlay_kind() {
    return app->overlays[static_cast<std::size_t>(clamp_view(app->overlay_menu_view))].kind;
}

// Writes to the same view that overlay_kind() reads, so a window gets back the kind it has just
// set.
void AppWindowContext::set_overlay(render::OverlayKind kind) {
    app->set_overlay_kind(kind, app->overlay_menu_view);
}

std::string AppWindowContext::turbo_text() {
    return app->fast_forward && modern() ? turbo_label(app->turbo_step) : std::string();
}

std::vector<render::Rect> AppWindowContext::split_view_rects() {
    if (!on_map_screen() || !modern() || !app->dual_view) return {};
    return app->split_view_rects();
}

// With the quick menu on, the smallest edge is returned whether a submenu is open or not.
// covered_areas() builds on this value too.
int AppWindowContext::open_submenu() {
    if (app->settings_copy.quick_menu) return min_submenu_edge;
    return submenu_edge(desktop(), app->window_manager->open_submenu_events());
}

std::optional<render::MapViewport> AppWindowContext::map_view() {
    if (!on_map_screen()) return std::nullopt;
    // A magnified main view is drawn at its reduced size: picks and marks go through that
    // picture and `view_transform` enlarges them onto the canvas.
    if (app->picked_view() == 0 && app->main_zoom.level >= 2) return app->zoomed_viewport();
    return app->picked_viewport();
}

// Uses the same condition as map_view(), and the two must change together: at level 3 in the main
// view, one gives the reduced viewport and the other enlarges it by that level. If only one
// applied, marks would miss their place on the canvas.
ViewTransform AppWindowContext::view_transform() {
    if (on_map_screen() && app->picked_view() == 0 && app->main_zoom.level >= 2)
        return {app->main_view(), app->main_zoom.level};
    return WindowContext::view_transform();
}

void AppWindowContext::system_request(std::uint8_t kind) {
    app->system_request(kind);
}

// Needs the option, a mode other than Classic and the map screen all at once.
bool AppWindowContext::better_menus() {
    return app->settings_copy.modern.better_menus && modern() && on_map_screen();
}

// This and the next three answers pass on the bare setting, without regard to Classic mode or the
// current screen.
bool AppWindowContext::build_preview() {
    return app->settings_copy.modern.ghost_preview;
}

bool AppWindowContext::station_rails() {
    return app->settings_copy.modern.station_rails;
}

bool AppWindowContext::project_map() {
    return app->settings_copy.modern.project_map;
}

bool AppWindowContext::sp_build_over() {
    return app->settings_copy.modern.sp_build_over;
}

// Comes from the rules of the running simulation and not from the settings, so it may differ
// between games; without a session it is false.
bool AppWindowContext::stock_refresh_flag() {
    return app->session && app->session->simulation().rules.fix_ui_boerse_refresh;
}

bool AppWindowContext::open_entry(const WindowEntry& entry) {
    return app->open_registered(entry);
}

void AppWindowContext::window_opened(std::string_view name) {
    app->window_opened(name);
}

} // namespace vlm::app
