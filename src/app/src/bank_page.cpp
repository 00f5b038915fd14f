// The Modern presentation's bank: a modal page on which the player reads the rate, the credit limit
// and the running loans and takes a new loan, digit by digit, for one to three years. The money
// itself is the simulation's: the page only sends the two bank commands and shows the state.
#include <vlm/app/bank_page.hpp>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/bank.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app {

namespace {

constexpr std::int32_t banker = 28;
constexpr std::int32_t too_rich_dialog = 90;
constexpr std::uint32_t bank_background = 2001;
constexpr render::Size page_size{432, 300};
constexpr std::uint8_t cursor_colour = 187;
// Keeps the shown limit within nine digits, the width to which bank_amount_text pads.
constexpr std::int32_t largest_limit = 999'999'999;

// Cursor 0 is the leftmost digit and bank_last_digit the units: the value is 1 there and grows
// tenfold with each step to the left. A cursor out of range is clamped first.
std::int32_t place_value(std::int32_t cursor) {
    std::int32_t value = 1;
    for (std::int32_t i = std::clamp(cursor, 0, bank_last_digit); i < bank_last_digit; ++i)
        value *= 10;
    return value;
}

// Cash exactly at the threshold is not yet too rich. The page shows a limit of 0 above it, and
// bank_click answers with a message instead of changing the loan.
bool too_rich(const sim::Simulation& s) {
    return s.state.cash > s.rules.params.economy_bank_rich_cash;
}

/// The month's lending limit; nothing for a player above the rich threshold.
std::int32_t credit_limit(const sim::Simulation& s) {
    if (too_rich(s)) return 0;
    return std::clamp(sim::bank::loan_limit(s.state, s.rules), 0, largest_limit);
}

ModalButton text_button(std::int32_t code, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        std::string label) {
    ModalButton b;
    b.id = code;
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    b.label = std::move(label);
    b.enabled = true;
    return b;
}

} // namespace

// Picks one of three neighbouring speakers by the number of digits in the new loan plus the
// running loans. 9,999 has four digits and gives 28, 10,000 to 9,999,999 give 29, and 10,000,000
// or more gives 30.
std::int32_t loan_refusal_speaker(std::int32_t amount, std::int32_t loans_total) {
    // Two large 32-bit amounts could overflow when added, so the sum is made in 64 bits; that also
    // makes the negation of a negative sum safe from overflow.
    const std::int64_t sum = std::int64_t{amount} + std::int64_t{loans_total};
    std::uint64_t magnitude = sum < 0 ? static_cast<std::uint64_t>(-sum) : static_cast<std::uint64_t>(sum);
    int digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    return digits < 5 ? banker : digits <= 7 ? banker + 1 : banker + 2;
}

// Turns one digit like a wheel, without a carry, so the other digits stay as they are. With the
// cursor on the tens, 190 turned up gives 190 - 90 = 100, and 100 turned down gives 190 again.
std::int32_t turn_bank_digit(std::int32_t amount, std::int32_t cursor, bool up) {
    const std::int32_t p = place_value(cursor);
    const std::int32_t digit = amount / p % 10;
    if (up) return digit == 9 ? amount - 9 * p : amount + p;
    return digit == 0 ? amount + 9 * p : amount - p;
}

// One unit of the amount is ten DM, so a fixed 0 follows the padded number: 1500 units read
// "0000015000 DM". The padding also keeps each digit in a fixed column, which the cursor line in
// bank_window relies on.
std::string bank_amount_text(std::int32_t amount) {
    return fmt::format("{:09}0 DM", amount);
}

std::string bank_term_text(std::int32_t years, Language language) {
    if (years == 1) return builtin_text(Text::year_one, language);
    return fmt::format("{} {}", years, builtin_text(Text::years, language));
}

void GameApp::queue_text_message(Text text, bool forced, std::int32_t speaker) {
    // Speakers from 1000 up are the game's speakers saying one of the program's own texts.
    queue_message(speaker + 1000, 0, builtin_text(text, language()), forced);
}

// The simulation decides first whether the bank opens. The window appears only after BankOpen
// returns ok; any other code queues a message and leaves the page closed.
void GameApp::open_bank() {
    if (!session) return;
    sim::Simulation& simulation = session->simulation();
    const sim::cmd::Result result = simulation.execute_now(sim::cmd::BankOpen{}, false);
    if (result.code != sim::cmd::Code::ok) {
        VLM_LOG("app", info, "bank refused: {} message ({:#x}, {:#x})", sim::cmd::code_name(result.code),
                result.speaker, result.dialog);
        // A refusal that names a speaker or a dialog is spoken by the banker with that dialog
        // number, whichever speaker the result holds. With both at zero there is no dialog to
        // show, so the program's own text takes its place.
        if (result.speaker != 0 || result.dialog != 0)
            queue_message(banker, static_cast<std::int32_t>(result.dialog), {}, false);
        else
            queue_text_message(Text::bank_closed, true, banker);
        return;
    }
    VLM_LOG("app", info, "bank open: rate {} %, limit {} units, loans {} units", result.detail,
            sim::bank::loan_limit(simulation.state, simulation.rules), simulation.state.loans_total);
    if (owned_context) owned_context->play_clip("ENTRBANK.VOC");
    open_window(bank_window());
}

// Builds the page with two callbacks that capture this, so the window must not outlive the
// GameApp. The title and button labels are fixed here in the current language, while draw reads
// the session, the language and the chosen loan afresh on each call; a click therefore needs just
// a redraw to show its effect.
ModalWindow GameApp::bank_window() {
    const Language lang = language();
    ModalWindow w;
    w.name = "bank";
    w.background_id = bank_background;
    w.at = window_origin(page_size);
    w.size = page_size;
    w.title = builtin_text(Text::bank, lang);
    // clang-format off
    //                         code                    x    y   w    h   label
    w.buttons = {text_button(bank_code::one_year,      200, 98, 28,  20, "1"),
                 text_button(bank_code::one_year + 1,  232, 98, 28,  20, "2"),
                 text_button(bank_code::three_years,   264, 98, 28,  20, "3"),
                 text_button(bank_code::cursor_left,   330, 74, 20,  20, "<"),
                 text_button(bank_code::cursor_right,  352, 74, 20,  20, ">"),
                 text_button(bank_code::digit_up,      378, 74, 20,  20, "+"),
                 text_button(bank_code::digit_down,    400, 74, 20,  20, "-"),
                 text_button(bank_code::take_loan,     104, 270, 104, 22, builtin_text(Text::ok, lang)),
                 text_button(bank_code::close,         224, 270, 104, 22, builtin_text(Text::close, lang))};
    // clang-format on
    w.on_button = [this](std::int32_t code) { return bank_click(code) ? WindowAction::close : WindowAction::redraw; };
    // All positions inside are offsets from the window's origin and are laid out for page_size:
    // the wide boxes end at 200 + 216 = 416, which leaves the same 16 pixels as on the left.
    w.draw = [this](ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point origin) {
        if (!session) return;
        const sim::Simulation& s = session->simulation();
        const sim::GameState& state = s.state;
        const Language l = language();
        const auto money = [l](std::int64_t units) { return format_dm(dm_amount(units), l); };
        const auto text = [&](std::int32_t dx, std::int32_t dy, std::string_view words) {
            draw_window_text(canvas, fonts, {origin.x + dx, origin.y + dy}, words);
        };
        const auto right = [&](std::int32_t dx, std::int32_t dy, std::string_view words) {
            draw_window_text_right(canvas, fonts, origin.x + dx, origin.y + dy, words);
        };
        const auto box = [&](std::int32_t dx, std::int32_t dy, std::int32_t width) {
            draw_window_box(canvas, {origin.x + dx, origin.y + dy, width, 20});
        };
        text(16, 34, builtin_text(Text::rate, l));
        text(200, 34, fmt::format("{} %", state.interest_rate));
        text(16, 54, builtin_text(Text::credit_limit, l));
        box(200, 50, 216);
        right(412, 52, money(credit_limit(s)));
        text(16, 78, builtin_text(Text::amount, l));
        box(200, 74, 120);
        text(204, 76, bank_amount_text(bank_amount));
        // The line under the chosen digit assumes digits 8 pixels wide, starting at x 204 like the
        // amount text. Cursor 2 gives x 220 to 227. A change of font or text position must be
        // repeated here.
        const std::int32_t c = std::clamp(bank_cursor, 0, bank_last_digit);
        canvas.fill_rect(origin.x + 204 + 8 * c, origin.y + 91, origin.x + 211 + 8 * c, origin.y + 91, cursor_colour);
        text(16, 102, builtin_text(Text::term, l));
        text(300, 102, bank_term_text(bank_years, l));
        text(16, 126, builtin_text(Text::interest, l));
        box(200, 122, 216);
        // A preview for the amount and term being entered, at the present rate; the running loans
        // further down show their own stored rates.
        right(412, 124,
              money(sim::bank::interest_amount(state, bank_amount, state.interest_rate,
                                               static_cast<std::uint32_t>(bank_years), s.rules.params)));
        text(16, 152, builtin_text(Text::loans, l));
        const std::array<std::string, 12> months = month_names();
        const std::string due = builtin_text(Text::due, l);
        for (std::size_t i = 0; i < state.loans.size(); ++i) {
            const sim::Loan& loan = state.loans[i];
            if (loan.amount == 0) continue;
            // The row follows the slot number, not the count of running loans, so an empty slot
            // leaves a gap and the others keep their place: slot 2 is drawn at 170 + 36 = 206.
            const std::int32_t y = 170 + 18 * static_cast<std::int32_t>(i);
            right(192, y, money(loan.amount));
            // The due date is packed into one number: the part above bit 16, the month in the
            // second byte and a last part in the low byte. 0x0005030C shows 005, the name of month
            // 3, and 12.
            text(200, y,
                 fmt::format("{} {:03} {} {:02}  {} %", due, loan.due >> 16,
                             month_text(months, static_cast<std::uint16_t>((loan.due >> 8) & 0xFF)), loan.due & 0xFF,
                             loan.rate));
        }
    };
    return w;
}

// Returns true when the window should close; bank_window turns false into a redraw. Closing is
// tested first, so the player can leave without a session and also when too rich.
bool GameApp::bank_click(std::int32_t code) {
    if (code == bank_code::close) return true;
    if (!session) return true;
    sim::Simulation& simulation = session->simulation();
    // Tested on each click, because cash may have changed since the page was opened. It blocks the
    // cursor and the digits as well as the loan itself.
    if (too_rich(simulation)) {
        queue_message(banker, too_rich_dialog, {}, false);
        return false;
    }
    switch (code) {
    case bank_code::one_year:
    case bank_code::one_year + 1:
    case bank_code::three_years:
        // Relies on the three term codes being consecutive: one_year + 1 gives 2 years.
        bank_years = code - bank_code::one_year + 1;
        break;
    case bank_code::cursor_left:
        // The cursor stops at either end instead of wrapping round.
        bank_cursor = std::max(bank_cursor - 1, 0);
        break;
    case bank_code::cursor_right:
        bank_cursor = std::min(bank_cursor + 1, bank_last_digit);
        break;
    case bank_code::digit_up:
    case bank_code::digit_down:
        bank_amount = turn_bank_digit(bank_amount, bank_cursor, code == bank_code::digit_up);
        break;
    case bank_code::take_loan: {
        // Speaker and rate are taken before the command runs, so they describe the loans and the
        // rate the player acted on, whatever the command changes.
        const std::int32_t speaker = loan_refusal_speaker(bank_amount, simulation.state.loans_total);
        const std::int32_t rate = simulation.state.interest_rate;
        const sim::cmd::Result result = simulation.execute_now(sim::cmd::LoanTake{bank_amount, bank_years}, false);
        VLM_LOG("app", info, "loan of {} units for {} year(s) at {} %: {}, slot {}, interest {}", bank_amount,
                bank_years, rate, sim::cmd::code_name(result.code), result.index, result.amount);
        // The result's own speaker and dialog come first; the digit-based speaker serves just the
        // case of no free loan slot without such a message.
        const bool message = result.speaker != 0 || result.dialog != 0;
        if (result.code == sim::cmd::Code::ok) {
            // Lets the events of the command take effect at once. The page stays open afterwards
            // with the same amount and term.
            handle_session_events();
        } else if (message) {
            queue_message(static_cast<std::int32_t>(result.speaker), static_cast<std::int32_t>(result.dialog), {},
                          false);
        } else if (result.code == sim::cmd::Code::no_loan_slot) {
            queue_text_message(Text::no_loan_slot, true, speaker);
        } else {
            VLM_LOG("app", warn, "loan refused without a banker text: {}", sim::cmd::code_name(result.code));
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace vlm::app
