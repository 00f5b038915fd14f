#include <vlm/app/overlay_helpers.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include <vlm/sim/transport/network.hpp>

namespace vlm::app {

namespace {

// clang-format off
//                                                    German                English
constexpr std::array<std::array<std::string_view, 2>, 6> long_names{{
    {"AUS",                "OFF"},
    {"BODENWERT",          "LAND VALUE"},
    {"BEVÖLKERUNGSDICHTE", "POPULATION DENSITY"},
    {"FAHRGASTNACHFRAGE",  "PASSENGER DEMAND"},
    {"EINZUGSGEBIET",      "CATCHMENT"},
    {"MATERIAL",           "MATERIAL"},
}};
// clang-format on

} // namespace

std::optional<StationRef> nearest_station(const sim::transport::RecordTable& bus_stops,
                                          const sim::transport::RecordTable& stations, int x, int y) {
    std::optional<StationRef> found;
    int best = std::numeric_limits<std::int32_t>::max();
    const auto pass = [&](const sim::transport::RecordTable& table, int limit, bool bus) {
        for (std::uint64_t row = 0; row < table.rows; ++row) {
            const int cx = table.byte(row, 0);
            if (cx == 0) continue; // an unused record
            const int d = std::max(std::abs(cx - x), std::abs(table.byte(row, 1) - y));
            if (d <= limit && d < best) {
                best = d;
                found = StationRef{bus, row};
            }
        }
    };
    pass(bus_stops, 1, true);
    if (!found) pass(stations, 4, false);
    return found;
}

std::optional<StationRef> nearest_station(const sim::transport::Network& network, int x, int y) {
    return nearest_station(network.bus_stops, network.stations, x, y);
}

int narrow_text_width(std::string_view text) {
    int width = 0;
    for (const char c : text)
        width += c == ' ' ? 3 : 6;
    return width;
}

std::string_view overlay_long_name(render::OverlayKind kind, Language language) {
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(kind), long_names.size() - 1);
    return long_names[i][language == Language::de ? 0 : 1];
}

} // namespace vlm::app
