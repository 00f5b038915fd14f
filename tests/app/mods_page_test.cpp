/*
 * Python writes a folder of sample mods into a temporary directory, GameMods loads it, and the
 * tests drive a ModsPage over the result. Calls such as select, toggle, move and step_setting
 * change the page's own choices, selection and message, and the tests read these back after each
 * call. Steps within a test build on one another, so their order matters. The last test passes no
 * GameMods at all and checks the empty page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <vlm/app/mods_page.hpp>

#include "test_support.hpp"

namespace {

using vlm::app::ModsPage;
using vlm::app::RowStatus;

// The mods folder a player might have: two mods setting one rule key, a missing dependency, a
// dependency cycle, a zip shadowed by a folder of the same mod, a package with fifteen errors, a
// mod for another game version and one with settings.
constexpr const char* write_mods = R"PY(
import json, os, sys, zipfile
root = sys.argv[1]
def mod(folder, manifest, files={}):
    base = {"manifest": 1, "name": {"en": folder.title(), "de": folder.upper()}, "version": "1.0.0",
            "authors": ["Ann", "Bo"], "license": "MIT", "game": "*"}
    base.update(manifest)
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, "mod.json"), "w") as f:
        json.dump(base, f)
    for name, text in files.items():
        path = os.path.join(root, folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
ten = {"set": {"fix.economy.saturating_cash": True, **{"k%d" % i: i for i in range(1, 10)}}}
mod("alpha", {"id": "alpha", "contents": {"rules": ["rules/a.json", "rules/bad.json"]}},
    {"rules/a.json": json.dumps(ten), "rules/bad.json": "{\"other\": 1}"})
mod("beta", {"id": "beta", "contents": {"rules": ["rules/b.json"]}},
    {"rules/b.json": json.dumps({"set": {"fix.economy.saturating_cash": True}})})
mod("needy", {"id": "needy", "dependencies": {"ghost": "*"}})
mod("cyc1", {"id": "cyc1", "dependencies": {"cyc2": "*"}})
mod("cyc2", {"id": "cyc2", "dependencies": {"cyc1": "*"}})
mod("future", {"id": "future", "game": ">=99.0.0"})
mod("conf", {"id": "conf", "settings": [
    {"id": "level", "name": {"en": "Level"}, "type": "int", "default": 2, "min": 1, "max": 3},
    {"id": "floor", "name": "Floor", "type": "int", "default": 0, "min": 0},
    {"id": "mode", "name": "Mode", "type": "choice", "default": "a", "choices": ["a", "b", "c"]}]})
mod("gamma", {"id": "gamma"})
with zipfile.ZipFile(os.path.join(root, "gamma.zip"), "w") as z:
    z.writestr("mod.json", json.dumps({"manifest": 1, "id": "gamma", "name": "Gamma", "version": "0.9.0",
                                       "authors": ["Cy"], "license": "MIT", "game": "*"}))
mod("broken", {"id": "broken"}, {"bin/x%02d.exe" % i: "x" for i in range(15)})
)PY";

// The member order matters: mods is initialised from dir, so dir has to be declared first. The
// constructor then fills the folder, so a finished object is ready for game_mods().
struct ModsFolder {
    vlm::test::TempDir dir;
    std::filesystem::path mods = dir.path() / "mods";
    ModsFolder() {
        const auto script = dir.path() / "write_mods.py";
        vlm::test::write_file(script, write_mods);
        // The script gets the mods folder as its argument. The folder need not exist yet, because
        // os.makedirs creates it along with the first mod.
        vlm::test::run_tool_ok({"python3", script.string(), mods.string()});
    }
    // Builds a new GameMods from the files on each call, so two pages in one test share the folder
    // on disk but no loaded state.
    std::shared_ptr<const vlm::app::GameMods> game_mods(vlm::app::ModChoices choices) const {
        return std::make_shared<const vlm::app::GameMods>(mods, "en", std::move(choices));
    }
};

// Returns the first match: "gamma" is listed twice and gives the folder's row, not the zip's. An
// absent id gives -1, so callers that index page.rows with the result must ask for an id that
// exists.
int row_of(const ModsPage& page, std::string_view id) {
    for (std::size_t i = 0; i < page.rows.size(); ++i)
        if (page.rows[i].id == id) return static_cast<int>(i);
    return -1;
}

// Compares whole lines, so a caller needs a width at which the wanted line is not broken.
bool has_line(const std::vector<std::string>& lines, std::string_view wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(ModsPage, RowsStatusesAndDescriptions) {
    const ModsFolder folder;
    vlm::app::ModChoices choices;
    // The list both enables these six and sets the order of the first rows. conf and gamma are
    // left out, which is why they show OFF further down.
    choices.enabled = std::vector<std::string>{"alpha", "beta", "needy", "cyc1", "cyc2", "future"};
    ModsPage page(folder.game_mods(choices), choices, vlm::app::Language::en, false);
    std::vector<std::string> tags;
    for (const auto& row : page.rows)
        tags.push_back(row.id + " " + std::string(vlm::app::status_tag(row.status, page.language)));
    // gamma stands here twice: the folder is a usable mod that is off, the shadowed zip a row of
    // its own with an error.
    EXPECT_EQ(tags,
              (std::vector<std::string>{"alpha ON", "beta ON", "needy MISSING", "cyc1 ERROR", "cyc2 ERROR",
                                        "future INCOMPAT.", "conf OFF", "gamma OFF", "broken ERROR", "gamma ERROR"}));
    EXPECT_EQ(page.selected, 0);
    EXPECT_TRUE(page.rows[row_of(page, "needy")].problem.starts_with("missing dependency: ")) << page.rows[2].problem;

    const auto alpha = page.details_lines(200);
    EXPECT_EQ(alpha[0], "ALPHA 1.0.0");
    EXPECT_EQ(alpha[1], "AUTHOR: ANN, BO");
    // Eight keys are written out and the rest counted. alpha sets ten, the fix plus k1 to k9, so
    // k8 and k9 become (+2). The key's underscore is shown as a hyphen.
    EXPECT_TRUE(has_line(alpha, "- RULES: FIX.ECONOMY.SATURATING-CASH, K1, K2, K3, K4, K5, K6, K7 (+2)"));
    // Both mods set the key to true, so the warning depends on the shared key and not on differing
    // values.
    EXPECT_TRUE(has_line(alpha, "! RULE FIX.ECONOMY.SATURATING-CASH IS ALSO SET BY BETA"));
    // The file is valid JSON with only an "other" member. It is reported here, yet alpha keeps its
    // ON status above.
    EXPECT_TRUE(has_line(alpha, "! RULES/BAD.JSON: NO \"SET\" OBJECT"));
    for (const auto& line : page.details_lines(35))
        EXPECT_LE(line.size(), 35u) << line;

    page.select(row_of(page, "broken"));
    const auto broken = page.details_lines(200);
    const auto validation = std::find(broken.begin(), broken.end(), "VALIDATION:");
    ASSERT_NE(validation, broken.end());
    // The heading, twelve errors and one closing count. The package holds fifteen .exe files, so
    // three errors are left for (+3). Measuring to the end also requires that nothing follows the
    // validation section.
    EXPECT_EQ(broken.end() - validation, 1 + 12 + 1);
    EXPECT_EQ(broken.back(), "(+3)");
    EXPECT_FALSE(page.toggle());
    EXPECT_EQ(page.message, "This package has errors and cannot be enabled.");
}

TEST(ModsPage, ToggleMoveAndLocks) {
    const ModsFolder folder;
    const vlm::app::ModChoices none;
    ModsPage page(folder.game_mods(none), none, vlm::app::Language::en, false);
    // Without an enabled list every usable mod counts as enabled, in id order.
    EXPECT_EQ(page.enabled_order().front(), "alpha");
    page.select(row_of(page, "beta"));
    EXPECT_TRUE(page.toggle());
    // The choices began without a list, and the first toggle has to write one out. The checks
    // below dereference it, so the test stops here if it is missing.
    ASSERT_TRUE(page.choices.enabled);
    EXPECT_EQ(std::count(page.choices.enabled->begin(), page.choices.enabled->end(), "beta"), 0);
    EXPECT_EQ(page.selected_row()->id, "beta"); // the selection follows the mod
    EXPECT_TRUE(page.toggle());
    EXPECT_EQ(page.choices.enabled->back(), "beta"); // enabled again, last
    EXPECT_TRUE(page.game_changes_pending);
    // A move past the end fails silently, unlike the refusals in a running game below, which leave
    // a message.
    EXPECT_FALSE(page.move(1)); // already last
    EXPECT_EQ(page.message, "");
    EXPECT_TRUE(page.move(-1));
    EXPECT_EQ(page.choices.enabled->rbegin()[1], "beta");

    // A second page on the same folder with unset choices, this time for a running game. alpha and
    // beta carry rules and are locked, while conf has only settings and stays adjustable.
    ModsPage running(folder.game_mods(none), none, vlm::app::Language::en, true);
    running.select(row_of(running, "alpha"));
    EXPECT_FALSE(running.toggle());
    EXPECT_EQ(running.message, "Running game: this mod changes the game itself and applies to the next new game only.");
    running.select(row_of(running, "conf"));
    EXPECT_TRUE(running.step_setting(0, 1)); // a cosmetic mod may change
    running.select(row_of(running, "beta"));
    EXPECT_FALSE(running.move(-1));
    EXPECT_EQ(running.message, "Running game: the order of game-changing mods applies to the next new game only.");
}

TEST(ModsPage, SettingSteps) {
    const ModsFolder folder;
    const vlm::app::ModChoices none;
    ModsPage page(folder.game_mods(none), none, vlm::app::Language::en, false);
    page.select(row_of(page, "conf"));
    ASSERT_TRUE(page.has_settings());
    // Asks for the rows anew at each call, so it shows the value after the latest step and not a
    // copy from before.
    const auto value = [&](std::size_t i) { return page.setting_rows()[i].value; };
    EXPECT_EQ(page.setting_rows()[0].label, "Level");
    struct Step {
        std::uint64_t index;
        std::int32_t delta;
        std::string value;
    };
    // clang-format off
    const Step steps[] = {
        {0, +1, "3"}, {0, +1, "1"}, {0, -1, "3"},  // 1..3 wraps both ways
        {1, -1, "0"}, {1, +1, "1"},                // min only: stops at 0
        {2, -1, "c"}, {2, +1, "a"},                // choices wrap
    };
    // clang-format on
    for (const Step& s : steps) {
        // The steps add up on one page: level goes from its default 2 to 3, wraps to 1 and back to
        // 3. A step held at a limit still returns true, as floor does when it stays at 0.
        EXPECT_TRUE(page.step_setting(s.index, s.delta));
        EXPECT_EQ(value(s.index), s.value) << s.index << " " << s.delta;
    }
    // conf has three settings, so index 3 is the first one out of range.
    EXPECT_FALSE(page.step_setting(3, 1));
    // Back at the declared default a setting leaves the stored choices.
    EXPECT_TRUE(page.step_setting(0, -1));
    // The table left level at 3, floor at 1 and mode at its default. With level back at 2, floor
    // is the one value still stored.
    EXPECT_EQ(page.choices.defaults.at("conf").size(), 1u);
    EXPECT_TRUE(page.step_setting(1, -1));
    // With its last stored value gone, the mod's own entry has to disappear too, not stay behind
    // as an empty map.
    EXPECT_TRUE(page.choices.defaults.empty()) << page.choices.defaults.size();
    // A stored value far out of range: the step saturates before the wrap and clamp rules.
    page.choices.defaults["conf"]["floor"] = std::int64_t{INT64_MAX};
    // floor has no maximum, so only the saturating addition holds the value. A plain addition
    // would overflow a signed integer here.
    EXPECT_TRUE(page.step_setting(1, 1));
    EXPECT_EQ(value(1), std::to_string(INT64_MAX));
}

TEST(ModsPage, NoMods) {
    const vlm::app::ModChoices none;
    ModsPage page(nullptr, none, vlm::app::Language::de, false);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(page.selected, -1);
    // All three calls run only as long as each returns false, since || stops at the first true.
    EXPECT_FALSE(page.toggle() || page.move(1) || page.step_setting(0, 1));
    EXPECT_EQ(page.message, "");
    const auto lines = page.details_lines(200);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("DER MODS-ORDNER")) << lines[1];
}

} // namespace
