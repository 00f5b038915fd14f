#pragma once
#include <string>

namespace vlm::platform {

/// The shared library of SDL2 that the platform uses. Where the build loads it on first use
/// (`load_sdl_library`), programs that never open a window, a renderer or audio never map it nor
/// the fifty-odd libraries it brings along.
inline constexpr const char* sdl_library_name = "libSDL2-2.0.so.0";

/// Whether this build loads SDL at run time (true) or links it at build time (false).
bool sdl_loaded_on_demand();

/// Makes sure SDL is loaded; once it is, this costs nothing. Throws PlatformError "cannot load
/// {sdl_library_name}: {reason}" (the reason as the system's loader gave it) when it cannot be.
/// Every part of the platform that calls SDL first calls this, or needs a living Platform.
void load_sdl_library();

/// Loads the shared library `file` the way `load_sdl_library` loads SDL, for one test of the
/// failure: empty when it loads, else "cannot load {file}: {reason}". The library stays loaded.
std::string try_loading_library(const char* file);

} // namespace vlm::platform
