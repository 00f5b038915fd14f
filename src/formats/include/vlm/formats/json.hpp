#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/format_error.hpp>

namespace vlm::formats {

/// One JSON value: the value type of every document the save library reads or writes.
/// Numbers keep the text they were read with, so a document read and written again keeps every
/// number exactly; strings are raw bytes (UTF-8 by convention, never checked). Objects keep their
/// members in insertion order with parallel keys and items and are searched linearly.
/// A value is 40 bytes plus what its text or elements hold: documents of tens of megabytes stay
/// a few times their text. Objects read with the same member names in the same order share one
/// immutable list of names; changing the names of one copies its list first.
class Json {
public:
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

    Json() noexcept : text_() {}
    Json(const Json& other);
    // Moves and ends are inline: documents move and drop their elements by the ten thousands.
    Json(Json&& other) noexcept { steal(other); }
    Json& operator=(const Json& other);
    Json& operator=(Json&& other) noexcept;
    ~Json() { destroy(); }

    static Json object();
    static Json array();
    /// An array of these elements, taken over as they stand.
    static Json array(std::vector<Json> items);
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
    const std::string& text() const { return has_members() ? no_text_ : text_; }
    /// An object's member names, parallel to `items()`.
    const std::vector<std::string>& keys() const;
    /// An array's elements or an object's member values.
    const std::vector<Json>& items() const { return has_members() ? members_.items : no_items_; }

    /// The member of that key; null when this is not an object or has no such member.
    const Json* find(std::string_view key) const;
    bool as_bool(bool fallback) const;
    /// The number when its whole text is an optional minus and decimal digits that fit 64 bits;
    /// nothing for a fraction, an exponent, more digits or another kind.
    std::optional<std::int64_t> whole_number() const;
    /// `whole_number`, or `fallback` when there is none.
    std::int64_t as_int(std::int64_t fallback) const { return whole_number().value_or(fallback); }

    /// Replaces the member in place or appends it; a value that is not an object becomes an empty one first.
    void set(std::string key, Json value);
    /// Appends an element; a value that is not an array becomes an empty one first.
    void push_back(Json value);
    /// Removes the member and keeps the order of the others; false when there is none.
    bool erase(std::string_view key);

    /// The value of the whole text; throws FormatError "JSON line:column: message".
    static Json parse(std::string_view text);
    /// The same, refusing a text of more than `max_values` values (every scalar, array and object
    /// counts once) with `JsonValueLimit` as soon as the reader meets the one too many, so that a
    /// document's memory stays bounded by the limit whatever its size.
    static Json parse(std::string_view text, std::size_t max_values);
    /// One compact line, or two blanks of indent per level and a closing line feed when pretty.
    std::string dump(bool pretty = false) const;
    /// Appends what `dump` gives to `out`, so that a text built of parts is not copied again.
    void append_dump(std::string& out, bool pretty = false) const;
    /// Appends the value as it stands at `depth` of an enclosing document (indented from there when
    /// pretty), without a final line feed: a writer that lays out the document's outer levels itself.
    void append_dump(std::string& out, bool pretty, int depth) const;

    bool operator==(const Json& other) const;

    class Parser;

private:
    struct KeyList;
    // An array's or object's elements; `keys` is null for arrays and for objects without members.
    struct Members {
        std::vector<Json> items;
        KeyList* keys = nullptr;
    };

    // What the accessors answer for kinds that have no text, names or elements.
    static const std::string no_text_;
    static const std::vector<std::string> no_keys_;
    static const std::vector<Json> no_items_;

    bool has_members() const { return kind_ == Kind::array || kind_ == Kind::object; }
    // Ends the lifetime of the active member; the caller makes one anew or the value ends.
    void destroy() noexcept {
        if (has_members())
            destroy_members();
        else
            text_.~basic_string();
    }
    void destroy_members() noexcept;
    // Makes this, whose member is not alive, what `other` was, and leaves `other` null.
    void steal(Json& other) noexcept {
        kind_ = other.kind_;
        flag_ = other.flag_;
        if (other.has_members()) {
            new (&members_) Members{std::move(other.members_.items), other.members_.keys};
            other.members_.keys = nullptr;
            other.destroy_members();
            new (&other.text_) std::string();
        } else {
            new (&text_) std::string(std::move(other.text_));
        }
        other.kind_ = Kind::null;
        other.flag_ = false;
    }
    static void release(KeyList* keys) noexcept;
    // The object's name list, copied first when another value shares it.
    std::vector<std::string>& own_keys();
    void dump_to(std::string& out, bool pretty, int depth) const;
    // The length `dump_to` gives when no string needs an escape: what the output is made room for
    // at once, instead of growing through copies of megabytes.
    std::size_t dump_length(bool pretty, int depth) const;

    Kind kind_ = Kind::null;
    bool flag_ = false;
    union { // text_ for null, boolean, number and string; members_ for array and object
        std::string text_;
        Members members_;
    };
};

/// What `Json::parse` throws for a text with more values than its caller allows.
class JsonValueLimit : public FormatError {
public:
    JsonValueLimit(const std::string& message, std::size_t limit) : FormatError(message), limit_(limit) {}
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
};

/// The deepest nesting of containers the reader accepts around a value.
inline constexpr int json_max_depth = 64;

} // namespace vlm::formats
