/*
 * Writes small R9.FMT files into a temporary directory, reads them back and checks the windows,
 * records, errors and warnings that result. R9FmtFile holds the directory and the file, and each
 * test gets either a parsed result or an error text from it. The cases keep two levels of failure
 * apart: a malformed window header makes the whole read fail, while a damaged record line stays in
 * its window with its raw text and an error.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/r9fmt.hpp>

#include "format_error_text.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using vlm::formats::FileSource;
using vlm::formats::FmtClass;
using vlm::formats::R9Fmt;
using vlm::test::format_error_of;

// Each read opens the file anew through a temporary FileSource, so a result has to stand on its
// own: one test inspects it after the R9FmtFile itself is gone.
class R9FmtFile {
public:
    explicit R9FmtFile(const std::string& bytes) : path_(dir_ / "R9.FMT") { vlm::test::write_file(path_, bytes); }
    R9Fmt read() const { return vlm::formats::read_r9fmt(FileSource(path_)); }
    std::string error() const {
        return format_error_of([&] { read(); });
    }
    // The full path, with which the reader's messages begin, so expected errors are built as
    // name() plus the rest.
    std::string name() const { return path_.string(); }

private:
    // Must stay declared before path_: members are initialised in declaration order, and path_ is
    // built from dir_.
    vlm::test::TempDir dir_;
    std::filesystem::path path_;
};

const std::string header = "@001,640,480,\r\n"; // the first record line starts at offset 15

TEST(R9Fmt, ReadsWindowsAndRecords) {
    // The four bytes before the first '@' belong to no window, so that window starts at offset 4
    // and its first record at 4 + 13 + 2 = 19.
    const R9FmtFile file("junk@001,640,480,\r\nA,010,020,100,030,OK,\r\n@002,100,050,\n\n"
                         "I,001,002\r\n\r\x1a\r\n@999,001,002,X,123");
    const R9Fmt fmt = file.read();
    ASSERT_EQ(fmt.windows.size(), 3u);
    const auto& first = fmt.window(0);
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_EQ(first.offset, 4u);
    ASSERT_EQ(first.records.size(), 1u);
    const auto& button = first.records[0];
    EXPECT_EQ(button.code, 'A');
    EXPECT_EQ(button.kind, FmtClass::button);
    EXPECT_EQ(button.numbers, (std::vector<std::int32_t>{10, 20, 100, 30}));
    EXPECT_EQ(button.text, "OK");
    EXPECT_EQ(button.raw, "A,010,020,100,030,OK,");
    EXPECT_EQ(button.offset, 19u);
    EXPECT_TRUE(button.error.empty());

    // Blank lines and lines of CR and SUB bytes make no record.
    const auto& second = fmt.window(1);
    // The number comes from the header's digits and is separate from the index: index 1 holds
    // window 002, index 2 holds 999.
    EXPECT_EQ(second.number, 2);
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].kind, FmtClass::tile_box);

    // The rest of a header line is a record.
    const auto& third = fmt.window(2);
    EXPECT_EQ(third.number, 999);
    ASSERT_EQ(third.records.size(), 1u);
    EXPECT_EQ(third.records[0].code, 'X');
    EXPECT_EQ(third.records[0].kind, FmtClass::unknown);
    EXPECT_EQ(third.records[0].raw, "X,123");
    EXPECT_TRUE(third.records[0].error.empty());
    EXPECT_EQ(third.records[0].offset, third.offset + 13);

    EXPECT_EQ(fmt.record_count(), 3u);
    // Indexes start at 0, so 3 is the first one past the end. This message begins with the bare
    // file name, not the path.
    EXPECT_EQ(format_error_of([&] { fmt.window(3); }), "R9.FMT window 3 requested but the file has 3 windows");
    // A caller that can do without the window tells a missing one from the other faults.
    try {
        (void)fmt.window(7);
        ADD_FAILURE() << "window 7 of 3";
    } catch (const vlm::formats::FmtWindowMissing& missing) {
        EXPECT_EQ(missing.window(), 7u);
        EXPECT_EQ(missing.count(), 3u);
    }
}

TEST(R9Fmt, RecordLines) {
    struct Case {
        std::string line;
        FmtClass kind;
        // Tile box lines vary in length: 'J,' gives no numbers, and 'I,001,002' gives two with or
        // without a last comma.
        std::vector<std::int32_t> numbers;
        // Ends at the first comma after the numbers: 'Hi,tail' gives 'Hi', and a lone comma gives
        // an empty text without an error.
        std::string text;
        std::string error; ///< after the file name; empty for a sound line
    };
    // A damaged line expects class unknown and no numbers, even when its first fields parse, as in
    // 'L,001,002,003'. An unknown code, or a code with no comma after it as in 'B;001', is also
    // unknown but carries no error.
    const Case cases[] = {
        {"L,001,002,003",
         FmtClass::unknown,
         {},
         "",
         ": window 0, line at offset 0xf: field 3 is not a 3-digit number followed by a comma in 'L,001,002,003'"},
        {"l,001,002,003,004,005,006,", FmtClass::line, {1, 2, 3, 4, 5, 6}, "", ""},
        {"I,001,002", FmtClass::tile_box, {1, 2}, "", ""},
        {"I,001,002,", FmtClass::tile_box, {1, 2}, "", ""},
        {"J,", FmtClass::tile_box, {}, "", ""},
        {"I,001,02",
         FmtClass::unknown,
         {},
         "",
         ": window 0, line at offset 0xf: expected a 3-digit number followed by a comma in 'I,001,02'"},
        {"I,001,0x2",
         FmtClass::unknown,
         {},
         "",
         ": window 0, line at offset 0xf: expected a 3-digit number followed by a comma in 'I,001,0x2'"},
        {"0,100,200,Text",
         FmtClass::unknown,
         {},
         "",
         ": window 0, line at offset 0xf: text field has no terminating comma in '0,100,200,Text'"},
        {"5,100,200",
         FmtClass::unknown,
         {},
         "",
         ": window 0, line at offset 0xf: field 2 is not a 3-digit number followed by a comma in '5,100,200'"},
        {"5,100,200,",
         FmtClass::unknown,
         {},
         "",
         ": window 0, line at offset 0xf: text field has no terminating comma in '5,100,200,'"},
        {"0,100,200,,", FmtClass::label, {100, 200}, "", ""},
        {"4,001,002,Hi,tail", FmtClass::label_alt, {1, 2}, "Hi", ""},
        {"E,001,002,003,004,\x66\x69,", FmtClass::panel, {1, 2, 3, 4}, "\x66\x69", ""},
        {"M,001,002,003,004,anything", FmtClass::hit_area, {1, 2, 3, 4}, "", ""},
        {"P,001,002,003,", FmtClass::point, {1, 2, 3}, "", ""},
        {"a,001,002,003,004,x,", FmtClass::unknown, {}, "", ""},
        {"b,001,002,003,004,x,", FmtClass::button, {1, 2, 3, 4}, "x", ""},
        {"B", FmtClass::unknown, {}, "", ""},
        {"B;001", FmtClass::unknown, {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const R9FmtFile file(header + c.line + "\r\n");
        const R9Fmt fmt = file.read();
        ASSERT_EQ(fmt.window(0).records.size(), 1u);
        const auto& record = fmt.window(0).records[0];
        EXPECT_EQ(record.code, c.line[0]);
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.numbers, c.numbers);
        EXPECT_EQ(record.text, c.text);
        EXPECT_EQ(record.raw, c.line);
        EXPECT_EQ(record.offset, 15u);
        // The read itself succeeds; the record carries the message, path included.
        EXPECT_EQ(record.error, c.error.empty() ? "" : file.name() + c.error);
    }
}

TEST(R9Fmt, WindowStartsAndFileErrors) {
    // A byte of 0x80 or more hides the byte after it; a bare "@" in a text opens a window.
    const R9Fmt hidden = R9FmtFile(header + "A,001,002,003,004,\x99@,\r\n").read();
    // If the '@' after 0x99 were not hidden, it would open a second window with a malformed header
    // and the read would fail.
    ASSERT_EQ(hidden.windows.size(), 1u);
    EXPECT_EQ(hidden.window(0).records[0].text, "\x99@");

    struct Case {
        std::string bytes;
        std::string error;
    };
    // The first malformed header is quoted for 16 bytes, line end included; the others stop at the
    // end of the file. In the last case the '@' lies at 15 + 18 + 1 = 34, or 0x22.
    const Case cases[] = {
        {"", ": no '@' record found in 0 bytes"},
        {"A,1,\r\n", ": no '@' record found in 6 bytes"},
        {"@01,640,480,\r\nA,001,002,003,004,x,\r\n",
         ": window 0 at offset 0x0: header is not '@NNN,WWW,HHH,' (found '@01,640,480,\r\nA,')"},
        {"@001,64", ": window 0 at offset 0x0: header is not '@NNN,WWW,HHH,' (found '@001,64')"},
        {header + "A,001,002,003,004,a@b,\r\n",
         ": window 1 at offset 0x22: header is not '@NNN,WWW,HHH,' (found '@b,\r\n')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const R9FmtFile file(c.bytes);
        EXPECT_EQ(file.error(), file.name() + c.error);
    }
}

TEST(R9Fmt, WarnsOnceAboutManyDamagedLines) {
    vlm::test::LogCapture log;
    const R9FmtFile two(header + "L,1\r\nP,2\r\nZ,kept\r\n");
    EXPECT_EQ(two.read().record_count(), 3u);
    // Two damaged lines get a warning each and no summary. The unknown type 'Z' is reported apart
    // and is not damage. These counts are taken before the second file adds to the same log.
    EXPECT_TRUE(log.lines_with("damaged lines kept raw").empty());
    EXPECT_EQ(log.lines_with("unknown record type 'Z' kept raw").size(), 1u);
    EXPECT_EQ(log.lines_with("is not a 3-digit number").size(), 2u);

    // Damage is counted over the whole file: one line in window 0 and two in window 1 make three,
    // which gives a single summary quoting the first.
    const R9FmtFile three(header + "L,1\r\n@002,001,001,\r\nP,2\r\nM,3\r\nM,001,002,003,004,\r\n");
    const R9Fmt fmt = three.read();
    EXPECT_EQ(fmt.window(1).records.size(), 3u);
    // The sound line after the damaged ones is still parsed, and they keep their places before it.
    EXPECT_EQ(fmt.window(1).records[2].kind, FmtClass::hit_area);
    const auto warned = log.lines_with("damaged lines kept raw");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_TRUE(warned[0].ends_with(three.name() + ": 3 damaged lines kept raw, the first: " + three.name() +
                                    ": window 0, line at offset 0xf: field 1 is not a 3-digit number followed by a "
                                    "comma in 'L,1'"))
        << warned[0];
}

TEST(R9Fmt, CodeClassesAreCaseSensitive) {
    // The last byte, 0x80, is negative where char is signed, so the lookup has to cope with codes
    // outside ASCII.
    for (const char code : std::string("a2FGHKNOQmpz~\x80"))
        EXPECT_EQ(vlm::formats::fmt_code_class(code), FmtClass::unknown) << code;
    EXPECT_EQ(vlm::formats::fmt_code_class('c'), FmtClass::button);
    EXPECT_EQ(vlm::formats::fmt_code_class('d'), FmtClass::panel);
    EXPECT_EQ(vlm::formats::fmt_code_class('J'), FmtClass::tile_box);
    EXPECT_EQ(vlm::formats::fmt_code_class('7'), FmtClass::label);
    EXPECT_EQ(vlm::formats::fmt_code_class('3'), FmtClass::label_alt);
}

} // namespace
