/*
 * Checks how the user's data folders are chosen, created and named, and how the 16-byte option
 * file DIP.DAT is read. The folder tests first resolve a root from an option, the program's folder
 * and the environment, then create the tree under such a root and build save names from it.
 * Environment variables belong to the whole process, so a scoped helper swaps them for each case
 * and puts them back. The remaining tests write real files in a temporary folder, since the reader
 * takes a path.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/dip_dat.hpp>
#include <vlm/app/user_dirs.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm::app;

namespace {

/// Sets or removes the three variables that name the user's data folder for one scope.
class Environment {
public:
    // A null argument removes its variable, while "" sets it to an empty value; the cases below
    // need both states.
    Environment(const char* appdata, const char* data_home, const char* home) {
        const char* values[] = {appdata, data_home, home};
        for (int i = 0; i < 3; ++i) {
            const char* old = std::getenv(names_[i]);
            // The text is copied because a later setenv or unsetenv may invalidate the pointer
            // from getenv. An empty optional records that the variable was unset, which differs
            // from set but empty.
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            values[i] ? setenv(names_[i], values[i], 1) : unsetenv(names_[i]);
        }
    }
    ~Environment() {
        for (int i = 0; i < 3; ++i)
            saved_[i] ? setenv(names_[i], saved_[i]->c_str(), 1) : unsetenv(names_[i]);
    }

private:
    const char* names_[3] = {"APPDATA", "XDG_DATA_HOME", "HOME"};
    std::optional<std::string> saved_[3];
};

} // namespace

TEST(UserDirs, ResolutionOrder) {
    vlm::test::TempDir dir;
    const fs::path program = dir / "prog";
    const fs::path portable = dir / "portable";
    fs::create_directories(program);
    fs::create_directories(portable / "portable.txt"); // a folder of that name counts as well
    struct Case {
        fs::path option, program;
        const char *appdata, *data_home;
        fs::path root;
        bool portable;
        bool warns;
    };
    // Rows run from the strongest source to the weakest: the option beats the portable marker,
    // which beats APPDATA, then XDG_DATA_HOME. An empty APPDATA counts as absent, so row four
    // lands in /x/Velmora.
    const Case cases[] = {
        {"rel/dir", portable, "/a", nullptr, "rel/dir", false, false},
        {"", portable, "/a", nullptr, portable / "userdata", true, false},
        {"", program, "/a", nullptr, fs::path("/a") / "Velmora", false, false},
        {"", program, "", "/x", fs::path("/x") / "Velmora", false, false},
        {"", program, "", "", program / "userdata", true, true},
        {"", "", nullptr, nullptr, "userdata", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string());
        // HOME is emptied just for the rows that expect the warning; otherwise it would offer one
        // more place and the fallback to userdata would not be reached.
        const Environment environment(c.appdata, c.data_home, c.warns ? "" : "/h");
        vlm::test::LogCapture log;
        const UserDirs dirs = resolve_user_dirs(c.option, c.program);
        EXPECT_EQ(dirs.root, c.root);
        EXPECT_EQ(dirs.portable, c.portable);
        EXPECT_EQ(dirs.languages, c.root / "languages");
        EXPECT_EQ(vlm::test::log_count("no per-user data folder found in the environment; using " + c.root.string()),
                  c.warns ? 1U : 0U);
    }
}

TEST(UserDirs, CreationStopsAtTheFirstFolderInTheWay) {
    vlm::test::TempDir dir;
    const UserDirs dirs = make_user_dirs(dir / "user", false);
    std::string error;
    ASSERT_TRUE(create_user_dirs(dirs, &error)) << error;
    EXPECT_TRUE(create_user_dirs(dirs, &error)) << "existing folders are fine";
    EXPECT_FALSE(fs::exists(dirs.data));

    const UserDirs blocked = make_user_dirs(dir / "blocked", false);
    // A plain file takes the name of the logs folder, so creation fails there: saves already
    // exists by then and crash is not attempted.
    vlm::test::write_file(dir / "blocked" / "logs", "x");
    EXPECT_FALSE(create_user_dirs(blocked, &error));
    EXPECT_TRUE(error.starts_with("cannot create the folder " + blocked.logs.string() + ": ")) << error;
    EXPECT_TRUE(fs::is_directory(blocked.saves));
    EXPECT_FALSE(fs::exists(blocked.crash));
}

TEST(UserDirs, SlotNames) {
    const UserDirs dirs = make_user_dirs("u", false);
    // Numbers are padded to two digits but not cut: 7 gives SAV07, 123 gives SAV123.
    EXPECT_EQ(save_slot_name(dirs, 7), fs::path("u") / "saves" / "SAV07");
    EXPECT_EQ(save_slot_name(dirs, 123), fs::path("u") / "saves" / "SAV123");
    EXPECT_EQ(autosave_slot_name(dirs, 100), fs::path("u") / "saves" / "AUTO100");
    EXPECT_EQ(quick_slot_name(dirs), fs::path("u") / "saves" / "QUICK");
}

TEST(DipDat, Words) {
    struct Case {
        std::string bytes;
        std::optional<DipOptions> expected;
    };
    const std::string junk = "\xff\xfe\xfd\xfc";
    // The strings carry explicit lengths because they hold zero bytes. In the third row, bytes 4
    // and 5 form the little-endian word 0x0100, so a nonzero high byte alone must count. Bytes 12
    // and 13 give 12 there, but 0x0C00 and 24 in the last two rows, which must read as false.
    const Case cases[] = {
        {std::string(15, '\0'), std::nullopt},
        {std::string(16, '\0'), DipOptions{false, false, false, false}},
        {junk + std::string("\0\1", 2) + "zz" + std::string("\1\0", 2) + "yy" + std::string("\x0c\0\1\0", 4) + "extra",
         DipOptions{true, true, true, true}},
        {std::string(12, '\0') + std::string("\0\x0c\0\0", 4), DipOptions{false, false, false, false}},
        {std::string(12, '\0') + std::string("\x18\0\0\0", 4), DipOptions{false, false, false, false}},
    };
    vlm::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        vlm::test::write_file(dir / "DIP.DAT", c.bytes);
        const auto read = read_dip_dat(dir / "DIP.DAT");
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (!read) continue;
        EXPECT_EQ(read->messages, c.expected->messages);
        EXPECT_EQ(read->toolbar, c.expected->toolbar);
        EXPECT_EQ(read->hour12, c.expected->hour12);
        EXPECT_EQ(read->day_night, c.expected->day_night);
    }
}

TEST(DipDat, NeverWaitsOnAPipeOrReadsAFolder) {
    vlm::test::TempDir dir;
    vlm::test::LogCapture log;
    fs::create_directories(dir / "folder");
    // Opening a pipe that has no writer blocks, so a reader that tried it would hang the test here
    // instead of failing.
    ASSERT_EQ(system(("mkfifo '" + (dir / "fifo").string() + "'").c_str()), 0);
    EXPECT_FALSE(read_dip_dat(dir / "folder"));
    EXPECT_FALSE(read_dip_dat(dir / "fifo"));
    EXPECT_FALSE(read_dip_dat(dir / "missing"));
    EXPECT_EQ(vlm::test::log_count("(need 16 bytes); using the original's defaults"), 3U);
}
