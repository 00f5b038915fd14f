#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/support_bundle.hpp>
#include <vlm/app/user_dirs.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::Language;
using app::SupportBundleResult;
using app::WindowAction;

namespace {

std::vector<std::int32_t> button_ids(const app::ModalWindow& w) {
    std::vector<std::int32_t> ids;
    for (const auto& button : w.buttons)
        ids.push_back(button.id);
    return ids;
}

TEST(SupportBundleWindow, Lines) {
    const SupportBundleResult seventy{fs::path("/" + std::string(69, 'a')), ""};
    const auto english = app::support_bundle_lines(seventy, Language::en);
    // The heading, the path in two pieces, an empty line, then two and three lines of the notes.
    ASSERT_EQ(english.size(), 9u);
    EXPECT_EQ(english[0], "THE SUPPORT BUNDLE IS SAVED IN THE FOLDER:");
    EXPECT_EQ(english[1], "/" + std::string(65, 'A'));
    EXPECT_EQ(english[2], "AAAA");
    EXPECT_EQ(english[3], "");
    EXPECT_EQ(english[4].substr(0, 14), "PLEASE ATTACH ");
    EXPECT_EQ(english[6].substr(0, 11), "FILE PATHS ");
    for (const auto& line : english)
        EXPECT_LE(line.size(), 66u) << line;

    const auto shown = app::support_bundle_lines({fs::path("C:\\Users\\me\\velmora_support"), ""}, Language::en);
    EXPECT_EQ(shown[1], "C:/USERS/ME/VELMORA-SUPPORT");
    // A very long path leaves the notes out from the thirteenth line on.
    const auto cut = app::support_bundle_lines({fs::path(std::string(66 * 10, 'b')), ""}, Language::de);
    ASSERT_EQ(cut.size(), 12u);
    EXPECT_EQ(cut[0], "DAS SUPPORT-PAKET IST GESPEICHERT IM ORDNER:");
    EXPECT_EQ(cut[11], "");

    struct Failure {
        std::string error;
        Language language;
        std::vector<std::string> lines;
    };
    // clang-format off
    const Failure failures[] = {
        {"",                  Language::en, {"THE SUPPORT BUNDLE COULD NOT BE WRITTEN:", "UNKNOWN ERROR, SEE THE LOG FILE"}},
        {"",                  Language::de, {"DAS SUPPORT-PAKET KONNTE NICHT GESCHRIEBEN WERDEN:", "UNBEKANNTER FEHLER, SIEHE LOGDATEI"}},
        {"disk_full on /tmp", Language::en, {"THE SUPPORT BUNDLE COULD NOT BE WRITTEN:", "DISK-FULL ON /TMP"}},
    };
    // clang-format on
    for (const auto& f : failures) {
        SCOPED_TRACE(f.error);
        EXPECT_EQ(app::support_bundle_lines({{}, f.error}, f.language), f.lines);
    }
}

TEST(SupportBundleWindow, ButtonsAndKeys) {
    std::vector<fs::path> opened;
    bool answer = true;
    const std::function<bool(const fs::path&)> open = [&](const fs::path& folder) {
        opened.push_back(folder);
        return answer;
    };
    const SupportBundleResult written{fs::path("/u/support/velmora-support-1"), ""};
    const app::ModalWindow w = app::build_support_bundle_window(written, Language::en, open, {40, 60});
    EXPECT_EQ(w.name, "support_bundle");
    EXPECT_EQ(w.background_id, 2093u);
    EXPECT_EQ(w.at, (render::Point{40, 60}));
    EXPECT_EQ(w.size, (render::Size{560, 282}));
    EXPECT_EQ(w.title, "SUPPORT BUNDLE");
    EXPECT_EQ(button_ids(w), (std::vector<std::int32_t>{1001, 1002}));
    EXPECT_EQ(w.buttons[0].label, "OPEN FOLDER");

    EXPECT_EQ(w.on_button(1001), WindowAction::keep);
    EXPECT_EQ(w.on_key('O'), WindowAction::keep);
    EXPECT_EQ(w.on_key('o'), WindowAction::keep);
    EXPECT_EQ(opened, (std::vector<fs::path>(3, written.folder)));
    {
        // A folder that cannot be shown keeps the window, with a warning.
        const test::LogCapture log;
        answer = false;
        EXPECT_EQ(w.on_key('o'), WindowAction::keep);
        EXPECT_EQ(log.lines_with("support bundle folder '/u/support/velmora-support-1' could not be opened").size(),
                  1u);
    }
    EXPECT_EQ(w.on_button(1002), WindowAction::close);
    EXPECT_EQ(w.on_button(1003), WindowAction::close);
    EXPECT_EQ(w.on_key(' '), WindowAction::close);
    EXPECT_EQ(w.on_key('x'), WindowAction::keep);
    // Codes of 128 and more are no characters; 160 and 288 would be blanks in eight or nine bits.
    for (const std::uint16_t code : std::vector<std::uint16_t>{128, 160, 288, 0xFFFF})
        EXPECT_EQ(w.on_key(code), WindowAction::keep) << code;

    // Without a folder, or without a way to open one, there is nothing to open.
    opened.clear();
    const app::ModalWindow failed = app::build_support_bundle_window({{}, "no room"}, Language::de, open, {0, 0});
    EXPECT_EQ(failed.title, "SUPPORT-PAKET");
    const app::ModalWindow closed_off = app::build_support_bundle_window(written, Language::de, {}, {0, 0});
    for (const auto* window : {&failed, &closed_off}) {
        EXPECT_EQ(button_ids(*window), (std::vector<std::int32_t>{1002}));
        EXPECT_EQ(window->on_key('O'), WindowAction::keep);
        EXPECT_EQ(window->on_key('o'), WindowAction::keep);
        EXPECT_EQ(window->on_button(1001), WindowAction::close);
        EXPECT_EQ(window->on_key(' '), WindowAction::close);
    }
    EXPECT_TRUE(opened.empty());
}

TEST(SupportBundle, WritesTheModsReportIntoTheUserFolder) {
    test::TempDir dir;
    const app::UserDirs dirs = app::make_user_dirs(dir.path() / "user", false);
    fs::create_directories(dirs.mods);
    const test::LogCapture log;
    // Without the game's mods: the report comes from a scan of the mods folder.
    const SupportBundleResult first = app::write_game_support_bundle(dirs, nullptr, {});
    ASSERT_TRUE(first.error.empty()) << first.error;
    ASSERT_FALSE(first.folder.empty());
    EXPECT_EQ(first.folder.parent_path(), dirs.root / "support");
    EXPECT_TRUE(first.folder.filename().string().starts_with("velmora-support-"));
    EXPECT_NE(test::read_file(first.folder / "manifest.txt").find("mods.installed"), std::string::npos);
    const auto written = log.lines_with("support bundle written to '" + first.folder.string() + "'");
    EXPECT_EQ(
        std::count_if(written.begin(), written.end(), [](const std::string& line) { return line.ends_with("'"); }), 1);

    const app::GameMods mods(dirs.mods, "en", {});
    const SupportBundleResult second = app::write_game_support_bundle(dirs, &mods, mods.choices());
    ASSERT_TRUE(second.error.empty()) << second.error;
    EXPECT_NE(test::read_file(second.folder / "manifest.txt").find("mods.folder"), std::string::npos);

    // A file where the folder "support" belongs: nothing written, and the reason.
    const app::UserDirs blocked = app::make_user_dirs(dir.path() / "blocked", false);
    test::write_file(blocked.root / "support", "x");
    const SupportBundleResult failed = app::write_game_support_bundle(blocked, nullptr, {});
    EXPECT_TRUE(failed.folder.empty());
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(log.lines_with("support bundle not written to '" + (blocked.root / "support").string() + "': ").size(),
              1u);
}

// The game's bundles go below "support" in the user folder, where a game killed while it wrote one
// (in a container every run is process 1, so the next game has its id) left the part folder and
// the empty folder of the bundle's name: the next bundle removes both, and keeps a part folder that
// holds a file of the user's.
TEST(SupportBundle, TheGamesNextBundleRemovesWhatAKilledOneLeft) {
    test::TempDir dir;
    const app::UserDirs dirs = app::make_user_dirs(dir.path() / "user", false);
    const fs::path support = dirs.root / "support";
    const std::string pid = std::to_string(::getpid());
    const fs::path killed = support / (".velmora-support-20260101T000000Z." + pid + ".part");
    const fs::path kept = support / (".velmora-support-20260101T000001Z." + pid + ".part");
    for (const fs::path& part : {killed, kept}) {
        test::write_file(part / "manifest.txt", "Velmora support bundle");
        test::write_file(part / "logs" / "velmora.log", "log");
    }
    test::write_file(kept / "my notes.txt", "the user's");
    fs::create_directories(support / "velmora-support-20260101T000000Z");
    fs::create_directories(support / "velmora-support-20260101T000001Z");
    const SupportBundleResult written = app::write_game_support_bundle(dirs, nullptr, {});
    ASSERT_TRUE(written.error.empty()) << written.error;
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(support / "velmora-support-20260101T000000Z"));
    EXPECT_EQ(test::read_file(kept / "my notes.txt"), "the user's");
    EXPECT_TRUE(fs::is_empty(support / "velmora-support-20260101T000001Z"));
    EXPECT_TRUE(fs::exists(written.folder / "manifest.txt"));
}

} // namespace
