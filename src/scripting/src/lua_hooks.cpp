/*
 * Runs the mods' Lua handlers for the simulation and turns their work into effects, filtered
 * values and saved storage. Handlers run in load order inside `protect` calls, under a `CallScope`
 * whose flags decide what the `vlm` functions allow at that moment. In an event those functions
 * only queue effects, and the sink gets the queue as one batch after the mod's handlers have
 * succeeded. Storage crosses saves as text, with `saved_storage` holding the text for the next
 * record and `unread_storage` a loaded text that could not be decoded. Mods are added first;
 * `game_init` or `game_load` then sets the random state and storage that later calls build on.
 */
#include <vlm/scripting/lua_hooks.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <lvlm.h>

#include <vlm/core/log.hpp>
#include <vlm/scripting/diagnostics.hpp>
#include <vlm/scripting/storage.hpp>

#include "sandbox_impl.hpp"

namespace vlm::scripting {
namespace {

using Mod = LuaModHooks::Mod;

constexpr std::size_t version_bytes = 64;
/// Error texts may quote a save's storage text or a sink's refusal: they reach the log only as
/// printable text.
constexpr std::size_t error_bytes = 1024;
// Booking amounts run from 0 up to this value; income and expense are told apart by the kind
// argument, not by a sign.
constexpr std::int64_t max_book_amount = 999'999'999;
constexpr std::int64_t max_news_id = 149;
constexpr std::int64_t max_growth_site = 99;
constexpr std::int64_t max_growth_amount = 30'000;
// 2^62 - 1, applied with both signs to the values of messages and emitted events.
constexpr std::int64_t max_message_value = (std::int64_t{1} << 62) - 1;
// Matches the four number fields `a` to `d` of `sim::Effect`: `lua_show` and `lua_emit` unpack
// exactly `v[0]` to `v[3]`, so this count and those calls must change together.
constexpr std::size_t max_values = 4;

constexpr std::string_view filters_are_pure = "effects are not allowed in filters (filters are pure)";
constexpr std::string_view only_in_handlers = "effects are only allowed in event handlers";

// The downcast is unchecked. It holds only for a Lua state that `add_mod` bound to a `Mod`, which
// is why these functions are registered through `bind_sim` alone.
Mod& mod_of(lua_State* lua) {
    return static_cast<Mod&>(detail::state_of(lua));
}

// One bit per hook id in `hook_mask`, so id 3 gives 8. Ids must stay below 64, because a shift by
// 64 or more is undefined.
std::uint64_t hook_bit(sim::HookId id) {
    return std::uint64_t{1} << static_cast<unsigned>(id);
}

/// Sets the mod's call context for one sandbox call and clears it afterwards, however the call ends.
class CallScope {
public:
    // Sets only the game state. The caller turns on `effects`, `random_allowed` or `in_filter`
    // afterwards, and whatever it leaves off is refused: `game.save`, `game.load` and
    // `game.migrate` run with neither effects nor random draws.
    CallScope(Mod& mod, const sim::GameState& state) : mod_(mod), state_(state) { mod.game_state = &state; }
    ~CallScope() {
        mod_.game_state = nullptr;
        mod_.effects = nullptr;
        mod_.in_filter = false;
        mod_.random_allowed = false;
        // Runs after `protect` has returned, when the sandbox already knows whether this call
        // suspended the mod, and while the state that gives the game hour is still at hand.
        mod_.record_suspension(state_);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    Mod& mod_;
    const sim::GameState& state_;
};

// Leaves one value more on the stack: the `vlm` table is fetched from the registry, its `storage`
// field pushed, and the table removed from beneath it. The field is read afresh because a script
// may have assigned another value to `vlm.storage`.
void push_storage(lua_State* lua, const Mod& mod) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, mod.vlm_table);
    lua_getfield(lua, -1, "storage");
    lua_remove(lua, -2);
}

/// Makes the value on top `vlm.storage`, popping it.
void set_storage(lua_State* lua, const Mod& mod) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, mod.vlm_table);
    // `lua_setfield` takes the value from the top and the table from below it, so the two are
    // swapped first. In total the stack ends one value shorter.
    lua_insert(lua, -2);
    lua_setfield(lua, -2, "storage");
    lua_pop(lua, 1);
}

// Must run inside a `protect` call, as the encoder can throw on a value that has no storage text.
// On success the stack is as it was.
std::string current_storage_text(lua_State* lua, const Mod& mod) {
    push_storage(lua, mod);
    std::string text = detail::encode_storage(lua, -1);
    lua_pop(lua, 1);
    return text;
}

/// Writes `vlm.storage` as text in a call of its own. A failure counts as one of the mod's errors, so
/// with the game state at hand the suspension it may bring is recorded like after any other call.
std::optional<std::string> serialize(Mod& mod, const sim::GameState* state) {
    // A suspended mod gives no text. Callers take the empty result as a sign to fall back on a
    // text they already hold.
    if (!mod.sandbox || mod.sandbox->suspended()) return std::nullopt;
    std::string text;
    const CallResult result =
        mod.sandbox->protect("<storage>", [&](lua_State* lua) { text = current_storage_text(lua, mod); });
    if (state != nullptr) mod.record_suspension(*state);
    if (result.status != CallStatus::ok) return std::nullopt;
    return text;
}

/// Decodes a storage text into `vlm.storage` in a call of its own.
CallResult restore_storage(Mod& mod, std::string_view text, const sim::GameState& state) {
    const CallResult result = mod.sandbox->protect("<storage>", [&](lua_State* lua) {
        // Decoding comes first and leaves the table on top for `set_storage`. If it throws,
        // `vlm.storage` has not been replaced.
        detail::storage_from_text(lua, text);
        set_storage(lua, mod);
    });
    mod.record_suspension(state);
    return result;
}

void push_context(lua_State* lua, const Mod& mod) {
    lua_createtable(lua, 0, 1);
    lua_pushlstring(lua, mod.info.version.data(), mod.info.version.size());
    lua_setfield(lua, -2, "version");
}

/// The named fields of a hook's arguments into the table on top.
void push_arguments(lua_State* lua, const sim::HookInfo& row, std::span<const std::int64_t> values) {
    // Stops at the shorter of the two lists, and an argument with an empty name is left out of the
    // table. Names `{"a", "", "c"}` with values `{1, 2, 3}` give `a = 1` and `c = 3`.
    for (std::size_t i = 0; i < row.args.size() && i < values.size(); ++i) {
        if (row.args[i].empty()) continue;
        lua_pushinteger(lua, values[i]);
        lua_setfield(lua, -2, std::string(row.args[i]).c_str());
    }
}

void push_event(lua_State* lua, const sim::HookEvent& event, std::string_view hook) {
    lua_createtable(lua, 0, 5);
    // A mod's own event has no named arguments in the hook table, so its values go into the array
    // `data`, counted from 1 as Lua expects: arguments `{7, 8}` become `data[1] = 7` and `data[2]
    // = 8`.
    if (event.id == sim::HookId::mod_event) {
        lua_createtable(lua, static_cast<int>(event.args.size()), 0);
        for (std::size_t i = 0; i < event.args.size(); ++i) {
            lua_pushinteger(lua, event.args[i]);
            lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
        }
        lua_setfield(lua, -2, "data");
    } else {
        push_arguments(lua, sim::hook_info(event.id), event.args);
    }
    lua_pushlstring(lua, hook.data(), hook.size());
    // Written last, so `hook` holds the hook's name even if an argument had the same name.
    lua_setfield(lua, -2, "hook");
}

/// Calls every handler of `hook` in the table `reference`, each with the arguments `push` gives.
template <typename Push>
void call_handlers(lua_State* lua, int reference, std::string_view hook, const Push& push) {
    if (!detail::handler_list(lua, reference, hook)) return;
    const int list = lua_gettop(lua);
    // The length is read once, so handlers appended to this list while it is being called are not
    // reached in this pass. An error in one handler leaves the loop through `lua_call`, and the
    // handlers after it are not run.
    const auto count = static_cast<lua_Integer>(lua_rawlen(lua, list));
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(lua, list, i);
        const int arguments = push();
        lua_call(lua, arguments, 0);
    }
    // Drops the list together with anything above it, which brings the stack back to its height
    // before `handler_list`.
    lua_settop(lua, list - 1);
}

std::int64_t filter_result(lua_State* lua, int index, const sim::HookInfo& row, bool boolean) {
    // A filter on a yes/no value may return a Lua boolean, which becomes 1 or 0. Anything else
    // falls through to the integer check below, so an integer within the row's range is accepted
    // there too.
    if (boolean && lua_type(lua, index) == LUA_TBOOLEAN) return lua_toboolean(lua, index) ? 1 : 0;
    // Tests for Lua's integer subtype: the float `3.0` and the string `"3"` are both refused, not
    // converted.
    if (!lua_isinteger(lua, index))
        throw std::runtime_error(fmt::format("filter '{}' must return {}, got {}", row.name,
                                             boolean ? "a boolean" : "an integer", luaL_typename(lua, index)));
    const std::int64_t value = lua_tointeger(lua, index);
    if (value < row.min || value > row.max)
        throw std::runtime_error(
            fmt::format("filter '{}' returned {} outside [{}, {}]", row.name, value, row.min, row.max));
    return value;
}

// `vlm.random(n)` draws from 1 to n, and `vlm.random(lo, hi)` draws from lo to hi, both ends
// included. Each draw advances the mod's own `random_state`, which is saved with the game, so the
// sequence goes on after loading.
int lua_random(lua_State* lua) {
    Mod& mod = mod_of(lua);
    if (!mod.random_allowed)
        throw std::runtime_error(mod.in_filter
                                     ? "vlm.random: random draws are not allowed in filters (filters are pure)"
                                     : "vlm.random: only in event handlers and game.init");
    std::int64_t lo = 1;
    std::int64_t hi = 0;
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    // The second argument decides the form. `vlm.random(6, nil)` counts as the one-argument form
    // and draws from 1 to 6, with `lo` keeping its preset 1.
    if (!lua_isnoneornil(lua, 2)) {
        lo = detail::integer_in_range(lua, 1, min64, max64, "vlm.random: lo");
        hi = detail::integer_in_range(lua, 2, min64, max64, "vlm.random: hi");
    } else {
        hi = detail::integer_in_range(lua, 1, 1, max64, "vlm.random: n");
    }
    if (lo > hi) throw std::invalid_argument(fmt::format("vlm.random: lo {} is greater than hi {}", lo, hi));
    lua_pushinteger(lua, detail::uniform_in(mod.random_state, lo, hi));
    return 1;
}

/// Category or kind texts of a booking, compared byte for byte.
template <std::size_t N>
std::int64_t pick(std::string_view text, const std::array<std::string_view, N>& names, std::string_view refusal) {
    // The position in `names` is the number stored in the effect, so "buses" gives 1. Reordering a
    // list changes what the sink receives.
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i]) return static_cast<std::int64_t>(i);
    // `refusal` is a format string read at run time; its `{}` takes the rejected text.
    throw std::invalid_argument(fmt::vformat(refusal, fmt::make_format_args(text)));
}

void append(std::vector<sim::Effect>& effects, sim::EffectKind kind, std::int64_t a, std::int64_t b = 0,
            std::int64_t c = 0, std::int64_t d = 0, std::string text = {}) {
    effects.push_back(sim::Effect{kind, a, b, c, d, std::move(text)});
}

int lua_book(lua_State* lua) {
    // The context check comes before any argument is read, so a call from a filter is refused as
    // such even when its arguments are wrong as well. The other effect functions keep this order.
    auto& effects = mod_of(lua).check_effects("vlm.economy.book");
    constexpr std::array<std::string_view, 3> categories = {"trains", "buses", "subsidiaries"};
    constexpr std::array<std::string_view, 2> kinds = {"income", "expense"};
    const std::int64_t category = pick(detail::text_argument(lua, 1), categories,
                                       "vlm.economy.book: category '{}' is not trains, buses or subsidiaries");
    const std::int64_t kind =
        pick(detail::text_argument(lua, 2), kinds, "vlm.economy.book: kind '{}' is not income or expense");
    const std::int64_t amount = detail::integer_in_range(lua, 3, 0, max_book_amount, "vlm.economy.book: amount");
    // `book("buses", "expense", 500)` queues a = 1, b = 1, c = 500. Nothing is booked yet; the
    // entry waits in the list for the sink.
    append(effects, sim::EffectKind::book, category, kind, amount);
    return 0;
}

int lua_set_index(lua_State* lua) {
    auto& effects = mod_of(lua).check_effects("vlm.economy.set_index");
    const std::int64_t value =
        detail::integer_in_range(lua, 1, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), "vlm.economy.set_index");
    append(effects, sim::EffectKind::set_economy_index, value);
    return 0;
}

int lua_set_closed(lua_State* lua) {
    auto& effects = mod_of(lua).check_effects("vlm.bank.set_closed");
    // The type is checked explicitly because `lua_toboolean` treats everything except `nil` and
    // `false` as true, so a plain 0 would close the bank.
    if (lua_type(lua, 1) != LUA_TBOOLEAN)
        throw std::invalid_argument("vlm.bank.set_closed: argument must be a boolean");
    append(effects, sim::EffectKind::set_bank_closed, lua_toboolean(lua, 1) ? 1 : 0);
    return 0;
}

int lua_news_fire(lua_State* lua) {
    auto& effects = mod_of(lua).check_effects("vlm.news.fire");
    append(effects, sim::EffectKind::news_fire,
           detail::integer_in_range(lua, 1, 1, max_news_id, "vlm.news.fire: news id"));
    return 0;
}

int lua_growth_budget(lua_State* lua) {
    auto& effects = mod_of(lua).check_effects("vlm.city.add_growth_budget");
    const std::int64_t site = detail::integer_in_range(lua, 1, 0, max_growth_site, "vlm.city.add_growth_budget: site");
    const std::int64_t amount =
        detail::integer_in_range(lua, 2, -max_growth_amount, max_growth_amount, "vlm.city.add_growth_budget: amount");
    append(effects, sim::EffectKind::growth_budget, site, amount);
    return 0;
}

/// The up to four values after the first argument; missing ones are 0.
std::array<std::int64_t, max_values> trailing_values(lua_State* lua, std::string_view too_many,
                                                     std::string_view label) {
    // The first argument is the key or name and is not counted. The `max` with 0 covers a call
    // without arguments, where the subtraction gives -1.
    const int given = std::max(lua_gettop(lua) - 1, 0);
    if (given > static_cast<int>(max_values))
        throw std::invalid_argument(fmt::vformat(too_many, fmt::make_format_args(max_values, given)));
    std::array<std::int64_t, max_values> values{};
    // Value i sits at stack index i + 2, just past the first argument. `show("k", 7, 8)` yields
    // `{7, 8, 0, 0}`, so the effect does not tell a missing value from a given 0.
    for (int i = 0; i < given; ++i)
        values[static_cast<std::size_t>(i)] =
            detail::integer_in_range(lua, i + 2, -max_message_value, max_message_value, label);
    return values;
}

int lua_show(lua_State* lua) {
    auto& effects = mod_of(lua).check_effects("vlm.messages.show");
    std::string key = detail::text_argument(lua, 1);
    if (key.empty() || key.size() > sim::hooks::max_message_key)
        throw std::invalid_argument(fmt::format("vlm.messages.show: text key '{}' must have 1..{} characters",
                                                log::printable(key), sim::hooks::max_message_key));
    const auto v = trailing_values(lua, "vlm.messages.show: at most {} values, got {}", "vlm.messages.show: value");
    append(effects, sim::EffectKind::message, v[0], v[1], v[2], v[3], std::move(key));
    return 0;
}

int lua_emit(lua_State* lua) {
    Mod& mod = mod_of(lua);
    auto& effects = mod.check_effects("vlm.events.emit");
    std::string name = detail::text_argument(lua, 1);
    const std::string_view id = mod.info.id;
    // The length test comes first and makes `name[id.size()]` a valid index. For the id "abc",
    // "abc.x" passes, while "abc." fails for want of a character after the dot. The prefix keeps a
    // mod from emitting events under another mod's id.
    if (name.size() <= id.size() + 1 || name.size() > sim::hooks::max_emit_name || !name.starts_with(id) ||
        name[id.size()] != '.')
        throw std::invalid_argument(
            fmt::format("vlm.events.emit: event name '{}' must be '{}.<name>' (at most {} characters)",
                        log::printable(name), id, sim::hooks::max_emit_name));
    const auto v = trailing_values(lua, "vlm.events.emit: at most {} data values, got {}", "vlm.events.emit: data");
    append(effects, sim::EffectKind::emit, v[0], v[1], v[2], v[3], std::move(name));
    return 0;
}

// Passed to `bind_mod` by `add_mod`, before the main script runs. The empty `storage` table set
// here is what that script sees until `game_init` or `game_load` puts another in its place.
void bind_sim(const detail::ApiTable& vlm) {
    lua_State* lua = vlm.lua();
    vlm.set_function("filter", detail::lua_filter);
    lua_newtable(lua);
    lua_setfield(lua, vlm.index(), "storage");
    vlm.set_function("random", lua_random);
    const detail::ApiTable economy = vlm.table("economy");
    economy.set_function("book", lua_book);
    economy.set_function("set_index", lua_set_index);
    vlm.table("bank").set_function("set_closed", lua_set_closed);
    vlm.table("events").set_function("emit", lua_emit);
    vlm.table("messages").set_function("show", lua_show);
    vlm.table("news").set_function("fire", lua_news_fire);
    vlm.table("city").set_function("add_growth_budget", lua_growth_budget);
}

// Text for the load message only: the subscribed built-in hooks in id order, then the names the
// mod registered itself, or "none" if there are neither.
std::string hook_list(const Mod& mod) {
    std::string list;
    for (std::size_t n = 0; n < sim::hook_count; ++n) {
        if ((mod.hook_mask & (std::uint64_t{1} << n)) == 0) continue;
        if (!list.empty()) list += ' ';
        list += sim::hook_name(static_cast<sim::HookId>(n));
    }
    for (const auto& name : mod.registered_names) {
        if (!list.empty()) list += ' ';
        list += name;
    }
    return list.empty() ? "none" : list;
}

} // namespace

namespace detail {

// Adds a fixed odd step to the state and scrambles a copy for the result. As the step is odd, the
// state passes through all 2^64 values before it repeats. Changing a constant would change every
// later draw in games whose random state is already saved.
std::uint64_t mix_next(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::int64_t uniform_in(std::uint64_t& state, std::int64_t lo, std::int64_t hi) {
    // The subtraction is done unsigned so that a wide range cannot overflow: lo = -2 and hi = 3
    // give 6. The full 64-bit range wraps to 0, and the next line then uses the raw draw as it is.
    // Requires lo <= hi, which `lua_random` checks.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    if (span == 0) return static_cast<std::int64_t>(mix_next(state));
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    // The largest multiple of `span` that the draw may reach, so that `x % span` favours no
    // remainder. For a span of 6, `all % 6` is 3 and only the top few values are drawn again. A
    // redraw advances the state once more, so one call may use up several steps.
    const std::uint64_t limit = all - (all % span);
    std::uint64_t x = mix_next(state);
    while (x >= limit)
        x = mix_next(state);
    // Added as unsigned and then converted, so a negative `lo` works by wrap-around: lo = -2 with
    // a remainder of 5 gives 3.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + x % span);
}

// Mixes the id into the game's seed, so mods in one game start from different states while the
// same seed and id give the same start again.
std::uint64_t mod_random_seed(std::uint64_t game_seed, std::string_view mod_id) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    // The cast to `unsigned char` keeps the result equal on platforms where `char` is signed and
    // where it is not, which matters for bytes from 0x80 up.
    for (const char c : mod_id)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    std::uint64_t state = game_seed ^ hash;
    return mix_next(state);
}

} // namespace detail

// The gate for every effect function. `effects` is set only while `run_event` has a handler
// running, so a null pointer means a filter, a lifecycle handler or the main script. The size is
// tested before the append, so a batch holds at most `max_effects` entries, counted over all of
// the mod's handlers for that event.
std::vector<sim::Effect>& Mod::check_effects(std::string_view function) {
    if (effects == nullptr)
        throw std::runtime_error(fmt::format("{}: {}", function, in_filter ? filters_are_pure : only_in_handlers));
    if (effects->size() >= sim::hooks::max_effects)
        throw std::runtime_error(
            fmt::format("{}: more than {} effects in one handler call", function, sim::hooks::max_effects));
    return *effects;
}

void Mod::record_suspension(const sim::GameState& state) {
    // Keeps the first time only. Later calls find `suspended_at` filled and leave it alone, as
    // does a time restored from a save.
    if (sandbox && sandbox->suspended() && suspended_at.empty()) suspended_at = format_game_hour(state);
}

LuaModHooks::LuaModHooks(Limits limits, ApiLevel api) : limits_(limits), api_(api) {}

LuaModHooks::~LuaModHooks() = default;

CallResult LuaModHooks::add_mod(ModInfo info, std::string_view main_script) {
    VLM_LOG_SCOPE("LuaModHooks::add_mod", "mod={} version={} main={}", info.id, info.version, main_script);
    // Ids must be unique: save records, messages and lookups find a mod by its id alone.
    if (find_mod(info.id) != nullptr)
        return CallResult{CallStatus::error, fmt::format("mod '{}' is already loaded", info.id), {}, 0};
    auto mod = std::make_unique<Mod>();
    mod->info = std::move(info);
    mod->context = ScriptContext::sim;
    mod->api = api_;
    mod->world = &world;
    // Binding and the main script both have to succeed before anything outside `mod` changes. On
    // an early return the new mod is destroyed, with no hook subscribed and the load order
    // untouched.
    if (CallResult bound = detail::bind_mod(*mod, limits_, bind_sim); bound.status != CallStatus::ok) return bound;
    CallResult result = detail::run_main(*mod, main_script);
    if (result.status != CallStatus::ok) return result;
    // Runs after the main script, because that is where handlers get registered and `hook_mask`
    // gets its bits.
    for (std::size_t n = 0; n < sim::hook_count; ++n)
        if ((mod->hook_mask & (std::uint64_t{1} << n)) != 0) set_subscribed(static_cast<sim::HookId>(n), true);
    VLM_LOG("mods", info, "mod '{}' {} loaded (sim, load order {}): hooks {}", mod->info.id, mod->info.version,
            mods_.size() + 1, hook_list(*mod));
    // The vector holds pointers, so a `Mod` keeps its address as the list grows. The functions
    // above rely on that when they reach the mod from its Lua state.
    mods_.push_back(std::move(mod));
    return result;
}

void LuaModHooks::run_event(const sim::HookEvent& event, const sim::GameState& state, sim::EffectSink& sink) {
    const bool mod_event = event.id == sim::HookId::mod_event;
    const std::string_view hook = mod_event ? std::string_view(event.name) : sim::hook_name(event.id);
    for (const auto& owned : mods_) {
        Mod& mod = *owned;
        if (mod_event ? !mod.has_named_handler(hook) : (mod.hook_mask & hook_bit(event.id)) == 0) continue;
        // Declared outside the scope below: the handlers fill it through `mod.effects`, the
        // scope's end clears that pointer, and the list is still here for the sink.
        std::vector<sim::Effect> effects;
        CallResult result;
        {
            const CallScope scope(mod, state);
            mod.effects = &effects;
            mod.random_allowed = true;
            const auto describe = [&] { return std::pair{event_text(event), format_game_time(state)}; };
            result = mod.sandbox->protect(
                hook,
                [&](lua_State* lua) {
                    // All of a mod's handlers for the event share one protected call and one list.
                    // If the second handler fails, the effects queued by the first are discarded
                    // too.
                    call_handlers(lua, mod.on_handlers, hook, [&] {
                        push_event(lua, event, hook);
                        // The event table is built anew for each handler, so one handler's changes
                        // to it do not reach the next.
                        return 1;
                    });
                },
                describe);
        }
        if (effects.empty()) continue;
        if (result.status != CallStatus::ok) {
            log_to(mod.sandbox->logger(), log::Level::warn,
                   "mod '{}' handler '{}' failed: its {} effects are discarded", mod.info.id, log::printable(hook, 128),
                   effects.size());
            continue;
        }
        std::string error;
        // Each mod's batch goes to the sink before the next mod's handlers run. A refused batch is
        // counted and logged, and the loop goes on with the next mod.
        if (!sink.apply(mod.info.id, effects, error)) {
            ++refused_batches;
            log_to(mod.sandbox->logger(), log::Level::error,
                   "mod '{}' handler '{}' at {}: effects refused, none applied: {}\n  arguments: {}", mod.info.id,
                   log::printable(hook, 128), format_game_time(state), log::printable(error, error_bytes),
                   event_text(event));
        }
    }
}

std::int64_t LuaModHooks::run_filter(sim::HookId id, std::int64_t value, std::span<const std::int64_t> context,
                                     const sim::GameState& state) {
    const sim::HookInfo& row = sim::hook_info(id);
    const bool boolean = id == sim::HookId::economy_bank_open;
    const bool pure = pure_filters;
    std::int64_t current = value;
    for (const auto& owned : mods_) {
        Mod& mod = *owned;
        if ((mod.hook_mask & hook_bit(id)) == 0) continue;
        // Works on a copy. With a current value of 100, a mod whose first handler returns 120 and
        // whose second one fails leaves 100 for the next mod.
        std::int64_t candidate = current;
        CallResult result;
        {
            const CallScope scope(mod, state);
            mod.in_filter = true;
            const auto describe = [&] {
                const std::string named = named_arguments_text(row, context);
                return std::pair{fmt::format("value={}{}{}", current, named.empty() ? "" : " ", named),
                                 format_game_time(state)};
            };
            result = mod.sandbox->protect(
                row.name,
                [&](lua_State* lua) {
                    // A mod without a handler list for this filter leaves here, before the cost of
                    // writing its storage as text.
                    if (!detail::handler_list(lua, mod.filter_handlers, row.name)) return;
                    lua_pop(lua, 1);
                    std::string before;
                    if (pure) before = current_storage_text(lua, mod);
                    detail::handler_list(lua, mod.filter_handlers, row.name);
                    const int list = lua_gettop(lua);
                    const auto count = static_cast<lua_Integer>(lua_rawlen(lua, list));
                    for (lua_Integer i = 1; i <= count; ++i) {
                        lua_rawgeti(lua, list, i);
                        if (boolean)
                            lua_pushboolean(lua, candidate != 0);
                        else
                            lua_pushinteger(lua, candidate);
                        lua_createtable(lua, 0, 4);
                        push_arguments(lua, row, context);
                        lua_call(lua, 2, 1);
                        // Each handler's result is checked at once and becomes the next handler's
                        // input, so an out-of-range value is not passed on.
                        candidate = filter_result(lua, -1, row, boolean);
                        lua_pop(lua, 1);
                    }
                    lua_settop(lua, list - 1);
                    // Compares texts, not tables, so changes deep inside nested tables are noticed
                    // as well. On a difference the earlier content is decoded again and put back
                    // before the throw, and the throw keeps `candidate` from being taken over.
                    if (pure && current_storage_text(lua, mod) != before) {
                        detail::storage_from_text(lua, before);
                        set_storage(lua, mod);
                        throw std::runtime_error(
                            fmt::format("filter '{}' changed vlm.storage (filters are pure)", row.name));
                    }
                },
                describe);
        }
        if (result.status == CallStatus::ok) current = candidate;
    }
    return current;
}

// Starts a mod afresh, for a new game and for a save that has no record of the mod. The random
// state is seeded first because `game.init` may draw from it; effects stay refused.
void LuaModHooks::init_one(Mod& mod, const sim::GameState& state, std::uint64_t seed) {
    mod.random_state = detail::mod_random_seed(seed, mod.info.id);
    CallResult result;
    {
        const CallScope scope(mod, state);
        mod.random_allowed = true;
        const auto describe = [&] { return std::pair{fmt::format("seed={}", seed), format_game_time(state)}; };
        result = mod.sandbox->protect(
            "game.init",
            [&](lua_State* lua) {
                // Storage starts as an empty table, so nothing the main script or an earlier game
                // left there carries over into this one.
                lua_newtable(lua);
                set_storage(lua, mod);
                call_handlers(lua, mod.on_handlers, "game.init", [&] {
                    push_context(lua, mod);
                    return 1;
                });
            },
            describe);
    }
    if (result.status != CallStatus::ok)
        log_to(mod.sandbox->logger(), log::Level::error, "mod '{}': game.init failed: {}", mod.info.id,
               log::printable(result.message, error_bytes));
    // Gives the mod a text for the save from the start. If its storage cannot be written, or the
    // mod is now suspended, that text is an empty table.
    mod.saved_storage = serialize(mod, &state).value_or("{}");
}

void LuaModHooks::game_init(const sim::GameState& state, std::uint64_t seed) {
    VLM_LOG_SCOPE("LuaModHooks::game_init", "mods={} seed={}", mods_.size(), seed);
    for (const auto& mod : mods_)
        init_one(*mod, state, seed);
}

void LuaModHooks::load_one(Mod& mod, const ModRecord& record, const sim::GameState& state) {
    const std::string from = log::printable(record.version, version_bytes);
    mod.unread_storage.reset();
    mod.random_state = record.random_state;
    // Set before the storage is decoded, so a fault found while loading counts on top of the saved
    // ones. The saved count is unsigned and is capped at the largest 32-bit signed value, as a
    // plain cast could turn it negative.
    mod.sandbox->set_error_count(static_cast<std::int32_t>(
        std::min<std::uint32_t>(record.errors, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))));
    // Versions are only compared for being different, so loading a save from a newer version of
    // the mod runs the migration too.
    const bool migrate = record.version != mod.info.version && mod.has_named_handler("game.migrate");
    // The text is decoded once: an unreadable text is one fault of the mod, and it is kept as it was.
    CallResult result = restore_storage(mod, record.storage, state);
    const bool readable = result.status == CallStatus::ok;
    if (readable && migrate) {
        const CallScope scope(mod, state);
        const auto describe = [&] { return std::pair{"from_version=" + from, format_game_time(state)}; };
        result = mod.sandbox->protect(
            "game.migrate",
            [&](lua_State* lua) {
                push_storage(lua, mod);
                const int storage = lua_gettop(lua);
                if (detail::handler_list(lua, mod.on_handlers, "game.migrate")) {
                    const int list = lua_gettop(lua);
                    const auto count = static_cast<lua_Integer>(lua_rawlen(lua, list));
                    for (lua_Integer i = 1; i <= count; ++i) {
                        // Each handler gets the context, the saved version and the storage, and
                        // must return a table. That table replaces the one in the `storage` slot,
                        // so a second handler goes on from the first one's result. A handler that
                        // edits the table in place still has to return it.
                        lua_rawgeti(lua, list, i);
                        push_context(lua, mod);
                        lua_pushlstring(lua, record.version.data(), record.version.size());
                        lua_pushvalue(lua, storage);
                        lua_call(lua, 3, 1);
                        if (lua_type(lua, -1) != LUA_TTABLE)
                            throw std::runtime_error(fmt::format("game.migrate must return the storage table, got {}",
                                                                 luaL_typename(lua, -1)));
                        lua_replace(lua, storage);
                    }
                    // Cuts the stack back so that the migrated table is on top, where
                    // `set_storage` expects it.
                    lua_settop(lua, storage);
                }
                // A result that cannot be written would be lost at the next save: the migration fails
                // and the mod keeps its data as it was saved.
                try {
                    // A trial run whose text is thrown away; only whether it succeeds matters
                    // here.
                    detail::encode_storage(lua, storage);
                } catch (const std::runtime_error& error) {
                    throw std::runtime_error(
                        fmt::format("game.migrate must return a table that can be stored: {}", error.what()));
                }
                set_storage(lua, mod);
            },
            describe);
        // The handlers may have changed the decoded table in place before failing.
        if (result.status != CallStatus::ok) restore_storage(mod, record.storage, state);
    }
    if (result.status != CallStatus::ok) {
        log_to(mod.sandbox->logger(), log::Level::error,
               "mod '{}': loading its storage (version {} -> {}) failed: {}; stored data kept as is", mod.info.id, from,
               mod.info.version, log::printable(result.message, error_bytes));
        if (!readable) {
            // The undecoded text is put aside and the mod goes on with an empty table. `game_save`
            // writes the old text back for as long as the mod stores nothing new.
            mod.unread_storage = record.storage;
            mod.sandbox->protect("<storage>", [&](lua_State* lua) {
                lua_newtable(lua);
                set_storage(lua, mod);
            });
        }
    } else if (migrate) {
        log_to(mod.sandbox->logger(), log::Level::info, "mod '{}': storage migrated from version {} to {}", mod.info.id,
               from, mod.info.version);
    }
    // A mod saved as suspended is suspended again with its old reason and time, and its record
    // text stays exactly as loaded. It returns before `game.load` would run.
    if (!record.reason.empty()) {
        mod.sandbox->suspend(record.reason);
        mod.suspended_at = record.suspended_at;
        mod.saved_storage = record.storage;
        return;
    }
    // Taken after decoding and migration. It is the reference for the check below, the source for
    // undoing a change, and normally the text for the next save.
    const std::optional<std::string> before = serialize(mod, &state);
    {
        const CallScope scope(mod, state);
        const auto describe = [&] { return std::pair{std::string(), format_game_time(state)}; };
        mod.sandbox->protect(
            "game.load",
            [&](lua_State* lua) {
                call_handlers(lua, mod.on_handlers, "game.load", [&] {
                    push_context(lua, mod);
                    return 1;
                });
            },
            describe);
    }
    if (before && serialize(mod, &state) != before) {
        log_to(mod.sandbox->logger(), log::Level::error,
               "mod '{}': game.load changed vlm.storage (not allowed); the change is undone", mod.info.id);
        restore_storage(mod, *before, state);
    }
    // Without a text of its own now (the mod was suspended while loading), the save keeps the loaded one.
    mod.saved_storage = mod.unread_storage ? *mod.unread_storage : before.value_or(record.storage);
}

void LuaModHooks::game_load(const sim::GameState& state, std::span<const ModRecord> records, std::uint64_t seed) {
    VLM_LOG_SCOPE("LuaModHooks::game_load", "mods={} records={}", mods_.size(), records.size());
    for (const auto& owned : mods_) {
        Mod& mod = *owned;
        const ModRecord* record = nullptr;
        // The loop does not stop at a match, so with duplicate ids the last record counts.
        for (const ModRecord& candidate : records)
            if (candidate.id == mod.info.id) record = &candidate;
        if (record == nullptr) {
            VLM_LOG("mods", info, "mod '{}' is new to this save: game.init", mod.info.id);
            init_one(mod, state, seed);
            continue;
        }
        load_one(mod, *record, state);
    }
}

std::vector<ModRecord> LuaModHooks::game_save(const sim::GameState& state) {
    std::vector<ModRecord> records;
    for (const auto& owned : mods_) {
        Mod& mod = *owned;
        // The handlers run before the storage is written, so whatever `game.save` puts into
        // `vlm.storage` is part of this save.
        if (!mod.sandbox->suspended()) {
            const CallScope scope(mod, state);
            const auto describe = [&] { return std::pair{std::string(), format_game_time(state)}; };
            mod.sandbox->protect(
                "game.save",
                [&](lua_State* lua) {
                    call_handlers(lua, mod.on_handlers, "game.save", [&] {
                        push_context(lua, mod);
                        return 1;
                    });
                },
                describe);
        }
        // Asked again because the handlers just called may have suspended the mod. In that case
        // `saved_storage` keeps its earlier text.
        if (!mod.sandbox->suspended()) {
            if (auto text = serialize(mod, &state)) {
                // While an undecoded text is being kept, an empty table does not replace it. Once
                // the mod has stored something, say `{a = 1}`, the new text wins and the old one
                // is dropped.
                if (!mod.unread_storage || *text != "{}") {
                    mod.unread_storage.reset();
                    mod.saved_storage = std::move(*text);
                }
            } else
                log_to(mod.sandbox->logger(), log::Level::error,
                       "mod '{}': vlm.storage cannot be saved; the save keeps its last good storage", mod.info.id);
        }
        // A mod suspended by this very save, its storage write included, is saved suspended.
        const bool now_suspended = mod.sandbox->suspended();
        records.push_back(ModRecord{mod.info.id, mod.info.version, mod.saved_storage, mod.random_state,
                                    now_suspended ? mod.sandbox->suspension_reason() : std::string(),
                                    now_suspended ? mod.suspended_at : std::string(),
                                    static_cast<std::uint32_t>(std::max(mod.sandbox->error_count(), 0))});
    }
    return records;
}

// The sandbox stays owned by its mod; the pointer is null for an unknown id.
Sandbox* LuaModHooks::find_sandbox(std::string_view mod_id) const {
    const Mod* mod = find_mod(mod_id);
    return mod != nullptr ? mod->sandbox.get() : nullptr;
}

std::string LuaModHooks::storage_of(std::string_view mod_id) {
    Mod* mod = find_mod(mod_id);
    if (mod == nullptr) return {};
    // Writes the live storage, not `saved_storage`. No game state is at hand, so a suspension
    // caused here gets no time from this call. An empty string means an unknown or suspended mod
    // or a failed write, whereas an empty table has a text of its own.
    return serialize(*mod, nullptr).value_or(std::string());
}

// Takes at most one failure from each mod, in load order, and moves it out to the caller.
std::vector<ScriptFailure> LuaModHooks::take_failures() {
    std::vector<ScriptFailure> failures;
    for (const auto& mod : mods_)
        if (auto failure = mod->sandbox->take_failure()) failures.push_back(std::move(*failure));
    return failures;
}

std::vector<ModText> LuaModHooks::take_messages() {
    // The outbox is emptied before any text is resolved, so each message is handed out once.
    std::vector<sim::ModMessage> messages = std::move(outbox);
    outbox.clear();
    std::vector<ModText> texts;
    texts.reserve(messages.size());
    for (const sim::ModMessage& message : messages) {
        std::vector<std::string> args;
        for (const std::int64_t value : message.values)
            args.push_back(std::to_string(value));
        Mod* mod = find_mod(message.mod);
        // A message whose mod is not loaded still appears, as its key in brackets: the key "hello"
        // becomes "[hello]".
        std::string text = mod != nullptr ? detail::resolve_text(*mod, message.key, args) : "[" + message.key + "]";
        texts.push_back(ModText{message.mod, message.key, std::move(text)});
    }
    return texts;
}

LuaModHooks::Mod* LuaModHooks::find_mod(std::string_view mod_id) const {
    for (const auto& mod : mods_)
        if (mod->info.id == mod_id) return mod.get();
    return nullptr;
}

} // namespace vlm::scripting
