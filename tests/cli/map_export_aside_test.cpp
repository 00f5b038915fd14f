#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
using vlm::test::tree_of;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

/// Two map folders that the tool made, the two commands that replace a folder with --force, and
/// every command that writes a set into a folder.
struct Writes {
    TempDir dir;
    fs::path map = dir / "M";
    fs::path script = dir / "none.jsonl";

    fs::path other = dir / "OTHER";
    fs::path drive = dir / "drive";

    Writes() {
        write_file(script, "");
        run_tool_ok({cli, "map", "edit", "--blank", "--profile", "3", "--name", "ASIDE", "--script", script.string(),
                     "--out", map.string()});
        run_tool_ok({cli, "map", "edit", "--blank", "--profile", "5", "--name", "OTHER", "--script", script.string(),
                     "--out", other.string()});
        fs::create_directories(drive / "KELDMARK" / "R9");
    }

    /// The commands that write a set into a folder ("@" for it).
    struct Writer {
        std::string name;
        std::vector<std::string> args; ///< with "@" for the folder written
        std::string dropped;           ///< a name it removes or writes beside the set's data files
        bool dosbox = false;           ///< the folder is the drive's slot, not "@"
    };
    std::vector<Writer> writers() const {
        const std::string m = map.string();
        return {
            {"save newgame", {cli, "save", "newgame", m, "--out", "@", "--scenario", "3"}, "SLOT.JSON"},
            {"save to-save", {cli, "save", "to-save", m, "--out", "@"}, "SLOT.JSON"},
            {"save roundtrip --out", {cli, "save", "roundtrip", m, "--out", "@"}, "SLOT.JSON"},
            {"map export --as map", {cli, "map", "export", m, "--as", "map", "--out", "@", "--force"}, "MAP"},
            {"map export --as save", {cli, "map", "export", m, "--as", "save", "--out", "@", "--force"}, "MAP"},
            {"map edit --out",
             {cli, "map", "edit", "--blank", "--profile", "3", "--script", script.string(), "--out", "@", "--force"},
             "MAP"},
            {"map dosbox",
             {cli, "map", "dosbox", m, "--drive-c", drive.string(), "--slot", "3", "--force"},
             "MAP",
             true},
        };
    }
    fs::path folder_of(const Writer& writer, const fs::path& given) const {
        return writer.dosbox ? drive / "KELDMARK" / "R9" / "MAP03" : given;
    }
    static vlm::test::ToolResult run(const Writer& writer, const fs::path& folder) {
        std::vector<std::string> args = writer.args;
        std::replace(args.begin(), args.end(), std::string("@"), folder.string());
        return run_tool(args);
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

/// A reader at a pipe's other end, there from its start, that takes what a writer sends until
/// `finish`, also when the pipe's name is gone by then.
class PipeReader {
public:
    explicit PipeReader(const fs::path& pipe) : fd_(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        reading_ = std::async(std::launch::async, [this] {
            std::string got;
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (done_) return got;
                ::usleep(1000);
            }
        });
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() {
        if (reading_.valid()) finish();
    }
    bool open() const { return fd_ >= 0; }
    /// What the reader got.
    std::string finish() {
        done_ = true;
        std::string got = reading_.get();
        ::close(fd_);
        return got;
    }

private:
    int fd_;
    std::atomic<bool> done_ = false;
    std::future<std::string> reading_;
};

/// The names beside a written folder, without the save commands' lock file, which stays as it
/// always does.
std::vector<std::string> beside(const fs::path& parent) {
    std::vector<std::string> names = names_in(parent);
    std::erase_if(names, [](const std::string& name) { return name.ends_with(".lock"); });
    return names;
}

// A pipe or a device node at a name that a set writer writes or drops is no member of a set: every
// set writer refuses the folder before it writes anything, naming the entry, and the node stays;
// a pipe's reader gets nothing. A pipe at a name the writer does not know is a user's file, kept.
TEST(SetTargets, ASpecialFileAtASetsNameIsRefusedBeforeAnythingIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "making device nodes with mknod needs root";
    Writes s;
    struct Node {
        std::string name;
        fs::file_type kind;
    };
    const Node nodes[] = {{"pipe with a reader", fs::file_type::fifo}, {"c 1 3", fs::file_type::character}};
    for (const Writes::Writer& writer : s.writers()) {
        SCOPED_TRACE(writer.name);
        for (const std::string& entry : {std::string("MH.DAT"), std::string("AV.DAT"), writer.dropped}) {
            SCOPED_TRACE(entry);
            for (const Node& node : nodes) {
                SCOPED_TRACE(node.name);
                const fs::path parent = s.dir / "out";
                fs::remove_all(parent);
                fs::remove_all(s.drive / "KELDMARK" / "R9" / "MAP03");
                const fs::path folder = s.folder_of(writer, parent / "T");
                // The sidecar tells the exports that the editor wrote the folder's map.
                fs::create_directories(folder);
                fs::copy_file(s.map / "VELMORA.JSON", folder / "VELMORA.JSON");
                const fs::path at = folder / entry;
                std::optional<PipeReader> reader;
                if (node.kind == fs::file_type::fifo) {
                    ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
                    ASSERT_TRUE(reader.emplace(at).open());
                } else {
                    ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
                }
                const auto r = Writes::run(writer, parent / "T");
                if (reader) {
                    EXPECT_EQ(reader->finish().size(), 0u);
                }
                EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
                EXPECT_NE((r.out + r.err).find(at.string() + " is not a regular file"), std::string::npos)
                    << r.out << r.err;
                // The slot's refusal reads as the copy's other refusals do.
                if (writer.dosbox) {
                    EXPECT_EQ(r.out, "copy to DOSBox refused: " + at.string() + " is not a regular file\n");
                }
                EXPECT_EQ(fs::symlink_status(at).type(), node.kind);
                std::vector<std::string> kept = {entry, "VELMORA.JSON"};
                std::sort(kept.begin(), kept.end());
                EXPECT_EQ(names_in(folder), kept);
                EXPECT_EQ(read_file(folder / "VELMORA.JSON"), read_file(s.map / "VELMORA.JSON"));
                EXPECT_EQ(beside(folder.parent_path()), std::vector<std::string>{folder.filename().string()});
            }
        }
    }

    const fs::path target = s.dir / "kept";
    fs::create_directories(target);
    ASSERT_EQ(::mkfifo((target / "SLOT.JSON").c_str(), 0600), 0);
    const auto r = run_tool({cli, "map", "export", s.map.string(), "--as", "map", "--out", target.string(), "--force"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(fs::symlink_status(target / "SLOT.JSON").type(), fs::file_type::fifo);
    EXPECT_EQ(read_file(target / "AV.DAT"), read_file(s.map / "AV.DAT"));
}

// A folder that holds none of a set's data files is no set's folder, whatever else it holds: a
// user's sidecar of another letter case stays beside the written set, while the sidecar under the
// name the set writers write is the set's own. A whole set in lower-case names is still a set.
TEST(SetTargets, OnlyAFolderHoldingASetsDataFilesIsASetsFolder) {
    Writes s;
    const std::string users = "{\"the user's\": \"notes\"}\n";
    struct Case {
        std::string name;
        bool kept;
    };
    const Case cases[] = {{"velmora.json", true}, {"Velmora.Json", true}, {"VELMORA.JSON", false}};
    std::vector<Writes::Writer> writers = s.writers();
    std::erase_if(writers, [](const Writes::Writer& w) {
        return w.name != "save newgame" && w.name != "save to-save" && w.name != "save roundtrip --out" &&
               w.name != "map export --as save";
    });
    for (const Writes::Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path parent = s.dir / "out";
            fs::remove_all(parent);
            const fs::path folder = parent / "F";
            write_file(folder / c.name, users);
            const auto r = Writes::run(writer, folder);
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_TRUE(fs::is_regular_file(folder / "AV.DAT"));
            if (c.kept) {
                EXPECT_EQ(read_file(folder / c.name), users);
            } else {
                EXPECT_NE(read_file(folder / c.name), users);
            }
            EXPECT_EQ(beside(parent), std::vector<std::string>{"F"});
        }
    }

    const fs::path parent = s.dir / "lower";
    const fs::path folder = parent / "F";
    run_tool_ok({cli, "save", "newgame", s.map.string(), "--out", (s.dir / "made").string(), "--scenario", "3"});
    fs::create_directories(folder);
    for (const std::string& name : names_in(s.dir / "made")) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        fs::copy_file(s.dir / "made" / name, folder / lower);
    }
    ASSERT_TRUE(fs::exists(folder / "velmora.json"));
    run_tool_ok({cli, "save", "newgame", s.map.string(), "--out", folder.string(), "--scenario", "3"});
    EXPECT_EQ(names_in(folder), names_in(s.dir / "made"));
}

// A folder that holds none of a set's data files is the user's, whatever it is named and whichever
// of a slot's names its files have: every set writer writes the set into it file by file and
// drops nothing, so the user's file is there byte for byte after the write.
TEST(SetTargets, AFolderHoldingNoSetKeepsItsUsersFiles) {
    Writes s;
    const std::string users = "the user's own";
    struct Case {
        std::string folder; ///< the target's name
        std::string file;   ///< the user's one file in it
    };
    const Case cases[] = {
        {".my.part", "velmora.json"}, {".my.123.part", "velmora.json"}, {"F", "SLOT.JSON"},
        {"F", "THUMB.PNG"},           {".my.part", "SLOT.JSON"},
    };
    std::vector<Writes::Writer> writers = s.writers();
    std::erase_if(writers, [](const Writes::Writer& w) { return w.dosbox; });
    for (const Writes::Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.folder + "/" + c.file);
            const fs::path parent = s.dir / "out";
            fs::remove_all(parent);
            const fs::path folder = parent / c.folder;
            write_file(folder / c.file, users);
            const auto r = Writes::run(writer, folder);
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_TRUE(fs::is_regular_file(folder / "AV.DAT"));
            EXPECT_EQ(read_file(folder / c.file), users);
            EXPECT_EQ(beside(parent), std::vector<std::string>{c.folder});
        }
    }
}

// Without --force, only an aside folder that the writer would put back and replace is a reason to
// refuse: exactly those are put back with --force. Any other aside-named folder is left byte for
// byte, and the export writes its target beside it, with or without --force.
TEST(SetTargets, TheRefusalWithoutForceOnlyWhereTheAsideIsPutBack) {
    Writes s;
    const fs::path package = s.dir / "P";
    const std::vector<std::string> package_args = {"--author", "A. Author", "--license", "CC0-1.0"};
    {
        std::vector<std::string> args = {cli,    "map",     "export", s.map.string(),
                                         "--as", "package", "--out",  package.string()};
        args.insert(args.end(), package_args.begin(), package_args.end());
        run_tool_ok(args);
    }
    const auto copy_of = [](const fs::path& from) {
        return [from](const fs::path& aside) { fs::copy(from, aside, fs::copy_options::recursive); };
    };
    const auto set_with = [&](const std::string& name, bool fifo) {
        return [&, name, fifo](const fs::path& aside) {
            fs::copy(s.map, aside, fs::copy_options::recursive);
            if (fifo)
                ASSERT_EQ(::mkfifo((aside / name).c_str(), 0600), 0);
            else
                write_file(aside / name, "the user's own");
        };
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool package_target;
        bool put_back;
    };
    const Case cases[] = {
        {"a set", copy_of(s.map), false, true},
        {"another map's set", copy_of(s.other), false, true},
        {"a user's file only", [](const fs::path& aside) { write_file(aside / "notes.txt", "the user's own"); }, false,
         false},
        {"a set and a user's file", set_with("notes.txt", false), false, false},
        {"a set and a pipe", set_with("pipe", true), false, false},
        {"a package beside a map target", copy_of(package), false, false},
        {"a package beside a package target", copy_of(package), true, true},
    };
    const std::string dead = vlm::test::ended_process_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool force : {false, true}) {
            SCOPED_TRACE(force ? "--force" : "without --force");
            const fs::path parent = s.dir / "out";
            fs::remove_all(parent);
            fs::create_directories(parent);
            const fs::path target = parent / "T";
            const fs::path aside = parent / (".T." + dead + ".old");
            c.make(aside);
            const auto before = tree_of(aside);
            std::vector<std::string> args = {
                cli,     "map",          "export", s.map.string(), "--as", c.package_target ? "package" : "map",
                "--out", target.string()};
            if (c.package_target) args.insert(args.end(), package_args.begin(), package_args.end());
            if (force) args.push_back("--force");
            const auto r = run_tool(args);
            const std::string output = r.out + r.err;
            const fs::path written = target / (c.package_target ? "mod.json" : "AV.DAT");
            if (c.put_back && !force) {
                EXPECT_EQ(r.exit_code, 1) << output;
                EXPECT_NE(output.find(aside.string() + " holds the set that an interrupted write moved aside from " +
                                      target.string() + "; confirm replacing it (CLI: --force)"),
                          std::string::npos)
                    << output;
                EXPECT_EQ(names_in(parent), std::vector<std::string>{aside.filename().string()});
                EXPECT_EQ(tree_of(aside), before);
                continue;
            }
            EXPECT_EQ(r.exit_code, 0) << output;
            EXPECT_TRUE(fs::is_regular_file(written)) << output;
            EXPECT_EQ(output.find("an interrupted write was undone") != std::string::npos, c.put_back) << output;
            if (c.put_back) {
                EXPECT_EQ(names_in(parent), std::vector<std::string>{"T"});
            } else {
                EXPECT_EQ(names_in(parent), (std::vector<std::string>{aside.filename().string(), "T"}));
                EXPECT_EQ(tree_of(aside), before);
            }
        }
    }
}

// A writer never made a link in an aside folder: one whose AV.DAT is a link to a file elsewhere is
// the user's. Every set writer leaves it and its link as they were and writes the target beside it.
TEST(SetTargets, AnAsideHoldingALinkIsLeftAsItIs) {
    Writes s;
    const std::string dead = vlm::test::ended_process_id();
    write_file(s.dir / "elsewhere" / "AV.DAT", read_file(s.other / "AV.DAT"));
    for (const Writes::Writer& writer : s.writers()) {
        if (writer.dosbox) continue; // its slot folder is found in the drive, not named
        SCOPED_TRACE(writer.name);
        const fs::path parent = s.dir / "out";
        fs::remove_all(parent);
        fs::create_directories(parent);
        const fs::path aside = parent / (".T." + dead + ".old");
        fs::copy(s.map, aside, fs::copy_options::recursive);
        fs::remove(aside / "AV.DAT");
        fs::create_symlink(s.dir / "elsewhere" / "AV.DAT", aside / "AV.DAT");
        const auto before = tree_of(aside);
        const auto r = Writes::run(writer, parent / "T");
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(tree_of(aside), before);
        EXPECT_EQ(read_file(s.dir / "elsewhere" / "AV.DAT"), read_file(s.other / "AV.DAT"));
        EXPECT_EQ(beside(parent), (std::vector<std::string>{aside.filename().string(), "T"}));
    }
}

/// Where the user's folder is mounted beside the target, and how.
enum class Mount { bind, tmpfs };

// A writer can never have moved a mount point aside nor filled one as its part folder: a bind
// mount of a user's folder or a tmpfs at an aside's or a part folder's name beside a missing, an
// empty and a present target keeps every file, byte for byte, through the writers' clean-ups and
// put-backs; the target is written beside it.
TEST(SetTargets, AMountPointBesideTheTargetIsNeverTaken) {
    Writes s;
    const std::string dead = vlm::test::ended_process_id();
    const fs::path users = s.dir / "users";
    fs::copy(s.map, users, fs::copy_options::recursive);
    const auto expected = tree_of(users);
    struct Command {
        std::string name;
        std::vector<std::string> args; ///< "@" for the target
    };
    const Command commands[] = {
        {"map export", {cli, "map", "export", s.other.string(), "--as", "map", "--out", "@", "--force"}},
        {"save newgame", {cli, "save", "newgame", s.other.string(), "--out", "@", "--scenario", "5"}},
    };
    for (const Mount mount : {Mount::bind, Mount::tmpfs}) {
        SCOPED_TRACE(mount == Mount::bind ? "bind mount" : "tmpfs");
        for (const std::string kind : {".old", ".part"}) {
            SCOPED_TRACE(kind);
            for (const std::string target_is : {"missing", "empty", "present"}) {
                SCOPED_TRACE(target_is);
                for (const Command& command : commands) {
                    SCOPED_TRACE(command.name);
                    const fs::path parent = s.dir / "out";
                    const fs::path seen = s.dir / "seen";
                    fs::remove_all(parent);
                    fs::remove_all(seen);
                    fs::create_directories(seen);
                    const fs::path target = parent / "T";
                    const fs::path at = parent / (".T." + dead + kind);
                    fs::create_directories(at);
                    if (target_is == "empty") fs::create_directories(target);
                    if (target_is == "present") fs::copy(s.map, target, fs::copy_options::recursive);
                    std::vector<std::string> args = command.args;
                    std::replace(args.begin(), args.end(), std::string("@"), target.string());
                    // Twice: the first write may put a set back, the second finds the target there.
                    const auto body = [&] {
                        if (mount == Mount::tmpfs) fs::copy(users, at, fs::copy_options::recursive);
                        int code = 0;
                        std::string output;
                        for (int round = 0; round < 2; ++round) {
                            const auto r = run_tool(args);
                            output += r.out + r.err;
                            code = std::max(code, r.exit_code);
                        }
                        write_file(seen / "output.txt", output);
                        fs::copy(at, seen / "mounted", fs::copy_options::recursive);
                        return code;
                    };
                    std::string skipped;
                    const auto code = mount == Mount::bind ? vlm::test::run_with_bind_mount(users, at, body, skipped)
                                                           : vlm::test::run_with_small_disk(at, 1 << 20, body, skipped);
                    if (!code) GTEST_SKIP() << skipped;
                    const std::string output = read_file(seen / "output.txt");
                    EXPECT_EQ(*code, 0) << output;
                    EXPECT_EQ(tree_of(seen / "mounted"), expected) << output;
                    EXPECT_EQ(tree_of(users), expected);
                    EXPECT_TRUE(fs::is_regular_file(target / "AV.DAT")) << output;
                }
            }
        }
    }
}

} // namespace

// A folder named "." or "..", the folder the command runs in or one above it, is written in place:
// swapping it for a new one would leave the user's shell in a removed folder (and put the part
// folder inside the target). Empty, or holding the set an earlier run wrote, it ends as the set's
// folder with nothing beside it.
TEST(SetTargets, TheFolderTheCommandRunsInIsWrittenInPlace) {
    Writes s;
    std::vector<Writes::Writer> writers = s.writers();
    std::erase_if(writers, [](const Writes::Writer& w) { return w.dosbox; });
    writers.push_back({"map export --as package",
                       {cli, "map", "export", s.map.string(), "--as", "package", "--out", "@", "--author", "A",
                        "--license", "MIT", "--force"},
                       ""});
    for (const Writes::Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        for (const std::string given : {".", ".."}) {
            SCOPED_TRACE(given);
            const fs::path parent = s.dir / "out";
            fs::remove_all(parent);
            const fs::path folder = parent / "W";
            const fs::path here = given == "." ? folder : folder / "sub";
            fs::create_directories(here);
            for (int run = 0; run < 2; ++run) {
                std::vector<std::string> args = writer.args;
                std::replace(args.begin(), args.end(), std::string("@"), given);
                args.insert(args.begin(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", here.string()});
                const auto r = run_tool(args);
                ASSERT_EQ(r.exit_code, 0) << run << r.out << r.err;
                const fs::path set = writer.name.ends_with("package") ? folder / "maps" / "aside" : folder;
                EXPECT_TRUE(fs::is_regular_file(set / "AV.DAT")) << run;
                EXPECT_TRUE(fs::is_directory(here)) << run;
                EXPECT_EQ(beside(parent), std::vector<std::string>{"W"}) << run;
                for (const auto& entry : fs::recursive_directory_iterator(folder))
                    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
            }
        }
    }
}

// A file whose name ends in ".zip" is a zip package's to replace, never a set folder's: the set
// writers refuse it before anything is written, also with --force, and the file stays.
TEST(SetTargets, AZipFileIsNoSetsFolder) {
    Writes s;
    std::vector<Writes::Writer> writers = s.writers();
    std::erase_if(writers, [](const Writes::Writer& w) { return w.dosbox; });
    for (const Writes::Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const fs::path parent = s.dir / "out";
        fs::remove_all(parent);
        const fs::path file = parent / "T.zip";
        write_file(file, "the user's own");
        const auto r = Writes::run(writer, file);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        // The save commands quote the folder.
        const std::string said = r.out + r.err;
        EXPECT_TRUE(said.find(file.string() + " exists and is not a folder") != std::string::npos ||
                    said.find(file.string() + "' exists and is not a folder") != std::string::npos)
            << said;
        EXPECT_EQ(r.out.find("line(s) applied"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(file), "the user's own");
        EXPECT_EQ(beside(parent), std::vector<std::string>{"T.zip"});
    }
}
