#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct lua_State;

/// The storage text: the canonical form in which a mod's `vlm.storage` table leaves its Lua state
/// and travels with the save. Equal tables give equal texts, so texts also tell whether a table
/// changed. Both directions run inside the mod's protected call and refuse by throwing
/// std::runtime_error with the place of the offending value.
namespace vlm::scripting::detail {

inline constexpr std::size_t storage_string_limit = 65'536;
inline constexpr std::size_t storage_text_limit = 1'048'576;
/// What the reader accepts: a little more than the writer's limit, whose last brace may pass it.
inline constexpr std::size_t storage_read_limit = storage_text_limit + 1'024;
inline constexpr int storage_max_level = 16;
inline constexpr std::size_t storage_max_keys = 149'797;

/// One key of a table being written.
struct StorageKey {
    bool is_integer = false;
    std::int64_t integer = 0;
    std::string name;
};

/// Integer keys first by signed value, then string keys by unsigned bytes, a prefix first.
bool storage_key_less(const StorageKey& a, const StorageKey& b);
/// "parent.name" for a string key, "parent[n]" for an integer key.
std::string storage_path(std::string_view parent, const StorageKey& key);
/// Appends the bytes as a quoted ASCII string: '"' and '\' escaped, other bytes outside 0x20..0x7E as \u00XX.
void write_storage_string(std::string& text, std::string_view bytes);
/// Throws once the text is longer than the storage limit.
void check_storage_size(const std::string& text, std::string_view path);
void write_storage_value(lua_State* lua, int index, std::string& text, int level, const std::string& path);
void write_storage_table(lua_State* lua, int index, std::string& text, int level, const std::string& path);

/// The storage text of the table at `index`.
std::string encode_storage(lua_State* lua, int index);
/// Pushes a new table built from a storage text; pushes nothing when it throws.
void storage_from_text(lua_State* lua, std::string_view text);
/// The bytes a reader's UTF-8 text stands for, each byte one character U+0000..U+00FF.
std::string storage_text_to_bytes(std::string_view text);

} // namespace vlm::scripting::detail
