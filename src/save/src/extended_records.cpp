/*
 * Converts state that the original records have no room for to and from sidecar members: further
 * ships and planes, extra buses, freight stops and 64-bit money. The writers return a default Json
 * when there is nothing to store, and the readers treat a null member as nothing to do. The
 * readers work on a state already filled from the original files, since they append to its
 * records, test its tables or compare with its values. Bad entries are skipped and reported
 * through the problems list, and the return value counts what was taken.
 */
#include <vlm/save/extended_records.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

#include "record_words.hpp"
#include "sidecar_notes.hpp"

namespace vlm::save {

namespace {

using sim::transport::ExtraBusData;
using sim::transport::FreightStops;
using sim::transport::Network;
using sim::transport::Vehicle;

// Ships from index 5 and planes from index 2 go to the sidecar; the records before them belong to
// AV.DAT.
constexpr std::size_t file_ships = 5;
constexpr std::size_t file_planes = 2;
// The ship record AV.DAT's encoder writes for an index beyond its five.
constexpr std::int16_t last_file_ship = 4;
constexpr std::size_t first_extra = Network::first_extra_bus;
constexpr std::size_t last_extra = Network::vehicle_count - 1;
// Limits for the second byte of an extra vehicle's record; a record outside them is not accepted
// as a bus.
constexpr std::uint8_t first_bus_type = 43;
constexpr std::uint8_t last_bus_type = 52;
// Both sizes come from the array type itself, so the range checks follow if FreightStops changes.
// The texts of the notes spell the limits out and would have to be changed by hand.
constexpr std::size_t trains = std::tuple_size_v<decltype(FreightStops::stops)>;
constexpr std::size_t stations = std::tuple_size_v<decltype(FreightStops::stops)::value_type>;
constexpr std::int64_t last_cell = 127;

/// The value of a number within lo..hi; a fraction, an exponent, an overflow or another kind gives none.
std::optional<std::int64_t> number_in(const Json& value, std::int64_t lo, std::int64_t hi) {
    if (!value.is_number()) return std::nullopt;
    // The fallback lies just below the range, so a number that as_int cannot deliver fails the
    // next test. With 0..255, a value of 2.5 comes back as -1 and is refused. `lo` must be above
    // the smallest 64-bit value.
    const std::int64_t number = value.as_int(lo - 1);
    if (number < lo || number > hi) return std::nullopt;
    return number;
}

/// An array of exactly `count` numbers, each within its range; their values in order.
template <std::size_t count>
std::optional<std::array<std::int64_t, count>>
numbers_in(const Json& value, const std::array<std::pair<std::int64_t, std::int64_t>, count>& ranges) {
    // All or nothing: a wrong length or a single bad number gives none, so callers do not see a
    // partly filled array.
    if (!value.is_array() || value.items().size() != count) return std::nullopt;
    std::array<std::int64_t, count> numbers{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = number_in(value.items()[i], ranges[i].first, ranges[i].second);
        if (!number) return std::nullopt;
        numbers[i] = *number;
    }
    return numbers;
}

Json number_list(std::initializer_list<std::int64_t> values) {
    Json list = Json::array();
    for (const std::int64_t value : values)
        list.push_back(Json::from_int(value));
    return list;
}

// A record of 16-bit fields, as its word list gives them.
template <typename Record, typename Words>
bool read_i16_fields(const Json& value, Record& record, Words words_of) {
    // words_of returns a fixed-size array of pointers into `record`. Its order defines the order
    // of the numbers in the JSON, and the writer uses the same word lists, so changing a list
    // changes the stored format.
    const auto words = words_of(record);
    if (!value.is_array() || value.items().size() != words.size()) return false;
    // The values are gathered here and copied after the last one has passed, so a bad number
    // leaves the record as it was.
    std::array<std::int16_t, std::tuple_size_v<decltype(words)>> fields{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto number = number_in(value.items()[i], std::numeric_limits<std::int16_t>::min(),
                                      std::numeric_limits<std::int16_t>::max());
        if (!number) return false;
        fields[i] = static_cast<std::int16_t>(*number);
    }
    for (std::size_t i = 0; i < words.size(); ++i)
        *words[i] = fields[i];
    return true;
}

template <typename Record, typename Words>
Json i16_records_to_json(const std::vector<Record>& records, std::size_t first, Words words_of) {
    Json list = Json::array();
    // Starts at `first` to leave out the records that AV.DAT holds itself. With seven ships and
    // `first` 5, records 5 and 6 are written.
    for (std::size_t r = first; r < records.size(); ++r) {
        Json fields = Json::array();
        for (const std::int16_t* word : words_of(records[r]))
            fields.push_back(Json::from_int(*word));
        list.push_back(std::move(fields));
    }
    return list;
}

// Position in the flat per-record arrays, in which each record has one entry per extra bus. The
// slot is the vehicle slot and must be at least first_extra, or the subtraction wraps around; slot
// 54 with a first slot of 52 is entry 2 of its group.
std::size_t extra_index(std::size_t record, std::size_t slot) {
    return record * ExtraBusData::buses + (slot - first_extra);
}

// A zero first byte marks a free record. Entries for a free stop or junction are refused on load,
// so leftovers do not attach to a record that is not there.
bool bus_stop_in_use(const Network& network, std::size_t stop) {
    return network.bus_stops.byte(stop, 0) != 0;
}

bool junction_in_use(const Network& network, std::size_t record) {
    return network.junctions[record * Network::junction_width] != 0;
}

// Repeats what a 32-bit field can show of a 64-bit amount, so that the full value can be compared
// with the one read from AV.DAT.
std::int64_t clamp_int32(std::int64_t value) {
    return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

// Reads full money values over those AV.DAT gave; a value is taken only where AV.DAT holds it clamped.
class Money64Reader {
public:
    explicit Money64Reader(std::vector<std::string>* problems) : problem_("VELMORA.JSON: ", problems) {}

    // `target` must already hold AV.DAT's value, as it decides whether the member is accepted. A
    // missing member changes nothing. A value of the wrong kind is reported as a problem, whereas
    // one that disagrees is just logged.
    void value(const Json* member, const std::string& name, std::int64_t limit, std::int64_t& target) {
        if (!member) return;
        if (!member->is_number()) {
            problem_(fmt::format("money64.{} is not a number; AV.DAT's value is kept", name));
            return;
        }
        // `limit` must not be negative, as it forms both ends of the range.
        const std::int64_t v = std::clamp(member->as_int(0), -limit, limit);
        // If AV.DAT holds 2147483647 and the member says 3000000000, the clamped member is the
        // same number and the full value is taken, provided the limit allows it. If AV.DAT holds
        // 7000 and the member 5000, the member belongs to another state of the game and is
        // dropped.
        if (clamp_int32(v) != target) {
            VLM_LOG("save", info, "VELMORA.JSON money64.{} = {} does not match AV.DAT ({}); AV.DAT's value is kept",
                    name, v, target);
            return;
        }
        target = v;
        ++taken_;
    }

    // A wrong length rejects the whole array, because positions could no longer be trusted to
    // match. With the right length each element is judged alone, so one stale number does not cost
    // the others.
    void array(const Json* member, const std::string& name, std::int64_t limit, std::span<std::int64_t> targets) {
        if (!member) return;
        if (!member->is_array() || member->items().size() != targets.size()) {
            problem_(fmt::format("money64.{} is not an array of {} numbers; AV.DAT's values are kept", name,
                                 targets.size()));
            return;
        }
        for (std::size_t i = 0; i < targets.size(); ++i)
            value(&member->items()[i], fmt::format("{}[{}]", name, i), limit, targets[i]);
    }

    void problem(std::string text) { problem_(std::move(text)); }
    std::uint64_t taken() const { return taken_; }

private:
    Notes problem_;
    // Counts accepted values, including those that equal what AV.DAT already gave.
    std::uint64_t taken_ = 0;
};

} // namespace

// Writes just the parts that exceed the file's counts. If none does, no member is set and the
// default Json is returned.
Json count_limits_to_json(const sim::GameState& state) {
    const auto& ships = state.ships.records;
    Json object;
    if (ships.size() > file_ships)
        object.set("ships", i16_records_to_json(ships, file_ships, [](const auto& r) { return ship_record_words(r); }));
    // An index up to 4 fits AV.DAT and needs no entry here.
    if (state.ships.ship_current >= static_cast<std::int16_t>(file_ships))
        object.set("ship_current", Json::from_int(state.ships.ship_current));
    if (state.planes.size() > file_planes)
        object.set("planes",
                   i16_records_to_json(state.planes, file_planes, [](const auto& r) { return plane_record_words(r); }));
    return object;
}

// Appends to the records in `state`, so call it once, on a state that holds just what AV.DAT gave.
// `ports` and `airports` are the counts from AV.DAT and decide whether the further records still
// belong to this save.
std::uint64_t apply_count_limits(const Json& member, std::uint16_t ports, std::uint16_t airports, sim::GameState& state,
                                 std::vector<std::string>* problems) {
    Notes note("VELMORA.JSON count_limits: ", problems);
    if (member.is_null()) return 0;
    if (!member.is_object()) {
        note("not an object; ignored");
        return 0;
    }
    std::uint64_t taken = 0;
    auto& ships = state.ships.records;
    if (const Json* list = member.find("ships")) {
        // With five ports or fewer the file's own ship records are enough, so a list in the
        // sidecar is taken for stale. That is logged but is not a problem to report.
        if (ports <= file_ships) {
            VLM_LOG("save", info,
                    "VELMORA.JSON count_limits: AV.DAT counts {} ports; the further ship records are not taken", ports);
        } else if (!list->is_array()) {
            note("\"ships\" is not an array; ignored");
        } else {
            for (const Json& element : list->items()) {
                sim::ShipRecord record;
                // The limit is tested before the record is parsed. A skipped record leaves no gap:
                // the ones after it move up by one index.
                if (ships.size() < max_ship_records &&
                    read_i16_fields(element, record, [](auto& r) { return ship_record_words(r); })) {
                    ships.push_back(record);
                    ++taken;
                } else {
                    note(fmt::format("ship record {} is not 10 i16 numbers (or too many); skipped",
                                     entry_text(element)));
                }
            }
        }
    }
    // Handled after the ships, because the highest valid index depends on how many were taken.
    // With five records from the file and two taken, 5 and 6 are valid.
    if (const Json* current = member.find("ship_current")) {
        const std::int64_t c = current->is_number() ? current->as_int(-1) : -1;
        // AV.DAT stores 4 for an index beyond its records, so just that value can stand for a
        // higher one. Any other means that AV.DAT was written with a different current ship, and
        // its value wins.
        if (state.ships.ship_current != last_file_ship) {
            VLM_LOG("save", info, "VELMORA.JSON count_limits: ship_current {} is stale (AV.DAT says {})", c,
                    state.ships.ship_current);
        } else if (c >= static_cast<std::int64_t>(file_ships) && c < static_cast<std::int64_t>(ships.size())) {
            state.ships.ship_current = static_cast<std::int16_t>(c);
        } else {
            note(fmt::format("ship_current {} is not one of the further records; AV.DAT's value is kept", c));
        }
    }
    if (const Json* list = member.find("planes")) {
        if (airports == 0) {
            VLM_LOG("save", info, "VELMORA.JSON count_limits: no airport in AV.DAT; the further planes are not taken");
        } else if (!list->is_array() || list->items().size() % 2 != 0) {
            note("\"planes\" is not an array of plane pairs; ignored");
        } else {
            const auto words = [](auto& r) { return plane_record_words(r); };
            for (std::size_t pair = 0; pair < list->items().size() / 2; ++pair) {
                // Both records are read before either is stored. If one is bad, the pair is
                // dropped, which keeps the number of appended planes even and the later pairs
                // aligned.
                sim::PlaneRecord first, second;
                if (state.planes.size() + 2 <= max_plane_records &&
                    read_i16_fields(list->items()[2 * pair], first, words) &&
                    read_i16_fields(list->items()[2 * pair + 1], second, words)) {
                    state.planes.push_back(first);
                    state.planes.push_back(second);
                    taken += 2;
                } else {
                    note(
                        fmt::format("plane pair {} is not two records of 24 i16 numbers (or too many); skipped", pair));
                }
            }
        }
    }
    VLM_LOG("save", debug, "VELMORA.JSON count_limits: {} record(s) taken, {} ship / {} plane records", taken,
            ships.size(), state.planes.size());
    return taken;
}

// Lists the occupied extra slots and the table entries that differ from their defaults, which
// keeps the member short. The reader does not reset the tables, so values left out here rely on
// the target still holding the defaults.
Json extra_buses_to_json(const Network& network) {
    const ExtraBusData& data = network.extra_bus_data;
    Json vehicles = Json::array(), stops = Json::array(), junctions = Json::array();
    for (std::size_t slot = first_extra; slot <= last_extra; ++slot) {
        // Model 0 marks an empty slot.
        if (network.vehicles[slot].model == 0) continue;
        Json bytes = Json::array();
        for (const std::uint8_t byte : network.vehicles[slot].encode())
            bytes.push_back(Json::from_int(byte));
        Json entry = number_list({static_cast<std::int64_t>(slot)});
        entry.push_back(std::move(bytes));
        vehicles.push_back(std::move(entry));
    }
    for (std::size_t stop = 0; stop < ExtraBusData::stop_records; ++stop)
        for (std::size_t slot = first_extra; slot <= last_extra; ++slot) {
            const std::size_t i = extra_index(stop, slot);
            // The nibble's resting value is default_nibble and not necessarily zero, so it is
            // compared with that constant. One differing value is enough to write all three.
            if (data.turn[i] != 0 || data.pm[i] != 0 || data.nibble[i] != ExtraBusData::default_nibble)
                stops.push_back(number_list({static_cast<std::int64_t>(stop), static_cast<std::int64_t>(slot),
                                             data.turn[i], data.pm[i], data.nibble[i]}));
        }
    for (std::size_t record = 0; record < ExtraBusData::junction_records; ++record)
        for (std::size_t slot = first_extra; slot <= last_extra; ++slot)
            if (const std::uint8_t byte = data.junction_choice[extra_index(record, slot)]; byte != 0)
                junctions.push_back(
                    number_list({static_cast<std::int64_t>(record), static_cast<std::int64_t>(slot), byte}));
    // A diagram vehicle alone is reason enough to write the member; its value 0 stands for no
    // choice and is not stored.
    if (vehicles.items().empty() && stops.items().empty() && junctions.items().empty() && data.diagram_vehicle == 0)
        return {};
    Json object = Json::object();
    object.set("vehicles", std::move(vehicles));
    object.set("stops", std::move(stops));
    object.set("junctions", std::move(junctions));
    if (data.diagram_vehicle != 0) object.set("diagram_vehicle", Json::from_int(data.diagram_vehicle));
    return object;
}

// Overwrites the listed entries and leaves the rest of the network alone. The bus stops and
// junctions must already be loaded, since entries are checked against them. If an entry appears
// twice the later one wins, and both are counted.
std::uint64_t apply_extra_buses(const Json& member, Network& network, std::vector<std::string>* problems) {
    Notes note("VELMORA.JSON extra_buses: ", problems);
    if (member.is_null()) return 0;
    if (!member.is_object()) {
        note("not an object; ignored");
        return 0;
    }
    ExtraBusData& data = network.extra_bus_data;
    // Slot range shared by all four parts; a slot within it also keeps extra_index inside its
    // group.
    constexpr std::pair<std::int64_t, std::int64_t> slots{first_extra, last_extra};
    std::uint64_t taken = 0;
    // A part that is missing or not an array is passed over without a note, and the other parts
    // are still read.
    if (const Json* list = member.find("vehicles"); list && list->is_array()) {
        for (const Json& entry : list->items()) {
            std::optional<std::int64_t> slot;
            std::optional<std::array<std::int64_t, Vehicle::record_size>> bytes;
            if (entry.is_array() && entry.items().size() == 2) {
                slot = number_in(entry.items()[0], slots.first, slots.second);
                std::array<std::pair<std::int64_t, std::int64_t>, Vehicle::record_size> ranges;
                ranges.fill({0, 255});
                bytes = numbers_in(entry.items()[1], ranges);
            }
            // The tests for missing values come first, so the second byte is read just when all
            // the bytes are present and within 0..255.
            if (!slot || !bytes || (*bytes)[1] < first_bus_type || (*bytes)[1] > last_bus_type) {
                note(fmt::format("vehicle {} is not [slot 52..61, [64 bytes of a bus record]]; skipped",
                                 entry_text(entry)));
                continue;
            }
            Vehicle::Record record{};
            std::transform(bytes->begin(), bytes->end(), record.begin(),
                           [](std::int64_t b) { return static_cast<std::uint8_t>(b); });
            network.vehicles[static_cast<std::size_t>(*slot)] = Vehicle::decode(record);
            ++taken;
        }
    }
    if (const Json* list = member.find("stops"); list && list->is_array()) {
        for (const Json& entry : list->items()) {
            const auto numbers =
                numbers_in<5>(entry, {{{0, ExtraBusData::stop_records - 1}, slots, {0, 1}, {0, 1}, {0, 15}}});
            // The numbers are checked before the stop is looked up, so the index passed on lies
            // within the stop records.
            if (!numbers || !bus_stop_in_use(network, static_cast<std::size_t>((*numbers)[0]))) {
                note(fmt::format("stop entry {} is not [bus stop in use, slot 52..61, turn, pm, nibble]; skipped",
                                 entry_text(entry)));
                continue;
            }
            const auto [stop, slot, turn, pm, nibble] = *numbers;
            const std::size_t i = extra_index(static_cast<std::size_t>(stop), static_cast<std::size_t>(slot));
            data.turn[i] = static_cast<std::uint8_t>(turn);
            data.pm[i] = static_cast<std::uint8_t>(pm);
            data.nibble[i] = static_cast<std::uint8_t>(nibble);
            ++taken;
        }
    }
    if (const Json* list = member.find("junctions"); list && list->is_array()) {
        for (const Json& entry : list->items()) {
            const auto numbers = numbers_in<3>(entry, {{{0, ExtraBusData::junction_records - 1}, slots, {0, 255}}});
            // Same order as for the stops: first the range of the record number, then the test
            // whether that junction is in use.
            if (!numbers || !junction_in_use(network, static_cast<std::size_t>((*numbers)[0]))) {
                note(fmt::format("junction entry {} is not [PB record in use, slot 52..61, byte]; skipped",
                                 entry_text(entry)));
                continue;
            }
            const auto [record, slot, byte] = *numbers;
            data.junction_choice[extra_index(static_cast<std::size_t>(record), static_cast<std::size_t>(slot))] =
                static_cast<std::uint8_t>(byte);
            ++taken;
        }
    }
    if (const Json* diagram = member.find("diagram_vehicle")) {
        // 0 is outside the slot range and would be noted as wrong, which agrees with the writer
        // leaving it out.
        if (const auto slot = number_in(*diagram, slots.first, slots.second)) {
            data.diagram_vehicle = static_cast<std::uint8_t>(*slot);
            ++taken;
        } else {
            note(fmt::format("diagram_vehicle {} is not a slot 52..61; ignored", entry_text(*diagram)));
        }
    }
    VLM_LOG("save", debug, "VELMORA.JSON extra_buses: {} entries taken", taken);
    return taken;
}

// Stores the non-zero stop bits as [train, station, bits] and the origins that are set as [train,
// x, y]. Default data gives a default Json and so no lists at all.
Json freight_stops_to_json(const FreightStops& freight) {
    if (freight.is_default()) return {};
    Json stops = Json::array(), origins = Json::array();
    for (std::size_t train = 0; train < trains; ++train)
        for (std::size_t station = 0; station < stations; ++station)
            if (const std::uint8_t bits = freight.stops[train][station]; bits != 0)
                stops.push_back(
                    number_list({static_cast<std::int64_t>(train), static_cast<std::int64_t>(station), bits}));
    for (std::size_t train = 0; train < trains; ++train) {
        const auto& [x, y, set] = freight.origins[train];
        // The flag itself is not written: being listed means that it is set. An origin at cell (0,
        // 0) is thereby kept apart from a train without one.
        if (set != 0) origins.push_back(number_list({static_cast<std::int64_t>(train), x, y}));
    }
    Json object = Json::object();
    object.set("stops", std::move(stops));
    object.set("origins", std::move(origins));
    return object;
}

// Resets the data before looking at the member, so a save without one ends up with the defaults
// and not with the stops of a game loaded earlier. The same holds when the member is not an
// object.
std::uint64_t apply_freight_stops(const Json& member, FreightStops& freight, std::vector<std::string>* problems) {
    freight = FreightStops{};
    Notes note("VELMORA.JSON freight_stops: ", problems);
    if (member.is_null()) return 0;
    if (!member.is_object()) {
        note("not an object; ignored");
        return 0;
    }
    constexpr std::pair<std::int64_t, std::int64_t> train_range{0, trains - 1};
    std::uint64_t taken = 0;
    if (const Json* list = member.find("stops"); list && list->is_array()) {
        for (const Json& entry : list->items()) {
            // The bits are limited to 0..3, two flags at most. Zero is accepted although the
            // writer leaves it out; it stores the default again and is counted as taken.
            const auto numbers = numbers_in<3>(entry, {{train_range, {0, stations - 1}, {0, 3}}});
            if (!numbers) {
                note(fmt::format("stop entry {} is not [train slot 0..29, station 0..59, bits 0..3]; skipped",
                                 entry_text(entry)));
                continue;
            }
            const auto [train, station, bits] = *numbers;
            freight.stops[static_cast<std::size_t>(train)][static_cast<std::size_t>(station)] =
                static_cast<std::uint8_t>(bits);
            ++taken;
        }
    }
    if (const Json* list = member.find("origins"); list && list->is_array()) {
        for (const Json& entry : list->items()) {
            const auto numbers = numbers_in<3>(entry, {{train_range, {0, last_cell}, {0, last_cell}}});
            if (!numbers) {
                note(fmt::format("origin entry {} is not [train slot 0..29, x 0..127, y 0..127]; skipped",
                                 entry_text(entry)));
                continue;
            }
            const auto [train, x, y] = *numbers;
            // The last field marks the origin as set, which the writer tests to decide whether to
            // list it.
            freight.origins[static_cast<std::size_t>(train)] = {static_cast<std::uint8_t>(x),
                                                                static_cast<std::uint8_t>(y), 1};
            ++taken;
        }
    }
    VLM_LOG("save", debug, "VELMORA.JSON freight_stops: {} entries taken", taken);
    return taken;
}

// As soon as one amount exceeds 32 bits all of them are written, including those that fit. On
// loading the small ones simply match AV.DAT and change nothing.
Json money64_to_json(const sim::GameState& state) {
    if (sim::money_fits_int32(state)) return {};
    const auto list = [](std::span<const std::int64_t> values) {
        Json out = Json::array();
        for (const std::int64_t value : values)
            out.push_back(Json::from_int(value));
        return out;
    };
    // Nested like the state: one inner array per row of cash_hist, in the same order, because the
    // reader matches rows and columns by position.
    Json history = Json::array();
    for (const auto& row : state.cash_hist)
        history.push_back(list(row));
    Json object = Json::object();
    object.set("cash", Json::from_int(state.cash));
    object.set("min_cash", Json::from_int(state.min_cash));
    object.set("cash_hist", std::move(history));
    object.set("aktiva", list(state.aktiva));
    object.set("capital", list(state.capital));
    object.set("profit", Json::from_int(state.profit));
    return object;
}

// Must run after AV.DAT has been read into `state`, as its values decide which members are
// accepted. Missing members keep the 32-bit amounts. Cash values and balance values have separate
// limits, so a new field needs the limit of its own kind.
std::uint64_t apply_money64(const Json& member, sim::GameState& state, std::vector<std::string>* problems) {
    Money64Reader reader(problems);
    if (member.is_null()) return 0;
    if (!member.is_object()) {
        reader.problem("money64 is not an object; ignored");
        return 0;
    }
    reader.value(member.find("cash"), "cash", max_cash_value, state.cash);
    reader.value(member.find("min_cash"), "min_cash", max_cash_value, state.min_cash);
    if (const Json* history = member.find("cash_hist")) {
        // The number of rows has to match before any is read; after that the reader checks the
        // length of each row by itself, so one bad row leaves the others usable.
        if (history->is_array() && history->items().size() == state.cash_hist.size()) {
            for (std::size_t row = 0; row < state.cash_hist.size(); ++row)
                reader.array(&history->items()[row], fmt::format("cash_hist[{}]", row), max_cash_value,
                             state.cash_hist[row]);
        } else {
            reader.problem(fmt::format("money64.cash_hist is not an array of {} arrays; AV.DAT's values are kept",
                                       state.cash_hist.size()));
        }
    }
    reader.array(member.find("aktiva"), "aktiva", max_balance_value, state.aktiva);
    reader.array(member.find("capital"), "capital", max_balance_value, state.capital);
    reader.value(member.find("profit"), "profit", max_balance_value, state.profit);
    VLM_LOG("save", debug, "VELMORA.JSON money64: {} value(s) taken, cash {}", reader.taken(), state.cash);
    return reader.taken();
}

} // namespace vlm::save
