// The input steps of a game script: keys, clicks, drags, moves and the wheel, turned into the
// platform events a player's mouse and keyboard would send.
#include <vlm/app/game_script.hpp>

#include <array>
#include <cctype>

#include <fmt/format.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/transport/map_layers.hpp>
#include <vlm/sim/transport/network.hpp>

#include "game_script_fields.hpp"

namespace vlm::app {

namespace {

/// Key codes of keys without a character: the scancode with bit 30 set.
constexpr std::uint32_t scancode_key(std::int32_t scancode) {
    // Scancode 79, the right arrow, gives 79 + 1073741824 = 1073741903.
    return static_cast<std::uint32_t>(scancode) | (1u << 30);
}

// One modifier as a step's "mods" names it, with the scancode of its key events and the bit it
// sets in the mask that key events carry.
struct Modifier {
    std::string_view name;
    std::int32_t scancode;
    std::uint16_t bit;
};

// clang-format off
constexpr std::array<Modifier, 3> modifier_keys = {{
    {"shift", 225, platform::key_modifier::shift},
    {"ctrl",  224, platform::key_modifier::ctrl},
    {"alt",   226, platform::key_modifier::alt},
}};

// Several names may share a scancode. "plus" and "equals" are both 46 and differ in the key code
// alone; naming "plus" adds no shift.
struct NamedKey {
    std::string_view name;
    std::int32_t scancode;
    std::uint32_t key; ///< 0: the scancode with bit 30
};

// The array size has to match the number of rows: a spare element would have an empty name, and a
// step with an empty key name would then match it.
constexpr std::array<NamedKey, 28> named_keys = {{
    {"enter", 40, 13},      {"escape", 41, 27},   {"esc", 41, 27},      {"backspace", 42, 8},
    {"tab", 43, 9},         {"space", 44, 32},    {"minus", 45, 45},    {"equals", 46, 61},
    {"plus", 46, 43},       {"delete", 76, 127},  {"insert", 73, 0},    {"home", 74, 0},
    {"pageup", 75, 0},      {"end", 77, 0},       {"pagedown", 78, 0},  {"right", 79, 0},
    {"left", 80, 0},        {"down", 81, 0},      {"up", 82, 0},        {"ctrl", 224, 0},
    {"lctrl", 224, 0},      {"shift", 225, 0},    {"lshift", 225, 0},   {"alt", 226, 0},
    {"lalt", 226, 0},       {"rctrl", 228, 0},    {"rshift", 229, 0},   {"ralt", 230, 0},
}};
// clang-format on

struct KeyCode {
    std::int32_t scancode = 0;
    std::uint32_t key = 0;
};

// Letters are folded to lower case, so "A" and "a" give the same key and neither adds shift. "c"
// becomes scancode 4 + 2 = 6 with key 99, and "7" becomes scancode 30 + 6 = 36 with key 55. Names
// longer than one character are tried as function keys first and then in the table.
std::optional<KeyCode> key_named(std::string_view written) {
    std::string name(written);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.size() == 1) {
        const char c = name[0];
        // The zero follows the nine in scancode order: 1 to 9 take 30 to 38 and 0 takes 39, so it
        // can't share the formula below.
        if (c == '0') return KeyCode{39, 48};
        if (c >= '1' && c <= '9') return KeyCode{30 + (c - '1'), static_cast<std::uint32_t>(c)};
        if (c >= 'a' && c <= 'z') return KeyCode{4 + (c - 'a'), static_cast<std::uint32_t>(c)};
    }
    // isdigit needs a value in the range of unsigned char, hence the casts for names with bytes
    // above 127.
    if ((name.size() == 2 || name.size() == 3) && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1])) &&
        (name.size() == 2 || std::isdigit(static_cast<unsigned char>(name[2])))) {
        // "f12" gives 1 x 10 + 2 = 12 and so scancode 69. "f0" and "f13" fall outside 1..12 and
        // are unknown keys.
        const int n = name.size() == 2 ? name[1] - '0' : (name[1] - '0') * 10 + (name[2] - '0');
        if (n >= 1 && n <= 12) return KeyCode{57 + n, scancode_key(57 + n)};
        return std::nullopt;
    }
    for (const NamedKey& k : named_keys)
        if (k.name == name) return KeyCode{k.scancode, k.key != 0 ? k.key : scancode_key(k.scancode)};
    return std::nullopt;
}

/// The modifiers of a step in array order; records the key error of an unknown one.
std::vector<const Modifier*> read_modifiers(StepFields& f) {
    std::vector<const Modifier*> mods;
    // A "mods" member that is not an array gives no modifiers here, but its error is recorded and
    // comes out at check_keys.
    const formats::Json* list = f.get("mods", formats::Json::Kind::array);
    if (!list) return mods;
    for (const formats::Json& item : list->items()) {
        // An item that is not a string becomes an empty name, which matches no modifier and is
        // reported like an unknown one.
        const std::string& name = item.is_string() ? item.text() : std::string();
        const Modifier* found = nullptr;
        for (const Modifier& m : modifier_keys)
            if (m.name == name) found = &m;
        if (!found) {
            // Keeps the first error, as StepFields does for its own; that method is private, so
            // the field is set directly.
            if (f.error.empty())
                f.error = fmt::format("unknown modifier \"{}\" (ctrl, shift, alt)", log::printable(name, 64));
            continue;
        }
        // A repeated name is kept twice and sends its key events twice; the combined bits stay the
        // same.
        mods.push_back(found);
    }
    return mods;
}

std::uint16_t modifier_bits(const std::vector<const Modifier*>& mods) {
    std::uint16_t bits = 0;
    for (const Modifier* m : mods)
        bits = static_cast<std::uint16_t>(bits | m->bit);
    return bits;
}

platform::Event key_event(bool down, KeyCode code, std::uint16_t bits) {
    return platform::KeyEvent{down, false, code.scancode, code.key, bits};
}

/// The key-downs of the modifiers in order, each with the bits held so far, its own included; or
/// their key-ups in reverse order, each with the bits still held, its own excluded.
std::vector<platform::Event> modifier_events(const std::vector<const Modifier*>& mods, bool down) {
    std::vector<platform::Event> events;
    std::uint16_t held = down ? 0 : modifier_bits(mods);
    // For ctrl then shift the presses carry ctrl, then ctrl and shift. The releases start with
    // shift, which carries ctrl alone, and end with ctrl, which carries nothing.
    for (std::size_t i = 0; i < mods.size(); ++i) {
        const Modifier& m = *mods[down ? i : mods.size() - 1 - i];
        held = static_cast<std::uint16_t>(down ? held | m.bit : held & ~m.bit);
        events.push_back(key_event(down, {m.scancode, scancode_key(m.scancode)}, held));
    }
    return events;
}

platform::Event motion_to(ScriptPixel p) {
    return platform::MouseMotionEvent{static_cast<float>(p.x), static_cast<float>(p.y), 0, 0};
}

platform::Event button_at(bool down, std::uint8_t button, ScriptPixel p) {
    return platform::MouseButtonEvent{down, button, 1, static_cast<float>(p.x), static_cast<float>(p.y)};
}

/// What a position's keys gave: an error, a canvas pixel, or neither (no position keys).
struct Position {
    std::string error;
    std::optional<ScriptPixel> pixel;
};

// The prefix is empty for a start and "to_" for a drag's end, giving "to_x", "to_cell_x" and so
// on. "level" and "view" take no prefix, so both ends of a drag share them. With no position keys
// the result is empty: a pointer step treats that as an error, while the wheel step falls back to
// the middle of the canvas.
Position read_position(const GameApp& game, StepFields& f, std::string_view prefix) {
    const std::string px = fmt::format("{}x", prefix), py = fmt::format("{}y", prefix);
    const std::string pcx = fmt::format("{}cell_x", prefix), pcy = fmt::format("{}cell_y", prefix);
    const std::optional<std::int64_t> x = f.integer(px), y = f.integer(py);
    const std::optional<std::int64_t> cx = f.integer(pcx), cy = f.integer(pcy);
    const std::optional<std::int64_t> level = f.integer("level");
    const std::int64_t view = f.integer("view").value_or(0);
    // All the keys have been asked for by now, so leaving early keeps the first recorded error.
    // That may be one from before this call, since f is shared by the whole step.
    if (!f.error.empty()) return {f.error, std::nullopt};
    if (x || y) {
        // Pixels and cells can't be mixed, and half a pair is an error. "level" and "view" are
        // accepted next to pixels but don't change them.
        if (x && y && !cx && !cy) return {{}, ScriptPixel{*x, *y}};
        return {fmt::format("give \"{0}x\" and \"{0}y\", or \"{0}cell_x\" and \"{0}cell_y\"", prefix), std::nullopt};
    }
    if (!cx && !cy) return {};
    if (!cx || !cy) return {fmt::format("give both \"{0}cell_x\" and \"{0}cell_y\"", prefix), std::nullopt};
    ScriptPixel pixel;
    bool inside = false;
    // A drag may end outside the view it started in, as long as the end is on the canvas.
    std::string error = cell_pixel(game, *cx, *cy, level, view, prefix.empty() ? nullptr : &inside, pixel);
    if (!error.empty()) return {std::move(error), std::nullopt};
    return {{}, pixel};
}

} // namespace

// A third view counts only while the dual view is on; third_view alone still gives 1.
int map_view_count(const GameApp& game) {
    return game.dual_view ? (game.third_view ? 3 : 2) : 1;
}

// Finds the canvas pixel in the middle of a map cell, as the given view shows it now. With a null
// inside, a cell out of view is an error; otherwise the call succeeds and *inside tells whether it
// is in view. Errors found before the pixel is computed leave both outputs untouched.
std::string cell_pixel(const GameApp& game, std::int64_t x, std::int64_t y, std::optional<std::int64_t> level,
                       std::int64_t view, bool* inside, ScriptPixel& out) {
    if (!game.session) return "no game is running";
    // The ranges are checked on the 64-bit values, before the casts below could cut a huge number
    // down to a valid cell.
    if (x < 0 || x > 127 || y < 0 || y > 127) return fmt::format("cell ({}, {}) is outside the map", x, y);
    const int count = map_view_count(game);
    if (view < 0 || view >= count) return fmt::format("view {}: only {} map view(s) are shown", view, count);
    if (level && (*level < 0 || *level > 15)) return fmt::format("level {} is outside 0..15", *level);
    const int v = static_cast<int>(view);
    // The magnified main view is drawn at its reduced size and enlarged onto the canvas.
    const std::int32_t magnify = v == 0 ? std::max(game.main_zoom.level, 1) : 1;
    const render::MapViewport viewport = magnify >= 2 ? game.zoomed_viewport() : game.view_viewport(v);
    // Without a transport network the heights are all zero. The array is static, so the span over
    // it stays valid.
    static const std::array<std::uint8_t, sim::transport::MapLayers::cells> flat{};
    const sim::transport::Network* network = game.session->network();
    const std::span<const std::uint8_t> heights =
        network ? std::span<const std::uint8_t>(network->layers.mh) : std::span<const std::uint8_t>(flat);
    const render::FlatLevel at =
        level ? render::FlatLevel{static_cast<std::int32_t>(*level), true} : render::FlatLevel{};
    const render::CellQuad quad =
        render::cell_quad(viewport, heights, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, at);
    // Takes the x of the top corner and the height halfway to the bottom corner: with top.y 100
    // and bottom.y 116 the result is y 108. The sum is formed in 64 bits so that it can't
    // overflow.
    out = {quad.top.x, (static_cast<std::int64_t>(quad.top.y) + quad.bottom.y) / 2};
    if (magnify >= 2) {
        // The middle of the enlarged pixel block, so a pick divides back to the same game pixel.
        const render::Point game_pixel{quad.top.x, static_cast<std::int32_t>(out.y)};
        const render::Point shown = render::to_view_pixel({game.main_view(), magnify}, game_pixel);
        // Adds half a block to its first pixel: at a magnification of 3, a block starting at (30,
        // 60) gives (31, 61).
        out = {shown.x + magnify / 2, shown.y + magnify / 2};
    }
    // The right and lower edges are excluded: a view at x 0 with width 640 holds 0..639. The far
    // edge is computed in 64 bits.
    const render::Rect rect = game.view_rect(v);
    const bool in_view = out.x >= rect.x && out.x < static_cast<std::int64_t>(rect.x) + rect.width && out.y >= rect.y &&
                         out.y < static_cast<std::int64_t>(rect.y) + rect.height;
    if (inside) {
        *inside = in_view;
        return {};
    }
    if (!in_view)
        return fmt::format("cell ({}, {}) is not in view {} (camera {}, {})", x, y, view, viewport.cell_x,
                           viewport.cell_y);
    return {};
}

// Turns a canvas pixel into the window pixel that a mouse event has to carry to land on it. The
// returned text is empty on success, and out is written only then.
std::string canvas_to_window(const GameScriptHost::Display& display, ScriptPixel canvas, ScriptPixel& out) {
    render::Presentation p = display.presentation;
    if (display.focus_view) {
        const HdArea& area = display.hd_area;
        if (!area.active)
            return "a focus view (a full-screen picture or video) is up: the canvas is not shown as it is";
        // Only the view's area is in the window, enlarged in a place of its own.
        const std::int64_t x = canvas.x - area.origin.x, y = canvas.y - area.origin.y;
        if (x < 0 || x >= area.width || y < 0 || y >= area.height)
            return fmt::format("canvas pixel ({}, {}) is outside the focus view ({}, {}) {}x{}, the part of the "
                               "canvas that is shown",
                               canvas.x, canvas.y, area.origin.x, area.origin.y, area.width, area.height);
        // From here on the pixel and the presentation both refer to the view's area, so the checks
        // and the arithmetic below serve both cases.
        p = display.hd_presentation.game;
        canvas = {x, y};
    }
    // The canvas sizes are divisors in the computation below, so a zero has to be turned away
    // here.
    if (p.dest.width <= 0 || p.dest.height <= 0 || p.canvas.width <= 0 || p.canvas.height <= 0)
        return "the window has no canvas area";
    if (canvas.x < 0 || canvas.x >= p.canvas.width || canvas.y < 0 || canvas.y >= p.canvas.height)
        return fmt::format("canvas pixel ({}, {}) is outside the {}x{} canvas", canvas.x, canvas.y, p.canvas.width,
                           p.canvas.height);
    // The middle of the window pixels that the way back into the canvas turns into this pixel, also
    // where a canvas pixel is not a whole number of window pixels; in 64 bits: a canvas and window
    // of 2^31 pixels multiply to more than 32 bits hold.
    const auto middle = [](std::int64_t at, std::int64_t shown, std::int64_t length) {
        // Rounds up to the first window pixel that belongs to canvas pixel i. With 640 canvas
        // pixels shown on 1920, pixel 10 starts at 30 and pixel 11 at 33, so the middle is 63 / 2
        // = 31. With 960 shown, pixel 1 starts at 2 and pixel 2 at 3, which gives 2, and 2 x 640 /
        // 960 leads back to 1.
        const auto first = [&](std::int64_t i) { return (i * shown + length - 1) / length; };
        return (first(at) + first(at + 1)) / 2;
    };
    out = {p.dest.x + middle(canvas.x, p.dest.width, p.canvas.width),
           p.dest.y + middle(canvas.y, p.dest.height, p.canvas.height)};
    return {};
}

// Checks the whole step first and queues afterwards, so a step that returns an error has sent
// nothing. The window positions are fixed when the step starts; a camera that moves while the
// queue is being sent doesn't shift them.
std::string ScriptSteps::pointer_step(GameScriptRunner& r, StepFields& f, std::string_view verb, bool cells) {
    if (cells && (f.has("x") || f.has("y")))
        return "this step takes map cells (\"cell_x\", \"cell_y\"), not canvas pixels";
    const Position start = read_position(r.game_, f, "");
    if (!start.error.empty()) return start.error;
    const bool drag = verb == "drag";
    Position end;
    if (drag) {
        end = read_position(r.game_, f, "to_");
        if (!end.error.empty()) return end.error;
    }
    if (cells && (f.has("to_x") || f.has("to_y")))
        return "this step takes map cells (\"to_cell_x\", \"to_cell_y\"), not canvas pixels";
    const std::string button_name = f.text("button").value_or("left");
    const std::int64_t steps = f.integer("steps").value_or(4);
    // The frames the button stays down: after the press, and on a drag after each move.
    const std::int64_t hold = verb == "move" ? 1 : f.integer("hold").value_or(1);
    const std::vector<const Modifier*> mods = read_modifiers(f);
    // A key that this verb never asked for fails here: "hold" on a move, or "to_x" on a plain
    // click. "steps" is asked for by all the pointer verbs, so a click accepts it without using
    // it.
    if (std::string error = f.check_keys(); !error.empty()) return error;
    // Follows the key check, so a misspelt "x" is named as an unknown field and not reported as a
    // missing position.
    if (!start.pixel) return "a position is missing (\"x\"/\"y\" or \"cell_x\"/\"cell_y\")";
    if (drag && !end.pixel) return "the drag end is missing (\"to_x\"/\"to_y\" or \"to_cell_x\"/\"to_cell_y\")";
    if (steps < 1 || steps > 1000) return "\"steps\" must be 1..1000";
    if (hold < 0 || hold > 1000) return "\"hold\" must be 0..1000";
    std::uint8_t button = 0;
    if (button_name == "left")
        button = 1;
    else if (button_name == "middle")
        button = 2;
    else if (button_name == "right")
        button = 3;
    else
        return fmt::format("unknown button \"{}\" (left, right, middle)", log::printable(button_name, 64));
    // Read once, so both ends of a drag go through the same presentation.
    const GameScriptHost::Display display = r.host_.display();
    ScriptPixel from, to;
    if (std::string error = canvas_to_window(display, *start.pixel, from); !error.empty()) return error;
    if (drag)
        if (std::string error = canvas_to_window(display, *end.pixel, to); !error.empty()) return error;

    for (platform::Event& e : modifier_events(mods, true))
        r.enqueue(std::move(e), 0);
    // The pointer arrives one frame before the press, so the game can take in the new position
    // first. The modifiers above wait 0 frames and go out together with this motion.
    r.enqueue(motion_to(from), 1);
    if (verb != "move") {
        // With a hold of 0 the press, any moves and the release all go out in one pump call.
        const auto held = static_cast<std::uint32_t>(hold);
        r.enqueue(button_at(true, button, from), held);
        if (drag) {
            // Queues the points between the ends: from x 100 to 200 in 4 steps these are 125, 150
            // and 175. The last move is queued separately with the exact end, so rounding never
            // shifts it, and with 1 step the pointer jumps straight there. With a hold of 1 and 4
            // steps the drag takes 1 + 1 + 4 + 1 = 7 frames.
            for (std::int64_t i = 1; i < steps; ++i)
                r.enqueue(motion_to({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}),
                          held);
            r.enqueue(motion_to(to), held);
            r.enqueue(button_at(false, button, to), 1);
        } else {
            r.enqueue(button_at(false, button, from), 1);
        }
    }
    // The modifiers are let go after the button's release and its frame, so they are held for the
    // whole action.
    for (platform::Event& e : modifier_events(mods, false))
        r.enqueue(std::move(e), 0);
    return {};
}

std::string ScriptSteps::key_step(GameScriptRunner& r, StepFields& f) {
    const std::string name = f.text("name", true).value_or("");
    const std::string action = f.text("action").value_or("tap");
    const std::vector<const Modifier*> mods = read_modifiers(f);
    if (std::string error = f.check_keys(); !error.empty()) return error;
    const std::optional<KeyCode> code = key_named(name);
    if (!code) return fmt::format("unknown key \"{}\"", log::printable(name, 64));
    if (action != "tap" && action != "down" && action != "up")
        return fmt::format("unknown action \"{}\" (tap, down, up)", log::printable(action, 64));
    const std::uint16_t bits = modifier_bits(mods);
    // An "up" sends a single event: the modifiers go into its bits but get no key events of their
    // own.
    if (action == "up") {
        r.enqueue(key_event(false, *code, bits), 1);
        return {};
    }
    for (platform::Event& e : modifier_events(mods, true))
        r.enqueue(std::move(e), 0);
    r.enqueue(key_event(true, *code, bits), 1);
    // The key and the modifiers pressed with it stay down for the following steps. An "up" for the
    // key releases the key alone, so a modifier held this way takes an "up" step under its own
    // name.
    if (action == "down") return {};
    r.enqueue(key_event(false, *code, bits), 0);
    for (platform::Event& e : modifier_events(mods, false))
        r.enqueue(std::move(e), 0);
    // The releases above wait 0 frames and go out together; this empty entry then gives the game
    // one frame before the next step.
    r.enqueue(std::nullopt, 1);
    return {};
}

// Turns the wheel at a position, with "dx" and "dy" defaulting to 0. As in a pointer step, the
// checks all come before the first event is queued.
std::string ScriptSteps::wheel_step(GameScriptRunner& r, StepFields& f) {
    const Position at = read_position(r.game_, f, "");
    if (!at.error.empty()) return at.error;
    const std::int64_t dx = f.integer("dx").value_or(0), dy = f.integer("dy").value_or(0);
    const std::vector<const Modifier*> mods = read_modifiers(f);
    if (std::string error = f.check_keys(); !error.empty()) return error;
    const GameScriptHost::Display display = r.host_.display();
    // Without a position the wheel turns at the middle of the canvas: (320, 240) on one of
    // 640x480. That pixel passes through the same conversion, so it can still be refused while a
    // focus view is up.
    const ScriptPixel canvas =
        at.pixel.value_or(ScriptPixel{display.presentation.canvas.width / 2, display.presentation.canvas.height / 2});
    ScriptPixel window;
    if (std::string error = canvas_to_window(display, canvas, window); !error.empty()) return error;
    for (platform::Event& e : modifier_events(mods, true))
        r.enqueue(std::move(e), 0);
    // Moves the pointer there a frame ahead of the wheel event, which carries the same position.
    r.enqueue(motion_to(window), 1);
    r.enqueue(platform::MouseWheelEvent{static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(window.x),
                                        static_cast<float>(window.y)},
              1);
    for (platform::Event& e : modifier_events(mods, false))
        r.enqueue(std::move(e), 0);
    return {};
}

} // namespace vlm::app
