/*
 * Checks the station tool, which builds and removes stations and bus stops, and the stage
 * functions that expand and reduce a station already standing. A build reads a row of five track
 * cells beside the clicked building row, stamps both rows and fills a record; the stage word in
 * that record then decides which rows later stages stamp or give back. Tests start from a
 * StationMap, lay the track row where one is needed, and compare result codes, records, cells and
 * cash. Success gives a code that is not negative, and a refusal must leave the cells and the cash
 * alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <vlm/sim/currency.hpp>
#include <vlm/sim/transport/station_build.hpp>

#include "network_parts.hpp"
#include "station_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::StationMap;

namespace {

// A click on (10, 20) for type 0 covers rows 20 to 24 of column 10. The record keeps the middle
// cell, so its y is 20 + 2 = 22, and the track row lies in the next column.
constexpr int record_x = 10, record_y = 22, track_x = 11;

int divisor(const StationMap& m) {
    return static_cast<int>(vlm::sim::price_divisor(m.network.rules.params));
}

/// The station price of type 0 at the fixture's price words: word 24 of the tool's eight variants.
int station_price(const StationMap& m) {
    // The product is formed before the division, so rounding happens once, at the end.
    return 2500 * 1000 / divisor(m);
}

} // namespace

TEST(StationTool, BuildsBesideAStraightRowAndStampsIt) {
    StationMap m;
    m.row(track_x, 20, 3, 0x43);
    const auto cash = m.state.cash;
    // The last two arguments are the free flag and the run flag: false, true is a paid, real
    // build, and true, false a free dry run.
    const StationResult r = station_tool(m.network, m.state, StationMap::click(10, 20), false, true);
    ASSERT_TRUE(r.succeeded()) << r.code;
    EXPECT_EQ(r.record, 0);
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ((Cell{r.x, r.y}), (Cell{record_x, record_y}));
    // A build reports stage 1, a removal stage 2.
    EXPECT_EQ(r.stage, 1);
    EXPECT_EQ(r.price, station_price(m));
    EXPECT_EQ(r.booked, r.price + r.land);
    EXPECT_EQ(m.state.cash, cash - r.booked);

    const RecordTable& s = m.network.stations;
    // Bytes 0 to 2 hold x, y and level. Other tests rely on byte 0 being zero for a free record.
    EXPECT_EQ(s.byte(0, 0), record_x);
    EXPECT_EQ(s.byte(0, 1), record_y);
    EXPECT_EQ(s.byte(0, 2), 3);
    EXPECT_EQ(s.byte(0, 3), 0 * 16 + 1);
    EXPECT_EQ(record_name(s, 0), "BAHNHOF  01");
    // These sixteen bytes are 0xEE in a new record, while a cleared record is zero throughout.
    for (std::uint64_t c = 42; c < 58; ++c)
        EXPECT_EQ(s.byte(0, c), 0xEE) << c;
    EXPECT_EQ(stage_word(m.network, 0), 1);
    EXPECT_EQ(m.network.last_direction, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.network.layers.catalogue_byte(10, 20 + i, 3), StationMap::building[static_cast<std::size_t>(i)]);
        // The track stays in its cells but changes to its station form, which a removal has to
        // turn back into 0x43.
        EXPECT_EQ(m.piece(track_x, 20 + i), StationMap::station_track(0x43));
    }
}

TEST(StationTool, RefusalCodes) {
    struct Case {
        const char* what;
        int code;
    };
    // Each case builds its own map and click; the refusal leaves the network as it was.
    const auto run = [](int want, auto&& setup) {
        // The map is new for each call, and the copy is taken after setup, so the pieces a case
        // puts down do not count as changes.
        StationMap m;
        StationRequest request = StationMap::click(10, 20);
        setup(m, request);
        const Network before = m.network;
        const StationResult r = station_tool(m.network, m.state, request, false, true);
        EXPECT_EQ(r.code, want);
        EXPECT_EQ(r.booked, 0);
        vlm::test::expect_same_network(m.network, before);
    };
    {
        SCOPED_TRACE("no track");
        run(-1, [](StationMap&, StationRequest&) {});
    }
    {
        SCOPED_TRACE("small station above the ground");
        // The other cases build at level 3, the ground in this fixture. The track is laid at the
        // clicked level here, so the height is refused and not a missing row.
        run(-2, [](StationMap& m, StationRequest& r) {
            m.row(track_x, 20, 3, 0x43, 4);
            r = StationMap::click(10, 20, 0, false, false, 4);
        });
    }
    {
        SCOPED_TRACE("small station below the ground");
        run(-3, [](StationMap& m, StationRequest& r) {
            m.row(track_x, 20, 3, 0x43, 2);
            r = StationMap::click(10, 20, 0, false, false, 2);
        });
    }
    {
        SCOPED_TRACE("a gap in the row");
        // An empty cell in the row gives -4, while a cell with an unsuitable piece gives -5 in the
        // next two cases.
        run(-4, [](StationMap& m, StationRequest&) {
            m.row(track_x, 20, 3, 0x43);
            m.put(track_x, 23, Network::no_piece);
        });
    }
    {
        SCOPED_TRACE("a road cell in the row");
        run(-5, [](StationMap& m, StationRequest&) {
            m.row(track_x, 20, 3, 0x43);
            m.put(track_x, 23, 0x8D);
        });
    }
    {
        SCOPED_TRACE("a bend in the row");
        // The bend sits on row 24, the last of the five cells, so the test of the row has to reach
        // its end.
        run(-5, [](StationMap& m, StationRequest&) {
            m.row(track_x, 20, 3, 0x43);
            m.put(track_x, 24, 0x49);
        });
    }
    {
        SCOPED_TRACE("track in the building row");
        run(-6, [](StationMap& m, StationRequest&) {
            m.row(track_x, 20, 3, 0x43);
            m.put(10, 21, 0x41);
        });
    }
    {
        SCOPED_TRACE("a bus stop above the map's top row beside a road on it");
        // The road on row 0 is a valid neighbour, but the stop itself would stand on row -1. A
        // cell off the map gets the same code as a taken one.
        run(-6, [](StationMap& m, StationRequest& r) {
            m.put(5, 0, 0x8C, 0);
            r = StationMap::click(5, -1, 5, true, false, 0);
        });
    }
    {
        SCOPED_TRACE("removal without a level");
        run(-11, [](StationMap&, StationRequest& r) {
            r.bus = true;
            r.remove = true;
            // A cursor above the map's top row at the lowest view shows no cell at all.
            r.view = 0;
            r.cursor_y = -20;
        });
    }
    {
        SCOPED_TRACE("removal of a station that is not there");
        // The track row alone does not make a station: without a record there is nothing to
        // remove.
        run(-12, [](StationMap& m, StationRequest& r) {
            m.row(track_x, 20, 3, 0x43);
            r.remove = true;
        });
    }
    {
        SCOPED_TRACE("removal of a bus stop that is not there");
        run(-13, [](StationMap&, StationRequest& r) {
            r.bus = true;
            r.remove = true;
        });
    }
    {
        SCOPED_TRACE("underground city station under a taken cell");
        run(-30, [](StationMap& m, StationRequest& r) {
            m.row(track_x, 20, 3, 0x43, 1);
            r = StationMap::click(10, 20, 4, false, false, 1);
            // The station lies at level 1, and the blocking piece is at level 2, directly above
            // its middle cell.
            m.put(record_x, record_y, 0x43, 2);
        });
    }
}

TEST(StationTool, MonorailRowsFollowTheModernSwitch) {
    struct Case {
        bool modern;
        int monorail_cells;
        int code;
        bool on_monorail;
    };
    // In classic mode a monorail cell counts as missing track and gives -4, even when the whole
    // row is monorail. In modern mode a full monorail row is accepted, and a mixed one is refused
    // as an unsuitable piece with -5.
    const Case cases[] = {
        {true, 1, -5, false},
        {false, 1, -4, false},
        {true, 5, 0, true},
        {false, 5, -4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.monorail_cells) + (c.modern ? " modern" : " classic"));
        StationMap m;
        m.network.rules.modern = c.modern;
        m.row(track_x, 20, 3, 0x43);
        // Cells are replaced from row 24 upward in the list: a count of 1 changes just the last
        // cell, a count of 5 the whole row.
        for (int i = 0; i < c.monorail_cells; ++i)
            m.put(track_x, 24 - i, 0x63);
        const StationResult r = station_tool(m.network, m.state, StationMap::click(10, 20), true, true);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.on_monorail, c.on_monorail);
        EXPECT_EQ(m.network.monorail_station_track, c.on_monorail ? 1 : 0);
        // The monorail cells of a station's track row stay monorail.
        if (c.on_monorail) {
            // Ordinary rail would have changed to its station form here.
            EXPECT_EQ(m.piece(track_x, 22), 0x63);
        }
    }
}

TEST(StationTool, NumberingFillsTheFirstFreeNumber) {
    StationMap m;
    ASSERT_EQ(m.station(10, 20), 0);
    ASSERT_EQ(m.station(10, 40), 1);
    ASSERT_EQ(m.station(10, 60), 2);
    const StationResult removed =
        station_tool(m.network, m.state, StationMap::click(10, 40, 0, false, true), true, true);
    ASSERT_TRUE(removed.succeeded());
    EXPECT_EQ(removed.record, 1);
    // The later record moves down into the gap and takes its name along, so record 1 is now number
    // 03 and record 2 is free.
    EXPECT_EQ(record_name(m.network.stations, 1), "BAHNHOF  03");
    EXPECT_EQ(m.network.stations.byte(2, 0), 0);
    EXPECT_EQ(m.station(10, 80), 2);
    // The number comes from the names in use and not from the record's index: 01 and 03 are taken,
    // so the new station in record 2 becomes 02.
    EXPECT_EQ(record_name(m.network.stations, 2), "BAHNHOF  02");
}

TEST(StationTool, RemovingTheOnlyStationClearsItsRecordAndGivesBackTheTrack) {
    StationMap m;
    ASSERT_EQ(m.station(), 0);
    // The entry is filled by hand, so that the removal has something to clear.
    m.network.freight_stops.stops[3][0] = 3;
    const StationResult r = station_tool(m.network, m.state, StationMap::click(10, 20, 0, false, true), false, true);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.stage, 2);
    // A removal is charged too, at the build price over the removal divisor, with no land added.
    EXPECT_EQ(r.booked, station_price(m) / m.network.rules.params.construction_remove_divisor);
    for (std::uint64_t c = 0; c < Network::station_width; ++c)
        EXPECT_EQ(m.network.stations.byte(0, c), 0) << c;
    EXPECT_EQ(m.network.freight_stops.stops[3][0], 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.piece(track_x, 20 + i), 0x43);
        EXPECT_EQ(m.network.layers.catalogue_byte(10, 20 + i, 3), 1);
    }
}

TEST(StationTool, RemovingABusStopMovesTheLaterStopsAndTheirExtraBusRows) {
    StationMap m;
    for (int i = 0; i < 3; ++i) {
        // Each stop needs its own road cell beside it. The stops stand on rows 20, 24 and 28, so
        // the row byte tells them apart after the move.
        m.put(31, 20 + 4 * i, 0x8D);
        const StationResult r =
            station_tool(m.network, m.state, StationMap::click(30, 20 + 4 * i, 0, true), true, true);
        ASSERT_EQ(r.record, i);
        EXPECT_EQ(m.network.layers.catalogue_byte(30, 20 + 4 * i, 3), 224);
    }
    // The extra bus data has ten entries per stop. Stop 2 owns entries 20 to 29, and its entry 24
    // must end up at 14 when the stop becomes stop 1.
    m.network.extra_bus_data.nibble[2 * 10 + 4] = 3;
    const StationResult r = station_tool(m.network, m.state, StationMap::click(30, 24, 0, true, true), true, true);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.record, 1);
    EXPECT_EQ(m.network.layers.catalogue_byte(30, 24, 3), 1);
    // The stop from row 28 has moved from record 2 to record 1.
    EXPECT_EQ(m.network.bus_stops.byte(1, 1), 28);
    EXPECT_EQ(record_name(m.network.bus_stops, 1), "BUSSTAT. 03");
    EXPECT_EQ(m.network.bus_stops.byte(2, 0), 0);
    EXPECT_EQ(m.network.extra_bus_data.nibble[1 * 10 + 4], 3);
    // The row left behind goes back to the default; otherwise the next stop in record 2 would
    // inherit the value 3.
    EXPECT_EQ(m.network.extra_bus_data.nibble[2 * 10 + 4], ExtraBusData::default_nibble);
}

TEST(StationTool, CashTestBothWays) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "original");
        StationMap m;
        m.network.rules.fix_construction_station_price = fixed;
        m.row(track_x, 20, 3, 0x43);
        // Enough for the price over the divisor, not for all of it.
        const StationResult dry = station_tool(m.network, m.state, StationMap::click(10, 20), true, false);
        // The dry run supplies the price and land of this very spot. The extra 10 keeps the cash
        // above the divided sum despite rounding, yet below the full one.
        m.state.cash = (dry.price + dry.land) / divisor(m) + 10;
        const StationResult r = station_tool(m.network, m.state, StationMap::click(10, 20), false, true);
        EXPECT_EQ(r.cannot_afford, fixed);
        EXPECT_EQ(r.record, fixed ? -1 : 0);
    }
}

TEST(StationTool, FullTableChargesTheStationUnlessFixed) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "original");
        StationMap m;
        m.network.rules.fix_construction_station_price = fixed;
        // A nonzero byte 0 marks a record as taken. The rows all get x = 100, away from the build
        // at column 10, and differ in y.
        for (std::uint64_t r = 0; r < Network::station_rows; ++r) {
            m.network.stations.set_byte(r, 0, 100);
            m.network.stations.set_byte(r, 1, static_cast<std::uint8_t>(r));
        }
        m.row(track_x, 20, 3, 0x43);
        const auto cash = m.state.cash;
        const StationResult r = station_tool(m.network, m.state, StationMap::click(10, 20), false, true);
        // The lack of a record is reported through message, and the track stays plain under both
        // settings. They differ in the booking: without the rule the price and land are still
        // charged.
        EXPECT_EQ(r.message, station_record_failed);
        EXPECT_EQ(r.record, -1);
        EXPECT_EQ(r.booked, fixed ? 0 : r.price + r.land);
        EXPECT_EQ(m.state.cash, fixed ? cash : cash - r.price - r.land);
        EXPECT_EQ(m.piece(track_x, 22), 0x43);
    }
}

TEST(StationTool, RailsThatCannotBeLaidGiveThePlainClick) {
    StationMap m;
    // A bend where the row would run: the drag cannot lay its line through it.
    m.put(track_x, 22, 0x49);
    // This piece blocks the building row as well, so the click that follows the failed drag is
    // refused too.
    m.put(10, 21, 0x41);
    StationRequest request = StationMap::click(10, 20);
    request.rails = true;
    const Network before = m.network;
    const auto cash = m.state.cash;
    const StationResult r = station_tool(m.network, m.state, request, false, true);
    EXPECT_FALSE(r.succeeded());
    // A drag that fails must not leave part of its rails behind, nor a charge for them.
    EXPECT_EQ(r.rail_cells, 0);
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(m.state.cash, cash);
    EXPECT_EQ(m.network.stations.byte(0, 0), 0);
    EXPECT_TRUE(m.network.layers == before.layers);

    // A removal with rails set goes straight to the click.
    StationMap n;
    // The track row already belongs to the station, so a removal has no rails to lay.
    ASSERT_EQ(n.station(), 0);
    StationRequest removal = StationMap::click(10, 20, 0, false, true);
    removal.rails = true;
    EXPECT_TRUE(station_tool(n.network, n.state, removal, true, true).succeeded());
    EXPECT_EQ(n.network.stations.byte(0, 0), 0);
}

TEST(StationStage, StampsOffTheMapSkipOnlyThoseCells) {
    StationMap m;
    // The map is 128 columns wide. The building is on column 125 and the track on 126, and rows 3
    // and 4 would fall on 125 + 3 = 128 and 129.
    ASSERT_EQ(m.station(125, 20), 0);
    // A word that claims rows up to 4: rows 3 and 4 lie past the map's right edge.
    set_stage_word(m.network, 0, StationMap::first_stage);
    // Kind 1 removes the station's stamps and answers 2. Cells off the map are passed over, while
    // the rest must still be restored.
    EXPECT_EQ(station_stage(m.network, 0, 1, 3), 2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.network.layers.catalogue_byte(125, 20 + i, 3), 1) << i;
        EXPECT_EQ(m.piece(126, 20 + i), 0x43) << i;
    }
}

TEST(StationStage, CountryStationPictureEdits) {
    StationMap m;
    m.network.rules.tweak_larger_country_station = true;
    // The pieces read the same in both directions, and the middle one is unique, so a wrong column
    // shows up at once.
    constexpr std::array<std::uint8_t, 5> pieces = {200, 201, 202, 201, 200};
    for (const std::uint32_t type : {0u, 3u})
        for (std::uint32_t i = 0; i < 5; ++i)
            m.network.tables.set_u8(0x47EE + 5 * type + i, pieces[i]);
    ASSERT_EQ(m.station(), 0);
    // The option alone yields no edits: the station must first carry the country stage word, which
    // the expansion below gives it.
    EXPECT_TRUE(country_station_edits(m.network).empty());
    ASSERT_EQ(station_stage(m.network, 0, 2, 3), 3);
    ASSERT_EQ(stage_word(m.network, 0), country_stage_word);
    const std::vector<CellEdit> edits = country_station_edits(m.network);
    // The search ignores the order of the edits. An edit of a building or platform cell has -1 in
    // the last field, and an edit of a track cell has 255 before its track piece.
    const auto has = [&](const CellEdit& e) { return std::find(edits.begin(), edits.end(), e) != edits.end(); };
    // The special column's platform, its two track cells and its building go back to the plain pieces.
    EXPECT_TRUE(has({13, 22, 3, StationMap::platform, -1}));
    EXPECT_TRUE(has({11, 22, 3, 255, StationMap::station_track(0x43)}));
    EXPECT_TRUE(has({12, 22, 3, 255, StationMap::station_track(0x43)}));
    EXPECT_TRUE(has({10, 22, 3, 202, -1}));
    // The platform row mirrors the building row.
    EXPECT_TRUE(has({13, 24, 3, 200, -1}));
    EXPECT_TRUE(has({13, 20, 3, 200, -1}));
    EXPECT_EQ(edits.size(), 9u);
    // The stage word is still set here, so the edits depend on the option at the time of the call.
    m.network.rules.tweak_larger_country_station = false;
    EXPECT_TRUE(country_station_edits(m.network).empty());
}

TEST(StationTool, FreeAndDryRunsChangeNothingThatCosts) {
    StationMap m;
    m.row(track_x, 20, 3, 0x43);
    m.state.cash = 0;
    const Network before = m.network;
    const StationResult dry = station_tool(m.network, m.state, StationMap::click(10, 20), true, false);
    EXPECT_TRUE(dry.succeeded());
    // A dry run can succeed without a record, so success alone does not mean that a station
    // exists.
    EXPECT_EQ(dry.record, -1);
    vlm::test::expect_same_network(m.network, before);
    const StationResult r = station_tool(m.network, m.state, StationMap::click(10, 20), true, true);
    EXPECT_TRUE(r.succeeded());
    // With no cash at all, a free run must neither be refused nor push the cash below zero.
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(m.state.cash, 0);
}

TEST(StationTool, RailsLayTheMissingRowInOneStep) {
    StationMap m;
    StationRequest request = StationMap::click(10, 20);
    request.rails = true;
    const auto cash = m.state.cash;
    const StationResult r = station_tool(m.network, m.state, request, false, true);
    ASSERT_TRUE(r.succeeded()) << r.code;
    EXPECT_EQ(r.rail_cells, 5);
    EXPECT_GT(r.rail_price, 0);
    // Station, land and rails go into a single booking, and the freshly laid cells already have
    // their station form afterwards.
    EXPECT_EQ(r.booked, station_price(m) + r.land + r.rail_price);
    EXPECT_EQ(m.state.cash, cash - r.booked);
    EXPECT_EQ(m.piece(track_x, 20), StationMap::station_track(0x43));

    // A row that is already there needs no drag.
    StationMap n;
    n.row(track_x, 20, 3, 0x43);
    const StationResult plain = station_tool(n.network, n.state, request, false, true);
    EXPECT_TRUE(plain.succeeded());
    EXPECT_EQ(plain.rail_cells, 0);
}

TEST(StationStage, CodesFollowTheStageWord) {
    StationMap m;
    ASSERT_EQ(m.station(), 0);
    struct Step {
        int kind;
        int code;
        std::uint16_t word;
    };
    // The steps share one station, so their order matters. Kind 2 expands with codes 3 and 4, kind
    // 3 reduces with 5 and 6. One step too many gives -23 or -24 and leaves the word as it was.
    const Step steps[] = {
        {2, 3, StationMap::first_stage},
        {2, 4, StationMap::second_stage},
        {2, -23, StationMap::second_stage},
        {3, 5, StationMap::first_stage},
        {3, 6, 1},
        {3, -24, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        EXPECT_EQ(station_stage(m.network, 0, s.kind, 3), s.code);
        EXPECT_EQ(stage_word(m.network, 0), s.word);
    }
    // Expanded once more, the rows are stamped again: the building row keeps its pieces, with the
    // special column's variant, row 3 is a platform and row 5 the track a reduction gave back.
    ASSERT_EQ(station_stage(m.network, 0, 2, 3), 3);
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t piece = StationMap::building[static_cast<std::size_t>(i)];
        // The middle cell of the building row uses the piece two below its plain one, and the
        // track cell beside it uses the station form plus one.
        EXPECT_EQ(m.network.layers.catalogue_byte(10, 20 + i, 3), i == 2 ? piece - 2 : piece) << i;
    }
    EXPECT_EQ(m.piece(track_x, 22), StationMap::station_track(0x43) + 1);
    EXPECT_EQ(m.network.layers.catalogue_byte(13, 20, 3), StationMap::platform);
    EXPECT_EQ(m.piece(12, 20), StationMap::station_track(0x43));
    // A reduction gives the outer rows back as plain track.
    EXPECT_EQ(m.piece(15, 20), 0x43);
}

TEST(StationStage, PricesAndBookings) {
    StationMap m;
    ASSERT_EQ(m.station(), 0);
    const int d = divisor(m);
    const auto cash = m.state.cash;
    // The land value is read before the expansion, from the station as it stands when the price is
    // worked out.
    const int land = station_land_value(m.network, 0);
    const ActionResult expand = apply_station_stage(m.network, m.state, 0, true, 3, false);
    EXPECT_EQ(expand.refusal, Refusal::none);
    EXPECT_EQ(expand.amount, (400000 + land) / d);
    const ActionResult reduce = apply_station_stage(m.network, m.state, 0, false, 3, false);
    EXPECT_EQ(reduce.refusal, Refusal::none);
    // Reducing costs a fifth of the basic expansion price, 80000 against 400000, and no land. It
    // is a charge and not a refund, so both amounts come off the cash.
    EXPECT_EQ(reduce.amount, 80000 / d);
    EXPECT_EQ(m.state.cash, cash - expand.amount - reduce.amount);
    // Nothing left to reduce, and a free record is no station.
    EXPECT_EQ(apply_station_stage(m.network, m.state, 0, false, 3, false).refusal, Refusal::stage_refused);
    EXPECT_EQ(apply_station_stage(m.network, m.state, 1, true, 3, false).refusal, Refusal::invalid);
    EXPECT_EQ(apply_station_stage(m.network, m.state, 60, true, 3, false).refusal, Refusal::invalid);
    m.state.cash = 0;
    EXPECT_EQ(apply_station_stage(m.network, m.state, 0, true, 3, false).refusal, Refusal::cannot_afford);
    // The last argument makes the stage free, so it passes with the same empty cash that was just
    // refused.
    EXPECT_EQ(apply_station_stage(m.network, m.state, 0, true, 3, true).refusal, Refusal::none);
}

TEST(StationStage, LargerCountryStationExpandsOnceToItsOwnWord) {
    for (const bool larger : {false, true}) {
        SCOPED_TRACE(larger ? "larger country stations" : "original");
        StationMap m;
        m.network.rules.tweak_larger_country_station = larger;
        ASSERT_EQ(m.station(), 0);
        EXPECT_EQ(station_stage(m.network, 0, 2, 3), 3);
        EXPECT_EQ(stage_word(m.network, 0), larger ? country_stage_word : StationMap::first_stage);
        // The word 53 of a small station is final, with the option or without.
        m.network.rules.tweak_larger_country_station = false;
        // After the larger expansion the word itself blocks a second one with -23, while an
        // ordinary station goes on to its second stage with code 4.
        EXPECT_EQ(station_stage(m.network, 0, 2, 3), larger ? -23 : 4);
    }
}

TEST(StationStage, ModernRefusesUnsuitableRowsBeforeAnyCellChanges) {
    for (const bool modern : {false, true}) {
        SCOPED_TRACE(modern ? "modern" : "classic");
        StationMap m;
        m.network.rules.modern = modern;
        ASSERT_EQ(m.station(), 0);
        // Ground that takes only pillars: the station's own rows would stand there, its new rows not.
        m.network.layers.set_cell_sprite(14, 22, 3, StationMap::pillars_only);
        const Network before = m.network;
        // Column 14 is row 4 of the first expansion, counted from the building on column 10. The
        // modern check looks at the new rows beforehand, so not even row 3 is stamped; classic
        // mode expands regardless.
        const int code = station_stage(m.network, 0, 2, 3);
        if (modern) {
            EXPECT_EQ(code, -21);
            vlm::test::expect_same_network(m.network, before);
        } else {
            EXPECT_EQ(code, 3);
        }
    }
}

TEST(StationStage, ModernRefusesRowsOffTheMap) {
    StationMap m;
    m.network.rules.modern = true;
    // With the building on column 124, row 3 still fits on 127, but row 4 would be 128, one past
    // the edge.
    ASSERT_EQ(m.station(124, 20), 0);
    EXPECT_EQ(station_stage(m.network, 0, 2, 3), -21);
    EXPECT_EQ(stage_word(m.network, 0), 1);
}

TEST(StationStage, TakenCellsRefuseTheRebuildAndKeepTheWord) {
    StationMap m;
    ASSERT_EQ(m.station(), 0);
    // A piece on row 4 of the expansion blocks it. The station's own rows must survive the refused
    // rebuild unchanged.
    m.put(14, 22, 0x41);
    const Network before = m.network;
    EXPECT_EQ(station_stage(m.network, 0, 2, 3), -21);
    vlm::test::expect_same_network(m.network, before);
    // The same failure reaches the caller of the paid function as rebuild_failed, distinct from
    // stage_refused for a station with no stage left.
    EXPECT_EQ(apply_station_stage(m.network, m.state, 0, true, 3, false).refusal, Refusal::rebuild_failed);
}

TEST(StationStage, FootprintOfTheTypes) {
    // The first number counts cells along y and the second along x: type 0 covers five rows of one
    // column. Types 1 and 2 lie the other way round.
    EXPECT_EQ(footprint(0), (Footprint{5, 1}));
    EXPECT_EQ(footprint(1), (Footprint{1, 5}));
    EXPECT_EQ(footprint(2), (Footprint{1, 5}));
    EXPECT_EQ(footprint(3), (Footprint{5, 1}));
    EXPECT_EQ(footprint(7), (Footprint{5, 1}));
}

TEST(StationTrack, StopTestReadsTheTrackFieldBothWays) {
    // Expanded once, row 3 is a platform: the original's shifted word still counts it as track.
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "original");
        StationMap m;
        m.network.rules.fix_transport_station_track_field = fixed;
        ASSERT_EQ(m.station(), 0);
        ASSERT_EQ(station_stage(m.network, 0, 2, 3), 3);
        // Column 12 is a track row after the expansion, so both settings find record 0 there. The
        // platform on column 13 tells them apart: the rule turns its answer from 0 into -1.
        EXPECT_EQ(m.network.station_record_at(Car{12, record_y, 3}), 0);
        EXPECT_EQ(m.network.station_record_at(Car{13, record_y, 3}), fixed ? -1 : 0);
    }
}

TEST(StationStage, ShaftOfAnUndergroundPiece) {
    StationMap m;
    const Cell c{40, 40};
    m.network.layers.set_cell_sprite(c.x, c.y, 1, 205);
    // The shaft fills the levels above the piece up to the ground: from level 1 it marks levels 2
    // and 3, with a different picture on each.
    mark_shaft(m.network, c, 1, false);
    EXPECT_EQ(m.network.layers.catalogue_byte(c.x, c.y, 2), 31);
    EXPECT_EQ(m.network.layers.catalogue_byte(c.x, c.y, 3), 30);
    // Clearing does not leave one common value: level 2 goes back to 54 below the ground, and
    // level 3 to 1 on the surface.
    mark_shaft(m.network, c, 1, true);
    EXPECT_EQ(m.network.layers.catalogue_byte(c.x, c.y, 2), 54);
    EXPECT_EQ(m.network.layers.catalogue_byte(c.x, c.y, 3), 1);
}
