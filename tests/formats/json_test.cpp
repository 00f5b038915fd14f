/*
 * Tests the JSON reader and writer together: most cases parse a text, print it with dump() and
 * compare it with the expected characters. Refusals are compared by their full message, including
 * line and column. Numbers keep their spelling, strings are held as bytes, and objects keep the
 * order in which their keys first appeared. Python's json module serves as a second opinion on
 * what is accepted. The later tests change, copy and move values to show that one never alters
 * another.
 */
#include <vlm/formats/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include <vlm/formats/format_error.hpp>
#include <vlm/formats/json_writer.hpp>

using vlm::formats::Json;

namespace {

// Returns "accepted" when nothing is thrown, so a text read by mistake shows up as an ordinary
// mismatch. An exception of another type is not caught here.
std::string parse_error(std::string_view text) {
    try {
        Json::parse(text);
    } catch (const vlm::formats::FormatError& error) {
        return error.what();
    }
    return "accepted";
}

// nested(2, "1") gives [[1]].
std::string nested(int levels, std::string_view inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

// Hex lets arbitrary bytes, including NUL and line breaks, be compared and sent through a file of
// lines. The cast to unsigned char is needed because a negative char would give a negative index
// into the digits.
std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

} // namespace

TEST(Json, RefusesWithLineAndColumn) {
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"", "JSON 1:1: unexpected end of text"},
        {"  ", "JSON 1:3: unexpected end of text"},
        {"1 2", "JSON 1:3: unexpected text after the JSON value"},
        {"{}x", "JSON 1:3: unexpected text after the JSON value"},
        {"truex", "JSON 1:5: unexpected text after the JSON value"},
        {"[1,]", "JSON 1:4: unexpected character ']'"},
        {"[1 2]", "JSON 1:4: ',' or ']' expected"},
        {"[1", "JSON 1:3: ',' or ']' expected"},
        {"{\"a\":1,}", "JSON 1:8: object key (string) expected"},
        {"{1:2}", "JSON 1:2: object key (string) expected"},
        {"{\"a\" 1}", "JSON 1:6: ':' expected"},
        {"{\"a\":1 \"b\":2}", "JSON 1:8: ',' or '}' expected"},
        {"\"abc", "JSON 1:5: unterminated string"},
        {"\"a\tb\"", "JSON 1:3: control character in string"},
        {"\"\\", "JSON 1:3: unterminated escape"},
        {"\"\\x\"", "JSON 1:3: bad escape '\\x'"},
        {"\"\\u12zz\"", "JSON 1:4: bad \\u escape"},
        {"\"\\u12", "JSON 1:4: truncated \\u escape"},
        {"\"\\ud83d\\u0041\"", "JSON 1:14: unpaired surrogate in \\u escape"},
        {"1.", "JSON 1:3: digit expected after '.'"},
        {"1e", "JSON 1:3: digit expected in exponent"},
        {"1e+", "JSON 1:4: digit expected in exponent"},
        {"-", "JSON 1:2: digit expected"},
        {"+1", "JSON 1:1: unexpected character '+'"},
        {".5", "JSON 1:1: unexpected character '.'"},
        {"NaN", "JSON 1:1: unexpected character 'N'"},
        {"\xff", "JSON 1:1: unexpected character '\\xff'"},
        {"\x1b[2J", "JSON 1:1: unexpected character '\\x1b'"},
        {"\xef\xbb\xbf{}", "JSON 1:1: unexpected character '\\xef'"},
        {"\"\\\x1b\"", "JSON 1:3: bad escape '\\\\x1b'"},
        {"[\n1,\n\r  x]", "JSON 3:4: unexpected character 'x'"},
        {nested(65, "1"), "JSON 1:66: nesting deeper than 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.error);
    }
}

TEST(Json, CountsEveryValueAgainstTheCallersLimit) {
    // Containers count as values too: [1,2] makes three, so it just fits a limit of 3, while in
    // [1,2,3] the last number is the fourth and is refused at its own column 6.
    struct Case {
        std::string text;
        std::size_t limit;
        std::string error; // empty when the text is read
    };
    const Case cases[] = {
        {"[1,2]", 3, ""},
        {"[1,2,3]", 3, "JSON 1:6: more than 3 values"},
        {"{\"a\":[],\"b\":{}}", 3, ""},
        {"{\"a\":[],\"b\":{\"c\":null}}", 3, "JSON 1:18: more than 3 values"},
        {"[[[[]]]]", 3, "JSON 1:4: more than 3 values"},
        {"\"x\"", 0, "JSON 1:1: more than 0 values"},
        // A key repeated keeps one member but each of its values was read.
        {"{\"a\":1,\"a\":2}", 2, "JSON 1:12: more than 2 values"},
        // Syntax before the limit is still the first error.
        {"[1,", 9, "JSON 1:4: unexpected end of text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.error.empty()) {
            // A limit that is not exceeded must not change the result.
            EXPECT_EQ(Json::parse(c.text, c.limit).dump(), Json::parse(c.text).dump());
            continue;
        }
        try {
            Json::parse(c.text, c.limit);
            ADD_FAILURE() << "read";
        } catch (const vlm::formats::JsonValueLimit& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_EQ(e.limit(), c.limit);
        } catch (const vlm::formats::FormatError& e) {
            // The cut-off array arrives here: it holds only two values against a limit of 9, so
            // the plain syntax error is what counts.
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(Json, StringsOfEveryLengthWithASpecialByteAtEveryPlace) {
    // Moves each special byte through every position of every length up to 40, 6888 combinations
    // in all, so that no boundary in a scan over several bytes at once could go unnoticed.
    for (std::size_t length = 0; length <= 40; ++length)
        for (std::size_t place = 0; place <= length; ++place)
            for (const char special : {'"', '\\', '\0', '\x1f', ' ', '\x7f', '\x80', '\xff'}) {
                std::string text(length, 'a');
                for (std::size_t i = 0; i < length; ++i)
                    text[i] = static_cast<char>('a' + i % 26);
                // When place equals length there is no such position and the text stays plain
                // letters.
                if (place < length) text[place] = special;
                SCOPED_TRACE(::testing::Message() << length << " " << place << " " << int(special));
                const std::string printed = Json::from_string(text).dump();
                // What the writer must give, one byte after another.
                std::string expected = "\"";
                // The reference is built one byte at a time: bytes from 0x80 up pass unchanged,
                // the rest go through the escaping helper.
                for (const char c : text)
                    if (static_cast<unsigned char>(c) >= 0x80)
                        expected += c;
                    else
                        vlm::formats::append_json_ascii(expected, c);
                EXPECT_EQ(printed, expected + "\"");
                // Read back inside a longer text, so that the reader's scan runs past the string.
                EXPECT_EQ(Json::parse("[" + printed + ", \"" + std::string(20, 'z') + "\"]").items()[0].text(), text);
            }
}

TEST(Json, LargeContainersAmongOthersReadBackInOrder) {
    // Containers of thousands of elements at several depths, after and before smaller ones.
    const auto numbers = [](int count, int from) {
        // numbers(3, 7) gives [7,8,9]. It is written without blanks, so the compact dump can be
        // compared with the source text itself.
        std::string text = "[";
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + std::to_string(from + i);
        return text + "]";
    };
    std::string strings = "{";
    for (int i = 0; i < 5000; ++i)
        strings += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
    strings += "}";
    // The sizes 4095 and 4096 lie on either side of a power of two, and small members stand before
    // and after the big ones, so elements placed in the wrong container would show.
    const std::string text = "{\"a\":1,\"b\":[1,2],\"big\":" + numbers(10000, 0) + ",\"c\":{\"d\":" + strings +
                             ",\"e\":[" + numbers(5000, 7) + "," + numbers(4096, 9) +
                             ",[]]},\"f\":" + numbers(4095, 3) + ",\"g\":\"x\"}";
    const Json value = Json::parse(text);
    EXPECT_EQ(value.dump(), text);
    EXPECT_EQ(value.find("big")->items().size(), 10000u);
    EXPECT_EQ(value.find("c")->find("d")->keys().size(), 5000u);
    // A copy and a value read again are equal to it.
    EXPECT_EQ(Json(value), Json::parse(value.dump(true)));
}

TEST(Json, WritesBackWhatItRead) {
    struct Case {
        std::string text, compact;
    };
    const Case cases[] = {
        {" -012.50e+3 \n", "-012.50e+3"},
        {"[007, -00, 1E5, 2e-1]", "[007,-00,1E5,2e-1]"},
        {"{ \"a\" : [ ] , \"b\" : { } }", "{\"a\":[],\"b\":{}}"},
        {"\"\\t\\n\\r\\\"\\\\\\/\\b\\f\\u0001\"", "\"\\t\\n\\r\\\"\\\\/\\u0008\\u000c\\u0001\""},
        {"\"h\xc3\xa9 \x7f\xff\"", "\"h\xc3\xa9 \x7f\xff\""},
        {"[true,false,null]", "[true,false,null]"},
        {"{\"k\":1,\"j\":2,\"k\":3,\"k\":4}", "{\"k\":4,\"j\":2}"},
        {nested(64, "1"), nested(64, "1")},
        {nested(65, ""), nested(65, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Json::parse(c.text).dump(), c.compact);
    }
}

TEST(Json, DecodesEscapesToBytes) {
    struct Case {
        std::string text, bytes;
    };
    // A surrogate pair is joined before encoding: d83d and de00 make U+1F600, which is four bytes.
    // A surrogate on its own is kept as three bytes, ed a0 80 for d800.
    const Case cases[] = {
        {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
        {"\"\\uD800A\"", "\xed\xa0\x80"
                         "A"},
        {"\"\\udc00\"", "\xed\xb0\x80"},
        {"\"\\ud800\"", "\xed\xa0\x80"},
        {"\"\\u00e9\\u20AC\"", "\xc3\xa9\xe2\x82\xac"},
        {"\"a\\u0000b\"", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json value = Json::parse(c.text);
        ASSERT_TRUE(value.is_string());
        EXPECT_EQ(to_hex(value.text()), to_hex(c.bytes));
    }
}

// Python's json is the independent judge; where it answers differently, the case says why we differ.
TEST(Json, AgreesWithPythonExceptWhereStricterOrLooser) {
    struct Case {
        std::string text;
        // Says only that the verdicts differ, not which side accepts: Python takes NaN and refuses
        // 007, and both are marked true.
        bool python_differs = false; // true: python's verdict is the opposite of ours, by design
    };
    const std::vector<Case> cases = {
        {nested(64, "1")},
        {nested(65, "1"), true}, // we cap nesting at 64; python only at its recursion limit
        {"-012.50e+3", true},    // leading zeros are kept as text here; python refuses them
        {"007", true},
        {"-0.5e-3"},
        {"1.", false},
        {"1e", false},
        {"-", false},
        {"+1", false},
        {".5", false},
        {"NaN", true}, // python accepts its own non-standard literals
        {"-Infinity", true},
        {"\"\\ud83d\\ude00\""},
        {"\"\\ud800\""},
        {"\"\\udc00x\""},
        {"\"\\ud83d\\u0041\"", true}, // a high surrogate escaped before a non-low unit is refused here
        {"\"\\u12\""},
        {"\"\\x\""},
        {"\"a\tb\""},
        {"[1,]"},
        {"{\"a\":1,}"},
        {"{\"a\":1,\"a\":2}"},
        {"1 2"},
        {" \t\r\n[ ] \n"},
        {""},
        {"truex"},
        {"[true,false,null]"},
    };
    vlm::test::TempDir dir;
    std::string lines;
    // One line per case, in order; the empty text becomes an empty line. The answers are matched
    // to the cases by position alone.
    for (const auto& c : cases)
        lines += to_hex(c.text) + "\n";
    vlm::test::write_file(dir / "cases.txt", lines);
    std::istringstream verdicts(
        vlm::test::run_tool_ok({"python3", VLM_FORMATS_TEST_DIR "/json_verdicts.py", (dir / "cases.txt").string()}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string line;
        // Stops the test when the script gave fewer answers than there are cases.
        ASSERT_TRUE(std::getline(verdicts, line));
        const bool python_accepts = line.rfind("accept", 0) == 0;
        bool we_accept = true;
        Json value;
        try {
            value = Json::parse(c.text);
        } catch (const vlm::formats::FormatError&) {
            we_accept = false;
        }
        // The left side is true when exactly one of the two accepts the text, which must be so for
        // the marked cases and for no others.
        EXPECT_EQ(we_accept != python_accepts, c.python_differs) << "python: " << line;
        // For a string accepted by both, the decoded bytes are compared as well as the verdict.
        if (we_accept && python_accepts && value.is_string()) {
            EXPECT_EQ(line, "accept " + to_hex(value.text()));
        }
    }
}

TEST(Json, AsIntTakesOnlyWholeIntegers) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    // -7 is the fallback given to as_int, so it marks the texts that do not count as integers. One
    // step beyond either end of the 64-bit range gives the fallback instead of wrapping, and 2.0
    // and 1e3 are refused for their spelling although their values are whole.
    const Case cases[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", -7},
        {"-9223372036854775809", -7},
        {"2.0", -7},
        {"1e3", -7},
        {"-0", 0},
        {"007", 7},
        {"\"5\"", -7},
        {"true", -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Json::parse(c.text).as_int(-7), c.value);
    }
    // The smallest value has no positive counterpart in 64 bits, so printing it by negating first
    // would overflow.
    EXPECT_EQ(Json::from_int(INT64_MIN).text(), "-9223372036854775808");
    EXPECT_TRUE(Json::parse("true").as_bool(false));
    // The number 0 is not a boolean, so the fallback true comes back.
    EXPECT_TRUE(Json::parse("0").as_bool(true));
}

TEST(Json, ChangesKeepOrderAndConvertKinds) {
    Json value = Json::from_int(5);
    // Setting a member on a number turns it into an object, and the 5 is dropped.
    value.set("b", Json::from_int(1));
    EXPECT_EQ(value.dump(), "{\"b\":1}");
    value.set("a", Json::from_string("x"));
    // "b" exists already, so it keeps its place in front of "a" and only its value changes.
    value.set("b", Json::from_bool(false));
    value.set("c", Json());
    EXPECT_EQ(value.dump(), "{\"b\":false,\"a\":\"x\",\"c\":null}");
    ASSERT_NE(value.find("a"), nullptr);
    EXPECT_EQ(value.find("a")->text(), "x");
    EXPECT_EQ(value.find("A"), nullptr);
    EXPECT_TRUE(value.erase("b"));
    EXPECT_FALSE(value.erase("b"));
    EXPECT_EQ(value.dump(), "{\"a\":\"x\",\"c\":null}");
    // The two lists run in parallel: the key at an index belongs to the item at the same index.
    EXPECT_EQ(value.keys().size(), value.items().size());

    // Appending to an object turns it into an array and drops its members. Looking up or erasing a
    // key then fails quietly, with a null pointer or false.
    value.push_back(Json::from_int(2));
    EXPECT_EQ(value.dump(), "[2]");
    EXPECT_EQ(value.find("a"), nullptr);
    EXPECT_FALSE(value.erase("a"));

    Json copy = value;
    copy.push_back(Json::array());
    EXPECT_EQ(value.dump(), "[2]");
    EXPECT_EQ(copy.dump(), "[2,[]]");
}

TEST(Json, RepeatedKeysInLargeObjectsKeepFirstPlace) {
    std::string text = "{";
    for (int i = 0; i < 20; ++i)
        text += fmt::format("\"k{}\":{},", i, i);
    text += "\"k3\":30,\"k15\":150,\"k3\":31}";
    const Json value = Json::parse(text);
    // Twenty-three members are read but three repeat a key, so twenty remain: k3 ends as 31 and
    // k15 as 150, each still at its first index.
    ASSERT_EQ(value.keys().size(), 20u);
    EXPECT_EQ(value.keys()[3], "k3");
    EXPECT_EQ(value.items()[3].text(), "31");
    EXPECT_EQ(value.items()[15].text(), "150");
}

TEST(Json, PrettyIndentsTwoBlanksPerLevel) {
    const Json value = Json::parse("{\"a\":[1,{\"b\":null}],\"e\":[],\"o\":{}}");
    // The indented form ends with a line feed and keeps empty containers on one line; the compact
    // form has neither blanks nor a final line feed.
    EXPECT_EQ(value.dump(true), "{\n"
                                "  \"a\": [\n"
                                "    1,\n"
                                "    {\n"
                                "      \"b\": null\n"
                                "    }\n"
                                "  ],\n"
                                "  \"e\": [],\n"
                                "  \"o\": {}\n"
                                "}\n");
    EXPECT_EQ(Json::object().dump(true), "{}\n");
    EXPECT_EQ(Json::object().dump(), "{}");
    EXPECT_EQ(Json::parse(value.dump(true)), value);
}

// Objects read with the same names share one list of them; a change to one leaves the others.
TEST(Json, ObjectsWithTheSameNamesStayIndependent) {
    const Json document = Json::parse("[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]");
    Json first = document.items()[0];
    // The three copies are changed in different ways: a new name and a new value, a removed name,
    // and a change into an array. The document must still print as it was read.
    first.set("c", Json::from_int(7));
    first.set("a", Json::from_int(8));
    Json second = document.items()[1];
    EXPECT_TRUE(second.erase("a"));
    Json third = document.items()[2];
    third.push_back(Json::from_int(9));
    EXPECT_EQ(first.dump(), "{\"a\":8,\"b\":2,\"c\":7}");
    EXPECT_EQ(second.dump(), "{\"b\":4}");
    EXPECT_EQ(third.dump(), "[9]");
    EXPECT_EQ(document.dump(), "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]");
    EXPECT_EQ(document.items()[0], Json::parse("{\"a\":1,\"b\":2}"));
    EXPECT_NE(document.items()[0], document.items()[1]);

    // A value taking one of its own elements, and a value taking itself, keep what they took.
    Json nested = Json::parse("{\"x\":{\"y\":[1,{\"z\":null}]}}");
    // The source lives inside the value being overwritten, so it has to be taken over before the
    // old content is released.
    nested = *nested.find("x");
    EXPECT_EQ(nested.dump(), "{\"y\":[1,{\"z\":null}]}");
    Json& same = nested;
    // `same` is `nested` itself; a move onto itself must not leave the value empty.
    nested = std::move(same);
    EXPECT_EQ(nested.dump(), "{\"y\":[1,{\"z\":null}]}");
    Json moved = std::move(nested);
    EXPECT_EQ(moved.keys(), std::vector<std::string>{"y"});
}
