/*
 * Checks reading a saved memory snapshot and taking the live map layers out of it. Patterned map
 * files are written as a snapshot folder, loaded again and either read by address or laid over the
 * original files. Refusals are compared by their full text, which starts with the snapshot's
 * folder or its manifest.
 */
#include <vlm/world/memory_snapshot.hpp>

#include <gtest/gtest.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>

#include "format_error_text.hpp"
#include "snapshot_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::world;

MapFiles patterned_files() {
    MapFiles f;
    const auto fill = [](std::vector<std::uint8_t>& v, std::size_t n, std::uint32_t seed) {
        v.resize(n);
        // The product repeats every 256 bytes, so i / 256 shifts each block by one: byte 0 of MB
        // is 0 and byte 256 is 1. A layer read from a wrong offset thus does not match by chance.
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<std::uint8_t>(i * seed + i / 256);
    };
    fill(f.mb, 16384, 3);
    fill(f.mr, 32768, 5);
    fill(f.mh, 16384, 7);
    fill(f.ma, 16384, 11);
    fill(f.db, 8192, 13);
    fill(f.dr, 12288, 17);
    fill(f.dc, 3072, 19);
    fill(f.av, 7168, 23);
    return f;
}

TEST(MemorySnapshot, ManifestBases) {
    vlm::test::TempDir dir;
    const test::SnapshotFolder folder(patterned_files());
    const auto manifest = vlm::log::to_utf8(dir / "s" / "manifest.json");
    struct Case {
        std::string manifest;
        std::string error;
    };
    // The key must be followed directly by a colon, one space and plain decimal digits. A base has
    // to be a multiple of 16, which 458753 is not. The quoted value is cut to 12 characters, as
    // the case with twenty nines shows.
    const Case cases[] = {
        {"{\"dgroup_base\": 458752}", "(no error)"},
        {"{\"dgroup_base\":\t458752}", manifest + ": bad dgroup_base '\t458752}'"},
        {"{\"dgroup_base\": \"458752\"}", manifest + ": bad dgroup_base '\"458752\"}'"},
        {"{\"dgroup_base\": 0x70000}", manifest + ": bad dgroup_base '0x70000}'"},
        {"{\"dgroup_base\" : 458752}", manifest + ": no \"dgroup_base\""},
        {"{\"dgroup_base\": 458753}", manifest + ": bad dgroup_base '458753}'"},
        {"{\"dgroup_base\": 99999999999999999999}", manifest + ": bad dgroup_base '999999999999'"},
        {"{\"dgroup_base\": 410672}",
         vlm::log::to_utf8(dir / "s") + ": DGROUP base 0x64430 is not a plausible paragraph"},
        {"{\"dgroup_base\": 410688}",
         vlm::log::to_utf8(dir / "s") + ": DGROUP base 0x64440 is not a plausible paragraph"},
        {"{}", manifest + ": no \"dgroup_base\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        folder.write(dir / "s", c.manifest);
        EXPECT_EQ(vlm::test::format_error_of([&] { (void)MemorySnapshot::load(dir / "s"); }), c.error);
    }
    // 0x64450 is one paragraph of 16 bytes above the refused 0x64440 and gives segment 1, the
    // lowest that is accepted.
    EXPECT_EQ(MemorySnapshot({}, {}, 0x64450, "x").load_segment(), 1u);
}

TEST(MemorySnapshot, ReadsAreRangeChecked) {
    // The first block covers addresses from 0 and the second starts at 0xA0000. A read has to stay
    // within one block: 0x9FFFE + 4 is refused although both blocks hold bytes there.
    MemorySnapshot s(std::vector<std::uint8_t>(0xA0000, 1), std::vector<std::uint8_t>(16, 2), 0x70000, "s");
    EXPECT_EQ(s.read(0x9FFFC, 4), (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(vlm::test::format_error_of([&] { s.read(0x9FFFE, 4); }),
              "s: address 0x9fffe + 4 lies outside the snapshot");
    EXPECT_EQ(s.read(0xA000C, 4), (std::vector<std::uint8_t>{2, 2, 2, 2}));
    // This sum wraps in 64 bits to 0xA0001, which looks like a valid end, so the length has to be
    // checked without adding it to the address.
    EXPECT_EQ(vlm::test::format_error_of([&] { s.read(0xA0004, UINT64_MAX - 2); }),
              "s: address 0xa0004 + 18446744073709551613 lies outside the snapshot");
    EXPECT_TRUE(s.read(0xA0010, 0).empty());
}

TEST(MemorySnapshot, TakesTheLayersAndChecksThem) {
    vlm::test::TempDir dir;
    const MapFiles files = patterned_files();
    MapFiles running = files;
    running.mr[5] ^= 0xFF;
    // Nearly all of MA changes and the check still passes, unlike the same amount of change in MB
    // further down.
    running.ma.assign(16384, 9);
    test::SnapshotFolder folder(running);
    folder.write(dir / "s");
    const auto snapshot = MemorySnapshot::load(dir / "s");
    std::vector<SnapshotLayerReport> report;
    const MapFiles taken = snapshot_map_files(files, snapshot, true, &report);
    EXPECT_EQ(taken.mr, running.mr);
    EXPECT_EQ(taken.ma, running.ma);
    EXPECT_EQ(taken.dc, files.dc);
    EXPECT_EQ(taken.at, std::vector<std::uint8_t>(3328, 0)); // the folder had no AT.DAT
    ASSERT_EQ(report.size(), 7u);
    EXPECT_EQ(report[1].layer, "MR");
    // One flipped byte of MR counts as one difference: the report counts bytes, not words.
    EXPECT_EQ(report[1].differing, 1u);
    EXPECT_EQ(report[1].size, 32768u);

    // More than half of MB differs: refused with the check, taken without it.
    MapFiles other = running;
    // The XOR changes every byte, hence 16384 of 16384 in the message.
    for (auto& b : other.mb)
        b ^= 0x55;
    test::SnapshotFolder(other).write(dir / "o");
    const auto wrong = MemorySnapshot::load(dir / "o");
    EXPECT_EQ(vlm::test::format_error_of([&] { snapshot_map_files(files, wrong, true, nullptr); }),
              vlm::log::to_utf8(dir / "o") +
                  ": MB at 0xd0000 differs from the map file in 16384 of 16384 bytes: the EMS page frame held other "
                  "pages when the snapshot was taken (take it at the tick gate: tools/dosbox/tickgate stop, then "
                  "snapshot save), or the snapshot belongs to another map");
    EXPECT_EQ(snapshot_map_files(files, wrong, false, nullptr).mb, other.mb);
}

} // namespace
