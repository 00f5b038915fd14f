#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <vlm/app/game_window.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/canvas.hpp>

namespace vlm::app {

struct WindowEntry;

/// The map levels a view shows down to: 0..15, level 3 the ground.
inline constexpr int top_view_level = 15;

/// "-3", "-2", "-1" for levels 0..2, else the two digits of level − 3 ("00" .. "12").
std::string level_name(int level);
/// The height label of a scale row whose level lies `c` levels above the ground: "0", else a sign,
/// the tens digit of |c| × 4 (a blank for none) and its units digit ("+48", "+ 4", "- 4", "-12").
std::string level_height_label(int c);
/// The left edge of a window `width` wide beside the active view's right panel; 0 when that is
/// not positive.
std::int32_t panel_left_x(WindowContext& ctx, std::int32_t width);
/// Every pixel of colour `from` in the rectangle (corners included, clipped to the canvas) becomes `to`.
void recolour(ui::Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t from,
              std::uint8_t to);
/// Draws description window `window` again at `at` and marks its button `chosen` as the chosen one;
/// every other button loses the chosen look.
void mark_choice(WindowContext& ctx, std::uint32_t window, render::Point at, int chosen);
/// The scale of `n` levels at (x, y): the bar box, a height label left and a level name right of
/// each row, and the row lines. The font may be null: then no texts.
void draw_level_scale(ui::Canvas& canvas, const formats::BitmapFont* font, std::int32_t x, std::int32_t y, int n);
/// The level's name at `text_at` and the bar filled from the level's row down to the bottom.
void draw_level_mark(ui::Canvas& canvas, const formats::BitmapFont* font, render::Point text_at, render::Point bar_at,
                     int n, int level);

/// The level scale shown without a window of its own while the player turns the level with
/// Alt + wheel; the game application opens, updates, hides and redraws it.
class LevelPeek final : public GameWindow {
public:
    Step open(WindowContext& ctx) override;
    bool is_modal() const override { return false; }
    /// Shows `level` kept within 0..15.
    void set_level(WindowContext& ctx, int level);
    /// Takes the scale off the screen before the map under it is drawn again.
    void hide(WindowContext& ctx);
    /// Draws the scale again over the newly drawn map.
    void redraw(WindowContext& ctx) override;

    render::Point at;
    int level = top_view_level;

private:
    void draw_scale_frame(WindowContext& ctx);
};

namespace factory {
/// By the row's description window: 20 the display size, 21 the rotation, 22 the level, 27 the
/// fast-forward banner, any other the codes window.
std::unique_ptr<GameWindow> map_view_window(const WindowEntry& entry);
/// The machine I.D. and the running game's result code, both readable aloud.
std::unique_ptr<GameWindow> codes_window(const WindowEntry& entry);
} // namespace factory

} // namespace vlm::app
