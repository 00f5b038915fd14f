#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/city_inputs.hpp>
#include <vlm/sim/transport/map_layers.hpp>
#include <vlm/sim/transport/tables.hpp>

namespace vlm::sim::transport {

/// The tool of a track operation. The odd values are the road tools, whose drags are booked
/// under the buses' account; the others are booked under the trains'.
enum class TrackTool : std::uint8_t {
    rail = 0,
    road = 1,
    rail_tunnel = 2,
    road_tunnel = 3,
    rail_bridge = 4,
    road_bridge = 5,
    monorail = 6,
};

bool is_tunnel_tool(TrackTool tool);
bool is_bridge_tool(TrackTool tool);
/// "rail", "road", ..., and "track" for a value outside the enumeration.
std::string_view tool_name(TrackTool tool);

/// A cell travels as one 64-bit value: x in the low half, y in the high half.
std::uint64_t pack_cell(Cell cell);
Cell unpack_cell(std::uint64_t packed);

/// The piece kinds a tool lays, slopes, tunnels through and may also join, its piece family
/// (0 rail, 1 road, 2 monorail) and the family whose start rules its drag follows.
struct ToolKinds {
    std::int32_t own = 0;
    std::int32_t slope = 0;
    std::int32_t tunnel = 0;
    std::int32_t extra = 0;
    std::int32_t network = 0;
    std::int32_t start_class = 0;
    bool operator==(const ToolKinds&) const = default;
};

/// A value outside the enumeration gets the rail row.
ToolKinds tool_kinds(TrackTool tool);

/// The input of a track drag and of the build-level queries.
struct DragRequest {
    TrackTool tool = TrackTool::rail;
    bool remove = false;
    std::int32_t x = 0;
    std::int32_t ys = 0;         ///< the row on the level-0 projection; the map row at level L is ys + 2 L
    std::int32_t view_level = 0; ///< 0..15
    std::int32_t tunnel_level = 0;
    std::int32_t dir = -1; ///< 0..7, -1 for a click without a direction
    std::int32_t steps = 0;
    bool connect = false; ///< with `remove`: close the open ends beside the removed cells
    std::int32_t height = -1;
    bool operator==(const DragRequest&) const = default;
};

/// One cell of a vehicle; the low nibble of `level_dir` is the level, the high one the slope phase.
struct Car {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t level_dir = 0;
    bool operator==(const Car&) const = default;
};

/// One vehicle slot in the layout of its 64-byte save record. A cleared vehicle is all zero.
struct Vehicle {
    static constexpr std::size_t record_size = 64;
    using Record = std::array<std::uint8_t, record_size>;

    std::uint8_t flags = 0; ///< bit 0 on the map, bit 3 drained into a portal, bit 4 reversal toggle, bit 5 goods
    std::uint8_t model = 0; ///< 0: free slot
    std::array<Car, 5> cars{};
    std::array<std::uint8_t, 6> motion{};
    std::uint8_t car_count = 0;
    std::uint8_t load = 0;
    std::uint8_t dwell = 0;
    std::uint8_t last_stop_x = 0;
    std::uint8_t last_stop_y = 0;
    std::uint8_t state = 0; ///< 1 off the map, 2 moving, 3 short stop, 4 long stop, 6 blocked
    std::array<std::uint8_t, 2> trade{};
    std::uint16_t tally_a = 0; ///< income of the day
    std::uint16_t tally_b = 0; ///< costs of the day
    std::uint16_t months = 0;  ///< bit m: does not run in month m + 1
    std::array<std::uint8_t, 7> schedule{};
    std::uint8_t stop_data = 0;
    std::uint8_t step_counter = 0;
    std::array<std::uint8_t, 18> name{}; ///< NUL-terminated in the game's code page

    /// The name's last byte is forced to 0 so that a name always ends inside its field. A record of
    /// another size than 64 bytes is an invalid argument.
    static Vehicle decode(std::span<const std::uint8_t> record);
    Record encode() const;
    /// Cells the vehicle occupies: `car_count` kept to 1..5.
    int car_cells() const { return car_count < 1 ? 1 : car_count > 5 ? 5 : car_count; }

    bool operator==(const Vehicle&) const = default;
};

/// Fixed-width byte records. Accessors check only that a position lies inside the bytes, so a column
/// past the width reaches into the next row; a position at or past the end throws std::out_of_range.
/// Words are big-endian.
struct RecordTable {
    RecordTable() = default;
    RecordTable(std::uint64_t rows, std::uint64_t width);

    std::uint64_t rows = 0;
    std::uint64_t width = 0;
    std::vector<std::uint8_t> bytes;

    std::uint8_t byte(std::uint64_t row, std::uint64_t column) const;
    void set_byte(std::uint64_t row, std::uint64_t column, std::uint8_t value);
    std::uint16_t word_be(std::uint64_t row, std::uint64_t column) const;
    void set_word_be(std::uint64_t row, std::uint64_t column, std::uint16_t value);
    /// Adds to a statistics word with the cap 30000; without `fixed` in the original's 16-bit arithmetic.
    void add_word_capped(std::uint64_t row, std::uint64_t column, unsigned amount, bool fixed);

    bool operator==(const RecordTable&) const = default;

private:
    std::size_t position(std::uint64_t row, std::uint64_t column) const;
};

/// What one vehicle does at one stop record.
struct StopEntry {
    int turn = 0;
    int pm = 0;
    int nibble = 0;
    bool operator==(const StopEntry&) const = default;
};

/// Per train and station: bit 0 do not load goods there, bit 1 do not unload; and where each train's
/// goods were picked up (x, y, set flag).
struct FreightStops {
    std::array<std::array<std::uint8_t, 60>, 30> stops{};
    std::array<std::array<std::uint8_t, 3>, 30> origins{};

    void clear_train(unsigned slot);
    void clear_station(std::uint64_t record);
    /// Drops a station's column; the later stations move one place down.
    void remove_station(std::uint64_t record);
    bool is_default() const;
    bool operator==(const FreightStops&) const = default;
};

/// What the original records cannot hold for the extra buses 52..61: their stop entries per bus-stop
/// record s (byte 10 s + j for bus 52 + j), their junction choices per junction record (byte 10 r + j)
/// and the bus whose schedule diagram was opened last.
struct ExtraBusData {
    static constexpr std::size_t buses = 10;
    static constexpr std::size_t stop_records = 40;
    static constexpr std::size_t junction_records = 150;
    static constexpr std::uint8_t default_nibble = 14;

    ExtraBusData();

    std::array<std::uint8_t, stop_records * buses> turn{};
    std::array<std::uint8_t, stop_records * buses> pm{};
    std::array<std::uint8_t, stop_records * buses> nibble{};
    std::array<std::uint8_t, junction_records * buses> junction_choice{};
    std::uint8_t diagram_vehicle = 0;

    void reset_stop_record(std::uint64_t s);
    /// Moves records s + 1..last one place down and resets `last`; nothing unless s <= last <= 39.
    void remove_stop_record(std::uint64_t s, std::uint64_t last);
    void clear_junction_record(std::uint64_t r);
    void remove_junction_record(std::uint64_t r, std::uint64_t last);
    bool is_default() const;
    bool operator==(const ExtraBusData&) const = default;
};

/// Indices of `Network::counters`.
enum class Counter : std::size_t {
    cells_moved = 0,
    station_stops,
    boarding_runs,
    reversals,
    blocked_vehicles,
    portal_arrivals,
    freight_exchanges,
};

/// The whole transport side of one game: tables, a copy of the rule options, the map layers, the 62
/// vehicle slots and the station, bus-stop, switch and junction records in their save files' byte
/// layout, with the counters and flags that construction and movement leave for the application.
/// A plain value: dry runs and previews work on copies.
class Network {
public:
    static constexpr std::size_t vehicle_count = 62;
    static constexpr std::size_t original_vehicles = 52; ///< the slots of AT.DAT
    static constexpr std::size_t first_bus = 30;
    static constexpr std::size_t first_project_train = 50;
    static constexpr std::size_t first_extra_bus = 52;
    static constexpr std::size_t at_size = original_vehicles * Vehicle::record_size;
    static constexpr std::size_t station_rows = 60, station_width = 60;
    static constexpr std::size_t bus_stop_rows = 40, bus_stop_width = 52;
    static constexpr std::size_t switch_records = 100, switch_width = 7;
    static constexpr std::size_t junction_records = 150, junction_width = 23;

    Network();

    Tables tables;
    RuleOptions rules;
    MapLayers layers;
    CityInputs city_inputs;
    std::array<Vehicle, vehicle_count> vehicles{};
    RecordTable stations{station_rows, station_width};
    RecordTable bus_stops{bus_stop_rows, bus_stop_width};
    std::vector<std::uint8_t> switches = std::vector<std::uint8_t>(switch_records * switch_width);
    std::vector<std::uint8_t> junctions = std::vector<std::uint8_t>(junction_records * junction_width);
    std::array<std::uint64_t, 7> counters{};
    std::vector<Event> events;
    std::uint8_t blocked_news = 0;
    std::uint8_t blocked_news_weeks = 0;
    std::int16_t drag_piece_count = 0;
    std::int16_t last_direction = 0;
    std::uint8_t player_portal_built = 0;
    std::uint8_t monorail_station_track = 0;
    FreightStops freight_stops;
    ExtraBusData extra_bus_data;

    std::uint64_t& counter(Counter c) { return counters[static_cast<std::size_t>(c)]; }

    /// Track pieces with a meaning of their own: none in the cell, the one switch piece beside the
    /// range of switch pieces.
    static constexpr std::uint8_t no_piece = 255;
    static constexpr std::uint8_t switch_piece = 142;
    static constexpr std::uint8_t first_switch_piece = 80;
    static constexpr std::uint8_t last_switch_piece = 95;

    /// The track piece of a cell at a level; `no_piece` for none.
    std::uint8_t piece_at(int x, int y, int level) const { return layers.track_byte(x, y, level); }
    /// The signed kind of a piece, by which construction, movement and schedules classify it.
    std::int8_t piece_kind(std::uint8_t piece) const;
    std::int8_t kind_at(int x, int y, int level) const { return piece_kind(piece_at(x, y, level)); }

    /// Fills vehicles 0..51 and the four record stores from AT, AS, SB, AP and PB, clears the extra
    /// buses and their data; a file of the wrong size is logged and nothing changes.
    bool load_files(std::span<const std::uint8_t> at, std::span<const std::uint8_t> as,
                    std::span<const std::uint8_t> sb, std::span<const std::uint8_t> ap,
                    std::span<const std::uint8_t> pb);
    /// AT.DAT: the 52 original slots.
    std::vector<std::uint8_t> encode_vehicles() const;

    /// A byte of the transport data by its offset in the original program's data segment; 0 (logged)
    /// where no store is modelled.
    std::uint8_t far_byte(std::uint32_t offset) const;
    /// Only the vehicle records are writable; any other offset is logged and refused.
    bool set_far_byte(std::uint32_t offset, std::uint8_t value);

    bool has_extra_buses() const;
    /// 0 for a record past the table or a slot that is no bus.
    std::uint8_t junction_choice(std::uint64_t record, unsigned slot) const;
    /// {0, 0, 0} for a record past the table, a slot of 62 or more, or a Super Project train.
    StopEntry stop_entry(unsigned slot, std::uint64_t record) const;
    /// Writes the parts whose argument is not negative; false, writing nothing, for a record past the
    /// table, a slot of 62 or more, or a Super Project train.
    bool set_stop_entry(unsigned slot, std::uint64_t record, int turn, int nibble, int pm);
    /// Copies the station, stop and vehicle summaries into the game state.
    void sync_state(GameState& state) const;

    // Vehicle positions and stops (movement.cpp).

    /// Turns a vehicle round: car order and directions reversed, flag bit 4 toggled, sprites redrawn.
    void reverse_cars(unsigned slot);
    /// The lowest slot on the map other than `excluded` (62 excludes none) with a car on the cell at
    /// that level; -1 when none.
    int vehicle_at(int x, int y, int level, unsigned excluded) const;
    void update_car_sprites(unsigned slot, bool raw);
    /// The passenger demand of the cell's block at the current hour, taken to 16 bits.
    std::uint16_t cell_demand(const GameState& state, int x, int y) const;
    /// The bus stop whose stopping cell is the car's cell and level byte; -1 when none.
    int stop_record_at(Car cell) const;
    /// The station one of whose platform cells is the car's cell and level byte; -1 when none.
    int station_record_at(Car cell) const;

    // Construction helpers (construction.cpp).

    /// The cost after the mods' construction-price filter, when one is subscribed.
    int filtered_cost(GameState& state, int item, int cells, int level, bool remove, int amount) const;
    /// 0 when some cell of the area cannot take a piece at `level`, else 1 + the land value classes.
    int area_value_if_free(int x, int y, int level, int count, int rows, unsigned flags, int view_level) const;
    /// Whether a building or the ground takes the level above the cell's ground level.
    bool level_taken_above_ground(int x, int y, int level, unsigned flags) const;
    /// The city's land value of rows 0..rows and cells 0..cols: 0, 100, 200 or 300.
    int area_land_value(int x, int y, int rows, int cols) const;
    bool country_station_expandable(std::uint64_t record) const;
    /// What enlarging the station costs with `land` (the station window shows it as the sale price):
    /// 400,000 or 800,000 for a large station, plus the land; 0 where the stage may not change.
    int station_sale_value(std::uint64_t record, int land) const;
    int station_value(std::uint64_t record) const;
    /// -1..4: how a Super Project line weighs the cell; 4 blocks it.
    int project_cell_class(int x, int y) const;
    bool project_guideway_at(const GameState& state, int x, int y, int level) const;

    // Track building (track_build.cpp).

    /// Whether `n` more rows would overflow the track catalogue's 1023 rows.
    bool track_rows_full(int n) const;

    // The transport world's calendar jobs (transport_world.cpp).

    /// Every vehicle's day revenue and cost, and the last boarding hour of every station and stop row.
    void reset_daily_counters();
    /// The passenger, revenue and goods statistics of every station and stop row.
    void reset_month_statistics();
    /// Counts down the week that keeps a second blocked-vehicle news back.
    void weekly_step();
};

/// Buses are the slots 30..49 of the original records and the extra buses 52..61.
bool is_bus_slot(unsigned slot);

/// Writes a bus's junction choice; a record over 149 or a slot that is no bus is logged and skipped.
void set_pb_field_byte(Network& network, std::uint64_t record, unsigned slot, std::uint8_t value);

} // namespace vlm::sim::transport
