// What the editor's validation window costs against the 16.7 ms of a frame: a list of 46 rules
// with 200 findings each (the validator's most per rule), drawn in a 420 x 600 window of a
// 1280 x 960 GUI frame, with the list clipped to the rows in sight. The frame is built and rendered
// by Dear ImGui without a window, so the figure is the list's own work.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fmt/format.h>

#include <vlm/editor_ui/validation_window.hpp>

#include "bench_support.hpp"

namespace {

constexpr double frame = 1.0 / 60;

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
    vlm::bench::print_budget_row("", "validation window, 46 x 200 findings", t, 2e-3);
    std::printf("validation window, 46 x 200 findings: median / frame %.4f\n", vlm::bench::median(t) / frame);
    ImGui::DestroyContext();
    return 0;
}
