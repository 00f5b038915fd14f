/*
 * Tests the texts that mods bring along for the game and the program. ModTexts::load reads
 * texts/<language>.json from the mounted mods, sorts the entries into the groups fmt, messages,
 * remake and mod, and notes refused ones with a reason. A second step then applies the fmt and
 * messages texts to parsed game files, where record numbers and field lengths can be checked for
 * the first time. Refusals from both steps gather in the same list, which the tests compare in
 * order. For remake and message texts, a caller can add a check of its own.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/mods/mod_texts.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::content::FolderLayer;
using vlm::content::Vfs;
using vlm::mods::ModTexts;
using vlm::test::TempDir;

/// A file system of the base data and one folder layer per texts file given, mounted in order.
struct Mods {
    // The layers in vfs refer to folders in here. Members are destroyed in reverse order, so being
    // declared first lets the folder outlive them.
    TempDir dir;
    Vfs vfs;

    // The mods get the ids a, b, c and so on, in the order of the texts given, and later ones are
    // mounted above earlier ones. An empty string makes a mod without an English file, and the
    // German text goes to mod a only. The base layer's own text for 0/0 lets a test notice if base
    // data were taken for a mod's text.
    explicit Mods(const std::vector<std::string>& english, const std::string& german = {}) {
        const auto base = dir.make_tree({{"texts/en.json", R"({"fmt":{"0/0":"BASE"}})"}}, "base");
        vfs.mount(std::make_shared<const FolderLayer>("base", "base", base), 3);
        for (std::size_t i = 0; i < english.size(); ++i) {
            const std::string id = std::string(1, static_cast<char>('a' + i));
            const auto root = dir / id;
            fs::create_directories(root);
            if (!english[i].empty()) vlm::test::write_file(root / "texts" / "en.json", english[i]);
            if (i == 0 && !german.empty()) vlm::test::write_file(root / "texts" / "de.json", german);
            vfs.mount(std::make_shared<const FolderLayer>(id, "'" + id + "'", root), 3);
        }
    }
};

// Flattens each refusal to "mod what: why", so one comparison covers the label, the key, the
// reason and the order.
std::vector<std::string> rejections(const ModTexts& texts) {
    std::vector<std::string> out;
    for (const auto& r : texts.rejected)
        out.push_back(r.mod + " " + r.what + ": " + r.why);
    return out;
}

TEST(ModTexts, KeysAndTheGameFont) {
    vlm::test::LogCapture capture;
    // A remake key may have up to 64 characters; 65 is the first length refused.
    const std::string id64(64, 'k'), id65(65, 'k');
    // Keys are compared by meaning, not by spelling. "3/7" of mod a and "003/7" of mod b are the
    // same record, so b wins. "dialh.txt/12" and "DIALH.TXT/12" also name one record, and the
    // later member wins within the same file. A refused key or value costs only that entry: mod a
    // loses several and still gets its other texts in.
    Mods mods({R"({"fmt":{"3/7":"FIRST","1/2/3":"X","12":"X","1234567/1":"X","0/0":"Bank"},)"
               R"("messages":{"dialh.txt/12":"LOW","DIALH.TXT/12":"HIGH","README.TXT/1":"X","dialf.txt/x":"X"},)"
               R"("remake":{")" +
                   id64 + R"(":"ÄRGER",")" + id65 +
                   R"(":"X","":"X"},)"
                   R"("mod":{"greeting":"HELLO","":"X","n":5},"extra":{}})",
               R"({"fmt":{"003/7":"SECOND"},"remake":"no"})", ""});
    const auto texts = ModTexts::load(mods.vfs, "en");
    EXPECT_EQ(rejections(texts),
              (std::vector<std::string>{
                  "'a' fmt/1/2/3: key must be \"<window>/<record>\" with two numbers",
                  "'a' fmt/12: key must be \"<window>/<record>\" with two numbers",
                  "'a' fmt/1234567/1: key must be \"<window>/<record>\" with two numbers",
                  "'a' fmt/0/0: \"Bank\" has characters the game font does not have",
                  "'a' messages/README.TXT/1: key must be \"<FILE>/<record>\" with FILE DIALH.TXT, DIALF.TXT or "
                  "PNAME.TXT",
                  "'a' messages/dialf.txt/x: key must be \"<FILE>/<record>\" with FILE DIALH.TXT, DIALF.TXT or "
                  "PNAME.TXT",
                  "'a' remake/" + id65 + ": the key must be a text id such as \"bank_closed\"",
                  "'a' remake/: the key must be a text id such as \"bank_closed\"",
                  "'a' mod/: empty key",
                  "'a' mod/n: value 5 is not a string",
                  "'a' extra: unknown member; allowed are \"fmt\", \"messages\", \"remake\" and \"mod\"",
                  "'b' remake: must be an object of texts",
              }));
    // One entry only: 3/7. "Bank" for 0/0 was refused, and the base layer's "BASE" for the same
    // record is not counted as a mod's text.
    ASSERT_EQ(texts.fmt.size(), 1u);
    EXPECT_EQ(texts.fmt.at({3, 7}).text, "SECOND");
    EXPECT_EQ(texts.fmt.at({3, 7}).mod, "'b'");
    EXPECT_EQ(texts.messages.at({"DIALH.TXT", 12}).text, "HIGH");
    // In the game's own encoding Ä is the byte 0x66. The escape ends before R, which is not a hex
    // digit.
    EXPECT_EQ(texts.remake.at(id64).game_text, "\x66RGER");
    // The mod group is looked up by the plain id, without the quotes of the label, and stays apart
    // for each mod. Its keys are compared exactly, so "Greeting" is not found.
    ASSERT_NE(texts.find("a", "greeting"), nullptr);
    EXPECT_EQ(texts.find("a", "greeting")->text, "HELLO");
    EXPECT_EQ(texts.find("b", "greeting"), nullptr);
    EXPECT_EQ(texts.find("a", "Greeting"), nullptr);
    EXPECT_EQ(vlm::test::log_count("'b': fmt/003/7 overrides an earlier mod's text"), 1u);
    EXPECT_EQ(vlm::test::log_count("'a': messages/DIALH.TXT/12 overrides an earlier mod's text"), 1u);
    // The four are fmt 3/7, message DIALH.TXT/12, the remake text with the 64-character key and
    // greeting of mod a. A text that overrides another does not count twice.
    EXPECT_EQ(vlm::test::log_count("4 mod text(s) for language 'en'"), 1u);
}

TEST(ModTexts, FilesAreRefusedWholeAndRefusalsAreCapped) {
    // Sixty bad fmt keys, x0 to x59, followed by good entries. The 50th refusal is that of x49;
    // after it the rest of this file is dropped, including the good "1/1" and the whole mod group.
    std::string many = R"({"fmt":{)";
    for (int i = 0; i < 60; ++i)
        many += "\"x" + std::to_string(i) + "\":\"X\",";
    many += R"("1/1":"LATE"},"mod":{"k":"X"}})";
    const std::string head = R"({"mod":{"k":"OK"}})";
    // Padded with blanks to exactly 4194304 bytes, which is accepted for mod b. Mod c gets one
    // blank more and is refused for its size.
    const std::string at_limit = head + std::string(vlm::mods::max_texts_file_bytes - head.size(), ' ');
    Mods mods({many, at_limit, at_limit + " ", "[1]", "{"}, R"({"mod":{"de":"DE"}})");
    vlm::test::LogCapture capture;
    const auto texts = ModTexts::load(mods.vfs, "en");
    const auto got = rejections(texts);
    // 50 refusals from mod a and one each from c, d and e. The limit of 50 holds for each file, so
    // a bad file does not hide the problems of the mods after it.
    ASSERT_EQ(got.size(), 53u);
    EXPECT_EQ(got[49], "'a' fmt/x49: key must be \"<window>/<record>\" with two numbers");
    EXPECT_TRUE(texts.fmt.empty()) << "nothing after the 50th refusal is taken";
    EXPECT_EQ(texts.find("a", "k"), nullptr);
    ASSERT_NE(texts.find("b", "k"), nullptr);
    // A refusal of a whole file has no key, which leaves the gap before the colon. The log shows
    // "(whole file)" in that place.
    EXPECT_EQ(got[50], "'c' : 4194305 bytes, more than the limit of 4194304");
    EXPECT_EQ(got[51], "'d' : the file must hold a JSON object");
    EXPECT_TRUE(got[52].starts_with("'e' : line 1, column ")) << got[52];
    EXPECT_EQ(texts.find("a", "de"), nullptr) << "another language's file is not read";
    EXPECT_EQ(vlm::test::log_count("'c': texts/en.json (whole file): rejected: 4194305 bytes"), 1u);
}

// Builds a record as the parser would leave it. The prefix in raw is the same for each record and
// need not agree with numbers.
vlm::formats::FmtRecord record(char code, std::vector<std::int32_t> numbers, std::string text) {
    vlm::formats::FmtRecord r;
    r.code = code;
    r.kind = vlm::formats::fmt_code_class(code);
    r.numbers = std::move(numbers);
    // Must come before the next statement, which moves text away.
    r.raw = std::string(1, code) + "010,020,030,040," + text;
    r.text = std::move(text);
    return r;
}

// The texts are put straight into the table here, past the checks in load, so that only apply's
// own checks are at work. It returns how many records it changed.
TEST(ModTexts, ApplyChecksRecordsAndCapacities) {
    ModTexts texts;
    // One string serves for both forms of the text, so no conversion to the game's characters
    // plays a part in the lengths.
    const auto text = [](std::string t) { return vlm::mods::ModText{t, t, "'m'", "texts/en.json"}; };
    texts.fmt[{0, 0}] = text("TWELVE CHARS");
    texts.fmt[{0, 1}] = text("SIXCHR");
    texts.fmt[{0, 2}] = text("SHORT");
    texts.fmt[{0, 3}] = text("X");
    texts.fmt[{3, 7}] = text("X");
    texts.fmt[{99, 0}] = text("X");
    vlm::formats::R9Fmt file;
    // 60 windows put window 99 out of reach, and the five records given to window 3 below do the
    // same for record 7. The two cases have different messages.
    file.windows.resize(60);
    // With 100 as its third number, the first record takes 12 characters, far more than its old
    // text. With 0 there, the second holds 5, as many as "ABCDE", so "SIXCHR" is one too long.
    file.windows[0].records = {record('B', {10, 20, 100, 40}, "ABCDE"), record('B', {10, 20, 0, 40}, "ABCDE"),
                               record('0', {1, 2}, "LABEL"), record('3', {1, 2}, "TEXT")};
    file.windows[3].records.resize(5);
    vlm::test::LogCapture capture;
    EXPECT_EQ(texts.apply(file), 2u);
    EXPECT_EQ(file.windows[0].records[0].text, "TWELVE CHARS");
    // The start of the raw line stays as it was and only the text after the last comma is
    // replaced, so raw and text keep agreeing.
    EXPECT_EQ(file.windows[0].records[0].raw, "B010,020,030,040,TWELVE CHARS");
    EXPECT_EQ(file.windows[0].records[2].text, "SHORT");
    EXPECT_EQ(rejections(texts), (std::vector<std::string>{
                                     "'m' fmt/0/1: \"SIXCHR\" has 6 characters, the field holds 5",
                                     "'m' fmt/0/3: record type '3' holds no text",
                                     "'m' fmt/3/7: R9.FMT has no record 7 in window 3 (60 windows, 5 records)",
                                     "'m' fmt/99/0: R9.FMT has no record 0 in window 99 (60 windows)",
                                 }));
    EXPECT_EQ(vlm::test::log_count("R9.FMT: 2 text(s) from mods"), 1u);

    // Refusals are added to the list and never cleared between calls, so applying the same texts
    // twice reports the same problem twice.
    ModTexts refused;
    refused.fmt[{99, 0}] = text("X");
    const auto before = file.windows;
    EXPECT_EQ(refused.apply(file), 0u);
    EXPECT_EQ(refused.apply(file), 0u);
    EXPECT_EQ(refused.rejected.size(), 2u) << "each apply refuses again";
}

// A message record has room for its size less 5 bytes: 26 gives 21 characters, so 21 A's fit and
// 22 B's do not, and a size of 5 leaves no room at all.
TEST(ModTexts, ApplyToMessageTablesAndCallerChecks) {
    ModTexts texts;
    const auto text = [](std::string t) { return vlm::mods::ModText{t, t, "'m'", "texts/en.json"}; };
    texts.messages[{"DIALH.TXT", 0}] = text(std::string(21, 'A'));
    texts.messages[{"DIALH.TXT", 1}] = text(std::string(22, 'B'));
    texts.messages[{"DIALH.TXT", 9}] = text("C");
    texts.messages[{"PNAME.TXT", 0}] = text("P");
    texts.remake["bank_closed"] = text("CLOSED");
    texts.remake["unknown_id"] = text("X");
    vlm::formats::MessageTable table;
    table.record_size = 26;
    table.records.resize(3);
    table.records[0].first_digit = 4;
    // The file name is matched without regard to case, and only texts for this file are looked at:
    // the PNAME.TXT entry is neither applied nor refused. first_digit, which no text can set, must
    // come through unchanged.
    EXPECT_EQ(texts.apply("dialh.txt", table), 1u);
    EXPECT_EQ(table.records[0].text, std::string(21, 'A'));
    EXPECT_EQ(table.records[0].first_digit, 4);
    EXPECT_EQ(rejections(texts), (std::vector<std::string>{
                                     "'m' messages/DIALH.TXT/1: \"" + std::string(22, 'B') +
                                         "\" has 22 characters, a record of DIALH.TXT holds 21",
                                     "'m' messages/DIALH.TXT/9: DIALH.TXT has 3 records (0..2)",
                                 }));
    vlm::formats::MessageTable tiny;
    tiny.record_size = 5;
    tiny.records.resize(1);
    EXPECT_EQ(texts.apply("PNAME.TXT", tiny), 0u);
    EXPECT_EQ(texts.rejected.back().why, "\"P\" has 1 characters, a record of PNAME.TXT holds 0");

    std::vector<std::string> asked;
    // The caller's check is asked once for each text, in key order, and returns a reason to refuse
    // or nothing to accept. A refused text is removed from the table, and the call returns how
    // many were refused. The two texts that apply refused above are asked about again, because
    // apply leaves the table as it is.
    EXPECT_EQ(texts.load_messages([&](std::string_view key, const vlm::mods::ModText&) -> std::optional<std::string> {
        asked.emplace_back(key);
        if (key == "DIALH.TXT/9") return "too long for the box";
        return std::nullopt;
    }),
              1u);
    EXPECT_EQ(asked, (std::vector<std::string>{"DIALH.TXT/0", "DIALH.TXT/1", "DIALH.TXT/9", "PNAME.TXT/0"}));
    EXPECT_EQ(texts.messages.size(), 3u);
    EXPECT_EQ(texts.rejected.back().what, "messages/DIALH.TXT/9");
    EXPECT_EQ(texts.load_remake([](std::string_view key, const vlm::mods::ModText&) -> std::optional<std::string> {
        if (key == "unknown_id") return "not a text id of the program";
        return std::nullopt;
    }),
              1u);
    EXPECT_EQ(texts.remake.size(), 1u);
    EXPECT_EQ(texts.rejected.back().what, "remake/unknown_id");
}

} // namespace
