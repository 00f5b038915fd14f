/*
 * Tests the program's own texts: the built-in table, replacements from mods and language packs,
 * conversion to the game's character set and font, and the checks a replacement has to pass.
 * Lookups go through builtin_text, which prefers a mod's text in its language, then the pack's,
 * then the built-in wording. Packs are parsed from memory in most tests and from a temporary
 * folder in the last. Installed replacements outlast the call that sets them, so tests that
 * install some hold a CleanTexts.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_font.hpp>
#include <vlm/app/language_pack.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/text_checks.hpp>
#include <vlm/mods/mod_texts.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm::app;

namespace {

/// Leaves the replacement slots empty whatever a test installed.
struct CleanTexts {
    // A destructor also runs when an ASSERT_ leaves the test early, so a failed test does not pass
    // its replacements on to the next one.
    ~CleanTexts() {
        clear_mod_texts();
        set_pack_texts({});
    }
};

// Writes the text as it is. One with a backslash or newline needs escape_pack_text first, or the
// parser reads it differently.
std::string pack_line(std::string_view key, std::string_view text) {
    return std::string(key) + " = " + std::string(text) + "\n";
}

} // namespace

TEST(OwnTexts, TableAndLookups) {
    EXPECT_EQ(text_key(Text::options), "options");
    EXPECT_EQ(text_key(Text::build_level), "build_level");
    // Ids past the table give an empty key, whereas default_text throws for them. Key lookup is
    // case-sensitive, so OPTIONS finds nothing.
    EXPECT_EQ(text_key(static_cast<Text>(178)), "");
    EXPECT_EQ(text_from_key("bank_closed"), Text::bank_closed);
    EXPECT_EQ(text_from_key("OPTIONS"), std::nullopt);
    EXPECT_THROW(default_text(static_cast<Text>(200), Language::de), std::out_of_range);
    for (std::size_t i = 0; i < text_count; ++i) {
        const auto id = static_cast<Text>(i);
        SCOPED_TRACE(text_key(id));
        // The round trip also proves the keys distinct: if two ids shared a key, one of them would
        // come back as the other.
        EXPECT_EQ(text_from_key(text_key(id)), id);
        // Every built-in wording passes the checks a replacement has to pass.
        for (const Language language : {Language::de, Language::en})
            EXPECT_EQ(check_own_text(id, to_game_charset(default_text(id, language))), std::nullopt);
    }
    EXPECT_EQ(builtin_text(Text::bank_closed, Language::de), "DIE BANK IST HEUTE GESCHLOSSEN.");
    EXPECT_EQ(builtin_text(Text::demolish_row, Language::de), "ABREISSEN");
    // An unknown language value falls back to English, while an unknown code gives no language at
    // all.
    EXPECT_EQ(language_code(static_cast<Language>(7)), "en");
    EXPECT_EQ(language_from_code("DE"), std::nullopt);
    EXPECT_EQ(language_from_code("de"), Language::de);
}

// Rows that the title menu, the rules window, the information menu, the track tools and the quick
// save notes show word for word; the options page's rows are read off its records.
TEST(OwnTexts, RowsOtherWindowsShowWordForWord) {
    struct Row {
        Text id;
        std::string_view german, english;
    };
    // clang-format off
    const Row rows[] = {
        {Text::on,                 "EIN", "ON"},
        {Text::bug_fixes,          "PATCHES", "PATCHES"},
        {Text::all_off,            "ALLES AUS", "ALL OFF"},
        {Text::all_on,             "ALLES EIN", "ALL ON"},
        {Text::classic_restart,    "KLASSISCH", "CLASSIC"},
        {Text::portal_question,    "VERBINDUNG NACH AUSSEN BAUEN?", "BUILD A CONNECTION TO THE OUTSIDE?"},
        {Text::quick_load_unsaved, "UNGESICHERTES GEHT VERLOREN", "UNSAVED PROGRESS IS LOST"},
        {Text::station_list,       "STATIONSLISTE", "STATION LIST"},
        {Text::no_quicksave_note,  "KEIN SCHNELLSPEICHERSTAND", "NO QUICK SAVE"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(text_key(row.id));
        EXPECT_EQ(builtin_text(row.id, Language::de), row.german);
        EXPECT_EQ(builtin_text(row.id, Language::en), row.english);
    }
}

TEST(OwnTexts, ModTextWinsOverPackInItsLanguage) {
    const CleanTexts clean;
    // A pack has no language of its own in the lookup and replaces both wordings. The mod text is
    // German, so English still shows PACK.
    set_pack_texts({{Text::ok, "PACK"}});
    set_mod_texts(Language::de, {{Text::ok, "MOD"}});
    EXPECT_EQ(builtin_text(Text::ok, Language::de), "MOD");
    EXPECT_EQ(builtin_text(Text::ok, Language::en), "PACK");
    clear_mod_texts();
    EXPECT_EQ(builtin_text(Text::ok, Language::de), "PACK");
    set_pack_texts({});
    EXPECT_EQ(builtin_text(Text::ok, Language::de), "OK");
}

TEST(OwnTexts, Helpers) {
    // The second argument contains a placeholder itself, to show that inserted text is not scanned
    // again.
    const std::vector<std::string> two = {"A", "B%1"};
    EXPECT_EQ(fill_placeholders(default_text(Text::portal_cost, Language::en), {}), "COST: ");
    // %2 becomes B%1 and %1 becomes A. %3 has no argument and vanishes, leaving two spaces in a
    // row. %0, %% and the lone % at the end stay as written.
    EXPECT_EQ(fill_placeholders("%2-%1 %0 %% %3 %", two), "B%1-A %0 %%  %");
    EXPECT_EQ(format_dm(-1500, Language::en), "-1,500 DM");
    EXPECT_EQ(format_dm(999, Language::de), "999 DM");
    EXPECT_EQ(group_digits(1234567, Language::de), "1.234.567");
    EXPECT_EQ(group_digits(0, Language::en), "0");
    // The smallest value has no positive counterpart in 64 bits, so grouping must not simply
    // negate it.
    EXPECT_EQ(group_digits(INT64_MIN, Language::en), "-9,223,372,036,854,775,808");
    // Money amounts in units of 10 DM: signed, held at the 64-bit limits.
    EXPECT_EQ(format_dm(dm_amount(-5), Language::en), "-50 DM");
    EXPECT_EQ(dm_amount(0), 0);
    // INT64_MAX / 10 * 10 ends in 800 and still fits below the limit, which ends in 807. One unit
    // more would end in 810, so the result is held at INT64_MAX.
    EXPECT_EQ(dm_amount(INT64_MAX / 10), INT64_MAX / 10 * 10);
    EXPECT_EQ(dm_amount(INT64_MAX / 10 + 1), INT64_MAX);
    EXPECT_EQ(dm_amount(INT64_MIN), INT64_MIN);
    // One byte becomes two letters, so the result can be longer than the input.
    EXPECT_EQ(to_upper_game("A\x69Z"), "ASSZ");
    struct Label {
        std::string_view text;
        std::size_t max;
        std::string_view label;
    };
    // Characters a label cannot hold become a dash, one per character: the two-byte letter in the
    // last row gives a single dash. A cut label ends in three dots within its limit, as in A-L...
    // for 6. With a limit of 2 there is no room for dots, so the text is just cut.
    const Label labels[] = {{"Bild.bmp", 30, "BILD.BMP"},
                            {"a_long_name.bmp", 6, "A-L..."},
                            {"a_long_name.bmp", 2, "A-"},
                            {"M\xC3\xA4rz#1", 10, "M-RZ-1"}};
    for (const auto& l : labels)
        EXPECT_EQ(to_game_label(l.text, l.max), l.label) << l.text;
}

TEST(GameCharset, Conversions) {
    struct Case {
        std::string_view utf8, charset, font;
        std::size_t missing;
    };
    // The plain conversion turns accented letters outside the game's set into '?'; the font
    // conversion first tries a base letter or plain quote, and missing counts what is left as '?'.
    // Broken UTF-8 gives '?' in both. Some literals are split because a hex escape takes in all
    // the hex digits after it: an "e" straight after \x9F would become part of the escape.
    const Case cases[] = {
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "GR\x67SSE", "GR\x67SSE", 0},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", "STRASSE", 0},
        {"\xC3\x84rger", "\x66RGER", "\x66RGER", 0},
        {"Z\xC3\xBCrich", "Z\x68RICH", "Z\x68RICH", 0},
        {"caf\xC3\xA9 cr\xC3\xA8me", "CAF? CR?ME", "CAFE CREME", 0},
        {"\xC4\x98x", "?X", "?X", 1},
        {"\xC4\x99x", "?X", "EX", 0},
        {"a\xC3", "A?", "A?", 1},
        {"\xC3\x28", "?", "?", 1},
        {"\x80", "?", "?", 1},
        {"\xF0\x9F\x98\x80!", "?!", "?!", 1},
        {"a\nb", "A\nB", "A\nB", 0},
        {"\xE2\x80\x9E"
         "x\xE2\x80\x9C\xE2\x80\x99",
         "?X??", "?X\"'", 1},
        {"", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(to_game_charset(c.utf8), c.charset);
        std::size_t missing = 0;
        EXPECT_EQ(to_game_font(c.utf8, &missing), c.font);
        EXPECT_EQ(missing, c.missing);
    }
    std::size_t position = 0;
    // A sequence cut short yields the replacement character and moves on by one byte, so a loop
    // over damaged text still advances.
    EXPECT_EQ(decode_utf8("\xE2\x82", position), 0xFFFDU);
    EXPECT_EQ(position, 1U);
}

TEST(TextChecks, OwnTexts) {
    struct Case {
        Text id;
        std::string text;
        std::optional<std::string> problem;
    };
    // Boxed texts are judged by wrapping. Three words of 30 fill three lines of 32; putting AAAA
    // in front needs 4 + 1 + 30 = 35 characters, so it takes a line of its own and makes four.
    // Other texts are judged by length, with a placeholder counted as its two written characters:
    // the picture text has 33 and passes, and the added X makes 34.
    const Case cases[] = {
        {Text::bank_closed, "%1 ZU", "placeholder %1 is not filled in for this text (it has none)"},
        {Text::game_lost_takeover, "%3", "placeholder %3 is not filled in for this text (it has %1 %2)"},
        {Text::options, "OPTIONENX", "\"OPTIONENX\" has 9 characters, the built-in text at most 8"},
        {Text::options, "OPTIONEX", std::nullopt},
        {Text::bank_closed, std::string(30, 'A') + " " + std::string(30, 'B') + " " + std::string(30, 'C'),
         std::nullopt},
        {Text::bank_closed, "AAAA " + std::string(30, 'B') + " " + std::string(30, 'C') + " " + std::string(30, 'D'),
         "\"AAAA " + std::string(30, 'B') + " " + std::string(30, 'C') + " " + std::string(30, 'D') +
             "\" does not fit the message box (at most 3 lines of 32 characters)"},
        {Text::picture_saved, "BILD GESPEICHERT: %1 IM ORDNER %2X",
         "\"BILD GESPEICHERT: %1 IM ORDNER %2X\" has 34 characters, the built-in text at most 33"},
        {Text::picture_saved, "BILD GESPEICHERT: %1 IM ORDNER %2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check_own_text(c.id, c.text), c.problem);
    }
    // The digits come back in ascending order, whatever their order in the text. %% and %0 are not
    // placeholders.
    EXPECT_EQ(placeholder_digits("%2 and %1 and %% and %0"), "12");
    EXPECT_EQ(text_box_kind(Text::mods_changed), TextBoxKind::box_and_length);
    EXPECT_FALSE(is_box_text(Text::options));
}

TEST(TextChecks, ModTextsAreDropped) {
    vlm::test::LogCapture log;
    vlm::mods::ModTexts texts;
    // Fills in the same source for every text, so the cases differ just in key and wording.
    const auto text = [](std::string utf8) { return vlm::mods::ModText{"", std::move(utf8), "mod", "texts/en.json"}; };
    texts.remake["bank_close"] = text("X");
    texts.remake["options"] = text("OPTIONE\xC3\x9F"); // ß counts two bytes: 9 in all
    texts.remake["ok"] = text("JA");
    // Stays in: the box limit that rejects the DIALH.TXT entry is not applied to this one, though
    // its single word is 300 characters long.
    texts.messages[{"PNAME.TXT", 4}] = text(std::string(300, 'A'));
    // Twenty-six words of five letters. A line of 32 holds five of them, 29 characters with the
    // spaces, so the text needs six lines where four are allowed.
    texts.messages[{"DIALH.TXT", 12}] = text("AAAAA BBBBB CCCCC DDDDD EEEEE FFFFF GGGGG HHHHH IIIII JJJJJ KKKKK "
                                             "LLLLL MMMMM NNNNN OOOOO PPPPP QQQQQ RRRRR SSSSS TTTTT UUUUU VVVVV "
                                             "WWWWW XXXXX YYYYY ZZZZZ");
    // Returns how many entries it took out. They move from the maps to rejected with a reason,
    // leaving the ok text and the PNAME.TXT message.
    EXPECT_EQ(check_mod_texts(texts), 3U);
    EXPECT_EQ(texts.remake.size(), 1U);
    EXPECT_EQ(texts.messages.size(), 1U);
    ASSERT_EQ(texts.rejected.size(), 3U);
    std::vector<std::string> why;
    for (const auto& r : texts.rejected)
        why.push_back(r.what + ": " + r.why);
    EXPECT_EQ(why[0], "remake/bank_close: no such text id (velmora-cli language template lists them)");
    EXPECT_EQ(why[1], "remake/options: \"OPTIONESS\" has 9 characters, the built-in text at most 8");
    EXPECT_TRUE(why[2].starts_with("messages/DIALH.TXT/12: \"AAAAA")) << why[2];
    EXPECT_TRUE(why[2].ends_with("\" does not fit the message box (at most 4 lines of 32 characters)")) << why[2];
    EXPECT_EQ(mod_text_map(texts).at(Text::ok), "JA");
}

TEST(LanguagePack, Findings) {
    struct Finding {
        int line;
        std::string key, message;
        bool error;
    };
    // entries counts the key lines read, including unknown and repeated keys but not the pack's
    // own settings. texts counts the wordings that remain, so it can be lower.
    struct Case {
        std::string name, text;
        std::vector<Finding> findings;
        std::size_t texts;
        std::uint64_t entries;
    };
    // 104 characters that wrap to four lines of 32, one more than the box for bank_closed allows.
    // For the unboxed options text the same length is just a warning, and the text is kept.
    const std::string four_sentences =
        "DAS IST DER ERSTE SATZ HIER. DAS IST DER ZWEITE SATZ HIER. DAS IST DER DRITTE SATZ HIER. UND DER VIERTE.";
    const Case cases[] = {
        {"empty", "", {}, 0, 0},
        {"bom only", "\xEF\xBB\xBF", {}, 0, 0},
        {"blank and comments", "  \r\n   # x = y\n\t\n", {}, 0, 0},
        {"no equals", "options OPTIONS\n", {{1, "", "no \"key = text\" (a line needs an equals sign)", true}}, 0, 0},
        {"unknown and empty keys",
         "OPTIONS = X\n= Y\n",
         {{1, "OPTIONS", "no such text id (ignored)", false}, {2, "", "no such text id (ignored)", false}},
         0,
         2},
        {"three repeats",
         "\n\n\nok = A\n\n\n\n\nok = B\n\n\nok = C\n",
         {{9, "ok", "repeated (line 4); the later one counts", false},
          {12, "ok", "repeated (line 9); the later one counts", false}},
         1,
         3},
        {"repeat emptied",
         "\n\nok = A\n\n\n\n\nok =\n",
         {{8, "ok", "repeated (line 3); the later one counts", false}},
         0,
         2},
        {"placeholder",
         "game_lost_takeover = %3 UND %1\nrule_clamped = NUR %1\n",
         {{1, "game_lost_takeover", "placeholder %3 is not filled in for this text", true}},
         1,
         2},
        {"box",
         "bank_closed = " + four_sentences + "\n",
         {{1, "bank_closed", "does not fit the message box (at most 3 lines of 32 characters)", true}},
         0,
         1},
        {"long plain",
         "options = " + four_sentences + "\n",
         {{1, "options", "104 characters against 8 in the longest built-in text: it may not fit its place", false}},
         1,
         1},
        {"glyphs",
         "ok = \xE2\x80\x9EO\xC4\x98\n",
         {{1, "ok", "2 character(s) have no glyph in the game's font and show as '?'", false}},
         1,
         1},
        {"bad code",
         "pack.language = fr ca\n",
         {{0, "pack.language", "the language code must be 1..16 letters, digits or '-'", true}},
         0,
         0},
        {"long code",
         "pack.language = abcdefghijklmnopq\n",
         {{0, "pack.language", "the language code must be 1..16 letters, digits or '-'", true}},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LanguagePack pack = parse_language_pack(c.text, "de");
        // Stops on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(pack.findings.size(), c.findings.size());
        for (std::size_t i = 0; i < c.findings.size(); ++i) {
            EXPECT_EQ(pack.findings[i].line, c.findings[i].line);
            EXPECT_EQ(pack.findings[i].key, c.findings[i].key);
            EXPECT_EQ(pack.findings[i].message, c.findings[i].message);
            EXPECT_EQ(pack.findings[i].error, c.findings[i].error);
        }
        EXPECT_EQ(pack.texts.size(), c.texts);
        EXPECT_EQ(pack.entries, c.entries);
    }
}

TEST(LanguagePack, ValuesCodesAndNames) {
    const LanguagePack pack = parse_language_pack("pack.language = fr-ca\npack.name = Fran\xC3\xA7"
                                                  "ais du Qu\xC3\xA9"
                                                  "bec !!\n"
                                                  "clock = a = b\nyears = ANS\\nX\\\\Y\\t\n",
                                                  "de");
    EXPECT_EQ(pack.code, "fr-ca");
    EXPECT_EQ(pack.name, "FRANCAIS DU QUEBEC !!");
    EXPECT_EQ(pack.texts.at(Text::clock), "A = B");
    EXPECT_EQ(pack.texts.at(Text::years), "ANS\nX\\Y\\T");
    // Names are cut to 24 characters, which ends the alphabet at X.
    EXPECT_EQ(parse_language_pack("pack.name = abcdefghijklmnopqrstuvwxyz\n", "de").name, "ABCDEFGHIJKLMNOPQRSTUVWX");
    // Without settings in the file, the code is the one passed in and the name is that code in
    // capitals.
    const LanguagePack plain = parse_language_pack("", "pt");
    EXPECT_EQ(plain.code, "pt");
    EXPECT_EQ(plain.name, "PT");
    // Built-in texts of 5 bytes: 10 bytes pass, 11 get the length warning.
    EXPECT_EQ(parse_language_pack("speed = " + std::string(10, 'A'), "x").findings.size(), 0U);
    EXPECT_EQ(parse_language_pack("speed = " + std::string(11, 'A'), "x").findings.size(), 1U);

    // "ok = A" and its newline take 7 bytes, so the padding brings the file to exactly the limit,
    // which is still accepted. One byte more rejects the whole file: no entry is read, and even
    // the code passed in is not taken over.
    const std::string exact = "ok = A\n" + std::string(max_language_pack_bytes - 7, '#');
    EXPECT_EQ(parse_language_pack(exact, "x").texts.size(), 1U);
    const LanguagePack big = parse_language_pack(exact + "#", "x");
    ASSERT_EQ(big.findings.size(), 1U);
    EXPECT_EQ(big.findings[0].message, "the file is larger than 256 KiB");
    EXPECT_EQ(big.findings[0].line, 0);
    EXPECT_EQ(big.entries, 0U);
    EXPECT_TRUE(big.code.empty() && big.texts.empty());
}

TEST(LanguagePack, TemplateReadsBackWhole) {
    const std::string text = language_pack_template();
    const auto lines = vlm::test::lines_of(text);
    // Eight header lines, the last of them blank, and then one line per text in table order.
    ASSERT_EQ(lines.size(), 8U + text_count);
    EXPECT_EQ(lines[5], "pack.language = xx");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "options = OPTIONS");
    EXPECT_EQ(lines.back(), "build_level = BUILD LEVEL");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("docs/"), std::string::npos);
    // The template has to be a valid pack itself: no repeated key, and no wording that trips a
    // check.
    const LanguagePack pack = parse_language_pack(text, "xx");
    EXPECT_TRUE(pack.findings.empty());
    EXPECT_EQ(pack.entries, text_count);
    EXPECT_EQ(pack.texts.size(), text_count);
    EXPECT_EQ(pack.code, "xx");
    EXPECT_EQ(pack.name, "NAME OF THE LANGUAGE");
    EXPECT_EQ(escape_pack_text("a\nb\\c"), "a\\nb\\\\c");
    EXPECT_EQ(parse_language_pack("ok = " + escape_pack_text("A\nB\\C"), "x").texts.at(Text::ok), "A\nB\\C");
}

TEST(LanguagePack, FolderLoadApplyAndList) {
    // Declared first so that it is destroyed last, after the folder and the log capture.
    const CleanTexts clean;
    vlm::test::TempDir dir;
    vlm::test::LogCapture log;
    const fs::path folder = dir / "languages";
    // A directory with a pack's extension, which the listing has to pass over.
    fs::create_directories(folder / "sub.txt");
    vlm::test::write_file(folder / "de.txt", "pack.language = fr-ca\n" + pack_line("ok", "OUI") +
                                                 pack_line("cancel", "X") + pack_line("close", "%9"));
    vlm::test::write_file(folder / "bad.txt", "no equals sign\n");
    vlm::test::write_file(folder / "template.txt", language_pack_template());
    vlm::test::write_file(folder / "bad code.txt", pack_line("ok", "X"));
    vlm::test::write_file(folder / "big.txt", std::string(max_language_pack_bytes + 1, '#'));
    vlm::test::write_file(folder / "empty.txt", "");
    vlm::test::write_file(folder / "notes.TXT", pack_line("ok", "X"));
    fs::create_symlink("de.txt", folder / "link.txt");
    // Opening a pipe for reading blocks until a writer comes, so code that opened this entry like
    // an ordinary file would hang the test.
    ASSERT_EQ(system(("mkfifo '" + (folder / "fifo.txt").string() + "'").c_str()), 0);

    const auto listed = list_language_packs(folder);
    std::vector<std::string> codes;
    for (const auto& info : listed)
        codes.push_back(info.code + ":" + info.name);
    // The code is the file name without its extension, not the pack.language value inside, which
    // here supplies the name. An empty file is a valid pack, and a link is followed. Files with no
    // usable text, a space in the code, too many bytes or an upper-case extension are left out, as
    // is the template.
    EXPECT_EQ(codes, (std::vector<std::string>{"de:FR-CA", "empty:EMPTY", "link:FR-CA"}));

    EXPECT_EQ(apply_language_pack(folder, "de"), "FR-CA");
    EXPECT_EQ(builtin_text(Text::ok, Language::de), "OUI");
    EXPECT_EQ(vlm::test::log_count("language pack 'de' (FR-CA): 1 of 3 entries used"), 1U);
    EXPECT_EQ(vlm::test::log_count("language pack de: line 4 close: placeholder %9 is not filled in"), 1U);
    EXPECT_EQ(apply_language_pack(folder, "link"), "FR-CA") << "a link leads to its pack";
    // A failed load returns an empty name and also removes the pack applied before, so the next
    // lookup of ok gives the built-in wording.
    EXPECT_EQ(apply_language_pack(folder, "fifo"), "");
    EXPECT_EQ(vlm::test::log_count("language pack 'fifo': "), 1U);
    EXPECT_EQ(builtin_text(Text::ok, Language::de), "OK");
    EXPECT_EQ(apply_language_pack(folder, "de"), "FR-CA");
    // An empty code switches the pack off.
    EXPECT_EQ(apply_language_pack(folder, ""), "");
    EXPECT_EQ(builtin_text(Text::ok, Language::en), "OK");
    // Codes become file names, so one that contains a path is refused before it can lead out of
    // the folder.
    EXPECT_EQ(apply_language_pack(folder, "../de"), "");
    EXPECT_EQ(vlm::test::log_count("language pack '../de': not a valid code"), 1U);
    EXPECT_EQ(apply_language_pack(folder, "big"), "");
    EXPECT_EQ(vlm::test::log_count("language pack 'big' (): 0 of 0 entries used"), 1U);
    EXPECT_FALSE(load_language_pack(folder, "missing"));
}
