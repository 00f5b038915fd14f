/*
 * Stores a picture as one palette index per pixel and converts it to RGBA, either as a whole, with
 * separate palettes for some rectangles, or only where parts have changed. Both buffers are packed
 * row by row without padding, so a pixel's RGBA offset is its index offset times four. Sizes are
 * checked before any storage is touched, and rectangles are clipped before they reach the raw
 * copying loops. The partial conversions build on a complete one, which they run themselves where
 * it is needed.
 */
#include <vlm/render/framebuffer.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::render {
namespace {

// Zero sides are allowed and give an empty buffer. The constructor calls this while initialising
// its pixels, so a bad size throws before anything is allocated.
std::uint64_t checked_area(Size size) {
    if (size.width < 0 || size.height < 0 || size.width > max_framebuffer_side || size.height > max_framebuffer_side) {
        const auto text = fmt::format("invalid framebuffer size {}x{} (allowed 0..{} per side)", size.width,
                                      size.height, max_framebuffer_side);
        VLM_LOG("render", error, "{}", text);
        throw std::invalid_argument(text);
    }
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
}

std::size_t offset_of(Size size, std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x);
}

/// The table as 32-bit words whose bytes in memory are red, green, blue, alpha.
std::array<std::uint32_t, formats::Palette::entries> rgba_words(const formats::Palette& palette) {
    const auto table = palette_to_rgba(palette);
    std::array<std::uint32_t, formats::Palette::entries> words;
    std::memcpy(words.data(), table.data(), table.size());
    return words;
}

// Copying with memcpy avoids any alignment demand on target, which must have room for count * 4
// bytes.
void convert_run(const std::uint8_t* source, std::size_t count, const std::uint32_t* words, std::uint8_t* target) {
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(target + i * 4, &words[source[i]], 4);
}

} // namespace

void Rgba32Image::make_opaque_black(Size new_size) {
    size = {std::max(new_size.width, 0), std::max(new_size.height, 0)};
    composed = 0;
    pixels.assign(byte_count(size), 0);
    // Every fourth byte from index 3 is alpha; the colour bytes stay 0.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
}

// Spreads three-byte entries to four bytes with full alpha: entry 2 is read from bytes 6 to 8 and
// written to bytes 8 to 11.
RgbaTable palette_to_rgba(const formats::Palette& palette) {
    RgbaTable table;
    for (std::size_t i = 0; i < formats::Palette::entries; ++i) {
        table[i * 4] = palette.bytes[i * 3];
        table[i * 4 + 1] = palette.bytes[i * 3 + 1];
        table[i * 4 + 2] = palette.bytes[i * 3 + 2];
        table[i * 4 + 3] = 255;
    }
    return table;
}

formats::Palette dim_palette(const formats::Palette& palette, int percent) {
    // Without the upper limit a bright component could exceed 255 and wrap in the cast. The
    // scaling rounds down, so 255 at 33 percent becomes 84.
    percent = std::clamp(percent, 0, 100);
    formats::Palette dimmed;
    for (std::size_t i = 0; i < palette.bytes.size(); ++i)
        dimmed.bytes[i] = static_cast<std::uint8_t>(palette.bytes[i] * percent / 100);
    return dimmed;
}

Framebuffer8::Framebuffer8(Size size, std::uint8_t fill) : size_(size), pixels_(checked_area(size), fill) {}

// The old content is not kept: all pixels get the fill value, even if the size is unchanged.
void Framebuffer8::resize(Size size, std::uint8_t fill) {
    const auto area = checked_area(size);
    if (area > pixels_.capacity()) {
        // Allocate first, so that a failure leaves the old size with the storage that covers it.
        std::vector<std::uint8_t> fresh(area, fill);
        pixels_.swap(fresh);
    } else {
        pixels_.assign(area, fill);
    }
    // Set last, so that an exception from the steps above cannot leave a size without matching
    // pixels.
    size_ = size;
}

// Reading outside the buffer throws, whereas set silently ignores such a point.
std::uint8_t Framebuffer8::at(Point point) const {
    if (!contains(point))
        throw std::out_of_range(
            fmt::format("framebuffer pixel ({}, {}) outside {}x{}", point.x, point.y, size_.width, size_.height));
    return pixels_[offset_of(size_, point.x, point.y)];
}

void Framebuffer8::set(Point point, std::uint8_t index) {
    if (contains(point)) pixels_[offset_of(size_, point.x, point.y)] = index;
}

void Framebuffer8::clear(std::uint8_t index) {
    std::fill(pixels_.begin(), pixels_.end(), index);
}

void Framebuffer8::fill(const Rect& rect, std::uint8_t index) {
    const auto area = clip_rect(rect, size_);
    for (std::int32_t y = area.y; y < area.y + area.height; ++y)
        std::memset(pixels_.data() + offset_of(size_, area.x, y), index, static_cast<std::size_t>(area.width));
}

void Framebuffer8::check_row(std::int32_t y) const {
    if (y < 0 || y >= size_.height)
        throw std::out_of_range(fmt::format("framebuffer row {} outside 0..{}", y, size_.height - 1));
}

// The span points into the pixel storage, so it must not be kept across a resize, which may
// replace that storage.
std::span<const std::uint8_t> Framebuffer8::row(std::int32_t y) const {
    check_row(y);
    return std::span<const std::uint8_t>(pixels_).subspan(offset_of(size_, 0, y),
                                                          static_cast<std::size_t>(size_.width));
}

std::span<std::uint8_t> Framebuffer8::row(std::int32_t y) {
    check_row(y);
    return std::span<std::uint8_t>(pixels_).subspan(offset_of(size_, 0, y), static_cast<std::size_t>(size_.width));
}

void Framebuffer8::to_rgba(const formats::Palette& palette, Rgba32Image& out) const {
    const auto words = rgba_words(palette);
    out.size = size_;
    out.composed = 0;
    out.pixels.resize(pixels_.size() * 4);
    convert_run(pixels_.data(), pixels_.size(), words.data(), out.pixels.data());
}

// Expects an area already clipped to this framebuffer and an out of the same size; neither is
// checked here.
void Framebuffer8::convert_area(const std::uint32_t* words, const Rect& area, Rgba32Image& out) const {
    for (std::int32_t y = area.y; y < area.y + area.height; ++y) {
        const auto offset = offset_of(size_, area.x, y);
        convert_run(pixels_.data() + offset, static_cast<std::size_t>(area.width), words,
                    out.pixels.data() + offset * 4);
    }
}

void Framebuffer8::to_rgba_parts(const formats::Palette& palette, std::span<const PaletteRegion> regions,
                                 Rgba32Image& out) const {
    // The base palette colours everything first. Regions are then applied in order, so the later
    // one wins where two overlap, and a region without a palette keeps the base colours.
    to_rgba(palette, out);
    for (const auto& region : regions) {
        if (region.palette == nullptr) continue;
        const auto area = clip_rect(region.area, size_);
        // The temporary table lives until the end of this full expression, so the pointer stays
        // valid during the call.
        if (!area.empty()) convert_area(rgba_words(*region.palette).data(), area, out);
    }
}

// Refreshes only the listed parts and leaves the rest of out as it was. After a palette change the
// parts therefore have to cover the whole picture, or old colours remain.
void Framebuffer8::update_rgba(const formats::Palette& palette, std::span<const Rect> parts, Rgba32Image& out) const {
    // An out of another size has no usable old content, so it is converted whole and parts is
    // ignored.
    if (out.size != size_ || out.pixels.size() != pixels_.size() * 4) return to_rgba(palette, out);
    out.composed = 0;
    const auto words = rgba_words(palette);
    for (const auto& part : parts) {
        const auto area = clip_rect(part, size_);
        if (!area.empty()) convert_area(words.data(), area, out);
    }
}

} // namespace vlm::render
