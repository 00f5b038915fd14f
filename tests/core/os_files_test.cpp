#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <csignal>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/core/os_files.hpp>

#include "bind_mount.hpp"
#include "log_capture.hpp"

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

/// The names in a folder that end in ".part".
std::vector<std::string> part_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part") found.push_back(entry.path().filename().string());
    return found;
}

TEST(OsFiles, ReplacesOnlyRegularFilesAndWritesIntoSpecialOnes) {
    if (::geteuid() != 0) GTEST_SKIP() << "making device nodes with mknod needs root";
    vlm::test::TempDir dir;
    const fs::path folder = dir / "w";
    fs::create_directories(folder / "sub");
    vlm::test::write_file(folder / "real", "old");
    fs::create_symlink("real", folder / "to_real");
    ASSERT_EQ(::mknod((folder / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((folder / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    fs::create_symlink("full", folder / "to_full");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", folder / "to_pipe");
    const std::string text = "new bytes";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

    enum class After : std::uint8_t { regular, same_kind, link_kept };
    struct Case {
        std::string name;
        vlm::os::LinkAtName link;
        std::errc error; ///< std::errc() for none
        After after;
        std::string content; ///< what reading the name gives afterwards ("" for a device)
    };
    using vlm::os::LinkAtName;
    const Case cases[] = {
        {"missing", LinkAtName::followed, std::errc(), After::regular, text},
        {"real", LinkAtName::followed, std::errc(), After::regular, text},
        {"to_real", LinkAtName::followed, std::errc(), After::link_kept, text},
        {"null", LinkAtName::followed, std::errc(), After::same_kind, ""},
        {"full", LinkAtName::followed, std::errc::no_space_on_device, After::same_kind, ""},
        {"to_full", LinkAtName::followed, std::errc::no_space_on_device, After::link_kept, ""},
        {"pipe", LinkAtName::followed, std::errc(), After::same_kind, text},
        {"to_pipe", LinkAtName::followed, std::errc(), After::link_kept, text},
        {"sub", LinkAtName::followed, std::errc::is_a_directory, After::same_kind, ""},
        // The files of a folder written as a set: a link there is replaced, never followed.
        {"to_full", LinkAtName::replaced, std::errc(), After::regular, text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.link == LinkAtName::replaced ? " (link replaced)" : ""));
        const fs::path path = folder / c.name;
        const auto kind_before = fs::status(path).type();
        const bool pipe = kind_before == fs::file_type::fifo;
        // A pipe's reader, as `cat` at its other end would be.
        std::future<std::string> reader;
        if (pipe)
            reader = std::async(std::launch::async, [path] {
                std::ifstream in(path, std::ios::binary);
                std::ostringstream got;
                got << in.rdbuf();
                return got.str();
            });
        vlm::os::ReplacingWrite write(false, c.link);
        std::error_code error = write.add(path, bytes);
        if (!error) error = write.commit();
        EXPECT_EQ(error ? error.message() : "", c.error == std::errc() ? "" : std::make_error_code(c.error).message());
        switch (c.after) {
        case After::regular:
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            break;
        case After::same_kind:
            EXPECT_EQ(fs::symlink_status(path).type(), kind_before);
            break;
        case After::link_kept:
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
            EXPECT_EQ(fs::status(path).type(), kind_before);
            break;
        }
        if (pipe) {
            EXPECT_EQ(reader.get(), c.content);
        } else if (fs::is_regular_file(path)) {
            EXPECT_EQ(vlm::test::read_file(path), c.content);
        }
        EXPECT_EQ(part_files(folder), std::vector<std::string>{});
    }
    // The link to the regular file still leads to it, and the device nodes are still devices.
    EXPECT_EQ(fs::read_symlink(folder / "to_real"), "real");
    EXPECT_TRUE(fs::is_character_file(folder / "null"));
    EXPECT_TRUE(fs::is_character_file(folder / "full"));
}

// A file the program keeps for itself may stand only where nothing or a regular file is, also
// behind a link; the nodes that would keep a writer waiting or take its bytes elsewhere are refused.
TEST(OsFiles, TellsWhatIsNoRegularFile) {
    vlm::test::TempDir dir;
    const fs::path folder = dir / "w";
    fs::create_directories(folder / "sub");
    vlm::test::write_file(folder / "real", "bytes");
    fs::create_symlink("real", folder / "to_real");
    fs::create_symlink("gone", folder / "dangling");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", folder / "to_pipe");
    fs::create_symlink("sub", folder / "to_sub");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((folder / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    const std::pair<std::string, bool> cases[] = {
        {"missing", false}, {"real", false},   {"to_real", false}, {"dangling", false}, {"sub/missing", false},
        {"pipe", true},     {"to_pipe", true}, {"sub", true},      {"to_sub", true},    {"null", root},
    };
    for (const auto& [name, refused] : cases)
        EXPECT_EQ(vlm::os::holds_non_regular_file(folder / name), refused) << name;
}

// Names made from a target's name fit in a file name whatever that name is, stay the target's own
// name while they fit, and are told apart from the names made from other targets.
TEST(OsFiles, NamesMadeFromLongNamesFit) {
    const std::string accents = [] {
        std::string text;
        for (int i = 0; i < 127; ++i)
            text += "\xc3\xa9"; // U+00E9, two bytes
        return text;
    }();
    struct Case {
        std::string name;
        std::size_t extra;
        bool kept; ///< the name itself fits
    };
    const Case cases[] = {
        {"MAP03", 30, true},
        {std::string(225, 'a'), 30, true},
        {std::string(226, 'a'), 30, false},
        {std::string(255, 'a'), 5, false},
        {std::string(255, 'a'), 0, true},
        {accents, 21, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string made = vlm::os::name_with_room(c.name, c.extra);
        EXPECT_LE(made.size() + c.extra, 255u);
        EXPECT_EQ(made == c.name, c.kept);
        EXPECT_TRUE(vlm::os::made_from_name(made, c.name));
        EXPECT_EQ(vlm::os::name_with_room(c.name, c.extra), made);
        std::string other = c.name;
        other.back() = other.back() == 'b' ? 'c' : 'b';
        EXPECT_FALSE(vlm::os::made_from_name(made, other));
        // A cut never splits a character of several bytes.
        if (c.name == accents) {
            EXPECT_EQ(made.find('~') % 2, 0u);
        }
    }
    EXPECT_FALSE(vlm::os::made_from_name("MAP", "MAP03"));
    EXPECT_FALSE(vlm::os::made_from_name("MAP~0123456789abcdef", "MAP03"));
}

TEST(OsFiles, TakesAPartFileNameApart) {
    struct Case {
        std::string name;
        std::optional<std::pair<std::string, std::uint64_t>> parts;
    };
    const Case cases[] = {
        {"A.DAT.12-0.part", std::pair{std::string("A.DAT"), 12u}},
        {"A.12-345.part", std::pair{std::string("A"), 12u}},
        {"A.DAT.12.part", std::nullopt},
        {"A.DAT.x-0.part", std::nullopt},
        {"A.DAT.12-.part", std::nullopt},
        {"A.DAT.12-0", std::nullopt},
        {".12-0.part", std::nullopt},
        {"A.DAT.12345678901234567890-0.part", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = vlm::os::part_file_name(c.name);
        ASSERT_EQ(got.has_value(), c.parts.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(std::pair(std::string(got->target), got->process), *c.parts) << c.name;
        }
    }
}

// The replacing writer writes a file whose name leaves no room for its part file's ending, and
// finds, before it writes, the part file a killed write of it left under the shortened name.
TEST(OsFiles, ReplacesFilesWithNamesNearTheLimit) {
    vlm::test::TempDir dir;
    const std::string tag = "." + vlm::test::ended_process_id() + "-0.part";
    for (const std::size_t size : {100u, 230u, 250u, 255u}) {
        SCOPED_TRACE(size);
        const fs::path folder = dir / std::to_string(size);
        fs::create_directories(folder);
        const fs::path path = folder / std::string(size, 'n');
        const fs::path killed = folder / (vlm::os::name_with_room(path.filename().string(), tag.size()) + tag);
        vlm::test::write_file(killed, "half");
        const std::string text = "whole";
        EXPECT_FALSE(vlm::os::write_file_replacing(
            path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
        EXPECT_EQ(vlm::test::read_file(path), text);
        EXPECT_FALSE(fs::exists(killed));
        EXPECT_EQ(vlm::os::remove_ended_part_files(path), 0u);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
    // A name longer than the system takes is refused before anything is written.
    const fs::path too_long = dir / std::string(256, 'n');
    EXPECT_EQ(vlm::os::write_file_replacing(too_long, std::span<const std::uint8_t>()),
              std::make_error_code(std::errc::filename_too_long));
    EXPECT_EQ(vlm::test::names_in(dir.path()), (std::vector<std::string>{"100", "230", "250", "255"}));
}

} // namespace

namespace {

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// The counter that this process's next part file gets.
std::uint64_t next_part_counter(const fs::path& folder) {
    fs::path part;
    std::error_code error;
    const vlm::os::File probe =
        vlm::os::create_part_file(folder / "probe", vlm::os::Access::everyone_reads, part, error);
    EXPECT_TRUE(probe.is_open()) << error.message();
    vlm::os::remove_file(part);
    vlm::os::part_file_done(part);
    return vlm::os::part_file_name(part.filename().string())->counter + 1;
}

} // namespace

// A run with the same process id as one that was killed (in a container every run is process 1)
// finds that run's part files under the names its own counter gives: they are left over, not its
// own, and neither stop its writes nor stay (the write itself removes them); the part file it is
// writing stays.
// A path is judged by its names and by its absolute form with the room its writer's files take:
// the last byte that still leaves the closing NUL inside the system's 4,096 is the limit.
TEST(OsFiles, TellsWhetherAPathLeavesRoomForItsFiles) {
    const std::string cwd = std::filesystem::current_path().string();
    const auto absolute_of = [&](std::size_t length) {
        std::string path = cwd;
        while (path.size() + 201 < length)
            path += "/" + std::string(200, 'a');
        return path + "/" + std::string(length - path.size() - 1, 'b');
    };
    const auto too_long = std::make_error_code(std::errc::filename_too_long);
    struct Case {
        std::string path;
        std::size_t room;
        bool fits;
    };
    const Case cases[] = {
        {"new/" + std::string(255, 'x'), 64, true},
        {"new/" + std::string(256, 'x') + "/y", 64, false},
        {absolute_of(4096 - 64 - 1), 64, true},
        {absolute_of(4096 - 64), 64, false},
        {absolute_of(4095), 0, true},
        {absolute_of(4096), 0, false},
        {absolute_of(4096 - 128), 64, true},
        {absolute_of(4096 - 128), 128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path.size() << " bytes, room " << c.room);
        EXPECT_EQ(vlm::os::path_room(c.path, c.room), c.fits ? std::error_code() : too_long);
    }
    // A relative path counts in its absolute form.
    std::string deep;
    while (deep.size() + cwd.size() + 1 + 201 < 4096 - 64)
        deep += std::string(200, 'r') + "/";
    deep += std::string(4096 - 64 - cwd.size() - 1 - deep.size(), 'r');
    EXPECT_EQ(vlm::os::path_room(deep), too_long);
    EXPECT_EQ(vlm::os::path_room(deep.substr(0, deep.size() - 1)), std::error_code());
}

TEST(OsFiles, PartFilesOfThisProcessIdThatItDidNotMakeAreLeftOver) {
    vlm::test::TempDir dir;
    const fs::path target = dir / "T.DAT";
    vlm::test::write_file(target, "old");
    const std::string own = std::to_string(vlm::os::process_id());
    const std::uint64_t next = next_part_counter(dir.path());
    // At the very name the next write takes, and at one that a later counter gives.
    const fs::path at_next = dir / ("T.DAT." + own + "-" + std::to_string(next) + ".part");
    const fs::path at_later = dir / ("T.DAT." + own + "-" + std::to_string(next + 50) + ".part");
    vlm::test::write_file(at_next, "left by a killed run");
    vlm::test::write_file(at_later, "left by a killed run");

    vlm::os::ReplacingWrite write;
    ASSERT_FALSE(write.add(target, bytes_of("new")));
    EXPECT_TRUE(fs::exists(at_next)) << "the part file being written";
    EXPECT_EQ(text_of(at_next), "new") << "written in place of the left one";
    EXPECT_FALSE(fs::exists(at_later));
    EXPECT_EQ(vlm::os::remove_ended_part_files(target), 0u);
    EXPECT_TRUE(fs::exists(at_next)) << "the part file being written stays";
    ASSERT_FALSE(write.commit());
    EXPECT_EQ(text_of(target), "new");
    EXPECT_EQ(vlm::test::names_in(dir.path()), std::vector<std::string>{"T.DAT"});
}

// A part file at the very name this process's next write takes, held by a running writer (one of
// another pid namespace with the same id), is neither removed nor written into: the write takes the
// next counter's name. The writer's own part file is held from its making to its rename.
TEST(OsFiles, APartFileThatAWriterHoldsIsNeitherRemovedNorTakenOver) {
    vlm::test::TempDir dir;
    const fs::path target = dir / "T.DAT";
    const std::string own = std::to_string(vlm::os::process_id());
    const std::uint64_t next = next_part_counter(dir.path());
    const fs::path at_next = dir / ("T.DAT." + own + "-" + std::to_string(next) + ".part");
    vlm::test::write_file(at_next, "another writer's");
    const vlm::test::HeldLock other(at_next);

    vlm::os::ReplacingWrite write;
    ASSERT_FALSE(write.add(target, bytes_of("new")));
    EXPECT_EQ(text_of(at_next), "another writer's");
    const fs::path mine = dir / ("T.DAT." + own + "-" + std::to_string(next + 1) + ".part");
    EXPECT_EQ(text_of(mine), "new");
    EXPECT_FALSE(vlm::os::take_unheld(mine, [] { return true; }).is_open()) << "held while it is written";
    EXPECT_EQ(vlm::os::remove_ended_part_files(target), 0u);
    ASSERT_FALSE(write.commit());
    EXPECT_EQ(text_of(target), "new");
    EXPECT_EQ(vlm::test::names_in(dir.path()), (std::vector<std::string>{"T.DAT", at_next.filename().string()}));
}

// The note of a request to stop is tested once more after the last part file is written: one noted
// by then cancels the write and every old file stays; one that comes with the first rename or later
// lets the write go to its end.
TEST(OsFiles, ARequestBeforeTheFirstRenameCancelsAndOneAfterItDoesNot) {
    for (const int raised_at : {-1, 0, 1}) { // -1: before the commit, else at that rename
        SCOPED_TRACE(raised_at);
        vlm::test::TempDir dir;
        vlm::test::write_file(dir / "A", "old a");
        vlm::test::write_file(dir / "B", "old b");
        const vlm::os::InterruptCatcher catcher;
        int renames = 0;
        vlm::os::set_rename_watch([&] {
            if (renames++ == raised_at) std::raise(SIGINT);
        });
        vlm::os::ReplacingWrite write(true);
        ASSERT_FALSE(write.add(dir / "A", bytes_of("new a")));
        ASSERT_FALSE(write.add(dir / "B", bytes_of("new b")));
        if (raised_at < 0) std::raise(SIGINT);
        fs::path failed;
        const std::error_code error = write.commit(&failed);
        vlm::os::set_rename_watch({});
        EXPECT_TRUE(vlm::os::caught_interrupt());
        if (raised_at < 0) {
            EXPECT_EQ(error, std::errc::operation_canceled);
            EXPECT_EQ(failed, dir / "A");
            EXPECT_EQ(renames, 0);
            EXPECT_EQ(text_of(dir / "A") + text_of(dir / "B"), "old aold b");
        } else {
            EXPECT_FALSE(error) << error.message();
            EXPECT_EQ(text_of(dir / "A") + text_of(dir / "B"), "new anew b");
        }
        EXPECT_EQ(vlm::test::names_in(dir.path()), (std::vector<std::string>{"A", "B"}));
    }
}

// Writers that have no clean-up of their own (a language template, the settings at a first start)
// leave no part files for good: a write of a target first removes what killed writes of that very
// name left, of this process's id with another counter (a run with the same id: in a container
// every run is process 1) or of any other process, never one that a running writer holds locked,
// another name's, a user's file or a folder.
TEST(OsFiles, AWriteRemovesThePartFilesThatKilledWritesOfItsNameLeft) {
    vlm::test::TempDir dir;
    const std::string own = std::to_string(vlm::os::process_id());
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());
    const fs::path target = dir / "LT.json";
    struct Case {
        std::string name;
        bool removed;
        bool folder = false;
    };
    const Case cases[] = {
        {"LT.json." + own + "-1.part", true},
        {"LT.json." + own + "-99999.part", true},
        {"LT.json." + dead + "-2.part", true},
        {"LT.json." + live + "-2.part", false}, // held by its running writer
        {"LT.json." + live + "-5.part", true},  // no writer holds it
        {"LT.json.bak." + own + "-1.part", false},
        {"LT.json.part", false},
        {"LT.json.1.part", false},
        {"LT.json." + dead + "-3.part", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder) {
            vlm::test::write_file(dir / c.name / "inside", "a user's");
        } else {
            vlm::test::write_file(dir / c.name, "left");
        }
    }
    const vlm::test::HeldLock running(dir / ("LT.json." + live + "-2.part"));
    ASSERT_FALSE(vlm::os::write_file_replacing(target, bytes_of("template")));
    EXPECT_EQ(text_of(target), "template");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed);
    }
}

// A mount's root is told by its device or by the system's mark: the root folder and a folder bound
// onto another of the same file system are, a plain folder, a file and a link to a mount are not. A
// stand-in answers in place of the system while it is set.
TEST(OsFiles, TellsAMountPoint) {
    vlm::test::TempDir dir;
    fs::create_directories(dir / "plain" / "inner");
    vlm::test::write_file(dir / "file", "x");
    fs::create_directory_symlink("/", dir / "to_root");
    EXPECT_TRUE(vlm::os::is_mount_point("/"));
    EXPECT_FALSE(vlm::os::is_mount_point(dir / "plain"));
    EXPECT_FALSE(vlm::os::is_mount_point(dir / "plain" / "inner"));
    EXPECT_FALSE(vlm::os::is_mount_point(dir / "file"));
    EXPECT_FALSE(vlm::os::is_mount_point(dir / "to_root"));
    EXPECT_FALSE(vlm::os::is_mount_point(dir / "missing"));

    vlm::os::set_mount_point_check([&](const fs::path& path) { return path == dir / "plain"; });
    EXPECT_TRUE(vlm::os::is_mount_point(dir / "plain"));
    EXPECT_FALSE(vlm::os::is_mount_point("/"));
    vlm::os::set_mount_point_check({});
    EXPECT_FALSE(vlm::os::is_mount_point(dir / "plain"));

    fs::create_directories(dir / "volume");
    std::string skipped;
    const auto code = vlm::test::run_with_bind_mount(
        dir / "volume", dir / "plain" / "inner",
        [&] {
            return (vlm::os::is_mount_point(dir / "plain" / "inner") ? 0 : 1) +
                   (vlm::os::is_mount_point(dir / "plain") ? 2 : 0);
        },
        skipped);
    if (!code) GTEST_SKIP() << skipped;
    EXPECT_EQ(*code, 0) << "1: the bound folder is not told, 2: its parent is taken for one";
}

namespace {

/// A tree to remove: files, a folder to mount on, a file to mount on, and links to the user's
/// folder and to a file in it.
void lay_tree(const fs::path& tree, const fs::path& users) {
    vlm::test::write_file(tree / "a.txt", "a");
    vlm::test::write_file(tree / "sub" / "b.txt", "b");
    vlm::test::write_file(tree / "sub" / "f.txt", "");
    vlm::test::write_file(tree / "other" / "deeper" / "c.txt", "c");
    fs::create_directories(tree / "sub" / "m");
    fs::create_directory_symlink(users, tree / "link");
    fs::create_symlink(users / "thesis.txt", tree / "sub" / "filelink");
}

/// The user's folder that a tree links to, with a file and a folder: what it holds.
vlm::test::Tree lay_users_folder(const fs::path& users) {
    vlm::test::write_file(users / "thesis.txt", "years of work");
    vlm::test::write_file(users / "deep" / "notes.txt", "notes");
    return vlm::test::tree_of(users);
}

} // namespace

// A tree is removed without following a link or entering a mount point: a link goes as a link and
// what it leads to stays; a folder of the user's bound into the tree (deep in it, or at the tree's
// own name) and a bound file stay byte for byte, with the folders that hold them, each named in
// what is left and in a warning, and the removal says that it is not whole; everything else goes.
TEST(OsFiles, ARemovedTreeKeepsWhatIsMountedInItAndWhatItsLinksLeadTo) {
    vlm::test::TempDir dir;
    const fs::path users = dir / "users";
    const vlm::test::Tree expected = lay_users_folder(users);

    const fs::path plain = dir / "plain";
    lay_tree(plain, users);
    std::vector<fs::path> left;
    EXPECT_FALSE(vlm::os::remove_tree(plain, &left));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plain)));
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(vlm::os::remove_tree(dir / "missing"));
    EXPECT_EQ(vlm::test::tree_of(users), expected);

    struct Case {
        std::string what;
        fs::path source;       ///< bound onto the tree's `at`
        std::string at;        ///< below the tree; empty for the tree itself
        vlm::test::Tree stays; ///< what the test's own view of the tree holds afterwards
    };
    const fs::path tree = dir / "tree";
    const Case cases[] = {
        {"a folder deep in the tree", users, "sub/m", {{"sub/", ""}, {"sub/m/", ""}}},
        {"a file in the tree", users / "thesis.txt", "sub/f.txt", {{"sub/", ""}, {"sub/f.txt", ""}}},
        {"the tree itself", users, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree);
        lay_tree(tree, users);
        const vlm::test::Tree laid = vlm::test::tree_of(tree);
        const fs::path at = c.at.empty() ? tree : tree / c.at;
        const fs::path seen = dir / "seen.txt";
        std::string skipped;
        const auto code = vlm::test::run_with_bind_mount(
            c.source, at,
            [&] {
                const vlm::test::LogCapture log;
                std::vector<fs::path> stayed;
                const std::error_code error = vlm::os::remove_tree(tree, &stayed);
                std::string text = error.message() + "\n";
                for (const fs::path& path : stayed)
                    text += path.string() + "\n";
                for (const std::string& line : log.lines_with("is a mount point"))
                    text += line.substr(line.find('\'')) + "\n";
                vlm::test::write_file(seen, text);
                return 0;
            },
            skipped);
        if (!code) GTEST_SKIP() << skipped;
        EXPECT_EQ(*code, 0);
        EXPECT_EQ(vlm::test::read_file(seen), std::make_error_code(std::errc::device_or_resource_busy).message() +
                                                  "\n" + at.string() + "\n'" + at.string() +
                                                  "' is a mount point: it was not removed, nor the folders that hold "
                                                  "it\n");
        EXPECT_EQ(vlm::test::tree_of(users), expected);
        // Under the tree's own name the mount hid the tree: nothing of it was touched.
        EXPECT_EQ(vlm::test::tree_of(tree), c.at.empty() ? laid : c.stays);
    }
}

// A folder swapped for a link to the user's folder while the removal walks the tree, after it was
// judged a folder and before it is opened, goes as the link it now is: at each folder of the walk
// in turn, the tree's own name among them, the user's folder stays byte for byte and the tree goes.
// A folder that the stand-in for the system takes for a mount point still stays.
TEST(OsFiles, ARemovedTreeNeverFollowsALinkSwappedInDuringTheWalk) {
    vlm::test::TempDir dir;
    const fs::path users = dir / "users";
    const vlm::test::Tree expected = lay_users_folder(users);
    const fs::path tree = dir / "tree";
    const fs::path moved = dir / "moved";
    for (const std::string step : {"", "sub", "sub/m", "other", "other/deeper"}) {
        SCOPED_TRACE(step.empty() ? "the tree itself" : step);
        fs::remove_all(moved);
        lay_tree(tree, users);
        const fs::path at = step.empty() ? tree : tree / step;
        int swaps = 0;
        vlm::os::set_removal_watch([&](const fs::path& path) {
            if (path != at || swaps++ > 0) return;
            fs::rename(at, moved);
            fs::create_directory_symlink(users, at);
        });
        const std::error_code error = vlm::os::remove_tree(tree);
        vlm::os::set_removal_watch({});
        EXPECT_EQ(swaps, 1);
        EXPECT_FALSE(error) << error.message();
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
        EXPECT_EQ(vlm::test::tree_of(users), expected);
    }

    lay_tree(tree, users);
    vlm::os::set_mount_point_check([&](const fs::path& path) { return path == tree / "other" / "deeper"; });
    std::vector<fs::path> left;
    const std::error_code error = vlm::os::remove_tree(tree, &left);
    vlm::os::set_mount_point_check({});
    EXPECT_EQ(error, std::errc::device_or_resource_busy);
    EXPECT_EQ(left, std::vector<fs::path>{tree / "other" / "deeper"});
    EXPECT_EQ(vlm::test::tree_of(tree),
              (vlm::test::Tree{{"other/", ""}, {"other/deeper/", ""}, {"other/deeper/c.txt", "c"}}));
    EXPECT_EQ(vlm::test::tree_of(users), expected);
}

// The removal holds a descriptor for each level of the tree it is in: a tree deeper than the
// descriptors allow ends with the system's error, the folders above the deepest it opened kept,
// never as a removal that says it is whole. With descriptors enough it goes.
TEST(OsFiles, ATreeDeeperThanTheDescriptorsAllowIsReportedNotHalfRemoved) {
    vlm::test::TempDir dir;
    fs::path deepest = dir / "tree";
    for (int level = 0; level < 64; ++level)
        deepest /= "d";
    vlm::test::write_file(deepest / "last.txt", "x");
    vlm::test::write_file(dir / "tree" / "top.txt", "x");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const auto open_now =
        static_cast<rlim_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    rlimit low = before;
    low.rlim_cur = open_now + 16;
    ASSERT_LT(low.rlim_cur, before.rlim_cur);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const std::error_code error = vlm::os::remove_tree(dir / "tree");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(error, std::errc::too_many_files_open);
    EXPECT_TRUE(fs::is_regular_file(deepest / "last.txt"));
    EXPECT_FALSE(vlm::os::remove_tree(dir / "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
}
