#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::formats {

/// One JSON value: the value type of every document the save library reads or writes.
/// Numbers keep the text they were read with, so a document read and written again keeps every
/// number exactly; strings are raw bytes (UTF-8 by convention, never checked). Objects keep their
/// members in insertion order with parallel keys and items and are searched linearly.
class Json {
public:
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

    Json() = default;

    static Json object();
    static Json array();
    static Json from_bool(bool flag);
    static Json from_int(std::int64_t value);
    static Json from_string(std::string text);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::null; }
    bool is_bool() const { return kind_ == Kind::boolean; }
    bool is_number() const { return kind_ == Kind::number; }
    bool is_string() const { return kind_ == Kind::string; }
    bool is_array() const { return kind_ == Kind::array; }
    bool is_object() const { return kind_ == Kind::object; }
    /// The boolean's value; false for every other kind.
    bool flag() const { return flag_; }
    /// A string's bytes or a number's text; empty for the other kinds.
    const std::string& text() const { return text_; }
    /// An object's member names, parallel to `items()`.
    const std::vector<std::string>& keys() const { return keys_; }
    /// An array's elements or an object's member values.
    const std::vector<Json>& items() const { return items_; }

    /// The member of that key; null when this is not an object or has no such member.
    const Json* find(std::string_view key) const;
    bool as_bool(bool fallback) const;
    /// The number when its whole text is an optional minus and decimal digits that fit 64 bits.
    std::int64_t as_int(std::int64_t fallback) const;

    /// Replaces the member in place or appends it; a value that is not an object becomes an empty one first.
    void set(std::string key, Json value);
    /// Appends an element; a value that is not an array becomes an empty one first.
    void push_back(Json value);
    /// Removes the member and keeps the order of the others; false when there is none.
    bool erase(std::string_view key);

    /// The value of the whole text; throws FormatError "JSON line:column: message".
    static Json parse(std::string_view text);
    /// One compact line, or two blanks of indent per level and a closing line feed when pretty.
    std::string dump(bool pretty = false) const;

    bool operator==(const Json&) const = default;

    class Parser;

private:
    void dump_to(std::string& out, bool pretty, int depth) const;

    Kind kind_ = Kind::null;
    bool flag_ = false;
    std::string text_;
    std::vector<std::string> keys_;
    std::vector<Json> items_;
};

/// The deepest nesting of containers the reader accepts around a value.
inline constexpr int json_max_depth = 64;

} // namespace vlm::formats
