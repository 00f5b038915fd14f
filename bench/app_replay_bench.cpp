// Replays against their peers, in one run on MAP01 of a game folder:
//   replay:  30 game days re-run through ReplayPlayer::advance (commands scheduled, checkpoints
//            compared, the final hash checked)  vs  the same ticks of the same game played live
//            (GameSession::step and its events)
//   video frame:   one frame of a 320 x 200 MUX video made here decoded and drawn doubled at
//                  640 x 400 by the video player  vs  its budget of 0.5 ms
//   main view part: GameApp::redraw_main_view_rect of a 128 x 64 part (a tool's ghost) from the HD
//                  snapshot, and of a 200 x 150 part for reference  vs
//                  the map screen's map drawn again after a tick (GameApp::redraw_map), both
//                  with HD art at 2x
//   app_replay_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/app/replay_player.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/video_player.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/sim/simulation.hpp>

#include "bench_game.hpp"
#include "bench_map_screen.hpp"
#include "bench_support.hpp"
#include "scratch_dir.hpp"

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

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put16(out, at, static_cast<std::uint16_t>(value));
    put16(out, at + 2, static_cast<std::uint16_t>(value >> 16));
}

void add_chunk(std::vector<std::uint8_t>& out, std::uint8_t kind, const std::vector<std::uint8_t>& payload) {
    const std::size_t at = out.size();
    out.resize(at + 6);
    out[at] = kind;
    put32(out, at + 2, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

/// A silent 320 x 200 MUX video of `frames` frames of literal pixels, each shown 120,002 us.
std::vector<std::uint8_t> mux_video(int frames) {
    constexpr std::uint16_t width = 320, height = 200;
    std::vector<std::uint8_t> out(36, 0);
    put32(out, 0, 0xAA07);
    put16(out, 4, 36);
    put16(out, 6, 1);
    put16(out, 12, 11932);
    put16(out, 28, width);
    put16(out, 30, height);
    put32(out, 32, 36);
    std::vector<std::uint8_t> palette(768);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint8_t>(((i * 7) % 64) << 2);
    add_chunk(out, 0x70, palette);
    const std::size_t pixels = std::size_t{width} * height;
    const std::size_t control = (pixels + 31) / 32 * 4;
    for (int f = 0; f < frames; ++f) {
        // Every control bit 0: each byte of the pixel stream is one literal pixel.
        std::vector<std::uint8_t> record(13 + control + pixels, 0);
        put32(record, 5, static_cast<std::uint32_t>(control));
        put32(record, 9, static_cast<std::uint32_t>(pixels));
        for (std::size_t i = 0; i < pixels; ++i)
            record[13 + control + i] = static_cast<std::uint8_t>((i % width * 3 + i / width * 5 + f * 7) % 200 + 1);
        add_chunk(out, 0x6F, record);
    }
    return out;
}

/// HD sprites at 2x without HD versions of any sprite: the HD map draws the palette pixels as
/// blocks, as it does for every sprite a mod leaves out.
class BlockArt final : public vlm::app::ArtSource {
public:
    void apply_mods(const vlm::app::GameMods*) override {}
    std::uint64_t generation() const override { return 1; }
    std::vector<int> sprite_hd_scales() const override { return {2}; }
    std::vector<int> picture_hd_scales() const override { return {}; }
    const vlm::render::HdSpriteSet* hd_sprites(int scale) override { return scale == 2 ? &set_ : nullptr; }
    vlm::app::HdPicture hd_picture(const vlm::formats::IndexedImage*, int) override { return {}; }

private:
    vlm::render::HdSpriteSet set_;
};

void video_frame_row(int rounds) {
    constexpr int frames = 40;
    constexpr std::int64_t frame_us = 120'002;
    const vlm::bench::ScratchDir scratch("app-replay-bench");
    const std::filesystem::path path = scratch / "BENCH.MUX";
    {
        const std::vector<std::uint8_t> bytes = mux_video(frames);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "app_replay_bench: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    vlm::render::Framebuffer8 screen({640, 480});
    std::vector<double> per_frame;
    for (int round = 0; round < rounds; ++round) {
        vlm::app::VideoPlayer player({{path}});
        player.update(0, nullptr);
        player.draw(screen, true);
        per_frame.push_back(vlm::bench::seconds_of([&] {
                                for (int f = 1; f < frames; ++f) {
                                    player.update(frame_us, nullptr);
                                    player.draw(screen, true);
                                }
                            }) /
                            (frames - 1));
        if (player.frame_index() != frames - 1) {
            std::fprintf(stderr, "app_replay_bench: the video stopped at frame %d\n", player.frame_index());
            std::exit(1);
        }
    }
    vlm::bench::print_budget_row("", "video frame 320x200 decoded and drawn at 640x400", per_frame, 0.5e-3);
}

void main_view_row(const std::filesystem::path& files, int rounds) {
    vlm::bench::MapScreen screen(files);
    vlm::app::GameApp& app = *screen.app;
    BlockArt art;
    app.art = &art;
    app.set_hd_scale(2);
    app.frame(vlm::bench::MapScreen::frame_us, false);
    app.redraw_map();
    if (!app.hd_on || app.snapshot_scale != 2) {
        std::fprintf(stderr, "app_replay_bench: the main view has no HD snapshot\n");
        std::exit(1);
    }
    const vlm::render::Rect view = app.main_view();
    // A tool's ghost of a few cells, and a window's worth of the view.
    const vlm::render::Rect parts[] = {{view.x + view.width / 3, view.y + view.height / 3, 128, 64},
                                       {view.x + view.width / 3, view.y + view.height / 3, 200, 150}};
    std::vector<double> partial[2], full;
    for (int round = 0; round < rounds; ++round) {
        vlm::bench::alternate(
            round,
            [&] {
                for (int i = 0; i < 2; ++i) {
                    partial[i].push_back(vlm::bench::seconds_of([&] { app.redraw_main_view_rect(parts[i]); }));
                    if (app.map_dirty) {
                        std::fprintf(stderr, "app_replay_bench: the part was not drawn from the HD snapshot\n");
                        std::exit(1);
                    }
                }
            },
            [&] {
                // The redraw a frame makes after the game moved on by a tick.
                app.session->step();
                app.session->take_events();
                full.push_back(vlm::bench::seconds_of([&] { app.redraw_map(); }));
            });
    }
    std::printf("main view %dx%d at HD 2x; full redraw min %.3f ms median %.3f ms\n", view.width, view.height,
                *std::min_element(full.begin(), full.end()) * 1e3, median(full) * 1e3);
    for (int i = 0; i < 2; ++i)
        std::printf("main view part %dx%d: ours min %.3f ms median %.3f ms, ratio to the full redraw %.3f%s\n",
                    parts[i].width, parts[i].height, *std::min_element(partial[i].begin(), partial[i].end()) * 1e3,
                    median(partial[i]) * 1e3, median(partial[i]) / median(full), i == 0 ? " (limit 0.25)" : "");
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
    video_frame_row(rounds);
    main_view_row(args.files, rounds);
    return 0;
}
