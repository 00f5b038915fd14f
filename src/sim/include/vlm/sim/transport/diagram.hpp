#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/transport/schedule.hpp>

namespace vlm::sim::transport {

/// One stop of a schedule diagram: a schedule row with each byte widened.
struct DiagramRow {
    int station = 0;
    std::uint8_t flags = 0;
    int arrival = 0;
    int departure = 0; ///< 15 when the vehicle passes
    int platform = 0;
    int direction = 0;
    bool operator==(const DiagramRow&) const = default;
};

/// A vehicle's schedule as a plain value for the user interface.
struct Diagram {
    std::vector<DiagramRow> rows;
    int status = 0; ///< the view's route result
    int error = 0;  ///< the view's error code
    bool operator==(const Diagram&) const = default;
};

/// The diagram of the vehicle in `slot` at the given hour and sub-hour tick; changes nothing.
Diagram schedule_diagram(const Network& network, int hour, int tick, unsigned slot);

} // namespace vlm::sim::transport
