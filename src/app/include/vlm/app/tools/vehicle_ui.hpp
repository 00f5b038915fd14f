#pragma once
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::app::tools {

/// The pressed look of an original button or cell inside `rect` (clipped to the framebuffer):
/// pressed swaps colours 11 -> 203 and 187 -> 191, not pressed swaps them back; other colours stay.
void set_pressed(render::Framebuffer8& framebuffer, render::Rect rect, bool pressed);

} // namespace vlm::app::tools
