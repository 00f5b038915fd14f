/*
 * Supplies the pieces a window is assembled from: keeping and putting back the screen beneath it,
 * turning keys and the scroll column into row moves, building and polling hit areas, and drawing
 * hints. The functions keep nothing themselves; state lives in the Desktop, the ScrollColumn and
 * the hit list passed in. Scrolling takes two stages: scroll_delta or column_delta gives a signed
 * move, then clamped_top turns it into a valid first row. draw_column builds hits without the
 * origin, so poll must be given the same origin as its offset.
 */
#include <vlm/app/page_window.hpp>

#include <algorithm>
#include <limits>

#include <vlm/app/own_texts.hpp>

namespace vlm::app::page {
namespace {

constexpr std::uint8_t ink = 187;
constexpr std::int32_t hint_step = 11;

// Values above the signed maximum are capped before the cast, which would otherwise turn them
// negative and reverse a move.
std::int64_t as_signed(std::uint64_t v) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

} // namespace

bool save_under(ui::Desktop& desktop, std::int32_t id, render::Rect r) {
    // The guard is destroyed only after the return value has been computed, so it spans the whole
    // copy.
    ui::CursorGuard hidden(desktop);
    return desktop.backgrounds.save(desktop.canvas, id, r.x, r.y, r.width, r.height);
}

void restore_under(ui::Desktop& desktop, std::int32_t id, std::int32_t x, std::int32_t y) {
    ui::CursorGuard hidden(desktop);
    desktop.backgrounds.restore(desktop.canvas, id, x, y);
}

// Clears the held state as well as the press counts, so code reading desktop.input afterwards
// finds neither a button down nor a press still waiting.
void use_up_buttons(ui::Desktop& desktop) {
    ui::InputRouter& input = desktop.input;
    input.left_down = input.right_down = false;
    input.left_presses = input.right_presses = 0;
}

bool plain(const ui::KeyInput& key) {
    return input_mods(key) == 0;
}

bool plain_close(const ui::KeyInput& key) {
    return (key.kind == ui::KeyKind::escape || key.kind == ui::KeyKind::del) && plain(key);
}

// An empty result means the key does not scroll, which callers can tell apart from a move of 0.
std::optional<std::int64_t> scroll_delta(const ui::KeyInput& key, std::uint64_t visible, std::uint64_t total) {
    // A page move keeps one old row in view: with 10 rows visible it is 9. For 0 to 2 rows it is
    // 1, so the key still moves.
    const std::int64_t page = visible > 2 ? as_signed(visible) - 1 : 1;
    const std::int64_t all = as_signed(total);
    switch (key.kind) {
    case ui::KeyKind::up:
        return -1;
    case ui::KeyKind::down:
        return 1;
    case ui::KeyKind::page_up:
        return -page;
    case ui::KeyKind::page_down:
        return page;
    case ui::KeyKind::home:
        // Home and End move by the full length, more than is needed; clamped_top cuts off the
        // excess.
        return -all;
    case ui::KeyKind::end:
        return all;
    default:
        return std::nullopt;
    }
}

std::uint64_t clamped_top(std::uint64_t top, std::int64_t delta, std::uint64_t visible, std::uint64_t total) {
    // The test keeps the unsigned subtraction from wrapping when everything fits. With 30 rows and
    // 10 visible the last top is 20, so top 18 plus 9 ends at 20.
    const std::uint64_t last = total > visible ? total - visible : 0;
    // Both far inside 64 bits: a list holds at most a few thousand rows, and a delta is a key's or
    // a wheel's move.
    const std::int64_t next = std::clamp<std::int64_t>(as_signed(top) + delta, 0, as_signed(last));
    return static_cast<std::uint64_t>(next);
}

std::int64_t column_delta(ui::ScrollColumn& column, const ui::Desktop& desktop, render::Point origin,
                          const ui::ScrollGeometry& geometry, std::uint64_t top, std::uint64_t visible,
                          std::uint64_t total) {
    // The column reports an absolute first row; it is turned into a move so that it can be treated
    // like a key's. First row 5 with top 8 gives -3.
    const auto [first, changed] = column.handle(desktop.input, origin, geometry, top, visible, total);
    if (!changed) return 0;
    return as_signed(first) - as_signed(top);
}

void thumb(ui::ScrollColumn& column, ui::Desktop& desktop, render::Point origin, const ui::ScrollGeometry& geometry,
           std::uint64_t top, std::uint64_t visible, std::uint64_t total) {
    column.update_thumb(desktop, origin, geometry, top, visible, total);
}

void draw_column(ui::Desktop& desktop, std::vector<ui::HitEntry>& hits, render::Point origin,
                 const ui::ScrollGeometry& geometry, std::uint16_t up, std::uint16_t down, std::uint64_t top,
                 std::uint64_t visible, std::uint64_t total, const ui::ScrollColumn& column) {
    ui::add_scroll_hits(hits, geometry, up, down);
    desktop.draw_scroll_column(origin, geometry, top, visible, total, column.mode == ui::ScrollColumn::dragging);
}

std::uint16_t poll(ui::Desktop& desktop, render::Point origin, const std::vector<ui::HitEntry>& hits) {
    // The array is a named local so that the list pointer stays valid until the poll has returned.
    const std::vector<ui::HitEntry>* lists[] = {&hits};
    ui::PollArgs args;
    args.offset = origin;
    args.press_mode = true;
    args.hit_lists = lists;
    return desktop.poll(args).event;
}

ui::HitEntry button_hit(std::uint32_t id, render::Rect r, std::uint16_t flags) {
    // The far corner is inclusive, hence the -1: x 10 with width 20 ends at 29.
    return ui::HitEntry::area(ui::HitKind::window_rect, id, r.x, r.y, r.x + r.width - 1, r.y + r.height - 1, flags);
}

void rule(ui::Canvas& canvas, std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint8_t colour) {
    if (x1 >= x0) canvas.fill_rect(x0, y, x1, y, colour);
}

void draw_hints(ui::Desktop& desktop, render::Point at, const std::vector<std::string>& lines, HintFont font,
                render::Rect window) {
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    const formats::BitmapFont* face = font == HintFont::hint ? fonts.small8 : fonts.large16;
    if (!face) return;
    // Whatever stood outside the window would stay on the screen after it closes, since only the
    // window's rectangle is put back.
    ui::Canvas& canvas = desktop.canvas;
    const ui::ClipRect before = canvas.clip();
    // Computed in 64 bits because x plus width could overflow 32. The later cast fits, as the
    // minimum never exceeds the old clip edge.
    const std::int64_t right = std::int64_t{window.x} + window.width - 1;
    const std::int64_t bottom = std::int64_t{window.y} + window.height - 1;
    canvas.set_clip({std::max(before.left, window.x), std::max(before.top, window.y),
                     static_cast<std::int32_t>(std::min<std::int64_t>(before.right, right)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(before.bottom, bottom))});
    std::int32_t y = at.y;
    for (const std::string& line : lines) {
        canvas.draw_text(*face, line, at.x, y, ink, false);
        y += hint_step;
    }
    canvas.set_clip(before);
}

std::string close_hint(KeyAction action, Language language, std::string_view fixed_de, std::string_view fixed_en) {
    const bool de = language == Language::de;
    // Without an override the caller's fixed text is used; otherwise the line is built around the
    // chord's name, so F5 would read "CLOSE: ESC, RIGHT CLICK, F5 OR OK".
    if (!has_key_override(action)) return to_upper_game(to_game_charset(de ? fixed_de : fixed_en));
    std::string text = de ? "SCHLIESSEN: ESC, RECHTSKLICK, " : "CLOSE: ESC, RIGHT CLICK, ";
    text += key_chord_name(action, language);
    text += de ? " ODER OK" : " OR OK";
    return to_upper_game(to_game_charset(text));
}

} // namespace vlm::app::page
