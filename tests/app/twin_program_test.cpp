#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/vehicle_texts.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/game_cursor.hpp>

#include "twin_game.hpp"

using namespace vlm;

// The test game folder's program file carries what the game reads of it besides the simulation's
// tables: the vehicle windows' string tables, the clock's names and the mouse pointer.
TEST(TwinProgramFile, HoldsTheTextsAndPointerTheGameReads) {
    const auto& exe = cli::test::twin_exe();
    const formats::ExeDgroup dgroup(exe, formats::reference_layout());
    // clang-format off
    const std::array<std::pair<std::uint16_t, std::size_t>, 7> tables = {{
        {0x0A3C, 53}, {0x07C0, 53}, {0x034E, 8}, {0x038C, 3}, {0x0BD4, 7}, {0x0DB2, 2}, {0x0BB8, 7},
    }};
    // clang-format on
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::vector<std::string> texts(tables[t].second);
        app::read_vehicle_texts(dgroup, tables[t].first, texts, texts.size());
        EXPECT_EQ(texts.back(), "T" + std::to_string(t + 1) + " " + std::to_string(texts.size() - 1));
    }
    std::vector<std::string> empty_first(2);
    app::read_vehicle_texts(dgroup, 0x0DB2, empty_first, 2);
    EXPECT_EQ(empty_first[0], "");

    const ui::ClockNames names = ui::read_clock_names(exe, cli::test::sim_run_exe_builds());
    EXPECT_EQ(names.weekdays[0], "MON");
    EXPECT_EQ(names.months[11], "DEZ");
    const ui::CursorImage pointer = ui::read_cursor_image(exe, cli::test::sim_run_exe_builds());
    EXPECT_EQ(pointer.mask[0], ui::CursorImage::opaque);
    EXPECT_EQ(pointer.mask[15], ui::CursorImage::transparent);
}
