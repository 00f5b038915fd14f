/*
 * Keeps up to three map views side by side, each with a panel, and runs the panel buttons, fast
 * forward and the picture exports. Geometry is derived on demand from the canvas, the panel
 * stages, the split and the flags dual_view and third_view; from left to right the order is view
 * 2, view 1, view 0, each followed by its panel. A button code enters through panel_event(), which
 * changes a view's record and then asks for a new layout or a redraw. relayout() must follow a
 * change of geometry, since it refits the views, clamps their cameras and rebuilds the button
 * areas. Classic mode takes its own branch in many places, with a fixed split and no room for
 * three views.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/bmp_export.hpp>
#include <vlm/app/display_windows.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/palette_layers.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/full_map.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

// Brings a view number into 0 to 2, so that it can index the three view records: -1 becomes 0 and
// 7 becomes 2. Callers that must refuse an unknown view ask view_shown() with the raw number
// instead.
int clamp_view(int view) {
    return std::clamp(view, 0, 2);
}

// Zoom mode 2 draws the map at half size, hence 1/2; other modes take the default fraction.
// wheel_view() needs the fractions before and after a step to keep the point under the mouse in
// place.
ui::ScaleFraction zoom_fraction(std::int32_t zoom) {
    return zoom == 2 ? ui::ScaleFraction{1, 2} : ui::ScaleFraction{};
}

// Half-open test: with x 10 and width 5 the columns 10 to 14 are inside and 15 is not, so two
// rectangles that share an edge never both claim a pixel. The sums are made in 64 bits so that a
// large position plus width cannot overflow.
bool holds(const render::Rect& r, render::Point p) {
    return p.x >= r.x && p.y >= r.y && std::int64_t{p.x} < std::int64_t{r.x} + r.width &&
           std::int64_t{p.y} < std::int64_t{r.y} + r.height;
}

/// The rectangle at the size of the game-size picture that a view magnified `magnify` times
/// enlarges, rounded up as the picture is.
render::Rect game_sized(render::Rect rect, std::int32_t magnify) {
    if (magnify < 2) return rect;
    const render::Size size = render::ScaledView{rect, magnify}.game_size();
    return {rect.x, rect.y, size.width, size.height};
}

} // namespace

// Stages 1, 2 and 3 give 48, 96 and 160 pixels; a stage outside that range is clamped first, so 0
// counts as 1 and the index stays inside the table.
std::int32_t panel_width(std::int32_t stage) {
    constexpr std::array<std::int32_t, 3> widths = {48, 96, 160};
    return widths[static_cast<std::size_t>(std::clamp(stage, 1, 3) - 1)];
}

// Accepts a number only when it fills the whole text: "-7" gives -7, while "12a", "+3", "-" and a
// value too large for 32 bits give nothing. The empty text must be refused first, because the
// first character is read right after.
std::optional<std::int32_t> parse_whole_int(std::string_view text) {
    if (text.empty() || text == "-") return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last) return std::nullopt;
    return value;
}

// classic_ has to be set before the canvas, since the layout that set_canvas() starts already
// branches on it.
GameApp::GameApp(WindowContext* context, WindowManager* manager, bool classic, render::Size canvas)
    : context_(context), manager_(manager), classic_(classic) {
    set_canvas(canvas);
}

void GameApp::set_canvas(render::Size canvas) {
    // The map screen is laid out for at least the original 640 x 480.
    const render::Size size{std::max(canvas.width, 640), std::max(canvas.height, 480)};
    // Noted on each call, also when the size stays the same and the layout below is skipped.
    canvas_for_title = screen_kind == 0;
    // Compares the size after the 640 x 480 minimum, so going from 320 x 200 to 600 x 400 changes
    // nothing here. Without a desktop the layout runs even for an unchanged size.
    if (!screen_desktop || size != canvas_) {
        if (owned_context)
            VLM_LOG("app", info, "canvas {}x{} ({})", size.width, size.height,
                    screen_kind == 1 ? "map screen" : "title");
        canvas_ = size;
        relayout();
        // The application's own screen is built for the canvas here, so that what the frame's start
        // requests, presses and scripts do before its first advance finds the desktop.
        if (owned_context) ensure_desktop();
    }
    // The map screen has its canvas now: the intro opens on the desktop it keeps.
    if (screen_kind == 1) intro_waits_for_canvas = false;
}

// Geometry.

ThreeViewFit GameApp::three_view_fit() const {
    // A result with fits false is the answer both for Classic and for a map area too narrow for
    // three views; callers must test that flag before they use the positions. The positions depend
    // on the panel stages of views 1 and 2, so widening a satellite can make three views stop
    // fitting.
    ThreeViewFit fit;
    if (classic_) return fit;
    const auto split =
        three_view_split(left_edge, map_right(), panel_width(views[1].stage), panel_width(views[2].stage));
    if (!split) return fit;
    return {split->third_map_right, split->third_panel_right, split->second_map_right, split->second_panel_right, true};
}

// Gives the right edge of view 1's panel, where view 0 begins. For left_edge 32, map_right 1032, a
// 48 pixel panel and ratio 0.5, e is 500 + 32 - 24 = 508 and the split 556, so the ratio places
// the panel's centre. A third view that fits fixes the split itself, and the ratio is then left
// aside.
std::int32_t GameApp::split_x() const {
    if (classic_) return classic_split;
    if (third_view) {
        const ThreeViewFit fit = three_view_fit();
        if (fit.fits) return fit.second_panel_end;
    }
    const std::int32_t W = map_right();
    const std::int32_t c = panel_width(views[1].stage);
    const std::int32_t hi = W - 128 - c;
    // When hi falls below 160 the two limits cross, and std::clamp must not be called with a lower
    // limit above the upper one. The space left beside the panel is then halved between the two
    // maps.
    if (hi < 160) return left_edge + c + (W - left_edge - c) / 2;
    const auto e = static_cast<std::int32_t>(std::lround((W - left_edge) * split_ratio + 32.0)) - c / 2;
    // The limits apply to the panel's left edge: at least 160, and at most far enough left that
    // view 0 keeps 128 pixels between the panel and map_right.
    return c + std::clamp(e, 160, hi);
}

std::int32_t GameApp::panel_right(int view) const {
    switch (clamp_view(view)) {
    case 0:
        return map_right() + panel_width(views[0].stage);
    case 1:
        return split_x();
    default: {
        const ThreeViewFit fit = three_view_fit();
        // Without a fit the panel stands at the left edge, so view 2 gets a map of width 0 rather
        // than undefined positions.
        return fit.fits ? fit.third_panel_end : left_edge + panel_width(views[2].stage);
    }
    }
}

RightPanelLayout GameApp::panel_layout(int view) const {
    const int v = clamp_view(view);
    const std::int32_t stage = std::clamp(views[static_cast<std::size_t>(v)].stage, 1, 3);
    const std::int32_t right = panel_right(v);
    // The buttons take the rightmost 48 pixels and the satellite the rest to their left. A stage 3
    // panel ending at 800 starts at 640 with its buttons at 752; at stage 1 both start at the same
    // x.
    return {right - panel_width(stage), right - 48, stage, !classic_, !classic_, !classic_};
}

render::Rect GameApp::view_rect(int view) const {
    // For view 0 beside a second view, only the top and height of main_view_ are used here, never
    // its x or width. relayout() can therefore store this result back into main_view_, and a later
    // call still gives the same rectangle.
    const render::Rect main = main_view_;
    switch (clamp_view(view)) {
    case 0:
        if (!dual_view) return main;
        return {split_x(), main.y, map_right() - split_x(), main.height};
    case 1: {
        const std::int32_t x = third_view ? panel_right(2) : left_edge;
        return {x, main.y, panel_layout(1).satellite_x - x, main.height};
    }
    default:
        return {left_edge, main.y, panel_layout(2).satellite_x - left_edge, main.height};
    }
}

render::Rect GameApp::panel_column_rect(int view) const {
    const int v = clamp_view(view);
    // View 0 and views that are not shown give an empty rectangle, so the caller needs no test of
    // its own.
    if (v == 0 || !view_shown(v)) return {};
    const RightPanelLayout layout = panel_layout(v);
    return {layout.satellite_x, 16, panel_right(v) - layout.satellite_x, canvas_.height - 16};
}

bool GameApp::view_shown(int view) const {
    // The raw number is tested, not a clamped one: -1 or 3 is simply not shown, where clamping
    // would turn it into a real view.
    switch (view) {
    case 0:
        return true;
    case 1:
        return dual_view;
    case 2:
        return third_view;
    default:
        return false;
    }
}

std::optional<std::int32_t> GameApp::view_margin(int view) const {
    // Only a view with another view's panel to its left gets a margin: view 0 in dual view, and
    // view 1 while the third is open. For view 0 it depends on the stage of view 1, so a new stage
    // there also changes how far view 0's camera may go.
    const int v = clamp_view(view);
    if (v == 0 && dual_view) {
        const std::int32_t stage = views[1].stage;
        const std::int32_t satellite = stage >= 3 ? (classic_ ? 138 : 144) : stage == 2 ? 75 : 35;
        return panel_layout(1).satellite_x + satellite;
    }
    if (v == 1 && third_view) return view_rect(1).x - left_edge;
    return std::nullopt;
}

render::CameraBounds GameApp::view_camera_bounds(int view) const {
    const int v = clamp_view(view);
    render::Rect rect = view_rect(v);
    // The part of the view under the bottom bar does not count as visible, so the camera may
    // scroll on until the map's edge clears the bar. The upper limit is the view's height, which
    // must not be negative; relayout() keeps it at 0 or more.
    rect.height = std::clamp(extension_.bottom_bar.y - rect.y, 0, rect.height);
    // A magnified view covers less map: 640 x 400 on screen at 2x is bounded as 320 x 200. Bounds
    // taken from the screen size would stop the camera too early.
    return render::camera_bounds(game_sized(rect, view_magnify(v)), views[static_cast<std::size_t>(v)].zoom,
                                 {classic_ && !dual_view, view_margin(v)});
}

render::CameraBounds GameApp::main_bounds() const {
    return view_camera_bounds(0);
}

render::Rect GameApp::view_map_extent(int view) const {
    const int v = clamp_view(view);
    return game_sized(view_rect(v), view_magnify(v));
}

std::int32_t GameApp::view_magnify(int view) const {
    // Only view 0 is ever magnified, and only while it is alone and in zoom mode 1; otherwise
    // main_zoom.level has no effect here.
    return clamp_view(view) == 0 && !dual_view && main_zoom.mode == 1 ? main_zoom.level : 1;
}

render::Camera& GameApp::view_camera(int view) {
    // View 0's camera lives in main_camera, not in its record. Code that moves a record between
    // view 0 and another view must therefore carry the camera separately, as set_dual() and
    // fit_third_view() do.
    const int v = clamp_view(view);
    return v == 0 ? main_camera : views[static_cast<std::size_t>(v)].camera;
}

render::MapViewport GameApp::view_viewport(int view) const {
    const int v = clamp_view(view);
    const MapViewRecord& record = views[static_cast<std::size_t>(v)];
    const render::Rect rect = view_rect(v);
    render::Camera camera = v == 0 ? main_camera : record.camera;
    // The turn is applied to a local copy, so the stored camera stays unrotated and keeps its
    // meaning when rotation is switched off.
    if (record.rotated) camera = render::rotated_camera(camera, rect, record.zoom, view_camera_bounds(v));
    render::MapViewport viewport = render::viewport_for(camera, rect, record.level, record.zoom, record.rotated);
    // The origin's x is left_edge for each view, not the view's own left side. wheel_view()
    // measures the mouse from the same origin, so the two must change together.
    viewport.origin = {left_edge, rect.y};
    viewport.clear = !classic_;
    viewport.edge_links = !classic_;
    viewport.exact_clip = !classic_;
    return viewport;
}

std::optional<int> GameApp::view_at(render::Point p) const {
    // Tested first because the map views can reach behind the bottom bar, and a point on the bar
    // must not pick the map under it.
    if (holds(extension_.bottom_bar, p)) return std::nullopt;
    for (int v = 0; v < 3; ++v) {
        if (!view_shown(v)) continue;
        if (holds(view_rect(v), p)) return v;
    }
    return std::nullopt;
}

int GameApp::picked_view() const {
    // Which view clicks and tools work on: the only one when single, the second in Classic dual
    // view, and otherwise the one last under the mouse. The clamp covers a pick_view of 2 left
    // over after the third view has closed.
    if (!dual_view) return 0;
    if (classic_) return 1;
    return std::clamp(pick_view, 0, third_view ? 2 : 1);
}

void GameApp::update_pick_view() {
    // The pick follows the mouse only in non-Classic dual view outside fast forward, and under a
    // modal window only if that window says it follows.
    ui::Desktop* desk = panel_desktop();
    if (!dual_view || classic_ || !desk || fast_forward) return;
    if (manager_ && manager_->has_modal()) {
        const GameWindow* top = manager_->top_modal();
        if (!top || !top->follows_pick_view()) return;
    }
    // A held button keeps the view it pressed in; a drag of the map keeps its view too.
    if ((desk->input.left_down && desk->input.left_presses == 0) || scroller.dragging()) return;
    const std::optional<int> under = view_at(desk->input.pointer);
    if (!under || *under == picked_view()) return;
    VLM_LOG("app", debug, "map view {} under the mouse: clicks and tools pick there", *under);
    pick_view = *under;
    if (context_ && manager_) manager_->notify_pick_view_changed(*context_);
}

render::MapViewport GameApp::picked_viewport() const {
    if (dual_view) {
        if (classic_) return view_viewport(1);
        if (const int picked = picked_view(); picked != 0) return view_viewport(picked);
    }
    return view_viewport(0);
}

std::vector<render::Rect> GameApp::split_view_rects() const {
    std::vector<render::Rect> rects;
    for (int v = 0; v < 3; ++v)
        if (view_shown(v)) rects.push_back(view_rect(v));
    return rects;
}

// Opening, closing and moving views.

void GameApp::copy_view_map_state(int to, int from) {
    overlays[to] = overlays[from];
    overlay_button_backgrounds[to] = overlay_button_backgrounds[from];
    overlay_stations[to] = overlay_stations[from];
    overlay_pointers[to] = overlay_pointers[from];
}

// Switches between one and two views; either way a third view is dropped. When turned on, the
// second view starts as a copy of view 0's camera, zoom, level and overlays, but unrotated.
void GameApp::set_dual(bool on) {
    VLM_LOG("app", info, "dual view {}", on ? "on" : "off");
    hide_satellite_highlights();
    dual_view = on;
    pick_view = 1;
    // Kept before the flag is cleared, because the windows on the third panel still have to be
    // told at the end that their panel was drawn over.
    const bool had_third = third_view;
    third_view = false;
    if (on) {
        views[1].camera = main_camera;
        views[1].zoom = views[0].zoom;
        views[1].level = views[0].level;
        views[1].rotated = false;
        copy_view_map_state(1, 0);
        // Magnification is for a single view only, so the level returns to 1 before the layout,
        // and refresh_zoom() passes that on to the scroller.
        main_zoom.level = 1;
        refresh_zoom();
        relayout_and_redraw();
        redraw_classic_main_panel();
        notify_views_changed();
        return;
    }
    relayout();
    map_redraw = true;
    draw_view_frame(0);
    redraw_classic_main_panel();
    notify_panel_drawn(1);
    if (had_third) notify_panel_drawn(2);
    notify_views_changed();
}

void GameApp::redraw_classic_main_panel() {
    // In Classic the main panel shows the scroll speed of the view the keys scroll: the second
    // view's while it is shown, drawn on that view's panel. Its digits leave the main panel and
    // come back with the second view.
    if (classic_) draw_panel(0, true, true);
}

void GameApp::open_third_view() {
    VLM_LOG("app", info, "third map view on");
    hide_satellite_highlights();
    // Must be set before the layout, which makes room for the new view. If three views did not
    // fit, relayout() would fold them back to two at once, so panel_event() checks the fit before
    // it calls this.
    third_view = true;
    satellites[2] = {};
    views[2].camera = views[1].camera;
    views[2].zoom = views[1].zoom;
    views[2].level = views[1].level;
    views[2].rotated = false;
    copy_view_map_state(2, 1);
    relayout_and_redraw();
    notify_views_changed();
}

void GameApp::close_view(int view) {
    // With three views open, closing view 1 moves view 2's record and overlays into its place and
    // two views remain; another number just drops view 2. With two views, closing means going back
    // to the single view.
    if (third_view) {
        VLM_LOG("app", info, "third map view off: window {} closes", view);
        hide_satellite_highlights();
        if (view == 1) {
            views[1] = views[2];
            copy_view_map_state(1, 2);
            // The satellite state belongs to the panel's old contents and place, so it is cleared
            // rather than moved along with the record.
            satellites[1] = {};
        }
        third_view = false;
        satellites[2] = {};
        relayout_and_redraw();
        notify_panel_drawn(2);
        notify_views_changed();
        return;
    }
    if (dual_view) set_dual(false);
}

// Called from relayout() to fold three views into two when the room has shrunk. The rightmost view
// goes: view 1 becomes view 0 and view 2 becomes view 1. Returns true only if it changed
// something, so that the caller can mark another layout as pending.
bool GameApp::fit_third_view() {
    if (!third_view || three_view_fit().fits) return false;
    VLM_LOG("app", info, "three map views no longer fit ({} pixels for the map views): the rightmost closes",
            map_right() - left_edge);
    third_view = false;
    main_camera = views[1].camera;
    // View 0 keeps its own scroll speed through the shift, since the scroller is configured with
    // that value and is not set up again here.
    const std::int32_t speed = views[0].scroll_speed;
    views[0] = views[1];
    views[0].scroll_speed = speed;
    // The order matters: view 1 must be copied to view 0 before it is overwritten by view 2, and
    // the overlay copies below follow the same order.
    views[1] = views[2];
    copy_view_map_state(0, 1);
    copy_view_map_state(1, 2);
    satellites = {};
    main_zoom = {views[0].zoom, 1};
    refresh_zoom();
    // View 0 may have taken over a panel of another stage, which changes the width left for the
    // maps, so the extension is laid out again with the new stage.
    extension_ = ui::layout_extension(canvas_, views[0].stage);
    return true;
}

// Takes the wanted left edge of view 1's panel and stores its centre as a share of the map width,
// so that the split keeps its proportion when the canvas changes. For left_edge 32, map_right 1032
// and a 48 pixel panel, x 508 gives (24 + 508 - 32) / 1000 = 0.5, which split_x() turns back into
// 508.
void GameApp::set_wide_split(std::int32_t x) {
    const std::int32_t W = map_right();
    if (W < 33 || third_view) return;
    const std::int32_t c = panel_width(views[1].stage);
    const double ratio = std::clamp(
        static_cast<double>(std::int64_t{c} / 2 + x - left_edge) / static_cast<double>(W - left_edge), 0.0, 1.0);
    if (ratio == split_ratio) return;
    const std::int32_t old = split_x();
    split_ratio = ratio;
    const std::int32_t split = split_x();
    // At a limit the ratio can change while the clamped split does not. The ratio is kept, but the
    // redraw is saved.
    if (split == old) return;
    VLM_LOG("app", debug, "dual view: window 1's panel moved to x {} (split {})", split - c, split);
    hide_satellite_highlights();
    relayout_and_redraw();
}

// Lets the mouse drag the second view's panel, called again as the pointer moves. Returns true
// when a drag starts and while it goes on, and false on the call that ends it, when the button is
// up or the second view is gone.
bool GameApp::split_drag(std::span<const std::vector<ui::HitEntry>* const> hits, render::Point pointer, bool held,
                         bool pressed) {
    if (split_dragging) {
        if (dual_view && held) {
            set_wide_split(pointer.x - split_grab);
            return true;
        }
        split_dragging = false;
        VLM_LOG("app", debug, "dual view: panel drag ended at split {}", split_x());
        return false;
    }
    if (!dual_view || third_view || classic_ || !pressed) return false;
    const std::int32_t left = panel_layout(1).satellite_x;
    const bool inside =
        pointer.x >= left && pointer.x < split_x() && pointer.y >= main_view_.y && pointer.y < extension_.bottom_bar.y;
    // A drag starts only on a part of the panel where no button answers, so a press on a button
    // still reaches it.
    if (!inside || ui::find_hit(hits, pointer, {}).found) return false;
    split_dragging = true;
    // The distance from the panel's left edge to the pointer: pressing at 520 on a panel at 508
    // stores 12, and a move to 620 asks for 608. Without it the panel would jump to the pointer.
    split_grab = pointer.x - left;
    VLM_LOG("app", debug, "dual view: panel drag from x {}", pointer.x);
    return true;
}

void GameApp::relayout() {
    extension_ = ui::layout_extension(canvas_, views[0].stage);
    // In the game the System menu opens under its button, which the layout centres on the top bar;
    // the title screen keeps it where the original 640 x 480 screen has it.
    if (screen_kind == 1) title_flow.menu_x = extension_.system_menu.x;
    main_view_ = extension_.map_area;
    // The inset is taken off only when the map area ends at or above the bottom bar; an area that
    // reaches behind the bar keeps its full height.
    if (view_inset > 0 && main_view_.y + main_view_.height <= extension_.bottom_bar.y)
        main_view_.height = std::max(0, main_view_.height - view_inset);
    // Has to come before the rectangles and bounds below, which read dual_view, third_view and the
    // records that this step may shift.
    if (fit_third_view()) relayout_pending = true;
    if (dual_view) {
        // The main view is the part right of the second view's panel: hit tests, the report bar
        // and the windows that centre on the map read it.
        main_view_ = view_rect(0);
        views[1].camera = render::clamp_camera(views[1].camera, view_camera_bounds(1));
        if (third_view) views[2].camera = render::clamp_camera(views[2].camera, view_camera_bounds(2));
    }
    // Cameras are clamped only now, because their bounds depend on main_view_ and on the split in
    // its final state.
    main_camera = render::clamp_camera(main_camera, main_bounds());
    // The buttons answer where the panels now stand, also for a window that polls them itself.
    rebuild_event_areas();
}

void GameApp::relayout_and_redraw() {
    relayout();
    map_redraw = true;
    // Without a desktop the geometry is still brought up to date, and the map stays marked for
    // drawing.
    if (!panel_desktop()) return;
    if (dual_view) draw_panel(1, true, true);
    if (third_view) draw_panel(2, true, true);
    draw_view_frame(0);
}

// Sets how many pixels are taken from the bottom of the map views. An unchanged inset only asks
// for a new map picture and leaves layout and panels alone.
void GameApp::view_bounds_changed(std::int32_t inset) {
    if (inset == view_inset) {
        map_redraw = true;
        return;
    }
    VLM_LOG("app", debug, "map view bottom {} -> {} (Umsatz bar)", 448 - view_inset, 448 - inset);
    // A smaller inset means larger views: from 40 to 0 the maps win 40 rows. This must be compared
    // before view_inset is overwritten.
    const bool grew = inset < view_inset;
    view_inset = inset;
    if (!panel_desktop() || relayout_pending) {
        relayout();
        map_redraw = true;
        return;
    }
    hide_satellite_highlights();
    relayout();
    // The panels' lower pictures reach into the room the windows gave back; their satellites are
    // drawn again with them, since the pictures cover them.
    if (grew) {
        if (dual_view) draw_panel(1, true, true);
        if (third_view) draw_panel(2, true, true);
    }
    map_redraw = true;
    for (int v = 0; v < 3; ++v)
        draw_view_frame(v);
}

void GameApp::clamp_view_camera(int view, bool frame) {
    render::Camera& camera = view_camera(view);
    camera = render::clamp_camera(camera, view_camera_bounds(view));
    map_redraw = true;
    if (frame) draw_view_frame(view);
}

// Zoom, level and the shot request.

void GameApp::wheel_view(int view, float dx, float dy, bool sideways, render::Point at) {
    const int v = clamp_view(view);
    MapViewRecord& record = views[static_cast<std::size_t>(v)];
    render::Camera& camera = view_camera(v);
    if (wheel_scrolls) {
        const render::Camera before = camera;
        // The camera is compared as well as the result, so a redraw follows if either says that
        // something moved.
        if (scroller.wheel_scroll(camera, dx, dy, sideways, view_camera_bounds(v)) || camera != before) {
            map_redraw = true;
            draw_view_frame(v);
        }
        return;
    }
    // In zoom mode the vertical movement is turned into whole steps through wheel_rest, and a call
    // that leaves the zoom mode the same ends here without a redraw.
    const int steps = ui::wheel_steps(wheel_rest, dy);
    const ui::MapZoom next = ui::zoom_by_steps({record.zoom, 1}, steps, 1);
    if (next.mode == record.zoom) return;
    VLM_LOG("app", debug, "map window {}: wheel zoom {} -> {}", v, record.zoom, next.mode);
    const std::int32_t old = record.zoom;
    record.zoom = next.mode;
    // View 0's mode is held twice, in its record and in main_zoom; both must be written together,
    // or the drawing and the next step would disagree.
    if (v == 0) main_zoom = {record.zoom, 1};
    const render::Point point{at.x - left_edge, at.y - view_rect(v).y};
    camera = ui::zoom_about(camera, point, zoom_fraction(old), zoom_fraction(record.zoom), view_camera_bounds(v),
                            smooth_scrolling);
    map_redraw = true;
    draw_view_frame(v);
}

void GameApp::set_view_settings(int view, const MapViewSettings& settings) {
    const int v = clamp_view(view);
    MapViewRecord& record = views[static_cast<std::size_t>(v)];
    // Input is brought into range before it is compared: a zoom other than 2 counts as 1, and a
    // level of 20 as 15. Asking for 20 at level 15 with the rest unchanged is thus no change at
    // all.
    const std::int32_t zoom = settings.zoom == 2 ? 2 : 1;
    const std::int32_t level = std::clamp(settings.level, 0, 15);
    if (zoom == record.zoom && settings.rotated == record.rotated && level == record.level) return;
    VLM_LOG("app", info, "map window {}: zoom {} -> {}, 180 degrees {} -> {}, level {} -> {}", v, record.zoom, zoom,
            record.rotated, settings.rotated, record.level, level);
    record.zoom = zoom;
    record.rotated = settings.rotated;
    record.level = level;
    if (v == 0) {
        main_zoom = {zoom, 1};
        refresh_zoom();
    }
    // The satellite's frame follows a new zoom, and the main view's magnification set back to 1.
    clamp_view_camera(v, true);
    sync_view_level();
    map_redraw = true;
    if (screen_kind != 1 || !session || !screen_desktop) return;
    // The new level (and the magnification back to 1) is shown at once, also under an open tool,
    // so that the picture and what a press picks agree; a window over the map keeps the old
    // picture under it, so the first frame without one draws the map whole again.
    redraw_map();
    map_dirty = true;
}

// Tells the simulation which level is looked at; in dual view the second view's level counts.
// Levels from 3 up are one and the same here, so 3 to 7 sends nothing while 2 to 3 sends a
// command. The cast to unsigned would turn a negative level into a large one, also capped to 3.
void GameApp::sync_view_level() {
    if (!context_ || !context_->session()) return;
    const std::int32_t level = dual_view ? views[1].level : views[0].level;
    const auto capped = [](std::int32_t l) { return std::min<std::uint32_t>(static_cast<std::uint32_t>(l), 3); };
    if (capped(level) != capped(sent_level)) context_->issue(sim::cmd::SetViewLevel{level});
    sent_level = level;
}

// Sets view 0 from a text of the form x,y, with optional zoom, level and the word dual.
// Coordinates and level are checked before the first change, so a refused text leaves the views as
// they were.
bool GameApp::shot_view(std::string_view text) {
    // Splitting keeps empty fields: "10,20,,3" gives four of them, and the empty third leaves the
    // zoom as it is. Dropping it would make the level be read as a zoom.
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    const auto x = fields.size() >= 2 ? parse_whole_int(fields[0]) : std::nullopt;
    const auto y = fields.size() >= 2 ? parse_whole_int(fields[1]) : std::nullopt;
    if (!x || !y) {
        VLM_LOG("app", error, "--view expects x,y[,zoom[,level]], got '{}'", log::printable(text, 200));
        return false;
    }
    ui::MapZoom zoom = main_zoom;
    if (fields.size() >= 3 && !fields[2].empty()) {
        const std::string_view z = fields[2];
        // A word other than half, 2x or 3x means normal size and is not an error.
        zoom = z == "half" ? ui::MapZoom{2, 1}
               : z == "2x" ? ui::MapZoom{1, 2}
               : z == "3x" ? ui::MapZoom{1, 3}
                           : ui::MapZoom{1, 1};
    }
    std::int32_t level = views[0].level;
    if (fields.size() >= 4) {
        const auto parsed = parse_whole_int(fields[3]);
        if (!parsed) {
            VLM_LOG("app", error, "--view: bad level '{}'", log::printable(fields[3], 200));
            return false;
        }
        level = *parsed;
    }
    // The view's settings first: a change of level takes the main zoom back to scale 1, which the
    // zoom step then sets as asked, with its log line and the scroller's magnification.
    set_view_settings(0, {zoom.mode, views[0].rotated, level});
    set_zoom_level(zoom, {0, 0});
    const render::Camera at{{*x, *y}, {}};
    // The second view must be open before the camera is placed: set_dual() copies the old camera
    // into view 1 and changes the bounds of both views, so both clamps come after it.
    if (fields.size() >= 5 && fields[4] == "dual") {
        set_dual(true);
        views[1].camera = render::clamp_camera(at, view_camera_bounds(1));
    }
    main_camera = render::clamp_camera(at, main_bounds());
    relayout_pending = true;
    map_redraw = true;
    return true;
}

// The right panel's buttons and fast forward.

bool GameApp::is_panel_event(std::uint16_t code) const {
    // Tells whether a code is a panel button that may be used now. Fast forward codes are turned
    // down at the end, unless a window in the manager holds the code.
    if (!context_ || !context_->session() || !map_screen_up()) return false;
    if (code == panel_code::overlay_cycle) return overlay_allowed(*this);
    // The vehicle panel and the other right-panel windows keep their buttons under a map tool.
    if (manager_ && manager_->panel_holds(code)) return true;
    const auto event = decode_event_code(code, dual_view, third_view);
    return event && !is_fast_forward(*event);
}

bool GameApp::panel_event(std::uint16_t code) {
    // Carries out a panel button and returns true if the code was understood, even when it changed
    // nothing, such as a stage that could not step further. False leaves the code to others.
    if (!context_ || !context_->session() || !map_screen_up()) return false;
    if (code == panel_code::overlay_cycle) {
        cycle_overlay(overlay_view_at_pointer());
        return true;
    }
    if (code == panel_code::picture) {
        if (!context_->desktop()) return false;
        picture_button();
        return true;
    }
    const auto event = decode_event_code(code, dual_view, third_view);
    if (!event) return false;
    VLM_LOG("app", debug, "right panel event {:#x}: window {} kind {} arg {}", code, event->window,
            static_cast<int>(event->kind), event->arg);
    const int t = clamp_view(event->window);
    MapViewRecord& r = views[static_cast<std::size_t>(t)];
    switch (event->kind) {
    case PanelEventKind::satellite_stage:
        if (step_satellite_stage(r.stage, r.stage_memory, static_cast<std::uint16_t>(event->arg))) {
            VLM_LOG("app", info, "satellite of map window {}: stage {}", t, r.stage);
            hide_satellite_highlights();
            if (t != 0)
                relayout_and_redraw();
            else
                relayout_pending = true;
        }
        break;
    case PanelEventKind::panel_button:
        switch (event->arg) {
        case panel_code::display_mode:
            // The menu that opens next is for this view, so the view has to be noted before the
            // window opens.
            menu_view = t;
            open_named("display_mode");
            break;
        case panel_code::view_rotate:
            menu_view = t;
            open_named("view_rotate");
            break;
        case panel_code::view_level:
            menu_view = t;
            open_named("view_level");
            break;
        case panel_code::online_codes:
            open_named("online_codes");
            break;
        case panel_code::second_view:
            // Outside Classic the button switches the second view on and off. In Classic it can
            // only open it; closing is done by the overlay_or_close button.
            if (!classic_)
                set_dual(!dual_view);
            else if (!dual_view)
                set_dual(true);
            break;
        case panel_code::overlay_or_close:
            if (!classic_) {
                open_overlay_menu(0);
            } else if (third_view) {
                close_view(2);
            } else if (dual_view) {
                set_dual(false);
            }
            break;
        case panel_code::fast_forward:
            if (fast_forward)
                raise_turbo();
            else
                start_fast_forward();
            break;
        default:
            break;
        }
        break;
    case PanelEventKind::split_step:
        // In Classic the split moves by 32 pixels per step within 320 to 448: from 400 one step
        // gives 432, and the next stops at 448. Otherwise the same event has other uses: an
        // argument of 1 or more opens the overlay menu, and a lower one closes the third view,
        // opens it from view 1 if it fits, or moves the panel 32 pixels left.
        if (classic_) {
            classic_split = std::clamp(classic_split + 32 * event->arg, 320, 448);
            VLM_LOG("app", info, "dual view split at x {}", classic_split);
            hide_satellite_highlights();
            relayout_and_redraw();
        } else if (event->arg >= 1) {
            open_overlay_menu(t);
        } else if (third_view) {
            close_view(2);
        } else if (t == 1 && three_view_fit().fits) {
            open_third_view();
        } else {
            set_wide_split(panel_layout(1).satellite_x - 32);
        }
        break;
    case PanelEventKind::satellite_map:
        satellite_click(t);
        break;
    case PanelEventKind::satellite_bar:
        if (satellites[static_cast<std::size_t>(t)].shown && satellite_table) {
            if (ui::Desktop* desk = panel_desktop()) {
                set_satellite_step(t, desk->input.pointer.x);
                // Holding the button after the press turns it into a drag along the bar, which
                // Classic does not have.
                if (!classic_ && desk->input.left_down) satellite_drag_view = t;
            }
        }
        break;
    case PanelEventKind::scroll_arrow:
        // View 0 scrolls through the scroller; the others move their own camera by the speed in
        // their record.
        if (t != 0) {
            if (const auto direction = render::key_direction(static_cast<std::uint16_t>(event->arg)))
                r.camera = render::scroll_camera(r.camera, *direction, r.scroll_speed, view_camera_bounds(t));
        } else {
            scroller.scroll_code(main_camera, static_cast<std::uint16_t>(event->arg), main_bounds());
        }
        clamp_view_camera(t, true);
        break;
    case PanelEventKind::scroll_step: {
        const bool changed = step_scroll_step(r.scroll_speed, event->arg);
        // The scroller works with its own copy of view 0's speed, so a new speed has to be passed
        // on or the main map would keep scrolling at the old one.
        if (t == 0) {
            ui::MapScrollerSettings settings = scroller.settings();
            settings.step = r.scroll_speed;
            scroller.configure(settings);
        }
        ui::Desktop* desk = panel_desktop();
        if (changed && desk && desk->resources.fonts.large16) {
            // The digits are drawn straight onto the canvas, so the pointer is taken off it for as
            // long as the guard lives.
            ui::CursorGuard hide(*desk);
            draw_scroll_step(desk->canvas, *desk->resources.fonts.large16, panel_right(t), r.scroll_speed);
        }
        break;
    }
    }
    return true;
}

void GameApp::start_fast_forward() {
    // A second start must be refused: it would store the fast speed in saved_speed, and the normal
    // speed could not be restored at the end.
    if (fast_forward || !context_ || !context_->session()) return;
    fast_forward = true;
    turbo_step = 0;
    saved_speed = game_speed;
    context_->issue(sim::cmd::SetFastForward{1});
    game_speed = fast_speed;
    VLM_LOG("app", info, "SCHNELLGANG on (speed {} -> {})", saved_speed, fast_speed);
    hide_satellite_highlights();
    open_named("fast_forward_banner");
    // The pointer stays off the screen until fast forward ends.
    if (screen_desktop) screen_desktop->cursor.hide(screen_desktop->canvas.framebuffer());
}

void GameApp::raise_turbo() {
    if (!fast_forward || classic_) return;
    // The step goes from 0 to at most 5. At 5 the call returns early, so the banner is opened
    // again only when its figure has changed.
    const std::int32_t next = std::min(turbo_step + 1, 5);
    if (next == turbo_step) {
        VLM_LOG("app", debug, "SCHNELLGANG: already at {}", turbo_label(turbo_step));
        return;
    }
    turbo_step = next;
    VLM_LOG("app", debug, "SCHNELLGANG: time multiplier {} ({} tenths)", turbo_label(turbo_step),
            turbo_tenths(turbo_step));
    open_named("fast_forward_banner");
}

void GameApp::end_fast_forward() {
    if (!fast_forward) return;
    fast_forward = false;
    turbo_step = 0;
    game_speed = saved_speed;
    // The command is sent only if the simulation still runs fast; when it has stopped by itself,
    // poll_fast_forward() gets here with nothing left to tell it. The test also makes sure that
    // there is a context to send through.
    if (game_fast_forward()) context_->issue(sim::cmd::SetFastForward{0});
    VLM_LOG("app", info, "SCHNELLGANG off (speed {})", game_speed);
    if (context_ && manager_) {
        manager_->close_named(*context_, "fast_forward_banner");
        if (screen_desktop) screen_desktop->cursor.show(screen_desktop->canvas.framebuffer());
    }
    map_redraw = true;
}

// Builds the buttons that still answer during fast forward: only entries of kind 1 or 2 whose code
// is a fast forward event. A list ends at its first entry of kind 0. In Classic no button is taken
// over, and the result holds just the closing entry.
std::vector<ui::HitEntry> GameApp::fast_forward_hits(std::span<const std::vector<ui::HitEntry>* const> lists) const {
    std::vector<ui::HitEntry> hits;
    if (!classic_) {
        for (const auto* list : lists) {
            if (!list) continue;
            for (const ui::HitEntry& entry : *list) {
                if (entry.kind == 0) break;
                if (entry.kind != 1 && entry.kind != 2) continue;
                const auto event = decode_event_code(static_cast<std::uint16_t>(entry.id), dual_view, third_view);
                if (event && is_fast_forward(*event)) hits.push_back(entry);
            }
        }
    }
    hits.push_back({});
    return hits;
}

void GameApp::poll_fast_forward(const std::function<std::uint16_t(const std::vector<ui::HitEntry>&)>& poll,
                                std::span<const std::vector<ui::HitEntry>* const> lists, bool modal_open) {
    if (!fast_forward) return;
    // The simulation can leave fast forward on its own; the speed, banner and pointer are then put
    // back here before a button is read.
    if (!game_fast_forward()) {
        end_fast_forward();
        return;
    }
    const std::vector<ui::HitEntry> hits = fast_forward_hits(lists);
    // fast_forward is tested on each turn because code 27 ends it inside the loop, and later codes
    // must not raise the multiplier. Code 0 means nothing more is waiting.
    for (int i = 0; i < polls_per_frame && fast_forward && !modal_open; ++i) {
        const std::uint16_t code = poll(hits);
        if (code == 0) break;
        if (code == 27)
            end_fast_forward();
        else
            raise_turbo();
    }
}

// The picture button.

void GameApp::picture_button() {
    const Settings* s = settings();
    if (s && s->modern.better_pictures && !classic_) {
        start_map_picture();
        return;
    }
    export_screen_bmp(export_view());
}

void GameApp::cycle_picture_mode() {
    Settings* s = settings();
    if (!s) return;
    // Four modes in a ring: 2 goes to 3, and 3 back to 0.
    const auto mode = static_cast<std::uint8_t>((s->modern.picture_mode() + 1) % 4);
    s->modern.set_picture_mode(mode);
    VLM_LOG("app", info, "picture button: right click, mode {}", mode);
    // The settings above came through the context, so it is known to exist here.
    if (SystemServices* services = context_->system_services()) services->settings_changed();
    draw_picture_button(true, -1);
}

void GameApp::start_map_picture() {
    // Only one picture is written at a time. Replacing picture_job would destroy the running job,
    // so another click is merely logged.
    if (picture_job) {
        VLM_LOG("app", info, "map picture: one is being written already ({} %), the click is ignored",
                picture_job->progress());
        return;
    }
    const Settings* s = settings();
    const content::ImageFormat format = s ? s->modern.picture_format : content::ImageFormat::bmp;
    // The job holds a share of the renderer kit, so the kit lives as long as the job needs it,
    // even if the painter lets go of it.
    std::shared_ptr<const MapRenderKit> kit = painter ? painter->render_kit() : nullptr;
    if (!kit) {
        VLM_LOG("app", warn, "map picture: this build's map painter offers no renderer kit; nothing written");
        const std::string dash = "-";
        context_->show_text_message(
            fill_placeholders(builtin_text(Text::picture_failed, context_->language()), std::span(&dash, 1)));
        return;
    }
    const formats::Palette palette = picture_palette("map picture");
    const std::filesystem::path path =
        map_picture_path(export_folder, picture_stamp(std::chrono::system_clock::now()), format);
    PictureArt chosen = choose_picture_art(art, palette);
    VLM_LOG("app", info, "map picture: {} at {}x ({})", log::path_text(path), chosen.scale,
            chosen.hd ? "HD art" : "original art");
    picture_job =
        std::make_unique<PictureJob>(PictureInput{std::move(kit), context_->session()->current_map(), palette,
                                                  std::move(chosen.hd), chosen.hd_palette, chosen.scale, format, path});
    draw_picture_button(true, -1);
}

void GameApp::poll_map_picture() {
    if (!picture_job) return;
    if (!picture_job->done()) {
        draw_picture_button(false, -1);
        return;
    }
    // The result has to be taken out before reset() destroys the job. The job is gone before the
    // button is drawn again and the message opens, so a new picture can be started from then on.
    const PictureResult result = picture_job->take_result();
    picture_job.reset();
    draw_picture_button(false, -1);
    const Language language = context_ ? context_->language() : Language::de;
    if (result.ok) {
        VLM_LOG("app", info, "map picture written: {} ({}x{})", log::path_text(result.path), result.width,
                result.height);
        const std::array<std::string, 2> args = {to_game_label(log::to_utf8(result.path.filename()), 30),
                                                 to_game_label(log::to_utf8(result.path.parent_path().filename()), 20)};
        if (context_) context_->show_text_message(fill_placeholders(builtin_text(Text::picture_saved, language), args));
        return;
    }
    VLM_LOG("app", warn, "map picture {} failed: {}", log::path_text(result.path), result.error);
    const std::array<std::string, 1> args = {to_game_label(result.error, 60)};
    if (context_) context_->show_text_message(fill_placeholders(builtin_text(Text::picture_failed, language), args));
}

// Copies the screen as it is now and opens a window that asks for a name; the file is written only
// when that window calls request.write. The copy is made first, so the window itself is not in the
// picture.
void GameApp::export_screen_bmp(int view) {
    ui::Desktop* shown = context_ ? context_->desktop() : nullptr;
    if (!shown) return;
    const RightPanelLayout layout = panel_layout(view);
    // The window opens 152 pixels left of the buttons, but not beyond the screen's left edge:
    // buttons at 752 give 600, buttons at 100 give 0.
    const render::Point at{layout.buttons_x >= 153 ? layout.buttons_x - 152 : 0, 232};
    // Shared, because the write function outlives this call and must keep the picture alive until
    // then.
    auto picture = std::make_shared<render::Framebuffer8>();
    hide_satellite_highlights();
    {
        ui::CursorGuard hide(*shown);
        *picture = shown->canvas.framebuffer();
    }
    const formats::Palette palette = picture_palette("BMP export");
    VLM_LOG("app", debug, "BMP button: window 29 at ({}, {}), picture {}x{}", at.x, at.y, picture->width(),
            picture->height());
    const Settings* s = settings();
    const content::ImageFormat format = classic_ || !s ? content::ImageFormat::bmp : s->modern.picture_format;
    const std::filesystem::path folder = export_folder;
    BmpExportRequest request;
    request.name = "R9";
    request.position = at;
    request.has_position = true;
    // Palette, folder and format are captured by value along with the picture, so a change of hour
    // or settings while the name is typed does not alter the file.
    request.write = [picture, palette, folder, format](const std::string& name) {
        const std::filesystem::path path =
            folder / (bmp_file_stem(name) + "." + std::string(picture_format_name(format)));
        // BMP keeps the 8-bit indices with the palette; the other formats get the picture
        // converted to RGBA first.
        if (format == content::ImageFormat::bmp)
            return write_bmp(path, *picture, {0, 0, picture->width(), picture->height()}, palette);
        render::Rgba32Image rgba;
        picture->to_rgba(palette, rgba);
        return content::write_picture(path, format, static_cast<std::uint32_t>(picture->width()),
                                      static_cast<std::uint32_t>(picture->height()), rgba.pixels);
    };
    request_bmp_export(std::move(request));
    open_named("bmp_export");
}

PaletteChoice GameApp::screen_palette_choice() {
    PaletteScene scene;
    // Without a simulation the scene keeps its defaults. With one, month and hour choose the
    // palette, so exported pictures carry the colours of that time in the game.
    if (const sim::Simulation* simulation = context_ ? context_->simulation() : nullptr) {
        scene.map_screen = true;
        scene.month = simulation->state.month;
        scene.hour = simulation->state.hour;
        const Settings* s = settings();
        scene.day_night = s && s->day_night;
    }
    return screen_palette(scene);
}

// Never fails: if there is no lookup or it finds nothing, a grey ramp is returned and a warning
// logged, so the export still goes through.
formats::Palette GameApp::picture_palette(std::string_view what) {
    const PaletteChoice choice = screen_palette_choice();
    if (palette_lookup)
        if (const formats::Palette* palette = palette_lookup(choice)) {
            VLM_LOG("app", debug, "{}: screen palette {} bank {}", what, choice.file, choice.index);
            return *palette;
        }
    VLM_LOG("app", warn, "{}: no screen palette {} bank {}, the file gets a grey ramp", what, choice.file,
            choice.index);
    return formats::grey_palette();
}

// Null without a context or without system services; callers must test it and fall back to their
// own defaults.
Settings* GameApp::settings() {
    SystemServices* services = context_ ? context_->system_services() : nullptr;
    return services ? &services->settings() : nullptr;
}

// Helpers.

bool GameApp::game_fast_forward() const {
    // Reads the simulation's own flag, which can differ from the member fast_forward that this
    // class keeps for speed, banner and pointer.
    if (!context_ || !context_->session()) return false;
    const sim::Simulation* simulation = context_->simulation();
    return simulation && simulation->state.fast_forward;
}

bool GameApp::open_named(std::string_view name) {
    if (!context_) return false;
    // The satellite highlights are removed before the window draws itself, and only for a known
    // name, so a mistyped one does not disturb the screen.
    if (find_window_entry(name)) hide_satellite_highlights();
    return context_->open_window(name);
}

void GameApp::open_vehicle_panel() {
    if (!context_ || !manager_ || !context_->session() || manager_->is_open("vehicle_panel")) return;
    // Straight through the window manager: the panel belongs to the map screen, whatever the
    // context lets other windows open.
    const WindowEntry* entry = find_window_entry("vehicle_panel");
    if (entry == nullptr || !manager_->open(*context_, *entry))
        VLM_LOG("app", warn, "map screen: the vehicle panel did not open");
}

void GameApp::refresh_zoom() {
    // In half-size mode the scroller works at scale 1, whatever level main_zoom holds.
    scroller.set_zoom(main_zoom.mode == 1 ? main_zoom.level : 1);
}

void GameApp::notify_views_changed() {
    if (context_ && manager_) manager_->notify_views_changed(*context_);
}

// Tells each open window that a panel was drawn, so that one showing something on that panel can
// react. Entries in the stack without a window are passed over.
void GameApp::notify_panel_drawn(int view) {
    if (!context_ || !manager_) return;
    for (const OpenWindow& open : manager_->stack())
        if (open.window) open.window->on_panel_drawn(*context_, view);
}

} // namespace vlm::app
