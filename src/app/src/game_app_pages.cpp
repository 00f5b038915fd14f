// The modern pages the game application opens over the screen: the key help, the key bindings and
// the message log, and the frame they take while open.
#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

/// What keeps a page from opening, as the refusal lines name it.
struct PageBlock {
    bool classic = false;
    bool video = false;
    bool picture_show = false;

    bool any() const { return classic || video || picture_show; }
};

PageBlock page_block(const GameApp& app) {
    return {app.classic(), app.video_player != nullptr, app.messages.show.state != ui::PictureShow::State::closed};
}

} // namespace

bool GameApp::modern_page_open() const {
    return keybind_window.is_open || help_window.shown || log_window.is_open || insight_window.is_open;
}

bool GameApp::page_kept_shut(ModernPage page) const {
    struct Page {
        ModernPage page;
        bool open;
        const char* name;
    };
    const Page pages[] = {{ModernPage::keybindings, keybind_window.is_open, "keybindings"},
                          {ModernPage::help, help_window.shown, "help"},
                          {ModernPage::message_log, log_window.is_open, "message log"},
                          {ModernPage::insight, insight_window.is_open, "insight window"}};
    for (const Page& other : pages) {
        if (!other.open || other.page == page) continue;
        // The help takes the frame's input before an insight page: over one it closes first and
        // puts the page back; the message log and an insight page close the help and take its
        // place. Under a page that takes the input first a page would stay on the screen.
        if (page == ModernPage::help && other.page == ModernPage::insight) continue;
        if (page != ModernPage::help && other.page == ModernPage::help) continue;
        VLM_LOG("app", debug, "{} not opened: the {} is open", pages[static_cast<std::size_t>(page)].name, other.name);
        return true;
    }
    return false;
}

bool GameApp::modern_page_step() {
    if (!screen_desktop) return false;
    ui::Desktop& d = *screen_desktop;
    if (keybind_window.is_open) {
        keybind_window.update(d);
        return true;
    }
    if (help_window.shown) {
        help_window.update(d);
        return true;
    }
    if (log_window.is_open) {
        log_window.update(d);
        return true;
    }
    if (insight_window.is_open) {
        update_insight();
        return true;
    }
    return false;
}

void GameApp::wheel_modern_page(int steps) {
    if (!screen_desktop) return;
    ui::Desktop& d = *screen_desktop;
    if (keybind_window.is_open)
        keybind_window.wheel(d, steps);
    else if (help_window.shown)
        help_window.wheel(d, steps);
    else if (log_window.is_open)
        log_window.wheel(d, steps);
    else if (insight_window.is_open)
        insight_window.wheel(d, steps);
}

void GameApp::drop_modern_pages() {
    help_window.shown = false;
    keybind_window.is_open = false;
    keybind_window.capture.reset();
    log_window.is_open = false;
    log_window.log = nullptr;
    // The insight page's slot is freed as well: the desktop may stay.
    if (insight_window.is_open && screen_desktop) screen_desktop->backgrounds.discard(InsightWindow::background_id);
    insight_window.is_open = false;
}

/// The page goes over the whole map screen, not over what covered it.
static void uncover_map_screen(GameApp& app) {
    if (app.map_screen_covered && app.screen_kind == 1 && app.session) app.draw_full_map_screen();
}

bool GameApp::open_help() {
    const PageBlock block = page_block(*this);
    if (!screen_desktop || block.any()) {
        VLM_LOG("app", debug, "help not opened (classic {}, video {}, picture show {})", block.classic, block.video,
                block.picture_show);
        return false;
    }
    if (help_window.shown) return true;
    if (page_kept_shut(ModernPage::help)) return false;
    held_tool_click = 0;
    uncover_map_screen(*this);
    return help_window.open(*screen_desktop, language());
}

bool GameApp::open_keybindings() {
    const PageBlock block = page_block(*this);
    if (!screen_desktop || block.any()) {
        VLM_LOG("app", debug, "keybindings not opened (classic {}, video {}, picture show {})", block.classic,
                block.video, block.picture_show);
        return false;
    }
    if (keybind_window.is_open) return true;
    help_window.close(*screen_desktop);
    held_tool_click = 0;
    uncover_map_screen(*this);
    return keybind_window.open(*screen_desktop, language(), settings_copy, [this] { settings_changed(); });
}

bool GameApp::open_message_log() {
    const PageBlock block = page_block(*this);
    const bool game = screen_kind == 1 && session != nullptr;
    if (!screen_desktop || !game || block.any()) {
        VLM_LOG("app", debug, "message log not opened (game {}, classic {}, video {}, picture show {})", game,
                block.classic, block.video, block.picture_show);
        return false;
    }
    if (log_window.is_open) return true;
    if (page_kept_shut(ModernPage::message_log)) return false;
    help_window.close(*screen_desktop);
    held_tool_click = 0;
    uncover_map_screen(*this);
    return log_window.open(*screen_desktop, language(), session->message_log(),
                           [this](const LogSite& site) { jump_to_site(site); });
}

} // namespace vlm::app
