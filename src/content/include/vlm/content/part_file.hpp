#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vlm/content/content_error.hpp>
#include <vlm/core/os.hpp>

namespace vlm::content {

/// Writes one file of the data folder so that its final name only ever shows the previous
/// version or a complete, verified new one: the bytes go to a part file of a name of its own
/// (final name, a unique tag, ".part"), which is flushed to the disk, verified, renamed onto the
/// final name and followed by a flush of the folder. Destroyed without a commit, it deletes the
/// part file. Every failure throws ContentError naming the file; a write once the program is
/// interrupted throws ImportCancelled.
class PartFile {
public:
    explicit PartFile(std::filesystem::path final_path);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::filesystem::path& final_path() const { return final_path_; }
    const std::filesystem::path& part_path() const { return part_path_; }

    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);
    /// Writes at a byte position, for writers that go back to complete a header.
    void write_at(std::uint64_t position, std::span<const std::uint8_t> bytes);
    /// Closes and flushes the part file, runs `verify` on it (which throws to refuse), then
    /// renames it onto the final path, replacing an existing file.
    void commit(const std::function<void(const std::filesystem::path&)>& verify = {});

private:
    std::filesystem::path final_path_;
    std::filesystem::path part_path_;
    os::File file_;
    bool committed_ = false;
};

/// Removes the part files that runs which have ended left anywhere below `folder`: files named
/// "<name>.<pid>-<n>.part" whose process has ended, or of this process's id that this process is not
/// writing (left by an earlier run with the same id, as in a container). A
/// live run's part files stay, and so does every other file. Returns how many were removed.
std::size_t remove_stale_part_files(const std::filesystem::path& folder);

/// The error of a part file that does not hold what was written to it; `problem` says how.
ContentError verification_failed(const std::filesystem::path& part, std::string_view problem);

/// The verify function for PartFile::commit that every imported file uses: the part file must be
/// a regular file of `size` bytes whose SHA-256 is `sha256`.
std::function<void(const std::filesystem::path&)> expect_digest(std::uint64_t size, std::string sha256);

/// The whole text through a PartFile, without verification.
void write_whole_file(const std::filesystem::path& path, std::string_view text);
/// The whole file; ContentError "cannot open '{}': <reason>" when it cannot be opened ("cannot read" when a read
/// fails), and "'{}': {} bytes, more than the limit of {}" before reading a file larger than `limit`.
std::string read_whole_file(const std::filesystem::path& path,
                            std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
/// The lower-case hex SHA-256 of a regular file of exactly `expected_size` bytes; nothing when
/// the file is missing, not regular, of another size or unreadable.
std::optional<std::string> digest_if_size(const std::filesystem::path& path, std::uint64_t expected_size);
/// The file-system path of a UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

} // namespace vlm::content
