#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/fmt_renderer.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::app {

/// Colours of a chosen button: its fill and its text.
inline constexpr std::uint8_t chosen_fill = 203;
inline constexpr std::uint8_t chosen_text = 191;

/// A button of a window description: an 'A', 'B', 'C', 'I', 'b' or 'c' record with four numbers
/// and a width; button n (counted in record order from 0) gives the event code 1000 + n.
bool is_button_record(const formats::FmtRecord& record);
/// Button n's rectangle (x, y, width, height) relative to the window; none when there are fewer.
std::optional<render::Rect> button_record_rect(std::span<const formats::FmtRecord> records, std::uint64_t n);

/// Draws button `n` of a drawn window description as the chosen one: filled with 203, its text
/// and the labels inside it in 191. Buttons are the 'A', 'B', 'C', 'I', 'b' and 'c' records with a
/// width, counted from 0; nothing happens without the game font or without such a button.
void choice_highlight(ui::Canvas& canvas, const ui::FmtFonts& fonts, std::span<const formats::FmtRecord> records,
                      render::Point origin, std::uint64_t n);

/// Taking the pressed look off an area with the swap look turns every pressed-colour (183) pixel in
/// it back to the button colour, also the ones a window drew there itself. A window that draws 183
/// inside such an area asks this, while its frame runs with the look taken off, whether the area
/// under the pointer has changed since the last frame, and then draws its own colours again before
/// the look comes back on the new area.
class PressedAreaWatch {
public:
    /// Whether the swap-look area of `lists` (moved by `origin`) under `pointer` differs from the
    /// one of the last call; "no such area" counts as an area of its own.
    bool moved(const std::vector<std::vector<ui::HitEntry>>& lists, render::Point origin, render::Point pointer);

private:
    std::optional<render::Rect> last_;
};

} // namespace vlm::app
