/*
 * Turns a tool, variant and group into a building id and kind, and these into map cells, sprites
 * and grid positions. Positions come in two forms: a view position (x, ys), shared by the levels,
 * and a map cell, whose row is ys + 2 * level. The pick functions find the level for a view
 * position, the checks read the map, and draw_building and erase_building write it afterwards
 * without repeating most of those checks. block_cells fixes the cell order that drawing, checking
 * and the sprite tables share. Sizes, sprites and steps are read from city.tables at fixed byte
 * offsets; the map layers belong to city.network.
 */
#include <vlm/sim/city/building_catalogue.hpp>

#include <algorithm>
#include <array>
#include <span>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

using transport::Cell;

// Where the catalogue's tables lie in the original data segment.
constexpr std::uint32_t piece_words = CityTables::piece_words; // 13660: one word per piece, low byte used
// Lies (13724 - 13660) / 2 = 32 words into the piece list. draw_building reaches the small pier's
// sprites through piece_base and pier_orientation_at through this offset, so the two agree only
// while the sizes of ids 168 to 172 add up to 32 cells.
constexpr std::uint32_t pier_piece_words = 13724;
constexpr std::uint32_t slope_sizes = 13932;
constexpr std::uint32_t sizes = CityTables::building_sizes; // 14100: ids 168..191
constexpr std::uint32_t tower_storey_words = 3762;
// Equals tower_storey_words + 2 * 152, so index 0 here is the same word that tower_storeys reads
// for id 152.
constexpr std::uint32_t office_storey_words = 4066; // default storeys by 5 group + variant
constexpr std::uint32_t grid_entry_counts = 15226;
// Across and along words alternate, 4 bytes to a pair, so grid_spacing adds the same 4 * e to both
// offsets.
constexpr std::uint32_t grid_across = 15262;
constexpr std::uint32_t grid_along = 15264;
constexpr std::uint32_t marina_words = 15450;
constexpr std::uint32_t port_words = 15578;
constexpr std::uint32_t shore_sprites = 15916;
constexpr int shore_sprite_count = 14;
constexpr std::uint32_t slope_steps = 15944;
constexpr std::uint32_t slope_sprites = 15960;
constexpr std::uint32_t tower_extra_steps = 15976;
constexpr std::int32_t first_sized_id = 168;
constexpr std::int32_t last_sized_id = first_sized_id + static_cast<std::int32_t>(CityTables::building_count) - 1;

/// The walk directions of the map: 5 along a row, 3 to the next row, 1 and 7 their opposites.
constexpr int along = 5;
constexpr int across = 3;
constexpr int back_along = 1;
constexpr int back_across = 7;

// A negative direction means stay. The step words of slopes and towers are read as signed 16-bit
// values, and one below 0 is caught here before it reaches step_cell.
Cell step(const City& city, Cell cell, int direction) {
    if (direction < 0) return cell;
    return transport::step_cell(city.network->tables, cell.x, cell.y, direction);
}

Cell steps(const City& city, Cell cell, int direction, int n) {
    for (int i = 0; i < n; ++i)
        cell = step(city, cell, direction);
    return cell;
}

std::uint8_t sprite_at(const City& city, Cell cell, int level) {
    return city.network->layers.catalogue_byte(cell.x, cell.y, level);
}

std::uint8_t low_byte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word & 0xFF);
}

/// The catalogue's variant count of a tool.
int variant_count(const City& city, int tool) {
    return static_cast<std::int16_t>(
        city.network->tables.u16(transport::Tables::variant_counts + 2 * static_cast<std::uint32_t>(tool)));
}

/// Ids in rows of three: the row v / 3, id = row + v mod 3.
Building in_rows(std::span<const std::int32_t> rows, int variant, BuildingKind kind) {
    // Variant 4 of the hotel gives row 1 and id 235 + 1 = 236. A variant past the last row gives
    // an empty Building. Negative variants must be turned away by the caller, as building_of does,
    // because -1 / 3 is 0 and would pass the test.
    const auto row = static_cast<std::size_t>(variant / 3);
    if (row >= rows.size()) return {};
    return {rows[row] + variant % 3, kind};
}

/// The sprite tables of the pier kinds.
struct PierShape {
    std::uint32_t table = 0;
    int side = 0;
    int orientations = 0;
};

// A kind that is no pier gets side 0 and 0 orientations, so loops over the shape do nothing.
PierShape pier_shape(BuildingKind kind) {
    switch (kind) {
    case BuildingKind::small_pier:
        return {pier_piece_words, 2, 1};
    case BuildingKind::marina:
        return {marina_words, 4, 4};
    case BuildingKind::port:
        return {port_words, 3, 4};
    default:
        return {};
    }
}

// The table holds one full square of sprites per orientation, in the cell order of block_cells.
// Marina cell 5 in orientation 2 is word 5 + 16 * 2 = 37, at byte 15450 + 74 = 15524.
std::uint8_t pier_sprite(const City& city, const PierShape& shape, int k, int orientation) {
    return low_byte(
        city.tables.u16(shape.table + 2 * static_cast<std::uint32_t>(k + shape.side * shape.side * orientation)));
}

// Four bits cannot hold 16, so 15 stands for it and a side of 15 cells cannot be expressed.
int nibble_size(int nibble) {
    return nibble == 15 ? 16 : nibble;
}

std::uint8_t piece_sprite(const City& city, int index) {
    return low_byte(city.tables.u16(piece_words + 2 * static_cast<std::uint32_t>(index)));
}

bool is_park_with_bits(const BuildingRequest& request) {
    return is_tool(request.tool, BuildingTool::park) && (request.variant == 4 || request.variant == 5);
}

/// Bits 14..15 of a cell's MR word, which parks of variants 4 and 5 use.
void set_park_bits(City& city, Cell cell, int bits) {
    if (!transport::MapLayers::on_map(cell.x, cell.y)) return;
    auto& word = city.network->layers.mr[transport::MapLayers::cell_index(cell.x, cell.y)];
    // The lower 14 bits stay as they are, and only the low two bits of the argument count.
    // draw_building passes 3 * variant, so variant 4 stores 12 & 3 = 0 and variant 5 stores 15 & 3
    // = 3.
    word = static_cast<std::uint16_t>((word & 0x3FFF) | (bits & 3) << 14);
}

void put_sprite(City& city, Cell cell, int level, std::uint8_t value) {
    if (sprite_at(city, cell, level) == value) return;
    set_sprite(city.network->layers, cell.x, cell.y, level, value);
}

bool has_extra_cells_drawn(int id) {
    return id >= 162 && id <= 166;
}

/// The slope building's walk: four cells, each with its level, sprite table offset t.
struct SlopeCell {
    Cell cell;
    int level = 0;
    std::uint32_t t = 0;
};

// The first two cells lie at level + 1 and the last two at level, as (3 - s) / 2 runs 1, 1, 0, 0.
// The offset t takes 8 bytes per id and 2 per cell, so cell 2 of id 1 is at 12; it serves the step
// table and the sprite table alike.
std::array<SlopeCell, 4> slope_cells(const City& city, Cell anchor, int level, int id) {
    std::array<SlopeCell, 4> cells{};
    Cell g = anchor;
    for (int s = 0; s < 4; ++s) {
        const auto t = static_cast<std::uint32_t>(8 * id + 2 * s);
        cells[static_cast<std::size_t>(s)] = {g, level + (3 - s) / 2, t};
        g = step(city, g, static_cast<std::int16_t>(city.tables.u16(slope_steps + t)));
    }
    return cells;
}

} // namespace

// Class 129 falls between the accepted values and is refused.
bool ground_code::buildable(std::uint8_t ground_class) {
    return ground_class == 128 || (ground_class >= 130 && ground_class <= 133) || ground_class == under_ground;
}

// Ids are unique only together with the kind: slope and port both use id 1. Code that works on the
// bare id, such as subsidiary_category, therefore needs the port sorted out first. Input that
// names no building gives an empty Building.
Building building_of(const City& city, int tool, int variant, int group) {
    static constexpr std::array<std::int32_t, 3> hotel_rows = {240, 235, 224};
    static constexpr std::array<std::int32_t, 2> shop_rows = {243, 232};
    static constexpr std::array<std::int32_t, 3> housing_rows = {248, 147, 227};
    const int v = variant;
    // Airport and port do not consult the catalogue's variant count; they have variant 0 alone.
    if (tool == static_cast<int>(BuildingTool::airport) || tool == static_cast<int>(BuildingTool::port)) {
        if (v != 0) return {};
    } else if (tool < static_cast<int>(BuildingTool::factory) || tool > static_cast<int>(BuildingTool::office) ||
               v < 0 || v >= variant_count(city, tool)) {
        return {};
    }
    switch (static_cast<BuildingTool>(tool)) {
    case BuildingTool::factory:
        return {168 + v, BuildingKind::pieced_block};
    case BuildingTool::leisure:
        return {170 + v, v == 3 ? BuildingKind::small_pier : BuildingKind::block};
    case BuildingTool::hotel:
        return in_rows(hotel_rows, v, BuildingKind::single);
    case BuildingTool::shop:
        return v <= 5 ? in_rows(shop_rows, v, BuildingKind::single) : Building{};
    case BuildingTool::resort:
        // Variants 2 and 3 become slope ids 0 and 1, and variant 4 the marina's id 2. The others
        // count from 174, so variant 1 is 175.
        if (v == 2 || v == 3) return {v - 2, BuildingKind::slope};
        if (v == 4) return {2, BuildingKind::marina};
        return {174 + v, BuildingKind::block};
    case BuildingTool::park:
        if (v <= 3) return {180 + v, BuildingKind::pieced_block};
        // Variants 4 and 5 share id 184 and differ only in the bits that set_park_bits stores.
        if (v <= 5) return {184, BuildingKind::block};
        return {184 + v, BuildingKind::block};
    case BuildingTool::landmark:
        return v == 2 ? Building{178, BuildingKind::block} : Building{150 + v, BuildingKind::tower};
    case BuildingTool::housing:
        return in_rows(housing_rows, v, BuildingKind::single);
    case BuildingTool::office:
        // A negative group would name a town sprite below the towers; only groups 0..2 exist.
        if (group < 0 || group > 2 || v > 4) return {};
        // Five variants to a group: group 1, variant 2 is 152 + 5 + 2 = 159.
        return {152 + 5 * group + v, BuildingKind::tower};
    case BuildingTool::airport:
        return {186, BuildingKind::pieced_block};
    case BuildingTool::port:
        return {1, BuildingKind::port};
    default:
        return {};
    }
}

// Parks (180 to 184) and the airport (186) have no row and give -1, which callers read as not
// being a subsidiary. The port's id 1 would land in category 10 with the slopes, so callers test
// for the port before they ask.
std::int32_t subsidiary_category(int id) {
    struct Row {
        std::int32_t first, last, category;
    };
    // clang-format off
    //                              first last category
    static constexpr Row rows[] = {{168, 169,  0}, {170, 171,  1}, {172, 172,  2}, {173, 173,  3},
                                   {240, 242,  4}, {235, 237,  5}, {224, 226,  6}, {243, 245,  7},
                                   {232, 234,  8}, {174, 175,  9}, {  0,   1, 10}, {  2,   2, 11},
                                   {150, 150, 12}, {151, 151, 13}, {178, 178, 14}, {248, 250, 15},
                                   {147, 149, 16}, {227, 229, 17}, {152, 156, 18}, {157, 161, 19},
                                   {162, 166, 20}};
    // clang-format on
    static_assert(std::size(rows) == Subsidiaries::categories);
    for (const Row& row : rows)
        if (id >= row.first && id <= row.last) return row.category;
    return -1;
}

// The low nibble counts cells along a row, the high nibble cells across rows: 0x43 is 3 by 4. An
// id in neither table keeps byte 0 and gives 0 by 0, for which block_cells returns nothing.
BlockSize building_size(const City& city, int id) {
    std::uint8_t byte = 0;
    if (id >= first_sized_id && id <= last_sized_id)
        byte = city.tables.u8(sizes + static_cast<std::uint32_t>(id - first_sized_id));
    else if (id == 0 || id == 1)
        byte = city.tables.u8(slope_sizes + static_cast<std::uint32_t>(id));
    return {nibble_size(byte & 15), nibble_size(byte >> 4)};
}

// Pier sizes are fixed here because their ids need not be in the size tables: the marina's id 2
// would give 0 by 0 from building_size. A slope or tower counts as one cell.
BlockSize footprint_size(const City& city, int id, BuildingKind kind) {
    switch (kind) {
    case BuildingKind::block:
    case BuildingKind::pieced_block:
        return building_size(city, id);
    case BuildingKind::small_pier:
        return {2, 2};
    case BuildingKind::marina:
        return {4, 4};
    case BuildingKind::port:
        return {3, 3};
    default:
        return {1, 1};
    }
}

// The pieces lie in one list in id order, so the base is the sum of w * h over the sized ids
// before this one. If 168 and 169 had 4 and 6 cells, id 170 would start at 10. Blocks drawn with
// one repeated sprite count too. Ids up to 168 give 0, and the cap keeps the loop inside the size
// table.
std::int32_t piece_base(const City& city, int id) {
    std::int32_t base = 0;
    for (int d = first_sized_id; d < std::min(id, last_sized_id + 1); ++d) {
        const BlockSize size = building_size(city, d);
        base += size.w * size.h;
    }
    return base;
}

// The order matters: cells run across within a column, then the next column along follows, so cell
// k is column k / h, row k % h. Piece and pier tables are indexed by this k, and snap_position
// relies on the first cell being the anchor. A side of 0 gives an empty list.
std::vector<Cell> block_cells(const City& city, Cell anchor, BlockSize size) {
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(std::max(size.w, 0) * std::max(size.h, 0)));
    Cell column = anchor;
    for (int c = 0; c < size.w; ++c) {
        Cell cell = column;
        for (int r = 0; r < size.h; ++r) {
            cells.push_back(cell);
            cell = step(city, cell, across);
        }
        column = step(city, column, along);
    }
    return cells;
}

// Ids 162 to 164 use step entries 0 to 2, id 165 entries 3 and 4, id 166 entries 5 and 6, and the
// rest entry 7. A second step starts from the first extra cell, not from the anchor. A negative
// word returns the cell it started from.
std::vector<Cell> tower_extra_cells(const City& city, int id, Cell anchor) {
    const int count = id == 165 || id == 166 ? 2 : 1;
    const int selector = id == 166 ? 5 : id >= 162 && id <= 165 ? id - 162 : 7;
    std::vector<Cell> cells;
    Cell cell = anchor;
    for (int n = 0; n < count; ++n) {
        const auto word = city.tables.u16(tower_extra_steps + 2 * static_cast<std::uint32_t>(selector + n));
        cell = step(city, cell, static_cast<std::int16_t>(word));
        cells.push_back(cell);
    }
    return cells;
}

// Slopes and piers are represented by their anchor alone. A tower's list can name the anchor
// twice, when its step word is negative.
std::vector<Cell> building_cells(const City& city, int id, BuildingKind kind, Cell anchor) {
    if (kind == BuildingKind::block || kind == BuildingKind::pieced_block)
        return block_cells(city, anchor, building_size(city, id));
    std::vector<Cell> cells{anchor};
    if (kind == BuildingKind::tower) {
        const auto extra = tower_extra_cells(city, id, anchor);
        cells.insert(cells.end(), extra.begin(), extra.end());
    }
    return cells;
}

namespace {

/// The downward walk of the level pickers; `below_ground` says whether level i at cell (x, y) lies in
/// the ground.
template <typename BelowGround>
int walk_levels(const City& city, int x, int ys, int top, BelowGround below_ground) {
    const auto& layers = city.network->layers;
    for (int i = top; i >= 0; --i) {
        // The same view position means a row two further down for each level up: ys 40 is row 46
        // at level 3. Near the map's last row the high levels fall outside while lower ones may
        // still be inside, so the walk skips them instead of ending.
        const int y = ys + 2 * i;
        if (y >= transport::MapLayers::size) continue;
        if (layers.track_byte(x, y, i) != sprite_code::nothing ||
            layers.catalogue_byte(x, y, i) != sprite_code::nothing || below_ground(y, i))
            return i;
    }
    return -1;
}

int ground_level_on_map(const City& city, int x, int y) {
    return transport::MapLayers::on_map(x, y) ? city.network->layers.ground_level(x, y) : 0;
}

} // namespace

// Ground is tested at the row belonging to the level under test, so it can differ from step to
// step of the walk.
int pick_level(const City& city, int x, int ys, int view_level) {
    return walk_levels(city, x, ys, std::min(view_level, 11),
                       [&](int y, int i) { return i < ground_level_on_map(city, x, y); });
}

// Compares the whole walk with one ground level, read at row ys, and starts as high as level 15.
// Removal and snap_position use it, so they can find sprites above level 11, where pick_level does
// not look.
int pick_any_level(const City& city, int x, int ys, int view_level) {
    const int ground_level = ground_level_on_map(city, x, ys);
    return walk_levels(city, x, ys, std::min(view_level, 15), [&](int, int i) { return i < ground_level; });
}

// Only the topmost hit counts: if its ground is not buildable the answer is -1, even when a lower
// level would do.
int pick_build_level(const City& city, int x, int ys, int view_level) {
    const int level = pick_level(city, x, ys, view_level);
    if (level < 0) return -1;
    return ground_code::buildable(ground_class(city, {x, ys + 2 * level}, level)) ? level : -1;
}

int pick_water_level(const City& city, int x, int ys, int view_level) {
    const int level = pick_level(city, x, ys, view_level);
    if (level < 0) return -1;
    return ground_class(city, {x, ys + 2 * level}, level) == ground_code::open_water ? level : -1;
}

// A nonzero class of the sprite decides by itself; the ground level is asked only for class 0. A
// result of 0 thus means a sprite without class, at or above the ground.
std::uint8_t ground_class(const City& city, Cell cell, int level) {
    const std::uint8_t value =
        city.network->tables.u8(transport::Tables::content_classes + sprite_at(city, cell, level));
    if (value != 0) return value;
    return level < ground_level_on_map(city, cell.x, cell.y) ? ground_code::under_ground : 0;
}

Spacing grid_spacing(const City& city, int tool, int variant) {
    const bool unit = tool <= static_cast<int>(BuildingTool::factory) ||
                      tool == static_cast<int>(BuildingTool::office) ||
                      tool >= static_cast<int>(BuildingTool::airport) || variant < 0 ||
                      (is_tool(tool, BuildingTool::leisure) && variant == 3) ||
                      (is_tool(tool, BuildingTool::resort) && variant >= 2 && variant <= 4) ||
                      (is_tool(tool, BuildingTool::park) && variant <= 3);
    if (unit) return {};
    const auto entries = [&](int t) {
        return static_cast<std::int16_t>(city.tables.u16(grid_entry_counts + 2 * static_cast<std::uint32_t>(t)));
    };
    if (variant >= entries(tool)) return {};
    // Entries lie end to end by tool, beginning with the factory, so the index is the variant plus
    // the counts of the earlier tools. With counts of 3 and 4 before it, variant 2 is entry 9,
    // whose words start 36 bytes in.
    std::int64_t e = variant;
    for (int t = static_cast<int>(BuildingTool::factory); t < tool; ++t)
        e += entries(t);
    if (e < 0 || e > 0x3FFF) return {};
    const auto at = static_cast<std::uint32_t>(4 * e);
    const auto word = [&](std::uint32_t offset) {
        const auto value = static_cast<std::int16_t>(city.tables.u16(offset + at));
        return value == 0 ? 1 : static_cast<std::int32_t>(value);
    };
    return {word(grid_along), word(grid_across)};
}

namespace {

/// The diagonal coordinates of a view position; the divisions truncate, ys may be negative.
struct Diagonal {
    int u = 0;
    int v = 0;
};

// The two values are independent map axes: grid_origin spaces u with along and v with across. For
// (10, 25), ys / 2 is 12, so u = 10 + 25 - 12 = 23 and v = 12 - 10 = 2.
Diagonal diagonal(int x, int ys) {
    return {x + ys - ys / 2, ys / 2 - x};
}

} // namespace

// Takes the remainders off both diagonals and converts back. With along 3 and across 4, (10, 25)
// has f = 23 % 3 = 2 and e = 2 % 4 = 2; new_ys is 21 and x is 10 + 2 + 10 - 12 = 10, whose
// diagonals are 21 and 0.
ViewPosition grid_origin(int x, int ys, Spacing spacing) {
    if (spacing.along <= 1 && spacing.across <= 1) return {x, ys};
    const Diagonal d = diagonal(x, ys);
    // The remainders keep the dividend's sign, as the grid has always been laid.
    const int e = d.v % std::max(spacing.across, 1);
    // The lower bound of 1 prevents a remainder by 0 when only one spacing is above 1.
    const int f = d.u % std::max(spacing.along, 1);
    const int new_ys = ys - f - e;
    return {x + e + new_ys / 2 - ys / 2, new_ys};
}

// Packs how far an anchor lies off the w by h grid: bit 15 marks an entry, bits 8 to 11 hold the
// level, 4 to 7 g and 0 to 3 f. View position (10, 25) at level 2 with size 3 by 4 has f = 2 and g
// = 2 and gives 0x8222. The answer 0 means on the grid, or a size whose offsets would not fit the
// nibbles.
std::uint16_t piece_entry(int x, int ys, int level, int w, int h) {
    if (w < 1 || w > 16 || h < 1 || h > 16) return 0;
    const Diagonal d = diagonal(x, ys);
    // Adding w brings the remainder of a negative diagonal into 0 to w - 1, unlike in grid_origin,
    // since the nibble has no room for a sign.
    const int f = ((d.u % w) + w) % w;
    const int g = ((d.v % h) + h) % h;
    if (f == 0 && g == 0) return 0;
    return static_cast<std::uint16_t>(0x8000 | (level & 15) << 8 | (g & 15) << 4 | (f & 15));
}

bool free_placement(const City& city) {
    return city.network->rules.modern && city.network->rules.tweak_free_building_placement;
}

// Subtracting 2 * level turns the anchor's row back into the view position that piece_entry
// expects. An entry of 0 is written as well, so a building on the grid wipes what an earlier one
// left on its cells. The cells share one entry, which footprint_cells relies on.
void record_pieces(City& city, int id, Cell anchor, int level) {
    if (!free_placement(city)) return;
    const BlockSize size = building_size(city, id);
    const std::uint16_t entry = piece_entry(anchor.x, anchor.y - 2 * level, level, size.w, size.h);
    if (entry != 0)
        VLM_LOG("city", debug, "free placement: building {:#04x} at ({}, {}) L{} off the grid, piece entry {:#06x}", id,
                anchor.x, anchor.y, level, entry);
    for (const Cell cell : block_cells(city, anchor, size))
        if (transport::MapLayers::on_map(cell.x, cell.y)) city.network->layers.set_piece_entry(cell.x, cell.y, entry);
}

void set_ma(City& city, Cell cell, std::uint8_t value) {
    if (!transport::MapLayers::on_map(cell.x, cell.y)) {
        VLM_LOG("city", warn, "building tool: MA write at ({}, {}) outside the map skipped", cell.x, cell.y);
        return;
    }
    ma_write(city, cell.x, cell.y, value);
}

// Records are 9 bytes apart: id 150 reads byte 510, id 151 byte 519. Other ids give 0, which
// tower_scale tests for before it divides.
int tower_height_limit(const City& city, int id) {
    if (id < 150 || id > 167) return 0;
    return city.tables.u8(static_cast<std::uint32_t>(9 * id - 840));
}

int office_default_storeys(const City& city, int index) {
    if (index < 0) return 0;
    return static_cast<std::int16_t>(city.tables.u16(office_storey_words + 2 * static_cast<std::uint32_t>(index)));
}

int tower_storeys(const City& city, int id) {
    if (id < 150 || id > 166) return 0;
    return static_cast<std::int16_t>(city.tables.u16(tower_storey_words + 2 * static_cast<std::uint32_t>(id)));
}

// A piece whose table sprite is nothing is not compared, so that cell may hold anything.
bool building_intact(const City& city, int id, bool pieced, Cell anchor, int level) {
    const auto cells = block_cells(city, anchor, building_size(city, id));
    const int base = pieced ? piece_base(city, id) : 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const std::uint8_t expected =
            pieced ? piece_sprite(city, base + static_cast<int>(k)) : static_cast<std::uint8_t>(id);
        if (expected != sprite_code::nothing && sprite_at(city, cells[k], level) != expected) return false;
    }
    return true;
}

// The whole block must be water. Then the cells just outside each side are searched for shore
// sprites, and the first side without any gives the orientation: 0 back along the row, 1 back
// across, 2 ahead across, 3 ahead along. Open water gives 0; shore on all four sides gives -1.
int pier_orientation(const City& city, Cell anchor, int level, int w, int h) {
    for (const Cell cell : block_cells(city, anchor, {w, h}))
        if (sprite_at(city, cell, level) != sprite_code::water) return -1;
    std::array<std::uint8_t, shore_sprite_count> shore{};
    for (std::size_t j = 0; j < shore.size(); ++j)
        shore[j] = low_byte(city.tables.u16(shore_sprites + 2 * static_cast<std::uint32_t>(j)));
    struct Side {
        Cell start;
        int count;
        int direction;
    };
    const Side sides[] = {
        {step(city, anchor, back_along), w, across},
        {step(city, anchor, back_across), h, along},
        {steps(city, anchor, across, h), h, along},
        {steps(city, anchor, along, w), w, across},
    };
    for (int o = 0; o < 4; ++o) {
        const Side& side = sides[o];
        bool faces_shore = false;
        Cell cell = side.start;
        for (int i = 0; i < side.count && !faces_shore; ++i) {
            faces_shore = std::find(shore.begin(), shore.end(), sprite_at(city, cell, level)) != shore.end();
            cell = step(city, cell, side.direction);
        }
        if (!faces_shore) return o;
    }
    return -1;
}

// Answers 1 + orientation so that 0 can mean no pier; callers subtract 1 before they use it. If
// the sprites fit several orientations, the lowest wins.
int pier_orientation_at(const City& city, BuildingKind kind, Cell anchor, int level) {
    const PierShape shape = pier_shape(kind);
    const auto cells = block_cells(city, anchor, {shape.side, shape.side});
    for (int o = 0; o < shape.orientations; ++o) {
        bool there = true;
        for (std::size_t k = 0; k < cells.size() && there; ++k) {
            const std::uint8_t expected = pier_sprite(city, shape, static_cast<int>(k), o);
            there = expected == sprite_code::nothing || sprite_at(city, cells[k], level) == expected;
        }
        if (there) return 1 + o;
    }
    return 0;
}

// The orientation counts from 0 here. Cells for which the table has no sprite are skipped, so
// their content survives.
void clear_pier(City& city, BuildingKind kind, Cell anchor, int level, int orientation) {
    const PierShape shape = pier_shape(kind);
    const auto cells = block_cells(city, anchor, {shape.side, shape.side});
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (pier_sprite(city, shape, static_cast<int>(k), orientation) != sprite_code::nothing)
            set_sprite(city.network->layers, cells[k].x, cells[k].y, level, sprite_code::water);
}

bool slope_fits(const City& city, Cell anchor, int id) {
    const auto& layers = city.network->layers;
    // Id 0 runs in direction 5 and id 1 in direction 3; c is the other of the two. Three rows
    // along d must each have the same first corner height over three cells sideways, so 3 by 3
    // cells are examined.
    const int d = 5 - 2 * id;
    const int c = d == 3 ? 5 : 3;
    Cell cell = anchor;
    for (int i = 0; i < 3; ++i) {
        const int top = detail::corner_heights(layers, cell.x, cell.y)[0];
        Cell side = cell;
        for (int j = 0; j < 2; ++j) {
            side = step(city, side, c);
            if (detail::corner_heights(layers, side.x, side.y)[0] != top) return false;
        }
        cell = step(city, cell, d);
    }
    cell = anchor;
    for (int i = 0; i < 2; ++i) {
        const auto corners = detail::corner_heights(layers, cell.x, cell.y);
        // The ground must drop by exactly 4 height units, one level, over each of the first two
        // cells. d / 2 picks the corner to compare: 2 for direction 5, 1 for direction 3.
        if (corners[0] != corners[static_cast<std::size_t>(d / 2)] + 4) return false;
        cell = step(city, cell, d);
    }
    return true;
}

// The four cells are tested before the first is changed, so a refusal leaves the map as it was.
// With write false only the test runs, which is how check_building and check_removal use it. clear
// switches the test from free cells to exactly this building's sprites.
std::int32_t slope_building(City& city, Cell anchor, int level, int id, bool clear, bool write) {
    const std::int32_t refusal = clear ? building_code::slope_incomplete : building_code::slope_taken;
    const int d = 5 - 2 * id;
    const Cell foot = steps(city, anchor, d, 2);
    const auto corners = detail::corner_heights(city.network->layers, foot.x, foot.y);
    // The ground at the foot, two cells on, may not rise above the level: at level 3 neither
    // corner may exceed 12.
    if (corners[0] > 4 * level || corners[id == 1 ? 2 : 1] > 4 * level) return refusal;
    const auto cells = slope_cells(city, anchor, level, id);
    for (const SlopeCell& s : cells) {
        const std::uint8_t here = sprite_at(city, s.cell, s.level);
        const bool ok = clear ? here == low_byte(city.tables.u16(slope_sprites + s.t))
                              : here == 0 || here == sprite_code::nothing || here == sprite_code::water;
        if (!ok) return refusal;
    }
    if (!write) return building_code::accepted;
    for (const SlopeCell& s : cells)
        set_sprite(city.network->layers, s.cell.x, s.cell.y, s.level,
                   clear ? sprite_code::nothing : low_byte(city.tables.u16(slope_sprites + s.t)));
    return building_code::accepted;
}

// The first match in tool and variant order wins, so of the two park variants sharing id 184 only
// 4 is reported. A pieced block is recognised by its first piece alone, slopes and piers not at
// all. When the answer is false, out is left untouched.
bool identify_building(const City& city, int x, int y, int level, BuildingRequest& out) {
    const std::uint8_t s = sprite_at(city, {x, y}, level);
    if (s == sprite_code::nothing) return false;
    static constexpr BuildingTool tools[] = {BuildingTool::factory,  BuildingTool::leisure, BuildingTool::hotel,
                                             BuildingTool::shop,     BuildingTool::resort,  BuildingTool::park,
                                             BuildingTool::landmark, BuildingTool::housing, BuildingTool::airport};
    for (const BuildingTool tool : tools)
        for (int variant = 0; variant < 16; ++variant) {
            const Building b = building_of(city, static_cast<int>(tool), variant, 0);
            bool match = false;
            if (b.kind == BuildingKind::block || b.kind == BuildingKind::single || b.kind == BuildingKind::tower)
                match = s == b.id;
            else if (b.kind == BuildingKind::pieced_block)
                match = s == piece_sprite(city, piece_base(city, b.id));
            if (!match) continue;
            out.tool = static_cast<int>(tool);
            out.variant = variant;
            out.group = 0;
            return true;
        }
    // Offices are missing from the tool list and are worked out from the id: sprite 160 is 8 past
    // 152, so group 1, variant 3.
    if (s >= 152 && s <= 166) {
        out.tool = static_cast<int>(BuildingTool::office);
        out.group = (s - 152) / 5;
        out.variant = (s - 152) % 5;
        return true;
    }
    return false;
}

// Works backwards from the clicked cell through the w * h cells that could be the anchor, and
// returns the first block that is complete. Kinds other than block give an empty list.
std::vector<Cell> footprint_cells(const City& city, int x, int y, int level) {
    if (!transport::MapLayers::on_map(x, y)) return {};
    const auto& layers = city.network->layers;
    BuildingRequest found;
    if (!identify_building(city, x, y, level, found)) return {};
    const Building b = building_of(city, found.tool, found.variant, found.group);
    const std::uint8_t s = sprite_at(city, {x, y}, level);
    if (b.kind != BuildingKind::block || b.id != s) return {};
    const BlockSize size = building_size(city, b.id);
    const Spacing spacing = grid_spacing(city, found.tool, found.variant);
    const std::uint16_t p = layers.piece_on_level(x, y, level);
    const Cell clicked{x, y};
    for (int r = 0; r < size.w; ++r)
        for (int i = 0; i < size.h; ++i) {
            const Cell m = steps(city, steps(city, clicked, back_across, i), back_along, r);
            if (!transport::MapLayers::on_map(m.x, m.y)) continue;
            const int vy = m.y - 2 * level;
            // With a piece entry, the anchor is a candidate whose own offsets give that entry;
            // without one, it must be an origin of the tool's grid. This separates equal buildings
            // that stand side by side.
            const bool qualifies = p != 0 ? p == piece_entry(m.x, vy, level, size.w, size.h)
                                          : grid_origin(m.x, vy, spacing) == ViewPosition{m.x, vy};
            if (!qualifies) continue;
            const auto cells = block_cells(city, m, size);
            const bool whole = std::all_of(cells.begin(), cells.end(), [&](Cell c) {
                return transport::MapLayers::on_map(c.x, c.y) && sprite_at(city, c, level) == s &&
                       layers.piece_on_level(c.x, c.y, level) == p;
            });
            if (whole && std::find(cells.begin(), cells.end(), clicked) != cells.end()) return cells;
        }
    VLM_LOG("city", debug, "footprint_cells: no whole building {:#04x} covers ({}, {}) L{}", s, x, y, level);
    return {};
}

// Off-grid positions are possible only for plain blocks under free placement. With follow set, a
// position over a building of the same id moves to that building's anchor, converted back to a
// view position; if no whole building is found, the grid position is used.
ViewPosition snap_position(const City& city, int tool, int variant, bool follow, int x, int ys, int view_level) {
    const ViewPosition snapped = grid_origin(x, ys, grid_spacing(city, tool, variant));
    const Building b = building_of(city, tool, variant, 0);
    if (!free_placement(city) || b.kind != BuildingKind::block) return snapped;
    if (!follow) return {x, ys};
    const int level = pick_any_level(city, x, ys, view_level);
    if (level < 0 || sprite_at(city, {x, ys + 2 * level}, level) != b.id) return snapped;
    const auto cells = footprint_cells(city, x, ys + 2 * level, level);
    if (cells.empty()) return snapped;
    return {cells.front().x, cells.front().y - 2 * level};
}

void draw_building(City& city, const BuildingRequest& request, const BuildingResult& result) {
    const Cell anchor{result.x, result.y};
    const int level = result.level;
    const auto id = static_cast<std::uint8_t>(result.id);
    const bool park_bits = is_park_with_bits(request);
    switch (result.kind) {
    case BuildingKind::block:
        for (const Cell cell : block_cells(city, anchor, building_size(city, result.id))) {
            put_sprite(city, cell, level, id);
            if (park_bits) set_park_bits(city, cell, 3 * request.variant);
        }
        record_pieces(city, result.id, anchor, level);
        break;
    case BuildingKind::single:
        put_sprite(city, anchor, level, id);
        break;
    case BuildingKind::tower: {
        int f = 0;
        std::uint8_t ma = 0;
        if (is_tool(request.tool, BuildingTool::office)) {
            const int s = 5 * request.group + request.variant;
            const int storeys = request.storeys > 0 ? request.storeys : office_default_storeys(city, s);
            f = std::min(tower_height_limit(city, result.id) - 1, storeys - 1);
            // 136 is 0x88. An office adds f to the high nibble only, so f = 3 gives 0xB8; other
            // towers add 17 * f, which is f in both nibbles, so f = 3 gives 0xBB. No nibble
            // overflows while f is 0 to 7.
            ma = static_cast<std::uint8_t>(16 * f + 136);
        } else {
            f = tower_storeys(city, result.id) - 1;
            ma = static_cast<std::uint8_t>(17 * f + 136);
        }
        set_ma(city, anchor, ma);
        put_sprite(city, anchor, level, id);
        if (has_extra_cells_drawn(result.id))
            for (const Cell cell : tower_extra_cells(city, result.id, anchor)) {
                // Extra cells start from 0x80 and carry f in the high nibble alone: f = 3 gives
                // 0xB0.
                set_ma(city, cell, static_cast<std::uint8_t>(16 * f + 128));
                put_sprite(city, cell, level, id);
            }
        break;
    }
    case BuildingKind::slope:
        slope_building(city, anchor, level, result.id, false, true);
        break;
    case BuildingKind::small_pier:
    case BuildingKind::pieced_block: {
        const auto cells = block_cells(city, anchor, footprint_size(city, result.id, result.kind));
        const int base = piece_base(city, result.id);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            put_sprite(city, cells[k], level, piece_sprite(city, base + static_cast<int>(k)));
            if (park_bits) set_park_bits(city, cells[k], 3 * request.variant);
        }
        break;
    }
    case BuildingKind::marina:
    case BuildingKind::port: {
        const PierShape shape = pier_shape(result.kind);
        const auto cells = block_cells(city, anchor, {shape.side, shape.side});
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const std::uint8_t value = pier_sprite(city, shape, static_cast<int>(k), result.orientation);
            // Cells without a sprite in the table are left as the water that pier_orientation
            // found there.
            if (value != sprite_code::nothing) put_sprite(city, cells[k], level, value);
        }
        break;
    }
    case BuildingKind::none:
        break;
    }
}

// Removed buildings leave own_land behind, except a slope, whose cells slope_building sets to
// nothing. Piers do nothing here, because remove_pier clears them.
void erase_building(City& city, const BuildingRequest& request, const BuildingResult& result) {
    const Cell anchor{result.x, result.y};
    const int level = result.level;
    switch (result.kind) {
    case BuildingKind::block:
    case BuildingKind::pieced_block:
        for (const Cell cell : block_cells(city, anchor, building_size(city, result.id))) {
            put_sprite(city, cell, level, sprite_code::own_land);
            if (is_park_with_bits(request)) set_park_bits(city, cell, 0);
        }
        break;
    case BuildingKind::single:
        put_sprite(city, anchor, level, sprite_code::own_land);
        break;
    case BuildingKind::tower:
        set_ma(city, anchor, 0);
        put_sprite(city, anchor, level, sprite_code::own_land);
        if (has_extra_cells_drawn(result.id))
            for (const Cell cell : tower_extra_cells(city, result.id, anchor)) {
                set_ma(city, cell, 0);
                put_sprite(city, cell, level, sprite_code::own_land);
            }
        break;
    case BuildingKind::slope:
        slope_building(city, anchor, level, result.id, true, true);
        break;
    default:
        break;
    }
}

} // namespace vlm::sim::city
