#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/construction.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

/// What `junction_insert` did.
enum class RecordInsert : std::uint8_t {
    inserted = 0,
    present = 1, ///< a record with this key is already there
    full = 2,
    bad_key = 3, ///< the cell cannot be a key: x = 0 would end the table, and keys are single bytes
};

/// The part of a station that covers a cell: part 0 the first row, 1 a platform row, 2 a track row.
struct StationSpot {
    std::int32_t station = -1;
    std::int32_t part = -1;
    std::int32_t row = 0;
    bool operator==(const StationSpot&) const = default;
};

/// Gives a newly laid switch (`road` false) or road junction its record.
RecordInsert junction_insert(Network& network, bool road, int x, int y, int level);
/// Takes the record of a cell away; the later records move down. False when the cell has none.
bool junction_delete(Network& network, bool road, int x, int y, int level);
/// The station whose footprint covers the cell at that level; free station rows cover nothing.
StationSpot station_at(const Network& network, int x, int y, int level);
/// Whether `dir` is one of the two directions along the station's rows.
bool runs_along_station(const Network& network, int station, int dir);
/// The level of the track under a cursor cell of the cut view at `view`; -1 for none or no track kind.
int track_level_at(const Network& network, Cell cell, int view);
/// What `junction_insert` would answer, without writing anything.
RecordInsert junction_room(const Network& network, bool road, int x, int y, int level);

/// The original messages of the track tools as one word: the low byte the message group, the high
/// byte its id.
enum class TrackMessage : std::uint16_t {
    none = 0,
    wrong_start = 0x2814,       ///< wrong piece at the start, or the tunnel line is refused
    no_level = 0x3914,          ///< no buildable level, or the tunnel start is not inside the hill
    start_not_here = 0x4E14,    ///< bridges and the monorail cannot start at this level
    other_network = 0x4F14,     ///< the start piece belongs to another network
    monorail_platform = 0x6117, ///< a monorail start on a station track other than the allowed one
    switch_table_full = 0x3317, ///< a road junction's is the next id
    no_rail_to_join = 0x4814,   ///< a road slope's is the next id
    slope_there = 0x4A14,
    piece_there = 0x4B14,
    not_rail_slope = 0x4C14, ///< a road slope's is the next id
    level3_forbids = 0x6014,
    vehicle_on_slope = 0x6314,
    slope_too_high = 0x6414,
    land_refuses = 0x7C14,
    catalogue_full = 0xD123,
};

/// The message word of a base message whose id grows by one for the road network.
constexpr std::uint16_t message_for_network(TrackMessage base, int network) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(base) + (static_cast<unsigned>(network) << 8));
}

// Build levels and tunnel lines.

/// The level a drag starts on and the kind of the piece found there; -100 when the level was not
/// taken from a piece of the tool's network.
struct StartLevel {
    std::int32_t level = -1;
    std::int32_t kind = -100;
    bool operator==(const StartLevel&) const = default;
};

/// One side of a tunnel from where the drag meets the hill: `closed` when it came out of the terrain.
struct TunnelRun {
    Cell end;
    std::int32_t length = 0;
    bool closed = false;
    bool operator==(const TunnelRun&) const = default;
};

struct TunnelLine {
    bool ok = false;
    TunnelRun forward;
    TunnelRun back;
    /// Both sides come out of the hill, in different cells.
    bool usable() const { return ok && forward.closed && back.closed && !(forward.end == back.end); }
    bool operator==(const TunnelLine&) const = default;
};

/// The Modern switch with the tunnels that may start outside a hill, and with monorail on any platform.
bool flexible_tunnels_on(const RuleOptions& rules);
bool monorail_any_on(const RuleOptions& rules);

/// Whether the cursor row `ys` at `level` is a map row and x a map column.
bool row_on_map(int x, int ys, int level);
/// The position of a slope cell, 0 at the low end to 3 at the top; 0 off the map.
int slope_phase(const Network& network, int x, int y);
/// The class of the cell's content at a level: the sprite's content class, 0xFE for filled ground below
/// the ground level, 0 for nothing (and off the map).
int content_class(const Network& network, int x, int y, int level);
/// How many levels below `level` the first content lies; level + 1 when there is none.
int clearance(const Network& network, int x, int y, int level);
/// The Modern build height a build drag asks for; -1 for none.
int build_height(const RuleOptions& rules, const DragRequest& request);
/// The level of the tool's own track under a cursor cell, looking down from `from`; -1 for none.
/// `flags`: 2 the piece at the level, 1 a slope top below it, 4 the piece above it. `piece` receives
/// the piece last looked at.
int network_level(const Network& network, const ToolKinds& kinds, int x, int ys, int from, unsigned flags,
                  std::uint8_t& piece);
StartLevel start_level(const Network& network, const DragRequest& request);
/// A tunnel through the hill from `start` in `dir` and back.
TunnelLine tunnel_line(const Network& network, Cell start, int level, int dir, int steps);

// Piece placement and joining.

/// The sides of a piece, directions 0..7 and -1 for none; only the first three are matched.
using SideSet = std::array<std::int32_t, 5>;

void add_side(SideSet& set, int side);
void drop_side(SideSet& set, int side);
void sort_sides(SideSet& set);

/// The piece of a table entry of the tool's family, and the entry of a piece; -1 for a piece outside
/// the family's entries (0..31 rail and monorail, 32..38 road).
std::uint8_t piece_code(TrackTool tool, int entry);
int piece_index(TrackTool tool, std::uint8_t piece);
/// The first entry of the tool's family with these three sides; -1 when none.
int find_piece(const Network& network, TrackTool tool, const SideSet& set);
/// The three sides of a table entry.
SideSet entry_sides(const Network& network, int entry);

/// The support piece an elevated piece of the tool stands on (-1 for none), and the class of its rules.
int support_piece(TrackTool tool);
int support_class(TrackTool tool);
inline constexpr int project_support_class = 7;

/// Writes a piece (`Network::no_piece` removes it) with its supports and ground sprite: 0 written or
/// counted as written when the track catalogue is full, -1 refused with nothing changed.
int write_piece(Network& network, const GameState& state, TrackTool tool, int x, int y, int level, std::uint8_t piece,
                int view);
/// 0 done or nothing to do, -1 the piece may not stand there.
int place_supports(Network& network, int support_cls, int support, int x, int y, int level, bool removing,
                   std::uint16_t count);
/// The table sides of a piece that a neighbour actually joins.
SideSet connected_sides(const Network& network, TrackTool tool, std::uint8_t piece, int x, int y, int level);
/// The piece a cell gets when the drag adds sides, and when it takes them away (no_piece: nothing left).
std::uint8_t join_piece(const Network& network, TrackTool tool, std::uint8_t cur, int x, int y, int level, int side_b,
                        int side_a);
std::uint8_t trim_piece(const Network& network, TrackTool tool, std::uint8_t cur, int x, int y, int level, int side_b,
                        int side_a);
/// The directions a vehicle of a piece class may leave a piece entered in `entry`; empty for none.
std::vector<int> piece_exits(const Network& network, int piece_cls, std::uint8_t piece, int entry);
/// Closes the sides of the tool's pieces beside a removed line that now point at nothing; the count of
/// pieces changed.
int clean_open_ends(Network& network, const GameState& state, TrackTool tool, Cell start, int dir, int steps, int level,
                    int view);

// Track drag.

/// What a drag did or why it did not.
struct DragResult {
    std::uint8_t message_group = 0;
    std::uint8_t message_id = 0;
    bool cash_refused = false;
    std::vector<std::uint16_t> notices; ///< message words to show after a drag that went ahead
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t dir = -1;
    std::int32_t steps = 0;
    std::int32_t tool_price = 0;
    std::int32_t land_price = 0;
    std::int32_t built = 0;
    std::int32_t visited = 0;
    std::int32_t cleaned = 0;
    std::int32_t booked = 0;
    bool operator==(const DragResult&) const = default;
};

enum class DragPlan : std::uint8_t {
    refused = 0,
    tunnel_refused = 1, ///< a price may be set
    click = 2,          ///< a build click without a line: priced, nothing is laid
    line = 3,
};

/// Lays or removes a straight line of the tool's pieces and books the share of the price it built.
/// `free`: no cash test, no booking; without `apply` only the plan, the price and the cash test.
DragResult track_drag(Network& network, GameState& state, const DragRequest& request, bool free, bool apply);
/// The level, line and price of a drag, or its refusal in `result`. The state is lent to the mods' cost
/// filter.
DragPlan plan_drag(const Network& network, GameState& state, const DragRequest& request, DragResult& result);
/// The message word refusing the start, 0 when it is accepted.
std::uint16_t refuse_start(const Network& network, const DragRequest& request, StartLevel start);
/// The tool part (`price`) and the land part of a line's price.
DragPrice drag_price(const Network& network, GameState& state, const DragRequest& request, int level, Cell start,
                     int dir, int steps);

/// The track tool's ghost line of a tunnel.
struct TunnelPreview {
    std::int32_t level = -1;
    Cell a;
    Cell b;
    bool valid = false;
    bool operator==(const TunnelPreview&) const = default;
};
std::optional<TunnelPreview> tunnel_preview(const Network& network, const DragRequest& request);

// Slope tool.

struct SlopeRequest {
    bool road = false;
    std::int32_t variant = 1; ///< 1..4: the slope's upward direction and where the cursor lies on it
    bool remove = false;
    std::int32_t x = 0;
    std::int32_t ys = 0;
    std::int32_t view_level = 0;
    bool connect = false; ///< open the track at the slope's ends so that the slope joins it
    bool operator==(const SlopeRequest&) const = default;
};

struct SlopeResult {
    std::uint8_t message_group = 0;
    std::uint8_t message_id = 0;
    bool cash_refused = false;
    std::int32_t level = -1;
    std::int32_t price = 0;
    std::int32_t extra_cost = 0;
    std::int32_t written = 0;
    std::int32_t booked = 0;
    std::int32_t opened = 0; ///< bit 0 the low end, bit 1 the top end
    std::int32_t connect_cost = 0;
    bool operator==(const SlopeResult&) const = default;
};

/// A slope end that auto-connect may open: the top end or the low end, at the slope's level.
struct OpenableEnd {
    bool top = false;
    std::int32_t level = 0;
    bool operator==(const OpenableEnd&) const = default;
};

/// Builds or removes one slope; with `connect` all openings and the slope are made on copies that
/// replace the network and the state only when everything succeeded.
SlopeResult slope_tool(Network& network, GameState& state, const SlopeRequest& request, bool free, bool apply);

} // namespace vlm::sim::transport
