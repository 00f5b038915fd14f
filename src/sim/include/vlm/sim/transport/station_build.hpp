#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

/// One click of the station tool: a train station of five cells beside a straight track row, a bus
/// stop beside a road, or the removal of the one under the cursor.
struct StationRequest {
    bool bus = false;
    std::uint32_t type = 0; ///< bits 0..1 the orientation, bit 2 the large size class
    bool remove = false;
    std::int32_t cursor_x = 0;
    std::int32_t cursor_y = 0; ///< the row on the level-0 projection; the map row at level n is cursor_y + 2 n
    std::int32_t view = 0;
    std::span<const std::int16_t> prices; ///< price words in place of the program's; empty for none
    bool rails = false;                   ///< lay a missing track row together with a station
};

/// Refusal codes of the station tool.
enum class StationCode : std::int32_t {
    ok = 0,
    no_level = -1,
    above_ground = -2,
    below_ground = -3,
    not_track = -4,
    not_straight = -5,
    building_taken = -6,
    remove_no_level = -11,
    no_station = -12,
    no_bus_stop = -13,
    shaft_taken = -30,
};

struct StationResult {
    std::int32_t code = 0;
    std::array<std::uint8_t, 2> message{}; ///< (0x23, 0xD1) catalogue too full, (0x14, 0x26) no record
    bool cannot_afford = false;
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t record = -1;
    std::int32_t price = 0;
    std::int32_t land = 0;
    std::int32_t booked = 0;
    std::int32_t stage = 0;
    bool on_monorail = false;
    std::int32_t rail_cells = 0;
    std::int32_t rail_price = 0;

    bool succeeded() const { return code == 0 && message[0] == 0 && message[1] == 0 && !cannot_afford; }
    bool operator==(const StationResult&) const = default;
};

/// The two directions of a station orientation (type & 3), as the program's transport tables give
/// them: `along` the rows run, `across` the track row lies beside the station's own cells.
struct StationDirections {
    int along = 0;
    int across = 0;
    bool operator==(const StationDirections&) const = default;
};
StationDirections station_directions(const Network& network, int orientation);

inline constexpr std::array<std::uint8_t, 2> station_catalogue_full{0x23, 0xD1};
inline constexpr std::array<std::uint8_t, 2> station_record_failed{0x14, 0x26};

/// `free`: no cash test and no booking; without `apply` a dry run that changes nothing.
StationResult station_tool(Network& network, GameState& state, const StationRequest& request, bool free, bool apply);
/// One station or bus stop, without laying track.
StationResult station_click(Network& network, GameState& state, const StationRequest& request, bool free, bool apply);
/// The track row and the station together, all or nothing; empty when the track drag is refused.
std::optional<StationResult> station_with_rails(Network& network, GameState& state, const StationRequest& request,
                                                bool free, bool apply);
/// The refusals that laying the track row can cure.
bool rails_can_help(int code);

/// The level of a bus stop under the cursor cell; -1 for none.
int stop_level_at(const Network& network, Cell cell, int view);
/// The record in use at the cell and level; -1 for none.
int find_record(const RecordTable& table, int x, int y, int level);
/// The new record's index, -1 when the table is full or the cell lies in column 0 (a record with x 0 reads
/// as free), -2 when the cell already has one.
int create_record(Network& network, bool bus, Cell cell, int level, int type, int across);
/// Closes the gap: the later records move one place down, with their freight and extra-bus rows.
void remove_record(Network& network, bool bus, std::uint64_t index);
/// The record's name: bytes 16.. up to the first 0 byte, at most 16 bytes.
std::string record_name(const RecordTable& table, std::uint64_t index);

// Station stages.

/// What `station_stage` is asked to do.
enum class StageKind : int { build = 0, remove = 1, expand = 2, reduce = 3 };

/// Stage results below 0.
enum class StageCode : int {
    new_rows_unsuitable = -21,
    off_ground = -22,
    expand_refused = -23,
    nothing_to_reduce = -24,
};

/// The stage word of a station with the first expansion of a small station under the larger
/// country stations: rows 1 and 2 track, row 3 platform.
inline constexpr std::uint16_t country_stage_word = 0x0035;

struct Footprint {
    int w = 5;
    int h = 1;
    bool operator==(const Footprint&) const = default;
};

/// 5 x 1 for the types 0, 3, 4 and 7, 1 x 5 for the others.
Footprint footprint(int type);
std::uint16_t stage_word(const Network& network, std::uint64_t record);
void set_stage_word(Network& network, std::uint64_t record, std::uint16_t word);

/// Rebuilds the station's map cells for a stage of `kind`; the stage code, or below 0 when refused
/// with nothing changed.
int station_stage(Network& network, std::uint64_t record, int kind, int view);
/// The player's expansion or reduction of a station, priced, tested and booked.
ActionResult apply_station_stage(Network& network, GameState& state, std::uint64_t station, bool expand, int view,
                                 bool free);
/// The land value a stage change of the station pays: the land from the station's cell under the
/// footprint of the last station click (not of the station itself).
int station_land_value(const Network& network, std::uint64_t record);
/// Marks the levels between an underground station piece and the ground as its shaft, or clears it.
void mark_shaft(Network& network, Cell cell, int level, bool remove);

/// One correction of the map picture.
struct CellEdit {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    std::uint8_t catalogue = 255; ///< 255: leave the catalogue byte
    std::int32_t track = -1;      ///< negative: leave the track byte
    bool operator==(const CellEdit&) const = default;
};

/// The picture corrections of small stations expanded under the larger country stations.
std::vector<CellEdit> country_station_edits(const Network& network);

} // namespace vlm::sim::transport
