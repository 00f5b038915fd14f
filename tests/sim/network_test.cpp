/*
 * Checks the transport network's record stores against the five record files of a save and against
 * the flat addresses under which their bytes can be read. The save tests load seeded noise, whose
 * bytes are known and repeatable, and read it back through the encoder, a far address or a single
 * field. Vehicle slots 0 to 51 come from the vehicle file; slots 52 to 61 are extra buses, whose
 * stop and junction data lie in a side table. Expected bytes and log lines are written out, so a
 * change of layout or of wording fails here.
 */
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace {

using namespace vlm::sim::transport;
using vlm::sim::GameState;
using Bytes = std::vector<std::uint8_t>;

// The same seed gives the same bytes on every run, so two SaveFiles objects are equal until a test
// alters one. The cast keeps the low eight bits of each draw.
Bytes noise(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

/// The five record files of a save, filled with noise; each vehicle name ends in its NUL as a
/// saved name does.
struct SaveFiles {
    // The sizes are those a load accepts, and each file has its own seed, so that bytes landing in
    // the wrong store are noticed.
    Bytes at = noise(Network::at_size, 1);
    Bytes as = noise(3600, 2);
    Bytes sb = noise(2080, 3);
    Bytes ap = noise(700, 4);
    Bytes pb = noise(3450, 5);
    SaveFiles() {
        // Decoding forces the last name byte to 0. Were it noise here, encoding would give back 0
        // instead and the byte-for-byte comparison would fail. The 52 records of 64 bytes make up
        // the file's 3328.
        for (std::size_t slot = 0; slot < 52; ++slot)
            at[64 * slot + 63] = 0;
    }
    // All five arguments have the same type, so swapping two would still compile; the load would
    // then refuse them, as no two files have the same size.
    bool load(Network& network) const { return network.load_files(at, as, sb, ap, pb); }
};

TEST(Network, LoadsAndEncodesTheRecordFilesByteForByte) {
    const SaveFiles files;
    Network network;
    // Neither value has a place in the five files, so each must be back at its default after the
    // load. That shows the load replaces the whole network and leaves nothing of the earlier game.
    network.vehicles[55].model = 43;
    network.extra_bus_data.nibble[7] = 3;
    ASSERT_TRUE(files.load(network));
    // Vehicles are kept as decoded fields and must go through the encoder to be compared; the
    // other four stores hold the file's bytes unchanged.
    EXPECT_EQ(network.encode_vehicles(), files.at);
    EXPECT_EQ(network.stations.bytes, files.as);
    EXPECT_EQ(network.bus_stops.bytes, files.sb);
    EXPECT_EQ(network.switches, files.ap);
    EXPECT_EQ(network.junctions, files.pb);
    for (std::size_t slot = 52; slot < 62; ++slot)
        EXPECT_EQ(network.vehicles[slot], Vehicle{});
    EXPECT_TRUE(network.extra_bus_data.is_default());
    // The default nibble is 14, so filling the side table with zeros would not be a correct reset.
    EXPECT_EQ(network.extra_bus_data.nibble[7], 14);
    EXPECT_FALSE(network.has_extra_buses());
}

TEST(Network, LoadRefusesAFileOfTheWrongSizeAndKeepsItsContents) {
    struct Case {
        const char* name;
        Bytes SaveFiles::*file;
        std::size_t size;
        const char* line;
    };
    const Case cases[] = {
        {"AT short", &SaveFiles::at, 3327, "Network: AT has 3327 bytes, expected 3328"},
        {"AT long", &SaveFiles::at, 3329, "Network: AT has 3329 bytes, expected 3328"},
        {"AS", &SaveFiles::as, 3540, "Network: AS has 3540 bytes, expected 3600"},
        {"SB", &SaveFiles::sb, 2081, "Network: SB has 2081 bytes, expected 2080"},
        {"AP", &SaveFiles::ap, 0, "Network: AP has 0 bytes, expected 700"},
        {"PB", &SaveFiles::pb, 3427, "Network: PB has 3427 bytes, expected 3450"},
    };
    // One capture serves all cases. Counting one line per case works because the expected lines
    // differ, the two for AT in their byte count.
    vlm::test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Network network;
        ASSERT_TRUE(SaveFiles{}.load(network));
        // Slot 60 is an extra bus, which a successful load clears. Its model therefore reveals a
        // load that had touched the vehicles before refusing.
        network.vehicles[60].model = 50;
        const Network before = network;
        SaveFiles broken;
        // A new SaveFiles holds the bytes already loaded, so a partial load from it would go
        // unseen. With AS inverted, stations taken from the broken set differ in every byte,
        // whichever file has the wrong size.
        for (auto& b : broken.as)
            b ^= 0xFF;
        (broken.*c.file).resize(c.size);
        EXPECT_FALSE(broken.load(network));
        EXPECT_EQ(log.lines_with(c.line).size(), 1u);
        EXPECT_EQ(network.vehicles, before.vehicles);
        EXPECT_EQ(network.stations, before.stations);
        EXPECT_EQ(network.bus_stops, before.bus_stops);
        EXPECT_EQ(network.switches, before.switches);
        EXPECT_EQ(network.junctions, before.junctions);
    }
}

// Pins fields to their bytes in the 64-byte record. The two-byte fields hold two different bytes,
// so that their order shows.
TEST(Vehicle, RecordLayout) {
    Vehicle v;
    v.flags = 0x21;
    v.model = 33;
    v.cars[4] = Car{9, 8, 0x73};
    v.motion[5] = 6;
    v.car_count = 5;
    v.state = 6;
    v.trade = {1, 2};
    v.tally_a = 0x1234;
    v.tally_b = 0xABCD;
    v.months = 0x0801;
    v.schedule = {1, 2, 3, 4, 5, 6, 7};
    v.stop_data = 44;
    v.step_counter = 45;
    v.name = {'Z', 'U', 'G'};
    const Vehicle::Record r = v.encode();
    EXPECT_EQ(r[0], 0x21);
    EXPECT_EQ(r[1], 33);
    // A car takes three bytes and the cars start at byte 2, so cars[4] begins at 2 + 3 * 4 = 14
    // and ends at 16.
    EXPECT_EQ((Bytes{r[14], r[15], r[16]}), (Bytes{9, 8, 0x73}));
    // The motion entries follow the cars from byte 17, which puts entry 5 at byte 22, next to the
    // car count.
    EXPECT_EQ(r[22], 6);
    EXPECT_EQ(r[23], 5);
    EXPECT_EQ(r[28], 6);
    EXPECT_EQ((Bytes{r[29], r[30]}), (Bytes{1, 2}));
    EXPECT_EQ((Bytes{r[31], r[32], r[33], r[34]}), (Bytes{0x12, 0x34, 0xAB, 0xCD})); // big-endian tallies
    EXPECT_EQ((Bytes{r[35], r[36]}), (Bytes{0x01, 0x08}));                           // little-endian months
    EXPECT_EQ(r[37], 1);
    EXPECT_EQ(r[43], 7);
    EXPECT_EQ(r[44], 44);
    EXPECT_EQ(r[45], 45);
    // The name fills bytes 46 to 63, 18 in all; what a short name leaves unused is zero.
    EXPECT_EQ((Bytes{r[46], r[47], r[48], r[49]}), (Bytes{'Z', 'U', 'G', 0}));
    EXPECT_EQ(Vehicle::decode(r), v);
}

TEST(Vehicle, DecodeEndsTheNameInsideItsField) {
    // A record without a single zero byte is the hardest case for the name: its 18 characters
    // would run on without an end. Decoding gives up the last one, and encoding then writes that
    // 0.
    Vehicle::Record full;
    full.fill('A');
    const Vehicle v = Vehicle::decode(full);
    EXPECT_EQ(v.name[16], 'A');
    EXPECT_EQ(v.name[17], 0);
    EXPECT_EQ(v.encode()[63], 0);

    // Parentheses make this 63 zero bytes, one short of a record; decoding must refuse it and not
    // read past its end.
    const Bytes short_record(63);
    EXPECT_THROW((void)Vehicle::decode(short_record), std::invalid_argument);
}

TEST(Vehicle, CarCellsKeepToOneToFive) {
    // The count comes from a save and can be any byte, while the record has five car cells.
    // Clamping to 1 to 5 keeps loops over the cells inside the array: 0 gives 1, and 255 gives 5.
    for (auto [count, cells] : {std::pair{0, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}, {255, 5}}) {
        Vehicle v;
        v.car_count = static_cast<std::uint8_t>(count);
        EXPECT_EQ(v.car_cells(), cells) << count;
    }
}

// Reads the first and last bytes of the stores through their far offsets, which fixes where each
// store begins and ends. The values set after the load cover the stores that have no record file.
TEST(Network, FarBytesReachEveryStore) {
    const SaveFiles files;
    Network network;
    ASSERT_TRUE(files.load(network));
    network.layers.catalogue[5] = 0x5C;
    network.layers.uses[0] = 0x1234;
    network.layers.uses[1535] = 0xBEEF;
    network.layers.track_rows[12287] = 0x77;
    network.vehicles[0].months = 0x0A0B;
    network.vehicles[3].model = 42;

    struct Case {
        std::uint32_t offset;
        std::uint8_t value;
    };
    // The offsets follow from the sizes: bus stops start at 0x04C4 and take 2080 (0x820) bytes, so
    // junctions start at 0x0CE4. Use counts are words with the low byte first; 1536 of them from
    // 0x3D46 end at 0x4945, the high byte of 0xBEEF. The vehicle rows are encoded from the live
    // fields, so 42 and the two month bytes show without a save.
    const Case cases[] = {
        {0x04C4, files.sb[0]},
        {0x0CE3, files.sb[2079]},
        {0x0CE4, files.pb[0]},
        {0x1A5D, files.pb[3449]},
        {0x1D46 + 5, 0x5C},
        {0x3D46, 0x34},
        {0x3D47, 0x12}, // the high byte of the first use count
        {0x4945, 0xBE},
        {0x7945, 0x77},
        {0x794C, files.ap[0]},
        {0x7C07, files.ap[699]},
        {0x7C08, files.as[0]},
        {0x8A17, files.as[3599]},
        {0x8A18 + 64 * 3 + 1, 42},
        {0x8A18 + 35, 0x0B},
        {0x8A18 + 36, 0x0A},
        {0x9717, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(network.far_byte(c.offset), c.value) << std::hex << c.offset;

    vlm::test::LogCapture log;
    // These offsets lie directly before or after a modelled range, apart from the largest 32-bit
    // value, which would show an offset calculation that wraps around. Each reads 0 and logs one
    // line.
    for (const std::uint32_t offset : {0x04C3u, 0x1A5Eu, 0x1D45u, 0x7946u, 0x794Bu, 0x9718u, 0xFFFFFFFFu})
        EXPECT_EQ(network.far_byte(offset), 0) << std::hex << offset;
    EXPECT_EQ(log.lines_with("far_byte: 5c31:1A5E is not modelled (outside the transport buffers), reading 0").size(),
              1u);
    EXPECT_EQ(log.lines_with("is not modelled (outside the transport buffers), reading 0").size(), 7u);

    // A catalogue cut below its original size is not modelled past its end.
    network.layers.catalogue.resize(100);
    // 0x1D46 + 100 is 0x1DAA, the first offset past the shortened catalogue. The read must give 0
    // and must not run on into the use counts.
    EXPECT_EQ(network.far_byte(0x1D46 + 100), 0);
    EXPECT_EQ(log.lines_with("far_byte: 5c31:1DAA is not modelled (outside the transport buffers), reading 0").size(),
              1u);
}

TEST(Network, OnlyVehicleRecordsTakeFarWrites) {
    const SaveFiles files;
    Network network;
    ASSERT_TRUE(files.load(network));
    EXPECT_TRUE(network.set_far_byte(0x8A18 + 1, 7));
    EXPECT_EQ(network.vehicles[0].model, 7);
    // Byte 32 is the low half of tally_a, which is stored high byte first; slot 51 is the last one
    // with a far address.
    EXPECT_TRUE(network.set_far_byte(0x8A18 + 64 * 51 + 32, 0x99));
    EXPECT_EQ(network.vehicles[51].tally_a & 0xFF, 0x99);
    // The name's last byte stays its terminator.
    EXPECT_TRUE(network.set_far_byte(0x8A18 + 63, 'X'));
    EXPECT_EQ(network.vehicles[0].name[17], 0);

    vlm::test::LogCapture log;
    // This offset can be read, as the bus stops' first byte, but not written: the call returns
    // false, logs the skipped value and leaves the table alone.
    EXPECT_FALSE(network.set_far_byte(0x04C4, 7));
    EXPECT_EQ(network.bus_stops.bytes, files.sb);
    EXPECT_EQ(log.lines_with("set_far_byte: 5c31:04C4 is not in AT, write of 0x07 skipped").size(), 1u);
    // 0x9718 is one past the last vehicle byte, 0x8A18 + 3328.
    EXPECT_FALSE(network.set_far_byte(0x9718, 1));
}

// An entry is read as turn, pm and nibble, whereas set_stop_entry takes turn, nibble and pm. In a
// station record slot 9 owns bit 1 of bytes 35 and 39 and the high half of byte 46, so 0xA0 reads
// as nibble 10 and slot 8 still reads zeros.
TEST(Network, StopEntriesLieInTheirRecordsBits) {
    Network network;
    EXPECT_EQ(network.stop_entry(9, 2), StopEntry{});
    auto& station = network.stations;
    station.set_byte(2, 35, 0x02);
    station.set_byte(2, 39, 0x02);
    station.set_byte(2, 46, 0xA0);
    EXPECT_EQ(network.stop_entry(9, 2), (StopEntry{1, 1, 10}));
    EXPECT_EQ(network.stop_entry(8, 2), (StopEntry{0, 0, 0}));
    EXPECT_EQ(network.stop_entry(39, 2), StopEntry{}); // buses read the bus-stop records
    // Bus 39 is the tenth bus, as slot 9 is the tenth train, so it uses the same positions in the
    // other table.
    network.bus_stops.set_byte(2, 35, 0x02);
    network.bus_stops.set_byte(2, 46, 0x50);
    EXPECT_EQ(network.stop_entry(39, 2), (StopEntry{1, 0, 5}));

    // Only the parts given are written, and only their bits.
    station.set_byte(2, 46, 0x3C);
    // A part given as -1 is left alone. Nibble 5 replaces the high half of 0x3C and gives 0x5C;
    // the low half belongs to another vehicle.
    EXPECT_TRUE(network.set_stop_entry(9, 2, -1, 5, -1));
    EXPECT_EQ(station.byte(2, 46), 0x5C);
    EXPECT_EQ(station.byte(2, 35), 0x02);
    // Turn 0 clears the bit in byte 35. The pm of 7 is stored as a single set bit and does not
    // spill into its neighbours.
    EXPECT_TRUE(network.set_stop_entry(9, 2, 0, -1, 7));
    EXPECT_EQ(station.byte(2, 35), 0x00);
    EXPECT_EQ(station.byte(2, 39), 0x02);
    EXPECT_EQ(station.byte(2, 46), 0x5C);

    // The extra buses keep theirs beside the records, nibble 14 until set.
    EXPECT_EQ(network.stop_entry(55, 3), (StopEntry{0, 0, 14}));
    // 0x27 is cut to its low four bits, 7. The side table has ten buses per stop, so bus 55 at
    // stop 3 has index 10 * 3 + (55 - 52) = 33.
    EXPECT_TRUE(network.set_stop_entry(55, 3, 1, 0x27, 1));
    EXPECT_EQ(network.stop_entry(55, 3), (StopEntry{1, 1, 7}));
    EXPECT_EQ(network.extra_bus_data.nibble[33], 7);
}

TEST(Network, EveryVehiclesStopEntryIsItsOwn) {
    // Written one vehicle after the other at random, each entry reads back as last written: no two
    // vehicles share a bit, and no write reaches the neighbouring records.
    Network network;
    std::mt19937 rng(7);
    std::vector<StopEntry> expected(62 * 60);
    // Bus stops have 40 records and stations 60. Slots 50 and 51 get 60 here, but the validity
    // check below excludes them.
    const auto rows = [](unsigned slot) { return (slot >= 30 && slot < 50) || slot >= 52 ? 40u : 60u; };
    for (unsigned slot = 0; slot < 62; ++slot)
        for (unsigned r = 0; r < 60; ++r)
            expected[slot * 60 + r] = slot >= 52 && r < 40 ? StopEntry{0, 0, 14} : StopEntry{};
    for (int i = 0; i < 20000; ++i) {
        const unsigned slot = rng() % 62;
        const unsigned r = rng() % 60;
        // A braced list is evaluated from left to right, so the three draws have a fixed order and
        // a failing run can be repeated.
        const StopEntry e{static_cast<int>(rng() % 2), static_cast<int>(rng() % 2), static_cast<int>(rng() % 16)};
        const bool stored = network.set_stop_entry(slot, r, e.turn, e.nibble, e.pm);
        const bool valid = (slot < 50 || slot >= 52) && r < rows(slot);
        ASSERT_EQ(stored, valid) << slot << " " << r;
        if (valid) expected[slot * 60 + r] = e;
    }
    // The comparison comes after all writes, so an early entry damaged by a later write to another
    // vehicle is found. Rows that refuse writes must still read as their start value.
    for (unsigned slot = 0; slot < 62; ++slot)
        for (unsigned r = 0; r < 60; ++r)
            ASSERT_EQ(network.stop_entry(slot, r), expected[slot * 60 + r]) << slot << " " << r;
}

TEST(Network, RefusesStopEntriesOutsideTheRecords) {
    Network network;
    // With every station bit set, a read that wrongly used a neighbouring record would return
    // ones, and a stray write of nibble 3 would change a byte.
    network.stations.bytes.assign(network.stations.bytes.size(), 0xFF);
    const Network before = network;
    struct Case {
        unsigned slot;
        std::uint64_t record;
    };
    // The Super Project trains have none: their bits would lie in the next record, past the last one.
    for (const Case c :
         {Case{50, 0}, {51, 59}, {50, 59}, {62, 0}, {1000, 1}, {0, 60}, {29, 1ull << 40}, {30, 40}, {61, 40}})
        EXPECT_FALSE(network.set_stop_entry(c.slot, c.record, 1, 3, 1)) << c.slot << " " << c.record;
    EXPECT_EQ(network.stations, before.stations);
    EXPECT_EQ(network.bus_stops, before.bus_stops);
    EXPECT_EQ(network.extra_bus_data, before.extra_bus_data);
    EXPECT_EQ(network.stop_entry(50, 0), StopEntry{});
    EXPECT_EQ(network.stop_entry(51, 59), StopEntry{});
    EXPECT_EQ(network.stop_entry(0, 60), StopEntry{});
}

// A junction record has 23 bytes, the buses' choices from byte 3 on: slot 30 takes byte 3 and slot
// 49 byte 22, the last. Extra buses use ten bytes per junction in the side table, so slot 61 at
// junction 4 has index 10 * 4 + 9.
TEST(Network, JunctionChoicesOfBuses) {
    Network network;
    vlm::test::LogCapture log;
    set_pb_field_byte(network, 149, 30, 0x11);
    set_pb_field_byte(network, 0, 49, 0x22);
    set_pb_field_byte(network, 4, 61, 0x33);
    EXPECT_EQ(network.junctions[23 * 149 + 3], 0x11);
    EXPECT_EQ(network.junctions[3 + 19], 0x22);
    EXPECT_EQ(network.extra_bus_data.junction_choice[10 * 4 + 9], 0x33);
    EXPECT_EQ(network.junction_choice(149, 30), 0x11);
    EXPECT_EQ(network.junction_choice(0, 49), 0x22);
    EXPECT_EQ(network.junction_choice(4, 61), 0x33);
    EXPECT_TRUE(log.lines_with("not written (no bus or outside the table)").empty());

    const Network before = network;
    // Slot 50 would fall on byte 23 of record 0, which is the first byte of record 1; the write is
    // refused and logged.
    set_pb_field_byte(network, 0, 50, 1);
    set_pb_field_byte(network, 150, 30, 1);
    set_pb_field_byte(network, 0, 29, 1);
    EXPECT_EQ(network.junctions, before.junctions);
    EXPECT_EQ(network.extra_bus_data, before.extra_bus_data);
    EXPECT_EQ(log.lines_with("PB field of slot 50 in record 0 not written (no bus or outside the table)").size(), 1u);
    EXPECT_EQ(log.lines_with("not written (no bus or outside the table)").size(), 3u);
    for (auto [record, slot] : {std::pair{150ull, 30u}, {0ull, 50u}, {0ull, 29u}, {0ull, 62u}})
        EXPECT_EQ(network.junction_choice(record, slot), 0);
}

// The bounds check covers the table as a whole, not the single row: with four columns, row 0
// column 5 is byte 5, which is row 1 column 1.
TEST(RecordTable, AccessesInsideTheBytesOnly) {
    RecordTable table(3, 4);
    table.set_byte(0, 5, 9); // column past the width: the next row
    EXPECT_EQ(table.byte(1, 1), 9);
    table.set_word_be(2, 2, 0xA1B2);
    EXPECT_EQ(table.byte(2, 2), 0xA1);
    EXPECT_EQ(table.byte(2, 3), 0xB2);
    EXPECT_EQ(table.word_be(2, 2), 0xA1B2);
    const RecordTable before = table;
    EXPECT_THROW((void)table.byte(3, 0), std::out_of_range);
    // The word's first byte would fit at index 11 and its second would not. Both have to be
    // checked before either is written, or the table would be left half changed.
    EXPECT_THROW(table.set_word_be(2, 3, 1), std::out_of_range);
    // 2^62 rows of four bytes wrap to 0 in 64 bits, and adding column 8 gives an index inside the
    // table. The row must be checked before the multiplication.
    EXPECT_THROW((void)table.byte(1ull << 62, 8), std::out_of_range);
    EXPECT_EQ(table, before);
    try {
        (void)table.word_be(2, 3);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
}

TEST(RecordTable, AddWordCapped) {
    struct Case {
        std::uint16_t word;
        unsigned amount;
        bool fixed;
        std::uint8_t high, low;
    };
    // The cap is 30000, or 0x7530. Unless fixed, the sum is first taken as a signed 16-bit number,
    // so 32770 becomes -32766 and escapes the cap; it is then split by signed division, which
    // rounds toward zero. So -1 gives quotient 0 and remainder -1, stored as 00 FF.
    const Case cases[] = {
        {29990, 20, true, 0x75, 0x30},  {29990, 20, false, 0x75, 0x30},          {32760, 10, true, 0x75, 0x30},
        {32760, 10, false, 0x81, 0x02}, // -32766: quotient -127, remainder -254
        {0xFFFE, 1, false, 0x00, 0xFF}, // -1
        {0xFEFE, 1, false, 0xFF, 0xFF}, // -257
        {0xFFFF, 1, false, 0x00, 0x00}, {100, 4'000'000'000u, true, 0x75, 0x30}, {100, 5, false, 0x00, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.word << " + " << c.amount << (c.fixed ? " fixed" : ""));
        RecordTable table(2, 60);
        table.set_word_be(1, 8, c.word);
        table.add_word_capped(1, 8, c.amount, c.fixed);
        EXPECT_EQ(table.byte(1, 8), c.high);
        EXPECT_EQ(table.byte(1, 9), c.low);
    }
}

TEST(Network, SyncStateSummarises) {
    Network network;
    network.stations.set_byte(4, 0, 1);
    network.stations.set_byte(4, 3, 0x45);
    network.stations.set_byte(4, 58, 0x34);
    network.stations.set_byte(4, 59, 0x12);
    network.bus_stops.set_byte(39, 0, 9);
    network.bus_stops.set_byte(39, 3, 2);
    // Unequal models show which slot a summary was taken from. Summaries 0 to 49 are slots 0 to
    // 49, and 50 to 59 are slots 52 to 61, since the two Super Project trains are left out.
    for (std::size_t slot = 0; slot < 62; ++slot) {
        network.vehicles[slot].model = static_cast<std::uint8_t>(slot + 1);
        network.vehicles[slot].car_count = static_cast<std::uint8_t>(slot % 6);
    }
    network.vehicles[52].model = 0; // sold
    GameState state;
    // A stale mark on an unused station, which the sync has to clear.
    state.station_summaries[0].in_use = 1;
    network.sync_state(state);
    EXPECT_EQ(state.station_summaries[4], (vlm::sim::StationSummary{1, 0x45, 0x1234}));
    EXPECT_EQ(state.station_summaries[0], vlm::sim::StationSummary{});
    EXPECT_EQ(state.stop_summaries[39], (vlm::sim::StopSummary{1, 2}));
    EXPECT_EQ(state.vehicle_summaries[49], (vlm::sim::VehicleSummary{50, 49 % 6}));
    EXPECT_EQ(state.vehicle_summaries[50], (vlm::sim::VehicleSummary{0, 52 % 6}));
    EXPECT_EQ(state.vehicle_summaries[59], (vlm::sim::VehicleSummary{62, 61 % 6}));

    // Slot 52 is sold but later slots still have a model. The model alone decides: with every
    // model at 0 the result is false, although car counts remain.
    EXPECT_TRUE(network.has_extra_buses());
    for (std::size_t slot = 52; slot < 62; ++slot)
        network.vehicles[slot].model = 0;
    EXPECT_FALSE(network.has_extra_buses());
}

TEST(ExtraBusData, RemovalsKeepTheRowsAligned) {
    ExtraBusData data;
    // Each row holds its own number, with offsets of 100 and 200 for the other tables, so a value
    // tells which row and table it came from.
    for (std::size_t i = 0; i < data.turn.size(); ++i) {
        data.turn[i] = static_cast<std::uint8_t>(i / 10);
        data.pm[i] = static_cast<std::uint8_t>(100 + i / 10);
        data.nibble[i] = static_cast<std::uint8_t>(200 + i / 10);
    }
    for (std::size_t i = 0; i < data.junction_choice.size(); ++i)
        data.junction_choice[i] = static_cast<std::uint8_t>(i / 10);
    const ExtraBusData before = data;

    // Removing record 3 with 7 as the last one in use moves rows 4 to 7 down by one and resets row
    // 7, whose nibble becomes 14 again.
    data.remove_stop_record(3, 7);
    for (std::size_t s = 0; s < 40; ++s) {
        const std::size_t from = s >= 3 && s < 7 ? s + 1 : s;
        for (std::size_t j = 0; j < 10; ++j) {
            SCOPED_TRACE(testing::Message() << s << " " << j);
            if (s == 7) {
                EXPECT_EQ(data.turn[10 * s + j], 0);
                EXPECT_EQ(data.pm[10 * s + j], 0);
                EXPECT_EQ(data.nibble[10 * s + j], 14);
            } else {
                EXPECT_EQ(data.turn[10 * s + j], before.turn[10 * from + j]);
                EXPECT_EQ(data.pm[10 * s + j], before.pm[10 * from + j]);
                EXPECT_EQ(data.nibble[10 * s + j], before.nibble[10 * from + j]);
            }
        }
    }

    data = before;
    data.remove_junction_record(148, 149);
    EXPECT_EQ(data.junction_choice[1480], 149);
    EXPECT_EQ(data.junction_choice[1499], 0);
    EXPECT_EQ(data.junction_choice[1479], 147);

    // Ranges out of order or past the tables change nothing.
    data = before;
    data.remove_stop_record(5, 4);
    data.remove_stop_record(3, 40);
    data.remove_junction_record(2, 150);
    data.reset_stop_record(40);
    data.clear_junction_record(150);
    EXPECT_EQ(data, before);
}

TEST(FreightStops, StationRemovalMovesTheLaterColumns) {
    FreightStops stops;
    // Neighbouring columns hold different values (1, 2, 3 in turn), so a shift by one column is
    // visible.
    for (std::size_t t = 0; t < 30; ++t)
        for (std::size_t s = 0; s < 60; ++s)
            stops.stops[t][s] = static_cast<std::uint8_t>(1 + s % 3);
    stops.origins[4] = {1, 2, 1};
    FreightStops removed = stops;
    removed.remove_station(10);
    EXPECT_EQ(removed.stops[29][9], stops.stops[29][9]);
    EXPECT_EQ(removed.stops[29][10], stops.stops[29][11]);
    EXPECT_EQ(removed.stops[0][58], stops.stops[0][59]);
    EXPECT_EQ(removed.stops[0][59], 0);
    // Station 60 and train 30 are one past the ends; these calls must leave the stops alone.
    removed.remove_station(60);
    removed.clear_station(60);
    removed.clear_train(30);
    EXPECT_FALSE(removed.is_default());

    stops.clear_train(4);
    EXPECT_EQ(stops.origins[4], (std::array<std::uint8_t, 3>{}));
    EXPECT_EQ(stops.stops[4][7], 0);
    EXPECT_EQ(stops.stops[5][7], 2);
    for (std::size_t t = 0; t < 30; ++t) {
        stops.clear_train(static_cast<unsigned>(t));
    }
    EXPECT_TRUE(stops.is_default());
}

// Tool values without a name of their own fall back: 7 is called "track", and 200 gets the kinds
// of plain rail.
TEST(TrackTool, NamesAndKinds) {
    EXPECT_EQ(tool_name(TrackTool::road_bridge), "road bridge");
    EXPECT_EQ(tool_name(static_cast<TrackTool>(7)), "track");
    EXPECT_TRUE(is_tunnel_tool(TrackTool::road_tunnel));
    EXPECT_FALSE(is_tunnel_tool(TrackTool::rail_bridge));
    EXPECT_TRUE(is_bridge_tool(TrackTool::rail_bridge));
    EXPECT_EQ(tool_kinds(TrackTool::road_bridge), (ToolKinds{6, 8, 7, -9, 1, 1}));
    EXPECT_EQ(tool_kinds(TrackTool::road_tunnel), (ToolKinds{-4, -9, 7, -9, 1, 0}));
    EXPECT_EQ(tool_kinds(static_cast<TrackTool>(200)), tool_kinds(TrackTool::rail));
    const Cell cell{-3, 127};
    // x fills the low 32 bits and y the high ones. The x of -3 becomes FFFFFFFD and must not
    // spread its sign into y.
    EXPECT_EQ(pack_cell(cell), 0x0000007FFFFFFFFDull);
    EXPECT_EQ(unpack_cell(pack_cell(cell)), cell);
}

} // namespace
