/*
 * Turns presses, releases and pointer movement into land purchases or sales over a rectangular
 * area. An area is chosen either by dragging and releasing or by two separate clicks, and
 * dragging_, second_click_ and drag_start_ hold that state between events. Each movement runs
 * land_preview, which tries the same command that commit_area would issue and shows outline, price
 * and ghost. Rectangles are computed in the u and v coordinates of AreaPoint and converted back to
 * screen cells by the functions at the end.
 */
#include <algorithm>
#include <cstdlib>

#include <vlm/app/tools/build_tool.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/city/land_tool.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::tools {

namespace {

namespace cmd = sim::cmd;

// Area coordinates of a cell: rows of the rectangle run along u, its columns along v.
struct AreaPoint {
    std::int32_t u = 0;
    std::int32_t v = 0;
};

// With h = 7 and x = 5, h / 2 is 3 and c is 2, which gives u = 9 and v = -2. The sum u + v is h
// again, and from_area relies on that.
AreaPoint to_area(ScreenCell cell) {
    const std::int32_t h = cell.y + view_row_offset;
    const std::int32_t c = cell.x - h / 2;
    return {h + c, -c};
}

// Exact inverse of to_area, because both halve the same h with the same rounding: u = 9, v = -2
// gives 7 / 2 + 2 = 5 for x.
ScreenCell from_area(AreaPoint p) {
    return {(p.u + p.v) / 2 - p.v, p.u + p.v - view_row_offset};
}

// Buys land over a dragged area and, in remove mode or with Ctrl, sells it.
class LandToolWindow final : public BuildToolWindow {
public:
    explicit LandToolWindow(const WindowEntry& row) : BuildToolWindow(row) {
        price_offset_y = 2;
        price_dy = 2;
    }

protected:
    bool follows_menu() const override { return true; }
    bool ctrl_removes() const override { return true; }

    // land_command reads the level at commit time, so a drag kept across the change would apply to
    // a level it was not begun on.
    void on_level_changed(WindowContext& ctx) override { drop_drag(ctx); }

    void show_state(WindowContext& ctx) override {
        locate_price_box(ctx);
        mark_buttons(ctx, removing() ? 1001 : 1000, 0, 1);
        draw_land_figures(ctx);
        show_price(ctx, std::nullopt);
    }

    void on_button(WindowContext&, std::uint16_t code) override {
        VLM_LOG("app", trace, "land tool: button {:#x} ignored", code);
    }

    void on_mode_changed(WindowContext& ctx) override {
        drop_drag(ctx);
        hover(ctx, cursor_);
    }

    // A press during a drag counts only once a release has switched to two-click selection;
    // otherwise it is ignored.
    void on_press(WindowContext& ctx, ScreenCell cell) override {
        if (!dragging_) {
            dragging_ = true;
            drag_start_ = cell;
            second_click_ = false;
            land_preview(ctx, cell);
        } else if (second_click_) {
            commit_area(ctx, cell);
        }
    }

    // Releasing on the start cell, or where there is no cell, keeps the selection open for a
    // second click. Releasing on another cell commits at once.
    void on_release(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        if (!dragging_ || second_click_) return;
        if (!cell || *cell == drag_start_)
            second_click_ = true;
        else
            commit_area(ctx, *cell);
    }

    // During a drag, leaving the map keeps the last preview standing; without a drag it clears
    // ghost and price.
    void hover(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        if (cell) {
            land_preview(ctx, *cell);
        } else if (!dragging_) {
            clear_ghost(ctx);
            show_price(ctx, std::nullopt);
        }
    }

private:
    void drop_drag(WindowContext& ctx) {
        dragging_ = false;
        second_click_ = false;
        clear_ghost(ctx);
    }

    cmd::Command land_command(WindowContext& ctx, ScreenCell a, ScreenCell b) const {
        if (removing()) return cmd::LandSell{a.x, a.y, b.x, b.y, current_level(ctx)};
        return cmd::LandBuy{a.x, a.y, b.x, b.y, current_level(ctx)};
    }

    void commit_area(WindowContext& ctx, ScreenCell cell) {
        // Cleared before the preview below, which would otherwise still stretch the area from
        // drag_start_ to the cursor.
        dragging_ = false;
        second_click_ = false;
        if (build(ctx, land_command(ctx, drag_start_, cell)).code == cmd::Code::ok) draw_land_figures(ctx);
        if (cursor_) {
            land_preview(ctx, *cursor_);
        } else {
            clear_ghost(ctx);
            show_price(ctx, std::nullopt);
        }
    }

    void land_preview(WindowContext& ctx, ScreenCell cell) {
        const ScreenCell from = dragging_ ? drag_start_ : cell;
        const std::vector<ScreenCell> cells = area_outline_cells(from, cell);
        // A dragged area shows as the outline of its four corners; a hovered one as its cells.
        if (dragging_) {
            set_highlight(ctx, {});
            set_marks(ctx, quad_outline(ctx, area_corners(from, cell)));
        } else {
            set_marks(ctx, {});
            set_highlight(ctx, cells);
        }
        const cmd::Command command = land_command(ctx, from, cell);
        const cmd::Result result = ctx.try_command(command);
        // In 64 bits: the amount of a refused or huge area may be the 32-bit minimum.
        std::optional<std::int64_t> price;
        if (result.code == cmd::Code::ok && result.detail > 0) price = std::llabs(std::int64_t{result.amount});
        const sim::city::City* city = ctx.city();
        if (!dragging_ && !ctx.modern_keys()) {
            if (removing() || city == nullptr) {
                // Rounds four fifths up and then doubles: a price of 7 gives 32 / 5 = 6 and shows
                // 12.
                if (price) price = (*price * 4 + 4) / 5 * 2;
            } else {
                // Classic shows the one cell's price while nothing is dragged.
                const auto value = sim::city::land_value_at(*city, cell.x, cell.y, current_level(ctx));
                // Replaces the tried price altogether, so a value appears even where the purchase
                // would be refused.
                price = value.found ? std::optional<std::int64_t>(value.value) : std::nullopt;
            }
        }
        show_price(ctx, price);
        show_ghost(ctx, command, removing() ? 1 : 0, cells);
    }

    void draw_land_figures(WindowContext& ctx) const {
        ui::Desktop* desktop = ctx.desktop();
        const sim::city::City* city = ctx.city();
        if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr || city == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        const auto counts = sim::city::land_counts(*city);
        for (std::size_t i = 0; i < counts.size(); ++i)
            ui::draw_number(desktop->canvas, *desktop->resources.fonts.large16, counts[i], window_x + 112,
                            55 + 19 * static_cast<std::int32_t>(i), 6, ui::NumberStyle{}, 14);
    }

    ScreenCell drag_start_;
    bool dragging_ = false;
    // Set only while dragging_ is set, and cleared together with it.
    bool second_click_ = false;
};

} // namespace

// Returns the border cells without repeats: 8 cells for a 3 by 3 area, and all of them when one
// side is a single cell wide.
std::vector<ScreenCell> area_outline_cells(ScreenCell a, ScreenCell b) {
    if (a == b) return {a};
    const AreaPoint pa = to_area(a);
    const AreaPoint pb = to_area(b);
    // std::minmax returns references, so its arguments must be named objects that outlive the
    // loop, as pa and pb do.
    const auto [u0, u1] = std::minmax(pa.u, pb.u);
    const auto [v0, v1] = std::minmax(pa.v, pb.v);
    std::vector<ScreenCell> cells;
    for (std::int32_t u = u0; u <= u1; ++u)
        for (std::int32_t v = v0; v <= v1; ++v)
            if (u == u0 || u == u1 || v == v0 || v == v1) cells.push_back(from_area({u, v}));
    return cells;
}

// The first two corners lie diagonally opposite, so the order does not run around the edge.
std::array<ScreenCell, 4> area_corners(ScreenCell a, ScreenCell b) {
    const AreaPoint pa = to_area(a);
    const AreaPoint pb = to_area(b);
    return {a, b, from_area({pa.u, pb.v}), from_area({pb.u, pa.v})};
}

std::unique_ptr<GameWindow> make_land_tool(const WindowEntry& row) {
    return std::make_unique<LandToolWindow>(row);
}

} // namespace vlm::app::tools
