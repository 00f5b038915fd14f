#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/mods/manifest.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/mods/package_paths.hpp>

namespace vlm::mods {

/// How a package is read: the limits, the original-file guard (or none), a flag that stops
/// reading a zip before its next entry (or none), and which files' bytes to keep (none when
/// `keep_bytes_of` is null).
struct PackageOptions {
    PackageLimits limits;
    const OriginalFiles* originals = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    /// Files whose bytes the read keeps in `Package::kept_bytes` as it streams and hashes them, so
    /// that a check that runs right after the read need not read them again; at most
    /// `keep_bytes_cap` bytes in all, files beyond that are not kept.
    bool (*keep_bytes_of)(std::string_view name) = nullptr;
    std::uint64_t keep_bytes_cap = 0;
};

enum class PackageKind : std::uint8_t { folder = 0, zip = 1 };

/// One file of a package: its path inside the package (UTF-8, '/' separators), size and SHA-256
/// in lower-case hex.
struct PackageFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const PackageFile&) const = default;
};

namespace detail {
struct KeptZip;
}

/// The bytes of some files of a package, all in one buffer with their names, so that keeping
/// thousands of small files costs no allocation per file and looking one up touches little memory.
/// A file's bytes come in pieces between `open` and `close` (or `drop`, which forgets them);
/// `find` answers once `sort` has run after the last file.
class KeptBytes {
public:
    void open(std::string_view name);
    void append(std::span<const std::uint8_t> piece) { bytes_.insert(bytes_.end(), piece.begin(), piece.end()); }
    void close();
    void drop();
    /// Room for files of `bytes` bytes and `name_bytes` bytes of names in all.
    void reserve(std::uint64_t bytes, std::uint64_t name_bytes);
    /// Puts the files in name order, which `find` needs.
    void sort();

    /// The bytes of the file of exactly this name, or none.
    std::optional<std::span<const std::uint8_t>> find(std::string_view name) const;
    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    /// The name and bytes of the i-th file, in name order once sorted.
    std::string_view name(std::size_t i) const { return {names_.data() + files_[i].name_at, files_[i].name_size}; }
    std::span<const std::uint8_t> bytes(std::size_t i) const {
        return {bytes_.data() + files_[i].at, static_cast<std::size_t>(files_[i].size)};
    }

private:
    struct File {
        std::size_t name_at = 0, name_size = 0, at = 0;
        std::uint64_t size = 0;
    };
    std::string names_;
    std::vector<std::uint8_t> bytes_;
    std::vector<File> files_;
    std::optional<File> open_;
};

/// One mod package as it was read: every file with its digest, the manifest, the package hash and
/// every problem found. Usable exactly when it has a manifest and no errors.
struct Package {
    std::filesystem::path path;
    PackageKind kind = PackageKind::folder;
    std::optional<ModManifest> manifest;
    std::vector<PackageFile> files; ///< ascending by name once the package is finished
    std::string hash;               ///< empty when the package was not finished
    std::vector<PackageError> errors;
    /// A zip package's checked archive, kept open while the file keeps its size, time and identity
    /// (for at most 64 zips at once); shared by the copies of the package.
    std::shared_ptr<detail::KeptZip> kept_zip;
    /// The bytes of the recorded files that `PackageOptions::keep_bytes_of` chose, by name: the
    /// very bytes whose digest is in `files`.
    KeptBytes kept_bytes;

    bool usable() const { return errors.empty() && manifest.has_value(); }
    /// "'id' version (path)" with a manifest, "(path)" without.
    std::string label() const;
    /// The file of exactly this name (case-sensitive), or null.
    const PackageFile* find_file(std::string_view name) const;
};

/// Reads a folder or ".zip" package; every problem goes into the package, nothing is thrown.
Package read_package(const std::filesystem::path& path, const PackageOptions& options);
/// Reads a zip held in memory as the package `path`; the bytes need to live only during the call.
Package read_zip_package(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                         const PackageOptions& options);
/// Reads one file of a package into `out`, checked against the digest recorded when the package
/// was read; the problem's text, or none.
std::optional<std::string> read_package_file(const Package& package, std::string_view name,
                                             std::vector<std::uint8_t>& out, const PackageLimits& limits);

/// Whether the path's extension is ".zip" in any ASCII letter case.
bool has_zip_extension(const std::filesystem::path& path);

} // namespace vlm::mods
