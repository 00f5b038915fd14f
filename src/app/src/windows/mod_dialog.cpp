/*
 * Lays out, draws and runs the dialog a mod requests, with wrapped text, number fields and answer
 * buttons. build_mod_dialog_window shares one ModDialogState among the draw, button, key and wheel
 * callbacks; the last three change that state, so a plain redraw shows the result. Positions come
 * afresh from dialog_layout wherever they are needed, which keeps drawing, buttons and wheel hits
 * in agreement. Typed digits wait in the state until commit_digits puts them into the field, which
 * has to happen before the focus moves or an answer is chosen.
 */
#include <vlm/app/mod_dialog.hpp>

#include <algorithm>
#include <limits>

#include <vlm/app/mods_page.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {
namespace {

constexpr std::int32_t width = 480;
constexpr std::uint8_t ink = 187;
constexpr std::size_t shown_lines = 12;
constexpr std::size_t wrap_width = 56;
// Scrolling text is wrapped narrower to clear the arrows. At the 8 pixels a character that
// button_width reckons with, 53 characters from x 16 end at 440, left of the arrows at 446; 56
// would reach 464.
constexpr std::size_t scroll_wrap_width = 53;
// Limits only what the digit keys add. Backspace can start from a longer stored value, and digits
// are then ignored until fewer than nine are left.
constexpr std::size_t max_digits = 9;
// The field or button index is added to these bases: 1122 is minus for the third field, 1201 the
// second answer. press undoes the sum, so change both together.
constexpr std::int32_t code_minus = 1120;
constexpr std::int32_t code_plus = 1140;
constexpr std::int32_t code_button = 1200;
constexpr std::int32_t code_up = 1300;
constexpr std::int32_t code_down = 1301;

struct DialogLayout {
    std::vector<std::string> lines;
    bool scrolls = false;
    std::int32_t text_height = 0;
    std::int32_t fields_top = 0;
    std::int32_t help_line = 0;
    std::int32_t buttons_row = 0;
    std::int32_t height = 0;
};

std::string dialog_text(std::string_view utf8) {
    return window_text(utf8);
}

// Cuts to exactly n characters, dots included: 30 characters with n 24 become 22 plus "..". n must
// be at least 2, or n - 2 wraps around. Callers convert the text first, so that drawn characters
// are counted.
std::string shorten(std::string text, std::size_t n) {
    if (text.size() > n) text = text.substr(0, n - 2) + "..";
    return text;
}

std::vector<std::string> wrapped(std::string_view text, std::size_t at) {
    std::vector<std::string> lines = split_lines(text, at);
    for (std::string& line : lines)
        if (line.size() > at) line.resize(at);
    return lines;
}

std::vector<std::string> dialog_lines(const ModDialogState& state, bool* scrolls) {
    *scrolls = false;
    if (state.text.empty()) return {};
    const std::string text = dialog_text(state.text);
    std::vector<std::string> lines = wrapped(text, wrap_width);
    if (lines.size() > shown_lines) {
        *scrolls = true;
        lines = wrapped(text, scroll_wrap_width);
    }
    return lines;
}

DialogLayout dialog_layout(const ModDialogState& state) {
    DialogLayout layout;
    layout.lines = dialog_lines(state, &layout.scrolls);
    const auto shown = static_cast<std::int32_t>(std::min(layout.lines.size(), shown_lines));
    const auto fields = static_cast<std::int64_t>(state.fields.size());
    // Three text lines and two fields give t = 48, d = 42 and e = 44 + 4 + 48 = 96, hence fields
    // at 90, help at 138, buttons at 160 and a height of 194. Only visible lines count, so
    // scrolling text adds at most 192.
    const std::int32_t t = 16 * shown;
    const std::int32_t d = t > 0 ? 42 : 34;
    // Saturated so that a request past the script limits still lays out without overflow.
    const auto e = static_cast<std::int32_t>(
        std::min<std::int64_t>(22 * fields + (fields > 0 ? 4 : 0) + t, std::numeric_limits<std::int32_t>::max() / 2));
    layout.text_height = t;
    layout.fields_top = d + t;
    layout.help_line = d + e;
    layout.buttons_row = e + (t > 0 ? 64 : 56);
    layout.height = e + (t > 0 ? 98 : 90);
    return layout;
}

std::int32_t button_width(const scripting::DialogButton& button) {
    const std::size_t chars = std::min<std::size_t>(shorten(dialog_text(button.label), 24).size(), 24);
    return std::max<std::int32_t>(64, 8 * static_cast<std::int32_t>(chars) + 24);
}

std::vector<ModalButton> dialog_buttons(const ModDialogState& state) {
    const DialogLayout layout = dialog_layout(state);
    // The order matters: answer buttons come last, and draw_dialog finds the focused one by
    // counting back from the end.
    std::vector<ModalButton> out;
    if (layout.scrolls) {
        out.push_back({code_up, 446, 34, 18, 18, "", 1, true});
        out.push_back({code_down, 446, layout.text_height + 16, 18, 18, "", 2, true});
    }
    for (std::size_t i = 0; i < state.fields.size(); ++i) {
        const auto row = static_cast<std::int32_t>(std::min<std::size_t>(i, 1u << 20));
        const std::int32_t y = layout.fields_top + 22 * row;
        out.push_back({code_minus + row, 422, y, 20, 20, "", 2, false});
        out.push_back({code_plus + row, 444, y, 20, 20, "", 1, false});
    }
    std::int64_t row_width = 0;
    for (const auto& button : state.buttons)
        row_width += button_width(button) + 6;
    if (!state.buttons.empty()) row_width -= 6;
    // Centres the row but never starts left of 16. Two buttons of 64 make 134 with the gap, so
    // they start at 173 and 243.
    std::int64_t x = std::max<std::int64_t>(16, (width - row_width) / 2);
    for (std::size_t j = 0; j < state.buttons.size(); ++j) {
        const std::int32_t w = button_width(state.buttons[j]);
        const auto code = static_cast<std::int32_t>(code_button + std::min<std::size_t>(j, 1u << 20));
        out.push_back({code, static_cast<std::int32_t>(std::min<std::int64_t>(x, 1 << 24)), layout.buttons_row, w, 22,
                       shorten(dialog_text(state.buttons[j].label), 24), 0, true});
        x += w + 6;
    }
    return out;
}

std::int64_t field_count(const ModDialogState& state) {
    return static_cast<std::int64_t>(state.fields.size());
}

std::int64_t last_item(const ModDialogState& state) {
    return std::max<std::int64_t>(field_count(state) + static_cast<std::int64_t>(state.buttons.size()) - 1, 0);
}

// focus is one index over fields and then buttons: with two fields and three buttons, 0 and 1 are
// fields, 2 to 4 buttons.
bool on_field(const ModDialogState& state) {
    return state.focus >= 0 && state.focus < field_count(state);
}

// Above the maximum gives the maximum, else below the minimum the minimum.
std::int64_t limited(std::int64_t value, const scripting::DialogField& field) {
    // Not std::clamp, which is undefined when min exceeds max. Here max 5 with min 10 still turns
    // 7 into 5.
    if (value > field.max) return field.max;
    if (value < field.min) return field.min;
    return value;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t digits_value(std::string_view digits) {
    std::int64_t value = 0;
    for (const char c : digits) {
        // Tested before multiplying: up to this bound value * 10 + 9 still fits.
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return std::numeric_limits<std::int64_t>::max();
        value = value * 10 + (c - '0');
    }
    return value;
}

// Limits apply here, not while typing, so 500 can stand in a field with maximum 100 until it is
// committed as 100. The digits are dropped even when a button has the focus, so they can't leak
// into another field.
void commit_digits(ModDialogState& state) {
    if (!state.digits.empty() && on_field(state)) {
        auto& field = state.fields[static_cast<std::size_t>(state.focus)];
        field.value = limited(digits_value(state.digits), field);
    }
    state.digits.clear();
}

void step_field(ModDialogState& state, std::int64_t index, std::int64_t step) {
    if (index < 0 || index >= field_count(state)) return;
    // Stepping takes over what was typed, into the field that had the focus.
    commit_digits(state);
    state.focus = static_cast<std::int32_t>(index);
    auto& field = state.fields[static_cast<std::size_t>(index)];
    // The step starts from the committed value: 12 typed over 98 and then plus gives 13, if the
    // limits allow it.
    field.value = limited(saturating_add(field.value, step), field);
}

void scroll_text(ModDialogState& state, std::int64_t lines) {
    const auto total = static_cast<std::int64_t>(dialog_layout(state).lines.size());
    // With 20 lines the first visible line runs from 0 to 8; with 12 or fewer it stays at 0.
    const std::int64_t last = std::max<std::int64_t>(0, total - static_cast<std::int64_t>(shown_lines));
    state.first_line =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{state.first_line} + lines, 0, last));
}

WindowAction choose(ModDialogState& state, std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(state.buttons.size())) return WindowAction::keep;
    // Committed before closing, so that a number still being typed is part of the result.
    commit_digits(state);
    state.answer = state.buttons[static_cast<std::size_t>(index)].id;
    VLM_LOG("mods", info, "dialog {} of mod '{}': button '{}'", state.dialog, log::printable(state.mod),
            log::printable(*state.answer, 1024));
    return WindowAction::close;
}

WindowAction press(ModDialogState& state, std::int32_t code) {
    const std::int64_t c = code;
    // Bounded by the actual number of buttons, so a code without a button falls through to keep.
    if (c >= code_button && c < code_button + static_cast<std::int64_t>(state.buttons.size()))
        return choose(state, c - code_button);
    if (c >= code_minus && c < code_minus + field_count(state) && c < code_plus) {
        step_field(state, c - code_minus, -1);
        return WindowAction::redraw;
    }
    if (c >= code_plus && c < code_plus + field_count(state) && c < code_button) {
        step_field(state, c - code_plus, 1);
        return WindowAction::redraw;
    }
    if (c == code_up || c == code_down) {
        scroll_text(state, c == code_up ? -3 : 3);
        return WindowAction::redraw;
    }
    return WindowAction::keep;
}

WindowAction key(ModDialogState& state, std::uint16_t code) {
    const bool field = on_field(state);
    if (code == 8) {
        if (!field) return WindowAction::keep;
        // Backspace without typed digits edits the stored value: 250 becomes "25". Values below 1
        // have no digits to take over and give "0", as does deleting the last digit, so the field
        // still shows that something is being typed.
        if (state.digits.empty()) {
            const std::int64_t value = state.fields[static_cast<std::size_t>(state.focus)].value;
            if (value >= 1) state.digits = std::to_string(value);
        }
        if (!state.digits.empty()) state.digits.pop_back();
        if (state.digits.empty()) state.digits = "0";
        return WindowAction::redraw;
    }
    if (code > 127) return WindowAction::keep;
    const char c = code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a') : static_cast<char>(code);
    if (c >= '0' && c <= '9') {
        if (!field) return WindowAction::keep;
        // A lone zero is replaced, so 0 followed by 7 reads "7" and not "07".
        if (state.digits == "0") state.digits.clear();
        if (state.digits.size() < max_digits) state.digits.push_back(c);
        return WindowAction::redraw;
    }
    // Subtracting the field count turns the focus into a button index; choose ignores one that is
    // out of range.
    if (c == ' ' || c == 'e') return field ? WindowAction::keep : choose(state, state.focus - field_count(state));
    // These keys step and never enter a sign, so typed digits are never negative.
    if (c == '+' || c == '=' || c == '-') {
        if (!field) return WindowAction::keep;
        step_field(state, state.focus, c == '-' ? -1 : 1);
        return WindowAction::redraw;
    }
    if (c == 'b' || c == 'n') {
        // Has to precede the focus change, because commit_digits writes to the field that has the
        // focus.
        commit_digits(state);
        state.focus = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{state.focus} + (c == 'b' ? -1 : 1), 0, last_item(state)));
        return WindowAction::redraw;
    }
    return WindowAction::keep;
}

WindowAction wheel(ModDialogState& state, std::int32_t steps, render::Point relative) {
    const DialogLayout layout = dialog_layout(state);
    const std::int64_t top = layout.fields_top;
    // The point is relative to the window, and rows are 22 high: with fields from 90, y 115 gives
    // 25 / 22 = 1, the second field. Fields take the wheel even when the text scrolls.
    if (relative.y >= top && relative.y < top + 22 * field_count(state) && relative.x >= 16 && relative.x <= 463) {
        step_field(state, (relative.y - top) / 22, steps);
        return WindowAction::redraw;
    }
    if (!layout.scrolls) return WindowAction::keep;
    // Negated because a positive step raises a field's value but moves the text back towards its
    // start.
    scroll_text(state, -std::int64_t{steps});
    return WindowAction::redraw;
}

void bar(ui::Canvas& canvas, std::int32_t x, std::int32_t y0, std::int32_t y1) {
    canvas.fill_rect(x, y0, x, y1, ink);
}

void draw_dialog(const ModDialogState& state, Language language, ui::Canvas& canvas, const ui::FmtFonts& fonts,
                 render::Point at) {
    const DialogLayout layout = dialog_layout(state);
    for (std::size_t row = 0; row < shown_lines; ++row) {
        const std::size_t line = static_cast<std::size_t>(std::max(state.first_line, 0)) + row;
        if (line >= layout.lines.size()) break;
        draw_window_text(canvas, fonts, {at.x + 16, at.y + 34 + 16 * static_cast<std::int32_t>(row)},
                         layout.lines[line]);
    }
    for (std::size_t i = 0; i < state.fields.size(); ++i) {
        const auto& field = state.fields[i];
        const std::int32_t r =
            at.y + layout.fields_top + 22 * static_cast<std::int32_t>(std::min<std::size_t>(i, 1u << 20));
        const bool focused = state.focus == static_cast<std::int64_t>(i);
        draw_window_text(canvas, fonts, {at.x + 28, r + 3}, shorten(dialog_text(field.label), 33));
        draw_window_box(canvas, {at.x + 298, r, 120, 20});
        // Shows the raw digits, not yet limited, with a cursor bar just right of them; other
        // fields show their stored value.
        const bool typing = focused && !state.digits.empty();
        draw_window_text_right(canvas, fonts, at.x + 414, r + 3, typing ? state.digits : std::to_string(field.value));
        if (typing) bar(canvas, at.x + 415, r + 3, r + 16);
        // Four bars, each shorter by one pixel at both ends, form a marker pointing right at the
        // focused field.
        if (focused)
            for (std::int32_t k = 0; k < 4; ++k)
                bar(canvas, at.x + 18 + k, r + 6 + k, r + 13 - k);
    }
    const bool de = language == Language::de;
    const char* help = state.fields.empty()
                           ? (de ? "B/N Knopf, LEER wählen, ESC abbrechen" : "B/N button, SPACE choose, ESC cancel")
                           : (de ? "B/N Feld/Knopf, 0-9 Wert, +/- ändern, LEER wählen"
                                 : "B/N field/button, 0-9 value, +/- change, SPACE choose");
    draw_window_text(canvas, fonts, {at.x + 16, at.y + layout.help_line}, dialog_text(help));
    if (!on_field(state)) {
        const std::int64_t j = std::int64_t{state.focus} - field_count(state);
        const std::vector<ModalButton> buttons = dialog_buttons(state);
        // Skips the scroll arrows and the two step buttons of each field: two fields with
        // scrolling text put the first answer at index 6.
        const std::int64_t first_button = static_cast<std::int64_t>(buttons.size() - state.buttons.size());
        if (j >= 0 && j < static_cast<std::int64_t>(state.buttons.size())) {
            const ModalButton& b = buttons[static_cast<std::size_t>(first_button + j)];
            canvas.frame(at.x + b.x - 2, at.y + b.y - 2, at.x + b.x + b.w + 1, at.y + b.y + b.h + 1, ink);
        }
    }
}

} // namespace

ModDialogState ModDialogState::from_request(const scripting::DialogRequest& request) {
    ModDialogState state;
    state.dialog = request.id;
    state.mod = request.mod_id;
    state.title = request.title;
    state.text = request.text;
    state.fields = request.fields;
    state.buttons = request.buttons;
    return state;
}

render::Size mod_dialog_size(const ModDialogState& state) {
    return {width, dialog_layout(state).height};
}

std::string dialog_default_answer(const ModDialogState& state) {
    if (state.buttons.empty()) return "ok";
    // An id of "cancel" wins wherever it stands; otherwise the last button counts, so "yes" and
    // "no" give "no".
    for (const auto& button : state.buttons)
        if (button.id == "cancel") return "cancel";
    return state.buttons.back().id;
}

ModalWindow build_mod_dialog_window(const std::shared_ptr<ModDialogState>& state, Language language,
                                    render::Point origin) {
    // A focus left over from a longer list is pulled back to an existing item, or to 0 when there
    // is none.
    state->focus = static_cast<std::int32_t>(std::clamp<std::int64_t>(state->focus, 0, last_item(*state)));
    ModalWindow w;
    w.name = "mod_dialog";
    w.background_id = 2092;
    w.at = origin;
    w.size = mod_dialog_size(*state);
    w.title = shorten(dialog_text(state->title), 54);
    w.buttons = dialog_buttons(*state);
    // Each callback holds its own shared pointer, so the state lives as long as the window. Size
    // and buttons are computed once, which is enough because the callbacks don't change text,
    // labels or the number of fields.
    w.draw = [state, language](ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point at) {
        draw_dialog(*state, language, canvas, fonts, at);
    };
    w.on_button = [state](std::int32_t code) { return press(*state, code); };
    w.on_key = [state](std::uint16_t code) { return key(*state, code); };
    w.on_wheel = [state](std::int32_t steps, render::Point relative) { return wheel(*state, steps, relative); };
    return w;
}

} // namespace vlm::app
