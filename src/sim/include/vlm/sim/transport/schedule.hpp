#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

/// Why a trial run or a route search failed.
enum class ScheduleError : std::int32_t {
    none = 0,
    step_limit = 1,  ///< 5000 steps to the first stop, 20000 for a round, 1000 search rounds
    table_full = 2,  ///< 64 visits in a branch, no free branch, or 28 rows
    no_exit = 3,     ///< a junction without an exit for the vehicle, or no way to the stop
    unreachable = 4, ///< the stop cannot be reached on any allowed platform or direction
    no_vehicle = 6,  ///< a free slot, a Super Project train or no vehicle slot at all
    off_map = 7,     ///< the vehicle is not on the map
};

/// One row of a vehicle's schedule as the player sees it.
struct ScheduleRow {
    static constexpr std::uint8_t empty = 255;
    // Flag bits.
    static constexpr std::uint8_t departs = 1, stops_one_hour = 2, turns = 4, first_station = 8;
    /// The departure of a row the vehicle passes.
    static constexpr std::uint8_t passes = 15;

    std::uint8_t station = empty;
    std::uint8_t flags = stops_one_hour;
    std::uint8_t arrival = 0;
    std::uint8_t departure = 0;
    std::uint8_t platform = 0;
    std::uint8_t direction = 0;
    bool operator==(const ScheduleRow&) const = default;
};

inline constexpr std::size_t schedule_rows = 28;
using ScheduleRows = std::array<ScheduleRow, schedule_rows>;

/// The answers of a trial run and a route search besides a branch number.
inline constexpr std::int32_t route_none = -1;
inline constexpr std::int32_t route_failed = -2;

/// A vehicle's schedule at one time of day.
struct ScheduleView {
    ScheduleRows rows{};
    std::int32_t count = 0;
    std::int32_t result = 0; ///< 0 or more success, `route_none` no stop found, `route_failed`
    ScheduleError error = ScheduleError::none;
    bool first_station_missing = false; ///< the vehicle has a first station the trace did not meet
    bool operator==(const ScheduleView&) const = default;
};

/// The kinds of schedule edit.
enum class ScheduleEditKind : std::int32_t {
    stop_mode = 0,
    departure = 1,
    departure_from_here = 2,
    remove_row = 3,
    platform_up = 4,
    platform_down = 5,
    replace_stop = 6,
};

/// Values of the stop-mode edit.
enum class StopMode : std::int32_t { passes = 0, departs = 1, turns = 2, first_station = 3, stops_one_hour = 4 };

/// One schedule edit. `extend` holds four row numbers, lowest byte first, before each of which an
/// empty row is inserted first; a byte above 27 is no row.
struct ScheduleRequest {
    unsigned slot = 0;
    ScheduleEditKind kind = ScheduleEditKind::stop_mode;
    std::int32_t row = 0;
    std::int32_t value = 0;
    std::uint32_t extend = 0xFFFFFFFFu;
    std::int32_t hour = 0;
    std::int32_t tick = 0;
};

/// The message windows of schedule refusals, and the message numbers.
inline constexpr std::uint8_t train_schedule_window = 23, bus_schedule_window = 26;
inline constexpr std::uint8_t schedule_error_message = 127; ///< + the error code
inline constexpr std::uint8_t schedule_empty_message = 132;

struct ScheduleEdit {
    bool changed = false;
    bool refused = false;
    std::array<std::uint8_t, 2> message{}; ///< window, message number
    ScheduleView view;
};

/// Slots with a schedule: trains 0..29, buses 30..49 and the extra buses 52..61.
bool has_schedule(unsigned slot);

/// The trial run and route search of one vehicle. A machine traces a copy of the vehicle record and
/// never moves the vehicle; with a network to write, a found route is written into the stop fields
/// and the junction records. Fixed size: nothing is allocated while it runs.
class Machine {
public:
    /// `write` may be null (a view) or the network that `read` refers to.
    Machine(const Network& read, Network* write, unsigned slot, int hour, int tick);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    /// The view's trial run: the stops met from where the vehicle stands, listed from the first
    /// station `first` standing in `direction` (255: none).
    std::int32_t build_view(int first, int direction);
    /// Routes the vehicle from the stop before `row` to it and on to the next different stop,
    /// writing the found routes. `mode` 0 any platform, 1 upward from the row's, 2 downward.
    std::int32_t route_rows(const ScheduleRows& rows, int row, int mode);

    std::int32_t route_to(int stop, int platform, int direction, int mode);

    const ScheduleRows& rows() const;
    std::int32_t row_count() const;
    ScheduleError error() const;
    /// Whether the last view's branch holds a stop visit of `station` standing in `direction`.
    bool visited(int station, int direction) const;
    /// Steps run since the branches were last reset; shared by the trace and the search.
    std::uint16_t steps() const;
    /// Sets the shared step counter, as a trace that took that many steps would leave it.
    void set_steps(std::uint16_t steps);
    /// Runs the breadth-first search from branch 0 towards (stop, platform, direction); the branch
    /// found, `route_none` or `route_failed`.
    std::int32_t search_from_start(int stop, int platform, int direction);

private:
    struct State;
    std::unique_ptr<State> s_;
};

ScheduleView schedule_view(const Network& network, unsigned slot, int hour, int tick);
ScheduleEdit edit_schedule(Network& network, const ScheduleRequest& request);
/// Inserts an empty row before `position`; false when the position is above 27, the schedule is
/// full or the row at the position is empty.
bool insert_schedule_row(ScheduleRows& rows, int position);
/// The last row with a station, scanning from 27 down, but at least 8.
int last_schedule_row(const ScheduleRows& rows);
/// One row's stop fields; a negative value leaves that part.
void write_schedule(Network& network, unsigned slot, int station, int turn, int departure, int pm);
/// The ScheduleSet write: one stop's turn, departure nibble and pm bit.
bool schedule_set(Network& network, unsigned slot, int stop, bool turn, int departure, bool pm);

} // namespace vlm::sim::transport
