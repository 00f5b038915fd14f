/*
 * Gives game windows their default behaviour and the shared bookkeeping of what they have drawn
 * and where they can be hit, and leads them to the running game through WindowContext. A window
 * sets its origin, draws its descriptions and adds hit lists; begin_frame drops both, so it has to
 * run before a new set is built, not after. Commands pass from the window through the context to
 * the simulation, and are refused when no session runs. The remaining helpers place menu items,
 * measure submenus, test the pause date and word the turbo steps.
 */
#include <vlm/app/game_window.hpp>

#include <algorithm>
#include <cstdlib>

#include <vlm/app/news.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/screen_layout.hpp>
#include <vlm/ui/system_menu.hpp>

namespace vlm::app {

namespace {

// Without system services the run counts as not classic, so the wheel then follows the newer path
// in on_wheel.
bool classic_run(WindowContext& ctx) {
    SystemServices* services = ctx.system_services();
    return services != nullptr && services->settings().modern.classic;
}

// A hit list ends with an empty closing entry, which is not counted: three entries mean two boxes.
// The test for an empty list keeps size() - 1 from wrapping round to a huge number.
std::size_t hit_count(const std::vector<ui::HitEntry>& hits) {
    return hits.empty() ? 0 : hits.size() - 1;
}

} // namespace

ui::FmtDrawOptions window_options(const ui::Desktop& desktop, int panel_stage) {
    ui::FmtDrawOptions options = desktop.default_options;
    options.corner_style = panel_stage;
    return options;
}

ui::FmtDrawOptions window_options(WindowContext& ctx, const ui::Desktop& desktop) {
    return window_options(desktop, ctx.panel_stage());
}

namespace {

// Hit areas relative to the window's origin, with the codes 1000 + first_code upwards.
ui::FmtDrawOptions placed_options(WindowContext& ctx, const ui::Desktop& desktop, int first_code,
                                  render::Point origin) {
    // The origin goes in at the time of drawing, so a window must set its own before it calls
    // draw_fmt; a later change does not move the areas already built.
    ui::FmtDrawOptions options = window_options(ctx, desktop);
    options.first_id = first_code;
    options.hit_origin = origin;
    return options;
}

} // namespace

Step GameWindow::on_event(WindowContext&, std::uint16_t code) {
    VLM_LOG("app", trace, "window event {:#x} ignored", code);
    return Step::keep;
}

// Handles the steps one by one. With steps = -3 the second code is sent up to three times, with
// dir = +1 for the hooks. A classic run skips the hooks and sends the codes directly. Otherwise
// wheel_as_event is asked anew at each step, and a wheel_step that answers false ends the whole
// turn.
Step GameWindow::on_wheel(WindowContext& ctx, int steps, render::Point) {
    if (!wheel_codes || steps == 0) return Step::keep;
    const std::uint16_t code = steps > 0 ? wheel_codes->first : wheel_codes->second;
    const int dir = steps > 0 ? -1 : +1;
    const bool classic = classic_run(ctx);
    for (int i = 0, n = std::abs(steps); i < n; ++i) {
        if (!classic && !wheel_as_event(ctx, dir)) {
            if (!wheel_step(ctx, dir)) return Step::keep;
            continue;
        }
        // Once the window asks to close, the steps left over must not reach it.
        if (on_event(ctx, code) == Step::close) return Step::close;
    }
    return Step::keep;
}

std::optional<int> GameWindow::wheel_view_level(WindowContext&, int) {
    return std::nullopt;
}
std::optional<int> GameWindow::wheel_build_height(WindowContext&, int) {
    return std::nullopt;
}
// By default the wheel becomes events. A window that answers false here must also override
// wheel_step, whose default refuses the first step and so ends the turn.
bool GameWindow::wheel_as_event(WindowContext&, int) {
    return true;
}
bool GameWindow::wheel_step(WindowContext&, int) {
    return false;
}
void GameWindow::on_day(WindowContext&) {}
void GameWindow::on_hour(WindowContext&) {}
void GameWindow::on_map_redrawn(WindowContext&) {}
void GameWindow::on_map_rect_redrawn(WindowContext&, render::Rect) {}
bool GameWindow::on_reopen(WindowContext&) {
    return false;
}
Step GameWindow::on_resume(WindowContext&) {
    return Step::keep;
}
void GameWindow::redraw(WindowContext&) {}
void GameWindow::on_poll(WindowContext&) {}
void GameWindow::close(WindowContext& ctx) {
    begin_frame(ctx);
}
bool GameWindow::run_panel_event(WindowContext& ctx, std::uint16_t code) {
    return ctx.run_panel_event(code);
}
void GameWindow::on_views_changed(WindowContext&) {}
void GameWindow::on_panel_drawn(WindowContext&, int) {}
void GameWindow::on_pick_view_changed(WindowContext&) {}

// Only windows that went through remember() are listed. A window that paints its picture directly
// on the canvas has to override this to report its area.
std::vector<render::Rect> GameWindow::covered_rects() const {
    std::vector<render::Rect> rects;
    rects.reserve(drawn_.size());
    for (const auto& d : drawn_)
        rects.push_back(d.rect);
    return rects;
}

ui::DrawnWindow GameWindow::remember(ui::DrawnWindow window, render::Point at) {
    // The position asked for is kept beside the rectangle, because begin_frame must hand
    // close_window the same position that open_window was given.
    drawn_.push_back({window.id, at.x, at.y, render::Rect{window.x, window.y, window.width, window.height}});
    hit_lists_.push_back(window.hits);
    return window;
}

// Without a desktop the answer is an empty window and nothing is remembered, so begin_frame has
// nothing to close for it.
ui::DrawnWindow GameWindow::draw_fmt(WindowContext& ctx, const formats::FmtWindow& description, render::Point at,
                                     int first_code) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return {};
    const ui::FmtDrawOptions options = placed_options(ctx, *desktop, first_code, origin);
    ui::DrawnWindow window = desktop->open_window(description, at.x, at.y, options);
    // The id is set before remember() stores it, since begin_frame closes the window by this
    // number.
    window.id = static_cast<std::uint32_t>(description.number);
    VLM_LOG("app", debug, "built window {} at {},{}: {} hit boxes", description.number, at.x, at.y,
            hit_count(window.hits));
    return remember(std::move(window), at);
}

ui::DrawnWindow GameWindow::draw_fmt(WindowContext& ctx, std::uint32_t window_id, render::Point at, int first_code) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return {};
    const ui::FmtDrawOptions options = placed_options(ctx, *desktop, first_code, origin);
    ui::DrawnWindow window = desktop->open_window(window_id, at.x, at.y, options);
    window.id = window_id;
    VLM_LOG("app", debug, "R9.FMT window {} at {},{}: {} hit boxes from id {}, {} records skipped", window_id, at.x,
            at.y, hit_count(window.hits), first_code + 1000, window.skipped);
    return remember(std::move(window), at);
}

// Closes in reverse order of drawing, the last window first. The lists are emptied even without a
// desktop, and with them those from add_hits, so a caller has to add its own areas again
// afterwards.
void GameWindow::begin_frame(WindowContext& ctx) {
    if (ui::Desktop* desktop = ctx.desktop())
        for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it)
            desktop->close_window(static_cast<std::int32_t>(it->id), it->x, it->y);
    drawn_.clear();
    hit_lists_.clear();
}

Step BannerWindow::show(WindowContext& ctx, std::uint32_t number, render::Point at) {
    origin = at;
    draw_fmt(ctx, number, at, 0);
    const ui::Desktop* desktop = ctx.desktop();
    // The whole canvas becomes one area with code 1. The corners are inclusive, so a 640 by 480
    // canvas gives 0,0 to 639,479.
    const render::Size canvas = desktop ? desktop->canvas.framebuffer().size() : render::Size{640, 480};
    add_hits({ui::HitEntry::area(ui::HitKind::rect, 1, 0, 0, canvas.width - 1, canvas.height - 1, 0), ui::HitEntry{}});
    return Step::keep;
}

// Turns a width and height into inclusive corners: x = 10 with width 5 covers 10 to 14.
ui::HitEntry hit_box(std::uint32_t code, render::Rect box) {
    ui::HitEntry entry;
    entry.kind = 1;
    entry.id = code;
    entry.x0 = box.x;
    entry.y0 = box.y;
    entry.x1 = box.x + box.width - 1;
    entry.y1 = box.y + box.height - 1;
    return entry;
}

// The kind is worked out from the code, so the two cannot disagree in a record built here.
formats::FmtRecord fmt_record(char code, std::vector<std::int32_t> numbers, std::string text) {
    formats::FmtRecord r;
    r.code = code;
    r.kind = formats::fmt_code_class(code);
    r.numbers = std::move(numbers);
    r.text = std::move(text);
    return r;
}

// Adds a list without a drawn window to go with it. The positions in hit_lists_ and drawn_
// therefore need not match, and one must not be used to index the other.
void GameWindow::add_hits(std::vector<ui::HitEntry> hits) {
    hit_lists_.push_back(std::move(hits));
}

sim::Simulation* WindowContext::simulation() {
    GameSession* game = session();
    return game != nullptr ? &game->simulation() : nullptr;
}

const VehicleTexts& WindowContext::vehicle_texts() {
    // One empty object is shared by all callers and lives until the program ends, so the reference
    // stays valid.
    static const VehicleTexts empty;
    return empty;
}

sim::transport::Network* WindowContext::network() {
    GameSession* game = session();
    return game != nullptr ? game->network() : nullptr;
}

sim::city::City* WindowContext::city() {
    GameSession* game = session();
    return game != nullptr ? game->city() : nullptr;
}

sim::cmd::Result WindowContext::issue(const sim::cmd::Command& command) {
    sim::Simulation* game = simulation();
    if (game == nullptr) {
        VLM_LOG("app", info, "command {} without a game; refused", sim::cmd::name_of(command));
        return sim::cmd::Result(sim::cmd::Code::unavailable);
    }
    return game->execute_now(command, false);
}

// Takes the same route as issue() and gives the same refusal without a game, but leaves no log
// line.
sim::cmd::Result WindowContext::try_command(const sim::cmd::Command& command) {
    sim::Simulation* game = simulation();
    if (game == nullptr) return sim::cmd::Result(sim::cmd::Code::unavailable);
    return game->try_command(command, false);
}

void WindowContext::write_message_buffer(std::string_view text) {
    if (GameSession* game = session()) game->write_message_buffer(text);
}

void WindowContext::message_buffer(std::uint32_t ds_offset, std::string_view text) {
    if (session() == nullptr) return;
    const std::string original = exe_text(ds_offset);
    // An empty text leaves the buffer with its earlier content instead of clearing it.
    if (original.empty()) {
        VLM_LOG("app", debug, "no EXE text at DS:{:#06x}: the message buffer is not written", ds_offset);
        return;
    }
    write_message_buffer(fill_placeholder(original, text));
}

bool WindowContext::open_window(std::string_view name) {
    const WindowEntry* entry = find_window_entry(name);
    if (entry == nullptr) {
        VLM_LOG("app", warn, "window '{}' is not registered", log::printable(name));
        return false;
    }
    return open_entry(*entry);
}

ViewTransform WindowContext::view_transform() {
    const auto view = map_view();
    return {view ? view->screen : map_area(), 1};
}

// Starts from the least edge and only ever grows to the widest open picture. Events without a
// submenu picture, and pictures that cannot be found, leave the edge as it is.
int submenu_edge(ui::Desktop* desktop, std::span<const std::uint16_t> submenu_events) {
    int edge = WindowContext::min_submenu_edge;
    if (desktop == nullptr || desktop->resources.pictures == nullptr) return edge;
    for (const std::uint16_t event : submenu_events) {
        // Trains, build and project: the pictures of the panel's columns 1, 3 and 4.
        const char* name = event == 128   ? "MENUC1B.256"
                           : event == 130 ? "MENUC3B.256"
                           : event == 131 ? "MENUC4B.256"
                                          : nullptr;
        if (name == nullptr) continue;
        if (const formats::IndexedImage* picture = desktop->resources.pictures->picture(name))
            edge = std::max(edge, static_cast<int>(picture->width));
    }
    return edge;
}

// Compares year, then month, then day, and the first difference decides. Armed for day 10 of month
// 3, day 1 of month 4 in the same year is due although 1 is less than 10. The armed day itself
// counts, so a date that was stepped over still triggers the pause.
bool SessionOptions::pause_due(std::int32_t year, std::int32_t month, std::int32_t day) const {
    if (!pause_armed) return false;
    if (year != pause_year) return year > pause_year;
    if (month != pause_month) return month > pause_month;
    return day >= pause_day;
}

render::Point menu_item_anchor(int item, render::Size size, render::Rect area, std::int32_t menu_x) {
    constexpr int options_item = 163;
    constexpr std::int32_t options_x = 136;
    render::Point at;
    if (item == 0) {
        // Centred on the area, also when taller than it: the window reaches past both edges alike.
        at = {area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2};
    } else {
        at = ui::submenu_origin_of_code(static_cast<std::uint16_t>(item), menu_x, 0);
        if (item == options_item) at.x = area.x + options_x;
        const std::int32_t bottom = area.y + area.height;
        // Lifts a window that would run past the bottom: at y = 400 with height 200 in an area
        // ending at 480 it moves to 280.
        if (at.y + size.height > bottom) at.y = bottom - size.height;
    }
    // Negative positions become 0. This comes last, so it also catches a window lifted above the
    // top by the step before.
    return {std::max(0, at.x), std::max(0, at.y)};
}

// Works on a fixed 640 by 480 screen, whatever the size of the canvas; item 0 with a 300 by 200
// window lands at 170,140.
render::Point SystemServices::menu_anchor(int item, render::Size size) {
    constexpr render::Size screen{640, 480};
    return menu_item_anchor(item, size, {0, 0, screen.width, screen.height},
                            ui::layout_extension(screen, 1).system_menu.x);
}

std::vector<render::Size> SystemServices::resolutions(const DisplayChoice& choice) {
    const std::vector<render::Size> all = standard_resolutions({});
    return modes_for_format(all, choice.format);
}

int turbo_tenths(int step) {
    constexpr int tenths[] = {10, 15, 20, 30, 40, 50};
    // Steps outside the table take its nearest end: -2 gives 10 and 7 gives 50.
    return tenths[step < 0 ? 0 : step > 5 ? 5 : step];
}

// Whole factors lose the decimal: step 1 has 15 tenths and reads "X1.5", step 2 has 20 and reads
// "X2".
std::string turbo_label(int step) {
    const int t = turbo_tenths(step);
    std::string label = "X" + std::to_string(t / 10);
    if (t % 10 != 0) label += "." + std::to_string(t % 10);
    return label;
}

} // namespace vlm::app
