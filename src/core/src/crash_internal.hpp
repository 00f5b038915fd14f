#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/core/crash.hpp>

// Between the portable crash report and the system's part of the crash handler (one source file
// per system). Everything marked noexcept here runs while the process crashes: no allocation, no
// locks, only calls that are safe in a signal handler.
namespace vlm::crash::detail {

/// Writes all of `text` to `fd`, going on after interrupted and short writes. False (with errno)
/// when a write fails or moves nothing.
bool write_all(int fd, std::string_view text) noexcept;
/// Writes to the standard error stream; failures are ignored.
void write_stderr(std::string_view text) noexcept;

/// "Linux, GCC 12.2.0, release": the system, the compiler and the kind of build.
std::string_view platform_text() noexcept;
/// Waits for about a second.
void wait_a_second() noexcept;

/// Creates the new report file for writing, readable by its owner alone; -1 when it cannot, with
/// `name_taken` set when a file of that name exists already.
int create_report_file(const char* path, bool& name_taken) noexcept;
void close_report_file(int fd) noexcept;

/// Takes a snapshot of the modules mapped into the process, for `find_module`.
void read_modules() noexcept;
/// The file mapped at `address` in the last snapshot and the address its first byte would have,
/// when there is one.
bool find_module(std::uint64_t address, std::string_view& path, std::uint64_t& base) noexcept;

/// Writes the crash report of `reason` unless another thread owns the report, and says where it went.
void handle_crash(std::string_view reason) noexcept;
/// Routes the fatal signals to a handler that reports through `handle_crash` and then ends the
/// process with the signal's own status.
void install_signal_handlers();

/// The installed app-info provider, copied under the crash state's lock; empty before `install`.
std::function<AppInfo()> installed_app_info();
/// One app-info pair as its line "key: value\n", control bytes escaped as in a log line and nothing
/// cut: a value such as the command line may hold a newline that would forge a line of its own.
std::string app_info_line(std::string_view key, std::string_view value);
/// The line "(app info provider failed: what)\n" of a provider that threw, its text escaped as an
/// app-info pair is: an exception's text may quote a value that holds a newline.
std::string app_info_failure_line(std::string_view what);

/// Gives the calling thread an alternate signal stack unless it has one, so that a stack
/// overflow still reaches the crash handler. Never fails the caller.
void ensure_signal_stack() noexcept;
/// Takes down the stack `ensure_signal_stack` made for this thread, at the thread's end.
void release_signal_stack() noexcept;

} // namespace vlm::crash::detail
