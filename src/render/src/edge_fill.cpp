/*
 * Fills the window area around a placed picture with pixels mirrored from the picture's own edges,
 * lays the picture over that backdrop, and magnifies a region in place. The margins are split into
 * rectangles, and two index tables, one for columns and one for rows, say which picture pixel each
 * window pixel shows. Those tables serve both the RGBA fill and the 8-bit one. EdgeFill keeps the
 * last RGBA result with the inputs that made it and redraws only when one of them differs.
 * Enlarging takes two steps: a plan is made first, then applied to the image and used to map
 * points back.
 */
#include <vlm/render/edge_fill.hpp>

#include <algorithm>
#include <cstring>

#include <vlm/core/log.hpp>

namespace vlm::render {
namespace {

// Products of margins and ratios taken from arbitrary rectangles can pass 64 bits.
__extension__ typedef __int128 Wide;

std::size_t pixel_offset(std::int32_t width, std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// Multiplying in 64 bits keeps two large sides from wrapping to a small count that would pass. A
// buffer longer than needed is accepted.
bool holds_pixels(const formats::IndexedImage& picture) {
    return picture.pixels.size() >= std::uint64_t{picture.width} * picture.height;
}

} // namespace

std::vector<Rect> outside_rects(Size window, const Rect& dest) {
    const auto bands = outside_bands(window, dest);
    return {bands.rects().begin(), bands.rects().end()};
}

// Cuts the window minus dest into up to four rectangles that do not overlap: top and bottom over
// the full width, left and right only beside dest. A 100x80 window with dest at 20,10 sized 60x50
// gives 100x10 at 0,0, then 100x20 at 0,60, 20x50 at 0,10 and 20x50 at 80,10.
OutsideBands outside_bands(Size window, const Rect& dest) {
    const std::int64_t hc = std::max(window.height, 0);
    const std::int64_t wc = std::max(window.width, 0);
    const auto y0 = std::clamp<std::int64_t>(dest.y, 0, hc);
    // The lower bound is y0, not 0, so a dest wholly outside the window collapses to nothing and
    // the bands then cover the whole window.
    const auto y1 = std::clamp<std::int64_t>(std::int64_t{dest.y} + dest.height, y0, hc);
    const auto x0 = std::clamp<std::int64_t>(dest.x, 0, wc);
    const auto x1 = std::clamp<std::int64_t>(std::int64_t{dest.x} + dest.width, x0, wc);
    const auto rect = [](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        return Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(w),
                    static_cast<std::int32_t>(h)};
    };
    const Rect candidates[] = {rect(0, 0, window.width, y0), rect(0, y1, window.width, window.height - y1),
                               rect(0, y0, x0, y1 - y0), rect(x1, y0, window.width - x1, y1 - y0)};
    OutsideBands bands;
    for (const auto& band : candidates)
        if (!band.empty()) bands.bands[bands.count++] = band;
    return bands;
}

// Maps a distance x from the picture's edge to an index 0..t-1 counted inwards from that edge. x
// and m are in half pixels, so pixel centres are odd numbers, and m is the centre of the outermost
// margin pixel. d window pixels show u picture pixels. If the margin fits into the band at that
// ratio, the mapping is a plain mirror. If not, a curve starts at the same ratio and slows down to
// reach t at x = m. With d=2, u=1, t=3 and a margin of 10 pixels (m=19), the indices run 0 0 1 1 1
// 2 2 2 2 2.
std::int64_t band_index(std::int64_t x, std::int64_t m, std::int64_t d, std::int64_t u, std::int64_t t) {
    // Without a band, a ratio or a margin there is nothing to map into (and nothing to divide by).
    if (t < 1 || d <= 0 || u <= 0 || m <= 0 || x < 0) return 0;
    Wide mu = 0, dt2 = 0;
    bool overflow =
        __builtin_mul_overflow(Wide{m}, Wide{u}, &mu) || __builtin_mul_overflow(Wide{2 * Wide{d}}, Wide{t}, &dt2);
    Wide f = 0;
    if (!overflow && mu <= dt2) {
        f = Wide{x} * u / (2 * Wide{d});
    } else {
        // ((2Dt - mU) x + m^2 U) x / (2 m^2 D); margins from offsets near the int32 limits pass
        // 128 bits, and there long double is within one index of the exact value.
        Wide ax = 0, mm = 0, mmu = 0, sum = 0, numerator = 0, denominator = 0;
        // The leading test short-circuits, so dt2 - mu is not formed when either product has
        // already overflowed.
        overflow = overflow || __builtin_mul_overflow(dt2 - mu, Wide{x}, &ax) ||
                   __builtin_mul_overflow(Wide{m}, Wide{m}, &mm) || __builtin_mul_overflow(mm, Wide{u}, &mmu) ||
                   __builtin_add_overflow(ax, mmu, &sum) || __builtin_mul_overflow(sum, Wide{x}, &numerator) ||
                   __builtin_mul_overflow(mm, Wide{2 * Wide{d}}, &denominator);
        if (!overflow) {
            f = numerator / denominator;
        } else {
            const auto lx = static_cast<long double>(x), lm = static_cast<long double>(m);
            const auto ld = static_cast<long double>(d), lu = static_cast<long double>(u);
            const auto lt = static_cast<long double>(t);
            // The same value as x U (m - x) / (2 m D) + t x^2 / m^2, which cancels nothing.
            const long double share = lx / lm;
            const long double value = share * (lm - lx) * lu / (2 * ld) + lt * share * share;
            // Values at or past t are cut off before the cast, because converting a long double
            // that the integer type cannot hold is undefined. Small negatives from rounding become
            // 0.
            f = value >= lt ? Wide{t} : static_cast<Wide>(std::max<long double>(value, 0));
        }
    }
    // The curve equals t at the outermost pixel, and when mU exceeds 4Dt it rises above t before
    // coming back to it. Capping at t - 1 turns that stretch into a flat run on the last band
    // index, so the result never steps backwards as x grows.
    return static_cast<std::int64_t>(std::min<Wide>(f, Wide{t} - 1));
}

// Builds one picture index for each window position, all within 0..picture_length-1: a mirrored
// margin before the picture, the picture itself, and a mirrored margin after it. Window length 10,
// picture length 4, offset 3, ratio 1:1 and band 2 give 1 1 0 0 1 2 3 3 2 2. With an unusable
// picture length or ratio the table is all zeros, so callers must check those themselves.
std::vector<std::int32_t> edge_indices(std::int32_t window_length, std::int32_t picture_length, std::int32_t offset,
                                       EdgeRatio ratio, std::int32_t band) {
    std::vector<std::int32_t> indices(static_cast<std::size_t>(std::max(window_length, 0)), 0);
    if (picture_length <= 0 || ratio.window <= 0 || ratio.picture <= 0) return indices;
    const std::int64_t s = picture_length;
    const std::int64_t d = ratio.window;
    const std::int64_t u = ratio.picture;
    const std::int64_t o = offset;
    // A band wider than the picture is cut to it, otherwise the mirrored index could run off the
    // far end.
    const std::int64_t t = std::clamp<std::int64_t>(band, 1, s);
    const auto shown = static_cast<std::int64_t>(std::min<Wide>(Wide{s} * d / u, Wide{1} << 62));
    const std::int64_t after = o + shown;
    for (std::int64_t i = 0; i < window_length; ++i) {
        std::int64_t index = 0;
        // For the pixel next to the picture (i = o - 1) the distance is 1, and for the window's
        // first pixel it is 2o - 1, the full margin.
        if (i < o)
            index = band_index(2 * (o - i) - 1, 2 * o - 1, d, u, t);
        else if (i >= after)
            index = s - 1 - band_index(2 * (i - after) + 1, 2 * (window_length - after) - 1, d, u, t);
        else
            index = static_cast<std::int64_t>(std::min<Wide>(s - 1, Wide{i - o} * u / d));
        indices[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(index);
    }
    return indices;
}

std::vector<std::int32_t> edge_indices(std::int32_t window_length, std::int32_t picture_length, std::int32_t offset,
                                       std::int32_t band) {
    return edge_indices(window_length, picture_length, offset, EdgeRatio{}, band);
}

// Returns false and leaves image alone when the inputs do not fit together or dest covers the
// whole window. On success only the margins are painted; the pixels under dest keep whatever the
// buffer held, so the picture has to be drawn over them afterwards, as compose_window does.
bool fill_edges(const formats::IndexedImage& picture, const formats::Palette& palette, Size window,
                const Presentation& presentation, EdgeBand band, Rgba32Image& image) {
    const auto& canvas = presentation.canvas;
    const auto& dest = presentation.dest;
    if (picture.width == 0 || picture.height == 0 || canvas.width <= 0 || canvas.height <= 0 ||
        picture.width != static_cast<std::uint32_t>(canvas.width) ||
        picture.height != static_cast<std::uint32_t>(canvas.height) || !holds_pixels(picture) || dest.empty() ||
        band.columns < 1 || band.rows < 1 || window.width < 1 || window.height < 1 ||
        window.width > max_framebuffer_side || window.height > max_framebuffer_side)
        return false;
    const auto bands = outside_rects(window, dest);
    if (bands.empty()) return false;

    // With whole-number scaling the ratio is exactly scale to 1. Otherwise it follows from the
    // sizes: a canvas 640 wide shown 960 wide gives 960:640, so three window pixels step through
    // two picture pixels.
    const bool integer = !presentation.smooth && presentation.scale >= 1;
    const EdgeRatio column_ratio = integer ? EdgeRatio{presentation.scale, 1} : EdgeRatio{dest.width, canvas.width};
    const EdgeRatio row_ratio = integer ? EdgeRatio{presentation.scale, 1} : EdgeRatio{dest.height, canvas.height};
    const auto cols = edge_indices(window.width, canvas.width, dest.x, column_ratio, band.columns);
    const auto rows = edge_indices(window.height, canvas.height, dest.y, row_ratio, band.rows);

    const auto table = palette_to_rgba(palette);
    image.size = window;
    image.composed = 0;
    image.pixels.resize(Rgba32Image::byte_count(window));
    const auto stride = static_cast<std::size_t>(window.width) * 4;
    for (const auto& rect : bands) {
        const auto span_bytes = static_cast<std::size_t>(rect.width) * 4;
        for (std::int32_t y = rect.y; y < rect.y + rect.height; ++y) {
            auto* target =
                image.pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(rect.x) * 4;
            const auto picture_row = static_cast<std::size_t>(rows[static_cast<std::size_t>(y)]);
            // Neighbouring window rows often share a picture row when the picture is enlarged, so
            // the finished row above is copied. The first row of a rectangle is excluded, since
            // the row above it does not belong to this rectangle and may not be painted yet.
            if (y != rect.y && picture_row == static_cast<std::size_t>(rows[static_cast<std::size_t>(y) - 1])) {
                std::memcpy(target, target - stride, span_bytes);
                continue;
            }
            const auto* source = picture.pixels.data() + picture_row * picture.width;
            for (std::int32_t x = rect.x; x < rect.x + rect.width; ++x, target += 4)
                std::memcpy(target, &table[std::size_t{source[cols[static_cast<std::size_t>(x)]]} * 4], 4);
        }
    }
    return true;
}

// Paints everything in the 8-bit canvas except place, which must lie fully inside it. Without a
// picture the area gets the flat colour and band is ignored. With one, the picture must have
// exactly the size of place, since nothing is scaled here. All checks come before the first write,
// so a false result leaves the canvas unchanged.
bool fill_outside(const formats::IndexedImage* picture, Framebuffer8& canvas, const Rect& place, EdgeBand band,
                  std::uint8_t colour) {
    if (place.empty() || place.x < 0 || place.y < 0 || std::int64_t{place.x} + place.width > canvas.width() ||
        std::int64_t{place.y} + place.height > canvas.height())
        return false;
    if (picture != nullptr && (picture->width != static_cast<std::uint32_t>(place.width) ||
                               picture->height != static_cast<std::uint32_t>(place.height) ||
                               picture->pixels.size() != std::uint64_t{picture->width} * picture->height ||
                               band.columns < 1 || band.rows < 1))
        return false;
    if (picture == nullptr) {
        for (std::int32_t y = 0; y < canvas.height(); ++y) {
            if (y >= place.y && y < place.y + place.height) {
                canvas.fill({0, y, place.x, 1}, colour);
                canvas.fill({place.x + place.width, y, canvas.width() - place.x - place.width, 1}, colour);
            } else {
                canvas.fill({0, y, canvas.width(), 1}, colour);
            }
        }
        return true;
    }
    const auto cols = edge_indices(canvas.width(), place.width, place.x, band.columns);
    const auto rows = edge_indices(canvas.height(), place.height, place.y, band.rows);
    for (std::int32_t y = 0; y < canvas.height(); ++y) {
        const auto line = canvas.row(y);
        const auto* source =
            picture->pixels.data() + static_cast<std::size_t>(rows[static_cast<std::size_t>(y)]) * picture->width;
        const bool beside = y >= place.y && y < place.y + place.height;
        for (std::int32_t x = 0; x < canvas.width(); ++x) {
            // Jumps over the picture: with place 60 wide at x 20, column 19 is followed by column
            // 80. The bounds test after it is needed because place may end at the canvas's right
            // edge.
            if (beside && x == place.x) x = place.x + place.width;
            if (x >= canvas.width()) break;
            line[static_cast<std::size_t>(x)] = source[cols[static_cast<std::size_t>(x)]];
        }
    }
    return true;
}

// Starts from the backdrop if it is complete and has exactly the window's size, otherwise from
// opaque black, then scales the canvas into dest by picking the nearest lower source pixel. If the
// canvas or dest is unusable, or dest lies outside the window, out stays as that plain background.
void compose_window(const Rgba32Image* backdrop, const Rgba32Image& canvas, Size window,
                    const Presentation& presentation, Rgba32Image& out) {
    const Size size{std::max(window.width, 0), std::max(window.height, 0)};
    if (backdrop != nullptr && backdrop->size == size && backdrop->complete()) {
        out = *backdrop;
        // The assignment also copied the backdrop's own value, which must not carry over to the
        // new picture.
        out.composed = 0;
    } else {
        out.make_opaque_black(size);
    }
    const auto& dest = presentation.dest;
    if (canvas.size.width <= 0 || canvas.size.height <= 0 || !canvas.complete() || dest.empty()) return;
    const auto area = clip_rect(dest, out.size);
    if (area.empty()) return;
    std::vector<std::size_t> columns(static_cast<std::size_t>(area.width));
    // Byte offsets of the source columns are worked out once and reused for each row. They are
    // measured from dest.x, not from the clipped area, so a picture partly off the window stays
    // aligned: with dest.x -10 and a canvas 100 wide shown 200 wide, window column 0 takes source
    // column 5.
    for (std::int32_t x = area.x; x < area.x + area.width; ++x)
        columns[static_cast<std::size_t>(x - area.x)] =
            static_cast<std::size_t>((std::int64_t{x} - dest.x) * canvas.size.width / dest.width) * 4;
    for (std::int32_t y = area.y; y < area.y + area.height; ++y) {
        const auto source_row = static_cast<std::size_t>((std::int64_t{y} - dest.y) * canvas.size.height / dest.height);
        const auto* source = canvas.pixels.data() + source_row * static_cast<std::size_t>(canvas.size.width) * 4;
        auto* target = out.pixels.data() + pixel_offset(out.size.width, area.x, y) * 4;
        for (const auto column : columns) {
            std::memcpy(target, source + column, 4);
            target += 4;
        }
    }
}

// Returns the cached fill if all inputs match the last call, otherwise redraws it. A failed fill
// is remembered too, so the same inputs give null again without another attempt. The pointer
// refers to the member image, whose content changes with the next redraw or clear.
const Rgba32Image* EdgeFill::update(const formats::IndexedImage& picture, const formats::Palette& palette, Size window,
                                    const Presentation& presentation, EdgeBand band) {
    const bool layout_changed = !valid_ || window != window_ || presentation != presentation_;
    // The full pixel comparison stands last, so it runs only when the cheaper tests have all
    // matched.
    if (!layout_changed && band == band_ && palette == palette_ && picture.width == picture_.width &&
        picture.height == picture_.height && picture.pixels == picture_.pixels)
        return drawn_ ? &image_ : nullptr;

    drawn_ = fill_edges(picture, palette, window, presentation, band, image_);
    valid_ = true;
    window_ = window;
    presentation_ = presentation;
    band_ = band;
    palette_ = palette;
    picture_ = picture;
    // Counts each redraw, including one that ended without an image.
    ++generation_;
    if (layout_changed)
        VLM_LOG("render", debug, "edge fill {} for window {}x{}, canvas {}x{} x{} at {},{}",
                drawn_ ? "drawn" : "not applicable", window.width, window.height, presentation.canvas.width,
                presentation.canvas.height, presentation.scale, presentation.dest.x, presentation.dest.y);
    // Drops an image left from an earlier successful fill, so its memory is not held while nothing
    // is shown.
    if (!drawn_) image_ = Rgba32Image{};
    return drawn_ ? &image_ : nullptr;
}

// The palette, band and layout keys may keep their old values, because a false valid_ alone forces
// the next update to redraw. The generation counter is not reset either.
void EdgeFill::clear() {
    if (valid_) VLM_LOG("render", debug, "edge fill released");
    valid_ = false;
    drawn_ = false;
    image_ = Rgba32Image{};
    picture_ = formats::IndexedImage{};
}

// Turns a point on the enlarged copy into the source pixel shown there and returns any other point
// unchanged. With source x 40, target x 30 and scale 2, x 35 becomes 42. The plan's scale must not
// be zero.
Point EnlargePlan::to_source(Point point) const {
    if (point.x < target.x || point.y < target.y ||
        std::int64_t{point.x} >= std::int64_t{target.x} + target_size.width ||
        std::int64_t{point.y} >= std::int64_t{target.y} + target_size.height)
        return point;
    return {source.x + (point.x - target.x) / scale, source.y + (point.y - target.y) / scale};
}

// Centres the enlarged copy on its source and then shifts it to stay inside the canvas. There is
// no plan for a scale below 2, a region outside the canvas, or a copy larger than the canvas.
std::optional<EnlargePlan> plan_enlargement(Size canvas, const Rect& region, std::int32_t scale) {
    if (scale < 2 || canvas.width <= 0 || canvas.height <= 0) return std::nullopt;
    const auto source = clip_rect(region, canvas);
    if (source.empty()) return std::nullopt;
    const std::int64_t width = std::int64_t{source.width} * scale;
    const std::int64_t height = std::int64_t{source.height} * scale;
    // This also guarantees that the upper limit of the clamp in place is not negative, which
    // std::clamp requires.
    if (width > canvas.width || height > canvas.height) return std::nullopt;
    const auto place = [](std::int64_t start, std::int64_t length, std::int64_t enlarged, std::int64_t limit) {
        const std::int64_t difference = length - enlarged; // never positive: floor by hand
        // Length 5 enlarged to 10 gives a difference of -5 and a half of -3, where plain division
        // would give -2. A start of 20 thus moves to 17.
        const std::int64_t half = difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(start + half, 0, limit - enlarged));
    };
    EnlargePlan plan;
    plan.source = source;
    plan.target = {place(source.x, source.width, width, canvas.width),
                   place(source.y, source.height, height, canvas.height)};
    plan.target_size = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    plan.scale = scale;
    return plan;
}

void enlarge_region(Rgba32Image& image, const EnlargePlan& plan) {
    const auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= image.size.width && y + h <= image.size.height;
    };
    // The plan is checked against this image again, as it may have been made for another size. If
    // it does not fit, nothing is changed.
    if (plan.scale < 2 || !image.complete() ||
        !inside(plan.target.x, plan.target.y, plan.target_size.width, plan.target_size.height) ||
        !inside(plan.source.x, plan.source.y, plan.source.width, plan.source.height))
        return;
    image.composed = 0;
    const auto source_width = static_cast<std::size_t>(plan.source.width);
    // The target usually overlaps the source, so the source is copied out first; otherwise
    // enlarged rows would overwrite pixels still to be read.
    std::vector<std::uint8_t> block(source_width * static_cast<std::size_t>(plan.source.height) * 4);
    for (std::int32_t j = 0; j < plan.source.height; ++j)
        std::memcpy(block.data() + static_cast<std::size_t>(j) * source_width * 4,
                    image.pixels.data() + pixel_offset(image.size.width, plan.source.x, plan.source.y + j) * 4,
                    source_width * 4);
    for (std::int32_t i = 0; i < plan.target_size.height; ++i) {
        auto* target = image.pixels.data() + pixel_offset(image.size.width, plan.target.x, plan.target.y + i) * 4;
        const auto* source = block.data() + static_cast<std::size_t>(i / plan.scale) * source_width * 4;
        for (std::int32_t j = 0; j < plan.target_size.width; ++j, target += 4)
            std::memcpy(target, source + static_cast<std::size_t>(j / plan.scale) * 4, 4);
    }
}

} // namespace vlm::render
