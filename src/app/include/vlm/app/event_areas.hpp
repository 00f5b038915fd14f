#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include <vlm/app/right_panel.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/screen_layout.hpp>

namespace vlm::app {

/// What the map screen's click areas depend on: the screen layout, the presentation and the map
/// views with their panels.
struct EventAreaInputs {
    ui::Extension extension;
    bool classic = false;
    bool quick_menu = false;
    bool dual_view = false;
    bool third_view = false;
    /// The screen rectangles of views 0, 1 and 2.
    std::array<render::Rect, 3> view_rects{};
    /// The right panels of views 0, 1 and 2.
    std::array<RightPanelLayout, 3> panels{};
};

/// Where the groups of `map_event_areas` stand: the System button, the menu bar, the left column,
/// then one list per shown view, and last the map areas.
namespace event_group {
inline constexpr std::size_t system_button = 0;
inline constexpr std::size_t menu_bar = 1;
inline constexpr std::size_t left_column = 2;
inline constexpr std::size_t first_view = 3;
} // namespace event_group

/// The code of a click on a map view, and the press marks of the map screen's areas.
inline constexpr std::uint32_t map_area_code = 160;
inline constexpr std::uint16_t outlined_mark = 11;

/// Every click area of the map screen, one list per group (each ended by an empty entry): the
/// System button, the menu bar, the left column, view 0's panel, view 1's and view 2's while they
/// are shown, and the map areas: one per shown view outside Classic, else the one view that takes
/// clicks.
std::vector<std::vector<ui::HitEntry>> map_event_areas(const EventAreaInputs& inputs);

} // namespace vlm::app
