/*
 * Runs the command line tool on small mod folders written to a temporary folder, and judges it by
 * its exit code, its output and its log on the error stream. The first output line carries the
 * hash of the rules, so comparing first lines tells whether two runs were played by the same
 * rules; the last line shows the cash at the end. The loan test reads further: it pairs the day
 * rows of the output with the balance lines of the debug log, then subtracts a run without loans
 * from one with them.
 */
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

// The given arguments follow `sim run --days 1`, so a test names just what differs from a plain
// one-day run. The log setting lets the tool's info lines through, and the checks on `rule
// patches` read them from the error stream.
vlm::test::ToolResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "sim", "run", "--days", "1"});
    return run_tool(args, {"VELMORA_LOG=cli=info"});
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

/// A mod whose one rules file holds `set`.
void rules_mod(const fs::path& at, const std::string& id, const std::string& set) {
    // `set` is raw JSON, the members without their braces, pasted in as it stands: a caller with
    // two keys writes the comma between them. The path in the manifest must match the rules file
    // written next.
    write_file(at / "mod.json",
               vlm::test::mod_manifest(id, "1.0.0", R"(,"contents":{"rules":["rules/economy.json"]})"));
    write_file(at / "rules" / "economy.json", R"({"set":{)" + set + "}}");
}

TEST(SimRunMods, RulePatchesChangeTheRulesHash) {
    TempDir dir;
    const auto plain = sim({});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const std::string plain_hash = first_line(plain.out);
    ASSERT_TRUE(plain_hash.ends_with(" (0 key(s) patched by mods)")) << plain_hash;

    const fs::path one = dir / "one";
    rules_mod(one / "a", "aa", R"("economy.newgame.map_divisor":5,"economy.newgame.cash":1000)");
    const auto patched = sim({"--mods-dir", one.string()});
    ASSERT_EQ(patched.exit_code, 0) << patched.err;
    const std::string patched_hash = first_line(patched.out);
    EXPECT_TRUE(patched_hash.ends_with(" (2 key(s) patched by mods)")) << patched_hash;
    // The label `rules hash sha256:` takes 18 of the 75 characters and the rest are digits of the
    // hash. The key count at the end of the line differs between the two runs anyway, so it has to
    // stay out of this comparison.
    EXPECT_NE(patched_hash.substr(0, 75), plain_hash.substr(0, 75));
    EXPECT_NE(patched.err.find("sim run: rule patches: 1 file(s) applied, 2 key(s) set, 0 file(s) rejected, 0 "
                               "conflict(s), 2 key(s) differ from vanilla"),
              std::string::npos)
        << patched.err;

    // The editions folder named here is never created, and no mod `aa` can be found without a mods
    // folder, yet the output must match the plain run in full.
    const auto alone = sim({"--enable", "aa", "--edition", "x", "--editions", (dir / "none").string()});
    EXPECT_EQ(alone.out, plain.out) << "without --mods-dir the mods options change nothing";
}

TEST(SimRunMods, TheLaterModWinsAConflict) {
    TempDir dir;
    const fs::path d = dir / "D";
    rules_mod(d / "a", "aa", R"("economy.newgame.map_divisor":5)");
    rules_mod(d / "b", "bb", R"("economy.newgame.map_divisor":6)");
    const auto ab = sim({"--mods-dir", d.string()});
    ASSERT_EQ(ab.exit_code, 0) << ab.err;
    // Both mods write the same key, so two keys are set but just one ends up different from
    // vanilla, and the second write counts as the one conflict.
    EXPECT_NE(ab.err.find("2 file(s) applied, 2 key(s) set, 0 file(s) rejected, 1 conflict(s), 1 key(s) differ from "
                          "vanilla"),
              std::string::npos)
        << ab.err;
    // The order of the `--enable` options is the load order: here `aa` comes last and its 5
    // stands, where the run without a list ends with 6. The hash depends on the final values
    // alone, so a 5 that was overwritten leaves the same hash as running `bb` by itself.
    const auto ba = sim({"--mods-dir", d.string(), "--enable", "bb", "--enable", "aa"});
    const auto b_only = sim({"--mods-dir", d.string(), "--enable", "bb"});
    EXPECT_NE(first_line(ab.out), first_line(ba.out));
    EXPECT_EQ(first_line(ab.out), first_line(b_only.out)) << "b loads last without a list";
}

TEST(SimRunMods, ARefusedRulesFileChangesNothing) {
    TempDir dir;
    const auto plain = first_line(sim({}).out);
    // Each set pairs a valid key with a bad one, an unknown name or a divisor of 0, and the valid
    // one comes first. The hash must still be the plain one, which shows that a file is taken
    // whole or not at all.
    for (const std::string set : {R"("economy.newgame.map_divisor":5,"economy.no_such_key":1)",
                                  R"("economy.newgame.cash":1000,"economy.newgame.map_divisor":0)"}) {
        SCOPED_TRACE(set);
        // The length of the set names the folder, 55 for the first and 59 for the second, so the
        // cases stay apart. A further case needs a length of its own.
        const fs::path d = dir / std::to_string(set.size());
        rules_mod(d / "a", "aa", set);
        const auto r = sim({"--mods-dir", d.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(first_line(r.out), plain);
        EXPECT_NE(r.err.find("0 file(s) applied, 0 key(s) set, 1 file(s) rejected"), std::string::npos) << r.err;
        // The text stops at `/set/economy.` so that it fits the bad key of either case. A rejected
        // file is reported in the log but does not fail the run, hence the exit code 0 above.
        EXPECT_NE(r.err.find("rule patch rejected: mod aa 1.0.0: rules/economy.json /set/economy."), std::string::npos)
            << r.err;
    }
}

TEST(SimRunMods, ANamedModsFolderMustBeOne) {
    TempDir dir;
    write_file(dir / "afile", "x");
    // A path that does not exist and a path to a plain file get the same answer: exit code 2 and
    // nothing on the output.
    for (const auto& named : {dir / "nowhere", dir / "afile"}) {
        const auto r = sim({"--mods-dir", named.string()});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("sim run: --mods-dir " + named.string() + ": no such folder"), std::string::npos) << r.err;
    }
}

std::string last_line(const std::string& text) {
    const auto lines = vlm::test::lines_of(text);
    return lines.empty() ? std::string() : lines.back();
}

TEST(SimRunMods, APatchedStartCashHoldsUnlessCashIsGiven) {
    TempDir dir;
    const fs::path d = dir / "D";
    write_file(d / "subsidy" / "mod.json",
               vlm::test::mod_manifest("subsidy", "1.0.0",
                                       R"(,"api":"1.0","contents":{"rules":["rules/economy.json"],)"
                                       R"("scripts":{"sim":"main.lua"}})"));
    write_file(d / "subsidy" / "rules" / "economy.json", R"({"set":{"economy.newgame.cash":5000000}})");
    // The empty script sends no message and stores nothing, which is what `0 message(s)` and
    // `storage {}` in the mod checker's line below rely on.
    write_file(d / "subsidy" / "main.lua", "");

    EXPECT_EQ(last_line(sim({}).out), "end: 0001-04-02 00:00 cash 12500000 units (125000000 DM), game running");
    EXPECT_EQ(last_line(sim({"--mods-dir", d.string(), "--enable", "subsidy"}).out),
              "end: 0001-04-02 00:00 cash 5000000 units (50000000 DM), game running");
    EXPECT_EQ(last_line(sim({"--mods-dir", d.string(), "--cash", "7"}).out),
              "end: 0001-04-02 00:00 cash 7 units (70 DM), game running");
    // The mod checker's run starts the same new game.
    const auto check = run_tool({cli, "mod", "check", (d / "subsidy").string(), "--days", "1"}, {"VELMORA_LOG="});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find(": identical (0 message(s), cash 5000000 units, storage {})\n"), std::string::npos)
        << check.out;
}

TEST(SimRunMods, TheEndLineCountsTheGamesOwnMoney) {
    struct Case {
        const char* currency;
        const char* money;
    };
    // Only the name of the money changes with the currency: 7 units are printed as 70 in each
    // case, and both 0 and 3 are named DM.
    const Case cases[] = {{"0", "DM"}, {"1", "dollars"}, {"2", "pounds"}, {"3", "DM"}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currency);
        const fs::path d = dir / c.currency;
        rules_mod(d / "a", "aa", std::string(R"("economy.currency":)") + c.currency);
        const auto r = sim({"--mods-dir", d.string(), "--cash", "7"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(last_line(r.out),
                  std::string("end: 0001-04-02 00:00 cash 7 units (70 ") + c.money + "), game running");
    }
}

/// A day row of `sim run`: its loans column, and what the balance sheet held against the assets
/// besides the income tax (aktiva - income tax - retained profit: the loans, the wealth tax and the
/// share capital, whatever the cash is).
struct LoanRow {
    std::int64_t loans = 0;
    std::int64_t held = 0;
};

/// The value of `key=` in a balance log line.
std::int64_t balance_field(const std::string& line, const std::string& key) {
    // The leading space keeps a key from matching the tail of a longer one. The number starts
    // after the space, the key and the equals sign, hence the 2 below; for `ytd` that is 5
    // characters past the match.
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos) return 0;
    return std::stoll(line.substr(at + key.size() + 2));
}

/// The day rows of a run by date, with the retained profit of the balance sheet that the run's
/// debug log (`--log-level warn,sim=debug`) writes before each row; the new game writes one first.
std::map<std::string, LoanRow> loan_rows(const std::string& out, const std::string& err) {
    std::vector<std::string> balances;
    for (const auto& line : vlm::test::lines_of(err))
        if (line.find("balance col=") != std::string::npos) balances.push_back(line);
    std::map<std::string, LoanRow> rows;
    // Rows and balance lines are paired by position alone. Index 0 is the balance of the new game,
    // which has no day row, so the first row takes index 1.
    std::size_t next = 1;
    for (const auto& line : vlm::test::lines_of(out)) {
        if (!line.starts_with("0001-")) continue;
        std::istringstream in(line);
        std::string date;
        std::int64_t weekday = 0, cash = 0, loans = 0, aktiva = 0, ytd = 0, income_tax = 0;
        in >> date >> weekday >> cash >> loans >> aktiva >> ytd >> income_tax;
        EXPECT_LT(next, balances.size()) << date;
        // EXPECT_LT records the failure but does not stop the function, so this break is what
        // prevents a read past the end.
        if (next >= balances.size()) break;
        const std::string& balance = balances[next++];
        // `aktiva` and `ytd` appear in both texts, so these two checks catch a pairing that has
        // slipped by a line.
        EXPECT_EQ(balance_field(balance, "aktiva"), aktiva) << date << ": " << balance;
        EXPECT_EQ(balance_field(balance, "ytd"), ytd) << date << ": " << balance;
        rows[date] = {loans, aktiva - income_tax - balance_field(balance, "profit")};
    }
    return rows;
}

TEST(SimRunMods, TheMonthsValuationHoldsTheLoanSumInRange) {
    TempDir dir;
    const fs::path mods = dir / "mods";
    rules_mod(mods / "bank", "bank",
              R"("economy.bank.rich_cash":2147483647,"economy.bank.limit_numerator":32767,)"
              R"("economy.bank.limit_denominator":1)");
    // The bank opens and three loans are taken on 0001-04-02 at 09:00, before the 1 May valuation.
    const auto loans = [&](const std::string& amount) {
        // A day has 7488 ticks, 312 an hour, so tick 10296 is 33 hours after the start: one day
        // and 9 hours. The amount is part of the file name, which keeps the lists of the two loan
        // runs apart.
        const fs::path list = dir / ("loans-" + amount + ".json");
        std::string entries = R"({"tick": 10296, "cmd": "bank_open"})";
        for (int i = 0; i < 3; ++i)
            entries += R"(, {"tick": 10296, "cmd": "loan_take", "amount": )" + amount + R"(, "term": 1})";
        write_file(list, R"({"format": "velmora-commands", "version": 1, "commands": [)" + entries + "]}");
        return list.string();
    };
    // The debug level for `sim` is required, because `loan_rows` finds its balance lines in that
    // log. Starting on 1 April, 40 days give rows from 0001-04-02 to 0001-05-11.
    const auto run = [&](const std::string& commands, bool bank_mod) {
        std::vector<std::string> args = {
            cli,      "--log-level", "warn,sim=debug", "sim",          "run",      "--days",          "40",
            "--cash", "100000",      "--option",       "tweak.no_win", "--option", "tweak.cash_64bit"};
        if (bank_mod) args.insert(args.end(), {"--mods-dir", mods.string()});
        if (!commands.empty()) args.insert(args.end(), {"--commands", commands});
        const auto r = run_tool(args, {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return loan_rows(r.out, r.err);
    };

    // Three loans of 999,999,999: the bank's 32-bit sum wraps to -1,294,967,299 and the balance
    // counts it until the month's valuation holds the sum at 2,000,000,000.
    const auto big = run(loans("999999999"), true);
    const auto none = run("", true);
    ASSERT_TRUE(big.contains("0001-04-30") && big.contains("0001-05-11")) << "the run reaches past 1 May";
    for (const auto& [date, row] : big) {
        SCOPED_TRACE(date);
        ASSERT_TRUE(none.contains(date));
        // The row of 0001-04-02 is written at midnight, nine hours before the loans, so it still
        // shows 0. After that 3 * 999,999,999 = 2,999,999,997, less 2^32 = 4,294,967,296, gives
        // the negative sum. ISO dates of equal length sort as text, so `<` compares them by time.
        const std::int64_t sum = date == "0001-04-02" ? 0 : date < "0001-05-01" ? -1'294'967'299 : 2'000'000'000;
        EXPECT_EQ(row.loans, sum);
        // Both runs use the same rules and starting cash, so the subtraction cancels what they
        // have in common, such as the share capital, and leaves the loans.
        EXPECT_EQ(row.held - none.at(date).held, sum) << "the balance's liabilities take the loans column";
    }

    // Within range the valuation's sum is the bank's, with the default rules.
    const auto small = run(loans("200000"), false);
    const auto plain = run("", false);
    ASSERT_TRUE(small.contains("0001-05-11"));
    for (const auto& [date, row] : small) {
        SCOPED_TRACE(date);
        // 3 * 200,000 = 600,000 fits the 32-bit sum and lies below the valuation's ceiling, so the
        // figure must stay the same across 1 May.
        const std::int64_t sum = date == "0001-04-02" ? 0 : 600'000;
        EXPECT_EQ(row.loans, sum);
        EXPECT_EQ(row.held - plain.at(date).held, sum);
    }
}

} // namespace
