#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <vlm/core/os_files.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>

#include "test_support.hpp"

namespace vlm::editor {
namespace {

namespace fs = std::filesystem;

// ".<name>.part" is the part folder an older export of <name> left, and, when <name> ends in
// ".<digits>", also the part folder that the process of those digits fills for the target without
// that ending: that one goes only once its process has ended.
TEST(ExportPartFolders, AnExportRemovesOnlyPartFoldersOfEndedExports) {
    vlm::test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "PART MAP");
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());
    struct Case {
        std::string target;
        std::string part_folder;
        bool removed;
    };
    const Case cases[] = {
        {"X." + live, ".X." + live + ".part", false}, // the live export of "X"
        {"X." + dead, ".X." + dead + ".part", true},  {"Y", ".Y.part", true},
        {"Y", ".Y." + dead + ".part", true},          {"Y", ".Y." + live + ".part", false},
        {"Y", ".YY." + dead + ".part", false},        {"Y", ".Y." + dead + "-0.part", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " beside " + c.part_folder);
        const fs::path parent = dir / "out";
        fs::remove_all(parent);
        vlm::test::write_file(parent / c.part_folder / "AV.DAT", "half");
        const ExportResult result = export_map(*doc, parent / c.target, {});
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(fs::exists(parent / c.part_folder), !c.removed);
        EXPECT_TRUE(fs::exists(parent / c.target / "AV.DAT"));
    }
}

// A target whose name leaves no room for the part and aside folders' endings is exported all the
// same, first and again over itself: their names are shortened, and a killed export's shortened part
// folder is cleaned up as the short names' ones are.
TEST(ExportPartFolders, ATargetNameNearTheLimitIsExportedAndCleanedUp) {
    vlm::test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "LONG MAP");
    const std::string dead = vlm::test::ended_process_id();
    for (const std::size_t size : {200u, 240u, 243u, 250u, 255u}) {
        SCOPED_TRACE(size);
        const fs::path parent = dir / std::to_string(size);
        const std::string name(size, 'M');
        const std::string killed = "." + os::name_with_room(name, 1 + dead.size() + 6) + "." + dead + ".part";
        vlm::test::write_file(parent / killed / "AV.DAT", "half");
        for (const bool again : {false, true}) {
            const ExportResult result = export_map(*doc, parent / name, {{}, again});
            ASSERT_TRUE(result.ok) << result.message;
            EXPECT_EQ(vlm::test::names_in(parent), std::vector<std::string>{name});
            EXPECT_TRUE(fs::exists(parent / name / "AV.DAT"));
        }
    }
}

} // namespace
} // namespace vlm::editor
