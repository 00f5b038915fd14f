/*
 * Builds small program images in memory and reads vehicle text tables out of them, once with the
 * reference layout and once with a floppy layout made here. image_with writes the pointer table
 * and the strings, ExeDgroup pairs the image with its layout, and read_vehicle_texts fills the
 * caller's vector or throws a FormatError whose text is checked.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/vehicle_texts.hpp>
#include <vlm/formats/format_error.hpp>

using namespace vlm;

namespace {

constexpr std::array<formats::DsRange, 1> whole_segment = {{{0, 0xFFFF, 0}}};
// A pair maps a table's reference offset to this build's own offset. A second value of 0 says that
// the build lacks the table, which must give the same message as a reference that is not listed,
// such as 0x0BB8.
constexpr std::array<formats::DsPair, 2> floppy_tables = {{{0x0A3C, 0x0A3C}, {0x0DB2, 0}}};
const formats::ExeLayout floppy{"de-floppy", "German floppy", 0x100, 0, whole_segment, {}, floppy_tables, false};

/// A program image whose table at `table` (own offset) points at the strings, laid out from 0x2000.
std::vector<std::uint8_t> image_with(const formats::ExeLayout& layout, std::uint32_t table,
                                     const std::vector<std::string>& strings) {
    std::vector<std::uint8_t> image(layout.ds_base + 0x3000, 0xEE);
    std::uint32_t at = 0x2000;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // Entries are four bytes apart but just the two offset bytes are written. The upper two
        // keep the filler 0xEE, so a reader that used them would land outside the image.
        const std::uint64_t entry = layout.ds_base + table + 4 * i;
        image[entry] = static_cast<std::uint8_t>(at & 0xFF);
        image[entry + 1] = static_cast<std::uint8_t>(at >> 8);
        for (const char c : strings[i])
            image[layout.ds_base + at++] = static_cast<std::uint8_t>(c);
        image[layout.ds_base + at++] = 0;
    }
    return image;
}

} // namespace

TEST(VehicleTexts, ReadsTablesOfEachBuild) {
    const std::vector<std::string> strings = {"DAMPFLOK", "", "S-BAHN \x66"};
    for (const formats::ExeLayout* layout : {&formats::reference_layout(), &floppy}) {
        SCOPED_TRACE(layout->name);
        const auto image = image_with(*layout, 0x0A3C, strings);
        // One element more than the count of 3 shows that the reader leaves the rest of the vector
        // alone.
        std::vector<std::string> read(4, "kept");
        app::read_vehicle_texts(formats::ExeDgroup(image, *layout), 0x0A3C, read, 3);
        EXPECT_EQ(read, (std::vector<std::string>{"DAMPFLOK", "", "S-BAHN \x66", "kept"}));
    }
}

TEST(VehicleTexts, Failures) {
    const auto image = image_with(floppy, 0x0A3C, {"A"});
    std::vector<std::string> read(2);
    const formats::ExeDgroup dgroup(image, floppy);
    struct Case {
        std::uint16_t reference;
        std::string message;
    };
    const Case cases[] = {
        {0x0DB2, "vehicle texts: the German floppy build has no table for DS:0x0db2"},
        {0x0BB8, "vehicle texts: the German floppy build has no table for DS:0x0bb8"},
    };
    for (const auto& c : cases) {
        try {
            app::read_vehicle_texts(dgroup, c.reference, read, 1);
            ADD_FAILURE() << c.message;
        } catch (const formats::FormatError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // A string that runs to the file's end, and an entry beyond it.
    auto cut = image_with(floppy, 0x0A3C, {"AB"});
    // This keeps A and B and cuts the zero after them. The reported 0x2100 is the string's start:
    // base 0x100 plus 0x2000.
    cut.resize(floppy.ds_base + 0x2002);
    try {
        app::read_vehicle_texts(formats::ExeDgroup(cut, floppy), 0x0A3C, read, 1);
        ADD_FAILURE();
    } catch (const formats::FormatError& error) {
        EXPECT_EQ(std::string(error.what()), "vehicle texts: string at file offset 0x2100 is unterminated");
    }
    auto short_table = image_with(floppy, 0x0A3C, {"AB"});
    // One whole entry and one byte of the second remain, and the strings from 0x2000 on are gone
    // as well, so just the exception type is checked.
    short_table.resize(floppy.ds_base + 0x0A3C + 5);
    EXPECT_THROW(app::read_vehicle_texts(formats::ExeDgroup(short_table, floppy), 0x0A3C, read, 2),
                 formats::FormatError);
}
