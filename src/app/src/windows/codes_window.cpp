/*
 * Shows two numbers on a picture and has the audio service speak them on request. open works out
 * both numbers, draws the picture and registers the click areas; on_event compares incoming codes
 * with the ones given to those areas. close removes the picture only if open got as far as showing
 * it, at the same offset that open used.
 */
#include <memory>
#include <string>

#include <fmt/format.h>

#include <vlm/app/audio/audio_sink.hpp>
#include <vlm/app/display_windows.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::int32_t picture_id = 108;
constexpr std::uint8_t figure_colour = 187;
constexpr std::uint16_t say_id = 7;
constexpr std::uint16_t say_code = 8;
constexpr std::uint16_t close_code = 9;

// The machine I.D. and the running game's result code on the original's picture, with buttons
// that read either aloud; both are worked out once when the window opens.
class CodesWindow final : public GameWindow {
public:
    Step open(WindowContext& ctx) override {
        VLM_LOG_SCOPE("CodesWindow::open", "");
        at_ = ctx.centre_origin();
        id_ = codes_id(static_cast<std::uint32_t>(ctx.machine_number()));
        code_ = online_result_code(ctx);
        VLM_LOG("app", info, "CODES: I.D. {:05}, code {:08}", id_, code_);
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return Step::close;
        ui::CursorGuard hide(*desktop);
        // Until this succeeds shown_ stays false, so close does not remove a picture that was
        // never drawn.
        if (!desktop->draw_picture("ONLINE.256", at_.x + 170, at_.y + 150, picture_id)) return Step::close;
        shown_ = true;
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        // A missing font drops the figures but not the window. Leading zeros fill the field, so 42
        // shows as 00042.
        if (font != nullptr)
            desktop->canvas.draw_text(*font, fmt::format("{:05}", id_), at_.x + 337, at_.y + 227, figure_colour, false);
        // Drawn before the second number, so it cannot cover it.
        desktop->draw_picture("SELECT.256", at_.x + 253, at_.y + 293, -1);
        if (font != nullptr)
            desktop->canvas.draw_text(*font, fmt::format("{:08}", code_), at_.x + 330, at_.y + 299, figure_colour,
                                      false);
        // The boxes from corners already include at_, so the origin must be zero or the place
        // would be added twice.
        origin = {0, 0};
        add_hits({hit_box(say_id, corners(462, 224, 515, 246)), hit_box(say_code, corners(462, 292, 515, 314)),
                  hit_box(close_code, corners(313, 356, 393, 377)), ui::HitEntry{}});
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code == close_code) return Step::close;
        // Without an audio service the click has no effect and the window stays open.
        if (code == say_id || code == say_code)
            if (audio::AudioService* audio = ctx.audio())
                audio->say_number(static_cast<int>(code == say_id ? id_ : code_));
        return Step::keep;
    }

    void close(WindowContext& ctx) override {
        if (shown_)
            if (ui::Desktop* desktop = ctx.desktop()) desktop->close_window(picture_id, at_.x + 170, at_.y + 150);
        shown_ = false;
        GameWindow::close(ctx);
    }

private:
    // A box from its corners relative to the window's place, both corners inside.
    render::Rect corners(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const {
        // The added 1 counts the far corner: 462 to 515 is 54 pixels wide and 224 to 246 is 23
        // high.
        return {at_.x + x0, at_.y + y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    render::Point at_;
    std::uint32_t id_ = 0;
    std::uint32_t code_ = 0;
    bool shown_ = false;
};

} // namespace

std::unique_ptr<GameWindow> factory::codes_window(const WindowEntry&) {
    return std::make_unique<CodesWindow>();
}

} // namespace vlm::app
