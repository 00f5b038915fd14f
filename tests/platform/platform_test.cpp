/*
 * Exercises the start, shutdown and small helpers of vlm::platform against the real SDL library,
 * with the process environment as the main input. Tests set variables through ScopedEnvironment,
 * build a Platform and then check its fields, SDL's own state or the lines held by LogCapture. A
 * Platform must be the only living one, so where a test starts one after another, a scope ends the
 * first. Where a variable steers the start, its guard is declared before the Platform and so is
 * undone after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <SDL.h>

#include <vlm/platform/platform.hpp>

#include "log_capture.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"

namespace {

using vlm::platform::InitOptions;
using vlm::platform::Platform;
using vlm::platform::PlatformError;

TEST(Platform, HeadlessStartsTheDummyDriverAndIsOnlyOne) {
    vlm::test::LogCapture log;
    // The headless hints win over what the environment asks for.
    vlm::test::ScopedEnvironment env{{"SDL_VIDEODRIVER", "x11"}};
    {
        Platform platform(InitOptions{"velmora", true});
        EXPECT_EQ(platform.video_driver, "dummy");
        EXPECT_TRUE(platform.headless);
        EXPECT_FALSE(platform.compiled_version.empty());
        EXPECT_EQ(log.lines_with("video driver 'dummy'").size(), 1u);
        try {
            // The constructor itself refuses, so no second object exists whose destructor could
            // shut SDL down under the first.
            Platform second(InitOptions{"second", true});
            ADD_FAILURE() << "a second Platform was made";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), "only one vlm::platform::Platform may exist at a time");
            EXPECT_EQ(e.call, "Platform");
            EXPECT_EQ(e.library_error, "");
        }
        EXPECT_EQ(log.lines_with("a second Platform was created while one is alive (app=second)").size(), 1u);
        // The first one still works.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), static_cast<Uint32>(SDL_INIT_VIDEO));
    }
    // Leaving the scope ran the destructor, which shut SDL's video down and freed the place for
    // the next Platform.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    Platform again(InitOptions{"velmora", true});
    EXPECT_EQ(again.video_driver, "dummy");
}

TEST(Platform, FailedStartLeavesNoTrace) {
    vlm::test::LogCapture log;
    vlm::test::ScopedEnvironment env{{"SDL_VIDEODRIVER", "no-such-driver"}};
    try {
        Platform platform(InitOptions{"velmora", false});
        ADD_FAILURE() << "SDL started an unknown video driver";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.call, "SDL_Init");
        EXPECT_NE(std::string(e.what()).find("SDL_Init failed (flags=VIDEO|EVENTS headless=false available video "
                                             "drivers="),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("SDL_VIDEODRIVER=no-such-driver): " + e.library_error), std::string::npos)
            << e.what();
    }
    env.set("SDL_VIDEODRIVER", "dummy");
    // A constructor that threw must not count as the living Platform, or this start would be
    // refused.
    Platform platform(InitOptions{"velmora", false});
    EXPECT_EQ(platform.video_driver, "dummy");
}

TEST(Platform, HintSetInTheEnvironmentIsWarnedAbout) {
    vlm::test::LogCapture log;
    auto drivers = vlm::test::headless_drivers();
    // SDL refuses a hint below override priority when a variable of the same name is set, so the 0
    // that Platform asks for loses to the 1 here. The start goes on, with one log line for the
    // lost hint.
    vlm::test::ScopedEnvironment env{{"SDL_MOUSE_RELATIVE_SYSTEM_SCALE", "1"}};
    Platform platform(InitOptions{"velmora", false});
    EXPECT_EQ(log.lines_with("SDL_SetHintWithPriority failed (SDL_MOUSE_RELATIVE_SYSTEM_SCALE=0)").size(), 1u);
}

TEST(Platform, LibraryLogFollowsTheSdlCategoryLevel) {
    auto drivers = vlm::test::headless_drivers();
    {
        vlm::test::LogCapture log("sdl=info");
        Platform platform(InitOptions{"velmora", true});
        // Debug lies below the info level asked for and a warning above it, so just the second
        // line may arrive.
        SDL_LogDebug(SDL_LOG_CATEGORY_APPLICATION, "quiet line");
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "loud line");
        EXPECT_TRUE(log.lines_with("quiet line").empty());
        const auto warned = log.lines_with("[cat 0] loud line");
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_NE(warned[0].find("WARN"), std::string::npos) << warned[0];
        EXPECT_NE(warned[0].find("[sdl]"), std::string::npos) << warned[0];
    }
    {
        vlm::test::LogCapture log("sdl=debug");
        Platform platform(InitOptions{"velmora", true});
        SDL_LogDebug(SDL_LOG_CATEGORY_RENDER, "debug line");
        SDL_LogCritical(SDL_LOG_CATEGORY_APPLICATION, "critical line");
        EXPECT_EQ(log.lines_with("[cat 6] debug line").size(), 1u);
        const auto critical = log.lines_with("critical line");
        ASSERT_EQ(critical.size(), 1u);
        EXPECT_NE(critical[0].find("ERROR"), std::string::npos) << critical[0];
    }
}

TEST(Platform, FormatsPackedVersions) {
    // The packed form is major * 1000000 + minor * 1000 + patch: 2'026'005 splits into 2, 26 and
    // 5, without leading zeros.
    EXPECT_EQ(vlm::platform::format_version(2'026'005), "2.26.5");
    EXPECT_EQ(vlm::platform::format_version(3'001'010), "3.1.10");
}

TEST(Platform, FolderUrls) {
    struct Case {
        std::string path, url;
    };
    // Escaping goes byte by byte, so the UTF-8 bytes c3 a4 become %C3%A4. Backslashes turn into
    // slashes, and a path without a leading slash gets one, which makes the empty path the root.
    const Case cases[] = {
        {"/home/a b", "file:///home/a%20b"},
        {"C:\\Game Data", "file:///C:/Game%20Data"},
        {"/x/%#?", "file:///x/%25%23%3F"},
        {"/d/\xc3\xa4-._~", "file:///d/%C3%A4-._~"},
        {"", "file:///"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vlm::platform::folder_url(c.path), c.url);
    }
}

TEST(Platform, OpenFolderRefusesAFile) {
    vlm::test::LogCapture log;
    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "file.txt", "x");
    EXPECT_FALSE(vlm::platform::open_folder(dir / "file.txt"));
    EXPECT_EQ(log.lines_with("cannot open folder " + (dir / "file.txt").string() + ": not a folder").size(), 1u);
}

TEST(Platform, PreferredLanguage) {
    auto drivers = vlm::test::headless_drivers();
    Platform platform(InitOptions{"velmora", true});
    {
        // LANGUAGE is blanked in each block so that the host's value cannot add a language. The
        // result is the part before '_' in lower case.
        vlm::test::ScopedEnvironment env{{"LANGUAGE", ""}, {"LANG", "de_DE.UTF-8"}};
        EXPECT_EQ(vlm::platform::preferred_language(), "de");
    }
    {
        vlm::test::ScopedEnvironment env{{"LANGUAGE", ""}, {"LANG", "PT_br"}};
        EXPECT_EQ(vlm::platform::preferred_language(), "pt");
    }
    {
        vlm::test::ScopedEnvironment env{{"LANGUAGE", ""}, {"LANG", ""}};
        EXPECT_EQ(vlm::platform::preferred_language(), "");
    }
}

TEST(Platform, ErrorBoxGoesThroughZenityWithoutADisplay) {
    vlm::test::LogCapture log;
    vlm::test::TempDir dir;
    const auto record = dir / "args.txt";
    const auto script = dir / "zenity";
    // The script writes each argument on its own line to args.txt, so the test reads what a dialog
    // would have been given.
    vlm::test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The temporary folder goes first in PATH so that this script is found before an installed
    // zenity. A null PATH must not reach std::string.
    vlm::test::ScopedEnvironment env{
        {"PATH", dir.path().string() + ":" + (path ? path : "")}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    const bool shown = vlm::platform::show_error_box("Velmora", "restart failed");
    EXPECT_TRUE(shown);
    // EXPECT_TRUE lets the test run on, so a false result comes here too; args.txt may not exist
    // then, and the logged reason is checked instead.
    if (shown) {
        const std::string args = vlm::test::read_file(record);
        EXPECT_NE(args.find("Velmora"), std::string::npos) << args;
        EXPECT_NE(args.find("restart failed"), std::string::npos) << args;
    } else {
        EXPECT_EQ(log.lines_with("message box 'Velmora' not shown: ").size(), 1u);
    }
}

} // namespace
