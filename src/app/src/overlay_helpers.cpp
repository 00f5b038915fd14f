/*
 * Finds the stop or station next to a map cell and forwards two small text queries to the map
 * overlay code.
 */
#include <vlm/app/overlay_helpers.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <vlm/app/map_overlay.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::app {

std::optional<StationRef> nearest_station(const sim::transport::RecordTable& bus_stops,
                                          const sim::transport::RecordTable& stations, int x, int y) {
    std::optional<StationRef> found;
    int best = std::numeric_limits<std::int32_t>::max();
    const auto pass = [&](const sim::transport::RecordTable& table, int limit, std::uint8_t kind) {
        for (std::uint64_t row = 0; row < table.rows; ++row) {
            const int cx = table.byte(row, 0);
            if (cx == 0) continue; // an unused record
            // The larger of the two axis distances counts, so a record 3 columns and 1 row away is
            // at distance 3 and the search area is a square.
            const int d = std::max(std::abs(cx - x), std::abs(table.byte(row, 1) - y));
            // On equal distance the earlier record wins.
            if (d <= limit && d < best) {
                best = d;
                found = StationRef{kind, row};
            }
        }
    };
    pass(bus_stops, 1, StationRef::bus_stop);
    // Stations are searched only if no bus stop lies within 1 cell, so a stop 1 cell away wins
    // even over a station on the cell itself.
    if (!found) pass(stations, 4, StationRef::station);
    return found;
}

std::optional<StationRef> nearest_station(const sim::transport::Network& network, int x, int y) {
    return nearest_station(network.bus_stops, network.stations, x, y);
}

int narrow_text_width(std::string_view text) {
    return legend_text_width(text);
}

std::string_view overlay_long_name(render::OverlayKind kind, Language language) {
    return overlay_title(kind, language != Language::de);
}

} // namespace vlm::app
