// What the player is told about mods when a game starts or is loaded.
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/session_mods.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

/// At most this many mods are named; more end the list with " ...".
constexpr std::size_t named_mods = 3;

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
    for (const ModNotice& notice : mods->problem_messages()) {
        const std::string text = format_mod_message(notice, language());
        VLM_LOG("mods", info, "mod notice shown: {}", log::printable(text, 1024));
        if (owned_context) owned_context->show_text_message(text);
    }
}

} // namespace vlm::app
