/*
 * Checks how FileSource opens files, reports their size and reads byte ranges, and which exact
 * FormatError text comes out when one of these steps fails. The tests create files in a temporary
 * folder, including an empty one, one that shrinks after opening, one without permissions and a
 * FIFO. The last test covers the helpers that put such error texts together.
 */
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/formats/byte_source.hpp>

#include "format_error_text.hpp"
#include "test_support.hpp"

namespace {

using vlm::formats::FileSource;
using vlm::formats::FormatError;

using vlm::test::format_error_of;

TEST(FileSource, ReadsRanges) {
    vlm::test::TempDir dir;
    const auto path = dir / "TILE.DAT";
    const std::string data = vlm::test::random_bytes(1000);
    vlm::test::write_file(path, data);
    const auto source = std::make_shared<const FileSource>(path);
    EXPECT_EQ(source->size(), 1000u);
    EXPECT_EQ(source->name(), path.string());
    // 990 + 10 = 1000 ends exactly at the file size, the furthest a read may go.
    const auto bytes = source->read_bytes(990, 10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data.substr(990));
    // An empty read at the end offset is allowed, whereas offset 1001 is refused below even for
    // length 0.
    EXPECT_TRUE(source->read_bytes(1000, 0).empty());
}

TEST(FileSource, Errors) {
    vlm::test::TempDir dir;
    const auto path = dir / "TILE.DAT";
    vlm::test::write_file(path, std::string(1000, 'x'));
    const FileSource source(path);
    const std::string name = path.string();
    struct Case {
        std::uint64_t offset, length;
        std::string error;
    };
    // The two largest cases add up to 3 and 0 in 64 bits, so a check that compared offset + length
    // with the size would let them pass.
    const Case cases[] = {
        {996, 16, ": read of 16 bytes at offset 0x3e4 is outside the data (size 1000)"},
        {1001, 0, ": read of 0 bytes at offset 0x3e9 is outside the data (size 1000)"},
        // offset + length would wrap around 64 bits
        {8, UINT64_MAX - 4, ": read of 18446744073709551611 bytes at offset 0x8 is outside the data (size 1000)"},
        {UINT64_MAX, 1, ": read of 1 bytes at offset 0xffffffffffffffff is outside the data (size 1000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // The range check alone and the read that relies on it must fail with the same text.
        EXPECT_EQ(format_error_of([&] { source.check_range(c.offset, c.length); }), name + c.error);
        EXPECT_EQ(format_error_of([&] { (void)source.read_bytes(c.offset, c.length); }), name + c.error);
    }
}

TEST(FileSource, EmptyMissingAndTruncatedFiles) {
    vlm::test::TempDir dir;
    const auto empty = dir / "EMPTY";
    vlm::test::write_file(empty, "");
    const FileSource source(empty);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_TRUE(source.read_bytes(0, 0).empty());
    EXPECT_EQ(format_error_of([&] { (void)source.read_bytes(0, 1); }),
              empty.string() + ": read of 1 bytes at offset 0x0 is outside the data (size 0)");

    // Only the start of the message is compared, since the system's own reason follows it.
    const auto missing = dir / "MISSING";
    EXPECT_TRUE(
        format_error_of([&] { FileSource s(missing); }).starts_with(missing.string() + ": cannot get file size: "));

    const auto shrinking = dir / "SHRINKS";
    vlm::test::write_file(shrinking, std::string(100, 'y'));
    const FileSource before(shrinking);
    // The source took its size of 100 at construction, so the read of bytes 30 to 49 passes the
    // range check and fails only in the file, where bytes 30 to 39 are left: "got 10".
    std::filesystem::resize_file(shrinking, 40);
    EXPECT_EQ(format_error_of([&] { (void)before.read_bytes(30, 20); }),
              shrinking.string() + ": I/O error reading 20 bytes at offset 0x1e (got 10)");
    // The source stays usable after a failed read.
    EXPECT_EQ(before.read_bytes(0, 4).size(), 4u);
}

TEST(FileSource, UnreadableFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; the permission check cannot fail here";
    vlm::test::TempDir dir;
    const auto path = dir / "LOCKED";
    vlm::test::write_file(path, "x");
    // Asking for a file's size needs no read permission on it, so the constructor gets past that
    // step and fails when it opens the file.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ(format_error_of([&] { FileSource s(path); }),
              path.string() + ": cannot open file for reading: Permission denied");
}

// Opening a FIFO for reading normally blocks until a writer appears, so the file type has to be
// checked before the open or this test would hang.
TEST(FileSource, FifoIsNotARegularFile) {
    vlm::test::TempDir dir;
    const auto fifo = dir / "PIPE";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(format_error_of([&] { FileSource s(fifo); }),
              fifo.string() + ": cannot get file size: not a regular file");
    // The error number passed in is the same in both calls; the path decides. An existing FIFO is
    // named as such, while a path that does not exist gets the system's text for ENOENT.
    EXPECT_EQ(vlm::formats::open_failure_text(fifo, ENOENT), "not a regular file");
    EXPECT_EQ(vlm::formats::open_failure_text(dir / "none", ENOENT), "No such file or directory");
}

TEST(FormatError, HexTextAndPieces) {
    EXPECT_EQ(vlm::formats::hex_text(255), "0xff");
    EXPECT_EQ(vlm::formats::hex_text(0), "0x0");
    // A std::uint8_t is a character type to a stream, so the 7 must be converted to a number to
    // appear as the digit "7".
    EXPECT_EQ(format_error_of([] {
                  vlm::formats::throw_format_error("A.BIN", ": count ", std::uint8_t{7}, " at ",
                                                   vlm::formats::hex_text(16));
              }),
              "A.BIN: count 7 at 0x10");
}

} // namespace
