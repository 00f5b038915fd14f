#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <vlm/formats/byte_source.hpp>

#include "headless_context.hpp"
#include "twin_game.hpp"

namespace vlm::test {

/// The generated game folder's files, from VLM_TEST_GAME_FILES.
inline std::filesystem::path game_files() {
    const char* folder = std::getenv("VLM_TEST_GAME_FILES");
    if (folder == nullptr) throw std::runtime_error("VLM_TEST_GAME_FILES is not set");
    return folder;
}

/// A new game on the generated MAP01 with the window-less program around it.
struct Map01 {
    explicit Map01(bool modern = false) : ctx{files, *game, tables, modern} {}
    std::filesystem::path files = game_files();
    world::GameTables tables =
        world::read_exe_tables_from(formats::FileSource(files / "_.EXE"), cli::test::sim_run_exe_builds());
    std::unique_ptr<app::GameSession> game =
        app::GameSession::new_game(files / "MAP01", 1, &tables, {}, {}, nullptr, nullptr, false);
    HeadlessContext ctx;
};

} // namespace vlm::test
