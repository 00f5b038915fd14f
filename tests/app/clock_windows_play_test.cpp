// The open game windows hear the game clock as the map screen runs: the sales bar shows the day's
// figures while it stays open, a window that closes itself while it hears the day shortens the
// round, and without a screen no window hears anything.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "pointer_play.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace vlm {
namespace {

using test::pixels_of;
using test::window_name;

/// A non-modal window that writes down each clock notice it hears; it may close itself on the
/// first day it hears, through the manager as a window's own answer would.
struct ClockProbe final : app::GameWindow {
    std::vector<std::string>* heard = nullptr;
    std::string label;
    bool closes_on_day = false;
    /// Whether the game pointer was on the screen during a notice.
    bool pointer_seen = false;

    ClockProbe(std::vector<std::string>* log, std::string name) : heard(log), label(std::move(name)) {}
    app::Step open(app::WindowContext&) override { return app::Step::keep; }
    void on_hour(app::WindowContext& ctx) override { note(ctx, "hour"); }
    void on_day(app::WindowContext& ctx) override {
        note(ctx, "day");
        // The manager destroys this window on the way: nothing of it is touched afterwards.
        if (closes_on_day) closer(ctx, fmt::format("probe_{}", label));
    }
    bool is_modal() const override { return false; }

    void (*closer)(app::WindowContext&, const std::string&) = nullptr;

private:
    void note(app::WindowContext& ctx, const char* what) {
        if (const ui::Desktop* desktop = ctx.desktop(); desktop && desktop->cursor.visible) pointer_seen = true;
        heard->push_back(fmt::format("{} {}", label, what));
    }
};

/// Rows of the probes' own, whose factory hands out the window prepared last.
struct ProbeRows {
    std::vector<app::WindowEntry> rows;
    static inline std::unique_ptr<ClockProbe> next;
    static std::unique_ptr<app::GameWindow> make(const app::WindowEntry&) { return std::move(next); }

    ProbeRows() {
        rows.reserve(4);
        for (const char* name : {"probe_a", "probe_b", "probe_c"}) {
            app::WindowEntry row;
            row.name = name;
            row.kind = app::WindowKind::by_name;
            row.factory = &ProbeRows::make;
            rows.push_back(std::move(row));
        }
    }
};

class ClockWindowsPlay : public test::PointerPlayFixture {};

TEST_F(ClockWindowsPlay, AnOpenSalesBarShowsTheFiguresOfABarOpenedAtThatDate) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        // Past the map screen's first frames, which open the vehicle panel instead of redrawing.
        play(R"({"do":"frames","n":30})"
             "\n");
        click_on(137);
        const auto& manager = *game->window_manager;
        ASSERT_TRUE(manager.is_open("sales_bar"));
        const auto bar_area = [&] {
            for (const app::OpenWindow& w : manager.stack())
                if (w.entry->name == "sales_bar") return w.window->covered_rects().at(0);
            return render::Rect{};
        };
        const render::Rect area = bar_area();
        ASSERT_GT(area.width, 0);
        const std::vector<std::uint8_t> opened = pixels_of(game->framebuffer, area);
        const std::int64_t cash_then = game->session->simulation().state.cash;

        // Days pass with the bar open; the wait ends on the frame that turned the day.
        for (int i = 0; i < 3; ++i)
            window->play(R"({"do":"wait_days","n":2})"
                         "\n");
        ASSERT_NE(game->session->simulation().state.cash, cash_then) << "the days changed the figures";
        ASSERT_EQ(bar_area(), area);
        const std::vector<std::uint8_t> kept = pixels_of(game->framebuffer, area);

        // A bar opened fresh at this date, with no tick in between.
        ASSERT_TRUE(game->window_manager->close_one(*game->window_context(), "sales_bar"));
        ASSERT_TRUE(app::open_by_name(*game, "sales_bar"));
        ASSERT_EQ(bar_area(), area);
        const std::vector<std::uint8_t> fresh = pixels_of(game->framebuffer, area);
        EXPECT_NE(fresh, opened);
        EXPECT_EQ(kept, fresh) << "the open bar shows the figures and chart of its day";
    }
}

// The probes close through the manager; the round over the stack reads its size again after each
// window, so the one after a closed window misses that day and hears the next.
void close_alone(app::WindowContext& ctx, const std::string& name) {
    auto& app_ctx = static_cast<app::AppWindowContext&>(ctx);
    app_ctx.app->window_manager->close_one(ctx, name);
}

TEST_F(ClockWindowsPlay, AWindowThatClosesOnTheDayShortensTheRound) {
    ASSERT_NO_FATAL_FAILURE(start({640, 480}));
    play(R"({"do":"frames","n":30})"
         "\n");
    ProbeRows probes;
    std::vector<std::string> heard;
    ClockProbe* probe[3] = {};
    for (int i = 0; i < 3; ++i) {
        ProbeRows::next = std::make_unique<ClockProbe>(&heard, fmt::format("{:c}", 'a' + i));
        probe[i] = ProbeRows::next.get();
        probe[i]->closer = &close_alone;
        ASSERT_TRUE(game->window_manager->open(*game->window_context(), probes.rows[static_cast<std::size_t>(i)]));
    }
    probe[1]->closes_on_day = true;
    const bool pointer_before = game->screen_desktop->cursor.visible;
    window->play(R"({"do":"wait_days","n":1})"
                 "\n");
    // The hours before midnight came to all three, once each and in stack order.
    std::vector<std::string> days;
    std::vector<std::string> last_hours;
    for (const std::string& line : heard)
        if (line.ends_with(" day")) days.push_back(line);
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(heard.end() - 5, heard.end()),
              (std::vector<std::string>{"a hour", "b hour", "c hour", "a day", "b day"}));
    EXPECT_EQ(days, (std::vector<std::string>{"a day", "b day"}));
    EXPECT_FALSE(game->window_manager->is_open("probe_b"));
    EXPECT_EQ(game->screen_desktop->cursor.visible, pointer_before) << "the pointer is back after the notices";

    heard.clear();
    window->play(R"({"do":"wait_days","n":1})"
                 "\n");
    days.clear();
    for (const std::string& line : heard)
        if (line.ends_with(" day")) days.push_back(line);
    EXPECT_EQ(days, (std::vector<std::string>{"a day", "c day"}));
    EXPECT_FALSE(probe[0]->pointer_seen) << "the pointer is hidden while a window hears the clock";
    EXPECT_FALSE(probe[2]->pointer_seen);
    game->window_manager->close_all(*game->window_context());
}

TEST(ClockWindows, WithoutADesktopNoWindowHearsTheClock) {
    test::TempDir dir;
    cli::test::write_twin_game(dir.path());
    app::GameApp game(app::GameResources{}, app::GameRunOptions{}, app::Settings{});
    game.session =
        app::GameSession::new_game(dir / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
    game.screen_kind = 1;
    ASSERT_EQ(game.screen_desktop, nullptr);
    ProbeRows probes;
    std::vector<std::string> heard;
    ProbeRows::next = std::make_unique<ClockProbe>(&heard, "a");
    ASSERT_TRUE(game.window_manager->open(*game.window_context(), probes.rows[0]));
    game.set_speed(80);
    const sim::GameState& state = game.session->simulation().state;
    const auto day = state.day;
    for (int i = 0; i < 10 && state.day == day; ++i) {
        game.messages.pending.clear();
        game.run_ticks(1'000'000);
    }
    EXPECT_NE(state.day, day) << "a day passed";
    EXPECT_TRUE(heard.empty());
    game.window_manager->close_all(*game.window_context());
}

} // namespace
} // namespace vlm
