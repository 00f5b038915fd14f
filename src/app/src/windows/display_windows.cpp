/*
 * Changes how the active map view is shown: its size, its rotation and the lowest level drawn. The
 * windows take a copy of the view's settings in start, change the copy on events and give it back
 * through set_map_view; rotation does so at once, size and level when the window closes. The
 * drawing helpers paint the level scale and mark the chosen button, partly by swapping palette
 * colours in pixels already drawn. LevelPeek uses the same scale without a settings copy, and its
 * caller supplies the level.
 */
#include <vlm/app/display_windows.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t display_window = 20;
constexpr std::uint32_t rotate_window = 21;
constexpr std::uint32_t level_window = 22;
constexpr std::uint32_t banner_window = 27;
constexpr int levels = 16;
constexpr std::uint16_t first_level_code = 556;
constexpr std::uint8_t scale_fill = 11;
constexpr std::uint8_t scale_ink = 187;

// The 8-row font the scale's labels use; the large game font when the data has no small one.
const formats::BitmapFont* scale_font(const ui::Desktop& desktop) {
    return desktop.resources.fonts.large8 != nullptr ? desktop.resources.fonts.large8 : desktop.resources.fonts.large16;
}

// The view windows start alike: they act on the active view and its settings, beside its right
// panel; off the map screen there are none and the window closes.
class ViewWindow : public GameWindow {
protected:
    // Fills view_, settings_ and at_, on which the other methods rely, so each open calls it first
    // and closes the window when it returns false.
    bool start(WindowContext& ctx, std::int32_t width, std::int32_t y) {
        view_ = ctx.active_view();
        const auto settings = ctx.view_settings(view_);
        if (!settings) return false;
        settings_ = *settings;
        at_ = {panel_left_x(ctx, width), y};
        return true;
    }

    int view_ = 0;
    MapViewSettings settings_{1, false, top_view_level};
    render::Point at_;
};

// The level scale's drawing, shared by the level window and the level peek.
void draw_scale(WindowContext& ctx, render::Point at) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    ui::CursorGuard hide(*desktop);
    draw_level_scale(desktop->canvas, scale_font(*desktop), at.x + 35, at.y + 35, levels);
}

void draw_mark(WindowContext& ctx, render::Point at, int level) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    ui::CursorGuard hide(*desktop);
    draw_level_mark(desktop->canvas, scale_font(*desktop), {at.x + 64, at.y + 14}, {at.x + 35, at.y + 35}, levels,
                    level);
}

// The display size of the active view: normal or large, chosen once; applied when it closes.
class DisplayWindow final : public ViewWindow {
public:
    Step open(WindowContext& ctx) override {
        if (!start(ctx, 240, 320)) return Step::close;
        origin = at_;
        draw_fmt(ctx, display_window, at_, 0);
        mark_choice(ctx, display_window, at_, settings_.zoom == 2 ? 1 : 0);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code != 1000 && code != 1001) return Step::keep;
        // Code 1000 gives zoom 1 and code 1001 gives zoom 2.
        settings_.zoom = code - 999;
        mark_choice(ctx, display_window, at_, code == 1001 ? 1 : 0);
        changed_ = true;
        return Step::close;
    }

    void close(WindowContext& ctx) override {
        begin_frame(ctx);
        // changed_ is set by either pick, even of the current size; closing without a pick leaves
        // the view alone.
        if (changed_) ctx.set_map_view(view_, settings_);
    }

private:
    bool changed_ = false;
};

// The active view turned by 180 degrees while the window is open; closing turns it back.
class RotateWindow final : public ViewWindow {
public:
    Step open(WindowContext& ctx) override {
        if (!start(ctx, 224, 320)) return Step::close;
        origin = at_;
        draw_fmt(ctx, rotate_window, at_, 0);
        mark_choice(ctx, rotate_window, at_, settings_.rotated ? 1 : 0);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code < 1000 || code > 1002) return Step::keep;
        const bool before = settings_.rotated;
        // Code 1000 asks for the normal view, 1001 for the turned one, and 1002 flips whichever is
        // set.
        settings_.rotated = code == 1002 ? !before : code == 1001;
        begin_frame(ctx);
        if (settings_.rotated != before) ctx.set_map_view(view_, settings_);
        draw_fmt(ctx, rotate_window, at_, 0);
        mark_choice(ctx, rotate_window, at_, settings_.rotated ? 1 : 0);
        return Step::keep;
    }

    void close(WindowContext& ctx) override {
        begin_frame(ctx);
        // The view ends up unturned even if it was already turned when the window opened.
        if (!settings_.rotated) return;
        settings_.rotated = false;
        ctx.set_map_view(view_, settings_);
    }
};

// The level the active view shows down to, picked on the scale or turned with Alt + wheel;
// applied when the window closes.
class LevelWindow final : public ViewWindow {
public:
    Step open(WindowContext& ctx) override {
        if (!start(ctx, 96, 272)) return Step::close;
        start_level_ = settings_.level;
        // The grid below is placed in screen coordinates, so no window offset may be added to it.
        origin = {0, 0};
        draw_fmt(ctx, level_window, at_, 0);
        ui::HitEntry grid;
        // The cells report first_level_code plus their row, the range on_event checks for. A cell
        // is 7 high with a gap of 1, which gives the 8 pixel rows of draw_level_scale, and the
        // grid starts one pixel below the scale's top line.
        grid.kind = first_level_code - ui::grid_id_base;
        grid.flags = ui::swap_flags;
        grid.columns = 1;
        grid.rows = levels;
        grid.cell_width = 25;
        grid.cell_height = 7;
        grid.gap_y = 1;
        grid.grid_x = at_.x + 35;
        grid.grid_y = at_.y + 36;
        add_hits({grid, ui::HitEntry{}});
        draw_scale(ctx, at_);
        draw_mark(ctx, at_, settings_.level);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code >= first_level_code && code < first_level_code + levels) {
            // Rows count from the top but levels from the bottom: code 556 is level 15 and code
            // 571 is level 0.
            settings_.level = first_level_code + levels - 1 - code;
            draw_mark(ctx, at_, settings_.level);
        }
        return Step::keep;
    }

    std::optional<int> wheel_view_level(WindowContext& ctx, int delta) override {
        // Clamping keeps a large wheel step on the scale: level 14 with a delta of 3 stops at 15.
        settings_.level = std::clamp(settings_.level + delta, 0, levels - 1);
        draw_mark(ctx, at_, settings_.level);
        return settings_.level;
    }

    void close(WindowContext& ctx) override {
        begin_frame(ctx);
        // Going back to the starting level before closing counts as no change.
        if (settings_.level != start_level_) ctx.set_map_view(view_, settings_);
    }

private:
    int start_level_ = top_view_level;
};

} // namespace

std::string level_name(int level) {
    // Level 3 is the zero of the naming: level 0 is -3, level 2 is -1, level 3 is 00 and level 15
    // is 12.
    if (level < 3) return fmt::format("-{}", 3 - level);
    return fmt::format("{:02}", level - 3);
}

std::string level_height_label(int c) {
    if (c == 0) return "0";
    // Each step counts 4, padded to two digits: 2 gives "+ 8", -3 gives "-12" and 12 gives "+48".
    // Hundreds would be lost, so c must stay within 24 steps of zero.
    const int height = std::abs(c) * 4;
    std::string label(1, c > 0 ? '+' : '-');
    label += height >= 10 ? static_cast<char>('0' + height / 10 % 10) : ' ';
    label += static_cast<char>('0' + height % 10);
    return label;
}

std::int32_t panel_left_x(WindowContext& ctx, std::int32_t width) {
    // A right edge at 640 and a width of 240 give 352; a view too narrow for the panel puts it at
    // 0.
    const std::int32_t x = ctx.view_right_edge(ctx.active_view()) - width - 48;
    return x > 0 ? x : 0;
}

void recolour(ui::Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t from,
              std::uint8_t to) {
    render::Framebuffer8& fb = canvas.framebuffer();
    // The corners may come in either order, and clamping to the framebuffer keeps the row access
    // in range. Both corners are included.
    const std::int32_t left = std::max(0, std::min(x0, x1));
    const std::int32_t right = std::min(fb.width() - 1, std::max(x0, x1));
    const std::int32_t top = std::max(0, std::min(y0, y1));
    const std::int32_t bottom = std::min(fb.height() - 1, std::max(y0, y1));
    for (std::int32_t y = top; y <= bottom; ++y) {
        auto row = fb.row(y);
        for (std::int32_t x = left; x <= right; ++x)
            if (row[static_cast<std::size_t>(x)] == from) row[static_cast<std::size_t>(x)] = to;
    }
}

void mark_choice(WindowContext& ctx, std::uint32_t window, render::Point at, int chosen) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.windows == nullptr ||
        window >= desktop->resources.windows->windows.size())
        return;
    ui::CursorGuard hide(*desktop);
    // Drawing the window afresh removes the mark of an earlier choice before the new one is set.
    desktop->renderer.draw(desktop->canvas, window, at.x, at.y, window_options(ctx, *desktop));
    const auto& records = desktop->resources.windows->windows[window].records;
    std::uint64_t n = 0;
    for (const auto& r : records) {
        // Counted with the same test as in choice_highlight, so n names the same button there.
        if (!is_button_record(r)) continue;
        if (n == static_cast<std::uint64_t>(chosen)) {
            choice_highlight(desktop->canvas, desktop->resources.fonts, records, at, n);
        } else {
            const std::int32_t x = at.x + r.numbers[0];
            const std::int32_t y = at.y + r.numbers[1];
            const std::int32_t x1 = x + r.numbers[2] - 1;
            const std::int32_t y1 = y + r.numbers[3] - 1;
            recolour(desktop->canvas, x, y, x1, y1, chosen_fill, 11);
            recolour(desktop->canvas, x, y, x1, y1, chosen_text, 187);
        }
        ++n;
    }
}

void draw_level_scale(ui::Canvas& canvas, const formats::BitmapFont* font, std::int32_t x, std::int32_t y, int n) {
    canvas.fill_rect(x, y, x + 24, y + 8 * n, scale_fill);
    canvas.frame(x, y, x + 24, y + 8 * n, scale_ink);
    for (int i = 0; i < n; ++i) {
        const std::int32_t row = y + 8 * i;
        if (font != nullptr) {
            // The top row is level n - 1; with 16 rows the height labels run from 12 steps down to
            // -3, and the zero height stands at level 3.
            canvas.draw_text8(*font, level_height_label(n - 4 - i), x - 24, row + 2, scale_ink, false);
            canvas.draw_text8(*font, "L" + level_name(n - i - 1), x + 32, row + 2, scale_ink, false);
        }
        canvas.line(x - 28, row + 8, x - 4, row + 8, scale_fill);
        canvas.line(x, row + 8, x + 24, row + 8, scale_ink);
        canvas.line(x + 28, row + 8, x + 52, row + 8, scale_fill);
    }
}

void draw_level_mark(ui::Canvas& canvas, const formats::BitmapFont* font, render::Point text_at, render::Point bar_at,
                     int n, int level) {
    if (font != nullptr) {
        const std::string name = level_name(level);
        const auto rows = static_cast<std::int32_t>(font->cell_height());
        for (std::size_t j = 0; j < name.size(); ++j)
            canvas.draw_glyph(*font, static_cast<std::uint8_t>(name[j]), text_at.x + 8 * static_cast<std::int32_t>(j),
                              text_at.y, 12, rows, 14);
    }
    // e is the top of the level's row: with 16 levels, level 15 gives the bar's top and level 0
    // gives 120 below it. The part above e loses the fill, then e and below gain it. The second
    // pass must come last because both include row e. Swapping just these two colours leaves the
    // frame and lines alone, so the scale must be drawn first.
    const std::int32_t e = bar_at.y + 8 * (n - level - 1);
    recolour(canvas, bar_at.x, bar_at.y, bar_at.x + 24, e, chosen_fill, scale_fill);
    recolour(canvas, bar_at.x, e, bar_at.x + 24, bar_at.y + 8 * n, scale_fill, chosen_fill);
}

Step LevelPeek::open(WindowContext& ctx) {
    at = {panel_left_x(ctx, 96), 272};
    draw_scale_frame(ctx);
    return Step::keep;
}

void LevelPeek::draw_scale_frame(WindowContext& ctx) {
    origin = {0, 0};
    draw_fmt(ctx, level_window, at, 0);
    draw_scale(ctx, at);
}

void LevelPeek::set_level(WindowContext& ctx, int value) {
    // Relies on at from open. The clamped value is kept, so redraw can show it again.
    level = std::clamp(value, 0, levels - 1);
    draw_mark(ctx, at, level);
}

void LevelPeek::hide(WindowContext& ctx) {
    begin_frame(ctx);
}

void LevelPeek::redraw(WindowContext& ctx) {
    // The background kept for this window belongs to the earlier drawing, so it is dropped before
    // begin_frame and the new frame.
    if (ui::Desktop* desktop = ctx.desktop()) desktop->backgrounds.discard(static_cast<std::int32_t>(level_window));
    begin_frame(ctx);
    draw_scale_frame(ctx);
    set_level(ctx, level);
}

std::unique_ptr<GameWindow> factory::map_view_window(const WindowEntry& entry) {
    // Layout numbers without a case of their own end up at the codes window.
    switch (entry.layout_window) {
    case display_window:
        return std::make_unique<DisplayWindow>();
    case rotate_window:
        return std::make_unique<RotateWindow>();
    case level_window:
        return std::make_unique<LevelWindow>();
    case banner_window:
        return fast_forward_banner(entry);
    default:
        return codes_window(entry);
    }
}

} // namespace vlm::app
