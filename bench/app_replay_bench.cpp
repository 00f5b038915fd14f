// Replays against their peers, in one run on MAP01 of a game folder:
//   replay:  30 game days re-run through ReplayPlayer::advance (commands scheduled, checkpoints
//            compared, the final hash checked)  vs  the same ticks of the same game played live
//            (GameSession::step and its events)
//   app_replay_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/app/replay_player.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/simulation.hpp>

#include "bench_game.hpp"
#include "bench_support.hpp"

namespace {

using vlm::bench::median;
using vlm::bench::seconds_of;

constexpr std::uint64_t ticks_per_day = 24 * 312;
constexpr std::uint64_t replay_days = 30;

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& peer, const char* peer_name) {
    std::printf("%s: ours min %.1f ms median %.1f ms, %s min %.1f ms median %.1f ms, ratio %.3f\n", what,
                *std::min_element(ours.begin(), ours.end()) * 1e3, median(ours) * 1e3, peer_name,
                *std::min_element(peer.begin(), peer.end()) * 1e3, median(peer) * 1e3, median(ours) / median(peer));
}

vlm::sim::cmd::SetSpeed speed(std::int32_t value) {
    vlm::sim::cmd::SetSpeed command;
    command.speed = value;
    return command;
}

} // namespace

int main(int argc, char** argv) {
    const vlm::bench::BenchArgs args(argc, argv, "app_replay_bench");
    const int rounds = args.rounds;
    const vlm::bench::BenchGame game(args.files);
    const std::uint64_t ticks = replay_days * ticks_per_day;

    // The recording: thirty days of MAP01 with a speed change every few days.
    vlm::app::ReplayFile file;
    {
        const auto recorded = game.new_game(true);
        for (std::uint64_t t = 0; t < ticks; ++t) {
            if (t % (3 * ticks_per_day) == 100)
                recorded->simulation().execute_now(speed(static_cast<std::int32_t>(20 + t % 60)), false);
            recorded->step();
            benchmark::DoNotOptimize(recorded->take_events());
        }
        file = vlm::app::make_replay_file(*recorded);
    }
    const auto factory = [&](const vlm::app::ReplayFile& f) {
        return vlm::app::start_replay_session(f, &game.tables, nullptr, game.bases);
    };

    std::vector<double> replayed, live;
    for (int round = 0; round < rounds; ++round) {
        const auto run_replay = [&] {
            std::unique_ptr<vlm::app::GameSession> slot;
            vlm::app::ReplayPlayer player(file, factory, slot);
            replayed.push_back(seconds_of([&] { benchmark::DoNotOptimize(player.advance(ticks)); }));
            if (player.desync || !player.end_checked) {
                std::fprintf(stderr, "app_replay_bench: the replay did not agree with its recording\n");
                std::exit(1);
            }
        };
        const auto run_live = [&] {
            const auto session = game.new_game(true);
            live.push_back(seconds_of([&] {
                for (std::uint64_t t = 0; t < ticks; ++t) {
                    benchmark::DoNotOptimize(session->step());
                    benchmark::DoNotOptimize(session->take_events());
                }
            }));
        };
        vlm::bench::alternate(round, run_replay, run_live);
    }
    std::printf("%llu ticks (%llu days), %zu commands, %zu checkpoints, %d rounds\n",
                static_cast<unsigned long long>(ticks), static_cast<unsigned long long>(replay_days),
                file.journal.size(), file.checkpoints.size(), rounds);
    report("replay", replayed, live, "live");
    return 0;
}
