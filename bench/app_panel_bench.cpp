// The map screen's panels and exports, in one run:
//   panels:   draw_panel of three views at 1920 x 1080, pictures, satellites and labels
//                                                  vs  3 ms, 18 % of a 16.7 ms frame
//   bmp:      write_bmp of a 640 x 480 screen      vs  os::write_file_replacing of its 308,278 bytes
//   picture:  a map picture job at scale 1 until done
//                                                  vs  render_full_map + write_picture of the same map
// The panel row draws over a twin game made in a scratch folder; the picture row needs a game
// folder (MAP01 of a new game, its map graphics and tables).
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
#include <map>
#include <memory>
#include <string>

#include <vlm/app/game_app.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/ui/desktop.hpp>

#include "headless_context.hpp"
#include "twin_game.hpp"
#endif

using namespace vlm;
using vlm::bench::median;
using vlm::bench::seconds_of;

namespace {

// Compares two sets of seconds by the ratio of their medians and prints the times in milliseconds:
// 2.2 ms against 2.0 ms gives 1.100. Both vectors must hold at least one sample, since the minimum
// is dereferenced. The budget is only printed beside the ratio, not enforced.
void report(const char* what, const std::vector<double>& ours, const char* peer, const std::vector<double>& theirs,
            double budget) {
    const double ratio = median(ours) / median(theirs);
    std::printf("%s: min %.3f ms median %.3f ms; %s: min %.3f ms median %.3f ms; ratio %.3f (budget %.2f)\n", what,
                *std::min_element(ours.begin(), ours.end()) * 1e3, median(ours) * 1e3, peer,
                *std::min_element(theirs.begin(), theirs.end()) * 1e3, median(theirs) * 1e3, ratio, budget);
}

#ifdef VLM_BENCH_GAME
/// The map screen's pictures at their sizes, each a pattern of its own.
class PanelPictures : public ui::PictureSource {
public:
    // Makes all pictures up front, so that building them never falls inside a timed draw.
    PanelPictures() {
        constexpr std::uint32_t widths[] = {48, 96, 160};
        // Each pass adds a numbered and a lettered picture of one width with different seeds: s =
        // 1 gives MENUSAT2.256 and MENUSATB.256, both 96 wide, with seeds 1 and 4.
        for (std::uint32_t s = 0; s < 3; ++s) {
            add("MENUSAT" + std::to_string(s + 1) + ".256", widths[s], 216, s);
            add(std::string("MENUSAT") + static_cast<char>('A' + s) + ".256", widths[s], 216, s + 3);
        }
        add("MENURPT.256", 640, 32, 9);
    }
    // The pointer leads into the map and stays valid as long as this object, because pictures are
    // added only in the constructor. A name not in the map gives null.
    const formats::IndexedImage* picture(std::string_view name) override {
        const auto found = pictures_.find(std::string(name));
        return found == pictures_.end() ? nullptr : &found->second;
    }
    // No data files are offered; whatever the name, the result is empty.
    std::vector<std::uint8_t> data_file(std::string_view) override { return {}; }

private:
    void add(const std::string& name, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
        formats::IndexedImage image{width, height, {}};
        // Filled row by row with values from 20 to 179. Seed 1 at x = 10, y = 2 gives 20 + (7 + 10
        // + 6) % 160 = 43.
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                image.pixels.push_back(static_cast<std::uint8_t>(20 + (seed * 7 + x + 3 * y) % 160));
        pictures_.emplace(name, std::move(image));
    }
    std::map<std::string, formats::IndexedImage> pictures_;
};

/// A font of solid eight-pixel rows, as wide as the game's.
formats::BitmapFont block_font(std::uint32_t rows) {
    // The data is 96 bytes for each font row, 1536 bytes at 16 rows. 0x7E sets the six middle bits
    // of a byte and leaves the outer two clear, which keeps a gap between neighbouring blocks.
    return formats::BitmapFont("BLOCK", formats::FontVariant::large, rows, std::vector<std::uint8_t>(96 * rows, 0x7E));
}

/// A 1920 x 1080 screen over a running game, for the panels to draw on.
struct PanelScreen : app::WindowContext, app::SystemServices {
    // Keeps a plain pointer to the game, which must outlive this screen. The desktop is given the
    // addresses of the fonts and pictures held here, with two fonts filling four places.
    explicit PanelScreen(app::GameSession& game) : game_(&game) {
        ui::DesktopResources resources;
        resources.fonts = {&large16, &large16, &large8, &large8};
        resources.pictures = &pictures;
        desktop_ = std::make_unique<ui::Desktop>(frame, resources, ui::CursorImage{});
    }
    ui::Desktop* desktop() override { return desktop_.get(); }
    app::GameSession* session() override { return game_; }
    // The screen is its own set of system services, so `settings` below answers from `values`.
    app::SystemServices* system_services() override { return this; }
    app::Settings& settings() override { return values; }
    bool is_map_screen() override { return true; }

    // The frame, pictures and fonts are declared before `desktop_`, so they are destroyed after it
    // and its pointers stay good to the end.
    render::Framebuffer8 frame{{1920, 1080}};
    PanelPictures pictures;
    formats::BitmapFont large16 = block_font(16);
    formats::BitmapFont large8 = block_font(8);
    app::Settings values;

private:
    app::GameSession* game_;
    std::unique_ptr<ui::Desktop> desktop_;
};
#endif

} // namespace

int main(int argc, char** argv) {
    // At least one round, even for 0 or text that is not a number, so that no sample list is empty
    // when its minimum is taken.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    log::Config config;
    config.default_levels = "warn";
    log::init(config);
    bench::ScratchDir dir("app_panel_bench");

    render::Framebuffer8 screen({640, 480});
    // A varied pattern; the cast keeps the low eight bits, so x = 300, y = 5 gives 297 and is
    // stored as 41.
    for (std::int32_t y = 0; y < 480; ++y)
        for (std::int32_t x = 0; x < 640; ++x)
            screen.set({x, y}, static_cast<std::uint8_t>(x ^ y));
    const formats::Palette palette = formats::grey_palette();
    // Encoded once before the timing, so the peer writes the same picture without encoding it and
    // the ratio shows what encoding adds. The size is 640 x 480 pixels plus 1078 bytes of headers
    // and palette.
    const std::vector<std::uint8_t> bytes(*app::encode_bmp(screen, {0, 0, 640, 480}, palette));
    std::vector<double> bmp, plain;
    // Both writes take turns in one loop, so a slow spell of the disk falls on both. Each has its
    // own file, which it replaces from the second round on.
    for (int round = 0; round < rounds; ++round) {
        bmp.push_back(seconds_of([&] { app::write_bmp(dir.path() / "A.BMP", screen, {0, 0, 640, 480}, palette); }));
        plain.push_back(seconds_of([&] { (void)os::write_file_replacing(dir.path() / "B.BMP", bytes); }));
    }
#ifdef VLM_BENCH_GAME
    {
        cli::test::write_twin_game(dir.path() / "twin");
        const auto twin = app::GameSession::new_game(dir.path() / "twin" / "MAP03", 3, &cli::test::twin_tables(), {},
                                                     {}, nullptr, nullptr, false);
        PanelScreen panel_screen(*twin);
        app::GameApp panels(&panel_screen, nullptr, false, {1920, 1080});
        panels.satellite_table = app::read_satellite_table(cli::test::twin_exe(), cli::test::sim_run_exe_builds());
        panels.set_dual(true);
        panels.open_third_view();
        // Stops here if the third view or the satellite table is absent, since the row would then
        // time less drawing than its name says.
        if (!panels.third_view || !panels.satellite_table) std::abort();
        std::vector<double> draw;
        for (int round = 0; round < rounds; ++round)
            draw.push_back(seconds_of([&] {
                // One sample covers all three views, so the 3 ms budget is for the set, about 1 ms
                // a view.
                for (int v = 0; v < 3; ++v)
                    panels.draw_panel(v, true, true);
            }));
        // Checked after the timing: the last view must have had its satellite showing for the
        // samples to count.
        if (!panels.satellites[2].shown) std::abort();
        vlm::bench::print_budget_row("", "draw_panel of three views at 1920x1080", draw, 0.003);
    }
#endif
    report("write_bmp 640x480", bmp, "write_file_replacing 308278 bytes", plain, 1.1);

    // Without --game the run ends successfully after the rows above.
    if (argc > 3 && std::string_view(argv[2]) == "--game") {
#ifdef VLM_BENCH_GAME
        const std::filesystem::path files = argv[3];
        const world::GameTables tables =
            world::read_exe_tables_from(formats::FileSource(files / "_.EXE"), cli::test::sim_run_exe_builds());
        const auto game = app::GameSession::new_game(files / "MAP01", 1, &tables, {}, {}, nullptr, nullptr, false);
        test::HeadlessContext ctx(files, *game, tables, true);
        // A quarter of the rounds, but at least three: 21 gives 5 and 8 gives 3.
        const int picture_rounds = std::max(3, rounds / 4);
        std::vector<double> job_times, direct;
        for (int round = 0; round < picture_rounds; ++round) {
            // Built anew in each round and outside the timer, because the job takes it over by
            // move.
            app::PictureInput input{ctx.render_kit(),          game->current_map(),   palette, std::nullopt, {}, 1,
                                    content::ImageFormat::png, dir.path() / "job.PNG"};
            // Timed from making the job until its result is taken. The wait polls with sleeps of
            // 200 us, so a sample can run over the real finish by about one sleep.
            job_times.push_back(seconds_of([&] {
                app::PictureJob job(std::move(input));
                while (!job.done())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (!job.take_result().ok) std::abort();
            }));
            // The same map and palette drawn and written directly in this thread, with the
            // renderer made inside the timer, as the peer for the whole job.
            direct.push_back(seconds_of([&] {
                render::MapRenderer renderer(ctx.render_kit()->graphics, ctx.render_kit()->tables);
                render::FullMapOptions options;
                options.view.code_base = 4;
                const auto picture = render::render_full_map(renderer, game->current_map(), palette, options);
                // The width and height are written out here and have to match the picture that
                // render_full_map returns.
                if (!picture || !content::write_picture(dir.path() / "direct.PNG", content::ImageFormat::png, 4144,
                                                        1280, picture->pixels))
                    std::abort();
            }));
        }
        // The job may take up to a tenth longer than the direct way, which leaves room for its
        // hand-over and polling.
        report("map picture job scale 1", job_times, "render_full_map + write_picture", direct, 1.1);
#else
        std::fputs("app_panel_bench: built without the window-less program; no picture row\n", stderr);
        return 1;
#endif
    }
    return 0;
}
