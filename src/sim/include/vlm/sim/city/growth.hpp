#pragma once
#include <array>
#include <cstdint>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/city_inputs.hpp>

namespace vlm::sim::city {

/// Sprites (catalogue bytes) with a role in the city's statistics and in town growth.
namespace sprites {
inline constexpr std::uint8_t open_land = 0;
inline constexpr std::uint8_t factory_yard = 11; ///< material piles are put on it
inline constexpr std::uint8_t first_passage_ground = 0x30;
inline constexpr std::uint8_t last_passage_ground = 0x32;
inline constexpr std::uint8_t passage_base = 0x36;
inline constexpr std::uint8_t small_factory = 0x38;
inline constexpr std::uint8_t large_factory = 0x3B;
inline constexpr std::uint8_t first_tall_building = 150; ///< a storeyed building stands on 150..167
inline constexpr std::uint8_t last_tall_building = 167;
inline constexpr std::uint8_t first_tower = 152; ///< the high-rise base of tower kind k is 152 + k
inline constexpr std::uint8_t last_tower = 161;
inline constexpr std::uint8_t farmland = 179;
inline constexpr std::uint8_t forest = 184;
inline constexpr std::uint8_t apartment_block = 188; ///< high-rises and business buildings grow from it
inline constexpr std::uint8_t small_houses = 189;
inline constexpr std::uint8_t nothing = 255;
} // namespace sprites

/// The track piece of a passage.
inline constexpr std::uint8_t passage_piece = 0x30;

// City statistics and the hourly jobs.

/// A block's six weights 0..15: A..E from the class table's kinds of what stands around the block,
/// F from A..D.
struct BlockStats {
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    bool operator==(const BlockStats&) const = default;
};

BlockStats unpack_block(const transport::CityInputs& inputs, int block);
/// Stores a block's weights, each taken to its low 4 bits; nothing for a block off the tables.
void pack_block(transport::CityInputs& inputs, int block, const BlockStats& stats);

/// The class byte of every sprite: 0 nothing, 1..19 a weight for A, 20..39 for B, 40..59 for C,
/// 60..79 for D, 80 and above for E.
using BlockClassTable = std::array<std::uint8_t, 256>;
BlockClassTable block_class_table(const CityTables& tables);

BlockStats block_stats(const transport::MapLayers& layers, const BlockClassTable& classes, int block);
/// Recomputes and stores one block; a block outside 0..255 does nothing.
void refresh_block(City& city, int block);
/// The hour's block: the next block, or every 256 hours the city's figures first and then block 0.
void city_block_update_hourly(City& city, GameState& state);

/// How much the transport network around a cell draws the town.
int attraction_score(const City& city, int x, int y);
/// Writes the attraction class 0..3 of the block's 64 cells into their MR words.
void update_attraction(City& city, int block);
/// The weighted counts of the track pieces in use; the track length goes to the game state.
void track_statistics(City& city, GameState& state);
/// Every figure derived from the map, after a load or for the growth window.
void rebuild_on_load(City& city, GameState& state);

/// One cell of the map, in the scan order, steps closer to a grown forest.
void forest_hourly(City& city);
/// A sixteenth of the factories put material on their yards, paid per visit.
void factory_production(City& city, GameState& state);

/// The cell at position i 0..16383 of the order in which the hourly scans visit every cell once.
transport::Cell cell_order(int i);

// Town growth.

/// A cell near a growth site, or not ok.
struct GrowthCandidate {
    int x = 0;
    int y = 0;
    bool ok = false;
    bool operator==(const GrowthCandidate&) const = default;
};

inline constexpr int growth_sites = 100; ///< the 60 stations, then the 40 bus stops
inline constexpr int first_bus_stop_site = 60;

/// The growth job of every 78 ticks: the next site of the cycle.
void town_growth_step(City& city, GameState& state);
/// One visit of a site: a budget of 100 or more grows, 0 declines, anything between does nothing.
void town_growth_site(City& city, GameState& state, int site);
/// Four draws round the site cell; ring r widens the offsets.
GrowthCandidate growth_candidate(City& city, const GameState& state, int x, int y, int ring);
/// The sprite a growth level yields, or -1 after ten draws that yielded nothing.
int draw_growth_type(City& city, const GameState& state, int level);
/// Takes the building material of a sprite from the piles around the cell: 0 taken, -1 short.
int take_growth_material(City& city, int x, int y, int level, int sprite);
/// 0 when the cell's level cannot take a building, else 1 + the cell's land value class.
int growth_cell_free(const City& city, int x, int y, int level, unsigned flags);

/// Starts a high-rise of a drawn kind and target height on an apartment block, when its levels are clear.
void tower_start(City& city, GameState& state, int x, int y, int level, int bonus);
/// A declining high-rise goes, unless the player's company owns it.
void tower_remove(City& city, int x, int y, int level);
/// Fifty cells of the scan order; a growing building there takes material for one more storey.
void tower_storeys_hourly(City& city);

bool is_business_building(int sprite);
bool is_tower_sprite(int sprite);
/// The material units a sprite costs to build; 0 for every sprite growth does not pay for.
int material_units(int sprite);

} // namespace vlm::sim::city
