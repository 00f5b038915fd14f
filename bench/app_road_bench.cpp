// The player's hands against their budgets, in one run:
//   keys:   key_matches of one action against one press        vs  30 ns
//   idle:   8 WindowManager::update passes with the rail tool open over a map view with nothing
//           to do (no input, the pointer resting on a cell)      vs  1 % of a 16.7 ms frame
//   cell:   the rail tool's poll when the pointer enters a new cell (picking, hover, dry run)
//                                                                vs  4 ms
//   drag:   one move of a 64-cell drag, previewed once per cell  vs  6 ms per move
// Without a game folder the map view is a flat synthetic one and the context answers dry runs at
// once, so the figures are those of the tool's own work; with one, the same rows run over a new
// game of its MAP01 with real dry runs and the map drawn under the ghosts.
//   app_road_bench [rounds] [--game FILES]   prints min and median of each and the median against
//                                            its budget
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <vlm/app/game_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/ui/desktop.hpp>

#include "bench_support.hpp"
#ifdef VLM_BENCH_GAME
#include "headless_context.hpp"
#include "twin_game.hpp"
#include <vlm/formats/byte_source.hpp>
#endif

namespace {

using vlm::bench::median;
using vlm::bench::seconds_of;
using namespace vlm;

constexpr double frame_seconds = 0.0167;

formats::BitmapFont plain_font() {
    std::vector<std::uint8_t> bytes(96 * 16, 0x3C);
    return formats::BitmapFont("BENCH.M16", formats::FontVariant::large, 16, bytes);
}

formats::R9Fmt tool_windows() {
    formats::R9Fmt fmt;
    for (std::int32_t n = 0; n < 60; ++n) {
        formats::FmtWindow w;
        w.number = n;
        w.width = 100;
        w.height = 40;
        for (std::int32_t i = 0; i < 7; ++i)
            w.records.push_back(app::fmt_record('B', {4 + 13 * i, 4, 12, 12}, "X"));
        fmt.windows.push_back(std::move(w));
    }
    return fmt;
}

// A map screen of one flat view whose dry runs answer at once.
class BenchContext final : public app::WindowContext {
public:
    BenchContext() {
        ui::DesktopResources r;
        r.windows = &windows_;
        r.fonts = {&font_, &font_, &font_, &font_};
        desktop_.emplace(frame_, r, ui::CursorImage{});
        view_.cell_y = 0;
        view_.origin = {16, 80};
        view_.screen = {0, 0, 592, 448};
        view_.level = 3;
    }
    ui::Desktop* desktop() override { return &*desktop_; }
    std::optional<render::MapViewport> map_view() override { return view_; }
    std::optional<app::MapViewSettings> view_settings(int) override { return app::MapViewSettings{1, false, 3}; }
    sim::cmd::Result try_command(const sim::cmd::Command&) override { return sim::cmd::Result(sim::cmd::Code::ok); }
    bool modern_keys() override { return true; }
    app::WindowManager manager;

protected:
    bool open_entry(const app::WindowEntry& entry) override { return manager.open(*this, entry); }

private:
    formats::R9Fmt windows_ = tool_windows();
    formats::BitmapFont font_ = plain_font();
    render::Framebuffer8 frame_{{640, 480}, 0};
    std::optional<ui::Desktop> desktop_;
    render::MapViewport view_;
};

/// The rail tool's rows over a context whose window manager is `ctx.manager`.
template <typename Context>
int tool_rows(Context& ctx, int rounds, const char* prefix) {
    if (!ctx.open_window("tool_rail")) {
        std::fputs("app_road_bench: the rail tool did not open\n", stderr);
        return 1;
    }
    ui::InputRouter& input = ctx.desktop()->input;
    input.move_to({300, 200});
    std::vector<double> idle;
    for (int round = 0; round < rounds; ++round)
        idle.push_back(seconds_of([&] {
            for (int pass = 0; pass < 8; ++pass)
                ctx.manager.update(ctx);
        }));
    vlm::bench::print_budget_row(prefix, "8 idle update passes", idle, 0.01 * frame_seconds);

    std::vector<double> cell;
    for (int round = 0; round < rounds; ++round) {
        input.move_to({200 + 32 * (round % 8), 200});
        cell.push_back(seconds_of([&] { ctx.manager.update(ctx); }));
    }
    vlm::bench::print_budget_row(prefix, "a new cell under the rail tool", cell, 4e-3);

    std::vector<double> drag;
    for (int round = 0; round < rounds; ++round) {
        input.move_to({40, 120});
        input.set_button(false, true);
        ctx.manager.update(ctx);
        drag.push_back(seconds_of([&] {
            for (int step = 0; step < 64; ++step) {
                input.move_to({40 + 8 * step, 120 + 4 * step});
                ctx.manager.update(ctx);
            }
        }));
        input.set_button(false, false);
        ctx.manager.update(ctx);
    }
    // The budget is per move: each sample timed all 64 moves of one drag.
    for (double& seconds : drag)
        seconds /= 64;
    vlm::bench::print_budget_row(prefix, "a 64-cell drag previewed per move", drag, 6e-3);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    log::Config config;
    config.default_levels = "warn";
    log::init(config);

    // keys: one press against one action, many times a round.
    ui::KeyInput press;
    press.kind = ui::KeyKind::character;
    press.character = 'x';
    constexpr int key_calls = 2'000'000;
    std::vector<double> keys;
    int matched = 0;
    for (int round = 0; round < rounds; ++round)
        keys.push_back(seconds_of([&] {
                           for (int i = 0; i < key_calls; ++i) {
                               press.character = static_cast<std::uint8_t>('a' + i % 26);
                               matched += app::key_matches(app::KeyAction::map_overlay, press) ? 1 : 0;
                           }
                       }) /
                       key_calls);
    vlm::bench::print_budget_row("", "key_matches", keys, 30e-9);

    int status = 0;
    if (argc > 3 && std::string_view(argv[2]) == "--game") {
#ifdef VLM_BENCH_GAME
        const std::filesystem::path files = argv[3];
        const world::GameTables tables =
            world::read_exe_tables_from(formats::FileSource(files / "_.EXE"), cli::test::sim_run_exe_builds());
        const auto game = app::GameSession::new_game(files / "MAP01", 1, &tables, {}, {}, nullptr, nullptr, false);
        test::HeadlessContext ctx(files, *game, tables, true);
        ctx.centre(20, 40);
        status = tool_rows(ctx, rounds, "MAP01 ");
#else
        std::fputs("app_road_bench: built without the game-folder mode\n", stderr);
        status = 2;
#endif
    } else {
        BenchContext ctx;
        status = tool_rows(ctx, rounds, "");
    }
    std::printf("(%d key matches)\n", matched);
    log::shutdown();
    return status;
}
