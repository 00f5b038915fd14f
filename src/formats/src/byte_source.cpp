#include <vlm/formats/byte_source.hpp>

#include <system_error>

#include <vlm/core/log.hpp>

namespace vlm::formats {

std::string hex_text(std::uint64_t value) {
    char buffer[24];
    return std::string(log::hex_digits(value, buffer));
}

void ByteSource::check_range(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t n = size();
    // Written so that offset + length never has to be formed, which could wrap.
    if (offset > n || n - offset < length)
        throw_format_error(name(), ": read of ", length, " bytes at offset ", hex_text(offset),
                           " is outside the data (size ", n, ")");
}

std::vector<std::uint8_t> ByteSource::read_bytes(std::uint64_t offset, std::uint64_t length) const {
    check_range(offset, length);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    read_at(offset, bytes);
    return bytes;
}

FileSource::FileSource(const std::filesystem::path& path) : name_(path.string()) {
    std::error_code ec;
    const auto file_size = std::filesystem::file_size(path, ec);
    if (ec) throw_format_error(name_, ": cannot get file size: ", ec.message());
    size_ = file_size;
    stream_.open(path, std::ios::in | std::ios::binary);
    if (!stream_.is_open()) throw_format_error(name_, ": cannot open file for reading");
}

void FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    check_range(offset, out.size());
    if (out.empty()) return;
    if (offset >= (std::uint64_t{1} << 63))
        throw_format_error(name_, ": offset ", hex_text(offset), " exceeds the supported file position range");
    std::streamsize got = 0;
    {
        std::lock_guard lock(lock_);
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
