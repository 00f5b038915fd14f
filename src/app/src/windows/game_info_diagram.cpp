/*
 * Draws a vehicle's timetable page with its stops, a scroll bar and a grid of buttons for choosing
 * another vehicle, and handles the clicks on it. on_event changes the vehicle or the scroll
 * position and returns whether either changed; draw then paints the page from the current state.
 * Both get the schedule through cached, which works it out when the vehicle changes or the page
 * opens. vehicle_hits and draw_vehicle_buttons use the same button geometry and must be changed
 * together.
 */
#include <vlm/app/game_info_diagram.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <vlm/app/month_chart.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

using sim::transport::Network;

constexpr std::int32_t trains = 30;
constexpr std::int32_t road_buttons = 30;
constexpr std::int32_t original_road = 20;
constexpr std::int32_t visible_rows = 14;
constexpr std::int32_t row_pitch = 19;
constexpr std::int32_t first_row_y = 69;
/// A schedule the network cannot work out now, for a free slot or a vehicle without one.
constexpr int no_vehicle_error = 6;
/// The last vehicle whose rows show the platform's rank.
constexpr std::int32_t last_ranked = 28;

namespace colour {
constexpr std::uint8_t ink = 0;
constexpr std::uint8_t no_model = 8;
constexpr std::uint8_t grid = 11;
constexpr std::uint8_t dash = 13;
constexpr std::uint8_t backdrop = 15;
constexpr std::uint8_t highlight = 144;
constexpr std::uint8_t column = 183;
constexpr std::uint8_t text = 187;
constexpr std::uint8_t box = 191;
constexpr std::uint8_t pass = 193;
} // namespace colour

namespace text_id {
constexpr std::size_t station = 124;
constexpr std::size_t bus_stop = 125;
} // namespace text_id

// Neighbouring columns from the second on share their border pixel. A pitch equal to the width
// draws just the left line and leaves the right one to the next column, as with 194 + 55 - 1 =
// 248; a pitch one less than the width draws both, as with 32 and 192.
struct TableColumn {
    std::int32_t left;
    std::int32_t width;
    std::int32_t pitch;
    std::uint8_t fill;
};

// clang-format off
//                                  left  width pitch fill
constexpr TableColumn columns[] = {{32,   161,  160,  colour::backdrop},
                                   {194,  55,   55,   colour::backdrop},
                                   {248,  19,   19,   colour::column},
                                   {266,  81,   81,   colour::backdrop},
                                   {346,  89,   88,   colour::backdrop}};
// clang-format on

bool is_road(std::int32_t slot) {
    return (slot >= 30 && slot < 50) || (slot >= 52 && slot < 62);
}

std::int32_t road_buttons_of(const Network* network) {
    // Without a network the smaller number is used, so codes for the further buttons are not
    // accepted.
    return network != nullptr && network->has_extra_buses() ? road_buttons : original_road;
}

/// The vehicle slot of road button m: 30..49, then the further road vehicles from 52 on.
std::int32_t road_slot(std::int32_t m) {
    // Button 19 is slot 49, button 20 jumps to slot 52 and button 29 ends at slot 61.
    return m < original_road ? 30 + m : 32 + m;
}

const sim::transport::Vehicle* record_of(WindowContext& ctx, std::int32_t slot) {
    const Network* network = ctx.network();
    // Null stands for no network or a slot out of range, and draw treats it as model 0.
    if (network == nullptr || slot < 0 || slot >= static_cast<std::int32_t>(Network::vehicle_count)) return nullptr;
    return &network->vehicles[static_cast<std::size_t>(slot)];
}

const std::string& original_text(WindowContext& ctx, std::size_t id) {
    // The static empty string gives the returned reference something that outlives the call when
    // the id is out of range.
    static const std::string none;
    const VehicleTexts& texts = ctx.vehicle_texts();
    return id < texts.texts.size() ? texts.texts[id] : none;
}

/// The symbol of a row's stop: 1 for flags 0, 2 for 1..3, 3 for 4..7, 4 for 8..15.
int stop_symbol(std::uint8_t flags) {
    // Bits above the lowest four are ignored, so 16 counts as 0.
    const unsigned low = flags & 15u;
    if (low == 0) return 1;
    return low < 4 ? 2 : low < 8 ? 3 : 4;
}

/// "00:00" with its first two characters the hour's tens and units.
std::string hour_text(int hour) {
    std::string text = "00:00";
    text[0] = static_cast<char>('0' + (hour / 10) % 10);
    text[1] = static_cast<char>('0' + hour % 10);
    return text;
}

void draw_cells(ui::Canvas& canvas, const formats::BitmapFont& font, std::string_view text, std::int32_t x,
                std::int32_t y) {
    for (std::size_t i = 0; i < text.size(); ++i)
        canvas.draw_glyph(font, static_cast<std::uint8_t>(text[i]), x + 8 * static_cast<std::int32_t>(i), y,
                          colour::backdrop, 14, colour::ink);
}

} // namespace

// Takes up to eight characters, stops at a zero or a p, and drops spaces; a shorter result is
// padded to seven. AB 12pX becomes AB12 and three spaces. An empty name still gives seven blanks,
// so draw paints its cells for a slot without a model.
std::string diagram_model_name(std::string_view name) {
    std::string shown;
    for (std::size_t i = 0; i < std::min<std::size_t>(name.size(), 8); ++i) {
        if (name[i] == '\0' || name[i] == 'p') break;
        if (name[i] != ' ') shown.push_back(name[i]);
    }
    if (shown.size() < 7) shown.resize(7, ' ');
    return shown;
}

void DiagramPage::open(WindowContext& ctx) {
    if (const GameSession* session = ctx.session()) vehicle = session->diagram_vehicle();
    // Forces cached to work out the schedule again, even for the same vehicle, since the hour may
    // have moved on.
    cache_vehicle_ = -1;
    scroll = 0;
}

std::vector<ui::HitEntry> DiagramPage::vehicle_hits(WindowContext& ctx) {
    std::vector<ui::HitEntry> hits;
    const auto add = [&](std::uint32_t id, std::int32_t i, std::int32_t top) {
        // Coordinates are relative to the page; draw_vehicle_buttons adds at to the same numbers.
        // The train button with i = 7 lies at 448 + 20 * 2 = 488 and 70 + 16 = 86.
        const std::int32_t left = 448 + 20 * (i % 5), y = top + 16 * (i / 5);
        hits.push_back(ui::HitEntry::area(ui::HitKind::window_rect, id, left, y, left + 18, y + 14, ui::swap_flags));
    };
    for (std::int32_t i = 0; i < trains; ++i)
        add(diagram_code::first_train + static_cast<std::uint32_t>(i), i, 70);
    for (std::int32_t j = 0, k = road_buttons_of(ctx.network()); j < k; ++j)
        add(diagram_code::first_road + static_cast<std::uint32_t>(j), j, 194);
    hits.push_back(ui::HitEntry{});
    return hits;
}

bool DiagramPage::on_event(WindowContext& ctx, std::uint16_t code) {
    const std::int32_t was_vehicle = vehicle, was_scroll = scroll;
    if (code == diagram_code::up || code == diagram_code::down) {
        const auto n = static_cast<std::int32_t>(cached(ctx).rows.size());
        // The upper limit lets the last row reach the bottom of the 14 visible ones: 20 rows
        // scroll from 0 to 6, and 14 or fewer do not scroll.
        scroll = std::clamp(scroll + (code == diagram_code::up ? -1 : 1), 0, n < 15 ? 0 : n - visible_rows);
    } else if (code >= diagram_code::first_train && code < diagram_code::first_train + trains) {
        select(ctx, code - diagram_code::first_train);
    } else if (code >= diagram_code::first_road && code < diagram_code::first_road + road_buttons_of(ctx.network())) {
        select(ctx, road_slot(code - diagram_code::first_road));
    }
    return vehicle != was_vehicle || scroll != was_scroll;
}

void DiagramPage::select(WindowContext& ctx, std::int32_t slot) {
    if (slot == vehicle) return;
    vehicle = slot;
    // The new schedule may be shorter, so the old scroll position could lie past its end.
    scroll = 0;
    // The session keeps the choice, so that the next diagram page opens on it.
    if (GameSession* session = ctx.session()) session->set_diagram_vehicle(slot);
}

const sim::transport::Diagram& DiagramPage::cached(WindowContext& ctx) {
    // The vehicle is the only key, so the schedule keeps the hour at which it was worked out until
    // another vehicle is picked or the page is opened again.
    if (cache_ && cache_vehicle_ == vehicle) return *cache_;
    cache_vehicle_ = vehicle;
    sim::transport::Diagram fresh;
    const Network* network = ctx.network();
    const sim::Simulation* simulation = ctx.simulation();
    if (network != nullptr && simulation != nullptr)
        fresh = sim::transport::schedule_diagram(*network, simulation->state.hour, simulation->state.sub_tick,
                                                 static_cast<unsigned>(vehicle));
    // For this error the rows already held stay and just status and error are taken over. The
    // first call has nothing to keep and stores fresh as it is.
    if (fresh.error == no_vehicle_error && cache_) {
        cache_->status = fresh.status;
        cache_->error = fresh.error;
    } else {
        cache_ = std::move(fresh);
    }
    return *cache_;
}

void DiagramPage::draw(WindowContext& ctx, render::Point at) {
    ui::Desktop* desktop = ctx.desktop();
    // draw_row and draw_vehicle_buttons dereference the desktop and this font without a test, so
    // this check has to come first.
    if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
    const formats::BitmapFont& font = *desktop->resources.fonts.large16;
    ui::Canvas& canvas = desktop->canvas;
    const std::int32_t x = at.x, y = at.y;
    const bool road = is_road(vehicle);

    const std::string& place = original_text(ctx, road ? text_id::bus_stop : text_id::station);
    canvas.fill_rect(x + 40, y + 50, x + 160, y + 64, colour::box);
    canvas.draw_text8(font, place.empty() ? (road ? "HALTESTELLE" : "BAHNHOF") : place, x + 40, y + 52, colour::text,
                      false);

    const sim::transport::Vehicle* record = record_of(ctx, vehicle);
    const int model = record ? record->model : 0;
    draw_cells(canvas, font, diagram_model_name(model < 53 ? original_text(ctx, static_cast<std::size_t>(model)) : ""),
               x + 326, y + 16);
    // model is 0 when record is null, so record can be dereferenced here.
    if (model != 0) {
        draw_cells(canvas, font, original_text(ctx, tools::vehicle_state_text(*record)), x + 392, y + 16);
    } else {
        constexpr std::string_view no_state = "     -";
        for (std::size_t i = 0; i < no_state.size(); ++i)
            canvas.draw_glyph(font, static_cast<std::uint8_t>(no_state[i]), x + 392 + 8 * static_cast<std::int32_t>(i),
                              y + 16, colour::no_model, 14, colour::ink);
    }

    canvas.fill_rect(x + 195, y + 49, x + 433, y + 66, colour::box);
    if (record != nullptr && model != 0) {
        // The name need not end in a zero; without one the whole array is taken.
        std::string name(record->name.begin(), std::find(record->name.begin(), record->name.end(), 0));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name.size() > 20) name.resize(20);
        // Centres the name in 30 cells of 8 pixels: 10 characters start at 194 + 4 * 20 = 274.
        canvas.draw_text8(font, name, x + 194 + 4 * (30 - static_cast<std::int32_t>(name.size())), y + 52, colour::text,
                          false);
    }

    // 266 is 14 rows of 19 pixels, so the last grid line closes the last row.
    const std::int32_t table_top = y + first_row_y, table_bottom = table_top + 266;
    for (const TableColumn& c : columns) {
        const std::int32_t left = x + c.left, right = left + c.width - 1;
        canvas.fill_rect(left, table_top, right, table_bottom, c.fill);
        for (std::int32_t lx = left; lx <= right; lx += c.pitch)
            canvas.line(lx, table_top, lx, table_bottom, colour::grid);
        for (std::int32_t ly = table_top; ly <= table_bottom; ly += row_pitch)
            canvas.line(left, ly, right, ly, colour::grid);
    }

    const sim::transport::Diagram& diagram = cached(ctx);
    const auto rows = static_cast<std::int32_t>(diagram.rows.size());
    render::Framebuffer8& fb = canvas.framebuffer();
    for (std::int32_t i = 0; i < visible_rows; ++i) {
        const std::int32_t top = table_top + row_pitch * i, index = scroll + i;
        // The model test matters because cached can still hold the rows of an earlier vehicle when
        // the slot is free.
        if (index < rows && model != 0) {
            draw_row(ctx, diagram.rows[static_cast<std::size_t>(index)], road, at, top);
            continue;
        }
        // The row just after the schedule stands out as the place of the next stop.
        const bool next = index == rows && model != 0;
        if (next) {
            // The column between 248 and 266 is left out. Just backdrop pixels change colour, so
            // the grid lines survive, and the bounds are clamped because fb is accessed directly.
            const std::array<std::pair<std::int32_t, std::int32_t>, 3> spans = {
                {{x + 32, x + 192}, {x + 194, x + 248}, {x + 266, x + 434}}};
            for (std::int32_t py = std::max(top, 0); py <= std::min(top + row_pitch, fb.height() - 1); ++py)
                for (const auto& [from, to] : spans)
                    for (std::int32_t px = std::max(from, 0); px <= std::min(to, fb.width() - 1); ++px)
                        if (fb.at({px, py}) == colour::backdrop) fb.set({px, py}, colour::highlight);
        }
        const std::uint8_t ink = next ? colour::box : colour::grid;
        const std::int32_t ty = y + 72 + row_pitch * i;
        canvas.draw_text8(font, "----------------", x + 52, ty, ink, false);
        canvas.draw_text8(font, "-", x + 204, ty, ink, false);
        canvas.draw_text8(font, "--:--", x + 276, ty, ink, false);
        canvas.draw_text8(font, "--:--", x + 352, ty, ink, false);
    }

    canvas.fill_rect(x + 12, y + 68, x + 24, y + 315, colour::backdrop);
    chart::draw_grid(canvas, x + 12, y + 68, 13);
    canvas.line(x + 12, y + 68, x + 24, y + 68, colour::grid);
    canvas.line(x + 12, y + 316, x + 24, y + 316, colour::grid);
    // 3444 is 246 * 14, so the thumb takes the visible share of the track: 246 for up to 14 rows,
    // 123 for 28.
    const std::int32_t n = std::max(rows, visible_rows), thumb = 3444 / n;
    // At the end of the list the thumb is placed from the bottom, because the divisions round
    // down: with 20 rows and scroll 6 the other formula gives 69 + 73 and, with a thumb of 172,
    // ends at 314 instead of 315.
    const std::int32_t thumb_top = n - scroll == visible_rows ? y + 315 - thumb : y + 69 + scroll * 246 / n;
    canvas.fill_rect(x + 12, thumb_top, x + 24, thumb_top + thumb, colour::box);
    canvas.frame(x + 12, thumb_top, x + 24, thumb_top + thumb, colour::highlight);

    draw_vehicle_buttons(ctx, at);
}

void DiagramPage::draw_row(WindowContext& ctx, const sim::transport::DiagramRow& row, bool road, render::Point at,
                           std::int32_t top) {
    ui::Desktop& desktop = *ctx.desktop();
    ui::Canvas& canvas = desktop.canvas;
    const formats::BitmapFont& font = *desktop.resources.fonts.large16;
    const formats::BitmapFont* labels = desktop.resources.fonts.small8;
    const std::int32_t x = at.x;
    if (const Network* network = ctx.network()) {
        // The station number indexes a different table for road vehicles. A number outside the
        // table leaves the name blank.
        const sim::transport::RecordTable& list = road ? network->bus_stops : network->stations;
        if (row.station >= 0 && static_cast<std::uint64_t>(row.station) < list.rows)
            canvas.draw_text8(font, tools::record_name(list, static_cast<std::size_t>(row.station)), x + 52, top + 5,
                              colour::text, false);
    }
    // A row with flags 0 gets marks instead of a platform and times, so nothing below applies to
    // it.
    if (row.flags == 0) {
        canvas.draw_glyph8(font, 113, x + 254, top + 2, colour::text, 14);
        canvas.draw_text8(font, "qq qq", x + 276, top + 2, colour::pass, false);
        canvas.draw_text8(font, "qq qq", x + 356, top + 2, colour::pass, false);
        return;
    }
    if (vehicle <= last_ranked) {
        // The platform is stored from 0 and shown from 1.
        draw_cells(canvas, font, std::to_string(row.platform + 1), x + 204, top + 3);
        if (labels) canvas.draw_text(*labels, "RANG.", x + 216, top + 11, colour::text, false);
    } else {
        canvas.draw_text8(font, "-", x + 204, top + 3, colour::grid, false);
    }
    const int h = stop_symbol(row.flags);
    // The symbol is two glyphs side by side: h = 2 uses 130 and 131, h = 4 uses 134 and 135.
    canvas.draw_glyph8(font, static_cast<std::uint8_t>(126 + 2 * h), x + 249, top + 2, colour::text, 14);
    canvas.draw_glyph8(font, static_cast<std::uint8_t>(127 + 2 * h), x + 257, top + 2, colour::text, 14);
    // Flags of 8 or more hide the arrival time, and the bit with value 2 replaces the departure
    // time with a mark. The two are tested independently, so flags 10 does both.
    if (row.flags >= 8)
        canvas.draw_text8(font, "--:--", x + 276, top + 3, colour::grid, false);
    else
        draw_cells(canvas, font, hour_text(row.arrival), x + 276, top + 3);
    if (labels) canvas.draw_text(*labels, "AN", x + 320, top + 11, colour::text, false);
    if ((row.flags & 2) != 0) {
        draw_cells(canvas, font, "1ST", x + 356, top + 5);
        if (labels) canvas.draw_text(*labels, "ABFH.", x + 400, top + 11, colour::text, false);
    } else {
        draw_cells(canvas, font, hour_text(row.departure), x + 356, top + 3);
    }
}

void DiagramPage::draw_vehicle_buttons(WindowContext& ctx, render::Point at) {
    ui::Desktop& desktop = *ctx.desktop();
    ui::Canvas& canvas = desktop.canvas;
    const formats::BitmapFont& font = *desktop.resources.fonts.large16;
    const formats::BitmapFont* digits = desktop.resources.fonts.large8;
    const std::int32_t x = at.x, y = at.y;
    const bool english = ctx.text_language(8) == Language::en;
    const auto label_box = [&](std::int32_t top, std::string_view label) {
        canvas.fill_rect(x + 448, top, x + 546, top + 19, colour::box);
        canvas.frame(x + 448, top, x + 546, top + 19, colour::grid);
        // Labels end at x + 512 whatever their length: six letters start at 464, five at 472.
        canvas.draw_text8(font, label, x + 512 - 8 * static_cast<std::int32_t>(label.size()), top + 4, colour::text,
                          false);
    };
    // "ZhGE": 'h' is the game's U umlaut.
    label_box(y + 48, english ? "TRAINS" : "ZhGE");
    label_box(y + 172, english ? "BUSES" : "BUSSE");
    const std::int32_t k = road_buttons_of(ctx.network());
    const VehicleTexts& texts = ctx.vehicle_texts();
    for (const bool road : {false, true}) {
        // The road group draws all 30 buttons; those from k on get a dash and no hit area.
        for (std::int32_t m = 0; m < (road ? road_buttons : trains); ++m) {
            const std::int32_t left = x + 448 + 20 * (m % 5), top = (road ? y + 194 : y + 70) + 16 * (m / 5);
            canvas.fill_rect(left, top, left + 18, top + 14, colour::grid);
            if (road && m >= k) {
                canvas.line(x + 454 + 20 * (m % 5), top + 6, x + 461 + 20 * (m % 5), top + 6, colour::dash);
                continue;
            }
            const std::int32_t slot = road ? road_slot(m) : m;
            const sim::transport::Vehicle* record = record_of(ctx, slot);
            if (digits != nullptr) {
                const std::uint8_t ink = record && (record->flags & 1) ? colour::text : colour::backdrop;
                // Each group is numbered from 1, so the road button with m = 20 shows 21 although
                // its slot is 52.
                const std::int32_t number = m + 1;
                if (number < 10) {
                    canvas.draw_glyph8(*digits, static_cast<std::uint8_t>('0' + number), left + 6, top + 3, ink, 8);
                } else {
                    // The game's narrow 1 leaves the units of 11 and of the twenties a pixel further right.
                    const bool wide = number == 11 || number >= 20;
                    canvas.draw_glyph8(*digits, static_cast<std::uint8_t>('0' + number / 10), left + 1, top + 3, ink,
                                       8);
                    canvas.draw_glyph8(*digits, static_cast<std::uint8_t>('0' + number % 10), left + (wide ? 10 : 9),
                                       top + 3, ink, 8);
                }
            }
            // The colour table is indexed by model, and models outside 1 to 52 get no stripe. The
            // stripe covers the button's lowest three rows.
            if (record && record->model >= 1 && record->model <= 52)
                for (std::int32_t row = top + 12; row <= top + 14; ++row)
                    canvas.line(left, row, left + 18, row, texts.colours[record->model]);
            // Comes last so that the pressed look applies to the finished button, number and
            // stripe included.
            if (slot == vehicle) tools::set_pressed(canvas.framebuffer(), {left, top, 19, 15}, true);
        }
    }
}

} // namespace vlm::app
