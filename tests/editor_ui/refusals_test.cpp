/*
 * Checks the sentences that tell the user, in English or German, why an edit was refused. Each
 * test hands a made-up result or a bare code to one of the text functions and compares the
 * wording, so no map or shell is needed. Together they fix the order in which refusal kind, game
 * code, detail number and message words decide, and what is said when nothing matches: a general
 * sentence, or an empty text for station codes.
 */
#include <gtest/gtest.h>

#include <vlm/editor_ui/refusals.hpp>
#include <vlm/editor_ui/shell.hpp>

namespace {

using vlm::editor::Refusal;
using vlm::editor_ui::Lang;
using Code = vlm::sim::cmd::Code;

// Builds a result as a failed operation would leave it. Code and detail belong to the game's own
// refusal and matter for sim_refused; the other cases keep the defaults.
vlm::editor::Result refused(Refusal refusal, std::string message, Code code = Code::ok, std::int32_t detail = 0) {
    vlm::editor::Result result;
    result.refusal = refusal;
    result.message = std::move(message);
    result.sim.code = code;
    result.sim.detail = detail;
    return result;
}

// The table also fixes precedence. The pile wording is looked for before anything else, then the
// refusal kind decides. For table_full and occupied the message refines the sentence, and for
// invalid_argument the message alone picks it.
TEST(ExplainRefusal, PicksTheSentenceByLayerAndWords) {
    struct Case {
        // Message matching respects case: "cell (200, 3) is outside the map" gets its own
        // sentence, while "Outside The Map" falls through to the general one. Where two patterns
        // fit, the earlier wins: "portals only at the edge, outside the map" is answered as a
        // portal problem.
        vlm::editor::Result result;
        Lang lang;
        // An empty text is expected just for a result that was not refused and does not carry the
        // pile wording.
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        // The pile rule wins over every code, even over "not refused".
        {refused(Refusal::none, "material piles lie only on own land"), Lang::en,
         "Building material only on own land or a factory yard."},
        {refused(Refusal::sim_refused, "piles lie only here", Code::no_ground), Lang::de,
         "Baumaterial nur auf eigenem Land oder einem Fabrikhof."},
        {refused(Refusal::none, "anything"), Lang::en, ""},
        {refused(Refusal::not_in_editor, ""), Lang::de, "Im Editor nicht möglich."},
        {refused(Refusal::catalogue_full, ""), Lang::en, "The map's catalogue is full."},
        {refused(Refusal::table_full, "the subsidiary table has no room"), Lang::en, "The subsidiary table is full."},
        {refused(Refusal::table_full, "no free row"), Lang::de, "Tabelle voll."},
        {refused(Refusal::occupied, "a station stands on (3, 4)"), Lang::en, "A track or road lies here. Demolish first."},
        {refused(Refusal::occupied, "track on level 2"), Lang::de, "Hier liegt ein Gleis oder eine Straße. Erst abreißen."},
        {refused(Refusal::occupied, "a building is there"), Lang::en, "A building or track is in the way. Demolish first."},
        {refused(Refusal::terrain_conflict, ""), Lang::en, "The heights cannot be joined here."},
        // The rest is told by the operation's message, the first match winning.
        {refused(Refusal::invalid_argument, "the roof would reach level 12"), Lang::en, "The high-rise is too tall for this place."},
        {refused(Refusal::invalid_argument, "no tower here"), Lang::de, "Hier ist kein Hochhaus."},
        {refused(Refusal::invalid_argument, "portals only at the edge, outside the map"), Lang::en, "Portals only at the map edge."},
        {refused(Refusal::invalid_argument, "project 0 is not empty"), Lang::en, "The project is already set. Clear it first."},
        {refused(Refusal::invalid_argument, "clear it first"), Lang::en, "The project is already set. Clear it first."},
        {refused(Refusal::invalid_argument, "both run the same direction"), Lang::en, "Both projects would have the same line."},
        {refused(Refusal::invalid_argument, "stack 7 is a void row"), Lang::en, "The map does not use this stack."},
        {refused(Refusal::invalid_argument, "cell (200, 3) is outside the map"), Lang::de, "Außerhalb der Karte."},
        {refused(Refusal::invalid_argument, "Outside The Map"), Lang::en, "That is not possible here."},
        {refused(static_cast<Refusal>(9), ""), Lang::de, "Das geht hier nicht."},
        // Refusals by the game itself.
        {refused(Refusal::sim_refused, "", Code::slot_empty), Lang::en, "Choose or buy a vehicle first."},
        {refused(Refusal::sim_refused, "", Code::bus_in_train_tool), Lang::de, "Ein Bus fährt auf der Straße, nicht auf Gleisen."},
        {refused(Refusal::sim_refused, "", Code::no_track), Lang::en, "There is no track here."},
        {refused(Refusal::sim_refused, "", Code::building_refused, -14), Lang::en, "There is already an airport."},
        {refused(Refusal::sim_refused, "the site is unsuitable", Code::rebuild_failed), Lang::en,
         "The site does not suit the project (no free place along the line)."},
        {refused(Refusal::sim_refused, "the line is blocked", Code::invalid_argument), Lang::de,
         "Die Linie ist blockiert und kann nicht fertig werden."},
        {refused(Refusal::sim_refused, "no luck", Code::rebuild_failed), Lang::de, "Das Spiel erlaubt das hier nicht."},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the failing row by its message. Rows with an empty message can be told apart by
        // the sentences that the failed comparison prints.
        SCOPED_TRACE(c.result.message);
        EXPECT_EQ(vlm::editor_ui::explain_refusal(c.result, c.lang), c.expected);
    }
}

TEST(ExplainRefusal, EveryGameCodeHasASentence) {
    // Walks the numbers 0 to 255 and not a list of names, so a code added in that range is covered
    // without touching the test.
    for (int code = 0; code < 256; ++code) {
        // The message is empty, so the sentence has to come from the code alone.
        const auto result = refused(Refusal::sim_refused, "", static_cast<Code>(code));
        EXPECT_FALSE(vlm::editor_ui::sim_refusal_text(result, Lang::de).empty()) << code;
        EXPECT_FALSE(vlm::editor_ui::sim_refusal_text(result, Lang::en).empty()) << code;
    }
}

TEST(BuildingRefusal, WordsThePlacementReason) {
    struct Case {
        // Several details may share a sentence, as -3 and -80 do. Numbers without one of their
        // own, here -2 and 0, get the general sentence and never an empty text.
        std::int32_t detail;
        const char* en;
    };
    // clang-format off
    const Case cases[] = {
        {-1, "Needs water at the shore."},
        {-3, "The cells are not free or not buildable."}, {-80, "The cells are not free or not buildable."},
        {-6, "No fitting level."}, {-13, "The slope does not fit."}, {-15, "All ports are taken."},
        {-20, "Too high for this place."},
        {-2, "The building does not fit here."}, {0, "The building does not fit here."},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(vlm::editor_ui::building_refusal_text(c.detail, Lang::en), c.en) << c.detail;
    EXPECT_EQ(vlm::editor_ui::building_refusal_text(0, Lang::de), "Das Gebäude passt hier nicht hin.");
}

// Unlike the building texts, a code without a sentence gives an empty text, as -7 and 0 show, so a
// caller must be ready for nothing to display. Codes -1 and -11 both speak of a level below 0.
TEST(StationCode, WordsTheReasonOrNothing) {
    EXPECT_EQ(vlm::editor_ui::station_code_text(-1, Lang::en), "Level below 0.");
    EXPECT_EQ(vlm::editor_ui::station_code_text(-11, Lang::de), "Ebene unter 0.");
    EXPECT_EQ(vlm::editor_ui::station_code_text(-24, Lang::en), "The station is already at its smallest.");
    EXPECT_EQ(vlm::editor_ui::station_code_text(-7, Lang::en), "");
    EXPECT_EQ(vlm::editor_ui::station_code_text(0, Lang::en), "");
}

TEST(WithTechnicalMessage, AppendsOnlyWhatExpertsGainFrom) {
    using vlm::editor_ui::with_technical_message;
    // The bracketed part needs three things at once: the expert flag, a message that is not empty,
    // and a message that differs from the sentence. The checks below take away one of them at a
    // time and expect the bare sentence.
    EXPECT_EQ(with_technical_message("No vehicle here.", "slot 3 is empty", true),
              "No vehicle here. [slot 3 is empty]");
    EXPECT_EQ(with_technical_message("No vehicle here.", "slot 3 is empty", false), "No vehicle here.");
    EXPECT_EQ(with_technical_message("nothing to remove", "nothing to remove", true), "nothing to remove");
    EXPECT_EQ(with_technical_message("No vehicle here.", "", true), "No vehicle here.");
}

} // namespace
