#pragma once
#include <cstdint>
#include <string>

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

} // namespace vlm::app
