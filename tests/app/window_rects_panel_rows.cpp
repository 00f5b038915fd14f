// The map screen's windows, panels and banners in the table of window rectangles.
#include "window_rects.hpp"

namespace vlm::window_rects {

std::vector<Row> panel_rows() {
    constexpr std::string_view later = "not yet run";
    std::vector<Row> r;
    // Rows whose road or rectangle the table does not hold yet, named so that none is left out.
    // clang-format off
    for (const std::string_view name : {
             "sales_bar", "stock_market", "submenu_trains", "submenu_build", "submenu_project",
             "vehicle_panel", "schedule_months", "schedule_hours", "options", "info", "pause_banner",
             "display_mode", "view_rotate", "view_level", "overlay_menu", "fast_forward_banner",
             "online_codes", "info_overview", "info_lines", "info_diagram", "info_name_bar", "bmp_export",
             "disk_error", "bmp_write_error", "station_window", "bus_stop_window", "text_input", "question",
             "annual_report"
         })
        // clang-format on
        r.push_back({name, {}, {}, later});
    return r;
}

} // namespace vlm::window_rects
