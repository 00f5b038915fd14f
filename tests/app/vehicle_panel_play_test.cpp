// The right panel's vehicle numbers and the picked vehicle's values played through the program's
// input road on the generated game folder.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/screen_layout.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::pixels_of;
using test::window_name;

constexpr render::Size sizes[] = {{640, 480}, {1280, 960}};
constexpr std::uint16_t train_purchase = 258, first_train_number = 356, trains_button = 220, buses_button = 221;
constexpr std::uint16_t first_list_cell = 306, first_train_model = 456, train_purchase_ok = 1006;

class VehiclePanelPlay : public test::PointerPlayFixture {
protected:
    void SetUp() override { app::tools::vehicle_choices() = {}; }
    void TearDown() override { app::tools::vehicle_choices() = {}; }

    sim::transport::Network& network() { return *game->session->network(); }
    /// The left edge of the main view's vehicle panel.
    std::int32_t panel_left() {
        const int stage = game->window_context()->panel_stage();
        EXPECT_EQ(stage, 3) << "the values stand on a stage-3 panel only";
        return ui::layout_extension(canvas(), stage).satellite_x;
    }
    /// The inks of the number in the cell of train slot `slot` on a stage-3 panel (5 columns).
    std::set<std::uint8_t> number_inks(int slot) {
        const std::int32_t x0 = panel_left() + 8 + 20 * (slot % 5), y0 = 188 + 16 * (slot / 5);
        std::set<std::uint8_t> inks;
        for (const std::uint8_t c : pixels_of(game->framebuffer, {x0, y0 + 3, 19, 8}))
            if (c != 11) inks.insert(c);
        return inks;
    }
    void press(std::uint16_t code) { play(fmt::format(R"({{"do":"press","code":{}}})", code) + "\n"); }
};

// A train bought but not yet placed holds its slot: its number shows the ink of a train on the map,
// not the one of a free slot, once the panel is drawn again.
TEST_F(VehiclePanelPlay, ABoughtTrainNotYetPlacedShowsItsNumberAsHeld) {
    constexpr int bought = 6, empty = 7, placed = 8;
    for (const render::Size size : sizes) {
        SCOPED_TRACE(window_name(size));
        app::tools::vehicle_choices() = {};
        ASSERT_NO_FATAL_FAILURE(start(size));
        auto& vehicles = network().vehicles;
        for (const int slot : {bought, empty, placed})
            vehicles[static_cast<std::size_t>(slot)] = {};
        vehicles[placed].model = 1;
        vehicles[placed].flags = 1;
        press(train_purchase);
        ASSERT_TRUE(game->window_manager->is_open("tool_train_purchase"));
        click_in_modal(first_list_cell + bought);
        click_in_modal(first_train_model);
        click_in_modal(train_purchase_ok);
        play(test::key_tap("escape"));
        ASSERT_FALSE(game->window_manager->is_open("tool_train_purchase"));
        ASSERT_NE(vehicles[bought].model, 0) << "the train was not bought";
        ASSERT_EQ(vehicles[bought].flags & 1, 0);
        // Picking train 1 draws the panel anew.
        click_on(first_train_number);
        EXPECT_EQ(number_inks(bought), number_inks(placed));
        EXPECT_NE(number_inks(bought), number_inks(empty));
    }
}

// The values of the picked vehicle stand on the panel's own picture: picking train 1, then the
// buses, then the trains again shows what the first pick showed, nothing of the bus left over.
TEST_F(VehiclePanelPlay, PickedValuesLeaveNothingOfTheLastVehicle) {
    app::Settings classic = first_start();
    classic.modern.classic = true;
    for (const app::Settings& settings : {first_start(), classic})
        for (const render::Size size : sizes) {
            SCOPED_TRACE(testing::Message() << (settings.modern.classic ? "Classic, " : "") << window_name(size));
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            auto& vehicles = network().vehicles;
            vehicles[0] = {};
            vehicles[0].model = 1;
            vehicles[0].flags = 1;
            vehicles[30] = {};
            vehicles[30].model = 43;
            vehicles[30].flags = 1;
            vehicles[30].state = 3;
            vehicles[30].load = 40;
            vehicles[30].tally_a = 999;
            vehicles[30].tally_b = 888;
            const render::Rect values{panel_left(), 284, 160, 157};
            click_on(trains_button);
            click_on(first_train_number);
            const std::vector<std::uint8_t> first = pixels_of(game->framebuffer, values);
            click_on(buses_button);
            const std::vector<std::uint8_t> bus = pixels_of(game->framebuffer, values);
            click_on(trains_button);
            const std::vector<std::uint8_t> again = pixels_of(game->framebuffer, values);
            EXPECT_NE(bus, first) << "the bus's values were not shown";
            EXPECT_EQ(again, first);
        }
}

} // namespace
} // namespace vlm
