/*
 * Carries out one city frame: it unpacks a payload of fixed size into the game state, city and
 * network, runs a single building or land operation on them, and packs the changed state into the
 * response. What the operation reported is collected as records, which follow the state behind
 * their count. Input and output have no field names, so the order of the reads and writes is the
 * format, and the subsidiary reader and writer must list their parts alike.
 */
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/construction_frames.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/city/land_tool.hpp>

namespace vlm::cli::construction {

namespace {

using sim::city::City;
using sim::city::Subsidiaries;
using sim::transport::Network;

/// Operation codes of a city frame.
enum class CityOp : std::uint8_t { building = 6, land = 7 };

/// The record kind of a news number a placement raised.
constexpr std::uint8_t news_kind = static_cast<std::uint8_t>(RecordKind::project);
/// The value record of a booking names the building tools' class.
constexpr std::uint32_t building_class = 2;
/// The monument tool's booking is its own and is not reported.
constexpr std::int32_t monument_tool = 15;
// One byte per subsidiary in the row and column tables. The number has to be even, because the
// reader fills two bytes from one word.
constexpr std::size_t table_bytes = Subsidiaries::capacity;

// Keeps the bit pattern, so negative numbers survive in an unsigned record field: -5 becomes
// 0xFFFFFFFB.
std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

void add(StepResponse& response, RecordKind kind, std::uint32_t first, std::uint32_t second = 0) {
    response.add(static_cast<std::uint8_t>(kind), first, second);
}

// Splits the pair into low byte first, high byte second: 0x0203 is reported as 3 and 2.
void add_message(StepResponse& response, std::uint16_t pair) {
    add(response, RecordKind::message, pair & 0xFFu, static_cast<std::uint32_t>(pair >> 8));
}

/// The subsidiary table as the city block carries it: the counts, the rows, the columns and the two
/// years' results.
void read_subsidiaries(Subsidiaries& table, FrameReader& reader) {
    std::array<std::uint16_t, city_block_words> words{};
    read_city_block(words, reader);
    // One index runs through all the loops below, so their order is the layout of the block. The
    // indexing is unchecked: the counts, the two byte tables (together table_bytes words) and the
    // two years' results must fit in city_block_words.
    std::size_t w = 0;
    for (std::uint16_t& count : table.count)
        count = words[w++];
    const auto bytes_of = [&](std::array<std::uint8_t, table_bytes>& out) {
        for (std::size_t i = 0; i < table_bytes; i += 2) {
            // The low byte is the earlier entry: the word 0x0A05 gives 5 and then 10.
            out[i] = static_cast<std::uint8_t>(words[w] & 0xFF);
            out[i + 1] = static_cast<std::uint8_t>(words[w] >> 8);
            ++w;
        }
    };
    bytes_of(table.y);
    bytes_of(table.x);
    for (std::int16_t& value : table.this_year)
        value = static_cast<std::int16_t>(words[w++]);
    for (std::int16_t& value : table.last_year)
        value = static_cast<std::int16_t>(words[w++]);
}

// Counterpart of read_subsidiaries, with the same order of parts. The signed results are written
// as their 16-bit pattern, so -1 goes out as 0xFFFF and the reader's cast makes it -1 again.
void write_subsidiaries(const Subsidiaries& table, std::vector<std::uint8_t>& out) {
    for (const std::uint16_t count : table.count)
        put_u16(out, count);
    out.insert(out.end(), table.y.begin(), table.y.end());
    out.insert(out.end(), table.x.begin(), table.x.end());
    for (const std::int16_t value : table.this_year)
        put_u16(out, static_cast<std::uint16_t>(value));
    for (const std::int16_t value : table.last_year)
        put_u16(out, static_cast<std::uint16_t>(value));
}

// Maps the first seven parameters to a request, runs the building tool and reports in a fixed
// order: amount, status, message, booking, news, effects. The status record is always there; the
// others depend on the result.
void building_records(City& city, sim::GameState& state, const std::array<std::int16_t, 8>& p, std::int16_t view,
                      StepResponse& response) {
    sim::city::BuildingRequest request;
    request.tool = p[0];
    request.variant = p[1];
    request.group = p[2];
    request.storeys = p[3];
    request.remove = p[4] != 0 ? 1 : 0;
    request.x = p[5];
    request.ys = p[6];
    request.view_level = view;
    const sim::city::BuildingResult result = sim::city::building_tool(city, state, request, false, true);
    // Added in 64 bits, since a price of 2000000000 plus land of 1000000000 would overflow 32 bits
    // before clamp_i32 could act. A total of zero is left out of the response.
    const std::int32_t amount = clamp_i32(std::int64_t{result.price} + result.land);
    if (amount != 0) add(response, RecordKind::amount, bits(amount));
    add(response, RecordKind::status, bits(result.code));
    // The low byte alone decides whether there is a message: 0x0300 adds no record.
    if ((result.message & 0xFF) != 0) add_message(response, result.message);
    if (result.booked != 0 && request.tool != monument_tool)
        add(response, RecordKind::value, building_class, bits(result.booked));
    for (const std::int32_t news : result.news)
        response.add(news_kind, bits(news), 0);
    // A ship or an airport that the placement added or removed: its kind, then its place as three
    // bytes, x lowest, then y, then the direction (255 where it has none).
    for (const sim::city::BuildingEffect& effect : result.effects) {
        // Without the mask a negative value would spread its sign bits over the neighbouring
        // bytes. A direction of -1 becomes 255, so x = 5, y = 10 packs to 0xFF0A05.
        const auto byte = [](std::int32_t value) { return static_cast<std::uint32_t>(value) & 0xFFu; };
        add(response, RecordKind::effect, effect.what,
            byte(effect.direction) << 16 | byte(effect.y) << 8 | byte(effect.x));
    }
}

void land_records(City& city, sim::GameState& state, const std::array<std::int16_t, 8>& p, std::int16_t view,
                  StepResponse& response) {
    // Filled by position, so a change to the order of the members in LandRequest would shift these
    // values without an error. Any nonzero first parameter becomes 1.
    const sim::city::LandRequest request{p[0] != 0 ? 1 : 0, p[1], p[2], p[3], p[4], view};
    const sim::city::LandResult result = sim::city::land_tool(city, state, request, false, true);
    // A message stands alone: neither amount nor status follows it. Otherwise the price is sent as
    // status, and for a purchase as amount too.
    if (result.message != 0) {
        add_message(response, result.message);
        return;
    }
    if (request.sell == 0) add(response, RecordKind::amount, bits(result.price));
    add(response, RecordKind::status, bits(result.price));
}

} // namespace

// On failure the outcome has an error and an empty response. The city, and possibly the network,
// may by then hold values from the frame, because they are filled while it is being read.
FrameOutcome run_city_frame(Network& network, City& city, std::span<const std::uint8_t> payload) {
    FrameOutcome outcome;
    // The size must match exactly, so a longer payload is refused as well. The reads below rely on
    // this and do not check for the end.
    if (payload.size() != city_payload) {
        outcome.error = "construction-step: city frame cut short";
        return outcome;
    }
    FrameReader reader(payload);
    sim::GameState state = frame_state(static_cast<std::int32_t>(reader.read_u32()));
    state.park_investment = static_cast<std::int32_t>(reader.read_u32());
    state.land_holdings = static_cast<std::int32_t>(reader.read_u32());
    const std::int16_t view = reader.read_i16();
    sim::city::CityState& c = city.state;
    c.footprint_width = reader.read_i16();
    c.footprint_height = reader.read_i16();
    c.airport_count = static_cast<std::uint16_t>(reader.read_i16());
    c.port_count = static_cast<std::uint16_t>(reader.read_i16());
    if (!load_state_image(network, reader.read_bytes(state_image_size))) {
        outcome.error = "construction-step: state image rejected";
        return outcome;
    }
    read_subsidiaries(c.subsidiaries, reader);
    const std::uint8_t code = reader.read_u8();
    // All eight parameters are present for either operation because the payload size is fixed; a
    // building takes the first seven, land the first five.
    std::array<std::int16_t, 8> p{};
    for (std::int16_t& value : p)
        value = reader.read_i16();

    StepResponse response;
    // The enum has a fixed underlying type, so any byte may be cast to it, and codes other than 6
    // and 7 reach the default branch.
    switch (static_cast<CityOp>(code)) {
    case CityOp::building:
        building_records(city, state, p, view, response);
        break;
    case CityOp::land:
        land_records(city, state, p, view, response);
        break;
    default:
        outcome.error = fmt::format("construction-step: unknown city op {}", code);
        return outcome;
    }

    std::vector<std::uint8_t>& out = outcome.response;
    // The 20 bytes are three 32-bit and four 16-bit values, 12 + 8; the 2 is the record count.
    out.reserve(20 + state_image_size + 2 * city_block_words + 2 + response.bytes.size());
    put_u32(out, bits(clamp_i32(state.cash)));
    put_u32(out, bits(state.park_investment));
    put_u32(out, bits(state.land_holdings));
    put_u16(out, static_cast<std::uint16_t>(c.footprint_width));
    put_u16(out, static_cast<std::uint16_t>(c.footprint_height));
    put_u16(out, c.airport_count);
    put_u16(out, c.port_count);
    write_state_image(network, out);
    write_subsidiaries(c.subsidiaries, out);
    // Written after the state and before the records, which have waited in their own buffer until
    // the operation was done.
    put_u16(out, response.count);
    out.insert(out.end(), response.bytes.begin(), response.bytes.end());
    return outcome;
}

} // namespace vlm::cli::construction
