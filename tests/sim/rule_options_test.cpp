/*
 * Pins down the rule options from the table to the texts users see. The first tests check the
 * table's layout and the lookups into it. The next ones change a RuleOptions by parsed text or by
 * setter, and expect a refusal to leave it as it was. The last ones cover what is derived from the
 * options: the active list, the lock kinds, the cash limit and the game-end switches.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/rule_options.hpp>

namespace {

using namespace vlm::sim;

// Adding, removing or moving a row means updating the counts and fixed positions here. The totals
// must agree with each other: 72 switches and 7 numbers make the 79 rows.
TEST(RuleOptions, TableShape) {
    const auto rows = option_infos();
    ASSERT_EQ(rows.size(), 79u);
    EXPECT_EQ(rows[0].key, "fix.economy.saturating_cash");
    EXPECT_EQ(rows[46].key, "fix.ui.message_overflow");
    EXPECT_EQ(rows[78].key, "tweak.more_buses");
    // Rows can be found by hash alone, so two keys with the same hash would make one unreachable.
    // A collision or a repeated key leaves the set smaller than 79.
    std::set<std::uint32_t> hashes;
    // Holds the key of the latest switch and is not reset by a number row, so several numbers can
    // follow one switch, as the two amounts of tweak.player_portals do.
    std::string_view parent;
    int fixes = 0, switches = 0, numbers = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key));
        hashes.insert(fnv1a32(row.key));
        // Exactly one of the two references must be set. With both or neither, the two null tests
        // agree and the check fails.
        EXPECT_NE(row.switch_ref == nullptr, row.number_ref == nullptr);
        if (row.is_switch()) {
            parent = row.key;
            ++switches;
            fixes += row.group == OptionGroup::fix;
            EXPECT_TRUE(row.parent.empty());
        } else {
            ++numbers;
            EXPECT_EQ(row.parent, parent); // a number follows its switch
            EXPECT_TRUE(row.key.starts_with(std::string(parent) + "."));
        }
        // Compares addresses, not contents: the lookup must return the table's own row, which also
        // lets a row's index be found by pointer subtraction.
        EXPECT_EQ(find_option(row.key), &row);
    }
    EXPECT_EQ(hashes.size(), 79u);
    EXPECT_EQ(fixes, 47);
    EXPECT_EQ(switches, 72);
    EXPECT_EQ(numbers, 7);
}

TEST(RuleOptions, HashAndLookups) {
    EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
    EXPECT_EQ(fnv1a32("a"), 0xe40c292cu); // the published FNV-1a test vector
    const OptionInfo* no_tax = find_option_by_hash(fnv1a32("tweak.no_tax"));
    ASSERT_NE(no_tax, nullptr);
    EXPECT_EQ(no_tax - option_infos().data(), 48);
    // A hash that belongs to no row must give null, even for a key one suffix away from a real
    // one.
    EXPECT_EQ(find_option_by_hash(fnv1a32("tweak.no_taxes")), nullptr);
    EXPECT_EQ(find_option("TWEAK.NO_TAX"), nullptr);
}

TEST(RuleOptions, Defaults) {
    const RuleOptions options;
    EXPECT_TRUE(active_options_text(options).empty());
    EXPECT_TRUE(is_vanilla(options));
    EXPECT_EQ(options.cash_limit(), 2000000000);
    EXPECT_EQ(option_number(options, *find_option("tweak.start_capital.amount")), 12500000);
    // Asking a row for the wrong kind of value is answered, not refused. A switch that is off
    // reads as the number 0, and a number row reads as an off switch although its amount is
    // 12500000.
    EXPECT_EQ(option_number(options, *find_option("tweak.no_tax")), 0);
    EXPECT_FALSE(option_switch(options, *find_option("tweak.start_capital.amount")));
}

TEST(RuleOptions, ParseOptionValue) {
    struct Case {
        std::string text;
        bool ok;
        std::string error;
    };
    // The key ends at the first '=' and is looked up before the value is read, so "a=b=c"
    // complains about 'a' only. Keys are case-sensitive, while OFF and True pass as values. The
    // two number errors differ by size: 99999999999 fits in 64 bits and is reported as out of
    // range, but 12345678901234567890 does not fit and counts as no whole number. A control byte
    // appears escaped in the message.
    const Case cases[] = {
        {"tweak.no_tax", true, ""},
        {"tweak.no_tax=OFF", true, ""},
        {"tweak.no_tax=True", true, ""},
        {"tweak.no_tax=on", true, ""},
        {"tweak.no_tax=0", true, ""},
        {"tweak.no_tax=2", false, "rule option 'tweak.no_tax': '2' is not on/off"},
        {"tweak.no_tax=", false, "rule option 'tweak.no_tax': '' is not on/off"},
        {"tweak.no_tax=Yes", false, "rule option 'tweak.no_tax': 'Yes' is not on/off"},
        {"tweak.start_capital.amount", false,
         "rule option 'tweak.start_capital.amount' takes a number (1..1000000000)"},
        {"tweak.start_capital.amount=0", false,
         "rule option 'tweak.start_capital.amount' = 0 is outside 1..1000000000"},
        {"tweak.start_capital.amount=-1", false,
         "rule option 'tweak.start_capital.amount' = -1 is outside 1..1000000000"},
        {"tweak.start_capital.amount=1000000000", true, ""},
        {"tweak.start_capital.amount=+5", false,
         "rule option 'tweak.start_capital.amount': '+5' is not a whole number"},
        {"tweak.start_capital.amount= 5", false,
         "rule option 'tweak.start_capital.amount': ' 5' is not a whole number"},
        {"tweak.start_capital.amount=5 ", false,
         "rule option 'tweak.start_capital.amount': '5 ' is not a whole number"},
        {"tweak.start_capital.amount=0x10", false,
         "rule option 'tweak.start_capital.amount': '0x10' is not a whole number"},
        {"tweak.start_capital.amount=-", false, "rule option 'tweak.start_capital.amount': '-' is not a whole number"},
        {"tweak.start_capital.amount=12345678901234567890", false,
         "rule option 'tweak.start_capital.amount': '12345678901234567890' is not a whole number"},
        {"tweak.start_capital.amount=99999999999", false,
         "rule option 'tweak.start_capital.amount' = 99999999999 is outside 1..1000000000"},
        {"tweak.player_portals.amount=0", true, ""},
        {"no.such.option=abc", false, "unknown rule option 'no.such.option'"},
        {"=1", false, "unknown rule option ''"},
        {"", false, "unknown rule option ''"},
        {"a=b=c", false, "unknown rule option 'a'"},
        {"TWEAK.NO_TAX", false, "unknown rule option 'TWEAK.NO_TAX'"},
        {"fix.land.last_row=1\x01", false, "rule option 'fix.land.last_row': '1\\x01' is not on/off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RuleOptions options;
        // Starts the switch as on for the "OFF" and "=0" texts, so that turning it off is a real
        // change and a refused "=0" is compared against a list that is not empty.
        options.tweak_no_tax = c.text.find("OFF") != std::string::npos || c.text.ends_with("=0");
        const RuleOptions before = options;
        // The marker shows that a successful parse does not write to the error string, not even to
        // empty it.
        std::string error = "untouched";
        EXPECT_EQ(parse_option_value(options, c.text, &error), c.ok);
        EXPECT_EQ(error, c.ok ? "untouched" : c.error);
        if (!c.ok) {
            // The list shows a number only while its switch is on, so the amount field itself is
            // checked separately below.
            EXPECT_EQ(active_options_text(options), active_options_text(before));
        }
    }

    // One object is carried through these steps, so each result builds on the last. A bare key
    // turns the switch on, "=OFF" turns it off again, and the accepted amount must survive the
    // refusal that follows.
    RuleOptions options;
    ASSERT_TRUE(parse_option_value(options, "tweak.no_tax"));
    EXPECT_TRUE(options.tweak_no_tax);
    ASSERT_TRUE(parse_option_value(options, "tweak.no_tax=OFF"));
    EXPECT_FALSE(options.tweak_no_tax);
    ASSERT_TRUE(parse_option_value(options, "tweak.start_capital.amount=1000000000"));
    EXPECT_EQ(options.tweak_start_capital_amount, 1000000000);
    // A null error pointer: the refusal has no other effect.
    EXPECT_FALSE(parse_option_value(options, "tweak.start_capital.amount=0", nullptr));
    EXPECT_EQ(options.tweak_start_capital_amount, 1000000000);
}

TEST(RuleOptions, Setters) {
    RuleOptions options;
    std::string error;
    // Each setter refuses a row of the other kind, and the message names the kind the row does
    // take.
    EXPECT_FALSE(set_option_number(options, "tweak.no_tax", 1, &error));
    EXPECT_EQ(error, "rule option 'tweak.no_tax' is a switch (on/off), not a number");
    EXPECT_FALSE(set_option(options, "tweak.higher_loan_limit.percent", true, &error));
    EXPECT_EQ(error, "rule option 'tweak.higher_loan_limit.percent' takes a number (1..1000)");
    // The range test is made in 64 bits: a value that would wrap into the range is refused.
    EXPECT_FALSE(set_option_number(options, "tweak.higher_loan_limit.percent", 4294967396, &error));
    EXPECT_EQ(error, "rule option 'tweak.higher_loan_limit.percent' = 4294967396 is outside 1..1000");
    // 4294967396 is 2^32 + 100, so cut to 32 bits it would become 100, which is in range and also
    // the default. This check alone could not tell the two apart; the refusal and its message
    // above do.
    EXPECT_EQ(options.tweak_higher_loan_limit_percent, 100);
    EXPECT_TRUE(set_option_number(options, "tweak.higher_loan_limit.percent", 1000, &error));
    EXPECT_EQ(options.tweak_higher_loan_limit_percent, 1000);
}

TEST(RuleOptions, ActiveOptionsText) {
    RuleOptions options;
    options.tweak_player_portals_amount = 7; // not listed while its switch is off
    EXPECT_TRUE(active_options_text(options).empty());
    // Drops the 7 set above, so the amounts listed next are the defaults.
    options = {};
    options.tweak_player_portals = true;
    options.fix_economy_saturating_cash = true;
    options.tweak_more_buses = true;
    // The order is the table's, not that of the assignments: the fix comes first although it was
    // set second. A switch that is on brings its numbers along, even when they hold their
    // defaults.
    EXPECT_EQ(active_options_text(options),
              (std::vector<std::string>{"fix.economy.saturating_cash", "tweak.player_portals",
                                        "tweak.player_portals.amount=500000",
                                        "tweak.player_portals.class.amount=250000", "tweak.more_buses"}));
    EXPECT_FALSE(is_vanilla(options));
}

TEST(RuleOptions, LockKindsAndTheirTexts) {
    struct Case {
        std::string_view key;
        OptionLock kind;
    };
    // A number has its own entry in the lock rules: the start capital amount is locked like its
    // switch, while the class amount is free. An unknown key gives none instead of an error.
    const Case cases[] = {
        {"tweak.start_capital", OptionLock::new_game_only},
        {"tweak.start_capital.amount", OptionLock::new_game_only},
        {"tweak.real_time_rng", OptionLock::random_source},
        {"fix.market.stock_base_prices", OptionLock::price_base},
        {"tweak.unlimited_catalogue", OptionLock::catalogue_extended},
        {"fix.construction.super_project_cost", OptionLock::project_planned},
        {"tweak.cash_64bit", OptionLock::money_over_cap},
        {"tweak.free_building_placement", OptionLock::free_placed},
        {"tweak.more_ports", OptionLock::over_limit},
        {"tweak.more_airports", OptionLock::over_limit},
        {"tweak.more_buses", OptionLock::over_limit},
        {"tweak.player_portals.class.amount", OptionLock::none},
        {"tweak.no_tax", OptionLock::none},
        {"no.such.key", OptionLock::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(option_lock_kind(c.key), c.kind);
        EXPECT_EQ(option_applicability_of(c.key), c.kind);
    }
    EXPECT_EQ(option_applicability(OptionLock::none), "yes");
    EXPECT_EQ(option_applicability(OptionLock::new_game_only), "no: acts only when a new game starts");
    // This text begins with "yes" because the condition applies only to turning the option off.
    EXPECT_EQ(option_applicability(OptionLock::over_limit),
              "yes; off only while the game holds no more than the original's count");
    // A raw value with no text of its own gets the plain refusal, without a reason.
    EXPECT_EQ(option_applicability(static_cast<OptionLock>(9)), "no");
}

TEST(RuleOptions, CashLimitAndGameEndTweaks) {
    RuleOptions options;
    // The parameter is returned as it is, even when negative. With the 64-bit switch on it is
    // ignored: -5 is still set when the larger limit comes back.
    options.params.economy_cash_max = -5;
    EXPECT_EQ(options.cash_limit(), -5);
    options.tweak_cash_64bit = true;
    EXPECT_EQ(options.cash_limit(), 999999999999999);
    EXPECT_TRUE(options.saturating_money());
    EXPECT_FALSE(options.endless_game());
    EXPECT_FALSE(options.any_game_end_tweak());

    // The reset matters because the 64-bit switch alone already makes saturating_money() true and
    // would hide the effect of the endless setter.
    options = {};
    options.set_endless_game(true);
    EXPECT_TRUE(options.endless_game() && options.any_game_end_tweak() && options.saturating_money());
    // Clearing one of the switches tells the two queries apart: endless_game() needs the full set,
    // any_game_end_tweak() is content with part of it.
    options.tweak_no_takeover = false;
    EXPECT_FALSE(options.endless_game());
    EXPECT_TRUE(options.any_game_end_tweak());
    // Turning endless off from this partial state must clear the switches that are still on.
    options.set_endless_game(false);
    EXPECT_FALSE(options.any_game_end_tweak() || options.saturating_money());
}

} // namespace
