#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include <vlm/sim/transport/track_build.hpp>

#include "track_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::TrackMap;

namespace {

using Key = std::tuple<int, int, int>;

std::set<Key> record_keys(const std::vector<std::uint8_t>& bytes, std::size_t width) {
    std::set<Key> keys;
    for (std::size_t i = 0; i * width < bytes.size() && bytes[i * width] != 0; ++i)
        keys.insert({bytes[i * width], bytes[i * width + 1], bytes[i * width + 2]});
    return keys;
}

using KeySets = std::pair<std::set<Key>, std::set<Key>>;

/// The cells off column 0 that hold a switch, and those that hold a road junction.
KeySets junction_pieces(const Network& network) {
    KeySets pieces;
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 1; x < MapLayers::size; ++x)
            for (int l = 0; l < static_cast<int>(MapLayers::track_levels); ++l) {
                const std::uint8_t piece = network.piece_at(x, y, l);
                if (piece >= Network::first_switch_piece && piece <= Network::last_switch_piece)
                    pieces.first.insert({x, y, l});
                if (piece == Network::switch_piece) pieces.second.insert({x, y, l});
            }
    return pieces;
}

KeySets junction_records(const Network& network) {
    return {record_keys(network.switches, Network::switch_width),
            record_keys(network.junctions, Network::junction_width)};
}

struct RunFigures {
    int mismatches = 0;
    int built = 0;
    std::size_t most_switches = 0;
    std::size_t most_junctions = 0;
};

/// 200 seeded drags and slopes of both networks over a corner of the map, checking the records every
/// 20 steps.
RunFigures random_run(bool follow) {
    TrackMap m;
    m.network.rules.fix_construction_junction_records = follow;
    m.state.cash = 1'000'000'000;
    std::mt19937 rng(20260101);
    std::mt19937 check_random(7);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Low cells, where the rail and road tools may not write at level 3, and a few parked vehicles:
    // cells that a drag visits but leaves as they were.
    for (int i = 0; i < 40; ++i)
        m.network.layers.mh[MapLayers::cell_index(pick(0, 30), pick(0, 36))] = 8;
    for (unsigned slot = 0; slot < 6; ++slot)
        m.park(slot, pick(0, 30), pick(0, 36));
    RunFigures figures;
    for (int i = 0; i < 200; ++i) {
        if (pick(0, 4) == 0) {
            SlopeRequest s;
            s.road = pick(0, 1) == 1;
            s.variant = pick(1, 4);
            s.remove = pick(0, 3) == 0;
            s.x = pick(0, 30);
            s.ys = pick(-6, 30);
            s.view_level = 3;
            s.connect = pick(0, 1) == 1;
            slope_tool(m.network, m.state, s, pick(0, 1) == 1, true);
        } else {
            DragRequest d;
            d.tool = pick(0, 1) == 1 ? TrackTool::road : TrackTool::rail;
            d.remove = pick(0, 3) == 0;
            d.connect = pick(0, 1) == 1;
            d.x = pick(0, 30);
            d.ys = pick(-6, 30);
            d.view_level = 3;
            d.dir = d.tool == TrackTool::road ? 2 * pick(0, 3) + 1 : pick(-1, 7);
            d.steps = pick(0, 12);
            figures.built += track_drag(m.network, m.state, d, pick(0, 1) == 1, true).built;
        }
        // Now and then the ground sinks under a piece, which then cannot be rewritten at level 3.
        if (i % 5 == 4)
            for (int tries = 0; tries < 50; ++tries) {
                const int x = pick(1, 30), y = pick(0, 36);
                if (m.piece(x, y) == Network::no_piece) continue;
                m.network.layers.mh[MapLayers::cell_index(x, y)] = 8;
                break;
            }
        figures.most_switches =
            std::max(figures.most_switches, record_keys(m.network.switches, Network::switch_width).size());
        figures.most_junctions =
            std::max(figures.most_junctions, record_keys(m.network.junctions, Network::junction_width).size());
        if (i % 20 == 19) {
            // The catalogue's index answers as reading every row would.
            EXPECT_EQ(vlm::test::shared_row_mismatches(m.network.layers, check_random), 0) << "after step " << i;
            const KeySets records = junction_records(m.network), pieces = junction_pieces(m.network);
            if (records == pieces) continue;
            ++figures.mismatches;
            if (follow) {
                EXPECT_EQ(records.first, pieces.first) << "switches after step " << i;
                EXPECT_EQ(records.second, pieces.second) << "road junctions after step " << i;
            }
        }
    }
    return figures;
}

} // namespace

TEST(TrackRandom, SwitchesAndJunctionsKeepTheirRecordsThroughRandomDragsAndSlopes) {
    const RunFigures fixed = random_run(true);
    EXPECT_EQ(fixed.mismatches, 0);
    // The drags did build a network with switches and junctions to check.
    EXPECT_GT(fixed.built, 300);
    EXPECT_GT(fixed.most_switches, 3u);
    EXPECT_GT(fixed.most_junctions, 3u);
    // The original order of record and write leaves records without their piece on the same run.
    EXPECT_GT(random_run(false).mismatches, 0);
}
