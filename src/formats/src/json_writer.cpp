/*
 * Builds JSON text by appending to `text` as the calls arrive, with no document tree in between.
 * Values, keys and opening brackets first go through separator(), which uses two pieces of shared
 * state: `first_`, a stack with one flag per open container that stays true while it is empty, and
 * `after_key_`. Strings pass through json_quote(), which turns arbitrary bytes into valid UTF-8.
 * The stack does not record the kind of container, so callers must pair keys with values and match
 * the brackets themselves.
 */
#include <vlm/formats/json_writer.hpp>

#include <cmath>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

namespace vlm::formats {
namespace {

/// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is invalid;
/// `consumed` then tells how many bytes form the invalid part (at least one).
std::size_t utf8_sequence(std::string_view bytes, std::size_t& consumed) {
    // The cast matters where char is signed: 0xC2 would otherwise compare as a negative number.
    // `bytes` must not be empty, as the lead byte is read at once.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead < 0x80) return 1;
    // 0x80..0xBF can only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms,
    // so these leads fall through to the invalid case.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        consumed = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The size test comes first so that a truncated sequence is not read past its end. On
        // failure the bad byte itself is not consumed: for E2 82 41 the loop stops at i = 2, so
        // two bytes are replaced and the 'A' is kept.
        const bool ok = i < bytes.size() && at(i) >= (i == 1 ? low : 0x80) && at(i) <= (i == 1 ? high : 0xBF);
        if (!ok) {
            consumed = i;
            return 0;
        }
    }
    return length;
}

} // namespace

void append_json_ascii(std::string& out, char ascii) {
    switch (ascii) {
    case '\t':
        out += "\\t";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    default:
        // Without the cast, bytes from 0x80 up would be negative on signed-char platforms and be
        // escaped as control characters.
        if (static_cast<unsigned char>(ascii) < 0x20)
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned char>(ascii));
        else
            out += ascii;
    }
}

std::string json_quote(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            std::size_t consumed = 0;
            if (const std::size_t length = utf8_sequence(bytes.substr(i), consumed)) {
                // U+009B starts a terminal command, U+0085 ends a line.
                const auto next = static_cast<unsigned char>(bytes[i + 1]);
                if (length == 2 && byte == 0xC2 && next <= 0x9F)
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}", next);
                else if (length == 3 && byte == 0xE2 && next == 0x80 &&
                         (bytes[i + 2] == '\xA8' || bytes[i + 2] == '\xA9'))
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}",
                                   0x2000u + static_cast<unsigned char>(bytes[i + 2]) - 0x80u);
                else
                    out.append(bytes.substr(i, length));
                i += length;
            } else {
                // U+FFFD in UTF-8, written once for each invalid part; `consumed` is at least 1,
                // so the loop moves on.
                out += "\xEF\xBF\xBD";
                i += consumed;
            }
            continue;
        }
        if (c == '\x7f')
            out += "\\u007f";
        else
            append_json_ascii(out, c);
        ++i;
    }
    out += '"';
    return out;
}

// Writes what belongs before the next item. A value after a key stays on the key's line, an item
// at top level gets nothing, and other items get a comma unless they are the first, then a new
// line indented by two spaces per open container.
void JsonWriter::separator() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) text += ',';
    first_.back() = false;
    if (pretty_) {
        text += '\n';
        text.append(2 * first_.size(), ' ');
    }
}

JsonWriter& JsonWriter::close(char bracket) {
    if (first_.empty()) throw std::logic_error(fmt::format("JsonWriter: '{}' with no open object or array", bracket));
    // Read before the pop, which discards the flag. The indent below uses the depth after the pop,
    // lining the bracket up with the line that opened it; an empty container stays on one line as
    // {} or [].
    const bool held_elements = !first_.back();
    first_.pop_back();
    if (held_elements && pretty_) {
        text += '\n';
        text.append(2 * first_.size(), ' ');
    }
    text += bracket;
    return *this;
}

JsonWriter& JsonWriter::begin_object() {
    separator();
    text += '{';
    // Pushed only after separator() has run, since the comma belongs to the enclosing container.
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    return close('}');
}

JsonWriter& JsonWriter::begin_array() {
    separator();
    text += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    return close(']');
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separator();
    text += json_quote(name);
    text += pretty_ ? ": " : ":";
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
    separator();
    text += json_quote(s);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    return integer(number);
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
    return integer(number);
}

// Keeping the argument's own type lets unsigned values above the signed 64-bit maximum print
// correctly.
template <typename T>
JsonWriter& JsonWriter::integer(T number) {
    separator();
    fmt::format_to(std::back_inserter(text), "{}", number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separator();
    text += flag ? "true" : "false";
    return *this;
}

// JSON has no NaN or infinity, so those become null. Finite numbers are rounded to three decimals:
// 0.0004 is written as 0.000.
JsonWriter& JsonWriter::value(double number) {
    separator();
    if (std::isfinite(number))
        fmt::format_to(std::back_inserter(text), "{:.3f}", number);
    else
        text += "null";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separator();
    text += "null";
    return *this;
}

} // namespace vlm::formats
