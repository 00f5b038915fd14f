#pragma once
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

#include <vlm/render/map_renderer.hpp>
#include <vlm/render/sprite_rows.hpp>

namespace vlm::render {

/// No piece at a level of a cell's stack or track row.
inline constexpr std::uint8_t no_piece = 255;
/// The two ground codes of a cut face.
inline constexpr std::int32_t ground_cut = 52;
inline constexpr std::int32_t ground_cut_b = 53;

/// The ground of one half of a cell: which mask, where, how many rows and in which colours.
struct GroundHalf {
    std::int32_t shape = 0;
    std::int32_t top = 0;
    std::int32_t rows = 0;
    std::int32_t side_rows = 0;
    std::int32_t mask_colour = 0;
    std::int32_t side_colour = 0;
};

/// The ground of a cell from its corners and the slope tables.
struct SlopeShape {
    bool valid = false;
    std::array<GroundHalf, 2> halves{};
    std::int32_t kind = 0;
};

/// The palette index a ground pixel of mask byte `m` takes in colour `b` and colour kind `kind`.
std::uint8_t ground_pixel(std::uint8_t m, std::int32_t b, std::int32_t kind);
std::int32_t mask_colour_of(std::int32_t code);
std::int32_t side_colour_of(std::int32_t code);

/// The direction in which a portal piece of the outer band links, and whether the link walks on
/// over the empty cells behind it (not when it was found only by a neighbouring portal).
struct PortalLink {
    std::int32_t direction = 0;
    bool walks = false;
    std::array<std::uint16_t, 2> codes() const;
};

/// The table's surface codes below 256, as a set.
std::bitset<256> surface_code_set(const MapTableBlock& block);

/// One draw of a renderer: the clip bounds, the state of the cell being drawn and the cars.
class CellPainter {
public:
    CellPainter(MapRenderer& renderer, Framebuffer8& framebuffer, const world::MapData* map,
                const MapViewport& viewport, const MapViewState& state);

    void run();
    /// The preview drawing of `MapRenderer::draw_sprite`.
    void draw_single(std::uint16_t code, Point position, std::int32_t orientation);

    enum class Next { level, stop };

    // Ground (the cut face and the ground masks).
    bool cut_face(std::int32_t c, std::int32_t t, std::int32_t base);
    void draw_ground(std::int32_t a, std::int32_t b, std::int32_t h);
    SlopeShape slope_shape(const std::array<std::int32_t, 4>& corners, std::int32_t a, std::int32_t b, std::int32_t h,
                           bool uncut) const;
    void draw_mask_full(const GroundHalf& half, bool right, std::int32_t x, std::int32_t kind);
    void draw_mask_half(const GroundHalf& half, bool right, std::int32_t x, std::int32_t y, std::int32_t kind);

private:
    void draw_cell(std::int32_t x, std::int32_t y);
    /// Bit i set for each level of the cell's stack that the walk must visit.
    std::uint32_t busy_levels(const std::uint8_t* type_row, const std::uint8_t* track_row) const;
    /// Whether nothing the cell's walk over its `busy` levels draws can reach into the view, nor
    /// log a warning: a plain full-size draw passes over such a cell.
    bool below_view(const std::uint8_t* type_row, std::uint32_t busy) const;
    /// Drawn inline in the walk of a cell, which calls it for nearly every level it visits.
    [[gnu::always_inline]] inline Next draw_level(std::int32_t c, std::int32_t k, std::int32_t t, std::int32_t& level,
                                                  std::int32_t& base);
    /// The links or the track piece `k` of class `t` at level `i`, with the cars on it.
    void draw_track(std::int32_t k, std::int32_t t, std::int32_t i, std::int32_t base);
    Next draw_multi_level(std::int32_t c, std::int32_t& level, std::int32_t& base);
    /// Draws a code at level `a` from the base line `base`: straight from its sprite when this
    /// draw's table of straight codes holds it and `a` is above the deepest level, else by its rules.
    [[gnu::always_inline]] void draw_code(std::int32_t code, std::int32_t a, std::int32_t base) {
        if (a < depth_ && static_cast<std::uint32_t>(code) < straight_.size())
            if (const StraightBlit& e = straight_[static_cast<std::size_t>(code)]; e.straight) {
                if (e.pixels) blend_plain(e.pixels, e.width, e.height, X_, base - 16 + e.aux, e.mirrored, e.opaque);
                return;
            }
        draw_ruled_code(code, a, base);
    }
    void draw_ruled_code(std::int32_t code, std::int32_t a, std::int32_t base);
    void draw_sprite_code(std::int32_t code, std::int32_t x, std::int32_t y, const world::VehicleCar* car);
    /// The codes that the renderer's table of code sprites does not draw straight.
    void draw_special_code(std::int32_t code, std::int32_t x, std::int32_t y, const world::VehicleCar* car);
    /// The code a sprite code is drawn as in this view, or `hidden_code` for one it leaves out.
    std::int32_t final_code(std::int32_t code) const;
    /// Makes the renderer's table of code sprites for this view, unless it is already, and the
    /// sprites' rows and sizes for this draw.
    void prepare_code_sprites();
    void make_code_sprites();
    /// The cars of the cell at `level`, lifted by the track code `k`'s low bits where they climb.
    void draw_cars(std::int32_t level, std::int32_t base, std::int32_t k) {
        if (map_ && (r_.car_levels_[index_] >> level & 1u)) draw_filed_cars(level, base, k);
    }
    void draw_filed_cars(std::int32_t level, std::int32_t base, std::int32_t k);
    void blit(std::int32_t id, std::int32_t x, std::int32_t y, bool mirror, std::int32_t row_limit,
              const world::VehicleCar* car);
    std::uint8_t car_colour(const world::VehicleCar& car, std::uint8_t p) const { return r_.car_colour(car.model, p); }
    /// Nearly every sprite of a view: nothing to record, recolour, cut short or draw in HD, only
    /// the blend of its part inside the view, whose rows among the sprite's `opaque` ones are copied.
    void blend_plain(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t x,
                     std::int32_t y, bool mirror, OpaqueRows opaque) {
        blend_inside<false>(pixels, width, height, x, y, mirror, opaque);
    }
    /// `blend_plain` for a draw whose HD canvas takes the marked pixels after it: the same blend,
    /// setting the mark bits of the pixels written.
    void blend_marked(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t x,
                      std::int32_t y, bool mirror) {
        blend_inside<true>(pixels, width, height, x, y, mirror, {});
    }
    template <bool marked>
    void blend_inside(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t x,
                      std::int32_t y, bool mirror, OpaqueRows opaque) {
        const std::int32_t r0 = std::max(0, y0_ - y);
        const std::int32_t r1 = std::min(height, y1_ - y);
        const std::int32_t j0 = std::max(0, x0_ - x);
        const std::int32_t j1 = std::min(width, x1_ - x);
        if (r0 >= r1 || j0 >= j1) return;
        const auto stride = static_cast<std::size_t>(fb_.width());
        const SpriteRows block(
            {pixels + static_cast<std::size_t>(r0) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(mirror ? width - j1 : j0),
             static_cast<std::size_t>(width),
             fb_.pixels().data() + static_cast<std::size_t>(y + r0) * stride + static_cast<std::size_t>(x + j0),
             nullptr, stride, j1 - j0, r1 - r0, mirror});
        if constexpr (marked) {
            const MarkBits bits{marks_ + static_cast<std::size_t>(y + r0) * bit_stride_, bit_stride_, x + j0};
            if (j1 - j0 == 32)
                marking_32_[mirror](block, bits);
            else
                blend_sprite_rows(block, bits);
        } else {
            if (j1 - j0 == 32 && blend_32_[mirror]) {
                // The opaque rows inside the clip, as rows of the block; none leaves the blend whole.
                const std::int32_t rows = r1 - r0;
                const std::int32_t first = std::clamp(opaque.first - r0, 0, rows);
                const std::int32_t end = std::clamp(opaque.end - r0, first, rows);
                around_opaque_32_[mirror](block, first, end);
            } else {
                blend_sprite_rows(block);
            }
        }
    }
    void log_tile(const TileRecord& record);
    /// A palette pixel written into the framebuffer also goes to the HD canvas.
    void hd_pixel(std::int32_t x, std::int32_t y, std::uint8_t v) {
        if (defer_hd_)
            marks_[static_cast<std::size_t>(y) * bit_stride_ + static_cast<std::size_t>(x >> 3)] |=
                static_cast<std::uint8_t>(1u << (x & 7));
        else if (hd_)
            hd_->set({x, y}, v);
    }
    void copy_marked_pixels();
    /// Sets the view's marked columns aside and empties them, when `kept_view_`.
    void keep_view_aside();
    /// Clears the view when asked and draws its cells.
    void walk();
    Point scaled(std::int32_t x, std::int32_t y) const;
    std::uint32_t index_of(std::int32_t x, std::int32_t y) const;
    std::int32_t height_at(std::int32_t x, std::int32_t y) const;
    std::uint8_t track_code_at(std::int64_t x, std::int64_t y, std::int32_t level) const;
    const std::array<std::uint16_t, 2>* link_of(std::uint32_t index, std::int32_t level) const;
    std::optional<PortalLink> link_rule(std::int32_t x, std::int32_t y, std::int32_t level) const;
    void build_links();
    void add_links(std::int32_t x, std::int32_t y, std::uint32_t entry);
    void file_cars();
    /// Whether `c` is one of the table's surface codes.
    bool surface_code(std::int32_t c) const;
    bool column_visible(std::int32_t x, std::int32_t group_start) const;

    MapRenderer& r_;
    Framebuffer8& fb_;
    const world::MapData* map_;
    const MapViewport& vp_;
    const MapViewState& state_;
    const MapTableBlock& block_;
    /// The surface codes that a level's code (one byte) can be, gathered once per drawing instead
    /// of a walk through the table for every cut face.
    std::bitset<256> surface_codes_;
    std::int32_t depth_;
    bool half_;
    bool turned_;
    std::int32_t x0_, x1_, y0_, y1_, y_last_, c0_, c1_;
    std::int32_t band_top_, band_bottom_;
    HdCanvas* hd_;
    const HdSpriteSet* hd_sprites_;
    /// Without HD sprites the canvas gets the marked framebuffer pixels once, after the draw.
    bool defer_hd_ = false;
    /// The pixels written, as a bit for each (`MarkBits`), rows `bit_stride_` bytes apart.
    std::uint8_t* marks_ = nullptr;
    std::size_t bit_stride_ = 0;
    /// Room for one row of marks as the bytes `HdCanvas::set_marked` takes, and a row of them all set.
    std::uint8_t* mark_bytes_ = nullptr;
    std::uint8_t* all_marked_ = nullptr;
    /// A deferred draw that records nothing: its sprites go straight to `blend_marked`.
    bool marked_plain_ = false;
    /// The columns [mark_x0_, mark_x1_) of the marks that the draw may set.
    std::int32_t mark_x0_ = 0, mark_x1_ = 0;
    /// The draw of a map view empties the marked columns of its rows to 0 first, keeping their
    /// pixels aside (`MapRenderer::hd_kept_`, `mark_x1_ - mark_x0_` bytes a row from row `y0_`):
    /// sprites then blend without marks, and afterwards each pixel that is not 0 counts as marked.
    bool kept_view_ = false;

    /// The map has a piece layer, whose pieces draw from their anchor cell.
    bool pieces_ = false;
    /// Nothing is traced, logged or drawn in HD, or the HD canvas takes the pixels of a view kept aside.
    bool plain_ = false;
    /// Cells right of or below the view may be passed over: a plain full-size draw.
    bool pass_over_ = false;
    /// For a plain full-size draw: the blits of the codes below 256 that a level above the deepest
    /// draws straight from their sprites (none when hidden), without a rule of their own.
    struct StraightBlit {
        const std::uint8_t* pixels = nullptr;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint16_t aux = 0;
        bool mirrored = false;
        bool straight = false;
        OpaqueRows opaque;
    };
    std::array<StraightBlit, 256> straight_{};
    /// For a plain draw: the most that a ground shape's top lies above the cell's north corner
    /// beyond the corner's own height.
    std::int32_t ground_top_ = 0;
    /// The blends of whole sprite rows of 32, plain and mirrored.
    std::array<SpriteRowsBlend, 2> blend_32_{blend_for_rows_of_32(false), blend_for_rows_of_32(true)};
    /// The same, copying the rows of a sprite that hold no 0.
    std::array<OpaqueRowsBlend, 2> around_opaque_32_{blend_around_opaque_rows_of_32(false),
                                                     blend_around_opaque_rows_of_32(true)};
    /// The same, setting the mark bits of the pixels written.
    std::array<MarkingRowsBlend, 2> marking_32_{marking_blend_for_rows_of_32(false),
                                                marking_blend_for_rows_of_32(true)};
    /// The renderer's code blits for this draw, held here for the sprites' sake.
    const MapRenderer::CodeBlit* code_blits_ = nullptr;
    std::size_t code_blit_count_ = 0;

    // The cell being drawn.
    std::int32_t cx_ = 0, cy_ = 0;
    std::uint32_t index_ = 0;
    std::uint32_t type_ = 0;
    std::uint32_t entry_ = 0;
    std::uint16_t raw_word_ = 0;
    std::int32_t orientation_ = 0;
    std::array<std::int32_t, 4> corners_{}; // north, west, east, south
    std::int32_t surface_ = 0;
    std::int32_t cut_ = 0;
    bool special_ = false;
    std::int32_t X_ = 0, Y_ = 0;
    std::int32_t level_ = 0;
};

} // namespace vlm::render
