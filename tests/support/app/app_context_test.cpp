// The window context's answers over a running game on the generated MAP01, the same checks for the
// window-less test program and for the game application's own context.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "map01_fixture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

/// The window-less program around a new game on MAP01.
struct HeadlessSide {
    test::Map01 m{true};
    app::WindowContext& ctx() { return m.ctx; }
    app::GameSession& game() { return *m.game; }
    void hold(bool shift, bool ctrl, bool alt) { m.ctx.held = {shift, ctrl, alt}; }
    void set_switches(bool build_over, bool reserve) {
        m.ctx.set_switch("build_over", build_over);
        m.ctx.set_switch("reserve_buildings", reserve);
    }
};

/// The game application over the generated game folder, with a new game on MAP01 on its map screen.
struct ApplicationSide {
    static app::LoadedData& data() {
        // The game folder holds "editions/<edition>/files"; the data loads from its root.
        static const std::unique_ptr<app::LoadedData> loaded = std::make_unique<app::LoadedData>(
            test::game_files().parent_path().parent_path().parent_path(), cli::test::sim_run_exe_builds());
        return *loaded;
    }
    ApplicationSide() {
        app::LoadedData& d = data();
        app::GameResources resources;
        resources.data = &d;
        resources.tables = &d.tables;
        resources.painter = d.painter.get();
        app::GameRunOptions options;
        options.maps = d.game_data.maps;
        options.dirs = app::make_user_dirs(user.path(), false);
        options.mods = std::make_shared<const app::GameMods>(user.path() / "mods", "de", app::ModChoices{});
        application = std::make_unique<app::GameApp>(resources, options, app::Settings{});
        application->frame(frame_us, false);
        EXPECT_TRUE(application->new_game(0));
        application->frame(frame_us, false);
    }
    app::WindowContext& ctx() { return *application->window_context(); }
    app::GameSession& game() { return *application->session; }
    void hold(bool shift, bool ctrl, bool alt) {
        application->shift_held = shift;
        application->ctrl_held = ctrl;
        application->alt_held = alt;
    }
    void set_switches(bool build_over, bool reserve) {
        application->settings_copy.modern.build_over = build_over;
        application->settings_copy.modern.reserve_buildings = reserve;
    }

    test::TempDir user;
    std::unique_ptr<app::GameApp> application;
};

template <typename Side>
class ContextOverMap01 : public ::testing::Test {
protected:
    Side side;
};

using Sides = ::testing::Types<HeadlessSide, ApplicationSide>;
TYPED_TEST_SUITE(ContextOverMap01, Sides);

sim::cmd::TrackDrag open_land_drag() {
    sim::cmd::TrackDrag drag;
    drag.x = 3;
    drag.ys = 9;
    drag.view_level = 15;
    drag.tunnel_level = 11;
    drag.dir = 1;
    drag.steps = 3;
    return drag;
}

} // namespace

TYPED_TEST(ContextOverMap01, AnswersOverTheRunningGame) {
    app::WindowContext& ctx = this->side.ctx();
    app::GameSession& game = this->side.game();
    ASSERT_NE(ctx.desktop(), nullptr);
    EXPECT_EQ(ctx.session(), &game);
    EXPECT_TRUE(ctx.is_map_screen());
    EXPECT_EQ(ctx.scenario(), 1);
    // The windows that read the program file's own tables (the office rows, texts) get them.
    ASSERT_NE(ctx.program_data(), nullptr);
    EXPECT_FALSE(ctx.program_data()->tool_windows.empty());
    ASSERT_TRUE(ctx.map_view());
    EXPECT_EQ(ctx.map_view()->screen, ctx.map_area());

    // A dry run leaves the game as it was; the real run is journaled once and answers alike.
    const std::string hash = game.state_hash();
    const std::size_t journaled = game.simulation().journal.size();
    const sim::cmd::Result dry = ctx.try_command(open_land_drag());
    EXPECT_EQ(game.state_hash(), hash);
    EXPECT_EQ(ctx.issue(open_land_drag()), dry);
    EXPECT_EQ(game.simulation().journal.size(), journaled + 1);

    // Windows by name: a registered one opens, another name opens nothing.
    EXPECT_FALSE(ctx.open_window("no_such_window"));
    EXPECT_TRUE(ctx.open_window("tool_rail"));

    // A map view's settings, and the game speed through the program's services.
    const app::MapViewSettings half{2, false, 10};
    ctx.set_map_view(0, half);
    EXPECT_EQ(ctx.view_settings(0), half);
    app::SystemServices* services = ctx.system_services();
    ASSERT_NE(services, nullptr);
    for (const auto& [asked, kept] : {std::pair{100, 80}, std::pair{-3, 0}, std::pair{40, 40}}) {
        services->set_speed(asked);
        EXPECT_EQ(services->settings().speed, kept) << asked;
    }
}

TYPED_TEST(ContextOverMap01, DrawsMapPiecesAndPreviews) {
    app::WindowContext& ctx = this->side.ctx();
    render::Framebuffer8& canvas = ctx.desktop()->canvas.framebuffer();
    const auto changed = [&](render::Rect area) {
        int n = 0;
        for (std::int32_t y = area.y; y < area.y + area.height; ++y)
            for (std::int32_t x = area.x; x < area.x + area.width; ++x)
                n += canvas.at({x, y}) != 255;
        return n;
    };
    struct Row {
        const char* what;
        render::Rect area;
        std::function<void()> draw;
    };
    const Row rows[] = {
        {"map preview",
         {40, 40, 160, 96},
         [&] {
             ctx.draw_map_preview({40, 40, 160, 96}, {10, 10}, {40, 40});
         }},
        {"small map",
         {40, 200, 256, 121},
         [&] {
             ctx.draw_small_map({40, 200});
         }},
        {"satellite strip",
         {320, 200, 128, 121},
         [&] {
             ctx.draw_satellite_map({320, 200, 128, 121}, 0);
         }},
    };
    for (const Row& r : rows) {
        canvas.fill(r.area, 255);
        r.draw();
        EXPECT_GT(changed(r.area), r.area.width * r.area.height / 4) << r.what;
    }

    // A track drag over open land changes the map where it goes; the game stays as it was.
    const std::string hash = this->side.game().state_hash();
    const std::optional<app::MapPreview> preview = ctx.preview_map(open_land_drag(), false, ctx.map_area());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->result.code, sim::cmd::Code::ok);
    ASSERT_FALSE(preview->rect.empty());
    EXPECT_EQ(preview->before.size(), (render::Size{preview->rect.width, preview->rect.height}));
    EXPECT_FALSE(std::ranges::equal(preview->before.pixels(), preview->after.pixels()));
    EXPECT_EQ(this->side.game().state_hash(), hash);
    // Nothing is reserved in a new game.
    EXPECT_FALSE(ctx.reservation_preview(ctx.map_area()));
}

TYPED_TEST(ContextOverMap01, TellsTheToolsWhichModifiersAreHeld) {
    app::WindowContext& ctx = this->side.ctx();
    struct Row {
        bool shift, ctrl, alt;    ///< held
        bool build_over, reserve; ///< the switches
        bool ctrl_held, over, reserving;
    };
    // clang-format off
    const Row rows[] = {
        {false, false, false, true,  true,  false, false, false},
        {false, true,  false, true,  true,  true,  false, false},
        {true,  false, false, true,  true,  false, true,  false},
        {true,  false, false, false, true,  false, false, false},
        {false, false, true,  true,  true,  false, false, true},
        {false, false, true,  true,  false, false, false, false},
        {true,  true,  true,  true,  true,  true,  true,  true},
    };
    // clang-format on
    for (const Row& r : rows) {
        this->side.set_switches(r.build_over, r.reserve);
        this->side.hold(r.shift, r.ctrl, r.alt);
        const std::string what =
            ::testing::PrintToString(std::vector<bool>{r.shift, r.ctrl, r.alt, r.build_over, r.reserve});
        EXPECT_EQ(ctx.ctrl_held(), r.ctrl_held) << what;
        EXPECT_EQ(ctx.build_over_held(), r.over) << what;
        EXPECT_EQ(ctx.reserve_held(), r.reserving) << what;
    }
}
