/*
 * Pins which export targets are refused and with what exact words, by running check_export_target
 * over a temporary tree that holds one folder or file per situation. An empty optional means the
 * target may be written; otherwise the string is the reason for refusal. The overwrite flag lifts
 * only some refusals, so several targets appear with it set to show which ones it cannot lift. The
 * second test feeds plain names and relative paths to the two name predicates and creates no
 * files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/editor/export_target.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace vlm::editor {
namespace {

namespace fs = std::filesystem;
using test::write_file;

TEST(ExportTarget, RulesDecideInOrder) {
    const test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "Original" / "Floppy" / "MAP01");
    fs::create_directories(root / "original" / "cds" / "MAP01");
    fs::create_directory(root / "empty");
    fs::create_directory(root / "full");
    write_file(root / "full" / "notes.txt", "x");
    fs::create_directory(root / "foreign");
    // The lowercase name still counts as a map file: this folder is refused even with overwrite,
    // while "full", holding only notes.txt, is accepted.
    write_file(root / "foreign" / "av.dat", "x");
    fs::create_directory(root / "foreign_sidecar");
    write_file(root / "foreign_sidecar" / "AV.DAT", "x");
    // This sidecar parses as JSON, but that alone does not make the map the editor's: the folder
    // is refused like one with no sidecar.
    write_file(root / "foreign_sidecar" / "VELMORA.JSON", R"({"format":"velmora-save","version":2,"map":{}})");
    fs::create_directory(root / "damaged");
    write_file(root / "damaged" / "AV.DAT", "x");
    write_file(root / "damaged" / "VELMORA.JSON", "{not json");
    write_file(root / "pack.zip", "PK");
    write_file(root / "file.txt", "x");
    const fs::path written = root / "written";
    ASSERT_TRUE(Document::create_blank(Tables{}, 3, "TEST")->save(written).problems.empty());

    const auto at = [&](const char* name) { return (root / name).string(); };
    const std::string confirm = "; confirm overwriting (CLI: --force)";
    const std::string media = " is below original/cd or original/floppy: the game media are never written";
    const std::string foreign =
        " holds a map the editor did not write (an original map?); it is never overwritten: choose another folder";
    // clang-format off
    struct Case { fs::path target; bool overwrite; std::optional<std::string> reason; };
    // Media rows set overwrite to show that the path alone decides: "original/cd/new" is refused
    // though it was never created. "original/cds" gets only the ordinary non-empty refusal,
    // because "cds" is not "cd".
    const std::vector<Case> cases = {
        {root / "Original" / "Floppy" / "MAP01", true,  at("Original/Floppy/MAP01") + media},
        {root / "original" / "cd" / "new",       true,  at("original/cd/new") + media},
        {root / "original" / "cds",             false, at("original/cds") + " exists and is not empty" + confirm},
        {root / "empty",                         false, std::nullopt},
        {root / "full",                          false, at("full") + " exists and is not empty" + confirm},
        {root / "full",                          true,  std::nullopt},
        {root / "foreign",                       true,  at("foreign") + foreign},
        {root / "foreign_sidecar",               true,  at("foreign_sidecar") + foreign},
        {root / "damaged",                       true,  at("damaged") + foreign},
        {written,                                true,  std::nullopt},
        {written,                                false, written.string() + " exists and is not empty" + confirm},
        {root / "pack.zip",                      false, at("pack.zip") + " exists" + confirm},
        {root / "pack.zip",                      true,  std::nullopt},
        {root / "file.txt",                      true,  at("file.txt") + " exists and is not a folder"},
        {root / "absent",                        false, std::nullopt},
    };
    // clang-format on
    const test::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string() + (c.overwrite ? " overwrite" : ""));
        EXPECT_EQ(check_export_target(c.target, c.overwrite), c.reason);
    }
    // Exactly one, since "damaged" has a single row above; a second row for it would change the
    // count.
    EXPECT_EQ(test::log_count("damaged: VELMORA.JSON unreadable ("), 1u);
    // A missing sidecar must not be reported as an unreadable one.
    EXPECT_EQ(test::log_count("foreign: VELMORA.JSON unreadable"), 0u);
}

TEST(ExportTarget, GameMediaAndSlotNames) {
    // The two folder names must be adjacent, in any letter case and at any depth.
    for (const char* path : {"original/cd", "x/ORIGINAL/CD/y", "a/Original/floppy/b/c"})
        EXPECT_TRUE(is_game_media(path)) << path;
    // These fail on order, on a folder in between, or on a name that merely starts like a media
    // name.
    for (const char* path : {"original", "cd/original", "original/x/cd", "originals/cd", "original/cdrom"})
        EXPECT_FALSE(is_game_media(path)) << path;
    // A path that climbs out of the media through ".." is not below them.
    EXPECT_FALSE(is_game_media("original/cd/../other"));
    // "MAP" in any case plus exactly two digits, with 00 included.
    for (const char* name : {"MAP01", "map03", "Map99", "MAP00"})
        EXPECT_TRUE(is_reserved_map_folder(name)) << name;
    for (const char* name : {"MAP1", "MAP001", "MAPx1", "MBP01", "MAP0a", ""})
        EXPECT_FALSE(is_reserved_map_folder(name)) << name;
}

} // namespace
} // namespace vlm::editor
