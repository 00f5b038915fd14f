/*
 * Checks the finance windows' date texts, the fitting of 64-bit figures into 32-bit fields and the
 * choice of report column, each against a table of expected results.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <vlm/app/finance_figures.hpp>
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

TEST(FinanceWindows, FiguresFitTheirFields) {
    // The lowest 64-bit value has no positive counterpart, so a size check that negates it would
    // overflow. Here it takes ten steps of ten, which turn the 1'000'000'000 beside it into 0.
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    // All twelve figures are divided by the same power of ten, dropping the remainder, until the
    // largest fits: 123 becomes 12 because its neighbour needed a step.
    struct Case {
        std::array<std::int64_t, 12> in;
        std::array<std::int32_t, 12> want;
    };
    // clang-format off
    const Case cases[] = {
        {{5, -7},                       {5, -7}},                       // fits: unchanged
        {{5'000'000'000, 123},          {500'000'000, 12}},             // one step of ten
        {{3'000'000'009, -20},          {300'000'000, -2}},
        {{2'147'483'647, -2'147'483'648}, {2'147'483'647, -2'147'483'648}}, // the ends of 32 bits still fit
        {{lo, 1'000'000'000},           {-922'337'203, 0}},             // the 64-bit minimum scales too
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(vlm::app::chart_values(c.in), c.want) << c.in[0];
    // Unlike chart_values, limit32 clamps a lone value to the nearest 32-bit end.
    EXPECT_EQ(vlm::app::limit32(lo), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(vlm::app::limit32(1LL << 40), std::numeric_limits<std::int32_t>::max());
    // In March the head numbers show column 0, in April column 11.
    const unsigned columns[] = {2, 1, 0, 11, 10, 9, 8, 7, 6, 5, 4, 3};
    // Months count from 1 and the column falls by one each month, wrapping from 0 to 11.
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(vlm::app::report_column(month), columns[month - 1]) << month;
}
