/*
 * Checks which mods the resolver loads, in which order, and what it says about those it leaves
 * out. Short text descriptions of mods are turned into manifests in memory, handed to `resolve`,
 * and reduced to plain strings, so that a table row can state a complete expected result. The
 * table pins the exact wording of the exclusion messages as well as the decisions, so a changed
 * message fails here too. Two further tests call `resolve` directly, for what the strings leave
 * out: package pointers, missing optional dependencies, lookup of exclusions and log lines.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <vlm/mods/resolver.hpp>

namespace {

using vlm::mods::ExclusionReason;
using vlm::mods::Package;
using vlm::mods::ResolveRequest;

/// One mod as a test writes it: "id version" plus its relations; a dependency is "id range" with a
/// leading '?' for an optional one.
struct TestMod {
    std::string id_version;
    std::vector<std::string> needs = {};
    std::vector<std::string> conflicts = {};
    std::vector<std::string> after = {};
    std::vector<std::string> before = {};
    std::string game = "*";
    std::string api = {};
    std::vector<std::string> editions = {"any"};
};

// A range that does not parse fails the test but does not stop it: the helper goes on with a
// default range, so later mismatches in the same case may only be a consequence of the bad text.
vlm::mods::VersionRange range(const std::string& text) {
    auto parsed = vlm::mods::parse_version_range(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(vlm::mods::VersionRange{});
}

// Builds the manifest in memory, with no mod folder read. The text before the first blank is the
// id and the rest is the version, so "a 1.2.0-beta" gives id "a" and version "1.2.0-beta". The
// version result is dereferenced unchecked, so a test has to pass one that parses.
Package package(const TestMod& mod) {
    const auto blank = mod.id_version.find(' ');
    vlm::mods::ModManifest m;
    m.id = mod.id_version.substr(0, blank);
    m.version = *vlm::mods::parse_version(mod.id_version.substr(blank + 1));
    m.game = range(mod.game);
    // An empty text leaves the manifest's API requirement as it was constructed, which is how most
    // cases stay out of the API check.
    if (!mod.api.empty()) m.api = vlm::mods::parse_api_version(mod.api);
    m.editions = mod.editions;
    // The loop takes a copy because the '?' mark is erased from the text before it is split. "?b
    // ^2.0.0" becomes id "b", range "^2.0.0", optional true. The blank is required: without one,
    // `space + 1` wraps to 0 and the id would be parsed as the range too.
    for (std::string need : mod.needs) {
        const bool optional = need.starts_with('?');
        if (optional) need.erase(0, 1);
        const auto space = need.find(' ');
        m.dependencies.push_back({need.substr(0, space), range(need.substr(space + 1)), optional});
    }
    for (const auto& conflict : mod.conflicts) {
        const auto space = conflict.find(' ');
        m.conflicts.push_back({conflict.substr(0, space), range(conflict.substr(space + 1))});
    }
    m.load_after = mod.after;
    m.load_before = mod.before;
    Package p;
    // The path has to be built before the manifest is moved from, since it reads `m.id`.
    p.path = "/mods/" + m.id;
    p.manifest = std::move(m);
    return p;
}

// Holds copies of strings, so it stays valid after the packages that `run` resolved are gone.
struct Outcome {
    std::vector<std::string> order;
    std::vector<std::string> excluded; ///< "id: to_string", ascending by id
};

// Owns the packages for the length of the call; the resolver sees them through pointers, in the
// order the test wrote them.
Outcome run(const std::vector<TestMod>& mods, ResolveRequest request = {}) {
    std::vector<Package> packages;
    for (const auto& mod : mods)
        packages.push_back(package(mod));
    // The pointers are collected in a second loop because `push_back` may reallocate `packages`,
    // which would leave addresses taken earlier dangling.
    std::vector<const Package*> pointers;
    for (const auto& p : packages)
        pointers.push_back(&p);
    // Overwrites whatever game version the case's request carries. The case that needs ">=2.0.0"
    // expects the text "this is 1.0.0", so it depends on the program version and must change along
    // with it.
    request.game = vlm::mods::program_version();
    const auto resolution = vlm::mods::resolve(pointers, request);
    Outcome out{resolution.load_order(), {}};
    for (const auto& e : resolution.excluded)
        out.excluded.push_back(e.id + ": " + e.to_string());
    return out;
}

// Assigning the list matters even when it is empty: `enabling({})` disables all installed mods,
// whereas a default request has no list and disables none.
ResolveRequest enabling(std::vector<std::string> ids) {
    ResolveRequest request;
    request.enabled = std::move(ids);
    return request;
}

ResolveRequest with_edition(std::string edition) {
    ResolveRequest request;
    request.edition = std::move(edition);
    return request;
}

// Overrides the provided API version, which the messages expected for a default request give as
// 1.0.
ResolveRequest with_api(std::uint32_t major, std::uint32_t revision) {
    ResolveRequest request;
    request.api = {major, revision};
    return request;
}

// Kept apart from `cycle` because the wording is the same for each cycle; only the path in front
// of it differs.
constexpr const char* cycle_tail = " (each must load before the next: dependencies, load_after, load_before)";

// Gives the full exclusion line including the leading "id: ". The dependant case cuts that prefix
// with `substr(3)` to get the bare reason, which works because "a: " is three characters long.
std::string cycle(const std::string& id, const std::string& text) {
    return id + ": cycle: load-order cycle " + text + cycle_tail;
}

// Each row is resolved independently and compared on both lists, so a mod that disappears from the
// load order without an exclusion is caught as well.
TEST(Resolver, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<TestMod> mods;
        ResolveRequest request;
        Outcome expected;
    };
    // Three rows trace the ordering. With b before c, c after d and a needing c, the ready mods b
    // and d go first by id, then c, then a. With the user's list b, c, a and b after c, b must
    // wait, so c loads first, and then b precedes a as the list says. In the enabled list b, a,
    // gone, b the second b has no effect, and "gone", which has no package, is reported as not
    // installed but does not block the others. Names in `load_after` that are absent are ignored.
    const Case cases[] = {
        {"nothing at all", {}, {}, {{}, {}}},
        {"no list: ascending ids, nobody disabled", {{"b 1.0.0"}, {"a 1.0.0"}, {"c 1.0.0"}}, {}, {{"a", "b", "c"}, {}}},
        {"an empty list disables every package",
         {{"a 1.0.0"}, {"b 1.0.0"}},
         enabling({}),
         {{}, {"a: disabled: installed, but not enabled", "b: disabled: installed, but not enabled"}}},
        {"the user's order, a missing id, an unlisted package",
         {{"a 1.0.0"}, {"b 1.0.0"}, {"c 1.0.0"}},
         enabling({"b", "a", "gone", "b"}),
         {{"b", "a"},
          {"c: disabled: installed, but not enabled",
           "gone: not installed: enabled, but no usable package with this id is in the mods folder"}}},
        {"the first package of an id counts", {{"a 1.0.0"}, {"a 2.0.0", {"x *"}}}, {}, {{"a"}, {}}},
        {"api 1.1 against 1.0",
         {{"a 1.0.0", {}, {}, {}, {}, "*", "1.1"}},
         {},
         {{}, {"a: incompatible Lua API: needs Lua API 1.1, this Velmora provides 1.0"}}},
        {"api 1.0 against 1.1 loads", {{"a 1.0.0", {}, {}, {}, {}, "*", "1.0"}}, with_api(1, 1), {{"a"}, {}}},
        {"api 2.0 against 1.0",
         {{"a 1.0.0", {}, {}, {}, {}, "*", "2.0"}},
         {},
         {{}, {"a: incompatible Lua API: needs Lua API 2.0, this Velmora provides 1.0"}}},
        {"editions",
         {{"a 1.0.0", {}, {}, {}, {}, "*", {}, {"any"}},
          {"b 1.0.0", {}, {}, {}, {}, "*", {}, {"a", "b"}},
          {"c 1.0.0", {}, {}, {}, {}, "*", {}, {}}},
         with_edition("c"),
         {{"a"},
          {"b: wrong edition: made for edition(s) a, b, the installed edition is c",
           "c: wrong edition: made for edition(s) , the installed edition is c"}}},
        {"no edition asked: none checked", {{"b 1.0.0", {}, {}, {}, {}, "*", {}, {"a"}}}, {}, {{"b"}, {}}},
        {"the game range comes first",
         {{"a 1.0.0", {}, {}, {}, {}, ">=2.0.0", "9.0", {"x"}}},
         with_edition("c"),
         {{}, {"a: incompatible game version: needs Velmora >=2.0.0, this is 1.0.0"}}},
        {"a chain goes whatever the id order",
         {{"c 1.0.0", {"b ^1.0.0"}}, {"b 1.0.0", {"a *"}}},
         {},
         {{},
          {"b: missing dependency: needs 'a' *, which is not installed",
           "c: dependency not loaded: needs 'b' ^1.0.0, which is not loaded (missing dependency: needs 'a' *, which "
           "is not installed)"}}},
        {"the same chain in ascending order",
         {{"a 1.0.0", {"b ^1.0.0"}}, {"b 1.0.0", {"c *"}}},
         {},
         {{},
          {"a: dependency not loaded: needs 'b' ^1.0.0, which is not loaded (missing dependency: needs 'c' *, which "
           "is not installed)",
           "b: missing dependency: needs 'c' *, which is not installed"}}},
        {"optional dependencies: absent or disabled",
         {{"a 1.0.0", {"?x *", "?b *"}}, {"b 1.0.0"}},
         enabling({"a"}),
         {{"a"}, {"b: disabled: installed, but not enabled"}}},
        {"an optional dependency that loads in a wrong version",
         {{"a 1.0.0", {"?b ^2.0.0"}}, {"b 1.0.0"}},
         {},
         {{"b"}, {"a: dependency version: needs 'b' ^2.0.0 (optional), but 1.0.0 is installed"}}},
        {"a required version mismatch beats disabled",
         {{"a 1.0.0", {"b ^2.0.0"}}, {"b 1.0.0"}},
         enabling({"a"}),
         {{},
          {"a: dependency version: needs 'b' ^2.0.0, but 1.0.0 is installed",
           "b: disabled: installed, but not enabled"}}},
        {"a disabled dependency",
         {{"a 1.0.0", {"b *"}}, {"b 1.0.0"}},
         enabling({"a"}),
         {{},
          {"a: dependency disabled: needs 'b' *, which is installed but not enabled",
           "b: disabled: installed, but not enabled"}}},
        {"one side declares a conflict",
         {{"a 1.0.0", {}, {"b *"}}, {"b 1.2.0"}},
         {},
         {{"b"}, {"a: conflict: declares a conflict with 'b' 1.2.0 (conflict range *)"}}},
        {"both sides declare it, and a dependant goes too",
         {{"a 1.0.0", {}, {"b *"}}, {"b 1.0.0", {}, {"a *"}}, {"c 1.0.0", {"a *"}}},
         {},
         {{},
          {"a: conflict: declares a conflict with 'b' 1.0.0 (conflict range *)",
           "b: conflict: declares a conflict with 'a' 1.0.0 (conflict range *)",
           "c: dependency not loaded: needs 'a' *, which is not loaded (conflict: declares a conflict with 'b' 1.0.0 "
           "(conflict range *))"}}},
        {"a conflict range that misses", {{"a 1.0.0", {}, {"b >=2.0.0"}}, {"b 1.0.0"}}, {}, {{"a", "b"}, {}}},
        {"a two-mod cycle, a dependant, a mod only ordered after it",
         {{"a 1.0.0", {}, {}, {"b"}}, {"b 1.0.0", {}, {}, {"a"}}, {"c 1.0.0", {"a *"}}, {"d 1.0.0", {}, {}, {"a"}}},
         {},
         {{"d"},
          {cycle("a", "a -> b -> a"), cycle("b", "b -> a -> b"),
           "c: dependency not loaded: needs 'a' *, which is not loaded (" + cycle("a", "a -> b -> a").substr(3) +
               ")"}}},
        {"a mod after itself", {{"x 1.0.0", {}, {}, {"x"}}, {"y 1.0.0"}}, {}, {{"y"}, {cycle("x", "x -> x")}}},
        {"a three-mod cycle through load_before",
         {{"a 1.0.0", {}, {}, {}, {"b"}}, {"b 1.0.0", {}, {}, {}, {"c"}}, {"c 1.0.0", {}, {}, {}, {"a"}}},
         {},
         {{}, {cycle("a", "a -> b -> c -> a"), cycle("b", "b -> c -> a -> b"), cycle("c", "c -> a -> b -> c")}}},
        {"dependencies, load_after and load_before order the mods",
         {{"a 1.0.0", {"c *"}}, {"b 1.0.0", {}, {}, {}, {"c"}}, {"c 1.0.0", {}, {}, {"d", "gone"}}, {"d 1.0.0"}},
         {},
         {{"b", "d", "c", "a"}, {}}},
        {"the user's order among the ready mods",
         {{"a 1.0.0"}, {"b 1.0.0", {}, {}, {"c"}}, {"c 1.0.0"}},
         enabling({"b", "c", "a"}),
         {{"c", "b", "a"}, {}}},
    };
    // Several rows fix which reason wins when more than one applies. The mod failing on game
    // range, API and edition reports the game range alone. A required dependency that is both
    // disabled and of the wrong version reports the version. The two chain rows have the same
    // shape with opposite id order, so exclusion must spread to dependants whichever mod is looked
    // at first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = run(c.mods, c.request);
        EXPECT_EQ(got.order, c.expected.order);
        EXPECT_EQ(got.excluded, c.expected.excluded);
    }
}

// Uses one loaded mod, one disabled mod, one enabled id without a package and a null pointer, and
// checks the structured result that `run` flattens away.
TEST(Resolver, ExclusionsCarryThePackageAndLogLines) {
    vlm::test::LogCapture capture("mods=debug");
    auto a = package({"a 1.2.0-beta", {"?opt *"}});
    auto b = package({"b 1.0.0"});
    // The null entry must be passed over: it adds neither a loaded mod nor an exclusion, so the
    // log line below still counts 2 excluded, "b" and "none".
    const std::vector<const Package*> pointers{&a, &b, nullptr};
    ResolveRequest request = enabling({"a", "none"});
    request.game = vlm::mods::program_version();
    const auto r = vlm::mods::resolve(pointers, request);
    ASSERT_EQ(r.loaded.size(), 1u);
    // The result points at the caller's own package object, so `a` has to outlive `r`.
    EXPECT_EQ(r.loaded[0].package, &a);
    EXPECT_EQ(r.loaded[0].missing_optional, std::vector<std::string>{"opt"});
    const auto* none = r.find_excluded("none");
    ASSERT_NE(none, nullptr);
    // No package stands behind this id, so there is no version or path to report; the entry for
    // "b" below has both.
    EXPECT_TRUE(none->version.empty());
    EXPECT_TRUE(none->path.empty());
    EXPECT_EQ(none->reason, ExclusionReason::not_installed);
    const auto* off = r.find_excluded("b");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->version, "1.0.0");
    EXPECT_EQ(off->path, "/mods/b");
    EXPECT_EQ(r.find_excluded("a"), nullptr);
    EXPECT_EQ(vlm::test::log_count("optional dependency 'opt' is not loaded"), 1u);
    EXPECT_EQ(vlm::test::log_count("mod 'none' not loaded: not installed"), 1u);
    EXPECT_EQ(vlm::test::log_count("mod load order: [a]; 2 excluded"), 1u);
    // 11 is cast in to check that a value without a name yields "?".
    EXPECT_EQ(vlm::mods::exclusion_reason_name(static_cast<ExclusionReason>(11)), "?");
}

// The summary line is logged even when there is nothing to load.
TEST(Resolver, EmptyInputLogsAnEmptyOrder) {
    vlm::test::LogCapture capture;
    const auto r = vlm::mods::resolve({}, {});
    EXPECT_TRUE(r.loaded.empty());
    EXPECT_TRUE(r.excluded.empty());
    EXPECT_EQ(vlm::test::log_count("mod load order: []; 0 excluded"), 1u);
}

} // namespace
