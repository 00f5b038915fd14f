/*
 * Builds a six-row menu in memory, draws it near the view's right edge and holds a picked row
 * until closing. open fills layout_ and marks the row of the current overlay, on_event turns a row
 * code into a kind, and close hands that kind to the context. Row number, enum value and offset
 * from first_row_code are the same number throughout, so reordering one means reordering the
 * others.
 */
#include <algorithm>
#include <span>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/overlay_helpers.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/palette_match.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::int32_t overlay_menu_number = 2135;
constexpr int overlay_kinds = 6;
constexpr int legend_steps = 5;
constexpr std::uint16_t first_row_code = 1000;
// The menu's width plus the side panel left of the view's right edge.
constexpr std::int32_t right_margin = 246;
constexpr std::int32_t menu_top = 282;

// The overlay kinds in six rows with a five-step colour legend each; the pick applies when the
// menu closes.
class OverlayMenu final : public GameWindow {
public:
    Step open(WindowContext& ctx) override {
        VLM_LOG_SCOPE("OverlayMenu::open");
        if (ctx.session() == nullptr) return Step::close;
        current_ = ctx.overlay_kind();
        layout_.number = overlay_menu_number;
        layout_.width = 198;
        layout_.height = 120;
        const Language language = ctx.language();
        // Rows are appended, so layout_ must still be empty here, as it is in a new object from
        // the factory.
        for (int i = 0; i < overlay_kinds; ++i)
            layout_.records.push_back(
                fmt_record('c', {40, 18 * i + 6, 152, 17},
                           to_game_charset(overlay_long_name(static_cast<render::OverlayKind>(i), language))));
        const std::int32_t edge = ctx.view_right_edge(ctx.active_view());
        // With the edge at 800 the menu starts at x = 554; an edge below 246 would give a negative
        // x, so it stops at 0.
        at_ = {std::max(0, edge - right_margin), menu_top};
        origin = at_;
        draw_fmt(ctx, layout_, at_, 0);
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return Step::keep;
        ui::CursorGuard hide(*desktop);
        choice_highlight(desktop->canvas, desktop->resources.fonts, layout_.records, at_,
                         static_cast<std::uint64_t>(current_));
        if (const std::uint8_t* palette = ctx.current_palette()) {
            const std::span<const std::uint8_t, 768> colours(palette, 768);
            // Kind 0 has no legend, so row 0 stays bare. Boxes advance by 6 pixels: the fifth ends
            // at x = 35, left of the text at 40.
            for (int j = 1; j < overlay_kinds; ++j)
                for (int k = 0; k < legend_steps; ++k) {
                    const render::Rgb c =
                        render::overlay_colour(static_cast<render::OverlayKind>(j), static_cast<std::uint32_t>(k + 1));
                    desktop->canvas.fill_rect(at_.x + 6 * k + 6, at_.y + 18 * j + 8, at_.x + 6 * k + 11,
                                              at_.y + 18 * j + 20,
                                              render::nearest_palette_index(colours, c.r, c.g, c.b));
                }
        }
        return Step::keep;
    }

    Step on_event(WindowContext&, std::uint16_t code) override {
        // Codes 1000 to 1005 become kinds 0 to 5; other codes leave the menu open.
        if (code < first_row_code || code >= first_row_code + overlay_kinds) return Step::keep;
        chosen_ = static_cast<render::OverlayKind>(code - first_row_code);
        picked_ = true;
        return Step::close;
    }

    void close(WindowContext& ctx) override {
        begin_frame(ctx);
        // chosen_ starts out as a valid kind, so picked_ is what tells a pick from closing without
        // one.
        if (!picked_ || chosen_ == current_) return;
        VLM_LOG("app", info, "overlay menu: {}", static_cast<int>(chosen_));
        ctx.set_overlay(chosen_);
    }

private:
    formats::FmtWindow layout_;
    render::Point at_;
    render::OverlayKind current_ = render::OverlayKind::none;
    render::OverlayKind chosen_ = render::OverlayKind::none;
    bool picked_ = false;
};

} // namespace

namespace factory {
std::unique_ptr<GameWindow> overlay_menu(const WindowEntry&) {
    return std::make_unique<OverlayMenu>();
}
} // namespace factory

} // namespace vlm::app
