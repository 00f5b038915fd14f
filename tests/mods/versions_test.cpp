/*
 * Table-driven tests for parsing, ordering and matching mod versions. Text goes through
 * parse_version, parse_api_version or parse_version_range, and the result is compared field by
 * field or handed on to accepts and compare_versions. Refused text shows up as an empty optional,
 * so each table pairs good and bad spellings. Matching a range and ordering two versions treat
 * prereleases differently, and the last tests pin both behaviours.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/mods/versions.hpp>

namespace {

using vlm::mods::CompareOp;
using vlm::mods::parse_version;
using vlm::mods::parse_version_range;
using vlm::mods::Version;

// Builds a Version from text that must be valid. A failed parse is recorded with its text but does
// not stop the test: the default Version is returned, so an empty optional is never dereferenced.
Version v(std::string_view text) {
    const auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Version{});
}

TEST(Versions, Texts) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // A number may have nine digits but not ten, and no leading zero. The prerelease is looser:
    // "rc.01" and the empty part in "a..b" pass, while a dash with nothing after it does not.
    const Case cases[] = {
        {"0.0.0", true},        {"999999999.0.0", true}, {"1.2.3-alpha.1", true},
        {"1.2.3-rc.01", true},  {"1.2.3-a..b", true},    {"1.2.3-x-Y-9", true},
        {"1.2.3-", false},      {"1.2.3-al_pha", false}, {"1000000000.0.0", false},
        {"1.02.3", false},      {"1.2", false},          {"v1.2.3", false},
        {"1.2.3+build", false}, {"1.2.3.4", false},      {" 1.2.3", false},
        {"1.2.3 ", false},      {"01.2.0", false},       {"", false},
        {"1..3", false},        {"1.2.-3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_version(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            // Printing must give back the exact input, so the zero in "rc.01" has to survive
            // parsing.
            EXPECT_EQ(parsed->to_string(), c.text);
        }
    }
    const auto full = v("999999999.12.3-beta");
    EXPECT_EQ(full.major, 999'999'999u);
    EXPECT_EQ(full.minor, 12u);
    EXPECT_EQ(full.patch, 3u);
    EXPECT_EQ(full.prerelease, "beta");
}

TEST(Versions, ApiVersions) {
    struct Case {
        std::string_view text;
        bool valid;
        std::uint32_t major, revision;
    };
    // These two-part versions allow leading zeros, unlike the three-part ones: "01.00" reads as 1
    // and 0. The ten digits of 1234567890 are refused although the value would fit 32 bits.
    const Case cases[] = {
        {"1.0", true, 1, 0},           {"01.00", true, 1, 0}, {"12.345", true, 12, 345}, {"1", false, 0, 0},
        {".1", false, 0, 0},           {"1.", false, 0, 0},   {"1.0.0", false, 0, 0},    {"1.a", false, 0, 0},
        {"1234567890.0", false, 0, 0}, {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = vlm::mods::parse_api_version(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            EXPECT_EQ(parsed->major, c.major);
            EXPECT_EQ(parsed->revision, c.revision);
        }
    }
}

TEST(Versions, RangeForms) {
    struct Case {
        std::string_view text;
        std::vector<vlm::mods::Comparator> comparators;
    };
    // Expected bounds are built through v(), so a mistyped version in the table fails by itself
    // instead of being compared as a default one.
    const auto c = [](CompareOp op, std::string_view version) { return vlm::mods::Comparator{op, v(version)}; };
    // A caret raises the leftmost nonzero number for its upper bound: ^1.2.3 stops before 2.0.0,
    // ^0.2.3 before 0.3.0 and ^0.0.3 before 0.0.4. A tilde raises the minor number even when it is
    // zero, so ~0.0.1 stops before 0.1.0.
    const Case cases[] = {
        {"*", {}},
        {"1.2.3", {c(CompareOp::eq, "1.2.3")}},
        {"=1.2.3", {c(CompareOp::eq, "1.2.3")}},
        {"^1.2.3", {c(CompareOp::ge, "1.2.3"), c(CompareOp::lt, "2.0.0")}},
        {"^0.2.3", {c(CompareOp::ge, "0.2.3"), c(CompareOp::lt, "0.3.0")}},
        {"^0.0.3", {c(CompareOp::ge, "0.0.3"), c(CompareOp::lt, "0.0.4")}},
        {"~1.2.3", {c(CompareOp::ge, "1.2.3"), c(CompareOp::lt, "1.3.0")}},
        {"~0.0.1", {c(CompareOp::ge, "0.0.1"), c(CompareOp::lt, "0.1.0")}},
        {">=1.2.0 <2.0.0", {c(CompareOp::ge, "1.2.0"), c(CompareOp::lt, "2.0.0")}},
        {"<=3.0.0 >1.0.0 =2.0.0", {c(CompareOp::le, "3.0.0"), c(CompareOp::gt, "1.0.0"), c(CompareOp::eq, "2.0.0")}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        const auto range = parse_version_range(k.text);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->text, k.text);
        // Vectors compare element by element, so the comparators must also keep the order in which
        // they were written.
        EXPECT_EQ(range->comparators, k.comparators);
    }
}

// Comparators are separated by exactly one space, with none at the ends or after an operator.
// Prereleases, partial versions and a bare version next to another comparator are refused too.
TEST(Versions, RangesRefused) {
    for (const std::string_view text :
         {" *", "* ", "**", ">=1.2.0  <2.0.0", "^1.2", "^1.2.3-beta", "", "1.2.3-beta", ">=1.2.0 2.0.0", "1.2.x",
          "1.2.3 || 2.0.0", "1.2.3 - 2.0.0", ">= 1.2.0", "=>1.2.0", ">=1.2.0 ", " >=1.2.0", "^01.2.3", "~1.2.3.4"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_version_range(text));
    }
}

TEST(Versions, RangeAccepts) {
    struct Case {
        std::string_view range, version;
        bool accepted;
    };
    // Matching looks at the three numbers and leaves the prerelease out. So 1.2.0-beta satisfies
    // >=1.2.0 although it sorts before 1.2.0, and 2.0.0-rc.1 fails <2.0.0 although it sorts before
    // 2.0.0.
    const Case cases[] = {
        {">=1.2.0 <2.0.0", "1.2.0", true},
        {">=1.2.0 <2.0.0", "1.9.9", true},
        {">=1.2.0 <2.0.0", "2.0.0", false},
        {">=1.2.0 <2.0.0", "1.2.0-beta", true},
        {">=1.2.0 <2.0.0", "2.0.0-rc.1", false},
        {">=1.2.0 <2.0.0", "1.1.9", false},
        {"*", "0.0.0", true},
        {"*", "7.8.9-rc.1", true},
        {"1.2.3", "1.2.3-beta", true},
        {"1.2.3", "1.2.4", false},
        {"=1.2.3", "1.2.3", true},
        {"=1.2.3", "1.2.2", false},
        {">=1.3.0", "1.3.0-beta", true},
        {"<1.3.0", "1.3.0-beta", false},
        {"^1.2.3", "1.99.0", true},
        {"^1.2.3", "2.0.0", false},
        {"~1.2.3", "1.2.99", true},
        {"~1.2.3", "1.3.0", false},
        {"<=1.0.0", "1.0.0", true},
        {">1.0.0", "1.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " / " + std::string(c.version));
        const auto range = parse_version_range(c.range);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->accepts(v(c.version)), c.accepted);
    }
}

TEST(Versions, FullOrder) {
    // Strictly ascending, without equal neighbours, because the loops derive the expected sign
    // from the positions. A shorter prerelease comes first (alpha, alpha.1), numbers come before
    // words (alpha.1, alpha.beta), and numbers compare by value (beta.2, beta.11).
    const std::vector<std::string_view> ascending = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.1-0",          "1.0.1",      "1.1.0",        "2.0.0"};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + std::string(ascending[j]));
            const int order = vlm::mods::compare_versions(v(ascending[i]), v(ascending[j]));
            // Only the sign of the result counts. Each pair is compared in both directions, which
            // also checks that swapping the arguments flips the sign.
            EXPECT_EQ(order < 0, i < j);
            EXPECT_EQ(order == 0, i == j);
        }
    }
    // Leading zeros do not count in the order, so two versions may compare equal while their texts
    // differ.
    EXPECT_EQ(vlm::mods::compare_versions(v("1.0.0-rc.01"), v("1.0.0-rc.1")), 0);
    EXPECT_EQ(vlm::mods::compare_versions(v("1.0.0-00"), v("1.0.0-0")), 0);
    // As plain text "10" would sort before "9"; numeric parts have to compare by value.
    EXPECT_LT(vlm::mods::compare_versions(v("1.0.0-9"), v("1.0.0-10")), 0);
    EXPECT_LT(vlm::mods::compare_versions(v("1.0.0-999"), v("1.0.0-a")), 0);
}

TEST(Versions, ProgramVersion) {
    // The expected text is fixed here, so this line has to change together with the program's
    // version.
    EXPECT_EQ(vlm::mods::program_version().to_string(), "1.0.0");
}

} // namespace
