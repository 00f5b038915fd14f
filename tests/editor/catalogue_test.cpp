#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>

#include "catalogue_ops.hpp"
#include "test_support.hpp"

namespace vlm::editor {
namespace {

using sim::transport::MapLayers;

MapLayers blank_layers() {
    return Document::create_blank(Tables{}, 3, "CATALOGUE")->network().layers;
}

Stack stack_of(std::initializer_list<std::pair<int, std::uint8_t>> levels) {
    Stack s;
    s.fill(255);
    for (const auto& [level, sprite] : levels)
        s[static_cast<std::size_t>(level)] = sprite;
    return s;
}

/// Every cell's stack but one, to show that a change of one cell moves no other.
std::vector<Stack> other_stacks(const MapLayers& layers, int x, int y) {
    std::vector<Stack> stacks;
    for (int cy = 0; cy < MapLayers::size; ++cy)
        for (int cx = 0; cx < MapLayers::size; ++cx)
            stacks.push_back(cx == x && cy == y ? Stack{} : stack_at(layers, cx, cy));
    return stacks;
}

TEST(Catalogue, StackTextAndLabel) {
    const Stack forest = stack_of({{0, 0x36}, {1, 0x36}, {2, 0x36}, {3, 0xB8}});
    EXPECT_EQ(stack_label(forest), "L3 B8  L2 36  L1 36  L0 36");
    EXPECT_EQ(stack_label(stack_of({})), "empty");
    EXPECT_EQ(stack_hex(forest), "363636B8FFFFFFFFFFFFFFFFFFFFFFFF");
    EXPECT_EQ(parse_stack_hex("363636b8ffffffffffffffffffffffff"), forest);
    for (const char* bad : {"363636B8FFFFFFFFFFFFFFFFFFFFFFF", "363636B8FFFFFFFFFFFFFFFFFFFFFFFFF",
                            "363636B8FFFFFFFFFFFFFFFFFFFFFFFG", ""})
        EXPECT_FALSE(parse_stack_hex(bad)) << bad;
}

TEST(Catalogue, SetCellStackSharesFreesAndReusesRows) {
    MapLayers layers = blank_layers();
    const Stack blank = stack_at(layers, 0, 0);
    const Stack a = stack_of({{3, 0x01}}), b = stack_of({{3, 0x05}});
    // The same stack changes nothing.
    const MapLayers before = layers;
    ASSERT_TRUE(set_cell_stack(layers, 5, 5, blank));
    EXPECT_TRUE(layers == before);

    ASSERT_TRUE(set_cell_stack(layers, 5, 5, a));
    const std::size_t row_a = layers.catalogue_index(5, 5);
    EXPECT_EQ(row_a, 2u);
    EXPECT_EQ(layers.row_uses(1), MapLayers::cells - 1);
    ASSERT_TRUE(set_cell_stack(layers, 6, 5, a));
    EXPECT_EQ(layers.row_uses(row_a), 2);

    // A row loses its last cell: levels 0..11 are cleared, 12..15 keep their bytes, and it is
    // never matched again, only reused for the next new stack.
    const Stack high = stack_of({{3, 0x01}, {13, 0x07}});
    ASSERT_TRUE(set_cell_stack(layers, 7, 5, high));
    const std::size_t row_high = layers.catalogue_index(7, 5);
    const auto others = other_stacks(layers, 7, 5);
    ASSERT_TRUE(set_cell_stack(layers, 7, 5, a));
    EXPECT_EQ(other_stacks(layers, 7, 5), others);
    EXPECT_EQ(layers.row_uses(row_high), 0);
    EXPECT_EQ(row_stack(layers, row_high), stack_of({{13, 0x07}}));
    ASSERT_TRUE(set_cell_stack(layers, 8, 5, stack_of({{13, 0x07}})));
    EXPECT_EQ(layers.catalogue_index(8, 5), row_high);
    ASSERT_TRUE(set_cell_stack(layers, 9, 5, b));
    EXPECT_EQ(row_stack(layers, layers.catalogue_index(9, 5)), b);

    // A row freed by a sprite change is filled whole.
    MapLayers sprite = blank_layers();
    ASSERT_TRUE(set_cell_stack(sprite, 2, 2, a));
    ASSERT_TRUE(set_cell_stack(sprite, 1, 1, high));
    const std::size_t freed = sprite.catalogue_index(1, 1);
    ASSERT_TRUE(sprite.set_cell_sprite(1, 1, 13, 255));
    EXPECT_EQ(sprite.catalogue_index(1, 1), sprite.catalogue_index(2, 2));
    EXPECT_EQ(sprite.row_uses(freed), 0);
    EXPECT_EQ(row_stack(sprite, freed), stack_of({}));
}

TEST(Catalogue, FullCatalogueRefusesNewStacksOnly) {
    const auto doc = Document::create_blank(Tables{}, 3, "FULL");
    // 510 new stacks beside the blank map's one.
    for (int i = 0; i < 510; ++i) {
        const Stack s = stack_of({{0, 0x36},
                                  {1, 0x36},
                                  {2, 0x36},
                                  {3, static_cast<std::uint8_t>(i % 100)},
                                  {4, static_cast<std::uint8_t>(i / 100)}});
        ASSERT_TRUE(doc->execute(SetCellStack{i % 128, 10 + i / 128, stack_hex(s)}).ok()) << i;
    }
    ASSERT_EQ(doc->network().layers.used_catalogue_rows(), 511);
    const std::string hash = doc->hash();
    const Result full = doc->execute(SetCellStack{20, 30, "3636364F60FFFFFFFFFFFFFFFFFFFFFF"});
    EXPECT_EQ(full.refusal, Refusal::catalogue_full);
    EXPECT_EQ(full.message, "set_cell_stack (20, 30) L4 60  L3 4F  L2 36  L1 36  L0 36: the cell catalogue is full "
                            "(511 of 511 stacks in use, DB 512 rows incl. the void row; DR 0 of 1023)");
    EXPECT_EQ(doc->hash(), hash);
    // A stack in use still goes in.
    EXPECT_TRUE(doc->execute(SetCellStack{20, 30, stack_hex(stack_at(doc->network().layers, 0, 10))}).ok());
}

TEST(Catalogue, UnlimitedCatalogueGrowsAndTrimsItsTail) {
    MapLayers layers = blank_layers();
    layers.unlimited = true;
    for (int i = 0; i < 520; ++i)
        ASSERT_TRUE(set_cell_stack(
            layers, i % 128, i / 128,
            stack_of({{3, static_cast<std::uint8_t>(i % 250)}, {4, static_cast<std::uint8_t>(i / 250)}})));
    EXPECT_EQ(layers.row_count(), 522u);
    EXPECT_EQ(layers.used_catalogue_rows(), 521);
    // The last rows lose their cells: they go; a free row in the middle stays.
    const Stack blank = stack_at(layers, 100, 100);
    for (int i = 519; i >= 515; --i)
        ASSERT_TRUE(set_cell_stack(layers, i % 128, i / 128, blank));
    ASSERT_TRUE(set_cell_stack(layers, 3, 0, blank));
    EXPECT_EQ(layers.row_count(), 517u);
    EXPECT_EQ(layers.row_uses(5), 0);
}

TEST(Catalogue, CommandsCheckBeforeTheyChange) {
    MapLayers layers = blank_layers();
    layers.ma[MapLayers::cell_index(4, 4)] = 4; // five storeys
    ASSERT_TRUE(layers.set_cell_sprite(6, 6, 3, 0x01));
    ASSERT_TRUE(layers.set_track_sprite(6, 6, 4, 0x10));
    ASSERT_TRUE(layers.set_cell_sprite(6, 6, 4, 0x0B));
    const std::string tower_l10 = stack_hex(stack_of({{3, 0}, {10, 0x96}}));
    // clang-format off
    struct Case { Command command; Refusal code; const char* message; };
    const std::vector<Case> cases = {
        {SetCellStack{128, 0, "00"}, Refusal::invalid_argument, "set_cell_stack (128, 0) \"00\": outside the map or not 32 hex digits"},
        {SetCellStack{8, 2, std::string(32, 'F')}, Refusal::invalid_argument, "set_cell_stack (8, 2): the stack equals the void row 0"},
        {SetCellStack{4, 4, tower_l10}, Refusal::invalid_argument, "set_cell_stack (4, 4): a tower at level 10 with the cell's 5 storeys would put the roof at level 15 (F-TOWER-RANGE, max 15)"},
        {SetCellStack{4, 4, stack_hex(stack_of({{2, 0x96}, {7, 0x20}}))}, Refusal::invalid_argument, "set_cell_stack (4, 4): sprite 0x20 at level 7 above the tower sprite 0x96 at level 2 (F-TOWER-STACK)"},
        {SetCropStage{0, 0, 4}, Refusal::invalid_argument, "set_crop_stage (0, 0) = 4: outside the map or stage outside 0..3"},
        {SetMaterialPile{0, 0, 12, 1}, Refusal::invalid_argument, "set_material_pile (0, 0) L12 = 1 units: outside the map, levels 0..11 or units 0..4"},
        {SetMaterialPile{0, 0, 3, 1}, Refusal::invalid_argument, "set_material_pile (0, 0) L3: piles lie only on sprite 0x01 or 0x0B (here 0x00)"},
        {SetMaterialPile{6, 6, 4, 1}, Refusal::invalid_argument, "set_material_pile (6, 6) L4: the level holds track sprite 0x10"},
    };
    // clang-format on
    const MapLayers before = layers;
    for (const auto& c : cases) {
        const Result r = std::visit(
            [&](const auto& command) -> Result {
                if constexpr (requires { detail::run_catalogue(command, layers); })
                    return detail::run_catalogue(command, layers);
                else
                    return {};
            },
            c.command);
        EXPECT_EQ(r.refusal, c.code) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_TRUE(layers == before);

    EXPECT_TRUE(detail::run_catalogue(SetCellStack{4, 4, stack_hex(stack_of({{3, 0}, {9, 0x96}}))}, layers).ok());
    EXPECT_TRUE(detail::run_catalogue(SetCropStage{6, 6, 3}, layers).ok());
    EXPECT_EQ(layers.mr[MapLayers::cell_index(6, 6)] >> 14, 3);
    EXPECT_EQ(layers.track_byte(6, 6, 4), 0x10);
    // Piles of 1..4 units and their removal.
    ASSERT_TRUE(detail::run_catalogue(SetMaterialPile{6, 6, 3, 4}, layers).ok());
    EXPECT_EQ(layers.track_byte(6, 6, 3), 0xFE);
    ASSERT_TRUE(detail::run_catalogue(SetMaterialPile{6, 6, 3, 1}, layers).ok());
    EXPECT_EQ(layers.track_byte(6, 6, 3), 0xFB);
    ASSERT_TRUE(detail::run_catalogue(SetMaterialPile{6, 6, 3, 0}, layers).ok());
    EXPECT_EQ(layers.track_byte(6, 6, 3), 0xFF);
}

TEST(Catalogue, DocumentRunsTheCommandsWithUndo) {
    const auto doc = Document::create_blank(Tables{}, 3, "CATALOGUE");
    const std::string blank = doc->hash();
    ASSERT_TRUE(doc->execute(SetCellStack{8, 2, "363636B8FFFFFFFFFFFFFFFFFFFFFFFF"}).ok());
    ASSERT_TRUE(doc->execute(SetCropStage{8, 2, 2}).ok());
    EXPECT_EQ(stack_at(doc->network().layers, 8, 2)[3], 0xB8);
    EXPECT_EQ(doc->network().layers.mr[MapLayers::cell_index(8, 2)] >> 14, 2);
    ASSERT_TRUE(doc->undo());
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->hash(), blank);
}

TEST(Catalogue, SubsidiaryCommandsKeepTheTableAndTheMapTogether) {
    const auto doc = Document::create_blank(Tables{}, 3, "FACTORY");
    const std::string blank = doc->hash();
    ASSERT_TRUE(doc->execute(PlaceFactory{10, 12, 1}).ok());
    EXPECT_EQ(doc->network().layers.catalogue_byte(10, 12, 3), 0x3B);
    EXPECT_EQ(find_subsidiary(doc->city().state.subsidiaries, 0, 10, 12), 0);
    ASSERT_TRUE(doc->execute(AddSubsidiary{19, 40, 41}).ok());
    const std::string placed = doc->hash();
    // clang-format off
    struct Case { Command command; Refusal code; const char* message; };
    const std::vector<Case> cases = {
        {PlaceFactory{10, 12, 2}, Refusal::invalid_argument, "place_factory (10, 12) large=2: outside the map or large not 0/1"},
        {PlaceFactory{10, 12, 0}, Refusal::invalid_argument, "place_factory (10, 12): the cell already has a factory entry"},
        {AddSubsidiary{21, 1, 1}, Refusal::invalid_argument, "add_subsidiary 21 at (1, 1): outside the map or category outside 0..20"},
        {AddSubsidiary{-1, 1, 1}, Refusal::invalid_argument, "add_subsidiary -1 at (1, 1): outside the map or category outside 0..20"},
        {AddSubsidiary{19, 40, 41}, Refusal::invalid_argument, "add_subsidiary 19 at (40, 41): the cell already has an entry of this category"},
        {RemoveSubsidiary{21, 1, 1}, Refusal::invalid_argument, "remove_subsidiary 21 at (1, 1): category outside 0..20"},
        {RemoveSubsidiary{19, 200, 1}, Refusal::invalid_argument, "remove_subsidiary 19 at (200, 1): no such entry"},
        {RemoveSubsidiary{0, 40, 41}, Refusal::invalid_argument, "remove_subsidiary 0 at (40, 41): no such entry"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Result r = doc->execute(c.command);
        EXPECT_EQ(r.refusal, c.code) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(doc->hash(), placed);
    // Removing the factory's entry leaves its sprite.
    ASSERT_TRUE(doc->execute(RemoveSubsidiary{0, 10, 12}).ok());
    EXPECT_EQ(doc->network().layers.catalogue_byte(10, 12, 3), 0x3B);
    EXPECT_EQ(find_subsidiary(doc->city().state.subsidiaries, 0, 10, 12), -1);
    while (doc->undo()) {
    }
    EXPECT_EQ(doc->hash(), blank);

    // A full table: a factory is refused before its own entry is looked at, a second entry of a
    // category as an existing one.
    sim::city::Subsidiaries table;
    for (int i = 0; i < 512; ++i)
        ASSERT_GE(table.alloc(5, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(i / 128)), 0);
    MapLayers layers = blank_layers();
    const auto full = detail::run_catalogue(PlaceFactory{0, 0, 0}, table, layers);
    EXPECT_EQ(full.refusal, Refusal::table_full);
    EXPECT_EQ(full.message, "place_factory (0, 0): the subsidiary table is full (512 of 512 entries)");
    EXPECT_EQ(detail::run_catalogue(AddSubsidiary{5, 0, 0}, table, layers).refusal, Refusal::invalid_argument);
    EXPECT_EQ(detail::run_catalogue(AddSubsidiary{6, 0, 0}, table, layers).message,
              "add_subsidiary 6 at (0, 0): the subsidiary table is full (512 of 512 entries)");
    EXPECT_TRUE(layers == blank_layers());
}

TEST(Catalogue, EntriesUsageAndTheConsistencyCheck) {
    MapLayers layers = blank_layers();
    EXPECT_TRUE(check_catalogue(layers).empty());
    const Stack a = stack_of({{3, 0x05}});
    ASSERT_TRUE(set_cell_stack(layers, 7, 2, a));
    ASSERT_TRUE(set_cell_stack(layers, 3, 9, a));
    EXPECT_EQ(catalogue_usage(layers), (std::pair<std::size_t, std::size_t>{2, 0}));
    const auto entries = catalogue_entries(layers);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].row, 1);
    EXPECT_EQ(entries[0].cells, MapLayers::cells - 2);
    EXPECT_EQ(entries[1], (CatalogueEntry{2, a, 2}));
    EXPECT_EQ(cells_with_row(layers, 2), (std::vector<MapCell>{{7, 2}, {3, 9}}));
    EXPECT_EQ(cells_with_row(layers, 2 + 65536), cells_with_row(layers, 2));
    EXPECT_TRUE(check_catalogue(layers).empty());

    // Wrong counts are named row by row, and no more than 20 of them.
    layers.uses[1] = 5;
    layers.uses[3] = 1;
    EXPECT_EQ(check_catalogue(layers),
              (std::vector<std::string>{"DB row 1: DC = 5, recount = 16382", "DB row 3: DC = 1, recount = 0"}));
    layers.uses[2] = 0;
    EXPECT_EQ(check_catalogue(layers)[1], "DB row 2: used by 2 cells but DC = 0");
    for (std::size_t row = 10; row < 40; ++row)
        layers.uses[row] = 1;
    EXPECT_EQ(check_catalogue(layers).size(), 20u);
}

TEST(Catalogue, ReadsTheStacksOfAnotherFolder) {
    const test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "SOURCE");
    ASSERT_TRUE(doc->execute(SetCellSprite{4, 4, 3, 0x05}).ok());
    ASSERT_FALSE(doc->save(dir / "MAP").failed);
    save::IoReport report;
    const auto entries = read_catalogue(dir / "MAP", report);
    EXPECT_EQ(entries, catalogue_entries(doc->network().layers));
    EXPECT_EQ(entries.size(), 2u);
    std::filesystem::create_directory(dir / "EMPTY");
    save::IoReport empty;
    EXPECT_TRUE(read_catalogue(dir / "EMPTY", empty).empty());
    EXPECT_FALSE(empty.problems.empty());
}

TEST(Painting, SurfacesNeedFlatClearGround) {
    MapLayers layers = blank_layers();
    // The blank map: open land on level 3 of every cell.
    const int ground = layers.ground_level(20, 20);
    const auto at = static_cast<std::size_t>(ground);
    ASSERT_EQ(surface_at(layers, 20, 20), (SurfaceInfo{Surface::open_land, 3}));
    const SurfacePlan field = plan_surface(layers, 20, 20, Surface::field, 0, {});
    Stack painted = stack_at(layers, 20, 20);
    painted[at] = 0xB3;
    for (std::size_t l = 0; l < at; ++l)
        if (painted[l] == 255) painted[l] = 0x36;
    ASSERT_EQ(field.status, PaintStatus::ok);
    ASSERT_EQ(field.commands, (std::vector<Command>{SetCellStack{20, 20, stack_hex(painted)}}));
    ASSERT_TRUE(set_cell_stack(layers, 20, 20, painted));
    EXPECT_TRUE(plan_surface(layers, 20, 20, Surface::field, 2, {}).commands.empty());
    // A forest's stage is its own, clamped to 0..3.
    const SurfacePlan forest = plan_surface(layers, 21, 21, Surface::forest, 7, {});
    ASSERT_EQ(forest.commands.size(), 2u);
    EXPECT_EQ(forest.commands[1], (Command{SetCropStage{21, 21, 3}}));

    // clang-format off
    struct Case { int x, y; PaintStatus status; };
    const std::vector<Case> cases = {{128, 0, PaintStatus::outside_map}, {30, 30, PaintStatus::in_the_way},
                                     {31, 31, PaintStatus::water}, {40, 40, PaintStatus::needs_expert},
                                     {50, 50, PaintStatus::not_flat}, {60, 60, PaintStatus::in_the_way}};
    // clang-format on
    ASSERT_TRUE(layers.set_cell_sprite(30, 30, ground + 1, 0xBD));
    ASSERT_TRUE(layers.set_cell_sprite(31, 31, ground, 0x34));
    ASSERT_TRUE(layers.set_track_sprite(40, 40, ground, 0x10));
    layers.mh[MapLayers::cell_index(50, 50)] += 4;
    ASSERT_TRUE(layers.set_cell_sprite(60, 60, ground, 0x38));
    for (const auto& c : cases) {
        const SurfacePlan plan = plan_surface(layers, c.x, c.y, Surface::field, 0, {});
        EXPECT_EQ(plan.status, c.status) << c.x;
        EXPECT_TRUE(plan.commands.empty()) << c.x;
    }
    EXPECT_EQ(plan_surface(layers, 40, 40, Surface::field, 0, {true}).status, PaintStatus::ok);
}

TEST(Painting, CatalogueItemsBecomeTheirCommands) {
    const MapLayers layers = blank_layers();
    const int ground = layers.ground_level(9, 9);
    CatalogueItem item;
    item.stack = stack_at(layers, 9, 9);
    EXPECT_TRUE(paint_commands(item, layers, 9, 9).empty());
    item.stage = 1;
    EXPECT_EQ(paint_commands(item, layers, 9, 9), (std::vector<Command>{SetCropStage{9, 9, 1}}));
    // clang-format off
    struct Case { CatalogueKind kind; std::optional<int> level; Command command; };
    const std::vector<Case> cases = {
        {CatalogueKind::factory, std::nullopt, PlaceFactory{9, 9, 1}},
        {CatalogueKind::material_pile, 5, SetMaterialPile{9, 9, 5, 2}},
        {CatalogueKind::material_pile, std::nullopt, SetMaterialPile{9, 9, ground, 2}},
        {CatalogueKind::add_subsidiary, std::nullopt, AddSubsidiary{7, 9, 9}},
        {CatalogueKind::remove_subsidiary, std::nullopt, RemoveSubsidiary{7, 9, 9}},
        {CatalogueKind::tower, std::nullopt, SetTower{9, 9, 0x9D, 7, 7, 1, 0}},
        {CatalogueKind::building, std::nullopt,
         SimCommand{sim::cmd::BuildingPlace{13, 2, 0, 12, 9, 9 - 2 * ground, ground}}},
    };
    // clang-format on
    item.large = true, item.units = 2, item.category = 7, item.tower_sprite = 0x9D, item.storeys = 12;
    item.building = BuildingChoice{13, 2, 0, 170, 1, {1, 1}};
    for (const auto& c : cases) {
        item.kind = c.kind;
        EXPECT_EQ(paint_commands(item, layers, 9, 9, c.level), (std::vector<Command>{c.command}))
            << static_cast<int>(c.kind);
        EXPECT_TRUE(paint_commands(item, layers, -1, 9, c.level).empty());
    }
    // Piers stand on level 3.
    item.kind = CatalogueKind::building;
    item.building.placement = 5;
    EXPECT_EQ(paint_commands(item, layers, 9, 20),
              (std::vector<Command>{SimCommand{sim::cmd::BuildingPlace{13, 2, 0, 12, 9, 14, 3}}}));
}

} // namespace
} // namespace vlm::editor
