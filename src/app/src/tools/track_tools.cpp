/*
 * Turns presses, drags and pointer moves over the map into track commands for rail, road, tunnel,
 * bridge and monorail, with one window class that branches on kind_. A hover tries the command as
 * a dry run and shows cells, ghost and price; a press builds a slope or removes a whole object at
 * once, or starts a drag that a release or a second press commits. Preview and commit share the
 * helpers that fill the commands; these read view_level_, so the press, hover and commit paths
 * refresh it first. Build level and view level move each other, and flags tell the tool's own
 * changes from the player's. A rail drag that ends at a portal site can open a question window,
 * whose answer is picked up when this window resumes.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include <vlm/app/own_texts.hpp>
#include <vlm/app/question.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/thread_owner.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/portal.hpp>
#include <vlm/sim/transport/track_build.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app::tools {

namespace {

namespace cmd = sim::cmd;

constexpr int rail = 0;
constexpr int road = 5;
constexpr int tunnel = 20;
constexpr int bridge = 21;
constexpr int monorail = 24;
// Button code 1002 stands for variant 0, so 1004 picks variant 2. show_state adds this base to
// mark the chosen button and on_button subtracts it again.
constexpr std::uint16_t first_variant_button = 1002;
constexpr int above_ground_level = 12;
// Track levels run from 0 to 11. The view can stand higher (view_level_ starts at 15), so code
// that needs a track level caps the view level with this.
constexpr int max_track_level = 11;
constexpr std::int32_t strip_window_number = 900;
constexpr std::int32_t strip_height = 52;
constexpr std::uint8_t no_piece = 255;
// The transport tables' flags of the track pieces that stop a look down through the levels.
constexpr std::uint32_t piece_flags = 7474;
// The strip's button codes below are 1000 plus 32 and 1000 plus 34, so this value and those two
// must change together. Code 1033 between them sets the build level back to 0 in on_button.
constexpr int strip_first_code = 32;
constexpr std::uint16_t strip_down = 1032;
constexpr std::uint16_t strip_up = 1034;
constexpr std::int32_t wide_price_x = 108;
constexpr int wide_price_places = 11;
constexpr std::int32_t narrow_price_x = 104;

// Kept for the whole run and shared by every track tool window: the variant of rail, road,
// tunnel and bridge (monorail shares rail's), and the last drag direction of each tool.
constinit ThreadOwner memory_owner("the track tools' remembered variants and axes");
std::array<int, 4> remembered_variants{};
std::array<int, 5> remembered_axes{1, 1, 1, 1, 1};

// Rail and any kind not named here fall to slot 0, which is how monorail comes to share rail's
// variant. Code that reads a variant therefore tests kind_ first, or a rail slope left selected
// would count for the monorail too.
int variant_slot(int kind) {
    return kind == road ? 1 : kind == tunnel ? 2 : kind == bridge ? 3 : 0;
}
int axis_slot(int kind) {
    return kind == road ? 1 : kind == tunnel ? 2 : kind == bridge ? 3 : kind == monorail ? 4 : 0;
}
// Returns a reference into the shared array, so assigning to the result changes the choice for
// every track tool window. The array is reached only through here, which puts the thread check in
// front of each use.
int& remembered_variant(int kind) {
    memory_owner.check();
    return remembered_variants[static_cast<std::size_t>(variant_slot(kind))];
}
int& remembered_axis(int kind) {
    memory_owner.check();
    return remembered_axes[static_cast<std::size_t>(axis_slot(kind))];
}

} // namespace

/// "L-3" .. "L-1" below the reference level, "L00" .. "L08" from it up.
std::string build_level_label(int level) {
    return level < 0 ? fmt::format("L-{}", -level) : fmt::format("L{:02}", level);
}

namespace {

// Rail and road have five variants, 0 for a level drag and 1 to 4 for the slopes; tunnel and
// bridge have two. on_button uses the count as its upper bound, so a variant stored there stays
// inside its kind's range.
int variant_count(int kind) {
    return kind == rail || kind == road ? 5 : kind == monorail ? 1 : 2;
}

// A drag has three states: idle, dragging with the button held (dragging_), and waiting for a
// second press (dragging_ and second_click_). end_drag returns to idle from any of them without
// building, and commit returns to idle and carries the drag out.
class TrackToolWindow final : public MapToolWindow {
public:
    explicit TrackToolWindow(const WindowEntry& row) : MapToolWindow(row) {
        // The price box of each tool's window.
        price_y = kind_ == tunnel || kind_ == bridge ? 198 : kind_ == monorail ? 150 : 342;
        price_dy = 4;
    }

    // Picks up the answer to the portal question. The pending flag and the answer are both cleared
    // before the build, so another resume cannot build the same portal twice. A resume with no
    // question pending only locks the press and refreshes the hover.
    Step on_resume(WindowContext& ctx) override {
        lock_press(ctx);
        const bool asked = portal_pending_;
        portal_pending_ = false;
        const bool yes = *portal_answer_;
        *portal_answer_ = false;
        if (asked && yes) build(ctx, cmd::PortalBuild{portal_x_, portal_y_, portal_level_, 0});
        hover(ctx, cursor_);
        return Step::keep;
    }

    bool follows_menu() const override { return true; }
    bool is_dragging() const override { return dragging_; }
    bool highlights_removal() const override { return true; }

    // Puts the view back to the level it had before the build level moved it. With nothing saved
    // the view stays as it is, which is also the case after the player has changed the level by
    // hand and follow_view has dropped the saved one.
    void close(WindowContext& ctx) override {
        MapToolWindow::close(ctx);
        if (!saved_view_level_) return;
        const int view = ctx.tool_view();
        if (auto settings = ctx.view_settings(view)) {
            VLM_LOG("app", info, "track tool {}: closed at build level {}; view level {} -> {}", kind_,
                    build_level_label(build_level_), settings->level, *saved_view_level_);
            settings->level = *saved_view_level_;
            ctx.set_map_view(view, *settings);
        }
        saved_view_level_.reset();
    }

    /// The drag from `from` to `to` as the command the simulation takes.
    cmd::TrackDrag drag_command(ScreenCell from, ScreenCell to, bool modern) const {
        // The result packs the step count in the high 32 bits and the direction in the low 32, and
        // a negative value means no direction. For example, (3 << 32) | 5 unpacks to direction 5
        // and 3 steps.
        const std::int64_t packed = steps_toward(from, to, diagonal_only(), modern);
        int direction = packed < 0 ? -1 : static_cast<int>(packed & 0xFFFFFFFF);
        const int count = packed < 0 ? 0 : static_cast<int>(packed >> 32);
        // A tunnel of no steps counts as having no direction, even if one was returned.
        if (kind_ == tunnel && count == 0) direction = -1;
        if (modern && axis_lock_ && direction != -1 && locks_axis()) {
            // A locked drag runs along its axis in either sense.
            const int a = *axis_lock_;
            // Distance between two of the eight directions, taken the shorter way round, so 7 and
            // 0 are 1 apart and the result is at most 4.
            const auto apart = [](int d, int e) { return std::min(((d - e) % 8 + 8) % 8, ((e - d) % 8 + 8) % 8); };
            // With a locked axis of 1 the drag can run to 1 or 5. Direction 6 is 1 away from 5 and
            // 3 away from 1, so it becomes 5; direction 3 is 2 away from both, and the tie goes to
            // 1. The step count is left as it was.
            direction = apart(direction, a + 4) < apart(direction, a) ? a + 4 : a;
        }
        cmd::TrackDrag drag;
        drag.tool = drag_tool();
        drag.remove = removing() ? 1 : 0;
        drag.x = from.x;
        drag.ys = from.y;
        drag.view_level = view_level_;
        // The view may be above the highest track level; a view level of 15 gives 11 here.
        drag.tunnel_level = std::min(view_level_, max_track_level);
        drag.dir = direction;
        drag.steps = count;
        drag.connect = auto_connect_ && removing() ? 1 : 0;
        // Build level 0 corresponds to map level 3, so build level 2 asks for height 5. At 0 or
        // below, and when removing, -1 is passed and no height is asked for; below 0 the lowered
        // view level carries the depth instead.
        drag.height = has_build_level() && build_level_ > 0 && !removing() ? build_level_ + 3 : -1;
        return drag;
    }

protected:
    // Has to agree with draw_window: the same conditions add the strip, and the same 2 pixel gap
    // plus strip_height is added to the height.
    render::Size window_size(WindowContext& ctx) override {
        render::Size size = fmt_window_size(ctx, window_);
        // The build level strip hangs 2 pixels below the window.
        if (ctx.modern_keys() && has_build_level() && size.width > 0) size.height += 2 + strip_height;
        return size;
    }

    // Draws the tool window and, when the tool has a build level, the strip under it. The strip's
    // rectangle is cleared first, because on_button and draw_build_level take a width of 0 to mean
    // that there is no strip.
    ui::DrawnWindow draw_window(WindowContext& ctx) override {
        ui::DrawnWindow drawn = draw_fmt(ctx, window_, {window_x + 16, 16}, 0);
        level_strip_ = {};
        if (!ctx.modern_keys() || !has_build_level() || drawn.width <= 0) return drawn;
        const std::int32_t w = drawn.width;
        formats::FmtWindow strip;
        strip.number = strip_window_number;
        strip.width = w;
        strip.height = strip_height;
        strip.records = {fmt_record('D', {6, 5, w - 12, 20}, builtin_text(Text::build_level, ctx.language())),
                         fmt_record('C', {6, 27, 24, 20}, "-"), fmt_record('D', {32, 27, w - 64, 20}),
                         fmt_record('M', {32, 27, w - 64, 20}), fmt_record('C', {w - 30, 27, 24, 20}, "+")};
        const ui::DrawnWindow below = draw_fmt(ctx, strip, {drawn.x, drawn.y + drawn.height + 2}, strip_first_code);
        level_strip_ = {below.x, below.y, below.width, below.height};
        // The height now covers both parts and the gap, so the caller sees them as one window.
        drawn.height = below.y + below.height - drawn.y;
        return drawn;
    }

    // A delta of 0 only reads the level. The tunnel has no build level of its own, so the wheel
    // moves the view level and the result is given on the same scale: view level 1 is returned as
    // -2. An empty result means that this tool has no level to change.
    std::optional<int> build_level_wheel(WindowContext& ctx, int delta) override {
        if (!ctx.modern_keys()) return std::nullopt;
        if (kind_ == tunnel) {
            if (delta != 0) set_view_level(ctx, current_level(ctx) + delta);
            return current_level(ctx) - 3;
        }
        if (!has_build_level()) return std::nullopt;
        // A view change by the player may still be waiting to be taken over, and delta must be
        // added to the level that results from it.
        follow_view(ctx);
        if (delta != 0) set_build_step(ctx, build_level_ + delta);
        return build_level_;
    }

    // Turns the start piece under the pointer before a drag, for tunnel and bridge only. The
    // choice is tied to the cell: hover_cell drops it when the pointer moves to another one, and
    // on_press makes it the drag's axis lock.
    bool cycle_variant(WindowContext& ctx, int step) override {
        if (!ctx.modern_keys() || !locks_axis() || dragging_ || removing() || !cursor_) return false;
        const int e = preview_axis_set_ && preview_axis_cell_ == cursor_ ? preview_axis_ : axis_at(ctx, *cursor_);
        const int g = (e % 4 + 4) % 4;
        // Tools bound to the diagonals swap between axes 1 and 3 whatever the sign of step. The
        // others go round all four: from axis 0 a negative step gives 3 and any other step gives
        // 1.
        const int h = diagonal_only() ? (g == 1 ? 3 : 1) : step < 0 ? (g + 3) % 4 : (g + 1) % 4;
        preview_axis_ = h;
        preview_axis_set_ = true;
        preview_axis_cell_ = cursor_;
        VLM_LOG("app", debug, "track tool {}: preview axis {} -> {} at ({}, {})", kind_, g, h, cursor_->x, cursor_->y);
        hover(ctx, cursor_);
        return true;
    }

    // The mark ranges are button positions in the window: 0 and 1 are the modes, and the variants
    // start at 2. mirror_button is handed positions counted the same way.
    void show_state(WindowContext& ctx) override {
        draw_build_level(ctx);
        mark_buttons(ctx, removing() ? 1001 : 1000, 0, 1);
        const auto variant = static_cast<std::uint16_t>(first_variant_button + remembered_variant(kind_));
        if (kind_ == tunnel || kind_ == bridge) mark_buttons(ctx, variant, 2, 3);
        if (kind_ == rail || kind_ == road) mark_buttons(ctx, variant, 2, 6);
        if (slope_variant()) show_narrow_price(ctx, std::nullopt);
    }

    // Strip codes are handled first, and only while the strip is on screen. Any other code must be
    // a variant of this kind: 1005 is variant 3 for rail but is ignored by a tunnel, which has
    // only 1002 and 1003.
    void on_button(WindowContext& ctx, std::uint16_t code) override {
        if (level_strip_.width > 0 && code >= strip_down && code <= strip_up) {
            set_build_step(ctx, code == strip_down ? build_level_ - 1 : code == strip_up ? build_level_ + 1 : 0);
            return;
        }
        const int v = static_cast<int>(code) - first_variant_button;
        if (v < 0 || v >= variant_count(kind_)) {
            VLM_LOG("app", trace, "track tool {}: button {:#x} ignored", kind_, code);
            return;
        }
        end_drag(ctx);
        // A chosen axis need not fit the new variant: a bridge may change from free axes to
        // diagonals only, where an even axis is not allowed.
        preview_axis_set_ = false;
        // The button that was shown reversed may no longer be the chosen one, and the pointer over
        // the tool window brings no hover over a cell to put it back.
        mirror_button(ctx, mirrored_button_);
        mirrored_button_ = -1;
        remembered_variant(kind_) = v;
        VLM_LOG("app", debug, "track tool {}: variant {}", kind_, v);
        show_state(ctx);
        hover(ctx, cursor_);
    }

    void on_mode_changed(WindowContext& ctx) override {
        end_drag(ctx);
        hover(ctx, cursor_);
    }

    // The level is not taken over here, only requested; follow_view does that at the next hover or
    // wheel turn. The request is made only while the build level is below 0 and the change did not
    // come from set_build_step.
    void on_level_changed(WindowContext& ctx) override {
        end_drag(ctx);
        follow_request_ = !setting_view_level_ && build_level_ < 0;
    }

    // Decides what a press means, in order: remove the tool's own object, build or remove a slope,
    // start a drag, or finish a drag that waits for its second press. A press during a drag that
    // is not waiting does nothing.
    void on_press(WindowContext& ctx, ScreenCell cell) override {
        if (press_lock_) return;
        // Refreshed before any command is made, since slope_command and drag_command read both
        // members and not the context.
        view_level_ = current_level(ctx);
        auto_connect_ = auto_connect_setting(ctx);
        if (!dragging_) {
            if (const auto plan = object_removal(ctx, cell)) {
                build(ctx, *plan->command);
                hover(ctx, cursor_);
                return;
            }
        }
        if (slope_variant()) {
            build(ctx, slope_command(cell));
            hover(ctx, cursor_);
            return;
        }
        if (!dragging_) {
            axis_lock_.reset();
            // The lock is taken only if the axis was chosen on this very cell. An axis of 4 to 7
            // is reduced to 0 to 3, because the drag may later run in either sense of it.
            if (ctx.modern_keys() && locks_axis() && !removing() && preview_axis_set_ && preview_axis_cell_ == cell)
                axis_lock_ = preview_axis_ % 4;
            drag_start_ = cell;
            dragging_ = true;
            second_click_ = false;
            show_wide_price(ctx, std::nullopt);
            drag_preview(ctx, cell);
            return;
        }
        if (second_click_) commit(ctx, cell);
    }

    // Letting go on the start cell or off the map turns the drag into a two click one, and the
    // next press ends it. Letting go on another cell commits at once. The release that ends a
    // locked press only lifts the lock.
    void on_release(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        const bool locked = press_lock_;
        press_lock_ = false;
        if (locked || !dragging_ || second_click_) return;
        if (!cell || *cell == drag_start_) {
            second_click_ = true;
            return;
        }
        commit(ctx, *cell);
    }

    // The order matters for a tunnel drag: hover_cell runs drag_preview, which stores the current
    // direction in remembered_axis, and show_tunnel_axis then reads it.
    void hover(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        hover_cell(ctx, cell);
        if (kind_ == tunnel && ctx.modern_keys()) show_tunnel_axis(ctx, cell);
    }

    // A fresh drawing shows all buttons the normal way round. Keeping the old index would make the
    // next mirror_button call, meant as a restore, reverse the button instead.
    void on_window_drawn(WindowContext&) override { mirrored_button_ = -1; }

private:
    // The tunnel's variant button is shown the other way round while the axis under the pointer
    // is not 1, so the player sees which way the tunnel would run.
    void show_tunnel_axis(WindowContext& ctx, std::optional<ScreenCell> cell) {
        if (removing()) {
            mirror_button(ctx, mirrored_button_);
            mirrored_button_ = -1;
            return;
        }
        int axis = 0;
        if (dragging_)
            axis = remembered_axis(kind_);
        else if (cell)
            axis = axis_at(ctx, *cell);
        else
            return;
        // Opposite directions share an axis, so 1 and 5 leave the button as drawn, while 3 and 7
        // turn it.
        const bool turned = ((axis % 4) + 4) % 4 != 1;
        const int button = 2 + remembered_variant(kind_);
        // Restores a reversed button unless it is already the right one. Mirroring toggles, so
        // without this test a steady pointer would flip the button at each hover.
        if (mirrored_button_ >= 0 && !(turned && mirrored_button_ == button)) {
            mirror_button(ctx, mirrored_button_);
            mirrored_button_ = -1;
        }
        if (turned && mirrored_button_ < 0) {
            mirror_button(ctx, button);
            mirrored_button_ = button;
        }
    }

    // n steps in a direction; a negative n walks back the opposite way.
    static ScreenCell cell_along(ScreenCell cell, int direction, int n) {
        // Direction plus 4 is the opposite way, so direction 1 with n = -3 becomes 3 steps in
        // direction 5.
        return n >= 0 ? step_cell(cell, direction, n) : step_cell(cell, direction + 4, -n);
    }

    // The slope's four cells outlined, with the track it would join at either end, under its ghost.
    void slope_preview(WindowContext& ctx, ScreenCell cell) {
        const cmd::TrackSlope slope = slope_command(cell);
        const int variant = remembered_variant(kind_);
        // Variants 1 to 4 map to the diagonal directions 1, 3, 5 and 7. For variants 1 and 4 the
        // pointed cell is the last of the four (offsets -3 to 0), for 2 and 3 it is the first
        // (offsets 0 to 3).
        const int b = 2 * variant - 1;
        const bool back = variant == 1 || variant == 4;
        std::vector<ScreenCell> cells;
        for (int i = 0; i < 4; ++i)
            cells.push_back(cell_along(cell, b, back ? i - 3 : i));
        const cmd::Result result = ctx.try_command(slope);
        if (result.code == cmd::Code::ok && auto_connect_ && result.index > 0) {
            // Bit 1 of the index reports a joining piece before the slope and bit 2 one after it;
            // a value of 3 outlines six cells. For variant 1 the extra offsets are -4 and 1, for
            // variant 2 they are -1 and 4. Inserting at the front keeps the cells in order along
            // the track.
            if (result.index & 1) cells.insert(cells.begin(), cell_along(cell, b, back ? -4 : -1));
            if (result.index & 2) cells.push_back(cell_along(cell, b, back ? 1 : 4));
        }
        set_highlight(ctx, cells);
        show_narrow_price(ctx,
                          result.code == cmd::Code::ok ? std::optional<std::int64_t>(result.amount) : std::nullopt);
        show_ghost(ctx, slope, removing() ? 1 : 0, cells);
    }

    // Remove mode outside Classic takes the tool's own object under the cell (a slope, a tunnel,
    // a bridge) whatever the variant.
    std::optional<cmd::DemolishPlan> object_removal(WindowContext& ctx, ScreenCell cell) const {
        if (!removing() || !ctx.modern_highlight()) return std::nullopt;
        std::uint8_t mode = 0;
        if (slope_variant())
            mode = 2;
        else if (kind_ == bridge)
            mode = 1;
        else if (kind_ != tunnel)
            return std::nullopt;
        const sim::transport::Network* network = ctx.network();
        sim::Simulation* simulation = ctx.simulation();
        if (network == nullptr || simulation == nullptr) return std::nullopt;
        cmd::DemolishPlan plan =
            cmd::plan_removal(*network, simulation->state, cell.x, cell.y, current_level(ctx), mode,
                              [&ctx](const cmd::Command& command) { return ctx.try_command(command); });
        if (plan.kind == cmd::DemolishKind::nothing || !plan.command) return std::nullopt;
        VLM_LOG("app", trace, "track tool {}: remove mode takes the own object at ({}, {}) whatever the variant: {}",
                kind_, cell.x, cell.y, cmd::describe(*plan.command));
        return plan;
    }

    void removal_preview(WindowContext& ctx, ScreenCell cell, const cmd::DemolishPlan& plan) {
        std::vector<ScreenCell> cells = plan_cells(plan);
        // A plan can come without cells; the pointed cell then stands in, so that highlight and
        // ghost have something to show.
        if (cells.empty()) cells.push_back(cell);
        set_highlight(ctx, cells);
        const cmd::Result& dry = plan.result;
        if (dry.code != cmd::Code::ok)
            show_narrow_price(ctx, std::nullopt);
        else if (std::holds_alternative<cmd::TrackSlope>(*plan.command))
            show_narrow_price(ctx, dry.amount);
        else
            show_wide_price(ctx, dry.price);
        show_ghost(ctx, *plan.command, 1, cells);
    }

    // Two fields end in the price box: the wide one of the drags, the narrow one of the slopes.
    void show_wide_price(WindowContext& ctx, std::optional<std::int64_t> amount) {
        draw_price(ctx, amount, wide_price_x, wide_price_places);
    }
    void show_narrow_price(WindowContext& ctx, std::optional<std::int64_t> amount) {
        draw_price(ctx, amount, narrow_price_x, wide_price_places - 1);
    }

    // Reverses every row of the button's box; doing it twice restores the button.
    void mirror_button(WindowContext& ctx, int index) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || index < 0 || hit_lists().empty()) return;
        const auto& hits = hit_lists().front();
        if (static_cast<std::size_t>(index) >= hits.size()) return;
        const ui::HitEntry& h = hits[static_cast<std::size_t>(index)];
        ui::CursorGuard hide(*desktop);
        ui::PressGuard press(*desktop);
        render::Framebuffer8& frame = desktop->canvas.framebuffer();
        const std::int32_t left = std::max(origin.x + h.x0, 0), right = std::min(origin.x + h.x1, frame.width() - 1);
        for (std::int32_t y = std::max(origin.y + h.y0, 0); y <= origin.y + h.y1 && y < frame.height(); ++y) {
            const auto row = frame.row(y);
            for (std::int32_t a = left, b = right; a < b; ++a, --b)
                std::swap(row[static_cast<std::size_t>(a)], row[static_cast<std::size_t>(b)]);
        }
    }

    // Brings the state up to date and then shows one preview, in the same order of precedence as
    // on_press: a running drag, the tool's own object, a slope, and last a single start piece or
    // removal.
    void hover_cell(WindowContext& ctx, std::optional<ScreenCell> cell) {
        follow_view(ctx);
        ui::Desktop* desktop = ctx.desktop();
        // Lifts the lock when the button is no longer down, in case its release never came to
        // on_release; the next press would be swallowed otherwise.
        if (press_lock_ && (desktop == nullptr || !desktop->input.left_down)) press_lock_ = false;
        view_level_ = current_level(ctx);
        auto_connect_ = auto_connect_setting(ctx);
        // The chosen axis lasts only while the pointer stays on its cell, so it cannot leak into a
        // drag started elsewhere.
        if (preview_axis_set_ && (!cell || preview_axis_cell_ != cell)) preview_axis_set_ = false;
        if (dragging_) {
            if (cell) drag_preview(ctx, *cell);
            return;
        }
        if (cell) {
            if (const auto plan = object_removal(ctx, *cell)) {
                removal_preview(ctx, *cell, *plan);
                return;
            }
        }
        if (cell && slope_variant()) {
            slope_preview(ctx, *cell);
            return;
        }
        clear_ghost(ctx);
        if (slope_variant()) show_narrow_price(ctx, std::nullopt);
        if (!cell) return;
        if (!removing()) {
            start_preview(ctx, *cell);
            return;
        }
        // The portal is tried before the plain removal, as commit does, so the ghost shows what a
        // click would take.
        if (const auto portal = portal_removal(ctx, *cell))
            show_ghost(ctx, *portal, 1, {*cell});
        else
            show_ghost(ctx, drag_command(*cell, *cell, false), 1, {*cell});
    }

    bool has_build_level() const { return kind_ == rail || kind_ == road || kind_ == bridge; }

    // The view level moves with the build level: above the view it raises the view, below 0 it
    // goes underground, and back at 0 the view returns to where it was.
    void set_build_step(WindowContext& ctx, int n) {
        n = std::clamp(n, kind_ == bridge ? 0 : -3, 8);
        if (n == build_level_) return;
        end_drag(ctx);
        const int old = build_level_;
        build_level_ = n;
        const int v = current_level(ctx);
        // From view level 15, going to build level -1 moves the view to 2 and saves 15; going back
        // to 0 restores 15. Build level 4 seen from view level 5 raises the view to 7, while from
        // 7 or higher the view stays.
        std::optional<int> target;
        if (n < 0 || (n > 0 && v < n + 3))
            target = n + 3;
        else if (n == 0 && saved_view_level_)
            target = saved_view_level_;
        VLM_LOG("app", info, "track tool {}: build level {} -> {} (view level {}{})", kind_, build_level_label(old),
                build_level_label(n), v, target ? fmt::format(" -> {}", *target) : std::string());
        if (target && *target != v) {
            // Only the first move saves the view, so several steps down still lead back to where
            // the player started.
            if (!saved_view_level_) saved_view_level_ = v;
            // Marks the change as the tool's own while set_view_level runs, so that
            // on_level_changed makes no follow request and follow_view does not overwrite the
            // level just set.
            setting_view_level_ = true;
            set_view_level(ctx, *target);
            setting_view_level_ = false;
        }
        if (n == 0) saved_view_level_.reset();
        draw_build_level(ctx);
        hover(ctx, cursor_);
    }

    // Carries out a pending request once and derives the build level from the view: view level 1
    // gives -2, and 3 or more gives 0. The saved view is dropped because the player has since
    // chosen another one.
    void follow_view(WindowContext& ctx) {
        if (!follow_request_) return;
        follow_request_ = false;
        saved_view_level_.reset();
        const int v = current_level(ctx);
        build_level_ = v < 3 ? v - 3 : 0;
        VLM_LOG("app", debug, "track tool {}: view level {} set by the player; build level {}", kind_, v,
                build_level_label(build_level_));
        draw_build_level(ctx);
    }

    // Redraws only the label field of the strip, without the whole window. The field's fill colour
    // differs between level 0 and all other levels.
    void draw_build_level(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        const render::Rect& s = level_strip_;
        if (s.width <= 0 || desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
        ui::CursorGuard hide(*desktop);
        desktop->canvas.fill_rect(s.x + 33, s.y + 28, s.x + s.width - 34, s.y + 45, build_level_ != 0 ? 203 : 191);
        // Centres a label of three characters, 8 pixels each, in a field 64 pixels narrower than
        // the strip. A strip 200 wide gives (111 >> 1) - 1 = 54. In a very narrow strip the value
        // goes negative and survives the trip through the unsigned type, as it is cast back to a
        // signed one below.
        const auto offset = static_cast<std::uint16_t>(((s.width - 64 - 8 * 3 - 1) >> 1) - 1);
        desktop->canvas.draw_text8(*desktop->resources.fonts.large16, build_level_label(build_level_),
                                   s.x + 33 + static_cast<std::int16_t>(offset), s.y + 31, 187, false);
    }

    bool removing() const { return mode_byte(kind_) == 1 || ctrl_mode_; }
    bool slope_variant() const { return (kind_ == rail || kind_ == road) && remembered_variant(kind_) != 0; }

    // Numbers the tools for the simulation: rail 0, road 1, tunnels 2 and 3, bridges 4 and 5,
    // monorail 6. Rail and road ignore the variant here, since their slopes travel as a TrackSlope
    // command.
    int drag_tool() const {
        switch (kind_) {
        case rail:
            return 0;
        case road:
            return 1;
        case tunnel:
            return remembered_variant(kind_) == 0 ? 2 : 3;
        case bridge:
            return remembered_variant(kind_) == 0 ? 4 : 5;
        default:
            return 6;
        }
    }

    // Road, both tunnels and the road bridge run only along the grid's diagonals.
    bool diagonal_only() const {
        return kind_ == road || kind_ == tunnel || (kind_ == bridge && remembered_variant(kind_) == 1);
    }

    static bool auto_connect_setting(WindowContext& ctx) {
        SystemServices* services = ctx.system_services();
        return services != nullptr && services->settings().modern.auto_connect;
    }

    // Cancels without building. The highlight and price are left for the hover that the callers
    // run or that follows.
    void end_drag(WindowContext& ctx) {
        dragging_ = false;
        axis_lock_.reset();
        second_click_ = false;
        clear_ghost(ctx);
    }

    cmd::TrackSlope slope_command(ScreenCell cell) const {
        cmd::TrackSlope slope;
        slope.road = kind_ == road ? 1 : 0;
        slope.variant = remembered_variant(kind_);
        slope.remove = removing() ? 1 : 0;
        slope.x = cell.x;
        slope.ys = cell.y;
        slope.view_level = view_level_;
        slope.connect = auto_connect_ && !removing() ? 1 : 0;
        return slope;
    }

    bool locks_axis() const { return kind_ == tunnel || kind_ == bridge; }

    // The axis a start piece at the cell takes: the preview axis chosen there, else the first of
    // the axes from the last one on that the simulation would build.
    int axis_at(WindowContext& ctx, ScreenCell cell) const {
        // Diagonals are the odd directions, so an even remembered axis is replaced by 1 before
        // anything else uses it.
        int r = remembered_axis(kind_);
        if (diagonal_only() && r % 2 == 0) r = 1;
        if (!ctx.modern_keys() || !locks_axis() || removing()) return r;
        if (preview_axis_set_ && preview_axis_cell_ == cell) return preview_axis_;
        for (int i = 0; i < 4; ++i) {
            // Tries each axis in both senses, starting at the remembered one. With r = 6 the order
            // is 2, 6, 3, 7, 0, 4, 1, 5; with r = 5 on a diagonal tool it is 1, 5, 3, 7. If the
            // simulation accepts none, the remembered axis is returned.
            const int a = (r + i) % 4;
            if (diagonal_only() && a % 2 == 0) continue;
            for (const int candidate : {a, a + 4}) {
                cmd::TrackDrag drag = drag_command(cell, cell, false);
                drag.dir = candidate;
                drag.steps = 0;
                if (ctx.try_command(drag).code == cmd::Code::ok) return candidate;
            }
        }
        return r;
    }

    // A tunnel needs a view level below 12 unless the flexible tunnels rule is on. Without a
    // network the rule cannot be read, and a view that high counts as refused.
    bool tunnel_refused(WindowContext& ctx) const {
        if (kind_ != tunnel || view_level_ < above_ground_level) return false;
        const sim::transport::Network* network = ctx.network();
        return network == nullptr || !network->rules.tweak_flexible_tunnels;
    }

    void start_preview(WindowContext& ctx, ScreenCell cell) {
        if (!ctx.build_preview() || tunnel_refused(ctx)) return;
        cmd::TrackDrag drag = drag_command(cell, cell, false);
        drag.dir = axis_at(ctx, cell);
        drag.steps = 0;
        show_ghost(ctx, drag, 0, {cell});
    }

    // Redone for each cell the drag passes over. It also stores the direction for later start
    // pieces, but only when there is one, so returning to the start cell keeps the last axis.
    void drag_preview(WindowContext& ctx, ScreenCell cell) {
        view_level_ = current_level(ctx);
        const cmd::TrackDrag drag = drag_command(drag_start_, cell, ctx.modern_keys());
        if (drag.dir >= 0) remembered_axis(kind_) = drag.dir;
        std::vector<ScreenCell> cells{drag_start_};
        for (int i = 1; drag.dir >= 0 && i <= drag.steps; ++i)
            cells.push_back(step_cell(drag_start_, drag.dir, i));
        const cmd::Result result = ctx.try_command(drag);
        set_highlight(ctx, cells);
        // The line the track would follow: the tunnel's through the hill, the others' along the
        // level the dry run laid it on.
        std::vector<render::Point> line;
        if (kind_ == tunnel)
            line = tunnel_line_pixels(ctx, drag);
        else if (result.code != cmd::Code::start_refused && result.index >= 0 && drag.dir >= 0)
            line = segment_outline(ctx, drag_start_, cells.back(), result.index, kind_ == road ? 1 : 0);
        set_marks(ctx, std::move(line));
        if (drag.dir >= 0 || removing())
            show_ghost(ctx, drag, removing() ? 1 : 0, cells);
        else
            start_preview(ctx, drag_start_);
        // The whole drag's price, also when the money does not reach; the tunnel tool also shows
        // what a refused start would have cost.
        if (result.code == cmd::Code::ok || result.code == cmd::Code::cannot_afford ||
            (kind_ == tunnel && result.code == cmd::Code::start_refused && result.price > 0))
            show_wide_price(ctx, result.price);
    }

    std::vector<render::Point> tunnel_line_pixels(WindowContext& ctx, const cmd::TrackDrag& drag) {
        const sim::transport::Network* network = ctx.network();
        if (network == nullptr || tunnel_refused(ctx)) return {};
        // The preview works on a copy with no joining and no height, so the drag that the caller
        // goes on to show is unchanged.
        cmd::TrackDrag asked = drag;
        asked.connect = 0;
        asked.height = -1;
        const auto line = sim::transport::tunnel_preview(*network, cmd::detail::drag_request(asked));
        if (!line) return {};
        const int level = line->level;
        VLM_LOG("app", trace, "tunnel tool: line L {} from ({}, {}) to ({}, {}), extent {}", level, line->a.x,
                line->a.y, line->b.x, line->b.y, line->valid ? "valid" : "refused");
        // A map row appears on screen 2 rows higher per level, so row 40 at level 3 is screen row
        // 34. portal_removal and offer_portal use the same relation the other way round.
        return segment_outline(ctx, {line->a.x, line->a.y - 2 * level}, {line->b.x, line->b.y - 2 * level}, level, 0);
    }

    // Ends the drag and carries it out. The drag state is cleared before any command runs, so
    // whatever that sets off finds the tool idle.
    void commit(WindowContext& ctx, ScreenCell cell) {
        view_level_ = current_level(ctx);
        dragging_ = false;
        second_click_ = false;
        show_wide_price(ctx, std::nullopt);
        const cmd::TrackDrag drag = drag_command(drag_start_, cell, ctx.modern_keys());
        // Removing may act on a single cell, so it goes on without a direction. A tunnel goes on
        // too, which leaves the answer to the simulation.
        if (drag.dir == -1 && !removing() && kind_ != tunnel) {
            VLM_LOG("app", debug, "track tool {}: drag ended on its start cell; nothing to build", kind_);
        } else if (tunnel_refused(ctx)) {
            VLM_LOG("app", info, "tunnel tool: view level {} is above ground; refused", view_level_);
            ctx.show_message(20, 57);
        } else if (const auto portal = portal_removal(ctx, drag_start_)) {
            build(ctx, *portal);
        } else if (!explain_monorail_start(ctx, drag) && !explain_bridge_start(ctx, drag)) {
            const cmd::Result result = build(ctx, drag);
            // With the question open the hover is skipped here, because on_resume runs it once the
            // window is back.
            if (result.code == cmd::Code::ok && offer_portal(ctx, drag, result.index)) return;
        }
        hover(ctx, cursor_);
    }

    bool explaining(WindowContext& ctx) const { return !removing() && ctx.explain_refusals(); }

    bool explain_bridge_start(WindowContext& ctx, const cmd::TrackDrag& drag) {
        if (kind_ != bridge || !explaining(ctx)) return false;
        const cmd::Result result = ctx.try_command(drag);
        // Only this one refusal has a text of its own here; a start refused with another speaker
        // or dialog number returns false and is left to build.
        if (result.code != cmd::Code::start_refused || result.speaker != 20 || result.dialog != 78) return false;
        VLM_LOG("app", info, "bridge tool: start ({}, {}) at view level {} refused ({:#x}, {:#x}); explained", drag.x,
                drag.ys, drag.view_level, result.speaker, result.dialog);
        ctx.show_text_message(builtin_text(Text::bridge_start, ctx.language()));
        return true;
    }

    bool explain_monorail_start(WindowContext& ctx, const cmd::TrackDrag& drag) {
        if (kind_ != monorail || !explaining(ctx)) return false;
        const cmd::Result result = ctx.try_command(drag);
        if (result.code != cmd::Code::start_refused || result.speaker != 20 ||
            (result.dialog != 78 && result.dialog != 79))
            return false;
        VLM_LOG("app", info, "monorail tool: start ({}, {}) refused ({:#x}, {:#x}); explained", drag.x, drag.ys,
                result.speaker, result.dialog);
        const sim::transport::Network* network = ctx.network();
        const bool any_platform = network != nullptr && network->rules.tweak_monorail_any_platform;
        ctx.show_kind_text(
            20, builtin_text(any_platform ? Text::monorail_start_any : Text::monorail_start, ctx.language()));
        return true;
    }

    // The rail tool's remove mode takes a portal under the cell away: the highest level first, and
    // no deeper than the first piece that blocks the view down.
    std::optional<cmd::PortalBuild> portal_removal(WindowContext& ctx, ScreenCell cell) const {
        const sim::transport::Network* network = ctx.network();
        if (kind_ != rail || !removing() || network == nullptr || !network->rules.portals_enabled())
            return std::nullopt;
        // The same screen cell covers a different map row at each level: screen row 40 is row 62
        // at level 11 and row 40 at level 0. Rows outside 0 to 127 are skipped and not treated as
        // the end, since a lower level may still lie on the map.
        for (int n = std::min(view_level_, max_track_level); n >= 0; --n) {
            const int row = cell.y + 2 * n;
            if (cell.x < 0 || cell.x >= 128 || row < 0 || row > 127) continue;
            const std::uint8_t b = network->layers.track_byte(cell.x, row, n);
            if (b == sim::transport::portal_piece) return cmd::PortalBuild{cell.x, row, n, 1};
            if (b != no_piece && network->tables.u8(piece_flags + b) != 0) break;
        }
        return std::nullopt;
    }

    // Returns true only when the question window has opened. The level is the one the finished
    // drag reported and must lie in 0 to 11; both ends of the drag are turned into map rows before
    // the search for a portal site.
    bool offer_portal(WindowContext& ctx, const cmd::TrackDrag& drag, int level) {
        const sim::transport::Network* network = ctx.network();
        if (kind_ != rail || removing() || network == nullptr || !network->rules.portals_enabled() || level < 0 ||
            level > max_track_level)
            return false;
        const ScreenCell start{drag.x, drag.ys};
        const ScreenCell end = drag.dir < 0 ? start : step_cell(start, drag.dir, drag.steps);
        const auto site = sim::transport::portal_candidate(*network, {start.x, start.y + 2 * level},
                                                           {end.x, end.y + 2 * level}, level);
        if (!site.found) return false;
        const std::int32_t units = network->rules.portal_fee(network->city_inputs.size_class);
        VLM_LOG("app", info, "rail tool: drag reached the map edge at ({}, {}) L{}; asking for a portal ({} units)",
                site.cell.x, site.cell.y, site.level, units);
        portal_x_ = site.cell.x;
        portal_y_ = site.cell.y;
        portal_level_ = site.level;
        // The site is kept in members because the answer arrives only after this call has
        // returned, and the answer starts as no so that a window closed without one builds
        // nothing.
        portal_pending_ = true;
        *portal_answer_ = false;
        const Language language = ctx.language();
        const std::string cost = format_dm(dm_amount(units), language);
        QuestionRequest request;
        request.lines = {builtin_text(Text::portal_question, language),
                         fill_placeholders(builtin_text(Text::portal_cost, language), std::span(&cost, 1))};
        // The callback holds its own share of the flag and not a pointer to this window, so it can
        // still be called after the window has gone.
        request.on_answer = [answer = portal_answer_](bool yes) { *answer = yes; };
        // The request is handed over before the window is opened, so that it is there when the
        // window starts.
        request_question(std::move(request));
        if (ctx.open_window("question")) return true;
        VLM_LOG("app", warn, "rail tool: the question window did not open; no portal");
        // Without a window no answer will come; a flag left set would make the next resume treat
        // an unrelated return as the reply.
        portal_pending_ = false;
        return false;
    }

    ScreenCell drag_start_;
    bool dragging_ = false;
    bool second_click_ = false;
    // The three portal members mean something only while portal_pending_ is set.
    std::int32_t portal_x_ = 0;
    std::int32_t portal_y_ = 0;
    std::int32_t portal_level_ = 0;
    bool portal_pending_ = false;
    std::shared_ptr<bool> portal_answer_ = std::make_shared<bool>(false);
    int view_level_ = 15;
    bool auto_connect_ = false;
    int build_level_ = 0;
    // Valid only while preview_axis_set_ is true and the pointer is on preview_axis_cell_.
    int preview_axis_ = 0;
    bool preview_axis_set_ = false;
    std::optional<ScreenCell> preview_axis_cell_;
    std::optional<int> axis_lock_;
    // Empty while the view is where the player left it; filled by the first build level change
    // that moves the view.
    std::optional<int> saved_view_level_;
    bool setting_view_level_ = false;
    bool follow_request_ = false;
    render::Rect level_strip_;
    int mirrored_button_ = -1;
};

} // namespace

} // namespace vlm::app::tools

namespace vlm::app::factory {

// The five events are 256 plus the kind numbers used above: 276 is 256 + 20, the tunnel. A new
// kind needs its event here as well, or its row gets the fallback window.
std::unique_ptr<GameWindow> track_tool(const WindowEntry& row) {
    switch (row.event) {
    case 256:
    case 261:
    case 276:
    case 277:
    case 280:
        return std::make_unique<tools::TrackToolWindow>(row);
    default:
        return tools::fallback_window(row);
    }
}

} // namespace vlm::app::factory
