#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/core/os_files.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::os::OpenFailure;

TEST(OsFiles, OpensOnlyRegularFilesBelowTheFolder) {
    vlm::test::TempDir dir;
    const auto root = dir.make_tree({{"a/b.txt", "bytes"}, {"outside.txt", "x"}}, "root");
    fs::create_symlink("b.txt", root / "a" / "link.txt");
    fs::create_directory_symlink("a", root / "dirlink");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string relative;
        OpenFailure failure;
    };
    const Case cases[] = {
        {"a/b.txt", OpenFailure::none},
        {"a/link.txt", OpenFailure::symbolic_link},
        {"dirlink/b.txt", OpenFailure::symbolic_link},
        {"pipe", OpenFailure::not_regular},
        {"a", OpenFailure::not_regular},
        {"a/b.txt/c", OpenFailure::not_regular},
        {"a/missing", OpenFailure::cannot_open},
        {"a/../outside.txt", OpenFailure::cannot_open},
        {"a//b.txt", OpenFailure::cannot_open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const auto opened = vlm::os::open_regular_beneath(root, c.relative);
        EXPECT_EQ(opened.failure, c.failure) << opened.error;
        EXPECT_EQ(opened.file.is_open(), c.failure == OpenFailure::none);
    }
    const auto opened = vlm::os::open_regular_beneath(root, "a/b.txt");
    std::array<std::uint8_t, 16> buffer{};
    EXPECT_EQ(opened.file.read(buffer), 5U);
    EXPECT_EQ(opened.file.read(buffer), 0U);
}

TEST(OsFiles, StampFollowsRewrites) {
    vlm::test::TempDir dir;
    const auto path = dir / "f";
    vlm::test::write_file(path, "one");
    const auto first = vlm::os::file_stamp(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3U);
    EXPECT_EQ(vlm::os::file_stamp(path), first);
    vlm::test::write_file(dir / "g", "other");
    fs::rename(dir / "g", path);
    EXPECT_NE(vlm::os::file_stamp(path), first);
    EXPECT_FALSE(vlm::os::file_stamp(dir / "missing"));
}

TEST(OsFiles, ReplacingWriteKeepsOldFilesUntilCommitWithEitherFlush) {
    for (const bool one_flush : {false, true}) {
        SCOPED_TRACE(one_flush);
        vlm::test::TempDir dir;
        vlm::test::write_file(dir / "a", "old a");
        const auto bytes = [](std::string_view text) {
            return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        };
        {
            vlm::os::ReplacingWrite abandoned(one_flush);
            ASSERT_FALSE(abandoned.add(dir / "a", bytes("new a")));
            ASSERT_FALSE(abandoned.add(dir / "b", bytes("new b")));
        }
        EXPECT_EQ(vlm::test::read_file(dir / "a"), "old a");
        EXPECT_FALSE(fs::exists(dir / "b"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

        vlm::os::ReplacingWrite write(one_flush);
        ASSERT_FALSE(write.add(dir / "a", bytes("new a")));
        ASSERT_FALSE(write.add(dir / "b", bytes("new b")));
        EXPECT_EQ(vlm::test::read_file(dir / "a"), "old a");
        ASSERT_FALSE(write.commit());
        EXPECT_EQ(vlm::test::read_file(dir / "a"), "new a");
        EXPECT_EQ(vlm::test::read_file(dir / "b"), "new b");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

} // namespace
