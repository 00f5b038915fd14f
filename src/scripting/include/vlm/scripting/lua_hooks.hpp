#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/scripting/api_bind.hpp>
#include <vlm/scripting/world_view.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::scripting {

/// A mod message resolved to the text the player sees.
struct ModText {
    std::string mod_id;
    std::string key;
    std::string text;
    bool operator==(const ModText&) const = default;
};

/// What a save keeps of one sim-context mod.
struct ModRecord {
    std::string id;
    std::string version;
    std::string storage;
    std::uint64_t random_state = 0;
    std::string reason;       ///< why the mod was suspended; empty while it runs
    std::string suspended_at; ///< "YYY-MM-DD HH:00" of the suspension; empty while it runs
    std::uint32_t errors = 0;
    bool operator==(const ModRecord&) const = default;
};

/// The mods' scripts inside the simulation: every loaded mod's event handlers and filters, run in
/// load order, each mod in its own sandbox. Event handlers change the game only through effect
/// batches that the simulation applies whole or not at all; filters are pure.
class LuaModHooks : public sim::ModHooks {
public:
    /// One loaded mod with what the sim context keeps around its calls.
    struct Mod : detail::ModState {
        /// The running event-handler call's effects; null outside one.
        std::vector<sim::Effect>* effects = nullptr;
        bool in_filter = false;
        bool random_allowed = false;
        std::uint64_t random_state = 0;
        /// The last storage text that could be written; what a save gets.
        std::string saved_storage = "{}";
        /// A loaded storage text that could not be read; the saves keep it unchanged for as long as
        /// the empty table the mod got in its place stays empty.
        std::optional<std::string> unread_storage;
        /// When the mod was first seen suspended, "YYY-MM-DD HH:00"; empty while it runs.
        std::string suspended_at;

        /// The running call's effect list, with room for one more; throws where effects are refused.
        std::vector<sim::Effect>& check_effects(std::string_view function);
        void record_suspension(const sim::GameState& state);
    };

    explicit LuaModHooks(Limits limits = {}, ApiLevel api = {});
    ~LuaModHooks() override;
    LuaModHooks(const LuaModHooks&) = delete;
    LuaModHooks& operator=(const LuaModHooks&) = delete;

    /// Loads the mod and runs its main script; an error result leaves no trace of the mod.
    CallResult add_mod(ModInfo info, std::string_view main_script);

    std::int64_t run_filter(sim::HookId id, std::int64_t value, std::span<const std::int64_t> context,
                            const sim::GameState& state) override;
    void run_event(const sim::HookEvent& event, const sim::GameState& state, sim::EffectSink& sink) override;

    /// A new game: every mod starts from an empty `vlm.storage` and runs "game.init".
    void game_init(const sim::GameState& state, std::uint64_t seed);
    /// A loaded game: every mod gets its record back (migrated when its version changed) and runs
    /// "game.load"; a mod without a record starts as in a new game.
    void game_load(const sim::GameState& state, std::span<const ModRecord> records, std::uint64_t seed);
    /// Runs "game.save" and returns one record per mod, in load order.
    std::vector<ModRecord> game_save(const sim::GameState& state);

    Sandbox* find_sandbox(std::string_view mod_id) const;
    /// The storage text of the mod's `vlm.storage` now; empty for an unknown mod or a table that
    /// cannot be written.
    std::string storage_of(std::string_view mod_id);
    std::vector<ScriptFailure> take_failures();
    /// Drains the messages the effects queued, with their texts.
    std::vector<ModText> take_messages();
    std::size_t mod_count() const { return mods_.size(); }

    /// Read access for the mods; every mod sees this one member, so one assignment reaches all.
    WorldView world;
    /// Handler calls whose effects the simulation refused.
    std::uint64_t refused_batches = 0;

private:
    Mod* find_mod(std::string_view mod_id) const;
    void init_one(Mod& mod, const sim::GameState& state, std::uint64_t seed);
    void load_one(Mod& mod, const ModRecord& record, const sim::GameState& state);

    Limits limits_;
    ApiLevel api_;
    std::vector<std::unique_ptr<Mod>> mods_;
};

namespace detail {

/// One SplitMix64 step.
std::uint64_t mix_next(std::uint64_t& state);
/// An unbiased draw from lo..hi (lo <= hi).
std::int64_t uniform_in(std::uint64_t& state, std::int64_t lo, std::int64_t hi);
/// A mod's first generator state under a game seed: its own for every mod id, the same in every game.
std::uint64_t mod_random_seed(std::uint64_t game_seed, std::string_view mod_id);

} // namespace detail
} // namespace vlm::scripting
