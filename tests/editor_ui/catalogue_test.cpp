/*
 * Checks the logic behind the map editor's catalogue window and painting tools, from pure helpers
 * up to whole user actions. The helpers that build lists, brush cells, texts and arrows are mostly
 * compared with tables of expected values. The shell tests use GameShell: they set a tool and its
 * catalogue choice, paint or hover on a blank map, then read the map bytes, status text and
 * history cursor back. The catalogue window tests drive the panel directly, and the last one
 * clicks through it in a headless ImGui frame loop.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/super_project.hpp>
#include <vlm/editor_ui/catalogue_panel.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/labels.hpp>
#include <vlm/editor_ui/map_view.hpp>
#include <vlm/editor_ui/picture_list.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/save/save_set.hpp>

#include "editor_fixtures.hpp"
#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin/twin_game.hpp"

namespace {

using namespace vlm;
using namespace vlm::editor_ui;

// The tables are built on the first call and kept for the whole run, so tests share one read-only
// instance and must not count on a fresh copy.
const editor::Tables& game_tables() {
    static const editor::Tables tables = editor::tables_from_game(cli::test::twin_tables());
    return tables;
}

// The second argument of building_choice_groups switches between game rules (false) and format
// only (true). Both lists come from the same blank city, so differences between them stem from
// that flag.
TEST(ChoiceLists, BuildingGroupsOfTheGameTables) {
    const auto doc = editor::Document::create_blank(game_tables(), 1, "BUILDINGS");
    const auto rules = building_choice_groups(doc->city(), false, Lang::en);
    const auto format = building_choice_groups(doc->city(), true, Lang::en);
    ASSERT_EQ(rules.size(), 5u);
    const char* titles[] = {"Player buildings", "Town buildings (high-rises)", "Factories", "Material piles",
                            "Subsidiary entries"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(rules[i].title, titles[i]);
    EXPECT_EQ(building_choice_groups(doc->city(), false, Lang::de)[0].title, "Spielergebäude");

    // Player buildings: every row of the game's catalogue in order, namesakes told apart.
    const auto rows = editor::building_choices(doc->city());
    const auto& own = rules[0].choices;
    ASSERT_EQ(own.size(), rows.size());
    ASSERT_FALSE(own.empty());
    // insert() reports false in .second for a text already in the set, so two rows with the same
    // label fail here and the message shows which label it was.
    std::set<std::string> labels;
    for (std::size_t i = 0; i < own.size(); ++i) {
        // A choice's value equals its position in the group, which ties it to the row at the same
        // index of building_choices.
        EXPECT_EQ(own[i].value, static_cast<int>(i));
        EXPECT_EQ(own[i].entry.kind, editor::CatalogueKind::building);
        EXPECT_EQ(own[i].entry.building, rows[i]);
        EXPECT_TRUE(labels.insert(own[i].label).second) << own[i].label;
        EXPECT_EQ(own[i].detail,
                  fmt::format("tool {} / {}, id 0x{:02X}", rows[i].tool, rows[i].variant, rows[i].sprite));
    }

    // High-rises: 152..159 under game rules, 152..161 and 167 under format only; values count from 0.
    struct Rise {
        const std::vector<Choice>* list;
        std::size_t size;
        int last_sprite;
    };
    // Sprites 152..159 make 8 entries. Format only has 152..161, which is 10, plus 167, so 11. The
    // last value is then 10 and not 167 - 152 = 15: values follow the position in the list, not
    // the sprite number.
    for (const Rise& r : {Rise{&rules[1].choices, 8, 159}, Rise{&format[1].choices, 11, 167}}) {
        ASSERT_EQ(r.list->size(), r.size);
        EXPECT_EQ(r.list->front().entry.tower_sprite, 152);
        EXPECT_EQ(r.list->back().entry.tower_sprite, r.last_sprite);
        EXPECT_EQ(r.list->back().value, static_cast<int>(r.size) - 1);
        EXPECT_EQ(r.list->back().entry.kind, editor::CatalogueKind::tower);
        EXPECT_LE(r.list->front().entry.storeys, 3);
    }

    ASSERT_EQ(rules[2].choices.size(), 2u);
    EXPECT_EQ(rules[2].choices[1].label, "Large factory");
    EXPECT_EQ(rules[2].choices[1].detail, "0x3B");
    EXPECT_TRUE(rules[2].choices[1].entry.large);

    const auto& piles = rules[3].choices;
    // Piles are ordered by units, so index 2 holds 3 units. Its sprite 0xFD lies two above the
    // 0xFB that index 0 leaves on the map in the shift-click test below.
    ASSERT_EQ(piles.size(), 4u);
    EXPECT_EQ(piles[2].label, "Material pile, 3 units");
    EXPECT_EQ(piles[2].detail, "0xFD");
    EXPECT_EQ(piles[2].entry.units, 3);
    EXPECT_FALSE(piles[2].commands.empty());

    const auto& entries = rules[4].choices;
    ASSERT_EQ(entries.size(), 42u);
    // Looks an entry up by its value, since here value and position differ. The value has to be in
    // the list, because the returned index is used unchecked. The lambda returns a copy of the
    // choice.
    const auto at = [&](int value) { return entries[static_cast<std::size_t>(index_of_value(entries, value))]; };
    EXPECT_EQ(at(100).label, "Remove: Factory");
    EXPECT_EQ(at(100).entry.kind, editor::CatalogueKind::remove_subsidiary);
    EXPECT_EQ(at(20).label, "Add: Big building");
    // Read by position this time: of the 42 entries, number 21 is the factory removal that the
    // English list finds under value 100.
    EXPECT_EQ(building_choice_groups(doc->city(), false, Lang::de)[4].choices[21].label, "Entfernen: Fabrik");
    EXPECT_TRUE(at(20).commands.empty());
    for (const auto& group : format)
        for (const Choice& choice : group.choices)
            EXPECT_TRUE(choice.available) << choice.label;
}

// Numbering is per name and starts at 1 in list order, so the third "Hotel" becomes "Hotel (3)"
// even with other names in between. A name that occurs once, like "Motel", stays as it is.
TEST(ChoiceLists, NamesakesAreNumberedInListOrder) {
    std::vector<Choice> choices(6);
    const char* names[] = {"Hotel", "Park", "Hotel", "Motel", "Park", "Hotel"};
    const char* numbered[] = {"Hotel (1)", "Park (1)", "Hotel (2)", "Motel", "Park (2)", "Hotel (3)"};
    for (std::size_t i = 0; i < 6; ++i)
        choices[i].label = names[i];
    number_namesakes(choices);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(choices[i].label, numbered[i]);
}

TEST(ChoiceLists, ProjectsStartWhereTheLineMayBegin) {
    const auto doc = editor::Document::create_blank(game_tables(), 1, "PROJECTS");
    const auto projects = project_choices(doc->network(), Lang::en);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].label, "High-speed rail");
    EXPECT_EQ(projects[1].label, "Maglev");
    EXPECT_EQ(projects[1].detail, "project 1");
    // Where the walk finds a start, the line starts there.
    for (const Choice& project : projects) {
        // A project may come without a command when no start is found, so an empty list is
        // accepted and skipped. The size check also guards the access to commands[0].
        ASSERT_LE(project.commands.size(), 1u);
        if (project.commands.empty()) continue;
        // std::get throws if the command holds another type, so a wrong kind of command fails the
        // test instead of being read with the wrong fields.
        const auto& set = std::get<editor::SetSuperProject>(project.commands[0]);
        EXPECT_EQ(set.project, project.value);
        EXPECT_EQ(set.flag, 1);
        EXPECT_EQ(set.state, 1);
        EXPECT_TRUE(editor::valid_project_start(1, set.x, set.y)) << set.x << ", " << set.y;
    }
    EXPECT_EQ(project_choices(doc->network(), Lang::de)[0].label, "Hochgeschwindigkeitsbahn");
}

// Cells are compared as vectors, so their order counts too: row by row, with x running fastest. An
// odd size spreads evenly around the centre, while size 2 takes the centre and the next cell to
// the right and below. Sizes of 0 or less act as 1.
TEST(BrushCells, SquareClampedToTheMap) {
    using P = render::Point;
    struct Case {
        P centre;
        int size;
        std::vector<P> cells;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0},     3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {{5, 5},     2, {{5, 5}, {6, 5}, {5, 6}, {6, 6}}},
        {{127, 127}, 2, {{127, 127}}},
        {{9, 4},     0, {{9, 4}}},
        {{9, 4},    -3, {{9, 4}}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(brush_cells(c.centre, c.size), c.cells) << c.centre.x << ", " << c.centre.y << " size " << c.size;
    // Size 9 reaches 4 cells to each side. At the corner, columns and rows -4..-1 drop out and
    // 0..4 remain, which gives 5 * 5 = 25 cells.
    EXPECT_EQ(brush_cells({0, 0}, 9).size(), 25u);
    // Sizes above 9 are cut to 9, so 12 yields the same 81 cells.
    EXPECT_EQ(brush_cells({60, 60}, 12), brush_cells({60, 60}, 9));
    EXPECT_EQ(brush_cells({60, 60}, 9).size(), 81u);
}

// For code 4 the text names what occupies the cell, taken from kind: 11 reads as a factory and 6
// as water. Codes 0 and 6 give an empty text, which means there is nothing to tell.
TEST(LabelTables, CellStatusTexts) {
    struct Case {
        std::uint8_t code, kind;
        Lang lang;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0,  Lang::en, "Outside the map."},
        {2, 0,  Lang::de, "Nur auf ebenem Land."},
        {3, 0,  Lang::en, "This is water. The terrain tool turns it into land."},
        {4, 11, Lang::de, "Hier steht: Fabrik. Erst abreißen."},
        {4, 6,  Lang::en, "In the way: Water. Demolish first."},
        {5, 0,  Lang::en, "A track or road lies here. Ground under it only in expert mode."},
        {0, 0,  Lang::en, ""},
        {6, 0,  Lang::de, ""},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(cell_status_text(c.code, c.kind, c.lang), c.text) << int(c.code);
}

// Not every direction has an arrow: 2 and -1 return an empty optional. The result for direction 5
// is therefore asserted before it is dereferenced.
TEST(PictureList, CornerArrows) {
    EXPECT_FALSE(arrow_shape({10, 10}, 4, 2));
    EXPECT_FALSE(arrow_shape({10, 10}, 4, -1));
    const auto a = arrow_shape({0, 0}, 10, 5);
    ASSERT_TRUE(a);
    // Direction 5 points to the lower right: (1, 0.5) normalised.
    const float vx = 1.0F / std::sqrt(1.25F), vy = 0.5F / std::sqrt(1.25F);
    // With vx = 0.894 and vy = 0.447 the tip of a size 10 arrow lies at about (8.94, 4.47). The
    // tail mirrors it through the centre, and the base of the head sits 4.5 along the same line.
    EXPECT_NEAR(a->tip.x, 10 * vx, 1e-4);
    EXPECT_NEAR(a->tip.y, 10 * vy, 1e-4);
    EXPECT_NEAR(a->tail.x, -10 * vx, 1e-4);
    EXPECT_NEAR(a->base.x, 4.5F * vx, 1e-4);
    // The head's corners lie 3.3 to either side of the base, at right angles to the direction.
    // Turning (vx, vy) by 90 degrees gives (-vy, vx), hence the swapped components and signs in
    // these two checks.
    EXPECT_NEAR(a->left.x - a->base.x, -vy * 3.3F, 1e-4);
    EXPECT_NEAR(a->right.y - a->base.y, -vx * 3.3F, 1e-4);
    // Thickness does not simply double with the size: it is 2.0 at size 10 and 3.6 at size 20.
    // That fits 0.18 of the size with a lower bound of 2, as 0.18 * 10 would be just 1.8.
    EXPECT_FLOAT_EQ(a->thickness, 2.0F);
    EXPECT_FLOAT_EQ(arrow_shape({0, 0}, 20, 1)->thickness, 3.6F);
}

TEST(CataloguePanel, PicksKeepTheirSettings) {
    CataloguePanel panel;
    EXPECT_EQ(panel.stack_item.stack[0], 0xFF);
    EXPECT_EQ(panel.building_item.kind, editor::CatalogueKind::building);

    // Ground picks: a kind keeps the stage, a stage paints forest; out of range changes nothing.
    panel.raw_stack = true;
    // The second argument says whether the index counts ground kinds (false) or forest stages
    // (true). A successful pick also leaves raw stack mode, which is why raw_stack is set
    // beforehand.
    EXPECT_TRUE(panel.pick_ground(1, false, Lang::en));
    EXPECT_EQ(panel.ground, 1);
    EXPECT_FALSE(panel.raw_stack);
    EXPECT_TRUE(panel.pick_ground(0, true, Lang::en));
    EXPECT_EQ(panel.ground, 2);
    EXPECT_EQ(panel.stage, 0);
    EXPECT_FALSE(panel.pick_ground(4, false, Lang::en));
    EXPECT_FALSE(panel.pick_ground(-1, true, Lang::en));
    EXPECT_EQ(panel.ground, 2);
    // set_ground clamps the stage instead of refusing it: 7 becomes 3 and -2 becomes 0. This
    // differs from pick_ground, which returns false and leaves the panel alone.
    panel.set_ground(3, 7);
    EXPECT_EQ(panel.stage, 3);
    panel.set_ground(0, -2);
    EXPECT_EQ(panel.stage, 0);

    // Building picks: a high-rise raises the storeys setting, never lowers it.
    std::vector<ChoiceGroup> groups(2);
    groups[0].choices.resize(1);
    groups[0].choices[0].entry.kind = editor::CatalogueKind::material_pile;
    groups[1].choices.resize(2);
    for (int i = 0; i < 2; ++i) {
        groups[1].choices[static_cast<std::size_t>(i)].entry.kind = editor::CatalogueKind::tower;
        // Gives the two high-rises 2 and 6 storeys, one below and one above the setting of 4 made
        // next.
        groups[1].choices[static_cast<std::size_t>(i)].entry.storeys = 2 + 4 * i;
    }
    panel.building_item.storeys = 4;
    struct Pick {
        int group, index;
        bool ok;
        int storeys;
    };
    // clang-format off
    const Pick picks[] = {
        {1, 0, true, 4}, {1, 1, true, 6}, {0, 0, true, 6},
        {2, 0, false, 6}, {0, 1, false, 6}, {-1, 0, false, 6},
    };
    // clang-format on
    for (const Pick& p : picks) {
        SCOPED_TRACE(testing::Message() << p.group << "/" << p.index);
        EXPECT_EQ(panel.pick_building(groups, p.group, p.index), p.ok);
        EXPECT_EQ(panel.building_item.storeys, p.storeys);
    }
    // The last successful pick was 0/0. The three refused ones after it must not have moved the
    // selection.
    EXPECT_EQ(panel.building_group, 0);
    EXPECT_EQ(panel.building_index, 0);
    EXPECT_EQ(panel.building_item.kind, editor::CatalogueKind::material_pile);
}

/// A shell on a blank map of the game's tables.
struct GameShell {
    // The resources hold a plain pointer to graphics, so it has to outlive the shell. Members are
    // destroyed in reverse order, which takes the shell down first. Moving a GameShell would leave
    // that pointer aimed at the old object, so keep it where it was built.
    render::MapGraphics graphics = render::test::patterned_graphics();
    EditorResources resources;
    std::unique_ptr<EditorShell> shell;
    GameShell() {
        resources.graphics = &graphics;
        resources.tables = game_tables();
        shell = std::make_unique<EditorShell>(resources, EditorConfig{});
        shell->new_blank(1);
    }
    // Goes through the shell's current document on each call, so the tests see the map as it is
    // after the latest edit.
    const sim::transport::MapLayers& layers() { return shell->document()->network().layers; }
    std::uint8_t top(int x, int y) { return editor::cell_info(layers(), x, y).top_sprite; }
    /// What lies in the track stack on the cell's ground level: where material piles go.
    std::uint8_t pile(int x, int y) { return layers().track_byte(x, y, layers().ground_level(x, y)); }
};

TEST(ShellPainting, GroundStrokesPaintEachBrushCellOnce) {
    GameShell g;
    EditorShell& shell = *g.shell;
    shell.set_tool(Tool::ground);
    ASSERT_EQ(shell.tool(), Tool::ground);
    shell.catalogue().set_ground(1, 3);
    // History is measured from this cursor, so the test does not depend on how many steps a blank
    // map starts with.
    const auto steps = shell.document()->history().cursor();
    shell.set_brush(3);
    shell.begin_stroke("paint ground");
    // The same points are visited three times, as when a pointer moves back and forth with the
    // button held. Between begin_stroke and end_stroke this must add up to a single history step.
    for (int pass = 0; pass < 3; ++pass)
        for (const render::Point p : {render::Point{20, 20}, render::Point{21, 20}, render::Point{20, 20}})
            shell.paint(p, false);
    shell.end_stroke();
    ASSERT_EQ(shell.document()->history().cursor(), steps + 1);
    EXPECT_EQ(shell.document()->history().steps().back().label, "paint ground");
    // Brush 3 at x = 20 and x = 21 covers columns 19..22 in rows 19..21, so 12 cells are expected.
    // Column 23 is the first one outside.
    for (int y = 19; y <= 21; ++y)
        for (int x = 19; x <= 22; ++x)
            EXPECT_EQ(g.top(x, y), 0xB3) << x << ", " << y;
    EXPECT_NE(g.top(23, 20), 0xB3);

    // Painting what is there already makes no step; the corner brush paints only the map's cells.
    shell.paint({20, 20}, false);
    EXPECT_EQ(shell.document()->history().cursor(), steps + 1);
    shell.set_brush(2);
    // Without begin_stroke a paint call that changes something makes a step of its own. Brush 2
    // would also reach column and row 128, which are off the map, so one cell is painted.
    shell.paint({127, 127}, false);
    EXPECT_EQ(g.top(127, 127), 0xB3);
    EXPECT_EQ(shell.document()->history().cursor(), steps + 2);

    // Ctrl + click takes the ground over, and says what else is there.
    shell.catalogue().set_ground(0, 3);
    shell.pick_ground({20, 20});
    EXPECT_EQ(shell.catalogue().ground, 1);
    EXPECT_EQ(shell.status_text(), "Ground type taken: Farmland");
}

TEST(ShellPainting, ShiftClickDemolishesThenPlaces) {
    GameShell g;
    EditorShell& shell = *g.shell;
    const auto groups = building_choice_groups(shell.document()->city(), false, Lang::en);
    shell.set_tool(Tool::ground);
    // Prepares two cells of own land, with 0x01 as their top sprite. Cell (40, 40) is left alone,
    // so that the pile can be refused there.
    shell.catalogue().set_ground(3, 3);
    shell.set_brush(1);
    shell.paint({30, 30}, false);
    shell.paint({32, 30}, false);
    ASSERT_EQ(g.top(30, 30), 0x01);

    shell.set_tool(Tool::buildings);
    ASSERT_TRUE(shell.catalogue().pick_building(groups, 3, 2));
    shell.paint({30, 30}, false);
    // The pile goes into the track stack at ground level while the cell stack stays as it was, so
    // the top sprite still reads 0x01. That is why pile() and top() read different places.
    EXPECT_EQ(g.pile(30, 30), 0xFD);
    EXPECT_EQ(g.top(30, 30), 0x01);
    // Off own land the pile is refused, in the user's words.
    shell.paint({40, 40}, false);
    EXPECT_EQ(shell.status_text(), "Refused: Building material only on own land or a factory yard.");

    // Shift + click clears the old pile first; on bare own land the refused demolition does not
    // stop the placing.
    ASSERT_TRUE(shell.catalogue().pick_building(groups, 3, 0));
    const auto steps = shell.document()->history().cursor();
    shell.paint({30, 30}, true);
    EXPECT_EQ(g.pile(30, 30), 0xFB);
    shell.paint({32, 30}, true);
    EXPECT_EQ(g.pile(32, 30), 0xFB);
    // Two shift-clicks add two steps. The first one both demolished and placed, yet counts once,
    // and the demolition refused on the second cell leaves no step behind.
    EXPECT_EQ(shell.document()->history().cursor(), steps + 2);
    EXPECT_EQ(shell.document()->history().steps().back().label, "place building");
}

} // namespace

namespace {

TEST(ShellPainting, ExpertsPaintAndTakeRawStacksUntilSimpleMode) {
    GameShell g;
    EditorShell& shell = *g.shell;
    shell.set_expert(true);
    shell.set_tool(Tool::ground);
    editor::Stack stack;
    // 0xFF marks an empty level, so this stack holds a single sprite at level 3. The row -1 passed
    // to use_stack says that it is no row of the map's catalogue.
    stack.fill(0xFF);
    stack[3] = 0xB8;
    shell.catalogue().use_stack(stack, -1);
    shell.set_brush(1);
    shell.paint({40, 40}, false);
    EXPECT_EQ(editor::stack_at(g.layers(), 40, 40), stack);
    // Ctrl + click takes the raw stack under the pointer as the custom stack.
    shell.catalogue().stack_item.stack.fill(0xFF);
    shell.pick_ground({40, 40});
    EXPECT_EQ(shell.catalogue().stack_item.stack, stack);
    EXPECT_EQ(shell.catalogue().source, 2);

    // Simple mode keeps to what the game's tools build.
    shell.transport_tool().strictness = editor::Strictness::format_only;
    shell.transport_tool().rail_choice = 6;
    shell.transport_tool().road_choice = 5;
    shell.set_expert(false);
    EXPECT_EQ(shell.transport_tool().strictness, editor::Strictness::game_rules);
    EXPECT_EQ(shell.transport_tool().rail_choice, 0);
    EXPECT_EQ(shell.transport_tool().road_choice, 0);
    EXPECT_FALSE(shell.catalogue().raw_stack);
    // The painted forest kept the cell's stage.
    shell.pick_ground({40, 40});
    EXPECT_EQ(shell.status_text(), "Ground type taken: Young forest 1");
    EXPECT_EQ(shell.catalogue().ground, 2);
}

} // namespace

namespace {

TEST(ShellPainting, PointerHintsSayWhyTheCellRefuses) {
    GameShell g;
    EditorShell& shell = *g.shell;
    // Only the position is set and the other fields keep their defaults. The edit leaves (50, 50)
    // sloped, while (60, 60) stays flat and gives no hint.
    editor::TerrainEdit raise;
    raise.x = 50;
    raise.y = 50;
    ASSERT_TRUE(shell.document()->execute(raise).ok());
    shell.set_tool(Tool::ground);
    shell.set_hover({60, 60});
    EXPECT_EQ(shell.pointer_hint(), "");
    shell.set_hover({50, 50});
    EXPECT_EQ(shell.pointer_hint(), "Only on flat land.");
    shell.set_expert(true);
    // Expert mode appends details in brackets. Only the beginning is compared, as what follows the
    // "L" depends on the cell's level.
    EXPECT_TRUE(shell.pointer_hint().starts_with("Only on flat land. [(50, 50) L")) << shell.pointer_hint();
    shell.set_expert(false);

    // The hint is one of the overlays: F2 switches it off with them and on again, in the painting
    // ground tool as in the town tool placing a high-rise.
    constexpr Chord f2{258};
    for (const bool town : {false, true}) {
        SCOPED_TRACE(town ? "town" : "ground");
        shell.set_tool(town ? Tool::town : Tool::ground);
        // 0x98 is 152, the first high-rise sprite of the building groups above.
        if (town) shell.town_tool().choose(0x98);
        // The pointer still rests on (50, 50) from before the loop, so both tools judge the same
        // sloped cell. F2 is pressed twice per round, which leaves the overlays on for the next
        // one.
        ASSERT_EQ(shell.pointer_hint(), "Only on flat land.");
        ASSERT_TRUE(shell.key_press(f2));
        ASSERT_FALSE(shell.overlay_options().enabled);
        EXPECT_EQ(shell.pointer_hint(), "");
        ASSERT_TRUE(shell.key_press(f2));
        EXPECT_EQ(shell.pointer_hint(), "Only on flat land.");
    }

    // A port on dry land is refused in the game's words; a pile is only checked by its click.
    shell.set_tool(Tool::buildings);
    const auto groups = building_choice_groups(shell.document()->city(), false, Lang::en);
    // Searches by the tool number through a projection, so the test does not rely on the port's
    // place in the list. The distance from begin() is then the index that pick_building expects.
    const auto port = std::ranges::find(groups[0].choices, 23, [](const Choice& c) { return c.entry.building.tool; });
    ASSERT_NE(port, groups[0].choices.end());
    ASSERT_TRUE(shell.catalogue().pick_building(groups, 0, static_cast<int>(port - groups[0].choices.begin())));
    shell.set_hover({60, 60});
    const std::string hint = shell.pointer_hint();
    EXPECT_FALSE(hint.empty());
    EXPECT_EQ(hint.find('['), std::string::npos) << "no technical detail outside expert mode: " << hint;
    ASSERT_TRUE(shell.catalogue().pick_building(groups, 3, 1));
    // The pointer is still at (60, 60), which is not own land. The empty hint therefore shows that
    // piles are not checked while hovering, not that one would be accepted here.
    EXPECT_EQ(shell.pointer_hint(), "");
}

} // namespace

namespace {

// A line warns from one below its limit: 511 of 512 or 1023 of 1024. In unlimited mode the cell
// stacks have no limit, so it reads 0, the count moves into the label and no warning is given. The
// remake-only note starts at 512, the first count beyond the usual rows 0..511. Track stacks keep
// their limit in both modes.
TEST(CatalogueWindow, UsageLinesWarnWhenOneRowIsLeft) {
    struct Case {
        std::size_t stacks, tracks;
        bool unlimited;
        CatalogueUsageLine db, dr;
    };
    // clang-format off
    const Case cases[] = {
        {510, 1022, false, {"Cell stacks (DB)", 510, 512, false},                        {"Track stacks (DR)", 1022, 1024, false}},
        {511, 1023, false, {"Cell stacks (DB)", 511, 512, true},                         {"Track stacks (DR)", 1023, 1024, true}},
        {511, 0,    true,  {"Cell stacks (DB): 511", 511, 0, false},                     {"Track stacks (DR)", 0, 1024, false}},
        {512, 0,    true,  {"Cell stacks (DB): 512  (remake-only)", 512, 0, false},      {"Track stacks (DR)", 0, 1024, false}},
        {900, 0,    true,  {"Cell stacks (DB): 900  (remake-only)", 900, 0, false},      {"Track stacks (DR)", 0, 1024, false}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stacks << (c.unlimited ? " unlimited" : ""));
        const auto lines = catalogue_usage_lines(c.stacks, c.tracks, c.unlimited, Lang::en);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.db);
        EXPECT_EQ(lines[1], c.dr);
    }
    EXPECT_EQ(catalogue_usage_lines(600, 0, true, Lang::de)[0].label, "Zellstapel (DB): 600  (nur Remake)");
}

// Levels are listed from the top down, but the rule tags follow from the bottom up: with 0x30 at
// level 0 and 0xB8 at level 2, scatter comes before forest stage. Sprites 0x30 and 0x31 share a
// rule, which is named once. ImGui takes the item's ID from the "###" part, so the visible text
// can change without the row losing its identity.
TEST(CatalogueWindow, RowLabelsNameEachDrawingRuleOnce) {
    struct Case {
        std::vector<std::pair<int, std::uint8_t>> levels;
        const char* label;
    };
    // clang-format off
    const Case cases[] = {
        {{},                             "01F  DC 12     empty###row31"},
        {{{0, 48}, {1, 49}, {2, 184}},  "01F  DC 12     L2 B8  L1 31  L0 30 [scatter] [forest stage]###row31"},
        {{{0, 184}, {3, 50}},            "01F  DC 12     L3 32  L0 B8 [forest stage] [scatter]###row31"},
        {{{4, 170}, {5, 179}},           "01F  DC 12     L5 B3  L4 AA [multi-cell] [by coordinates]###row31"},
        {{{3, 0}},                       "01F  DC 12     L3 00###row31"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        editor::CatalogueEntry entry;
        entry.row = 31;
        entry.cells = 12;
        // Levels left at 0xFF are omitted from the label. Sprite 0 is a real entry, as the last
        // case shows with "L3 00".
        entry.stack.fill(0xFF);
        for (const auto& [level, sprite] : c.levels)
            entry.stack[static_cast<std::size_t>(level)] = sprite;
        EXPECT_EQ(catalogue_row_label(entry), c.label);
    }
}

TEST(CatalogueWindow, StackSourcesAndFindingCells) {
    const auto document = editor::Document::create_blank(game_tables(), 1, "ROWS");
    const auto& layers = document->network().layers;
    CataloguePanel panel;
    // Nothing taken yet: no search.
    EXPECT_FALSE(panel.offers_find_cells());
    EXPECT_TRUE(panel.find_cells(*document).empty());
    // A row of this map taken from the list: every cell that uses it, row by row.
    const auto rows = editor::catalogue_entries(layers);
    // All cells of a blank map share one stack, so the catalogue has a single entry. It is row 1,
    // as the void row 0 is not listed.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row, 1);
    panel.use_stack(rows[0].stack, rows[0].row);
    EXPECT_TRUE(panel.raw_stack);
    ASSERT_TRUE(panel.offers_find_cells());
    const auto cells = panel.find_cells(*document);
    ASSERT_EQ(cells.size(), 128u * 128u);
    // Index 1 is the next cell to the right and index 128 the start of the second row, so the
    // search runs row by row over the 128 cells of each.
    EXPECT_EQ(cells[1], (render::Point{1, 0}));
    EXPECT_EQ(cells[128], (render::Point{0, 1}));
    // Not for the void row, another map's rows or a custom stack.
    panel.row = 0;
    EXPECT_FALSE(panel.offers_find_cells());
    panel.row = 1;
    panel.source = 1;
    EXPECT_FALSE(panel.offers_find_cells());

    // Typed level bytes stay bytes.
    // clang-format off
    const std::pair<int, std::uint8_t> typed[] = {{300, 0xFF}, {-4, 0}, {0x4F, 0x4F}};
    // clang-format on
    for (const auto& [value, stored] : typed) {
        // Typed values are clamped and not wrapped: 300 is stored as 0xFF, where a plain cast to a
        // byte would give 0x2C.
        panel.set_level_byte(7, value);
        EXPECT_EQ(panel.stack_item.stack[7], stored) << value;
    }
    // Levels outside the stack must be tolerated. No result is compared; the calls just have to
    // return.
    panel.set_level_byte(16, 1);
    panel.set_level_byte(-1, 1);

    // Another map's catalogue as the source; a folder that cannot be read keeps the source.
    vlm::test::TempDir dir;
    auto other = editor::Document::create_blank(game_tables(), 2, "OTHER");
    // One changed sprite gives that cell a stack of its own, so this map has two catalogue rows
    // and can be told from the open map with its one.
    ASSERT_TRUE(other->execute(editor::SetCellSprite{5, 6, 3, 0x30}).ok());
    other->write_copy(dir / "MAP02");
    // Goes back to the open map's row 1, so that the failed load has a state to preserve.
    panel.source = 0;
    panel.row = 1;
    EXPECT_FALSE(panel.load_source(dir / "missing"));
    EXPECT_FALSE(panel.source_error.empty());
    EXPECT_TRUE(panel.source_rows.empty());
    EXPECT_EQ(panel.source, 0);
    EXPECT_EQ(panel.row, 1);
    ASSERT_TRUE(panel.load_source(dir / "MAP02"));
    EXPECT_TRUE(panel.source_error.empty()) << panel.source_error;
    EXPECT_EQ(panel.source, 1);
    // The selected row belonged to the previous list, so a successful load clears it.
    EXPECT_EQ(panel.row, -1);
    EXPECT_EQ(panel.source_rows, editor::catalogue_entries(other->network().layers));
    EXPECT_EQ(panel.source_rows.size(), 2u);

    // A mod's map is read from its files held in memory, never from a folder at its name (here
    // the map above, to tell them apart).
    auto held = editor::Document::create_blank(game_tables(), 3, "HELD");
    ASSERT_TRUE(held->execute(editor::SetCellSprite{7, 8, 4, 0x31}).ok());
    ASSERT_TRUE(held->execute(editor::SetCellSprite{9, 8, 4, 0x32}).ok());
    // The folder names the two-row map on disk, while the files in memory come from a map with two
    // different extra sprites and thus three rows. Reading the wrong one would show in the row
    // count.
    const editor_ui::KnownMap mods_map{"HELD", dir / "MAP02", "",
                                       std::make_shared<const save::SaveSet>(held->save_set())};
    panel.source = 0;
    ASSERT_TRUE(panel.load_source(mods_map));
    EXPECT_TRUE(panel.source_error.empty()) << panel.source_error;
    EXPECT_EQ(panel.source, 1);
    EXPECT_EQ(panel.source_rows, editor::catalogue_entries(held->network().layers));
    EXPECT_EQ(panel.source_rows.size(), 3u);
}

// A known map chosen as the catalogue's source whose VELMORA.JSON catalogue part cannot be loaded
// tells why under the Source choice, naming the file and the problem, and lists no stacks; the
// same for a mod's map held in memory. A clean map tells nothing.
TEST(CatalogueWindow, ASourceWhoseCatalogueCannotBeLoadedSaysWhy) {
    vlm::test::TempDir dir;
    const auto document = editor::Document::create_blank(game_tables(), 1, "ROWS");
    const auto clean = editor::Document::create_blank(game_tables(), 2, "CLEAN");
    struct Case {
        const char* what;
        const char* member; ///< put into VELMORA.JSON; none for the clean map
        bool held;
        std::string shown;
    };
    // In the third case the catalogue claims 514 rows but lists none beyond the first 512. That
    // leaves 514 - 512 = 2 rows to supply, 512 and 513, which the message names.
    const Case cases[] = {
        {"piece layer", R"("piece_layer": 5)", false, R"(VELMORA.JSON: "piece_layer" is not an object)"},
        {"catalogue", R"("catalogue": [1, 2])", false, R"(VELMORA.JSON: "catalogue" is not an object)"},
        {"extension rows", R"("catalogue": {"format": 1, "rows": 514, "db": []})", false,
         R"(VELMORA.JSON: catalogue "db" must list the 2 rows 512..513)"},
        {"held piece layer", R"("piece_layer": "x")", true, R"(VELMORA.JSON: "piece_layer" is not an object)"},
        {"clean", nullptr, false, ""},
    };
    std::vector<KnownMap> known;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto folder = dir / fmt::format("MAP{:02}", i + 1);
        clean->write_copy(folder);
        if (cases[i].member) {
            const auto sidecar = folder / "VELMORA.JSON";
            std::string text = vlm::test::read_file(sidecar);
            const auto brace = text.find('{');
            ASSERT_NE(brace, std::string::npos) << text;
            // The member goes directly behind the opening brace and brings its own comma. The
            // result is valid JSON as long as the object already has a member, so the error must
            // come from the content and not from the syntax.
            text.insert(brace + 1, std::string(cases[i].member) + ",");
            vlm::test::write_file(sidecar, text);
        }
        KnownMap map{fmt::format("MAP {}", i + 1), folder, "", nullptr};
        if (cases[i].held) {
            save::IoReport report;
            map.files = std::make_shared<const save::SaveSet>(save::SaveSet::read(folder, save::SetKind::map, report));
            // The files are in memory by now. Pointing the folder at a path that does not exist
            // makes sure the expected message cannot come from reading the disk.
            map.folder = dir / "NOT-THERE";
        }
        known.push_back(std::move(map));
    }

    editor_ui::test::HeadlessGui gui;
    CataloguePanel panel;
    std::string shown;
    ImGuiID window = 0;
    // Runs one GUI frame and captures the text the panel draws. The text has to be copied before
    // LogFinish, which clears ImGui's log buffer. The window ID is taken inside the frame because
    // a current window exists only there.
    const auto frame = [&] {
        gui.frame([&] {
            window = ImGui::GetCurrentWindow()->ID;
            ImGui::LogToBuffer();
            panel.ui_unlimited(*document, known, Lang::en);
            shown = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    };
    // The first frame fills in the window ID, which the hashes below start from, and lets the
    // panel create its tabs.
    frame();
    // One panel serves all cases, with the clean map last, so that case also shows that an earlier
    // error goes away once a good source is chosen.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // The Source choice on the Ground tab, opened and the map picked from its list.
        const ImGuiID tab = ImHashStr("Ground", 0, ImHashStr("catalogue_tabs", 0, window));
        // ActivateItem just queues the click for the next frame, so frames have to run before the
        // list is open and drawn.
        ImGui::ActivateItem(ImHashStr("Source", 0, tab));
        frame();
        frame();
        // ImGui names a combo's popup by its nesting depth, and this is the outermost one. Active
        // tells an open list from a window left over from an earlier round.
        const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(list && list->Active);
        ImGui::ActivateItem(ImHashStr(fmt::format("###src{}", i).c_str(), 0, list->ID));
        // These frames carry out the queued click and draw the panel again, so that shown holds
        // the text after the choice.
        for (int f = 0; f < 3; ++f)
            frame();
        // Unlike a folder that cannot be read, a map with a faulty catalogue does become the
        // source; it merely has no rows to offer.
        ASSERT_EQ(panel.source, 1);
        ASSERT_EQ(panel.source_index, static_cast<std::int32_t>(i));
        EXPECT_EQ(panel.source_error, c.shown);
        if (c.shown.empty()) {
            EXPECT_EQ(panel.source_rows, editor::catalogue_entries(clean->network().layers));
            EXPECT_EQ(shown.find("VELMORA.JSON"), std::string::npos) << shown;
        } else {
            EXPECT_TRUE(panel.source_rows.empty());
            // Drawn right under the Source choice.
            EXPECT_NE(shown.find(fmt::format("Source\n{}\n", c.shown)), std::string::npos) << shown;
        }
    }
}

} // namespace
