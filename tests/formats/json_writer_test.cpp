/*
 * Checks that JsonWriter's chained calls build the expected JSON in its text member, first by
 * exact comparison and then with an outside parser. The fixed cases cover indented and compact
 * layout, number formatting, string escaping and the refusal to close what was never opened. The
 * last test feeds random bytes through the writer in both layouts and has Python read the result
 * back. Its input strings travel alongside as hex lines, in the order they were written, so the
 * two files have to stay in step.
 */
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/formats/json_writer.hpp>

#include "test_support.hpp"

namespace {

using vlm::formats::json_quote;
using vlm::formats::JsonWriter;

TEST(JsonWriter, Layout) {
    const auto members = [](JsonWriter& w) {
        w.begin_object().key("a").value(1).key("b").begin_array().value(1).value(2).end_array().end_object();
    };
    JsonWriter pretty(true);
    members(pretty);
    EXPECT_EQ(pretty.text, "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}");
    JsonWriter compact;
    members(compact);
    EXPECT_EQ(compact.text, R"({"a":1,"b":[1,2]})");

    JsonWriter event;
    event.begin_object().key("time").value("x").key("files").value(3).end_object();
    EXPECT_EQ(event.text, R"({"time":"x","files":3})");
    EXPECT_EQ(event.text.size(), 22u);

    // Empty containers stay on one line even when indenting, and a second top-level value follows
    // the first with no comma or line break between them.
    for (const bool indent : {false, true}) {
        JsonWriter w(indent);
        w.begin_array().end_array().begin_object().key("e").begin_object().end_object().end_object();
        EXPECT_EQ(w.text, indent ? "[]{\n  \"e\": {}\n}" : R"([]{"e":{}})");
    }

    // Commas belong to the inside of a container. Values written at the top level are simply
    // joined, so a caller who wants several documents in one text has to separate them.
    JsonWriter side_by_side;
    side_by_side.value(1).value("a").null().value(true).value(false);
    EXPECT_EQ(side_by_side.text, R"(1"a"nulltruefalse)");
}

TEST(JsonWriter, Numbers) {
    struct Case {
        double value;
        const char* text;
    };
    // Doubles get three decimals, rounded from the exact binary value. 1.0005 is stored slightly
    // below its decimal form and gives 1.000, while -1.0625 is an exact tie and goes to the even
    // digit, -1.062. JSON has no spelling for NaN or infinity, so they become null.
    const Case doubles[] = {{2.5, "2.500"},
                            {-0.0, "-0.000"},
                            {1.0005, "1.000"},
                            {-1.0625, "-1.062"},
                            {0.0004, "0.000"},
                            {123456789.0, "123456789.000"},
                            {std::nan(""), "null"},
                            {std::numeric_limits<double>::infinity(), "null"},
                            {-std::numeric_limits<double>::infinity(), "null"}};
    for (const auto& c : doubles)
        EXPECT_EQ(JsonWriter().value(c.value).text, c.text) << c.text;

    EXPECT_EQ(JsonWriter().value(std::numeric_limits<std::int64_t>::min()).text, "-9223372036854775808");
    EXPECT_EQ(JsonWriter().value(std::numeric_limits<std::uint64_t>::max()).text, "18446744073709551615");
    EXPECT_EQ(JsonWriter().value(-3).text, "-3");
    // An 8-bit integer has to come out as a number; treated as a character it would be written as
    // the single byte 0xC8.
    EXPECT_EQ(JsonWriter().value(std::uint8_t{200}).text, "200");
    EXPECT_EQ(JsonWriter().value(1000000u).text, "1000000");
}

TEST(JsonWriter, Quoting) {
    struct Case {
        std::string in, out;
    };
    // The byte strings are split or given an explicit length where needed, since a hex escape
    // swallows following hex digits and a NUL ends a plain literal. Among the invalid inputs, 0xC0
    // can never start a sequence, 0xED 0xA0 would begin a surrogate and 0xF4 0x90 would pass
    // U+10FFFF, so each of their bytes is replaced by itself. A sequence that is merely cut short,
    // such as 0xF0 0x9F 0x98, gives one replacement.
    const Case cases[] = {
        {"\x01\x7f", R"("\u0001\u007f")"},
        {"\xC3\xA4", "\"\xC3\xA4\""},
        {"\t\n\r\"\\/", R"("\t\n\r\"\\/")"},
        {std::string("\x08\x1b\x00", 3), R"("\u0008\u001b\u0000")"},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        // The C1 controls and the line and paragraph separators, escaped; their neighbours as they are.
        {"\xC2\x85\xC2\x9B\xC2\x80\xC2\xA0", R"("\u0085\u009b\u0080)"
                                             "\xC2\xA0\""},
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA7\xE2\x80\xAA", R"("\u2028\u2029)"
                                                             "\xE2\x80\xA7\xE2\x80\xAA\""},
        // Not UTF-8: each maximal invalid sequence becomes one U+FFFD.
        {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xE2\x82z", "\"\xEF\xBF\xBDz\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_quote(c.in), c.out) << c.out;
    EXPECT_EQ(JsonWriter(true).begin_object().key("k\x01\xFF").value("v").end_object().text,
              "{\n  \"k\\u0001\xEF\xBF\xBD\": \"v\"\n}");
}

TEST(JsonWriter, ClosingWithNothingOpenIsRefused) {
    JsonWriter w;
    w.value(1);
    EXPECT_THROW(w.end_object(), std::logic_error);
    EXPECT_THROW(w.end_array(), std::logic_error);
    // A refused close must leave the text as it was, with no stray bracket appended.
    EXPECT_EQ(w.text, "1");
}

// Random byte strings, many of them not UTF-8 and full of control bytes, must come out as JSON
// that Python reads strictly, each string decoding to its input with invalid sequences replaced.
TEST(JsonWriter, AnyBytesGiveValidJson) {
    // The fixed seed makes a failure repeatable. The generator is not reseeded between the two
    // layouts, so each gets its own strings.
    std::mt19937 rng(7);
    std::string hex_lines;
    for (const bool indent : {false, true}) {
        JsonWriter w(indent);
        hex_lines.clear();
        w.begin_array();
        for (int i = 0; i < 400; ++i) {
            std::string s(rng() % 24, '\0');
            for (char& c : s) {
                // A quarter of the bytes are control bytes, a quarter lie in 0x80..0xFF, and the
                // rest can be any value.
                const unsigned pick = rng() % 4;
                c = static_cast<char>(pick == 0 ? rng() % 0x20 : pick == 1 ? 0x80 + rng() % 0x80 : rng() % 0x100);
            }
            if (i % 3 == 0) s += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"; // valid sequences stay
            w.value(s);
            // The cast keeps a byte such as 0xFF as "ff"; a negative char would be formatted with
            // a minus sign. An empty string still adds its own blank line.
            for (const char c : s)
                hex_lines += fmt::format("{:02x}", static_cast<unsigned char>(c));
            hex_lines += '\n';
        }
        w.end_array();
        vlm::test::TempDir dir;
        vlm::test::write_file(dir / "out.json", w.text);
        vlm::test::write_file(dir / "inputs.txt", hex_lines);
        vlm::test::run_tool_ok({"python3", "-m", "json.tool", (dir / "out.json").string()});
        EXPECT_EQ(vlm::test::run_tool_ok({"python3", VLM_FORMATS_TEST_DIR "/json_check.py", (dir / "out.json").string(),
                                          (dir / "inputs.txt").string()}),
                  "ok 400\n");
    }
}

} // namespace
