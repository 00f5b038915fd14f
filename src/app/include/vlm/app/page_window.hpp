#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/keymap.hpp>
#include <vlm/app/language.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {

/// What the help, message log and key bindings windows share: each draws straight onto the
/// desktop under a background of its own and scrolls a list of rows by keys, wheel and a scroll
/// column.
namespace page {

/// Saves the pixels under the rectangle with the pointer and the pressed look taken off; whether
/// a slot was free.
bool save_under(ui::Desktop& desktop, std::int32_t id, render::Rect r);
/// Puts the pixels saved under `id` back at (x, y).
void restore_under(ui::Desktop& desktop, std::int32_t id, std::int32_t x, std::int32_t y);
/// A closing page keeps the click that closed it: the mouse buttons count as let go, so that the
/// screen below, whose map areas act while a button is held, takes no press or right click from a
/// button still down. The next press counts again.
void use_up_buttons(ui::Desktop& desktop);

/// No modifier key is held.
bool plain(const ui::KeyInput& key);
/// Escape or Delete without a modifier key.
bool plain_close(const ui::KeyInput& key);
/// How far a navigation key moves the first row of a list of `total` rows with `visible` places:
/// the arrows by one, the page keys by a page less one row (at least one), Home and End to the
/// ends. None for any other key.
std::optional<std::int64_t> scroll_delta(const ui::KeyInput& key, std::uint64_t visible, std::uint64_t total);
/// The first row after moving `top` by `delta`, kept inside 0 .. total - visible.
std::uint64_t clamped_top(std::uint64_t top, std::int64_t delta, std::uint64_t visible, std::uint64_t total);

/// The scroll column's pointer step: the move its thumb or track asks for (0 for none); the caller
/// scrolls by it and then calls `thumb`.
std::int64_t column_delta(ui::ScrollColumn& column, const ui::Desktop& desktop, render::Point origin,
                          const ui::ScrollGeometry& geometry, std::uint64_t top, std::uint64_t visible,
                          std::uint64_t total);
void thumb(ui::ScrollColumn& column, ui::Desktop& desktop, render::Point origin, const ui::ScrollGeometry& geometry,
           std::uint64_t top, std::uint64_t visible, std::uint64_t total);
/// Appends the column's arrows to the hit list and draws it.
void draw_column(ui::Desktop& desktop, std::vector<ui::HitEntry>& hits, render::Point origin,
                 const ui::ScrollGeometry& geometry, std::uint16_t up, std::uint16_t down, std::uint64_t top,
                 std::uint64_t visible, std::uint64_t total, const ui::ScrollColumn& column);

/// One poll of the desktop with the window's own hit list; the event word.
std::uint16_t poll(ui::Desktop& desktop, render::Point origin, const std::vector<ui::HitEntry>& hits);

/// A button's hit entry relative to the window.
ui::HitEntry button_hit(std::uint32_t id, render::Rect r, std::uint16_t flags = ui::swap_flags);
/// A one-pixel horizontal rule from x0 to x1 inclusive.
void rule(ui::Canvas& canvas, std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint8_t colour);
/// The font of a window's hint lines: the game font ("ASC16L.M16"), or the desktop's hint font,
/// the small 8-pixel font "ASC08S.M08" (6 pixels a character, 3 a blank).
enum class HintFont { game, hint };
/// Hint lines 11 pixels apart, clipped to the window's rectangle (nothing without the font).
void draw_hints(ui::Desktop& desktop, render::Point at, const std::vector<std::string>& lines, HintFont font,
                render::Rect window);

/// The closing hint of a window that the action's key also closes: the given text, or, when the
/// player gave the action a key of their own, the text built around that key's name. Already in
/// the game character set and upper case.
std::string close_hint(KeyAction action, Language language, std::string_view fixed_de, std::string_view fixed_en);

} // namespace page
} // namespace vlm::app
