/*
 * Lua tables are turned into storage text and back, and both the exact text and the exact refusal
 * messages are compared. A bench evaluates a Lua expression into the global `__value`, encodes
 * that global, and can replace it with the table read from a text, so a write, a read and a second
 * write make a full round trip. The cases walk along the limits on string length, nesting and
 * total size from both sides. The last test leaves the bench aside and checks that an expensive
 * table is stopped by the budget within a time bound.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <lvlm.h>
#include <vlm/scripting/sandbox.hpp>
#include <vlm/scripting/storage.hpp>

namespace {

using vlm::scripting::CallStatus;
using vlm::scripting::Sandbox;

/// A sandbox in which storage texts are written from Lua expressions and read back.
struct StorageBench {
    // The lambda runs at once, because the config has to be filled in before the sandbox member is
    // built from it. The error limit is far above the number of refusals a test provokes on one
    // bench.
    Sandbox sandbox{[] {
        vlm::scripting::SandboxConfig config;
        config.mod_id = "m";
        config.limits.max_errors = 1'000'000;
        config.limits.instruction_budget = 1'000'000'000;
        return config;
    }()};

    /// The text of the value of `expression`, or "error: " and the refusal.
    std::string write(const std::string& expression) {
        // A script failure comes back as "lua: ", so a broken test expression cannot pass for a
        // refusal by the writer, which starts with "error: ".
        const auto set = sandbox.run("set", "__value = " + expression);
        if (set.status != CallStatus::ok) return "lua: " + set.message;
        return write_global();
    }

    // Encodes whatever `__value` holds now, so a call after read() completes the round trip
    // without another Lua expression.
    std::string write_global() {
        std::string text;
        const auto result = sandbox.protect("write", [&](lua_State* lua) {
            lua_getglobal(lua, "__value");
            text = vlm::scripting::detail::encode_storage(lua, -1);
        });
        return result.status == CallStatus::ok ? text : "error: " + result.message;
    }

    /// Reads the text into `__value`; "" when it was accepted, else the refusal.
    std::string read(std::string_view text) {
        const auto result = sandbox.protect("read", [&](lua_State* lua) {
            // The stack height is noted first so that the handler can compare it. The handler must
            // rethrow, or the code would go on to lua_setglobal with no table pushed.
            const int top = lua_gettop(lua);
            try {
                vlm::scripting::detail::storage_from_text(lua, text);
            } catch (...) {
                EXPECT_EQ(lua_gettop(lua), top) << "a refused text pushes nothing";
                throw;
            }
            // The new table lies on top of the stack and is popped here. A refused text does not
            // get this far, so `__value` then keeps its earlier value.
            lua_setglobal(lua, "__value");
        });
        return result.status == CallStatus::ok ? "" : result.message;
    }

    // The conversion happens in Lua: tostring leaves a string in `__text` even for a number or
    // nil, so lua_tostring has text to return. The expression itself must run without an error.
    std::string eval(const std::string& expression) {
        std::string text;
        sandbox.run("eval", "__text = tostring(" + expression + ")");
        sandbox.protect("get", [&](lua_State* lua) {
            lua_getglobal(lua, "__text");
            text = lua_tostring(lua, -1);
        });
        return text;
    }
};

// Levels count the outermost table: nested(1) is "{}" and nested(3) is "{a = {a = {}}}".
std::string nested(int levels) {
    std::string expression = "{}";
    for (int i = 1; i < levels; ++i)
        expression = "{a = " + expression + "}";
    return expression;
}

TEST(Storage, WritesCanonicalText) {
    StorageBench bench;
    struct Case {
        std::string expression, text;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {"{true, count = -5, [2] = {}}", R"({"i:1":true,"i:2":{},"s:count":-5})"},
        {"{[2] = 1, [1] = 2, name = 'x'}", R"({"i:1":2,"i:2":1,"s:name":"x"})"},
        {"{[2.0] = 7}", R"({"i:2":7})"},
        {"{[-3] = 1, [10] = 2, [math.mininteger] = 3}", R"({"i:-9223372036854775808":3,"i:-3":1,"i:10":2})"},
        {"{ab = 1, a = 2, b = 3, ['\\xe9'] = 4, A = 5}", R"({"s:A":5,"s:a":2,"s:ab":1,"s:b":3,"s:\u00e9":4})"},
        {"{s = '\\0\"\\\\\\x7f\\xe9'}", R"({"s:s":"\u0000\"\\\u007f\u00e9"})"},
        {"{big = math.maxinteger, small = math.mininteger}",
         R"({"s:big":9223372036854775807,"s:small":-9223372036854775808})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::string text = bench.write(c.expression);
        EXPECT_EQ(text, c.text);
        // Reading gives an equal table: writing it again gives the identical text.
        ASSERT_EQ(bench.read(text), "");
        EXPECT_EQ(bench.write_global(), c.text);
    }
    ASSERT_EQ(bench.read(R"({"s:s":"\u0000\"\\\u007f\u00e9"})"), "");
    EXPECT_EQ(bench.eval("#__value.s .. ':' .. table.concat({string.byte(__value.s, 1, -1)}, ',')"),
              "5:0,34,92,127,233");
}

TEST(Storage, WriterRefusals) {
    StorageBench bench;
    struct Case {
        std::string expression, error;
    };
    // A refused value is reported under its own path, a refused key under the path of the table
    // holding it. A table containing itself is caught by the depth limit. Twenty strings of 60000
    // bytes pass the string limit one by one, but their 1200000 bytes exceed the total.
    const Case cases[] = {
        {"5", "storage: vlm.storage must be a table, found a number"},
        {"{x = 2.0}", "storage.x: floats cannot be stored (use integers, e.g. per mille)"},
        {"{jobs = {[3] = {name = 1.5}}}",
         "storage.jobs[3].name: floats cannot be stored (use integers, e.g. per mille)"},
        {"{[1.5] = 1}", "storage: keys must be integers or strings, found a number"},
        {"{[true] = 1}", "storage: keys must be integers or strings, found a boolean"},
        {"{f = print}", "storage.f: a function cannot be stored"},
        {"{c = coroutine.create(print)}", "storage.c: a thread cannot be stored"},
        {"setmetatable({}, {})", "storage: tables with a metatable cannot be stored"},
        {"{s = string.rep('x', 65537)}", "storage.s: string of 65537 bytes is longer than 65536"},
        {"{[string.rep('k', 65537)] = 1}", "storage: key of 65537 bytes is longer than 65536"},
        {nested(17),
         "storage.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a: tables nest deeper than 16 levels (or contain themselves)"},
        {"(function() local t = {} t.t = t return t end)()",
         "storage.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t: tables nest deeper than 16 levels (or contain themselves)"},
        {"(function() local t = {} for i = 1, 20 do t[i] = string.rep('x', 60000) end return t end)()",
         "storage: storage is larger than 1048576 bytes"},
        {"(function() local t = {} for i = 1, 149798 do t[i] = true end return t end)()",
         "storage: storage is larger than 1048576 bytes"},
    };
    // One sandbox serves all the cases, so a refusal must leave it able to run the next
    // expression.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression.substr(0, 80));
        EXPECT_EQ(bench.write(c.expression), "error: " + c.error);
    }
    // The limits themselves are accepted.
    EXPECT_EQ(bench.write("{s = string.rep('x', 65536)}").size(), 65536u + 10u);
    // Each of the 15 outer levels adds {"s:a": and }, 8 bytes, and the innermost {} adds 2, which
    // gives 122.
    EXPECT_EQ(bench.write(nested(16)).size(), 15u * 8u + 2u);
    EXPECT_EQ(bench.read(bench.write(nested(16))), "");
}

TEST(Storage, ReaderAcceptsEveryFormOfTheSameTable) {
    StorageBench bench;
    struct Case {
        std::string text, canonical;
    };
    const Case cases[] = {
        {" { \"s:b\" : 1 ,\n \"i:2\" : true , \"s:a\" : \"x\\ny\" } ", R"({"i:2":true,"s:a":"x\u000ay","s:b":1})"},
        {R"({"i:007":1,"i:-0":2})", R"({"i:0":2,"i:7":1})"},
        {R"({"i:7":1,"i:07":2})", R"({"i:7":2})"},
        {R"({"i:-9223372036854775808":-9223372036854775808,"i:9223372036854775807":9223372036854775807})",
         R"({"i:-9223372036854775808":-9223372036854775808,"i:9223372036854775807":9223372036854775807})"},
        {R"({"s:n":1000000000000000000,"s:m":-1000000000000000000})",
         R"({"s:m":-1000000000000000000,"s:n":1000000000000000000})"},
        {R"({"s:\u00e9":"\u00ff"})", R"({"s:\u00e9":"\u00ff"})"},
        {"{\"s:\xc3\xa9\":1}", R"({"s:\u00e9":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A refusal has to end the test here, since write_global() would otherwise encode the
        // table left by the case before.
        ASSERT_EQ(bench.read(c.text), "");
        EXPECT_EQ(bench.write_global(), c.canonical);
    }
}

TEST(Storage, ReaderRefusals) {
    StorageBench bench;
    const std::string only = "storage text: only booleans, integers, strings and objects are allowed";
    struct Case {
        std::string text, error;
    };
    // Integers one past either end of the 64-bit range are refused, not rounded to a float. The
    // escape character in a key appears as \x1b in the message, so the raw control byte does not
    // reach the output.
    const Case cases[] = {
        {"[]", "storage text: the top level must be an object"},
        {"{", "storage text: line 1, column 2: "},
        {R"({"s:x":null})", only},
        {R"({"s:x":1.5})", only},
        {R"({"s:x":1e3})", only},
        {R"({"s:x":{"s:y":[1]}})", only},
        {R"({"s:x":9223372036854775808})", only},
        {R"({"s:x":-9223372036854775809})", only},
        {R"({"s:x":12345678901234567890123})", only},
        {R"({"x":1})", "storage text: key 'x' has no i: / s: prefix"},
        {R"({"x\u001b[2J":1})", "storage text: key 'x\\x1b[2J' has no i: / s: prefix"},
        {R"({"i:":1})", "storage text: bad integer key 'i:'"},
        {R"({"i:1a":1})", "storage text: bad integer key 'i:1a'"},
        {R"({"i:+1":1})", "storage text: bad integer key 'i:+1'"},
        {R"({"i:9223372036854775808":1})", "storage text: bad integer key 'i:9223372036854775808'"},
        {"{\"s:x\":\"\xc4\x80\"}", "storage text: character U+0100 is not a byte"},
        {R"({"s:x":"\u0100"})", "storage text: character U+0100 is not a byte"},
        {"{\"s:x\":\"\xe2\x82\xac\"}", "storage text: character outside U+0000..U+00FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = bench.read(c.text);
        // An expected text ending in ": " is only a prefix; what follows it is not pinned down by
        // the test.
        if (c.error.ends_with(": "))
            EXPECT_TRUE(error.starts_with(c.error)) << error;
        else
            EXPECT_EQ(error, c.error);
    }
    // Seventeen objects around the 1 are one level more than the 16 allowed.
    std::string deep = "1";
    for (int i = 0; i < 17; ++i)
        deep = "{\"s:a\":" + deep + "}";
    EXPECT_EQ(bench.read(deep), "storage text: tables nest too deep");
    // Dropping the 7 leading bytes {"s:a": and the final } removes one level, and the 16 that
    // remain are accepted.
    EXPECT_EQ(bench.read(deep.substr(7, deep.size() - 8)), "");

    // Too large is refused before parsing: this text is not even JSON.
    EXPECT_EQ(bench.read(std::string(vlm::scripting::detail::storage_read_limit + 1, '{')), "storage text: too large");
    // The largest text read: strings of at most 60000 bytes, the last one filling up to the limit.
    const std::size_t limit = vlm::scripting::detail::storage_read_limit;
    std::string largest = "{";
    // An entry takes 60008 bytes plus the digits of i, so the margin of 60020 leaves room for the
    // closing entry. When the loop stops, at most 60020 bytes are left to fill.
    for (int i = 1; largest.size() + 60'020 < limit; ++i)
        largest += "\"i:" + std::to_string(i) + "\":\"" + std::string(60'000, 'x') + "\",";
    // The 9 bytes are "s:z":" (7) and the closing "} (2), so the text ends exactly on the limit.
    largest += "\"s:z\":\"" + std::string(limit - largest.size() - 9, 'y') + "\"}";
    ASSERT_EQ(largest.size(), limit);
    EXPECT_EQ(bench.read(largest), "");
}

TEST(Storage, KeyOrderAndPaths) {
    using vlm::scripting::detail::StorageKey;
    // The first member tells an integer key (true) from a string key (false); the number or the
    // string after it is the key's value.
    const StorageKey minus{true, -1, ""}, two{true, 2, ""}, empty{false, 0, ""}, a{false, 0, "a"}, ab{false, 0, "ab"},
        high{false, 0, "\xe9"};
    // Listed in ascending order. The byte 0xe9 must sort after the letters, which fails if bytes
    // are compared as signed chars, where it is -23.
    const StorageKey ordered[] = {minus, two, empty, a, ab, high};
    // Comparing all pairs both ways, and each key with itself, checks a strict order: equal keys
    // must not be less than one another.
    for (std::size_t i = 0; i < std::size(ordered); ++i)
        for (std::size_t j = 0; j < std::size(ordered); ++j)
            EXPECT_EQ(vlm::scripting::detail::storage_key_less(ordered[i], ordered[j]), i < j) << i << " " << j;
    EXPECT_EQ(vlm::scripting::detail::storage_path("storage.jobs", two), "storage.jobs[2]");
    EXPECT_EQ(vlm::scripting::detail::storage_path("storage", ab), "storage.ab");
}

} // namespace

namespace {

// A storage table of keys made to collide (built a few per hook call over many game hours):
// each key's walk is charged, and the writer ends at the budget instead of walking them all,
// which took seconds.
TEST(Storage, ATableOfCollidingKeysEndsTheWriteAtTheBudgetInTime) {
    // The limits stay at their defaults here, unlike in the bench, because the budget has to run
    // out.
    vlm::scripting::SandboxConfig config;
    config.mod_id = "m";
    Sandbox sandbox(config);
    lua_State* lua = sandbox.lua();
    // Room for 65536 hash entries is reserved up front, so the table need not grow while the 40000
    // keys go in.
    lua_createtable(lua, 0, 65536);
    for (lua_Integer j = 1; j <= 40000; ++j) {
        lua_pushboolean(lua, 1);
        // Lua reduces an integer key modulo one less than the slot count, here 65535, so these
        // multiples all land in the same chain.
        lua_rawseti(lua, -2, j * 65535);
    }
    lua_setglobal(lua, "colliding");
    const auto start = std::chrono::steady_clock::now();
    const auto result = sandbox.protect("<storage>", [](lua_State* state) {
        lua_getglobal(state, "colliding");
        vlm::scripting::detail::encode_storage(state, -1);
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Both checks are needed: the status shows that the budget ended the write, the time that it
    // did so early enough.
    EXPECT_EQ(result.status, CallStatus::budget_exceeded);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

} // namespace
