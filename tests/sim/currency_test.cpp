/*
 * Checks how a currency number or an edition name is turned into a currency, and which divisor,
 * news cash, parameter overrides and refusal lines follow from it. Unknown numbers fall back to
 * DM, with one warning for the whole process. The first test therefore has to be the first to use
 * a bad number, since later ones pass 9 as well.
 */
#include <string>

#include <gtest/gtest.h>

#include <vlm/sim/currency.hpp>

#include "log_capture.hpp"

namespace {

using namespace vlm::sim;

TEST(Currency, BadValuesFallBackToDmWithOneWarning) {
    {
        const vlm::test::LogCapture log;
        // The first bad value of the process warns, later ones are silent.
        EXPECT_EQ(currency_info(7).currency, Currency::dm);
        EXPECT_EQ(currency_info(-1).currency, Currency::dm);
        EXPECT_EQ(log.lines_with("economy.currency = ").size(), 1u);
        // The line is the latest in the log because the second bad value, -1, added nothing after
        // it.
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("WARN  [sim]"), std::string::npos) << lines.back();
        EXPECT_TRUE(lines.back().ends_with(
            "economy.currency = 7 is not 0 (DM), 1 (dollars), 2 (pounds) or 3 (DM, German floppy); DM is used"))
            << lines.back();
    }
    EXPECT_EQ(currency_info(2).currency, Currency::pounds);
    EXPECT_EQ(currency_info(1).price_divisor, 6u);
    EXPECT_EQ(price_divisor(RuleParams{}), 4u);
    EXPECT_EQ(currency_name(Currency::dm_floppy), "DM (German floppy)");
}

TEST(Currency, EditionsAndNewsCash) {
    // The name must match exactly: other letter case, extra characters or an empty name all give
    // DM.
    EXPECT_EQ(currency_for_edition("us-cd"), Currency::dollars);
    EXPECT_EQ(currency_for_edition("US-CD"), Currency::dm);
    EXPECT_EQ(currency_for_edition("us-cdx"), Currency::dm);
    EXPECT_EQ(currency_for_edition("en-floppy"), Currency::pounds);
    EXPECT_EQ(currency_for_edition("de-floppy"), Currency::dm_floppy);
    EXPECT_EQ(currency_for_edition(""), Currency::dm);

    // Dollar figures use divisor 6 and drop the fraction: -333333 is what -2,000,000 / 6 leaves,
    // and 8333 is what 50,000 / 6 leaves. Currency 9 is worked out as DM.
    EXPECT_EQ(currency_value(1, 3), -333333);
    EXPECT_EQ(currency_value(2, 120), 0);
    EXPECT_EQ(currency_value(0, 6), 0);
    EXPECT_EQ(currency_value(9, 1), -500000);
    EXPECT_EQ(currency_value(3, 121), -125000);
    EXPECT_EQ(currency_value(1, 100), 8333);

    EXPECT_TRUE(currency_overrides(Currency::dm).empty());
    EXPECT_EQ(currency_overrides(Currency::dm_floppy).size(), 1u);
    EXPECT_EQ(currency_overrides(Currency::dollars).size(), 11u);
    EXPECT_EQ(currency_overrides(Currency::pounds)[10].value, 80);
    EXPECT_TRUE(currency_overrides(static_cast<Currency>(4)).empty());
    // Each override must name a parameter that exists, or it could not take effect.
    for (const auto currency : {Currency::dollars, Currency::pounds, Currency::dm_floppy})
        for (const auto& [key, value] : currency_overrides(currency))
            EXPECT_NE(find_param_spec(key), nullptr) << key;
}

TEST(Currency, LearningRefusal) {
    struct Case {
        int currency, scenario;
        std::uint16_t event, line;
    };
    // A line of 0 means no refusal. Only scenario 1 with pounds or the German floppy refuses here,
    // and the line can differ between them: event 0x114 gives 122 for pounds and 121 for the
    // floppy.
    const Case cases[] = {
        {2, 1, 0x114, 122}, {3, 1, 0x114, 121}, {0, 1, 0x98, 0},    {2, 2, 0x98, 0},
        {2, 1, 0x98, 121},  {3, 1, 0xCD, 121},  {2, 1, 0x109, 120}, {2, 1, 0x10A, 0},
        {3, 1, 0x11A, 121}, {2, 1, 0x116, 0},   {1, 1, 0x114, 0},   {9, 1, 0x114, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.currency << " " << c.scenario << " " << c.event);
        EXPECT_EQ(learning_refusal(c.currency, c.scenario, c.event), c.line);
    }
}

} // namespace
