#include <vlm/platform/dialogs.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/os.hpp>
#include <vlm/platform/restart.hpp>

#include "sdl_support.hpp"

namespace vlm::platform {

struct FileDialog::State {
    std::mutex mutex;
    bool open = false;
    std::optional<Result> result;
    std::string filter_name;
    std::string filter_pattern;
};

namespace {

/// The dialog program: its exit status says chosen or cancelled; anything else is a failure.
constexpr std::string_view dialog_program = "zenity";
constexpr int chose = 0;
constexpr int cancelled = 1;
/// GTK's complaint when the dialog finds no display: it ends with the same status as a Cancel,
/// but the user saw no dialog and should be asked for the path instead.
constexpr std::string_view no_display = "cannot open display";
/// The most of the dialog's error text that reaches a message.
constexpr std::size_t error_text_limit = 256;

/// A dialog child and the worker that waits for it.
struct RunningDialog {
    std::shared_ptr<vlm::os::ChildProcess> child;
    std::shared_ptr<std::atomic<bool>> done;
    std::thread worker;
};

std::mutex running_mutex;
std::vector<RunningDialog> running_dialogs;

/// "*.[cC][uU][eE] *.[iI][sS][oO]" from "cue;iso". The dialog's patterns match case-sensitively
/// here, and images from DOS-era discs and floppies are often named in capitals (CD.ISO).
std::string glob_patterns(std::string_view pattern) {
    std::string globs;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        const std::size_t end = std::min(pattern.find(';', start), pattern.size());
        if (end > start) {
            if (!globs.empty()) globs += ' ';
            globs += "*.";
            for (const char c : pattern.substr(start, end - start)) {
                const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                if (lower >= 'a' && lower <= 'z')
                    globs += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
                else
                    globs += c;
            }
        }
        start = end + 1;
    }
    return globs;
}

FileDialog::Result outcome_of(const vlm::os::ChildProcess::Outcome& outcome) {
    FileDialog::Result result;
    const std::size_t no_display_at = outcome.err.find(no_display);
    if (outcome.exit_status == chose) {
        std::string chosen = outcome.out;
        while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r'))
            chosen.pop_back();
        if (!chosen.empty()) {
            VLM_LOG("platform", info, "file dialog: chose {}", vlm::log::printable(chosen));
            result.path = std::filesystem::path(chosen);
            return result;
        }
    } else if (outcome.exit_status != cancelled || no_display_at != std::string::npos) {
        // The line that says why: the display complaint when there is one (other warnings may
        // come first), else the first line. No line break before the complaint gives 0.
        const std::size_t start = outcome.exit_status == cancelled ? outcome.err.rfind('\n', no_display_at) + 1 : 0;
        const std::string line = outcome.err.substr(start, outcome.err.find('\n', start) - start);
        result.error = fmt::format("{} exited with status {}: {}", dialog_program, outcome.exit_status,
                                   vlm::log::printable(line, error_text_limit));
        VLM_LOG("platform", warn, "file dialog failed: {}", result.error);
        return result;
    }
    VLM_LOG("platform", debug, "file dialog cancelled");
    return result;
}

void finish(FileDialog::State& state, FileDialog::Result result) {
    const std::lock_guard lock(state.mutex);
    state.open = false;
    state.result = std::move(result);
}

/// Runs the dialog program on a worker; a program that cannot start fails the dialog at once.
void run_dialog(const std::shared_ptr<FileDialog::State>& state, std::vector<std::string> argv) {
    auto child = std::make_shared<vlm::os::ChildProcess>();
    if (const auto error = child->start(argv)) {
        FileDialog::Result result;
        result.error = fmt::format("cannot start {}: {}", dialog_program,
                                   system_error_text(static_cast<std::uint32_t>(error.value())));
        VLM_LOG("platform", warn, "file dialog failed: {}", result.error);
        finish(*state, std::move(result));
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([state, child, done] {
        finish(*state, outcome_of(child->finish()));
        done->store(true);
    });
    const std::lock_guard lock(running_mutex);
    // Workers that are done are joined here, so the list stays short.
    for (auto& dialog : running_dialogs)
        if (dialog.done->load()) dialog.worker.join();
    std::erase_if(running_dialogs, [](const RunningDialog& dialog) { return !dialog.worker.joinable(); });
    running_dialogs.push_back({std::move(child), std::move(done), std::move(worker)});
}

/// Marks the state open; false when a dialog shows already.
bool begin(FileDialog::State& state) {
    const std::lock_guard lock(state.mutex);
    if (state.open) return false;
    state.open = true;
    state.result.reset();
    return true;
}

void add_location(std::vector<std::string>& argv, const std::filesystem::path& location) {
    if (location.empty()) return;
    std::string text = vlm::log::to_utf8(location);
    // The dialog opens inside a folder only when its name ends with a slash.
    std::error_code error;
    if (std::filesystem::is_directory(location, error) && !text.ends_with('/')) text += '/';
    argv.push_back("--filename=" + text);
}

} // namespace

namespace detail {

void end_file_dialogs() {
    std::vector<RunningDialog> ending;
    {
        const std::lock_guard lock(running_mutex);
        ending.swap(running_dialogs);
    }
    for (auto& dialog : ending) {
        dialog.child->terminate();
        dialog.worker.join();
    }
}

} // namespace detail

FileDialog::FileDialog() : state_(std::make_shared<State>()) {}

void FileDialog::open_file(Window&, std::string_view filter_name, std::string_view filter_pattern,
                           const std::filesystem::path& location) {
    if (!begin(*state_)) return;
    {
        const std::lock_guard lock(state_->mutex);
        state_->filter_name = filter_name;
        state_->filter_pattern = filter_pattern;
    }
    VLM_LOG("platform", info, "open file dialog ({}: {}) at '{}'", filter_name, filter_pattern,
            vlm::log::path_text(location));
    std::vector<std::string> argv = {std::string(dialog_program), "--file-selection"};
    if (!filter_pattern.empty())
        argv.push_back(fmt::format("--file-filter={} | {}", filter_name, glob_patterns(filter_pattern)));
    add_location(argv, location);
    run_dialog(state_, std::move(argv));
}

void FileDialog::open_folder(Window&, const std::filesystem::path& location) {
    if (!begin(*state_)) return;
    VLM_LOG("platform", info, "open folder dialog at '{}'", vlm::log::path_text(location));
    std::vector<std::string> argv = {std::string(dialog_program), "--file-selection", "--directory"};
    add_location(argv, location);
    run_dialog(state_, std::move(argv));
}

bool FileDialog::is_open() const {
    const std::lock_guard lock(state_->mutex);
    return state_->open;
}

std::optional<FileDialog::Result> FileDialog::poll() {
    const std::lock_guard lock(state_->mutex);
    std::optional<Result> result = std::move(state_->result);
    state_->result.reset();
    return result;
}

} // namespace vlm::platform
