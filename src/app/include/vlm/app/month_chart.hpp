#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlm::formats {
class BitmapFont;
}
namespace vlm::ui {
class Canvas;
}

/// Monthly bar charts in the look of the original management windows: a backdrop, a grid of
/// 4-pixel cells, one 3-pixel bar per month and two-digit labels on the left. Each element is
/// first a list of drawing calls, so that the layout can be checked without a canvas; the lists
/// are then played onto the canvas. The drawing entry points never throw.
namespace vlm::app::chart {

/// The fixed layout of one kind of chart.
struct Series {
    std::int32_t months = 0;          ///< number of bars, columns of 4 pixels
    std::int32_t rows = 0;            ///< height in rows of 4 pixels
    std::int32_t group = 0;           ///< columns per group of the vertical grid; 3 or less: none
    std::int32_t labels = 0;          ///< 0 none, 1 two digits folded into 0..99, 2 two digits
    std::int32_t negative_colour = 0; ///< not 0: bars above the zero line take colour 204 too
    bool operator==(const Series&) const = default;
};

/// The vertical scale of one chart.
struct Scale {
    std::int32_t step = 1;      ///< value per row, never 0
    std::int32_t factor = 1;    ///< 1 for a power of ten, 2 for twice one
    std::int32_t zero_rows = 0; ///< rows between the bottom line and the zero line
    bool operator==(const Scale&) const = default;
};

/// One drawing call.
struct Call {
    std::uint8_t is_text = 0; ///< 0 shape, 1 text
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::uint8_t colour = 0;
    std::uint8_t shape = 0; ///< 0 line, 1 outline, 2 filled rectangle
    std::string text;       ///< in the game's character set
    bool operator==(const Call&) const = default;
};

inline constexpr std::uint8_t backdrop_colour = 15;
inline constexpr std::uint8_t grid_colour = 11;
inline constexpr std::uint8_t group_colour = 203;
inline constexpr std::uint8_t bar_colour = 187;
inline constexpr std::uint8_t negative_bar_colour = 204;

/// The series of an id 0..13; nothing for any other id.
std::optional<Series> find_series(std::int32_t id);

/// The scale that fits the first `months` values (missing ones count 0) into the series' rows.
Scale chart_scale(std::span<const std::int32_t> values, const Series& series);

/// (x, y) is the chart's top-left corner; the grid spans x..x + 4 months and y..y + 4 rows.
/// An unknown id gives no calls and an error line.
std::vector<Call> backdrop_calls(std::int32_t x, std::int32_t y, std::int32_t id);
std::vector<Call> grid_calls(std::int32_t x, std::int32_t y, std::int32_t id, std::int32_t phase);
/// The bars and labels; value 0 is the rightmost column.
std::vector<Call> chart_calls(std::int32_t x, std::int32_t y, std::int32_t id, std::span<const std::int32_t> values);

/// Plays calls in order; text calls are skipped without a font.
void draw_calls(ui::Canvas& canvas, const formats::BitmapFont* font, const std::vector<Call>& calls);
/// The bars and labels.
void draw_chart(ui::Canvas& canvas, const formats::BitmapFont* font, std::int32_t x, std::int32_t y, std::int32_t id,
                std::span<const std::int32_t> values) noexcept;
/// The grid alone.
void draw_grid(ui::Canvas& canvas, std::int32_t x, std::int32_t y, std::int32_t id) noexcept;
/// Backdrop, grid, then bars and labels.
void redraw_chart(ui::Canvas& canvas, const formats::BitmapFont* font, std::int32_t x, std::int32_t y, std::int32_t id,
                  std::span<const std::int32_t> values) noexcept;

} // namespace vlm::app::chart
