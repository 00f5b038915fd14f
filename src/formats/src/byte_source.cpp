/*
 * Gives bounds-checked random access to bytes held in memory or in a file. Both read_at versions
 * call check_range first, so a read outside the data ends in a format error before anything is
 * copied. read_bytes adds an allocating form on top of read_at. FileSource keeps one stream open
 * and guards its use with a lock.
 */
#include <vlm/formats/byte_source.hpp>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <vlm/core/log.hpp>

namespace vlm::formats {

std::string hex_text(std::uint64_t value) {
    char buffer[24];
    return std::string(log::hex_digits(value, buffer));
}

void SpanSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    check_range(offset, out.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
}

void ByteSource::check_range(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t n = size();
    // Written so that offset + length never has to be formed, which could wrap.
    if (offset > n || n - offset < length)
        throw_format_error(name(), ": read of ", length, " bytes at offset ", hex_text(offset),
                           " is outside the data (size ", n, ")");
}

void ByteSource::check_size_limit(std::uint64_t limit) const {
    if (size() > limit) throw_format_error(name(), ": ", size(), " bytes, more than the limit of ", limit);
}

std::vector<std::uint8_t> ByteSource::read_bytes(std::uint64_t offset, std::uint64_t length) const {
    // read_at checks again, but this check must precede the allocation, or a corrupt length could
    // request a huge buffer.
    check_range(offset, length);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    read_at(offset, bytes);
    return bytes;
}

std::string open_failure_text(const std::filesystem::path& path, int error_number) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::is_directory(status)) return std::generic_category().message(EISDIR);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) return "not a regular file";
    if (error_number == 0) return "the system gave no reason";
    return std::generic_category().message(error_number);
}

FileSource::FileSource(const std::filesystem::path& path) : name_(log::path_text(path, 4096)) {
    std::error_code ec;
    const auto file_size = std::filesystem::file_size(path, ec);
    // A FIFO or a device has no file size; saying so beats the system's "Operation not supported".
    if (ec) throw_format_error(name_, ": cannot get file size: ", open_failure_text(path, ec.value()));
    size_ = file_size;
    // Opening a stream need not set errno, so without this reset a stale value could be reported
    // as the reason.
    errno = 0;
    stream_.open(path, std::ios::in | std::ios::binary);
    if (!stream_.is_open())
        throw_format_error(name_, ": cannot open file for reading: ", open_failure_text(path, errno));
}

void FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    check_range(offset, out.size());
    if (out.empty()) return;
    // The cast to a signed stream offset below would turn such a value negative.
    if (offset >= (std::uint64_t{1} << 63))
        throw_format_error(name_, ": offset ", hex_text(offset), " exceeds the supported file position range");
    std::streamsize got = 0;
    {
        // Seek and read share one stream position, so another thread must not get between them.
        std::lock_guard lock(lock_);
        // An earlier failed read leaves error bits set, and seekg would then fail as well.
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        if (stream_) {
            stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
            got = stream_.gcount();
            if (stream_ && static_cast<std::size_t>(got) == out.size()) return;
        }
    }
    throw_format_error(name_, ": I/O error reading ", out.size(), " bytes at offset ", hex_text(offset), " (got ", got,
                       ")");
}

} // namespace vlm::formats
