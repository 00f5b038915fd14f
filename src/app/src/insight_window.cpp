/*
 * Shows one of three pages over the map: a sortable vehicle list, a sortable station list or a
 * history graph. Opening a page takes a snapshot of its rows or samples, saves the screen under
 * the window and draws, so the page does not follow the game while it is up. Drawing rebuilds the
 * hit list together with the picture, so clicks are tested against what was last drawn. An update
 * handles queued keys first, then the scroll column, then polls the hit areas; digit keys and
 * clicks both end in activate. A click on a list row closes the page and hands the caller a place
 * to jump to.
 */
#include <vlm/app/insight_window.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/keymap.hpp>
#include <vlm/app/options_records.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/page_window.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint8_t ink = 187;
constexpr std::uint8_t grid = 11;
// A poll result with this value closes the page without a jump; update tests for it before passing
// codes to activate.
constexpr std::uint16_t cancel_event = 27;
constexpr std::int32_t heading_y = 30;
constexpr std::int32_t heading_height = 20;
// Rows start 4 pixels below the headings, which end at 30 + 20 = 50.
constexpr std::int32_t first_row_y = 54;
constexpr std::int32_t row_width = 565;
// The 98 pixels of list_frame plus 16 above and 16 below: unless not even one row fits, a centred
// list window stays at least 16 pixels from the top and bottom of the canvas.
constexpr std::int32_t list_margin = 130;
// Window height outside the rows: 54 above the first row and 44 below the last for the separator,
// the help lines and the OK button.
constexpr std::int32_t list_frame = 98;
// A shorter or empty list still gets the height of six rows where the canvas has room for them.
constexpr std::size_t least_list_rows = 6;

// x is relative to the window. The position of an entry in its table is also the index of its text
// in cells, the column number given to the row sorters and the digit key less one, so reordering
// columns means changing those too.
struct Column {
    std::int32_t x, width;
    bool right;
    std::string_view german, english;
};

// clang-format off
//        x    width  right  German      English
constexpr Column vehicle_columns[] = {
    {16,  88,  false, "NR",       "NO"},
    {108, 56,  false, "TYP",      "TYPE"},
    {168, 72,  false, "ALTER",    "AGE"},
    {244, 96,  true,  "GEWINN",   "PROFIT"},
    {344, 96,  true,  "VORJAHR",  "LAST YR"},
    {444, 48,  true,  "AUSL.",    "LOAD"},
    {496, 76,  false, "STATUS",   "STATUS"},
};
constexpr Column station_columns[] = {
    {16,  152, false, "NAME",     "NAME"},
    {172, 64,  false, "ART",      "TYPE"},
    {240, 88,  true,  "PASSAG.",  "PASS."},
    {332, 88,  true,  "FRACHT",   "FREIGHT"},
    {424, 72,  true,  "ERTRAG",   "REVENUE"},
    {500, 72,  true,  "EINZUG",   "DEMAND"},
};

struct PageTexts {
    std::string_view title_de, title_en, empty_de, empty_en;
    std::string_view help_de[2], help_en[2];
};
// Indexed by the value of InsightKind, as page_keys is, so both must keep the order of that
// enumeration. The history entry has no text for an empty list because draw_list does not run for
// it.
constexpr PageTexts page_texts[] = {
    {"FAHRZEUGE", "VEHICLES", "KEINE FAHRZEUGE", "NO VEHICLES",
     {"KOPFZEILE KLICKEN ODER TASTEN 1-7: SORTIEREN. ZEILE KLICKEN: ZUM FAHRZEUG.",
      "GEWINN: EINNAHMEN MINUS LAUFENDE KOSTEN IM GESCHAEFTSJAHR (AB APRIL), IN DM."},
     {"CLICK A HEADING OR PRESS 1-7 TO SORT. CLICK A ROW TO GO TO THE VEHICLE.",
      "PROFIT: REVENUE LESS RUNNING COSTS OF THE FISCAL YEAR (FROM APRIL), IN DM."}},
    {"STATIONEN", "STATIONS", "KEINE STATIONEN", "NO STATIONS",
     {"KOPFZEILE KLICKEN ODER TASTEN 1-6: SORTIEREN. ZEILE KLICKEN: ZUR STATION.",
      "EINZUG: BEDARF DES STADTBLOCKS UNTER DER STATION ZUR AKTUELLEN STUNDE."},
     {"CLICK A HEADING OR PRESS 1-6 TO SORT. CLICK A ROW TO GO TO THE STATION.",
      "DEMAND: PASSENGER DEMAND OF THE CITY BLOCK UNDER THE STATION THIS HOUR."}},
    {"VERLAUF", "HISTORY", "", "",
     {"TASTEN 1-4: KURVE, 5-7: ZEITRAUM. EIN WERT PRO SPIELMONAT, GEWINN = RUECKLAGEN.",
      "GELD IN DM. DIE ZEIT IST DAS SPIELJAHR / DER SPIELMONAT."},
     {"KEYS 1-4: CURVE, 5-7: TIME RANGE. ONE VALUE PER GAME MONTH, PROFIT = RETAINED.",
      "MONEY IN DM. TIME IS THE GAME YEAR / MONTH."}},
};
// clang-format on

constexpr KeyAction page_keys[] = {KeyAction::vehicle_list, KeyAction::station_list, KeyAction::history_graph};

// The empty span for history makes column_count 0, so sort_by refuses every column on that page.
std::span<const Column> columns_of(InsightKind kind) {
    switch (kind) {
    case InsightKind::vehicles:
        return vehicle_columns;
    case InsightKind::stations:
        return station_columns;
    default:
        return {};
    }
}

// A kind past the end of the table gets the last entry instead of reading outside the array.
const PageTexts& texts_of(InsightKind kind) {
    return page_texts[std::min<std::size_t>(static_cast<std::size_t>(kind), std::size(page_texts) - 1)];
}

bool german(Language language) {
    return language == Language::de;
}

std::string_view pick(Language language, std::string_view de, std::string_view en) {
    return german(language) ? de : en;
}

std::string game_text(std::string_view utf8) {
    return to_game_charset(utf8);
}

// Counts one byte as one character 8 pixels wide: the 48 pixel load column keeps 6 characters.
// Nothing marks the cut, unlike in fitted_game_text.
std::string cut(std::string text, std::int32_t width) {
    const auto most = static_cast<std::size_t>(std::max(0, width / 8));
    if (text.size() > most) text.resize(most);
    return text;
}

// The entry takes inclusive corners, hence the - 1: x 16 with width 565 covers 16 to 580.
ui::HitEntry window_area(std::uint32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                         std::uint16_t flags) {
    return ui::HitEntry::area(ui::HitKind::window_rect, id, x, y, x + w - 1, y + h - 1, flags);
}

std::string_view key_name(InsightKind kind) {
    switch (kind) {
    case InsightKind::vehicles:
        return "vehicles";
    case InsightKind::stations:
        return "stations";
    default:
        return "history";
    }
}

bool modifiers(const ui::KeyInput& key) {
    return key.shift || key.right_shift || key.ctrl || key.alt;
}

} // namespace

// Drops bytes from the end until the rest fits together with two dots, then the spaces left before
// the dots. If not even the dots fit, the result is still "..", which is wider than asked.
std::string fitted_game_text(std::string line, std::int32_t width) {
    if (game_text_width(line) <= width) return line;
    while (!line.empty() && game_text_width(line + "..") > width)
        line.pop_back();
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "..";
}

// Puts the name of the current currency in place of DM: with pounds, "MONEY IN DM. TIME" becomes
// "MONEY IN POUNDS. TIME". Any line number other than 0 gives the second text.
std::string insight_help_line(InsightKind kind, int line, Language language, sim::Currency currency) {
    const PageTexts& texts = texts_of(kind);
    const std::size_t i = line == 0 ? 0 : 1;
    std::string_view text = german(language) ? texts.help_de[i] : texts.help_en[i];
    std::string_view name = "DM";
    if (currency == sim::Currency::dollars) name = pick(language, "DOLLAR", "DOLLARS");
    if (currency == sim::Currency::pounds) name = pick(language, "PFUND", "POUNDS");
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // " DM" counts as the money unit only as a word of its own.
        const bool unit =
            text.substr(at).starts_with(" DM") &&
            (at + 3 == text.size() || std::string_view(". ,").find(text[at + 3]) != std::string_view::npos);
        if (unit) {
            out += ' ';
            out += name;
            // Skips the space and both letters; the full stop, comma or space after them is copied
            // by the next pass.
            at += 3;
        } else {
            out += text[at++];
        }
    }
    return to_upper_game(to_game_charset(out));
}

// History counts as 0 rows, so scroll finds nowhere to go on that page.
std::size_t InsightWindow::row_count() const {
    switch (kind) {
    case InsightKind::vehicles:
        return vehicle_rows.size();
    case InsightKind::stations:
        return station_rows.size();
    default:
        return 0;
    }
}

std::size_t InsightWindow::column_count() const {
    return columns_of(kind).size();
}

// Returns false and leaves the window closed when its background cannot be saved. A null network
// gives an empty list, not a failure.
bool InsightWindow::open(ui::Desktop& desktop, Language lang, InsightKind page, const sim::GameState& state,
                         const sim::transport::Network* network, const Insights& insights, sim::Currency money) {
    // The old page must go before x, y and height change, because close restores its background at
    // the position still stored here.
    if (is_open) close(desktop);
    language = lang;
    currency = money;
    kind = page;
    // close leaves the rows in place, so data of the previous page is dropped here.
    vehicle_rows.clear();
    station_rows.clear();
    samples.clear();
    sort_column = 0;
    descending = false;
    curve = static_cast<std::uint8_t>(InsightCurve::cash);
    range = static_cast<std::uint8_t>(InsightRange::all);
    scroll_state = {};
    if (kind == InsightKind::history) samples = insights.samples;
    if (kind == InsightKind::vehicles && network) {
        vehicle_rows = app::vehicle_rows(insights, state, *network);
        // Sorted to match the sort_column and descending set above; the arrow in the heading then
        // agrees with the order, and a first click on column 0 turns it to descending.
        sort_vehicle_rows(vehicle_rows, 0, false);
    }
    if (kind == InsightKind::stations && network) {
        station_rows = app::station_rows(state, *network);
        sort_station_rows(station_rows, 0, false);
    }
    const render::Size canvas = desktop.canvas.framebuffer().size();
    if (kind == InsightKind::history) {
        visible_rows = 0;
        height = history_height;
    } else {
        const std::int64_t fit = std::max<std::int64_t>(1, (std::int64_t{canvas.height} - list_margin) / row_height);
        const std::int64_t wanted = static_cast<std::int64_t>(std::max(least_list_rows, row_count()));
        // With room for 20 rows, 3 vehicles give 6 visible rows, 12 give 12, and 50 give 20 with a
        // scroll column.
        visible_rows = static_cast<std::size_t>(std::min(fit, wanted));
        height = row_height * static_cast<std::int32_t>(visible_rows) + list_frame;
    }
    width = window_width;
    x = (canvas.width - window_width) / 2;
    // The lower bound keeps the title on the canvas when the window is too tall to be centred; the
    // bottom edge gives way instead.
    y = std::max(16, (canvas.height - height) / 2);
    first_row = 0;
    VLM_LOG_SCOPE("InsightWindow::open", "kind={} vehicles={} stations={} samples={} visible={} rect={},{} {}x{}",
                  static_cast<int>(kind), vehicle_rows.size(), station_rows.size(), samples.size(), visible_rows, x, y,
                  width, height);
    // Must come before the first draw: close puts this rectangle back, so it has to hold the
    // screen without the window.
    if (!page::save_under(desktop, background_id, {x, y, width, height})) {
        VLM_LOG("app", warn, "insight window not opened: no free background slot ({} used)",
                desktop.backgrounds.slots_used());
        return false;
    }
    // Set before drawing, as draw does nothing on a closed page.
    is_open = true;
    draw(desktop);
    VLM_LOG("app", info, "insight window {} opened", static_cast<int>(kind));
    return true;
}

void InsightWindow::close(ui::Desktop& desktop) {
    if (!is_open) return;
    page::restore_under(desktop, background_id, x, y);
    // The click that closed the page is used up: the held button must not reach the map's tool below.
    page::use_up_buttons(desktop);
    is_open = false;
    hits.clear();
    VLM_LOG("app", info, "insight window {} closed", static_cast<int>(kind));
}

// The caller keeps row below row_count(), as the loop in draw_list does.
std::vector<std::string> InsightWindow::cells(std::size_t row) const {
    const bool de = german(language);
    if (kind == InsightKind::vehicles) {
        const VehicleRow& v = vehicle_rows[row];
        // A negative age counts as 0. 27 months become "2J 3M" in German and "2Y 3M" in English.
        const std::int32_t age = std::max(0, v.age_months);
        // One text per entry of vehicle_columns, in the same order. A vehicle without a name shows
        // its slot counted from 1. The load is in per mille, so 875 shows as 87%, and -1 shows as
        // a dash.
        return {
            v.name.empty() ? std::to_string(v.slot + 1) : v.name,
            game_text(v.bus ? "BUS" : pick(language, "ZUG", "TRAIN")),
            game_text(fmt::format("{}{} {}M", age / 12, de ? "J" : "Y", age % 12)),
            game_text(short_money(dm_amount(v.profit), de)),
            game_text(short_money(dm_amount(v.last_profit), de)),
            v.load == -1 ? std::string("-") : game_text(fmt::format("{}%", v.load / 10)),
            game_text(vehicle_state_text(v, de)),
        };
    }
    const StationRow& s = station_rows[row];
    // Kind 0 is a station and any other value a stop, which has a dash for freight; activate makes
    // the same distinction for the jump.
    const bool stop = s.kind != 0;
    return {
        s.name,
        game_text(stop ? pick(language, "HALTE", "STOP") : pick(language, "BAHNHOF", "STATION")),
        game_text(short_money(s.passengers, de)),
        stop ? std::string("-") : game_text(short_money(s.freight, de)),
        game_text(short_money(dm_amount(s.revenue), de)),
        game_text(short_money(s.demand, de)),
    };
}

// Appends its areas to the hit list that draw has just cleared.
void InsightWindow::draw_list(ui::Desktop& desktop) {
    ui::Canvas& canvas = desktop.canvas;
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    const std::span<const Column> columns = columns_of(kind);
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const Column& c = columns[j];
        const render::Rect r{x + c.x, y + heading_y, c.width, heading_height};
        const std::string heading = game_text(pick(language, c.german, c.english));
        // The sorted column is a box with an arrow instead of a button, but it gets a hit area
        // below like the others, so another click on it reverses the order.
        if (j == sort_column) {
            draw_window_box(canvas, r);
            draw_window_text(canvas, fonts, {r.x + 4, y + 32}, heading);
            // Four lines narrowing downwards when descending, upwards when ascending.
            const std::int32_t centre = r.x + r.width - 9;
            for (std::int32_t line = 0; line < 4; ++line) {
                // Descending gives half widths 3, 2, 1, 0, that is bars of 7, 5, 3 and 1 pixels.
                const std::int32_t half = descending ? 3 - line : line;
                canvas.fill_rect(centre - half, y + 38 + line, centre + half, y + 38 + line, ink);
            }
        } else {
            draw_window_button(canvas, fonts, r, heading);
        }
        // Relative to the window, unlike the drawing above: update gives poll the window corner as
        // an offset. The code carries the column number to activate.
        hits.push_back(window_area(insight_code::first_sort + static_cast<std::uint32_t>(j), c.x, heading_y, c.width,
                                   heading_height, ui::swap_flags));
    }
    const std::size_t total = row_count();
    if (total == 0) {
        const PageTexts& texts = texts_of(kind);
        draw_window_text(canvas, fonts, {x + 16, y + 56}, game_text(pick(language, texts.empty_de, texts.empty_en)));
        return;
    }
    // Stops at the end of the data, so a list shorter than the window leaves blank lines without
    // hit areas.
    for (std::size_t i = 0; i < visible_rows && first_row + i < total; ++i) {
        const auto slot = static_cast<std::int32_t>(i);
        const std::int32_t text_y = y + first_row_y + 1 + row_height * slot;
        const std::vector<std::string> texts = cells(first_row + i);
        for (std::size_t j = 0; j < columns.size() && j < texts.size(); ++j) {
            const Column& c = columns[j];
            // Cut before it is placed, since a right-aligned text that is too long would grow to
            // the left into the next column.
            const std::string text = cut(texts[j], c.width);
            if (c.right)
                draw_window_text_right(canvas, fonts, x + c.x + c.width, text_y, text);
            else
                draw_window_text(canvas, fonts, {x + c.x, text_y}, text);
        }
        // The code holds the visible line, not the row number; activate adds the scroll position
        // back.
        hits.push_back(window_area(insight_code::first_row + static_cast<std::uint32_t>(i), 16,
                                   first_row_y + row_height * slot, row_width, row_height, 0));
    }
}

void InsightWindow::draw(ui::Desktop& desktop) {
    if (!is_open) return;
    ui::CursorGuard hidden(desktop);
    ui::Canvas& canvas = desktop.canvas;
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    const PageTexts& texts = texts_of(kind);
    draw_window_frame(canvas, fonts, {x, y, width, height}, game_text(pick(language, texts.title_de, texts.title_en)));
    // Every draw appends its areas again, so without this the areas of earlier scroll positions
    // would pile up.
    hits.clear();
    if (kind == InsightKind::history)
        draw_insight_history(desktop, hits, {x, y}, language, samples, static_cast<InsightCurve>(curve),
                             static_cast<InsightRange>(range));
    else
        draw_list(desktop);
    canvas.line(x + 16, y + height - 41, x + window_width - 17, y + height - 41, grid);
    const render::Point ok{window_width - 80, height - 32};
    if (fonts.large16) {
        // A wide font must not write past the frame: nothing outside the saved rectangle comes back.
        const ui::ClipRect clip = canvas.clip();
        canvas.set_clip({x + 8, y, x + width - 9, y + height - 1});
        // The lines end before the OK button beside them. A line too long for the game font is
        // drawn whole in the narrow one where that fits; only a line too long for both is cut.
        const std::int32_t free = std::min(ok.x, width - 16) - 8 - 16;
        // The free width is window_width - 104: the text starts at 16 and ends 8 pixels before the
        // OK button at window_width - 80.
        for (int line = 0; line < 2; ++line) {
            std::string text = insight_help_line(kind, line, language, currency);
            const formats::BitmapFont* font = fonts.large16;
            if (ui::Canvas::text_width(*font, text) > free) {
                if (fonts.small16 && ui::Canvas::text_width(*fonts.small16, text) <= free)
                    font = fonts.small16;
                else
                    text = fitted_game_text(std::move(text), free);
            }
            canvas.draw_text(*font, text, x + 16, y + height - 33 + 11 * line, ink, false);
        }
        // The clip belongs to the canvas, so the earlier one goes back before anything else is
        // drawn.
        canvas.set_clip(clip);
    }
    draw_window_button(canvas, fonts, {x + ok.x, y + ok.y, 64, 22}, builtin_text(Text::ok, language));
    hits.push_back(window_area(insight_code::close, ok.x, ok.y, 64, 22, ui::swap_flags));
    hits.emplace_back();
    const std::size_t total = row_count();
    // update tests the same condition before it uses the scroll_rects set here; the two must stay
    // alike.
    if (kind != InsightKind::history && total > visible_rows) {
        const auto rows = static_cast<std::int32_t>(visible_rows);
        // Up arrow, down arrow and the track between them. The up arrow ends at 54 + 21 = 75,
        // where the track starts; the track ends at row_height * rows + 33, where the down arrow
        // starts, and that one ends level with the last row. Rows of less than 42 pixels in all
        // leave a track of height 0.
        scroll_rects = {{587, first_row_y, 13, 21},
                        {587, row_height * rows + 33, 13, 21},
                        {587, 75, 13, std::max(0, row_height * rows - 42)}};
        ui::add_scroll_hits(hits, scroll_rects, insight_code::scroll_up, insight_code::scroll_down);
        desktop.draw_scroll_column({x, y}, scroll_rects, first_row, visible_rows, total, scroll_state.drawn_pressed);
    }
}

// The column already sorted by changes direction; another one starts ascending. The caller has to
// draw afterwards.
void InsightWindow::sort_by(std::size_t column) {
    if (column >= column_count()) return;
    descending = column == sort_column && !descending;
    sort_column = column;
    const auto c = static_cast<int>(column);
    if (kind == InsightKind::vehicles) sort_vehicle_rows(vehicle_rows, c, descending);
    if (kind == InsightKind::stations) sort_station_rows(station_rows, c, descending);
    first_row = 0;
    VLM_LOG("app", debug, "insight list sorted by column {} {}", column, descending ? "descending" : "ascending");
}

// Moves the list by delta rows and redraws if the position changed. With 20 rows, 8 of them
// visible, last is 12: from row 10 a delta of 20 is cut to 13, and the sum 23 to 12.
void InsightWindow::scroll(ui::Desktop& desktop, std::int64_t delta) {
    const std::size_t total = row_count();
    const auto last = static_cast<std::int64_t>(total > visible_rows ? total - visible_rows : 0);
    // Deltas come from keys as large as the list and from any wheel amount: kept apart from the sum.
    const std::int64_t step = std::clamp<std::int64_t>(delta, -last - 1, last + 1);
    const auto next =
        static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(first_row) + step, 0, last));
    if (next == first_row) return;
    first_row = next;
    draw(desktop);
}

// A positive amount moves towards the first row. It is widened before the sign changes, so even
// the lowest int can be negated.
void InsightWindow::wheel(ui::Desktop& desktop, int amount) {
    if (is_open) scroll(desktop, -std::int64_t{amount});
}

// Carries out a code from a hit area or a digit key. Only a row of a list gives a jump, and the
// page is closed by then; the other codes return nothing.
std::optional<InsightJump> InsightWindow::activate(ui::Desktop& desktop, std::uint16_t code) {
    if (!is_open) return std::nullopt;
    if (code == insight_code::close) {
        close(desktop);
        return std::nullopt;
    }
    if (code == insight_code::scroll_up || code == insight_code::scroll_down) {
        scroll(desktop, code == insight_code::scroll_up ? -1 : 1);
        return std::nullopt;
    }
    // Returns in every case, so the sort and row codes below are looked at on list pages alone.
    if (kind == InsightKind::history) {
        if (code >= insight_code::first_curve && code < insight_code::first_curve + curve_count) {
            curve = static_cast<std::uint8_t>(code - insight_code::first_curve);
            draw(desktop);
        } else if (code >= insight_code::first_range && code < insight_code::first_range + range_count) {
            range = static_cast<std::uint8_t>(code - insight_code::first_range);
            draw(desktop);
        }
        return std::nullopt;
    }
    // Bounded by the columns of the current page: the code of a seventh column sorts vehicles but
    // not stations.
    if (code >= insight_code::first_sort && code < insight_code::first_sort + column_count()) {
        sort_by(code - insight_code::first_sort);
        draw(desktop);
        return std::nullopt;
    }
    if (code < insight_code::first_row || code >= insight_code::first_row + visible_rows) return std::nullopt;
    // Scrolled to row 10, the third visible line has offset 2 and means row 12.
    const std::size_t row = first_row + (code - insight_code::first_row);
    // A short list still has six visible lines, so a code can lie within them and past the data.
    if (row >= row_count()) return std::nullopt;
    InsightJump jump;
    if (kind == InsightKind::vehicles) {
        const VehicleRow& v = vehicle_rows[row];
        jump = {InsightJump::vehicle, v.slot, v.x, v.y, v.level};
    } else {
        const StationRow& s = station_rows[row];
        jump = {s.kind == 0 ? InsightJump::station : InsightJump::bus_stop, s.index, s.x, s.y, s.level};
    }
    VLM_LOG("app", info, "insight list: jump to {} {} at ({}, {}) level {}", jump.what, jump.index, jump.x, jump.y,
            jump.level);
    close(desktop);
    return jump;
}

// Returns a jump when a row was chosen. Other ways of closing return nullopt, just as an idle call
// does, so the result alone does not tell whether the page is still open.
std::optional<InsightJump> InsightWindow::update(ui::Desktop& desktop) {
    if (!is_open) return std::nullopt;
    ui::InputRouter& input = desktop.input;
    while (std::optional<ui::KeyInput> key = input.next_key()) {
        const bool plain = !modifiers(*key);
        // The key that belongs to the page is left to key_matches, modifiers included; Escape and
        // Del close only without modifiers.
        const bool closing = key_matches(page_keys[static_cast<std::size_t>(kind)], *key) ||
                             (plain && (key->kind == ui::KeyKind::escape || key->kind == ui::KeyKind::del));
        if (closing) {
            VLM_LOG("app", debug, "insight window {} ({}) closed by its key", static_cast<int>(kind), key_name(kind));
            close(desktop);
            // Keys queued behind the closing one are dropped, so they do not act on what lies
            // below the page.
            input.keys.clear();
            return std::nullopt;
        }
        const std::int64_t total = static_cast<std::int64_t>(row_count());
        // One row less than the window, so neighbouring pages share a line; at least 1, so that a
        // window of one row still moves.
        const std::int64_t page = std::max<std::int64_t>(static_cast<std::int64_t>(visible_rows) - 1, 1);
        switch (key->kind) {
        case ui::KeyKind::character:
            if (plain && key->character >= '1' && key->character <= '9') {
                const int d = key->character - '0';
                if (kind == InsightKind::history) {
                    // Digits 1 to 4 become curves 0 to 3, and 5 to 7 become ranges 0 to 2. Such
                    // codes neither close the page nor give a jump, so the result is dropped and
                    // the loop goes on.
                    if (d <= 4) activate(desktop, static_cast<std::uint16_t>(insight_code::first_curve + d - 1));
                    if (d >= 5 && d <= 7)
                        activate(desktop, static_cast<std::uint16_t>(insight_code::first_range + d - 5));
                } else if (static_cast<std::size_t>(d) <= column_count()) {
                    // 7 sorts vehicles by their last column and does nothing for stations, which
                    // have six.
                    activate(desktop, static_cast<std::uint16_t>(insight_code::first_sort + d - 1));
                }
            }
            break;
        case ui::KeyKind::up:
            scroll(desktop, -1);
            break;
        case ui::KeyKind::down:
            scroll(desktop, 1);
            break;
        case ui::KeyKind::home:
            // A delta as large as the list; scroll limits it to the first position.
            scroll(desktop, -total);
            break;
        case ui::KeyKind::end:
            scroll(desktop, total);
            break;
        case ui::KeyKind::page_up:
            scroll(desktop, -page);
            break;
        case ui::KeyKind::page_down:
            scroll(desktop, page);
            break;
        default:
            break;
        }
    }
    // Comes after the keys, so the scroll position and the hit areas used from here on already
    // include their effect.
    const std::size_t total = row_count();
    const render::Point origin{x, y};
    if (kind != InsightKind::history && total > visible_rows) {
        const auto [next, changed] = scroll_state.handle(input, origin, scroll_rects, first_row, visible_rows, total);
        // Passed on as a difference, so dragging and keys share the limits and the redraw in
        // scroll.
        if (changed) scroll(desktop, static_cast<std::int64_t>(next) - static_cast<std::int64_t>(first_row));
        // Follows the scroll so that the thumb is placed from the new first_row.
        scroll_state.update_thumb(desktop, origin, scroll_rects, first_row, visible_rows, total);
    }
    ui::PollArgs args;
    args.offset = origin;
    args.press_mode = true;
    const std::vector<ui::HitEntry>* lists[] = {&hits};
    args.hit_lists = lists;
    const ui::PollResult polled = desktop.poll(args);
    if (polled.event == cancel_event) {
        close(desktop);
        return std::nullopt;
    }
    // 0 stands for no event, so activate is not called for it.
    if (polled.event == 0) return std::nullopt;
    return activate(desktop, polled.event);
}

} // namespace vlm::app
