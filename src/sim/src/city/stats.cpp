// The city's coarse picture of itself (block weights, size class, population, track counts) and the
// hourly jobs that keep it and the map's slow changes going: forest growth and factory production.
#include <algorithm>
#include <cstdint>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/goods.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

/// Where the class byte of sprite 0 lies in the program's data segment.
constexpr std::uint32_t block_classes_offset = 14428;
// Sixteen blocks of eight cells span the 128 columns of a map row.
constexpr int block_side = 8;
constexpr int blocks_per_row = 16;
/// Blocks as dense as F 300 in all make one size class.
constexpr unsigned f_per_size_class = 300;
// Each call of factory_production serves every sixteenth factory, so a factory gets its turn once
// in 16 calls.
constexpr std::uint16_t factory_phases = 16;
constexpr std::uint16_t scan_cells = static_cast<std::uint16_t>(transport::MapLayers::cells);
// The forest stage takes the top two bits of a cell's 16-bit word, and the attraction takes bits
// 10 and 11 of the same word. Each writer must leave the other's bits alone.
constexpr int forest_stage_shift = 14;
constexpr int forest_grown = 3;
constexpr int attraction_shift = 10;
constexpr std::uint16_t attraction_mask = 3u << attraction_shift;
constexpr int largest_attraction = 3;

/// The piece kind that adds to the attraction of the cells round it.
constexpr int attracting_kind = 6;
/// A track row whose level-2 piece is this one, or none, runs its upper pieces raised.
constexpr std::uint8_t raised_row_piece = 0x3D;

/// The kinds of pieces the track length counts, and those counted apart.
bool is_track_kind(int kind) {
    return kind == 1 || kind == 2 || kind == 4 || (kind >= 9 && kind <= 13);
}
bool is_class57_kind(int kind) {
    return kind == 5 || kind == 7;
}

// A template because the city's tables and the transport network's tables are different types that
// both offer u8; block_class_table and CityInputs::build share it.
template <typename Bytes>
BlockClassTable class_table_of(const Bytes& tables) {
    BlockClassTable classes{};
    for (std::uint32_t s = 0; s < classes.size(); ++s)
        classes[s] = tables.u8(block_classes_offset + s);
    return classes;
}

/// Sums of the weights over all blocks, each starting where the caller says.
struct BlockSums {
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;

    void add(const BlockStats& s) {
        a += s.a;
        b += s.b;
        c += s.c;
        d += s.d;
        e += s.e;
        f += s.f;
    }
    // F sums of 0 to 299 give class 0, 300 to 599 class 1, and so on up to the largest class.
    std::uint16_t size_class() const {
        return static_cast<std::uint16_t>(
            std::min<unsigned>(f / f_per_size_class, transport::CityInputs::largest_size_class));
    }
    // A counts twice as much as B, C and D. With A 100 and B, C and D 20 each, this is (100 + 30)
    // / 2 = 65.
    std::int16_t population() const { return static_cast<std::int16_t>((a + (b + c + d) / 2) / 2); }
};

/// Recomputes and stores every block; the sums start at 0.
BlockSums rebuild_blocks(transport::CityInputs& inputs, const transport::MapLayers& layers,
                         const BlockClassTable& classes) {
    // Clearing resets the size class along with the planes, so it has to happen before the loop,
    // and the size class is stored again after it.
    inputs.clear();
    BlockSums sums;
    for (int block = 0; block < static_cast<int>(transport::CityInputs::blocks); ++block) {
        const BlockStats stats = block_stats(layers, classes, block);
        pack_block(inputs, block, stats);
        sums.add(stats);
    }
    inputs.size_class = sums.size_class();
    return sums;
}

// The population is held in two places, which must change together; the game state's copy is
// unsigned.
void set_population(City& city, GameState& state, std::int16_t population) {
    city.state.population = population;
    state.population[0] = static_cast<std::uint16_t>(population);
}

bool on_blocks(int block) {
    return block >= 0 && block < static_cast<int>(transport::CityInputs::blocks);
}

} // namespace

// Each plane byte holds two weights of 4 bits: A and B in plane 0, C and D in plane 1, E and F in
// plane 2, the first of each pair in the low half. A plane 0 byte of 0x3A gives A 10 and B 3.
BlockStats unpack_block(const transport::CityInputs& inputs, int block) {
    if (!on_blocks(block)) return {};
    const auto b = static_cast<std::size_t>(block);
    const unsigned p0 = inputs.planes[0][b], p1 = inputs.planes[1][b], p2 = inputs.planes[2][b];
    return {p0 & 15, p0 >> 4, p1 & 15, p1 >> 4, p2 & 15, p2 >> 4};
}

void pack_block(transport::CityInputs& inputs, int block, const BlockStats& stats) {
    if (!on_blocks(block)) return;
    const auto b = static_cast<std::size_t>(block);
    // The masks keep a weight above 15 from spilling into its neighbour; block_stats caps its
    // weights at 15, so nothing of them is lost.
    const auto pack = [](unsigned low, unsigned high) {
        return static_cast<std::uint8_t>((low & 15) | (high & 15) << 4);
    };
    inputs.planes[0][b] = pack(stats.a, stats.b);
    inputs.planes[1][b] = pack(stats.c, stats.d);
    inputs.planes[2][b] = pack(stats.e, stats.f);
}

BlockClassTable block_class_table(const CityTables& tables) {
    return class_table_of(tables);
}

// Weighs the buildings in and around a block. The window is 12 columns by 16 rows, larger than the
// 8 by 8 block, so windows overlap and a cell can count for several blocks. At the map's edge the
// window is clipped and the sums are not scaled up to make good the loss.
BlockStats block_stats(const transport::MapLayers& layers, const BlockClassTable& classes, int block) {
    if (!on_blocks(block)) return {};
    // Map rows are half as tall as columns are wide, so the window reaches further along y.
    const int top = block_side * (block / blocks_per_row), left = block_side * (block % blocks_per_row);
    const int last = transport::MapLayers::size - 1;
    std::array<unsigned, 5> sums{};
    for (int y = std::max(top - 4, 0); y <= std::min(top + 11, last); ++y)
        for (int x = std::max(left - 2, 0); x <= std::min(left + 9, last); ++x) {
            const int ground = detail::cell_ground_level(layers, x, y);
            // A passage among the tracks is classed by its own piece code; for other cells the
            // catalogue byte on the ground level decides, and empty ones add nothing.
            std::uint8_t code = passage_piece;
            if (layers.track_byte(x, y, ground) != passage_piece) {
                code = layers.catalogue_byte(x, y, ground);
                if (code == sprites::nothing) continue;
            }
            const unsigned c = classes[code];
            if (c == 0) continue;
            // Classes come in bands of 20 per weight; everything from 80 on weighs E.
            const unsigned band = std::min(c / 20, 4u);
            // Class 47 lies in band 2 and adds 7 to C; class 95 is held in band 4 and adds 15 to
            // E. A class that starts a band, such as 40, adds 0.
            sums[band] += c - 20 * band;
        }
    // A sum of 50 becomes 8, and 90 or more becomes 15, the most that 4 bits can hold.
    for (unsigned& s : sums)
        s = std::min(s / 6, 15u);
    // F is half of A to D after their capping, without E: weights 8, 3, 0 and 5 give 8.
    return {sums[0], sums[1], sums[2], sums[3], sums[4], std::min((sums[0] + sums[1] + sums[2] + sums[3]) / 2, 15u)};
}

// Only the block's weights change here. The size class and the population keep their values until
// the sums are next taken.
void refresh_block(City& city, int block) {
    if (!on_blocks(block)) return;
    transport::Network& network = *city.network;
    pack_block(network.city_inputs, block, block_stats(network.layers, block_class_table(city.tables), block));
}

// Spreads the work over 256 calls: each one moves to the next block and recomputes its weights and
// attraction. When the counter has reached 255, the totals are first taken from the stored weights
// of the round just ended, and then block 0 opens the next round.
void city_block_update_hourly(City& city, GameState& state) {
    int counter = city.state.block_counter;
    if (counter < 255) {
        ++counter;
    } else {
        track_statistics(city, state);
        // The start value shifts the results slightly: an F total of 299 reaches size class 1 when
        // the sums start at 1 and stays in class 0 when they start at 0. rebuild_on_load starts at
        // 0 whatever the rule says.
        const unsigned start = city.network->rules.fix_city_stats_start_at_zero ? 0 : 1;
        BlockSums sums{start, start, start, start, start, start};
        for (int block = 0; block < static_cast<int>(transport::CityInputs::blocks); ++block)
            sums.add(unpack_block(city.network->city_inputs, block));
        city.network->city_inputs.size_class = sums.size_class();
        set_population(city, state, sums.population());
        VLM_LOG("city", debug, "city statistics: size {} population {} track length {}",
                city.network->city_inputs.size_class, city.state.population, state.track_length);
        counter = 0;
    }
    city.state.block_counter = static_cast<std::int16_t>(counter);
    refresh_block(city, counter);
    update_attraction(city, counter);
}

// Adds up points over 3 columns by 5 rows centred on the cell, for every level from 0 to the
// ground level of the centre cell, which is used for the neighbours too. On one level a cell can
// score twice, once for its catalogue byte and once for its track byte.
int attraction_score(const City& city, int x, int y) {
    const transport::Network& network = *city.network;
    const transport::MapLayers& layers = network.layers;
    const int ground = detail::cell_ground_level(layers, x, y);
    int score = 0;
    for (int cy = y - 2; cy <= y + 2; ++cy)
        for (int cx = x - 1; cx <= x + 1; ++cx) {
            if (!transport::MapLayers::on_map(cx, cy)) continue;
            for (int level = 0; level <= ground; ++level) {
                const std::uint8_t s = detail::aliased_catalogue_byte(layers, cx, cy, level);
                // The class is read as a signed byte, so the comparisons below are with negative
                // numbers.
                const auto v = static_cast<std::int8_t>(network.tables.u8(transport::Tables::content_classes + s));
                if (v == -16)
                    score += 5;
                else if (v == -15)
                    score += 4;
                else if (v == -3 || (s >= sprites::first_passage_ground && s <= sprites::last_passage_ground))
                    score += 3;
                const std::uint8_t t = detail::aliased_track_byte(layers, cx, cy, level);
                if (t == transport::Network::switch_piece)
                    score += 4;
                else if (network.piece_kind(t) == attracting_kind)
                    score += 2;
                else if (t == passage_piece)
                    score += 3;
            }
        }
    return score;
}

void update_attraction(City& city, int block) {
    if (!on_blocks(block)) return;
    const int top = block_side * (block / blocks_per_row), left = block_side * (block % blocks_per_row);
    for (int y = top; y < top + block_side; ++y)
        for (int x = left; x < left + block_side; ++x) {
            // A score of 37 gives 2, and 48 or more gives 3, the largest value two bits can hold.
            const int a = std::min(attraction_score(city, x, y) / 16, largest_attraction);
            std::uint16_t& word = city.network->layers.mr[transport::MapLayers::cell_index(x, y)];
            // Only bits 10 and 11 are replaced; attraction 2 is stored as 0x0800.
            word = static_cast<std::uint16_t>((word & ~attraction_mask) | a << attraction_shift);
        }
}

// Counts pieces per distinct track row and multiplies by the number of uses, instead of walking
// the map. A row used 5 times with 3 track pieces adds 15 to the length.
void track_statistics(City& city, GameState& state) {
    const transport::Network& network = *city.network;
    const transport::MapLayers& layers = network.layers;
    constexpr std::size_t levels = transport::MapLayers::track_levels;
    std::int64_t length = 0, class57 = 0, elevated = 0;
    for (std::size_t r = 0; r < transport::MapLayers::track_row_count; ++r) {
        // The use counts of the track rows follow those of the original rows in one array. Read as
        // signed, a count from 0x8000 up is negative and the row is skipped like an unused one.
        const auto uses = static_cast<std::int16_t>(layers.uses[transport::MapLayers::original_rows + r]);
        if (uses <= 0) continue;
        const std::uint8_t level2 = layers.track_rows[r * levels + 2];
        const bool raised = level2 == sprites::nothing || level2 == raised_row_piece;
        int a = 0, d = 0, b = 0;
        for (std::size_t j = 0; j < levels; ++j) {
            const int kind = network.piece_kind(layers.track_rows[r * levels + j]);
            if (is_class57_kind(kind)) {
                ++a;
            } else if (is_track_kind(kind)) {
                ++d;
                // Raised pieces are also part of the length above, so the elevated count is a
                // subset of it and not an addition.
                if (j > 3 && raised) ++b;
            }
        }
        length += std::int64_t{uses} * d;
        class57 += std::int64_t{uses} * a;
        elevated += std::int64_t{uses} * b;
    }
    // The original summed in 16 bits; very large networks wrap.
    state.track_length = static_cast<std::int16_t>(static_cast<std::uint16_t>(length));
    // The cut to 16 bits is made through the unsigned type: 40000 becomes -25536.
    city.state.class57_track_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(class57));
    city.state.elevated_track_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(elevated));
}

// Recomputes at once what the hourly job spreads over a round, and adds the counts and shares that
// the job does not touch. The block counter is left as it is, so the hourly round goes on from
// where it stood.
void rebuild_on_load(City& city, GameState& state) {
    VLM_LOG_SCOPE("city_blocks_rebuild");
    transport::Network& network = *city.network;
    const BlockSums sums = rebuild_blocks(network.city_inputs, network.layers, block_class_table(city.tables));
    set_population(city, state, sums.population());

    CityState& cs = city.state;
    const std::array<unsigned, 5> kinds = {sums.a, sums.b, sums.c, sums.d, sums.e};
    int dominant = 4;
    unsigned best = 0;
    for (int k = 0; k < 5; ++k)
        if (kinds[static_cast<std::size_t>(k)] > best) {
            dominant = k;
            best = kinds[static_cast<std::size_t>(k)];
        }
    cs.dominant_category = static_cast<std::int16_t>(dominant);
    const auto percent = [](unsigned v) { return static_cast<std::int16_t>(std::min(v, 100u)); };
    // The order is E, D, B with C, then A. An E sum of 1500 gives 9000 / 128 = 70.
    cs.percentages = {percent(sums.e * 6 / 128), percent(sums.d * 6 / 64), percent((sums.b + sums.c) * 3 / 128),
                      percent(sums.a * 6 / 128)};

    const auto rows_in_use = [](const transport::RecordTable& table) {
        std::int16_t n = 0;
        // A row counts as in use when its first byte is not 0.
        for (std::uint64_t r = 0; r < table.rows; ++r)
            n = static_cast<std::int16_t>(n + (table.byte(r, 0) != 0));
        return n;
    };
    cs.stations_in_use = rows_in_use(network.stations);
    cs.bus_stops_in_use = rows_in_use(network.bus_stops);
    cs.trains_in_use = cs.buses_in_use = cs.marked_buses_in_use = 0;
    // Trains fill the slots before first_bus and buses those from there on; the slots from
    // first_project_train up are not counted. Model 0 marks a free slot.
    for (std::size_t slot = 0; slot < transport::Network::first_project_train; ++slot) {
        const transport::Vehicle& v = network.vehicles[slot];
        if (v.model == 0) continue;
        if (slot < transport::Network::first_bus) {
            ++cs.trains_in_use;
        } else {
            ++cs.buses_in_use;
            cs.marked_buses_in_use = static_cast<std::int16_t>(cs.marked_buses_in_use + (v.flags & 1));
        }
    }
    track_statistics(city, state);
    VLM_LOG("city", debug, "rebuild: size {} population {} type {} stations {} bus stops {} track length {}",
            network.city_inputs.size_class, cs.population, cs.dominant_category, cs.stations_in_use,
            cs.bus_stops_in_use, state.track_length);
}

void forest_hourly(City& city) {
    // Moves on one cell per call and returns to 0 after the last; the test with >= also brings
    // back a stored position that lies past the end.
    const std::uint16_t position = city.state.forest_scan >= scan_cells - 1 ? 0 : city.state.forest_scan + 1;
    city.state.forest_scan = position;
    const transport::Cell cell = cell_order(position);
    transport::MapLayers& layers = city.network->layers;
    if (layers.catalogue_byte(cell.x, cell.y, layers.ground_level(cell.x, cell.y)) != sprites::forest) return;
    std::uint16_t& word = layers.mr[transport::MapLayers::cell_index(cell.x, cell.y)];
    // Growth must stop at stage 3: one more step would carry out of the 16-bit word and put the
    // stage back to 0.
    if (word >> forest_stage_shift >= forest_grown) return;
    // Adding to the top two bits leaves the rest alone: 0x8400, stage 2, becomes 0xC400, stage 3.
    word = static_cast<std::uint16_t>(word + (1u << forest_stage_shift));
    ++city.state.statistic(Statistic::forest_steps);
}

// Lets the factories whose turn it is fill their yards with up to 4 units each, and books the cost
// and the income.
void factory_production(City& city, GameState& state) {
    Subsidiaries& table = city.state.subsidiaries;
    // Factories are category 0, the first in the table, so their flat indexes run from 0 and i can
    // be used directly for the columns.
    const unsigned factories = table.count[0];
    if (factories == 0) return;
    city.state.factory_phase = static_cast<std::uint16_t>((city.state.factory_phase + 1) % factory_phases);
    transport::Network& network = *city.network;
    const CurrencyInfo& currency = currency_info(network.rules.params.economy_currency);
    const auto divisor = static_cast<int>(currency.price_divisor);
    // With 20 factories, phase 3 serves entries 3 and 19. The capacity test bounds the index
    // whatever the count says.
    for (unsigned i = city.state.factory_phase; i < Subsidiaries::capacity && i < factories; i += factory_phases) {
        const int x = table.x[i], y = table.y[i];
        const int ground = detail::cell_ground_level(network.layers, x, y);
        const std::uint8_t s = detail::aliased_catalogue_byte(network.layers, x, y, ground);
        // An entry whose cell no longer shows a factory neither produces nor costs anything.
        if (s != sprites::small_factory && s != sprites::large_factory) continue;
        const bool large = s == sprites::large_factory;

        const auto put = [&](transport::Cell cell, int units) {
            return pile_transfer(city, cell.x, cell.y, ground, units, false, sprites::factory_yard, false);
        };
        transport::Cell yard = transport::step_cells(network.tables, {x, y}, 3, 2);
        int rest = 4 - put(yard, 4);
        // A small factory has one more cell for what did not fit. A large one walks on from cell
        // to cell, up to four more, and stops as soon as nothing is left.
        if (!large) {
            if (rest > 0) rest -= put(transport::step_cell(network.tables, yard.x, yard.y, 5), rest);
        } else {
            for (const int direction : {5, 5, 7, 7}) {
                if (rest <= 0) break;
                yard = transport::step_cell(network.tables, yard.x, yard.y, direction);
                rest -= put(yard, rest);
            }
        }
        // The running cost is booked even when no unit found a place.
        economy::book_expense(state, Category::subsidiaries, static_cast<std::int32_t>(currency.factory_cost[large]));
        const int placed = 4 - rest;
        if (placed > 0) {
            // Comes to 100 per unit placed before the divisor: with 1 left over, 300.
            economy::book_income(state, Category::subsidiaries, (400 - 100 * rest) / divisor);
            table.this_year[i] = static_cast<std::int16_t>(table.this_year[i] + placed / divisor);
            city.state.statistic(Statistic::factory_units_placed) += static_cast<std::uint64_t>(placed);
        }
        VLM_LOG("city", trace, "factory {} at ({}, {}) sprite {:#04x}: placed {}", i, x, y, s, placed);
    }
}

// Scatters the scan over the map instead of running along rows: 0 gives (20, 40), 1 gives (21, 41)
// and 128 gives (107, 86). Over 0 to 16383 no cell comes twice, because the difference of the two
// values before the XOR, modulo 128, gives back i >> 7.
transport::Cell cell_order(int i) {
    return {((i - (i >> 7)) ^ 0x14) & 0x7F, ((i - 2 * (i >> 7)) ^ 0x28) & 0x7F};
}

} // namespace vlm::sim::city

namespace vlm::sim::transport {

// Uses the network's own tables and needs no City. The sums are dropped, so only the weights and
// the size class are set, not the population.
void CityInputs::build(const MapLayers& layers, const Network& network) {
    city::rebuild_blocks(*this, layers, city::class_table_of(network.tables));
}

void CityInputs::clear() {
    *this = CityInputs{};
}

} // namespace vlm::sim::transport
