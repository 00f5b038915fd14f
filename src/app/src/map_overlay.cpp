/*
 * Colours the map by land value, population, passenger demand, station catchment or material.
 * refresh fills a grid with one level per map cell, at most once for each game hour, kind and
 * station, and draw lays the valid grid over the framebuffer. The compute functions clear the grid
 * and then write levels cell by cell or in blocks of 8x8 cells, relative to the map's maximum or
 * as fixed marks. The legend is built as text first, then measured and drawn with colours for
 * those same levels.
 */
#include <vlm/app/map_overlay.hpp>

#include <algorithm>

#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/palette_match.hpp>
#include <vlm/sim/city/land.hpp>

namespace vlm::app {

using render::OverlayGrid;
using render::OverlayKind;
using sim::transport::Network;

namespace {

// The map is 128 cells square, which makes 16 by 16 blocks of 8 cells, numbered 0 to 255 row by
// row.
constexpr int side = 128;
constexpr std::size_t kinds = 6;

// A value past the table falls back to the last row, material, which is also where the default
// branches of refresh and overlay_icon lead.
std::size_t kind_row(OverlayKind kind) {
    return std::min<std::size_t>(static_cast<std::size_t>(kind), kinds - 1);
}

// The rows of kind_names stand in the order of the OverlayKind values, because kind_row uses the
// value itself as index.
struct KindNames {
    std::string_view log, german, english;
};

// clang-format off
constexpr std::array<KindNames, kinds> kind_names = {{
    {"none",       "AUS",                "OFF"},
    {"land_value", "BODENWERT",          "LAND VALUE"},
    {"population", "BEVÖLKERUNGSDICHTE", "POPULATION DENSITY"},
    {"demand",     "FAHRGASTNACHFRAGE",  "PASSENGER DEMAND"},
    {"catchment",  "EINZUGSGEBIET",      "CATCHMENT"},
    {"material",   "MATERIAL",           "MATERIAL"},
}};

using Icon = std::array<std::string_view, 7>;
// The shared last row of the icons. Each icon row is 8 characters wide, one character per pixel
// position.
constexpr std::string_view icon_foot = "aabbcdde";
constexpr Icon icon_dm         = {"........", ".##..#.#", ".#.#.###", ".#.#.#.#", ".#.#.#.#", ".##..#.#", icon_foot};
constexpr Icon icon_dollar     = {"........", "...###..", "..#.#...", "...###..", "....#.#.", "...###..", icon_foot};
constexpr Icon icon_pound      = {"........", "...##...", "..#.....", "..###...", "..#.....", "..####..", icon_foot};
constexpr Icon icon_population = {"........", ".....###", ".....#Y#", "####.###", "#YY#.#Y#", "####.###", icon_foot};
constexpr Icon icon_demand     = {"........", ".#...#..", "###.###.", ".#...#..", "#.#.#.#.", "########", icon_foot};
constexpr Icon icon_catchment  = {"........", "...###..", "..#...#.", "..#.BC#.", "..#...#.", "...###..", icon_foot};
constexpr Icon icon_material   = {"........", "........", "...##...", "..#OO#..", ".#OOOO#.", "########", icon_foot};
// clang-format on

void reset(OverlayGrid& grid, OverlayKind kind) {
    // Clearing is needed before marks are set, since raise_cell only ever increases a level and
    // would keep those of the previous computation.
    grid.kind = kind;
    grid.levels.fill(0);
}

std::uint8_t level(std::uint32_t value, std::uint32_t maximum) {
    return static_cast<std::uint8_t>(render::overlay_level(value, maximum));
}

// Keeps the higher level, so overlapping areas give the same result in whatever order stations are
// visited. The index is not checked here; callers keep x and y within the map.
void raise_cell(OverlayGrid& grid, int x, int y, std::uint8_t value) {
    std::uint8_t& cell = grid.levels[static_cast<std::size_t>(y * side + x)];
    cell = std::max(cell, value);
}

/// The station's own cell; coordinates past the map are held at its last row and column.
void mark_cell(OverlayGrid& grid, int x, int y) {
    grid.levels[static_cast<std::size_t>(std::min(y, side - 1) * side + std::min(x, side - 1))] = 6;
}

bool is_train_slot(std::size_t slot) {
    return slot < Network::first_bus || slot == 50 || slot == 51;
}

/// A bus stop: the block in front of it and its own cell.
void mark_bus_stop(const Network& network, std::uint64_t row, OverlayGrid& grid) {
    const auto& table = network.bus_stops;
    const int x = table.byte(row, 0), y = table.byte(row, 1);
    // The low three bits of byte 3 are one of eight directions; the block served is that of the
    // neighbouring cell, which can differ from the stop's own block.
    const auto front = sim::transport::step_cell(network.tables, x, y, table.byte(row, 3) & 7);
    raise_block(grid, front.x, front.y, 5);
    mark_cell(grid, x, y);
}

// Marks level 5 in the blocks that trains along the platform reach, 6 on the station's own cell
// and, if freight is set, 3 in a square around the cell in front.
void mark_station(const Network& network, std::uint64_t row, int reach, bool freight, OverlayGrid& grid) {
    const auto& table = network.stations;
    const int x = table.byte(row, 0), y = table.byte(row, 1);
    const int d = table.byte(row, 3) & 7;
    const auto front = sim::transport::step_cell(network.tables, x, y, d);
    if (freight) {
        constexpr int radius = 18;
        // The square is 37 cells wide and is cut at the map's edge: with front.x 5 it covers
        // columns 0 to 23.
        for (int cy = std::max(0, front.y - radius); cy <= std::min(side - 1, front.y + radius); ++cy)
            for (int cx = std::max(0, front.x - radius); cx <= std::min(side - 1, front.x + radius); ++cx)
                raise_cell(grid, cx, cy, 3);
    }
    // The platform segments as the network reads them: a field of 0 ends the platform, 3 is track
    // without a platform.
    const bool masked = network.rules.fix_transport_station_track_field;
    // Stays false if no segment has a platform; the block in front is then marked, so the station
    // still shows a catchment.
    bool marked = false;
    sim::transport::Cell at{x, y};
    for (unsigned i = 0; i < 7; ++i) {
        const auto segment = sim::transport::step_cell(network.tables, at.x, at.y, d);
        const std::uint8_t stage = table.byte(row, 58 + i / 4);
        // Masked, four segments share a byte with two bits each: segment 5 is in byte 59, shifted
        // by 2. Otherwise the byte is shifted by i & 3 and not masked, so the field can exceed 3.
        // A stage of 0x06 gives segment 1 the field 1 in the first case and 3 in the second.
        const int field = masked ? (stage >> (2 * (i & 3))) & 3 : stage >> (i & 3);
        if (field == 0) break;
        if (field != 3) {
            // Walks from the segment along the track both ways, d + 4 being the opposite
            // direction. With a reach of 3 and a segment at x 40 on a track along x, cells 37 to
            // 43 are visited, which raises the blocks from 32 and from 40. Cells beyond the map
            // are ignored by raise_block.
            for (const int dir : {d, (d + 4) & 7}) {
                sim::transport::Cell c = segment;
                for (int n = 0; n <= reach; ++n) {
                    raise_block(grid, c.x, c.y, 5);
                    c = sim::transport::step_cell(network.tables, c.x, c.y, dir);
                }
            }
            marked = true;
        }
        // Moves on even over track without a platform, so a platform can continue behind it.
        at = segment;
    }
    if (!marked) raise_block(grid, front.x, front.y, 5);
    mark_cell(grid, x, y);
}

} // namespace

// Marks the grid as stale but does not recompute it; until the next refresh draw paints nothing,
// so old levels never appear under the new kind.
void MapOverlay::set_kind(OverlayKind next) {
    if (next == kind) return;
    kind = next;
    valid = false;
}

OverlayKind MapOverlay::cycle() noexcept {
    // Steps through the kinds and wraps from the last, 5, to 0, which is off.
    set_kind(static_cast<OverlayKind>((static_cast<unsigned>(kind) + 1) % kinds));
    VLM_LOG("app", info, "map overlay: {}", overlay_kind_name(kind));
    return kind;
}

// Packs serial, year, month, day and hour into separate bit ranges. Serial 1, year 95, month 3,
// day 7, hour 12 gives 0x1005F03070C. Changes within an hour leave the stamp alone, so they show
// with the next hour.
std::uint64_t MapOverlay::stamp_of(const GameSession& session) {
    const sim::GameState& s = session.simulation().state;
    return (session.serial() << 40) ^ (std::uint64_t{s.year} << 24) ^ (std::uint64_t{s.month} << 16) ^
           (std::uint64_t{s.day} << 8) ^ std::uint64_t{s.hour};
}

// Returns true if the grid was replaced, by computing it or by copying it from another overlay,
// and false if it is still current or the overlay is off.
bool MapOverlay::refresh(const GameSession& session, std::optional<StationRef> at, const MapOverlay* other) {
    if (kind == OverlayKind::none) return false;
    // Only the catchment depends on a station. Dropping it for the other kinds keeps a change of
    // station from forcing a new computation.
    if (kind != OverlayKind::catchment) at.reset();
    const std::uint64_t now = stamp_of(session);
    if (valid && stamp == now && station == at) return false;
    // The copy is allowed only if kind, stamp and station all agree; it spares the computation and
    // does not count in refreshes.
    if (other && other != this && other->valid && other->kind == kind && other->stamp == now && other->station == at) {
        grid = other->grid;
        valid = true;
        stamp = now;
        station = at;
        single_station = at.has_value();
        return true;
    }
    VLM_LOG_SCOPE("MapOverlay::refresh", "kind={} stamp={:#x} station={}", overlay_kind_name(kind), now,
                  at ? static_cast<std::int64_t>(at->index) : std::int64_t{-1});
    grid.kind = kind;
    if (const Network* network = session.network()) {
        switch (kind) {
        case OverlayKind::land_value:
            compute_land_value(*network, grid);
            break;
        case OverlayKind::population_density:
            compute_population(*network, grid);
            break;
        case OverlayKind::passenger_demand:
            compute_demand(*network, session.simulation().state, grid);
            break;
        case OverlayKind::catchment:
            compute_catchment(*network, at, grid);
            break;
        default:
            compute_material(*network, session.city(), grid);
            break;
        }
    } else {
        // Without a network the grid is blank but still becomes valid, so nothing is retried until
        // the stamp, kind or station changes.
        grid.levels.fill(0);
    }
    valid = true;
    stamp = now;
    station = at;
    single_station = at.has_value();
    ++refreshes;
    return true;
}

std::uint64_t MapOverlay::draw(render::Framebuffer8& framebuffer, const render::MapViewport& viewport,
                               std::span<const std::uint8_t> heights, std::span<const std::uint8_t, 768> palette) {
    if (kind == OverlayKind::none || !valid) return 0;
    painter.set_palette(palette);
    return painter.apply(framebuffer, viewport, heights, grid);
}

std::string_view overlay_kind_name(OverlayKind kind) {
    return kind_names[kind_row(kind)].log;
}

std::string_view overlay_title(OverlayKind kind, bool english) {
    const KindNames& row = kind_names[kind_row(kind)];
    return english ? row.english : row.german;
}

std::array<std::string_view, 7> overlay_icon(OverlayKind kind, int currency) {
    switch (kind) {
    case OverlayKind::none:
        return {"", "", "", "", "", "", ""};
    case OverlayKind::land_value:
        return currency == 1 ? icon_dollar : currency == 2 ? icon_pound : icon_dm;
    case OverlayKind::population_density:
        return icon_population;
    case OverlayKind::passenger_demand:
        return icon_demand;
    case OverlayKind::catchment:
        return icon_catchment;
    default:
        return icon_material;
    }
}

// Takes two passes, because the levels are relative to the highest class on the map, known only
// after all cells are read. The same class can therefore change its colour when the maximum moves.
void compute_land_value(const Network& network, OverlayGrid& grid) {
    reset(grid, OverlayKind::land_value);
    std::array<std::uint8_t, 128 * 128> classes{};
    std::uint32_t maximum = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int value = std::clamp(sim::city::cell_land_value(network, x, y), 0, 15);
            classes[static_cast<std::size_t>(y * side + x)] = static_cast<std::uint8_t>(value);
            maximum = std::max<std::uint32_t>(maximum, static_cast<std::uint32_t>(value));
        }
    for (std::size_t i = 0; i < classes.size(); ++i)
        grid.levels[i] = level(classes[i], maximum);
}

void compute_population(const Network& network, OverlayGrid& grid) {
    reset(grid, OverlayKind::population_density);
    const auto& a = network.city_inputs.planes[0];
    const auto& b = network.city_inputs.planes[1];
    std::array<std::uint32_t, 256> density{};
    std::uint32_t maximum = 0;
    for (std::size_t block = 0; block < density.size(); ++block) {
        const unsigned A = a[block], B = b[block];
        // Halves the sum of three half-bytes, adds the low half of A and halves again, rounding
        // down each time. A = 0x35 and B = 0x42 give (2 + 4 + 3) / 2 = 4, then (5 + 4) / 2 = 4.
        // The largest possible result is 18.
        density[block] = ((A & 15) + (((B & 15) + (B >> 4) + (A >> 4)) >> 1)) >> 1;
        maximum = std::max(maximum, density[block]);
    }
    for (std::size_t block = 0; block < density.size(); ++block)
        fill_block(grid, static_cast<int>(block), level(density[block], maximum));
}

void compute_demand(const Network& network, const sim::GameState& state, OverlayGrid& grid) {
    reset(grid, OverlayKind::passenger_demand);
    std::array<std::uint32_t, 256> demand{};
    std::uint32_t peak = 0;
    for (int block = 0; block < 256; ++block) {
        // The block's upper left cell stands for all 64: block 37 asks for x 40, y 16. The value
        // is read as signed 16 bits, and a negative one counts as no demand.
        const auto v = static_cast<std::int16_t>(network.cell_demand(state, block % 16 * 8, block / 16 * 8));
        demand[static_cast<std::size_t>(block)] = v < 0 ? 0 : static_cast<std::uint32_t>(v);
        peak = std::max(peak, demand[static_cast<std::size_t>(block)]);
    }
    VLM_LOG("app", debug, "demand overlay: hour={} day_type={} economy={} peak={}", state.hour, state.day_type,
            state.economy_index, peak);
    for (int block = 0; block < 256; ++block)
        fill_block(grid, block, level(demand[static_cast<std::size_t>(block)], peak));
}

// Half the length of the longest train whose flags have 0x01 set and 0x20 clear: 7 cells give 3,
// and so do 8. Without such a train the result is 0, and a platform segment marks just its own
// block.
int train_reach(const Network& network) {
    int reach = 0;
    for (std::size_t slot = 0; slot < network.vehicles.size(); ++slot) {
        const auto& v = network.vehicles[slot];
        if (is_train_slot(slot) && (v.flags & 0x01) && !(v.flags & 0x20))
            reach = std::max(reach, (v.car_cells() - 1) / 2);
    }
    return reach;
}

// Adds one station to a grid the caller has cleared. An index past the table or a row whose byte 0
// is zero changes nothing. Kind 0 means the station table, another value the bus stops.
void mark_station_catchment(const Network& network, StationRef station, int reach, OverlayGrid& grid) {
    const auto& table = station.kind == 0 ? network.stations : network.bus_stops;
    if (station.index >= table.rows || table.byte(station.index, 0) == 0) return;
    if (station.kind == 0)
        mark_station(network, station.index, reach, true, grid);
    else
        mark_bus_stop(network, station.index, grid);
}

void compute_catchment(const Network& network, std::optional<StationRef> station, OverlayGrid& grid) {
    reset(grid, OverlayKind::catchment);
    const int reach = train_reach(network);
    if (station) {
        mark_station_catchment(network, *station, reach, grid);
        return;
    }
    // The view of all stations leaves out the freight squares, which matches the legend: it lists
    // level 3 for a single station only.
    for (std::uint64_t row = 0; row < network.stations.rows; ++row)
        if (network.stations.byte(row, 0) != 0) mark_station(network, row, reach, false, grid);
    for (std::uint64_t row = 0; row < network.bus_stops.rows; ++row)
        if (network.bus_stops.byte(row, 0) != 0) mark_bus_stop(network, row, grid);
}

// Grades material lying on the track rows and then marks the cells of the first group of
// subsidiaries. Without a city only the first part is done.
void compute_material(const Network& network, const sim::city::City* city, OverlayGrid& grid) {
    reset(grid, OverlayKind::material);
    constexpr std::uint32_t full_pile = 8;
    // Cells share the rows of the track catalogue: each row's level is found once.
    const auto& layers = network.layers;
    constexpr std::size_t levels = sim::transport::MapLayers::track_levels;
    std::array<std::uint8_t, sim::transport::MapLayers::track_row_count> row_levels{};
    for (std::size_t row = 0; row < row_levels.size(); ++row) {
        std::uint32_t sum = 0;
        for (std::size_t l = 0; l < levels; ++l) {
            const std::uint8_t byte = layers.track_rows[row * levels + l];
            // The bytes 251 to 254 count as 1 to 4 units, and a row's levels are added up: 252 and
            // 254 give 6 of the 8 that make a full pile.
            if (byte >= 251 && byte <= 254) sum += byte - 250u;
        }
        row_levels[row] = level(sum, full_pile);
    }
    // The low ten bits of a cell's entry select the catalogue row; the higher bits are dropped.
    for (std::size_t cell = 0; cell < layers.mr.size(); ++cell)
        grid.levels[cell] = row_levels[layers.mr[cell] & 0x3FFu];
    if (!city) return;
    const auto& subsidiaries = city->state.subsidiaries;
    const std::uint32_t first = subsidiaries.first_of(0);
    for (std::uint32_t i = first; i < first + subsidiaries.count[0] && i < sim::city::Subsidiaries::capacity; ++i) {
        const int x = subsidiaries.x[i];
        const int y = subsidiaries.y[i];
        // Written after the piles and without comparing, so a factory shows as 6 whatever lies on
        // its cell.
        if (x < side && y < side) grid.levels[static_cast<std::size_t>(y * side + x)] = 6;
    }
}

// Builds the text without converting or measuring it. An empty low end means there is no colour
// scale, which draw_overlay_legend relies on; material is the kind that has both a scale and an
// entry.
OverlayLegend overlay_legend(OverlayKind kind, bool english, bool single_station) {
    const auto t = [english](std::string_view german, std::string_view english_text) {
        return std::string(english ? english_text : german);
    };
    OverlayLegend legend;
    legend.title = std::string(overlay_title(kind, english));
    // The kinds with a colour scale: subtitle, low end and high end, German then English.
    struct Scale {
        std::string_view subtitle[2], low[2], high[2];
    };
    // clang-format off
    static constexpr Scale scales[] = {
        {{"PREISKLASSE PRO FELD, RELATIV", "PRICE CLASS PER CELL, RELATIVE"}, {"NIEDRIG", "LOW"}, {"HOCH", "HIGH"}},
        {{"PRO 8X8-BLOCK, RELATIV",        "PER 8X8 BLOCK, RELATIVE"},        {"WENIG", "FEW"},   {"VIELE", "MANY"}},
        {{"JETZT, PRO 8X8-BLOCK",          "NOW, PER 8X8 BLOCK"},             {"WENIG", "LOW"},   {"SPITZE", "PEAK"}},
    };
    // clang-format on
    const std::size_t row = kind_row(kind);
    // The scale rows start at kind 1, hence row - 1. The language flag serves as index below,
    // German 0 and English 1.
    if (row >= 1 && row <= 3) {
        const Scale& scale = scales[row - 1];
        legend.subtitle = std::string(scale.subtitle[english]);
        legend.low = std::string(scale.low[english]);
        legend.high = std::string(scale.high[english]);
    }
    switch (row) {
    case 4:
        legend.subtitle = single_station ? t("STATION UNTER DER MAUS", "STATION UNDER THE MOUSE")
                                         : t("ALLE STATIONEN", "ALL STATIONS");
        if (single_station) legend.entries.push_back({3, t("GÜTER, RADIUS 18", "FREIGHT, RADIUS 18")});
        legend.entries.push_back({5, t("FAHRGÄSTE, BLOCK", "PASSENGERS, BLOCK")});
        legend.entries.push_back({6, "STATION"});
        break;
    case 5:
        legend.subtitle = t("HALDEN UND QUELLEN", "PILES AND SOURCES");
        legend.low = t("WENIG", "FEW");
        legend.high = t("VIEL", "MANY");
        legend.entries.push_back({6, t("FABRIK", "FACTORY")});
        break;
    default:
        break;
    }
    return legend;
}

// Returns the size of the box including its border. With measure_only nothing is drawn, so a
// caller can place the box by exactly the size it will have.
render::Size draw_overlay_legend(ui::Canvas& canvas, const formats::BitmapFont& font,
                                 std::span<const std::uint8_t, 768> palette, render::Point origin, OverlayKind kind,
                                 bool english, bool single_station, bool measure_only) {
    OverlayLegend legend = overlay_legend(kind, english, single_station);
    const auto game = [](std::string& text) { text = to_upper_game(to_game_charset(text)); };
    // Conversion has to come before measuring, since legend_text_width counts bytes and an umlaut
    // in UTF-8 takes two.
    game(legend.title);
    game(legend.subtitle);
    game(legend.low);
    game(legend.high);
    for (auto& entry : legend.entries)
        game(entry.text);

    const bool scale = !legend.low.empty();
    int w = std::max(legend_text_width(legend.title), legend_text_width(legend.subtitle));
    int h = scale ? 44 : 24;
    // 90 is the width of five colour fields of 18 pixels, and 6 the least gap between the two end
    // labels. For material in English the subtitle decides with 96 pixels, and the box becomes 104
    // by 56.
    if (scale) w = std::max({w, 90, legend_text_width(legend.low) + legend_text_width(legend.high) + 6});
    for (const auto& entry : legend.entries) {
        // The 22 are a colour field of 18 pixels and a gap of 4 before the text.
        w = std::max(w, legend_text_width(entry.text) + 22);
        h += 10;
    }
    const render::Size size{w + 8, h + 2};
    if (measure_only) return size;

    const auto colour = [&](int value) {
        return nearest_palette_index(palette, render::overlay_colour(kind, static_cast<std::uint32_t>(value)));
    };
    const int x = origin.x, y = origin.y;
    canvas.fill_rect(x, y, x + w + 7, y + h + 1, 187);
    // The second fill lies one pixel inside the first, which leaves a border in colour 187.
    canvas.fill_rect(x + 1, y + 1, x + w + 6, y + h, 15);
    canvas.draw_text(font, legend.title, x + 4, y + 4, 187, false);
    canvas.draw_text(font, legend.subtitle, x + 4, y + 14, 187, false);
    int row = y + 24;
    if (scale) {
        // Levels 1 to 5 side by side, from x + 4 to x + 93; the label of the high end is set flush
        // with that right edge.
        for (int i = 1; i <= 5; ++i)
            canvas.fill_rect(x + 18 * i - 14, y + 24, x + 18 * i + 3, y + 31, colour(i));
        canvas.draw_text(font, legend.low, x + 4, y + 33, 187, false);
        canvas.draw_text(font, legend.high, x + 94 - legend_text_width(legend.high), y + 33, 187, false);
        row = y + 44;
    }
    for (const auto& entry : legend.entries) {
        canvas.fill_rect(x + 4, row, x + 21, row + 7, colour(entry.value));
        canvas.draw_text(font, entry.text, x + 26, row, 187, false);
        row += 10;
    }
    return size;
}

std::uint8_t nearest_palette_index(std::span<const std::uint8_t, 768> palette, render::Rgb rgb) {
    return render::nearest_palette_index(palette, rgb.r, rgb.g, rgb.b);
}

// Counts 3 pixels for a space and 6 for another character: "FEW" is 18 wide, "PER CELL" 45.
int legend_text_width(std::string_view text) {
    int width = 0;
    for (const char c : text)
        width += c == ' ' ? 3 : 6;
    return width;
}

// Overwrites the 64 cells of a block, unlike raise_block. Block 17 starts at cell (8, 8); a number
// outside 0 to 255 is ignored.
void fill_block(OverlayGrid& grid, int block, std::uint8_t value) {
    if (block < 0 || block > 255) return;
    const int x0 = block % 16 * 8, y0 = block / 16 * 8;
    for (int y = y0; y < y0 + 8; ++y)
        std::fill_n(grid.levels.begin() + y * side + x0, 8, value);
}

void raise_block(OverlayGrid& grid, int x, int y, std::uint8_t value) {
    // Has to be tested before rounding to the block: division drops the fraction towards zero, so
    // x = -1 would land in the block at 0.
    if (x < 0 || y < 0 || x >= side || y >= side) return;
    const int x0 = x / 8 * 8, y0 = y / 8 * 8;
    for (int cy = y0; cy < y0 + 8; ++cy)
        for (int cx = x0; cx < x0 + 8; ++cx)
            raise_cell(grid, cx, cy, value);
}

} // namespace vlm::app
