#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::ui {

class Canvas;

/// The weekday and month abbreviations of the map screen's clock, raw bytes of the game's code
/// page, three to a name.
struct ClockNames {
    std::array<std::string, 7> weekdays;
    std::array<std::string, 12> months; ///< January first
    /// A known English build; chooses the clock's layout.
    bool english_layout = false;

    bool operator==(const ClockNames&) const = default;
};

struct ClockTime {
    std::int32_t weekday = 0; ///< 0..6
    std::int32_t day = 1;
    std::int32_t month = 1; ///< 1..12
    std::int32_t year = 0;
    std::int32_t hour = 0; ///< 0..23
};

/// Data-segment offsets (reference numbering) of the pointers to the two name tables.
inline constexpr std::uint32_t weekday_names_pointer = 0x1ED4;
inline constexpr std::uint32_t month_names_pointer = 0x1F04;

/// Throws FormatError when a pointer or a table lies outside the file, or the build cannot map
/// the pointers. The build is looked up in `builds`.
ClockNames read_clock_names(std::span<const std::uint8_t> program, std::span<const formats::ExeBuild> builds);

/// The date and hour at offsets from x on row y + 2. `full` draws everything; otherwise only
/// what can have changed since the previous hour. A weekday or month outside its range throws
/// std::out_of_range.
void draw_clock(Canvas& canvas, const formats::BitmapFont& font, const ClockNames& names, const ClockTime& time,
                bool twelve_hour, bool full, std::int32_t y, std::int32_t x);
/// Characters 8 pixels apart from x.
void draw_clock_text(Canvas& canvas, const formats::BitmapFont& font, std::string_view text, std::int32_t x,
                     std::int32_t y);
/// The value right-aligned in `width` cells 9 pixels apart, the last cell at x; a longer value
/// keeps its last `width` characters.
void draw_clock_number(Canvas& canvas, const formats::BitmapFont& font, int value, int width, std::int32_t x,
                       std::int32_t y);

} // namespace vlm::ui
