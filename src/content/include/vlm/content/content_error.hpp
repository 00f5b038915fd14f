#pragma once
#include <stdexcept>
#include <string>

#include <vlm/core/os.hpp>

namespace vlm::content {

/// The exception of the whole content library; carries only its message text.
class ContentError : public std::runtime_error {
public:
    explicit ContentError(const std::string& message) : std::runtime_error(message) {}
    explicit ContentError(const char* message) : std::runtime_error(message) {}
};

/// Thrown by a progress receiver to stop an import at once. It is no fault of the source or the
/// data folder, so the library lets it pass to the caller instead of turning it into a status.
class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled() : std::runtime_error("import cancelled by the player") {}
};

/// Throws ImportCancelled once the program has been asked to stop from outside (an interrupt that
/// a vlm::os::InterruptCatcher noted). The library's long loops call it between their pieces, so
/// that a run stops within one piece and cleans up as for any other cancel.
inline void throw_if_interrupted() {
    if (os::caught_interrupt()) throw ImportCancelled();
}

} // namespace vlm::content
