#pragma once
#include <cstdint>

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

} // namespace vlm::sim::transport
