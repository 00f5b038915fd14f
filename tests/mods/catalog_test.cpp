/*
 * Tests how scan_mods_dir turns a mods folder into a Catalog: what counts as a package, which of
 * several packages with one id is used, and how the others are noted and logged. folder_mod and
 * zip_mod lay down packages that hold only a manifest with a chosen id, and summary turns the
 * entries into lines for comparison. Tests that look at the log create their LogCapture before the
 * scan whose lines they want. The last test changes a catalog after the scan through update.
 */
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fixtures.hpp>
#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/json_writer.hpp>
#include <vlm/mods/catalog.hpp>
#include <vlm/mods/package.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::mods::Catalog;
using vlm::mods::PackageState;
using vlm::mods::scan_mods_dir;
using vlm::test::TempDir;

// The id is pasted in as it is, so a caller can pass JSON escapes, as the test of rejected
// manifests does.
std::string manifest(const std::string& id) {
    return R"({"manifest":1,"id":")" + id +
           R"(","name":"M","version":"1.0.0","authors":["A"],"license":"MIT","game":"*"})";
}

void folder_mod(const fs::path& at, const std::string& id) {
    vlm::test::write_file(at / "mod.json", manifest(id));
}

void zip_mod(const fs::path& at, const std::string& id) {
    fs::create_directories(at.parent_path());
    // The manifest is JSON inside JSON here: json_quote makes it a string value of the spec.
    vlm::mods::test::make_zip(
        at, "\"entries\":[{\"name\":\"mod.json\",\"text\":" + vlm::formats::json_quote(manifest(id)) + "}]");
}

/// "file name: state note" of every entry.
std::vector<std::string> summary(const Catalog& catalog) {
    // An entry without a note gives just "b: ok", with no space at the end.
    std::vector<std::string> out;
    for (const auto& entry : catalog.entries)
        out.push_back(entry.package.path.filename().string() + ": " + std::string(vlm::mods::state_name(entry.state)) +
                      (entry.note.empty() ? "" : " " + entry.note));
    return out;
}

// Entries come out in file name order whichever one wins: a.zip is listed first although folder b
// is used in its place. d.ZIP shows that the extension may be in capitals.
TEST(Catalog, DuplicatesAreShadowed) {
    TempDir dir;
    const auto mods = dir / "mods";
    folder_mod(mods / "b", "xx");
    zip_mod(mods / "a.zip", "xx");
    zip_mod(mods / "c.zip", "yy");
    zip_mod(mods / "d.ZIP", "yy");
    folder_mod(mods / "e", "zz");
    folder_mod(mods / "f", "zz");
    // Notes give the winner's path below the scanned folder, not just its file name.
    const auto use = [&](const char* name) { return (mods / name).string(); };
    EXPECT_EQ(summary(scan_mods_dir(mods, {})), (std::vector<std::string>{
                                                    "a.zip: shadowed mod 'xx' is also installed as " + use("b") +
                                                        ", which is used instead (a folder "
                                                        "wins over a zip)",
                                                    "b: ok",
                                                    "c.zip: ok",
                                                    "d.ZIP: shadowed mod 'yy' is also installed as " + use("c.zip") +
                                                        ", which is used instead (first by file name)",
                                                    "e: ok",
                                                    "f: shadowed mod 'zz' is also installed as " + use("e") +
                                                        ", which is used instead (a folder wins "
                                                        "over a zip)",
                                                }));
}

// As a folder, "a" would win over b.zip if it were usable. Being rejected, it must leave the id to
// the zip.
TEST(Catalog, RejectedPackagesTakeNoPartInDuplicates) {
    TempDir dir;
    const auto mods = dir / "mods";
    folder_mod(mods / "a", "xx");
    vlm::test::write_file(mods / "a" / "x.exe", "");
    vlm::test::write_file(mods / "a" / "y.exe", "");
    vlm::test::write_file(mods / "a" / "z.exe", "");
    zip_mod(mods / "b.zip", "xx");
    const Catalog catalog = scan_mods_dir(mods, {});
    ASSERT_EQ(catalog.entries.size(), 2U);
    EXPECT_EQ(catalog.entries[0].state, PackageState::rejected);
    // The note holds the first error in full and counts the others: three .exe files make three
    // errors, so "2 more".
    EXPECT_EQ(catalog.entries[0].note, catalog.entries[0].package.errors[0].to_string() + " (and 2 more errors)");
    EXPECT_EQ(catalog.entries[1].state, PackageState::ok);
}

// By file name the ids would come as bb, aa, cc, so the expected order can only come from sorting
// by id.
TEST(Catalog, UsableIsSortedById) {
    TempDir dir;
    const auto mods = dir / "mods";
    folder_mod(mods / "1", "bb");
    folder_mod(mods / "2", "aa");
    zip_mod(mods / "3.zip", "cc");
    std::vector<std::string> ids;
    const Catalog catalog = scan_mods_dir(mods, {});
    for (const auto* package : catalog.usable())
        ids.push_back(package->manifest->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"aa", "bb", "cc"}));
}

TEST(Catalog, WhatTheFolderHolds) {
    TempDir dir;
    const auto mods = dir / "mods";
    // A complete mod, so it is missing from the catalog only because of the dot in front of its
    // name.
    folder_mod(mods / ".git", "hidden");
    vlm::test::write_file(mods / ".DS_Store", "");
    vlm::test::write_file(mods / "readme.txt", "");
    folder_mod(dir / "elsewhere", "linked");
    fs::create_directory_symlink(dir / "elsewhere", mods / "link");
    // Ignored entries are looked for at debug level, so the capture has to ask for it.
    const vlm::test::LogCapture log("mods=debug");
    const Catalog catalog = scan_mods_dir(mods, {});
    EXPECT_EQ(summary(catalog), std::vector<std::string>{"link: ok"});
    // Exactly one such line, the one for readme.txt: names with a leading dot are passed over
    // without a word.
    EXPECT_EQ(log.lines_with("ignored (not a folder or .zip)").size(), 1U);
    EXPECT_EQ(log.lines_with("readme.txt").size(), 1U);
    EXPECT_TRUE(log.lines_with(".git").empty());
    EXPECT_TRUE(log.lines_with(".DS_Store").empty());

    // A missing folder gives an empty catalog and a log line, not a failure.
    EXPECT_TRUE(scan_mods_dir(dir / "missing", {}).entries.empty());
    EXPECT_EQ(log.lines_with("does not exist; no mods installed").size(), 1U);
}

TEST(Catalog, LinksAreReadAsWhatTheyLeadTo) {
    TempDir dir;
    folder_mod(dir / "real" / "folder", "aa");
    zip_mod(dir / "real" / "packed.zip", "bb");
    const auto mods = dir / "mods";
    fs::create_directories(mods);
    fs::create_directory_symlink(dir / "real" / "folder", mods / "a");
    fs::create_symlink(dir / "real" / "packed.zip", mods / "b.zip");
    // real/gone.zip is never created, so this link leads nowhere. It is logged as ignored and gets
    // no entry.
    fs::create_symlink(dir / "real" / "gone.zip", mods / "c.zip");
    // A link to a link: d.zip leads through b.zip to packed.zip. It holds the same id, so it is
    // shadowed by file name order.
    fs::create_symlink(mods / "b.zip", mods / "d.zip");
    fs::create_directory_symlink(mods, dir / "linked mods");
    // The mods folder itself may be a link too.
    for (const fs::path& folder : {mods, dir / "linked mods"}) {
        SCOPED_TRACE(folder.string());
        const vlm::test::LogCapture log("mods=debug");
        const Catalog catalog = scan_mods_dir(folder, {});
        // The note spells the path through the folder that was passed in. For "linked mods" it
        // does not switch to the folder the link leads to.
        EXPECT_EQ(summary(catalog), (std::vector<std::string>{"a: ok", "b.zip: ok",
                                                              "d.zip: shadowed mod 'bb' is also installed as " +
                                                                  (folder / "b.zip").string() +
                                                                  ", which is used instead (first by file name)"}));
        EXPECT_EQ(log.lines_with("c.zip: ignored (not a folder or .zip)").size(), 1U);
        // Listing a package is not enough: its files must also be readable through the link.
        // nullopt means that no error came back.
        for (const auto* package : catalog.usable()) {
            std::vector<std::uint8_t> bytes;
            EXPECT_EQ(vlm::mods::read_package_file(*package, "mod.json", bytes, {}), std::nullopt);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), manifest(package->manifest->id));
        }
    }
}

TEST(Catalog, ARejectionIsLoggedOnOneLine) {
    // A manifest's values and names may hold controls, the C1 controls and the line separators.
    TempDir dir;
    const auto mods = dir / "mods";
    // The doubled backslashes put escapes, not raw controls, into the file. The JSON is therefore
    // valid, and the controls appear only once the id is decoded.
    vlm::test::write_file(mods / "bad_id" / "mod.json", manifest("x\\u0085\\u2028\\u001b[2J\\nFATAL x"));
    vlm::test::write_file(mods / "twice" / "mod.json", R"({"k\u009b": 1, "k\u009b": 2})");
    const vlm::test::LogCapture log("mods=warn");
    const Catalog catalog = scan_mods_dir(mods, {});
    ASSERT_EQ(catalog.entries.size(), 2U);
    const auto lines = log.lines_with("rejected: ");
    ASSERT_EQ(lines.size(), 2U);
    // A line that printable leaves unchanged holds nothing it would have to escape.
    for (const auto& line : lines)
        EXPECT_EQ(vlm::log::printable(line, line.size()), line);
    EXPECT_NE(lines[0].find(R"(mod.json: /id: "x\u0085\u2028\u001b[2J\nFATAL x" is not a valid mod id)"),
              std::string::npos)
        << lines[0];
    // Column 25 is the colon after the second name, so the position is the one just past the
    // repeat.
    EXPECT_NE(lines[1].find(R"(mod.json: (document): invalid JSON, line 1, column 25: duplicate property "k\u009b")"),
              std::string::npos)
        << lines[1];
}

TEST(Catalog, UpdateReplacesAndChoosesAgain) {
    TempDir dir;
    const auto mods = dir / "mods";
    zip_mod(mods / "a.zip", "xx");
    zip_mod(mods / "b.zip", "xx");
    Catalog catalog = scan_mods_dir(mods, {});
    // Before the update a.zip is used, as the first by file name.
    ASSERT_EQ(catalog.entries[1].state, PackageState::shadowed);
    folder_mod(mods / "c", "xx");
    const fs::path removed[] = {mods / "a.zip"};
    // a.zip is still on disk. It leaves the catalog because its path is in `removed`, not because
    // the folder is scanned again. The choice is then made anew among b.zip and c, and b.zip's
    // note names the new winner.
    catalog.update(removed, vlm::mods::read_package(mods / "c", {}));
    EXPECT_EQ(summary(catalog), (std::vector<std::string>{
                                    "b.zip: shadowed mod 'xx' is also installed as " + (mods / "c").string() +
                                        ", which is used instead (a folder wins over a zip)",
                                    "c: ok",
                                }));
}

} // namespace
