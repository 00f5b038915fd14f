/*
 * Draws the train or bus number grid in the side panels of up to three map views and turns clicks
 * on it into a followed vehicle. One window object serves the three views, each with its own
 * picked numbers and its own block of event codes. An event is matched to a view by these blocks,
 * changes that view's state, rebuilds the hit areas, redraws the view and, for a picked number,
 * moves the map. Panel positions are worked out at each use, so hit areas and drawing agree as
 * long as both follow the same layout numbers.
 */
#include <algorithm>
#include <array>
#include <optional>

#include <vlm/app/game_window.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/screen_layout.hpp>

namespace vlm::app {

namespace {

using sim::transport::Vehicle;

// Added to the base codes 220 to 224, so view 0 owns 220 to 224, view 1 owns 225 to 229 and view 2
// owns 2012 to 2016.
constexpr std::array<std::uint16_t, 3> button_offsets = {0, 5, 1792};
// Each view needs 50 consecutive codes, 30 trains and 20 buses: view 0 has 356 to 405 and view 1
// starts right after at 406. Buses above 20 do not fit there and use a second range from 3046.
constexpr std::array<std::uint16_t, 3> list_offsets = {0, 50, 1500};
// Indexed by stage - 1, which is why place() clamps the stage to 1..3.
constexpr std::array<std::int32_t, 3> panel_widths = {48, 96, 160};
constexpr std::int32_t grid_top = 188;
constexpr std::int32_t most_rows = 6;
constexpr std::uint8_t cell_colour = 11;
// The picked vehicle's values stand in this part of a stage-3 panel, from its left edge.
constexpr std::int32_t values_top = 284;
constexpr std::int32_t values_width = 160;
constexpr std::int32_t values_height = 157;

/// Where one view's vehicle panel lies, worked out anew for every use.
struct PanelPlace {
    std::int32_t left = 0;
    std::int32_t stage = 1;
    // Zero at stage 1, where no grid exists; code that divides by it must first leave for stages
    // below 2.
    std::int32_t columns = 0;
    // Left edge of the 48-pixel strip at the panel's right side; cells starting there or beyond
    // get no number text.
    std::int32_t buttons_x = 0;
    bool valid = false;
};

/// The bus numbers 1.. of the panel, as slots: 1..20 are 30..49, 21..30 are 52..61.
int bus_number_slot(int number) {
    return number <= 20 ? number + 29 : number + 31;
}

/// The lower part of every map view's right panel: the train or bus numbers, the switch between
/// them and the picked vehicle's values; a click on a number makes the view follow that vehicle.
class VehiclePanel final : public GameWindow {
public:
    // Train and bus picks are kept apart, so switching the list and back finds the earlier pick
    // again. Both numbers count from 1.
    struct ViewState {
        std::uint8_t buses = 0;
        std::int32_t train = 1;
        std::int32_t bus = 1;
    };

    Step open(WindowContext& ctx) override {
        if (ctx.network() == nullptr) return Step::close;
        // Pixels kept from an earlier opening may no longer match the screen, so each view has to
        // capture its area again.
        kept_values_ = {};
        redraw(ctx);
        return Step::keep;
    }

    void redraw(WindowContext& ctx) override {
        add_panel_hits(ctx);
        for (int v = 0; v < 3; ++v)
            draw_view(ctx, v);
    }

    void on_panel_drawn(WindowContext& ctx, int view) override {
        // The panel's picture is new: its values' area is kept again before the values stand on it.
        if (view >= 0 && view < 3) kept_values_[static_cast<std::size_t>(view)].reset();
        add_panel_hits(ctx);
        draw_view(ctx, view);
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        const sim::transport::Network* network = ctx.network();
        const int buses = tools::bus_slots(network);
        for (int v = 0; v < 3; ++v) {
            const PanelPlace place = this->place(ctx, v);
            // A view without a panel cannot own the code, so its ranges are passed over.
            if (v > 0 && !place.valid) continue;
            const int b = button_offsets[static_cast<std::size_t>(v)];
            const int s = list_offsets[static_cast<std::size_t>(v)];
            ViewState& state = states_[static_cast<std::size_t>(v)];
            bool picked = false;
            const int c = code;
            if (c == b + 220 || c == b + 221) {
                if (place.stage == 3) {
                    // At stage 3 there are two buttons, and each selects its own list. At stage 2
                    // a single button switches between the lists, so the other branch flips the
                    // flag.
                    state.buses = c == b + 221 ? 1 : 0;
                } else if (!ctx.modern_keys() && ctx.scenario() == 1) {
                    VLM_LOG("app", debug, "vehicle panel {}: the toggle is blocked in scenario 1", v);
                } else {
                    state.buses = state.buses != 0 ? 0 : 1;
                }
            } else if (c >= b + 222 && c <= b + 224) {
            } else if (c >= s + 356 && c <= s + 385) {
                state.buses = 0;
                // The first train code gives number 1: in view 1, code 406 is 406 - 50 - 355 = 1.
                state.train = c - s - 355;
                picked = true;
            } else if (c >= s + 386 && c <= s + 405) {
                state.buses = 1;
                state.bus = c - s - 385;
                picked = true;
            } else if (c >= s + 3046 && c <= s + 3025 + buses) {
                state.buses = 1;
                // Continues the numbering after 20: code 3046 in view 0 gives bus 21. With 20 bus
                // slots or fewer the range is empty, since its upper end is then at most 3045.
                state.bus = c - s - 3025;
                picked = true;
            } else {
                continue;
            }
            VLM_LOG("app", debug, "vehicle panel {} event {:#x}: {} {}", v, code, state.buses ? "bus" : "train",
                    state.buses ? state.bus : state.train);
            add_panel_hits(ctx);
            draw_view(ctx, v);
            // Only a picked number moves the map; switching the list just redraws.
            if (picked) follow(ctx, v);
            return Step::keep;
        }
        return Step::keep;
    }

    void close(WindowContext& ctx) override { GameWindow::close(ctx); }
    bool is_modal() const override { return false; }
    bool in_panel() const override { return true; }

    /// Makes map view `view` follow the view's picked vehicle.
    void follow(WindowContext& ctx, int view) const {
        const ViewState& state = states_[static_cast<std::size_t>(view)];
        // Trains take slots 0 to 29, so train 1 is slot 0; buses go through the table with the gap
        // after slot 49.
        const int slot = state.buses ? bus_number_slot(state.bus) : state.train - 1;
        const Vehicle* v = tools::vehicle_slot(ctx, static_cast<std::size_t>(slot));
        // An empty slot, or a vehicle without flag 1, has no place to show, so the view stays
        // where it is while the number remains picked.
        if (v == nullptr || v->model == 0 || (v->flags & 1) == 0) return;
        if (ctx.modern_keys() && (v->flags & 8) != 0) {
            VLM_LOG("app", debug, "vehicle panel {}: slot {} waits outside the map, the view stays", view, slot);
            return;
        }
        // The first car stands for the whole vehicle, and only the low four bits of its level_dir
        // are passed on.
        ctx.follow_vehicle_in(view, v->cars[0].x, v->cars[0].y, v->cars[0].level_dir & 15);
    }

    const ViewState& state(int view) const { return states_[static_cast<std::size_t>(view)]; }

    PanelPlace place(WindowContext& ctx, int view) const {
        PanelPlace p;
        const ui::Desktop* desktop = ctx.desktop();
        const render::Size canvas = desktop != nullptr ? desktop->canvas.framebuffer().size() : render::Size{640, 480};
        if (view == 0) {
            p.stage = std::clamp(ctx.panel_stage(), 1, 3);
            p.left = ui::layout_extension(canvas, p.stage).satellite_x;
            p.buttons_x = canvas.width - 48;
        } else {
            const auto panel = ctx.view_panel(view);
            if (!panel) return p;
            p.stage = std::clamp(panel->stage, 1, 3);
            p.left = panel->x;
            // For a stage-3 panel at x 100 this is 100 + 160 - 48 = 212, to the right of the last
            // grid column, which starts at 188.
            p.buttons_x = p.left + panel_widths[static_cast<std::size_t>(p.stage - 1)] - 48;
        }
        // With six rows, stage 3 shows up to 30 numbers and stage 2 only the first 12.
        p.columns = p.stage == 3 ? 5 : p.stage == 2 ? 2 : 0;
        p.valid = true;
        return p;
    }

private:
    int count(WindowContext& ctx, int view) const {
        return states_[static_cast<std::size_t>(view)].buses ? tools::bus_slots(ctx.network()) : 30;
    }

    void add_panel_hits(WindowContext& ctx) {
        // The hit areas of the three views are built together, so a change in one view still has
        // to add those of the others again.
        begin_frame(ctx);
        for (int v = 0; v < 3; ++v) {
            const PanelPlace p = place(ctx, v);
            if (!p.valid || p.stage < 2) continue;
            const int b = button_offsets[static_cast<std::size_t>(v)];
            const int s = list_offsets[static_cast<std::size_t>(v)];
            const std::int32_t L = p.left;
            std::vector<ui::HitEntry> hits;
            // These edges are inclusive and must match the rectangles given to set_pressed() in
            // draw_view(): 8 to 46 is 39 pixels wide, 8 to 56 is 49.
            hits.push_back(ui::HitEntry::area(ui::HitKind::rect, static_cast<std::uint32_t>(b + 220), L + 8, 167,
                                              L + (p.stage == 3 ? 56 : 46), 184, ui::swap_flags));
            if (p.stage == 3) {
                hits.push_back(ui::HitEntry::area(ui::HitKind::rect, static_cast<std::uint32_t>(b + 221), L + 58, 167,
                                                  L + 106, 184, ui::swap_flags));
                hits.push_back(ui::HitEntry::area(ui::HitKind::rect, static_cast<std::uint32_t>(b + 223), L + 58, 289,
                                                  L + 106, 306, ui::swap_flags));
            }
            const bool buses = states_[static_cast<std::size_t>(v)].buses != 0;
            const int n = buses ? 20 : 30;
            // Rounds up to whole rows: 20 buses in 5 columns take 4 rows, while in 2 columns the
            // 10 rows needed are cut to 6.
            const int rows = std::min((n + p.columns - 1) / p.columns, most_rows);
            hits.push_back(grid(s + (buses ? 386 : 356), p.columns, rows, L + 8, grid_top));
            const int bus_count = tools::bus_slots(ctx.network());
            if (buses && bus_count > 20 && rows < most_rows) {
                // Rounds up the buses beyond 20 to rows, within the space left: 30 buses in 5
                // columns give (30 + 5 - 21) / 5 = 2. Spare cells in the last row send codes above
                // the range on_event() accepts.
                const int more = std::min(most_rows - rows, (bus_count + p.columns - 21) / p.columns);
                hits.push_back(grid(s + 3046, p.columns, more, L + 8, grid_top + 16 * rows));
            }
            hits.push_back(ui::HitEntry{});
            add_hits(std::move(hits));
        }
    }

    static ui::HitEntry grid(int first_code, int columns, int rows, std::int32_t x, std::int32_t y) {
        ui::HitEntry e;
        e.kind = first_code - ui::grid_id_base;
        e.flags = ui::swap_flags;
        e.columns = columns;
        e.rows = rows;
        // Cell plus gap gives steps of 20 and 16 pixels, the same steps draw_view() uses for the
        // cells.
        e.cell_width = 19;
        e.cell_height = 15;
        e.gap_x = 1;
        e.gap_y = 1;
        e.grid_x = ui::absolute_grid_edge + x;
        e.grid_y = ui::absolute_grid_edge + y;
        return e;
    }

    void draw_view(WindowContext& ctx, int view) {
        ui::Desktop* desktop = ctx.desktop();
        const sim::transport::Network* network = ctx.network();
        const PanelPlace p = place(ctx, view);
        // Leaving at stage 1 also protects the divisions by p.columns further down.
        if (desktop == nullptr || network == nullptr || !p.valid || p.stage < 2) return;
        const ui::CursorGuard guard(*desktop);
        ui::Canvas& canvas = desktop->canvas;
        const ViewState& state = states_[static_cast<std::size_t>(view)];
        const int n = count(ctx, view);
        const VehicleTexts& texts = ctx.vehicle_texts();
        const formats::BitmapFont* digits = desktop->resources.fonts.large8;
        for (int r = 0; r < most_rows; ++r)
            for (int c = 0; c < p.columns; ++c) {
                const std::int32_t x0 = p.left + 8 + 20 * c;
                const std::int32_t y0 = grid_top + 16 * r;
                canvas.fill_rect(x0, y0, x0 + 18, y0 + 14, cell_colour);
                // Numbers run row by row, the order in which on_event() reads the grid's codes.
                const int i = c + p.columns * r;
                const bool font_ok = digits != nullptr && x0 < p.buttons_x;
                if (i >= n) {
                    if (font_ok) canvas.draw_text8(*digits, "-", x0 + 6, y0 + 3, 13, false);
                    continue;
                }
                const int slot = state.buses ? bus_number_slot(i + 1) : i;
                const Vehicle& v = network->vehicles[static_cast<std::size_t>(slot)];
                // A slot holding a vehicle shows it, bought or on the map; only following needs the map.
                if (font_ok) tools::draw_cell_number(canvas, *digits, i + 1, x0, y0 + 3, v.model != 0 ? 187 : 15);
                tools::draw_model_stripe(canvas, texts, v.model, x0, y0);
            }
        render::Framebuffer8& fb = canvas.framebuffer();
        // Pressed looks come after the cells, because the fills above would wipe them out.
        tools::set_pressed(fb, {p.left + 8, 167, p.stage == 2 ? 39 : 49, 18}, state.buses == 0);
        if (p.stage == 3) tools::set_pressed(fb, {p.left + 58, 167, 49, 18}, state.buses != 0);
        const int picked = (state.buses ? state.bus : state.train) - 1;
        // A pick outside the visible rows gets no mark: at stage 2 train 12 falls in row 5 and is
        // marked, while train 13 would need row 6.
        if (picked >= 0 && picked < n && picked / p.columns < most_rows)
            tools::set_pressed(
                fb, {p.left + 8 + 20 * (picked % p.columns), grid_top + 16 * (picked / p.columns), 19, 15}, true);
        if (p.stage == 3 && texts.loaded()) {
            const int slot = state.buses ? bus_number_slot(state.bus) : state.train - 1;
            const Vehicle* shown = tools::vehicle_slot(ctx, static_cast<std::size_t>(slot));
            // The values are drawn without a background: the panel's picture goes back under them first,
            // so the last vehicle's texts do not stay.
            const render::Rect area{p.left, values_top, values_width, values_height};
            // The first draw after a new panel picture captures the clean area; later draws put it
            // back. If the panel has moved, the areas differ and the pixels are captured again at
            // the new place.
            std::optional<tools::KeptPixels>& kept = kept_values_[static_cast<std::size_t>(view)];
            if (kept && kept->area == area)
                kept->put_back(fb, area);
            else
                kept = tools::KeptPixels::of(fb, area);
            tools::draw_vehicle_values(ctx, shown, 0, p.left + 7, 288, 12, true);
            tools::draw_vehicle_values(ctx, shown, 1, p.left + 7, 348, 12, true);
        }
    }

    // Starts with the train list and number 1 in each view, and lasts as long as the window
    // object.
    std::array<ViewState, 3> states_{};
    /// Each view's values' area as the panel's picture left it, before any values stood on it.
    std::array<std::optional<tools::KeptPixels>, 3> kept_values_{};
};

} // namespace

namespace factory {

std::unique_ptr<GameWindow> vehicle_panel(const WindowEntry&) {
    return std::make_unique<VehiclePanel>();
}

} // namespace factory

} // namespace vlm::app
