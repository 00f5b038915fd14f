// The rules page as a player keeps it open while the game's window changes its size: the page
// stays the one the player scrolled, fitted to the new canvas.
#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/rule_window.hpp>
#include <vlm/ui/system_menu.hpp>

#include "pointer_play.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

constexpr std::uint16_t tweaks_row = 169;

class RulesPagePlay : public PointerPlayFixture {};

TEST_F(RulesPagePlay, AResizedWindowKeepsThePageWhereItWasScrolled) {
    struct Case {
        render::Size from, to;
    };
    // One case grows the window and the other shrinks it, so both directions of refitting are run.
    const Case cases[] = {{{640, 480}, {1024, 768}}, {{1280, 960}, {800, 600}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} to {}", window_name(c.from), window_name(c.to)));
        // A fatal failure inside a helper only leaves that helper; the wrapper ends the test too,
        // before game is used below.
        ASSERT_NO_FATAL_FAILURE(start(c.from));
        ASSERT_NO_FATAL_FAILURE(click_system_row(tweaks_row));
        ASSERT_TRUE(game->window_host.window);
        ASSERT_EQ(game->window_host.window->name, "rules");
        const app::ModalWindow& page = *game->window_host.window;
        const render::Point middle{page.at.x + page.size.width / 2, page.at.y + page.size.height / 2};
        play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":-3}})", middle.x, middle.y) + "\n");
        // Kept only to compare addresses after the resize: the same object must survive, not a new
        // one with an equal scroll.
        const app::RuleWindow* before = game->rule_window.get();
        const std::int32_t scrolled = game->rule_window->scroll;
        ASSERT_GT(scrolled, 0);

        window->resize(c.to);
        window->frames(3);
        ASSERT_EQ(canvas().width, c.to.width);
        ASSERT_TRUE(game->window_host.window);
        EXPECT_EQ(game->window_host.window->name, "rules");
        EXPECT_EQ(game->rule_window.get(), before);
        // The new size may leave a shorter scroll range, so the old offset is capped: scrolled 90
        // with a new maximum of 60 must give 60, with 200 it stays 90.
        EXPECT_EQ(game->rule_window->scroll, std::min(scrolled, game->rule_window->max_scroll()));
        // Were the new maximum 0, the capped comparison would also accept a page back at its top;
        // this rules that out.
        EXPECT_GT(game->rule_window->scroll, 0);
    }
}

} // namespace
