/*
 * Checks how the vehicle tool turns a click into a command, when it repeats its preview work, and
 * how it words vehicles and stops. The tool's slot and mode are set directly, and a click or
 * preview then reads them against a blank document. The label and stop name tests call static
 * functions on tables filled by hand, so they need neither a tool nor a document.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <vlm/editor/tool_steps.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/vehicle_tool.hpp>

namespace {

using namespace vlm::editor_ui;

TEST(VehicleTool, ClicksPlaceReverseOrRemove) {
    const auto doc = vlm::editor::Document::create_blank(vlm::editor::Tables{}, 3, "VEHICLES");
    // An empty label means that no command is expected and the reason holds the refusal. Mode 4
    // expects both to be empty: the click does nothing and says nothing.
    struct Case {
        std::int32_t slot;
        std::uint8_t mode;
        bool remove;
        const char* label;
        const char* reason;
    };
    // clang-format off
    const Case cases[] = {
        {0,  0, false, "place vehicle", ""},
        {55, 0, false, "place vehicle", ""},
        {50, 0, false, "", "slot 50: the editor places slots 0..49 / 52..61 (50/51: Super Project)"},
        {62, 0, false, "", "slot 62: the editor places slots 0..49 / 52..61 (50/51: Super Project)"},
        {0,  0, true,  "", "(5, 6) L3: no vehicle of slots 0..49 / 52..61 there"},
        {0,  1, false, "", "(5, 6) L3: no vehicle of slots 0..49 / 52..61 there"},
        {0,  4, false, "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        VehicleTool tool;
        tool.slot = c.slot;
        tool.mode = c.mode;
        const ToolCommand made = tool.click(*doc, {5, 6}, 3, ClickIntent{.remove = c.remove});
        EXPECT_EQ(made.label, c.label) << c.slot;
        EXPECT_EQ(made.reason, c.reason) << c.slot;
        if (*c.label) {
            // std::get throws on another alternative, so this pins the type of the command as well
            // as its fields.
            EXPECT_EQ(std::get<vlm::sim::cmd::VehiclePlace>(std::get<vlm::editor::SimCommand>(*made.command).command),
                      vlm::editor::place_command(c.slot, {5, 6}, 3));
        }
    }
}

TEST(VehicleTool, PreviewIsCachedAndShowsTheHoveredCell) {
    const auto doc = vlm::editor::Document::create_blank(vlm::editor::Tables{}, 3, "VEHICLES");
    VehicleTool tool;
    const ToolPreview& first = tool.preview(*doc, {8, 9}, 3, false);
    EXPECT_FALSE(first.ok) << "no track to stand on";
    ASSERT_EQ(first.cells.size(), 1u);
    EXPECT_EQ(first.cells[0], (vlm::render::Point{8, 9}));
    EXPECT_FALSE(TransportTool::preview_text(first, Lang::en, false).empty());
    tool.preview(*doc, {8, 9}, 3, false);
    // The second call repeats cell, level and slot, so the count stays at 1; the changed slot
    // below raises it to 2.
    EXPECT_EQ(tool.dry_runs(), 1u);
    tool.slot = 1;
    tool.preview(*doc, {8, 9}, 3, false);
    EXPECT_EQ(tool.dry_runs(), 2u);
}

TEST(VehicleTool, SlotLines) {
    vlm::sim::transport::Network net;
    auto& bus = net.vehicles[52];
    bus.model = 44;
    bus.car_count = 1;
    bus.flags = 1;
    // Seven characters are copied without a terminator; the rest of the name field must not reach
    // the label.
    std::memcpy(bus.name.data(), "LINIE 7", 7);
    net.vehicles[50].model = 53;
    net.vehicles[50].car_count = 4;
    // Bus numbers start at slot 30 and skip slots 50 and 51: slot 30 gives 30 - 29 = 01, slot 52
    // gives 52 - 31 = 21.
    struct Case {
        std::int32_t slot;
        Lang lang;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {0,  Lang::en, "Train 01: empty"},
        {29, Lang::de, "Zug 30: leer"},
        {30, Lang::en, "Bus 01: empty"},
        {52, Lang::en, "Bus 21: LINIE 7 (Model 44, 1 Cars), on the map"},
        {52, Lang::de, "Bus 21: LINIE 7 (Modell 44, 1 Wagen), auf der Karte"},
        // A vehicle without a name leaves its place in the line empty.
        {50, Lang::en, "Train SP1:  (Model 53, 4 Cars) [Super Project, read-only]"},
        {51, Lang::de, "Zug SP2: leer"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(VehicleTool::slot_label(net, c.slot, c.lang), c.expected);
}

} // namespace

namespace {

TEST(VehicleTool, StopNamesFallBackToTheRow) {
    vlm::sim::transport::RecordTable stops(12, 52);
    // Only row 3 gets name bytes, at 16 to 18. Rows 4 and 11 stay unnamed and show their number,
    // padded to two digits.
    for (const auto& [i, c] : {std::pair{16, 'O'}, std::pair{17, 'S'}, std::pair{18, 'T'}})
        stops.set_byte(3, static_cast<std::uint64_t>(i), static_cast<std::uint8_t>(c));
    EXPECT_EQ(vlm::editor_ui::VehicleTool::stop_name(stops, 3), "OST");
    EXPECT_EQ(vlm::editor_ui::VehicleTool::stop_name(stops, 11), "11");
    EXPECT_EQ(vlm::editor_ui::VehicleTool::stop_name(stops, 4), "04");
}

} // namespace
