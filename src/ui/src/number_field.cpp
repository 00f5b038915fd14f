/*
 * Formats numbers for fields of a given width and draws them right-aligned, cell by cell from the
 * last character leftwards. `draw_number` gets its text from the short form of `format_number`,
 * which uses the unit words set by `set_number_units`; until those are set, a number that is too
 * long just loses its leading digits.
 */
#include <vlm/ui/number_field.hpp>

#include <algorithm>

#include <vlm/ui/canvas.hpp>
#include <vlm/ui/colours.hpp>

namespace vlm::ui {
namespace {

// The largest magnitude that can still be multiplied by 10 in 64 bits.
constexpr std::int64_t largest_value = 922'337'203'685'477'580;
constexpr std::uint64_t billion = 1'000'000'000;
constexpr std::uint64_t trillion = 1'000'000'000'000;
constexpr std::int64_t cell_width = 8;
constexpr std::uint8_t ink = 0;

// Not owned: the caller's object must stay alive while it is set. Null turns the unit words off.
const NumberUnits* current_units = nullptr;

} // namespace

std::string grouped_digits(std::uint64_t value) {
    std::string reversed;
    int digits = 0;
    // The test comes last so that zero still yields "0". A comma goes in before the next digit,
    // never at the front: 1234567 gives 1,234,567.
    do {
        if (digits > 0 && digits % 3 == 0) reversed.push_back(',');
        reversed.push_back(static_cast<char>('0' + value % 10));
        value /= 10;
        ++digits;
    } while (value != 0);
    return {reversed.rbegin(), reversed.rend()};
}

std::string format_number(std::int64_t value, int width, NumberStyle style, const NumberUnits* units) {
    // The clamp leaves room for the factor of 10 and also makes `-value` valid for the lowest
    // 64-bit number.
    value = std::clamp(value, -largest_value, largest_value);
    const bool negative = value < 0;
    const auto magnitude = static_cast<std::uint64_t>(negative ? -value : value) * (style.tens ? 10u : 1u);

    // Digits from the lowest until the value is used up or the field is full; a comma is always
    // followed by one more digit, so a grouped field may end one character over.
    std::string reversed;
    std::uint64_t h = magnitude;
    int count = 0;
    int digits = 0;
    // Leading digits that do not fit stay behind in `h`: 12345 at width 4 gives 2345 with h = 1.
    // Grouped at the same width it gives 2,345, five characters. One digit is written even at
    // width 0.
    for (;;) {
        reversed.push_back(static_cast<char>('0' + h % 10));
        h /= 10;
        ++count;
        if (h == 0 || count >= width) break;
        ++digits;
        if (style.grouped && digits % 3 == 0) {
            reversed.push_back(',');
            ++count;
        }
    }

    const bool sign_left_out = negative && style.show_sign && count >= width;
    // Unit words step in only when digits or the sign would be lost.
    if (units != nullptr && style.tens && magnitude >= billion && (h != 0 || sign_left_out) && width >= 0) {
        const std::string prefix = negative && style.show_sign ? "-" : "";
        const std::pair<std::uint64_t, std::string_view> steps[] = {{billion, units->billion},
                                                                    {trillion, units->trillion}};
        // Billions come first because they keep more digits; trillions follow if that text is too
        // long. The division cuts: 12,345,678,900 becomes 12 billions. If neither fits, the
        // shortened digits are used.
        for (const auto& [threshold, word] : steps) {
            if (magnitude < threshold) break;
            std::string text = prefix + grouped_digits(magnitude / threshold) + " " + std::string(word);
            if (text.size() <= static_cast<std::size_t>(width)) return text;
        }
    }
    // The sign needs a free character: -45 is "-45" at width 3 but "45" at width 2.
    if (negative && style.show_sign && count < width) reversed.push_back('-');
    return {reversed.rbegin(), reversed.rend()};
}

std::string format_number(std::int64_t value, int width, NumberStyle style) {
    return format_number(value, width, style, current_units);
}

void set_number_units(const NumberUnits* units) {
    current_units = units;
}

const NumberUnits* number_units() {
    return current_units;
}

// `x` is the left edge of the last character's cell, so the field grows to the left from there.
void draw_number(Canvas& canvas, const formats::BitmapFont& font, std::int64_t value, int x, int y, int width,
                 NumberStyle style, int rows) {
    const std::string text = format_number(value, width, style);
    const std::uint8_t background = style.shaded ? colour::panel : colour::fill;
    const std::int64_t cells = std::max<std::int64_t>({static_cast<std::int64_t>(text.size()), width, 0});
    // Only the cells that can reach the clip are visited: a field may claim any width.
    const ClipRect& clip = canvas.clip();
    std::int64_t first = 0;
    // Rounds up to the first cell that starts inside the clip: x = 100 with the right edge at 83
    // gives 3, whose cell starts at 76.
    if (x > clip.right) first = (std::int64_t{x} - clip.right + cell_width - 1) / cell_width;
    for (std::int64_t i = first; i < cells; ++i) {
        const std::int64_t left = std::int64_t{x} - cell_width * i;
        if (left + cell_width - 1 < clip.left) break;
        const std::size_t from_end = static_cast<std::size_t>(i);
        // Cells beyond the text are drawn as blanks, filling the field out to its width.
        const char c = from_end < text.size() ? text[text.size() - 1 - from_end] : ' ';
        canvas.draw_glyph(font, static_cast<std::uint8_t>(c), static_cast<std::int32_t>(left), y, background, rows,
                          ink);
    }
}

} // namespace vlm::ui
