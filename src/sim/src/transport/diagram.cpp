/*
 * Turns the schedule view of one train or bus into a Diagram, copying rows up to the first empty
 * one and passing on the view's result and error.
 */
#include <vlm/sim/transport/diagram.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>

namespace vlm::sim::transport {

Diagram schedule_diagram(const Network& network, int hour, int tick, unsigned slot) {
    Diagram diagram;
    // A slot without a schedule returns early with route_failed and no rows, so schedule_view is
    // not asked about it.
    if (!has_schedule(slot)) {
        VLM_LOG("transport", error, "schedule_diagram: slot {} is not a train or bus (0..49, 52..61)", slot);
        diagram.status = route_failed;
        return diagram;
    }
    const ScheduleView view = schedule_view(network, slot, hour, tick);
    // The count is capped at schedule_rows, which keeps the index inside the view's rows.
    const int count = std::min(view.count, static_cast<int>(schedule_rows));
    for (int i = 0; i < count; ++i) {
        const ScheduleRow& row = view.rows[static_cast<std::size_t>(i)];
        if (row.station == ScheduleRow::empty) break;
        diagram.rows.push_back({row.station, row.flags, row.arrival, row.departure, row.platform, row.direction});
    }
    diagram.status = view.result;
    diagram.error = static_cast<int>(view.error);
    VLM_LOG("transport", debug, "diagram slot {} at {}:{}: {} rows, status {}, error {}", slot, hour, tick,
            diagram.rows.size(), diagram.status, diagram.error);
    return diagram;
}

} // namespace vlm::sim::transport
