/*
 * Runs generated program images through the table reader and compares the result with the segment
 * they were made from. Most tests go through read_generated, which registers the image in a table
 * of its own, so that the build is recognised and the later steps are reached. The rest cover
 * build recognition, the reader's error messages and name templates, and reading through a byte
 * source. Where a test counts log lines, it restarts the log just before the read, because earlier
 * reads would otherwise be counted too.
 */
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "exe_fixtures.hpp"
#include "fixtures.hpp"
#include "test_support.hpp"

#include <vlm/core/sha256.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/world/exe_tables.hpp>

namespace {

using namespace vlm::world;
using namespace vlm::world::test;
using vlm::formats::ExeLayout;

std::uint16_t word(const std::vector<std::uint8_t>& seg, std::size_t at) {
    // Words are stored low byte first, and the shift binds tighter than the OR.
    return static_cast<std::uint16_t>(seg[at] | seg[at + 1] << 8);
}
template <std::size_t N>
void expect_bytes(const std::array<std::uint8_t, N>& got, const std::vector<std::uint8_t>& seg, std::size_t at) {
    // The length comes from the table's own type, so the whole table is compared. ASSERT leaves
    // only this helper, and the calling test goes on with its next table. The offset in the
    // message is decimal: 0x3714 appears as 14100.
    for (std::size_t i = 0; i < N; ++i)
        ASSERT_EQ(got[i], seg[at + i]) << "byte " << i << " of the table at " << at;
}
template <std::size_t N>
void expect_words(const std::array<std::uint16_t, N>& got, const std::vector<std::uint8_t>& seg, std::size_t at) {
    for (std::size_t i = 0; i < N; ++i)
        ASSERT_EQ(got[i], word(seg, at + 2 * i)) << "word " << i << " of the table at " << at;
}
void expect_windows(const std::vector<DgroupWindow>& got, const std::vector<std::uint8_t>& seg,
                    std::initializer_list<std::pair<std::size_t, std::size_t>> ranges) {
    // Stops here on a size mismatch, since got[i] below would otherwise run past the end.
    ASSERT_EQ(got.size(), ranges.size());
    std::size_t i = 0;
    // Each pair is a half-open range of reference offsets, and the windows must come in the same
    // order.
    for (const auto& [begin, end] : ranges) {
        EXPECT_EQ(got[i].ds, begin);
        EXPECT_EQ(got[i].bytes, std::vector<std::uint8_t>(seg.begin() + static_cast<std::ptrdiff_t>(begin),
                                                          seg.begin() + static_cast<std::ptrdiff_t>(end)));
        ++i;
    }
}

/// Reads a generated file through a table that knows only that file.
GameTables read_generated(const std::vector<std::uint8_t>& file, const ExeLayout& layout) {
    BuildTable table;
    // The row name differs from the layout name on purpose of the comparison below: the build that
    // the tables report comes from the layout, so the reference gives "de-cd" and not "synthetic".
    table.add("synthetic", file, layout);
    return read_exe_tables(file, "_.EXE", table.rows());
}

TEST(ExeTables, ReferenceLayoutGivesWhatTheGeneratorWrote) {
    const auto seg = reference_segment();
    restart_log();
    const GameTables t =
        read_generated(make_exe(seg, vlm::formats::reference_layout()), vlm::formats::reference_layout());
    EXPECT_EQ(log_lines("_.EXE: German CD build").size(), 1u);

    EXPECT_EQ(t.build, "de-cd");
    expect_words(t.variant_modes, seg, 0x372C);
    expect_bytes(t.footprints, seg, 0x3714);
    // The count follows from the generator's footprints, 4 + 3 + 0 + 1 + 64 + 9 = 81. The words
    // themselves are plain pattern bytes from 0x355C on.
    ASSERT_EQ(t.piece_words.size(), 81u);
    for (std::size_t i = 0; i < t.piece_words.size(); ++i)
        EXPECT_EQ(t.piece_words[i], word(seg, 0x355C + 2 * i));

    const MapArtTables& a = t.art;
    expect_bytes(a.bytes_1d32, seg, 0x1D32);
    expect_bytes(a.bytes_32f4, seg, 0x32F4);
    expect_words(a.words_3382, seg, 0x3382);
    expect_words(a.words_3414, seg, 0x3414);
    // Rows of 9 bytes lie end to end, so row 2 starts at 0x01FE + 18 = 0x0210.
    for (std::size_t f = 0; f < 18; ++f)
        expect_bytes(a.rows_01fe[f], seg, 0x01FE + 9 * f);
    expect_words(a.words_3328, seg, 0x3328);
    expect_words(a.words_334c, seg, 0x334C);
    expect_words(a.slope_shapes, seg, 0x4524);
    expect_words(a.slope_shape_table, seg, 0x44DC);
    expect_words(a.words_441e, seg, 0x441E);
    expect_words(a.words_444c, seg, 0x444C);
    expect_words(a.words_4456, seg, 0x4456);
    expect_words(a.words_4460, seg, 0x4460);
    expect_words(a.words_4556, seg, 0x4556);
    expect_words(a.slope_colours, seg, 0x45DE);
    expect_bytes(a.vehicle_colour_codes, seg, 0x0042);
    // Each table has 12 rows of 4 bytes, so the first ends at 0x4680 + 48 = 0x46B0, just where the
    // second begins.
    for (std::size_t row = 0; row < 12; ++row) {
        expect_bytes(a.colours_16_19[row], seg, 0x4680 + 4 * row);
        expect_bytes(a.colours_236_239[row], seg, 0x46B0 + 4 * row);
    }
    EXPECT_EQ(a.word_0ee2, word(seg, 0x0EE2));
    expect_words(a.words_4500, seg, 0x4500);
    expect_bytes(a.bytes_3454, seg, 0x3454);

    expect_bytes(t.satellite.bytes_499e, seg, 0x499E);
    expect_bytes(t.satellite.panel_width, seg, 0x489D);
    expect_bytes(t.satellite.thumb_step, seg, 0x4899);
    expect_bytes(t.satellite.bytes_4891, seg, 0x4891);
    expect_bytes(t.satellite.bytes_4895, seg, 0x4895);

    expect_windows(
        t.transport_windows, seg,
        {{0x0070, 0x0310}, {0x0F02, 0x0FA6}, {0x1C32, 0x1E32}, {0x3800, 0x3BD0}, {0x3DC4, 0x3E00}, {0x47C0, 0x4C10}});
    // 0x4C10 - 0x47C0 = 0x450, which is 1104 bytes.
    EXPECT_EQ(t.transport_windows.back().bytes.size(), 1104u);
    EXPECT_EQ(t.name_templates, (std::array<std::string, 3>{"TRAIN   00", "STATION  00", "BUS STOP 00"}));
    expect_windows(t.city_windows, seg,
                   {{0x01FE, 0x0290},
                    {0x0F02, 0x0FA6},
                    {0x0FDE, 0x1000},
                    {0x1630, 0x1646},
                    {0x1AC2, 0x1B0A},
                    {0x1C32, 0x1E32},
                    {0x355C, 0x372C},
                    {0x385C, 0x395C},
                    {0x3990, 0x39D8},
                    {0x3B8E, 0x3DC4},
                    {0x3E02, 0x3E2C},
                    {0x3E2C, 0x3E78},
                    {0x5420, 0x57C8}});
    expect_windows(t.tool_windows, seg, {{0x0215, 0x029C}, {0x3E78, 0x3EDC}});
    // In the reference layout the ten texts share three windows: two in the first, one in the
    // second and seven in the third. Bytes around the texts are kept as well.
    expect_windows(t.text_windows, seg, {{0x3222, 0x3280}, {0x52C8, 0x5330}, {0x5808, 0x5C98}});
    EXPECT_EQ(dgroup_text(t.text_windows, 0x5C69), "text 5c69");
}

TEST(ExeTables, EveryKnownLayoutGivesTheSameTables) {
    const auto seg = reference_segment();
    const auto& reference = vlm::formats::reference_layout();
    const GameTables expected = read_generated(make_exe(seg, reference), reference);
    for (const ExeLayout* layout : known_layouts()) {
        // The reference is skipped by address because its shared text windows would not meet the
        // one-text-per-window checks below.
        if (layout == &reference) continue;
        SCOPED_TRACE(layout->name);
        restart_log();
        // Bytes outside the layout's ranges hold the 0xA5 fill, so a table read from an unmoved
        // offset would generally not match the reference.
        GameTables t = read_generated(make_exe(seg, *layout), *layout);
        EXPECT_EQ(t.build, layout->name);

        // The texts lie elsewhere in every build; each window holds one text and its NUL.
        std::size_t missing = 0;
        for (const auto& pair : layout->text_windows)
            if (pair.own == 0) {
                // Each absent text must be logged once, and it leaves no window behind, which is
                // why the size check subtracts it from ten.
                ++missing;
                EXPECT_EQ(
                    log_lines(fmt::format("the {} build has no text for DS:{:#06x}", layout->label, pair.reference))
                        .size(),
                    1u);
            }
        ASSERT_EQ(t.text_windows.size(), 10 - missing);
        for (const auto& window : t.text_windows) {
            // A window keeps the reference offset as its address even though the bytes came from
            // the build's own place, so lookups use the same offsets for every build.
            const std::string text = fmt::format("text {:04x}", window.ds);
            EXPECT_EQ(window.bytes, std::vector<std::uint8_t>(text.c_str(), text.c_str() + text.size() + 1));
            EXPECT_EQ(dgroup_text(t.text_windows, window.ds), text);
        }
        // The build name and the text windows are the two parts that may differ; they are levelled
        // so that the comparison covers all the rest.
        t.build = expected.build;
        t.text_windows = expected.text_windows;
        EXPECT_TRUE(t == expected);
    }
}

TEST(ExeTables, EveryCheckFailsWithItsMessage) {
    const auto& reference = vlm::formats::reference_layout();
    const auto& floppy = *known_layouts().back();
    // Without the range that begins at 0x5420, the first byte of the window there has no place in
    // the file. The name given here is the one that the error message shows.
    const OwnLayout unmapped(floppy, "short-ranged", 0x5420);
    // One way to spoil an image and the message it must cause. `segment` edits the data before the
    // image is built, `file` edits the finished image, a null layout means the reference and a
    // size of 0 the full length.
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> segment;
        std::string error; // after "_.EXE: "; empty: accepted
        const ExeLayout* layout = nullptr;
        std::uint64_t size = 0;
        std::function<void(std::vector<std::uint8_t>&)> file = {};
    };
    const auto footprints = [](std::vector<std::uint8_t> bytes) {
        // Captures the bytes by value, since the returned function runs after the parameter is
        // gone.
        return [bytes](std::vector<std::uint8_t>& seg) {
            // Clears the generator's own footprints first, so that only the given bytes count
            // towards the total.
            std::fill_n(seg.begin() + 0x3714, 24, 0);
            std::copy(bytes.begin(), bytes.end(), seg.begin() + 0x3714);
        };
    };
    // The cut at 0x4000 leaves the footprint tables whole. The first read beyond it is the slope
    // shape table at 0x4524, although other tables start lower, so this case also fixes the
    // reading order.
    const std::uint64_t short_size = reference.ds_base + 0x4000;
    // Piece words run from 0x355C to 0x3714, room for 440 / 2 = 220. 0xDD, 0xC4 and 0x31 need 169
    // + 48 + 3 = 220 and just fit, while 0xDD and 0x4D need 169 + 52 = 221. Slope colours are
    // numbered from -40, so byte 160 belongs to entry 80, index 40; setting the high byte of entry
    // 0 makes it 256. The far pointer's segment becomes 0xFF20, to which the header's 0x20
    // paragraphs are added.
    const Case cases[] = {
        {"220 pieces", footprints({0xDD, 0xC4, 0x31}), ""},
        {"221 pieces", footprints({0xDD, 0x4D}),
         "footprint table needs 221 piece words but only 220 fit before the footprint table"},
        {"nibble 15", footprints({0xFF}),
         "footprint table needs 256 piece words but only 220 fit before the footprint table"},
        {"slope shape", [](auto& seg) { seg[0x4524 + 6] = 9; }, "slope shape entry 3 is 9, expected 0..8"},
        {"slope colour", [](auto& seg) { seg[0x45DE + 160] = 17; }, "slope colour index 40 is 17, expected 0..16"},
        {"first slope colour", [](auto& seg) { seg[0x45DE + 1] = 1; }, "slope colour index -40 is 256, expected 0..16"},
        {"narrow stage", [](auto& seg) { seg[0x489E] = 47; },
         "satellite stage 2 has panel width 47 and thumb step 2 (expected a width >= 48, a step > 0)"},
        {"stage without step", [](auto& seg) { seg[0x489B] = 0; },
         "satellite stage 3 has panel width 200 and thumb step 0 (expected a width >= 48, a step > 0)"},
        {"unmapped", [](auto&) {}, "reference DS:0x5420 (+1) is not mapped for the short-ranged build",
         &unmapped.layout},
        {"short file", [](auto&) {},
         fmt::format("reference DS:0x4524 of the de-cd build is at file offset {:#x} (+2), outside the {}-byte file",
                     reference.ds_base + 0x4524, short_size),
         &reference, short_size},
        {"far pointer", [](auto& seg) { seg[0x0306 + 3] = 0xFF; },
         fmt::format("far DS:0x0000 of the de-cd build is at file offset {:#x} (+1), outside the {}-byte file",
                     (0x20 + 0xFF20) * 16, reference.ds_base + vlm::world::test::segment_size)},
        {"signature", [](auto&) {}, "not a DOS executable (no MZ signature)", &reference, 0,
         [](auto& file) { file[0] = 'Z', file[1] = 'M'; }},
        {"one byte", [](auto&) {}, "not a DOS executable (no MZ signature)", &reference, 0,
         [](auto& file) { file.resize(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto seg = reference_segment();
        c.segment(seg);
        const ExeLayout& layout = c.layout ? *c.layout : reference;
        auto file = make_exe(seg, layout, {"TRAIN   00", "STATION  00", "BUS STOP 00"}, c.size);
        // Runs after make_exe, because that function writes the signature itself and would undo
        // the change.
        if (c.file) c.file(file);
        // The image is registered as it stands now, damage included, so its size and digest match
        // and the read gets as far as the check under test.
        const std::string error = error_of([&] { read_generated(file, layout); });
        EXPECT_EQ(error, c.error.empty() ? "(no error)" : "_.EXE: " + c.error);
    }
}

TEST(ExeTables, UnknownBuildListsTheKnownOnes) {
    const auto seg = reference_segment();
    const auto& reference = vlm::formats::reference_layout();
    const auto& floppy = *known_layouts().back();
    const auto first = make_exe(seg, reference);
    const auto second = make_exe(seg, floppy);
    BuildTable table;
    table.add("ours-a", first, reference);
    table.add("ours-b", second, floppy);
    auto changed = first;
    // Flipping one bit keeps the size, so only the digest can tell the two files apart.
    changed[0x1234] ^= 1;
    EXPECT_TRUE(is_known_exe(first, table.rows()));
    EXPECT_FALSE(is_known_exe(changed, table.rows()));
    // The path passed in appears only as the prefix; the known builds follow in row order with
    // their sizes and digests.
    EXPECT_EQ(error_of([&] { read_exe_tables(changed, "x/_.EXE", table.rows()); }),
              fmt::format("x/_.EXE: unknown _.EXE build (size {}, SHA-256 {}); the tables are known for the unpatched "
                          "builds ours-a (size {}, SHA-256 {}), ours-b (size {}, SHA-256 {})",
                          changed.size(), vlm::core::sha256_hex(changed), first.size(), vlm::core::sha256_hex(first),
                          second.size(), vlm::core::sha256_hex(second)));

    // The signature is not part of the build test.
    auto unsigned_file = first;
    // The row is made from the file without its signature, so size and digest still match. Reading
    // such a file fails later, at the signature check.
    unsigned_file[0] = 0;
    BuildTable unsigned_table;
    unsigned_table.add("ours-c", unsigned_file, reference);
    EXPECT_TRUE(is_known_exe(unsigned_file, unsigned_table.rows()));

    // The builds that ship with the program: a generated file is none of them.
    EXPECT_FALSE(is_known_exe(first, vlm::formats::exe_builds()));
    const std::string error = error_of([&] { read_exe_tables(first, "_.EXE", vlm::formats::exe_builds()); });
    EXPECT_TRUE(error.starts_with(fmt::format("_.EXE: unknown _.EXE build (size {}, SHA-256 {}); the tables are known "
                                              "for the unpatched builds de-cd",
                                              first.size(), vlm::core::sha256_hex(first))))
        << error;
    // The added " (" makes sure that a whole name is found, not just the beginning of a longer
    // one.
    for (const auto& row : vlm::formats::exe_builds())
        EXPECT_NE(error.find(std::string(row.name) + " ("), std::string::npos) << row.name;
}

TEST(ExeTables, NameTemplatesMustLookLikeNames) {
    const auto seg = reference_segment();
    const auto& reference = vlm::formats::reference_layout();
    struct Case {
        std::array<std::string, 3> templates;
        bool terminate;
        std::array<std::string, 3> expected;
        std::size_t warnings;
    };
    // Seven characters are too few and eight are enough; a byte such as 0x81 is refused at any
    // length. Without a NUL, reading stops after 17 characters, so the 18-character name loses its
    // last digit, while "X" runs on into the 0xA5 fill and is refused.
    const Case cases[] = {
        {{"SEVEN 7", "EIGHT  8", std::string("BAD \x81 NAME")}, true, {"", "EIGHT  8", ""}, 2},
        {{"SEVENTEEN CHARS 1", "EIGHTEEN CHARS 123", "X"}, false, {"SEVENTEEN CHARS 1", "EIGHTEEN CHARS 12", ""}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templates[0]);
        restart_log();
        const GameTables t = read_generated(make_exe(seg, reference, c.templates, 0, c.terminate), reference);
        // A refused template becomes an empty string and a warning; the read itself still
        // succeeds.
        EXPECT_EQ(t.name_templates, c.expected);
        EXPECT_EQ(log_lines("is not text; ignored").size(), c.warnings);
    }
    restart_log();
    read_generated(make_exe(seg, reference, {"SHORT", "EIGHT  8", "EIGHT  8"}), reference);
    // Template 0 hangs on the pointer at 0x0306, whose segment 0x20 and offset 0 are printed as
    // 0020:0000.
    EXPECT_EQ(log_lines("name template at the far pointer DS:0x0306 (0020:0000) is not text; ignored").size(), 1u);
}

TEST(ExeTables, ReadsThroughAByteSource) {
    vlm::test::TempDir dir;
    const auto& floppy = *known_layouts().back();
    const auto file = make_exe(reference_segment(), floppy);
    // The string is built from iterators, so NUL bytes in the image do not cut it short.
    vlm::test::write_file(dir / "_.EXE", std::string(file.begin(), file.end()));
    BuildTable table;
    table.add("ours", file, floppy);
    const vlm::formats::FileSource source(dir / "_.EXE");
    // Reading from disk must equal reading the same bytes from memory, under the name that the
    // source reports.
    EXPECT_TRUE(read_exe_tables_from(source, table.rows()) == read_exe_tables(file, source.name(), table.rows()));
    // Position 0 means that the message begins with the source's name.
    EXPECT_EQ(error_of([&] {
                  read_exe_tables_from(source, vlm::formats::exe_builds());
              }).find(source.name() + ": unknown _.EXE build"),
              0u);
}

} // namespace
