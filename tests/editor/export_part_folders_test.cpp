#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <vlm/core/os_files.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/mods/original_files.hpp>

#include "test_support.hpp"

namespace vlm::editor {
namespace {

namespace fs = std::filesystem;

// ".<name>.part" is the part folder an older export of <name> left, and, when <name> ends in
// ".<digits>", also the part folder that the process of those digits fills for the target without
// that ending: that one goes only while no running export holds its lock. A part folder named with
// a running process's id that no export holds is left over.
TEST(ExportPartFolders, AnExportRemovesOnlyPartFoldersOfEndedExports) {
    vlm::test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "PART MAP");
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());
    struct Case {
        std::string target;
        std::string part_folder;
        bool removed;
        bool held = false; ///< a running export holds its lock
    };
    const Case cases[] = {
        {"X." + live, ".X." + live + ".part", false, true}, // the live export of "X"
        {"X." + dead, ".X." + dead + ".part", true},
        {"Y", ".Y.part", true},
        {"Y", ".Y." + dead + ".part", true},
        {"Y", ".Y." + live + ".part", false, true},
        {"Y", ".Y." + live + ".part", true},
        {"Y", ".YY." + dead + ".part", false},
        {"Y", ".Y." + dead + "-0.part", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " beside " + c.part_folder);
        const fs::path parent = dir / "out";
        fs::remove_all(parent);
        vlm::test::write_file(parent / c.part_folder / "AV.DAT", "half");
        std::optional<vlm::test::HeldLock> held;
        if (c.held) held.emplace(parent / c.part_folder);
        const ExportResult result = export_map(*doc, parent / c.target, {});
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(fs::exists(parent / c.part_folder), !c.removed);
        EXPECT_TRUE(fs::exists(parent / c.target / "AV.DAT"));
    }
}

// A target whose name leaves no room for the endings of its part file, part folder or aside folder
// is exported all the same, first and again over itself: their names are shortened, and a killed
// folder export's shortened part folder is cleaned up as the short names' ones are.
TEST(ExportPartFolders, ATargetNameNearTheLimitIsExportedAndCleanedUp) {
    vlm::test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "LONG MAP");
    const mods::OriginalFiles originals;
    const std::string dead = vlm::test::ended_process_id();
    PackageSettings settings;
    settings.id = "long_map";
    settings.author = "A. Author";
    settings.license = "CC0-1.0";
    settings.version = "1.0.0";
    struct Kind {
        std::string name;
        std::function<ExportResult(const fs::path& target, bool again)> run;
        std::string inside; ///< a file the target holds, none for a zip
    };
    const Kind kinds[] = {
        {"map",
         [&](const fs::path& t, bool again) {
             return export_map(*doc, t, {{}, again});
         },
         "AV.DAT"},
        {"package",
         [&](const fs::path& t, bool again) {
             return export_package(*doc, t, settings, originals, {{}, again});
         },
         "mod.json"},
        {"zip",
         [&](const fs::path& t, bool again) {
             PackageSettings zip = settings;
             zip.zip = true;
             return export_package(*doc, t, zip, originals, {{}, again});
         },
         ""},
    };
    for (const Kind& kind : kinds) {
        for (const std::size_t size : {200u, 240u, 243u, 250u, 255u}) {
            SCOPED_TRACE(kind.name + " " + std::to_string(size));
            const fs::path parent = dir / kind.name / std::to_string(size);
            const std::string name = std::string(size - 4, 'M') + (kind.inside.empty() ? ".zip" : "MMMM");
            const std::string killed = "." + os::name_with_room(name, 1 + dead.size() + 6) + "." + dead + ".part";
            if (kind.inside.empty()) {
                fs::create_directories(parent);
            } else {
                vlm::test::write_file(parent / killed / kind.inside, "half");
            }
            for (const bool again : {false, true}) {
                const ExportResult result = kind.run(parent / name, again);
                ASSERT_TRUE(result.ok) << result.message;
                // The killed export's part folder goes with the next export of the same target, and
                // a zip leaves no part file.
                EXPECT_EQ(vlm::test::names_in(parent), std::vector<std::string>{name});
                if (!kind.inside.empty()) {
                    EXPECT_TRUE(fs::exists(parent / name / kind.inside));
                }
            }
        }
    }
}

// Beside a target that is there, an aside or part folder goes only when it holds what a writer puts
// there, a map or save folder's files (or nothing), and never one of id 0: a user's ".X.2024.old" or
// ".X.part" with files of their own stays. A folder of this process's own id was left by a run with
// the same id (in a container every run is process 1): it goes too, and the export's own part folder
// is never filled over one with other files.
TEST(ExportPartFolders, OnlyFoldersThatHoldASetsFilesAreTakenForAWritersOwn) {
    vlm::test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "ASIDE MAP");
    const std::string dead = vlm::test::ended_process_id();
    const std::string own = std::to_string(os::process_id());
    struct Case {
        std::string folder;
        std::string file;
        bool removed;
        bool refused = false;
    };
    const Case cases[] = {
        {".X." + dead + ".old", "AV.DAT", true},
        {".X." + dead + ".old", "notes.txt", false},
        {".X.2024.old", "notes.txt", false},
        {".X." + dead + ".part", "AV.DAT.7-0.part", true},
        {".X." + dead + ".part", "notes.txt", false},
        {".X.part", "AV.DAT", true},
        {".X.part", "notes.txt", false},
        {".X.0.old", "AV.DAT", false},
        {".X.0.part", "AV.DAT", false},
        {".X." + own + ".old", "AV.DAT", true},
        {".X." + own + ".part", "AV.DAT", true},
        {".X." + own + ".part", "notes.txt", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + "/" + c.file);
        const fs::path parent = dir / "out";
        fs::remove_all(parent);
        ASSERT_TRUE(export_map(*doc, parent / "X", {}).ok);
        vlm::test::write_file(parent / c.folder / c.file, "kept?");
        const ExportResult result = export_map(*doc, parent / "X", {{}, true});
        EXPECT_EQ(result.ok, !c.refused) << result.message;
        EXPECT_EQ(fs::exists(parent / c.folder), !c.removed);
        if (c.refused) {
            EXPECT_NE(result.message.find((parent / c.folder).string() + " is in the way"), std::string::npos)
                << result.message;
        }
        if (!c.removed) {
            EXPECT_EQ(vlm::test::names_in(parent / c.folder), std::vector<std::string>{c.file});
        }
        EXPECT_TRUE(fs::exists(parent / "X" / "AV.DAT"));
    }
}

/// The part folder that a folder package export of `target`, killed at its `at`-th rename, left
/// beside it: made by a child process, whose id the folder's name holds.
fs::path killed_package_export(Document& document, const fs::path& target, const PackageSettings& settings, int at) {
    const pid_t child = ::fork();
    if (child == 0) {
        int renames = 0;
        os::set_rename_watch([&] {
            if (++renames == at) ::kill(::getpid(), SIGKILL);
        });
        const mods::OriginalFiles originals;
        export_package(document, target, settings, originals, {});
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the export was whole before it was killed";
    return target.parent_path() / ("." + target.filename().string() + "." + std::to_string(child) + ".part");
}

// A killed folder package export leaves its part folder with mod.json and maps/..., its own files.
// The next package export removes it, whether it runs with another process id or with the killed
// one's (in a container every run is process 1); one that holds a file of the user's stays, and
// with this process's id the export is refused, naming it.
TEST(ExportPartFolders, APackageExportRemovesWhatAKilledOneLeft) {
    vlm::test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "PACKAGE MAP");
    const mods::OriginalFiles originals;
    PackageSettings settings;
    settings.id = "package_map";
    settings.author = "A. Author";
    settings.license = "CC0-1.0";
    settings.version = "1.0.0";
    settings.folder = "pm";
    const std::string own = std::to_string(os::process_id());
    struct Case {
        int killed_at;          ///< the rename the killed export stopped at
        bool same_id;           ///< the next export runs with the killed one's id
        std::string users_file; ///< a file of the user's put into the part folder, none when empty
    };
    const Case cases[] = {
        {1, false, ""},
        {4, false, ""},
        {15, false, ""},
        {1, true, ""},
        {15, true, ""},
        {4, false, "maps/pm/notes.txt"},
        {4, true, "maps/pm/notes.txt"},
        {4, true, "maps/other/notes.txt"},
        {4, true, "readme.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.killed_at) + (c.same_id ? " same id " : " other id ") + c.users_file);
        const fs::path parent = dir / "out";
        fs::remove_all(parent);
        fs::create_directories(parent);
        const fs::path target = parent / "pkg";
        fs::path left = killed_package_export(*doc, target, settings, c.killed_at);
        ASSERT_TRUE(fs::exists(left / "mod.json") || fs::exists(left / "maps"));
        if (c.same_id) {
            const fs::path renamed = parent / (".pkg." + own + ".part");
            fs::rename(left, renamed);
            left = renamed;
        }
        if (!c.users_file.empty()) vlm::test::write_file(left / c.users_file, "the user's");
        const ExportResult result = export_package(*doc, target, settings, originals, {});
        const bool kept = !c.users_file.empty();
        EXPECT_EQ(result.ok, !(kept && c.same_id)) << result.message;
        EXPECT_EQ(fs::exists(left), kept);
        if (kept) {
            EXPECT_EQ(vlm::test::read_file(left / c.users_file), "the user's");
        }
        if (kept && c.same_id) {
            EXPECT_NE(result.message.find(left.string() + " is in the way"), std::string::npos) << result.message;
        } else {
            EXPECT_TRUE(fs::exists(target / "maps" / "pm" / "map.json"));
        }
    }
}

} // namespace
} // namespace vlm::editor
