#include <vlm/content/hd_art_files.hpp>
#include <vlm/content/png.hpp>
#include <vlm/content/replacement_checks.hpp>
#include <vlm/content/replacement_paths.hpp>
#include <vlm/content/vfs.hpp>

#include <algorithm>
#include <exception>

namespace vlm::content {

namespace {

constexpr std::uint64_t screen_pixels = 640 * 480;
constexpr const char* not_hd_path = "not an HD art path (expected hd/2x|3x|4x/pictures/<FILE>.png or "
                                    "hd/2x|3x|4x/sprites/T01..T08.X32/<0..63>.png)";

} // namespace

std::uint64_t hd_art_pixel_bound(int scale) {
    const auto s = static_cast<std::uint64_t>(std::max(scale, 1));
    return s * s * screen_pixels;
}

bool is_below_hd_folder(std::string_view path) {
    return upper_key(path.substr(0, 3)) == "HD/";
}

std::vector<HdArtProblem> check_hd_art_files(std::span<const std::string> paths, const PackageFileReader& read) {
    std::vector<HdArtProblem> problems;
    std::vector<std::uint8_t> bytes;
    for (const std::string& path : paths) {
        if (!is_below_hd_folder(path)) continue;
        const auto art = parse_hd_art_path(path);
        if (!art) {
            problems.push_back({path, not_hd_path});
            continue;
        }
        bytes.clear();
        if (const auto error = read(path, bytes)) {
            problems.push_back({path, *error});
            continue;
        }
        try {
            const PngImage png = read_png(bytes, "PNG", {0, 0, hd_art_pixel_bound(art->scale)});
            if (const auto reason =
                    check_hd_png(png, static_cast<unsigned>(art->scale), art->kind == HdArtKind::sprite))
                problems.push_back({path, *reason});
        } catch (const std::exception& error) {
            problems.push_back({path, error.what()});
        }
    }
    return problems;
}

} // namespace vlm::content
