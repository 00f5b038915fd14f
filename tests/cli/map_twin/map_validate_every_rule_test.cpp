/*
 * Runs the map validator on every planted case and compares the full report, then checks the case
 * list against the validator's own rule table. The base maps and the program file must be written
 * first, because planting copies a base to "D" and the tool then reads "D".
 */
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/editor/validate.hpp>

#include "map_rule_cases.hpp"
#include "test_support.hpp"
#include "twin_fixtures.hpp"

namespace {

using vlm::cli::test::map_in;
using vlm::test::TempDir;
using vlm::test::ToolResult;
using vlm::test::write_file;

TEST(MapValidateEveryRule, EachRuleFiresOnTheSmallestChangeThatBreaksIt) {
    TempDir dir;
    write_file(dir / "empty.jsonl", "# nothing to do\n");
    const ToolResult made =
        map_in(dir.path(), {"edit", "--blank", "--profile", "3", "--script", "empty.jsonl", "--out", "BLANK"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    vlm::cli::test::write_rule_bases(dir.path());
    const auto& exe = vlm::cli::test::twin_exe();
    write_file(dir / "_.EXE", std::string(exe.begin(), exe.end()));

    std::set<std::string_view> covered;
    for (const vlm::cli::test::MapRuleCase& c : vlm::cli::test::map_rule_cases()) {
        SCOPED_TRACE(c.rule);
        // Counted before the case runs, so a failing case is not also reported below as a rule
        // without one.
        covered.insert(c.rule);
        vlm::cli::test::plant_rule_case(c, dir.path());
        std::vector<std::string> args = {"validate", "D"};
        if (c.exe) args.insert(args.end(), {"--exe", "_.EXE"});
        const ToolResult r = map_in(dir.path(), args);
        EXPECT_EQ(vlm::test::lines_of(r.out), c.lines) << r.out << r.err;
        // Equality alone would accept expected lines that name only another rule.
        EXPECT_NE(r.out.find("[" + std::string(c.rule) + "]"), std::string::npos) << r.out;
    }
    const auto& never = vlm::cli::test::rules_never_reported();
    for (const vlm::editor::Rule& rule : vlm::editor::validator_rules()) {
        SCOPED_TRACE(rule.id);
        // Each rule must be in exactly one of the two sets: a sum of 0 fails here, membership of
        // both on the next line.
        EXPECT_NE(covered.count(rule.id) + never.count(rule.id), 0u) << "no case of the rule";
        EXPECT_FALSE(covered.count(rule.id) && never.count(rule.id));
    }
}

} // namespace
