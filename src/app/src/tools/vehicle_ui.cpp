#include <vlm/app/tools/vehicle_ui.hpp>

namespace vlm::app::tools {

void set_pressed(render::Framebuffer8& framebuffer, render::Rect rect, bool pressed) {
    const render::Rect inside = render::clip_rect(rect, framebuffer.size());
    const std::uint8_t from_frame = pressed ? 11 : 203;
    const std::uint8_t to_frame = pressed ? 203 : 11;
    const std::uint8_t from_ink = pressed ? 187 : 191;
    const std::uint8_t to_ink = pressed ? 191 : 187;
    for (std::int32_t y = inside.y; y < inside.y + inside.height; ++y)
        for (std::int32_t x = inside.x; x < inside.x + inside.width; ++x) {
            const std::uint8_t c = framebuffer.at({x, y});
            if (c == from_frame)
                framebuffer.set({x, y}, to_frame);
            else if (c == from_ink)
                framebuffer.set({x, y}, to_ink);
        }
}

} // namespace vlm::app::tools
