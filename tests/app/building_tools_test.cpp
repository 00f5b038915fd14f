#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/tools/build_tool.hpp>
#include <vlm/ui/tile_pictures.hpp>
#include <vlm/world/exe_tables.hpp>

#include "tool_context.hpp"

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

namespace {

// The office tool's window on a desktop whose tile pictures paint every sprite as a small square
// of a colour of its own, with a program file's data that places the five pictures.
struct OfficePictures : vlm::test::ToolContext {
    vlm::world::GameTables tables;
    bool with_data = true;
    vlm::ui::TilePictures tiles{
        [](vlm::render::Framebuffer8& target, std::uint16_t sprite, vlm::render::Point at, int, vlm::render::Rect) {
            for (std::int32_t y = std::max(at.y, 0); y < std::min(at.y + 4, target.height()); ++y)
                for (std::int32_t x = std::max(at.x, 0); x < std::min(at.x + 4, target.width()); ++x)
                    target.set({x, y}, static_cast<std::uint8_t>(sprite % 200 + 20));
        }};

    OfficePictures() {
        // The built-in pictures' records, nine bytes each, a different sprite for every office.
        vlm::world::DgroupWindow cells{0x215, std::vector<std::uint8_t>(0x29C - 0x215, 0)};
        for (std::size_t f = 0; f < 15; ++f)
            cells.bytes[9 * f] = static_cast<std::uint8_t>(10 + 7 * f);
        // Five slots of 40 x 24 down the window.
        vlm::world::DgroupWindow slots{0x3E78, std::vector<std::uint8_t>(0x3EDC - 0x3E78, 0)};
        for (std::size_t e = 0; e < 5; ++e) {
            slots.bytes[8 * e] = 8;
            slots.bytes[8 * e + 2] = static_cast<std::uint8_t>(60 + 30 * e);
            slots.bytes[8 * e + 4] = 40;
            slots.bytes[8 * e + 6] = 24;
        }
        // Each picture shifted 12 right and 20 up (a word of 100 or more moves back by its excess),
        // which brings its office cell, the grid's last, into the slot.
        for (std::size_t f = 0; f < 15; ++f) {
            slots.bytes[0x3EA0 - 0x3E78 + 4 * f] = 12;
            slots.bytes[0x3EA0 - 0x3E78 + 4 * f + 2] = 120;
        }
        tables.tool_windows = {cells, slots};
        bench.desktop.resources.tiles = &tiles;
    }
    const vlm::world::GameTables* program_data() override { return with_data ? &tables : nullptr; }

    vlm::render::Framebuffer8 office_window(int group) {
        tools::set_building_choices({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, group});
        EXPECT_TRUE(open("tool_office"));
        vlm::render::Framebuffer8 shown = bench.desktop.canvas.framebuffer();
        manager.close_all(*this);
        return shown;
    }
};

} // namespace

// The five office pictures of the chosen group stand in their slots and nowhere else; another
// group shows its own.
TEST(BuildingTools, OfficeRowsShowTheirPictures) {
    const tools::BuildingChoices kept = tools::building_choices();
    OfficePictures plain;
    plain.with_data = false;
    const auto without = plain.office_window(0);
    OfficePictures shown;
    const auto group0 = shown.office_window(0);
    const auto group1 = shown.office_window(1);
    tools::set_building_choices(kept);
    // The slots' rows as the tool window places them, 16 down; across, all five share one column
    // of their width.
    const auto slot_of = [](std::int32_t y) -> std::optional<std::size_t> {
        for (std::int32_t e = 0; e < 5; ++e)
            if (y >= 76 + 30 * e && y < 76 + 30 * e + 24) return static_cast<std::size_t>(e);
        return std::nullopt;
    };
    std::vector<int> changed(5, 0);
    std::int32_t left = without.width(), right = -1;
    bool groups_differ = false;
    for (std::int32_t y = 0; y < without.height(); ++y)
        for (std::int32_t x = 0; x < without.width(); ++x) {
            if (group0.at({x, y}) != group1.at({x, y})) groups_differ = true;
            if (group0.at({x, y}) == without.at({x, y})) continue;
            const auto slot = slot_of(y);
            ASSERT_TRUE(slot) << x << "," << y;
            ++changed[*slot];
            left = std::min(left, x);
            right = std::max(right, x);
        }
    for (std::size_t e = 0; e < 5; ++e)
        EXPECT_GT(changed[e], 0) << "slot " << e;
    EXPECT_LT(right - left, 40);
    EXPECT_TRUE(groups_differ);
}
