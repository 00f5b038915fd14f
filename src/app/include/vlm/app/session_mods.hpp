#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/language.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/mods/mod_texts.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/mods/rule_patch.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/scripting/lua_hooks.hpp>
#include <vlm/scripting/mod_info.hpp>
#include <vlm/scripting/mods_ui.hpp>
#include <vlm/scripting/world_view.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app {

/// One game-content mod of a running game: the installed package, what its scripts get and the
/// record that goes into every save of the game.
struct SessionMod {
    mods::Package package;
    scripting::ModInfo info; ///< its two functions stay empty until the scripts start
    save::SavedMod saved;
    /// The version of the save's record for this mod, empty in a new game: the runtime migrates the
    /// mod's storage from it, while `saved` names the installed version for the next save.
    std::string loaded_version;
};

/// The sandbox limits of both script runtimes of a game.
inline constexpr scripting::Limits session_script_limits{10'000'000, 67'108'864, 3, 1'048'576};

/// The most player commands that the mods' ui scripts may give for one tick, over all mods together.
inline constexpr std::uint64_t max_mod_commands_per_tick = 256;

/// The mods of one running game. The mods that change the game are fixed when the game starts and
/// recorded in each of its saves; a loaded game uses exactly the recorded ones that are present now
/// and keeps the records of the missing ones. The ui scripts follow the player's current choices.
///
/// Everything runs on the main thread. A crash report on any thread reads the mods' status from a
/// process-wide copy that the active object renews whenever a line changes (`active_mod_status`).
class SessionMods {
public:
    static std::unique_ptr<SessionMods> for_new_game(const GameMods& mods);
    /// `sidecar` is null when the save has none.
    static std::unique_ptr<SessionMods> for_load(const GameMods& mods, const save::Sidecar* sidecar);

    ~SessionMods();
    SessionMods(const SessionMods&) = delete;
    SessionMods& operator=(const SessionMods&) = delete;

    /// Applies the game mods' rules files in load order; logs the summary line when there are mods.
    mods::RulePatchReport patch_rules(sim::RuleSet& rules) const;

    /// Starts the game mods' sim scripts; the runtime, or null when none runs.
    sim::ModHooks* start_scripts(const scripting::WorldView& view);
    /// Starts the ui scripts of the loaded mods once; `issue` receives the commands they give.
    void start_ui(scripting::ModsUi::IssueCommand issue, const scripting::WorldView& view);

    void game_init(const sim::GameState& state, std::uint64_t seed);
    /// `sidecar` may be null.
    void game_load(const sim::GameState& state, const save::Sidecar* sidecar, std::uint64_t seed);
    /// Fills in the mods' records, the queued hook events and the remake-only flag.
    void game_save(save::Sidecar& sidecar, const sim::GameState& state);

    /// Passes a screen, window or message event to the ui scripts, with the game as the simulation
    /// has it now; `id` is a shown message's text id (0 for screens and windows).
    void notify(scripting::UiEvent event, std::string_view name, const sim::Simulation& simulation,
                std::int64_t id = 0);
    std::vector<scripting::ModText> take_mod_messages();
    std::vector<scripting::DialogRequest> take_dialogs();
    /// Start failures, then the suspensions since the last call.
    std::vector<ModNotice> take_notices();

    /// The records' runtime ids, in load order.
    std::vector<std::string> mod_ids() const;
    /// A record or a kept record is marked remake-only.
    bool remake_only() const;
    const save::ModComparison& changes() const { return changes_; }
    const std::vector<SessionMod>& records() const { return records_; }
    const std::vector<save::SavedMod>& kept() const { return kept_; }
    const std::string& language() const { return language_; }
    /// The sim-script runtime; null while no sim script runs.
    scripting::LuaModHooks* hooks() const { return hooks_.get(); }
    /// The ui-script runtime; null before `start_ui` and without ui packages.
    scripting::ModsUi* ui() const { return ui_.get(); }

    /// The crash-report lines of this game's mods: "mods.active[n]" per record and kept record (or
    /// one "mods.active" = "(none)"), then "mods.ui[n]" per ui package once the ui runtime exists.
    std::vector<std::pair<std::string, std::string>> status_lines() const;

private:
    SessionMods(const GameMods& mods);
    void add_mod(const mods::Package& package, const save::SavedMod* saved, const GameMods* mods);
    /// Copies the status lines to where crash reports read them, when they changed and this object
    /// is the active one.
    void publish_status();
    /// Publishes when a script's error count or suspension changed since the last time.
    void publish_if_changed();
    std::uint64_t status_signature() const;

    std::vector<SessionMod> records_;
    std::vector<save::SavedMod> kept_;
    save::ModComparison changes_;
    std::string language_ = "en";
    mods::ModTexts texts_, texts_en_;
    std::unique_ptr<scripting::LuaModHooks> hooks_;
    std::vector<ModNotice> notices_;
    std::vector<mods::Package> ui_packages_;
    ModChoices choices_;
    mods::ModTexts ui_texts_, ui_texts_en_;
    scripting::WorldView view_;
    std::unique_ptr<scripting::ModsUi> ui_;
    std::uint64_t published_signature_ = 0;
    /// The session mods that were active when this object was made and still live: a game whose
    /// start or load fails hands the crash reports back to the running game's mods.
    SessionMods* previous_ = nullptr;
};

/// The session mods whose status crash reports show: the newest living ones, null when none lives.
extern std::atomic<SessionMods*> active_session_mods;

/// The status lines of the active session mods, or none. Safe on any thread while the main thread
/// builds or destroys a game: it reads only the copy the main thread publishes, and answers
/// "mods.status" = "(mods status changing)" while that copy is being written.
std::vector<std::pair<std::string, std::string>> active_mod_status();

/// The notice as one text in the game font's character set, in the game's language.
std::string format_mod_message(const ModNotice& notice, Language language);

/// The session's sink for the ui scripts' player commands: queues each for the current tick, at
/// most `max_mod_commands_per_tick` per tick over all mods; the first one beyond is warned about
/// once, it and the rest of that tick's are dropped. The simulation must outlive the function.
scripting::ModsUi::IssueCommand player_command_sink(sim::Simulation& simulation);

} // namespace vlm::app
