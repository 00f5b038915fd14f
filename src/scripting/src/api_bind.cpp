/*
 * Builds the `vlm` table inside one mod's Lua state, runs the mod's main script against it and
 * records the hook handlers that script registers. bind_mod comes first: it checks the declared
 * API version, creates the sandbox and fills the table in one protected call; run_main then opens
 * the only window in which register_hook accepts handlers. Both work on one ModState, whose
 * address is also the first upvalue of the bound API functions, so it has to stay in place while
 * the Lua state can run. Handlers live in two registry tables keyed by hook name, while hook_mask
 * and registered_names tell the C++ side which hooks are in use. Argument helpers refuse bad input
 * by throwing, and the trampoline around each API function turns that into a Lua error.
 */
#include <vlm/scripting/api_bind.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <lvlm.h>

#include <vlm/core/log.hpp>
#include <vlm/scripting/diagnostics.hpp>

#include "sandbox_impl.hpp"

namespace vlm::scripting::detail {
namespace {

// bind_mod resets its references to this value. Reading the registry at LUA_NOREF gives nil, so
// handler_list and bound_names simply find no table before binding has succeeded.
static_assert(no_reference == LUA_NOREF);

constexpr std::size_t api_error_limit = 1023;
constexpr std::size_t text_limit = 4096;
// A longer key is not looked up at all, and only its first 64 bytes appear in the warning and in
// the replacement text.
constexpr std::size_t key_limit = 64;
// Bounds the set of remembered warnings, since a script can make up any number of keys. Once the
// set holds 256 entries, further missing texts are no longer logged.
constexpr std::size_t warned_limit = 256;
// Nine, because a placeholder is a percent sign and one digit from 1 to 9.
constexpr std::size_t text_arguments = 9;
constexpr int depth_listed_whole = 4;

/// Every API function runs through this: upvalue 1 is the mod's state, upvalue 2 the function.
int api_trampoline(lua_State* lua) {
    // The function is called directly, not through Lua, so it runs in this closure's frame and
    // sees the same upvalues. That is why state_of can read upvalue 1 and the extras start at 3.
    const lua_CFunction function = lua_tocfunction(lua, lua_upvalueindex(2));
    return raise_exceptions_in_lua<api_error_limit>(lua, [&] { return function(lua); });
}

/// Pushes an API function whose further upvalues (from 3) `push_extras` pushes.
template <typename PushExtras>
void push_api_function(lua_State* lua, ModState& state, NativeFunction function, const PushExtras& push_extras) {
    // The push order fixes the upvalue numbers: state 1, function 2, extras from 3. push_extras
    // must push exactly as many values as it returns, or the closure takes the wrong slots.
    lua_pushlightuserdata(lua, &state);
    lua_pushcfunction(lua, function);
    const int extras = push_extras();
    lua_pushcclosure(lua, api_trampoline, 2 + extras);
}

log::Category& logger_of(const ModState& state) {
    // The state has no sandbox until bind_mod has created one; until then the category is found by
    // mod id.
    return state.sandbox ? state.sandbox->logger() : mod_logger(state.info.id);
}

bool mod_event_name(std::string_view name) {
    if (name.size() > sim::hooks::max_emit_name) return false;
    // Only the first dot counts: it needs text on both sides, so "a.b" and "a.b.c" pass while ".b"
    // and "a." do not. The prefixes "ui." and "game." are reserved, so a mistyped built-in hook is
    // reported as unknown instead of becoming a mod event.
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    return !name.starts_with("ui.") && !name.starts_with("game.");
}

/// A lifecycle or user-interface hook: a registry row of kind hook in exactly that context.
bool named_hook_of(std::string_view name, Contexts contexts) {
    const ApiEntry* row = find_api_entry(name);
    return row && row->kind == ApiEntryKind::hook && row->contexts == contexts;
}

std::uint64_t hook_bit(sim::HookId id) {
    // The id must be below 64, the width of the mask.
    return std::uint64_t{1} << static_cast<unsigned>(id);
}

// Replaces %1 to %9 by the arguments and %% by a percent sign. With the single argument "3", "%1
// of %2, 100%%" becomes "3 of , 100%": a placeholder without an argument vanishes. Any other
// percent sign stays as written, and inserted arguments are not scanned again for placeholders.
std::string substitute_args(std::string_view text, std::span<const std::string> args) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < text_limit; ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next >= '1' && next <= '9') {
                const auto index = static_cast<std::size_t>(next - '1');
                // The loop condition keeps out shorter than the limit here, so the subtraction
                // cannot wrap around.
                if (index < args.size()) out.append(args[index], 0, text_limit - out.size());
                ++i;
                continue;
            }
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    if (out.size() > text_limit) out.resize(text_limit);
    return out;
}

int lua_on(lua_State* lua) {
    register_hook(lua, state_of(lua), 1, 2, false);
    return 0;
}

int lua_text(lua_State* lua) {
    auto& state = state_of(lua);
    const std::string_view key = string_argument(lua, 1, "vlm.text", "the key");
    std::vector<std::string> args;
    // Arguments past the ninth are ignored: with 12 values on the stack the loop ends at index 10,
    // which gives nine arguments after the key.
    const int last = std::min(lua_gettop(lua), 1 + static_cast<int>(text_arguments));
    for (int i = 2; i <= last; ++i)
        args.push_back(arg_text(lua, i, text_limit));
    const std::string text = resolve_text(state, key, args);
    lua_pushlstring(lua, text.data(), text.size());
    return 1;
}

int lua_log(lua_State* lua) {
    const auto& state = state_of(lua);
    // bind_common stores the level as upvalue 3, so one function serves all five names of
    // `vlm.log`.
    const auto level = static_cast<log::Level>(std::min<lua_Integer>(lua_tointeger(lua, lua_upvalueindex(3)), 4));
    // The texts are made whatever the level, so that a __tostring runs the same under every log set-up.
    std::string message;
    const int count = lua_gettop(lua);
    // Conversion stops once the message reaches the limit, so a __tostring of a later argument
    // does not run.
    for (int i = 1; i <= count && message.size() < text_limit; ++i) {
        if (i > 1) message += ' ';
        message += arg_text(lua, i, text_limit);
    }
    // The script's text is passed as an argument, never as the format, so braces in it have no
    // effect.
    log_to(logger_of(state), level, "{}", log::printable(message, text_limit));
    return 0;
}

int lua_deprecated(lua_State* lua) {
    auto& state = state_of(lua);
    const auto& entry = *static_cast<const Deprecation*>(lua_touserdata(lua, lua_upvalueindex(4)));
    // insert reports whether the name is new, so each deprecated name is logged and counted once
    // per mod, however often it is called.
    if (state.warned.insert("deprecated:" + std::string(entry.name)).second) {
        ++state.deprecation_warnings;
        log_to(logger_of(state), log::Level::warn,
               "mod '{}' (declares API {}.{}) uses '{}', deprecated in API {}.{}: use '{}'", state.info.id, api_major,
               state.declared_revision, entry.name, api_major, entry.since, entry.replacement);
    }
    // The count is taken before the replacement is pushed. Moving the replacement below the
    // arguments gives the layout lua_call expects. The call removes all of it and leaves only the
    // results, so the stack height is the number of results.
    const int count = lua_gettop(lua);
    lua_pushvalue(lua, lua_upvalueindex(3));
    lua_insert(lua, 1);
    lua_call(lua, count, LUA_MULTRET);
    return lua_gettop(lua);
}

/// Pushes the value at the dotted path below the table at `index`; nil where a step is no table.
void push_path(lua_State* lua, int index, std::string_view path) {
    // Exactly one value is on top after each step. For "log.info" the copy of `vlm` is replaced by
    // its `log` table and that by the function. Once a step gives nil, the remaining steps keep it
    // nil.
    lua_pushvalue(lua, index);
    while (true) {
        const auto dot = path.find('.');
        const std::string step(path.substr(0, dot));
        if (lua_type(lua, -1) == LUA_TTABLE)
            lua_getfield(lua, -1, step.c_str());
        else
            lua_pushnil(lua);
        lua_remove(lua, -2);
        if (dot == std::string_view::npos) return;
        path.remove_prefix(dot + 1);
    }
}

void bind_deprecations(const ApiTable& vlm) {
    lua_State* lua = vlm.lua();
    auto& state = vlm.state();
    for (const auto& entry : state.api.deprecations) {
        // A forwarder exists only if this program's revision already deprecates the name and the
        // mod declares an older one. With a provided revision of 2 and an entry since 2, a mod
        // declaring 1 gets the old name and a mod declaring 2 does not. A mod that declares
        // nothing counts as current and gets none.
        if (state.api.revision < entry.since || state.declared_revision >= entry.since) continue;
        if (!entry.name.starts_with("vlm.") || !entry.replacement.starts_with("vlm."))
            throw std::logic_error(
                fmt::format("deprecation '{}' -> '{}': names must start with vlm.", entry.name, entry.replacement));
        const int top = lua_gettop(lua);
        // The replacement has to be bound already. It may itself be a forwarder, provided that one
        // comes earlier in the list.
        push_path(lua, vlm.index(), entry.replacement.substr(4));
        if (lua_type(lua, -1) != LUA_TFUNCTION)
            throw std::logic_error(
                fmt::format("deprecation '{}': replacement '{}' is not bound", entry.name, entry.replacement));
        const int replacement = lua_gettop(lua);
        ApiTable table = vlm;
        std::string_view path = entry.name.substr(4);
        // Walks to the table that holds the last step, creating tables on the way where the old
        // path no longer exists.
        for (auto dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
            table = table.table(std::string(path.substr(0, dot)).c_str());
            path.remove_prefix(dot + 1);
        }
        push_api_function(lua, state, lua_deprecated, [&] {
            lua_pushvalue(lua, replacement);
            // The closure keeps the address of the entry, so the deprecation list must live as
            // long as the Lua state.
            lua_pushlightuserdata(lua, const_cast<Deprecation*>(&entry));
            return 2;
        });
        lua_setfield(lua, table.index(), std::string(path).c_str());
        // Drops the replacement and every sub-table that table() left on the stack.
        lua_settop(lua, top);
    }
}

void bind_common(const ApiTable& vlm) {
    lua_State* lua = vlm.lua();
    const auto& state = vlm.state();
    vlm.set_integer("API_MAJOR", api_major);
    // This is the revision the program provides, not the one the mod declares, so a script can
    // test for newer functions.
    vlm.set_integer("API_REVISION", state.api.revision);
    vlm.set_function("on", lua_on);
    const ApiTable mod = vlm.table("mod");
    mod.set_string("id", state.info.id);
    mod.set_string("version", state.info.version);
    const ApiTable settings = mod.table("settings");
    for (const auto& [id, value] : state.info.settings) {
        if (const auto* flag = std::get_if<bool>(&value))
            lua_pushboolean(lua, *flag);
        else if (const auto* number = std::get_if<std::int64_t>(&value))
            lua_pushinteger(lua, *number);
        else
            lua_pushlstring(lua, std::get<std::string>(value).data(), std::get<std::string>(value).size());
        lua_setfield(lua, settings.index(), id.c_str());
    }
    vlm.set_function("text", lua_text);
    const ApiTable log_table = vlm.table("log");
    constexpr std::pair<const char*, log::Level> levels[] = {
        {"trace", log::Level::trace}, {"debug", log::Level::debug}, {"info", log::Level::info},
        {"warn", log::Level::warn},   {"error", log::Level::error},
    };
    for (const auto& level : levels) {
        push_api_function(lua, vlm.state(), lua_log, [&] {
            lua_pushinteger(lua, static_cast<lua_Integer>(level.second));
            return 1;
        });
        lua_setfield(lua, log_table.index(), level.first);
    }
    bind_read_api(vlm);
}

// Appends the full names below the table at `table`, which must be an absolute index because the
// walk pushes values. The depth bound also ends the walk if a script has linked tables into a
// cycle.
void collect_names(lua_State* lua, int table, const std::string& prefix, std::vector<std::string>& out, int depth) {
    std::vector<std::string> keys;
    lua_pushnil(lua);
    while (lua_next(lua, table) != 0) {
        // Drops the value and keeps the key, which lua_next needs for its next step.
        lua_pop(lua, 1);
        // Must come before lua_tolstring, which would turn a number key into a string in place and
        // confuse lua_next.
        if (lua_type(lua, -1) != LUA_TSTRING) continue;
        std::size_t length = 0;
        const char* key = lua_tolstring(lua, -1, &length);
        keys.emplace_back(key, length);
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys) {
        const std::string name = prefix + "." + key;
        if (name == "vlm.commands") {
            out.push_back("vlm.commands.<name>");
            continue;
        }
        lua_pushlstring(lua, key.data(), key.size());
        // The raw read keeps a script's metamethods from running. Settings and storage are listed
        // by their own name because their contents belong to the mod, not to the API. A table at
        // the depth bound is also listed by name instead of being walked.
        const bool walk = lua_rawget(lua, table) == LUA_TTABLE && name != "vlm.mod.settings" && name != "vlm.storage" &&
                          depth < depth_listed_whole;
        if (walk)
            collect_names(lua, lua_gettop(lua), name, out, depth + 1);
        else
            out.push_back(name);
        lua_pop(lua, 1);
    }
}

} // namespace

// Numbers are accepted as Lua's own string functions do; lua_tolstring then converts the stack
// slot in place. The returned view points into Lua's string, so it is valid only while that value
// stays on the stack.
std::string_view string_argument(lua_State* lua, int index, std::string_view function, std::string_view what) {
    const int type = lua_type(lua, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        throw std::invalid_argument(
            fmt::format("{}: {} must be a string, got {}", function, what, luaL_typename(lua, index)));
    std::size_t length = 0;
    const char* text = lua_tolstring(lua, index, &length);
    return {text, length};
}

bool ModState::has_named_handler(std::string_view name) const {
    return registered_names.find(name) != registered_names.end();
}

// The index is made absolute so that later pushes do not shift it; the table must stay in that
// slot while the object is used.
ApiTable::ApiTable(lua_State* lua, int index, ModState& state)
    : lua_(lua), index_(lua_absindex(lua, index)), state_(&state) {}

// Returns the sub-table `name`, replacing a missing or non-table value by a new table. The
// sub-table stays on the stack, since the result refers to its slot, so the caller has to restore
// the stack height when that matters.
ApiTable ApiTable::table(const char* name) const {
    if (lua_getfield(lua_, index_, name) != LUA_TTABLE) {
        lua_pop(lua_, 1);
        lua_newtable(lua_);
        lua_pushvalue(lua_, -1);
        lua_setfield(lua_, index_, name);
    }
    return ApiTable(lua_, lua_gettop(lua_), *state_);
}

void ApiTable::set_function(const char* name, NativeFunction function) const {
    push_api_function(lua_, *state_, function, [] { return 0; });
    lua_setfield(lua_, index_, name);
}

// The text becomes upvalue 3, where bound_text reads it, so one native function can serve several
// names.
void ApiTable::set_function(const char* name, NativeFunction function, std::string_view text) const {
    push_api_function(lua_, *state_, function, [&] {
        lua_pushlstring(lua_, text.data(), text.size());
        return 1;
    });
    lua_setfield(lua_, index_, name);
}

void ApiTable::set_integer(const char* name, std::int64_t value) const {
    lua_pushinteger(lua_, value);
    lua_setfield(lua_, index_, name);
}

void ApiTable::set_string(const char* name, std::string_view text) const {
    lua_pushlstring(lua_, text.data(), text.size());
    lua_setfield(lua_, index_, name);
}

// Valid only inside a function that runs through api_trampoline, since upvalue 1 means something
// else elsewhere.
ModState& state_of(lua_State* lua) {
    return *static_cast<ModState*>(lua_touserdata(lua, lua_upvalueindex(1)));
}

std::string_view bound_text(lua_State* lua) {
    std::size_t length = 0;
    const char* text = lua_tolstring(lua, lua_upvalueindex(3), &length);
    // A function bound without a text has no upvalue 3; lua_tolstring then gives null and the
    // result is empty.
    return text ? std::string_view(text, length) : std::string_view();
}

// bind_common does not bind this one, so `vlm.filter` exists only where a context's binder adds
// it.
int lua_filter(lua_State* lua) {
    register_hook(lua, state_of(lua), 1, 2, true);
    return 0;
}

// Returns the refusal, or an empty text when the mod may load. With 1.0 provided, a mod declaring
// 1.0 or nothing passes, while 1.1 and 2.0 are refused.
std::string check_api_version(const ModInfo& info, std::uint32_t provided_revision) {
    if (!info.api_version) return {};
    const auto& declared = *info.api_version;
    if (declared.major == static_cast<std::uint32_t>(api_major) && declared.revision <= provided_revision) return {};
    return fmt::format("mod '{}' needs Lua API {}.{}, this Velmora provides {}.{}", info.id, declared.major,
                       declared.revision, api_major, provided_revision);
}

CallResult bind_mod(ModState& state, Limits limits, const ContextBinder& binder) {
    const std::string refusal = check_api_version(state.info, state.api.revision);
    if (!refusal.empty()) {
        VLM_LOG("mods", error, "{}; the mod is not loaded", refusal);
        return CallResult{CallStatus::error, refusal, {}, 0};
    }
    // Has to be set before bind_deprecations, which compares it with each entry.
    state.declared_revision = state.info.api_version ? state.info.api_version->revision : state.api.revision;
    SandboxConfig config;
    config.mod_id = state.info.id;
    config.version = state.info.version;
    config.context = state.context;
    config.limits = limits;
    // The lookup is copied, not moved, because run_main still reads the main script through it.
    config.module_loader = state.info.script_lookup;
    try {
        state.sandbox = std::make_unique<Sandbox>(std::move(config));
    } catch (const std::exception& e) {
        VLM_LOG("mods", error, "mod '{}': {}", state.info.id, log::printable(e.what(), 4096));
        return CallResult{CallStatus::error, e.what(), {}, 0};
    }
    state.on_handlers = state.filter_handlers = state.vlm_table = no_reference;
    return state.sandbox->protect("<api>", [&state, &binder](lua_State* lua) {
        lua_newtable(lua);
        state.on_handlers = luaL_ref(lua, LUA_REGISTRYINDEX);
        lua_newtable(lua);
        state.filter_handlers = luaL_ref(lua, LUA_REGISTRYINDEX);
        lua_newtable(lua);
        lua_pushvalue(lua, -1);
        lua_setglobal(lua, "vlm");
        const ApiTable vlm(lua, lua_gettop(lua), state);
        bind_common(vlm);
        if (binder) binder(vlm);
        // Comes last because a replacement may be a function that the context's binder has just
        // added.
        bind_deprecations(vlm);
        lua_pushvalue(lua, vlm.index());
        // A reference of its own lets bound_names find the table even after a script has assigned
        // something else to the global `vlm`.
        state.vlm_table = luaL_ref(lua, LUA_REGISTRYINDEX);
    });
}

CallResult run_main(ModState& state, std::string_view script) {
    std::optional<std::string> source;
    // Without a sandbox or a lookup the source stays empty, which is reported like a missing
    // script.
    if (state.sandbox && state.info.script_lookup) source = state.info.script_lookup(script);
    if (!source) {
        const std::string message = fmt::format("mod '{}': main script '{}' not found", state.info.id, script);
        VLM_LOG("mods", error, "{}", message);
        return CallResult{CallStatus::error, message, {}, 0};
    }
    // Opens the window for registration. A script error comes back as a result and not as an
    // exception, so the flag is cleared after a failed run too.
    state.main_running = true;
    const CallResult result = state.sandbox->run(script, *source);
    state.main_running = false;
    if (result.status != CallStatus::ok)
        VLM_LOG("mods", error, "mod '{}': main script '{}' failed: {}; the mod is not loaded", state.info.id, script,
                log::printable(result.message, 4096));
    return result;
}

// A missing text is no error: the key itself is returned in brackets, so the gap shows up in the
// game. A key of 70 bytes is not looked up and comes back as its first 64 bytes in brackets.
std::string resolve_text(ModState& state, std::string_view key, std::span<const std::string> args) {
    const std::string_view cut = key.substr(0, key_limit);
    if (state.info.text_lookup && key.size() <= key_limit)
        if (const auto text = state.info.text_lookup(key)) return substitute_args(*text, args);
    // The size is tested first, so a full set neither grows nor logs.
    if (state.warned.size() < warned_limit && state.warned.insert("text:" + std::string(cut)).second)
        log_to(logger_of(state), log::Level::warn, "mod '{}': no text '{}' in its texts/<lang>.json (\"mod\" member)",
               state.info.id, log::printable(cut, 1024));
    return "[" + std::string(cut) + "]";
}

std::vector<std::string> bound_names(ModState& state) {
    std::vector<std::string> names;
    if (!state.sandbox) return names;
    state.sandbox->protect("<bound-api>", [&](lua_State* lua) {
        if (lua_rawgeti(lua, LUA_REGISTRYINDEX, state.vlm_table) == LUA_TTABLE)
            collect_names(lua, lua_gettop(lua), "vlm", names, 0);
    });
    // collect_names sorts keys within each table, which is not the order of full names: key "a"
    // sorts before "a-b", but "vlm.a-b" sorts before "vlm.a.b".
    std::sort(names.begin(), names.end());
    return names;
}

// Checks one registration and appends the function to its hook's list. Event and filter hooks set
// their bit in hook_mask, ui and lifecycle hooks go into registered_names, and mod events do both,
// because all of them share the single mod_event bit and only the name tells them apart.
void register_hook(lua_State* lua, ModState& state, int name_index, int function_index, bool filter) {
    const std::string_view op = filter ? "vlm.filter" : "vlm.on";
    const int name_type = lua_type(lua, name_index);
    const bool has_name = name_type == LUA_TSTRING || name_type == LUA_TNUMBER;
    std::string_view hook;
    if (has_name) hook = string_argument(lua, name_index, op, "the hook name");
    // The window and the function are checked before the name, whatever its type; a name that is
    // no string is shown by its type.
    const std::string shown = has_name ? fmt::format("'{}'", hook) : std::string(luaL_typename(lua, name_index));
    if (!state.main_running)
        throw std::runtime_error(
            fmt::format("{}({}): hooks can only be registered while the main script runs", op, shown));
    if (lua_type(lua, function_index) != LUA_TFUNCTION)
        throw std::invalid_argument(fmt::format("{}({}): the second argument must be a function", op, shown));
    // Called only to throw its message about the wrong type.
    if (!has_name) string_argument(lua, name_index, op, "the hook name");
    const sim::HookInfo* row = sim::hook_id_from_name(hook);
    std::uint64_t bit = 0;
    bool named = false;
    if (state.context == ScriptContext::ui) {
        if (!named_hook_of(hook, Contexts::ui))
            throw std::invalid_argument(fmt::format(
                "{}: '{}' is not a ui hook (ui.screen_opened, ui.window_opened, ui.message_shown)", op, hook));
        named = true;
    } else if (filter) {
        if (!row || row->kind != sim::HookKind::filter)
            throw std::invalid_argument(fmt::format("{}: '{}' is not a filter hook", op, hook));
        bit = hook_bit(row->id);
    } else if (named_hook_of(hook, Contexts::sim)) {
        named = true;
    } else if (row) {
        // The catalogue's mod_event row stands for all mod events, so it cannot be registered
        // under its own name; scripts use the dotted event name instead.
        if (row->kind != sim::HookKind::event || row->id == sim::HookId::mod_event)
            throw std::invalid_argument(
                fmt::format("{}: '{}' is not an event hook (filters use vlm.filter)", op, hook));
        bit = hook_bit(row->id);
    } else if (mod_event_name(hook)) {
        named = true;
        bit = hook_bit(sim::HookId::mod_event);
    } else {
        throw std::invalid_argument(
            fmt::format("{}: unknown hook '{}' (mod events are named '<mod_id>.<name>')", op, hook));
    }
    // Made absolute before the pushes below, which would shift a relative index.
    const int function = lua_absindex(lua, function_index);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, filter ? state.filter_handlers : state.on_handlers);
    const int handlers = lua_gettop(lua);
    lua_pushlstring(lua, hook.data(), hook.size());
    // The first handler of a hook creates its list. The second push of the new table is used up by
    // lua_rawset, so the list is on top in both cases.
    if (lua_rawget(lua, handlers) != LUA_TTABLE) {
        lua_pop(lua, 1);
        lua_newtable(lua);
        lua_pushlstring(lua, hook.data(), hook.size());
        lua_pushvalue(lua, -2);
        lua_rawset(lua, handlers);
    }
    lua_pushvalue(lua, function);
    // Appends at length plus one, which keeps registration order; a function registered twice is
    // stored twice.
    lua_rawseti(lua, -2, static_cast<lua_Integer>(lua_rawlen(lua, -2)) + 1);
    lua_settop(lua, handlers - 1);
    // Reached only after the handler is stored, so a refused registration leaves both records
    // unchanged.
    state.hook_mask |= bit;
    if (named) state.registered_names.emplace(hook);
}

// On true the hook's list is left on top of the stack for the caller to pop; on false the stack is
// as it was before.
bool handler_list(lua_State* lua, int reference, std::string_view hook) {
    if (lua_rawgeti(lua, LUA_REGISTRYINDEX, reference) != LUA_TTABLE) {
        lua_pop(lua, 1);
        return false;
    }
    lua_pushlstring(lua, hook.data(), hook.size());
    if (lua_rawget(lua, -2) != LUA_TTABLE) {
        lua_pop(lua, 2);
        return false;
    }
    lua_remove(lua, -2);
    return true;
}

// Accepts an integer or a float with an integral value, so 3.0 gives 3, while 2.5 and the string
// "3" are refused. Both bounds are inclusive.
std::int64_t integer_in_range(lua_State* lua, int index, std::int64_t lo, std::int64_t hi,
                              std::string_view description) {
    index = lua_absindex(lua, index);
    std::int64_t value = 0;
    if (lua_isinteger(lua, index)) {
        value = lua_tointeger(lua, index);
    } else if (lua_type(lua, index) == LUA_TNUMBER) {
        const double number = lua_tonumber(lua, index);
        // 2^63 is exact as a double, whereas the largest 64-bit integer would round up to it.
        // Hence the upper test uses >=, which keeps the cast below within range.
        constexpr double two_63 = 9223372036854775808.0;
        if (!std::isfinite(number) || number != std::floor(number) || number < -two_63 || number >= two_63)
            throw std::invalid_argument(
                fmt::format("{} must be an integer, got {}", description, arg_text(lua, index, text_limit)));
        value = static_cast<std::int64_t>(number);
    } else {
        throw std::invalid_argument(
            fmt::format("{} must be an integer, got {}", description, luaL_typename(lua, index)));
    }
    if (value < lo || value > hi)
        throw std::out_of_range(fmt::format("{} {} out of range [{}, {}]", description, value, lo, hi));
    return value;
}

std::string arg_text(lua_State* lua, int index, std::size_t limit) {
    std::size_t length = 0;
    // Honours __tostring, so this can run script code and raise a Lua error. It also pushes the
    // text, which is copied before the pop because Lua may free it afterwards.
    const char* text = luaL_tolstring(lua, lua_absindex(lua, index), &length);
    std::string out(text, std::min(length, limit));
    lua_pop(lua, 1);
    return out;
}

} // namespace vlm::scripting::detail
