#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vlm::os {

/// A file opened for reading bytes; closed when the object goes.
class ReadFile {
public:
    ReadFile() = default;
    explicit ReadFile(int handle) : handle_(handle) {}
    ReadFile(ReadFile&& other) noexcept;
    ReadFile& operator=(ReadFile&& other) noexcept;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    ~ReadFile();

    bool is_open() const { return handle_ >= 0; }
    /// Reads up to the buffer's size; the number of bytes read (0 at the end), or none on a read
    /// failure.
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) const;

private:
    int handle_ = -1;
};

/// Why a file below a folder could not be opened as a regular file.
enum class OpenFailure : std::uint8_t {
    none = 0,
    symbolic_link = 1, ///< the file or one of the folders on its way is a symbolic link
    not_regular = 2,   ///< a folder, pipe, device or other special file
    cannot_open = 3,   ///< missing, not permitted, or another failure
};

struct OpenedFile {
    ReadFile file;
    OpenFailure failure = OpenFailure::none;
    std::string error; ///< the operating system's text when `failure` is not none
};

/// Opens `relative` (components separated by '/') below `folder` for reading, one component at a
/// time without following a symbolic link and without blocking on a pipe, and only when it is a
/// regular file. Empty, "." and ".." components are refused. The folder itself may be reached
/// through links.
OpenedFile open_regular_beneath(const std::filesystem::path& folder, std::string_view relative);

/// What tells that a file was replaced or rewritten: its size, modification time and identity on
/// its device, following links.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path`, or none when its status cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

/// Makes `path` hold exactly `bytes`: they go into a part file beside it, which is flushed to the
/// disk, renamed onto the name and its folder flushed, so that a reader or a crash finds the old file
/// or the new one, never a part of either. A link at `path` is replaced, never written through. On a
/// failure the part file is removed and whatever was at `path` stays.
std::error_code write_file_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// Lets the C library read the local time zone once, instead of checking its file again on
/// every local time conversion (libzip converts two times per zip entry when it opens a zip).
/// Leaves a time zone that the environment sets as it is.
void load_time_zone_once();

} // namespace vlm::os
