#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;
namespace fs = std::filesystem;

const std::string cli = VLM_CLI_PATH;

/// The names in a folder that end in ".part", at any depth.
std::vector<std::string> part_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part") found.push_back(entry.path().string());
    return found;
}

/// Reads a pipe on a thread of its own while a command writes into it, as `cat` at its other end
/// would. The pipe is opened for reading before the command starts, so that a command that refuses
/// a pipe nobody reads never finds it without its reader on a busy machine.
class PipeReader {
public:
    explicit PipeReader(const fs::path& pipe) : fd_(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ >= 0) got_ = std::async(std::launch::async, [this] { return drain(); });
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() {
        finish();
        if (fd_ >= 0) ::close(fd_);
    }
    bool valid() const { return fd_ >= 0; }
    /// What the command wrote, once it has ended.
    std::string finish() {
        writer_ended_ = true;
        return got_.valid() ? got_.get() : std::string{};
    }

private:
    std::string drain() {
        std::string out;
        char buffer[4096];
        for (;;) {
            // Read after the end was seen: whatever the command wrote is in the pipe by then.
            const bool ended = writer_ended_.load();
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return out;
            if (ended) return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int fd_;
    std::atomic<bool> writer_ended_{false};
    std::future<std::string> got_;
};

// Every command that writes a file it is given: into a device or a pipe it writes straight, as a
// copy into it would, and never puts a regular file in its place; a device that refuses the bytes
// ends the command with exit status 1.
TEST(SpecialTargets, WritersWriteIntoDevicesAndPipesAndReportAFullOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "making device nodes with mknod needs root";
    TempDir dir;
    const auto tree = dir.make_tree({{"_.EXE", "program"}, {"DATA.DAT", std::string(70'000, 'd')}}).string();
    const auto iso = (dir / "cd.iso").string();
    vlm::test::run_tool_ok({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso, tree});
    const fs::path targets = dir / "targets";
    fs::create_directories(targets);
    ASSERT_EQ(::mknod((targets / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((targets / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    ASSERT_EQ(::mkfifo((targets / "pipe").c_str(), 0600), 0);

    struct Writer {
        std::string name;
        std::vector<std::string> args; ///< before the output path
        std::vector<std::string> after = {};
        bool same_bytes = true; ///< false for a log whose lines carry times
    };
    const auto editions = dir / "eds";
    fs::create_directories(editions);
    vlm::test::run_tool_ok(
        {cli, "make-manifest", tree, "x", "--name", "n", "--language", "en", "--out", (editions / "x.tsv").string()});
    const Writer writers[] = {
        {"mod api --out", {"mod", "api", "--markdown", "--out"}},
        {"language template --out", {"language", "template", "--out"}},
        {"sim run --journal", {"sim", "run", "--days", "2", "--journal"}},
        {"image cat --out", {"image", "cat", iso, "DATA.DAT", "--out"}},
        {"make-manifest --out", {"make-manifest", tree, "x", "--name", "n", "--language", "en", "--out"}},
        {"import --json-log",
         {"import", "--source", iso, "--target", (dir / "data").string(), "--editions", editions.string(),
          "--json-log"},
         {"--force"},
         false},
        {"--log-file", {"--log-level", "debug", "--log-file"}, {"language", "template"}, false},
    };
    const auto run = [&](const Writer& writer, const fs::path& out) {
        std::vector<std::string> argv = {cli};
        argv.insert(argv.end(), writer.args.begin(), writer.args.end());
        argv.push_back(out.string());
        argv.insert(argv.end(), writer.after.begin(), writer.after.end());
        return run_tool(argv);
    };

    struct Target {
        std::string name;
        fs::file_type kind;
        int exit_code;
    };
    const Target kinds[] = {
        {"null", fs::file_type::character, 0},
        {"full", fs::file_type::character, 1},
        {"pipe", fs::file_type::fifo, 0},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const fs::path regular = dir / "regular.out";
        fs::remove(regular);
        const auto wrote = run(writer, regular);
        ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
        const std::string bytes = read_file(regular);
        ASSERT_FALSE(bytes.empty());
        for (const Target& target : kinds) {
            SCOPED_TRACE(target.name);
            const fs::path path = targets / target.name;
            std::optional<PipeReader> reader;
            if (target.kind == fs::file_type::fifo) {
                reader.emplace(path);
                ASSERT_TRUE(reader->valid()) << path;
            }
            const auto result = run(writer, path);
            if (reader) {
                const std::string got = reader->finish();
                if (writer.same_bytes) {
                    EXPECT_EQ(got, bytes);
                } else {
                    EXPECT_EQ(vlm::test::lines_of(got).size(), vlm::test::lines_of(bytes).size()) << got;
                }
            }
            EXPECT_EQ(result.exit_code, target.exit_code) << result.err;
            if (target.exit_code != 0) {
                EXPECT_NE(result.err.find(path.string()), std::string::npos) << result.err;
            }
            EXPECT_EQ(fs::symlink_status(path).type(), target.kind);
            EXPECT_EQ(part_files(targets), std::vector<std::string>{});
        }
    }
}

} // namespace
