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

/// How a package is read: the limits, the original-file guard (or none) and a flag that stops
/// reading a zip before its next entry (or none).
struct PackageOptions {
    PackageLimits limits;
    const OriginalFiles* originals = nullptr;
    const std::atomic<bool>* cancel = nullptr;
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
