/*
 * Checks what windows can ask of their surroundings: the running game's parts, dry and real
 * commands, message text, window positions, the submenu edge and the pause date. Small subclasses
 * override only the calls a case needs, so the other answers come from the base classes. The first
 * two tests start sessions from a game written to a temporary directory and give them to the
 * context; the later ones need no session and work on plain values, test pictures or recorded
 * calls.
 */
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/sim/city/city.hpp>

#include "test_support.hpp"
#include "twin_game.hpp"
#include "window_fixtures.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::GameSession;
using cli::test::twin_tables;
using vlm::test::TempDir;

namespace {

/// A context that only knows its game and one program text with a placeholder.
struct SessionContext : app::WindowContext {
    // Not owned: the test's smart pointer keeps the session alive. Null stands for no running
    // game, and tests switch games by assigning it.
    GameSession* game = nullptr;
    GameSession* session() override { return game; }
    // Any offset but 0x100 gives an empty text, which the message buffer test uses for its case
    // without a program text.
    std::string exe_text(std::uint32_t ds_offset) override { return ds_offset == 0x100 ? "NAME: %s" : ""; }
};

// Builds an equal command at each call, so a dry run and a real run can be compared on the same
// order.
sim::cmd::TrackDrag short_drag() {
    sim::cmd::TrackDrag drag;
    drag.x = 20;
    drag.ys = 20;
    drag.dir = 2;
    drag.steps = 3;
    return drag;
}

} // namespace

TEST(WindowContext, AnswersOverTheRunningGame) {
    TempDir dir;
    cli::test::write_twin_game(dir.path());
    const fs::path map = dir / "MAP03";
    // The two sessions differ only in the tables argument: with tables the game has a network and
    // a city, with null it has a simulation alone.
    const auto transport = GameSession::new_game(map, 3, &twin_tables(), {}, {}, nullptr, nullptr, false);
    const auto economy = GameSession::new_game(map, 3, nullptr, {}, {}, nullptr, nullptr, false);

    SessionContext ctx;
    // Without a game every part is missing and commands are refused.
    EXPECT_EQ(ctx.simulation(), nullptr);
    EXPECT_EQ(ctx.network(), nullptr);
    EXPECT_EQ(ctx.city(), nullptr);
    EXPECT_EQ(ctx.issue(short_drag()).code, sim::cmd::Code::unavailable);
    EXPECT_EQ(ctx.try_command(short_drag()).code, sim::cmd::Code::unavailable);
    // Nothing to compare here: the call just has to return when there is no game to write into.
    ctx.message_buffer(0x100, "X");

    ctx.game = economy.get();
    EXPECT_EQ(ctx.simulation(), &economy->simulation());
    EXPECT_EQ(ctx.network(), nullptr);
    EXPECT_EQ(ctx.city(), nullptr);

    ctx.game = transport.get();
    ASSERT_NE(ctx.network(), nullptr);
    EXPECT_EQ(ctx.network(), transport->network());
    EXPECT_EQ(ctx.city(), transport->city());

    // A dry run leaves the game and its journal as they were; the real run is journaled once and
    // answers as the dry run did.
    const std::string hash = transport->state_hash();
    // The dry run has to come first, while the state is still the one hashed above; issue then
    // starts from that same state, so equal results are a fair demand.
    const sim::cmd::Result dry = ctx.try_command(short_drag());
    EXPECT_EQ(transport->state_hash(), hash);
    EXPECT_TRUE(transport->simulation().journal.empty());
    EXPECT_EQ(ctx.issue(short_drag()), dry);
    ASSERT_EQ(transport->simulation().journal.size(), 1u);
}

TEST(WindowContext, MessageBufferReachesTheCity) {
    TempDir dir;
    cli::test::write_twin_game(dir.path());
    const auto game = GameSession::new_game(dir / "MAP03", 3, &twin_tables(), {}, {}, nullptr, nullptr, false);
    // Stops the test here on null, since the lines below read through the city pointer.
    ASSERT_NE(game->city(), nullptr);
    SessionContext ctx;
    ctx.game = game.get();

    // A text that fits the buffer changes nothing the game keeps; one past it runs over into the
    // city's state as the original's did.
    const auto before = game->city()->state.footprint_height;
    ctx.message_buffer(0x100, "SHORT");
    EXPECT_EQ(game->city()->state.footprint_height, before);
    // These 80 characters are more than the 60 that spill over below, so it is the empty program
    // text, not the length, that keeps the state unchanged.
    ctx.message_buffer(0x200, std::string(80, 'Q')); // no program text there: nothing written
    EXPECT_EQ(game->city()->state.footprint_height, before);
    // With the placeholder filled, "NAME: " and 60 letters make 66 characters, against 11 for the
    // short text above.
    ctx.message_buffer(0x100, std::string(60, 'Q'));
    EXPECT_NE(game->city()->state.footprint_height, before);
}

// The date is compared by year, then month, then day, and stays due once reached: 4-1-1 is due
// against 3-6-15 though its month and day are smaller, while 2-12-31 is not. Options that were
// never armed are due on none of these dates.
TEST(SessionOptions, StartsWithoutAPauseAndFindsItsDay) {
    const app::SessionOptions fresh;
    EXPECT_FALSE(fresh.pause_armed);
    EXPECT_FALSE(fresh.pause_set);
    EXPECT_EQ(fresh.music, 1);
    EXPECT_TRUE(fresh.grid);
    app::SessionOptions armed;
    armed.pause_armed = true;
    armed.pause_year = 3;
    armed.pause_month = 6;
    armed.pause_day = 15;
    struct Case {
        std::int32_t year, month, day;
        bool due;
    };
    // clang-format off
    const Case cases[] = {
        {2, 12, 31, false}, {3, 5, 31, false}, {3, 6, 14, false},
        {3, 6, 15, true},   {3, 6, 16, true},  {3, 7, 1, true},   {4, 1, 1, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(armed.pause_due(c.year, c.month, c.day), c.due);
        EXPECT_FALSE(fresh.pause_due(c.year, c.month, c.day));
    }
}

// A System menu item's window opens where the menu has its row, the options window beside the
// map area's left edge, and item 0 in the middle; none reaches below the area or above the top.
TEST(SystemServices, MenuItemsOpenAtTheirRows) {
    // The area's lower edge is 16 + 432 = 448. A 400 high window for item 167 would end at 576
    // from its row at 176, so it moves up to 448 - 400 = 48; a 600 high one would land at -152 and
    // is held at 0.
    const render::Rect map{32, 16, 576, 432};
    const render::Rect screen{0, 0, 640, 480};
    struct Case {
        int item;
        render::Size size;
        render::Rect area;
        render::Point at;
    };
    // clang-format off
    const Case cases[] = {
        {0,   {200, 100}, map,    {220, 182}},
        {0,   {200, 100}, screen, {220, 190}},
        {163, {408, 200}, map,    {168, 96}},
        {163, {408, 200}, screen, {136, 96}},
        {165, {240, 64},  map,    {240, 144}},
        {166, {200, 120}, map,    {240, 160}},
        {167, {192, 64},  map,    {240, 176}},
        {167, {192, 400}, map,    {240, 48}},
        {165, {240, 600}, map,    {240, 0}},
        {0,   {700, 500}, screen, {0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " " << c.size.width << "x" << c.size.height);
        // Item 0 is centred in the area: x = 32 + (576 - 200) / 2 = 220 and y = 16 + (432 - 100) /
        // 2 = 182. Items 165 to 167 open 16 pixels further down for each item.
        EXPECT_EQ(app::menu_item_anchor(c.item, c.size, c.area, 248), c.at);
    }
}

TEST(SystemServices, BaseAnswersWithoutAProgram) {
    struct Services : app::SystemServices {
        app::Settings values;
        app::Settings& settings() override { return values; }
    } services;
    // The base centres in 640 x 480, giving (480 - 100) / 2 = 190 down; a window larger than that
    // starts at the top-left corner.
    EXPECT_EQ(services.menu_anchor(0, {200, 100}), (render::Point{220, 190}));
    EXPECT_EQ(services.menu_anchor(0, {700, 500}), (render::Point{0, 0}));
    // Set through one call and read through the next, so the options must be kept by the services
    // and returned by reference.
    services.session_options().music = 3;
    EXPECT_EQ(services.session_options().music, 3);
    const auto wide = services.resolutions({false, app::DisplayFormat::ratio_16_9, {}});
    // An empty list would let the loop below pass without checking a single size.
    ASSERT_FALSE(wide.empty());
    for (const auto& size : wide)
        EXPECT_TRUE(app::mode_matches_format(size, app::DisplayFormat::ratio_16_9)) << size.width << "x" << size.height;
    EXPECT_FALSE(services.display_confirm_seconds());

    // The context's view answers: the map area at scale 1, no split views, the submenu edge 32.
    SessionContext ctx;
    EXPECT_EQ(ctx.view_transform(), (app::ViewTransform{ctx.map_area(), 1}));
    EXPECT_TRUE(ctx.split_view_rects().empty());
    EXPECT_EQ(ctx.open_submenu(), 32);
    const std::uint16_t events[] = {128, 130};
    // Without a desktop the edge stays at 32, even for event 130, whose picture widens it in the
    // next test.
    EXPECT_EQ(app::submenu_edge(nullptr, events), 32);
    EXPECT_FALSE(ctx.reservation_preview({0, 0, 640, 448}));
}

// The edge is the largest picture width among the open submenus, but at least 32: 128 alone is 24
// wide and gives 32, while 128 with 131 gives max(32, 24, 48) = 48.
TEST(WindowContext, SubmenuEdgeIsTheWidestOpenColumn) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> events;
        int edge;
    };
    const Case cases[] = {
        {"none open", {}, 32},
        {"trains, narrower than 32", {128}, 32},
        {"build", {130}, 60},
        {"trains and project", {128, 131}, 48},
        {"a row that is no submenu", {129}, 32},
    };
    test::RecordingContext ctx;
    ctx.bench.pictures.pictures["MENUC1B.256"] = test::pattern_picture(24, 4, 0);
    ctx.bench.pictures.pictures["MENUC3B.256"] = test::pattern_picture(60, 4, 0);
    ctx.bench.pictures.pictures["MENUC4B.256"] = test::pattern_picture(48, 4, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::submenu_edge(ctx.desktop(), c.events), c.edge);
    }
    // With no pictures to measure, the open submenu 130 falls back from 60 to 32 instead of
    // failing.
    ctx.bench.pictures.pictures.clear();
    const std::uint16_t build[] = {130};
    EXPECT_EQ(app::submenu_edge(ctx.desktop(), build), 32);
}

// The base forwards to the simpler calls, which the subclass records: the kind 20 is dropped from
// the text, and the view number is dropped for view 0, while a request for view 1 is ignored.
TEST(WindowContext, ABaseContextSaysAKindsTextAsItsOwnAndFollowsInTheMainView) {
    struct Recording : app::WindowContext {
        std::vector<std::string> said;
        std::vector<std::string> followed;
        void show_text_message(std::string_view text) override { said.emplace_back(text); }
        void follow_vehicle(int x, int y, int level) override {
            followed.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(level));
        }
    };
    Recording ctx;
    ctx.show_kind_text(20, "START HERE");
    EXPECT_EQ(ctx.said, std::vector<std::string>{"START HERE"});
    ctx.follow_vehicle_in(0, 5, 6, 2);
    ctx.follow_vehicle_in(1, 7, 8, 2);
    EXPECT_EQ(ctx.followed, std::vector<std::string>{"5,6,2"}) << "only the main view is the base's";
    // The base knows no codes, so it neither offers 154 nor accepts it when pressed.
    EXPECT_FALSE(ctx.code_available(154));
    EXPECT_FALSE(ctx.press_code(154));
}
