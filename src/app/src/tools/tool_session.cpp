/*
 * Runs the window of a map tool: it draws the window, finds the map cell under the pointer, and
 * turns presses, drags and keys into calls of the tool's own handlers. open builds the window and
 * its press areas, on_event records presses and buttons, and on_poll follows the pointer, the
 * modifiers and the release. Commands go out through build, which then renews the map and the
 * previews. Reserved land, ghost, highlight and marks lie on the frame in that order from the
 * bottom, so a lower layer is changed only after the upper ones are taken off. The flags pressed_,
 * press_lock_, button_lock_ and dirty_ tie events and polls together.
 */
#include <vlm/app/tools/map_tool.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>
#include <tuple>
#include <variant>

#include <vlm/app/keymap.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::tools {

namespace {

constexpr std::uint16_t press_code = 160;
constexpr std::uint16_t build_button = 1000;
constexpr std::uint16_t remove_button = 1001;
// The highest level a view can be set to, and also the level assumed while there is no map view.
constexpr int top_level = 15;
// The price field: 11 places of the amount times ten with grouped digits on colour 191, 14 rows.
constexpr int price_places = 11;
constexpr std::uint32_t price_style = 0x01000101;
constexpr std::uint32_t blank_style = 0x01010101;
constexpr std::uint8_t price_background = 191;
constexpr std::int32_t price_rows = 14;

// The right and bottom edges are outside, so two rectangles that touch never both hold a point,
// and one with no or negative size holds none.
bool contains(const render::Rect& r, render::Point p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

// A press still waiting in the count keeps the button down even if it has been let go already.
// Without a desktop the button counts as up, so a drag or a lock can end.
bool left_up(ui::Desktop* desktop) {
    return desktop == nullptr || (!desktop->input.left_down && desktop->input.left_presses == 0);
}

render::Point pointer(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    return desktop != nullptr ? desktop->input.pointer : render::Point{};
}

/// The heights the map view draws with; a flat map without a network.
std::span<const std::uint8_t> map_heights(WindowContext& ctx) {
    // Static because the returned span points into it after the function has returned.
    static const std::array<std::uint8_t, sim::transport::MapLayers::cells> flat{};
    const sim::transport::Network* network = ctx.network();
    return network != nullptr ? std::span<const std::uint8_t>(network->layers.mh) : std::span<const std::uint8_t>(flat);
}

/// Both ends included.
void add_line(std::vector<render::Point>& out, render::Point a, render::Point b) {
    // Integer line walk: dy is kept negative and one error term decides both axes. From (0, 0) to
    // (3, 1) it lists (0, 0), (1, 0), (2, 1), (3, 1). Equal ends give a single pixel.
    const std::int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const std::int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    std::int32_t error = dx + dy;
    for (render::Point p = a;;) {
        out.push_back(p);
        if (p == b) return;
        const std::int32_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            p.x += sx;
        }
        if (twice <= dx) {
            error += dx;
            p.y += sy;
        }
    }
}

} // namespace

// Moves the plan's cells to the rows the tools use, two rows up for each level: row 40 on level 3
// becomes row 34. segment_outline adds the same amount back.
std::vector<ScreenCell> plan_cells(const sim::cmd::DemolishPlan& plan) {
    std::vector<ScreenCell> cells;
    for (const auto& c : plan.cells)
        cells.push_back({c.x, c.y - 2 * plan.level});
    return cells;
}

namespace {

// Orders points by row, then by column. The sorting of pixels and the matching of edges both rely
// on this one order.
bool before(render::Point a, render::Point b) {
    return std::tie(a.y, a.x) < std::tie(b.y, b.x);
}

/// Each pixel once: the outlines and marks are XORed onto the screen, where a pixel listed twice
/// would take itself away again.
std::vector<render::Point> once_each(std::vector<render::Point> pixels) {
    // The sort has to come first, as std::unique only drops equal neighbours.
    std::sort(pixels.begin(), pixels.end(), before);
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    return pixels;
}

/// Game pixels of the main view as screen pixels inside `area`: on a view scaled up for display a
/// game pixel covers scale × scale screen pixels (a scale above 3 counts as 3).
std::vector<render::Point> scale_pixels(WindowContext& ctx, const render::MapViewport& view,
                                        const std::vector<render::Point>& pixels, render::Rect area) {
    const ViewTransform shown = ctx.view_transform();
    const std::int32_t scale = shown.scale > 1 ? std::min(shown.scale, 3) : 1;
    std::vector<render::Point> out;
    for (const render::Point& p : pixels)
        for (std::int32_t sy = 0; sy < scale; ++sy)
            for (std::int32_t sx = 0; sx < scale; ++sx) {
                // With scale 2, a view starting at 16 and shown at 100, game column 20 becomes
                // screen columns 108 and 109. At scale 1 the pixel stays as it is and only the
                // test against the area applies.
                const render::Point s = scale == 1 ? p
                                                   : render::Point{shown.rect.x + (p.x - view.screen.x) * scale + sx,
                                                                   shown.rect.y + (p.y - view.screen.y) * scale + sy};
                if (contains(area, s)) out.push_back(s);
            }
    return out;
}

} // namespace

// Takes cells in map rows, that is with view_row_offset already added, and returns screen pixels;
// cell_outline does that shift for the tools' cells. Without a map view the list is empty.
std::vector<render::Point> cell_pixels(WindowContext& ctx, const std::vector<render::Point>& cells, bool filled,
                                       render::Rect area, render::FlatLevel flat) {
    const auto view = ctx.map_view();
    if (!view) return {};
    const std::span<const std::uint8_t> heights = map_heights(ctx);
    const auto quad = [&](render::Point cell) { return render::cell_quad(*view, heights, cell, flat); };
    std::vector<render::Point> drawn;
    if (filled) {
        // Neighbouring tiles share no pixel.
        for (const render::Point& cell : cells) {
            // The box around the tile is scanned and quad_contains keeps the pixels that belong to
            // it, as heights can give the four corners uneven places.
            const render::CellQuad q = quad(cell);
            for (std::int32_t y = q.top.y; y <= q.bottom.y; ++y)
                for (std::int32_t x = q.left.x; x <= q.right.x; ++x)
                    if (render::quad_contains(q, {x, y})) drawn.push_back({x, y});
        }
    } else {
        // The outline of the set: the edges of its cells, an edge two cells share left out (so a
        // whole block shows only its four sides), each kept edge drawn once.
        std::vector<std::pair<render::Point, render::Point>> edges;
        for (const render::Point& cell : cells) {
            const render::CellQuad q = quad(cell);
            for (auto [a, b] : {std::pair{q.top, q.right}, std::pair{q.right, q.bottom}, std::pair{q.bottom, q.left},
                                std::pair{q.left, q.top}}) {
                // Two neighbours run along their common edge in opposite directions. Putting the
                // ends in one order makes both copies equal, so that they meet after the sort.
                if (before(b, a)) std::swap(a, b);
                edges.emplace_back(a, b);
            }
        }
        const auto edge_before = [](const auto& e, const auto& f) {
            return before(e.first, f.first) || (e.first == f.first && before(e.second, f.second));
        };
        std::sort(edges.begin(), edges.end(), edge_before);
        for (std::size_t i = 0; i < edges.size();) {
            std::size_t j = i;
            while (j < edges.size() && edges[j] == edges[i])
                ++j;
            // An edge is drawn if it occurs an odd number of times. Two neighbouring cells give 8
            // edges, the shared pair falls out and 6 are drawn. A cell listed twice cancels
            // itself, so callers should pass each cell once.
            if ((j - i) % 2 == 1) add_line(drawn, edges[i].first, edges[i].second);
            i = j;
        }
        // Edges that meet share their corner pixel, which would otherwise be listed twice.
        drawn = once_each(std::move(drawn));
    }
    return scale_pixels(ctx, *view, drawn, area);
}

// Takes a cell in the tools' rows and returns the point 16 pixels left of the tile's top corner;
// quad_outline adds the 16 again to get the corner itself.
std::optional<render::Point> cell_anchor(WindowContext& ctx, ScreenCell cell) {
    const auto view = ctx.map_view();
    if (!view) return std::nullopt;
    const render::CellQuad q = render::cell_quad(*view, map_heights(ctx), {cell.x, cell.y + view_row_offset}, {});
    return render::Point{q.top.x - 16, q.top.y};
}

// The cell returned is in map rows, unlike that of MapToolWindow::screen_cell, which takes
// view_row_offset off. Windows lying over the view are not considered here.
std::optional<render::Point> map_cell_at(WindowContext& ctx, render::Point p, render::FlatLevel mode) {
    const auto view = ctx.map_view();
    if (!view || !contains(view_rect(ctx), p)) return std::nullopt;
    const auto pick = render::pick_cell(*view, map_heights(ctx), map_view_point(ctx, *view, p), mode);
    if (!pick) return std::nullopt;
    return pick->cell;
}

// Brings a canvas point into the coordinates of the picture the view is drawn from, which is where
// render::pick_cell looks. Below scale 2 both are the same.
render::Point map_view_point(WindowContext& ctx, const render::MapViewport& view, render::Point p) {
    const ViewTransform shown = ctx.view_transform();
    if (shown.scale < 2) return p;
    // Rounded down, so that a point left of or above the view lies outside the reduced picture too.
    const render::Point game = render::to_game_pixel({shown.rect, shown.scale}, p);
    return {view.screen.x + game.x, view.screen.y + game.y};
}

int current_level(WindowContext& ctx) {
    const auto view = ctx.map_view();
    return view ? view->level : top_level;
}

// The place of the main view on the canvas: the enlarged rectangle when the view is magnified,
// else the view's own. Without a view it is empty, so no point lies in it.
render::Rect view_rect(WindowContext& ctx) {
    const auto view = ctx.map_view();
    if (!view) return {};
    const ViewTransform shown = ctx.view_transform();
    return shown.scale > 1 ? shown.rect : view->screen;
}

// Missing resources or an unknown window give an empty size instead of an exception, and the
// caller goes on to place the window with it.
render::Size fmt_window_size(WindowContext& ctx, std::uint32_t window) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.windows == nullptr) return {};
    try {
        const formats::FmtWindow& w = desktop->resources.windows->window(window);
        return {w.width, w.height};
    } catch (const std::exception& error) {
        VLM_LOG("app", warn, "window {} has no size ({})", window, log::printable(error.what(), 4096));
        return {};
    }
}

// Only the column ever moves; the row stays 16. With the better menus the window goes beside the
// open submenu if menu_x finds room there, and otherwise back to column 16.
render::Point window_origin(WindowContext& ctx, render::Size size) {
    constexpr render::Point classic_place{16, 16};
    if (!ctx.better_menus()) return classic_place;
    ui::Desktop* desktop = ctx.desktop();
    const render::Size screen = desktop != nullptr ? desktop->canvas.framebuffer().size() : render::Size{640, 480};
    const int edge = ctx.open_submenu();
    const std::int32_t x = menu_x(edge, size.width, size.height, screen, ctx.map_area());
    VLM_LOG("app", debug, "better menus: menu edge {}, window {} x {} -> x {}", edge, size.width, size.height, x);
    return {x, classic_place.y};
}

std::unique_ptr<GameWindow> fallback_window(const WindowEntry& row) {
    return factory::stub_window(row);
}

// The event number less tool_event_base gives the tool's kind, which picks its remembered mode and
// is compared with the tool named in a removal plan.
MapToolWindow::MapToolWindow(const WindowEntry& row)
    : kind_(static_cast<int>(row.event) - tool_event_base), window_(static_cast<std::uint32_t>(row.layout_window)) {}

// Held Ctrl adds to the stored mode without changing it, so letting go brings back whatever the
// buttons last chose.
bool MapToolWindow::removes(WindowContext&) const {
    return mode_byte(kind_) == 1 || ctrl_mode_;
}

ui::DrawnWindow MapToolWindow::draw_window(WindowContext& ctx) {
    return draw_fmt(ctx, window_, {window_x + 16, 16}, 0);
}

render::Size MapToolWindow::window_size(WindowContext& ctx) {
    return fmt_window_size(ctx, window_);
}

Step MapToolWindow::open(WindowContext& ctx) {
    VLM_LOG_SCOPE("MapToolWindow::open", "tool={} window={}", kind_, window_);
    window_x = 0;
    // window_x is an offset from the usual column 16, which draw_window adds again: a window meant
    // for 104 gets the offset 88.
    if (follows_menu() && ctx.better_menus()) window_x = window_origin(ctx, window_size(ctx)).x - 16;
    // Read before the window is built, because build_window shows the state and the cursor, and
    // both can depend on the remove mode.
    ctrl_mode_ = ctrl_removes() && ctx.ctrl_held();
    return build_window(ctx) ? Step::keep : Step::close;
}

// Used by open and again by redo_window, so it must work on a tool that is already running. It
// returns false only if the window could not be drawn; a missing map view still leaves a window
// with working buttons.
bool MapToolWindow::build_window(WindowContext& ctx) {
    try {
        const ui::DrawnWindow drawn = draw_window(ctx);
        // Must be set before press_areas is called, which keeps the map presses clear of this
        // rectangle.
        window_rect_ = {drawn.x, drawn.y, drawn.width, drawn.height};
    } catch (const std::exception& error) {
        VLM_LOG("app", error, "tool {}: R9.FMT window {} not drawn ({}); tool not opened", kind_, window_,
                log::printable(error.what(), 4096));
        return false;
    }
    if (ctx.map_view()) {
        std::vector<ui::HitEntry> hits;
        for (const auto& r : press_areas(ctx))
            hits.push_back(hit_box(press_code, r));
        if (!hits.empty()) {
            hits.push_back(ui::HitEntry{});
            add_hits(std::move(hits));
        }
    } else {
        VLM_LOG("app", warn, "tool {}: no map view; only the window's buttons work", kind_);
    }
    on_window_drawn(ctx);
    show_state(ctx);
    // The cursor and the modifier are stored before update_cursor runs, so the next poll compares
    // with what is on the screen and does not take the first cell for a change.
    cursor_ = screen_cell(ctx, pointer(ctx));
    modifier_ = ctx.build_over_held() || ctx.reserve_held();
    show_reservations(ctx);
    update_cursor(ctx, cursor_);
    return true;
}

render::Rect MapToolWindow::beside_window(WindowContext& ctx, render::Rect area) const {
    // In Classic the tool window's column is not part of the map the tool works on.
    const std::int32_t right = window_rect_.x + window_rect_.width;
    // A window from 16 with width 200 ends at 216, so an area from 0 with width 640 becomes one
    // from 216 with width 424. If the window reaches past the area the width turns negative, which
    // press_areas drops and contains rejects.
    if (!ctx.modern_keys() && right > area.x) {
        area.width -= right - area.x;
        area.x = right;
    }
    return area;
}

render::Rect MapToolWindow::tool_area(WindowContext& ctx) {
    if (!ctx.map_view()) return {};
    return beside_window(ctx, view_rect(ctx));
}

// What lies over the map and must get neither presses nor drawing. In Classic the tool window
// itself is not listed, since beside_window has already cut its column away.
std::vector<render::Rect> MapToolWindow::covering_rects(WindowContext& ctx) {
    std::vector<render::Rect> rects = drawn_beside_frame();
    if (!ctx.modern_keys()) return rects;
    const auto covered = ctx.covered_areas();
    rects.insert(rects.end(), covered.begin(), covered.end());
    rects.push_back(window_rect_);
    return rects;
}

// The parts of the map views that take presses, as rectangles with nothing covering them. They are
// also the parts build and run_panel_event have drawn again, so both uses change together.
std::vector<render::Rect> MapToolWindow::press_areas(WindowContext& ctx) {
    std::vector<render::Rect> areas = ctx.split_view_rects();
    for (auto& r : areas)
        r = beside_window(ctx, r);
    if (areas.empty()) areas.push_back(tool_area(ctx));
    areas.erase(
        std::remove_if(areas.begin(), areas.end(), [](const render::Rect& r) { return r.width <= 0 || r.height <= 0; }),
        areas.end());
    // Each cover is cut from the pieces the covers before it left over, so the number of pieces
    // can grow with every round.
    for (const auto& cover : covering_rects(ctx)) {
        std::vector<render::Rect> cut;
        for (const auto& a : areas) {
            const auto pieces = subtract_rect(a, cover);
            cut.insert(cut.end(), pieces.begin(), pieces.end());
        }
        areas = std::move(cut);
    }
    return areas;
}

// Compares the parts of the view a pick depends on. A further field that moves cells on the screen
// has to be added here, or screen_cell would go on returning the old cell.
static bool same_view(const render::MapViewport& a, const render::MapViewport& b) {
    return a.cell_x == b.cell_x && a.cell_y == b.cell_y && a.origin == b.origin && a.screen == b.screen &&
           a.level == b.level && a.zoom == b.zoom && a.rotated == b.rotated && a.offset == b.offset;
}

// Keeps the last pick, since every poll asks for it. The pick is made anew when the point, the
// drag state or the view differs, or while dirty_ is set. Changes of the map itself are not
// noticed here, which is why build resets last_pick_.
std::optional<ScreenCell> MapToolWindow::screen_cell(WindowContext& ctx, render::Point p) {
    auto view = ctx.map_view();
    if (!view) return std::nullopt;
    const bool dragging = is_dragging();
    if (last_pick_ && last_pick_->at == p && last_pick_->dragging == dragging && same_view(last_pick_->view, *view) &&
        !dirty_)
        return last_pick_->cell;
    last_pick_ = Pick{p, dragging, *view, pick_screen_cell(ctx, *view, p)};
    return last_pick_->cell;
}

// The view is taken by value because a drag widens its rectangle for this one pick. Outside a drag
// the point must lie on the uncovered map; during a drag these tests are left out.
std::optional<ScreenCell> MapToolWindow::pick_screen_cell(WindowContext& ctx, render::MapViewport view,
                                                          render::Point p) {
    // The free map is judged on the canvas; the pick is made in the picture the view is drawn
    // from, which on a magnified view is the reduced one.
    if (!is_dragging()) {
        if (!contains(tool_area(ctx), p)) return std::nullopt;
        for (const auto& r : covering_rects(ctx))
            if (contains(r, p)) return std::nullopt;
    }
    const render::Point at = map_view_point(ctx, view, p);
    if (is_dragging()) {
        // A drag may run past the edge of the view.
        const std::int32_t x0 = std::min(view.screen.x, at.x);
        const std::int32_t y0 = std::min(view.screen.y, at.y);
        // The 1 is added because the right and bottom edges lie outside a rectangle. A view 640
        // wide with the pointer at 700 is widened to 701, so that the point counts as inside.
        const std::int32_t x1 = std::max(view.screen.x + view.screen.width, at.x + 1);
        const std::int32_t y1 = std::max(view.screen.y + view.screen.height, at.y + 1);
        view.screen = {x0, y0, x1 - x0, y1 - y0};
    }
    const auto pick = render::pick_cell(view, map_heights(ctx), at, {});
    if (!pick) return std::nullopt;
    // Back from map rows to the tools' rows, the reverse of the shift made in cell_outline and
    // cell_anchor.
    return ScreenCell{pick->cell.x, pick->cell.y - view_row_offset};
}

// The order of the tests matters: keys first, then the press on the map, then the window's
// buttons. Keys are used up even when a held button keeps them from acting, so they never reach
// on_button as a code.
Step MapToolWindow::on_event(WindowContext& ctx, std::uint16_t code) {
    const char variant = key_char(KeyAction::tool_variant);
    if (variant != 0 && ctx.modern_keys() &&
        (code == static_cast<std::uint8_t>(variant) || code == std::toupper(variant))) {
        if (!pressed_ && !button_lock_) {
            // The upper-case letter goes through the variants backwards, the lower-case one
            // forwards.
            const int step = code == std::toupper(variant) ? -1 : +1;
            if (cycle_variant(ctx, step)) VLM_LOG("app", debug, "tool {}: variant cycled {}", kind_, step);
        }
        return Step::keep;
    }
    // The limit of 128 keeps the press code 160 and the button codes from being tested as
    // characters.
    if (ctx.modern_keys() && code < 128 &&
        (key_takes_char(KeyAction::level_up, code) || key_takes_char(KeyAction::level_down, code))) {
        if (!pressed_ && !button_lock_) step_level(ctx, key_takes_char(KeyAction::level_up, code) ? +1 : -1);
        return Step::keep;
    }
    if (pressed_) return Step::keep;
    if (code == press_code) {
        // The button is still down from a click on a panel; the press is dropped until on_poll has
        // seen the button up.
        if (press_lock_) return Step::keep;
        // Set even if there is no cell under the pointer, in which case on_press is left out but
        // on_poll still calls on_release when the button comes up.
        pressed_ = true;
        dirty_ = true;
        if (const auto cell = screen_cell(ctx, pointer(ctx))) {
            VLM_LOG("app", debug, "tool {}: press at screen cell ({}, {})", kind_, cell->x, cell->y);
            on_press(ctx, *cell);
        }
        return Step::keep;
    }
    if (button_lock_) return Step::keep;
    ui::Desktop* desktop = ctx.desktop();
    // One press of a window button acts once: further codes are dropped until on_poll sees the
    // left button up.
    button_lock_ = desktop != nullptr && desktop->input.left_down;
    dirty_ = true;
    if (code == build_button || code == remove_button) {
        // Written through the reference into the shared modes, so it also holds for the next
        // window of this kind. The tool hears of the change before the buttons are drawn for it.
        mode_byte(kind_) = code == remove_button ? 1 : 0;
        VLM_LOG("app", debug, "tool {}: mode {}", kind_, mode_byte(kind_));
        on_mode_changed(ctx);
        show_state(ctx);
        return Step::keep;
    }
    on_button(ctx, code);
    return Step::keep;
}

void MapToolWindow::on_poll(WindowContext& ctx) {
    // Rebuilding was put off by run_panel_event until the panel's own event was done. The previews
    // come off first, then the whole screen is refreshed, and only then is the window drawn on it.
    if (reopen_) {
        reopen_ = false;
        close(ctx);
        if (ui::Desktop* desktop = ctx.desktop()) {
            const render::Size size = desktop->canvas.framebuffer().size();
            ctx.refresh_map_rect({0, 0, size.width, size.height});
        }
        redo_window(ctx);
    }
    const auto cell = screen_cell(ctx, pointer(ctx));
    const bool held = ctrl_removes() && ctx.ctrl_held();
    // Ctrl pressed or released. cursor_ is brought up to date here so that the test further down
    // does not see a second change, and dirty_ forces a fresh pick on the next poll.
    if (held != ctrl_mode_) {
        ctrl_mode_ = held;
        VLM_LOG("app", debug, "tool {}: Ctrl {}: {} mode", kind_, held ? "held" : "released",
                removes(ctx) ? "remove" : "build");
        cursor_ = cell;
        modifier_ = ctx.build_over_held() || ctx.reserve_held();
        show_state(ctx);
        on_mode_changed(ctx);
        if (cell && (removal_ || removal_highlight_active(ctx))) update_cursor(ctx, cell);
        dirty_ = true;
    }
    // For tools whose Ctrl does not mean removing: they are told once at each change, not on every
    // poll.
    const bool plain = !ctrl_removes() && ctx.ctrl_held();
    if (plain != plain_ctrl_) {
        plain_ctrl_ = plain;
        on_plain_ctrl(ctx, plain, cell);
    }
    ui::Desktop* desktop = ctx.desktop();
    const bool modifier = ctx.build_over_held() || ctx.reserve_held();
    const bool changed = cell != cursor_ || modifier != modifier_;
    // A changed cell or modifier is shown at once, also during a drag. A mere refresh waits until
    // no press is under way and the button is up.
    if (changed || (dirty_ && !pressed_ && left_up(desktop))) {
        cursor_ = cell;
        modifier_ = modifier;
        // A pending refresh redraws only the removal highlight: the tools hover again themselves
        // after whatever made it pending.
        if (changed || removal_ || removal_highlight_active(ctx)) update_cursor(ctx, cell);
        dirty_ = false;
    }
    // The removal has picked and drawn the cursor anew, so the cell found above is out of date and
    // the rest waits for the next poll.
    if (right_click_removal(ctx)) return;
    if (left_up(desktop)) button_lock_ = press_lock_ = false;
    if (pressed_ && left_up(desktop)) {
        // Cleared before on_free_map and on_release are called, so the tool's handler already
        // finds the press ended.
        pressed_ = false;
        // A drag may run past the view while the button is held, but a release over a panel, a
        // window or past the view ends it on no cell: the player never saw the cell under it, and
        // the drag stays open for the next press on the map.
        on_release(ctx, on_free_map(ctx, pointer(ctx)) ? cell : std::nullopt);
    }
}

// Needs held Ctrl, not just the stored remove mode, and is off while a press is under way so that
// a drag keeps its own picture.
bool MapToolWindow::removal_highlight_active(WindowContext& ctx) const {
    return highlights_removal() && ctrl_mode_ && shows_removal_highlight() && !pressed_ && ctx.modern_highlight();
}

bool MapToolWindow::on_free_map(WindowContext& ctx, render::Point p) {
    if (!contains(tool_area(ctx), p)) return false;
    const auto covers = covering_rects(ctx);
    return std::none_of(covers.begin(), covers.end(), [&](const render::Rect& r) { return contains(r, p); });
}

// Asks what demolishing at this cell would do and tries the command through try_command instead of
// issuing it; build is what issues one. Without a network or simulation the plan is a default one.
sim::cmd::DemolishPlan MapToolWindow::removal_plan(WindowContext& ctx, ScreenCell cell,
                                                   sim::cmd::DemolishScope scope) const {
    const sim::transport::Network* network = ctx.network();
    sim::Simulation* simulation = ctx.simulation();
    if (network == nullptr || simulation == nullptr) return {};
    return sim::cmd::plan_demolish(*network, ctx.city(), simulation->state, cell.x, cell.y, current_level(ctx), scope,
                                   [&ctx](const sim::cmd::Command& command) { return ctx.try_command(command); });
}

// Gives a plan only in remove mode and only if the object under the cell belongs to this tool's
// kind; otherwise there is no value. Unlike the highlight it also works with the stored remove
// mode, without Ctrl.
std::optional<sim::cmd::DemolishPlan> MapToolWindow::category_removal(WindowContext& ctx, ScreenCell cell) {
    if (!highlights_removal() || !removes(ctx) || !ctx.modern_highlight()) return std::nullopt;
    sim::cmd::DemolishPlan plan = removal_plan(ctx, cell, sim::cmd::DemolishScope::whole_objects);
    if (plan.kind == sim::cmd::DemolishKind::nothing || !plan.command || plan.tool != kind_) return std::nullopt;
    VLM_LOG("app", trace, "tool {}: remove mode takes the own object at ({}, {}) whatever the variant: {}", kind_,
            cell.x, cell.y, sim::cmd::describe(*plan.command));
    return plan;
}

void MapToolWindow::update_cursor(WindowContext& ctx, std::optional<ScreenCell> cell) {
    // Forgotten first, so that a right click can never remove an object the pointer has already
    // left.
    removal_.reset();
    if (cell && removal_highlight_active(ctx)) {
        sim::cmd::DemolishPlan plan = removal_plan(ctx, *cell, sim::cmd::DemolishScope::whole_objects);
        if (plan.kind != sim::cmd::DemolishKind::nothing && plan.command) {
            if (plan.tool != kind_) {
                VLM_LOG("app", trace, "tool {}: own object of tool {} at ({}, {}) not offered for removal", kind_,
                        plan.tool, cell->x, cell->y);
            } else {
                VLM_LOG("app", trace, "tool {}: own building at ({}, {}) highlighted for removal: {}", kind_, cell->x,
                        cell->y, sim::cmd::describe(*plan.command));
                std::vector<ScreenCell> cells = plan_cells(plan);
                // A plan may name no cells; the cell under the pointer is marked then, so the
                // highlight is not empty.
                if (cells.empty()) cells.push_back(*cell);
                // Has to come before show_ghost, because set_highlight throws the current ghost
                // away.
                set_highlight(ctx, cells);
                const sim::cmd::Result& dry = plan.result;
                // A command that fails only for lack of money still has a price worth showing.
                // Other refusals, or an amount of 0 with that refusal, show the dash.
                const bool priced =
                    dry.code == sim::cmd::Code::ok || (dry.code == sim::cmd::Code::cannot_afford && dry.amount > 0);
                show_price(ctx, priced ? std::optional<std::int64_t>(dry.amount) : std::nullopt);
                // Set just around this one call: show_ghost reads it to turn a plan of kind 2 into
                // kind 5, and later ghosts must not inherit it.
                removal_style_ = true;
                show_ghost(ctx, *plan.command, 1, cells);
                removal_style_ = false;
                // Moved last, as the command and the result inside the plan are still read above.
                removal_ = std::move(plan);
                return;
            }
        }
    }
    hover(ctx, cell);
}

bool MapToolWindow::right_click_removal(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (!removal_ || desktop == nullptr || desktop->input.right_presses == 0 || !removal_highlight_active(ctx))
        return false;
    // The click is used up here, so the next poll does not remove a second object with it.
    desktop->input.right_presses = 0;
    desktop->input.right_down = false;
    // A copy, because the reset below destroys the plan that holds the command.
    const sim::cmd::Command command = *removal_->command;
    VLM_LOG("app", info, "tool {}: right click removes the own building: {}", kind_, sim::cmd::describe(command));
    removal_.reset();
    build(ctx, command);
    cursor_ = screen_cell(ctx, pointer(ctx));
    update_cursor(ctx, cursor_);
    return true;
}

// The previews have to come off while the picture they were drawn on is still there, so this runs
// before the frame is started anew.
void MapToolWindow::close(WindowContext& ctx) {
    clear_previews(ctx);
    begin_frame(ctx);
}

// Returns the level after the step, or none without view settings. While a button is held the
// wheel changes nothing, but the present level is still reported.
std::optional<int> MapToolWindow::wheel_view_level(WindowContext& ctx, int delta) {
    if (!pressed_ && !button_lock_) step_level(ctx, delta);
    const auto settings = ctx.view_settings(ctx.tool_view());
    if (!settings) return std::nullopt;
    return settings->level;
}

std::optional<int> MapToolWindow::wheel_build_height(WindowContext& ctx, int delta) {
    return build_level_wheel(ctx, pressed_ || button_lock_ ? 0 : delta);
}

void MapToolWindow::lock_press(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    press_lock_ = desktop != nullptr && (desktop->input.left_down || desktop->input.left_presses > 0);
}

// Handles a panel word in one of three ways: certain panel buttons run now and rebuild the window
// at the next poll; events up to split_step close and rebuild it at once; the others only refresh
// the map. In each case the ghost is off before the panel changes the picture.
bool MapToolWindow::run_panel_event(WindowContext& ctx, std::uint16_t code) {
    // The panel may move from under the held button (a stage button lays the screen out anew):
    // the press that took the panel word is used up, whatever lies under the pointer next.
    lock_press(ctx);
    clear_ghost(ctx);
    // Tools decode panel clicks as the second view's panel, whatever views are open, and the third
    // view's while it is shown, so that a change of its stage or of the views lays the tool out anew.
    const auto event = decode_event_code(code, true, ctx.view_panel(2).has_value());
    if (event && event->kind == PanelEventKind::panel_button && event->arg >= panel_code::display_mode &&
        event->arg <= panel_code::online_codes) {
        const bool taken = ctx.run_panel_event(code);
        reopen_ = true;
        return taken;
    }
    // Relies on the order of PanelEventKind: a kind placed before split_step takes this path and
    // has the tool window rebuilt.
    if (event && static_cast<int>(event->kind) <= static_cast<int>(PanelEventKind::split_step)) {
        close(ctx);
        const bool taken = ctx.run_panel_event(code);
        // The new layout must be in force before the window is built, since the press areas are
        // worked out from the views.
        ctx.apply_pending_layout();
        redo_window(ctx);
        return taken;
    }
    const bool taken = ctx.run_panel_event(code);
    for (const auto& r : press_areas(ctx))
        ctx.refresh_map_rect(r);
    // With no stored cell, the next poll that finds one counts it as changed and draws the cursor
    // again.
    cursor_.reset();
    dirty_ = true;
    return taken;
}

// A failed redraw is logged and the tool stays open; the cursor stays unset in that case, as
// build_window returns before storing one.
void MapToolWindow::redo_window(WindowContext& ctx) {
    cursor_.reset();
    dirty_ = true;
    if (!build_window(ctx))
        VLM_LOG("app", error, "tool {}: window {} not drawn again after a panel event", kind_, window_);
}

void MapToolWindow::on_pick_view_changed(WindowContext& ctx) {
    // A drag keeps its ghost and its cell until the release.
    if (pressed_) return;
    clear_ghost(ctx);
    cursor_.reset();
    dirty_ = true;
}

// Issues a command and brings the screen up to date. A refusal leaves the previews and the stored
// pick as they were. A message can come with a success as well, so having one does not by itself
// end the call.
sim::cmd::Result MapToolWindow::build(WindowContext& ctx, const sim::cmd::Command& command) {
    const sim::cmd::Result result = ctx.issue(command);
    VLM_LOG("app", info, "tool {}: {} -> {} (amount {}, code {})", kind_, sim::cmd::describe(command),
            sim::cmd::code_name(result.code), result.amount, result.detail);
    if (result.speaker != 0 || result.dialog != 0) {
        // The place is set before the message is shown, so that it belongs to this message.
        if (const auto site = log_site_from_fields(command)) ctx.set_message_place(site->x, site->y, site->level);
        ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
        if (result.code != sim::cmd::Code::ok) return result;
    } else if (result.code != sim::cmd::Code::ok) {
        VLM_LOG("app", warn, "tool {}: {} refused ({}) without a message of the original", kind_,
                sim::cmd::name_of(command), sim::cmd::code_name(result.code));
        return result;
    }
    // The previews come off before the map is refreshed beneath them, and the reserved land is put
    // back afterwards. The ghost is not restored here; it returns with the next update of the
    // cursor.
    clear_previews(ctx);
    last_pick_.reset(); // the map under the pointer may have changed
    for (const auto& r : press_areas(ctx))
        ctx.refresh_map_rect(r);
    show_reservations(ctx);
    return result;
}

bool MapToolWindow::step_level(WindowContext& ctx, int step) {
    const auto settings = ctx.view_settings(ctx.tool_view());
    if (!settings) {
        VLM_LOG("app", warn, "tool {}: level key without a map window; ignored", kind_);
        return false;
    }
    return set_view_level(ctx, settings->level + step);
}

// Returns true only if the level really changed. A step beyond 0 or 15 is held at the limit, found
// equal to the present level and ignored without drawing.
bool MapToolWindow::set_view_level(WindowContext& ctx, int level) {
    const int view = ctx.tool_view();
    auto settings = ctx.view_settings(view);
    if (!settings) {
        VLM_LOG("app", warn, "tool {}: view level {} without a map window; ignored", kind_, level);
        return false;
    }
    level = std::clamp(level, 0, top_level);
    if (level == settings->level) {
        VLM_LOG("app", debug, "tool {}: map window {} already at level {}", kind_, view, level);
        return false;
    }
    VLM_LOG("app", info, "tool {}: map window {} level {} -> {}", kind_, view, settings->level, level);
    // The tool is told while the old level is still in force, so it can finish what it drew or
    // stored for it.
    on_level_changed(ctx);
    // The map is drawn anew: the reserved land comes off the old picture and goes onto the new.
    clear_previews(ctx);
    settings->level = level;
    if (ui::Desktop* desktop = ctx.desktop()) {
        ui::CursorGuard hide(*desktop);
        // The map is drawn again under the tool window, which stays on the screen: the pictures
        // it is drawn of are kept, not the map between them.
        render::Framebuffer8& frame = desktop->canvas.framebuffer();
        // The rectangles of the window's drawn pictures, or the whole window if none are recorded.
        // Their pixels are saved before the map is drawn and written back after it.
        std::vector<render::Rect> pieces;
        for (const DrawnRecord& piece : drawn())
            pieces.push_back(piece.rect);
        if (pieces.empty()) pieces.push_back(window_rect_);
        // One flat list for all pieces. Pixels outside the frame are saved as 0 just to keep the
        // count, so the loops that write back must go through pieces, rows and columns in the same
        // order.
        std::vector<std::uint8_t> saved;
        for (const render::Rect& r : pieces)
            for (std::int32_t y = r.y; y < r.y + r.height; ++y)
                for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                    saved.push_back(frame.contains({x, y}) ? frame.at({x, y}) : 0);
        ctx.set_map_view(view, *settings);
        std::size_t i = 0;
        for (const render::Rect& r : pieces)
            for (std::int32_t y = r.y; y < r.y + r.height; ++y)
                for (std::int32_t x = r.x; x < r.x + r.width; ++x, ++i)
                    if (frame.contains({x, y})) frame.set({x, y}, saved[i]);
    } else {
        ctx.set_map_view(view, *settings);
    }
    // The same order as at the end of build_window: first the cell on the new picture, then the
    // reserved land, then the cursor above it.
    cursor_ = screen_cell(ctx, pointer(ctx));
    modifier_ = ctx.build_over_held() || ctx.reserve_held();
    show_reservations(ctx);
    update_cursor(ctx, cursor_);
    return true;
}

// Shows which button is chosen by swapping two colours inside its box: 11 becomes 203 and 187
// becomes 191, and the reverse for the others. Calling it twice changes nothing more. Both first
// and last are included, and a last beyond the list is harmless.
void MapToolWindow::mark_buttons(WindowContext& ctx, std::uint16_t selected, std::size_t first, std::size_t last) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || hit_lists().empty()) return;
    ui::CursorGuard hide(*desktop);
    ui::PressGuard press(*desktop);
    render::Framebuffer8& frame = desktop->canvas.framebuffer();
    const auto& hits = hit_lists().front();
    for (std::size_t i = first; i <= last && i < hits.size(); ++i) {
        const ui::HitEntry& h = hits[i];
        if (h.kind != 1 && h.kind != 2) continue;
        const bool chosen = h.id == selected;
        // The corners of a hit box are both part of it, unlike the open right and bottom edges of
        // a Rect.
        for (std::int32_t y = origin.y + h.y0; y <= origin.y + h.y1; ++y)
            for (std::int32_t x = origin.x + h.x0; x <= origin.x + h.x1; ++x) {
                if (!frame.contains({x, y})) continue;
                const std::uint8_t c = frame.at({x, y});
                if (chosen && c == 11)
                    frame.set({x, y}, 203);
                else if (chosen && c == 187)
                    frame.set({x, y}, 191);
                else if (!chosen && c == 203)
                    frame.set({x, y}, 11);
                else if (!chosen && c == 191)
                    frame.set({x, y}, 187);
            }
    }
}

// Without an area the pixels are held to the tool's part of the map and cleared of covering
// windows. With one, only that area limits them; show_ghost uses this and sets the window
// rectangle in keep_free.
std::vector<render::Point> MapToolWindow::cell_outline(WindowContext& ctx, const std::vector<ScreenCell>& cells,
                                                       bool filled, std::optional<render::Rect> area) {
    std::vector<render::Point> map_cells;
    for (const ScreenCell& c : cells)
        map_cells.push_back({c.x, c.y + view_row_offset});
    std::vector<render::Point> pixels = cell_pixels(ctx, map_cells, filled, area.value_or(tool_area(ctx)));
    if (area) return pixels;
    return without_covered(ctx, std::move(pixels));
}

std::vector<render::Point> MapToolWindow::segment_outline(WindowContext& ctx, ScreenCell a, ScreenCell b, int level,
                                                          int width) {
    const auto view = ctx.map_view();
    if (!view) return {};
    // A cell of the tools' rows lies on a level 2 × level rows down the map: the line runs through
    // the centres of those cells' tiles drawn flat on the level.
    const auto centre = [&](ScreenCell c) {
        const render::CellQuad q = render::cell_quad(*view, {}, {c.x, c.y + 2 * level}, {level, true});
        return render::Point{q.top.x, (q.top.y + q.bottom.y) / 2};
    };
    const render::Point from = centre(a), to = centre(b);
    const std::int32_t f = view->zoom == 2 ? 2 : 1;
    // Half the width of the band in pixels: width 1 gives 3, and at half size 1 by integer
    // division.
    const std::int32_t reach = (2 * width + 1) / f;
    const std::int32_t dx = to.x - from.x, dy = to.y - from.y;
    render::Point side;
    if (dx == 0)
        side = {-2, 0};
    else if (dy == 0)
        side = {0, -2};
    else if ((dx < 0) == (dy < 0))
        side = {-1, 1};
    else
        side = {-1, -1};
    std::vector<render::Point> drawn;
    if (side.x == 0) {
        add_line(drawn, from, to);
    } else {
        // One line on each side of the centre line. For width 1 at full size, a run down and to
        // the right is drawn shifted by (-3, 3) and by (3, -3).
        for (const std::int32_t sense : {1, -1}) {
            const render::Point o{sense * side.x * reach, sense * side.y * reach};
            add_line(drawn, {from.x + o.x, from.y + o.y}, {to.x + o.x, to.y + o.y});
        }
    }
    return without_covered(ctx, scale_pixels(ctx, *view, once_each(std::move(drawn)), tool_area(ctx)));
}

std::vector<render::Point> MapToolWindow::quad_outline(WindowContext& ctx, const std::array<ScreenCell, 4>& corners) {
    const auto view = ctx.map_view();
    if (!view) return {};
    std::array<render::Point, 4> points;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const ScreenCell c = corners[i];
        // A single corner off the 128 by 128 map drops the whole outline instead of drawing part
        // of it.
        if (c.x < 0 || c.x > 127 || c.y + view_row_offset < 0 || c.y + view_row_offset > 127) return {};
        const auto anchor = cell_anchor(ctx, c);
        if (!anchor) return {};
        points[i] = {anchor->x + 16, anchor->y};
    }
    // The top point is the first with the smallest y, the bottom the lowest of the others; of the
    // two left the one further right is the right point.
    std::size_t top = 0;
    // The corners may come in any order, so their roles are found from their places on the screen.
    // The strict comparison keeps the first of equal points.
    for (std::size_t i = 1; i < 4; ++i)
        if (points[i].y < points[top].y) top = i;
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < 4; ++i)
        if (i != top) rest.push_back(i);
    std::size_t lowest = 0;
    for (std::size_t i = 1; i < rest.size(); ++i)
        if (points[rest[i]].y > points[rest[lowest]].y) lowest = i;
    const std::size_t bottom = rest[lowest];
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(lowest));
    const bool first_right = points[rest[0]].x > points[rest[1]].x;
    const std::size_t right = first_right ? rest[0] : rest[1], left = first_right ? rest[1] : rest[0];
    // The tiles are drawn at the view's zoom already: at half size the corners reach half as far.
    const std::int32_t f = view->zoom == 2 ? 2 : 1;
    const render::Point t = points[top];
    // The anchors are the tiles' top corners, so the outline is moved out to the far corners of
    // the tiles. Four equal cells at (200, 100) give (200, 116), (216, 108) and (184, 108), the
    // outline of one tile.
    const render::Point b{points[bottom].x, points[bottom].y + 16 / f};
    const render::Point r{points[right].x + 16 / f, points[right].y + 8 / f};
    const render::Point l{points[left].x - 16 / f, points[left].y + 8 / f};
    std::vector<render::Point> drawn;
    add_line(drawn, t, r);
    add_line(drawn, t, l);
    add_line(drawn, b, r);
    add_line(drawn, b, l);
    return without_covered(ctx, scale_pixels(ctx, *view, once_each(std::move(drawn)), tool_area(ctx)));
}

// Outlines are drawn straight onto the frame, so pixels under a covering window have to be dropped
// or they would show on top of it.
std::vector<render::Point> MapToolWindow::without_covered(WindowContext& ctx, std::vector<render::Point> pixels) {
    const auto covers = covering_rects(ctx);
    std::erase_if(pixels, [&](render::Point p) {
        return std::any_of(covers.begin(), covers.end(), [&](const render::Rect& r) { return contains(r, p); });
    });
    return pixels;
}

void MapToolWindow::show_ghost(WindowContext& ctx, const sim::cmd::Command& command, std::uint8_t style,
                               const std::vector<ScreenCell>& cells) {
    if (!ctx.build_preview()) return;
    under_highlight(ctx, [&] {
        // The old ghost is erased while its plan is still held; the new plan replaces it
        // afterwards.
        ghost_.erase(ctx);
        const render::Rect area = view_rect(ctx);
        auto plan = plan_ghost(ctx, command, style, {}, area);
        // A refused command or a reservation without a picture of the change (a building that
        // cannot be sketched) marks the cells' tiles instead; they are found only then, as a long
        // drag has many.
        const bool reserve = std::holds_alternative<sim::cmd::BuildingReserve>(command);
        if (plan && plan->rect.empty() && (reserve || plan->kind % 2 == 1))
            plan->marks = cell_outline(ctx, cells, true, area);
        if (plan) {
            // The ghost must leave the tool window alone, as its area is the whole view and may
            // reach under the window.
            plan->keep_free = window_rect_;
            if (removal_style_ && plan->kind == 2) plan->kind = 5;
        }
        ghost_.plan = std::move(plan);
        ghost_.draw(ctx);
    });
}

// Runs draw with the highlight and marks off the frame. The toggles undo themselves, so draw may
// replace highlight_: the old outline goes before it and the new one comes after. draw must not
// toggle them itself, or the pairs would no longer match.
void MapToolWindow::under_highlight(WindowContext& ctx, const std::function<void()>& draw) {
    ui::Desktop* desktop = ctx.desktop();
    std::optional<ui::CursorGuard> hide;
    if (desktop != nullptr) hide.emplace(*desktop);
    // The ghosts go under the highlight and the marks: both come off first and go back on top.
    toggle_highlight(ctx);
    toggle_marks(ctx);
    draw();
    toggle_highlight(ctx);
    toggle_marks(ctx);
}

void MapToolWindow::show_price(WindowContext& ctx, std::optional<std::int64_t> amount) {
    // A negative price_y means the tool has no price field.
    if (price_y < 0) return;
    // No amount: the narrower field blanked, and a dash in its last place.
    constexpr std::int32_t dash_x = 104;
    if (amount)
        draw_price(ctx, amount, price_x, price_places);
    else
        draw_price(ctx, std::nullopt, dash_x, price_places - 1);
}

void MapToolWindow::draw_price(WindowContext& ctx, std::optional<std::int64_t> amount, std::int32_t x,
                               int places) const {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
    const formats::BitmapFont& font = *desktop->resources.fonts.large16;
    ui::CursorGuard hide(*desktop);
    const std::int32_t y = price_y + price_dy + 16;
    // Without an amount, a zero in the blank style clears the places, and the dash is drawn
    // afterwards so that it stays visible.
    ui::draw_number(desktop->canvas, font, amount.value_or(0), window_x + x, y, places,
                    ui::NumberStyle::from_word(amount ? price_style : blank_style), price_rows);
    if (!amount) desktop->canvas.draw_glyph(font, '-', window_x + x, y, price_background, price_rows, 0);
}

// Takes off what belongs to the cursor: highlight, marks and ghost. The reserved land stays;
// clear_previews removes that too.
void MapToolWindow::clear_ghost(WindowContext& ctx) {
    set_highlight(ctx, {});
    set_marks(ctx, {});
    ghost_.erase(ctx);
    ghost_.plan.reset();
}

// Goes from the top layer down, since the reserved land lies under the ghost and can only be put
// back once the ghost is gone.
void MapToolWindow::clear_previews(WindowContext& ctx) {
    clear_ghost(ctx);
    reserved_.erase(ctx);
    reserved_.plan.reset();
}

// Also drops the ghost, even when the cells are the same, so a caller that wants both sets the
// highlight first. With nothing shown and nothing to show it leaves the frame alone.
void MapToolWindow::set_highlight(WindowContext& ctx, const std::vector<ScreenCell>& cells) {
    if (highlight_.empty() && cells.empty() && !ghost_.plan) return;
    under_highlight(ctx, [&] {
        ghost_.erase(ctx);
        ghost_.plan.reset();
        highlight_ = cell_outline(ctx, cells, false, std::nullopt);
    });
}

void MapToolWindow::set_marks(WindowContext& ctx, std::vector<render::Point> pixels) {
    if (marks_.empty() && pixels.empty()) return;
    ui::Desktop* desktop = ctx.desktop();
    std::optional<ui::CursorGuard> hide;
    if (desktop != nullptr) hide.emplace(*desktop);
    // The old marks go by being drawn a second time, so this must happen before the list is
    // replaced.
    toggle_marks(ctx);
    marks_ = std::move(pixels);
    toggle_marks(ctx);
}

void MapToolWindow::show_reservations(WindowContext& ctx) {
    const render::Rect area = view_rect(ctx);
    std::optional<MapPreview> preview = ctx.reservation_preview(area);
    // Nothing reserved now and nothing on the screen from before, so the layers need not be taken
    // apart.
    if (!preview && !reserved_.plan) return;
    // The reserved land lies under the tool's ghost.
    under_highlight(ctx, [&] {
        // The ghost is only erased and its plan is kept, so it can be drawn again over the new
        // reserved land below.
        ghost_.erase(ctx);
        reserved_.erase(ctx);
        reserved_.plan.reset();
        if (preview) {
            GhostPlan plan;
            plan.rect = preview->rect;
            plan.before = std::move(preview->before);
            plan.after = std::move(preview->after);
            plan.result = preview->result;
            plan.kind = 4;
            plan.area = area;
            plan.keep_free = window_rect_;
            reserved_.plan = std::move(plan);
        }
        reserved_.draw(ctx);
        ghost_.draw(ctx);
    });
}

void MapToolWindow::toggle_marks(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    render::Framebuffer8& frame = desktop->canvas.framebuffer();
    // XOR with 0x0F is its own reverse: colour 0x21 becomes 0x2E and then 0x21 again. The list may
    // hold each pixel only once, and the frame below must not change between the two calls.
    for (const render::Point& p : marks_)
        if (frame.contains(p)) frame.set(p, static_cast<std::uint8_t>(frame.at(p) ^ 0x0F));
}

void MapToolWindow::toggle_highlight(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    render::Framebuffer8& frame = desktop->canvas.framebuffer();
    // A filled log means the outline is on the screen, so this call takes it away. That also works
    // if the settings tested below have changed since it was drawn.
    if (!highlight_log_.empty()) {
        highlight_log_.undo(frame);
        return;
    }
    // With ghosts outside Classic the outline is drawn in one colour and put back from its log;
    // otherwise it is XORed, so that the next call takes it away.
    constexpr std::uint8_t outline_colour = 191;
    const bool logged = ctx.build_preview() && ctx.modern_keys();
    // In the XOR case colour 203 becomes 201 and the next call turns it back, which needs the same
    // highlight_ both times.
    for (const render::Point& p : highlight_) {
        if (!frame.contains(p)) continue;
        if (logged)
            highlight_log_.set(frame, p, outline_colour);
        else
            frame.set(p, static_cast<std::uint8_t>(frame.at(p) ^ 2));
    }
}

} // namespace vlm::app::tools
