// Replays in the game application over the generated game folder: recording after saves, opening
// a replay on the map screen, its playback on an injected clock, its keys and status box, and
// leaving it.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/overlay_helpers.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/replay_player.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/video_player.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/input_router.hpp>

#include "allocation_count.hpp"
#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "script_host.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

constexpr std::int64_t headless_frame_us = 16'667;

/// A steady clock that the test moves by hand.
struct FakeClock {
    inline static std::chrono::steady_clock::time_point now_value{};
    inline static std::chrono::nanoseconds per_read{0};
    static std::chrono::steady_clock::time_point now() {
        now_value += per_read;
        return now_value;
    }
};

class GameReplay : public test::GameAppOverGeneratedData {
protected:
    fs::path replays() const { return user_.path() / "replays"; }

    std::vector<fs::path> replay_folders() const {
        std::vector<fs::path> folders;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(replays(), error))
            folders.push_back(entry.path());
        return folders;
    }

    /// A new game on the first map that ran `frames` frames at full speed, saved to slot 1.
    std::unique_ptr<app::GameApp> played_game(int frames, app::Settings settings = first_start()) {
        auto app = make_app(settings);
        app->frame(headless_frame_us, false);
        EXPECT_TRUE(app->new_game(0));
        app->set_speed(80);
        for (int i = 0; i < frames; ++i)
            app->frame(headless_frame_us, false);
        return app;
    }

    /// The folder of a recording of `frames` frames.
    fs::path recorded(int frames) {
        auto app = played_game(frames);
        EXPECT_TRUE(app->save_slot(1, ""));
        const auto folders = replay_folders();
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? fs::path() : folders.front();
    }

    /// The folder of a short recording whose journal holds one command: a level of the view the
    /// player chose.
    fs::path recorded_with_a_command() {
        auto recording = played_game(3);
        recording->set_view_settings(0, {1, false, 0});
        for (int i = 0; i < 5; ++i)
            recording->frame(headless_frame_us, false);
        EXPECT_TRUE(recording->save_slot(1, ""));
        const auto folders = replay_folders();
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? fs::path() : folders.front();
    }

    static ui::KeyInput key(ui::KeyKind kind, char c = 0) {
        ui::KeyInput k;
        k.kind = kind;
        k.character = static_cast<std::uint8_t>(c);
        return k;
    }
    static ui::KeyInput chr(char c) { return key(ui::KeyKind::character, c); }
    static std::string upper(std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    }
    static std::string tap(const std::string& name) {
        return fmt::format(R"({{"do":"key","name":"{}"}})", name) + "\n";
    }
    static std::string frames(int n) { return fmt::format(R"({{"do":"frames","n":{}}})", n) + "\n"; }
    /// A click on the middle of the shown window's button `id`; empty when it has none.
    static std::string click_button(const app::GameApp& app, std::int32_t id) {
        if (!app.window_host.window) return {};
        const app::ModalWindow& w = *app.window_host.window;
        for (const app::ModalButton& b : w.buttons)
            if (b.id == id)
                return fmt::format(R"({{"do":"click","x":{},"y":{}}})", w.at.x + b.x + b.w / 2,
                                   w.at.y + b.y + b.h / 2) +
                       "\n";
        return {};
    }

    /// Whether the status box's top row, above its first line, stands over the main view whole.
    static bool box_drawn(const app::GameApp& app) {
        const render::Rect view = app.main_view();
        for (std::int32_t x = view.x + 6; x <= view.x + view.width - 7; ++x)
            if (app.framebuffer.at({x, view.y + 6}) != 187) return false;
        return true;
    }
    /// A pointer move to the bottom of the main view, where the game's pointer covers no box.
    static std::string pointer_down(const app::GameApp& app) {
        const render::Rect view = app.main_view();
        return fmt::format(R"({{"do":"move","x":{},"y":{}}})", view.x + 20, view.y + view.height - 20) + "\n";
    }
};

TEST_F(GameReplay, EverySlotSaveRewritesTheGamesReplay) {
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->new_game(0));
    // Before the first tick there is nothing to record.
    EXPECT_FALSE(app->record_replay());
    EXPECT_FALSE(fs::exists(replays()));

    app->set_speed(80);
    for (int i = 0; i < 10; ++i)
        app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->save_slot(1, ""));
    auto folders = replay_folders();
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = folders.front();
    const std::string name = folder.filename().string();
    const std::string map = app::replay_name(app->session->name(), "");
    ASSERT_TRUE(name.starts_with(map));
    EXPECT_EQ(name.size(), map.size() + 14);
    EXPECT_TRUE(std::all_of(name.begin() + static_cast<std::ptrdiff_t>(map.size()), name.end(),
                            [](char c) { return c >= '0' && c <= '9'; }));
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(folder))
        inside.push_back(entry.path().filename().string());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"REPLAY.JSON", "START"}));
    const app::ReplayFile first = app::read_replay(folder);
    EXPECT_EQ(first.ticks, app->session->ticks());
    EXPECT_GT(first.ticks, 0u);
    EXPECT_EQ(first.final_hash.size(), 64u);

    // The next save writes the same folder again with the longer game; a load starts another.
    for (int i = 0; i < 5; ++i)
        app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->save_slot(2, ""));
    EXPECT_EQ(replay_folders(), std::vector<fs::path>{folder});
    EXPECT_GT(app::read_replay(folder).ticks, first.ticks);
    ASSERT_TRUE(app->load_slot(2));
    EXPECT_TRUE(app->replay_folder_name.empty());
}

TEST_F(GameReplay, NothingIsRecordedInClassicWithRecordingOffOrWhileAReplayIsShown) {
    app::Settings off = first_start();
    off.record_replays = false;
    app::Settings classic = first_start();
    classic.modern.classic = true;
    for (const app::Settings& settings : {off, classic}) {
        auto app = played_game(5, settings);
        EXPECT_TRUE(app->save_slot(1, ""));
        EXPECT_FALSE(app->record_replay());
        EXPECT_TRUE(replay_folders().empty());
    }
}

TEST_F(GameReplay, OpensAReplayAndPlaysItToTheEnd) {
    const fs::path folder = recorded(20);
    const app::ReplayFile file = app::read_replay(folder);
    auto app = make_app();
    app->frame(headless_frame_us, false);
    {
        const test::LogCapture log;
        ASSERT_TRUE(app->open_replay(folder));
        EXPECT_EQ(log.lines_with(fmt::format("replay {} opened: {} ticks", folder.string(), file.ticks)).size(), 1u);
    }
    ASSERT_NE(app->replay_player, nullptr);
    ASSERT_NE(app->session, nullptr);
    EXPECT_EQ(app->screen_kind, 1);
    EXPECT_EQ(app->replay_speed_step, 1);
    EXPECT_TRUE(app->session->simulation().replay_lock);
    // Neither the quick save nor a recording writes anything while the replay is shown.
    EXPECT_FALSE(app->quick_save());
    EXPECT_FALSE(app->record_replay());

    const std::vector<app::ReplayHudLine> lines = app->replay_hud_text();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.front().text.starts_with(app::builtin_text(app::Text::replay_hud, app->language()) + " Y "))
        << lines.front().text;
    EXPECT_NE(lines.front().text.find("  2/8  0%"), std::string::npos) << lines.front().text;
    EXPECT_EQ(lines.back().text, app::builtin_text(app::Text::replay_keys, app->language()));

    // End jumps to the recording's last tick, within the frames that follow.
    const test::LogCapture log;
    ASSERT_TRUE(app->replay_key(key(ui::KeyKind::end)));
    for (int i = 0; i < 500 && app->replay_jump_pending; ++i)
        app->frame(headless_frame_us, false);
    EXPECT_FALSE(app->replay_jump_pending);
    EXPECT_EQ(app->session->ticks(), file.ticks);
    EXPECT_FALSE(app->replay_player->desync);
    EXPECT_EQ(log.lines_with("replay desync").size(), 0u);
    const std::vector<app::ReplayHudLine> end = app->replay_hud_text();
    EXPECT_NE(end.front().text.find("100%"), std::string::npos);
    EXPECT_EQ(end[end.size() - 2].text, app::builtin_text(app::Text::replay_end, app->language()));

    // Escape leaves for the title screen at the next frame, releasing the replay.
    ASSERT_TRUE(app->replay_key(key(ui::KeyKind::escape)));
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_EQ(app->session, nullptr);
    EXPECT_EQ(app->replay_player, nullptr);
}

TEST_F(GameReplay, TheStatusBoxShowsADesyncOverTheMap) {
    const fs::path folder = recorded(10);
    app::ReplayFile file = app::read_replay(folder);
    file.final_hash[0] = file.final_hash[0] == 'a' ? 'b' : 'a';
    app::write_replay(file, folder);
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folder));
    ASSERT_TRUE(app->replay_key(key(ui::KeyKind::end)));
    for (int i = 0; i < 500 && app->replay_jump_pending; ++i)
        app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->replay_player->desync);
    const std::vector<app::ReplayHudLine> lines = app->replay_hud_text();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], (app::ReplayHudLine{app::builtin_text(app::Text::replay_desync, app->language()), true}));
    // The hashes' hexadecimal digits in the game font's capitals.
    EXPECT_EQ(lines[2],
              (app::ReplayHudLine{upper(fmt::format("T {} {} <> {}", file.ticks, file.final_hash.substr(0, 16),
                                                    app->replay_player->desync->replayed.substr(0, 16))),
                                  true}));
    // Stepping stops; the box spans the main view's top, inside a margin of six pixels.
    const std::uint64_t at = app->session->ticks();
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->session->ticks(), at);
    const render::Rect view = app->main_view();
    EXPECT_EQ(app->framebuffer.at({view.x + 6, view.y + 6}), 187);
    EXPECT_EQ(app->framebuffer.at({view.x + view.width - 7, view.y + 11 + 11 * 4}), 187);
}

// A replay of no ticks (the recorder writes none, but a file can say so) is at its end when it
// opens: its final hash is compared there, once, whether or not a frame runs after it.
TEST_F(GameReplay, AReplayOfNoTicksComparesItsFinalHashWhenItOpens) {
    const fs::path folder = recorded(10);
    app::ReplayFile start = app::read_replay(folder);
    start.ticks = 0;
    start.journal.clear();
    start.checkpoints.clear();
    start.final_hash.clear();
    app::write_replay(start, folder);
    std::string hash;
    {
        auto app = make_app();
        app->frame(headless_frame_us, false);
        ASSERT_TRUE(app->open_replay(folder));
        hash = app->session->state_hash();
    }
    std::string altered = hash;
    altered[0] = altered[0] == 'a' ? 'b' : 'a';
    struct Case {
        std::string final_hash;
        std::size_t desync_lines;
    };
    const Case cases[] = {{hash, 0}, {altered, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.final_hash);
        app::ReplayFile file = start;
        file.final_hash = c.final_hash;
        app::write_replay(file, folder);
        auto app = make_app();
        app->frame(headless_frame_us, false);
        const test::LogCapture log;
        ASSERT_TRUE(app->open_replay(folder));
        EXPECT_TRUE(app->replay_player->end_checked);
        EXPECT_EQ(app->replay_player->desync.has_value(), c.desync_lines == 1);
        for (int i = 0; i < 3; ++i)
            app->frame(headless_frame_us, false);
        EXPECT_EQ(log.lines_with("replay desync at the end (tick 0)").size(), c.desync_lines);
    }
}

TEST_F(GameReplay, TheStatusBoxComesBackWithAPartOfTheMapDrawnAgain) {
    const fs::path folder = recorded(10);
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folder));
    app->frame(headless_frame_us, false);
    const render::Rect view = app->main_view();
    ASSERT_EQ(app->framebuffer.at({view.x + 6, view.y + 6}), 187);
    // A window's part of the map over the box's corner, and one far below it.
    const render::Rect parts[] = {{view.x, view.y, 40, 30}, {view.x + 100, view.y + view.height - 60, 50, 40}};
    const auto pixels = [&] {
        std::vector<std::uint8_t> all;
        for (const render::Rect& r : parts)
            for (std::int32_t y = r.y; y < r.y + r.height; ++y)
                for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                    all.push_back(app->framebuffer.at({x, y}));
        return all;
    };
    const std::vector<std::uint8_t> drawn = pixels();
    for (const render::Rect& r : parts) {
        app->framebuffer.fill(r, 5);
        app->window_context()->refresh_map_rect(r);
    }
    EXPECT_EQ(pixels(), drawn);
    EXPECT_EQ(app->framebuffer.at({view.x + 39, view.y + 29}), 187);
}

// A paused replay, and one at its end, asks for no redraw of its own: its status box comes with
// the whole map screen's drawing too, after a panel stage change for one.
TEST_F(GameReplay, TheStatusBoxStaysThroughAWholeRedrawWhilePausedAndAtTheEnd) {
    const fs::path folder = recorded(10);
    for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}}) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        auto app = make_app();
        app->set_canvas(size);
        app->frame(headless_frame_us, false);
        ASSERT_TRUE(app->open_replay(folder));
        test::ForwardingHost host(*app, size);
        test::play_script(*app, host, pointer_down(*app) + tap("space") + frames(3));
        ASSERT_TRUE(app->replay_paused);
        ASSERT_TRUE(box_drawn(*app));
        const auto stage_changes = [&] {
            for (const std::uint32_t code : {147u, 149u}) {
                SCOPED_TRACE(code);
                const std::int32_t stage = app->views[0].stage;
                test::play_script(*app, host, test::click_on(*app, code) + pointer_down(*app) + frames(30));
                EXPECT_NE(app->views[0].stage, stage);
                EXPECT_TRUE(box_drawn(*app));
            }
        };
        stage_changes();
        test::play_script(*app, host, tap("space") + tap("end") + frames(60));
        ASSERT_FALSE(app->replay_jump_pending);
        const std::vector<app::ReplayHudLine> end = app->replay_hud_text();
        ASSERT_GE(end.size(), 2u);
        ASSERT_EQ(end[end.size() - 2].text, app::builtin_text(app::Text::replay_end, app->language()));
        stage_changes();
    }
}

// The lines built from plain text, the replayed command's description among them, are in the game
// font's character set as the other lines are: the font draws lower-case letters as other signs.
TEST_F(GameReplay, TheStatusBoxLinesAreInTheGameFontsCapitals) {
    const fs::path folder = recorded_with_a_command();
    ASSERT_FALSE(app::read_replay(folder).journal.empty());
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folder));
    test::ForwardingHost host(*app);
    test::play_script(*app, host, tap("end") + frames(60));
    const std::vector<app::ReplayHudLine> lines = app->replay_hud_text();
    ASSERT_GE(lines.size(), 4u);
    const std::string& command = lines[1].text;
    EXPECT_TRUE(command.starts_with(fmt::format("1/{} T ", app->replay_player->file.journal.size()))) << command;
    EXPECT_EQ(command, upper(command)) << "no lower-case letter";
    EXPECT_NE(command.find("LEVEL"), std::string::npos) << command;
}

TEST_F(GameReplay, RefusesWhatIsNoReplayAndLeavesTheGameRunning) {
    auto app = played_game(3);
    const app::GameSession* running = app->session.get();
    const fs::path none = user_.path() / "none";
    fs::create_directories(none / "START");
    const test::LogCapture log;
    EXPECT_FALSE(app->open_replay(none));
    EXPECT_EQ(log.lines_with(fmt::format("replay {0} cannot be opened: {0} is not a replay: REPLAY.JSON is missing",
                                         none.string()))
                  .size(),
              1u);
    EXPECT_EQ(app->session.get(), running);

    app::Settings classic = first_start();
    classic.modern.classic = true;
    auto classic_app = make_app(classic);
    classic_app->frame(headless_frame_us, false);
    EXPECT_FALSE(classic_app->open_replay(none));
    EXPECT_EQ(log.lines_with(fmt::format("replay {} not opened: Classic has no replay viewer", none.string())).size(),
              1u);
}

// A replay that memory runs out for is named with that, not with the library's own text, and the
// running game goes on.
TEST_F(GameReplay, AReplayThatMemoryRunsOutForSaysSo) {
    const fs::path folder = recorded(5);
    // Eight MiB of blanks after the description: a valid replay that takes a large buffer to read.
    {
        std::ofstream out(folder / "REPLAY.JSON", std::ios::binary | std::ios::app);
        out << std::string(std::size_t{8} << 20, ' ');
    }
    auto app = played_game(3);
    const app::GameSession* running = app->session.get();
    const test::LogCapture log;
    {
        const test::RefusedAllocations full(std::size_t{4} << 20);
        EXPECT_FALSE(app->open_replay(folder));
    }
    EXPECT_EQ(log.lines_with(
                     fmt::format("replay {0} cannot be opened: {0} cannot be read: not enough memory", folder.string()))
                  .size(),
              1u);
    EXPECT_EQ(app->session.get(), running);
    // With the memory there the same replay opens.
    EXPECT_TRUE(app->open_replay(folder));
}

// A replay whose game cannot start leaves no session behind, neither the one it released nor a
// half-made one, and the map screen goes back to the title.
TEST_F(GameReplay, AReplayThatCannotStartLeavesNoGame) {
    const fs::path folder = recorded(5);
    // A loaded game's replay whose start holds no game the session can run.
    app::ReplayFile file = app::read_replay(folder);
    file.start.from_save = true;
    file.start.files = save::SaveSet(save::SetKind::save);
    app::write_replay(file, folder);

    auto app = played_game(3);
    ASSERT_NE(app->session, nullptr);
    const test::LogCapture log;
    EXPECT_FALSE(app->open_replay(folder));
    EXPECT_EQ(log.lines_with(fmt::format("replay {} cannot be opened: ", folder.string())).size(), 1u);
    EXPECT_EQ(app->session, nullptr);
    EXPECT_EQ(app->replay_player, nullptr);
    app->frame(headless_frame_us, false);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_EQ(app->session, nullptr);
}

TEST_F(GameReplay, PlaybackFollowsTheSpeedStepsAndTheFrameLimits) {
    const fs::path folder = recorded(200);
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folder));
    app->replay_now = &FakeClock::now;
    FakeClock::per_read = std::chrono::nanoseconds(0);

    // Step 0: 17,020 us run exactly one tick and leave nothing; 17,000 us run none and carry over.
    app->replay_speed_step = 0;
    app->clock.tick_remainder = 0;
    std::uint64_t before = app->session->ticks();
    app->step_replay(17'020);
    EXPECT_EQ(app->session->ticks(), before + 1);
    EXPECT_EQ(app->clock.tick_remainder, 0);
    app->step_replay(17'000);
    EXPECT_EQ(app->session->ticks(), before + 1);
    EXPECT_EQ(app->clock.tick_remainder, 170'000);

    // The speed keys stay within 1/8..8/8; a speed change drops the carried time.
    for (int i = 0; i < 9; ++i)
        app->replay_key(chr('+'));
    EXPECT_EQ(app->replay_speed_step, 7);
    EXPECT_EQ(app->clock.tick_remainder, 0);
    for (int i = 0; i < 9; ++i)
        app->replay_key(chr('-'));
    EXPECT_EQ(app->replay_speed_step, 0);
    // Ctrl or Alt held: the key goes on to the other shortcuts.
    ui::KeyInput ctrl = chr('+');
    ctrl.ctrl = true;
    EXPECT_FALSE(app->replay_key(ctrl));
    EXPECT_FALSE(app->replay_key(chr('x')));

    // Step 4, one second: 4,545 ticks asked, 2,000 allowed, and the 12 ms budget stops them early.
    app->replay_speed_step = 4;
    app->replay_player->restart();
    FakeClock::per_read = std::chrono::microseconds(100);
    app->step_replay(1'000'000);
    EXPECT_EQ(app->session->ticks(), 120u);
    EXPECT_EQ(app->clock.tick_remainder, 0);

    // A jump takes 40 ms slices of 64 ticks each; a slower clock takes more frames.
    app->replay_player->restart();
    FakeClock::per_read = std::chrono::milliseconds(10);
    app->replay_target = {false, 0, 0, 0, 1000};
    app->replay_jump_pending = true;
    app->step_replay(headless_frame_us);
    EXPECT_TRUE(app->replay_jump_pending);
    EXPECT_EQ(app->session->ticks(), 64u * 4);
    EXPECT_NE(app->replay_hud_text().front().text.find("  ..."), std::string::npos);

    // Space pauses; "." runs to the next date and leaves the view paused.
    app->replay_jump_pending = false;
    FakeClock::per_read = std::chrono::nanoseconds(0);
    app->replay_key(chr(' '));
    EXPECT_TRUE(app->replay_paused);
    before = app->session->ticks();
    app->step_replay(1'000'000);
    EXPECT_EQ(app->session->ticks(), before);
    app->replay_paused = false;
    const std::uint16_t day = app->session->simulation().state.day;
    app->replay_key(chr('.'));
    EXPECT_TRUE(app->replay_paused);
    EXPECT_TRUE(app->replay_player->finished() || app->session->simulation().state.day != day);
    app->replay_now = &std::chrono::steady_clock::now;
}

TEST_F(GameReplay, MonthAndYearKeysChooseTheirDates) {
    const fs::path folder = recorded(2);
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folder));
    sim::GameState& s = app->session->simulation().state;
    struct Case {
        std::uint16_t year, month, day;
        ui::KeyInput key;
        app::ReplayTarget target;
    };
    // clang-format off
    const Case cases[] = {
        {3, 3,  1, chr('['),                   {true, 3, 2, 1, 0}},
        {3, 3, 15, chr('['),                   {true, 3, 3, 1, 0}},
        {3, 12, 9, chr(']'),                   {true, 4, 1, 1, 0}},
        {1, 5,  9, key(ui::KeyKind::page_up),  {true, 1, 5, 1, 0}},
        {2, 5,  9, key(ui::KeyKind::page_down),{true, 3, 5, 1, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}-{}-{}", c.year, c.month, c.day));
        s.year = c.year;
        s.month = c.month;
        s.day = c.day;
        app->replay_jump_pending = false;
        EXPECT_TRUE(app->replay_key(c.key));
        EXPECT_TRUE(app->replay_jump_pending);
        EXPECT_EQ(app->replay_target, c.target);
    }
}

// A video over the watched replay keeps its keys: the replay's keys do not act on them, the key
// waits in the input router; once the video is gone, space pauses again.
TEST_F(GameReplay, AVideoOnScreenKeepsTheReplayAndInsightKeys) {
    const fs::path folder = recorded(2);
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folder));
    app->video_player = std::make_unique<app::VideoPlayer>(std::vector<app::VideoList>{});
    for (const char c : {' ', '+', '['}) {
        SCOPED_TRACE(fmt::format("key '{}'", c));
        const std::size_t queued = app->screen_desktop->input.keys.size();
        EXPECT_TRUE(app->key_shortcut(chr(c)));
        EXPECT_FALSE(app->replay_paused);
        EXPECT_EQ(app->replay_speed_step, 1);
        EXPECT_FALSE(app->replay_jump_pending);
        EXPECT_EQ(app->screen_desktop->input.keys.size(), queued + 1);
    }
    app->video_player.reset();
    EXPECT_TRUE(app->key_shortcut(chr(' ')));
    EXPECT_TRUE(app->replay_paused);
}

// The subsidiaries window writes the player's choice into the game state itself, outside the
// journal: a game whose choice the player changed by clicks still replays to its end, past a
// checkpoint, on the smallest canvas and a larger one.
TEST_F(GameReplay, AGameWhoseSubsidiariesChoiceChangedReplaysToItsEnd) {
    for (const render::Size canvas : {render::Size{640, 480}, render::Size{800, 600}}) {
        SCOPED_TRACE(fmt::format("{} x {}", canvas.width, canvas.height));
        fs::remove_all(replays());
        auto app = make_app();
        app->set_canvas(canvas);
        app->frame(headless_frame_us, false);
        ASSERT_TRUE(app->new_game(0));
        app->set_speed(80);
        test::ForwardingHost host(*app, canvas);
        test::play_script(*app, host, "{\"do\":\"frames\",\"n\":2}\n{\"do\":\"press\",\"code\":139}");
        ASSERT_TRUE(app->window_manager->is_open("subsidiaries"));
        // The market, its third line and the satellite view, each clicked in the middle of its button.
        std::string clicks;
        for (const std::uint32_t code : {1001u, 308u, 1031u}) {
            const std::string click = test::click_on(*app, code);
            ASSERT_FALSE(click.empty()) << code;
            clicks += click;
        }
        test::play_script(*app, host, clicks + "{\"do\":\"key\",\"name\":\"escape\"}\n{\"do\":\"frames\",\"n\":2}");
        const std::array<std::int16_t, 4> chosen{0, 2, 1, 1};
        ASSERT_EQ(app->session->simulation().state.carried_words, chosen) << "category, line, market, view";
        ASSERT_FALSE(app->window_manager->is_open("subsidiaries"));
        test::play_script(*app, host, "{\"do\":\"wait_days\",\"n\":8}", 100000);
        ASSERT_TRUE(app->save_slot(1, ""));
        const std::vector<fs::path> folders = replay_folders();
        ASSERT_EQ(folders.size(), 1u);
        const app::ReplayFile file = app::read_replay(folders.front());
        ASSERT_FALSE(file.checkpoints.empty());

        auto watched = make_app();
        watched->set_canvas(canvas);
        watched->frame(headless_frame_us, false);
        const test::LogCapture log;
        ASSERT_TRUE(watched->open_replay(folders.front()));
        ASSERT_TRUE(watched->replay_key(key(ui::KeyKind::end)));
        for (int i = 0; i < 5000 && watched->replay_jump_pending; ++i)
            watched->frame(headless_frame_us, false);
        EXPECT_EQ(watched->session->ticks(), file.ticks);
        EXPECT_FALSE(watched->replay_player->desync);
        EXPECT_EQ(log.lines_with("replay desync").size(), 0u);
    }
}

// The list pressed open over the title screen takes the input from the title menu: a row opens its
// replay, its close button and Escape bring the title menu back.
TEST_F(GameReplay, TheListPressedOpenOnTheTitleScreenTakesTheInput) {
    const fs::path folder = recorded(2);
    enum class Way { row, close, escape };
    for (const Way way : {Way::row, Way::close, Way::escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto app = make_app();
        test::ForwardingHost host(*app);
        test::play_script(*app, host, frames(3) + R"({"do":"press","code":506})" + "\n" + frames(2));
        ASSERT_EQ(app->screen_kind, 0);
        ASSERT_TRUE(app->window_host.window);
        ASSERT_EQ(app->window_host.window->name, "replays");
        const std::string step = way == Way::row     ? click_button(*app, 1000)
                                 : way == Way::close ? click_button(*app, 1100)
                                                     : tap("escape");
        ASSERT_FALSE(step.empty());
        const test::LogCapture log;
        test::play_script(*app, host, step + frames(3));
        EXPECT_EQ(log.lines_with("map editor requested").size(), 0u);
        EXPECT_FALSE(app->window_host.window);
        if (way == Way::row) {
            EXPECT_NE(app->replay_player, nullptr);
            EXPECT_EQ(app->screen_kind, 1);
        } else {
            EXPECT_EQ(app->replay_player, nullptr);
            EXPECT_EQ(app->screen_kind, 0);
            EXPECT_EQ(app->title_flow.state, ui::FlowState::menu);
        }
    }
}

// A watched replay is never the player's game to save: the quit window's main menu row leaves for
// the title screen at once, also after a restart while paused.
TEST_F(GameReplay, TheMainMenuLeavesAReplayWithoutAskingToSave) {
    const fs::path folder = recorded_with_a_command();
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folder));
    test::ForwardingHost host(*app);
    test::play_script(
        *app, host, pointer_down(*app) + tap("end") + frames(60) + tap("space") + frames(2) + tap("home") + frames(2));
    ASSERT_TRUE(app->replay_paused);
    ASSERT_EQ(app->session->ticks(), 0u);
    test::play_script(*app, host, R"({"do":"open_window","name":"quit"})" + std::string("\n") + frames(2));
    const std::string row = test::click_on(*app, 1001);
    ASSERT_FALSE(row.empty());
    const test::LogCapture log;
    test::play_script(*app, host, row + frames(3));
    EXPECT_EQ(log.lines_with("main menu confirmed").size(), 1u);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_EQ(app->replay_player, nullptr);
}

// After a jump the clock's month is the game's: the date bar over the replay's end shows what the
// played game showed at that date, though the jump passed the first of the month unseen.
TEST_F(GameReplay, TheClockShowsTheMonthAfterAJump) {
    auto played = played_game(0);
    const sim::GameState& s = played->session->simulation().state;
    const std::uint16_t first_month = s.month;
    for (int i = 0; i < 20000 && (s.month == first_month || s.day < 5); ++i)
        played->frame(headless_frame_us, false);
    ASSERT_NE(s.month, first_month);
    ASSERT_TRUE(played->save_slot(1, ""));
    played->frame(headless_frame_us, false);
    const auto folders = replay_folders();
    ASSERT_EQ(folders.size(), 1u);
    const auto date_bar = [](const app::GameApp& app) {
        std::vector<std::uint8_t> cells;
        for (std::int32_t y = 0; y < 20; ++y)
            for (std::int32_t x = 440; x < 520; ++x)
                cells.push_back(app.framebuffer.at({x, y}));
        return cells;
    };
    auto app = make_app();
    app->frame(headless_frame_us, false);
    ASSERT_TRUE(app->open_replay(folders.front()));
    test::ForwardingHost host(*app);
    test::play_script(*app, host, pointer_down(*app) + tap("end") + frames(120));
    ASSERT_FALSE(app->replay_jump_pending);
    ASSERT_EQ(app->session->simulation().state.month, s.month);
    ASSERT_EQ(app->session->simulation().state.day, s.day);
    EXPECT_EQ(date_bar(*app), date_bar(*played));
}

// The status box's lines are cut where the font's letters would pass its inner edge: at 640 x 480
// the key line keeps its last word in either language.
TEST_F(GameReplay, TheKeyLineKeepsItsLastWordAt640x480) {
    const fs::path folder = recorded(2);
    for (const app::Language language : {app::Language::en, app::Language::de}) {
        SCOPED_TRACE(static_cast<int>(language));
        app::Settings settings = first_start();
        settings.language = language;
        auto app = make_app(settings);
        app->frame(headless_frame_us, false);
        ASSERT_TRUE(app->open_replay(folder));
        ASSERT_EQ(app->language(), language);
        test::ForwardingHost host(*app);
        test::play_script(*app, host, pointer_down(*app) + tap("space") + frames(3));
        const std::vector<app::ReplayHudLine> lines = app->replay_hud_text();
        const std::string& keys = lines.back().text;
        ASSERT_EQ(keys, app::builtin_text(app::Text::replay_keys, language));
        const std::size_t last_word = keys.rfind(' ') + 1;
        const render::Rect view = app->main_view();
        const std::int32_t from = view.x + 11 + app::narrow_text_width(std::string_view(keys).substr(0, last_word));
        const std::int32_t to = view.x + 11 + app::narrow_text_width(keys);
        ASSERT_LE(to, view.x + view.width - 11) << "the line fits the box";
        const std::int32_t top = view.y + 10 + 11 * static_cast<std::int32_t>(lines.size() - 1);
        int ink = 0;
        for (std::int32_t y = top; y < top + 8; ++y)
            for (std::int32_t x = from; x < to; ++x)
                ink += app->framebuffer.at({x, y}) == 191 ? 1 : 0;
        EXPECT_GT(ink, 0) << keys.substr(last_word);
    }
}

TEST_F(GameReplay, TheListWindowOffersTheFirstEightReplays) {
    const fs::path first = recorded(2);
    const app::ReplayFile file = app::read_replay(first);
    fs::remove_all(first);
    for (int i = 0; i < 9; ++i)
        app::write_replay(file, replays() / fmt::format("MAP-2026010100000{}", i));
    auto app = make_app();
    app->frame(headless_frame_us, false);
    // The press code opens the list, newest first; a pick opens the replay at the next frame.
    app->press(506);
    ASSERT_TRUE(app->window_host.window);
    EXPECT_EQ(app->window_host.window->name, "replays");
    ASSERT_EQ(app->replay_list.size(), 8u);
    EXPECT_EQ(app->replay_list.front().folder, replays() / "MAP-20260101000008");
    EXPECT_EQ(app->window_host.window->buttons.size(), 9u);
    EXPECT_EQ(app->window_host.window->on_button(1000), app::WindowAction::close);
    EXPECT_EQ(app->pending_replay, replays() / "MAP-20260101000008");
    app->window_host.close(*app->screen_desktop);
    app->frame(headless_frame_us, false);
    EXPECT_NE(app->replay_player, nullptr);
    EXPECT_EQ(app->screen_kind, 1);

    app->replay_list.clear();
    app::ModalWindow empty = app->replay_list_window();
    EXPECT_EQ(empty.size, (render::Size{464, 104}));
    ASSERT_EQ(empty.buttons.size(), 1u);
    EXPECT_EQ(empty.buttons[0].id, 1100);
    EXPECT_EQ(empty.buttons[0].y, 70);
    EXPECT_EQ(empty.buttons[0].label, app->language() == app::Language::de ? "ENDE" : "CLOSE");
    EXPECT_TRUE(empty.draw);

    app->replay_list.assign(8, app::ReplayInfo{user_.path() / "r", "Nord", {3, 7, 1}, 10});
    app->replay_list[5].folder = user_.path() / "fifth";
    app->replay_list[5].end = {3, 13, 1};
    app::ModalWindow full = app->replay_list_window();
    EXPECT_EQ(full.size.height, 26 * 8 + 78);
    ASSERT_EQ(full.buttons.size(), 9u);
    EXPECT_EQ(full.buttons.back().y, 252);
    EXPECT_NE(full.buttons[5].label.find(" Y 003 ??? 01"), std::string::npos) << full.buttons[5].label;
    EXPECT_EQ(full.on_button(1005), app::WindowAction::close);
    EXPECT_EQ(app->pending_replay, user_.path() / "fifth");
    app->pending_replay.reset();
    EXPECT_EQ(full.on_button(1100), app::WindowAction::close);
    EXPECT_FALSE(app->pending_replay);
}

} // namespace
