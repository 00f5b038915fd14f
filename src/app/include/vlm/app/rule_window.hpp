#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/app/rule_page.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {

/// Where a row lies on the list picture.
struct RuleCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool heading = false;
};

/// One rule page shown as a modal window: rows in two columns on a tall list picture scrolled in
/// a view, the legend under it and the bottom buttons.
class RuleWindow {
public:
    enum Action : std::uint8_t { nothing = 0, handled = 1, close = 2 };

    static constexpr std::int32_t code_all_off = 1032;
    static constexpr std::int32_t code_ok = 1033;
    static constexpr std::int32_t code_all_on = 1034;
    static constexpr std::int32_t code_up = 1100;
    static constexpr std::int32_t code_down = 1101;
    static constexpr std::int32_t code_rows = 2000;

    explicit RuleWindow(RulePage& page);

    void refresh();
    render::Size fit(render::Size canvas);
    std::vector<ui::HitEntry> draw(ui::Desktop& desktop, render::Point at);
    Action click(std::int32_t code);
    bool hover(std::int32_t code);
    bool key(char16_t c);
    bool scroll_by(std::int32_t steps);
    /// Follows a drag of the scroll column's thumb; whether the window must be drawn again.
    bool drag(const ui::InputRouter& input, render::Point at);
    std::vector<std::string> legend() const;
    std::vector<std::string> row_lines(std::int32_t row) const;

    render::Size size_for(render::Size canvas) const;
    std::int32_t fixed_height() const { return static_cast<std::int32_t>(legend_room) * 10 + 68; }
    std::int32_t max_scroll() const;
    void set_scroll(std::int64_t offset);
    void scroll_rows(std::int32_t n);
    void scroll_to(std::int32_t row);
    void pin(std::int32_t row);
    std::int32_t row_at(std::int32_t code) const;
    /// The label box, the ON button (or value field) and the OFF button, clipped to the view.
    std::array<render::Rect, 3> row_rects(std::int32_t row) const;
    render::Rect button_rect(std::int32_t code) const;
    void paint_list(const ui::FmtFonts& fonts);
    bool selectable(std::int32_t row) const;

    RulePage* page;
    std::size_t legend_room;
    std::vector<RuleRow> rows;
    std::vector<RuleCell> cells;
    std::int32_t content_height = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t view_height = 0;
    bool scrolls = false;
    ui::ScrollGeometry column_rects; ///< all zero while the list does not scroll
    ui::ScrollColumn column;
    bool thumb_pressed = false;
    std::int32_t scroll = 0;
    std::int32_t hovered = -1;
    std::int32_t pinned = -1;
    std::int32_t selected = -1;
    render::Framebuffer8 picture;
    const std::uint8_t* palette = nullptr; ///< 256 RGB triples that tint locked rows; null greys them
    std::int32_t panel_stage = 3;          ///< the main panel's stage, which sets the frame's corner style
};

/// Each pixel of the rectangle not of colour k becomes the palette entry nearest to the mix of
/// entry k (weight 1 − keep) and its own colour (weight keep).
void tint_rect(ui::Canvas& canvas, render::Rect r, std::uint8_t k, const std::uint8_t* palette, double keep);

} // namespace vlm::app
