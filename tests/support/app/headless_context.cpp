/*
 * Runs a game session against an in-memory 640 x 480 frame, so that a test can issue commands,
 * read pixels and check what was said. Most drawing goes through draw_view(), which hands the
 * shared view_ to the renderer; redraw() then lets the window manager paint its windows over the
 * map. Methods that move or resize the main view change view_ first and call redraw() afterwards.
 * Previews draw two maps into scratch_ and return the pair, leaving frame_ untouched. Commands,
 * messages and failed settings writes end up as text lines in said.
 */
#include "headless_context.hpp"

#include <vlm/app/game_camera.hpp>

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include <vlm/app/right_panel.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/ghost.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "twin_game.hpp"

namespace vlm::test {

namespace {

constexpr std::int32_t frame_width = HeadlessContext::frame_width;
constexpr std::int32_t frame_height = HeadlessContext::frame_height;
/// The main view: the screen above the bottom bar.
constexpr render::Rect main_view_area{0, 0, frame_width, 448};

// The result holds pointers into `assets`, which must therefore live as long as the desktop built
// from it. The class declares assets_ before desktop_, so the desktop is destroyed first.
ui::DesktopResources resources_of(viewer::GameUiAssets& assets) {
    ui::DesktopResources r;
    r.windows = &assets.fmt;
    r.fonts = assets.fonts;
    r.pictures = &assets.pictures;
    return r;
}

// Copies r out of a larger picture, row by row, into a new one whose top-left is (0, 0). There is
// no clipping here: r has to lie wholly inside `from`, which pictures() ensures with
// inside_frame().
render::Framebuffer8 cut(const render::Framebuffer8& from, render::Rect r) {
    render::Framebuffer8 out({r.width, r.height});
    for (std::int32_t y = 0; y < r.height; ++y) {
        const auto row = from.row(r.y + y).subspan(static_cast<std::size_t>(r.x), static_cast<std::size_t>(r.width));
        std::copy(row.begin(), row.end(), out.row(y).begin());
    }
    return out;
}

// Clips to the fixed 640 x 480 even when the canvas is larger. scratch_ keeps that size and frame_
// is at least that big, so a clipped rectangle is valid in both. Callers test for a zero width or
// height, which is how a rectangle off the frame comes out.
render::Rect inside_frame(render::Rect r) {
    return render::intersect_rect(r, {0, 0, frame_width, frame_height});
}

/// How far a cell's drawing may reach beyond its level-0 diamond: the widest sprite to either
/// side, and above the sixteen levels' base lines the tallest sprite with its offset.
render::Size sprite_reach(const render::MapGraphics& graphics) {
    // Starts at one tile's 32 pixels, so small sprites do not shrink the reach. Width and height
    // are maximised separately: sprites of 40 x 20 and 24 x 60, both with aux 10, give 40 x 70.
    render::Size reach{32, 32};
    for (const auto& sprite : graphics.sprites) {
        reach.width = std::max(reach.width, static_cast<std::int32_t>(sprite.width));
        reach.height = std::max(reach.height, static_cast<std::int32_t>(sprite.height) + std::int32_t{sprite.aux});
    }
    return reach;
}

} // namespace

// Members are initialised in the order the class declares them, not in the order of this list:
// data_ has to come before assets_, and graphics_ before both renderer_ and sprite_reach_.
HeadlessContext::HeadlessContext(const std::filesystem::path& folder, app::GameSession& game,
                                 const world::GameTables& tables, bool modern)
    : game_(&game), tables_(&tables), modern_(modern), data_(viewer::DataSet::scan(folder)),
      assets_(std::make_unique<viewer::GameUiAssets>(data_)), graphics_(render::MapGraphics::load(folder)),
      renderer_(graphics_, tables), sprite_reach_(sprite_reach(graphics_)) {
    // Has to exist before centre() is called below, because redraw() reaches the pointer through
    // *desktop_.
    desktop_ = std::make_unique<ui::Desktop>(frame_, resources_of(*assets_), ui::CursorImage{});
    kit_ = std::make_shared<const app::MapRenderKit>(app::MapRenderKit{graphics_, tables});
    // The vehicle texts of the folder's program file; a file without them leaves the table empty,
    // as a run without the program file has it.
    std::optional<std::array<std::uint8_t, render::SatelliteMap::table_size>> satellite_table;
    // A missing or unreadable program file is logged and does not stop the construction. The
    // satellite table is read first, so it is kept even when loading the vehicle texts throws.
    try {
        const formats::FileSource source(folder / "_.EXE");
        const std::vector<std::uint8_t> exe = source.read_bytes(0, source.size());
        satellite_table = app::read_satellite_table(exe, cli::test::sim_run_exe_builds());
        vehicle_texts_ = app::load_vehicle_texts(exe, cli::test::sim_run_exe_builds());
    } catch (const std::exception& e) {
        VLM_LOG("app", warn, "headless context: no vehicle texts from {}: {}", (folder / "_.EXE").string(), e.what());
    }
    view_.screen = main_view_area;
    view_.origin = {16, 16};
    // The main view as the game left it: its zoom, turn and the level it shows down to.
    const app::GameSession::MapWindow main = game.map_windows().windows[0];
    // A stored zoom other than 2 becomes 1, so the divisions by view_.zoom start from a usable
    // value.
    view_.zoom = main.zoom == 2 ? 2 : 1;
    view_.level = main.level;
    const auto position = game.map_position();
    centre(position.x, position.y);
    // Replaces the whole object that the member initialiser built, now with the right classic
    // flag. Whatever is set on game_app has to follow this line or it would be lost; that is why
    // the satellite table waited in a local variable.
    game_app = app::GameApp(this, &manager, !modern, {frame_width, frame_height});
    game_app.painter = this;
    game_app.satellite_table = satellite_table;
    // The data folder's palettes by their label, "PLT1.COL #3".
    game_app.palette_lookup = [this](const app::PaletteChoice& choice) -> const formats::Palette* {
        // The name is compared whole, file and index together; a choice without a match gives
        // null. The lambda captures `this`, so the context has to stay at its address while
        // game_app can call it.
        const std::string label = fmt::format("{} #{}", choice.file, choice.index);
        for (const viewer::NamedPalette& named : assets_->palettes())
            if (named.name == label) return &named.palette;
        return nullptr;
    };
    // Used until use_user_folder() names another place.
    game_app.export_folder = std::filesystem::temp_directory_path() / "velmora-headless-export";
    // The main view is recorded twice, in view_ for drawing and in views[0] for the map screen.
    // Both start equal here, and set_map_view() updates them together.
    game_app.views[0].zoom = view_.zoom;
    game_app.views[0].level = view_.level;
    game_app.main_zoom = {view_.zoom, 1};
}

void HeadlessContext::set_speed(int speed) {
    // A request for 120 is stored, and written down, as 80.
    values_.speed = std::clamp(speed, 0, 80);
    said.push_back(fmt::format("game speed {}", values_.speed));
}

void HeadlessContext::set_canvas(render::Size size) {
    // Each side is raised to the frame's minimum on its own: 800 x 300 becomes 800 x 480. The
    // resize comes first because the pointer's range below is taken from the new frame size.
    frame_.resize({std::max(size.width, frame_width), std::max(size.height, frame_height)});
    desktop_->canvas.reset_clip();
    // The pointer reaches the whole of a larger screen, as on the game's own desktop.
    desktop_->input.fit_canvas(frame_.size());
    game_app.set_canvas(size);
    redraw();
}

void HeadlessContext::use_user_folder(const std::filesystem::path& user) {
    // Remembered even when the file does not exist yet, so that the first settings_changed()
    // writes it there.
    settings_file_ = user / "velmora.json";
    bool found = false;
    const app::Settings stored = app::load_settings(*settings_file_, found);
    if (found) {
        // The stored settings replace all values except ghost_preview, which keeps its value in
        // memory so that a user's file cannot switch the previews on or off. Without a stored file
        // the values stay as they are.
        const bool ghosts = values_.modern.ghost_preview;
        values_ = stored;
        values_.modern.ghost_preview = ghosts;
        if (!modern_) app::apply_classic(values_);
    }
    game_app.export_folder = user / "export";
}

void HeadlessContext::settings_changed() {
    // Without a user folder the settings live in memory alone. A failed write becomes a line in
    // said instead of an exception.
    if (!settings_file_) return;
    std::string error;
    if (!app::save_settings(*settings_file_, values_, &error))
        said.push_back(fmt::format("settings not saved: {}", error));
}

bool HeadlessContext::run_panel_event(std::uint16_t code) {
    // The window manager has the first say; the map screen gets the code only when the manager did
    // not take it.
    if (manager.route_panel_event(*this, code)) return true;
    return game_app.panel_event(code);
}

void HeadlessContext::draw_view(render::Framebuffer8& into, const world::MapData& map, render::Rect clip) {
    // Works on a copy, so narrowing the screen to the clip does not alter the main view's own
    // rectangle.
    render::MapViewport v = view_;
    v.screen = clip;
    renderer_.draw(into, map, v, {});
}

void HeadlessContext::centre(std::int32_t x, std::int32_t y) {
    // Cells are 32 pixels wide and rows 8 apart: half a view across is that many cells and rows.
    view_.cell_x = std::max(0, x - main_view_area.width / 64);
    // With the 640 x 448 area the view starts 10 cells left of and 28 rows above the target: (50,
    // 100) gives cell (40, 72). Near the left or top edge the start stops at 0, and the target
    // then lies off the middle.
    view_.cell_y = std::max(0, y - main_view_area.height / 16);
    redraw();
}

void HeadlessContext::follow_vehicle_in(int view, int x, int y, int level) {
    if (view != 0) return;
    const render::Point origin = app::follow_origin(view_.screen, view_.screen.height, view_.zoom, {x, y}, level);
    const render::CameraBounds bounds = render::camera_bounds(view_.screen, view_.zoom, {!modern_, std::nullopt});
    // The wanted origin may lie past the camera's bounds for a vehicle near the map's edge; after
    // clamping, the vehicle is then not in the middle.
    const render::Camera camera = render::clamp_camera({origin, {}}, bounds);
    view_.cell_x = camera.cell.x;
    view_.cell_y = camera.cell.y;
    redraw();
}

std::optional<app::ViewPanel> HeadlessContext::view_panel(int view) {
    // The range test comes first, so an index outside 1 and 2 reaches neither view_shown() nor the
    // views array. The main view, 0, has no panel here.
    if (view < 1 || view > 2 || !game_app.view_shown(view)) return std::nullopt;
    return app::ViewPanel{game_app.panel_layout(view).satellite_x,
                          game_app.views[static_cast<std::size_t>(view)].stage};
}

void HeadlessContext::set_palette(const std::optional<app::PaletteChoice>& choice) {
    window_palette = choice;
    if (choice)
        VLM_LOG("app", info, "screen palette {} bank {}", choice->file, choice->index);
    else
        VLM_LOG("app", info, "screen palette back to the screen's own");
}

void HeadlessContext::centre_map(int x, int y, int level) {
    VLM_LOG("app", debug, "map centred on ({}, {}) L{}", x, y, level);
    centre(x, y);
}

void HeadlessContext::draw_map_preview(render::Rect rect, render::Point camera, render::Point anchor) {
    const render::Rect r = inside_frame(rect);
    if (r.width == 0 || r.height == 0) return;
    // Built from the clipped rectangle r, not from the one asked for.
    const render::MapViewport v = app::preview_viewport(r, camera, anchor);
    VLM_LOG("app", debug, "map preview: camera ({}, {}) into {}x{} at ({}, {})", camera.x, camera.y, rect.width,
            rect.height, rect.x, rect.y);
    ui::CursorGuard hide(*desktop_);
    // fill_rect takes inclusive corners, hence the -1: a rectangle at (10, 20) of 100 x 50 ends at
    // (109, 69). Clearing first keeps old pixels from showing where the map drawing leaves gaps.
    desktop_->canvas.fill_rect(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1, 0);
    renderer_.draw(frame_, game_->current_map(), v, {});
}

void HeadlessContext::draw_small_map(render::Point at) {
    if (!game_app.satellite_table) return;
    ui::CursorGuard hide(*desktop_);
    app::draw_network_map(*game_app.satellite_table, frame_, game_->current_map(), at);
}

void HeadlessContext::draw_satellite_map(render::Rect box, int first_column) {
    if (!game_app.satellite_table) return;
    ui::CursorGuard hide(*desktop_);
    app::draw_satellite_columns(*game_app.satellite_table, frame_, game_->current_map(), box, first_column);
}

void HeadlessContext::redraw() {
    ui::CursorGuard hide(*desktop_);
    // The map is painted over whatever lies in the view, so the windows have to be drawn after it.
    draw_view(frame_, game_->current_map(), view_.screen);
    manager.redraw_after_map(*this);
}

// Draws the map alone. Unlike redraw(), it does not have the manager paint the windows again
// afterwards.
void HeadlessContext::refresh_map_rect(render::Rect rect) {
    const render::Rect r = inside_frame(rect);
    if (r.width == 0 || r.height == 0) return;
    ui::CursorGuard hide(*desktop_);
    draw_view(frame_, game_->current_map(), r);
}

std::optional<render::Point> HeadlessContext::cell_point(std::int32_t x, std::int32_t y) {
    const world::MapData map = game_->current_map();
    const std::span<const std::uint8_t> heights = map.files.mh;
    const render::Point cell{x, y};
    // Tries each pixel of the tile's bounding box, both ends included, and keeps those that lie in
    // the view and pick this very cell. The result is empty for a cell outside the view and also
    // for one hidden completely behind others.
    const render::CellQuad q = render::cell_quad(view_, heights, cell, {});
    // Front tiles may cover part of the tile: take the point nearest its middle that still picks it.
    const render::Point middle{(q.left.x + q.right.x) / 2, (q.top.y + q.bottom.y) / 2};
    std::optional<render::Point> best;
    std::int64_t best_distance = 0;
    for (std::int32_t py = q.top.y; py <= q.bottom.y; ++py)
        for (std::int32_t px = q.left.x; px <= q.right.x; ++px) {
            if (px < view_.screen.x || py < view_.screen.y || px >= view_.screen.x + view_.screen.width ||
                py >= view_.screen.y + view_.screen.height)
                continue;
            const auto pick = render::pick_cell(view_, heights, {px, py}, {});
            if (!pick || pick->cell != cell) continue;
            // Squared distance is enough for comparing: 2 right of and 1 above the middle gives 5.
            // On a tie the earlier pixel stays, counting row by row from the top, so the answer is
            // repeatable.
            const std::int64_t d =
                std::int64_t{px - middle.x} * (px - middle.x) + std::int64_t{py - middle.y} * (py - middle.y);
            if (!best || d < best_distance) {
                best = render::Point{px, py};
                best_distance = d;
            }
        }
    return best;
}

render::Framebuffer8 HeadlessContext::shot() {
    ui::CursorGuard hide(*desktop_);
    // The copy is made before the guard's destructor runs, so the returned picture lacks the
    // pointer even though the screen gets it back.
    return frame_;
}

sim::cmd::Result HeadlessContext::issue(const sim::cmd::Command& command) {
    // The base class carries out the command; this override adds the line in said, for refusals
    // too, and draws the map again on success.
    const sim::cmd::Result result = app::WindowContext::issue(command);
    said.push_back(fmt::format("cmd {} -> {}", sim::cmd::describe(command), sim::cmd::code_name(result.code)));
    if (result.code == sim::cmd::Code::ok) redraw();
    return result;
}

void HeadlessContext::show_message(int first, int second) {
    said.push_back(fmt::format("message {} {}", first, second));
}

void HeadlessContext::show_text_message(std::string_view text) {
    said.push_back(fmt::format("text message '{}'", text));
}

std::optional<app::MapViewSettings> HeadlessContext::view_settings(int view) {
    if (view != 0) return std::nullopt;
    return app::MapViewSettings{view_.zoom, view_.rotated, view_.level};
}

void HeadlessContext::set_map_view(int view, const app::MapViewSettings& settings) {
    if (view != 0) return;
    view_.zoom = settings.zoom;
    view_.rotated = settings.rotated;
    view_.level = settings.level;
    // The map screen's own record follows, as the program's views do.
    game_app.set_view_settings(view, settings);
    redraw();
}

std::optional<app::MapPreview> HeadlessContext::preview_map(const sim::cmd::Command& command, bool free,
                                                            render::Rect area) {
    // A run without a map still yields a preview with its result, so the caller can see why the
    // command was refused. The two previews below return nothing in that case.
    return pictures(game_->preview_map(command, free), area);
}

std::optional<app::MapPreview>
HeadlessContext::preview_network(const std::function<void(sim::transport::Network&)>& change, render::Rect area) {
    const auto run = game_->preview_change(change);
    if (!run.map) return std::nullopt;
    return pictures(run, area);
}

std::optional<app::MapPreview> HeadlessContext::reservation_preview(render::Rect area) {
    const auto run = game_->preview_reservations();
    if (!run.map) return std::nullopt;
    return pictures(run, area);
}

app::MapPreview HeadlessContext::pictures(const app::GameSession::MapPreview& run, render::Rect area) {
    app::MapPreview preview;
    // Set before the early returns, so a preview without pictures still tells the outcome. The
    // pictures and the rectangle are filled in together, at the end.
    preview.result = run.result;
    render::Rect r = inside_frame(area);
    if (!run.map || r.width == 0 || r.height == 0) return preview;
    const world::MapData now = game_->current_map();
    // Narrows the pictures to where the maps can differ. Equal maps give an empty area, and the
    // test below then returns without drawing.
    r = render::intersect_rect(r, changed_area(now, *run.map));
    if (r.width == 0 || r.height == 0) return preview;
    // Both pictures are drawn into a scratch frame so that the screen keeps what lies over the map.
    // Each starts from the screen: a pixel the drawing leaves alone is then the same in both and
    // the same as on the screen.
    const auto picture = [&](const world::MapData& map) {
        // Both calls share scratch_, so this refill also removes what the first map left there
        // before the second is drawn.
        for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
            const auto from = frame_.row(y).subspan(static_cast<std::size_t>(r.x), static_cast<std::size_t>(r.width));
            std::copy(from.begin(), from.end(), scratch_.row(y).begin() + r.x);
        }
        draw_view(scratch_, map, r);
        return cut(scratch_, r);
    };
    preview.before = picture(now);
    preview.after = picture(*run.map);
    preview.rect = r;
    return preview;
}

render::Rect HeadlessContext::changed_area(const world::MapData& now, const world::MapData& after) {
    const std::vector<render::Point> cells = render::changed_cells(now, after);
    // Has to come before the box is computed: without cells the extreme starting values would
    // remain and the arithmetic at the end would overflow.
    if (cells.empty()) return {};
    const render::Size reach = sprite_reach_;
    std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const render::Point& cell : cells)
        for (const auto heights :
             {std::span<const std::uint8_t>(now.files.mh), std::span<const std::uint8_t>(after.files.mh)}) {
            // Each cell is measured with the heights of both maps, since a change of terrain can
            // move its tile on screen, and also at its base, so the box covers the old and the new
            // drawing.
            const render::CellQuad ground = render::cell_quad(view_, heights, cell, {});
            const render::CellQuad base = render::cell_quad(view_, heights, cell, {0, true});
            x0 = std::min({x0, ground.left.x, base.left.x});
            x1 = std::max({x1, ground.right.x, base.right.x});
            y0 = std::min({y0, ground.top.y, base.top.y});
            y1 = std::max({y1, ground.bottom.y, base.bottom.y});
        }
    // Level i's base line lies 16 i pixels above level 0's (half that at half size).
    const std::int32_t levels = render::top_level * 16 / view_.zoom;
    const std::int32_t across = reach.width / view_.zoom, up = reach.height / view_.zoom;
    // Corners are inclusive pixels, hence the +1. With x from 100 to 131 and 32 across, the box
    // starts at 68 and is 96 wide, ending at 163. The levels' height is added above only, while
    // the sprite margin goes both above and below.
    return {x0 - across, y0 - levels - up, x1 - x0 + 2 * across + 1, y1 - y0 + levels + 2 * up + 1};
}

void HeadlessContext::view_bounds_changed() {
    const std::int32_t inset = manager.covered_bottom();
    // Measured from the full height each time, not from the present one, so the view grows back
    // once the bottom is free. An inset of 30 gives 418; an unchanged height skips the drawing.
    const std::int32_t bottom = main_view_area.height - inset;
    if (bottom == view_.screen.height) return;
    VLM_LOG("app", debug, "map view bottom {} -> {} (Umsatz bar)", view_.screen.height, bottom);
    view_.screen.height = bottom;
    redraw();
}

bool HeadlessContext::set_switch(std::string_view key, bool on) {
    app::ModernOptions& m = values_.modern;
    // clang-format off
    const std::pair<std::string_view, bool*> switches[] = {
        {"build_over",        &m.build_over},
        {"sp_build_over",     &m.sp_build_over},
        {"reserve_buildings", &m.reserve_buildings},
        {"station_rails",     &m.station_rails},
        {"ghost_preview",     &m.ghost_preview},
        {"project_map",       &m.project_map},
        {"better_pictures",   &m.better_pictures},
    };
    // clang-format on
    for (const auto& [name, value] : switches)
        if (name == key) {
            *value = on;
            return true;
        }
    return false;
}

} // namespace vlm::test
