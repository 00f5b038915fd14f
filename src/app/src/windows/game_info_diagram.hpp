#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <vlm/app/window_context.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/sim/transport/diagram.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::app {

/// The event codes of the diagram page's window description.
namespace diagram_code {
inline constexpr std::uint16_t export_page = 1000;
inline constexpr std::uint16_t up = 1001;
inline constexpr std::uint16_t down = 1002;
} // namespace diagram_code

/// The diagram page of the game information window: one vehicle's schedule as a table of stations
/// and hours, with a button for each train and road vehicle.
class DiagramPage {
public:
    /// Takes the session's diagram vehicle and forgets the cached schedule.
    void open(WindowContext& ctx);
    /// The vehicle buttons' hit list, relative to the page.
    std::vector<ui::HitEntry> vehicle_hits(WindowContext& ctx) const;
    /// Scrolls or chooses a vehicle; whether the page must be drawn again.
    bool on_event(WindowContext& ctx, std::uint16_t code);
    /// Everything of the page below its window description, with the page's origin at `at`.
    void draw(WindowContext& ctx, render::Point at);

    std::int32_t vehicle = 0;
    std::int32_t scroll = 0;
};

} // namespace vlm::app
