#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include <SDL.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/sdl_library.hpp>
#include <vlm/platform/window.hpp>

#include "log_capture.hpp"
#include "sdl_environment.hpp"

namespace {

using vlm::platform::InitOptions;
using vlm::platform::Platform;

// Each test runs in a process of its own, so the calls here are the first of their functions:
// through the binder that loads SDL, then straight on. Both must hand over every argument.
TEST(SdlLibrary, CallsReachTheLibraryWithEveryArgument) {
    auto drivers = vlm::test::headless_drivers();
    vlm::test::LogCapture log("sdl=info");
    EXPECT_EQ(vlm::platform::sdl_loaded_on_demand(), VLM_TEST_SDL_ON_DEMAND != 0);
    const Platform platform(InitOptions{"velmora", true});
    void* loaded = dlopen(vlm::platform::sdl_library_name, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr) << "the platform did not load " << vlm::platform::sdl_library_name;
    if (loaded) dlclose(loaded);
    EXPECT_NO_THROW(vlm::platform::load_sdl_library());

    vlm::platform::WindowOptions options;
    options.title = "scale";
    options.size = {64, 48};
    vlm::platform::Window window(options);
    SDL_Renderer* renderer = SDL_GetRenderer(window.native_handle());
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    struct Scale {
        float x, y;
    };
    // clang-format off
    const Scale scales[] = {
        {1.5f,   2.25f},
        {0.125f, 3.0f},
    };
    // clang-format on
    for (const auto& [x, y] : scales) {
        EXPECT_EQ(SDL_RenderSetScale(renderer, x, y), 0) << SDL_GetError();
        float got_x = 0, got_y = 0;
        SDL_RenderGetScale(renderer, &got_x, &got_y);
        EXPECT_EQ(got_x, x);
        EXPECT_EQ(got_y, y);
    }

    // Variadic: integers, doubles in vector registers, a string and a 64-bit number.
    for (int round = 0; round < 2; ++round)
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "round %d: %d %.3f %s %lld %.1f", round, -7, 2.5, "text", 1LL << 40,
                    -0.5);
    for (const char* line :
         {"[cat 0] round 0: -7 2.500 text 1099511627776 -0.5", "[cat 0] round 1: -7 2.500 text 1099511627776 -0.5"})
        EXPECT_EQ(log.lines_with(line).size(), 1u) << line;
}

} // namespace
