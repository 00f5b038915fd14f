/*
 * Draws the whole map into one RGBA picture, in horizontal bands so that progress can be reported
 * and the work cancelled between them. With HD sprites and a scale of at least 2, the result is
 * composed from an HD canvas attached to the renderer for the duration of the call; otherwise it
 * is converted from the 8-bit framebuffer. Two helpers stand apart from the drawing: one picks the
 * largest HD scale that fits the limits, the other picks a palette file and bank from month and
 * hour.
 */
#include <vlm/render/full_map.hpp>

#include <vlm/core/log.hpp>
#include <vlm/render/hd_canvas.hpp>

namespace vlm::render {
namespace {

constexpr std::int32_t band_rows = 96;
constexpr Point full_map_origin{48, 200};
constexpr std::int64_t max_hd_pixels = 64'000'000;
constexpr int drawn_percent = 90;
constexpr int converted_percent = 95;

/// Takes the HD attachments off the renderer however the call ends.
struct HdAttachment {
    MapRenderer& renderer;
    ~HdAttachment() {
        renderer.hd_canvas = nullptr;
        renderer.hd_sprites = nullptr;
    }
};

enum Season : std::int32_t { spring = 0, summer = 1, autumn = 2, winter = 3 };

// clang-format off
//                                  hour: 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23
constexpr std::int8_t warm_banks[24]   = {7, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 5, 6, 6};
// Differs from warm_banks only at hours 21 and 22, which have 4 and 5 instead of 5 and 6.
constexpr std::int8_t autumn_banks[24] = {7, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 6};
constexpr std::int8_t winter_banks[24] = {7, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
// clang-format on

} // namespace

std::optional<Rgba32Image> render_full_map(MapRenderer& renderer, const world::MapData& map,
                                           const formats::Palette& palette, const FullMapOptions& options) {
    const std::int32_t s = options.hd_sprites && options.hd_scale >= 2 ? options.hd_scale : 1;
    VLM_LOG_SCOPE("FullMap", "{}x{} at {}x, hd art {}", full_map_size.width, full_map_size.height, s,
                  options.hd_sprites != nullptr);
    Framebuffer8 fb(full_map_size, 0);
    HdCanvas canvas;
    // Declared after canvas and so destroyed before it: the renderer loses its pointer while the
    // canvas still exists.
    const HdAttachment attachment{renderer};
    if (s > 1) {
        canvas.reset({0, 0, full_map_size.width, full_map_size.height}, s, 0);
        renderer.hd_canvas = &canvas;
        renderer.hd_sprites = options.hd_sprites;
    }
    MapViewport view;
    view.origin = full_map_origin;
    view.level = top_level;
    for (std::int32_t y = 0; y < full_map_size.height; y += band_rows) {
        // The last band is shorter when the height is not a multiple of band_rows; 200 rows would
        // be drawn as 96, 96 and 8.
        const std::int32_t rows = std::min(band_rows, full_map_size.height - y);
        view.screen = {0, y, full_map_size.width, rows};
        renderer.draw(fb, map, view, options.view);
        const int percent = (y + rows) * drawn_percent / full_map_size.height;
        // A callback that returns false cancels the picture; an empty callback is skipped.
        if (options.progress && !options.progress(percent)) {
            VLM_LOG("render", info, "full map picture cancelled at {} %", percent);
            return std::nullopt;
        }
    }
    Rgba32Image picture;
    if (s > 1) {
        // HD sprites may bring their own palette; without one the map's palette serves for both.
        const formats::Palette* base = options.hd_sprites->palette ? options.hd_sprites->palette : &palette;
        canvas.compose_all(palette, *base, {}, picture);
    } else {
        fb.to_rgba(palette, picture);
    }
    if (options.progress && !options.progress(converted_percent)) return std::nullopt;
    return picture;
}

// The order of the scales does not matter, and 1 is returned if none larger fits. The pixel count
// grows with the square of the scale, so both it and each side are checked.
std::int32_t full_map_hd_scale(std::span<const std::int32_t> scales) {
    std::int32_t best = 1;
    for (const std::int32_t c : scales) {
        const std::int64_t pixels = std::int64_t{full_map_size.width} * full_map_size.height * c * c;
        if (c > best && pixels <= max_hd_pixels && std::int64_t{full_map_size.width} * c <= max_framebuffer_side &&
            std::int64_t{full_map_size.height} * c <= max_framebuffer_side)
            best = c;
    }
    return best;
}

SeasonPalette season_palette(std::int32_t month, std::int32_t hour, bool time_of_day) {
    // Wraps any month into 1..12, also below zero: 0 becomes 12, 13 becomes 1 and -1 becomes 11.
    const std::int32_t m = ((month - 1) % 12 + 12) % 12 + 1;
    SeasonPalette result;
    // Winter appears at both ends because it spans the turn of the year, months 12, 1 and 2.
    result.season = m <= 2 ? winter : m <= 6 ? spring : m <= 9 ? summer : m <= 11 ? autumn : winter;
    result.file = result.season == autumn ? "PLT2.COL" : result.season == winter ? "PLT3.COL" : "PLT1.COL";
    if (time_of_day) {
        // The same wrapping for hours, so -1 is read as 23 and 24 as 0, which keeps the index
        // inside the tables.
        const auto h = static_cast<std::size_t>((hour % 24 + 24) % 24);
        result.bank = result.season == autumn   ? autumn_banks[h]
                      : result.season == winter ? winter_banks[h]
                                                : warm_banks[h];
    }
    return result;
}

} // namespace vlm::render
