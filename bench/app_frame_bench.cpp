// The game clock of a map-screen frame, in one run on MAP01 of a game folder:
//   run_ticks:     GameClock::run_ticks of 60 frames at speed 80 (75 ticks each)
//                  vs  the same GameSession::step calls
//   fast forward:  frames at x5.0 (378 ticks asked): the share of asked ticks that fit 12 ms
//   idle frame:    GameApp::frame on the map screen of a running game when no tick is due and
//                  nothing changed  vs  the 0.3 ms budget
//   app_frame_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_clock.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/world/exe_tables.hpp>

#include "bench_game.hpp"
#include "bench_map_screen.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::median;
using vlm::bench::seconds_of;

constexpr std::int64_t frame_us = 16667;
constexpr int frames_per_round = 60;

/// The application's part of a tick reduced to what the clock itself asks.
struct BareHost final : vlm::app::ClockHost {
    vlm::app::GameSession* game = nullptr;
    vlm::app::GameSession* session() override { return game; }
    bool held() const override { return false; }
    bool classic() const override { return false; }
    int autosave_setting() const override { return 0; }
    void open_pause_banner() override {}
    void end_game(bool, std::int32_t) override { std::exit(1); }
};

} // namespace

int main(int argc, char** argv) {
    const vlm::bench::BenchArgs args(argc, argv, "app_frame_bench");
    const int rounds = args.rounds;
    const vlm::bench::BenchGame game(args.files);
    const auto new_game = [&] { return game.new_game(true); };

    const auto ours = new_game();
    const auto peer = new_game();
    BareHost host;
    host.game = ours.get();
    vlm::app::GameClock clock;
    const vlm::app::TickSplit per_frame = vlm::app::split_ticks(frame_us, 80, 10, 0);
    std::vector<double> clocked, stepped;
    for (int round = 0; round < rounds; ++round)
        vlm::bench::alternate(
            round,
            [&] {
                clocked.push_back(seconds_of([&] {
                    for (int f = 0; f < frames_per_round; ++f)
                        clock.run_ticks(host, frame_us, 80, false, 0);
                }));
            },
            [&] {
                stepped.push_back(seconds_of([&] {
                    // The same ticks: the clock's remainder adds one tick every few frames.
                    for (std::int64_t i = 0; i < frames_per_round * per_frame.ticks + frames_per_round * 1670 / 2200;
                         ++i) {
                        benchmark::DoNotOptimize(peer->step());
                        benchmark::DoNotOptimize(peer->take_events());
                    }
                }));
            });

    // Fast forward at the largest factor: each frame asks 378 ticks within the 12 ms budget.
    const vlm::app::TickSplit fast = vlm::app::split_ticks(frame_us, 80, vlm::app::turbo_tenths(5), 0);
    std::vector<double> shares;
    for (int round = 0; round < rounds; ++round) {
        const std::uint64_t before = ours->ticks();
        clock.tick_remainder = 0;
        clock.run_ticks(host, frame_us, 80, true, 5);
        shares.push_back(static_cast<double>(ours->ticks() - before) / static_cast<double>(fast.ticks));
    }

    // The idle map-screen frame: no tick due, nothing to draw again.
    const vlm::bench::MapScreen screen(args.files);
    std::vector<double> idle;
    for (int round = 0; round < rounds; ++round)
        idle.push_back(seconds_of([&] {
                           for (int f = 0; f < frames_per_round; ++f)
                               screen.app->frame(0, false);
                       }) /
                       frames_per_round);

    std::printf("run_ticks (60 frames at speed 80): ours min %.4f ms median %.4f ms, the same GameSession::step "
                "calls min %.4f ms median %.4f ms, ratio %.3f\n",
                *std::min_element(clocked.begin(), clocked.end()) * 1e3, median(clocked) * 1e3,
                *std::min_element(stepped.begin(), stepped.end()) * 1e3, median(stepped) * 1e3,
                median(clocked) / median(stepped));
    std::printf("fast forward x5.0: %lld ticks asked per frame, share fitting 12 ms min %.3f median %.3f\n",
                static_cast<long long>(fast.ticks), *std::min_element(shares.begin(), shares.end()), median(shares));
    vlm::bench::print_budget_row("", "idle map-screen frame", idle, 0.3e-3);
    return 0;
}
