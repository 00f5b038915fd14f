#pragma once
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/cli/shared.hpp>

namespace vlm::formats {
class DiscImage;
}

namespace vlm::cli {

/// What every command handler receives.
struct Context {
    std::span<const std::string_view> args; ///< the arguments after the command word
    std::filesystem::path log_file;         ///< --log-file; empty when not given
    std::filesystem::path crash_dir;        ///< where crash reports go; never empty
};

/// An action that a command's first argument names.
struct Action {
    std::string_view name;
    /// What "--help" after the action prints; empty: the command's help.
    std::string_view help = {};
    /// Lines that follow the help, made from the program's own tables when it is printed.
    std::string (*help_tail)() = nullptr;
};

/// One entry of the command table.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view description;
    int (*handler)(const Context& context) = nullptr;
    /// What "--help" or "-h" among the command's arguments prints, every option the command takes
    /// with lines of at most `help_columns` (a line end is added after the last when it lacks one);
    /// empty: "usage: " with the name and usage, then the description, wrapped.
    std::string_view help = {};
    /// The command's actions; "--help" after one of them prints that action's help.
    std::span<const Action> actions = {};
};

/// A static object beside each command's handler; registers the command before main.
struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};

struct GlobalOptions {
    std::string log_level;
    std::filesystem::path log_file;
    std::filesystem::path crash_dir;
};

void register_command(const Command& command);
std::vector<Command>& commands();
const Command* find_command(std::string_view word);
std::vector<Command> sorted_commands();
/// No line of a help text is wider than this.
inline constexpr std::size_t help_columns = 80;
/// The words of `text` (split at blanks) in lines of at most `columns` characters, each line after
/// the first indented by `indent` blanks, every line ended by a line feed. The first line goes on
/// after `first_column` characters that the caller has already written. A word wider than a line
/// has a line of its own.
std::string wrap_words(std::string_view text, std::size_t indent, std::size_t first_column = 0,
                       std::size_t columns = help_columns);
void print_usage(std::FILE* stream);
/// The action of `command` that the first of its arguments names, or null.
const Action* find_action(const Command& command, std::span<const std::string_view> args);
/// What "--help" prints for the command, or for its action when the arguments begin with one.
std::string help_text(const Command& command, std::span<const std::string_view> args);
/// The command as messages name it: its name, and the action when the arguments begin with one
/// ("mod api", "identify").
std::string command_label(const Command& command, std::span<const std::string_view> args);
/// "--crash-dir", else the log file's folder, else the private folder below the temporary folder
/// (temp_crash_dir); empty, with the reason in `*warning`, when that cannot be had.
std::filesystem::path default_crash_dir(const GlobalOptions& options, std::string* warning = nullptr);
std::vector<std::pair<std::string, std::string>> crash_metadata(const std::string& command_line);

/// What a command that failed with `e` reports: the file and the reason in plain words for the
/// standard library's file system and memory failures, else the exception's own text.
std::string failure_text(const std::exception& e);

/// The tool's whole run over the arguments after the program name; returns the exit code.
int run(std::span<const std::string_view> arguments);

/// Makes the file hold exactly `text`, as `vlm::os::write_file_replacing` does: a regular file is
/// replaced whole, a device or a pipe is written into. Empty when that worked, else why not: the
/// system's text for the failed open, or "writing failed: " and the system's text. Interrupts are
/// caught while it opens and writes (write_interruptible): one that stops it throws
/// `WriteCancelled`, and the command ends as cancelled.
std::string write_whole_file(const std::filesystem::path& path, std::string_view text);

/// What a command's arguments parsed into.
struct ParsedArgs {
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>, std::less<>> options;
    std::set<std::string, std::less<>> flags;

    std::optional<std::string> value(std::string_view option) const;
    std::vector<std::string> values(std::string_view option) const;
    bool has(std::string_view flag) const;
};

std::optional<ParsedArgs> parse_args(std::span<const std::string_view> args,
                                     std::span<const std::string_view> value_options,
                                     std::span<const std::string_view> flag_words, std::string& error);

/// Every option word (value options and flags alike) that the parse_args calls since the last
/// `forget_parsed_options` would take; std::nullopt when none ran. The usage texts are held to the
/// parsers with it: a command's --help names every option its parser takes. Kept only while
/// `record_parsed_options(true)` holds (a test's switch; off from the start, and cleared by each
/// call), so that the programs' own parses keep nothing.
void record_parsed_options(bool on);
std::optional<std::set<std::string, std::less<>>> parsed_options();
void forget_parsed_options();

/// A whole decimal number in [min, max]: the whole text is an optional '-' and digits, leading
/// zeros among them ("08" is 8, "-007" is -7; "+5", " 5" and "12abc" are refused).
std::optional<std::int64_t> parse_whole_number(std::string_view text, std::int64_t min, std::int64_t max);
/// Whether `text` has the form parse_whole_number reads, whatever its value: one too large for
/// any range is a number out of range, not a text of another kind.
bool is_whole_number_text(std::string_view text);

/// A number option's last value checked with parse_whole_number, or `fallback` when the option is not
/// given. A bad value gives std::nullopt and sets `error` to the usage error that names the option,
/// its text and the range: "--term '4' must be a whole number in 1..3".
std::optional<std::int64_t> number_option(const ParsedArgs& args, std::string_view option, std::int64_t min,
                                          std::int64_t max, std::int64_t fallback, std::string& error);

/// The usage error of a path given as an empty text, what an unset variable in --out "$DIR"
/// gives: it names no file, and a write given it would fail deep inside naming no path. `name` is
/// the option or argument ("--out"), `what` what it names ("file", "folder"): "no file given:
/// --out is empty". Empty when the value is absent or not empty.
std::string empty_path_error(const std::optional<std::string>& value, std::string_view name, std::string_view what);

/// "x,y" as two signed 32-bit numbers, each as parse_whole_number reads it.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_int_pair(std::string_view text);

/// A usage error that a shared reader of the arguments finds while the command runs, such as an
/// empty "--editions": the entry logs "<command>: <what>" and ends the command with exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Whether `out` names the image file or a data file that one of its tracks is read from: bytes
/// written there would change the image they come from.
bool is_file_of_image(const std::filesystem::path& out, const std::filesystem::path& image_path,
                      const formats::DiscImage& image);

/// Whether `file` is one that reading `sources` reads, or would lie in one: a source itself, a
/// data file of a disc image's tracks, or a name below a source folder. Bytes written there would
/// change the user's copy of the game.
bool is_in_sources(const std::filesystem::path& file, const std::vector<std::filesystem::path>& sources);

/// The map and save files of a folder and its VELMORA.JSON, as they are named there (in any letter
/// case); none when the folder cannot be listed.
std::vector<std::filesystem::path> map_files_in(const std::filesystem::path& folder);

/// Whether writing `out` would replace a file that is being read: one of `files` (also through a
/// link), or a file that already stands below one of `folders`. A new name there is no such file.
bool overwrites_input(const std::filesystem::path& out, const std::vector<std::filesystem::path>& files,
                      const std::vector<std::filesystem::path>& folders);

/// The folders that making `folder` and its missing parents adds, noted before any is made, so that
/// a write that fails or is stopped takes back what it made: the outermost of them and what lies
/// in it. A folder that was there already is never removed.
class MadeFolders {
public:
    explicit MadeFolders(const std::filesystem::path& folder);
    /// Makes the folder and its missing parents; throws std::filesystem::filesystem_error.
    void create() const;
    /// Removes the folders made since they were noted, whoever made them.
    void remove() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path outermost_; ///< empty when the folder was there
};

} // namespace vlm::cli
