#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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
const std::string stopped_cli = VLM_STOPPED_CLI_PATH;

using vlm::test::Tree;
using vlm::test::tree_of;

/// The part of `tree` below `prefix` ("maps/a/"), the folder itself included.
Tree subtree(const Tree& tree, const std::string& prefix) {
    Tree part;
    for (const auto& [name, bytes] : tree)
        if (name.starts_with(prefix)) part[name] = bytes;
    return part;
}

/// The mod.json `text` of a package of one map with the maps `others` listed after its own, as an
/// export over a package folder that lists them writes it.
std::string also_listing(std::string text, const std::vector<std::string>& others) {
    const std::string end = "\"\n    ]";
    const auto at = text.find(end);
    EXPECT_NE(at, std::string::npos) << text;
    std::string more;
    for (const std::string& other : others)
        more += "\",\n      \"" + other;
    return text.insert(at, more);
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
    static vlm::test::ToolResult run_export(const fs::path& map, const fs::path& target, const std::string& folder,
                                            bool force = true) {
        std::vector<std::string> args = export_args(map, target, folder);
        if (!force) args.pop_back();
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
    // The package keeps offering the old map: its mod.json lists it after the new one.
    new_package["mod.json"] = also_listing(new_package.at("mod.json"), {"maps/a"});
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
    EXPECT_EQ(now.at("mod.json"), also_listing(written.at("mod.json"), {"maps/a"}));
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"pkg"});
}

// A package map exported into its own package loses no map of it. Written to the folder of its
// name, which holds another map, it is refused and the package stays byte for byte; written to a
// new folder of a package folder, the package lists it beside the maps it listed; a zip, which is
// written whole with its one map, is refused while it holds another map. Each refusal names the map
// that would be lost.
TEST(MapPackageExport, AMapExportedIntoItsOwnPackageLosesNoMap) {
    Packages p;
    const fs::path target = p.dir / "pkg";
    // maps/new-map, the folder of the new map's name, holds the old map.
    ASSERT_EQ(Packages::run_export(p.old_map, target, "new-map").exit_code, 0);
    ASSERT_EQ(Packages::run_export(p.new_map, target, "b").exit_code, 0);
    const Tree two_maps = tree_of(target);
    run_tool_ok({"sh", "-c", "cd \"$0\" && zip -qrX ../pkg.zip mod.json maps", target.string()});
    const fs::path zip = p.dir / "pkg.zip";
    const std::string zip_bytes = read_file(zip);
    struct Case {
        fs::path package;
        std::string folder; ///< the map exported
        int exit_code;
        std::string line;
    };
    const Case cases[] = {
        {target, "b", 1,
         "mod package refused: maps/new-map of " + target.string() +
             " holds another map, 'OLD MAP', which the map of maps/b, written to the folder of its name, would "
             "replace; export it to another --out"},
        {zip, "new-map", 1,
         "mod package refused: " + zip.string() +
             " also holds maps/b ('NEW MAP'), which the zip written with the map of maps/new-map alone would no "
             "longer hold; export it to another --out"},
        {target, "new-map", 0, "written as mod package " + target.string() + " (mod 'map_old_map' 1.0.0, maps/old-map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package.string() + " --folder " + c.folder);
        const auto r =
            run_tool({cli, "map", "export", c.package.string(), "--as", "package", "--folder", c.folder, "--out",
                      c.package.string(), "--force", "--author", "A. Author", "--license", "CC0-1.0"},
                     {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out << r.err;
    }
    EXPECT_EQ(read_file(zip), zip_bytes);
    // The old map, exported from maps/new-map, lies in maps/old-map now; the two maps it was beside
    // stay as they were, and the package lists all three.
    const Tree now = tree_of(target);
    EXPECT_EQ(subtree(now, "maps/new-map/"), subtree(two_maps, "maps/new-map/"));
    EXPECT_EQ(subtree(now, "maps/b/"), subtree(two_maps, "maps/b/"));
    EXPECT_EQ(subtree(now, "maps/old-map/").size(), 15u);
    for (const std::string listed : {"\"maps/old-map\",\n", "\"maps/b\",\n", "\"maps/new-map\"\n"})
        EXPECT_NE(now.at("mod.json").find(listed), std::string::npos) << now.at("mod.json");
    run_tool_ok({cli, "mod", "validate", target.string()});
}

/// Runs the export of the new map into `target` as the folder `folder` where the test's own view may
/// differ (in a mount namespace of the test's), and keeps what it sees in `seen`: the package before
/// and after, the output (standard output alone in out.txt), the names beside the package. The
/// export's exit code.
int seen_export(const Packages& p, const fs::path& target, const std::string& folder, const fs::path& seen) {
    fs::copy(target, seen / "before", fs::copy_options::recursive);
    const auto r = Packages::run_export(p.new_map, target, folder);
    write_file(seen / "output.txt", r.out + r.err);
    write_file(seen / "out.txt", r.out);
    fs::copy(target, seen / "after", fs::copy_options::recursive);
    std::string beside;
    for (const std::string& name : names_in(target.parent_path()))
        beside += name + "\n";
    write_file(seen / "beside.txt", beside);
    return r.exit_code;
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
                return seen_export(p, target, "shared", seen);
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

/// The package hash that an export's line or `mod validate` names, or nothing.
std::string package_hash_in(const std::string& text) {
    const std::string mark = "package hash ";
    const std::size_t at = text.find(mark);
    return at == std::string::npos ? std::string() : text.substr(at + mark.size(), 64);
}

std::string hash_of_package(const fs::path& package) {
    const auto r = run_tool({cli, "mod", "validate", package.string()}, {"VELMORA_LOG="});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return package_hash_in(r.out);
}

// A zip export takes beside its --out only the part files that ended writes of it left: a user's
// "pkg.zip.part" stays, and so does a part file of the writer's own form that a writer holds.
TEST(MapPackageExport, AZipExportTakesOnlyThePartFilesOfEndedWrites) {
    Packages p;
    const fs::path folder = p.dir / "out";
    const std::string dead = vlm::test::ended_process_id();
    const std::string users = "pkg.zip.part";
    const std::string held = "pkg.zip." + dead + "-4.part";
    const std::string left = "pkg.zip." + dead + "-5.part";
    for (const std::string& name : {users, held, left})
        write_file(folder / name, "the user's own");
    const vlm::test::HeldLock writer(folder / held);
    const auto r = Packages::run_export(p.new_map, folder / "pkg.zip", "new");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(folder / users), "the user's own");
    EXPECT_EQ(read_file(folder / held), "the user's own");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"pkg.zip", held, users}));
    EXPECT_EQ(package_hash_in(r.out), hash_of_package(folder / "pkg.zip"));
}

// Two zip exports of two maps into one --out at once: each ends with its own whole package, naming
// that package's hash, or fails with its own reason; the zip left is that of a writer that succeeded.
TEST(MapPackageExport, TwoZipExportsIntoOneOutEachNameTheirOwnPackage) {
    Packages p;
    const fs::path maps[] = {p.old_map, p.new_map};
    const std::string folders[] = {"a", "b"};
    std::string hashes[2];
    for (int i = 0; i < 2; ++i) {
        const auto lone = Packages::run_export(maps[i], p.dir / ("lone-" + folders[i] + ".zip"), folders[i]);
        ASSERT_EQ(lone.exit_code, 0) << lone.out << lone.err;
        hashes[i] = package_hash_in(lone.out);
    }
    ASSERT_NE(hashes[0], hashes[1]);
    const fs::path target = p.dir / "race" / "p.zip";
    fs::create_directories(target.parent_path());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::future<vlm::test::ToolResult> runs[2];
        for (int i = 0; i < 2; ++i)
            runs[i] =
                std::async(std::launch::async, [&, i] { return Packages::run_export(maps[i], target, folders[i]); });
        std::vector<std::string> succeeded;
        for (int i = 0; i < 2; ++i) {
            const vlm::test::ToolResult r = runs[i].get();
            if (r.exit_code == 0) {
                EXPECT_EQ(package_hash_in(r.out), hashes[i]) << r.out;
                succeeded.push_back(hashes[i]);
                continue;
            }
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_NE(r.out.find("writing " + target.string() + " failed: "), std::string::npos) << r.out << r.err;
            EXPECT_EQ((r.out + r.err).find("Success"), std::string::npos) << r.out << r.err;
        }
        ASSERT_FALSE(succeeded.empty());
        EXPECT_NE(std::find(succeeded.begin(), succeeded.end(), hash_of_package(target)), succeeded.end());
        EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"p.zip"});
    }
}

/// What stands at a path, by `symlink_status`.
fs::file_type type_at(const fs::path& path) {
    return fs::symlink_status(path).type();
}

// A zip export reads its package back from its part file and renames it onto --out, so a folder,
// a pipe, a socket or a device at --out is refused before anything is written, with --force and,
// for an empty folder, without; each stays as it was, and nothing is written beside it.
TEST(MapPackageExport, AZipOutThatIsNoRegularFileIsKept) {
    Packages p;
    std::string skipped;
    struct Kind {
        std::string name;
        std::function<bool(const fs::path&)> make; ///< false where the test may not make it
        bool folder_with_files = false;            ///< refused without --force as not empty
        bool folder = false;
        bool link = false; ///< refused as a link, with or without --force
    };
    const fs::path users_zip = p.dir / "users.zip";
    write_file(users_zip, "the user's own");
    const Kind kinds[] = {
        {"link to a file",
         [&](const fs::path& at) {
             fs::create_symlink(users_zip, at);
             return true;
         },
         false, false, true},
        {"empty folder", [](const fs::path& at) { return fs::create_directory(at); }, false, true},
        {"folder",
         [](const fs::path& at) {
             write_file(at / "notes.txt", "the user's own");
             return true;
         },
         true, true},
        {"pipe", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        {"socket",
         [](const fs::path& at) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (at.native().size() >= sizeof(address.sun_path)) return false;
             std::strcpy(address.sun_path, at.c_str());
             const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
             ::close(fd);
             return bound;
         }},
        {"null device", [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
        {"full device", [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0; }},
    };
    int row = 0;
    for (const Kind& kind : kinds)
        for (const bool force : {false, true}) {
            SCOPED_TRACE(kind.name + (force ? " with --force" : " without --force"));
            const fs::path folder = p.dir / ("row" + std::to_string(row++));
            const fs::path out = folder / "pkg.zip";
            fs::create_directories(folder);
            if (!kind.make(out)) {
                skipped += kind.name + " (" + std::strerror(errno) + ") ";
                continue;
            }
            const fs::file_type type = type_at(out);
            // A reader that waits at the pipe's other end, which a write into the pipe would feed.
            const int reader = type == fs::file_type::fifo ? ::open(out.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            const auto r = Packages::run_export(p.new_map, out, "new", force);
            if (reader >= 0) ::close(reader);
            std::string line = out.string() + " exists and is not a regular file";
            if (kind.link)
                line = "'" + out.string() + "' is a link; give the zip file itself";
            else if (!force && kind.folder_with_files)
                line = out.string() + " exists and is not empty; confirm overwriting (CLI: --force)";
            else if (!force && !kind.folder)
                line = out.string() + " exists; confirm overwriting (CLI: --force)";
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_EQ(r.out, "mod package refused: " + line + "\n") << r.err;
            EXPECT_EQ(type_at(out), type);
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"pkg.zip"});
            EXPECT_EQ(read_file(users_zip), "the user's own");
            if (kind.folder) {
                EXPECT_EQ(names_in(out),
                          kind.folder_with_files ? std::vector<std::string>{"notes.txt"} : std::vector<std::string>{});
            }
        }
    if (!skipped.empty()) GTEST_SKIP() << "the test may not make these nodes here: " << skipped;
}

// A package export never writes through a link at maps/ or at the map's own folder below --out:
// it is refused before anything is written, and the user's folder it leads to stays byte for byte.
TEST(MapPackageExport, ALinkBelowThePackageFolderIsRefused) {
    Packages p;
    int row = 0;
    for (const std::string link : {"maps", "maps/new"})
        for (const bool force : {true, false}) {
            SCOPED_TRACE(link + (force ? " with --force" : " without --force"));
            const fs::path target = p.dir / ("pkg" + std::to_string(row));
            const fs::path users = p.dir / ("users" + std::to_string(row++));
            const fs::path map = users / (link == "maps" ? "new" : "");
            fs::create_directories(map);
            fs::copy(p.old_map, map, fs::copy_options::recursive);
            write_file(users / "NOTES.txt", "the user's own");
            ASSERT_EQ(Packages::run_export(p.old_map, target, "old").exit_code, 0);
            if (link == "maps") fs::remove_all(target / "maps");
            fs::create_directory_symlink(users, target / link);
            const Tree package = tree_of(target);
            const Tree linked = tree_of(users);
            const auto r = Packages::run_export(p.new_map, target, "new", force);
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            if (force) {
                EXPECT_EQ(r.out,
                          "mod package refused: '" + (target / link).string() + "' is a link; give the folder itself\n")
                    << r.err;
            }
            EXPECT_EQ(tree_of(target), package);
            EXPECT_EQ(tree_of(users), linked);
        }
}

// A mount point at maps/ or at the written map's folder below a package folder is refused before
// anything is written, whether the folder holds only a package (replaced whole) or also a file of
// the user's (written in place): the package and the mounted files stay byte for byte. One at
// another map's folder makes the folder a user's: the package is written in place, the mounted
// map untouched, nothing left beside it.
TEST(MapPackageExport, AMountPointBelowThePackageFolderIsNeitherWrittenNorEmptied) {
    Packages p;
    const Tree written = p.fresh(p.new_map, "new");
    int row = 0;
    for (const std::string at : {"maps", "maps/new", "maps/old"})
        for (const bool users_file : {false, true}) {
            SCOPED_TRACE(at + (users_file ? " beside a file of the user's" : " in a package's folder"));
            const fs::path folder = p.dir / ("row" + std::to_string(row++));
            const fs::path box = folder / "box";
            const fs::path target = box / "pkg";
            const fs::path users = folder / "users";
            const fs::path seen = folder / "seen";
            ASSERT_EQ(Packages::run_export(p.old_map, target, "old").exit_code, 0);
            // What the user mounts there: maps/ of the package, a map's folder.
            fs::copy(at == "maps" ? target / "maps" : target / "maps" / "old", users, fs::copy_options::recursive);
            write_file(users / "NOTES.txt", "the user's own");
            fs::create_directories(target / at);
            fs::create_directories(seen);
            if (users_file) write_file(target / "notes.txt", "the author's notes");
            const Tree mounted = tree_of(users);
            std::string skipped;
            const auto code = vlm::test::run_with_bind_mount(
                users, target / at, [&] { return seen_export(p, target, "new", seen); }, skipped);
            if (!code) GTEST_SKIP() << skipped;
            const std::string output = read_file(seen / "output.txt");
            EXPECT_EQ(tree_of(users), mounted);
            EXPECT_EQ(read_file(seen / "beside.txt"), "pkg\n");
            const Tree before = tree_of(seen / "before");
            const Tree after = tree_of(seen / "after");
            if (at != "maps/old") {
                EXPECT_EQ(*code, 1) << output;
                EXPECT_EQ(read_file(seen / "out.txt"),
                          "mod package refused: '" + (target / at).string() +
                              "' is a mount point; the package is never written into one\n")
                    << output;
                EXPECT_EQ(after, before);
                continue;
            }
            EXPECT_EQ(*code, 0) << output;
            EXPECT_EQ(subtree(after, "maps/old/"), subtree(before, "maps/old/"));
            EXPECT_EQ(subtree(after, "maps/new/"), subtree(written, "maps/new/"));
            EXPECT_EQ(after.count("notes.txt"), users_file ? 1u : 0u);
        }
}

// A package folder that holds files of the user's is written in place; where the package reader
// would refuse the folder as the write leaves it, the export is refused with the reader's line
// before anything is written, however --out names the folder, and the folder stays byte for byte.
TEST(MapPackageExport, AnInPlaceWriteThatCouldNotBeAPackageIsRefusedFirst) {
    Packages p;
    const std::string not_allowed =
        "tool.exe: file type not allowed (allowed: json lua png wav flac ogg txt md, LICENSE/README, and the original "
        "map file names inside maps/)";
    struct Case {
        std::string out;     ///< as given, from the folder `from` below the package folder
        std::string from;    ///< the current folder, below the package folder ("" is the folder itself)
        std::string user;    ///< the user's file that breaks the package
        std::string problem; ///< the reader's line
    };
    const Case cases[] = {
        {"pkg", "..", "tool.exe", not_allowed},
        {"pkg/", "..", "tool.exe", not_allowed},
        {".", "", "tool.exe", not_allowed},
        {"./", "", "tool.exe", not_allowed},
        {"..", "sub", "tool.exe", not_allowed},
        {"../", "sub", "tool.exe", not_allowed},
        {"pkg", "..", "maps/new/av.dat",
         "maps/new/av.dat: differs only in letter case from 'maps/new/AV.DAT' (case collision)"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " from " + c.from + ", " + c.user);
        const fs::path package = p.dir / ("row" + std::to_string(row++)) / "pkg";
        write_file(package / c.user, "the user's own");
        fs::create_directories(package / "sub");
        const Tree before = tree_of(package);
        std::vector<std::string> args = {"sh", "-c", "cd \"$0\" && exec \"$@\"", (package / c.from).string(), cli};
        const auto export_args = Packages::export_args(p.new_map, c.out, "new");
        args.insert(args.end(), export_args.begin(), export_args.end());
        const auto r = run_tool(args, {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "mod package refused: " + c.problem + "\n") << r.err;
        EXPECT_EQ(tree_of(package), before);
        EXPECT_EQ(names_in(package.parent_path()), std::vector<std::string>{"pkg"});
    }
}

/// Each file and folder below `root` with its size (folders -1), for packages too large to compare
/// byte for byte.
std::map<std::string, std::intmax_t> sizes_of(const fs::path& root) {
    std::map<std::string, std::intmax_t> sizes;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        sizes[entry.path().lexically_relative(root).generic_string()] =
            entry.is_directory() ? -1 : static_cast<std::intmax_t>(entry.file_size());
    return sizes;
}

// A package that one more map would take past the reader's limits, or give two folders of one
// spelling, is refused before anything is written, on both roads, with the reader's own line: the
// package stays as it was and can still be read.
TEST(MapPackageExport, APackageOverItsLimitsOnceWrittenIsRefusedFirst) {
    Packages p;
    const fs::path many = p.dir / "many";
    ASSERT_EQ(Packages::run_export(p.old_map, many, "x0").exit_code, 0);
    // 666 maps of a folder and 14 files each, with mod.json and maps/: 9,992 files and folders.
    for (int i = 1; i < 666; ++i)
        fs::copy(many / "maps" / "x0", many / "maps" / ("x" + std::to_string(i)),
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
    ASSERT_EQ(sizes_of(many).size(), 9992u);
    // Four files of the user's that, with the package, stay half a map below the total size: the
    // map takes the folder past it.
    const auto bytes_below = [](const fs::path& folder) {
        std::uintmax_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) total += entry.file_size();
        return total;
    };
    const fs::path big = p.dir / "big";
    ASSERT_EQ(Packages::run_export(p.old_map, big, "a").exit_code, 0);
    const std::uintmax_t map_bytes = bytes_below(big / "maps" / "a");
    const std::uintmax_t data = 536'870'912 - bytes_below(big) - map_bytes / 2;
    for (int i = 0; i < 4; ++i) {
        const fs::path file = big / ("data" + std::to_string(i) + ".txt");
        write_file(file, "");
        fs::resize_file(file, data / 4);
    }
    const fs::path spelled = p.dir / "spelled";
    ASSERT_EQ(Packages::run_export(p.old_map, spelled, "NewMap").exit_code, 0);
    const std::string entries = "more than 10000 files and folders";
    struct Case {
        std::string road;
        fs::path package;
        std::string folder;
        bool users_file; ///< a file of the user's beside the package: written in place
        std::string problem;
    };
    const Case cases[] = {
        {"in place, past the entries", many, "other2", true, entries},
        {"whole, past the entries", many, "other2", false, entries},
        {"in place, past the total size", big, "b", false, "total size exceeds the limit of 536870912 bytes"},
        {"whole, one spelling", spelled, "newmap", false,
         "maps/newmap: differs only in letter case from 'maps/NewMap' (case collision)"},
        {"in place, one spelling", spelled, "newmap", true,
         "maps/newmap: differs only in letter case from 'maps/NewMap' (case collision)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        fs::remove(c.package / "notes.txt");
        if (c.users_file) write_file(c.package / "notes.txt", "the user's own");
        const auto before = sizes_of(c.package);
        const std::string manifest = read_file(c.package / "mod.json");
        const auto r = Packages::run_export(p.new_map, c.package, c.folder);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        // A folder of another spelling is named first, then each of its files.
        EXPECT_TRUE(
            r.out.starts_with("mod package refused: " + c.problem + (c.road.ends_with("spelling") ? ";" : "\n")))
            << r.out << r.err;
        EXPECT_EQ(sizes_of(c.package), before);
        EXPECT_EQ(read_file(c.package / "mod.json"), manifest);
        EXPECT_EQ(names_in(c.package.parent_path()),
                  (std::vector<std::string>{"NEW", "OLD", "big", "many", "none.jsonl", "spelled"}));
    }
    fs::remove(many / "notes.txt");
    run_tool_ok({cli, "mod", "validate", many.string()});
}

// An update of a package of many maps holds few files open: under a limit of 256 open files the
// package of 150 maps is written, replaced whole and in place beside a file of the user's, with
// the other maps byte for byte.
TEST(MapPackageExport, AnUpdateOfManyMapsHoldsFewFilesOpen) {
    Packages p;
    const fs::path target = p.dir / "pkg";
    ASSERT_EQ(Packages::run_export(p.old_map, target, "x0").exit_code, 0);
    for (int i = 1; i <= 150; ++i)
        fs::copy(target / "maps" / "x0", target / "maps" / ("x" + std::to_string(i)), fs::copy_options::recursive);
    const Tree written = p.fresh(p.new_map, "x0");
    for (const bool users_file : {false, true}) {
        SCOPED_TRACE(users_file ? "in place, beside a file of the user's" : "replaced whole");
        if (users_file) write_file(target / "notes.txt", "the user's own");
        Tree expected = tree_of(target);
        std::erase_if(expected, [](const auto& entry) { return entry.first.starts_with("maps/x0/"); });
        const Tree map = subtree(written, "maps/x0/");
        expected.insert(map.begin(), map.end());
        expected["mod.json"] = written.at("mod.json");
        std::vector<std::string> args = Packages::export_args(p.new_map, target, "x0");
        args.insert(args.begin(), {"prlimit", "--nofile=256:256", cli});
        const auto r = run_tool(args, {"VELMORA_LOG="});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(tree_of(target), expected);
        EXPECT_EQ(names_in(p.dir.path()),
                  (std::vector<std::string>{"NEW", "OLD", "fresh-x0-NEW", "none.jsonl", "pkg"}));
    }
}

/// The entries of `tree` whose path holds a part file's or part folder's name.
Tree parts_of(const Tree& tree) {
    Tree parts;
    for (const auto& [name, bytes] : tree)
        if (name.find(".part") != std::string::npos) parts[name] = bytes;
    return parts;
}

// A clean-up run beside a package write stopped before its first rename leaves every part file of
// that write: written in place beside the user's files, each keeps its lock; inside the stopped
// writer's part folder, where they are closed, the folder's lock guards them. Let go, the stopped
// writer ends with its own package.
TEST(MapPackageExport, ACleanUpBesideAStoppedPackageWriteLeavesItsPartFiles) {
    Packages p;
    const Tree written = p.fresh(p.new_map, "b");
    for (const bool users_file : {true, false}) {
        SCOPED_TRACE(users_file ? "in place, beside a file of the user's" : "replaced whole");
        const fs::path place = p.dir / (users_file ? "in-place" : "whole");
        const fs::path target = place / "pkg";
        ASSERT_EQ(Packages::run_export(p.old_map, target, "a").exit_code, 0);
        if (users_file) write_file(target / "notes.txt", "the user's own");
        std::vector<std::string> args = Packages::export_args(p.new_map, target, "b");
        args.insert(args.begin(), {stopped_cli, "--at-rename", "0", std::to_string(SIGSTOP), "--"});
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = vlm::test::program_environment({"VELMORA_LOG="});
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << "the writer did not stop before its first rename: " << status;
            continue;
        }
        const Tree parts = parts_of(tree_of(place));
        EXPECT_GE(parts.size(), 15u) << "the stopped writer's part files";
        // Written in place, its read-back meets the stopped writer's part files and fails.
        const auto cleanup = Packages::run_export(p.old_map, target, "b");
        if (!users_file) {
            EXPECT_EQ(cleanup.exit_code, 0) << cleanup.out << cleanup.err;
        }
        Tree left = tree_of(place);
        for (const auto& [name, bytes] : parts) {
            const auto at = left.find(name);
            EXPECT_TRUE(at != left.end() && at->second == bytes) << name;
        }
        ::kill(writer, SIGCONT);
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const Tree now = tree_of(target);
        EXPECT_EQ(subtree(now, "maps/b/"), subtree(written, "maps/b/"));
        EXPECT_TRUE(parts_of(tree_of(place)).empty());
    }
}

} // namespace

// A maps folder that the package reader refuses by its name (a Windows device name, given as
// --folder or made from a map named so) is refused before anything is written, with the reader's
// own line: a folder, a zip file or the package it would replace stays as it was.
TEST(MapPackageExport, AFolderNamedLikeADeviceIsRefusedFirst) {
    Packages p;
    const fs::path con = p.dir / "CON";
    write_file(p.dir / "name.jsonl", "{\"cmd\":\"set_map_name\",\"name\":\"CON\"}\n");
    run_tool_ok({cli, "map", "edit", "--blank", "--profile", "3", "--script", (p.dir / "name.jsonl").string(), "--out",
                 con.string()});
    const fs::path valid = p.dir / "valid";
    ASSERT_EQ(Packages::run_export(p.old_map, valid, "old").exit_code, 0);
    struct Case {
        fs::path map;
        std::string folder; ///< --folder, "" for the map's name
        std::string shown;  ///< as the reader names it
        bool zip;
    };
    const Case cases[] = {{p.new_map, "con", "con", false},
                          {p.new_map, "Com1", "Com1", true},
                          {p.new_map, "lpt9", "lpt9", false},
                          {con, "", "con", false},
                          {con, "", "con", true}};
    for (const Case& c : cases) {
        for (const fs::path& out : {p.dir / "absent", valid}) {
            SCOPED_TRACE(c.map.filename().string() + " --folder " + c.folder + " into " + out.filename().string() +
                         (c.zip ? " --zip" : ""));
            const Tree before = tree_of(p.dir.path());
            std::vector<std::string> args = Packages::export_args(c.map, out, c.folder);
            if (c.folder.empty()) args.erase(args.end() - 3, args.end() - 1);
            if (c.zip) args.push_back("--zip");
            args.insert(args.begin(), cli);
            const auto r = run_tool(args, {"VELMORA_LOG="});
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_EQ(r.out, "mod package refused: maps/" + c.shown + ": '" + c.shown + "' is a Windows device name\n");
            EXPECT_EQ(tree_of(p.dir.path()), before);
        }
    }
}

// A zip package's --out that names a folder ("dir/", "." or "..") is refused at once: ".zip" put
// after it named a hidden file in the folder ("dir/.zip") or one beside it ("..zip").
TEST(MapPackageExport, AZipOutThatNamesAFolderIsRefused) {
    Packages p;
    const fs::path here = p.dir / "work" / "here";
    fs::create_directories(here / "dist");
    for (const std::string out : {"dist/", ".", "..", "dist/.", "dist/.."}) {
        SCOPED_TRACE(out);
        const Tree before = tree_of(p.dir.path());
        std::vector<std::string> args = Packages::export_args(p.new_map, out, "new");
        args.push_back("--zip");
        args.insert(args.begin(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", here.string(), cli});
        const auto r = run_tool(args, {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("map export: --out '" + out +
                             "' names a folder; a zip package needs a file's name, such as '" +
                             (fs::path(out) / "new-map.zip").string() + "'"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(tree_of(p.dir.path()), before);
    }
}

// A zip package goes through the one zip writer: a target in a folder that is missing is refused
// with the writer's reason and makes nothing, and a written one is logged with its entries and the
// bytes that the file holds.
TEST(MapPackageExport, AZipExportReportsWhatItsWriterDid) {
    Packages p;
    struct Case {
        fs::path out;
        int exit_code;
        std::string refusal; ///< the whole output of a refused export
    };
    const fs::path missing = p.dir / "nofolder" / "p.zip";
    const Case cases[] = {
        {missing, 1,
         "writing " + missing.string() + " failed: cannot write '" + missing.string() +
             "': No such file or directory\n"},
        {p.dir / "p.zip", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.string());
        const Tree before = tree_of(p.dir.path());
        std::vector<std::string> args = Packages::export_args(p.new_map, c.out, "new");
        args.push_back("--zip");
        args.insert(args.begin(), {cli, "--log-level", "info"});
        const auto r = run_tool(args, {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        const std::string wrote = "wrote " + c.out.string() + " (";
        const auto at = r.err.find(wrote);
        if (c.exit_code != 0) {
            EXPECT_EQ(r.out, c.refusal);
            EXPECT_EQ(at, std::string::npos) << r.err;
            EXPECT_EQ(tree_of(p.dir.path()), before);
            continue;
        }
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::size_t from = r.err.rfind('\n', at) + 1; // npos + 1: the first line
        const std::string line = r.err.substr(from, r.err.find('\n', at) - from);
        EXPECT_NE(line.find(" INFO  [mods] "), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(wrote + "15 entries, " + std::to_string(fs::file_size(c.out)) + " bytes)")) << line;
    }
}
