/*
 * Composes small pictures of map tiles from sprites and copies them, centred and clipped, into a
 * box on the canvas. A code below 512 is one sprite on a 32x32 picture; a higher one selects a
 * grid of cells over a ground pattern, and its kind changes spacing, ground, variants and
 * stacking. TilePictures::draw composes on first use, keeps the result and then only places it.
 * Drawing goes through a SpriteDrawer, so the composition does not depend on the map renderer
 * itself.
 */
#include <vlm/ui/tile_pictures.hpp>

#include <algorithm>
#include <cstring>

#include <vlm/core/log.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::ui {
namespace {

constexpr int single_limit = 512;
constexpr int building_from = 20; // code - 512 from which the grid holds building tiles
constexpr std::uint8_t background = 11;
constexpr std::uint16_t ground_sprite = 51;
constexpr std::uint16_t dark_ground_sprite = 52;
constexpr std::uint16_t base_sprite = 4;
constexpr std::uint16_t lot_sprite = 11;
constexpr int single_size = 32;
constexpr int grid_width = 192;

constexpr int first_builtin = 60;
constexpr int last_builtin = 74;
constexpr std::uint64_t builtin_record = 9;

// Picture kinds by code - 512; every other code is kind 0.
// clang-format off
struct KindRow { int code; int kind; };
constexpr KindRow kind_rows[] = {
    // code - 512   kind
    {6,             2},   // columns 24 pixels apart
    {7,             1},   // rows 24 pixels apart
    {8,             13},  // ground with the dark sprite in the upper left
    {20,            12},  // no base sprite under building cells
    {21, 3}, {26, 3},     // variant (not row) & 3
    {22, 6}, {27, 6},     // variant (column - 1) & 3
    {23, 5}, {28, 5},     // variant row & 3
    {24, 4}, {29, 4},     // variant (-column) & 3
    {30,            9},   // every cell 61 with 67 above; dark ground in the lower left
    {31,            10},  // every cell 55 with 141 above; ground as kind 9
    {32,            11},  // every cell two 63 with the cell's sprite on top
};
// clang-format on

constexpr std::uint16_t no_base_sprites[] = {55, 61, 83, 87, 99, 289, 290, 291, 292, 294, 295};

// Rounds up, as in 33 over 32 giving 2. The value must not be negative, which the callers ensure
// by testing the box side first.
int ceil_div(int value, int divisor) {
    return (value + divisor - 1) / divisor;
}

// A list shorter than the grid counts as empty cells for the rest.
std::uint16_t cell_at(std::span<const std::uint16_t> cells, std::size_t index) {
    return index < cells.size() ? cells[index] : empty_tile;
}

} // namespace

// Each entry from 60 to 74 owns nine bytes, so entry 72 starts at byte 108. Only its first byte is
// read, or the first two for entry 74, and adding 256 puts the sprite number in 256..511. byte_at
// is not called for an index out of range.
std::array<std::uint16_t, tile_cells> builtin_picture_cells(int index,
                                                            const std::function<std::uint8_t(std::uint64_t)>& byte_at) {
    std::array<std::uint16_t, tile_cells> cells;
    cells.fill(empty_tile);
    if (index < first_builtin || index > last_builtin) {
        VLM_LOG("ui", warn, "built-in tile picture {} does not exist (entries 60..74); left empty", index);
        return cells;
    }
    const auto record = static_cast<std::uint64_t>(index - first_builtin) * builtin_record;
    const auto b0 = static_cast<std::uint16_t>(byte_at(record) + 256);
    switch (index) {
    case 70:
    case 72:
        cells[33] = cells[34] = b0;
        break;
    case 71:
        cells[27] = cells[34] = b0;
        break;
    case 73:
        cells[20] = cells[27] = cells[34] = b0;
        break;
    case 74: {
        const auto b1 = static_cast<std::uint16_t>(byte_at(record + 1) + 256);
        cells[26] = b0;
        cells[27] = cells[33] = b1;
        break;
    }
    default:
        cells[34] = b0;
        break;
    }
    return cells;
}

int tile_picture_kind(int code_minus_512) {
    for (const KindRow& row : kind_rows)
        if (row.code == code_minus_512) return row.kind;
    return 0;
}

// The masks keep every result in 0..3, also for negative values: rows 0, 1, 2, 3 give 3, 2, 1, 0
// under kind 3, and column 0 gives 3 under kind 6.
int stack_variant(int kind, int row, int column) {
    switch (kind) {
    case 3:
        return ~row & 3;
    case 4:
        return -column & 3;
    case 5:
        return row & 3;
    case 6:
        return (column - 1) & 3;
    default:
        return 0;
    }
}

// Lists the sprites of one cell from the bottom up, with negative offsets going higher. The kind
// is tested before the sprite number, so kinds 3 to 6 draw a single sprite even for numbers that
// would otherwise stack. The result is never empty, and the caller relies on that when it reads
// front().
std::vector<SpritePart> sprite_stack(std::uint16_t n, int kind) {
    if (kind >= 3 && kind <= 6) return {{n, 0}};
    // Kind 9 gives 61 and 67, kind 10 gives 55 and 141; the cell's own number is not used.
    if (kind == 9 || kind == 10)
        return {{static_cast<std::uint16_t>(115 - 6 * kind), 0}, {static_cast<std::uint16_t>(74 * kind - 599), -16}};
    if (kind == 11) return {{63, 0}, {63, -16}, {n, -32}};
    if (n == 70 || n == 122) return {{n, 0}, {static_cast<std::uint16_t>(n + 1), 0}};
    if (n == 288) return {{288, 0}, {289, -16}, {290, -32}, {291, -48}, {292, -64}};
    if (n == 293) return {{293, 0}, {294, -16}, {295, -32}};
    if (n >= 256 && n <= 271) return {{n, 0}, {n, -16}, {n, -32}};
    // Four consecutive sprites, each 16 pixels above the last: 272 draws 272, 273, 274 and 275.
    if (n >= 272 && n <= 276)
        return {{n, 0},
                {static_cast<std::uint16_t>(n + 1), -16},
                {static_cast<std::uint16_t>(n + 2), -32},
                {static_cast<std::uint16_t>(n + 3), -48}};
    return {{n, 0}};
}

bool has_no_base(std::uint16_t sprite) {
    return std::find(std::begin(no_base_sprites), std::end(no_base_sprites), sprite) != std::end(no_base_sprites);
}

// Values from 100 up stand for negative offsets: 105 means -5, and 100 itself means 0.
int decode_offset(int value) {
    return value < 100 ? value : 100 - value;
}

// The renderer is held by reference and must outlive the returned function; the view state is
// copied, so later changes to it have no effect.
SpriteDrawer map_sprite_drawer(render::MapRenderer& renderer, const render::MapViewState& state) {
    return
        [&renderer, state](render::Framebuffer8& target, std::uint16_t sprite, render::Point position, int variant,
                           render::Rect clip) { renderer.draw_sprite(target, sprite, position, variant, clip, state); };
}

render::Framebuffer8 compose_tile_picture(const SpriteDrawer& draw_sprite, int code,
                                          std::span<const std::uint16_t> cells, int box_width, int box_height) {
    const bool single = code < single_limit;
    const int kind = single ? 0 : tile_picture_kind(code - single_limit);
    const int row_step = kind == 1 ? 24 : 8;
    const int column_step = kind == 2 ? 24 : 8;
    // The height leaves 32 pixels below the origin of row 4, column 6: 112 normally, 176 for kind
    // 1 and 208 for kind 2.
    const render::Size size =
        single ? render::Size{single_size, single_size} : render::Size{grid_width, 4 * row_step + 6 * column_step + 32};
    const bool building = !single && code - single_limit >= building_from;
    render::Framebuffer8 picture(size, background);
    const render::Rect clip{0, 0, size.width, size.height};
    const auto draw = [&](std::uint16_t sprite, int x, int y, int variant) {
        draw_sprite(picture, sprite, {x, y}, variant, clip);
    };

    if (!single) {
        // Box sides are window coordinates (three digits), so the ground's grid stays small.
        const int o = box_height > 1 ? ceil_div(std::min(box_height, 1 << 16) - 1, 16) : 0;
        const int v = box_width > 97 ? ceil_div(std::min(box_width, 1 << 16) - 97, 32) : 0;
        for (int r = 0; r <= 2 * o + 5; ++r)
            for (int c = 0; c <= 2 * v + 7; ++c) {
                // Odd rows are shifted by 16 pixels so that the tiles interlock, and the grid
                // starts outside the picture so that its edges are covered too. For kinds 9 and 10
                // the dark part widens downwards (row 4 has columns 0 to 2); for kind 13 it
                // narrows.
                std::uint16_t sprite = ground_sprite;
                if ((kind == 9 || kind == 10) && c < r / 2 + 1) sprite = dark_ground_sprite;
                if (kind == 13 && c < (20 - r) / 2) sprite = dark_ground_sprite;
                draw(sprite, 32 * c + 16 * (r % 2) - 32, 8 * r - 16, 0);
            }
    }

    const std::size_t rows = single ? 1 : tile_rows;
    const std::size_t columns = single ? 1 : tile_columns;
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column) {
            const std::uint16_t n =
                single ? static_cast<std::uint16_t>(code) : cell_at(cells, row * tile_columns + column);
            if (n == empty_tile) continue;
            const int r = static_cast<int>(row), c = static_cast<int>(column);
            // Columns run to the left and rows to the right: row 0, column 6 lands at x 0 and row
            // 4, column 0 at x 160. Since y grows with both, later cells paint over those behind
            // them.
            const int x = single ? 0 : 16 * (r - c) + 96;
            const int y = single ? 0 : r * row_step + c * column_step;
            if (!building) {
                // Numbers from 800 up draw the lot sprite first and their own on top, so 812
                // becomes 262 on a lot. From 700 to 799 there is no lot: 712 also becomes 262.
                if (n >= 800) {
                    draw(lot_sprite, x, y, 0);
                    draw(static_cast<std::uint16_t>(n - 550), x, y, 0);
                } else if (n >= 700) {
                    draw(static_cast<std::uint16_t>(n - 450), x, y, 0);
                } else {
                    draw(n, x, y, 0);
                }
                continue;
            }
            const int variant = stack_variant(kind, r, c);
            const std::vector<SpritePart> stack = sprite_stack(n, kind);
            // The base goes under the stack and shares its variant. Kinds 9 and 10 never get one,
            // because their lowest sprites 61 and 55 are in the list without a base.
            if (stack.front().sprite != empty_tile && kind != 12 && !has_no_base(stack.front().sprite))
                draw(base_sprite, x, y, variant);
            for (const SpritePart& part : stack)
                draw(part.sprite, x, y + part.offset, variant);
        }
    return picture;
}

void place_tile_picture(Canvas& canvas, const render::Framebuffer8& picture, int dx, int dy, const render::Rect& box) {
    if (box.width <= 0 || box.height <= 0) return;
    render::Framebuffer8& target = canvas.framebuffer();
    // Centres first and then applies the decoded offset. A picture larger than the box gets a
    // negative start and shows its middle part. The sums are done in 64 bits so that extreme box
    // values cannot overflow.
    const std::int64_t left = std::int64_t{box.x} + (std::int64_t{box.width} - picture.width()) / 2 + decode_offset(dx);
    const std::int64_t top =
        std::int64_t{box.y} + (std::int64_t{box.height} - picture.height()) / 2 + decode_offset(dy);
    // The rows and columns inside the box, the picture and the framebuffer alike.
    const std::int64_t x0 = std::max({left, std::int64_t{box.x}, std::int64_t{0}});
    const std::int64_t x1 =
        std::min({left + picture.width(), std::int64_t{box.x} + box.width, std::int64_t{target.width()}});
    const std::int64_t y0 = std::max({top, std::int64_t{box.y}, std::int64_t{0}});
    const std::int64_t y1 =
        std::min({top + picture.height(), std::int64_t{box.y} + box.height, std::int64_t{target.height()}});
    // Without this check a negative width would turn into a huge size in memcpy. Rows need no such
    // check, since their loop simply does not run.
    if (x0 >= x1) return;
    for (std::int64_t y = y0; y < y1; ++y) {
        const auto source = picture.row(static_cast<std::int32_t>(y - top));
        const auto row = target.row(static_cast<std::int32_t>(y));
        std::memcpy(row.data() + x0, source.data() + (x0 - left), static_cast<std::size_t>(x1 - x0));
    }
}

// Composes once for each key and box size. The key must keep standing for the same code and cells,
// because a later call with others returns the stored picture. dx and dy are applied when placing
// and need no entry of their own.
void TilePictures::draw(Canvas& canvas, const void* key, int code, int dx, int dy, std::span<const std::uint16_t> cells,
                        const render::Rect& box) {
    const auto id = std::make_tuple(key, box.width, box.height);
    auto it = cache.find(id);
    if (it == cache.end()) {
        render::Framebuffer8 picture = compose_tile_picture(draw_sprite, code, cells, box.width, box.height);
        VLM_LOG("ui", trace, "tile picture composed: p0={} box {}x{} work {}x{}", code, box.width, box.height,
                picture.width(), picture.height());
        it = cache.emplace(id, std::move(picture)).first;
    }
    place_tile_picture(canvas, it->second, dx, dy, box);
}

} // namespace vlm::ui
