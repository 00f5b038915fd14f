// The game application's map overlays: which kind each view shows, when the grids are brought up
// to date, the catchment following the station under the pointer, the blend into the drawn views,
// the icon on each view's overlay button and the legend shown while the pointer rests on it.
#include <algorithm>
#include <array>

#include <vlm/app/game_app.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

using render::OverlayKind;

namespace {

// Every view's button has this top edge and only its x differs. With 17 rows a button covers 385
// to 401.
constexpr std::int32_t button_y = 385;
constexpr render::Size button_size{15, 17};
// A saved background counts as taken only when it holds exactly this many bytes, 255.
constexpr std::size_t button_pixels = 15 * 17;
/// The icon box and its inside, relative to the button.
constexpr render::Rect icon_box{2, 4, 10, 9};
// One pixel in from the box on each side, which leaves the frame visible. Its seven rows match the
// seven strings of an icon.
constexpr render::Rect icon_inside{3, 5, 8, 7};
// Stands in for the measured size when the font or the palette is missing.
constexpr render::Size default_legend{170, 70};
constexpr std::uint8_t frame_colour = 187;
constexpr std::uint8_t backdrop_colour = 15;
constexpr std::uint8_t plain_colour = 144;

// An out-of-range view number becomes the nearest of 0..2: -1 acts on view 0 and 7 on view 2. The
// result is then fit to index the per-view arrays.
int clamp_view(int view) {
    return std::clamp(view, 0, 2);
}

// The right and bottom edges are outside: x 10 with width 5 holds 10 to 14. The sums are made in
// 64 bits so that a large x plus width cannot overflow.
bool holds(const render::Rect& r, render::Point p) {
    return p.x >= r.x && p.y >= r.y && std::int64_t{p.x} < std::int64_t{r.x} + r.width &&
           std::int64_t{p.y} < std::int64_t{r.y} + r.height;
}

bool overlap(const render::Rect& a, const render::Rect& b) {
    return !render::intersect_rect(a, b).empty();
}

/// `inner` lies wholly inside `outer`; edges may touch.
bool inside(const render::Rect& inner, const render::Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           std::int64_t{inner.x} + inner.width <= std::int64_t{outer.x} + outer.width &&
           std::int64_t{inner.y} + inner.height <= std::int64_t{outer.y} + outer.height;
}

render::Rect offset(const render::Rect& r, render::Point by) {
    return {r.x + by.x, r.y + by.y, r.width, r.height};
}

// x goes into the low 16 bits and y into the high 16, so (3, 2) gives 131075. The step through
// uint16 keeps a negative x from spilling its sign bits into the y half.
std::uint32_t packed_point(render::Point p) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.x)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16;
}

/// The palette index of each icon character; all plain without a palette.
struct IconColours {
    // Has a meaning only where `drawn` is set; every other character is transparent and leaves the
    // fill of the icon box as it is.
    std::array<std::uint8_t, 256> of{};
    std::array<bool, 256> drawn{};
};

// Needs the kind because the level characters take their colours from that overlay's own scale;
// the capital letters are the same for every kind.
IconColours icon_colours(OverlayKind kind, const formats::Palette* palette) {
    IconColours c;
    const auto set = [&](char ch, render::Rgb rgb) {
        const auto i = static_cast<unsigned char>(ch);
        c.drawn[i] = true;
        c.of[i] = palette ? nearest_palette_index(palette->bytes, rgb) : plain_colour;
    };
    set('B', {16, 49, 150});
    set('C', {113, 138, 194});
    set('O', {227, 162, 81});
    set('Y', {235, 211, 81});
    // Levels 1 to 5 belong to 'a' to 'e': level 3 gives 'a' + 2, which is 'c'.
    for (std::uint32_t level = 1; level <= 5; ++level)
        set(static_cast<char>('a' + level - 1), render::overlay_colour(kind, level));
    // The frame character takes a fixed palette index and not a nearest match, so it equals the
    // frame drawn around the icon.
    c.drawn['#'] = true;
    c.of['#'] = palette ? frame_colour : plain_colour;
    return c;
}

} // namespace

// Callers use `session` and `screen_desktop` without a further null test once this has returned
// true, so both tests must stay part of it.
bool overlay_allowed(const GameApp& app) {
    return !app.classic() && app.screen_kind == 1 && app.session != nullptr && app.screen_desktop != nullptr;
}

// A hidden view may still carry a kind; it does not count here.
bool GameApp::any_overlay_on() const {
    for (int v = 0; v < 3; ++v)
        if (view_shown(v) && overlays[static_cast<std::size_t>(v)].kind != OverlayKind::none) return true;
    return false;
}

// Null without a lookup function. The button then draws its icon in the plain colour, while the
// grid and the legend are not drawn at all.
const formats::Palette* GameApp::overlay_palette() const {
    return palette_lookup ? palette_lookup(palette_layers().base) : nullptr;
}

// The remembered pointer is forgotten first, so that refresh_overlay looks for a station even if
// the pointer has not moved since. The button is redrawn without saving its background, because
// the pixels there now may include the old icon.
void GameApp::overlay_changed(int view) {
    overlay_pointers[static_cast<std::size_t>(clamp_view(view))] = no_pointer;
    refresh_overlay(view);
    map_dirty = true;
    draw_overlay_button(false, view);
}

void GameApp::cycle_overlay(int view) {
    if (!overlay_allowed(*this)) {
        VLM_LOG("app", debug, "map overlay not changed (classic {}, screen {}, game {})", classic_,
                static_cast<int>(screen_kind), session != nullptr);
        return;
    }
    const int v = clamp_view(view);
    const OverlayKind kind = overlays[static_cast<std::size_t>(v)].cycle();
    VLM_LOG("app", info, "map overlay of view {}: {}", v, overlay_kind_name(kind));
    overlay_changed(view);
}

void GameApp::set_overlay_kind(OverlayKind kind, int view) {
    const int v = clamp_view(view);
    MapOverlay& overlay = overlays[static_cast<std::size_t>(v)];
    // Choosing the kind already set ends here, with no refresh and no redraw.
    if (!overlay_allowed(*this) || overlay.kind == kind) return;
    overlay.set_kind(kind);
    VLM_LOG("app", info, "map overlay of view {}: {}", v, overlay_kind_name(kind));
    overlay_changed(view);
}

// Returns what the overlay's own refresh reports, and false when the view has no overlay or
// overlays are not allowed. The chosen station is kept per view, so each view can follow a
// different one.
bool GameApp::refresh_overlay(int view) {
    const int v = clamp_view(view);
    const auto i = static_cast<std::size_t>(v);
    MapOverlay& overlay = overlays[i];
    if (overlay.kind == OverlayKind::none || !overlay_allowed(*this)) return false;
    const sim::transport::Network* network = session->network();
    if (overlay.kind == OverlayKind::catchment && network) {
        // The catchment follows the station under the pointer; only a moved pointer looks again.
        render::Point p = screen_desktop->input.pointer;
        // A pointer outside the view leaves both the remembered point and the station alone.
        // Inside it, the station is replaced only when a cell is hit and a station is found for
        // it; otherwise the last one stays.
        if (const std::uint32_t at = packed_point(p); at != overlay_pointers[i] && holds(view_rect(v), p)) {
            overlay_pointers[i] = at;
            const render::MapViewport viewport = view_viewport(v);
            // With a single view the point goes through map_view_point before the cell is picked;
            // with two views it is used as it stands.
            if (!dual_view && context_) p = tools::map_view_point(*context_, viewport, p);
            if (const auto pick = render::pick_cell(viewport, network->layers.mh, p, {}))
                if (const auto found = nearest_station(*network, pick->cell.x, pick->cell.y))
                    overlay_stations[i] = found;
        }
    }
    // The first lower-numbered view with the same kind is handed to the refresh. View 0 never gets
    // one, view 2 may get view 0 or 1.
    const MapOverlay* other = nullptr;
    for (std::size_t lower = 0; lower < i && !other; ++lower)
        if (overlays[lower].kind == overlay.kind) other = &overlays[lower];
    return overlay.refresh(*session, overlay_stations[i], other);
}

// Runs upwards, so a shown lower view has had its refresh before a higher one is given it as
// `other`.
bool GameApp::refresh_overlays() {
    bool changed = false;
    // The call stands left of the `||` on purpose: the other way round, one changed view would
    // keep the later ones from being refreshed.
    for (int v = 0; v < 3; ++v)
        if (view_shown(v)) changed = refresh_overlay(v) || changed;
    return changed;
}

// Asks for no refresh: the grid is drawn as the last refresh_overlay left it.
void GameApp::draw_view_overlay(render::Framebuffer8& target, const render::MapViewport& viewport, int view) {
    MapOverlay& overlay = overlays[static_cast<std::size_t>(clamp_view(view))];
    if (overlay.kind == OverlayKind::none || !overlay_allowed(*this) || !palette_lookup) return;
    const formats::Palette* palette = overlay_palette();
    const sim::transport::Network* network = session->network();
    if (network && palette) overlay.draw(target, viewport, network->layers.mh, palette->bytes);
}

// Starts 22 pixels left of the panel's right edge and is 15 wide, so 7 pixels stay free: a panel
// ending at 640 puts the button at 618 to 632.
render::Rect GameApp::overlay_button_rect(int view) const {
    return {panel_right(clamp_view(view)) - 22, button_y, button_size.width, button_size.height};
}

// With `save_background` the pixels now on screen are taken as the bare button and kept, so no
// icon may be showing then. Without it the kept pixels are put back first, which removes the old
// icon. The pressed look is taken off before either step and shown again at the end, so it never
// gets into the saved pixels.
void GameApp::draw_overlay_button(bool save_background, int view) {
    if (!overlay_allowed(*this)) {
        // No icon is drawn: the pressed look covers every button whole again.
        if (screen_desktop) {
            ui::Desktop& desk = *screen_desktop;
            const bool pressed = desk.press.take(desk.canvas);
            desk.press.exclusions.clear();
            desk.press.show(desk.canvas, pressed);
        }
        return;
    }
    // Unlike most methods here this one does not clamp: a view outside 0..2 draws nothing.
    if (view < 0 || view > 2 || !view_shown(view)) return;
    ui::Desktop& desk = *screen_desktop;
    ui::Canvas& canvas = desk.canvas;
    render::Framebuffer8& pixels = canvas.framebuffer();
    ui::CursorGuard hide(desk, ui::CursorGuard::PressLook::keep);
    const bool pressed = desk.press.take(canvas);
    // The button belongs to the map frame: a clip left by a window's drawing does not cut it.
    const ui::ClipRect kept = canvas.clip();
    canvas.reset_clip();
    const auto v = static_cast<std::size_t>(view);
    const render::Rect button = overlay_button_rect(view);
    std::vector<std::uint8_t>& saved = overlay_button_backgrounds[v];
    // `n` also counts the pixels that lie outside the framebuffer, so an index into the saved
    // bytes always means the same place on the button, even when part of it is cut off.
    const auto each_pixel = [&](auto&& visit) {
        std::size_t n = 0;
        for (std::int32_t y = button.y; y < button.y + button.height; ++y)
            for (std::int32_t x = button.x; x < button.x + button.width; ++x, ++n)
                if (pixels.contains({x, y})) visit(render::Point{x, y}, n);
    };
    if (save_background) {
        // Filled with 0 first, because pixels outside the framebuffer are not visited below.
        saved.assign(button_pixels, 0);
        each_pixel([&](render::Point p, std::size_t n) { saved[n] = pixels.at(p); });
    } else if (saved.size() == button_pixels) {
        each_pixel([&](render::Point p, std::size_t n) { pixels.set(p, saved[n]); });
    }
    const MapOverlay& overlay = overlays[v];
    if (overlay.kind != OverlayKind::none) {
        const IconColours colours = icon_colours(overlay.kind, overlay_palette());
        // Index 2 * 15 + 2 = 32 is column 2, row 2 of the button. The icon box starts at row 4, so
        // this is the button's own colour and the icon's ground blends with it.
        const std::uint8_t inner =
            saved.size() == button_pixels ? saved[2 * static_cast<std::size_t>(button.width) + 2] : backdrop_colour;
        const render::Rect box = offset(icon_box, {button.x, button.y});
        const render::Rect in = offset(icon_inside, {button.x, button.y});
        // The corners are the first and the last pixel, hence the - 1: a box 10 wide starting at
        // button column 2 ends at column 11.
        canvas.fill_rect(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1, frame_colour);
        canvas.fill_rect(in.x, in.y, in.x + in.width - 1, in.y + in.height - 1, inner);
        const int currency =
            static_cast<int>(sim::currency_info(session->simulation().rules.params.economy_currency).currency);
        // The picture depends on the game's currency as well as on the kind.
        const std::array<std::string_view, 7> icon = overlay_icon(overlay.kind, currency);
        for (std::size_t row = 0; row < icon.size(); ++row)
            for (std::size_t col = 0; col < icon[row].size(); ++col) {
                const auto ch = static_cast<unsigned char>(icon[row][col]);
                if (colours.drawn[ch])
                    canvas.put_pixel(in.x + static_cast<std::int32_t>(col), in.y + static_cast<std::int32_t>(row),
                                     colours.of[ch]);
            }
    }
    // The pressed look never inverts an icon: every shown icon box is left out of it.
    desk.press.exclusions.clear();
    // The list is built anew from all three views and not just this one, since the desktop has a
    // single pressed look for all buttons.
    for (int other = 0; other < 3; ++other)
        if (view_shown(other) && overlays[static_cast<std::size_t>(other)].kind != OverlayKind::none)
            desk.press.exclusions.push_back(offset(icon_box, {overlay_button_rect(other).x, button_y}));
    // The caller's clip is back in place before the pressed look is shown.
    canvas.set_clip(kept);
    desk.press.show(canvas, pressed);
}

// View 0 is the answer whenever no shown view lies under the pointer, and also whenever there is
// just one view.
int GameApp::overlay_view_at_pointer() const {
    if (!dual_view || !screen_desktop) return 0;
    const std::optional<int> view = view_at(screen_desktop->input.pointer);
    if (!view || !view_shown(*view)) return 0;
    return clamp_view(*view);
}

// The chosen view is recorded before the window opens. False means that overlays are not allowed,
// that no such window is registered or that opening it failed.
bool GameApp::open_overlay_menu(int view) {
    if (!overlay_allowed(*this)) return false;
    overlay_menu_view = clamp_view(view);
    menu_view = overlay_menu_view;
    if (legend_view >= 0) {
        // Reset before the map is redrawn: repaint_overlay_legend returns at once for a negative
        // view, so the redraw cannot bring the legend back.
        legend_view = -1;
        legend_rect = {};
        redraw_map();
    }
    if (!find_window_entry("overlay_menu")) return false;
    // The panels' overlay buttons show each view's kind as it stands when the menu comes up.
    for (int v = 0; v < 3; ++v)
        if (view_shown(v)) draw_overlay_button(false, v);
    return open_named("overlay_menu");
}

// Works out which legend should be up from the present state and compares it with the one that is.
// The drawing itself is left to repaint_overlay_legend; here only the place is settled and the map
// marked for redrawing.
void GameApp::update_overlay_legend() {
    bool may_show = overlay_allowed(*this);
    if (may_show && modal_open()) {
        // A map tool may stay open under the legend; nothing else that holds the game may.
        const auto& stack = window_manager->stack();
        const bool tool_on_top = !stack.empty() && stack.back().entry && stack.back().entry->kind == WindowKind::tool;
        may_show = tool_on_top && !window_host.window && messages.pending.empty() &&
                   messages.show.state == ui::PictureShow::State::closed && title_flow.state == ui::FlowState::closed;
    }
    // Stays -1 unless the pointer is on the button of a shown view with an overlay. The loop ends
    // at the first hit.
    int view = -1;
    if (may_show)
        for (int v = 0; v < 3 && view < 0; ++v)
            if (view_shown(v) && overlays[static_cast<std::size_t>(v)].kind != OverlayKind::none &&
                holds(overlay_button_rect(v), screen_desktop->input.pointer))
                view = v;
    const OverlayKind kind = view >= 0 ? overlays[static_cast<std::size_t>(view)].kind : OverlayKind::none;
    const bool single = view >= 0 && overlays[static_cast<std::size_t>(view)].single_station;
    // While the pointer moves within one button nothing changes, so the legend is neither measured
    // nor placed again.
    if (view == legend_view && kind == legend_kind && single == legend_single_station) return;
    legend_view = view;
    legend_kind = kind;
    legend_single_station = single;
    legend_rect = {};
    if (view >= 0) {
        render::Size size = default_legend;
        const formats::BitmapFont* font = screen_desktop->resources.fonts.small8;
        // The same call that later paints the legend, here with its last argument true and just
        // the returned size used. Both calls must get the same kind, language and station flag, or
        // the rectangle would not match the painted legend.
        if (const formats::Palette* palette = overlay_palette(); font && palette)
            size = draw_overlay_legend(screen_desktop->canvas, *font, palette->bytes, {}, kind,
                                       language() != Language::de, single, true);
        legend_rect = place_overlay_legend(view, size);
        VLM_LOG("app", debug, "overlay legend of view {} at {},{} {}x{}", view, legend_rect.x, legend_rect.y,
                legend_rect.width, legend_rect.height);
    }
    // Needed when a legend goes as well as when one comes, since the map under the old one has to
    // be drawn again.
    map_dirty = true;
}

// Tries a place beside the button, then one above it, then a grid over the whole view, and takes
// the first that is free. The result always has the requested size.
render::Rect GameApp::place_overlay_legend(int view, render::Size size) const {
    const int v = clamp_view(view);
    const render::Rect shown = view_rect(v);
    const render::Rect bar = extension_.bottom_bar;
    render::Rect area = shown;
    // The view ends at the bottom bar if that comes first: a view from 0 to 480 with the bar at
    // 400 leaves 400 rows. The outer max gives height 0, not a negative one, when the bar lies
    // above the view.
    area.height = std::max(0, std::min(bar.y, shown.y + shown.height) - shown.y);

    std::vector<render::Rect> obstacles;
    if (window_manager) obstacles = window_manager->covered_rects();
    obstacles.push_back(bar);
    obstacles.push_back(overlay_button_rect(v));
    for (int i = 0; i < 3; ++i)
        if (view_shown(i)) {
            const std::int32_t right = panel_right(i);
            const std::int32_t strip = panel_width(views[static_cast<std::size_t>(i)].stage);
            // The panel of every shown view is blocked over the full canvas height, so a legend
            // does not run into a neighbour's panel.
            obstacles.push_back({right - strip, 0, strip, canvas_.height});
        }
    const auto fits = [&](std::int32_t x, std::int32_t y) {
        const render::Rect r{x, y, size.width, size.height};
        if (!inside(r, area)) return false;
        return std::none_of(obstacles.begin(), obstacles.end(), [&](const render::Rect& o) { return overlap(r, o); });
    };
    // `right` and `bottom` are the last positions at which the legend still ends within the area;
    // a legend larger than the area gets the area's own corner.
    const std::int32_t right = std::max(area.x, area.x + area.width - size.width);
    const std::int32_t bottom = std::max(area.y, area.y + area.height - size.height);
    const std::int32_t button_bottom = button_y + button_size.height;
    const std::int32_t x0 = std::max(area.x, area.x + area.width - size.width - 4);
    // Lines the legend's lower edge up with the button's: the button ends at 402, so a legend 70
    // high starts at 332, unless the area ends sooner.
    const std::int32_t y0 = std::min(bottom, std::max(area.y, button_bottom - size.height));
    if (fits(x0, y0)) return {x0, y0, size.width, size.height};
    // One legend height and a gap of 4 further up: 332 becomes 258.
    if (fits(x0, y0 - size.height - 4)) return {x0, y0 - size.height - 4, size.width, size.height};
    // Searches from the bottom row upwards and from left to right in steps of 8, keeping 4 pixels
    // from the edges.
    for (std::int32_t y = bottom - 4; y >= area.y + 4; y -= 8)
        for (std::int32_t x = area.x + 4; x <= right - 4; x += 8)
            if (fits(x, y)) return {x, y, size.width, size.height};
    // With no free place the first choice is used, even though it covers something.
    return {x0, y0, size.width, size.height};
}

// Does nothing unless `dirty` touches the legend, but then paints the whole of it and not just the
// touched part.
void GameApp::repaint_overlay_legend(render::Rect dirty) {
    if (legend_view < 0 || !overlay_allowed(*this) || !palette_lookup || !overlap(legend_rect, dirty)) return;
    const formats::Palette* palette = overlay_palette();
    const formats::BitmapFont* font = screen_desktop->resources.fonts.small8;
    if (!font || !palette) return;
    ui::CursorGuard hide(*screen_desktop);
    draw_overlay_legend(screen_desktop->canvas, *font, palette->bytes, {legend_rect.x, legend_rect.y}, legend_kind,
                        language() != Language::de, legend_single_station, false);
}

} // namespace vlm::app
