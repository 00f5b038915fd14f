/*
 * Gives tests temporary folders, child processes run to their end, and simple file helpers. A
 * folder's destructor may copy its files out as seeds before deleting them, using the same read
 * and write helpers that tests call. Programs started here get their environment from one builder,
 * which points TMPDIR at a folder shared by the whole test program and created on first use. The
 * process runner feeds input from a thread while it drains both outputs, then collects the exit
 * status. Setup failures throw, while the checks on a tool's exit status and on a held lock are
 * gtest expectations that let the test continue.
 */
#include "test_support.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace vlm::test {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vlm-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

namespace {

// With VLM_SEED_DIR set, the files that tests made are kept as fuzzing seeds, sorted into
// folders by their extension and named by their contents so that repeats fold into one.
void keep_as_seeds(const std::filesystem::path& root) {
    const char* seeds = std::getenv("VLM_SEED_DIR");
    if (!seeds || !*seeds) return;
    constexpr std::uintmax_t max_seed = 1u << 20;
    std::error_code ec;
    // The error_code overloads matter because this runs from a destructor: a failed step ends the
    // walk instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec) || it->file_size(ec) > max_seed || ec) continue;
        std::string ext = it->path().extension().string();
        for (auto& ch : ext)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // extension() keeps the dot, so "A.DAT" goes to folder "dat" and a name without an
        // extension to "none".
        ext = ext.empty() ? "none" : ext.substr(1);
        try {
            const std::string bytes = read_file(it->path());
            char name[32];
            std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(bytes));
            write_file(std::filesystem::path(seeds) / ext / name, bytes);
        } catch (const std::exception&) {
            // Seeds are a by-product; a file that cannot be kept is simply left out.
        }
    }
}

} // namespace

TempDir::~TempDir() {
    // Seeds must be copied before the folder is removed.
    keep_as_seeds(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

const std::filesystem::path& programs_temp() {
    static const TempDir folder;
    return folder.path();
}

ProgramsTempHere::ProgramsTempHere() {
    // An unset TMPDIR leaves saved_ empty, so the destructor unsets it again rather than leaving
    // an empty value. programs_temp() is evaluated before setenv runs, so on first use its folder
    // is still made below the old TMPDIR.
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", programs_temp().c_str(), 1);
}

ProgramsTempHere::~ProgramsTempHere() {
    saved_ ? ::setenv("TMPDIR", saved_->c_str(), 1) : ::unsetenv("TMPDIR");
}

std::filesystem::path TempDir::make_tree(std::initializer_list<std::pair<std::string, std::string>> files,
                                         const std::string& root) const {
    const auto base = path_ / root;
    std::filesystem::create_directories(base);
    for (const auto& [relative, bytes] : files)
        write_file(base / relative, bytes);
    return base;
}

std::vector<std::string> program_environment(const std::vector<std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    // What a started program writes below the temporary folder (a run without a player folder
    // makes its crash report folder there) stays in this test program's own folder; an entry of
    // the caller's comes after and wins.
    std::vector<std::string> entries = {"TMPDIR=" + programs_temp().string()};
    entries.insert(entries.end(), env.begin(), env.end());
    for (const auto& entry : entries) {
        // The name keeps its "=", so "PATH=" does not match "PATHEXT=x". Each entry first drops
        // earlier ones of that name: "A=1" is then added, while "A=" is no longer than its name
        // and only removes.
        const auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
        if (entry.size() > name.size() || entry.back() != '=') environment.push_back(entry);
    }
    return environment;
}

ToolResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& input) {
    // envp and argp point into these strings, so both vectors must stay unchanged until the spawn.
    std::vector<std::string> environment = program_environment(env);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
    // own input open and never see its end. The dup2 copies on 0, 1 and 2 do not carry the flag.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    // The child's ends are closed here too, since a write end left open in this process would keep
    // the reads below from reaching end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // Input has its own thread because a child that fills its output pipe before reading all its
    // input would otherwise block both sides.
    std::thread feeder([fd = in_pipe[1], &input] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    ToolResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is how a finished stream drops out. A hangup
            // still leads to a read, so buffered bytes are taken before the zero that closes the
            // stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // The thread refers to the caller's input, so it must end before this function returns.
    feeder.join();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string run_tool_ok(const std::vector<std::string>& argv) {
    const auto result = run_tool(argv);
    std::string command;
    for (const auto& a : argv)
        command += a + " ";
    EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.err;
    return result.out;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb" gives "a", "" and "b"; an empty text gives no lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string random_bytes(std::size_t count, std::uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform.
    std::mt19937 rng(seed);
    std::string bytes(count, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(rng() & 0xFF);
    return bytes;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

Tree tree_of(const std::filesystem::path& root) {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        // Links are tested first because the other two checks follow them to their target.
        if (entry.is_symlink())
            tree[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name + "/"] = "";
        else if (entry.is_regular_file())
            tree[name] = read_file(entry.path());
        else
            tree[name] = "special file";
    }
    return tree;
}

std::string ended_process_id() {
    const pid_t ended = ::fork();
    // _exit skips static destructors, so the child does not delete the shared temporary folder.
    if (ended == 0) ::_exit(0);
    // Until it is waited for, an ended child still occupies its id.
    if (ended < 0 || ::waitpid(ended, nullptr, 0) != ended) throw std::runtime_error("no process to end");
    return std::to_string(ended);
}

HeldLock::HeldLock(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    // LOCK_NB makes a lock held elsewhere fail at once instead of hanging the test.
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
}

HeldLock::~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace vlm::test
