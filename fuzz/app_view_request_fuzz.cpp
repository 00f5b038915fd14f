// The view request comes from the command line: any text must either change the view within its
// limits or be refused with nothing changed at all. The main window's limits are the magnified
// ones at 2x and 3x, where the window shows a smaller part of the map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <vlm/app/game_app.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::app::GameApp app(nullptr, nullptr, size % 2 == 1, {640 + static_cast<std::int32_t>(size % 7) * 211, 480});
    const auto views = app.views;
    const auto camera = app.main_camera;
    const auto zoom = app.main_zoom;
    if (!app.shot_view(text)) {
        if (app.views != views || app.main_camera != camera || !(app.main_zoom == zoom) || app.dual_view ||
            app.relayout_pending || app.map_redraw)
            std::abort();
        return 0;
    }
    for (int v = 0; v < 3; ++v) {
        const auto& record = app.views[static_cast<std::size_t>(v)];
        if (record.level < 0 || record.level > 15 || (record.zoom != 1 && record.zoom != 2)) std::abort();
    }
    if (app.main_camera != vlm::render::clamp_camera(app.main_camera, app.main_bounds())) std::abort();
    if (app.dual_view && app.third_view) std::abort();
    return 0;
}
