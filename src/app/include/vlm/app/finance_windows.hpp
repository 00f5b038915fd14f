#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/render/geometry.hpp>
#include <vlm/ui/hit_list.hpp>

#include <vlm/app/language.hpp>

namespace vlm::ui {
class Canvas;
class Desktop;
} // namespace vlm::ui

namespace vlm::app {

/// A date as the finance windows show it: German "{dd} {MON} J {yyy}", English "Y {yyy} {MON} {dd}";
/// "???" for a month outside 1..12.
std::string finance_date_text(Language language, int day, int month, int year);

/// Text on a box filled with `background`, each character an 8 x 14 cell of the game font; nothing
/// without the font.
void draw_boxed_text(ui::Desktop& desktop, std::string_view text, std::int32_t x, std::int32_t y,
                     std::uint8_t background);

/// Marks the chosen one of the buttons whose codes lie in first..last (areas relative to
/// `origin`): 11 turns 203 and, unless its flags are 8193, 187 turns 191; the others go back.
void mark_chosen_button(ui::Desktop& desktop, const std::vector<std::vector<ui::HitEntry>>& lists, render::Point origin,
                        std::uint32_t chosen, std::uint32_t first, std::uint32_t last);

} // namespace vlm::app
