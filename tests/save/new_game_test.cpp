/*
 * Starts new games on a map of pseudo-random files and checks both what the start changes and that
 * a refused start changes nothing. One helper builds the map, another runs the start with default
 * world and rules, and a third turns a FormatError into text for the tables. A start works in
 * place: the set passed in becomes a save, and the result carries the decoded state beside raw
 * bytes that still hold the map's values. The scenario table is checked on its own at the end.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/bytes.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/sim/world.hpp>

#include "save_fixtures.hpp"
#include "test_support.hpp"

namespace {

using vlm::save::SaveFile;
using vlm::save::SaveSet;
using vlm::save::SetKind;
using vlm::save::StartOverrides;
using vlm::save::test::Bytes;

// A map of pseudo-random files whose AV.DAT holds a date the game can hold.
SaveSet random_map(std::uint32_t seed) {
    vlm::test::TempDir dir;
    // Thirteen files make a map, without the three that only a save has. The same seed gives the
    // same map again.
    vlm::save::test::write_set_folder(dir / "MAP03", 13, seed);
    vlm::save::IoReport report;
    SaveSet set = SaveSet::read(dir / "MAP03", SetKind::map, report);
    auto& av = set.file(SaveFile::av);
    // Each pair is an offset and the value of a little-endian 16-bit word. The values are below
    // 256, so the low byte takes the value and the high byte is zero: 12 at offset 6 becomes the
    // bytes 12 and 0.
    for (const auto& [offset, value] : {std::pair{6, 12}, {8, 7}, {10, 14}, {12, 10}, {14, 100}}) {
        av[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value);
        av[static_cast<std::size_t>(offset) + 1] = 0;
    }
    // With all bits set, it shows later which bits the start clears.
    set.file(SaveFile::cj).assign(149, 0xFF);
    // No station, stop or vehicle in use: the start day books no upkeep.
    for (const SaveFile file : {SaveFile::as, SaveFile::sb, SaveFile::at})
        std::fill(set.file(file).begin(), set.file(file).end(), std::uint8_t{0});
    return set;
}

// The set is changed in place, so a test that needs the map's old bytes must copy them before this
// call.
vlm::save::NewGameResult start(SaveSet& set, std::uint32_t scenario, const StartOverrides& overrides = {}) {
    return vlm::save::start_new_game(set, scenario, vlm::sim::default_world(), {}, {}, overrides);
}

// The start still acts on the set when it returns "accepted", so callers can look at the set
// afterwards in both cases.
std::string refusal(SaveSet& set, std::uint32_t scenario, const StartOverrides& overrides = {}) {
    try {
        start(set, scenario, overrides);
    } catch (const vlm::formats::FormatError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(NewGame, RefusalsLeaveTheSetUnchanged) {
    // An empty date means that no override is given and the scenario's own start date applies.
    struct Case {
        std::uint32_t scenario;
        std::optional<vlm::sim::economy::StartDate> date;
        std::string error;
    };
    // Year 4 has a 29 February and year 5 has not, so the same day is accepted once and refused
    // once. For year -1 the message shows the date as given, but the range check sees it as an
    // unsigned 16-bit number, 65535.
    const Case cases[] = {
        {0, {}, "new game: scenario 0 outside 1..10"},
        {11, {}, "new game: scenario 11 outside 1..10"},
        {3, vlm::sim::economy::StartDate{5, 2, 31},
         "new game: start date 5-2-31: day 31 outside 1..28 (year 5 month 2)"},
        {3, vlm::sim::economy::StartDate{5, 2, 29},
         "new game: start date 5-2-29: day 29 outside 1..28 (year 5 month 2)"},
        {3, vlm::sim::economy::StartDate{4, 2, 29}, "accepted"},
        {3, vlm::sim::economy::StartDate{1000, 4, 1}, "new game: start date 1000-4-1: year 1000 outside 1..999"},
        {3, vlm::sim::economy::StartDate{-1, 4, 1}, "new game: start date -1-4-1: year 65535 outside 1..999"},
        {3, vlm::sim::economy::StartDate{7, 13, 1}, "new game: start date 7-13-1: month 13 outside 1..12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // A fresh map for each case, because the accepted one turns its set into a save.
        SaveSet set = random_map(4);
        const SaveSet before = set;
        StartOverrides overrides;
        overrides.start_date = c.date;
        EXPECT_EQ(refusal(set, c.scenario, overrides), c.error);
        // Only a refused start has to leave the set as it was, so the accepted case skips the
        // comparison.
        if (c.error != "accepted") {
            for (const auto& info : vlm::save::save_file_table)
                EXPECT_EQ(set.file(info.file), before.file(info.file)) << info.name;
            EXPECT_FALSE(set.is_save);
        }
    }
}

// The size is checked before any other file is touched: CJ.DAT keeps its bytes and the set stays a
// map.
TEST(NewGame, AnAvDatOfTheWrongSizeChangesNothing) {
    SaveSet set = random_map(5);
    set.file(SaveFile::av).resize(100);
    const SaveSet before = set;
    EXPECT_EQ(refusal(set, 3), "AV.DAT: expected 7168 bytes, got 100");
    EXPECT_EQ(set.file(SaveFile::cj), before.file(SaveFile::cj));
    EXPECT_FALSE(set.is_save);
}

TEST(NewGame, TheSetBecomesASaveOfTheScenario) {
    SaveSet set = random_map(6);
    // Copied now, because the start rewrites AV.DAT within the set.
    const Bytes map_av = set.file(SaveFile::av);
    const auto result = start(set, 3);
    EXPECT_TRUE(set.is_save);
    const Bytes& av = set.file(SaveFile::av);
    EXPECT_EQ(vlm::core::le16(av, 0), 3);
    // The same 3000 that scenario_outside_holder_shares returns for scenario 3.
    EXPECT_EQ(vlm::core::le16(av, 22), 3000);
    EXPECT_EQ(vlm::core::le16(av, 20), 0);
    EXPECT_EQ(vlm::core::le16(av, 24), 0);
    // The map had pseudo-random bytes at these offsets, so zeros can only come from the start.
    for (const std::size_t offset : {4, 28, 30})
        EXPECT_EQ(vlm::core::le16(av, offset), 0) << offset;
    // The stored word must equal the check value of the finished bytes, so it has to be computed
    // after the other fields are written.
    EXPECT_EQ(vlm::core::le16(av, 70), vlm::save::av_check_value(std::span<const std::uint8_t, 7168>(av.data(), 7168)));
    EXPECT_EQ(set.file(SaveFile::ci), Bytes(149, 0));
    // 0xFF turned into 0x7F: the top bit of each byte is cleared and the rest stays.
    EXPECT_EQ(set.file(SaveFile::cj), Bytes(149, 0x7F));

    // The state holds the started game; the returned bytes still hold the map's values.
    const auto& s = result.image.state;
    EXPECT_EQ(s.year, 1);
    EXPECT_EQ(s.month, 4);
    EXPECT_EQ(s.day, 1);
    EXPECT_EQ(s.cash, vlm::sim::RuleParams{}.economy_newgame_cash);
    EXPECT_EQ(s.shares_held[0], 5000);
    EXPECT_EQ(set.av().state.cash, s.cash);
    // Offset 5044 is where AV.DAT keeps the cash. The raw bytes still show the map's number there,
    // while the state and the set already hold the new cash.
    EXPECT_EQ(vlm::core::le32(result.image.raw, 5044), vlm::core::le32(map_av, 5044));
    EXPECT_EQ(vlm::core::le16(result.image.raw, 6), 12);

    vlm::test::TempDir dir;
    vlm::save::IoReport report;
    set.write(dir / "S", vlm::save::WriteKind::save, report);
    EXPECT_TRUE(report.problems.empty()) << report.summary();
    // The marker of a written save is an empty file.
    EXPECT_EQ(vlm::save::test::file_bytes(dir / "S" / "SAV"), Bytes{});
}

TEST(NewGame, OverridesSetTheStartCashAndDate) {
    SaveSet set = random_map(7);
    StartOverrides overrides;
    overrides.start_cash = 777;
    // 29 February exists in year 4, so this also covers a leap day as the start date.
    overrides.start_date = vlm::sim::economy::StartDate{4, 2, 29};
    const auto result = start(set, 1, overrides);
    EXPECT_EQ(result.image.state.cash, 777);
    EXPECT_EQ(result.image.state.month, 2);
    EXPECT_EQ(result.image.state.day, 29);
}

TEST(Scenarios, Table) {
    struct Case {
        std::uint32_t scenario;
        std::vector<std::string> text;
    };
    // The lines must come in this order; only scenario 5 has the extra line about news.
    const Case cases[] = {
        {1, {"outside R-IX holder: 0 shares", "R-IX shares held at the start: 6000", "volume divisor: 5"}},
        {4, {"outside R-IX holder: 2000 shares", "R-IX shares held at the start: 4500", "volume divisor: 3"}},
        {5,
         {"outside R-IX holder: 4000 shares", "R-IX shares held at the start: 4000", "volume divisor: 7",
          "news 10 and 34 are switched off"}},
        {10, {"outside R-IX holder: 4000 shares", "R-IX shares held at the start: 500", "volume divisor: 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        EXPECT_EQ(vlm::save::scenario_text(vlm::save::scenario_info(c.scenario)), c.text);
    }
    // Scenario 0 is answered here with 4000, while the two lookups below refuse 0 as well as 11.
    EXPECT_EQ(vlm::save::scenario_outside_holder_shares(0), 4000);
    EXPECT_EQ(vlm::save::scenario_outside_holder_shares(3), 3000);
    for (const std::uint32_t bad : {0u, 11u}) {
        EXPECT_THROW(vlm::save::scenario_info(bad), vlm::formats::FormatError);
        EXPECT_THROW(vlm::save::scenario_held_shares(bad), vlm::formats::FormatError);
    }
}

} // namespace
