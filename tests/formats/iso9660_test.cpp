/*
 * Tests the ISO 9660 reader in three ways: against images that xorriso writes from a temporary
 * tree, against copies of such an image with a few bytes changed, and against a directory
 * assembled byte by byte. The small helpers work on the image as a plain string, locating a record
 * by its offsets and overwriting fields in place. The changed string is then opened as an
 * in-memory image, and the exact error text is compared. A last test covers which entry names are
 * accepted.
 */
#include <set>

#include <gtest/gtest.h>

#include <vlm/formats/entry_name.hpp>
#include <vlm/formats/iso9660.hpp>
#include <vlm/formats/open_disc_image.hpp>

#include "disc_fixtures.hpp"

namespace {

using namespace vlm::formats;
using vlm::test::random_bytes;
using vlm::test::read_file;
using vlm::test::TempDir;
using namespace vlm::test::disc;
namespace fs = std::filesystem;

// The name matters as well as the bytes: it is the prefix of the error messages the tests compare,
// here "cd.iso: ".
Iso9660 volume_of(std::string bytes, const std::string& name = "cd.iso") {
    return Iso9660(open_iso_image(memory(name, std::move(bytes))));
}

// Each char goes through uint8_t first, since a negative char would spread its sign bits over the
// higher bytes. The top byte is widened to 32 bits before the shift so that it cannot reach the
// sign bit of an int. The caller must make sure that four bytes exist at `at`.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
           static_cast<std::uint8_t>(s[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}
// Writes a number the way ISO 9660 stores it twice: little-endian in the first four bytes,
// big-endian in the next four. For 4096 (0x1000) the eight bytes are 00 10 00 00 00 00 10 00. Both
// halves must agree, because the reader refuses a field whose halves differ.
void put_both(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + i] = static_cast<char>(v >> (8 * i));
        s[at + 7 - i] = static_cast<char>(v >> (8 * i));
    }
}
// Byte offset of the directory record named `name` in the root directory's first sector.
std::size_t root_record(const std::string& iso, const std::string& name) {
    // The volume descriptor is sector 16; the root's own record starts at byte 156 of it, and a
    // record keeps its extent sector at offset 2.
    const std::size_t root = std::size_t{le32(iso, 16 * 2048 + 156 + 2)} * 2048;
    // Byte 0 of a record is its length, which leads to the next one; a zero ends the search. The
    // identifier starts at byte 33 and its length is byte 32. Only the beginning is compared, so
    // "A.TXT" finds "A.TXT;1".
    for (std::size_t p = root; p < root + 2048 && iso[p] != 0; p += static_cast<std::uint8_t>(iso[p]))
        if (iso.compare(p + 33, name.size(), name) == 0 && static_cast<std::uint8_t>(iso[p + 32]) >= name.size())
            return p;
    // This marks the test as failed but does not stop it, so the caller carries on with offset 0.
    ADD_FAILURE() << name << " not in the root";
    return 0;
}

// Every file below the tree as (upper-case relative path, bytes).
std::map<std::string, std::string> files_of(const fs::path& tree) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
        std::string rel = fs::relative(e.path(), tree).generic_string();
        // Directories get a trailing slash and no content, which keeps them apart from empty
        // files. The walk in the first test builds its keys the same way, so the two maps can be
        // compared directly.
        out[rel + (e.is_directory() ? "/" : "")] = e.is_directory() ? "" : read_file(e.path());
    }
    return out;
}

TEST(Iso9660, ReadsWhatXorrisoWrote) {
    TempDir dir;
    const auto tree = dir.make_tree({{"DATA/BIG.BIN", random_bytes(3'000'000, 4)},
                                     {"DATA/SUB/DEEP/LEAF.TXT", "leaf"},
                                     {"DATA/EMPTY.DAT", ""},
                                     {"README.TXT", "read me\n"},
                                     {"NOEXT", "no extension"}});
    // options[1] is the interchange level and goes into both the trace and the file name. The
    // first run also adds a Joliet tree with -J, the second has none.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-iso-level", "1", "-J", "-V", "GAME CD"},
                                                    std::vector<std::string>{"-iso-level", "2", "-V", "GAME CD"}}) {
        SCOPED_TRACE(options[1]);
        const auto iso = make_iso(dir, tree, "level" + options[1] + ".iso", options);
        const Iso9660 volume(open_disc_image(iso));
        EXPECT_EQ(volume.volume_id(), "GAME CD");
        EXPECT_EQ(volume.volume_space_size(), fs::file_size(iso) / 2048);

        std::map<std::string, std::string> seen;
        volume.walk_tree("/", [&](const std::string& path, const IsoEntry& e) {
            // The lambda is called on the spot, so the content is read only for files; directories
            // get an empty string.
            seen[path + (e.is_directory ? "/" : "")] = e.is_directory ? "" : [&] {
                const auto bytes = volume.read(e);
                return std::string(bytes.begin(), bytes.end());
            }();
        });
        // One comparison covers missing entries, extra entries, names and contents.
        EXPECT_EQ(seen, files_of(tree));

        // isoinfo lists the same names with their ";1" versions.
        const std::string listing = vlm::test::run_tool_ok({"isoinfo", "-l", "-i", iso.string()});
        for (const auto& e : volume.list("data")) {
            if (!e.is_directory) {
                EXPECT_NE(listing.find(e.name + ";1"), std::string::npos) << e.name;
            }
        }
        // The image stores this name with a dot and a version, while the map above already proved
        // that the reader reports plain "NOEXT".
        EXPECT_NE(listing.find("NOEXT.;1"), std::string::npos);

        // Doubled slashes, backslashes and lower case are all accepted in a path, but the entry
        // keeps the name stored on the disc.
        const auto leaf = volume.lookup("/data//Sub\\deep/leaf.txt");
        ASSERT_TRUE(leaf);
        EXPECT_EQ(leaf->name, "LEAF.TXT");
        EXPECT_EQ(leaf->size, 4u);
        EXPECT_GE(leaf->year, 2024);
        // Going on below a file finds nothing; it does not throw.
        EXPECT_FALSE(volume.lookup("readme.txt/x"));
        EXPECT_FALSE(volume.lookup("nothing"));
        EXPECT_TRUE(volume.lookup("")->is_directory);
        EXPECT_TRUE(volume.lookup("\\")->is_directory);

        const auto big = volume.lookup("DATA/BIG.BIN");
        std::vector<std::uint8_t> part(5000);
        // Starts at the last byte of the file's first sector and ends at byte 7046, so the range
        // touches four sectors and begins and ends inside one.
        volume.read(*big, 2047, part);
        EXPECT_EQ(std::string(part.begin(), part.end()), random_bytes(3'000'000, 4).substr(2047, 5000));
        std::vector<std::uint8_t> none;
        // An empty range exactly at the end of the file is allowed; a single byte from there is
        // refused.
        volume.read(*big, big->size, none);
        std::vector<std::uint8_t> one(1);
        EXPECT_EQ(error_of([&] { volume.read(*big, big->size, one); }),
                  iso.string() + ": range 3000000+1 lies outside file 'BIG.BIN' (3000000 bytes)");
        EXPECT_EQ(error_of([&] { volume.list("README.TXT"); }),
                  iso.string() + ": 'README.TXT' is a file, not a directory");
        EXPECT_EQ(error_of([&] { volume.list("nope"); }), iso.string() + ": path 'nope' not found");
        // This message shows the stored name 'DATA', whereas the not-found messages repeat the
        // path as the caller wrote it.
        EXPECT_EQ(error_of([&] { volume.read("data"); }), iso.string() + ": 'DATA' is a directory, not a file");
        EXPECT_EQ(error_of([&] { volume.read("x.y"); }), iso.string() + ": file 'x.y' not found");
    }
}

TEST(Iso9660, RefusesDamage) {
    TempDir dir;
    const auto tree = dir.make_tree({{"A.TXT", "a"}, {"DIR/B.TXT", random_bytes(5000)}});
    const std::string iso = read_file(make_iso(dir, tree, "cd.iso"));
    const std::size_t pvd = 16 * 2048;
    const std::size_t file = root_record(iso, "A.TXT"), folder = root_record(iso, "DIR");
    const std::size_t root = std::size_t{le32(iso, pvd + 158)} * 2048;
    const std::uint32_t sectors = static_cast<std::uint32_t>(iso.size() / 2048);
    // `damage` edits a copy of the good image, and `use` performs the call that should notice it.
    // Some faults already show on opening, others only when the directory or file concerned is
    // read.
    struct Case {
        std::string what;
        std::function<void(std::string&)> damage;
        std::function<void(const Iso9660&)> use;
        std::string error;
    };
    const auto open_only = [](const Iso9660&) {};
    // Single bytes are chosen so that the message can be computed. Bytes 84 to 87 of the
    // descriptor are the big-endian half of the volume size, so flipping the lowest bit of byte 87
    // gives sectors ^ 1. Setting byte 129 to 4 turns the little-endian block size 00 08 (2048)
    // into 00 04 (1024).
    const Case cases[] = {
        {"identifier", [&](std::string& s) { s[pvd + 5] = '2'; }, open_only,
         "cd.iso: volume descriptor at sector 16: not a primary volume descriptor (type 1, identifier bytes 67 68 48, "
         "version 1; expected 1, 'CD001', 1)"},
        {"volume size halves", [&](std::string& s) { s[pvd + 87] ^= 1; }, open_only,
         "cd.iso: volume descriptor at sector 16: field volume space size at offset 0x50: little-endian value " +
             std::to_string(sectors) + " differs from big-endian value " + std::to_string(sectors ^ 1u)},
        {"block size", [&](std::string& s) { s[pvd + 129] = 4; }, open_only,
         "cd.iso: volume descriptor at sector 16: logical block size 1024 at offset 128 (only 2048 is supported)"},
        {"root record", [&](std::string& s) { s[pvd + 156 + 25] = 0; }, open_only,
         "cd.iso: volume descriptor at sector 16: root directory record at offset 156 is invalid (length 34, flags "
         "0x0)"},
        {"extent halves", [&](std::string& s) { s[file + 9] ^= 1; }, [](const Iso9660& v) { v.list("/"); },
         "cd.iso: directory at sector " + std::to_string(root / 2048) + ", record at offset " + hex_text(file - root) +
             ": field extent location at offset 0x2: little-endian value " + std::to_string(le32(iso, file + 2)) +
             " differs from big-endian value " + std::to_string(le32(iso, file + 2) ^ 1u)},
        {"short record", [&](std::string& s) { s[file] = 33; }, [](const Iso9660& v) { v.list("/"); },
         "cd.iso: directory at sector " + std::to_string(root / 2048) + ", record at offset " + hex_text(file - root) +
             ": record length 33 is invalid (minimum 34, must stay inside its sector)"},
        {"multi-extent", [&](std::string& s) { s[file + 25] = static_cast<char>(0x80); },
         [](const Iso9660& v) { v.list("/"); },
         "cd.iso: directory at sector " + std::to_string(root / 2048) + ", record at offset " + hex_text(file - root) +
             ": multi-extent file (flags 0x80) is not supported"},
        {"file past track",
         [&](std::string& s) {
             // The file now starts in the last sector of the track but needs two sectors for its
             // 4096 bytes, so it ends one sector too late.
             put_both(s, file + 2, sectors - 1);
             put_both(s, file + 10, 4096);
         },
         [](const Iso9660& v) { v.read("A.TXT"); },
         "cd.iso: extent at sector " + std::to_string(sectors - 1) +
             " with 4096 bytes (2 sectors) lies beyond the "
             "data track (" +
             std::to_string(sectors) + " sectors)"},
        {"ranged read past track",
         [&](std::string& s) {
             put_both(s, file + 2, sectors - 1);
             put_both(s, file + 10, 4096);
         },
         [](const Iso9660& v) {
             // The one byte asked for lies inside the track; the read is still refused because the
             // whole file's extent is checked.
             std::vector<std::uint8_t> b(1);
             v.read(*v.lookup("A.TXT"), 0, b);
         },
         "cd.iso: file 'A.TXT' at sector " + std::to_string(sectors - 1) + " (2 sectors) lies beyond the data track (" +
             std::to_string(sectors) + " sectors)"},
        {"huge folder", [&](std::string& s) { put_both(s, folder + 10, 67'108'865); },
         [](const Iso9660& v) { v.list("DIR"); },
         "cd.iso: directory 'DIR' at sector " + std::to_string(le32(iso, folder + 2)) +
             " claims 67108865 bytes (limit 67108864)"},
        // A folder whose record points back at the root: listing works, walking must stop.
        {"loop", [&](std::string& s) { put_both(s, folder + 2, static_cast<std::uint32_t>(root / 2048)); },
         [](const Iso9660& v) { v.walk_tree("/", [](const std::string&, const IsoEntry&) {}); },
         "cd.iso: directory 'DIR' at sector " + std::to_string(root / 2048) +
             " was met before (the directory tree loops)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one damage from hiding another. The image is opened
        // inside the error_of call, so errors from the constructor are caught too.
        std::string bytes = iso;
        c.damage(bytes);
        EXPECT_EQ(error_of([&] { c.use(volume_of(bytes)); }), c.error);
    }

    // Sixteen sectors are numbered 0 to 15, so the descriptor is just missing. With 17 the volume
    // opens, although its directories are cut off: they are not read until they are needed.
    EXPECT_EQ(error_of([&] { volume_of(iso.substr(0, 16 * 2048)); }),
              "cd.iso: volume descriptor at sector 16: track has only 16 sectors");
    EXPECT_EQ(error_of([&] { volume_of(iso.substr(0, 17 * 2048)); }), "no error");
    const auto audio = memory("a.bin", std::string(20 * 2352, '\0'));
    Track t;
    t.number = 1;
    t.mode = TrackMode::audio;
    t.length = 20;
    t.source = audio;
    t.stride = 2352;
    EXPECT_EQ(error_of([&] { Iso9660(DiscImage("a.cue", {t})); }), "a.cue: no data track");
    // Track 1 exists but holds audio, so asking for it by number fails as well.
    EXPECT_EQ(error_of([&] { Iso9660(DiscImage("a.cue", {t}), 1); }), "a.cue: no data track with number 1");
    // A data track after an audio track is found with track 0.
    Track data;
    data.number = 2;
    data.mode = TrackMode::mode1_2048;
    // The data track follows the 20 audio sectors. Sector numbers inside the volume still count
    // from the start of its own track, as the unchanged image shows.
    data.start = 20;
    data.length = sectors;
    data.source = memory("d.iso", iso);
    data.stride = 2048;
    EXPECT_EQ(Iso9660(DiscImage("mixed", {t, data})).lookup("dir/b.txt")->size, 5000u);
}

TEST(Iso9660, RecordRules) {
    // A hand-made directory: records that leave the rest of a sector empty, names with versions and dots.
    TempDir dir;
    const auto tree = dir.make_tree({{"A.TXT", "a"}});
    std::string iso = read_file(make_iso(dir, tree, "cd.iso"));
    // The first sector behind the image; the hand-made folder of two sectors is appended there.
    const std::uint32_t extent = static_cast<std::uint32_t>(iso.size() / 2048);
    std::string folder(4096, '\0');
    const auto record = [](std::size_t at, std::string& s, const std::string& id, bool is_dir) {
        // The fixed part is 33 bytes, and a pad byte after an identifier of even length makes the
        // record length even: "README.TXT;1" has 12 characters and gives 46, "ABC;1" has 5 and
        // gives 38.
        const std::size_t length = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        s[at] = static_cast<char>(length);
        put_both(s, at + 2, 0);
        put_both(s, at + 10, 0);
        // The year is stored as years since 1900, so 99 is read as 1999.
        s[at + 18] = 99;
        s[at + 24] = static_cast<char>(-8);
        s[at + 25] = is_dir ? 2 : 0;
        s[at + 32] = static_cast<char>(id.size());
        s.replace(at + 33, id.size(), id);
        return length;
    };
    std::size_t p = 0;
    // The identifiers of one byte 0 and one byte 1 stand for the directory itself and its parent.
    // Listing leaves both out, so three of the five records remain.
    p += record(p, folder, std::string(1, '\0'), true);
    p += record(p, folder, std::string(1, '\1'), true);
    p += record(p, folder, "README.TXT;1", false);
    // The first sector's records end at byte 114 and zeros follow. The reader has to skip to the
    // next sector there instead of taking the zero length as the end of the directory.
    record(2048, folder, "FILE.;1", false);
    const std::size_t second = 2048 + record(2048, folder, "FILE.;1", false);
    record(second, folder, "DIR.X", true);
    iso += folder;
    // Points the root at the new folder with its size of 4096 bytes, and raises the volume size by
    // the two added sectors.
    put_both(iso, 16 * 2048 + 156 + 2, extent);
    put_both(iso, 16 * 2048 + 156 + 10, 4096);
    put_both(iso, 16 * 2048 + 80, extent + 2);
    const auto volume = volume_of(iso);
    const auto entries = volume.list("/");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "README.TXT");
    EXPECT_EQ(entries[0].year, 1999);
    EXPECT_EQ(entries[0].gmt_offset, -8);
    EXPECT_EQ(entries[1].name, "FILE");
    EXPECT_EQ(entries[2].name, "DIR.X");

    // A record that runs over its sector's end is refused.
    std::string full(2048 + 38, '\0');
    std::size_t q = 0;
    // Records of 38 bytes do not fill 2048 evenly: the 54th starts at 2014 and would end at 2052,
    // which is q after the loop. Hence q - 38 is the offset in the message.
    while (q < 2048)
        q += record(q, full, "ABC;1", false);
    std::string crossing = iso;
    crossing.replace(extent * 2048, 2048, full.substr(0, 2048));
    EXPECT_EQ(error_of([&] { volume_of(crossing).list("/"); }),
              "cd.iso: directory at sector " + std::to_string(extent) + ", record at offset " + hex_text(q - 38) +
                  ": record length 38 is invalid (minimum 34, must stay inside its sector)");
    std::string long_id = iso;
    // Byte 32 of the record at the start of the second sector. An identifier of 40 bytes behind
    // the 33 fixed ones cannot fit a record of 40.
    long_id[extent * 2048 + 2048 + 32] = 40;
    EXPECT_EQ(error_of([&] { volume_of(long_id).list("/"); }), "cd.iso: directory at sector " + std::to_string(extent) +
                                                                   ", record at offset 0x800: identifier length 40 "
                                                                   "does not fit the record length 40");
}

TEST(EntryName, RecognisesUnsafeNames) {
    // Two dots within a longer name are harmless, and bytes above 0x7F are accepted.
    for (const char* safe : {"README.TXT", "A B", "x..y", "\xC3\xA4.DAT"})
        EXPECT_TRUE(is_safe_entry_name(safe)) << safe;
    for (const std::string_view unsafe :
         std::vector<std::string_view>{"", ".", "..", "a/b", "a\\b", "/", "a\x01", "\x7F", std::string_view("a\0b", 3)})
        EXPECT_FALSE(is_safe_entry_name(unsafe)) << unsafe;
}

} // namespace
