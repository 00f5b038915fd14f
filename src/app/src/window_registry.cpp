/*
 * Holds one fixed table of windows and answers lookups on it by name, by event number or by layout
 * window number. specs() writes the rows, build_window_entries() turns them into WindowEntry
 * values, and window_entries() does this once, on first use, and keeps the result. The three find
 * functions scan that shared list in row order and return a pointer into it, or null when no row
 * fits. The first match wins, so row order matters wherever two rows share a key. A row only
 * carries its factory and optional opening command; neither is run here.
 */
#include <vlm/app/window_registry.hpp>

#include <vlm/app/display_windows.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/options_window.hpp>
#include <vlm/app/tools/build_tool.hpp>
#include <vlm/app/tools/map_tool.hpp>

namespace vlm::app {

namespace {

using K = WindowKind;
namespace cmd = sim::cmd;

// One table row, in the column order of specs(). WindowEntry takes its values in another order,
// and build_window_entries() does the reordering. The text fields are views that own nothing, so
// they must refer to text that outlives the registry, as the string literals in the table do.
struct RowSpec {
    std::string_view name;
    std::string_view caption;
    std::string_view group;
    K kind;
    // 0 means that the row has no event. The nonzero numbers in the table are all different.
    std::uint16_t event;
    // -1 means that the row has no layout window; numbers from 0 up can be looked up with
    // find_window_entry_by_fmt().
    std::int32_t layout_window;
    // Set only for report, subsidiaries, growth, tool_hgv and tool_maglev. An empty value does not
    // mean that opening the window issues no command: the bank row has none, yet
    // BankWindow::open() issues BankOpen itself.
    std::optional<cmd::Command> command;
    // A factory is handed the WindowEntry it is called for, so one function can serve several
    // rows, as building_tool does for tool_factory, tool_demolish and others.
    WindowFactory factory;
};

// The groups of three rows are tracker tags of the original's window list, not window groups:
// they are kept empty.
std::vector<RowSpec> specs() {
    // A short word for the command column; each row that uses it gets its own empty copy.
    const std::optional<cmd::Command> none;
    // The two super_project rows share a factory and differ in the project number sent with their
    // command: 0 for tool_hgv, 1 for tool_maglev.
    const auto open_project = [](std::int32_t project) {
        return std::optional<cmd::Command>(cmd::SuperProjectOpen{project});
    };
    // clang-format off
    //  name                     caption                    group   kind             event fmt  opening command                          factory
    return {
        {"sales_bar",            "UMSATZ",                  "G4",   K::panel_button, 137,  70,  none,                                    factory::sales_bar},
        {"report",               "BERICHT",                 "G5",   K::panel_button, 138,  73,  cmd::Command(cmd::ReportOpen{}),         factory::report_window},
        {"subsidiaries",         "FILIALEN",                "G6",   K::panel_button, 139,  78,  cmd::Command(cmd::SubsidiaryMarketOpen{}), factory::subsidiaries_window},
        {"growth",               "WACHSTUM",                "G7",   K::panel_button, 140,  80,  cmd::Command(cmd::GrowthOpen{}),         factory::growth_window},
        {"stock_market",         "BÖRSE",                   "G8",   K::panel_button, 141,  81,  none,                                    factory::stock_window},
        {"bank",                 "BANK",                    "G9",   K::panel_button, 142,  83,  none,                                    factory::bank_window},
        {"submenu_trains",       "BUSSE & ZÜGE",            "G1",   K::submenu,      128,  -1,  none,                                    factory::left_panel},
        {"submenu_build",        "BAUEN",                   "G1",   K::submenu,      130,  -1,  none,                                    factory::left_panel},
        {"submenu_project",      "PROJEKT",                 "G1",   K::submenu,      131,  -1,  none,                                    factory::left_panel},
        {"vehicle_panel",        "FAHRZEUGE (RECHTS)",      "G13",  K::by_name,      0,    -1,  none,                                    factory::vehicle_panel},
        {"tool_rail",            "GLEIS",                   "G2a",  K::tool,         256,  30,  none,                                    factory::track_tool},
        {"tool_train_placement", "INVENTAR",                "G3",   K::tool,         257,  31,  none,                                    factory::vehicle_tool},
        {"tool_train_purchase",  "ZUGAUSWAHL",              "G3",   K::tool,         258,  32,  none,                                    factory::vehicle_tool},
        {"tool_station",         "BAHNHOF",                 "G2b",  K::tool,         259,  33,  none,                                    factory::station_tool},
        {"tool_train_schedule",  "ZUG-FAHRPLAN",            "G3",   K::tool,         260,  34,  none,                                    factory::schedule_window},
        {"tool_road",            "FAHRBAHN",                "G2a",  K::tool,         261,  35,  none,                                    factory::track_tool},
        {"tool_bus_placement",   "FAHRZEUGE",               "G3",   K::tool,         262,  36,  none,                                    factory::vehicle_tool},
        {"tool_bus_purchase",    "BUSAUSWAHL",              "G3",   K::tool,         263,  37,  none,                                    factory::vehicle_tool},
        {"tool_bus_stop",        "HALTESTELLE",             "G2b",  K::tool,         264,  38,  none,                                    factory::station_tool},
        {"tool_bus_schedule",    "BUS-FAHRPLAN",            "G3",   K::tool,         265,  39,  none,                                    factory::schedule_window},
        {"tool_factory",         "FABRIK",                  "G2c",  K::tool,         266,  40,  none,                                    factory::building_tool},
        {"tool_leisure",         "VERGNÜGUNG",              "G2c",  K::tool,         267,  41,  none,                                    factory::building_tool},
        {"tool_hotel",           "HOTEL",                   "G2c",  K::tool,         268,  42,  none,                                    factory::building_tool},
        {"tool_shop",            "KAUFHAUS",                "G2c",  K::tool,         269,  43,  none,                                    factory::building_tool},
        {"tool_resort",          "GOLFCLUB",                "G2c",  K::tool,         270,  44,  none,                                    factory::building_tool},
        {"tool_park",            "STADTPARK",               "G2c",  K::tool,         271,  45,  none,                                    factory::building_tool},
        {"tool_landmark",        "WAHRZEICHEN",             "G2c",  K::tool,         272,  46,  none,                                    factory::building_tool},
        {"tool_housing",         "WOHNUNGEN",               "G2c",  K::tool,         273,  47,  none,                                    factory::building_tool},
        {"tool_office",          "BÜROHAUS",                "G2c",  K::tool,         274,  48,  none,                                    factory::building_tool},
        {"tool_land",            "BAULAND",                 "G2c",  K::tool,         275,  49,  none,                                    factory::building_tool},
        {"tool_tunnel",          "TUNNEL",                  "G2a",  K::tool,         276,  50,  none,                                    factory::track_tool},
        {"tool_bridge",          "BRÜCKE",                  "G2a",  K::tool,         277,  51,  none,                                    factory::track_tool},
        {"tool_airport",         "FLUGHAFEN",               "G2c",  K::tool,         278,  52,  none,                                    factory::building_tool},
        {"tool_port",            "HAFEN",                   "G2c",  K::tool,         279,  53,  none,                                    factory::building_tool},
        {"tool_monorail",        "S-BAHN",                  "G2a",  K::tool,         280,  54,  none,                                    factory::track_tool},
        {"tool_hgv",             "HGV",                     "SP.1", K::tool,         281,  55,  open_project(0),                         factory::super_project},
        {"tool_maglev",          "SCHWEBEBAHN",             "SP.1", K::tool,         282,  56,  open_project(1),                         factory::super_project},
        {"tool_demolish",        "ABREISSEN",               "",     K::tool,         283,  157, none,                                    factory::building_tool},
        {"schedule_months",      "SPEZIAL",                 "G3",   K::by_name,      0,    28,  none,                                    factory::schedule_window},
        {"schedule_hours",       "FAHRPLAN",                "G3",   K::by_name,      0,    23,  none,                                    factory::schedule_window},
        {"options",              "OPTIONEN",                "G10",  K::menu_item,    163,  93,  none,                                    factory::options_window},
        {"info",                 "INFORMATION",             "G11",  K::menu_item,    164,  5,   none,                                    factory::info_window},
        {"speed",                "GESCHWINDIGKEIT",         "G10",  K::menu_item,    165,  10,  none,                                    factory::speed_window},
        {"pause_program",        "PROGRAMMIERUNG PAUSE",    "G10",  K::menu_item,    166,  11,  none,                                    factory::pause_window},
        {"quit",                 "BEENDEN",                 "G10",  K::menu_item,    167,  13,  none,                                    factory::quit_window},
        {"pause_banner",         "ZEITGEBER-PAUSE",         "G10",  K::by_name,      0,    15,  none,                                    factory::pause_window},
        {"display_mode",         "ANZEIGE",                 "G10",  K::by_name,      0,    20,  none,                                    factory::map_view_window},
        {"view_rotate",          "180 GRAD",                "G10",  K::by_name,      0,    21,  none,                                    factory::map_view_window},
        {"view_level",           "EBENE",                   "G10",  K::by_name,      0,    22,  none,                                    factory::map_view_window},
        {"overlay_menu",         "OVERLAY",                 "",     K::by_name,      0,    -1,  none,                                    factory::overlay_menu},
        {"fast_forward_banner",  "SCHNELLGANG",             "G10",  K::by_name,      0,    27,  none,                                    factory::fast_forward_banner},
        {"online_codes",         "CODES",                   "G10",  K::by_name,      0,    -1,  none,                                    factory::map_view_window},
        {"info_overview",        "GESAMTPLAN",              "G11",  K::by_name,      0,    6,   none,                                    factory::info_window},
        {"info_lines",           "LINIEN",                  "G11",  K::by_name,      0,    7,   none,                                    factory::info_window},
        {"info_diagram",         "DIAGRAMM",                "G11",  K::by_name,      0,    8,   none,                                    factory::info_window},
        {"info_name_bar",        "STADT / BAHN-NAME",       "G11",  K::by_name,      0,    9,   none,                                    factory::info_window},
        {"bmp_export",           "BMP-ABZUG",               "G11",  K::by_name,      0,    29,  none,                                    factory::info_window},
        {"disk_error",           "SCHREIBFEHLER",           "G11",  K::by_name,      0,    59,  none,                                    factory::info_window},
        {"bmp_write_error",      "BMP-SCHREIBFEHLER",       "G11",  K::by_name,      0,    92,  none,                                    factory::info_window},
        {"station_window",       "BAHNHOF",                 "G2b",  K::map_click,    160,  86,  none,                                    factory::station_window},
        {"bus_stop_window",      "HALTESTELLE",             "G2b",  K::by_name,      0,    87,  none,                                    factory::station_window},
        {"text_input",           "EDIT",                    "G0b",  K::by_name,      0,    19,  none,                                    factory::text_input},
        {"question",             "FRAGE",                   "",     K::by_name,      0,    -1,  none,                                    factory::question},
        {"annual_report",        "JAHRESBERICHT",           "G5",   K::by_name,      0,    73,  none,                                    factory::report_window},
    };
    // clang-format on
}

} // namespace

// Appends to rows without clearing it, so a second call on the same vector would add each entry
// again. The table order is kept, and the lookup by layout number depends on it.
void build_window_entries(std::vector<WindowEntry>& rows) {
    // The loop keeps the temporary vector from specs() alive until it ends, and auto& reaches its
    // elements as non-const, so the command can really be moved out. The initialiser below is
    // positional: caption and group are both string views and stand side by side, so swapping them
    // would still compile.
    for (auto& s : specs())
        rows.push_back(
            WindowEntry{s.name, s.kind, s.event, s.layout_window, s.caption, s.group, std::move(s.command), s.factory});
}

// Gives access to the one shared list. The span, and pointers to its rows, stay valid until
// statics are destroyed at program exit, because the vector is const and is not resized once
// built.
std::span<const WindowEntry> window_entries() {
    // A function-local static is built once even when the first calls come from several threads.
    static const std::vector<WindowEntry> rows = [] {
        // The list is filled in a plain local vector and then returned, because the static itself
        // is const and could not be appended to.
        std::vector<WindowEntry> built;
        // 64 is the number of rows in specs(), so the vector fills without reallocating. It is no
        // limit: with a longer table push_back simply grows the vector.
        built.reserve(64);
        build_window_entries(built);
        return built;
    }();
    return rows;
}

// Names are compared exactly, including case. They are all different in the table; a new row that
// repeated one could not be reached here, since the scan stops at the first match. For example,
// "bank" gives the row with event 142 and layout window 83, while "Bank" gives null.
const WindowEntry* find_window_entry(std::string_view name) {
    for (const auto& row : window_entries())
        if (row.name == name) return &row;
    return nullptr;
}

// Kind and event must both match, so event 142 is found only together with the number of
// K::panel_button. The kind arrives as a raw byte and is compared with the enum cast to a byte, so
// a value that belongs to no row's kind just ends in null.
const WindowEntry* find_window_entry_by_event(std::uint8_t kind, std::uint16_t event) {
    // Rows without an event hold 0. Without this test, 0 together with the number of K::by_name
    // would return vehicle_panel, the first such row.
    if (event == 0) return nullptr;
    for (const auto& row : window_entries())
        if (static_cast<std::uint8_t>(row.kind) == kind && row.event == event) return &row;
    return nullptr;
}

// Layout number 73 stands on two rows, report and annual_report. The scan returns report because
// it comes first, so annual_report, which has no event either, can be found only by name.
const WindowEntry* find_window_entry_by_fmt(std::int32_t layout_window) {
    // Rows without a layout window hold -1, so a search for -1 would otherwise return
    // submenu_trains, the first of them.
    if (layout_window < 0) return nullptr;
    for (const auto& row : window_entries())
        if (row.layout_window == layout_window) return &row;
    return nullptr;
}

} // namespace vlm::app
