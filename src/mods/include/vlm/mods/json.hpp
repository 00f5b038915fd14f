#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The JSON reader of everything a mod package brings: strict RFC 8259 with no extensions, plus
/// the refusals a hostile package needs (duplicate member names, invalid UTF-8, deep nesting,
/// huge documents). Bad input never throws: the first problem comes back as one message.
namespace vlm::mods::json {

enum class Kind : std::uint8_t { null = 0, boolean = 1, integer = 2, real = 3, string = 4, array = 5, object = 6 };

/// Deepest container nesting around a value: the top level is depth 0, a value at depth 65 fails.
inline constexpr int max_depth = 64;
/// Most values in one document, containers included, member names not.
inline constexpr std::uint64_t max_values = 500'000;
/// Longest number text (minus sign included) read as an integer; 18 digits cannot overflow 64 bits.
inline constexpr std::size_t max_integer_chars = 18;
/// Bytes of a member name shown in the duplicate-name message.
inline constexpr std::size_t quoted_name_bytes = 66;

/// One JSON value. Every field is always present; only the fields of its kind carry meaning.
struct Value {
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text; ///< a string's bytes, always valid UTF-8 (NUL bytes included)
    std::vector<Value> items;
    /// An object's members in document order; names are unique within one object.
    std::vector<std::pair<std::string, Value>> members;

    /// The value of the member of exactly this name (case matters); null for every non-object.
    const Value* find(std::string_view name) const;

    /// Appends compact JSON text, taking no further elements once `out` holds `limit` bytes.
    void write(std::string& out, std::size_t limit) const;

    bool operator==(const Value&) const = default;
};

/// `value` is present exactly when parsing succeeded; otherwise `error` reads
/// "line {}, column {}: {}".
struct ParseResult {
    std::optional<Value> value;
    std::string error;
};

/// Parses one whole document; keeps no state between calls.
ParseResult parse(std::string_view text);

/// True for integers, and for finite integral reals of magnitude below 9e15.
bool is_integer(const Value& value);
/// The integer, or the real truncated toward zero; call only after `is_integer` said yes.
std::int64_t as_int(const Value& value);

/// Compact JSON of at most `max` bytes, cut on a character boundary and followed by "..." when
/// longer: the form in which a value enters a message. Control bytes, DEL, the C1 controls and
/// U+2028/U+2029 in its strings are "\u" escapes, so that the text stays on its line.
std::string brief(const Value& value, std::size_t max);
/// A member name as a JSON string literal, escaped and shortened like `brief` to `quoted_name_bytes`.
std::string quoted_name(std::string_view name);

/// A member name as one JSON Pointer token: "~" written "~0" and "/" written "~1".
std::string pointer_token(std::string_view name);

/// Appends a code point (at most U+10FFFF, no surrogate) as 1 to 4 bytes of UTF-8.
void append_utf8(std::string& out, char32_t code_point);

} // namespace vlm::mods::json
