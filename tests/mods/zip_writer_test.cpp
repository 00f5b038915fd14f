/*
 * Builds zips in memory and on disk from pairs of a name and bytes, then reads them back with
 * outside tools and with the package reader. build_zip reports a failure through its error
 * argument, while write_zip returns the error text, so an empty result means the file was written.
 * The failure test holds both to the same text and checks that whatever stood at the target path
 * survives.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/mods/zip_writer.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::mods::ZipFile;
using vlm::test::TempDir;

ZipFile file(std::string name, const std::string& text) {
    return {std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())};
}

const std::string manifest =
    R"({"manifest":1,"id":"harbour","name":"M","version":"1.0.0","authors":["A"],"license":"MIT","game":"*"})";

TEST(ZipWriter, WritesAPackageThatUnzipAndThePackageReaderAccept) {
    vlm::test::LogCapture capture;
    TempDir dir;
    // The order matters: the read-back below compares big.txt with files[3]. Random bytes hardly
    // compress, so that entry stays large in the zip, and the empty file covers an entry without
    // data.
    const std::vector<ZipFile> files{file("mod.json", manifest), file("maps/harbour/map.json", "{}"),
                                     file("maps/harbour/empty.txt", ""),
                                     file("maps/harbour/big.txt", vlm::test::random_bytes(100'000))};
    std::string error;
    const auto bytes = vlm::mods::build_zip(files, error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_TRUE(error.empty());
    const auto path = dir / "harbour.zip";
    ASSERT_FALSE(vlm::mods::write_zip(path, files));
    // The entries carry the time they were added, in steps of two seconds, so on a slow machine the
    // written file may come from the step after the first build: it then equals a build made after it.
    const auto later = vlm::mods::build_zip(files, error);
    ASSERT_TRUE(later) << error;
    const std::string written = vlm::test::read_file(path);
    if (written != std::string(later->begin(), later->end())) {
        EXPECT_EQ(written, std::string(bytes->begin(), bytes->end()));
    }
    // The size of the first build serves even if the written file has a later time, because a zip
    // entry's time field has a fixed width.
    EXPECT_EQ(
        vlm::test::log_count("wrote " + path.string() + " (4 entries, " + std::to_string(bytes->size()) + " bytes)"),
        1u);
    const auto test = vlm::test::run_tool({"unzip", "-t", path.string()});
    EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;

    const auto package = vlm::mods::read_package(path, {});
    ASSERT_TRUE(package.usable()) << (package.errors.empty() ? "" : package.errors[0].to_string());
    ASSERT_EQ(package.files.size(), 4u);
    std::vector<std::uint8_t> back;
    // A true result here is an error, so ASSERT_FALSE demands that the read succeeded before the
    // bytes are compared.
    ASSERT_FALSE(vlm::mods::read_package_file(package, "maps/harbour/big.txt", back, {}));
    EXPECT_EQ(back, files[3].data);
    // An empty file must still be listed, so the entry is looked up first and its size checked
    // after.
    const auto* empty = package.find_file("maps/harbour/empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
}

TEST(ZipWriter, NamesAreStoredAsUtf8) {
    TempDir dir;
    const auto path = dir / "names.zip";
    ASSERT_FALSE(vlm::mods::write_zip(path, std::vector<ZipFile>{file("Hafen-\xC3\xBC.txt", "x")}));
    // Bit 0x800 of an entry's flags marks its name as UTF-8 and prints as 2048 when set;
    // compression type 8 is deflate, expected here even for one byte of data.
    const std::string script = "import sys, zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "    print(i.filename, i.flag_bits & 0x800, i.compress_type)\n";
    EXPECT_EQ(vlm::test::run_tool_ok({"python3", "-c", script, path.string()}), "Hafen-\xC3\xBC.txt 2048 8\n");
}

TEST(ZipWriter, FailuresLeaveTheTargetAlone) {
    TempDir dir;
    const auto target = dir / "old.zip";
    vlm::test::write_file(target, "old");
    struct Case {
        std::vector<ZipFile> files;
        std::string prefix;
    };
    // The first case has a duplicate name and gives just the start of the message, as the reason
    // follows it; the second has no entries at all.
    const Case cases[] = {
        {{file("a.txt", "1"), file("a.txt", "2")}, "cannot add 'a.txt' to the zip: "},
        {{}, "the finished zip buffer is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::string error;
        EXPECT_FALSE(vlm::mods::build_zip(c.files, error));
        EXPECT_TRUE(error.starts_with(c.prefix)) << error;
        // A write that wrongly succeeded would give "" here, which cannot equal the error text
        // already matched above.
        EXPECT_EQ(vlm::mods::write_zip(target, c.files).value_or(""), error);
        EXPECT_EQ(vlm::test::read_file(target), "old");
    }
    const auto nowhere = dir / "missing" / "x.zip";
    const auto folder = dir / "folder.zip";
    fs::create_directory(folder);
    // The file inside would be lost if the writer cleared or replaced the folder to make room for
    // the zip.
    vlm::test::write_file(folder / "kept.txt", "the user's");
    const std::pair<fs::path, std::string> refused[] = {
        {nowhere, "No such file or directory"},
        {folder, "it exists and is not a regular file"},
    };
    for (const auto& [target_path, reason] : refused)
        EXPECT_EQ(vlm::mods::write_zip(target_path, std::vector<ZipFile>{file("a.txt", "1")}).value_or(""),
                  "cannot write '" + target_path.string() + "': " + reason);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(vlm::test::read_file(folder / "kept.txt"), "the user's");
    // With the folder gone, old.zip is the one name the listing may hold, so the directory's
    // iteration order does not matter.
    fs::remove_all(folder);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.zip"}) << "no part file is left behind";
}

} // namespace
