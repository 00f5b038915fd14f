#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include <vlm/app/language.hpp>
#include <vlm/render/overlay_tint.hpp>

namespace vlm::sim::transport {
class Network;
struct RecordTable;
} // namespace vlm::sim::transport

namespace vlm::app {

/// The station an overlay is centred on: a row of the network's station table (kind `station`)
/// or of its bus-stop table (kind `bus_stop`).
struct StationRef {
    static constexpr std::uint8_t station = 0;
    static constexpr std::uint8_t bus_stop = 1;
    std::uint8_t kind = station;
    std::uint64_t index = 0;
    bool operator==(const StationRef&) const = default;
};

/// The stop the catchment overlay centres on for a map cell: the nearest bus stop within one
/// cell, else the nearest station within four; of equally near ones the lowest row.
std::optional<StationRef> nearest_station(const sim::transport::Network& network, int x, int y);
std::optional<StationRef> nearest_station(const sim::transport::RecordTable& bus_stops,
                                          const sim::transport::RecordTable& stations, int x, int y);

/// The width of a game-charset text in a narrow font: 3 pixels a blank, 6 every other byte.
int narrow_text_width(std::string_view text);

/// The long name of an overlay kind, as the overlay menu lists it: its title in that language.
std::string_view overlay_long_name(render::OverlayKind kind, Language language);

} // namespace vlm::app
