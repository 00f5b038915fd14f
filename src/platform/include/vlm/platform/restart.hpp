#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::platform {

/// The program's arguments after its own name, UTF-8 (as `main` receives them on this system).
std::vector<std::string> own_arguments(int argc, const char* const* argv);

/// The running program's file; empty when the system cannot tell.
std::filesystem::path program_path();

/// One command-line token that the Windows argument split gives back unchanged: plain arguments
/// as they are, others in double quotes with quotes and the backslashes before them escaped.
std::string quote_argument(std::string_view arg);

/// The program in double quotes, then a blank and `quote_argument` of each argument.
std::string windows_command_line(std::string_view program, std::span<const std::string> args);

/// Starts a new process of the program with exactly these arguments and does not wait for it;
/// it gets no open file of this one beyond standard input, output and error. False, with the
/// reason in `*error` when given, when it cannot be started.
bool restart(std::span<const std::string> args, std::string* error);

/// "{text} (error {code})" with the system's text for an error number ("unknown error" when it
/// has none).
std::string system_error_text(std::uint32_t code);

} // namespace vlm::platform
