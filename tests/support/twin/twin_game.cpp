#include "twin_game.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/city/city_tables.hpp>
#include <vlm/sim/transport/tables.hpp>

#include <vlm/sim/transport/commerce.hpp>

#include "exe_fixtures.hpp"
#include "test_support.hpp"
#include "vehicle_fixture.hpp"

namespace vlm::cli::test {

namespace fs = std::filesystem;

namespace {

// clang-format off
/// Column steps on even rows, on odd rows, and row steps, by direction.
constexpr std::array<std::array<std::int16_t, 8>, 3> grid_steps = {{
    {0, -1, -1, -1, 0, 0, 1, 0},
    {0,  0, -1,  0, 0, 1, 1, 1},
    {-2, -1, 0,  1, 2, 1, 0, -1},
}};
// clang-format on
/// The track tools' straight pieces by direction: rail, rail bridge, road and monorail.
constexpr std::uint32_t rail_straights = 0x4B2E, rail_bridge_straights = 0x4B36, road_straights = 0x4B3E,
                        monorail_straights = 0x4B46;
/// The kind of each track piece, the rail pieces' exits by entry direction, and the rail pieces' sides (three
/// bytes each, sorted, 255 for none), by which a drag joins a piece to track it adds or trims one.
constexpr std::uint32_t piece_kinds = 7474, rail_exits = 14296, rail_sides = 0x4B4E;
/// The first rail piece that the side table describes.
constexpr std::uint8_t first_sided_rail = 0x40;
/// The straight rail pieces along the even directions, which the vehicle map has none of: up and down (0, 4),
/// left and right (2, 6). Their codes are ones the side table describes and the vehicle map leaves free (its
/// road pieces take 60..65).
constexpr std::uint8_t rail_up = 0x44, rail_left = 0x42;
/// The station track pieces over the east-west and the north-south straights, and the first bus stop sprite.
constexpr std::uint8_t station_track_ew = 0x80, station_track_ns = 0x81, bus_stop_sprite = 0xD8;
constexpr std::uint8_t no_piece = 255;

void set_u8(std::vector<std::uint8_t>& segment, std::uint32_t offset, std::uint32_t value) {
    segment[offset] = static_cast<std::uint8_t>(value);
}

void set_u16(std::vector<std::uint8_t>& segment, std::uint32_t offset, std::uint32_t value) {
    segment[offset] = static_cast<std::uint8_t>(value & 0xFF);
    segment[offset + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

/// The straight rail piece along direction d (and d + 4).
std::uint8_t straight_rail(std::uint32_t d) {
    using vlm::test::VehicleMap;
    switch (d % 4) {
    case 0:
        return rail_up;
    case 1:
        return VehicleMap::rail_ew;
    case 2:
        return rail_left;
    default:
        return VehicleMap::rail_ns;
    }
}

/// The direction words of the staggered grid, as the map view draws its cells and the map tools step
/// over them (up, up-left, left, down-left, down, down-right, right, up-right): the rows' column steps
/// for even and odd rows and the row steps. A line drawn with a tool is then the line the simulation
/// lays and runs on. The vehicle map's straight rail and road pieces run along the odd directions: its
/// east-west pieces along 1 and 5, its north-south pieces along 3 and 7. The rail tool also draws along
/// the even directions, so rail gets a straight piece of its own for each of those two lines, which a
/// train runs straight through and a drag joins and trims by its sides; the road tools draw only along
/// the odd ones. The rail bridge lays rail pieces; the monorail has no piece of its own here.
void add_grid_steps(std::vector<std::uint8_t>& segment) {
    using vlm::test::VehicleMap;
    for (std::uint32_t d = 0; d < 8; ++d) {
        set_u16(segment, 674 + 2 * d, static_cast<std::uint16_t>(grid_steps[0][d]));
        set_u16(segment, 674 + 18 + 2 * d, static_cast<std::uint16_t>(grid_steps[1][d]));
        set_u16(segment, 710 + 2 * d, static_cast<std::uint16_t>(grid_steps[2][d]));
        const bool across = d % 4 == 3;
        set_u8(segment, rail_straights + d, straight_rail(d));
        set_u8(segment, rail_bridge_straights + d, straight_rail(d));
        set_u8(segment, road_straights + d, d % 2 == 0 ? no_piece : across ? VehicleMap::road_ns : VehicleMap::road_ew);
        set_u8(segment, monorail_straights + d, no_piece);
    }
    constexpr std::uint8_t rail_kind = 1;
    for (const std::uint32_t d : {0u, 2u}) {
        const std::uint8_t piece = straight_rail(d);
        set_u8(segment, piece_kinds + piece, rail_kind);
        for (const std::uint32_t in : {d, d + 4})
            set_u8(segment, rail_exits + 8u * piece + in, in);
        const std::uint32_t sides = rail_sides + 3u * (piece - first_sided_rail);
        set_u8(segment, sides, no_piece);
        set_u8(segment, sides + 1, d);
        set_u8(segment, sides + 2, d + 4);
    }
}

/// The station tool's tables of the station fixture, over the vehicle map's straight rail pieces, so that
/// a station can be built beside the loop's straight sides: orientations along 3, 5, 5, 3; the station
/// track over a straight is a station piece with the straight's exits.
void add_station_tables(std::vector<std::uint8_t>& segment) {
    using vlm::test::VehicleMap;
    constexpr std::array<std::uint32_t, 4> along = {3, 5, 5, 3};
    constexpr std::array<std::uint32_t, 4> across = {1, 3, 7, 5};
    constexpr std::array<std::uint8_t, 5> building = {196, 197, 198, 197, 196};
    constexpr std::uint8_t platform = 210;
    const auto straight = [](std::uint32_t direction) {
        return direction % 4 == 3 ? VehicleMap::rail_ns : VehicleMap::rail_ew;
    };
    // The game's station tracks are pieces 0x80..0x83, which the map checks look for beside a station.
    const auto station_track = [](std::uint8_t piece) {
        return static_cast<std::uint32_t>(piece == VehicleMap::rail_ew ? station_track_ew : station_track_ns);
    };
    for (std::uint32_t o = 0; o < 4; ++o) {
        set_u8(segment, 0x47C6 + o, along[o]);
        set_u8(segment, 0x47C2 + o, across[o]);
        set_u16(segment, 0x47CA + 2 * o, straight(along[o]));
        set_u16(segment, 0x47DA + 2 * o, straight(along[o]));
    }
    // A large station has a building of its own, as the program file's large stations do.
    constexpr std::array<std::uint8_t, 5> large_building = {200, 201, 202, 201, 200};
    for (std::uint32_t type = 0; type < 8; ++type) {
        const std::uint32_t d = along[type & 3];
        set_u8(segment, 0x47E2 + type, bus_stop_sprite + type);
        set_u16(segment, 0x482A + 2 * type, d);
        set_u16(segment, 0x484A + 2 * type, d == 3 ? 8 : 10);
        set_u16(segment, 0x483A + 2 * type, 9);
        set_u16(segment, 0x485A + 2 * type, 3);
        for (std::uint32_t i = 0; i < 5; ++i)
            set_u8(segment, 0x47EE + 5 * type + i, type < 4 ? building[i] : large_building[i]);
    }
    for (std::uint32_t i = 0; i < 5; ++i) {
        set_u8(segment, 0x47EE + 5 * 8 + i, station_track(VehicleMap::rail_ns));
        set_u8(segment, 0x47EE + 5 * 9 + i, platform);
        set_u8(segment, 0x47EE + 5 * 10 + i, station_track(VehicleMap::rail_ew));
    }
    // The station tracks are station pieces that lead as their straights do, from the station kind's
    // own exit table.
    constexpr std::uint32_t station_kind = 10, station_exits = 13816;
    for (const std::uint8_t piece : {VehicleMap::rail_ew, VehicleMap::rail_ns}) {
        const std::uint32_t over = station_track(piece);
        set_u8(segment, 7474 + over, station_kind);
        for (std::uint32_t in = 0; in < 8; ++in)
            set_u8(segment, station_exits + 8 * over + in, segment[14296 + 8u * piece + in]);
    }
    // The map's grass is open ground that a station building may take, and a cell without a piece has
    // no kind of track (the vehicle map marks it with -1, which the station tool takes for a piece).
    set_u8(segment, 0x1C32, 0x80);
    set_u8(segment, 7474 + 255, 0);
    constexpr std::array<std::uint8_t, 7> masks = {0, 0, 0xFF, 0, 0, 0xE0, 0x1C};
    constexpr std::array<std::uint16_t, 7> words = {0, 1, 0, 0x0075, 0x1D75, 0x0075, 1};
    for (std::uint32_t code = 0; code < 7; ++code) {
        set_u8(segment, 0x486A + code, masks[code]);
        set_u8(segment, 0x4872 + 2 * code, words[code] & 0xFF);
        set_u8(segment, 0x4880 + 2 * code, words[code] >> 8);
    }
}

/// The town's growth tables: every growth level may turn open land into small houses or apartment
/// blocks, and blocks into towers, with chances of three to nine in ten.
void add_city_tables(std::vector<std::uint8_t>& segment) {
    constexpr std::uint32_t growth_types = 0x3990, growth_chances = 0x3998;
    constexpr std::array<std::uint8_t, 8> types = {189, 188, 189, 152, 188, 189, 153, 188};
    for (std::uint32_t j = 0; j < types.size(); ++j) {
        set_u8(segment, growth_types + j, types[j]);
        for (std::uint32_t level = 0; level < 8; ++level)
            set_u8(segment, growth_chances + 8 * level + j, 3 + (level + j) % 7);
    }
}

/// The map's open water and the art of the material piles and the town's high-rises. The water
/// sprite 52 has the content class of open water (129), on which the game puts piers. A pile (track bytes 251..254) has
/// a piece kind that the map draws and that no track, vehicle or support rule takes for its own (the map leaves pieces
/// of kind 0 undrawn). Each high-rise has its own storey pictures: storey i of sprite 150 + f is drawn as picture 0x170
/// + 5 f + min(i, 4) (the upper storeys alike), so that no two high-rises look alike.
void add_map_art(std::vector<std::uint8_t>& segment) {
    constexpr std::uint32_t storey_rows = 0x01FE, water_sprite = 52, open_water = 129;
    constexpr std::uint8_t pile_kind = 0xFC;
    // The water sprite is open water, on which the piers and the seaport stand.
    set_u8(segment, sim::transport::Tables::content_classes + water_sprite, open_water);
    for (std::uint32_t pile = 251; pile <= 254; ++pile)
        set_u8(segment, piece_kinds + pile, pile_kind);
    for (std::uint32_t f = 0; f < 18; ++f)
        for (std::uint32_t i = 0; i < 8; ++i)
            set_u8(segment, storey_rows + 9 * f + 1 + i, 0x70 + 5 * f + std::min(i, 4u));
}

/// Where the strings that the tables below point at go: a stretch no reader of the tables uses.
constexpr std::uint32_t free_strings = 0x1000;
constexpr std::uint32_t free_strings_end = 0x1630;

/// Appends a zero-ended string at `next` and returns its offset.
std::uint32_t put_string(std::vector<std::uint8_t>& segment, std::uint32_t& next, const std::string& text) {
    if (next + text.size() + 1 > free_strings_end) throw std::logic_error("twin: no room for the strings");
    const std::uint32_t at = next;
    for (const char c : text)
        segment[next++] = static_cast<std::uint8_t>(c);
    segment[next++] = 0;
    return at;
}

/// The seven string tables of the vehicle windows, each string "T<table> <entry>" (the first of table 6
/// empty), at their reference offsets.
void add_vehicle_texts(std::vector<std::uint8_t>& segment) {
    // clang-format off
    constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> tables = {{
        {0x0A3C, 53}, {0x07C0, 53}, {0x034E, 8}, {0x038C, 3}, {0x0BD4, 7}, {0x0DB2, 2}, {0x0BB8, 7},
    }};
    // clang-format on
    std::uint32_t next = free_strings;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto [offset, count] = tables[t];
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string text = t == 5 && i == 0 ? "" : "T" + std::to_string(t + 1) + " " + std::to_string(i);
            set_u16(segment, offset + 4 * i, put_string(segment, next, text));
            set_u16(segment, offset + 4 * i + 2, 0);
        }
    }
}

/// The clock's weekday and month names, three letters each, behind the two name pointers.
void add_clock_names(std::vector<std::uint8_t>& segment) {
    constexpr std::uint32_t weekdays = 0x3000, months = 0x3020;
    constexpr std::string_view weekday_names = "MONDIEMITDONFRESAMSON";
    constexpr std::string_view month_names = "JANFEBMRZAPRMAIJUNJULAUGSEPOKTNOVDEZ";
    set_u16(segment, 0x1ED4, weekdays);
    set_u16(segment, 0x1F04, months);
    std::copy(weekday_names.begin(), weekday_names.end(), segment.begin() + weekdays);
    std::copy(month_names.begin(), month_names.end(), segment.begin() + months);
}

/// The mouse pointer: a triangle pointing up and left, 256 mask bytes, then 256 colour bytes.
void add_pointer(std::vector<std::uint8_t>& file) {
    const std::uint64_t at = formats::reference_layout().cursor_offset;
    if (file.size() < at + 512) throw std::logic_error("twin: the program file ends before the pointer");
    for (std::uint64_t r = 0; r < 16; ++r)
        for (std::uint64_t c = 0; c < 16; ++c) {
            file[at + r * 16 + c] = c <= r && r < 12 ? 0x00 : 0xFF;
            file[at + 256 + r * 16 + c] = c == r || c == 0 ? 15 : 187;
        }
}

} // namespace

namespace {

/// The player's buildings of the factory tool: two variants of 2 x 2 cells, each cell with a piece of
/// its own, placed on own land. Nothing else reads these bytes, so the rest of the program file
/// behaves as without them.
void add_building_catalogue(std::vector<std::uint8_t>& segment) {
    constexpr std::uint32_t factory_tool = 10, factories = 2, own_land = 1, buildable_ground = 128;
    set_u16(segment, sim::transport::Tables::variant_counts + 2 * factory_tool, factories);
    set_u8(segment, sim::transport::Tables::content_classes + own_land, buildable_ground);
    for (std::uint32_t id = 0; id < factories; ++id)
        set_u8(segment, sim::city::CityTables::building_sizes + id, 0x22);
    // Piece k shows sprite 60 + k, clear of the ground and track sprites of the map.
    for (std::uint32_t k = 0; k < 4 * factories; ++k)
        set_u16(segment, sim::city::CityTables::piece_words + 2 * k, 60 + k);
}

/// The building ids' variant modes as a program file of the game has them. The reference segment's
/// pattern puts ids in piece mode without a footprint, which the map drawing refuses ("building id
/// 170 has footprint byte 0"), and in scatter mode with a kind that has no variants, which it warns
/// about; those ids take mode 0 and draw their own code, as they were drawn before.
void keep_followable_variant_modes(std::vector<std::uint8_t>& segment) {
    constexpr std::uint32_t variant_modes = 0x372C;
    constexpr std::uint16_t scatter_mode = 1, piece_mode = 2;
    // Scatter rows take the kind id - 178; these are the kinds with variants.
    constexpr std::array<std::int32_t, 5> scatter_kinds = {1, 6, 10, 11, 30};
    for (std::uint32_t k = 0; k < world::building_ids; ++k) {
        const std::uint32_t at = variant_modes + 2 * k;
        const std::uint32_t mode = segment[at] | segment[at + 1] << 8;
        const std::uint8_t footprint = segment[sim::city::CityTables::building_sizes + k];
        const std::int32_t kind = static_cast<std::int32_t>(world::first_building_id + k) - 178;
        const bool followable =
            (mode == piece_mode && world::footprint_width(footprint) != 0 && world::footprint_height(footprint) != 0) ||
            (mode == scatter_mode &&
             std::find(scatter_kinds.begin(), scatter_kinds.end(), kind) != scatter_kinds.end());
        if (!followable) set_u16(segment, at, 0);
    }
}

std::vector<std::uint8_t> make_twin_exe(bool with_buildings) {
    // The reference segment with the vehicle map's transport tables, so that the map's track
    // pieces lead where the map's vehicles expect them to.
    std::vector<std::uint8_t> segment = world::test::reference_segment();
    const vlm::test::VehicleMap m;
    // The reader checks the satellite stages and follows the name templates' far pointers, which
    // lie inside the ranges; they keep the generator's bytes.
    constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 2> kept = {{{0x02FE, 0x030A}, {0x4891, 0x48A0}}};
    const auto is_kept = [&](std::uint32_t offset) {
        return std::any_of(kept.begin(), kept.end(),
                           [&](const auto& window) { return offset >= window.first && offset < window.second; });
    };
    for (const auto& range : sim::transport::Tables::ranges)
        for (std::uint32_t offset = range.start; offset < range.end; ++offset)
            if (!is_kept(offset)) segment[offset] = m.network.tables.u8(offset);
    add_grid_steps(segment);
    add_station_tables(segment);
    add_city_tables(segment);
    add_map_art(segment);
    add_vehicle_texts(segment);
    add_clock_names(segment);
    if (with_buildings) add_building_catalogue(segment);
    keep_followable_variant_modes(segment);
    // The game grid's word (the pattern left 24665 there): 0, so that an editor started on these tables
    // draws the map without the grid, as the pictures the tests compare were made.
    constexpr std::uint32_t mesh_word = 0x0EE2;
    set_u16(segment, mesh_word, 0);
    std::vector<std::uint8_t> file = world::test::make_exe(segment, *world::test::known_layouts().front());
    add_pointer(file);
    return file;
}

} // namespace

const std::vector<std::uint8_t>& twin_exe() {
    static const std::vector<std::uint8_t> exe = make_twin_exe(false);
    return exe;
}

const std::vector<std::uint8_t>& twin_exe_with_buildings() {
    static const std::vector<std::uint8_t> exe = make_twin_exe(true);
    return exe;
}

namespace {

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    vlm::test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

GridCell grid_step(GridCell cell, int direction, int steps) {
    const auto d = static_cast<std::size_t>((direction % 8 + 8) % 8);
    for (int i = 0; i < steps; ++i) {
        cell.first += grid_steps[static_cast<std::size_t>(cell.second & 1)][d];
        cell.second += grid_steps[2][d];
    }
    return cell;
}

Loop rail_loop(const TwinMap& map) {
    return map.long_rail_loop ? Loop{16, 30, 20, 10} : Loop{};
}

GridCell loop_cell(const Loop& loop, int along, int across) {
    return grid_step(grid_step({loop.x, loop.y}, 1, along), 3, across);
}

std::vector<GridCell> loop_cells(const Loop& loop) {
    std::vector<GridCell> cells;
    GridCell cell{loop.x, loop.y};
    for (const auto& [direction, steps] :
         {std::pair{1, loop.along}, {3, loop.across}, {5, loop.along}, {7, loop.across}})
        for (int i = 0; i < steps; ++i) {
            cells.push_back(cell);
            cell = grid_step(cell, direction);
        }
    return cells;
}

GridCell station_cell() {
    return grid_step(loop_cell(Loop{}, station_track_row, 0), 7);
}

GridCell bus_stop_cell() {
    return grid_step(loop_cell(road_loop, bus_stop_road, 0), 7);
}

namespace {

using vlm::test::VehicleMap;

/// Lays a loop of the vehicle map's pieces: from its corner along direction 1, then 3, 5 and 7, with
/// the curves at the corners.
void lay_loop(VehicleMap& m, const Loop& loop, std::array<std::uint8_t, 6> pieces) {
    const auto [ew, ns, tr, br, bl, tl] = pieces;
    const std::array<std::uint8_t, 4> corners = {tl, tr, br, bl}, sides = {ew, ns, ew, ns};
    GridCell cell{loop.x, loop.y};
    std::size_t side = 0;
    for (const auto& [direction, steps] :
         {std::pair{1, loop.along}, {3, loop.across}, {5, loop.along}, {7, loop.across}}) {
        for (int i = 0; i < steps; ++i) {
            m.put(cell.first, cell.second, i == 0 ? corners[side] : sides[side]);
            cell = grid_step(cell, direction);
        }
        ++side;
    }
}

constexpr std::array<std::uint8_t, 6> rail_pieces = {VehicleMap::rail_ew, VehicleMap::rail_ns, VehicleMap::rail_tr,
                                                     VehicleMap::rail_br, VehicleMap::rail_bl, VehicleMap::rail_tl};
constexpr std::array<std::uint8_t, 6> road_pieces = {VehicleMap::road_ew, VehicleMap::road_ns, VehicleMap::road_tr,
                                                     VehicleMap::road_br, VehicleMap::road_bl, VehicleMap::road_tl};

/// Puts a vehicle with its head `head` cells along the loop's first side and its cars behind it, all
/// heading along that side.
void place_on_loop(VehicleMap& m, unsigned slot, std::uint8_t model, const Loop& loop, int head, int cars) {
    auto& v = m.place(slot, model, {}, 1);
    v.car_count = static_cast<std::uint8_t>(cars);
    for (int i = 0; i < cars; ++i) {
        const auto [x, y] = loop_cell(loop, head - i, 0);
        v.cars[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                               VehicleMap::level};
        v.motion[static_cast<std::size_t>(i)] = 1;
    }
    v.motion[static_cast<std::size_t>(cars)] = 1;
}

/// The vehicle map's loops, station and stop laid in the program file's grid in place of the fixture's
/// own, whose steps follow the axes.
void relay_in_grid(VehicleMap& m) {
    for (const auto& [x0, x1, y0, y1] : {std::array{10, 20, 10, 16}, {10, 20, 30, 36}}) {
        for (int x = x0; x <= x1; ++x) {
            m.put(x, y0, 0xFF);
            m.put(x, y1, 0xFF);
        }
        for (int y = y0; y <= y1; ++y) {
            m.put(x0, y, 0xFF);
            m.put(x1, y, 0xFF);
        }
    }
    auto& t = m.network.tables;
    for (std::uint32_t d = 0; d < 8; ++d) {
        t.set_u16(674 + 2 * d, static_cast<std::uint16_t>(grid_steps[0][d]));
        t.set_u16(674 + 18 + 2 * d, static_cast<std::uint16_t>(grid_steps[1][d]));
        t.set_u16(710 + 2 * d, static_cast<std::uint16_t>(grid_steps[2][d]));
    }
    lay_loop(m, Loop{}, rail_pieces);
    lay_loop(m, road_loop, road_pieces);
    // Station 0, a small one (type 1) up and to the right of the loop's first side, its building row
    // along it and its track row the five station track cells round the middle one: a station as built,
    // at stage 1.
    auto& s = m.network.stations;
    const auto [sx, sy] = station_cell();
    s.set_byte(0, 0, static_cast<std::uint8_t>(sx));
    s.set_byte(0, 1, static_cast<std::uint8_t>(sy));
    s.set_byte(0, 3, 1 * 16 + 3);
    s.set_byte(0, 58, 0x01);
    s.set_byte(0, 59, 0x00);
    for (int k = -2; k <= 2; ++k) {
        const auto [x, y] = loop_cell(Loop{}, station_track_row + k, 0);
        m.put(x, y, station_track_ew);
    }
    // Bus stop 0 (type 1) north of the road loop's first side, the road cell south of it.
    auto& b = m.network.bus_stops;
    const auto [bx, by] = bus_stop_cell();
    b.set_byte(0, 0, static_cast<std::uint8_t>(bx));
    b.set_byte(0, 1, static_cast<std::uint8_t>(by));
    b.set_byte(0, 3, 1 * 16 + 3);
    m.network.layers.set_cell_sprite(bx, by, VehicleMap::level, bus_stop_sprite + 1);
}

} // namespace

void write_twin_map(const fs::path& folder, const TwinMap& map) {
    VehicleMap m;
    relay_in_grid(m);
    auto& network = m.network;
    if (map.long_rail_loop) {
        // The short loop's far side and back row give way to the long loop's; its first side and the
        // side back to the corner, with the station, stay where they are.
        const Loop old;
        GridCell cell = loop_cell(old, old.along, 0);
        for (const auto& [direction, steps] : {std::pair{3, old.across}, {5, old.along}})
            for (int i = 0; i < steps; ++i) {
                m.put(cell.first, cell.second, 0xFF);
                cell = grid_step(cell, direction);
            }
        lay_loop(m, rail_loop(map), rail_pieces);
        for (int k = -2; k <= 2; ++k) {
            const auto [x, y] = loop_cell(old, station_track_row + k, 0);
            m.put(x, y, station_track_ew);
        }
    }
    if (map.open_town) {
        // Open land wherever the ground round the station holds nothing, a growth budget, and four full
        // material piles (a factory yard whose track byte holds four units) inside the rail loop.
        constexpr std::uint8_t open_land = 0, factory_yard = 11, full_pile = 254, nothing = 0xFF;
        auto& layers = network.layers;
        for (int y = 0; y <= 44; ++y)
            for (int x = 0; x <= 36; ++x)
                if (layers.catalogue_byte(x, y, m.level) == nothing && layers.track_byte(x, y, m.level) == nothing)
                    layers.set_cell_sprite(x, y, m.level, open_land);
        for (const auto& [along, across] : {std::pair{4, 3}, {8, 3}, {4, 7}, {8, 7}}) {
            const auto [x, y] = loop_cell(rail_loop(map), along, across);
            layers.set_cell_sprite(x, y, m.level, factory_yard);
            layers.set_track_sprite(x, y, m.level, full_pile);
        }
        // The station's growth budget, which its passengers would take years to raise.
        network.stations.set_word_be(0, 4, 20'000);
    }
    // A passenger train on the rail loop (or on the second loop) and a bus on the road loop, all heading
    // along the loops' first sides, and a goods train bought but not placed.
    if (map.second_rail_loop) {
        lay_loop(m, second_loop, rail_pieces);
        place_on_loop(m, 0, 1, second_loop, 7, 2);
    } else {
        place_on_loop(m, 0, 1, Loop{}, 7, 2);
    }
    network.set_stop_entry(0, 0, 0, 15, 0);
    place_on_loop(m, 30, 43, road_loop, 5, 1);
    // Bought as the player buys it, with the cash of a throwaway state.
    sim::GameState bank = m.state;
    bank.cash = 1'000'000'000;
    if (sim::transport::buy_train(network, bank, 2, 33, 2).refusal != sim::transport::Refusal::none)
        throw std::logic_error("twin: the goods train cannot be bought");

    // The use counters as the game keeps them, whatever the pieces above took and freed.
    network.layers.recount_uses();
    save::SaveSet set(save::SetKind::map);
    save::store_map_layers(network.layers, set);
    set.write_network(network);
    auto& av = set.file(save::SaveFile::av);
    constexpr std::string_view name = "TWINTON         ";
    std::copy(name.begin(), name.end(), av.begin() + save::av_offset::name);
    // The scenario profile of the slot the game folder puts the map in (MAP03).
    put16(av, save::av_offset::scenario, 3);
    // Both map windows at zoom 1 and level 15, as the editor's new maps start them: a zoom of 0 is
    // no zoom of the game's (it reads it as 1 at level 15, with a warning).
    constexpr std::array<std::size_t, 2> window_zoom = {84, 86}, window_level = {92, 94};
    for (std::size_t w = 0; w < 2; ++w) {
        put16(av, window_zoom[w], 1);
        put16(av, window_level[w], 15);
    }
    put16(av, save::av_offset::subsidiary_counts, map.subsidiaries);
    for (std::uint16_t i = 0; i < map.subsidiaries; ++i)
        put16(av, save::av_offset::subsidiary_cells + 2u * i, static_cast<std::uint16_t>((40 + i) << 8 | 60));
    if (map.patch_x != 0 || map.patch_y != 0) {
        // Heights are quarter levels in the low six bits; a step is four of them.
        auto& heights = set.file(save::SaveFile::mh);
        for (std::int32_t y = map.patch_y; y < map.patch_y + 3; ++y)
            for (std::int32_t x = map.patch_x; x < map.patch_x + 3; ++x)
                heights[static_cast<std::size_t>(y * 128 + x)] =
                    static_cast<std::uint8_t>(heights[static_cast<std::size_t>(y * 128 + x)] + 4);
    }
    save::IoReport report;
    set.write(folder, save::WriteKind::map, report);
    if (report.failed) throw std::runtime_error("cannot write the map " + folder.string() + ": " + report.summary());
    if (!map.with_at) fs::remove(folder / "AT.DAT");
    if (map.extended_catalogue)
        vlm::test::write_file(folder / "VELMORA.JSON", R"({"catalogue": {"rows": 600, "scenario": 3}})");
}

std::vector<std::pair<std::string, TwinMap>> generated_maps(bool second_rail_loop) {
    TwinMap map01;
    map01.long_rail_loop = true;
    map01.open_town = true;
    map01.second_rail_loop = second_rail_loop;
    std::vector<std::pair<std::string, TwinMap>> maps = {{"MAP01", map01}};
    for (int n = 2; n <= 10; ++n) {
        TwinMap patched = map01;
        patched.patch_x = 8 * n;
        patched.patch_y = 100;
        maps.emplace_back("MAP" + std::string(n < 10 ? "0" : "") + std::to_string(n), patched);
    }
    return maps;
}

void write_game_files(const fs::path& folder, bool with_plt2) {
    fs::create_directories(folder);
    for (int i = 1; i <= 3; ++i) {
        if (i == 2 && !with_plt2) continue;
        // Every byte of palette p of file i is 16 i + p, so that a base price tells which one it came from.
        std::vector<std::uint8_t> palette(6144);
        for (std::size_t k = 0; k < palette.size(); ++k)
            palette[k] = static_cast<std::uint8_t>(16 * i + static_cast<int>(k / 768));
        write_bytes(folder / ("PLT" + std::to_string(i) + ".COL"), palette);
    }
    std::vector<std::uint8_t> prices(72);
    for (std::size_t c = 0; c < 36; ++c)
        put16(prices, 2 * c, static_cast<std::uint16_t>(100 + 10 * c));
    write_bytes(folder / "BASE.DAT", prices);
    write_bytes(folder / "DIP.DAT", std::vector<std::uint8_t>(16));
}

void write_twin_game(const fs::path& folder, const TwinMap& map, bool with_plt2) {
    write_game_files(folder, with_plt2);
    write_twin_map(folder / "MAP03", map);
    write_bytes(folder / "_.EXE", twin_exe());
}

std::span<const formats::ExeBuild> sim_run_exe_builds() {
    // The real builds follow, for a player's own program file (VELMORA_TEST_EXE).
    static const std::vector<formats::ExeBuild> rows = [] {
        static world::test::BuildTable twin; // the rows view its texts
        twin.add("de-cd", twin_exe(), *world::test::known_layouts().front());
        twin.add("de-cd", twin_exe_with_buildings(), *world::test::known_layouts().front());
        std::vector<formats::ExeBuild> all;
        for (const auto table : {twin.rows(), formats::exe_builds()})
            for (const auto& row : table)
                all.push_back(row);
        return all;
    }();
    return rows;
}

const world::GameTables& twin_tables() {
    static const world::GameTables tables = world::read_exe_tables(twin_exe(), "_.EXE", sim_run_exe_builds());
    return tables;
}

} // namespace vlm::cli::test
