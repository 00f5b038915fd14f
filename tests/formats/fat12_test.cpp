/*
 * Makes real floppy images with mkfs.fat and mtools, opens them through Fat12 and compares paths,
 * labels and bytes with what went in. The refusal tests load one good image into a string, change
 * a few bytes of a fresh copy per case and compare the whole error text. Floppy ties the image on
 * disk to a map of the contents expected in it, while the small helpers at the top edit or find
 * structures inside the string. Their fixed offsets hold for the 1.44 MB layout only: FATs at
 * sectors 1 and 10, root directory at 19 to 32, data from 33.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <vlm/formats/fat12.hpp>

#include "disc_fixtures.hpp"

namespace {

using namespace vlm::formats;
using vlm::test::read_file;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;
using vlm::test::disc::error_of;
using vlm::test::disc::memory;
namespace fs = std::filesystem;

// Writes the low byte first and drops everything above bit 15, which put32 relies on when it
// passes its whole value for the low half. Both bytes must already exist in the string, since
// operator[] does not grow it.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}
// Low half first, so 1025 becomes the bytes 01 04 00 00.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v);
    put16(s, at + 2, v >> 16);
}
// Sets FAT12 entry i in every copy of the FAT of a 1.44 MB image (FATs at sectors 1 and 10).
void set_fat(std::string& img, std::uint32_t i, std::uint32_t value) {
    // The second copy starts nine sectors after the first. Changing both keeps them equal, so a
    // case tests the damaged chain and not a difference between the copies.
    for (const std::size_t fat : {512u, 512u + 9 * 512u}) {
        // Entries are 12 bits wide, so two of them share three bytes: entry 2 starts at byte 3 of
        // the FAT and entry 3 at byte 4.
        const std::size_t at = fat + i * 3 / 2;
        std::uint32_t word = static_cast<std::uint8_t>(img[at]) | static_cast<std::uint8_t>(img[at + 1]) << 8;
        // An even entry is the low 12 bits of the word and an odd one the high 12; the mask keeps
        // the four bits that belong to the neighbour. Setting an odd entry to 0xFFF turns the word
        // 0x1234 into 0xFFF4. The value must fit in 12 bits, or it would spill into those four.
        word = i % 2 == 0 ? (word & 0xF000) | value : (word & 0x000F) | value << 4;
        put16(img, at, word);
    }
}
// Reads the first FAT copy only, with the same packing as set_fat.
std::uint32_t fat_entry(const std::string& img, std::uint32_t i) {
    const std::size_t at = 512 + i * 3 / 2;
    const std::uint32_t word = static_cast<std::uint8_t>(img[at]) | static_cast<std::uint8_t>(img[at + 1]) << 8;
    return i % 2 == 0 ? word & 0xFFF : word >> 4;
}
// Byte offset of the root directory entry whose 11-byte name is `name` in a 1.44 MB image.
std::size_t root_entry(const std::string& img, const std::string& name) {
    // Sectors 19 to 32 hold 14 * 512 / 32 = 224 entries. The name is compared as stored: eight
    // characters and three for the extension, padded with spaces and without a dot.
    for (std::size_t at = 19 * 512; at < 33 * 512; at += 32)
        if (img.compare(at, 11, name) == 0) return at;
    // The failure is recorded but the test goes on with offset 0, the start of the boot sector.
    ADD_FAILURE() << name;
    return 0;
}

// Takes the bytes by value, so a caller's string stays intact for the next case. The name given
// here is the prefix of the error texts expected below.
Fat12 open_bytes(std::string bytes) {
    return Fat12::open(memory("disk.img", std::move(bytes)));
}

// Reads the whole file in one call; an empty file becomes a read of zero bytes at offset 0.
std::string read_all(const Fat12& disk, const FatFile& f) {
    std::string bytes(f.size, '\0');
    disk.read(f, 0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    return bytes;
}

struct Floppy {
    TempDir dir;
    fs::path img;
    std::map<std::string, std::string> originals; // 8.3 path -> bytes

    // -C makes mkfs.fat create the image file itself, with the size in kilobytes as the last
    // argument, and -F 12 fixes the FAT width instead of leaving it to the tool. Without a label
    // -n is left out, and the boot sector then carries NO NAME.
    explicit Floppy(int kilobytes, const std::string& label = "") {
        img = dir / "disk.img";
        std::vector<std::string> mkfs{"mkfs.fat", "-C", "-F", "12"};
        if (!label.empty()) mkfs.insert(mkfs.end(), {"-n", label});
        mkfs.insert(mkfs.end(), {img.string(), std::to_string(kilobytes)});
        run_tool_ok(mkfs);
    }
    // The :: prefix means the image named by -i. Parents are not created on the way, so DATA has
    // to be made before DATA/SUB.
    void mmd(const std::string& path) { run_tool_ok({"mmd", "-i", img.string(), "::" + path}); }
    // Copies through one local file that each call overwrites. When the name does not fit 8.3,
    // short_path gives the alias under which the reader is expected to list the file.
    void put(const std::string& path, const std::string& bytes, const std::string& short_path = "") {
        const auto local = dir / "upload.bin";
        write_file(local, bytes);
        run_tool_ok({"mcopy", "-i", img.string(), local.string(), "::" + path});
        originals[short_path.empty() ? path : short_path] = bytes;
    }
};

TEST(Fat12, ReadsWhatMtoolsWrote) {
    Floppy floppy(1440, "DISK1");
    floppy.mmd("DATA");
    floppy.mmd("DATA/SUB");
    // With one 512-byte sector per cluster, 5000 bytes need 10 clusters and the 700000 below need
    // 1368, so the chains run through both even and odd FAT entries.
    floppy.put("DATA/SUB/FILE.EXT", vlm::test::random_bytes(5000, 2));
    floppy.put("DATA/BIG.BIN", vlm::test::random_bytes(700'000, 3));
    floppy.put("README", "no extension");
    floppy.put("EMPTY.TXT", "");
    floppy.put("Long File Name.txt", "long", "LONGFI~1.TXT");
    floppy.put("GONE.TXT", "deleted");
    // Deletion leaves the directory entry in place with a marked first byte, so the reader has to
    // skip it; the expected map drops the file as well.
    run_tool_ok({"mdel", "-i", floppy.img.string(), "::GONE.TXT"});
    floppy.originals.erase("GONE.TXT");

    const auto disk = Fat12::open(std::make_shared<FileSource>(floppy.img));
    EXPECT_EQ(disk.label(), "DISK1");
    std::map<std::string, std::string> got;
    for (const auto& f : disk.files())
        got[f.path] = read_all(disk, f);
    // Comparing whole maps catches a missing file, an extra one and wrong bytes at once.
    EXPECT_EQ(got, floppy.originals);

    // mdir and mcopy -s agree on the tree (mdir shows the long name where we keep the alias).
    std::set<std::string> listed;
    // With -b each line is a full path such as ::/DATA/BIG.BIN, and directories end in a slash.
    // Cutting three characters removes ::/ and leaves the form Fat12 uses.
    const std::string bare = run_tool_ok({"mdir", "-i", floppy.img.string(), "-/", "-b", "::"});
    std::istringstream lines(bare);
    for (std::string line; std::getline(lines, line);)
        if (!line.ends_with("/")) listed.insert(line == "::/Long File Name.txt" ? "LONGFI~1.TXT" : line.substr(3));
    std::set<std::string> ours;
    for (const auto& f : disk.files())
        ours.insert(f.path);
    EXPECT_EQ(ours, listed);
    const auto out = floppy.dir / "out";
    fs::create_directories(out);
    run_tool_ok({"mcopy", "-s", "-n", "-i", floppy.img.string(), "::DATA", out.string()});
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing 700000 bytes.
    EXPECT_TRUE(read_file(out / "DATA/BIG.BIN") == got["DATA/BIG.BIN"]);

    const FatFile& big = *std::find_if(disk.files().begin(), disk.files().end(),
                                       [](const FatFile& f) { return f.path == "DATA/BIG.BIN"; });
    std::vector<std::uint8_t> piece(1500);
    // Starts on the last byte of the first cluster and ends inside the fourth: 1 + 512 + 512 + 475
    // = 1500 bytes. Both the offset within a cluster and the steps along the chain must be right.
    disk.read(big, 511, piece);
    EXPECT_EQ(std::string(piece.begin(), piece.end()), got["DATA/BIG.BIN"].substr(511, 1500));
    std::vector<std::uint8_t> none, one(1);
    // The end of the file is a valid position for an empty read, while a single byte from there is
    // refused.
    disk.read(big, big.size, none);
    EXPECT_EQ(error_of([&] { disk.read(big, big.size, one); }),
              floppy.img.string() + ": read of 1 bytes at 700000 is outside 'DATA/BIG.BIN' (700000 bytes)");
}

TEST(Fat12, GeometriesAndLabels) {
    Floppy small(720);
    const std::string img = read_file(small.img);
    // Offset 13 holds the sectors per cluster. The 720 KB format has two, unlike the 1.44 MB
    // images that the fixed offsets above assume.
    EXPECT_EQ(static_cast<int>(img[13]), 2);
    EXPECT_EQ(open_bytes(img).label(), ""); // the boot sector says NO NAME
    Floppy big(1440);
    std::string raw = read_file(big.img);
    EXPECT_EQ(static_cast<std::uint8_t>(raw[21]), 0xF0);
    // The label field is 11 bytes padded with spaces, and the padding must not appear in the
    // result.
    raw.replace(43, 11, "BOOTLABEL  ");
    EXPECT_EQ(open_bytes(raw).label(), "BOOTLABEL");
    // The disk was made without a label or files, so the first root slot is free to overwrite.
    // Attribute 0x08 is what makes the entry a volume label instead of a file.
    raw.replace(19 * 512, 11, "DISK1      ");
    raw[19 * 512 + 11] = 0x08;
    EXPECT_EQ(open_bytes(raw).label(), "DISK1"); // the root's label entry wins
}

TEST(Fat12, RefusesBadBootSectors) {
    Floppy floppy(1440);
    const std::string img = read_file(floppy.img);
    struct Case {
        std::string what;
        std::function<void(std::string&)> damage;
        std::string error;
    };
    // The offsets are boot sector fields: 11 bytes per sector, 13 sectors per cluster, 16 number
    // of FATs, 19 total sectors, 21 media descriptor, 22 sectors per FAT. The metadata case uses
    // 33 sectors because 1 reserved + 2 * 9 FAT + 14 root sectors leave none for data.
    const Case cases[] = {
        {"384 bytes per sector", [](std::string& s) { put16(s, 11, 384); },
         "disk.img: not a FAT floppy image: bytes per sector is 384 (boot sector offset 11)"},
        {"8192 bytes per sector", [](std::string& s) { put16(s, 11, 8192); },
         "disk.img: not a FAT floppy image: bytes per sector is 8192 (boot sector offset 11)"},
        {"3 sectors per cluster", [](std::string& s) { s[13] = 3; },
         "disk.img: not a FAT floppy image: sectors per cluster is 3 (boot sector offset 13)"},
        {"0 sectors per cluster", [](std::string& s) { s[13] = 0; },
         "disk.img: not a FAT floppy image: sectors per cluster is 0 (boot sector offset 13)"},
        {"no FATs", [](std::string& s) { s[16] = 0; },
         "disk.img: not a FAT12 image: reserved=1 FATs=0 FAT sectors=9 root entries=224"},
        {"media", [](std::string& s) { s[21] = '\xE0'; },
         "disk.img: not a FAT floppy image: media descriptor 0xe0 (expected >= 0xF0)"},
        {"no totals",
         [](std::string& s) {
             // Both totals have to go: when the 16-bit count is zero, FAT takes the 32-bit one at
             // offset 32.
             put16(s, 19, 0);
             put32(s, 32, 0);
         },
         "disk.img: image is truncated or damaged: the boot sector says 0 sectors of 512 bytes (0 bytes) but the "
         "file has 1474560 bytes"},
        {"too many sectors", [](std::string& s) { put16(s, 19, 2881); },
         "disk.img: image is truncated or damaged: the boot sector says 2881 sectors of 512 bytes (1475072 bytes) "
         "but the file has 1474560 bytes"},
        {"metadata fills it", [](std::string& s) { put16(s, 19, 33); },
         "disk.img: damaged boot sector: file system metadata (33 sectors) fills the whole image (33 sectors)"},
        {"FAT too small",
         [](std::string& s) {
             // One FAT sector has room for 341 entries of 12 bits. Metadata is now 1 + 2 + 14 = 17
             // sectors, so 2000 sectors leave 1983 clusters to describe.
             put16(s, 22, 1);
             put16(s, 19, 2000);
         },
         "disk.img: damaged boot sector: FAT of 1 sectors is too small for 1983 clusters"},
        {"media mismatch", [](std::string& s) { s[21] = '\xF8'; },
         "disk.img: damaged FAT: first entry 0xff0 does not match the media descriptor 0xf8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not add up and hide the check under
        // test.
        std::string bytes = img;
        c.damage(bytes);
        EXPECT_EQ(error_of([&] { open_bytes(bytes); }), c.error);
    }
    EXPECT_EQ(error_of([&] { open_bytes(img.substr(0, 511)); }),
              "disk.img: too small for a floppy disk image (511 bytes)");

    // 4084 clusters pass the FAT12 check, 4085 do not: 1 reserved, 2 FATs of 12 sectors, 14 root sectors.
    const auto geometry = [](std::uint32_t clusters) {
        // Metadata is 1 + 2 * 12 + 14 = 39 sectors. A FAT of 12 sectors holds 4096 entries, enough
        // for 4085 clusters and the two reserved entries, so only the cluster limit can tell the
        // two sizes apart.
        std::string s((39 + clusters) * 512, '\0');
        put16(s, 11, 512);
        s[13] = 1;
        put16(s, 14, 1);
        s[16] = 2;
        put16(s, 17, 224);
        put16(s, 19, 39 + clusters);
        s[21] = '\xF0';
        put16(s, 22, 12);
        // The bytes F0 FF FF make entry 0 equal to 0xFF0, matching the media byte 0xF0, and entry
        // 1 equal to 0xFFF. The second FAT copy stays zero, and opening is still expected to
        // succeed.
        put16(s, 512, 0xFFF0);
        s[514] = '\xFF';
        return s;
    };
    EXPECT_EQ(error_of([&] { open_bytes(geometry(4084)); }), "no error");
    EXPECT_EQ(error_of([&] { open_bytes(geometry(4085)); }),
              "disk.img: not FAT12: 4085 data clusters (FAT12 has fewer than 4085; FAT16/32 images are not supported)");
}

TEST(Fat12, RefusesDamagedChainsAndTrees) {
    Floppy floppy(1440);
    floppy.mmd("DIR");
    floppy.put("DIR/IN.TXT", "inside");
    // One byte more than two clusters, so the chain has three links and the second can be damaged.
    floppy.put("ONE.BIN", std::string(1025, 'x'));
    const std::string img = read_file(floppy.img);
    const std::size_t file = root_entry(img, "ONE     BIN"), dir = root_entry(img, "DIR        ");
    // A directory entry keeps its first cluster in two bytes at offset 26, low byte first. The
    // casts stop bytes above 0x7F from being sign-extended.
    const std::uint32_t first = static_cast<std::uint8_t>(img[file + 26]) | static_cast<std::uint8_t>(img[file + 27])
                                                                                << 8;
    const std::uint32_t dir_cluster =
        static_cast<std::uint8_t>(img[dir + 26]) | static_cast<std::uint8_t>(img[dir + 27]) << 8;
    // The cases below treat first + 1 as the second link of ONE.BIN. If the clusters were not
    // consecutive they would damage some other entry, hence the assertion that stops the test.
    ASSERT_EQ(fat_entry(img, first), first + 1);
    struct Case {
        std::string what;
        std::function<void(std::string&)> damage;
        std::string error;
    };
    // 0xFF7 marks a bad cluster, and cluster 1 is invalid because data clusters are numbered from
    // 2. Each error is expected from opening alone, so the chains are checked before anything is
    // read.
    const Case cases[] = {
        {"bad cluster", [&](std::string& s) { set_fat(s, first + 1, 0xFF7); },
         "disk.img: file 'ONE.BIN' uses a bad cluster"},
        {"cluster 1", [&](std::string& s) { set_fat(s, first, 1); },
         "disk.img: damaged FAT: file 'ONE.BIN' has the invalid cluster 1"},
        {"loop", [&](std::string& s) { set_fat(s, first + 1, first); },
         "disk.img: damaged FAT: the cluster chain of file 'ONE.BIN' loops"},
        {"short chain",
         [&](std::string& s) {
             // The size at offset 28 stays above one cluster while 0xFFF ends the chain after the
             // first, leaving 512 bytes for a file of 1025.
             put32(s, file + 28, 1025);
             set_fat(s, first, 0xFFF);
         },
         "disk.img: file 'ONE.BIN' is 1025 bytes but its cluster chain holds only 512 (damaged image)"},
        {"directory pointing at itself",
         [&](std::string& s) {
             // An extra entry in DIR whose cluster is DIR's own.
             const std::size_t at = 33 * 512 + (dir_cluster - 2) * 512 + 3 * 32;
             // Slots 0 to 2 of DIR hold the dot entries and IN.TXT, so slot 3 is free. Attribute
             // 0x10 makes the new entry a directory, and following it would lead back into DIR
             // without end.
             s.replace(at, 11, "LOOP       ");
             s[at + 11] = 0x10;
             put16(s, at + 26, dir_cluster);
         },
         "disk.img: damaged FAT: directory 'DIR/LOOP' uses cluster " + std::to_string(dir_cluster) +
             " of a directory met before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = img;
        c.damage(bytes);
        EXPECT_EQ(error_of([&] { open_bytes(bytes); }), c.error);
    }

    // Entries that are not listed: a name beginning with 0x05 is one beginning with 0xE5.
    std::string marked = img;
    // 0xE5 as a first byte means a deleted entry, which is why a real one is stored as 0x05. The
    // file must stay listed, with the byte translated back.
    marked[file] = 0x05;
    const auto disk = open_bytes(marked);
    std::set<std::string> paths;
    for (const auto& f : disk.files())
        paths.insert(f.path);
    EXPECT_EQ(paths, (std::set<std::string>{"DIR/IN.TXT", "\xE5NE.BIN"}));
}

TEST(Fat12, NestingLimit) {
    Floppy floppy(1440);
    std::string path = "D1";
    floppy.mmd(path);
    // Builds D1/D2/.../D16, one mmd call per level because each parent must exist first.
    for (int level = 2; level <= 16; ++level) {
        path += "/D" + std::to_string(level);
        floppy.mmd(path);
    }
    floppy.put(path + "/F.TXT", "deep");
    const auto disk = Fat12::open(std::make_shared<FileSource>(floppy.img));
    ASSERT_EQ(disk.files().size(), 1u);
    EXPECT_EQ(disk.files()[0].path, path + "/F.TXT");
    // The 17th level is refused even though it is empty. The image changed on disk, so it is
    // opened anew.
    floppy.mmd(path + "/D17");
    EXPECT_EQ(error_of([&] { Fat12::open(std::make_shared<FileSource>(floppy.img)); }),
              floppy.img.string() + ": directories nested deeper than 16 levels at '" + path + "/D17'");
}

} // namespace
