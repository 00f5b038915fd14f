#include <vlm/content/content_error.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/sha256.hpp>

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace vlm::content {

PartFile::PartFile(std::filesystem::path final_path) : final_path_(std::move(final_path)) {
    const std::filesystem::path folder = final_path_.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            throw ContentError(
                fmt::format("cannot create folder '{}': {}", vlm::log::path_text(folder), error.message()));
    }
    std::error_code error;
    // Unique within the process and across processes, so that a part file never meets one that a
    // concurrent run writes; one that a killed run of the same process id left is replaced.
    file_ = os::create_part_file(final_path_, os::Access::everyone_reads, part_path_, error);
    if (!file_.is_open())
        throw ContentError(fmt::format("cannot create '{}': {}", vlm::log::path_text(part_path_), error.message()));
}

PartFile::~PartFile() {
    // Removed while still open, and so locked: no clean-up or other writer takes its name meanwhile.
    if (!committed_) os::remove_file(part_path_);
    file_.close();
    os::part_file_done(part_path_);
}

void PartFile::write(std::span<const std::uint8_t> bytes) {
    throw_if_interrupted();
    if (!file_.is_open() || file_.write(bytes))
        throw ContentError(fmt::format("writing '{}' failed (disk full?)", vlm::log::path_text(part_path_)));
}

void PartFile::write_at(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    throw_if_interrupted();
    if (bytes.empty()) return;
    if (!file_.is_open() || file_.write_at(position, bytes))
        throw ContentError(fmt::format("writing '{}' failed (disk full?)", vlm::log::path_text(part_path_)));
}

void PartFile::write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void PartFile::commit(const std::function<void(const std::filesystem::path&)>& verify) {
    // A delayed write error shows up in fsync; the file is then not on the disk. It stays open, and
    // so locked against the clean-ups, until it has its name.
    if (!file_.is_open() || file_.sync())
        throw ContentError(fmt::format("closing '{}' failed", vlm::log::path_text(part_path_)));
    if (verify) verify(part_path_);
    // The last moment a request to stop cancels the write; once renamed the file is written.
    throw_if_interrupted();
    os::before_rename();
    // Only a rename within the folder: a copy could leave a half-written final file.
    if (const std::error_code error = os::replace_file(part_path_, final_path_))
        throw ContentError(fmt::format("cannot rename '{}' to '{}': {}", vlm::log::path_text(part_path_),
                                       vlm::log::path_text(final_path_), error.message()));
    committed_ = true;
    file_.close();
    os::part_file_done(part_path_);
    os::sync_folder(os::folder_of(final_path_));
}

std::size_t remove_stale_part_files(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    // Links to folders are not followed: only what lies below the folder itself is looked at.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code status_error;
        if (!it->is_regular_file(status_error) || it->is_symlink(status_error)) continue;
        const auto part = os::part_file_name(it->path().filename().string());
        if (!part) continue;
        if (os::remove_part_file_if_unheld(it->path(), *part)) {
            VLM_LOG("content", debug, "removed '{}', left by process {} that ended", vlm::log::path_text(it->path()),
                    part->process);
            ++removed;
        }
    }
    return removed;
}

ContentError verification_failed(const std::filesystem::path& part, std::string_view problem) {
    return ContentError(
        fmt::format("verification of '{}' failed after writing: {}", vlm::log::path_text(part), problem));
}

std::function<void(const std::filesystem::path&)> expect_digest(std::uint64_t size, std::string sha256) {
    return [size, sha256 = std::move(sha256)](const std::filesystem::path& part) {
        const std::optional<std::string> found = digest_if_size(part, size);
        if (found != sha256)
            throw verification_failed(part,
                                      fmt::format("sha256 {} (expected {})", found ? *found : "unreadable", sha256));
    };
}

void write_whole_file(const std::filesystem::path& path, std::string_view text) {
    PartFile file(path);
    file.write(text);
    file.commit();
}

std::string read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    std::error_code error;
    os::File file = os::open_for_reading(path, error);
    if (!file.is_open())
        throw ContentError(fmt::format("cannot open '{}': {}", vlm::log::path_text(path), error.message()));
    if (const std::uint64_t size = file.size(error); !error && size > limit)
        throw ContentError(
            fmt::format("'{}': {} bytes, more than the limit of {}", vlm::log::path_text(path), size, limit));
    std::string text;
    std::uint8_t buffer[65536];
    for (;;) {
        const std::size_t got = file.read(buffer, error);
        if (error) throw ContentError(fmt::format("cannot read '{}': {}", vlm::log::path_text(path), error.message()));
        if (got == 0) break;
        text.append(reinterpret_cast<const char*>(buffer), got);
    }
    return text;
}

std::optional<std::string> digest_if_size(const std::filesystem::path& path, std::uint64_t expected_size) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) != expected_size ||
        error)
        return std::nullopt;
    os::File file = os::open_for_reading(path, error);
    if (!file.is_open()) return std::nullopt;
    vlm::core::Sha256 sha;
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = file.read(buffer, error);
        if (error) return std::nullopt;
        if (got == 0) break;
        sha.update(std::span(buffer.data(), got));
        total += got;
    }
    if (total != expected_size) return std::nullopt;
    return vlm::core::to_hex(sha.finish());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace vlm::content
