#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::names_in;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

/// A map folder that the tool made, and the two commands that replace a folder with --force.
struct Writes {
    TempDir dir;
    fs::path map = dir / "M";
    fs::path script = dir / "none.jsonl";

    Writes() {
        write_file(script, "");
        run_tool_ok({cli, "map", "edit", "--blank", "--profile", "3", "--name", "ASIDE", "--script", script.string(),
                     "--out", map.string()});
    }
    std::vector<std::string> export_to(const fs::path& target) const {
        return {cli, "map", "export", map.string(), "--as", "map", "--out", target.string(), "--force"};
    }
    std::vector<std::string> edit_to(const fs::path& target) const {
        return {cli,        "map",           "edit",  "--blank",       "--profile", "3",
                "--script", script.string(), "--out", target.string(), "--force"};
    }
};

// The folder an export moves aside is ".<name>.<process id>.old": a ".X.old" beside the target is
// the user's and outlives any number of exports, and a stale aside folder of an ended export goes
// once the target is there, while a running export's stays.
TEST(MapExportAside, TheUsersOldFolderOutlivesForcedExports) {
    Writes w;
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());
    struct Command {
        std::string name;
        std::vector<std::string> (Writes::*args)(const fs::path&) const;
    };
    const Command commands[] = {{"map export", &Writes::export_to}, {"map edit", &Writes::edit_to}};
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        const fs::path parent = w.dir / "out";
        fs::remove_all(parent);
        const fs::path target = parent / "X";
        run_tool_ok((w.*command.args)(target));
        write_file(parent / ".X.old" / "notes.txt", "the user's own");
        write_file(parent / (".X." + live + ".old") / "AV.DAT", "a running export's");
        write_file(parent / (".X." + dead + ".old") / "AV.DAT", "a stale copy");
        for (int round = 0; round < 2; ++round) {
            const auto r = run_tool((w.*command.args)(target));
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(names_in(parent), (std::vector<std::string>{".X." + live + ".old", ".X.old", "X"}));
            EXPECT_EQ(read_file(parent / ".X.old" / "notes.txt"), "the user's own");
            EXPECT_TRUE(fs::exists(target / "AV.DAT"));
        }
    }
}

// Without the target, the folder an interrupted export moved aside is the only copy of the set: the
// next export leaves it and says so.
TEST(MapExportAside, AnAsideFolderWithoutItsTargetIsKept) {
    Writes w;
    const fs::path parent = w.dir / "out";
    const std::string aside = ".X." + vlm::test::ended_process_id() + ".old";
    write_file(parent / aside / "AV.DAT", "the user's set");
    const auto r = run_tool(w.export_to(parent / "X"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(names_in(parent), (std::vector<std::string>{aside, "X"}));
    EXPECT_EQ(read_file(parent / aside / "AV.DAT"), "the user's set");
    EXPECT_NE(r.out.find("note: " + (parent / aside).string() +
                         " holds the set that an interrupted write moved aside from " + (parent / "X").string() +
                         "; it was left as it is\n"),
              std::string::npos)
        << r.out;
}

// A target name that no folder can take is refused before anything is written for it.
TEST(MapExportAside, ANameLongerThanAFolderNameIsRefusedFirst) {
    Writes w;
    const fs::path parent = w.dir / "out";
    fs::create_directories(parent);
    for (const std::string as : {"map", "save", "package"}) {
        SCOPED_TRACE(as);
        const fs::path target = parent / std::string(256, 'L');
        const auto r = run_tool({cli, "map", "export", w.map.string(), "--as", as, "--out", target.string(), "--author",
                                 "A. Author", "--license", "CC0-1.0"});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("'" + target.string() + "': File name too long"), std::string::npos) << r.out;
        EXPECT_TRUE(names_in(parent).empty());
    }
}

} // namespace
