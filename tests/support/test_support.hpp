#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlm::test {

/// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    /// Writes each (relative path, bytes) pair, creating folders; returns the tree's root.
    std::filesystem::path make_tree(std::initializer_list<std::pair<std::string, std::string>> files,
                                    const std::string& root = "tree") const;

private:
    std::filesystem::path path_;
};

/// What a child process did.
struct ToolResult {
    int exit_code = -1; ///< the exit status, or 128 + signal number when a signal ended it
    std::string out;
    std::string err;
};

/// The temporary folder (TMPDIR) of the programs that the tests start: a folder of this test
/// program's own, removed with everything in it when the program ends.
const std::filesystem::path& programs_temp();

/// While it lives, this test program's own TMPDIR is `programs_temp`: for a program's entry that a
/// test runs in its own process (or in a child of it), which keeps its crash reports below the
/// temporary folder.
class ProgramsTempHere {
public:
    ProgramsTempHere();
    ~ProgramsTempHere();
    ProgramsTempHere(const ProgramsTempHere&) = delete;
    ProgramsTempHere& operator=(const ProgramsTempHere&) = delete;

private:
    std::optional<std::string> saved_;
};

/// This program's environment with TMPDIR at `programs_temp` and the extra entries ("NAME=value";
/// "NAME=" alone removes NAME), for a program that a test starts.
std::vector<std::string> program_environment(const std::vector<std::string>& env = {});

/// Runs a program (no shell) with its arguments, optional extra environment entries
/// ("NAME=value"; "NAME=" alone removes NAME) and optional standard input, with TMPDIR at
/// `programs_temp` unless the entries name it.
ToolResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                    const std::string& input = {});

/// Runs a program and fails the test with its output when it does not exit with 0.
std::string run_tool_ok(const std::vector<std::string>& argv);

std::string read_file(const std::filesystem::path& path);
/// The text's lines without their line ends; a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text);
void write_file(const std::filesystem::path& path, const std::string& bytes);
/// Deterministic pseudo-random bytes.
std::string random_bytes(std::size_t count, std::uint32_t seed = 1);
/// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);
/// Every file below a folder by its path there, with its bytes, every link with "link to" and
/// where it leads, and every folder with "/" after its path and no bytes: two trees are equal only
/// when they hold the same folders, files and links.
using Tree = std::map<std::string, std::string>;
Tree tree_of(const std::filesystem::path& root);
/// The id of a process that has ended, as text: free, and so soon after not taken again.
std::string ended_process_id();

/// The lock (`flock`) on a part file or folder, held as the running writer that made it holds it,
/// until the object goes; a failure to take it fails the test.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& path);
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock();

private:
    int fd_ = -1;
};

} // namespace vlm::test
