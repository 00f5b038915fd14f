#pragma once
// Pictures into the window's streaming textures: in the format the renderer draws into where that
// saves a conversion on every frame, and with one texture lock for a whole list of rectangles.
#include <cstdint>
#include <optional>
#include <span>

#include <SDL.h>

#include <vlm/render/framebuffer.hpp>

namespace vlm::platform::detail {

/// The pixel format of the canvas and backdrop textures, and whether the pictures' R, G, B, A bytes
/// go into it with red and blue swapped.
struct TextureLayout {
    Uint32 format = SDL_PIXELFORMAT_RGBA32;
    bool swap_red_blue = false;
};

/// The software renderer converts every texture pixel to the window surface's format on every
/// draw, which costs more than the rest of a frame together; a texture in the surface's own format
/// is drawn by plain copies, and the conversion is paid once per upload and only for what changed.
/// Other renderers sample RGBA32 as it is, and so does a surface format we do not lay bytes into.
/// Any format shows the same pixels; should the surface change its format later, SDL converts
/// again while drawing.
TextureLayout texture_layout_for(SDL_Renderer* renderer, SDL_Window* window);

/// The pixel at (x, y) of a picture, in 64 bits so that large pictures cannot wrap.
inline const std::uint8_t* pixel_at(const vlm::render::Rgba32Image& picture, std::int32_t x, std::int32_t y) {
    return picture.pixels.data() + (std::uint64_t(y) * std::uint64_t(picture.size.width) + std::uint64_t(x)) * 4;
}

/// The SDL call that failed and the rectangle it was given.
struct UploadFailure {
    const char* call;
    vlm::render::Rect rect;
};

/// Copies `rects` of `picture` (each inside the picture and not empty) into the same places of
/// `texture`, laid out as `layout`.
std::optional<UploadFailure> upload_rects(SDL_Texture* texture, const TextureLayout& layout,
                                          const vlm::render::Rgba32Image& picture,
                                          std::span<const vlm::render::Rect> rects);

} // namespace vlm::platform::detail
