/*
 * Turns a series id and its monthly values into lists of drawing calls for a small bar chart, then
 * paints them on a canvas. The id selects the chart's dimensions, chart_scale picks a step that
 * makes the values fit, and the functions ending in _calls lay out backdrop, grid, bars and labels
 * in cells of 4 by 4 units. They touch no canvas; draw_calls does the painting. The noexcept
 * functions at the end join both halves and log a standard exception instead of passing it on.
 */
#include <vlm/app/month_chart.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/ui/canvas.hpp>

namespace vlm::app::chart {

namespace {

// clang-format off
constexpr std::array<Series, 14> series_table{{
    // months rows group labels negative_colour
    {12,  4, 6, 1, 0},
    {12, 20, 6, 1, 0},
    {12, 28, 6, 1, 0},
    {12, 43, 6, 1, 0},
    {12, 51, 6, 1, 0},
    {12, 28, 6, 1, 0},
    {12, 18, 6, 1, 0},
    {12, 41, 6, 1, 0},
    { 3, 22, 3, 0, 0},
    { 3, 28, 3, 0, 0},
    {18, 26, 6, 1, 0},
    { 3, 18, 3, 0, 0},
    {13, 35, 5, 2, 0},
    { 3, 62, 3, 0, 0},
}};
// clang-format on

Call shape_call(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour,
                std::uint8_t shape) {
    return Call{0, x0, y0, x1, y1, colour, shape, {}};
}

// A month without a value reads as 0, so a span shorter than the series still gives a complete
// chart.
std::int32_t value_at(std::span<const std::int32_t> values, std::int32_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < values.size() ? values[static_cast<std::size_t>(i)] : 0;
}

// The original works these coordinates out in 16 bits.
std::int32_t narrow16(std::int64_t value) {
    // Keeps the low 16 bits and reads them as a signed number, so 40000 becomes -25536. Going
    // through unsigned types makes the cut well defined for negative input too.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFFu));
}

} // namespace

// The id is the position in series_table, so reordering the table changes which chart an id draws.
std::optional<Series> find_series(std::int32_t id) {
    if (id < 0 || id >= static_cast<std::int32_t>(series_table.size())) return std::nullopt;
    return series_table[static_cast<std::size_t>(id)];
}

// Finds the smallest step, in value per row, with which the bars fit the height. Steps run 1, 2,
// 10, 20, 100 and so on, with factor telling the 1s from the 2s. With a maximum of 50, no
// negatives and 20 rows, steps 1 and 2 need 51 and 25 rows; step 10 needs 5 and is taken.
Scale chart_scale(std::span<const std::int32_t> values, const Series& series) {
    // In 64 bits: max + 1 and -min overflow 32 bits at the ends of the range.
    std::int64_t max = 0;
    std::int64_t min = 0;
    for (std::int32_t i = 0; i < series.months; ++i) {
        const std::int64_t v = value_at(values, i);
        max = std::max(max, v);
        min = std::min(min, v);
    }
    const std::int64_t neg = -min;
    std::int64_t step = 1;
    std::int32_t factor = 1;
    std::int64_t zero_rows = 0;
    const auto advance = [](std::int64_t& s, std::int32_t& f) {
        if (f == 1) {
            s *= 2;
            f = 2;
        } else {
            s *= 5;
            f = 1;
        }
    };
    std::int64_t tried = step;
    std::int32_t tried_factor = factor;
    // Steps beyond 32 bits cannot be stored in a scale: the search ends before them.
    for (int tries = 0; tries < 64 && step <= std::numeric_limits<std::int32_t>::max(); ++tries) {
        tried = step;
        tried_factor = factor;
        // Rows below zero are rounded up to a multiple of 5 so that the zero line falls on a
        // labelled row: a minimum of -7 at step 1 reserves 10 rows.
        zero_rows = (neg / step + 4) / 5 * 5;
        // Once the step exceeds the largest negative value, the division yields no rows at all.
        // Five are still kept so the zero line stays off the bottom edge, except in charts of 6
        // rows or fewer, which lack the space.
        if (neg >= 1 && zero_rows == 0) zero_rows = series.rows > 6 ? 5 : 0;
        const std::int64_t top = (max + 1) / step;
        if (top + zero_rows < series.rows)
            return Scale{static_cast<std::int32_t>(step), factor, static_cast<std::int32_t>(zero_rows)};
        // Larger steps change nothing once one exceeds every value.
        if (step > max && step > neg) break;
        advance(step, factor);
    }
    std::int64_t next = tried;
    std::int32_t next_factor = tried_factor;
    advance(next, next_factor);
    // The largest step that fits in 32 bits is 2000000000; the next would be ten billion, so the
    // last one tried is used instead.
    if (next > std::numeric_limits<std::int32_t>::max()) {
        next = tried;
        next_factor = tried_factor;
    }
    VLM_LOG("ui", warn, "chart scale: no step fits (max {}, min {}, height {}); using step {}", max, min, series.rows,
            next);
    return Scale{static_cast<std::int32_t>(next), next_factor, static_cast<std::int32_t>(zero_rows)};
}

std::vector<Call> backdrop_calls(std::int32_t x, std::int32_t y, std::int32_t id) {
    const auto series = find_series(id);
    if (!series) {
        VLM_LOG("ui", error, "chart backdrop: unknown series {} at {},{}", id, x, y);
        return {};
    }
    // Clamped because it indexes margins. Labelled styles extend the backdrop to the left to make
    // room for the numbers.
    const std::int32_t style = std::clamp(series->labels, 0, 2);
    static constexpr std::array<std::array<std::int32_t, 2>, 3> margins{{{0, 0}, {15, 3}, {10, 3}}};
    const auto [left, margin] = margins[static_cast<std::size_t>(style)];
    return {
        shape_call(x - left, y - margin, x + 4 * series->months, y + 4 * series->rows + margin, backdrop_colour, 2)};
}

std::vector<Call> grid_calls(std::int32_t x, std::int32_t y, std::int32_t id, std::int32_t phase) {
    const auto series = find_series(id);
    if (!series) {
        VLM_LOG("ui", error, "chart grid: unknown series {} at {},{}", id, x, y);
        return {};
    }
    // At least 1, since the loops below take remainders by it.
    const std::int32_t g = std::max(1, series->group);
    const std::int32_t bottom = y + 4 * series->rows;
    const std::int32_t right = x + 4 * series->months;
    std::vector<Call> calls;
    for (std::int32_t i = 0; i <= series->months; ++i)
        if (i % g != 0 || g <= 3) calls.push_back(shape_call(x + 4 * i, y, x + 4 * i, bottom, grid_colour, 0));
    for (std::int32_t i = 0; i <= series->rows; ++i) {
        // With phase 0 the rows 0, 5, 10 and so on are emphasised; a phase of 2 moves that to 2,
        // 7, 12.
        const bool group_line = g > 3 && (i + 5 - phase) % 5 == 0;
        calls.push_back(
            shape_call(x, bottom - 4 * i, right, bottom - 4 * i, group_line ? group_colour : grid_colour, 0));
    }
    // Drawn last so that the group lines lie over the horizontal ones. The right edge is included
    // even if it ends no full group: 13 months in groups of 5 give lines at 0, 5, 10 and 13.
    if (g > 3)
        for (std::int32_t i = 0; i <= series->months; ++i)
            if (i % g == 0 || i == series->months)
                calls.push_back(shape_call(x + 4 * i, y, x + 4 * i, bottom, group_colour, 0));
    return calls;
}

std::vector<Call> chart_calls(std::int32_t x, std::int32_t y, std::int32_t id, std::span<const std::int32_t> values) {
    const auto series = find_series(id);
    if (!series) {
        VLM_LOG("ui", error, "chart: unknown series {} at {},{}", id, x, y);
        return {};
    }
    const Scale scale = chart_scale(values, *series);
    const std::int32_t bottom = y + 4 * series->rows;
    const std::int32_t zero_y = narrow16(std::int64_t{bottom} - 4 * std::int64_t{scale.zero_rows});
    // A bar's y that leaves the screen's 16-bit range lands on the bottom line. A scale that could
    // not fit (only values near the 32-bit ends in a chart too low for a zero line) would put
    // bars outside their chart: they stop at its edges.
    const auto bar_y = [y, bottom](std::int64_t value) {
        // The unsigned cast folds two tests into one: a negative coordinate such as -5 becomes
        // 65531 and so also counts as above 640.
        const std::int32_t y16 = narrow16(value);
        return std::clamp(static_cast<std::uint16_t>(y16) > 640 ? bottom : y16, y, bottom);
    };
    const std::uint8_t up_colour = series->negative_colour != 0 ? negative_bar_colour : bar_colour;
    std::vector<Call> calls;
    for (std::int32_t i = 0; i < series->months; ++i) {
        // Values run from right to left: index 0 is the rightmost bar. A bar covers 3 of the 4
        // units, which leaves the grid line visible.
        const std::int32_t xr = x + 4 * (series->months - i);
        const std::int32_t value = value_at(values, i);
        // Dividing before multiplying gives whole rows: 57 at step 10 is 5 rows, so 20 units high.
        const std::int32_t h = narrow16(std::int64_t{value} / scale.step * 4);
        if (value >= 0) {
            calls.push_back(shape_call(xr - 3, bar_y(zero_y), xr - 1, bar_y(std::int64_t{zero_y} - h), up_colour, 1));
        } else {
            calls.push_back(shape_call(xr - 3, bar_y(zero_y), xr - 1, bar_y(zero_y), bar_colour, 1));
            const std::int64_t depth = h < 0 ? -std::int64_t{h} : std::int64_t{h};
            calls.push_back(
                shape_call(xr - 3, bar_y(std::int64_t{zero_y} + depth), xr - 1, bar_y(zero_y), negative_bar_colour, 1));
        }
    }
    if (series->labels != 0)
        for (std::int32_t off = 0; off <= series->rows; off += 5) {
            const std::int32_t o = (off - scale.zero_rows) * scale.factor;
            std::int32_t t = o < 0 ? -o : o;
            if (scale.factor == 2) t /= 10;
            const std::int32_t u = series->labels == 1 && (t % 100) / 10 != 0 ? t % 100 : t;
            const std::int32_t line_y = bottom - 4 * off;
            Call label{1, x - 12, line_y - 2, 0, 0, o < 0 ? negative_bar_colour : bar_colour, 0, {}};
            // 48 is the character code of 0, so 7 becomes the text 07. The labelled series have at
            // most 51 rows, which keeps the number to two digits.
            label.text = {static_cast<char>(48 + u / 10), static_cast<char>(48 + u % 10)};
            calls.push_back(std::move(label));
            calls.push_back(shape_call(x - 2, line_y, x - 1, line_y, bar_colour, 0));
        }
    return calls;
}

// Calls are painted in list order, so later ones cover earlier ones. Without a font the texts are
// skipped and the shapes still appear.
void draw_calls(ui::Canvas& canvas, const formats::BitmapFont* font, const std::vector<Call>& calls) {
    for (const Call& call : calls) {
        if (call.is_text == 0)
            canvas.draw_shape(call.x0, call.y0, call.x1, call.y1, call.colour, call.shape);
        else if (font)
            canvas.draw_text(*font, call.text, call.x0, call.y0, call.colour, false);
    }
}

// An exception leaving a noexcept function would end the program, so a failed chart is logged and
// the rest of the screen goes on.
void draw_chart(ui::Canvas& canvas, const formats::BitmapFont* font, std::int32_t x, std::int32_t y, std::int32_t id,
                std::span<const std::int32_t> values) noexcept {
    try {
        draw_calls(canvas, font, chart_calls(x, y, id, values));
    } catch (const std::exception& error) {
        VLM_LOG("ui", error, "chart at {},{} series {}: {}", x, y, id, log::printable(error.what(), 4096));
    }
}

void draw_grid(ui::Canvas& canvas, std::int32_t x, std::int32_t y, std::int32_t id) noexcept {
    try {
        draw_calls(canvas, nullptr, grid_calls(x, y, id, 0));
    } catch (const std::exception& error) {
        VLM_LOG("ui", error, "chart grid at {},{} series {}: {}", x, y, id, log::printable(error.what(), 4096));
    }
}

// The order matters, as each layer covers the one before. If a later layer throws, those already
// painted stay on the canvas.
void redraw_chart(ui::Canvas& canvas, const formats::BitmapFont* font, std::int32_t x, std::int32_t y, std::int32_t id,
                  std::span<const std::int32_t> values) noexcept {
    try {
        draw_calls(canvas, nullptr, backdrop_calls(x, y, id));
        draw_calls(canvas, nullptr, grid_calls(x, y, id, 0));
        draw_calls(canvas, font, chart_calls(x, y, id, values));
    } catch (const std::exception& error) {
        VLM_LOG("ui", error, "chart redraw at {},{} series {}: {}", x, y, id, log::printable(error.what(), 4096));
    }
}

} // namespace vlm::app::chart
