// What the editor's validation window costs against the 16.7 ms of a frame: a list of 46 rules
// with 200 findings each (the validator's most per rule), drawn in a 420 x 600 window of a
// 1280 x 960 GUI frame, with the list clipped to the rows in sight. The frame is built and rendered
// by Dear ImGui without a window, so the figure is the list's own work.
// A thumbnail of a pick list: its commands run on the blank map, the map drawn at 768 x 576 and
// compared with the blank map's picture, with the blank picture kept (every later thumbnail) and
// in a new cache (the first thumbnail, which makes and draws the blank map too).
// Then, on the generated game's first map in a full 1280 x 960 view: the placement ghost's plan
// when the hovered track changes (a dry run and two drawings of the changed columns), the ghost
// erased and painted again as every frame does, and the cell grid overlay built and drawn.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fmt/format.h>

#include <vlm/app/preview_graphics.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/ghost.hpp>
#include <vlm/editor_ui/map_view.hpp>
#include <vlm/editor_ui/overlays.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/thumbnails.hpp>
#include <vlm/editor_ui/transport_tool.hpp>
#include <vlm/editor_ui/validation_window.hpp>
#ifdef VLM_BENCH_PATTERNED
#include "map_fixtures.hpp"
#endif

#include "bench_support.hpp"
#include "scratch_dir.hpp"
#include "twin_game.hpp"

namespace {

constexpr double frame = 1.0 / 60;

void print(const char* what, const std::vector<double>& t, double budget) {
    vlm::bench::print_budget_row("", what, t, budget);
    std::printf("%s: median / frame %.4f\n", what, vlm::bench::median(t) / frame);
}

void thumbnail_rows() {
    using namespace vlm;
#ifdef VLM_BENCH_PATTERNED
    const render::MapGraphics graphics = render::test::patterned_graphics();
#else
    const app::PreviewGraphics preview = app::make_preview_graphics();
    const render::MapGraphics& graphics = preview.graphics;
#endif
    const world::GameTables game_tables;
    const editor::Tables tables = editor::tables_from_game(game_tables);
    render::MapRenderer renderer(graphics, game_tables);
    const formats::Palette palette;
    const std::vector<editor_ui::Choice> stages = editor_ui::forest_stage_choices(editor_ui::Lang::en);
    std::size_t pixels = 0;
    const auto make = [&](editor_ui::ThumbnailCache& cache, int i) {
        const editor_ui::Thumbnail t = cache.make(stages[static_cast<std::size_t>(i) % stages.size()].commands);
        pixels += t.pixels.size();
        benchmark::DoNotOptimize(t);
    };
    editor_ui::ThumbnailCache cache(tables, &renderer, palette, nullptr);
    vlm::bench::times_of(5, [&](int i) { make(cache, i); });
    print("thumbnail make (blank picture kept)", vlm::bench::times_of(100, [&](int i) { make(cache, i); }), 4e-3);
    print("thumbnail make in a new cache (blank map made and drawn)",
          vlm::bench::times_of(30,
                               [&](int i) {
                                   editor_ui::ThumbnailCache fresh(tables, &renderer, palette, nullptr);
                                   make(fresh, i);
                               }),
          4e-3);
    std::printf("thumbnail pixels made: %zu\n", pixels);
}

/// The ghost and grid rows; false when the map gives no ghost to time.
bool ghost_and_grid_rows(ImGuiIO& io) {
    using namespace vlm;
    const bench::ScratchDir scratch("editor_windows_bench");
    cli::test::TwinMap map01;
    map01.long_rail_loop = true;
    map01.open_town = true;
    cli::test::write_twin_map(scratch.path() / "MAP01", map01);
    save::IoReport report;
    const auto doc =
        editor::Document::open(scratch.path() / "MAP01", editor::tables_from_game(cli::test::twin_tables()), report);
#ifdef VLM_BENCH_PATTERNED
    const render::MapGraphics graphics = render::test::patterned_graphics();
#else
    const app::PreviewGraphics preview = app::make_preview_graphics();
    const render::MapGraphics& graphics = preview.graphics;
#endif
    render::MapRenderer renderer(graphics, cli::test::twin_tables());
    formats::Palette palette;
    for (std::size_t i = 0; i < formats::Palette::entries; ++i)
        palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                          static_cast<std::uint8_t>(i * 5));
    editor_ui::MapView view;
    view.set_rect({0, 0, 1280, 960});
    view.centre_on({12, 13});
    const render::MapViewport vp = view.viewport();
    render::Framebuffer8 picture(render::Size{1280, 960});
    editor_ui::draw_map_view(renderer, picture, editor_ui::snapshot_map_data(*doc), vp, {});
    const render::GhostPainter draw = [&](render::Framebuffer8& target, const world::MapData& map,
                                          const render::MapViewport& at) {
        editor_ui::draw_map_view(renderer, target, map, at, {});
    };

    // Track dragged down the open land, a column further for every key.
    editor_ui::TransportTool tool;
    std::vector<editor::Command> tracks;
    for (int x = 2; x < 22; x += 2)
        if (const auto made = tool.command_at(*doc, editor_ui::Tool::rail, {x, 4}, {x, 16}, 3, {}); made.command)
            tracks.push_back(*made.command);
    if (tracks.empty()) return false;
    editor_ui::EditorGhost ghost(&palette);
    std::size_t drawn = 0;
    const auto plan = [&](int i) {
        ghost.plan(fmt::format("key {}", i), *doc, tracks[static_cast<std::size_t>(i) % tracks.size()], false, vp,
                   vp.screen, draw);
        drawn += ghost.visible();
    };
    bench::times_of(3, plan);
    print("MAP01 ghost plan after a key change", bench::times_of(60, plan), 2e-3);
    if (drawn == 0) return false;
    ghost.paint(picture);
    print("MAP01 ghost erase + paint",
          bench::times_of(300,
                          [&](int) {
                              ghost.erase(picture);
                              ghost.paint(picture);
                          }),
          0.3e-3);
    std::printf("MAP01 ghost: %zu of the plans drew, area %d x %d\n", drawn, ghost.picture().area.width,
                ghost.picture().area.height);

    const auto& mh = doc->network().layers.mh;
    const editor_ui::OverlayOptions all{true, true, true, true, true};
    editor_ui::OverlayInput in;
    in.hover_cell = {12, 13};
    in.hover_valid = true;
    const render::Presentation presentation{{1280, 960}, {0, 0, 1280, 960}, 1, false};
    std::size_t shapes = 0;
    const auto grid = [&](int) {
        io.DeltaTime = static_cast<float>(frame);
        ImGui::NewFrame();
        const auto list = editor_ui::build_overlays(vp, {mh.data(), mh.size()}, all, in);
        shapes = list.size();
        editor_ui::draw_overlays(list, vp.screen, presentation);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    };
    bench::times_of(20, grid);
    print("MAP01 grid overlay of a full view", bench::times_of(300, grid), 0.5e-3);
    std::printf("MAP01 grid overlay: %zu shapes\n", shapes);
    return true;
}

} // namespace

int main() {
    vlm::bench::quiet_logs();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 960);
    io.IniFilename = nullptr;
    // As the window's SDL renderer back end: draw lists may pass 65536 vertices (the grid at half size).
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    std::vector<std::string> rules;
    for (int r = 0; r < 46; ++r)
        rules.push_back(fmt::format("F-RULE-{:02}", r));
    std::vector<vlm::editor::Finding> findings;
    for (int r = 0; r < 46; ++r)
        for (int i = 0; i < 200; ++i)
            findings.push_back({rules[static_cast<std::size_t>(r)], static_cast<vlm::editor::Severity>(r % 3), i % 128,
                                (i * 7) % 128, fmt::format("finding {} of rule {} at a cell", i, r)});

    const auto draw = [&](int) {
        io.DeltaTime = static_cast<float>(frame);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(860, 340));
        ImGui::SetNextWindowSize(ImVec2(420, 600));
        ImGui::Begin("Validation###validation");
        ImGui::BeginChild("##findings", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        benchmark::DoNotOptimize(vlm::editor_ui::ui_finding_list(findings, vlm::editor_ui::Lang::en, std::nullopt));
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    };
    vlm::bench::times_of(20, draw);
    const auto t = vlm::bench::times_of(300, draw);
    print("validation window, 46 x 200 findings", t, 2e-3);
    const bool ghost = ghost_and_grid_rows(io);
    ImGui::DestroyContext();
    thumbnail_rows();
    if (!ghost) std::fprintf(stderr, "editor_windows_bench: the map gave no ghost to time\n");
    return ghost ? 0 : 1;
}
