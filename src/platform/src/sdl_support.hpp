#pragma once
// What every source file of the platform library shares: the failure helpers through which each
// SDL call reports, and the running file dialogs that the platform object ends.
#include <string_view>

#include <SDL.h>

#include <vlm/core/log.hpp>

namespace vlm::platform::detail {

/// Logs "{call} failed ({detail}): {SDL_GetError()}" at error and throws PlatformError with it.
[[noreturn]] void sdl_fail(std::string_view call, std::string_view detail,
                           const vlm::log::SourceLocation& location = VLM_CALLER_LOCATION);
/// The same line at warn; nothing is thrown.
void sdl_warn(std::string_view call, std::string_view detail,
              const vlm::log::SourceLocation& location = VLM_CALLER_LOCATION);
/// Logs `message` at error in "platform" and throws PlatformError(message, call, "").
[[noreturn]] void refuse(std::string_view call, const std::string& message,
                         const vlm::log::SourceLocation& location = VLM_CALLER_LOCATION);

inline std::string_view text_or(const char* text, std::string_view fallback) {
    return text ? std::string_view(text) : fallback;
}

/// An environment variable through SDL, or "(unset)": for failure details.
std::string_view environment_or_unset(const char* name);

/// Ends the file dialogs still showing and waits for their workers; the platform object calls it
/// before it shuts the library down.
void end_file_dialogs();

} // namespace vlm::platform::detail
