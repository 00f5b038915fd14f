#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/app/window_context.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/sim/transport/diagram.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::app {

/// The event codes of the diagram page: its window description's buttons, then the vehicle
/// buttons that the page registers itself.
namespace diagram_code {
inline constexpr std::uint16_t export_page = 1000;
inline constexpr std::uint16_t up = 1001;
inline constexpr std::uint16_t down = 1002;
inline constexpr std::uint16_t first_train = 306;
inline constexpr std::uint16_t first_road = 356;
} // namespace diagram_code

/// The model name as the diagram's head shows it: of its first eight characters, up to a zero byte
/// or a 'p', the ones that are not blanks, padded with blanks to seven.
std::string diagram_model_name(std::string_view name);

/// The diagram page of the game information window: one vehicle's schedule as a table of stations
/// and hours, with a button for each train and road vehicle.
class DiagramPage {
public:
    /// Takes the session's diagram vehicle and builds the schedule afresh on the next drawing.
    void open(WindowContext& ctx);
    /// The vehicle buttons' hit list, relative to the page.
    static std::vector<ui::HitEntry> vehicle_hits(WindowContext& ctx);
    /// Scrolls or chooses a vehicle; whether the page must be drawn again.
    bool on_event(WindowContext& ctx, std::uint16_t code);
    /// Everything of the page below its window description, with the page's origin at `at`.
    void draw(WindowContext& ctx, render::Point at);
    /// The schedule of the vehicle, built again when the vehicle changed. A schedule that cannot
    /// be worked out now (error 6) keeps the rows shown before.
    const sim::transport::Diagram& cached(WindowContext& ctx);

    std::int32_t vehicle = 0;
    std::int32_t scroll = 0;

private:
    void select(WindowContext& ctx, std::int32_t slot);
    void draw_row(WindowContext& ctx, const sim::transport::DiagramRow& row, bool road, render::Point at,
                  std::int32_t top);
    void draw_vehicle_buttons(WindowContext& ctx, render::Point at);

    std::optional<sim::transport::Diagram> cache_;
    std::int32_t cache_vehicle_ = -1;
};

} // namespace vlm::app
