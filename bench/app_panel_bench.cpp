// The map screen's exports against their peers, in one run:
//   bmp:      write_bmp of a 640 x 480 screen      vs  os::write_file_replacing of its 308,278 bytes
//   picture:  a map picture job at scale 1 until done
//                                                  vs  render_full_map + write_picture of the same map
// The picture row needs a game folder (MAP01 of a new game, its map graphics and tables).
//   app_panel_bench [rounds] [--game FILES]   prints min and median of each and the median ratio
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include <vlm/app/bmp_export.hpp>
#include <vlm/app/map_picture.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/render/full_map.hpp>

#include "bench_support.hpp"
#include "scratch_dir.hpp"

#ifdef VLM_BENCH_GAME
#include <vlm/formats/byte_source.hpp>

#include "headless_context.hpp"
#include "twin_game.hpp"
#endif

using namespace vlm;
using vlm::bench::median;
using vlm::bench::seconds_of;

namespace {

void report(const char* what, const std::vector<double>& ours, const char* peer, const std::vector<double>& theirs,
            double budget) {
    const double ratio = median(ours) / median(theirs);
    std::printf("%s: min %.3f ms median %.3f ms; %s: min %.3f ms median %.3f ms; ratio %.3f (budget %.2f)\n", what,
                *std::min_element(ours.begin(), ours.end()) * 1e3, median(ours) * 1e3, peer,
                *std::min_element(theirs.begin(), theirs.end()) * 1e3, median(theirs) * 1e3, ratio, budget);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    log::Config config;
    config.default_levels = "warn";
    log::init(config);
    bench::ScratchDir dir("app_panel_bench");

    render::Framebuffer8 screen({640, 480});
    for (std::int32_t y = 0; y < 480; ++y)
        for (std::int32_t x = 0; x < 640; ++x)
            screen.set({x, y}, static_cast<std::uint8_t>(x ^ y));
    const formats::Palette palette = formats::grey_palette();
    const std::vector<std::uint8_t> bytes(*app::encode_bmp(screen, {0, 0, 640, 480}, palette));
    std::vector<double> bmp, plain;
    for (int round = 0; round < rounds; ++round) {
        bmp.push_back(seconds_of([&] { app::write_bmp(dir.path() / "A.BMP", screen, {0, 0, 640, 480}, palette); }));
        plain.push_back(seconds_of([&] { (void)os::write_file_replacing(dir.path() / "B.BMP", bytes); }));
    }
    report("write_bmp 640x480", bmp, "write_file_replacing 308278 bytes", plain, 1.1);

    if (argc > 3 && std::string_view(argv[2]) == "--game") {
#ifdef VLM_BENCH_GAME
        const std::filesystem::path files = argv[3];
        const world::GameTables tables =
            world::read_exe_tables_from(formats::FileSource(files / "_.EXE"), cli::test::sim_run_exe_builds());
        const auto game = app::GameSession::new_game(files / "MAP01", 1, &tables, {}, {}, nullptr, nullptr, false);
        test::HeadlessContext ctx(files, *game, tables, true);
        const int picture_rounds = std::max(3, rounds / 4);
        std::vector<double> job_times, direct;
        for (int round = 0; round < picture_rounds; ++round) {
            app::PictureInput input{ctx.render_kit(),          game->current_map(),   palette, std::nullopt, {}, 1,
                                    content::ImageFormat::png, dir.path() / "job.PNG"};
            job_times.push_back(seconds_of([&] {
                app::PictureJob job(std::move(input));
                while (!job.done())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (!job.take_result().ok) std::abort();
            }));
            direct.push_back(seconds_of([&] {
                render::MapRenderer renderer(ctx.render_kit()->graphics, ctx.render_kit()->tables);
                render::FullMapOptions options;
                options.view.code_base = 4;
                const auto picture = render::render_full_map(renderer, game->current_map(), palette, options);
                if (!picture || !content::write_picture(dir.path() / "direct.PNG", content::ImageFormat::png, 4144,
                                                        1280, picture->pixels))
                    std::abort();
            }));
        }
        report("map picture job scale 1", job_times, "render_full_map + write_picture", direct, 1.1);
#else
        std::fputs("app_panel_bench: built without the window-less program; no picture row\n", stderr);
        return 1;
#endif
    }
    return 0;
}
