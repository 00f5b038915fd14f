/*
 * Checks a pointer drawn into an 8-bit framebuffer, the readers that take its image and the
 * clock's names from an executable, and the clock drawn with such names. The pointer tests compare
 * the framebuffer with a copy taken before drawing, so one pixel that is not restored fails them.
 * The reader tests build a mostly zero program in memory, patch it at fixed offsets and compare
 * the values read or the full error text. The clock tests share a fixture that fills the
 * framebuffer with one value and turns cells back into characters, which also shows the fields
 * left alone.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <title_fixtures.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/game_cursor.hpp>

namespace {

using vlm::render::Framebuffer8;
using vlm::render::Point;
using vlm::ui::ClockNames;
using vlm::ui::ClockTime;
using vlm::ui::CursorImage;
using vlm::ui::GameCursor;

// This is 0x26cf7 in the error texts. The mask takes 256 bytes from here and the colours the next
// 256, so the shortest file that holds both has 158967 + 512 = 159479 bytes.
constexpr std::size_t cursor_offset = 158967;
// The name pointers and the tables they point at both count from this base: a pointer of 0x3000
// means file offset 0x6A240 + 0x3000 = 0x6D240.
constexpr std::size_t ds_base = 0x6A240;

/// A diagonal pointer: opaque on and left of the diagonal, colour 200 + row.
CursorImage diagonal() {
    CursorImage image;
    for (std::size_t i = 0; i < CursorImage::cells; ++i) {
        image.mask[i] = i % 16 <= i / 16 ? CursorImage::opaque : CursorImage::transparent;
        image.colours[i] = static_cast<std::uint8_t>(200 + i / 16);
    }
    return image;
}

// The values stay below 100 while the diagonal pointer's colours start at 200, so its pixels
// cannot be mistaken for background.
Framebuffer8 striped() {
    Framebuffer8 fb({64, 48});
    for (std::int32_t y = 0; y < 48; ++y)
        for (std::int32_t x = 0; x < 64; ++x)
            fb.set({x, y}, static_cast<std::uint8_t>((x * 5 + y) % 100));
    return fb;
}

TEST(GameCursor, DrawsAtTheHotSpotAndTakesItselfOffExactly) {
    Framebuffer8 fb = striped();
    const Framebuffer8 before = fb;
    GameCursor cursor(diagonal());
    cursor.move_to(fb, {10, 10});
    EXPECT_TRUE(vlm::test::same_pixels(fb, before)) << "a hidden pointer only moves";
    cursor.show(fb);
    EXPECT_EQ(fb.at({9, 9}), 200) << "image pixel (0, 0) lies at the hot spot less one";
    EXPECT_EQ(fb.at({9 + 3, 9 + 5}), 205);
    EXPECT_EQ(fb.at({9 + 6, 9 + 5}), before.at({15, 14})) << "transparent cells keep the screen";
    // A second show and a move to the same spot must not save the pointer's own pixels as
    // background. If they did, the next move would put 200 back at (9, 9).
    cursor.show(fb);
    cursor.move_to(fb, {10, 10});
    cursor.move_to(fb, {30, 20});
    EXPECT_EQ(fb.at({9, 9}), before.at({9, 9}));
    EXPECT_EQ(fb.at({29, 19}), 200);
    cursor.hide(fb);
    cursor.hide(fb);
    EXPECT_TRUE(vlm::test::same_pixels(fb, before)) << "showing twice drew once, hiding twice restored once";
}

TEST(GameCursor, AtTheCornerSavesZeroOutsideAndRestoresWhatItPainted) {
    Framebuffer8 fb = striped();
    const Framebuffer8 before = fb;
    // The default image paints colour 0, and a pointer that was never moved has its image start at
    // (-1, -1). Index 17 is row 1, column 1 of the 16 x 16 cells and so covers screen pixel (0,
    // 0).
    GameCursor cursor(CursorImage{});
    cursor.show(fb);
    EXPECT_EQ(cursor.saved[0], 0);
    EXPECT_EQ(cursor.saved[1], 0) << "the top row lies outside";
    EXPECT_EQ(cursor.saved[17], before.at({0, 0}));
    EXPECT_EQ(fb.at({14, 14}), 0);
    EXPECT_EQ(fb.at({15, 15}), before.at({15, 15})) << "only 15 x 15 pixels are inside";
    cursor.hide(fb);
    EXPECT_TRUE(vlm::test::same_pixels(fb, before));
}

std::vector<std::uint8_t> program(std::size_t size = 450000) {
    std::vector<std::uint8_t> bytes(size, 0);
    // A file too short for the whole image stays all zero, since the pattern would run past its
    // end. Otherwise mask 3 is 0x00, mask 4 is 0xFF and each colour equals its index.
    if (size >= cursor_offset + 512)
        for (std::size_t i = 0; i < 256; ++i) {
            bytes[cursor_offset + i] = i % 3 == 0 ? 0x00 : 0xFF;
            bytes[cursor_offset + 256 + i] = static_cast<std::uint8_t>(i);
        }
    return bytes;
}

// Stores the low byte first, so 0x3020 becomes 0x20, 0x30.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Runs one of the two readers and hands back the text of its FormatError. An exception of another
// type is not caught and fails the test.
std::string error_of(const std::vector<std::uint8_t>& bytes, bool clock) {
    try {
        if (clock)
            vlm::ui::read_clock_names(bytes, vlm::formats::exe_builds());
        else
            vlm::ui::read_cursor_image(bytes, vlm::formats::exe_builds());
    } catch (const vlm::formats::FormatError& error) {
        return error.what();
    }
    return {};
}

TEST(CursorImage, ReadsAnUnknownBuildAtTheGermanOffset) {
    const auto bytes = program();
    const CursorImage image = vlm::ui::read_cursor_image(bytes, vlm::formats::exe_builds());
    EXPECT_EQ(image.mask[3], 0x00);
    EXPECT_EQ(image.mask[4], 0xFF);
    EXPECT_EQ(image.colours[255], 255);
}

TEST(CursorImage, Errors) {
    auto bad_mask = program();
    bad_mask[cursor_offset + 7] = 0x7F;
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The first file is one byte short of 159479. The second is long enough, but its mask byte 7,
    // at 0x26cf7 + 7 = 0x26cfe, has neither permitted value.
    const Case cases[] = {
        {program(159478), "cursor image: executable has 159478 bytes, need at least 159479 (offset 0x26cf7)"},
        {bad_mask, "cursor image: mask byte 7 at file offset 0x26cfe is 0x7f, expected 0x00 or 0xFF (other build?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of(c.bytes, false), c.error);
    }
}

TEST(ClockNames, ReadsTheTablesOfAnUnknownBuildUnmapped) {
    auto bytes = program();
    put_u16(bytes, ds_base + vlm::ui::weekday_names_pointer, 0x3000);
    put_u16(bytes, ds_base + vlm::ui::month_names_pointer, 0x3020);
    // The literal is converted as a C string, so this holds 20 characters without the zero. The
    // table's 21st byte comes from the zero fill of program().
    const std::string weekdays = "MONDIEMITDONFRESAMSO\0";
    const std::string months = "JANFEBMRZAPRMAIJUNJULAUGSEPOKTNOVDEZ";
    std::copy(weekdays.begin(), weekdays.end(), bytes.begin() + ds_base + 0x3000);
    std::copy(months.begin(), months.end(), bytes.begin() + ds_base + 0x3020);
    const ClockNames names = vlm::ui::read_clock_names(bytes, vlm::formats::exe_builds());
    EXPECT_EQ(names.weekdays[0], "MON");
    EXPECT_EQ(names.weekdays[6], std::string("SO\0", 3)) << "a zero byte stays in the name";
    EXPECT_EQ(names.months[11], "DEZ");
    EXPECT_FALSE(names.english_layout);
}

TEST(ClockNames, Errors) {
    auto table_outside = program();
    // 0x6A240 + 0xFFF0 = 0x7A230 lies past the 450000 bytes of the file, so the pointer itself is
    // readable but its table of 7 x 3 = 21 bytes is not.
    put_u16(table_outside, ds_base + vlm::ui::weekday_names_pointer, 0xFFF0);
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The first file ends right after the byte at 0x6c114, so only half of the 16-bit pointer is
    // there.
    const Case cases[] = {
        {program(ds_base + 0x1ED4 + 1), "clock names: pointer at file offset 0x6c114 is outside the 442645-byte file"},
        {table_outside, "clock names: table at file offset 0x7a230 (+21 bytes) is outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of(c.bytes, true), c.error);
    }
}

class Clock : public ::testing::Test {
protected:
    static constexpr std::uint8_t ink = 0;
    static constexpr std::uint8_t untouched = 99;

    Clock() : fb({640, 20}, untouched), canvas(fb) {
        names.weekdays = {"MON", "DIE", "MIT", "DON", "FRE", "SAM", "SON"};
        names.months = {"JAN", "FEB", "MRZ", "APR", "MAI", "JUN", "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"};
    }
    /// The characters of the cells at x, x + step, ...; '?' for a cell left alone.
    std::string cells(std::int32_t x, int count, int step) const {
        std::string out;
        for (int i = 0; i < count; ++i) {
            const std::int32_t at = x + step * i;
            // A cell counts as left alone when its first pixel on row 2 still holds the fill
            // value.
            out += fb.at({at, 2}) == untouched ? '?' : static_cast<char>(vlm::test::cell_code(fb, at, 2, ink));
        }
        return out;
    }

    vlm::formats::BitmapFont font = vlm::test::code_font();
    // Must stay ahead of the canvas: members are initialised in declaration order, and the canvas
    // is built from this one.
    Framebuffer8 fb;
    vlm::ui::Canvas canvas;
    ClockNames names;
};

TEST_F(Clock, PutsTheGermanLayoutFieldsAtTheirOffsets) {
    // The weekday counts from 0 and the month from 1: 2 picks MIT and 3 picks MRZ.
    vlm::ui::draw_clock(canvas, font, names, ClockTime{2, 5, 3, 1234, 13}, false, true, 0, 0);
    EXPECT_EQ(cells(402, 3, 8), "MIT");
    EXPECT_EQ(cells(437, 2, 9), " 5") << "the day's last cell starts at 446";
    EXPECT_EQ(cells(464, 3, 8), "MRZ");
    EXPECT_EQ(cells(552, 3, 9), "234") << "a year keeps its last three digits";
    EXPECT_EQ(cells(588, 2, 9), "13");
    EXPECT_EQ(cells(612, 2, 8), "00") << "\":00\" at 604, its first column under the hour's last cell";
    EXPECT_EQ(fb.at({402, 1}), untouched) << "texts start on row y + 2";

    fb.clear(untouched);
    names.english_layout = true;
    // The last argument moves the fields right by 10, while cells() still finds them on row 2.
    // From left to right this layout runs year, month, day, weekday, the reverse of the other one.
    vlm::ui::draw_clock(canvas, font, names, ClockTime{2, 5, 3, 1234, 13}, false, true, 0, 10);
    EXPECT_EQ(cells(10 + 538, 3, 8), "MIT");
    EXPECT_EQ(cells(10 + 511, 2, 9), " 5");
    EXPECT_EQ(cells(10 + 481, 3, 8), "MRZ");
    EXPECT_EQ(cells(10 + 447, 3, 9), "234");
}

TEST_F(Clock, TwelveHoursAndPartialRedraws) {
    struct Case {
        ClockTime time;
        std::string hour, half, month, year;
    };
    // Hour 0 shows as 0 with A, hour 13 as 1 with P. The partial redraw leaves the month alone on
    // day 9 but draws it on day 1, and it draws the year on day 1 of month 1 but not of month 3.
    const Case cases[] = {
        {{0, 9, 3, 7, 0}, " 0", "A", "???", "???"},
        {{1, 1, 3, 7, 13}, " 1", "P", "MRZ", "???"},
        {{1, 1, 1, 7, 13}, " 1", "P", "JAN", "  7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month + c.year);
        fb.clear(untouched);
        vlm::ui::draw_clock(canvas, font, names, c.time, true, false, 0, 0);
        EXPECT_EQ(cells(588, 2, 9), c.hour);
        EXPECT_EQ(cells(612, 1, 8), c.half);
        // Column 606 is probed and not 604, because the hour's last cell reaches into column 604.
        EXPECT_EQ(fb.at({606, 2}), untouched) << "the blank before the half is not redrawn";
        EXPECT_EQ(fb.at({621, 2}), untouched) << "nor the M";
        EXPECT_EQ(cells(464, 3, 8), c.month);
        EXPECT_EQ(cells(552, 3, 9), c.year);
    }
    // Month 13 would be index 12 in a list of 12 names, so the lookup has to throw.
    EXPECT_THROW(vlm::ui::draw_clock(canvas, font, names, ClockTime{0, 1, 13, 0, 0}, false, true, 0, 0),
                 std::out_of_range);
}

} // namespace
