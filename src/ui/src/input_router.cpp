/*
 * Collects key and mouse input and turns it, one poll at a time, into at most one event for the
 * caller. push_key, set_button and move_to record what happened; poll then takes one key from the
 * queue, and if that key does not settle the result, it looks at the mouse buttons and the area
 * under the pointer. Enter and Insert act as a click at the pointer, and plain direction keys move
 * it. The press mode passes through the caller: poll returns it, and the next call receives it in
 * its arguments.
 */
#include <vlm/ui/input_router.hpp>

#include <vlm/core/log.hpp>

namespace vlm::ui {
namespace {

constexpr std::int32_t nudge_step = 8;
// The pointer is nudged only while it is this far inside the 640 x 480 screen.
constexpr std::int32_t nudge_low = 3;
constexpr std::int32_t nudge_high_x = 629;
constexpr std::int32_t nudge_high_y = 469;

constexpr std::uint8_t blank = ' ';
constexpr std::uint8_t last_character = 122;

struct Direction {
    std::int8_t dx;
    std::int8_t dy;
    std::uint16_t scroll_code; ///< 210 plus the numeric-keypad digit of the direction
};

// clang-format off
//                                  dx  dy  scroll
constexpr Direction directions[] = {
    { 0, -1, 218},  // up
    { 0,  1, 212},  // down
    {-1,  0, 214},  // left
    { 1,  0, 216},  // right
    {-1, -1, 217},  // home
    {-1,  1, 211},  // end
    { 1, -1, 219},  // page up
    { 1,  1, 213},  // page down
};
// clang-format on
static_assert(std::size(directions) ==
              static_cast<std::size_t>(KeyKind::page_down) - static_cast<std::size_t>(KeyKind::up) + 1);

bool is_direction(KeyKind kind) {
    return kind >= KeyKind::up && kind <= KeyKind::page_down;
}

const Direction& direction_of(KeyKind kind) {
    // The table follows the order of KeyKind from up to page_down, so kind must pass is_direction
    // first. Reordering either one would swap directions without any error.
    return directions[static_cast<std::size_t>(kind) - static_cast<std::size_t>(KeyKind::up)];
}

/// The hotkey word of an Alt or Ctrl combination, 0 for none.
std::uint16_t hotkey(const KeyInput& key) {
    if (key.kind != KeyKind::character) return 0;
    const std::uint8_t c = key.character;
    if (key.alt && !key.ctrl) {
        if (c == '1') return 128;
        if (c == '2') return 130;
        if (c == '3') return 131;
        // '4' is 52 and gives 137; '9' is 57 and gives 142.
        if (c >= '4' && c <= '9') return static_cast<std::uint16_t>(c + 85);
        if (c == 's') return event::close_system_menu;
    }
    if (key.ctrl && !key.alt && c == 's') return event::save_hotkey;
    return 0;
}

} // namespace

void InputRouter::push_key(const KeyInput& key) {
    if (keys.size() >= max_queued_keys) {
        // Logged once for each full stretch: the flag is cleared when a key fits again. The keys
        // already queued are kept, and the new one is lost.
        if (!dropping_)
            VLM_LOG("ui", debug, "key queue holds {} keys; newer keys are dropped until it is polled", max_queued_keys);
        dropping_ = true;
        return;
    }
    dropping_ = false;
    keys.push_back(key);
}

std::optional<KeyInput> InputRouter::next_key() {
    if (keys.empty()) return std::nullopt;
    const KeyInput key = keys.front();
    keys.pop_front();
    return key;
}

void InputRouter::set_button(bool right, bool down) {
    (right ? right_down : left_down) = down;
    // Counts presses, not releases, so a click that starts and ends between two polls is still
    // noticed.
    if (down) ++(right ? right_presses : left_presses);
}

void InputRouter::move_to(render::Point point) {
    pointer = clamp_pointer(point);
}

render::Point InputRouter::clamp_pointer(render::Point point) const {
    const auto clamp = [](std::int32_t v, std::int32_t low, std::int32_t high) {
        return v < low ? low : v > high ? high : v;
    };
    return {clamp(point.x, min_x, max_x), clamp(point.y, min_y, max_y)};
}

void InputRouter::fit_canvas(render::Size size) {
    // A canvas of 800 by 600 lets the pointer run from 0 to 799 and 0 to 599. One that fits in 640
    // by 480 uses the fixed screen limits, whatever its own size.
    if (size.width > 640 || size.height > 480) {
        min_x = min_y = 0;
        max_x = size.width - 1;
        max_y = size.height - 1;
    } else {
        min_x = min_y = screen_min;
        max_x = screen_max_x;
        max_y = screen_max_y;
    }
    // The old position may lie outside the new limits.
    pointer = clamp_pointer(pointer);
}

bool InputRouter::take_key_seen() {
    const bool seen = key_seen;
    key_seen = false;
    return seen;
}

void InputRouter::nudge(KeyKind kind) {
    const Direction& d = direction_of(kind);
    render::Point p = pointer;
    // The test looks at the position before the step, so a step can overshoot: y 4 becomes -4, and
    // the clamp at the end brings it back to the limit.
    if (d.dy < 0 && p.y > nudge_low) p.y -= nudge_step;
    if (d.dy > 0 && p.y < nudge_high_y) p.y += nudge_step;
    if (d.dx < 0 && p.x > nudge_low) p.x -= nudge_step;
    if (d.dx > 0 && p.x < nudge_high_x) p.x += nudge_step;
    pointer = clamp_pointer(p);
}

PollResult InputRouter::poll(const PollArgs& args) {
    PollResult result;
    bool clicked_by_key = false;
    if (const auto taken = next_key()) {
        const KeyInput& key = *taken;
        const bool plain = !key.shift && !key.right_shift && !key.ctrl && !key.alt;
        const std::uint16_t word = args.no_hotkeys ? 0 : hotkey(key);
        if (word != 0) {
            // This and the other early returns leave the counted presses for the next poll and
            // return no hit.
            result.event = word;
            return result;
        }
        if (is_direction(key.kind)) {
            if (plain) {
                nudge(key.kind);
            } else if (key.right_shift && !key.shift && !key.ctrl && !key.alt) {
                result.scroll_code = direction_of(key.kind).scroll_code;
                result.scrolled = true;
                return result;
            }
        } else if (plain && key.kind == KeyKind::enter) {
            key_seen = true;
            result.enter = true;
            clicked_by_key = true;
        } else if (plain && key.kind == KeyKind::insert) {
            key_seen = true;
            clicked_by_key = true;
        } else if (plain && (key.kind == KeyKind::escape || key.kind == KeyKind::del)) {
            key_seen = true;
            result.event = event::cancel;
            return result;
        } else if (plain && key.kind == KeyKind::backspace) {
            result.event = event::backspace;
            return result;
        } else if (key.kind == KeyKind::character && key.character == 'r' && (key.shift || key.right_shift) &&
                   !key.ctrl && !key.alt) {
            result.event = event::shift_r;
            return result;
        } else if (plain && key.kind == KeyKind::character && key.character >= blank &&
                   key.character <= last_character) {
            // The character's code is the event itself, so 'a' gives 97.
            result.event = key.character;
            if (key.character == blank) key_seen = true;
            return result;
        }
    }

    const bool clicked = left_presses > 0 || clicked_by_key;
    const std::int32_t right_clicks = right_presses;
    // Cleared even if nothing fires below, so an old press cannot act on an area the pointer
    // reaches later.
    left_presses = 0;
    right_presses = 0;

    result.hit = find_hit(args.hit_lists, pointer, args.offset);
    // A right click alone cancels, even over a button, unless the caller wants right clicks
    // treated as clicks.
    if (right_clicks > 0 && !clicked && !args.right_button_clicks) {
        key_seen = true;
        result.event = event::cancel;
        return result;
    }
    const bool hold = result.hit.found && (result.hit.flags & hold_flag) != 0;
    const bool mode_change = args.press_mode != hold;
    const bool any_click = clicked || right_clicks > 0;
    const bool held = left_down || right_down || clicked_by_key;
    // When the mode matches the area, a button that is still down is enough, so a hold button
    // fires again on each such poll. When they differ, it takes a new press. Pressing a hold
    // button with press_mode false fires once and returns press_mode true; passing that back
    // starts the repeating.
    const bool fire = args.press_mode == hold ? held : any_click;
    if (fire) {
        if (right_down && !left_down && !clicked && !mode_change && !args.right_button_clicks) {
            result.event = event::cancel;
        } else {
            // Ids are cut to 16 bits here, so one above 65535 would lose its upper part.
            result.event = result.hit.found ? static_cast<std::uint16_t>(result.hit.id) : event::none;
            result.press_mode = hold;
        }
    }
    if (result.event == event::none) {
        // A click that led to no event becomes a miss only if the caller asked for it. Right
        // clicks do not count here.
        if (!args.report_misses || !clicked) return result;
        result.event = event::miss;
    }
    VLM_LOG("ui", trace, "event {:#x} at {},{} (press mode {})", result.event, pointer.x, pointer.y, mode_change);
    return result;
}

} // namespace vlm::ui
