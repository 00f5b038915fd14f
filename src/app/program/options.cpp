/*
 * Turns the command line into `Options` and decides whether the program goes on. `parse_options`
 * walks the words once, trying version and help, then the table of plain flags, then `--editor`
 * with its optional folder, then the table of options with a value, whose handlers check and store
 * it. Rules between options are checked after the walk, so the order on the command line does not
 * matter for them. Small parsers for numbers, dates and sizes return nothing on bad input, and the
 * handlers turn that into a refusal with a message.
 */
#include <vlm/app/program_options.hpp>

#include <array>
#include <charconv>
#include <limits>
#include <type_traits>

#include <vlm/app/panel_events.hpp>
#include <vlm/app/ui_scale.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/cli/shared.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/version.hpp>

namespace vlm::app::program {

namespace {

// Each option line: two blanks, the option padded to 20 characters, then its description.
constexpr std::string_view usage =
    "usage: velmora [--data <folder>] [options]\n"
    "       velmora --import <source> [--import <source> ...] [--data <folder>] [--no-audio]\n"
    "       velmora --editor [folder] [--data <folder>] [options]\n"
    "       velmora --version | --help\n"
    "\n"
    "The game on your own original data: title screen, System menu (Neues Spiel, Spiel laden/sichern, Optionen,\n"
    "Spieltakt, Pause, Beenden, Extras), map screen with the simulation, bank and balance-sheet windows.\n"
    "Mouse and keys like the original (right click = Esc, Right Shift + arrows scroll, Alt-1..9 / Alt-S);\n"
    "Modern: F1 or H lists every key (in-game help); Ctrl+F1 diagnostics overlay, F11 fullscreen. In a map\n"
    "tool (not Classic): R / Shift+R variant, E / Q level up / down, Ctrl held = remove, Shift held = build\n"
    "over (when that extra is on).\n"
    "\n"
    "options:\n"
    "  --data <folder>     imported data folder (<folder>/editions/<id>/files) or your game folder (with the\n"
    "                      maps MAP01..MAP10 below it and the unpatched _.EXE or a patcher's backup _.EXE.orig).\n"
    "                      Default: <user dir>/data; when it holds no imported game, the game first offers to\n"
    "                      import your own copy (CD drive, CD image or game folder)\n"
    "  --import <source>   import your own copy (CD image, CD drive or game folder; repeatable) into the data\n"
    "                      folder without a window, print the result as JSON and exit (exit codes 0 ok, 1 error,\n"
    "                      2 usage, 3 source not recognised/incomplete/modified; docs/installer.md)\n"
    "  --no-audio          with --import: do not convert the CD music to FLAC\n"
    "  --user-dir <dir>    player data folder (saves, settings, logs; default %APPDATA%\\Velmora,\n"
    "                      $XDG_DATA_HOME/Velmora or ~/.local/share/Velmora, or <exe dir>/userdata with a\n"
    "                      portable.txt next to the exe)\n"
    "  --new-game <map>    start a new game at once: map number 1..10 or a part of its name\n"
    "  --load <slot>       load save slot 1..10 at once\n"
    "  --replay <folder>   watch a recorded game at once (Modern; a folder below <user dir>/replays, written\n"
    "                      by the game itself); the player's input is locked while it plays\n"
    "  --replay-at <date>  with --replay: jump to the game date first, YYYY-MM-DD (e.g. 0003-07-01)\n"
    "  --speed <0..80>     game speed (Spieltakt) for this run\n"
    "  --save-slot <slot>  after --frames: save into slot 1..10 (smoke tests)\n"
    "  --shot <file.png>   write the last frame's canvas to a PNG (game data: keep it out of git); with\n"
    "                      --editor the editor's map picture\n"
    "  --window-shot <png> the last frame as the window shows it (canvas scaled, title edge fill in the bars);\n"
    "                      with --editor the whole editor window with its panels (needs --frames)\n"
    "  --game-script <f>   headless: play a script of key / click / drag / wheel / expect steps through the\n"
    "                      real input path and exit 1 at the first failing step\n"
    "  --press <name>      one frame before the end of --frames, act as if a button was clicked (screenshots):\n"
    "                      system, sales, report, subsidiaries, growth, stocks, bank, trains, build, project,\n"
    "                      options, bugfixes, tweaks, mods, info, speed, pause, new_game, load, save (the\n"
    "                      System menu's list windows, on the title or in a game), dual (split view on),\n"
    "                      triple (Modern: three map views where they fit), overlay / overlay2 .. overlay5\n"
    "                      (Modern: the map overlay button pressed 1..5 times), help (the key help of\n"
    "                      Modern), keys (its keybindings window), log (the message log of Modern),\n"
    "                      vehicles / stations / history (the lists and graphs of Modern), replays (the\n"
    "                      list of recorded games), or a window\n"
    "                      of the window registry by name\n"
    "                      (e.g. tool_rail)\n"
    "  --frames <n>        exit after n frames; an editor script not done by then fails the run (exit 1)\n"
    "  --bench-frames <n>  run n frames (like --frames) and print the time per frame: average, 95th percentile\n"
    "                      and maximum of simulation, map drawing, UI, palette conversion and present\n"
    "                      (without vsync, so present is the work and not the wait)\n"
    "  --zoom <n>          whole-number zoom of the map screen canvas for this run (1..16)\n"
    "  --fps <n>           frame rate limit (default 60, 0 = vsync only)\n"
    "  --window <w>x<h>    window size in points (default: automatic)\n"
    "  --fullscreen        borderless fullscreen\n"
    "  --classic           the map screen in the fixed Classic 640x480 canvas (this run; the title menu's\n"
    "                      KLASSISCH / CLASSIC starts the game again this way)\n"
    "  --no-intro          do not play the intro videos (this run)\n"
    "  --reset-settings    start with the default settings and key bindings: the current velmora.json is first\n"
    "                      copied to velmora.json.bak-<yyyymmdd-hhmmss> next to it (path in the log), then removed\n"
    "  --no-videos         do not play the CD's videos (intro, win/lose); Esc skips a list, Space a video\n"
    "  --no-news-anims     news show only the newspaper, no RE_*.FLC animation (the original's /NV, this run)\n"
    "  --headless          dummy video/audio drivers and software rendering (CI, no display); frames advance\n"
    "                      the game by a fixed 1/60 s\n"
    "  --log-level <spec>  log levels, e.g. \"info,app=debug,sim=trace\"\n"
    "  --log-file <path>   log file (default: <user dir>/logs/velmora.log, none in a headless run without\n"
    "                      --user-dir)\n"
    "  --crash-dir <dir>   folder for crash reports (default: <user dir>/crash)\n"
    "\n"
    "map editor:\n"
    "  --editor [folder]   open the map editor (also: title menu, Extras) on a MAPnn/SAVnn folder or a new\n"
    "                      blank map; original maps open read-only (save changes with Save as). Without --data\n"
    "                      the map is drawn with built-in preview graphics\n"
    "  --save-as <folder>  editor: after --frames, save the map into this folder (smoke tests)\n"
    "  --ui-scale <p>      editor: panel scale of this run, auto or 75..250 percent (not stored)\n"
    "  --editor-mode <m>   editor: simple or expert mode for this run (not stored)\n"
    "  --editor-script <f> editor: run a script of editor steps (JSON lines); with --headless\n"
    "                      the run ends when the script does (--frames is an upper limit; a script it\n"
    "                      cuts off fails the run)\n";

// clang-format off
constexpr std::array<PressButton, 29> buttons{{
    {"system",        136},
    {"sales",         137},
    {"report",        138},
    {"subsidiaries",  139},
    {"growth",        140},
    {"stocks",        141},
    {"bank",          142},
    {"trains",        128},
    {"build",         130},
    {"project",       131},
    {"options",       163},
    {"info",          164},
    {"speed",         165},
    {"pause",         166},
    {"mods",          170},
    {"bugfixes",      168},
    {"tweaks",        169},
    {"bugfixes-info", 498},
    {"new_game",      160},
    {"load",          161},
    {"save",          162},
    {"dual",          154},
    {"help",          499},
    {"keys",          500},
    {"log",           501},
    {"vehicles",      503},
    {"stations",      504},
    {"history",       505},
    {"replays",       506},
}};
// clang-format on

constexpr std::uint16_t overlay_code = panel_code::overlay_cycle;
// The same code as the "dual" row of the table above; the two have to stay equal.
constexpr std::uint16_t dual_code = 154;
constexpr std::uint16_t triple_code = 207;

/// A whole number of type T: ASCII digits only (signed types also one leading "-"), fitting T.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
    bool negative = false;
    // For an unsigned type the "-" stays in the text and the digit check below refuses it. A
    // leading "+", blanks and forms like "0x10" are refused for each type.
    if constexpr (std::is_signed_v<T>) {
        if (text.starts_with('-')) {
            negative = true;
            text.remove_prefix(1);
        }
    }
    // Catches the empty text and, for signed types, a lone "-" whose sign was just removed.
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    using Wide = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
    // Read in 64 bits whatever T is, so a value too large for T is first read whole and then
    // compared with T's limit. A number beyond 64 bits already fails in `from_chars`.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        // The negative side reaches one further: for `std::int32_t` the limit is 2147483647, and
        // 2147483648 after a "-". The wide type lets that last value be negated before it is
        // narrowed.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        if (magnitude > limit) return std::nullopt;
        const Wide value = negative ? -static_cast<Wide>(magnitude) : static_cast<Wide>(magnitude);
        return static_cast<T>(value);
    } else {
        // For `std::uint16_t` 65535 passes and 65536 is refused; a plain cast would have turned it
        // into 0.
        if (magnitude > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(magnitude);
    }
}

// Both bounds are allowed values. Text that is no number and a number out of range give the same
// empty result, which is why the refusal messages name the range.
template <typename T>
std::optional<T> number_in(std::string_view text, T low, T high) {
    const auto value = whole_number<T>(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// Splits at the first two dashes: "0003-07-01" gives "0003", "07" and "01", so year 3, month 7,
// day 1; leading zeros do no harm, as the digits are read as decimal. A further dash ends up in
// the day and fails its digit check, and an empty part is refused too. The day is checked against
// 1..31 whatever the month.
std::optional<ReplayDate> parse_date(std::string_view text) {
    const auto first = text.find('-');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto year = whole_number<std::uint16_t>(text.substr(0, first));
    const auto month = number_in<std::uint16_t>(text.substr(first + 1, second - first - 1), 1, 12);
    const auto day = number_in<std::uint16_t>(text.substr(second + 1), 1, 31);
    if (!year || !month || !day) return std::nullopt;
    return ReplayDate{*year, *month, *day};
}

// Cuts at the first lower-case "x": "1280x720" gives "1280" and "720". A second "x" stays in the
// height and is refused as a non-digit. Each side has to lie in 64..16384 on its own.
std::optional<render::Size> parse_window(std::string_view text) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = number_in<std::int32_t>(text.substr(0, x), 64, 16384);
    const auto height = number_in<std::int32_t>(text.substr(x + 1), 64, 16384);
    if (!width || !height) return std::nullopt;
    return render::Size{*width, *height};
}

/// Adds what "--press value" asks for; false when the value names nothing.
bool add_press(std::string_view value, Options& options) {
    if (value == "overlay") {
        options.press.push_back(overlay_code);
        return true;
    }
    // Eight characters are the word plus one digit, so "overlay10" does not match. Other endings
    // such as "overlay6" fall through to the lookups below and are refused unless one of them
    // knows the name.
    if (value.size() == 8 && value.starts_with("overlay") && value[7] >= '1' && value[7] <= '5') {
        // Adds the same code as many times as the digit says: for "overlay3", '3' - '0' is 3, so
        // three presses of the one button.
        options.press.insert(options.press.end(), static_cast<std::size_t>(value[7] - '0'), overlay_code);
        return true;
    }
    // Stands for two presses, and their order in the list is the order given here: the split
    // view's code first, then the one for three views.
    if (value == "triple") {
        options.press.push_back(dual_code);
        options.press.push_back(triple_code);
        return true;
    }
    // The table is searched before the window registry, so a button's name wins over a window of
    // the same name.
    for (const auto& button : buttons)
        if (button.name == value) {
            options.press.push_back(button.code);
            return true;
        }
    if (find_window_entry(value)) {
        // One window name is kept, so a later window replaces an earlier one, while the button
        // codes of repeated `--press` options add up.
        options.press_window = std::string(value);
        return true;
    }
    return false;
}

// Arguments are taken as UTF-8; the `u8string` keeps the path from reading them in the platform's
// narrow encoding.
std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

using Handler = bool (*)(std::string_view value, Options& options);

// One row per option that takes a value. The handler stores the value itself, so a repeated option
// replaces the earlier value, except for `--import` and the buttons of `--press`, which collect. A
// refusal text ends with an open quote, since `parse_options` adds the refused word and the
// closing one.
struct ValueOption {
    std::string_view name;
    Handler take;             ///< false: the value is refused
    std::string_view refusal; ///< the message before "'value'"; empty: the handler never refuses
};

// clang-format off
constexpr std::array<ValueOption, 27> value_options{{
    {"--editor",        [](std::string_view v, Options& o) { o.editor = true; o.editor_folder = utf8_path(v); return true; }, {}},
    {"--ui-scale",      [](std::string_view v, Options& o) { o.ui_scale = parse_ui_scale(v); return o.ui_scale.has_value(); },
                        "--ui-scale needs auto or a percentage like 150, got '"},
    {"--editor-mode",   [](std::string_view v, Options& o) {
                            // Checked before anything is stored, so a refused word leaves the mode
                            // as it was. The words have to match exactly, in lower case.
                            if (v != "simple" && v != "expert") return false;
                            o.editor_expert = v == "expert";
                            return true; },
                        "--editor-mode needs simple or expert, got '"},
    {"--editor-script", [](std::string_view v, Options& o) { o.editor_script = utf8_path(v); return true; }, {}},
    {"--save-as",       [](std::string_view v, Options& o) { o.save_as = utf8_path(v); return true; }, {}},
    {"--data",          [](std::string_view v, Options& o) { o.data = utf8_path(v); return true; }, {}},
    {"--import",        [](std::string_view v, Options& o) { o.imports.push_back(utf8_path(v)); return true; }, {}},
    {"--user-dir",      [](std::string_view v, Options& o) { o.user_dir = utf8_path(v); return true; }, {}},
    {"--new-game",      [](std::string_view v, Options& o) { o.new_game = std::string(v); return true; }, {}},
    {"--load",          [](std::string_view v, Options& o) {
                            const auto n = number_in<std::uint32_t>(v, 1, 10);
                            // 0 stands for "no slot", which `video_run` relies on; the allowed
                            // range starts at 1, so no valid slot can be mistaken for it. After a
                            // refusal the stored 0 does not matter, as parsing ends there.
                            o.load_slot = n.value_or(0);
                            return n.has_value(); },
                        "--load needs a slot 1..10, got '"},
    {"--replay",        [](std::string_view v, Options& o) { o.replay = utf8_path(v); return true; }, {}},
    {"--replay-at",     [](std::string_view v, Options& o) { o.replay_at = parse_date(v); return o.replay_at.has_value(); },
                        "--replay-at needs a date like 0003-07-01, got '"},
    {"--save-slot",     [](std::string_view v, Options& o) {
                            const auto n = number_in<std::uint32_t>(v, 1, 10);
                            o.save_slot = n.value_or(0);
                            return n.has_value(); },
                        "--save-slot needs a slot 1..10, got '"},
    {"--speed",         [](std::string_view v, Options& o) { o.speed = number_in<std::int32_t>(v, 0, 80); return o.speed.has_value(); },
                        "--speed needs a number 0..80, got '"},
    {"--shot",          [](std::string_view v, Options& o) { o.shot = utf8_path(v); return true; }, {}},
    {"--window-shot",   [](std::string_view v, Options& o) { o.window_shot = utf8_path(v); return true; }, {}},
    {"--game-script",   [](std::string_view v, Options& o) { o.game_script = utf8_path(v); return true; }, {}},
    {"--press",         [](std::string_view v, Options& o) { return add_press(v, o); }, {}},
    {"--view",          [](std::string_view v, Options& o) { o.view = std::string(v); return true; }, {}},
    {"--frames",        [](std::string_view v, Options& o) {
                            // 0 is accepted and equals leaving the option out, since the checks on
                            // `frames` in this code compare it with 0.
                            const auto n = whole_number<std::uint64_t>(v);
                            o.frames = n.value_or(0);
                            return n.has_value(); },
                        "--frames needs a non-negative number, got '"},
    {"--bench-frames",  [](std::string_view v, Options& o) {
                            // 0 is refused here, unlike for `--frames`, because it means that no
                            // benchmark was asked for. The upper bound is the type's own maximum
                            // and so limits nothing further.
                            const auto n = number_in<std::uint64_t>(v, 1, std::numeric_limits<std::uint64_t>::max());
                            o.bench_frames = n.value_or(0);
                            return n.has_value(); },
                        "--bench-frames needs a positive number, got '"},
    {"--zoom",          [](std::string_view v, Options& o) {
                            const auto n = number_in<std::int32_t>(v, 1, 16);
                            o.zoom = n.value_or(0);
                            return n.has_value(); },
                        "--zoom needs a number 1..16, got '"},
    {"--fps",           [](std::string_view v, Options& o) {
                            // Here 0 is a real choice, the one without a frame limit, so the range
                            // starts at 0. The fallback is 0 as well, and the returned bool alone
                            // tells a refusal from it.
                            const auto n = number_in<std::int32_t>(v, 0, 1000);
                            o.fps = n.value_or(0);
                            return n.has_value(); },
                        "--fps needs a number 0..1000, got '"},
    {"--window",        [](std::string_view v, Options& o) {
                            const auto size = parse_window(v);
                            o.window = size.value_or(render::Size{});
                            return size.has_value(); },
                        "--window needs a size like 1280x720 (64..16384), got '"},
    {"--log-level",     [](std::string_view v, Options& o) { o.log_level = std::string(v); return true; }, {}},
    {"--log-file",      [](std::string_view v, Options& o) { o.log_file = utf8_path(v); return true; }, {}},
    {"--crash-dir",     [](std::string_view v, Options& o) { o.crash_dir = utf8_path(v); return true; }, {}},
}};

// Pairs a word with the `bool` member it sets, so that one loop in `parse_options` serves all
// plain flags. A new flag needs a row here, a `bool` in `Options` and its line in the usage text.
struct Flag {
    std::string_view name;
    bool Options::*field;
};
// The size has to equal the number of rows. Too small does not compile; too large adds a row with
// an empty name and a null member pointer, which an empty argument would match. The same care is
// needed with the two tables above.
constexpr std::array<Flag, 8> flags{{
    {"--headless",       &Options::headless},
    {"--no-audio",       &Options::no_audio},
    {"--no-intro",       &Options::no_intro},
    {"--no-videos",      &Options::no_videos},
    {"--classic",        &Options::classic},
    {"--reset-settings", &Options::reset_settings},
    {"--no-news-anims",  &Options::no_news_anims},
    {"--fullscreen",     &Options::fullscreen},
}};
// clang-format on

/// The message of the first combination the options refuse, with whether the usage text follows.
std::optional<std::pair<std::string_view, bool>> refused_combination(const Options& o) {
    // The checks run from top to bottom and the first that applies is reported, so a command line
    // with several conflicts names one at a time.
    if ((!o.save_as.empty() || !o.editor_script.empty() || o.editor_expert) && !o.editor)
        return std::pair{"--save-as, --editor-mode and --editor-script are editor options (use them with --editor)",
                         false};
    if (o.editor && (!o.press.empty() || !o.press_window.empty()))
        return std::pair{"--press is not supported with --editor (use --editor-mode for its modes)", false};
    // A script decides itself when the run ends and what is pressed, so the options that set a
    // length or press buttons are refused beside it.
    if (!o.game_script.empty() && (!o.headless || o.editor || o.frames != 0 || o.bench_frames != 0 ||
                                   !o.press.empty() || !o.press_window.empty()))
        return std::pair{"--game-script needs --headless and replaces --frames, --press and --bench-frames (not with "
                         "--editor)",
                         false};
    if (o.no_audio && o.imports.empty()) return std::pair{"--no-audio is an --import option", false};
    // Without a window nobody can answer the import screen, so a headless game has to be told
    // where its data or user folder is. The editor is exempt, as it can draw with built-in
    // graphics, and so is an import, which names its sources. This is the one refusal followed by
    // the usage text.
    if (o.headless && !o.editor && o.data.empty() && o.user_dir.empty() && o.imports.empty())
        return std::pair{"--headless needs --data <folder> or --user-dir <dir>", true};
    return std::nullopt;
}

} // namespace

// A view of a constant table that lives as long as the program, so callers may keep it. It holds
// the plain buttons; "triple", the "overlay" words and the window names are handled in `add_press`
// and are not in it.
std::span<const PressButton> press_buttons() {
    return buttons;
}

std::string_view usage_text() {
    return usage;
}

// `videos` covers playback as a whole and `intro` is a narrower case of it, so the intro is never
// on while videos are off.
VideoRun video_run(const Options& options) {
    VideoRun run;
    run.videos = !options.headless && !options.no_videos;
    // Starting straight into a game, a save or a replay leaves the intro out, and so does a run of
    // limited length, whose frames it would use up. With `--load 3`, for example, `videos` stays
    // true and `intro` becomes false.
    run.intro = run.videos && !options.no_intro && options.new_game.empty() && options.load_slot == 0 &&
                options.replay.empty() && options.frames == 0 && options.bench_frames == 0;
    return run;
}

void write_usage(std::FILE* stream) {
    cli::write_text(stream, usage);
}

// An empty result means go on; a value is the exit code to end with at once, 0 after version or
// help and 2 after a refusal. `options` is filled while walking, so after a refusal it holds what
// came before the refused word and is not meant for use. The first word that ends the parse
// decides: an unknown option before `--help` gives 2, one after it is not looked at.
std::optional<std::int32_t> parse_options(std::span<const std::string_view> arguments, Options& options, std::FILE* out,
                                          std::FILE* err) {
    // For mistakes in a single word: message, usage text, exit code 2. Refused combinations do not
    // come through here, because most of them are reported without the usage text.
    const auto usage_error = [err](std::string_view message) {
        cli::write_text(err, "velmora: " + std::string(message) + "\n");
        write_usage(err);
        return 2;
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view arg = arguments[index];
        if (arg == "--version") {
            cli::write_text(out, std::string(core::version_text()) + "\n");
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            write_usage(out);
            return 0;
        }
        // Needed because a `continue` inside the inner loop would move on to the next flag and not
        // to the next argument.
        bool flag_taken = false;
        for (const auto& flag : flags)
            if (arg == flag.name) {
                options.*flag.field = true;
                flag_taken = true;
            }
        if (flag_taken) continue;
        // Handled ahead of the value table because the folder is optional there: the next word is
        // taken as the folder unless it starts with "--". In "--editor --headless" the second word
        // therefore stays an option, while in "--editor maps/x" the index moves past the folder.
        // The table's own `--editor` row thus sees words that are not exactly "--editor".
        if (arg == "--editor") {
            options.editor = true;
            if (index + 1 < arguments.size() && !arguments[index + 1].starts_with("--"))
                options.editor_folder = utf8_path(arguments[++index]);
            continue;
        }
        std::string value;
        std::string error;
        // Stays null when no row recognises the word. A row can also claim the word and report an
        // error in it, so the error has to be checked before the handler gets the value.
        const ValueOption* claimed = nullptr;
        for (const auto& option : value_options)
            if (cli::take_global_option(option.name, arguments, index, value, error)) {
                claimed = &option;
                break;
            }
        // A refused word is quoted escaped, as every user's text in a line is, and up to one length.
        constexpr std::size_t quoted_bytes = 1024;
        if (!claimed) return usage_error("unknown option '" + log::printable(arg, quoted_bytes) + "'");
        if (!error.empty()) return usage_error(error);
        if (!claimed->take(value, options)) {
            // The `--press` row has no refusal text although its handler can refuse; its message
            // is made here, and without this case the player would see just the quoted word.
            if (claimed->name == "--press")
                return usage_error("--press: unknown button or window '" + log::printable(value, quoted_bytes) + "'");
            // For "--zoom 20" `number_in` finds 20 above 16, the handler returns false, and the
            // message reads "--zoom needs a number 1..16, got '20'".
            return usage_error(std::string(claimed->refusal) + log::printable(value, quoted_bytes) + "'");
        }
    }
    // Gives a benchmark its length: `--bench-frames 500` alone sets `frames` to 500, while an
    // explicit `--frames 100` beside it keeps 100. It waits until all words are read, so either
    // order gives the same result.
    if (options.bench_frames != 0 && options.frames == 0) options.frames = options.bench_frames;
    // Checked after the walk, so that "--save-as out --editor" is accepted although the editor is
    // named last.
    if (const auto refused = refused_combination(options)) {
        cli::write_text(err, "velmora: " + std::string(refused->first) + "\n");
        if (refused->second) write_usage(err);
        return 2;
    }
    return std::nullopt;
}

} // namespace vlm::app::program
