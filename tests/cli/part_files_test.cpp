#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/core/os_files.hpp>

#include "disc_fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;
const std::string stopped_cli = VLM_STOPPED_CLI_PATH;
const std::string tests_dir = VLM_TESTS_DIR;

struct Writer {
    std::string name;
    fs::path folder;
    std::string target; ///< a name the command writes in the folder
    std::function<std::vector<std::string>()> args;
};

/// The writers of the tests below, each into a folder that holds a file of the user's own, so that
/// the set writers write it file by file.
struct Writers {
    TempDir dir;
    fs::path iso;
    fs::path map = dir / "MAP04";
    fs::path blank = dir / "BLANK";
    std::vector<Writer> cases;

    Writers() {
        const fs::path tree = dir.make_tree({{"README.TXT", "read me\n"}}, "tree");
        iso = vlm::test::disc::make_iso(dir, tree, "cd.iso");
        vlm::test::run_tool_ok({"python3", tests_dir + "/cli/save_folder.py", map.string(), "13", "2"});
        write_file(dir / "none.jsonl", "");
        vlm::test::run_tool_ok({cli, "map", "edit", "--blank", "--profile", "3", "--name", "HELD", "--script",
                                (dir / "none.jsonl").string(), "--out", blank.string()});
        cases = {
            {"image cat", dir / "cat", "OUT.TXT",
             [this] {
                 return std::vector<std::string>{
                     cli, "image", "cat", iso.string(), "/README.TXT", "--out", (dir / "cat" / "OUT.TXT").string()};
             }},
            {"save newgame", dir / "game", "AV.DAT",
             [this] {
                 return std::vector<std::string>{cli,          "save",  "newgame",
                                                 map.string(), "--out", (dir / "game").string()};
             }},
            {"map export", dir / "export", "AV.DAT",
             [this] {
                 return std::vector<std::string>{cli,      "map", "export", blank.string(),
                                                 "--as",   "map", "--out",  (dir / "export").string(),
                                                 "--force"};
             }},
            // A writer without a clean-up of its own: the replacing writer's does it.
            {"language template", dir / "lang", "LT.json",
             [this] {
                 return std::vector<std::string>{cli, "language", "template", "--out",
                                                 (dir / "lang" / "LT.json").string()};
             }},
        };
        for (const Writer& c : cases)
            write_file(c.folder / "notes.txt", "the user's own");
    }
};

/// The same command run in a pid namespace of its own, where the test may make one: as process 1,
/// or, `behind_shell`, as process 2, a shell's child, which may stop itself (the first process of a
/// namespace ignores a stop that it raises). Empty where the test may not, with the reason in `why`.
std::vector<std::string> in_pid_namespace(std::vector<std::string> args, std::string& why, bool behind_shell = false) {
    const auto probe = run_tool({"unshare", "--pid", "--fork", "--mount-proc", "true"});
    if (probe.exit_code != 0) {
        why = "no pid namespace may be made here: " + probe.err;
        return {};
    }
    if (behind_shell) args.insert(args.begin(), {"sh", "-c", "\"$0\" \"$@\"; exit $?"});
    args.insert(args.begin(), {"unshare", "--pid", "--fork", "--mount-proc"});
    return args;
}

std::uint64_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_ino);
}

// A write into a target removes the part files that killed writes of that very target left, and
// nothing else: not those that a running writer holds locked, not look-alikes, not other targets'
// ones. A part file that no writer holds is left over also when its process id is a running one's.
TEST(PartFiles, AWriteRemovesOnlyPartFilesOfItsTargetThatNoWriterHolds) {
    Writers w;
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());
    const std::vector<Writer>& cases = w.cases;
    for (const Writer& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = c.target;
        const std::vector<std::string> removed = {t + "." + dead + "-0.part", t + "." + dead + "-17.part",
                                                  t + "." + live + "-5.part"};
        const std::vector<std::string> kept = {
            t + "." + live + "-0.part",       // a running writer's, held
            t + "." + dead + "-3.part",       // held: a writer of another pid namespace
            t + "." + dead + ".part",         // not the writer's form
            t + "." + dead + "-x.part",       //
            t + "." + dead + "-0.part~",      //
            "X" + t + "." + dead + "-0.part", // another target's
        };
        for (const auto& list : {removed, kept})
            for (const std::string& name : list)
                write_file(c.folder / name, "half");
        const vlm::test::HeldLock running(c.folder / (t + "." + live + "-0.part"));
        const vlm::test::HeldLock elsewhere(c.folder / (t + "." + dead + "-3.part"));
        // Neither a folder nor a link of that form is a part file.
        fs::create_directories(c.folder / (t + "." + dead + "-1.part"));
        fs::create_symlink("notes.txt", c.folder / (t + "." + dead + "-2.part"));

        const auto result = run_tool(c.args(), {"VELMORA_LOG="});
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        for (const std::string& name : removed)
            EXPECT_FALSE(fs::exists(c.folder / name)) << name;
        for (const std::string& name : kept)
            EXPECT_EQ(vlm::test::read_file(c.folder / name), "half") << name;
        EXPECT_EQ(vlm::test::read_file(c.folder / "notes.txt"), "the user's own");
        EXPECT_TRUE(fs::is_directory(c.folder / (t + "." + dead + "-1.part")));
        EXPECT_TRUE(fs::is_symlink(c.folder / (t + "." + dead + "-2.part")));
        EXPECT_TRUE(fs::is_regular_file(c.folder / t));
    }
}

// In a pid namespace of its own every run is process 1, so the part files of the program's own id
// may be another namespace's live writer's: one that its writer holds is neither removed nor taken
// over, and the write takes the next name; one that no writer holds is left over and goes.
TEST(PartFiles, APartFileOfTheProgramsOwnIdThatAWriterHoldsIsKept) {
    Writers w;
    for (const Writer& c : w.cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const std::vector<std::string> args = in_pid_namespace(c.args(), why);
        if (args.empty()) GTEST_SKIP() << why;
        const std::string held = c.target + ".1-0.part";
        const std::string left = c.target + ".1-7.part";
        write_file(c.folder / held, "another namespace's live write");
        write_file(c.folder / left, "half");
        const std::uint64_t inode = inode_of(c.folder / held);
        const vlm::test::HeldLock writer(c.folder / held);
        const auto result = run_tool(args, {"VELMORA_LOG="});
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(vlm::test::read_file(c.folder / held), "another namespace's live write");
        EXPECT_EQ(inode_of(c.folder / held), inode);
        EXPECT_FALSE(fs::exists(c.folder / left));
        EXPECT_TRUE(fs::is_regular_file(c.folder / c.target));
        EXPECT_NE(inode_of(c.folder / c.target), inode);
    }
}

/// A process's status line, or nothing once it has gone.
std::string stat_of(const fs::path& process) {
    std::ifstream in(process / "stat");
    std::string line;
    std::getline(in, line);
    return line;
}

/// The process ids whose parent is `parent`, and theirs.
std::vector<pid_t> descendants_of(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = stat_of(it->path());
        // "pid (command) state ppid ..."; the command may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    for (std::size_t i = 0, direct = children.size(); i < direct; ++i)
        for (const pid_t grandchild : descendants_of(children[i]))
            children.push_back(grandchild);
    return children;
}

/// Whether the process is stopped.
bool stopped(pid_t pid) {
    const std::string stat = stat_of("/proc/" + std::to_string(pid));
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Two writers of one target with the same process id, each process 2 of its own pid namespace: the
// first paused before its rename keeps its part file while the second writes the target under
// another part file's name, and each then ends with its own whole file.
TEST(PartFiles, TwoWritersWithOneIdInTwoPidNamespacesEachEndWithTheirOwnFile) {
    TempDir dir;
    const fs::path target = dir / "LT.json";
    std::string why;
    const std::vector<std::string> first = in_pid_namespace({stopped_cli, "--at-rename", "0", std::to_string(SIGSTOP),
                                                             "--", "language", "template", "--out", target.string()},
                                                            why, true);
    if (first.empty()) GTEST_SKIP() << why;
    // The writer's temporary folder is the test's own, as for every program a test starts, so that
    // the crash report folder it makes stays below it. Made before the fork: the child only execs.
    std::vector<std::string> environment = vlm::test::program_environment({"VELMORA_LOG="});
    std::vector<char*> argv, envp;
    for (const std::string& arg : first)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t outer = ::fork();
    if (outer == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The first writer, process 2 inside, stops itself.
    pid_t writer = 0;
    // A check that fails on the way ends the first writer with the test.
    struct Reap {
        pid_t outer;
        const pid_t& writer;
        ~Reap() {
            if (outer <= 0) return;
            if (writer > 0) ::kill(writer, SIGKILL);
            ::kill(outer, SIGKILL);
            ::waitpid(outer, nullptr, 0);
        }
    } reap{outer, writer};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && writer == 0) {
        for (const pid_t process : descendants_of(outer))
            if (stopped(process)) writer = process;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writer != 0 && stopped(writer)) << "the first writer did not stop before its rename";
    fs::path part;
    for (const std::string& name : vlm::test::names_in(dir.path()))
        if (const auto parsed = vlm::os::part_file_name(name); parsed && parsed->target == "LT.json") part = dir / name;
    ASSERT_TRUE(fs::is_regular_file(part)) << "the first writer's part file";
    const std::uint64_t first_file = inode_of(part);
    const std::uintmax_t size = fs::file_size(part);

    const auto second = run_tool(in_pid_namespace({cli, "language", "template", "--out", target.string()}, why, true),
                                 {"VELMORA_LOG="});
    EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_EQ(fs::file_size(target), size) << "the second writer's whole file";
    EXPECT_NE(inode_of(target), first_file);
    EXPECT_EQ(inode_of(part), first_file) << "the first writer's part file is its own still";

    ::kill(writer, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(outer, &status, 0), outer);
    reap.outer = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(inode_of(target), first_file) << "the first writer's own whole file";
    EXPECT_EQ(fs::file_size(target), size);
    EXPECT_EQ(vlm::test::names_in(dir.path()), std::vector<std::string>{"LT.json"});
}

// Ctrl-C or a termination request in the middle of an extraction ends it as a cancel, with the
// signal's status, and leaves neither the target nor its part file.
TEST(PartFiles, AnInterruptedExtractionLeavesNothing) {
    TempDir dir;
    const std::string block = vlm::test::random_bytes(1 << 20, 3);
    std::string big;
    for (int i = 0; i < 64; ++i)
        big += block + static_cast<char>(i); // no two megabytes alike
    const fs::path tree = dir.make_tree({{"BIG.DAT", big}}, "tree");
    big.clear();
    const fs::path iso = vlm::test::disc::make_iso(dir, tree, "cd.iso");
    fs::remove_all(tree);
    struct Case {
        int signal;
        int exit_code;
        std::string name;
    };
    const Case cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        fs::create_directories(out);
        auto run = std::async(std::launch::async, [&] {
            return run_tool({cli, "image", "cat", iso.string(), "/BIG.DAT", "--out", (out / "BIG.DAT").string()},
                            {"VELMORA_LOG="});
        });
        bool sent = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!sent && run.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout &&
               std::chrono::steady_clock::now() < deadline) {
            // The part file's name carries the pid of the process that writes it.
            std::error_code error;
            for (fs::directory_iterator it(out, error), end; !error && it != end && !sent; it.increment(error))
                if (const auto part = vlm::os::part_file_name(it->path().filename().string())) {
                    ::kill(static_cast<pid_t>(part->process), c.signal);
                    sent = true;
                }
        }
        const auto result = run.get();
        ASSERT_TRUE(sent) << "the extraction ended before its part file was seen";
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find("image cat: cancelled by " + c.name), std::string::npos) << result.err;
        EXPECT_EQ(vlm::test::names_in(out), std::vector<std::string>{});
    }
}

} // namespace
