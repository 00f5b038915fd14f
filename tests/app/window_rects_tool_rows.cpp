// The map tools in the table of window rectangles: each opened from its cell of the left panel's
// submenu, which stays open behind the tool until the player clicks its tab again.
#include <fstream>
#include <iterator>
#include <map>

#include <vlm/app/tools/vehicle_ui.hpp>

#include "window_rects.hpp"

namespace vlm::window_rects {

namespace {

constexpr std::uint16_t trains_tab = 128, build_tab = 130, project_tab = 131;

/// The tool window of `description` at the place the tools give a window of its size, taller by
/// `strip` pixels where the tool draws a strip below it.
std::function<render::Rect(WindowRects&)> tool_window(std::int32_t description, std::int32_t strip = 0) {
    return [description, strip](WindowRects& t) {
        render::Size size = t.description_size(description);
        if (size.height > 0) size.height += strip;
        return t.tool_window_at(size);
    };
}

/// The window's controls of `codes` clicked in turn. The vehicle and timetable choices they make
/// last for the program's run: they are put back as they were, for the tests that follow.
std::function<void(WindowRects&)> click_controls(std::vector<std::uint16_t> codes) {
    return [codes](WindowRects& t) {
        const app::tools::VehicleChoices vehicles = app::tools::vehicle_choices();
        const app::tools::ScheduleChoices schedules = app::tools::schedule_choices();
        for (const std::uint16_t code : codes)
            t.click_control(code);
        app::tools::vehicle_choices() = vehicles;
        app::tools::schedule_choices() = schedules;
    };
}

} // namespace

std::vector<Row> tool_rows() {
    // Released, the cell's pressed look turns every pixel of the pressed colour in the cell back
    // into the button colour, also those of the submenu's picture that had it before the press.
    constexpr std::string_view pressed_cell =
        "the clicked cell's box, where the pressed look's undo leaves the button colour";
    struct Tool {
        std::string_view name;
        std::uint16_t tab;
        std::int32_t description;
        /// The codes of its own controls, clicked in turn while it is open.
        std::vector<std::uint16_t> controls;
        /// The build level strip the rail, road and bridge tools draw below their window outside
        /// Classic: 52 pixels after a gap of 2.
        bool strip = false;
    };
    // The mode buttons build (1000) and remove (1001), and the second variant (1003) before the
    // first (1002): each clicked back, so that the next row opens its tool as the first did.
    const std::vector<std::uint16_t> modes = {1001, 1000};
    const std::vector<std::uint16_t> variants = {1001, 1000, 1003, 1002};
    // The same on a track tool, then its build level strip's up (1034) and down (1032) outside
    // Classic.
    const std::vector<std::uint16_t> levels = {1001, 1000, 1003, 1002, 1034, 1032};
    // A purchase window's third model of its list, a timetable's first row, the placement tool's
    // modes and its second vehicle slot.
    const std::vector<std::uint16_t> train_model = {458}, bus_model = {499}, first_row = {256},
                                     placing = {1001, 1000, 307};
    // clang-format off
    const Tool tools[] = {
        {"tool_rail",            trains_tab,  30, levels, true},
        {"tool_train_placement", trains_tab,  31, placing},
        {"tool_train_purchase",  trains_tab,  32, train_model},
        {"tool_station",         trains_tab,  33, variants},
        {"tool_train_schedule",  trains_tab,  34, first_row},
        {"tool_road",            trains_tab,  35, levels, true},
        {"tool_bus_placement",   trains_tab,  36, placing},
        {"tool_bus_purchase",    trains_tab,  37, bus_model},
        {"tool_bus_stop",        trains_tab,  38, variants},
        {"tool_bus_schedule",    trains_tab,  39, first_row},
        {"tool_factory",         build_tab,   40, variants},
        {"tool_leisure",         build_tab,   41, variants},
        {"tool_hotel",           build_tab,   42, variants},
        {"tool_shop",            build_tab,   43, variants},
        {"tool_resort",          build_tab,   44, variants},
        {"tool_park",            build_tab,   45, variants},
        {"tool_landmark",        build_tab,   46, variants},
        {"tool_housing",         build_tab,   47, variants},
        {"tool_office",          build_tab,   48, variants},
        {"tool_land",            build_tab,   49, modes},
        {"tool_tunnel",          project_tab, 50, variants},
        {"tool_bridge",          project_tab, 51, levels, true},
        {"tool_airport",         project_tab, 52, variants},
        {"tool_port",            project_tab, 53, variants},
        {"tool_monorail",        project_tab, 54, variants},
        {"tool_hgv",             project_tab, 55, {}},
        {"tool_maglev",          project_tab, 56, {}},
    };
    // clang-format on
    std::vector<Row> r;
    for (const Tool& tool : tools) {
        const std::uint16_t cell = app::find_window_entry(tool.name)->event;
        Row row{tool.name, [cell](WindowRects& t) { t.click_cell(cell); }, tool_window(tool.description), {}};
        if (tool.strip)
            row.rect = [description = tool.description](WindowRects& t) {
                return tool_window(description, t.modern_keys() ? 54 : 0)(t);
            };
        row.submenu = tool.tab;
        row.left_out = pressed_cell;
        if (!tool.controls.empty()) row.use = click_controls(tool.controls);
        r.push_back(std::move(row));
    }
    // The demolition tool draws a window of its own making, 112 x 62, and its cell stands on the
    // build page only where the lower menu is stretched by more than 14 pixels.
    Row demolish{"tool_demolish",
                 [](WindowRects& t) { t.click_cell(283); },
                 [](WindowRects& t) {
                     return t.tool_window_at({112, 62});
                 },
                 {}};
    demolish.submenu = build_tab;
    demolish.left_out = pressed_cell;
    demolish.not_at_original_size = "the build page has no demolish row on the 640 x 480 screen";
    r.push_back(std::move(demolish));
    return r;
}

} // namespace vlm::window_rects
