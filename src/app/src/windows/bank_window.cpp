/*
 * Runs the bank window: it asks the simulation to open the bank, shows the running loans beside an
 * offer for a new one, and turns button events into a new term, a new amount or a loan request.
 * open() has to succeed first, since it sets the panel positions that draw() uses; after that each
 * accepted event updates the window's fields, saves the amount and repaints. The typed amount also
 * lives in one static record tagged with the game's serial number, so it outlasts the window. Date
 * texts, boxed texts and the recolouring of chosen buttons are free functions outside the class.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include <vlm/app/bank_page.hpp>
#include <vlm/app/finance_windows.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/thread_owner.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/bank.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app {

namespace {

// The same number as the layout window in the registry's bank row. The offer panel, 84, has no row
// of its own and is drawn only as part of this window.
constexpr std::uint32_t loans_window = 83;
constexpr std::uint32_t offer_window = 84;
constexpr std::uint32_t bank_closed_text = 23590;
constexpr std::uint32_t five_loans_text = 23657;
constexpr std::int32_t cell = 8;
// The text boxes are filled from y to y + 13, so this height and those offsets have to change
// together.
constexpr std::int32_t field_rows = 14;
constexpr std::uint8_t date_background = 12;
constexpr std::uint8_t chosen_colour = 203;
constexpr std::uint8_t caption_colour = 191;
constexpr std::uint8_t cursor_colour = 183;
constexpr std::uint8_t percent_glyph = 101;
// Counted in characters. The highest credit limit, 999,999,999 units, is shown with an extra 0 as
// 9,999,999,990, which is exactly 13 characters.
constexpr int field_width = 13;

// The amount being typed follows the running game, whichever bank window shows it.
struct RememberedAmount {
    // Serial number of the game in which the amount was typed; open() ignores the amount if it
    // differs from the current game's.
    std::uint64_t game = 0;
    std::int32_t amount = 0;
};
RememberedAmount& remembered() {
    static RememberedAmount kept;
    return kept;
}
// Guards the record above, which has no lock: both places that use remembered() call check()
// first. Constant initialisation makes it ready before any code runs.
constinit ThreadOwner remembered_owner("the bank's remembered amount");

class BankWindow final : public GameWindow {
public:
    // Nothing is drawn or remembered until the BankOpen command has been accepted. A refusal shows
    // a message, from the speaker named in the result or else a built-in text, and closes the
    // window.
    Step open(WindowContext& ctx) override {
        GameSession* game = ctx.session();
        if (game == nullptr || ctx.simulation() == nullptr) return Step::close;
        const sim::cmd::Result result = ctx.issue(sim::cmd::BankOpen{});
        if (result.code != sim::cmd::Code::ok) {
            VLM_LOG("app", info, "bank refused: {} message ({:#x}, {:#x})", sim::cmd::code_name(result.code),
                    result.speaker, result.dialog);
            if (result.speaker != 0) {
                ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
            } else {
                ctx.message_buffer(bank_closed_text, "");
                ctx.show_text_message(builtin_text(Text::bank_closed, ctx.language()));
            }
            return Step::close;
        }
        remembered_owner.check();
        const RememberedAmount kept = remembered();
        // An amount typed in another game is dropped. If 500 was left in game 3, reopening the
        // bank in game 3 shows 500 again, while game 4 starts at 0.
        amount_ = kept.game == game->serial() ? kept.amount : 0;
        const sim::Simulation& s = *ctx.simulation();
        VLM_LOG("app", info, "bank open: rate {} %, limit {} units, loans {} units", result.detail, credit_limit(s),
                s.state.loans_total);
        ctx.play_clip("ENTRBANK.VOC");
        const render::Point classic = ctx.classic_origin();
        // These positions must be set before draw() below, which measures all its coordinates from
        // them.
        loans_place_ = {classic.x + 32, classic.y + 272};
        offer_place_ = {classic.x + 320, classic.y + 272};
        origin = {classic.x + 32, classic.y + 192};
        draw(ctx);
        return Step::keep;
    }

    // Codes 1000 to 1007 are the window's buttons; other codes change nothing and cause no
    // repaint. A refused loan does not close the window, so the player can change the amount and
    // try again.
    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        GameSession* game = ctx.session();
        const sim::Simulation* s = ctx.simulation();
        if (game == nullptr || s == nullptr || code < 1000 || code > 1007) return Step::keep;
        // Checked on every button, because the cash may have passed the threshold since the window
        // was opened. Even the term and the digits then stay as they are.
        if (too_rich(*s)) {
            ctx.show_message(28, 90);
            return Step::keep;
        }
        switch (code) {
        case 1000:
        case 1001:
        case 1002:
            // Maps the three term buttons to years: 1000 gives 1, 1001 gives 2 and 1002 gives 3.
            term_ = code - 999;
            break;
        case 1003:
            // The cursor stops at both ends and does not wrap; 0 is the leftmost digit.
            cursor_ = std::max(cursor_ - 1, 0);
            break;
        case 1004:
            cursor_ = std::min(cursor_ + 1, bank_last_digit);
            break;
        case 1005:
        case 1006:
            amount_ = turn_bank_digit(amount_, cursor_, code == 1005);
            break;
        default:
            // Only 1007 gets here, since the range test above has turned away everything else.
            take_loan(ctx);
            break;
        }
        remembered_owner.check();
        // Saved after each accepted button, not on closing, so the amount is kept however the
        // window goes away. Taking a loan does not reset it.
        remembered() = {game->serial(), amount_};
        begin_frame(ctx);
        draw(ctx);
        return Step::keep;
    }

private:
    // The comparison is strict: a player whose cash equals the threshold can still borrow.
    static bool too_rich(const sim::Simulation& s) { return s.state.cash > s.rules.params.economy_bank_rich_cash; }
    static std::int32_t credit_limit(const sim::Simulation& s) {
        if (too_rich(s)) return 0;
        // A negative limit becomes 0, and the upper bound keeps the number within field_width.
        return std::clamp(sim::bank::loan_limit(s.state, s.rules), 0, 999'999'999);
    }

    // Uses the simulation without a null test, so it may be called only after on_event() has made
    // that test.
    void take_loan(WindowContext& ctx) {
        // Read before the command is issued, so the log shows the rate that applied when the loan
        // was requested.
        const std::int32_t rate = ctx.simulation()->state.interest_rate;
        const sim::cmd::Result result = ctx.issue(sim::cmd::LoanTake{amount_, term_});
        VLM_LOG("app", info, "loan of {} units for {} year(s) at {} %: {}, slot {}, interest {}", amount_, term_, rate,
                sim::cmd::code_name(result.code), result.index, result.amount);
        if (result.code == sim::cmd::Code::ok) {
            if (result.news) VLM_LOG("app", info, "big-loan news 0x32 raised: it is shown with the game's news");
            return;
        }
        if (result.speaker != 0) {
            ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
        } else if (result.code == sim::cmd::Code::no_loan_slot) {
            ctx.message_buffer(five_loans_text, "");
            ctx.show_text_message(builtin_text(Text::no_loan_slot, ctx.language()));
        } else {
            VLM_LOG("app", warn, "loan refused without a banker text: {}", sim::cmd::code_name(result.code));
        }
    }

    // Paints both panels first and then the values on top, so the draw_fmt calls must stay ahead
    // of the rest. Without a font the panels appear with no values.
    void draw(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        const sim::Simulation* s = ctx.simulation();
        if (desktop == nullptr || s == nullptr) return;
        // Lives until the end of draw(), so it covers all the drawing below.
        const ui::CursorGuard hidden(*desktop);
        draw_fmt(ctx, loans_window, loans_place_, 0);
        draw_fmt(ctx, offer_window, offer_place_, 0);
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        if (font == nullptr) return;
        ui::Canvas& canvas = desktop->canvas;
        const sim::GameState& state = s->state;
        // Each panel's dates read in the language of its own window's texts.
        const Language loans_language = ctx.text_language(loans_window);
        const Language offer_language = ctx.text_language(offer_window);
        const auto number = [&](std::int64_t value, std::int32_t x, std::int32_t y, int width, std::uint32_t flags) {
            ui::draw_number(canvas, *font, value, x, y, width, ui::NumberStyle::from_word(flags), field_rows);
        };

        // The running loans.
        const auto [x, y] = loans_place_;
        const std::uint32_t tens_grouped = 0x101;
        // The cash field is as wide as the whole cash: every digit and comma, never abbreviated.
        const auto cash_text = ui::format_number(state.cash, std::numeric_limits<int>::max(),
                                                 ui::NumberStyle::from_word(tens_grouped), nullptr);
        number(state.cash, x + 264, y + 12, static_cast<int>(cash_text.size()), tens_grouped);
        // Counts shown loans, not slots, so free slots leave no gap: loans in slots 0 and 2 appear
        // at y + 54 and y + 72.
        std::int32_t row = 0;
        for (const sim::Loan& loan : state.loans) {
            if (loan.amount == 0) continue;
            const std::int32_t yk = y + 54 + 18 * row++;
            // The due date is packed into one number: day in the low byte, month in the next, year
            // above. 0x0005030C is day 12, month 3, year 5, which reads "12 MAR J 005" in German.
            draw_boxed_text(*desktop,
                            finance_date_text(loans_language, static_cast<int>(loan.due & 0xFF),
                                              static_cast<int>((loan.due >> 8) & 0xFF),
                                              static_cast<int>(loan.due >> 16)),
                            x + 8, yk, date_background);
            draw_rate(*desktop, loan.rate, x + 157, yk, x + 149, x + 172);
            number(loan.amount, x + 272, yk, field_width, tens_grouped);
        }
        number(state.loans_total, x + 272, y + 153, field_width, tens_grouped);

        // The new loan.
        const auto [ox, oy] = offer_place_;
        draw_rate(*desktop, state.interest_rate, ox + 240, oy + 13, ox + 232, ox + 255);
        draw_term(*desktop, ox, oy);
        number(credit_limit(*s), ox + 168, oy + 59, field_width, tens_grouped);
        const std::uint32_t amount_flags = 0x1000101;
        number(amount_, ox + 168, oy + 84, field_width, amount_flags);
        // The digit under the cursor: its place in the shown number counts the times-ten 0 and
        // the commas.
        const std::int32_t p = 9 - cursor_;
        const std::int32_t cx = ox + 168 - cell * (p + p / 3);
        canvas.fill_rect(cx, oy + 81, cx + 6, oy + 98, cursor_colour);
        const std::string shown = ui::format_number(amount_, field_width, ui::NumberStyle::from_word(amount_flags));
        const auto from_right = static_cast<std::size_t>(p + p / 3);
        // If the shown number is too short to reach the cursor, only the coloured bar is drawn.
        if (shown.size() > from_right)
            canvas.draw_glyph8(*font, static_cast<std::uint8_t>(shown[shown.size() - 1 - from_right]), cx, oy + 84, 0,
                               field_rows);
        // A preview for the typed amount and chosen term; no loan is taken by computing it.
        const std::int32_t interest = sim::bank::interest_amount(state, amount_, state.interest_rate,
                                                                 static_cast<std::uint32_t>(term_), s->rules.params);
        number(interest, ox + 168, oy + 103, field_width, amount_flags);
        draw_boxed_text(*desktop, finance_date_text(offer_language, state.day, state.month, state.year + term_),
                        ox + 80, oy + 122, date_background);
    }

    // A rate as digits whose last cell starts at `last`, on a box from `left` (or the first digit)
    // to `right`, followed by the game font's "%".
    static void draw_rate(ui::Desktop& desktop, std::int32_t rate, std::int32_t last, std::int32_t y, std::int32_t left,
                          std::int32_t right) {
        const std::string digits = fmt::format("{}", rate);
        // With the rate 12 and last at 157, the first digit starts at 149, the usual left edge. A
        // third digit would start at 141, and the min below widens the box to hold it.
        const std::int32_t first = last - cell * (static_cast<std::int32_t>(digits.size()) - 1);
        desktop.canvas.fill_rect(std::min(left, first), y, right, y + 13, date_background);
        draw_boxed_text(desktop, digits, first, y, date_background);
        if (const formats::BitmapFont* font = desktop.resources.fonts.large16)
            desktop.canvas.draw_glyph(*font, percent_glyph, last + cell, y, date_background, field_rows, 0);
    }

    // Marks the chosen term by painting over its button, so it must run after the offer panel has
    // been drawn.
    void draw_term(ui::Desktop& desktop, std::int32_t ox, std::int32_t oy) const {
        const formats::R9Fmt* windows = desktop.resources.windows;
        const formats::BitmapFont* font = desktop.resources.fonts.large16;
        if (windows == nullptr || font == nullptr || windows->windows.size() <= offer_window) return;
        int seen = 0;
        for (const formats::FmtRecord& record : windows->window(offer_window).records) {
            // The term buttons are recognised by their vertical offset of 33 and counted in record
            // order, so the button for term_ 2 is the second match. The size test also protects
            // the reads of n[0] to n[3].
            if (record.kind != formats::FmtClass::button || record.numbers.size() < 4 || record.numbers[1] != 33)
                continue;
            if (++seen != term_) continue;
            const auto& n = record.numbers;
            const std::int32_t bx = ox + n[0];
            const std::int32_t by = oy + n[1];
            desktop.canvas.fill_rect(bx, by, bx + n[2] - 1, by + n[3] - 1, chosen_colour);
            const auto text_width = cell * static_cast<std::int32_t>(record.text.size());
            // The fill has covered the caption, so it is drawn again, centred: two characters on a
            // button 40 wide start 12 pixels in.
            desktop.canvas.draw_text8(*font, record.text, bx + (n[2] - text_width) / 2, by + 4, caption_colour, false);
            return;
        }
    }

    render::Point loans_place_;
    render::Point offer_place_;
    std::int32_t cursor_ = bank_last_digit;
    // In years, from 1 to 3. It is not remembered, so each new window starts at 1.
    std::int32_t term_ = 1;
    std::int32_t amount_ = 0;
};

} // namespace

// Both forms have 12 characters for a two-digit day and a year of up to three digits, so they fill
// boxes of equal width. Longer years are not cut off but make the text longer.
std::string finance_date_text(Language language, int day, int month, int year) {
    static constexpr std::array<std::string_view, 12> german{"JAN", "FEB", "MAR", "APR", "MAI", "JUN",
                                                             "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"};
    static constexpr std::array<std::string_view, 12> english{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const bool known = month >= 1 && month <= 12;
    const auto index = static_cast<std::size_t>(known ? month - 1 : 0);
    const std::string_view name = !known ? "???" : language == Language::de ? german[index] : english[index];
    if (language == Language::de) return fmt::format("{:02} {} J {:03}", day, name, year);
    return fmt::format("Y {:03} {} {:02}", year, name, day);
}

// Each byte of the text takes one glyph cell of 8 pixels, so a character encoded in several bytes
// would take several cells. Nothing is drawn without the font.
void draw_boxed_text(ui::Desktop& desktop, std::string_view text, std::int32_t x, std::int32_t y,
                     std::uint8_t background) {
    const formats::BitmapFont* font = desktop.resources.fonts.large16;
    if (font == nullptr) return;
    const auto length = static_cast<std::int32_t>(text.size());
    desktop.canvas.fill_rect(x, y, x + cell * length - 1, y + 13, background);
    for (std::int32_t i = 0; i < length; ++i)
        desktop.canvas.draw_glyph(*font, static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]), x + cell * i, y,
                                  background, field_rows, 0);
}

// Works on pixels already in the frame, so the buttons must have been drawn before. For the chosen
// id it turns 11 into 203 and 187 into 191, and for the others in the range it turns them back. A
// repeated call therefore changes nothing more, and moving the choice needs no redraw of the
// buttons.
void mark_chosen_button(ui::Desktop& desktop, const std::vector<std::vector<ui::HitEntry>>& lists, render::Point origin,
                        std::uint32_t chosen, std::uint32_t first, std::uint32_t last) {
    const ui::CursorGuard hidden(desktop);
    render::Framebuffer8& frame = desktop.canvas.framebuffer();
    for (const auto& hits : lists)
        for (const ui::HitEntry& h : hits) {
            // An entry of kind 0 ends its list; the entries after it are not looked at.
            if (h.kind == 0) break;
            if (h.kind != static_cast<std::int32_t>(ui::HitKind::window_rect) || h.id < first || h.id > last) continue;
            const bool is_chosen = h.id == chosen;
            // Such a button keeps its 187 pixels when chosen, and only its 11 pixels change.
            const bool keeps_text = h.flags == 8193;
            for (std::int32_t y = origin.y + h.y0; y <= origin.y + h.y1; ++y)
                for (std::int32_t x = origin.x + h.x0; x <= origin.x + h.x1; ++x) {
                    // Parts of a button outside the frame are skipped. The rectangle's end
                    // coordinates are included in both loops.
                    if (!frame.contains({x, y})) continue;
                    const std::uint8_t c = frame.at({x, y});
                    if (is_chosen && c == 11)
                        frame.set({x, y}, chosen_colour);
                    else if (is_chosen && c == 187 && !keeps_text)
                        frame.set({x, y}, caption_colour);
                    else if (!is_chosen && c == chosen_colour)
                        frame.set({x, y}, 11);
                    else if (!is_chosen && c == caption_colour)
                        frame.set({x, y}, 187);
                }
        }
}

namespace factory {

// Reached through the registry's bank row. The entry is not needed, because the window has its
// layout numbers as constants.
std::unique_ptr<GameWindow> bank_window(const WindowEntry&) {
    return std::make_unique<BankWindow>();
}

} // namespace factory

} // namespace vlm::app
