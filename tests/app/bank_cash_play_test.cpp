// The bank's cash field played through the program's input road on the generated game folder: its
// cells, read against the game font, spell the whole cash.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/number_field.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::pixels_of;

constexpr std::uint16_t bank_item = 142;
constexpr std::uint16_t amount_up = 1005, next_digit = 1004, take_loan = 1007;
constexpr std::int32_t cell = 8, rows = 14;
constexpr std::uint8_t field_background = 15, ink = 0;

/// The character whose field cell (game font, ink 0 on 15) fills the 8 x 14 pixels at `at`: a
/// digit, a comma, a minus or a blank cell; none for anything else.
std::optional<char> field_cell(const render::Framebuffer8& screen, const formats::BitmapFont& font, render::Point at) {
    if (at.x < 0 || at.y < 0 || at.x + cell > screen.size().width || at.y + rows > screen.size().height) return {};
    const std::vector<std::uint8_t> shown = pixels_of(screen, {at.x, at.y, cell, rows});
    for (const char c : std::string_view("0123456789,- ")) {
        render::Framebuffer8 glyph({cell, rows});
        ui::Canvas canvas(glyph);
        canvas.draw_glyph(font, static_cast<std::uint8_t>(c), 0, 0, field_background, rows, ink);
        if (pixels_of(glyph, {0, 0, cell, rows}) == shown) return c;
    }
    return {};
}

/// What the field whose last cell starts at `last` spells, read cell by cell to the left.
std::string field_text(const render::Framebuffer8& screen, const formats::BitmapFont& font, render::Point last) {
    std::string reversed;
    for (render::Point at = last; const std::optional<char> c = field_cell(screen, font, at); at.x -= cell)
        reversed.push_back(*c);
    return {reversed.rbegin(), reversed.rend()};
}

/// The cash as the bank shows it: ten times the stored units, grouped by three, with no sign.
std::string shown_cash(std::int64_t cash) {
    return ui::grouped_digits(static_cast<std::uint64_t>(std::llabs(cash)) * 10);
}

class BankCashPlay : public test::PointerPlayFixture {
protected:
    sim::GameState& state() { return game->session->simulation().state; }
    /// The bank opened through its panel button on a working day within office hours.
    void open_bank() {
        state().day_type = 0;
        state().office_hours = 0;
        click_on(bank_item);
        ASSERT_TRUE(game->window_manager->is_open("bank"));
    }
    /// The program started on the saved game of `slot`, as `--load` starts it, its map screen up.
    void start_loaded(render::Size size, int slot) {
        window.reset();
        game = make_app();
        window.emplace(*game, size);
        // As "--speed 0 --load N" starts it: the clock stands, the cash stays as saved.
        game->set_speed(0);
        ASSERT_TRUE(game->load_slot(slot));
        window->frames(3);
        for (int i = 0; i < 10 && game->modal_open(); ++i)
            play(test::key_tap("escape"));
        ASSERT_EQ(game->screen_kind, 1);
        ASSERT_FALSE(game->modal_open());
    }
    /// The cash field's cells spell the cash in full and end at x + 264 of the loans panel, no
    /// cell more on either side.
    void expect_cash_field(std::int64_t cash) {
        const formats::BitmapFont* font = game->screen_desktop->resources.fonts.large16;
        ASSERT_NE(font, nullptr);
        const render::Point classic = game->window_context()->classic_origin();
        const render::Point last{classic.x + 32 + 264, classic.y + 272 + 12};
        EXPECT_EQ(field_text(game->framebuffer, *font, last), shown_cash(cash)) << "cash " << cash;
        EXPECT_FALSE(field_cell(game->framebuffer, *font, {last.x + cell, last.y})) << "a cell right of the field";
    }
};

// On the third day of a game, and again after a loan taken through the bank's own buttons, the
// cash field shows every digit of the cash.
TEST_F(BankCashPlay, TheCashFieldShowsTheWholeCash) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(test::window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        play(R"({"do":"wait_days","n":2})"
             "\n");
        ASSERT_NO_FATAL_FAILURE(open_bank());
        const std::int64_t before = state().cash;
        ASSERT_GE(before, 1'000'000) << "a game starts with more than one digit of cash";
        expect_cash_field(before);

        for (const std::uint16_t code : {next_digit, next_digit, next_digit, amount_up, take_loan})
            click_in_modal(code);
        ASSERT_GT(state().cash, before) << "the loan was paid out";
        expect_cash_field(state().cash);
        play(test::key_tap("escape"));
    }
}

// A saved game's cash of any size, loaded as `--load` loads a slot, shows whole and without a sign.
TEST_F(BankCashPlay, ALoadedGamesCashShowsWholeAndWithoutSign) {
    struct Case {
        const char* what;
        bool cash_64bit;
        std::optional<std::int64_t> cash; ///< none: the largest the rules allow
    };
    // clang-format off
    const Case cases[] = {
        {"no cash",                      false, 0},
        {"one digit",                    false, 9},
        {"the largest cash",             false, std::nullopt},
        {"the largest cash of 64 bits",  true,  std::nullopt},
        {"a debt",                       false, -1'234'567},
    };
    // clang-format on
    constexpr int slot = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start({640, 480}));
        sim::Simulation& s = game->session->simulation();
        s.rules.tweak_cash_64bit = c.cash_64bit;
        state().cash_ceiling = s.rules.cash_limit();
        const std::int64_t cash = c.cash.value_or(s.rules.cash_limit());
        state().cash = cash;
        play(fmt::format(R"({{"do":"save","slot":{}}})", slot) + "\n");

        ASSERT_NO_FATAL_FAILURE(start_loaded({640, 480}, slot));
        ASSERT_EQ(state().cash, cash) << "the save holds the cash";
        ASSERT_NO_FATAL_FAILURE(open_bank());
        ASSERT_EQ(state().cash, cash);
        expect_cash_field(cash);
        play(test::key_tap("escape"));
    }
}

} // namespace
} // namespace vlm
