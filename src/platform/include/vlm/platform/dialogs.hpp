#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::platform {

class Window;

/// The system's dialog for choosing one file or folder, without blocking the frame loop: opening
/// returns at once, and `poll` on a later frame gives the outcome. One dialog at a time per
/// object; the object may go while its dialog still shows.
class FileDialog {
public:
    /// Chosen: `path` set. Cancelled: neither set. Failed: `error` says why.
    struct Result {
        std::optional<std::filesystem::path> path;
        std::string error;
    };

    FileDialog();

    /// `filter_pattern` lists extensions without dots, separated by ";" ("cue;iso"); an empty
    /// `location` opens at the dialog's default place. Ignored while a dialog shows; an unread
    /// result is dropped.
    void open_file(Window& window, std::string_view filter_name, std::string_view filter_pattern,
                   const std::filesystem::path& location);
    void open_folder(Window& window, const std::filesystem::path& location);
    bool is_open() const;
    /// The finished outcome, once; empty while none is waiting.
    std::optional<Result> poll();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace vlm::platform
