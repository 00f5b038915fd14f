// The insight window's history page: the company's monthly figures as a line graph.
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include <vlm/app/insight_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

// The keyword __extension__ keeps GCC and Clang from warning about the non-standard 128-bit type
// in pedantic builds.
__extension__ using Wide = __int128;

constexpr std::uint8_t ink = 187;
constexpr std::uint8_t grid = 11;
constexpr std::uint8_t zero_line = 144;

// The plot's inner area: x 92..587, values from row 263 (lowest) up to row 96 (highest).
constexpr std::int32_t plot_left = 92;
constexpr std::int32_t plot_right = 587;
constexpr std::int32_t plot_width = plot_right - plot_left;
constexpr std::int32_t plot_bottom = 263;
constexpr std::int32_t plot_span = 167;

// A button text in both languages. The order in the tables below matters: choice_row() treats the
// index as the numeric value of InsightCurve or InsightRange, and the asserts check only the
// number of entries.
struct Label {
    std::string_view german, english;
};

// clang-format off
constexpr Label curve_labels[] = {
    {"KASSE",     "CASH"},
    {"GEWINN",    "PROFIT"},
    {"EINWOHNER", "POPULATION"},
    {"KURS",      "SHARE PRICE"},
};
constexpr Label range_labels[] = {
    {"1 JAHR",    "1 YEAR"},
    {"5 JAHRE",   "5 YEARS"},
    {"ALLES",     "ALL"},
};
// clang-format on
static_assert(std::size(curve_labels) == InsightWindow::curve_count);
static_assert(std::size(range_labels) == InsightWindow::range_count);

/// The row of a value between lo and hi; the middle row when they are equal. In 128 bits: any two
/// stored figures may be far apart.
std::int32_t value_row(std::int64_t value, std::int64_t lo, std::int64_t hi) {
    // Equal bounds would divide by zero below. A flat curve lands here, halfway between rows 96
    // and 263.
    if (hi == lo) return 180;
    // Maps lo to row 263 and hi to row 96. With lo = -100 and hi = 300 the value 0 gives 100 * 167
    // / 400 = 41, so row 222. The first operand of each subtraction is widened beforehand, as the
    // difference may not fit 64 bits.
    return static_cast<std::int32_t>(plot_bottom - Wide{value - Wide{lo}} * plot_span / (Wide{hi} - lo));
}

/// A value label for the game font: money curves in DM (the figures count tens).
std::string value_label(std::int64_t value, InsightCurve curve, Language language) {
    // Population and share price pass unscaled, but are shortened all the same: 12000 becomes
    // "12T" in German and "12K" in English.
    const bool money = curve == InsightCurve::cash || curve == InsightCurve::profit;
    return to_upper_game(to_game_charset(short_money(money ? dm_amount(value) : value, language == Language::de)));
}

// The month is padded to two digits: year 3, month 7 reads "J3/07" or "Y3/07".
std::string date_label(const InsightSample& sample, Language language) {
    return to_upper_game(
        to_game_charset(fmt::format("{}{}/{:02}", language == Language::de ? "J" : "Y", sample.year, sample.month)));
}

/// A row of choice buttons: the chosen one as a plain box, the others as buttons.
void choice_row(ui::Desktop& desktop, std::vector<ui::HitEntry>& hits, render::Point at, std::span<const Label> labels,
                std::size_t chosen, std::int32_t top, std::int32_t width, std::int32_t pitch, std::uint16_t first_code,
                Language language) {
    ui::Canvas& canvas = desktop.canvas;
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Relative to the window, for the hit entry; only the drawing rectangle adds the window's
        // position. With a pitch of 144 and a width of 136, buttons start at 16, 160, 304 and 448,
        // with 8 pixels between them.
        const std::int32_t left = 16 + pitch * static_cast<std::int32_t>(i);
        const render::Rect r{at.x + left, at.y + top, width, 20};
        const std::string label = to_game_charset(language == Language::de ? labels[i].german : labels[i].english);
        if (i == chosen) {
            draw_window_box(canvas, r);
            // Centres the label at 8 pixels per character: "CASH" in a width of 136 gets an inset
            // of 52.
            const std::int32_t inset = (width - 8 * static_cast<std::int32_t>(label.size())) / 2;
            draw_window_text(canvas, fonts, {r.x + inset, at.y + top + 2}, label);
        } else {
            draw_window_button(canvas, fonts, r, label);
        }
        // The chosen entry gets a hit area too, so code minus first_code is the index in each
        // case. The right and lower edges are inclusive, hence width - 1 and 19 for a height of
        // 20.
        hits.push_back(ui::HitEntry::area(ui::HitKind::window_rect, first_code + static_cast<std::uint32_t>(i), left,
                                          top, left + width - 1, top + 19, ui::swap_flags));
    }
}

} // namespace

// Draws the whole page at the window position and appends the areas of its buttons to hits;
// entries already there stay.
void draw_insight_history(ui::Desktop& desktop, std::vector<ui::HitEntry>& hits, render::Point at, Language language,
                          std::span<const InsightSample> samples, InsightCurve curve, InsightRange range) {
    ui::Canvas& canvas = desktop.canvas;
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    // Both button rows come before the test for samples, so curve and range can be switched on an
    // empty page as well.
    choice_row(desktop, hits, at, curve_labels, static_cast<std::size_t>(curve), 32, 136, 144,
               insight_code::first_curve, language);
    choice_row(desktop, hits, at, range_labels, static_cast<std::size_t>(range), 60, 100, 108,
               insight_code::first_range, language);
    draw_window_box(canvas, {at.x + 88, at.y + 92, 504, 176});
    const std::span<const InsightSample> shown = recent_samples(samples, range);
    if (shown.empty()) {
        draw_window_text(canvas, fonts, {at.x + 100, at.y + 172},
                         to_game_charset(language == Language::de ? "NOCH KEINE MESSWERTE" : "NO SAMPLES YET"));
        return;
    }
    // Needs at least one sample, which the return above ensures; otherwise low and high would
    // point past the end.
    const auto [low, high] = std::minmax_element(
        shown.begin(), shown.end(), [&](const auto& a, const auto& b) { return a.value(curve) < b.value(curve); });
    const std::int64_t lo = low->value(curve);
    const std::int64_t hi = high->value(curve);
    // The quarter lines of the plot: 263 less 167 * 1/4, 2/4 and 3/4, rounded down, gives 221, 179
    // and 137.
    for (const std::int32_t row : {137, 179, 221})
        canvas.line(at.x + plot_left, at.y + row, at.x + plot_right, at.y + row, grid);
    // Drawn only when zero lies strictly between the bounds. For lo = -100 and hi = 300 the row is
    // 263 - 41 = 222, the same one value_row() gives for 0, so the curve crosses the line where
    // its sign changes.
    if (lo < 0 && hi > 0) {
        const auto z = static_cast<std::int32_t>(plot_bottom + Wide{lo} * plot_span / (Wide{hi} - lo));
        canvas.line(at.x + plot_left, at.y + z, at.x + plot_right, at.y + z, zero_line);
    }
    const std::size_t n = shown.size();
    render::Point previous;
    for (std::size_t k = 0; k < n; ++k) {
        // Spreads the samples over the full width: with 12 of them, k = 1 lies at 45 and k = 11 at
        // 495, the right edge. A single sample sits in the middle, which also avoids dividing by n
        // - 1 = 0.
        const std::int64_t offset =
            n == 1 ? 248 : static_cast<std::int64_t>(k) * plot_width / static_cast<std::int64_t>(n - 1);
        const render::Point p{at.x + plot_left + static_cast<std::int32_t>(offset),
                              at.y + value_row(shown[k].value(curve), lo, hi)};
        if (k == 0) {
            // Marks the start of the curve, and keeps a single sample visible, since no line is
            // drawn for it.
            canvas.fill_rect(p.x - 1, p.y - 1, p.x + 1, p.y + 1, ink);
        } else {
            canvas.line(previous.x, previous.y, p.x, p.y, ink);
            // The same line one row lower makes the curve thicker.
            canvas.line(previous.x, previous.y + 1, p.x, p.y + 1, ink);
        }
        previous = p;
    }
    // Without this font the graph stands without value and date labels.
    if (!fonts.large16) return;
    const formats::BitmapFont& font = *fonts.large16;
    // Half the distance is added to lo in 128 bits, since hi + lo or hi - lo could overflow 64.
    // Bounds of -100 and 300 give 100.
    const auto middle = static_cast<std::int64_t>(lo + (Wide{hi} - lo) / 2);
    const std::pair<std::int64_t, std::int32_t> values[] = {{hi, 92}, {middle, 176}, {lo, 260}};
    for (const auto& [value, row] : values) {
        const std::string text = value_label(value, curve, language);
        // Right-aligned: each label ends at column 84, four pixels left of the plot's box,
        // whatever its length.
        canvas.draw_text(font, text, at.x + 84 - ui::Canvas::text_width(font, text), at.y + row, ink, false);
    }
    const std::string first = date_label(shown.front(), language);
    const std::string last = date_label(shown.back(), language);
    canvas.draw_text(font, first, at.x + 88, at.y + 272, ink, false);
    // Ends at column 592, the right edge of the box. With one sample both dates are the same.
    canvas.draw_text(font, last, at.x + 592 - ui::Canvas::text_width(font, last), at.y + 272, ink, false);
}

} // namespace vlm::app
