#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// The map tools that place the player's buildings; 19 to 21 (land, tunnel, bridge) have none.
enum class BuildingTool : std::int32_t {
    factory = 10,
    leisure = 11,
    hotel = 12,
    shop = 13,
    resort = 14,
    park = 15,
    landmark = 16,
    housing = 17,
    office = 18,
    land = 19,
    tunnel = 20,
    bridge = 21,
    airport = 22,
    port = 23,
};

inline constexpr bool is_tool(std::int32_t tool, BuildingTool t) {
    return tool == static_cast<std::int32_t>(t);
}

/// How a building covers and marks its cells.
enum class BuildingKind : std::uint8_t {
    block = 0,        ///< w x h cells from the size byte, every cell shows the id
    single = 1,       ///< one cell showing the id
    tower = 2,        ///< one cell with an MA byte; ids 162..166 add one or two extra cells
    slope = 3,        ///< four sprites on a hill slope; ids 0 and 1 are the two slope directions
    small_pier = 4,   ///< 2 x 2 on open water, one orientation
    marina = 5,       ///< 4 x 4 on open water, four orientations
    port = 6,         ///< 3 x 3 on open water, four orientations
    pieced_block = 7, ///< w x h cells, each with its own sprite from the piece table
    none = 255,
};

inline constexpr bool is_pier(BuildingKind kind) {
    return kind == BuildingKind::small_pier || kind == BuildingKind::marina || kind == BuildingKind::port;
}

/// Cell sprites with a meaning of their own.
namespace sprite_code {
inline constexpr std::uint8_t own_land = 1; ///< what a removed building leaves behind
inline constexpr std::uint8_t water = 52;
inline constexpr std::uint8_t nothing = 255;
} // namespace sprite_code

/// Ground classes of a cell (the transport tables' content class of its sprite).
namespace ground_code {
inline constexpr std::uint8_t open_water = 129;
inline constexpr std::uint8_t tower_site = 253;
inline constexpr std::uint8_t under_ground = 254;
/// The classes a building may be placed on.
bool buildable(std::uint8_t ground_class);
} // namespace ground_code

struct Building {
    std::int32_t id = -1;
    BuildingKind kind = BuildingKind::none;
    bool operator==(const Building&) const = default;
};

/// One placement or removal with a building tool. `x`, `ys` is the view position: the cell at level L
/// is (x, ys + 2 L).
struct BuildingRequest {
    std::int32_t tool = 0;
    std::int32_t variant = 0;
    std::int32_t group = 0;   ///< office towers 0..2, else 0
    std::int32_t storeys = 0; ///< office towers; 0 is the tower's default
    std::uint8_t remove = 0;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 0;
    bool operator==(const BuildingRequest&) const = default;
};

/// A consequence of a placement outside the map cells, for the planes and ships.
struct BuildingEffect {
    enum What : std::uint8_t { ship_added = 0, ships_removed = 1, airport_placed = 2, airport_removed = 3 };
    std::uint8_t what = ship_added;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t direction = -1;
    bool operator==(const BuildingEffect&) const = default;
};

/// The refusal codes of a building tool run; 0 accepts.
namespace building_code {
inline constexpr std::int32_t accepted = 0;
inline constexpr std::int32_t no_pier_site = -1;
inline constexpr std::int32_t subsidiary_not_removed = -3;
inline constexpr std::int32_t ground_taken = -4;
inline constexpr std::int32_t no_level = -6;
inline constexpr std::int32_t no_building = -7;
inline constexpr std::int32_t not_a_subsidiary = -9;
inline constexpr std::int32_t slope_unfit = -10;
inline constexpr std::int32_t subsidiaries_full = -11;
inline constexpr std::int32_t slope_incomplete = -12;
inline constexpr std::int32_t slope_taken = -13;
inline constexpr std::int32_t airport_limit = -14;
inline constexpr std::int32_t port_limit = -15;
inline constexpr std::int32_t no_airport = -16;
inline constexpr std::int32_t no_port = -17;
inline constexpr std::int32_t no_tower_room = -20;
inline constexpr std::int32_t town_own = -30;
inline constexpr std::int32_t town_track = -32;
inline constexpr std::int32_t reserved = -33;
inline constexpr std::int32_t reserve_not_own_land = -34;
inline constexpr std::int32_t reserve_kind = -35;
inline constexpr std::int32_t area_out_of_range = -80;
} // namespace building_code

/// Message pairs of the building tools: the speaker in the low byte, the dialog in the high byte.
namespace building_message {
inline constexpr std::uint16_t no_pier_site = 0x5C14;
inline constexpr std::uint16_t subsidiary_not_removed = 0x0E23;
inline constexpr std::uint16_t ground_taken = 0x3914;
inline constexpr std::uint16_t not_there = 0x2814;
inline constexpr std::uint16_t not_a_subsidiary = 0x2E14;
inline constexpr std::uint16_t slope_unfit = 0x5F14;
inline constexpr std::uint16_t subsidiaries_full = 0x0F23;
inline constexpr std::uint16_t airport_limit = 0x7523;
inline constexpr std::uint16_t port_limit = 0x7623;
inline constexpr std::uint16_t no_tower_room = 0x7714;
inline constexpr std::uint16_t catalogue_full = 0xD123;
inline constexpr std::uint16_t material_short = 0x2514;
} // namespace building_message

/// The answer of a building tool run.
struct BuildingResult {
    std::int32_t code = building_code::accepted;
    std::uint16_t message = 0;
    std::uint8_t no_money = 0;
    std::int32_t id = -1;
    BuildingKind kind = BuildingKind::none;
    std::int32_t level = -1;
    std::int32_t x = 0; ///< the anchor cell, y = ys + 2 level
    std::int32_t y = 0;
    std::int32_t orientation = -1; ///< piers
    std::int32_t price = 0;        ///< in the game's currency units
    std::int32_t land = 0;
    std::int32_t material = 0; ///< construction material units the building takes
    std::int32_t booked = 0;
    std::int32_t subsidiary = -1; ///< the subsidiary entry made for the building
    std::vector<std::int32_t> news;
    std::vector<BuildingEffect> effects;
    std::uint8_t accepted = 0; ///< passed every check
    std::uint8_t applied = 0;  ///< the map is about to change: past the money and catalogue checks
    bool operator==(const BuildingResult&) const = default;
};

/// Grid spacing of a building's free placement, in the map's diagonal coordinates.
struct Spacing {
    std::int32_t along = 1;
    std::int32_t across = 1;
    bool operator==(const Spacing&) const = default;
};

/// A view position (x, ys).
struct ViewPosition {
    std::int32_t x = 0;
    std::int32_t ys = 0;
    bool operator==(const ViewPosition&) const = default;
};

/// Width and height of a block, each 1..16 (0 where a table reads 0).
struct BlockSize {
    std::int32_t w = 1;
    std::int32_t h = 1;
    bool operator==(const BlockSize&) const = default;
};

/// The building a tool, variant and group place; (-1, none) when there is none.
Building building_of(const City& city, int tool, int variant, int group);
/// The subsidiary category 0..20 of a building id; -1 when it counts as none.
std::int32_t subsidiary_category(int id);

/// The size byte of an id as a block: low nibble w, high nibble h, 15 meaning 16. Ids 168..191 and the
/// slope ids 0 and 1 have one; others read 0.
BlockSize building_size(const City& city, int id);
/// The cells a kind covers on the map: kinds 4, 5, 6 are squares of side 2, 4, 3.
BlockSize footprint_size(const City& city, int id, BuildingKind kind);
/// The first piece of an id in the one piece list of the multi-cell buildings.
std::int32_t piece_base(const City& city, int id);
/// The cells of a w x h block from an anchor: w columns along direction 5, h rows along direction 3,
/// cell k = column h + row.
std::vector<transport::Cell> block_cells(const City& city, transport::Cell anchor, BlockSize size);
/// The cells a building covers: the block of kinds 0 and 7, else the anchor; towers add their extra cells.
std::vector<transport::Cell> building_cells(const City& city, int id, BuildingKind kind, transport::Cell anchor);
/// The one or two extra cells of a tower beside its anchor.
std::vector<transport::Cell> tower_extra_cells(const City& city, int id, transport::Cell anchor);

/// The level under a click, looking down from the view level; -1 when nothing takes one.
int pick_level(const City& city, int x, int ys, int view_level);
/// `pick_level` that compares with the ground level of the view cell only, from up to level 15.
int pick_any_level(const City& city, int x, int ys, int view_level);
/// `pick_level` when the ground there takes a building, else -1.
int pick_build_level(const City& city, int x, int ys, int view_level);
/// `pick_level` when the ground there is open water, else -1.
int pick_water_level(const City& city, int x, int ys, int view_level);
std::uint8_t ground_class(const City& city, transport::Cell cell, int level);

Spacing grid_spacing(const City& city, int tool, int variant);
/// The grid point at or before a view position.
ViewPosition grid_origin(int x, int ys, Spacing spacing);
/// The piece word that marks a block placed off the grid; 0 on the grid or for a bad size.
std::uint16_t piece_entry(int x, int ys, int level, int w, int h);
/// Whether buildings may be placed off the grid (Modern game with `tweak.free_building_placement`).
bool free_placement(const City& city);
/// Marks a block placed off the grid in the piece layer; nothing outside free placement.
void record_pieces(City& city, int id, transport::Cell anchor, int level);
/// The MA byte of a cell on the map; a cell off the map is skipped with a warning.
void set_ma(City& city, transport::Cell cell, std::uint8_t value);

/// Ids 150..167; 0 for others.
int tower_height_limit(const City& city, int id);
/// Ids 150..166; 0 for others.
int tower_storeys(const City& city, int id);
/// The storeys an office tower of index 5 group + variant gets when the request names none.
int office_default_storeys(const City& city, int index);

/// Whether the w x h block at a level shows the id (or, pieced, its pieces) wherever it shows anything.
bool building_intact(const City& city, int id, bool pieced, transport::Cell anchor, int level);
/// The first orientation 0..3 in which a new pier of w x h water cells turns its back on no shore; -1.
int pier_orientation(const City& city, transport::Cell anchor, int level, int w, int h);
/// 1 + the orientation of the pier of a kind that stands at the anchor; 0 when none does.
int pier_orientation_at(const City& city, BuildingKind kind, transport::Cell anchor, int level);
/// Turns a pier's cells back into water.
void clear_pier(City& city, BuildingKind kind, transport::Cell anchor, int level, int orientation);
/// Whether the hill at the anchor has the shape a slope building of id 0 or 1 needs.
bool slope_fits(const City& city, transport::Cell anchor, int id);
/// Tests, and with `write` builds or clears, the four sprites of a slope building: 0, or
/// `slope_incomplete` (clearing) or `slope_taken` (building).
std::int32_t slope_building(City& city, transport::Cell anchor, int level, int id, bool clear, bool write);

/// The tool, variant and group (0) whose building shows the cell's sprite; false for none. Pieced
/// buildings are known only by their first piece.
bool identify_building(const City& city, int x, int y, int level, BuildingRequest& out);
/// The cells of the whole block building (kind 0) that covers a cell; empty when none does.
std::vector<transport::Cell> footprint_cells(const City& city, int x, int y, int level);
/// Where the building tool's cursor anchors: on the grid, or under free placement at the cursor or on
/// the building of the same kind under it.
ViewPosition snap_position(const City& city, int tool, int variant, bool follow, int x, int ys, int view_level);

/// Writes a checked building into the map layers at the result's anchor and level.
void draw_building(City& city, const BuildingRequest& request, const BuildingResult& result);
/// Clears a building of a normal kind (not a pier) back to own land.
void erase_building(City& city, const BuildingRequest& request, const BuildingResult& result);

} // namespace vlm::sim::city
