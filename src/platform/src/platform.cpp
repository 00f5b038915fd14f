/*
 * Starts SDL's video and event parts for the life of one Platform object, and offers a few desktop
 * calls that work without one. The constructor loads the library, claims a process-wide flag,
 * sends SDL's log output into ours, sets hints, and only then calls SDL_Init; the destructor
 * undoes this. The free functions load SDL themselves and report failure through their return
 * value, while the helpers in detail log a failure and, except for the warning, throw
 * PlatformError.
 */
#include <vlm/platform/platform.hpp>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/platform/sdl_library.hpp>

#include "sdl_support.hpp"

namespace vlm::platform {

namespace detail {

namespace {

vlm::log::Category& platform_log() {
    static vlm::log::Category& category = vlm::log::category("platform");
    return category;
}

// The text is passed as an argument of "{}", not as the format, so braces in a path or an SDL
// message are printed as they are. The level is checked against the category's threshold first,
// since emit is called directly here.
void write_failure(vlm::log::Level level, std::string_view text, const vlm::log::SourceLocation& location) {
    auto& category = platform_log();
    if (category.threshold.load(std::memory_order_relaxed) <= level)
        vlm::log::detail::emit(category, level, location, "{}", text);
}

} // namespace

void sdl_fail(std::string_view call, std::string_view detail, const vlm::log::SourceLocation& location) {
    // Copied before anything else runs: SDL_GetError points into SDL's own storage, which a later
    // SDL call may overwrite. The copy goes both into the message and, on its own, into the
    // exception.
    const std::string library_error(text_or(SDL_GetError(), ""));
    const std::string text = fmt::format("{} failed ({}): {}", call, detail, library_error);
    write_failure(vlm::log::Level::error, text, location);
    throw PlatformError(text, std::string(call), library_error);
}

void sdl_warn(std::string_view call, std::string_view detail, const vlm::log::SourceLocation& location) {
    write_failure(vlm::log::Level::warn, fmt::format("{} failed ({}): {}", call, detail, text_or(SDL_GetError(), "")),
                  location);
}

// For requests turned down by our own checks. SDL has reported nothing, so the exception's library
// error stays empty instead of carrying an old, unrelated SDL message.
void refuse(std::string_view call, const std::string& message, const vlm::log::SourceLocation& location) {
    write_failure(vlm::log::Level::error, message, location);
    throw PlatformError(message, std::string(call), {});
}

std::string_view environment_or_unset(const char* name) {
    return text_or(SDL_getenv(name), "(unset)");
}

} // namespace detail

namespace {

using detail::sdl_warn;
using detail::text_or;

// True while a Platform exists. SDL's state and the saved log output below belong to the whole
// process, so a second object would overwrite the first one's saved output and shut SDL down under
// it.
std::atomic<bool> platform_alive{false};

/// For the calls that work without a Platform: false, after a warning, when SDL cannot be loaded.
bool sdl_usable(std::string_view what) {
    // Only PlatformError becomes false. Where SDL is loaded on demand, the outcome of the first
    // attempt is kept, so after a failure later calls come back with the same reason without
    // trying again.
    try {
        load_sdl_library();
        return true;
    } catch (const PlatformError& e) {
        VLM_LOG("platform", warn, "{}: {}", what, vlm::log::printable(e.what(), 4096));
        return false;
    }
}

/// The library's own log output before ours, put back when the platform object goes.
SDL_LogOutputFunction previous_log_output = nullptr;
void* previous_log_userdata = nullptr;

void set_hint(const char* name, const char* value, SDL_HintPriority priority) {
    // SDL turns down a hint below override priority when the environment variable of that name is
    // set. The user's setting then wins, and the program goes on after a warning.
    if (!SDL_SetHintWithPriority(name, value, priority))
        sdl_warn("SDL_SetHintWithPriority", fmt::format("{}={}", name, value));
}

// SDL calls this for each message that passes its own priorities; the category's threshold filters
// once more. SDL's category number is kept in the text, as all messages share our one "sdl"
// category.
void sdl_log_output(void*, int category, SDL_LogPriority priority, const char* message) {
    using vlm::log::Level;
    static vlm::log::Category& sdl = vlm::log::category("sdl");
    const std::string_view text = text_or(message, "");
    auto emit = [&](Level level, auto&&... args) {
        if (sdl.threshold.load(std::memory_order_relaxed) <= level)
            vlm::log::detail::emit(sdl, level, VLM_CURRENT_LOCATION, args...);
    };
    switch (priority) {
    case SDL_LOG_PRIORITY_VERBOSE:
        emit(Level::trace, "[cat {}] {}", category, text);
        break;
    case SDL_LOG_PRIORITY_DEBUG:
        emit(Level::debug, "[cat {}] {}", category, text);
        break;
    case SDL_LOG_PRIORITY_INFO:
        emit(Level::info, "[cat {}] {}", category, text);
        break;
    case SDL_LOG_PRIORITY_WARN:
        emit(Level::warn, "[cat {}] {}", category, text);
        break;
    // The library's critical messages are errors of ours: it goes on after them.
    case SDL_LOG_PRIORITY_ERROR:
    case SDL_LOG_PRIORITY_CRITICAL:
        emit(Level::error, "[cat {}] {}", category, text);
        break;
    default:
        // A priority this switch does not know is still logged, with its number, so nothing from a
        // newer library is lost.
        emit(Level::info, "[cat {} prio {}] {}", category, static_cast<int>(priority), text);
        break;
    }
}

void restore_log_output() {
    SDL_LogSetOutputFunction(previous_log_output, previous_log_userdata);
}

std::uint32_t packed_version(const SDL_version& version) {
    // Three decimal digits each for minor and patch: 2.30.1 becomes 2030001. SDL_version holds
    // bytes, so no part reaches 1000 and the largest result fits in 32 bits. format_version takes
    // the number apart again, so both must change together.
    return std::uint32_t{version.major} * 1'000'000 + std::uint32_t{version.minor} * 1'000 + version.patch;
}

/// SDL2 numbers displays from 0; the first is the primary one.
constexpr int primary_display = 0;

std::string describe_primary_display() {
    // Without a display the text carries SDL's reason. Past this point a failed query only leaves
    // its part out or uses a default, since the text is for information.
    if (SDL_GetNumVideoDisplays() < 1) return fmt::format("unknown ({})", text_or(SDL_GetError(), ""));
    std::string text = fmt::format("'{}'", text_or(SDL_GetDisplayName(primary_display), "?"));
    SDL_DisplayMode mode{};
    // SDL2 modes are in pixels already; their density is 1.
    if (SDL_GetCurrentDisplayMode(primary_display, &mode) == 0)
        text +=
            fmt::format(" {}x{} @ {:.2f} Hz, pixel density {:.2f}, format {}", mode.w, mode.h,
                        static_cast<float>(mode.refresh_rate), 1.0f, text_or(SDL_GetPixelFormatName(mode.format), "?"));
    float dpi = 0;
    // 96 dpi counts as scale 1, so 144 dpi gives 1.50. A failed query or a dpi of 0 gives 1.
    const float content_scale =
        SDL_GetDisplayDPI(primary_display, &dpi, nullptr, nullptr) == 0 && dpi > 0 ? dpi / 96.0f : 1.0f;
    text += fmt::format(", content scale {:.2f}", content_scale);
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(primary_display, &usable) == 0)
        text += fmt::format(", usable {}x{}", usable.w, usable.h);
    return text;
}

void primary_display_pixels(std::int32_t& width, std::int32_t& height) {
    // Zeroed first, so that on every early return both are 0, meaning unknown; a caller never sees
    // only one of them set.
    width = height = 0;
    SDL_DisplayMode mode{};
    if (SDL_GetNumVideoDisplays() < 1 || SDL_GetCurrentDisplayMode(primary_display, &mode) != 0) return;
    if (mode.w <= 0 || mode.h <= 0) return;
    width = mode.w;
    height = mode.h;
}

std::string video_driver_list() {
    std::string list;
    const int count = SDL_GetNumVideoDrivers();
    for (int i = 0; i < count; ++i) {
        if (i) list += ',';
        list += text_or(SDL_GetVideoDriver(i), "?");
    }
    return list;
}

} // namespace

std::string format_version(std::uint32_t packed) {
    return fmt::format("{}.{}.{}", packed / 1'000'000, packed / 1'000 % 1'000, packed % 1'000);
}

Platform::Platform(const InitOptions& options) {
    VLM_LOG_SCOPE("Platform::Platform", "app={} headless={}", options.app, options.headless);
    // Comes before the first SDL call and before the flag is claimed: if loading throws, the flag
    // is still false and a later attempt can succeed.
    load_sdl_library();
    // The exchange tests and claims in one step, so of two threads only one gets through. The
    // refused constructor leaves the flag set, as it belongs to the living object, and its own
    // destructor will not run.
    if (platform_alive.exchange(true)) {
        VLM_LOG("platform", error, "a second Platform was created while one is alive (app={})", options.app);
        throw PlatformError("only one vlm::platform::Platform may exist at a time", "Platform", {});
    }
    SDL_SetMainReady();
    // Saved before ours is installed; the other way round, restoring would put our own function
    // back. Ours is in place before the hints and SDL_Init, so their messages reach the log too.
    SDL_LogGetOutputFunction(&previous_log_output, &previous_log_userdata);
    SDL_LogSetOutputFunction(sdl_log_output, nullptr);
    const auto sdl_level = vlm::log::level_of("sdl");
    // SDL drops messages below its own priorities before calling the output function, so a
    // detailed "sdl" level must be opened up on SDL's side as well. At other levels SDL's defaults
    // stay.
    if (sdl_level == vlm::log::Level::trace)
        SDL_LogSetAllPriority(SDL_LOG_PRIORITY_VERBOSE);
    else if (sdl_level == vlm::log::Level::debug)
        SDL_LogSetAllPriority(SDL_LOG_PRIORITY_DEBUG);

    // SDL2 keeps only the application's name, not its version.
    set_hint(SDL_HINT_APP_NAME, options.app.c_str(), SDL_HINT_NORMAL);
    set_hint(SDL_HINT_MOUSE_RELATIVE_SYSTEM_SCALE, "0", SDL_HINT_NORMAL);
    set_hint(SDL_HINT_MOUSE_RELATIVE_SPEED_SCALE, "1", SDL_HINT_NORMAL);
    // Override priority beats the environment: a headless run uses the dummy drivers even where
    // SDL_VIDEODRIVER names a real one. SDL reads the driver hints when it starts, so they must be
    // set before SDL_Init.
    if (options.headless) {
        set_hint(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        set_hint(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        set_hint(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    }

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        const std::string drivers = video_driver_list();
        // The destructor does not run for a constructor that throws, so the log output and the
        // flag are put back by hand. With the flag left set, every later Platform would be
        // refused.
        restore_log_output();
        platform_alive = false;
        detail::sdl_fail("SDL_Init",
                         fmt::format("flags=VIDEO|EVENTS headless={} available video drivers={} SDL_VIDEODRIVER={}",
                                     options.headless, drivers, detail::environment_or_unset("SDL_VIDEODRIVER")));
    }

    // The macro gives the version of the headers at build time, SDL_GetVersion that of the library
    // actually running. They can differ, so both are logged.
    SDL_version compiled{};
    SDL_VERSION(&compiled);
    SDL_version linked{};
    SDL_GetVersion(&linked);
    compiled_version = format_version(packed_version(compiled));
    linked_version = format_version(packed_version(linked));
    revision = text_or(SDL_GetRevision(), "?");
    platform_name = text_or(SDL_GetPlatform(), "?");
    video_driver = text_or(SDL_GetCurrentVideoDriver(), "?");
    display_info = describe_primary_display();
    primary_display_pixels(display_width, display_height);
    headless = options.headless;

    VLM_LOG("platform", info, "SDL {} (compiled against {}, revision {}) on {}", linked_version, compiled_version,
            revision, platform_name);
    VLM_LOG("platform", info, "video driver '{}' (available: {}), primary display {}", video_driver,
            video_driver_list(), display_info);
    // Without a display SDL falls back to a driver that draws into memory: the program would run
    // on unseen. A driver the user named is what they asked for.
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    // An empty SDL_VIDEODRIVER counts as not set. In a headless run the dummy driver was asked
    // for, so there is no warning.
    if (!options.headless && (!named || !*named) && (video_driver == "offscreen" || video_driver == "dummy"))
        VLM_LOG("platform", warn,
                "SDL chose the video driver '{}', which shows nothing: no window is shown (no display was found; "
                "DISPLAY or WAYLAND_DISPLAY names one)",
                video_driver);
}

Platform::~Platform() {
    // The order matters. Dialog children are ended and their workers joined first; SDL quits while
    // our log output is still installed, so its last messages are logged; the flag is cleared
    // last, so no new Platform can start in the middle of this.
    detail::end_file_dialogs();
    VLM_LOG("platform", debug, "SDL_Quit");
    SDL_Quit();
    restore_log_output();
    platform_alive = false;
}

std::string folder_url(const std::filesystem::path& folder) {
    std::string text = vlm::log::to_utf8(folder);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string url = "file://";
    if (text.empty() || text.front() != '/') url += '/';
    for (const char c : text) {
        // isalnum is undefined for negative values, and char may be signed. The unsigned byte also
        // gives the right two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        // The 0x80 limit keeps a locale from passing bytes of a multi-byte character as letters.
        // Those are escaped one by one: é in UTF-8 becomes %C3%A9.
        if (std::isalnum(byte) && byte < 0x80)
            url += c;
        else if (std::string_view("-./:_~").find(c) != std::string_view::npos)
            url += c;
        else
            url += fmt::format("%{:02X}", byte);
    }
    return url;
}

bool open_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // The error code overload does not throw, so a missing or unreadable path ends here as "not a
    // folder", before SDL is loaded for it.
    if (!std::filesystem::is_directory(std::filesystem::status(folder, error))) {
        VLM_LOG("platform", warn, "cannot open folder {}: not a folder", vlm::log::path_text(folder));
        return false;
    }
    const std::string url = folder_url(folder);
    if (!sdl_usable("cannot open folder " + vlm::log::path_text(folder))) return false;
    if (SDL_OpenURL(url.c_str()) != 0) {
        VLM_LOG("platform", warn, "cannot open folder {} ({}): {}", vlm::log::path_text(folder), url,
                text_or(SDL_GetError(), ""));
        return false;
    }
    VLM_LOG("platform", info, "opened folder {}", vlm::log::path_text(folder));
    return true;
}

std::string preferred_language() {
    std::string language;
    if (!sdl_usable("preferred language unknown")) return language;
    SDL_Locale* locales = SDL_GetPreferredLocales();
    // SDL lists the most preferred locale first, so only that one is read. The result is empty
    // when SDL cannot be used or knows no locale, and lower-case otherwise.
    if (locales && locales[0].language) {
        language = locales[0].language;
        for (char& c : language)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Freed only after the language was copied, as the strings belong to this block. SDL_free
    // accepts null, so the failed case needs no branch.
    SDL_free(locales);
    VLM_LOG("platform", debug, "preferred language '{}'", language);
    return language;
}

bool show_error_box(const std::string& title, const std::string& text) {
    if (!sdl_usable(fmt::format("message box '{}' not shown", title))) return false;
    // SDL allows this call before SDL_Init, so it can report that the Platform itself failed to
    // start. The null parent ties the box to no window.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) != 0) {
        VLM_LOG("platform", warn, "message box '{}' not shown: {}", title, text_or(SDL_GetError(), ""));
        return false;
    }
    return true;
}

std::string clipboard_text() {
    if (!sdl_usable("clipboard not read")) return {};
    char* text = SDL_GetClipboardText();
    // SDL hands over a buffer that the caller must free, so the text is copied first. A caller
    // cannot tell an empty clipboard from one that was not read, except by the log.
    std::string copy(text_or(text, ""));
    SDL_free(text);
    return copy;
}

} // namespace vlm::platform
