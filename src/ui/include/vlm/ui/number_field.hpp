#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/formats/bitmap_font.hpp>

namespace vlm::ui {

class Canvas;

/// How a number field shows its value; travels as one 32-bit word, one switch per byte from the
/// lowest, a byte other than 0 counting as set.
struct NumberStyle {
    bool tens = false;      ///< the value counts tens; only these may be abbreviated with a unit word
    bool grouped = false;   ///< a comma after every third digit from the right
    bool show_sign = false; ///< a negative value gets "-"; without it its absolute value is shown
    bool shaded = false;    ///< the field's background is 191 instead of 15

    static NumberStyle from_word(std::uint32_t word) {
        return {(word & 0xFF) != 0, ((word >> 8) & 0xFF) != 0, ((word >> 16) & 0xFF) != 0, ((word >> 24) & 0xFF) != 0};
    }
    bool operator==(const NumberStyle&) const = default;
};

/// The words that abbreviate amounts of 10^9 and of 10^12.
struct NumberUnits {
    std::string_view billion;
    std::string_view trillion;
};

inline constexpr NumberUnits german_units{"MRD", "BIO"};
inline constexpr NumberUnits english_units{"BN", "TN"};

/// The digits with a comma after every third from the right ("1,234"; 0 gives "0").
std::string grouped_digits(std::uint64_t value);

/// The text of a field `width` characters wide: the lowest digits when the value does not fit,
/// or, for tens with units, the value in billions or trillions when that fits. Null units never
/// abbreviate.
std::string format_number(std::int64_t value, int width, NumberStyle style, const NumberUnits* units);
/// Under the current units.
std::string format_number(std::int64_t value, int width, NumberStyle style);

/// The process-wide units that the game sets once per frame (none in Classic mode); the pointed-to
/// set must outlive its use.
void set_number_units(const NumberUnits* units);
const NumberUnits* number_units();

/// The field right-aligned in 8-pixel cells whose rightmost cell starts at x: the cells up to
/// `width` are cleared to the background, a longer text runs on to the left; `rows` glyph rows.
void draw_number(Canvas& canvas, const formats::BitmapFont& font, std::int64_t value, int x, int y, int width,
                 NumberStyle style, int rows);

} // namespace vlm::ui
