// The sidecar's members for what the original files cannot hold: further ships and planes, the
// extra buses, the freight stops and 64-bit money. Each member of the input is applied to a state
// and a network as the original files left them (made from the input's bytes too); what the
// writers make of the result, applied to the same start, gives the same state and network.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <vlm/save/av.hpp>
#include <vlm/save/extended_records.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;
using vlm::save::Json;
using vlm::sim::transport::Network;

VLM_FUZZ_QUIET_LOGGING

namespace {

struct Start {
    vlm::save::AvImage av;
    Network network;
    std::uint16_t ports = 0, airports = 0;
};

Start start_of(std::span<const std::uint8_t> input) {
    vlm::fuzz::Repeat repeat(input);
    Start start;
    start.av = vlm::save::decode_av(repeat.take(vlm::save::av_size));
    start.ports = vlm::save::av_word(start.av, vlm::save::av_offset::ports);
    start.airports = vlm::save::av_word(start.av, vlm::save::av_offset::airports);
    const auto at = repeat.take(Network::at_size);
    const auto as = repeat.take(start.network.stations.bytes.size());
    const auto sb = repeat.take(start.network.bus_stops.bytes.size());
    const auto ap = repeat.take(start.network.switches.size());
    const auto pb = repeat.take(start.network.junctions.size());
    check(start.network.load_files(at, as, sb, ap, pb));
    return start;
}

const Json& member_of(const Json& document, std::string_view key) {
    static const Json null;
    const Json* member = document.find(key);
    return member ? *member : null;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    Json document;
    try {
        document = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vlm::formats::FormatError&) {
        return 0;
    }
    const Start start = start_of(input);

    auto state = start.av.state;
    auto network = start.network;
    std::vector<std::string> problems;
    (void)vlm::save::apply_count_limits(member_of(document, "count_limits"), start.ports, start.airports, state,
                                        &problems);
    (void)vlm::save::apply_money64(member_of(document, "money64"), state, &problems);
    (void)vlm::save::apply_extra_buses(member_of(document, "extra_buses"), network, &problems);
    (void)vlm::save::apply_freight_stops(member_of(document, "freight_stops"), network.freight_stops, &problems);

    auto again_state = start.av.state;
    auto again_network = start.network;
    std::vector<std::string> again_problems;
    (void)vlm::save::apply_count_limits(vlm::save::count_limits_to_json(state), start.ports, start.airports,
                                        again_state, &again_problems);
    (void)vlm::save::apply_money64(vlm::save::money64_to_json(state), again_state, &again_problems);
    (void)vlm::save::apply_extra_buses(vlm::save::extra_buses_to_json(network), again_network, &again_problems);
    (void)vlm::save::apply_freight_stops(vlm::save::freight_stops_to_json(network.freight_stops),
                                         again_network.freight_stops, &again_problems);
    check(again_problems.empty());
    check(again_state == state);
    check(again_network.vehicles == network.vehicles);
    check(again_network.extra_bus_data == network.extra_bus_data);
    check(again_network.freight_stops == network.freight_stops);
    return 0;
}
