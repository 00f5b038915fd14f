/*
 * Paints the side panels of the three map windows and turns pointer input on their satellite
 * pictures into camera moves and step changes. draw_panel lays the background first, then the
 * satellite, scroll speed and buttons on top of it. The arrays views and satellites share one
 * window number as index: the first holds step, zoom and speed, the second what the overlay has on
 * screen. A click moves the camera, a drag changes the step and goes back through draw_panel, and
 * hovering only touches overlays already shown.
 */
#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/map_frame.hpp>

namespace vlm::app {

namespace {

constexpr std::int32_t upper_picture_y = 16;
constexpr std::int32_t lower_picture_y = 232;
/// The lower picture is lengthened below this screen height by repeating its row 215.
constexpr std::int32_t lower_picture_end = 448;
constexpr std::int32_t repeated_row = 215;
constexpr std::uint8_t label_colour = 187;
constexpr std::uint8_t credit_colour = 242;
/// The game font keeps its per-cent sign on this byte.
constexpr char game_percent = '\x65';

/// The credit line along a stage-3 panel: the program's own name, no person's.
constexpr std::string_view credit_text = "MADE WITH VELMORA";
static_assert(credit_text.size() == 17);

struct CreditGlyph {
    char code;
    std::array<std::string_view, 5> rows;
};

// clang-format off
//  character  rows 0 to 4, '#' a pixel
constexpr std::array<CreditGlyph, 12> credit_glyphs{{
    {'A', {".###.", "#...#", "#####", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "####.", "#....", "#####"}},
    {'H', {"#...#", "#...#", "#####", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "####.", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#.."}},
    {'V', {"#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
}};
// clang-format on

std::int32_t credit_advance(char c) {
    // A glyph is 5 pixels wide and the sixth is the gap to the next one, which is why
    // draw_credit_line starts its length at -1: the last letter needs no gap.
    return c == '.' ? 3 : c == ' ' ? 4 : 6;
}

const CreditGlyph* credit_glyph(char c) {
    for (const CreditGlyph& glyph : credit_glyphs)
        if (glyph.code == c) return &glyph;
    return nullptr;
}

// The right and bottom edges are exclusive: x = 10 with width 5 takes 10 to 14. The sums are
// 64-bit so that a rectangle near the int32 limit cannot overflow.
bool inside(const render::Rect& r, render::Point p) {
    return p.x >= r.x && p.y >= r.y && std::int64_t{p.x} < std::int64_t{r.x} + r.width &&
           std::int64_t{p.y} < std::int64_t{r.y} + r.height;
}

// Rectangles that do not meet give size 0, not a negative one: x = 0 with width 10 against x = 20
// with width 5 gives x0 = 20, x1 = 10 and so width 0.
render::Rect intersection(const render::Rect& a, const render::Rect& b) {
    const std::int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const std::int64_t x1 = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t y1 = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    return {x0, y0, static_cast<std::int32_t>(std::max<std::int64_t>(0, x1 - x0)),
            static_cast<std::int32_t>(std::max<std::int64_t>(0, y1 - y0))};
}

// This is a working copy of the record; draw_panel writes its extent back after the satellite is
// drawn.
GameSession::MapWindow satellite_window(const MapViewRecord& record) {
    GameSession::MapWindow window;
    window.extent = record.satellite_step;
    window.zoom = record.zoom;
    return window;
}

} // namespace

ui::Desktop* GameApp::panel_desktop() const {
    return context_ ? context_->desktop() : nullptr;
}

bool GameApp::map_screen_up() const {
    if (owned_context) return owned_context->on_map_screen();
    return context_ && context_->is_map_screen();
}

// full adds the background pictures and the buttons, satellite the map picture; set_satellite_step
// asks for the second alone. view is clamped because it indexes the per-window arrays.
void GameApp::draw_panel(int view, bool full, bool satellite) {
    ui::Desktop* desk = panel_desktop();
    if (!desk) return;
    const int v = std::clamp(view, 0, 2);
    const RightPanelLayout layout = panel_layout(v);
    ui::CursorGuard hide(*desk);
    if (full) {
        desk->draw_picture(fmt::format("MENUSAT{}.256", layout.stage), layout.satellite_x, upper_picture_y, -1);
        // Stage 3 gives MENUSAT3.256 above and MENUSATC.256 below. Without the cast the sum is an
        // int and would be formatted as 67.
        const std::string lower = fmt::format("MENUSAT{}.256", static_cast<char>('A' + layout.stage - 1));
        const std::int32_t bottom = classic_ ? extension_.bottom_bar.y : canvas_.height;
        // Window 0 keeps the plain picture at any height, and a picture that is not found falls
        // back to it too. The limit 448 is the lower picture's y of 232 plus its rows 0 to 215.
        const formats::IndexedImage* picture = v != 0 && bottom > lower_picture_end && desk->resources.pictures
                                                   ? desk->resources.pictures->picture(lower)
                                                   : nullptr;
        if (picture) {
            ui::PictureLayout stretched;
            stretched.x = layout.satellite_x;
            stretched.y = lower_picture_y;
            // With a bottom of 600 the band is 152 rows high and fills screen rows 448 to 599.
            stretched.band_height = bottom - lower_picture_end;
            stretched.band_y = repeated_row + 1;
            stretched.source_y = repeated_row;
            desk->canvas.draw_picture_in(*picture, stretched);
            redraw_bar_under(v);
        } else {
            desk->draw_picture(lower, layout.satellite_x, lower_picture_y, -1);
        }
        // The pictures covered whatever the satellite had on screen.
        SatelliteOverlay& overlay = satellites[static_cast<std::size_t>(v)];
        // If these stayed set, track_satellite_hover would take the marker for one still on screen
        // and try to remove it from the new picture.
        overlay.view_frame.reset();
        overlay.marker_shown = false;
        overlay.marker_in_bar = false;
    }
    draw_credit_line(layout);
    if (satellite && satellite_table && context_->session()) {
        MapViewRecord& record = views[static_cast<std::size_t>(v)];
        // A failure costs only the satellite: it is logged, the record keeps its old step, and the
        // scroll speed and buttons are still drawn.
        try {
            const render::SatelliteMap map(*satellite_table);
            const render::SatelliteGeometry geometry = render::make_satellite_geometry(
                layout.stage, {layout.satellite_x, upper_picture_y}, layout.wide_satellite);
            GameSession::MapWindow window = satellite_window(record);
            satellites[static_cast<std::size_t>(v)].draw(desk->canvas.framebuffer(), map,
                                                         context_->session()->current_map(), geometry, window,
                                                         view_camera(v).cell, view_map_extent(v));
            record.satellite_step = window.extent;
        } catch (const std::exception& e) {
            VLM_LOG("app", error, "satellite of map window {} not drawn: {}", v, log::printable(e.what(), 4096));
        }
    }
    // In classic mode panels 0 and 1 share one speed, window 1's in a dual view and window 0's
    // otherwise. Every other case shows the window's own.
    const int speed_view = classic_ && v != 2 ? (dual_view ? 1 : 0) : v;
    if (const formats::BitmapFont* font = desk->resources.fonts.large16)
        draw_scroll_step(desk->canvas, *font, panel_right(speed_view),
                         views[static_cast<std::size_t>(speed_view)].scroll_speed);
    if (full) {
        // Forced, because the new background has covered the label even if the progress is
        // unchanged.
        draw_picture_button(true, v);
        draw_overlay_button(true, v);
        notify_panel_drawn(v);
    }
}

void GameApp::redraw_bar_under(int view) {
    redraw_report_bar(panel_column_rect(view));
}

// draw_report_bar is held to the part inside where by the clip. The earlier clip is put back
// afterwards, or later drawing on this canvas would be cut as well.
void GameApp::redraw_report_bar(render::Rect where) {
    ui::Desktop* desk = panel_desktop();
    if (!desk) return;
    const render::Rect area = intersection(where, extension_.bottom_bar);
    if (area.empty()) return;
    ui::Canvas& canvas = desk->canvas;
    const ui::ClipRect kept = canvas.clip();
    // The clip corners are inclusive: x = 100 with width 50 becomes 100 to 149.
    canvas.set_clip({area.x, area.y, area.x + area.width - 1, area.y + area.height - 1});
    ui::draw_report_bar(*desk, extension_);
    canvas.set_clip(kept);
}

// The text reads from bottom to top: a glyph's rows run rightwards from satellite_x + 150 and its
// columns run upwards from b.
void GameApp::draw_credit_line(const RightPanelLayout& layout) {
    ui::Desktop* desk = panel_desktop();
    if (!desk || classic_ || layout.stage != 3) return;
    std::int32_t length = -1;
    for (const char c : credit_text)
        length += credit_advance(c);
    // Centred in 130 pixels going up from y = 152: 15 letters and 2 spaces make 97, half of the
    // remaining 33 is 16, so b starts at 136 and the last letter ends at 40.
    std::int32_t b = 152 - (130 - length) / 2;
    ui::CursorGuard hide(*desk);
    for (const char c : credit_text) {
        if (const CreditGlyph* glyph = credit_glyph(c))
            for (std::int32_t j = 0; j < 5; ++j)
                for (std::int32_t k = 0; k < 5; ++k)
                    if (glyph->rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] == '#')
                        desk->canvas.put_pixel(layout.satellite_x + 150 + j, b - k, credit_colour);
        b -= credit_advance(c);
    }
}

// Without force, nothing is drawn until the progress differs from shown_progress; -1 stands for no
// running job and shows the format name. A negative view means each shown window.
void GameApp::draw_picture_button(bool force, int view) {
    ui::Desktop* desk = panel_desktop();
    if (classic_ || !desk || !map_screen_up()) return;
    const std::int32_t progress = picture_job ? picture_job->progress() : -1;
    if (progress == shown_progress && !force) return;
    shown_progress = progress;
    const Settings* s = settings();
    const content::ImageFormat format = s ? s->modern.picture_format : content::ImageFormat::bmp;
    const bool better = s && s->modern.better_pictures;
    std::string label = progress < 0 ? std::string(picture_format_name(format)) : fmt::format("{}%", progress);
    std::replace(label.begin(), label.end(), '%', game_percent);
    const auto d = static_cast<std::int32_t>(9 * label.size());
    const formats::BitmapFont* font = desk->resources.fonts.large8;
    ui::CursorGuard hide(*desk);
    ui::Canvas& canvas = desk->canvas;
    for (int v = 0; v < 3; ++v) {
        if (!view_shown(v) || (view >= 0 && v != view)) continue;
        const std::int32_t x0 = panel_layout(v).buttons_x;
        if (!canvas.framebuffer().contains({x0 + 9, 336})) continue;
        // The old label is erased in the panel's own colour, read from the box's left edge, so the
        // picture need not be drawn again.
        const std::uint8_t background = canvas.framebuffer().at({x0 + 9, 336});
        canvas.fill_rect(x0 + 9, 332, x0 + 39, 340, background);
        // Characters count as 9 pixels each, centred in 29: "45%" is 27 wide and starts at x0 +
        // 10, "7%" is 18 wide and starts at x0 + 14.
        const std::int32_t x = x0 + (29 - d) / 2 + 9;
        if (font) canvas.draw_text(*font, label, x, 333, label_colour, false);
        if (progress < 0 && !better) {
            // The screen, not the map: a small mark after the label.
            constexpr std::array<std::string_view, 4> mark = {".##", "#..", "#..", ".##"};
            for (std::int32_t row = 0; row < 4; ++row)
                for (std::int32_t col = 0; col < 3; ++col)
                    if (mark[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] == '#')
                        canvas.put_pixel(x + d + col, 336 + row, label_colour);
        }
    }
}

void GameApp::draw_view_frame(int view) {
    ui::Desktop* desk = panel_desktop();
    const int v = std::clamp(view, 0, 2);
    SatelliteOverlay& overlay = satellites[static_cast<std::size_t>(v)];
    if (!desk || !view_shown(v) || !overlay.shown) return;
    const MapViewRecord& record = views[static_cast<std::size_t>(v)];
    ui::CursorGuard hide(*desk);
    overlay.track_view(desk->canvas.framebuffer(), view_camera(v).cell, record.satellite_step, record.zoom,
                       view_map_extent(v));
}

void GameApp::main_view_moved() {
    map_dirty = true;
    draw_view_frame(0);
}

void GameApp::hide_satellite_highlights() {
    ui::Desktop* desk = panel_desktop();
    for (SatelliteOverlay& overlay : satellites) {
        if (!desk) {
            overlay.marker_shown = false;
            overlay.marker_in_bar = false;
            continue;
        }
        ui::CursorGuard hide(*desk);
        overlay.hide_marker(desk->canvas.framebuffer());
    }
}

// Gives the extra window whose panel column is under the pointer, and window 0 in every other
// case.
int GameApp::export_view() const {
    ui::Desktop* desk = panel_desktop();
    if (!desk || classic_) return 0;
    for (int v = 1; v < 3; ++v)
        if (view_shown(v) && inside(panel_column_rect(v), desk->input.pointer)) return v;
    return 0;
}

// The satellite input.

bool GameApp::picture_button_right_click() {
    ui::Desktop* desk = panel_desktop();
    if (classic_ || !desk) return false;
    ui::InputRouter& input = desk->input;
    if (input.right_presses <= 0 || input.left_down) return false;
    const render::Point p = input.pointer;
    for (int v = 0; v < 3; ++v) {
        if (!view_shown(v)) continue;
        const std::int32_t x0 = panel_layout(v).buttons_x;
        if (p.x >= x0 + 6 && p.x <= x0 + 40 && p.y >= 329 && p.y <= 343) {
            // Clearing the count uses up the click; a miss leaves it for other readers of the
            // router.
            input.right_presses = 0;
            return true;
        }
    }
    return false;
}

void GameApp::satellite_click(int view) {
    ui::Desktop* desk = panel_desktop();
    const SatelliteOverlay& overlay = satellites[static_cast<std::size_t>(view)];
    if (!desk || !overlay.shown) return;
    const MapViewRecord& record = views[static_cast<std::size_t>(view)];
    const std::int32_t factor = record.zoom == 2 ? 2 : 1;
    const std::optional<std::int32_t> margin = view_margin(view);
    // Dividing first drops part cells before the doubling: a margin of 80 at zoom 2 gives 80 / 32
    // * 2 = 4, not 5.
    const std::int32_t shift = margin ? *margin / 32 * factor : 0;
    const render::Point cell = overlay.geometry.camera_for_click(record.satellite_step, desk->input.pointer,
                                                                 view_map_extent(view), factor, shift);
    view_camera(view) = {cell, {}};
    clamp_view_camera(view, true);
    const render::Camera& camera = view_camera(view);
    VLM_LOG("app", debug, "satellite click: window {} camera ({}, {})", view, camera.cell.x, camera.cell.y);
}

void GameApp::set_satellite_step(int view, std::int32_t x) {
    const int v = std::clamp(view, 0, 2);
    SatelliteOverlay& overlay = satellites[static_cast<std::size_t>(v)];
    if (!overlay.shown || !satellite_table) return;
    const render::SatelliteMap map(*satellite_table);
    const std::int32_t step = map.scroll_at(overlay.geometry, x);
    MapViewRecord& record = views[static_cast<std::size_t>(v)];
    if (step == record.satellite_step) return;
    record.satellite_step = step;
    if (ui::Desktop* desk = panel_desktop()) {
        ui::CursorGuard hide(*desk);
        // draw_panel without full leaves the marker flags alone, so the marker has to come off
        // before the satellite is redrawn.
        overlay.hide_marker(desk->canvas.framebuffer());
    }
    draw_panel(v, false, true);
}

// satellite_drag_view is the dragged window, or -1 for none. Only x is followed, so the pointer
// may stray above or below the bar. Releasing the button, a modal window or a hidden view ends the
// drag.
void GameApp::follow_satellite_drag(bool modal_open) {
    if (satellite_drag_view < 0) return;
    ui::Desktop* desk = panel_desktop();
    if (desk && desk->input.left_down && !modal_open && view_shown(satellite_drag_view)) {
        set_satellite_step(satellite_drag_view, desk->input.pointer.x);
        return;
    }
    satellite_drag_view = -1;
}

void GameApp::track_satellite_hover() {
    ui::Desktop* desk = panel_desktop();
    if (!desk || fast_forward || !map_screen_up()) return;
    const render::Point pointer = desk->input.pointer;
    // The first call counts as a move. The early return above leaves hover_mouse as it was, so a
    // move made during fast forward is noticed afterwards.
    const bool moved = !(hover_seen && pointer == hover_mouse);
    hover_seen = true;
    hover_mouse = pointer;
    std::optional<render::SatelliteMap> bar;
    if (satellite_table) bar.emplace(*satellite_table);
    for (int v = 0; v < 3; ++v) {
        SatelliteOverlay& overlay = satellites[static_cast<std::size_t>(v)];
        if (!view_shown(v) || !overlay.shown) continue;
        const bool over = overlay.geometry.in_picture(pointer) || (bar && overlay.geometry.in_bar(pointer));
        // Over the satellite there is work only after a move; away from it, only while a marker is
        // left to take off.
        if (over ? !moved : !overlay.marker_shown) continue;
        ui::CursorGuard hide(*desk);
        overlay.track_pointer(desk->canvas.framebuffer(), over ? std::optional(pointer) : std::nullopt,
                              views[static_cast<std::size_t>(v)].zoom, view_map_extent(v), bar ? &*bar : nullptr);
    }
}

} // namespace vlm::app
