#pragma once
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::formats {

/// The JSON string literal of a byte string. Bytes that are not valid UTF-8 are replaced by
/// U+FFFD (one per maximal invalid sequence), so the result is valid JSON for every input. DEL,
/// the C1 controls and the line and paragraph separators, which JSON may keep as they are, are
/// "\u" escapes: the literal stays one printable line and reads back as the same text.
std::string json_quote(std::string_view bytes);

/// Appends one byte below 0x80 as JSON string text: the short escapes, "\u00xx" for other
/// control bytes, the byte itself otherwise. Writers that treat bytes above 0x7F their own way
/// share the escaping through it.
void append_json_ascii(std::string& out, char ascii);

/// An append-only builder of one JSON text, compact or indented by two blanks per level.
/// It does not check that the calls form valid JSON, except that closing a container when
/// none is open throws std::logic_error.
class JsonWriter {
public:
    explicit JsonWriter(bool pretty = false) : pretty_(pretty) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* chars) { return value(std::string_view(chars)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(bool flag);
    /// Fixed notation with three decimals; "null" for NaN and infinities.
    JsonWriter& value(double number);
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> &&
             !std::same_as<T, std::uint64_t>) JsonWriter& value(T number) {
        if constexpr (std::signed_integral<T>)
            return value(static_cast<std::int64_t>(number));
        else
            return value(static_cast<std::uint64_t>(number));
    }
    JsonWriter& null();

    std::string text; ///< the JSON written so far

private:
    void separator();
    JsonWriter& close(char bracket);
    template <typename T>
    JsonWriter& integer(T number);

    std::vector<bool> first_;
    bool pretty_ = false;
    bool after_key_ = false;
};

} // namespace vlm::formats
