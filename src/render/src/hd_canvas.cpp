#include <vlm/render/hd_canvas.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::render {
namespace {

constexpr std::uint32_t colour_flag = 0x0100'0000;

std::uint32_t recolour(std::uint32_t c, std::span<const std::uint8_t, 3> from, std::span<const std::uint8_t, 3> to) {
    std::uint32_t out = colour_flag;
    for (int k = 0; k < 3; ++k) {
        const int shift = 16 - 8 * k;
        const int channel = static_cast<int>((c >> shift) & 0xFF);
        const int v = std::clamp(to[static_cast<std::size_t>(k)] + channel - from[static_cast<std::size_t>(k)], 0, 255);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

int luma(std::span<const std::uint8_t, 3> c) {
    return 299 * c[0] + 587 * c[1] + 114 * c[2];
}

/// How each palette entry's overrides follow a change of palette, decided once per entry.
class PaletteShift {
public:
    PaletteShift(const formats::Palette& current, const formats::Palette& base) : current_(current), base_(base) {}

    void shift(std::uint8_t g, std::uint32_t c, std::uint8_t* out) {
        const auto p = current_.entry(g);
        const auto b = base_.entry(g);
        if (modes_[g] == 0) {
            const int lp = luma(p);
            const int lb = luma(b);
            if (lp < lb) {
                modes_[g] = 2;
                auto& table = tables_[g];
                for (int d = -255; d <= 255; ++d)
                    table[static_cast<std::size_t>(d + 255)] = static_cast<std::int16_t>(lp * d / lb);
            } else {
                modes_[g] = 1;
            }
        }
        for (int k = 0; k < 3; ++k) {
            const int ck = static_cast<int>((c >> (16 - 8 * k)) & 0xFF);
            const int d = ck - b[static_cast<std::size_t>(k)];
            const int delta = modes_[g] == 1 ? d : tables_[g][static_cast<std::size_t>(d + 255)];
            out[k] = static_cast<std::uint8_t>(std::clamp(p[static_cast<std::size_t>(k)] + delta, 0, 255));
        }
        out[3] = 255;
    }

private:
    const formats::Palette& current_;
    const formats::Palette& base_;
    std::array<std::uint8_t, 256> modes_{};
    // On the heap: a composition may run on a worker thread with a small stack.
    std::vector<std::array<std::int16_t, 511>> tables_ = std::vector<std::array<std::int16_t, 511>>(256);
};

} // namespace

void HdCanvas::reset(const Rect& area, std::int32_t scale, std::uint8_t fill) {
    const bool fits = scale >= 1 && scale <= max_hd_scale && area.width >= 0 && area.height >= 0 &&
                      std::int64_t{area.width} * scale <= max_framebuffer_side &&
                      std::int64_t{area.height} * scale <= max_framebuffer_side;
    if (!fits) {
        const auto text = fmt::format("HD canvas: scale {} for {}x{} (allowed scale 1..{}, at most {} pixels per side)",
                                      scale, area.width, area.height, max_hd_scale, max_framebuffer_side);
        VLM_LOG("render", error, "{}", text);
        throw std::invalid_argument(text);
    }
    area_ = area;
    scale_ = scale;
    size_ = {area.width * scale, area.height * scale};
    indices_.assign(static_cast<std::size_t>(size_.width) * static_cast<std::size_t>(size_.height), fill);
    colours_.clear();
}

void HdCanvas::fill_hd(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t index) {
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::size_t at = offset_of({x0, y});
        std::memset(indices_.data() + at, index, static_cast<std::size_t>(x1 - x0));
        if (!colours_.empty()) std::fill_n(colours_.data() + at, x1 - x0, 0u);
    }
}

void HdCanvas::set(Point p, std::uint8_t index) {
    if (p.x < area_.x || p.y < area_.y || p.x >= area_.x + area_.width || p.y >= area_.y + area_.height) return;
    const std::int32_t x = (p.x - area_.x) * scale_;
    const std::int32_t y = (p.y - area_.y) * scale_;
    if (!colours_.empty()) {
        fill_hd(x, y, x + scale_, y + scale_, index);
        return;
    }
    // The block's rows directly: this runs for every map pixel of an HD view.
    std::uint8_t* top = indices_.data() + offset_of({x, y});
    const auto stride = static_cast<std::size_t>(size_.width);
    for (std::int32_t r = 0; r < scale_; ++r, top += stride)
        for (std::int32_t c = 0; c < scale_; ++c)
            top[c] = index;
}

void HdCanvas::set_marked(Point start, std::span<const std::uint8_t> row, std::span<const std::uint8_t> marks) {
    if (start.y < area_.y || start.y >= area_.y + area_.height) return;
    const std::size_t n = std::min(row.size(), marks.size());
    for (std::size_t i = 0; i < n; ++i)
        if (marks[i]) set({start.x + static_cast<std::int32_t>(i), start.y}, row[i]);
}

void HdCanvas::fill(const Rect& r, std::uint8_t index) {
    const std::int32_t x0 = std::max(r.x, area_.x);
    const std::int32_t y0 = std::max(r.y, area_.y);
    const std::int32_t x1 = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{area_.x} + area_.width, std::int64_t{r.x} + r.width));
    const std::int32_t y1 = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{area_.y} + area_.height, std::int64_t{r.y} + r.height));
    if (x0 >= x1 || y0 >= y1) return;
    fill_hd((x0 - area_.x) * scale_, (y0 - area_.y) * scale_, (x1 - area_.x) * scale_, (y1 - area_.y) * scale_, index);
}

void HdCanvas::copy_from(const Framebuffer8& picture, const Rect& r) {
    const std::int32_t x0 = std::max({r.x, area_.x, 0});
    const std::int32_t y0 = std::max({r.y, area_.y, 0});
    const std::int32_t x1 = std::min({r.x + r.width, area_.x + area_.width, picture.width()});
    const std::int32_t y1 = std::min({r.y + r.height, area_.y + area_.height, picture.height()});
    for (std::int32_t y = y0; y < y1; ++y) {
        const auto row = picture.row(y);
        for (std::int32_t x = x0; x < x1; ++x)
            set({x, y}, row[static_cast<std::size_t>(x)]);
    }
}

void HdCanvas::check(Point p) const {
    if (p.x < 0 || p.y < 0 || p.x >= size_.width || p.y >= size_.height)
        throw std::out_of_range(
            fmt::format("HD canvas pixel ({}, {}) outside {}x{}", p.x, p.y, size_.width, size_.height));
}

std::uint8_t HdCanvas::index_at(Point p) const {
    check(p);
    return indices_[offset_of(p)];
}

std::uint32_t HdCanvas::colour_at(Point p) const {
    check(p);
    return colours_.empty() ? 0 : colours_[offset_of(p)];
}

namespace {

template <typename T>
void scroll_plane(std::vector<T>& plane, std::int32_t width, std::int32_t height, std::int32_t dx, std::int32_t dy) {
    const std::int32_t run = width - std::abs(dx);
    const auto row_at = [&](std::int32_t y) {
        return plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };
    const auto move_row = [&](std::int32_t y) {
        T* from = row_at(y) + std::max(0, -dx);
        T* to = row_at(y + dy) + std::max(0, dx);
        std::memmove(to, from, static_cast<std::size_t>(run) * sizeof(T));
    };
    if (dy <= 0) {
        for (std::int32_t y = -dy; y < height; ++y)
            move_row(y);
    } else {
        for (std::int32_t y = height - 1 - dy; y >= 0; --y)
            move_row(y);
    }
}

} // namespace

void HdCanvas::scroll(Point d) {
    if ((d.x == 0 && d.y == 0) || std::abs(d.x) >= size_.width || std::abs(d.y) >= size_.height) return;
    scroll_plane(indices_, size_.width, size_.height, d.x, d.y);
    if (!colours_.empty()) scroll_plane(colours_, size_.width, size_.height, d.x, d.y);
}

void scroll_image(Rgba32Image& image, Point d) {
    if (!image.complete()) return;
    const Size s = image.size;
    if ((d.x == 0 && d.y == 0) || std::abs(d.x) >= s.width || std::abs(d.y) >= s.height) return;
    scroll_plane(image.pixels, 4 * s.width, s.height, 4 * d.x, d.y);
}

void HdCanvas::blit(const formats::HdImage& image, Point at, const Rect& clip, const BlitOptions& o) {
    if (image.width == 0 || image.height == 0) return;
    const std::int32_t s = scale_;
    const std::uint64_t count = std::uint64_t{image.width} * image.height;
    if (image.scale != s || image.pixels.size() != count || (!image.colours.empty() && image.colours.size() != count)) {
        VLM_LOG("render", warn, "HD blit: image {}x{} at scale {} does not fit the canvas scale {}; skipped",
                image.width, image.height, image.scale, s);
        return;
    }
    const std::int64_t cx0 = std::max(clip.x, area_.x) - std::int64_t{area_.x};
    const std::int64_t cx1 =
        std::min<std::int64_t>(std::int64_t{area_.x} + area_.width, std::int64_t{clip.x} + clip.width) - area_.x;
    const std::int64_t cy0 = std::max(clip.y, area_.y) - std::int64_t{area_.y};
    const std::int64_t cy1 =
        std::min<std::int64_t>(std::int64_t{area_.y} + area_.height, std::int64_t{clip.y} + clip.height) - area_.y;
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const std::int64_t ox = std::int64_t{at.x} - area_.x;
    const std::int64_t oy = std::int64_t{at.y} - area_.y;
    const auto width = static_cast<std::int64_t>(image.width);
    const std::int64_t rows = o.max_rows >= 0 ? std::min<std::int64_t>(std::int64_t{s} * o.max_rows, image.height)
                                              : std::int64_t{image.height};
    const std::int64_t r0 = std::max<std::int64_t>((cy0 - oy) * s, 0);
    const std::int64_t r1 = std::min<std::int64_t>((cy1 - oy) * s, rows);
    const std::int64_t c0 = std::max<std::int64_t>((cx0 - ox) * s, 0);
    const std::int64_t c1 = std::min<std::int64_t>((cx1 - ox) * s, width);
    if (r0 >= r1 || c0 >= c1) return;
    for (std::int64_t r = r0; r < r1; ++r)
        for (std::int64_t c = c0; c < c1; ++c) {
            const auto src = static_cast<std::size_t>(r * width + (o.mirror ? width - 1 - c : c));
            std::uint8_t h = image.pixels[src];
            std::uint32_t colour = image.colours.empty() ? 0 : image.colours[src];
            if (o.transparent && h == 0 && colour == 0) continue;
            if (o.remap) {
                const std::uint8_t j = (*o.remap)[h];
                if (j != h) {
                    colour = colour != 0 && o.palette ? recolour(colour, o.palette->entry(h), o.palette->entry(j)) : 0;
                    h = j;
                }
            }
            const std::size_t at_hd =
                offset_of({static_cast<std::int32_t>(s * ox + c), static_cast<std::int32_t>(s * oy + r)});
            indices_[at_hd] = h;
            if (colour != 0) {
                if (colours_.empty()) colours_.assign(indices_.size(), 0);
                colours_[at_hd] = colour;
            } else if (!colours_.empty()) {
                colours_[at_hd] = 0;
            }
        }
}

void HdCanvas::compose(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                       Rgba32Image& out) const {
    const RgbaTable table = palette_to_rgba(current);
    std::array<std::uint32_t, 256> words{};
    std::memcpy(words.data(), table.data(), table.size());
    std::optional<PaletteShift> shift;
    for (const Rect& r : rects)
        for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
            const std::size_t first = offset_of({r.x, y});
            const std::uint8_t* in = indices_.data() + first;
            std::uint8_t* px = out.pixels.data() + 4 * first;
            if (colours_.empty()) {
                for (std::int32_t x = 0; x < r.width; ++x)
                    std::memcpy(px + 4 * x, &words[in[x]], 4);
                continue;
            }
            const std::uint32_t* colour = colours_.data() + first;
            for (std::int32_t x = 0; x < r.width; ++x) {
                if (colour[x] == 0) {
                    std::memcpy(px + 4 * x, &words[in[x]], 4);
                    continue;
                }
                if (!shift) shift.emplace(current, base);
                shift->shift(in[x], colour[x], px + 4 * x);
            }
        }
}

void HdCanvas::compose_all(const formats::Palette& current, const formats::Palette& base,
                           std::span<const PaletteRegion> overlays, Rgba32Image& out) const {
    out.size = size_;
    out.pixels.resize(Rgba32Image::byte_count(size_));
    const Rect whole{0, 0, size_.width, size_.height};
    compose(current, base, std::span(&whole, 1), out);
    for (const PaletteRegion& region : overlays) {
        if (!region.palette) continue;
        const Rect game =
            clip_rect({region.area.x - area_.x, region.area.y - area_.y, region.area.width, region.area.height},
                      {area_.width, area_.height});
        if (game.empty()) continue;
        const Rect hd{game.x * scale_, game.y * scale_, game.width * scale_, game.height * scale_};
        compose(*region.palette, base, std::span(&hd, 1), out);
    }
}

void HdCanvas::compose_dirty(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                             Rgba32Image& out) const {
    if (out.size != size_ || !out.complete()) {
        compose_all(current, base, {}, out);
        return;
    }
    std::vector<Rect> clipped;
    for (const Rect& r : rects)
        if (const Rect c = clip_rect(r, size_); !c.empty()) clipped.push_back(c);
    compose(current, base, clipped, out);
}

} // namespace vlm::render
