// The map tools in the table of window rectangles.
#include "window_rects.hpp"

namespace vlm::window_rects {

std::vector<Row> tool_rows() {
    constexpr std::string_view later = "not yet run";
    std::vector<Row> r;
    // Rows whose road or rectangle the table does not hold yet, named so that none is left out.
    // clang-format off
    for (const std::string_view name : {
             "tool_rail", "tool_train_placement", "tool_train_purchase", "tool_station", "tool_train_schedule",
             "tool_road", "tool_bus_placement", "tool_bus_purchase", "tool_bus_stop", "tool_bus_schedule",
             "tool_factory", "tool_leisure", "tool_hotel", "tool_shop", "tool_resort", "tool_park",
             "tool_landmark", "tool_housing", "tool_office", "tool_land", "tool_tunnel", "tool_bridge",
             "tool_airport", "tool_port", "tool_monorail", "tool_hgv", "tool_maglev", "tool_demolish"
         })
        // clang-format on
        r.push_back({name, {}, {}, later});
    return r;
}

} // namespace vlm::window_rects
