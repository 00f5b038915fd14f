/*
 * Buys and sells trains and buses in one window, and in another puts them on the map, takes them
 * off and marks them for reversal. The selections live in the shared `vehicle_choices()`, with
 * slot, model and mode kept separately for trains and buses; event handlers change them and a
 * redraw then reads them back. Changes to the game itself go out as commands, through `ctx.issue`
 * or `build`. In the purchase window `open` has to come first, because it sets the position, list
 * layout and click areas that event handling and drawing use. `vehicle_tool` at the end chooses
 * between the two windows.
 */
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::tools {

namespace {

namespace cmd = sim::cmd;
using sim::transport::Network;
using sim::transport::Vehicle;

// `PurchaseWindow` compares its window number with this one; any other number makes it the bus
// window.
constexpr std::uint32_t train_purchase_window = 32;
constexpr std::uint16_t buy_button = 1000;
constexpr std::uint16_t sell_button = 1001;
constexpr std::uint32_t price_style = 0x1000101;
constexpr std::uint8_t frame_colour = 15;
constexpr std::uint8_t chosen_frame = 204;
// Offset of a byte table indexed by the model number, which starts at 1: model 3 reads byte 457.
constexpr std::uint32_t seat_counts = 454;
// Byte offset of a table of 16-bit words, so the model number counts double: model 3 reads the
// word at 344 + 6 = 350.
constexpr std::uint32_t fare_words = 344;

// One column of model cells, placed relative to the window's origin. `first_id` becomes the kind
// of its hit entry, and the rows stand for consecutive models.
struct ModelGrid {
    std::int32_t first_id;
    std::int32_t x;
    std::int32_t y;
    std::int32_t cell_width;
    std::int32_t rows;
};

// clang-format off
constexpr std::array<ModelGrid, 7> train_grids = {{
    {210, 9,   34,  135, 10},
    {220, 145, 34,  135, 10},
    {230, 281, 34,  134, 10},
    {240, 9,   226, 123, 1},
    {241, 133, 226, 122, 1},
    {242, 9,   247, 123, 5},
    {247, 133, 247, 122, 5},
}};
// The train grids hold 10+10+10+1+1+5+5 = 42 cells for models 1 to 42, and these ten are models 43
// to 52. Grid order is model order: `model_frames` flattens the grids and the chosen frame is
// looked up by index, so moving or inserting a grid would put the frame on the wrong model.
constexpr std::array<ModelGrid, 1> bus_grids = {{
    {252, 9, 33, 102, 10},
}};
// clang-format on

std::span<const ModelGrid> model_grids(bool bus) {
    // Both arms are spelled out as spans because the arrays differ in length and so in type. The
    // arrays are static, so the span stays valid after the call.
    return bus ? std::span<const ModelGrid>(bus_grids) : std::span<const ModelGrid>(train_grids);
}

// The right-aligned number of a price field, drawn in the game font when there is one.
void draw_amount(WindowContext& ctx, std::int64_t amount, int x, int y, int width) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
    ui::draw_number(desktop->canvas, *desktop->resources.fonts.large16, amount, x, y, width,
                    ui::NumberStyle::from_word(price_style), 14);
}

// Buys a train or bus model into a free slot, or sells the vehicle of a slot.
class PurchaseWindow final : public GameWindow {
public:
    // `bus_` is computed from `window_`, so `window_` must stay declared before it.
    explicit PurchaseWindow(const WindowEntry& row)
        : window_(static_cast<std::uint32_t>(row.layout_window)), bus_(window_ != train_purchase_window) {}

    // Draws the window, saves its pixels, registers the click areas, adjusts the preselection and
    // refreshes last. The refresh needs the boxes and the list layout, and must not run before the
    // pixels are saved, or a card would end up in the saved background.
    Step open(WindowContext& ctx) override {
        VLM_LOG_SCOPE("PurchaseWindow::open", "window={}", window_);
        const Network* network = ctx.network();
        const render::Size size = fmt_window_size(ctx, window_);
        position_ = window_origin(ctx, size);
        layout_.x = position_.x + (bus_ ? 117 : 421);
        layout_.y = position_.y + 33;
        layout_.buses = bus_;
        layout_.bus_count = bus_slots(network);
        // A window that cannot be drawn is logged and closed at once, before it registers click
        // areas of its own.
        try {
            draw_fmt(ctx, window_, position_, 0);
            draw_model_pictures(ctx, window_, position_);
            // The window as drawn, before a card or figures stand on it: what their places show again
            // when sell mode points at an empty slot.
            if (ui::Desktop* desktop = ctx.desktop()) {
                const ui::CursorGuard guard(*desktop);
                opened_ =
                    KeptPixels::of(desktop->canvas.framebuffer(), {position_.x, position_.y, size.width, size.height});
            }
        } catch (const std::exception& e) {
            VLM_LOG("app", error, "vehicle purchase: R9.FMT window {} not drawn ({})", window_,
                    log::printable(e.what(), 4096));
            return Step::close;
        }
        // The vehicle list and the model grids go into one hit list, which ends with an empty
        // entry; `box` likewise takes kind 0 as no box.
        std::vector<ui::HitEntry> hits{vehicle_list_layout(layout_)};
        for (const ModelGrid& g : model_grids(bus_)) {
            ui::HitEntry e;
            e.kind = g.first_id;
            e.flags = 0x1007;
            e.columns = 1;
            e.cell_width = g.cell_width;
            e.gap_x = 1;
            e.rows = g.rows;
            // Height 18 plus a gap of 1 makes a row pitch of 19, which `model_frames` repeats as a
            // literal. Change both together.
            e.cell_height = 18;
            e.gap_y = 1;
            e.grid_x = position_.x + g.x;
            e.grid_y = position_.y + g.y;
            hits.push_back(e);
        }
        hits.push_back(ui::HitEntry{});
        add_hits(std::move(hits));
        VehicleChoices& choices = vehicle_choices();
        // A free slot is preselected for buying only; in sell mode it would point at nothing to
        // sell.
        if (ctx.modern_keys() && !sell_mode() && network != nullptr)
            if (const auto slot = first_free_slot(*network, bus_)) {
                choices.buy_slot[bus_] = *slot;
                VLM_LOG("app", debug, "vehicle purchase {}: first free slot {} preselected", window_, *slot);
            }
        // When the window opens in sell mode, the stored model takes over that of the selected
        // slot, so the highlighted cell matches the card. An empty slot leaves the earlier choice
        // alone.
        if (sell_mode())
            if (const Vehicle* v = vehicle_slot(ctx, static_cast<std::size_t>(choices.buy_slot[bus_]));
                v != nullptr && v->model != 0)
                choices.model[bus_] = v->model;
        refresh(ctx);
        return Step::keep;
    }

    // Turns a code into a changed choice or a confirmed trade, then redraws. Codes that match
    // nothing return early without a redraw.
    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        VehicleChoices& choices = vehicle_choices();
        if (code == buy_button || code == sell_button) {
            choices.sell[bus_] = code == sell_button;
        } else if (!bus_ && code >= 1002 && code <= 1005) {
            choices.cars = code - 1000;
        } else if (code == ok_code()) {
            confirm(ctx);
        } else if (const auto slot = vehicle_list_row(layout_, code)) {
            choices.buy_slot[bus_] = *slot;
        } else if (const auto model = model_for_code(code)) {
            choices.model[bus_] = *model;
        } else {
            return Step::keep;
        }
        VLM_LOG("app", debug, "vehicle purchase {:#x}: mode {} slot {} model {} cars {}", code,
                sell_mode() ? "sell" : "buy", choices.buy_slot[bus_], choices.model[bus_], choices.cars);
        refresh(ctx);
        return Step::keep;
    }

    // Holding Ctrl switches to sell mode for as long as it is down. The redraw happens only when
    // the key's state changes, not on each poll.
    void on_poll(WindowContext& ctx) override {
        const bool held = ctx.ctrl_held();
        if (held == ctrl_) return;
        ctrl_ = held;
        VLM_LOG("app", debug, "vehicle purchase {}: Ctrl {}: {} mode", window_, held ? "held" : "released",
                sell_mode() ? "sell" : "buy");
        refresh(ctx);
    }

    bool menu_click_closes() const override { return position_.x > 16; }

    /// What the pending purchase or sale costs or brings, as the command books it.
    std::int32_t price(WindowContext& ctx) const {
        // Without a network the price is 0. The car count is passed for buses too, where
        // `trade_price` ignores it.
        const VehicleChoices& choices = vehicle_choices();
        return ctx.network() == nullptr ? 0
                                        : trade_price(*ctx.network(), bus_, sell_mode(), choices.buy_slot[bus_],
                                                      choices.model[bus_], choices.cars);
    }

private:
    // Ctrl is combined with the stored mode and never written to it, so releasing the key brings
    // back the mode chosen by button.
    bool sell_mode() const { return vehicle_choices().sell[bus_] || ctrl_; }
    std::uint16_t ok_code() const { return bus_ ? 1002 : 1006; }
    // Index of the OK box in the first hit list. It equals the OK code less 1000, as with the
    // other buttons: 1002 is box 2 and 1006 is box 6.
    std::size_t ok_box() const { return bus_ ? 2 : 6; }

    // Codes follow model order across both windows: 456 is model 1, 497 is model 42, 498 is model
    // 43 and 507 is model 52. A code belonging to the other kind of vehicle gives no model.
    std::optional<int> model_for_code(std::uint16_t code) const {
        if (!bus_ && code >= 456 && code <= 497) return code - 455;
        if (bus_ && code >= 498 && code <= 507) return code - 455;
        return std::nullopt;
    }

    // Converts a hit entry's inclusive corners to a size, hence the + 1: x0 = 10 and x1 = 19 make
    // a width of 10. A missing entry yields an empty rectangle and a warning.
    render::Rect box(std::size_t i) const {
        if (!hit_lists().empty() && i < hit_lists()[0].size() && hit_lists()[0][i].kind != 0) {
            const ui::HitEntry& e = hit_lists()[0][i];
            return {e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1};
        }
        VLM_LOG("app", warn, "vehicle purchase: window {} has no box {}", window_, i);
        return {};
    }

    // The model shown on the card, in the figures and in the price: the selected slot's in sell mode.
    int shown_model(WindowContext& ctx) const {
        const VehicleChoices& choices = vehicle_choices();
        if (!sell_mode()) return choices.model[bus_];
        const Vehicle* v = vehicle_slot(ctx, static_cast<std::size_t>(choices.buy_slot[bus_]));
        // An empty or unknown slot gives 0, which the drawing methods treat like any number
        // outside 1 to 52: no card and no figures.
        return v != nullptr ? v->model : 0;
    }

    // Builds the command from the current choices and issues it. Selling needs just the slot; a
    // bus is bought with one car whatever the train car count says.
    void confirm(WindowContext& ctx) {
        const VehicleChoices& choices = vehicle_choices();
        cmd::Command command;
        if (sell_mode())
            command = cmd::VehicleSell{choices.buy_slot[bus_]};
        else
            command = cmd::VehicleBuy{choices.buy_slot[bus_], choices.model[bus_], bus_ ? 1 : choices.cars};
        const cmd::Result result = ctx.issue(command);
        VLM_LOG("app", info, "vehicle purchase: {} -> {} (amount {})", cmd::describe(command),
                cmd::code_name(result.code), result.amount);
        // A non-zero speaker or dialog in the result means there is something to tell the player,
        // whether the command succeeded or not.
        if (result.speaker != 0 || result.dialog != 0)
            ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
    }

    // Redraws everything that depends on the choices. The drawing helpers called from here use the
    // desktop without testing it, so they rely on the null check below.
    void refresh(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard guard(*desktop);
        render::Framebuffer8& fb = desktop->canvas.framebuffer();
        const VehicleChoices& choices = vehicle_choices();
        set_pressed(fb, box(0), !sell_mode());
        set_pressed(fb, box(1), sell_mode());
        // Boxes 2 to 5 stand for 2 to 5 cars, so with three cars chosen box 3 is shown pressed.
        // The bus window has its OK button at box 2 and must skip this.
        if (!bus_)
            for (std::size_t i = 0; i < 4; ++i)
                set_pressed(fb, box(2 + i), choices.cars == static_cast<std::int32_t>(i) + 2);
        const int model = shown_model(ctx);
        // With no model to show, nothing would paint over the previous card, so its background is
        // put back before the rest is drawn.
        if (model < 1 || model > 52) clear_card(fb);
        draw_vehicle_list(ctx, layout_, choices.buy_slot[bus_]);
        draw_model_frames(ctx);
        draw_card(ctx);
        draw_price(ctx);
        draw_ok_caption(ctx);
        draw_figures(ctx);
    }

    // Rectangles in model order, one per cell. With pitch 19 and height 20 neighbours share a
    // line: the first bus frame covers rows 32 to 51 of the window and the second starts at 51.
    std::vector<render::Rect> model_frames() const {
        std::vector<render::Rect> frames;
        for (const ModelGrid& g : model_grids(bus_))
            for (std::int32_t r = 0; r < g.rows; ++r)
                // One pixel outside the cell on every side.
                frames.push_back({position_.x + g.x - 1, position_.y + g.y + 19 * r - 1, g.cell_width + 2, 20});
        return frames;
    }

    void draw_model_frames(WindowContext& ctx) const {
        ui::Canvas& canvas = ctx.desktop()->canvas;
        const auto frames = model_frames();
        for (const auto& f : frames)
            canvas.frame(f.x, f.y, f.x + f.width - 1, f.y + f.height - 1, frame_colour);
        // Position of the chosen model in the frame list: model 1 or, for buses, model 43 is index
        // 0. Its frame is drawn after the others because it shares edges with its neighbours,
        // which would otherwise paint over them.
        const int index = vehicle_choices().model[bus_] - (bus_ ? 43 : 1);
        if (index >= 0 && static_cast<std::size_t>(index) < frames.size()) {
            const auto& f = frames[static_cast<std::size_t>(index)];
            canvas.frame(f.x, f.y, f.x + f.width - 1, f.y + f.height - 1, chosen_frame);
        }
    }

    // Puts the window's own pixels back where a card and its figures stood.
    void clear_card(render::Framebuffer8& fb) {
        // The places were recorded by `draw_card` and `draw_figures`. Emptying the list afterwards
        // makes another call do nothing until a card has been drawn again.
        for (const render::Rect& r : card_places_)
            opened_.put_back(fb, r);
        card_places_.clear();
    }

    void draw_card(WindowContext& ctx) {
        const int model = shown_model(ctx);
        if (model < 1 || model > 52) return;
        const std::int32_t train = bus_ ? 0 : 1;
        // Card pictures count from 0 while models count from 1: model 1 uses TCARD00.256 and model
        // 52 uses TCARD51.256.
        const std::string name = fmt::format("TCARD{:02}.256", model - 1);
        const render::Point at{position_.x + 8 + 256 * train, position_.y + 240};
        ui::Desktop* desktop = ctx.desktop();
        // Looked up for its size alone, which `clear_card` needs later; the drawing itself goes by
        // name.
        const formats::IndexedImage* picture =
            desktop->resources.pictures != nullptr ? desktop->resources.pictures->picture(name) : nullptr;
        if (!desktop->draw_picture(name, at.x, at.y, -1)) {
            VLM_LOG("app", warn, "vehicle purchase: TCARD picture of model {} not drawn", model);
            return;
        }
        if (picture != nullptr)
            remember_place(
                {at.x, at.y, static_cast<std::int32_t>(picture->width), static_cast<std::int32_t>(picture->height)});
    }

    // Each refresh draws at the same places, so duplicates are skipped to keep the list from
    // growing while the window stays open.
    void remember_place(render::Rect r) {
        if (std::ranges::find(card_places_, r) == card_places_.end()) card_places_.push_back(r);
    }

    void draw_price(WindowContext& ctx) const {
        const std::int32_t train = bus_ ? 0 : 1;
        // Buses have the price at (200, 157) in the window, trains at (504, 199).
        draw_amount(ctx, price(ctx), position_.x + 200 + 304 * train, position_.y + 157 + 42 * train, 11);
    }

    void draw_ok_caption(WindowContext& ctx) const {
        const render::Rect b = box(ok_box());
        ui::Desktop* desktop = ctx.desktop();
        // Also catches the empty rectangle that `box` returns for a missing entry. Anything this
        // small has no interior left inside its one-pixel border.
        if (b.width <= 2 || b.height <= 2) return;
        desktop->canvas.fill_rect(b.x + 1, b.y + 1, b.x + b.width - 2, b.y + b.height - 2, 11);
        if (desktop->resources.fonts.large16 == nullptr) return;
        const std::string caption = sell_mode() ? text_for(ctx, window_, "VERK<OK>", "SELL<OK>")
                                                : text_for(ctx, window_, "KAUF<OK>", "BUY<OK>");
        const std::int32_t w = bus_ ? b.width - 4 : b.width;
        // Centres the caption at 8 pixels a character. For a train box 80 wide and the 8
        // characters of "SELL<OK>", (80 - 64 - 1) >> 1 is 7, less 1 is 6, so the text starts 7
        // pixels from the box's left edge.
        const auto c = static_cast<std::int16_t>(((w - 8 * static_cast<std::int32_t>(caption.size()) - 1) >> 1) - 1);
        desktop->canvas.draw_text8(*desktop->resources.fonts.large16, caption, b.x + 1 + c, b.y + 4, 187, false);
    }

    // Writes the model's two texts, its seat count and its fare beside the card, for the same
    // model that `draw_card` shows.
    void draw_figures(WindowContext& ctx) {
        const Network* network = ctx.network();
        ui::Desktop* desktop = ctx.desktop();
        if (network == nullptr || desktop->resources.fonts.large16 == nullptr) return;
        const int model = shown_model(ctx);
        if (model < 1 || model > 52) return;
        const formats::BitmapFont& font = *desktop->resources.fonts.large16;
        const std::int32_t ox = position_.x + (bus_ ? 0 : 256);
        const std::int32_t oy = position_.y;
        const VehicleTexts& texts = ctx.vehicle_texts();
        // Records the area of each text as it is drawn, so that `clear_card` can remove it. The
        // width assumes 8 pixels a character.
        const auto text = [&](const std::string& t, std::int32_t x, std::int32_t y) {
            desktop->canvas.draw_text8(font, t, x, y, 191, false);
            remember_place(
                {x, y, 8 * static_cast<std::int32_t>(t.size()), static_cast<std::int32_t>(font.cell_height())});
        };
        // Each model has two texts, 53 entries apart: model 1 uses entries 1 and 54.
        if (texts.loaded()) {
            text(texts.texts[static_cast<std::size_t>(model)], ox + 16, oy + 286);
            text(texts.texts[53 + static_cast<std::size_t>(model)], ox + 88, oy + 286);
        }
        // Right-aligns a number in exactly five characters: 42 gets three leading spaces, and
        // 123456 keeps its last five digits, 23456.
        const auto field = [](std::int64_t value) {
            std::string digits = std::to_string(value);
            if (digits.size() > 5) digits = digits.substr(digits.size() - 5);
            return std::string(5 - digits.size(), ' ') + digits;
        };
        // Models 33 to 42, the cells of the two five-row train grids, show a dash instead of a
        // seat count.
        if (model >= 33 && model <= 42)
            text("    -", ox + 120, oy + 305);
        else
            text(field(network->tables.u8(seat_counts + static_cast<std::uint32_t>(model))), ox + 120, oy + 305);
        // The divisor is raised to at least 1 to avoid dividing by zero, and the division drops
        // the remainder: a table value of 255 with divisor 10 shows 25.
        const std::int64_t fare = network->tables.u16(fare_words + 2 * static_cast<std::uint32_t>(model)) /
                                  std::max<std::uint32_t>(1, sim::price_divisor(network->rules.params));
        text(field(fare), ox + 120, oy + 324);
    }

    std::uint32_t window_;
    bool bus_;
    // Ctrl as last seen by `on_poll`, kept to notice a change and to answer `sell_mode` between
    // polls.
    bool ctrl_ = false;
    VehicleListLayout layout_;
    render::Point position_{16, 16};
    // The bare window as `open` drew it, from which `clear_card` restores its places.
    KeptPixels opened_;
    /// Where the card and its figures stand since the window last showed none.
    std::vector<render::Rect> card_places_;
};

} // namespace

// Works out a price without changing the network. A sale looks at the vehicle in the slot and
// ignores `model` and `cars`; a purchase uses those two and ignores the slot. Selling from an
// empty slot or one out of range gives 0.
std::int32_t trade_price(const Network& network, bool bus, bool sell, int slot, int model, int cars) {
    if (sell) {
        if (slot < 0 || static_cast<std::size_t>(slot) >= network.vehicles.size()) return 0;
        const Vehicle& v = network.vehicles[static_cast<std::size_t>(slot)];
        if (v.model == 0) return 0;
        // A train's sale price depends on its actual length, taken from the vehicle and not from
        // the car count chosen for buying.
        return bus ? sim::transport::bus_sale_price(network, v.model)
                   : sim::transport::train_price(network, v.model, static_cast<unsigned>(v.car_cells()), true);
    }
    // Negative values are raised to 0 before the cast, which would otherwise turn -1 into a huge
    // unsigned number.
    const auto m = static_cast<unsigned>(std::max(model, 0));
    return bus ? sim::transport::bus_price(network, m)
               : sim::transport::train_price(network, m, static_cast<unsigned>(std::max(cars, 0)), false);
}

// Draws the model pictures named by the window's description. Without a desktop, loaded windows or
// a matching description it does nothing.
void draw_model_pictures(WindowContext& ctx, std::uint32_t window, render::Point origin) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.windows == nullptr) return;
    const formats::FmtWindow* description = nullptr;
    // The loop runs to the end, so if a number occurred twice the last description would be used.
    for (const auto& w : desktop->resources.windows->windows)
        if (static_cast<std::uint32_t>(w.number) == window) description = &w;
    if (description == nullptr) return;
    for (const auto& r : description->records) {
        // A usable 'P' record holds x, y and a parameter from 10 to 13, which selects SYARYO1 to
        // SYARYO4. Other records are passed over.
        if (r.code != 'P' || r.numbers.size() < 3) continue;
        const std::int32_t parameter = r.numbers[2];
        if (parameter < 10 || parameter > 13) continue;
        const std::string name = fmt::format("SYARYO{}.256", parameter - 9);
        if (!desktop->draw_picture(name, origin.x + r.numbers[0], origin.y + r.numbers[1], -1))
            VLM_LOG("app", warn, "vehicle purchase: model picture {} of window {} not drawn", name, window);
    }
}

// Finds the map cell seen at a screen cell. Each level raises a cell by two screen rows, so screen
// row 20 can be map row 42 at level 11 or row 20 at level 0. The search runs from the top down,
// and the highest level with track or with ground at that height wins.
std::optional<MapClick> map_click(const Network& network, ScreenCell cell) {
    for (int level = 11; level >= 0; --level) {
        const int y = cell.y + 2 * level;
        // Continues rather than stops, because a lower level can bring the row back onto the map:
        // screen row 110 is off at level 9 (128) but on at level 8 (126).
        if (cell.x < 0 || cell.x >= 128 || y < 0 || y > 127) continue;
        if (network.layers.track_byte(cell.x, y, level) != 255 || network.layers.ground_level(cell.x, y) == level)
            return MapClick{cell.x, y, level};
    }
    return std::nullopt;
}

namespace {

// Puts bought vehicles on the map, takes them off, and marks placed ones for reversal.
class PlacementTool final : public MapToolWindow {
public:
    // Old marks are wiped at the start, so `close` reverses just what was marked in this tool.
    explicit PlacementTool(const WindowEntry& row) : MapToolWindow(row), bus_(kind_ == 6) {
        vehicle_choices().reverse_mark.fill(false);
    }

    // Reversals wait until the tool closes, which lets a second click take a mark back. Each mark
    // is cleared whatever the command returned.
    void close(WindowContext& ctx) override {
        auto& marks = vehicle_choices().reverse_mark;
        for (std::size_t slot = 0; slot < marks.size(); ++slot) {
            if (!marks[slot]) continue;
            const cmd::Result result = ctx.issue(cmd::VehicleReverse{static_cast<std::int32_t>(slot)});
            VLM_LOG("app", info, "tool {}: reversal mark of slot {} -> {}", kind_, slot, cmd::code_name(result.code));
            marks[slot] = false;
        }
        MapToolWindow::close(ctx);
    }

protected:
    bool follows_menu() const override { return true; }
    bool ctrl_removes() const override { return true; }

    void on_window_drawn(WindowContext& ctx) override {
        const Network* network = ctx.network();
        VehicleChoices& choices = vehicle_choices();
        // The unplaced slot is a default for placing. In remove mode the previous choice stays, as
        // an unplaced vehicle could not be taken off.
        if (ctx.modern_keys() && !removing() && network != nullptr)
            if (const auto slot = first_unplaced_slot(*network, bus_)) {
                choices.place_slot[bus_] = *slot;
                VLM_LOG("app", debug, "tool {}: first unplaced vehicle slot {} preselected", kind_, *slot);
            }
        layout_.buses = bus_;
        layout_.bus_count = bus_slots(network);
    }

    // The list is placed with the window, before the press areas over the map are cut around it.
    ui::DrawnWindow draw_window(WindowContext& ctx) override {
        layout_.x = window_x + 22;
        layout_.y = 49;
        return MapToolWindow::draw_window(ctx);
    }

    // The slot list below the buttons: a click on it picks a slot rather than a map cell.
    std::vector<render::Rect> drawn_beside_frame() const override {
        // Spans from the first cell's top left corner to the last cell's bottom right, so the gaps
        // between cells belong to the list as well.
        const render::Rect first = vehicle_list_cell(layout_, 0);
        const render::Rect last = vehicle_list_cell(layout_, layout_.columns * layout_.rows - 1);
        return {{first.x, first.y, last.x + last.width - first.x, last.y + last.height - first.y}};
    }

    void show_state(WindowContext& ctx) override {
        // This method runs again after clicks and slot changes, so the flag keeps the list's click
        // areas from being registered twice.
        if (!list_hits_added_) {
            add_hits({vehicle_list_layout(layout_), ui::HitEntry{}});
            list_hits_added_ = true;
        }
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard guard(*desktop);
        mark_buttons(ctx, removing() ? 1001 : 1000, 0, 1);
        const int slot = vehicle_choices().place_slot[bus_];
        draw_vehicle_list(ctx, layout_, slot);
        // A negative slot means none is selected; the value panels are then drawn with a null
        // vehicle.
        const Vehicle* vehicle = slot >= 0 ? vehicle_slot(ctx, static_cast<std::size_t>(slot)) : nullptr;
        draw_info_frames(ctx, static_cast<std::uint32_t>(kind_ + 30), {window_x + 16, 16});
        draw_model_class(ctx, vehicle, {window_x + 31, 173});
        draw_vehicle_value_sets(ctx, vehicle, window_x + 23, 197, 254);
        // In remove mode the figure is what taking the chosen slot's vehicle off books.
        if (const Network* network = ctx.network(); network != nullptr && slot >= 0 && slot < 62) {
            const auto chosen = static_cast<unsigned>(slot);
            draw_amount(ctx,
                        removing() ? sim::transport::removal_fee(*network, chosen, chosen)
                                   : sim::transport::placement_fee(*network, chosen, false),
                        window_x + 104, 382 + 4 + 16, 10);
        }
    }

    // Takes only codes that fall on a row of the slot list. The redraw updates the values and the
    // fee for the new slot.
    void on_button(WindowContext& ctx, std::uint16_t code) override {
        const auto slot = vehicle_list_row(layout_, code);
        if (!slot) return;
        vehicle_choices().place_slot[bus_] = *slot;
        VLM_LOG("app", debug, "tool {}: vehicle slot {} selected", kind_, *slot);
        show_state(ctx);
    }

    // Repeats the hover at the last cursor position, so the highlight fits the new mode before the
    // mouse moves.
    void on_mode_changed(WindowContext& ctx) override { hover(ctx, cursor_); }

    // Resolves the click to a map cell, then removes, marks or places, in that order of
    // precedence. Clicks off the map do nothing.
    void on_press(WindowContext& ctx, ScreenCell cell) override {
        const Network* network = ctx.network();
        if (network == nullptr) return;
        const auto click = map_click(*network, cell);
        if (!click) {
            VLM_LOG("app", debug, "tool {}: click at screen cell ({}, {}) is off the map", kind_, cell.x, cell.y);
            return;
        }
        const int slot = vehicle_choices().place_slot[bus_];
        if (removing() || ctx.ctrl_held()) {
            build(ctx, cmd::VehicleRemove{click->x, click->y, click->level, bus_ ? 1 : 0, slot});
        } else if (const Vehicle* v = vehicle_slot(ctx, static_cast<std::size_t>(slot));
                   v != nullptr && v->model != 0 && (v->flags & 1) != 0) {
            toggle_mark(slot, *v, *click);
            return;
        } else {
            build(ctx, cmd::VehiclePlace{slot, click->x, click->y, click->level});
        }
        show_state(ctx);
    }

    // The hovered cell outlined; with Ctrl over a placed vehicle, its cars' cells and the ghost of
    // taking it off drawn as a removal highlight.
    void hover(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        if (!cell) {
            clear_ghost(ctx);
            return;
        }
        // Empty unless Ctrl is held over a placed vehicle, so ordinary hovering ends with the
        // single cell outlined below.
        const auto cells = vehicle_cells_at(ctx, *cell);
        const Network* network = ctx.network();
        if (cells.empty() || network == nullptr) {
            set_highlight(ctx, {*cell});
            return;
        }
        set_highlight(ctx, cells);
        if (const auto click = map_click(*network, *cell)) {
            // Set just around `show_ghost`, so later ghosts are not drawn as removals. The command
            // carries the same arguments that `on_press` would send for this cell.
            removal_style_ = true;
            show_ghost(
                ctx,
                cmd::VehicleRemove{click->x, click->y, click->level, bus_ ? 1 : 0, vehicle_choices().place_slot[bus_]},
                1, cells);
            removal_style_ = false;
        }
    }

private:
    // True when the remove button is active or Ctrl has switched the mode.
    bool removing() const { return mode_byte(kind_) == 1 || ctrl_mode_; }

    // Flips the mark when the click hits one of the vehicle's own cars, and leaves it alone
    // otherwise. The mark sits in the shared choices, which is why a const method can change it.
    void toggle_mark(int slot, const Vehicle& vehicle, const MapClick& click) const {
        for (int i = 0; i < vehicle.car_cells(); ++i) {
            const auto& car = vehicle.cars[static_cast<std::size_t>(i)];
            // The low four bits of `level_dir` hold the level: a value of 37 gives 37 & 15 = 5.
            if (car.x == click.x && car.y == click.y && (car.level_dir & 15) == click.level) {
                bool& mark = vehicle_choices().reverse_mark[static_cast<std::size_t>(slot)];
                mark = !mark;
                VLM_LOG("app", info, "tool {}: reversal mark of slot {} {}", kind_, slot, mark ? "set" : "cleared");
                return;
            }
        }
        VLM_LOG("app", debug, "tool {}: slot {} is on the map; the click is not on one of its cars", kind_, slot);
    }

    // While Ctrl is held: the cells of the first vehicle of this kind with a car on the cell.
    std::vector<ScreenCell> vehicle_cells_at(WindowContext& ctx, ScreenCell cell) const {
        const Network* network = ctx.network();
        if (network == nullptr || !ctx.ctrl_held()) return {};
        const auto click = map_click(*network, cell);
        if (!click) return {};
        // Candidate order decides when several vehicles have a car on the same cell: the first
        // match is returned.
        for (const int slot : vehicle_candidates(*network, bus_)) {
            const Vehicle& v = network->vehicles[static_cast<std::size_t>(slot)];
            if ((v.flags & 1) == 0) continue;
            bool hit = false;
            for (int i = 0; i < v.car_cells(); ++i) {
                const auto& car = v.cars[static_cast<std::size_t>(i)];
                hit = hit || (car.x == click->x && car.y == click->y && (car.level_dir & 15) == click->level);
            }
            if (!hit) continue;
            std::vector<ScreenCell> cells;
            for (int i = 0; i < v.car_cells(); ++i) {
                const auto& car = v.cars[static_cast<std::size_t>(i)];
                // Goes back from map to screen, the reverse of `map_click`: map row 42 at level 11
                // becomes screen row 20.
                cells.push_back({car.x, car.y - 2 * (car.level_dir & 15)});
            }
            return cells;
        }
        return {};
    }

    bool bus_;
    VehicleListLayout layout_;
    bool list_hits_added_ = false;
};

} // namespace

} // namespace vlm::app::tools

namespace vlm::app::factory {

// Events 257 and 262 open the placement tool; any other event routed here gets the purchase
// window, which then tells trains from buses by its layout window.
std::unique_ptr<GameWindow> vehicle_tool(const WindowEntry& row) {
    if (row.event == 257 || row.event == 262) return std::make_unique<tools::PlacementTool>(row);
    return std::make_unique<tools::PurchaseWindow>(row);
}

} // namespace vlm::app::factory
