#pragma once
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <vlm/core/log.hpp>

namespace vlm::cli {

/// Matches the option `name` at `index`, with its value as the next argument or after "=".
/// After a true answer the caller must look at `error` (set when the value is missing).
bool take_global_option(std::string_view name, std::span<const std::string_view> arguments, std::size_t& index,
                        std::string& value, std::string& error);

/// The text's bytes to a C stream in one block write: no line feed, no flush.
std::size_t write_text(std::FILE* stream, std::string_view text);
/// A command's normal output: exactly these bytes to standard output, then a flush. False when the
/// bytes could not all be written (a full device, a closed pipe).
bool write_stdout(std::string_view text);
/// Flushes standard output and tells whether everything written to it since the start reached it:
/// empty when it did, else the reason of the first write that failed ("No space left on device").
/// The entry checks it after every command, so a command need not.
std::string stdout_failure();
/// The exit code once standard output is checked: output that did not all reach its target fails
/// the program (exit code 1, with "<label>: writing to standard output failed: <reason>" logged when
/// `logging`, else on standard error), unless a signal already ended it.
int checked_exit(std::string_view label, int exit_code, bool logging);

/// The program's name followed by a blank and each argument unchanged, as logs and crash reports
/// show the command.
std::string command_line_text(std::string_view program, std::span<const std::string_view> arguments);

/// The log set-up both programs start with: these level specs and file, 5 MiB files rotated three
/// times, the console, a ring of 256 recent lines from debug on for crash reports, VELMORA_LOG read.
log::Config program_log_config(std::string default_levels, std::string levels, std::filesystem::path file);

/// The crash folder of a run that has no player folder, below the shared temporary folder: other
/// users can create names there, so the folder Velmora is used only when it is a real folder (no
/// link) of this user's, made private (0700); else Velmora-<uid> alike. Empty, with the reason in
/// `*warning`, when neither can be had: the run then writes no crash reports.
std::filesystem::path temp_crash_dir(const std::filesystem::path& temp, std::string* warning);
/// temp_crash_dir below the system's temporary folder.
std::filesystem::path temp_crash_dir(std::string* warning);

} // namespace vlm::cli
