/*
 * Runs two map commands of the console tool, one that edits a map from a script and one that
 * prints what a map folder holds. The edit run checks its options and the output folder first,
 * then loads or creates a Document, turns script lines of JSON into commands, applies them in file
 * order and saves once at the end. Because tool steps are built from the current network, the
 * result of a line depends on the lines before it. The info run only reads: it gathers its text in
 * one string and prints it in one go. Both take their program file builds from the same table, and
 * exit codes tell usage errors (2) from refusals and failed writes (1) and, in the edit run, from
 * unreadable input (3).
 */
#include <vlm/cli/interrupts.hpp>
#include <vlm/cli/map_edit.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/editor/shown_text.hpp>
#include <vlm/editor/tool_commands.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/map_data.hpp>
#include <vlm/world/sprite_resolver.hpp>

#ifdef VLM_MAP_TEST_BUILDS
#include "sim_run_test_builds.hpp"
#endif

namespace vlm::cli {
namespace {

namespace fs = std::filesystem;

// The program file builds `map edit` recognises. Its test program hands in the twin's table, since
// no original program file may be part of a test; the shipped tool knows only the real builds.
std::span<const formats::ExeBuild> known_exe_builds() {
#ifdef VLM_MAP_TEST_BUILDS
    return test::sim_run_exe_builds();
#else
    return formats::exe_builds();
#endif
}

constexpr std::string_view edit_usage_line =
    "usage: map edit <folder> | --blank [--profile 1..10] [--name <name>] --script <file> --out <folder> [--exe "
    "<_.EXE>] [--force] [--keep-going] [--strictness game_rules|format_only]";

/// A script is a hand-written text: anything larger is no script.
constexpr std::uint64_t script_max_bytes = 16ull << 20;

// Logs the message together with the usage line and hands back exit code 2, so a caller can return
// the result directly.
int edit_usage_error(std::string_view message) {
    VLM_LOG("cli", error, "map edit: {} ({})", message, edit_usage_line);
    return 2;
}

/// The whole script, or the reason it cannot be read.
std::optional<std::string> read_script(const fs::path& path) {
    std::error_code error;
    os::File file = os::open_regular_for_reading(path, error, os::FinalLink::followed);
    if (!file.is_open()) {
        VLM_LOG("cli", error, "map edit: cannot read the script {}: {}", log::path_text(path),
                formats::open_failure_text(path, error.value()));
        return std::nullopt;
    }
    // Asking for the size first refuses a huge file before any of it is held in memory. The loop
    // below counts again, since a file can grow after this point.
    const std::uint64_t size = file.size(error);
    if (size > script_max_bytes) {
        VLM_LOG("cli", error, "map edit: the script {} has {} bytes, more than the limit of {}", log::path_text(path),
                size, script_max_bytes);
        return std::nullopt;
    }
    std::string text;
    std::vector<std::uint8_t> chunk(65536);
    for (;;) {
        const std::size_t n = file.read(chunk, error);
        if (error) {
            VLM_LOG("cli", error, "map edit: cannot read the script {}: {}", log::path_text(path), error.message());
            return std::nullopt;
        }
        // Zero bytes without an error mean the end of the file. The error test has to come first,
        // or a failed read could pass for a complete script.
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(chunk.data()), n);
        // Checked after each append, so the text can pass the limit by at most one 65536-byte
        // chunk before the read is given up. A script of exactly 16777216 bytes is still accepted.
        if (text.size() > script_max_bytes) {
            VLM_LOG("cli", error, "map edit: the script {} has {} bytes, more than the limit of {}",
                    log::path_text(path), text.size(), script_max_bytes);
            return std::nullopt;
        }
    }
    return text;
}

void print_summary(const editor::Document& doc) {
    const auto& net = doc.network();
    // Counts table rows by their first byte alone: a row is in use when that byte is not 0. The
    // width is the step from row to row, so with a width of 4 and 12 bytes the bytes 0, 4 and 8
    // are looked at.
    const auto rows_in_use = [](const auto& table, std::size_t width) {
        std::size_t n = 0;
        for (std::size_t at = 0; at < table.bytes.size(); at += width)
            n += table.bytes[at] != 0 ? 1 : 0;
        return n;
    };
    std::size_t bought = 0, on_map = 0;
    // The two counts are independent: a model other than 0 makes a vehicle bought, and bit 0 of
    // its flags puts it on the map. A bought vehicle without that bit raises only the first count.
    for (const auto& vehicle : net.vehicles) {
        bought += vehicle.model != 0 ? 1 : 0;
        on_map += (vehicle.flags & 1) != 0 ? 1 : 0;
    }
    write_stdout(fmt::format("map '{}': {} station(s), {} bus stop(s), {} vehicle(s) bought, {} on the map; state {}\n",
                             log::printable(formats::game_text_to_utf8(doc.raw_name())),
                             rows_in_use(net.stations, sim::transport::Network::station_width),
                             rows_in_use(net.bus_stops, sim::transport::Network::bus_stop_width), bought, on_map,
                             doc.hash()));
}

/// A number member cut to 32 bits; one whose text is not a plain integer reads as 0 but counts.
std::optional<std::int32_t> int_member(const save::Json& object, std::string_view key) {
    const save::Json* member = object.find(key);
    if (!member || !member->is_number()) return std::nullopt;
    // The cast keeps the low 32 bits and does not clamp, so 4294967297 reads as 1. An absent
    // member or one that is not a number gives no value instead, which lets callers tell "missing"
    // from 0.
    return static_cast<std::int32_t>(member->as_int(0));
}

/// An array of exactly two elements; an element that is not a plain integer reads as -1.
std::optional<editor::MapCell> cell_member(const save::Json& object, std::string_view key) {
    const save::Json* member = object.find(key);
    if (!member || !member->is_array() || member->items().size() != 2) return std::nullopt;
    const auto part = [](const save::Json& v) {
        // A bad element does not void the pair: [3, "a"] still gives the cell (3, -1). Only a
        // wrong shape, such as three elements, counts as no cell at all.
        return v.is_number() ? static_cast<std::int32_t>(v.as_int(-1)) : std::int32_t{-1};
    };
    return editor::MapCell{part(member->items()[0]), part(member->items()[1])};
}

/// Only the JSON value true switches a flag on.
bool flag_member(const save::Json& object, std::string_view key) {
    // A missing member, 1 or "true" in quotes all read as off, without an error.
    const save::Json* member = object.find(key);
    return member && member->is_bool() && member->flag();
}

// clang-format off
struct LineKind { std::string_view name; std::int32_t kind; };
// Maps the tool names of a script to the kind number that track_drag_command takes. The names are
// compared exactly, so "Rail" matches nothing here. A new row needs a number that function knows.
constexpr std::array<LineKind, 7> line_kinds = {{
    {"rail", 0}, {"road", 1}, {"tunnel_rail", 2}, {"tunnel_road", 3},
    {"bridge_rail", 4}, {"bridge_road", 5}, {"monorail", 6},
}};
// clang-format on

/// The command of one script line: an editor command under "cmd", or a tool step that builds the
/// player command the editor's tool would issue.
std::optional<editor::Command> parse_edit_line(const editor::Document& doc, const save::Json& object,
                                               editor::Strictness strictness, std::string& error) {
    // "cmd" is looked for first, so a line that holds both members is parsed as an editor command.
    // On failure the function returns no command and leaves the reason in error, for the caller to
    // print with the line number.
    if (object.find("cmd")) return editor::command_from_json(object, error);
    const save::Json* tool_member = object.find("tool");
    if (!tool_member || !tool_member->is_string()) {
        error = "expected \"cmd\" or \"tool\"";
        return std::nullopt;
    }
    const std::string& tool = tool_member->text();
    const auto& net = doc.network();
    const auto wrap = [](auto command) { return editor::Command{editor::SimCommand{std::move(command)}}; };
    // Read once for all tools but not yet required: the line tools need no "at", and "place" can
    // do without "level". Each requirement is tested only where the tools that have it begin.
    const auto level = int_member(object, "level");
    const auto at = cell_member(object, "at");
    for (const auto& line : line_kinds) {
        if (line.name != tool) continue;
        // A line tool draws from one cell to another: {"tool": "road", "from": [3, 4], "to": [9,
        // 4], "level": 0} becomes a drag of kind 1 from (3, 4) to (9, 4). With "remove": true the
        // same drag is passed on as a removal.
        const auto from = cell_member(object, "from"), to = cell_member(object, "to");
        if (!from || !to || !level) {
            error = fmt::format("tool {} needs \"from\": [x, y], \"to\": [x, y] and \"level\"", tool);
            return std::nullopt;
        }
        return wrap(editor::track_drag_command(net, line.kind, flag_member(object, "remove"), *from, *to, *level));
    }
    // The tools below all work on one cell, so past this test they may dereference at freely.
    if (!at) {
        error = fmt::format("tool {} needs \"at\": [x, y]", tool);
        return std::nullopt;
    }
    if (tool == "place") {
        const auto slot = int_member(object, "slot");
        if (!slot) {
            error = "tool place needs \"slot\"";
            return std::nullopt;
        }
        // The level goes in as an optional, with or without a value, and top_track_level settles
        // the one to use. This is why "place" has to stand before the test that demands a level.
        return wrap(editor::place_command(*slot, *at, editor::top_track_level(net.layers, *at, level)));
    }
    // From here on the level is required as well, and the branches below dereference it without a
    // test of their own.
    if (!level) {
        error = fmt::format("tool {} needs \"level\"", tool);
        return std::nullopt;
    }
    if (tool == "slope")
        return wrap(editor::slope_command(flag_member(object, "road"), int_member(object, "variant").value_or(1),
                                          flag_member(object, "remove"), *at, *level, false));
    if (tool == "station")
        return wrap(editor::station_command(flag_member(object, "bus"), int_member(object, "type").value_or(0),
                                            flag_member(object, "remove"), *at, *level));
    if (tool == "stage") {
        // Building this command can fail, unlike the slope and station ones, because it needs a
        // station that already stands at the cell. That is looked up in the network as the earlier
        // script lines left it.
        const auto stage = editor::stage_command(net, *at, *level, flag_member(object, "expand"));
        if (!stage) {
            error = fmt::format("tool stage: no station at ({}, {}) level {}", at->x, at->y, *level);
            return std::nullopt;
        }
        return wrap(*stage);
    }
    if (tool == "demolish") {
        // The first of the ways to clear the cell that its dry run accepts, as the demolish tool picks it.
        auto command = editor::demolish_command(doc, *at, *level, strictness);
        if (!command) {
            error = fmt::format("tool demolish: nothing at ({}, {}) level {} can be cleared", at->x, at->y, *level);
            return std::nullopt;
        }
        // Returned without wrap, since demolish_command already yields a whole editor command and
        // not a bare player command.
        return command;
    }
    error = fmt::format("unknown tool '{}'", tool);
    return std::nullopt;
}

// True for lines the script loop skips: empty ones, ones of only spaces and tabs, and ones whose
// first other character is '#'. A '#' after a JSON object does not start a comment; that text goes
// to the parser with the rest of the line.
bool blank_line(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == '#';
}

} // namespace

// Builds the list from the commands themselves: each one is written out as JSON and its members
// are printed as key=value. A command added to script_commands() therefore shows up here without a
// change to this function.
std::string map_edit_commands_help() {
    std::string text = "commands (\"cmd\" and the fields, each with the value a missing field keeps):\n";
    for (const editor::Command& command : editor::script_commands()) {
        const save::Json json = editor::command_to_json(command);
        std::string line(editor::command_name(command));
        // The first member is "cmd" itself.
        for (std::size_t i = 1; i < json.keys().size(); ++i)
            line += " " + json.keys()[i] + "=" + json.items()[i].dump();
        text += "  " + wrap_words(line, 6, 2);
    }
    return text;
}

// Returns 0 when all commands passed and the map was saved, 1 for a refused output folder, a
// refused command or a failed save, 2 for wrong options, and 3 when the program file, the script,
// the source map or a script line cannot be read. With --keep-going a run can save the map and
// still return 1.
int run_map_edit(const Context& context) {
    constexpr std::string_view values[] = {"--script", "--out", "--exe", "--profile", "--name", "--strictness"};
    constexpr std::string_view flags[] = {"--blank", "--force", "--keep-going"};
    std::string error;
    const auto args = parse_args(context.args, values, flags, error);
    if (!args) return edit_usage_error(error);
    const bool blank = args->has("--blank");
    const auto script_value = args->value("--script");
    const auto out_value = args->value("--out");
    // The command word itself counts as a positional, so a source folder makes two and --blank
    // leaves one. Giving both a folder and --blank is thus an error, as is giving neither.
    if (!script_value || !out_value || args->positionals.size() != (blank ? 1u : 2u))
        return edit_usage_error("expected a source folder or --blank, --script and --out");
    // An empty path names no file: a usage error, before anything is read.
    for (const std::string_view option : {"--script", "--exe"})
        if (std::string empty = empty_path_error(args->value(option), option, "file"); !empty.empty())
            return edit_usage_error(empty);
    editor::Strictness strictness = editor::Strictness::game_rules;
    if (const auto s = args->value("--strictness")) {
        if (*s == "format_only") {
            // Any other value is an error and does not fall back to the default, so a misspelt
            // option cannot silently change which edits are accepted.
            strictness = editor::Strictness::format_only;
        } else if (*s != "game_rules") {
            VLM_LOG("cli", error, "map edit: --strictness is game_rules or format_only, not '{}'", log::printable(*s));
            return 2;
        }
    }
    const auto profile = number_option(*args, "--profile", 1, 10, 1, error);
    if (!profile) return edit_usage_error(error);
    const std::string name_value = args->value("--name").value_or("NEW MAP");
    // The default name goes through the same check as a given one. The check also runs without
    // --blank, so an invalid --name ends the run even where a valid one would only be ignored with
    // a warning.
    const std::optional<std::string> name = editor::game_map_name(name_value);
    if (!name)
        return edit_usage_error(
            fmt::format("--name '{}' must be {}", editor::shown_map_name(name_value), editor::map_name_rule));
    if (!blank) {
        const bool named = args->value("--name").has_value(), profiled = args->value("--profile").has_value();
        if (named && profiled)
            VLM_LOG("cli", warn,
                    "map edit: --name and --profile are used only with --blank and are ignored: the map keeps its name "
                    "and profile (set_map_name and set_scenario_profile lines in the script change them)");
        else if (named || profiled)
            VLM_LOG("cli", warn,
                    "map edit: {0} is used only with --blank and is ignored: the map keeps its {1} ({2} line in the "
                    "script changes it)",
                    named ? "--name" : "--profile", named ? "name" : "profile",
                    named ? "a set_map_name" : "a set_scenario_profile");
    }
    // u8path reads the option text as UTF-8 on every platform. A path built straight from the
    // string would use the system's narrow encoding on Windows and could name another file.
    const fs::path script_path = fs::u8path(*script_value);
    const fs::path out = fs::u8path(*out_value);
    VLM_LOG_SCOPE("MapEdit", "script={} out={}", log::path_text(script_path), log::path_text(out));

    // Without --exe the tables stay as constructed, and the document is made with those. With
    // --exe a program file that cannot be read ends the run; it does not fall back to them.
    editor::Tables tables;
    if (const auto exe = args->value("--exe")) {
        try {
            tables = editor::tables_from_game(
                world::read_exe_tables_from(formats::FileSource(fs::u8path(*exe)), known_exe_builds()));
        } catch (const std::exception& e) {
            VLM_LOG("cli", error, "map edit: cannot read the tables of {}: {}", log::printable(*exe),
                    log::printable(e.what(), 4096));
            return 3;
        }
    }
    std::error_code ec;
    // symlink_status looks at the link and not at its target, so even a link that leads nowhere
    // counts as an existing output. If the status cannot be read, the decision is left to
    // target_refusal below.
    if (fs::symlink_status(out, ec).type() != fs::file_type::not_found && !ec) {
        if (!args->has("--force")) {
            VLM_LOG("cli", error, "map edit: {} exists (--force overwrites it)", log::path_text(out));
            return 1;
        }
    }
    // With --force the user has confirmed the overwrite; what is never written stays refused, and
    // without it a set that an interrupted write moved aside is not replaced either.
    if (const auto refusal = editor::target_refusal(out, args->has("--force"))) {
        VLM_LOG("cli", error, "map edit: {}", *refusal);
        return 1;
    }
    // Read only after the output folder has been accepted, so a taken or forbidden target is
    // reported before the script and the map are loaded.
    const auto script = read_script(script_path);
    if (!script) return 3;

    std::unique_ptr<editor::Document> doc;
    try {
        if (blank) {
            doc = editor::Document::create_blank(tables, static_cast<unsigned>(*profile), *name);
        } else {
            const fs::path source = fs::u8path(args->positionals[1]);
            // Thrown so that a refused folder takes the same way out as a map that fails to open:
            // one message from the catch below and exit code 3.
            if (auto refusal = editor::map_folder_refusal(source)) throw editor::EditorError(std::move(*refusal));
            save::IoReport report;
            doc = editor::Document::open(source, tables, report);
        }
    } catch (const std::exception& e) {
        VLM_LOG("cli", error, "map edit: {}", log::printable(e.what(), 4096));
        return 3;
    }

    // Line by line: a tool step reads the network as the lines before it left it. Nothing is
    // saved before the end, so a bad line or a refusal leaves the output untouched.
    const bool keep_going = args->has("--keep-going");
    // number counts blank and comment lines too, so a reported line matches the one a text editor
    // shows. applied and refused count only lines that became a command.
    std::uint64_t applied = 0, refused = 0, number = 0;
    for (std::size_t from = 0; from <= script->size();) {
        // find gives npos on the last line, and min turns that into the end of the text. For
        // "a\nb" (3 characters) the lines are 0 to 1 and 2 to 3, then from becomes 4 and the loop
        // ends. A final newline only adds one empty line, which is skipped.
        const std::size_t end = std::min(script->find('\n', from), script->size());
        std::string_view line(script->data() + from, end - from);
        from = end + 1;
        ++number;
        // Scripts with Windows line ends leave a '\r' on the line. It must go before the blank
        // test, which knows only spaces and tabs and would take a lone '\r' for content.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (blank_line(line)) continue;
        std::string why;
        std::optional<editor::Command> command;
        // Remembered here because a parsed command no longer shows whether it came from a tool
        // step, and the station check below depends on that.
        bool tool = false;
        try {
            const save::Json value = save::Json::parse(line);
            if (!value.is_object()) {
                why = "a line must be one JSON object";
            } else {
                tool = value.find("tool") != nullptr;
                command = parse_edit_line(*doc, value, strictness, why);
            }
        } catch (const std::exception& e) {
            // Malformed JSON and failures while a command is built end up in the same text as an
            // ordinary parse error, so all of them are reported with their line number.
            why = e.what();
        }
        // A line that yields no command stops the run even with --keep-going. That option covers
        // only commands that were understood and then refused.
        if (!command) {
            // The reason of an unknown command lists every command, longer than most texts.
            VLM_LOG("cli", error, "map edit: {} line {}: {}", log::path_text(script_path), number,
                    log::printable(why, 4096));
            return 3;
        }
        editor::Result result;
        // Tool steps pass the station check before they run; "cmd" lines go straight to execute. A
        // message from the check becomes a refusal of its own and execute is not called, so the
        // network stays as it was for the next line.
        if (std::string check = tool ? editor::check_station_edit(doc->network(), *command, strictness) : std::string();
            !check.empty()) {
            result.refusal = editor::Refusal::invalid_argument;
            result.message = std::move(check);
        } else {
            result = doc->execute(*command);
        }
        if (result.ok()) {
            ++applied;
            continue;
        }
        ++refused;
        // Shown as a refused name is, so that a zero-width or direction character in the line
        // cannot make it read as another one.
        write_stdout(fmt::format("line {}: {} refused ({}): {}\n", number,
                                 editor::shown_map_name(editor::command_to_json(*command).dump()),
                                 editor::refusal_name(result.refusal), editor::shown_text(result.message, 4096)));
        if (!keep_going) {
            write_stdout("nothing saved (--keep-going saves the commands that passed)\n");
            return 1;
        }
    }
    // Printed before the save, so the counts and the state hash are there even when writing the
    // folder fails.
    write_stdout(fmt::format("{} line(s) applied, {} refused\n", applied, refused));
    print_summary(*doc);
    // An interrupt while the map is written stops it, and the command ends as cancelled.
    const save::IoReport report = write_interruptible([&] {
        save::IoReport saved = doc->save(out);
        // Asked only when the save reports problems. An interrupt that cut the write short then
        // ends the command as cancelled, not as a failed save, while one that comes too late to do
        // harm leaves a complete save standing.
        if (!saved.problems.empty()) content::throw_if_interrupted();
        return saved;
    });
    if (!report.problems.empty()) {
        VLM_LOG("cli", error, "map edit: saving {} failed: {}", log::path_text(out), report.summary());
        return 1;
    }
    write_stdout(fmt::format("saved {}\n", log::path_text(out)));
    // The map is saved by now, but a refused line still gives 1, so a calling script can notice
    // that not everything was applied.
    return refused > 0 ? 1 : 0;
}

namespace {

/// The cell of "x,y": two whole numbers as the console tool's number options are read ("-1,2"
/// and "08,1" pass, "+1,2" not), each as given. One beyond a signed 32-bit number reads as a
/// cell outside the map, as a negative one does.
struct CellText {
    // Kept as typed, so that the error about a cell outside the map can show numbers that do not
    // fit into cell.
    std::string x_text, y_text;
    std::optional<std::pair<std::int32_t, std::int32_t>> cell; ///< none when a number is too large
};

// Tells two failures apart. Text that is not two whole numbers gives no result and becomes a usage
// error, while "99999999999,0" gives a result without a cell, which is reported only after the map
// has been loaded.
std::optional<CellText> parse_xy(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    CellText parsed{std::string(text.substr(0, comma)), std::string(text.substr(comma + 1)), std::nullopt};
    if (!is_whole_number_text(parsed.x_text) || !is_whole_number_text(parsed.y_text)) return std::nullopt;
    parsed.cell = parse_int_pair(text);
    return parsed;
}

std::string_view sprite_source_label(bool from_track) {
    // Both labels are five characters wide, so the id columns line up.
    return from_track ? "track" : "type ";
}

} // namespace

// Returns 2 for wrong options, 0 when the text was written and 1 when standard output failed.
// Errors from loading the map, the cell or the program file are not caught here and reach the
// caller as exceptions.
int run_map_info(const Context& context, std::string_view usage) {
    constexpr std::string_view values[] = {"--exe", "--tv", "--cell"};
    constexpr std::string_view flags[] = {"--rotate"};
    std::string error;
    const auto args = parse_args(context.args, values, flags, error);
    if (!args || args->positionals.size() != 2 || args->positionals[0] != "info") {
        VLM_LOG("cli", error, "map: {}", args ? "expected: info <folder>" : error);
        write_text(stderr, usage);
        return 2;
    }
    const std::string& folder = args->positionals[1];
    VLM_LOG_SCOPE("MapCommand", "folder={}", log::printable(folder));
    std::optional<CellText> cell_text;
    if (const auto text = args->value("--cell")) {
        cell_text = parse_xy(*text);
        if (!cell_text) {
            VLM_LOG("cli", error, "map: --cell expects x,y (got '{}')", log::printable(*text));
            return 2;
        }
    }
    // An empty --exe matters only together with --cell, because nothing else in this command reads
    // the program file.
    if (cell_text)
        if (std::string empty = empty_path_error(args->value("--exe"), "--exe", "file"); !empty.empty()) {
            VLM_LOG("cli", error, "map: {}", empty);
            return 2;
        }
    world::MapData map = world::MapData::load(fs::u8path(folder));
    // As the map's own refusal of a cell outside it, once the folder has been read.
    if (cell_text && !cell_text->cell)
        formats::throw_format_error("map cell (", cell_text->x_text, ", ", cell_text->y_text, ") is outside 0..",
                                    world::map_side - 1);
    // From here an empty cell means only that --cell was not given; numbers too large for one have
    // already ended the run.
    const auto cell = cell_text ? cell_text->cell : std::nullopt;
    // Set before the queries below, so that they all see the map in the same orientation.
    map.rotated = args->has("--rotate");
    const world::MapSummary summary = map.summary();
    std::string out = fmt::format("{}: name '{}', date {:04}-{:02}-{:02} {:02}:00\n", log::printable(folder),
                                  log::printable(formats::game_text_to_utf8(summary.name)), summary.year, summary.month,
                                  summary.day, summary.hour);
    const auto census = map.cell_type_counts();
    // The index into the census is the cell type and the value is its number of cells. Types with
    // no cells are left out of the list, so type 300 appears as "300 (0x12c)" only if the map uses
    // it.
    const auto in_use = std::count_if(census.begin(), census.end(), [](std::uint64_t n) { return n != 0; });
    out += fmt::format("cell types in use: {} of {}\n", in_use, census.size());
    for (std::size_t type = 0; type < census.size(); ++type)
        if (census[type] != 0) out += fmt::format("  type {:4} (0x{:03x}): {:5} cells\n", type, type, census[type]);
    // Written once whole: a cell or program file that fails leaves no summary behind.
    if (!cell) return write_stdout(out) ? 0 : 1;
    const auto [x, y] = *cell;
    // One byte packs three values: bits 0 and 1 are the quarter, bits 2 to 5 the level and bits 6
    // and 7 the flags. 0x97 therefore prints as level 5, quarter 3, flags 2.
    const std::uint8_t h = map.height(x, y);
    out += fmt::format("cell ({}, {}): type {}, track entry {}, MR 0x{:04x}, height level {} quarter {} flags {}\n", x,
                       y, map.cell_type(x, y), map.track_index(x, y), map.mr_word(x, y), (h >> 2) & 15, h & 3, h >> 6);
    if (const auto exe = args->value("--exe")) {
        const world::GameTables tables =
            world::read_exe_tables_from(formats::FileSource(fs::u8path(*exe)), known_exe_builds());
        // An empty --tv counts as not given, and TV.DAT is then looked for in the folder of the
        // program file.
        fs::path tv = args->value("--tv").value_or("").empty() ? os::game_file(fs::u8path(*exe).parent_path(), "TV.DAT")
                                                               : fs::u8path(*args->value("--tv"));
        // Stays empty when there is no such file. The run goes on with a warning, and the sprites
        // are listed without mirroring.
        std::vector<std::uint8_t> tv_bytes;
        std::error_code ec;
        if (fs::is_regular_file(tv, ec)) {
            // The game takes the table's first bytes and leaves the rest of the file unread; so does this.
            const formats::FileSource source(tv);
            // Sized to the smaller of the file and the table, so a short file gives a short buffer
            // and the read never asks for bytes past its end.
            tv_bytes.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), world::SpriteResolver::tv_size)));
            source.read_at(0, tv_bytes);
        } else {
            VLM_LOG("cli", warn, "map: no TV.DAT at '{}', sprites are not mirrored", log::path_text(tv));
        }
        const world::SpriteResolver resolver(tables, std::move(tv_bytes));
        for (const auto& s : map.cell_sprites(x, y, resolver, true))
            out += fmt::format("  level {:2} {}  id 0x{:02x} -> {}0x{:03x}\n", s.level,
                               sprite_source_label(s.from_track), s.id, s.mirrored ? "mirrored " : "", s.sprite);
    } else {
        // Without a program file there are no tables to turn ids into sprites, so only the ids
        // stored for the cell are listed.
        for (const auto& s : map.cell_stack(x, y, true))
            out += fmt::format("  level {:2} {}  id 0x{:02x}\n", s.level, sprite_source_label(s.from_track), s.id);
    }
    return write_stdout(out) ? 0 : 1;
}

} // namespace vlm::cli
