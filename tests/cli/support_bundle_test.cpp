#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../core/bind_mount.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;

const std::string cli = VLM_CLI_PATH;

/// The one bundle folder that the command printed, checked to lie below `out`.
fs::path bundle_of(const vlm::test::ToolResult& r, const fs::path& out) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = vlm::test::lines_of(r.out);
    EXPECT_EQ(lines.size(), 1u) << r.out;
    if (lines.empty()) return {};
    const fs::path bundle = lines[0];
    EXPECT_EQ(bundle.parent_path(), out);
    EXPECT_EQ(bundle.filename().string().rfind("velmora-support-", 0), 0u) << bundle;
    return bundle;
}

TEST(SupportBundle, CopiesTheGivenFilesInOrderAndListsTheMods) {
    TempDir dir;
    vlm::test::write_file(dir / "a.txt", "first\n");
    vlm::test::write_file(dir / "b.txt", "second\n");
    const fs::path out = dir / "OUT";
    const auto r = run_tool({cli, "support-bundle", out.string(), (dir / "a.txt").string(), (dir / "b.txt").string(),
                             "--mods-dir", (dir / "NOPE").string()},
                            {"VELMORA_LOG=", "HOME=" + dir.path().string()});
    const fs::path bundle = bundle_of(r, out);
    const std::string manifest = read_file(bundle / "manifest.txt");
    EXPECT_NE(manifest.find("mods.folder: ~/NOPE\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("mods.installed: (none: no mods folder)\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("extra/1-a.txt\nextra/2-b.txt\n"), std::string::npos) << manifest;
    EXPECT_EQ(read_file(bundle / "extra" / "1-a.txt"), "first\n");
    EXPECT_EQ(read_file(bundle / "extra" / "2-b.txt"), "second\n");

    fs::create_directories(dir / "mods");
    const auto empty = run_tool({cli, "support-bundle", (dir / "O2").string(), "--mods-dir", (dir / "mods").string()},
                                {"VELMORA_LOG="});
    const fs::path second = bundle_of(empty, dir / "O2");
    const std::string listed = read_file(second / "manifest.txt");
    EXPECT_NE(listed.find("mods.installed: (none)\n"), std::string::npos) << listed;
    EXPECT_FALSE(fs::exists(second / "extra" / "1-a.txt"));
}

TEST(SupportBundle, HoldsTheRotatedLogFileOfEveryLogName) {
    struct Case {
        std::string name, rotated;
    };
    // A dot that ends the name is no extension to the rotating file sink.
    const std::vector<Case> cases = {{"v.log", "v.1.log"}, {"v.", "v..1"}, {"v.log.", "v.log..1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path log = dir / "logs" / c.name;
        fs::create_directories(log.parent_path());
        // Ten bytes short of the rotation size: the next run's first lines rotate it.
        vlm::test::write_file(log, std::string(5'242'870, 'x'));
        const auto rotating =
            run_tool({cli, "--log-file", log.string(), "image", "tracks", (dir / "none.iso").string()},
                     {"VELMORA_LOG=", "HOME=" + dir.path().string()});
        EXPECT_EQ(rotating.exit_code, 1) << rotating.err;
        ASSERT_TRUE(fs::exists(dir / "logs" / c.rotated));

        const fs::path out = dir / "out";
        const auto r = run_tool({cli, "--log-file", log.string(), "support-bundle", out.string()},
                                {"VELMORA_LOG=", "HOME=" + dir.path().string()});
        const fs::path bundle = bundle_of(r, out);
        const std::string manifest = read_file(bundle / "manifest.txt");
        EXPECT_NE(manifest.find("logs/" + c.name + "\n"), std::string::npos) << manifest;
        EXPECT_NE(manifest.find("logs/" + c.rotated + "\n"), std::string::npos) << manifest;
        EXPECT_EQ(fs::file_size(bundle / "logs" / c.rotated), fs::file_size(dir / "logs" / c.rotated));
    }
}

TEST(SupportBundle, UsageErrorsAndFailures) {
    TempDir dir;
    const auto none = run_tool({cli, "support-bundle"}, {"VELMORA_LOG="});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("support-bundle: missing output folder (usage: support-bundle <out-dir> [file...] "
                            "[--mods-dir <dir>])"),
              std::string::npos)
        << none.err;

    const auto bad = run_tool({cli, "support-bundle", (dir / "o").string(), "--editions", (dir / "none").string()},
                              {"VELMORA_LOG="});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("command 'support-bundle' failed: cannot list edition folder '"), std::string::npos)
        << bad.err;
    EXPECT_FALSE(fs::exists(dir / "o"));

    // The output folder lies below a file: the writer cannot make the bundle folder.
    vlm::test::write_file(dir / "file", "x");
    const auto blocked = run_tool({cli, "support-bundle", (dir / "file" / "out").string()}, {"VELMORA_LOG="});
    EXPECT_EQ(blocked.exit_code, 1);
    EXPECT_EQ(blocked.out, "");

    // A file that cannot be copied is named with the bundle's folder, never the hidden folder the
    // bundle is put together in; the command line in the manifest keeps the name's newline escaped.
    const auto gone = run_tool({cli, "support-bundle", (dir / "sb2").string(), "nope\n.txt"}, {"VELMORA_LOG="});
    const fs::path bundle = bundle_of(gone, dir / "sb2");
    EXPECT_NE(gone.err.find("cannot copy 'nope\\x0a.txt' to '" + (bundle / "extra" / "1-nope\\x0a.txt").string() +
                            "': No such file or directory"),
              std::string::npos)
        << gone.err;
    EXPECT_EQ(gone.err.find(".part"), std::string::npos) << gone.err;
    EXPECT_NE(read_file(bundle / "manifest.txt")
                  .find("\ncommand line: velmora-cli support-bundle " + (dir / "sb2").string() + " nope\\x0a.txt\n"),
              std::string::npos)
        << read_file(bundle / "manifest.txt");
}

// Under AddressSanitizer the resident size counts its shadow memory and its quarantine of freed
// blocks, not what the program itself holds, so the memory bounds are checked in the normal build.
#ifdef __SANITIZE_ADDRESS__
constexpr bool memory_is_measured = false;
#else
constexpr bool memory_is_measured = true;
#endif

/// The peak resident size in KiB of the command, run in a fresh process of its own, and its exit code.
std::pair<int, long> peak_kib(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> wrapped = {
        "python3", "-c",
        "import resource, subprocess, sys\n"
        "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)\n"
        "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    const auto r = run_tool(wrapped, env);
    int code = -1;
    long kib = -1;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "%d %ld", &code, &kib), 2) << r.out << r.err;
    return {code, kib};
}

// A crash report or log of any size is copied, through the redaction, in memory of a bounded size.
TEST(SupportBundle, CopiesAHugeTextFileInBoundedMemory) {
    TempDir dir;
    const std::vector<std::string> env = {"VELMORA_LOG=", "HOME=" + dir.path().string()};
    vlm::test::write_file(dir / "small.txt", "at " + dir.path().string() + "\n");
    {
        std::FILE* big = std::fopen((dir / "big.txt").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        std::fclose(big);
        fs::resize_file(dir / "big.txt", std::uintmax_t{256} << 20); // sparse: no disk for the source
        std::FILE* tail = std::fopen((dir / "big.txt").c_str(), "ab");
        std::fputs((" at " + dir.path().string() + "\n").c_str(), tail);
        std::fclose(tail);
    }
    const auto [base_code, base] =
        peak_kib({cli, "support-bundle", (dir / "o1").string(), (dir / "small.txt").string()}, env);
    const auto [code, peak] = peak_kib({cli, "support-bundle", (dir / "o2").string(), (dir / "big.txt").string()}, env);
    EXPECT_EQ(base_code, 0);
    EXPECT_EQ(code, 0);
    if (memory_is_measured) {
        EXPECT_LE(peak - base, 64 * 1024) << "peak " << peak << " KiB over a base of " << base << " KiB";
    }
    std::vector<fs::path> bundles(fs::directory_iterator(dir / "o2"), fs::directory_iterator());
    ASSERT_EQ(bundles.size(), 1u);
    const fs::path copy = bundles[0] / "extra" / "1-big.txt";
    EXPECT_EQ(fs::file_size(copy), (std::uintmax_t{256} << 20) + 6);
    std::FILE* in = std::fopen(copy.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::fseek(in, -6, SEEK_END);
    char end[7] = {};
    EXPECT_EQ(std::fread(end, 1, 6, in), 6u);
    std::fclose(in);
    EXPECT_EQ(std::string(end), " at ~\n");
}

/// The pid in the name of the bundle's part folder in `out` (".velmora-support-<stamp>.<pid>.part"),
/// once its copy of the first extra file has begun.
std::optional<pid_t> writer_copying(const fs::path& out) {
    std::error_code error;
    for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".velmora-support-") || !name.ends_with(".part")) continue;
        if (fs::file_size(it->path() / "extra" / "1-big.txt", error) == 0 || error) return std::nullopt;
        const std::string stem = name.substr(0, name.size() - 5);
        return static_cast<pid_t>(std::stol(stem.substr(stem.rfind('.') + 1)));
    }
    return std::nullopt;
}

/// A sparse file in `dir` long enough to be copied while a test signals the bundle's writer.
fs::path big_file(const TempDir& dir) {
    const fs::path path = dir / "big.txt";
    std::FILE* big = std::fopen(path.c_str(), "wb");
    EXPECT_NE(big, nullptr);
    if (big) std::fclose(big);
    fs::resize_file(path, std::uintmax_t{512} << 20);
    return path;
}

/// Runs a bundle of `big` into `out` and sends `signal` to it while it copies that file; whether
/// the signal was sent before the bundle was whole, and the run's result.
std::pair<bool, vlm::test::ToolResult> signalled_bundle(const fs::path& out, const fs::path& big, int signal) {
    auto run = std::async(std::launch::async, [&] {
        return run_tool({cli, "support-bundle", out.string(), big.string()}, {"VELMORA_LOG="});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool sent = false;
    while (run.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout &&
           std::chrono::steady_clock::now() < deadline) {
        if (const auto pid = writer_copying(out)) {
            sent = ::kill(*pid, signal) == 0;
            break;
        }
    }
    return {sent, run.get()};
}

// An interrupted bundle leaves nothing: no part folder, and no folder that was made for it. A
// folder that was there stays, empty as it was.
TEST(SupportBundle, AnInterruptLeavesNoHalfBundle) {
    TempDir dir;
    const fs::path big = big_file(dir);
    struct Case {
        int signal;
        int exit_code;
        bool folder_there;
    };
    const Case cases[] = {{SIGINT, 130, false}, {SIGTERM, 143, false}, {SIGINT, 130, true}, {SIGTERM, 143, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.folder_there ? " into a folder that was there" : " into new ones"));
        const fs::path top = dir / (std::to_string(c.signal) + (c.folder_there ? "-there" : "-new"));
        const fs::path out = c.folder_there ? top : top / "deeper";
        if (c.folder_there) fs::create_directories(out);
        const auto [sent, r] = signalled_bundle(out, big, c.signal);
        ASSERT_TRUE(sent) << "the bundle was whole before it was signalled\n" << r.out << r.err;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fs::exists(top), c.folder_there);
        if (c.folder_there) {
            EXPECT_TRUE(fs::is_empty(out)) << fs::directory_iterator(out)->path();
        }
    }
}

// A killed bundle leaves its part folder (and, killed while it took its name, an empty folder of
// that name). The next bundle into that folder, a run with another process id, removes both; a
// part folder with a file of the user's in it stays, and so does the empty folder of its stamp.
TEST(SupportBundle, TheNextBundleRemovesWhatAKilledOneLeft) {
    TempDir dir;
    const fs::path big = big_file(dir);
    for (const bool users_file : {false, true}) {
        SCOPED_TRACE(users_file ? "with a user's file" : "as the killed run left it");
        const fs::path out = dir / (users_file ? "kept" : "removed");
        const auto [sent, killed] = signalled_bundle(out, big, SIGKILL);
        ASSERT_TRUE(sent) << "the bundle was whole before it was killed\n" << killed.out << killed.err;
        EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
        const std::vector<std::string> left = vlm::test::names_in(out);
        ASSERT_EQ(left.size(), 1u);
        const fs::path part = out / left.front();
        // ".velmora-support-<stamp>.<pid>.part" and the bundle's name of that stamp.
        const std::string stamp = left.front().substr(1, left.front().find('.', 1) - 1);
        fs::create_directories(out / stamp);
        if (users_file) vlm::test::write_file(part / "extra" / "notes.txt", "the user's");

        const fs::path bundle = bundle_of(run_tool({cli, "support-bundle", out.string()}, {"VELMORA_LOG="}), out);
        EXPECT_TRUE(fs::exists(bundle / "manifest.txt"));
        EXPECT_EQ(fs::exists(part), users_file);
        // The new bundle of the same second may take the name that was freed.
        if (users_file) {
            EXPECT_TRUE(fs::is_empty(out / stamp));
            EXPECT_EQ(vlm::test::names_in(out).size(), 3u);
        } else {
            EXPECT_EQ(vlm::test::names_in(out), std::vector<std::string>{bundle.filename().string()});
        }
    }
}

// A bundle writer can never have filled a mount point: a part folder that a killed bundle left,
// with a user's folder bound onto its logs/, is no writer's. The next bundle leaves it, and every
// file of the user's folder, as it is.
TEST(SupportBundle, APartFolderHoldingAMountPointStays) {
    TempDir dir;
    const fs::path big = big_file(dir);
    const fs::path out = dir / "out";
    const auto [sent, killed] = signalled_bundle(out, big, SIGKILL);
    ASSERT_TRUE(sent) << "the bundle was whole before it was killed\n" << killed.out << killed.err;
    const std::vector<std::string> left = vlm::test::names_in(out);
    ASSERT_EQ(left.size(), 1u);
    const fs::path part = out / left.front();
    const fs::path users = dir / "users-logs";
    vlm::test::write_file(users / "velmora.log", "the user's log");
    fs::create_directories(part / "logs");
    std::string skipped;
    const auto code = vlm::test::run_with_bind_mount(
        users, part / "logs",
        [&] {
            return run_tool({cli, "support-bundle", out.string()}, {"VELMORA_LOG="}).exit_code;
        },
        skipped);
    if (!code) GTEST_SKIP() << skipped;
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(vlm::test::read_file(users / "velmora.log"), "the user's log");
    EXPECT_EQ(vlm::test::names_in(users), std::vector<std::string>{"velmora.log"});
    EXPECT_TRUE(fs::is_directory(part / "logs"));
}

} // namespace
