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
    // Windows 5..8 are the game information's menu and pages; until that window exists they say
    // so like every other information row.
    default:
        return stub_window(entry);
    }
}

} // namespace vlm::app
