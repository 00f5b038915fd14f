// The running game's messages over the generated game folder: the intro holding the clock, what
// is logged and what is shown in which presentation, the kind a message enters the log as, the
// newspapers without their pictures, the quick notes and the failed save.
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_messages.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

class GameMessages : public test::GameAppOverGeneratedData {
protected:
    static app::Settings with_messages(bool messages, bool classic = false) {
        app::Settings settings;
        if (classic) settings.modern.set_classic();
        settings.messages = messages;
        return settings;
    }
    static void right_click(app::GameApp& app) {
        app.screen_desktop->input.set_button(true, true);
        app.frame(frame_us, false);
        app.screen_desktop->input.set_button(true, false);
        app.frame(frame_us, false);
    }
};

TEST_F(GameMessages, TheGreetingReadsTheProgramFileAndTheSecretary) {
    const auto app = make_app();
    EXPECT_EQ(app->exe_text(21203).empty(), false);
    ASSERT_GT(data_->pname.records.size(), 35u);
    const auto greeting = app->resolve(1135, 11, app->exe_text(21203), true, std::nullopt);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->title, data_->pname.record(35).text);
    EXPECT_EQ(greeting->variant, 1);
}

TEST_F(GameMessages, TheIntroHoldsTheClockUntilARightClickClosesIt) {
    const auto app = make_app(with_messages(true));
    ASSERT_TRUE(app->new_game(0));
    for (int frame = 0; frame < 200; ++frame)
        app->frame(frame_us, false);
    EXPECT_EQ(app->session->ticks(), 0u);
    EXPECT_TRUE(app->message_open());
    EXPECT_NE(app->messages.show.state, ui::PictureShow::State::closed);
    // The picture fills the 640 x 480 canvas: it is shown as the canvas is, not as a part alone.
    EXPECT_FALSE(app->hd_view());
    // The greeting is the first entry of the log, as the advisor's.
    ASSERT_GE(app->session->message_log().size(), 1u);
    EXPECT_EQ(app->session->message_log().at(0).kind, app::LogKind::advisor);

    right_click(*app);
    EXPECT_FALSE(app->message_open());
    // The picture goes with its box; the newspaper of the first game has no picture or message here.
    for (int frame = 0; frame < 5; ++frame)
        app->frame(frame_us, false);
    EXPECT_EQ(app->messages.show.state, ui::PictureShow::State::closed);
    EXPECT_FALSE(app->hd_view());
    EXPECT_TRUE(app->messages.pending.empty());
    EXPECT_GT(app->session->ticks(), 0u);

    // The saved game keeps the log.
    ASSERT_TRUE(app->save_slot(4, ""));
    ASSERT_TRUE(app->load_slot(4));
    ASSERT_GE(app->session->message_log().size(), 1u);
    EXPECT_EQ(app->session->message_log().at(0).kind, app::LogKind::advisor);
    EXPECT_NE(test::read_file(app::save_slot_name(app->run_options.dirs, 4) / "VELMORA.JSON").find("message_log"),
              std::string::npos);
}

TEST_F(GameMessages, ThePictureShowHandsTheVoiceStateBackWhenItCloses) {
    for (const bool idle : {true, false}) {
        SCOPED_TRACE(idle);
        const auto app = make_app(with_messages(true));
        ASSERT_TRUE(app->new_game(0));
        app->frame(frame_us, false);
        ASSERT_NE(app->messages.show.state, ui::PictureShow::State::closed);
        EXPECT_TRUE(app->messages.show.voice_idle) << "handed in from the game at open";
        // What the show saw of its voice is what the game keeps once it has closed.
        app->messages.show.voice_idle = idle;
        app->voice_idle = !idle;
        right_click(*app);
        for (int frame = 0; frame < 3; ++frame)
            app->frame(frame_us, false);
        ASSERT_EQ(app->messages.show.state, ui::PictureShow::State::closed);
        EXPECT_EQ(app->voice_idle, idle);
    }
}

TEST_F(GameMessages, CloseMessageIsWhatTheRightClickDoes) {
    const auto app = make_app(with_messages(true));
    EXPECT_FALSE(app->close_message());
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    ASSERT_TRUE(app->message_open());
    EXPECT_TRUE(app->close_message());
    EXPECT_FALSE(app->message_open());
    EXPECT_FALSE(app->close_message());
}

TEST_F(GameMessages, WhatIsLoggedAndWhatIsShown) {
    struct Row {
        bool classic;
        bool messages;
        bool forced;
        bool logged;
        bool queued;
    };
    // clang-format off
    const Row rows[] = {
        // Messages off: logged, nothing queued and the game runs on.
        {false, false, false, true,  false},
        {false, false, true,  true,  true},
        {false, true,  false, true,  true},
        // Classic logs nothing, but shows what is forced and, with messages on, everything.
        {true,  false, false, false, false},
        {true,  false, true,  false, true},
        {true,  true,  false, false, true},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "classic " << r.classic << " messages " << r.messages << " forced " << r.forced);
        app::Settings settings = with_messages(r.messages, r.classic);
        const auto app = make_app(settings);
        ASSERT_TRUE(app->new_game(0));
        app->messages.pending.clear();
        const std::uint64_t before = app->session->message_log().size();
        // The bank's speaker and a dialog of the generated table.
        app->queue_message(28, 9, {}, r.forced);
        EXPECT_EQ(app->session->message_log().size() - before, r.logged ? 1u : 0u);
        EXPECT_EQ(app->messages.pending.size(), r.queued ? 1u : 0u);
        if (r.logged) {
            EXPECT_EQ(app->session->message_log().at(before).kind, app::LogKind::bank);
        }
        if (!r.queued) {
            const std::uint64_t ticks = app->session->ticks();
            app->frame(frame_us, false);
            EXPECT_GT(app->session->ticks(), ticks);
        }
    }
}

TEST_F(GameMessages, TheTopWindowDecidesTheKind) {
    struct Row {
        std::string_view window;
        std::int32_t speaker;
        app::LogKind kind;
    };
    // clang-format off
    const Row rows[] = {
        {"",             28, app::LogKind::bank},
        {"",             20, app::LogKind::advisor},
        {"bank",         20, app::LogKind::bank},
        {"stock_market", 28, app::LogKind::stock},
        {"tool_rail",    20, app::LogKind::construction},
        {"tool",         20, app::LogKind::advisor},
        {"vehicle_list", 28, app::LogKind::bank},
        {"vehicle_list", 31, app::LogKind::advisor},
    };
    // clang-format on
    for (const Row& r : rows)
        EXPECT_EQ(app::log_kind_for_window(r.window, r.speaker), r.kind) << r.window << " " << r.speaker;

    // With the rail tool on top, a message enters the log as construction with the tool's place, and
    // the place serves one message only.
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    const app::WindowEntry* rail = app::find_window_entry("tool_rail");
    ASSERT_NE(rail, nullptr);
    ASSERT_TRUE(app->open_registered(*rail));
    app::AppWindowContext& ctx = *app->window_context();
    const std::uint64_t before = app->session->message_log().size();
    ctx.set_message_place(12, 40, 2);
    app->queue_message(20, 5, {}, false);
    app->queue_message(20, 5, {}, false);
    ASSERT_EQ(app->session->message_log().size(), before + 2);
    const app::LogEntry& first = app->session->message_log().at(before);
    EXPECT_EQ(first.kind, app::LogKind::construction);
    EXPECT_EQ(first.site, (app::LogSite{12, 40, 2}));
    EXPECT_EQ(app->session->message_log().at(before + 1).site, std::nullopt);
}

TEST_F(GameMessages, ANewspaperWithoutItsPictureShowsItsMessageAlone) {
    const auto app = make_app(with_messages(true));
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    // The intro's box and then its picture go.
    app->close_message();
    app->frame(frame_us, false);
    ASSERT_EQ(app->messages.show.state, ui::PictureShow::State::closed);
    app->messages.pending.clear();
    const test::LogCapture log;
    app->queue_news(3, {});
    app->queue_news(5, {});
    EXPECT_EQ(test::log_count("news 0x03: picture NEWS0003.256, message"), 1u);
    // Each newspaper is logged once, with its id.
    const app::MessageLog& entries = app->session->message_log();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.at(entries.size() - 2).kind, app::LogKind::news);
    for (int n = 0; n < 2; ++n) {
        app->show_next_message();
        EXPECT_EQ(app->messages.show.state, ui::PictureShow::State::closed);
        app->close_message();
    }
    EXPECT_EQ(test::log_count("is not in the data folder (import a CD edition for the news pictures)"), 1u);
    EXPECT_EQ(test::log_count("news 0x05: picture NEWS0005.256 missing; message only"), 1u);
}

TEST_F(GameMessages, TheCityChoosesThePortraitsAndTheFloppyPageLayout) {
    const auto app = make_app();
    // Without a game nothing is swapped and no page takes the second layout.
    EXPECT_FALSE(app->own_portrait_remap().swap_17);
    EXPECT_FALSE(app->second_news_layout(5));
    ASSERT_TRUE(app->new_game(0));
    sim::city::City& city = *app->session->city();
    sim::GameState& state = app->session->simulation().state;
    // The four news flags from 0x2556 are the portrait word, taken apart as the events' remaps are:
    // flag 0x2557 (bit 1) swaps portrait 17 alone.
    sim::city::detail::set_flag(city, state, 0x2557, true);
    const ui::PortraitRemap got = app->own_portrait_remap();
    EXPECT_TRUE(got.swap_17);
    EXPECT_FALSE(got.swap_19 || got.swap_28 || got.swap_30);
    // Bit 7 of the news' follow-up byte, only for the news 1..149.
    const auto follow_up = [&city](unsigned id) -> std::uint8_t& {
        return city.state.news_memory[sim::city::news_index(sim::city::NewsTable::follow_up_weeks, id)];
    };
    follow_up(5) = 0x80;
    follow_up(6) = 0x7F;
    follow_up(149) = 0x81;
    EXPECT_TRUE(app->second_news_layout(5));
    EXPECT_FALSE(app->second_news_layout(6));
    EXPECT_TRUE(app->second_news_layout(149));
    EXPECT_FALSE(app->second_news_layout(0));
    EXPECT_FALSE(app->second_news_layout(150));
}

TEST_F(GameMessages, TheQuickNoteCountsFrameTime) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    const test::LogCapture log;
    ASSERT_TRUE(app->quick_save());
    EXPECT_EQ(test::log_count("quick note shown: 'SCHNELL GESPEICHERT' at (228, 24)"), 1u);
    // Frames without elapsed time keep it, however long they take.
    for (int frame = 0; frame < 10; ++frame)
        app->frame(0, false);
    EXPECT_EQ(app->messages.note.text, "SCHNELL GESPEICHERT");
    for (int frame = 0; frame < 89; ++frame)
        app->frame(frame_us, false);
    EXPECT_EQ(app->messages.note.text, "SCHNELL GESPEICHERT");
    app->frame(frame_us, false);
    EXPECT_EQ(app->messages.note.text, "");
    EXPECT_EQ(test::log_count("quick note hidden"), 1u);

    ASSERT_TRUE(app->quick_load());
    EXPECT_EQ(test::log_count("quick note shown: 'SCHNELL GELADEN'"), 1u);

    // Classic has no quick notes.
    const auto classic = make_app(with_messages(false, true));
    ASSERT_TRUE(classic->new_game(0));
    classic->frame(frame_us, false);
    classic->show_quick_note(app::Text::quick_saved_note);
    EXPECT_EQ(classic->messages.note.text, "");
}

TEST_F(GameMessages, TheQuickNoteBoxFollowsItsLength) {
    struct Row {
        std::uint64_t length;
        std::int32_t panel_column;
        std::int32_t canvas_width;
        render::Rect box;
    };
    // clang-format off
    const Row rows[] = {
        {10,  248, 640, {264, 24, 112, 40}},
        {19,  248, 640, {228, 24, 184, 40}},
        {0,   248, 640, {304, 24, 32, 40}},
        // Kept on the canvas: not left of 0, not beyond the right edge.
        {70,  248, 640, {24, 24, 592, 40}},
        {90,  248, 640, {0, 24, 752, 40}},
        {10,  900, 1024, {912, 24, 112, 40}},
    };
    // clang-format on
    for (const Row& r : rows)
        EXPECT_EQ(app::quick_note_box(r.length, r.panel_column, r.canvas_width), r.box) << r.length;
}

TEST_F(GameMessages, AFailedSaveTellsThePlayer) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    app->messages.pending.clear();
    // A file where the saves folder would be makes the save fail.
    fs::remove_all(app->run_options.dirs.saves);
    test::write_file(app->run_options.dirs.saves, "not a folder");
    EXPECT_FALSE(app->save_slot(2, ""));
    const std::vector<ui::ResolvedMessage> shown = app->pending_messages();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_FALSE(shown[0].lines.empty());
    EXPECT_EQ(shown[0].lines[0].substr(0, 8), "DAS SPIE");
    app->frame(frame_us, false);
    EXPECT_TRUE(app->message_open());
}

} // namespace
