/*
 * Opens the Lua libraries a mod script gets, cuts them down to lists of allowed names and puts
 * wrappers around functions that need a check or a charge. A wrapper is a C closure with the
 * original function in upvalue 1: it inspects its arguments, usually calls charge_instructions for
 * work that grows with them, and then passes the untouched call on through call_wrapped.
 * Per-sandbox settings such as the context, the limits, the print sink and the module loader come
 * from impl_of(lua). allowed_libraries builds all this in a fixed order: open, prune, wrap, and
 * last freeze the names that Lua uses in its messages.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <lvlm.h>

#include "sandbox_impl.hpp"

namespace vlm::scripting {
namespace {

constexpr std::size_t guarded_error_limit = 255;
constexpr std::size_t print_limit = 4096;
constexpr std::size_t module_name_limit = 128;
// A module of 1,000 bytes is charged 4,000 instructions each time it is compiled.
constexpr std::size_t module_charge_per_byte = 4;

// clang-format off
constexpr std::array<std::string_view, 25> global_names = {
    "assert", "error", "ipairs", "next", "pairs", "pcall", "xpcall", "select", "type", "tostring",
    "tonumber", "rawequal", "rawget", "rawset", "rawlen", "getmetatable", "setmetatable", "print", "_G",
    "_VERSION", "string", "table", "utf8", "coroutine", "math",
};
// keep_only removes whatever is not listed, so string.dump is gone in each context.
constexpr std::array<std::string_view, 16> string_names = {
    "byte", "char", "find", "format", "gmatch", "gsub", "len", "lower", "match", "rep", "reverse", "sub",
    "upper", "pack", "packsize", "unpack",
};
constexpr std::array<std::string_view, 14> sim_math_names = {
    "abs", "max", "min", "tointeger", "type", "ult", "maxinteger", "mininteger", "floor", "ceil", "fmod",
    "huge", "pi", "sqrt",
};
// clang-format on

/// Runs a library function; a standard exception inside becomes a Lua error of the caller.
template <lua_CFunction function>
int guarded(lua_State* lua) {
    // The target is a template argument, so it takes up no upvalue. It runs in the same Lua call
    // as the closure, which is why lua_upvalueindex(1) inside it still finds the wrapped original.
    return raise_exceptions_in_lua<guarded_error_limit>(lua, [lua] { return function(lua); });
}

/// Calls upvalue 1 with all arguments as a Lua call; returns the number of results.
int call_upvalue(lua_State* lua) {
    // The count is taken before the function is pushed. Inserting the function at index 1 puts it
    // below its arguments, as lua_call expects, and afterwards the stack holds nothing but the
    // results, so the top is their number.
    const int count = lua_gettop(lua);
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, count, LUA_MULTRET);
    return lua_gettop(lua);
}

/// Runs the wrapped library function. One without upvalues of its own runs in the wrapper's
/// call: Lua then names the function and the script's line in its messages exactly as for the
/// plain function ("main.lua:1: bad argument #1 to 'find' ..."), a yield inside it (in xpcall)
/// resumes, and an error unwinds fewer frames.
int call_wrapped(lua_State* lua) {
    const int wrapped = lua_upvalueindex(1);
    if (const lua_CFunction function = lua_tocfunction(lua, wrapped); function) {
        // lua_getupvalue pushes nothing when there is no upvalue, so the direct call starts with
        // the script's own arguments on the stack. A function that has upvalues can't be called
        // this way: its lua_upvalueindex would refer to the wrapper's upvalues instead of its own.
        if (!lua_getupvalue(lua, wrapped, 1)) return function(lua);
        lua_pop(lua, 1);
    }
    return call_upvalue(lua);
}

// Expects the library table on top of the stack and leaves it there. The present value of the
// field becomes upvalue 1 of the new closure, so the field must already hold a function: a missing
// name would capture nil and still leave a callable entry behind. Wrapping a field twice nests the
// wrappers.
void wrap_field(lua_State* lua, const char* name, lua_CFunction function) {
    lua_getfield(lua, -1, name);
    lua_pushcclosure(lua, function, 1);
    lua_setfield(lua, -2, name);
}

template <std::size_t n>
void keep_only(lua_State* lua, const std::array<std::string_view, n>& names) {
    // Names are copied out and removed after the walk, so no pointer into a Lua string is kept and
    // the table doesn't change while lua_next goes over it.
    std::vector<std::string> removed;
    lua_pushnil(lua);
    while (lua_next(lua, -2) != 0) {
        lua_pop(lua, 1);
        // This test has to come before lua_tolstring, which would turn a numeric key into a string
        // in place and make the following lua_next fail to find it. Entries with other key types
        // stay in the table.
        if (lua_type(lua, -1) != LUA_TSTRING) continue;
        std::size_t length = 0;
        const char* key = lua_tolstring(lua, -1, &length);
        if (std::find(names.begin(), names.end(), std::string_view(key, length)) == names.end())
            removed.emplace_back(key, length);
    }
    for (const auto& key : removed) {
        lua_pushnil(lua);
        lua_setfield(lua, -2, key.c_str());
    }
}

/// Lua names a library function in a message or a traceback by searching every loaded library
/// for it. The sandbox's loaded libraries become copies of their functions as they are now, out
/// of the scripts' reach, so that this search stays as short as it is here whatever a script
/// adds to `_G` or `string`.
void freeze_loaded_names(lua_State* lua) {
    lua_getfield(lua, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(lua);
    lua_newtable(lua);
    const int frozen = lua_gettop(lua);
    lua_pushnil(lua);
    while (lua_next(lua, loaded) != 0) {
        if (lua_type(lua, -2) == LUA_TSTRING && lua_type(lua, -1) == LUA_TTABLE) {
            const int library = lua_gettop(lua);
            // The copy sits at library + 1; the key and value of the inner walk lie above it.
            lua_newtable(lua);
            lua_pushnil(lua);
            while (lua_next(lua, library) != 0) {
                if (lua_type(lua, -2) == LUA_TSTRING && lua_type(lua, -1) == LUA_TFUNCTION) {
                    // The key is needed twice, by lua_rawset and by the next lua_next. Sliding a
                    // copy under the value turns "key, value" into "key, key, value"; lua_rawset
                    // takes the upper two and the first key remains.
                    lua_pushvalue(lua, -2);
                    lua_insert(lua, -2);
                    lua_rawset(lua, library + 1);
                } else {
                    lua_pop(lua, 1);
                }
            }
            // library - 1 is the outer key, the library's name. After the copy is stored under it,
            // the stack is back to that key and the library, and the pop below leaves the key for
            // lua_next.
            lua_pushvalue(lua, library - 1);
            lua_insert(lua, -2);
            lua_rawset(lua, frozen);
        }
        lua_pop(lua, 1);
    }
    lua_setfield(lua, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pop(lua, 1);
}

void open_library(lua_State* lua, const char* name, lua_CFunction open) {
    // The last argument also sets the library as a global, which is where scripts and
    // allowed_libraries find it.
    luaL_requiref(lua, name, open, 1);
    lua_pop(lua, 1);
}

// Values other than tables answer nil. The metatable shared by all strings is therefore not handed
// to a script, which could otherwise change it for every string in the state. A call without an
// argument is still an error, as in plain Lua.
int sandbox_getmetatable(lua_State* lua) {
    luaL_checkany(lua, 1);
    if (lua_type(lua, 1) != LUA_TTABLE) {
        lua_pushnil(lua);
        return 1;
    }
    return call_wrapped(lua);
}

// The keys are read raw, so a metatable of the metatable can't hide them, and false counts as
// present because only nil means absent. Lua marks an object for finalization when a metatable
// that already has __gc is set, so __gc must be looked for before the original runs. A second
// argument that is no table goes to the original, which reports it.
int sandbox_setmetatable(lua_State* lua) {
    if (lua_type(lua, 2) == LUA_TTABLE) {
        for (const char* key : {"__gc", "__mode"}) {
            lua_pushstring(lua, key);
            const bool present = lua_rawget(lua, 2) != LUA_TNIL;
            lua_pop(lua, 1);
            if (present) return luaL_error(lua, "setmetatable: '%s' is not allowed in mod scripts", key);
        }
    }
    return call_wrapped(lua);
}

// Returning all arguments as results hands the error value on unchanged. Otherwise the mod's own
// handler, held in upvalue 1, gets it.
int handler_guard(lua_State* lua) {
    // A mod's handler never runs while the sandbox aborts the call.
    if (impl_of(lua).failure != Failure::none) return lua_gettop(lua);
    return call_upvalue(lua);
}

// Swaps the handler in slot 2 for a handler_guard closure around it and then runs Lua's xpcall
// with the other arguments as they were.
int sandbox_xpcall(lua_State* lua) {
    luaL_checkany(lua, 2);
    lua_pushvalue(lua, 2);
    lua_pushcclosure(lua, handler_guard, 1);
    lua_replace(lua, 2);
    return call_wrapped(lua);
}

int sandbox_print(lua_State* lua) {
    const auto& impl = impl_of(lua);
    // The log shows the first 4,096 bytes and the length: the rest is only counted, since the
    // text of a print of many long strings would lie outside the mod's memory cap (a million
    // arguments of a megabyte each).
    const std::size_t kept = impl.config.print_sink ? std::numeric_limits<std::size_t>::max() : print_limit + 4;
    const int count = lua_gettop(lua);
    std::string text;
    std::uint64_t total = 0;
    for (int i = 1; i <= count; ++i) {
        std::size_t length = 0;
        // luaL_tolstring pushes its result and may run a __tostring of the script. The pop at the
        // end of each round keeps the stack from growing with the number of arguments.
        const char* part = luaL_tolstring(lua, i, &length);
        if (i > 1) {
            ++total;
            if (text.size() < kept) text += '\t';
        }
        total += length;
        if (text.size() < kept) text.append(part, std::min(length, kept - text.size()));
        lua_pop(lua, 1);
    }
    // A sink receives the whole text, since kept is then the largest size_t.
    if (impl.config.print_sink) {
        impl.config.print_sink(text);
        return 0;
    }
    std::string shown = log::printable(text, print_limit);
    // Here text was cut at 4,100 bytes, so the suffix in shown names that size. For a print of
    // 10,000 bytes "...(4100 bytes)" is taken off and "...(10000 bytes)" put in its place.
    if (total > text.size()) {
        shown.resize(shown.size() - fmt::formatted_size("...({} bytes)", text.size()));
        fmt::format_to(std::back_inserter(shown), "...({} bytes)", total);
    }
    log_to(*impl.logger, log::Level::info, "print: {}", shown);
    return 0;
}

// Only the address matters: as a light userdata it marks a module whose chunk is still running.
// Lua scripts have no means of creating a light userdata themselves, so a module's result isn't
// mistaken for it.
const char loaded_sentinel_object = 0;
void* loaded_sentinel() {
    return const_cast<char*>(&loaded_sentinel_object);
}

// Dots later become directory separators, so a dot at either end or two in a row would give an
// empty path segment. Slashes and backslashes fall outside the accepted characters.
bool valid_module_name(std::string_view name) {
    if (name.empty() || name.size() > module_name_limit || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

int sandbox_require(lua_State* lua) {
    std::size_t length = 0;
    const char* raw = luaL_checklstring(lua, 1, &length);
    const std::string name(raw, length);
    if (!valid_module_name(name))
        return luaL_error(lua, "require: invalid module name '%s' (letters, digits, '_' and '.' only)", name.c_str());
    // Drops extra arguments, so that the name is at index 1 and the top is known for the rest of
    // the function.
    lua_settop(lua, 1);
    // Upvalue 1 is a table private to require. For each module name it holds the module's result,
    // the sentinel while the chunk runs, or nothing.
    const int loaded = lua_upvalueindex(1);
    lua_pushvalue(lua, 1);
    if (lua_rawget(lua, loaded) != LUA_TNIL) {
        if (lua_touserdata(lua, -1) == loaded_sentinel())
            return luaL_error(lua, "require: module '%s' requires itself (cycle)", name.c_str());
        return 1;
    }
    lua_pop(lua, 1);
    // The name "ai.combat" becomes "scripts/ai/combat.lua".
    std::string path = name;
    std::replace(path.begin(), path.end(), '.', '/');
    path = "scripts/" + path + ".lua";
    const auto& impl = impl_of(lua);
    std::optional<std::string> text;
    if (impl.config.module_loader) text = impl.config.module_loader(path);
    if (!text)
        return luaL_error(lua, "require: module '%s' not found (no file %s in this mod)", name.c_str(), path.c_str());
    // Compiling is work that the count does not see, and a module that fails is compiled again
    // by every later require: charge it by its size, at about what compiling a byte costs.
    charge_instructions(lua, text->size() * module_charge_per_byte);
    // The sentinel goes in before the chunk runs, so a module that requires itself, directly or
    // through another one, meets it and gets the cycle error. It goes in after the lookup, so a
    // "not found" error leaves no sentinel behind.
    lua_pushvalue(lua, 1);
    lua_pushlightuserdata(lua, loaded_sentinel());
    lua_rawset(lua, loaded);
    // The leading "=" makes Lua show the path as it stands in messages, without the [string "..."]
    // form.
    const std::string chunk_name = "=" + path;
    // Mode "t" accepts source text only; a precompiled chunk is refused with an error status.
    int status = luaL_loadbufferx(lua, text->data(), text->size(), chunk_name.c_str(), "t");
    if (status == LUA_OK) {
        // The module name is the chunk's only argument, and exactly one result is kept, nil if the
        // chunk returns nothing.
        lua_pushvalue(lua, 1);
        status = lua_pcall(lua, 1, 1, 0);
    }
    // Clears the sentinel, otherwise the next require of this name would report a cycle instead of
    // trying again. lua_rawset consumes the key and the nil, which leaves the error value on top
    // for lua_error to pass on.
    if (status != LUA_OK) {
        lua_pushvalue(lua, 1);
        lua_pushnil(lua);
        lua_rawset(lua, loaded);
        return lua_error(lua);
    }
    // A nil can't be stored in a table, so without this change to true the chunk would run again
    // on every require. A result of false is stored and returned as it is.
    if (lua_isnil(lua, -1)) {
        lua_pop(lua, 1);
        lua_pushboolean(lua, 1);
    }
    lua_pushvalue(lua, 1);
    lua_pushvalue(lua, -2);
    lua_rawset(lua, loaded);
    return 1;
}

// A missing argument is not a number and yields false, which leaves its report to the library
// function.
bool non_finite(lua_State* lua, int index) {
    return lua_type(lua, index) == LUA_TNUMBER && !lua_isinteger(lua, index) &&
           !std::isfinite(lua_tonumber(lua, index));
}

/// In the sim context a format may neither show an address nor format a non-finite float.
int sim_string_format(lua_State* lua) {
    std::size_t length = 0;
    const char* format = luaL_checklstring(lua, 1, &length);
    const std::string_view text(format, length);
    // Follows which argument each conversion takes. In "%d%%%5.2f", %d takes argument 2, %% takes
    // none, and for the last one "5.2" is skipped, so that f tests argument 3. A format that ends
    // inside a conversion stops the scan and is left to Lua's own check.
    int argument = 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (++i >= text.size()) break;
        if (text[i] == '%') continue;
        while (i < text.size() && std::string_view("-+ #0123456789.").find(text[i]) != std::string_view::npos)
            ++i;
        if (i >= text.size()) break;
        const char conversion = text[i];
        if (conversion == 'p')
            return luaL_error(lua, "string.format: '%%p' shows an address (not allowed in the sim context)");
        if (std::string_view("eEfFgG").find(conversion) != std::string_view::npos && non_finite(lua, argument))
            return luaL_error(lua, "string.format: argument #%d is NaN or infinite (not allowed in the sim context)",
                              argument);
        ++argument;
    }
    return call_wrapped(lua);
}

// ---- charges for library work that grows with its input ----

std::uint64_t string_length(lua_State* lua, int index) {
    std::size_t length = 0;
    if (lua_type(lua, index) == LUA_TSTRING || lua_type(lua, index) == LUA_TNUMBER) lua_tolstring(lua, index, &length);
    return length;
}

/// A position of a string of length n, as Lua's string functions take it.
std::int64_t clamp_position(std::int64_t p, std::int64_t n) {
    // For n = 10, position 99 gives 10, -1 gives 10, -10 gives 1 and -11 gives 0.
    if (p >= 0) return std::min(p, n);
    if (p < -n) return 0; // -p would overflow for the smallest integer
    return n + p + 1;
}

// Counts both ends and treats a start of 0 as 1: 0 to 5 gives 5, and 8 to 10 gives 3. An end
// before the start gives 0.
std::uint64_t count_positions(std::int64_t a, std::int64_t b) {
    const std::int64_t from = a == 0 ? 1 : a;
    return b < from ? 0 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(from) + 1;
}

// Both ends count, so 3 to 7 gives 5. The subtraction is unsigned because b - a would overflow a
// lua_Integer for the smallest integer and 0.
std::uint64_t range_count(lua_Integer a, lua_Integer b) {
    return b < a ? 0 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) + 1;
}

lua_Integer optional_integer(lua_State* lua, int index, lua_Integer fallback) {
    return lua_isnoneornil(lua, index) ? fallback : luaL_checkinteger(lua, index);
}

int charged_rep(lua_State* lua) {
    luaL_checkstring(lua, 1); // checked first, as Lua's own function does
    const std::uint64_t part = string_length(lua, 1);
    const std::uint64_t separator = string_length(lua, 3);
    const lua_Integer count = luaL_checkinteger(lua, 2);
    // Answers directly, which also guarantees that n is at least 1 for the division below.
    // Repeating an empty string a huge number of times would otherwise keep Lua's loop busy
    // without producing a byte.
    if (count <= 0 || part + separator == 0) {
        lua_pushliteral(lua, "");
        return 1;
    }
    // The charge is one instruction per 16 bytes: 1,000 copies of "ab" with the separator "," cost
    // 1,000 * 3 / 16 = 187.
    const auto n = static_cast<std::uint64_t>(count);
    // Past the memory cap the allocator refuses the result; the charge would only overflow.
    if (impl_of(lua).config.limits.memory_cap / n >= part + separator)
        charge_instructions(lua, n * (part + separator) / 16);
    return call_wrapped(lua);
}

// Charges a quarter of the subject and pattern lengths together: 1,000 and 20 bytes cost 255.
int charged_search(lua_State* lua) {
    charge_instructions(lua, (string_length(lua, 1) + string_length(lua, 2)) / 4);
    return call_wrapped(lua);
}

// Serves string.byte and utf8.codepoint, which take the same positions and the same defaults: i is
// 1 and j is i. Each position can become a result, so each costs one instruction; -3 to -1 in a
// string of 10 bytes costs 3.
int charged_bytes(lua_State* lua) {
    const auto n = static_cast<std::int64_t>(string_length(lua, 1));
    const lua_Integer i = optional_integer(lua, 2, 1);
    const lua_Integer j = optional_integer(lua, 3, i);
    charge_instructions(lua, count_positions(clamp_position(i, n), clamp_position(j, n)));
    return call_wrapped(lua);
}

/// Pack formats whose sizes differ between platforms are refused in the sim context.
void check_pack_format(lua_State* lua) {
    std::size_t length = 0;
    const char* format = luaL_checklstring(lua, 1, &length);
    charge_instructions(lua, length);
    if (impl_of(lua).config.context != ScriptContext::sim) return;
    constexpr const char* message =
        "format option '%c'%s differs between platforms (not allowed in the sim context; use sized options such "
        "as i8, I4, !8)";
    for (std::size_t i = 0; i < length; ++i) {
        const char c = format[i];
        // In Lua's pack formats a bare '!' means the platform's own alignment, so a digit must
        // follow: "!8" passes. 'l' and 'L' are the native long and 'T' is size_t. luaL_error
        // doesn't return, so the first match ends the call.
        if (c == '!') {
            if (i + 1 >= length || format[i + 1] < '0' || format[i + 1] > '9')
                luaL_error(lua, message, '!', " without a size");
        } else if (c == 'l' || c == 'L' || c == 'T') {
            luaL_error(lua, message, c, "");
        }
    }
}

int charged_pack(lua_State* lua) {
    check_pack_format(lua);
    return call_wrapped(lua);
}

int charged_unpack(lua_State* lua) {
    check_pack_format(lua);
    std::size_t length = 0;
    const char* format = lua_tolstring(lua, 1, &length);
    // A 'z' item reads up to the next zero byte, so its cost depends on the data and not on the
    // format. The charge covers the bytes from the start position to the end of the string, once
    // however many 'z' items there are. check_pack_format has already made sure that argument 1 is
    // a string.
    if (std::string_view(format, length).find('z') != std::string_view::npos) {
        const auto n = static_cast<std::int64_t>(string_length(lua, 2));
        charge_instructions(lua, count_positions(clamp_position(optional_integer(lua, 3, 1), n), n) / 16);
    }
    return call_wrapped(lua);
}

// The defaults 1 and -1 cover the whole string, so 1,600 bytes cost 100.
int charged_utf8_len(lua_State* lua) {
    const auto n = static_cast<std::int64_t>(string_length(lua, 1));
    charge_instructions(lua, count_positions(clamp_position(optional_integer(lua, 2, 1), n),
                                             clamp_position(optional_integer(lua, 3, -1), n)) /
                                 16);
    return call_wrapped(lua);
}

int charged_utf8_offset(lua_State* lua) {
    const auto n = static_cast<std::int64_t>(string_length(lua, 1));
    const lua_Integer count = luaL_checkinteger(lua, 2);
    // Lua refuses a start before the string at once, so it is charged as its first position.
    const lua_Integer given = optional_integer(lua, 3, count < 0 ? n + 1 : 1);
    // n + 1, just past the end, is a valid start here, but clamp_position stops at n, hence the
    // separate case. A positive count scans from i to the end, any other from i back to the start:
    // 32 bytes with count -1 give i = 33 and a charge of 33 / 16 = 2.
    const lua_Integer i = given > n ? n + 1 : clamp_position(given, n);
    charge_instructions(lua, (count > 0 ? count_positions(i, n) : count_positions(1, i)) / 16);
    return call_wrapped(lua);
}

int charged_codes_step(lua_State* lua) {
    std::size_t length = 0;
    const char* text = lua_tolstring(lua, 1, &length);
    if (text) {
        // Argument 2 is the 1-based position of the previous character, which as a 0-based index
        // is the byte after it. The loop counts the continuation bytes that Lua will skip from
        // there. A valid character has at most three, so ordinary text costs nothing and only runs
        // of 16 or more are charged.
        std::size_t position = static_cast<std::size_t>(std::max<lua_Integer>(lua_tointeger(lua, 2), 0));
        std::uint64_t continuation = 0;
        while (position < length && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
            ++continuation;
            ++position;
        }
        charge_instructions(lua, continuation / 16);
    }
    return call_wrapped(lua);
}

// The scanning happens in the iterator that utf8.codes returns, so that function is wrapped in
// turn and each step of the loop is charged. The original may leave its arguments below the
// results, so the first result is found from the top: one argument and three results put it at
// index 2.
int charged_utf8_codes(lua_State* lua) {
    const int count = call_wrapped(lua);
    const int first = lua_gettop(lua) - count + 1; // the results are the top of the stack
    if (count >= 1 && lua_isfunction(lua, first)) {
        lua_pushvalue(lua, first);
        lua_pushcclosure(lua, guarded<charged_codes_step>, 1);
        lua_replace(lua, first);
    }
    return count;
}

// luaL_len respects a __len metamethod, which is why a negative length is possible and is taken as
// 0.
std::uint64_t table_length(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    const lua_Integer length = luaL_len(lua, 1);
    return length < 0 ? 0 : static_cast<std::uint64_t>(length);
}

int charged_concat(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    const lua_Integer i = optional_integer(lua, 3, 1);
    const lua_Integer j = lua_isnoneornil(lua, 4) ? luaL_len(lua, 1) : luaL_checkinteger(lua, 4);
    charge_instructions(lua, range_count(i, j));
    return call_wrapped(lua);
}

// Has no table check, since Lua's table.unpack makes none either. Each element becomes a result
// and costs one instruction.
int charged_unpack_table(lua_State* lua) {
    const lua_Integer i = optional_integer(lua, 2, 1);
    const lua_Integer j = lua_isnoneornil(lua, 3) ? luaL_len(lua, 1) : luaL_checkinteger(lua, 3);
    charge_instructions(lua, range_count(i, j));
    return call_wrapped(lua);
}

// Arguments 2 and 3 are the first and last source index.
int charged_move(lua_State* lua) {
    charge_instructions(lua, range_count(luaL_checkinteger(lua, 2), luaL_checkinteger(lua, 3)));
    return call_wrapped(lua);
}

// Negative sizes are raised to 0 before the cast, which would otherwise turn them into enormous
// charges.
int charged_create(lua_State* lua) {
    const lua_Integer n = luaL_checkinteger(lua, 1);
    const lua_Integer m = optional_integer(lua, 2, 0);
    charge_instructions(lua, static_cast<std::uint64_t>(std::max<lua_Integer>(n, 0)) +
                                 static_cast<std::uint64_t>(std::max<lua_Integer>(m, 0)));
    return call_wrapped(lua);
}

// Charges the whole length, the cost of shifting every element for position 1, even when the call
// works at the end. Filling an empty table with 1,000 inserts thus costs 0 + 1 + ... + 999 =
// 499,500.
int charged_insert_remove(lua_State* lua) {
    charge_instructions(lua, table_length(lua));
    return call_wrapped(lua);
}

// Charges about n log n: 1,000 elements have a bit width of 10 and cost 10,000. Below 2^58 the bit
// width is at most 58, so the product fits in 64 bits; longer lengths, which __len can claim, get
// the largest charge instead.
int charged_sort(lua_State* lua) {
    const std::uint64_t n = table_length(lua);
    constexpr std::uint64_t sort_limit = std::uint64_t{1} << 58;
    charge_instructions(lua, n >= sort_limit ? std::numeric_limits<std::uint64_t>::max()
                                             : n * static_cast<std::uint64_t>(std::bit_width(n)));
    return call_wrapped(lua);
}

} // namespace

void allowed_libraries(lua_State* lua, const SandboxConfig& config) {
    const bool sim = config.context == ScriptContext::sim;
    open_library(lua, "_G", luaopen_base);
    open_library(lua, "string", luaopen_string);
    open_library(lua, "table", luaopen_table);
    open_library(lua, "utf8", luaopen_utf8);
    open_library(lua, "coroutine", luaopen_coroutine);
    open_library(lua, "math", luaopen_math);

    // The global table stays on the stack until the end, and each library table is pushed above it
    // and popped again. Pruning comes before the additions: require is not in global_names and
    // would be removed by a later keep_only.
    lua_pushglobaltable(lua);
    keep_only(lua, global_names);
    wrap_field(lua, "getmetatable", guarded<sandbox_getmetatable>);
    wrap_field(lua, "setmetatable", guarded<sandbox_setmetatable>);
    wrap_field(lua, "xpcall", sandbox_xpcall);
    lua_pushcfunction(lua, guarded<sandbox_print>);
    lua_setfield(lua, -2, "print");
    // This new table is the module cache that sandbox_require finds in upvalue 1.
    lua_newtable(lua);
    lua_pushcclosure(lua, guarded<sandbox_require>, 1);
    lua_setfield(lua, -2, "require");

    // The string metatable's __index is this same table, so changing its fields also covers method
    // calls such as s:rep(10).
    lua_getfield(lua, -1, "string");
    keep_only(lua, string_names);
    wrap_field(lua, "rep", guarded<charged_rep>);
    for (const char* name : {"find", "match", "gmatch", "gsub"})
        wrap_field(lua, name, guarded<charged_search>);
    wrap_field(lua, "byte", guarded<charged_bytes>);
    wrap_field(lua, "pack", guarded<charged_pack>);
    wrap_field(lua, "packsize", guarded<charged_pack>);
    wrap_field(lua, "unpack", guarded<charged_unpack>);
    if (sim) wrap_field(lua, "format", guarded<sim_string_format>);
    lua_pop(lua, 1);

    lua_getfield(lua, -1, "utf8");
    wrap_field(lua, "len", guarded<charged_utf8_len>);
    wrap_field(lua, "codepoint", guarded<charged_bytes>);
    wrap_field(lua, "offset", guarded<charged_utf8_offset>);
    wrap_field(lua, "codes", guarded<charged_utf8_codes>);
    lua_pop(lua, 1);

    lua_getfield(lua, -1, "table");
    // Lua 5.5's table.create, ours over lua_createtable.
    lua_pushcfunction(lua, guarded<lua_table_create>);
    lua_setfield(lua, -2, "create");
    wrap_field(lua, "concat", guarded<charged_concat>);
    wrap_field(lua, "unpack", guarded<charged_unpack_table>);
    wrap_field(lua, "move", guarded<charged_move>);
    // Wraps the function stored just above, so that assignment must come first.
    wrap_field(lua, "create", guarded<charged_create>);
    wrap_field(lua, "insert", guarded<charged_insert_remove>);
    wrap_field(lua, "remove", guarded<charged_insert_remove>);
    wrap_field(lua, "sort", guarded<charged_sort>);
    lua_pop(lua, 1);

    // Outside the sim context the math library stays complete.
    if (sim) {
        lua_getfield(lua, -1, "math");
        keep_only(lua, sim_math_names);
        lua_pop(lua, 1);
    }
    lua_pop(lua, 1);
    // Must come last: Lua finds a function's name by comparing the function itself, so the copies
    // have to hold the wrappers that scripts really call.
    freeze_loaded_names(lua);
}

} // namespace vlm::scripting
