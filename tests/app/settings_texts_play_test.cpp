// What a change in Optionen shows on the map screen at once, played through the program's input
// road on the generated game folder: the panel clock and the picture buttons' labels, and the
// message boxes in the language the player chose when another edition brings its messages.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/message_log.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/title_flow.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::click_at;
using test::pixels_of;
using test::window_name;

constexpr std::uint16_t options_row = 163, bank = 142;
constexpr std::uint16_t twelve_hours = 1000, deutsch = 1019, english_button = 1020, png_pictures = 1045;

class SettingsTextsPlay : public test::PointerPlayFixture {
protected:
    /// Optionen opened from the System menu's row, the buttons `codes` clicked on the page, and
    /// the page and the menu closed with Esc.
    void choose_in_options(std::initializer_list<std::uint16_t> codes) {
        ASSERT_NO_FATAL_FAILURE(click_system_row(options_row));
        ASSERT_TRUE(game->window_manager->is_open("options"));
        for (const std::uint16_t code : codes)
            ASSERT_NO_FATAL_FAILURE(click_in_modal(code));
        for (int i = 0; i < 3 && (game->modal_open() || game->title_flow.state != ui::FlowState::closed); ++i)
            play(test::key_tap("escape"));
        ASSERT_FALSE(game->modal_open());
        ASSERT_EQ(game->title_flow.state, ui::FlowState::closed);
    }
    /// The canvas without the pointer's picture.
    std::vector<std::uint8_t> screen(render::Rect area) {
        const ui::CursorGuard hidden(*game->screen_desktop);
        return pixels_of(game->framebuffer, area);
    }
    /// The open message box as the player sees it.
    std::vector<std::uint8_t> message_box() {
        const std::optional<render::Rect> box = game->shown_message_box();
        EXPECT_TRUE(box) << "a message box is open";
        return box ? screen(*box) : std::vector<std::uint8_t>{};
    }
};

// 12 ST. and PNG chosen in Optionen: once the page is closed the clock reads in twelve hours, all
// of it, and every shown view's picture button reads PNG, as the whole map screen drawn again.
TEST_F(SettingsTextsPlay, TheClockAndEveryPictureLabelFollowOptionsAtOnce) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        // The hour stays, so that only the settings change what the clock shows.
        game->set_speed(0);
        click_on(app::panel_code::second_view);
        ASSERT_TRUE(game->dual_view);
        if (const std::optional<render::Point> third = find(207)) play(click_at(*third));
        const int views = game->third_view ? 3 : 2;
        ASSERT_NO_FATAL_FAILURE(choose_in_options({twelve_hours, png_pictures}));
        ASSERT_TRUE(game->settings_copy.hour12);
        window->frames(2);
        const render::Rect clock{0, 0, canvas().width, 16};
        const auto label = [&](int v) { return render::Rect{game->panel_layout(v).buttons_x + 9, 332, 31, 9}; };
        std::vector<std::vector<std::uint8_t>> shown = {screen(clock)};
        for (int v = 0; v < views; ++v)
            shown.push_back(screen(label(v)));

        game->draw_full_map_screen();
        window->frames(2);
        EXPECT_EQ(shown[0], screen(clock)) << "the clock";
        for (int v = 0; v < views; ++v)
            EXPECT_EQ(shown[static_cast<std::size_t>(v) + 1], screen(label(v))) << "the picture label of view " << v;
    }
}

// With an English edition imported beside the German data, the secretary's greeting and the
// next box after a language change in Optionen name their speakers in the chosen language: the
// edition's names in English, the data's in German.
TEST_F(SettingsTextsPlay, MessagesNameTheirSpeakersInTheChosenLanguage) {
    const std::optional<app::OriginalTexts> kept = data_->other_texts;
    ASSERT_TRUE(kept && kept->language == app::Language::en && !kept->pname) << "the generated folder's own labels";
    ASSERT_GT(data_->pname.records.size(), 35u);
    formats::MessageTable english_names = data_->pname;
    english_names.records[33].text = "NOTICE BOARD";
    english_names.records[35].text = "MRS LIND";
    ASSERT_NE(english_names.records[35].text, data_->pname.records[35].text);
    ASSERT_NE(english_names.records[33].text, data_->pname.records[33].text);
    // The edition's windows are those of the own labels, so that only the names tell them apart.
    app::OriginalTexts edition = *kept;
    edition.own_labels = false;
    edition.edition = "en-made";
    edition.dialh = data_->dialh;
    edition.pname = english_names;

    struct Shown {
        std::vector<std::uint8_t> greeting, bank_box;
        std::vector<std::string> speakers; ///< as the message log names them
    };
    // A new game in `chosen` over `texts`: its greeting, then the shut bank's box after Optionen's
    // `then`.
    const auto play_game = [&](render::Size size, const app::OriginalTexts& texts, app::Language chosen,
                               std::optional<std::uint16_t> then) {
        Shown out;
        data_->other_texts = texts;
        app::Settings settings = first_start();
        settings.messages = true;
        settings.language = chosen;
        window.reset();
        game = make_app(settings);
        window.emplace(*game, size);
        EXPECT_TRUE(game->new_game(0));
        window->frames(3);
        EXPECT_TRUE(game->message_open()) << "the greeting waits";
        out.greeting = message_box();
        for (int i = 0; i < 10 && game->modal_open(); ++i)
            play(test::key_tap("escape"));
        EXPECT_FALSE(game->modal_open());
        game->set_speed(0);
        if (then) choose_in_options({*then});
        game->session->simulation().state.bank_closed = true;
        click_on(bank);
        EXPECT_EQ(game->title_flow.state, ui::FlowState::message) << "the shut bank says so in a box";
        out.bank_box = message_box();
        const app::MessageLog& log = game->session->message_log();
        for (std::uint64_t i = 0; i < log.size(); ++i)
            out.speakers.push_back(log.at(i).speaker);
        return out;
    };
    const auto names = [](const Shown& shown, std::string_view name) {
        return std::count(shown.speakers.begin(), shown.speakers.end(), name);
    };

    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        const Shown german = play_game(size, *kept, app::Language::de, std::nullopt);
        const Shown labels_only = play_game(size, *kept, app::Language::en, std::nullopt);
        const Shown english = play_game(size, edition, app::Language::en, std::nullopt);
        EXPECT_NE(english.greeting, labels_only.greeting) << "the greeting names the edition's speaker";
        EXPECT_NE(english.bank_box, labels_only.bank_box) << "the bank's box names the edition's speaker";
        EXPECT_EQ(names(english, "MRS LIND"), 1);
        EXPECT_EQ(names(english, "NOTICE BOARD"), 1);
        EXPECT_EQ(names(labels_only, "MRS LIND") + names(german, "MRS LIND"), 0);

        const Shown to_german = play_game(size, edition, app::Language::en, deutsch);
        EXPECT_EQ(to_german.greeting, english.greeting) << "the greeting in English";
        EXPECT_EQ(to_german.bank_box, german.bank_box) << "the next box after DEUTSCH";
        EXPECT_EQ(names(to_german, "NOTICE BOARD"), 0);

        const Shown to_english = play_game(size, edition, app::Language::de, english_button);
        EXPECT_EQ(to_english.greeting, german.greeting) << "the greeting in German";
        EXPECT_EQ(to_english.bank_box, english.bank_box) << "the next box after ENGLISH";
        EXPECT_EQ(names(to_english, "NOTICE BOARD"), 1);
    }
    data_->other_texts = kept;
}

} // namespace
} // namespace vlm
