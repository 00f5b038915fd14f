#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::content {

/// One HD art file of a package that would not be used: its path as stored and why.
struct HdArtProblem {
    std::string path;
    std::string message;
    bool operator==(const HdArtProblem&) const = default;
};

/// Reads one file of a package whole into the vector; the error text on failure. The HD check
/// calls it from several threads at once, each with a vector of its own.
using PackageFileReader =
    std::function<std::optional<std::string>(const std::string& path, std::vector<std::uint8_t>&)>;

/// The most pixels an HD picture at `scale` may have: the 640 x 480 screen at that scale
/// (a scale below 1 counts as 1).
std::uint64_t hd_art_pixel_bound(int scale);

/// Whether the package path lies below hd/ (in any letter case), where only HD art may be.
bool is_below_hd_folder(std::string_view path);

/// Checks every file of a package below hd/ (in any letter case), in the order given, before the
/// package is shipped: its path must follow the HD art layout, and its bytes must be a PNG within
/// the pixel bound of its scale that keeps the HD art rules. At most one problem per file; a bad
/// file never stops the walk. Large packages are checked on several threads; the problems come out
/// in the order of the paths all the same.
std::vector<HdArtProblem> check_hd_art_files(std::span<const std::string> paths, const PackageFileReader& read);

/// Gives the bytes of one file of a package as a view, the error text on failure: of bytes the
/// caller already holds, or of `scratch` once read into it, so that held bytes are never copied.
/// Called from several threads at once, each with a scratch vector of its own.
using PackageFileView = std::function<std::optional<std::string>(
    std::string_view path, std::vector<std::uint8_t>& scratch, std::span<const std::uint8_t>& bytes)>;

/// check_hd_art_files over files given as views, of `bytes` in all: threads are taken only for
/// megabytes of pictures, since a small picture is checked in less time than a thread is handed it.
std::vector<HdArtProblem> check_hd_art_files(std::span<const std::string_view> paths, const PackageFileView& view,
                                             std::uint64_t bytes);

} // namespace vlm::content
