#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/app/session.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/satellite.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::app {

/// Where one map view's right panel lies.
struct RightPanelLayout {
    std::int32_t satellite_x = 0; ///< left edge of the satellite block
    std::int32_t buttons_x = 0;   ///< left edge of the button column
    std::int32_t stage = 3;       ///< the view's satellite stage
    bool wide_satellite = false;  ///< at stage 3 the satellite areas reach 144 pixels right, not 138
    bool fast_button_shift = false;
    bool picture_button = false; ///< views 1 and 2 get the picture area too
};

/// The panel's hit areas for view 0, 1 or 2, ended by an empty entry.
std::vector<ui::HitEntry> right_panel_hits(int view, const RightPanelLayout& layout);

/// Steps the satellite stage for the view-0 code of a stage button (147 smaller, 148 toggle,
/// 149 larger); true when the stage changed.
bool step_satellite_stage(std::int32_t& mode, std::int32_t& second_mode, std::uint16_t code);
/// The scroll step moved by `change`, kept within 1..99; false when it would have left them.
bool step_scroll_step(std::int32_t& step, std::int32_t change);
/// The scroll step's two digits left of `right_x`, the x just right of the panel.
void draw_scroll_step(ui::Canvas& canvas, const formats::BitmapFont& font, std::int32_t right_x, std::int32_t step);

/// The satellite table of the original program file, through the data-segment layout of its build
/// in `builds`; none when the file is too short for it.
std::optional<std::array<std::uint8_t, render::SatelliteMap::table_size>>
read_satellite_table(std::span<const std::uint8_t> program_file, std::span<const formats::ExeBuild> builds);

/// Where the third view, its panel, the second view and its panel end, from left to right.
struct ThreeViewSplit {
    std::int32_t third_map_right = 0;
    std::int32_t third_panel_right = 0;
    std::int32_t second_map_right = 0;
    std::int32_t second_panel_right = 0;
    bool operator==(const ThreeViewSplit&) const = default;
};
/// Empty when each of three views would get less than 320 pixels of map.
std::optional<ThreeViewSplit> three_view_split(std::int32_t left, std::int32_t main_right, std::int32_t second_panel,
                                               std::int32_t third_panel);

/// The camera origin (column, row) that puts the map position in the middle of the view; the
/// caller keeps it inside the camera bounds.
render::Point follow_origin(const render::Rect& view, std::int32_t height, std::int32_t zoom, render::Point position,
                            std::int32_t level);

/// What is drawn over one view's satellite, by XOR, so that drawing it again takes it away: the
/// frame of what the view shows and a marker that follows the pointer.
struct SatelliteOverlay {
    bool shown = false;
    render::SatelliteGeometry geometry;
    std::optional<render::BoxEdges> view_frame;
    render::BoxEdges marker;
    bool marker_shown = false;
    bool marker_in_bar = false;

    /// Draws the bar and the map rows, stores the bar's scroll in `window.extent`, and draws the frame.
    void draw(render::Framebuffer8& framebuffer, const render::SatelliteMap& satellite, const world::MapData& map,
              const render::SatelliteGeometry& at, GameSession::MapWindow& window, render::Point camera,
              const render::Rect& view);
    /// Moves the view frame; nothing when it stays.
    void track_view(render::Framebuffer8& framebuffer, render::Point camera, std::int32_t scroll, std::int32_t zoom,
                    const render::Rect& view);
    /// Moves the pointer marker; without a pointer (or one outside the satellite) it goes. True when
    /// it changed.
    bool track_pointer(render::Framebuffer8& framebuffer, std::optional<render::Point> pointer, std::int32_t zoom,
                       const render::Rect& view, const render::SatelliteMap* bar);
    void xor_marker(render::Framebuffer8& framebuffer) const;
    void hide_marker(render::Framebuffer8& framebuffer);

private:
    void xor_frame(render::Framebuffer8& framebuffer, const render::BoxEdges& frame) const;
};

} // namespace vlm::app
