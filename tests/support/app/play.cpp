/*
 * Plays a script against a game without a window and prints what the game says, ending with a hash
 * of its state. play_command builds the game, the context around it and a Player, then hands each
 * non-empty line of the script to run_step, which reads it as a JSON object with one member and
 * acts on that member's name. Input steps go through the Player, which runs the window passes and
 * prints the lines added to the context's said list since its last flush. A malformed step throws
 * and ends the run, while bad arguments return through usage().
 */
#include "play.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/question.hpp>
#include <vlm/app/text_input.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/json.hpp>
#include <vlm/save/journal.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/ui/hit_list.hpp>

#include "headless_context.hpp"
#include "session_rows.hpp"
#include "twin_game.hpp"

namespace vlm::test {

namespace {

using formats::Json;

// A key step and each frame run this many passes. A pointer step runs one pass for each change of
// the pointer or its buttons.
constexpr int window_passes = 8;

void out(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

int usage() {
    std::fputs("usage: app_probe play --game FILES --map NAME [--modern] [--cash N] [--journal J] [--canvas WxH] "
               "[--user-dir U] "
               "[--save SLOT] STEPS\n",
               stderr);
    // 2 stands for bad arguments, apart from the 1 that play_command returns for an unreadable
    // script or a failed save.
    return 2;
}

/// Sets the settings key (at the top of velmora.json or in one of its groups) to a value of the
/// kind the file writes there, read back as the file would be; an error text, empty on success.
std::string set_setting(app::Settings& settings, const std::string& key, const Json& value) {
    // The change is made on the settings' text form, so a key is known here exactly when the
    // settings write it.
    Json root = Json::parse(app::settings_text(settings));
    // Three outcomes: nullopt when this object lacks the key or the key names a group, a text when
    // the value is of the wrong kind, and an empty string when the value was set.
    const auto set_in = [&](Json& object) -> std::optional<std::string> {
        const Json* old = object.find(key);
        if (old == nullptr || old->is_object()) return std::nullopt;
        if (old->kind() != value.kind()) return fmt::format("the settings write '{}' as {}", key, old->dump());
        object.set(key, value);
        return std::string();
    };
    // The top level is tried first, so a key there wins over one of the same name in a group.
    // Among groups the first that has the key wins.
    std::optional<std::string> done = set_in(root);
    for (std::size_t i = 0; !done && i < root.keys().size(); ++i) {
        if (!root.items()[i].is_object()) continue;
        // The group is a copy; it is put back into the root only when the value was really set.
        Json group = root.items()[i];
        done = set_in(group);
        if (done && done->empty()) root.set(root.keys()[i], std::move(group));
    }
    if (!done) return fmt::format("'{}' is no key of the settings", key);
    if (!done->empty()) return *done;
    // A Classic run is no setting of the file.
    const bool classic = settings.modern.classic;
    bool found = false;
    // This replaces the whole settings object, which is why the classic flag had to be saved
    // before and is put back after.
    settings = app::settings_from_text(root.dump(), "the play's settings", found);
    settings.modern.classic = classic;
    return {};
}

// Takes whole numbers in the 32-bit range. The fallback INT64_MIN lies outside that range, so a
// value that yields it ends in the same error as one too large.
std::int32_t number(const Json& value, const std::string& line) {
    const std::int64_t n = value.as_int(INT64_MIN);
    if (n < INT32_MIN || n > INT32_MAX) throw std::runtime_error("not a number in step: " + line);
    return static_cast<std::int32_t>(n);
}

// Elements past the second are ignored: [3, 4, 9] gives the point (3, 4).
render::Point point(const Json& value, const std::string& line) {
    if (!value.is_array() || value.items().size() < 2) throw std::runtime_error("expected [x, y] in step: " + line);
    return {number(value.items()[0], line), number(value.items()[1], line)};
}

/// Runs the windows for a frame's passes and prints what the game said meanwhile.
class Player {
public:
    // The baseline is read from the network as it stands when the player is built, so build it
    // before the first step runs. The context is held by reference and has to outlive the player.
    explicit Player(HeadlessContext& ctx, app::GameSession& game)
        : day_baseline(counter_values(game.network())), ctx_(ctx) {}

    /// The counters at the last daily row, from the start of the game on, as the map run counts.
    std::vector<std::uint64_t> day_baseline;

    void passes(int count) {
        for (int i = 0; i < count; ++i)
            ctx_.manager.update(ctx_);
        // Printing follows the last pass, so the lines of all the passes come out together, in the
        // order they were said.
        flush();
    }
    /// One frame of the map screen: fast forward polls its input first (the key waiting for it),
    /// then the windows run their passes.
    void frame() {
        app::GameApp& screen = ctx_.game_app;
        // Polled in each frame, fast forward or not; the wait_picture step relies on it.
        screen.poll_map_picture();
        if (screen.fast_forward) {
            const std::vector<const std::vector<ui::HitEntry>*> lists;
            // The exchange hands the waiting key out once and leaves 0 behind, so a second read
            // finds no key.
            screen.poll_fast_forward(
                [&](const std::vector<ui::HitEntry>&) { return std::exchange(fast_key_, std::uint16_t{0}); }, lists,
                ctx_.manager.has_modal());
        }
        passes(window_passes);
    }
    /// During fast forward a key waits for the next frame's poll instead of reaching the windows.
    bool hold_for_fast_forward(const ui::KeyInput& key) {
        // False tells the caller that the key is still its own to deliver to the windows.
        if (!ctx_.game_app.fast_forward) return false;
        fast_key_ = key.kind == ui::KeyKind::escape ? std::uint16_t{27} : std::uint16_t{key.character};
        // The frame runs at once, so the key is polled within its own step and not in some later
        // one.
        frame();
        return true;
    }
    // printed_ counts the lines already written: at 3 with five lines said, the lines at index 3
    // and 4 come out. This works only as long as said grows and is not cleared during a run.
    void flush() {
        for (; printed_ < ctx_.said.size(); ++printed_)
            out(ctx_.said[printed_] + "\n");
    }
    // An empty left leaves the left button as it is, so a move between a press and a release is a
    // drag with the button held.
    void pointer(render::Point at, std::optional<bool> left, bool right = false) {
        ui::InputRouter& input = ctx_.desktop()->input;
        input.move_to(at);
        if (left) input.set_button(false, *left);
        if (right) input.set_button(true, true);
        passes(1);
        // The right button goes up only after a pass has run with it down, and a second pass then
        // shows the windows the release. Without the pass between, they would see no click.
        if (right) {
            input.set_button(true, false);
            passes(1);
        }
    }

private:
    HeadlessContext& ctx_;
    std::size_t printed_ = 0;
    std::uint16_t fast_key_ = 0;
};

// A key is given as a number or a text. The codes 13, 27 and 8 become enter, escape and backspace,
// and other codes up to 255 pass as characters, so 106 and "j" make the same key. A longer text
// that names none of the three keys is an error.
ui::KeyInput key_of(const Json& value, const std::string& line) {
    ui::KeyInput key;
    key.kind = ui::KeyKind::character;
    if (value.is_number()) {
        const std::int32_t code = number(value, line);
        if (code == 13)
            key.kind = ui::KeyKind::enter;
        else if (code == 27)
            key.kind = ui::KeyKind::escape;
        else if (code == 8)
            key.kind = ui::KeyKind::backspace;
        else if (code >= 0 && code <= 255)
            key.character = static_cast<std::uint8_t>(code);
        else
            throw std::runtime_error("key code outside 0..255 in step: " + line);
        return key;
    }
    const std::string& text = value.text();
    if (text == "enter")
        key.kind = ui::KeyKind::enter;
    else if (text == "escape")
        key.kind = ui::KeyKind::escape;
    else if (text == "backspace")
        key.kind = ui::KeyKind::backspace;
    else if (text.size() == 1)
        key.character = static_cast<std::uint8_t>(text[0]);
    else
        throw std::runtime_error("unknown key in step: " + line);
    return key;
}

/// The centre of a window's hit area that gives the code, found by asking the hit test itself over
/// the screen (so grids and origin entries count as the input path counts them): the top modal
/// window's first, else the topmost other window's that holds the code.
struct CodePlace {
    render::Point at;
    // True when the place was found in the top modal window. The click_code step then clicks
    // there; otherwise it closes the modal windows and routes the code itself.
    bool modal = true;
};

// Scans the screen row by row from the top left and stops at the first pixel whose hit carries the
// code. An area 31 wide that starts at x 100 gives x 115. A code without any hit costs a hit test
// for each pixel of the canvas.
std::optional<render::Point> find_code(HeadlessContext& ctx, const app::GameWindow& window, std::uint32_t code) {
    std::vector<const std::vector<ui::HitEntry>*> lists;
    // Only pointers are collected, so the window's hit lists must stay in place until the scan is
    // over.
    for (const auto& hits : window.hit_lists())
        lists.push_back(&hits);
    const render::Size size = ctx.desktop()->canvas.framebuffer().size();
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x) {
            const ui::Hit hit = ui::find_hit(lists, {x, y}, window.origin);
            if (hit.found && hit.id == code) return render::Point{hit.x + hit.width / 2, hit.y + hit.height / 2};
        }
    return std::nullopt;
}

// Only the top one of the modal windows is searched; those below it are passed over. The other
// windows are tried from the top of the stack down.
CodePlace code_point(HeadlessContext& ctx, std::uint32_t code, const std::string& line) {
    if (const app::GameWindow* top = ctx.manager.top_modal())
        if (const auto at = find_code(ctx, *top, code)) return {*at, true};
    const auto& stack = ctx.manager.stack();
    // The holds_event check comes before find_code, which spares a scan of the whole screen for
    // windows that don't have the code.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (!it->window->is_modal() && std::ranges::any_of(it->window->hit_lists(), [&](const auto& hits) {
                return app::holds_event(hits, static_cast<std::uint16_t>(code));
            }))
            if (const auto at = find_code(ctx, *it->window, code)) return {*at, false};
    throw std::runtime_error(fmt::format("the open windows have no hit area for code {}: {}", code, line));
}

// The file is a text line with width and height, then one byte for each pixel. A 640 by 480 shot
// has the 8 bytes of "640 480" and its newline, then 307200 bytes of pixels.
void write_shot(const render::Framebuffer8& frame, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    const std::string head = fmt::format("{} {}\n", frame.width(), frame.height());
    file.write(head.data(), static_cast<std::streamsize>(head.size()));
    const auto pixels = frame.pixels();
    file.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    // A stream that failed to open or to write stays failed, so this one check covers the steps
    // above.
    if (!file) throw std::runtime_error("cannot write the shot " + path);
}

// A step looks like {"cell": [6, 15, "press"]}: the member's name picks the branch and its value
// is the argument. Branches that work through the player's passes print what was said themselves;
// others call flush, or leave the lines to the next flush.
void run_step(HeadlessContext& ctx, app::GameSession& game, Player& player, const std::string& line) {
    const Json step = Json::parse(line);
    if (!step.is_object() || step.keys().size() != 1) throw std::runtime_error("a step is one member: " + line);
    const std::string& kind = step.keys()[0];
    const Json& value = step.items()[0];
    ui::InputRouter& input = ctx.desktop()->input;
    if (kind == "open") {
        ctx.open_window(value.text());
        player.flush();
    } else if (kind == "move" || kind == "press" || kind == "release") {
        // A move passes no button state, a press passes true and a release false, all for the left
        // button.
        player.pointer(point(value, line), kind == "move" ? std::nullopt : std::optional<bool>(kind == "press"));
    } else if (kind == "right") {
        player.pointer(point(value, line), std::nullopt, true);
    } else if (kind == "cell") {
        if (!value.is_array() || value.items().size() != 3) throw std::runtime_error("expected [x, y, what]: " + line);
        // The place depends on what the main view shows, so a cell outside it needs a centre step
        // first.
        const auto at = ctx.cell_point(number(value.items()[0], line), number(value.items()[1], line));
        if (!at) throw std::runtime_error("the cell is not in the view: " + line);
        const std::string& what = value.items()[2].text();
        if (what != "move" && what != "press" && what != "release")
            throw std::runtime_error("move, press or release: " + line);
        player.pointer(*at, what == "move" ? std::nullopt : std::optional<bool>(what == "press"));
    } else if (kind == "click_code") {
        const std::int32_t code = number(value, line);
        if (code < 0 || code > 0xFFFF) throw std::runtime_error("code outside 0..65535: " + line);
        const CodePlace place = code_point(ctx, static_cast<std::uint32_t>(code), line);
        // In a modal window the click is a real one, with a pass for the press and another for the
        // release.
        if (place.modal) {
            player.pointer(place.at, true);
            player.pointer(place.at, false);
        } else {
            // A click on a panel beside the open windows: it replaces the modal windows above, as
            // choosing another tool from the panel does.
            player.pointer(place.at, std::nullopt);
            // This goes on until no modal window is left, one window at a time from the top.
            while (ctx.manager.has_modal())
                ctx.manager.close_top(ctx);
            // The pointer was only moved to the place, without a press, so the code is delivered
            // here directly.
            ctx.manager.route_event(ctx, static_cast<std::uint16_t>(code));
            player.flush();
        }
    } else if (kind == "centre") {
        const render::Point at = point(value, line);
        ctx.centre(at.x, at.y);
    } else if (kind == "hold") {
        // Each hold step starts from a new Held and replaces the last: ["ctrl"] after ["shift"]
        // leaves only ctrl down, and an empty list lets all the keys go.
        HeadlessContext::Held held;
        for (const Json& key : value.items()) {
            const std::string& name = key.text();
            if (name == "shift")
                held.shift = true;
            else if (name == "ctrl")
                held.ctrl = true;
            else if (name == "alt")
                held.alt = true;
            else
                throw std::runtime_error("hold shift, ctrl or alt: " + line);
        }
        ctx.held = held;
    } else if (kind == "setting") {
        if (!value.is_array() || value.items().size() != 2) throw std::runtime_error("expected [key, value]: " + line);
        // An empty text means the setting was made; any other text is the reason, which the error
        // puts before the step's line.
        if (const std::string error = set_setting(ctx.settings(), value.items()[0].text(), value.items()[1]);
            !error.empty())
            throw std::runtime_error(error + ": " + line);
    } else if (kind == "rule") {
        if (!value.is_array() || value.items().size() != 2) throw std::runtime_error("expected [key, value]: " + line);
        ctx.issue(sim::cmd::make_set_rule(value.items()[0].text(), number(value.items()[1], line)));
        player.flush();
    } else if (kind == "key") {
        const ui::KeyInput key = key_of(value, line);
        // The frame run for the held key takes the place of the passes below, and the key must not
        // reach the windows as well.
        if (player.hold_for_fast_forward(key)) return;
        input.push_key(key);
        player.passes(window_passes);
    } else if (kind == "frames") {
        const std::int32_t n = number(value, line);
        if (n < 0 || n > 100000) throw std::runtime_error("frames outside 0..100000: " + line);
        for (std::int32_t i = 0; i < n; ++i)
            player.frame();
    } else if (kind == "panel") {
        const std::int32_t code = number(value, line);
        if (code < 0 || code > 0xFFFF) throw std::runtime_error("code outside 0..65535: " + line);
        if (!ctx.game_app.panel_event(static_cast<std::uint16_t>(code))) out(fmt::format("panel {} not taken\n", code));
        // The panel event may leave a new layout pending. It is done before the next step, so that
        // later places and shots use the new layout, and the flag is cleared so that it is done
        // once.
        if (ctx.game_app.relayout_pending) {
            ctx.game_app.relayout();
            ctx.game_app.relayout_pending = false;
        }
        player.flush();
    } else if (kind == "wait_picture") {
        const std::int32_t ms = number(value, line);
        if (ms < 0 || ms > 600000) throw std::runtime_error("wait_picture outside 0..600000 ms: " + line);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Stops when the job is gone or the time is up, whichever is first; running out of time is
        // no error. Sleeping alone would not do, since the job is polled in frame().
        while (ctx.game_app.picture_job && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            player.frame();
        }
        // One more frame runs in either case, even with a wait of 0 ms.
        player.frame();
    } else if (kind == "picture_mode") {
        const std::int32_t mode = number(value, line);
        if (mode < 0 || mode > 3) throw std::runtime_error("picture mode outside 0..3: " + line);
        ctx.settings().modern.set_picture_mode(static_cast<std::uint8_t>(mode));
    } else if (kind == "view") {
        if (ctx.game_app.shot_view(value.text())) {
            // The main view's zoom, rotation and level are carried over to the context, so that
            // its map view agrees with the one just chosen.
            const app::MapViewRecord& main = ctx.game_app.views[0];
            ctx.set_map_view(0, {main.zoom, main.rotated, main.level});
        }
        player.flush();
    } else if (kind == "views") {
        const app::GameApp& screen = ctx.game_app;
        // Views that are not shown are left out but keep their number, so the printed numbers can
        // have gaps.
        for (int v = 0; v < 3; ++v) {
            if (!screen.view_shown(v)) continue;
            const render::Rect r = screen.view_rect(v);
            out(fmt::format("view {} {} {} {} {} {}\n", v, r.x, r.y, r.width, r.height,
                            screen.views[static_cast<std::size_t>(v)].stage));
        }
    } else if (kind == "question") {
        app::QuestionRequest request;
        for (const Json& text : value.items())
            request.lines.push_back(text.text());
        // The answer comes from a later key or click step, after this call has returned, so the
        // function captures nothing of this step.
        request.on_answer = [](bool yes) { out(yes ? "question answered yes\n" : "question answered no\n"); };
        // The request has to be in place before the window that asks it opens.
        app::request_question(std::move(request));
        ctx.open_window("question");
        player.flush();
    } else if (kind == "days" || kind == "hours") {
        const std::int32_t n = number(value, line);
        if (n < 0 || n > (kind == "days" ? 3650 : 3650 * 24))
            throw std::runtime_error(kind + " outside 0..3650 days: " + line);
        constexpr int ticks_an_hour = 312;
        // A day is 24 hours of 312 ticks, 7488 in all, so the longest run of 3650 days takes
        // 27331200 ticks.
        const std::int64_t hours = kind == "days" ? std::int64_t{n} * 24 : n;
        sim::Simulation& simulation = game.simulation();
        // Days print the map run's daily rows; the commands the windows issued are journaled
        // already, so only what the ticks run is printed.
        const bool rows = kind == "days";
        if (rows) out(day_row_heading);
        simulation.take_executed();
        // A reference, so the baseline carries on from one days step to the next: two steps of one
        // day count as one step of two days does.
        std::vector<std::uint64_t>& before = player.day_baseline;
        for (std::int64_t t = 0; t < hours * ticks_an_hour; ++t) {
            game.step();
            // An hours step leaves the baseline alone, so what happens in it counts toward the
            // first row of the next days step.
            if (!rows) continue;
            print_executed(simulation);
            // A row is printed when a new day starts, not when 24 hours have been run. A step of
            // one day begun at hour 5 prints its row at midnight and then runs on to hour 5.
            if (simulation.state.sub_tick == 0 && simulation.state.hour == 0) {
                const auto now = counter_values(game.network());
                print_day_row(simulation.state, now, before);
                before = now;
            }
        }
        // The ticks ran without any window pass, so the screen is brought up to date once, at the
        // end.
        ctx.redraw();
    } else if (kind == "text_input") {
        if (!value.is_array() || value.items().size() != 2) throw std::runtime_error("expected [text, max]: " + line);
        const std::int32_t max = number(value.items()[1], line);
        if (max < 0) throw std::runtime_error("a negative length: " + line);
        app::request_text_input(
            {{120, 143}, value.items()[0].text(), static_cast<std::size_t>(max), [](const std::string& text) {
                 // The answer is made printable first, so that control characters in it can't
                 // break up the output.
                 out(fmt::format("text input answered '{}'\n", log::printable(text)));
             }});
        ctx.open_window("text_input");
        player.flush();
    } else if (kind == "shot") {
        write_shot(ctx.shot(), value.text());
    } else {
        throw std::runtime_error("unknown step: " + line);
    }
}

} // namespace

// The first argument is skipped, as the command's own name. If days_seconds is given, the time
// spent in days and hours steps is added to what it already holds, so the caller sets its start
// value.
int play_command(const std::vector<std::string>& args, double* days_seconds) {
    std::optional<std::string> files, map, journal, steps, cash, canvas, save_slot, user_dir;
    bool modern = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option without its value matches no branch and, since it starts with two dashes, is
        // not taken for the steps file either, so it ends in usage(). So does a second bare
        // argument. Of a repeated option the last value counts.
        const bool has_value = i + 1 < args.size();
        if (a == "--modern")
            modern = true;
        else if (a == "--game" && has_value)
            files = args[++i];
        else if (a == "--map" && has_value)
            map = args[++i];
        else if (a == "--journal" && has_value)
            journal = args[++i];
        else if (a == "--cash" && has_value)
            cash = args[++i];
        else if (a == "--canvas" && has_value)
            canvas = args[++i];
        else if (a == "--user-dir" && has_value)
            user_dir = args[++i];
        else if (a == "--save" && has_value)
            save_slot = args[++i];
        else if (!steps && a.rfind("--", 0) != 0)
            steps = a;
        else
            return usage();
    }
    if (!files || !map || !steps) return usage();
    const std::filesystem::path folder = *files;
    // Both the game and the context are given these tables, the game by address, so they are
    // declared first and outlive both.
    const world::GameTables tables =
        world::read_exe_tables_from(formats::FileSource(folder / "_.EXE"), cli::test::sim_run_exe_builds());
    sim::RuleOptions rules;
    rules.modern = modern;
    std::uint32_t scenario = save::scenario_from_folder((folder / *map).string());
    // A folder that gives no number in the range of scenarios is played as scenario 1.
    if (scenario < save::first_scenario || scenario > save::last_scenario) scenario = 1;
    const auto game = app::GameSession::new_game(folder / *map, scenario, &tables, rules, {}, nullptr, nullptr, false);
    if (cash) {
        std::size_t used = 0;
        const long long value = std::stoll(*cash, &used);
        // The whole text has to be the number: "500x" stops after 3 of its 4 characters and is
        // refused.
        if (used != cash->size()) return usage();
        // This is written straight into the state and is no command, so the journal doesn't record
        // it. A replay of the journal has to start with the same cash.
        game->simulation().state.cash = value;
    }
    HeadlessContext ctx(folder, *game, tables, modern);
    if (user_dir) ctx.use_user_folder(*user_dir);
    if (canvas) {
        // For "800x600" the x is at 3, which gives 800 and 600. Without an x the height stays
        // empty and the check below refuses the text.
        const std::size_t by = canvas->find('x');
        const auto width = app::parse_whole_int(std::string_view(*canvas).substr(0, by));
        const auto height =
            by == std::string::npos ? std::nullopt : app::parse_whole_int(std::string_view(*canvas).substr(by + 1));
        if (!width || !height || *width < 640 || *height < 480 || *width > 8192 || *height > 8192) return usage();
        ctx.set_canvas({*width, *height});
    }
    Player player(ctx, *game);
    // The script is opened only after the game is built, so a wrong path shows up after the
    // loading.
    std::ifstream in(*steps);
    if (!in) {
        std::fputs(fmt::format("app_probe play: cannot read {}\n", *steps).c_str(), stderr);
        return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Each step is timed, but only days and hours steps are added up below, which keeps input
        // and drawing steps out of the sum.
        const auto start = std::chrono::steady_clock::now();
        run_step(ctx, *game, player, line);
        if (days_seconds != nullptr &&
            (line.find("\"days\"") != std::string::npos || line.find("\"hours\"") != std::string::npos))
            *days_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Steps such as centre don't print by themselves, so lines said during the last ones are still
    // waiting here.
    player.flush();
    if (journal) {
        std::ofstream file(*journal, std::ios::binary);
        file << save::commands_to_json(game->simulation().journal).dump(true) << "\n";
        if (!file) throw std::runtime_error("cannot write the journal " + *journal);
    }
    // Printed before the save, so the hash appears even when saving fails and the run returns 1.
    out(fmt::format("hash {}\n", game->state_hash()));
    if (save_slot) {
        std::string error;
        if (!save_session_slot(*game, *save_slot, folder, error)) {
            std::fputs(fmt::format("app_probe play: cannot save {}: {}\n", *save_slot, error).c_str(), stderr);
            return 1;
        }
    }
    return 0;
}

} // namespace vlm::test
