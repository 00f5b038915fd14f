#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vlm/app/mods_page.hpp>
#include <vlm/app/window_host.hpp>

#include "../ui/title_fixtures.hpp"
#include "mods_fixture.hpp"

namespace {

using vlm::app::ModalWindow;
using vlm::app::ModsPage;
using vlm::app::WindowAction;

// An owner that records what the window hands it and keeps the window it was last given.
struct Owner {
    std::vector<vlm::app::ModChoices> saved;
    std::vector<std::string> titles;
    std::vector<std::size_t> button_counts;
    vlm::app::ModsPageActions actions() {
        vlm::app::ModsPageActions a;
        a.choices_changed = [this](const vlm::app::ModChoices& c) { saved.push_back(c); };
        a.replace_window = [this](const ModalWindow& w) {
            titles.push_back(w.title);
            button_counts.push_back(w.buttons.size());
        };
        return a;
    }
};

TEST(ModsWindow, ListScrollsWithTheSelection) {
    vlm::app::ModChoices choices;
    choices.enabled = std::vector<std::string>{};
    for (int i = 0; i < 14; ++i)
        choices.enabled->push_back("absent" + std::to_string(i));
    ModsPage page(nullptr, choices, vlm::app::Language::en, false);
    ASSERT_EQ(page.rows.size(), 14u);
    Owner owner;
    ModalWindow w = ModsPage::open_window(page, owner.actions(), {20, 59});
    EXPECT_EQ(w.size, (vlm::render::Size{600, 362}));
    EXPECT_EQ(w.buttons.front().id, 1000);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(w.on_key('n'), WindowAction::redraw);
    EXPECT_EQ(page.selected, 12);
    // The row buttons follow the scrolled list: still twelve, the first now showing row 1.
    EXPECT_EQ(w.on_button(1000), WindowAction::redraw);
    EXPECT_EQ(page.selected, 1);
    // Without settings the settings button keeps the list.
    EXPECT_EQ(w.on_button(1033), WindowAction::redraw);
    EXPECT_EQ(owner.titles.back(), "MODS");
    EXPECT_EQ(w.on_key(0x1234), WindowAction::keep);
    EXPECT_EQ(w.on_button(1035), WindowAction::close);
}

TEST(ModsWindow, SettingsViewStepsAndSaves) {
    vlm::test::TempDir dir;
    const auto mods = dir.path() / "mods";
    vlm::test::write_mod(mods, "conf", "1.0.0",
                         R"(,"settings":[{"id":"level","name":"Level","type":"int","default":1,"min":1,"max":3}])");
    vlm::test::write_rules_mod(mods, "rules", "fix.land.last_row", 1);
    const auto game_mods = std::make_shared<const vlm::app::GameMods>(mods, "en", vlm::app::ModChoices{});
    ModsPage page(game_mods, {}, vlm::app::Language::en, true);
    Owner owner;
    ModalWindow w = ModsPage::open_window(page, owner.actions(), {20, 59});
    ASSERT_EQ(page.selected_row()->id, "conf");
    EXPECT_EQ(w.on_key('s'), WindowAction::redraw);
    EXPECT_EQ(owner.titles.back(), "MODS - M");
    EXPECT_EQ(w.on_button(1000), WindowAction::redraw); // a click on the value column steps by +1
    ASSERT_EQ(owner.saved.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(owner.saved[0].defaults.at("conf").at("level")), 2);
    EXPECT_EQ(w.on_key('q'), WindowAction::redraw);

    // Painted in a running game without a refusal, the footer names the lock.
    vlm::test::DesktopBench bench;
    vlm::app::WindowHost host;
    page.message.clear();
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
