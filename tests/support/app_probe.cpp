// A stand-in for the game program's window-less start in the tests: it runs the start-up steps
// that need no window on the data and files it is given and prints what they found.
//   app_probe discover DATA               the game data found, or exit 1 with the reason
//   app_probe settings FILE [--save OUT]  "found 0|1", and the settings written to OUT
//   app_probe decode-events               every right-panel code 0..2047 under the four view flags
//   app_probe chart-calls                 for each stdin line "id x y values...", the month chart's
//       drawing calls, then a line "-"
//   app_probe session --game FILES (--map NAME | --load SLOT) [--modern] [--mods-dir D]
//             [--commands J] [--days N | --ticks N] [--save SLOT] [--journal J]
//       a game session on the game folder's files: the map run's daily rows, a line per
//       checkpoint, the state hash at the end; the game saved into a slot
//   app_probe records IN OUT            the sidecar members "message_log" and "history" of the
//       JSON file IN read as a game reads them, written back to OUT as a save writes them
//   app_probe replay copy SRC DST       a replay folder read and written again
//   app_probe replay list DIR           the replays of a folder, and whether it has any
//   app_probe preview-graphics DIR      the map editor's built-in graphics written as files
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/data_error.hpp>
#include <vlm/app/game_data.hpp>
#include <vlm/app/insights.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/app/month_chart.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/preview_graphics.hpp>
#include <vlm/app/replay.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/save/journal.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/viewer/data_set.hpp>
#include <vlm/world/exe_tables.hpp>

#include "play.hpp"
#include "session_rows.hpp"
#include "twin_game.hpp"

namespace {

using namespace vlm;

// Answers 2, the exit status of a wrong command line, so that a caller can end with `return
// usage()`; a failure during the work answers 1. The text goes to standard error and leaves stdout
// to the results.
int usage() {
    std::fputs(
        "usage: app_probe discover DATA | settings FILE [--save OUT] | decode-events | chart-calls | session --game "
        "FILES "
        "(--map NAME | --load SLOT) [--modern] [--mods-dir D] [--commands J] [--days N | --ticks N] [--save SLOT] "
        "[--journal J] | records IN OUT | replay copy SRC DST | replay list DIR | preview-graphics DIR\n",
        stderr);
    return 2;
}

// Both the scan and the discovery stand inside the try, so a DataError from either ends with its
// reason and status 1. Other exceptions pass on to main.
int discover(const std::string& folder) {
    try {
        const app::GameData data = app::discover_game_data(viewer::DataSet::scan(folder));
        std::fputs(fmt::format("maps {}\n", data.maps.size()).c_str(), stdout);
        return 0;
    } catch (const app::DataError& error) {
        std::fputs(fmt::format("{}\n", error.what()).c_str(), stderr);
        return 1;
    }
}

// An empty `out` means that the settings are just read. Otherwise what load_settings returned is
// written even when the file was not found, so the "found" line is the way to tell the two cases
// apart.
int settings(const std::string& file, const std::string& out) {
    bool found = false;
    const app::Settings read = app::load_settings(file, found);
    std::fputs(fmt::format("found {}\n", found ? 1 : 0).c_str(), stdout);
    if (out.empty()) return 0;
    std::string error;
    if (app::save_settings(out, read, &error)) return 0;
    std::fputs(fmt::format("{}\n", error).c_str(), stderr);
    return 1;
}

void out(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

// Declared ahead because session_command, which collects its options, stands before it.
int session(const std::map<std::string, std::string>& options);

/// The options of "session": each value option once, then the flag.
int session_command(const std::vector<std::string>& args) {
    const std::vector<std::string> values = {"--game",  "--map",  "--load",    "--commands", "--days",
                                             "--ticks", "--save", "--journal", "--mods-dir"};
    std::map<std::string, std::string> options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--modern") {
            options[args[i]] = "";
        } else if (std::find(values.begin(), values.end(), args[i]) != values.end() && i + 1 < args.size() &&
                   !options.count(args[i])) {
            options[args[i]] = args[i + 1];
            ++i;
        } else {
            return usage();
        }
    }
    return session(options);
}

// Opens a game, schedules the given commands, steps it while printing, and then writes the journal
// and the slot. The tables, the prices and the mods are handed to the session by pointer, so they
// are declared before it: locals are destroyed in reverse order, and the session goes first.
int session(const std::map<std::string, std::string>& options) {
    const auto value = [&](const std::string& key) -> std::optional<std::string> {
        const auto it = options.find(key);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const auto game = value("--game");
    // The two has_value() answers are equal both when neither --map nor --load is given and when
    // both are, so this demands exactly one. --days and --ticks may both be absent; the game is
    // then opened, hashed and perhaps saved without a step.
    if (!game || value("--map").has_value() == value("--load").has_value() || (value("--days") && value("--ticks")))
        return usage();
    const std::filesystem::path files = *game;
    const world::GameTables tables =
        world::read_exe_tables_from(formats::FileSource(files / "_.EXE"), cli::test::sim_run_exe_builds());
    sim::city::BasePriceSource bases;
    // The returned paths are the price files that could not be used. They are worth a warning each
    // and do not stop the run.
    for (const auto& path : sim::city::load_base_prices(bases, files))
        VLM_LOG("app", warn, "{} missing or not 6144 bytes; its palette words stay 0", log::to_utf8(path));
    sim::RuleOptions rules;
    rules.modern = options.count("--modern") != 0;

    // An empty mods folder is a program run with mods, none of them installed.
    std::unique_ptr<app::GameMods> mods;
    if (const auto dir = value("--mods-dir")) mods = std::make_unique<app::GameMods>(*dir, "en", app::ModChoices{});

    std::unique_ptr<app::GameSession> game_session;
    if (const auto map = value("--map")) {
        const std::filesystem::path folder = files / *map;
        std::uint32_t scenario = save::scenario_from_folder(folder.string());
        // A folder name that yields no number within the known scenarios is played as scenario 1.
        if (scenario < save::first_scenario || scenario > save::last_scenario) scenario = 1;
        game_session = app::GameSession::new_game(folder, scenario, &tables, rules, {}, mods.get(), &bases, false);
    } else {
        // Has to come before the load, which reads the same slot folder.
        app::recover_slot(*value("--load"));
        game_session = app::GameSession::load_folder(*value("--load"), &tables, rules, {}, mods.get(), &bases);
    }
    app::GameSession& s = *game_session;
    auto& simulation = s.simulation();
    // As the game does on entering the map screen.
    s.notify_mods(scripting::UiEvent::screen_opened, "map");
    // All commands are scheduled before the first step, and one that is refused ends the run with
    // status 1 before a row is printed.
    if (const auto commands = value("--commands")) {
        const save::BoundedRead read = save::read_bounded(*commands, save::journal_max_bytes);
        // A file over the limit is refused as a whole, so a journal cut short is never played.
        if (read.error || read.over_limit) {
            std::fputs(fmt::format("app_probe: cannot read {}\n", *commands).c_str(), stderr);
            return 1;
        }
        for (const auto& issued :
             save::commands_from_text({reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()}))
            if (!simulation.schedule(issued)) return 1;
    }

    out(fmt::format("rules hash {}\n", s.rules_hash()));
    out(test::day_row_heading);
    // Text that does not begin with a number makes stoull throw, which main turns into status 1.
    // "--days 0" counts as no days given, and the tick limit of 0 then ends the loop at once.
    const std::uint64_t days = std::stoull(value("--days").value_or("0"));
    const std::uint64_t ticks = std::stoull(value("--ticks").value_or("0"));
    // The starting point is taken before the first step, so the first row counts just what this
    // run did.
    auto before = test::counter_values(s.network());
    std::size_t checkpoints = 0;
    // With --days the limit is the number of rows printed, with --ticks the number of steps:
    // "--ticks 5" steps five times, "--days 2" until midnight has come twice. A game that is no
    // longer running ends either one early, so there can be fewer rows than asked for.
    for (std::uint64_t rows = 0, steps = 0;
         (days ? rows < days : steps < ticks) && simulation.outcome == sim::Outcome::running; ++steps) {
        s.step();
        test::print_executed(simulation);
        // The events are taken and dropped, as nothing here shows them.
        s.take_events();
        // The index lives outside the step loop, so each checkpoint is printed once, after the
        // step that added it. Those already in the session at the start come out after the first
        // step.
        for (; checkpoints < s.checkpoints().size(); ++checkpoints)
            out(fmt::format("checkpoint {} {}\n", s.checkpoints()[checkpoints].tick,
                            s.checkpoints()[checkpoints].hash));
        // A day ends when a step leaves the clock at hour 0, sub-tick 0. The snapshot then becomes
        // the new `before`, so that the next row counts its own day alone.
        if (simulation.state.sub_tick == 0 && simulation.state.hour == 0) {
            const auto now = test::counter_values(s.network());
            test::print_day_row(simulation.state, now, before);
            before = now;
            ++rows;
        }
    }
    out(fmt::format("hash {}\n", s.state_hash()));

    if (const auto journal = value("--journal")) {
        const std::string text = save::commands_to_json(simulation.journal).dump(true);
        // The span points into `text`, which therefore has to stay alive until the write is done.
        if (const auto error =
                os::write_file_replacing(*journal, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
            std::fputs(fmt::format("app_probe: cannot write {}: {}\n", *journal, error.message()).c_str(), stderr);
            return 1;
        }
    }
    if (const auto slot = value("--save")) {
        std::string error;
        if (!test::save_session_slot(s, *slot, files, error)) return 1;
    }
    return 0;
}

int decode_events() {
    std::string out;
    for (unsigned code = 0; code < 2048; ++code)
        for (const int flags : {0, 1, 2, 3}) {
            // Bit 0 is the second view and bit 1 the third, so flags 2 means the third without the
            // second. The braces in int{second} make the flag print as 0 or 1 instead of true or
            // false.
            const bool second = (flags & 1) != 0;
            const bool third = (flags & 2) != 0;
            const auto event = app::decode_event_code(static_cast<std::uint16_t>(code), second, third);
            if (event)
                out += fmt::format("{} {} {} {} {} {}\n", code, int{second}, int{third}, static_cast<int>(event->kind),
                                   event->window, event->arg);
            else
                out += fmt::format("{} {} {} -\n", code, int{second}, int{third});
        }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// Collects all answers and prints them at the end, so a bad line leaves stdout empty. A line is
// worked on when its newline arrives, which the last line needs too.
int chart_calls() {
    std::string line;
    std::string out;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::vector<std::int64_t> numbers;
        std::size_t at = 0;
        // stoll reports in `used` how many characters it took, leading blanks included. For "7 10
        // 20" the position goes from 0 to 1, over the blank to 2, then to 4, 5 and 7, the end. The
        // blanks after a number are skipped here because a rest of blanks alone would make stoll
        // throw.
        while (at < line.size()) {
            std::size_t used = 0;
            numbers.push_back(std::stoll(line.substr(at), &used));
            at += used;
            while (at < line.size() && line[at] == ' ')
                ++at;
        }
        line.clear();
        // The id, x and y are required and the values after them may be missing. An empty line has
        // no numbers and fails here as well.
        if (numbers.size() < 3) return usage();
        std::vector<std::int32_t> values;
        for (std::size_t i = 3; i < numbers.size(); ++i)
            values.push_back(static_cast<std::int32_t>(numbers[i]));
        // The input gives the id first, but chart_calls takes it after the position, hence the
        // indices 1, 2, 0.
        for (const auto& call :
             app::chart::chart_calls(static_cast<std::int32_t>(numbers[1]), static_cast<std::int32_t>(numbers[2]),
                                     static_cast<std::int32_t>(numbers[0]), values)) {
            if (call.is_text)
                out += fmt::format("t {} {} {} {}\n", call.x0, call.y0, call.colour, call.text);
            else
                out +=
                    fmt::format("s {} {} {} {} {} {}\n", call.x0, call.y0, call.x1, call.y1, call.colour, call.shape);
        }
        // Closes the answer even when there were no calls, so a reader can match answers to input
        // lines.
        out += "-\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// Answers an exit status, 0 or 1, so a caller can return it directly or combine several with |=.
int write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (const auto error = os::write_file_replacing(path, bytes)) {
        std::fputs(fmt::format("app_probe: cannot write {}: {}\n", path.string(), error.message()).c_str(), stderr);
        return 1;
    }
    return 0;
}

// Takes two members through the game's own readers and writers. The output is built from a new
// object, so other members of the input do not reach it.
int records(const std::filesystem::path& in, const std::filesystem::path& out_file) {
    const save::BoundedRead read = save::read_bounded(in, save::sidecar_max_bytes, save::OverLimit::read_nothing);
    if (read.error || read.over_limit) {
        std::fputs(fmt::format("app_probe: cannot read {}\n", in.string()).c_str(), stderr);
        return 1;
    }
    const save::Json document =
        save::Json::parse({reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()});
    // A missing member becomes a default Json, so both readers run whether or not the file has
    // their part.
    const auto member = [&](std::string_view key) {
        const save::Json* found = document.find(key);
        return found ? *found : save::Json();
    };
    app::MessageLog log;
    out(fmt::format("message_log: {} entries\n", log.from_json(member("message_log"))));
    std::vector<std::string> warnings;
    const app::Insights insights = app::Insights::from_json(member("history"), &warnings);
    for (const std::string& warning : warnings)
        out(fmt::format("history warning: {}\n", warning));
    save::Json written = save::Json::object();
    // A part with nothing in it is left out instead of being written empty; with both missing the
    // output is an empty object.
    if (save::Json entries = log.to_json(); !entries.is_null()) written.set("message_log", std::move(entries));
    if (!insights.empty()) written.set("history", insights.to_json());
    const std::string text = written.dump();
    return write_bytes(out_file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The counts include "replay" itself: copy needs two folders after its name, list one. Anything
// else falls through to the usage text, and a ReplayError from either branch ends with status 1.
int replay(const std::vector<std::string>& args) {
    try {
        if (args.size() == 4 && args[1] == "copy") {
            const app::ReplayFile replay = app::read_replay(args[2]);
            // Printed before the copy is written, so it tells what was read even if the writing
            // fails.
            out(fmt::format("replay {}: {} ticks, end {}-{}-{}, {} checkpoint(s), {} command(s)\n", args[2],
                            replay.ticks, replay.end[0], replay.end[1], replay.end[2], replay.checkpoints.size(),
                            replay.journal.size()));
            app::write_replay(replay, args[3]);
            return 0;
        }
        if (args.size() == 3 && args[1] == "list") {
            for (const app::ReplayInfo& info : app::list_replays(args[2]))
                out(fmt::format("{} {}\n", info.folder.filename().string(), info.ticks));
            // Comes after the list even when that is empty, which lets has_replays be compared
            // with what list_replays found.
            out(fmt::format("has {}\n", app::has_replays(args[2]) ? 1 : 0));
            return 0;
        }
    } catch (const app::ReplayError& error) {
        std::fputs(fmt::format("{}\n", error.what()).c_str(), stderr);
        return 1;
    }
    return usage();
}

// Writes the built-in graphics out as files, then tries the same data, still in memory, on the
// real renderer.
int preview_graphics(const std::filesystem::path& folder) {
    const app::PreviewGraphics set = app::make_preview_graphics();
    const auto& g = set.graphics;
    int status = 0;
    // The statuses are combined with |= so that each file is tried and each failure reported,
    // instead of stopping at the first. One failure is enough to end before the renderer is tried.
    status |= write_bytes(folder / "MT.X32", g.masks);
    status |= write_bytes(folder / "TV.DAT", g.mirror_table);
    status |= write_bytes(folder / "MT.X16", g.masks_half);
    status |= write_bytes(folder / "WIDE.DAT", g.wide_flags);
    status |= write_bytes(folder / "PALETTE", set.palette);
    if (status) return 1;
    const auto empty = std::count_if(g.sprites.begin(), g.sprites.end(), [](const auto& s) { return s.height == 0; });
    std::string verdict = "renderer ok";
    // Constructing the renderer is the whole trial. A refusal changes the verdict in the printed
    // line and not the exit status, so a caller has to read the line.
    try {
        const render::MapRenderer renderer(g, set.tables);
    } catch (const std::exception& error) {
        verdict = fmt::format("renderer refused: {}", error.what());
    }
    out(fmt::format("sprites {}, empty {}, build {}, {}\n", g.sprites.size(), empty, set.tables.build, verdict));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The program's own name is dropped, so args[0] is the subcommand, and the argument counts
    // below include it.
    const std::vector<std::string> args(argv + 1, argv + argc);
    log::Config config;
    config.console = true;
    // A play shows what the game said on the way, the debug lines too; the other subcommands keep
    // their standard error to their own words.
    config.default_levels = !args.empty() && args[0] == "play" ? "debug" : "info";
    log::init(config);
    int status = 2;
    try {
        // Subcommands with a fixed form are matched by their exact count, so one argument too many
        // ends in the usage text. session, play and replay check their own arguments.
        if (args.size() == 2 && args[0] == "discover")
            status = discover(args[1]);
        else if (args.size() == 2 && args[0] == "settings")
            status = settings(args[1], {});
        else if (args.size() == 1 && args[0] == "decode-events")
            status = decode_events();
        else if (args.size() == 1 && args[0] == "chart-calls")
            status = chart_calls();
        else if (args.size() == 4 && args[0] == "settings" && args[2] == "--save")
            status = settings(args[1], args[3]);
        else if (!args.empty() && args[0] == "session")
            status = session_command(args);
        else if (!args.empty() && args[0] == "play")
            status = test::play_command(args);
        else if (args.size() == 3 && args[0] == "records")
            status = records(args[1], args[2]);
        else if (!args.empty() && args[0] == "replay")
            status = replay(args);
        else if (args.size() == 2 && args[0] == "preview-graphics")
            status = preview_graphics(args[1]);
        else
            status = usage();
    } catch (const std::exception& error) {
        std::fputs(fmt::format("app_probe: {}\n", error.what()).c_str(), stderr);
        status = 1;
    }
    // Reached on failures too, because the subcommands return their status and the handler above
    // turns standard exceptions into 1.
    log::shutdown();
    return status;
}
