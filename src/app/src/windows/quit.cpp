/*
 * Shows the quit confirmation and, where it applies, draws one more row under it that leads back
 * to the title screen. Opening fetches the System services, places the window and decides whether
 * the row exists; the event handler relies on both results. The row is painted over the desktop,
 * so its background is saved before the first painting and put back on closing. A single flag
 * remembers that the unsaved warning was shown, and it changes both the row's look and what the
 * next click does.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t quit_window = 13;
constexpr render::Size window_size{192, 64};
constexpr std::uint16_t quit_item = 167;
constexpr std::int32_t row_height = 9;
constexpr std::int32_t row_background_id = 206;
constexpr std::uint16_t menu_code = 1001;

// Ends the program; outside Classic with a game running a row below it ends the game to the title
// screen instead, asking once more when the game is unsaved.
class QuitWindow final : public GameWindow {
public:
    Step open(WindowContext& ctx) override {
        services_ = ctx.system_services();
        if (services_ == nullptr) {
            VLM_LOG("app", error, "quit window: the app offers no System services");
            return Step::close;
        }
        position_ = services_->menu_anchor(quit_item, window_size);
        menu_row_ = ctx.session() != nullptr && !services_->settings().modern.classic;
        const ui::Desktop* desktop = ctx.desktop();
        // The row reaches 9 pixels below the window, so the anchor is moved up until both fit: on
        // a canvas 480 high the top is at most 480 - 64 - 9 = 407.
        if (menu_row_ && desktop != nullptr)
            position_.y =
                std::min(position_.y, desktop->canvas.framebuffer().height() - window_size.height - row_height);
        services_->cover_title();
        origin = position_;
        draw_fmt(ctx, quit_window, position_, 0);
        if (!menu_row_) return Step::keep;
        draw_menu_row(ctx);
        // The area is relative to the window and matches the rectangle that draw_menu_row() fills;
        // the two have to change together.
        add_hits(
            {ui::HitEntry::area(ui::HitKind::window_rect, menu_code, 8, 46, 182, 63, ui::swap_flags), ui::HitEntry{}});
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code == 1000) {
            VLM_LOG("app", info, "quit confirmed");
            services_->request_quit();
            return Step::close;
        }
        if (code != menu_code || !menu_row_) return Step::keep;
        // The first click on an unsaved game sets the flag and redraws the row as a warning. The
        // second finds the flag set, skips this block and leaves for the title screen.
        if (!unsaved_warned_ && services_->game_modified()) {
            unsaved_warned_ = true;
            VLM_LOG("app", info, "main menu: the game is unsaved, asking once more");
            draw_menu_row(ctx);
            return Step::keep;
        }
        VLM_LOG("app", info, "main menu confirmed");
        services_->return_to_title();
        return Step::close;
    }

    // The warned row is filled with the pressed colour, which the pressed look takes away when it
    // leaves the row.
    void on_poll(WindowContext& ctx) override {
        const ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        // moved() stands first so that the watch is asked on each poll, even before the warning;
        // with the operands swapped it would miss the pointer's earlier moves.
        if (press_watch_.moved(hit_lists(), origin, desktop->input.pointer) && unsaved_warned_) draw_menu_row(ctx);
    }

    void close(WindowContext& ctx) override {
        GameWindow::close(ctx);
        ui::Desktop* desktop = ctx.desktop();
        // Nothing is restored unless a save succeeded, so a window without the row leaves the
        // desktop's saved background alone.
        if (!row_saved_ || desktop == nullptr) return;
        ui::CursorGuard hide(*desktop);
        desktop->backgrounds.restore(desktop->canvas, row_background_id, position_.x, position_.y + window_size.height);
        row_saved_ = false;
    }

private:
    void draw_menu_row(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        ui::CursorGuard hide(*desktop);
        const std::int32_t x = position_.x;
        const std::int32_t y = position_.y;
        // Saved once, before anything is painted. A second save on the redraw would capture the
        // row itself, and closing would then leave it on the screen.
        if (!row_saved_)
            row_saved_ = desktop->backgrounds.save(desktop->canvas, row_background_id, x, y + window_size.height,
                                                   window_size.width, row_height);
        ui::Canvas& canvas = desktop->canvas;
        // The fill starts at the window's own last line, y + 63, to join the row to it; the 9
        // lines from y + 64 to y + 72 are the saved ones.
        canvas.fill_rect(x, y + 63, x + 191, y + 72, 187);
        canvas.fill_rect(x + 1, y + 63, x + 190, y + 71, 15);
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        if (font == nullptr) return;
        const std::string text = unsaved_warned_ ? builtin_text(Text::main_menu_unsaved, ctx.language())
                                                 : "<" + builtin_text(Text::main_menu, ctx.language()) + ">";
        const std::uint8_t colour = unsaved_warned_ ? 183 : 11;
        canvas.fill_rect(x + 8, y + 46, x + 182, y + 63, colour);
        canvas.frame(x + 8, y + 46, x + 182, y + 63, colour);
        // The button is 175 pixels wide and a character 8. Eleven characters leave 87, so the text
        // starts 43 pixels in; a text that leaves 3 or less starts 1 pixel in.
        const auto m = static_cast<std::int32_t>(175 - 8 * static_cast<std::int64_t>(text.size()));
        canvas.draw_text(*font, text, x + 8 + (m > 3 ? m / 2 : 1), y + 48, 187, false);
    }

    SystemServices* services_ = nullptr;
    render::Point position_;
    bool menu_row_ = false;
    bool row_saved_ = false;
    bool unsaved_warned_ = false;
    PressedAreaWatch press_watch_;
};

} // namespace

std::unique_ptr<GameWindow> factory::quit_window(const WindowEntry&) {
    return std::make_unique<QuitWindow>();
}

} // namespace vlm::app
