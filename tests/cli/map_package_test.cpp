#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/cli/cli.hpp>
#include <vlm/core/os_files.hpp>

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

using vlm::test::Tree;
using vlm::test::tree_of;

/// The part of `tree` below `prefix` ("maps/a/"), the folder itself included.
Tree subtree(const Tree& tree, const std::string& prefix) {
    Tree part;
    for (const auto& [name, bytes] : tree)
        if (name.starts_with(prefix)) part[name] = bytes;
    return part;
}

/// Two blank maps the editor made, and the package exports of them that a mod author runs.
struct Packages {
    TempDir dir;
    fs::path script = dir / "none.jsonl";
    fs::path old_map = dir / "OLD";
    fs::path new_map = dir / "NEW";

    Packages() {
        write_file(script, "");
        for (const auto& [map, name] : {std::pair{old_map, "OLD MAP"}, {new_map, "NEW MAP"}})
            run_tool_ok({cli, "map", "edit", "--blank", "--profile", "3", "--name", name, "--script", script.string(),
                         "--out", map.string()});
    }
    /// `map export <map> --as package --out <target> --folder <folder> --force` without the tool's path.
    static std::vector<std::string> export_args(const fs::path& map, const fs::path& target,
                                                const std::string& folder) {
        return {"map",      "export",    "--as",      "package", map.string(), "--out", target.string(),
                "--author", "A. Author", "--license", "CC0-1.0", "--folder",   folder,  "--force"};
    }
    static vlm::test::ToolResult run_export(const fs::path& map, const fs::path& target, const std::string& folder) {
        std::vector<std::string> args = export_args(map, target, folder);
        args.insert(args.begin(), cli);
        return run_tool(args, {"VELMORA_LOG="});
    }
    /// The package a first export of `map` into an empty place writes.
    Tree fresh(const fs::path& map, const std::string& folder) const {
        const fs::path target = dir / ("fresh-" + folder + "-" + map.filename().string());
        fs::remove_all(target);
        EXPECT_EQ(run_export(map, target, folder).exit_code, 0);
        return tree_of(target);
    }
};

/// `velmora-cli <args>` run in a child of the test program that a kill ends before its rename `k`
/// (the renames that put written files in place, the folder swap among them); its exit status, or
/// 128 + the signal.
int killed_at_rename(const std::vector<std::string>& args, int k, const fs::path& output) {
    const vlm::test::ProgramsTempHere temp;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        int renames = 0;
        vlm::os::set_rename_watch([&] {
            if (renames++ == k) ::kill(::getpid(), SIGKILL);
        });
        const std::vector<std::string_view> views(args.begin(), args.end());
        ::_exit(vlm::cli::run(views));
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

/// Kills the export `args` at each of its renames in turn over the package that `lay_old` lays,
/// until a run gets through: after each kill the package is the old one or `new_package`, whole,
/// and the next export writes `new_package` and leaves nothing beside it. The number of renames.
int kill_at_each_rename(const Packages& p, const std::vector<std::string>& args, const fs::path& target,
                        const std::function<void()>& lay_old, const Tree& new_package) {
    lay_old();
    const Tree old_package = tree_of(target);
    EXPECT_NE(old_package, new_package);
    for (int k = 0; k < 100; ++k) {
        SCOPED_TRACE(testing::Message() << "killed at rename " << k);
        fs::remove_all(target.parent_path());
        lay_old();
        const int status = killed_at_rename(args, k, p.dir / "child.txt");
        const Tree now = tree_of(target);
        EXPECT_TRUE(now == old_package || now == new_package) << read_file(p.dir / "child.txt");
        if (status == 0) {
            EXPECT_EQ(now, new_package);
            EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{target.filename().string()});
            return k;
        }
        EXPECT_EQ(status, 128 + SIGKILL) << read_file(p.dir / "child.txt");
        std::vector<std::string> again = args;
        again.insert(again.begin(), cli);
        const auto next = run_tool(again, {"VELMORA_LOG="});
        EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
        EXPECT_EQ(tree_of(target), new_package);
        EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{target.filename().string()});
    }
    ADD_FAILURE() << "no export got through";
    return -1;
}

// A mod author's update, `map export --as package --force` over the package of the same map name,
// replaces the package whole: a kill at any rename leaves the old package or the new one, never a
// maps/ folder that holds files of both maps.
TEST(MapPackageExport, AKilledUpdateLeavesTheOldPackageOrTheNew) {
    Packages p;
    const fs::path target = p.dir / "mods" / "pkg";
    const auto lay_old = [&] { ASSERT_EQ(Packages::run_export(p.old_map, target, "shared").exit_code, 0); };
    const int renames = kill_at_each_rename(p, Packages::export_args(p.new_map, target, "shared"), target, lay_old,
                                            p.fresh(p.new_map, "shared"));
    EXPECT_GT(renames, 1);
}

// Over a package of another map the new package replaces the old one whole too, and keeps the old
// map's folder below maps/ byte for byte, as a package folder written in place keeps what the new
// package does not name: a kill at any rename leaves the old package, or the new one with the old
// map's folder.
TEST(MapPackageExport, AKilledExportOverAnotherMapsPackageKeepsThatMap) {
    Packages p;
    const fs::path target = p.dir / "mods" / "pkg";
    const Tree old_package = p.fresh(p.old_map, "a");
    Tree new_package = p.fresh(p.new_map, "b");
    const Tree old_map = subtree(old_package, "maps/a/");
    ASSERT_EQ(old_map.size(), 15u) << "the folder and its 14 files";
    new_package.insert(old_map.begin(), old_map.end());
    const auto lay_old = [&] { ASSERT_EQ(Packages::run_export(p.old_map, target, "a").exit_code, 0); };
    const int renames =
        kill_at_each_rename(p, Packages::export_args(p.new_map, target, "b"), target, lay_old, new_package);
    EXPECT_GT(renames, 1);
    const auto listed = run_tool(
        {cli, "map", "export", target.string(), "--as", "map", "--folder", "a", "--out", (p.dir / "MAP03").string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
}

// A package folder that also holds a file of the user's is written in place: the user's files stay
// byte for byte, and so does another map's folder.
TEST(MapPackageExport, APackageFolderWithTheUsersFilesKeepsThem) {
    Packages p;
    const fs::path target = p.dir / "mods" / "pkg";
    ASSERT_EQ(Packages::run_export(p.old_map, target, "a").exit_code, 0);
    write_file(target / "notes.txt", "the author's notes");
    write_file(target / "maps" / "a" / "readme.txt", "about map a");
    const Tree before = tree_of(target);
    const auto r = Packages::run_export(p.new_map, target, "b");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const Tree now = tree_of(target);
    EXPECT_EQ(subtree(now, "maps/a/"), subtree(before, "maps/a/"));
    EXPECT_EQ(now.at("notes.txt"), "the author's notes");
    const Tree written = p.fresh(p.new_map, "b");
    EXPECT_EQ(subtree(now, "maps/b/"), subtree(written, "maps/b/"));
    EXPECT_EQ(now.at("mod.json"), written.at("mod.json"));
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"pkg"});
}

// On a file system that fills up while the new package is written, the export fails (exit 1, "No
// space left on device") and leaves the old package byte for byte: one replaced whole, and one that
// holds a file of the user's and is written in place, whose part files all go before any is
// renamed. Nothing is left beside it.
TEST(MapPackageExport, AFullDiskKeepsTheOldPackageByteForByte) {
    Packages p;
    for (const bool users_file : {false, true}) {
        SCOPED_TRACE(users_file ? "with a file of the user's" : "a package's files only");
        const fs::path disk = p.dir / (users_file ? "disk-users" : "disk");
        const fs::path seen = p.dir / (users_file ? "seen-users" : "seen");
        fs::create_directories(disk);
        fs::create_directories(seen);
        std::string skipped;
        // 50 pages: the old package takes 35 of them, so the new one's files cannot all be written.
        const auto code = vlm::test::run_with_small_disk(
            disk, 200 * 1024,
            [&] {
                const fs::path target = disk / "pkg";
                if (Packages::run_export(p.old_map, target, "shared").exit_code != 0) return 90;
                if (users_file) write_file(target / "notes.txt", "the author's notes");
                fs::copy(target, seen / "before", fs::copy_options::recursive);
                const auto r = Packages::run_export(p.new_map, target, "shared");
                write_file(seen / "output.txt", r.out + r.err);
                fs::copy(target, seen / "after", fs::copy_options::recursive);
                std::string beside;
                for (const std::string& name : names_in(disk))
                    beside += name + "\n";
                write_file(seen / "beside.txt", beside);
                return r.exit_code;
            },
            skipped);
        if (!code) GTEST_SKIP() << skipped;
        const std::string output = read_file(seen / "output.txt");
        EXPECT_EQ(*code, 1) << output;
        EXPECT_NE(output.find("No space left on device"), std::string::npos) << output;
        EXPECT_EQ(tree_of(seen / "after"), tree_of(seen / "before"));
        EXPECT_EQ(tree_of(seen / "before").count("mod.json"), 1u);
        EXPECT_EQ(read_file(seen / "beside.txt"), "pkg\n");
    }
}

} // namespace
