// A page opened at once in a new game, under the intro picture and the greeting that the game's
// start shows: once the click has taken the greeting away, the page is on the screen as it is
// without any message, played through the game program's own frame loop and script.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "pointer_play.hpp"
#include "program_frames.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

using StartMessagesPlay = ProgramFrames;

struct Page {
    const char* name;
    std::uint16_t press; ///< the System menu's row that opens it
};

} // namespace

// With the messages on, the first click goes to the greeting over the intro picture; the run
// without messages moves the pointer to the same place beside the page. Both end on the open
// page: its pixels on the canvas are the same, and so is its place.
TEST_F(StartMessagesPlay, APageOpenedUnderTheStartMessagesShowsOnceTheyClose) {
    for (const Page page : {Page{"rules", 169}, Page{"mods", 170}})
        for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
            for (const app::Language language : {app::Language::de, app::Language::en}) {
                SCOPED_TRACE(fmt::format("{}, {}, {}", page.name, window_name(size),
                                         language == app::Language::de ? "de" : "en"));
                // The greeting and its picture take the game's 640 x 480 screen, which a larger
                // canvas centres; the pointer ends at its bottom right corner, beside every page.
                const std::int32_t x = (size.width - 640) / 2 + 636, y = (size.height - 480) / 2 + 476;
                const auto script = [&](bool messages) {
                    const std::filesystem::path path = user_ / "start.jsonl";
                    write_file(path, fmt::format("{{\"do\":\"frames\",\"n\":5}}\n"
                                                 "{{\"do\":\"press\",\"code\":{}}}\n"
                                                 "{{\"do\":\"frames\",\"n\":5}}\n"
                                                 "{{\"do\":\"{}\",\"x\":{},\"y\":{}}}\n"
                                                 "{{\"do\":\"frames\",\"n\":10}}\n",
                                                 page.press, messages ? "click" : "move", x, y));
                    return path;
                };
                std::string opened[2];
                render::Rect area[2];
                render::Framebuffer8 screen[2];
                for (const bool messages : {false, true}) {
                    const int i = messages ? 1 : 0;
                    run_program(
                        size,
                        [&](app::program::Options& options, app::Settings& settings) {
                            options.new_game = "1";
                            options.frames = 0;
                            options.game_script = script(messages);
                            settings.messages = messages;
                            settings.language = language;
                        },
                        false,
                        [&](app::program::Game& game, platform::Window&, Shown&) {
                            const app::GameApp& app = game.app();
                            EXPECT_FALSE(app.message_open());
                            if (!app.window_host.window) return;
                            opened[i] = app.window_host.window->name;
                            const app::ModalWindow& w = *app.window_host.window;
                            area[i] = {w.at.x, w.at.y, w.size.width, w.size.height};
                            screen[i] = app.framebuffer;
                        });
                }
                ASSERT_EQ(opened[0], page.name);
                ASSERT_EQ(opened[1], page.name) << "the click went to the greeting, not to the page";
                ASSERT_EQ(area[1], area[0]);
                std::size_t differ = 0;
                std::set<std::uint8_t> colours;
                for (std::int32_t py = area[0].y; py < area[0].y + area[0].height; ++py)
                    for (std::int32_t px = area[0].x; px < area[0].x + area[0].width; ++px) {
                        differ += screen[1].at({px, py}) != screen[0].at({px, py}) ? 1 : 0;
                        colours.insert(screen[0].at({px, py}));
                    }
                EXPECT_GT(colours.size(), 2u) << "the page is drawn";
                EXPECT_EQ(differ, 0u) << "the page shows as it does without a message";
            }
}
