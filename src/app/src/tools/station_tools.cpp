/*
 * Places and removes railway stations and bus stops, previewing the result under the pointer. One
 * window class serves both tools, told apart by kind_. Buttons and the cycling key store a type in
 * a slot per tool that outlives the window; hover then turns type, mode and cell into a command,
 * dry-runs it and draws price, highlight and ghost. A press builds its command through the same
 * station_command path, so what was previewed is what gets tried and built.
 */
#include <array>
#include <variant>

#include <vlm/app/tools/map_tool.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::tools {

namespace {

namespace cmd = sim::cmd;

constexpr int station_kind = 3;
constexpr int bus_stop_kind = 8;
constexpr std::uint16_t first_type_button = 1002;
constexpr int type_count = 8;
constexpr std::int32_t station_price_y = 254;
constexpr std::uint32_t price_style = 0x01010101;

// The chosen type of each tool, kept for the whole run: 0..3 the small station turned four ways,
// 4..7 the large one.
int& station_type(int kind) {
    // Bus stops use slot 1 and other kinds slot 0; both start at type 0.
    static std::array<int, 2> types{};
    return types[kind == bus_stop_kind ? 1 : 0];
}

// Down-left or down-right from the pointer, by how the type turns the station.
constexpr std::array<int, 4> footprint_direction = {3, 5, 5, 3};

// Builds and removes railway stations and bus stops with one click each.
class StationToolWindow final : public MapToolWindow {
public:
    explicit StationToolWindow(const WindowEntry& row) : MapToolWindow(row) {}

    /// In remove mode outside Classic a press takes the station or stop under the pointer away
    /// whatever type is chosen.
    cmd::Command station_command(WindowContext& ctx, ScreenCell cell) {
        // Looks up the removal plan itself; hover already holds one and passes it to the overload
        // below instead.
        return station_command(ctx, cell, category_removal(ctx, cell));
    }

    cmd::Command station_command(WindowContext& ctx, ScreenCell cell,
                                 const std::optional<cmd::DemolishPlan>& own) const {
        // A plan for some other kind of command is ignored here, and the command is made from the
        // chosen type.
        if (own && std::holds_alternative<cmd::StationTool>(*own->command)) return *own->command;
        cmd::StationTool c;
        c.bus = bus() ? 1 : 0;
        c.type = station_type(kind_);
        c.remove = removing() ? 1 : 0;
        c.x = cell.x;
        c.ys = cell.y;
        c.view_level = current_level(ctx);
        // Rails are asked for only when building a railway station with the switch on, never for
        // bus stops or removal.
        c.rails = !bus() && !removing() && ctx.station_rails() ? 1 : 0;
        return c;
    }

protected:
    bool follows_menu() const override { return true; }
    bool highlights_removal() const override { return true; }
    void show_price(WindowContext& ctx, std::optional<std::int64_t> amount) override {
        draw_station_price(ctx,
                           amount ? std::optional<std::int32_t>(static_cast<std::int32_t>(*amount)) : std::nullopt);
    }

    bool cycle_variant(WindowContext& ctx, int step) override {
        int& type = station_type(kind_);
        // Adding type_count first keeps a backward step from going negative: from type 0 a step of
        // -1 gives (0 - 1 + 8) % 8 = 7, and from 7 a step of 1 gives 0.
        type = (type + step + type_count) % type_count;
        VLM_LOG("app", debug, "station tool {}: type {} by key", kind_, type);
        show_state(ctx);
        // The footprint and price depend on the type, so the preview is redone without waiting for
        // the pointer to move.
        hover(ctx, cursor_);
        return true;
    }

    void show_state(WindowContext& ctx) override {
        mark_buttons(ctx, removing() ? 1001 : 1000, 0, 1);
        // Type 5, for example, marks button 1007.
        mark_buttons(ctx, static_cast<std::uint16_t>(first_type_button + station_type(kind_)), 2, 9);
    }

    void on_button(WindowContext& ctx, std::uint16_t code) override {
        // Codes 1002 to 1009 become types 0 to 7; code 1000 would give -2 and is ignored below.
        const int type = static_cast<int>(code) - first_type_button;
        if (type < 0 || type >= type_count) {
            VLM_LOG("app", trace, "station tool {}: button {:#x} ignored", kind_, code);
            return;
        }
        station_type(kind_) = type;
        VLM_LOG("app", debug, "station tool {}: type {}", kind_, type);
        show_state(ctx);
        hover(ctx, cursor_);
    }

    void on_mode_changed(WindowContext& ctx) override { hover(ctx, cursor_); }

    void on_press(WindowContext& ctx, ScreenCell cell) override {
        const cmd::Command command = station_command(ctx, cell);
        const cmd::Result result = ctx.try_command(command);
        // Only a refused position ends the press here. Other results, failures included, go on to
        // build with the same command.
        if (result.code == cmd::Code::position_refused) {
            VLM_LOG("app", debug, "station tool {}: click at ({}, {}) with status code {}; nothing done", kind_, cell.x,
                    cell.y, result.detail);
            return;
        }
        build(ctx, command);
        // The build may have changed what lies under the pointer, so the preview is worked out
        // again.
        hover(ctx, cursor_);
    }

    void hover(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        if (!cell) {
            clear_ghost(ctx);
            draw_station_price(ctx, std::nullopt);
            return;
        }
        // Over an own station in remove mode, that station's cells; else the footprint a press
        // would build.
        const auto own = category_removal(ctx, *cell);
        std::vector<ScreenCell> cells;
        if (own) cells = plan_cells(*own);
        // A removal plan without cells falls back to the footprint too, so the highlight is not
        // left empty.
        if (cells.empty()) cells = station_footprint(bus(), station_type(kind_), *cell);
        set_highlight(ctx, cells);
        const cmd::Command command = station_command(ctx, *cell, own);
        const cmd::Result result = ctx.try_command(command);
        // These three codes leave no price to show; with other codes, even failing ones, the
        // amount is drawn.
        const bool priced = result.code != cmd::Code::position_refused && result.code != cmd::Code::invalid_argument &&
                            result.code != cmd::Code::unavailable;
        draw_station_price(ctx, priced ? std::optional<std::int32_t>(result.amount) : std::nullopt);
        show_ghost(ctx, command, removing() ? 1 : 0, cells);
    }

private:
    bool bus() const { return kind_ == bus_stop_kind; }
    bool removing() const { return mode_byte(kind_) == 1 || ctrl_mode_; }

    // The price under the type buttons; a dash without one.
    void draw_station_price(WindowContext& ctx, std::optional<std::int32_t> amount) const {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
        const formats::BitmapFont& font = *desktop->resources.fonts.large16;
        const ui::CursorGuard guard(*desktop);
        const int x = window_x + 104;
        // Without an amount a 0 is drawn here and the dash then goes to the same spot.
        ui::draw_number(desktop->canvas, font, amount.value_or(0), x, station_price_y + 20, 10,
                        ui::NumberStyle::from_word(price_style), 14);
        if (!amount) desktop->canvas.draw_glyph(font, '-', x, station_price_y + 20, 191, 14, 0);
    }
};

} // namespace

std::vector<ScreenCell> station_footprint(bool bus_stop, int type, ScreenCell cell) {
    if (bus_stop) return {cell};
    // Large types share the directions of the small ones: type 6 gives index 2, direction 5. The
    // second modulo also keeps a negative type in range, so -1 gives index 3.
    const int d = footprint_direction[static_cast<std::size_t>(((type % 4) + 4) % 4)];
    std::vector<ScreenCell> cells;
    // Five cells in a row, at steps 0 to 4 from the pointer's cell, whether the station is small
    // or large.
    for (int i = 0; i < 5; ++i)
        cells.push_back(step_cell(cell, d, i));
    return cells;
}

} // namespace vlm::app::tools

namespace vlm::app::factory {

std::unique_ptr<GameWindow> station_tool(const WindowEntry& row) {
    // The row's event carries the tool kind; rows of other kinds go to the fallback window.
    if (row.event == tool_event_base + tools::station_kind || row.event == tool_event_base + tools::bus_stop_kind)
        return std::make_unique<tools::StationToolWindow>(row);
    return tools::fallback_window(row);
}

} // namespace vlm::app::factory
