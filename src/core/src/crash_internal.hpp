#pragma once
#include <vlm/core/crash.hpp>

namespace vlm::crash::detail {

/// Writes all of `text` to `fd`, going on after interrupted and short writes. False (with errno)
/// when a write fails or moves nothing.
bool write_all(int fd, std::string_view text) noexcept;

/// The installed app-info provider, copied under the crash state's lock; empty before `install`.
std::function<AppInfo()> installed_app_info();

/// Gives the calling thread an alternate signal stack unless it has one, so that a stack
/// overflow still reaches the crash handler. Never fails the caller.
void ensure_signal_stack() noexcept;
/// Takes down the stack `ensure_signal_stack` made for this thread, at the thread's end.
void release_signal_stack() noexcept;

} // namespace vlm::crash::detail
