/*
 * Turns JSON text into a tree of values and turns such values back into text for messages. A
 * recursive descent reader walks the text once with a single byte position, copies strings into
 * the tree as UTF-8 and stops at the first error, which carries a line and column. Limits on
 * nesting and on the number of values bound the work a document can cause. The writing side takes
 * a soft length limit, and the brief forms cut its output to size for display. The remaining
 * helpers test for whole numbers, encode code points and escape names for JSON Pointer paths.
 */
#include <vlm/mods/json.hpp>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include <vlm/content/json_writer.hpp>

#include "ascii.hpp"

namespace vlm::mods::json {
namespace {

/// Objects switch from a linear name search to a hash set at this many members.
constexpr std::size_t linear_name_search = 16;

using ascii::is_digit;

bool is_continuation(unsigned char byte) {
    return ascii::is_continuation(static_cast<char>(byte));
}

// Returns -1 for anything but a hex digit, which read_hex4 relies on to tell a bad digit from the
// value 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// Cuts a text longer than `max` bytes on a character boundary and marks the cut with "...".
std::string shortened(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    // text[cut] is the first byte to be dropped. If it is a continuation byte, the cut would split
    // a character, so it moves back to the lead byte and drops that character whole: "aé" (3
    // bytes) with max 2 becomes "a...". The dots come on top of max, so a result can be up to 3
    // bytes longer than max.
    std::size_t cut = max;
    while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut])))
        --cut;
    text.resize(cut);
    text += "...";
    return text;
}

/// A number text that the conversion found out of range: its decimal magnitude decides between
/// infinity and zero, as the C library's conversion would.
double out_of_range(std::string_view number) {
    // Reads the number as 0.d × 10^magnitude with d starting at the first non-zero digit. "1e999"
    // has one integer digit, so 1 + 999 = 1000 gives infinity; "0.001e400" gives -2 + 400 = 398,
    // also infinity; "-1e-999" gives 1 - 999 = -998, so negative zero. The text must already have
    // passed the grammar checks in read_number.
    const bool negative = number.front() == '-';
    std::int64_t magnitude = 0;
    std::size_t i = negative ? 1 : 0;
    bool significant = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        if (number[i] != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (i < number.size() && number[i] == '.') {
        // Only zeros between the point and the first significant digit change the magnitude, each
        // by -1. Once a significant digit has been seen, further fraction digits do not matter and
        // are skipped below.
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            if (significant) break;
            if (number[i] != '0')
                significant = true;
            else
                --magnitude;
        }
        while (i < number.size() && is_digit(number[i]))
            ++i;
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool down = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        // The exponent is capped at every step, so a text with thousands of exponent digits cannot
        // overflow the 64-bit sum.
        std::int64_t exponent = 0;
        for (; i < number.size(); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
        magnitude += down ? -exponent : exponent;
    }
    const double result = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
}

} // namespace

/// The reader's state: the text, the byte position, the values begun and the first error.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Either the value or the error is set, never both: a value read in part before a failure is
    // dropped. The error is moved out at the end, so a parser is used for one run only.
    ParseResult run() {
        ParseResult result;
        Value value;
        skip_whitespace();
        if (read_value(value, 0)) {
            skip_whitespace();
            // A complete value is not enough: in "{} x" the object reads well, but the leftover
            // text makes the whole document an error.
            if (pos_ == text_.size()) {
                result.value = std::move(value);
                return result;
            }
            fail("unexpected text after the JSON document");
        }
        result.error = std::move(error_);
        return result;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // The unsigned result lets callers compare bytes from 0x80 up with plain ranges, where a
    // signed char would be negative. The position must be inside the text.
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

    void skip_whitespace() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    /// Records the first message with the line and column of the current position; always false.
    bool fail(std::string_view message) {
        if (!error_.empty()) return false;
        // The position is counted from the start of the text only when an error occurs, so reading
        // itself keeps no line count. Continuation bytes do not advance the column: after "é" on a
        // fresh line the column is 2, not 3.
        std::uint64_t line = 1, column = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text_[i]);
            if (byte == '\n') {
                ++line;
                column = 1;
            } else if (!is_continuation(byte)) {
                ++column;
            }
        }
        error_ = fmt::format("line {}, column {}: {}", line, column, message);
        return false;
    }

    // Reads one value at the position, which must already be past any whitespace. The root has
    // depth 0 and each array or object adds 1, which bounds the recursion and with it the use of
    // the call stack. The value count covers the whole document and includes arrays and objects
    // but not property names. The value passed in must be fresh, because strings, items and
    // members are appended to it.
    bool read_value(Value& out, int depth) {
        if (depth > max_depth) return fail(fmt::format("nesting deeper than {} levels", max_depth));
        if (++values_ > max_values) return fail(fmt::format("more than {} values", max_values));
        if (at_end()) return fail("unexpected end of document");
        const unsigned char c = peek();
        switch (c) {
        case '"':
            out.kind = Kind::string;
            return read_string(out.text);
        case '[':
            return read_array(out, depth);
        case '{':
            return read_object(out, depth);
        case 't':
            return read_literal(out, "true");
        case 'f':
            return read_literal(out, "false");
        case 'n':
            return read_literal(out, "null");
        default:
            break;
        }
        if (c == '-' || is_digit(static_cast<char>(c))) return read_number(out);
        // Control bytes and bytes outside ASCII are reported in hex, so the message itself holds
        // only printable characters.
        if (c < 0x20 || c >= 0x7F) return fail(fmt::format("unexpected byte 0x{:02x}", c));
        return fail(fmt::format("unexpected character '{}'", static_cast<char>(c)));
    }

    bool read_literal(Value& out, std::string_view word) {
        // Only the length of the word is compared. For "truex" the literal is accepted here, and
        // the leftover "x" is then rejected by the caller, which expects a separator or the end.
        if (text_.substr(pos_, word.size()) != word) return fail(fmt::format("invalid literal, expected '{}'", word));
        pos_ += word.size();
        if (word == "null") {
            out.kind = Kind::null;
        } else {
            out.kind = Kind::boolean;
            out.boolean = word == "true";
        }
        return true;
    }

    bool read_number(Value& out) {
        const std::size_t start = pos_;
        if (text_[pos_] == '-') ++pos_;
        if (at_end() || !is_digit(text_[pos_])) return fail("invalid number");
        // A leading zero stands alone as the integer part. In "012" only "0" is consumed, and the
        // caller then fails on the "1".
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (!at_end() && is_digit(text_[pos_]))
                ++pos_;
        }
        bool integral = true;
        if (!at_end() && text_[pos_] == '.') {
            integral = false;
            ++pos_;
            if (at_end() || !is_digit(text_[pos_])) return fail("invalid number: digits expected after '.'");
            while (!at_end() && is_digit(text_[pos_]))
                ++pos_;
        }
        if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (at_end() || !is_digit(text_[pos_])) return fail("invalid number: digits expected in the exponent");
            while (!at_end() && is_digit(text_[pos_]))
                ++pos_;
        }
        const std::string_view number = text_.substr(start, pos_ - start);
        // The result of this conversion is not checked, so max_integer_chars must stay small
        // enough that every integer text of that length fits the integer field. Longer texts, and
        // any with a fraction or exponent, become reals: "1.0" and "1e2" are of kind real even
        // though they are whole.
        if (integral && number.size() <= max_integer_chars) {
            out.kind = Kind::integer;
            std::from_chars(number.data(), number.data() + number.size(), out.integer);
            return true;
        }
        out.kind = Kind::real;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out.real);
        (void)end;
        // On this error from_chars leaves its output untouched, so infinity or zero has to be
        // chosen from the text itself.
        if (ec == std::errc::result_out_of_range) out.real = out_of_range(number);
        return true;
    }

    /// Four hex digits after "\u"; the position is at the first of them.
    bool read_hex4(char32_t& unit) {
        // The position never passes the end of the text, so the subtraction cannot wrap around.
        if (text_.size() - pos_ < 4) return fail("incomplete \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i, ++pos_) {
            const int digit = hex_value(text_[pos_]);
            if (digit < 0) return fail("invalid hex digit in \\u escape");
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    // Decodes one escape and appends the result; the position is at the backslash on entry and
    // behind the whole escape on success. An unknown escape fails before the position moves on, so
    // the reported column is that of the character after the backslash.
    bool read_escape(std::string& out) {
        ++pos_; // the backslash
        if (at_end()) return fail("unterminated string");
        const unsigned char c = peek();
        char plain = 0;
        switch (c) {
        case '"':
        case '/':
        case '\\':
            plain = static_cast<char>(c);
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            break;
        default:
            if (c >= 0x20 && c <= 0x7E) return fail(fmt::format("invalid escape '\\{}'", static_cast<char>(c)));
            return fail(fmt::format("invalid escape: backslash and byte 0x{:02x}", c));
        }
        ++pos_;
        if (c != 'u') {
            out += plain;
            return true;
        }
        char32_t unit = 0;
        if (!read_hex4(unit)) return false;
        // A low half may only appear as the second part of a pair. Encoding a lone half would put
        // invalid UTF-8 into the tree.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone UTF-16 surrogate in \\u escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return fail("invalid UTF-16 surrogate pair in \\u escape");
            pos_ += 2;
            char32_t second = 0;
            if (!read_hex4(second)) return false;
            if (second < 0xDC00 || second > 0xDFFF) return fail("invalid UTF-16 surrogate pair in \\u escape");
            unit = 0x10000 + (unit - 0xD800) * 0x400 + (second - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    /// A UTF-8 sequence starting at the position, validated and copied unchanged.
    bool read_utf8(std::string& out) {
        const unsigned char lead = peek();
        std::size_t length = 0;
        char32_t code = 0, smallest = 0;
        // The lead byte gives the length and the first bits. C0 and C1 could only begin an
        // overlong form, and F5 and up would pass 0x10FFFF, so they fail at once like a stray
        // continuation byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            return fail("invalid UTF-8 byte in string");
        }
        if (text_.size() - pos_ < length) return fail("truncated UTF-8 sequence in string");
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text_[pos_ + i]);
            if (!is_continuation(byte)) return fail("invalid UTF-8 sequence in string");
            code = (code << 6) | (byte & 0x3F);
        }
        // The smallest value for the length catches overlong forms: E0 80 AF decodes to 0x2F,
        // below 0x800. ED A0 80 decodes to 0xD800, a surrogate, which UTF-8 does not allow.
        if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return fail("invalid UTF-8 sequence in string");
        out.append(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    // Appends the decoded text to the given string without clearing it. The closing quote is
    // consumed on success.
    bool read_string(std::string& out) {
        ++pos_; // the opening quote
        for (;;) {
            if (at_end()) return fail("unterminated string");
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return fail("control character in string (must be escaped)");
            if (c == '\\') {
                if (!read_escape(out)) return false;
            } else if (c < 0x80) {
                // A run of plain bytes goes over in one append.
                std::size_t end = pos_ + 1;
                while (end < text_.size()) {
                    const auto b = static_cast<unsigned char>(text_[end]);
                    if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
                    ++end;
                }
                out.append(text_.substr(pos_, end - pos_));
                pos_ = end;
            } else if (!read_utf8(out)) {
                return false;
            }
        }
    }

    bool read_array(Value& out, int depth) {
        out.kind = Kind::array;
        ++pos_;
        skip_whitespace();
        // The empty array is handled only here, before the loop. After a comma a value is
        // required, so "[1,]" fails at the bracket.
        if (!at_end() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_whitespace();
            // The element is created first and filled in place. The reference stays valid during
            // the recursion, since nested reads append only to the new element's own lists.
            out.items.emplace_back();
            if (!read_value(out.items.back(), depth + 1)) return false;
            skip_whitespace();
            if (at_end() || (text_[pos_] != ',' && text_[pos_] != ']')) return fail("expected ',' or ']'");
            // Steps over the separator either way; a comma goes round the loop again.
            if (text_[pos_++] == ']') return true;
        }
    }

    bool read_object(Value& out, int depth) {
        out.kind = Kind::object;
        ++pos_;
        skip_whitespace();
        if (!at_end() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        std::unordered_set<std::string> names;
        for (;;) {
            skip_whitespace();
            if (at_end() || text_[pos_] != '"') return fail("expected a quoted property name");
            std::string name;
            if (!read_string(name)) return false;
            // The name must be checked before it is added to the members, and just once, because
            // the check also records the name in the set for a large object.
            if (!is_new_name(out, names, name)) return fail(fmt::format("duplicate property {}", quoted_name(name)));
            skip_whitespace();
            if (at_end() || text_[pos_] != ':') return fail("expected ':'");
            ++pos_;
            skip_whitespace();
            out.members.emplace_back(std::move(name), Value{});
            if (!read_value(out.members.back().second, depth + 1)) return false;
            skip_whitespace();
            if (at_end() || (text_[pos_] != ',' && text_[pos_] != '}')) return fail("expected ',' or '}'");
            if (text_[pos_++] == '}') return true;
        }
    }

    /// Whether the object has no member of this name yet; a small object is searched member by
    /// member, a large one through the set, which is filled when the object reaches that size.
    static bool is_new_name(const Value& object, std::unordered_set<std::string>& names, const std::string& name) {
        if (object.members.size() < linear_name_search) {
            for (const auto& member : object.members)
                if (member.first == name) return false;
            // With a limit of 16, the sixteenth name arrives while 15 members exist: those 15 and
            // the new one go into the set. From then on an insert alone answers the question,
            // which keeps huge objects from costing quadratic time.
            if (object.members.size() + 1 == linear_name_search) {
                for (const auto& member : object.members)
                    names.insert(member.first);
                names.insert(name);
            }
            return true;
        }
        return names.insert(name).second;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    // Values begun so far in the whole document, compared with max_values.
    std::uint64_t values_ = 0;
    // Empty until the first failure.
    std::string error_;
};

// The text is needed only during the call, since strings are copied into the tree.
ParseResult parse(std::string_view text) {
    return Parser(text).run();
}

// Searches the members in order and returns a pointer into them, which is lost when the list
// changes; null means no such member. The parser refuses duplicate names, so in a parsed object at
// most one can match.
const Value* Value::find(std::string_view name) const {
    for (const auto& member : members)
        if (member.first == name) return &member.second;
    return nullptr;
}

// The limit is soft: it is tested between parts, so one long string may run past it. Closing
// brackets are written even after the loop stopped early. That puts a cut array or object above
// the limit, by which brief knows to mark it: [1,2,3,4] with limit 5 gives "[1,2,]", 6 bytes,
// shown as "[1,2,...".
void Value::write(std::string& out, std::size_t limit) const {
    if (out.size() >= limit) return;
    switch (kind) {
    case Kind::null:
        out += "null";
        break;
    case Kind::boolean:
        out += boolean ? "true" : "false";
        break;
    case Kind::integer:
        fmt::format_to(std::back_inserter(out), "{}", integer);
        break;
    case Kind::real:
        // An overflowed number is infinite; "1e999" reads back as the same infinity, "inf" would
        // not be JSON at all.
        if (std::isinf(real))
            out += real < 0 ? "-1e999" : "1e999";
        else
            fmt::format_to(std::back_inserter(out), "{}", real);
        break;
    case Kind::string:
        out += content::json_quote(text);
        break;
    case Kind::array:
        out += '[';
        for (std::size_t i = 0; i < items.size() && out.size() < limit; ++i) {
            if (i > 0) out += ',';
            items[i].write(out, limit);
        }
        out += ']';
        break;
    case Kind::object:
        out += '{';
        for (std::size_t i = 0; i < members.size() && out.size() < limit; ++i) {
            if (i > 0) out += ',';
            out += content::json_quote(members[i].first);
            out += ':';
            members[i].second.write(out, limit);
        }
        out += '}';
        break;
    }
}

// Accepts whole reals such as 1.0 or 1e2 as integers. Below 9e15, which is less than 2^53, a
// double holds every whole number exactly, so as_int converts it without loss or overflow.
bool is_integer(const Value& value) {
    if (value.kind == Kind::integer) return true;
    return value.kind == Kind::real && std::isfinite(value.real) && value.real == std::floor(value.real) &&
           std::fabs(value.real) < 9e15;
}

// Call this only for a value that is_integer accepted; the cast of an infinite or huge real would
// be undefined.
std::int64_t as_int(const Value& value) {
    if (value.kind == Kind::integer) return value.integer;
    return static_cast<std::int64_t>(value.real);
}

std::string brief(const Value& value, std::size_t max) {
    std::string out;
    value.write(out, max);
    return shortened(std::move(out), max);
}

std::string quoted_name(std::string_view name) {
    return shortened(content::json_quote(name), quoted_name_bytes);
}

// Does not check its input: the caller must keep out surrogates and values above 0x10FFFF, as
// read_escape does. Each continuation byte takes 6 bits, so 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

// Escapes a name for use as one step of a JSON Pointer: "a/b~c" becomes "a~1b~0c". A single pass
// over the input means that the tildes it writes are not escaped again.
std::string pointer_token(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

} // namespace vlm::mods::json
