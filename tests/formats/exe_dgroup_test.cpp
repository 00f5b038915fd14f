#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/sha256.hpp>
#include <vlm/formats/exe_dgroup.hpp>

#include "format_error_text.hpp"

namespace {

using vlm::formats::DsPair;
using vlm::formats::DsRange;
using vlm::formats::ExeBuild;
using vlm::formats::ExeDgroup;
using vlm::formats::ExeLayout;

using vlm::test::format_error_of;

/// A DOS program file: "MZ", the header length in paragraphs at offset 8, then filler whose
/// bytes follow their offsets so any read shows where it landed.
std::vector<std::uint8_t> make_mz(std::size_t size, std::uint16_t header_paragraphs = 32) {
    std::vector<std::uint8_t> file(size);
    for (std::size_t i = 0; i < size; ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + 3);
    if (size >= 10) {
        file[0] = 'M';
        file[1] = 'Z';
        file[8] = static_cast<std::uint8_t>(header_paragraphs);
        file[9] = static_cast<std::uint8_t>(header_paragraphs >> 8);
    }
    return file;
}

// A build that moved its data segment: one range up, one down, one split in two, and texts.
constexpr std::array<DsRange, 4> shifted_ranges{{
    {0x0000, 0x0100, 0},
    {0x0200, 0x0300, 0x40},
    {0x0300, 0x0380, -0x20},
    {0x0380, 0x0400, -0x20},
}};
constexpr std::array<DsPair, 2> shifted_tables{{{0x0210, 0x0250}, {0x0220, 0x0000}}};
constexpr std::array<DsPair, 1> shifted_windows{{{0x0310, 0x02F0}}};
const ExeLayout shifted{"shifted",      "Shifted test build", 0x400,          0x10,
                        shifted_ranges, shifted_windows,      shifted_tables, true};
const ExeLayout plain{"plain", "Plain test build", 0x400, 0x10, {}, {}, {}, false};

TEST(ExeBuilds, TableNamesEveryBuildButRecognisesNoneUnmeasured) {
    const auto builds = vlm::formats::exe_builds();
    const char* names[] = {"de-cd", "us-cd-trx", "us-trx-netplay", "en-floppy-a", "en-floppy-v1122", "de-floppy-v106"};
    const char* layouts[] = {"de-cd", "us-cd", "us-cd", "en-floppy", "en-floppy", "de-floppy"};
    ASSERT_EQ(builds.size(), 6u);
    for (std::size_t i = 0; i < builds.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(builds[i].name, names[i]);
        EXPECT_EQ(builds[i].layout.name, layouts[i]);
        // A digest, once measured, is 64 lower-case hex digits.
        if (!builds[i].digest.empty()) {
            EXPECT_EQ(builds[i].digest.size(), 64u);
            EXPECT_EQ(builds[i].digest.find_first_not_of("0123456789abcdef"), std::string_view::npos);
        }
    }
    EXPECT_EQ(&vlm::formats::reference_layout(), &builds[0].layout);
    EXPECT_TRUE(vlm::formats::reference_layout().ranges.empty());
    // Unmeasured rows keep size 0 and must not claim an empty file.
    EXPECT_EQ(vlm::formats::find_exe_build({}, vlm::formats::exe_builds()), nullptr);
}

TEST(ExeBuilds, FindsBuildBySizeThenDigest) {
    const auto a = make_mz(600);
    auto b = a;
    b[599] ^= 1;
    const auto c = make_mz(700);
    const std::string digest_a = vlm::core::sha256_hex(a);
    const std::string digest_b = vlm::core::sha256_hex(b);
    const std::string digest_c = vlm::core::sha256_hex(c);
    const ExeBuild builds[] = {
        {"unmeasured", 600, "", plain},
        {"a", 600, digest_a, plain},
        {"b", 600, digest_b, shifted},
        {"c-wrong-size", 650, digest_c, shifted},
    };
    EXPECT_EQ(vlm::formats::find_exe_build(a, builds), &plain);
    EXPECT_EQ(vlm::formats::find_exe_build(b, builds), &shifted);
    EXPECT_EQ(vlm::formats::find_exe_build(c, builds), nullptr); // digest right, size wrong
    auto d = a;
    d[10] ^= 1;
    EXPECT_EQ(vlm::formats::find_exe_build(d, builds), nullptr); // size right, digest wrong
}

TEST(ExeDgroup, ReferenceBuildAddressesItsOwnOffsets) {
    const auto file = make_mz(0x6B478);
    const ExeDgroup dg(file, vlm::formats::reference_layout());
    EXPECT_EQ(dg.bytes(0x1234, 4), 0x6B474u);
    EXPECT_EQ(dg.map_reference(0xFFFF), 0xFFFFu);
    EXPECT_EQ(dg.text_table(0x07C0), 0x07C0u);
    EXPECT_EQ(dg.text_window(0x1111), 0x1111u); // the reference build translates nothing
    EXPECT_EQ(format_error_of([&] { dg.bytes(0x1234, 5); }),
              "reference DS:0x1234 of the de-cd build is at file offset 0x6b474 (+5), outside the 439416-byte file");
}

TEST(ExeDgroup, KnownLayoutsTranslate) {
    const auto builds = vlm::formats::exe_builds();
    const ExeLayout& us_cd = builds[1].layout;
    const ExeLayout& en_floppy = builds[3].layout;
    const ExeLayout& de_floppy = builds[5].layout;
    const auto file = make_mz(0x70000);

    const ExeDgroup us(file, us_cd);
    EXPECT_EQ(us.bytes(0x0EE0, 2), 0x6A270u + 0x0EDC);
    EXPECT_EQ(format_error_of([&] { us.bytes(0x1F07, 2); }),
              "reference DS:0x1f07 (+2) is not mapped for the us-cd build");
    EXPECT_EQ(us.bytes(0x1F07, 1), 0x6A270u + 0x1F03);
    EXPECT_EQ(us.map_reference(0x0310), std::nullopt); // between ranges
    EXPECT_EQ(us.map_reference(0x5420), 0x5420u - 220);
    EXPECT_EQ(us.text_window(0x5C69), 0x5B95u);

    const ExeDgroup en(file, en_floppy);
    // Split ranges: neighbouring reference offsets move by different amounts.
    EXPECT_EQ(en.map_reference(0x4B2D), 0x4B2Du + 206);
    EXPECT_EQ(en.map_reference(0x4B2E), 0x4B2Eu + 1206);
    EXPECT_EQ(format_error_of([&] { en.bytes(0x4B2D, 2); }),
              "reference DS:0x4b2d (+2) is not mapped for the en-floppy build");
    EXPECT_EQ(en.map_reference(0x57C7), 0x57C7u - 2084);

    for (const ExeLayout* layout : {&us_cd, &en_floppy})
        EXPECT_EQ(ExeDgroup(file, *layout).text_table(0x07C0), 0x07BAu);
    EXPECT_EQ(ExeDgroup(file, de_floppy).text_table(0x07C0), 0x07C0u);
    for (const ExeLayout* layout : {&en_floppy, &de_floppy}) {
        const ExeDgroup dg(file, *layout);
        EXPECT_EQ(dg.text_window(0x5C69), std::nullopt); // listed without an own offset
        EXPECT_EQ(dg.text_window(0x3222).has_value(), true);
        EXPECT_EQ(dg.text_table(0x0123), std::nullopt); // not listed: ranges do not apply
    }
    EXPECT_EQ(us_cd.ranges.size(), 7u);
    EXPECT_EQ(en_floppy.ranges.size(), 10u);
    EXPECT_EQ(de_floppy.ranges.size(), 10u);
}

TEST(ExeDgroup, ShiftedBuildReadsThroughRanges) {
    const auto file = make_mz(0x400 + 0x380);
    const ExeDgroup dg(file, shifted);
    // Up by 0x40, down by 0x20; adjoining ranges that move alike hold a span together.
    EXPECT_EQ(dg.bytes(0x0210, 4), 0x400u + 0x250);
    EXPECT_EQ(dg.u16(0x0210), file[0x650] | (file[0x651] << 8));
    EXPECT_EQ(dg.bytes(0x0300, 0x80), 0x400u + 0x2E0);
    EXPECT_EQ(dg.bytes(0x037F, 2), 0x400u + 0x35F);
    EXPECT_EQ(format_error_of([&] { dg.bytes(0x02FF, 2); }),
              "reference DS:0x02ff (+2) is not mapped for the shifted build");
    EXPECT_EQ(format_error_of([&] { dg.bytes(0x0150, 1); }),
              "reference DS:0x0150 (+1) is not mapped for the shifted build");
    EXPECT_EQ(format_error_of([&] { dg.bytes(0xFFFFFFFF, 2); }),
              "reference DS:0xffffffff (+2) is not mapped for the shifted build");
    // A count of 0 checks the offset like one byte but needs none of the file.
    EXPECT_EQ(format_error_of([&] { dg.bytes(0x0150, 0); }),
              "reference DS:0x0150 (+0) is not mapped for the shifted build");
    EXPECT_EQ(dg.bytes(0x03A0, 0), file.size());
    EXPECT_EQ(format_error_of([&] { dg.u16(0x039F); }),
              "reference DS:0x039f of the shifted build is at file offset 0x77f (+2), outside the 1920-byte file");
    EXPECT_EQ(dg.own_bytes(0x370, 0x10), 0x770u);
    EXPECT_EQ(format_error_of([&] { dg.own_bytes(0x370, 0x11); }),
              "own DS:0x0370 of the shifted build is at file offset 0x770 (+17), outside the 1920-byte file");
    EXPECT_EQ(dg.text_table(0x0210), 0x0250u);
    EXPECT_EQ(dg.text_table(0x0220), std::nullopt);
    EXPECT_EQ(dg.text_window(0x0310), 0x02F0u);
}

TEST(ExeDgroup, FarAddressesCountFromTheLoadImage) {
    const auto file = make_mz(0x400, 32);
    const ExeDgroup dg(file, plain);
    EXPECT_EQ(dg.far_bytes(0x0001, 0x0002, 1), 0x212u);
    EXPECT_EQ(dg.far_bytes(0x0000, 0x0000, 0x200), 0x200u);
    EXPECT_EQ(format_error_of([&] { dg.far_bytes(0x0000, 0x0000, 0x201); }),
              "far DS:0x0000 of the plain build is at file offset 0x200 (+513), outside the 1024-byte file");
    // No 16-bit wrap-around: segment FFFF lies far beyond a small file.
    EXPECT_EQ(format_error_of([&] { dg.far_bytes(0xFFFF, 0xFFF0, 1); }),
              "far DS:0xfff0 of the plain build is at file offset 0x1101e0 (+1), outside the 1024-byte file");

    const auto tiny = make_mz(9);
    EXPECT_EQ(format_error_of([&] { ExeDgroup(tiny, plain).far_bytes(0x12AB, 0x00CD, 1); }),
              "far address 12AB:00CD: the file has only 9 bytes");
}

} // namespace
