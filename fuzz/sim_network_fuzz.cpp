// The transport records of a save (AT, AS, SB, AP and PB) come from the player's copy and from mods.
// The input is cut into the five files, at their proper sizes (the input repeated) or, when the first
// byte asks, at sizes the input gives; what loads is encoded again and read through every accessor
// with places and values the input chooses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::sim::transport;
using vlm::fuzz::check;
using vlm::fuzz::Repeat;

std::uint32_t word(Repeat& in) {
    return static_cast<std::uint32_t>(in.next() | in.next() << 8);
}

/// A size near the proper one: a few bytes short or long.
std::size_t near(std::size_t size, Repeat& in) {
    const int delta = static_cast<int>(in.next() % 9) - 4;
    return static_cast<std::size_t>(static_cast<int>(size) + delta);
}

void check_loaded(const Network& network, const std::vector<std::uint8_t>& at, const std::vector<std::uint8_t>& as,
                  const std::vector<std::uint8_t>& sb, const std::vector<std::uint8_t>& ap,
                  const std::vector<std::uint8_t>& pb) {
    // AT comes back as it was, but for the names' terminators.
    std::vector<std::uint8_t> expected = at;
    for (std::size_t slot = 0; slot < Network::original_vehicles; ++slot)
        expected[slot * Vehicle::record_size + Vehicle::record_size - 1] = 0;
    check(network.encode_vehicles() == expected);
    check(network.stations.bytes == as && network.bus_stops.bytes == sb && network.switches == ap &&
          network.junctions == pb);
    check(!network.has_extra_buses() && network.extra_bus_data.is_default());
}

void use_accessors(Network& network, Repeat& in) {
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t offset = word(in);
        (void)network.far_byte(offset);
        const std::uint8_t value = in.next();
        if (network.set_far_byte(offset, value) && (offset - 0x8A18) % Vehicle::record_size != 63)
            check(network.far_byte(offset) == value);

        const unsigned slot = in.next() % 70;
        const std::uint64_t record = in.next() % 64;
        const int turn = static_cast<int>(in.next() % 3) - 1;
        const int nibble = static_cast<int>(in.next() % 20) - 2;
        const int pm = static_cast<int>(in.next() % 3) - 1;
        const StopEntry before = network.stop_entry(slot, record);
        if (network.set_stop_entry(slot, record, turn, nibble, pm)) {
            const StopEntry after = network.stop_entry(slot, record);
            check(after.turn == (turn < 0 ? before.turn : turn));
            check(after.pm == (pm < 0 ? before.pm : pm));
            check(after.nibble == (nibble < 0 ? before.nibble : (nibble & 0x0F)));
        }

        const std::uint64_t junction = in.next() % 160;
        set_pb_field_byte(network, junction, slot, value);
        const std::uint8_t choice = network.junction_choice(junction, slot);
        check(choice == value || choice == 0);

        network.stations.add_word_capped(in.next() % 60, in.next() % 59, word(in), in.next() & 1);
        network.extra_bus_data.remove_stop_record(in.next() % 42, in.next() % 42);
        network.extra_bus_data.remove_junction_record(in.next() % 152, in.next() % 152);
        network.freight_stops.remove_station(in.next() % 62);
    }
    vlm::sim::GameState state;
    network.sync_state(state);
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Repeat in(std::span<const std::uint8_t>(data, size));
    const bool odd_sizes = in.next() & 1;
    const auto file = [&](std::size_t proper) { return in.take(odd_sizes ? near(proper, in) : proper); };
    const std::vector<std::uint8_t> at = file(Network::at_size);
    const std::vector<std::uint8_t> as = file(3600);
    const std::vector<std::uint8_t> sb = file(2080);
    const std::vector<std::uint8_t> ap = file(700);
    const std::vector<std::uint8_t> pb = file(3450);

    Network network;
    const bool proper = at.size() == Network::at_size && as.size() == 3600 && sb.size() == 2080 && ap.size() == 700 &&
                        pb.size() == 3450;
    const bool loaded = network.load_files(at, as, sb, ap, pb);
    check(loaded == proper);
    if (loaded) check_loaded(network, at, as, sb, ap, pb);

    // Every slice of the AT file decodes as a vehicle, or is refused for its size.
    const std::size_t length = in.next() % 70;
    vlm::fuzz::refused_or_read<std::invalid_argument>([&] {
        const Vehicle v = Vehicle::decode(std::span<const std::uint8_t>(at).first(std::min(length, at.size())));
        check(Vehicle::decode(v.encode()) == v && v.name.back() == 0);
        check(v.car_cells() >= 1 && v.car_cells() <= 5);
    });

    use_accessors(network, in);
    return 0;
}
