#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/scripting/mod_info.hpp>
#include <vlm/scripting/sandbox.hpp>
#include <vlm/scripting/world_view.hpp>

struct lua_State;

namespace vlm::scripting {

/// The API revision a runtime provides and the names it keeps working for mods of older revisions.
struct ApiLevel {
    std::uint32_t revision = api_revision;
    std::span<const Deprecation> deprecations; ///< static data
};

namespace detail {

/// Lua's registry reference that refers to nothing.
inline constexpr int no_reference = -2;

/// One mod in one context: its info, its sandbox with the `vlm` table, and what its main script
/// registered. Lua closures keep its address, so it never moves while the mod is loaded.
struct ModState {
    ModInfo info;
    ScriptContext context = ScriptContext::sim;
    ApiLevel api;
    /// The revision the mod declares, or the provided one when it declares none.
    std::uint32_t declared_revision = 0;
    std::unique_ptr<Sandbox> sandbox;
    int on_handlers = no_reference;     ///< hook name -> array of event handlers
    int filter_handlers = no_reference; ///< hook name -> array of filters
    int vlm_table = no_reference;
    /// Bit n: a handler for the simulation hook n; the mod-event hook's bit for any mod event.
    std::uint64_t hook_mask = 0;
    /// Lifecycle, user-interface and mod event names with at least one handler.
    std::set<std::string, std::less<>> registered_names;
    bool main_running = false;
    /// Warn-once memory: "deprecated:" and a name, "text:" and a text key.
    std::set<std::string, std::less<>> warned;
    std::uint64_t deprecation_warnings = 0;
    /// The game state of the running hook call, or the user interface's snapshot; null otherwise.
    const sim::GameState* game_state = nullptr;
    /// The runtime's world view, shared by all its mods.
    const WorldView* world = nullptr;

    bool has_named_handler(std::string_view name) const;
    /// The world view, an empty one when none is attached.
    const WorldView& view() const;
    /// The game state; throws a runtime error naming `function` when there is none.
    const sim::GameState& require_game_state(std::string_view function) const;
};

using NativeFunction = int (*)(lua_State*);

/// A table on the stack of a binding in progress and the mod it is bound for; a context's binder
/// adds its entries through it.
class ApiTable {
public:
    ApiTable(lua_State* lua, int index, ModState& state);
    lua_State* lua() const { return lua_; }
    int index() const { return index_; }
    ModState& state() const { return *state_; }

    /// The table under `name`, made when there is none; it stays on the stack until the binding ends.
    ApiTable table(const char* name) const;
    /// An API function: it finds the mod with `state_of`, and a standard exception it throws
    /// becomes a Lua error of its caller.
    void set_function(const char* name, NativeFunction function) const;
    /// The same with a text that the function reads with `bound_text`.
    void set_function(const char* name, NativeFunction function, std::string_view text) const;
    void set_integer(const char* name, std::int64_t value) const;
    void set_string(const char* name, std::string_view text) const;

private:
    lua_State* lua_;
    int index_;
    ModState* state_;
};

/// Adds a context's own entries to a mod's `vlm` table.
using ContextBinder = std::function<void(const ApiTable& vlm)>;

/// Checks the declared API version, creates the mod's sandbox and installs `vlm`; an error result
/// says why the mod cannot be loaded.
CallResult bind_mod(ModState& state, Limits limits, const ContextBinder& binder);
/// Runs the mod's main script, the only time it may register handlers.
CallResult run_main(ModState& state, std::string_view script);
/// The mod's text for `key` with %1..%9 replaced by `args`, or "[key]" with one warning.
std::string resolve_text(ModState& state, std::string_view key, std::span<const std::string> args);
/// Every full name bound below `vlm`, sorted.
std::vector<std::string> bound_names(ModState& state);
/// Empty when the mod may load under the provided revision, else the refusal.
std::string check_api_version(const ModInfo& info, std::uint32_t provided_revision);
/// The body of `vlm.on` and `vlm.filter`; throws the refusal.
void register_hook(lua_State* lua, ModState& state, int name_index, int function_index, bool filter);
/// Pushes the handler array registered under `hook` and returns true; false with nothing pushed.
bool handler_list(lua_State* lua, int reference, std::string_view hook);
/// The value as an integer in lo..hi; throws std::invalid_argument or std::out_of_range naming `description`.
std::int64_t integer_in_range(lua_State* lua, int index, std::int64_t lo, std::int64_t hi,
                              std::string_view description);
/// The value's text as `tostring` gives it, cut to `limit` bytes.
std::string arg_text(lua_State* lua, int index, std::size_t limit);

/// The mod of the running API function.
ModState& state_of(lua_State* lua);
/// The text an API function was bound with.
std::string_view bound_text(lua_State* lua);
/// `vlm.filter`, for the simulation context's binder.
int lua_filter(lua_State* lua);
/// A text argument as Lua converts it to a string; empty for anything that is no string or number.
std::string text_argument(lua_State* lua, int index);
/// A string argument, or a number as its text; any other type is refused with the function's name
/// ("vlm.text: the key must be a string, got nil"), so a text key of the wrong type fails the call
/// instead of standing for an empty key.
std::string_view string_argument(lua_State* lua, int index, std::string_view function, std::string_view what);
/// The read functions, the same in every context.
void bind_read_api(const ApiTable& vlm);

} // namespace detail
} // namespace vlm::scripting
