/*
 * Keeps a banner with the speed multiplier on screen as a window that is not modal. open draws
 * both parts through draw_fmt and remembers whether there was a multiplier to show; from then on
 * the map redraw and a repeated opening paint directly with a renderer at the place open stored.
 * If the multiplier text was empty at first, later calls leave the label out as well.
 */
#include <memory>
#include <string>

#include <vlm/app/game_window.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t banner_window = 27;
constexpr std::int32_t label_number = 2134;
constexpr render::Point banner_offset{152, 208};
constexpr render::Point label_offset{148, 44};

formats::FmtWindow label_window(std::int32_t number, const std::string& text) {
    formats::FmtWindow window;
    window.number = number;
    window.width = 56;
    window.height = 40;
    window.records.push_back(fmt_record('D', {8, 10, 40, 20}, text));
    return window;
}

// The fast-forward banner over the map with the time multiplier beside it; it stays while fast
// forward runs and shows a raised multiplier when it is opened again.
class FastForwardBanner final : public GameWindow {
public:
    Step open(WindowContext& ctx) override {
        const render::Point centre = ctx.centre_origin();
        // A centre origin of (0, 0) puts the banner at (152, 208) and the label at (300, 252).
        at_ = {centre.x + banner_offset.x, centre.y + banner_offset.y};
        origin = at_;
        draw_fmt(ctx, banner_window, at_, 0);
        const std::string text = ctx.turbo_text();
        if (!text.empty()) {
            draw_fmt(ctx, label_window(label_number, text), {at_.x + label_offset.x, at_.y + label_offset.y}, 0);
            shown_ = true;
        }
        return Step::keep;
    }
    bool is_modal() const override { return false; }

    void on_map_redrawn(WindowContext& ctx) override {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        {
            // The inner block ends this cursor guard before draw_turbo_label creates its own.
            ui::CursorGuard hide(*desktop);
            desktop->renderer.draw(desktop->canvas, banner_window, at_.x, at_.y, window_options(ctx, *desktop));
        }
        draw_turbo_label(ctx);
    }

    bool on_reopen(WindowContext& ctx) override {
        draw_turbo_label(ctx);
        return false;
    }

private:
    void draw_turbo_label(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        const std::string text = ctx.turbo_text();
        if (desktop == nullptr || !shown_ || text.empty()) return;
        ui::CursorGuard hide(*desktop);
        formats::R9Fmt single;
        // A one-window layout lets the ordinary renderer draw the label as window 0. single must
        // live until the draw is over, since the renderer is given a pointer to it.
        single.windows.push_back(label_window(0, text));
        const ui::FmtRenderer one{&single, desktop->resources.fonts, desktop->resources.tiles};
        one.draw(desktop->canvas, 0, at_.x + label_offset.x, at_.y + label_offset.y, window_options(ctx, *desktop));
    }

    render::Point at_;
    bool shown_ = false;
};

} // namespace

std::unique_ptr<GameWindow> factory::fast_forward_banner(const WindowEntry&) {
    return std::make_unique<FastForwardBanner>();
}

} // namespace vlm::app
