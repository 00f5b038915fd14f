// Keys given in the key bindings window, played through the program's input road: a tool's key
// answers with Shift held as its default R does, and Shift with another letter stays unused.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/keybind_window.hpp>
#include <vlm/app/keymap.hpp>

#include "log_capture.hpp"
#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::key_tap;

constexpr std::uint16_t station_tool = 259, hgv_tool = 281;

class ReboundKeysPlay : public test::PointerPlayFixture {
protected:
    /// Gives `action` the key `key` as a player does: its line chosen in the key bindings window,
    /// the key pressed, the window closed.
    void rebind(app::KeyAction action, const std::string& key) {
        ASSERT_TRUE(game->open_keybindings());
        ASSERT_TRUE(game->keybind_window.select(*game->screen_desktop, action));
        play(key_tap(key));
        ASSERT_EQ(game->settings_copy.keys.count(std::string(app::key_action_name(action))), 1u);
        EXPECT_EQ(game->settings_copy.keys.at(std::string(app::key_action_name(action))), key);
        play(key_tap("escape"));
        ASSERT_FALSE(game->keybind_window.is_open);
    }
    static std::string shifted(const std::string& key) { return key_tap(key, R"(,"mods":["shift"])"); }
};

TEST_F(ReboundKeysPlay, AToolsKeyAnswersWithShiftAsItsDefaultDoes) {
    struct Case {
        const char* what;
        app::KeyAction action;
        std::uint16_t tool;
        const char* window;
        const char* forward;  ///< what the key logs
        const char* backward; ///< what the key with Shift logs
    };
    // clang-format off
    const Case cases[] = {
        {"the station tool's variant key", app::KeyAction::tool_variant,       station_tool, "tool_station",
         "variant cycled 1", "variant cycled -1"},
        {"the Super Project's turn key",   app::KeyAction::super_project_turn, hgv_tool,     "tool_hgv",
         "super project 0: ", "super project 0: "},
    };
    // clang-format on
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << test::window_name(size));
            app::Settings settings = first_start();
            settings.modern.project_map = true;
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            game->session->simulation().state.cash = 100'000'000;
            ASSERT_NO_FATAL_FAILURE(rebind(c.action, "x"));
            {
                // Without a tool the key with Shift stays the unused key it was.
                const test::LogCapture words("ui=trace");
                play(shifted("x"));
                EXPECT_EQ(fired(words, 'X'), 0u);
            }
            play(fmt::format(R"({{"do":"press","code":{}}})", c.tool) + "\n");
            ASSERT_TRUE(game->window_manager->is_open(c.window));
            const test::LogCapture log("app=debug");
            play(key_tap("x"));
            EXPECT_EQ(log.lines_with(c.forward).size(), 1u) << "the key";
            play(shifted("x"));
            EXPECT_EQ(log.lines_with(c.backward).size(), c.forward == c.backward ? 2u : 1u) << "Shift + the key";
            // Shift with a letter no tool was given still means nothing to the tool.
            play(shifted("k"));
            EXPECT_EQ(log.lines_with(c.backward).size(), c.forward == c.backward ? 2u : 1u) << "Shift + K";
            play(key_tap("escape"));
        }
}

} // namespace
} // namespace vlm
