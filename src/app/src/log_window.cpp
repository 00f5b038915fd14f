/*
 * Shows the message log as a scrollable list over the map and jumps to an entry's place when its
 * row is clicked. Opening sizes the window to the canvas, saves the pixels beneath it and draws;
 * closing puts them back. Log entries pass the kind filter and are wrapped into lines that keep
 * the entry's index in the log, and the stretch of lines starting at top is drawn. Each redraw
 * also rebuilds the hit list, which update polls for the event codes it turns into scrolling,
 * filtering, picking or closing. The log is held by pointer, so it has to outlive its use here.
 */
#include <vlm/app/log_window.hpp>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/keymap.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/page_window.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {
namespace {

// The 584 pixels shared by the filter buttons plus a margin of 16 on either side.
constexpr std::int32_t window_width = 616;
constexpr std::int32_t row_height = 16;
constexpr std::size_t text_width = 46;
constexpr std::size_t most_lines = 3;
constexpr std::size_t longest_speaker = 12;
constexpr std::uint8_t edge = 11;
constexpr std::uint8_t marked = 203;
// Filter button i, bit i of the kinds mask, row i of kind_texts and event filter_code + i belong
// together, so a new kind has to extend all of them in the same order.
constexpr int kind_count = 5;

// The label goes on the filter button; the speaker stands in the list for an entry that names
// none. These speakers are not cut to longest_speaker, so they have to be short as written.
struct KindTexts {
    std::string_view label_de, label_en, speaker_de, speaker_en;
};
// clang-format off
//                                      label de     label en     speaker de   speaker en
constexpr KindTexts kind_texts[kind_count] = {
    /* news         */ {"NEWS",      "NEWS",      "NEWS",      "NEWS"},
    /* advisor      */ {"BERATER",   "ADVISORS",  "BERATER",   "ADVISOR"},
    /* bank         */ {"BANK",      "BANK",      "BANK",      "BANK"},
    /* stock        */ {"BÖRSE",     "STOCKS",    "BÖRSE",     "STOCKS"},
    /* construction */ {"BAU",       "BUILD",     "BAU",       "BUILD"},
};
// clang-format on

struct SpeakerName {
    // The short forms keep within longest_speaker: BANKDIREKTOR has exactly 12 letters, and a
    // longer one would have its end replaced by a period in log_speaker_name.
    std::string_view title_de, title_en, short_de, short_en;
};
// The titles are written as the game's own message texts write them (typos included), since the
// speaker is compared with them byte for byte.
// clang-format off
//   German title                  English title                     short German    short English
constexpr SpeakerName speaker_names[] = {
    {"BAULEITER",                  "CONSTRUCTION MANAGER",           "BAULEITER",    "SITE MGR"},
    {"VERGNÜGUNGSPARKLEITER",      "AMUSEMENT PARK MANAGER",         "PARKLEITER",   "PARK MGR"},
    {"STADIONMANAGER",             "STADIUM MANAGER",                "STADION",      "STADIUM"},
    {"DIREKTOR DES AQUARIUMS",     "AQUARIUM DIRECTOR",              "AQUARIUM",     "AQUARIUM"},
    {"HOTELDIREKTOR",              "HOTEL DIRECTOR",                 "HOTEL",        "HOTEL"},
    {"PENSIONSVERWALTER",          "INKEEPER",                       "PENSION",      "INN"},
    {"MOTELMANAGER",               "MOTEL MANAGER",                  "MOTEL",        "MOTEL"},
    {"KAUFHAUSVERWALTER",          "DEPARTMENT STORE ADMINISTRATOR", "KAUFHAUS",     "DEPT STORE"},
    {"RESTAURANTDIREKTOR",         "RESTARAUNT DIRECTOR",            "RESTAURANT",   "RESTAURANT"},
    {"GOLFKURSLEITER",             "GOLF COURSE MANAGER",            "GOLFPLATZ",    "GOLF"},
    {"SKIORTDIREKTOR",             "SKI RESORT DIRECTOR",            "SKIORT",       "SKI RESORT"},
    {"VERWALTER DES JACHTHAFENS",  "MARINA ADMINISTRATOR",           "JACHTHAFEN",   "MARINA"},
    {"DENKMALPFLEGER",             "LANDMARK COMPTROLLER",           "DENKMAL",      "LANDMARK"},
    {"LEITER DER MESSEHALLE",      "EXHIBIT HALL SUPERVISOR",        "MESSEHALLE",   "EXPO HALL"},
    {"WOHNUNGSDIREKTOR",           "APARTMENT MANAGER",              "WOHNUNGEN",    "APARTMENTS"},
    {"MIETHAUSVERWALTER",          "LEASE BUILDING ADMINISTRATOR",   "MIETHAUS",     "LEASE BLDG"},
    {"WER IST DAS?",               "WHO IS THIS??",                  "UNBEKANNT",    "UNKNOWN"},
    {"FABRIKDIREKTOR",             "FACTORY MANAGER",                "FABRIK",       "FACTORY"},
    {"WARTUNGSLEITER",             "MAINTENANCE SUPERVISOR",         "WARTUNG",      "MAINTENANCE"},
    {"STATIONSLEITER",             "STATION MASTER",                 "STATION",      "STATION"},
    {"BUSLINIENLEITER",            "BUS DISPATCHER",                 "BUSLINIE",     "BUS LINES"},
    {"BANKBEAMTER",                "BANK CLERK",                     "BANKBEAMTER",  "BANK CLERK"},
    {"BANKDIREKTOR",               "BANK SUPERVISOR",                "BANKDIREKTOR", "BANK MGR"},
    {"WERTPAPIERMAKLER",           "SECURITIES BROKER",              "MAKLER",       "BROKER"},
    {"BÖRSENMANAGER",              "STOCK EXCHANGE MANAGER",         "BÖRSE",        "EXCHANGE"},
    {"BUCHHALTUNGSCHEF",           "ACCOUNTING MANAGER",             "BUCHHALTUNG",  "ACCOUNTING"},
    {"WIRTSCHAFTSEXPERT",          "ECONOMIC ANALYST",               "WIRTSCHAFT",   "ECONOMIST"},
    {"PRIVATSEKRETÄR",             "PERSONAL ASSISTANT",             "SEKRETÄR",     "SECRETARY"},
    {"STADTPLANER",                "URBAN DEVELOPMENT SPECIALIST",   "STADTPLANER",  "PLANNER"},
};
// clang-format on

std::string shown_date(const LogEntry& entry) {
    // Zero padding gives the dates one width down the list: year 95, month 3, day 7 becomes
    // 095-03-07.
    return to_game_charset(fmt::format("{:03}-{:02}-{:02}", entry.year, entry.month, entry.day));
}

// Converts on the way out, so callers can draw, measure or compare the result in the game's
// charset. A language other than German gets the English text.
std::string word(Language language, std::string_view de, std::string_view en) {
    return to_game_charset(language == Language::de ? de : en);
}

/// Button i of the five filters: they share the 584 pixels from x 16 with one pixel between.
render::Rect filter_rect(int i) {
    // Both edges are rounded from the full width, so the remainder is spread over the buttons and
    // none is left at the end: button 0 runs from 0 to 116 and is 115 wide, button 4 from 467 to
    // 584 and is 116 wide.
    const std::int32_t left = 584 * i / kind_count;
    const std::int32_t right = 584 * (i + 1) / kind_count;
    return {16 + left, 28, right - left - 1, 22};
}

} // namespace

// Wraps one entry into one to three lines. Each carries the entry's log index, so a click on a
// continuation line leads to the same entry as a click on the first.
std::vector<LogLine> build_log_lines(const LogEntry& entry, std::uint64_t index) {
    std::vector<std::string> pieces = split_lines(entry.text, text_width);
    // An entry without text still needs one line, or its date and speaker would never be shown and
    // its place could not be clicked.
    if (pieces.empty()) pieces.emplace_back();
    // Text past the third line is dropped without a mark.
    if (pieces.size() > most_lines) pieces.resize(most_lines);
    std::vector<LogLine> out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out.push_back({index, i == 0, std::move(pieces[i])});
    return out;
}

// Looks for the title in both languages whatever the current one is, so an entry written in German
// is still recognised after a switch: "STADIONMANAGER:" gives STADIUM in English. A speaker that
// is not in the table keeps its own name.
std::string log_speaker_name(std::string_view speaker, Language language) {
    if (!speaker.empty() && speaker.back() == ':') speaker.remove_suffix(1);
    std::string name(speaker);
    for (const SpeakerName& row : speaker_names)
        if (name == to_game_charset(row.title_de) || name == to_game_charset(row.title_en)) {
            name = word(language, row.short_de, row.short_en);
            break;
        }
    // The period counts towards the limit: a name of 13 bytes keeps its first 11 and ends at 12.
    if (name.size() > longest_speaker) name = name.substr(0, longest_speaker - 1) + ".";
    return name;
}

std::string kind_speaker_name(LogKind kind, Language language) {
    // The modulo keeps a kind outside the table from reading past its end; a value of 5 would show
    // as row 0.
    const KindTexts& texts = kind_texts[static_cast<std::size_t>(kind) % kind_count];
    return word(language, texts.speaker_de, texts.speaker_en);
}

// Returns false if the pixels under the window could not be saved. is_open then stays false, which
// makes the other public actions do nothing. Filter and scroll position start afresh at each
// opening.
bool LogWindow::open(ui::Desktop& desktop, Language lang, const MessageLog& shown,
                     std::function<void(const LogSite&)> on_jump) {
    // The old rectangle has to be restored before x, y and the size are computed anew, since close
    // uses the x and y of the saved background.
    if (is_open) close(desktop);
    language = lang;
    log = &shown;
    jump = std::move(on_jump);
    kinds = all_log_kinds;
    top = 0;
    column = {};
    const std::int32_t canvas_w = desktop.canvas.framebuffer().width();
    const std::int32_t canvas_h = desktop.canvas.framebuffer().height();
    // The 134 are 102 pixels of frame, buttons and hints plus 16 above and below the window. A
    // canvas 480 high gives 346 / 16 = 21 rows and a height of 438. Where not even the 198 pixels
    // of a six-row window fit with those margins, six rows are used anyway.
    const std::int32_t rows = canvas_h - 32 > 198 ? (canvas_h - 134) / row_height : 96 / row_height;
    visible = static_cast<std::uint64_t>(std::max(1, rows));
    width = window_width;
    height = static_cast<std::int32_t>(row_height * visible + 102);
    x = (canvas_w - window_width) / 2;
    y = std::max(16, (canvas_h - height) / 2);
    // Needs visible, kinds, top and log to be set, as it limits top by the page size.
    rebuild_lines();
    VLM_LOG_SCOPE("LogWindow::open", "lang={} entries={} lines={} visible={} rect={},{} {}x{}", language_code(lang),
                  log->size(), lines.size(), visible, x, y, width, height);
    // Has to come before the first redraw, otherwise the window itself would be saved as its
    // background.
    if (!page::save_under(desktop, background_id, {x, y, width, height})) {
        VLM_LOG("app", warn, "message log not opened: no free background slot ({} used)",
                desktop.backgrounds.slots_used());
        return false;
    }
    is_open = true;
    redraw(desktop);
    VLM_LOG("app", info, "message log opened ({} entries, {} lines, {} visible)", log->size(), lines.size(), visible);
    return true;
}

void LogWindow::close(ui::Desktop& desktop) {
    if (!is_open) return;
    page::restore_under(desktop, background_id, x, y);
    page::use_up_buttons(desktop);
    is_open = false;
    VLM_LOG("app", info, "message log closed");
}

// Runs on opening and on a filter change, so entries logged while the window is open do not appear
// until then. Without a log the list stays empty, which is why redraw may use log for any line it
// finds.
void LogWindow::rebuild_lines() {
    lines.clear();
    if (log)
        for (const std::uint64_t index : log->filter(kinds))
            for (LogLine& line : build_log_lines(log->at(index), index))
                lines.push_back(std::move(line));
    // The highest top that still fills the page: 30 lines with 21 visible give 9. A list that fits
    // entirely stays at 0.
    const std::uint64_t last = lines.size() > visible ? lines.size() - visible : 0;
    top = std::min(top, last);
}

// Maps a row on screen to its line, or null below the end of a short list. The pointer goes into
// lines and is invalid after the next rebuild_lines.
const LogLine* LogWindow::visible_line(std::uint64_t row) const {
    if (row >= visible || top + row >= lines.size()) return nullptr;
    return &lines[top + row];
}

void LogWindow::scroll(ui::Desktop& desktop, std::int64_t lines_by) {
    const std::uint64_t next = page::clamped_top(top, lines_by, visible, lines.size());
    // At either end of the list the clamped position equals the old one, and the redraw is saved.
    if (next == top) return;
    top = next;
    VLM_LOG("app", trace, "message log scrolled to line {} of {}", top, lines.size());
    redraw(desktop);
}

void LogWindow::wheel(ui::Desktop& desktop, int steps) {
    // The sign turns around: 3 steps up the wheel scale move the list 3 lines towards its start.
    if (is_open) scroll(desktop, -std::int64_t{steps});
}

void LogWindow::set_filter(ui::Desktop& desktop, std::uint8_t mask) {
    if (!is_open) return;
    mask &= all_log_kinds;
    // An unchanged filter keeps the scroll position; a changed one starts at the first line,
    // because the old line number means nothing in the new list.
    if (mask == kinds) return;
    kinds = mask;
    top = 0;
    rebuild_lines();
    VLM_LOG("app", debug, "message log filter {:#04x}: {} lines", kinds, lines.size());
    redraw(desktop);
}

// Returns true only if the window was closed for a jump. Rows without a line and entries without a
// site leave it open.
bool LogWindow::pick(ui::Desktop& desktop, std::uint64_t row) {
    if (!is_open || !log) return false;
    const LogLine* line = visible_line(row);
    if (!line) return false;
    const LogEntry& entry = log->at(line->entry);
    if (!entry.site) {
        VLM_LOG("app", debug, "message log entry {} has no place to jump to", line->entry);
        return false;
    }
    // Copied, so that the callback's argument does not depend on the log entry any more.
    const LogSite site = *entry.site;
    VLM_LOG("app", info, "message log: jump to ({}, {}) level {} (entry {}, {})", site.x, site.y, site.level,
            line->entry, format_log_date(entry));
    // Closes first, so the callback finds the saved background already put back and can move the
    // map freely.
    close(desktop);
    if (jump) jump(site);
    return true;
}

// Handles waiting keys first, then the scroll column, then one polled event. Scrolling redraws at
// once, so the poll at the end works with hits that match the lines now on screen.
void LogWindow::update(ui::Desktop& desktop) {
    if (!is_open) return;
    while (std::optional<ui::KeyInput> key = desktop.input.next_key()) {
        if (key_matches(KeyAction::message_log, *key) || page::plain_close(*key)) {
            close(desktop);
            // Keys typed after the closing one are thrown away, so they do not act on whatever
            // takes input next.
            desktop.input.keys.clear();
            return;
        }
        if (const std::optional<std::int64_t> delta = page::scroll_delta(*key, visible, lines.size()))
            scroll(desktop, *delta);
    }
    const render::Point origin{x, y};
    // column_rects is set by redraw under this same condition, so it is current whenever it is
    // read here.
    if (lines.size() > visible) {
        if (const std::int64_t delta =
                page::column_delta(column, desktop, origin, column_rects, top, visible, lines.size()))
            scroll(desktop, delta);
        page::thumb(column, desktop, origin, column_rects, top, visible, lines.size());
    }
    const std::uint16_t event = page::poll(desktop, origin, hits);
    if (event == ui::event::cancel || event == ok_code) {
        close(desktop);
    } else if (event == up_code) {
        scroll(desktop, -1);
    } else if (event == down_code) {
        scroll(desktop, 1);
    } else if (event >= filter_code && event < filter_code + kind_count) {
        // The exclusive or flips one kind and leaves the others: with kinds 0b00111, button 2
        // gives 0b00011.
        set_filter(desktop, static_cast<std::uint8_t>(kinds ^ (1u << (event - filter_code))));
    } else if (event >= row_code && static_cast<std::uint64_t>(event - row_code) < visible) {
        pick(desktop, event - row_code);
    }
}

// Repaints the whole window and collects the clickable areas along the way. Drawing uses canvas
// coordinates, while the hit rectangles are relative to the window's corner, the origin passed to
// the poll.
void LogWindow::redraw(ui::Desktop& desktop) {
    ui::CursorGuard hidden(desktop);
    ui::Canvas& canvas = desktop.canvas;
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    hits.clear();
    draw_window_frame(canvas, fonts, {x, y, width, height}, word(language, "NACHRICHTEN-LOG", "MESSAGE LOG"));
    for (int i = 0; i < kind_count; ++i) {
        const render::Rect r = filter_rect(i);
        const render::Rect at{x + r.x, y + r.y, r.width, r.height};
        const std::string label = word(language, kind_texts[i].label_de, kind_texts[i].label_en);
        draw_window_button(canvas, fonts, at, label);
        if (kinds & (1u << i)) {
            // The fill leaves the button's one-pixel border but covers its label, which is
            // therefore drawn a second time on top.
            canvas.fill_rect(at.x + 1, at.y + 1, at.x + at.width - 2, at.y + at.height - 2, marked);
            if (fonts.large8)
                canvas.draw_text8(*fonts.large8, label, at.x + 1 + ui::label_offset(at.width, label.size()), at.y + 4,
                                  187, false);
        }
        hits.push_back(page::button_hit(filter_code + static_cast<std::uint32_t>(i), r));
    }
    if (lines.empty())
        draw_window_text(canvas, fonts, {x + 16, y + 59}, word(language, "KEINE NACHRICHTEN", "NO MESSAGES"));
    for (std::uint64_t j = 0; j < visible && top + j < lines.size(); ++j) {
        const LogLine& line = lines[top + j];
        const LogEntry& entry = log->at(line.entry);
        const auto row = static_cast<std::int32_t>(j);
        const std::int32_t text_y = y + 59 + row_height * row;
        // Date and speaker appear beside an entry's first line only; if top lies in the middle of
        // an entry, the page begins with bare text.
        if (line.first) {
            // The rule separates an entry from the one above, so the top row has none.
            if (j > 0) page::rule(canvas, x + 16, x + 581, y + 57 + row_height * row, edge);
            draw_window_text(canvas, fonts, {x + 16, text_y}, shown_date(entry));
            const std::string speaker = entry.speaker.empty() ? kind_speaker_name(entry.kind, language)
                                                              : log_speaker_name(entry.speaker, language);
            draw_window_text(canvas, fonts, {x + 96, text_y}, speaker);
        }
        // A word longer than the column stays one line; what of it passes the column is not drawn,
        // so that the window keeps to its rectangle.
        draw_window_text(canvas, fonts, {x + 200, text_y}, std::string_view(line.text).substr(0, text_width));
        // Continuation lines get a hit too. The code counts rows on screen, not lines, and pick
        // adds top again through visible_line.
        if (entry.site)
            hits.push_back(page::button_hit(row_code + static_cast<std::uint32_t>(j),
                                            {16, 58 + row_height * row, 565, row_height}, 0));
    }
    const std::int32_t list_end = row_height * static_cast<std::int32_t>(visible);
    page::rule(canvas, x + 16, x + width - 17, y + list_end + 61, edge);
    page::draw_hints(
        desktop, {x + 16, y + list_end + 69},
        {to_upper_game(word(language,
                            "EINTRAG ANKLICKEN: KARTE SPRINGT ZUM ORT. BLÄTTERN: MAUSRAD, PFEILE, BILD AUF / AB",
                            "CLICK AN ENTRY: THE MAP JUMPS TO ITS PLACE. SCROLL: WHEEL, ARROWS, PAGE UP / DOWN")),
         page::close_hint(KeyAction::message_log, language, "SCHLIESSEN: ESC, RECHTSKLICK, L ODER OK",
                          "CLOSE: ESC, RIGHT CLICK, L OR OK")},
        page::HintFont::hint, {x, y, width, height});
    const render::Rect ok{width - 80, list_end + 70, 64, 22};
    draw_window_button(canvas, fonts, {x + ok.x, y + ok.y, ok.width, ok.height}, builtin_text(Text::ok, language));
    hits.push_back(page::button_hit(ok_code, ok));
    hits.push_back(ui::HitEntry{});
    if (lines.size() > visible) {
        // Two buttons of 21 pixels with the track between them, together as high as the list: with
        // six rows list_end is 96, the lower button starts at 133 and the track covers the 54
        // pixels from 79 to there.
        column_rects = {{587, 58, 13, 21}, {587, list_end + 37, 13, 21}, {587, 79, 13, list_end - 42}};
        page::draw_column(desktop, hits, {x, y}, column_rects, up_code, down_code, top, visible, lines.size(), column);
    }
}

} // namespace vlm::app
