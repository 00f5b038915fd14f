#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::render {

/// How many picture columns and rows at each border the fill around a picture may use.
struct EdgeBand {
    std::int32_t columns = 0;
    std::int32_t rows = 0;

    bool operator==(const EdgeBand&) const = default;
};

/// The band the frame loop and the game application fill with.
inline constexpr EdgeBand standard_edge_band{179, 96};

/// `window` window pixels show `picture` picture pixels along one axis.
struct EdgeRatio {
    std::int64_t window = 1;
    std::int64_t picture = 1;
};

/// The up to four bands of a window outside `dest`, clamped to the window: top and bottom over the
/// full width, then left and right between them; empty bands are left out.
std::vector<Rect> outside_rects(Size window, const Rect& dest);

/// The bands of `outside_rects` in place, for the window's present, which allocates nothing.
struct OutsideBands {
    std::array<Rect, 4> bands{};
    std::size_t count = 0;

    std::span<const Rect> rects() const& { return {bands.data(), count}; }
    // The bands live in the object: a view of a temporary would dangle.
    std::span<const Rect> rects() const&& = delete;
};
OutsideBands outside_bands(Size window, const Rect& dest);

/// The band index of one margin pixel: x = 2 x distance + 1 (distance 0 next to the picture),
/// m = 2 x margin - 1, ratio d : u, band length t. A plain mirror at the picture's scale while the
/// margin fits the band, otherwise compressed so that the outermost pixel reaches the band's end.
std::int64_t band_index(std::int64_t x, std::int64_t m, std::int64_t d, std::int64_t u, std::int64_t t);

/// For each of `window_length` window pixels along one axis, the picture index it shows: the
/// picture itself where it is placed (at `offset`), its mirrored border band of `band` pixels
/// outside. All 0 when the picture length or the ratio is not positive.
std::vector<std::int32_t> edge_indices(std::int32_t window_length, std::int32_t picture_length, std::int32_t offset,
                                       EdgeRatio ratio, std::int32_t band);
std::vector<std::int32_t> edge_indices(std::int32_t window_length, std::int32_t picture_length, std::int32_t offset,
                                       std::int32_t band);

/// Writes the window-sized fill around the presented picture into `image` (the area under the
/// picture is left as it was). False, with `image` untouched, when the inputs do not fit or there
/// is no margin.
bool fill_edges(const formats::IndexedImage& picture, const formats::Palette& palette, Size window,
                const Presentation& presentation, EdgeBand band, Rgba32Image& image);

/// Covers the 8-bit canvas outside `place` with the mirrored border of `picture` (1 : 1), or with
/// `colour` when there is no picture. False, writing nothing, when the arguments do not fit.
bool fill_outside(const formats::IndexedImage* picture, Framebuffer8& canvas, const Rect& place, EdgeBand band,
                  std::uint8_t colour);

/// A window-sized picture of the backdrop (or black) with the canvas scaled into the destination
/// (nearest neighbour): the window screenshot.
void compose_window(const Rgba32Image* backdrop, const Rgba32Image& canvas, Size window,
                    const Presentation& presentation, Rgba32Image& out);

/// The window's backdrop around the game picture, recomputed only when one of its inputs changes.
class EdgeFill {
public:
    EdgeFill() = default;
    EdgeFill(const EdgeFill&) = delete;
    EdgeFill& operator=(const EdgeFill&) = delete;

    /// The fill, valid until the next update or clear; null when no fill applies.
    const Rgba32Image* update(const formats::IndexedImage& picture, const formats::Palette& palette, Size window,
                              const Presentation& presentation, EdgeBand band);
    /// Forgets the fill and releases its storage; the generation keeps counting.
    void clear();

    /// Counts the recomputations: a consumer uploads the image again when it changes.
    std::uint64_t generation() const { return generation_; }
    bool valid() const { return valid_; }
    bool drawn() const { return drawn_; }
    const Rgba32Image& image() const { return image_; }

private:
    bool valid_ = false;
    bool drawn_ = false;
    Size window_;
    Presentation presentation_;
    EdgeBand band_;
    formats::Palette palette_;
    formats::IndexedImage picture_;
    Rgba32Image image_;
    std::uint64_t generation_ = 0;
};

/// Where a canvas region is shown enlarged by an integer factor, in place on the canvas.
struct EnlargePlan {
    Rect source;
    Point target;
    Size target_size;
    std::int32_t scale = 2;

    /// A point inside the enlarged region back to the canvas point it shows; others unchanged.
    Point to_source(Point point) const;
};

/// The region clipped to the canvas, enlarged by `scale` (at least 2) and centred on itself within
/// the canvas; none when it is empty or its enlargement does not fit.
std::optional<EnlargePlan> plan_enlargement(Size canvas, const Rect& region, std::int32_t scale);
/// Enlarges the plan's source into its target in place (overlap allowed); nothing when the plan
/// does not fit the image.
void enlarge_region(Rgba32Image& image, const EnlargePlan& plan);

} // namespace vlm::render
