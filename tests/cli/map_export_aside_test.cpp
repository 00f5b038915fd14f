#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../core/bind_mount.hpp"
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
// the user's and outlives any number of exports, and a stale aside folder goes once the target is
// there, also one named with a running process's id, while one that a running export holds stays.
TEST(MapExportAside, TheUsersOldFolderOutlivesForcedExports) {
    Writes w;
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());
    const std::string unheld = std::to_string(::getpid());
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
        write_file(parent / (".X." + unheld + ".old") / "AV.DAT", "a stale copy");
        const vlm::test::HeldLock running(parent / (".X." + live + ".old"));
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
// next export puts it back under the target's name before it writes, and says so; one that a
// running export holds, or that holds a file of the user's, is left as it is.
TEST(MapExportAside, AnAsideFolderWithoutItsTargetIsPutBack) {
    Writes w;
    const fs::path parent = w.dir / "out";
    const std::string aside = ".X." + vlm::test::ended_process_id() + ".old";
    // One that holds a file of the user's own is no writer's: it stays as it is.
    write_file(parent / aside / "AV.DAT", "the user's set");
    write_file(parent / aside / "notes.txt", "the user's own");
    const auto kept = run_tool(w.export_to(parent / "X"));
    ASSERT_EQ(kept.exit_code, 0) << kept.out << kept.err;
    EXPECT_EQ(names_in(parent), (std::vector<std::string>{aside, "X"}));
    EXPECT_EQ(read_file(parent / aside / "notes.txt"), "the user's own");

    fs::remove_all(parent);
    write_file(parent / aside / "AV.DAT", "the user's set");
    const auto r = run_tool(w.export_to(parent / "X"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("note: " + (parent / "X").string() +
                         ": an interrupted write was undone (the previous set is back)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(names_in(parent), std::vector<std::string>{"X"});
    EXPECT_TRUE(fs::is_regular_file(parent / "X" / "AV.DAT"));

    fs::remove_all(parent);
    const std::string held = ".X." + std::to_string(::getppid()) + ".old";
    write_file(parent / held / "AV.DAT", "a running export's");
    const vlm::test::HeldLock running(parent / held);
    const auto beside = run_tool(w.export_to(parent / "X"));
    ASSERT_EQ(beside.exit_code, 0) << beside.out << beside.err;
    EXPECT_EQ(names_in(parent), (std::vector<std::string>{held, "X"}));
    EXPECT_EQ(read_file(parent / held / "AV.DAT"), "a running export's");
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

/// Runs the tool in a child that sees `volume` bound onto `target`, as a container volume is; its
/// exit code and its output, or none with the reason in `skipped` where the test may not mount.
std::optional<vlm::test::ToolResult> run_on_volume(const std::vector<std::string>& argv, const fs::path& volume,
                                                   const fs::path& target, const fs::path& scratch,
                                                   std::string& skipped) {
    fs::create_directories(target);
    const fs::path out = scratch / "tool.out";
    const fs::path err = scratch / "tool.err";
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Its temporary folder is the test program's own, as for every program a test starts.
    std::vector<std::string> environment = vlm::test::program_environment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const auto code = vlm::test::run_with_bind_mount(
        volume, target,
        [&] {
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out_fd, STDOUT_FILENO);
            ::dup2(err_fd, STDERR_FILENO);
            ::execve(args[0], args.data(), envp.data());
            return 127;
        },
        skipped);
    if (!code) return std::nullopt;
    return vlm::test::ToolResult{*code, read_file(out), read_file(err)};
}

// An --out folder that is itself a mount point (a container volume, a bind mount) cannot be renamed:
// the map commands and the save tool write it file by file, warn that a kill can leave it mixed,
// and leave nothing beside it; the volume holds the new set once the mount is gone.
TEST(MapExportAside, AMountPointOutFolderIsWrittenFileByFile) {
    Writes w;
    struct Command {
        std::string name;
        std::vector<std::string> args; ///< with "@" for the --out folder
        std::string written;           ///< a file the written folder holds
    };
    const Command commands[] = {
        {"map export --as map",
         {cli, "map", "export", w.map.string(), "--as", "map", "--out", "@", "--force"},
         "AV.DAT"},
        {"map edit --out",
         {cli, "map", "edit", "--blank", "--profile", "3", "--script", w.script.string(), "--out", "@", "--force"},
         "AV.DAT"},
        {"map export --as package",
         {cli, "map", "export", w.map.string(), "--as", "package", "--out", "@", "--author", "A. Author", "--license",
          "CC0-1.0", "--force"},
         "mod.json"},
        {"save newgame", {cli, "save", "newgame", w.map.string(), "--out", "@", "--scenario", "3"}, "CI.DAT"},
        {"save to-save", {cli, "save", "to-save", w.map.string(), "--out", "@"}, "CI.DAT"},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        const fs::path parent = w.dir / "out";
        const fs::path volume = w.dir / "volume";
        fs::remove_all(parent);
        fs::remove_all(volume);
        const fs::path target = parent / "X";
        // The volume holds an earlier set of the same kind, or for a package nothing yet (an empty
        // folder, which is replaced whole where it is no mount).
        std::vector<std::string> args = command.args;
        std::replace(args.begin(), args.end(), std::string("@"), volume.string());
        if (command.written != "mod.json") run_tool_ok(args);
        fs::create_directories(volume);
        if (command.written != "mod.json") write_file(volume / "AV.DAT", "the old set's");
        std::replace(args.begin(), args.end(), volume.string(), target.string());
        std::string skipped;
        const auto r = run_on_volume(args, volume, target, w.dir.path(), skipped);
        if (!r) GTEST_SKIP() << skipped;
        EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
        EXPECT_NE((r->out + r->err)
                      .find(target.string() + " is a mount point: it is written file by file, so a "
                                              "kill while it is written can leave it with old and new "
                                              "files mixed"),
                  std::string::npos)
            << r->out << r->err;
        // No part or aside folder beside it; the save tool's lock file stays, as it always does.
        std::vector<std::string> beside = names_in(parent);
        std::erase(beside, "X.lock");
        EXPECT_EQ(beside, std::vector<std::string>{"X"});
        EXPECT_TRUE(fs::is_empty(target)) << "the mount is gone with the child";
        EXPECT_TRUE(fs::exists(volume / command.written));
        if (command.written != "mod.json") {
            EXPECT_NE(read_file(volume / "AV.DAT"), "the old set's");
        }
    }
}

} // namespace
