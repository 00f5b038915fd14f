/*
 * Runs the options window: it shows the settings as pressed buttons, sliders and value rows, and
 * turns clicks, keys, wheel steps and drags into changes. On the usual path an event writes a
 * setting, settings_changed is called, build_rows derives the records and pressed buttons anew,
 * and draw paints them and registers the hits for the next events. Classic mode shows just the
 * original page, without scrolling. A drop-down list or a question about a new display choice can
 * lie over the page; the question takes events before the list, and the list before the page.
 * Button n of the page answers as code 1000 + n.
 */
#include <vlm/app/options_window.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <vlm/app/audio/audio_sink.hpp>
#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/display_format.hpp>
#include <vlm/app/game_font.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {

namespace {

using formats::FmtRecord;

// place saves the pixels under the window with this id, and close must pass the same one.
constexpr std::int32_t background_id = 2003;
constexpr std::uint16_t options_item = 163;
constexpr std::int32_t list_width = 194;
// An 18-row button and one free row below it.
constexpr std::int32_t list_row = 19;
constexpr std::size_t max_list_rows = 12;
constexpr std::uint16_t escape_code = 27;
constexpr std::uint8_t triangle_colour = 187;
constexpr std::uint8_t text_colour = 187;

// open_drop uses the number of a DisplayFormat value as an index into this array, and choose_entry
// reads the value back by index. The order must therefore follow the enum. A number past the end
// is shown as entry 0.
constexpr std::array<DisplayFormat, 6> formats_offered = {DisplayFormat::automatic,  DisplayFormat::ratio_4_3,
                                                          DisplayFormat::ratio_16_9, DisplayFormat::ratio_16_10,
                                                          DisplayFormat::ratio_21_9, DisplayFormat::ratio_32_9};

// Without records it describes a bare window, which draw_page uses to paint the frame alone.
formats::FmtWindow described(std::int32_t number, render::Size size, std::vector<FmtRecord> records = {}) {
    formats::FmtWindow window;
    window.number = number;
    window.width = size.width;
    window.height = size.height;
    window.records = std::move(records);
    return window;
}

// Draws a description built at run time into any canvas; its buttons give 1000 + first_code
// upwards relative to `hit_origin`.
ui::DrawnWindow draw_described(WindowContext& ctx, ui::Desktop& desktop, ui::Canvas& canvas,
                               const formats::FmtWindow& window, render::Point at, int first_code,
                               render::Point hit_origin) {
    // The renderer keeps a pointer to this local, so both have to stay within this call. The
    // window is drawn by its index 0, whatever its number field holds.
    formats::R9Fmt single;
    single.windows.push_back(window);
    const ui::FmtRenderer one{&single, desktop.resources.fonts, desktop.resources.tiles};
    ui::FmtDrawOptions options = window_options(ctx, desktop);
    options.first_id = first_code;
    // Hits can be relative to another point than the drawing. The list and the question are drawn
    // at places of their own but report hits relative to the options window.
    options.hit_origin = hit_origin;
    return one.draw(canvas, 0, at.x, at.y, options);
}

// Maps a row of the two-button switches to its setting; the row is (code - 1019) / 2. Rows 0
// (language) and 3 (mouse wheel) are not plain switches and yield null, so callers must handle
// them before they dereference the result. The numbering follows switch_rows, shifted by one for
// the language row.
bool* switch_setting(Settings& s, int row) {
    switch (row) {
    case 1:
        return &s.modern.smooth_scrolling;
    case 2:
        return &s.modern.edge_scrolling;
    case 4:
        return &s.modern.drag_scrolling;
    case 5:
        return &s.modern.ghost_preview;
    case 6:
        return &s.modern.one_click_messages;
    case 7:
        return &s.modern.right_click_closes_menu;
    case 8:
        return &s.mux_videos;
    case 9:
        return &s.news_videos;
    case 10:
        return &s.modern.better_menus;
    case 11:
        return &s.mouse_confine;
    default:
        return nullptr;
    }
}

std::string_view on_off(bool on) {
    return on ? "on" : "off";
}

DisplayChoice display_of(const Settings& s) {
    return {s.fullscreen, s.display_format, s.resolution};
}

} // namespace

// Paints 51 cells, each 4 pixels apart, in page coordinates. A cell stands for two percent, so 74
// and 75 both put the mark on cell 37, at x 35 + 148 = 183. The second slider lies 48 rows below
// the first, as far apart as the boxes at 153 and 201.
void draw_volume_slider(ui::Canvas& canvas, int which, int value, bool highlighted) {
    const int v = std::clamp(value, 0, 100);
    const std::int32_t dy = 48 * which;
    for (int i = 0; i <= 50; ++i) {
        std::uint8_t c = 11;
        // Highlighting wins over the special colour for a volume of zero. The zero test uses the
        // unclamped value, so a negative one counts as zero too.
        if (i == v / 2) c = highlighted ? 183 : value <= 0 ? 204 : 187;
        canvas.fill_rect(35 + 4 * i, 168 + dy, 37 + 4 * i, 184 + dy, c);
        // The small scale below the bars: the tick is one row longer on each fifth cell and under
        // the mark.
        canvas.fill_rect(36 + 4 * i, 187 + dy, 36 + 4 * i, (i == v / 2 || i % 5 == 0 ? 189 : 188) + dy, c);
    }
}

namespace factory {

// services has to be set before place, which reads the settings through it, and so do the other
// methods. Without services the window asks to be closed before anything is drawn.
Step OptionsWindow::open(WindowContext& ctx) {
    VLM_LOG_SCOPE("OptionsWindow::open", "");
    services = ctx.system_services();
    if (services == nullptr) {
        VLM_LOG("app", error, "options window: the app offers no System services");
        return Step::close;
    }
    services->cover_title();
    place(ctx);
    display_seen = services->display_generation();
    // With a display choice still unanswered the page opens at its end. The count of stops is
    // always at least one step too many, and scroll clamps it to the last stop.
    if (!classic_mode && services->display_confirm_seconds()) scroll(ctx, static_cast<int>(scroll_stops.size()));
    return Step::keep;
}

// Computes size and position anew, resets the scroll state and draws for the first time. The mode
// is read here and kept in classic_mode, so a later change of the setting does not affect a window
// that is already open.
void OptionsWindow::place(WindowContext& ctx) {
    classic_mode = services->settings().modern.classic;
    scroll_offset = 0;
    stop_index = 0;
    scroll_stops = {0};
    scrollable = false;
    ui::Desktop* desktop = ctx.desktop();
    if (classic_mode) {
        window_size = options_classic_size;
        window_position = services->menu_anchor(options_item, window_size);
    } else {
        // The height leaves 48 rows of the canvas free, within the limits of the original size and
        // the full page. On 480 rows that is 432. Without a desktop 480 is assumed.
        const std::int32_t canvas_height = desktop ? desktop->canvas.framebuffer().height() : 480;
        const std::int32_t height = std::clamp(canvas_height - 48, options_classic_size.height, options_page_height);
        scrollable = height < options_page_height;
        // The 20 extra columns make room for the scroll column that page_column places at x 407.
        window_size = {scrollable ? 428 : 408, height};
        window_position = services->menu_anchor(0, window_size);
        // Keeps 32 rows free below the window and at least 16 above it. On 480 rows with height
        // 432, the lowest allowed y is 480 - 432 - 32 = 16. The outer max comes last, so the upper
        // margin wins if both cannot be met.
        window_position.y = std::max(16, std::min(window_position.y, canvas_height - height - 32));
    }
    // The stops are read from the box records, so the rows must exist first.
    build_rows(ctx);
    if (!classic_mode) make_scroll_stops();
    VLM_LOG("app", debug, "options: {} window {}x{} at ({}, {}), {} scroll stops", classic_mode ? "Classic" : "remake",
            window_size.width, window_size.height, window_position.x, window_position.y, scroll_stops.size());
    origin = window_position;
    if (desktop != nullptr) {
        ui::CursorGuard hide(*desktop);
        // Has to happen before draw paints over these pixels. The position must then stay the same
        // until close, which uses it to find the area again.
        desktop->backgrounds.save(desktop->canvas, background_id, window_position.x, window_position.y,
                                  window_size.width, window_size.height);
    }
    draw(ctx);
}

// Collects the page rows where a scroll step may come to rest: the top, one stop for each distinct
// box height and the very end. A page that fits in the window has the single stop 0.
void OptionsWindow::make_scroll_stops() {
    const std::int32_t last = std::max(0, options_page_height - window_size.height);
    std::vector<std::int32_t> candidates{0};
    // A stop places its box 9 rows below the window's top, as the first box of the page stands. A
    // box at y 57 gives stop 48.
    for (const auto& r : page_rows.windows.front().records)
        if (r.code == 'D' && r.numbers.size() >= 2) candidates.push_back(r.numbers[1] - 9);
    // Boxes were appended group by group over two columns, so their heights are out of order and
    // repeat. The loop below needs them ascending to drop duplicates by comparing with the last
    // stop.
    std::sort(candidates.begin(), candidates.end());
    scroll_stops.clear();
    // A stop less than 12 rows before the end, or exactly 12, is left out, since the step from
    // there to the end would hardly move the page.
    for (const std::int32_t c : candidates)
        if ((scroll_stops.empty() || c > scroll_stops.back()) && (c == 0 || c < last - 12)) scroll_stops.push_back(c);
    if (last > 0) scroll_stops.push_back(last);
}

// Moves by whole stops, negative for up, and draws only if the offset really changes. Counts
// beyond either end are clamped.
void OptionsWindow::scroll(WindowContext& ctx, int stops) {
    if (!scrollable || scroll_stops.empty()) return;
    const auto current = static_cast<std::size_t>(stop_index);
    // After a thumb drag the offset can lie between two stops, with stop_index at the one before
    // it. One step up should then go to that stop. With stops 0, 48, 96 and offset 60, up leads to
    // 48 and down to 96.
    if (stops < 0 && current < scroll_stops.size() && scroll_stops[current] < scroll_offset) stops += 1;
    const int next = std::clamp(stop_index + stops, 0, static_cast<int>(scroll_stops.size()) - 1);
    const std::int32_t row = scroll_stops[static_cast<std::size_t>(next)];
    if (next == stop_index && scroll_offset == row) return;
    stop_index = next;
    scroll_offset = row;
    VLM_LOG("app", debug, "options: scrolled to content row {} (stop {})", scroll_offset, stop_index);
    draw(ctx);
}

// Derives page_rows and pressed_buttons from the current settings. It has to run after each change
// and before draw, which reads just these results. page_rows ends up holding exactly one window,
// and the other methods take it with front().
void OptionsWindow::build_rows(WindowContext& ctx) {
    Settings& s = services->settings();
    const SessionOptions& session = services->session_options();
    ui::Desktop* desktop = ctx.desktop();
    std::vector<FmtRecord> records;
    const formats::R9Fmt* file = desktop ? desktop->resources.windows : nullptr;
    // The file's window is used only if it has the original size. Its records are not compared
    // here; options_modern_records does that for the Modern page, while classic mode shows them as
    // they are.
    if (file != nullptr && file->windows.size() > options_window_number &&
        file->windows[options_window_number].width == options_classic_size.width &&
        file->windows[options_window_number].height == options_classic_size.height)
        records = file->windows[options_window_number].records;
    else
        records = builtin_options_records();

    // These are button numbers in record order, without the 1000 of the event codes. The music
    // choice is clamped to its five buttons, 2 to 6. The last four pairs list the off button
    // first, hence 8 for grid on and 7 for off.
    pressed_buttons = {s.hour12 ? 0U : 1U,     static_cast<std::uint64_t>(std::clamp(session.music, 0, 4)) + 2U,
                       session.grid ? 8U : 7U, s.quick_menu ? 10U : 9U,
                       s.messages ? 12U : 11U, s.day_night ? 14U : 13U};
    page_rows.windows.clear();
    if (classic_mode) {
        page_rows.windows.push_back(described(options_window_number, options_classic_size, std::move(records)));
        return;
    }
    const Language language = ctx.language();
    // Here the left button comes first: row r has 19 + 2r for on and 20 + 2r for off. Drag
    // scrolling, row 4, is 27 or 28. Row 3 is inverted because its left button means zoom and its
    // right one scroll. The remaining rows get a valid pointer from switch_setting.
    for (int row = 0; row <= 11; ++row) {
        bool on = false;
        if (row == 0)
            on = language == Language::de;
        else if (row == 3)
            on = !s.modern.wheel_scrolls;
        else
            on = *switch_setting(s, row);
        pressed_buttons.push_back(static_cast<std::uint64_t>(on ? 19 + 2 * row : 20 + 2 * row));
    }
    // The picture mode selects one of buttons 43 to 46. Buttons from 49 on show their value as
    // text and get no pressed mark.
    pressed_buttons.push_back(43U + s.modern.picture_mode());
    pressed_buttons.push_back(s.fullscreen ? 47U : 48U);

    OptionsView view;
    view.auto_pause_messages = s.modern.auto_pause_messages;
    view.colour_blind = s.modern.colour_blind;
    view.larger_text = s.modern.larger_text;
    view.record_replays = s.record_replays;
    view.music_source = s.music_source;
    if (!s.language_pack.empty()) {
        // The pack is looked up anew on each build, so the label follows the packs found now and
        // not those at opening.
        const auto packs = services->language_packs();
        const auto found = std::ranges::find(packs, s.language_pack, &LanguagePackInfo::code);
        // A listed pack's name is already in the game font's characters; a code that no pack answers
        // to is the player's UTF-8 text.
        view.pack_label = found != packs.end() ? found->name : to_game_font(s.language_pack);
    }
    page_rows.windows.push_back(
        described(options_window_number, {window_size.width, options_page_height},
                  options_modern_records(std::move(records), language, display_of(s), s.autosave, view)));
}

// Paints page, marks and whatever lies on top, in that order, and registers the matching hits.
// Returns early without a desktop or before the first build_rows.
void OptionsWindow::draw(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || page_rows.windows.empty()) return;
    ui::CursorGuard hide(*desktop);
    const formats::FmtWindow& rows = page_rows.windows.front();
    begin_frame(ctx);
    if (classic_mode) {
        ui::DrawnWindow drawn =
            draw_described(ctx, *desktop, desktop->canvas, rows, window_position, 0, window_position);
        add_hits(std::move(drawn.hits));
        for (const std::uint64_t n : pressed_buttons)
            choice_highlight(desktop->canvas, desktop->resources.fonts, rows.records, window_position, n);
    } else {
        draw_page(ctx);
    }
    // Events are routed by this copy, so they match what was last drawn. It changes only here, and
    // a caller that alters the display state must draw again before it takes effect.
    confirm_pending = services->display_confirm_seconds().has_value();
    if (const auto seconds = services->display_confirm_seconds()) {
        // The question replaces an open list; the two are never shown together.
        open_list = Drop::none;
        draw_confirm(ctx, *seconds);
    } else if (open_list != Drop::none) {
        draw_drop(ctx);
    }
}

// Draws the whole page into an off-screen buffer of full height, then copies the visible band to
// the screen. Rows, marks and sliders can so use page coordinates and need no clipping of their
// own.
void OptionsWindow::draw_page(WindowContext& ctx) {
    ui::Desktop& desktop = *ctx.desktop();
    const formats::FmtWindow& rows = page_rows.windows.front();
    const Settings& s = services->settings();
    page.resize({window_size.width, options_page_height}, 0);
    ui::Canvas page_canvas(page);
    const ui::DrawnWindow drawn = draw_described(ctx, desktop, page_canvas, rows, {0, 0}, 0, {0, 0});
    for (const std::uint64_t n : pressed_buttons)
        choice_highlight(page_canvas, desktop.resources.fonts, rows.records, {0, 0}, n);
    draw_volume_slider(page_canvas, 0, s.music_volume, hover_slider == 0);
    draw_volume_slider(page_canvas, 1, s.effects_volume, hover_slider == 1);
    // The format and resolution buttons get a small triangle pointing down. Each line starts one
    // pixel further in and ends one earlier, until both ends meet at x + width - 12 on the fourth.
    for (const std::size_t n : {49U, 50U})
        if (const auto b = button_record_rect(rows.records, n))
            for (std::int32_t i = 0; i <= 3; ++i)
                page_canvas.line(b->x + b->width - 15 + i, b->y + 7 + i, b->x + b->width - 9 - i, b->y + 7 + i,
                                 triangle_colour);

    // The window's frame, then the visible band of the page inside it.
    draw_described(ctx, desktop, desktop.canvas, described(options_window_number, window_size), window_position, 0,
                   window_position);
    render::Framebuffer8& screen = desktop.canvas.framebuffer();
    const std::int32_t h = window_size.height;
    // Rows 1 to h - 2 and columns 2 to width - 3 lie inside the frame just drawn, which the copy
    // must not overwrite. Rows and columns outside the screen or the page are skipped, so a window
    // partly off the canvas does no harm to memory.
    for (std::int32_t y = 1; y <= h - 2; ++y) {
        const std::int32_t page_row = scroll_offset + y;
        const std::int32_t screen_row = window_position.y + y;
        if (page_row < 0 || page_row >= page.height() || screen_row < 0 || screen_row >= screen.height()) continue;
        const auto from = page.row(page_row);
        auto to = screen.row(screen_row);
        for (std::int32_t x = 2; x <= window_size.width - 3; ++x) {
            const std::int32_t sx = window_position.x + x;
            if (sx >= 0 && sx < screen.width() && x < page.width())
                to[static_cast<std::size_t>(sx)] = from[static_cast<std::size_t>(x)];
        }
    }

    std::vector<ui::HitEntry> hits;
    // Hits come from the full page, so they are shifted by the scroll offset and cut to the
    // visible band. At offset 48 a hit from row 30 to 60 becomes 1 to 12. Those wholly outside are
    // dropped, or clicks would reach buttons that cannot be seen.
    for (const auto& e : drawn.hits) {
        if (e.kind != static_cast<std::int32_t>(ui::HitKind::window_rect)) continue;
        if (e.y1 < scroll_offset || e.y0 > scroll_offset + h - 2) continue;
        ui::HitEntry moved = e;
        moved.y0 = std::max(1, e.y0 - scroll_offset);
        moved.y1 = std::min(h - 2, e.y1 - scroll_offset);
        hits.push_back(moved);
    }
    for (const auto& [which, top] : {std::pair{0, 168}, std::pair{1, 216}}) {
        // A slider takes clicks only while its whole height is visible; a partly scrolled one is
        // not cut like the buttons.
        if (top - scroll_offset < 1 || top + 16 - scroll_offset > h - 2) continue;
        ui::HitEntry grid;
        // on_event expects the 51 cells of the music slider as codes 256 to 306 and those of the
        // effects slider as 307 to 357. Cell size and start must match the bars of
        // draw_volume_slider.
        grid.kind = 256 + 51 * which - ui::grid_id_base;
        grid.flags = ui::swap_flags;
        grid.columns = 51;
        grid.rows = 1;
        grid.cell_width = 4;
        grid.cell_height = 17;
        grid.grid_x = 34;
        grid.grid_y = top - scroll_offset;
        hits.push_back(grid);
    }
    if (scrollable) {
        const ui::ScrollGeometry column = page_column();
        ui::add_scroll_hits(hits, column, 1100, 1101);
        desktop.draw_scroll_column(window_position, column, static_cast<std::size_t>(scroll_offset),
                                   static_cast<std::size_t>(h), options_page_height,
                                   page_thumb.mode == ui::ScrollColumn::dragging);
    }
    hits.push_back(ui::HitEntry{});
    add_hits(std::move(hits));
}

// Arrow, arrow and track, relative to the window. Drawing, hits and thumb dragging all take the
// geometry from here, so they stay aligned. It needs the wider window that place chooses when the
// page scrolls.
ui::ScrollGeometry OptionsWindow::page_column() const {
    const std::int32_t h = window_size.height;
    return {{407, 9, 13, 21}, {407, h - 30, 13, 21}, {407, 30, 13, h - 60}};
}

// Draws the question whether to keep the new display choice, centred over the window, with the
// seconds left filled into its text.
void OptionsWindow::draw_confirm(WindowContext& ctx, int seconds) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    const Language language = ctx.language();
    const render::Point at{window_position.x + (window_size.width - 208) / 2,
                           window_position.y + (window_size.height - 64) / 2};
    const formats::FmtWindow box =
        described(0, {208, 64},
                  {fmt_record('B', {16, 34, 84, 18}, builtin_text(Text::answer_yes, language)),
                   fmt_record('B', {108, 34, 84, 18}, builtin_text(Text::answer_no, language))});
    // First code 400 makes the two buttons answer as 1400 and 1401, the codes on_confirm_event
    // knows.
    ui::DrawnWindow drawn = draw_described(ctx, *desktop, desktop->canvas, box, at, 400, window_position);
    begin_frame(ctx);
    add_hits(std::move(drawn.hits));
    // Centred on the box width of 208: the text starts 4 pixels left of the middle column 104 for
    // each of its characters, which assumes characters 8 pixels wide.
    const std::string text =
        fill_placeholders(builtin_text(Text::keep_display, language), std::array{std::to_string(seconds)});
    if (const formats::BitmapFont* font = desktop->resources.fonts.large16)
        desktop->canvas.draw_text(*font, text, at.x + 104 - 4 * static_cast<std::int32_t>(text.size()), at.y + 11,
                                  text_colour, false);
}

// Tells only the two lists apart. With no list open it would count resolution_list, so callers
// check open_list first.
std::size_t OptionsWindow::entry_count() const {
    return open_list == Drop::format ? formats_offered.size() : resolution_list.size();
}

// Fills the chosen list, selects the current value, then works out how many rows fit and where the
// list goes. These values stay fixed until the list is opened again, except for the selection and
// the first visible row.
void OptionsWindow::open_drop(WindowContext& ctx, Drop kind) {
    const DisplayChoice display = display_of(services->settings());
    open_list = kind;
    resolution_list.clear();
    if (kind == Drop::format) {
        selected_entry = static_cast<std::int32_t>(display.format);
        if (selected_entry >= static_cast<std::int32_t>(formats_offered.size())) selected_entry = 0;
    } else {
        // The entry {0, 0} always comes first, so the list is never empty, even when no
        // resolutions are offered. It is also selected when the current resolution is not found.
        resolution_list.push_back({0, 0});
        const auto offered = services->resolutions(display);
        resolution_list.insert(resolution_list.end(), offered.begin(), offered.end());
        const render::Size found = find_display_mode(display.resolution, offered);
        const auto it = std::ranges::find(resolution_list, found);
        selected_entry = it == resolution_list.end() ? 0 : static_cast<std::int32_t>(it - resolution_list.begin());
    }
    const auto entries = static_cast<std::int32_t>(entry_count());
    const std::int32_t h = window_size.height;
    // The title and borders of the list take 43 rows of the window. With h = 200 that leaves (200
    // - 43) / 19 = 8 rows, and a taller window is limited by max_list_rows.
    visible_rows = std::max(1, std::min({entries, static_cast<std::int32_t>(max_list_rows), (h - 43) / list_row}));
    // Puts the selection near the middle: entry 15 of 30 with 12 rows gives first row 15 - 6 = 9.
    // The clamp stops at either end of the list.
    first_visible = std::clamp(selected_entry - visible_rows / 2, 0, std::max(0, entries - visible_rows));

    const auto button = button_record_rect(page_rows.windows.front().records, kind == Drop::format ? 49U : 50U);
    const render::Rect b = button.value_or(render::Rect{8, 0, list_width, 18});
    // The button's record is in page coordinates, the list position relative to the window.
    const std::int32_t top = b.y - scroll_offset;
    const std::int32_t bottom = top + b.height;
    std::int32_t y = bottom + 1;
    // Too little room below the button, so the list goes above it. If that leaves the window at
    // the top, the next line places it near the lower edge. With h = 432, 12 rows and a button
    // from 182 to 200, below would need 464, above gives -82, and so y becomes 432 - 267 = 165.
    if (h - 4 < list_row * visible_rows + bottom + 36) y = top - list_row * visible_rows - 36;
    if (y <= 3) y = std::max(4, h - (list_row * visible_rows + 39));
    list_position = {b.x, y};
    list_size = {list_width, list_row * visible_rows + 35};
    VLM_LOG("app", debug, "options: {} list, {} entries in {} rows at ({}, {})",
            kind == Drop::format ? "format" : "resolution", entries, visible_rows, list_position.x, list_position.y);
    draw(ctx);
}

// Draws the visible part of the list as a small window of its own, from the rows open_drop
// computed.
void OptionsWindow::draw_drop(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    const Language language = ctx.language();
    const std::string title =
        to_upper_game(builtin_text(open_list == Drop::format ? Text::display_format : Text::resolution, language));
    const auto entries = static_cast<std::int32_t>(entry_count());
    const bool scrolls = visible_rows < entries;
    const std::int32_t inner = list_size.width - 16;
    const std::int32_t half = (inner - game_text_width(title)) / 2;
    std::vector<FmtRecord> records{fmt_record('D', {8, 9, inner, 13}),
                                   fmt_record('6', {8 + (half < 5 ? 4 : half), 12}, title)};
    for (std::int32_t i = 0; i < visible_rows; ++i) {
        const auto entry = static_cast<std::size_t>(first_visible + i);
        const std::string label = open_list == Drop::format ? std::string(display_format_label(formats_offered[entry]))
                                                            : resolution_label(resolution_list[entry]);
        // Buttons are numbered by visible row and not by entry, giving codes from 1200 on;
        // list_event adds first_visible. A list that scrolls has narrower buttons, which leaves 20
        // columns for its scroll column.
        records.push_back(fmt_record('B', {8, 27 + list_row * i, scrolls ? inner - 20 : inner, 18}, label));
    }
    const render::Point at{window_position.x + list_position.x, window_position.y + list_position.y};
    const formats::FmtWindow list = described(0, list_size, records);
    ui::CursorGuard hide(*desktop);
    ui::DrawnWindow drawn = draw_described(ctx, *desktop, desktop->canvas, list, at, 200, window_position);
    const std::int32_t selected = selected_entry - first_visible;
    // The selection can be scrolled out of view, and then no row is marked.
    if (selected >= 0 && selected < visible_rows)
        choice_highlight(desktop->canvas, desktop->resources.fonts, list.records, at,
                         static_cast<std::uint64_t>(selected));
    if (scrolls) {
        const std::int32_t x = list_size.width - 21;
        // Relative to the list's own corner, and set only for a list that scrolls. It has to be
        // set before list_geometry is called, here and later in poll_thumbs.
        list_column = {render::Rect{x, 27, 13, 21}, render::Rect{x, list_size.height - 30, 13, 21},
                       render::Rect{x, 48, 13, list_size.height - 78}};
        const ui::ScrollGeometry geometry = list_geometry();
        desktop->draw_scroll_column(window_position, geometry, static_cast<std::size_t>(first_visible),
                                    static_cast<std::size_t>(visible_rows), static_cast<std::size_t>(entries),
                                    list_thumb.mode == ui::ScrollColumn::dragging);
        ui::add_scroll_hits(drawn.hits, geometry, 1300, 1301);
    }
    begin_frame(ctx);
    add_hits(std::move(drawn.hits));
}

ui::ScrollGeometry OptionsWindow::list_geometry() const {
    // The list's column relative to the window, as its hits are.
    ui::ScrollGeometry g{list_column[0], list_column[1], list_column[2]};
    for (render::Rect* r : {&g.up, &g.down, &g.track}) {
        r->x += list_position.x;
        r->y += list_position.y;
    }
    return g;
}

// Takes an index into the whole list, not a visible row. An index outside it is ignored and the
// list stays open.
void OptionsWindow::choose_entry(WindowContext& ctx, int entry) {
    Settings& s = services->settings();
    DisplayChoice display = display_of(s);
    if (open_list == Drop::format) {
        if (entry < 0 || entry >= static_cast<int>(formats_offered.size())) return;
        display.format = formats_offered[static_cast<std::size_t>(entry)];
        // A new format offers other resolutions, so the current one is matched against those
        // offered with the new format already set.
        display.resolution = find_display_mode(display.resolution, services->resolutions(display));
    } else {
        if (entry < 0 || entry >= static_cast<int>(resolution_list.size())) return;
        display.resolution = resolution_list[static_cast<std::size_t>(entry)];
    }
    change_display(ctx, display);
}

// Common end of each display change: applies it, closes the list and rebuilds the page.
// settings_changed is not called on this path.
void OptionsWindow::change_display(WindowContext& ctx, const DisplayChoice& display) {
    // A choice that changes nothing starts no confirmation.
    if (display != display_of(services->settings())) services->apply_display(display);
    open_list = Drop::none;
    build_rows(ctx);
    draw(ctx);
    // Read last, so that on_poll does not take the window's own change for one from elsewhere and
    // draw it a second time.
    display_seen = services->display_generation();
}

// Handles all events while the question is shown. 'j', 'y' and the left button keep the choice;
// Escape, 'n' and the right button undo it. Other codes are ignored, so the page below cannot be
// changed meanwhile.
Step OptionsWindow::on_confirm_event(WindowContext& ctx, std::uint16_t code) {
    bool keep = false;
    if (code == 'j' || code == 'y' || code == 1400)
        keep = true;
    else if (code != escape_code && code != 'n' && code != 1401)
        return Step::keep;
    VLM_LOG("app", info, "options: graphics {} (event {:#x})", keep ? "kept" : "undone", code);
    services->confirm_display(keep);
    // Undoing changes the display settings back, so the rows must be built again before drawing.
    build_rows(ctx);
    draw(ctx);
    display_seen = services->display_generation();
    return Step::keep;
}

// Used when the view moves and the selection has to follow to the nearest visible row. poll_keys
// does the reverse and moves the view after the selection.
void OptionsWindow::pull_selection_into_view() {
    if (selected_entry < first_visible) selected_entry = first_visible;
    if (selected_entry > first_visible + visible_rows - 1) selected_entry = first_visible + visible_rows - 1;
}

// Handles all events while a list is open. Codes that belong to the page fall through without
// effect, so the list stays open until an entry is chosen or Escape is pressed.
Step OptionsWindow::list_event(WindowContext& ctx, std::uint16_t code) {
    const auto entries = static_cast<std::int32_t>(entry_count());
    if (code == escape_code) {
        open_list = Drop::none;
        draw(ctx);
    } else if (code == 1300 || code == 1301) {
        const std::int32_t moved =
            std::clamp(first_visible + (code == 1300 ? -1 : 1), 0, std::max(0, entries - visible_rows));
        if (moved != first_visible) {
            first_visible = moved;
            pull_selection_into_view();
            draw(ctx);
        }
    } else if (code >= 1200 && code < 1200 + visible_rows) {
        choose_entry(ctx, first_visible + (code - 1200));
    }
    return Step::keep;
}

// Returns false when the clamped value equals the old one, for instance at either end of the
// scale, so that callers can skip saving and drawing.
bool OptionsWindow::change_volume(int& volume, int value) {
    const int clamped = std::clamp(value, 0, 100);
    if (clamped == volume) return false;
    volume = clamped;
    return true;
}

// Question and list are served first. The branches below fall into two kinds: those that change a
// setting run on to the common end, which reports the change, rebuilds and draws, and those that
// return early have done their own drawing or changed nothing.
Step OptionsWindow::on_event(WindowContext& ctx, std::uint16_t code) {
    if (confirm_pending) return on_confirm_event(ctx, code);
    if (open_list != Drop::none) return list_event(ctx, code);
    Settings& s = services->settings();
    SessionOptions& session = services->session_options();
    if (code == 1000 || code == 1001) {
        s.hour12 = code == 1000;
    } else if (code >= 1002 && code <= 1006) {
        session.music = code - 1002;
        // The season's music is switched at once if there is an audio service; without one only
        // the choice is stored.
        if (audio::AudioService* audio = ctx.audio()) audio->set_season_music(session.music);
    } else if (code == 1007 || code == 1008) {
        session.grid = code == 1008;
    } else if (code == 1009 || code == 1010) {
        s.quick_menu = code == 1010;
    } else if (code == 1011 || code == 1012) {
        s.messages = code == 1012;
    } else if (code == 1013 || code == 1014) {
        s.day_night = code == 1014;
    } else if (classic_mode && code >= 1015) {
        // The original page has none of the program's own rows; the volume keys still act.
        VLM_LOG("app", trace, "options: event {} ignored", code);
        return Step::keep;
    } else if (code >= 1015 && code <= 1018) {
        int& volume = code < 1017 ? s.music_volume : s.effects_volume;
        // Odd codes are the minus buttons and even ones the plus buttons: 1015 and 1016 for music,
        // 1017 and 1018 for effects. A step of 2 moves the mark by one cell.
        if (!change_volume(volume, volume + (code % 2 == 1 ? -2 : 2))) return Step::keep;
    } else if (code >= 1019 && code <= 1042) {
        // The reverse of the numbering in build_rows: code 1028 gives row 4 and off, as 1028 -
        // 1019 = 9. The language and the inverted wheel row are taken out before switch_setting,
        // which returns null for them.
        const int row = (code - 1019) / 2;
        const bool on = (code - 1019) % 2 == 0;
        if (row == 0)
            s.language = on ? Language::de : Language::en;
        else if (row == 3)
            s.modern.wheel_scrolls = !on;
        else
            *switch_setting(s, row) = on;
    } else if (code >= 1043 && code <= 1046) {
        s.modern.set_picture_mode(static_cast<std::uint8_t>(code - 1043));
    } else if (code == 1047 || code == 1048) {
        DisplayChoice display = display_of(s);
        display.fullscreen = code == 1047;
        // The resolutions offered can depend on fullscreen, so the flag is set in `display` before
        // the match is made.
        display.resolution = find_display_mode(display.resolution, services->resolutions(display));
        change_display(ctx, display);
        return Step::keep;
    } else if (code == 1049 || code == 1050) {
        open_drop(ctx, code == 1049 ? Drop::format : Drop::resolution);
        return Step::keep;
    } else if (code == 1051) {
        VLM_LOG("app", info, "option TASTENBELEGUNG pressed");
        services->open_keybindings();
        return Step::keep;
    } else if (code == 1052) {
        // Steps through the modes by number. The 3 must equal the count of AutosaveMode values,
        // which have to be numbered from 0 without gaps.
        s.autosave = static_cast<AutosaveMode>((static_cast<int>(s.autosave) + 1) % 3);
        VLM_LOG("app", info, "option AUTOSAVE: {}", autosave_mode_key(s.autosave));
    } else if (code == 1053) {
        s.modern.auto_pause_messages = !s.modern.auto_pause_messages;
        VLM_LOG("app", info, "option AUTO-PAUSE: {}", on_off(s.modern.auto_pause_messages));
    } else if (code == 1054) {
        s.modern.colour_blind = !s.modern.colour_blind;
        VLM_LOG("app", info, "option COLOUR-BLIND MODE: {}", on_off(s.modern.colour_blind));
    } else if (code == 1055) {
        s.modern.larger_text = !s.modern.larger_text;
        VLM_LOG("app", info, "option LARGER TEXT: {}", on_off(s.modern.larger_text));
    } else if (code == 1056) {
        const auto packs = services->language_packs();
        s.language_pack = next_language_pack(packs, s.language_pack);
        VLM_LOG("app", info, "option LANGUAGE PACK: '{}' ({} found)", s.language_pack, packs.size());
    } else if (code == 1057) {
        s.record_replays = !s.record_replays;
        VLM_LOG("app", info, "option AUFZEICHNEN: {}", on_off(s.record_replays));
    } else if (code == 1058) {
        const auto choices = music_sources(ctx.audio());
        s.music_source = next_music_source(choices, s.music_source);
        VLM_LOG("app", info, "option MUSIKQUELLE: {} ({} to choose from)", audio::music_source_name(s.music_source),
                choices.size());
    } else if (code == 1100 || code == 1101) {
        // These are the arrows of the page's scroll column. Scrolling changes no setting, so
        // settings_changed is not reached.
        scroll(ctx, code == 1100 ? -1 : 1);
        return Step::keep;
    } else if (code == '+' || code == '=' || code == '-') {
        if (!change_volume(s.music_volume, s.music_volume + (code == '-' ? -10 : 10))) return Step::keep;
    } else if (code == '.' || code == '>' || code == ',' || code == '<') {
        const bool up = code == '.' || code == '>';
        if (!change_volume(s.effects_volume, s.effects_volume + (up ? 10 : -10))) return Step::keep;
    } else if (code >= 256 && code <= 357) {
        const bool music = code <= 306;
        // Set before the volume test, so that a press on the cell that already holds the mark can
        // still start a drag. on_poll follows the pointer from here until the button is released.
        drag_slider = music ? 0 : 1;
        int& volume = music ? s.music_volume : s.effects_volume;
        // The cell number times two is the volume: 256 gives 0, 281 gives 50 and 306 gives 100.
        // The effects slider does the same from 307.
        if (!change_volume(volume, 2 * (code - (music ? 256 : 307)))) return Step::keep;
    } else {
        VLM_LOG("app", trace, "options: event {} ignored", code);
        return Step::keep;
    }
    VLM_LOG("app", info, "option button {} pressed", code);
    services->settings_changed();
    build_rows(ctx);
    draw(ctx);
    return Step::keep;
}

// Positive steps move up. Wheel steps outside the window or during the question are ignored.
Step OptionsWindow::on_wheel(WindowContext& ctx, int steps, render::Point at) {
    if (steps == 0 || confirm_pending || at.x < window_position.x || at.y < window_position.y ||
        at.x >= window_position.x + window_size.width || at.y >= window_position.y + window_size.height)
        return Step::keep;
    if (open_list == Drop::none) {
        scroll(ctx, -steps);
        return Step::keep;
    }
    const auto entries = static_cast<std::int32_t>(entry_count());
    if (visible_rows < entries) {
        // The view moves and takes the selection along. A list that fits entirely has nothing to
        // scroll, so there the wheel moves the selection itself.
        first_visible = std::clamp(first_visible - steps, 0, entries - visible_rows);
        pull_selection_into_view();
    } else {
        selected_entry = std::clamp(selected_entry - steps, 0, entries - 1);
    }
    draw(ctx);
    return Step::keep;
}

// Does the work that needs no event: display changes made elsewhere, keys, thumb drags, slider
// drags and hover. The order matters, because a key handled first can open or settle the question
// and so decide whether the thumbs are polled.
void OptionsWindow::on_poll(WindowContext& ctx) {
    if (!classic_mode) {
        const std::uint64_t generation = services->display_generation();
        // The display state has changed since the window last read it. An open list may then offer
        // outdated entries, so it is closed.
        if (generation != display_seen) {
            display_seen = generation;
            open_list = Drop::none;
            build_rows(ctx);
            draw(ctx);
        }
        poll_keys(ctx);
    }
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    if (!classic_mode && !confirm_pending) poll_thumbs(ctx);
    Settings& s = services->settings();
    const render::Point p = desktop->input.pointer;
    const std::int32_t x = p.x - window_position.x;
    if (drag_slider >= 0) {
        if (!desktop->input.left_down) {
            drag_slider = -1;
        } else {
            // Only the horizontal position counts, so the pointer may leave the slider's row
            // during a drag. x = 135 gives cell (135 - 34) / 4 = 25 and volume 50. Positions
            // beyond either end give 0 or 100.
            const int value = x < 35 ? 0 : 2 * std::min(50, (x - 34) / 4);
            int& volume = drag_slider == 0 ? s.music_volume : s.effects_volume;
            if (value != volume) {
                volume = value;
                services->settings_changed();
                build_rows(ctx);
                draw(ctx);
            }
        }
    }
    if (classic_mode) return;
    // A dragged slider stays highlighted wherever the pointer goes.
    int hovered = drag_slider;
    if (hovered < 0) {
        // The pointer is turned into page coordinates, since the slider rows 168 and 216 are fixed
        // on the page and not in the window.
        const std::int32_t row = p.y - window_position.y + scroll_offset;
        if (x >= 34 && x <= 237 && row >= 168 && row <= 184)
            hovered = 0;
        else if (x >= 34 && x <= 237 && row >= 216 && row <= 232)
            hovered = 1;
    }
    // The hovered slider's mark is drawn in the pressed colour, which the pressed look's move to
    // another cell takes away.
    const bool look_moved = press_watch.moved(hit_lists(), origin, p);
    if (hovered != hover_slider || (hovered >= 0 && look_moved)) {
        hover_slider = hovered;
        draw(ctx);
    }
}

// Looks at the front key and removes it only when it is used here. A key with a modifier or
// without a meaning here stays in the queue and ends the loop, so that it and the keys behind it
// remain for others.
void OptionsWindow::poll_keys(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    auto& keys = desktop->input.keys;
    while (!keys.empty()) {
        const ui::KeyInput key = keys.front();
        if (key.shift || key.right_shift || key.ctrl || key.alt) return;
        if (open_list == Drop::none) {
            // With no list open, Enter is the one key taken, and only to keep the display choice.
            if (key.kind != ui::KeyKind::enter || !confirm_pending) return;
            keys.pop_front();
            on_confirm_event(ctx, 1400);
            return;
        }
        const auto entries = static_cast<std::int32_t>(entry_count());
        std::int32_t next = selected_entry;
        switch (key.kind) {
        case ui::KeyKind::enter:
            keys.pop_front();
            if (confirm_pending)
                on_confirm_event(ctx, 1400);
            else
                choose_entry(ctx, selected_entry);
            // Enter ends the loop, because the list may be closed now and further keys must be
            // judged by the new state.
            return;
        case ui::KeyKind::up:
            next -= 1;
            break;
        case ui::KeyKind::down:
            next += 1;
            break;
        case ui::KeyKind::home:
            next = 0;
            break;
        case ui::KeyKind::end:
            next = entries - 1;
            break;
        case ui::KeyKind::page_up:
            next -= visible_rows;
            break;
        case ui::KeyKind::page_down:
            next += visible_rows;
            break;
        default:
            return;
        }
        keys.pop_front();
        selected_entry = std::clamp(next, 0, std::max(0, entries - 1));
        // The view moves just far enough to show the selection. With 12 rows from entry 0, moving
        // down from 11 to 12 makes the first visible row 12 - 12 + 1 = 1.
        if (selected_entry < first_visible) first_visible = selected_entry;
        if (selected_entry > first_visible + visible_rows - 1)
            first_visible = std::max(0, selected_entry - visible_rows + 1);
        draw(ctx);
    }
}

// Lets the list's thumb or the page's be dragged, never both: an open list returns before the page
// is reached.
void OptionsWindow::poll_thumbs(WindowContext& ctx) {
    ui::Desktop& desktop = *ctx.desktop();
    if (open_list != Drop::none) {
        const auto entries = static_cast<std::size_t>(entry_count());
        // A list that fits has no scroll column, and list_column may still hold the geometry of an
        // earlier list.
        if (static_cast<std::size_t>(visible_rows) >= entries) return;
        const ui::ScrollGeometry geometry = list_geometry();
        const auto [first, changed] =
            list_thumb.handle(desktop.input, window_position, geometry, static_cast<std::size_t>(first_visible),
                              static_cast<std::size_t>(visible_rows), entries);
        if (changed && static_cast<std::int32_t>(first) != first_visible) {
            first_visible = static_cast<std::int32_t>(first);
            pull_selection_into_view();
            draw(ctx);
        }
        list_thumb.update_thumb(desktop, window_position, geometry, static_cast<std::size_t>(first_visible),
                                static_cast<std::size_t>(visible_rows), entries);
        return;
    }
    if (!scrollable) return;
    const ui::ScrollGeometry column = page_column();
    const auto h = static_cast<std::size_t>(window_size.height);
    const auto [first, changed] = page_thumb.handle(desktop.input, window_position, column,
                                                    static_cast<std::size_t>(scroll_offset), h, options_page_height);
    const std::int32_t offset =
        std::clamp(static_cast<std::int32_t>(first), 0, options_page_height - window_size.height);
    if (changed && offset != scroll_offset) {
        scroll_offset = offset;
        // Dragging can stop between stops, so the index is set to the last stop not beyond the
        // offset. scroll counts its next step from there.
        stop_index = 0;
        for (std::size_t i = 0; i < scroll_stops.size(); ++i)
            if (scroll_stops[i] <= offset) stop_index = static_cast<std::int32_t>(i);
        draw(ctx);
    }
    page_thumb.update_thumb(desktop, window_position, column, static_cast<std::size_t>(scroll_offset), h,
                            options_page_height);
}

void OptionsWindow::close(WindowContext& ctx) {
    if (ui::Desktop* desktop = ctx.desktop())
        desktop->close_window(background_id, window_position.x, window_position.y);
    GameWindow::close(ctx);
}

// True in just the two states in which this window handles Escape itself: an open list closes and
// a pending question counts as no.
bool OptionsWindow::takes_escape() const {
    return open_list != Drop::none || confirm_pending;
}

std::unique_ptr<GameWindow> options_window(const WindowEntry&) {
    return std::make_unique<OptionsWindow>();
}

} // namespace factory

// Cycles from no pack, the empty string, through the packs in order and back to none. With packs A
// and B the sequence is empty, A, B, empty. A current code that is not in the list also leads to
// the empty string.
std::string next_language_pack(const std::vector<LanguagePackInfo>& packs, const std::string& current) {
    if (current.empty()) return packs.empty() ? std::string() : packs.front().code;
    const auto it = std::ranges::find(packs, current, &LanguagePackInfo::code);
    if (it == packs.end() || std::next(it) == packs.end()) return {};
    return std::next(it)->code;
}

// The automatic choice is always present and first, even without an audio service.
// next_music_source depends on this.
std::vector<audio::MusicSource> music_sources(audio::AudioService* audio) {
    std::vector<audio::MusicSource> choices{audio::MusicSource::automatic};
    if (audio != nullptr)
        for (const auto source : {audio::MusicSource::cd, audio::MusicSource::adlib, audio::MusicSource::mod})
            if (audio->supports(source)) choices.push_back(source);
    return choices;
}

// Wraps to the first choice after the last one, and also when the current source is not offered.
// `choices` must not be empty, because front() is called without a test.
audio::MusicSource next_music_source(const std::vector<audio::MusicSource>& choices, audio::MusicSource current) {
    const auto it = std::ranges::find(choices, current);
    if (it == choices.end() || std::next(it) == choices.end()) return choices.front();
    return *std::next(it);
}

} // namespace vlm::app
