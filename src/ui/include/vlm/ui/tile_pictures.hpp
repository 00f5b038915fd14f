#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/canvas.hpp>

namespace vlm::render {
class MapRenderer;
struct MapViewState;
} // namespace vlm::render

namespace vlm::ui {

/// A picture's tile cells: 5 rows of 7, row by row; 255 is an empty cell.
inline constexpr std::size_t tile_rows = 5;
inline constexpr std::size_t tile_columns = 7;
inline constexpr std::size_t tile_cells = tile_rows * tile_columns;
inline constexpr std::uint16_t empty_tile = 255;

/// The cells of built-in picture `index` (60..74) from the caller's picture table; another index
/// logs a warning and gives an empty grid.
std::array<std::uint16_t, tile_cells> builtin_picture_cells(int index,
                                                            const std::function<std::uint8_t(std::uint64_t)>& byte_at);

/// The kind of a grid picture (code - 512) and what it changes; see compose_tile_picture.
int tile_picture_kind(int code_minus_512);
/// The variant a building cell's stack is drawn with.
int stack_variant(int kind, int row, int column);

/// One sprite of a cell's stack and its vertical offset in pixels.
struct SpritePart {
    std::uint16_t sprite = 0;
    std::int32_t offset = 0;
    bool operator==(const SpritePart&) const = default;
};
/// The sprites a building cell stands of.
std::vector<SpritePart> sprite_stack(std::uint16_t tile, int kind);
/// Sprites that stand without the base sprite under them.
bool has_no_base(std::uint16_t sprite);
/// A picture offset as the window descriptions store it: below 100 itself, else 100 - v.
int decode_offset(int value);

/// Draws one map sprite (id, position, variant 0..3) into a picture within a clip.
using SpriteDrawer = std::function<void(render::Framebuffer8& target, std::uint16_t sprite, render::Point position,
                                        int variant, render::Rect clip)>;

/// The map renderer's sprite drawing with a view state, as tile pictures draw their sprites; the
/// renderer must outlive the drawer.
SpriteDrawer map_sprite_drawer(render::MapRenderer& renderer, const render::MapViewState& state);

/// The off-screen picture of a picture code and its cells, for a box of this size.
render::Framebuffer8 compose_tile_picture(const SpriteDrawer& draw_sprite, int code,
                                          std::span<const std::uint16_t> cells, int box_width, int box_height);
/// Copies a composed picture centred into the box, moved by the (encoded) offsets, straight into
/// the canvas's framebuffer: neither its clip nor its layer plane is consulted.
void place_tile_picture(Canvas& canvas, const render::Framebuffer8& picture, int dx, int dy, const render::Rect& box);

/// Small isometric pictures built from map sprites, composed once per key and box size.
class TilePictures {
public:
    explicit TilePictures(SpriteDrawer drawer) : draw_sprite(std::move(drawer)) {}
    TilePictures(const TilePictures&) = delete;
    TilePictures& operator=(const TilePictures&) = delete;

    /// The picture of `key` (one key always comes with the same code and cells) centred in the box.
    void draw(Canvas& canvas, const void* key, int code, int dx, int dy, std::span<const std::uint16_t> cells,
              const render::Rect& box);

    SpriteDrawer draw_sprite;
    std::map<std::tuple<const void*, int, int>, render::Framebuffer8> cache;
};

} // namespace vlm::ui
