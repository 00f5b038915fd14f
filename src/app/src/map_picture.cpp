/*
 * Renders a whole map into an image file on a worker thread. The job moves its input into the
 * thread and shares a small state with it: progress and cancel are atomics, and the result may be
 * read once done is set. The art and the file name are chosen by separate functions that do not
 * touch the job.
 */
#include <vlm/app/map_picture.hpp>

#include <ctime>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/render/full_map.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::app {

// Also used as the file extension by map_picture_path. Any other value counts as PNG.
std::string_view picture_format_name(content::ImageFormat format) {
    switch (format) {
    case content::ImageFormat::bmp:
        return "BMP";
    case content::ImageFormat::jpg:
        return "JPG";
    default:
        return "PNG";
    }
}

// Without art, without a scale above 1 or without a set at that scale the default choice is
// returned. The palette is copied, so the choice does not depend on the set's own.
PictureArt choose_picture_art(ArtSource* art, const formats::Palette& screen) {
    PictureArt chosen;
    if (!art) return chosen;
    const std::vector<int> offered = art->sprite_hd_scales();
    const std::int32_t best = render::full_map_hd_scale(offered);
    const render::HdSpriteSet* set = best > 1 ? art->hd_sprites(best) : nullptr;
    if (!set) return chosen;
    chosen.scale = best;
    chosen.hd = *set;
    chosen.hd_palette = set->palette ? *set->palette : screen;
    return chosen;
}

// Changes `input`: the HD palette pointer is set here, after the input has reached its final
// place, as a move would change the address of `hd_palette`.
PictureResult make_map_picture(PictureInput& input, std::atomic<int>& progress, const std::atomic<bool>& cancel) {
    PictureResult result;
    result.path = input.path;
    VLM_LOG_SCOPE("MapPicture", "file={} format={} scale={}", log::path_text(input.path),
                  picture_format_name(input.format), input.scale);
    if (!input.kit) {
        result.error = "no renderer available";
        return result;
    }
    // The worker reads nothing that belongs to the art: the HD set's palette is the input's own.
    if (input.hd) input.hd->palette = &input.hd_palette;
    // An exception leaving a thread's function would end the program, so each one becomes an error
    // text.
    try {
        render::MapRenderer renderer(input.kit->graphics, input.kit->tables);
        render::FullMapOptions options;
        options.view.code_base = 4;
        options.hd_sprites = input.hd ? &*input.hd : nullptr;
        options.hd_scale = input.scale;
        // Returning false asks the renderer to stop; a missing picture is then reported as
        // cancelled.
        options.progress = [&](int percent) {
            progress.exchange(percent);
            return !cancel.load();
        };
        const auto picture = render::render_full_map(renderer, input.map, input.palette, options);
        if (!picture) {
            result.error = "cancelled";
            return result;
        }
        result.width = picture->size.width;
        result.height = picture->size.height;
        if (!content::write_picture(input.path, input.format, static_cast<std::uint32_t>(result.width),
                                    static_cast<std::uint32_t>(result.height), picture->pixels)) {
            result.error = "the file could not be written";
            return result;
        }
        // Set only after the file has been written.
        progress.exchange(100);
        result.ok = true;
    } catch (const std::exception& e) {
        VLM_LOG("app", error, "map picture {}: {}", log::path_text(input.path), log::printable(e.what(), 4096));
        result.error = e.what();
    } catch (...) {
        VLM_LOG("app", error, "map picture {}: unknown error", log::path_text(input.path));
        result.error = "unknown error";
    }
    return result;
}

PictureJob::PictureJob(PictureInput input) : state_(std::make_shared<State>()) {
    // The thread holds its own share of the state.
    worker_ = std::thread([state = state_, input = std::move(input)]() mutable {
        PictureResult result = make_map_picture(input, state->progress, state->cancel);
        state->result = std::move(result);
        // Stored last, so whoever sees true can read the finished result.
        state->done.store(true);
    });
}

// Cancel comes before the join, which waits until the worker has ended.
PictureJob::~PictureJob() {
    state_->cancel.store(true);
    if (worker_.joinable()) worker_.join();
}

// Call this only once done is set. A second call gets an empty result.
PictureResult PictureJob::take_result() {
    return std::exchange(state_->result, PictureResult{});
}

std::string picture_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return "00000000-000000";
    // tm_year counts from 1900 and tm_mon from 0: 125 and 0 print as 202501.
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

std::filesystem::path map_picture_path(const std::filesystem::path& folder, std::string_view stamp,
                                       content::ImageFormat format) {
    const std::string_view ext = picture_format_name(format);
    // The first name has no number, the next ends in -2, and so on to -999; after that -x is used
    // without a check.
    for (int n = 1; n <= 999; ++n) {
        const std::string name =
            n == 1 ? fmt::format("R9MAP-{}.{}", stamp, ext) : fmt::format("R9MAP-{}-{}.{}", stamp, n, ext);
        const std::filesystem::path candidate = folder / name;
        std::error_code error;
        // symlink_status does not follow links, so a link with a missing target also counts as
        // taken.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
    }
    return folder / fmt::format("R9MAP-{}-x.{}", stamp, ext);
}

} // namespace vlm::app
