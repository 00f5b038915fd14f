/*
 * Works out where the map picture sits in the window and prepares pixels for it. The layout yields
 * two presentations sharing one destination: a whole-number enlargement for HD drawing and an
 * unscaled one that to_game() uses to map window points back. The other functions stand alone:
 * they resample an image between scales, choose a sprite scale, and place, build and blend the
 * mouse pointer.
 */
#include <vlm/render/hd_presentation.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vlm::render {
// Fits the aspect ratio into the window and centres it. A 1000x600 window at 4:3 gives an 800x600
// destination at x 100; a 400x300 area then gets scale 2 and matches exactly, so no smoothing is
// needed. Empty or negative sizes give back the plain area with no destination.
HdPresentation layout_hd_presentation(Size window, const FocusView& view) {
    const std::int64_t w = view.area.width;
    const std::int64_t h = view.area.height;
    const std::int64_t aw = view.aspect.width;
    const std::int64_t ah = view.aspect.height;
    HdPresentation result;
    if (window.width <= 0 || window.height <= 0 || w <= 0 || h <= 0 || aw <= 0 || ah <= 0) {
        const Size area{std::max(view.area.width, 0), std::max(view.area.height, 0)};
        result.hd.canvas = area;
        result.game.canvas = area;
        return result;
    }
    const std::int64_t big_w = window.width;
    const std::int64_t big_h = window.height;
    std::int64_t dw = big_w;
    std::int64_t dh = big_w * ah / aw;
    // Cross-multiplied in 64 bits to compare the ratios without rounding or overflow. True means
    // the window is too wide, so height sets the limit.
    if (big_w * ah > aw * big_h) {
        dw = aw * big_h / ah;
        dh = big_h;
    }
    dw = std::clamp<std::int64_t>(dw, 1, big_w);
    dh = std::clamp<std::int64_t>(dh, 1, big_h);
    const Rect dest{static_cast<std::int32_t>((big_w - dw) / 2), static_cast<std::int32_t>((big_h - dh) / 2),
                    static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh)};
    // Stays at 1 even when the destination is smaller than the area; the result is then not exact
    // and is marked smooth.
    const std::int64_t t = std::max<std::int64_t>(1, std::min(dh / h, dw / w));
    const bool exact = w * t == dw && h * t == dh;
    result.hd = {{static_cast<std::int32_t>(w * t), static_cast<std::int32_t>(h * t)}, dest, exact ? 1 : 0, !exact};
    result.game = {{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, dest, 0, !exact};
    result.scale = static_cast<std::int32_t>(t);
    return result;
}

// Clamping comes before the offset is added, since the limits belong to the canvas and not to the
// whole map.
Point HdPresentation::to_game(Point offset, Point window) const {
    const auto point = game.clamp_to_canvas(game.to_canvas(window));
    return {point.x + offset.x, point.y + offset.y};
}

// Takes the nearest source pixel without blending. Going from scale 2 to 3 with area.x 0, output
// columns 0 to 5 read source columns 0, 0, 1, 2, 2, 3. Whatever falls outside the source stays
// opaque black.
void resample_to_scale(const Rgba32Image& source, std::int32_t source_scale, const Rect& area,
                       std::int32_t target_scale, Rgba32Image& out) {
    const std::int64_t s = std::max(source_scale, 1);
    const std::int64_t t = std::max(target_scale, 1);
    const std::int64_t out_width = std::int64_t{std::max(area.width, 0)} * t;
    const std::int64_t out_height = std::int64_t{std::max(area.height, 0)} * t;
    // An HD canvas has at most 4 x 16384 pixels a side; the cap keeps absurd areas from wrapping.
    out.make_opaque_black({static_cast<std::int32_t>(std::min<std::int64_t>(out_width, max_framebuffer_side * 4)),
                           static_cast<std::int32_t>(std::min<std::int64_t>(out_height, max_framebuffer_side * 4))});
    if (out.pixels.empty() || source.size.width <= 0 || source.size.height <= 0 || !source.complete()) return;

    const auto width = static_cast<std::size_t>(out.size.width);
    std::vector<std::int64_t> columns(width);
    for (std::size_t i = 0; i < width; ++i)
        columns[i] = (std::int64_t{area.x} * t + static_cast<std::int64_t>(i)) * s / t;
    const auto source_stride = static_cast<std::size_t>(source.size.width) * 4;
    std::int64_t previous = -1;
    for (std::int32_t row = 0; row < out.size.height; ++row) {
        const std::int64_t source_row = (std::int64_t{area.y} * t + row) * s / t;
        auto* target = out.pixels.data() + static_cast<std::size_t>(row) * width * 4;
        if (source_row < 0 || source_row >= source.size.height) {
            previous = -1;
            continue;
        }
        // Enlarging repeats source rows, so the finished row above is copied. The reset of
        // previous after an outside row keeps a black row from being taken for a match.
        if (row > 0 && source_row == previous) {
            std::memcpy(target, target - width * 4, width * 4);
            continue;
        }
        previous = source_row;
        const auto* line = source.pixels.data() + static_cast<std::size_t>(source_row) * source_stride;
        for (std::size_t i = 0; i < width; ++i)
            if (columns[i] >= 0 && columns[i] < source.size.width)
                std::memcpy(target + i * 4, line + static_cast<std::size_t>(columns[i]) * 4, 4);
    }
}

// Picks the largest listed scale from 2 to 4 that divides the canvas scale, so sprites enlarge by
// whole steps: for 6 with 2, 3 and 4 on offer it is 3. Without a match the answer is 1.
std::int32_t pick_hd_scale(std::int32_t canvas_scale, std::span<const std::int32_t> available) {
    std::int32_t best = 1;
    for (const auto c : available)
        if (c >= 2 && c <= 4 && c <= canvas_scale && canvas_scale % c == 0 && c > best) best = c;
    return best;
}

// Pointer positions count from 1, so the last covered column is x + pointer_side - 1. The sum is
// 64-bit to keep a huge position from wrapping.
bool pointer_clipped(Size canvas, Point pointer) {
    return pointer.x < 1 || pointer.y < 1 || std::int64_t{pointer.x} + (pointer_side - 1) > canvas.width ||
           std::int64_t{pointer.y} + (pointer_side - 1) > canvas.height;
}

// Needs a whole-number, unsmoothed presentation; others get a default Point. With scale 3 and
// dest.x 100, pointer x 5 lands at 3 * 4 + 100 = 112.
Point pointer_window_position(const Presentation& presentation, Point pointer) {
    if (presentation.scale < 1 || presentation.smooth) return {};
    const auto place = [&](std::int32_t p, std::int32_t origin) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{presentation.scale} * (std::int64_t{p} - 1) + origin, INT32_MIN, INT32_MAX));
    };
    return {place(pointer.x, presentation.dest.x), place(pointer.y, presentation.dest.y)};
}

Rgba32Image scaled_pointer_image(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> colours,
                                 const formats::Palette& palette, std::int32_t scale) {
    // The last test bounds the side before it is multiplied out, which rules out overflow and
    // oversized images.
    if (scale <= 0 || mask.size() != pointer_cells || colours.size() != pointer_cells ||
        scale > max_framebuffer_side / pointer_side)
        return {};
    const auto side = pointer_side * scale;
    Rgba32Image image{{side, side}, std::vector<std::uint8_t>(Rgba32Image::byte_count({side, side}), 0)};
    const auto table = palette_to_rgba(palette);
    for (std::int32_t i = 0; i < side; ++i)
        for (std::int32_t j = 0; j < side; ++j) {
            const auto cell = static_cast<std::size_t>((i / scale) * pointer_side + j / scale);
            // A non-zero mask cell is see-through: its pixels keep the zeros the image was filled
            // with.
            if (mask[cell] != 0) continue;
            std::memcpy(
                image.pixels.data() +
                    (static_cast<std::size_t>(i) * static_cast<std::size_t>(side) + static_cast<std::size_t>(j)) * 4,
                &table[std::size_t{colours[cell]} * 4], 4);
        }
    return image;
}

void draw_over(Rgba32Image& frame, const Rgba32Image& picture, Point position) {
    if (!picture.complete() || !frame.complete()) return;
    frame.composed = 0;
    // Clipping to the frame keeps both indices in range, also when position is negative.
    const auto area = clip_rect({position.x, position.y, picture.size.width, picture.size.height}, frame.size);
    for (std::int32_t y = area.y; y < area.y + area.height; ++y)
        for (std::int32_t x = area.x; x < area.x + area.width; ++x) {
            const auto* source = picture.pixels.data() + (static_cast<std::size_t>(y - position.y) *
                                                              static_cast<std::size_t>(picture.size.width) +
                                                          static_cast<std::size_t>(x - position.x)) *
                                                             4;
            auto* target =
                frame.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.size.width) +
                                       static_cast<std::size_t>(x)) *
                                          4;
            const unsigned alpha = source[3];
            // Both shortcuts give what the formula below would, with less work.
            if (alpha == 0) continue;
            if (alpha == 255) {
                std::memcpy(target, source, 4);
                continue;
            }
            // The + 127 rounds to the nearest value: source 200 at alpha 128 over 100 gives 38427
            // / 255 = 150. An opaque frame pixel stays opaque, as 128 + 127 is 255.
            for (int c = 0; c < 3; ++c)
                target[c] = static_cast<std::uint8_t>((source[c] * alpha + target[c] * (255 - alpha) + 127) / 255);
            target[3] = static_cast<std::uint8_t>(alpha + (target[3] * (255 - alpha) + 127) / 255);
        }
}

} // namespace vlm::render
