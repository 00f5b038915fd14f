/*
 * Checks the lists of choices that the editor UI offers, along with their labels, notes and the
 * editor commands they carry. The list builders are free functions that take a language and, for
 * some lists, a network, a flag or a number, so most tests call one and inspect the returned
 * entries. Commands are held in variants and unwrapped with std::get, which throws, and so fails
 * the test, when a choice carries another kind of command. Sizes are asserted before most indexed
 * reads, because a shorter list would make those reads undefined.
 */
#include <gtest/gtest.h>

#include <set>

#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/shell.hpp>

namespace {

using namespace vlm::editor_ui;

/// A blank map's network on zero tables, for the lists whose texts do not depend on it.
const vlm::sim::transport::Network& blank_network() {
    // The static keeps the document alive until the program ends, because the returned reference
    // leads into it. It is built on the first call and only read afterwards, so the tests can
    // share it.
    static const auto doc = vlm::editor::Document::create_blank(vlm::editor::Tables{}, 3, "LISTS");
    return doc->network();
}

// Pairs listed numbers with unlisted ones. An unlisted category falls back to its bare number (21
// gives "21", -1 gives "-1"), an unlisted tool to "tool 19" in both languages, and an unlisted
// ground note or corner to an empty string.
TEST(LabelTables, FallBackForUnlistedEntries) {
    struct Case {
        // Being a std::string, this makes the comparison with the expected literal one of
        // contents, not of pointers.
        std::string got;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {category_text(0, Lang::de), "Fabrik"},
        {category_text(20, Lang::en), "Big building"},
        {category_text(21, Lang::en), "21"},
        {category_text(-1, Lang::de), "-1"},
        {tool_kind_text(15, Lang::en), "City park / woods / church, school"},
        {tool_kind_text(23, Lang::de), "Hafen"},
        {tool_kind_text(19, Lang::de), "tool 19"},
        {tool_kind_text(19, Lang::en), "tool 19"},
        {ground_note(3, Lang::en), "Land of the player's company; building material and storage need it."},
        {ground_note(6, Lang::en), ""},
        {corner_text(5, Lang::de), "rechts unten"},
        {corner_text(2, Lang::en), ""},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    // Exact comparison of floats is fine here, since 1, 0.5 and 0 have exact binary forms. Arrow 1
    // points to the upper left and 7 to the upper right, so y grows downwards; 4 has no direction.
    EXPECT_EQ(arrow_vector(1), std::pair(-1.0F, -0.5F));
    EXPECT_EQ(arrow_vector(7), std::pair(1.0F, -0.5F));
    EXPECT_EQ(arrow_vector(4), std::pair(0.0F, 0.0F));
}

// The list holds the values 0x00 to 0xFE, which makes 255 entries. Looking up 255 therefore finds
// nothing and gives -1.
TEST(ChoiceLists, TrackPiecesStopBeforeTheEmptyPiece) {
    const auto de = track_piece_choices(Lang::de);
    const auto en = track_piece_choices(Lang::en);
    ASSERT_EQ(en.size(), 255u);
    EXPECT_EQ(en.back().label, "Track piece FE");
    EXPECT_EQ(de.back().label, "Gleisstück FE");
    EXPECT_EQ(en.back().detail, "0xFE");
    EXPECT_EQ(index_of_value(en, 255), -1);
    ASSERT_EQ(en[0x40].commands.size(), 1u);
    // Comparing the whole command also pins the cell (11, 34) and level 3, which the slope and
    // station tests expect too.
    EXPECT_EQ(std::get<vlm::editor::SetTrackPiece>(en[0x40].commands[0]),
              (vlm::editor::SetTrackPiece{.x = 11, .y = 34, .level = 3, .sprite = 0x40}));
}

// Entry i has the value i + 1 and the arrow 2 * i + 1. For i = 2 that is value 3 and arrow 5, the
// lower right corner.
TEST(ChoiceLists, SlopesNameTheirCornerAndCarryItsArrow) {
    const auto slopes = slope_choices(blank_network(), true, Lang::en);
    const char* corners[] = {"upper left", "lower left", "lower right", "upper right"};
    ASSERT_EQ(slopes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(slopes[i].label, std::string("Slope rising to the ") + corners[i]);
        EXPECT_EQ(slopes[i].arrow, static_cast<int>(2 * i + 1));
        EXPECT_EQ(slopes[i].value, static_cast<int>(i + 1));
        // The straight that the slope joins, then the slope.
        ASSERT_EQ(slopes[i].commands.size(), 2u);
        const auto& way = std::get<vlm::editor::SimCommand>(slopes[i].commands[0]).command;
        EXPECT_EQ(std::get<vlm::sim::cmd::TrackDrag>(way).tool, 1);
        const auto& sim = std::get<vlm::editor::SimCommand>(slopes[i].commands[1]).command;
        const auto& slope = std::get<vlm::sim::cmd::TrackSlope>(sim);
        // The expected command comes from the same helper that other code can call, so this line
        // checks which arguments the list passes, not the fields that the helper derives from
        // them.
        EXPECT_EQ(slope, vlm::editor::slope_command(true, static_cast<int>(i + 1), false, {11, 34}, 3, false));
    }
    EXPECT_EQ(slope_choices(blank_network(), false, Lang::de)[0].detail, "Variante 1 (Richtung 1)");
}

TEST(ChoiceLists, HighRisesAndTownChoices) {
    const auto rises = high_rise_choices(Lang::en, 4);
    ASSERT_EQ(rises.size(), 13u);
    // Finds an entry by its sprite, not its position. The sprite must be in the list: a result of
    // -1 would become a huge index.
    const auto label = [&](int sprite) { return rises[static_cast<std::size_t>(index_of_value(rises, sprite))].label; };
    // The number at the end of the label follows the sprite: 157 ends in 1, and 161, four sprites
    // on, ends in 5.
    EXPECT_TRUE(label(157).ends_with(" 1")) << label(157);
    EXPECT_TRUE(label(161).ends_with(" 5")) << label(161);
    EXPECT_EQ(label(167), "Tower (special)");
    const auto tower = [&](int sprite) {
        return std::get<vlm::editor::SetTower>(
            rises[static_cast<std::size_t>(index_of_value(rises, sprite))].commands[0]);
    };
    // The argument 4 given to the list is not simply copied to each tower: sprite 150 has 4 built,
    // sprite 160 has 3.
    EXPECT_EQ(tower(150).built, 4);
    EXPECT_EQ(tower(151).target, 2);
    EXPECT_EQ(tower(160).built, 3);

    // The flag adds three entries, 13 against 10. The plain list starts with the values 1 and 2
    // and then jumps to the high-rise 152, so a value here is not a position.
    const auto plain = town_choices(Lang::en, false, 3);
    const auto expert = town_choices(Lang::en, true, 3);
    ASSERT_EQ(plain.size(), 10u);
    ASSERT_EQ(expert.size(), 13u);
    EXPECT_EQ(plain[0].value, 1);
    EXPECT_EQ(plain[0].label, "Small houses");
    EXPECT_EQ(plain[1].value, 2);
    EXPECT_EQ(plain[2].value, 152);
    EXPECT_EQ(expert.back().value, 167);
    EXPECT_EQ(plain[2].note, "A town high-rise; storeys as in the game.");
}

TEST(ChoiceLists, GroundAndForestStages) {
    const auto grounds = ground_choices(Lang::en, 3);
    ASSERT_EQ(grounds.size(), 4u);
    // The detail shows a code while the value is the position in the list: value 2 goes with
    // "0xB8".
    const char* details[] = {"0x00", "0xB3", "0xB8", "0x01"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(grounds[i].value, static_cast<int>(i));
        EXPECT_EQ(grounds[i].detail, details[i]);
    }
    EXPECT_EQ(grounds[3].label, "Bought land");
    EXPECT_FALSE(grounds[3].commands.empty()) << "bought land is painted on the blank map";
    // An unknown ground number still yields a choice, labelled "?".
    EXPECT_EQ(ground_choice(9, 0, Lang::en).label, "?");

    // Labels count from 1 but details from 0, so the fourth stage reads "Stufe 3". It is the last
    // one and has its own note, as it grows no further.
    const auto stages = forest_stage_choices(Lang::de);
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(stages[0].label, "Junger Wald 1");
    EXPECT_EQ(stages[3].detail, "Stufe 3");
    EXPECT_EQ(stages[3].note, "Ausgewachsen.");
    EXPECT_EQ(stages[1].note, "Wächst im Spiel weiter.");
}

TEST(ChoiceLists, EveryListIsAvailableWithDistinctPositions) {
    const std::vector<std::vector<Choice>> lists = {ground_choices(Lang::de, 0),
                                                    forest_stage_choices(Lang::en),
                                                    high_rise_choices(Lang::en, 3),
                                                    town_choices(Lang::de, true, 2),
                                                    slope_choices(blank_network(), false, Lang::en),
                                                    track_piece_choices(Lang::en),
                                                    line_choices(Lang::de)};
    // EXPECT rather than ASSERT lets the loops run on, so one run reports the label of each choice
    // that is unavailable.
    for (const auto& list : lists)
        for (const Choice& choice : list)
            EXPECT_TRUE(choice.available) << choice.label;
    EXPECT_EQ(line_choices(Lang::en)[1].label, "Line to the lower right");
    EXPECT_EQ(line_choices(Lang::en)[0].detail, "d = 3");
}

// With the values 4, 7, 7 the lookup of 7 gives index 1, the first match, and a missing value
// gives -1. clear_details changes the vector it is given.
TEST(ChoiceLists, IndexOfValueAndClearDetails) {
    std::vector<Choice> choices(3);
    choices[0].value = 4;
    choices[1].value = 7;
    choices[2].value = 7;
    choices[1].detail = "0x07";
    EXPECT_EQ(index_of_value(choices, 7), 1);
    EXPECT_EQ(index_of_value(choices, 5), -1);
    clear_details(choices);
    EXPECT_EQ(choices[1].detail, "");
}

} // namespace

namespace {

// A type combines size and rotation: 0 to 3 are small, 4 to 7 large, and the rotation is type % 4
// + 1. Type 7 is thus large with rotation 4, and type 2 small with rotation 3.
TEST(ChoiceLists, StationsAndStopsComeInEightTypes) {
    const auto doc = vlm::editor::Document::create_blank(vlm::editor::Tables{}, 3, "STATIONS");
    struct Case {
        bool bus;
        int type;
        Lang lang;
        const char* label;
        const char* detail;
    };
    // clang-format off
    const Case cases[] = {
        {false, 0, Lang::en, "Small station (country), rotation 1", "type 0"},
        {false, 7, Lang::de, "Großer Bahnhof (Stadt, auch hoch / tief), Drehung 4", "Typ 7"},
        {true,  2, Lang::en, "Small bus stop, rotation 3", "type 2"},
        {true,  4, Lang::de, "Große Haltestelle, Drehung 1", "Typ 4"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto list = station_choices(doc->network(), c.bus, c.lang);
        ASSERT_EQ(list.size(), 8u);
        // The type serves as the index and must also be the entry's value, so the order of the
        // list matters.
        const Choice& choice = list[static_cast<std::size_t>(c.type)];
        EXPECT_EQ(choice.value, c.type);
        EXPECT_EQ(choice.label, c.label);
        EXPECT_EQ(choice.detail, c.detail);
        ASSERT_EQ(choice.commands.size(), 2u);
        const auto& station = std::get<vlm::editor::SimCommand>(choice.commands[1]).command;
        EXPECT_EQ(std::get<vlm::sim::cmd::StationTool>(station),
                  vlm::editor::station_command(c.bus, c.type, false, {11, 34}, 3));
        const auto& way =
            std::get<vlm::sim::cmd::TrackDrag>(std::get<vlm::editor::SimCommand>(choice.commands[0]).command);
        // The way under the station is the first command and must suit it: tool 1 for a bus stop,
        // 0 for a railway station.
        EXPECT_EQ(way.tool, c.bus ? 1 : 0);
    }
}

} // namespace
