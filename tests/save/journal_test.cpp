/*
 * Round-trips lists of issued commands through their JSON form and pins the exact message for
 * input the reader refuses. A shared sample list goes to JSON text and back in memory, then
 * through a file, and must compare equal each time. A helper turns the reader's FormatError into a
 * string, so a table can pair each bad text with its whole message. The messages count entries
 * from 0, and any change of wording or of the order of the checks shows up here.
 */
#include <vlm/save/journal.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/format_error.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/rule_options.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace cmd = vlm::sim::cmd;
using vlm::save::commands_from_text;

namespace {

// Only a FormatError becomes text here; an exception of another type escapes and fails the test
// that called.
std::string refusal(const std::string& text) {
    try {
        commands_from_text(text);
    } catch (const vlm::formats::FormatError& error) {
        return error.what();
    }
    return "accepted";
}

// The ticks never go down, because the reader refuses a list whose ticks do; equal neighbours,
// such as the two entries at 0 and the two at 7, are allowed. One entry has its free flag set, and
// one rule number has no name, so both ways of writing these fields are covered.
std::vector<cmd::Issued> sample() {
    cmd::SetRule unknown_rule;
    unknown_rule.option = -123456;
    unknown_rule.value = 4;
    return {
        {0, false, cmd::LoanTake{500000, 2}},
        {0, true, cmd::Demolish{}},
        {7, false, cmd::make_set_rule("tweak.no_tax", 1)},
        {7, false, unknown_rule},
        {90, false, cmd::make_set_name(2, "Nordbahn AG")},
        {91, false, cmd::BankOpen{}},
    };
}

} // namespace

TEST(Journal, WritesTheDocumentAndReadsItBack) {
    const auto commands = sample();
    const auto document = vlm::save::commands_to_json(commands);
    const std::string text = document.dump();
    // Searching backwards from position 0 can match only at the very start, so the result 0 means
    // "begins with" and a mismatch gives npos. The text pins the order of the keys as well as
    // their values.
    EXPECT_EQ(text.rfind("{\"format\":\"velmora-commands\",\"version\":1,\"commands\":["
                         "{\"tick\":0,\"cmd\":\"loan_take\",\"amount\":500000,\"term\":2},"
                         "{\"tick\":0,\"free\":true,\"cmd\":\"demolish\",",
                         0),
              0u);
    // A rule option with a known name is written by that name, while -123456 below has none and
    // stays a number.
    EXPECT_NE(text.find("{\"tick\":7,\"cmd\":\"set_rule\",\"option\":\"tweak.no_tax\",\"value\":1}"),
              std::string::npos);
    EXPECT_NE(text.find("\"option\":-123456,"), std::string::npos);
    // The free flag is written only when it is true; an absent flag reads back as false, which the
    // comparisons below rely on.
    EXPECT_EQ(text.find("\"free\":false"), std::string::npos);
    EXPECT_EQ(commands_from_text(text), commands);
    EXPECT_EQ(commands_from_text(document.dump(true)), commands);
    // A bare array of entries is a journal too.
    EXPECT_EQ(vlm::save::commands_from_json(*document.find("commands")), commands);
}

TEST(Journal, RefusesTheFirstBadEntry) {
    struct Case {
        std::string text, error;
    };
    // A valid entry 0 at tick 5 comes first, so the bad entry is number 1 and the order check has
    // a previous tick to compare with: tick 4 fails, tick 6 passes on to the later checks.
    const std::string head = R"({"commands":[{"tick":5,"cmd":"bank_open"},)";
    const Case cases[] = {
        {R"({"format":"other","commands":[]})", "command list: format 'other' is not velmora-commands"},
        {R"({"format":12,"commands":[]})", "command list: format '12' is not velmora-commands"},
        {R"({"format":null,"commands":[]})", "command list: format '' is not velmora-commands"},
        {R"({"format":"velmora-commands"})", "command list: no 'commands' array"},
        {R"({"format":"velmora-commands","version":2,"commands":[]})",
         "command list: version '2' is not one this program reads (it reads version 1)"},
        {R"({"version":"1","commands":[]})",
         "command list: version '1' is not one this program reads (it reads version 1)"},
        {R"({"version":1.5,"commands":[]})",
         "command list: version '1.5' is not one this program reads (it reads version 1)"},
        {R"({"commands":{}})", "command list: 'commands' is not an array"},
        {R"("x")", "command list: 'commands' is not an array"},
        {head + "3]}", "command 1: not an object"},
        {head + R"({"cmd":"bank_open"}]})", "command 1: 'tick' is missing or not a number >= 0"},
        {head + R"({"tick":5.0,"cmd":"bank_open"}]})", "command 1: 'tick' is missing or not a number >= 0"},
        {head + R"({"tick":-1,"cmd":"bank_open"}]})", "command 1: 'tick' is missing or not a number >= 0"},
        {head + R"({"tick":"6","cmd":"bank_open"}]})", "command 1: 'tick' is missing or not a number >= 0"},
        {head + R"({"tick":6,"cmd":7}]})", "command 1: 'cmd' is missing or not a string"},
        {head + R"({"tick":4,"cmd":"bank_open"}]})", "command 1: tick 4 is before the previous command's tick 5"},
        {head + R"({"tick":6,"cmd":"bank_open","free":1}]})", "command 1: 'free' is not a boolean"},
        {head + R"({"tick":6,"cmd":"set_rule","option":"tweak.nonsense","value":1}]})",
         "command 1 (set_rule): unknown rule option 'tweak.nonsense'"},
        {head + R"({"tick":6,"cmd":"loan_repay","slot":"1"}]})",
         "command 1 (loan_repay): field 'slot' is not an integer"},
        {head + R"({"tick":6,"cmd":"loan_repay","slot":1.5}]})",
         "command 1 (loan_repay): field 'slot' is not an integer"},
        {head + R"({"tick":6,"cmd":"loan_repay","slot":null}]})",
         "command 1 (loan_repay): field 'slot' is not an integer"},
        {head + R"({"tick":6,"cmd":"loan_repay","slot":99999999999999999999}]})",
         "command 1 (loan_repay): field 'slot' is not an integer"},
        {head + R"({"tick":6,"cmd":"loan_repay","wheels":1}]})",
         "command 1: command loan_repay: unknown field 'wheels'"},
        {head + R"({"tick":6,"cmd":"loan_repay","slot":2147483648}]})",
         "command 1: command loan_repay: field 'slot' = 2147483648 is outside the i32 range"},
        {head + R"({"tick":6,"cmd":"fly\u0001"}]})", "command 1: unknown command 'fly\\x01'"},
        {"[1,", "JSON 1:4: unexpected end of text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(refusal(c.text), c.error);
    }
}

// Booleans stand for 1 and 0 in integer fields, and the order of keys in the JSON does not matter:
// model comes before slot in the text, yet slot 1 is the first member of the result. The third
// member of VehicleBuy is not in the text and reads as 2.
TEST(Journal, ReadsEdgeFormsOfValidEntries) {
    const auto read = commands_from_text(R"([
        {"tick":3,"cmd":"set_pause","paused":true,"free":false},
        {"tick":3,"cmd":"set_rule","option":-5,"value":false},
        {"tick":4,"cmd":"vehicle_buy","model":7,"slot":1}])");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], (cmd::Issued{3, false, cmd::SetPause{1}}));
    EXPECT_EQ(read[1], (cmd::Issued{3, false, cmd::SetRule{-5, 0}}));
    EXPECT_EQ(read[2], (cmd::Issued{4, false, cmd::VehicleBuy{1, 7, 2}}));
    // An empty list is valid input, unlike an object with no 'commands' member at all.
    EXPECT_TRUE(commands_from_text(R"({"commands":[]})").empty());
}

TEST(Journal, DropsTheRetiredRuleWithAWarningButKeepsItsTick) {
    vlm::test::LogCapture log;
    const std::string text = R"([{"tick":2,"cmd":"bank_open"},
        {"tick":9,"cmd":"set_rule","option":"tweak.higher_cash_cap","value":1},
        {"tick":9,"cmd":"report_open"}])";
    const auto read = commands_from_text(text);
    // Three entries go in and two come out; the log line below counts the two that were kept,
    // while the warning uses the position in the input, 1.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], (cmd::Issued{9, false, cmd::ReportOpen{}}));
    EXPECT_EQ(log.lines_with("command 1: set_rule of the retired option 'tweak.higher_cash_cap' is ignored").size(),
              1u);
    EXPECT_EQ(log.lines_with("command list: 2 commands").size(), 1u);

    // The last entry with its closing bracket is 31 characters long, so cutting 32 takes it away
    // with one space before it; a changed entry needs a changed number. Tick 8 comes after the
    // kept tick 2 but before the dropped tick 9, so the refusal proves that the dropped entry
    // still counts for the order.
    const std::string earlier = text.substr(0, text.size() - 32) + R"({"tick":8,"cmd":"report_open"}])";
    EXPECT_EQ(refusal(earlier), "command 2: tick 8 is before the previous command's tick 9");
}

TEST(Journal, RefusesTextsAndFilesBeyondTheLimit) {
    // Spaces alone are no JSON document either, so getting the size message shows that the length
    // is checked before anything is parsed.
    const std::string big(vlm::save::journal_max_bytes + 1, ' ');
    EXPECT_EQ(refusal(big), "command list: 67108865 bytes is more than the limit of 67108864 bytes");

    vlm::test::TempDir dir;
    const auto huge = dir / "huge.json";
    vlm::test::write_file(huge, "[");
    std::filesystem::resize_file(huge, vlm::save::journal_max_bytes + 1); // sparse: nothing is written
    // The file reader has no helper like the one for texts, so the exception is caught by hand;
    // FAIL covers the case that nothing is thrown.
    try {
        vlm::save::read_commands_file(huge);
        FAIL() << "accepted";
    } catch (const vlm::formats::FormatError& error) {
        // The file reader puts the path in front of the same message that the text reader gives.
        EXPECT_EQ(std::string(error.what()),
                  huge.string() + ": command list: 67108865 bytes is more than the limit of 67108864 bytes");
    }

    const auto small = dir / "small.json";
    vlm::test::write_file(small, R"({"commands":[{"tick":1,"cmd":"bank_open","x":1}]})");
    try {
        vlm::save::read_commands_file(small);
        FAIL() << "accepted";
    } catch (const vlm::formats::FormatError& error) {
        EXPECT_EQ(std::string(error.what()), small.string() + ": command 0: command bank_open: unknown field 'x'");
    }
    // The good journal overwrites the refused one under the same name, this time in the layout
    // that dump(true) gives.
    vlm::test::write_file(small, vlm::save::commands_to_json(sample()).dump(true));
    EXPECT_EQ(vlm::save::read_commands_file(small), sample());
}
