#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/overlay_helpers.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/canvas.hpp>

namespace vlm::app {

class GameSession;

/// The overlay of one map view: the kind it shows, the grid computed for it and the tint cache
/// that blends the grid over the drawn view.
struct MapOverlay {
    render::OverlayKind kind = render::OverlayKind::none;
    render::OverlayGrid grid;
    render::OverlayTint painter;
    bool valid = false;
    std::uint64_t stamp = 0;
    std::optional<StationRef> station;
    bool single_station = false;
    std::uint64_t refreshes = 0;

    /// A different kind makes the grid stale.
    void set_kind(render::OverlayKind next);
    /// none, land value, population, demand, catchment, material, none ...
    render::OverlayKind cycle() noexcept;
    /// Brings the grid up to date for the session's game hour and the station (catchment only);
    /// true when the grid changed. A valid `other` of the same kind, hour and station is copied
    /// instead of computing the grid again.
    bool refresh(const GameSession& session, std::optional<StationRef> station, const MapOverlay* other);
    /// What a grid is computed at: the session and its game hour.
    static std::uint64_t stamp_of(const GameSession& session);
    /// Blends a valid grid of a kind that is on over the view's pixels; the number of pixels that
    /// changed, 0 (nothing drawn) when off or not computed yet.
    std::uint64_t draw(render::Framebuffer8& framebuffer, const render::MapViewport& viewport,
                       std::span<const std::uint8_t> heights, std::span<const std::uint8_t, 768> palette);
};

/// The legend of an overlay: title, subtitle, the ends of the colour scale (none when `low` is
/// empty) and lines for single grid values.
struct OverlayLegend {
    struct Entry {
        int value = 0;
        std::string text;
        bool operator==(const Entry&) const = default;
    };
    std::string title;
    std::string subtitle;
    std::string low;
    std::string high;
    std::vector<Entry> entries;
    bool operator==(const OverlayLegend&) const = default;
};

/// "none", "land_value", "population", "demand", "catchment", "material"; above 5 as 5.
std::string_view overlay_kind_name(render::OverlayKind kind);
/// The overlay menu's and the legend's word, in UTF-8.
std::string_view overlay_title(render::OverlayKind kind, bool english);
/// 7 rows of 8 characters: "." clear, "#" frame, "a".."e" the levels, "B", "C", "O", "Y" fixed colours.
/// The land value icon shows the currency of the game's currency id (1 dollar, 2 pound, else DM).
std::array<std::string_view, 7> overlay_icon(render::OverlayKind kind, int currency);

// Each computation resets the grid to its kind and fills it.
void compute_land_value(const sim::transport::Network& network, render::OverlayGrid& grid);
void compute_population(const sim::transport::Network& network, render::OverlayGrid& grid);
void compute_demand(const sim::transport::Network& network, const sim::GameState& state, render::OverlayGrid& grid);
void compute_catchment(const sim::transport::Network& network, std::optional<StationRef> station,
                       render::OverlayGrid& grid);
void compute_material(const sim::transport::Network& network, const sim::city::City* city, render::OverlayGrid& grid);

/// How far a train's passengers reach beside the platform: the longest train on the map.
int train_reach(const sim::transport::Network& network);
/// Marks one station or bus stop with its freight area; nothing for a row that is not in use.
void mark_station_catchment(const sim::transport::Network& network, StationRef station, int reach,
                            render::OverlayGrid& grid);

OverlayLegend overlay_legend(render::OverlayKind kind, bool english, bool single_station);
/// Draws the legend box with its top-left corner at `origin` (or only measures it) and returns its size.
render::Size draw_overlay_legend(ui::Canvas& canvas, const formats::BitmapFont& font,
                                 std::span<const std::uint8_t, 768> palette, render::Point origin,
                                 render::OverlayKind kind, bool english, bool single_station, bool measure_only);

std::uint8_t nearest_palette_index(std::span<const std::uint8_t, 768> palette, render::Rgb rgb);
/// The narrow map font's width: 3 pixels a blank, 6 every other byte.
int legend_text_width(std::string_view text);
/// Sets the 64 cells of 8 x 8 block `block` (0..255).
void fill_block(render::OverlayGrid& grid, int block, std::uint8_t value);
/// Raises the cells of the 8 x 8 block holding (x, y) to at least `value`; nothing off the map.
void raise_block(render::OverlayGrid& grid, int x, int y, std::uint8_t value);

} // namespace vlm::app
