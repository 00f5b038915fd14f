/*
 * Exercises buying and selling land and the costs that depend on it, against one shared map, cash
 * balance and land holdings. A request passes through land_tool, whose last flag decides whether
 * the result is only priced or also written to map and money, so tests can compare a preview with
 * the booking. Line buy-outs follow the same split: project_line_buy_out works out what must be
 * bought, then commit_land or the project start command applies it. Expected values are captured
 * before the call that changes them, because a committed call alters the state the next one reads.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include <vlm/sim/city/land_tool.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/transport/project.hpp>

#include "building_fixture.hpp"

namespace {

using namespace vlm::sim;
using namespace vlm::sim::city;

/// Own land at level 3 everywhere; with no land values set, any counted rectangle is priced as 100,
/// which is 125 in DM.
struct LandTool : vlm::test::BuildingsOnMap {
    // Multiplying first matters in integer arithmetic: 100 * 5 / 4 is 125, while 5 / 4 taken first
    // would be 1.
    static constexpr std::int32_t base_price = 100 * 5 / 4;

    // Open ground, which sold land becomes, takes buildings as own land does.
    LandTool() { network.tables.set_u8(transport::Tables::content_classes, 128); }

    // The ys values are not map rows: a cell on level L lies at row ys + 2 * L. sell is 1 for a
    // sale and 0 for a purchase.
    LandRequest rectangle(int sell, int x0, int ys0, int x1, int ys1) const { return {sell, x0, ys0, x1, ys1, ground}; }
    // Counts over the whole ground level, so a change outside the requested rectangle shows up
    // too. The fixture starts it at 128 * 128 = 16384.
    int own_cells() const {
        int n = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if (network.layers.catalogue_byte(x, y, ground) == sprite_code::own_land) ++n;
        return n;
    }
};

TEST_F(LandTool, SellingTurnsOwnLandIntoOpenGroundAndWritesTheHoldingsDown) {
    state.land_holdings = 1000;
    const std::int64_t cash = state.cash;
    // With the last flag false, cells and price are filled in but booked stays 0, and neither map
    // nor cash moves.
    const LandResult priced = land_tool(city, state, rectangle(1, 40, 40, 42, 44), false, false);
    EXPECT_EQ(priced.level, ground);
    EXPECT_GT(priced.cells, 0u);
    EXPECT_EQ(priced.price, base_price);
    EXPECT_EQ(priced.booked, 0);
    EXPECT_EQ(own_cells(), 128 * 128);
    EXPECT_EQ(state.cash, cash);

    const LandResult sold = land_tool(city, state, rectangle(1, 40, 40, 42, 44), false, true);
    EXPECT_EQ(sold.cells, priced.cells);
    EXPECT_EQ(sold.booked, base_price);
    EXPECT_EQ(state.cash, cash + base_price);
    // 125 is less than (1000 / 10) x 8, so the holdings lose the price only.
    EXPECT_EQ(state.land_holdings, 1000 - base_price);
    EXPECT_EQ(own_cells(), 128 * 128 - static_cast<int>(sold.cells));
    // A cell inside the rectangle, with its row shifted by two per level. Content 0 is the open
    // ground a sale leaves.
    EXPECT_EQ(network.layers.catalogue_byte(41, 42 + 2 * ground, ground), 0);

    // A sale of at least (150 / 10) x 8 leaves an eighth of the holdings.
    state.land_holdings = 150;
    ASSERT_GT(land_tool(city, state, rectangle(1, 60, 40, 60, 40), false, true).cells, 0u);
    // Here 125 reaches (150 / 10) x 8 = 120, so integer division leaves 18 instead of 150 - 125 =
    // 25.
    EXPECT_EQ(state.land_holdings, 150 / 8);
}

TEST_F(LandTool, SwappedCornersCoverTheSameCells) {
    const LandResult a = land_tool(city, state, rectangle(1, 40, 40, 45, 50), false, false);
    const LandResult b = land_tool(city, state, rectangle(1, 45, 50, 40, 40), false, false);
    // Only the x values are exchanged here, and only the cell count is compared, not the whole
    // result as for b.
    const LandResult c = land_tool(city, state, rectangle(1, 45, 40, 40, 50), false, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.cells, c.cells);
}

TEST_F(LandTool, CornersFarOffTheMapWalkOnlyTheMap) {
    // Any 16-bit corner may come from a frame; beyond the map no cell counts, so both cover the same.
    const LandResult far = land_tool(city, state, rectangle(1, 40, 40, 32767, 32767), false, false);
    const LandResult near = land_tool(city, state, rectangle(1, 40, 40, 1000, 1000), false, false);
    EXPECT_EQ(far, near);
    EXPECT_GT(far.cells, 0u);
    // The x span is 40 + 32768 = 32808, more than a signed 16-bit value holds. The first corner is
    // still (40, 40), so the level must match the sale's.
    EXPECT_EQ(land_tool(city, state, rectangle(0, 40, 40, -32768, 32767), false, false).level, near.level);
}

TEST_F(LandTool, BuyingSoldLandBack) {
    // The first flag leaves the money out: the cells change hands but nothing is booked. That
    // makes it a setup step for the purchase.
    ASSERT_GT(land_tool(city, state, rectangle(1, 40, 40, 42, 44), true, true).cells, 0u);
    const int sold = 128 * 128 - own_cells();
    // Starting from zero, the holdings after the purchase must equal its price exactly.
    state.land_holdings = 0;
    const std::int64_t cash = state.cash;
    const LandResult bought = land_tool(city, state, rectangle(0, 40, 40, 42, 44), false, true);
    EXPECT_EQ(static_cast<int>(bought.cells), sold);
    // booked is signed from the player's side: positive for a sale, negative for a purchase.
    EXPECT_EQ(bought.booked, -bought.price);
    EXPECT_EQ(state.cash, cash - bought.price);
    EXPECT_EQ(state.land_holdings, bought.price);
    EXPECT_EQ(own_cells(), 128 * 128);

    // Nothing is left to buy; without the cash a purchase changes nothing.
    EXPECT_EQ(land_tool(city, state, rectangle(0, 40, 40, 42, 44), false, true).cells, 0u);
    // Selling the same rectangle again removes the same number of cells, so the refused purchase
    // can be checked against sold.
    ASSERT_GT(land_tool(city, state, rectangle(1, 40, 40, 42, 44), true, true).cells, 0u);
    state.cash = 0;
    const LandResult poor = land_tool(city, state, rectangle(0, 40, 40, 42, 44), false, true);
    EXPECT_TRUE(poor.no_money);
    EXPECT_EQ(state.cash, 0);
    EXPECT_EQ(own_cells(), 128 * 128 - sold);
}

TEST_F(LandTool, SoldLandBelowLevelThreeBecomesGrass) {
    // One height for every corner keeps the map flat, and the lookup then finds level 2 for this
    // request.
    network.layers.mh.fill(8);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            network.layers.set_cell_sprite(x, y, 2, sprite_code::own_land);
    LandRequest request = rectangle(1, 40, 40, 40, 40);
    request.view_level = 2;
    const LandResult sold = land_tool(city, state, request, true, true);
    ASSERT_EQ(sold.level, 2);
    ASSERT_EQ(sold.cells, 1u);
    EXPECT_EQ(sold.booked, 0);
    // Row 44 is ys 40 + 2 * 2. Below ground level a sale leaves content 54 instead of 0.
    EXPECT_EQ(network.layers.catalogue_byte(40, 44, 2), 54);
}

TEST_F(LandTool, NoLevelUnderTheFirstCorner) {
    // The level is looked up at the first corner, here off the map at x = -40. The request ends
    // with a message and level -1 even though it was to be committed.
    const LandResult result = land_tool(city, state, rectangle(0, -40, 40, 3, 3), false, true);
    EXPECT_EQ(result.message, no_land_level_message);
    EXPECT_EQ(result.level, -1);
    EXPECT_EQ(own_cells(), 128 * 128);
}

TEST_F(LandTool, LowCashWarning) {
    // Tool 10 has two variants of price word 100: 100,000 on average.
    EXPECT_EQ(average_tool_price(city, 10), 100'000);
    network.rules.params.economy_low_cash_warning = 100'000;
    state.cash = 199'999;
    // 199,999 less the average price leaves 99,999, just under the limit; 200,000 leaves exactly
    // 100,000, which does not warn.
    EXPECT_TRUE(low_cash_warning_due(city, state, 10));
    state.cash = 200'000;
    EXPECT_FALSE(low_cash_warning_due(city, state, 10));
    state.cash = 0;
    // With no cash at all, the missing warning comes from the tool number and not from the
    // balance.
    for (const int tool : {4, 9, 27})
        EXPECT_FALSE(low_cash_warning_due(city, state, tool)) << tool;
    // Cash is still 0, so it is the currency that silences the warning for tool 10.
    network.rules.params.economy_currency = static_cast<std::int32_t>(Currency::pounds);
    EXPECT_FALSE(low_cash_warning_due(city, state, 10));
}

TEST_F(LandTool, ClaimedLandSkipsCellsOffTheMap) {
    network.layers.set_cell_sprite(5, 5, ground, 0);
    // In a table indexed x + 128 * y, (-1, 5) would alias (127, 4) and (128, 0) would alias (0,
    // 1), so such cells have to be dropped before any write.
    claim_land(network.layers, {{5, 5, ground}, {-1, 5, ground}, {128, 0, ground}});
    EXPECT_EQ(network.layers.catalogue_byte(5, 5, ground), sprite_code::own_land);
}

TEST_F(LandTool, LineBuyOutLeavesHousesAndPricesTheRest) {
    const std::vector<transport::Cell> line = transport::project_line(network, 0, 60, 0);
    // Three cells get special contents below; a fourth is needed so that some open land remains to
    // be bought.
    ASSERT_GE(line.size(), 4u);
    for (const transport::Cell c : line)
        network.layers.set_cell_sprite(c.x, c.y, ground, 0);
    network.layers.set_cell_sprite(line[0].x, line[0].y, ground, 188);
    network.layers.set_cell_sprite(line[1].x, line[1].y, ground, 150);
    network.layers.set_cell_sprite(line[2].x, line[2].y, ground, sprite_code::own_land);

    const LineBuyOut buy_out = project_line_buy_out(city, state, 0, 60, 0);
    ASSERT_EQ(buy_out.buildings.size(), 1u);
    EXPECT_EQ(buy_out.buildings[0].x, line[1].x);
    EXPECT_EQ(buy_out.buildings[0].y, line[1].y);
    EXPECT_EQ(buy_out.buildings_total, buy_out.purchase + buy_out.removal);
    // The three cells left out are the kept house, the building, which is priced separately, and
    // the cell already owned.
    EXPECT_EQ(buy_out.land.size(), line.size() - 3);
    for (const LandCell& c : buy_out.land) {
        EXPECT_FALSE(c.x == line[0].x && c.y == line[0].y);
        EXPECT_EQ(c.level, ground);
    }
    EXPECT_EQ(buy_out.total, buy_out.buildings_total + buy_out.land_price);

    // Besides the priced land, the building's cell becomes own land as well; only the house at
    // line[0] keeps its content.
    commit_land(network.layers, buy_out);
    EXPECT_EQ(network.layers.catalogue_byte(line[0].x, line[0].y, ground), 188);
    for (std::size_t i = 1; i < line.size(); ++i)
        EXPECT_EQ(network.layers.catalogue_byte(line[i].x, line[i].y, ground), sprite_code::own_land) << i;
}

TEST_F(LandTool, SuperProjectStartBuysTheLineWhenBuildingOver) {
    const std::vector<transport::Cell> line = transport::project_line(network, 0, 60, 0);
    ASSERT_GE(line.size(), 3u);
    for (const transport::Cell c : line)
        network.layers.set_cell_sprite(c.x, c.y, ground, 0);
    network.layers.set_cell_sprite(line[1].x, line[1].y, ground, 150);
    SuperProject& record = state.super_projects[1];
    // Start and line length must describe the same cells as the project_line call above, or the
    // expected buy-out would not match.
    record.start_x = 60;
    record.level = ground;
    record.lines = {10, 0, 0, 0, 0};
    RuleOptions& rules = network.rules;
    const cmd::Target target{&state, &rules, &network, &city, nullptr, nullptr};
    // Worked out before the command runs, since afterwards the line is own land and there would be
    // nothing left to price.
    const LineBuyOut buy_out = project_line_buy_out(city, state, 0, 60, 0);
    ASSERT_EQ(buy_out.buildings.size(), 1u);
    const std::int64_t cash = state.cash;

    // The map editor cannot build over: buying needs money.
    EXPECT_EQ(cmd::apply(cmd::SuperProjectStart{1, 1}, target, true).code, cmd::Code::invalid_argument);
    const cmd::Result result = cmd::apply(cmd::SuperProjectStart{1, 1}, target, false);
    ASSERT_EQ(result.code, cmd::Code::ok);
    const std::int32_t cost = transport::project_cost(1, record, false, Currency::dm);
    EXPECT_EQ(result.amount, cost + buy_out.total);
    // Falling below cash - cost shows that the buy-out was paid on top of the project itself.
    EXPECT_LT(state.cash, cash - cost);
    EXPECT_EQ(record.state, 1);
    EXPECT_EQ(city.state.building_marks[0], 1);
    for (const transport::Cell c : line)
        EXPECT_EQ(network.layers.catalogue_byte(c.x, c.y, ground), sprite_code::own_land);
}

} // namespace
