#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/session.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/sim/city/city.hpp>

#include "test_support.hpp"
#include "twin_game.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::GameSession;
using cli::test::twin_tables;
using vlm::test::TempDir;

namespace {

/// A context that only knows its game and one program text with a placeholder.
struct SessionContext : app::WindowContext {
    GameSession* game = nullptr;
    GameSession* session() override { return game; }
    std::string exe_text(std::uint32_t ds_offset) override { return ds_offset == 0x100 ? "NAME: %s" : ""; }
};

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
    const auto transport = GameSession::new_game(map, 3, &twin_tables(), {}, {}, nullptr, nullptr, false);
    const auto economy = GameSession::new_game(map, 3, nullptr, {}, {}, nullptr, nullptr, false);

    SessionContext ctx;
    // Without a game every part is missing and commands are refused.
    EXPECT_EQ(ctx.simulation(), nullptr);
    EXPECT_EQ(ctx.network(), nullptr);
    EXPECT_EQ(ctx.city(), nullptr);
    EXPECT_EQ(ctx.issue(short_drag()).code, sim::cmd::Code::unavailable);
    EXPECT_EQ(ctx.try_command(short_drag()).code, sim::cmd::Code::unavailable);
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
    ASSERT_NE(game->city(), nullptr);
    SessionContext ctx;
    ctx.game = game.get();

    // A text that fits the buffer changes nothing the game keeps; one past it runs over into the
    // city's state as the original's did.
    const auto before = game->city()->state.footprint_height;
    ctx.message_buffer(0x100, "SHORT");
    EXPECT_EQ(game->city()->state.footprint_height, before);
    ctx.message_buffer(0x200, std::string(80, 'Q')); // no program text there: nothing written
    EXPECT_EQ(game->city()->state.footprint_height, before);
    ctx.message_buffer(0x100, std::string(60, 'Q'));
    EXPECT_NE(game->city()->state.footprint_height, before);
}
