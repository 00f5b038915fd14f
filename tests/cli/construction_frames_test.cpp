/*
 * Tests the binary frames that carry construction requests and their answers. A test packs a
 * request with the put functions, gives it to run_op_frame or run_city_frame together with a
 * network, and takes the answer apart with FrameReader: leading words, the state image, a 16-bit
 * count, then records of nine bytes. Numbers travel lowest byte first, and signed values go
 * through unsigned casts that keep their bits. Images are pseudo-random with fixed seeds, so a
 * misplaced byte shows up while runs stay repeatable.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "building_fixture.hpp"
#include "test_support.hpp"
#include <vlm/cli/construction_frames.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/transport/network.hpp>

namespace {

using namespace vlm::cli::construction;
using vlm::sim::cmd::Code;
using vlm::sim::cmd::Result;
using vlm::sim::transport::Network;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

/// A state image of pseudo-random bytes that loads and comes back unchanged: the vehicle names
/// end inside their records, as the loader makes them.
Bytes random_image(std::uint32_t seed) {
    Bytes image = bytes_of(vlm::test::random_bytes(state_image_size, seed));
    // Start of the vehicle records, 64 bytes each, whose last byte is cleared below. For slot 1
    // that is 115302 + 64 + 63 = 115429.
    constexpr std::size_t at = 115302;
    for (std::size_t slot = 0; slot < Network::original_vehicles; ++slot)
        image[at + slot * 64 + 63] = 0;
    return image;
}

// The fields of one op frame in the order they are sent: 12 bytes up to b, the image, the op code,
// then six words. A test must fill image itself, since the default is empty and gives a frame that
// is too short. The default code 5 asks for a land value and changes nothing in the image.
struct Op {
    std::int32_t cash = 1'000'000;
    std::int16_t view = 3, second = 0;
    std::uint16_t a = 0, b = 0;
    Bytes image;
    std::uint8_t code = 5;
    std::array<std::int16_t, 6> p{};

    Bytes payload() const {
        Bytes out;
        put_u32(out, static_cast<std::uint32_t>(cash));
        put_u16(out, static_cast<std::uint16_t>(view));
        put_u16(out, static_cast<std::uint16_t>(second));
        put_u16(out, a);
        put_u16(out, b);
        out.insert(out.end(), image.begin(), image.end());
        out.push_back(code);
        for (const std::int16_t value : p)
            put_u16(out, static_cast<std::uint16_t>(value));
        return out;
    }
};

// One answer record as it is sent, a byte and two 32-bit words. Negative amounts are compared in
// their unsigned form, so -4 is 0xFFFFFFFC.
struct Record {
    std::uint8_t kind;
    std::uint32_t first, second;
    bool operator==(const Record&) const = default;
};

// Goes by count and not by the number of bytes. A count that is too high gives records of zeros,
// because the reader answers 0 once it has reached the end.
std::vector<Record> records_of(const StepResponse& response) {
    std::vector<Record> records;
    FrameReader reader(response.bytes);
    for (std::uint16_t i = 0; i < response.count; ++i) {
        const std::uint8_t kind = reader.read_u8();
        const std::uint32_t first = reader.read_u32();
        records.push_back({kind, first, reader.read_u32()});
    }
    return records;
}

TEST(ConstructionFrames, ReaderTakesLittleEndianValuesAndStopsAtTheEnd) {
    // FF FF reads as -1, then 01 00 00 80 as 0x80000001, which is 2147483649, then 34 12 as
    // 0x1234. That uses 8 of the 9 bytes.
    const Bytes bytes = {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80, 0x34, 0x12, 0x7F};
    FrameReader reader(bytes);
    EXPECT_EQ(reader.read_i16(), -1);
    EXPECT_EQ(reader.read_u32(), 2'147'483'649u);
    EXPECT_EQ(reader.read_i16(), 0x1234);
    EXPECT_EQ(reader.position, 8u);
    // One byte is left: a wider read gives 0 and leaves the reader at the end.
    EXPECT_EQ(reader.read_u32(), 0u);
    // The failed read uses up the odd byte, so the next one-byte read gives 0 and not 0x7F.
    EXPECT_EQ(reader.position, bytes.size());
    EXPECT_EQ(reader.read_u8(), 0);
    EXPECT_TRUE(reader.read_bytes(1).empty());
}

TEST(ConstructionFrames, PutWritesLowestByteFirstAndRecordsAreNineBytes) {
    Bytes out;
    put_u16(out, 0xBEEF);
    put_u32(out, 0x01020304);
    EXPECT_EQ(out, (Bytes{0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01}));
    StepResponse response;
    response.add(3, 0, 0xFFFFFFFF);
    EXPECT_EQ(response.bytes, (Bytes{3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The count is set by hand to its highest value so that one more record wraps it to 0, while
    // the bytes go on growing to two records.
    response.count = 0xFFFF;
    response.add(1, 2, 3);
    EXPECT_EQ(response.count, 0); // the count travels in 16 bits
    EXPECT_EQ(response.bytes.size(), 2 * record_size);
}

TEST(ConstructionFrames, ReportResultAddsFlagMessageAndAmountInThatOrder) {
    struct Case {
        Result result;
        std::uint32_t value;
        bool flag;
        std::int32_t amount;
        std::vector<Record> records;
    };
    // A successful result with its flag set reports an amount even when it is 0, but a failed one
    // with amount 0 does not. cannot_afford sends only its amount and not its 12 as a message,
    // while no_track does send its 63.
    const Case cases[] = {
        {Result(Code::ok), 7, true, 0, {{2, 7, 0}, {3, 0, 0}}},
        {Result(Code::ok), 7, false, 0, {}},
        {Result(Code::cannot_afford, 0, 12), 0, false, 500, {{3, 0, 500}}},
        {Result(Code::no_track, 0, 63), 0, false, 0, {{1, 0, 63}}},
        {Result(Code::invalid_argument, 35, 0), 9, true, -4, {{2, 9, 0}, {1, 35, 0}, {3, 0, 0xFFFFFFFC}}},
        {Result(Code::invalid_argument), 9, true, 0, {{2, 9, 0}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        StepResponse response;
        report_result(cases[i].result, cases[i].value, cases[i].flag, cases[i].amount, response);
        EXPECT_EQ(records_of(response), cases[i].records);
    }
}

// Values outside 32 bits must stop at the nearest limit. A plain cast would turn 3000000000 into
// -1294967296, so a huge positive amount would become a negative one.
TEST(ConstructionFrames, ClampI32) {
    EXPECT_EQ(clamp_i32(3'000'000'000), 2'147'483'647);
    EXPECT_EQ(clamp_i32(-3'000'000'000), -2'147'483'647 - 1);
    EXPECT_EQ(clamp_i32(2'147'483'647), 2'147'483'647);
    EXPECT_EQ(clamp_i32(-5), -5);
}

TEST(ConstructionFrames, StateImageComesBackByteForByte) {
    const Bytes image = random_image(7);
    auto network = std::make_unique<Network>();
    ASSERT_TRUE(load_state_image(*network, image));
    // The last byte of the image is the last byte of the third plane, which shows that loading
    // went through to the end without a shift.
    EXPECT_EQ(network->city_inputs.planes[2][255], image[state_image_size - 1]);
    // The byte already in the buffer shows that the writer appends; the comparison below therefore
    // starts one byte in.
    Bytes out = {0xAA};
    write_state_image(*network, out);
    ASSERT_EQ(out.size(), 1 + state_image_size);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin() + 1));
}

TEST(ConstructionFrames, StateImageOfAnotherSizeIsRejectedAndChangesNothing) {
    auto network = std::make_unique<Network>();
    ASSERT_TRUE(load_state_image(*network, random_image(3)));
    const auto before = std::make_unique<Network>(*network);
    // Nothing, one byte short and one byte long: the size has to be checked before the first
    // write. The rejected bytes use another seed than the loaded ones, so a partial load would
    // differ from the copy.
    for (const std::size_t size : {std::size_t{0}, state_image_size - 1, state_image_size + 1}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(load_state_image(*network, bytes_of(vlm::test::random_bytes(size, 9))));
        EXPECT_TRUE(network->layers == before->layers);
        EXPECT_EQ(network->vehicles, before->vehicles);
        EXPECT_EQ(network->city_inputs.planes, before->city_inputs.planes);
    }
}

TEST(ConstructionFrames, CityBlockAndProjectRecordsAreLittleEndianWords) {
    Bytes bytes;
    // Each word has a value of its own, so a shifted or swapped word is noticed. The last is word
    // 1556, which makes 1557 words or 3114 bytes.
    for (std::size_t i = 0; i < city_block_words; ++i)
        put_u16(bytes, static_cast<std::uint16_t>(i * 3 + 0x8000));
    // One byte too many, to show that the reader takes the block and stops there.
    bytes.push_back(0x99);
    FrameReader reader(bytes);
    std::array<std::uint16_t, city_block_words> block{};
    read_city_block(block, reader);
    EXPECT_EQ(reader.position, 3114u);
    EXPECT_EQ(block[0], 0x8000);
    EXPECT_EQ(block[21 + 256], 0x8000 + 3 * 277);
    EXPECT_EQ(block[city_block_words - 1], 0x8000 + 3 * 1556);

    Bytes records;
    // Two projects of 12 words each. Word 2 is the first one's level and is sent as 0xFFFF to show
    // that it is read as signed; the second project starts at word 12, so its state is 112 and its
    // head_y, six words on, is 118.
    for (int i = 0; i < 24; ++i)
        put_u16(records, static_cast<std::uint16_t>(i == 2 ? 0xFFFF : 100 + i));
    FrameReader project_reader(records);
    vlm::sim::GameState state;
    read_project_records(state, project_reader);
    EXPECT_EQ(project_reader.position, 48u);
    EXPECT_EQ(state.super_projects[0].state, 100);
    EXPECT_EQ(state.super_projects[0].level, -1);
    EXPECT_EQ(state.super_projects[0].lines[4], 111);
    EXPECT_EQ(state.super_projects[1].state, 112);
    EXPECT_EQ(state.super_projects[1].head_y, 118);
    EXPECT_EQ(state.super_projects[1].lines[4], 123);
}

/// The query's one record after the response's A, B, image and count.
Record query_record(const Bytes& response) {
    // A check that does not end the function, as the fatal kind needs a function returning void. A
    // short answer is still read on, and the reader gives zeros for what is not there.
    EXPECT_EQ(response.size(), 4 + state_image_size + 2 + record_size);
    FrameReader reader(response);
    reader.read_bytes(4 + state_image_size);
    EXPECT_EQ(reader.read_i16(), 1);
    const std::uint8_t kind = reader.read_u8();
    const std::uint32_t first = reader.read_u32();
    return {kind, first, reader.read_u32()};
}

/// The direction words of a map whose steps follow the axes: 1 is +x, 3 is +y, 5 is -x, 7 is -y.
void axis_steps(Network& network) {
    // The x steps fill two rows 18 bytes apart, and the y steps start at the same spacing after
    // them: 674 + 2 * 18 = 710. Direction 5 of the second row, for example, is written at 674 + 18
    // + 10 = 702.
    for (std::uint32_t row = 0; row < 2; ++row)
        for (std::uint32_t d = 0; d < 8; ++d) {
            network.tables.set_u16(674 + 18 * row + 2 * d, static_cast<std::uint16_t>(d == 1 ? 1 : d == 5 ? -1 : 0));
            network.tables.set_u16(710 + 2 * d, static_cast<std::uint16_t>(d == 3 ? 1 : d == 7 ? -1 : 0));
        }
}

TEST(ConstructionFrames, ValueQueryNamesTheCellsPerRowBeforeTheRows) {
    Op op;
    op.image = random_image(11);
    auto network = std::make_unique<Network>();
    axis_steps(*network);
    // Loaded here as well so that the expected values come from the same land that each frame
    // loads again from op.image.
    ASSERT_TRUE(load_state_image(*network, op.image));
    // A place where a block one cell wide and two rows high is valued unlike one two cells wide.
    int x = -1, y = -1;
    // Without such a place, an answer with the two sizes swapped would be equal and the test could
    // not notice. The loops end at the first find, and the check after them stops the test if
    // there is none.
    for (int cy = 0; cy < 128 && x < 0; ++cy)
        for (int cx = 0; cx < 128 && x < 0; ++cx)
            if (network->area_land_value(cx, cy, 1, 0) != network->area_land_value(cx, cy, 0, 1)) x = cx, y = cy;
    ASSERT_GE(x, 0);
    const int wide = network->area_land_value(x, y, 0, 1);
    const int tall = network->area_land_value(x, y, 1, 0);

    struct Case {
        std::array<std::int16_t, 6> p;
        int value;
    };
    const auto sx = static_cast<std::int16_t>(x), sy = static_cast<std::int16_t>(y);
    // The frame gives the extra cells per row first, while area_land_value takes the extra rows
    // first, so 1, 0 in the frame is matched with the call 0, 1. Selector 7 is answered like 0,
    // with the value of one cell, even for a place outside the map. The word 0x0201 holds two
    // arguments, 1 in its low byte and 2 in its high byte.
    const Case cases[] = {
        {{2, sx, sy, 1, 0, 0}, wide},
        {{2, sx, sy, 0, 1, 0}, tall},
        {{0, sx, sy, 0, 0, 0}, vlm::sim::city::cell_land_value(*network, x, y)},
        {{7, 200, -3, 0, 0, 0}, vlm::sim::city::cell_land_value(*network, 200, -3)},
        {{1, sx, sy, 3, 0x0201, 1}, network->area_value_if_free(x, y, 3, 1, 2, 1, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[3] << " " << c.p[4]);
        op.p = c.p;
        const FrameOutcome outcome = run_op_frame(*network, op.payload());
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        EXPECT_EQ(query_record(outcome.response), (Record{6, static_cast<std::uint32_t>(c.value), 0}));
    }
}

TEST(ConstructionFrames, BlockLandQueryStopsAtTheMapsSize) {
    // Land the valuation skips everywhere, and no steps: a block of 32768 x 32768 cells would visit
    // the same cell a billion times.
    Op op;
    op.image = random_image(13);
    std::fill(op.image.begin() + 81920, op.image.begin() + 81920 + 8192, std::uint8_t{1});
    // The sizes count the cells beyond the first, so 32767 means 32768 in each direction, or
    // 1073741824 visits if nothing limited them.
    op.p = {2, 5, 5, 32767, 32767, 0};
    auto network = std::make_unique<Network>();
    const FrameOutcome outcome = run_op_frame(*network, op.payload());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(query_record(outcome.response), (Record{6, 0, 0}));
    // 127 extra cells in each direction cover the map of 128 x 128 once, and the cut-down query
    // has to agree with that.
    EXPECT_EQ(network->area_land_value(5, 5, 127, 127), 0);
}

TEST(ConstructionFrames, OpFrameReturnsABAndTheImageItLoaded) {
    Op op;
    op.image = random_image(5);
    op.a = 0xFFFE;
    op.b = 7;
    auto network = std::make_unique<Network>();
    const FrameOutcome outcome = run_op_frame(*network, op.payload());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    // The two words land in these fields of the network, a as a signed number, and come back in
    // front of the image as FE FF 07 00.
    EXPECT_EQ(network->drag_piece_count, -2);
    EXPECT_EQ(network->last_direction, 7);
    ASSERT_EQ(outcome.response.size(), 4 + state_image_size + 2 + record_size);
    EXPECT_EQ(Bytes(outcome.response.begin(), outcome.response.begin() + 4), (Bytes{0xFE, 0xFF, 7, 0}));
    EXPECT_TRUE(std::equal(op.image.begin(), op.image.end(), outcome.response.begin() + 4));
}

TEST(ConstructionFrames, OpFrameRefusals) {
    struct Case {
        std::uint8_t code;
        std::size_t cut;
        std::string error;
    };
    // Codes 0 and 6 are refused while 3 and 5 are used by other tests here. The cut of one byte
    // halves the last word of the frame, which must be refused and not filled up with a zero. The
    // response stays empty after a refusal.
    const Case cases[] = {
        {0, 0, "construction-step: unknown op 0"},       {6, 0, "construction-step: unknown op 6"},
        {7, 0, "construction-step: unknown op 7"},       {255, 0, "construction-step: unknown op 255"},
        {5, 1, "construction-step: op frame cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Op op;
        op.image = random_image(1);
        op.code = c.code;
        Bytes payload = op.payload();
        payload.resize(payload.size() - c.cut);
        auto network = std::make_unique<Network>();
        const FrameOutcome outcome = run_op_frame(*network, payload);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_TRUE(outcome.response.empty());
    }
}

} // namespace

namespace {

TEST(ConstructionFrames, StageOnAFullCatalogueAnswersItsMessageAndChangesNothing) {
    // Random use counts leave no catalogue row free; station 0 is a small station of stage word 1.
    Op op;
    op.image = random_image(7);
    constexpr std::size_t as_at = 109622;
    // Clearing 3600 bytes removes the random station data, so station 0 holds only the values set
    // next and station 5 counts as free.
    std::fill(op.image.begin() + as_at, op.image.begin() + as_at + 3600, std::uint8_t{0});
    for (const auto& [column, value] : {std::pair{0, 10}, {1, 22}, {2, 3}, {3, 1}, {58, 1}})
        op.image[as_at + static_cast<std::size_t>(column)] = static_cast<std::uint8_t>(value);
    op.code = 3;
    op.p = {0, 1, 0, 0, 0, 0};
    auto network = std::make_unique<Network>();
    const FrameOutcome outcome = run_op_frame(*network, op.payload());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    FrameReader reader(outcome.response);
    reader.read_bytes(4 + state_image_size);
    StepResponse response;
    // The count is unsigned, but the reader is asked for a signed word here; the cast restores it
    // before it sets how many bytes to take.
    response.count = static_cast<std::uint16_t>(reader.read_i16());
    const auto rest = reader.read_bytes(record_size * response.count);
    response.bytes.assign(rest.begin(), rest.end());
    // A quarter of the small station's price (the random land included), the message, no stage.
    const std::vector<Record> records = records_of(response);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, 2);
    // Only a lower bound, because the price includes land whose value comes from the random image.
    EXPECT_GE(records[0].first, 100000u);
    EXPECT_EQ(records[1], (Record{1, 35, 209}));
    EXPECT_EQ(records[2], (Record{5, 0, 0}));
    // The image must come back as it was sent: the refused stage may answer records but not touch
    // the state.
    EXPECT_TRUE(std::equal(op.image.begin(), op.image.end(), outcome.response.begin() + 4));

    // A free station record answers its price of 0 and no stage.
    op.p = {5, 1, 0, 0, 0, 0};
    const FrameOutcome unused = run_op_frame(*network, op.payload());
    ASSERT_TRUE(unused.ok());
    EXPECT_EQ(unused.response.size(), 4 + state_image_size + 2 + 2 * record_size);
}

/// A city frame on the buildings fixture's map, its tables already loaded as a tables frame leaves
/// them: the records of one building tool run.
std::vector<Record> city_records(vlm::test::BuildingsOnMap& map, const std::array<std::int16_t, 8>& p) {
    Bytes payload;
    // The fixed part is 22 bytes: three 32-bit words, ground and the four city fields below. The
    // answer's fixed part is 20 bytes, so the two sides need different offsets.
    put_u32(payload, 10'000'000);
    put_u32(payload, 0);
    put_u32(payload, 0);
    put_u16(payload, vlm::test::BuildingsOnMap::ground);
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (const std::uint16_t field : {map.city.state.footprint_width, map.city.state.footprint_height,
                                      static_cast<std::int16_t>(map.city.state.airport_count),
                                      static_cast<std::int16_t>(map.city.state.port_count)})
        put_u16(payload, field);
    // Writes the network as it is now, so a second call on the same fixture goes on from the
    // result of the first.
    write_state_image(map.network, payload);
    payload.resize(payload.size() + 2 * city_block_words, 0);
    payload.push_back(6);
    for (const std::int16_t value : p)
        put_u16(payload, static_cast<std::uint16_t>(value));
    const FrameOutcome outcome = run_city_frame(map.network, map.city, payload);
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    // Leaves before reading a response that is not there; callers check for an empty list before
    // they use back().
    if (!outcome.ok()) return {};
    FrameReader reader(outcome.response);
    reader.read_bytes(20 + state_image_size + 2 * city_block_words);
    StepResponse response;
    response.count = static_cast<std::uint16_t>(reader.read_i16());
    const auto rest = reader.read_bytes(record_size * response.count);
    response.bytes.assign(rest.begin(), rest.end());
    return records_of(response);
}

using CityFrame = vlm::test::BuildingsOnMap;

TEST_F(CityFrame, APlacementAnswersItsShipsAndPlanesAsCellRecords) {
    constexpr std::int16_t airport = 22, ys = 30 - 2 * ground;
    // Placed with goods for its material, the airport answers its news and the planes' new airport
    // at (30, 30), which has no direction.
    goods(40, 40, 2);
    // The fifth word is 0 to place and 1 to remove. The second run finds the airport because the
    // first one left it in the fixture's network.
    const std::vector<Record> placed = city_records(*this, {airport, 0, 0, 0, 0, 30, ys, 0});
    ASSERT_FALSE(placed.empty());
    // The cell is packed into one word: 0x1E is 30, once for each coordinate, and 0xFF above them
    // stands for no direction. It has to be the last record, while the news may be anywhere in the
    // list.
    EXPECT_EQ(placed.back(), (Record{8, 2, 0xFF'1E'1Eu}));
    EXPECT_NE(std::find(placed.begin(), placed.end(), Record{7, 57, 0}), placed.end());
    // Removed, it answers the airport gone from the same cell.
    const std::vector<Record> removed = city_records(*this, {airport, 0, 0, 0, 1, 30, ys, 0});
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed.back(), (Record{8, 3, 0xFF'1E'1Eu}));
}

} // namespace
