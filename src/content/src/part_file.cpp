#include <vlm/content/content_error.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace vlm::content {

namespace {

// Unique within the process and across processes, so that a part file never meets one that a
// crashed or concurrent run left behind.
std::string unique_tag() {
    static std::atomic<std::uint64_t> counter{0};
    return fmt::format("{}-{}", ::getpid(), counter.fetch_add(1));
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return; // the rename has happened; a folder that cannot be opened cannot be flushed either
    ::fsync(fd);
    ::close(fd);
}

} // namespace

PartFile::PartFile(std::filesystem::path final_path) : final_path_(std::move(final_path)) {
    part_path_ = final_path_;
    part_path_ += "." + unique_tag() + ".part";
    const std::filesystem::path folder = final_path_.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            throw ContentError(
                fmt::format("cannot create folder '{}': {}", vlm::log::to_utf8(folder), error.message()));
    }
    // O_EXCL: never write through a link or into a file that someone else placed under this name.
    fd_ = ::open(part_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw ContentError(fmt::format("cannot create '{}'", vlm::log::to_utf8(part_path_)));
}

PartFile::~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(part_path_.c_str());
}

void PartFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw ContentError(fmt::format("writing '{}' failed (disk full?)", vlm::log::to_utf8(part_path_)));
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw ContentError(fmt::format("writing '{}' failed (disk full?)", vlm::log::to_utf8(part_path_)));
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void PartFile::write_at(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    auto at = static_cast<off_t>(position);
    while (left > 0) {
        const ssize_t written = fd_ < 0 ? -1 : ::pwrite(fd_, data, left, at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw ContentError(fmt::format("writing '{}' failed (disk full?)", vlm::log::to_utf8(part_path_)));
        data += written;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

void PartFile::write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void PartFile::commit(const std::function<void(const std::filesystem::path&)>& verify) {
    // A delayed write error shows up in fsync or close; either way the file is not on the disk.
    const bool synced = fd_ >= 0 && ::fsync(fd_) == 0;
    const bool closed = fd_ >= 0 && ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) throw ContentError(fmt::format("closing '{}' failed", vlm::log::to_utf8(part_path_)));
    if (verify) verify(part_path_);
    // Only a rename within the folder: a copy could leave a half-written final file.
    if (::rename(part_path_.c_str(), final_path_.c_str()) != 0)
        throw ContentError(fmt::format("cannot rename '{}' to '{}': {}", vlm::log::to_utf8(part_path_),
                                       vlm::log::to_utf8(final_path_), std::generic_category().message(errno)));
    committed_ = true;
    sync_folder(final_path_.parent_path().empty() ? std::filesystem::path(".") : final_path_.parent_path());
}

ContentError verification_failed(const std::filesystem::path& part, std::string_view problem) {
    return ContentError(fmt::format("verification of '{}' failed after writing: {}", vlm::log::to_utf8(part), problem));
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

std::string read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ContentError(fmt::format("cannot open '{}'", vlm::log::to_utf8(path)));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            throw ContentError(fmt::format("cannot open '{}'", vlm::log::to_utf8(path)));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> digest_if_size(const std::filesystem::path& path, std::uint64_t expected_size) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) != expected_size ||
        error)
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    vlm::core::Sha256 sha;
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        sha.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
        total += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    if (total != expected_size) return std::nullopt;
    return vlm::core::to_hex(sha.finish());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace vlm::content
