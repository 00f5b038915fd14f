/*
 * Runs the planning window for the two super projects, from choosing a line to starting its
 * construction. Button events and pointer polls become pick and start commands for the simulation,
 * whose record is then read back for drawing, so the window holds no plan of its own. Polling also
 * drives the hover line, the cost estimate and the ghosts, which remember what they last showed
 * and are redrawn on a change. open has to run first, because picking and drawing measure from the
 * offsets it sets; close takes the hover line, ghosts and panel off the screen again.
 */
#include <cctype>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/game_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/land_tool.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/project.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::factory {

namespace {

namespace cmd = sim::cmd;
namespace tr = sim::transport;

constexpr std::uint32_t maglev_window = 56;
constexpr std::int32_t panel_background = 21328;
constexpr std::int32_t panel_height = 63;
// The small map's top-left corner: x from the window's offset, y on the screen.
constexpr std::int32_t map_left = 25;
constexpr std::int32_t map_top = 70;
constexpr std::uint8_t line_colour = 183;
// XOR with the same value twice restores a pixel: 0x25 becomes 0xB5 and then 0x25 again.
constexpr std::uint8_t hover_xor = 0x90;
// The cost lines: right-aligned at this x from the window's offset, one row apart, the total below.
constexpr std::int32_t figures_right = 264;
constexpr std::int32_t first_cost_row = 219;
constexpr std::int32_t cost_row_step = 19;
constexpr std::int32_t total_row = 315;
constexpr int figure_width = 13;
constexpr std::int32_t figure_rows = 14;
constexpr std::uint32_t figure_flags = 0x10101; // tens, grouped, signed
constexpr std::uint8_t box_fill = 191, box_edge = 11, box_ink = 187;

/// A line as the player picks it: its direction and its start (the record's P).
struct LinePick {
    std::int32_t flag = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const LinePick&) const = default;
};

/// What building over the line would buy; only with the switch on and a running city.
std::optional<sim::city::LineBuyOut> line_buy_out(WindowContext& ctx, const LinePick& pick) {
    const sim::Simulation* simulation = ctx.simulation();
    const sim::city::City* city = ctx.city();
    // Callers take an empty result as nothing to buy: the line is tested on the network as it
    // stands and the panel shows zeros.
    if (!ctx.sp_build_over() || city == nullptr || simulation == nullptr) return std::nullopt;
    return sim::city::project_line_buy_out(*city, simulation->state, pick.flag, pick.x, pick.y);
}

// Land alone does not count here, since only buildings have to be cleared from the network before
// a line is tested.
bool holds_buildings(const std::optional<sim::city::LineBuyOut>& b) {
    return b && !b->buildings.empty();
}

// The right and bottom edges are exclusive, so a rectangle without width or height contains no
// point.
bool contains(render::Rect r, render::Point p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

/// The points of a small-map line, from its start down one row at a time.
template <typename Visit>
void for_each_point(const tr::SmallMapLine& line, Visit visit) {
    // x1 only tells which way to lean; the number of points comes from the rows. A line from (10,
    // 5) to (7, 8) visits (10, 5), (9, 6), (8, 7) and (7, 8). With y1 above y0 nothing is visited.
    const std::int32_t step = line.x1 < line.x0 ? -1 : 1;
    for (std::int32_t i = 0; i <= line.y1 - line.y0; ++i)
        visit(render::Point{line.x0 + i * step, line.y0 + i});
}

// Plans one of the two long lines: a small map of the whole map to pick its start and direction,
// the cost lines, the state, the buy-out panel and the line's ghost on the main map.
class SuperProjectWindow final : public GameWindow {
public:
    // The entry is kept by reference and must outlive the window. Layout window 56 selects project
    // 1, any other project 0.
    explicit SuperProjectWindow(const WindowEntry& entry)
        : entry_(entry), project_(entry.layout_window == static_cast<std::int32_t>(maglev_window) ? 1 : 0) {}

    Step open(WindowContext& ctx) override {
        const sim::Simulation* simulation = ctx.simulation();
        if (simulation == nullptr) {
            VLM_LOG("app", warn, "window '{}': no game running", entry_.name);
            return Step::close;
        }
        const sim::SuperProject& r = record(ctx);
        VLM_LOG_SCOPE("SuperProjectWindow::open", "project={} state={} flag={} L={} P=({}, {}) H=({}, {})", project_,
                      r.state, r.direction, r.level, r.start_x, r.start_y, r.head_x, r.head_y);
        // The buy-out panel belongs to planning alone, so a project under construction or finished
        // opens without it.
        const bool with_panel = ctx.sp_build_over() && r.state == 0;
        try {
            if (ctx.desktop() == nullptr) throw std::runtime_error("no screen");
            render::Size size = tools::fmt_window_size(ctx, window_id());
            // The panel's height is added before the position is worked out, so that window and
            // panel are placed as one block.
            if (with_panel) size.height += panel_height;
            const render::Point at = tools::window_origin(ctx, size);
            // The layout constants count from 16 pixels left of the drawn window: at x 200 this
            // becomes 184, and the small map starts at 184 + 25 = 209.
            window_x_ = at.x - 16;
            origin = at;
            drawn_ = draw_fmt(ctx, window_id(), at, 0);
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "window '{}' (R9.FMT {}) cannot be drawn: {}", entry_.name, window_id(),
                    log::printable(error.what(), 4096));
            return Step::close;
        }
        // Needs drawn_ from the step above, and has to come before draw_state, which paints the
        // panel's contents.
        if (with_panel) open_panel(ctx);
        draw_state(ctx);
        // The small map has two columns for each step of P's x, hence the doubling; on_poll halves
        // the column again.
        draw_map_and_pick(ctx, 2 * r.start_x, r.start_y);
        return Step::keep;
    }

    // True only once open has placed the window more than 16 pixels from the left edge, since
    // window_x_ starts at 0.
    bool menu_click_closes() const override { return window_x_ > 0; }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        // Once the project has left state 0 its line is fixed, and buttons and keys do nothing.
        if (ctx.simulation() == nullptr || record(ctx).state != 0) return Step::keep;
        const char turn_key = key_char(KeyAction::super_project_turn);
        // The key works in its bound form and in upper case, and only with the project map switch
        // on. The test for 0 keeps an unbound key from matching code 0.
        const bool turn = ctx.project_map() && turn_key != 0 &&
                          (code == static_cast<std::uint8_t>(turn_key) ||
                           code == static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(turn_key))));
        const int build_over = ctx.sp_build_over() ? 1 : 0;
        std::optional<cmd::Command> pick;
        // Buttons 1000 and 1001 stand for directions 0 and 1, and the turn key flips between them
        // with 1 - direction. Both send -1 and 0 where a map pick sends its start.
        if ((code == 1000 || code == 1001) && !turn)
            pick = cmd::SuperProjectPick{project_, code - 1000, -1, 0, build_over};
        else if (turn)
            pick = cmd::SuperProjectPick{project_, 1 - record(ctx).direction, -1, 0, build_over};
        if (pick) {
            const cmd::Result result = ctx.issue(*pick);
            VLM_LOG("app", info, "super project {}: {} -> {}", project_, cmd::describe(*pick),
                    cmd::code_name(result.code));
            // A refused turn shows nothing and leaves the buttons as they were.
            if (result.code == cmd::Code::ok) mark_direction(ctx);
        } else if (code == 1002) {
            const cmd::Command start = cmd::SuperProjectStart{project_, build_over};
            const cmd::Result result = ctx.issue(start);
            VLM_LOG("app", info, "super project {}: ACCEPT -> {} (amount {})", project_, cmd::code_name(result.code),
                    result.amount);
            // Called whatever the code is; it shows a message only if the result names one.
            show_refusal(ctx, result);
            // An accepted start changes the record's state, and the redraw puts the state boxes
            // over the direction buttons.
            if (result.code == cmd::Code::ok) draw_state(ctx);
        }
        return Step::keep;
    }

    // Resolves the pointer to at most one line, trying the small map first and the main map
    // second. A new press then issues the pick; otherwise the hover line, estimate and ghosts
    // follow the pointer.
    void on_poll(WindowContext& ctx) override {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || ctx.simulation() == nullptr) return;
        // The press count also catches a click that was already released by the time of this poll.
        const bool pressed = desktop->input.left_down || desktop->input.left_presses > 0;
        const bool new_press = pressed && !was_pressed_;
        // Stored before any of the returns below, so a button held down counts as one press
        // however the poll ends.
        was_pressed_ = pressed;
        const sim::SuperProject& r = record(ctx);
        if (r.state != 0) {
            // The line can no longer be moved, so both ghosts go.
            update_ghosts(ctx, std::nullopt, std::nullopt);
            return;
        }
        const render::Point m = desktop->input.pointer;
        // From here on px and py are small-map coordinates, relative to its top-left corner.
        std::int32_t px = m.x - window_x_ - map_left, py = m.y - map_top;
        std::optional<tr::SmallMapLine> line = tr::reduced_line(r.direction, px, py);
        bool from_map = false;
        // The main map is asked only if the pointer is off the window and its panel; otherwise a
        // click on a button would also pick the cell behind it.
        if (!line && ctx.project_map() && !contains(kept_free(), m)) {
            if (const auto cell = ctx.network() ? tools::map_cell_at(ctx, m, {}) : std::nullopt) {
                if (const auto start = tr::project_pick_from_cell(*ctx.network(), r.direction, cell->x, cell->y)) {
                    // The start found from the cell goes back through reduced_line, so both ways
                    // of picking give the same kind of line. px and py are replaced as well,
                    // because a press redraws the small map from them.
                    line = tr::reduced_line(r.direction, 2 * start->x, start->y);
                    px = 2 * start->x;
                    py = start->y;
                    from_map = line.has_value();
                }
            }
        }
        if (!line) {
            hide_line(ctx);
            show_estimate(ctx, std::nullopt);
            // With nothing under the pointer, the ghost of the line already picked stays.
            update_ghosts(ctx, own_pick(ctx), std::nullopt);
            return;
        }
        // Two small-map columns make one step of P: a line starting at column 40 gives x 20. Rows
        // are taken as they are.
        const LinePick pick{r.direction, line->x0 / 2, line->y0};
        if (new_press) {
            // The XOR line has to go before the map is redrawn. Erasing it afterwards would flip
            // fresh pixels and leave a line behind.
            hide_line(ctx);
            draw_map_and_pick(ctx, px, py);
            const cmd::Command command =
                cmd::SuperProjectPick{project_, pick.flag, pick.x, pick.y, ctx.sp_build_over() ? 1 : 0};
            const cmd::Result result = ctx.issue(command);
            VLM_LOG("app", info, "super project {}: pick P ({}, {}) -> {} (total {})", project_, pick.x, pick.y,
                    cmd::code_name(result.code), result.amount);
            show_refusal(ctx, result);
            // Only an accepted pick has changed the record, so otherwise the cost lines stay as
            // they are.
            if (result.code == cmd::Code::ok) draw_state(ctx);
            return;
        }
        // Redrawn only when the start moves; toggling on each poll would make the line blink.
        if (!shown_line_ || shown_line_->x0 != line->x0 || shown_line_->y0 != line->y0) {
            hide_line(ctx);
            shown_line_ = *line;
            toggle_line(ctx);
        }
        // A line hovered on the small map gets no estimate, so the record's own figures return
        // there.
        show_estimate(ctx, from_map ? std::optional<LinePick>(pick) : std::nullopt);
        update_ghosts(ctx, own_pick(ctx), pick);
    }

    // Undoes the window's extra drawing before the base class closes it. The panel lies below the
    // window and has a saved background of its own, which is restored here.
    void close(WindowContext& ctx) override {
        hide_line(ctx);
        update_ghosts(ctx, std::nullopt, std::nullopt);
        if (ui::Desktop* desktop = ctx.desktop(); desktop != nullptr && panel_.width > 0) {
            const ui::CursorGuard hidden(*desktop);
            desktop->backgrounds.restore(desktop->canvas, panel_background, panel_.x, panel_.y);
        }
        // An empty panel_ keeps the saved background from being restored a second time.
        panel_ = {};
        GameWindow::close(ctx);
    }

private:
    std::uint32_t window_id() const { return static_cast<std::uint32_t>(entry_.layout_window); }

    // Needs a running simulation, which callers check first. The result refers to live state, so
    // it shows the effect of a command issued after it was fetched.
    const sim::SuperProject& record(WindowContext& ctx) const {
        return ctx.simulation()->state.super_projects[static_cast<std::size_t>(project_)];
    }

    std::optional<LinePick> own_pick(WindowContext& ctx) const {
        const sim::SuperProject& r = record(ctx);
        // A level of 0 or less means that no line has been picked yet.
        if (r.level <= 0) return std::nullopt;
        return LinePick{r.direction, r.start_x, r.start_y};
    }

    /// The window with the buy-out panel below it: the ghosts keep off it and the main map's
    /// picking ignores it.
    render::Rect kept_free() const {
        render::Rect r{drawn_.x, drawn_.y, drawn_.width, drawn_.height};
        // The panel starts where the window ends, so the height runs to the panel's bottom: a
        // window at y 50 and 300 high has its panel at 350, giving 350 + 63 - 50 = 363.
        if (panel_.width > 0) r.height = panel_.y + panel_.height - r.y;
        return r;
    }

    static void show_refusal(WindowContext& ctx, const cmd::Result& result) {
        // Either number being set is enough; with both 0 there is no message to show.
        if (result.speaker != 0 || result.dialog != 0)
            ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
    }

    // Only reserves the place and saves what lies under it; draw_buy_out fills it in. The caller
    // has already made sure of a desktop.
    void open_panel(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        panel_ = {drawn_.x, drawn_.y + drawn_.height, drawn_.width, panel_height};
        const ui::CursorGuard hidden(*desktop);
        if (!desktop->backgrounds.save(desktop->canvas, panel_background, panel_.x, panel_.y, panel_.width,
                                       panel_.height)) {
            VLM_LOG("app", warn, "super project {}: buy-out panel at ({}, {}) not drawn (background not saved)",
                    project_, panel_.x, panel_.y);
            // The width of panel_ is the sign that the panel exists. Clearing it makes drawing,
            // closing and kept_free all act as if there were none.
            panel_ = {};
        }
    }

    // States 1 and 2 cover the direction buttons and the lower row with text boxes, while any
    // other state marks the chosen direction. The cost lines follow in both cases.
    void draw_state(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        const ui::PressGuard press(*desktop);
        const sim::SuperProject& r = record(ctx);
        if (r.state == 1 || r.state == 2) {
            const bool done = r.state == 2;
            draw_box(ctx, {24, 49, 256, 20},
                     done ? tools::text_for(ctx, window_id(), "FERTIGE STRECKE", "FINISHED ROUTE")
                          : tools::text_for(ctx, window_id(), "GEPLANTE STRECKE", "PLANNED ROUTE"));
            draw_box(ctx, {24, 331, 256, 20},
                     done ? tools::text_for(ctx, window_id(), "PROJEKT FERTIG", "PROJECT COMPLETE")
                          : tools::text_for(ctx, window_id(), "DERZEIT IN BAU", "UNDER CONSTRUCTION"));
        } else {
            mark_direction(ctx);
        }
        draw_numbers(ctx, r, own_pick(ctx));
    }

    void draw_box(WindowContext& ctx, render::Rect rect, const std::string& text) const {
        ui::Desktop* desktop = ctx.desktop();
        ui::Canvas& canvas = desktop->canvas;
        const std::int32_t x = window_x_ + rect.x;
        // The canvas takes inclusive corners, hence the -1: a box 256 wide at x 24 ends at 279.
        canvas.fill_rect(x, rect.y, x + rect.width - 1, rect.y + rect.height - 1, box_fill);
        canvas.frame(x, rect.y, x + rect.width - 1, rect.y + rect.height - 1, box_edge);
        // The text is centred on 152, the middle of a box at 24 that is 256 wide, counting 4
        // pixels to the left for each character. "FINISHED ROUTE" has 14, so it starts at 152 - 56
        // = 96. Without the font the box stays empty.
        if (const formats::BitmapFont* font = desktop->resources.fonts.large16)
            canvas.draw_text8(*font, text, window_x_ + 152 - 4 * static_cast<std::int32_t>(text.size()), rect.y + 4,
                              box_ink, false);
    }

    void mark_direction(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || ctx.simulation() == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        const ui::PressGuard press(*desktop);
        const std::uint32_t chosen = 1000 + static_cast<std::uint32_t>(record(ctx).direction);
        // Both buttons are set on each call, so the one not chosen is released as the other is
        // pressed. Hit corners are inclusive, which is why 1 is added to width and height.
        for (const ui::HitEntry& h : drawn_.hits)
            if (h.id == 1000 || h.id == 1001)
                tools::set_pressed(desktop->canvas.framebuffer(),
                                   {origin.x + h.x0, origin.y + h.y0, h.x1 - h.x0 + 1, h.y1 - h.y0 + 1},
                                   h.id == chosen);
    }

    // The record is a parameter, not read here, because show_estimate passes a copy holding
    // estimated lines. pick is the line that the buy-out is worked out for.
    void draw_numbers(WindowContext& ctx, const sim::SuperProject& r, std::optional<LinePick> pick) const {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        if (font == nullptr) {
            VLM_LOG("app", error, "super project window: ASC16L missing, cost lines not drawn");
            return;
        }
        const sim::transport::Network* network = ctx.network();
        const bool wide = network != nullptr && network->rules.fix_construction_super_project_cost;
        // Without a network the prices fall back to dm.
        const sim::Currency currency = network != nullptr
                                           ? sim::currency_info(network->rules.params.economy_currency).currency
                                           : sim::Currency::dm;
        const std::int64_t unit = tr::project_unit_price(project_, currency);
        const ui::NumberStyle style = ui::NumberStyle::from_word(figure_flags);
        const ui::CursorGuard hidden(*desktop);
        const ui::PressGuard press(*desktop);
        const std::int32_t right = window_x_ + figures_right;
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            // The record keeps 16-bit parts. In wide mode they are read as unsigned, so a stored
            // -25536 counts as 40000; otherwise the sign is kept.
            const std::int64_t part = wide ? std::int64_t{static_cast<std::uint16_t>(r.lines[i])} : r.lines[i];
            ui::draw_number(desktop->canvas, *font, unit * part, right,
                            first_cost_row + cost_row_step * static_cast<std::int32_t>(i), figure_width, style,
                            figure_rows);
        }
        // The total comes from the same record and the same wide setting as the lines above it, so
        // they agree.
        const std::int32_t total = tr::project_cost(project_, r, wide, currency);
        ui::draw_number(desktop->canvas, *font, total, right, total_row, figure_width, style, figure_rows);
        draw_buy_out(ctx, total, wide, pick);
    }

    void draw_buy_out(WindowContext& ctx, std::int32_t total, bool wide, std::optional<LinePick> pick) const {
        ui::Desktop* desktop = ctx.desktop();
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        // Does nothing without a panel, once the project has left state 0, or without the font.
        // The caller has checked the desktop.
        if (panel_.width <= 0 || record(ctx).state != 0 || font == nullptr) return;
        const auto b = pick ? line_buy_out(ctx, *pick) : std::nullopt;
        // Here land alone is enough, unlike in holds_buildings, since it costs money even when no
        // building stands on it.
        const bool has = b && (!b->buildings.empty() || !b->land.empty());
        const std::int32_t bought = b ? b->total : 0;
        const tr::ProjectTotal with = tr::project_total(total, wide, has, bought);
        // If the combined total is not ok, the plain sum is shown in 64 bits: 2,000,000,000 bought
        // and a line of 1,000,000,000 read 3,000,000,000, which 32 bits could not hold.
        const std::int64_t shown = with.ok ? std::int64_t{with.value} : std::int64_t{bought} + total;
        ui::Canvas& canvas = desktop->canvas;
        const std::int32_t x1 = panel_.x + panel_.width - 1, y1 = panel_.y + panel_.height - 1;
        canvas.fill_rect(panel_.x, panel_.y, x1, y1, box_fill);
        canvas.frame(panel_.x, panel_.y, x1, y1, box_edge);
        const std::int32_t left = panel_.x + 8;
        // The labels stand in the window and read in its language.
        const auto label = [&](std::string_view german, std::string_view english, std::int32_t dy) {
            canvas.draw_text8(*font, tools::text_for(ctx, window_id(), german, english), left, panel_.y + dy, box_ink,
                              false);
        };
        label("ABLÖSE", "BUY-OUT", 6);
        label("GRUNDSTÜCKE", "LAND", 25);
        label("MIT ABLÖSE", "WITH BUY-OUT", 44);
        const ui::NumberStyle style = ui::NumberStyle::from_word(figure_flags);
        const std::int32_t right = window_x_ + figures_right;
        // Figures are right-aligned with the window's cost lines and sit two pixels above their
        // labels, as with 4 against 6.
        const auto figure = [&](std::int64_t value, std::int32_t dy) {
            ui::draw_number(canvas, *font, value, right, panel_.y + dy, figure_width, style, figure_rows);
        };
        figure(b ? b->buildings_total : 0, 4);
        figure(b ? b->land_price : 0, 23);
        figure(shown, 42);
    }

    // px and py are small-map coordinates. Drawing the whole map also wipes an earlier picked
    // line, so a visible hover line must be hidden before the call.
    void draw_map_and_pick(WindowContext& ctx, std::int32_t px, std::int32_t py) const {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || ctx.simulation() == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        const ui::PressGuard press(*desktop);
        // A map that cannot be drawn is logged and skipped; the picked line is still drawn.
        try {
            ctx.draw_small_map({window_x_ + map_left, map_top});
        } catch (const std::exception& error) {
            VLM_LOG("app", warn, "super project: reduced map not drawn ({})", log::printable(error.what(), 4096));
        }
        render::Framebuffer8& frame = desktop->canvas.framebuffer();
        const auto line = tr::reduced_line(record(ctx).direction, px, py);
        if (!line) return;
        for_each_point(*line, [&](render::Point p) {
            const render::Point at{window_x_ + map_left + p.x, map_top + p.y};
            // Points outside the frame are skipped, so a window partly off the screen is no
            // problem.
            if (frame.contains(at)) frame.set(at, line_colour);
        });
    }

    /// XORs the stored hover line: a second call erases it.
    void toggle_line(WindowContext& ctx) const {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || !shown_line_) return;
        const ui::CursorGuard hidden(*desktop);
        render::Framebuffer8& frame = desktop->canvas.framebuffer();
        for_each_point(*shown_line_, [&](render::Point p) {
            const render::Point at{window_x_ + map_left + p.x, map_top + p.y};
            if (frame.contains(at)) frame.set(at, static_cast<std::uint8_t>(frame.at(at) ^ hover_xor));
        });
    }

    void hide_line(WindowContext& ctx) {
        if (!shown_line_) return;
        // Erasing reads shown_line_, so it comes before the reset. Without the reset, the next
        // call would draw the line again.
        toggle_line(ctx);
        shown_line_.reset();
    }

    /// The network a pick is tested on: with the bought buildings cleared when the player builds
    /// over them.
    static std::optional<tr::Network> cleared_copy(const tr::Network& network,
                                                   const std::optional<sim::city::LineBuyOut>& b) {
        // An empty result tells the caller to use the live network, which saves copying it when
        // there is nothing to clear.
        if (!holds_buildings(b)) return std::nullopt;
        // Clearing works on a copy because the buildings are not bought yet; the live network must
        // stay unchanged.
        std::optional<tr::Network> copy(network);
        sim::city::clear_bought(copy->layers, b->buildings);
        return copy;
    }

    // Shows the costs of a line hovered on the main map in place of the record's. A pick that the
    // line cannot be built on, or a missing network, counts as no pick.
    void show_estimate(WindowContext& ctx, std::optional<LinePick> pick) {
        const sim::transport::Network* network = ctx.network();
        if (pick && network != nullptr) {
            const auto copy = cleared_copy(*network, line_buy_out(ctx, *pick));
            const tr::Network& tested = copy ? *copy : *network;
            // A negative level means that the line finds no way through, even with the bought
            // buildings cleared.
            if (tr::project_line_level(tested, pick->flag, pick->x, pick->y + tr::line_row_offset) < 0) pick.reset();
        } else {
            pick.reset();
        }
        // Polls repeat the same pick while the pointer rests, so nothing is redrawn until it
        // changes.
        if (pick == estimate_pick_) return;
        estimate_pick_ = pick;
        if (!pick) {
            // The estimate has ended, and draw_state puts the record's own figures back.
            draw_state(ctx);
            return;
        }
        // network cannot be null here, because without one the pick was reset above.
        const bool wide = network->rules.fix_construction_super_project_cost;
        // A copy, so that the estimated lines never reach the simulation's record.
        sim::SuperProject shown = record(ctx);
        const tr::CostLines lines = tr::project_cost_lines(
            project_, tr::project_line_estimate(*network, pick->flag, pick->x, pick->y), wide, sim::Currency::dm);
        for (std::size_t i = 0; i < shown.lines.size(); ++i)
            shown.lines[i] = static_cast<std::int16_t>(lines.lines[i]);
        // The parts were cut to 16 bits above; in wide mode draw_numbers reads them as unsigned
        // again.
        draw_numbers(ctx, shown, pick);
        VLM_LOG("app", trace, "super project {}: estimate for P ({}, {}) flag {}", project_, pick->x, pick->y,
                pick->flag);
    }

    // Brings both ghosts in line with the given picks and works out a new plan only for what
    // changed, since a plan tests the line and renders a preview.
    void update_ghosts(WindowContext& ctx, std::optional<LinePick> own, std::optional<LinePick> hover) {
        if (!ctx.build_preview()) return;
        // Hovering over the line already picked adds nothing, so one ghost is enough.
        if (hover && hover == own) hover.reset();
        const bool own_changed = own != own_pick_;
        const bool hover_changed = hover != hover_pick_;
        if (!own_changed && !hover_changed) return;
        // The hover ghost was drawn last and so is erased first. Taking them off in the other
        // order could bring back pixels of the ghost beneath.
        hover_ghost_.erase(ctx);
        if (own_changed) {
            // Erased before its plan is replaced, because the old plan belongs to what is on the
            // screen.
            own_ghost_.erase(ctx);
            own_ghost_.plan = own ? plan_ghost(ctx, *own, false) : std::nullopt;
            own_pick_ = own;
        }
        hover_ghost_.plan = hover ? plan_ghost(ctx, *hover, own.has_value()) : std::nullopt;
        hover_pick_ = hover;
        // Own first and hover on top, the reverse of the order in which they are erased.
        own_ghost_.draw(ctx);
        hover_ghost_.draw(ctx);
    }

    // Collects what a ghost needs without changing the game: a dry run for the result, a line plan
    // for the marked cells and a preview of the finished line. second says that another ghost is
    // already shown.
    std::optional<tools::GhostPlan> plan_ghost(WindowContext& ctx, const LinePick& pick, bool second) const {
        const render::Rect area = tools::view_rect(ctx);
        const sim::transport::Network* network = ctx.network();
        const sim::Simulation* simulation = ctx.simulation();
        if (network == nullptr || simulation == nullptr || area.width <= 0 || area.height <= 0) return std::nullopt;
        const cmd::Result dry =
            ctx.try_command(cmd::SuperProjectPick{project_, pick.flag, pick.x, pick.y, ctx.sp_build_over() ? 1 : 0});
        const auto b = line_buy_out(ctx, pick);
        const auto copy = cleared_copy(*network, b);
        // Planned with the bought buildings cleared, so they do not count as obstacles.
        const tr::LinePlan plan = tr::project_line_plan(copy ? *copy : *network, project_, pick.flag, pick.x, pick.y);
        const sim::Ships* ships = &simulation->state.ships;
        const int project = project_;
        auto preview = ctx.preview_network(
            [&](tr::Network& shown) {
                // The bought land goes in before the line is laid, so the preview shows the line
                // on cleared ground.
                if (b) sim::city::commit_land(shown.layers, *b);
                tr::project_finished_line(shown, project, pick.flag, pick.x, pick.y, plan.level, ships);
            },
            area);
        tools::GhostPlan ghost;
        ghost.result = dry;
        // A refusal wins over being second: a refused hover line gets kind 1, an accepted one 4
        // next to an own line and 0 without one.
        ghost.kind = dry.code != cmd::Code::ok ? 1 : (second ? 4 : 0);
        // Without a preview the ghost still carries its result and the red and amber marks.
        if (preview) {
            ghost.rect = preview->rect;
            ghost.before = std::move(preview->before);
            ghost.after = std::move(preview->after);
        }
        // Red where the line cannot pass, amber where it crosses marked land.
        std::vector<render::Point> red, amber;
        for (const tr::PlanCell& cell : plan.cells) {
            // Red wins: a cell that is both blocked and marked as building lands in the red list
            // alone.
            if (cell.blocked || cell.above)
                red.push_back({cell.cell.x, cell.cell.y});
            else if (cell.building)
                amber.push_back({cell.cell.x, cell.cell.y});
        }
        const render::FlatLevel line_level{plan.level + 1, true};
        ghost.marks = tools::cell_pixels(ctx, red, true, area, line_level);
        ghost.second_marks = tools::cell_pixels(ctx, amber, true, area, line_level);
        ghost.area = area;
        // Keeps the ghost from being painted over the window and its panel.
        ghost.keep_free = kept_free();
        VLM_LOG("app", trace, "super project {}: ghost flag {} P ({}, {}) L {} -> {}, {} red / {} amber cells",
                project_, pick.flag, pick.x, pick.y, plan.level, cmd::code_name(dry.code), red.size(), amber.size());
        return ghost;
    }

    const WindowEntry& entry_;
    std::int32_t project_ = 0;
    ui::DrawnWindow drawn_;
    // Left offset for the small map, cost lines and text boxes, 16 pixels left of the window
    // itself.
    std::int32_t window_x_ = 0;
    // The line now XORed onto the small map; empty when none is shown.
    std::optional<tr::SmallMapLine> shown_line_;
    // Starts as true so that the click which opened the window, if still held, does not pick a
    // line.
    bool was_pressed_ = true;
    tools::GhostLayer own_ghost_;
    tools::GhostLayer hover_ghost_;
    // The picks that the two ghosts were last planned for; update_ghosts compares against them.
    std::optional<LinePick> own_pick_;
    std::optional<LinePick> hover_pick_;
    render::Rect panel_;
    // The pick whose estimate is on display; empty while the record's own figures are shown.
    std::optional<LinePick> estimate_pick_;
};

} // namespace

// Serves both projects, as the constructor reads which one from the entry's layout window.
std::unique_ptr<GameWindow> super_project(const WindowEntry& entry) {
    return std::make_unique<SuperProjectWindow>(entry);
}

} // namespace vlm::app::factory
