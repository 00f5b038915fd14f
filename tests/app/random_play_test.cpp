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
#include "picture_file.hpp"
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
            for (const char* name : {"MENUC1B.256", "MENUC3B.256", "MENUC4A.256", "MENUC4B.256"})
                test::write_raw_256(files / name, 160, 120, [name](std::uint32_t x, std::uint32_t y) {
                    return static_cast<std::uint8_t>(
                        (x + 2 * y + 7 * static_cast<std::uint32_t>(name[5] + name[6])) % 90 + 30);
                });
        });
    }
    /// A fresh game application for each play, with a user folder of its own.
    test::AppMaker maker() {
        return [this](const app::Settings& settings) {
            users_.push_back(std::make_unique<test::TempDir>());
            const std::filesystem::path user = users_.back()->path();
            app::GameResources resources;
            resources.data = data_;
            resources.tables = &data_->tables;
            resources.painter = data_->painter.get();
            app::GameRunOptions options;
            options.maps = data_->game_data.maps;
            options.dirs = app::make_user_dirs(user, false);
            std::filesystem::create_directories(options.dirs.saves);
            options.mods = std::make_shared<const app::GameMods>(user / "mods", "de", app::ModChoices{});
            return std::make_unique<app::GameApp>(resources, options, settings);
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
    /// Replays fixed steps that once differed.
    void play_steps(const std::string& lines) {
        std::vector<test::PlayStep> steps;
        std::size_t from = 0;
        while (from < lines.size()) {
            const std::size_t end = lines.find('\n', from);
            const std::string line = lines.substr(from, end - from);
            from = end == std::string::npos ? lines.size() : end + 1;
            if (line == "compare")
                steps.push_back({});
            else if (!line.empty())
                steps.push_back({line + "\n"});
        }
        steps.push_back({});
        const std::optional<test::PlayFailure> failure = test::replay(maker(), GetParam(), steps);
        EXPECT_FALSE(failure) << failure->difference << "\n" << test::listing(failure->steps);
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

INSTANTIATE_TEST_SUITE_P(Screens, RandomPlay, ::testing::ValuesIn(test::play_configs),
                         [](const ::testing::TestParamInfo<PlayConfig>& param) { return param.param.name; });

} // namespace
} // namespace vlm
namespace vlm {
namespace {
class RandomPlayDebug : public RandomPlay {};
TEST_F(RandomPlayDebug, DISABLED_Dump) {
    std::ifstream in(std::getenv("RANDPLAY_STEPS"));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<test::PlayStep> steps;
    std::string line;
    while (std::getline(text, line)) {
        if (line.rfind("--", 0) == 0)
            steps.push_back({});
        else if (!line.empty())
            steps.push_back({line + "\n"});
    }
    const int index = std::atoi(std::getenv("RANDPLAY_CONFIG"));
    if (const char* dump = std::getenv("RANDPLAY_DUMP")) {
        int x0, y0, w, h;
        std::sscanf(dump, "%d,%d,%d,%d", &x0, &y0, &w, &h);
        test::RandomPlaySession s(maker(), test::play_configs[index]);
        ASSERT_EQ(s.start(), "");
        for (std::size_t i = 0; i + 1 < steps.size(); ++i)
            s.play(steps[i]);
        s.play(test::PlayStep{"{\"do\":\"speed\",\"value\":0}\n{\"do\":\"frames\",\"n\":2}\n"});
        const render::Framebuffer8 shown = s.game->framebuffer;
        fmt::print("modal {} open: {}\n", s.game->modal_open(), fmt::join(s.game->window_manager->open_names(), ","));
        for (const auto& r : s.game->window_manager->covered_rects())
            fmt::print("rect {} {} {} {}\n", r.x, r.y, r.width, r.height);
        fmt::print("date {}-{}-{} hour {} speed {}\n", s.game->clock_time().year, s.game->clock_time().month,
                   s.game->clock_time().day, s.game->clock_time().hour, s.game->game_speed);
        s.game->draw_full_map_screen();
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                if (std::getenv("RANDPLAY_CHARS")) {
                    const auto a = shown.at({x, y}), b = s.game->framebuffer.at({x, y});
                    fmt::print("{}", a == b ? (a == 0    ? '.'
                                               : a == 12 ? 'o'
                                                         : '-')
                                            : (a == 0    ? 'N'
                                               : a == 12 ? 'W'
                                                         : 'X'));
                } else
                    fmt::print("{:3}/{:3} ", shown.at({x, y}), s.game->framebuffer.at({x, y}));
            }
            fmt::print("\n");
        }
        return;
    }
    auto failure = test::replay(maker(), test::play_configs[index], steps);
    if (!failure) {
        fmt::print("no difference\n");
        return;
    }
    fmt::print("{}\n", failure->difference);
    if (std::getenv("RANDPLAY_SHORTEN")) {
        auto f = test::shorten(maker(), test::play_configs[index], *failure, std::chrono::seconds(120));
        fmt::print("{}\n{}", f.difference, test::listing(f.steps));
    }
}
} // namespace
} // namespace vlm
