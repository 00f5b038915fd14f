#pragma once
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::app {

/// What a screen drawn only with the immediate-mode GUI presents: one opaque black pixel placed
/// nowhere, so that the window shows its backdrop and the GUI.
struct GuiOnlyFrame {
    render::Rgba32Image canvas{{1, 1}, {0, 0, 0, 255}};
    render::Presentation presentation{{1, 1}, {0, 0, 0, 0}, 1, false};
};

} // namespace vlm::app
