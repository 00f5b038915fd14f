#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using vlm::test::program_environment;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;
namespace fs = std::filesystem;

const std::string cli = VLM_CLI_PATH;

/// A map folder made by the tool itself and a DOSBox drive C with the installed game's folder.
struct Dosbox {
    TempDir dir;
    fs::path map = dir / "M";
    fs::path drive = dir / "C";
    fs::path game = drive / "KELDMARK" / "R9";

    Dosbox() {
        write_file(dir / "none.jsonl", "");
        run_tool_ok({cli, "map", "edit", "--blank", "--profile", "3", "--name", "SLOT", "--script",
                     (dir / "none.jsonl").string(), "--out", map.string()});
        fs::create_directories(game);
    }
    std::vector<std::string> copy_args() const {
        return {cli, "map", "dosbox", map.string(), "--drive-c", drive.string(), "--slot", "3", "--force"};
    }
    /// The map's sidecar padded with blanks to `size` bytes: still the same JSON.
    void pad_sidecar(std::uint64_t size) const {
        const fs::path sidecar = map / "VELMORA.JSON";
        const std::string text = read_file(sidecar);
        std::ofstream out(sidecar, std::ios::binary | std::ios::trunc);
        out << text;
        const std::string blanks(1 << 20, ' ');
        for (std::uint64_t left = size - text.size(); left > 0;) {
            const auto piece = static_cast<std::streamsize>(std::min<std::uint64_t>(left, blanks.size()));
            out.write(blanks.data(), piece);
            left -= static_cast<std::uint64_t>(piece);
        }
    }
    /// The part folders beside the slot.
    std::vector<std::string> part_folders() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(game))
            if (entry.path().filename().string().ends_with(".part")) found.push_back(entry.path().filename().string());
        return found;
    }
};

struct Peak {
    int exit_code = -1;
    long max_resident_kib = 0;
};

/// Runs the program and takes its own peak resident size from the system when it ends.
Peak run_measured(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment = program_environment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Peak peak;
    if (spawned != 0) return peak;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return peak;
    peak.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    peak.max_resident_kib = usage.ru_maxrss;
    return peak;
}

// Under AddressSanitizer the resident size counts its shadow memory and its quarantine of freed
// blocks, not what the program itself holds, so the memory bounds are checked in the normal build.
#ifdef __SANITIZE_ADDRESS__
constexpr bool memory_is_measured = false;
#else
constexpr bool memory_is_measured = true;
#endif

// The copy streams what it copies, and a sidecar over the reader's limit is refused by its size
// before it is read: whatever the sidecar's size, the tool's peak stays within 64 MiB of what a
// copy of a small map needs.
TEST(MapDosbox, PeakMemoryStaysBoundedWhateverTheSidecarsSize) {
    Dosbox d;
    const Peak base = run_measured(d.copy_args());
    ASSERT_EQ(base.exit_code, 0);
    struct Case {
        std::string name;
        std::uint64_t size;
        bool sparse;
        int exit_code;
    };
    const Case cases[] = {
        {"48 MiB sidecar, copied", std::uint64_t{48} << 20, false, 0},
        {"1 GiB sparse sidecar, refused", std::uint64_t{1} << 30, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(d.game / "MAP03");
        if (c.sparse)
            fs::resize_file(d.map / "VELMORA.JSON", c.size);
        else
            d.pad_sidecar(c.size);
        const Peak peak = run_measured(d.copy_args());
        EXPECT_EQ(peak.exit_code, c.exit_code);
        const long over_kib = peak.max_resident_kib - base.max_resident_kib;
        std::printf("map dosbox, %s: peak %ld KiB, %ld KiB over the small map's %ld KiB\n", c.name.c_str(),
                    peak.max_resident_kib, over_kib, base.max_resident_kib);
        if (memory_is_measured) {
            EXPECT_LE(over_kib, 64 * 1024);
        }
        if (c.exit_code == 0) {
            EXPECT_EQ(fs::file_size(d.game / "MAP03" / "VELMORA.JSON"), c.size);
        }
    }
}

// An interrupt or a termination request, each with its default handling in the caller, stops the
// copy before the slot is put in place: the old slot stays, no part folder is left, and the tool
// ends with the status the shell gives a program that the signal ended.
TEST(MapDosbox, InterruptsLeaveTheOldSlotAndNoPartFolder) {
    Dosbox d;
    const std::string small = read_file(d.map / "VELMORA.JSON");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        write_file(d.map / "VELMORA.JSON", small);
        fs::remove_all(d.game / "MAP03");
        ASSERT_EQ(run_tool(d.copy_args()).exit_code, 0);
        // A large sidecar makes the copy last long enough to be caught half way.
        d.pad_sidecar(std::uint64_t{60} << 20);
        auto run = std::async(std::launch::async, [&] { return run_tool(d.copy_args()); });
        bool sent = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!sent && run.wait_for(std::chrono::microseconds(200)) == std::future_status::timeout &&
               std::chrono::steady_clock::now() < deadline) {
            // The part folder's name carries the pid of the process that writes it.
            for (const std::string& part : d.part_folders()) {
                ::kill(static_cast<pid_t>(std::stol(part.substr(std::string(".MAP03.").size()))), signal);
                sent = true;
            }
        }
        const auto result = run.get();
        ASSERT_TRUE(sent) << "the copy ended before its part folder was seen";
        EXPECT_EQ(result.exit_code, 128 + signal) << result.out << result.err;
        EXPECT_NE(result.out.find(signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"), std::string::npos)
            << result.out;
        EXPECT_EQ(d.part_folders(), std::vector<std::string>{});
        EXPECT_EQ(read_file(d.game / "MAP03" / "VELMORA.JSON"), small);
    }
}

// The slot is decimal digits, with as many leading zeros as given; 0, 11 and any other text are
// refused before anything is written.
TEST(MapDosbox, TakesTheSlotWithLeadingZeros) {
    Dosbox d;
    struct Case {
        std::string slot;
        std::string written; ///< empty: refused
    };
    const Case cases[] = {{"00000000003", "MAP03"},
                          {"0000000000010", "MAP10"},
                          {"01", "MAP01"},
                          {"00000000000", ""},
                          {"00000000011", ""},
                          {"+3", ""},
                          {"3 ", ""},
                          {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        std::vector<std::string> args = d.copy_args();
        args[args.size() - 2] = c.slot;
        const auto r = run_tool(args);
        if (c.written.empty()) {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(r.err.find("map dosbox: expected one map folder, --drive-c and --slot 1..10 (usage: "),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(vlm::test::names_in(d.game), std::vector<std::string>{});
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(fs::exists(d.game / c.written / "VELMORA.JSON"));
            fs::remove_all(d.game / c.written);
        }
    }
}

// Part folders beside the slot that killed copies left go at the start of a copy; the one that a
// copy still running holds stays.
TEST(MapDosbox, RemovesOnlyPartFoldersOfEndedProcesses) {
    Dosbox d;
    const auto ended = run_tool({"sh", "-c", "echo $$"});
    const std::string dead = vlm::test::lines_of(ended.out).at(0);
    const std::string live = std::to_string(::getpid());
    for (const std::string& id : {dead, live})
        write_file(d.game / (".MAP03." + id + ".part") / "AV.DAT", "half");
    write_file(d.game / ".MAP03.part" / "AV.DAT", "older");
    const vlm::test::HeldLock running(d.game / (".MAP03." + live + ".part"));
    ASSERT_EQ(run_tool(d.copy_args()).exit_code, 0);
    EXPECT_EQ(d.part_folders(), std::vector<std::string>{".MAP03." + live + ".part"});
}

} // namespace
