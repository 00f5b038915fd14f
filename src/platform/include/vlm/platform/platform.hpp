#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vlm::platform {

/// A failure of the platform library or of an operation that refuses its input: the message is
/// the whole text, `call` the refused call and `library_error` the library's own text, if any.
class PlatformError : public std::runtime_error {
public:
    PlatformError(const std::string& message, std::string failed_call, std::string library_text)
        : std::runtime_error(message), call(std::move(failed_call)), library_error(std::move(library_text)) {}

    std::string call;
    std::string library_error;
};

struct InitOptions {
    std::string app;       ///< application name, UTF-8
    bool headless = false; ///< no display and no audio device: the dummy drivers and the software renderer
};

/// The process-wide owner of the platform library: starts its video and events, routes its log
/// into the category "sdl", and shuts it down again. At most one lives at a time; windows, audio
/// outputs and file dialogs need one and go before it.
class Platform {
public:
    explicit Platform(const InitOptions& options);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    std::string compiled_version; ///< "major.minor.patch" built against
    std::string linked_version;   ///< "major.minor.patch" found at run time
    std::string revision;
    std::string platform_name;
    std::string video_driver;
    std::string display_info; ///< one line about the primary display
    std::int32_t display_width = 0;
    std::int32_t display_height = 0;
    bool headless = false;
};

/// "{}.{}.{}" of a version packed as major x 1,000,000 + minor x 1,000 + micro.
std::string format_version(std::uint32_t packed);

/// The "file://" URL of a folder: slashes for backslashes, a leading slash when missing, and
/// every byte but letters, digits and "-./:_~" written as "%XX".
std::string folder_url(const std::filesystem::path& folder);

/// Opens a folder in the system's file manager; false (after a warning) when it is not a folder
/// or the system refuses.
bool open_folder(const std::filesystem::path& folder);

/// The language code of the user's first preferred locale in lower case ("de"), or empty.
std::string preferred_language();

/// A modal error box without a parent window, also when no Platform lives; false when it could
/// not be shown.
bool show_error_box(const std::string& title, const std::string& text);

/// The clipboard's text, empty when there is none.
std::string clipboard_text();

} // namespace vlm::platform
