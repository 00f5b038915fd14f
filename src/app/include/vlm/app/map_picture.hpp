#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <vlm/app/art_source.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/content/picture_export.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::app {

/// Everything a map picture is made from, filled on the main thread and then owned by the worker
/// alone, so that the game goes on meanwhile without sharing anything it changes.
struct PictureInput {
    std::shared_ptr<const MapRenderKit> kit;
    world::MapData map;
    formats::Palette palette;
    std::optional<render::HdSpriteSet> hd;
    formats::Palette hd_palette{};
    int scale = 1;
    content::ImageFormat format = content::ImageFormat::png;
    std::filesystem::path path;
};

struct PictureResult {
    bool ok = false;
    std::filesystem::path path;
    std::string error; ///< why no file was written; empty when `ok`
    int width = 0;
    int height = 0;
};

/// "BMP", "PNG" or "JPG".
std::string_view picture_format_name(content::ImageFormat format);

/// The art a map picture is drawn with: a copy of the HD sprite set and its scale, or the
/// original art at scale 1.
struct PictureArt {
    std::int32_t scale = 1;
    std::optional<render::HdSpriteSet> hd;
    /// The set's own palette, else the screen's; all zero without HD art.
    formats::Palette hd_palette{};
};
/// The largest HD scale the art offers at which the whole map stays within the picture limits,
/// when the art has sprites for it; else the original art. `art` may be null.
PictureArt choose_picture_art(ArtSource* art, const formats::Palette& screen);

/// Draws the whole map with grid lines and writes it; stores its progress 0..100 and stops once
/// `cancel` is set. Never throws: every failure is in the result.
PictureResult make_map_picture(PictureInput& input, std::atomic<int>& progress, const std::atomic<bool>& cancel);

/// One map picture made on a worker thread. Destroying a running job cancels it and waits; a file
/// being written is finished first.
class PictureJob {
public:
    /// Throws std::system_error when no thread can be started.
    explicit PictureJob(PictureInput input);
    ~PictureJob();
    PictureJob(const PictureJob&) = delete;
    PictureJob& operator=(const PictureJob&) = delete;

    int progress() const { return state_->progress.load(); }
    bool done() const { return state_->done.load(); }
    /// Only once `done()`.
    PictureResult take_result();

private:
    struct State {
        std::atomic<int> progress{0};
        std::atomic<bool> done{false};
        std::atomic<bool> cancel{false};
        PictureResult result;
    };
    std::shared_ptr<State> state_;
    std::thread worker_;
};

/// The time in local time to the second: "YYYYMMDD-hhmmss".
std::string picture_stamp(std::chrono::system_clock::time_point when);
/// The first free "R9MAP-{stamp}.{EXT}", then "R9MAP-{stamp}-2.{EXT}" up to -999, in `folder`;
/// when all are taken "R9MAP-{stamp}-x.{EXT}", which the new picture replaces.
std::filesystem::path map_picture_path(const std::filesystem::path& folder, std::string_view stamp,
                                       content::ImageFormat format);

} // namespace vlm::app
