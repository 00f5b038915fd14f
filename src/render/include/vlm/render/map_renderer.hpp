#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include <vlm/formats/sprite.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/hd_canvas.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/render/map_graphics.hpp>
#include <vlm/render/map_tables.hpp>
#include <vlm/render/sprite_rows.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/map_data.hpp>
#include <vlm/world/sprite_resolver.hpp>

namespace vlm::render {

/// Deepest level of a cell stack; a view with this level shows the whole map uncut.
inline constexpr std::int32_t top_level = 15;

/// What part of the map one draw shows. Made by `viewport_for`; callers set the three flags.
struct MapViewport {
    std::int32_t cell_x = 0;        ///< map column placed at the origin
    std::int32_t cell_y = 0;        ///< map row placed at the origin
    Point origin;                   ///< framebuffer pixel the cell is anchored at
    Rect screen;                    ///< the view's area; nothing is drawn outside it
    std::int32_t level = top_level; ///< deepest level shown, 0..15; lower values cut the ground open
    std::int32_t zoom = 1;          ///< 1 full size, 2 half size
    bool rotated = false;           ///< the map turned by 180 degrees
    Point offset;                   ///< fine scroll, subtracted from every cell position
    bool clear = false;             ///< clear the view to index 0 first
    bool edge_links = false;        ///< draw the track links of the map's outer band
    bool exact_clip = false;        ///< clip every ground column exactly to the view
};

/// The caller's per-draw state that the drawing reads.
struct MapViewState {
    std::uint16_t code_base = 0;      ///< added to the map codes 0 and 1 (the grid-line choice)
    std::uint16_t code199_sprite = 0; ///< drawn in place of code 199
};

/// Where a view draws cell (x, y): cells are 32 pixels wide, rows 8 pixels apart, odd rows
/// shifted right by 16; level i of the cell has its base line 16 i pixels higher.
inline Point cell_position(const MapViewport& vp, std::int32_t x, std::int32_t y) {
    return {(2 * (x - vp.cell_x) + y % 2) * 16 + vp.origin.x - vp.offset.x - 16,
            vp.origin.y + (y - vp.cell_y) * 8 - vp.offset.y - 8};
}

/// The cells a view visits: columns x0..x1 - 1, rows y0..y1 - 1.
struct CellRange {
    std::int32_t x0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y0 = 0;
    std::int32_t y1 = 0;
    bool operator==(const CellRange&) const = default;
};

/// A cleared strip carries its width and height as its first two ground values.
enum class TraceKind : std::uint8_t { sprite = 0, ground = 1, cleared = 2 };

/// One draw call: a sprite blit, or the ground of a cell with its clamped corners and the
/// ground values (colour choice a and b, the underground rule h, uncut, underground).
struct TraceRecord {
    TraceKind kind = TraceKind::sprite;
    std::int32_t cell_x = 0;
    std::int32_t cell_y = 0;
    std::int32_t level = 0;
    std::uint16_t sprite = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool mirrored = false;
    std::array<std::int32_t, 4> corners{};
    std::array<std::int32_t, 5> ground{};
    bool operator==(const TraceRecord&) const = default;
};

/// A pixel written into the framebuffer row just below a half-size view.
struct RowBelowPixel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t index = 0;
    bool operator==(const RowBelowPixel&) const = default;
};

/// One piece drawn inside a tile log's area: a sprite blit or one half of a cell's ground, with
/// what it takes to draw it again on an HD canvas.
struct TileRecord {
    enum class Kind : std::uint8_t { sprite, ground, cleared };
    Kind kind = Kind::sprite;
    Point at;  ///< where the sprite or the ground half's first mask row was drawn
    Rect rect; ///< the part drawn, clipped to the view and to the log's area
    std::uint16_t id = 0;
    std::int32_t rows = 0; ///< sprite rows, or ground mask rows
    bool mirror = false;
    bool car = false;
    std::uint8_t car_model = 0;
    std::uint16_t columns = 0; ///< ground: bit j set when column j of the half was visible
    std::int32_t shape = 0;
    bool right = false;
    std::int32_t mask_colour = 0;
    std::int32_t side_colour = 0;
    std::int32_t side_rows = 0;
    std::int32_t colour_kind = 0;
    bool half = false; ///< from a half-size draw: half-size sprites and masks
    bool operator==(const TileRecord&) const = default;
};

/// The pieces a draw put into an area, in drawing order.
struct TileLog {
    Rect area;
    std::vector<TileRecord> records;
};

/// Draws the 128 x 128-cell isometric map into an 8-bit framebuffer, back to front, each cell a
/// stack of up to 16 levels, with the ground cut open at a chosen deepest level. One draw at a
/// time: a draw changes the half-size cache, the row-below list and the 52/53 flag.
class MapRenderer {
public:
    /// Keeps a reference to `graphics`, which must outlive the renderer. Throws FormatError when
    /// the graphics or the slope tables are out of range.
    MapRenderer(const MapGraphics& graphics, world::GameTables tables);

    /// Throws FormatError for a level outside 0..15, a zoom other than 1 or 2, or a half-size
    /// view without the half-size files; never after drawing has begun. Throws
    /// std::logic_error when another draw of this renderer is running.
    void draw(Framebuffer8& framebuffer, const world::MapData& map, const MapViewport& viewport,
              const MapViewState& state);
    /// One map code at a framebuffer position as a cell's level 0 would draw it, uncut, full
    /// size, not turned, over an empty map: for pictures and previews.
    void draw_sprite(Framebuffer8& framebuffer, std::uint16_t code, Point position, std::int32_t orientation,
                     const Rect& clip, const MapViewState& state);

    static CellRange visible_cells(const MapViewport& viewport);
    /// Forgets the sprites prepared for half-size views, so that the next half-size draw makes
    /// them again from the graphics (after the sprites were replaced), and the opaque rows found
    /// in the sprites of either size, so that the next draw finds them again in the new pixels.
    void drop_half_size_sprites() {
        half_sprites_.clear();
        for (auto& found : opaque_rows_)
            found.clear();
    }

    /// Draws the records of `log` named by `indices` again onto `canvas` only, each clipped to its
    /// own rectangle and to `clip`: sprites as their HD version when `sprites` has one at the
    /// canvas's scale, otherwise as palette pixels.
    void replay(const TileLog& log, std::span<const std::size_t> indices, HdCanvas& canvas, const HdSpriteSet* sprites,
                const Rect& clip) const;

    const MapGraphics& graphics() const { return graphics_; }
    const MapTableBlock& tables() const { return block_; }
    const world::SpriteResolver& resolver() const { return resolver_; }
    /// Filled during half-size draws; emptied at the start of every draw.
    const std::vector<RowBelowPixel>& row_below() const { return row_below_; }

    /// When set, every sprite and ground drawn is appended.
    std::vector<TraceRecord>* trace = nullptr;
    /// When set, emptied by each draw and given the clip rectangle of each full-size draw.
    std::vector<Rect>* drawn_area = nullptr;
    /// When set, receives every palette pixel written, as scale x scale blocks.
    HdCanvas* hd_canvas = nullptr;
    /// HD versions of sprites, drawn into the HD canvas in place of the pixels of a full-size draw
    /// when their scale is the canvas's.
    const HdSpriteSet* hd_sprites = nullptr;
    /// When set, every sprite and ground half drawn inside its area is appended.
    TileLog* tile_log = nullptr;
    /// How a cell's stack is walked: passing over its quiet levels (the default) or visiting every
    /// level as the plain walk does. Both draw the same; the plain walk is the reference.
    enum class LevelWalk : std::uint8_t { skip_quiet, every_level };
    LevelWalk level_walk = LevelWalk::skip_quiet;

private:
    friend class CellPainter;
    void make_half_sprites();
    std::uint8_t car_colour(std::uint8_t model, std::uint8_t p) const;
    /// True the first time a warning key is seen: each case is logged once per renderer.
    bool first_warning(std::uint64_t key);

    const MapGraphics& graphics_;
    MapTableBlock block_;
    world::SpriteResolver resolver_;
    std::vector<formats::Sprite> half_sprites_;
    std::vector<RowBelowPixel> row_below_;
    bool codes_52_53_blocked_ = true;
    std::set<std::uint64_t> warned_;
    std::atomic<bool> busy_{false};
    // Reused by every draw: the cars of each cell and level, and the edge links.
    std::vector<std::uint16_t> car_levels_;
    std::vector<std::pair<std::uint32_t, const world::VehicleCar*>> cars_;
    std::vector<world::VehicleCar> car_store_;
    std::vector<std::pair<std::uint32_t, std::array<std::uint16_t, 2>>> links_;
    std::vector<std::uint8_t> hd_marks_;
    /// The framebuffer pixels an HD view's draw empties first, put back where it draws nothing.
    std::vector<std::uint8_t> hd_kept_;
    /// A car model's eight colours, from the tables; `recoloured` when none of them becomes 0 (which
    /// would read as transparent), so that the sprite rows can be blended with the colours swapped.
    struct CarSwap {
        IndexSwap swap;
        bool recoloured = false;
    };
    std::array<CarSwap, 256> car_swaps_{};
    /// What a sprite code below `sprite_count` becomes before it is blitted, for the view's turn and
    /// code 199's sprite that it was made for; kept while they stay the same.
    struct CodeSprite {
        enum class Kind : std::uint8_t { hidden, plain, special };
        Kind kind = Kind::special;
        bool mirrored = false;
        std::uint16_t id = 0;
    };
    std::vector<CodeSprite> code_sprites_;
    bool code_sprites_turned_ = false;
    std::uint16_t code_sprites_199_ = 0;
    /// A plain code sprite as one draw blits it: its sprite's rows, size and offset, read again for
    /// every draw, since the graphics may change between draws. Without rows the code is hidden
    /// or drawn another way.
    struct CodeBlit {
        const std::uint8_t* pixels = nullptr;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint16_t aux = 0;
        std::uint16_t id = 0;
        bool mirrored = false;
        bool hidden = false;
        OpaqueRows opaque;
    };
    std::vector<CodeBlit> code_blits_;
    /// The opaque rows of a sprite, with the rows and size they were found in: a sprite whose
    /// pixels were replaced by others (a new vector or another size) is searched again.
    struct FoundOpaqueRows {
        const std::uint8_t* pixels = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        OpaqueRows rows;
    };
    /// Found on a sprite's first draw and kept across draws, by sprite id: full size, half size.
    std::array<std::vector<FoundOpaqueRows>, 2> opaque_rows_;
    /// The opaque rows of sprite `id` (`sprite`) of the full-size or half-size sprites.
    OpaqueRows opaque_rows_of(bool half, std::size_t id, const formats::Sprite& sprite);
};

} // namespace vlm::render
