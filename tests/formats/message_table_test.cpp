/*
 * Builds small message files byte by byte, writes them to a temporary directory and reads them
 * back through read_message_table. A record is two digit characters, a text field and CR LF, and
 * its size is passed in by the caller. One test follows good files through to the digits, texts
 * and logged warning; the other pairs each damaged file with the full error text, which starts
 * with the path.
 */
#include <string>

#include <gtest/gtest.h>

#include <vlm/formats/message_table.hpp>

#include "format_error_text.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using vlm::formats::FileSource;
using vlm::formats::MessageTable;
using vlm::test::format_error_of;

/// A record as the game's files hold it: prefix, text, NUL padding, CR LF.
std::string message_record(const std::string& prefix, const std::string& text, std::size_t size) {
    // The size must be at least 2, or the subtraction wraps. Resizing also cuts a text that is too
    // long, so CR LF is in place whatever the text: with size 36 and a two-byte prefix, the text
    // field is 32 bytes.
    std::string record = prefix + text;
    record.resize(size - 2, '\0');
    return record + "\r\n";
}

TEST(MessageTable, ReadsRecords) {
    std::string bytes;
    // The prefixes run from 10 to 46, so the two digits differ from record to record and a
    // misplaced read shows up.
    for (int i = 0; i < 37; ++i)
        bytes += message_record(std::to_string(10 + i).substr(0, 2), "TEXT " + std::to_string(i), 36);
    bytes.replace(36 + 2, 32, std::string(32, 'X')); // record 1 fills its field, no NUL
    // The text ends at the first NUL, so the G behind it must not appear in the result.
    bytes[2 * 36 + 2] = '\0';                        // record 2 is empty, garbage after its NUL
    bytes[2 * 36 + 3] = 'G';
    bytes += '\x1a';
    // 37 records of 36 bytes make 1332, and the end-of-file byte 0x1a adds one.
    ASSERT_EQ(bytes.size(), 1333u);
    vlm::test::TempDir dir;
    const auto path = dir / "PNAME.TXT";
    vlm::test::write_file(path, bytes);

    vlm::test::LogCapture log;
    const MessageTable table = vlm::formats::read_message_table(FileSource(path), 36);
    EXPECT_EQ(table.record_size, 36u);
    ASSERT_EQ(table.records.size(), 37u);
    EXPECT_EQ(table.record(0).first_digit, 1);
    EXPECT_EQ(table.record(0).second_digit, 0);
    EXPECT_EQ(table.record(0).text, "TEXT 0");
    EXPECT_EQ(table.record(1).text, std::string(32, 'X'));
    EXPECT_EQ(table.record(2).text, "");
    EXPECT_EQ(table.record(36).first_digit, 4);
    EXPECT_EQ(table.record(36).second_digit, 6);
    // A full field is accepted with a warning. The first count shows that no other record
    // triggered one, and the second pins the exact wording and the offset, 36 or 0x24.
    EXPECT_EQ(log.lines_with("has no NUL").size(), 1u);
    EXPECT_EQ(log.lines_with(path.string() + ": record 1 at offset 0x24 has no NUL; text taken up to the CR LF").size(),
              1u);
    EXPECT_EQ(format_error_of([&] { table.record(37); }), "message record 37 requested but the table has 37 records");

    // The smallest record holds a one-byte text field.
    const auto tiny = dir / "TINY.TXT";
    // The explicit length of 10 is needed because the second record contains a NUL. Each record is
    // two digits, one text byte and CR LF.
    vlm::test::write_file(tiny, std::string("12X\r\n34\0\r\n", 10));
    const MessageTable small = vlm::formats::read_message_table(FileSource(tiny), 5);
    ASSERT_EQ(small.records.size(), 2u);
    EXPECT_EQ(small.record(0).text, "X");
    EXPECT_EQ(small.record(1).text, "");
}

TEST(MessageTable, Errors) {
    std::string valid;
    for (int i = 0; i < 37; ++i)
        valid += message_record("00", "A", 36);
    struct Case {
        std::string bytes;
        std::uint64_t record_size;
        std::string error;
    };
    // A size of 4 would leave no room for text, though it divides the 1332 bytes evenly. One byte
    // beyond the last record is judged as an end-of-file byte, while two count as a broken size.
    // An empty file is refused even though 0 is a multiple of 36. The 0xff prefix also checks that
    // a high byte is printed without sign extension.
    const Case cases[] = {
        {valid, 4, ": record size 4 is too small"},
        {valid + '\0', 36, ": the byte after the last record at offset 0x534 is 0x0, expected 0x1a"},
        {valid + "\x1a\x1a", 36,
         ": size 1334 is not a multiple of the record size 36 (plus an optional end-of-file byte): 37 records, 2 "
         "bytes left"},
        {"", 36,
         ": size 0 is not a multiple of the record size 36 (plus an optional end-of-file byte): 0 records, 0 bytes "
         "left"},
        {valid.substr(0, 35), 36,
         ": size 35 is not a multiple of the record size 36 (plus an optional end-of-file byte): 0 records, 35 bytes "
         "left"},
        {valid.substr(0, 70), 36,
         ": size 70 is not a multiple of the record size 36 (plus an optional end-of-file byte): 1 records, 34 bytes "
         "left"},
        {valid.substr(0, 36) + message_record("A1", "B", 36), 36,
         ": record 1 at offset 0x24: prefix bytes 0x41 0x31 are not two digits"},
        {message_record("0\xff", "B", 36), 36, ": record 0 at offset 0x0: prefix bytes 0x30 0xff are not two digits"},
    };
    vlm::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto path = dir / "DIALH.TXT";
        vlm::test::write_file(path, c.bytes);
        EXPECT_EQ(format_error_of([&] { vlm::formats::read_message_table(FileSource(path), c.record_size); }),
                  path.string() + c.error);
    }
}

} // namespace
