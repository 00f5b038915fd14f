// A game session against its peers, in one run on MAP01 of a game folder:
//   step:            GameSession::step  vs  Simulation::tick of the same game, Modern and Classic
//                    (and the 31.6 us tick)
//   state_hash:      GameSession::state_hash  vs  core::Sha256 of the same 16 files' bytes
//   write_slot:      write_slot_atomic of the game  vs  os::write_file_replacing of the same files
//   read_slot_info:  of 44 slots (SAV01..40, AUTO01..03, QUICK)  vs  the budget of 5 ms
//   app_session_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/world/exe_tables.hpp>

#include "bench_game.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::median;
using vlm::bench::seconds_of;

// All samples are in seconds, so this budget is too. A round of 3120 ticks that used it in full
// would take about 98.6 ms.
constexpr double tick_budget_seconds = 31.6e-6;
constexpr std::uint64_t ticks_per_round = 3120; // ten game hours
// Only the printed line uses this count. The list of slots is built from the library's own slot
// constants plus one quick slot, so the two must agree: 40 + 3 + 1 = 44.
constexpr int slot_count = 44;

// Takes samples in seconds and prints milliseconds, so 12e-6 s shows as 0.0120 ms. The ratio
// divides our median by the peer's, so above 1 means ours is slower. Both lists need at least one
// sample, because the minimum is dereferenced.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& peer, const char* peer_name) {
    std::printf("%s: ours min %.4f ms median %.4f ms, %s min %.4f ms median %.4f ms, ratio %.3f\n", what,
                *std::min_element(ours.begin(), ours.end()) * 1e3, median(ours) * 1e3, peer_name,
                *std::min_element(peer.begin(), peer.end()) * 1e3, median(peer) * 1e3, median(ours) / median(peer));
}

} // namespace

int main(int argc, char** argv) {
    const vlm::bench::BenchArgs args(argc, argv, "app_session_bench");
    const int rounds = args.rounds;
    const vlm::bench::ScratchDir scratch("vlm-app-session-bench");
    // Sessions are given the addresses of this object's tables and base prices. Declared before
    // them, it is destroyed after them.
    const vlm::bench::BenchGame game(args.files);
    const auto new_game = [&](bool modern) { return game.new_game(modern); };
    // Two games that run alike. Modern games observe their history every tick and make checkpoints;
    // Classic ones do neither.
    const auto time_steps = [&](bool modern, std::vector<double>& step, std::vector<double>& tick) {
        // Separate sessions, so timing one side doesn't advance the other. Each moves 3120 ticks a
        // round, which keeps both at the same game time whenever a round ends.
        const auto ours = new_game(modern);
        const auto peer = new_game(modern);
        // The clock is read around the whole loop and the total divided afterwards, which spreads
        // the cost of reading it over 3120 calls. A round of 31.2 ms gives a sample of 10 us.
        const auto run = [&](auto&& one, std::vector<double>& times) {
            times.push_back(seconds_of([&] {
                                for (std::uint64_t i = 0; i < ticks_per_round; ++i)
                                    one();
                            }) /
                            ticks_per_round);
        };
        for (int round = 0; round < rounds; ++round)
            vlm::bench::alternate(
                round, [&] { run([&] { benchmark::DoNotOptimize(ours->step()); }, step); },
                [&] { run([&] { benchmark::DoNotOptimize(peer->simulation().tick()); }, tick); });
    };
    std::vector<double> step, tick, classic_step, classic_tick;
    time_steps(true, step, tick);
    time_steps(false, classic_step, classic_tick);
    // A fresh game played for 3120 ticks, so that hashing and saving work on a game under way. It
    // is not stepped again, and later rounds therefore measure the same state.
    const auto ours = new_game(true);
    for (std::uint64_t i = 0; i < ticks_per_round; ++i)
        ours->step();

    // The files the hash covers, as a save of the game holds them.
    const fs::path saved = scratch.path() / "saved";
    if (!ours->save(saved).problems.empty()) return 1;
    std::vector<std::vector<std::uint8_t>> set_files;
    std::vector<std::pair<fs::path, std::vector<std::uint8_t>>> slot_files;
    for (const auto& entry : fs::directory_iterator(saved)) {
        auto bytes = vlm::bench::read_all(entry.path());
        // The copy for the digest has to come before the move below, which leaves `bytes` without
        // its contents. The directory order is unspecified, but the digest is never compared, only
        // timed.
        if (entry.path().extension() == ".DAT") set_files.push_back(bytes);
        slot_files.emplace_back(entry.path().filename(), std::move(bytes));
    }
    std::vector<double> hash, sha;
    for (int round = 0; round < rounds; ++round) {
        hash.push_back(seconds_of([&] { benchmark::DoNotOptimize(ours->state_hash()); }));
        sha.push_back(seconds_of([&] {
            // Building and finishing the digest count towards the sample. Reading the files does
            // not, since their bytes are already in memory.
            vlm::core::Sha256 digest;
            for (const auto& bytes : set_files)
                digest.update(bytes);
            benchmark::DoNotOptimize(digest.finish());
        }));
    }

    const vlm::app::SlotMeta meta{"", ours->name(), 0, vlm::app::format_utc_timestamp(), 0};
    // The temporary vector behind the pointer lives until the end of this statement, so it
    // outlasts the call. The pixel pattern wraps at 256: x = 5, y = 3 gives 6, and x = 256, y = 0
    // gives 0.
    const std::vector<std::uint8_t> thumbnail = vlm::app::make_thumbnail_png(
        [](int x, int y) { return static_cast<std::uint8_t>(x ^ y); }, std::vector<std::uint8_t>(768, 100).data());
    // Filler with the length of the real metadata text, because for the peer only the number of
    // bytes written matters.
    slot_files.emplace_back("SLOT.JSON", std::vector<std::uint8_t>(vlm::app::slot_meta_to_json(meta).size(), 'x'));
    slot_files.emplace_back("THUMB.PNG", thumbnail);
    // Both targets are reused, so from the second round on each side writes over what the round
    // before left.
    const fs::path slot = scratch.path() / "saves" / "SAV01";
    const fs::path plain = scratch.path() / "plain";
    fs::create_directories(plain);
    // Saving the game happens inside our timed call, while the peer writes bytes prepared earlier.
    // The ratio therefore includes the cost of producing the files.
    const auto writer = [&](const fs::path& folder) { return ours->save(folder); };
    std::vector<double> atomic, replacing;
    for (int round = 0; round < rounds; ++round) {
        const auto run_ours = [&] {
            atomic.push_back(seconds_of([&] {
                if (!vlm::app::write_slot_atomic(slot, writer, meta, thumbnail, nullptr)) std::exit(1);
            }));
        };
        const auto run_peer = [&] {
            replacing.push_back(seconds_of([&] {
                // The two results read in opposite ways: here a true value means failure, whereas
                // write_slot_atomic reports failure with false.
                for (const auto& [name, bytes] : slot_files)
                    if (vlm::os::write_file_replacing(plain / name, bytes)) std::exit(1);
            }));
        };
        vlm::bench::alternate(round, run_ours, run_peer);
    }

    const vlm::app::UserDirs dirs = vlm::app::make_user_dirs(scratch.path() / "user", false);
    std::vector<fs::path> slots;
    for (std::uint32_t n = 1; n <= vlm::app::named_slot_count; ++n)
        slots.push_back(vlm::app::slot_folder_name(dirs, {vlm::app::SlotKind::named, n}));
    for (std::uint32_t n = 1; n <= vlm::app::autosave_slot_count; ++n)
        slots.push_back(vlm::app::slot_folder_name(dirs, {vlm::app::SlotKind::autosave, n}));
    slots.push_back(vlm::app::slot_folder_name(dirs, {vlm::app::SlotKind::quick, 0}));
    // Copies the contents of the slot written above into each folder, so this must come after the
    // write rounds.
    for (const fs::path& folder : slots) {
        fs::create_directories(folder);
        fs::copy(slot, folder, fs::copy_options::recursive);
    }
    std::vector<double> listing;
    std::size_t used = 0;
    for (int round = 0; round < rounds; ++round)
        listing.push_back(seconds_of([&] {
            // One sample covers the whole list. `used` grows over all rounds and is divided by
            // their number when printed: 21 rounds of 44 used slots make 924, shown as 44.
            for (const fs::path& folder : slots)
                used += vlm::app::read_slot_info(folder).used ? 1 : 0;
        }));

    report("GameSession::step (per tick, Modern)", step, tick, "Simulation::tick");
    report("GameSession::step (per tick, Classic)", classic_step, classic_tick, "Simulation::tick");
    // A median of 15.8e-6 s prints as 15.800 us and 0.500 of the tick.
    std::printf("GameSession::step: median %.3f us, %.3f of the 31.6 us tick\n", median(step) * 1e6,
                median(step) / tick_budget_seconds);
    report("state_hash", hash, sha, "Sha256 of the 16 files");
    report("write_slot_atomic", atomic, replacing, "write_file_replacing of the same files");
    std::printf("read_slot_info of %d slots: min %.3f ms median %.3f ms, %.3f of the 5 ms budget (%zu used)\n",
                slot_count, *std::min_element(listing.begin(), listing.end()) * 1e3, median(listing) * 1e3,
                median(listing) / 5e-3, used / static_cast<std::size_t>(rounds));
    return 0;
}
