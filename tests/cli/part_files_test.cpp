#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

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
const std::string tests_dir = VLM_TESTS_DIR;

// A write into a target removes the part files that killed writes of that very target left, and
// nothing else: not those of a process that runs, not look-alikes, not other targets' ones.
TEST(PartFiles, AWriteRemovesOnlyPartFilesOfItsTargetThatEndedProcessesLeft) {
    TempDir dir;
    const fs::path tree = dir.make_tree({{"README.TXT", "read me\n"}}, "tree");
    const fs::path iso = vlm::test::disc::make_iso(dir, tree, "cd.iso");
    const fs::path map = dir / "MAP04";
    vlm::test::run_tool_ok({"python3", tests_dir + "/cli/save_folder.py", map.string(), "13", "2"});
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());

    struct Case {
        std::string name;
        fs::path folder;
        std::string target; ///< a name the command writes in the folder
        std::function<std::vector<std::string>()> args;
    };
    const Case cases[] = {
        {"image cat", dir / "cat", "OUT.TXT",
         [&] {
             return std::vector<std::string>{
                 cli, "image", "cat", iso.string(), "/README.TXT", "--out", (dir / "cat" / "OUT.TXT").string()};
         }},
        {"save newgame", dir / "game", "AV.DAT",
         [&] {
             return std::vector<std::string>{cli, "save", "newgame", map.string(), "--out", (dir / "game").string()};
         }},
        // A writer without a clean-up of its own: the replacing writer's does it.
        {"language template", dir / "lang", "LT.json",
         [&] {
             return std::vector<std::string>{cli, "language", "template", "--out", (dir / "lang" / "LT.json").string()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = c.target;
        const std::vector<std::string> removed = {t + "." + dead + "-0.part", t + "." + dead + "-17.part"};
        const std::vector<std::string> kept = {
            t + "." + live + "-0.part",       // a running process's
            t + "." + dead + ".part",         // not the writer's form
            t + "." + dead + "-x.part",       //
            t + "." + dead + "-0.part~",      //
            "X" + t + "." + dead + "-0.part", // another target's
            "notes.txt",
        };
        for (const auto& list : {removed, kept})
            for (const std::string& name : list)
                write_file(c.folder / name, "half");
        // Neither a folder nor a link of that form is a part file.
        fs::create_directories(c.folder / (t + "." + dead + "-1.part"));
        fs::create_symlink("notes.txt", c.folder / (t + "." + dead + "-2.part"));

        const auto result = run_tool(c.args(), {"VELMORA_LOG="});
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        for (const std::string& name : removed)
            EXPECT_FALSE(fs::exists(c.folder / name)) << name;
        for (const std::string& name : kept)
            EXPECT_TRUE(fs::exists(c.folder / name)) << name;
        EXPECT_TRUE(fs::is_directory(c.folder / (t + "." + dead + "-1.part")));
        EXPECT_TRUE(fs::is_symlink(c.folder / (t + "." + dead + "-2.part")));
        EXPECT_TRUE(fs::is_regular_file(c.folder / t));
    }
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
