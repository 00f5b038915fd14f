/*
 * Tests for the checks a mod package goes through when its zip is opened and read. The first group
 * covers the path, file type, letter case, display and ratio rules on plain values. The ZipArchive
 * group writes real archives into a temporary folder, opens them, and compares the collected
 * errors and the entries left over. Problems visible in the zip directory are reported on opening,
 * mostly by dropping the entry and keeping the archive open; wrong data comes to light only when
 * an entry is read.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fixtures.hpp>
#include <test_support.hpp>
#include <vlm/mods/json.hpp>
#include <vlm/mods/zip_reader.hpp>

namespace {

using vlm::mods::PackageError;
using vlm::mods::PackageLimits;
using vlm::mods::ZipArchive;
using vlm::mods::test::make_zip;
using vlm::mods::test::texts;
using vlm::test::TempDir;

// Keeps the order of entries(), so comparing the result checks the sorting as well as the
// contents.
std::vector<std::string> names(const ZipArchive& archive) {
    std::vector<std::string> out;
    for (const auto& e : archive.entries())
        out.push_back(e.name);
    return out;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(PackagePaths, CheckPackagePath) {
    struct Case {
        std::string path;
        std::string problem; // empty: valid
    };
    // Only the first problem of a path is reported, so the order of the checks matters: "C:x" is a
    // drive letter rather than a forbidden ':', and "a\b:c" is reported for its backslash. Exactly
    // 255 characters still pass.
    const Case cases[] = {
        {"textures/a.png", ""},
        {std::string(255, 'a'), ""},
        {"COM0.txt", ""},
        {"a b/c", ""},
        {"", "empty path"},
        {std::string(256, 'a'), "path is longer than 255 characters (256)"},
        {"/etc/passwd", "absolute path"},
        {"C:x", "drive letter in the path"},
        {"a\\b", "backslash in the path (zip paths use '/')"},
        {"ab:c", "character ':' is not allowed in paths"},
        {"a*b", "character '*' is not allowed in paths"},
        {"a|b", "character '|' is not allowed in paths"},
        {"a\"b", "character '\"' is not allowed in paths"},
        {"a\tb", "control character 0x09 in the path"},
        {"a\x7F", "control character 0x7f in the path"},
        {"\xC3\xA9.png", "non-ASCII character in the path"},
        {"a\\b:c", "backslash in the path (zip paths use '/')"},
        {"a//b", "empty path component ('//' or trailing '/')"},
        {"a/", "empty path component ('//' or trailing '/')"},
        {"a/../b", "path traversal ('..' component)"},
        {"..", "path traversal ('..' component)"},
        {"a/./b", "'.' path component"},
        {"docs/notes.", "path component 'notes.' ends with a dot or space"},
        {"docs/notes ", "path component 'notes ' ends with a dot or space"},
        {"sounds/nul.wav", "'nul.wav' is a Windows device name"},
        {"CONOUT$", "'CONOUT$' is a Windows device name"},
        {"lpt1/x.txt", "'lpt1' is a Windows device name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A valid path gives an empty optional, which value_or turns into the empty text used in
        // the table.
        EXPECT_EQ(vlm::mods::check_package_path(c.path).value_or(""), c.problem);
    }
}

TEST(PackagePaths, WindowsDeviceNames) {
    // The name is judged up to its first dot and without regard to case, so "Aux.tar.gz" counts as
    // a device.
    for (const std::string_view name : {"nul.txt", "Aux.tar.gz", "com7.png", "CON", "prn", "conin$", "LPT9"})
        EXPECT_TRUE(vlm::mods::is_windows_device_name(name)) << name;
    // Only a single digit from 1 to 9 makes a COM or LPT device; 0, 10, a letter or no digit at
    // all leaves an ordinary name.
    for (const std::string_view name : {"COM0", "COM10", "LPT", "console", "nul_", "xnul", "COMA"})
        EXPECT_FALSE(vlm::mods::is_windows_device_name(name)) << name;
}

TEST(PackagePaths, AllowedFiles) {
    struct Case {
        std::string_view path;
        bool allowed;
    };
    // Extensions and the extensionless names ignore case. Map file names count at any depth below
    // maps/, but the folder must match as a whole component, so "mapsx/AV.DAT" is refused.
    // "LICENSE.rtf" is judged by its extension, not by the name before it.
    const Case cases[] = {
        {"mod.json", true},     {"a/b.LUA", true},       {"x.png", true},          {"s.Wav", true},
        {"m.flac", true},       {"m.ogg", true},         {"notes.txt", true},      {"README.md", true},
        {".json", true},        {"README", true},        {"readme", true},         {"docs/LICENCE", true},
        {"COPYING", true},      {"maps/x/AV.DAT", true}, {"MAPS/x/av.dat", true},  {"maps/MAP", true},
        {"maps/a/b/SAV", true}, {"x/AV.DAT", false},     {"LICENSE.rtf", false},   {"run.exe", false},
        {"archive.zip", false}, {"Makefile", false},     {"maps/x/XX.DAT", false}, {"mapsx/AV.DAT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::mods::is_allowed_file(c.path), c.allowed) << c.path;
}

TEST(PackagePaths, CaseCollisions) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> errors;
    };
    // Every folder on a path is compared as well as the file, and the first spelling seen is the
    // reference. A differing spelling is reported once, however many paths use it: "data" appears
    // twice but gives one error. Exact repeats are no collision.
    const Case cases[] = {
        {{"Data/a.png", "data/b.png", "data/c.png"},
         {"data: differs only in letter case from 'Data' (case collision)"}},
        {{"Sounds/a.wav", "sounds/b.wav"}, {"sounds: differs only in letter case from 'Sounds' (case collision)"}},
        {{"a/b.png", "a/b.png", "a/c.png"}, {}},
        {{"mod.json", "MOD.JSON", "Mod.json"},
         {"MOD.JSON: differs only in letter case from 'mod.json' (case collision)",
          "Mod.json: differs only in letter case from 'mod.json' (case collision)"}},
        {{"a/B/c.png", "A/b/d.png"},
         {"A: differs only in letter case from 'a' (case collision)",
          "A/b: differs only in letter case from 'a/B' (case collision)"}},
        // Folders shared with the path before, and a collision right after them.
        {{"a/B/c.png", "a/B/d.png", "a/b/e.png", "a/b/f.png", "A/b/g.png", "a/B/C.png"},
         {"a/b: differs only in letter case from 'a/B' (case collision)",
          "A: differs only in letter case from 'a' (case collision)",
          "A/b: differs only in letter case from 'a/B' (case collision)",
          "a/B/C.png: differs only in letter case from 'a/B/c.png' (case collision)"}},
    };
    for (const auto& c : cases) {
        std::vector<PackageError> errors;
        vlm::mods::check_case_collisions(c.paths, errors);
        EXPECT_EQ(texts(errors), c.errors);
    }
}

TEST(PackagePaths, DisplayForms) {
    // Backslashes are escaped along with control and non-ASCII bytes, so a literal backslash
    // cannot be mistaken for the start of an escape.
    EXPECT_EQ(vlm::mods::display_name("a\\b\x01\xC3\xA9~"), "a\\x5cb\\x01\\xc3\\xa9~");
    EXPECT_EQ(vlm::mods::display_name(std::string(255, 'x')), std::string(255, 'x'));
    // The cut is made at 255 characters and the dots come on top, so the longest result has 258.
    EXPECT_EQ(vlm::mods::display_name(std::string(300, 'x')), std::string(255, 'x') + "...");
    EXPECT_EQ(vlm::mods::display_path("/mods/caf\xC3\xA9.zip"), "/mods/caf\\xc3\\xa9.zip");
    // Only the last component is escaped; the folders in front of it are shown as they are.
    EXPECT_EQ(vlm::mods::display_path("/m\xC3\xA9/x.zip"), "/m\xC3\xA9/x.zip");
    // An error without a path concerns the whole package and prints without a leading colon.
    EXPECT_EQ((PackageError{"", "whole"}).to_string(), "whole");
    EXPECT_EQ((PackageError{"a.png", "bad"}).to_string(), "a.png: bad");
}

TEST(PackagePaths, Ratio) {
    const PackageLimits limits;
    struct Case {
        std::uint64_t size, compressed;
        bool within;
        std::string_view text;
    };
    // Below 65536 unpacked bytes no ratio is too high, so even 65535:1 passes. From there on the
    // whole-number quotient counts: 100999 / 1000 gives 100 and is within the limit, 101000 / 1000
    // gives 101 and is not. With zero compressed bytes the text is "infinite", and only the size
    // decides.
    const Case cases[] = {
        {65'535, 1, true, "65535:1"},   {65'536, 1, false, "65536:1"},      {100 * 1000, 1000, true, "100:1"},
        {100'999, 1000, true, "100:1"}, {101 * 1000, 1000, false, "101:1"}, {65'536, 0, false, "infinite"},
        {0, 0, true, "infinite"},       {10, 0, true, "infinite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(vlm::mods::ratio_within(c.size, c.compressed, limits), c.within);
        EXPECT_EQ(vlm::mods::ratio_text(c.size, c.compressed), c.text);
    }
}

TEST(ZipArchive, ReadsGoodEntries) {
    TempDir dir;
    const auto zip = dir / "good.zip";
    // The entries are written out of order and include a folder entry, so that sorting and the
    // dropping of folders both show in the list below.
    make_zip(zip, R"("entries":[{"name":"textures/b.png","random":200000,"method":"stored"},
                                {"name":"mod.json","text":"{\"id\":\"x\"}"},
                                {"name":"textures/","text":""},
                                {"name":"README","text":"hello"}])");
    // Opening must append to the list: an error already in it is neither removed nor taken as a
    // failure of this archive.
    std::vector<PackageError> errors{{"", "earlier"}};
    const auto archive = ZipArchive::open_file(zip, {}, errors);
    ASSERT_TRUE(archive.is_open());
    EXPECT_EQ(texts(errors), (std::vector<std::string>{"earlier"}));
    // Sorted by byte value, which puts capitals before small letters; the folder entry is left
    // out.
    EXPECT_EQ(names(archive), (std::vector<std::string>{"README", "mod.json", "textures/b.png"}));

    const auto* manifest = archive.find("mod.json");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->index, 1u);
    // Lookup is exact in letter case, and a folder is not found even though it has an entry of its
    // own.
    EXPECT_EQ(archive.find("MOD.JSON"), nullptr);
    EXPECT_EQ(archive.find("textures"), nullptr);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(archive.read_all(*manifest, bytes), std::nullopt);
    EXPECT_EQ(as_text(bytes), "{\"id\":\"x\"}");

    // A large entry arrives in chunks and whole.
    const auto* picture = archive.find("textures/b.png");
    ASSERT_NE(picture, nullptr);
    std::size_t chunks = 0, total = 0;
    // Success is an empty optional; otherwise the result holds the error text.
    EXPECT_EQ(archive.read(*picture,
                           [&](std::span<const std::uint8_t> chunk) {
                               ++chunks;
                               total += chunk.size();
                               EXPECT_LE(chunk.size(), 65'536u);
                           }),
              std::nullopt);
    EXPECT_EQ(total, 200'000u);
    // 200000 bytes in chunks of at most 65536 need at least four, since three hold only 196608.
    EXPECT_GE(chunks, 4u);
    // The vector still holds the manifest, so the exact size below shows that read_all replaces
    // the old contents instead of appending to them.
    EXPECT_EQ(archive.read_all(*picture, bytes), std::nullopt);
    EXPECT_EQ(bytes.size(), 200'000u);

    // The same bytes from memory give the same archive; a moved archive still reads.
    const auto file_bytes = vlm::test::read_file(zip);
    const std::vector<std::uint8_t> memory(file_bytes.begin(), file_bytes.end());
    std::vector<PackageError> memory_errors;
    auto from_memory = ZipArchive::open_memory(memory, {}, memory_errors);
    EXPECT_TRUE(memory_errors.empty());
    ZipArchive moved = std::move(from_memory);
    // Looked at after the move on purpose: the source must report itself closed, leaving the new
    // object as the only open one.
    EXPECT_FALSE(from_memory.is_open());
    EXPECT_EQ(names(moved), names(archive));
    std::vector<std::uint8_t> again;
    EXPECT_EQ(moved.read_all(*moved.find("textures/b.png"), again), std::nullopt);
    EXPECT_EQ(again, bytes);
}

TEST(ZipArchive, RefusedEntries) {
    // Goes into every archive below, to show that a refused entry does not take its neighbours
    // with it.
    const std::string good = R"({"name":"mod.json","text":"{}"})";
    struct Case {
        std::string entries;
        std::vector<std::string> errors;
    };
    // The attributes count as a Unix file type only when the system is 3: the value that makes
    // link.png a symbolic link is ignored for plain.txt with system 0. A stored entry must have
    // equal sizes, so that mismatch is found on opening. A refused file still takes part in the
    // case check, as Sounds/x.exe shows. The noise next to z.wav keeps the overall ratio below
    // 2:1, so only the entry's own ratio is tried.
    const Case cases[] = {
        {R"({"name":"link.png","text":"mod.json","system":3,"attr":2717843456})",
         {"link.png: symbolic link (not allowed in mod packages)"}},
        {R"({"name":"pipe.txt","text":"","system":3,"attr":295960576})",
         {"pipe.txt: special file (Unix file type 010000) is not allowed"}},
        {R"({"name":"sock.txt","text":"","system":3,"attr":3253534720})",
         {"sock.txt: special file (Unix file type 0140000) is not allowed"}},
        {R"({"name":"plain.txt","text":"x","system":0,"attr":2717843456})", {}},
        {R"({"name":"s.txt","text":"0123456789ab","method":"stored","declare":10})",
         {"s.txt: stored entry declares 10 bytes but 12 compressed bytes"}},
        {R"({"name":"a/../b.lua","text":"x"})", {"a/../b.lua: path traversal ('..' component)"}},
        {R"({"name":"a\\b.png","text":"x"})", {"a\\x5cb.png: backslash in the path (zip paths use '/')"}},
        {R"({"name":"sounds/nul.wav","text":"x"})", {"sounds/nul.wav: 'nul.wav' is a Windows device name"}},
        {R"({"name":"/abs.txt","text":"x"})", {"/abs.txt: absolute path"}},
        {"{\"name\":\"\xC3\xA9.png\",\"text\":\"x\"}", {"\\xc3\\xa9.png: non-ASCII character in the path"}},
        {R"({"name":"b.txt","text":"bzip2","method":"bzip2"})",
         {"b.txt: compression method 12 is not supported (only stored and deflate)"}},
        {R"({"name":"d/","text":"xx","method":"stored"})", {"d/: folder entry with 2 bytes of data"}},
        {R"({"name":"run.exe","text":"MZ"})",
         {"run.exe: file type not allowed (allowed: json lua png wav flac ogg txt md, LICENSE/README, and the "
          "original map file names inside maps/)"}},
        {R"({"name":"maps/","text":""},{"name":"maps","text":"x"})", {"maps: duplicate entry"}},
        {R"({"name":"Sounds/a.wav","text":"x"},{"name":"sounds/b.wav","text":"x"})",
         {"sounds: differs only in letter case from 'Sounds' (case collision)"}},
        {R"({"name":"Sounds/x.exe","text":"x"},{"name":"sounds/b.wav","text":"x"})",
         {"Sounds/x.exe: file type not allowed (allowed: json lua png wav flac ogg txt md, LICENSE/README, and the "
          "original map file names inside maps/)",
          "sounds: differs only in letter case from 'Sounds' (case collision)"}},
        {R"({"name":"z.wav","zeros":65535},{"name":"noise.png","random":70000,"method":"stored"})", {}},
        {R"({"name":"r.png","ratio":100})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        TempDir dir;
        make_zip(dir / "p.zip", "\"entries\":[" + good + "," + c.entries + "]");
        std::vector<PackageError> errors;
        const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
        // Refused entries are reported one by one, but the archive itself stays usable.
        ASSERT_TRUE(archive.is_open());
        EXPECT_EQ(texts(errors), c.errors);
        EXPECT_NE(archive.find("mod.json"), nullptr);
        // Whatever stays in the list must also be readable, so no refused entry may have slipped
        // through.
        for (const auto& entry : archive.entries()) {
            std::vector<std::uint8_t> bytes;
            EXPECT_EQ(archive.read_all(entry, bytes), std::nullopt) << entry.name;
        }
    }
}

// A name with a space may stand for a stored NUL byte, which is looked up in the zip directory.
// A comment full of false end records makes that lookup give up after a bounded amount of work,
// and the name is refused rather than taken on trust; a few false records are passed over.
TEST(ZipArchive, NameWithASpaceBehindFalseEndRecords) {
    // An end record of two entries whose directory would start at the first byte: signature,
    // disks, entry counts, directory size and offset, comment length.
    // clang-format off
    const std::string fake = "504b0506" "0000" "0000" "0200" "0200" "2e000000" "00000000" "0000";
    // clang-format on
    for (const int fakes : {10, 300}) {
        SCOPED_TRACE(fakes);
        TempDir dir;
        std::string comment;
        // A record is 22 bytes, so 300 of them take 6600 and still fit a zip comment, which may
        // have 65535.
        for (int i = 0; i < fakes; ++i)
            comment += fake;
        make_zip(dir / "p.zip", R"("entries":[{"name":"mod.json","text":"{}"},{"name":"a b.txt","text":"x"}],)"
                                R"("comment":")" +
                                    comment + "\"");
        std::vector<PackageError> errors;
        const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
        ASSERT_TRUE(archive.is_open());
        // Ten false records are few enough for the lookup to get past them and confirm the space,
        // so nothing is refused.
        if (fakes == 10) {
            EXPECT_EQ(texts(errors), std::vector<std::string>{});
            EXPECT_NE(archive.find("a b.txt"), nullptr);
        } else {
            // Only the name with a space depends on the lookup; mod.json is not reported and the
            // archive stays open.
            EXPECT_EQ(texts(errors),
                      std::vector<std::string>{"a b.txt: cannot read the name as stored in the zip directory"});
            EXPECT_EQ(archive.find("a b.txt"), nullptr);
        }
    }
}

TEST(ZipArchive, CompressionRatio) {
    // The first entry has the smallest size at which the ratio counts, the second the smallest
    // whole ratio above the limit of 100.
    for (const std::string entry : {R"({"name":"z.wav","zeros":65536})", R"({"name":"z.wav","ratio":101})"}) {
        SCOPED_TRACE(entry);
        TempDir dir;
        // The compressed size depends on the deflate library, so the expected message is built
        // from the sizes make_zip reports instead of fixed numbers.
        const auto written = make_zip(dir / "p.zip", "\"entries\":[" + entry + "]");
        ASSERT_EQ(written.size(), 1u);
        const auto& w = written[0];
        std::vector<PackageError> errors;
        const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
        EXPECT_TRUE(archive.is_open());
        EXPECT_TRUE(archive.entries().empty());
        // The whole list is compared, so a refused entry must not bring a second error about the
        // overall ratio.
        EXPECT_EQ(texts(errors),
                  (std::vector<std::string>{"z.wav: compression ratio " + std::to_string(w.size / w.compress_size) +
                                            ":1 (" + std::to_string(w.compress_size) + " of " + std::to_string(w.size) +
                                            " bytes) exceeds the limit of 100:1 (zip bomb?)"}));
        // Checks the fixture itself: an entry asked for with ratio 101 must really come out at
        // 101, or the limit would not be tested at its edge.
        if (entry.find("ratio") != std::string::npos) {
            EXPECT_EQ(w.size / w.compress_size, 101u);
        }
    }

    // Entries below the size of the test each, but together far too compressed.
    TempDir dir;
    // Twenty entries of 60000 zeros each stay below the 65536 bytes from which a single ratio
    // counts, but together they unpack to 1200000.
    make_zip(
        dir / "p.zip", R"("entries":[)" + [] {
            std::string list;
            for (int i = 0; i < 20; ++i)
                list += (i ? "," : "") + std::string(R"({"name":"z)") + std::to_string(i) + R"(.wav","zeros":60000})";
            return list;
        }() + "]");
    std::vector<PackageError> errors;
    const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
    // The overall ratio is an error of the package, not of an entry, so all twenty stay in the
    // list.
    EXPECT_EQ(archive.entries().size(), 20u);
    // The overall ratio is taken against the size of the zip file, headers and directory included,
    // not against the sum of the compressed data.
    const auto size = std::filesystem::file_size(dir / "p.zip");
    EXPECT_EQ(texts(errors),
              (std::vector<std::string>{"overall compression ratio " + std::to_string(1'200'000 / size) + ":1 (" +
                                        std::to_string(size) +
                                        " bytes unpack to 1200000) exceeds the limit of 100:1 (zip bomb?)"}));
}

TEST(ZipArchive, EntryCount) {
    // The limit itself is allowed and one more is not. Too many entries close the archive with a
    // single error, unlike a bad entry, which is only left out.
    for (const int count : {10'000, 10'001}) {
        SCOPED_TRACE(count);
        TempDir dir;
        make_zip(dir / "many.zip", "\"fill\":" + std::to_string(count));
        std::vector<PackageError> errors;
        const auto archive = ZipArchive::open_file(dir / "many.zip", {}, errors);
        if (count == 10'000) {
            EXPECT_TRUE(archive.is_open());
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(archive.entries().size(), 10'000u);
            // The generated files count from zero, so the last of 10000 is number 9999.
            EXPECT_NE(archive.find("f/09999.txt"), nullptr);
        } else {
            EXPECT_FALSE(archive.is_open());
            EXPECT_TRUE(archive.entries().empty());
            EXPECT_EQ(texts(errors), (std::vector<std::string>{"10001 entries, more than the limit of 10000"}));
        }
    }
}

TEST(ZipArchive, SizeLimits) {
    TempDir dir;
    make_zip(dir / "p.zip", R"("entries":[{"name":"a.png","random":1000},{"name":"b.png","random":1001},
                                          {"name":"c.png","random":500}])");
    PackageLimits limits;
    // b.png is one byte over the per-file limit, while a.png meets it exactly and stays.
    limits.max_file_size = 1000;
    // The total counts only accepted entries: 1000 + 500 = 1500, one over this limit. With the
    // refused b.png it would have been 2501. Exceeding the total is reported but removes no entry.
    limits.max_total_size = 1499;
    std::vector<PackageError> errors;
    const auto archive = ZipArchive::open_file(dir / "p.zip", limits, errors);
    EXPECT_EQ(names(archive), (std::vector<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(texts(errors),
              (std::vector<std::string>{"b.png: uncompressed size 1001 bytes exceeds the per-file limit of 1000 bytes",
                                        "total uncompressed size 1500 bytes exceeds the limit of 1499 bytes"}));
    // At exactly 1500 the total is allowed again, so the error for b.png is the only one left.
    limits.max_total_size = 1500;
    // Opening appends, so the errors of the first run have to go before they can be counted again.
    errors.clear();
    EXPECT_EQ(ZipArchive::open_file(dir / "p.zip", limits, errors).entries().size(), 2u);
    EXPECT_EQ(errors.size(), 1u);
}

TEST(ZipArchive, EncryptedEntry) {
    TempDir dir;
    vlm::test::write_file(dir / "secret.txt", "hidden words");
    vlm::test::write_file(dir / "mod.json", "{}");
    vlm::test::run_tool_ok({"zip", "-q", "-j", (dir / "p.zip").string(), (dir / "mod.json").string()});
    // The second call adds to the zip made by the first, which gives one plain and one encrypted
    // entry. The -j option drops the folders, so the names are bare.
    vlm::test::run_tool_ok(
        {"zip", "-q", "-j", "-P", "secret", (dir / "p.zip").string(), (dir / "secret.txt").string()});
    std::vector<PackageError> errors;
    const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
    EXPECT_EQ(texts(errors), (std::vector<std::string>{"secret.txt: encrypted entries are not supported"}));
    EXPECT_EQ(names(archive), (std::vector<std::string>{"mod.json"}));
}

TEST(ZipArchive, NotOpen) {
    TempDir dir;
    vlm::test::write_file(dir / "text.zip", "this is no zip file at all");
    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    // A file that cannot be read and a file that is no zip get different openings, followed by the
    // reason from the system or from libzip.
    const Case cases[] = {
        {dir / "missing.zip", "cannot read the zip file: No such file or directory"},
        {dir / "text.zip", "not a valid zip file: Not a zip archive"},
    };
    for (const auto& c : cases) {
        std::vector<PackageError> errors;
        const auto archive = ZipArchive::open_file(c.path, {}, errors);
        EXPECT_FALSE(archive.is_open());
        EXPECT_EQ(texts(errors), (std::vector<std::string>{c.error}));
    }
    // No bytes at all make an empty archive, in which a package finds no manifest.
    std::vector<PackageError> errors;
    const std::vector<std::uint8_t> empty;
    const auto nothing = ZipArchive::open_memory(empty, {}, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(nothing.entries().empty());

    // A default-constructed archive is closed. It has no entries to offer, so one is made up here
    // to show that reading gives an error text.
    const ZipArchive closed;
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(closed.read_all({"x", 0, 1, 1}, bytes), "the zip file is not open");
}

TEST(ZipArchive, AllRefusedStaysOpen) {
    TempDir dir;
    // The folder entry vanishes without an error, so the one error below belongs to a.exe.
    make_zip(dir / "p.zip", R"("entries":[{"name":"a.exe","text":"x"},{"name":"b/","text":""}])");
    std::vector<PackageError> errors;
    const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
    // Being open and having entries are separate questions: a caller cannot take an open archive
    // to mean there is something in it.
    EXPECT_TRUE(archive.is_open());
    EXPECT_TRUE(archive.entries().empty());
    EXPECT_EQ(errors.size(), 1u);
}

TEST(ZipArchive, ReadProblems) {
    TempDir dir;
    // Opening does not unpack the entries, so wrong sizes and damaged data pass unnoticed here and
    // are found only by read_all.
    make_zip(dir / "p.zip", R"("entries":[{"name":"short.txt","random":5000,"declare":7000},
                                          {"name":"long.txt","random":5000,"declare":3000},
                                          {"name":"bad.txt","random":5000,"corrupt":true}])");
    std::vector<PackageError> errors;
    const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << texts(errors).front();
    struct Case {
        std::string name, error_start;
        std::size_t most_bytes;
    };
    // Only the start of the message is fixed, because a read error goes on with a reason that is
    // not pinned here. The last column bounds what may be left in the vector after a failure;
    // long.txt must never give more than its declared 3000 bytes.
    const Case cases[] = {
        {"short.txt", "unpacks to 5000 bytes, but declares 7000", 5000},
        {"long.txt", "unpacks to more than the declared 3000 bytes", 3000},
        {"bad.txt", "read error: ", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* entry = archive.find(c.name);
        ASSERT_NE(entry, nullptr);
        std::vector<std::uint8_t> bytes;
        const auto error = archive.read_all(*entry, bytes);
        // Has to be fatal, as the lines below dereference the error.
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->starts_with(c.error_start)) << *error;
        EXPECT_LE(bytes.size(), c.most_bytes);
    }
}

} // namespace

// Deflated entries of every size read to the bytes of the same entries stored, in chunks of at
// most 64 KiB and nothing for an empty one.
TEST(ZipArchive, DeflatedEntriesReadLikeStoredOnes) {
    TempDir dir;
    // The sizes sit around the chunk limit of 65536, with an empty entry, two small ones and one
    // that needs three chunks.
    const std::size_t sizes[] = {0, 1, 300, 65'535, 65'536, 65'537, 140'000};
    // Both lists start from the same text and get the same names and sizes; they differ only in
    // the compression method. The comparison relies on make_zip producing the same random bytes
    // for both.
    std::string deflated = R"("entries":[)", stored = deflated;
    for (const auto size : sizes) {
        const std::string entry = R"({"name":"r)" + std::to_string(size) + R"(.txt","random":)" + std::to_string(size);
        deflated += entry + "},";
        stored += entry + R"(,"method":"stored"},)";
    }
    // Long runs of one letter compress well, which the random entries do not, so the deflated data
    // here is far smaller than what it unpacks to.
    deflated += R"({"name":"text.txt","text":")" + std::string(3'000, 'a') + std::string(3'000, 'b') + R"("}])";
    stored += R"({"name":"text.txt","text":")" + std::string(3'000, 'a') + std::string(3'000, 'b') +
              R"(","method":"stored"}])";
    make_zip(dir / "d.zip", deflated);
    make_zip(dir / "s.zip", stored);
    std::vector<PackageError> errors;
    const auto d = ZipArchive::open_file(dir / "d.zip", {}, errors);
    const auto s = ZipArchive::open_file(dir / "s.zip", {}, errors);
    ASSERT_TRUE(errors.empty()) << texts(errors).front();
    // Must hold before the loop, which looks up each name in the stored archive and dereferences
    // the result unchecked.
    ASSERT_EQ(names(d), names(s));
    for (const auto& entry : d.entries()) {
        SCOPED_TRACE(entry.name);
        std::vector<std::uint8_t> read, expected;
        std::size_t chunks = 0;
        EXPECT_EQ(d.read(entry,
                         [&](std::span<const std::uint8_t> chunk) {
                             ++chunks;
                             EXPECT_FALSE(chunk.empty());
                             EXPECT_LE(chunk.size(), 65'536u);
                             read.insert(read.end(), chunk.begin(), chunk.end());
                         }),
                  std::nullopt);
        EXPECT_EQ(s.read_all(*s.find(entry.name), expected), std::nullopt);
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.size(), entry.size);
        // Rounds up, so every chunk but the last must be full: 0 bytes give 0 chunks, 65536 give
        // 1, 65537 give 2 and 140000 give 3.
        EXPECT_EQ(chunks, (entry.size + 65'535) / 65'536);
    }
}

// Small deflated entries whose data does not hold what the directory says: libzip's own words
// for the problem, and no bytes beyond what it read.
TEST(ZipArchive, ReadProblemsOfSmallDeflatedEntries) {
    TempDir dir;
    // 4000 bytes in all; the declared sizes below miss that by one in either direction.
    const std::string text = std::string(2'000, 'a') + std::string(2'000, 'b');
    make_zip(dir / "p.zip", R"("entries":[{"name":"crc.txt","text":")" + text + R"(","crc":305419896},
                                          {"name":"broken.txt","text":")" +
                                text + R"(","corrupt":true},
                                          {"name":"short.txt","text":")" +
                                text + R"(","declare":4001},
                                          {"name":"long.txt","text":")" +
                                text + R"(","declare":3999},
                                          {"name":"empty.txt","text":"","declare":1}])");
    std::vector<PackageError> errors;
    const auto archive = ZipArchive::open_file(dir / "p.zip", {}, errors);
    ASSERT_TRUE(errors.empty()) << texts(errors).front();
    struct Case {
        std::string name, error;
        std::size_t bytes;
    };
    // The checksum can be judged only at the end, so crc.txt fails with all 4000 bytes delivered,
    // and short.txt likewise hands over what it has. For long.txt nothing is delivered, not even
    // the 3999 bytes it declares.
    const Case cases[] = {
        {"crc.txt", "read error: CRC error", 4'000},
        {"broken.txt", "read error: Zlib error: data error", 0},
        {"short.txt", "unpacks to 4000 bytes, but declares 4001", 4'000},
        {"long.txt", "unpacks to more than the declared 3999 bytes", 0},
        {"empty.txt", "unpacks to 0 bytes, but declares 1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes;
        // Compares the whole message, and a read that succeeds fails the check too, since an empty
        // optional never equals a text. The lookup needs no null check because opening gave no
        // errors.
        EXPECT_EQ(archive.read_all(*archive.find(c.name), bytes), c.error);
        EXPECT_EQ(bytes.size(), c.bytes);
    }
}
