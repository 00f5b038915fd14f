#include <vlm/mods/hd_art.hpp>

#include <string>

#include <vlm/content/hd_art_files.hpp>

namespace vlm::mods {

std::vector<PackageError> check_hd_art_path(const Package& package, const PackageLimits& limits) {
    std::vector<std::string> paths;
    paths.reserve(package.files.size());
    for (const auto& file : package.files)
        paths.push_back(file.name);
    const auto problems =
        content::check_hd_art_files(paths, [&](const std::string& path, std::vector<std::uint8_t>& out) {
            return read_package_file(package, path, out, limits);
        });
    std::vector<PackageError> out;
    out.reserve(problems.size());
    for (const auto& problem : problems)
        out.push_back({problem.path, problem.message});
    return out;
}

} // namespace vlm::mods
