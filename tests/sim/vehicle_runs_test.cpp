/*
 * Runs vehicle commands through apply and checks the result code, the message numbers, the amount
 * and what is left in the network and game state. Two helpers, from_action and store_name, are
 * first tested alone with tables of inputs, since the commands' results and names rest on the same
 * rules. The command tests start from a Depot, which has one train on the map and one train and
 * one bus off it. Refusal tests copy the network and state beforehand and compare them afterwards,
 * so that a refused command that still changes something is caught.
 */
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "network_parts.hpp"
#include "vehicle_fixture.hpp"
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/messages.hpp>
#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/movement.hpp>

using namespace vlm::sim::cmd;
namespace transport = vlm::sim::transport;
namespace msg = vlm::sim::msg;
using transport::ActionResult;
using transport::Refusal;
using vlm::test::expect_same_network;
using vlm::test::VehicleMap;

namespace {

constexpr int L = VehicleMap::level;

// The vehicle map with a rich player, a passenger train in slot 0 standing on the rail loop, a goods
// train bought in slot 1 and a bus bought in slot 30, both off the map.
struct Depot : VehicleMap {
    // The vehicles are written straight into their slots instead of being bought, so the cash
    // stays at its round sum and the train sale flag is not touched. Slot 0 has its head at (13,
    // 10) and its second car behind it at (12, 10), facing +x.
    Depot() {
        state.cash = 10'000'000;
        place(0, 1, {{13, 10}, {12, 10}}, 1);
        network.vehicles[1].model = 33;
        network.vehicles[1].car_count = 2;
        network.vehicles[1].state = 1;
        network.vehicles[30].model = 43;
        network.vehicles[30].car_count = 1;
        network.vehicles[30].state = 1;
    }
    // Points into this Depot, so a target must not outlive it. The rules are the network's own,
    // which is why a test switches a tweak on in network.rules.
    Target target() { return Target{&state, &network.rules, &network, nullptr, nullptr, nullptr}; }
    Result run(const Command& command, bool free = false) { return apply(command, target(), free); }
};

// Reads up to the first zero byte, so the field must hold one. That leaves 17 of the 18 bytes for
// the text.
std::string text_of(std::span<const std::uint8_t, 18> field) {
    return std::string(reinterpret_cast<const char*>(field.data()));
}

// The refusals are given as plain numbers, which also pins the numeric order of the enum. The
// train and bus dialogs differ just for 6 (55 and 56) and 10 (70 and 71).
TEST(VehicleRuns, FromActionTurnsEveryRefusalIntoItsResult) {
    struct Case {
        int refusal;
        Code code;
        std::uint32_t speaker, train_dialog, bus_dialog;
    };
    // clang-format off
    const Case cases[] = {
        {0,  Code::ok,                0,  0,   0},
        {1,  Code::invalid_argument,  0,  0,   0},
        {2,  Code::cannot_afford,     0,  12,  12},
        {3,  Code::slot_occupied,     25, 60,  60},
        {4,  Code::slot_empty,        0,  61,  61},
        {5,  Code::on_map,            22, 62,  62},
        {6,  Code::slope_or_switch,   0,  55,  56},
        {7,  Code::wrong_piece,       0,  57,  57},
        {8,  Code::cell_occupied,     0,  60,  60},
        {9,  Code::layout_failed,     22, 57,  57},
        {10, Code::no_vehicle,        35, 70,  71},
        {11, Code::bus_in_train_tool, 0,  67,  67},
        {12, Code::train_in_bus_tool, 0,  66,  66},
        {13, Code::project_train,     0,  84,  84},
        {14, Code::stage_refused,     0,  0,   0},
        {15, Code::catalogue_full,    35, 209, 209},
        {16, Code::rebuild_failed,    0,  0,   0},
        {17, Code::no_track,          0,  63,  63},
        {18, Code::ok,                0,  0,   0},
        {255, Code::ok,               0,  0,   0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        // The action carries an amount and an index even when refused, to show which of them
        // survive the conversion.
        const ActionResult action{static_cast<Refusal>(c.refusal), 1234, 7};
        // Values 0, 18 and 255 lie outside the refusals and come out as ok with the amount kept. A
        // refusal reports amount 0 in place of 1234, but the index 7 is passed on either way.
        const bool refused = c.refusal >= 1 && c.refusal <= 17;
        for (const bool bus : {false, true}) {
            const Result result = detail::from_action(action, bus);
            EXPECT_EQ(result.code, c.code);
            EXPECT_EQ(result.speaker, c.speaker);
            EXPECT_EQ(result.dialog, bus ? c.bus_dialog : c.train_dialog);
            EXPECT_EQ(result.amount, refused ? 0 : 1234);
            EXPECT_EQ(result.index, 7);
        }
    }
}

TEST(VehicleRuns, StoreNameTakesOnlyShortPrintableNames) {
    struct Case {
        PackedName name;
        bool stored;
        std::string text;
    };
    // The length is raised by hand to 18, which would leave no room for the closing zero in an
    // 18-byte field. Seventeen characters are the longest name accepted.
    PackedName eighteen = make_name(std::string(17, 'a'));
    eighteen.length = 18;
    PackedName empty = make_name("x");
    empty.length = 0;
    // The length is a signed field of the command, so a negative one can arrive and must be
    // refused before it is used as a size.
    PackedName negative = make_name("x");
    negative.length = -1;
    // Spaces at either end are kept as they are. An opening brace is refused although it is
    // printable ASCII, as are control characters and bytes above 127.
    const Case cases[] = {
        {make_name("A"), true, "A"},
        {make_name(std::string(17, 'z')), true, std::string(17, 'z')},
        {make_name(" Line 7 "), true, " Line 7 "},
        {eighteen, false, "OLD"},
        {empty, false, "OLD"},
        {negative, false, "OLD"},
        {make_name("a{b"), false, "OLD"},
        {make_name("tab\there"), false, "OLD"},
        {make_name("caf\xe9"), false, "OLD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.name.length));
        std::array<std::uint8_t, 18> field{};
        // The 0xEE filler makes bytes that were not written visible. The zero after OLD ends the
        // old text, so a refused name must still read as OLD.
        field.fill(0xEE);
        field[0] = 'O', field[1] = 'L', field[2] = 'D', field[3] = 0;
        EXPECT_EQ(detail::store_name(field, c.name), c.stored);
        EXPECT_EQ(text_of(field), c.text);
        if (c.stored) {
            // A stored name must clear the rest of the field: after "A", bytes 1 to 17 are zero
            // and no filler or old letter remains.
            for (std::size_t i = c.text.size(); i < field.size(); ++i)
                EXPECT_EQ(field[i], 0) << i;
        }
    }
}

TEST(VehicleRuns, FieldChecksRefuseAndChangeNothing) {
    // Slots 50 and 51 are the project trains, which these commands do not accept, and 62 is one
    // past the last extra bus slot. The month mask has twelve bits, so 4096 is the first value too
    // large. The last two freight commands name a real goods train and a built station, so just
    // the load or unload value can be at fault.
    const Command commands[] = {
        VehicleBuy{50, 1, 2},
        VehicleBuy{51, 1, 2},
        VehicleBuy{62, 43, 1},
        VehicleBuy{-1, 1, 2},
        VehicleBuy{2, -1, 2},
        VehicleBuy{2, 1, -1},
        VehicleSell{50},
        VehicleSell{62},
        VehiclePlace{51, 13, 10, L},
        VehicleRemove{13, 10, 12, 0, 0},
        VehicleRemove{13, 10, -1, 0, 0},
        VehicleRemove{-1, 10, L, 0, 0},
        VehicleRemove{128, 10, L, 0, 0},
        VehicleRemove{13, 128, L, 0, 0},
        VehicleRemove{13, 10, L, 2, 0},
        VehicleRemove{13, 10, L, -1, 0},
        VehicleRemove{13, 10, L, 0, 50},
        VehicleReverse{50},
        VehicleReverse{1},  // bought but off the map
        VehicleReverse{29}, // empty
        ScheduleMonths{0, 4096},
        ScheduleMonths{0, -1},
        ScheduleMonths{51, 0},
        VehicleRename{50, 1, 'A'},
        FreightStop{30, 0, 1, 1},
        FreightStop{1, 60, 1, 1},
        FreightStop{1, -1, 1, 1},
        FreightStop{1, 0, 2, 1},
        FreightStop{1, 0, 1, -1},
    };
    // A free command skips the payment but not the field checks, so the whole list runs both ways.
    for (const bool free : {false, true}) {
        Depot d;
        // Without the tweak the freight commands would answer unavailable and never show their
        // field checks.
        d.network.rules.tweak_freight_stop_control = true;
        const auto network = d.network;
        const auto state = d.state;
        for (const Command& command : commands) {
            SCOPED_TRACE(describe(command));
            // The whole result is compared, so a speaker, dialog, amount or index set by mistake
            // fails as well.
            EXPECT_EQ(d.run(command, free), Result(Code::invalid_argument));
        }
        expect_same_network(d.network, network);
        EXPECT_EQ(d.state, state);
    }
}

// These commands have valid fields and are turned down by the action itself, so they carry a
// message for the player. The train is aimed at the road cell (15, 30) and the bus at the rail
// cell (15, 10), and both get wrong_piece.
TEST(VehicleRuns, RefusedActionsLeaveNetworkAndStateAsTheyWere) {
    struct Case {
        Command command;
        Code code;
        std::uint32_t speaker, dialog;
    };
    // clang-format off
    const Case cases[] = {
        {VehicleBuy{0, 1, 2},             Code::slot_occupied, msg::vehicle_dealer, msg::place_taken},
        {VehicleSell{31},                 Code::slot_empty,    msg::no_speaker,     msg::slot_empty},
        {VehiclePlace{1, 15, 30, L},      Code::wrong_piece,   msg::no_speaker,     msg::wrong_piece},
        {VehiclePlace{30, 15, 10, L},     Code::wrong_piece,   msg::no_speaker,     msg::wrong_piece},
        {VehicleRemove{15, 10, L, 0, 0},  Code::no_vehicle,    msg::site_foreman,   msg::no_train_here},
        {VehicleRemove{15, 30, L, 1, 30}, Code::no_vehicle,    msg::site_foreman,   msg::no_bus_here},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.command));
        Depot d;
        // Set beforehand, so that a purchase clearing the flag can be seen.
        d.state.train_traded = true;
        const auto network = d.network;
        const auto state = d.state;
        const Result result = d.run(c.command);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.speaker, c.speaker);
        EXPECT_EQ(result.dialog, c.dialog);
        EXPECT_EQ(result.amount, 0);
        // A refused train purchase still clears the sale flag, as the valuation expects.
        if (std::holds_alternative<VehicleBuy>(c.command)) {
            EXPECT_FALSE(d.state.train_traded);
            // Put back after its own check, so that the comparison below covers the rest of the
            // state.
            d.state.train_traded = true;
        }
        expect_same_network(d.network, network);
        EXPECT_EQ(d.state, state);
    }
}

TEST(VehicleRuns, BuyingAndSellingSetTheTrainSaleFlagOnlyForRealTrainTrades) {
    struct Case {
        Command command;
        bool free;
        bool flag_before, flag_after;
    };
    // Purchases start with the flag set and sales with it clear, since a purchase can only clear
    // it and a sale can only set it. Free trades and bus trades leave it alone.
    const Case cases[] = {
        {VehicleBuy{2, 1, 2}, false, true, false},  {VehicleBuy{2, 1, 2}, true, true, true},
        {VehicleBuy{31, 43, 1}, false, true, true}, {VehicleSell{1}, false, false, true},
        {VehicleSell{1}, true, false, false},       {VehicleSell{30}, false, false, false},
        {VehicleSell{3}, false, false, true}, // refused as empty, the flag is set all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.command) + (c.free ? " free" : ""));
        Depot d;
        d.state.train_traded = c.flag_before;
        // The result is ignored on purpose, because the last case is refused and its flag still
        // counts.
        d.run(c.command, c.free);
        EXPECT_EQ(d.state.train_traded, c.flag_after);
    }
}

TEST(VehicleRuns, FreePurchaseKeepsTheVehicleButMovesNoMoney) {
    Depot d;
    // With no cash at all, a purchase that still checked the price would be refused.
    d.state.cash = 0;
    // Slot 52 is one of the extra bus slots that belong to this tweak.
    d.network.rules.tweak_more_buses = true;
    const auto before = d.state;
    for (const Command& command : {Command(VehicleBuy{2, 1, 3}), Command(VehicleBuy{52, 43, 1})}) {
        SCOPED_TRACE(describe(command));
        const Result result = d.run(command, true);
        EXPECT_EQ(result.code, Code::ok);
        EXPECT_EQ(result.amount, 0);
        EXPECT_EQ(d.state.cash, 0);
        // Income and expenses are checked beside the cash, since a charge that is booked and then
        // refunded would leave the cash right and the books wrong.
        EXPECT_EQ(d.state.income, before.income);
        EXPECT_EQ(d.state.expenses, before.expenses);
    }
    EXPECT_EQ(d.network.vehicles[2].model, 1);
    EXPECT_EQ(d.network.vehicles[2].car_count, 3);
    EXPECT_EQ(d.network.vehicles[52].model, 43); // slot 52 is a bus slot
}

// Takes one train through its whole life: bought, placed, removed and sold. Each step needs the
// one before it, and the slot must end empty.
TEST(VehicleRuns, RealTradesReportTheActionsAmount) {
    Depot d;
    const auto cash = d.state.cash;
    const Result bought = d.run(VehicleBuy{2, 1, 2});
    EXPECT_EQ(bought.code, Code::ok);
    EXPECT_EQ(bought.index, 2);
    // The last argument of train_price chooses between the purchase price, with false, and the
    // sale proceeds, with true.
    EXPECT_EQ(bought.amount, transport::train_price(d.network, 1, 2, false));
    EXPECT_EQ(d.state.cash, cash - bought.amount);

    // The cell lies on the bottom row of the rail loop, clear of the train in slot 0 on the top
    // row.
    const Result placed = d.run(VehiclePlace{2, 15, 16, L});
    EXPECT_EQ(placed.code, Code::ok);
    EXPECT_NE(d.network.vehicles[2].flags & transport::on_map_flag, 0);
    const Result removed = d.run(VehicleRemove{15, 16, L, 0, 2});
    EXPECT_EQ(removed.code, Code::ok);
    EXPECT_EQ(removed.index, 2);
    EXPECT_EQ(d.network.vehicles[2].flags & transport::on_map_flag, 0);

    // Worked out before the sale, from the network as the sale will find it.
    const std::int32_t proceeds = transport::train_price(d.network, 1, 2, true);
    const Result sold = d.run(VehicleSell{2});
    EXPECT_EQ(sold.code, Code::ok);
    EXPECT_EQ(sold.amount, proceeds);
    EXPECT_EQ(d.network.vehicles[2].model, 0);
}

TEST(VehicleRuns, ReverseTurnsOnlyAVehicleOnTheMap) {
    Depot d;
    const Result result = d.run(VehicleReverse{0});
    EXPECT_EQ(result.code, Code::ok);
    EXPECT_EQ(result.index, 0);
    // The former last car at (12, 10) becomes the head, so the train turns round without leaving
    // its cells.
    EXPECT_EQ(d.network.vehicles[0].cars[0], (transport::Car{12, 10, L}));
    EXPECT_NE(d.network.vehicles[0].flags & transport::reversed_flag, 0);
    EXPECT_EQ(d.run(VehicleReverse{30}), Result(Code::invalid_argument)); // bought, off the map
}

TEST(VehicleRuns, ScheduleMonthsStoresTheMask) {
    Depot d;
    // The mask 5 is valid, so the empty slot alone causes this refusal. An empty slot gets its own
    // code, unlike a slot number out of range.
    EXPECT_EQ(d.run(ScheduleMonths{2, 5}), Result(Code::slot_empty));
    // 4095 sets all twelve bits and is the largest mask accepted.
    const Result result = d.run(ScheduleMonths{30, 4095});
    EXPECT_EQ(result.code, Code::ok);
    EXPECT_EQ(result.index, 30);
    EXPECT_EQ(d.network.vehicles[30].months, 4095);
}

TEST(VehicleRuns, RenameKeepsTheOldNameWhenRefused) {
    Depot d;
    transport::set_vehicle_name(d.network.vehicles[30], "BUS 01");
    const PackedName good = make_name("Night line");
    PackedName too_long = make_name(std::string(17, 'b'));
    too_long.length = 18;
    const PackedName brace = make_name("a{");
    // The command carries the name as a length and five packed fields, so a bad length or
    // character can reach it unchecked.
    auto rename = [](std::int32_t slot, const PackedName& n) {
        return Command(VehicleRename{slot, n.length, n.t0, n.t1, n.t2, n.t3, n.t4});
    };
    EXPECT_EQ(d.run(rename(3, good)), Result(Code::slot_empty));
    EXPECT_EQ(d.run(rename(30, too_long)), Result(Code::invalid_argument));
    EXPECT_EQ(d.run(rename(30, brace)), Result(Code::invalid_argument));
    // Read after both refusals, so neither may have written even part of its name.
    EXPECT_EQ(text_of(d.network.vehicles[30].name), "BUS 01");
    EXPECT_EQ(d.run(rename(30, good)).code, Code::ok);
    EXPECT_EQ(text_of(d.network.vehicles[30].name), "Night line");
}

TEST(VehicleRuns, FreightStopSettings) {
    // Created before the commands run, so that the debug line checked at the end is captured.
    vlm::test::LogCapture log("cmd=debug");
    Depot d;
    EXPECT_EQ(d.run(FreightStop{1, 0, 0, 1}), Result(Code::unavailable)); // the tweak is off
    d.network.rules.tweak_freight_stop_control = true;
    EXPECT_EQ(d.run(FreightStop{2, 0, 0, 1}), Result(Code::slot_empty));
    EXPECT_EQ(d.run(FreightStop{0, 0, 0, 1}), Result(Code::invalid_argument)); // a passenger train
    EXPECT_EQ(d.run(FreightStop{1, 1, 0, 1}), Result(Code::invalid_argument)); // station 1 is not built
    // Loading and unloading are both allowed from the start, so asking for that again changes
    // nothing.
    EXPECT_EQ(d.run(FreightStop{1, 0, 1, 1}), Result(Code::no_effect));        // already the default

    struct Case {
        int load, unload;
        std::uint8_t stored;
    };
    // The stored bits are inverted: bit 0 forbids loading and bit 1 forbids unloading, so load 0
    // with unload 1 gives 0x01 and the default is 0x00. Each case must differ from the one before,
    // starting from 0x00, or its first command would answer no_effect.
    const Case cases[] = {{0, 1, 0x01}, {1, 0, 0x02}, {0, 0, 0x03}, {1, 1, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const Result result = d.run(FreightStop{1, 0, c.load, c.unload});
        EXPECT_EQ(result.code, Code::ok);
        EXPECT_EQ(result.index, 1);
        EXPECT_EQ(d.network.freight_stops.stops[1][0], c.stored);
        EXPECT_EQ(d.run(FreightStop{1, 0, c.load, c.unload}), Result(Code::no_effect));
    }
    // The second case logs this with the old value 1 left by the first. Exactly one line is
    // expected, so the repeated command without effect must not log it again.
    EXPECT_EQ(log.lines_with("freight_stop: train slot 1 at station 0: load 1 unload 0 (was 1)").size(), 1u);
}

} // namespace
