#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/format_error.hpp>

namespace vlm::formats {

/// A read-only, random-access run of bytes with a known size and a name for messages.
/// Every reader of original files and images takes one; sources are shared between threads.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual const std::string& name() const = 0;
    /// Fills the whole span with the bytes at `offset`, or throws FormatError.
    virtual void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;

    /// Throws the range message unless [offset, offset + length) lies inside the source.
    void check_range(std::uint64_t offset, std::uint64_t length) const;
    /// Throws "{name}: {size} bytes, more than the limit of {limit}" for a source larger than the
    /// limit: a file of a known small size is refused from its size before it is read whole.
    void check_size_limit(std::uint64_t limit) const;
    std::vector<std::uint8_t> read_bytes(std::uint64_t offset, std::uint64_t length) const;
};

/// Bytes already in memory; the bytes must outlive the source.
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes, std::string name)
        : bytes_(bytes), name_(std::move(name)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& name() const override { return name_; }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
    std::string name_;
};

/// Why the file at `path` could not be opened, for the end of a message: "not a regular file" when the
/// path names a FIFO, a device or a socket, the system's text for EISDIR when it names a folder, else
/// the system's text for `error_number` (errno after the failed open). Called with 0 before an open,
/// it tells why something that exists is not a file to open (a FIFO would block the open).
std::string open_failure_text(const std::filesystem::path& path, int error_number);

/// A file on disk. The size is taken once; reads are serialised by the source's own mutex.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path);

    std::uint64_t size() const override { return size_; }
    const std::string& name() const override { return name_; }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::string name_;
    std::uint64_t size_ = 0;
    mutable std::mutex lock_;
    mutable std::ifstream stream_;
};

} // namespace vlm::formats
