// Saving the running game: numbered slots, the quick slot and the rotating autosaves, all through
// one writer that replaces a slot folder as a whole.
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/question.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/text_input.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/render/satellite.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app {

namespace {

/// The window of the game's layout file whose size the name entry takes, and the name's length.
constexpr std::uint32_t name_entry_window = 19;
constexpr std::size_t name_entry_length = 17;

} // namespace

std::uint64_t GameApp::session_commands() const {
    return session ? session->simulation().journal.size() : 0;
}

bool GameApp::game_unsaved() const {
    // A replay's game is never the player's to save.
    if (replay_player) return false;
    return session && screen_kind == 1 && saved_count != session_commands();
}

SlotMeta GameApp::make_slot_meta(std::string_view label) const {
    SlotMeta meta;
    meta.label = std::string(label);
    meta.saved_at = format_utc_timestamp();
    if (session) {
        meta.map_name = formats::game_text_to_utf8(session->name());
        const sim::GameState& s = session->simulation().state;
        meta.company_value = s.aktiva[sim::economy::balance_column(s.month)];
    }
    return meta;
}

std::vector<std::uint8_t> GameApp::make_thumbnail() {
    if (!session || !resources.tables || !palette_lookup || !satellite_table) return {};
    try {
        const formats::Palette* palette = palette_lookup(screen_palette_choice());
        if (!palette) return {};
        // The table's thumb steps are checked here: a zero one throws, and the save goes on without.
        const render::SatelliteMap satellite(*satellite_table);
        const world::MapData map = session->current_map();
        return make_thumbnail_png([&](int x, int y) { return satellite.cell_colour(map, x, y); },
                                  palette->bytes.data());
    } catch (const std::exception& e) {
        VLM_LOG("app", warn, "save: no thumbnail: {}", log::printable(e.what(), 1024));
        return {};
    }
}

bool GameApp::write_slot(const std::filesystem::path& folder, const SlotMeta& meta) {
    std::string error;
    if (!create_user_dirs(run_options.dirs, &error)) {
        VLM_LOG("app", error, "save: {}", log::printable(error, 4096));
        return false;
    }
    store_view_layout();
    const SlotWriter writer = [this](const std::filesystem::path& into) { return session->save(into); };
    try {
        // Classic saves carry neither the slot's own file nor a thumbnail, but go through the same
        // swap: a failed write leaves the previous save whole, and one over a save of the Modern
        // mode leaves none of its files behind for the Modern lists.
        if (classic_) return write_slot_atomic(folder, writer, nullptr);
        const std::vector<std::uint8_t> thumbnail = make_thumbnail();
        if (!write_slot_atomic(folder, writer, meta, thumbnail, nullptr)) return false;
    } catch (const std::exception& e) {
        VLM_LOG("app", error, "save to {} failed: {}", log::path_text(folder), log::printable(e.what(), 4096));
        return false;
    }
    // Every save also brings the game's replay up to date; a failed recording leaves the save alone.
    record_replay();
    return true;
}

void GameApp::note_quick(Text text) {
    show_quick_note(text);
}

void GameApp::tell_save_failed() {
    show_text_message(builtin_text(Text::save_failed, language()));
}

bool GameApp::save_slot(std::uint32_t slot, std::string_view name) {
    const std::uint32_t highest = classic_ ? classic_named_slot_count : named_slot_count;
    if (!session || slot < 1 || slot > highest) {
        VLM_LOG("app", error, "save: no game running or slot {} outside 1..{}", slot, highest);
        return false;
    }
    if (!write_slot(save_slot_name(run_options.dirs, static_cast<int>(slot)), make_slot_meta(name))) {
        tell_save_failed();
        return false;
    }
    saved_count = session_commands();
    if (screen_desktop && title_flow.state != ui::FlowState::closed) title_flow.close(*screen_desktop);
    return true;
}

void GameApp::begin_named_save(std::uint32_t slot) {
    if (!session || !screen_desktop || !context_ || slot < 1 || slot > named_slot_count) return;
    const std::optional<SlotMeta> meta = read_slot_meta(save_slot_name(run_options.dirs, static_cast<int>(slot)));
    const std::string label = meta ? meta->label : std::string();
    if (title_flow.state != ui::FlowState::closed) title_flow.close(*screen_desktop);
    // The name is edited in the game's own characters and kept in SLOT.JSON as UTF-8.
    request_text_input({window_origin(tools::fmt_window_size(*context_, name_entry_window)),
                        formats::utf8_to_game_text(label), name_entry_length,
                        [this, slot](const std::string& text) { save_slot(slot, formats::game_text_to_utf8(text)); }});
    if (open_directly("text_input")) return;
    VLM_LOG("app", warn, "save: the name entry did not open; saving slot {} under its old name", slot);
    save_slot(slot, label);
}

bool GameApp::open_directly(std::string_view name) {
    // Straight through the window manager, as the map screen's own windows open.
    const WindowEntry* entry = find_window_entry(name);
    return entry && context_ && manager_ && manager_->open(*context_, *entry);
}

bool GameApp::quick_save() {
    if (replay_player) {
        VLM_LOG("app", debug, "quick save ignored: a replay is shown");
        return false;
    }
    if (!session || screen_kind != 1 || classic_) {
        VLM_LOG("app", debug, "quick save ignored (game {}, classic {})", session != nullptr, classic_);
        return false;
    }
    if (!write_slot(quick_slot_name(run_options.dirs), make_slot_meta(""))) {
        tell_save_failed();
        return false;
    }
    saved_count = session_commands();
    VLM_LOG("app", info, "quick save written");
    note_quick(Text::quick_saved_note);
    return true;
}

bool GameApp::quick_load() {
    if (classic_ || !screen_desktop || replay_player) return false;
    const std::filesystem::path folder = quick_slot_name(run_options.dirs);
    recover_slot(folder);
    if (!read_slot_info(folder).used) {
        VLM_LOG("app", info, "quick load: there is no quick save ({})", log::path_text(folder));
        note_quick(Text::no_quicksave_note);
        return false;
    }
    if (game_unsaved()) {
        // The load waits for the next frame: the question's answer arrives inside a window's event.
        request_question(
            {{builtin_text(Text::quick_load_question, language()), builtin_text(Text::quick_load_unsaved, language())},
             [this, folder](bool yes) {
                 if (yes) pending_load = folder;
             }});
        return open_directly("question");
    }
    return load_quick(folder);
}

bool GameApp::load_quick(const std::filesystem::path& folder) {
    if (!load_from(folder, "quick save")) return false;
    note_quick(Text::quick_loaded_note);
    return true;
}

void GameApp::take_pending_load() {
    if (!pending_load) return;
    const std::filesystem::path folder = std::move(*pending_load);
    pending_load.reset();
    load_quick(folder);
}

bool GameApp::autosave() {
    if (!session || screen_kind != 1 || classic_) return false;
    const auto [slot, sequence] = choose_autosave_slot(run_options.dirs);
    SlotMeta meta = make_slot_meta("");
    meta.sequence = sequence;
    if (!write_slot(autosave_slot_name(run_options.dirs, static_cast<int>(slot)), meta)) {
        tell_save_failed();
        return false;
    }
    // An autosave leaves the game unsaved: the player has not chosen to keep it.
    const sim::GameState& s = session->simulation().state;
    VLM_LOG("app", info, "autosave {:03}-{:02}-{:02} into AUTO{:02} (sequence {})", s.year, s.month, s.day, slot,
            sequence);
    return true;
}

} // namespace vlm::app
