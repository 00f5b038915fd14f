/*
 * Finds the station or bus stop drawn under the pointer when it opens and shows its name and
 * figures in one of three windows. The target and the window are settled once in open; later calls
 * read the live network through the stored record number. Changes go out as commands: a stage
 * change directly from its button, a rename in two halves, with the text field storing the name
 * and on_resume sending it. In the stage window, on_poll also keeps a ghost preview for the button
 * under the pointer, which is erased before a stage command and on closing.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <vlm/app/game_window.hpp>
#include <vlm/app/text_input.hpp>
#include <vlm/app/thread_owner.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/transport/construction.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/station_build.hpp>
#include <vlm/sim/transport/track_build.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app::factory {

namespace {

namespace cmd = sim::cmd;

constexpr std::uint32_t small_station_window = 85;
constexpr std::uint32_t station_stage_window = 86;
constexpr std::uint32_t bus_stop_window = 87;
// Limits both the name read from a record and the text the player may type.
constexpr std::size_t longest_name = 17;
constexpr std::int32_t glyph_rows = 14;

// The record number is a row of bus_stops or of stations depending on the flag, so the two have to
// be read together.
struct Target {
    bool bus = false;
    std::uint64_t record = 0;
};

// The picking asks about a flat map: a zero height grid, made once and used on the main thread.
std::span<const std::uint8_t> pick_scratch() {
    static const std::array<std::uint8_t, 16384> zeros{};
    return zeros;
}
constinit ThreadOwner pick_scratch_owner("the station window's pick scratch");

// Marks an empty cell in the track layer as well as in the catalogue layer.
constexpr std::uint8_t no_picture = 255;
constexpr int top_shown_level = 11;

// The level drawn at screen cell (x, y) of a view showing `level`: the first from the top whose cell
// holds a track piece or a picture, or lies in the ground; what is drawn behind it is hidden. -1 when
// no level holds anything.
int shown_level(const sim::transport::MapLayers& layers, int x, int y, int level) {
    // A level is drawn two rows further up than the one below it, so screen row y shows map row y
    // + 2 * i of level i. For y 10 and level 3 the rows tried are 16, 14, 12 and 10. A row past
    // the map's edge is skipped rather than ending the search, because lower levels may still lie
    // on the map.
    for (int i = std::min(level, top_shown_level); i >= 0; --i) {
        const int row = y + 2 * i;
        if (row >= sim::transport::MapLayers::size) continue;
        if (layers.track_byte(x, row, i) != no_picture || layers.catalogue_byte(x, row, i) != no_picture ||
            (sim::transport::MapLayers::on_map(x, row) && i < layers.ground_level(x, row)))
            return i;
    }
    return -1;
}

// Covers two ranges, of which find_target accepts only 216 to 223 as a bus stop.
bool station_or_stop_picture(std::uint8_t picture) {
    return (picture >= 200 && picture <= 207) || (picture >= 216 && picture <= 223);
}

// The station or bus stop drawn at screen cell (x, y): on the level shown there, a station whose
// footprint covers the cell, else a stop's picture (or the piece drawn above one) and the stop
// recorded on that cell.
std::optional<Target> find_target(const sim::transport::Network& network, int x, int y, int level) {
    // Works on the one level that is visible at the cell, so nothing hidden behind it can be
    // picked. Stations are asked for first and found by footprint; a stop needs both a fitting
    // picture and a record.
    const sim::transport::MapLayers& layers = network.layers;
    const int n = shown_level(layers, x, y, level);
    if (n < 0) return std::nullopt;
    const int row = y + 2 * n;
    const sim::transport::StationSpot spot = sim::transport::station_at(network, x, row, n);
    if (spot.station >= 0) return Target{false, static_cast<std::uint64_t>(spot.station)};
    std::uint8_t picture = layers.catalogue_byte(x, row, n);
    // Pictures 30 and 31 can stand above a stop, so the search goes down the same map row, not the
    // screen row. The first picture from either range decides: one from 200 to 207 ends the search
    // and leaves no stop.
    if (picture == 30 || picture == 31)
        for (int i = n; i >= 0; --i)
            if (const std::uint8_t below = layers.catalogue_byte(x, row, i); station_or_stop_picture(below)) {
                picture = below;
                break;
            }
    if (picture < 216 || picture > 223) return std::nullopt;
    const sim::transport::RecordTable& stops = network.bus_stops;
    // Bytes 0 and 1 of a record are its map column and row; the level is not compared. A 0 in byte
    // 0 marks the first free record and ends the search.
    for (std::uint64_t r = 0; r < stops.rows && stops.byte(r, 0) != 0; ++r)
        if (stops.byte(r, 0) == static_cast<std::uint8_t>(x) && stops.byte(r, 1) == static_cast<std::uint8_t>(row))
            return Target{true, r};
    VLM_LOG("app", debug, "map click ({}, {}) L{}: stop sprite {:#x} without a bus-stop record", x, row, n, picture);
    return std::nullopt;
}

// 1 + the records of the table that earned more; the count ends at the first free record. Stops
// compare their revenue signed.
int stop_rank(const sim::transport::RecordTable& table, std::uint64_t record) {
    // Read as signed, a word of 0xFFF6 is -10 and ranks below a stop that earned nothing.
    const auto revenue = [&](std::uint64_t r) { return static_cast<std::int16_t>(table.word_be(r, 8)); };
    // Equal revenues share a rank: 500, 300, 300 and 100 give 1, 2, 2 and 4.
    int rank = 1;
    for (std::uint64_t r = 0; r < table.rows && table.byte(r, 0) != 0; ++r)
        if (revenue(r) > revenue(record)) ++rank;
    return rank;
}

// The name starts at byte 16 and ends at the first byte below 32, after 17 characters or at the
// end of the record, whichever comes first, so it needs no terminator.
std::string station_name(const sim::transport::RecordTable& table, std::uint64_t record) {
    std::string name;
    for (std::uint64_t i = 16; i < table.width && name.size() < longest_name; ++i) {
        const std::uint8_t b = table.byte(record, i);
        if (b < 32) break;
        name += static_cast<char>(b);
    }
    return name;
}

// Shows a station or bus stop the player clicked on; renames it and changes a station's stage.
class StationWindow final : public GameWindow {
public:
    explicit StationWindow(const WindowEntry& entry) : entry_(entry) {}

    // A click that meets no station or stop closes the window again before anything is drawn, with
    // only a log line.
    Step open(WindowContext& ctx) override {
        const sim::transport::Network* network = ctx.network();
        const auto view = ctx.map_view();
        ui::Desktop* desktop = ctx.desktop();
        if (network == nullptr || !view || desktop == nullptr) {
            VLM_LOG("app", debug, "window '{}': no transport model or map view; nothing to open", entry_.name);
            return Step::close;
        }
        const render::Point p = desktop->input.pointer;
        pick_scratch_owner.check();
        const auto cell = render::pick_cell(*view, pick_scratch(), tools::map_view_point(ctx, *view, p), {3, true});
        if (!cell) return Step::close;
        // Takes the view's row offset off, since find_target expects rows counted without it.
        const int y = cell->cell.y - tools::view_row_offset;
        const auto target = find_target(*network, cell->cell.x, y, view->level);
        if (!target) {
            VLM_LOG("app", trace, "map click at screen cell ({}, {}): no station or bus stop", cell->cell.x, y);
            return Step::close;
        }
        target_ = *target;
        // A station gets the window with stage buttons when bit 0x40 of its byte 3 is set or when
        // the network calls it an expandable country station. The small window has no renaming, as
        // on_event ignores code 1000 there.
        if (target_.bus)
            window_ = bus_stop_window;
        else
            window_ = (network->stations.byte(target_.record, 3) & 0x40) != 0 ||
                              network->country_station_expandable(target_.record)
                          ? station_stage_window
                          : small_station_window;
        VLM_LOG("app", debug, "station window: {} {} in window {}", target_.bus ? "bus stop" : "station",
                target_.record, window_);
        // Keeps the window off the clicked spot in the upper part of the screen: a click at y 100
        // puts it at 198, one at y 300 puts it at 16.
        at_ = p.y < 198 ? render::Point{128, 198} : render::Point{128, 16};
        origin = at_;
        VLM_LOG_SCOPE("StationWindow::open", "bus={} record={} window={} at=({}, {})", target_.bus, target_.record,
                      window_, at_.x, at_.y);
        try {
            const ui::DrawnWindow drawn = draw_fmt(ctx, window_, at_, 0);
            // The size comes from the drawing itself and is later handed to the ghost plan as the
            // area to keep free.
            window_rect_ = {drawn.x, drawn.y, drawn.width, drawn.height};
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "station window: R9.FMT window {} not drawn ({})", window_,
                    log::printable(error.what(), 4096));
            return Step::close;
        }
        draw_values(ctx);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        const sim::transport::Network* network = ctx.network();
        if (code == 1000 && window_ != small_station_window) {
            if (network == nullptr) return Step::keep;
            TextInputRequest request;
            request.position = {at_.x + 16, at_.y + 31};
            request.text = station_name(table(*network), target_.record);
            request.max_length = longest_name;
            // Only stores the text; the command waits for on_resume. The callback holds this
            // window's address, so it must not be called after the window is gone.
            request.on_accept = [this](const std::string& text) { pending_name_ = text; };
            request_text_input(std::move(request));
            ctx.open_window("text_input");
            return Step::keep;
        }
        if ((code == 1001 || code == 1002) && window_ == station_stage_window) {
            // The preview was planned for the network before the command, so it is removed before
            // that can change.
            clear_ghost(ctx);
            const cmd::Command command = stage_command(ctx, code);
            const cmd::Result result = ctx.issue(command);
            VLM_LOG("app", info, "station window: {} -> {} (amount {})", cmd::describe(command),
                    cmd::code_name(result.code), result.amount);
            // Success closes the window, while a refusal leaves it open with its values redrawn. A
            // message carried by the result comes first; the general one appears only for a failed
            // rebuild and when refusals are to be explained.
            if (result.code == cmd::Code::ok) return Step::close;
            if (result.speaker != 0 || result.dialog != 0)
                ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
            else if (result.code == cmd::Code::rebuild_failed && ctx.explain_refusals())
                ctx.show_message(20, 57);
            if (ctx.network() != nullptr) draw_values(ctx);
        }
        return Step::keep;
    }

    Step on_resume(WindowContext& ctx) override {
        // Resuming without an accepted text, as after a cancelled entry, changes nothing.
        if (!pending_name_) return Step::keep;
        const std::string name = std::move(*pending_name_);
        // Moving from an optional leaves it engaged, so without the reset the next resume would
        // send another rename.
        pending_name_.reset();
        const cmd::PackedName packed = cmd::make_name(name);
        const cmd::Command command = cmd::StationRename{target_.bus ? 1 : 0, static_cast<std::int32_t>(target_.record),
                                                        packed.length,       packed.t0,
                                                        packed.t1,           packed.t2,
                                                        packed.t3,           packed.t4};
        const cmd::Result result = ctx.issue(command);
        VLM_LOG("app", info, "station window: {} -> {}", cmd::describe(command), cmd::code_name(result.code));
        // Runs after a refusal too, so the field shows the name the record really holds.
        if (ctx.network() != nullptr) draw_values(ctx);
        return Step::keep;
    }

    // Plans a preview only when the pointer moves to another button, not on each poll. If no plan
    // comes back, the button is still remembered and not tried again until the pointer has left
    // it.
    void on_poll(WindowContext& ctx) override {
        ui::Desktop* desktop = ctx.desktop();
        if (window_ != station_stage_window || !ctx.build_preview() || desktop == nullptr) return;
        HitListRefs lists;
        for (const auto& hits : hit_lists())
            lists.push_back(&hits);
        const ui::Hit hit = ui::find_hit(lists, desktop->input.pointer, origin);
        const std::uint16_t code =
            hit.found && (hit.id == 1001 || hit.id == 1002) ? static_cast<std::uint16_t>(hit.id) : std::uint16_t{0};
        if (code == hovered_) return;
        // Has to come before hovered_ is set, because clear_ghost puts it back to 0.
        clear_ghost(ctx);
        hovered_ = code;
        if (code == 0) return;
        const render::Rect area = tools::view_rect(ctx);
        auto plan = tools::plan_ghost(ctx, stage_command(ctx, code), code == 1001 ? 1 : 0, {}, area);
        if (plan) plan->keep_free = window_rect_;
        ghost_.plan = std::move(plan);
        ghost_.draw(ctx);
    }

    void close(WindowContext& ctx) override {
        clear_ghost(ctx);
        GameWindow::close(ctx);
    }

private:
    const sim::transport::RecordTable& table(const sim::transport::Network& network) const {
        return target_.bus ? network.bus_stops : network.stations;
    }

    // Used for the preview and for the real command alike, so both ask for the same change: code
    // 1001 gives 0 and 1002 gives 1, at the level current at the time of the call.
    cmd::Command stage_command(WindowContext& ctx, std::uint16_t code) const {
        return cmd::StationStage{static_cast<std::int32_t>(target_.record), code == 1002 ? 1 : 0,
                                 tools::current_level(ctx)};
    }

    // Forgetting the hovered button as well lets the next poll draw the preview again when a
    // refused command leaves the pointer on it.
    void clear_ghost(WindowContext& ctx) {
        ghost_.erase(ctx);
        ghost_.plan.reset();
        hovered_ = 0;
    }

    // Called again after commands without the window picture being redrawn, so it has to replace
    // what it drew before.
    void draw_values(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        const sim::transport::Network* network = ctx.network();
        if (desktop == nullptr || network == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        const ui::PressGuard pressed(*desktop);
        ui::Canvas& canvas = desktop->canvas;
        const auto [x, y] = at_;
        const sim::transport::RecordTable& records = table(*network);
        // The box is drawn afresh under the name; otherwise the end of a longer old name would
        // remain beside a shorter new one.
        canvas.draw_shape(x + 90, y + 12, x + 229, y + 29, 11, 2);
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        if (font == nullptr) return;
        canvas.draw_text8(*font, station_name(records, target_.record), x + 96, y + 13, 187, false);
        const auto number = [&](std::int64_t value, std::int32_t right, std::int32_t row, int width,
                                ui::NumberStyle style) {
            ui::draw_number(canvas, *font, value, right, row, width, style, glyph_rows);
        };
        // The record counts in tens: a stored 1234 is shown as 12340. It is widened to 64 bits
        // before multiplying.
        number(std::int64_t{records.word_be(target_.record, 6)} * 10, x + 228, y + 38, 10, {});
        if (target_.bus) {
            number(stop_rank(records, target_.record), x + 228, y + 57, 5, {});
        } else {
            // A station has one line more than a stop: its word 10, doubled, takes the line where
            // a stop shows its rank, and its own rank moves 19 pixels down.
            number(std::int64_t{records.word_be(target_.record, 10)} * 2, x + 228, y + 57, 10, {});
            number(sim::transport::station_rank(*network, target_.record), x + 228, y + 76, 5, {});
        }
        if (window_ == station_stage_window) {
            // At least 1, as both amounts below are divided by it; with a divisor of 10, a value
            // of 50,000 is shown as 5,000.
            const std::int64_t divisor = std::max<std::int64_t>(1, sim::price_divisor(network->rules.params));
            const int sale = network->station_sale_value(target_.record,
                                                         sim::transport::station_land_value(*network, target_.record));
            number(sale / divisor, x + 236, y + 132, 10, {true, true, true, true});
            number(network->station_value(target_.record) / divisor, x + 149, y + 132, 10, {true, true, true, true});
        }
    }

    // Held by reference, so the registry's entry has to outlive the window.
    const WindowEntry& entry_;
    Target target_;
    // Fixed in open; it decides which buttons count and whether the two money values are drawn.
    std::uint32_t window_ = small_station_window;
    render::Point at_;
    // Filled by the text field's callback and emptied by on_resume.
    std::optional<std::string> pending_name_;
    render::Rect window_rect_;
    tools::GhostLayer ghost_;
    // The button the ghost belongs to, 1001 or 1002, or 0 for none.
    std::uint16_t hovered_ = 0;
};

} // namespace

std::unique_ptr<GameWindow> station_window(const WindowEntry& entry) {
    return std::make_unique<StationWindow>(entry);
}

} // namespace vlm::app::factory
