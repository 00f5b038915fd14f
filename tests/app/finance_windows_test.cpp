#include <string>

#include <gtest/gtest.h>

#include <vlm/app/finance_windows.hpp>

using vlm::app::Language;

TEST(FinanceWindows, DatesInBothLanguages) {
    struct Case {
        Language language;
        int day, month, year;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {Language::de, 1,  5,  3,   "01 MAI J 003"},
        {Language::en, 1,  5,  3,   "Y 003 MAY 01"},
        {Language::de, 31, 12, 100, "31 DEZ J 100"},
        {Language::en, 9,  10, 12,  "Y 012 OCT 09"},
        {Language::de, 1,  0,  1,   "01 ??? J 001"},
        {Language::en, 1,  13, 1,   "Y 001 ??? 01"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(vlm::app::finance_date_text(c.language, c.day, c.month, c.year), c.want);
}
