#include <vlm/formats/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <new>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/formats/json_writer.hpp>

namespace vlm::formats {

namespace {

// Where the bytes from `at` on that a JSON string holds as they stand (every byte but a quote, a
// backslash and a control byte) end: sixteen bytes at a time where SSE2 is there, as texts of the
// map layers hold megabytes of plain digits.
std::size_t plain_string_end(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    while (text.size() - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        // A byte is a control byte when the unsigned minimum with 0x1F leaves it as it is.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                         _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes));
        if (const int found = _mm_movemask_epi8(special))
            return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
        at += 16;
    }
#endif
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '"' || byte == '\\' || byte < 32) break;
        ++at;
    }
    return at;
}

} // namespace

struct Json::KeyList {
    std::atomic<std::uint32_t> refs{1};
    std::vector<std::string> names;
};

// Elements sit side by side in their vectors, so every byte of a value counts once per element.
static_assert(sizeof(Json) <= 40, "a value is a kind, a flag and a string or its members");

const std::string Json::no_text_;
const std::vector<std::string> Json::no_keys_;
const std::vector<Json> Json::no_items_;

Json::Json(const Json& other) : kind_(other.kind_), flag_(other.flag_) {
    if (other.has_members()) {
        new (&members_) Members{other.members_.items, other.members_.keys};
        if (members_.keys) members_.keys->refs.fetch_add(1, std::memory_order_relaxed);
    } else {
        new (&text_) std::string(other.text_);
    }
}

Json& Json::operator=(const Json& other) {
    if (this != &other) *this = Json(other);
    return *this;
}

Json& Json::operator=(Json&& other) noexcept {
    if (this == &other) return *this;
    // The old contents go last: `other` may be one of their elements.
    Json old(std::move(*this));
    destroy();
    steal(other);
    return *this;
}

void Json::destroy_members() noexcept {
    KeyList* keys = members_.keys;
    members_.~Members();
    release(keys);
}

void Json::release(KeyList* keys) noexcept {
    if (keys && keys->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete keys;
}

const std::vector<std::string>& Json::keys() const {
    return kind_ == Kind::object && members_.keys ? members_.keys->names : no_keys_;
}

std::vector<std::string>& Json::own_keys() {
    KeyList*& keys = members_.keys;
    if (!keys) {
        keys = new KeyList;
    } else if (keys->refs.load(std::memory_order_acquire) != 1) {
        auto* copy = new KeyList{{1}, keys->names};
        release(keys);
        keys = copy;
    }
    return keys->names;
}

bool Json::operator==(const Json& other) const {
    if (kind_ != other.kind_ || flag_ != other.flag_) return false;
    if (!has_members()) return text_ == other.text_;
    return members_.items == other.members_.items && keys() == other.keys();
}

Json Json::object() {
    Json value;
    value.text_.~basic_string();
    new (&value.members_) Members();
    value.kind_ = Kind::object;
    return value;
}

Json Json::array() {
    Json value = object();
    value.kind_ = Kind::array;
    return value;
}

Json Json::array(std::vector<Json> items) {
    Json value = array();
    value.members_.items = std::move(items);
    return value;
}

Json Json::from_bool(bool flag) {
    Json value;
    value.kind_ = Kind::boolean;
    value.flag_ = flag;
    return value;
}

Json Json::from_int(std::int64_t number) {
    Json value;
    value.kind_ = Kind::number;
    value.text_ = std::to_string(number);
    return value;
}

Json Json::from_string(std::string text) {
    Json value;
    value.kind_ = Kind::string;
    value.text_ = std::move(text);
    return value;
}

const Json* Json::find(std::string_view key) const {
    const auto& names = keys();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) return &members_.items[i];
    return nullptr;
}

bool Json::as_bool(bool fallback) const {
    return kind_ == Kind::boolean ? flag_ : fallback;
}

std::optional<std::int64_t> Json::whole_number() const {
    if (kind_ != Kind::number) return std::nullopt;
    const char* first = text_.data();
    const char* last = first + text_.size();
    // from_chars takes a minus but no plus, and stops at the first non-digit: the whole text must go.
    const char* digits = first != last && *first == '-' ? first + 1 : first;
    if (digits == last || !std::all_of(digits, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

void Json::set(std::string key, Json value) {
    if (kind_ != Kind::object) *this = object();
    const auto& names = keys();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) {
            members_.items[i] = std::move(value);
            return;
        }
    own_keys().push_back(std::move(key));
    members_.items.push_back(std::move(value));
}

void Json::push_back(Json value) {
    if (kind_ != Kind::array) *this = array();
    members_.items.push_back(std::move(value));
}

bool Json::erase(std::string_view key) {
    const auto& names = keys();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) {
            auto& owned = own_keys();
            owned.erase(owned.begin() + static_cast<std::ptrdiff_t>(i));
            members_.items.erase(members_.items.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

class Json::Parser {
public:
    Parser(std::string_view text, std::size_t max_values)
        : text_(text), values_left_(max_values), max_values_(max_values) {
        // Room for a value per 16 bytes of text at once, so that the stack seldom grows through
        // copies: room that is not filled is never touched and takes no memory, and the largest
        // container keeps what it filled (see take_items).
        items_.reserve(std::min(text.size() / 16, max_values));
    }
    ~Parser() {
        for (KeyList* list : name_lists_)
            release(list);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    Json document() {
        Json value = read_value(0);
        skip_whitespace();
        if (pos_ != text_.size()) fail(pos_, "unexpected text after the JSON value");
        return value;
    }

private:
    // From this many elements on a container may take the stack's storage (see take_items).
    static constexpr std::size_t handover_items = 4096;
    // Below this many members a straight comparison finds a repeated key faster than a hash index.
    static constexpr std::size_t linear_key_limit = 8;

    // "JSON line:column: message" for a byte position.
    std::string located(std::size_t at, std::string_view message) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        return fmt::format("JSON {}:{}: {}", line, at - line_start + 1, message);
    }

    [[noreturn]] void fail(std::size_t at, std::string_view message) const { throw FormatError(located(at, message)); }

    [[noreturn]] void fail_value_limit() const {
        throw JsonValueLimit(located(pos_, fmt::format("more than {} values", max_values_)), max_values_);
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_whitespace() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // A byte of the text as a message quotes it: a control byte, or a byte of a multi-byte
    // character on its own, in the escaped form of the log's printable text.
    static std::string quoted_byte(char c) {
        if (static_cast<unsigned char>(c) >= 0x80) return fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        return log::printable(std::string_view(&c, 1));
    }

    Json read_value(int depth) {
        if (depth > json_max_depth) fail(pos_, "nesting deeper than 64");
        skip_whitespace();
        if (at_end()) fail(pos_, "unexpected end of text");
        if (values_left_ == 0) fail_value_limit();
        --values_left_;
        const char c = peek();
        switch (c) {
        case '{':
            return read_object(depth);
        case '[':
            return read_array(depth);
        case '"': {
            ++pos_;
            Json value;
            value.kind_ = Kind::string;
            read_string_value(value.text_);
            return value;
        }
        default:
            break;
        }
        if (literal("true")) return from_bool(true);
        if (literal("false")) return from_bool(false);
        if (literal("null")) return Json();
        if (c == '-' || (c >= '0' && c <= '9')) return read_number();
        fail(pos_, fmt::format("unexpected character '{}'", quoted_byte(c)));
    }

    Json read_array(int depth) {
        ++pos_;
        Json value = array();
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return value;
        }
        const std::size_t base = items_.size();
        for (;;) {
            items_.push_back(read_value(depth + 1));
            skip_whitespace();
            if (!at_end() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!at_end() && peek() == ']') {
                ++pos_;
                break;
            }
            fail(pos_, "',' or ']' expected");
        }
        value.members_.items = take_items(base);
        return value;
    }

    Json read_object(int depth) {
        ++pos_;
        Json value = object();
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return value;
        }
        const std::size_t base = items_.size();
        const std::size_t name_base = names_.size();
        std::unordered_map<std::string, std::size_t> index;
        for (;;) {
            skip_whitespace();
            if (at_end() || peek() != '"') fail(pos_, "object key (string) expected");
            ++pos_;
            read_string(names_.emplace_back());
            skip_whitespace();
            if (at_end() || peek() != ':') fail(pos_, "':' expected");
            ++pos_;
            const std::size_t earlier = earlier_name(name_base, index);
            if (earlier != no_name) names_.pop_back();
            Json member = read_value(depth + 1);
            // A repeated key keeps its first position and takes the last value.
            if (earlier == no_name)
                items_.push_back(std::move(member));
            else
                items_[base + earlier] = std::move(member);
            skip_whitespace();
            if (!at_end() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!at_end() && peek() == '}') {
                ++pos_;
                break;
            }
            fail(pos_, "',' or '}' expected");
        }
        value.members_.items = take_items(base);
        value.members_.keys = shared_names(name_base);
        return value;
    }

    static constexpr std::size_t no_name = static_cast<std::size_t>(-1);

    // The place among the object's earlier names of the one just read, or no_name.
    std::size_t earlier_name(std::size_t name_base, std::unordered_map<std::string, std::size_t>& index) {
        const std::string& name = names_.back();
        const std::size_t count = names_.size() - 1 - name_base;
        if (count < linear_key_limit) {
            for (std::size_t i = 0; i < count; ++i)
                if (names_[name_base + i] == name) return i;
            return no_name;
        }
        if (index.empty())
            for (std::size_t i = 0; i < count; ++i)
                index.emplace(names_[name_base + i], i);
        const auto [it, added] = index.emplace(name, count);
        return added ? no_name : it->second;
    }

    // The elements above `base`, moved into a vector of exactly their number. A container that
    // holds nearly all of the stack takes the stack's own storage instead, and the few elements
    // below it move to a new stack: its elements are not copied into fresh memory.
    std::vector<Json> take_items(std::size_t base) {
        const std::size_t count = items_.size() - base;
        if (count >= handover_items && base <= count / 16) {
            std::vector<Json> below;
            below.reserve(base + 16);
            below.insert(below.end(), std::make_move_iterator(items_.begin()),
                         std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(base)));
            std::vector<Json> taken = std::move(items_);
            taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(base));
            items_ = std::move(below);
            return taken;
        }
        const auto first = items_.begin() + static_cast<std::ptrdiff_t>(base);
        std::vector<Json> taken(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
        items_.erase(first, items_.end());
        return taken;
    }

    // The names above `base` as a list shared with the last object that had the same names.
    KeyList* shared_names(std::size_t base) {
        const auto first = names_.begin() + static_cast<std::ptrdiff_t>(base);
        std::size_t hash = 0;
        for (auto name = first; name != names_.end(); ++name)
            hash = hash * 31 + std::hash<std::string_view>()(*name);
        KeyList*& cached = name_lists_[hash % name_lists_.size()];
        if (cached && std::equal(first, names_.end(), cached->names.begin(), cached->names.end())) {
            names_.erase(first, names_.end());
            cached->refs.fetch_add(1, std::memory_order_relaxed);
            return cached;
        }
        auto* list = new KeyList{
            {2}, std::vector<std::string>(std::make_move_iterator(first), std::make_move_iterator(names_.end()))};
        names_.erase(first, names_.end());
        release(cached);
        cached = list;
        return list;
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four digits after "\u"; the position is at the first of them.
    unsigned read_unit() {
        if (text_.size() - pos_ < 4) fail(pos_, "truncated \\u escape");
        unsigned unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = hex_digit(text_[pos_ + i]);
            if (digit < 0) fail(pos_, "bad \\u escape");
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        pos_ += 4;
        return unit;
    }

    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // After the opening quote; leaves the position after the closing one.
    void read_string(std::string& out) {
        for (;;) {
            const std::size_t start = pos_;
            pos_ = plain_string_end(text_, pos_);
            out.append(text_.data() + start, pos_ - start);
            if (at_end()) fail(pos_, "unterminated string");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c != '\\') fail(pos_, "control character in string");
            ++pos_;
            if (at_end()) fail(pos_, "unterminated escape");
            const char letter = text_[pos_];
            switch (letter) {
            case '"':
            case '/':
            case '\\':
                out.push_back(letter);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u':
                ++pos_;
                read_escaped_unit(out);
                continue;
            default:
                fail(pos_, fmt::format("bad escape '\\{}'", quoted_byte(letter)));
            }
            ++pos_;
        }
    }

    void read_escaped_unit(std::string& out) {
        const unsigned unit = read_unit();
        if (unit >= 0xD800 && unit <= 0xDBFF && text_.size() - pos_ >= 2 && text_[pos_] == '\\' &&
            text_[pos_ + 1] == 'u') {
            pos_ += 2;
            const unsigned low = read_unit();
            if (low < 0xDC00 || low > 0xDFFF) fail(pos_, "unpaired surrogate in \\u escape");
            append_utf8(out, (unit - 0xD800) * 1024 + (low - 0xDC00) + 0x10000);
            return;
        }
        // A lone surrogate is kept as its own three bytes rather than refused.
        append_utf8(out, unit);
    }

    // A string without escapes is copied once, straight from the text.
    void read_string_value(std::string& out) {
        const std::size_t end = plain_string_end(text_, pos_);
        if (end < text_.size() && text_[end] == '"') {
            // Made at its size at once: a fresh string costs less than growing the empty one.
            out = std::string(text_.data() + pos_, end - pos_);
            pos_ = end + 1;
            return;
        }
        scratch_.clear();
        read_string(scratch_);
        out = scratch_;
    }

    bool digit_here() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

    void digits(std::string_view message) {
        if (!digit_here()) fail(pos_, message);
        while (digit_here())
            ++pos_;
    }

    Json read_number() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        digits("digit expected");
        if (!at_end() && peek() == '.') {
            ++pos_;
            digits("digit expected after '.'");
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            digits("digit expected in exponent");
        }
        Json value;
        value.kind_ = Kind::number;
        value.text_.assign(text_.data() + start, pos_ - start);
        return value;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t values_left_;
    std::size_t max_values_;
    // Elements and member names of the containers being read, innermost last: a container takes
    // its own off the top when it closes, so its vectors hold exactly what they need.
    std::vector<Json> items_;
    std::vector<std::string> names_;
    std::string scratch_;
    // Name lists of objects read so far, by a hash of their names; each holds one reference.
    std::array<KeyList*, 256> name_lists_{};
};

Json Json::parse(std::string_view text) {
    return Parser(text, static_cast<std::size_t>(-1)).document();
}

Json Json::parse(std::string_view text, std::size_t max_values) {
    return Parser(text, max_values).document();
}

namespace {

void dump_string(std::string& out, std::string_view bytes) {
    out.push_back('"');
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = plain_string_end(bytes, start);
        out.append(bytes.data() + start, end - start);
        if (end == bytes.size()) break;
        append_json_ascii(out, bytes[end]);
        start = end + 1;
    }
    out.push_back('"');
}

void new_line(std::string& out, int depth) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

} // namespace

void Json::dump_to(std::string& out, bool pretty, int depth) const {
    switch (kind_) {
    case Kind::null:
        out += "null";
        return;
    case Kind::boolean:
        out += flag_ ? "true" : "false";
        return;
    case Kind::number:
        out += text_.empty() ? std::string_view("0") : std::string_view(text_);
        return;
    case Kind::string:
        dump_string(out, text_);
        return;
    case Kind::array:
    case Kind::object:
        break;
    }
    const bool is_obj = kind_ == Kind::object;
    const auto& items = members_.items;
    if (items.empty()) {
        out += is_obj ? "{}" : "[]";
        return;
    }
    out.push_back(is_obj ? '{' : '[');
    const auto& names = keys();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (pretty) new_line(out, depth + 1);
        if (is_obj) {
            dump_string(out, names[i]);
            out += pretty ? ": " : ":";
        }
        items[i].dump_to(out, pretty, depth + 1);
    }
    if (pretty) new_line(out, depth);
    out.push_back(is_obj ? '}' : ']');
}

std::string Json::dump(bool pretty) const {
    std::string out;
    append_dump(out, pretty);
    return out;
}

std::size_t Json::dump_length(bool pretty, int depth) const {
    switch (kind_) {
    case Kind::null:
        return 4;
    case Kind::boolean:
        return flag_ ? 4 : 5;
    case Kind::number:
        return text_.empty() ? 1 : text_.size();
    case Kind::string:
        return text_.size() + 2;
    case Kind::array:
    case Kind::object:
        break;
    }
    const auto& items = members_.items;
    if (items.empty()) return 2;
    const auto& names = keys();
    // Brackets, commas, and in pretty mode a line break and indent before each member and the end.
    std::size_t length = 2 + (items.size() - 1);
    if (pretty)
        length +=
            items.size() * (1 + 2 * static_cast<std::size_t>(depth + 1)) + 1 + 2 * static_cast<std::size_t>(depth);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (kind_ == Kind::object) length += names[i].size() + (pretty ? 4 : 3);
        length += items[i].dump_length(pretty, depth + 1);
    }
    return length;
}

void Json::append_dump(std::string& out, bool pretty) const {
    append_dump(out, pretty, 0);
    if (pretty) out.push_back('\n');
}

void Json::append_dump(std::string& out, bool pretty, int depth) const {
    out.reserve(out.size() + dump_length(pretty, depth) + (pretty ? 1 : 0));
    dump_to(out, pretty, depth);
}

} // namespace vlm::formats
