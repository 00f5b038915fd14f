/*
 * Tests reading mod packages, either a folder or a zip, and reading single files from them later.
 * read_package walks the package, checks names, types, sizes and the manifest, hashes the files
 * and returns a Package with a list of errors. read_package_file then fetches one file and must
 * notice if the disk no longer matches what was scanned. Most tests build a small tree or zip in a
 * temporary folder, break one rule and compare the messages exactly. Folder and zip should give
 * the same result for the same contents.
 */
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fixtures.hpp>
#include <test_support.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/json_writer.hpp>
#include <vlm/mods/package.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::mods::Package;
using vlm::mods::PackageOptions;
using vlm::mods::read_package;
using vlm::mods::read_package_file;
using vlm::mods::test::make_zip;
using vlm::mods::test::texts;
using vlm::test::TempDir;
using vlm::test::write_file;

// The manifest most tests start from. Labels such as "'mymod' 1.2.3" further down come from its id
// and version.
const std::string good_manifest = R"({"manifest":1,"id":"mymod","name":"MY MOD","version":"1.2.3",)"
                                  R"("authors":["A"],"license":"MIT","game":"*"})";
const std::string no_manifest = "no mod.json at the package root";

// Keeps the package's own order, so comparing the result also checks how the files are sorted.
std::vector<std::string> names_of(const Package& package) {
    std::vector<std::string> out;
    for (const auto& f : package.files)
        out.push_back(f.name);
    return out;
}

// The longer form of the missing-manifest message, used when a mod.json exists in the wrong place
// or in the wrong case.
std::string hint(const std::string& found) {
    return no_manifest + " (found '" + found +
           "': mod.json must be at the top level of the package, spelled in lower case; zip the folder's contents, "
           "not the folder)";
}

TEST(Package, FolderAndItsZipAgree) {
    TempDir dir;
    const auto folder = dir.make_tree(
        {{"mod.json", good_manifest}, {"texts/en.json", "{}"}, {"b.lua", "x = 1"}, {"README", "hi"}}, "mymod");
    const Package read = read_package(folder, {});
    EXPECT_TRUE(read.usable()) << ::testing::PrintToString(texts(read.errors));
    EXPECT_EQ(read.kind, vlm::mods::PackageKind::folder);
    // Sorted by byte value, so capital letters come first: README stands before b.lua. That order
    // makes files[1] below b.lua.
    EXPECT_EQ(names_of(read), (std::vector<std::string>{"README", "b.lua", "mod.json", "texts/en.json"}));
    EXPECT_EQ(read.files[1].sha256, vlm::core::sha256_hex(std::string("x = 1")));
    EXPECT_EQ(read.hash.size(), 64U);
    EXPECT_EQ(read.label(), "'mymod' 1.2.3 (" + folder.string() + ")");

    // The upper-case ending is on purpose: .ZIP must be taken for a zip too.
    vlm::mods::test::zip_tree(folder, dir / "mymod.ZIP");
    const Package zipped = read_package(dir / "mymod.ZIP", {});
    EXPECT_TRUE(zipped.usable()) << ::testing::PrintToString(texts(zipped.errors));
    EXPECT_EQ(zipped.kind, vlm::mods::PackageKind::zip);
    // The hash covers the contents and not the container, so a folder and the zip made from it
    // must agree on the files and on the hash.
    EXPECT_EQ(zipped.files, read.files);
    EXPECT_EQ(zipped.hash, read.hash);
}

// The chosen files keep the bytes that were hashed, in a folder and in its zip, within the cap.
TEST(Package, KeepsTheBytesOfChosenFiles) {
    TempDir dir;
    const auto folder = dir.make_tree(
        {{"mod.json", good_manifest}, {"hd/a.txt", "aa"}, {"hd/b.txt", "bbb"}, {"hd/c.txt", "c"}, {"x.lua", "x"}},
        "mymod");
    vlm::mods::test::zip_tree(folder, dir / "mymod.zip");
    using Kept = std::unordered_map<std::string, std::vector<std::uint8_t>>;
    const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    struct Case {
        std::uint64_t cap;
        Kept kept;
    };
    // With a cap of 3, a.txt takes 2 bytes, b.txt would bring the sum to 5 and is passed over, and
    // c.txt fills it to exactly 3. A file that does not fit does not end the search for smaller
    // ones.
    const Case cases[] = {
        {100, {{"hd/a.txt", bytes("aa")}, {"hd/b.txt", bytes("bbb")}, {"hd/c.txt", bytes("c")}}},
        // The zip reads its entries by name: hd/b.txt no longer fits beside hd/a.txt, hd/c.txt does.
        {3, {{"hd/a.txt", bytes("aa")}, {"hd/c.txt", bytes("c")}}},
        {0, {}},
    };
    // Collects the kept files into a map, which takes the order out of the comparison. On the way
    // it checks that a lookup by name gives a view of the very same memory as access by position,
    // not merely equal bytes.
    const auto kept_of = [](const Package& package) {
        Kept kept;
        for (std::size_t i = 0; i < package.kept_bytes.size(); ++i) {
            const auto content = package.kept_bytes.bytes(i);
            kept.emplace(std::string(package.kept_bytes.name(i)),
                         std::vector<std::uint8_t>(content.begin(), content.end()));
            const auto found = package.kept_bytes.find(package.kept_bytes.name(i));
            EXPECT_TRUE(found && found->data() == content.data() && found->size() == content.size());
        }
        return kept;
    };
    for (const auto& c : cases) {
        PackageOptions options;
        options.keep_bytes_of = [](std::string_view name) {
            return name.starts_with("hd/") || name.starts_with("Hd/");
        };
        options.keep_bytes_cap = c.cap;
        const Package zipped = read_package(dir / "mymod.zip", options);
        const Package read = read_package(folder, options);
        ASSERT_TRUE(zipped.usable() && read.usable()) << ::testing::PrintToString(texts(read.errors));
        EXPECT_EQ(zipped.files, read.files);
        if (c.cap == 3) { // the folder walk's order is the file system's
            EXPECT_EQ(kept_of(zipped), c.kept);
            // The folder may keep a.txt and c.txt or b.txt alone, depending on which comes first,
            // and either way the sum is 3. So only the cap is checked, and that something was
            // kept.
            std::uint64_t kept = 0;
            for (const auto& [name, content] : kept_of(read))
                kept += content.size();
            EXPECT_LE(kept, 3u);
            EXPECT_FALSE(read.kept_bytes.empty());
            continue;
        }
        EXPECT_EQ(kept_of(zipped), c.kept);
        EXPECT_EQ(kept_of(read), c.kept);
        // One name is not in the package, the other is but was not chosen; both are simply not
        // found.
        EXPECT_FALSE(zipped.kept_bytes.find("hd/none.txt"));
        EXPECT_FALSE(zipped.kept_bytes.find("x.lua"));
    }
    EXPECT_TRUE(read_package(folder, {}).kept_bytes.empty());
}

// A kept file that fails to read leaves nothing in the kept bytes: the files around it keep exactly
// their own bytes.
TEST(Package, AKeptFileThatFailsToReadIsDropped) {
    TempDir dir;
    // Two ways to fail: a checksum that does not match, and damaged data. In the second case bytes
    // may already have come out before the error shows.
    for (const char* damage : {R"("crc":1)", R"("corrupt":true)"}) {
        // make_zip takes the members of a JSON object without the outer braces. The damaged entry
        // sits between two good ones, so leftovers of it would show up in its neighbours.
        make_zip(dir / "k.zip",
                 "\"entries\":[{\"name\":\"mod.json\",\"text\":" + vlm::formats::json_quote(good_manifest) +
                     R"(},{"name":"hd/a.txt","text":"aaaa"},{"name":"hd/b.txt","text":"bbbbbbbbbbbb",)" + damage +
                     R"(},{"name":"hd/c.txt","text":"cc"}])");
        PackageOptions options;
        options.keep_bytes_of = [](std::string_view name) { return name.starts_with("hd/"); };
        options.keep_bytes_cap = 100;
        const Package package = read_package(dir / "k.zip", options);
        ASSERT_EQ(package.errors.size(), 1U) << damage;
        EXPECT_EQ(package.errors[0].path, "hd/b.txt") << damage;
        ASSERT_EQ(package.kept_bytes.size(), 2U) << damage;
        // Writes "(none)" for a missing file, so that it cannot be confused with an empty one.
        const auto text = [](std::optional<std::span<const std::uint8_t>> bytes) {
            return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
        };
        EXPECT_EQ(text(package.kept_bytes.find("hd/a.txt")), "aaaa") << damage;
        EXPECT_EQ(text(package.kept_bytes.find("hd/b.txt")), "(none)") << damage;
        EXPECT_EQ(text(package.kept_bytes.find("hd/c.txt")), "cc") << damage;
    }
}

TEST(Package, ManifestMustBeAtTheRootInLowerCase) {
    TempDir dir;
    const auto upper = dir.make_tree({{"MOD.JSON", good_manifest}}, "upper");
    const Package folder = read_package(upper, {});
    EXPECT_EQ(texts(folder.errors), std::vector<std::string>{hint("MOD.JSON")});
    EXPECT_FALSE(folder.usable());

    // The folder itself was zipped here, the mistake the hint explains. The package gives only
    // this one error.
    make_zip(dir / "nested.zip", R"("entries":[{"name":"mymod/mod.json","text":"{}"},{"name":"mymod/a.lua"}])");
    const Package nested = read_package(dir / "nested.zip", {});
    EXPECT_EQ(texts(nested.errors), std::vector<std::string>{hint("mymod/mod.json")});
    // Without a manifest there is no id or version, so the label is just the path in brackets.
    EXPECT_EQ(nested.label(), "(" + (dir / "nested.zip").string() + ")");
}

TEST(Package, ManifestSizeLimit) {
    // Blanks before the closing brace pad a valid manifest to the size.
    auto manifest_of = [](std::size_t size) {
        // Drops the closing brace, adds the missing number of blanks and puts the brace back: (n -
        // 1) + (size - n) + 1 = size. The size must not be below the manifest's own length n, or
        // the unsigned subtraction wraps round.
        return good_manifest.substr(0, good_manifest.size() - 1) + std::string(size - good_manifest.size(), ' ') + "}";
    };
    TempDir dir;
    const auto exact = dir.make_tree({{"mod.json", manifest_of(1'048'576)}}, "exact");
    const auto big = dir.make_tree({{"mod.json", manifest_of(1'048'577)}}, "big");
    EXPECT_TRUE(read_package(exact, {}).usable());
    // In a folder the oversized manifest gives one error. In a zip the same file gives two, as
    // seen below: the entry is refused for its size, and then the package counts as having no
    // manifest.
    EXPECT_EQ(texts(read_package(big, {}).errors),
              std::vector<std::string>{"mod.json: larger than the per-file limit of 1048576 bytes"});
    for (const std::size_t size : {1'048'576U, 1'048'577U}) {
        const auto zip = dir / (std::to_string(size) + ".zip");
        make_zip(zip, "\"entries\":[{\"name\":\"mod.json\",\"method\":\"stored\",\"text\":" +
                          vlm::formats::json_quote(manifest_of(size)) + "}]");
        const Package package = read_package(zip, {});
        if (size == 1'048'576U)
            EXPECT_TRUE(package.usable()) << ::testing::PrintToString(texts(package.errors));
        else
            EXPECT_EQ(
                texts(package.errors),
                (std::vector<std::string>{"mod.json: 1048577 bytes, more than the limit of 1048576", no_manifest}));
    }
}

// A manifest that parses as JSON but lacks required members. The package has no manifest then, but
// its files were all read, so the hash is still there.
TEST(Package, BrokenManifestIsListedOnce) {
    TempDir dir;
    const auto folder = dir.make_tree({{"mod.json", R"({"manifest":1})"}}, "broken");
    const Package package = read_package(folder, {});
    ASSERT_FALSE(package.errors.empty());
    const auto all = texts(package.errors);
    // Comparing each message with the whole list shows a duplicate whatever the messages say.
    for (const auto& text : all)
        EXPECT_EQ(std::count(all.begin(), all.end(), text), 1) << text;
    EXPECT_FALSE(package.manifest);
    EXPECT_EQ(package.hash.size(), 64U);
}

TEST(Package, LinksAndPipesInAFolderAreRefusedWithoutWaiting) {
    TempDir dir;
    const auto folder = dir.make_tree({{"mod.json", good_manifest}, {"a.lua", "x"}}, "p");
    // One link points to a file inside the package, the other to the root of the file system. Both
    // are refused for being links; following the second would lead the walk through the whole
    // disk.
    fs::create_symlink("a.lua", folder / "link.lua");
    fs::create_directory_symlink("/", folder / "root");
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. If the
    // reader opened it before looking at its type, this test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.lua").c_str(), 0600), 0);
    const Package package = read_package(folder, {});
    auto errors = texts(package.errors);
    // A folder walk has no fixed order, so the messages are sorted before comparing.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "link.lua: symbolic link (not allowed in mod packages)",
                          "pipe.lua: not a regular file or folder (junction, device or other special file)",
                          "root: symbolic link (not allowed in mod packages)",
                      }));
    EXPECT_EQ(package.label(), "'mymod' 1.2.3 (" + folder.string() + ")");
    // The file list is incomplete after a refused entry, so there is no hash, though the manifest
    // was read and still gives the label.
    EXPECT_TRUE(package.hash.empty());
}

TEST(Package, FolderEntryLimit) {
    for (const int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        TempDir dir;
        const auto folder = dir.make_tree({{"mod.json", good_manifest}}, "many");
        fs::create_directory(folder / "f");
        // mod.json and the folder f count as two.
        for (int i = 0; i < 9'998 + extra; ++i)
            write_file(folder / "f" / (std::to_string(i) + ".txt"), "");
        const Package package = read_package(folder, {});
        if (extra == 0) {
            EXPECT_TRUE(package.usable()) << ::testing::PrintToString(texts(package.errors));
            // The limit of 10000 counts files and folders: 9,998 files, mod.json and the folder f
            // reach it exactly. Only files are listed, which leaves 9,999. One file more gives the
            // error and no hash.
            EXPECT_EQ(package.files.size(), 9'999U);
        } else {
            EXPECT_EQ(texts(package.errors), std::vector<std::string>{"more than 10000 files and folders"});
            EXPECT_TRUE(package.hash.empty());
        }
    }
}

TEST(Package, FolderProblems) {
    TempDir dir;
    // Four problems besides the good manifest. The two spellings of the sounds folder clash where
    // case does not count, and give one error between them. nul.txt is a folder here, and is
    // reported once for itself, not again for the file inside.
    const auto folder = dir.make_tree({{"mod.json", good_manifest},
                                       {"a\\b.png", "x"},
                                       {"tool.exe", "x"},
                                       {"sounds/a.wav", "x"},
                                       {"Sounds/b.wav", "x"},
                                       {"nul.txt/x.txt", "x"}},
                                      "p");
    auto errors = texts(read_package(folder, {}).errors);
    std::sort(errors.begin(), errors.end());
    ASSERT_EQ(errors.size(), 4U) << ::testing::PrintToString(errors);
    // The capital S sorts this message first. Only its start is compared.
    EXPECT_EQ(errors[0].substr(0, 5), "Sound");
    // The message shows the backslash itself as \x5c, so a path in an error can be told apart from
    // its escapes.
    EXPECT_EQ(errors[1], "a\\x5cb.png: backslash in the path (zip paths use '/')");
    EXPECT_EQ(errors[2], "nul.txt: 'nul.txt' is a Windows device name");
    EXPECT_EQ(errors[3], std::string("tool.exe: ") + std::string(vlm::mods::package_msg::file_type_not_allowed));
}

// A zip entry's name is checked as its bytes are stored, whatever libzip would make of them, so a
// name gives the same problem in a zip as in a folder. A NUL byte, which no folder can hold and
// libzip shows as a space, is refused; a true space stays allowed. The large zip is read from its
// file rather than from memory.
TEST(Package, ZipNamesAreCheckedAsStored) {
    // The literals are split after \x1b and \x9b because the b that follows is a hex digit and
    // would become part of the escape. The NUL names pass their length, 10 + 1 + 4 = 15, since a
    // plain literal would end at the NUL. An empty error means the name is allowed; folder tells
    // whether a folder can hold it.
    struct Case {
        std::string stored, error;
        bool folder, large;
    };
    // clang-format off
    const Case cases[] = {
        {"a\x1b" "b.txt",        "a\\x1bb.txt: control character 0x1b in the path",                   true,  false},
        {"a\x9b" "b.txt",        "a\\x9bb.txt: non-ASCII character in the path",                      true,  false},
        {std::string("docs/a.txt\0.lua", 15), "docs/a.txt\\x00.lua: control character 0x00 in the path", false, false},
        {std::string("docs/a.txt\0.lua", 15), "docs/a.txt\\x00.lua: control character 0x00 in the path", false, true},
        {"docs/a b.txt",          "",                                                                 true,  true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.empty() ? c.stored : c.error);
        TempDir dir;
        std::string hex;
        for (const char ch : c.stored)
            hex += fmt::format("{:02x}", static_cast<unsigned char>(ch));
        // 17,000,000 random bytes, stored without compression, make the zip file itself that
        // large.
        const std::string filler = c.large ? R"(,{"name":"noise.png","random":17000000,"method":"stored"})" : "";
        make_zip(dir / "p.zip",
                 "\"entries\":[{\"name\":\"mod.json\",\"text\":" + vlm::formats::json_quote(good_manifest) +
                     "},{\"name\":\"" + std::string(c.stored.size(), 'q') + "\",\"text\":\"x\",\"stored\":\"" + hex +
                     "\"}" + filler + "]");
        const std::vector<std::string> expected =
            c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error};
        const Package zipped = read_package(dir / "p.zip", {});
        EXPECT_EQ(texts(zipped.errors), expected);
        if (c.error.empty()) {
            // "docs/a b.txt" sorts before mod.json and noise.png, so it is the first file if its
            // space came through unchanged.
            EXPECT_EQ(names_of(zipped).front(), c.stored);
        }
        if (!c.folder) continue;
        const auto folder = dir.make_tree({{"mod.json", good_manifest}, {c.stored, "x"}}, "p");
        EXPECT_EQ(texts(read_package(folder, {}).errors), expected);
    }
}

TEST(Package, CopiesOfOriginalFiles) {
    const std::string original = vlm::test::random_bytes(700);
    vlm::content::Edition edition;
    edition.id = "en";
    // The edition lists 700 random bytes and 512 zero bytes, as DATA/F700 and DATA/F512. Short
    // runs of zeros are not taken for original content, so in the package only copy.txt is
    // refused, not zeros.txt or the empty e.txt.
    for (const std::string& bytes : {original, std::string(512, '\0')})
        edition.files.push_back({"DATA/F" + std::to_string(bytes.size()), vlm::content::FileKind::game, bytes.size(),
                                 vlm::core::sha256_hex(bytes)});
    const vlm::mods::OriginalFiles originals({edition});
    PackageOptions options;
    // The options hold only a pointer, so the index must live as long as they are used.
    options.originals = &originals;
    TempDir dir;
    const auto folder = dir.make_tree(
        {{"mod.json", good_manifest}, {"copy.txt", original}, {"zeros.txt", std::string(512, '\0')}, {"e.txt", ""}},
        "p");
    const Package package = read_package(folder, options);
    EXPECT_EQ(texts(package.errors),
              std::vector<std::string>{"copy.txt: is a copy of the original game file DATA/F700 (edition en, 700 "
                                       "bytes, SHA-256 " +
                                       vlm::core::sha256_hex(original) +
                                       "); mods must not contain original game data, the game reads it from the "
                                       "player's own installation"});
    // Without an index no file is compared, and the same folder passes.
    EXPECT_TRUE(read_package(folder, {}).usable());
}

// a.lua and A.lua clash, which is a problem of the zip's directory and gives a single error. The
// manifest is read all the same, so the label can name the mod, but no hash is made.
TEST(Package, ZipWithDirectoryProblemsIsStillLabelled) {
    TempDir dir;
    make_zip(dir / "c.zip", "\"entries\":[{\"name\":\"mod.json\",\"text\":" + vlm::formats::json_quote(good_manifest) +
                                "},{\"name\":\"a.lua\"},{\"name\":\"A.lua\"}]");
    const Package package = read_package(dir / "c.zip", {});
    EXPECT_EQ(package.errors.size(), 1U) << ::testing::PrintToString(texts(package.errors));
    EXPECT_TRUE(package.manifest);
    EXPECT_TRUE(package.hash.empty());
    EXPECT_EQ(package.label(), "'mymod' 1.2.3 (" + (dir / "c.zip").string() + ")");
}

TEST(Package, NeitherFolderNorZip) {
    TempDir dir;
    write_file(dir / "x.txt", "x");
    // The first path exists but is of the wrong kind; the second has the right ending but does not
    // exist. Both give the same message.
    for (const auto& path : {dir / "x.txt", dir / "missing.zip"}) {
        const Package package = read_package(path, {});
        EXPECT_EQ(texts(package.errors), std::vector<std::string>{"not a folder or .zip file"});
        EXPECT_EQ(package.label(), "(" + path.string() + ")");
    }
}

TEST(Package, CancelStopsAZipRead) {
    TempDir dir;
    make_zip(dir / "a.zip", R"("entries":[{"name":"mod.json","text":"{}"}])");
    // Set before the read begins, so the read stops at its first look at the flag. The manifest
    // "{}" would be refused, yet cancelling is the only error, as the contents were not judged.
    const std::atomic<bool> cancel = true;
    PackageOptions options;
    options.cancel = &cancel;
    const Package package = read_package(dir / "a.zip", options);
    EXPECT_EQ(texts(package.errors), std::vector<std::string>{"reading was cancelled"});
    EXPECT_TRUE(package.hash.empty());
}

// read_package_file returns nothing on success and a message otherwise. The file on disk is
// changed step by step below while package keeps the state of the scan.
TEST(PackageFile, FolderFilesAreCheckedAgainstTheScan) {
    TempDir dir;
    const auto folder = dir.make_tree({{"mod.json", good_manifest}, {"a.lua", "x"}, {"b.lua", "y"}}, "p");
    const Package package = read_package(folder, {});
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read_package_file(package, "a.lua", out, {}), std::nullopt);
    EXPECT_EQ(out, std::vector<std::uint8_t>{'x'});
    // The name must match the scanned one exactly, case included, even where the file system would
    // find it.
    EXPECT_EQ(read_package_file(package, "A.lua", out, {}), "A.lua is not in the package");

    write_file(folder / "a.lua", "changed");
    EXPECT_EQ(read_package_file(package, "a.lua", out, {}),
              "a.lua changed since the package was scanned (hash differs)");
    // out held 'x' from the first read. A failed check must empty it, so that a caller cannot go
    // on with old or changed bytes.
    EXPECT_TRUE(out.empty());

    // The old file has to go before each step, as neither a link nor a pipe can be made over an
    // existing name. The link leads to a good file of the same package and is refused even so, and
    // the pipe must be turned away without waiting for a writer.
    fs::remove(folder / "a.lua");
    fs::create_symlink("b.lua", folder / "a.lua");
    EXPECT_EQ(read_package_file(package, "a.lua", out, {}), "a.lua is now a symbolic link");
    fs::remove(folder / "a.lua");
    ASSERT_EQ(::mkfifo((folder / "a.lua").c_str(), 0600), 0);
    EXPECT_EQ(read_package_file(package, "a.lua", out, {}),
              "a.lua: not a regular file or folder (junction, device or other special file)");
    fs::remove(folder / "a.lua");
    EXPECT_EQ(read_package_file(package, "a.lua", out, {}), "a.lua: cannot open the file");
}

TEST(PackageFile, ZipFilesFollowTheFileOnDisk) {
    TempDir dir;
    const auto zip = dir / "p.zip";
    const std::string manifest = vlm::formats::json_quote(good_manifest);
    make_zip(zip, "\"entries\":[{\"name\":\"mod.json\",\"text\":" + manifest +
                      "},{\"name\":\"a.lua\",\"text\":\"x\"},{\"name\":\"b.lua\",\"text\":\"y\"}]");
    const Package package = read_package(zip, {});
    ASSERT_TRUE(package.usable());
    std::vector<std::uint8_t> out;
    // Read twice, since an archive can stay open after the first read and the second must then
    // give the same bytes.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read_package_file(package, "b.lua", out, {}), std::nullopt);
        EXPECT_EQ(out, std::vector<std::uint8_t>{'y'});
    }
    // A rewritten zip is opened and checked again.
    make_zip(zip, "\"entries\":[{\"name\":\"mod.json\",\"text\":" + manifest +
                      "},{\"name\":\"b.lua\",\"text\":\"changed\"}]");
    EXPECT_EQ(read_package_file(package, "a.lua", out, {}), "a.lua is no longer in the zip file");
    EXPECT_EQ(read_package_file(package, "b.lua", out, {}),
              "b.lua changed since the package was scanned (hash differs)");
    // The new zip has a name clash, and that refuses the zip as a whole: the error names A.lua
    // although b.lua was asked for.
    make_zip(zip, R"("entries":[{"name":"a.lua"},{"name":"A.lua"}])");
    EXPECT_EQ(read_package_file(package, "b.lua", out, {}).value_or("").substr(0, 7), "A.lua: ");
    fs::remove(zip);
    // Only the first 24 characters, the length of the expected text, are compared; the rest of the
    // message is left open.
    EXPECT_EQ(read_package_file(package, "b.lua", out, {}).value_or("").substr(0, 24), "cannot read the zip file");
}

} // namespace

namespace {

TEST(PackageFile, ManyZipPackagesAtOnceStillRead) {
    TempDir dir;
    const auto zip = dir / "p.zip";
    make_zip(zip, "\"entries\":[{\"name\":\"mod.json\",\"text\":" + vlm::formats::json_quote(good_manifest) +
                      "},{\"name\":\"a.lua\",\"text\":\"x\"}]");
    // More packages than archives are kept open (64): the rest open their zip for each read, so a
    // low limit of open files is never reached.
    std::vector<Package> packages;
    // All the packages come from one zip, but each has its own state for reading, so 300 of them
    // go well past the 64 archives kept open.
    for (int i = 0; i < 300; ++i)
        packages.push_back(read_package(zip, {}));
    std::vector<std::uint8_t> out;
    for (const auto& package : packages) {
        ASSERT_EQ(read_package_file(package, "a.lua", out, {}), std::nullopt);
        EXPECT_EQ(out, std::vector<std::uint8_t>{'x'});
    }
}

} // namespace

namespace {

// The link is in the folder part of the path here, not in the file's name. The file behind it has
// the same name and the same content, so its hash would match, and only a check of each folder on
// the way can notice the swap.
TEST(PackageFile, FolderSwappedForALinkAfterTheScan) {
    TempDir dir;
    const auto folder = dir.make_tree({{"mod.json", good_manifest}, {"sub/c.lua", "x"}}, "p");
    const auto elsewhere = dir.make_tree({{"c.lua", "x"}}, "elsewhere");
    const Package package = read_package(folder, {});
    ASSERT_TRUE(package.usable());
    fs::remove_all(folder / "sub");
    fs::create_directory_symlink(elsewhere, folder / "sub");
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read_package_file(package, "sub/c.lua", out, {}), "sub/c.lua is now a symbolic link");
}

} // namespace
