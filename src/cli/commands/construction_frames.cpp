/*
 * Runs one transport tool per binary op frame and encodes what the tool did. run_op_frame builds a
 * game state from the frame's cash, loads the state image into the caller's network, then reads an
 * operation code and six parameters that it hands to the matching tool. The result becomes
 * fixed-size records in a StepResponse, for drags and slopes by way of a ToolAnswer. The network
 * is then written back in the image layout it was read from, followed by the record count and the
 * records. The project frames use the same image, reader and record helpers.
 */
#include <vlm/cli/construction_frames.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/schedule.hpp>
#include <vlm/sim/transport/station_build.hpp>
#include <vlm/sim/transport/track_build.hpp>

namespace vlm::cli::construction {

namespace {

using sim::transport::MapLayers;
using sim::transport::Network;

/// One file of the state image.
struct Slice {
    std::size_t offset;
    std::size_t size;
};

// clang-format off
//                                 offset   size
constexpr Slice mb_slice        = {     0,  16384};
// One 16-bit word per cell, low byte first, so the 32768 bytes hold 16384 words.
constexpr Slice mr_slice        = { 16384,  32768};
constexpr Slice mh_slice        = { 49152,  16384};
constexpr Slice ma_slice        = { 65536,  16384};
constexpr Slice db_slice        = { 81920,   8192};
constexpr Slice dr_slice        = { 90112,  12288};
// Also 16-bit words: 3072 bytes are 1536 use counts, written back with put_u16.
constexpr Slice dc_slice        = {102400,   3072};
constexpr Slice ap_slice        = {105472,    700};
constexpr Slice pb_slice        = {106172,   3450};
constexpr Slice as_slice        = {109622,   3600};
constexpr Slice sb_slice        = {113222,   2080};
constexpr Slice at_slice        = {115302,   3328};
// Three planes of 256 bytes, one after the other.
constexpr Slice planes_slice    = {118630,    768};
// clang-format on
static_assert(planes_slice.offset + planes_slice.size == state_image_size, "the slices fill the image");
// write_state_image appends the switches, junctions, stations and bus stops whole, without
// padding. A block whose size differed from its slice would shift every block after it away from
// the offset at which load_state_image looks for it.
static_assert(at_slice.size == Network::at_size && ap_slice.size == Network::switch_records * Network::switch_width &&
                  pb_slice.size == Network::junction_records * Network::junction_width &&
                  as_slice.size == Network::station_rows * Network::station_width &&
                  sb_slice.size == Network::bus_stop_rows * Network::bus_stop_width,
              "the save-file blocks have the network's sizes");
static_assert(db_slice.size == MapLayers::original_rows * MapLayers::cell_levels &&
                  mr_slice.size == 2 * MapLayers::cells,
              "the map files have the layers' sizes");

// The span is a view into the image, not a copy. subspan does not check its range, so the image
// must already be known to have state_image_size bytes; load_state_image tests that before its
// first slice.
std::span<const std::uint8_t> slice(std::span<const std::uint8_t> image, Slice s) {
    return image.subspan(s.offset, s.size);
}

// The op payload: cash, the view and the second value, A and B, the image, the code, six parameters.
static_assert(4 + 2 + 2 + 2 + 2 + state_image_size + 1 + 6 * 2 == op_payload, "the op payload's parts");

/// Operation codes of the op frame that the tool runs.
enum class Op : std::uint8_t { drag = 1, station = 2, stage = 3, slope = 4, query = 5, route = 8 };

/// Selectors of the value query.
enum class Query : std::int16_t { area_if_free = 1, block_land = 2 };

/// What the drag and slope tools answer, in the terms of the records.
struct ToolAnswer {
    // Any value but 0 makes drag_records and slope_records send this one message and nothing else.
    std::uint8_t speaker = 0; ///< not 0: refused, with the dialog beside it
    std::uint8_t dialog = 0;
    // Filled from the network's cash refusal. The price is still reported, but no value record
    // follows.
    bool flag = false; ///< a dry run that only priced the drag or slope
    std::int32_t tool_price = 0;
    std::int32_t land_price = 0;
    int repeat = 0; ///< 1 when a planned line passed its cash test
    std::vector<std::pair<std::uint8_t, std::uint8_t>> notices;
    int built = 0; ///< cells changed
    // The amount the tool booked, sent as the second word of the value record.
    std::int32_t value = 0;
    // The first word of a drag's value record; slopes send 1 for road and 0 otherwise instead.
    std::uint8_t tool_class = 0;
};

/// The slope tool's input as the op frame gives it.
struct SlopeInput {
    bool road = false;
    int variant = 0;
    bool remove = false;
    int x = 0;
    int ys = 0;
    int view = 0;
    bool connect = false;
};

/// The network's track drag, applied and paid for, in the terms of the records.
ToolAnswer drag_answer(Network& network, sim::GameState& state, const sim::transport::DragRequest& request) {
    const sim::transport::DragResult result = sim::transport::track_drag(network, state, request, false, true);
    ToolAnswer answer;
    answer.speaker = result.message_group;
    answer.dialog = result.message_id;
    // A drag stopped by the cash is answered with its price alone, see drag_records.
    answer.flag = result.cash_refused;
    answer.tool_price = result.tool_price;
    answer.land_price = result.land_price;
    // However many cells the drag visited, the price is sent at most once: 12 visited cells give
    // 1, none gives 0.
    answer.repeat = result.visited > 0 ? 1 : 0;
    // Each notice packs the speaker in its low byte and the dialog in its high byte: 0xD123
    // becomes speaker 0x23 (35) and dialog 0xD1 (209).
    for (const std::uint16_t word : result.notices)
        answer.notices.emplace_back(static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8));
    answer.built = result.built;
    answer.value = result.booked;
    answer.tool_class = static_cast<std::uint8_t>(sim::transport::support_class(request.tool));
    return answer;
}

/// The network's slope tool, applied and paid for, in the terms of the records.
ToolAnswer slope_answer(Network& network, sim::GameState& state, const SlopeInput& input) {
    const sim::transport::SlopeRequest request{input.road, input.variant, input.remove, input.x,
                                               input.ys,   input.view,    input.connect};
    const sim::transport::SlopeResult result = sim::transport::slope_tool(network, state, request, false, true);
    // repeat, notices, built and tool_class keep their defaults, because slope_records reads none
    // of them.
    ToolAnswer answer;
    answer.speaker = result.message_group;
    answer.dialog = result.message_id;
    answer.flag = result.cash_refused;
    answer.tool_price = result.price;
    // The slope's extra cost takes the place of the land price, so that both tools are priced as
    // the sum of the same two fields.
    answer.land_price = result.extra_cost;
    answer.value = result.booked;
    return answer;
}

// Keeps the two's complement pattern, so a negative amount survives the trip through an unsigned
// record word: -1 is sent as 0xFFFFFFFF.
std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// The sum is formed in 64 bits, since two large 32-bit prices could overflow before the clamp sees
// them.
std::int32_t price_of(const ToolAnswer& answer) {
    return clamp_i32(std::int64_t{answer.tool_price} + answer.land_price);
}

void add_message(StepResponse& response, std::uint8_t speaker, std::uint8_t dialog) {
    response.add(static_cast<std::uint8_t>(RecordKind::message), speaker, dialog);
}

void add_amount(StepResponse& response, std::int32_t amount) {
    response.add(static_cast<std::uint8_t>(RecordKind::amount), bits(amount), 0);
}

// The order of the tests decides what the reader of the response sees: a refusal sends only its
// message, a cash stop only the price, and anything else the price, the notices and then the
// value. A drag that changed no cell sends no value record, even if it had notices.
void drag_records(const ToolAnswer& answer, StepResponse& response) {
    if (answer.speaker != 0) return add_message(response, answer.speaker, answer.dialog);
    if (answer.flag) return add_amount(response, price_of(answer));
    for (int i = 0; i < answer.repeat; ++i)
        add_amount(response, price_of(answer));
    for (const auto& [speaker, dialog] : answer.notices)
        add_message(response, speaker, dialog);
    if (answer.built != 0)
        response.add(static_cast<std::uint8_t>(RecordKind::value), answer.tool_class, bits(answer.value));
}

void slope_records(const ToolAnswer& answer, bool road, StepResponse& response) {
    if (answer.speaker != 0) return add_message(response, answer.speaker, answer.dialog);
    // The divisor comes from default rule options, not from anything in the frame. It is held to
    // at least 1 below so that the division cannot fail.
    const auto divisor = static_cast<std::int64_t>(sim::price_divisor(sim::RuleOptions{}.params));
    // The division happens in 64 bits and before the clamp. With a divisor of 4, a tool price of
    // 900 and a land price of 103 give 1003 / 4 = 250, the remainder being dropped.
    add_amount(response,
               clamp_i32((std::int64_t{answer.tool_price} + answer.land_price) / std::max<std::int64_t>(divisor, 1)));
    // Unlike a drag, a slope sends its value record whenever the cash did not stop it, even when
    // the value is 0.
    if (!answer.flag) response.add(static_cast<std::uint8_t>(RecordKind::value), road ? 1 : 0, bits(answer.value));
}

/// The station tool's answer: its status, a quarter of its price, and what was booked unless the cash
/// or the cell catalogue stopped it.
void station_records(const sim::transport::StationResult& result, bool bus, StepResponse& response) {
    // The status always goes first; with a code other than 0 it is the whole answer.
    response.add(static_cast<std::uint8_t>(RecordKind::status), bits(result.code), 0);
    if (result.code != 0) return;
    add_amount(response, clamp_i32((std::int64_t{result.price} + result.land) / 4));
    if (result.cannot_afford) return;
    // A full catalogue skips the value record but still falls through to the message below. Any
    // other outcome sends the value, and a message after it only when the first message byte is
    // not 0.
    if (result.message != sim::transport::station_catalogue_full) {
        response.add(static_cast<std::uint8_t>(RecordKind::value), bus ? 1 : 0, bits(result.booked));
        if (result.message[0] == 0) return;
    }
    add_message(response, result.message[0], result.message[1]);
}

/// A stage of a station: a quarter of the station's value before it (with its land when expanding),
/// then what the stage booked and whether it went ahead.
void stage_records(Network& network, sim::GameState& state, std::int16_t station, bool expand, int view,
                   StepResponse& response) {
    // Going through the unsigned 16-bit type first keeps the number small: -1 becomes record
    // 65535, not a 64-bit value of all ones.
    const auto record = static_cast<std::uint64_t>(static_cast<std::uint16_t>(station));
    // The value has to be read before apply_station_stage runs, which may change the station. When
    // expanding, the land is looked up only for a record within the station table; a number past
    // its end counts as land worth 0.
    const int value =
        expand ? network.station_sale_value(
                     record, record < network.stations.rows ? sim::transport::station_land_value(network, record) : 0)
               : network.station_value(record);
    add_amount(response, value / 4);
    const sim::transport::ActionResult result =
        sim::transport::apply_station_stage(network, state, record, expand, view, false);
    // Only the full catalogue gets a message of its own. Other refusals show only as a 0 in the
    // stage record.
    if (result.refusal == sim::transport::Refusal::catalogue_full) add_message(response, 35, 209);
    if (result.refusal == sim::transport::Refusal::none)
        response.add(static_cast<std::uint8_t>(RecordKind::value), 0, bits(result.amount));
    // Sent for every outcome and always last, so it closes the records of a stage.
    response.add(static_cast<std::uint8_t>(RecordKind::stage), result.refusal == sim::transport::Refusal::none ? 1 : 0,
                 0);
}

/// A block of land is at most as wide and as high as the map: a larger one that a frame asks for
/// is cut to that, so that no frame makes the tool walk a billion cells.
int map_bound(int cells) {
    return std::min(cells, MapLayers::size);
}

// p[0] selects the query and gives the other parameters their meaning. The network is const here,
// so a query only reads the map it was sent.
int query_value(const Network& network, const std::array<std::int16_t, 6>& p, std::int16_t view) {
    switch (static_cast<Query>(p[0])) {
    case Query::area_if_free: {
        // p[4] carries two byte-sized arguments: 0x0305 passes 5 and then 3. The unsigned cast
        // comes first so that the shift brings in no sign bits when the high byte is 0x80 or more.
        const auto packed = static_cast<std::uint16_t>(p[4]);
        return network.area_value_if_free(p[1], p[2], p[3], packed & 0xFF, packed >> 8, static_cast<unsigned>(p[5]),
                                          view);
    }
    // With p[3] = 4 and p[4] = 2 the block is 5 cells wide and 3 rows high, and the network gets 2
    // and then 4. The parameters are widened to int before 1 is added, so 32767 becomes 32768
    // without wrapping.
    case Query::block_land:
        // The query names the cells per row before the rows; the network takes the rows first. Both
        // count the cells after the first, so the map's width is one more than the last step.
        return network.area_land_value(p[1], p[2], map_bound(p[4] + 1) - 1, map_bound(p[3] + 1) - 1);
    }
    // Every selector the switch does not name ends here and prices the single cell at p[1], p[2].
    return sim::city::cell_land_value(network, p[1], p[2]);
}

} // namespace

// Too little input gives 0, the same as a real zero byte, and so do the wider reads below. Callers
// that need to tell the two apart check the payload's size before they start, as run_op_frame
// does.
std::uint8_t FrameReader::read_u8() {
    const auto bytes = read_bytes(1);
    return bytes.empty() ? 0 : bytes[0];
}

std::int16_t FrameReader::read_i16() {
    const auto bytes = read_bytes(2);
    // The word is assembled low byte first and its bits are then taken as signed: the bytes FF FF
    // read as -1.
    return bytes.empty() ? std::int16_t{0} : static_cast<std::int16_t>(core::le16(bytes, 0));
}

std::uint32_t FrameReader::read_u32() {
    const auto bytes = read_bytes(4);
    return bytes.empty() ? 0 : core::le32(bytes, 0);
}

std::span<const std::uint8_t> FrameReader::read_bytes(std::size_t count) {
    // The first test keeps size - position from wrapping round when the position is already past
    // the end. Comparing the remainder with count, rather than adding count to position, avoids an
    // overflow for a huge count.
    if (position > size || size - position < count) {
        // A read that does not fit uses up what is left: with 3 bytes remaining, read_u32 returns
        // 0 and every later value reads as 0 too, so no field is put together from misaligned
        // bytes.
        position = size;
        return {};
    }
    // Points into the payload without copying, so it is valid only as long as the payload is.
    const std::span<const std::uint8_t> bytes(data + position, count);
    position += count;
    return bytes;
}

// Low byte first, matching read_i16: 0x1234 is stored as 34 12.
void put_u16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Each record is 9 bytes, a kind and two 32-bit words, whatever it reports. count must go up with
// every record, because it is written before them and tells the reader where they end.
void StepResponse::add(std::uint8_t kind, std::uint32_t first, std::uint32_t second) {
    bytes.push_back(kind);
    put_u32(bytes, first);
    put_u32(bytes, second);
    ++count;
}

// Sends up to three records in a fixed order: the amount, the message, the value. flag says
// whether value is worth reporting as a price; amount is what the command took from the cash.
void report_result(const sim::cmd::Result& result, std::uint32_t value, bool flag, std::int32_t amount,
                   StepResponse& response) {
    if (flag) response.add(static_cast<std::uint8_t>(RecordKind::amount), value, 0);
    // A command that failed for lack of cash has its message left out; the price sent without a
    // value record already shows it.
    if ((result.speaker != 0 || result.dialog != 0) && result.code != sim::cmd::Code::cannot_afford)
        response.add(static_cast<std::uint8_t>(RecordKind::message), result.speaker, result.dialog);
    // A priced command that succeeded reports its booking even when that is 0. Without the flag,
    // as for a pick, a zero amount stays silent.
    if (amount != 0 || (result.code == sim::cmd::Code::ok && flag))
        response.add(static_cast<std::uint8_t>(RecordKind::value), 0, bits(amount));
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative amount.
std::int32_t clamp_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Each frame starts from a fresh state holding just its cash and default rules. Whatever else a
// tool needs from the state must come in with the frame, as the project records do.
sim::GameState frame_state(std::int32_t cash) {
    sim::GameState state;
    state.cash = cash;
    sim::economy::prepare_tick(state, sim::RuleOptions{});
    return state;
}

// False stands for both the end of the input and a read error; the caller asks ferror which it
// was. An empty buffer succeeds without reading.
bool read_exact(std::span<std::uint8_t> buffer) {
    // Standard input is read as bytes: the C streams do no translation on this system.
    return std::fread(buffer.data(), 1, buffer.size(), stdin) == buffer.size();
}

// Replaces the map layers first, then the network's records, then the city planes. A failure part
// way leaves the earlier parts already replaced, so after false the network must not be used until
// a complete image has been loaded.
bool load_state_image(Network& network, std::span<const std::uint8_t> image) {
    if (image.size() != state_image_size) {
        VLM_LOG("cli", error, "construction-step: a state image of {} bytes, expected {}", image.size(),
                state_image_size);
        return false;
    }
    if (!network.layers.assign_files(slice(image, mb_slice), slice(image, mr_slice), slice(image, mh_slice),
                                     slice(image, ma_slice), slice(image, db_slice), slice(image, dr_slice),
                                     slice(image, dc_slice)))
        return false;
    // The arguments do not follow the image's order: vehicles, stations and bus stops come before
    // switches and junctions.
    if (!network.load_files(slice(image, at_slice), slice(image, as_slice), slice(image, sb_slice),
                            slice(image, ap_slice), slice(image, pb_slice)))
        return false;
    const auto planes = slice(image, planes_slice);
    // Plane i starts at byte i * 256, so the third covers bytes 512 to 767, the end of the slice.
    for (std::size_t i = 0; i < network.city_inputs.planes.size(); ++i)
        std::copy_n(planes.begin() + static_cast<std::ptrdiff_t>(i * 256), 256, network.city_inputs.planes[i].begin());
    return true;
}

// Appends the blocks one by one in the order of the slice table above. No offsets are written, so
// changing the order or size of a block here needs the same change in the table. Bytes already in
// out, such as a response's header, stay in front.
void write_state_image(const Network& network, std::vector<std::uint8_t>& out) {
    const MapLayers& layers = network.layers;
    const std::size_t start = out.size();
    out.reserve(start + state_image_size);
    out.insert(out.end(), layers.mb.begin(), layers.mb.end());
    for (const std::uint16_t word : layers.mr)
        put_u16(out, word);
    out.insert(out.end(), layers.mh.begin(), layers.mh.end());
    out.insert(out.end(), layers.ma.begin(), layers.ma.end());
    // Rows past the original catalogue do not travel in the image.
    const std::size_t db = std::min(layers.catalogue.size(), db_slice.size);
    out.insert(out.end(), layers.catalogue.begin(), layers.catalogue.begin() + static_cast<std::ptrdiff_t>(db));
    // Fills a short catalogue with zeros up to its slice: 8000 bytes are followed by 192. A longer
    // one has been cut already and gets none.
    out.resize(out.size() + db_slice.size - db, 0);
    out.insert(out.end(), layers.track_rows.begin(), layers.track_rows.end());
    for (const std::uint16_t word : layers.uses)
        put_u16(out, word);
    out.insert(out.end(), network.switches.begin(), network.switches.end());
    out.insert(out.end(), network.junctions.begin(), network.junctions.end());
    out.insert(out.end(), network.stations.bytes.begin(), network.stations.bytes.end());
    out.insert(out.end(), network.bus_stops.bytes.begin(), network.bus_stops.bytes.end());
    // The vehicles are the only record block that is encoded from another form rather than copied
    // from its bytes.
    const std::vector<std::uint8_t> at = network.encode_vehicles();
    out.insert(out.end(), at.begin(), at.end());
    for (const auto& plane : network.city_inputs.planes)
        out.insert(out.end(), plane.begin(), plane.end());
}

void read_city_block(std::span<std::uint16_t, city_block_words> block, FrameReader& reader) {
    // Every part is a run of little-endian words: 7 entries of 3, two tables of 256, two runs of
    // 128 entries of 4.
    for (std::uint16_t& word : block)
        word = static_cast<std::uint16_t>(reader.read_i16());
}

namespace {

/// The twelve words of a record in their frame order.
template <typename Project>
auto project_words(Project& project) {
    // Reading and writing both go through this list, which keeps the two in step; the 12 words
    // take 24 bytes per record. Pointers let the caller assign through them, and a const project
    // yields pointers to const. All fields must share one type for the array to be deduced.
    return std::array{&project.state,    &project.direction, &project.level,    &project.start_x,
                      &project.start_y,  &project.head_x,    &project.head_y,   &project.lines[0],
                      &project.lines[1], &project.lines[2],  &project.lines[3], &project.lines[4]};
}

} // namespace

void read_project_records(sim::GameState& state, FrameReader& reader) {
    for (sim::SuperProject& project : state.super_projects)
        for (std::int16_t* word : project_words(project))
            *word = reader.read_i16();
}

void write_project_records(const sim::GameState& state, std::vector<std::uint8_t>& out) {
    for (const sim::SuperProject& project : state.super_projects)
        for (const std::int16_t* word : project_words(project))
            put_u16(out, static_cast<std::uint16_t>(*word));
}

namespace {

/// A vehicle's schedule: p0 = 0 lists slot p1 at hour p4 and tick p5; otherwise slot (low byte of
/// p0) - 1 runs the edit of kind p1 on row p2 with value p3 at that time. A listing that misses the
/// vehicle's first station clears it, as the edit does.
void route_records(Network& network, const std::array<std::int16_t, 6>& p, StepResponse& response) {
    sim::transport::ScheduleView view;
    bool message = false;
    std::array<std::uint8_t, 2> pair{};
    if (p[0] != 0) {
        sim::transport::ScheduleRequest request;
        // An edit counts slots from 1 because 0 asks for a listing: p0 = 3 edits slot 2. The
        // listing below takes p1 as the slot itself.
        request.slot = static_cast<unsigned>((p[0] & 0xFF) - 1);
        request.kind = static_cast<sim::transport::ScheduleEditKind>(p[1]);
        request.row = p[2];
        request.value = p[3];
        request.hour = p[4];
        request.tick = p[5];
        const sim::transport::ScheduleEdit edit = sim::transport::edit_schedule(network, request);
        view = edit.view;
        message = edit.refused;
        pair = edit.message;
    } else {
        const auto slot = static_cast<unsigned>(p[1]);
        view = sim::transport::schedule_view(network, slot, p[4], p[5]);
        message = view.first_station_missing;
        if (message) network.vehicles[slot].schedule[1] = sim::transport::ScheduleRow::empty;
    }
    // pair is filled only by an edit, so the message of a listing whose first station is missing
    // carries two zeros.
    if (message) response.add(static_cast<std::uint8_t>(RecordKind::message), pair[0], pair[1]);
    response.add(static_cast<std::uint8_t>(RecordKind::status), bits(view.result),
                 bits(static_cast<std::int32_t>(view.error)));
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        const sim::transport::ScheduleRow& row = view.rows[i];
        // Empty rows are left out, and the row index in the second word lets the reader put the
        // others back in their places.
        if (row.station == sim::transport::ScheduleRow::empty) continue;
        // Four byte-wide fields, the station lowest: station 5, flags 1, arrival 8 and departure 9
        // give 0x09080105.
        const std::uint32_t first = row.station | (std::uint32_t{row.flags} << 8) | (std::uint32_t{row.arrival} << 16) |
                                    (std::uint32_t{row.departure} << 24);
        // The row index fills the upper half: row 2 with platform 1 and direction 3 gives 2 *
        // 65536 + 1 + 3 * 256 = 131841.
        const std::uint32_t second =
            static_cast<std::uint32_t>(i) * 65536u + (row.platform | (std::uint32_t{row.direction} << 8));
        response.add(static_cast<std::uint8_t>(RecordKind::route_entry), first, second);
    }
}

} // namespace

// The fields must be read in exactly the order in which the payload lays them out, since the
// reader only moves forward. On an error the outcome carries no response, though the network may
// have been changed by then. The cash left after the tool is not sent back; only the records tell
// what was booked.
FrameOutcome run_op_frame(Network& network, std::span<const std::uint8_t> payload) {
    FrameOutcome outcome;
    if (payload.size() != op_payload) {
        outcome.error = "construction-step: op frame cut short";
        return outcome;
    }
    FrameReader reader(payload);
    sim::GameState state = frame_state(static_cast<std::int32_t>(reader.read_u32()));
    const std::int16_t view = reader.read_i16();
    // Only a drag uses this value, as its tunnel level.
    const std::int16_t second = reader.read_i16();
    // The piece count and the last direction travel beside the image, not in it. They go into the
    // network here and head the response, so a driver can carry them from one frame to the next.
    network.drag_piece_count = reader.read_i16();
    network.last_direction = reader.read_i16();
    if (!load_state_image(network, reader.read_bytes(state_image_size))) {
        outcome.error = "construction-step: state image rejected";
        return outcome;
    }
    const std::uint8_t code = reader.read_u8();
    // All six words are present for every operation; those an operation does not use are read and
    // ignored.
    std::array<std::int16_t, 6> p{};
    for (std::int16_t& value : p)
        value = reader.read_i16();

    StepResponse response;
    switch (static_cast<Op>(code)) {
    case Op::drag: {
        sim::transport::DragRequest request;
        // Only the low byte of p0 selects the tool, so 0x0103 runs tool 3.
        request.tool = static_cast<sim::transport::TrackTool>(p[0] & 0xFF);
        request.remove = p[1] != 0;
        request.x = p[2];
        request.ys = p[3];
        request.view_level = view;
        request.tunnel_level = second;
        request.dir = p[4];
        request.steps = p[5];
        drag_records(drag_answer(network, state, request), response);
        break;
    }
    case Op::station: {
        sim::transport::StationRequest request;
        request.bus = p[0] != 0;
        // Widened by way of the unsigned 16-bit type, so -1 becomes type 65535 rather than
        // 4294967295.
        request.type = static_cast<std::uint32_t>(static_cast<std::uint16_t>(p[1]));
        request.remove = p[2] != 0;
        request.cursor_x = p[3];
        request.cursor_y = p[4];
        request.view = view;
        station_records(sim::transport::station_tool(network, state, request, false, true), request.bus, response);
        break;
    }
    case Op::stage:
        stage_records(network, state, p[0], p[1] != 0, view, response);
        break;
    case Op::slope: {
        const SlopeInput input{p[0] != 0, p[1], p[2] != 0, p[3], p[4], view, p[5] != 0};
        slope_records(slope_answer(network, state, input), input.road, response);
        break;
    }
    case Op::query:
        response.add(static_cast<std::uint8_t>(RecordKind::query), bits(query_value(network, p, view)), 0);
        break;
    case Op::route:
        route_records(network, p, response);
        break;
    default:
        outcome.error = fmt::format("construction-step: unknown op {}", code);
        return outcome;
    }

    // The response is the two carried words, the image after the operation, the record count and
    // the records. It is put together only now because the image must show the tool's changes and
    // the count must be final.
    std::vector<std::uint8_t>& out = outcome.response;
    out.reserve(4 + state_image_size + 2 + response.bytes.size());
    put_u16(out, static_cast<std::uint16_t>(network.drag_piece_count));
    put_u16(out, static_cast<std::uint16_t>(network.last_direction));
    write_state_image(network, out);
    put_u16(out, response.count);
    out.insert(out.end(), response.bytes.begin(), response.bytes.end());
    return outcome;
}

} // namespace vlm::cli::construction
