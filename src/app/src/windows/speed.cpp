/*
 * Shows the game speed as a bar of cells and turns button presses, cell clicks, wheel steps and
 * drags into speed changes. Every input ends in change, which hands the speed to the system
 * services, reports changed settings and repaints. The speed itself is not kept here but read from
 * the settings each time. A drag starts with a cell event and is then carried on by on_poll until
 * the left button is up.
 */
#include <algorithm>
#include <cstdint>
#include <memory>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t speed_window = 10;
constexpr render::Size window_size{240, 64};
constexpr std::uint16_t speed_item = 165;
constexpr std::int32_t cells = 41;
// Cells report codes 256 to 296, and cell i stands for speed 2 * i.
constexpr std::uint16_t first_cell_code = 256;
constexpr std::uint8_t bar_colour = 11;
constexpr std::uint8_t current_colour = 187;
constexpr std::uint8_t stopped_colour = 204;
constexpr std::uint8_t hover_colour = 183;

// The game speed 0..80 on a bar of 41 cells in steps of 2, with a slower and a faster button; outside
// Classic the bar also follows a drag, shows the cell under the pointer and takes the wheel.
class SpeedWindow final : public GameWindow {
public:
    // The other handlers use services_ without a test, so the window must not stay open when there
    // are none.
    Step open(WindowContext& ctx) override {
        services_ = ctx.system_services();
        if (services_ == nullptr) {
            VLM_LOG("app", error, "speed window: the app offers no System services");
            return Step::close;
        }
        position_ = services_->menu_anchor(speed_item, window_size);
        services_->cover_title();
        origin = position_;
        draw_fmt(ctx, speed_window, position_, 0);
        // Read once on opening; the hit grid below and the later input handling rely on the same
        // value.
        modern_ = !services_->settings().modern.classic;
        ui::HitEntry grid;
        grid.kind = first_cell_code - ui::grid_id_base;
        grid.flags = ui::swap_flags;
        grid.columns = cells;
        grid.rows = 1;
        // Both layouts repeat every 4 pixels. Classic leaves the gap between cells dead, while the
        // other one gives it to the cell on its right: cell 5 takes columns 58 to 60 in Classic
        // and 57 to 60 otherwise.
        grid.cell_width = modern_ ? 4 : 3;
        grid.gap_x = modern_ ? 0 : 1;
        grid.cell_height = 17;
        grid.grid_x = modern_ ? 37 : 38;
        grid.grid_y = 28;
        add_hits({grid, ui::HitEntry{}});
        draw_bars(ctx);
        return Step::keep;
    }

    // The buttons step from the current speed without a limit of their own; a cell sets its speed
    // directly, so code 296 gives 2 * 40 = 80.
    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        const int speed = services_->settings().speed;
        int next = 0;
        if (code == 1000) {
            next = speed - 2;
        } else if (code == 1001) {
            next = speed + 2;
        } else if (code >= first_cell_code && code < first_cell_code + cells) {
            next = 2 * (code - first_cell_code);
            // From here on_poll follows the pointer; only the sign of bar_drag_ counts.
            if (modern_) bar_drag_ = 0;
        } else {
            return Step::keep;
        }
        change(ctx, next);
        return Step::keep;
    }

    Step on_wheel(WindowContext& ctx, int steps, render::Point at) override {
        if (steps == 0 || !modern_ || at.x < position_.x || at.x >= position_.x + window_size.width ||
            at.y < position_.y || at.y >= position_.y + window_size.height)
            return Step::keep;
        change(ctx, services_->settings().speed + 2 * steps);
        return Step::keep;
    }

    void on_poll(WindowContext& ctx) override {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const render::Point p = desktop->input.pointer;
        const std::int32_t x = p.x - position_.x;
        const std::int32_t y = p.y - position_.y;
        // A running drag counts as hovering even when the pointer has left the bar. The columns 37
        // to 200 are the 41 cells of 4 pixels.
        const bool hovered = modern_ && (bar_drag_ >= 0 || (x >= 37 && x <= 200 && y >= 28 && y <= 44));
        // The hovered current cell is drawn in the pressed colour, which the pressed look's move
        // to another cell takes away.
        const bool look_moved = press_watch_.moved(hit_lists(), origin, p);
        if (hovered != bar_hovered_ || (hovered && look_moved)) {
            bar_hovered_ = hovered;
            draw_bars(ctx);
        }
        if (bar_drag_ < 0) return;
        if (!desktop->input.left_down) {
            bar_drag_ = -1;
            return;
        }
        // Left of the bar is cell 0 and right of it cell 40, so a drag may overshoot. In between,
        // x 41 gives 4 / 4 = cell 1.
        const int cell = x < 38 ? 0 : std::min(cells - 1, (x - 37) / 4);
        // Without this, a pointer held still would set the speed and repaint on every poll.
        if (2 * cell == services_->settings().speed) return;
        VLM_LOG("app", trace, "speed window: drag to cell {}", cell);
        change(ctx, 2 * cell);
    }

private:
    void change(WindowContext& ctx, int speed) {
        services_->set_speed(speed);
        services_->settings_changed();
        repaint(ctx);
    }

    // The window picture goes first, as it would cover the bars. The inner scope ends the cursor
    // guard before draw_bars makes its own.
    void repaint(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        {
            ui::CursorGuard hide(*desktop);
            desktop->renderer.draw(desktop->canvas, speed_window, position_.x, position_.y,
                                   window_options(ctx, *desktop));
        }
        draw_bars(ctx);
    }

    void draw_bars(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        ui::CursorGuard hide(*desktop);
        // The drawing limits the speed for itself, so the current cell is always one of the 41; an
        // odd speed such as 7 falls into cell 3.
        const int v = std::clamp(services_->settings().speed, 0, 80);
        const int current = v / 2;
        const std::int32_t x = position_.x;
        const std::int32_t y = position_.y;
        for (int i = 0; i < cells; ++i) {
            std::uint8_t k = bar_colour;
            // Hovering wins over the stopped colour, which in turn replaces the normal one at
            // speed 0.
            if (i == current) k = bar_hovered_ ? hover_colour : v == 0 ? stopped_colour : current_colour;
            desktop->canvas.fill_rect(x + 38 + 4 * i, y + 28, x + 40 + 4 * i, y + 44, k);
            // The mark below a cell is one pixel longer for the current cell and for every fifth,
            // that is every 10 speed steps.
            desktop->canvas.fill_rect(x + 39 + 4 * i, y + 47, x + 39 + 4 * i,
                                      i == current || i % 5 == 0 ? y + 49 : y + 48, k);
        }
    }

    SystemServices* services_ = nullptr;
    render::Point position_;
    bool modern_ = false;
    bool bar_hovered_ = false;
    // -1 without a drag, 0 or more during one.
    int bar_drag_ = -1;
    PressedAreaWatch press_watch_;
};

} // namespace

std::unique_ptr<GameWindow> factory::speed_window(const WindowEntry&) {
    return std::make_unique<SpeedWindow>();
}

} // namespace vlm::app
