// The control, query and expectation steps of a game script: they call the application's own
// operations, let time pass, log what they find and compare the game with what a script expects.
#include <vlm/app/game_script.hpp>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/diagram.hpp>
#include <vlm/sim/transport/network.hpp>

#include "game_script_fields.hpp"

namespace vlm::app {

namespace {

using Kind = formats::Json::Kind;

// Upper bound of one "frames" step. The count is cast to 32 bits unsigned after the check, so this
// limit has to stay below 2^32.
constexpr std::int64_t max_script_frames = 10'000'000;
// Upper bound of one "wait_days" step; the runner keeps the count as a signed 32-bit number, which
// this must fit.
constexpr std::int64_t max_script_days = 100'000;
// The error text of the slot check spells out 1..10 by hand, so a change here needs the same
// change there.
constexpr std::int64_t script_slots = 10;

// Script text is UTF-8. Going through char8_t makes std::filesystem read it as such on each
// platform; a plain char string would be read in the platform's own narrow encoding, which on
// Windows can garble names outside ASCII.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Takes 64-bit numbers so that a script's value is tested before it is narrowed to int. A huge
// coordinate is refused here instead of wrapping round into the map.
bool in_map(std::int64_t x, std::int64_t y) {
    return x >= 0 && x <= 127 && y >= 0 && y <= 127;
}

// The zoom level counts as a magnification only in mode 1. In any other mode the result is 1,
// whatever level is still stored: mode 1 with level 3 gives 3, mode 0 with level 3 gives 1.
std::int32_t magnification(const GameApp& game) {
    return game.main_zoom.mode == 1 ? game.main_zoom.level : 1;
}

// Null has two causes: no session, or a session that has no network. A non-null result therefore
// also proves that game.session is set, which the callers rely on when they read the simulation
// next.
const sim::transport::Network* network_of(const GameApp& game) {
    return game.session ? game.session->network() : nullptr;
}

// A cell is water when any of its sixteen catalogue levels holds 52 or 53, so the level at which
// the byte lies does not matter. The caller answers for x and y being on the map.
bool is_water_cell(const sim::transport::Network& network, int x, int y) {
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t b = network.layers.catalogue_byte(x, y, i);
        if (b == 52 || b == 53) return true;
    }
    return false;
}

// Levels outside 0..11 read as 255, the same byte count_pieces takes for "no piece". A script may
// thus name any level without an out-of-range access. x and y are not tested here.
std::uint8_t track_byte_at(const sim::transport::Network& network, int x, int y, std::int64_t level) {
    return level < 0 || level > 11 ? 255 : network.layers.track_byte(x, y, static_cast<int>(level));
}

// The catalogue has sixteen levels where the track bytes have twelve. Level 13 is thus a real read
// here but gives 255 from track_byte_at.
std::uint8_t catalogue_byte_at(const sim::transport::Network& network, int x, int y, std::int64_t level) {
    return level < 0 || level > 15 ? 255 : network.layers.catalogue_byte(x, y, static_cast<int>(level));
}

// Spells flags the way a script writes them in JSON, so that a message can be compared with the
// step by eye.
std::string_view word(bool flag) {
    return flag ? "true" : "false";
}

/// "expected {what} {want}, it is {have}" when they differ, else empty.
template <typename A, typename B>
std::string differs(std::string_view what, const A& want, const B& have) {
    // Both sides are widened to 64 bits before they are compared, so a script's number meets
    // bytes, ints and other small types without narrowing or a signed and unsigned mix-up. The
    // message prints the values in their own types.
    if (static_cast<std::int64_t>(want) == static_cast<std::int64_t>(have)) return {};
    return fmt::format("expected {} {}, it is {}", what, want, have);
}

} // namespace

// The cell and offset belong to the given view; zoom, magnification, view count and picked view
// are the game's and read the same for each view. The view must be one that is shown, which
// query_step checks before it calls.
std::string camera_line(const GameApp& game, int view) {
    const render::MapViewport viewport = game.view_viewport(view);
    return fmt::format("camera view {}: cell ({}, {}) offset ({}, {}) zoom {} magnify {} views {} picked {}", view,
                       viewport.cell_x, viewport.cell_y, viewport.offset.x, viewport.offset.y, game.main_zoom.mode,
                       magnification(game), map_view_count(game), game.picked_view());
}

bool open_by_name(GameApp& game, std::string_view name) {
    AppWindowContext* context = game.window_context();
    // No window context and a name that cannot be opened give the same false. The mods are told
    // only after a success.
    if (!context || !context->open_window(name)) return false;
    // The running game's ui mods hear of the window at once, and what they say to it is shown.
    game.tell_mods_of_windows();
    return true;
}

// Gives an empty name when nothing is open, which lets an expectation of "" stand for "no window".
// The result does not own its characters, so use it before the window it names goes away.
std::string_view open_window_name(const GameApp& game) {
    // A modern window lies over every game window.
    if (game.window_host.window) return game.window_host.window->name;
    // The emptiness test has to come before back(), which is undefined on an empty stack.
    if (!game.window_manager || game.window_manager->stack().empty()) return {};
    const WindowEntry* entry = game.window_manager->stack().back().entry;
    // A window on the stack may have no entry; it then reads as an empty name, just like no
    // window.
    return entry ? entry->name : std::string_view();
}

// Counts the pieces in a w by h area and appends one text per piece to the listing, which is not
// cleared first. Without a level all twelve are searched; with one outside 0..11 nothing matches
// and the count is 0. Callers need no map check of their own, because the area is cut to the map
// here.
std::uint64_t count_pieces(const sim::transport::Network& network, std::int64_t x0, std::int64_t y0, std::int64_t w,
                           std::int64_t h, std::optional<std::int64_t> level, std::string& listing) {
    // Only the cells inside 0..127 count, so the area is cut to them first: a first cell near the
    // ends of 64 bits then takes no sum past them.
    const auto cut = [](std::int64_t first, std::int64_t size) {
        // Yields the half-open range low..end. A first cell of -3 with size 5 ends at 2 and leaves
        // cells 0 and 1; 126 with size 4 ends at 130 and is cut to 128, leaving 126 and 127.
        std::int64_t end = 0;
        // When the sum does not fit, the sign of the size tells which end was passed. With a
        // positive size the end becomes 128; a first cell that far out is itself cut to 128, so
        // the range is empty.
        if (__builtin_add_overflow(first, size, &end)) end = size > 0 ? 128 : 0;
        const std::int64_t low = std::clamp<std::int64_t>(first, 0, 128);
        // The end is clamped from low upward, so it can never lie before the start: a first cell
        // of 200 gives 128..128, an empty range.
        return std::pair{low, std::clamp<std::int64_t>(end, low, 128)};
    };
    const auto [x_low, x_end] = cut(x0, w);
    const auto [y_low, y_end] = cut(y0, h);
    std::uint64_t count = 0;
    for (std::int64_t y = y_low; y < y_end; ++y)
        for (std::int64_t x = x_low; x < x_end; ++x) {
            for (int i = 0; i < 12; ++i) {
                // The comparison is made in 64 bits, so a large level from a script cannot wrap
                // onto a real one.
                if (level && *level != i) continue;
                // The casts lose nothing, as both coordinates are within 0..127 after the cut.
                const std::uint8_t piece = network.layers.track_byte(static_cast<int>(x), static_cast<int>(y), i);
                if (piece == 255) continue;
                ++count;
                listing += fmt::format(" ({}, {}) level {} piece {};", x, y, i, piece);
            }
        }
    return count;
}

// Collects the station of each diagram row in row order, repeats included. The diagram is worked
// out from the state's present hour and sub_tick, so the list describes this moment. Both the
// description and the "stops" check take their list from here.
std::vector<int> schedule_stops(const sim::transport::Network& network, const sim::GameState& state, unsigned slot) {
    std::vector<int> stops;
    for (const sim::transport::DiagramRow& row :
         sim::transport::schedule_diagram(network, state.hour, state.sub_tick, slot).rows)
        stops.push_back(row.station);
    return stops;
}

// One line with all that a vehicle check can look at, used by the vehicle query and added to the
// message of a failed vehicle check. The slot must be valid; both callers test 0..61 first.
std::string vehicle_description(const sim::transport::Network& network, const sim::GameState& state, unsigned slot) {
    const sim::transport::Vehicle& v = network.vehicles.at(slot);
    // Model 0 marks a slot without a vehicle, so its other fields are not reported.
    if (v.model == 0) return fmt::format("vehicle {}: empty slot", slot);
    std::string stops;
    for (const int stop : schedule_stops(network, state, slot))
        stops += fmt::format(" {}", stop);
    // The flags are shown whole in hexadecimal and then bit by bit: 0x09 is 8 + 1, so on_map and
    // outside are true, reversed and freight false. The level is the low four bits of level_dir:
    // 0x35 gives level 5.
    return fmt::format("vehicle {}: model {} flags {:#04x} (on_map {} outside {} reversed {} freight {}) head ({}, {}, "
                       "level {}) cars {} load {} countdown {} last stop ({}, {}) state {} station {} stops [{} ]",
                       slot, v.model, v.flags, word(v.flags & 1), word(v.flags & 8), word(v.flags & 16),
                       word(v.flags & 32), v.cars[0].x, v.cars[0].y, v.cars[0].level_dir & 15, v.car_count, v.load,
                       v.dwell, v.last_stop_x, v.last_stop_y, v.state, v.stop_data, stops);
}

// Returns an empty string on success and the error text otherwise. Each verb reads its fields,
// asks check_keys, tests the ranges and only then acts, so a step refused by these checks has
// changed nothing. Keep that order when adding a verb.
std::string ScriptSteps::control_step(GameScriptRunner& r, StepFields& f, std::string_view verb) {
    GameApp& game = r.game_;
    if (verb == "frames") {
        const std::int64_t n = f.integer("n", true).value_or(0);
        if (std::string error = f.check_keys(); !error.empty()) return error;
        if (n < 0 || n > max_script_frames) return fmt::format("\"n\" must be 0..{}", max_script_frames);
        // No frame runs inside this call. An entry without a step is queued with the frame count,
        // and control goes back to the runner.
        r.enqueue(std::nullopt, static_cast<std::uint32_t>(n));
        return {};
    }
    if (verb == "wait_days") {
        const std::int64_t n = f.integer("n", true).value_or(0);
        if (std::string error = f.check_keys(); !error.empty()) return error;
        if (n < 0 || n > max_script_days) return fmt::format("\"n\" must be 0..{}", max_script_days);
        // Days are counted on the game's date, so a wait without a session has no date to start
        // from.
        if (!game.session) return "no game is running";
        // These three belong together: the number of days, a fresh frame count and today's date as
        // the starting point. Leaving one out would let an earlier wait's values run into this
        // one.
        r.wait_days_ = static_cast<std::int32_t>(n);
        r.day_wait_frames_ = 0;
        r.last_date_ = script_date_key(game);
        return {};
    }
    if (verb == "speed") {
        const std::int64_t value = f.integer("value", true).value_or(0);
        if (std::string error = f.check_keys(); !error.empty()) return error;
        if (value < 0 || value > 99) return "\"value\" must be 0..99";
        game.set_speed(static_cast<int>(value));
        return {};
    }
    if (verb == "press") {
        const std::int64_t code = f.integer("code", true).value_or(0);
        if (std::string error = f.check_keys(); !error.empty()) return error;
        // The range is tested on the 64-bit value, before the cast to 16 bits: 65537 is refused
        // rather than turned into code 1. Code 0 is refused as well.
        if (code < 1 || code > 65535) return "\"code\" must be an event code 1..65535";
        game.press(static_cast<std::uint16_t>(code));
        // A frame is queued behind the event, as it is after opening a window, saving and loading.
        r.enqueue(std::nullopt, 1);
        return {};
    }
    if (verb == "open_window") {
        const std::string name = f.text("name", true).value_or("");
        if (std::string error = f.check_keys(); !error.empty()) return error;
        // The name comes from the script, so it goes through log::printable before it enters a
        // message.
        if (!open_by_name(game, name)) return fmt::format("window \"{}\" cannot be opened", log::printable(name, 128));
        r.enqueue(std::nullopt, 1);
        return {};
    }
    if (verb == "shot") {
        const std::string file = f.text("file", true).value_or("");
        const bool window = f.flag("window").value_or(false);
        if (std::string error = f.check_keys(); !error.empty()) return error;
        if (file.empty()) return "\"file\" must name a file";
        // The host takes the picture, and its answer is passed on unchanged as the result of the
        // step.
        return r.host_.shot(utf8_path(file), window);
    }
    if (verb == "save" || verb == "load") {
        const std::int64_t slot = f.integer("slot", true).value_or(0);
        if (std::string error = f.check_keys(); !error.empty()) return error;
        // Scripts keep to the ten slots every mode offers, also where the game takes more.
        if (slot < 1 || slot > script_slots) return "\"slot\" must be 1..10";
        // Both operations report only success or failure here; the reason is left to the log, to
        // which the message points. No frame is queued after a failure.
        const bool done = verb == "save" ? game.save_slot(static_cast<std::uint32_t>(slot), "")
                                         : game.load_slot(static_cast<int>(slot));
        if (!done) return fmt::format("{} of slot {} failed (see the log)", verb, slot);
        r.enqueue(std::nullopt, 1);
        return {};
    }
    // "mark"
    if (std::string error = f.check_keys(); !error.empty()) return error;
    // The verb is not tested at this point: whatever matched nothing above is treated as "mark". A
    // new verb needs its branch before this line.
    if (!game.session) return "no game is running";
    // Remembers the present cash for later "cash_delta" and "cash_change" checks. A second mark
    // replaces the first, and those checks leave it in place, so several of them can measure from
    // the same mark.
    r.mark_ = game.session->simulation().state.cash;
    return {};
}

// Only reads the game and writes what it finds to the log. The result is empty unless the query
// itself is wrong, so a query never fails because of the values it finds.
std::string ScriptSteps::query_step(GameScriptRunner& r, StepFields& f) {
    const GameApp& game = r.game_;
    // The fields of all four kinds are read before the kind is looked at. Which of them a kind
    // cannot do without is tested in its own branch.
    const std::string of = f.text("of", true).value_or("");
    const std::int64_t view = f.integer("view").value_or(0);
    const std::optional<std::int64_t> cx = f.integer("cell_x"), cy = f.integer("cell_y");
    const std::optional<std::int64_t> level = f.integer("level"), slot = f.integer("slot");
    const std::int64_t w = f.integer("w").value_or(1), h = f.integer("h").value_or(1);
    if (std::string error = f.check_keys(); !error.empty()) return error;
    // The size and view limits hold for each kind of query, also for those that make no use of
    // them. 128 is the full width and height of the map.
    if (w < 1 || w > 128 || h < 1 || h > 128) return "\"w\" and \"h\" must be 1..128";
    const int count = map_view_count(game);
    if (view < 0 || view >= count) return fmt::format("view {}: only {} map view(s) are shown", view, count);
    const sim::transport::Network* network = network_of(game);
    if (of == "camera") {
        VLM_LOG("game_script", info, "{}", camera_line(game, static_cast<int>(view)));
        return {};
    }
    if (of == "vehicle") {
        if (!network) return "no game with a transport model is running";
        // The slot is tested before it is cast to unsigned, where -1 would become a huge index.
        if (!slot || *slot < 0 || *slot > 61) return "a vehicle query needs \"slot\" 0..61";
        VLM_LOG("game_script", info, "{}",
                vehicle_description(*network, game.session->simulation().state, static_cast<unsigned>(*slot)));
        return {};
    }
    if (of == "pieces") {
        if (!network) return "no game with a transport model is running";
        if (!cx || !cy) return "a pieces query needs \"cell_x\" and \"cell_y\" (the first map cell)";
        std::string listing;
        // The first cell may lie off the map; count_pieces cuts the area, while the logged line
        // still shows the area as it was asked for.
        const std::uint64_t n = count_pieces(*network, *cx, *cy, w, h, level, listing);
        VLM_LOG("game_script", info, "pieces in {}x{} cells from ({}, {}): {}{}", w, h, *cx, *cy, n, listing);
        return {};
    }
    if (of == "cell") {
        if (!cx || !cy) return "a cell query needs \"cell_x\" and \"cell_y\"";
        // Pixel and visibility are separate answers: a cell outside the view is logged with its
        // pixel too, and is not an error.
        ScriptPixel pixel;
        bool inside = false;
        if (std::string error = cell_pixel(game, *cx, *cy, level, view, &inside, pixel); !error.empty()) return error;
        std::string details;
        // The ground details need the transport model, but the pixel does not. Without a network
        // the line is logged with no details.
        if (network) {
            const int x = static_cast<int>(*cx), y = static_cast<int>(*cy);
            // The mh layer is stored row by row, 128 cells to a row: cell (5, 2) is at 2 * 128 + 5
            // = 261. The shift drops the low six bits, so a value of 0xC5 is logged as flags 3.
            details = fmt::format(" water {} height {} ground_level {} ground {} flags {}",
                                  word(is_water_cell(*network, x, y)), network->layers.top_corner_height(x, y),
                                  network->layers.ground_level(x, y), network->layers.catalogue_index(x, y),
                                  network->layers.mh[static_cast<std::size_t>(y * 128 + x)] >> 6);
        }
        VLM_LOG("game_script", info, "cell ({}, {}) in view {}: canvas pixel ({}, {}) {}{}", *cx, *cy, view, pixel.x,
                pixel.y, inside ? "visible" : "outside the view", details);
        return {};
    }
    return fmt::format("\"of\" is camera, cell, vehicle or pieces, not \"{}\"", log::printable(of, 64));
}

// Checks each field the step gives and stops at the first that does not hold, returning its text;
// an empty result means all held. A field left out is an empty optional and is not checked.
// Nothing in the game is changed.
std::string ScriptSteps::expect_step(GameScriptRunner& r, StepFields& f) {
    const GameApp& game = r.game_;
    const auto i = [&](std::string_view key) { return f.integer(key); };
    const auto b = [&](std::string_view key) { return f.flag(key); };
    const auto s = [&](std::string_view key) { return f.text(key); };
    const std::optional<std::int64_t> cash = i("cash");
    std::optional<std::string> cash_change = s("cash_change");
    // Read without a fixed kind, because it may be a number or an object. "value" is fetched the
    // same way for its number or true/false, and "stops" is tested for being an array where it is
    // used.
    const formats::Json* cash_delta = f.get("cash_delta", std::nullopt);
    const std::optional<std::int64_t> camera_x = i("camera_x"), camera_y = i("camera_y"), zoom = i("zoom"),
                                      magnify = i("magnify"), picked = i("picked_view");
    const std::int64_t view = i("view").value_or(0);
    const std::optional<std::int64_t> cell_x = i("cell_x"), cell_y = i("cell_y"), pixel_x = i("pixel_x"),
                                      pixel_y = i("pixel_y");
    const std::optional<bool> visible = b("visible"), water = b("water");
    const std::optional<std::int64_t> height = i("height"), ground_level = i("ground_level"), ground = i("ground"),
                                      x = i("x"), y = i("y"), level = i("level"), piece = i("piece"),
                                      piece_not = i("piece_not"), sprite = i("sprite"), sprite_not = i("sprite_not");
    const std::optional<std::string> window = s("window");
    std::optional<std::string> rule = s("rule");
    const formats::Json* value = f.get("value", std::nullopt);
    const std::optional<std::int64_t> speed = i("speed"), views = i("views");
    const std::optional<bool> fast_forward = b("fast_forward");
    const std::optional<std::int64_t> turbo = i("turbo");
    std::optional<std::string> screen = s("screen");
    const std::optional<std::int64_t> year = i("year"), month = i("month"), day = i("day");
    const std::optional<bool> message_open = b("message_open");
    const std::optional<std::int64_t> vehicle = i("vehicle"), model = i("model");
    const std::optional<bool> on_map = b("on_map"), outside = b("outside"), reversed = b("reversed");
    const std::optional<std::int64_t> head_x = i("head_x"), head_y = i("head_y"), head_level = i("head_level"),
                                      cars = i("cars"), load = i("load"), countdown = i("countdown"),
                                      last_x = i("last_x"), last_y = i("last_y"), vehicle_state = i("vehicle_state"),
                                      vehicle_station = i("vehicle_station");
    const formats::Json* stops = f.get("stops", std::nullopt);
    const std::optional<std::int64_t> pieces = i("pieces"), pieces_min = i("pieces_min");
    const std::int64_t w = i("w").value_or(1), h = i("h").value_or(1);
    if (std::string error = f.check_keys(); !error.empty()) return error;
    // An empty text in these three counts as not given. "window" is not among them: an empty name
    // there is a real check, which holds when no window is open.
    if (cash_change && cash_change->empty()) cash_change.reset();
    if (rule && rule->empty()) rule.reset();
    if (screen && screen->empty()) screen.reset();

    // These tests ask whether a key was given, not for its value: "on_map": false and "load": 0
    // count as given.
    const bool vehicle_keys = model || on_map || outside || reversed || head_x || head_y || head_level || cars ||
                              load || countdown || last_x || last_y || vehicle_state || vehicle_station || stops;
    if (vehicle_keys && !vehicle) return "a vehicle check needs \"vehicle\" (the slot 0..61)";
    // Checks further down use game.session without testing it again, so a new check that reads the
    // session must be added to this list. The single vehicle fields are covered by "vehicle",
    // which the line above makes them require.
    const bool needs_game = cash || cash_delta || cash_change || piece || piece_not || sprite || sprite_not || water ||
                            height || ground_level || ground || vehicle || pieces || pieces_min || pixel_x || pixel_y ||
                            visible || rule || year || month || day;
    if (needs_game && !game.session) return "no game is running";
    const int count = map_view_count(game);
    // Tested even when no view is named, since view 0 is then meant. It must come before
    // view_viewport, and it keeps the cast to int within range.
    if (view < 0 || view >= count) return fmt::format("view {}: only {} map view(s) are shown", view, count);
    const render::MapViewport viewport = game.view_viewport(static_cast<int>(view));
    if (camera_x)
        if (std::string e = differs("camera_x", *camera_x, viewport.cell_x); !e.empty()) return e;
    if (camera_y)
        if (std::string e = differs("camera_y", *camera_y, viewport.cell_y); !e.empty()) return e;
    if (zoom)
        if (std::string e = differs("zoom", *zoom, game.main_zoom.mode); !e.empty()) return e;
    if (magnify)
        if (std::string e = differs("magnify", *magnify, magnification(game)); !e.empty()) return e;
    if (picked)
        if (std::string e = differs("picked_view", *picked, game.picked_view()); !e.empty()) return e;

    // The cell is given by "cell_x" and "cell_y" here; "x" and "y" belong to the ground, piece and
    // area checks. One step can thus check the pixel of one cell and the contents of another.
    if (pixel_x || pixel_y || visible) {
        if (!cell_x || !cell_y)
            return "a pixel check needs \"cell_x\" and \"cell_y\" (and optional \"level\", \"view\")";
        ScriptPixel pixel;
        bool inside = false;
        if (std::string e = cell_pixel(game, *cell_x, *cell_y, level, view, &inside, pixel); !e.empty()) return e;
        const std::string name = fmt::format("cell ({}, {}) in view {}", *cell_x, *cell_y, view);
        if (pixel_x)
            if (std::string e = differs(name + " pixel_x", *pixel_x, pixel.x); !e.empty()) return e;
        if (pixel_y)
            if (std::string e = differs(name + " pixel_y", *pixel_y, pixel.y); !e.empty()) return e;
        if (visible && *visible != inside)
            return fmt::format("expected {} visible {}, it is {} (pixel {}, {})", name, word(*visible), word(inside),
                               pixel.x, pixel.y);
    }

    // The 0 is never compared: each cash check is in needs_game, so without a session the step has
    // already ended.
    const std::int64_t now = game.session ? game.session->simulation().state.cash : 0;
    if (cash_delta) {
        if (!r.mark_) return "\"cash_delta\" needs a {\"do\":\"mark\"} step before";
        // An absent bound stays empty and is not tested. A plain number sets both, which makes the
        // check exact.
        std::optional<std::int64_t> low, high;
        if (cash_delta->is_number()) {
            std::int64_t exact = 0;
            if (std::string e = script_whole_number(*cash_delta, "cash_delta", exact); !e.empty()) return e;
            low = high = exact;
        } else if (cash_delta->is_object()) {
            // Unknown names are refused before the bounds are read; otherwise a misspelt "max"
            // beside a good "min" would drop half of the check unnoticed.
            for (const std::string& key : cash_delta->keys())
                if (key != "min" && key != "max")
                    return fmt::format("\"cash_delta\": unknown field \"{}\" (min, max)", log::printable(key, 64));
            const formats::Json* min = cash_delta->find("min");
            const formats::Json* max = cash_delta->find("max");
            if ((min && !min->is_number()) || (max && !max->is_number()))
                return "\"cash_delta\": min and max are numbers";
            if (!min && !max) return "\"cash_delta\" needs \"min\" and/or \"max\"";
            std::int64_t bound = 0;
            if (min) {
                if (std::string e = script_whole_number(*min, "cash_delta.min", bound); !e.empty()) return e;
                low = bound;
            }
            if (max) {
                if (std::string e = script_whole_number(*max, "cash_delta.max", bound); !e.empty()) return e;
                high = bound;
            }
        } else {
            return "\"cash_delta\" is a number (exact) or {\"min\":..,\"max\":..}";
        }
        // Saturating: a mark and a cash at opposite ends of 64 bits differ by more than 64 bits hold.
        std::int64_t change = 0;
        // On overflow the order of the two amounts gives the direction: a mark of INT64_MIN and a
        // cash of 1 become a change of INT64_MAX.
        if (__builtin_sub_overflow(now, *r.mark_, &change)) change = now < *r.mark_ ? INT64_MIN : INT64_MAX;
        // Both bounds are inclusive. With a mark of 1000 and a cash of 700 the change is -300:
        // {"max": -100} holds, while {"min": -200} fails and is reported as -200..-, the dash
        // being the open end.
        if ((low && change < *low) || (high && change > *high)) {
            const auto bound = [](std::optional<std::int64_t> v) { return v ? std::to_string(*v) : std::string("-"); };
            return fmt::format("expected a cash change of {}..{}, it was {} ({} -> {})", bound(low), bound(high),
                               change, *r.mark_, now);
        }
    }
    if (cash)
        if (std::string e = differs("cash", *cash, now); !e.empty()) return e;
    if (cash_change) {
        if (*cash_change != "decrease" && *cash_change != "increase" && *cash_change != "none")
            return fmt::format("\"cash_change\" is decrease, increase or none, not \"{}\"",
                               log::printable(*cash_change, 64));
        if (!r.mark_) return "\"cash_change\" needs a {\"do\":\"mark\"} step before";
        // The amounts are compared directly, with no subtraction that could overflow. Equal
        // amounts are "none", even if cash moved in between and came back.
        const std::string_view went = now < *r.mark_ ? "decrease" : now > *r.mark_ ? "increase" : "none";
        if (went != *cash_change)
            return fmt::format("expected cash to {}, it went {} -> {} ({})", *cash_change, *r.mark_, now, went);
    }

    const sim::transport::Network* network = network_of(game);
    // A session can run without a network, so needs_game does not cover this case and each block
    // below tests the pointer itself.
    constexpr std::string_view no_model = "the game has no transport model (no executable tables)";
    if (water || height || ground_level || ground) {
        if (!x || !y) return "a cell check needs \"x\" and \"y\"";
        if (!network) return std::string(no_model);
        // Must come before the casts and the layer reads, which take the coordinates as they are.
        if (!in_map(*x, *y)) return fmt::format("cell ({}, {}) is outside the map", *x, *y);
        const int cx = static_cast<int>(*x), cy = static_cast<int>(*y);
        const std::string name = fmt::format("cell ({}, {})", cx, cy);
        // A mismatch between two flags means the found one is the opposite of the wanted one, so
        // the message can print !*water without a second search.
        if (water && *water != is_water_cell(*network, cx, cy))
            return fmt::format("{}: expected water {}, it is {}", name, word(*water), word(!*water));
        if (height)
            if (std::string e = differs(name + " height", *height, network->layers.top_corner_height(cx, cy));
                !e.empty())
                return e;
        if (ground_level)
            if (std::string e = differs(name + " ground_level", *ground_level, network->layers.ground_level(cx, cy));
                !e.empty())
                return e;
        if (ground)
            if (std::string e = differs(name + " ground", *ground, network->layers.catalogue_index(cx, cy)); !e.empty())
                return e;
    }
    if (piece || piece_not || sprite || sprite_not) {
        // A piece check looks at a single level and so requires it, unlike the area check below,
        // where a missing level means all of them.
        if (!x || !y || !level) return "a cell check needs \"x\", \"y\" and \"level\"";
        if (!network) return std::string(no_model);
        if (!in_map(*x, *y)) return fmt::format("cell ({}, {}) is outside the map", *x, *y);
        const int cx = static_cast<int>(*x), cy = static_cast<int>(*y);
        const std::string name = fmt::format("cell ({}, {}) level {}", cx, cy, *level);
        // The level is not refused when it is out of range; it reads as 255. At level 13 "piece":
        // 255 holds, while the sprite is really read.
        const std::uint8_t have_piece = track_byte_at(*network, cx, cy, *level);
        const std::uint8_t have_sprite = catalogue_byte_at(*network, cx, cy, *level);
        // The byte is widened, not the wanted number narrowed: an expected 300 differs from a
        // found 44, although both have the same low eight bits.
        if (piece && *piece != have_piece)
            return fmt::format("{}: expected piece {}, it is {}", name, *piece, have_piece);
        if (piece_not && *piece_not == have_piece)
            return fmt::format("{}: the piece is {}, which was not expected", name, have_piece);
        if (sprite && *sprite != have_sprite)
            return fmt::format("{}: expected sprite {}, it is {}", name, *sprite, have_sprite);
        if (sprite_not && *sprite_not == have_sprite)
            return fmt::format("{}: the sprite is {}, which was not expected", name, have_sprite);
    }
    if (vehicle) {
        if (!network) return std::string(no_model);
        // Tested even if "vehicle" is the only vehicle key, before the cast to unsigned and the
        // lookup.
        if (*vehicle < 0 || *vehicle > 61) return fmt::format("vehicle slot {} is outside 0..61", *vehicle);
        const unsigned slot = static_cast<unsigned>(*vehicle);
        const sim::GameState& state = game.session->simulation().state;
        const sim::transport::Vehicle& v = network->vehicles.at(slot);
        const std::string name = fmt::format("vehicle {}", slot);
        // Holds the first mismatch. Once it is set, the two helpers below do nothing more, so the
        // order of the calls decides which field is reported.
        std::string difference;
        const auto number = [&](std::string_view field, const std::optional<std::int64_t>& want, std::int64_t have) {
            if (difference.empty() && want) difference = differs(fmt::format("{} {}", name, field), *want, have);
        };
        const auto flag = [&](std::string_view field, const std::optional<bool>& want, bool have) {
            if (difference.empty() && want && *want != have)
                difference = fmt::format("expected {} {} {}, it is {}", name, field, word(*want), word(have));
        };
        number("model", model, v.model);
        // Each masked bit turns into a bool on the way in, so 8 and 16 arrive as true and compare
        // properly with the script's flag.
        flag("on_map", on_map, v.flags & 1);
        flag("outside", outside, v.flags & 8);
        flag("reversed", reversed, v.flags & 16);
        number("head_x", head_x, v.cars[0].x);
        number("head_y", head_y, v.cars[0].y);
        number("head_level", head_level, v.cars[0].level_dir & 15);
        number("cars", cars, v.car_count);
        number("load", load, v.load);
        number("countdown", countdown, v.dwell);
        number("last_x", last_x, v.last_stop_x);
        number("last_y", last_y, v.last_stop_y);
        number("state", vehicle_state, v.state);
        number("station", vehicle_station, v.stop_data);
        // The whole vehicle is added to the message, so one failed run shows its other fields as
        // well.
        if (!difference.empty()) return fmt::format("{} [{}]", difference, vehicle_description(*network, state, slot));
        if (stops) {
            if (!stops->is_array()) return "\"stops\" is an array of station numbers";
            std::vector<int> want;
            for (const formats::Json& item : stops->items()) {
                std::int64_t stop = 0;
                if (std::string e = script_whole_number(item, "stops", stop); !e.empty()) return e;
                want.push_back(static_cast<int>(stop));
            }
            // Order, length and repeats all count: [3, 7] does not match [7, 3] or [3, 7, 7]. An
            // empty array expects a schedule without stops.
            if (want != schedule_stops(*network, state, slot))
                return fmt::format("{}: the schedule's stops differ [{}]", name,
                                   vehicle_description(*network, state, slot));
        }
    }
    if (pieces || pieces_min) {
        if (!x || !y) return "a pieces check needs \"x\" and \"y\" (the first map cell; \"w\", \"h\" size the area)";
        if (!network) return std::string(no_model);
        // The size is checked only when pieces are counted. The first cell needs no check, because
        // count_pieces cuts the area to the map.
        if (w < 1 || w > 128 || h < 1 || h > 128) return "\"w\" and \"h\" must be 1..128";
        std::string listing;
        const std::uint64_t n = count_pieces(*network, *x, *y, w, h, level, listing);
        const std::string name = fmt::format("pieces in {}x{} cells from ({}, {})", w, h, *x, *y);
        // The cast cannot overflow, as the map holds at most 128 * 128 * 12 = 196608 pieces.
        // "pieces": 0 expects an empty area.
        if (pieces && static_cast<std::int64_t>(n) != *pieces)
            return fmt::format("expected {} {}, there are {}:{}", *pieces, name, n, listing);
        if (pieces_min && static_cast<std::int64_t>(n) < *pieces_min)
            return fmt::format("expected at least {} {}, there are {}:{}", *pieces_min, name, n, listing);
    }
    // Needs no session, so it also works on the title screen.
    if (window && *window != open_window_name(game))
        return fmt::format("expected window \"{}\", the open window is \"{}\"", log::printable(*window, 64),
                           open_window_name(game));
    if (rule) {
        const sim::OptionInfo* option = sim::find_option(*rule);
        if (!option) return fmt::format("unknown rule \"{}\"", log::printable(*rule, 64));
        if (!value) return "a rule check needs \"value\"";
        const sim::RuleOptions& rules = game.session->simulation().rules;
        // Switches and numbers are brought to one 64-bit number, a switch being 1 or 0.
        const std::int64_t have =
            option->is_switch() ? (sim::option_switch(rules, *option) ? 1 : 0) : sim::option_number(rules, *option);
        // true and false become 1 and 0, so a switch can be expected as true or as 1. Anything but
        // a bool has to pass script_whole_number.
        std::int64_t want = value->is_bool() ? (value->flag() ? 1 : 0) : 0;
        if (!value->is_bool())
            if (std::string e = script_whole_number(*value, "value", want); !e.empty()) return e;
        if (want != have) return fmt::format("expected rule {} = {}, it is {}", *rule, want, have);
    }
    if (speed)
        if (std::string e = differs("speed", *speed, game.game_speed); !e.empty()) return e;
    if (views)
        if (std::string e = differs("views", *views, count); !e.empty()) return e;
    if (fast_forward && *fast_forward != game.fast_forward)
        return fmt::format("expected fast_forward {}, it is {}", word(*fast_forward), word(game.fast_forward));
    if (turbo)
        if (std::string e = differs("turbo", *turbo, game.turbo_step); !e.empty()) return e;
    if (screen) {
        if (*screen != "title" && *screen != "map") return "\"screen\" is title or map";
        // Only kind 1 is the map; any other kind is reported as the title.
        const std::string_view shown = game.screen_kind == 1 ? "map" : "title";
        if (*screen != shown) return fmt::format("expected the {} screen, it is the {} screen", *screen, shown);
    }
    // The parts of the date are checked independently, so a script can ask for the month alone.
    if (year || month || day) {
        const sim::GameState& state = game.session->simulation().state;
        if (year)
            if (std::string e = differs("year", *year, state.year); !e.empty()) return e;
        if (month)
            if (std::string e = differs("month", *month, state.month); !e.empty()) return e;
        if (day)
            if (std::string e = differs("day", *day, state.day); !e.empty()) return e;
    }
    if (message_open) {
        // An open message is recognised by the state of the title flow, not by the window stack,
        // so this check and "window" are independent.
        const bool open = game.title_flow.state == ui::FlowState::message;
        if (*message_open != open)
            return fmt::format("expected message_open {}, it is {}", word(*message_open), word(open));
    }
    // Each given check held. A step that gives none gets here too and passes.
    return {};
}

} // namespace vlm::app
