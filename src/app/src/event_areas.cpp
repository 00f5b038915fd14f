#include <algorithm>

#include <vlm/app/event_areas.hpp>
#include <vlm/ui/map_frame.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t system_code = 136;
constexpr std::int32_t system_button_width = 144;
constexpr std::int32_t bar_width = 640;

/// One of the menu bar's six buttons: its code and its left and right edge from the bar's left.
struct BarButton {
    std::uint32_t code;
    std::int32_t x0;
    std::int32_t x1;
};
// clang-format off
constexpr BarButton bar_buttons[] = {
    {137, 16, 110}, {138, 119, 213}, {139, 222, 316}, {140, 325, 420}, {141, 428, 522}, {142, 531, 625},
};
// clang-format on

ui::HitEntry rect(std::uint32_t code, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                  std::uint16_t mark) {
    return ui::HitEntry::area(ui::HitKind::rect, code, x0, y0, x1, y1, mark);
}

// A map view's click area ends above the bottom bar, which the view runs under on a larger
// canvas: a click into a gap of the menu bar or beside it is no click on the hidden cells.
ui::HitEntry over(render::Rect r, std::int32_t bar_top) {
    const std::int32_t bottom = std::min(r.y + r.height, bar_top);
    return rect(map_area_code, r.x, r.y, r.x + r.width - 1, bottom - 1, 0);
}

} // namespace

std::vector<std::vector<ui::HitEntry>> map_event_areas(const EventAreaInputs& in) {
    const ui::Extension& e = in.extension;
    const bool modern = !in.classic;
    std::vector<std::vector<ui::HitEntry>> groups;

    // The System button: its outlined face, and outside Classic the whole button without a mark.
    const std::int32_t sx = e.system_menu.x;
    std::vector<ui::HitEntry> system = {rect(system_code, sx + 2, 4, sx + 141, 12, outlined_mark)};
    if (modern) system.push_back(rect(system_code, sx, 0, sx + system_button_width - 1, 15, 0));
    system.emplace_back();
    groups.push_back(std::move(system));

    // The menu bar at the bottom. Outside Classic its buttons also take the bar's edges: a gap of
    // less than 32 pixels at its left and the width the bar is stretched by at its right.
    const std::int32_t mx = e.report_bar.x;
    const std::int32_t my = e.bottom_bar.y;
    const std::int32_t left_gap = mx > 0 && mx < 32 ? mx : 0;
    const std::int32_t right_gap = std::max(0, e.report_bar.band_width);
    std::vector<ui::HitEntry> bar;
    for (const BarButton& b : bar_buttons)
        bar.push_back(rect(b.code, mx + b.x0, my + 3, mx + b.x1, my + 28, outlined_mark));
    if (modern)
        for (std::size_t i = 0; i < std::size(bar_buttons); ++i) {
            const BarButton& b = bar_buttons[i];
            const std::int32_t x0 = i == 0 ? (left_gap == 0 ? mx : 0) : mx + b.x0;
            const std::int32_t x1 = i + 1 == std::size(bar_buttons) ? mx + bar_width - 1 + right_gap : mx + b.x1;
            bar.push_back(rect(b.code, x0, my + 3, x1, my + 31, 0));
        }
    bar.emplace_back();
    groups.push_back(std::move(bar));

    groups.push_back(ui::left_column_hits(e, in.quick_menu, modern, modern));

    groups.push_back(right_panel_hits(0, in.panels[0]));
    if (in.dual_view) groups.push_back(right_panel_hits(1, in.panels[1]));
    if (in.dual_view && in.third_view) groups.push_back(right_panel_hits(2, in.panels[2]));

    std::vector<ui::HitEntry> map;
    if (modern && in.dual_view) {
        for (int view = 0; view < (in.third_view ? 3 : 2); ++view)
            map.push_back(over(in.view_rects[static_cast<std::size_t>(view)], e.bottom_bar.y));
    } else {
        map.push_back(over(in.view_rects[in.dual_view ? 1 : 0], e.bottom_bar.y));
    }
    map.emplace_back();
    groups.push_back(std::move(map));
    return groups;
}

} // namespace vlm::app
