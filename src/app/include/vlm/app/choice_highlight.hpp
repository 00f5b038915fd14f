#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/fmt_renderer.hpp>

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

} // namespace vlm::app
