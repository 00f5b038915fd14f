/*
 * Tests the JSON reader of the mods library: its errors with their positions, its limits, how
 * numbers and strings are decoded, and the text it writes back. Most tests are tables run through
 * error_of or value_of, which also check that parsing failed or succeeded as expected. The later
 * tests turn values into text again with write, brief and quoted_name, and partly parse that text
 * once more to show that nothing was lost.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/mods/json.hpp>

namespace {

using vlm::mods::json::Kind;
using vlm::mods::json::parse;
using vlm::mods::json::Value;

// A text that parses after all is recorded as a failure here, so callers only compare the message.
std::string error_of(std::string_view text) {
    const auto result = parse(text);
    EXPECT_FALSE(result.value.has_value());
    return result.error;
}

Value value_of(std::string_view text) {
    auto result = parse(text);
    EXPECT_EQ(result.error, "");
    // After a failed parse the test goes on with a default Value instead of reading an empty
    // optional.
    return result.value ? std::move(*result.value) : Value{};
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(ModsJson, Errors) {
    struct Case {
        std::string text, error;
    };
    // Columns count characters, not bytes: the two-byte letter in ["é" x] is one column, so x is
    // at 6. "\r\n" starts a new line, but a lone "\r" is only one more column. In the last case
    // 500,000 zeros and the array around them make 500,001 values, and the zero that is too many
    // stands at 1 + 2 * 499,999 + 1 = 1,000,000.
    const Case cases[] = {
        {"", "line 1, column 1: unexpected end of document"},
        {"   ", "line 1, column 4: unexpected end of document"},
        {"\xEF\xBB\xBF{}", "line 1, column 1: unexpected byte 0xef"},
        {"\x7F", "line 1, column 1: unexpected byte 0x7f"},
        {"01", "line 1, column 2: unexpected text after the JSON document"},
        {"[01]", "line 1, column 3: expected ',' or ']'"},
        {"truex", "line 1, column 5: unexpected text after the JSON document"},
        {"[1,]", "line 1, column 4: unexpected character ']'"},
        {"{\"a\":1,}", "line 1, column 8: expected a quoted property name"},
        {"{'a':1}", "line 1, column 2: expected a quoted property name"},
        {"{\"a\" 1}", "line 1, column 6: expected ':'"},
        {"{\"a\":1 \"b\"}", "line 1, column 8: expected ',' or '}'"},
        {"[1 2]", "line 1, column 4: expected ',' or ']'"},
        {"[", "line 1, column 2: unexpected end of document"},
        {"-", "line 1, column 2: invalid number"},
        {"+1", "line 1, column 1: unexpected character '+'"},
        {"1.", "line 1, column 3: invalid number: digits expected after '.'"},
        {"1e+", "line 1, column 4: invalid number: digits expected in the exponent"},
        {"NaN", "line 1, column 1: unexpected character 'N'"},
        {"tru", "line 1, column 1: invalid literal, expected 'true'"},
        {"[fals]", "line 1, column 2: invalid literal, expected 'false'"},
        {"nul", "line 1, column 1: invalid literal, expected 'null'"},
        {"/* c */ 1", "line 1, column 1: unexpected character '/'"},
        {"\"abc", "line 1, column 5: unterminated string"},
        {"\"a\\", "line 1, column 4: unterminated string"},
        {"\"a\tb\"", "line 1, column 3: control character in string (must be escaped)"},
        {"\"\\x\"", "line 1, column 3: invalid escape '\\x'"},
        {"\"\\\x01\"", "line 1, column 3: invalid escape: backslash and byte 0x01"},
        {"\"\\u12\"", "line 1, column 4: incomplete \\u escape"},
        {"\"\\u12g4\"", "line 1, column 6: invalid hex digit in \\u escape"},
        {"\"\\uDE00\"", "line 1, column 8: lone UTF-16 surrogate in \\u escape"},
        {"\"\\uD83D\"", "line 1, column 8: invalid UTF-16 surrogate pair in \\u escape"},
        {"\"\\uD83D\\u0041\"", "line 1, column 14: invalid UTF-16 surrogate pair in \\u escape"},
        {"\"\\uD83D\\uDEx0\"", "line 1, column 12: invalid hex digit in \\u escape"},
        {"\"\xC0\x80\"", "line 1, column 2: invalid UTF-8 byte in string"},
        {"\"\xFF\"", "line 1, column 2: invalid UTF-8 byte in string"},
        {"\"\xE0\x80\x80\"", "line 1, column 2: invalid UTF-8 sequence in string"},
        {"\"\xED\xA0\x80\"", "line 1, column 2: invalid UTF-8 sequence in string"},
        {"\"\xF4\x90\x80\x80\"", "line 1, column 2: invalid UTF-8 sequence in string"},
        {"\"\xC3x\"", "line 1, column 2: invalid UTF-8 sequence in string"},
        {"\"\xE2", "line 1, column 2: truncated UTF-8 sequence in string"},
        {"{\"a\":1,\"\\u0061\":2}", "line 1, column 16: duplicate property \"a\""},
        {"[\"\xC3\xA9\" x]", "line 1, column 6: expected ',' or ']'"},
        {"[1,\r\n  x]", "line 2, column 3: unexpected character 'x'"},
        {"[1,\r x]", "line 1, column 6: unexpected character 'x'"},
        {repeated("[", 66) + repeated("]", 66), "line 1, column 66: nesting deeper than 64 levels"},
        {"[" + repeated("0,", 499'999) + "0]", "line 1, column 1000000: more than 500000 values"},
    };
    for (const auto& c : cases) {
        // The last text is a million characters long, so the trace shows only its start.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(error_of(c.text), c.error);
    }
}

TEST(ModsJson, DuplicateNamesInLargeObjects) {
    // Past 16 members the names are looked up in a set; a late repeat is still found.
    std::string text = "{";
    // `text` is left open after a comma, so that both the good document and those with a repeat
    // can be built from it.
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    std::string good = text + "\"last\":0}";
    EXPECT_EQ(value_of(good).members.size(), 41u);
    // k15 and k16 are the 16th and 17th names, on either side of the change to the set. k0 and k39
    // are the first and last in the loop.
    for (const char* repeat : {"k0", "k15", "k16", "k39"}) {
        SCOPED_TRACE(repeat);
        const auto error = error_of(text + "\"" + repeat + "\":0}");
        EXPECT_NE(error.find("duplicate property \"" + std::string(repeat) + "\""), std::string::npos) << error;
    }
    // Objects in different places may share names.
    EXPECT_EQ(value_of("{\"a\":{\"a\":1},\"b\":{\"a\":2}}").members.size(), 2u);
}

TEST(ModsJson, DuplicateNameIsShownShort) {
    const std::string name(100, 'n');
    const auto error = error_of("{\"" + name + "\":1,\"" + name + "\":2}");
    // Each quoted name takes 102 columns, so the second one ends at 208 and the error points at
    // the colon after it. The cut name has no closing quote.
    EXPECT_EQ(error, "line 1, column 209: duplicate property \"" + std::string(65, 'n') + "...");
}

TEST(ModsJson, Limits) {
    // The deepest accepted nesting: the innermost of 65 arrays lies 64 levels below the outermost.
    // The error table has 66.
    EXPECT_EQ(value_of(repeated("[", 65) + repeated("]", 65)).kind, Kind::array);
    // 499,999 zeros and the array itself make exactly 500,000 values, the most allowed.
    const auto many = value_of("[" + repeated("0,", 499'998) + "0]");
    EXPECT_EQ(many.items.size(), 499'999u);
}

TEST(ModsJson, Numbers) {
    struct Case {
        std::string text;
        Kind kind;
        std::int64_t integer;
        double real;
    };
    // Whole numbers stay integers up to 18 characters, the minus sign included, so 18 digits fit
    // without a sign and 17 with one. Longer ones become real even where 64 bits would hold them,
    // as does a number with a point or an exponent. Too large gives infinity and too small gives
    // zero, neither an error. The field that does not belong to the kind stays 0.
    const Case cases[] = {
        {"0", Kind::integer, 0, 0},
        {"-0", Kind::integer, 0, 0},
        {"100", Kind::integer, 100, 0},
        {"123456789012345678", Kind::integer, 123456789012345678, 0},
        {"-12345678901234567", Kind::integer, -12345678901234567, 0},
        {"1234567890123456789", Kind::real, 0, 1234567890123456789.0},
        {"-123456789012345678", Kind::real, 0, -123456789012345678.0},
        {"1.0", Kind::real, 0, 1.0},
        {"1e2", Kind::real, 0, 100.0},
        {"-2.5E-3", Kind::real, 0, -0.0025},
        {"1e999", Kind::real, 0, HUGE_VAL},
        {"-1e999", Kind::real, 0, -HUGE_VAL},
        {"1" + std::string(400, '0'), Kind::real, 0, HUGE_VAL},
        {"1e-999", Kind::real, 0, 0.0},
        {"0." + std::string(400, '0') + "1", Kind::real, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        const auto v = value_of(c.text);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.integer, c.integer);
        EXPECT_EQ(v.real, c.real);
    }
}

TEST(ModsJson, IsInteger) {
    struct Case {
        const char* text;
        bool integer;
        std::int64_t value;
    };
    // A real counts as an integer if it is whole and below 9e15. That bound lies under 2^53, about
    // 9.007e15, up to which a double holds every whole number exactly.
    const Case cases[] = {
        {"2", true, 2},
        {"1.0", true, 1},
        {"2e3", true, 2000},
        {"1e15", true, 1'000'000'000'000'000},
        {"-7.0", true, -7},
        {"8999999999999999", true, 8999999999999999},
        {"8.999999999999998e15", true, 8999999999999998},
        {"9e15", false, 0},
        {"1e16", false, 0},
        {"1.5", false, 0},
        {"\"1\"", false, 0},
        {"1e999", false, 0},
        {"true", false, 0},
        {"null", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = value_of(c.text);
        EXPECT_EQ(vlm::mods::json::is_integer(v), c.integer);
        // as_int is asked only where is_integer has said yes.
        if (c.integer) {
            EXPECT_EQ(vlm::mods::json::as_int(v), c.value);
        }
    }
}

TEST(ModsJson, Strings) {
    // The two halves combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes
    // in UTF-8.
    EXPECT_EQ(value_of("\"\\uD83D\\uDE00\"").text, "\xF0\x9F\x98\x80");
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    EXPECT_EQ(value_of("\"\\u0000x\"").text, std::string("\0x", 2));
    EXPECT_EQ(value_of("\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"").text, "\"/\\\b\f\n\r\t");
    EXPECT_EQ(value_of("\"\\u00e9\\u20AC\"").text, "\xC3\xA9\xE2\x82\xAC");
    // The highest code point, U+10FFFF, and a raw DEL are both allowed inside a string. Outside
    // one, DEL is an error.
    EXPECT_EQ(value_of("\"\xF4\x8F\xBF\xBF \x7F\"").text, "\xF4\x8F\xBF\xBF \x7F");
}

TEST(ModsJson, TreeKeepsDocumentOrder) {
    const auto v = value_of(" {\"z\": [true, false, null], \"a\": {\"k\": \"v\"}, \"m\": -1.5} ");
    ASSERT_EQ(v.kind, Kind::object);
    ASSERT_EQ(v.members.size(), 3u);
    // Sorted members would begin with "a"; they stay as written.
    EXPECT_EQ(v.members[0].first, "z");
    EXPECT_EQ(v.members[1].first, "a");
    EXPECT_EQ(v.members[2].first, "m");
    const Value* z = v.find("z");
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->items.size(), 3u);
    EXPECT_TRUE(z->items[0].boolean);
    EXPECT_EQ(z->items[2].kind, Kind::null);
    EXPECT_EQ(v.find("a")->find("k")->text, "v");
    // Names are matched by case. On an array or a number find gives null, so a lookup on the wrong
    // kind does not fail.
    EXPECT_EQ(v.find("Z"), nullptr);
    EXPECT_EQ(z->find("z"), nullptr);
    EXPECT_EQ(v.find("m")->find("m"), nullptr);
}

TEST(ModsJson, CompactText) {
    struct Case {
        const char* text;
        const char* compact;
    };
    // Infinity is written as 1e999, because JSON has no word for it and that text overflows to
    // infinity again when read.
    const Case cases[] = {
        {" { \"a\" : [ 1 , 2.5 , \"x\\ny\" ] , \"b\" : null } ", "{\"a\":[1,2.5,\"x\\ny\"],\"b\":null}"},
        {"1e2", "100"},
        {"1e16", "1e+16"},
        {"1e999", "1e999"},
        {"\"\\u0001\"", "\"\\u0001\""},
        {"[true,false,{}]", "[true,false,{}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = value_of(c.text);
        std::string out;
        v.write(out, 1000);
        EXPECT_EQ(out, c.compact);
        // What is written reads back as the same number or tree.
        const auto again = value_of(out);
        EXPECT_EQ(vlm::mods::json::brief(again, 1000), out);
    }
}

TEST(ModsJson, Brief) {
    Value text;
    text.kind = Kind::string;
    // Built by hand, not parsed, so the test depends on brief alone.
    text.text = repeated("\xC3\xA9", 150); // 300 bytes of two-byte letters
    const auto shown = vlm::mods::json::brief(text, 80);
    ASSERT_TRUE(shown.ends_with("..."));
    const auto kept = shown.substr(0, shown.size() - 3);
    EXPECT_LE(kept.size(), 80u);
    EXPECT_EQ(kept, "\"" + repeated("\xC3\xA9", 39)); // 79 bytes: the 80th would split a letter

    // A huge array stops after the elements that fill the limit.
    const auto big = value_of("[" + repeated("12345,", 10'000) + "0]");
    std::string out;
    // write checks its limit between elements: after three the text has 18 bytes, so a fourth
    // follows and the array is closed at 25. brief then cuts to exactly 20 bytes, in the middle of
    // that fourth number, and adds the dots.
    big.write(out, 20);
    EXPECT_EQ(out, "[12345,12345,12345,12345]");
    EXPECT_EQ(vlm::mods::json::brief(big, 20), "[12345,12345,12345,1...");
    EXPECT_EQ(vlm::mods::json::brief(value_of("[1,2]"), 80), "[1,2]");
}

TEST(ModsJson, BriefAndQuotedNamesKeepEveryCharacterOnTheLine) {
    // The controls JSON escapes anyway, DEL, the C1 controls and the line and paragraph separators
    // that JSON keeps raw: in a message each is an escape that reads back as the same character.
    struct Case {
        std::string text, shown;
    };
    // The unchanged letters sit right at the edges of the escaped ranges: U+00A0 follows the C1
    // controls, and U+2027 and U+202A enclose the two separators. A lone byte 0x9b is not UTF-8
    // and is shown as U+FFFD.
    const Case cases[] = {
        {"a\nFATAL x", R"("a\nFATAL x")"},
        {"\x1b[2J\x07", R"("\u001b[2J\u0007")"},
        {"\x7f", R"("\u007f")"},
        {"\xc2\x85|\xc2\x9b|\xc2\x80|\xc2\x9f", R"("\u0085|\u009b|\u0080|\u009f")"},
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
        // The letters next to them stay as they are.
        {"\xc2\xa0\xc3\xa9\xe2\x80\xa7\xe2\x80\xaa", "\"\xc2\xa0\xc3\xa9\xe2\x80\xa7\xe2\x80\xaa\""},
        {"\x9b", "\"\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Value text;
        text.kind = Kind::string;
        text.text = c.text;
        EXPECT_EQ(vlm::mods::json::brief(text, 200), c.shown);
        EXPECT_EQ(vlm::mods::json::quoted_name(c.text), c.shown);
        Value object;
        object.kind = Kind::object;
        // The text serves as both name and value, so one comparison covers the escaping of both.
        object.members.emplace_back(c.text, text);
        EXPECT_EQ(vlm::mods::json::brief(object, 200), "{" + c.shown + ":" + c.shown + "}");
        // The stray byte was replaced by U+FFFD, so it is the one case that cannot read back as it
        // was.
        if (c.text != "\x9b") {
            EXPECT_EQ(value_of(c.shown).text, c.text);
        }
    }
}

} // namespace
