// The map views' right panels as a player meets them through the pointer: under an open map tool a
// panel that moved answers at its new place, and the windows a panel opens stand against that
// panel and act on its own view, wherever the pointer crossed the map before.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pointer_play.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

/// The second panel's codes are the main panel's moved by this much.
constexpr std::uint16_t second_panel = 53;
constexpr std::uint16_t display_code = 150;
constexpr std::uint16_t overlay_code = 155;

render::Point middle(render::Rect r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

class PanelWindowsPlay : public PointerPlayFixture {
protected:
    /// A new game with the dual view switched on from the main panel's button.
    void start_dual(render::Size size, bool classic) {
        app::Settings settings = first_start();
        settings.modern.classic = classic;
        ASSERT_NO_FATAL_FAILURE(start(size, settings));
        click_on(154);
        ASSERT_TRUE(game->dual_view);
    }
    /// Where the panel's button of `code` stands in the layout as it is now, whatever an open window
    /// polls: the screen's areas made afresh.
    render::Point laid_out_spot(std::uint16_t code) {
        const auto areas = game->current_event_areas();
        app::HitListRefs lists;
        for (const auto& group : areas)
            lists.push_back(&group);
        const auto found = spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = ui::find_hit(lists, p, {});
            return hit.found && hit.id == code;
        });
        EXPECT_TRUE(found) << "no area of code " << code;
        return found.value_or(render::Point{});
    }
    std::optional<render::Point> origin_of(std::string_view name) const {
        for (const app::OpenWindow& open : game->window_manager->stack())
            if (open.entry->name == name) return open.window->origin;
        return std::nullopt;
    }
};

} // namespace

TEST_F(PanelWindowsPlay, APanelThatMovedUnderAToolAnswersAtItsNewPlace) {
    struct Case {
        const char* name;
        bool classic;
        render::Size size;
        std::uint16_t first;  ///< moves the second panel
        std::uint16_t second; ///< clicked where it now stands
        int (*value)(const app::GameApp&);
        int after_first;
        int after_second;
    };
    const auto stage = [](const app::GameApp& g) { return g.views[1].stage; };
    const auto split = [](const app::GameApp& g) { return static_cast<int>(g.classic_split); };
    const Case cases[] = {
        {"second panel's stage", false, {640, 480}, 148 + second_panel, 147 + second_panel, stage, 3, 2},
        {"second panel's stage", false, {1280, 960}, 148 + second_panel, 147 + second_panel, stage, 3, 2},
        {"classic split", true, {640, 480}, 207, 208, split, 320, 352},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} in a {}", c.name, window_name(c.size)));
        ASSERT_NO_FATAL_FAILURE(start_dual(c.size, c.classic));
        if (c.value(*game) == c.after_first) click_on(c.first);
        play(R"({"do":"open_window","name":"tool_rail"})"
             "\n");
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
        play(click_at(laid_out_spot(c.first)));
        ASSERT_EQ(c.value(*game), c.after_first);
        play(click_at(laid_out_spot(c.second)));
        EXPECT_EQ(c.value(*game), c.after_second);
        EXPECT_TRUE(game->window_manager->is_open("tool_rail")) << "the tool stays open";
    }
}

TEST_F(PanelWindowsPlay, APanelsWindowsStandAgainstThatPanel) {
    struct Case {
        render::Size size;
        bool dual;
        int panel;
        std::uint16_t code; ///< the main panel's code
        const char* window;
        int from_panel; ///< the window's width and the 48-pixel side panel
    };
    const Case cases[] = {
        {{640, 480}, false, 0, display_code, "display_mode", 240 + 48},
        {{640, 480}, false, 0, overlay_code, "overlay_menu", 246},
        {{640, 480}, true, 1, display_code, "display_mode", 240 + 48},
        {{640, 480}, true, 1, overlay_code, "overlay_menu", 246},
        {{1024, 768}, false, 0, display_code, "display_mode", 240 + 48},
        {{1024, 768}, false, 0, overlay_code, "overlay_menu", 246},
        {{1024, 768}, true, 1, display_code, "display_mode", 240 + 48},
        {{1024, 768}, true, 1, overlay_code, "overlay_menu", 246},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} of panel {} in a {}", c.window, c.panel, window_name(c.size)));
        if (c.dual) {
            ASSERT_NO_FATAL_FAILURE(start_dual(c.size, false));
        } else {
            ASSERT_NO_FATAL_FAILURE(start(c.size));
        }
        const int right = game->panel_right(c.panel);
        if (c.panel == 0) {
            EXPECT_EQ(right, canvas().width);
        }
        click_on(static_cast<std::uint16_t>(c.code + (c.panel == 1 ? second_panel : 0)));
        const std::optional<render::Point> at = origin_of(c.window);
        ASSERT_TRUE(at);
        // A window wider than the room beside the panel stands at the canvas's left edge.
        EXPECT_EQ(at->x, std::max(0, right - c.from_panel));
    }
}

TEST_F(PanelWindowsPlay, AViewWindowChangesTheViewOfThePanelThatOpenedIt) {
    struct Window {
        std::uint16_t code; ///< the main panel's code
        std::uint16_t choice;
        bool close_after; ///< the window applies its choice when it closes
        int (*value)(const app::MapViewRecord&);
        int chosen;
    };
    const Window windows_[] = {
        {display_code, 1001, false, [](const app::MapViewRecord& r) { return r.zoom; }, 2},
        {151, 1001, false, [](const app::MapViewRecord& r) { return r.rotated ? 1 : 0; }, 1},
        {152, 556 + 15 - 5, true, [](const app::MapViewRecord& r) { return r.level; }, 5},
    };
    struct Case {
        bool classic;
        render::Size size;
        int panel;
        int pointer_view; ///< the view the pointer crossed last
    };
    const Case cases[] = {
        {false, {640, 480}, 1, 0},  {false, {640, 480}, 0, 1}, {false, {1024, 768}, 1, 0},
        {false, {1024, 768}, 0, 1}, {true, {640, 480}, 0, 1},
    };
    for (const Case& c : cases)
        for (const Window& w : windows_) {
            SCOPED_TRACE(fmt::format("{}window {} of panel {}, pointer last over view {}, {}",
                                     c.classic ? "classic " : "", w.code, c.panel, c.pointer_view,
                                     window_name(c.size)));
            ASSERT_NO_FATAL_FAILURE(start_dual(c.size, c.classic));
            play(move_to(middle(game->view_rect(c.pointer_view))));
            ASSERT_EQ(game->picked_view(), c.pointer_view);
            const int other = 1 - c.panel;
            const int before = w.value(game->views[static_cast<std::size_t>(other)]);
            ASSERT_NE(w.value(game->views[static_cast<std::size_t>(c.panel)]), w.chosen);
            click_on(static_cast<std::uint16_t>(w.code + (c.panel == 1 ? second_panel : 0)));
            ASSERT_NO_FATAL_FAILURE(click_in_modal(w.choice));
            if (w.close_after) play(key_tap("escape"));
            EXPECT_EQ(w.value(game->views[static_cast<std::size_t>(c.panel)]), w.chosen);
            EXPECT_EQ(w.value(game->views[static_cast<std::size_t>(other)]), before);
        }
}
