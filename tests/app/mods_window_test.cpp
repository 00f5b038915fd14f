#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vlm/app/mods_page.hpp>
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

} // namespace
