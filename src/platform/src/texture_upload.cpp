#include "texture_upload.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vlm::platform::detail {

using vlm::render::Rect;
using vlm::render::Rgba32Image;

namespace {

// The 32-bit formats whose bytes in memory are R, G, B, then alpha or padding, and those that are
// B, G, R, then alpha or padding.
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
constexpr Uint32 rgb_first_formats[] = {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_XBGR8888};
constexpr Uint32 bgr_first_formats[] = {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888};
#else
constexpr Uint32 rgb_first_formats[] = {SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_RGBX8888};
constexpr Uint32 bgr_first_formats[] = {SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_BGRX8888};
#endif

bool one_of(Uint32 format, std::span<const Uint32> formats) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

std::uint32_t red_blue_swapped(std::uint32_t pixel) {
    if constexpr (std::endian::native == std::endian::little)
        return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    else
        return (pixel & 0x00FF00FFu) | ((pixel >> 16) & 0xFF00u) | ((pixel & 0xFF00u) << 16);
}

/// One row of `pixels` pixels with red and blue swapped. Blocks of a fixed count let the compiler
/// use vector instructions at -O2 (about 1.6 times a plain copy).
void copy_swapped(const std::uint8_t* __restrict from, std::uint8_t* __restrict to, std::size_t pixels) {
    constexpr std::size_t block = 8;
    std::size_t i = 0;
    for (; i + block <= pixels; i += block)
        for (std::size_t j = i; j < i + block; ++j) {
            std::uint32_t value;
            std::memcpy(&value, from + j * 4, 4);
            value = red_blue_swapped(value);
            std::memcpy(to + j * 4, &value, 4);
        }
    for (; i < pixels; ++i) {
        std::uint32_t value;
        std::memcpy(&value, from + i * 4, 4);
        value = red_blue_swapped(value);
        std::memcpy(to + i * 4, &value, 4);
    }
}

Rect bounding_box(std::span<const Rect> rects) {
    std::int32_t x0 = rects.front().x, y0 = rects.front().y;
    std::int32_t x1 = x0 + rects.front().width, y1 = y0 + rects.front().height;
    for (const auto& rect : rects.subspan(1)) {
        x0 = std::min(x0, rect.x);
        y0 = std::min(y0, rect.y);
        x1 = std::max(x1, rect.x + rect.width);
        y1 = std::max(y1, rect.y + rect.height);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

TextureLayout texture_layout_for(SDL_Renderer* renderer, SDL_Window* window) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) == 0) return {};
    // The software renderer draws into the window's surface, which it has fetched already.
    const SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return {};
    const Uint32 format = surface->format->format;
    if (one_of(format, rgb_first_formats)) return {format, false};
    if (one_of(format, bgr_first_formats)) return {format, true};
    return {};
}

std::optional<UploadFailure> upload_rects(SDL_Texture* texture, const TextureLayout& layout, const Rgba32Image& picture,
                                          std::span<const Rect> rects) {
    const int pitch = static_cast<int>(std::int64_t{picture.size.width} * 4);
    if (!layout.swap_red_blue) {
        for (const auto& rect : rects) {
            const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
            if (SDL_UpdateTexture(texture, &area, pixel_at(picture, rect.x, rect.y), pitch) != 0)
                return UploadFailure{"SDL_UpdateTexture", rect};
        }
        return std::nullopt;
    }
    if (rects.empty()) return std::nullopt;
    // One lock for the area that holds every rectangle: a streaming texture keeps its pixels, so
    // what lies between the rectangles stays as it was.
    const Rect box = bounding_box(rects);
    const SDL_Rect area{box.x, box.y, box.width, box.height};
    void* locked = nullptr;
    int locked_pitch = 0;
    if (SDL_LockTexture(texture, &area, &locked, &locked_pitch) != 0) return UploadFailure{"SDL_LockTexture", box};
    auto* const origin = static_cast<std::uint8_t*>(locked);
    for (const auto& rect : rects) {
        std::uint8_t* to = origin + std::ptrdiff_t{rect.y - box.y} * locked_pitch + std::ptrdiff_t{rect.x - box.x} * 4;
        for (std::int32_t y = rect.y; y < rect.y + rect.height; ++y, to += locked_pitch)
            copy_swapped(pixel_at(picture, rect.x, y), to, static_cast<std::size_t>(rect.width));
    }
    SDL_UnlockTexture(texture);
    return std::nullopt;
}

} // namespace vlm::platform::detail
