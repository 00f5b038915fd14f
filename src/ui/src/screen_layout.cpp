/*
 * Works out where the parts of the game screen go on canvases of 640x480 and larger, and which
 * rectangles they cover. layout_extension derives every position from the clamped canvas size and
 * the satellite stage; covered_areas then reads that Extension, so a change to how the report bar
 * is described there must be followed here. At exactly 640x480 the widening bands and the shifts
 * come out as zero.
 */
#include <vlm/ui/screen_layout.hpp>

#include <algorithm>
#include <array>

namespace vlm::ui {
namespace {

constexpr std::int32_t screen_width = 640;
constexpr std::int32_t screen_height = 480;
constexpr std::int32_t system_menu_width = 144;
constexpr std::int32_t top_bar_height = 16;
constexpr std::int32_t report_bar_height = 32;
constexpr std::int32_t left_column_width = 32;

// Satellite column width by stage 1..3.
constexpr std::array<std::int32_t, 3> satellite_widths = {48, 96, 160};

} // namespace

Extension layout_extension(render::Size canvas, std::int32_t satellite_stage) {
    // Canvases are at most 16384 pixels a side, so none of the sums below leaves int32.
    const std::int32_t W = std::clamp(canvas.width, screen_width, 1 << 20);
    const std::int32_t H = std::clamp(canvas.height, screen_height, 1 << 20);
    const std::int32_t stage = std::clamp(satellite_stage, 1, 3);
    const std::int32_t S = W - satellite_widths[static_cast<std::size_t>(stage - 1)];
    const std::int32_t X = (W - system_menu_width) / 2;
    // The day panel starts at the menu's right edge or 301 pixels from the canvas edge, whichever
    // is further right: 392 at width 640, 499 at width 800 (472 against 499).
    const std::int32_t D = std::max(X + system_menu_width, W - 301);
    const std::int32_t E = (W - screen_width) / 2;
    // The centred bar has to end before the satellite column. At width 800 it ends at 720, which
    // fits stage 1 (S is 752) but not stage 3 (S is 640).
    const bool report_fits = E > 0 && E + screen_width <= S;
    const std::int32_t Y = H - screen_height + (E >= 32 ? 32 : 0);
    // The map runs down to the canvas foot when the bar leaves room beside it; otherwise it stops
    // above the bar's 32 rows.
    const std::int32_t bottom = E >= 32 || report_fits ? H : H - report_bar_height;

    Extension e;
    e.canvas = {W, H};
    e.title_bar = {0, 0, X - 248, 0, 245, 0, 244, 0};
    e.system_menu = {X, 0};
    e.day_panel = {D, 0, (W - 248) - D, 0, 246, 0, 245, 0};
    e.day_gap = {X + system_menu_width, 0, D - (X + system_menu_width), top_bar_height};
    e.day_shift = D - 392;
    e.quick_column = {0, top_bar_height};
    e.quick_column_lower = {0, 232, 0, Y, 0, 214, 0, 213};
    e.quick_menu = {0, top_bar_height, 0, Y, 0, 430, 0, 429};
    e.satellite_x = S;
    e.satellite = {S, top_bar_height};
    e.satellite_lower = {S, 232, 0, report_fits ? H - 448 : H - screen_height, 0, 216, 0, 215};
    e.bottom_bar = {0, H - report_bar_height, W, report_bar_height};
    e.report_bar = {E, H - report_bar_height, report_fits ? 0 : (W - screen_width) - E, 0, 638, 0, 637, 0};
    e.report_left = {0, H - report_bar_height, E >= 32 ? 0 : E, report_bar_height};
    e.report_edge = {E - 2, H - report_bar_height, E >= 34 ? 2 : 0, report_bar_height};
    e.report_window_x = E + 32;
    e.map_area = {left_column_width, top_bar_height, S - left_column_width, bottom - top_bar_height};
    e.centre = {E, (H - screen_height) / 2, screen_width, screen_height};
    e.lower_right = {W - 416, H - 144};
    return e;
}

std::vector<render::Rect> covered_areas(const Extension& e, std::int32_t left_width,
                                        std::span<const render::Rect> extra) {
    const std::int32_t W = e.canvas.width;
    const std::int32_t H = e.canvas.height;
    const std::int32_t S = e.satellite_x;
    // The strip starts at the two-pixel edge when there is one: with E at 80 and no band, x0 is 78
    // and the width 642.
    const std::int32_t x0 = e.report_edge.count > 0 ? e.report_edge.x : e.report_bar.x;
    std::vector<render::Rect> areas = {
        {0, 0, W, top_bar_height},
        {0, 0, left_width, H},
        {S, 0, W - S, H},
        {x0, e.bottom_bar.y, std::max(e.report_bar.band_width, 0) + e.report_bar.x - x0 + screen_width,
         e.bottom_bar.height},
        e.report_left,
    };
    areas.insert(areas.end(), extra.begin(), extra.end());
    std::erase_if(areas, [](const render::Rect& r) { return r.empty(); });
    return areas;
}

} // namespace vlm::ui
