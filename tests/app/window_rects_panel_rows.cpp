// The map screen's windows, panels and banners in the table of window rectangles.
#include "window_rects.hpp"

#include <vlm/ui/system_menu.hpp>

#include "twin_game.hpp"

#include <vlm/formats/indexed_image.hpp>

namespace vlm::window_rects {

namespace {

/// The level of the generated map's railway and its station.
constexpr std::int32_t station_level = 3;

/// The rectangle of a picture of the data folder drawn at `at` of the centred frame.
render::Rect centred_picture(WindowRects& t, std::string_view name, render::Point at) {
    const render::Point o = t.game_window_context().centre_origin();
    const formats::IndexedImage* picture = t.desktop().resources.pictures->picture(name);
    if (picture == nullptr) {
        ADD_FAILURE() << "no picture " << name;
        return {};
    }
    return {o.x + at.x, o.y + at.y, static_cast<std::int32_t>(picture->width),
            static_cast<std::int32_t>(picture->height)};
}

/// The information's menu outside Classic: its three buttons widened to the longest of its four
/// added labels, which stand below them, centred on the System menu's place for it and kept on the
/// canvas.
render::Rect information_menu(WindowRects& t) {
    const formats::FmtWindow& menu = t.description(5);
    std::vector<const formats::FmtRecord*> buttons;
    for (const formats::FmtRecord& record : menu.records)
        if (record.code == 'B' && record.numbers.size() >= 4) buttons.push_back(&record);
    if (menu.width != 144 || menu.height != 96 || buttons.size() != 3) {
        ADD_FAILURE() << "the information's menu has another shape";
        return {};
    }
    const std::int32_t b = buttons[0]->numbers[2];
    const std::int32_t pitch = buttons[1]->numbers[1] - buttons[0]->numbers[1];
    std::int32_t w = b;
    for (const std::string_view label :
         t.english() ? std::vector<std::string_view>{"MESSAGE LOG", "VEHICLE LIST", "STATION LIST", "HISTORY"}
                     : std::vector<std::string_view>{"NACHRICHTEN-LOG", "FAHRZEUGLISTE", "STATIONSLISTE", "VERLAUF"})
        w = std::max(w, 8 * static_cast<std::int32_t>(label.size()) + 8);
    const render::Size size{144 + w - b, 96 + 4 * pitch};
    render::Rect rect = t.anchored(164, size);
    rect.x -= (size.width - 144) / 2;
    rect.x = std::clamp(rect.x, 0, std::max(0, t.canvas_size().width - size.width));
    rect.y = std::clamp(rect.y, 0, std::max(0, t.canvas_size().height - size.height));
    return rect;
}

render::Rect joined(render::Rect a, render::Rect b) {
    const std::int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x + a.width, b.x + b.width) - x0, std::max(a.y + a.height, b.y + b.height) - y0};
}

} // namespace

std::vector<Row> panel_rows() {
    const auto button = [](std::uint16_t code) { return [code](WindowRects& t) { t.click_button(code); }; };
    const auto menu_row = [](std::uint16_t item) { return [item](WindowRects& t) { t.choose_in_system_menu(item); }; };
    std::vector<Row> r = {
        // The bar stands on the bottom bar from the original layout's left, cut to the map's width
        // left of the right panel.
        {"sales_bar",
         button(137),
         [](WindowRects& t) {
             const ui::Extension& e = t.extension();
             const render::Rect bar = t.on_canvas({{70, {e.report_window_x, e.bottom_bar.y - 32}}});
             const std::int32_t x0 = std::max(bar.x, 32), x1 = std::min(bar.x + bar.width, e.satellite_x);
             return render::Rect{x0, bar.y, x1 - x0, bar.height};
         },
         {},
         false,
         false,
         {},
         // Chosen again it grows to its second and third size, then closes.
         [](WindowRects& t) {
             for (int i = 0; i < 3; ++i)
                 t.click_button(137);
         },
         true},
        // Its list's rows and the sell and buy modes chosen.
        {"stock_market",
         button(141),
         [](WindowRects& t) {
             return t.centred({{81, {32, 100}}, {82, {304, 100}}});
         },
         {},
         false,
         false,
         {},
         {},
         false,
         [](WindowRects& t) {
             for (const std::uint16_t code :
                  {std::uint16_t{1008}, std::uint16_t{1010}, std::uint16_t{1003}, std::uint16_t{1009}})
                 t.click_in_window(code);
         }},
        // The view windows stand beside the active view's right panel, at fixed rows of the canvas.
        {"display_mode",
         button(150),
         [](WindowRects& t) {
             return t.on_canvas({{20, {t.beside_panel(240), 320}}});
         },
         {}},
        {"view_rotate",
         button(151),
         [](WindowRects& t) {
             return t.on_canvas({{21, {t.beside_panel(224), 320}}});
         },
         {}},
        {"view_level",
         button(152),
         [](WindowRects& t) {
             return t.on_canvas({{22, {t.beside_panel(96), 272}}});
         },
         {}},
        // Its picture holds the figures and the picture of the buttons drawn over it.
        {"online_codes",
         button(153),
         [](WindowRects& t) {
             return centred_picture(t, "ONLINE.256", {170, 150});
         },
         {}},
        // The menu builds its own description of 198 x 120 pixels.
        {"overlay_menu",
         button(155),
         [](WindowRects& t) {
             return render::Rect{t.beside_panel(198), 282, 198, 120};
         },
         {}},
        // Outside Classic the page is as high as the canvas leaves room for, at most 737 rows, and
        // takes a scroll column when it is lower than that.
        {"options",
         menu_row(163),
         [](WindowRects& t) {
             const std::int32_t h = t.canvas_size().height;
             const std::int32_t height = std::clamp(h - 48, 200, 737);
             render::Rect rect = t.anchored(0, {height < 737 ? 428 : 408, height});
             rect.y = std::max(16, std::min(rect.y, h - height - 32));
             return rect;
         },
         {},
         true},
        // Its menu and the three pages it opens, each left again with Escape; a page stands at the
        // System menu's centred place for 576 x 288 pixels with the name bar 316 pixels below its top.
        {"info",
         menu_row(164),
         [](WindowRects& t) {
             const render::Rect page = t.anchored(0, {576, 288});
             const formats::FmtWindow& bar = t.description(9);
             return joined(joined(information_menu(t), page), {page.x, page.y + 316, bar.width, bar.height});
         },
         {},
         true,
         false,
         {},
         {},
         false,
         [](WindowRects& t) {
             for (const std::uint16_t page : {std::uint16_t{1000}, std::uint16_t{1001}, std::uint16_t{1002}}) {
                 t.click_in_window(page);
                 t.type(test::key_tap("escape"));
             }
         }},
        // The name of a new save, asked for on the third row of the save list, which is empty: the
        // window is centred in the main view, kept on the canvas. Escape leaves the save list
        // closed and saves nothing.
        {"text_input",
         [](WindowRects& t) {
             t.click_button(system_menu);
             t.choose_in_system_menu(ui::menu_row::save_game);
             t.click_save_list_row(1003);
         },
         [](WindowRects& t) {
             const formats::FmtWindow& edit = t.description(19);
             const render::Rect view = t.main_view();
             const render::Size canvas = t.canvas_size();
             const render::Point at{
                 std::clamp(view.x + (view.width - edit.width) / 2, 0, std::max(0, canvas.width - edit.width)),
                 std::clamp(view.y + (view.height - edit.height) / 2, 0, std::max(0, canvas.height - edit.height))};
             // The character grid and the text field stand at their places in it, which reach
             // (229, 128): the generated folder's description is smaller than the original's.
             return render::Rect{at.x, at.y, std::max(edit.width, 230), std::max(edit.height, 129)};
         },
         {},
         false,
         false,
         {},
         {},
         false,
         // The longest name, of its widest letter.
         [](WindowRects& t) {
             std::string keys;
             for (int i = 0; i < 18; ++i)
                 keys += test::key_tap("w");
             t.type(keys);
         }},
        // The banner and the time multiplier's label of 56 x 40 beside it; 156 again raises the
        // multiplier, Escape ends fast forward.
        {"fast_forward_banner",
         button(156),
         [](WindowRects& t) {
             const render::Point o = t.game_window_context().centre_origin();
             return joined(t.centred({{27, {152, 208}}}), {o.x + 300, o.y + 252, 56, 40});
         },
         {},
         false,
         false,
         {},
         {},
         false,
         [](WindowRects& t) {
             for (int i = 0; i < 6; ++i)
                 t.click_button(156);
         }},
        // The game's time runs until the programmed pause is reached and the banner stops it; any
        // event closes it.
        {"pause_banner",
         [](WindowRects& t) { t.reach_programmed_pause(); },
         [](WindowRects& t) {
             return t.anchored(0, {448, 40});
         },
         {},
         false,
         true,
         {},
         {},
         true},
        // The picture button asks for the file's name left of the panel's buttons.
        {"bmp_export",
         button(66),
         [](WindowRects& t) {
             const std::int32_t x = t.panel_buttons_x();
             return t.on_canvas({{29, {x >= 153 ? x - 152 : 0, 232}}});
         },
         {}},
        // The lower part of the right panel, left of its button column; at stages 2 and 3 its
        // switch shows the buses and the trains again (a picked number would move the map to the
        // vehicle).
        {"vehicle_panel",
         [](WindowRects&) {},
         [](WindowRects& t) {
             const ui::Extension& e = t.extension();
             return render::Rect{e.satellite_x, 167, t.canvas_size().width - 48 - e.satellite_x, e.bottom_bar.y - 167};
         },
         {},
         false,
         false,
         {},
         {},
         false,
         [](WindowRects& t) {
             if (t.panel_stage() == 1) return;
             const bool stage3 = t.panel_stage() == 3;
             t.click_button(stage3 ? 221 : 220);
             t.click_button(220);
         },
         true},
        // The train timetable's month switches, from the trains submenu's timetable tool; closing
        // it, the timetable and the submenu leaves the map screen as it was.
        {"schedule_months",
         [](WindowRects& t) { t.click_in_window(1002); },
         [](WindowRects& t) {
             return t.on_canvas({{28, {232, 74}}});
         },
         {},
         false,
         false,
         {},
         {},
         false,
         {},
         false,
         [](WindowRects& t) {
             t.click_button(128);
             t.click_button(260);
         },
         [](WindowRects& t) {
             t.type(test::key_tap("escape"));
             t.click_button(128);
         }},
        // A click on the generated map's railway station opens its window, which keeps clear of
        // the clicked place: below it, or at the top when the click was low. A station's window is
        // its small or its large picture.
        {"station_window",
         [](WindowRects& t) {
             const auto [x, y] = cli::test::station_cell();
             t.type(fmt::format(R"({{"do":"click_cell","cell_x":{},"cell_y":{},"level":{}}})", x, y, station_level) +
                    "\n");
         },
         [](WindowRects& t) {
             const render::Point at{128, t.pointer().y < 198 ? 198 : 16};
             return joined(t.on_canvas({{85, at}}), t.on_canvas({{86, at}}));
         },
         {},
         false,
         false,
         {},
         {},
         false,
         {},
         false,
         [](WindowRects& t) {
             const auto [x, y] = cli::test::station_cell();
             t.centre_on(x, y, station_level);
         }},
        // A quick load with the game changed since the quick save asks first; its two lines stand
        // centred on the 640 x 480 frame. Escape answers no and loads nothing.
        {"question",
         [](WindowRects& t) { t.type(test::key_tap("f9")); },
         [](WindowRects& t) {
             const render::Point o = t.game_window_context().centre_origin();
             return render::Rect{o.x + 168, o.y + (434 - 18 * 2) / 2, 304, 46 + 18 * 2};
         },
         {},
         false,
         false,
         {},
         {},
         false,
         {},
         false,
         [](WindowRects& t) {
             t.type(test::key_tap("f5"));
             t.click_button(140);
             t.type(test::key_tap("escape"));
         }},
    };
    // A tab of the left column opens its submenu over the column, up to the submenu's edge; a second
    // click on the tab closes it. Closed, the project tab leaves the column's closed picture of its
    // page, as a whole redraw draws it, not the one from before.
    for (const auto& [name, code] : {std::pair{std::string_view("submenu_trains"), std::uint16_t{128}},
                                     std::pair{std::string_view("submenu_build"), std::uint16_t{130}},
                                     std::pair{std::string_view("submenu_project"), std::uint16_t{131}}}) {
        Row row{name,
                button(code),
                [](WindowRects& t) {
                    return render::Rect{0, 0, t.game_window_context().open_submenu(), t.canvas_size().height};
                },
                {}};
        row.close = button(code);
        row.updates_figures = code == 131;
        r.push_back(std::move(row));
    }
    // Rows no player's road opens on the generated game folder, or that no road opens at all.
    const std::pair<std::string_view, std::string_view> named[] = {
        {"info_overview", "a page of the information window (\"info\"), which draws it itself; no road opens the row"},
        {"info_lines", "a page of the information window (\"info\"), which draws it itself; no road opens the row"},
        {"info_diagram", "a page of the information window (\"info\"), which draws it itself; no road opens the row"},
        {"info_name_bar", "the name bar the information pages draw themselves; the row itself is a stub"},
        {"bmp_write_error",
         "the generated game folder's window file holds 88 windows, and the banner's, 92, is not among them: a "
         "failed export opens nothing"},
        {"schedule_hours",
         "the generated game folder's timetable window (34) has the seven buttons 1000 to 1006 of every tool "
         "window: the buttons that ask for an hour (1010, 1011) are not in it"},
        {"disk_error", "no road opens it: a failed picture export opens the write error (\"bmp_write_error\")"},
        {"bus_stop_window", "the station window's picture for a bus stop; the map click opens \"station_window\""},
        {"annual_report", "the year's end reaches the player as the bank's message; no road opens the row"},
    };
    for (const auto& [name, reason] : named)
        r.push_back({name, {}, {}, reason});
    return r;
}

} // namespace vlm::window_rects
