#include <vlm/content/hd_art_files.hpp>
#include <vlm/content/png.hpp>
#include <vlm/content/replacement_checks.hpp>
#include <vlm/content/replacement_paths.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/core/work_pool.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>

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

namespace {

/// The problem of one file, if any; `scratch` is space the caller keeps between files. `view`
/// gives the file's bytes, called with the path as the caller holds it.
template <class Path, class View>
std::optional<HdArtProblem> check_one(const Path& path, const View& view, std::vector<std::uint8_t>& scratch) {
    if (!is_below_hd_folder(path)) return std::nullopt;
    const auto art = parse_hd_art_path(path);
    if (!art) return HdArtProblem{std::string(path), not_hd_path};
    scratch.clear();
    std::span<const std::uint8_t> bytes;
    if (const auto error = view(path, scratch, bytes)) return HdArtProblem{std::string(path), *error};
    try {
        const PngImage png = read_png(bytes, "PNG", {0, 0, hd_art_pixel_bound(art->scale)});
        if (const auto reason = check_hd_png(png, static_cast<unsigned>(art->scale), art->kind == HdArtKind::sprite))
            return HdArtProblem{std::string(path), *reason};
    } catch (const std::exception& error) {
        return HdArtProblem{std::string(path), error.what()};
    }
    return std::nullopt;
}

// Packages hold thousands of small pictures, each decoded in microseconds: the walk is split into
// runs of files, so that handing work to a thread costs little beside the work itself.
constexpr std::size_t files_per_run = 64;
// A thread is started for each this many bytes of pictures: milliseconds of inflating, which
// outweigh starting it and handing it its runs even on a busy machine, where a woken thread may
// wait for a processor.
constexpr std::uint64_t bytes_per_thread = 1024 * 1024;

template <class Path, class View>
std::vector<HdArtProblem> check_in_runs(std::span<const Path> paths, const View& view, std::size_t threads) {
    const std::size_t runs = (paths.size() + files_per_run - 1) / files_per_run;
    std::vector<HdArtProblem> problems;
    core::for_each_in_order<std::vector<HdArtProblem>>(
        runs, threads, [](std::size_t) {},
        [&](std::size_t run, const std::stop_token& stop) {
            std::vector<HdArtProblem> found;
            std::vector<std::uint8_t> scratch;
            const auto first = paths.begin() + static_cast<std::ptrdiff_t>(run * files_per_run);
            const auto end =
                paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), (run + 1) * files_per_run));
            for (auto path = first; path != end; ++path) {
                core::stop_point(stop);
                if (auto problem = check_one(*path, view, scratch)) found.push_back(std::move(*problem));
            }
            return found;
        },
        [&](std::size_t, core::Outcome<std::vector<HdArtProblem>>& outcome) {
            auto& found = outcome.get();
            problems.insert(problems.end(), std::make_move_iterator(found.begin()),
                            std::make_move_iterator(found.end()));
        });
    return problems;
}

} // namespace

std::vector<HdArtProblem> check_hd_art_files(std::span<const std::string> paths, const PackageFileReader& read) {
    const auto view = [&](const std::string& path, std::vector<std::uint8_t>& scratch,
                          std::span<const std::uint8_t>& bytes) -> std::optional<std::string> {
        auto error = read(path, scratch);
        bytes = scratch;
        return error;
    };
    return check_in_runs(paths, view, core::work_threads(paths.size(), files_per_run));
}

std::vector<HdArtProblem> check_hd_art_files(std::span<const std::string_view> paths, const PackageFileView& view,
                                             std::uint64_t bytes) {
    return check_in_runs(paths, view, core::work_threads(bytes, bytes_per_thread));
}

} // namespace vlm::content
