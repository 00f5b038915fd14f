/*
 * Runs small Lua chunks in bare interpreter states and compares their results as text, to pin down
 * behaviour that must not vary between processes: number texts, integer-only powers, byte-wise
 * string order and the naming and hashing of objects. Each check goes through BareState::eval,
 * which loads and runs a chunk and turns its first result or its error into a string. Globals set
 * by one chunk stay for later ones in the same state, so the second test builds separate states
 * where creation counts matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <lvlm.h>

namespace {

/// A bare state of the library with the base and string libraries, outside any sandbox.
class BareState {
public:
    BareState() : lua_(lua_newstate_seeded(allocate, nullptr)) {
        // The last argument publishes each library as a global. Each call also leaves the module
        // on the stack, hence the lua_settop(lua_, 0) at the end.
        luaL_requiref(lua_, "_G", luaopen_base, 1);
        luaL_requiref(lua_, "string", luaopen_string, 1);
        luaL_requiref(lua_, "table", luaopen_table, 1);
        lua_settop(lua_, 0);
    }
    ~BareState() { lua_close(lua_); }
    BareState(const BareState&) = delete;
    BareState& operator=(const BareState&) = delete;

    /// The first result of the chunk as text, or "error: " and the message.
    std::string eval(const std::string& chunk) {
        // The text is copied into a C++ string before the stack is cleared, because Lua owns the
        // characters and may free them once the value is popped.
        std::string text;
        if (luaL_loadbufferx(lua_, chunk.data(), chunk.size(), "=test", "t") != LUA_OK ||
            lua_pcall(lua_, 0, 1, 0) != LUA_OK)
            text = std::string("error: ") + lua_tostring(lua_, -1);
        else
            text = luaL_tolstring(lua_, -1, nullptr);
        lua_settop(lua_, 0);
        return text;
    }

private:
    static void* allocate(void*, void* block, std::size_t, std::size_t size) {
        // Lua asks for a release with size 0. A null block with a positive size is a new
        // allocation, which realloc handles like malloc.
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        return std::realloc(block, size);
    }
    lua_State* lua_;
};

TEST(LuaBuild, ProcessIndependentResults) {
    struct Case {
        std::string chunk, result;
    };
    // The sign of a NaN varies between platforms, so gsub strips it; its second result, the match
    // count, is dropped because eval asks for one. Strings compare as unsigned bytes, not by
    // locale: 'B' (0x42) sorts before 'a' (0x61), and 0xe9 after 'z' (0x7a).
    const Case cases[] = {
        {"return tostring(0/0):gsub('-', '')", "nan"},
        {"return tostring(1/0) .. ' ' .. tostring(-1/0)", "inf -inf"},
        {"return 1/0 .. ''", "inf"},
        {"return 2^10", "1024.0"},
        {"return 2^-1", "0.5"},
        {"local x = 3 return x^2 == x * x", "true"},
        {"local x = 2 return x^0.5", "error: test:1: exponent must be an integer in the mod sandbox (got 0.5); use "
                                     "math.sqrt for roots"},
        {"return 2^0.5", "error: exponent must be an integer in the mod sandbox (got 0.5); use math.sqrt for roots"},
        {"local x = 2 return x^(1/0)",
         "error: test:1: exponent must be an integer in the mod sandbox (got inf); use math.sqrt for roots"},
        {"return 'a\\0b' < 'a\\0c' and 'B' < 'a' and '\\xe9' > 'z'", "true"},
        {"local t = {'b', 'B', 'a', '\\xe9', 'A'} table.sort(t) return table.concat(t, ',')", "A,B,a,b,\xe9"},
        {"return tostring(print)", "function: builtin"},
        {"return string.rep('x', 3000) == string.rep('x', 2999) .. 'x'", "true"},
    };
    BareState state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(state.eval(c.chunk), c.result);
    }
}

TEST(LuaBuild, ObjectsAreNamedAndHashedByCreation) {
    // Two states, and a state with unrelated allocations in between, see the same texts and
    // the same order of object keys.
    const std::string chunk = "local keys = {} for i = 1, 40 do keys[i] = (i % 2 == 0) and {} or function() end end "
                              "local t = {} for i, k in ipairs(keys) do t[k] = i end "
                              "local order = {} for k, v in pairs(t) do order[#order + 1] = v end "
                              "return tostring(keys[2]):match('^table: #%d+$') and table.concat(order, ',')";
    BareState first;
    BareState second;
    // The junk belongs to another state, so it shifts the process heap but not what the first or
    // third state has created.
    second.eval("local junk = {} for i = 1, 1000 do junk[i] = {} end");
    const auto order = first.eval(chunk);
    ASSERT_NE(order, "false");
    // rfind with position 0 is a prefix test: it matches only the "error" that eval puts in front
    // of a failure.
    ASSERT_EQ(order.rfind("error", 0), std::string::npos) << order;
    BareState third;
    EXPECT_EQ(third.eval(chunk), order);
    BareState fourth;
    EXPECT_EQ(fourth.eval("local a = {} return tostring(a) .. ' ' .. tostring({})"),
              BareState().eval("local b = {} return tostring(b) .. ' ' .. tostring({})"));
}

} // namespace
