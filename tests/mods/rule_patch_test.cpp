/*
 * Checks how JSON rule files from mods change a rule set: a file takes effect as a whole or leaves
 * the rules untouched, and each refusal is reported with the mod, the file and the place in it.
 * Most tests give JSON text straight to a `RulePatcher`, which writes into the rule set it was
 * constructed with and gathers applied files, conflicts and rejections in one report across calls.
 * The last test goes through `patch_rules` with a package read from disk. Expected messages are
 * compared nearly always in full, so their wording is fixed here as well.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/mods/rule_patch.hpp>
#include <vlm/sim/currency.hpp>

namespace {

using vlm::mods::RulePatcher;
using vlm::sim::RuleSet;

// A fresh rule set for each use. The tests rely on its starting values, 4 for the map divisor and
// 12,500,000 for the cash, and on the EXE not being loaded, which makes the
// `transport.model.0.fare` key known but impossible to apply.
RuleSet vanilla() {
    return RuleSet::vanilla(nullptr, nullptr, vlm::sim::Currency::dm);
}

std::vector<std::string> problem_texts(const vlm::mods::RulePatchReport& report) {
    std::vector<std::string> out;
    for (const auto& p : report.rejections)
        out.push_back(p.text());
    return out;
}

// Used for reading the value back; the JSON texts spell the same key out, so the two must be
// changed together.
constexpr const char* divisor = "economy.newgame.map_divisor";

TEST(RulePatch, FilesAreAppliedWholeOrNotAtAll) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> problems; ///< empty: applied
        // 4 is the starting value, so a refused file must leave exactly that behind.
        std::int64_t divisor_after;
    };
    // Longer than what a message shows: the first 128 characters are kept and "...(200 bytes)" is
    // added, both in the path and in the quoted key.
    const std::string big_key(200, 'k');
    // A number is accepted by value, not spelling, so 5.0 and 5e0 both set 5, yet 1e16 is refused
    // although it is integral. In the path "a/b~c" becomes "a~1b~0c", the JSON Pointer escapes for
    // '/' and '~', while the quoted key stays as written. The row with cash 100 ahead of a divisor
    // of 0 shows that a valid key is not kept when a later one fails.
    const Case cases[] = {
        {"5.0 is 5", R"({"set":{"economy.newgame.map_divisor":5.0}})", {}, 5},
        {"5e0 is 5", R"({"set":{"economy.newgame.map_divisor":5e0}})", {}, 5},
        {"the minimum", R"({"set":{"economy.newgame.map_divisor":1}})", {}, 1},
        {"the maximum", R"({"set":{"economy.newgame.map_divisor":32767}})", {}, 32767},
        {"an empty set", R"({"set":{}})", {}, 4},
        {"5.5",
         R"({"set":{"economy.newgame.map_divisor":5.5}})",
         {"mod m 1.0.0: r.json /set/economy.newgame.map_divisor: economy.newgame.map_divisor must be an integer, not "
          "5.5"},
         4},
        {"1e16 although integral",
         R"({"set":{"economy.newgame.map_divisor":1e16}})",
         {"mod m 1.0.0: r.json /set/economy.newgame.map_divisor: economy.newgame.map_divisor must be an integer, not "
          "1e+16"},
         4},
        {"a string",
         R"({"set":{"economy.newgame.map_divisor":"5"}})",
         {"mod m 1.0.0: r.json /set/economy.newgame.map_divisor: economy.newgame.map_divisor must be an integer, not "
          "\"5\""},
         4},
        {"below the range, with a good key before it",
         R"({"set":{"economy.newgame.cash":100,"economy.newgame.map_divisor":0}})",
         {"mod m 1.0.0: r.json /set/economy.newgame.map_divisor: economy.newgame.map_divisor = 0 is outside 1..32767 "
          "(i16)"},
         4},
        {"an unknown key among good ones, escaped in the path",
         R"({"set":{"economy.newgame.map_divisor":7,"a/b~c":1}})",
         {"mod m 1.0.0: r.json /set/a~1b~0c: unknown rule key 'a/b~c' (value 1)"},
         4},
        {"a long key is cut",
         R"({"set":{")" + big_key + R"(":1}})",
         {"mod m 1.0.0: r.json /set/" + big_key.substr(0, 128) + "...(200 bytes): unknown rule key '" +
          big_key.substr(0, 128) + "...(200 bytes)' (value 1)"},
         4},
        {"a field of the EXE without the EXE",
         R"({"set":{"transport.model.0.fare":1}})",
         {"mod m 1.0.0: r.json /set/transport.model.0.fare: transport.model.0.fare = 1 cannot be applied: the key is "
          "a field of the game's EXE, which is not loaded here"},
         4},
        {"an extra top-level member",
         R"({"comment":"x","set":{"economy.newgame.map_divisor":7}})",
         {"mod m 1.0.0: r.json /comment: is an unknown property (only \"set\" is allowed)"},
         4},
        {"no set", R"({})", {"mod m 1.0.0: r.json: has no \"set\" object"}, 4},
        {"set not an object", R"({"set":[]})", {"mod m 1.0.0: r.json /set: must be an object of rule key: integer"}, 4},
        {"not an object", R"([1])", {"mod m 1.0.0: r.json: must be a JSON object {\"set\": {...}}"}, 4},
        {"a byte-order mark",
         "\xEF\xBB\xBF{\"set\":{}}",
         {"mod m 1.0.0: r.json: not valid JSON (line 1, column 1: "},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules and patcher are new for each row, because the patcher's report accumulates and the
        // counts below expect 0 or 1.
        RuleSet rules = vanilla();
        RulePatcher patcher(rules);
        EXPECT_EQ(patcher.apply_file("m 1.0.0", "r.json", c.text), c.problems.empty());
        auto texts = problem_texts(patcher.report());
        // The text after "column 1: " is left out of the comparison, so the row does not depend on
        // the parser's own wording. The size test guards the index; with any other number of
        // problems the comparison below simply fails. Converting to `std::string` compares the
        // characters rather than the pointers.
        if (c.name == std::string("a byte-order mark") && texts.size() == 1)
            texts[0] = texts[0].substr(0, c.problems[0].size());
        EXPECT_EQ(texts, c.problems);
        EXPECT_EQ(rules.get(divisor), c.divisor_after);
        EXPECT_EQ(rules.get("economy.newgame.cash"), 12'500'000) << "a refused or other file keeps the cash";
        EXPECT_EQ(patcher.report().files_applied, c.problems.empty() ? 1u : 0u);
        EXPECT_EQ(patcher.report().rejected_files.size(), c.problems.empty() ? 0u : 1u);
    }
}

// The first 50 problems are listed singly and one closing line counts the rest: 60 unknown keys
// give entries 0 to 49 and then "and 10 more problems".
TEST(RulePatch, SixtyUnknownKeysGiveFiftyOneProblems) {
    std::string text = R"({"set":{)";
    for (int i = 0; i < 60; ++i)
        text += (i ? "," : "") + ("\"no." + std::to_string(i) + "\":1");
    text += "}}";
    RuleSet rules = vanilla();
    RulePatcher patcher(rules);
    EXPECT_FALSE(patcher.apply_file("m 1.0.0", "r.json", text));
    const auto texts = problem_texts(patcher.report());
    // Has to stop the test on a mismatch, since entries 49 and 50 are read next.
    ASSERT_EQ(texts.size(), 51u);
    EXPECT_EQ(texts[49], "mod m 1.0.0: r.json /set/no.49: unknown rule key 'no.49' (value 1)");
    EXPECT_EQ(texts[50], "mod m 1.0.0: r.json: and 10 more problems");
    EXPECT_EQ(patcher.report().rejected_files, std::vector<std::string>{"m 1.0.0: r.json"});
}

// Trailing spaces are valid JSON, so the text stays well-formed at both lengths and size alone can
// explain the refusal.
TEST(RulePatch, TheSizeLimitIsTestedBeforeParsing) {
    const std::string head = R"({"set":{}})";
    // Pads to exactly the limit: 10 characters of JSON plus 4,194,294 spaces make 4,194,304 bytes,
    // which is still accepted. One more space gives the 4,194,305 in the message.
    std::string text = head + std::string(vlm::mods::max_rules_file_bytes - head.size(), ' ');
    RuleSet rules = vanilla();
    RulePatcher patcher(rules);
    EXPECT_TRUE(patcher.apply_file("m 1.0.0", "r.json", text));
    text += ' ';
    EXPECT_FALSE(patcher.apply_file("m 1.0.0", "r.json", text));
    EXPECT_EQ(problem_texts(patcher.report()),
              std::vector<std::string>{"mod m 1.0.0: r.json: 4194305 bytes, more than the limit of 4194304"});
}

// Covers a refusal that comes from the rule set rather than from checking the file: the message
// lacks the "(value 5)" that other unknown keys get.
TEST(RulePatch, WhatTheRuleSetRefusesRefusesTheWholeFile) {
    vlm::test::LogCapture capture;
    RuleSet rules = vanilla();
    rules.values.resize(1); // a rule set without most rows refuses keys the table knows
    // Copied after the resize, so the comparison shows that the failed file changed nothing in the
    // shortened set.
    const RuleSet before = rules;
    RulePatcher patcher(rules);
    EXPECT_FALSE(patcher.apply_file("m 1.0.0", "r.json", R"({"set":{"economy.newgame.map_divisor":5}})"));
    EXPECT_EQ(rules.values, before.values);
    EXPECT_EQ(patcher.report().keys_set, 0u);
    EXPECT_EQ(patcher.report().files_applied, 0u);
    EXPECT_EQ(problem_texts(patcher.report()),
              std::vector<std::string>{"mod m 1.0.0: r.json /set/economy.newgame.map_divisor: unknown rule key "
                                       "'economy.newgame.map_divisor'"});
    EXPECT_EQ(vlm::test::log_count("rule patch rejected: mod m 1.0.0: r.json /set/"), 1u);
}

// A conflict needs a different value. Setting 5 again from b reports none, but makes b the latest
// setter, so c's 6 is reported against b and not a. The 7 from c's second file then conflicts with
// its own first file, so two files of one mod can conflict too.
TEST(RulePatch, ConflictsNameTheLatestSetter) {
    vlm::test::LogCapture capture;
    RuleSet rules = vanilla();
    RulePatcher patcher(rules);
    const auto set = [](int value) {
        return R"({"set":{"economy.newgame.map_divisor":)" + std::to_string(value) + "}}";
    };
    EXPECT_TRUE(patcher.apply_file("a 1.0.0", "r.json", set(5)));
    EXPECT_TRUE(patcher.apply_file("b 1.0.0", "r.json", set(5)));
    EXPECT_TRUE(patcher.apply_file("c 1.0.0", "one.json", set(6)));
    EXPECT_TRUE(patcher.apply_file("c 1.0.0", "two.json", set(7)));
    const auto& report = patcher.report();
    EXPECT_EQ(rules.get(divisor), 7);
    // Counts settings, not distinct keys: the same key was set four times.
    EXPECT_EQ(report.keys_set, 4u);
    EXPECT_EQ(report.files_applied, 4u);
    ASSERT_EQ(report.conflicts.size(), 2u);
    EXPECT_EQ(report.conflicts[0].text(),
              "rule key economy.newgame.map_divisor is set by mod b 1.0.0 (r.json) to 5 and "
              "by mod c 1.0.0 (one.json) to 6; the later one wins");
    EXPECT_EQ(report.conflicts[1].earlier_file, "one.json");
    EXPECT_EQ(report.conflicts[1].later_value, 7);
    EXPECT_EQ(vlm::test::log_count("rule patch conflict: rule key economy.newgame.map_divisor"), 2u);
    EXPECT_EQ(vlm::test::log_count("rule patch applied: mod c 1.0.0 two.json (1 keys)"), 1u);
}

// The unreadable file is listed first in the manifest, so the value 9 from the second file proves
// that one failure does not stop the files after it.
TEST(RulePatch, PackagesInLoadOrder) {
    vlm::test::TempDir dir;
    const std::string manifest =
        R"({"manifest":1,"id":"mm","name":"M","version":"2.0.0","authors":["A"],"license":"MIT","game":"*",)"
        R"("contents":{"rules":["rules/missing.json","rules/a.json"]}})";
    vlm::test::write_file(dir / "mm" / "mod.json", manifest);
    vlm::test::write_file(dir / "mm" / "rules" / "a.json", R"({"set":{"economy.newgame.map_divisor":9}})");
    const auto package = vlm::mods::read_package(dir / "mm", {});
    ASSERT_TRUE(package.usable());
    RuleSet rules = vanilla();
    // The entry without a package contributes nothing, neither an applied file nor a rejection.
    // `package` must stay alive while `mods` points at it.
    const std::vector<vlm::mods::ResolvedMod> mods{{&package, "mm", {}}, {nullptr, "none", {}}};
    const auto report = vlm::mods::patch_rules(rules, mods, {});
    EXPECT_EQ(report.files_applied, 1u);
    EXPECT_EQ(rules.get(divisor), 9);
    ASSERT_EQ(report.rejections.size(), 1u);
    // Compares the start only, because the reason that follows may differ between systems.
    EXPECT_TRUE(report.rejections[0].text().starts_with("mod mm 2.0.0: rules/missing.json: cannot be read: "))
        << report.rejections[0].text();
    EXPECT_EQ(report.rejected_files, std::vector<std::string>{"mm 2.0.0: rules/missing.json"});
}

} // namespace
