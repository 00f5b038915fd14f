#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/tools/build_tool.hpp>

namespace tools = vlm::app::tools;
using tools::ScreenCell;

TEST(BuildingTools, LandAreasRunAlongTheMapsDiagonals) {
    // One cell is its own area; a row of one map row runs along u only.
    EXPECT_EQ(tools::area_outline_cells({10, 20}, {10, 20}), (std::vector<ScreenCell>{{10, 20}}));
    struct Case {
        ScreenCell a, b;
        std::size_t cells;
    };
    // clang-format off
    const Case cases[] = {
        {{10, 20}, {14, 20}, 16},  // four columns on: a 5 x 5 square of area coordinates, its border
        {{10, 20}, {10, 24}, 8},
        {{3, -6},  {5, -4},  8},
        {{3, -9},  {5, -4},  6},   // rows above -6 halve toward zero
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto outline = tools::area_outline_cells(c.a, c.b);
        const auto corners = tools::area_corners(c.a, c.b);
        EXPECT_EQ(corners[0], c.a);
        EXPECT_EQ(corners[1], c.b);
        for (const ScreenCell& corner : corners)
            EXPECT_NE(std::find(outline.begin(), outline.end(), corner), outline.end())
                << corner.x << "," << corner.y << " from " << c.a.x << "," << c.a.y;
        EXPECT_EQ(outline.size(), c.cells) << c.a.x << "," << c.a.y;
        // No cell twice.
        for (std::size_t i = 0; i < outline.size(); ++i)
            for (std::size_t j = i + 1; j < outline.size(); ++j)
                EXPECT_FALSE(outline[i] == outline[j]);
    }
}

TEST(BuildingTools, ChoicesTravelWithTheGame) {
    const tools::BuildingChoices kept = tools::building_choices();
    tools::set_building_choices({1, 3, 8, 5, 4, 7, 2, 8, 4, 0, 2});
    EXPECT_EQ(tools::building_variant(16), 2);
    EXPECT_EQ(tools::building_variant(9), 1);  // below the kinds: the first slot
    EXPECT_EQ(tools::building_variant(25), 0); // above: the last
    EXPECT_EQ(tools::office_group(), 2);
    EXPECT_EQ(tools::building_choices(), (tools::BuildingChoices{1, 3, 8, 5, 4, 7, 2, 8, 4, 0, 2}));
    EXPECT_EQ(tools::variant_count(16), 3);
    EXPECT_EQ(tools::variant_count(22), 0);
    EXPECT_EQ(tools::variant_count(19), 0);
    EXPECT_EQ(tools::footprint_cells(nullptr, 10, 0, 0, {7, 9}), (std::vector<ScreenCell>{{7, 9}}));
    tools::set_building_choices(kept);
}
