/*
 * Checks the overlay grid functions, MapOverlay's state, the icons and the legend box on
 * hand-filled Network tables, without a running game. The largest test computes six grids from one
 * fixture, passes the same fixture as JSON to a Python model and compares the levels as hex text.
 * The helpers below either fill the tables or serialise them, so a change to the fixture has to
 * reach the JSON too. A grid is 128 by 128 levels stored row by row, cell (x, y) at y * 128 + x,
 * and most sources mark it in blocks of 8 by 8 cells.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include <vlm/app/map_overlay.hpp>
#include <vlm/sim/city/land.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm;
using app::MapOverlay;
using render::OverlayGrid;
using render::OverlayKind;
using sim::transport::Network;

// clang-format off
constexpr int step_dy[8]      = {-2, -1, 0, 1, 2,  1,  0, -1};
// The first index is the parity that set_steps writes, the second the direction. Direction 1 goes
// one row up for both parities, but stays in its column for parity 0 and moves one column right
// for parity 1.
constexpr int step_dx[2][8]   = {{0, 0, 1, 0, 0, -1, -1, -1},
                                 {0, 1, 1, 1, 0,  0, -1,  0}};
// clang-format on

void set_steps(Network& network) {
    // The tables hold 16-bit values, so a step of -1 is stored as 0xFFFF. Each parity's column
    // steps start 18 bytes after the last one's, room for nine entries of which eight are written:
    // parity 1 runs from 692 to 707, clear of the row steps at 710.
    for (std::uint32_t d = 0; d < 8; ++d) {
        network.tables.set_u16(710 + 2 * d, static_cast<std::uint16_t>(step_dy[d]));
        for (std::uint32_t parity = 0; parity < 2; ++parity)
            network.tables.set_u16(674 + 18 * parity + 2 * d, static_cast<std::uint16_t>(step_dx[parity][d]));
    }
}

// Fills only the columns these tests depend on; the others keep what the table already holds.
void set_row(sim::transport::RecordTable& table, std::uint64_t row, std::uint8_t x, std::uint8_t y, std::uint8_t col3,
             std::uint8_t stage58 = 0, std::uint8_t stage59 = 0) {
    table.set_byte(row, 0, x);
    table.set_byte(row, 1, y);
    table.set_byte(row, 3, col3);
    // The two stage columns exist only in tables at least 60 columns wide, so the same helper also
    // serves a narrower one.
    if (table.width > 59) {
        table.set_byte(row, 58, stage58);
        table.set_byte(row, 59, stage59);
    }
}

// Two digits per cell give 32768 characters in storage order, so a differing character at position
// p belongs to cell p / 2.
std::string hex(const OverlayGrid& grid) {
    std::string out;
    out.reserve(grid.levels.size() * 2);
    for (const std::uint8_t b : grid.levels)
        out += fmt::format("{:02x}", b);
    return out;
}

// Builds a JSON array. A length above 1 means that something follows the bracket and a comma is
// due. fmt writes a std::uint8_t as a number, so byte arrays need no cast.
template <typename T>
std::string list(const T& values) {
    std::string out = "[";
    for (const auto& v : values)
        out += fmt::format("{}{}", out.size() > 1 ? "," : "", v);
    return out + "]";
}

// The land value classes, the block demand and the car cells in the JSON come from the simulation
// itself. The comparison therefore covers how they become levels, not how the simulation arrives
// at them.
TEST(MapOverlay, GridsAgreeWithTheModel) {
    Network network;
    set_steps(network);
    const std::string noise = test::random_bytes(512, 7);
    for (std::size_t i = 0; i < 256; ++i) {
        network.city_inputs.planes[0][i] = static_cast<std::uint8_t>(noise[i]);
        network.city_inputs.planes[1][i] = static_cast<std::uint8_t>(noise[256 + i]);
    }
    // Platforms of every kind of segment, a station at the map's edge and a gap in the table.
    set_row(network.stations, 0, 20, 30, 2, 0x0F, 0x07);
    set_row(network.stations, 1, 60, 61, 4, 0x03, 0);
    // Row 2 stays unset as the gap. This station at (130, 140) lies past the last cell and is
    // expected at (127, 127) below.
    set_row(network.stations, 3, 130, 140, 1, 0, 0);
    set_row(network.stations, 4, 90, 10, 6, 0x2D, 0x01);
    set_row(network.bus_stops, 0, 100, 100, 3);
    set_row(network.bus_stops, 5, 3, 127, 7);
    auto vehicle = [&](unsigned slot, std::uint8_t flags, std::uint8_t cars) {
        // The JSON lists only slots with a nonzero model, so a vehicle without one would never
        // reach the Python side.
        network.vehicles[slot].model = 1;
        network.vehicles[slot].flags = flags;
        network.vehicles[slot].car_count = cars;
    };
    vehicle(2, 0x01, 5);  // a train on the map: reach 2
    vehicle(35, 0x01, 5); // a bus does not count
    vehicle(51, 0x21, 5); // nor a train with goods
    // Piles of material: rows of the track catalogue that some cells use.
    auto& layers = network.layers;
    // Row 0 stays blank, and the piles go to rows 1 to 3. Entries that the initialisers leave out
    // are zero.
    layers.track_rows.fill(0);
    const std::uint8_t piles[][12] = {{251, 252}, {254, 254, 250, 255}, {253, 253, 253, 253}};
    for (std::size_t r = 0; r < 3; ++r)
        std::copy_n(piles[r], 12, &layers.track_rows[(r + 1) * 12]);
    // The largest product is 299 * 53 = 15847, below 16384, so the 300 cells are all different and
    // each of the three rows gets 100 of them.
    for (int i = 0; i < 300; ++i)
        layers.mr[static_cast<std::size_t>(i * 53 % 16384)] = static_cast<std::uint16_t>(1 + i % 3);
    sim::city::City city;
    auto& subsidiaries = city.state.subsidiaries;
    subsidiaries.count[0] = 3;
    subsidiaries.x[0] = 5, subsidiaries.y[0] = 6;
    // An x of 200 is off the map, which is why only two of the three factories are expected in the
    // grid.
    subsidiaries.x[1] = 200, subsidiaries.y[1] = 6;
    subsidiaries.x[2] = 127, subsidiaries.y[2] = 127;
    sim::GameState state;
    state.hour = 8;
    // The demand factors of that hour, one of them negative, so that some blocks have none.
    constexpr std::uint32_t demand_e = 14686, demand_f = 14710;
    // Each factor table has one byte per hour, the second starting 24 bytes after the first, so
    // hour 8 is at offset 8 in both. 0xFE is -2 as a signed byte.
    network.tables.set_u8(demand_e + 8, 3);
    network.tables.set_u8(demand_f + 8, 0xFE);

    // The order has to match kinds[] and the model's output lines. Grids 3 and 4 are both
    // catchments: the first of all stations, the second of station row 4 alone, which the JSON
    // names as "one".
    OverlayGrid grids[6];
    app::compute_land_value(network, grids[0]);
    app::compute_population(network, grids[1]);
    app::compute_demand(network, state, grids[2]);
    app::compute_catchment(network, std::nullopt, grids[3]);
    app::compute_catchment(network, app::StationRef{0, 4}, grids[4]);
    app::compute_material(network, &city, grids[5]);

    // Classes go cell by cell in the grid's own order. Demand has one value per block, taken at
    // its upper left cell: block 17 is read at (8, 8). The cast keeps negative demand negative in
    // the JSON.
    std::vector<int> classes, demand;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            classes.push_back(sim::city::cell_land_value(network, x, y));
    for (int b = 0; b < 256; ++b)
        demand.push_back(static_cast<std::int16_t>(network.cell_demand(state, b % 16 * 8, b / 16 * 8)));
    // These strings stay open here, and the format string below adds their closing brackets.
    std::string stations = "[", stops = "[", vehicles = "[", tracks;
    for (std::uint64_t r = 0; r < network.stations.rows; ++r)
        stations +=
            fmt::format("{}[{},{},{},{},{}]", r ? "," : "", network.stations.byte(r, 0), network.stations.byte(r, 1),
                        network.stations.byte(r, 3), network.stations.byte(r, 58), network.stations.byte(r, 59));
    for (std::uint64_t r = 0; r < network.bus_stops.rows; ++r)
        stops += fmt::format("{}[{},{},{}]", r ? "," : "", network.bus_stops.byte(r, 0), network.bus_stops.byte(r, 1),
                             network.bus_stops.byte(r, 3));
    // Empty slots are skipped, so the comma depends on the text so far and not on the slot number.
    // The slot is written out because it no longer follows from the position.
    for (unsigned s = 0; s < Network::vehicle_count; ++s)
        if (network.vehicles[s].model)
            vehicles += fmt::format("{}[{},{},{}]", vehicles.size() > 1 ? "," : "", s, network.vehicles[s].flags,
                                    network.vehicles[s].car_cells());
    // Twelve bytes per cell make 393216 hex digits, in the order y, x, layer.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            for (int l = 0; l < 12; ++l)
                tracks += fmt::format("{:02x}", layers.track_byte(x, y, l));
    const std::string input = fmt::format(
        R"({{"dx":[{},{}],"dy":{},"classes":{},"planes":[{},{}],"demand":{},"stations":{}],"stops":{}],)"
        R"("vehicles":{}],"masked":{},"one":4,"tracks":"{}","factories":{{"first":0,"count":3,"x":{},"y":{}}}}})",
        list(step_dx[0]), list(step_dx[1]), list(step_dy), list(classes), list(network.city_inputs.planes[0]),
        list(network.city_inputs.planes[1]), list(demand), stations, stops, vehicles,
        network.rules.fix_transport_station_track_field ? "true" : "false", tracks, list(subsidiaries.x),
        list(subsidiaries.y));
    const test::ToolResult model = test::run_tool({"python3", VLM_SOURCE_ROOT "tests/app/overlay_model.py"}, {}, input);
    // A failed run stops the test here with the tool's error text, and the line count is checked
    // before lines[i] is indexed.
    ASSERT_EQ(model.exit_code, 0) << model.err;
    const auto lines = test::lines_of(model.out);
    ASSERT_EQ(lines.size(), 6u);
    const OverlayKind kinds[] = {OverlayKind::land_value,       OverlayKind::population_density,
                                 OverlayKind::passenger_demand, OverlayKind::catchment,
                                 OverlayKind::catchment,        OverlayKind::material};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(grids[i].kind, kinds[i]);
        EXPECT_EQ(hex(grids[i]), lines[i]) << "grid " << i;
    }
    // Two blank grids would also agree, so the first three must hold some level above 1.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_GT(std::count_if(grids[i].levels.begin(), grids[i].levels.end(), [](auto v) { return v > 1; }), 0) << i;
    // The fixture reaches what it is meant to: freight only around one station, the edge station
    // marked at the last cell, a factory off the map left out.
    EXPECT_EQ(std::count(grids[3].levels.begin(), grids[3].levels.end(), 3), 0);
    EXPECT_GT(std::count(grids[4].levels.begin(), grids[4].levels.end(), 3), 0);
    EXPECT_EQ(grids[3].levels[127 * 128 + 127], 6);
    EXPECT_EQ(grids[5].levels[6 * 128 + 5], 6);
    EXPECT_EQ(std::count(grids[5].levels.begin(), grids[5].levels.end(), 6), 2);
    EXPECT_GT(std::count(grids[5].levels.begin(), grids[5].levels.end(), 5), 0);
    EXPECT_GT(std::count(grids[5].levels.begin(), grids[5].levels.end(), 2), 0);
}

// None of the references names a filled row: rows 1 and 60 were not set, kind 1 has no rows set at
// all, and 7 is no kind used elsewhere here. Each must leave all 16384 cells at 0.
TEST(MapOverlay, MarksNothingForAStationThatIsNotThere) {
    Network network;
    set_steps(network);
    set_row(network.stations, 0, 20, 30, 2);
    for (const app::StationRef ref : {app::StationRef{0, 1}, app::StationRef{0, 60}, app::StationRef{1, 0},
                                      app::StationRef{1, 40}, app::StationRef{7, 99}}) {
        OverlayGrid grid;
        app::compute_catchment(network, ref, grid);
        EXPECT_EQ(std::count(grid.levels.begin(), grid.levels.end(), 0), 16384) << int(ref.kind) << " " << ref.index;
    }
    // An empty platform marks the block in front of the station.
    OverlayGrid grid;
    app::compute_catchment(network, std::nullopt, grid);
    // The station's own cell takes 6 over the block's 5, so the block of 64 cells has 63 left at
    // 5.
    EXPECT_EQ(grid.levels[30 * 128 + 20], 6);
    EXPECT_EQ(grid.levels[30 * 128 + 21], 5);
    EXPECT_EQ(std::count(grid.levels.begin(), grid.levels.end(), 5), 63);
}

TEST(MapOverlay, CyclesKindsAndDrawsOnlyAValidGrid) {
    test::LogCapture capture;
    MapOverlay overlay;
    EXPECT_EQ(overlay.cycle(), OverlayKind::land_value);
    EXPECT_EQ(capture.lines_with("map overlay: land_value").size(), 1u);
    // One step came before and four follow, which reaches the fifth and last kind; the next step
    // wraps to none.
    for (int i = 0; i < 4; ++i)
        overlay.cycle();
    EXPECT_EQ(overlay.kind, OverlayKind::material);
    EXPECT_EQ(overlay.cycle(), OverlayKind::none);

    render::Framebuffer8 framebuffer(render::Size{64, 64});
    std::array<std::uint8_t, 768> palette{};
    std::vector<std::uint8_t> heights(16384, 0);
    // Set by hand to show that a valid flag alone draws nothing while the kind is none.
    overlay.valid = true;
    EXPECT_EQ(overlay.draw(framebuffer, {}, heights, palette), 0u); // off
    overlay.set_kind(OverlayKind::catchment);
    // Changing the kind drops the old grid's validity, so levels of one kind are never drawn as
    // another. Setting the same kind again, as below, keeps it.
    EXPECT_FALSE(overlay.valid);
    EXPECT_EQ(overlay.draw(framebuffer, {}, heights, palette), 0u); // not computed
    overlay.valid = true;
    overlay.set_kind(OverlayKind::catchment);
    EXPECT_TRUE(overlay.valid);
}

TEST(MapOverlay, NamesIconsAndLevels) {
    EXPECT_EQ(app::overlay_kind_name(OverlayKind::population_density), "population");
    // A value past the last kind falls back to the last name, and an icon variant past the known
    // ones, as 7 below, to variant 0.
    EXPECT_EQ(app::overlay_kind_name(static_cast<OverlayKind>(9)), "material");
    EXPECT_EQ(app::overlay_title(OverlayKind::population_density, false), "BEVÖLKERUNGSDICHTE");
    EXPECT_EQ(app::overlay_title(OverlayKind::none, true), "OFF");
    EXPECT_EQ(app::overlay_icon(OverlayKind::land_value, 1)[1], "...###..");
    EXPECT_EQ(app::overlay_icon(OverlayKind::land_value, 2)[5], "..####..");
    EXPECT_EQ(app::overlay_icon(OverlayKind::land_value, 0)[1], ".##..#.#");
    EXPECT_EQ(app::overlay_icon(OverlayKind::land_value, 7)[1], ".##..#.#");
    for (int kind = 1; kind <= 5; ++kind) {
        const auto icon = app::overlay_icon(static_cast<OverlayKind>(kind), 0);
        // Five letters, one for each level, share the eight pixels of this row.
        EXPECT_EQ(icon[6], "aabbcdde");
        for (const auto row : icon)
            EXPECT_EQ(row.size(), 8u);
    }
    for (const auto row : app::overlay_icon(OverlayKind::none, 0))
        EXPECT_TRUE(row.empty());

    struct Level {
        std::uint32_t value, maximum, level;
    };
    // Zero stays 0 and a zero maximum gives 0 without dividing. Any other value gets at least 1,
    // values above the maximum count as the maximum, and a maximum of 1 gives level 1, not 5.
    for (const Level l : {Level{8, 8, 5}, {4, 8, 2}, {1, 1, 1}, {7, 1, 1}, {0, 5, 0}, {5, 0, 0}, {3, 8, 2}, {9, 8, 5}})
        EXPECT_EQ(render::overlay_level(l.value, l.maximum), l.level) << l.value << "/" << l.maximum;

    std::array<std::uint8_t, 768> palette{};
    // Entries 4 (10, 0, 0) and 9 (0, 10, 0) lie equally far from (5, 5, 0).
    palette.fill(255);
    palette[3 * 4] = 10, palette[3 * 4 + 1] = 0, palette[3 * 4 + 2] = 0;
    palette[3 * 9] = 0, palette[3 * 9 + 1] = 10, palette[3 * 9 + 2] = 0;
    // Both entries have a squared distance of 25 + 25 = 50, and the lower index wins. The white
    // entries are far behind.
    EXPECT_EQ(app::nearest_palette_index(palette, render::Rgb{5, 5, 0}), 4);

    // A letter takes 6 pixels and a blank 3: 6 + 3 + 6.
    EXPECT_EQ(app::legend_text_width("A B"), 15);
    OverlayGrid grid;
    app::raise_block(grid, 128, 0, 5);
    app::raise_block(grid, -1, 0, 5);
    EXPECT_EQ(std::count(grid.levels.begin(), grid.levels.end(), 0), 16384);
    // Any cell of a block selects all of it: (9, 9) raises the cells from (8, 8) to (15, 15). The
    // later 2 falls in the same block and must not lower the 3.
    app::raise_block(grid, 9, 9, 3);
    app::raise_block(grid, 10, 10, 2);
    EXPECT_EQ(grid.levels[8 * 128 + 8], 3);
    EXPECT_EQ(std::count(grid.levels.begin(), grid.levels.end(), 3), 64);
    // Blocks are numbered 16 to a row, so 255 is column 15 of row 15 and covers (120, 120) to
    // (127, 127).
    app::fill_block(grid, 255, 4);
    EXPECT_EQ(grid.levels[127 * 128 + 127], 4);
    EXPECT_EQ(grid.levels[120 * 128 + 120], 4);
}

TEST(MapOverlay, LegendBoxes) {
    // A font of blank glyphs: the box and its swatches are what the test reads.
    const formats::BitmapFont font("ASC08S.M08", formats::FontVariant::small, 8, std::vector<std::uint8_t>(256 * 8, 0));
    std::array<std::uint8_t, 768> palette{};
    // Entry n becomes the grey (n, n, n).
    for (std::size_t i = 0; i < 768; ++i)
        palette[i] = static_cast<std::uint8_t>(i / 3);
    render::Framebuffer8 framebuffer(render::Size{320, 200});
    ui::Canvas canvas(framebuffer);
    const auto measure = [&](OverlayKind kind, bool english, bool single) {
        return app::draw_overlay_legend(canvas, font, palette, {}, kind, english, single, true);
    };
    // Each catchment entry takes ten rows. The single station's box has a third entry, for level
    // 3, and is therefore 56 high and not 46.
    EXPECT_EQ(measure(OverlayKind::catchment, false, true).height, 56);
    EXPECT_EQ(measure(OverlayKind::catchment, true, false).height, 46);
    for (const auto kind : {OverlayKind::land_value, OverlayKind::population_density, OverlayKind::passenger_demand,
                            OverlayKind::material})
        for (const bool english : {false, true})
            EXPECT_GE(measure(kind, english, false).width, 98);
    // German "PREISKLASSE PRO FELD, RELATIV": 26 letters and 3 blanks.
    EXPECT_EQ(measure(OverlayKind::land_value, false, false), (render::Size{26 * 6 + 3 * 3 + 8, 46}));
    EXPECT_EQ(measure(OverlayKind::material, true, false).height, 56);
    EXPECT_EQ(app::overlay_legend(OverlayKind::none, false, false), (app::OverlayLegend{"AUS", "", "", "", {}}));

    const render::Size size =
        app::draw_overlay_legend(canvas, font, palette, {10, 20}, OverlayKind::catchment, true, true, false);
    EXPECT_EQ(framebuffer.at({10, 20}), 187);
    EXPECT_EQ(framebuffer.at({10 + size.width - 1, 20 + size.height - 1}), 187);
    EXPECT_EQ(framebuffer.at({11, 21}), 15);
    // The box ends at x = 10 + width - 1, so the next column still has the framebuffer's 0.
    EXPECT_EQ(framebuffer.at({10 + size.width, 20}), 0);
    // The entry swatches take the legend colours of values 3, 5 and 6.
    for (const auto& [value, top] : {std::pair{3, 24}, {5, 34}, {6, 44}})
        EXPECT_EQ(framebuffer.at({14, 20 + top}),
                  app::nearest_palette_index(palette, render::overlay_colour(OverlayKind::catchment, value)));
}

} // namespace
