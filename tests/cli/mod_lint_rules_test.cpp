/*
 * Runs the command line tool with `mod lint-rules` and compares what it prints with the rule table
 * and the Markdown text that the scripting library returns inside the test. Some literal lines and
 * the line counts are pinned too, since a comparison with the library alone would still pass if a
 * rule vanished from both. Bad arguments must give exit code 2, nothing on standard output and a
 * recognisable message on the error stream.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/scripting/lint.hpp>

#include "test_support.hpp"

namespace {

vlm::test::ToolResult run_mod(std::vector<std::string> args) {
    args.insert(args.begin(), {VLM_CLI_PATH, "mod"});
    return vlm::test::run_tool(args, {"VELMORA_LOG="});
}

TEST(ModLintRules, PlainListing) {
    const auto result = run_mod({"lint-rules"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = vlm::test::lines_of(result.out);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_TRUE(result.out.ends_with(".\n"));
    EXPECT_EQ(lines[0], "no-library             error    `os`, `io`, `debug` and `package` do not exist in the "
                        "sandbox: the call fails when it runs.");
    EXPECT_TRUE(lines[10].starts_with("state-outside-storage  warning  A top-level `local` that a function changes"));
    EXPECT_TRUE(lines[13].starts_with("check-limit            warning  The check reads at most 1 MiB"));
    const auto rules = vlm::scripting::lint_rules();
    // The plain listing has no heading, so output line i is rule i. The id is padded to 22 columns
    // and the severity to 8: `no-library` has 10 letters, so 12 blanks and the separating one
    // stand before `error`.
    for (std::size_t i = 0; i < rules.size(); ++i)
        EXPECT_EQ(lines[i], fmt::format("{:<22} {:<8} {}", rules[i].id,
                                        vlm::scripting::lint_severity_name(rules[i].severity), rules[i].text));
}

TEST(ModLintRules, Markdown) {
    const auto result = run_mod({"lint-rules", "--markdown"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, vlm::scripting::lint_rules_markdown());
    // Two lines more than the 14 of the plain listing.
    EXPECT_EQ(vlm::test::lines_of(result.out).size(), 16u);
}

TEST(ModLintRules, UsageErrors) {
    const std::string usage = " (usage: mod lint-rules [--markdown])";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"lint-rules", "--markdown", "extra"}, "mod lint-rules: unexpected argument" + usage},
        {{"lint-rules", "--json"}, "mod lint-rules: unknown option '--json'" + usage},
        {{"lint-rules", "--markdown=yes"}, "mod lint-rules: "},
        // The action word must come first.
        {{"--markdown", "lint-rules"}, "unknown option '--markdown'\n"},
        {{"Lint-rules"}, "mod: usage: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = run_mod(c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        // A substring match, so a case may pin just the start of a message, as `--markdown=yes`
        // does.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

} // namespace
