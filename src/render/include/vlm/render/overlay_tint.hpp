#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::render {

/// What a map overlay shows; one byte.
enum class OverlayKind : std::uint8_t {
    none = 0,
    land_value = 1,
    population_density = 2,
    passenger_demand = 3,
    catchment = 4,
    material = 5,
};

/// One overlay level per map cell, at x + 128 y: 0 leaves the cell untinted, 1..6 pick the colour.
struct OverlayGrid {
    OverlayKind kind = OverlayKind::none;
    std::array<std::uint8_t, 128 * 128> levels{};
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

/// The colour of an overlay level 1..6 (the colour-blind scale for land value and passenger demand
/// when that is switched on); black for other kinds and levels.
Rgb overlay_colour(OverlayKind kind, std::uint32_t level);
/// A value against its maximum as a level 1..5; 0 when either is 0.
std::uint32_t overlay_level(std::uint32_t value, std::uint32_t maximum);

/// The process-wide colour-blind switch of the overlay scales; off at start.
bool colour_blind_overlays();
void set_colour_blind_overlays(bool on);

/// Tints a drawn map picture with an overlay: every pixel of a cell's diamond, as drawn with its
/// heights, takes the nearest palette colour to its own mixed with the cell's overlay colour. The
/// mixes are cached per level and colour while the kind, the switch and the palette stay.
/// Used by one thread.
class OverlayTint {
public:
    static constexpr std::size_t levels = 7;

    /// Keeps the cache when the bytes are the same as the held palette's.
    void set_palette(std::span<const std::uint8_t, 768> palette);
    /// Tints the view's pixels in place; the number of pixels whose colour changed.
    std::uint64_t apply(Framebuffer8& framebuffer, const MapViewport& viewport, std::span<const std::uint8_t> heights,
                        const OverlayGrid& grid);

private:
    /// The pixels of every diamond shape met so far, as runs: cells whose corners lie alike relative
    /// to their left corner share one shape, so each shape's edges are stepped out once.
    class Shapes {
    public:
        /// Pixels `lo` .. `lo` + `length` - 1 of row `dy`, relative to the left corner.
        struct Run {
            std::int16_t dy;
            std::int16_t lo;
            std::int16_t length;
        };
        /// The runs of the quad's pixels within its bounding box, as `quad_contains` finds them.
        std::span<const Run> runs_of(const CellQuad& quad);

    private:
        /// About 1.5 MB of runs: the shapes of many views of an ordinary map.
        static constexpr std::size_t kept_runs = std::size_t{1} << 18;
        struct Slot {
            std::uint64_t key = 0; ///< 0: free
            std::uint32_t first = 0;
            std::uint32_t count = 0;
        };
        /// The slot holding the key, or the free slot where it belongs.
        std::size_t slot_of(std::uint64_t key) const;
        std::vector<Slot> slots_; ///< open addressing, a power of two long
        std::size_t used_ = 0;
        std::vector<Run> runs_;
    };

    /// The palette entry nearest to a colour mixed with the level's overlay colour.
    std::uint8_t tint(std::uint32_t level, std::uint8_t index) const;
    /// The tint of every colour at a level, computed once while the kind, switch and palette stay.
    const std::uint8_t* level_table(std::uint32_t level);

    std::array<std::uint8_t, 768> palette_{};
    bool has_palette_ = false;
    OverlayKind cached_kind_ = OverlayKind::none;
    bool cached_colour_blind_ = false;
    /// Row 0 leaves colours as they are, so that one lookup serves tinted and untinted pixels.
    std::array<std::array<std::uint8_t, 256>, levels> tables_{};
    std::array<bool, levels> table_complete_{};
    /// The level each pixel of the view takes from the front-most cell that holds it; 0 untinted.
    std::vector<std::uint8_t> pixel_levels_;
    Shapes shapes_;
};

} // namespace vlm::render
