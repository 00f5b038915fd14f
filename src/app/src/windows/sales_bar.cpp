/*
 * Draws a bar directly above the bottom panel with figures read from the live simulation state and
 * a chart of twelve values for one selected line. Opening starts at stage 1, a reopening takes the
 * old window off and draws the next taller one, and a reopening at stage 3 reports that the bar is
 * done. Full draws go through draw_all, which sets the position, clip and hit list that mark and
 * draw_figures depend on; a new day or a button press repaints only the figures. The two free
 * functions at the end bring 64-bit money into the 32-bit range the chart takes.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <vlm/app/finance_figures.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/month_chart.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>
#include <vlm/ui/screen_layout.hpp>

namespace vlm::app {

namespace {

// Indexed by stage; slot 0 stands for the closed bar, so bottom_inset gives 0 before opening and
// after closing.
constexpr std::array<std::int32_t, 4> stage_height{0, 32, 96, 144};
constexpr std::array<std::int32_t, 4> highest_line{0, 0, 9, 12};
constexpr std::uint32_t tens_signed = 0x10101;
constexpr std::uint32_t tens = 0x101;
constexpr std::int32_t glyph_rows = 14;

// The income or expenses of an account group (3 = the three summed) for one period entry, or
// their difference; in 64 bits before the 32-bit limit.
std::int64_t account(const sim::GameState& s, int period, int group, int kind, int i) {
    // A period's row holds the groups one after the other with twelve entries each, so group 2,
    // entry 5 is column 2 * 12 + 5 = 29.
    const auto row = [&](const auto& table, int g) {
        return std::int64_t{table[static_cast<std::size_t>(period)][static_cast<std::size_t>(g * 12 + i)]};
    };
    std::int64_t income = 0;
    std::int64_t expenses = 0;
    for (int g = 0; g < 3; ++g)
        if (group == 3 || group == g) {
            income += row(s.income, g);
            expenses += row(s.expenses, g);
        }
    return kind == 0 ? income : kind == 1 ? expenses : income - expenses;
}

// A bar along the bottom of the main map view with the company's figures and one chart line; it
// grows with each reopening and closes after the third.
class SalesBar final : public GameWindow {
public:
    // The stage has to be set before draw_all, which takes the window number and the height from
    // it.
    Step open(WindowContext& ctx) override {
        if (ctx.session() == nullptr || ctx.simulation() == nullptr) return Step::close;
        stage_ = 1;
        ctx.play_clip("TURNPAGE.VOC");
        return draw_all(ctx) ? Step::keep : Step::close;
    }

    // The old window must be taken off before the stage rises, because window_id follows the
    // stage: after the increment, take_off would ask for 71 while 70 is on screen. At stage 3 the
    // bar is left as it is, and its removal happens in close.
    bool on_reopen(WindowContext& ctx) override {
        ctx.play_clip("TURNPAGE.VOC");
        if (stage_ >= 3) return true;
        take_off(ctx);
        ++stage_;
        // Keeps series_ within the lines of the stage. The limit only grows with the stage, so a
        // line chosen earlier survives the reopening.
        series_ = std::min(series_, highest_line[static_cast<std::size_t>(stage_)]);
        if (!draw_all(ctx)) return true;
        // Comes after the stage change, so that bottom_inset already gives the new height, for
        // example 96 instead of 32.
        ctx.view_bounds_changed();
        return false;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (stage_ == 0 || code < 1000) return Step::keep;
        const int c = code - 1000;
        if (c <= highest_line[static_cast<std::size_t>(stage_)]) {
            mark(ctx, series_, false);
            series_ = c;
        } else if (stage_ == 3 && code >= 1013 && code <= 1015) {
            mark(ctx, 13 + period_, false);
            period_ = code - 1013;
        } else {
            return Step::keep;
        }
        mark(ctx, c, true);
        VLM_LOG("app", debug, "sales bar: series {} period {}", series_, period_);
        draw_figures(ctx);
        return Step::keep;
    }

    // The window comes off while stage_ still names it; with stage 0 the id would be 69.
    void close(WindowContext& ctx) override {
        take_off(ctx);
        stage_ = 0;
    }

    void on_day(WindowContext& ctx) override {
        if (stage_ != 0 && drawn_) draw_figures(ctx);
    }
    void redraw(WindowContext& ctx) override { draw_again(ctx); }
    void on_views_changed(WindowContext& ctx) override { draw_again(ctx); }
    // The bar reaches over the second and third panels' columns: a panel drawn again there (the
    // dual view switched on, a stage or the split changed) is covered by the bar again.
    void on_panel_drawn(WindowContext& ctx, int view) override {
        if (view != 0) draw_again(ctx);
    }
    // The map matters only when it reaches below the bar's top edge; otherwise its redraw has left
    // the bar untouched.
    void on_map_redrawn(WindowContext& ctx) override {
        const render::Rect map = ctx.map_area();
        if (position_.y < map.y + map.height) draw_again(ctx);
    }
    // The rectangle has a width while the clip has inclusive edges, hence the mix of <= and >. A
    // rectangle with x 0 and width 32 ends at column 31 and does not touch a clip starting at 32.
    void on_map_rect_redrawn(WindowContext& ctx, render::Rect rect) override {
        const bool overlaps = rect.x <= clip_.right && rect.x + rect.width > clip_.left && rect.y <= clip_.bottom &&
                              rect.y + rect.height > clip_.top;
        if (overlaps) on_map_redrawn(ctx);
    }

    bool is_modal() const override { return false; }
    bool affects_view_bounds() const override { return true; }
    int bottom_inset() const override { return stage_height[static_cast<std::size_t>(stage_)]; }
    std::vector<render::Rect> covered_rects() const override {
        if (stage_ == 0 || !drawn_ || visible_.width <= 0 || visible_.height <= 0) return {};
        return {visible_};
    }

private:
    // Stages 1 to 3 are drawn as windows 70 to 72.
    std::uint32_t window_id() const { return static_cast<std::uint32_t>(stage_ + 69); }

    // Needs stage_ and position_ as the last draw left them, so it has to run before either is
    // changed.
    void take_off(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (drawn_ && desktop != nullptr)
            desktop->close_window(static_cast<std::int32_t>(window_id()), position_.x, position_.y);
        drawn_ = false;
        begin_frame(ctx);
    }

    // The callers report that the screen around or beneath the bar was redrawn, so the background
    // kept for this window is discarded instead of being put back over newer pixels. If the new
    // draw fails, drawn_ stays false, and day ticks and redraw calls pass the bar by until a
    // reopening draws it.
    void draw_again(WindowContext& ctx) {
        if (stage_ == 0 || !drawn_) return;
        if (ui::Desktop* desktop = ctx.desktop()) desktop->backgrounds.discard(static_cast<std::int32_t>(window_id()));
        drawn_ = false;
        draw_all(ctx);
    }

    // Lays the bar out so that its last row is the one above the bottom panel: with the panel at y
    // 448, stage 2 starts at 448 - 96 = 352 and the clip ends at 447. Callers arrive with drawn_
    // false, so a failed draw leaves nothing recorded for take_off to close.
    bool draw_all(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return false;
        const ui::Extension layout = ui::layout_extension(desktop->canvas.framebuffer().size(), ctx.panel_stage());
        const std::int32_t height = stage_height[static_cast<std::size_t>(stage_)];
        const std::int32_t a = layout.bottom_bar.y;
        const std::int32_t b = layout.report_window_x - 32;
        position_ = {b + 32, a - height};
        clip_ = {32, a - height, layout.satellite_x - 1, a - 1};
        ui::FmtDrawOptions options = window_options(ctx, *desktop);
        options.first_id = 0;
        // With a zero origin the hit areas are in screen coordinates, which lets mark use them
        // directly as framebuffer positions; the window's own origin is zeroed below to match.
        options.hit_origin = render::Point{0, 0};
        options.clip = clip_;
        options.text_limits = std::pair{clip_.left, clip_.right};
        begin_frame(ctx);
        ui::DrawnWindow drawn;
        try {
            const ui::CursorGuard hidden(*desktop);
            drawn = desktop->open_window(window_id(), position_.x, position_.y, options);
        } catch (const formats::FormatError& error) {
            VLM_LOG("app", error, "sales bar: R9.FMT window {} cannot be drawn: {}", window_id(),
                    log::printable(error.what(), 4096));
            return false;
        }
        const std::int32_t x0 = std::max(drawn.x, clip_.left);
        const std::int32_t y0 = std::max(drawn.y, clip_.top);
        const std::int32_t x1 = std::min(drawn.x + drawn.width - 1, clip_.right);
        const std::int32_t y1 = std::min(drawn.y + drawn.height - 1, clip_.bottom);
        // Both corners are inclusive, so the size needs the + 1: columns 32 to 639 are 608 wide.
        // Without an overlap the rectangle stays empty, and covered_rects then reports nothing.
        visible_ = x1 >= x0 && y1 >= y0 ? render::Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1} : render::Rect{};
        // The copy for mark has to be taken before the list is moved into add_hits.
        hits_ = drawn.hits;
        origin = {0, 0};
        add_hits(std::move(drawn.hits));
        drawn_ = true;
        // A selection exists only as recoloured pixels, so each full draw has to apply it again.
        mark(ctx, series_, true);
        if (stage_ == 3) mark(ctx, 13 + period_, true);
        draw_figures(ctx);
        return true;
    }

    // Swaps 11 with 203 and 187 with 191 over button n, inside the clip's columns.
    void mark(WindowContext& ctx, int n, bool on) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        render::Framebuffer8& frame = desktop->canvas.framebuffer();
        for (const ui::HitEntry& h : hits_) {
            // An entry of kind 0 ends the list.
            if (h.kind == 0) break;
            if (h.id != static_cast<std::uint32_t>(1000 + n)) continue;
            for (std::int32_t y = h.y0; y <= h.y1; ++y)
                for (std::int32_t x = std::max(h.x0, clip_.left); x <= std::min(h.x1, clip_.right); ++x) {
                    if (!frame.contains({x, y})) continue;
                    const std::uint8_t c = frame.at({x, y});
                    // The direction depends on the flag, so marking a marked button again changes
                    // nothing, where a plain two-way swap would undo the mark.
                    const std::uint8_t swapped = on ? (c == 11    ? 203
                                                       : c == 187 ? 191
                                                                  : c)
                                                    : (c == 203   ? 11
                                                       : c == 191 ? 187
                                                                  : c);
                    frame.set({x, y}, swapped);
                }
        }
    }

    void draw_figures(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        const sim::Simulation* sim = ctx.simulation();
        if (desktop == nullptr || sim == nullptr || stage_ == 0) return;
        const ui::CursorGuard hidden(*desktop);
        ui::Canvas& canvas = desktop->canvas;
        // Clip and text limits belong to the shared canvas. Both are reset at the end, and the
        // early returns come before they are set.
        canvas.set_clip(clip_);
        canvas.set_text_limits(clip_.left, clip_.right);
        const sim::GameState& s = sim->state;
        const auto [x, y] = position_;
        if (const formats::BitmapFont* font = desktop->resources.fonts.large16) {
            const auto number = [&](std::int64_t value, std::int32_t at_x, std::int32_t at_y, int width,
                                    std::uint32_t flags) {
                ui::draw_number(canvas, *font, value, at_x, at_y, width, ui::NumberStyle::from_word(flags), glyph_rows);
            };
            number(s.cash, x + 240, y + 14, 14, tens_signed);
            number(s.loans_total, x + 392, y + 14, 14, tens_signed);
            // A negative tax figure is shown as 0.
            number(std::max(s.tax_due, 0), x + 544, y + 14, 13, tens_signed);
            if (stage_ >= 2)
                for (int g = 0; g < 3; ++g) {
                    // Group lines are 19 pixels apart at 38, 57 and 76; the sum of stage 3
                    // continues the step at 95.
                    const std::int32_t line = y + 38 + 19 * g;
                    number(limit32(account(s, period_, g, 0, 0)), x + 240, line, 14, tens);
                    number(limit32(account(s, period_, g, 1, 0)), x + 392, line, 14, tens);
                    number(limit32(account(s, period_, g, 2, 0)), x + 544, line, 14, tens_signed);
                }
            if (stage_ == 3) {
                number(limit32(account(s, period_, 3, 0, 0)), x + 240, y + 95, 14, tens);
                number(limit32(account(s, period_, 3, 1, 0)), x + 392, y + 95, 14, tens);
                number(limit32(account(s, period_, 3, 2, 0)), x + 544, y + 95, 14, tens_signed);
            }
        }
        // Cash history is 64-bit and scaled as a whole by chart_values, while account lines are
        // limited entry by entry.
        std::array<std::int32_t, 12> values{};
        if (series_ == 0) {
            values = chart_values(std::span<const std::int64_t, 12>(s.cash_hist[static_cast<std::size_t>(period_)]));
        } else {
            const int group = (series_ - 1) / 3;
            const int kind = (series_ - 1) % 3;
            for (int i = 0; i < 12; ++i)
                values[static_cast<std::size_t>(i)] = limit32(account(s, period_, group, kind, i));
        }
        chart::redraw_chart(canvas, desktop->resources.fonts.small8, x + 18, y + 11, stage_ - 1, values);
        if (stage_ == 3) {
            // Paints over the previous label first, because the labels differ in length and a
            // longer one would show beside a shorter one.
            canvas.fill_rect(x + 8, y + 129, x + 62, y + 134, 191);
            if (const formats::BitmapFont* small = desktop->resources.fonts.small8) {
                static constexpr std::array<std::string_view, 3> de{"12 TAGE", "12 MONATE", "12 JAHRE"};
                static constexpr std::array<std::string_view, 3> en{"12 DAYS", "12 MONTHS", "12 YEARS"};
                // Each letter less moves the start 4 pixels right: nine letters at 10, eight at
                // 14, seven at 18. The labels of a period are equally long in both languages, so
                // one table serves both.
                static constexpr std::array<std::int32_t, 3> offsets{18, 10, 14};
                const auto p = static_cast<std::size_t>(period_);
                // The label belongs to the bar's window: it reads in the language that window is drawn in.
                const bool german = ctx.text_language(window_id()) == Language::de;
                canvas.draw_text(*small, german ? de[p] : en[p], x + offsets[p], y + 129, 187, false);
            }
        }
        canvas.reset_clip();
        canvas.reset_text_limits();
    }

    // 0 while closed, otherwise 1 to 3; it indexes the tables above and gives the window number.
    int stage_ = 0;
    int series_ = 0;
    int period_ = 0;
    // Tells whether the bar is on screen, separately from the stage: it is false between taking a
    // window off and the next successful draw.
    bool drawn_ = false;
    render::Point position_;
    ui::ClipRect clip_;
    render::Rect visible_;
    std::vector<ui::HitEntry> hits_;
};

} // namespace

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
std::int32_t limit32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Values that all fit into 32 bits are returned unchanged. Otherwise one power of ten divides all
// twelve, which keeps their proportions: with a largest magnitude of 25,000,000,000 the divisor
// becomes 100, giving 250,000,000, and 5,000 in the same row becomes 50.
std::array<std::int32_t, 12> chart_values(std::span<const std::int64_t, 12> values) {
    std::uint64_t largest = 0;
    for (const std::int64_t v : values) {
        // Unsigned: the magnitude of the 64-bit minimum has no signed form.
        const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        largest = std::max(largest, magnitude);
    }
    // Tested apart from the loop's threshold, so that a row peaking at 1,500,000,000 stays exact.
    const bool fits = std::all_of(values.begin(), values.end(), [](std::int64_t v) { return limit32(v) == v; });
    std::uint64_t divisor = 1;
    if (!fits)
        while (largest / divisor > 1'000'000'000u)
            divisor *= 10;
    std::array<std::int32_t, 12> out{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint64_t magnitude =
            values[i] < 0 ? 0 - static_cast<std::uint64_t>(values[i]) : static_cast<std::uint64_t>(values[i]);
        // Dividing the magnitude rounds both signs toward zero. The cast cannot overflow: a
        // magnitude of 2^63 does not fit 32 bits, so it has already been divided down to
        // 922,337,203.
        const auto scaled = static_cast<std::int64_t>(magnitude / divisor);
        out[i] = limit32(values[i] < 0 ? -scaled : scaled);
    }
    return out;
}

namespace factory {

std::unique_ptr<GameWindow> sales_bar(const WindowEntry&) {
    return std::make_unique<SalesBar>();
}

} // namespace factory

} // namespace vlm::app
