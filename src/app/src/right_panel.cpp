/*
 * Supplies the geometry and drawing of the right panel: its clickable areas, the satellite stage
 * and scroll step, the split into three views, and the outlines laid over the satellite map. The
 * overlay paints its view frame and pointer marker by XOR, so painting the same outline again
 * removes it. It therefore remembers which outlines are on the screen and erases the old one
 * before it paints the next. draw() has to come first, as it stores the geometry the tracking
 * methods use; until then they change nothing.
 */
#include <vlm/app/right_panel.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include <vlm/core/log.hpp>
#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::app {

namespace {

// One rectangle serves three views that differ only in the code it reports. The x values are
// offsets from a base column, the y values are used as they stand.
struct PanelArea {
    std::array<std::uint16_t, 3> codes; ///< views 0, 1, 2
    bool buttons;                       ///< relative to the button column, else to the satellite
    std::int32_t x0, y0, x1, y1;        ///< x1 < 0: the satellite's right end
    std::uint16_t flags;
};

// Stands in x1 for a right edge that depends on the satellite's stage; no fixed x1 in the table is
// negative.
constexpr std::int32_t satellite_end = -1;

// clang-format off
constexpr std::array<PanelArea, 22> panel_areas = {{
    {{147, 200, 1939}, false, 2,  22,  16,            44,  12},
    {{148, 201, 1940}, false, 2,  45,  16,            130, 12},
    {{149, 202, 1941}, false, 2,  131, 16,            153, 12},
    {{157, 210, 1949}, false, 18, 23,  satellite_end, 143, 0},
    {{158, 229, 1950}, false, 18, 145, satellite_end, 152, 0},
    {{55,  217, 1847}, true,  7,  184, 16,            206, 12},
    {{56,  218, 1848}, true,  19, 184, 28,            206, 12},
    {{57,  219, 1849}, true,  32, 184, 41,            206, 12},
    {{52,  214, 1844}, true,  7,  209, 16,            230, 12},
    {{54,  216, 1846}, true,  32, 209, 41,            230, 12},
    {{49,  211, 1841}, true,  7,  233, 16,            253, 12},
    {{50,  212, 1842}, true,  19, 233, 28,            253, 12},
    {{51,  213, 1843}, true,  32, 233, 41,            253, 12},
    {{150, 203, 1942}, true,  6,  358, 22,            374, 12},
    {{151, 204, 1943}, true,  6,  376, 22,            392, 12},
    {{152, 205, 1944}, true,  6,  394, 22,            410, 12},
    {{153, 206, 1945}, true,  6,  412, 22,            428, 12},
    {{154, 207, 1946}, true,  26, 367, 40,            383, 12},
    {{155, 208, 1947}, true,  26, 385, 40,            401, 12},
    {{156, 209, 1948}, true,  25, 403, 40,            419, 12},
    {{230, 232, 2022}, true,  6,  280, 21,            294, 12},
    {{231, 233, 2023}, true,  25, 280, 40,            294, 12},
}};
// Kept out of the table because it is added on a condition.
constexpr PanelArea picture_area = {{66, 66, 66}, true, 6, 329, 40, 343, 11};
// clang-format on

constexpr std::uint16_t fast_code_view0 = 156;
constexpr std::uint8_t frame_mask = 15;
// Must differ from no call to the next: an outline disappears only if it is XORed with the mask
// that drew it. A pixel of 127 becomes 192 under 191, and 127 again the second time.
constexpr std::uint8_t map_marker_mask = 191;

render::BoxEdges map_edges(const render::SatelliteGeometry& g) {
    return {g.left, g.top, g.right, g.bottom};
}
render::BoxEdges bar_edges(const render::SatelliteGeometry& g) {
    return {g.left, g.bar_top, g.right, g.bar_bottom};
}

} // namespace

// Lists the areas in table order and closes with a default entry, which is why the reserve is two
// above the table size: one for the picture button, one for that entry.
std::vector<ui::HitEntry> right_panel_hits(int view, const RightPanelLayout& layout) {
    const auto v = static_cast<std::size_t>(std::clamp(view, 0, 2));
    const std::int32_t stage = std::clamp(layout.stage, 1, 3);
    static constexpr std::array<std::int32_t, 3> widths = {35, 75, 138};
    // Stages 1, 2 and 3 are 35, 75 and 138 wide; the wide satellite turns the 138 into 144.
    const std::int32_t right =
        layout.wide_satellite && layout.stage == 3 ? 144 : widths[static_cast<std::size_t>(stage - 1)];
    std::vector<ui::HitEntry> hits;
    hits.reserve(panel_areas.size() + 2);
    const auto add = [&](const PanelArea& a) {
        const std::int32_t base = a.buttons ? layout.buttons_x : layout.satellite_x;
        std::int32_t x0 = a.x0;
        // The button is recognised by its view 0 code in every view. Only the left edge moves, so
        // the area gets one column narrower.
        if (a.codes[0] == fast_code_view0 && layout.fast_button_shift) ++x0;
        const std::int32_t x1 = a.x1 == satellite_end ? right : a.x1;
        hits.push_back(ui::HitEntry::area(ui::HitKind::rect, a.codes[v], base + x0, a.y0, base + x1, a.y1, a.flags));
    };
    for (const PanelArea& a : panel_areas)
        add(a);
    if (v == 0 || layout.picture_button) add(picture_area);
    hits.push_back(ui::HitEntry{});
    return hits;
}

// Code 149 enlarges, 147 shrinks, and 148 switches between stage 1 and the remembered second_mode.
// From mode 2, code 148 gives 1 and leaves second_mode at 2, so the next 148 returns to 2. The
// result tells whether mode changed.
bool step_satellite_stage(std::int32_t& mode, std::int32_t& second_mode, std::uint16_t code) {
    const std::int32_t before = mode;
    if (code == 149) {
        if (mode >= 3) return false;
        second_mode = ++mode;
        return true;
    }
    if (code == 147) {
        if (mode <= 1) return false;
        second_mode = --mode;
        return true;
    }
    if (code != 148) return false;
    // A remembered stage of 1 would make the switch do nothing, so 3 is taken instead.
    mode = mode == 1 ? (second_mode == 1 ? 3 : second_mode) : 1;
    return mode != before;
}

// The sum is made in 64 bits so that it cannot overflow. False means the wanted value lay outside
// 1 to 99: 95 plus 10 stores 99 and returns false.
bool step_scroll_step(std::int32_t& step, std::int32_t change) {
    const std::int64_t next = std::int64_t{step} + change;
    step = static_cast<std::int32_t>(std::clamp<std::int64_t>(next, 1, 99));
    return next >= 1 && next <= 99;
}

void draw_scroll_step(ui::Canvas& canvas, const formats::BitmapFont& font, std::int32_t right_x, std::int32_t step) {
    canvas.fill_rect(right_x - 28, 300, right_x - 14, 312, 12);
    const std::string text = std::to_string(std::clamp(step, 0, 99));
    const auto rows = static_cast<std::int32_t>(std::min<std::uint32_t>(font.cell_height(), 14));
    // Counts digits from the right, so 7 gives '7' for position 0 and a blank for position 1.
    const auto at = [&](std::size_t back) -> std::uint8_t {
        return text.size() > back ? static_cast<std::uint8_t>(text[text.size() - 1 - back]) : std::uint8_t{' '};
    };
    canvas.draw_glyph(font, at(0), right_x - 20, 299, 12, rows, 0);
    canvas.draw_glyph(font, at(1), right_x - 28, 299, 12, rows, 0);
}

std::optional<std::array<std::uint8_t, render::SatelliteMap::table_size>>
read_satellite_table(std::span<const std::uint8_t> program_file, std::span<const formats::ExeBuild> builds) {
    // An unknown build falls back to the reference layout.
    const formats::ExeLayout* found = formats::find_exe_build(program_file, builds);
    const formats::ExeDgroup dgroup(program_file, found != nullptr ? *found : formats::reference_layout());
    try {
        const std::uint64_t at = dgroup.bytes(render::SatelliteMap::table_offset, render::SatelliteMap::table_size);
        std::array<std::uint8_t, render::SatelliteMap::table_size> table{};
        // copy_n checks no bounds; the position from bytes() must have table_size bytes of the
        // file behind it.
        std::copy_n(program_file.begin() + static_cast<std::ptrdiff_t>(at), table.size(), table.begin());
        return table;
    } catch (const std::exception& e) {
        VLM_LOG("app", warn, "no satellite table in the program file: {}", log::printable(e.what(), 4096));
        return std::nullopt;
    }
}

// Lays out view, third panel, view, second panel, view, and returns the four inner edges. With
// left 0, main_right 1400 and panels of 150, w is 366 and the edges are 366, 516, 882 and 1032.
// The division can leave up to two columns over at the right. Views narrower than 320 give no
// split.
std::optional<ThreeViewSplit> three_view_split(std::int32_t left, std::int32_t main_right, std::int32_t second_panel,
                                               std::int32_t third_panel) {
    const std::int64_t w = (std::int64_t{main_right} - left - second_panel - third_panel) / 3;
    if (w < 320) return std::nullopt;
    const auto at = [](std::int64_t x) { return static_cast<std::int32_t>(x); };
    return ThreeViewSplit{at(left + w), at(left + w + third_panel), at(left + 2 * w + third_panel),
                          at(left + 2 * w + third_panel + second_panel)};
}

// Finds the map origin that puts position in the middle of the view. Position (50, 80) at level 3,
// zoom 1, in a 640 by 480 view at x 0 gives column 50 - 1 + 1 - 10 = 40 and row 80 - 6 - 30 = 44.
// The pixel sizes are divided before zoom is applied, so parts of a cell are dropped first.
render::Point follow_origin(const render::Rect& view, std::int32_t height, std::int32_t zoom, render::Point position,
                            std::int32_t level) {
    const std::int64_t z = zoom;
    const std::int64_t column = std::int64_t{position.x} - 1 + z * ((32 - std::int64_t{view.x}) / 32) -
                                (z * (std::int64_t{view.width} / 32)) / 2;
    const std::int64_t row = std::int64_t{position.y} - 2 * (level & 15) - (z * (std::int64_t{height} / 8)) / 2;
    return {static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)};
}

void SatelliteOverlay::xor_frame(render::Framebuffer8& framebuffer, const render::BoxEdges& frame) const {
    render::xor_outline(framebuffer, map_edges(geometry), frame, frame_mask);
}

void SatelliteOverlay::draw(render::Framebuffer8& framebuffer, const render::SatelliteMap& satellite,
                            const world::MapData& map, const render::SatelliteGeometry& at,
                            GameSession::MapWindow& window, render::Point camera, const render::Rect& view) {
    // The strip may end a column or two left of the area the frame and the marker are clipped to;
    // what of them lies there is taken away first, or it would stay as a line beside the new ones.
    if (shown && geometry == at && geometry.strip_right() < geometry.right) {
        const render::BoxEdges uncovered{geometry.strip_right() + 1, geometry.top, geometry.right, geometry.bottom};
        if (view_frame) render::xor_outline(framebuffer, uncovered, *view_frame, frame_mask);
        if (marker_shown && !marker_in_bar) render::xor_outline(framebuffer, uncovered, marker, map_marker_mask);
    }
    geometry = at;
    // draw_bar() returns the extent to use from here on; the strip and the frame below must be
    // drawn with that value to agree with the bar.
    window.extent = satellite.draw_bar(framebuffer, geometry, window.extent);
    satellite.draw_strip(framebuffer, map, geometry, window.extent, 6, 127);
    view_frame = geometry.view_marker(window.extent, camera, view, window.zoom);
    xor_frame(framebuffer, *view_frame);
    // The old marker is only forgotten here, as a further XOR over the repainted map would draw it
    // again.
    marker_shown = false;
    shown = true;
}

void SatelliteOverlay::track_view(render::Framebuffer8& framebuffer, render::Point camera, std::int32_t scroll,
                                  std::int32_t zoom, const render::Rect& view) {
    if (!shown) return;
    const render::BoxEdges frame = geometry.view_marker(scroll, camera, view, zoom);
    // An unchanged frame is left alone; otherwise the old one is XORed away before the new one is
    // stored.
    if (view_frame && *view_frame == frame) return;
    if (view_frame) xor_frame(framebuffer, *view_frame);
    xor_frame(framebuffer, frame);
    view_frame = frame;
}

// Moves the marker to the pointer and returns whether the overlay's state changed. A null bar
// turns off the marker in the bar, and a pointer outside both regions removes it.
bool SatelliteOverlay::track_pointer(render::Framebuffer8& framebuffer, std::optional<render::Point> pointer,
                                     std::int32_t zoom, const render::Rect& view, const render::SatelliteMap* bar) {
    if (!shown) return false;
    std::optional<render::BoxEdges> next;
    bool in_bar = false;
    if (pointer && geometry.in_picture(*pointer)) {
        next = geometry.click_box(*pointer, view, zoom);
    } else if (pointer && bar != nullptr && geometry.in_bar(*pointer)) {
        next = bar->drag_box(geometry, *pointer);
        in_bar = true;
    }
    // The region is compared as well as the box, because the clip and the mask depend on it.
    if (marker_shown && next && *next == marker && in_bar == marker_in_bar) return false;
    if (!marker_shown && !next && !marker_in_bar) return false;
    // Erasing needs the old marker and its old region, so this call must stay ahead of the
    // assignments; the second call then draws from the new values.
    xor_marker(framebuffer);
    marker_shown = next.has_value();
    marker_in_bar = in_bar;
    if (next) marker = *next;
    xor_marker(framebuffer);
    return true;
}

void SatelliteOverlay::xor_marker(render::Framebuffer8& framebuffer) const {
    if (!marker_shown) return;
    if (marker_in_bar)
        render::xor_outline(framebuffer, bar_edges(geometry), marker, frame_mask);
    else
        render::xor_outline(framebuffer, map_edges(geometry), marker, map_marker_mask);
}

// The flags are cleared even if nothing was drawn, so a later track_pointer() starts without a
// marker.
void SatelliteOverlay::hide_marker(render::Framebuffer8& framebuffer) {
    if (shown) xor_marker(framebuffer);
    marker_shown = false;
    marker_in_bar = false;
}

} // namespace vlm::app
