/*
 * Runs the tool's `sim` command with many argument lists and checks the exit code, the printed
 * table and the error text. An accepted run prints the rules hash, a header, a row per day and an
 * end line, with a `cmd tick` line for an executed command. Exit code 2 stands for bad usage and 1
 * for a file that cannot be used, and in both cases the tests that look at the output expect it
 * empty. The journal tests feed the command list written by one run into another and expect the
 * same rows again.
 */
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include <vlm/sim/commands/text_form.hpp>

namespace {

using vlm::test::lines_of;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

// Only the program and `sim` are put in front, so a test supplies the action itself, which the
// usage tests need in order to pass a wrong or missing one.
vlm::test::ToolResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "sim"});
    return run_tool(args, {"VELMORA_LOG="});
}

// The first line that starts with the date wins. A date without a row gives an empty string, on
// which `cash_of` throws out_of_range, since its substr starts at 21.
std::string row_at(const std::string& text, const std::string& date) {
    for (const auto& line : lines_of(text))
        if (line.starts_with(date)) return line;
    return {};
}

// The cash column follows the date (12 characters) and the weekday (9), so it starts at 21 and is
// 11 wide. The padding after the number does not matter to stoll. A change to the table's layout
// has to be followed here.
long long cash_of(const std::string& row) {
    return std::stoll(row.substr(21, 11));
}

// The tax due is the last column, so whatever follows the last space is the value; a row with
// trailing blanks would give an empty string.
std::string tax_due_of(const std::string& row) {
    return row.substr(row.find_last_of(' ') + 1);
}

TEST(SimRun, OneDayPrintsTheRulesHashTheHeaderOneRowAndTheEnd) {
    const auto r = sim({"run", "--days", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("rules hash sha256:")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" (0 key(s) patched by mods)")) << lines[0];
    EXPECT_EQ(lines[1], "date        weekday  cash         loans      aktiva       ytd_profit  income_tax  tax_due");
    EXPECT_TRUE(lines[2].starts_with("0001-04-02  ")) << lines[2];
    EXPECT_EQ(lines[3], "end: 0001-04-02 00:00 cash 12500000 units (125000000 DM), game running");
}

// The ytd_profit column is the profit of the fiscal year so far: the day's income adds to it, and
// no retained profit of earlier years shows there.
TEST(SimRun, TheYtdProfitColumnIsTheYearsProfitSoFar) {
    struct Case {
        const char* income;
        const char* first;
        const char* second;
    };
    // With 5000 a day the first row shows 5000 and the second 10000. The run without income must
    // stay at 0, so nothing but income moves the column in these two days.
    const Case cases[] = {{"0", "0", "0"}, {"5000", "5000", "10000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.income);
        const auto r = sim({"run", "--days", "2", "--income", c.income});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto ytd_of = [&](const std::string& date) {
            std::istringstream in(row_at(r.out, date));
            std::string field;
            // Reading six fields and keeping the last one lands on ytd_profit, after date,
            // weekday, cash, loans and aktiva. It works by field order, not by character position
            // as `cash_of` does.
            for (int column = 0; column < 6; ++column)
                in >> field;
            return field;
        };
        EXPECT_EQ(ytd_of("0001-04-02"), c.first) << r.out;
        EXPECT_EQ(ytd_of("0001-04-03"), c.second) << r.out;
    }
}

TEST(SimRun, ALoanRunAgreesWithTheEconomyAndReplaysFromItsJournal) {
    TempDir dir;
    const auto journal = (dir.path() / "j.json").string();
    // `--journal` stands last without its value, and the path is appended below. The 430 days
    // reach 0002-06-05, far enough to see the loan repaid after a year and the tax paid in June.
    const std::vector<std::string> live = {"run",    "--days", "430",      "--loan", "500000",
                                           "--term", "1",      "--income", "20000",  "--journal"};
    auto args = live;
    args.push_back(journal);
    const auto first = sim(args);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string written = read_file(journal);
    // The second run writes over the same journal, so its text was read before this. Equal output
    // and an equal journal show that the run is deterministic.
    const auto second = sim(args);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(read_file(journal), written);

    // The loan is taken at the bank's first opening, 9:00 on the first day, with 6 % interest.
    EXPECT_NE(first.out.find("cmd tick 2808 0001-04-01 09:001  loan_take amount=500000 term=1 -> ok message (0x0, "
                             "0x0) code 0 amount 30000 index 0; cash 12970000\n"),
              std::string::npos)
        << first.out;
    // The interest is 6 % of 500000 = 30000 and is taken at once: 12500000 + 500000 - 30000 =
    // 12970000, the cash in the command line checked above.
    EXPECT_NE(first.err.find("sim run: loan of 500000 for 1 year(s): ok interest 30000"), std::string::npos)
        << first.err;
    // Loan and interest are on the books the next day; the loan is repaid when it falls due a year
    // later; the annual report fixes the tax due on 1 April, which is paid in June.
    // The income is booked once a day, at noon.
    EXPECT_EQ(cash_of(row_at(first.out, "0001-04-03")) - cash_of(row_at(first.out, "0001-04-02")), 20000);
    const std::string day2 = row_at(first.out, "0001-04-02");
    // The two spaces on each side make the search match a whole column, not digits inside a larger
    // number.
    EXPECT_NE(day2.find("  500000  "), std::string::npos) << day2;
    EXPECT_NE(row_at(first.out, "0002-04-01").find("  500000  "), std::string::npos);
    // A row shows the state at midnight. The loan taken at 9:00 on 0001-04-01 is therefore still
    // there in the row a year later and gone in the next one.
    EXPECT_EQ(row_at(first.out, "0002-04-02").find("  500000  "), std::string::npos);
    EXPECT_NE(tax_due_of(row_at(first.out, "0002-04-01")), tax_due_of(row_at(first.out, "0002-03-31")));
    // The tax due, once fixed, must not move until it is paid. The payment falls on 1 June after
    // that day's row is written, so the 0 shows up on the 2nd.
    EXPECT_EQ(tax_due_of(row_at(first.out, "0002-06-01")), tax_due_of(row_at(first.out, "0002-04-01")));
    EXPECT_EQ(tax_due_of(row_at(first.out, "0002-06-02")), "0");

    EXPECT_NE(written.find("\"format\": \"velmora-commands\""), std::string::npos) << written;
    EXPECT_NE(written.find("\"cmd\": \"loan_take\""), std::string::npos) << written;

    // The loan is not given again, because it comes from the journal's `loan_take`. The income is
    // an option of the run, so it has to be repeated for the cash to agree.
    const auto replay = sim({"run", "--days", "430", "--income", "20000", "--commands", journal});
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    // A live command is printed after its tick, so the replay prints the very same text.
    EXPECT_EQ(replay.out, first.out);
    EXPECT_NE(replay.out.find("loan_take amount=500000 term=1 -> ok"), std::string::npos) << replay.out;
}

TEST(SimRun, ALiveCommandAndItsReplayPrintTheSameCommandLine) {
    TempDir dir;
    const auto journal = (dir.path() / "j.json").string();
    // Keeps just the lines of executed commands, in order, so the comparison does not depend on
    // the day rows around them.
    const auto command_lines = [](const std::string& text) {
        std::vector<std::string> lines;
        for (const auto& line : lines_of(text))
            if (line.starts_with("cmd tick ")) lines.push_back(line);
        return lines;
    };
    const auto live = sim({"run", "--days", "5", "--loan", "1000", "--journal", journal});
    ASSERT_EQ(live.exit_code, 0) << live.err;
    const auto replay = sim({"run", "--days", "5", "--commands", journal});
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    // One line is expected: `--loan` shows as a single `loan_take`, with no line of its own for
    // the opening of the bank. The check also guards the `[0]` further down.
    ASSERT_EQ(command_lines(live.out).size(), 1u) << live.out;
    EXPECT_EQ(command_lines(replay.out), command_lines(live.out));
    EXPECT_TRUE(command_lines(live.out)[0].starts_with("cmd tick 2808 0001-04-01 09:001  loan_take amount=1000"))
        << live.out;
}

TEST(SimRun, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string days = "sim run: --days N (1..364270) or, with --map, --years N (1..998) is required";
    // Builds the message for a number out of range or badly written. Both faults give the same
    // text, with the argument quoted exactly as it was passed, blanks included.
    const auto number = [](std::string option, std::string text, std::string range) {
        return "sim run: " + option + " '" + text + "' must be a whole number in " + range + " (usage: sim run";
    };
    // Most ranges are tried one step outside: 0 and 364271 for days, where 364271 is one more than
    // 998 years of 365 days. `+5`, ` 5` and `5x` show that signs, blanks and trailing letters are
    // not tolerated, and the twenty-digit cash does not fit 64 bits yet still gets the range
    // message. The paths `m` and `e` need not exist, as the bad year count is reported first.
    const Case cases[] = {
        {{"run"}, days},
        {{"run", "--days", "0"}, number("--days", "0", "1..364270")},
        {{"run", "--days", "364271"}, number("--days", "364271", "1..364270")},
        {{"run", "--days", "+5"}, number("--days", "+5", "1..364270")},
        {{"run", "--days", " 5"}, number("--days", " 5", "1..364270")},
        {{"run", "--days", "5x"}, number("--days", "5x", "1..364270")},
        {{"run", "--years", "2"}, days},
        {{"run", "--years", "999", "--map", "m", "--exe", "e"}, number("--years", "999", "1..998")},
        {{"run", "--days", "1", "--years", "1", "--map", "m", "--exe", "e"}, days},
        {{"run", "--days", "1", "--term", "0"}, number("--term", "0", "1..3")},
        {{"run", "--days", "1", "--term", "4"}, number("--term", "4", "1..3")},
        {{"run", "--days", "1", "--term", "2"}, "sim run: --term goes with --loan (usage: sim run"},
        {{"run", "--days", "1", "--loan", "-1"}, number("--loan", "-1", "0..999999999")},
        {{"run", "--days", "1", "--loan", "1000abc"}, number("--loan", "1000abc", "0..999999999")},
        {{"run", "--days", "1", "--income", "-1"}, number("--income", "-1", "0..1000000000")},
        {{"run", "--days", "1", "--cash", "-1000000001"}, number("--cash", "-1000000001", "-1000000000..2000000000")},
        {{"run", "--days", "1", "--cash", "99999999999999999999"},
         number("--cash", "99999999999999999999", "-1000000000..2000000000")},
        {{"run", "--days", "1", "--rng-clock", "real"}, "sim run: --rng-clock must be 'game' or 'nominal'"},
        {{"run", "--days", "1", "--option", "tweak.nonsense"}, "sim run: --option tweak.nonsense: "},
        {{"walk", "--days", "1"}, "sim: expected the action 'run'"},
        {{"run", "extra", "--days", "1"}, "sim: expected the action 'run'"},
        {{"run", "--days", "1", "--map", "m"}, "sim run: --map and --exe go together"},
    };
    for (const auto& c : cases) {
        // The third argument, usually the option, labels the case. The bare `run` has no third
        // one, so the length is checked before indexing.
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : c.args[0]);
        const auto r = sim(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(SimRun, AMapRunRefusesAProgramFileOfNoKnownBuild) {
    TempDir dir;
    const auto map = dir.path() / "MAP02";
    vlm::test::run_tool_ok({"python3", std::string(VLM_TESTS_DIR) + "/cli/save_folder.py", map.string(), "13", "5"});
    const auto exe = dir.path() / "_.EXE";
    // The two letters `MZ` and 4094 random bytes make the 4096 bytes named in the message. The
    // file starts like a DOS program, so the refusal rests on the build not being recognised.
    write_file(exe, "MZ" + vlm::test::random_bytes(4094, 3));
    const auto r = sim({"run", "--days", "1", "--map", map.string(), "--exe", exe.string()});
    // The arguments are well formed and the file is what fails, hence 1 and not the 2 of a usage
    // error.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(exe.string() + ": unknown _.EXE build (size 4096, SHA-256 "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(SimRun, ALostGameEndsWithItsReasonAfterTheEndLine) {
    // This is the lowest cash the option accepts. The game is lost at 01:00 on the first day, so
    // the run stops long before its 5 days, and losing still counts as a successful run with exit
    // code 0.
    const auto r = sim({"run", "--days", "5", "--cash", "-1000000000"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    // Ten DM to a unit makes -10000000000, which no longer fits 32 bits, so the printed sum needs
    // a wider type than the cash itself.
    EXPECT_EQ(lines[lines.size() - 2], "end: 0001-04-01 01:00 cash -1000000000 units (-10000000000 DM), game lost");
    EXPECT_EQ(lines.back(), "game lost on 0001-04-01 01:00: bankrupt (cash <= 0)");
}

TEST(SimRun, EdgesOfTheAcceptedValues) {
    // The two cash values are the ends of the range given in the usage message, so both ends are
    // included. The lowest one loses the game, which is why only the exit code is checked.
    for (const auto& args : std::vector<std::vector<std::string>>{{"run", "--days", "1", "--cash", "-1000000000"},
                                                                  {"run", "--days", "1", "--cash", "2000000000"},
                                                                  {"run", "--days", "1", "--rng-clock", "nominal"}}) {
        SCOPED_TRACE(args[3] + " " + args[4]);
        EXPECT_EQ(sim(args).exit_code, 0);
    }
}

TEST(SimRun, CommandListsAreCheckedBeforeTheRun) {
    TempDir dir;
    const auto list = dir.path() / "list.json";
    write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": []})");
    const auto empty = sim({"run", "--days", "1", "--commands", list.string()});
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    // An empty list adds nothing to the four lines of a plain one-day run: hash, header, row and
    // end.
    EXPECT_EQ(lines_of(empty.out).size(), 4u);

    write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": [{"tick": 0, "cmd": "no_such"}]})");
    const auto bad = sim({"run", "--days", "1", "--commands", list.string()});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("sim run: command list " + list.string() + ": "), std::string::npos) << bad.err;
    // Not even the rules hash is printed, so the list is checked in full before any output. The
    // cases here reuse one file name, each overwriting the last list.
    EXPECT_TRUE(bad.out.empty());

    // Too large a list is refused before it is read (a sparse file costs no disc space).
    std::filesystem::resize_file(list, (64u << 20) + 1);
    const auto large = sim({"run", "--days", "1", "--commands", list.string()});
    EXPECT_EQ(large.exit_code, 1);
    EXPECT_NE(large.err.find(": 67108865 bytes, more than the limit of 67108864"), std::string::npos) << large.err;

    const auto missing = sim({"run", "--days", "1", "--commands", (dir.path() / "none.json").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("sim run: cannot open the command list "), std::string::npos) << missing.err;

    // A run without commands still writes a command list document.
    const auto journal = dir.path() / "j.json";
    ASSERT_EQ(sim({"run", "--days", "1", "--journal", journal.string()}).exit_code, 0);
    EXPECT_NE(read_file(journal).find("\"commands\": []"), std::string::npos) << read_file(journal);

    // The folder `no` does not exist and the tool does not create it, so the journal cannot be
    // opened for writing.
    const auto unwritable = sim({"run", "--days", "1", "--journal", (dir.path() / "no" / "j.json").string()});
    EXPECT_EQ(unwritable.exit_code, 1);
    EXPECT_NE(unwritable.err.find("sim run: cannot write the journal "), std::string::npos) << unwritable.err;
}

} // namespace

// The executed line's "code" is the result's detail, not the number of the result's name: the
// bank's rate when it opens, 0 for a loan over the limit.
TEST(SimRun, TheExecutedLineCarriesTheResultsDetail) {
    TempDir dir;
    const auto list = dir.path() / "list.json";
    // Both commands carry the same tick and run in the order of the list, so the bank is open when
    // the loan is asked for. The cash stays at 12500000 after the refusal.
    write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": [
        {"tick": 2808, "cmd": "bank_open"},
        {"tick": 2808, "cmd": "loan_take", "amount": 999999999, "term": 1}
    ]})");
    const auto r = sim({"run", "--days", "1", "--commands", list.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* line : {"  bank_open -> ok message (0x0, 0x0) code 6 amount 0 index -1; cash 12500000\n",
                             "  loan_take amount=999999999 term=1 -> over_limit message (0x1e, 0x58) code 0 amount 0 "
                             "index -1; cash 12500000\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(SimRun, MarketRuleAndControlCommandsRunWithoutTheCity) {
    TempDir dir;
    const auto list = dir.path() / "list.json";
    // The list mixes commands that succeed with ones that must be refused. A refusal while running
    // is a printed result and does not end the run, unlike an unknown command name, which fails
    // the whole list up front.
    write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": [
        {"tick": 0, "cmd": "set_speed", "speed": 81},
        {"tick": 0, "cmd": "set_speed", "speed": 40},
        {"tick": 0, "cmd": "set_rule", "option": "tweak.no_tax", "value": 1},
        {"tick": 0, "cmd": "set_rule", "option": "tweak.no_tax", "value": 1},
        {"tick": 0, "cmd": "set_rule", "option": "tweak.no_tax", "value": 2},
        {"tick": 0, "cmd": "set_rule", "option": 7, "value": 1},
        {"tick": 1, "cmd": "super_project_start", "project": 1},
        {"tick": 1, "cmd": "report_open"},
        {"tick": 1, "cmd": "stock_close", "held_at_open": 10000},
        {"tick": 1, "cmd": "shares_buy", "company": 1, "quantity": 10},
        {"tick": 1, "cmd": "set_fast_forward", "on": 0},
        {"tick": 1, "cmd": "set_name", "company": 1, "length": 0}
    ]})");
    const auto has = [](const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    };
    // Under the classic rules `set_rule` is turned down as such. Fields left out of the list
    // appear as 0 in the printed line, as `build_over` and `trend_key` do.
    const auto classic = sim({"run", "--days", "1", "--commands", list.string()});
    ASSERT_EQ(classic.exit_code, 0) << classic.err;
    EXPECT_TRUE(has(classic.out, "set_speed speed=81 -> invalid_argument")) << classic.out;
    EXPECT_TRUE(has(classic.out, "set_speed speed=40 -> ok")) << classic.out;
    EXPECT_TRUE(has(classic.out, "value=1 -> rules_classic")) << classic.out;
    EXPECT_TRUE(has(classic.out, "super_project_start project=1 build_over=0 -> position_refused message (0x16, 0x39)"))
        << classic.out;
    EXPECT_TRUE(has(classic.out, "report_open -> ok")) << classic.out;
    EXPECT_TRUE(has(classic.out, "stock_close held_at_open=10000 trend_key=0 -> unavailable")) << classic.out;
    EXPECT_TRUE(has(classic.out, "shares_buy company=1 quantity=10 -> unavailable")) << classic.out;
    EXPECT_TRUE(has(classic.out, "set_fast_forward on=0 -> ok")) << classic.out;
    EXPECT_FALSE(has(classic.out + classic.err, "is not built yet")) << classic.err;

    const auto modern = sim({"run", "--days", "1", "--modern", "--commands", list.string()});
    ASSERT_EQ(modern.exit_code, 0) << modern.err;
    std::vector<std::string> rule_results;
    // Cuts each line down to the part from the arrow on. The blank expected after each result name
    // below makes sure the whole name matches and not just its beginning.
    for (const auto& line : lines_of(modern.out))
        if (line.find("set_rule") != std::string::npos) rule_results.push_back(line.substr(line.find(" -> ")));
    // Four results in list order: the first sets the option, the second finds it already set, the
    // third offers a value the option does not take, and the fourth names an option by the number
    // 7.
    ASSERT_EQ(rule_results.size(), 4u) << modern.out;
    EXPECT_TRUE(rule_results[0].starts_with(" -> ok ")) << rule_results[0];
    EXPECT_TRUE(rule_results[1].starts_with(" -> no_effect ")) << rule_results[1];
    EXPECT_TRUE(rule_results[2].starts_with(" -> option_value ")) << rule_results[2];
    EXPECT_TRUE(rule_results[3].starts_with(" -> unknown_option ")) << rule_results[3];
}

TEST(SimRun, FastForwardReplaysFromTheJournal) {
    TempDir dir;
    const auto list = dir.path() / "ff.json";
    const auto journal = (dir.path() / "j.json").string();
    write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": [
        {"tick": 100, "cmd": "set_fast_forward", "on": 1}
    ]})");
    // Takes the day rows and the end line only; hash, header and command lines stay out of the
    // comparison.
    const auto day_rows = [](const std::string& text) {
        std::vector<std::string> rows;
        for (const auto& line : lines_of(text))
            if (line.starts_with("0001-") || line.starts_with("end: ")) rows.push_back(line);
        return rows;
    };
    const auto live =
        sim({"run", "--days", "30", "--loan", "200000", "--commands", list.string(), "--journal", journal});
    ASSERT_EQ(live.exit_code, 0) << live.err;
    EXPECT_NE(live.out.find("set_fast_forward on=1 -> ok"), std::string::npos) << live.out;
    // Neither the loan nor the fast-forward list is passed again, so the journal must have
    // recorded both kinds of command, those from options and those from a list.
    const auto replay = sim({"run", "--days", "30", "--commands", journal});
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    // 30 day rows and the end line make 31. Without this count two equally truncated outputs would
    // still compare equal.
    ASSERT_EQ(day_rows(live.out).size(), 31u) << live.out;
    EXPECT_EQ(day_rows(replay.out), day_rows(live.out));
}

TEST(SimRun, EveryCommandReachesItsRun) {
    TempDir dir;
    const auto list = dir.path() / "all.json";
    std::string entries;
    // The list is built from the simulation's own table of names, so a command added there is
    // covered without a change here. No arguments are given, which leaves the fields at their
    // defaults; the first entry gets no comma in front.
    for (const std::string_view name : vlm::sim::cmd::command_names())
        entries += (entries.empty() ? "" : ",\n") + std::string(R"({"tick": 0, "cmd": ")") + std::string(name) + "\"}";
    write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": [)" + entries + "]}");
    const auto r = sim({"run", "--days", "1", "--commands", list.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::size_t executed = 0;
    for (const auto& line : lines_of(r.out))
        if (line.starts_with("cmd tick ")) ++executed;
    // A refused command is printed as well, so the count must equal the table's size; a lower one
    // means that a command was dropped on the way or the game ended early.
    EXPECT_EQ(executed, vlm::sim::cmd::command_names().size());
    EXPECT_EQ((r.out + r.err).find("is not built yet"), std::string::npos) << r.err;
    // Without a map the network and city commands are refused for their missing model.
    EXPECT_NE(r.out.find("vehicle_buy "), std::string::npos);
    EXPECT_NE(r.out.find("subsidiary_buy category=0 entry=0 -> unavailable"), std::string::npos) << r.out;
}
