/*
 * Connects the HD art check to mod packages. One function sets the package options so that bytes
 * of files below the HD folder are kept up to a cap; the other runs the content check over a
 * package's files, taking kept bytes where they exist and reading the file otherwise.
 */
#include <vlm/mods/hd_art.hpp>

#include <string>
#include <string_view>

#include <vlm/content/hd_art_files.hpp>

namespace vlm::mods {

void keep_hd_art_bytes(PackageOptions& options) {
    options.keep_bytes_of = [](std::string_view name) { return content::is_below_hd_folder(name); };
    options.keep_bytes_cap = hd_art_kept_bytes_cap;
}

std::vector<PackageError> check_hd_art_path(const Package& package, const PackageLimits& limits) {
    std::vector<std::string_view> paths;
    paths.reserve(package.files.size());
    std::uint64_t total = 0;
    for (const auto& file : package.files) {
        paths.push_back(file.name);
        // Every path goes to the check, but only files below the HD folder count toward the size
        // total.
        if (content::is_below_hd_folder(file.name)) total += file.size;
    }
    const auto problems = content::check_hd_art_files(
        paths,
        [&](std::string_view path, std::vector<std::uint8_t>& scratch,
            std::span<const std::uint8_t>& bytes) -> std::optional<std::string> {
            if (const auto kept = package.kept_bytes.find(path)) {
                bytes = *kept;
                return std::nullopt;
            }
            auto error = read_package_file(package, path, scratch, limits);
            // The result views the caller's scratch buffer, so it holds only until that buffer
            // changes.
            bytes = scratch;
            return error;
        },
        total);
    std::vector<PackageError> out;
    out.reserve(problems.size());
    for (const auto& problem : problems)
        out.push_back({problem.path, problem.message});
    return out;
}

} // namespace vlm::mods
