/*
 * Checks how a mod's declared settings, the player's overrides and the published Lua API tables
 * come out of the scripting library. The first tests judge single values, then merge a player's
 * list into a manifest and read both the merged settings and the captured log. The rest treat the
 * API registry as the source of two generated texts, a Markdown reference and a plain listing,
 * whose row counts must add up to the registry's own. Counts and whole rows are pinned as
 * literals, so adding a function, command or hook means updating the numbers in several tests
 * together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <vlm/scripting/mod_info.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using vlm::mods::ModSetting;
using vlm::mods::SettingType;
using vlm::scripting::SettingValue;

// An empty min or max leaves that side open. The fallback is stored unchecked, so a caller can
// pass one outside its own bounds.
ModSetting int_setting(std::string id, std::int64_t fallback, std::optional<std::int64_t> min,
                       std::optional<std::int64_t> max) {
    ModSetting setting;
    setting.id = std::move(id);
    setting.type = SettingType::integer;
    setting.default_int = fallback;
    setting.min = min;
    setting.max = max;
    return setting;
}

ModSetting choice_setting(std::string id, std::string fallback, std::vector<std::string> choices) {
    ModSetting setting;
    setting.id = std::move(id);
    setting.type = SettingType::choice;
    setting.default_choice = std::move(fallback);
    setting.choices = std::move(choices);
    return setting;
}

// The type is not set here: the boolean cases below depend on a fresh ModSetting already being of
// the boolean type.
ModSetting bool_setting(std::string id, bool fallback) {
    ModSetting setting;
    setting.id = std::move(id);
    setting.default_bool = fallback;
    return setting;
}

TEST(ModInfo, CheckSetting) {
    struct Case {
        ModSetting setting;
        SettingValue value;
        std::string error;
    };
    // An empty error means the value is accepted. Both bounds are inclusive: 1 and 10 pass for [1,
    // 10] while 0 and 12 fail. An open side is printed as the int64 limit, which is why {} as min
    // reads -9223372036854775808. Types are matched strictly, with no conversion: the string "5"
    // is not an integer, and 1 is not a boolean. Choices compare case-sensitively, so "High" fails
    // where "high" passes.
    const Case cases[] = {
        {int_setting("n", 5, 1, 10), std::int64_t{12}, "12 outside [1, 10]"},
        {int_setting("n", 5, 1, 10), std::int64_t{0}, "0 outside [1, 10]"},
        {int_setting("n", 5, 1, 10), std::int64_t{1}, ""},
        {int_setting("n", 5, 1, 10), std::int64_t{10}, ""},
        {int_setting("n", -9, {}, -5), std::int64_t{-3}, "-3 outside [-9223372036854775808, -5]"},
        {int_setting("n", 0, 7, {}), std::int64_t{6}, "6 outside [7, 9223372036854775807]"},
        {int_setting("n", 5, 1, 10), true, "not an integer"},
        {int_setting("n", 5, 1, 10), std::string("5"), "not an integer"},
        {choice_setting("c", "low", {"low", "high"}), std::string("medium"), "'medium' is not a choice"},
        {choice_setting("c", "low", {"low", "high"}), std::string("High"), "'High' is not a choice"},
        {choice_setting("c", "low", {"low", "high"}), std::string("high"), ""},
        {choice_setting("c", "low", {"low", "high"}), std::int64_t{1}, "not a string"},
        {bool_setting("b", true), std::string("true"), "not a boolean"},
        {bool_setting("b", true), std::int64_t{1}, "not a boolean"},
        {bool_setting("b", true), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(vlm::scripting::check_setting(c.setting, c.value), c.error);
    }
    // A type value outside the enum must be handled without relying on the other fields. The
    // default comes out as false even though default_bool is true here.
    ModSetting unknown = bool_setting("u", true);
    unknown.type = static_cast<SettingType>(9);
    EXPECT_EQ(vlm::scripting::check_setting(unknown, true), "unknown type");
    EXPECT_EQ(vlm::scripting::setting_default(unknown), SettingValue(false));
}

TEST(ModInfo, PlayerValuesThatFitReplaceTheDefaults) {
    vlm::test::LogCapture capture;
    vlm::mods::ModManifest manifest;
    manifest.id = "rail_tax";
    manifest.version = {2, 1, 0, "beta.1"};
    manifest.api = vlm::mods::ApiVersion{1, 0};
    manifest.settings = {int_setting("rate", 5, 1, 10), bool_setting("loud", true),
                         choice_setting("mode", "low", {"low", "high"}), int_setting("twice", 0, 0, 3)};
    // The list mixes the cases on purpose: an id the manifest lacks, two values that fit, two that
    // do not, and "twice" given once with 2 (inside [0, 3]) and once with 9 (outside).
    const vlm::scripting::SettingValues player = {
        {"unknown", std::int64_t{1}},  {"twice", std::int64_t{2}},    {"rate", std::int64_t{12}},
        {"loud", std::string("true")}, {"mode", std::string("high")}, {"twice", std::int64_t{9}},
    };
    // The counter shows that building the info does not run the lookup: after the test's single
    // call further down it must be exactly 1.
    int script_calls = 0;
    auto info = vlm::scripting::make_mod_info(
        manifest,
        [&](std::string_view) -> std::optional<std::string> {
            ++script_calls;
            return "x";
        },
        {}, player);
    EXPECT_EQ(info.id, "rail_tax");
    EXPECT_EQ(info.version, "2.1.0-beta.1");
    ASSERT_TRUE(info.api_version);
    EXPECT_EQ(*info.api_version, (vlm::mods::ApiVersion{1, 0}));
    ASSERT_TRUE(info.script_lookup);
    EXPECT_EQ(info.script_lookup("a"), "x");
    EXPECT_EQ(script_calls, 1);
    // The empty function passed for the texts must stay empty, so that callers can test for it
    // before calling.
    EXPECT_FALSE(info.text_lookup);
    // The result has one entry per declared setting, in manifest order, whatever order the
    // player's list had. "unknown" is left out.
    const vlm::scripting::SettingValues expected = {
        {"rate", std::int64_t{5}},
        {"loud", true},
        {"mode", std::string("high")},
        {"twice", std::int64_t{2}}, // a later value that does not fit leaves the earlier one
    };
    EXPECT_EQ(info.settings, expected);
    const auto warnings = capture.lines_with("; the default is used");
    // The three refused values are rate 12, loud "true" and twice 9. Their order is the same in
    // the manifest and in the player's list, so these checks do not tell which of the two the code
    // walks.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("WARN  [mods] "), std::string::npos) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("): mod 'rail_tax' setting 'rate': 12 outside [1, 10]; the default is used"))
        << warnings[0];
    EXPECT_NE(warnings[1].find("setting 'loud': not a boolean;"), std::string::npos);
    EXPECT_NE(warnings[2].find("setting 'twice': 9 outside [0, 3];"), std::string::npos);
    // An undeclared id is dropped silently: no captured line may mention it.
    EXPECT_TRUE(capture.lines_with("unknown").empty());

    EXPECT_EQ(vlm::scripting::ModInfo{}.version, "0.0.0");
}

TEST(ApiRegistry, RowsAndLookup) {
    const auto rows = vlm::scripting::api_registry();
    // 46 is the sum of the kinds counted below: 33 functions, 6 values and 7 hooks.
    ASSERT_EQ(rows.size(), 46u);
    std::set<std::string_view> names;
    std::map<vlm::scripting::ApiEntryKind, int> kinds;
    for (const auto& row : rows) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(row.since, 0);
        EXPECT_FALSE(row.usage.empty() || row.description.empty()) << row.name;
        // The prefix and the kind must agree in both directions: a hook never starts with "vlm.",
        // and anything else does.
        EXPECT_EQ(row.kind == vlm::scripting::ApiEntryKind::hook, !row.name.starts_with("vlm.")) << row.name;
        ++kinds[row.kind];
        // Compares addresses, not contents. The registry must therefore hand out a view of lasting
        // storage; returning a fresh container per call would fail here even with equal rows.
        EXPECT_EQ(vlm::scripting::find_api_entry(row.name), &row);
    }
    EXPECT_EQ(kinds[vlm::scripting::ApiEntryKind::function], 33);
    EXPECT_EQ(kinds[vlm::scripting::ApiEntryKind::value], 6);
    EXPECT_EQ(kinds[vlm::scripting::ApiEntryKind::hook], 7);
    // The placeholder is a literal row name, angle brackets included. Lookup is by exact text, so
    // a concrete command such as "vlm.commands.bank_open" finds nothing, nor does a different case
    // or a trailing space.
    EXPECT_NE(vlm::scripting::find_api_entry("vlm.commands.<name>"), nullptr);
    for (const std::string_view missing : {"vlm.commands.bank_open", "", "vlm.commands", "VLM.ON", "vlm.on "})
        EXPECT_EQ(vlm::scripting::find_api_entry(missing), nullptr) << missing;
    using vlm::scripting::Contexts;
    EXPECT_EQ(vlm::scripting::contexts_text(Contexts::both), "sim, ui");
    EXPECT_EQ(vlm::scripting::contexts_text(Contexts::sim), "sim");
    EXPECT_EQ(vlm::scripting::contexts_text(Contexts::ui), "ui");
    EXPECT_EQ(vlm::scripting::contexts_text(static_cast<Contexts>(0)), "ui");
}

// EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value. The call
// below needs its full qualification: unqualified, it would pick this function and recurse without
// end.
std::vector<std::string> lines_of(const std::string& text) {
    EXPECT_TRUE(text.ends_with('\n')) << "the text ends without a line end";
    return vlm::test::lines_of(text);
}

// Counts each bar in the line, including one inside a cell, so an unescaped bar in a description
// shows up as a column mismatch. "| `bank_open` | - |" gives 3.
int separators(const std::string& line) {
    return static_cast<int>(std::count(line.begin(), line.end(), '|'));
}

TEST(ApiReference, MarkdownSections) {
    const std::string markdown = vlm::scripting::write_api_markdown();
    ASSERT_TRUE(markdown.starts_with("# Lua API reference\n\n<!-- Generated by `velmora-cli mod api --markdown`"));
    EXPECT_NE(markdown.find("Lua API **1.0** (`vlm.API_MAJOR` = 1, `vlm.API_REVISION` = 0)"), std::string::npos);
    EXPECT_NE(markdown.find("(`\"api\": \"1.0\"`)"), std::string::npos);
    // The rows of each table, by the heading above it; every row keeps its header's columns.
    std::map<std::string, std::vector<std::string>> rows;
    std::string heading;
    // Zero means that no table header has been seen since the last heading. The first line
    // starting with "| " then sets the count, and later lines starting with "| `" are checked
    // against it as data rows.
    int columns = 0;
    for (const auto& line : lines_of(markdown)) {
        if (line.starts_with("#")) {
            heading = line;
            columns = 0;
        } else if (line.starts_with("| ") && columns == 0) {
            columns = separators(line);
        } else if (line.starts_with("| `")) {
            EXPECT_EQ(separators(line), columns) << line;
            rows[heading].push_back(line);
        }
    }
    // 39 is the registry's 33 functions plus 6 values; its 7 hooks have the lifecycle table to
    // themselves.
    EXPECT_EQ(rows["## Functions and values"].size(), 39u);
    EXPECT_EQ(rows["## Player commands (ui context)"].size(), 45u);
    // The row count is held against the live command list as well as the literal, so a command
    // missing from the reference fails even if the number was updated.
    EXPECT_EQ(rows["## Player commands (ui context)"].size(), vlm::sim::cmd::player_commands().size());
    EXPECT_EQ(rows["### Filters (sim, `vlm.filter(hook, function(value, ctx) ... end)`)"].size(), 14u);
    EXPECT_EQ(rows["### Events (sim, `vlm.on(hook, function(ev) ... end)`)"].size(), 27u);
    EXPECT_EQ(rows["### Lifecycle and ui hooks (`vlm.on`)"].size(), 7u);
    // operator[] above inserts a missing heading, so a renamed one shows up twice: as a size of 0
    // and as an extra entry here.
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(markdown.find("mod.event"), std::string::npos);

    // Searched as substrings: entries ending in a line break pin the row to its end, the others
    // leave the rest of the row open.
    for (const std::string_view line : {
             "| `vlm.on` | sim, ui | 1.0 | `vlm.on(hook, fn)` | Registers an event handler `fn(ev)` (sim hooks, "
             "`game.*`, mod events `<mod_id>.<name>`; ui: `ui.*`). Only while the main script runs. |\n",
             "| `vlm.storage` | sim | 1.0 | `vlm.storage -> table` |",
             "| `bank_open` | - |\n",
             "| `loan_take` | `amount` (0), `term` (1) |\n",
             "| `vehicle_buy` | `slot` (0), `model` (0), `cars` (2) |\n",
             "| `economy.bank.open` | `day_type`, `office_hours`, `refusal` | boolean |\n",
             "| `news.fire` | `news` | integer 0..149 |\n",
             "| `economy.tax.due` | `liabilities`, `loans` | integer -2147483648..2147483647 |\n",
             "| `market.weekly` | - |\n",
             "| `vehicle.arrived` | `slot`, `station`, `unloaded`, `revenue` |\n",
             "| `game.migrate` | sim | `fn(ctx, from_version, storage) -> storage` | Loading a save",
             "| `ui.message_shown` | ui | `fn(ev)` | A message box was shown: `ev.name` (file), `ev.id` (text id). |\n",
         })
        EXPECT_NE(markdown.find(line), std::string::npos) << line;
    EXPECT_TRUE(markdown.ends_with("\n## Deprecated names\n\nNone in this API version. A deprecated name keeps working "
                                   "for mods that declare an older revision; each mod gets one warning per name and "
                                   "session.\n"));
}

TEST(ApiReference, Listing) {
    const auto lines = lines_of(vlm::scripting::write_api_listing());
    ASSERT_EQ(lines.size(), 1u + 87);
    EXPECT_EQ(lines[0], "# Lua API 1.0");
    // Names and contexts are padded to fixed columns, so these comparisons cover the spacing too.
    EXPECT_EQ(lines[1], "vlm.API_MAJOR                sim, ui  vlm.API_MAJOR -> integer");
    EXPECT_EQ(lines[4], "vlm.filter                   sim      vlm.filter(hook, fn)");
    EXPECT_EQ(lines[46], "ui.message_shown             ui       fn(ev)");
    // The hooks in catalogue order, filters and events mixed.
    EXPECT_EQ(lines[47], "time.hour                    sim      event (`year`, `month`, `day`, `hour`)");
    EXPECT_EQ(lines[53], "economy.tax.due              sim      filter (`liabilities`, `loans`)");
    EXPECT_EQ(lines[86], "news.fired                   sim      event (`news`)");
    EXPECT_EQ(lines[87], "construction.price           sim      filter (`tool`, `cells`, `level`, `remove`)");
    int markets = 0;
    for (const auto& line : lines) {
        EXPECT_FALSE(line.starts_with("mod.event")) << line;
        // The comparison adds 0 or 1, so the check after the loop demands exactly one such line. A
        // hook without fields prints "-" between the brackets.
        markets += line == "market.weekly                sim      event (-)";
    }
    EXPECT_EQ(markets, 1);
}

} // namespace
