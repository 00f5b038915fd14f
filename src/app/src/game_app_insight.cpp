// The insight pages, the INFORMATION menu with its tools and the level peek of the game
// application.
#include <vlm/app/app_window_context.hpp>
#include <vlm/app/display_windows.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

/// The INFORMATION menu's tools in the order of its labels.
enum class InfoTool : int { message_log = 0, vehicles = 1, stations = 2, history = 3 };

} // namespace

// Opens only over a running game on the map screen, outside Classic and with no video or picture
// show. Returns false when refused, with the windows already open left as they were, because all
// tests come before the first close.
bool GameApp::open_insight(InsightKind kind) {
    const bool map_screen = screen_kind == 1;
    const bool game = session != nullptr;
    const bool show = messages.show.state != ui::PictureShow::State::closed;
    if (!screen_desktop || classic_ || !map_screen || !game || video_player || show) {
        VLM_LOG("app", debug, "insight window {} not opened (classic {}, map screen {}, game {})",
                static_cast<int>(kind), classic_, map_screen, game);
        return false;
    }
    if (page_kept_shut(ModernPage::insight)) return false;
    ui::Desktop& desktop = *screen_desktop;
    // Closed before the new page opens, since one insight_window object serves all the kinds.
    insight_window.close(desktop);
    help_window.close(desktop);
    if (map_screen_covered) draw_full_map_screen();
    held_tool_click = 0;
    const sim::Simulation& simulation = session->simulation();
    const sim::Currency currency = sim::currency_info(simulation.rules.params.economy_currency).currency;
    return insight_window.open(desktop, language(), kind, simulation.state, session->network(), session->insights(),
                               currency);
}

void GameApp::update_insight() {
    if (!screen_desktop || !insight_window.is_open) return;
    const std::optional<InsightJump> jump = insight_window.update(*screen_desktop);
    // The window only reports where the player wants to go; the map is centred here, and the jump
    // is dropped if no context exists.
    if (jump && owned_context) owned_context->centre_map(jump->x, jump->y, jump->level);
}

// Refuses in the same cases as open_insight, and also while a modal window is open or when the
// registry has no "info" entry.
bool GameApp::open_info_menu() {
    const bool map_screen = screen_kind == 1;
    const bool game = session != nullptr;
    const bool modal = modal_open();
    const bool show = messages.show.state != ui::PictureShow::State::closed;
    const WindowEntry* entry = find_window_entry("info");
    if (!screen_desktop || classic_ || !map_screen || !game || video_player || show || modal || !entry) {
        VLM_LOG("app", debug, "INFORMATION menu not opened (classic {}, map screen {}, game {}, modal {})", classic_,
                map_screen, game, modal);
        return false;
    }
    if (map_screen_covered) draw_full_map_screen();
    held_tool_click = 0;
    return open_registered(*entry);
}

void GameApp::open_info_tool(int tool) {
    if (!screen_desktop) return;
    if (title_flow.menu_open) title_flow.close(*screen_desktop);
    // A number outside the four tools is still a valid value of the enum's int type; it matches no
    // case and reaches the warning below.
    switch (static_cast<InfoTool>(tool)) {
    case InfoTool::message_log:
        open_message_log();
        return;
    case InfoTool::vehicles:
        open_insight(InsightKind::vehicles);
        return;
    case InfoTool::stations:
        open_insight(InsightKind::stations);
        return;
    case InfoTool::history:
        open_insight(InsightKind::history);
        return;
    }
    VLM_LOG("app", warn, "INFORMATION: unknown tool {}", tool);
}

// Only notes the request, so no window opens inside this call; a second request before the first
// is taken up replaces it.
void AppSystemServices::request_info_tool(int tool) {
    app->pending_info_tool = tool;
}

// The first call creates the peek and fixes its view. Later calls change the level alone, and
// their view argument has no effect until hide_level_peek has run.
void GameApp::show_level_peek(int view, int level) {
    if (!screen_desktop || !owned_context) return;
    if (!level_peek) {
        level_peek_view = view;
        // The peek's view is the one the panel actions and overlays address from now on.
        if (dual_view && view != picked_view()) {
            pick_view = view;
            if (context_ && manager_) manager_->notify_pick_view_changed(*context_);
        }
        auto peek = std::make_unique<LevelPeek>();
        {
            ui::CursorGuard hidden(*screen_desktop);
            peek->open(*owned_context);
        }
        // Stored only after open has returned, so an exception there leaves no half-opened peek
        // behind for later calls.
        level_peek = std::move(peek);
    }
    {
        ui::CursorGuard hidden(*screen_desktop);
        level_peek->set_level(*owned_context, level);
    }
    VLM_LOG("app", debug, "level window shown for Alt + wheel: window {}, level {}", level_peek_view,
            level_peek->level);
}

void GameApp::hide_level_peek() {
    if (!level_peek) return;
    // Taken out of the member first, so the peek counts as gone even when the desktop or context
    // is missing and it is dropped without being closed on screen.
    std::unique_ptr<LevelPeek> peek = std::move(level_peek);
    if (!screen_desktop || !owned_context) return;
    ui::CursorGuard hidden(*screen_desktop);
    peek->close(*owned_context);
}

} // namespace vlm::app
