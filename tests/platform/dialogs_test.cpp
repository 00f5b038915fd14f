/*
 * Runs the file and folder dialogs against a shell script that stands in for zenity, so that each
 * test decides what the dialog prints, how it exits and how long it stays open. A test writes the
 * script, opens a dialog, waits for it to close and polls the result. The outcome is read from the
 * result's path and error, and the arguments that the program received are read from runs.txt.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <vlm/platform/dialogs.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "log_capture.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::platform;

/// A headless window and a fake dialog program "zenity" first on PATH; the script's body says
/// what the dialog does, and every run appends its arguments to "runs.txt".
class DialogTest : public ::testing::Test {
protected:
    // Writes each argument on its own line and ends a run with "---", so an argument with spaces
    // stays recognisable and runs can be told apart. The body comes last, so its exit status
    // becomes the script's. A second call replaces the script but keeps the recorded runs.
    void fake_zenity(const std::string& body) {
        const auto script = dir / "bin" / "zenity";
        std::filesystem::create_directories(script.parent_path());
        vlm::test::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                          (dir / "runs.txt").string() + "'\necho --- >> '" +
                                          (dir / "runs.txt").string() + "'\n" + body + "\n");
        // The script must be executable to be started through PATH.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    std::string runs() const {
        return std::filesystem::exists(dir / "runs.txt") ? vlm::test::read_file(dir / "runs.txt") : std::string();
    }

    // Polls once the dialog has closed or after 20 seconds, so a dialog that hangs fails the test
    // instead of blocking it. The poll takes the result: a later one finds nothing.
    static std::optional<FileDialog::Result> wait_for(FileDialog& dialog) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (dialog.is_open() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return dialog.poll();
    }

    // The order of these members matters. The directory must exist before PATH is built from it,
    // and both environments must be set before the platform starts. Destruction runs backwards:
    // window, platform, environment, directory, log.
    vlm::test::LogCapture log{"platform=debug"};
    vlm::test::TempDir dir;
    vlm::test::ScopedEnvironment drivers = vlm::test::headless_drivers();
    vlm::test::ScopedEnvironment path{{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
    // Optional, so that a test can end the window and the platform before the fixture goes.
    std::optional<Platform> platform{std::in_place, InitOptions{"velmora", true}};
    std::optional<Window> window{std::in_place, WindowOptions{"Velmora", {640, 480}, false, false, false, false, {}}};
};

TEST_F(DialogTest, ChosenFileWithFilterAndLocation) {
    fake_zenity("printf '/data/my game/CD.ISO\\n'\nexit 0");
    FileDialog dialog;
    // A space and a non-ASCII letter show that the location reaches the program whole, as one
    // argument.
    const std::filesystem::path location = dir / "Spiel \xc3\xa4";
    std::filesystem::create_directories(location);
    dialog.open_file(*window, "CD and floppy images", "cue;iso;mds", location);
    const auto result = wait_for(dialog);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, std::filesystem::path("/data/my game/CD.ISO"));
    EXPECT_EQ(result->error, "");
    // Each extension becomes a pattern that ignores case, for example cue gives *.[cC][uU][eE], so
    // that a name such as CD.ISO matches too. The slash after the location marks it as a folder to
    // start in, not a file name to preselect.
    EXPECT_EQ(runs(), "--file-selection\n--file-filter=CD and floppy images | *.[cC][uU][eE] *.[iI][sS][oO] "
                      "*.[mM][dD][sS]\n--filename=" +
                          location.string() + "/\n---\n");
    EXPECT_FALSE(dialog.poll().has_value());
    EXPECT_EQ(log.lines_with("file dialog: chose /data/my game/CD.ISO").size(), 1u);
}

// Cancelling still yields a result, with neither path nor error, which differs from the empty poll
// that follows it. An empty location adds no --filename argument.
TEST_F(DialogTest, CancelledFolderDialogAtTheDefaultPlace) {
    fake_zenity("exit 1");
    FileDialog dialog;
    dialog.open_folder(*window, {});
    const auto result = wait_for(dialog);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->path.has_value());
    EXPECT_EQ(result->error, "");
    EXPECT_FALSE(dialog.poll().has_value());
    EXPECT_EQ(runs(), "--file-selection\n--directory\n---\n");
}

TEST_F(DialogTest, FailedDialogCarriesItsFirstErrorLine) {
    // The shell's printf turns \001 into a control byte, which the error must show as the text
    // \x01; the second line is left out.
    fake_zenity("printf 'no \\001 display\\nsecond line\\n' >&2\nexit 5");
    FileDialog dialog;
    dialog.open_file(*window, "Images", "img", {});
    const auto result = wait_for(dialog);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->path.has_value());
    EXPECT_EQ(result->error, "zenity exited with status 5: no \\x01 display");
}

TEST_F(DialogTest, ExitStatusAndErrorTextDecideTheOutcome) {
    struct Case {
        std::string script;
        std::optional<std::filesystem::path> path;
        std::string error;
    };
    // Exit status 1 alone means cancelled, so the error text has to tell a missing display from a
    // cancel. A harmless Gtk-Message leaves it a cancel, and when both lines are present the error
    // quotes the display line, though it comes second.
    const std::string gtk_no_display = "(zenity:1): Gtk-WARNING **: 10:00:00.000: cannot open display: ";
    const Case cases[] = {
        {"exit 1", std::nullopt, ""},
        {"printf '%s\\n' '" + gtk_no_display + "' >&2\nexit 1", std::nullopt,
         "zenity exited with status 1: " + gtk_no_display},
        {"printf 'Gtk-Message: 10:00:00.000: Failed to load module\\n%s\\n' '" + gtk_no_display + ":0' >&2\nexit 1",
         std::nullopt, "zenity exited with status 1: " + gtk_no_display + ":0"},
        {"printf 'Gtk-Message: 10:00:00.000: Failed to load module\\n' >&2\nexit 1", std::nullopt, ""},
        {"printf '/data/CD.ISO\\n'\nexit 0", std::filesystem::path("/data/CD.ISO"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fake_zenity(c.script);
        FileDialog dialog;
        dialog.open_file(*window, "Images", "iso", {});
        const auto result = wait_for(dialog);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->path, c.path);
        EXPECT_EQ(result->error, c.error);
    }
}

// No script is written here, so the start itself fails: the dialog is never open, and the error
// waits in the result without any need to wait for it.
TEST_F(DialogTest, NoDialogProgramFailsAtOnce) {
    FileDialog dialog;
    dialog.open_file(*window, "Images", "img", {});
    EXPECT_FALSE(dialog.is_open());
    const auto result = dialog.poll();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, "cannot start zenity: No such file or directory (error 2)");
}

TEST_F(DialogTest, SecondOpenWhileShowingIsIgnoredAndAnUnreadResultDropped) {
    // The pause keeps the first dialog showing while the next two calls are made; the single
    // recorded run below proves that neither started a program.
    fake_zenity("sleep 0.3\nexit 1");
    FileDialog dialog;
    dialog.open_file(*window, "Images", "img", {});
    const auto logged = log.lines_with("open file dialog").size();
    dialog.open_file(*window, "Images", "img", {});
    dialog.open_folder(*window, {});
    EXPECT_EQ(log.lines_with("open file dialog").size(), logged);
    EXPECT_TRUE(wait_for(dialog).has_value());
    EXPECT_EQ(runs(), "--file-selection\n--file-filter=Images | *.[iI][mM][gG]\n---\n");

    // A result that nobody polls is gone with the next dialog.
    dialog.open_folder(*window, {});
    // Waits on is_open alone, because wait_for would poll and so take the result that must stay
    // unread.
    while (dialog.is_open())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This dialog outlasts the poll below, so a result found there could only be the unread one
    // from before. With exec, the sleep takes the shell's place, and ending the process ends the
    // sleep as well.
    fake_zenity("exec sleep 30");
    dialog.open_folder(*window, {});
    EXPECT_FALSE(dialog.poll().has_value());
}

TEST_F(DialogTest, PlatformEndsDialogsStillShowing) {
    fake_zenity("exec sleep 30");
    {
        FileDialog dialog;
        dialog.open_file(*window, "Images", "img", {});
        EXPECT_TRUE(dialog.is_open());
    } // the dialog object goes first; its dialog still shows
    FileDialog kept;
    kept.open_folder(*window, {});
    const auto start = std::chrono::steady_clock::now();
    // The window goes before the platform, as it would in the fixture's own destruction. Both
    // scripts sleep for 30 seconds, so finishing within 10 shows that the dialogs were ended and
    // not waited for.
    window.reset();
    platform.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const auto result = kept.poll();
    ASSERT_TRUE(result.has_value());
    // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM. The script wrote no error
    // text, so nothing follows the colon.
    EXPECT_EQ(result->error, "zenity exited with status 143: ");
}

} // namespace
