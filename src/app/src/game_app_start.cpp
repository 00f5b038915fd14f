// Starting a new game and loading a saved one.
#include <optional>
#include <string>

#include <fmt/format.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/sim/city/market.hpp>

namespace vlm::app {

namespace {} // namespace

// Without loaded game data the source keeps its default prices and gets only the day_night
// setting. new_game and load_from each build their own source, so a change of that setting reaches
// the next game started or loaded.
sim::city::BasePriceSource GameApp::stock_bases() const {
    sim::city::BasePriceSource bases;
    if (resources.data) {
        const std::filesystem::path& folder = resources.data->game_data.folder;
        std::size_t base_bytes = 0;
        // Only the number of files that could not be used matters here. With one unusable file and
        // all 72 bytes read, the warning reports 2 of 3 palette files and 72 bytes, and the game
        // still starts.
        const std::size_t unusable = sim::city::load_base_prices(bases, folder, &base_bytes).size();
        if (unusable > 0 || base_bytes < 72)
            VLM_LOG("app", warn,
                    "stock base prices: {} of 3 palette files and {} bytes of BASE.DAT (72 expected); the rest stays 0",
                    3 - unusable, base_bytes);
    }
    bases.day_night = settings_copy.day_night;
    return bases;
}

// The game is built in a local pointer and replaces the running session only after nothing has
// thrown, so a false result leaves the current session as it was.
bool GameApp::new_game(std::size_t map_index) {
    const std::vector<GameMap>& maps = run_options.maps;
    if (map_index >= maps.size()) {
        VLM_LOG("app", error, "new game: map index {} outside 0..{}", map_index, maps.size());
        return false;
    }
    const GameMap& map = maps[map_index];
    const sim::city::BasePriceSource bases = stock_bases();
    std::unique_ptr<GameSession> next;
    try {
        const auto scenario = static_cast<std::uint32_t>(map.scenario);
        // A map with its own file set is read from that set, and its folder is passed on only as
        // text. Any other map is read from its folder on disk.
        if (map.files)
            next = GameSession::new_game(*map.files, log::to_utf8(map.folder), scenario, resources.tables,
                                         next_game_rules, {}, run_options.mods.get(), &bases, first_of_run);
        else
            next = GameSession::new_game(map.folder, scenario, resources.tables, next_game_rules, {},
                                         run_options.mods.get(), &bases, first_of_run);
    } catch (const std::exception& e) {
        VLM_LOG("app", error, "new game on map {:02} '{}' failed: {}", map.scenario,
                log::printable(formats::game_text_to_utf8(map.name), 256), log::printable(e.what(), 4096));
        show_text_message(builtin_text(Text::load_failed, language()));
        return false;
    }
    take_session(std::move(next));
    // The flag must be copied before the next line clears it. A failed start returns earlier, so
    // the next attempt still counts as the first of the run.
    intro_on_map_entry = first_of_run;
    first_of_run = false;
    enter_map_screen();
    report_mod_problems();
    queue_mod_messages();
    return true;
}

// On failure this returns false, fills `why` if the caller gave one, shows the player a message
// and keeps the running session. On success `why` is not touched.
bool GameApp::load_from(const std::filesystem::path& folder, std::string_view what, std::string* why) {
    const auto refuse = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    const sim::city::BasePriceSource bases = stock_bases();
    std::unique_ptr<GameSession> next;
    {
        // Held until the game is read: a save that another run puts in place meanwhile is never read
        // half from the old slot and half from the new one. Where no lock file can be made beside the
        // folder, no run can replace it either; an empty slot has nothing to hold and gets none.
        std::optional<SlotLock> lock;
        // The lock lives until the end of this block, so it covers recovery, the slot check and
        // the whole load, and is released before the session changes.
        if (slot_present(folder)) lock.emplace(folder);
        if (lock && lock->state() == SlotLock::State::busy) {
            VLM_LOG("app", error, "load: {} ({}) is being written by another Velmora", log::path_text(folder), what);
            show_text_message(builtin_text(Text::load_failed, language()));
            return refuse(fmt::format("{} is being written by another Velmora", log::path_text(folder)));
        }
        // Recovery comes before read_slot_info, so that the checks below judge the folder in the
        // state the load will see.
        if (lock) recover_slot(folder, *lock);
        const SlotInfo info = read_slot_info(folder);
        if (!info.used) {
            VLM_LOG("app", info, "load: {} ({}) is empty", log::path_text(folder), what);
            show_text_message(builtin_text(Text::slot_empty, language()));
            return refuse(fmt::format("{} is empty", log::path_text(folder)));
        }
        if (classic_ && !info.plain) {
            VLM_LOG("app", warn, "load: {} ({}) uses remake rules, mods or extras; refused in Classic",
                    log::path_text(folder), what);
            show_text_message(builtin_text(Text::classic_save_refused, language()));
            return refuse(
                fmt::format("{} uses remake rules, mods or extras; refused in Classic", log::path_text(folder)));
        }
        try {
            // Default rule options go in here, not next_game_rules, so choices made for the next
            // new game are not passed to a loaded one.
            next = GameSession::load_folder(folder, resources.tables, sim::RuleOptions{}, {}, run_options.mods.get(),
                                            &bases);
        } catch (const std::exception& e) {
            VLM_LOG("app", error, "loading {} ({}) failed: {}", log::path_text(folder), what,
                    log::printable(e.what(), 4096));
            show_text_message(builtin_text(Text::load_failed, language()));
            return refuse(fmt::format("loading {} failed: {}", log::path_text(folder), log::printable(e.what(), 4096)));
        }
    }
    take_session(std::move(next));
    // A game loaded before the run's first new game skips its 1 April report, as the original did.
    const bool no_report = first_of_run && !session->simulation().rules.fix_economy_report_after_load;
    // This must follow take_session, because it marks the session just loaded. first_of_run is
    // read but not cleared: a second load before any new game is treated the same way.
    session->set_new_game_setup(no_report);
    if (no_report)
        VLM_LOG("app", info, "loaded before the first new game of this run: no annual report on 1 April (DS:0x255A)");
    enter_map_screen();
    report_mod_changes();
    report_mod_problems();
    queue_mod_messages();
    return true;
}

bool GameApp::load_slot(int slot, std::string* why) {
    return load_from(save_slot_name(run_options.dirs, slot), fmt::format("slot {}", slot), why);
}

} // namespace vlm::app
