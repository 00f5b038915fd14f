/*
 * Runs find_file_any_case on a temporary tree in which each directory holds one situation: another
 * spelling, two spellings, no match, a directory or a symbolic link.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <vlm/formats/file_lookup.hpp>

namespace {

using vlm::formats::find_file_any_case;

TEST(FindFileAnyCase, FindsPlainFilesInAnyCase) {
    vlm::test::TempDir dir;
    const auto root = dir.make_tree({{"lower/mb.dat", "a"},
                                     {"mixed/Mb.Dat", "b"},
                                     {"both/MB.DAT", "c"},
                                     {"both/mb.dat", "d"},
                                     {"other/mb.dax", "e"},
                                     {"dir/MB.DAT/x", "f"}});
    std::filesystem::create_directory(root / "link");
    std::filesystem::create_symlink(root / "lower/mb.dat", root / "link/MB.DAT");

    EXPECT_EQ(find_file_any_case(root / "lower", "MB.DAT"), root / "lower/mb.dat");
    EXPECT_EQ(find_file_any_case(root / "mixed", "MB.DAT"), root / "mixed/Mb.Dat");
    EXPECT_EQ(find_file_any_case(root / "both", "MB.DAT"), root / "both/MB.DAT");
    // Uppercase letters sort before lowercase in ASCII, so MB.DAT is the smaller name.
    EXPECT_EQ(find_file_any_case(root / "both", "mB.dat"), root / "both/MB.DAT"); // the smallest name wins
    EXPECT_EQ(find_file_any_case(root / "other", "MB.DAT"), std::nullopt);
    // Here the name belongs to a directory, which does not count as a file.
    EXPECT_EQ(find_file_any_case(root / "dir", "MB.DAT"), std::nullopt);
    // A link is not accepted, even though its target is a regular file.
    EXPECT_EQ(find_file_any_case(root / "link", "MB.DAT"), std::nullopt);
    // A missing directory gives an empty result, not an exception.
    EXPECT_EQ(find_file_any_case(root / "absent", "MB.DAT"), std::nullopt);
}

} // namespace
