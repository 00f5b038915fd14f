// Seeded random play on the generated game folder, through the window's input road: at moments the
// seed draws, the screen a player sees is what a whole redraw of the map screen draws. One case per
// screen, language and start, so that the test runner spreads them.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cstdio>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "game_app_fixture.hpp"
#include "random_play.hpp"

namespace vlm {
namespace {

using test::PlayConfig;

/// The canvas each window shows.
render::Size canvas_of(const PlayConfig& config) {
    if (config.classic) return {640, 480};
    if (config.window.width == 1920) return {960, 540};
    if (config.window.width == 2560) return {1280, 960};
    return config.window;
}

class RandomPlay : public test::GameAppOverGeneratedData, public ::testing::WithParamInterface<PlayConfig> {
protected:
    /// The generated folder with the left column's pictures of the open submenus and of the
    /// project tab, which it lacks: without them an open submenu leaves the column as it was.
    static void SetUpTestSuite() {
        set_up_folder([](const std::filesystem::path& files) {
            test::add_left_column_pictures(files);
            test::size_tool_windows(files);
        });
    }
    /// A fresh game application for each play, with a user folder of its own.
    test::AppMaker maker() {
        return [this](const app::Settings& settings) {
            users_.push_back(std::make_unique<test::TempDir>());
            const std::filesystem::path user = users_.back()->path();
            return make_app_in(user, std::make_shared<const app::GameMods>(user / "mods", "de", app::ModChoices{}),
                               settings);
        };
    }
    /// Plays the seed; a difference fails with the seed, the screen and its steps shortened.
    void play_seed(std::uint64_t seed, int actions) {
        const PlayConfig& config = GetParam();
        int compared = 0;
        std::optional<test::PlayFailure> failure = test::random_play(maker(), config, seed, actions, &compared);
        if (!failure) {
            EXPECT_GT(compared, actions / 60) << "seed " << seed << ": hardly a comparison was drawn";
            return;
        }
        const std::size_t played = failure->steps.size();
        if (!failure->steps.empty()) *failure = test::shorten(maker(), config, *failure, std::chrono::seconds(60));
        ADD_FAILURE() << fmt::format("seed {} on {}: {}\n{} step(s), shortened from {}:\n{}", seed, config.name,
                                     failure->difference, failure->steps.size(), played, test::listing(failure->steps));
    }
    /// Replays fixed steps that once differed, ending with a comparison.
    void play_steps(const PlayConfig& config, const std::string& lines) {
        std::vector<test::PlayStep> steps;
        std::size_t from = 0;
        while (from < lines.size()) {
            const std::size_t end = lines.find('\n', from);
            const std::string line = lines.substr(from, end - from);
            from = end == std::string::npos ? lines.size() : end + 1;
            if (!line.empty()) steps.push_back({line + "\n"});
        }
        steps.push_back({});
        const std::optional<test::PlayFailure> failure = test::replay(maker(), config, steps);
        EXPECT_FALSE(failure) << config.name << ": " << failure->difference << "\n" << test::listing(failure->steps);
    }

private:
    std::vector<std::unique_ptr<test::TempDir>> users_;
};

TEST_P(RandomPlay, TheScreenIsAsAWholeRedrawDrawsIt) {
    if (GetParam().open_difference) GTEST_SKIP() << GetParam().open_difference;
    {
        test::RandomPlaySession probe(maker(), GetParam());
        ASSERT_EQ(probe.start(), "");
        ASSERT_EQ(probe.window->canvas(), canvas_of(GetParam()));
    }
    play_seed(1, 300);
}

// Seeds that once differed, shortened. In Classic: the main panel's scroll speed left standing
// when its dual view button opened the second view, whose panel shows the speed the keys scroll
// then, and missing when the button closed it again. Everywhere: the satellite bar's thumb a pixel
// off after the stage button narrowed the panel, when the bar's odd step put the thumb against the
// bar's right end. Elsewhere: the quick note of F9 without a quick save, the project submenu's
// strip over the map, the quick save's note over the second panel that the main panel's dual view
// button opens on the 1280 x 960 canvas, and that panel where the note went.
TEST_P(RandomPlay, WhatOnceDifferedIsAsAWholeRedrawDrawsIt) {
    if (GetParam().classic) {
        // The main panel's buttons that open the second view and close it.
        const std::string dual_button = R"({"do":"move","x":625,"y":375}
{"do":"click","x":625,"y":375,"button":"left"}
)";
        play_steps(GetParam(), dual_button);
        play_steps(GetParam(), dual_button + R"({"do":"move","x":625,"y":393}
{"do":"click","x":625,"y":393,"button":"left"})");
        // A click far right on the satellite's bar, then the stage button that narrows the panel
        // to its first stage, whose bar takes the thumb against its right end.
        play_steps(GetParam(), R"({"do":"drag","x":544,"y":149,"to_x":307,"to_y":186,"button":"left","steps":1}
{"do":"move","x":489,"y":88}
{"do":"click","x":489,"y":88,"button":"left"})");
        return;
    }
    // The same with the bar's thumb dragged along, on every canvas.
    const std::int32_t right = canvas_of(GetParam()).width;
    play_steps(GetParam(),
               fmt::format(R"({{"do":"drag","x":{0},"y":147,"to_x":{1},"to_y":200,"button":"left","steps":4}}
{{"do":"move","x":{2},"y":88}}
{{"do":"click","x":{2},"y":88,"button":"left"}})",
                           right - 68, right - 98, right - 151));
    play_steps(GetParam(), R"({"do":"key","name":"f9"})");
    play_steps(GetParam(), R"({"do":"move","x":8,"y":392}
{"do":"click","x":8,"y":392,"button":"left"})");
    play_steps(GetParam(), R"({"do":"move","x":1265,"y":375}
{"do":"click","x":1265,"y":375,"button":"left"}
{"do":"key","name":"f5"}
{"do":"frames","n":2})");
    play_steps(GetParam(), R"({"do":"move","x":1265,"y":375}
{"do":"click","x":1265,"y":375,"button":"left"}
{"do":"key","name":"f5"}
{"do":"speed","value":80}
{"do":"wait_days","n":1})");
}

// With the second view open the main view is the rectangle right of the second view's panel: the
// wheel over that panel's background, where no button lies, turns neither view.
TEST_P(RandomPlay, TheWheelOverTheSecondPanelLeavesBothViews) {
    if (GetParam().classic || GetParam().loaded) GTEST_SKIP() << "one start per window is enough";
    test::RandomPlaySession session(maker(), GetParam());
    ASSERT_EQ(session.start(), "");
    app::GameApp& game = *session.game;
    const render::Size canvas = session.window->canvas();
    // The main panel's button that opens the second view.
    const std::string dual = fmt::format(R"({{"do":"move","x":{0},"y":375}}
{{"do":"click","x":{0},"y":375,"button":"left"}}
)",
                                         canvas.width - 15);
    ASSERT_EQ(session.window->run(dual), "");
    ASSERT_TRUE(game.dual_view);
    const render::Rect panel = game.panel_column_rect(1);
    const app::HitListRefs lists = game.hit_list();
    std::optional<render::Point> background;
    for (std::int32_t y = panel.y; y < game.extension().bottom_bar.y && !background; ++y)
        for (std::int32_t x = panel.x; x < panel.x + panel.width && !background; ++x)
            if (!ui::find_hit(lists, {x, y}, {}).found) background = render::Point{x, y};
    ASSERT_TRUE(background) << "the second panel has no background without a button";
    const app::MapViewRecord main = game.views[0], second = game.views[1];
    const render::Camera camera = game.main_camera;
    for (const int dy : {-1})
        ASSERT_EQ(session.window->run(fmt::format(R"({{"do":"move","x":{0},"y":{1}}}
{{"do":"wheel","x":{0},"y":{1},"dy":{2}}}
{{"do":"frames","n":2}}
)",
                                                  background->x, background->y, dy)),
                  "");
    EXPECT_EQ(game.views[0], main) << "at " << background->x << ", " << background->y;
    EXPECT_EQ(game.views[1], second);
    EXPECT_EQ(game.main_camera, camera);
    // The screen is still as a whole redraw draws it.
    EXPECT_EQ(session.play({}), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, RandomPlay, ::testing::ValuesIn(test::play_configs),
                         [](const ::testing::TestParamInfo<PlayConfig>& param) { return param.param.name; });

} // namespace
} // namespace vlm
