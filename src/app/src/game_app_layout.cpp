/*
 * Copies the map view layout and the building tool choices between the application and the running
 * game, in both directions. Storing starts from the game's current window record, overwrites the
 * fields the views cover and writes it back; loading fills the views, cameras and zoom from the
 * game, gives fixed values to what the game does not keep, and requests a new layout through a
 * flag. Both directions return without any change when no game is running.
 */
#include <algorithm>
#include <memory>

#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tools/build_tool.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

// The running game: the application's own, else the one its window context gives.
GameSession* running_game(const std::unique_ptr<GameSession>& own, WindowContext* context) {
    if (own) return own.get();
    return context != nullptr ? context->session() : nullptr;
}

} // namespace

// The original save keeps two views; the third, the rotation, the scroll speeds and the split ratio
// live only as long as the program.
void GameApp::store_view_layout() {
    GameSession* game = running_game(session, context_);
    if (game == nullptr) return;
    // Starting from the game's own record keeps the fields that are not assigned below, such as
    // the position of window 0: the main position goes through set_map_position instead.
    GameSession::MapWindows stored = game->map_windows();
    for (std::size_t v = 0; v < 2; ++v) {
        const MapViewRecord& record = views[v];
        GameSession::MapWindow& window = stored.windows[v];
        // Values are forced into the stored ranges: any zoom other than 2 becomes 1, a level of 20
        // becomes 15 and a stage of 0 becomes 1.
        window.zoom = record.zoom == 2 ? 2 : 1;
        window.level = std::clamp(record.level, 0, 15);
        window.mode = std::clamp(record.stage, 1, 3);
        window.second_mode = std::clamp(record.stage_memory, 1, 3);
        window.extent = record.satellite_step;
    }
    stored.windows[1].x = views[1].camera.cell.x;
    stored.windows[1].y = views[1].camera.cell.y;
    stored.second_shown = dual_view;
    stored.split = classic_split;
    game->set_map_windows(stored);
    game->set_map_position(main_camera.cell.x, main_camera.cell.y);
    const tools::BuildingChoices choices = tools::building_choices();
    GameSession::ToolChoices kept;
    // Entries 0 to 9 are the variants and entry 10 is the group; load_view_layout puts them back
    // at the same indices.
    std::copy(choices.begin(), choices.begin() + 10, kept.variant.begin());
    kept.group = choices[10];
    game->set_tool_choices(kept);
    VLM_LOG("app", debug, "map views stored: main at ({}, {}), dual {}, split {}", main_camera.cell.x,
            main_camera.cell.y, dual_view, classic_split);
}

void GameApp::load_view_layout() {
    GameSession* game = running_game(session, context_);
    if (game == nullptr) return;
    const GameSession::MapWindows stored = game->map_windows();
    for (std::size_t v = 0; v < 2; ++v) {
        const GameSession::MapWindow& window = stored.windows[v];
        MapViewRecord& record = views[v];
        record.zoom = window.zoom;
        record.rotated = false;
        record.level = window.level;
        record.stage = window.mode;
        record.stage_memory = window.second_mode;
        record.satellite_step = window.extent;
    }
    const GameSession::MapPosition position = game->map_position();
    main_camera = {{position.x, position.y}, {0, 0}};
    views[1].camera = {{stored.windows[1].x, stored.windows[1].y}, {0, 0}};
    // Reads the zoom that the loop above has just loaded, so it has to stay after the loop.
    main_zoom = {views[0].zoom, 1};
    dual_view = stored.second_shown;
    third_view = false;
    classic_split = stored.split;
    MapViewRecord& third = views[2];
    third.camera = {};
    third.zoom = 1;
    third.rotated = false;
    third.level = 15;
    third.stage = 1;
    third.stage_memory = 1;
    const GameSession::ToolChoices kept = game->tool_choices();
    tools::BuildingChoices choices{};
    std::copy(kept.variant.begin(), kept.variant.end(), choices.begin());
    choices[10] = kept.group;
    tools::set_building_choices(choices);
    relayout_pending = true;
    VLM_LOG("app", debug, "map views taken from the game: main at ({}, {}), dual {}, split {}", position.x, position.y,
            dual_view, classic_split);
}

} // namespace vlm::app
