/*
 * Checks how the original windows get their texts in the other language, either merged from an
 * imported edition or taken from the program's own English labels. Small helpers build the same
 * windows and message tables twice over, as objects for the functions that take parsed data and as
 * file contents for the one that reads an imported folder. A window is translated whole or left as
 * it is, and the `translated` flags say which. Many refusals are visible only in the log, so a
 * LogCapture is created before the call under test and its lines are counted.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/original_texts.hpp>
#include <vlm/formats/byte_source.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

using namespace vlm::app;
using vlm::formats::FmtRecord;
using vlm::formats::FmtWindow;
using vlm::formats::MessageTable;
using vlm::formats::R9Fmt;

namespace {

/// A record as the file reader gives it, the raw line included.
FmtRecord record(char code, std::vector<std::int32_t> numbers, std::string text = {}) {
    // The raw line is put together before the numbers and the text are moved into the record,
    // since both are needed for it. record('B', {10, 20, 160, 16}, "KARTE") gives
    // "B,010,020,160,016,KARTE,"; without a text the line ends after the last number.
    FmtRecord r;
    r.code = code;
    r.kind = vlm::formats::fmt_code_class(code);
    r.raw = std::string(1, code);
    for (const auto n : numbers)
        r.raw += fmt::format(",{:03}", n);
    if (!text.empty()) r.raw += "," + text + ",";
    r.numbers = std::move(numbers);
    r.text = std::move(text);
    return r;
}

FmtWindow window(std::int32_t width, std::int32_t height, std::vector<FmtRecord> records) {
    FmtWindow w;
    w.width = width;
    w.height = height;
    w.records = std::move(records);
    return w;
}

// `size` is the record length in bytes that the table claims, 82 for DIALH.TXT and 36 for
// PNAME.TXT in these tests. The texts are not cut or padded to it.
MessageTable messages(std::size_t count, std::uint64_t size = 82, const std::string& text = "TEXT") {
    MessageTable table;
    table.record_size = size;
    for (std::size_t i = 0; i < count; ++i)
        table.records.push_back({1, 0, text});
    return table;
}

/// The text of a window-description file, as the original's files are laid out.
std::string fmt_file(const R9Fmt& fmt) {
    std::string out;
    for (std::size_t i = 0; i < fmt.windows.size(); ++i) {
        const FmtWindow& w = fmt.windows[i];
        // The file counts windows from 1, while the tests and the log count from 0, so windows[0]
        // is written as "@001". Lines end in CR LF.
        out += fmt::format("@{:03},{:03},{:03},\r\n", i + 1, w.width, w.height);
        for (const auto& r : w.records)
            out += r.raw + "\r\n";
    }
    return out;
}

/// A message file of `count` records of `size` bytes.
std::string message_file(std::size_t count, std::size_t size, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string rec = "10" + text;
        // Padding to two bytes less leaves room for the line end, so that a record takes exactly
        // `size` bytes: 80 + 2 = 82. The reader can then find records by their length.
        rec.resize(size - 2, '\0');
        out += rec + "\r\n";
    }
    return out;
}

/// German windows holding every record the built-in labels address, with boxes wide enough.
R9Fmt german_windows() {
    R9Fmt fmt;
    // Indices run to 84, the highest window used here. Records are added to windows 5 and 8 only,
    // so labels meant for other windows find nothing and are refused.
    fmt.windows.assign(85, window(640, 480, {}));
    auto& info = fmt.windows[5].records;
    info = {record('D', {0, 0, 200, 16}, "INFO"), record('M', {0, 0, 10, 10}), record('B', {10, 20, 160, 16}, "KARTE"),
            record('B', {10, 40, 160, 16}, "LINIEN"), record('B', {10, 60, 160, 16}, "FAHRPLAENE")};
    auto& diagram = fmt.windows[8].records;
    diagram.assign(12, record('0', {0, 0}, "X"));
    diagram[0] = record('D', {0, 0, 200, 16}, "DIAGRAMM");
    // 96 pixels are 12 characters of 8, exactly the length of "VEHICLE TYPE", so one pixel less
    // would be too narrow.
    diagram[1] = record('D', {0, 20, 96, 16}, "FAHRZEUG");
    diagram[3] = record('C', {0, 40, 160, 16}, "BMP SICHERN");
    // Placed so far right that even the 9 letters of "TIMETABLE" would end at 600 + 72 = 672, past
    // the window's 640. The label is still taken, because it is shorter than the 16 characters
    // already there.
    diagram[11] = record('5', {600, 100}, "FAHRPLAN-ANZEIGE");
    return fmt;
}

} // namespace

TEST(OriginalTexts, MergesWindowsOfTheSameLayout) {
    const vlm::test::LogCapture log;
    R9Fmt data, edition;
    data.windows = {window(640, 480, {record('A', {1, 2, 3, 4}, "JA"), record('D', {0, 0, 8, 8}, "TITEL")}),
                    window(100, 50, {record('B', {1, 2, 3, 4}, "EINS")}),
                    window(200, 100, {record('0', {1, 2}, "NAME")})};
    // Window 0: other texts and one panel more, the same buttons: merged. Window 1: one button
    // more: kept. Window 2: missing. Window 3: beyond the data's windows, ignored.
    edition.windows = {window(640, 480,
                              {record('A', {1, 2, 3, 4}, "YES"), record('D', {0, 0, 8, 8}, "TITLE"),
                               record('D', {0, 0, 8, 8}, "MORE")}),
                       window(100, 50, {record('B', {1, 2, 3, 4}, "ONE"), record('B', {1, 2, 3, 4}, "TWO")})};
    // In each pair of tables the data's comes first and the edition's second. Here DIALH differs,
    // 3 records against 4, and is refused, while PNAME has 2 in both and is taken. The two are
    // decided separately.
    const OriginalTexts texts = texts_from_edition(Language::en, "en-cd", data, edition, messages(3), messages(4),
                                                   messages(2, 36), messages(2, 36));
    ASSERT_EQ(texts.windows.windows.size(), 3u);
    // One flag for each window of the data, whatever number the edition has.
    EXPECT_EQ(texts.translated, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(texts.windows.windows[0].records[0].text, "YES");
    EXPECT_EQ(texts.windows.windows[1].records[0].text, "EINS");
    EXPECT_FALSE(texts.dialh);
    ASSERT_TRUE(texts.pname);
    ASSERT_TRUE(texts.clock_names);
    EXPECT_EQ(texts.clock_names->months[11], "DEC");
    EXPECT_FALSE(texts.own_labels);
    EXPECT_EQ(texts.edition, "en-cd");
    EXPECT_EQ(translated_count(texts), 1u);
    // Both sizes in the message are equal, which shows that the extra button alone was enough to
    // keep the window.
    EXPECT_EQ(log.lines_with("R9.FMT window 1 of edition en-cd differs in size or buttons (100x50 / 100x50); "
                             "it stays as imported")
                  .size(),
              1u);
    EXPECT_EQ(log.lines_with("R9.FMT window 2 of edition en-cd differs in size or buttons (missing)").size(), 1u);
    EXPECT_EQ(log.lines_with("DIALH.TXT of edition en-cd: 4 records, the data's has 3; the data's is used").size(), 1u);
    EXPECT_EQ(
        log.lines_with("original texts in en from edition en-cd: 1 of 3 R9.FMT windows (2 kept), messages no").size(),
        1u);

    // Another record size, or no table at all, keeps the data's; German texts get no clock names.
    const OriginalTexts german =
        texts_from_edition(Language::de, "de-cd", data, edition, messages(3), messages(3, 36), messages(2, 36), {});
    EXPECT_FALSE(german.dialh);
    EXPECT_FALSE(german.pname);
    EXPECT_FALSE(german.clock_names);
    EXPECT_EQ(log.lines_with("PNAME.TXT of edition de-cd: 0 records, the data's has 2").size(), 1u);
}

TEST(OriginalTexts, OwnEnglishLabels) {
    const vlm::test::LogCapture log;
    R9Fmt data = german_windows();
    OriginalTexts texts = own_english_labels(data);
    EXPECT_TRUE(texts.own_labels);
    EXPECT_EQ(texts.language, Language::en);
    EXPECT_TRUE(texts.edition.empty());
    ASSERT_EQ(texts.translated.size(), 85u);
    EXPECT_EQ(translated_count(texts), 2u);
    EXPECT_TRUE(texts.translated[5]);
    const auto& info = texts.windows.windows[5].records;
    EXPECT_EQ(info[2].text, "FULL MAP");
    // The raw line has to change along with the text, so that both describe the same record.
    EXPECT_EQ(info[2].raw, "B,010,020,160,016,FULL MAP,");
    EXPECT_EQ(info[4].text, "SCHEDULES");
    EXPECT_EQ(info[0].text, "INFO"); // no label for it
    // A class-6 label no longer than the German text fits whatever the window's width.
    EXPECT_TRUE(texts.translated[8]);
    EXPECT_EQ(texts.windows.windows[8].records[11].text, "TIMETABLE");
    // Counted before the second call below, which meets the same empty window 6 and logs this line
    // again.
    EXPECT_EQ(log.lines_with("own English label 6/0 'FULL MAP' not used: R9.FMT has no record 0 in window 6").size(),
              1u);
    EXPECT_EQ(log.lines_with("original texts in en from the own labels: 2 R9.FMT windows").size(), 1u);

    // A box too narrow for one label leaves its whole window German.
    data.windows[8].records[1] = record('D', {0, 20, 88, 16}, "FAHRZEUG");
    texts = own_english_labels(data);
    // A window with labels in two languages is not allowed: record 0 fits its own label, yet it
    // stays "DIAGRAMM" because record 1 was refused.
    EXPECT_FALSE(texts.translated[8]);
    EXPECT_EQ(texts.windows.windows[8].records[0].text, "DIAGRAMM");
    EXPECT_EQ(log.lines_with("own English label 8/1 'VEHICLE TYPE' not used: 12 characters, the box of 88 px holds 11")
                  .size(),
              1u);
}

TEST(OriginalTexts, LabelMisfits) {
    struct Case {
        FmtRecord record;
        std::int32_t window_width;
        const char* reason; ///< empty: the label fits
    };
    // Window 84 record 7 expects a '5' label of 17 characters; window 5 record 2 a 'B' box of 8.
    // clang-format off
    const Case label_cases[] = {
        {record('5', {510, 10}, "X"),          640, "17 characters at x 510 pass the window's width 640"},
        {record('5', {500, 10}, "X"),          635, "17 characters at x 500 pass the window's width 635"},
        {record('5', {504, 10}, "X"),          640, ""},
        {record('5', {500, 10}, "X"),          636, ""},
        {record('5', {9, 10}, "17 CHARACTERS ..."), 10, ""},
        {record('0', {1, 2}, "X"),             640, "the record is of type '0', the table expects '5'"},
        {record('5', {1}, "X"),                640, "the record has 1 numbers"},
    };
    // clang-format on
    for (const Case& c : label_cases) {
        SCOPED_TRACE(c.reason);
        // A capture for each case, so that lines from the case before are not counted.
        const vlm::test::LogCapture log;
        R9Fmt data = german_windows();
        data.windows[84].width = c.window_width;
        data.windows[84].records.assign(8, record('0', {0, 0}, "X"));
        data.windows[84].records[7] = c.record;
        const OriginalTexts texts = own_english_labels(data);
        const auto refused = log.lines_with("own English label 84/7 ");
        // The window's other labels find no records, so it stays German either way.
        EXPECT_FALSE(texts.translated[84]);
        // An empty reason marks a label that fits, and then nothing may be logged about it.
        if (*c.reason == 0) {
            EXPECT_TRUE(refused.empty());
        } else {
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_NE(refused[0].find(c.reason), std::string::npos) << refused[0];
        }
    }
    const vlm::test::LogCapture log;
    R9Fmt data = german_windows();
    // Three ways to refuse a box label: another type, the same letter in lower case, and too few
    // numbers, since a box needs four.
    data.windows[5].records[2] = record('L', {1, 2, 3, 4, 5, 6});
    data.windows[5].records[3] = record('b', {1, 2, 3, 4}, "X");
    data.windows[5].records[4] = record('B', {1, 2, 3}, "X");
    own_english_labels(data);
    EXPECT_EQ(log.lines_with("5/2 'FULL MAP' not used: the record is of type 'L', the table expects 'B'").size(), 1u);
    EXPECT_EQ(log.lines_with("5/3 'LINES' not used: the record is of type 'b', the table expects 'B'").size(), 1u);
    EXPECT_EQ(log.lines_with("5/4 'SCHEDULES' not used: the record has 3 numbers").size(), 1u);
}

TEST(OriginalTexts, LoadFromImportedEditions) {
    const vlm::test::LogCapture log;
    vlm::test::TempDir dir;
    R9Fmt data;
    data.windows = {window(640, 480, {record('B', {1, 2, 3, 4}, "JA")}), window(90, 40, {})};
    // Starting from a copy keeps sizes and buttons identical, so the English windows can be merged
    // and differ in one text only.
    R9Fmt english = data;
    english.windows[0].records[0] = record('B', {1, 2, 3, 4}, "YES");
    // Writes the manifest that makes a folder an edition and returns the place for its files. All
    // editions have to be written before DataSet::scan() runs below.
    const auto edition = [&](const std::string& id, const std::string& language, int priority) {
        const auto folder = dir / "data" / "editions" / id;
        vlm::test::write_file(folder / "manifest.tsv",
                              fmt::format("format\t1\npriority\t{}\nlanguage\t{}\n", priority, language));
        return folder / "files";
    };
    vlm::test::write_file(edition("de-cd", "de", 10) / "R9.FMT", fmt_file(data));
    vlm::test::write_file(edition("en-a", "en", 20) / "DIALH.TXT", message_file(2, 82, "HELLO"));
    vlm::test::write_file(edition("en-b", "en", 30) / "R9.FMT", "no windows here");
    const auto good = edition("en-c", "en", 40);
    vlm::test::write_file(good / "R9.FMT", fmt_file(english));
    vlm::test::write_file(good / "DIALH.TXT", message_file(2, 82, "HELLO"));
    vlm::test::write_file(good / "PNAME.TXT", message_file(3, 36, "MR"));
    // Random bytes match no known program, so the clock names expected below have to be there
    // without help from this file.
    vlm::test::write_file(good / "_.EXE", vlm::test::random_bytes(4096)); // no known build
    vlm::test::write_file(edition("en-d", "en", 50) / "R9.FMT", fmt_file(english));

    const auto set = vlm::viewer::DataSet::scan(dir / "data");
    const auto texts =
        load_other_texts(set, Language::de, data, messages(2), messages(3, 36), vlm::formats::exe_builds());
    ASSERT_TRUE(texts);
    // The English editions are tried in turn: en-a lacks the windows, en-b cannot be read, and
    // en-c is the first that works. The search stops there, which is why the log has no texts from
    // en-d, although it would do as well.
    EXPECT_EQ(texts->edition, "en-c");
    EXPECT_EQ(texts->windows.windows[0].records[0].text, "YES");
    // The second window has no records at all; the same size is enough for it to count as
    // translated.
    EXPECT_EQ(texts->translated, (std::vector<bool>{true, true}));
    ASSERT_TRUE(texts->dialh);
    EXPECT_EQ(texts->dialh->records[1].text, "HELLO");
    ASSERT_TRUE(texts->pname);
    ASSERT_TRUE(texts->clock_names);
    EXPECT_EQ(texts->clock_names->weekdays[0], "MON");
    EXPECT_EQ(log.lines_with("edition en-a (en) has no R9.FMT; its texts are not used").size(), 1u);
    EXPECT_EQ(log.lines_with("the texts of edition en-b (en) cannot be read: ").size(), 1u);
    EXPECT_TRUE(log.lines_with("from edition en-d").empty());

    // English data takes the German edition; it has no message tables.
    const auto german =
        load_other_texts(set, Language::en, english, messages(2), messages(3, 36), vlm::formats::exe_builds());
    ASSERT_TRUE(german);
    EXPECT_EQ(german->edition, "de-cd");
    EXPECT_EQ(german->windows.windows[0].records[0].text, "JA");
    EXPECT_FALSE(german->dialh);
    EXPECT_FALSE(german->clock_names);
}

TEST(OriginalTexts, WithoutAnEditionOfTheOtherLanguage) {
    const vlm::test::LogCapture log;
    const vlm::viewer::DataSet set;
    // The own labels exist in English only, so English data without a German edition gets no texts
    // and the caller an empty result.
    EXPECT_FALSE(load_other_texts(set, Language::en, german_windows(), messages(2), messages(2, 36),
                                  vlm::formats::exe_builds()));
    EXPECT_EQ(log.lines_with("no imported edition in de: the original windows stay in en").size(), 1u);

    const auto texts =
        load_other_texts(set, Language::de, german_windows(), messages(2), messages(2, 36), vlm::formats::exe_builds());
    ASSERT_TRUE(texts);
    // German data with the same empty set does get a result, built from the own labels, and
    // `own_labels` tells it from one taken from an edition.
    EXPECT_TRUE(texts->own_labels);
    EXPECT_EQ(texts_source_name(texts->own_labels), "own labels");
    EXPECT_EQ(texts_source_name(false), "edition");
}
