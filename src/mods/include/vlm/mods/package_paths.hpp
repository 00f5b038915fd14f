#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::mods {

/// The limits every package read is held to; each test is strict, so a value equal to its limit
/// passes. Every caller uses the defaults.
struct PackageLimits {
    std::uint64_t max_entries = 10'000;         ///< zip directory entries, or a folder's files and folders
    std::uint64_t max_total_size = 536'870'912; ///< uncompressed bytes of all accepted files (512 MiB)
    std::uint64_t max_file_size = 134'217'728;  ///< uncompressed bytes of one file (128 MiB)
    std::uint64_t max_ratio = 100;              ///< uncompressed by compressed bytes, truncated
    std::uint64_t ratio_min_size = 65'536;      ///< the ratio is tested from this many bytes up
};

/// One problem of a package: where (a printable package path, "entry #N", or empty for the whole
/// package) and what. Collected, never thrown.
struct PackageError {
    std::string path;
    std::string message;

    /// "{path}: {message}", or the message alone for an empty path.
    std::string to_string() const;

    bool operator==(const PackageError&) const = default;
};

/// Problems that zip and folder packages report alike.
namespace package_msg {
inline constexpr std::string_view file_type_not_allowed =
    "file type not allowed (allowed: json lua png wav flac ogg txt md, LICENSE/README, and the original map file "
    "names inside maps/)";
inline constexpr std::string_view symbolic_link = "symbolic link (not allowed in mod packages)";
} // namespace package_msg

/// A folder package's problems with the limits: "more than N files and folders" and the total size's.
std::string too_many_entries(const PackageLimits& limits);
std::string total_size_over(const PackageLimits& limits);

/// The message of the first rule a package path breaks, or none for a valid path. Zip folder
/// entries are checked without their trailing '/'.
std::optional<std::string> check_package_path(std::string_view path);

/// Whether one path component names a Windows device (NUL, com7.png, Aux.tar.gz, ...).
bool is_windows_device_name(std::string_view component);

/// Whether a package may hold a file of this path: the allowed extensions, licence and readme
/// names, and the original map files below maps/.
bool is_allowed_file(std::string_view path);

/// Appends one error for each spelling of a path or path prefix that differs only in ASCII
/// letter case from one seen earlier in `paths`.
void check_case_collisions(std::span<const std::string_view> paths, std::vector<PackageError>& errors);
void check_case_collisions(std::span<const std::string> paths, std::vector<PackageError>& errors);

/// Bytes from a package made printable ASCII: other bytes and '\' become "\xNN"; long input is
/// cut after 255 characters with "...".
std::string display_name(std::string_view bytes);

/// A file-system path for messages: the folder as it is, the last component through
/// `display_name`.
std::string display_path(const std::filesystem::path& path);

/// The compression ratio test of zip entries and whole zips: true when `size` bytes stored in
/// `compressed` bytes stay within the limit (sizes below `ratio_min_size` always do).
bool ratio_within(std::uint64_t size, std::uint64_t compressed, const PackageLimits& limits);

/// "{quotient}:1", or "infinite" for no compressed bytes.
std::string ratio_text(std::uint64_t size, std::uint64_t compressed);

} // namespace vlm::mods
