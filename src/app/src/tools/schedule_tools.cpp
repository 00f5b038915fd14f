/*
 * Shows and edits the timetable of a train or bus, with two smaller windows for picking an hour
 * and the running months. The windows share schedule_choices(): the main window stores the target
 * vehicle there, and for hours also the edit and row, before it opens the other. Changes go out as
 * commands, and ScheduleWindow then rebuilds its own copy of the rows from the network. The hours
 * window raises a redraw flag that the main window's on_poll picks up. The factory function at the
 * end selects the class by the layout number.
 */
#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include <vlm/app/month_chart.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/text_input.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/schedule.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::tools {

namespace {

namespace cmd = sim::cmd;
using sim::transport::Network;
using sim::transport::ScheduleRow;
using sim::transport::ScheduleRows;
using sim::transport::Vehicle;

constexpr std::uint32_t bus_schedule_window = 39;
constexpr std::uint32_t hours_window = 23;
constexpr std::uint32_t months_window = 28;
constexpr std::uint16_t first_row_code = 256;
constexpr std::uint16_t freight_first_code = 32512;
// Codes from here on match no case in on_event. The freight grid keeps its place in the hit list
// while its clicks do nothing.
constexpr std::uint16_t freight_unused_code = 33516;
constexpr std::uint16_t map_code = 32256;
constexpr std::int32_t rows_top = 205;
constexpr std::int32_t visible_rows = 8;
constexpr std::uint8_t ink = 187;
constexpr std::uint8_t cross_hair = 183;
constexpr int figure_places = 5;
constexpr int figure_rows = 14;
constexpr render::Point sub_window_at{232, 74};

bool is_freight_model(int model) {
    return model >= 33 && model <= 42;
}

// 255 marks a free place. Zero cannot serve, since row 0 is a valid row to extend.
std::array<std::uint8_t, 4> no_extension() {
    return {255, 255, 255, 255};
}

// Issues a stop edit with the pending extension rows; they go with it unless it changed nothing.
cmd::Result issue_stop(WindowContext& ctx, int slot, int edit, int row, int value) {
    ScheduleChoices& choices = schedule_choices();
    std::uint32_t extend = 0;
    for (std::size_t i = 0; i < 4; ++i)
        extend |= std::uint32_t{choices.extend[i]} << (8 * i);
    const cmd::Command command = cmd::ScheduleStop{slot, edit, row, value, static_cast<std::int32_t>(extend)};
    const cmd::Result result = ctx.issue(command);
    VLM_LOG("app", info, "schedule: {} -> {}", cmd::describe(command), cmd::code_name(result.code));
    if (result.code != cmd::Code::no_effect) choices.extend = no_extension();
    if (result.speaker != 0 || result.dialog != 0)
        ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
    return result;
}

// For commands that carry no extension rows: those stay pending, and the result is logged but not
// shown to the user.
void log_issue(WindowContext& ctx, const cmd::Command& command) {
    const cmd::Result result = ctx.issue(command);
    VLM_LOG("app", info, "schedule: {} -> {}", cmd::describe(command), cmd::code_name(result.code));
}

// The timetable of one train or bus: its stops, their hours and modes, its months and its name.
class ScheduleWindow final : public GameWindow {
public:
    explicit ScheduleWindow(const WindowEntry& row)
        : bus_(row.layout_window == static_cast<std::int32_t>(bus_schedule_window)),
          window_(static_cast<std::uint32_t>(row.layout_window)) {
        // The same two codes that scroll by one row in on_event.
        wheel_codes = std::pair<std::uint16_t, std::uint16_t>{1012, 1014};
        list_.columns = 10;
        list_.rows = 3;
        list_.buses = bus_;
    }

    Step open(WindowContext& ctx) override {
        VLM_LOG_SCOPE("ScheduleWindow::open", "window={}", window_);
        const Network* network = ctx.network();
        modern_keys_ = ctx.modern_keys();
        list_.bus_count = bus_slots(network);
        std::optional<int> first;
        // Runs the list's own codes, from 306 upwards, through vehicle_list_row, so the default
        // choice uses the same mapping as a click. Without a network nothing is found and the
        // window closes below.
        if (network != nullptr)
            for (int i = 0; i < list_.count() && !first; ++i)
                if (const auto slot = vehicle_list_row(list_, static_cast<std::uint16_t>(306 + i));
                    slot && choosable(*network, *slot))
                    first = *slot;
        if (!first) {
            VLM_LOG("app", info, "schedule window {}: no {} bought, nothing opens", window_, bus_ ? "bus" : "train");
            return Step::close;
        }
        chosen() = *first;
        // The origin has to be known before the list is placed, and the list before its hit area
        // is built from it further down.
        at_ = window_origin(ctx, fmt_window_size(ctx, window_));
        list_.x = at_.x + 8;
        list_.y = at_.y + 32;
        try {
            draw_fmt(ctx, window_, at_, 1);
        } catch (const std::exception& e) {
            VLM_LOG("app", error, "schedule: R9.FMT window {} not drawn ({})", window_, log::printable(e.what(), 4096));
            return Step::close;
        }
        // Pending rows belong to an unfinished edit of an earlier session and must not be sent
        // with the first edit of this one.
        schedule_choices().extend = no_extension();
        const std::int32_t x = at_.x;
        // Cells are 18 high with a gap of 1, the same 19-pixel step with which draw_rows places
        // its rows. Changing one without the other would shift clicks against the picture.
        const auto grid = [](std::uint16_t first_code, std::int32_t columns, std::int32_t width, std::int32_t gx) {
            ui::HitEntry e;
            e.kind = first_code - ui::grid_id_base;
            e.flags = ui::swap_flags;
            e.columns = columns;
            e.rows = visible_rows;
            e.cell_width = width;
            e.cell_height = 18;
            e.gap_x = 1;
            e.gap_y = 1;
            e.grid_x = gx;
            e.grid_y = rows_top;
            return e;
        };
        // The network cannot be null here, because without one no vehicle would have been found
        // above.
        const bool freight_control = network->rules.tweak_freight_stop_control;
        // The freight grid at x + 115 lies within the row grid, which spans x + 24 to x + 303. A
        // click there that switches nothing is turned into a row choice by on_event.
        add_hits({vehicle_list_layout(list_),
                  grid(freight_control ? freight_first_code : freight_unused_code, 2, 10, x + 115),
                  grid(first_row_code, 1, 280, x + 24), hit_box(map_code, {x + 312, 235, 255, 121}), ui::HitEntry{}});
        reload(ctx);
        draw_all(ctx);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        const Network* network = ctx.network();
        if (network == nullptr) return Step::keep;
        ScheduleChoices& choices = schedule_choices();
        const int slot = chosen();
        if (const auto picked = vehicle_list_row(list_, code)) {
            if (!choosable(*network, *picked)) return Step::keep;
            chosen() = *picked;
            // Scroll position and pending extension rows refer to the previous vehicle's timetable
            // and would be wrong for the new one.
            choices.first_row = choices.row = 0;
            choices.extend = no_extension();
            reload(ctx);
            draw_all(ctx);
            return Step::keep;
        }
        // Two codes per row: 32512 + 5 is row 2, second switch. If toggle declines, the code is
        // rewritten to 256 + 2 and the click chooses the row below.
        if (code >= freight_first_code && code < freight_first_code + 16) {
            const int r = (code - freight_first_code) / 2;
            if (toggle(ctx, r, (code - freight_first_code) % 2)) return Step::keep;
            code = static_cast<std::uint16_t>(first_row_code + r);
        }
        if (code >= first_row_code && code < first_row_code + visible_rows) {
            // Holds the position on screen, 0 to 7, not the timetable index.
            choices.row = code - first_row_code;
            draw_rows(ctx);
            return Step::keep;
        }
        // Timetable index of the chosen row: scrolled to 5 with screen row 3 chosen, it is 8.
        const int row = choices.first_row + choices.row;
        switch (code) {
        case 1001:
            rename(ctx);
            break;
        case 1002:
            // The months window reads its vehicle from here, so it must be set before opening.
            choices.target = slot;
            ctx.open_window("schedule_months");
            break;
        case 1004:
            add_extend(ctx, row);
            break;
        case 1005:
            issue_stop(ctx, slot, 3, row, 0);
            refresh(ctx);
            // When the edit shortens the timetable, the scroll position may lie beyond the new
            // limit. The limit is known only after refresh has reloaded the rows, hence the second
            // drawing.
            choices.first_row = std::clamp(choices.first_row, 0, first_row_limit());
            draw_rows(ctx);
            break;
        case 1006:
        case 1007:
        case 1008:
        case 1009:
            // The four codes give the values 0 to 3; code 1018 further down gives 4.
            issue_stop(ctx, slot, 0, row, code - 1006);
            refresh(ctx);
            break;
        case 1010:
            // The index is checked before the lookup, and an empty row has no hour to choose.
            if (row >= 0 && row < 28 && timetable_[static_cast<std::size_t>(row)].station != ScheduleRow::empty) {
                open_hours(ctx, 1, row);
            }
            break;
        case 1011:
            open_hours(ctx, 2, choices.first_row);
            break;
        case 1012:
        case 1014:
            choices.first_row = std::clamp(choices.first_row + (code == 1012 ? -1 : 1), 0, first_row_limit());
            draw_rows(ctx);
            break;
        case 1016:
        case 1017:
            if (!bus_) {
                issue_stop(ctx, slot, code == 1016 ? 4 : 5, row, 0);
                refresh(ctx);
            }
            break;
        case 1018:
            issue_stop(ctx, slot, 0, row, 4);
            refresh(ctx);
            break;
        case map_code:
            map_pick(ctx, row);
            break;
        default:
            break;
        }
        return Step::keep;
    }

    // The text window only leaves the new name in pending_name_; the command goes out here, once
    // this window is active again. The name is packed before the reset destroys the string, and
    // the reset keeps it from being issued twice.
    Step on_resume(WindowContext& ctx) override {
        if (pending_name_) {
            const cmd::PackedName name = cmd::make_name(*pending_name_);
            pending_name_.reset();
            log_issue(ctx, cmd::VehicleRename{chosen(), name.length, name.t0, name.t1, name.t2, name.t3, name.t4});
            draw_vehicle(ctx);
        }
        return Step::keep;
    }

    void on_poll(WindowContext& ctx) override {
        ScheduleChoices& choices = schedule_choices();
        if (!choices.redraw) return;
        // Lowered before the refresh, so one edit in the hours window causes one redraw.
        choices.redraw = false;
        refresh(ctx);
    }

    // Tells whether the list can still scroll in that direction: upwards while the first row is
    // above 0, downwards until first_row_limit.
    bool wheel_as_event(WindowContext&, int dir) override {
        const int first = schedule_choices().first_row;
        return dir < 0 ? first > 0 : first < first_row_limit();
    }

    // Moves the chosen row by one without scrolling. It stops at the edges of the eight visible
    // rows and at the last row in use, and goes through on_event so that a wheel step and a click
    // have the same effect.
    bool wheel_step(WindowContext& ctx, int dir) override {
        const ScheduleChoices& choices = schedule_choices();
        const int r = choices.row + dir;
        if (r < 0 || r >= visible_rows || choices.first_row + r > last_row()) return false;
        on_event(ctx, static_cast<std::uint16_t>(first_row_code + r));
        return true;
    }

    bool menu_click_closes() const override { return at_.x - 16 > 0; }

    const ScheduleRows& timetable() const { return timetable_; }

private:
    // Returns a reference into the shared choices, so assigning to it changes the selection there
    // even from a const method. Trains and buses keep separate selections.
    std::int32_t& chosen() const {
        ScheduleChoices& choices = schedule_choices();
        return bus_ ? choices.bus : choices.train;
    }

    // Model 0 stands for a slot without a vehicle. With Classic keys the first car must also be on
    // a map cell from 1 to 124 in both directions.
    bool choosable(const Network& network, int slot) const {
        if (slot < 0 || static_cast<std::size_t>(slot) >= network.vehicles.size()) return false;
        const Vehicle& v = network.vehicles[static_cast<std::size_t>(slot)];
        if (v.model == 0) return false;
        // Outside Classic a bought vehicle is chosen whether or not it stands on the map yet.
        if (modern_keys_) return true;
        return v.cars[0].x >= 1 && v.cars[0].x <= 124 && v.cars[0].y >= 1 && v.cars[0].y <= 124;
    }

    int last_row() const { return sim::transport::last_schedule_row(timetable_); }
    // Keeps the last row in use at the bottom of the eight visible ones: a last row of 27 allows
    // scrolling to 20, a last row of 5 gives -2 and is raised to 0.
    int first_row_limit() const { return std::clamp(last_row() - 7, 0, 20); }

    // Indexes the vehicles without a check. It relies on open and on_event storing a slot in
    // chosen() only after choosable has accepted it.
    bool freight_mode(const Network& network) const {
        const Vehicle& v = network.vehicles[static_cast<std::size_t>(chosen())];
        return !bus_ && is_freight_model(v.model) && network.rules.tweak_freight_stop_control;
    }

    // Builds the displayed rows from the network's schedule and then inserts the pending extension
    // rows, which the network does not know yet. Without a simulation, hour and tick count as 0.
    void reload(WindowContext& ctx) {
        const Network* network = ctx.network();
        if (network == nullptr) return;
        const sim::Simulation* simulation = ctx.simulation();
        const int hour = simulation != nullptr ? simulation->state.hour : 0;
        const int tick = simulation != nullptr ? simulation->state.sub_tick : 0;
        timetable_ = sim::transport::schedule_view(*network, static_cast<unsigned>(chosen()), hour, tick).rows;
        // Replays the insertions in the order they were made. Each number was chosen with the
        // earlier ones already in place, so another order could put rows elsewhere.
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint8_t n = schedule_choices().extend[i];
            if (n != 255) sim::transport::insert_schedule_row(timetable_, n);
        }
    }

    void refresh(WindowContext& ctx) {
        reload(ctx);
        draw_rows(ctx);
    }

    void add_extend(WindowContext& ctx, int n) {
        // Tries the insertion on a copy just to learn whether it is possible. The visible rows
        // change through reload, which replays the stored numbers; inserting into timetable_ as
        // well would be undone there.
        ScheduleRows copy = timetable_;
        if (sim::transport::insert_schedule_row(copy, n)) {
            auto& extend = schedule_choices().extend;
            // Takes the first free of four places, as many as fit in the command's extension word.
            // With none free the row is logged and dropped.
            const auto free = std::find(extend.begin(), extend.begin() + 4, std::uint8_t{255});
            if (free != extend.begin() + 4)
                *free = static_cast<std::uint8_t>(n);
            else
                VLM_LOG("app", warn, "schedule: more than four VERLÄNGERN rows before an edit; row {} not kept", n);
        }
        reload(ctx);
        draw_rows(ctx);
    }

    // Edit and row are fixed now, because the hours window sends them unchanged with the hour that
    // is clicked.
    void open_hours(WindowContext& ctx, int edit, int row) {
        ScheduleChoices& choices = schedule_choices();
        choices.target = chosen();
        choices.hours_edit = edit;
        choices.hours_row = row;
        ctx.open_window("schedule_hours");
    }

    // The station (or bus stop) nearest to the pointer on the small map becomes the row's stop.
    void map_pick(WindowContext& ctx, int row) {
        const Network* network = ctx.network();
        const ui::Desktop* desktop = ctx.desktop();
        if (network == nullptr || desktop == nullptr) return;
        const render::Point p = desktop->input.pointer;
        // The small map shows a cell two pixels wide and one high. A pointer 412 right of the
        // window's origin and at y = 300 gives px = 50 and py = 71, the same scale as the
        // cross-hair in draw_pictures.
        const std::int32_t px = (p.x - at_.x - 312) / 2;
        const std::int32_t py = p.y - 229;
        const sim::transport::RecordTable& table = bus_ ? network->bus_stops : network->stations;
        std::optional<std::uint64_t> best;
        std::int64_t best_distance = 0;
        for (std::uint64_t r = 0; r < table.rows; ++r) {
            const std::uint8_t sx = table.byte(r, 0);
            // An x of 0 marks a record not in use.
            if (sx == 0) continue;
            // Adds the horizontal and vertical distances. Since the comparison below is strict,
            // the earlier record wins a tie.
            const std::int64_t d = std::abs(px - std::int64_t{sx}) + std::abs(py - std::int64_t{table.byte(r, 1)});
            if (!best || d < best_distance) {
                best = r;
                best_distance = d;
            }
        }
        if (!best) return;
        issue_stop(ctx, chosen(), 6, row, static_cast<int>(*best));
        refresh(ctx);
    }

    // Returns false when there is no switch at that place, which lets the caller treat the click
    // as a row choice. The conditions match those of draw_freight_switches, so exactly the
    // switches on display react.
    bool toggle(WindowContext& ctx, int r, int c) {
        Network* network = ctx.network();
        const int k = schedule_choices().first_row + r;
        if (network == nullptr || !freight_mode(*network) || k >= 28) return false;
        const ScheduleRow& row = timetable_[static_cast<std::size_t>(k)];
        if (row.station == ScheduleRow::empty || row.station >= 60 || row.flags == 0) return false;
        const int train = chosen();
        // A set bit means switched off. With 0 stored and c = 1, d becomes 2.
        const auto d = static_cast<std::uint8_t>(
            network->freight_stops.stops[static_cast<std::size_t>(train)][row.station] ^ (1u << c));
        // The command takes the opposite sense, 1 for on: d = 2 sends 1 for the first switch and 0
        // for the second.
        log_issue(ctx, cmd::FreightStop{train, row.station, (d & 1) == 0 ? 1 : 0, (d & 2) == 0 ? 1 : 0});
        schedule_choices().row = r;
        draw_rows(ctx);
        return true;
    }

    void rename(WindowContext& ctx) {
        const Network* network = ctx.network();
        const Vehicle& v = network->vehicles[static_cast<std::size_t>(chosen())];
        if (v.model == 0) return;
        // Names end at the first zero byte; one that fills its whole field has none, and the
        // search then yields the field's end.
        const auto end = std::find(v.name.begin(), v.name.end(), std::uint8_t{0});
        // The callback captures this, so the window has to stay alive while the text input is
        // open. It stores the text and leaves the command to on_resume.
        request_text_input({{120, 143}, std::string(v.name.begin(), end), 17, [this](const std::string& text) {
                                pending_name_ = text;
                            }});
        ctx.open_window("text_input");
    }

    void draw_all(WindowContext& ctx) {
        draw_vehicle_list(ctx, list_, chosen());
        draw_vehicle(ctx);
        draw_rows(ctx);
    }

    void draw_vehicle(WindowContext& ctx) const {
        ui::Desktop* desktop = ctx.desktop();
        const Network* network = ctx.network();
        if (desktop == nullptr || network == nullptr) return;
        const ui::CursorGuard guard(*desktop);
        // Clears the name field first, or a shorter name would leave the end of the previous one
        // standing.
        desktop->canvas.fill_rect(at_.x + 107, at_.y + 107, at_.x + 302, at_.y + 124, 11);
        const Vehicle& v = network->vehicles[static_cast<std::size_t>(chosen())];
        draw_info_frames(ctx, window_, at_);
        draw_model_class(ctx, &v, {at_.x + 17, 122});
        draw_vehicle_value_sets(ctx, &v, at_.x + 7, 146, -1);
        if (desktop->resources.fonts.large16 == nullptr) return;
        const auto end = std::find(v.name.begin(), v.name.end(), std::uint8_t{0});
        desktop->canvas.draw_text8(*desktop->resources.fonts.large16, std::string(v.name.begin(), end), at_.x + 120,
                                   126, ink, false);
    }

    // Paints from timetable_ and the shared choices and reloads nothing, so callers that changed
    // the schedule go through refresh. The freight switches are the exception: their state is read
    // from the network directly, which is why toggle can call this alone.
    void draw_rows(WindowContext& ctx) const {
        ui::Desktop* desktop = ctx.desktop();
        const Network* network = ctx.network();
        if (desktop == nullptr || network == nullptr) return;
        const ui::CursorGuard guard(*desktop);
        ui::Canvas& canvas = desktop->canvas;
        const std::int32_t x = at_.x;
        const bool freight = freight_mode(*network);
        // Pairs of offset and width with one free pixel between cells: 0 + 112 is followed by 113.
        // The freight table splits the first cell, and its offsets 91 and 102 land at x + 115 and
        // x + 126, where the freight grid has its two columns.
        static constexpr std::array<std::pair<std::int32_t, std::int32_t>, 5> cells = {
            {{0, 112}, {113, 20}, {134, 17}, {152, 63}, {216, 64}}};
        static constexpr std::array<std::pair<std::int32_t, std::int32_t>, 7> freight_cells = {
            {{0, 90}, {91, 10}, {102, 10}, {113, 20}, {134, 17}, {152, 63}, {216, 64}}};
        const sim::transport::RecordTable& table = bus_ ? network->bus_stops : network->stations;
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        const ScheduleChoices& choices = schedule_choices();
        // The rule alone decides whether the switch area is cleared, whatever the vehicle, so
        // switches drawn for a freight train vanish when another train is chosen.
        const bool freight_control = network->rules.tweak_freight_stop_control;
        if (freight_control) draw_freight_header(ctx, canvas, freight);
        for (std::int32_t r = 0; r < visible_rows; ++r) {
            const std::int32_t y0 = rows_top + 19 * r;
            const int k = choices.first_row + r;
            // The bound is tested first, as the timetable ends at index 27.
            const bool empty = k > 27 || timetable_[static_cast<std::size_t>(k)].station == ScheduleRow::empty;
            // The room of the freight switches, between the cells.
            if (freight_control) canvas.fill_rect(x + 24, y0, x + 135, y0 + 17, 15);
            // Used rows get a solid cell, empty ones a frame on the background colour. The right
            // edge is inclusive, hence the - 1.
            const auto fill = [&](std::int32_t offset, std::int32_t width) {
                const std::int32_t x0 = x + 24 + offset;
                canvas.fill_rect(x0, y0, x0 + width - 1, y0 + 17, empty ? 15 : 11);
                if (empty) canvas.frame(x0, y0, x0 + width - 1, y0 + 17, 11);
            };
            if (freight)
                for (const auto& [offset, width] : freight_cells)
                    fill(offset, width);
            else
                for (const auto& [offset, width] : cells)
                    fill(offset, width);
            if (empty || font == nullptr) continue;
            const ScheduleRow& row = timetable_[static_cast<std::size_t>(k)];
            // A station without a name shows its number with two digits, 7 as 07. Names are then
            // cut to 12 characters, or 11 beside the narrower freight cell.
            std::string name = row.station < table.rows ? record_name(table, row.station) : std::string();
            if (name.empty()) name = fmt::format("{:02}", row.station);
            name.resize(std::min<std::size_t>(name.size(), freight ? 11 : 12));
            canvas.draw_text8(*font, name, x + (freight ? 26 : 32), y0 + 3, ink, false);
            // Platforms are stored from 0 and shown from 1.
            canvas.draw_text8(*font, std::to_string(row.platform + 1), x + 144, y0 + 3, ink, false);
            draw_route(ctx, canvas, *font, row, y0);
        }
        // Has to follow the cell fills, which would paint over the marking.
        set_pressed(canvas.framebuffer(), {x + 24, rows_top + 19 * choices.row, 280, 18}, true);
        if (freight && font != nullptr) draw_freight_switches(ctx, *network);
        draw_scroll_bar(canvas);
        draw_stop_info(ctx, *network);
    }

    // A used row's route columns: the stop symbol by its flags, the hours with their arrow
    // symbols, or dashes for a stop the vehicle passes.
    void draw_route(WindowContext& ctx, ui::Canvas& canvas, const formats::BitmapFont& font, const ScheduleRow& row,
                    std::int32_t y0) const {
        const std::int32_t x = at_.x;
        const std::int32_t text_y = y0 + 3, symbol_y = y0 + 1;
        if (row.flags == 0) {
            canvas.draw_text8(font, "q", x + 163, symbol_y, ink, false);
            canvas.draw_text8(font, "qq qq", x + 184, symbol_y, ink, false);
            canvas.draw_text8(font, "qq qq", x + 248, symbol_y, ink, false);
            return;
        }
        // The symbol pair of the flags: passing through, stopping, stopping an hour, turning.
        static constexpr std::array<int, 16> pair_of = {0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
        // The highest set bit among the lowest four decides: flags 5 selects pair 2 and so the
        // characters 132 and 133.
        const int k = pair_of[static_cast<std::size_t>(row.flags % 16)];
        const std::string symbol{static_cast<char>(128 + 2 * k), static_cast<char>(129 + 2 * k)};
        canvas.draw_text8(font, symbol, x + 158, symbol_y, ink, false);
        canvas.draw_text8(font, row.flags > 7 ? std::string("--:--") : fmt::format("{:02}:00", row.arrival), x + 184,
                          text_y, ink, false);
        canvas.draw_text8(font, "r", x + 226, symbol_y, ink, false);
        // With the one-hour flag set, the text takes the place of the departure time.
        const std::string second = (row.flags & ScheduleRow::stops_one_hour) != 0
                                       ? text_for(ctx, window_, "1ST", "1HR")
                                       : fmt::format("{:02}:00", row.departure);
        canvas.draw_text8(font, second, x + 248, text_y, ink, false);
        canvas.draw_text8(font, "t", x + 290, symbol_y, ink, false);
    }

    // The letters over the freight switches: loads and unloads.
    void draw_freight_header(WindowContext& ctx, ui::Canvas& canvas, bool freight) const {
        const std::int32_t x = at_.x;
        canvas.fill_rect(x + 115, 195, x + 135, 203, 15);
        const formats::BitmapFont* small = ctx.desktop()->resources.fonts.small8;
        if (!freight || small == nullptr) return;
        canvas.draw_text(*small, "L", x + 117, 196, ink, false);
        canvas.draw_text(*small, text_for(ctx, window_, "A", "U"), x + 128, 196, ink, false);
    }

    // Expects desktop and large font to exist; draw_rows checks both before calling.
    void draw_freight_switches(WindowContext& ctx, const Network& network) const {
        ui::Canvas& canvas = ctx.desktop()->canvas;
        const formats::BitmapFont& font = *ctx.desktop()->resources.fonts.large16;
        const std::string letters[2] = {"L", text_for(ctx, window_, "A", "U")};
        const auto& stops = network.freight_stops.stops[static_cast<std::size_t>(chosen())];
        for (std::int32_t r = 0; r < visible_rows; ++r) {
            const int k = schedule_choices().first_row + r;
            if (k > 27) break;
            const ScheduleRow& row = timetable_[static_cast<std::size_t>(k)];
            if (row.station == ScheduleRow::empty || row.station >= 60 || row.flags == 0) continue;
            const std::int32_t y0 = rows_top + 19 * r;
            for (int j = 0; j < 2; ++j) {
                // The bits say what is switched off: a stored 2 leaves the first switch on and the
                // second off.
                const bool on = (stops[row.station] & (1 << j)) == 0;
                const std::int32_t x0 = at_.x + 115 + 11 * j;
                canvas.fill_rect(x0, y0, x0 + 9, y0 + 17, on ? 203 : 15);
                canvas.draw_text8(font, letters[j], x0 + 1, y0 + 3, on ? 191 : 11, false);
            }
        }
    }

    void draw_scroll_bar(ui::Canvas& canvas) const {
        const std::int32_t x = at_.x;
        canvas.fill_rect(x + 8, 224, x + 20, 335, 15);
        chart::draw_grid(canvas, x + 8, 224, 9);
        canvas.line(x + 8, 224, x + 20, 224, 11);
        canvas.line(x + 8, 336, x + 20, 336, 11);
        // At least 1, because the divisions below would otherwise divide by zero on a timetable
        // with a single row or none.
        const std::int32_t last = std::max(last_row(), 1);
        const std::int32_t first = schedule_choices().first_row;
        // Eight visible rows' share of a 110-pixel track, 8 * 110 = 880. With last = 16 and first
        // = 4 the thumb is 55 high, starts at 225 + 440 / 16 = 252 and ends at 307. With few rows
        // h exceeds the track and the limit at 335 makes the thumb fill it.
        const std::int32_t h = 880 / last;
        const std::int32_t top = last - first == 8 ? 335 - h : 225 + first * 110 / last;
        // At the last positions the thumb would reach below the bar's bottom line: it ends there.
        const std::int32_t bottom = std::min(top + h, 335);
        canvas.fill_rect(x + 8, top, x + 20, bottom, 191);
        canvas.frame(x + 8, top, x + 20, bottom, 144);
    }

    // The chosen row's stop: its name, passengers, freight and rank among the stops, then its
    // pictures.
    void draw_stop_info(WindowContext& ctx, const Network& network) const {
        ui::Desktop* desktop = ctx.desktop();
        const int k = schedule_choices().first_row + schedule_choices().row;
        const sim::transport::RecordTable& table = bus_ ? network.bus_stops : network.stations;
        // Index and record number are both checked, so an empty row or a number beyond the table
        // counts as no stop. draw_pictures still runs then, to blank the stop's surroundings and
        // refresh the small map.
        const std::uint8_t s = k >= 0 && k <= 27 ? timetable_[static_cast<std::size_t>(k)].station : ScheduleRow::empty;
        const bool has_stop = s != ScheduleRow::empty && s < table.rows;
        if (has_stop && desktop->resources.fonts.large16 != nullptr) draw_stop_figures(ctx, table, s);
        draw_pictures(ctx, network, has_stop ? std::optional<std::uint8_t>(s) : std::nullopt);
    }

    void draw_stop_figures(WindowContext& ctx, const sim::transport::RecordTable& table, std::uint8_t s) const {
        ui::Desktop* desktop = ctx.desktop();
        ui::Canvas& canvas = desktop->canvas;
        const formats::BitmapFont& font = *desktop->resources.fonts.large16;
        const std::int32_t x = at_.x;
        canvas.fill_rect(x + 399, 27, x + 559, 42, 191);
        canvas.draw_text8(font, record_name(table, s), x + 399, 29, ink, false);
        // Number fields as the station window shows a stop's figures: their cells are cleared, so a
        // shorter figure leaves none of the last stop's digits.
        const auto right = [&](std::int64_t value, std::int32_t y) {
            ui::draw_number(canvas, font, value, x + 552, y, figure_places, ui::NumberStyle{}, figure_rows);
        };
        right(std::int64_t{table.word_be(s, 6)} * 10, 53);
        // Freight and revenue are 16-bit columns as well: their high byte alone reads 0 below 256.
        if (!bus_) right(std::int64_t{table.word_be(s, 10)} * 10, 72);
        // One more than the number of used records with a higher value, so equal stops share a
        // rank: 50, 30, 30 and 10 rank 1, 2, 2 and 4.
        int rank = 1;
        for (std::uint64_t r = 0; r < table.rows; ++r)
            if (table.byte(r, 0) != 0 && table.word_be(r, 8) > table.word_be(s, 8)) ++rank;
        // Bus stops have no freight line, so their rank moves up into its place.
        right(rank, bus_ ? 72 : 91);
    }

    // The stop's surroundings on the map, the small map of the whole network with a cross-hair on
    // the stop, and a banner while the vehicle waits outside the map.
    void draw_pictures(WindowContext& ctx, const Network& network, std::optional<std::uint8_t> stop) const {
        ui::Canvas& canvas = ctx.desktop()->canvas;
        const std::int32_t x = at_.x;
        const sim::transport::RecordTable& table = bus_ ? network.bus_stops : network.stations;
        const std::int32_t sx = stop ? table.byte(*stop, 0) : 0, sy = stop ? table.byte(*stop, 1) : 0;
        if (stop) {
            const std::int32_t level = table.byte(*stop, 2);
            // The preview is anchored as the window's left edge would anchor a map view.
            ctx.draw_map_preview({x + 312, 114, 256, 113}, {sx - 13, sy - level - 25}, {x - 16, 0});
        } else {
            canvas.fill_rect(x + 312, 114, x + 312 + 256, 114 + 113, 11);
        }
        // A failure is logged and the drawing goes on, so cross-hair and banner still appear.
        try {
            ctx.draw_small_map({x + 312, 235});
        } catch (const std::exception& e) {
            VLM_LOG("app", warn, "schedule: network map not drawn ({})", log::printable(e.what(), 4096));
        }
        if (stop) {
            // The small map begins at y = 235, so a row below 7 would put the line on or above its
            // top edge. Such rows are moved down by 6: sy = 3 gives 238.
            const std::int32_t across = 229 + (sy < 7 ? sy + 6 : sy);
            canvas.line(x + 312, across, x + 312 + 254, across, cross_hair);
            canvas.line(x + 312 + 2 * sx, 235, x + 312 + 2 * sx, 235 + 120, cross_hair);
        }
        const Vehicle& v = network.vehicles[static_cast<std::size_t>(chosen())];
        constexpr std::uint8_t outside = sim::transport::on_map_flag | sim::transport::portal_flag;
        const formats::BitmapFont* font = ctx.desktop()->resources.fonts.large16;
        // Both flags must be set for the banner; one alone is not enough.
        if (v.model == 0 || (v.flags & outside) != outside || font == nullptr) return;
        std::string text = builtin_text(bus_ ? Text::bus_outside : Text::train_outside, ctx.language());
        // At 8 pixels a character, 30 characters take 240 and still fit the 247 used for centring.
        // Ten characters take 80 and start 83 pixels into the map.
        text.resize(std::min<std::size_t>(text.size(), 30));
        const auto w = static_cast<std::int32_t>(8 * text.size());
        const std::int32_t left = x + 312 + (247 - w) / 2;
        canvas.fill_rect(left, 237, left + w + 7, 256, 191);
        canvas.frame(left, 237, left + w + 7, 256, 11);
        canvas.draw_text8(*font, text, left + 4, 240, ink, false);
    }

    bool bus_;
    std::uint32_t window_;
    VehicleListLayout list_;
    render::Point at_{16, 16};
    // A display copy that includes the pending extension rows. It is never written back; edits
    // travel as commands.
    ScheduleRows timetable_{};
    // Holds a name from the text input until on_resume sends it.
    std::optional<std::string> pending_name_;
    bool modern_keys_ = false;
};

// One of 24 hours for a stop of the timetable.
class HoursWindow final : public GameWindow {
public:
    Step open(WindowContext& ctx) override {
        try {
            draw_fmt(ctx, hours_window, sub_window_at, 0);
        } catch (const std::exception& e) {
            VLM_LOG("app", error, "schedule: R9.FMT window 23 not drawn ({})", log::printable(e.what(), 4096));
            return Step::close;
        }
        ui::Desktop* desktop = ctx.desktop();
        if (desktop != nullptr && desktop->resources.fonts.large16 != nullptr)
            for (int h = 0; h < 24; ++h)
                desktop->canvas.draw_text8(*desktop->resources.fonts.large16, fmt::format("{:02}:00", h),
                                           248 + 58 * (h % 6), 107 + 20 * (h / 6), ink, false);
        // Cell plus gap gives 56 + 2 by 18 + 2, the spacing of the labels above. Both have to
        // change together, or a click would pick a different hour than the one shown.
        ui::HitEntry grid;
        grid.kind = first_row_code - ui::grid_id_base;
        grid.flags = ui::swap_flags;
        grid.columns = 6;
        grid.rows = 4;
        grid.cell_width = 56;
        grid.cell_height = 18;
        grid.gap_x = 2;
        grid.gap_y = 2;
        grid.grid_x = 240;
        grid.grid_y = 104;
        add_hits({grid, ui::HitEntry{}});
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code < first_row_code || code >= first_row_code + 24) return Step::keep;
        ScheduleChoices& choices = schedule_choices();
        // A negative target means no vehicle, and the window closes without issuing anything.
        if (choices.target < 0) return Step::close;
        issue_stop(ctx, choices.target, choices.hours_edit, choices.hours_row, code - first_row_code);
        // This window has no access to the timetable window, so the flag asks its on_poll to
        // reload.
        choices.redraw = true;
        return Step::close;
    }
};

// The months in which the vehicle runs.
class MonthsWindow final : public GameWindow {
public:
    Step open(WindowContext& ctx) override {
        try {
            draw_fmt(ctx, months_window, sub_window_at, 0);
        } catch (const std::exception& e) {
            VLM_LOG("app", error, "schedule: R9.FMT window 28 not drawn ({})", log::printable(e.what(), 4096));
            return Step::close;
        }
        // Comes after draw_fmt because mark_month looks up the month fields in the hit lists, and
        // this class adds no hits of its own.
        for (int i = 0; i < 12; ++i)
            mark_month(ctx, i);
        return Step::keep;
    }

    // Flips one month at a time and stays open for further clicks.
    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        const Vehicle* v = target(ctx);
        if (code < 1000 || code > 1011 || v == nullptr || v->model == 0) return Step::keep;
        const int month = code - 1000;
        // A set bit is a month in which the vehicle does not run. The twelve low bits are kept and
        // one is flipped: from 0, code 1002 is month 2 and gives a mask of 4.
        const int mask = (v->months & 0xFFF) ^ (1 << month);
        log_issue(ctx, cmd::ScheduleMonths{schedule_choices().target, mask});
        // Reads the vehicle's months again, so the field shows what the network now holds, even if
        // the command was refused.
        mark_month(ctx, month);
        return Step::keep;
    }

private:
    static const Vehicle* target(WindowContext& ctx) {
        const int t = schedule_choices().target;
        // The result can be null, either for a negative target or from the lookup, so callers test
        // it.
        return t < 0 ? nullptr : vehicle_slot(ctx, static_cast<std::size_t>(t));
    }

    void mark_month(WindowContext& ctx, int month) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || hit_lists().empty()) return;
        const auto& hits = hit_lists()[0];
        // The fields stand in month order at the front of the first hit list. An index past the
        // end, or an entry of kind 0, has no field to mark.
        if (static_cast<std::size_t>(month) >= hits.size() || hits[static_cast<std::size_t>(month)].kind == 0) return;
        const ui::HitEntry& e = hits[static_cast<std::size_t>(month)];
        const Vehicle* v = target(ctx);
        // Without a vehicle the month is shown as running.
        const bool runs = v == nullptr || (v->months & (1u << month)) == 0;
        const ui::CursorGuard guard(*desktop);
        // Both corners of a hit entry belong to it, so the width needs the + 1: x0 = 10 and x1 =
        // 29 are 20 pixels.
        set_pressed(desktop->canvas.framebuffer(), {e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1}, runs);
    }
};

} // namespace

} // namespace vlm::app::tools

namespace vlm::app::factory {

// A layout number other than the two small windows' gives the timetable window, which treats 39 as
// buses and the rest as trains.
std::unique_ptr<GameWindow> schedule_window(const WindowEntry& row) {
    if (row.layout_window == static_cast<std::int32_t>(tools::months_window))
        return std::make_unique<tools::MonthsWindow>();
    if (row.layout_window == static_cast<std::int32_t>(tools::hours_window))
        return std::make_unique<tools::HoursWindow>();
    return std::make_unique<tools::ScheduleWindow>(row);
}

} // namespace vlm::app::factory
