#include <string>

#include <gtest/gtest.h>

#include <vlm/ui/canvas.hpp>
#include <vlm/ui/number_field.hpp>

namespace {

using vlm::ui::NumberStyle;

constexpr NumberStyle counts{};
constexpr NumberStyle amounts{true, true, false, false};
constexpr NumberStyle signed_amounts{true, true, true, false};

TEST(NumberField, Formats) {
    struct Case {
        std::int64_t value;
        int width;
        NumberStyle style;
        const vlm::ui::NumberUnits* units;
        std::string text;
    };
    const Case cases[] = {
        {1'234'567, 13, amounts, nullptr, "12,345,670"},
        {0, 5, counts, nullptr, "0"},
        {-5, 5, signed_amounts, nullptr, "-50"},
        {-5, 5, amounts, nullptr, "50"},
        {123'456'789, 10, amounts, &vlm::ui::german_units, "1 MRD"},
        {123'456'789, 10, amounts, nullptr, "34,567,890"},
        {12'345, 4, {false, true, false, false}, nullptr, "2,345"},
        {12'345, 0, counts, nullptr, "5"},
        {12'345, -3, counts, &vlm::ui::german_units, "5"},
        // A value that fits is never abbreviated.
        {123'456'789, 13, amounts, &vlm::ui::german_units, "1,234,567,890"},
        // No room for the sign asks for the short form too.
        {-123'456'789, 13, signed_amounts, &vlm::ui::english_units, "-1 BN"},
        // Billions that do not fit give way to trillions.
        {123'456'789'012'345, 8, amounts, &vlm::ui::english_units, "1,234 TN"},
        {123'456'789'012'345, 7, amounts, &vlm::ui::english_units, "123,450"},
        // Only tens are abbreviated.
        {1'234'567'890, 5, counts, &vlm::ui::german_units, "67890"},
        {INT64_MIN, 30, signed_amounts, nullptr, "-9,223,372,036,854,775,800"},
        {INT64_MAX, 30, counts, nullptr, "922337203685477580"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(vlm::ui::format_number(c.value, c.width, c.style, c.units), c.text);
    }
    EXPECT_EQ(vlm::ui::grouped_digits(0), "0");
    EXPECT_EQ(vlm::ui::grouped_digits(1'000), "1,000");
    EXPECT_EQ(vlm::ui::grouped_digits(UINT64_MAX), "18,446,744,073,709,551,615");
}

TEST(NumberField, CurrentUnitsAndStyleWord) {
    ASSERT_EQ(vlm::ui::number_units(), nullptr);
    vlm::ui::set_number_units(&vlm::ui::german_units);
    EXPECT_EQ(vlm::ui::format_number(123'456'789, 10, amounts), "1 MRD");
    vlm::ui::set_number_units(nullptr);
    EXPECT_EQ(vlm::ui::format_number(123'456'789, 10, amounts), "34,567,890");
    EXPECT_EQ(NumberStyle::from_word(0x01000101), (NumberStyle{true, true, false, true}));
    EXPECT_EQ(NumberStyle::from_word(0x00FF0000), (NumberStyle{false, false, true, false}));
}

TEST(NumberField, DrawsRightAlignedCellsOnTheBackground) {
    // Glyph "1" sets the top-left pixel, "2" the top-right one; all others are empty.
    std::vector<std::uint8_t> bytes(96 * 8);
    bytes[('1' - 32) * 8] = 0x80;
    bytes[('2' - 32) * 8] = 0x01;
    const vlm::formats::BitmapFont font("digits", vlm::formats::FontVariant::large, 8, bytes);
    for (const bool shaded : {false, true}) {
        vlm::render::Framebuffer8 fb({80, 16});
        std::fill(fb.pixels().begin(), fb.pixels().end(), std::uint8_t{99});
        vlm::ui::Canvas canvas(fb);
        vlm::ui::draw_number(canvas, font, 12, 60, 4, 6, {false, false, false, shaded}, 8);
        const std::uint8_t background = shaded ? 191 : 15;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 80; ++x) {
                SCOPED_TRACE(x);
                SCOPED_TRACE(y);
                const bool field = x >= 20 && x < 68 && y >= 4 && y < 12;
                const bool ink = (x == 52 && y == 4) || (x == 67 && y == 4);
                EXPECT_EQ(fb.at({x, y}), ink ? 0 : field ? background : 99);
            }
    }
    // A field of any width visits only the cells on the screen, and a text longer than its width
    // runs on to the left.
    vlm::render::Framebuffer8 fb({64, 8});
    vlm::ui::Canvas canvas(fb);
    vlm::ui::draw_number(canvas, font, 1, INT32_MAX - 8, 0, INT32_MAX, counts, 8);
    EXPECT_EQ(fb.at({0, 0}), 15);
    vlm::ui::draw_number(canvas, font, 12'345, 32, 0, 4, {false, true, false, false}, 8);
    EXPECT_EQ(fb.at({7, 0}), 0); // the "2" of "2,345", one cell left of the field
}

} // namespace
