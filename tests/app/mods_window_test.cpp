#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <vlm/app/mods_page.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/window_host.hpp>

#include "../ui/title_fixtures.hpp"
#include "mods_fixture.hpp"

namespace {

using vlm::app::ModsPage;

TEST(ModsWindow, TheFooterNamesTheLockOrTheLastRefusal) {
    vlm::test::TempDir dir;
    const auto mods = dir.path() / "mods";
    vlm::test::write_mod(mods, "conf", "1.0.0",
                         R"(,"settings":[{"id":"level","name":"Level","type":"int","default":1,"min":1,"max":3}])");
    vlm::test::write_rules_mod(mods, "rules", "fix.land.last_row", 1);
    const auto game_mods = std::make_shared<const vlm::app::GameMods>(mods, "en", vlm::app::ModChoices{});
    ModsPage page(game_mods, {}, vlm::app::Language::en, true);
    // Painted in a running game without a refusal, the footer names the lock.
    vlm::test::DesktopBench bench;
    vlm::app::WindowHost host;
    host.open(bench.desktop, ModsPage::open_window(page, {}, {20, 59}));
    EXPECT_TRUE(host.window);
    EXPECT_EQ(vlm::app::mods_page_footer(page, true),
              "Running game: game-changing mods are locked (next new game only).");
    // A game-changing mod refuses, and the refusal takes the footer's place.
    page.select(1);
    EXPECT_FALSE(page.toggle());
    EXPECT_EQ(vlm::app::mods_page_footer(page, true), page.message);
    host.close(bench.desktop);
}

// A mod's name is cut as the list draws it: in the game's characters, counted after the
// conversion (an umlaut is one, ß stands as SS), never between the two bytes of a letter.
TEST(ModsWindow, TheListCutsNamesByTheCharactersItDraws) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"Größere Bahnhöfe", "GRÖSSERE BAHNHÖFE"},           // 16 characters, 17 drawn, 19 bytes
        {"Übergänge für Öko", "ÜBERGÄNGE FÜR ÖKO"},          // 17 characters
        {"Über Äcker und Öfen", "ÜBER ÄCKER UND Ö.."},       // 19 characters
        {"Güterbahnhof Süd und Nord", "GÜTERBAHNHOF SÜD.."}, // its 16th byte starts the ü
        {"Straßenbahnen West", "STRASSENBAHNEN W.."},        // 18 characters, 19 drawn
    };
    vlm::test::TempDir dir;
    const auto mods = dir.path() / "mods";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = "m" + std::to_string(i);
        vlm::test::write_file(mods / id / "mod.json", R"({"manifest":1,"id":")" + id + R"(","name":")" + cases[i].name +
                                                          R"(","version":"1.0.0","authors":["A"],"license":"MIT",)"
                                                          R"("game":"*"})");
    }
    const auto game_mods = std::make_shared<const vlm::app::GameMods>(mods, "en", vlm::app::ModChoices{});
    ModsPage page(game_mods, {}, vlm::app::Language::en, false);
    ASSERT_EQ(page.rows.size(), std::size(cases));
    vlm::test::DesktopBench bench;
    vlm::app::WindowHost host;
    const vlm::render::Point origin{20, 59};
    host.open(bench.desktop, ModsPage::open_window(page, {}, origin));
    ASSERT_TRUE(host.window);
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const auto* c = std::ranges::find(cases, page.rows[i].name, &Case::name);
        ASSERT_NE(c, std::end(cases)) << page.rows[i].name;
        SCOPED_TRACE(c->name);
        // The name's cells from x 28 on, up to the first without ink.
        std::string drawn;
        const std::int32_t y = origin.y + 35 + 18 * static_cast<std::int32_t>(i);
        for (std::int32_t x = origin.x + 28; drawn.size() < 24; x += 8) {
            const int code = vlm::test::cell_code(bench.fb, x, y, 187);
            if (code == 0) break;
            drawn.push_back(static_cast<char>(code));
        }
        EXPECT_EQ(drawn, vlm::app::to_game_charset(c->shown));
    }
    host.close(bench.desktop);
}

} // namespace
