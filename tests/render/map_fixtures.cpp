/*
 * Builds artificial graphics, map files and game tables for the map tests, so that they need no
 * real game data. Sprites follow a formula, which lets a test tell from an index where it came
 * from. The map helpers start from an empty map and then edit single bytes in the files' own
 * layout; those edits must be finished before the files are moved into a MapData. The rest writes
 * graphics out as a game folder and puts together the command line of the reference model.
 */
#include "map_fixtures.hpp"

#include <algorithm>

#include "test_support.hpp"

namespace vlm::render::test {

// The results are 0 for column 5 and 1..200 elsewhere, so indices above 200 are free to mark
// pixels from another source. For example s = 93, j = 0, r = 0 gives 1 + 651 % 200 = 52.
std::uint8_t sprite_pixel(std::uint32_t s, std::uint32_t j, std::uint32_t r) {
    if (j == 5) return 0;
    return static_cast<std::uint8_t>(1 + (7 * s + 3 * r + j) % 200);
}

formats::Sprite patterned_sprite(std::uint32_t s) {
    formats::Sprite sprite;
    sprite.width = 32;
    // Heights run from 4 to 8 rows; sprite 93 has 4 + 3 = 7. one_hd_sprite() repeats this formula
    // and has to change with it.
    sprite.height = 4 + s % 5;
    sprite.aux = static_cast<std::uint16_t>(s % 3);
    sprite.pixels.resize(32 * sprite.height);
    for (std::uint32_t r = 0; r < sprite.height; ++r)
        for (std::uint32_t j = 0; j < 32; ++j)
            sprite.pixels[32 * r + j] = sprite_pixel(s, j, r);
    return sprite;
}

MapGraphics patterned_graphics() {
    MapGraphics g;
    // Sprites are added in id order because a sprite's place in the vector is its id.
    for (std::uint32_t s = 0; s < MapGraphics::sprite_count; ++s)
        g.sprites.push_back(patterned_sprite(s));
    g.masks.assign(MapGraphics::mask_bytes, 0);
    g.mirror_table.assign(MapGraphics::mirror_bytes, 255);
    g.masks_half.assign(MapGraphics::half_mask_bytes, 0);
    g.wide_flags.assign(MapGraphics::wide_bytes, 0);
    return g;
}

world::MapFiles empty_map_files() {
    world::MapFiles f = world::standard_map_files();
    std::fill(f.db.begin(), f.db.end(), 255);
    std::fill(f.dr.begin(), f.dr.end(), 255);
    return f;
}

// The type has ten bits: the low eight go to mb, and bits 8 and 9 to bits 4 and 5 of the cell's
// second mr byte. Type 0x2A5 stores 0xA5 and 0x20. The mask 0xCF keeps the other bits, among them
// the two that set_track() uses, so both can be called for one cell in either order. x and y must
// be 0..127; an x of 128 would hit the next row.
void set_cell_type(world::MapFiles& f, std::int32_t x, std::int32_t y, std::uint32_t type) {
    const auto i = static_cast<std::size_t>(y * 128 + x);
    f.mb[i] = static_cast<std::uint8_t>(type & 0xFF);
    f.mr[2 * i + 1] = static_cast<std::uint8_t>((f.mr[2 * i + 1] & 0xCF) | ((type >> 8) & 3) << 4);
}

void set_track(world::MapFiles& f, std::int32_t x, std::int32_t y, std::uint32_t entry) {
    const auto i = static_cast<std::size_t>(y * 128 + x);
    f.mr[2 * i] = static_cast<std::uint8_t>(entry & 0xFF);
    // Bits 8 and 9 of the entry go to the lowest two bits, and 0xFC keeps the rest. Entry 261 is
    // stored as 5 and 1.
    f.mr[2 * i + 1] = static_cast<std::uint8_t>((f.mr[2 * i + 1] & 0xFC) | ((entry >> 8) & 3));
}

void set_db(world::MapFiles& f, std::uint32_t type, std::int32_t level, std::uint8_t code) {
    // Each type has a row of 16 codes, so level must be 0..15; 16 would change level 0 of the next
    // type.
    f.db[16 * type + static_cast<std::uint32_t>(level)] = code;
}

void set_dr(world::MapFiles& f, std::uint32_t entry, std::int32_t level, std::uint8_t code) {
    // Rows are 12 codes long here, not 16, so the highest level is 11.
    f.dr[12 * entry + static_cast<std::uint32_t>(level)] = code;
}

void add_car(world::MapFiles& f, std::size_t slot, std::uint8_t x, std::uint8_t y, std::uint8_t level,
             std::uint8_t sprite, std::uint8_t model) {
    // Room for 3328 / 64 = 52 records, so slot must be below 52. It is created just once, so cars
    // added earlier stay.
    if (f.at.empty()) f.at.assign(3328, 0);
    std::uint8_t* r = f.at.data() + 64 * slot;
    r[0] = 1;
    r[1] = model;
    r[2] = x;
    r[3] = y;
    r[4] = level;
    r[23] = 1;
    r[39] = sprite;
}

void write_graphics_folder(const MapGraphics& g, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The index file has three parts for 512 sprites: four-byte offsets from 0, two-byte aux
    // values from 2048 and two-byte heights from 3072. A larger set would run past them and past
    // the eight sheets.
    std::string tile(4096, '\0');
    std::string sheets[8];
    for (std::size_t s = 0; s < g.sprites.size(); ++s) {
        const auto& sprite = g.sprites[s];
        std::string& sheet = sheets[s / 64];
        // Taken before the pixels are appended, so it is where this sprite starts in its own sheet
        // of 64. Sprite 65 follows the 8 rows of sprite 64 at offset 8 * 32 = 256.
        const auto offset = static_cast<std::uint32_t>(sheet.size());
        sheet.append(sprite.pixels.begin(), sprite.pixels.end());
        // Numbers are split into bytes lowest first, whatever the byte order of the machine: 256
        // becomes 0, 1, 0, 0.
        for (int b = 0; b < 4; ++b)
            tile[4 * s + static_cast<std::size_t>(b)] = static_cast<char>((offset >> (8 * b)) & 0xFF);
        tile[2048 + 2 * s] = static_cast<char>(sprite.aux & 0xFF);
        tile[2048 + 2 * s + 1] = static_cast<char>(sprite.aux >> 8);
        tile[3072 + 2 * s] = static_cast<char>(sprite.height & 0xFF);
        tile[3072 + 2 * s + 1] = static_cast<char>(sprite.height >> 8);
    }
    vlm::test::write_file(folder / "TILE.DAT", tile);
    for (int n = 0; n < 8; ++n) {
        // A sheet must not be empty: a sheet of unused ids still has one row.
        if (sheets[n].empty()) sheets[n].assign(32, '\0');
        vlm::test::write_file(folder / ("T0" + std::to_string(n + 1) + ".X32"), sheets[n]);
    }
    const auto bytes = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
    vlm::test::write_file(folder / "MT.X32", bytes(g.masks));
    vlm::test::write_file(folder / "TV.DAT", bytes(g.mirror_table));
    vlm::test::write_file(folder / "MT.X16", bytes(g.masks_half));
    vlm::test::write_file(folder / "WIDE.DAT", bytes(g.wide_flags));
}

world::GameTables distinct_art_tables() {
    world::GameTables t;
    // One counter runs through all the arrays, so values go on from one to the next instead of
    // starting again. Adding or moving a fill() call changes every value after it.
    std::uint32_t next = 1;
    const auto fill = [&next](auto& array) {
        for (auto& v : array) {
            // Tells arrays of rows from flat arrays: a row has size() and is filled element by
            // element. One-byte elements keep the low 8 bits, so 256 is stored as 0 and 257 as 1.
            if constexpr (requires { v.size(); })
                for (auto& w : v)
                    w = static_cast<std::remove_reference_t<decltype(w)>>(next++ & 0xFF);
            else
                v = static_cast<std::remove_reference_t<decltype(v)>>(next++ % 60000);
        }
    };
    auto& a = t.art;
    fill(a.bytes_1d32);
    fill(a.bytes_32f4);
    fill(a.words_3382);
    fill(a.words_3414);
    fill(a.rows_01fe);
    fill(a.words_3328);
    fill(a.words_334c);
    fill(a.slope_shapes);
    fill(a.slope_shape_table);
    fill(a.words_441e);
    fill(a.words_444c);
    fill(a.words_4456);
    fill(a.words_4460);
    fill(a.words_4556);
    fill(a.slope_colours);
    fill(a.vehicle_colour_codes);
    fill(a.colours_16_19);
    fill(a.colours_236_239);
    a.word_0ee2 = static_cast<std::uint16_t>(next++);
    fill(a.words_4500);
    fill(a.bytes_3454);
    return t;
}

std::vector<std::string> map_reference_command(const std::string& script, const std::filesystem::path& scene,
                                               const MapViewport& vp, Size size, const std::filesystem::path& out) {
    // Each word is its own element, so a path with spaces stays a single argument.
    std::vector<std::string> argv = {"python3",
                                     script,
                                     scene.string(),
                                     "--cell",
                                     std::to_string(vp.cell_x),
                                     std::to_string(vp.cell_y),
                                     "--origin",
                                     std::to_string(vp.origin.x),
                                     std::to_string(vp.origin.y),
                                     "--screen",
                                     std::to_string(vp.screen.x),
                                     std::to_string(vp.screen.y),
                                     std::to_string(vp.screen.width),
                                     std::to_string(vp.screen.height),
                                     "--offset",
                                     std::to_string(vp.offset.x),
                                     std::to_string(vp.offset.y),
                                     "--level",
                                     std::to_string(vp.level),
                                     "--zoom",
                                     std::to_string(vp.zoom),
                                     "--size",
                                     std::to_string(size.width),
                                     std::to_string(size.height),
                                     "--out",
                                     out.string()};
    // A switch without a value, present only for a rotated view.
    if (vp.rotated) argv.push_back("--rotated");
    return argv;
}

world::MapData typed_cells_map() {
    auto f = empty_map_files();
    // A row has 128 cells and 128 % 7 = 2, so the pattern shifts by two types from row to row: row
    // 0 starts with type 1, row 1 with type 3. Type 3 draws sprite 93, the one with art in
    // one_hd_sprite().
    for (std::size_t i = 0; i < f.mb.size(); ++i)
        f.mb[i] = static_cast<std::uint8_t>(1 + i % 7);
    for (std::uint32_t t = 1; t <= 7; ++t)
        set_db(f, t, 0, static_cast<std::uint8_t>(90 + t));
    return world::MapData(std::move(f), "m");
}

HdSpriteSet one_hd_sprite() {
    HdSpriteSet set;
    set.scale = 2;
    // Entries are looked up by sprite id, so the vector covers all 512 ids and those other than 93
    // stay without pixels.
    set.sprites.resize(512);
    auto& hd = set.sprites[93];
    hd.scale = 2;
    hd.width = 64;
    // Twice the plain sprite's 7 rows, so 14 rows of 64 pixels, 896 in all. The index 222 lies
    // above the 200 that sprite_pixel() can reach, so finding it proves the HD art was drawn.
    hd.height = 2 * (4 + 93 % 5);
    hd.pixels.assign(std::size_t{hd.width} * hd.height, 222);
    return set;
}

} // namespace vlm::render::test
