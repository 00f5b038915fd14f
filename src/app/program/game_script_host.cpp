// The game script's host in the game program and the reading of the "--game-script" file.
#include "game.hpp"

#include <cstdio>

#include <vlm/cli/shared.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app::program {

// Forwards the event to the same `Game::handle` that the host was made for, with the host's
// window, so a scripted step passes through the game's own event handling.
void Game::ScriptHost::handle(const platform::Event& event) {
    game->handle(event, *window);
}

// Asks for the pointer geometry once and fills the whole answer from it, so the canvas placement
// and the HD area belong to the same moment.
GameScriptHost::Display Game::ScriptHost::display() {
    const PointerGeometry geometry = game->pointer_geometry();
    return {geometry.presentation, geometry.hd_area.active, geometry.hd_area, geometry.hd_presentation};
}

std::string Game::ScriptHost::shot(const std::filesystem::path& path, bool whole_window) {
    return whole_window ? game->write_window_png(path, *canvas, *window) : game->write_canvas_png(path, *canvas);
}

// An empty path counts as success and leaves `runner` alone, so true does not by itself mean that
// a script will play.
bool Game::load_script(ScriptHost& host, std::optional<GameScriptRunner>& runner) {
    const std::filesystem::path& path = options_->game_script;
    if (path.empty()) return true;
    std::string error;
    const std::optional<std::string> text = read_game_script(path, error);
    if (!text) {
        VLM_LOG("app", error, "--game-script {}", error);
        cli::write_text(stderr, "velmora: cannot read the game script: " + error + "\n");
        return false;
    }
    // Messages name the script by its file name alone.
    std::optional<GameScript> script =
        parse_game_script(*text, log::printable(log::to_utf8(path.filename()), 256), error);
    if (!script) {
        VLM_LOG("app", error, "game script: {}", error);
        cli::write_text(stderr, "velmora: game script: " + error + "\n");
        return false;
    }
    // Reached after both reading and parsing succeeded; a failed load keeps whatever runner was
    // there.
    runner.reset();
    runner.emplace(std::move(*script), app_, host);
    return true;
}

} // namespace vlm::app::program
