/*
 * Turns a Lua table of booleans, integers, strings and nested tables into a JSON text and builds
 * such a table again from the text. Writing starts in encode_storage; write_storage_table and
 * write_storage_value then call each other for nested tables and append to one shared string, with
 * sorted keys so that equal contents give equal text. Reading starts in storage_from_text, which
 * parses the text, collects its number texts and lets Reader push the parsed tree onto the Lua
 * stack. Anything outside the format ends the work with a std::runtime_error.
 */
#include <vlm/scripting/storage.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <lvlm.h>

#include <vlm/core/log.hpp>
#include <vlm/mods/json.hpp>
#include <vlm/scripting/sandbox.hpp>

namespace vlm::scripting::detail {
namespace {

// Reading holds a table, a pending key and at most one plain value per level; writing holds a key
// and a value.
constexpr int stack_per_level = 4;

[[noreturn]] void refuse(std::string message) {
    throw std::runtime_error(std::move(message));
}

/// A key from a save as it may appear in a message and so in the log.
std::string shown(std::string_view name) {
    return log::printable(name, 128);
}

// Called once per nested table, because recursion would otherwise outgrow the few free slots that
// Lua guarantees a C function.
void make_room(lua_State* lua) {
    luaL_checkstack(lua, stack_per_level, "storage: nesting");
}

/// The texts of the document's numbers in document order. The JSON reader gives numbers of 19 or
/// more characters as reals, so 64-bit integers that long are read again from their own text.
std::vector<std::string_view> number_texts(std::string_view text) {
    std::vector<std::string_view> numbers;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that the quote in \" does not end the string. Digits
            // inside strings, such as those of the key "i:5", must not count as numbers.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            // Runs to the last character a number can have. The text has already parsed as JSON,
            // so the run is exactly one number.
            while (i + 1 < text.size() &&
                   std::string_view("0123456789+-.eE").find(text[i + 1]) != std::string_view::npos)
                ++i;
            numbers.push_back(text.substr(start, i + 1 - start));
        }
    }
    return numbers;
}

/// A decimal integer text with an optional '-' and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> integer_text(std::string_view text) {
    const std::size_t digits = text.starts_with('-') ? 1 : 0;
    // Catches both the empty text and a lone '-'.
    if (text.size() == digits) return std::nullopt;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the 64-bit range end here: 9223372036854775807 passes, 9223372036854775808
    // gives nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Walks the parsed tree and leaves one Lua value per push. Numbers are matched to their texts by
// counting, so members must be visited in text order and each number must advance next_number_
// exactly once. The number views point into the source text, which must outlive the reader.
class Reader {
public:
    Reader(lua_State* lua, std::vector<std::string_view> numbers) : lua_(lua), numbers_(std::move(numbers)) {}

    void push(const mods::json::Value& value, int level) {
        using mods::json::Kind;
        switch (value.kind) {
        case Kind::boolean:
            lua_pushboolean(lua_, value.boolean);
            return;
        case Kind::integer:
            // Integers need no text of their own but still use up their place. In
            // {"i:1":7,"s:a":1234567890123456789} the 7 is number 0, so the long value finds its
            // text at 1.
            ++next_number_;
            lua_pushinteger(lua_, value.integer);
            return;
        case Kind::real: {
            const std::string_view text = next_number_ < numbers_.size() ? numbers_[next_number_] : std::string_view();
            ++next_number_;
            // The parsed real is never used, as it may have lost digits. Texts such as 1.5 or 1e3
            // are no integer texts and fall through to the refusal.
            if (const auto integer = integer_text(text)) {
                lua_pushinteger(lua_, *integer);
                return;
            }
            break;
        }
        case Kind::string: {
            const std::string bytes = storage_text_to_bytes(value.text);
            lua_pushlstring(lua_, bytes.data(), bytes.size());
            return;
        }
        case Kind::object:
            push_object(value, level);
            return;
        case Kind::null:
        case Kind::array:
            break;
        }
        refuse("storage text: only booleans, integers, strings and objects are allowed");
    }

private:
    void push_object(const mods::json::Value& value, int level) {
        // `level` is the depth this table would have, the top one being 1; checking before
        // anything is created bounds the recursion.
        if (level > storage_max_level) refuse("storage text: tables nest too deep");
        make_room(lua_);
        // The count is only a size hint for Lua, so capping it limits the memory reserved up front
        // and not the number of members.
        lua_createtable(lua_, 0, static_cast<int>(std::min<std::size_t>(value.members.size(), storage_max_keys)));
        // An absolute index, since the key and value pushed for each member move the top.
        const int table = lua_gettop(lua_);
        for (const auto& [raw_name, member] : value.members) {
            const std::string name = storage_text_to_bytes(raw_name);
            if (name.starts_with("i:")) {
                const auto key = integer_text(std::string_view(name).substr(2));
                if (!key) refuse(fmt::format("storage text: bad integer key '{}'", shown(name)));
                lua_pushinteger(lua_, *key);
            } else if (name.starts_with("s:")) {
                lua_pushlstring(lua_, name.data() + 2, name.size() - 2);
            } else {
                refuse(fmt::format("storage text: key '{}' has no i: / s: prefix", shown(name)));
            }
            push(member, level + 1);
            // Takes the key and value off the stack, so each member starts again with the table on
            // top.
            lua_rawset(lua_, table);
        }
    }

    lua_State* lua_;
    std::vector<std::string_view> numbers_;
    std::size_t next_number_ = 0;
};

} // namespace

// Puts integers before strings and compares them by value: the keys "b", 10, 2, "a" come out as 2,
// 10, "a", "b".
bool storage_key_less(const StorageKey& a, const StorageKey& b) {
    if (a.is_integer != b.is_integer) return a.is_integer;
    if (a.is_integer) return a.integer < b.integer;
    // std::string compares its chars as unsigned bytes, a prefix first.
    return a.name < b.name;
}

// Builds the place named in refusals: from "storage", key 3 gives "storage[3]" and key "name"
// gives "storage.name".
std::string storage_path(std::string_view parent, const StorageKey& key) {
    return key.is_integer ? fmt::format("{}[{}]", parent, key.integer) : fmt::format("{}.{}", parent, key.name);
}

void write_storage_string(std::string& text, std::string_view bytes) {
    text += '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            fmt::format_to(std::back_inserter(text), "\\u{:04x}", byte);
        } else {
            text += c;
        }
    }
    text += '"';
}

// `text` is the whole document so far, not just the table at `path`. Checking after each member
// stops a large table early instead of after it is fully written.
void check_storage_size(const std::string& text, std::string_view path) {
    if (text.size() > storage_text_limit)
        refuse(fmt::format("{}: storage is larger than {} bytes", path, storage_text_limit));
}

void write_storage_value(lua_State* lua, int index, std::string& text, int level, const std::string& path) {
    // Callers pass -1 for the value on top; the absolute form stays valid when a nested table
    // pushes more.
    index = lua_absindex(lua, index);
    switch (lua_type(lua, index)) {
    case LUA_TBOOLEAN:
        text += lua_toboolean(lua, index) ? "true" : "false";
        return;
    case LUA_TNUMBER:
        if (!lua_isinteger(lua, index))
            refuse(fmt::format("{}: floats cannot be stored (use integers, e.g. per mille)", path));
        fmt::format_to(std::back_inserter(text), "{}", lua_tointeger(lua, index));
        return;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* bytes = lua_tolstring(lua, index, &length);
        if (length > storage_string_limit)
            refuse(fmt::format("{}: string of {} bytes is longer than {}", path, length, storage_string_limit));
        write_storage_string(text, {bytes, length});
        return;
    }
    case LUA_TTABLE:
        // `level` belongs to the table holding this value, so a nested table is one deeper. This
        // count is also what ends the walk of a table that contains itself.
        write_storage_table(lua, index, text, level + 1, path);
        return;
    default:
        refuse(fmt::format("{}: a {} cannot be stored", path, luaL_typename(lua, index)));
    }
}

void write_storage_table(lua_State* lua, int index, std::string& text, int level, const std::string& path) {
    index = lua_absindex(lua, index);
    if (level > storage_max_level)
        refuse(fmt::format("{}: tables nest deeper than {} levels (or contain themselves)", path, storage_max_level));
    if (lua_getmetatable(lua, index) != 0) {
        // lua_getmetatable pushes something only when there is a metatable, so only this branch
        // pops.
        lua_pop(lua, 1);
        refuse(fmt::format("{}: tables with a metatable cannot be stored", path));
    }
    make_room(lua);
    // Keys are copied out first and the values looked up in a second pass, because lua_next gives
    // no fixed order and the text needs one.
    std::vector<StorageKey> keys;
    lua_pushnil(lua);
    while (lua_next(lua, index) != 0) {
        // Drops the value but leaves the key, which the next lua_next needs to continue.
        lua_pop(lua, 1);
        // A look-up along a long chain of colliding keys is charged where it happens, but only a
        // check can end the call: without one, the walk of a table of many such keys would run
        // on for seconds past the budget.
        charge_instructions(lua, 0);
        if (keys.size() >= storage_max_keys) {
            lua_pop(lua, 1);
            refuse(fmt::format("{}: storage is larger than {} bytes", path, storage_text_limit));
        }
        StorageKey key;
        // The type is tested first because lua_tolstring would turn a number key into a string in
        // place and confuse lua_next.
        if (lua_type(lua, -1) == LUA_TSTRING) {
            std::size_t length = 0;
            const char* name = lua_tolstring(lua, -1, &length);
            if (length > storage_string_limit) {
                lua_pop(lua, 1);
                refuse(fmt::format("{}: key of {} bytes is longer than {}", path, length, storage_string_limit));
            }
            key.name.assign(name, length);
        } else if (lua_isinteger(lua, -1)) {
            key.is_integer = true;
            key.integer = lua_tointeger(lua, -1);
        } else {
            const std::string type = luaL_typename(lua, -1);
            lua_pop(lua, 1);
            refuse(fmt::format("{}: keys must be integers or strings, found a {}", path, type));
        }
        keys.push_back(std::move(key));
    }
    std::sort(keys.begin(), keys.end(), storage_key_less);
    text += '{';
    bool first = true;
    for (const StorageKey& key : keys) {
        if (!first) text += ',';
        first = false;
        if (key.is_integer) {
            // The prefix keeps the integer 1 ("i:1") apart from the string "1" ("s:1"), as JSON
            // keys are all strings.
            write_storage_string(text, fmt::format("i:{}", key.integer));
            lua_pushinteger(lua, key.integer);
        } else {
            write_storage_string(text, "s:" + key.name);
            lua_pushlstring(lua, key.name.data(), key.name.size());
        }
        text += ':';
        // Replaces the pushed key by its value, so one pop per member restores the stack.
        lua_rawget(lua, index);
        charge_instructions(lua, 0);
        write_storage_value(lua, -1, text, level, storage_path(path, key));
        lua_pop(lua, 1);
        check_storage_size(text, path);
    }
    text += '}';
}

// Only the top value has to be a table; it counts as level 1. The Lua stack is unchanged on
// success.
std::string encode_storage(lua_State* lua, int index) {
    if (lua_type(lua, index) != LUA_TTABLE)
        refuse(fmt::format("storage: vlm.storage must be a table, found a {}", luaL_typename(lua, index)));
    std::string text;
    write_storage_table(lua, index, text, 1, "storage");
    return text;
}

// Leaves one new table on the Lua stack, or throws with the stack as it was. The size is checked
// before parsing so that an oversized text costs nothing more.
void storage_from_text(lua_State* lua, std::string_view text) {
    if (text.size() > storage_read_limit) refuse("storage text: too large");
    auto parsed = mods::json::parse(text);
    if (!parsed.value) refuse("storage text: " + parsed.error);
    if (parsed.value->kind != mods::json::Kind::object) refuse("storage text: the top level must be an object");
    const int top = lua_gettop(lua);
    try {
        Reader(lua, number_texts(text)).push(*parsed.value, 1);
    } catch (...) {
        // Reader can stop midway with half-built tables and pending keys on the stack; this drops
        // them all.
        lua_settop(lua, top);
        throw;
    }
}

// Turns UTF-8 limited to U+0000..U+00FF into single bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
std::string storage_text_to_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(text[i]);
        if (first < 0x80) {
            bytes += static_cast<char>(first);
            continue;
        }
        // Only two-byte sequences can hold the characters from U+0080 to U+00FF, so longer ones
        // and a lead byte at the end are refused.
        if ((first & 0xE0) != 0xC0 || i + 1 == text.size()) refuse("storage text: character outside U+0000..U+00FF");
        const auto second = static_cast<unsigned char>(text[++i]);
        const unsigned value = ((first & 0x1Fu) << 6) | (second & 0x3Fu);
        // Two bytes reach up to U+07FF, so C4 80, which is U+0100, is refused here.
        if (value >= 0x100) refuse(fmt::format("storage text: character U+{:04X} is not a byte", value));
        bytes += static_cast<char>(value);
    }
    return bytes;
}

} // namespace vlm::scripting::detail
