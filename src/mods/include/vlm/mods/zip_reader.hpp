#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/mods/package_paths.hpp>

struct zip; // libzip's archive handle

namespace vlm::mods {

/// One accepted file entry of a zip: its stored name (a valid package path), its position in the
/// central directory, its declared sizes and CRC-32, and whether it is deflated (else stored).
struct ZipEntry {
    std::string name;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    bool deflated = false;
};

/// A read-only view of one zip package. Opening checks the whole directory against the limits
/// and path rules before a byte is decompressed, and keeps the acceptable file entries sorted by
/// name; reading an entry streams it and holds it to its declared size. Problems are appended to
/// the caller's list, never thrown. Used by one thread at a time.
class ZipArchive {
public:
    /// Receives an entry's bytes chunk by chunk.
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    /// Fills `out` with the zip's bytes at `offset`; false when they cannot all be read.
    using ByteReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

    ZipArchive() = default;
    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    static ZipArchive open_file(const std::filesystem::path& path, const PackageLimits& limits,
                                std::vector<PackageError>& errors);
    /// The bytes are not copied: they must outlive the archive.
    static ZipArchive open_memory(std::span<const std::uint8_t> data, const PackageLimits& limits,
                                  std::vector<PackageError>& errors);
    /// Takes over a handle that libzip opened; `archive_size` is the whole zip's size in bytes.
    /// Names are checked as stored. libzip shows a NUL byte of a stored name as a space, so a name
    /// with a space is looked up in the central directory through `zip_bytes`; without a reader
    /// such a name is taken as libzip shows it.
    static ZipArchive open_checked(::zip* handle, std::uint64_t archive_size, const PackageLimits& limits,
                                   std::vector<PackageError>& errors, const ByteReader& zip_bytes = {});

    bool is_open() const { return handle_ != nullptr; }
    /// The accepted file entries, ascending by name (bytewise); names are unique.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    /// The entry of exactly this name (case-sensitive), or null.
    const ZipEntry* find(std::string_view name) const;

    /// Streams the entry into the sink, which never receives more than the declared size; the
    /// problem's text, or none. Chunks passed before a problem stay passed.
    std::optional<std::string> read(const ZipEntry& entry, const Sink& sink) const;
    /// The whole entry into `out` (cleared first); after a problem `out` holds what was read.
    std::optional<std::string> read_all(const ZipEntry& entry, std::vector<std::uint8_t>& out) const;

private:
    void discard() noexcept;

    ::zip* handle_ = nullptr;
    std::vector<ZipEntry> entries_;
    /// The zip's bytes when `open_file` read it into memory; libzip reads from them.
    std::vector<std::uint8_t> owned_bytes_;
};

} // namespace vlm::mods
