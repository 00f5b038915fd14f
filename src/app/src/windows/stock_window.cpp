/*
 * Runs the share trading window: a list of 36 companies shown six at a time, a price chart for the
 * selected one, and a quantity field whose digits are turned one by one before a purchase or sale.
 * Opening asks the simulation first, then restores the list position and quantities kept for the
 * same game. Events change a working copy of that state, which is written back after each event
 * and again on closing. Shares are traded through commands sent by the context, and the drawing
 * reads the outcome from the game state. A successful opening is paired with a closing command
 * that reports the holdings counted beforehand.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include <vlm/app/brand_names.hpp>
#include <vlm/app/finance_windows.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/month_chart.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/thread_owner.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app {

namespace {

namespace cmd = sim::cmd;

constexpr std::int32_t companies = 36;
constexpr std::int32_t rows_shown = 6;
// The highest first row, 36 - 6 = 30. The row adds at most 5, so top + row ends at company 35.
constexpr std::int32_t last_top = companies - rows_shown;
constexpr std::int32_t picture_window = 6144;
// The exchange's picture brings its colours in this palette of PLTJ.COL.
constexpr std::int32_t picture_bank = 2;
constexpr std::uint32_t takeover_text = 22715;
constexpr std::uint32_t broker_text = 22818;
// Offset of 16-bit share counts in the city's tables, one per company: company 3 is read at 6850 +
// 2 * 3 = 6856.
constexpr std::uint32_t share_counts = 6850;
constexpr std::int32_t glyph_rows = 14;
constexpr std::uint8_t ink = 0;
constexpr std::uint8_t paper = 15;
constexpr std::uint8_t name_colour = 187;
constexpr std::uint8_t box_colour = 191;
constexpr std::uint8_t digit_mark = 183;
constexpr std::uint32_t sign = 0x10000;
constexpr std::uint32_t held_style = 0x10101;
constexpr std::uint32_t shaded = 0x1010101;

// What the exchange remembers between openings in the same game.
struct StockState {
    // Serial of the game these values belong to. open compares it with the running game and starts
    // from defaults when they differ, so a selection does not carry over into another game.
    std::uint64_t game = 0;
    std::int32_t top = 0;
    std::int32_t row = 0;
    std::int32_t mode = 0; // 0 buy, 1 sell
    // Equal to top + row. The commands and the chart use this field, so a change of top or row has
    // to go through select_row.
    std::int32_t company = 0;
    // The amount in the field now. The two values below hold it per mode when the mode is switched
    // or the window closes.
    std::int64_t quantity = 0;
    std::int64_t buy_quantity = 0;
    std::int64_t sell_quantity = 0;
};
// A static shared by all windows opened one after another. open and save both run
// remembered_owner.check() before they touch it.
StockState& remembered() {
    static StockState kept;
    return kept;
}
constinit ThreadOwner remembered_owner("the stock exchange's remembered state");

// Counts by dividing by ten, with the sign dropped. Zero counts as one digit, so a company without
// held shares still leaves the cursor one place to stand on; 9999 gives 4.
int decimal_digits(std::int64_t value) {
    int n = 1;
    for (std::int64_t v = value < 0 ? -value : value; v >= 10; v /= 10)
        ++n;
    return n;
}

class StockWindow final : public GameWindow {
public:
    // The same two codes with which handle moves the list up and down by one company.
    StockWindow() { wheel_codes = std::pair<std::uint16_t, std::uint16_t>{1000, 1002}; }

    // The order matters: holdings are counted before StockOpen is issued, brand names are loaded
    // before announce_offers puts them into its texts, and the kept state is restored before the
    // limits and the first drawing use it. close does nothing until opened_ is set at the end, so
    // a refused opening sends no StockClose.
    Step open(WindowContext& ctx) override {
        GameSession* game = ctx.session();
        sim::Simulation* s = ctx.simulation();
        if (game == nullptr || s == nullptr) return Step::close;
        // Counted as the closing counts them: the game state's total keeps only 16 bits.
        held_at_open_ = sim::city::shares_held_total(s->state);
        const cmd::Result result = ctx.issue(cmd::StockOpen{});
        if (result.code != cmd::Code::ok) {
            VLM_LOG("app", info, "stock exchange closed: {} message ({:#x}, {:#x})", cmd::code_name(result.code),
                    result.speaker, result.dialog);
            // Speaker 0 means the refusal carries no message; the window then closes with just the
            // log entry.
            if (result.speaker != 0)
                ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
            return Step::close;
        }
        ui::Desktop* desktop = ctx.desktop();
        names_ = load_brand_names(desktop != nullptr ? desktop->resources.pictures : nullptr);
        ctx.play_clip("STOCK.VOC");
        place_ = ctx.centre_origin();
        if (desktop != nullptr) {
            const ui::CursorGuard hidden(*desktop);
            picture_drawn_ = desktop->draw_picture("STOCK.256", place_.x, place_.y, picture_window);
        }
        ctx.set_palette(PaletteChoice{"PLTJ.COL", picture_bank});
        announce_offers(ctx);
        remembered_owner.check();
        if (remembered().game == game->serial()) {
            state_ = remembered();
        } else {
            state_ = StockState{};
            state_.game = game->serial();
        }
        // The remembered quantity is shown as it was left; only the field and the cursor's reach
        // follow the mode.
        set_limits(state_.mode == 1 ? held(ctx, state_.company) : 9999, state_.mode == 1 ? 8 : 7);
        origin = {place_.x + 32, place_.y + 176};
        draw(ctx);
        opened_ = true;
        VLM_LOG("app", info, "stock exchange open: top {}, company {}, mode {}, shares held {}, value {}", state_.top,
                state_.company, state_.mode, held_at_open_, result.detail);
        return Step::keep;
    }

    // Saving here also covers the early returns in handle, so the remembered state equals state_
    // after every event.
    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (ctx.session() == nullptr || ctx.simulation() == nullptr) return Step::close;
        handle(ctx, code);
        save();
        return Step::keep;
    }

    // The list can move up while top is above 0 and down while it is below 30, the same bounds
    // that handle checks.
    bool wheel_as_event(WindowContext&, int dir) override { return dir < 0 ? state_.top > 0 : state_.top < last_top; }

    // Moves the selection among the visible rows by passing handle the code of the row, 1003 +
    // row, so the wheel and a click take one path. The result is false when the step would leave
    // the six rows.
    bool wheel_step(WindowContext& ctx, int dir) override {
        const std::int32_t row = state_.row + dir;
        if (row < 0 || row >= rows_shown) return false;
        if (ctx.session() != nullptr && ctx.simulation() != nullptr) {
            handle(ctx, static_cast<std::uint16_t>(1003 + row));
            save();
        }
        return true;
    }

    bool affects_view_bounds() const override { return true; }

    void close(WindowContext& ctx) override {
        if (!opened_) return;
        // The mode decides which slot receives the edited amount. This has to happen before save
        // copies state_ out.
        if (state_.mode == 1)
            state_.sell_quantity = state_.quantity;
        else
            state_.buy_quantity = state_.quantity;
        save();
        begin_frame(ctx);
        if (ui::Desktop* desktop = ctx.desktop(); desktop != nullptr && picture_drawn_)
            desktop->close_window(picture_window, place_.x, place_.y);
        ctx.set_palette(std::nullopt);
        // Hands over the holdings counted before StockOpen, and 1 if '@' was pressed while this
        // window was open.
        const cmd::Result result =
            ctx.issue(cmd::StockClose{static_cast<std::int32_t>(held_at_open_), trend_key_ ? 1 : 0});
        VLM_LOG("app", info, "stock exchange closed: shares held {} (at opening {}), news 0x26 {}", result.detail,
                held_at_open_, result.news ? "raised: it is shown with the game's news" : "no");
    }

private:
    void save() {
        remembered_owner.check();
        remembered() = state_;
    }

    // Dereferences the simulation without a test; open, on_event and wheel_step check it before
    // any path that leads here.
    sim::GameState& game_state(WindowContext& ctx) { return ctx.simulation()->state; }

    // Returns 0 for a missing city as well as for an empty offer, so callers treat both as nothing
    // to buy.
    std::int64_t offer(WindowContext& ctx, std::int32_t company) {
        const sim::city::City* city = ctx.city();
        return city != nullptr ? city->state.offered[static_cast<std::size_t>(company)] : 0;
    }

    std::int64_t held(WindowContext& ctx, std::int32_t company) {
        return game_state(ctx).shares_held[static_cast<std::size_t>(company)];
    }

    // Looks for offers that would lift the holding past half of a company's shares. With 1000
    // shares, 450 held and 60 offered, 450 is not above 500 but 510 is, so the message appears.
    // With 501 held, or just 50 offered, it does not. The loop leaves out company 0.
    void announce_offers(WindowContext& ctx) {
        const sim::city::City* city = ctx.city();
        if (city == nullptr) return;
        for (std::int32_t c = 1; c < companies; ++c) {
            const std::int64_t o = offer(ctx, c);
            if (o == 0) continue;
            const std::int64_t shares = city->tables.u16(share_counts + 2 * static_cast<std::uint32_t>(c));
            const std::int64_t h = held(ctx, c);
            if (h > shares / 2 || h + o <= shares / 2) continue;
            const std::string& name = names_[static_cast<std::size_t>(c)];
            ctx.message_buffer(takeover_text, name);
            ctx.show_text_message(
                ctx.language() == Language::de
                    ? fmt::format("EINMALIGE GELEGENHEIT FhR EIN gFFENTLICHES KAUFANGEBOT DER {} -AKTIEN !", name)
                    : fmt::format("A UNIQUE CHANCE FOR A PUBLIC TAKEOVER BID FOR {} SHARES !", name));
        }
    }

    // Turns one event code into a change of state_ and a redraw. Scrolling past an end and
    // clicking the current row return before the redraw; '@' just sets the flag that close passes
    // on.
    void handle(WindowContext& ctx, std::uint16_t code) {
        ui::Desktop* desktop = ctx.desktop();
        if (code == '@') {
            trend_key_ = true;
        } else if (code == 1000 || code == 1002) {
            const std::int32_t top = state_.top + (code == 1000 ? -1 : 1);
            if (top < 0 || top > last_top) return;
            state_.top = top;
            // The row stays in place while the list moves under it, so the company changes: top 4
            // with row 2 is company 6, and one step down makes it company 7.
            select_row(ctx, state_.row);
            draw(ctx);
        } else if (code >= 1003 && code <= 1008) {
            // Returning here keeps the entered quantity, which select_row would reset to zero.
            if (code == 1003 + state_.row) return;
            select_row(ctx, code - 1003);
            draw(ctx);
        } else if (code == 1009 || code == 1010) {
            const std::int32_t mode = code == 1010 ? 1 : 0;
            // The setup runs before the mode changes hands: state_.quantity still belongs to the
            // old mode, and the setup stores it in that mode's slot before loading the new amount.
            if (mode != state_.mode) {
                if (mode == 1)
                    setup_sell(ctx, false, true);
                else
                    setup_buy(ctx, true);
                state_.mode = mode;
            }
            draw(ctx);
        } else if (code >= 1011 && code <= 1014) {
            // With nothing held there is no amount to edit, so cursor and digit codes are answered
            // with a message and change nothing.
            if (state_.mode == 1 && held(ctx, state_.company) == 0) {
                ctx.show_message(31, 11);
                return;
            }
            // 1011 moves to the next higher place and 1012 to the next lower one, stopping at both
            // ends; 1013 and 1014 turn the digit there up and down.
            if (code == 1011) digit_ = std::min(digit_ + 1, max_digit_);
            if (code == 1012) digit_ = std::max(digit_ - 1, 0);
            if (code == 1013 || code == 1014) state_.quantity = turn_digit(state_.quantity, code == 1013 ? 1 : -1);
            draw(ctx);
        } else if (code == 1015) {
            if (state_.mode == 1)
                sell(ctx);
            else
                buy(ctx);
            draw(ctx);
        }
        (void)desktop;
    }

    // Turns the digit under the cursor without a carry to its neighbours. For 290 with the cursor
    // on the tens, v is 10 and d is 9; one step up gives (9 + 1 + 10) % 10 = 0, so the result is
    // 290 + (0 - 9) * 10 = 200. The added 10 keeps the remainder from going negative when 0 is
    // turned down to 9.
    std::int64_t turn_digit(std::int64_t quantity, int by) const {
        std::int64_t v = 1;
        for (int i = 0; i < digit_; ++i)
            v *= 10;
        const std::int64_t d = quantity / v % 10;
        return quantity + ((d + by + 10) % 10 - d) * v;
    }

    // Clears the amounts of both modes as well, since they were entered for the company selected
    // before.
    void select_row(WindowContext&, std::int32_t row) {
        state_.row = row;
        state_.company = state_.top + row;
        state_.quantity = state_.buy_quantity = state_.sell_quantity = 0;
    }

    // Proposes the whole current offer. leaving_sell is true for a switch of mode; after a
    // purchase it is false, so the amount bought does not overwrite the one kept for selling.
    void setup_buy(WindowContext& ctx, bool leaving_sell) {
        if (leaving_sell) state_.sell_quantity = state_.quantity;
        state_.quantity = offer(ctx, state_.company);
        set_limits(9999, 7);
    }

    // On a switch from buying, brings back the amount kept for selling. A zero amount, or force,
    // is replaced by the full holding. The cursor's reach is then taken from the holding.
    void setup_sell(WindowContext& ctx, bool force, bool leaving_buy) {
        if (leaving_buy) {
            state_.buy_quantity = state_.quantity;
            state_.quantity = state_.sell_quantity;
        }
        if (state_.quantity == 0 || force) state_.quantity = held(ctx, state_.company);
        set_limits(held(ctx, state_.company), 8);
    }

    // The quantity field's width and how far the digit cursor reaches, with the cursor on the units.
    void set_limits(std::int64_t max_quantity, int width) {
        max_quantity_ = max_quantity;
        width_ = width;
        digit_ = 0;
        // Places count from 0 at the units, so 9999 gives 3 and a holding of 0 gives 0. The cap at
        // 8 ends the reach at the ninth digit.
        max_digit_ = std::min(decimal_digits(max_quantity_) - 1, 8);
    }

    // The same dialog comes from speaker 31 for a portfolio value below 10000 and from speaker 32
    // otherwise.
    void too_little(WindowContext& ctx) {
        ctx.show_message(ctx.simulation()->state.portfolio_value < 10000 ? 31 : 32, 89);
    }

    // Catches a zero amount itself and leaves the tests of volume and cash to the SharesBuy
    // command, whose result code selects the message.
    void buy(WindowContext& ctx) {
        if (state_.quantity == 0) return too_little(ctx);
        const auto quantity = static_cast<std::int32_t>(state_.quantity);
        const cmd::Result result = ctx.issue(cmd::SharesBuy{state_.company, quantity});
        VLM_LOG("app", info, "buy {} shares of company {}: {}, cost {}", quantity, state_.company,
                cmd::code_name(result.code), result.amount);
        if (result.code == cmd::Code::ok) {
            if (result.news) VLM_LOG("app", info, "majority news 8 raised: it is shown with the game's news");
            // With the flag set, the field moves on to what is offered now; otherwise the amount
            // just bought stays in it.
            if (ctx.stock_refresh_flag()) setup_buy(ctx, false);
        } else if (result.code == cmd::Code::over_volume) {
            // More was ordered than is offered. The text names the real offer, ten times the
            // stored count, so 25 reads as 250; if nothing is offered, message 13 is shown
            // instead.
            const std::int64_t n = offer(ctx, state_.company);
            if (n != 0) {
                // Offers count in tens on screen; the product stays in 64 bits.
                const std::string shown = fmt::format("{}", n * 10);
                ctx.message_buffer(broker_text, shown);
                VLM_LOG("app", debug, "broker message {:#x} as an own text", broker_text);
                ctx.show_text_message(ctx.language() == Language::de
                                          ? fmt::format("ACHTUNG : UNS WERDEN NUR {} AKTIEN ANGEBOTEN", shown)
                                          : fmt::format("NOTE : ONLY {} SHARES ARE OFFERED TO US", shown));
            } else {
                ctx.show_message(31, 13);
            }
        } else if (result.code == cmd::Code::no_cash) {
            ctx.show_message(33, 12);
        } else {
            VLM_LOG("app", warn, "buy refused without a message of the original: {}", cmd::code_name(result.code));
        }
    }

    // Compares the amount with the holding before sending the command. The over_held branch below
    // gives the same message if the command itself refuses the amount.
    void sell(WindowContext& ctx) {
        if (state_.quantity == 0) return too_little(ctx);
        if (state_.quantity > held(ctx, state_.company)) {
            ctx.show_message(31, 91);
            return;
        }
        const auto quantity = static_cast<std::int32_t>(state_.quantity);
        const cmd::Result result = ctx.issue(cmd::SharesSell{state_.company, quantity});
        // The amount is widened to 64 bits before its sign is changed, so the negation cannot
        // overflow a narrower type.
        VLM_LOG("app", info, "sell {} shares of company {}: {}, proceeds {}", quantity, state_.company,
                cmd::code_name(result.code), -std::int64_t{result.amount});
        if (result.code == cmd::Code::ok) {
            // Proposes the remaining holding and lets setup_sell take the cursor's reach from it.
            // With both flags false, the amounts kept for the two modes stay untouched.
            state_.quantity = held(ctx, state_.company);
            setup_sell(ctx, false, false);
        } else if (result.code == cmd::Code::over_held) {
            ctx.show_message(31, 91);
        } else {
            VLM_LOG("app", warn, "sale refused without a message of the original: {}", cmd::code_name(result.code));
        }
    }

    // Rebuilds the window from state_ and the game state. Without the large font, the price rows,
    // totals, company name and amounts are left out, while the buttons, scroll bar and chart are
    // still drawn.
    void draw(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        begin_frame(ctx);
        draw_fmt(ctx, 81, {place_.x + 32, place_.y + 100}, 0);
        draw_fmt(ctx, 82, {place_.x + 304, place_.y + 100}, 9);
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        ui::Canvas& canvas = desktop->canvas;
        const auto [x, y] = place_;
        const sim::GameState& state = game_state(ctx);
        // Dereferences the font, so each call has to stay behind one of the null checks below.
        const auto number = [&](std::int64_t value, std::int32_t at_x, std::int32_t at_y, int width,
                                std::uint32_t flags) {
            ui::draw_number(canvas, *font, value, at_x, at_y, width, ui::NumberStyle::from_word(flags), glyph_rows);
        };
        if (font != nullptr) {
            for (std::int32_t i = 0; i < rows_shown; ++i) {
                const auto c = static_cast<std::size_t>(state_.top + i);
                const std::int32_t yr = y + 135 + 19 * i;
                canvas.fill_rect(x + 56, y + 132 + 19 * i, x + 135, y + 149 + 19 * i, 11);
                canvas.draw_text(*font, names_[c], x + 64, yr, name_colour, false);
                const std::int64_t price = state.share_price[c];
                const std::int64_t before = state.last_price[c];
                number(price, x + 176, yr, 5, sign);
                if (price != before) draw_trend(canvas, *font, price > before, x + 200, y + 133 + 19 * i);
                number(price - before, x + 232, yr, 4, 0);
                const std::int64_t h = state.shares_held[c];
                // Above 100 the row shows hundreds followed by K: 250 becomes 2 and K, while 100
                // is still written in full. The K is painted after the number because it takes
                // over the cell at x + 288.
                if (h > 100) {
                    number(h / 100, x + 288, yr, 6, held_style);
                    canvas.fill_rect(x + 288, y + 133 + 19 * i, x + 295, y + 148 + 19 * i, paper);
                    canvas.draw_text(*font, "K", x + 288, yr, name_colour, false);
                } else {
                    number(h, x + 288, yr, 6, held_style);
                }
            }
            number(sim::city::shares_held_total(state), x + 288, y + 252, 12, held_style);
            number(state.portfolio_value, x + 288, y + 271, 14, held_style);
            number(state.cash, x + 568, y + 138, 14, shaded);
        }
        mark_chosen_button(*desktop, hit_lists(), origin, static_cast<std::uint32_t>(1003 + state_.row), 1003, 1008);
        mark_chosen_button(*desktop, hit_lists(), origin, static_cast<std::uint32_t>(1009 + state_.mode), 1009, 1010);
        // The scroll bar.
        canvas.fill_rect(x + 40, y + 152, x + 52, y + 223, paper);
        chart::draw_grid(canvas, x + 40, y + 152, 11);
        canvas.line(x + 40, y + 152, x + 52, y + 152, 11);
        canvas.line(x + 40, y + 224, x + 52, y + 224, 11);
        // The box is 12 pixels high. At the last position it is pinned to y + 212 so that it ends
        // on the bar's last row, y + 223; the scaled formula would round 30 * 70 / 36 down to 58
        // and stop one pixel short.
        const std::int32_t yt = state_.top == last_top ? y + 212 : y + 153 + state_.top * 70 / 36;
        canvas.fill_rect(x + 40, yt, x + 52, yt + 11, box_colour);
        canvas.frame(x + 40, yt, x + 52, yt + 11, 144);
        // The selected company.
        const auto c = static_cast<std::size_t>(state_.company);
        canvas.fill_rect(x + 384, y + 111, x + 464, y + 126, box_colour);
        // The current price comes first, then the last price, then eleven entries of the history.
        std::array<std::int32_t, 13> prices{};
        prices[0] = state.share_price[c];
        prices[1] = state.last_price[c];
        for (std::size_t i = 0; i < 11; ++i)
            prices[i + 2] = state.price_history[c][i];
        chart::redraw_chart(canvas, desktop->resources.fonts.small8, x + 316, y + 134, 12, prices);
        if (font == nullptr) return;
        canvas.draw_text(*font, names_[c], x + 392, y + 113, name_colour, false);
        number(state_.quantity, x + 528, y + 166, width_, shaded);
        // Cells are 8 pixels wide, and one more is skipped from digit 2 and again from digit 5:
        // digits 0, 1, 2 and 3 lie 0, 1, 3 and 4 cells to the left.
        const std::int32_t gx = x + 528 - 8 * (digit_ + (digit_ + 1) / 3);
        recolour(canvas, gx - 8, y + 163, gx - 2, y + 180, box_colour, digit_mark);
        // Price times quantity in 64 bits before the field takes it.
        const std::int64_t total = std::int64_t{state.share_price[c]} * state_.quantity;
        number(total, x + 528, y + 185, 12, shaded);
        number(total / 100, x + 528, y + 204, 12, shaded);
    }

    // Glyph 107 when the price rose; glyph 106 upside down when it fell.
    static void draw_trend(ui::Canvas& canvas, const formats::BitmapFont& font, bool rose, std::int32_t x,
                           std::int32_t y) {
        if (rose) {
            canvas.draw_glyph(font, 107, x, y, paper, glyph_rows, ink);
            return;
        }
        // The glyph goes into a scratch cell first, then its rows 15 down to 2 are copied from top
        // to bottom, which turns it over. The scratch cell needs all 16 rows because the copy
        // starts at the lowest.
        render::Framebuffer8 cell({8, 16}, paper);
        ui::Canvas scratch(cell);
        scratch.draw_glyph(font, 106, 0, 0, paper, 16, ink);
        for (std::int32_t r = 0; r < glyph_rows; ++r)
            for (std::int32_t col = 0; col < 8; ++col)
                canvas.put_pixel(x + col, y + r, cell.at({col, 15 - r}));
    }

    // Changes pixels of one colour and leaves the rest, so the digit stays readable while the box
    // behind it takes the marker's colour. It works on what is already in the frame and so has to
    // follow the drawing of the number. Both corners are included; pixels outside the frame are
    // skipped.
    static void recolour(ui::Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint8_t from, std::uint8_t to) {
        render::Framebuffer8& frame = canvas.framebuffer();
        for (std::int32_t yy = y0; yy <= y1; ++yy)
            for (std::int32_t xx = x0; xx <= x1; ++xx)
                if (frame.contains({xx, yy}) && frame.at({xx, yy}) == from) frame.set({xx, yy}, to);
    }

    BrandNames names_;
    render::Point place_;
    StockState state_;
    std::uint32_t held_at_open_ = 0;
    // Place of the digit cursor, 0 for the units and at most max_digit_.
    std::int32_t digit_ = 0;
    std::int32_t max_digit_ = 0;
    std::int64_t max_quantity_ = 9999;
    int width_ = 7;
    bool picture_drawn_ = false;
    bool opened_ = false;
    bool trend_key_ = false;
};

} // namespace

namespace factory {

// The entry is not read. Each call makes a new window; what carries over between openings comes
// from remembered().
std::unique_ptr<GameWindow> stock_window(const WindowEntry&) {
    return std::make_unique<StockWindow>();
}

} // namespace factory

} // namespace vlm::app
