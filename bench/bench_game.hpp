#pragma once
// A game of MAP01 in a game folder, as the application benchmarks start it. With the tests built,
// the build table knows the generated program file of the test game folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>

#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/world/exe_tables.hpp>

#ifdef VLM_BENCH_TWIN_BUILDS
#include "twin_game.hpp"
#endif

namespace vlm::bench {

inline std::span<const formats::ExeBuild> game_builds() {
#ifdef VLM_BENCH_TWIN_BUILDS
    return cli::test::sim_run_exe_builds();
#else
    return formats::exe_builds();
#endif
}

/// The arguments "GAME_FILES [rounds]" (rounds 21 by default) with logging off; exits with a usage
/// line naming `program` when the folder is missing.
struct BenchArgs {
    std::filesystem::path files;
    int rounds = 21;
    BenchArgs(int argc, char** argv, const char* program) {
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s GAME_FILES [rounds]\n", program);
            std::exit(2);
        }
        files = argv[1];
        if (argc > 2) rounds = std::atoi(argv[2]);
        log::Config config;
        config.default_levels = "off";
        config.use_environment = false;
        log::init(config);
    }
};

/// The folder's tables and base prices, and new games of its MAP01.
struct BenchGame {
    std::filesystem::path files;
    world::GameTables tables;
    sim::city::BasePriceSource bases;
    explicit BenchGame(const std::filesystem::path& folder)
        : files(folder), tables(world::read_exe_tables_from(formats::FileSource(folder / "_.EXE"), game_builds())) {
        sim::city::load_base_prices(bases, folder);
    }
    std::unique_ptr<app::GameSession> new_game(bool modern) const {
        sim::RuleOptions options;
        options.modern = modern;
        return app::GameSession::new_game(files / "MAP01", 1, &tables, options, {}, nullptr, &bases, false);
    }
};

} // namespace vlm::bench
