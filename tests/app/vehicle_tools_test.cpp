/*
 * Drives the purchase and placement windows for trains and buses, and checks the vehicle list they
 * share. Window tests open a tool in a ToolContext, press buttons by code or click map cells, and
 * compare the commands the context collected. Price tests call the simulation's trade functions
 * directly and hold the shown amount against the booked one. The list tests cover the mapping
 * between codes, slots and cells, the record fields behind the values, and the drawing, which
 * takes its texts from a program file. The tools keep their choices in global state, so the
 * fixture clears it around each of its tests.
 */
#include <algorithm>
#include <variant>

#include <gtest/gtest.h>

#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/sim/transport/commerce.hpp>

#include "log_capture.hpp"
#include "tool_context.hpp"
#include "vehicle_fixture.hpp"

namespace {

using namespace vlm;
using app::tools::ScreenCell;
namespace cmd = sim::cmd;

// vehicle_choices and mode_byte hand out references to state that outlives a window. Clearing it
// on both sides keeps a slot, a sell mode or a reversal mark from leaking into or out of a test.
struct VehicleTools : testing::Test {
    void SetUp() override { app::tools::vehicle_choices() = {}; }
    void TearDown() override {
        app::tools::vehicle_choices() = {};
        app::tools::mode_byte(1) = 0;
        app::tools::mode_byte(6) = 0;
    }
};

// Code 306 is the first list cell, slot 0 for trains and slot 30 for buses. Train models start at
// 456 with model 1 and bus models at 498 with model 43, so 456 + 4 buys model 5 and 498 + 2 model
// 45. Button 1001 turns selling on and 1000 turns it off. Codes of the other kind leave the choice
// as it was.
TEST_F(VehicleTools, PurchaseWindowBuysAndSells) {
    struct Case {
        const char* name;
        const char* window;
        bool modern;
        std::vector<std::uint16_t> codes;
        bool ctrl;
        std::uint16_t ok;
        cmd::Command issued;
    };
    // clang-format off
    const Case cases[] = {
        {"a train",                 "tool_train_purchase", false, {306 + 3, 456 + 4, 1004}, false, 1006, cmd::VehicleBuy{3, 5, 4}},
        {"a train, default choice", "tool_train_purchase", false, {},                       false, 1006, cmd::VehicleBuy{0, 1, 2}},
        {"first free slot",         "tool_train_purchase", true,  {},                       false, 1006, cmd::VehicleBuy{1, 1, 2}},
        {"a bus has one car",       "tool_bus_purchase",   false, {1004, 498 + 2, 306 + 1}, false, 1002, cmd::VehicleBuy{31, 45, 1}},
        {"train codes in a bus",    "tool_bus_purchase",   false, {456 + 3},                false, 1002, cmd::VehicleBuy{30, 43, 1}},
        {"bus codes in a train",    "tool_train_purchase", false, {498},                    false, 1006, cmd::VehicleBuy{0, 1, 2}},
        {"sticky sell",             "tool_train_purchase", false, {1001, 306 + 2},          false, 1006, cmd::VehicleSell{2}},
        {"Ctrl sells",              "tool_train_purchase", false, {306},                    true,  1006, cmd::VehicleSell{0}},
        {"sell then buy",           "tool_bus_purchase",   false, {1001, 1000},             false, 1002, cmd::VehicleBuy{30, 43, 1}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the choices must be cleared here too; otherwise
        // the sell mode of one row would reach the next.
        app::tools::vehicle_choices() = {};
        test::VehicleMap m;
        // Slot 0 is taken, so modern mode starts at slot 1, while Classic still offers slot 0.
        m.network.vehicles[0].model = 1;
        test::ToolContext ctx;
        ctx.other_network = &m.network;
        ctx.modern = c.modern;
        ASSERT_TRUE(ctx.open(c.window));
        for (const auto code : c.codes)
            ctx.button(code);
        ctx.ctrl = c.ctrl;
        // The poll comes after Ctrl is set and before OK is pressed, so that the window can take
        // up the key's state.
        ctx.manager.top_modal()->on_poll(ctx);
        ctx.button(c.ok);
        ASSERT_EQ(ctx.commands.size(), 1u);
        EXPECT_EQ(ctx.commands[0], c.issued);
        EXPECT_TRUE(ctx.manager.is_open(c.window)); // the window stays for the next purchase
        ctx.manager.close_all(ctx);
    }
}

TEST_F(VehicleTools, PricesAreWhatTheCommandsBookInEveryCurrency) {
    for (int currency = 0; currency < 4; ++currency) {
        SCOPED_TRACE(currency);
        test::VehicleMap m;
        // Cash is ample in all four currencies, so a refusal cannot come from lack of money.
        m.state.cash = 100'000'000;
        m.network.rules.params.economy_currency = currency;
        using app::tools::trade_price;
        struct Buy {
            bool bus;
            int slot;
            int model;
            int cars;
        };
        for (const Buy& b : {Buy{false, 0, 1, 3}, Buy{false, 1, 33, 5}, Buy{true, 30, 43, 1}}) {
            // The price is asked before the purchase, while the slot is still empty, and must
            // equal what the purchase then books. The bus row has to keep model 43, because
            // buy_bus is called with that number.
            const std::int32_t shown = trade_price(m.network, b.bus, false, b.slot, b.model, b.cars);
            const auto bought =
                b.bus ? sim::transport::buy_bus(m.network, m.state, static_cast<unsigned>(b.slot), 43)
                      : sim::transport::buy_train(m.network, m.state, static_cast<unsigned>(b.slot),
                                                  static_cast<unsigned>(b.model), static_cast<unsigned>(b.cars));
            ASSERT_EQ(bought.refusal, sim::transport::Refusal::none);
            EXPECT_EQ(shown, bought.amount) << b.model;
            const std::int32_t fee = sim::transport::placement_fee(m.network, static_cast<unsigned>(b.slot), false);
            // For a sale model and car count are passed as 0: the price has to come from the
            // vehicle in the slot. It is read before the sale empties the slot.
            const std::int32_t to_sell = trade_price(m.network, b.bus, true, b.slot, 0, 0);
            const auto sold = b.bus ? sim::transport::sell_bus(m.network, m.state, static_cast<unsigned>(b.slot))
                                    : sim::transport::sell_train(m.network, m.state, static_cast<unsigned>(b.slot));
            EXPECT_EQ(to_sell, sold.amount) << b.model;
            EXPECT_GT(fee, 0);
        }
        EXPECT_EQ(trade_price(m.network, false, true, 7, 0, 0), 0); // an empty slot brings nothing
    }
    // The placement fee shown is the one placing books.
    test::VehicleMap m;
    m.state.cash = 100'000'000;
    ASSERT_EQ(sim::transport::buy_train(m.network, m.state, 4, 1, 2).refusal, sim::transport::Refusal::none);
    // Read before placing, because placing changes the vehicle that the fee is asked for.
    const std::int32_t fee = sim::transport::placement_fee(m.network, 4, false);
    const auto placed = sim::transport::place_vehicle(m.network, m.state, 4, 12, 10, test::VehicleMap::level, false);
    ASSERT_EQ(placed.refusal, sim::transport::Refusal::none);
    EXPECT_EQ(placed.amount, fee);
}

// A click with a placed train selected sets its reversal mark if it hits one of its cars, and does
// nothing but log otherwise. With an unplaced train selected the click places it. Marks turn into
// commands when the window closes.
TEST_F(VehicleTools, PlacementPlacesRemovesAndMarksForReversal) {
    test::LogCapture log;
    test::VehicleMap m;
    m.state.cash = 100'000'000;
    for (const unsigned slot : {2u, 5u, 7u})
        ASSERT_EQ(sim::transport::buy_train(m.network, m.state, slot, 1, 2).refusal, sim::transport::Refusal::none);
    ASSERT_EQ(sim::transport::place_vehicle(m.network, m.state, 2, 12, 10, 3, false).refusal,
              sim::transport::Refusal::none);
    ASSERT_EQ(sim::transport::place_vehicle(m.network, m.state, 5, 16, 10, 3, false).refusal,
              sim::transport::Refusal::none);
    // Gives the screen cell of a slot's first car. The low four bits of level_dir are the level,
    // and each level lifts a car by two rows: map cell (12, 10) at level 3 appears at (12, 4).
    const auto car = [&](unsigned slot) {
        const auto& c = m.network.vehicles[slot].cars[0];
        return ScreenCell{c.x, c.y - 2 * (c.level_dir & 15)};
    };
    test::ToolContext ctx;
    ctx.other_network = &m.network;
    ctx.modern = false;
    ASSERT_TRUE(ctx.open("tool_train_placement"));
    ctx.button(306 + 5);
    ctx.click(car(5));
    ctx.click({car(5).x, car(5).y + 3}); // beside the train: nothing
    ctx.button(306 + 2);
    ctx.click(car(2));
    ctx.button(306 + 7);
    ctx.click({12, 4}); // on the loop's top row
    // Slots 5 and 2 have been marked by now, yet the placement is the sole command so far.
    EXPECT_EQ(ctx.commands, (std::vector<cmd::Command>{cmd::VehiclePlace{7, 12, 10, 3}}));
    EXPECT_EQ(test::log_count("tool 1: reversal mark of slot 5 set"), 1u);
    EXPECT_EQ(test::log_count("tool 1: slot 5 is on the map; the click is not on one of its cars"), 1u);
    ctx.button(1001);
    ctx.click(car(2));
    // The click is turned back into a map cell: 2 x 3 = 6 rows are added to the screen row again.
    EXPECT_EQ(ctx.commands.back(), (cmd::Command{cmd::VehicleRemove{car(2).x, car(2).y + 6, 3, 0, 7}}));
    // Emptied so that the next check sees nothing but what closing the window issues.
    ctx.commands.clear();
    ctx.manager.close_all(ctx);
    // The commands come in slot order, although slot 5 was marked before slot 2.
    EXPECT_EQ(ctx.commands, (std::vector<cmd::Command>{cmd::VehicleReverse{2}, cmd::VehicleReverse{5}}));
    EXPECT_FALSE(app::tools::vehicle_choices().reverse_mark[2]);
}

// The placement tool outlines the cell under the pointer; with Ctrl over a placed train it
// outlines the train's cells and ghosts taking it off as a removal highlight.
TEST_F(VehicleTools, PlacementHoverHighlightsTheCellOrTheTrain) {
    // Answers any preview request with a fixed 4 x 4 picture that differs from its background, so
    // a ghost depends on whether the tool asks for one and not on real drawing.
    struct HoverContext : test::ToolContext {
        bool build_preview() override { return true; }
        std::optional<app::MapPreview> preview_map(const cmd::Command&, bool, render::Rect) override {
            app::MapPreview p;
            p.rect = {200, 150, 4, 4};
            p.before = render::Framebuffer8({4, 4}, 0);
            p.after = render::Framebuffer8({4, 4}, 5);
            return p;
        }
    };
    test::VehicleMap m;
    m.state.cash = 100'000'000;
    ASSERT_EQ(sim::transport::buy_train(m.network, m.state, 2, 1, 2).refusal, sim::transport::Refusal::none);
    ASSERT_EQ(sim::transport::place_vehicle(m.network, m.state, 2, 12, 10, 3, false).refusal,
              sim::transport::Refusal::none);
    const auto& train = m.network.vehicles[2];
    // The cells of all cars are gathered, since with Ctrl the outline has to cover the whole train
    // and not just the cell under the pointer.
    std::vector<ScreenCell> train_cells;
    for (int i = 0; i < train.car_cells(); ++i) {
        const auto& c = train.cars[static_cast<std::size_t>(i)];
        train_cells.push_back({c.x, c.y - 2 * (c.level_dir & 15)});
    }
    const ScreenCell on_train = train_cells.front();
    // Three rows lower is off the train, so Ctrl there must fall back to the single cell.
    const ScreenCell beside{on_train.x, on_train.y + 3};
    struct Case {
        const char* what;
        bool ctrl;
        ScreenCell at;
        bool train;
    };
    const Case cases[] = {
        {"on the train", false, on_train, false},
        {"Ctrl on the train", true, on_train, true},
        {"Ctrl beside it", true, beside, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HoverContext ctx;
        ctx.other_network = &m.network;
        ctx.ctrl = c.ctrl;
        ASSERT_TRUE(ctx.open("tool_train_placement"));
        auto* tool = dynamic_cast<app::tools::MapToolWindow*>(ctx.manager.top_modal());
        ASSERT_NE(tool, nullptr);
        // The pointer has to be moved before the update, which works out highlight and ghost from
        // its place.
        ctx.bench.desktop.input.move_to(ctx.centre(c.at));
        ctx.manager.update(ctx);
        EXPECT_EQ(tool->highlight(),
                  tool->cell_outline(ctx, c.train ? train_cells : std::vector<ScreenCell>{c.at}, false, std::nullopt));
        // An assertion, because the plan is dereferenced next. The other two rows demand that
        // there is no plan.
        ASSERT_EQ(tool->ghost().plan.has_value(), c.train);
        if (c.train) {
            EXPECT_EQ(tool->ghost().plan->kind, 5);
        }
        ctx.manager.close_all(ctx);
    }
}

// Code 306 plus the index selects a cell. Trains fill 30 cells, 306 to 335, for slots 0 to 29.
// Twenty buses end at code 325, slot 49; with 30 the next code, 326, jumps to slot 52 and 335
// reaches slot 61. The four-row panel grid stops after 20 cells even with 30 buses.
TEST(VehicleList, CodesSlotsAndCells) {
    using app::tools::VehicleListLayout;
    const VehicleListLayout trains{100, 50, 5, 6, false, 20};
    const VehicleListLayout buses{100, 50, 5, 6, true, 20};
    const VehicleListLayout more{100, 50, 5, 6, true, 30};
    const VehicleListLayout panel_buses{0, 0, 5, 4, true, 30};
    struct Case {
        const VehicleListLayout* layout;
        std::uint16_t code;
        std::optional<int> slot;
    };
    // clang-format off
    const Case cases[] = {
        {&trains, 306, 0}, {&trains, 335, 29}, {&trains, 336, std::nullopt}, {&trains, 305, std::nullopt},
        {&buses, 306, 30}, {&buses, 325, 49}, {&buses, 326, std::nullopt},
        {&more, 326, 52}, {&more, 335, 61}, {&panel_buses, 326, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(app::tools::vehicle_list_row(*c.layout, c.code), c.slot) << c.code;
        if (c.slot) {
            EXPECT_EQ(app::tools::vehicle_list_index(*c.layout, *c.slot), c.code - 306) << c.code;
        }
    }
    // A slot outside the list gives -1: an extra bus when there are 20, slot 50 in the gap, a bus
    // in the train list, and a negative slot.
    EXPECT_EQ(app::tools::vehicle_list_index(buses, 52), -1);
    EXPECT_EQ(app::tools::vehicle_list_index(buses, 50), -1);
    EXPECT_EQ(app::tools::vehicle_list_index(trains, 30), -1);
    EXPECT_EQ(app::tools::vehicle_list_index(trains, -1), -1);
    // Slot 7 is column 2 of row 1 with five columns. Cells are 20 apart across and 16 down, and
    // the grid starts 22 below the list, so x is 100 + 40 and y is 50 + 22 + 16.
    EXPECT_EQ(app::tools::vehicle_list_cell(trains, 7), (render::Rect{140, 88, 19, 15}));
    const ui::HitEntry grid = app::tools::vehicle_list_layout(buses);
    EXPECT_EQ(grid.kind + ui::grid_id_base, 306);
    // Twenty buses in five columns need four rows, although the layout allows six.
    EXPECT_EQ(grid.rows, 4);
    EXPECT_EQ(grid.grid_y, 72);
}

} // namespace

namespace {

// The windows read the vehicle's fields, never record offsets: this pins where the fields they
// show lie in the 64-byte record and that the tallies read as signed 16-bit amounts.
TEST(VehicleList, RecordFieldsTheWindowsShow) {
    sim::transport::Vehicle::Record record{};
    record[0] = 0x09;
    record[1] = 33;
    record[24] = 7;
    record[28] = 3;
    record[29] = 2;
    const char name[] = "LINE2";
    // The copy includes the closing zero, on which the string comparison below relies.
    std::copy(std::begin(name), std::end(name), record.begin() + 46);
    const auto v = sim::transport::Vehicle::decode(record);
    EXPECT_EQ(v.flags & 1, 1);
    EXPECT_EQ(v.flags & 8, 8);
    EXPECT_EQ(v.model, 33);
    EXPECT_EQ(v.load, 7);
    EXPECT_EQ(v.state, 3);
    EXPECT_EQ(v.trade[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.name.data())), "LINE2");
    sim::transport::Vehicle tallies;
    tallies.tally_a = static_cast<std::uint16_t>(-5);
    tallies.tally_b = 300;
    const auto bytes = tallies.encode();
    EXPECT_EQ(static_cast<std::int16_t>(tallies.tally_a), -5);
    // Either byte order is accepted: the check pins the two bytes the tally takes up, 31 and 32,
    // and its bit pattern, as -5 is 0xFFFB in 16 bits.
    EXPECT_EQ((bytes[31] << 8 | bytes[32]) == 0xFFFB || (bytes[32] << 8 | bytes[31]) == 0xFFFB, true);
    EXPECT_EQ((bytes[33] << 8 | bytes[34]) == 300 || (bytes[34] << 8 | bytes[33]) == 300, true);

    test::ToolContext ctx;
    // Slot 61 is the last one; past it, or without a game, the result is null.
    EXPECT_NE(app::tools::vehicle_slot(ctx, 61), nullptr);
    EXPECT_EQ(app::tools::vehicle_slot(ctx, 62), nullptr);
    test::RecordingContext no_game;
    EXPECT_EQ(app::tools::vehicle_slot(no_game, 0), nullptr);
}

} // namespace

#include <vlm/formats/format_error.hpp>

#include "twin_game.hpp"

namespace {

// Half a file and an empty one must both throw, so a caller is not handed a partly filled table.
TEST(VehicleList, TextsComeWholeFromTheProgramFileOrNotAtAll) {
    const auto& exe = cli::test::twin_exe();
    const app::VehicleTexts texts = app::load_vehicle_texts(exe, cli::test::sim_run_exe_builds());
    EXPECT_TRUE(texts.loaded());
    EXPECT_FALSE(texts.texts[1].empty()); // the first model's name
    EXPECT_FALSE(app::VehicleTexts{}.loaded());
    const std::vector<std::uint8_t> cut(exe.begin(), exe.begin() + static_cast<std::ptrdiff_t>(exe.size() / 2));
    EXPECT_THROW(app::load_vehicle_texts(cut, cli::test::sim_run_exe_builds()), formats::FormatError);
    EXPECT_THROW(app::load_vehicle_texts({}, cli::test::sim_run_exe_builds()), formats::FormatError);
}

} // namespace

namespace {

// Holds its own copy of the texts, so a test may overwrite or clear them without touching another
// test.
struct TextsContext : test::ToolContext {
    app::VehicleTexts texts = app::load_vehicle_texts(cli::test::twin_exe(), cli::test::sim_run_exe_builds());
    const app::VehicleTexts& vehicle_texts() override { return texts; }
};

// Each amount ends at the same x, 89 to the right of the column's start, and digits are 8 apart.
// Load 7 becomes 14 with its digits at 181 and 189; the tally of -5 becomes -50 and starts with
// the sign at 173.
TEST(VehicleList, ValueColumnsRightAlignTheirAmounts) {
    TextsContext ctx;
    sim::transport::Vehicle v;
    v.model = 33;
    v.load = 7;
    v.tally_a = static_cast<std::uint16_t>(-5);
    v.tally_b = 1234;
    auto& fb = ctx.bench.fb;
    app::tools::draw_vehicle_values(ctx, &v, 1, 100, 100, 187, false);
    // Load 7 counts twice for models 33..42; the amounts are tens with a sign, grouped.
    const auto code_at = [&](std::int32_t x, std::int32_t y) { return test::cell_code(fb, x, y, 187); };
    EXPECT_EQ(code_at(100 + 89 - 8, 119), '1');
    EXPECT_EQ(code_at(100 + 89, 119), '4');
    EXPECT_EQ(code_at(100 + 89 - 16, 176), '-');
    EXPECT_EQ(code_at(100 + 89 - 8, 176), '5');
    EXPECT_EQ(code_at(100 + 89, 176), '0');
    EXPECT_EQ(code_at(100 + 89, 138), '0');
    // Without a vehicle every value is a dash; without texts nothing is drawn.
    app::tools::draw_vehicle_values(ctx, nullptr, 1, 300, 100, 187, false);
    EXPECT_EQ(code_at(300 + 49 + 40, 119), '-');
    test::ToolContext plain;
    // A copy of the untouched picture, so that any pixel drawn without texts shows up in the
    // comparison.
    const auto before = plain.bench.fb;
    app::tools::draw_vehicle_values(plain, &v, 0, 100, 100, 187, true);
    EXPECT_TRUE(std::ranges::equal(plain.bench.fb.pixels(), before.pixels()));
}

} // namespace

namespace {

// Trains take text 126 as their title and buses text 127; the two begin with different letters, so
// a mix-up shows. Both lists have a vehicle of model 43 in the first cell, which must carry that
// model's colour. Without the table there is no title and the cell keeps its own colour, 11.
TEST(VehicleList, TitleAndModelStripesComeFromTheTextTable) {
    constexpr std::int32_t x = 100, y = 100;
    constexpr std::uint8_t stripe = 77;
    struct Case {
        const char* what;
        bool buses;
        bool loaded;
        int title;          ///< the code at the table title's place, 0 for none
        std::uint8_t first; ///< the colour under the first cell's number: its vehicle's stripe or the cell's
    };
    // clang-format off
    const Case cases[] = {
        {"trains with the table",   false, true,  'Q', stripe},
        {"buses with the table",    true,  true,  'W', stripe},
        {"trains without the table", false, false, 0,  11},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextsContext ctx;
        if (c.loaded) {
            ctx.texts.texts[126] = "QZUG";
            ctx.texts.texts[127] = "WBUS";
            ctx.texts.colours[43] = stripe;
        } else {
            ctx.texts = {};
        }
        // The first train and the first bus run model 43.
        ctx.map.network.vehicles[0].model = 43;
        ctx.map.network.vehicles[30].model = 43;
        // With five columns the title starts at x + 50 - 42, which is the x + 8 read below.
        app::tools::VehicleListLayout layout{x, y, 5, 6, c.buses, 20};
        app::tools::draw_vehicle_list(ctx, layout, -1);
        const auto& fb = ctx.bench.fb;
        // The table's title stands at x + 10 x columns - 42 in colour 187.
        EXPECT_EQ(test::cell_code(fb, x + 8, y + 4, 187), c.title);
        // The stripe fills the cell's last three lines; the second cell holds no vehicle.
        for (std::int32_t line = 12; line <= 14; ++line) {
            EXPECT_EQ(fb.at({x, y + 22 + line}), c.first) << line;
            EXPECT_EQ(fb.at({x + 20, y + 22 + line}), 11) << line;
        }
    }
}

} // namespace
