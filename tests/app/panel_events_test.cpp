/*
 * Checks two pure mappings with tables of edge values: decode_event_code, which turns a raw event
 * code into a panel event, and the chain that turns a game's standing into a result code. In that
 * chain codes_values reduces year, takeovers and money to small values and packs them with a
 * session and a check digit into a plain number, which codes_result_code scales and shifts.
 * code_equity and online_result_code are checked last, the latter on a context without a game.
 */
#include <climits>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include <vlm/app/panel_events.hpp>
#include <vlm/app/window_context.hpp>

namespace {

using vlm::app::PanelEvent;
using K = vlm::app::PanelEventKind;

TEST(PanelEvents, DecodesTheThreePanels) {
    struct Case {
        // Second-panel codes are mostly the main panel's plus 53, as 200 is 147 + 53, but not
        // throughout: 211 would be the main bar's 158, yet it is the arrow 49, and the second bar
        // answers at 229.
        std::uint16_t code;
        // Codes of a panel whose flag is off decode to nothing, as 207 and 1946 show; main panel
        // codes need neither flag.
        bool second, third;
        // The event holds kind, panel index and a value: the main panel's code for buttons, stages
        // and arrows, a direction of +1 or -1 for steps, and 0 for the satellite map and bar.
        std::optional<PanelEvent> event;
    };
    const std::optional<PanelEvent> none;
    // clang-format off
    const Case cases[] = {
        {154,  false, false, PanelEvent{K::panel_button, 0, 154}},
        {147,  false, false, PanelEvent{K::satellite_stage, 0, 147}},
        {157,  false, false, PanelEvent{K::satellite_map, 0, 0}},
        {158,  false, false, PanelEvent{K::satellite_bar, 0, 0}},
        {49,   false, false, PanelEvent{K::scroll_arrow, 0, 49}},
        {53,   false, false, PanelEvent{K::scroll_arrow, 0, 53}},
        {230,  false, false, PanelEvent{K::scroll_step, 0, +1}},
        {231,  true,  true,  PanelEvent{K::scroll_step, 0, -1}},
        {207,  false, false, none},
        {207,  true,  false, PanelEvent{K::split_step, 1, -1}},
        {208,  true,  false, PanelEvent{K::split_step, 1, +1}},
        {200,  true,  false, PanelEvent{K::satellite_stage, 1, 147}},
        {206,  true,  false, PanelEvent{K::panel_button, 1, 153}},
        {209,  true,  false, PanelEvent{K::panel_button, 1, 156}},
        {211,  true,  false, PanelEvent{K::scroll_arrow, 1, 49}},
        {229,  true,  false, PanelEvent{K::satellite_bar, 1, 0}},
        {233,  true,  false, PanelEvent{K::scroll_step, 1, -1}},
        {1946, true,  true,  PanelEvent{K::split_step, 2, -1}},
        {1946, false, false, none},
        {1947, false, true,  PanelEvent{K::split_step, 2, +1}},
        {2022, false, true,  PanelEvent{K::scroll_step, 2, +1}},
        {1841, false, true,  PanelEvent{K::scroll_arrow, 2, 49}},
        {1949, false, true,  PanelEvent{K::satellite_map, 2, 0}},
        {1992, true,  true,  none},
        {66,   true,  true,  none},
        {100,  true,  true,  none},
        {159,  true,  true,  none},
        {228,  true,  true,  none},
        {0,    true,  true,  none},
        {65535, true, true,  none},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.second << " " << c.third);
        EXPECT_EQ(vlm::app::decode_event_code(c.code, c.second, c.third), c.event);
    }
}

TEST(CodesNumbers, Id) {
    struct Case {
        std::uint32_t number, id;
    };
    // The rows fit the high 16 bits less the low 16 bits, wrapped to 16 bits: 0x0003'0001 gives 3
    // - 1 = 2, and 1 gives 0 - 1 = 65535.
    const Case cases[] = {{0, 0}, {1, 65535}, {65535, 1}, {65536, 1}, {0x0003'0001, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(vlm::app::codes_id(c.number), c.id) << c.number;
}

TEST(CodesNumbers, YearTakeoverAndMoneyValues) {
    struct Case {
        bool game_over;
        // Years up to 20 stand for themselves, then the rows fit steps of ten (31 gives 22, 710
        // gives 89) and, from 711 at 91, steps of fifty; 961 gives 255. A finished game gives 0
        // even then. Takeovers fit 1 + n / 4 with a ceiling of 9, and none gives 0.
        std::uint32_t year, takeovers, net;
        // The net worth at which the money value turns from 1 to 2 depends on the currency:
        // 2'500'000 for 0, 1'666'666 for 1 and 1'000'000 for 2.
        std::uint8_t currency;
        std::uint32_t year_value, takeover_value, money_value;
    };
    // clang-format off
    //   over   year  takeovers net             cur  year  take money
    const Case cases[] = {
        {false, 1,    0,  0,                    0,   1,    0,   1},
        {false, 20,   1,  2'499'999,            0,   20,   1,   1},
        {false, 21,   2,  2'500'000,            0,   21,   1,   2},
        {false, 30,   3,  337'500'000,          0,   21,   1,   90},
        {false, 31,   4,  337'500'001,          0,   22,   2,   91},
        {false, 710,  7,  1'420'000'000,        0,   89,   2,   91},
        {false, 711,  8,  1'420'000'001,        0,   91,   3,   92},
        {false, 760,  31, 1'980'000'000,        0,   91,   8,   99},
        {false, 761,  32, 1'980'000'001,        0,   92,   9,   255},
        {false, 960,  99, 4'000'000'000,        0,   95,   9,   255},
        {false, 961,  0,  1'666'665,            1,   255,  0,   1},
        {false, 999,  0,  1'666'666,            1,   255,  0,   2},
        {true,  500,  0,  999'999,              2,   0,    0,   1},
        {true,  961,  0,  1'000'000,            2,   0,    0,   2},
        {false, 5,    0,  3'750'001,            3,   5,    0,   2},
        {false, 5,    0,  7'500'001,            0,   5,    0,   3},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << " " << c.takeovers << " " << c.net);
        const auto v = vlm::app::codes_values(0, c.game_over, c.year, c.takeovers, c.net, c.currency);
        EXPECT_EQ(v.year, c.year_value);
        EXPECT_EQ(v.takeovers, c.takeover_value);
        EXPECT_EQ(v.money, c.money_value);
    }
}

TEST(CodesNumbers, PacksTheDigitsAndMapsThem) {
    // Session digit from the low byte only; a money value of 255 puts 0 into both money digits.
    const auto v = vlm::app::codes_values(44, false, 31, 4, 3'750'001 * 12, 0);
    EXPECT_EQ(v.session, 4u);
    EXPECT_EQ(v.money, 13u);
    // From the ones upward: year 31 is value 22, so 2 in the ones and 2 in the thousands;
    // takeovers 2 in the tens; money 13 as 1 in the hundreds and 3 in the millions; session 4 in
    // the ten thousands, the check digit above it.
    EXPECT_EQ(v.plain, 2 + 10 * 2 + 100 * 1 + 1'000 * 2 + 10'000 * 4 + 100'000 * v.check + 1'000'000 * 3);
    EXPECT_EQ(vlm::app::codes_result_code(44, false, 31, 4, 3'750'001 * 12, 0),
              v.plain * vlm::app::codes_multiplier + vlm::app::codes_addend);

    const auto rich = vlm::app::codes_values(0, false, 961, 0, 2'000'000'000, 0);
    EXPECT_EQ(rich.money, 255u);
    // Year value 255 splits into 5 and 25, and 25 thousands reach into the session's place, which
    // is 0 here.
    EXPECT_EQ(rich.plain, 5 + 25'000 + 100'000 * rich.check);
    EXPECT_LT(rich.check, 10u);

    // Without a running game the inputs are fixed, and equal inputs give equal codes.
    const std::uint32_t idle = vlm::app::codes_result_code(0, false, 1, 0, 0, 0);
    EXPECT_EQ(idle, vlm::app::codes_result_code(0, false, 1, 0, 0, 0));
    EXPECT_EQ(vlm::app::codes_values(0, false, 1, 0, 0, 0).plain,
              1 + 1'000'000 + 100'000 * vlm::app::codes_values(0, false, 1, 0, 0, 0).check);

    // Every plain number below ten million is shown in eight digits.
    EXPECT_GE(vlm::app::codes_addend, 10'000'000u);
    EXPECT_LE(9'999'999u * vlm::app::codes_multiplier + vlm::app::codes_addend, 99'999'999u);
}

TEST(CodesNumbers, CheckDigitCatchesAChangedValue) {
    const auto base = vlm::app::codes_values(3, false, 40, 5, 10'000'000, 0);
    // The years must lie in different steps: 40 gives 22 and 50 gives 23, whereas two years of one
    // step share a year value.
    const auto other_year = vlm::app::codes_values(3, false, 50, 5, 10'000'000, 0);
    const auto other_session = vlm::app::codes_values(4, false, 40, 5, 10'000'000, 0);
    EXPECT_NE(base.check, other_year.check);
    EXPECT_NE(base.check, other_session.check);
}

} // namespace

TEST(CodesNumbers, EquityIsFormedInSixtyFourBitsBeforeItsFloor) {
    struct Case {
        // Assets are limited to the 32-bit signed range before the subtraction, so 3'000'000'000
        // counts as 2'147'483'647. The difference can still need 33 signed bits, and a negative
        // one becomes 0.
        std::int64_t assets;
        std::int32_t liabilities;
        std::uint32_t equity;
    };
    // clang-format off
    const Case cases[] = {
        {5'000'000,     1'000'000,  4'000'000},
        {1'000,         2'000,      0},
        {INT64_MAX,     INT32_MIN,  4'294'967'295u}, // limited assets less the lowest liabilities
        {INT64_MIN,     INT32_MAX,  0},
        {3'000'000'000, 0,          2'147'483'647u},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(vlm::app::code_equity(c.assets, c.liabilities), c.equity) << c.assets;
    // Overrides nothing, so the base context's own answers must lead to the fixed inputs used when
    // no game runs.
    struct NoGame : vlm::app::WindowContext {
    } ctx;
    EXPECT_EQ(vlm::app::online_result_code(ctx), vlm::app::codes_result_code(0, false, 1, 0, 0, 0));
}
