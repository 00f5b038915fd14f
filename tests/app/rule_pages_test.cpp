/*
 * Checks the texts, rows and edits of a rule page, plus the legend that describes them. Tests
 * drive a page through a fixture that owns the options, profile and extras the page writes to,
 * then read those objects back to see what an action did. Rows are a snapshot: switching something
 * on can add number rows, so they are fetched again after each change that matters. A legend is
 * built from a page, such a snapshot, a row index and a line limit, with -1 for no row. Later
 * tests cover pages of a running game, where locks and disabled rows must hold changes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <vlm/app/rule_legend.hpp>
#include <vlm/app/rule_page.hpp>

namespace {

using vlm::app::FixesProfile;
using vlm::app::Language;
using vlm::app::RuleMode;
using vlm::app::RulePage;
using vlm::app::RuleRow;
using vlm::app::RuleRowKind;
using vlm::app::split_lines;
using vlm::sim::RuleOptions;

// count_if returns a signed difference type; the return type turns it into size_t, so callers can
// compare with literals such as 8u without mixing signs.
std::size_t count_kind(const std::vector<RuleRow>& rows, RuleRowKind kind) {
    return std::count_if(rows.begin(), rows.end(), [&](const RuleRow& row) { return row.kind == kind; });
}

// The first match wins and a missing key gives -1. The result is an int because rule_legend takes
// the same index form, -1 included. Callers that index the rows directly need the key to be
// present.
int row_of(const std::vector<RuleRow>& rows, std::string_view key) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == key) return static_cast<int>(i);
    return -1;
}

// A page over its own working copy, as the owner hands one outside a running game.
struct PageFixture {
    // Declared before the page because members are initialised in declaration order and the page
    // is built over these objects. Its edits show up here, which is how the tests observe them.
    RuleOptions rules;
    // Starts as custom, so a later all or none can only have come from the page.
    FixesProfile profile = FixesProfile::custom;
    vlm::app::ModernOptions extras;
    RulePage page;
    // A running game gets a null profile, and with_extras = false gets null extras, so one
    // constructor covers each kind of owner the tests need.
    explicit PageFixture(RuleMode mode, bool in_game = false, bool with_extras = true)
        : page(rules, Language::en, in_game, mode, in_game ? nullptr : &profile, with_extras ? &extras : nullptr) {}
    void activate(std::string_view key) {
        // Built anew on each call, since an earlier activation may have inserted or removed number
        // rows and moved every index after them.
        const auto rows = page.rows();
        const int index = row_of(rows, key);
        // A fatal assertion returns from this helper only, and the calling test goes on. It keeps
        // a missing key from becoming rows[-1].
        ASSERT_GE(index, 0) << key;
        page.activate(rows[index]);
    }
    // Sends one key per character and ignores the results, so a refused character shows only in
    // what ends up typed. The plain cast is enough for the ASCII digits used here.
    void type(std::string_view text) {
        for (char c : text)
            page.key(static_cast<char16_t>(c));
    }
};

TEST(RuleTexts, EveryKeyHasLabelsAndDescriptions) {
    std::vector<std::string_view> keys;
    for (const auto& option : vlm::sim::option_infos())
        keys.push_back(option.key);
    keys.push_back("preset.endless");
    for (std::string_view key : vlm::app::rule_extra_keys())
        keys.push_back(key);
    // The total is every option, the one preset and the extras. Adding a rule changes it, and the
    // label table must grow with it: the second count exposes a label left behind without a key,
    // which the loop below would not visit.
    EXPECT_EQ(keys.size(), 86u);
    EXPECT_EQ(vlm::app::rule_label_keys().size(), 86u);
    for (std::string_view key : keys) {
        SCOPED_TRACE(key);
        // Null for keys that are not simulation options; the test further down lets those stop
        // after the label and length checks.
        const vlm::sim::OptionInfo* option = vlm::sim::find_option(key);
        for (const Language language : {Language::de, Language::en}) {
            const std::string label = vlm::app::rule_label(key, language);
            EXPECT_FALSE(label.empty());
            EXPECT_LE(label.size(), 22u);
            const std::string text = vlm::app::rule_description(key, language);
            EXPECT_FALSE(text.empty());
            // Only switches have the two-part description checked below. Numbers, the preset and
            // extras need just a non-empty text.
            if (!option || !option->is_switch()) continue;
            EXPECT_TRUE(text.starts_with("ORIGINAL: ")) << text;
            const bool fix = option->group == vlm::sim::OptionGroup::fix;
            // The second part starts after the first line break. Without a break, find gives npos,
            // npos + 1 wraps to 0 and the whole text is taken; it begins with "ORIGINAL: ", so the
            // prefix checks below fail as wanted.
            const std::string second = text.substr(text.find('\n') + 1);
            // The German tweak prefix is converted to the game's character set first, because its
            // umlaut has other bytes in this source than in the finished rule texts.
            if (fix)
                EXPECT_TRUE(second.starts_with(language == Language::de ? "BEHEBUNG: " : "FIX: ")) << second;
            else
                EXPECT_TRUE(
                    second.starts_with(language == Language::de ? vlm::app::to_game_charset("ÄNDERUNG") : "TWEAK"))
                    << second;
        }
    }
    // An unknown key gives empty texts instead of an error.
    EXPECT_EQ(vlm::app::rule_label("fix.nothing", Language::en), "");
    EXPECT_EQ(vlm::app::rule_description("fix.nothing", Language::en), "");
}

TEST(RuleTexts, SmallHelpers) {
    // The group is the part between the first and second dot, or all that follows "fix." when
    // there is no second dot. Keys outside "fix." have no group.
    EXPECT_EQ(vlm::app::fix_group_of("fix.economy.saturating_cash"), "economy");
    EXPECT_EQ(vlm::app::fix_group_of("fix.ui"), "ui");
    EXPECT_EQ(vlm::app::fix_group_of("tweak.no_tax"), "");
    vlm::app::ModernOptions extras;
    // The result points into the given extras, so writing through it changes that object. The key
    // must match in full: one letter short gives null, and so does a null set.
    EXPECT_EQ(vlm::app::extra_flag(&extras, "extra.build_over"), &extras.build_over);
    EXPECT_EQ(vlm::app::extra_flag(&extras, "extra.build_ove"), nullptr);
    EXPECT_EQ(vlm::app::extra_flag(nullptr, "extra.build_over"), nullptr);
    EXPECT_EQ(vlm::app::lock_reason_text(vlm::sim::OptionLock::over_limit), vlm::app::Text::rule_lock_over_limit);
    // Being over the limit has a reason text, yet no static one, so the two lookups must not be
    // merged.
    EXPECT_EQ(vlm::app::static_lock_text(vlm::sim::OptionLock::over_limit), std::nullopt);
    EXPECT_EQ(vlm::app::lock_reason_text(static_cast<vlm::sim::OptionLock>(9)), std::nullopt);
}

TEST(RulePage, FixesPageListsEveryFixUnderItsGroup) {
    PageFixture fixture(RuleMode::fixes);
    const auto rows = fixture.page.rows();
    EXPECT_EQ(count_kind(rows, RuleRowKind::heading), 8u);
    EXPECT_EQ(count_kind(rows, RuleRowKind::toggle), 47u);
    EXPECT_EQ(rows[0].label, "ECONOMY");
    // Counts the headings passed so far, so group - 1 is the current heading's index in
    // rule_groups(). The first row has to be a heading, or the unsigned 0 - 1 would wrap to a huge
    // index.
    std::size_t group = 0;
    for (const RuleRow& row : rows) {
        if (row.kind == RuleRowKind::heading) {
            ++group;
            continue;
        }
        EXPECT_EQ(vlm::app::fix_group_of(row.key), vlm::app::rule_groups()[group - 1].key) << row.key;
        // Default options have every fix off, and a page outside a running game locks none of
        // them.
        EXPECT_EQ(row.value, "OFF");
        EXPECT_TRUE(row.enabled);
    }
}

TEST(RulePage, TweaksPageSectionsExtrasAndNumbers) {
    PageFixture fixture(RuleMode::tweaks);
    auto rows = fixture.page.rows();
    EXPECT_EQ(count_kind(rows, RuleRowKind::heading), 6u);
    // Number rows are listed only while their switch is on, and by default all these switches are
    // off.
    EXPECT_EQ(count_kind(rows, RuleRowKind::number), 0u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const RuleRow& row) { return row.preset; }), 1);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const RuleRow& row) { return row.extra != nullptr; }), 6);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const RuleRow& row) { return row.option != nullptr; }), 25);

    fixture.activate("tweak.monthly_payment");
    // The earlier list was taken while the switch was off and has no amount row, so it can't be
    // reused here.
    rows = fixture.page.rows();
    const int at = row_of(rows, "tweak.monthly_payment");
    ASSERT_GE(at, 0);
    EXPECT_EQ(rows[at].value, "ON");
    // A number row follows its switch directly and sits one level deeper in the list.
    EXPECT_EQ(rows[at + 1].key, "tweak.monthly_payment.amount");
    EXPECT_EQ(rows[at + 1].kind, RuleRowKind::number);
    EXPECT_EQ(rows[at + 1].level, 2u);

    PageFixture classic(RuleMode::tweaks, false, false);
    rows = classic.page.rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const RuleRow& row) { return row.key.starts_with("extra."); }),
              0);
    // Without extras the headings, the preset and the option switches remain: 6 + 1 + 25 = 32
    // rows.
    EXPECT_EQ(rows.size(), 6u + 1u + 25u);
}

TEST(RulePage, TypedNumbersAreClampedAndCommitted) {
    struct Case {
        std::string_view key, typed;
        // In the option's own unit, which for money is 10 DM. Typing 1234 stores 123 and drops the
        // remainder silently; typing 9 gives 0, which is raised to the minimum 1, shown as 10 DM.
        // The eleven-digit percentage is beyond 32 bits and must still end at 1000 instead of
        // wrapping.
        std::int32_t stored;
        // Empty when the typed value was within range and nothing had to be clamped.
        std::string_view message;
    };
    // clang-format off
    const Case cases[] = {
        {"tweak.higher_loan_limit.percent", "0",    1,   "VALUE KEPT WITHIN 1 % TO 1000 %"},
        {"tweak.higher_loan_limit.percent", "250",  250, ""},
        {"tweak.higher_loan_limit.percent", "99999999999", 1000, "VALUE KEPT WITHIN 1 % TO 1000 %"},
        {"tweak.monthly_payment.amount",    "9",    1,   "VALUE KEPT WITHIN 10 DM TO 1,000,000,000 DM"},
        {"tweak.monthly_payment.amount",    "1234", 123, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::string(c.typed));
        PageFixture fixture(RuleMode::tweaks);
        const auto* option = vlm::sim::find_option(c.key);
        // The parent switch has to go on first, otherwise the number has no row to activate. The
        // second activation then opens the edit.
        fixture.activate(option->parent);
        fixture.activate(c.key);
        // Compared by address: the page and find_option hand out the same option object.
        ASSERT_EQ(fixture.page.editing, option);
        fixture.type(c.typed);
        // During an edit the row shows the raw typed text and a cursor mark. Clamping waits for
        // finish_edit, so even 99999999999 appears in full.
        EXPECT_EQ(fixture.page.rows()[row_of(fixture.page.rows(), c.key)].value, std::string(c.typed) + "_");
        fixture.page.finish_edit();
        EXPECT_EQ(fixture.page.editing, nullptr);
        EXPECT_EQ(vlm::sim::option_number(fixture.rules, *option), c.stored);
        EXPECT_EQ(fixture.page.message, c.message);
        // The clamp message outranks the usual hints and takes the first legend line.
        const auto legend = vlm::app::rule_legend(fixture.page, fixture.page.rows(), -1, 30);
        if (!c.message.empty()) {
            EXPECT_EQ(legend.front(), c.message);
        }
    }
}

TEST(RulePage, EditKeys) {
    PageFixture fixture(RuleMode::tweaks);
    EXPECT_FALSE(fixture.page.key(u'1')); // no edit open
    fixture.activate("tweak.start_capital");
    fixture.activate("tweak.start_capital.amount");
    const auto* option = vlm::sim::find_option("tweak.start_capital.amount");
    // The reference value for both ways out below: cancelling with ten digits typed, and finishing
    // with none.
    const std::int32_t before = vlm::sim::option_number(fixture.rules, *option);
    EXPECT_TRUE(fixture.page.key(8)); // backspace with nothing typed
    // Eleven digits is the most an edit takes; the twelfth is refused and leaves the typed text as
    // it was.
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(fixture.page.key(u'1'));
    EXPECT_FALSE(fixture.page.key(u'1'));
    EXPECT_FALSE(fixture.page.key(u'x'));
    EXPECT_EQ(fixture.page.typed.size(), 11u);
    EXPECT_TRUE(fixture.page.key(8));
    EXPECT_EQ(fixture.page.typed.size(), 10u);
    fixture.page.cancel_edit();
    EXPECT_EQ(vlm::sim::option_number(fixture.rules, *option), before);
    // Enter with nothing typed closes the edit and keeps the value.
    fixture.activate("tweak.start_capital.amount");
    fixture.page.finish_edit();
    EXPECT_EQ(fixture.page.editing, nullptr);
    EXPECT_EQ(vlm::sim::option_number(fixture.rules, *option), before);
}

TEST(RulePage, BottomButtonsAndProfile) {
    PageFixture fixes(RuleMode::fixes);
    fixes.page.all_on();
    EXPECT_EQ(fixes.profile, FixesProfile::all);
    EXPECT_TRUE(fixes.rules.fix_economy_saturating_cash);
    // The first activation switches the option off, the second on again. The profile follows the
    // kind of action and is not worked out again from the option values.
    fixes.activate("fix.economy.saturating_cash");
    fixes.activate("fix.economy.saturating_cash"); // every fix on again, still custom
    EXPECT_EQ(fixes.profile, FixesProfile::custom);
    fixes.page.all_off();
    EXPECT_EQ(fixes.profile, FixesProfile::none);
    EXPECT_FALSE(fixes.rules.fix_construction_junction_records);
    const auto legend = vlm::app::rule_legend(fixes.page, fixes.page.rows(), -1, 30);
    ASSERT_GE(legend.size(), 2u);
    EXPECT_EQ(legend[0], "APPLIES TO THE NEXT NEW GAME");
    EXPECT_EQ(legend[1], "PROFILE: NO FIXES");

    PageFixture tweaks(RuleMode::tweaks);
    tweaks.page.all_on();
    EXPECT_TRUE(tweaks.extras.reserve_buildings && tweaks.extras.auto_connect);
    EXPECT_TRUE(tweaks.rules.endless_game());
    // Written straight into the options to tell the two buttons apart: all_on touches switches
    // only and keeps 500, while all_off puts numbers back to their defaults too.
    tweaks.rules.tweak_higher_loan_limit_percent = 500;
    tweaks.page.all_on();
    EXPECT_EQ(tweaks.rules.tweak_higher_loan_limit_percent, 500); // numbers stay
    tweaks.page.all_off();
    const RuleOptions defaults;
    EXPECT_EQ(tweaks.rules.tweak_higher_loan_limit_percent, defaults.tweak_higher_loan_limit_percent);
    EXPECT_FALSE(tweaks.extras.reserve_buildings || tweaks.extras.build_over);
    EXPECT_FALSE(tweaks.rules.tweak_no_tax);

    PageFixture running(RuleMode::fixes, true);
    // In a running game the button must do nothing, even though the page still has options it
    // could write to.
    running.page.all_on();
    EXPECT_FALSE(running.rules.fix_economy_saturating_cash);
}

TEST(RulePage, PresetShowsOnOnlyWithAllFourGameEnds) {
    PageFixture fixture(RuleMode::tweaks);
    // One of the game-end switches alone is not enough for the preset to read as on.
    fixture.rules.tweak_no_win = true;
    auto rows = fixture.page.rows();
    EXPECT_EQ(rows[row_of(rows, "preset.endless")].value, "OFF");
    fixture.activate("preset.endless");
    // The preset's state comes from the option values themselves, so activating it has to set
    // every switch that endless_game() looks at.
    EXPECT_TRUE(fixture.rules.endless_game());
    rows = fixture.page.rows();
    EXPECT_EQ(rows[row_of(rows, "preset.endless")].value, "ON");

    PageFixture running(RuleMode::tweaks, true);
    rows = running.page.rows();
    // The row stays listed but disabled, so the activation below does find it and the page has to
    // refuse.
    EXPECT_FALSE(rows[row_of(rows, "preset.endless")].enabled);
    running.activate("preset.endless");
    EXPECT_FALSE(running.rules.endless_game());
}

TEST(RulePage, RunningGameLocks) {
    PageFixture running(RuleMode::tweaks, true);
    // Without a lock test exactly the unconditional classes are locked; numbers follow their switch.
    running.rules.tweak_start_capital = true;
    std::vector<std::string_view> locked;
    for (const RuleRow& row : running.page.rows())
        if (row.locked) locked.push_back(row.key);
    // In page order. The amount row is present because its switch was set above, and it takes over
    // that switch's lock.
    EXPECT_EQ(locked, (std::vector<std::string_view>{"tweak.real_time_rng", "tweak.start_capital",
                                                     "tweak.start_capital.amount"}));
    PageFixture fixes(RuleMode::fixes, true);
    // Asked per option: a text means locked for that reason, nullopt means free to change.
    fixes.page.lock_test = [](const vlm::sim::OptionInfo& option) -> std::optional<vlm::app::Text> {
        if (option.key == "fix.construction.super_project_cost") return vlm::app::Text::rule_lock_project;
        return std::nullopt;
    };
    const auto rows = fixes.page.rows();
    const int at = row_of(rows, "fix.construction.super_project_cost");
    EXPECT_TRUE(rows[at].locked);
    EXPECT_FALSE(rows[at].enabled);
    // The row is handed over directly, so the refusal has to come from the page and not from a
    // disabled button.
    fixes.page.activate(rows[at]);
    EXPECT_FALSE(fixes.rules.fix_construction_super_project_cost);
    const auto legend = vlm::app::rule_legend(fixes.page, rows, at, 30);
    ASSERT_GE(legend.size(), 4u);
    EXPECT_EQ(legend[0], "SUPER PROJECT COST");
    // The reason stands between the label and the description and wraps after 61 characters, so
    // the description moves down to the fourth line.
    EXPECT_EQ(legend[1], "LOCKED IN THE RUNNING GAME: A SUPER PROJECT IS PICKED BUT NOT");
    EXPECT_EQ(legend[2], "ACCEPTED: ITS COSTS FOLLOW THE CURRENT RULE.");
    EXPECT_TRUE(legend[3].starts_with("ORIGINAL: ")) << legend[3];
}

TEST(RuleLegend, SplitLines) {
    struct Case {
        std::string_view text;
        std::size_t width;
        // Lines break at spaces and the breaking space is dropped: "ab cd ef gh" has 11
        // characters, over 10, so "gh" moves down. A word longer than the width stays whole, even
        // at width 0. A line break also leaves an empty line after it, which separates paragraphs,
        // and empty text still gives one line.
        std::vector<std::string> lines;
    };
    // clang-format off
    const Case cases[] = {
        {"ab cd ef gh", 10, {"ab cd ef", "gh"}},
        {"abcdefg h",   5,  {"abcdefg", "h"}},
        {"a\nb",        10, {"a", "", "b"}},
        {"a\n",         10, {"a", "", ""}},
        {"",            10, {""}},
        {"ab  cd",      10, {"ab  cd"}},
        {"abcdefghijk", 4,  {"abcdefghijk"}},
        {"a b",         0,  {"a", "b"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
        EXPECT_EQ(split_lines(c.text, c.width), c.lines);
    }
}

TEST(RuleLegend, DescribedRowsAndRoom) {
    PageFixture fixture(RuleMode::tweaks);
    auto rows = fixture.page.rows();
    const int capital = row_of(rows, "tweak.start_capital");
    const auto lines = vlm::app::rule_legend(fixture.page, rows, capital, 40);
    EXPECT_EQ(lines[0], "START CAPITAL - NEW GAME");
    // No row described: the hints, with the new-game badge line.
    const auto hints = vlm::app::rule_legend(fixture.page, rows, 0, 40);
    // Row 0 has no description of its own, so it gets the same hints as index -1.
    EXPECT_EQ(hints[0], "APPLIES TO THE NEXT NEW GAME");
    EXPECT_NE(std::find(hints.begin(), hints.end(), "NEW GAME: ACTS ONLY WHEN A NEW GAME STARTS"), hints.end());
    EXPECT_EQ(hints.back(), "N / B: CHANGE RULE   I: PIN   + / -: SCROLL");
    // Too many lines: cut with "..." on the last kept line.
    const auto cut = vlm::app::rule_legend(fixture.page, rows, -1, 2);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_TRUE(cut[1].ends_with("...")) << cut[1];
    // The dots count toward the width, so the last kept line is shortened where needed to make
    // room.
    EXPECT_LE(cut[1].size(), vlm::app::legend_width);
    // The room covers every description of the page with its lock texts.
    for (const bool tweaks : {false, true})
        for (const bool in_game : {false, true}) {
            // The number of lines reserved for the legend on this kind of page. The limit of 1000
            // below keeps texts from being cut, as a cut legend would pass the comparison without
            // proving anything.
            const std::size_t room = vlm::app::legend_room(tweaks, in_game);
            EXPECT_GT(room, 4u);
            PageFixture page(tweaks ? RuleMode::tweaks : RuleMode::fixes, in_game);
            const auto all = page.page.rows();
            EXPECT_LE(vlm::app::rule_legend(page.page, all, -1, 1000).size(), room) << "the hints";
            for (std::size_t i = 0; i < all.size(); ++i)
                EXPECT_LE(vlm::app::rule_legend(page.page, all, static_cast<int>(i), 1000).size(), room);
        }
}

} // namespace
