// The game application's first canvas and frames: the screen built before anything is pressed,
// the System menu over a game started before the first frame, what a new desktop takes with it,
// the number words and the art's language, the palette of a message box, and a game loaded
// before the run's first new game, over the generated game folder.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/art_source.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/list_window.hpp>
#include <vlm/ui/number_field.hpp>
#include <vlm/ui/system_menu.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

// One frame at 60 frames a second, in microseconds: 1,000,000 / 60 is about 16,667.
constexpr std::int64_t frame_us = 16'667;

// Adds a mouse click to the shared fixture. `click` needs a desktop, so the application must have
// had a canvas or a frame before.
class GameFrame : public test::GameAppOverGeneratedData {
protected:
    /// A left click at a canvas point: pressed in one frame, released in the next.
    static void click(app::GameApp& a, render::Point at) {
        // The pointer moves before the button goes down, so the press lands on the target. The
        // frame between press and release lets the application see both states; setting them in
        // one frame would leave just the released button to see.
        a.screen_desktop->input.move_to(at);
        a.screen_desktop->input.set_button(false, true);
        a.frame(frame_us, false);
        a.screen_desktop->input.set_button(false, false);
        a.frame(frame_us, false);
    }
};

/// Art that only notes the languages its texts were asked for.
class LanguageArt final : public app::ArtSource {
public:
    void apply_mods(const app::GameMods*) override {}
    // Stays constant, so a redraw in the test can come from the answer of `set_text_language`
    // alone.
    std::uint64_t generation() const override { return 1; }
    std::vector<int> sprite_hd_scales() const override { return {}; }
    std::vector<int> picture_hd_scales() const override { return {}; }
    const render::HdSpriteSet* hd_sprites(int) override { return nullptr; }
    app::HdPicture hd_picture(const formats::IndexedImage*, int) override { return {}; }
    // The return value tells the application whether the art changed with the language; on true it
    // draws the title screen again.
    bool set_text_language(app::Language language) override {
        asked.push_back(language);
        return changes;
    }
    // Holds one entry per call, in order, so repeated questions for the same language would show.
    std::vector<app::Language> asked;
    bool changes = false;
};

} // namespace

TEST_F(GameFrame, TheFirstCanvasBuildsTheScreenSoThatAPressBeforeTheFirstFrameWorks) {
    const test::LogCapture log;
    const auto a = make_app();
    EXPECT_EQ(a->screen_desktop, nullptr) << "the constructor only notes the canvas size";
    // 499 is 0x1f3, the form the log uses. Without a desktop the press is logged and dropped; it
    // is not kept for later, as the single "help opened" line further down shows.
    a->press(499);
    EXPECT_EQ(log.lines_with("press 0x1f3 not done: no screen yet").size(), 1u);
    EXPECT_EQ(log.lines_with("help opened").size(), 0u);

    a->set_canvas(render::default_canvas);
    ASSERT_NE(a->screen_desktop, nullptr);
    EXPECT_EQ(log.lines_with("canvas 640x480 (title)").size(), 1u);
    EXPECT_EQ(log.lines_with("title screen").size(), 1u);
    a->press(499);
    EXPECT_EQ(log.lines_with("help opened").size(), 1u);
    // The same canvas again builds nothing anew.
    a->set_canvas(render::default_canvas);
    EXPECT_EQ(log.lines_with("title screen").size(), 1u);
}

TEST_F(GameFrame, TheSystemMenusListsWorkOnAMapScreenEnteredBeforeTheFirstFrame) {
    {
        // The saving application lives in its own block, so it is gone before another one opens
        // the slot it wrote.
        const auto saver = on_map_screen();
        ASSERT_TRUE(saver->save_slot(1, ""));
    }
    // The first round draws the title before the game starts, the second goes straight to the map
    // screen. The list must work the same after both.
    for (const bool before_first_frame : {false, true}) {
        SCOPED_TRACE(before_first_frame ? "a game started before the first frame" : "a game started from the title");
        const auto a = make_app();
        if (!before_first_frame) a->frame(frame_us, false);
        ASSERT_TRUE(a->new_game(0));
        a->frame(frame_us, false);
        a->frame(frame_us, false);
        a->press(ui::menu_row::load_game);
        ASSERT_EQ(a->title_flow.state, ui::FlowState::list);
        // Finds the first saved row by its hit code, so the test does not depend on the layout of
        // the list.
        const auto row = std::find_if(a->title_flow.list_window.hits.begin(), a->title_flow.list_window.hits.end(),
                                      [](const ui::HitEntry& hit) { return hit.id == ui::list_row_code; });
        ASSERT_NE(row, a->title_flow.list_window.hits.end()) << "the list shows the saved slot";
        // The capture starts after the list is open, so the one "loaded" line it expects comes
        // from the click.
        const test::LogCapture log;
        // Hit rectangles are relative to the list's origin. The click goes to the middle of the
        // row: with an origin of 100 and a row from 10 to 50, x is 100 + 30 = 130.
        click(*a, {a->title_flow.list_origin.x + (row->x0 + row->x1) / 2,
                   a->title_flow.list_origin.y + (row->y0 + row->y1) / 2});
        EXPECT_EQ(log.lines_with("loaded '").size(), 1u);
    }
}

TEST_F(GameFrame, ANewDesktopDropsThePictureShowAndTheQuickNote) {
    app::Settings settings = first_start();
    settings.messages = true;
    const auto a = make_app(settings);
    ASSERT_TRUE(a->new_game(0));
    a->frame(frame_us, false);
    ASSERT_NE(a->messages.show.state, ui::PictureShow::State::closed) << "the first game's intro";
    ASSERT_TRUE(a->messages.palette_override);
    // Puts one thing in each place a new desktop must deal with: a message waiting for the show, a
    // note and an empty queue. Since the queue is emptied here, whatever it holds later was put
    // there by the change of canvas.
    a->messages.after_picture = ui::ResolvedMessage{"WAITING", 1, 0, "", "", {"FOR THE SHOW"}};
    a->messages.note.text = "NOTE";
    a->messages.pending.clear();

    // A size other than the current one builds a new desktop; the same size would leave the old
    // one in place.
    a->set_canvas({800, 600});
    EXPECT_EQ(a->messages.show.state, ui::PictureShow::State::closed);
    EXPECT_EQ(a->messages.palette_override, std::nullopt) << "the palette before the show";
    EXPECT_FALSE(a->messages.after_picture);
    // The greeting, still open over the show, comes back over its picture first; the message that
    // waited for the show follows it.
    ASSERT_EQ(a->messages.pending.size(), 2u);
    EXPECT_EQ(a->messages.pending.front().picture, "OVER05.256");
    ASSERT_TRUE(a->messages.pending[1].message);
    EXPECT_EQ(a->messages.pending[1].message->title, "WAITING");
    EXPECT_TRUE(a->messages.note.text.empty());
}

TEST_F(GameFrame, AMessageBoxOverAPictureShowsInThePicturesColours) {
    const auto a = make_app();
    a->frame(frame_us, false);
    // With the title's own window closed, the one picture area left comes from the palette set on
    // the next line.
    a->title_flow.close(*a->screen_desktop);
    a->window_palette = app::PaletteChoice{"PLTJ.COL", 0};
    ASSERT_EQ(a->palette_layers().picture_areas.size(), 1u);
    a->show_text_message("OVER THE PICTURE");
    ASSERT_TRUE(a->title_flow.message.is_open);
    const std::vector<render::Rect> areas = a->palette_layers().picture_areas;
    // The box adds its own area after the window's, at its own position, so its pixels use the
    // picture's palette too.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1].x, a->title_flow.message.x);
    EXPECT_EQ(areas[1].y, a->title_flow.message.y);
    EXPECT_GT(areas[1].width, 0);
    EXPECT_GT(areas[1].height, 0);
}

TEST_F(GameFrame, EachFrameChoosesTheNumberWordsOfItsLanguage) {
    struct Case {
        const char* what;
        bool classic;
        std::optional<app::Language> language;
        const ui::NumberUnits* units;
    };
    // Classic has no number words even though its language is English, so the null pointer comes
    // from the mode and not from the language.
    const Case cases[] = {
        {"German", false, app::Language::de, &ui::german_units},
        {"English", false, app::Language::en, &ui::english_units},
        {"Classic", true, app::Language::en, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::Settings settings = first_start();
        if (c.classic) app::apply_classic(settings);
        // Set after `apply_classic`, so the case's language holds whatever that call changes.
        settings.language = c.language;
        {
            // The number words are shared state outside the application. The block ends its life
            // before the check below, which would otherwise still see this case's units and could
            // pass them on to the next test.
            const auto a = make_app(settings);
            a->frame(frame_us, false);
            EXPECT_EQ(ui::number_units(), c.units);
        }
        EXPECT_EQ(ui::number_units(), nullptr) << "the application puts the plain numbers back";
    }
}

TEST_F(GameFrame, TheArtsTextsFollowTheRunsLanguage) {
    const test::LogCapture log;
    const auto a = make_app();
    LanguageArt art;
    a->art = &art;
    a->frame(frame_us, false);
    a->frame(frame_us, false);
    // Two frames with an unchanged language give one question, not two.
    EXPECT_EQ(art.asked, std::vector<app::Language>{a->language()}) << "asked once for the language shown";
    // From here the art reports a change. The first question was answered with false and drew
    // nothing again, so the single log line below belongs to the switch of language.
    art.changes = true;
    a->settings_copy.language = a->language() == app::Language::de ? app::Language::en : app::Language::de;
    a->frame(frame_us, false);
    ASSERT_EQ(art.asked.size(), 2u);
    EXPECT_EQ(art.asked[1], a->language());
    EXPECT_EQ(log.lines_with("cosmetic mods changed: the title screen is drawn again").size(), 1u);
    // `art` is declared after `a` and so destroyed before it. Clearing the pointer keeps the
    // application from holding a dead object while it shuts down.
    a->art = nullptr;
}

TEST_F(GameFrame, AGameLoadedBeforeTheRunsFirstNewGameSkipsItsAnnualReport) {
    struct Case {
        const char* what;
        bool fix;
        bool new_game_first;
        bool report;
    };
    // clang-format off
    const Case cases[] = {
        {"loaded first",                    false, false, false},
        {"loaded first with the fix",       true,  false, true},
        {"loaded after a new game",         false, true,  true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::Settings settings = first_start();
        settings.rules.fix_economy_report_after_load = c.fix;
        {
            // The saver starts a game of its own, but in another application object. The "loaded
            // first" case shows that this does not count as a new game of the run under test.
            const auto saver = on_map_screen(settings);
            ASSERT_TRUE(saver->save_slot(2, ""));
        }
        // Starts after the saver is gone, so its log lines are not counted.
        const test::LogCapture log;
        const auto a = make_app(settings);
        if (c.new_game_first) {
            ASSERT_TRUE(a->new_game(0));
        }
        ASSERT_TRUE(a->load_slot(2));
        EXPECT_EQ(a->session->simulation().rules.fix_economy_report_after_load, c.fix);
        EXPECT_EQ(
            log.lines_with("loaded before the first new game of this run: no annual report on 1 April (DS:0x255A)")
                .size(),
            c.report ? 0u : 1u);
        // A reference into the running simulation: the lines below move its clock to the last hour
        // of 31 March, so a few ticks lead into 1 April.
        sim::GameState& state = a->session->simulation().state;
        state.month = 3;
        state.day = 31;
        state.hour = 23;
        state.sub_tick = 300;
        // Throws away the events already queued, so a report seen later must come from the ticks
        // below.
        a->session->take_events();
        bool reported = false;
        // The limit ends the loop in the case where no report comes; otherwise it stops at the
        // first report.
        for (int tick = 0; tick < 400 && !reported; ++tick) {
            a->session->step();
            for (const sim::Event& e : a->session->take_events())
                reported = reported || e.kind == sim::EventKind::annual_report;
        }
        // Proves that April was reached. Without it, "no report" could pass just because the clock
        // had not got that far.
        EXPECT_EQ(state.month, 4);
        EXPECT_EQ(reported, c.report);
    }
}
