#include <span>
#include <string>

#include <benchmark/benchmark.h>
#include <lvlm.h>

#include <vlm/scripting/lua_hooks.hpp>

namespace {

// The handler of a typical mod: read the date, book one effect.
constexpr const char* handler = "function(ev) local d = vlm.date() vlm.economy.book('trains', 'income', d.hour) end";

class AcceptingSink : public vlm::sim::EffectSink {
public:
    // Counts the effects and drops them, so no work of applying them enters the timing.
    bool apply(std::string_view, std::span<const vlm::sim::Effect> effects, std::string&) override {
        booked += effects.size();
        return true;
    }
    std::size_t booked = 0;
};

void BM_RunEventHour(benchmark::State& state) {
    vlm::scripting::LuaModHooks hooks;
    vlm::scripting::ModInfo info;
    info.id = "bench";
    const std::string main = std::string("vlm.on('time.hour', ") + handler + ")";
    // Answers every name with the same script, held by reference: `main` must outlive any call of
    // the lookup.
    info.script_lookup = [&](std::string_view) -> std::optional<std::string> { return main; };
    if (hooks.add_mod(info, "main.lua").status != vlm::scripting::CallStatus::ok) state.SkipWithError("add_mod failed");
    vlm::sim::GameState game;
    game.hour = 7;
    const vlm::sim::HookEvent event{vlm::sim::HookId::time_hour, {1, 4, 1, 7}, {}, 0};
    AcceptingSink sink;
    for (auto _ : state)
        hooks.run_event(event, game, sink);
    // One event books one effect, so 1000 iterations must leave 1000 here; a handler that failed
    // early would otherwise pass as a fast one.
    if (sink.booked != static_cast<std::size_t>(state.iterations())) state.SkipWithError("the handler did not book");
}
BENCHMARK(BM_RunEventHour);

// The peer: the same handler called with lua_pcall on a plain state, with C functions in place
// of the API and the event table built the same way.
int plain_date(lua_State* lua) {
    lua_createtable(lua, 0, 7);
    for (const char* field : {"year", "month", "day", "hour", "weekday", "season", "day_type"}) {
        lua_pushinteger(lua, 7);
        lua_setfield(lua, -2, field);
    }
    return 1;
}

// Ignores its arguments and keeps a running count in the closure's upvalue, which starts at 0.
int plain_book(lua_State* lua) {
    lua_pushinteger(lua, lua_tointeger(lua, lua_upvalueindex(1)) + 1);
    lua_replace(lua, lua_upvalueindex(1));
    return 0;
}

void BM_PlainLuaPcall(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    lua_newtable(lua);
    lua_pushcfunction(lua, plain_date);
    lua_setfield(lua, -2, "date");
    lua_newtable(lua);
    lua_pushinteger(lua, 0);
    lua_pushcclosure(lua, plain_book, 1);
    lua_setfield(lua, -2, "book");
    lua_setfield(lua, -2, "economy");
    lua_setglobal(lua, "vlm");
    // With `return` in front, running the chunk leaves the handler function itself on the stack,
    // for luaL_ref to pop and keep.
    const std::string chunk = std::string("return ") + handler;
    if (luaL_loadstring(lua, chunk.c_str()) != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK)
        state.SkipWithError("cannot load the handler");
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
        lua_createtable(lua, 0, 5);
        for (const char* field : {"year", "month", "day", "hour"}) {
            lua_pushinteger(lua, 7);
            lua_setfield(lua, -2, field);
        }
        lua_pushliteral(lua, "time.hour");
        lua_setfield(lua, -2, "hook");
        // Pops the function and its event and asks for no results, so a successful call leaves the
        // stack as the iteration found it.
        if (lua_pcall(lua, 1, 0, 0) != LUA_OK) state.SkipWithError("the handler failed");
    }
    lua_close(lua);
}
BENCHMARK(BM_PlainLuaPcall);

} // namespace

BENCHMARK_MAIN();
