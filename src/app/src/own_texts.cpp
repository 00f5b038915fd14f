/*
 * Supplies the program's own texts in German and English and brings texts and numbers into the
 * form the game shows. A Text id is an index into one constant table; builtin_text asks the
 * installed mod texts first, then the language pack, then that table. The replacements sit in a
 * registry shared by the whole program and guarded by a mutex. Texts start as UTF-8 and must pass
 * to_game_charset exactly once before they are shown or installed, because its output is not valid
 * input for a second pass.
 */
#include <vlm/app/own_texts.hpp>

#include <limits>

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include <vlm/mods/mod_texts.hpp>

namespace vlm::app {

namespace {

// A row is found by its position, which must equal the numeric value of its Text id; a row put in
// the wrong place shifts the texts of the ids behind it. The array has a fixed size, so leaving a
// row out still compiles and leaves an empty one at the end. The wordings are UTF-8 and are
// converted later.
struct TextRow {
    std::string_view key;
    std::string_view german;
    std::string_view english;
};

// clang-format off
constexpr std::array<TextRow, text_count> text_rows = {{
    {"options",               "OPTIONEN", "OPTIONS"},
    {"speed",                 "TEMPO", "SPEED"},
    {"pause",                 "PAUSE", "PAUSE"},
    {"pause_hint",            "PAUSE - TASTE P SETZT FORT", "PAUSED - PRESS P TO GO ON"},
    {"info",                  "SPIELINFO", "GAME INFO"},
    {"not_implemented",       "NOCH NICHT UMGESETZT", "NOT IMPLEMENTED YET"},
    {"ok",                    "OK", "OK"},
    {"close",                 "ENDE", "CLOSE"},
    {"on",                    "EIN", "ON"},
    {"off",                   "AUS", "OFF"},
    {"messages",              "NACHRICHTEN", "MESSAGES"},
    {"clock",                 "ZEITANZEIGE", "CLOCK"},
    {"clock_24",              "24 ST.", "24 HRS"},
    {"clock_12",              "12 ST.", "AM / PM"},
    {"day_night",             "TAG/NACHT", "DAY/NIGHT"},
    {"language",              "SPRACHE", "LANGUAGE"},
    {"language_name",         "DEUTSCH", "ENGLISH"},
    {"classic_canvas",        "KLASSISCHE ANSICHT", "CLASSIC VIEW"},
    {"smooth_scrolling",      "WEICHES SCROLLEN", "SMOOTH SCROLLING"},
    {"edge_scrolling",        "RANDSCROLLEN", "EDGE SCROLLING"},
    {"mouse_wheel",           "MAUSRAD", "MOUSE WHEEL"},
    {"wheel_zoom",            "ZOOM", "ZOOM"},
    {"wheel_scroll",          "SCROLLEN", "SCROLL"},
    {"drag_scrolling",        "ZIEHEN (MITTL. TASTE)", "DRAG (MIDDLE BUTTON)"},
    {"mux_videos",            "VIDEOS", "VIDEOS"},
    {"music_volume",          "MUSIK-LAUTSTÄRKE", "MUSIC VOLUME"},
    {"effects_volume",        "EFFEKTE", "EFFECTS"},
    {"slow",                  "LANGSAM", "SLOW"},
    {"fast",                  "SCHNELL", "FAST"},
    {"sales",                 "UMSATZ", "SALES"},
    {"report",                "BERICHT", "REPORT"},
    {"subsidiaries",          "FILIALEN", "SUBSIDIARIES"},
    {"growth",                "WACHSTUM", "GROWTH"},
    {"stocks",                "AKTIEN", "STOCKS"},
    {"bank",                  "BANK", "BANK"},
    {"trains_buses",          "ZÜGE/BUSSE", "TRAINS/BUSES"},
    {"build",                 "BAUEN", "BUILD"},
    {"project",               "PROJEKT", "PROJECT"},
    {"rate",                  "ZINS", "RATE"},
    {"credit_limit",          "KREDITRAHMEN", "CREDIT LIMIT"},
    {"amount",                "BETRAG", "AMOUNT"},
    {"term",                  "LAUFZEIT", "TERM"},
    {"year_one",              "1 JAHR", "1 YEAR"},
    {"years",                 "JAHRE", "YEARS"},
    {"interest",              "ZINSEN", "INTEREST"},
    {"loans",                 "KREDITE", "LOANS"},
    {"due",                   "FÄLLIG", "DUE"},
    {"balance_sheet",         "BILANZ", "BALANCE SHEET"},
    {"cash",                  "KASSE", "CASH"},
    {"land",                  "GRUNDSTÜCKE", "LAND"},
    {"buildings",             "GEBÄUDE", "BUILDINGS"},
    {"vehicles",              "FAHRZEUGE", "VEHICLES"},
    {"shares",                "AKTIEN", "SHARES"},
    {"total_assets",          "AKTIVA", "TOTAL ASSETS"},
    {"income_tax",            "EINKOMMENSTEUER", "INCOME TAX"},
    {"wealth_tax",            "VERMÖGENSTEUER", "WEALTH TAX"},
    {"liabilities",           "VERBINDLICHKEITEN", "LIABILITIES"},
    {"share_capital",         "STAMMKAPITAL", "SHARE CAPITAL"},
    {"retained_profit",       "GEWINNVORTRAG", "RETAINED PROFIT"},
    {"equity",                "KAPITAL", "EQUITY"},
    {"revenue_ytd",           "ERTRÄGE (GJ)", "REVENUE (YEAR)"},
    {"expenses_ytd",          "AUFWAND (GJ)", "EXPENSES (YEAR)"},
    {"profit_ytd",            "ERGEBNIS (GJ)", "PROFIT (YEAR)"},
    {"tax_due",               "STEUERSCHULD", "TAX DUE"},
    {"bank_closed",           "DIE BANK IST HEUTE GESCHLOSSEN.", "THE BANK IS CLOSED TODAY."},
    {"no_loan_slot",          "SIE HABEN BEREITS FÜNF KREDITE.", "YOU ALREADY HAVE FIVE LOANS."},
    {"game_won",              "GLÜCKWUNSCH! SIE HABEN DAS SPIEL GEWONNEN.", "CONGRATULATIONS! YOU HAVE WON THE GAME."},
    {"game_lost",             "DAS SPIEL IST VERLOREN.", "THE GAME IS LOST."},
    {"game_lost_bankrupt",    "VERLOREN: DIE KASSE IST LEER (KONKURS).", "LOST: THE CASH IS GONE (BANKRUPT)."},
    {"game_lost_year",        "VERLOREN: DAS JAHR 999 IST ZU ENDE.", "LOST: YEAR 999 HAS ENDED."},
    {"game_lost_takeover",    "VERLOREN: FEINDLICHE ÜBERNAHME. EIN INVESTOR HÄLT %1 VON %2 R-IX-AKTIEN.", "LOST: HOSTILE TAKEOVER. AN INVESTOR HOLDS %1 OF THE %2 R-IX SHARES."},
    {"load_failed",           "DAS SPIEL KONNTE NICHT GELADEN WERDEN.", "THE GAME COULD NOT BE LOADED."},
    {"save_failed",           "DAS SPIEL KONNTE NICHT GESPEICHERT WERDEN.", "THE GAME COULD NOT BE SAVED."},
    {"slot_empty",            "DIESER SPEICHERPLATZ IST LEER.", "THIS SLOT IS EMPTY."},
    {"classic_save_refused",  "DIESES SPIEL NUTZT REMAKE-REGELN ODER MODS UND LÄSST SICH IN KLASSISCH NICHT LADEN.", "THIS GAME USES REMAKE RULES OR MODS AND CANNOT BE LOADED IN CLASSIC."},
    {"bug_fixes",             "PATCHES", "PATCHES"},
    {"gameplay_tweaks",       "SPIELREGELN", "GAMEPLAY TWEAKS"},
    {"fixes_profile_all",     "PROFIL: ALLE FIXES", "PROFILE: ALL FIXES"},
    {"fixes_profile_none",    "PROFIL: KEINE FIXES", "PROFILE: NO FIXES"},
    {"fixes_profile_custom",  "PROFIL: EIGENE AUSWAHL", "PROFILE: CUSTOM"},
    {"rules_hint_new",        "GILT FÜR DAS NÄCHSTE NEUE SPIEL", "APPLIES TO THE NEXT NEW GAME"},
    {"rules_hint_running",    "LAUFENDES SPIEL: GRAUE REGELN SIND GESPERRT", "RUNNING GAME: GREYED RULES ARE LOCKED"},
    {"all_off",               "ALLES AUS", "ALL OFF"},
    {"modified_rules",        "GEÄNDERTE REGELN", "MODIFIED RULES"},
    {"original_rules",        "ORIGINALREGELN", "ORIGINAL RULES"},
    {"info_map",              "KARTE", "MAP"},
    {"info_date",             "DATUM", "DATE"},
    {"info_rules",            "REGELN", "RULES"},
    {"map_editor",            "KARTENEDITOR", "MAP EDITOR"},
    {"classic_restart",       "KLASSISCH", "CLASSIC"},
    {"rules_hint_keys",       "N / B: REGEL WECHSELN   I: FESTHALTEN   + / -: BLÄTTERN", "N / B: CHANGE RULE   I: PIN   + / -: SCROLL"},
    {"mods",                  "MODS", "MODS"},
    {"mods_later",            "MODS KOMMEN MIT EINER SPÄTEREN VERSION.", "MODS WILL COME WITH A LATER VERSION."},
    {"mods_changed",          "MODS DIESES SPIELS FEHLEN ODER SIND GEÄNDERT:", "MODS OF THIS GAME ARE MISSING OR CHANGED:"},
    {"main_menu",             "HAUPTMENÜ", "MAIN MENU"},
    {"main_menu_unsaved",     "UNGESPEICHERT! KLICK", "UNSAVED! CLICK AGAIN"},
    {"mod_suspended",         "MOD %1 ANGEHALTEN: %2. DETAILS IM LOG.", "MOD %1 SUSPENDED: %2. DETAILS IN THE LOG."},
    {"mod_cause_errors",      "%1 SKRIPTFEHLER, ZULETZT IN %2", "%1 SCRIPT ERRORS, LAST IN %2"},
    {"mod_cause_budget",      "RECHENZEIT ÜBERSCHRITTEN IN %1", "INSTRUCTION BUDGET EXCEEDED IN %1"},
    {"mod_cause_memory",      "SPEICHERGRENZE ÜBERSCHRITTEN IN %1", "MEMORY CAP EXCEEDED IN %1"},
    {"mod_cannot_start",      "MOD %1 KANN NICHT STARTEN: %2", "MOD %1 CANNOT START: %2"},
    {"mod_not_loaded",        "MOD %1 NICHT GELADEN: %2", "MOD %1 NOT LOADED: %2"},
    {"ghost_preview",         "BAUVORSCHAU", "BUILD PREVIEW"},
    {"ghost_refused",         "HIER NICHT MÖGLICH.", "NOT POSSIBLE HERE."},
    {"one_click_messages",    "NACHRICHT 1 KLICK", "ONE CLICK MESSAGES"},
    {"right_click_menu",      "RECHTSKLICK MENÜ ZU", "R-CLICK CLOSES MENU"},
    {"news_animations",       "NEWS-CLIPS", "NEWS ANIMATIONS"},
    {"demolish",              "ABREISSEN", "DEMOLISH"},
    {"demolish_row",          "Abreißen", "Demolish"},
    {"monorail_start",        "S-BAHN NUR AB BAHNSTEIG 5 EINES ZWEIMAL ERWEITERTEN HOCHBAHNHOFS ODER AN IHRER STRECKE.", "MONORAIL ONLY FROM PLATFORM 5 OF A TWICE EXPANDED ELEVATED STATION OR FROM ITS TRACK."},
    {"better_menus",          "BESSERE MENÜS", "BETTER MENUS"},
    {"rule_clamped",          "WERT BEGRENZT AUF %1 BIS %2", "VALUE KEPT WITHIN %1 TO %2"},
    {"all_on",                "ALLES EIN", "ALL ON"},
    {"rule_new_game_only",    "NEUES SPIEL", "NEW GAME"},
    {"rules_legend_usage",    "MAUS AUF EINER REGEL ZEIGT HIER IHRE BESCHREIBUNG. KLICK AUF EINE ÜBERSCHRIFT HÄLT DIE ERKLÄRUNG FEST (BLAU), EIN ZWEITER KLICK LÖST SIE.", "POINT AT A RULE TO SEE ITS DESCRIPTION HERE. A CLICK ON A HEADING KEEPS IT (BLUE), A SECOND CLICK RELEASES IT."},
    {"rules_badge_note",      "WIRKT NUR BEIM START EINES NEUEN SPIELS", "ACTS ONLY WHEN A NEW GAME STARTS"},
    {"rule_locked",           "IM LAUFENDEN SPIEL GESPERRT:", "LOCKED IN THE RUNNING GAME:"},
    {"rule_lock_new_game",    "SIE WIRKT NUR BEIM START EINES NEUEN SPIELS.", "IT ACTS ONLY WHEN A NEW GAME STARTS."},
    {"rule_lock_random",      "DIE ZUFALLSQUELLE GILT FÜR DAS GANZE SPIEL, SONST STIMMT KEINE WIEDERHOLUNG.", "THE RANDOM SOURCE HOLDS FOR THE WHOLE GAME, OR NO REPLAY WOULD MATCH."},
    {"rule_lock_saved",       "DER KATALOG HAT MEHR ALS 511 BAUTEILE: OHNE DIESE REGEL PASST DIE KARTE NICHT INS ORIGINALFORMAT.", "THE CATALOGUE HOLDS MORE THAN 511 STACKS: WITHOUT THIS RULE THE MAP NO LONGER FITS THE ORIGINAL FORMAT."},
    {"rule_lock_project",     "EIN SUPERPROJEKT IST GEPLANT, ABER NICHT ANGENOMMEN: SEINE KOSTEN SIND NACH DER JETZIGEN REGEL BERECHNET.", "A SUPER PROJECT IS PICKED BUT NOT ACCEPTED: ITS COSTS FOLLOW THE CURRENT RULE."},
    {"rule_lock_prices",      "DIE AKTIENKURSE WÜRDEN ZU DEN ANDEREN BASISKURSEN SPRINGEN.", "THE SHARE PRICES WOULD JUMP TO THE OTHER BASE PRICES."},
    {"picture_format",        "BILDER", "PICTURES"},
    {"picture_saved",         "BILD GESPEICHERT: %1 IM ORDNER %2", "PICTURE SAVED: %1 IN FOLDER %2"},
    {"picture_failed",        "BILD NICHT GESPEICHERT: %1", "PICTURE NOT SAVED: %1"},
    {"portal_question",       "VERBINDUNG NACH AUSSEN BAUEN?", "BUILD A CONNECTION TO THE OUTSIDE?"},
    {"portal_cost",           "KOSTEN: %1", "COST: %1"},
    {"answer_yes",            "JA", "YES"},
    {"answer_no",             "NEIN", "NO"},
    {"rule_lock_money",       "DAS GELD LIEGT ÜBER DER GRENZE OHNE DIESE REGEL: AUSSCHALTEN WÜRDE ES KÜRZEN.", "THE MONEY IS ABOVE THE CAP WITHOUT THIS RULE: SWITCHING IT OFF WOULD CUT IT."},
    {"rule_lock_classic",     "KLASSISCH: DIE REGELN GELTEN WIE IM ORIGINAL FÜR DAS GANZE SPIEL.", "CLASSIC: AS IN THE ORIGINAL, THE RULES HOLD FOR THE WHOLE GAME."},
    {"texts_missing",         "NICHT ALLE TEXTE SIND DEUTSCH: DIE DEUTSCHEN SPIELDATEN FEHLEN. DEUTSCHE AUSGABE IMPORTIEREN.", "ENGLISH GAME DATA IS MISSING, SO NOT ALL TEXTS ARE IN ENGLISH. IMPORT THE ENGLISH EDITION."},
    {"mouse_confine",         "MAUS IM FENSTER", "MOUSE IN WINDOW"},
    {"graphics",              "GRAFIK", "GRAPHICS"},
    {"fullscreen",            "VOLLBILD", "FULLSCREEN"},
    {"windowed",              "FENSTER", "WINDOW"},
    {"display_format",        "FORMAT", "ASPECT RATIO"},
    {"resolution",            "AUFLÖSUNG", "RESOLUTION"},
    {"keep_display",          "BEHALTEN? (%1)", "KEEP? (%1)"},
    {"train_outside",         "ZUG AUSSERHALB DER KARTE", "TRAIN OUTSIDE THE MAP"},
    {"bus_outside",           "BUS AUSSERHALB DER KARTE", "BUS OUTSIDE THE MAP"},
    {"bridge_start",          "BRÜCKEN BEGINNEN AM ENDE EINER HOCHSTRECKE ODER MIT BAUEBENE (UMSCHALT + MAUSRAD).", "A BRIDGE STARTS AT THE END OF AN ELEVATED LINE OR WITH A BUILD LEVEL (SHIFT + WHEEL)."},
    {"monorail_start_any",    "S-BAHN NUR AB EINEM BAHNSTEIG EINES HOCHBAHNHOFS AB EBENE 4 ODER AN IHRER STRECKE.", "MONORAIL ONLY FROM A PLATFORM OF AN ELEVATED STATION ON LEVEL 4 OR UP, OR FROM ITS TRACK."},
    {"rule_lock_free_placed", "ES STEHEN FREI PLATZIERTE GEBÄUDE.", "FREELY PLACED BUILDINGS STAND ON THE MAP."},
    {"autosave",              "AUTOSAVE", "AUTOSAVE"},
    {"autosave_off",          "AUS", "OFF"},
    {"autosave_monthly",      "MONATLICH", "MONTHLY"},
    {"autosave_quarterly",    "QUARTAL", "QUARTERLY"},
    {"quick_load_question",   "SCHNELLSPEICHERUNG LADEN?", "LOAD THE QUICK SAVE?"},
    {"quick_load_unsaved",    "UNGESICHERTES GEHT VERLOREN", "UNSAVED PROGRESS IS LOST"},
    {"no_quicksave",          "ES GIBT NOCH KEINE SCHNELLSPEICHERUNG.", "THERE IS NO QUICK SAVE YET."},
    {"slot_quick",            "SCHNELL", "QUICK"},
    {"slot_autosave",         "AUTO", "AUTO"},
    {"vehicle_list",          "FAHRZEUGLISTE", "VEHICLE LIST"},
    {"station_list",          "STATIONSLISTE", "STATION LIST"},
    {"history_graph",         "VERLAUF", "HISTORY"},
    {"auto_pause",            "PAUSE NACH MELDUNG", "PAUSE AFTER MESSAGE"},
    {"colour_blind",          "FARBENBLIND-MODUS", "COLOUR-BLIND MODE"},
    {"language_pack",         "SPRACHPAKET", "LANGUAGE PACK"},
    {"larger_text",           "GRÖSSERER TEXT", "LARGER TEXT"},
    {"replay_view",           "WIEDERGABE", "REPLAYS"},
    {"replay_none",           "KEINE AUFZEICHNUNG", "NO RECORDED GAME YET"},
    {"replay_hud",            "WIEDERGABE", "REPLAY"},
    {"replay_desync",         "ABWEICHUNG - AUFZEICHNUNG STIMMT NICHT MEHR", "DESYNC - THE REPLAY NO LONGER MATCHES"},
    {"replay_end",            "ENDE DER AUFZEICHNUNG", "END OF THE RECORDING"},
    {"replay_keys",           "LEER PAUSE  +/- TEMPO  . TAG  [ ] MONAT  PG JAHR  POS1 ANFANG  ESC ENDE", "SPACE PAUSE  +/- SPEED  . DAY  [ ] MONTH  PGUP/DN YEAR  HOME START  ESC EXIT"},
    {"record_replays",        "AUFZEICHNEN", "RECORD REPLAYS"},
    {"music_source",          "MUSIKQUELLE", "MUSIC SOURCE"},
    {"music_auto",            "AUTOMATISCH", "AUTOMATIC"},
    {"music_cd",              "CD", "CD"},
    {"music_adlib",           "ADLIB", "ADLIB"},
    {"music_mod",             "MOD", "MOD"},
    {"quick_saved_note",      "SCHNELL GESPEICHERT", "QUICK SAVED"},
    {"quick_loaded_note",     "SCHNELL GELADEN", "QUICK LOADED"},
    {"no_quicksave_note",     "KEIN SCHNELLSPEICHERSTAND", "NO QUICK SAVE"},
    {"rule_lock_over_limit",  "DAS SPIEL HAT MEHR HÄFEN, FLUGHÄFEN ODER BUSSE ALS DAS ORIGINAL.", "THE GAME HAS MORE PORTS, AIRPORTS OR BUSES THAN THE ORIGINAL."},
    {"goods_no_room",         "KEIN FREIES FELD IN DER NÄHE FÜR DIE WARE. STRG + KLICK LÖSCHT SIE.", "NO FREE CELL NEARBY. CTRL + CLICK DELETES THE GOODS."},
    {"build_level",           "BAUEBENE", "BUILD LEVEL"},
}};
// clang-format on

/// The three replacement slots; a reader copies a slot's pointer under the lock and looks up in
/// its copy afterwards, so a slot replaced meanwhile stays valid for it.
struct TextRegistry {
    // Guards the three pointers, not the maps: those are const once installed and can be read
    // without the lock.
    std::mutex mutex;
    // Each pointer is null while nothing replaces the built-in texts.
    std::shared_ptr<const TextMap> german_mods;
    std::shared_ptr<const TextMap> english_mods;
    // One map for both languages: it answers whichever language is asked for.
    std::shared_ptr<const TextMap> pack;
};

// The instance is created on the first call, and C++ makes that creation safe when several threads
// arrive at once.
TextRegistry& registry() {
    static TextRegistry instance;
    return instance;
}

// An empty map becomes null, so installing one clears the slot, and find_in has a single case for
// "no replacements".
std::shared_ptr<const TextMap> shared_or_null(TextMap texts) {
    return texts.empty() ? nullptr : std::make_shared<const TextMap>(std::move(texts));
}

// The returned pointer leads into the map, so it is good only as long as the caller holds its
// shared_ptr.
const std::string* find_in(const std::shared_ptr<const TextMap>& texts, Text id) {
    if (!texts) return nullptr;
    const auto it = texts->find(id);
    return it == texts->end() ? nullptr : &it->second;
}

// Touches a to z only and does not depend on the locale; bytes from 0x80 up pass through
// unchanged.
constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// In UTF-8 the bytes after the first of a character have the bits 10xxxxxx: 0xA4 & 0xC0 is 0x80
// and counts, 0xC3 & 0xC0 is 0xC0 and does not.
constexpr bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

} // namespace

// An id outside the table gives an empty view, whereas default_text throws for it.
std::string_view text_key(Text id) {
    const auto index = static_cast<std::size_t>(id);
    return index < text_rows.size() ? text_rows[index].key : std::string_view();
}

// Compares exactly, including case, and goes through the rows one after the other. The row index
// becomes the id, which again relies on the rows standing in id order.
std::optional<Text> text_from_key(std::string_view key) {
    for (std::size_t i = 0; i < text_rows.size(); ++i)
        if (text_rows[i].key == key) return static_cast<Text>(i);
    return std::nullopt;
}

// Returns the UTF-8 wording as it stands in the table, without mods, pack or conversion;
// builtin_text gives the text for display. The view points into constant data and never expires.
// Any language but German gets the English column.
std::string_view default_text(Text id, Language language) {
    const auto index = static_cast<std::size_t>(id);
    if (index >= text_rows.size()) throw std::out_of_range(fmt::format("no own text with the id {}", index));
    return language == Language::de ? text_rows[index].german : text_rows[index].english;
}

// Replacements are returned exactly as installed, so they must already be in the game's character
// set; only the built-in wordings are converted here. The result is a copy, because a replacement
// map may be freed as soon as the local pointers go.
std::string builtin_text(Text id, Language language) {
    std::shared_ptr<const TextMap> mods;
    std::shared_ptr<const TextMap> pack;
    {
        // The inner block ends the lock before the lookups and string copies, so other threads
        // wait only while two pointers are copied.
        TextRegistry& texts = registry();
        const std::lock_guard lock(texts.mutex);
        mods = language == Language::de ? texts.german_mods : texts.english_mods;
        pack = texts.pack;
    }
    // A mod text beats the pack's text for the same id; the pack fills in what the mods leave out.
    if (const std::string* text = find_in(mods, id)) return *text;
    if (const std::string* text = find_in(pack, id)) return *text;
    // Windows ask for their texts every frame: the built-in wordings are converted once.
    static const auto converted = [] {
        // Filled for all ids and both languages on the first call that gets this far. The inner
        // index is the numeric value of the language, while the lookup at the end uses 0 for
        // German and 1 for English, so the enum must keep these two values.
        std::array<std::array<std::string, 2>, text_count> texts;
        for (std::size_t i = 0; i < text_count; ++i)
            for (const Language each : {Language::de, Language::en})
                texts[i][static_cast<std::size_t>(each)] = to_game_charset(default_text(static_cast<Text>(i), each));
        return texts;
    }();
    const auto index = static_cast<std::size_t>(id);
    // The test must come before converted is indexed. A map may hold no entry for such an id, and
    // then the call ends in the same exception as default_text.
    if (index >= text_count) return to_game_charset(default_text(id, language)); // throws out_of_range
    return converted[index][language == Language::de ? 0 : 1];
}

// Replaces the whole map of one language, not single entries: an id missing from the new map falls
// back to the pack or the built-in wording. The texts must be converted already, as mod_text_map
// does it.
void set_mod_texts(Language language, TextMap texts) {
    // The map is built before the lock is taken, which keeps the allocation out of the locked
    // part.
    auto installed = shared_or_null(std::move(texts));
    TextRegistry& registered = registry();
    const std::lock_guard lock(registered.mutex);
    (language == Language::de ? registered.german_mods : registered.english_mods) = std::move(installed);
}

// Clears both languages but leaves the language pack installed.
void clear_mod_texts() {
    TextRegistry& registered = registry();
    const std::lock_guard lock(registered.mutex);
    registered.german_mods.reset();
    registered.english_mods.reset();
}

// Replaces the previous pack completely, and an empty map removes it. As with the mod texts,
// nothing is converted here, so the caller must pass texts in the game's character set.
void set_pack_texts(TextMap texts) {
    auto installed = shared_or_null(std::move(texts));
    TextRegistry& registered = registry();
    const std::lock_guard lock(registered.mutex);
    registered.pack = std::move(installed);
}

// This is where mod texts get their one conversion, so the result can go straight to
// set_mod_texts.
TextMap mod_text_map(const mods::ModTexts& texts) {
    TextMap map;
    // A key that names no own text is skipped without a message.
    for (const auto& [key, text] : texts.remake)
        if (const auto id = text_from_key(key)) map[*id] = to_game_charset(text.text);
    return map;
}

// Knows %1 to %9 only. "MOD %1 NOT LOADED: %2" with the arguments A and B gives "MOD A NOT LOADED:
// B". Any other percent sign, such as in "70%" or "%0", is copied as it is. Inserted arguments are
// not searched, so a %2 inside an argument stays visible.
std::string fill_placeholders(std::string_view text, std::span<const std::string> args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test comes before the look at the next character, so a percent sign at the
        // very end is plain text. Only one digit is read: "%12" is argument 1 followed by a 2.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(text[i + 1] - '1');
            // A placeholder without a matching argument disappears from the text.
            if (n < args.size()) out += args[n];
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Builds the number from its last digit to its first and reverses it at the end: -1234567 becomes
// "-1.234.567" in German and "-1,234,567" in English.
std::string group_digits(std::int64_t value, Language language) {
    const char separator = language == Language::de ? '.' : ',';
    // Negating in unsigned arithmetic also works for the smallest int64, whose positive value does
    // not fit into the signed type.
    std::uint64_t rest = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string reversed;
    int position = 0;
    // Runs at least once, so 0 gives "0" and not an empty string.
    do {
        // A separator is written only when another digit follows it. 123 gets none; for 1234 the
        // reversed string grows to "432" and then to "432.1", which reads "1.234" once turned
        // round.
        if (position > 0 && position % 3 == 0) reversed.push_back(separator);
        reversed.push_back(static_cast<char>('0' + rest % 10));
        rest /= 10;
        ++position;
    } while (rest > 0);
    // Appended last, so that reversing puts the sign in front.
    if (value < 0) reversed.push_back('-');
    return std::string(reversed.rbegin(), reversed.rend());
}

// Expects a value already in DM: 1500 gives "1.500 DM" in German. Amounts in units have to go
// through dm_amount first.
std::string format_dm(std::int64_t value, Language language) {
    return group_digits(value, language) + " DM";
}

// One unit is 10 DM. Values that would overflow stop at the end of the int64 range instead.
std::int64_t dm_amount(std::int64_t units) {
    // The same bound serves both signs, because dividing the int64 minimum by 10 gives exactly
    // -limit. At the bound itself the product still fits: 922337203685477580 * 10 =
    // 9223372036854775800, just below the maximum.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10;
    if (units > limit) return std::numeric_limits<std::int64_t>::max();
    if (units < -limit) return std::numeric_limits<std::int64_t>::min();
    return units * 10;
}

// Gives upper-case text with one byte for each character, apart from ß, which becomes SS. The
// three umlauts take the codes 0x66 to 0x68, which are f, g and h in ASCII; they are free because
// plain letters are raised to capitals. A second pass would therefore turn an Ä into the letter F.
std::string to_game_charset(std::string_view utf8) {
    std::string out;
    // Enough for the whole result, since no branch writes more bytes than it reads.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80U) {
            out.push_back(ascii_upper(utf8[i]));
            ++i;
            continue;
        }
        // 0xC3 starts the two-byte UTF-8 characters from À to ÿ, which include the German ones;
        // the second byte tells which it is.
        if (byte == 0xC3U) {
            // The text ends in the middle of a character: one '?' stands for the rest.
            if (i + 1 >= utf8.size()) {
                out.push_back('?');
                break;
            }
            switch (static_cast<unsigned char>(utf8[i + 1])) {
            // The capital and the small umlaut differ by 0x20 in the second byte (Ä is 0x84, ä is
            // 0xA4) and share one game code.
            case 0x84:
            case 0xA4:
                out.push_back('\x66');
                break;
            case 0x96:
            case 0xB6:
                out.push_back('\x67');
                break;
            case 0x9C:
            case 0xBC:
                out.push_back('\x68');
                break;
            case 0x9F:
                out += "SS";
                break;
            // Other characters of this group, such as É, become a single '?'; both bytes are
            // consumed below.
            default:
                out.push_back('?');
                break;
            }
            i += 2;
            continue;
        }
        // Any other character: one '?' for the lead byte and its continuation bytes.
        out.push_back('?');
        // The lead byte is passed first, then its followers: the euro sign with its three bytes E2
        // 82 AC gives one '?', not three.
        ++i;
        while (i < utf8.size() && is_continuation(static_cast<unsigned char>(utf8[i])))
            ++i;
    }
    return out;
}

// Takes text already in the game's character set, unlike to_game_charset. The result can be longer
// than the input, so lengths must be measured afterwards.
std::string to_upper_game(std::string_view game_text) {
    std::string out;
    out.reserve(game_text.size());
    for (const char c : game_text) {
        // Only the code 0x69 is rewritten. Raising all letters in the ASCII way would turn the
        // umlaut codes 0x66 to 0x68 into F, G and H.
        if (c == '\x69')
            out += "SS";
        else
            out.push_back(c);
    }
    return out;
}

// Takes UTF-8 and returns at most max characters from a small fixed set, for labels made of free
// text.
std::string to_game_label(std::string_view utf8, std::size_t max) {
    constexpr std::string_view signs = " .,:;-+()/!?'&%";
    std::string label = to_game_charset(utf8);
    for (char& c : label) {
        // The umlaut codes are not in the set either, so "Zürich" becomes "Z-RICH". A '?' from the
        // conversion is kept, because it is among the signs.
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || signs.find(c) != std::string_view::npos;
        if (!kept) c = '-';
    }
    if (label.size() > max) {
        // The dots count towards max: with max 8, "HAUPTBAHNHOF" keeps 5 characters and becomes
        // "HAUPT...". Up to max 3 no character would be left beside the dots, so the text is
        // simply cut, and max 0 gives an empty label. The test also keeps max - 3 from wrapping
        // round.
        if (max > 3) {
            label.resize(max - 3);
            label += "...";
        } else {
            label.resize(max);
        }
    }
    return label;
}

} // namespace vlm::app
