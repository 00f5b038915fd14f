#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <vlm/formats/palette.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::render {

/// The whole map as one picture is always this size.
inline constexpr Size full_map_size{4144, 1280};

struct FullMapOptions {
    MapViewState view;
    /// None draws the game's own sprites.
    const HdSpriteSet* hd_sprites = nullptr;
    /// Below 2: no HD.
    std::int32_t hd_scale = 1;
    /// Gets the percentage done; false cancels.
    std::function<bool(int)> progress;
};

/// The map at full size, level 15, not turned, drawn in bands of 96 rows; empty when cancelled.
/// The renderer is borrowed for the call: no other draw may use it meanwhile. Throws
/// std::invalid_argument when the HD canvas refuses the scale.
std::optional<Rgba32Image> render_full_map(MapRenderer& renderer, const world::MapData& map,
                                           const formats::Palette& palette, const FullMapOptions& options);

/// The largest of `scales` at which the HD picture stays within 64,000,000 pixels and 16384 a side; 1 for none.
std::int32_t full_map_hd_scale(std::span<const std::int32_t> scales);

struct SeasonPalette {
    std::string file;
    std::int32_t bank = 3;
    std::int32_t season = 0; ///< 0 spring, 1 summer, 2 autumn, 3 winter
    bool operator==(const SeasonPalette&) const = default;
};

/// The palette file and colour bank the game shows in a month (1..12, others wrap) at an hour.
SeasonPalette season_palette(std::int32_t month, std::int32_t hour, bool time_of_day);

} // namespace vlm::render
