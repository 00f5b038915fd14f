// The mods in the running program: what the player is told about them when a game starts or is
// loaded, the mods page, the mods' dialogs and their messages.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/mod_dialog.hpp>
#include <vlm/app/mods_page.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/session_mods.hpp>
#include <vlm/core/log.hpp>
#include <vlm/scripting/mods_ui.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

/// At most this many mods are named; more end the list with " ...".
constexpr std::size_t named_mods = 3;
/// The program's own message, which shows the text it is given.
constexpr std::int32_t notice_speaker = 1033;
/// A mod's text is cut to this many bytes in a log line.
constexpr std::size_t logged_text = 1024;
constexpr render::Size mods_page_size{600, 362};
/// A window's closing step may open the next window; this many are closed before the mods page
/// gives up opening.
constexpr int windows_closed_first = 8;

bool same_choices(const ModChoices& a, const ModChoices& b) {
    return a.enabled == b.enabled && a.defaults == b.defaults;
}

/// The running game's ui scripts; null without a game, without mods or without ui scripts.
scripting::ModsUi* mods_ui(const GameSession* session) {
    const SessionMods* mods = session ? session->mods() : nullptr;
    return mods ? mods->ui() : nullptr;
}

} // namespace

std::string mod_changes_text(const std::vector<std::string>& names, Language language) {
    std::string text = builtin_text(Text::mods_changed, language);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == named_mods) {
            text += " ...";
            break;
        }
        text += i == 0 ? " " : ", ";
        text += to_game_charset(names[i]);
    }
    return text;
}

void GameApp::report_mod_changes() {
    if (!session) return;
    const save::ModComparison changes = session->mod_changes();
    if (changes.differences.empty()) return;
    std::vector<std::string> names;
    for (const save::ModDifference& difference : changes.differences)
        names.push_back(difference.id);
    VLM_LOG("app", info, "loaded game: {} mod difference(s) shown", names.size());
    if (owned_context) owned_context->show_text_message(mod_changes_text(names, language()));
}

void GameApp::report_mod_problems() {
    const GameMods* mods = run_options.mods.get();
    if (!mods || mods == reported_mods) return;
    reported_mods = mods;
    for (const ModNotice& notice : mods->problem_messages())
        show_mod_notice(notice);
}

void GameApp::show_mod_notice(const ModNotice& notice) {
    const std::string text = format_mod_message(notice, language());
    VLM_LOG("mods", info, "mod notice shown: {}", log::printable(text, logged_text));
    show_speaker_text(notice_speaker, text);
}

void GameApp::open_mods() {
    if (!screen_desktop) return;
    // The page's window points into the page: whatever the host shows goes first, with its own
    // closing steps, so that none of them closes the new page under its window.
    for (int i = 0; i < windows_closed_first && window_host.window; ++i)
        window_host.close(*screen_desktop);
    if (window_host.window) {
        VLM_LOG("app", warn, "mods page not opened: the window '{}' keeps opening another",
                log::printable(window_host.window->name));
        return;
    }
    if (title_flow.menu_open) title_flow.close(*screen_desktop);
    // The System menu comes back after the page on the title screen only.
    reopen_menu = screen_kind == 0;
    const bool running = screen_kind == 1 && session != nullptr;
    mods_page = std::make_unique<ModsPage>(run_options.mods, settings_copy.mods, language(), running);
    VLM_LOG("app", info, "mod manager opened: {} entries{}", mods_page->rows.size(),
            running ? " (running game: game-changing mods locked)" : "");
    ModsPageActions actions;
    actions.choices_changed = [this](const ModChoices& choices) {
        settings_copy.mods = choices;
        settings_changed();
    };
    actions.open_folder = [this] { return run_options.open_folder && run_options.open_folder(run_options.dirs.mods); };
    actions.replace_window = [this](const ModalWindow& window) { refresh_host_window(window); };
    actions.run_extra = [this](std::int32_t entry) { extras_pending = entry; };
    actions.support_bundle = [this] { bundle_pending = true; };
    if (const scripting::ModsUi* ui = running ? mods_ui(session.get()) : nullptr)
        mods_page->extras = ui->extras_entries();
    open_window(ModsPage::open_window(*mods_page, std::move(actions), window_origin(mods_page_size)));
}

void GameApp::close_mods() {
    mods_page.reset();
    const std::shared_ptr<const GameMods> installed = run_options.mods;
    if (!installed || same_choices(installed->choices(), settings_copy.mods)) return;
    VLM_LOG("app", info, "mod selection changed: loading the installed mods again");
    // A running game keeps its own mods; the new set serves the pages, the maps and the next game.
    run_options.mods =
        std::make_shared<const GameMods>(run_options.dirs.mods, installed->language(), settings_copy.mods);
    // The new set is told at the next start or load, even should it reuse the old one's address.
    reported_mods = nullptr;
    if (art) {
        art->apply_mods(run_options.mods.get());
        art_reload_pending = true;
    }
}

void GameApp::queue_mod_messages() {
    if (!session) return;
    for (const scripting::ModText& message : session->take_mod_messages()) {
        VLM_LOG("mods", info, "message of mod '{}' ({}): {}", log::printable(message.mod_id),
                log::printable(message.key, logged_text), log::printable(message.text, logged_text));
        const std::size_t before = messages.pending.size();
        queue_message(notice_speaker, 0, to_game_charset(message.text), true);
        if (messages.pending.size() > before) messages.pending.back().source = {message.mod_id, 0};
    }
    for (scripting::DialogRequest& request : session->take_dialogs()) {
        VLM_LOG("mods", info, "dialog {} of mod '{}' queued: '{}', {} field(s), {} button(s)", request.id,
                log::printable(request.mod_id), log::printable(request.title, logged_text), request.fields.size(),
                request.buttons.size());
        mod_dialogs.push_back(std::move(request));
    }
    for (const ModNotice& notice : session->take_notices())
        show_mod_notice(notice);
}

void GameApp::open_next_mod_dialog() {
    if (!screen_desktop || mod_dialogs.empty()) return;
    auto state = std::make_shared<ModDialogState>(ModDialogState::from_request(mod_dialogs.front()));
    mod_dialogs.pop_front();
    VLM_LOG("mods", info, "dialog {} of mod '{}' shown", state->dialog, log::printable(state->mod));
    ModalWindow window = build_mod_dialog_window(state, language(), window_origin(mod_dialog_size(*state)));
    window.on_close = [this, state] { finish_mod_dialog(*state); };
    open_dialog = state;
    open_window(std::move(window));
}

void GameApp::finish_mod_dialog(ModDialogState& state) {
    // A dialog of a game that was left, or one put back into the queue, is no longer the open one.
    if (&state != open_dialog.get()) return;
    const std::shared_ptr<ModDialogState> closed = std::move(open_dialog);
    open_dialog.reset();
    const bool chosen = state.answer.has_value();
    const std::string answer = state.answer.value_or(dialog_default_answer(state));
    scripting::ModsUi* ui = mods_ui(session.get());
    if (!ui) {
        VLM_LOG("mods", warn, "dialog {} of mod '{}' closed without a ui context", state.dialog,
                log::printable(state.mod));
        return;
    }
    std::vector<std::pair<std::string, std::int64_t>> values;
    values.reserve(state.fields.size());
    for (const scripting::DialogField& field : state.fields)
        values.emplace_back(field.id, field.value);
    VLM_LOG("mods", info, "dialog {} of mod '{}' closed with '{}'{}", state.dialog, log::printable(state.mod),
            log::printable(answer, logged_text), chosen ? "" : " (cancelled)");
    ui->close_dialog(state.dialog, answer, values);
    queue_mod_messages();
}

void GameApp::run_mod_extras(std::int32_t entry) {
    scripting::ModsUi* ui = mods_ui(session.get());
    if (!ui) {
        VLM_LOG("mods", warn, "Extras entry {} chosen without a ui context", entry);
        return;
    }
    VLM_LOG("mods", info, "Extras entry {} runs", entry);
    ui->activate_extras(entry);
    queue_mod_messages();
}

void GameApp::drop_mod_dialogs() {
    mod_dialogs.clear();
    open_dialog.reset();
    windows_for_mods.clear();
}

void GameApp::window_opened(std::string_view name) {
    if (session) windows_for_mods.emplace_back(name);
}

void GameApp::tell_mods_of_windows() {
    if (windows_for_mods.empty()) return;
    const std::vector<std::string> names = std::exchange(windows_for_mods, {});
    if (!session) return;
    for (const std::string& name : names)
        session->notify_mods(scripting::UiEvent::window_opened, name);
    queue_mod_messages();
}

void GameApp::put_back_mod_dialog() {
    if (!open_dialog) return;
    const ModDialogState& state = *open_dialog;
    mod_dialogs.push_front({state.dialog, state.mod, state.title, state.text, state.fields, state.buttons});
    open_dialog.reset();
}

} // namespace vlm::app
