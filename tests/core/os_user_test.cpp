/*
 * Tests making a folder that only its user can open, and telling whether a C stream is a terminal.
 * The folder test runs from a table: each case first lays out what stands at the path, then the
 * returned reason, absent on success, is compared, and on success the folder's type and
 * permissions too.
 */
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/core/os_user.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::test::TempDir;

TEST(PrivateFolder, MakesChecksOrRefuses) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> before; // lays out what is at the folder's name
        std::optional<std::string> why;              // nothing when the folder can be used
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, std::nullopt},
        {"the user's own, open to others",
         [](const fs::path& at) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
         },
         std::nullopt},
        {"a link to a folder",
         [](const fs::path& at) {
             fs::create_directory(at.parent_path() / "real");
             fs::create_directory_symlink(at.parent_path() / "real", at);
         },
         "it is a link"},
        {"a file", [](const fs::path& at) { vlm::test::write_file(at, "x"); }, "it is not a folder"},
        {"below a missing folder", [](const fs::path&) {}, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        // Only this case puts the target below temp/gone, which nothing makes, so the call has to
        // report the absent parent and not create it.
        const fs::path at = c.name == "below a missing folder" ? temp / "gone" / "Velmora" : temp / "Velmora";
        c.before(at);
        EXPECT_EQ(vlm::os::make_private_folder(at), c.why);
        if (!c.why) {
            // symlink_status does not follow a link, so the path itself must be a folder. The case
            // that starts at 0777 must end at 0700.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
            EXPECT_EQ(fs::status(at).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

TEST(Terminal, AFileOrNoStreamIsNone) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(vlm::os::is_terminal(file));
    std::fclose(file);
    EXPECT_FALSE(vlm::os::is_terminal(nullptr));
}

} // namespace
