// The support bundle that the player asks for on the mods page.
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/support_bundle.hpp>

namespace vlm::app {

void GameApp::open_support_bundle() {
    if (!screen_desktop) return;
    const SupportBundleResult result =
        write_game_support_bundle(run_options.dirs, run_options.mods.get(), settings_copy.mods);
    mods_pending = true;
    constexpr render::Size size{560, 282};
    open_window(build_support_bundle_window(result, language(), run_options.open_folder, window_origin(size)));
}

} // namespace vlm::app
