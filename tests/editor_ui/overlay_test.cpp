/*
 * Checks the outlines that the map editor draws over its map, and the ghost that previews a
 * command in the picture before it is carried out. The overlay tests feed a viewport, a height
 * field, switches and input to build_overlays and compare the shapes that come back, by kind and
 * by order or by exact corner points. The later ones drive a whole shell through keys, tools and
 * brush sizes and read the result from overlay_shapes. The ghost tests follow one cycle on an
 * 8-bit picture: plan under a key, paint, erase back to the same pixels. Small fixtures build the
 * view, the shell and the drawn map that the tests work on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/ghost.hpp>
#include <vlm/editor_ui/map_view.hpp>
#include <vlm/editor_ui/overlays.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/transport_tool.hpp>
#include <vlm/render/cell_geometry.hpp>

#include "editor_fixtures.hpp"
#include "map_fixtures.hpp"
#include "twin/twin_game.hpp"

namespace {

using namespace vlm;
using editor_ui::OverlayInput;
using editor_ui::OverlayOptions;
using editor_ui::OverlayShape;

/// Hills of every height, so that an outline at a level differs from one by the cells' own corners.
std::vector<std::uint8_t> hills() {
    // One height per cell, row by row, 128 * 128 = 16384. A step right adds 3 and a step down adds
    // 5, modulo 40, so direct neighbours never share a height. Cell (33, 47) gets (99 + 235) % 40
    // = 14 and the cell to its right 17.
    std::vector<std::uint8_t> mh(16384);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            mh[static_cast<std::size_t>(y * 128 + x)] = static_cast<std::uint8_t>((x * 3 + y * 5) % 40);
    return mh;
}

// The rectangle is fixed at 1280 by 960, and other tests rely on that size: the pixel scan of the
// grid test and the ghost's picture use the same numbers. A larger zoom value makes cells smaller
// on screen, since zoom 2 halves the outline.
render::MapViewport view_at(render::Camera camera, bool rotated, std::int32_t zoom = 1) {
    editor_ui::MapView view;
    view.set_rect({0, 0, 1280, 960});
    view.set_zoom(zoom);
    view.set_rotated(rotated);
    view.set_camera(camera);
    return view.viewport();
}

// Keeps the order of the shapes, so a comparison with an expected list checks the drawing order as
// well as the number of each kind.
std::vector<std::int32_t> kinds(const std::vector<OverlayShape>& shapes) {
    std::vector<std::int32_t> k;
    for (const auto& s : shapes)
        k.push_back(s.kind);
    return k;
}

// Kinds as they appear here: 3 for a marked cell, 4 for the selected one, 1 for a brush cell, 2
// for the hovered cell. The full case therefore expects 2 marks, 1 selection, 3 * 3 = 9 brush
// cells and 1 hover outline, 13 shapes in that order.
TEST(Overlays, SwitchesAndOrder) {
    const auto heights = hills();
    const auto vp = view_at({{20, 20}, {0, 0}}, false);
    const std::vector<render::Point> marked = {{30, 40}, {31, 40}};
    struct Case {
        const char* what;
        OverlayOptions options;
        render::Point hover;
        bool hover_valid;
        bool selected;
        std::int32_t brush;
        bool brush_shown;
        std::vector<std::int32_t> want;
    };
    // The switches are given by position. The first is the master switch, which empties the list
    // whatever else is set; the third is the brush and the fourth the grid, left off here because
    // it would bury the short lists in hundreds of shapes.
    const OverlayOptions all{true, true, true, false, true};
    // clang-format off
    const Case cases[] = {
        {"off, even with a selected cell", {false, true, true, false, true}, {40, 40}, true, true, 3, true, {}},
        {"marks, selection, brush, hover", all, {40, 40}, true, true, 3, true, {3, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
        {"brush of size 1 is not outlined", all, {40, 40}, true, false, 1, true, {3, 3, 2}},
        {"brush of a tool that has none", all, {40, 40}, true, false, 3, false, {3, 3, 2}},
        {"brush at the corner keeps the cells on the map", all, {0, 0}, true, false, 3, true, {3, 3, 1, 1, 1, 1, 2}},
        {"no pointer over the map", all, {40, 40}, false, true, 3, true, {3, 3, 4}},
        {"cursor, brush and marks off", {true, false, false, false, false}, {40, 40}, true, true, 3, true, {4}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverlayInput in;
        in.hover_cell = c.hover;
        in.hover_valid = c.hover_valid;
        in.selected_cell = {50, 50};
        in.selected_valid = c.selected;
        in.brush_size = c.brush;
        in.brush_shown = c.brush_shown;
        in.marked = marked;
        // With the brush of size 3 on (0, 0) the square runs from -1 to 1 both ways, and the 2 * 2
        // cells that lie on the map remain, hence four shapes of kind 1 in the corner case.
        const auto shapes = editor_ui::build_overlays(vp, heights, c.options, in);
        EXPECT_EQ(kinds(shapes), c.want);
        // The size is tested first, so that want[0] is not read from an empty list. Where marks
        // are expected, the second shape must be the second mark: they keep the order of the input
        // and, with no level given, follow the cell's own heights.
        if (c.want.size() > 2 && c.want[0] == 3) {
            EXPECT_EQ(shapes[1], editor_ui::overlay_shape(vp, heights, {31, 40}, 3, std::nullopt));
        }
    }
    // The brush cells are exactly those that a stroke paints.
    OverlayInput in;
    // A brush of even size has no middle cell. Size 2 reaches from the hovered cell one to the
    // right and one down, row by row. The options leave just the brush on, so the whole list can
    // be compared.
    in.hover_cell = {5, 5};
    in.hover_valid = true;
    in.brush_size = 2;
    in.brush_shown = true;
    const auto shapes = editor_ui::build_overlays(vp, heights, {true, false, true, false, false}, in);
    std::vector<OverlayShape> want;
    for (const render::Point p : std::vector<render::Point>{{5, 5}, {6, 5}, {5, 6}, {6, 6}})
        want.push_back(editor_ui::overlay_shape(vp, heights, p, 1, std::nullopt));
    EXPECT_EQ(shapes, want);
}

TEST(Overlays, AtAWorkingLevelTheOutlineLiesFlat) {
    const auto heights = hills();
    for (const std::int32_t zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        const auto vp = view_at({{20, 20}, {0, 0}}, false, zoom);
        OverlayInput in;
        in.hover_cell = {33, 47};
        in.hover_valid = true;
        in.level = 6;
        // Default options draw the hover outline and no grid, which is why exactly one shape is
        // expected.
        const auto flat = editor_ui::build_overlays(vp, heights, {}, in);
        ASSERT_EQ(flat.size(), 1u);
        const OverlayShape& s = flat[0];
        // A flat cell is a diamond twice as wide as it is high: 32 by 16 pixels at zoom 1, 16 by 8
        // at zoom 2. Left and right corners at the same y show that no height has shifted them.
        EXPECT_EQ(s.bottom.y - s.top.y, 16 / zoom);
        EXPECT_EQ(s.left.y, s.right.y);
        EXPECT_EQ(s.right.x - s.left.x, 32 / zoom);
        // Without a level the outline goes back to the height field. The heights at (33, 47), (34,
        // 47), (33, 48) and (34, 48) are 14, 17, 19 and 22, so the same cell cannot come out as
        // the flat diamond.
        in.level.reset();
        EXPECT_NE(editor_ui::build_overlays(vp, heights, {}, in)[0], s) << "the hills give the cell its own corners";
    }
}

TEST(Overlays, TheGridOutlinesWhatIsOnScreenButNeverRowOrColumn127) {
    const auto heights = hills();
    const OverlayOptions grid_only{true, false, false, true, false};
    // A view in the middle of the map and one against its far corner, each both ways round.
    for (const auto& [camera, rotated] :
         {std::pair{render::Camera{{30, 30}, {0, 0}}, false}, std::pair{render::Camera{{30, 30}, {0, 0}}, true},
          std::pair{render::Camera{{200, 200}, {0, 0}}, false}, std::pair{render::Camera{{200, 200}, {0, 0}}, true}}) {
        SCOPED_TRACE(testing::Message() << camera.cell.x << (rotated ? " turned" : ""));
        const auto vp = view_at(camera, rotated);
        const auto shapes = editor_ui::build_overlays(vp, heights, grid_only, {});
        ASSERT_FALSE(shapes.empty());
        // The corner points alone identify an outline; the kind is left out. A tuple brings the
        // ordering that std::set needs, which the shape itself need not have.
        const auto key = [](const OverlayShape& s) {
            return std::tuple(s.top.x, s.top.y, s.left.x, s.left.y, s.right.x, s.right.y, s.bottom.x, s.bottom.y);
        };
        std::set<decltype(key(shapes[0]))> outlined;
        for (const auto& s : shapes) {
            EXPECT_EQ(s.kind, 0);
            outlined.insert(key(s));
        }
        // Every cell under a pixel of the screen is outlined.
        std::size_t seen = 0;
        // Samples the screen every 16 pixels across and every 12 down, 80 * 80 = 6400 points,
        // instead of picking at each pixel.
        for (std::int32_t y = 0; y < 960; y += 12)
            for (std::int32_t x = 0; x < 1280; x += 16) {
                const auto pick = render::pick_cell(vp, heights, {x, y}, {});
                // Points beside the map pick no cell and demand no outline.
                if (!pick) continue;
                ++seen;
                EXPECT_TRUE(outlined.contains(key(editor_ui::overlay_shape(vp, heights, pick->cell, 0, std::nullopt))))
                    << pick->cell.x << ", " << pick->cell.y;
            }
        // Guards against an empty proof: if the camera showed hardly any map, the loop above would
        // pass without having checked much.
        EXPECT_GT(seen, 1000u);
        // Row and column 127 of what is displayed never are, however far the view reaches.
        for (std::int32_t i = 0; i < 128; ++i)
            for (const render::Point shown : {render::Point{127, i}, render::Point{i, 127}}) {
                // The row and column left out are those of the displayed map. In the turned view
                // they are other cells of the stored map, so the shown position is translated
                // before the lookup.
                const render::Point cell = render::rotate_cell(shown, rotated);
                // Together with the scan above this also means that no sampled pixel may pick a
                // cell of the displayed row or column 127; such a cell would have to be both
                // outlined and not outlined.
                EXPECT_FALSE(outlined.contains(key(editor_ui::overlay_shape(vp, heights, cell, 0, std::nullopt))))
                    << cell.x << ", " << cell.y;
            }
    }
}

TEST(Overlays, GridLinesLayEachEdgeOnce) {
    using Edge = std::pair<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>>;
    // Puts the smaller end first, so that an edge is equal to itself whichever way it was walked.
    // From (5, 2) to (1, 9) and back both become (1, 9)-(5, 2).
    const auto edge = [](render::Point a, render::Point b) {
        const std::pair pa{a.x, a.y}, pb{b.x, b.y};
        return pa < pb ? Edge{pa, pb} : Edge{pb, pa};
    };
    const auto quad_edges = [&](const OverlayShape& s) {
        return std::array{edge(s.top, s.right), edge(s.right, s.bottom), edge(s.bottom, s.left), edge(s.left, s.top)};
    };
    const auto heights = hills();
    const OverlayOptions grid_only{true, false, false, true, false};
    // A clip far larger than the map's picture, from -100000 to 100000 both ways, so that
    // grid_lines has no reason to leave an edge out.
    const render::Rect everything{-100000, -100000, 200000, 200000};
    for (const bool rotated : {false, true})
        for (const std::int32_t zoom : {1, 2})
            for (const std::optional<std::int32_t> level : {std::optional<std::int32_t>{}, std::optional{3}}) {
                SCOPED_TRACE(testing::Message()
                             << (rotated ? "turned " : "") << "zoom " << zoom << " level " << level.value_or(-1));
                const auto vp = view_at({{40, 40}, {0, 0}}, rotated, zoom);
                OverlayInput in;
                in.level = level;
                const auto shapes = editor_ui::build_overlays(vp, heights, grid_only, in);
                // The edges of all the quads, with those shared by neighbouring cells collapsed
                // into one. This is the exact set that the lines have to cover.
                std::set<Edge> want;
                for (const auto& s : shapes)
                    for (const Edge& e : quad_edges(s))
                        want.insert(e);
                // A multiset keeps repeats, which a set would hide. A line of n points contributes
                // n - 1 edges, one for each pair of neighbouring points.
                std::multiset<Edge> drawn;
                for (const auto& line : editor_ui::grid_lines(shapes, everything))
                    for (std::size_t i = 1; i < line.points.size(); ++i)
                        drawn.insert(edge(line.points[i - 1], line.points[i]));
                // The two checks need each other: equal sets show that no edge is missing or
                // invented, and equal sizes that none is laid twice.
                EXPECT_EQ(std::set<Edge>(drawn.begin(), drawn.end()), want);
                EXPECT_EQ(drawn.size(), want.size()) << "an edge drawn twice";
                // The same shapes again, now clipped to the screen. A set is enough here, since
                // repeats were ruled out above.
                std::set<Edge> in_view;
                for (const auto& line : editor_ui::grid_lines(shapes, vp.screen))
                    for (std::size_t i = 1; i < line.points.size(); ++i)
                        in_view.insert(edge(line.points[i - 1], line.points[i]));
                // Within the view, every edge of a cell that reaches into it is drawn.
                const render::Rect& v = vp.screen;
                for (const auto& s : shapes) {
                    // On a slope the left or right corner can lie higher or lower on screen than
                    // the top or bottom one, so the vertical extent is taken over three corners
                    // each.
                    const std::int32_t top = std::min({s.top.y, s.left.y, s.right.y});
                    const std::int32_t bottom = std::max({s.left.y, s.right.y, s.bottom.y});
                    // The comparisons are strict, so a cell that merely touches the border of the
                    // view still counts as reaching into it and must have its four edges drawn.
                    if (s.right.x < v.x || s.left.x > v.x + v.width || bottom < v.y || top > v.y + v.height) continue;
                    for (const Edge& e : quad_edges(s))
                        EXPECT_TRUE(in_view.contains(e)) << e.first.first << "," << e.first.second;
                }
                // Laid flat, the rows kept below the view for high cells lie wholly off it.
                if (level) {
                    // Asked for with a level only: on the hills a high cell of those lower rows
                    // may still reach up into the view, so nothing can be said about the number
                    // there.
                    EXPECT_LT(in_view.size(), want.size()) << "rows wholly off the view are left out";
                }
            }
}

// The colours are red, green, blue and opacity. Kinds 5 and -1 get the same look as kind 2, opaque
// white, two wide and unfilled, so a kind without a look of its own is still drawn visibly.
TEST(Overlays, Colours) {
    using Colour = std::array<std::uint8_t, 4>;
    struct Case {
        std::int32_t kind;
        Colour colour;
        float width;
        bool filled;
    };
    // clang-format off
    const Case cases[] = {
        {0,  {255, 255, 255, 60},  1, false},
        {1,  {255, 200, 40, 200},  2, true},
        {2,  {255, 255, 255, 255}, 2, false},
        {3,  {255, 60, 60, 230},   2, true},
        {4,  {80, 200, 255, 255},  2, false},
        {5,  {255, 255, 255, 255}, 2, false},
        {-1, {255, 255, 255, 255}, 2, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(editor_ui::colour_of(c.kind), c.colour);
        EXPECT_EQ(editor_ui::outline_width(c.kind), c.width);
        EXPECT_EQ(editor_ui::filled(c.kind), c.filled);
    }
}

/// A shell on a blank map with the game's transport tables, so that the rail tool builds.
struct Shell {
    // Declared before the shell and thus destroyed after it, because resources holds a pointer to
    // this member. For the same reason a Shell has to stay where it was built.
    render::MapGraphics graphics = render::test::patterned_graphics();
    editor_ui::EditorResources resources;
    std::unique_ptr<editor_ui::EditorShell> shell;
    Shell() {
        resources.graphics = &graphics;
        resources.tables = editor::tables_from_game(cli::test::twin_tables());
        shell = std::make_unique<editor_ui::EditorShell>(resources, editor_ui::EditorConfig{});
        shell->new_blank(1);
    }
};

TEST(Overlays, KeysAndSwitchesOfTheShell) {
    Shell s;
    auto& shell = *s.shell;
    shell.set_hover({60, 60});
    // Asks the shell for its shapes anew on each call, so every count reflects the keys and
    // settings up to that point.
    const auto count = [&](std::int32_t kind) {
        const auto shapes = shell.overlay_shapes();
        return std::count_if(shapes.begin(), shapes.end(), [&](const OverlayShape& x) { return x.kind == kind; });
    };
    EXPECT_EQ(count(0), 0);
    EXPECT_EQ(count(2), 1);
    const editor_ui::Chord ctrl_g{'G', true, false, false}, f2{258, false, false, false};
    EXPECT_TRUE(shell.key_press(ctrl_g));
    EXPECT_TRUE(shell.overlay_options().grid);
    EXPECT_GT(count(0), 1000);
    EXPECT_TRUE(shell.key_press(f2));
    // F2 hides the shapes but leaves the grid switch on. That is why, after the second F2, another
    // Ctrl+G ends with no grid; had F2 reset the switch, that key would have turned the grid on.
    EXPECT_TRUE(shell.overlay_shapes().empty()) << "F2 hides every overlay";
    EXPECT_TRUE(shell.key_press(f2));
    EXPECT_TRUE(shell.key_press(ctrl_g));
    EXPECT_EQ(count(0), 0);
    EXPECT_EQ(count(2), 1);

    // The markers of the validation window are outlined; the brush of the ground tool is.
    shell.set_markers({{{10, 10}, "a"}, {{11, 10}, "b"}});
    EXPECT_EQ(count(3), 2);
    shell.set_tool(editor_ui::Tool::ground);
    shell.set_brush(3);
    // The cell (60, 60) is far from the edge, so a brush of size 3 keeps its full 3 * 3 cells.
    EXPECT_EQ(count(1), 9);
    shell.set_overlay_options({true, true, false, false, true});
    EXPECT_EQ(count(1), 0);
}

TEST(Overlays, ToolPreviewCells) {
    Shell s;
    auto& shell = *s.shell;
    shell.set_hover({60, 60});
    shell.set_tool(editor_ui::Tool::rail);
    // Track needs a drag: the lone hovered cell is the gesture's first cell, accepted.
    EXPECT_EQ(kinds(shell.overlay_shapes()), (std::vector<std::int32_t>{2, 4}));
    // The terrain tool outlines its round brush and the ring round it.
    shell.set_tool(editor_ui::Tool::terrain);
    shell.set_brush(3);
    // The grid is off in a fresh shell, so shapes of kind 0 can come from the tool's ring alone.
    const auto terrain = kinds(shell.overlay_shapes());
    EXPECT_GT(std::count(terrain.begin(), terrain.end(), 1), 4);
    EXPECT_GT(std::count(terrain.begin(), terrain.end(), 0), 4);
    // The town tool's houses are painted with the brush; a high-rise takes the one hovered cell.
    shell.set_tool(editor_ui::Tool::town);
    shell.town_tool().mode = 1;
    const auto houses = kinds(shell.overlay_shapes());
    // Relies on the brush size 3 set for the terrain tool above, which stays in force when the
    // tool changes: 3 * 3 = 9 houses.
    EXPECT_EQ(std::count(houses.begin(), houses.end(), 1), 9);
    shell.town_tool().mode = 0;
    const auto tower = kinds(shell.overlay_shapes());
    ASSERT_EQ(tower.size(), 2u);
    // Whether the tower may stand here is left open. What must hold is that outline and hint
    // agree: kind 1 with an empty hint, kind 3 when the hint gives a reason.
    EXPECT_EQ(tower[1], shell.pointer_hint().empty() ? 1 : 3);
}

TEST(Overlays, SuperProjectLineLiesFlatAtItsLevel) {
    editor_ui::test::TwinShell g;
    auto& shell = *g.shell;
    shell.set_tool(editor_ui::Tool::super_project);
    shell.super_project_tool().project = 0;
    shell.super_project_tool().direction = 0;
    shell.set_hover({40, 60});
    // Asks the tool directly for the cell that the shell hovers over, so that the expected numbers
    // come from the preview itself and not from constants.
    const auto p = shell.super_project_tool().preview(*shell.document(), {40, 60});
    // The last check takes the front of the line, which must not be done on an empty one.
    ASSERT_FALSE(p.line.empty());
    const auto shapes = shell.overlay_shapes();
    const auto k = kinds(shapes);
    EXPECT_EQ(std::count(k.begin(), k.end(), 1), static_cast<std::ptrdiff_t>(p.line.size()));
    EXPECT_EQ(std::count(k.begin(), k.end(), 4), static_cast<std::ptrdiff_t>(p.further.size()));
    EXPECT_EQ(std::count(k.begin(), k.end(), 3), static_cast<std::ptrdiff_t>(p.blocked.size()));
    const auto heights = shell.document()->network().layers.mh;
    // Index 0 is the outline of the hovered cell, so the line starts at index 1. Passing
    // draw_level makes the expected shape flat at that level.
    EXPECT_EQ(shapes[1], editor_ui::overlay_shape(shell.view().viewport(), {heights.data(), heights.size()},
                                                  p.line.front(), 1, p.draw_level));
}

/// Draws with a renderer of the patterned graphics, as the shell draws its picture.
struct GhostMap {
    render::MapGraphics graphics = render::test::patterned_graphics();
    render::MapRenderer renderer{graphics, world::GameTables{}};
    std::unique_ptr<editor::Document> document =
        editor::Document::create_blank(editor::tables_from_game(cli::test::twin_tables()), 1, "GHOST");
    render::MapViewport viewport = view_at({{40, 40}, {0, 0}}, false);
    // The lambda captures this and uses the renderer member, so a GhostMap must not be copied or
    // moved while the painter is in use.
    render::GhostPainter draw = [this](render::Framebuffer8& fb, const world::MapData& map,
                                       const render::MapViewport& vp) {
        editor_ui::draw_map_view(renderer, fb, map, vp, {});
    };
    render::Framebuffer8 picture{render::Size{1280, 960}};
    // Runs after every member is ready and fills the picture with the plain map, the state that
    // erasing a ghost has to bring back.
    GhostMap() { editor_ui::draw_map_view(renderer, picture, editor_ui::snapshot_map_data(*document), viewport, {}); }

    /// Track laid or taken up from the cell four steps down and to the right, along the straight pieces.
    editor::Command track(render::Point cell, bool remove) {
        editor_ui::TransportTool tool;
        // The drag goes from the cell to the one 2 across and 4 down. The remove flag in the
        // intent decides between laying and taking up.
        const auto made = tool.command_at(*document, editor_ui::Tool::rail, cell, {cell.x + 2, cell.y + 4}, 3,
                                          editor_ui::ClickIntent::of(0, remove, false));
        EXPECT_TRUE(made.command) << made.reason;
        return *made.command;
    }
};

// A copy, because paint and erase change the picture in place.
std::vector<std::uint8_t> pixels(const render::Framebuffer8& fb) {
    return {fb.pixels().begin(), fb.pixels().end()};
}

TEST(EditorGhost, PlansOncePerKeyAndPaintsOnce) {
    GhostMap m;
    editor_ui::EditorGhost ghost(nullptr);
    const auto here = m.track({50, 80}, false), there = m.track({52, 90}, false);
    ghost.plan("here", *m.document, here, false, m.viewport, m.viewport.screen, m.draw);
    ASSERT_TRUE(ghost.visible());
    EXPECT_EQ(ghost.kind(), 0);
    EXPECT_EQ(ghost.dry_runs(), 1u);
    EXPECT_FALSE(editor::is_dirty(*m.document)) << "planning never changes the document";
    ghost.plan("here", *m.document, here, false, m.viewport, m.viewport.screen, m.draw);
    EXPECT_EQ(ghost.dry_runs(), 1u) << "the same key plans nothing";

    const auto before = pixels(m.picture);
    const auto area = ghost.paint(m.picture);
    ASSERT_TRUE(area);
    // Pending means painted and not yet erased.
    EXPECT_TRUE(ghost.pending());
    const auto painted = pixels(m.picture);
    std::size_t changed = 0;
    for (std::int32_t y = 0; y < 960; ++y)
        for (std::int32_t x = 0; x < 1280; ++x) {
            const auto i = static_cast<std::size_t>(y * 1280 + x);
            // The check runs one way: each changed pixel must lie inside the reported area, but
            // pixels inside it may well be unchanged.
            if (before[i] == painted[i]) continue;
            ++changed;
            EXPECT_TRUE(x >= area->x && x < area->x + area->width && y >= area->y && y < area->y + area->height);
        }
    EXPECT_GT(changed, 20u);
    EXPECT_FALSE(ghost.paint(m.picture)) << "a painted ghost is not painted twice";
    EXPECT_EQ(pixels(m.picture), painted);
    // Erasing reports the same area as painting did and restores each pixel; a second erase finds
    // nothing to do and returns no area.
    EXPECT_EQ(ghost.erase(m.picture), area);
    EXPECT_FALSE(ghost.pending());
    EXPECT_EQ(pixels(m.picture), before);
    EXPECT_FALSE(ghost.erase(m.picture));

    // Back and forth between two cells plans each time; only the last key is kept.
    ghost.plan("there", *m.document, there, false, m.viewport, m.viewport.screen, m.draw);
    ghost.plan("here", *m.document, here, false, m.viewport, m.viewport.screen, m.draw);
    // One run from the start and two from here. The plan for "here" was replaced by "there", so
    // coming back to it costs another run.
    EXPECT_EQ(ghost.dry_runs(), 3u);
    ghost.clear();
    EXPECT_FALSE(ghost.visible());
    EXPECT_TRUE(ghost.key().empty());
    EXPECT_FALSE(ghost.paint(m.picture));
}

TEST(EditorGhost, RefusalsFailuresAndRemovals) {
    GhostMap m;
    editor_ui::EditorGhost ghost(nullptr);
    // Taking up track where there is none changes nothing: no ghost, and no word about it.
    ghost.plan("none", *m.document, m.track({50, 80}, true), true, m.viewport, m.viewport.screen, m.draw);
    EXPECT_FALSE(ghost.visible());
    // The key is kept although there is nothing to show.
    EXPECT_EQ(ghost.key(), "none");

    // A drawing that fails leaves no picture, and the same key does not try again.
    const render::GhostPainter broken = [](render::Framebuffer8&, const world::MapData&, const render::MapViewport&) {
        // The exception must not leave plan, or the test would end here; a failed drawing shows up
        // as an invisible ghost instead.
        throw std::runtime_error("no sprites");
    };
    const auto track = m.track({50, 80}, false);
    ghost.plan("broken", *m.document, track, false, m.viewport, m.viewport.screen, broken);
    EXPECT_FALSE(ghost.visible());
    // Taken after the failed attempt, so the check below does not depend on how many runs came
    // before.
    const auto runs = ghost.dry_runs();
    ghost.plan("broken", *m.document, track, false, m.viewport, m.viewport.screen, broken);
    EXPECT_EQ(ghost.dry_runs(), runs);

    // A removal (the demolish tool, or a tool's remove gesture) is drawn in the second tint.
    ghost.plan("remove", *m.document, track, true, m.viewport, m.viewport.screen, m.draw);
    EXPECT_TRUE(ghost.visible());
    // The command is the one that lays track, planned with the removal flag set. The tint
    // therefore follows the flag and not what the command does.
    EXPECT_EQ(ghost.kind(), 2);
    // Only the pixels inside the clip are painted.
    const auto before = pixels(m.picture);
    // An empty clip lets no pixel through, so paint reports no area and the picture stays as it
    // was.
    const render::Rect clip{0, 0, 0, 0};
    ghost.plan("clipped", *m.document, track, true, m.viewport, clip, m.draw);
    EXPECT_FALSE(ghost.paint(m.picture));
    EXPECT_EQ(pixels(m.picture), before);
}

} // namespace
