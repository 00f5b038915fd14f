/*
 * Runs the window in which subsidiaries are bought and sold, sorted into 21 categories and listed
 * either as owned or as offered on the market. The chosen list, category, row and view are copied
 * from the game state on opening and copied back after each event, while the scroll position
 * belongs to the window alone. Scroll position plus row gives the entry number shared by the list
 * highlight, the picture of the place and the trade command. A trade is sent as a command, after
 * which the counts are read again and the window is redrawn.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include <fmt/format.h>

#include <vlm/app/finance_windows.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/trading.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/subsidiary_choice.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app {

namespace {

namespace cmd = sim::cmd;
namespace city = sim::city;

constexpr std::uint32_t categories_window = 79;
constexpr std::uint32_t list_window = 78;
// The scroll limits build on this number, and the 602 in draw_scroll_bar is 7 * 86, so the two
// have to change together.
constexpr std::int32_t lines = 7;
constexpr std::int32_t category_count = 21;
// The seven lines answer to codes 306 to 312, apart from the 1000 to 1033 used by the buttons.
constexpr std::uint16_t first_line_code = 306;
constexpr std::uint16_t scroll_bar_code = 2032;
constexpr std::int32_t glyph_rows = 14;
constexpr std::uint8_t text_ink = 144;
constexpr std::uint8_t field_paper = 11;
constexpr std::uint8_t box_paper = 191;
constexpr std::uint8_t view_paper = 15;
// Added to the ratio as a raw character code, so field counts it as one cell like a digit.
constexpr std::uint8_t percent_glyph = 101;

// clang-format off
constexpr std::array<std::array<std::string_view, 2>, category_count> category_names{{
    {"FABRIK", "FACTORY"},    {"VERGNhGUNG", "AMUSEMENT"},  {"STADION", "STADIUM"},       {"AQUARIUM", "AQUARIUM"},
    {"HOTEL", "HOTEL"},       {"PENSION", "INN"},           {"MOTEL", "MOTEL"},           {"KAUFHAUS", "STORE"},
    {"RESTAURANT", "RESTAURANT"}, {"GOLFCLUB", "GOLF CLUB"}, {"SKISTATION", "SKI RESORT"}, {"JACHTHAFEN", "MARINA"},
    {"TURM", "TOWER"},        {"WAHRZEICH.", "LANDMARK"},   {"HANDEL", "COMMERCE"},       {"WOHNUNGEN", "APARTMENTS"},
    {"HfUSER", "HOUSES"},     {"VILLEN", "VILLAS"},         {"BhROHAUS", "OFFICES"},      {"HOCHHAUS", "HIGH-RISE"},
    {"WOLKENKRAT", "SKYSCRAPER"},
}};
// Paired by index with the result of land_class_counts, so the order here has to follow that
// function.
constexpr std::array<std::array<std::string_view, 2>, 4> survey_labels{{
    {"STRAS/SCHI", "ROAD/RAIL"}, {"FREILAND", "OPEN LAND"}, {"GEBIRGE", "MOUNTAIN"}, {"AGRAR", "FARMLAND"},
}};
// clang-format on

bool traded(std::int32_t category) {
    // Marinas (11) and skyscrapers (20) have no market: picking them there is refused, and their
    // market count is shown as a dash.
    return category != 11 && category != 20;
}
bool priced(std::int32_t category) {
    // Houses (16) and villas (17) show dashes for turnover, profit and ratio; their value and
    // commission are still filled in.
    return category != 16 && category != 17;
}

// The selections are the game's (a save keeps them); the scroll position starts at the top each time.
struct Selection {
    std::int32_t category = 0;
    // A line among the visible seven, not an entry number; the entry is scroll_ + row.
    std::int32_t row = 0;
    bool market = false;
    // 0 shows the map around the entry, 1 the satellite map; 2 sends the main map to the entry and
    // closes the window.
    std::int32_t view = 0;
};

class SubsidiariesWindow final : public GameWindow {
public:
    SubsidiariesWindow() { wheel_codes = std::pair<std::uint16_t, std::uint16_t>{1027, 1029}; }

    Step open(WindowContext& ctx) override {
        GameSession* game = ctx.session();
        if (game == nullptr || ctx.city() == nullptr || ctx.simulation() == nullptr) {
            VLM_LOG("app", warn, "Filialen: no game with a city model, nothing to show");
            return Step::close;
        }
        sim::GameState& state = ctx.simulation()->state;
        using sim::SubsidiaryChoice;
        // Stored values are brought into range before they serve as indices: a category of 30
        // becomes 20 and a row of 9 becomes 6. The save below writes the corrected values back to
        // the game.
        sel_.category =
            std::clamp<std::int32_t>(sim::subsidiary_choice(state, SubsidiaryChoice::category), 0, category_count - 1);
        sel_.row = std::clamp<std::int32_t>(sim::subsidiary_choice(state, SubsidiaryChoice::row), 0, lines - 1);
        sel_.market = sim::subsidiary_choice(state, SubsidiaryChoice::market) != 0;
        sel_.view = std::clamp<std::int32_t>(sim::subsidiary_choice(state, SubsidiaryChoice::view), 0, 2);
        // Choosing view 2 closes the window, and on_event has stored it by then. Going back to 0
        // gives the new window a picture to show and lets view 2 be chosen again, since handle
        // ignores the view already set.
        if (sel_.view == 2) sel_.view = 0;
        save(ctx);
        scroll_ = 0;
        VLM_LOG_SCOPE("SubsidiariesWindow::open", "market={} category={} row={} view={} offers={}", sel_.market,
                      sel_.category, sel_.row, sel_.view, market_count(ctx, sel_.category));
        place_ = ctx.classic_origin();
        origin = {place_.x + 32, place_.y + 80};
        // An exception from the first drawing is logged and closes the window instead of leaving
        // it open half drawn.
        try {
            draw(ctx);
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "Filialen windows 78 / 79 cannot be drawn: {}", log::printable(error.what(), 4096));
            return Step::close;
        }
        return Step::keep;
    }

    // The selection is saved whatever step handle returns, so it is also kept when an event closes
    // the window.
    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (ctx.city() == nullptr || ctx.simulation() == nullptr) return Step::keep;
        const Step step = handle(ctx, code);
        save(ctx);
        return step;
    }

    // Scrolling up has room while scroll_ is above 0, and scrolling down until the last entry
    // stands on the bottom line.
    bool wheel_as_event(WindowContext& ctx, int dir) override {
        if (dir < 0) return scroll_ > 0;
        return scroll_ < most_scroll(ctx);
    }

    // Moves the selection through handle with the code of the line, as a click would. It stops at
    // the last filled line: with three entries and no scrolling, row 2 is the last one reached. A
    // click can also select an empty line, for which draw_view leaves its box empty.
    bool wheel_step(WindowContext& ctx, int dir) override {
        const std::int32_t r = sel_.row + dir;
        if (r < 0 || r >= lines || scroll_ + r >= count(ctx)) return false;
        handle(ctx, static_cast<std::uint16_t>(first_line_code + r));
        save(ctx);
        return true;
    }

    bool affects_view_bounds() const override { return true; }

private:
    // The one place where a window writes the game state itself: the selection is no command.
    void save(WindowContext& ctx) const {
        sim::Simulation* simulation = ctx.simulation();
        if (simulation == nullptr) return;
        using sim::SubsidiaryChoice;
        // subsidiary_choice gives access to the stored value itself, so these assignments change
        // the game state. The ranges set in open and handle fit 16 bits.
        sim::subsidiary_choice(simulation->state, SubsidiaryChoice::category) =
            static_cast<std::int16_t>(sel_.category);
        sim::subsidiary_choice(simulation->state, SubsidiaryChoice::row) = static_cast<std::int16_t>(sel_.row);
        sim::subsidiary_choice(simulation->state, SubsidiaryChoice::market) = sel_.market ? 1 : 0;
        sim::subsidiary_choice(simulation->state, SubsidiaryChoice::view) = static_cast<std::int16_t>(sel_.view);
    }

    static std::int32_t market_count(WindowContext& ctx, std::int32_t category) {
        return ctx.city()->state.offer_count[static_cast<std::size_t>(category)];
    }
    static std::int32_t own_count(WindowContext& ctx, std::int32_t category) {
        return ctx.city()->state.subsidiaries.count[static_cast<std::size_t>(category)];
    }
    std::int32_t count(WindowContext& ctx) const {
        return sel_.market ? market_count(ctx, sel_.category) : own_count(ctx, sel_.category);
    }
    // Ten entries can scroll by 3. With seven or fewer the maximum makes the result 0 rather than
    // negative.
    std::int32_t most_scroll(WindowContext& ctx) const { return std::max(count(ctx), lines) - lines; }

    // Applies one event code to the selection. Choosing what is already chosen returns at once,
    // and the branches that run to the end share the redraw there. A change of list or category
    // also resets scroll and row, since the old position says nothing about a list of another
    // length.
    Step handle(WindowContext& ctx, std::uint16_t code) {
        if (code == 1000 || code == 1001) {
            const bool market = code == 1001;
            if (market == sel_.market) return Step::keep;
            sel_.market = market;
            scroll_ = 0;
            sel_.row = 0;
        } else if (code >= first_line_code && code < first_line_code + lines) {
            if (code - first_line_code == sel_.row) return Step::keep;
            sel_.row = code - first_line_code;
        } else if (code >= 1002 && code <= 1022) {
            const std::int32_t category = code - 1002;
            // Tested before anything is assigned, so a refused category leaves the selection and
            // the scroll position as they were.
            if (sel_.market && !traded(category)) {
                ctx.show_message(35, 207);
                return Step::keep;
            }
            if (category == sel_.category) return Step::keep;
            sel_.category = category;
            scroll_ = 0;
            sel_.row = 0;
        } else if (code == 1027 || code == 1029) {
            const std::int32_t scroll =
                code == 1027 ? std::max(scroll_ - 1, 0) : std::min(scroll_ + 1, most_scroll(ctx));
            if (scroll == scroll_) return Step::keep;
            scroll_ = scroll;
        } else if (code >= 1030 && code <= 1032) {
            const std::int32_t view = code - 1030;
            if (view == sel_.view) return Step::keep;
            sel_.view = view;
            // The test for an existing entry comes first because entry_cell does not compare the
            // entry with the count. On an empty line the view is just set and the window redrawn.
            if (view == 2 && scroll_ + sel_.row < count(ctx)) {
                const auto [cx, cy] = entry_cell(ctx, scroll_ + sel_.row);
                const int level = view_level(ctx, cx, cy);
                VLM_LOG("app", info, "Filialen: the map goes to the subsidiary at ({}, {}) L{}", cx, cy, level);
                ctx.centre_map(cx, cy, level);
                return Step::close;
            }
        } else if (code == 1033) {
            trade(ctx);
        } else if (code == scroll_bar_code) {
            const ui::Desktop* desktop = ctx.desktop();
            const std::int32_t pointer_y = desktop != nullptr ? desktop->input.pointer.y : 0;
            // Turns the pointer's height within the 86 pixel bar, 0 to 85, into a scroll position.
            // With 20 entries, height 43 gives 20 * 43 / 86 = 10; height 85 gives 19, which is cut
            // to 13, the last position that still fills seven lines. Without a desktop the pointer
            // counts as 0.
            const std::int32_t e = std::clamp(pointer_y - place_.y - 167, 0, 85);
            const std::int32_t g = std::max(count(ctx), lines);
            scroll_ = std::min(g - lines, g * e / 86);
        } else {
            return Step::keep;
        }
        begin_frame(ctx);
        draw(ctx);
        return Step::keep;
    }

    // Finds the map cell of an entry in the list now shown. The caller has to make sure that the
    // entry is below count, as handle and draw_view do.
    render::Point entry_cell(WindowContext& ctx, std::int32_t entry) const {
        const city::CityState& s = ctx.city()->state;
        if (sel_.market) {
            const auto& offer = s.offers[static_cast<std::size_t>(sel_.category)][static_cast<std::size_t>(entry)];
            return {offer.x, offer.y};
        }
        // Owned subsidiaries share one array in which those of a category follow each other, so
        // the category's first index plus the entry number is the position. An index beyond the
        // capacity gives a default point instead of a read past the end.
        const std::uint32_t i =
            s.subsidiaries.first_of(static_cast<std::uint32_t>(sel_.category)) + static_cast<std::uint32_t>(entry);
        if (i >= city::Subsidiaries::capacity) return {};
        return {s.subsidiaries.x[i], s.subsidiaries.y[i]};
    }

    // Buys from the market list or sells from the owned one, with the same entry number that the
    // highlight marks. A refusal shows the command's message, or nothing if its speaker is 0;
    // handle redraws in either case.
    void trade(WindowContext& ctx) {
        const std::int32_t entry = scroll_ + sel_.row;
        const cmd::Result result = sel_.market ? ctx.issue(cmd::SubsidiaryBuy{sel_.category, entry})
                                               : ctx.issue(cmd::SubsidiarySell{sel_.category, entry});
        VLM_LOG("app", info, "Filialen {} category {} entry {}: {} amount {} index {}", sel_.market ? "buy" : "sell",
                sel_.category, entry, cmd::code_name(result.code), result.amount, result.index);
        if (result.code != cmd::Code::ok) {
            if (result.speaker != 0)
                ctx.show_message(static_cast<int>(result.speaker), static_cast<int>(result.dialog));
            return;
        }
        // The list may have become shorter: with ten owned entries and a scroll position of 3, a
        // sale leaves nine, so the position drops to 2 and the seven lines stay filled.
        scroll_ = std::min(scroll_, most_scroll(ctx));
        ctx.is_map_screen();
    }

    // Draws both window parts and registers the clickable areas, then fills in the content. The
    // helpers at the end dereference the large font without a test, so they have to stay behind
    // the resource check.
    void draw(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        draw_fmt(ctx, categories_window, {place_.x + 32, place_.y + 280}, 0);
        draw_fmt(ctx, list_window, {place_.x + 32, place_.y + 80}, 27);
        // One column of seven lines, each 17 pixels high with a gap of 1. Counted from the
        // window's origin, it starts at x 32 + 24 = 56 and y 80 + 69 = 149, the rectangle that
        // draw_list highlights for row 0; both have to move together.
        ui::HitEntry grid;
        grid.kind = first_line_code - ui::grid_id_base;
        grid.columns = 1;
        grid.rows = lines;
        grid.cell_width = 392;
        grid.cell_height = 17;
        grid.gap_y = 1;
        grid.grid_x = 24;
        grid.grid_y = 69;
        grid.flags = 8192;
        // Covers the drawn scroll bar: 32 + 8 to 32 + 20 is x 40 to 52, and 80 + 87 to 80 + 172 is
        // y 167 to 252. The conversion of the pointer's height in handle relies on that same top
        // edge.
        ui::HitEntry bar = ui::HitEntry::area(ui::HitKind::window_rect, scroll_bar_code, 8, 87, 20, 172, 0);
        add_hits({grid, bar, ui::HitEntry{}});
        if (desktop->resources.fonts.large16 == nullptr || desktop->resources.windows == nullptr) {
            VLM_LOG("app", error, "Filialen: font ASC16L or R9.FMT missing, content not drawn");
            return;
        }
        draw_categories(ctx, *desktop);
        draw_list(ctx, *desktop);
        draw_scroll_bar(ctx, *desktop);
        draw_view(ctx, *desktop);
    }

    // The ground level of the entry's cell, at least the lowest level a building stands on.
    static int view_level(WindowContext& ctx, std::int32_t cx, std::int32_t cy) {
        const sim::transport::Network* network = ctx.network();
        // Without a network the ground counts as 0, so the result is then 3.
        return std::max(network != nullptr ? network->layers.ground_level(cx, cy) : 0, 3);
    }

    // The selected entry's place: the map round it (view 0) or its row and column marked on the
    // satellite map (view 1); an empty box without an entry.
    void draw_view(WindowContext& ctx, ui::Desktop& desktop) const {
        ui::Canvas& canvas = desktop.canvas;
        const auto [x, y] = place_;
        const std::int32_t entry = scroll_ + sel_.row;
        // The box is cleared for an empty line and for the satellite map. For the map preview it
        // is not cleared first.
        if (entry >= count(ctx) || sel_.view == 1) canvas.fill_rect(x + 456, y + 129, x + 583, y + 254, view_paper);
        if (entry >= count(ctx)) return;
        const auto [cx, cy] = entry_cell(ctx, entry);
        if (sel_.view == 1) {
            // First map column shown, in steps of 4. The box is 128 pixels wide at two pixels a
            // cell, so it holds 64 columns. For cx 75, 43 / 4 * 4 gives 40 and the upright line
            // falls at x + 456 + 150 - 80 = x + 526; for cx 10 the value would be negative and is
            // held at 0.
            const std::int32_t h = std::clamp((cx - 32) / 4 * 4, 0, 64);
            // A failure here costs just the satellite picture: the two lines below are still drawn
            // on the cleared box. They follow the map because it would otherwise cover them.
            try {
                ctx.draw_satellite_map({x + 456, y + 129, 128, 121}, h);
            } catch (const std::exception& error) {
                VLM_LOG("app", warn, "Filialen: satellite view not drawn ({})", log::printable(error.what(), 4096));
            }
            canvas.line(x + 456 + 2 * cx - 2 * h, y + 129, x + 456 + 2 * cx - 2 * h, y + 248, box_paper);
            canvas.line(x + 456, y + cy + 123, x + 583, y + cy + 123, box_paper);
        } else {
            const int l = view_level(ctx, cx, cy);
            // Starts the preview up and to the left of the cell to bring the cell into the box. At
            // level 3, the cell (50, 60) gives the start (35, 30), and each further level moves it
            // two rows higher. The clamps limit the start near the edges of the map.
            ctx.draw_map_preview({x + 456, y + 129, 128, 126},
                                 {std::clamp(cx - 15, -12, 108), std::clamp(cy - (2 * l + 24), -7, 97)}, place_);
        }
    }

    // A text right-aligned in `width` cells whose last starts at x, on the list's paper.
    static void field(ui::Desktop& desktop, std::string_view text, std::int32_t x, std::int32_t y, int width) {
        // For "42" in a width of 3, the first cell has from_right 2 and at -1, so it is a blank at
        // x - 16, followed by 4 at x - 8 and 2 at x. The blanks wipe what stood there before. A
        // text longer than the width is not cut but runs on to the left.
        const formats::BitmapFont& font = *desktop.resources.fonts.large16;
        const auto n = static_cast<std::int32_t>(text.size());
        const std::int32_t cells = std::max(n, width);
        for (std::int32_t i = 0; i < cells; ++i) {
            const std::int32_t from_right = cells - 1 - i;
            const std::int32_t at = n - 1 - from_right;
            const auto code =
                at >= 0 ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(at)]) : std::uint8_t{' '};
            desktop.canvas.draw_glyph(font, code, x - 8 * from_right, y, field_paper, glyph_rows, text_ink);
        }
    }

    // Marks a rectangle by exchanging two colours, the paper and the ink, and leaving others
    // alone. It reads what is already in the frame, so it has to run after the texts are drawn.
    // Each pixel is judged by the colour it had at first, so it is changed at most once.
    static void highlight(ui::Canvas& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        render::Framebuffer8& frame = canvas.framebuffer();
        for (std::int32_t yy = y; yy < y + h; ++yy)
            for (std::int32_t xx = x; xx < x + w; ++xx) {
                if (!frame.contains({xx, yy})) continue;
                const std::uint8_t c = frame.at({xx, yy});
                if (c == field_paper) frame.set({xx, yy}, 203);
                if (c == text_ink) frame.set({xx, yy}, box_paper);
            }
    }

    void draw_categories(WindowContext& ctx, ui::Desktop& desktop) const {
        const formats::BitmapFont& font = *desktop.resources.fonts.large16;
        ui::Canvas& canvas = desktop.canvas;
        const auto [x, y] = place_;
        // The categories belong to their own window and read in the language it is drawn in.
        const std::size_t lang = ctx.text_language(categories_window) == Language::de ? 0 : 1;
        ui::draw_number(canvas, font, ctx.simulation()->state.cash, x + 432, y + 293, 14,
                        ui::NumberStyle::from_word(0x1010101), glyph_rows);
        mark_chosen_button(desktop, hit_lists(), origin, sel_.market ? 1001u : 1000u, 1000, 1001);
        // Three columns of seven, filled downwards: category 9 has k 1 and j 2 and so stands in
        // the second column on the third line. The highlight below uses the same division, so the
        // layout has to change in both places.
        for (std::int32_t i = 0; i < category_count; ++i) {
            const std::int32_t k = i / 7;
            const std::int32_t j = i % 7;
            // Lower-case letters stand where the German names have umlauts, as in HfUSER and
            // BhROHAUS. The text is passed on unchanged, so they are not spelling mistakes to be
            // corrected.
            canvas.draw_text(font, category_names[static_cast<std::size_t>(i)][lang], x + 48 + 136 * k,
                             y + 315 + 19 * j, text_ink, false);
            const std::string n = sel_.market && !traded(i) ? std::string("-") : fmt::format("{}", count_of(ctx, i));
            field(desktop, n, x + 160 + 136 * k, y + 315 + 19 * j, 3);
        }
        highlight(canvas, x + 41 + 136 * (sel_.category / 7), y + 312 + 19 * (sel_.category % 7), 135, 18);
        const auto survey = city::land_class_counts(*ctx.city());
        // The loop runs over the survey but also indexes the four labels, so the survey must not
        // have more than four values.
        for (std::size_t j = 0; j < survey.size(); ++j) {
            const auto line_y = y + 315 + 19 * static_cast<std::int32_t>(j);
            canvas.draw_text(font, survey_labels[j][lang], x + 456, line_y, text_ink, false);
            ui::draw_number(canvas, font, survey[j], x + 576, line_y, 5, ui::NumberStyle{}, glyph_rows);
        }
    }

    std::int32_t count_of(WindowContext& ctx, std::int32_t category) const {
        return sel_.market ? market_count(ctx, category) : own_count(ctx, category);
    }

    // Writes the headings and the seven lines of the chosen list. Lines past the last entry are
    // filled with dashes, which also replace the figures of a longer list shown before.
    void draw_list(WindowContext& ctx, ui::Desktop& desktop) const {
        const formats::BitmapFont& font = *desktop.resources.fonts.large16;
        ui::Canvas& canvas = desktop.canvas;
        const auto [x, y] = place_;
        const bool de = ctx.text_language(list_window) == Language::de;
        canvas.fill_rect(x + 48, y + 91, x + 176, y + 106, box_paper);
        canvas.draw_text(
            font, sel_.market ? (de ? "AUF DEM MARKT:" : "ON THE MARKET:") : (de ? "EIGENE       :" : "OWN          :"),
            x + 48, y + 93, text_ink, false);
        canvas.fill_rect(x + 192, y + 91, x + 289, y + 106, box_paper);
        canvas.draw_text(font, category_names[static_cast<std::size_t>(sel_.category)][de ? 0 : 1], x + 192, y + 93,
                         text_ink, false);
        canvas.fill_rect(x + 486, y + 257, x + 541, y + 272, field_paper);
        canvas.draw_text(font, sel_.market ? (de ? "KAUF<OK>" : "BUY<OK>") : (de ? "VERK<OK>" : "SELL<OK>"), x + 486,
                         y + 259, text_ink, false);
        mark_chosen_button(desktop, hit_lists(), origin, static_cast<std::uint32_t>(1030 + sel_.view), 1030, 1032);
        const std::int32_t n = count(ctx);
        const auto grouped = [](std::int64_t value, int width, std::uint32_t flags) {
            return ui::format_number(value, width, ui::NumberStyle::from_word(flags));
        };
        for (std::int32_t i = 0; i < lines; ++i) {
            const std::int32_t e = scroll_ + i;
            const std::int32_t yi = y + 151 + 18 * i;
            std::array<std::string, 5> columns{"-", "-", "---%", "-", "-"};
            // The figures are asked for existing entries alone; the entry number and list chosen
            // here are the same ones that trade sends.
            if (e < n) {
                const city::OfferFigures f =
                    city::offer_figures(*ctx.city(), ctx.simulation()->state,
                                        sel_.market ? city::TradeList::market : city::TradeList::owned,
                                        static_cast<unsigned>(sel_.category), static_cast<unsigned>(e));
                // Shown products in 64 bits: the figures count in hundreds and tens.
                if (priced(sel_.category)) {
                    // The stored figures count in different units: a turnover of 12 is shown as
                    // 1200, but a profit of 12 as 120. Widening before the multiplication keeps
                    // the product from overflowing 32 bits.
                    columns[0] = grouped(std::int64_t{f.turnover} * 100, 11, 0x10101);
                    columns[1] = grouped(std::int64_t{f.profit} * 10, 9, 0x10101);
                    // From 999 on the ratio is replaced by dashes. A ratio of 998 with its glyph
                    // just fills the four cells of the column.
                    columns[2] = f.ratio >= 999 ? std::string("---%")
                                                : fmt::format("{}{}", f.ratio, static_cast<char>(percent_glyph));
                }
                columns[3] = grouped(std::int64_t{f.value} * 100, 12, 0x10101);
                columns[4] = grouped(std::int64_t{f.commission} * 100, 10, 0x101);
            }
            // Each x is where the last cell of the column starts, and the widths repeat those
            // given to the formatting above, so the columns stay aligned on the right.
            field(desktop, columns[0], x + 136, yi, 11);
            field(desktop, columns[1], x + 216, yi, 9);
            field(desktop, columns[2], x + 251, yi, 4);
            field(desktop, columns[3], x + 352, yi, 12);
            field(desktop, columns[4], x + 438, yi, 10);
        }
        // Comes after all the lines because it recolours finished pixels. Lines are 18 pixels
        // apart and 17 high, which leaves the gap between them unmarked.
        highlight(canvas, x + 56, y + 149 + 18 * sel_.row, 392, 17);
    }

    void draw_scroll_bar(WindowContext& ctx, ui::Desktop& desktop) const {
        ui::Canvas& canvas = desktop.canvas;
        const auto [x, y] = place_;
        for (std::int32_t r = 0; r <= 85; ++r)
            for (std::int32_t c = 0; c <= 12; ++c)
                canvas.put_pixel(x + 40 + c, y + 167 + r, c % 4 == 0 || r % 4 == 3 ? 11 : 15);
        // Never below 7, so the divisions by g cannot meet a zero and a short list gets a box as
        // long as the bar.
        const std::int32_t g = std::max(count(ctx), lines);
        // The box is 602 / g pixels long, seven lines' share of the 86. With 20 entries that is
        // 30; at scroll position 5 it starts at 430 / 20 = 21. At the last position, 13, the start
        // is taken from the end, 86 - 30 = 56, since 13 * 86 / 20 would round down to 55 and leave
        // the box a pixel short.
        const std::int32_t a = g - scroll_ == lines ? 86 - 602 / g : scroll_ * 86 / g;
        const std::int32_t top = y + 167 + a;
        const std::int32_t bottom = top + 602 / g;
        canvas.fill_rect(x + 40, top, x + 52, bottom, box_paper);
        canvas.frame(x + 40, top, x + 52, bottom, text_ink);
    }

    Selection sel_;
    // Entry shown on the top line. It is not part of what save stores.
    std::int32_t scroll_ = 0;
    render::Point place_;
};

} // namespace

namespace factory {

// The entry is not read. Each call makes a new window, which takes its selection from the game
// state in open.
std::unique_ptr<GameWindow> subsidiaries_window(const WindowEntry&) {
    return std::make_unique<SubsidiariesWindow>();
}

} // namespace factory

} // namespace vlm::app
