/*
 * Checks the copying of single edition files from a folder source into an edition's folder, with
 * the manifest's size and digest as the measure. One test runs through a sequence in which later
 * steps depend on the files left by earlier ones. The return value tells a copy (true) from a
 * skipped file (false), and failures are compared by their message.
 */
#include <vlm/content/edition_copy.hpp>
#include <vlm/content/source.hpp>
#include <vlm/core/sha256.hpp>

#include <gtest/gtest.h>

#include <chrono>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vlm::content;
using vlm::content::test::error_of;
using vlm::test::read_file;
using vlm::test::TempDir;
using vlm::test::write_file;

// The size and digest come from the bytes passed in, so passing other bytes than the source holds
// makes an entry that cannot match.
ManifestFile manifest_file(const std::string& path, const std::string& bytes) {
    return {path, FileKind::game, bytes.size(), vlm::core::sha256_hex(std::string_view(bytes))};
}

TEST(EditionCopy, CopiesVerifiesAndSkips) {
    TempDir dir;
    // Three whole chunks and 17 bytes more, so the copy has to join several chunks and handle a
    // short last one.
    const std::string big = vlm::test::random_bytes(3 * source_chunk_size + 17);
    const fs::path tree = dir.make_tree({{"DATA/BIG.BIN", big}, {"DIP.DAT", "changed by the game"}});
    const auto source = open_folder_source(tree);
    Identification id;
    // This is a plain pointer, so source must stay alive as long as id is used.
    id.source = source.get();
    const fs::path files = dir / "data/editions/x/files";

    const ManifestFile big_file = manifest_file("DATA/BIG.BIN", big);
    EXPECT_TRUE(copy_edition_file(id, big_file, files, false));
    EXPECT_EQ(read_file(files / "DATA/BIG.BIN"), big);
    // The false return alone would not show that the file was left alone; the unchanged time does.
    // The last argument then forces a copy although the file already agrees.
    const auto stamp = fs::last_write_time(files / "DATA/BIG.BIN");
    EXPECT_FALSE(copy_edition_file(id, big_file, files, false));
    EXPECT_EQ(fs::last_write_time(files / "DATA/BIG.BIN"), stamp);
    EXPECT_TRUE(copy_edition_file(id, big_file, files, true));

    // The options file is taken as the source holds it, and copied every time.
    const ManifestFile options = manifest_file("DIP.DAT", "as shipped");
    EXPECT_TRUE(copy_edition_file(id, options, files, false));
    EXPECT_EQ(read_file(files / "DIP.DAT"), "changed by the game");
    EXPECT_TRUE(copy_edition_file(id, options, files, false));

    EXPECT_EQ(error_of([&] { copy_edition_file(id, manifest_file("DATA/BIG.BIN", "other"), files, false); }),
              source->name() + ": 'DATA/BIG.BIN' changed while copying: sha256 " +
                  vlm::core::sha256_hex(std::string_view(big)) + " (expected " +
                  vlm::core::sha256_hex(std::string_view("other")) + ")");
    // The failed copy must not have touched the good file that was there before.
    EXPECT_EQ(read_file(files / "DATA/BIG.BIN"), big);
    EXPECT_EQ(error_of([&] { copy_edition_file(id, manifest_file("GONE.DAT", "x"), files, false); }),
              source->name() + ": 'GONE.DAT' vanished since identification");
    EXPECT_NE(error_of([&] {
                  copy_edition_file(id, manifest_file("../ESCAPE", "x"), files, false);
              }).find("refusing manifest path"),
              std::string::npos);
    // One level above files, which is where the refused path would have led.
    EXPECT_FALSE(fs::exists(dir / "data/editions/x/ESCAPE"));

    // Searched after the failed copies too, since those are the ones that could leave a part file
    // behind.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(files))
        if (entry.path().extension() == ".part") left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty());
}

} // namespace
