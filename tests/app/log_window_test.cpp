/*
 * Opens the message log's window over a small made-up log on a desktop of a chosen canvas size,
 * acts on it, and compares its public state, the pixels or the captured log lines with fixed
 * expectations. Keys go through the desktop's input queue and take effect when the window is
 * updated, while clicks, filter changes, scrolling and picks are handed over directly. The window
 * turns log entries into wrapped lines, newest first and filtered by kind, and its scroll position
 * and row numbers count those lines, not entries. Pixel checks need their reference picture taken
 * before the window opens, or, for scrolling, just before the call.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vlm/app/keymap.hpp>
#include <vlm/app/log_window.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/page_window.hpp>

#include "log_capture.hpp"
#include "page_fixtures.hpp"

namespace {

using vlm::app::Language;
using vlm::app::LogEntry;
using vlm::app::LogKind;
using vlm::app::LogSite;
using vlm::app::LogWindow;
using vlm::app::MessageLog;
using vlm::test::key_of;
using vlm::test::SizedDesktop;
using Kind = vlm::ui::KeyKind;
namespace render = vlm::render;

// The date is fixed because the jump test expects it in the log: year 7, month 3, day 1, hour 9
// come out there as "007-03-01 09".
LogEntry entry(LogKind kind, std::string text, std::optional<LogSite> site = std::nullopt, std::string speaker = {}) {
    LogEntry e;
    e.year = 7;
    e.month = 3;
    e.day = 1;
    e.hour = 9;
    e.kind = kind;
    e.text = std::move(text);
    e.site = site;
    e.speaker = std::move(speaker);
    return e;
}

/// `count` one-line entries, every third of them with a place.
MessageLog log_of(int count) {
    MessageLog log;
    // The kinds run 0 to 4 and start again, so ten entries give two of each kind; the filter
    // test's line counts rest on this. Each text is short enough for one line, which lets the
    // tests treat the entry count as the line count.
    for (int i = 0; i < count; ++i)
        log.add(entry(static_cast<LogKind>(i % 5), "ENTRY " + std::to_string(i),
                      i % 3 == 0 ? std::optional<LogSite>(LogSite{i, 2 * i, 1}) : std::nullopt));
    return log;
}

// The hint lines stand in the small 8-pixel font inside the window, left of OK, on the original
// screen and a larger one; after the window closes nothing of them is left.
TEST(LogWindow, TheHintLinesStandInTheSmallFontInsideTheWindow) {
    struct Case {
        Language language;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Language::de,
         {"EINTRAG ANKLICKEN: KARTE SPRINGT ZUM ORT. BLÄTTERN: MAUSRAD, PFEILE, BILD AUF / AB",
          "SCHLIESSEN: ESC, RECHTSKLICK, L ODER OK"}},
        {Language::en,
         {"CLICK AN ENTRY: THE MAP JUMPS TO ITS PLACE. SCROLL: WHEEL, ARROWS, PAGE UP / DOWN",
          "CLOSE: ESC, RIGHT CLICK, L OR OK"}},
    };
    const MessageLog log = log_of(3);
    for (const Case& c : cases)
        for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}}) {
            SCOPED_TRACE(testing::Message() << vlm::app::language_code(c.language) << " " << size.width);
            SizedDesktop bench(size);
            const vlm::test::HintFonts fonts(bench.desktop);
            // Taken before the window is drawn, so that the comparison after closing shows any
            // pixel the window failed to restore.
            const std::vector<std::uint8_t> before = bench.pixels();
            LogWindow window;
            ASSERT_TRUE(window.open(bench.desktop, c.language, log, {}));
            const std::int32_t left = window.x + 16, ok = window.x + window.width - 80;
            // The hint lines start 33 pixels above the window's lower edge, since the window is 16
            // * visible + 102 high. On the 480 canvas that is 21 + 16 * 21 + 69 = 426, with the
            // window ending at 459.
            const std::int32_t top = window.y + 16 * static_cast<std::int32_t>(window.visible) + 69;
            vlm::test::expect_hint_lines(bench.fb, left, ok, top, vlm::test::in_game_charset(c.lines), 8, 6, 3);
            bench.desktop.input.push_key(key_of(Kind::escape));
            // A pushed key does nothing until this update takes it from the queue.
            window.update(bench.desktop);
            ASSERT_FALSE(window.is_open);
            EXPECT_EQ(bench.pixels(), before);
        }
    // A hint font as wide as the game font (a language's replacement font may be) runs the first
    // line past the window's edge: it is cut there and leaves nothing behind.
    SizedDesktop wide;
    // Unlike in the loop above, no HintFonts are set up for this desktop.
    const std::vector<std::uint8_t> before = wide.pixels();
    LogWindow window;
    ASSERT_TRUE(window.open(wide.desktop, Language::de, log, {}));
    wide.desktop.input.push_key(key_of(Kind::escape));
    window.update(wide.desktop);
    EXPECT_EQ(wide.pixels(), before);
}

TEST(LogWindow, GeometryFollowsTheCanvasHeight) {
    struct Case {
        std::int32_t height;
        std::uint64_t visible;
        std::int32_t y;
    };
    // clang-format off
    const Case cases[] = {
        {480, 21, 21},
        {230, 6,  16},  // too low for the formula: six rows, never above 16
        {231, 6,  16},
        {600, 29, 17},
    };
    // clang-format on
    const MessageLog log = log_of(3);
    // The expected y is half the height the window leaves free, rounded down: on 480 the window is
    // 16 * 21 + 102 = 438 high and (480 - 438) / 2 = 21; on 600 it is 566 high and stands at 17.
    // With six rows it is 198 high, so 230 and 231 both give 16.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        SizedDesktop bench({640, c.height});
        LogWindow window;
        ASSERT_TRUE(window.open(bench.desktop, Language::en, log, {}));
        EXPECT_EQ(window.visible, c.visible);
        EXPECT_EQ(window.x, 12);
        EXPECT_EQ(window.y, c.y);
        EXPECT_EQ(window.width, 616);
        EXPECT_EQ(window.height, static_cast<std::int32_t>(16 * c.visible + 102));
    }
}

TEST(LogWindow, LinesAreWrappedCutAndNewestFirst) {
    const std::string long_word(140, 'X');
    // Five words of 40 letters, of which no two fit on one line together, so each would need a
    // line of its own; the entry is cut after the third.
    std::string five_lines;
    for (int i = 0; i < 5; ++i)
        five_lines += std::string(40, static_cast<char>('A' + i)) + " ";
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // An empty text still gives one line, so its entry keeps a row. A single word of 140 letters
    // is not broken by the wrapping but stays whole on its line.
    const Case cases[] = {
        {"", {""}},
        {long_word, {long_word}},
        {five_lines, {std::string(40, 'A'), std::string(40, 'B'), std::string(40, 'C')}},
        {"SHORT TEXT", {"SHORT TEXT"}},
    };
    for (const Case& c : cases) {
        const std::vector<vlm::app::LogLine> lines = vlm::app::build_log_lines(entry(LogKind::bank, c.text), 4);
        std::vector<std::string> texts;
        for (const auto& line : lines) {
            texts.push_back(line.text);
            EXPECT_EQ(line.entry, 4u);
            // Comparing addresses singles out the front line: it alone may be marked as the start
            // of its entry, and continuation lines must not be.
            EXPECT_EQ(line.first, &line == &lines.front());
        }
        EXPECT_EQ(texts, c.lines) << c.text;
    }
    SizedDesktop bench;
    const MessageLog log = log_of(4);
    LogWindow window;
    ASSERT_TRUE(window.open(bench.desktop, Language::de, log, {}));
    ASSERT_EQ(window.lines.size(), 4u);
    EXPECT_EQ(window.lines[0].text, "ENTRY 3");
    EXPECT_EQ(window.lines[3].text, "ENTRY 0");
}

TEST(LogWindow, SpeakerNames) {
    struct Case {
        std::string speaker;
        Language language;
        std::string shown;
    };
    // The name shown follows the window's language, not that of the recorded title: an English
    // "BANK SUPERVISOR" reads "BANKDIREKTOR" in German. A trailing colon is dropped, and a
    // misspelt title is still recognised. A name that matches no title may have 12 characters; a
    // longer one keeps its first 11 and gets a dot.
    const Case cases[] = {
        {"BANKDIREKTOR:", Language::de, "BANKDIREKTOR"},
        {"BANKDIREKTOR:", Language::en, "BANK MGR"},
        {"BANK SUPERVISOR", Language::de, "BANKDIREKTOR"},
        {vlm::app::to_game_charset("PRIVATSEKRETÄR"), Language::de, vlm::app::to_game_charset("SEKRETÄR")},
        {"ABCDEFGHIJKLM", Language::en, "ABCDEFGHIJK."}, // 13 characters of no title
        {"ABCDEFGHIJKL", Language::en, "ABCDEFGHIJKL"},
        {"RESTARAUNT DIRECTOR:", Language::en, "RESTAURANT"},
        {"", Language::en, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::app::log_speaker_name(c.speaker, c.language), c.shown) << c.speaker;
    EXPECT_EQ(vlm::app::kind_speaker_name(LogKind::advisor, Language::en), "ADVISOR");
    EXPECT_EQ(vlm::app::kind_speaker_name(LogKind::stock, Language::de), vlm::app::to_game_charset("BÖRSE"));
}

TEST(LogWindow, KeysScrollByPagesAndStopAtTheEnds) {
    SizedDesktop bench;
    const MessageLog log = log_of(30);
    LogWindow window;
    ASSERT_TRUE(window.open(bench.desktop, Language::en, log, {}));
    ASSERT_EQ(window.visible, 21u);
    struct Step {
        Kind kind;
        std::uint64_t top;
    };
    // The steps build on one another. With 30 lines and 21 rows the last top line is 30 - 21 = 9,
    // so a page down of 20 lines stops at 9, and a page up from there stops at 0.
    const Step steps[] = {
        {Kind::page_down, 9}, {Kind::home, 0},    {Kind::down, 1}, {Kind::end, 9},
        {Kind::down, 9},      {Kind::page_up, 0}, {Kind::up, 0},
    };
    for (const Step& step : steps) {
        bench.desktop.input.push_key(key_of(step.kind));
        window.update(bench.desktop);
        EXPECT_EQ(window.top, step.top) << static_cast<int>(step.kind);
    }
    const std::vector<std::uint8_t> drawn = bench.pixels();
    // The last step left the list at its top, so scrolling up once more must change no pixel.
    window.scroll(bench.desktop, -1);
    EXPECT_EQ(bench.pixels(), drawn);

    // A page is the rows less one, but never less than one line.
    for (const auto& [rows, page] : {std::pair<std::uint64_t, std::int64_t>{1, 1}, {2, 1}, {3, 2}, {21, 20}}) {
        EXPECT_EQ(vlm::app::page::scroll_delta(key_of(Kind::page_down), rows, 30), page) << rows;
        EXPECT_EQ(vlm::app::page::scroll_delta(key_of(Kind::page_up), rows, 30), -page) << rows;
    }
}

TEST(LogWindow, FiltersAndEmptyText) {
    SizedDesktop bench;
    const MessageLog log = log_of(10);
    LogWindow window;
    ASSERT_TRUE(window.open(bench.desktop, Language::en, log, {}));
    EXPECT_EQ(window.lines.size(), 10u);
    const vlm::test::LogCapture capture;
    // The advisors' button: the mask loses bit 1.
    vlm::test::click_page(window, bench.desktop, {window.x + 140, window.y + 36});
    // All five kinds are 0x1f; without bit 1 that is 0x1d. ENTRY 1 and ENTRY 6 go, and eight of
    // the ten lines remain.
    EXPECT_EQ(window.kinds, 0x1d);
    EXPECT_EQ(window.lines.size(), 8u);
    EXPECT_EQ(vlm::test::log_count("message log filter 0x1d: 8 lines"), 1u);
    window.set_filter(bench.desktop, 0);
    EXPECT_TRUE(window.lines.empty());
    // Only the five filters and OK are left to click, no rows and no scroll column.
    std::size_t areas = 0;
    for (const auto& hit : window.hits)
        if (hit.kind != 0) ++areas;
    EXPECT_EQ(areas, 6u);
    // 0xe4 is 1110 0100 in binary; its lower five bits leave 0x04, which is kind 2. That selects
    // ENTRY 2 and ENTRY 7, with the newer one first.
    window.set_filter(bench.desktop, 0xe4); // the bits above the fifth are dropped
    EXPECT_EQ(window.kinds, 0x04);
    EXPECT_EQ(window.lines.size(), 2u);
    EXPECT_EQ(window.lines[0].text, "ENTRY 7");
}

TEST(LogWindow, PickingJumpsOnlyToEntriesWithAPlace) {
    SizedDesktop bench;
    MessageLog log;
    // At 73 characters this text wraps into two lines. It is the older entry, so it takes rows 1
    // and 2, below "NOWHERE" in row 0.
    log.add(entry(LogKind::construction, "WITH A PLACE " + std::string(60, 'P'), LogSite{5, 44, 2}));
    log.add(entry(LogKind::advisor, "NOWHERE"));
    std::vector<LogSite> jumps;
    LogWindow window;
    ASSERT_TRUE(window.open(bench.desktop, Language::en, log, [&](const LogSite& s) { jumps.push_back(s); }));
    ASSERT_EQ(window.lines.size(), 3u);
    const vlm::test::LogCapture capture;
    // Row 0 has no place: not even a hit; pick refuses and the window stays.
    EXPECT_FALSE(window.pick(bench.desktop, 0));
    // The message names the entry by its place in the log, not by its row: row 0 shows entry 1,
    // the newest.
    EXPECT_EQ(vlm::test::log_count("message log entry 1 has no place to jump to"), 1u);
    // With three lines there is no row 7; a row past the end is refused like one without a place.
    EXPECT_FALSE(window.pick(bench.desktop, 7));
    EXPECT_TRUE(window.is_open);
    // The second line of the entry with a place jumps like its first.
    vlm::test::click_page(window, bench.desktop, {window.x + 300, window.y + 58 + 16 * 2 + 8});
    EXPECT_FALSE(window.is_open);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0], (LogSite{5, 44, 2}));
    EXPECT_EQ(vlm::test::log_count("message log: jump to (5, 44) level 2 (entry 0, 007-03-01 09)"), 1u);
}

TEST(LogWindow, ClosingKeysAndAReboundLogKey) {
    const MessageLog log = log_of(3);
    struct Case {
        const char* what;
        vlm::ui::KeyInput key;
        // With rebound set, the log's key is J instead of L. L then no longer closes the window,
        // while escape does so under either binding.
        bool rebound, closes;
    };
    const Case cases[] = {
        {"L", key_of(Kind::character, 'l'), false, true},
        {"escape", key_of(Kind::escape), false, true},
        {"shift escape", key_of(Kind::escape, 0, true), false, false},
        {"delete", key_of(Kind::del), false, true},
        {"L rebound", key_of(Kind::character, 'l'), true, false},
        {"J rebound", key_of(Kind::character, 'j'), true, true},
        {"escape rebound", key_of(Kind::escape), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vlm::test::KeyOverrides keys(c.rebound ? std::map<std::string, std::string>{{"message_log", "j"}}
                                                     : std::map<std::string, std::string>{});
        SizedDesktop bench;
        // The window's own rectangle on the 640 x 480 canvas: 21 rows make it 16 * 21 + 102 = 438
        // high.
        const render::Rect area{12, 21, 616, 438};
        const std::vector<std::uint8_t> before = bench.pixels(area);
        LogWindow window;
        ASSERT_TRUE(window.open(bench.desktop, Language::en, log, {}));
        bench.desktop.input.push_key(c.key);
        // A second key waits behind the tested one, to show whether closing clears the queue or
        // leaves keys for whatever reads input next.
        bench.desktop.input.push_key(key_of(Kind::down));
        window.update(bench.desktop);
        EXPECT_EQ(window.is_open, !c.closes);
        if (c.closes) {
            EXPECT_EQ(bench.pixels(area), before);
            EXPECT_TRUE(bench.desktop.input.keys.empty()); // the rest of the queue goes with it
        }
    }
    SizedDesktop bench;
    // After this call the window cannot open: open returns false, and it must do so before it has
    // drawn anything.
    bench.fill_backgrounds();
    const std::vector<std::uint8_t> before = bench.pixels();
    LogWindow window;
    EXPECT_FALSE(window.open(bench.desktop, Language::en, log, {}));
    EXPECT_EQ(bench.pixels(), before);
}

} // namespace
