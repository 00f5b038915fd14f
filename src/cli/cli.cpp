/*
 * Runs the command-line program: run reads the global options in front of the command word, finds
 * the command in a registry, starts logging and crash reports, calls the handler and turns its
 * result or exception into an exit status. Help and usage errors in the global part are settled
 * before logging starts, so they leave the log file and the crash folder alone. The status is 2
 * for wrong usage, 1 for a failure and the interrupt's own status after a cancel. The rest serves
 * the handlers: argument and number parsing, and checks whether an output path would hit an input.
 */
#include <vlm/cli/cli.hpp>
#include <vlm/cli/interrupts.hpp>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include <vlm/content/content_error.hpp>
#include <vlm/core/crash.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/log_failure.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/version.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/disc_image.hpp>
#include <vlm/formats/open_disc_image.hpp>
#include <vlm/save/save_set.hpp>

namespace vlm::cli {

// ---- command table ----

std::vector<Command>& commands() {
    // Made at the first call, so a CommandRegistration that is constructed during static
    // initialization finds the registry ready, whatever the order of the source files.
    static std::vector<Command> registry;
    return registry;
}

void register_command(const Command& command) {
    commands().push_back(command);
}

CommandRegistration::CommandRegistration(const Command& command) {
    register_command(command);
}

// The pointer leads into the registry vector, so a later register_command may invalidate it. With
// two commands of one name, the first registered is found.
const Command* find_command(std::string_view word) {
    for (const auto& command : commands())
        if (command.name == word) return &command;
    return nullptr;
}

std::vector<Command> sorted_commands() {
    // Sorts a copy: sorting the registry itself would move commands under the pointers that
    // find_command has handed out. The stable sort keeps commands of equal name in registration
    // order.
    std::vector<Command> sorted = commands();
    // string_view compares as unsigned bytes through char_traits<char>, shorter prefix first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
    return sorted;
}

// Returns an empty string on success, else the reason as text. An interrupt leaves as an exception
// and not as a returned text.
std::string write_whole_file(const std::filesystem::path& path, std::string_view text) {
    return write_interruptible([&] {
        // Turns true once the callback has been handed the file, so the message can tell a failed
        // write from a file that could not be opened.
        bool opened = false;
        const std::error_code error = os::write_file_replacing(path, [&](os::File& out) {
            opened = true;
            return out.write(text);
        });
        if (!error) return std::string();
        // A wait for a pipe's reader that an interrupt ended is the command's cancel, not its failure.
        content::throw_if_interrupted();
        return opened ? "writing failed: " + error.message() : error.message();
    });
}

namespace {

/// wrap_words, where with `keep_groups` a blank inside [...] or <...> does not end a word, so that
/// an option stays on one line with its value.
std::string wrap(std::string_view text, std::size_t indent, std::size_t first_column, std::size_t columns,
                 bool keep_groups) {
    // Fills lines greedily and joins words with one blank, whatever their spacing in the text.
    // With 10 columns, "abcd efgh ij" reaches column 9 after "efgh"; "ij" would need 9 + 1 + 2 =
    // 12 and starts a new line. The result ends with a newline, even for empty text.
    std::string out;
    std::size_t column = first_column;
    bool line_empty = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        int depth = 0;
        for (; end < text.size() && (text[end] != ' ' || depth > 0); ++end) {
            if (!keep_groups) continue;
            if (text[end] == '[' || text[end] == '<') ++depth;
            if ((text[end] == ']' || text[end] == '>') && depth > 0) --depth;
        }
        const std::string_view word = text.substr(pos, end - pos);
        // The 1 is the blank before the word. A word is not broken off from an empty line, so one
        // that is longer than the line overruns it instead of leaving a blank line behind.
        if (!line_empty && column + 1 + word.size() > columns) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
        pos = end;
    }
    out += '\n';
    return out;
}

/// A command's name and usage as a help line: wrapped, continued under the first word of the usage.
std::string usage_line(const Command& command, std::size_t first_column) {
    const std::string left = command.usage.empty() ? std::string(command.name)
                                                   : std::string(command.name) + " " + std::string(command.usage);
    // Continuation lines start where the usage starts: a command "info" at column 2 gives 2 + 4 +
    // 1 = 7. The first line is not indented here, so the caller must already have written
    // first_column characters.
    return wrap(left, first_column + command.name.size() + 1, first_column, help_columns, true);
}

// Equals the width of the option heads in print_usage: "  --log-level <spec>  " is 2 + 11 + 1 + 6
// + 2 = 22 characters. A longer head needs a new value here and new padding in the other heads.
constexpr std::size_t option_column = 22;

} // namespace

std::string wrap_words(std::string_view text, std::size_t indent, std::size_t first_column, std::size_t columns) {
    return wrap(text, indent, first_column, columns, false);
}

void print_usage(std::FILE* stream) {
    std::string text = "usage: velmora-cli [options] <command> [arguments]\n"
                       "       velmora-cli --version | --help\n"
                       "\n"
                       "options:\n";
    text += "  --log-level <spec>  " +
            wrap_words("log levels, e.g. \"info,sim=trace,render=warn\" (default: VELMORA_LOG, then the build "
                       "default: info for release, debug for debug builds; warn for `mod`)",
                       option_column, option_column);
    text += "  --log-file <path>   also write a rotating log file\n";
    text += "  --crash-dir <dir>   " +
            wrap_words("folder for crash reports (default: the log file's folder, else <temp>/Velmora/crash)",
                       option_column, option_column);
    text += "\ncommands:\n";
    for (const auto& command : sorted_commands()) {
        text += "  " + usage_line(command, 2);
        text += "    " + wrap_words(command.description, 4, 4);
    }
    text += "\nvelmora-cli <command> --help shows a command's own usage and options.\n";
    write_text(stream, text);
}

// Looks at the first argument alone, so an action counts only directly behind the command word.
// With "--help" in that place there is no action, and the command's own help is shown.
const Action* find_action(const Command& command, std::span<const std::string_view> args) {
    if (args.empty()) return nullptr;
    for (const auto& action : command.actions)
        if (action.name == args[0]) return &action;
    return nullptr;
}

std::string help_text(const Command& command, std::span<const std::string_view> args) {
    const Action* action = find_action(command, args);
    // The action's help comes first, then the command's; if the chosen text is empty, a short help
    // is built from usage and description.
    std::string text(action && !action->help.empty() ? action->help : command.help);
    if (text.empty()) return "usage: " + usage_line(command, 7) + "  " + wrap_words(command.description, 2, 2);
    if (!text.ends_with('\n')) text += '\n';
    // Added also when the action has no help of its own and the command's text stands in for it.
    // The newline ensured above keeps the tail from running into the last line.
    if (action && action->help_tail) text += action->help_tail();
    return text;
}

std::string command_label(const Command& command, std::span<const std::string_view> args) {
    const Action* action = find_action(command, args);
    return action ? std::string(command.name) + " " + std::string(action->name) : std::string(command.name);
}

// Tries in order the given option, the folder of the log file, the working folder if the log file
// is a bare name, and a folder under the temporary one. Only that last step is handed warning, and
// run treats an empty result as no crash reports.
std::filesystem::path default_crash_dir(const GlobalOptions& options, std::string* warning) {
    if (!options.crash_dir.empty()) return options.crash_dir;
    const std::string log = options.log_file.string();
    if (const auto sep = log.find_last_of("/\\"); sep != std::string::npos) {
        // The parent without the separators before the last element; a root stays a root.
        std::size_t end = sep;
        // For "a/b//x.log" the last separator is at 4 and end goes back to 3, which leaves "a/b".
        // For "/x.log" end is 0, and the first character is kept so that the root does not become
        // an empty path.
        while (end > 0 && (log[end - 1] == '/' || log[end - 1] == '\\'))
            --end;
        return std::filesystem::path(end == 0 ? log.substr(0, 1) : log.substr(0, end));
    }
    if (!log.empty()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) return cwd;
        return ".";
    }
    // Without a temporary folder the reports go to "crash" in the working folder, made when one is written.
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return "crash";
    return temp_crash_dir(temp, warning);
}

std::vector<std::pair<std::string, std::string>> crash_metadata(const std::string& command_line) {
    return {{"app", "velmora-cli"}, {"command line", command_line}};
}

// ---- entry ----

std::string failure_text(const std::exception& e) {
    // The library's own texts for these name neither the file nor the reason in the user's words.
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        const std::string reason = fs_error->code().message();
        // An error that carries no path is told by its reason alone, without a leading colon.
        if (fs_error->path1().empty()) return reason;
        return log::path_text(fs_error->path1()) + ": " + reason;
    }
    // The cast also matches types derived from bad_alloc, such as std::bad_array_new_length.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory for the work";
    return log::printable(e.what(), 4096);
}

// Expects the words without the program's name: the first one is already read as an option or as
// the command. Once log::init has been called, each return goes through a log shutdown, and a new
// early return there must do the same.
int run(std::span<const std::string_view> arguments) {
    GlobalOptions globals;
    std::size_t index = 0;
    // Stops at the first word that is empty or has no leading dash, so global options must stand
    // before the command; what follows the command word is left to the command.
    for (; index < arguments.size() && !arguments[index].empty() && arguments[index].front() == '-'; ++index) {
        const std::string_view arg = arguments[index];
        if (arg == "--version") {
            write_text(stdout, std::string(core::version_text()) + "\n");
            return checked_exit("velmora-cli", 0, false);
        }
        if (arg == "--help" || arg == "-h") {
            print_usage(stdout);
            return checked_exit("velmora-cli", 0, false);
        }
        std::string value;
        std::string error;
        if (take_global_option("--log-level", arguments, index, value, error)) {
            if (error.empty()) globals.log_level = value;
        } else if (take_global_option("--log-file", arguments, index, value, error)) {
            if (error.empty()) globals.log_file = value;
        } else if (take_global_option("--crash-dir", arguments, index, value, error)) {
            if (error.empty()) globals.crash_dir = value;
        } else {
            error = "unknown option '" + log::printable(arg) + "'";
        }
        if (!error.empty()) {
            write_text(stderr, "velmora-cli: " + error + "\n");
            print_usage(stderr);
            return 2;
        }
    }
    if (index >= arguments.size()) {
        print_usage(stderr);
        return 2;
    }

    const std::string_view word = arguments[index];
    const Command* command = find_command(word);
    if (!command) {
        write_text(stderr, "velmora-cli: unknown command '" + log::printable(word) + "'\nsee velmora-cli --help\n");
        return 2;
    }

    // Help comes before any other work, even before logging, wherever it stands among the arguments:
    // no command takes "--help" or "-h" as a value of its own.
    const auto command_args = arguments.subspan(index + 1);
    const std::string label = command_label(*command, command_args);
    if (std::any_of(command_args.begin(), command_args.end(),
                    [](std::string_view arg) { return arg == "--help" || arg == "-h"; })) {
        write_text(stdout, help_text(*command, command_args));
        return checked_exit(label, 0, false);
    }

    std::string spec_error;
    // Checked ahead of log::init so that a bad spec counts as wrong usage with status 2 and not as
    // a failed start with status 1. The parsed result is dropped, and the text itself goes into
    // the configuration.
    if (!log::parse_level_spec(globals.log_level, &spec_error)) {
        write_text(stderr, "velmora-cli: --log-level: " + log::printable(spec_error, 4096) + "\n");
        return 2;
    }

    // The usage text names warn as the default level of mod, so the two must change together.
    const log::Config config = program_log_config(word == "mod" ? "warn" : "", globals.log_level, globals.log_file);
    std::string init_error;
    bool logging = false;
    std::optional<os::Interrupt> interrupt;
    {
        // A log file that is a pipe waits for its reader here: one request ends the wait, and the
        // command with it, as for any output file.
        const os::InterruptCatcher catcher;
        logging = log::init(config, &init_error);
        // Read while the catcher still exists; the optional is declared outside the block so that
        // the answer outlives it.
        interrupt = os::caught_interrupt();
    }
    // Asked before the result of log::init, so that a cancelled wait is reported as a cancel with
    // the interrupt's status, even if init has failed because of it.
    if (interrupt) {
        write_text(stderr, label + ": cancelled by " + std::string(interrupt->name) + "\n");
        log::shutdown();
        return interrupt->exit_status;
    }
    if (!logging) {
        write_text(stderr, "velmora-cli: " + init_error + "\n");
        log::shutdown();
        return 1;
    }

    const std::string command_line = command_line_text("velmora-cli", arguments);

    Context context;
    context.args = command_args;
    context.log_file = globals.log_file;
    std::string crash_warning;
    context.crash_dir = default_crash_dir(globals, &crash_warning);

    // A folder that cannot be used leaves the command without crash reports; the handler logs why.
    if (context.crash_dir.empty()) {
        VLM_LOG("cli", warn, "{}", crash_warning);
    } else {
        crash::Options crash_options;
        crash_options.dir = context.crash_dir;
        // The lambda owns a copy of the text, because it is kept in the crash options and may be
        // called when this function's locals are gone.
        crash_options.app_info = [command_line] { return crash_metadata(command_line); };
        crash_options.write_minidump = true;
        crash_options.program = "velmora-cli";
        crash::install(crash_options);
    }

    VLM_LOG("cli", debug, "{} running: {}", core::version_text(), log::printable(command_line, 4096));

    int exit_code = 1;
    try {
        // UsageError is a std::exception, as failure_text accepts it, so its handler must stand
        // before the general one; behind it, wrong arguments would end with status 1 instead of 2.
        exit_code = command->handler(context);
    } catch (const UsageError& usage) {
        VLM_LOG("cli", error, "{}: {}", label, failure_text(usage));
        exit_code = 2;
    } catch (const WriteCancelled& cancelled) {
        VLM_LOG("cli", warn, "{}: cancelled by {}", label, cancelled.interrupt.name);
        exit_code = cancelled.interrupt.exit_status;
    } catch (const std::exception& e) {
        VLM_LOG("cli", error, "command '{}' failed: {}", word, failure_text(e));
        exit_code = 1;
    }
    exit_code = checked_exit(label, exit_code, true);
    // The log is closed by now, so its own failure goes straight to stderr. It turns a success
    // into 1 but does not replace a status that already reports something else.
    if (const std::string log_failure = log::shutdown_checked(); !log_failure.empty()) {
        write_text(stderr, "velmora-cli: " + log_failure + "\n");
        if (exit_code == 0) exit_code = 1;
    }
    return exit_code;
}

// ---- command arguments ----

std::optional<std::string> ParsedArgs::value(std::string_view option) const {
    const auto it = options.find(option);
    if (it == options.end() || it->second.empty()) return std::nullopt;
    // The last one given wins: after "--out a --out b" this is "b", while values returns both in
    // the order given. Options are keyed with their leading dashes.
    return it->second.back();
}

std::vector<std::string> ParsedArgs::values(std::string_view option) const {
    const auto it = options.find(option);
    if (it == options.end()) return {};
    return it->second;
}

bool ParsedArgs::has(std::string_view flag) const {
    // Finds flag words only; an option that took a value is not seen here.
    return flags.find(flag) != flags.end();
}

namespace {

/// The option words of the parses since the record was last cleared, kept only while a test has
/// switched the record on: the programs never do, so their parser keeps nothing of its calls.
struct ParseRecord {
    bool on = false;
    // Empty means that no parse has been recorded since the last clearing; a parse that knows no
    // option words leaves an empty set instead.
    std::optional<std::set<std::string, std::less<>>> options;
};

ParseRecord& parse_record() {
    static ParseRecord record;
    return record;
}

} // namespace

void record_parsed_options(bool on) {
    // Switching the record on or off also drops what it held, while forget_parsed_options clears
    // the words and leaves the switch as it is.
    parse_record() = ParseRecord{on, std::nullopt};
}

std::optional<std::set<std::string, std::less<>>> parsed_options() {
    return parse_record().options;
}

void forget_parsed_options() {
    parse_record().options.reset();
}

// Sorts the words into flags, options with values and positionals. On failure it returns nothing
// and sets error; on success error is left untouched, so the caller should go by the result.
std::optional<ParsedArgs> parse_args(std::span<const std::string_view> args,
                                     std::span<const std::string_view> value_options,
                                     std::span<const std::string_view> flag_words, std::string& error) {
    // Records the words that the caller accepts, not those given in args, and does so before
    // parsing, so a parse that fails is recorded too.
    if (ParseRecord& record = parse_record(); record.on) {
        auto& taken = record.options;
        if (!taken) taken.emplace();
        taken->insert(value_options.begin(), value_options.end());
        taken->insert(flag_words.begin(), flag_words.end());
    }
    const auto contains = [](std::span<const std::string_view> words, std::string_view word) {
        return std::find(words.begin(), words.end(), word) != words.end();
    };
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Words without two leading dashes are positionals, so "-5" can be passed as a number. A
        // bare "--" gets past this test and ends as an unknown option; it does not mark the end of
        // the options.
        if (arg.size() < 2 || !arg.starts_with("--")) {
            parsed.positionals.emplace_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        // Cuts at the first equals sign, so "--set=a=b" gives the name "--set" and the value
        // "a=b". Without one, find returns npos and substr keeps the whole word.
        const std::string_view name = arg.substr(0, eq);
        // A flag written with "=value" is not accepted as a flag and, unless the word is a value
        // option too, is reported as unknown.
        if (eq == std::string_view::npos && contains(flag_words, name)) {
            parsed.flags.emplace(name);
            continue;
        }
        if (contains(value_options, name)) {
            auto& list = parsed.options[std::string(name)];
            // "--out=" stores an empty value and does not take the next word; empty_path_error is
            // there to report such a value.
            if (eq != std::string_view::npos) {
                list.emplace_back(arg.substr(eq + 1));
                continue;
            }
            if (i + 1 >= args.size()) {
                error = "option " + std::string(name) + " needs a value";
                return std::nullopt;
            }
            // Takes the next word as it is, even one with leading dashes: "--out --force" stores
            // "--force" as the value. The increment keeps the loop from reading that word again.
            list.emplace_back(args[++i]);
            continue;
        }
        error = "unknown option '" + log::printable(arg) + "'";
        return std::nullopt;
    }
    return parsed;
}

// Allows one leading minus and then digits only: "-7" and "007" pass, while "", "-", "+7" and " 7"
// do not.
bool is_whole_number_text(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Both bounds are inclusive. The result is empty for text that is no whole number, for one beyond
// 64 bits and for one outside the bounds, without telling these apart.
std::optional<std::int64_t> parse_whole_number(std::string_view text, std::int64_t min, std::int64_t max) {
    if (!is_whole_number_text(text)) return std::nullopt;
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    // Accumulated as a negative number, whose range holds every value the text may name.
    std::int64_t value = 0;
    for (const char c : digits) {
        // Each digit is subtracted: "42" goes 0, -4, -42 and has its sign turned at the end, while
        // "-42" stays as it is. The builtins return true on overflow, which ends the parse before
        // a wrapped value can be used.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (!negative) {
        // 9223372036854775808 without a minus arrives here as the smallest 64-bit value, which has
        // no positive counterpart; negating it would overflow.
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

// An absent option gives fallback, which is not checked against the bounds, and leaves error
// alone. A bad value gives an empty result and sets error, so an empty result here means a
// failure, not a missing option.
std::optional<std::int64_t> number_option(const ParsedArgs& args, std::string_view option, std::int64_t min,
                                          std::int64_t max, std::int64_t fallback, std::string& error) {
    const auto text = args.value(option);
    if (!text) return fallback;
    const auto value = parse_whole_number(*text, min, max);
    if (!value)
        error = fmt::format("{} '{}' must be a whole number in {}..{}", option, log::printable(*text, 1024), min, max);
    return value;
}

// Reports only a value that was given but is empty, as from "--out="; an absent value and a filled
// one both return an empty text.
std::string empty_path_error(const std::optional<std::string>& value, std::string_view name, std::string_view what) {
    if (!value || !value->empty()) return {};
    return fmt::format("no {} given: {} is empty", what, name);
}

bool is_file_of_image(const std::filesystem::path& out, const std::filesystem::path& image_path,
                      const formats::DiscImage& image) {
    std::error_code error;
    // Compares the files themselves and not their spelling, so a link or another path to the same
    // file counts. A comparison that fails, for instance because out does not exist yet, counts as
    // no match.
    if (std::filesystem::equivalent(out, image_path, error)) return true;
    // The tracks may read from other files than image_path, so each track's source is compared
    // too; a track without a source is skipped.
    return std::any_of(image.tracks().begin(), image.tracks().end(), [&](const formats::Track& track) {
        std::error_code unknown;
        return track.source && std::filesystem::equivalent(out, std::filesystem::path(track.source->name()), unknown);
    });
}

namespace {

/// Whether the resolved path `whole` lies below the folder `folder` (links resolved too).
bool lies_below(const std::filesystem::path& whole, const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    // Compares whole path elements, so /a/bc does not lie below /a/b: the elements "bc" and "b"
    // differ before the folder's path is used up. The folder itself counts as below, and an empty
    // whole, left by a failed resolving, does not.
    return !error && !whole.empty() &&
           std::mismatch(resolved.begin(), resolved.end(), whole.begin(), whole.end()).first == resolved.end();
}

} // namespace

bool is_in_sources(const std::filesystem::path& file, const std::vector<std::filesystem::path>& sources) {
    namespace fs = std::filesystem;
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so a file
    // still to be made in a source folder is recognised as well.
    const fs::path whole = fs::weakly_canonical(fs::absolute(file, error), error);
    for (const fs::path& source : sources) {
        if (fs::equivalent(file, source, error)) return true;
        const fs::file_status status = fs::status(source, error);
        if (fs::is_directory(status)) {
            if (lies_below(whole, source)) return true;
        } else if (fs::is_regular_file(status)) {
            try {
                // Opens the source as a disc image, so that a file holding one of its tracks
                // counts as part of the source too.
                if (is_file_of_image(file, source, formats::open_disc_image(source))) return true;
            } catch (const std::exception&) {
                // No disc image (a floppy image), or one the command itself says more about.
            }
        }
    }
    return false;
}

bool overwrites_input(const std::filesystem::path& out, const std::vector<std::filesystem::path>& files,
                      const std::vector<std::filesystem::path>& folders) {
    namespace fs = std::filesystem;
    std::error_code error;
    // An output that does not exist yet overwrites nothing, even inside one of the folders;
    // is_in_sources differs here and reports such a file.
    if (!fs::exists(out, error)) return false;
    if (std::any_of(files.begin(), files.end(), [&](const fs::path& file) { return fs::equivalent(out, file, error); }))
        return true;
    const fs::path whole = fs::weakly_canonical(fs::absolute(out, error), error);
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return lies_below(whole, folder); });
}

std::vector<std::filesystem::path> map_files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // Names are compared in upper case, with ASCII letters alone converted, so "velmora.json"
        // is found; the returned paths keep their own spelling. Subfolders are not searched, a
        // folder that cannot be opened gives an empty list, and the order is whatever the
        // directory iterator yields.
        std::string name = log::to_utf8(entry.path().filename());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        if (name == "VELMORA.JSON" || std::any_of(save::save_file_table.begin(), save::save_file_table.end(),
                                                  [&](const save::SaveFileInfo& file) { return file.name == name; }))
            files.push_back(entry.path());
    }
    return files;
}

// Climbs from folder to the first parent that exists and remembers the uppermost missing one. If
// only /a exists, /a/b/c leaves outermost_ at /a/b. It must be constructed before the folders are
// made, or it finds nothing missing and remove does nothing.
MadeFolders::MadeFolders(const std::filesystem::path& folder) : folder_(folder) {
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link with a missing target counts as
        // existing and ends the climb.
        if (std::filesystem::exists(std::filesystem::symlink_status(at, ec))) break;
        outermost_ = at;
        // The parent of a root is the root itself, so without this test the loop would not end
        // there.
        if (at == at.parent_path()) break;
    }
}

void MadeFolders::create() const {
    // Does nothing if the folder existed at construction; a failure to make the folders is thrown
    // as a filesystem_error.
    if (!outermost_.empty()) std::filesystem::create_directories(folder_);
}

void MadeFolders::remove() const {
    // Takes the whole tree from the uppermost missing folder down, with the files in it, so call
    // it only when nothing there is to be kept. Folders that existed at construction stay.
    if (!outermost_.empty()) os::remove_tree(outermost_);
}

std::optional<std::pair<std::int32_t, std::int32_t>> parse_int_pair(std::string_view text) {
    // Splits at the first comma, so "-3,12" gives -3 and 12, while "3,4,5" fails because "4,5" is
    // no number. Blanks are refused as well: "3, 4" gives nothing.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    constexpr std::int64_t min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
    // Parsing with the 32-bit limits as bounds is what lets the casts below keep the value.
    const auto x = parse_whole_number(text.substr(0, comma), min, max);
    const auto y = parse_whole_number(text.substr(comma + 1), min, max);
    if (!x || !y) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

} // namespace vlm::cli
