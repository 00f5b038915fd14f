#pragma once
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::cli {

/// What every command handler receives.
struct Context {
    std::span<const std::string_view> args; ///< the arguments after the command word
    std::filesystem::path log_file;         ///< --log-file; empty when not given
    std::filesystem::path crash_dir;        ///< where crash reports go; never empty
};

/// One entry of the command table.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view description;
    int (*handler)(const Context& context) = nullptr;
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
void print_usage(std::FILE* stream);
std::filesystem::path default_crash_dir(const GlobalOptions& options);
std::vector<std::pair<std::string, std::string>> crash_metadata(const std::string& command_line);

/// Matches the option `name` at `index`, with its value as the next argument or after "=".
/// After a true answer the caller must look at `error` (set when the value is missing).
bool take_global_option(std::string_view name, std::span<const std::string_view> arguments, std::size_t& index,
                        std::string& value, std::string& error);

/// The tool's whole run over the arguments after the program name; returns the exit code.
int run(std::span<const std::string_view> arguments);

/// The text's bytes to a C stream in one block write: no line feed, no flush.
std::size_t write_text(std::FILE* stream, std::string_view text);
/// A command's normal output: exactly these bytes to standard output, then a flush.
void write_stdout(std::string_view text);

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

/// "x,y" as two signed 32-bit numbers.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_int_pair(std::string_view text);

} // namespace vlm::cli
