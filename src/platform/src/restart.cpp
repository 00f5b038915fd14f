/*
 * Restarts the program by starting a second copy of it with given arguments, and turns system
 * error codes into readable text. A caller takes its arguments from own_arguments and passes them
 * to restart, which returns true once the new process is started; ending the current one is left
 * to the caller. The quoting functions build a command line as plain text and do not depend on
 * restart.
 */
#include <vlm/platform/restart.hpp>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>

namespace vlm::platform {

std::vector<std::string> own_arguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Index 0 holds the program's own name, so copying starts at 1; an argc of 0 gives an empty
    // list.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

std::filesystem::path program_path() {
    return vlm::os::program_path();
}

std::string quote_argument(std::string_view arg) {
    // An empty argument needs quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote, where each must be doubled and the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string windows_command_line(std::string_view program, std::span<const std::string> args) {
    std::string line = fmt::format("\"{}\"", program);
    for (const auto& arg : args) {
        line += ' ';
        line += quote_argument(arg);
    }
    return line;
}

bool restart(std::span<const std::string> args, std::string* error) {
    std::error_code path_error;
    const std::filesystem::path program = vlm::os::program_path(path_error);
    if (program.empty()) {
        if (error)
            *error = "the path of the program is unknown: " +
                     system_error_text(static_cast<std::uint32_t>(path_error ? path_error.value() : 0));
        return false;
    }
    // A start that succeeds gives an error code of 0, which tests as false.
    if (const auto failed = vlm::os::start_detached(program, args)) {
        if (error)
            *error = fmt::format("cannot start {}: {}", vlm::log::path_text(program),
                                 system_error_text(static_cast<std::uint32_t>(failed.value())));
        return false;
    }
    return true;
}

std::string system_error_text(std::uint32_t code) {
    std::string text = vlm::os::error_message(static_cast<int>(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // The C library names codes it does not know "Unknown error N"; the number follows anyway.
    if (text.empty() || text.starts_with("Unknown error")) text = "unknown error";
    return fmt::format("{} (error {})", text, code);
}

} // namespace vlm::platform
