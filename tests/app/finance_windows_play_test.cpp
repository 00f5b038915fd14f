// The stock exchange, the bank, the subsidiaries and the growth windows played through the program's input road on the
// generated game folder: the texts the program writes into them read in their own window's language.
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/simulation.hpp>

#include "log_capture.hpp"
#include "window_language_play.hpp"

namespace vlm {
namespace {

using test::pixels_of;

constexpr render::Size sizes[] = {{640, 480}, {1280, 960}};
constexpr std::uint16_t stock_item = 141, subsidiaries_item = 139, growth_item = 140, bank_item = 142;
constexpr std::uint32_t list_window = 78, categories_window = 79, growth_window = 80, loans_window = 83,
                        offer_window = 84;

class FinanceWindowsPlay : public test::WindowLanguagePlay {
protected:
    sim::GameState& state() { return game->session->simulation().state; }
    void press(std::uint16_t code) { play(fmt::format(R"({{"do":"press","code":{}}})", code) + "\n"); }
    void escape() { play(test::key_tap("escape")); }
    /// The bank and the exchange open on a working day within office hours.
    void open_on_a_working_day(std::uint16_t item, const char* name) {
        state().day_type = 0;
        state().office_hours = 0;
        press(item);
        ASSERT_TRUE(game->window_manager->is_open(name));
    }
};

// A running loan's due date and a new loan's due date are written into the bank's two panels; with
// English chosen over German window texts they stay German as those windows do.
TEST_F(FinanceWindowsPlay, TheBanksDatesReadInTheLanguageOfTheirWindows) {
    constexpr std::uint32_t windows[] = {loans_window, offer_window};
    expect_in_window_language(sizes, windows, [&](render::Size size, app::Settings settings) {
        start(size, settings);
        state().loans[0] = sim::Loan{5000, (1992u << 16) | (3u << 8) | 15u, 9};
        ShownParts s;
        open_on_a_working_day(bank_item, "bank");
        const render::Point at = game->window_context()->classic_origin();
        s.emplace_back("running loan's due date", pixels_of(game->framebuffer, {at.x + 40, at.y + 326, 104, 14}));
        s.emplace_back("new loan's due date", pixels_of(game->framebuffer, {at.x + 400, at.y + 394, 104, 14}));
        escape();
        return s;
    });
}

// The subsidiaries' list header, trade button and category names, and the growth window's size and
// type labels, stay German under German window texts when English is chosen.
TEST_F(FinanceWindowsPlay, TheCityWindowsLabelsReadInTheLanguageOfTheirWindows) {
    constexpr std::uint32_t windows[] = {list_window, categories_window, growth_window};
    expect_in_window_language(sizes, windows, [&](render::Size size, app::Settings settings) {
        start(size, settings);
        ShownParts s;
        const render::Point at = game->window_context()->classic_origin();
        press(subsidiaries_item);
        EXPECT_TRUE(game->window_manager->is_open("subsidiaries"));
        s.emplace_back("list header", pixels_of(game->framebuffer, {at.x + 48, at.y + 91, 242, 16}));
        s.emplace_back("trade button", pixels_of(game->framebuffer, {at.x + 486, at.y + 257, 56, 16}));
        s.emplace_back("category names", pixels_of(game->framebuffer, {at.x + 48, at.y + 315, 400, 133}));
        escape();
        press(growth_item);
        EXPECT_TRUE(game->window_manager->is_open("growth"));
        s.emplace_back("size label", pixels_of(game->framebuffer, {at.x + 120, at.y + 307, 48, 14}));
        s.emplace_back("type label", pixels_of(game->framebuffer, {at.x + 80, at.y + 326, 88, 14}));
        escape();
        return s;
    });
}

// The exchange remembers the quantity being edited with the rest of its state: reopened in the same
// game it shows the quantity as the player left it, not the public offer.
TEST_F(FinanceWindowsPlay, TheStockExchangeShowsTheQuantityAsItWasLeft) {
    for (const render::Size size : sizes) {
        SCOPED_TRACE(test::window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        const render::Point at = game->window_context()->centre_origin();
        // The quantity field, its last cell ending at x + 528, seven cells wide in buy mode.
        const auto quantity = [&] { return pixels_of(game->framebuffer, {at.x + 472, at.y + 163, 72, 18}); };
        ASSERT_NO_FATAL_FAILURE(open_on_a_working_day(stock_item, "stock_market"));
        const std::vector<std::uint8_t> none = quantity();
        click_in_modal(1013);
        click_in_modal(1013);
        const std::vector<std::uint8_t> two = quantity();
        EXPECT_NE(two, none) << "the units digit went up";
        escape();
        ASSERT_FALSE(game->window_manager->is_open("stock_market"));
        ASSERT_NO_FATAL_FAILURE(open_on_a_working_day(stock_item, "stock_market"));
        EXPECT_EQ(quantity(), two) << "the quantity of the last opening";
        escape();
    }
}

// The exchange tells the simulation on closing how many shares were held when it opened, and the
// simulation compares that with every share held at closing: a sale of more than 5,000 shares in
// the window raises the big-sale news also when the holdings add up past what 16 bits count.
TEST_F(FinanceWindowsPlay, TheStockExchangeCountsEveryShareHeldAtOpening) {
    struct Case {
        std::uint16_t first, second; // the holdings of the first two companies; the first is sold
        std::uint32_t at_opening, at_closing;
        bool big_sale;
    };
    const Case cases[] = {
        {10000, 60000, 70000, 60000, true}, {30000, 40000, 70000, 40000, true},  {10000, 30000, 40000, 30000, true},
        {4000, 62000, 66000, 62000, false}, {65535, 65535, 131070, 65535, true},
    };
    for (const render::Size size : sizes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << test::window_name(size) << ", holdings " << c.first << " and " << c.second);
            ASSERT_NO_FATAL_FAILURE(start(size));
            const test::LogCapture log("app=info");
            state().shares_held[0] = c.first;
            state().shares_held[1] = c.second;
            sim::city::update_portfolio(state()); // the totals as the day's economy leaves them
            ASSERT_NO_FATAL_FAILURE(open_on_a_working_day(stock_item, "stock_market"));
            click_in_modal(1010); // sell mode: the quantity is every share of the first company
            click_in_modal(1015);
            EXPECT_EQ(state().shares_held[0], 0) << "the first company's shares were sold in the window";
            escape();
            ASSERT_FALSE(game->window_manager->is_open("stock_market"));
            const std::vector<std::string> closed = log.lines_with("stock exchange closed: shares held");
            ASSERT_EQ(closed.size(), 1u);
            EXPECT_NE(closed[0].find(fmt::format("shares held {} (at opening {})", c.at_closing, c.at_opening)),
                      std::string::npos)
                << closed[0];
            EXPECT_EQ(closed[0].find("news 0x26 no") == std::string::npos, c.big_sale) << closed[0];
        }
    }
}

// The total of shares held is written with every share counted: holdings that differ by a multiple
// of 65,536 shares show different totals.
TEST_F(FinanceWindowsPlay, TheStockExchangeShowsEveryShareHeldInItsTotal) {
    struct Case {
        std::uint16_t first, second, other_first, other_second;
    };
    const Case cases[] = {{10000, 60000, 4464, 0}, {65535, 65535, 65534, 0}, {40000, 40000, 14464, 0}};
    for (const render::Size size : sizes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << test::window_name(size) << ", holdings " << c.first << " and " << c.second);
            ASSERT_NO_FATAL_FAILURE(start(size));
            const render::Point at = game->window_context()->centre_origin();
            // Twelve cells, the last starting at x + 288.
            const auto total = [&](std::uint16_t first, std::uint16_t second) {
                state().shares_held[0] = first;
                state().shares_held[1] = second;
                sim::city::update_portfolio(state());
                open_on_a_working_day(stock_item, "stock_market");
                const std::vector<std::uint8_t> shown = pixels_of(game->framebuffer, {at.x + 200, at.y + 252, 96, 14});
                escape();
                return shown;
            };
            EXPECT_NE(total(c.first, c.second), total(c.other_first, c.other_second));
        }
    }
}

// While a name is typed in the growth window, every letter the key table binds is part of the name:
// none opens a page (the message log, the key help, a list) instead.
TEST_F(FinanceWindowsPlay, LettersOfTheKeyTableAreTypedIntoTheGrowthWindowsNames) {
    std::set<char> letters;
    for (const app::KeyBinding& binding : app::key_bindings())
        for (const app::KeyChord& chord : binding.chords)
            if (chord.kind == app::ChordKind::chars && chord.mods == 0)
                for (int c = chord.first; c <= chord.last; ++c)
                    if (c >= 'a' && c <= 'z') letters.insert(static_cast<char>(c));
    ASSERT_FALSE(letters.empty());
    constexpr std::uint32_t city_field = 1000;
    ASSERT_NO_FATAL_FAILURE(start({640, 480}));
    press(growth_item);
    ASSERT_TRUE(game->window_manager->is_open("growth"));
    for (const char letter : letters) {
        SCOPED_TRACE(testing::Message() << "letter " << letter);
        click_in_modal(city_field);
        std::string keys;
        for (int i = 0; i < 20; ++i)
            keys += test::key_tap("backspace");
        play(keys + test::key_tap(std::string(1, letter)) + test::key_tap("y"));
        click_in_modal(city_field);
        const std::array<char, 20>& stored = state().city_name;
        std::string name(stored.data(), strnlen(stored.data(), stored.size()));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        EXPECT_EQ(name, (std::string{static_cast<char>(letter - 'a' + 'A'), 'Y'}));
        EXPECT_FALSE(game->log_window.is_open);
        EXPECT_FALSE(game->help_window.shown);
        EXPECT_FALSE(game->modern_page_open());
        EXPECT_EQ(game->window_manager->open_names().back(), "growth");
    }
    // A named key keeps its meaning while a name is typed: F1 opens the key help.
    click_in_modal(city_field);
    play(test::key_tap("f1"));
    EXPECT_TRUE(game->help_window.shown);
}

} // namespace
} // namespace vlm
