/*
 * Checks how a mod.json text is turned into a manifest or a list of errors. The helpers assemble
 * JSON from raw fragments around a valid default manifest, so a case states only what differs from
 * it, and errors_of parses the text and returns the errors as strings. The table tests compare the
 * complete list in order, which pins down the wording, the JSON path and the sequence of the
 * checks. The remaining tests look at the parsed fields, the choice of a text by language and
 * loading from disk.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/mods/manifest.hpp>

namespace {

using vlm::mods::parse_manifest;
using Changes = std::vector<std::pair<std::string, std::string>>;

/// A valid manifest with members replaced (an empty text removes one) or appended.
std::string manifest_text(const Changes& changes) {
    // The values are raw JSON, so a string carries its own quotes. This lets a case insert a value
    // of the wrong type, such as 7 for the id.
    std::vector<std::pair<std::string, std::string>> members = {
        {"manifest", "1"},      {"id", "\"mymod\""},    {"name", "\"MY MOD\""}, {"version", "\"1.0.0\""},
        {"authors", "[\"A\"]"}, {"license", "\"MIT\""}, {"game", "\"*\""},
    };
    // A replaced member keeps its place and a new one goes to the end, so the order of members in
    // the document is predictable for every case.
    for (const auto& [name, text] : changes) {
        auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (it == members.end())
            members.emplace_back(name, text);
        else
            it->second = text;
    }
    std::string out = "{";
    for (const auto& [name, text] : members) {
        // The skip must come before the comma is written, or a removed member would leave a stray
        // comma behind.
        if (text.empty()) continue;
        // The text starts as "{", so a size above 1 means that a member has already been written
        // and a comma is due.
        if (out.size() > 1) out += ",";
        out += "\"" + name + "\":" + text;
    }
    return out + "}";
}

std::vector<std::string> errors_of(std::string_view text) {
    const auto result = parse_manifest(text);
    std::vector<std::string> out;
    for (const auto& e : result.errors)
        out.push_back(e.to_string());
    // Each parse made through this helper also checks that a manifest is present exactly when
    // there are no errors: a faulty document must not yield a partial manifest.
    EXPECT_EQ(result.manifest.has_value(), result.errors.empty());
    return out;
}

// The elements are raw JSON and need not be objects, so a case can pass "3" to test a setting of
// the wrong kind.
std::string settings_of(const std::vector<std::string>& elements) {
    std::string out = "[";
    for (const auto& e : elements)
        out += (out.size() > 1 ? "," : "") + e;
    return out + "]";
}

// The rest replaces the default type and default value as a whole. Passing only `"type":"bool"`
// therefore gives a setting without a default, which one of the cases relies on.
std::string setting(std::string_view id, std::string_view rest = "\"type\":\"bool\",\"default\":true") {
    return "{\"id\":\"" + std::string(id) + "\",\"name\":\"N\"," + std::string(rest) + "}";
}

TEST(Manifest, Problems) {
    // These shared endings follow the path and the quoted value in an expected error. For the
    // version "1.2" the full text is `/version: "1.2" ` followed by the semver message.
    const std::string range_msg = "is not a version range (use \"*\", \"1.2.3\", \"^1.2.3\", \"~1.2.3\" or comparators "
                                  "like \">=1.2.0 <2.0.0\")";
    const std::string id_msg = "is not a valid mod id (2 to 48 characters: a-z, 0-9 and _, starting with a letter)";
    const std::string semver = "is not a semantic version (MAJOR.MINOR.PATCH with an optional -prerelease, e.g. 1.2.0)";
    // The path rule is looser than it may seem: "a//b", "a/", "a/./b" and names starting with a
    // digit or underscore pass, while a leading dot or slash, a space, a ".." part and 201
    // characters fail.
    const std::string path_msg =
        "is not a package path (relative, at most 200 characters of A-Z a-z 0-9 _ . / -, no \"..\")";
    // Only the exact prefix "x-" marks a custom key; "X-notes" and "x_notes" are both reported.
    // Unknown members are reported before missing ones, as the case with "bogus" and no license
    // shows.
    const std::string unknown = "is an unknown property (custom keys must start with \"x-\"; check the spelling)";
    // An empty error list means that the manifest must be accepted.
    struct Case {
        Changes changes;
        std::vector<std::string> errors;
    };
    // Numbers are compared by value, so 1.0 is a valid format version, but "1" and true are not.
    // Text lengths count characters, not bytes: 47 letters plus the two-byte C3 84 are 48
    // characters and pass. Long values are cut in messages, so 2001 letters appear as the opening
    // quote, 79 letters and "...". Paths escape keys as JSON pointers do, turning "a/b~" into
    // "a~1b~0". Checks across members come after those of single members, so the self-reference in
    // load_after follows the bad entry in load_before.
    const Case cases[] = {
        {{{"x-notes", "{\"any\": [1]}"}}, {}},
        {{{"X-notes", "1"}, {"x_notes", "2"}}, {"/X-notes: 1 " + unknown, "/x_notes: 2 " + unknown}},
        {{{"bogus", "1"}, {"license", ""}}, {"/bogus: 1 " + unknown, "/license: required property is missing"}},
        {{{"manifest", "1.0"}}, {}},
        {{{"manifest", "2"}, {"id", "\"A\""}},
         {"/manifest: 2 is a newer manifest format; this Velmora reads format 1 (needs a newer Velmora)",
          "/id: \"A\" " + id_msg}},
        {{{"manifest", "0"}}, {"/manifest: 0 must be the number 1 (manifest format version)"}},
        {{{"manifest", "\"1\""}}, {"/manifest: \"1\" must be the number 1 (manifest format version)"}},
        {{{"manifest", "true"}}, {"/manifest: true must be the number 1 (manifest format version)"}},
        {{{"id", "\"ab\""}}, {}},
        {{{"id", "\"a\""}}, {"/id: \"a\" " + id_msg}},
        {{{"id", "\"1ab\""}}, {"/id: \"1ab\" " + id_msg}},
        {{{"id", "\"My Mod\""}}, {"/id: \"My Mod\" " + id_msg}},
        {{{"id", "\"a-b\""}}, {"/id: \"a-b\" " + id_msg}},
        {{{"id", "\"" + std::string(49, 'a') + "\""}}, {"/id: \"" + std::string(49, 'a') + "\" " + id_msg}},
        {{{"id", "\"core\""}}, {"/id: \"core\" is a reserved name and cannot be a mod id"}},
        {{{"id", "\"velmora\""}}, {"/id: \"velmora\" is a reserved name and cannot be a mod id"}},
        {{{"id", "7"}}, {"/id: 7 is not a mod id (a string)"}},
        {{{"version", "\"1.2.0-rc.1\""}}, {}},
        {{{"version", "\"1.2\""}}, {"/version: \"1.2\" " + semver}},
        {{{"version", "\"v1.2.0\""}}, {"/version: \"v1.2.0\" " + semver}},
        {{{"version", "\"1.2.0+b5\""}}, {"/version: \"1.2.0+b5\" " + semver}},
        {{{"version", "\"01.2.0\""}}, {"/version: \"01.2.0\" " + semver}},
        {{{"version", "120"}}, {"/version: 120 is not a version string"}},
        {{{"name", "\"" + std::string(48, 'N') + "\""}}, {}},
        {{{"name", "\"" + std::string(47, 'N') + "\xC3\x84\""}}, {}},
        {{{"name", "\"" + std::string(49, 'N') + "\""}},
         {"/name: \"" + std::string(49, 'N') + "\" is not a text of 1 to 48 characters (has 49 characters)"}},
        {{{"name", "\"\""}}, {"/name: \"\" is not a text of 1 to 48 characters (has 0 characters)"}},
        {{{"name", "{\"de\":\"DE\",\"EN\":\"EN\"}"}},
         {"/name/EN: \"EN\" is not a language code (two lower-case letters such as \"de\" or \"en\")"}},
        {{{"name", "{}"}}, {"/name: {} has no language (give at least one text, e.g. {\"en\": \"...\"})"}},
        {{{"name", "{\"en\":5}"}}, {"/name/en: 5 is not a text of 1 to 48 characters"}},
        {{{"name", "5"}}, {"/name: 5 is not a text or an object of texts per language"}},
        {{{"name", ""}}, {"/name: required property is missing"}},
        {{{"description", "\"" + std::string(2001, 'd') + "\""}},
         {"/description: \"" + std::string(79, 'd') +
          "... is not a text of 1 to 2000 characters (has 2001 characters)"}},
        {{{"authors", "[]"}}, {"/authors: [] has no author (at least one is required)"}},
        {{{"authors", "\"A\""}}, {"/authors: \"A\" is not a list of author names"}},
        {{{"authors", "[\"A\",3,\"\"]"}},
         {"/authors/1: 3 is not an author name of 1 to 64 characters",
          "/authors/2: \"\" is not an author name of 1 to 64 characters (has 0 characters)"}},
        {{{"license", "[]"}}, {"/license: [] is not a license identifier of 1 to 64 characters"}},
        {{{"homepage", "\"https://example.org/a\""}}, {}},
        {{{"homepage", "\"http://x\""}}, {}},
        {{{"homepage", "\"https://\""}}, {"/homepage: \"https://\" is not an http(s) URL"}},
        {{{"homepage", "\"https:///x\""}}, {"/homepage: \"https:///x\" is not an http(s) URL"}},
        {{{"homepage", "\"https://a b\""}}, {"/homepage: \"https://a b\" is not an http(s) URL"}},
        {{{"homepage", "\"https://a\\tb\""}}, {"/homepage: \"https://a\\tb\" is not an http(s) URL"}},
        {{{"homepage", "\"HTTPS://x\""}}, {"/homepage: \"HTTPS://x\" is not an http(s) URL"}},
        {{{"homepage", "1"}}, {"/homepage: 1 is not a string"}},
        {{{"game", "\">=1.0.0 <2.0.0\""}}, {}},
        {{{"game", "\"1.x\""}}, {"/game: \"1.x\" " + range_msg}},
        {{{"game", "1"}}, {"/game: 1 " + range_msg}},
        {{{"api", "\"1\""}}, {"/api: \"1\" is not an API version (\"MAJOR.REVISION\", e.g. \"1.0\")"}},
        {{{"editions", "[\"de-cd\",\"any\",\"en1\"]"}}, {}},
        {{{"editions", "[\"-a\",\"a-\",\"a--b\",\"A\",1]"}},
         {"/editions/0: \"-a\" is not an edition id (\"any\" or lower-case words joined by \"-\")",
          "/editions/1: \"a-\" is not an edition id (\"any\" or lower-case words joined by \"-\")",
          "/editions/2: \"a--b\" is not an edition id (\"any\" or lower-case words joined by \"-\")",
          "/editions/3: \"A\" is not an edition id (\"any\" or lower-case words joined by \"-\")",
          "/editions/4: 1 is not an edition id (\"any\" or lower-case words joined by \"-\")"}},
        {{{"editions", "{}"}}, {"/editions: {} is not a list of edition ids"}},
        {{{"dependencies", "{\"other\":{\"optional\":true}}"}},
         {"/dependencies/other/version: required property is missing"}},
        {{{"dependencies", "{\"other\":{\"version\":\"*\",\"optional\":1,\"why\":2}}"}},
         {"/dependencies/other/why: 2 is an unknown property (only \"version\" and \"optional\")",
          "/dependencies/other/optional: 1 is not true or false"}},
        {{{"dependencies", "{\"other\":5}"}},
         {"/dependencies/other: 5 is not a version range or an object {\"version\": ..., \"optional\": ...}"}},
        {{{"dependencies", "{\"a/b~\":\"*\"}"}}, {"/dependencies/a~1b~0: \"a/b~\" " + id_msg}},
        {{{"dependencies", "{\"other\":\"^1\"}"}}, {"/dependencies/other: \"^1\" " + range_msg}},
        {{{"dependencies", "[]"}}, {"/dependencies: [] is not an object of mod ids and version ranges"}},
        {{{"conflicts", "{\"other\":{\"version\":\"*\"}}"}}, {"/conflicts/other: {\"version\":\"*\"} " + range_msg}},
        {{{"dependencies", "{\"other\":\"*\"}"}, {"conflicts", "{\"other\":\"<1.0.0\"}"}},
         {"/conflicts/other: \"other\" is also a required dependency"}},
        {{{"dependencies", "{\"other\":{\"version\":\"*\",\"optional\":true}}"},
          {"conflicts", "{\"other\":\"<1.0.0\"}"}},
         {}},
        {{{"dependencies", "{\"mymod\":\"*\"}"}, {"conflicts", "{\"mymod\":\"*\"}"}},
         {"/dependencies/mymod: \"mymod\" refers to the mod itself",
          "/conflicts/mymod: \"mymod\" refers to the mod itself",
          "/conflicts/mymod: \"mymod\" is also a required dependency"}},
        {{{"load_after", "[\"aa\",\"aa\",\"mymod\"]"}, {"load_before", "[\"bb\",\"mymod\",5]"}},
         {"/load_after/1: \"aa\" is listed twice", "/load_before/2: 5 is not a mod id (a string)",
          "/load_after/2: \"mymod\" refers to the mod itself", "/load_before/1: \"mymod\" refers to the mod itself"}},
        {{{"load_after", "\"aa\""}}, {"/load_after: \"aa\" is not a list of mod ids"}},
        {{{"contents", "{\"scripts\":{}}"}},
         {"/api: required property is missing (needed because contents.scripts is set)"}},
        {{{"contents", "{\"scripts\":{\"sim\":\"scripts/sim.lua\"}}"}, {"api", "\"1.0\""}}, {}},
        {{{"contents", "{\"scripts\":{\"gui\":\"x.lua\"}}"}, {"api", "\"1.0\""}},
         {"/contents/scripts/gui: \"x.lua\" is an unknown property (only \"sim\" and \"ui\")"}},
        {{{"contents", "{\"scripts\":\"x.lua\"}"}},
         {"/contents/scripts: \"x.lua\" is not an object with \"sim\" and/or \"ui\""}},
        {{{"contents", "{\"rules\":[\"a//b\",\"a/\",\"a/./b\",\"_x\",\"9-y.json\"],\"texts\":\"texts\"}"}}, {}},
        {{{"contents",
           "{\"rules\":[\".a\",\"/a\",\"a/../b\",\"\",\"" + std::string(201, 'r') + "\",\"a b\"],\"maps\":\"m\"}"}},
         {"/contents/rules/0: \".a\" " + path_msg, "/contents/rules/1: \"/a\" " + path_msg,
          "/contents/rules/2: \"a/../b\" " + path_msg, "/contents/rules/3: \"\" " + path_msg,
          "/contents/rules/4: \"" + std::string(79, 'r') + "... " + path_msg, "/contents/rules/5: \"a b\" " + path_msg,
          "/contents/maps: \"m\" is not a list of package paths"}},
        {{{"contents", "{\"assets\":\"..\",\"sounds\":1}"}},
         {"/contents/assets: \"..\" " + path_msg,
          "/contents/sounds: 1 is an unknown property (rules, texts, assets, maps, scripts)"}},
        {{{"contents", "[]"}}, {"/contents: [] is not an object"}},
        {{{"recommends_options", "[\"tweak.fast_build\",\"fix.a.b\",\"tweak.\",\"cheat.x\",\"fix.A\"]"}},
         {"/recommends_options/2: \"tweak.\" is not an option name (\"tweak.<name>\" or \"fix.<name>\")",
          "/recommends_options/3: \"cheat.x\" is not an option name (\"tweak.<name>\" or \"fix.<name>\")",
          "/recommends_options/4: \"fix.A\" is not an option name (\"tweak.<name>\" or \"fix.<name>\")"}},
        {{{"remake_only", "1"}}, {"/remake_only: 1 is not true or false"}},
        {{{"tags", "[\"rules\",\"rules\",\"music\"]"}},
         {"/tags/2: \"music\" is not a known tag (rules, graphics, sound, texts, maps, scripts, fixes, cheats)"}},
        {{{"tags", "{}"}}, {"/tags: {} is not a list of tags"}},
    };
    // The checks are EXPECTs, so a failing case does not keep the later ones from running.
    for (const auto& c : cases) {
        const auto text = manifest_text(c.changes);
        // The trace is cut because some cases hold values of more than 2000 characters.
        SCOPED_TRACE(text.substr(0, 300));
        EXPECT_EQ(errors_of(text), c.errors);
    }
}

// Covers the rules that tie a setting's members together: the default must fit the type, the range
// and the choices, and min, max and choices are allowed only for their own type.
TEST(Manifest, Settings) {
    struct Case {
        std::vector<std::string> settings;
        std::vector<std::string> errors;
    };
    // With min 5 and max 3 a default of 4 is outside the range, and both problems are reported. An
    // integer may be written 1.0 but not 1.5. A repeated id is blamed on the later setting, yet
    // not when the earlier one was itself faulty: the case whose first "on" lacks a default
    // expects only that error. An unknown type such as "float" gives no further error about the
    // default, and a choice setting without choices gives none about its default of 1.
    const Case cases[] = {
        {{setting("speed", "\"type\":\"int\",\"default\":4,\"min\":5,\"max\":3")},
         {"/settings/0/default: 4 is outside the min/max range of the setting",
          "/settings/0/min: 5 is larger than \"max\""}},
        {{setting("speed", "\"type\":\"int\",\"default\":1.0,\"min\":0,\"max\":3")}, {}},
        {{setting("speed", "\"type\":\"int\",\"default\":1.5,\"min\":\"a\"")},
         {"/settings/0/default: 1.5 is not a boolean, an integer or a string",
          "/settings/0/min: \"a\" is not an integer"}},
        {{setting("speed", "\"type\":\"int\",\"default\":true")},
         {"/settings/0/default: true is not an integer (the setting type is \"int\")"}},
        {{setting("on"), setting("on")}, {"/settings/1/id: \"on\" is used by another setting of this mod"}},
        {{setting("on", "\"type\":\"bool\""), setting("on")}, {"/settings/0/default: required property is missing"}},
        {{setting("on", "\"type\":\"bool\",\"default\":\"yes\",\"min\":1,\"choices\":[\"a\",\"b\"]")},
         {"/settings/0/default: \"yes\" is not true or false (the setting type is \"bool\")",
          "/settings/0/min: 1 is only allowed for settings of type \"int\"",
          "/settings/0/choices: [\"a\",\"b\"] is only allowed for settings of type \"choice\""}},
        {{setting("mode", "\"type\":\"choice\",\"default\":\"c\",\"choices\":[\"a\",\"b\",\"a\"],\"max\":2")},
         {"/settings/0/default: \"c\" is not one of the choices",
          "/settings/0/choices: [\"a\",\"b\",\"a\"] lists a choice twice",
          "/settings/0/max: 2 is only allowed for settings of type \"int\""}},
        {{setting("mode", "\"type\":\"choice\",\"default\":\"a\",\"choices\":[3]")},
         {"/settings/0/choices: [3] has fewer than 2 choices", "/settings/0/choices/0: 3 is not a string",
          "/settings/0/default: \"a\" is not one of the choices"}},
        {{setting("mode", "\"type\":\"choice\",\"default\":1")},
         {"/settings/0/choices: required property is missing (the setting type is \"choice\")"}},
        {{setting("mode", "\"type\":\"choice\",\"default\":1,\"choices\":[\"a\",\"b\"]")},
         {"/settings/0/default: 1 is not a string (the setting type is \"choice\")"}},
        {{setting("Bad", "\"type\":\"float\",\"default\":1,\"label\":0")},
         {"/settings/0/label: 0 is an unknown property of a setting",
          "/settings/0/id: \"Bad\" is not a setting id (1 to 32 characters: a-z, 0-9 and _, starting with a letter)",
          "/settings/0/type: \"float\" is not a setting type (bool, int or choice)"}},
        {{"3", "{}"},
         {"/settings/0: 3 is not a setting object", "/settings/1/id: required property is missing",
          "/settings/1/type: required property is missing", "/settings/1/default: required property is missing",
          "/settings/1/name: required property is missing"}},
        {{setting("x", "\"type\":\"bool\",\"default\":false,\"description\":{\"fr\":\"\"}")},
         {"/settings/0/description/fr: \"\" is not a text of 1 to 2000 characters (has 0 characters)"}},
    };
    for (const auto& c : cases) {
        const auto text = manifest_text({{"settings", settings_of(c.settings)}});
        // The texts in this table are short, so the trace shows them whole.
        SCOPED_TRACE(text);
        EXPECT_EQ(errors_of(text), c.errors);
    }
}

TEST(Manifest, SettingCount) {
    std::vector<std::string> settings;
    // The ids s0 to s63 are distinct, because a repeated id would add errors of its own.
    for (int i = 0; i < 64; ++i)
        settings.push_back(setting("s" + std::to_string(i)));
    EXPECT_EQ(parse_manifest(manifest_text({{"settings", settings_of(settings)}})).manifest->settings.size(), 64u);
    // This 65th entry exceeds the limit and also lacks its type, default and name.
    settings.push_back("{\"id\":\"late\"}");
    const auto errors = errors_of(manifest_text({{"settings", settings_of(settings)}}));
    // One error for the count and three for the missing members: entries past the limit are still
    // checked, so the author of a mod sees these problems together.
    ASSERT_EQ(errors.size(), 4u);
    // The message quotes the list in shortened form, so only its beginning and its end are
    // compared.
    EXPECT_TRUE(errors[0].starts_with("/settings: [{\"id\":\"s0\""));
    EXPECT_TRUE(errors[0].ends_with("... has 65 entries (at most 64)"));
    EXPECT_EQ(errors[1], "/settings/64/type: required property is missing");
}

// Covers what is decided about the document as a whole: its size, a leading byte order mark, the
// JSON syntax and the kind of the top-level value.
TEST(Manifest, WholeDocument) {
    const std::string base = manifest_text({});
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    };
    std::string at_limit = base;
    // The padding goes in before the closing brace. The 11 subtracted bytes are the ten of
    // `,"x-pad":"` and the closing quote, so the total is exactly 1,048,576. The "x-" prefix keeps
    // the added member from being reported as unknown.
    at_limit.insert(at_limit.size() - 1, ",\"x-pad\":\"" + std::string(1'048'576 - base.size() - 11, 'p') + "\"");
    ASSERT_EQ(at_limit.size(), 1'048'576u);
    // One trailing space after the text at the limit is enough to refuse it, so the limit counts
    // raw bytes, whitespace included. A byte order mark is skipped and not counted as a column:
    // alone it gives an unexpected end at column 1. The duplicate "id" is reported at column 13,
    // just behind the second key, which fills columns 9 to 12.
    const Case cases[] = {
        {at_limit, {}},
        {at_limit + " ", {"(document): 1048577 bytes is larger than the limit of 1048576 bytes"}},
        {"\xEF\xBB\xBF" + base, {}},
        {"\xEF\xBB\xBF", {"(document): invalid JSON, line 1, column 1: unexpected end of document"}},
        {"[1]", {"(document): [1] is not an object (a mod.json holds one JSON object)"}},
        {"{\"id\":1,\"id\":2}", {"(document): invalid JSON, line 1, column 13: duplicate property \"id\""}},
    };
    for (const auto& c : cases) {
        // The trace is kept short because two of the texts are about a megabyte long.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(errors_of(c.text), c.errors);
    }
}

// Sets nearly every member to a valid value and checks the parsed result. The license is left out
// of the changes on purpose of the default, so it must come back as "MIT".
TEST(Manifest, AcceptedFields) {
    const auto text = manifest_text({
        {"id", "\"harbour_pack\""},
        {"name", "{\"de\":\"HAFEN\",\"en\":\"HARBOUR\"}"},
        {"description", "\"Ships.\""},
        {"version", "\"2.1.0-beta.3\""},
        {"authors", "[\"Ann\",\"Bo\"]"},
        {"homepage", "\"https://example.org\""},
        {"game", "\"^1.0.0\""},
        {"api", "\"1.2\""},
        {"editions", "[]"},
        {"dependencies", "{\"base_pack\":\"~1.2.0\",\"extra\":{\"version\":\"*\",\"optional\":true}}"},
        {"conflicts", "{\"old_pack\":\"<1.0.0\"}"},
        {"load_after", "[\"base_pack\"]"},
        {"load_before", "[\"zz\"]"},
        {"contents", "{\"rules\":[\"rules/a.json\"],\"texts\":\"texts\",\"maps\":[\"maps/harbour\"],"
                     "\"scripts\":{\"ui\":\"scripts/ui.lua\"}}"},
        {"settings", "[{\"id\":\"ships\",\"type\":\"choice\",\"default\":\"few\",\"choices\":[\"few\",\"many\"],"
                     "\"name\":\"SHIPS\"},{\"id\":\"count\",\"type\":\"int\",\"default\":2e0,\"min\":1,\"max\":9,"
                     "\"name\":{\"en\":\"COUNT\"}}]"},
        {"recommends_options", "[\"fix.bank\"]"},
        {"remake_only", "true"},
        {"tags", "[\"maps\",\"sound\"]"},
    });
    const auto result = parse_manifest(text);
    // On failure the first error is printed; the test for an empty list keeps the message from
    // indexing into nothing.
    ASSERT_TRUE(result.manifest) << (result.errors.empty() ? "" : result.errors[0].to_string());
    const auto& m = *result.manifest;
    EXPECT_EQ(m.id, "harbour_pack");
    EXPECT_EQ(m.version.to_string(), "2.1.0-beta.3");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(m.license, "MIT");
    EXPECT_EQ(m.game.text, "^1.0.0");
    // This ties the test to the running program: the range "^1.0.0" covers versions from 1.0.0 up
    // to, but not including, 2.0.0, so a program version outside it fails here.
    EXPECT_TRUE(m.game.accepts(vlm::mods::program_version()));
    ASSERT_TRUE(m.api);
    EXPECT_EQ(m.api->revision, 2u);
    // An explicit empty list stays empty. Only a missing member gets the default "any", which the
    // end of this test checks.
    EXPECT_TRUE(m.editions.empty());
    ASSERT_EQ(m.dependencies.size(), 2u);
    EXPECT_EQ(m.dependencies[0].id, "base_pack");
    // A dependency given as a plain range string is required; only the object form can mark one as
    // optional.
    EXPECT_FALSE(m.dependencies[0].optional);
    EXPECT_TRUE(m.dependencies[1].optional);
    EXPECT_EQ(m.conflicts.at(0).range.text, "<1.0.0");
    EXPECT_EQ(m.load_after, (std::vector<std::string>{"base_pack"}));
    EXPECT_EQ(m.contents.rules, (std::vector<std::string>{"rules/a.json"}));
    EXPECT_EQ(m.contents.texts, "texts");
    ASSERT_TRUE(m.contents.scripts);
    EXPECT_EQ(m.contents.scripts->ui, "scripts/ui.lua");
    // Only "ui" was given, so the other script path is empty rather than an error.
    EXPECT_EQ(m.contents.scripts->sim, "");
    ASSERT_EQ(m.settings.size(), 2u);
    EXPECT_EQ(m.settings[0].type, vlm::mods::SettingType::choice);
    EXPECT_EQ(m.settings[0].default_choice, "few");
    // The document writes this default as 2e0, which counts as an integer because its value is
    // whole.
    EXPECT_EQ(m.settings[1].default_int, 2);
    EXPECT_EQ(m.settings[1].max, 9);
    EXPECT_TRUE(m.remake_only);
    EXPECT_EQ(m.tags, (std::vector<std::string>{"maps", "sound"}));
    // No French text exists, so the English one is used although the German one stands first in
    // the document.
    EXPECT_EQ(vlm::mods::ModManifest::text_for(m.name, "fr"), "HARBOUR");
    EXPECT_EQ(vlm::mods::ModManifest::text_for(m.name, "de"), "HAFEN");

    // A default manifest is made for any edition.
    EXPECT_EQ(parse_manifest(manifest_text({})).manifest->editions, (std::vector<std::string>{"any"}));
}

TEST(Manifest, TextFor) {
    using vlm::mods::LocalizedText;
    struct Case {
        LocalizedText texts;
        std::string_view language, text;
    };
    // The requested language wins, and English is the next choice. The text under the empty key,
    // which stands for no particular language, is preferred to one in another language, so "PLAIN"
    // beats "FR" for "de". If only another language is there, it is used after all, and with no
    // texts the result is empty.
    const Case cases[] = {
        {{{"de", "DE"}, {"en", "EN"}}, "fr", "EN"},
        {{{"de", "DE"}, {"en", "EN"}}, "de", "DE"},
        {{{"de", "DE"}}, "fr", "DE"},
        {{{"", "PLAIN"}}, "de", "PLAIN"},
        {{{"fr", "FR"}, {"", "PLAIN"}}, "de", "PLAIN"},
        {{}, "de", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::mods::ModManifest::text_for(c.texts, c.language), c.text);
}

TEST(Manifest, LoadFile) {
    vlm::test::TempDir dir;
    // The loader accepts either the mod's folder, in which it finds mod.json, or the path of the
    // file itself.
    const auto folder = dir.make_tree({{"mod.json", manifest_text({})}}, "good");
    EXPECT_TRUE(vlm::mods::load_manifest_file(folder).manifest);
    EXPECT_TRUE(vlm::mods::load_manifest_file(folder / "mod.json").manifest);

    // A path that does not exist is reported as an ordinary error in the result, so callers handle
    // it like a faulty manifest.
    const auto missing = vlm::mods::load_manifest_file(dir / "none");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].to_string(), "(document): cannot open the manifest file");

    // A huge file is refused by its size without being read whole.
    const auto big = dir / "big.json";
    // A file of blanks is not valid JSON either, so getting the size message and no syntax error
    // shows that the size is checked first.
    vlm::test::write_file(big, std::string(3'000'000, ' '));
    const auto refused = vlm::mods::load_manifest_file(big);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].to_string(), "(document): 3000000 bytes is larger than the limit of 1048576 bytes");
}

} // namespace
