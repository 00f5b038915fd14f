#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/month_chart.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/ui/canvas.hpp>

#include "log_capture.hpp"

namespace chart = vlm::app::chart;

namespace {

std::vector<std::string> label_texts(const std::vector<chart::Call>& calls) {
    std::vector<std::string> texts;
    for (const auto& call : calls)
        if (call.is_text) texts.push_back(call.text);
    return texts;
}

std::vector<chart::Call> bars(const std::vector<chart::Call>& calls) {
    std::vector<chart::Call> out;
    for (const auto& call : calls)
        if (!call.is_text && call.shape == 1) out.push_back(call);
    return out;
}

} // namespace

TEST(MonthChart, ScalesPickTheFirstStepThatFits) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t id;
        std::vector<std::int32_t> values;
        chart::Scale want;
    };
    // clang-format off
    const Case cases[] = {
        {0,  {},                       {1, 1, 0}},
        {1,  {150, 20, 0, 7},          {10, 1, 0}},
        {1,  {3, -1, 5},               {1, 1, 5}},
        {0,  {-1},                     {2, 2, 0}},   // four rows: no room for a zero line
        {12, {500, 10},                {20, 2, 0}},
        {12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9999}, {1, 1, 0}}, // past the months
        {2,  {hi, lo},                 {200000000, 2, 10}},
        {0,  {hi},                     {1000000000, 1, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto series = chart::find_series(c.id);
        ASSERT_TRUE(series);
        EXPECT_EQ(chart::chart_scale(c.values, *series), c.want) << "series " << c.id;
    }
}

TEST(MonthChart, AScaleThatCannotFitKeepsTheBarsInside) {
    // Four rows leave no room for a zero line, and no 32-bit step makes -2^31 vanish.
    const vlm::test::LogCapture log;
    const std::vector<std::int32_t> values{std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()};
    EXPECT_EQ(chart::chart_scale(values, *chart::find_series(0)), (chart::Scale{2000000000, 2, 5}));
    EXPECT_EQ(log.lines_with("chart scale: no step fits").size(), 1u);
    for (const auto& bar : bars(chart::chart_calls(0, 10, 0, values))) {
        EXPECT_TRUE(bar.y0 >= 10 && bar.y0 <= 26 && bar.y1 >= 10 && bar.y1 <= 26) << bar.y0 << " " << bar.y1;
    }
}

TEST(MonthChart, BarsAndLabelsFollowTheScale) {
    // All zero: flat bars on the bottom line and one label.
    auto calls = chart::chart_calls(100, 50, 0, {});
    EXPECT_EQ(label_texts(calls), (std::vector<std::string>{"00"}));
    const auto flat = bars(calls);
    ASSERT_EQ(flat.size(), 12u);
    for (const auto& bar : flat) {
        EXPECT_EQ(bar.y0, 66);
        EXPECT_EQ(bar.y1, 66);
    }
    EXPECT_EQ(flat.front().x0, 100 + 48 - 3); // value 0 stands rightmost
    EXPECT_EQ(flat.back().x1, 100 + 4 - 1);

    // 150 in a 20-row series: step 10, a bar of 15 rows.
    calls = chart::chart_calls(0, 0, 1, std::vector<std::int32_t>{150});
    EXPECT_EQ(label_texts(calls), (std::vector<std::string>{"00", "05", "10", "15", "20"}));
    EXPECT_EQ(bars(calls).front().y1, 80 - 60);

    // One negative value: the zero line five rows up, the bar below it in the second colour.
    calls = chart::chart_calls(0, 0, 1, std::vector<std::int32_t>{-1, 4});
    const auto b = bars(calls);
    ASSERT_EQ(b.size(), 13u);
    EXPECT_EQ(b[0].y0, 60);
    EXPECT_EQ(b[0].y1, 60);
    EXPECT_EQ(b[1].colour, chart::negative_bar_colour);
    EXPECT_EQ(b[1].y0, 64);
    EXPECT_EQ(b[2].y1, 60 - 16);
    std::vector<std::uint8_t> label_colours;
    for (const auto& call : calls)
        if (call.is_text) label_colours.push_back(call.colour);
    EXPECT_EQ(label_colours.front(), chart::negative_bar_colour);
    EXPECT_EQ(label_colours[1], chart::bar_colour);

    // Twice a power of ten: labels count in tens of the step.
    calls = chart::chart_calls(0, 0, 12, std::vector<std::int32_t>{500});
    EXPECT_EQ(label_texts(calls), (std::vector<std::string>{"00", "01", "02", "03", "04", "05", "06", "07"}));
}

TEST(MonthChart, GridAndBackdropFollowTheSeries) {
    const auto back = chart::backdrop_calls(40, 30, 12);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], (chart::Call{0, 30, 27, 40 + 52, 30 + 140 + 3, chart::backdrop_colour, 2, {}}));
    EXPECT_EQ(chart::backdrop_calls(40, 30, 8)[0].x0, 40);

    // Series 11 (the stock list's scroll bar): no groups, 4 column lines and 19 row lines of colour 11.
    auto grid = chart::grid_calls(0, 0, 11, 0);
    EXPECT_EQ(grid.size(), 4u + 19u);
    for (const auto& call : grid)
        EXPECT_EQ(call.colour, chart::grid_colour);
    // Series 0 groups by six: inner column lines, five row lines, then the group lines 0, 6, 12.
    grid = chart::grid_calls(0, 0, 0, 0);
    ASSERT_EQ(grid.size(), 10u + 5u + 3u);
    EXPECT_EQ(grid[10].colour, chart::group_colour); // row 0
    EXPECT_EQ(grid[11].colour, chart::grid_colour);
    EXPECT_EQ(grid.back(), (chart::Call{0, 48, 0, 48, 16, chart::group_colour, 0, {}}));
}

TEST(MonthChart, UnknownSeriesDrawNothingAndSaySo) {
    const vlm::test::LogCapture log;
    for (const std::int32_t id : {14, -1}) {
        EXPECT_FALSE(chart::find_series(id));
        EXPECT_TRUE(chart::backdrop_calls(1, 2, id).empty());
        EXPECT_TRUE(chart::grid_calls(1, 2, id, 0).empty());
        EXPECT_TRUE(chart::chart_calls(1, 2, id, {}).empty());
    }
    EXPECT_EQ(log.lines_with("chart: unknown series 14 at 1,2").size(), 1u);
    EXPECT_EQ(log.lines_with("chart grid: unknown series -1 at 1,2").size(), 1u);

    vlm::render::Framebuffer8 frame({64, 64});
    vlm::ui::Canvas canvas(frame);
    const std::vector<std::uint8_t> before(frame.pixels().begin(), frame.pixels().end());
    const auto pixels = [&] { return std::vector<std::uint8_t>(frame.pixels().begin(), frame.pixels().end()); };
    chart::redraw_chart(canvas, nullptr, 4, 4, 14, {});
    EXPECT_EQ(log.lines_with("series 14 at 4,4").size(), 3u);
    EXPECT_EQ(pixels(), before);

    // A known series paints its backdrop and grid even without a font.
    chart::redraw_chart(canvas, nullptr, 16, 4, 8, std::vector<std::int32_t>{3, 2, 1});
    EXPECT_EQ(frame.at({16, 5}), chart::grid_colour);
    EXPECT_EQ(frame.at({17, 5}), chart::backdrop_colour);
    EXPECT_NE(pixels(), before);
}
