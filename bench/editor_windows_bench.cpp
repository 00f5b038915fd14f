// What the editor's validation window costs against the 16.7 ms of a frame: a list of 46 rules
// with 200 findings each (the validator's most per rule), drawn in a 420 x 600 window of a
// 1280 x 960 GUI frame, with the list clipped to the rows in sight. The frame is built and rendered
// by Dear ImGui without a window, so the figure is the list's own work.
// A thumbnail of a pick list: its commands run on the blank map, the map drawn at 768 x 576 and
// compared with the blank map's picture, with the blank picture kept (every later thumbnail) and
// in a new cache (the first thumbnail, which makes and draws the blank map too).
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fmt/format.h>

#include <vlm/app/preview_graphics.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/thumbnails.hpp>
#include <vlm/editor_ui/validation_window.hpp>
#ifdef VLM_BENCH_PATTERNED
#include "map_fixtures.hpp"
#endif

#include "bench_support.hpp"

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

} // namespace

int main() {
    vlm::bench::quiet_logs();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 960);
    io.IniFilename = nullptr;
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
    ImGui::DestroyContext();
    thumbnail_rows();
    return 0;
}
