#include <vlm/app/game_window.hpp>
#include <vlm/app/window_registry.hpp>

namespace vlm::app {

std::unique_ptr<GameWindow> factory::info_window(const WindowEntry& entry) {
    switch (entry.layout_window) {
    // The export dialog and its two write-error banners.
    case 29:
    case 59:
    case 92:
        return bmp_export(entry);
    // The game information's menu and its three pages.
    case 5:
    case 6:
    case 7:
    case 8:
        return game_info(entry);
    default:
        return stub_window(entry);
    }
}

} // namespace vlm::app
