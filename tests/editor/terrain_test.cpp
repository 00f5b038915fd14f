#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/editor/terrain.hpp>

namespace vlm::editor::terrain {
namespace {

using sim::transport::MapLayers;

/// The blank map's layers: every point at 12, every cell on open land at level 3.
MapLayers blank_layers() {
    return Document::create_blank(Tables{}, 3, "TERRAIN")->network().layers;
}

TerrainEdit edit(std::string tool, int x, int y, int radius, int strength, int height = 12, int smooth = 0) {
    return TerrainEdit{std::move(tool), x, y, radius, strength, height, smooth};
}

int max_span(const MapLayers& layers) {
    int worst = 0;
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x) {
            const auto c = layers.corner_heights(x, y);
            worst = std::max(worst, *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end()));
        }
    return worst;
}

TEST(Terrain, BadToolsAndRangesAreInvalidAndNameTheLimits) {
    // clang-format off
    struct Case { TerrainEdit e; const char* message; };
    const std::vector<Case> cases = {
        {edit("Raise", 5, 5, 0, 4), "terrain: unknown tool 'Raise' (raise, lower, level, smooth, set, water)"},
        {edit("raise", 5, 5, 9, 4), "terrain raise at (5, 5) radius 9 strength 4 height 12: centre outside the map, radius outside 0..8, strength outside 1..16 or height outside 0..63 or smooth not 0/1"},
        {edit("raise", 5, 5, 0, 0), "terrain raise at (5, 5) radius 0 strength 0 height 12: centre outside the map, radius outside 0..8, strength outside 1..16 or height outside 0..63 or smooth not 0/1"},
        {edit("lower", 5, 5, 0, 17), "terrain lower at (5, 5) radius 0 strength 17 height 12: centre outside the map, radius outside 0..8, strength outside 1..16 or height outside 0..63 or smooth not 0/1"},
        {edit("set", 5, 5, 0, 4, 64), "terrain set at (5, 5) radius 0 strength 4 height 64: centre outside the map, radius outside 0..8, strength outside 1..16 or height outside 0..63 or smooth not 0/1"},
        {edit("raise", 5, 5, 0, 4, 12, 2), "terrain raise at (5, 5) radius 0 strength 4 height 12: centre outside the map, radius outside 0..8, strength outside 1..16 or height outside 0..63 or smooth not 0/1"},
        {edit("raise", 128, 5, 0, 4), "terrain raise at (128, 5) radius 0 strength 4 height 12: centre outside the map, radius outside 0..8, strength outside 1..16 or height outside 0..63 or smooth not 0/1"},
        {edit("water", 5, 5, 0, 4, 12), "terrain water at (5, 5) radius 0 strength 4 height 12: centre outside the map, radius outside 0..8, strength outside 1..16 or height outside 0..11 or smooth not 0/1"},
    };
    // clang-format on
    const MapLayers layers = blank_layers();
    for (const auto& c : cases) {
        MapLayers copy = layers;
        const Plan p = apply(copy, c.e);
        EXPECT_EQ(p.status, Status::invalid) << c.message;
        EXPECT_EQ(p.message, c.message);
        EXPECT_TRUE(p.corners.empty() && p.blocked.empty() && p.water.empty());
        EXPECT_TRUE(copy == layers);
    }
}

TEST(Terrain, GeometryOfCornersBrushesAndFalloff) {
    EXPECT_EQ(cell_corners(0, 0), (std::array<GridPoint, 4>{{{0, 0}, {0, 0}, {1, 0}, {0, 1}}}));
    EXPECT_EQ(cell_corners(127, 1), (std::array<GridPoint, 4>{{{127, 0}, {127, 1}, {127, 1}, {127, 2}}}));
    const std::array<std::size_t, 9> sizes{1, 9, 25, 61, 101, 161, 225, 305, 405};
    for (int r = 0; r <= 8; ++r)
        EXPECT_EQ(brush_cells(60, 60, r).size(), sizes[static_cast<std::size_t>(r)]) << r;
    EXPECT_EQ(brush_cells(0, 0, 8).size(), 110u);
    EXPECT_EQ(brush_cells(60, 61, 0), (std::vector<GridPoint>{{60, 61}}));
    // clang-format off
    struct Weight { std::int64_t d2; int radius; int weight; };
    for (const auto& w : std::vector<Weight>{{0, 0, 1024}, {1, 1, 864}, {4, 1, 512}, {4, 3, 864}, {16, 3, 512},
                                             {256, 8, 37}, {1000, 1, 0}})
        EXPECT_EQ(falloff(w.d2, w.radius), w.weight) << w.d2 << " " << w.radius;
    // clang-format on
    EXPECT_EQ(tool_name(Tool::water), "water");
    EXPECT_EQ(tool_name(static_cast<Tool>(6)), "?");
    EXPECT_EQ(describe(edit("lower", 1, 2, 3, 4, 5, 1)), "terrain lower at (1, 2) radius 3 strength 4 height 5 smooth");
}

TEST(Terrain, PointGraphIsBuiltOnceForEveryThread) {
    std::vector<const PointGraph*> seen(4);
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&s] { s = &point_graph(); });
    for (auto& t : threads)
        t.join();
    for (const auto* s : seen)
        EXPECT_EQ(s, seen.front());
    const PointGraph& g = point_graph();
    EXPECT_EQ(g.neighbours[point_index({60, 60})].size(), 8u);
    EXPECT_EQ(g.cells[point_index({60, 60})].size(), 4u);
}

// A plan keeps its work arrays from one call to the next on a thread: what one plan marked must not
// leak into the next, whichever tool, refusal or map it had.
TEST(Terrain, PlansDoNotDependOnThePlansBeforeThem) {
    MapLayers blocked = blank_layers();
    blocked.ma[MapLayers::cell_index(49, 81)] = 1;
    MapLayers steep = blank_layers();
    for (int x = 10; x < 30; ++x)
        steep.mh[point_index({x, 20})] = static_cast<std::uint8_t>(12 + 2 * (x - 10));
    const MapLayers blank = blank_layers();
    struct Case {
        const MapLayers* layers;
        TerrainEdit edit;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {&blank,   edit("raise",  50, 80, 8, 16)},
        {&blank,   edit("lower",  60, 60, 4, 8, 12, 1)},
        {&blocked, edit("raise",  50, 80, 2, 8)},
        {&steep,   edit("smooth", 20, 20, 3, 16)},
        {&steep,   edit("raise",  25, 20, 1, 16, 12, 1)},
        {&blank,   edit("water",  40, 40, 2, 4, 8)},
        {&steep,   edit("set",    15, 21, 2, 4, 40)},
        {&blank,   edit("level",   0,  0, 8, 4, 63)},
        {&blank,   edit("raise", 127, 127, 0, 4)},
    };
    // clang-format on
    const auto same = [](const Plan& a, const Plan& b) {
        return a.status == b.status && a.message == b.message && a.corners == b.corners && a.blocked == b.blocked &&
               a.water == b.water;
    };
    std::vector<Plan> alone(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        std::thread([&, i] { alone[i] = plan(*cases[i].layers, cases[i].edit); }).join();
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(describe(cases[i].edit));
            EXPECT_TRUE(same(plan(*cases[i].layers, cases[i].edit), alone[i]));
        }
    // Each case moves something, so every list of the arrays was used.
    for (const auto& p : alone)
        EXPECT_FALSE(p.corners.empty()) << p.message;
}

TEST(Terrain, RaiseOnFlatGroundLiftsRingsThatKeepTheCornerRule) {
    // clang-format off
    struct Case { int strength; std::size_t moved; int centre; };
    const std::vector<Case> cases = {{4, 1, 16}, {8, 9, 20}, {16, 49, 28}};
    // clang-format on
    for (const auto& c : cases) {
        MapLayers layers = blank_layers();
        const Plan p = apply(layers, edit("raise", 50, 80, 0, c.strength));
        EXPECT_EQ(p.status, Status::ok) << p.message;
        EXPECT_EQ(p.corners.size(), c.moved) << c.strength;
        EXPECT_TRUE(std::is_sorted(p.corners.begin(), p.corners.end(), [](const auto& a, const auto& b) {
            return point_index(a.point) < point_index(b.point);
        }));
        EXPECT_EQ(point_height(layers, point_index({50, 80})), c.centre);
        EXPECT_EQ(max_span(layers), 4) << c.strength;
        // The cells around the raised point are slopes now, on their ground level, with nothing above.
        const int g = layers.ground_level(50, 80);
        for (int level = 3; level <= g; ++level)
            EXPECT_EQ(layers.catalogue_byte(50, 80, level), 54) << level;
        EXPECT_EQ(layers.catalogue_byte(50, 80, g + 1), 255);
    }
    // Strength 8: the centre at 20, its eight neighbours at 16.
    const Plan p = plan(blank_layers(), edit("raise", 50, 80, 0, 8));
    EXPECT_EQ(std::count_if(p.corners.begin(), p.corners.end(), [](const auto& c) { return c.after == 16; }), 8);
}

TEST(Terrain, ToolsMoveWhatTheyShould) {
    MapLayers layers = blank_layers();
    // Water lowers the centre cell's four corners and floods only that cell.
    const Plan water = apply(layers, edit("water", 40, 40, 0, 4, 8));
    ASSERT_EQ(water.status, Status::ok) << water.message;
    EXPECT_EQ(water.water, (std::vector<GridPoint>{{40, 40}}));
    EXPECT_EQ(water.corners.size(), 4u);
    EXPECT_EQ(layers.catalogue_byte(40, 40, 3), 52);
    // A neighbour now has ground level 2 and keeps its stack.
    EXPECT_EQ(layers.ground_level(39, 40), 2);
    EXPECT_EQ(layers.catalogue_byte(39, 40, 3), 0);

    // Smooth pulls a lone peak half way to its neighbours.
    MapLayers peak = blank_layers();
    peak.mh[point_index({70, 70})] = 20;
    const Plan smooth = plan(peak, edit("smooth", 70, 70, 0, 16));
    ASSERT_EQ(smooth.corners.size(), 1u);
    EXPECT_EQ(smooth.corners[0].after, 16);

    // Nothing to do at the top: ok and empty.
    MapLayers top = blank_layers();
    top.mh.fill(63);
    const MapLayers before = top;
    const Plan none = apply(top, edit("raise", 30, 30, 3, 4));
    EXPECT_EQ(none.status, Status::ok);
    EXPECT_TRUE(none.corners.empty() && none.blocked.empty() && none.water.empty());
    EXPECT_TRUE(top == before);

    // Set flattens a plateau; the inner cells lie flat on level 4 with their open land.
    MapLayers plateau = blank_layers();
    ASSERT_EQ(apply(plateau, edit("set", 60, 60, 1, 4, 16)).status, Status::ok);
    EXPECT_EQ(plateau.ground_level(60, 60), 4);
    EXPECT_EQ(plateau.catalogue_byte(60, 60, 4), 0);
    EXPECT_EQ(plateau.catalogue_byte(60, 60, 3), 54);
    EXPECT_EQ(max_span(plateau), 4);

    // Lower with smooth falls off from the centre and keeps the rule.
    MapLayers dip = blank_layers();
    ASSERT_EQ(apply(dip, edit("lower", 60, 60, 4, 8, 12, 1)).status, Status::ok);
    EXPECT_EQ(point_height(dip, point_index({60, 60})), 4);
    EXPECT_LE(max_span(dip), 4);
}

TEST(Terrain, BlockedAndCornerRuleRefusalsFillThePreviewAndChangeNothing) {
    MapLayers layers = blank_layers();
    // Two of the four cells with the point (50, 80) as a corner: a building and a track.
    layers.ma[MapLayers::cell_index(49, 81)] = 1;
    ASSERT_TRUE(layers.set_track_sprite(50, 80, 3, 0x50));
    const MapLayers before = layers;
    const Plan p = apply(layers, edit("raise", 50, 80, 0, 4));
    EXPECT_EQ(p.status, Status::blocked);
    EXPECT_EQ(p.message, "terrain raise at (50, 80) radius 0 strength 4 height 12: cell (50, 80) has a track or "
                         "building (2 cells blocked); clear it first");
    EXPECT_EQ(p.corners.size(), 1u);
    EXPECT_EQ(p.blocked, (std::vector<GridPoint>{{50, 80}, {49, 81}}));
    EXPECT_TRUE(layers == before);

    // A map that breaks the corner rule already does not refuse an edit that makes it no worse.
    MapLayers steep = blank_layers();
    steep.mh[point_index({20, 20})] = 30;
    EXPECT_EQ(apply(steep, edit("raise", 80, 80, 0, 4)).status, Status::ok);
}

TEST(Terrain, AFullCatalogueRestoresEveryLayer) {
    MapLayers layers = blank_layers();
    // 509 stacks of their own beside the blank map's one: 510 in use.
    for (int i = 0; i < 509; ++i) {
        const int x = i % 128, y = i / 128;
        ASSERT_TRUE(layers.set_cell_sprite(x, y, 15, static_cast<std::uint8_t>(i % 250)));
        ASSERT_TRUE(layers.set_cell_sprite(x, y, 14, static_cast<std::uint8_t>(i / 250)));
    }
    ASSERT_EQ(layers.used_catalogue_rows(), 510);
    const MapLayers before = layers;
    // A plateau needs two new ground stacks: the slopes around it and its flat top.
    const Plan p = apply(layers, edit("set", 60, 60, 1, 4, 16));
    EXPECT_EQ(p.status, Status::catalogue_full);
    EXPECT_NE(p.message.find("terrain set at (60, 60) radius 1 strength 4 height 16: the cell catalogue is full (511 "
                             "of 511 types in use) at cell ("),
              std::string::npos)
        << p.message;
    EXPECT_TRUE(p.corners.empty() && p.water.empty());
    EXPECT_TRUE(layers == before);
    // One new stack still goes in.
    EXPECT_EQ(apply(layers, edit("raise", 60, 60, 0, 4)).status, Status::ok);

    // The water sprite refused: the heights stay too.
    MapLayers wet = before;
    ASSERT_TRUE(wet.set_cell_sprite(100, 100, 15, 7));
    const MapLayers wet_before = wet;
    const Plan flood = apply(wet, edit("water", 90, 90, 1, 4, 8));
    EXPECT_EQ(flood.status, Status::catalogue_full);
    EXPECT_TRUE(wet == wet_before);
}

TEST(Terrain, DocumentReportsCodesAndUndoesTheStroke) {
    const auto doc = Document::create_blank(Tables{}, 3, "TERRAIN");
    const std::string blank = doc->hash();
    const Result raised = doc->execute(TerrainEdit{"raise", 50, 80, 0, 8, 12, 0});
    EXPECT_TRUE(raised.ok()) << raised.message;
    EXPECT_NE(doc->hash(), blank);
    EXPECT_EQ(doc->network().layers.mh[point_index({50, 80})] & 0x3F, 20);
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->hash(), blank);
    // clang-format off
    struct Case { TerrainEdit e; Refusal code; };
    const std::vector<Case> cases = {
        {{"Raise", 1, 1, 0, 4, 12, 0}, Refusal::invalid_argument},
        {{"raise", 1, 1, 0, 4, 12, 0}, Refusal::occupied},
    };
    // clang-format on
    ASSERT_TRUE(doc->execute(SetBuildingState{1, 1, 1}).ok());
    const std::string occupied = doc->hash();
    const std::size_t steps = doc->history().steps().size();
    for (const auto& c : cases) {
        const Result r = doc->execute(c.e);
        EXPECT_EQ(r.refusal, c.code) << r.message;
        EXPECT_FALSE(r.message.empty());
    }
    EXPECT_EQ(doc->hash(), occupied);
    EXPECT_EQ(doc->history().steps().size(), steps);
}

TEST(Terrain, CornerRuleRefusalNamesTheCellAndChangesNothing) {
    // Two points already far from their neighbours: smoothing between them would pull the cell
    // below them further apart than the rule allows, so the stroke is refused as a whole.
    const auto doc = Document::create_blank(Tables{}, 3, "STEEP");
    ASSERT_TRUE(doc->execute(SetHeight{61, 59, 38}).ok());
    ASSERT_TRUE(doc->execute(SetHeight{61, 61, 6}).ok());
    const std::string hash = doc->hash();
    const auto steps = doc->history().steps().size();
    const Result r = doc->execute(edit("smooth", 60, 60, 1, 8));
    EXPECT_EQ(r.refusal, Refusal::terrain_conflict);
    EXPECT_EQ(r.message, "terrain smooth at (60, 60) radius 1 strength 8 height 12: cell (60, 62) would get corners 7 "
                         "quarters apart (max 4; the map breaks the corner rule near the brush already)");
    EXPECT_EQ(doc->hash(), hash);
    EXPECT_EQ(doc->history().steps().size(), steps);
}

} // namespace
} // namespace vlm::editor::terrain
