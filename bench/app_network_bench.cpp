// Running the network by hand over a new game of a game folder's MAP01, against budgets taken from
// a 16.7 ms frame, in one run:
//   station:  the station tool's poll when the pointer enters a new cell (hover with its dry run
//             and price)                                                   vs 25 % of a frame
//   purchase: opening the train purchase window                            vs 12 %
//   schedule: choosing a train in the schedule window (its timetable read and everything drawn)
//                                                                          vs 18 %
//   pointer:  SatelliteOverlay::track_pointer moving the marker            vs 0.3 %
//   days:     the play of a station, a train bought, placed, scheduled and renamed and 30 days
//             with its windows open, against the same journal run through GameSession (each
//             command with execute_now at its tick) in the same run        vs 1.1 x
//   app_network_bench [rounds] --game FILES   prints min and median of each and the median against
//                                             its budget; FILES is the generated game folder's
//                                             files (layout.json three folders up)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <vlm/app/right_panel.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>

#include "bench_support.hpp"
#ifdef VLM_BENCH_GAME
#include "headless_context.hpp"
#include "play.hpp"
#include "twin_game.hpp"
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/json.hpp>
#include <vlm/save/journal.hpp>
#endif

namespace {

using vlm::bench::median;
using vlm::bench::seconds_of;
using namespace vlm;

constexpr double frame_seconds = 0.0167;

#ifdef VLM_BENCH_GAME

// Cells are (first, second) coordinate pairs as layout.json lists them. `slot` ends as the lowest
// train slot that the file does not list as taken.
struct Layout {
    std::vector<std::pair<int, int>> straight;
    std::vector<std::pair<int, int>> loop;
    std::pair<int, int> first_station;
    int slot = 0;
};

// Expects `rail_straight`, `rail_loop`, `stations` and `train_slots` to be present and `stations`
// to hold at least one cell. Later code indexes `straight` up to 4, so it needs five cells or
// more.
Layout read_layout(const std::filesystem::path& files) {
    // For FILES = /a/b/c/d this reads /a/layout.json. A trailing slash would use up one of the
    // three steps, because the parent of "d/" is "d".
    const std::filesystem::path path = files.parent_path().parent_path().parent_path() / "layout.json";
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const formats::Json json = formats::Json::parse(text);
    const auto cells = [&](std::string_view key) {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : json.find(key)->items())
            out.emplace_back(static_cast<int>(c.items()[0].as_int(0)), static_cast<int>(c.items()[1].as_int(0)));
        return out;
    };
    Layout layout;
    layout.straight = cells("rail_straight");
    layout.loop = cells("rail_loop");
    layout.first_station = cells("stations").front();
    std::vector<int> taken;
    for (const auto& s : json.find("train_slots")->items())
        taken.push_back(static_cast<int>(s.as_int(0)));
    // Counts up from 0 until a number is not in the list: taken slots 0, 1 and 3 give slot 2. The
    // list need not be sorted.
    while (std::find(taken.begin(), taken.end(), layout.slot) != taken.end())
        ++layout.slot;
    return layout;
}

/// The play's steps, one JSON object a line, as the network play test writes them.
std::string play_steps(const Layout& l) {
    const auto cell = [](std::pair<int, int> c, const char* what) {
        return "{\"cell\": [" + std::to_string(c.first) + ", " + std::to_string(c.second) + ", \"" + what + "\"]}\n";
    };
    const auto code = [](int c) { return "{\"click_code\": " + std::to_string(c) + "}\n"; };
    // Turns a map cell into a screen point, two units across per column and one down per row: cell
    // (10, 5) becomes [348, 234].
    const auto at = [](const char* what, std::pair<int, int> c) {
        return std::string("{\"") + what + "\": [" + std::to_string(328 + 2 * c.first) + ", " +
               std::to_string(229 + c.second) + "]}\n";
    };
    // One cell back in both directions from the second straight cell, the same offset the hover
    // row uses for its cells.
    const std::pair<int, int> station{l.straight[1].first - 1, l.straight[1].second - 1};
    // Largest second coordinate of the loop. Together with the fixed column 20 it names the cell
    // that the play presses after choosing the slot.
    int bottom = 0;
    for (const auto& c : l.loop)
        bottom = std::max(bottom, c.second);
    const std::pair<int, int> free_cell{20, bottom};
    // The order carries the meaning, since later clicks act on what earlier ones left open or
    // built. The code 306 + slot comes up three times with the same slot, so buying, placing and
    // scheduling concern one train; slot 2 gives 308.
    std::string s = "{\"centre\": [24, 15]}\n{\"open\": \"submenu_trains\"}\n" + code(259) + code(1002) +
                    cell(station, "press") + cell(station, "release") + "{\"key\": \"escape\"}\n" + code(258) +
                    code(306 + l.slot) + code(456) + code(1002) + code(1006) + code(257) + code(306 + l.slot) +
                    cell(free_cell, "press") + cell(free_cell, "release") + code(260) + code(306 + l.slot) +
                    at("press", l.straight[1]) + at("release", l.straight[1]) + code(257) +
                    at("press", l.first_station) + at("release", l.first_station) + code(1001);
    // The backspaces come before the letters, so that the typed name replaces the text in the
    // field instead of being added to it. The letters then go in as one key step each, five for
    // "line2".
    for (int i = 0; i < 17; ++i)
        s += "{\"key\": \"backspace\"}\n";
    for (const char k : std::string("line2"))
        s += std::string("{\"key\": \"") + k + "\"}\n";
    // The 30 days here have to agree with `ticks` in game_rows, or the play and its peer would
    // simulate different spans.
    return s + code(1000) + "{\"days\": 30}\n";
}

/// Runs `work` with stdout going nowhere.
template <typename F>
int silenced(F&& work) {
    // Text still buffered from before the call has to leave now, or it would be flushed into
    // /dev/null with the output of `work`.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    // Descriptor 1 keeps /dev/null open by itself after dup2, so the extra descriptor can go.
    close(null);
    const int status = work();
    // Flushed while descriptor 1 still points at /dev/null; after the restore, leftover buffered
    // output of `work` would land among the printed rows.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return status;
}

// Returns 0 when all rows ran and 1 when a window, a cell or the play failed. `rounds` must be at
// least 1, because the rows take the minimum and median of their samples. Going over a budget does
// not change the result.
int game_rows(const std::filesystem::path& files, int rounds) {
    const Layout layout = read_layout(files);
    const world::GameTables tables =
        world::read_exe_tables_from(formats::FileSource(files / "_.EXE"), cli::test::sim_run_exe_builds());
    {
        // The game and its context live only in this block, so both are gone before the play below
        // starts.
        const auto game = app::GameSession::new_game(files / "MAP01", 1, &tables, {}, {}, nullptr, nullptr, false);
        test::HeadlessContext ctx(files, *game, tables, false);
        ctx.centre(24, 15);
        ui::InputRouter& input = ctx.desktop()->input;

        if (!ctx.open_window("tool_station")) return 1;
        std::vector<double> hover;
        for (int round = 0; round < rounds; ++round) {
            // Cycles through cells 1 to 4, so two rounds in a row point at different cells and
            // every update meets a new one. Rounds 0 to 4 use cells 1, 2, 3, 4 and 1.
            const auto& c = layout.straight[static_cast<std::size_t>(1 + round % 4)];
            const auto p = ctx.cell_point(c.first - 1, c.second - 1);
            if (!p) return 1;
            // Moving the pointer stays outside the timer; only the window manager's update is
            // measured.
            input.move_to(*p);
            hover.push_back(seconds_of([&] { ctx.manager.update(ctx); }));
        }
        vlm::bench::print_budget_row("", "station tool hover on a new cell", hover, 0.25 * frame_seconds);
        ctx.manager.close_all(ctx);

        std::vector<double> purchase;
        for (int round = 0; round < rounds; ++round) {
            purchase.push_back(seconds_of([&] { ctx.open_window("tool_train_purchase"); }));
            // Closed outside the timer, so that the next round opens the window from nothing
            // again.
            ctx.manager.close_all(ctx);
        }
        vlm::bench::print_budget_row("", "opening the purchase window", purchase, 0.12 * frame_seconds);

        if (!ctx.open_window("tool_train_schedule")) return 1;
        std::vector<double> schedule;
        // The window stays open and gets the same choice each round. 306 is the code of slot 0,
        // the base to which play_steps adds its slot.
        for (int round = 0; round < rounds; ++round)
            schedule.push_back(seconds_of([&] { ctx.manager.top_modal()->on_event(ctx, 306); }));
        vlm::bench::print_budget_row("", "the schedule window's draw_all with its timetable", schedule,
                                     0.18 * frame_seconds);
        ctx.manager.close_all(ctx);

        // The overlay stands alone here, without a window: `shown` and the geometry are set by
        // hand before tracking starts.
        app::SatelliteOverlay overlay;
        overlay.shown = true;
        overlay.geometry = render::make_satellite_geometry(3, {480, 16}, false);
        render::Framebuffer8& fb = ctx.desktop()->canvas.framebuffer();
        const render::Rect view{0, 16, 480, 432};
        const auto& g = overlay.geometry;
        // One move is too short to time by itself, so a round times 1000 and divides by that
        // number to get seconds per move.
        constexpr int moves = 1000;
        std::vector<double> pointer;
        for (int round = 0; round < rounds; ++round)
            pointer.push_back(seconds_of([&] {
                                  // Each call moves the marker to another point. The offsets
                                  // repeat after 200 moves, the least common multiple of 40 and
                                  // 50, so a round makes five full cycles.
                                  for (int i = 0; i < moves; ++i)
                                      overlay.track_pointer(fb,
                                                            render::Point{g.left + 20 + i % 40, g.top + 30 + i % 50}, 1,
                                                            view, nullptr);
                              }) /
                              moves);
        vlm::bench::print_budget_row("", "SatelliteOverlay::track_pointer", pointer, 0.003 * frame_seconds);
    }

    // The play against its journal through GameSession, alternating, in the same run.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "app_network_bench";
    std::filesystem::create_directories(dir);
    const std::filesystem::path steps = dir / "steps.jsonl", journal = dir / "journal.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the play reads it.
    std::ofstream(steps) << play_steps(layout);
    const std::vector<std::string> args = {"play",  "--game",    files.string(),   "--map",
                                           "MAP01", "--journal", journal.string(), steps.string()};
    // A whole play takes far longer than a row's single step, so it gets a seventh of the rounds
    // but no fewer than three: 21 gives 3, 70 gives 10.
    const int days_rounds = std::max(3, rounds / 7);
    std::vector<double> whole, play, peer;
    for (int round = 0; round < days_rounds; ++round) {
        int status = 0;
        double days = 0;
        // Two times come from one run: `whole` covers everything including the start, while `days`
        // is filled in by play_command and is the one compared with the peer.
        whole.push_back(seconds_of([&] { status = silenced([&] { return test::play_command(args, &days); }); }));
        play.push_back(days);
        if (status != 0) return 1;
        // The journal just written by this round's play. Reading it and making the new game stay
        // outside the peer's timer.
        const auto issued = save::read_commands_file(journal);
        const auto game = app::GameSession::new_game(files / "MAP01", 1, &tables, {}, {}, nullptr, nullptr, false);
        peer.push_back(seconds_of([&] {
            sim::Simulation& simulation = game->simulation();
            std::size_t next = 0;
            // 224,640 ticks, or 7,488 for each of the 30 days.
            constexpr std::int64_t ticks = 30 * 24 * 312;
            for (std::int64_t t = 0; t < ticks; ++t) {
                // Runs every command that is due before the next step, in journal order. With
                // ticks 0, 0 and 5, the first two run in one pass and the third waits until
                // tick_count reaches 5. The list has to be in tick order, as a command not yet due
                // holds back those behind it.
                for (; next < issued.size() && issued[next].tick <= simulation.tick_count; ++next)
                    simulation.execute_now(issued[next].command, issued[next].free);
                game->step();
            }
        }));
    }
    // For information only; this row has no budget.
    std::printf("the whole play (start, steps, 30 days): min %.3f ms median %.3f ms\n",
                *std::min_element(whole.begin(), whole.end()) * 1e3, median(whole) * 1e3);
    // The ratio divides the medians, so a single slow round hardly moves it: 110 ms against 100 ms
    // prints 1.1000.
    std::printf("30 days of the play with its windows: min %.3f ms median %.3f ms; the journal through GameSession "
                "min %.3f ms median %.3f ms; play / GameSession %.4f (budget 1.1)\n",
                *std::min_element(play.begin(), play.end()) * 1e3, median(play) * 1e3,
                *std::min_element(peer.begin(), peer.end()) * 1e3, median(peer) * 1e3, median(play) / median(peer));
    std::filesystem::remove_all(dir);
    return 0;
}

#endif

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0, which the call to game_rows raises to 1. The folder is
    // looked for only after this argument, so a count has to come before --game.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    log::Config config;
    config.default_levels = "warn";
    log::init(config);
    // Exit status 2 stands for wrong arguments or a build without the game-folder mode; otherwise
    // the status is that of game_rows.
    int status = 2;
    if (argc > 3 && std::string_view(argv[2]) == "--game") {
#ifdef VLM_BENCH_GAME
        status = game_rows(argv[3], std::max(rounds, 1));
        if (status != 0) std::fputs("app_network_bench: a row could not run\n", stderr);
#else
        std::fputs("app_network_bench: built without the game-folder mode\n", stderr);
#endif
    } else {
        std::fputs("usage: app_network_bench [rounds] --game FILES\n", stderr);
    }
    log::shutdown();
    return status;
}
