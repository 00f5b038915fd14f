#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <vlm/content/import_lock.hpp>

#include "edition_fixture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::test;
using namespace vlm::test::edition;
namespace fs = std::filesystem;

/// A CD image of 64 MB, most of it one file, so that an import spends a while copying it (long
/// enough to be caught mid-copy, small enough that two test programs at once stay light on disk); and
/// its manifest, written by make-manifest.
class ImportInterrupt : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const fs::path tree = *dir_ / "tree";
        write_file(tree / "HD" / "_.EXE", random_bytes(300'000, 7));
        write_file(tree / "README.TXT", "read me\n");
        const std::string block = random_bytes(1 << 20, 8);
        std::ofstream big(tree / "BIG.DAT", std::ios::binary);
        for (int i = 0; i < 64; ++i) {
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
            big.put(static_cast<char>(i)); // no two megabytes alike
        }
        big.close();
        run_tool_ok({"xorriso", "-as", "mkisofs", "-quiet", "-o", (*dir_ / "cd.iso").string(), tree.string()});
        fs::remove_all(tree); // a test program of its own builds this for each test: keep the disk use down
        fs::create_directories(*dir_ / "eds");
        run_tool_ok({cli, "make-manifest", (*dir_ / "cd.iso").string(), "big", "--name", "Big", "--language", "en",
                     "--out", (*dir_ / "eds" / "big.tsv").string()});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static ToolResult import(const std::string& source, const fs::path& target, const std::string& extra = "") {
        std::vector<std::string> argv = {cli,        "import",        "--source",   source,
                                         "--target", target.string(), "--editions", (*dir_ / "eds").string()};
        if (!extra.empty()) argv.push_back(extra);
        return run_tool(argv);
    }

    /// Starts an import of the CD image, waits until it copies the big file and sends it `signal`.
    static ToolResult import_signalled(const fs::path& target, int signal) {
        auto run = std::async(std::launch::async, [&] { return import((*dir_ / "cd.iso").string(), target); });
        const fs::path folder = target / "editions" / "big" / "files";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (run.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
            // The part file's name carries the pid of the process that writes it.
            if (const auto pid = part_file_writer(folder, "BIG.DAT")) {
                ::kill(*pid, signal);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
        }
        ToolResult result = run.get();
        EXPECT_NE(result.exit_code, 0) << "the import ended before it copied the big file\n" << result.out;
        return result;
    }

    /// The pid in the name of a part file of `name` in `folder` ("<name>.<pid>-<n>.part"), if one is there.
    static std::optional<pid_t> part_file_writer(const fs::path& folder, const std::string& name) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string file = it->path().filename().string();
            if (file.starts_with(name + ".") && file.ends_with(".part"))
                return static_cast<pid_t>(std::stol(file.substr(name.size() + 1)));
        }
        return std::nullopt;
    }

    static std::vector<fs::path> part_files_below(const fs::path& folder) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".part") found.push_back(entry.path());
        return found;
    }

    /// The imported files of the edition check out against its manifest with `sha256sum -c`.
    static void expect_files_match_manifest(const fs::path& target) {
        const fs::path edition = target / "editions" / "big";
        std::string list; // "<sha256>  <path>" for every file but the extras, which are not imported
        for (const std::string& line : lines_of(file_lines(read_file(edition / "manifest.tsv")))) {
            std::vector<std::string> fields; // file, kind, size, sha256, path
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            if (fields.at(1) != "extra")
                list += fields.at(3) + "  " + (edition / "files" / fields.at(4)).string() + "\n";
        }
        EXPECT_NE(list.find("BIG.DAT"), std::string::npos);
        const ToolResult check = run_tool({"sha256sum", "--check", "--strict", "-"}, {}, list);
        EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    }

    static TempDir* dir_;
};
TempDir* ImportInterrupt::dir_ = nullptr;

TEST_F(ImportInterrupt, CancelsCleanlyAndTheNextImportCompletes) {
    struct Case {
        int signal;
        int exit_code;
        std::string name;
    };
    const Case cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const fs::path target = out / "D";
        const ToolResult stopped = import_signalled(target, c.signal);
        EXPECT_EQ(stopped.exit_code, c.exit_code) << stopped.out << stopped.err;
        EXPECT_NE(stopped.out.find("\ncancelled: stopped by " + c.name + ";"), std::string::npos) << stopped.out;
        EXPECT_TRUE(part_files_below(target).empty());
        EXPECT_FALSE(fs::exists(target / "import.json"));
        EXPECT_NO_THROW(vlm::content::ImportLock{target}); // released

        const ToolResult again = import((*dir_ / "cd.iso").string(), target, "--silent");
        ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
        expect_files_match_manifest(target);
        EXPECT_TRUE(part_files_below(target).empty());
    }
}

TEST_F(ImportInterrupt, PartFilesOfAKilledRunGoWithTheNextImport) {
    TempDir out;
    const fs::path target = out / "D";
    const ToolResult killed = import_signalled(target, SIGKILL);
    EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
    // Files are copied on several threads, so the killed run may leave more than one part file.
    const std::size_t left = part_files_below(target).size();
    ASSERT_GE(left, 1u);

    const ToolResult again = import((*dir_ / "cd.iso").string(), target, "--force");
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_NE(
        again.err.find("big: removed " + std::to_string(left) + " part file(s) left by an earlier run that ended"),
        std::string::npos)
        << again.err;
    EXPECT_TRUE(part_files_below(target).empty());
    expect_files_match_manifest(target);
}

TEST(ImportEarlyFailure, LeavesTheDataFolderAsItWas) {
    TempDir out;
    const fs::path unknown = out.make_tree({{"X.DAT", "nothing known"}});
    const auto import = [](const fs::path& source, const fs::path& target) {
        return run_tool({cli, "import", "--source", source.string(), "--target", target.string(), "--silent"});
    };
    // A new target, with folders above it that the import would make too.
    const fs::path nested = out / "new" / "deeper" / "D";
    for (const fs::path& source : {unknown, out / "gone"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(import(source, nested).exit_code, 3);
        EXPECT_FALSE(fs::exists(out / "new"));
    }
    // A folder that was there stays, without a lock file.
    const fs::path existing = out / "existing";
    write_file(existing / "mine.txt", "the player's own file");
    EXPECT_EQ(import(unknown, existing).exit_code, 3);
    EXPECT_TRUE(fs::exists(existing / "mine.txt"));
    EXPECT_FALSE(fs::exists(existing / "import.lock"));
}

} // namespace
