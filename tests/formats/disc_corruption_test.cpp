/*
 * Feeds damaged disc images, descriptors and random compressed data to the readers and accepts two
 * outcomes: success or a FormatError. One valid ISO image, its raw-sector form, an MDS descriptor
 * and a FAT12 floppy image are built first, then survive() passes many damaged copies of each to a
 * callback that opens and walks them. Any other exception leaves the callback and fails the test.
 */
#include <random>

#include <gtest/gtest.h>

#include <vlm/formats/fat12.hpp>
#include <vlm/formats/iso9660.hpp>
#include <vlm/formats/open_disc_image.hpp>
#include <vlm/formats/pak_archive.hpp>

#include "disc_fixtures.hpp"

namespace {

using namespace vlm::formats;
using namespace vlm::test::disc;
using vlm::test::read_file;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;

// Damages `count` bytes of the first `span` bytes of each copy and hands it to `use`, which may
// only ever fail with a FormatError.
void survive(const std::string& bytes, std::size_t span, int rounds,
             const std::function<void(const std::string&)>& use) {
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 rng(5);
    // The offsets below are taken modulo span and must stay inside the copy, also for an image
    // shorter than the requested span.
    span = std::min(span, bytes.size());
    for (int round = 0; round < rounds; ++round) {
        std::string damaged = bytes;
        const int count = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < count; ++i)
            damaged[rng() % span] = static_cast<char>(rng());
        // Rounds 0, 7, 14 and so on are also cut to between 0 and size - 1 bytes, so an empty
        // image can occur.
        if (round % 7 == 0) damaged.resize(rng() % bytes.size());
        try {
            use(damaged);
        } catch (const FormatError&) {
        }
    }
}

TEST(DamagedImages, OnlyEverFailWithFormatError) {
    TempDir dir;
    const auto tree = dir.make_tree({{"A/B/C.TXT", "c"}, {"A/BIG.BIN", vlm::test::random_bytes(9000)}, {"D.TXT", "d"}});
    const std::string iso = read_file(make_iso(dir, tree, "cd.iso"));
    // ISO 9660 volume descriptors start at sector 16, so damage within the first 24 sectors can
    // reach them and the sectors that follow.
    survive(iso, 24 * 2048, 400, [](const std::string& bytes) {
        const Iso9660 volume(open_iso_image(memory("cd.iso", bytes)));
        volume.walk_tree("/", [&](const std::string&, const IsoEntry& e) {
            if (!e.is_directory) volume.read(e);
        });
    });
    const std::string raw = raw_track(iso, 0);
    survive(raw, 24 * 2352, 200, [](const std::string& bytes) {
        Track t;
        t.number = 1;
        t.mode = TrackMode::mode1_2352;
        // The division drops a partial last sector. A copy cut below 2352 bytes gives length 0,
        // which DiscImage refuses with a FormatError.
        t.length = static_cast<std::uint32_t>(bytes.size() / 2352);
        t.source = memory("cd.bin", bytes);
        t.stride = 2352;
        const Iso9660 volume(DiscImage("cd.bin", {t}));
        volume.walk_tree("/", [](const std::string&, const IsoEntry&) {});
    });
    // The second track's data begins at 23520 = 10 * 2352, right behind the first, and ends at
    // 23520 + 5 * 2448 = 35760, well within the 100,000 zero bytes of the data file.
    const std::string mds = mds_descriptor({{0xAA, 1, 2352, 0, 0, 0, 10}, {0xA9, 2, 2448, 10, 23520, 0, 5}});
    survive(mds, mds.size(), 400,
            [](const std::string& bytes) { parse_mds(MemorySource("x.mds", bytes), zeros("x.mdf", 100'000)); });

    // Random bytes as imploded data give 1000 bytes or a FormatError.
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        // Lengths run from 65 to 364 bytes, and the two low seed bits take both flags through
        // their four combinations.
        const std::string noise = vlm::test::random_bytes(64 + seed % 500, seed);
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(noise.data()), noise.size());
        try {
            EXPECT_EQ(explode(data, 1000, seed & 1, seed & 2, "x").size(), 1000u);
        } catch (const FormatError&) {
        }
    }

    const auto img = dir / "disk.img";
    run_tool_ok({"mkfs.fat", "-C", "-F", "12", img.string(), "1440"});
    run_tool_ok({"mmd", "-i", img.string(), "::DIR", "::DIR/SUB"});
    // 3000 bytes do not fit into one 512-byte sector, so reading the file takes more than a single
    // sector.
    vlm::test::write_file(dir / "f.bin", vlm::test::random_bytes(3000));
    run_tool_ok({"mcopy", "-i", img.string(), (dir / "f.bin").string(), "::DIR/SUB/F.BIN"});
    // FAT12 keeps its boot sector, allocation tables and root directory at the start of the disk,
    // which is where the damage goes.
    survive(read_file(img), 40 * 512, 400, [](const std::string& bytes) {
        const auto disk = Fat12::open(memory("disk.img", bytes));
        for (const auto& f : disk.files()) {
            std::vector<std::uint8_t> out(f.size);
            disk.read(f, 0, out);
        }
    });
}

} // namespace
