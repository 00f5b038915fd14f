// The rules and mods pages against their frame budgets, in one run:
//   tweaks:  RuleWindow::draw of the tweaks page, the list painted whole, on a 640 x 480 desktop
//            vs  2 ms (12 % of a 16.7 ms frame)
//   mods:    a mods page over 100 installed mods (resolution and rows)  vs  5 ms
//   details: details_lines(35) of a mod with 12 rule keys and 15 package errors  vs  0.2 ms
//   app_rules_bench [rounds]    prints min and median of each and the median's share of its budget
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vlm/app/mods_page.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/app/rule_page.hpp>
#include <vlm/app/rule_window.hpp>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::median;
using vlm::bench::seconds_of;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void write_mod(const fs::path& dir, const std::string& id, const std::string& extra) {
    write(dir / id / "mod.json", R"({"manifest":1,"id":")" + id + R"(","name":"Mod )" + id +
                                     R"(","version":"1.2.3","authors":["A","B"],"license":"MIT","game":"*")" + extra +
                                     "}");
}

void report(const char* what, const std::vector<double>& times, double budget) {
    std::printf("%s: min %.4f ms median %.4f ms, %.1f %% of its %.1f ms budget\n", what,
                *std::min_element(times.begin(), times.end()) * 1e3, median(times) * 1e3,
                median(times) / budget * 100.0, budget * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    vlm::bench::quiet_logs();
    const vlm::bench::ScratchDir scratch("vlm-app-rules-bench");

    vlm::sim::RuleOptions rules;
    rules.tweak_monthly_payment = rules.tweak_player_portals = rules.tweak_land_content_surcharge = true;
    vlm::app::ModernOptions extras;
    vlm::app::RulePage page(rules, vlm::app::Language::de, false, vlm::app::RuleMode::tweaks, nullptr, &extras);
    vlm::app::RuleWindow window(page);
    window.fit({640, 480});
    window.hovered = 3;
    vlm::render::Framebuffer8 fb({640, 480});
    // A font of 96 glyphs of solid rows, so that every text of the window is drawn.
    std::vector<std::uint8_t> glyphs;
    for (std::uint32_t g = 0; g < 96; ++g)
        for (std::uint32_t r = 0; r < 16; ++r)
            glyphs.push_back(static_cast<std::uint8_t>(g + 32));
    const vlm::formats::BitmapFont font("BENCH.M16", vlm::formats::FontVariant::large, 16, glyphs);
    vlm::ui::DesktopResources resources;
    resources.fonts = {&font, &font, &font, &font};
    vlm::ui::Desktop desktop(fb, resources, vlm::ui::CursorImage{});
    std::vector<double> tweaks;
    std::size_t lines = 0;
    for (int round = 0; round < rounds; ++round)
        tweaks.push_back(seconds_of([&] { lines += window.draw(desktop, {116, 24}).size(); }));

    const fs::path mods = scratch.path() / "mods";
    for (int m = 0; m < 100; ++m) {
        std::string extra = m % 10 == 0 ? R"(,"contents":{"rules":["r.json"]})" : "";
        if (m % 7 == 3) extra += fmt::format(R"(,"dependencies":{{"mod{:03}":"*"}})", m - 1);
        write_mod(mods, fmt::format("mod{:03}", m), extra);
        if (m % 10 == 0) write(mods / fmt::format("mod{:03}", m) / "r.json", R"({"set":{"fix.land.last_row":true}})");
    }
    std::string twelve;
    for (int k = 0; k < 12; ++k)
        twelve += fmt::format(R"({}"tweak.key_{}":{})", k ? "," : "", k, k);
    write_mod(mods, "zz_detailed", R"(,"contents":{"rules":["rules/r.json"]})");
    write(mods / "zz_detailed" / "rules" / "r.json", R"({"set":{)" + twelve + "}}");
    for (int e = 0; e < 15; ++e)
        write(mods / "zz_detailed" / "bin" / fmt::format("x{:02}.exe", e), "x");

    const auto game_mods = std::make_shared<const vlm::app::GameMods>(mods, "en", vlm::app::ModChoices{});
    std::vector<double> listed;
    std::size_t rows = 0;
    for (int round = 0; round < rounds; ++round)
        listed.push_back(seconds_of([&] {
            const vlm::app::ModsPage mods_page(game_mods, {}, vlm::app::Language::en, false);
            rows += mods_page.rows.size();
        }));

    vlm::app::ModsPage detailed(game_mods, {}, vlm::app::Language::en, false);
    detailed.select(static_cast<std::int32_t>(detailed.rows.size()) - 1);
    (void)detailed.details_lines(35); // the page reads each rule file once
    std::vector<double> details;
    for (int round = 0; round < rounds; ++round)
        details.push_back(seconds_of([&] { lines += detailed.details_lines(35).size(); }));

    std::printf("%zu rows listed, %zu hit entries and description lines made\n",
                rows / static_cast<std::size_t>(rounds), lines);
    report("RuleWindow::draw of the tweaks page", tweaks, 0.002);
    report("mods page over 100 mods", listed, 0.005);
    report("details_lines(35), 12 rule keys and 15 errors", details, 0.0002);
    return 0;
}
