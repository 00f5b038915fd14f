/*
 * Exercises the message log through its public functions: filling, filtering, writing to JSON and
 * reading back. Most reading tests build JSON text by hand, so they can hold values that the log
 * itself would not write, and then look at which entries survive and in what form. The later tests
 * cover the parts that reading and display rely on: dates, kind names and bits, and the map place
 * taken from a command. Random data has a fixed seed, and tables of cases name the failing row
 * through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <vlm/app/message_log.hpp>
#include <vlm/app/news.hpp>
#include <vlm/sim/commands/command.hpp>

#include "json_text_check.hpp"
#include "log_capture.hpp"

namespace {

using namespace vlm;
using app::LogEntry;
using app::LogKind;
using app::MessageLog;
using save::Json;

// The date is fixed because the JSON tests compare whole strings: these fields are written as
// "007-03-01 09". Speaker, news number and site keep their defaults, so a test sets just what it
// needs.
LogEntry entry(std::string text, LogKind kind = LogKind::advisor) {
    LogEntry e;
    e.year = 7;
    e.month = 3;
    e.day = 1;
    e.hour = 9;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

/// A log read from the text of a JSON array of entry objects.
MessageLog read_log(const std::string& json) {
    MessageLog log;
    log.from_json(Json::parse(json));
    return log;
}

// The members go in straight after the text's closing quote, so a non-empty argument has to begin
// with its own comma.
std::string one_entry(const std::string& members) {
    return R"([{"date":"007-03-01 09","kind":"news","speaker":"S","text":"T")" + members + "}]";
}

TEST(MessageLog, KeepsTheNewest500AndCutsTextsAt240Bytes) {
    MessageLog log;
    // One entry more than the log holds: "1" is dropped, so position 0 shows "2" and position 499
    // shows "501".
    for (int i = 1; i <= 501; ++i)
        log.add(entry(std::to_string(i)));
    ASSERT_EQ(log.size(), 500u);
    EXPECT_EQ(log.at(0).text, "2");
    EXPECT_EQ(log.at(499).text, "501");
    EXPECT_THROW(log.at(500), std::out_of_range);

    // Both go into a full log and push out its two oldest entries, which leaves them at positions
    // 498 and 499. The first loses its last byte, the second is exactly at the limit and stays
    // whole.
    log.add(entry(std::string(241, 'a')));
    log.add(entry(std::string(240, 'b')));
    EXPECT_EQ(log.at(498).text, std::string(240, 'a'));
    EXPECT_EQ(log.at(499).text, std::string(240, 'b'));
}

TEST(MessageLog, FiltersByKindNewestFirst) {
    MessageLog log;
    const LogKind kinds[] = {LogKind::bank, LogKind::news, LogKind::bank, LogKind::construction};
    for (const LogKind kind : kinds)
        log.add(entry("x", kind));
    // The mask has one bit per kind, and a result lists the entries by number, counted from 0 in
    // order of adding. Mask 0x04 finds the two bank entries, 2 before 0; 0xe0 has only bits above
    // the five kinds and finds nothing.
    EXPECT_EQ(log.filter(0), std::vector<std::uint64_t>{});
    EXPECT_EQ(log.filter(0x04), (std::vector<std::uint64_t>{2, 0}));
    EXPECT_EQ(log.filter(app::all_log_kinds), (std::vector<std::uint64_t>{3, 2, 1, 0}));
    EXPECT_EQ(log.filter(0xe0), std::vector<std::uint64_t>{});
}

TEST(MessageLog, WritesItsJsonForm) {
    MessageLog log;
    // An empty log gives null, not an empty array.
    EXPECT_TRUE(log.to_json().is_null());
    log.add(entry("plain"));
    LogEntry full = entry("at the station", LogKind::construction);
    full.speaker = "BAU";
    full.news = 12;
    full.site = app::LogSite{5, -3, 2};
    log.add(full);
    // "news" and "at" are written only when set: the first entry has neither, the second has both.
    EXPECT_EQ(log.to_json().dump(),
              R"([{"date":"007-03-01 09","kind":"advisor","speaker":"","text":"plain"},)"
              R"({"date":"007-03-01 09","kind":"construction","speaker":"BAU","text":"at the station","news":12,)"
              R"("at":[5,-3,2]}])");
    MessageLog back;
    EXPECT_EQ(back.from_json(log.to_json()), 2u);
    EXPECT_EQ(back, log);
}

/// A string of random bytes, every byte value equally likely: quotes, backslashes, control and
/// high bytes all need their own handling in the text.
std::string random_bytes(std::mt19937& random, std::size_t size) {
    std::string text(size, '\0');
    for (char& c : text)
        c = static_cast<char>(random() & 0xFF);
    return text;
}

TEST(MessageLog, WritesTheTextItsValueDumps) {
    // The fixed seed repeats the same draws on each run of a build, so a failing log can be
    // produced again.
    std::mt19937 random(51);
    std::vector<std::pair<std::string, MessageLog>> logs;
    logs.emplace_back("empty", MessageLog{});
    MessageLog extremes;
    LogEntry largest = entry("\"\\\x01\x1f\x7f\xff\n\t/", LogKind::construction);
    // These values lie beyond what the date reader accepts (at most 999-12-31 23), but an entry
    // can hold them, so writing has to cope with a five-digit year and a three-digit month.
    largest.year = std::numeric_limits<std::uint16_t>::max();
    largest.month = largest.day = largest.hour = std::numeric_limits<std::uint8_t>::max();
    largest.news = std::numeric_limits<std::uint8_t>::max();
    largest.site = app::LogSite{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -1};
    // The length is given explicitly because a plain literal would end at the zero byte and leave
    // the speaker empty.
    largest.speaker = std::string(1, '\0');
    extremes.add(largest);
    logs.emplace_back("extremes", extremes);
    for (int run = 0; run < 20; ++run) {
        MessageLog log;
        // Only the first run may grow up to the log's full capacity; the others stay at 1 to 40
        // entries.
        const std::size_t count = 1 + random() % (run == 0 ? MessageLog::max_entries : 40);
        for (std::size_t i = 0; i < count; ++i) {
            // Lengths run from 0 to 299, so some texts are over the 240-byte limit and get cut by
            // add. The remainder by 5 reaches each of the kinds 0 to 4.
            LogEntry e = entry(random_bytes(random, random() % 300), static_cast<LogKind>(random() % 5));
            e.year = static_cast<std::uint16_t>(random());
            e.month = static_cast<std::uint8_t>(random());
            e.speaker = random_bytes(random, random() % 12);
            if (random() % 2) e.news = static_cast<std::uint8_t>(random());
            if (random() % 2)
                e.site = app::LogSite{static_cast<std::int32_t>(random()), static_cast<std::int32_t>(random()),
                                      static_cast<std::int32_t>(random() % 16)};
            log.add(std::move(e));
        }
        logs.emplace_back("random " + std::to_string(run), std::move(log));
    }
    for (const auto& [what, log] : logs)
        test::expect_text_as_dumped(log, what);
}

// A bad place costs the entry only its site, not its existence. The accepted rows mark the
// corners: 0 to 127 for the first number, -64 to 255 for the second, 0 to 15 for the third, all
// whole numbers in a list of exactly three.
TEST(MessageLog, ReadsSitesOnlyInTheRangeItWrites) {
    struct Case {
        std::string at;
        bool site;
    };
    const Case cases[] = {
        {"[127,255,15]", true}, {"[0,-64,0]", true},  {"[128,0,0]", false}, {"[0,256,0]", false},
        {"[0,-65,0]", false},   {"[0,0,16]", false},  {"[1,2]", false},     {"[1,2,3,4]", false},
        {"\"1,2,3\"", false},   {"[1.5,2,3]", false}, {"[-1,0,0]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const MessageLog log = read_log(one_entry(",\"at\":" + c.at));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log.at(0).site.has_value(), c.site);
    }
}

TEST(MessageLog, ReadsNewsNumbersAndOldNewspaperTexts) {
    struct Case {
        std::string kind, text, news;
        int number;
        std::string read_text;
    };
    // An empty news string leaves the member out of the JSON. Numbers 1 to 149 are kept and others
    // become 0. Without the member, a text of kind news that is exactly one of the two picture
    // phrases plus a valid number turns into that number and its headline, German or English after
    // the phrase; otherwise the text stays as it was.
    const Case cases[] = {
        {"news", "T", "149", 149, "T"},
        {"news", "T", "150", 0, "T"},
        {"news", "T", "0", 0, "T"},
        {"news", "T", "-3", 0, "T"},
        {"news", "T", "\"12\"", 0, "T"},
        {"news", "ZEITUNGSBILD 12", "", 12, app::news_headline(12, true)},
        {"news", "NEWSPAPER PICTURE 12", "", 12, app::news_headline(12, false)},
        {"news", "NEWSPAPER PICTURE 140", "", 140, "SECTOR BOOM"},
        {"news", "ZEITUNGSBILD 150", "", 0, "ZEITUNGSBILD 150"},
        {"news", "ZEITUNGSBILD 12A", "", 0, "ZEITUNGSBILD 12A"},
        {"news", "ZEITUNGSBILD ", "", 0, "ZEITUNGSBILD "},
        {"news", "ZEITUNGSBILD 0", "", 0, "ZEITUNGSBILD 0"},
        {"advisor", "ZEITUNGSBILD 12", "", 0, "ZEITUNGSBILD 12"},
        {"advisor", "NEWSPAPER PICTURE 12", "", 0, "NEWSPAPER PICTURE 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + c.news);
        std::string json = R"([{"date":"1-1-1 1","kind":")" + c.kind + R"(","speaker":"","text":")" + c.text + "\"";
        if (!c.news.empty()) json += ",\"news\":" + c.news;
        const MessageLog log = read_log(json + "}]");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log.at(0).news, c.number);
        EXPECT_EQ(log.at(0).text, c.read_text);
    }
    // Pins one headline as a literal, since the table above compares against the same function
    // that supplies the headlines.
    EXPECT_EQ(app::news_headline(12, true), "ZEITUNGSMELDUNG");
}

TEST(MessageLog, DropsInvalidEntriesAndKeepsTheRest) {
    test::LogCapture capture;
    // In order: a kind in the wrong case, a speaker that is no string, a date without its hour, no
    // date, and two values that are no objects.
    const std::string bad[] = {
        R"({"date":"007-03-01 09","kind":"News","speaker":"","text":""})",
        R"({"date":"007-03-01 09","kind":"news","speaker":5,"text":""})",
        R"({"date":"007-03-01","kind":"news","speaker":"","text":""})",
        R"({"kind":"news","speaker":"","text":""})",
        R"(["date"])",
        R"(7)",
    };
    std::string json = "[";
    for (const std::string& b : bad)
        json += b + ",";
    json += R"({"date":"7-3-1 9","kind":"stock","speaker":"","text":"kept"}])";
    const MessageLog log = read_log(json);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.at(0).text, "kept");
    EXPECT_EQ(capture.lines_with("sidecar 'message_log': an entry is not valid; dropped").size(), std::size(bad));

    for (const char* value : {"{}", "12", "\"x\"", "null"}) {
        SCOPED_TRACE(value);
        // The copy starts with one entry, so a size of 0 shows that reading a non-list empties the
        // log instead of leaving the old content.
        MessageLog replaced = log;
        EXPECT_EQ(replaced.from_json(Json::parse(value)), 0u);
        EXPECT_EQ(replaced.size(), 0u);
    }
    EXPECT_EQ(capture.lines_with("sidecar 'message_log' is not a list; ignored").size(), 4u);
}

TEST(MessageLog, ReadsTheLast500Of600) {
    std::string json = "[";
    for (int i = 0; i < 600; ++i)
        json += (i ? "," : "") + std::string(R"({"date":"1-1-1 1","kind":"bank","speaker":"","text":")") +
                std::to_string(i) + "\"}";
    MessageLog log;
    // The return value counts the entries kept, not those read: "0" to "99" are dropped and "100"
    // becomes the oldest.
    EXPECT_EQ(log.from_json(Json::parse(json + "]")), 500u);
    EXPECT_EQ(log.at(0).text, "100");
}

TEST(LogDate, ReadsFourRunsOfDigitsWithinTheirLimits) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Leading zeros do not count towards a limit, and zero passes for month and day. 4294967296 is
    // 2 to the power of 32, which would wrap to a valid year 0 in 32-bit arithmetic.
    const Case cases[] = {
        {"007-03-01 09", true},
        {"7-3-1 9", true},
        {"000-00-00 00", true},
        {"999-12-31 23", true},
        {"0000999-12-31 23", true},
        {"1000-1-1 1", false},
        {"1-13-1 1", false},
        {"1-1-32 1", false},
        {"1-1-1 24", false},
        {"007-03-01", false},
        {"007/03/01 09", false},
        {"007-03-01 09 ", false},
        {" 007-03-01 09", false},
        {"007-03-01  09", false},
        {"-1-1 1", false},
        {"1-1-1-1 1", false},
        {"4294967296-1-1 1", false},
        {"+1-1-1 1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::parse_log_date(c.text).has_value(), c.valid);
    }
    EXPECT_EQ(app::parse_log_date("7-3-1 9"), (app::LogDate{7, 3, 1, 9}));
}

TEST(LogKind, NamesAndBits) {
    EXPECT_EQ(app::log_kind_name(LogKind::construction), "construction");
    // The kinds have the values 0 to 4, so 5 is the first without a name.
    EXPECT_THROW(app::log_kind_name(static_cast<LogKind>(5)), std::out_of_range);
    EXPECT_EQ(app::parse_log_kind("stock"), LogKind::stock);
    EXPECT_FALSE(app::parse_log_kind("Stock"));
    // The bit is 1 shifted by the kind's value: stock is 3, which gives 8.
    EXPECT_EQ(app::log_kind_bit(LogKind::stock), 8);
}

TEST(LogSite, TakesThePlaceOfACommand) {
    sim::cmd::TrackDrag drag;
    drag.x = 5;
    drag.ys = 40;
    drag.view_level = 2;
    // The row is not taken over unchanged: 40 at view level 2 becomes 44.
    EXPECT_EQ(app::log_site_from_fields(drag), (app::LogSite{5, 44, 2}));
    drag.x = 200;
    EXPECT_FALSE(app::log_site_from_fields(drag));
    drag.x = -1;
    EXPECT_FALSE(app::log_site_from_fields(drag));
    // A screen row far outside the map gives no place, and the sum cannot overflow.
    drag.x = 5;
    drag.ys = 2'147'483'647;
    drag.view_level = 2'147'483'647;
    EXPECT_FALSE(app::log_site_from_fields(drag));

    sim::cmd::SuperProjectPick pick;
    pick.x = 5;
    pick.y = 40;
    // This command carries no level, so the place gets level 0.
    EXPECT_EQ(app::log_site_from_fields(pick), (app::LogSite{5, 40, 0}));
    sim::cmd::VehiclePlace place;
    place.x = 3;
    place.y = 7;
    // One above the highest level, 15, that a site can have.
    place.level = 16;
    EXPECT_FALSE(app::log_site_from_fields(place));
    EXPECT_FALSE(app::log_site_from_fields(sim::cmd::BankOpen{}));
}

} // namespace
