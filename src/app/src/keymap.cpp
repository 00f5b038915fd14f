/*
 * Maps each game and editor action to the keys, characters and mouse gestures that trigger it,
 * with help texts in two languages, and lets a player replace some of those keys. A constant table
 * holds the defaults and says how far each may be changed; a separate array of optional overrides
 * holds the player's choices. Queries such as key_matches go through any_effective, which picks
 * the override if there is one and the table's chords if not. A change runs from a live key press
 * through chord_of, a suitability test and key_holder into the caller's settings map, and
 * set_key_overrides then rebuilds the whole override array from that map. Functions that read or
 * write the overrides first call overrides_owner.check().
 */
#include <vlm/app/keymap.hpp>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/app/thread_owner.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

using A = KeyAction;
using G = KeyGroup;
using S = KeyScope;
using K = ui::KeyKind;
using M = MouseGesture;

// What an override of a row may be, which says nothing about its default: fixed takes none,
// any_key takes a named key or a character with modifiers, one_char takes one bare character.
// editor_undo is one_char although its default is CTRL + Z, so after a change that default comes
// back through reset_key and not by pressing CTRL + Z in rebind_key.
enum class Rebind : std::uint8_t { fixed, any_key, one_char };
// Short names, so that the rebind column of the table stays narrow.
constexpr Rebind fixed = Rebind::fixed;
constexpr Rebind any_key = Rebind::any_key;
constexpr Rebind one_char = Rebind::one_char;

// The rebind rule sits beside the binding instead of inside it, so callers who get a KeyBinding do
// not see it and have to ask is_rebindable or single_char_only.
struct Row {
    KeyBinding binding;
    Rebind rebind;
};

// Chords store the key kind as a plain byte. Code 0 stands for a character press, which is what
// matches() tests before it compares characters.
constexpr std::uint8_t code(K key) {
    return static_cast<std::uint8_t>(key);
}

// A last of 0 marks a single character; char_in and overlaps both depend on that.
constexpr KeyChord ch(char c) {
    return KeyChord{ChordKind::chars, no_key, static_cast<std::uint8_t>(c), 0, 0, M::none};
}
// Both ends belong to the range, so range('1', '9') takes nine digits. The upper end must not be
// 0, since that would read as the single character a.
constexpr KeyChord range(char a, char b) {
    return KeyChord{ChordKind::chars, no_key, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 0, M::none};
}
// For keys with a kind of their own, F1 and F11 among them. The function keys without one need
// fkey, because their number has to be stored as well.
constexpr KeyChord key(K k) {
    return KeyChord{ChordKind::key, code(k), 0, 0, 0, M::none};
}
// The function keys share one kind and are told apart by the number in first, so F5 is K::function
// with first = 5. F1 and F11 arrive as K::f1 and K::f11, so fkey(1) or fkey(11) would not match
// their presses; the table uses key(K::f1) and key(K::f11) for them.
constexpr KeyChord fkey(std::uint8_t number) {
    return KeyChord{ChordKind::key, code(K::function), number, 0, 0, M::none};
}
// One chord for the whole family of keys that is_nav_key accepts, which spares a row from using up
// its four chord slots on single arrows.
constexpr KeyChord nav() {
    return KeyChord{ChordKind::nav_keys, no_key, 0, 0, 0, M::none};
}
// Shown in the help, but matches() returns false for this kind. The same goes for held and mouse
// chords: code that reacts to them cannot rely on key_matches.
constexpr KeyChord any_input() {
    return KeyChord{ChordKind::any_input, no_key, 0, 0, 0, M::none};
}
// Here the modifiers are the whole input and no key belongs to it. Several may be combined, as
// free_mouse does with ctrl | alt.
constexpr KeyChord held(std::uint8_t mods) {
    return KeyChord{ChordKind::held, no_key, 0, 0, mods, M::none};
}
constexpr KeyChord mouse(M gesture) {
    return KeyChord{ChordKind::mouse, no_key, 0, 0, 0, gesture};
}
// Adds to the modifiers already there instead of replacing them, so the helpers below can be
// nested: ctrl(shift(ch('s'))) carries both. The chord is taken by value, and the argument stays
// as it was.
constexpr KeyChord with(std::uint8_t mods, KeyChord chord) {
    chord.mods = static_cast<std::uint8_t>(chord.mods | mods);
    return chord;
}
constexpr KeyChord shift(KeyChord chord) {
    return with(key_mod::shift, chord);
}
// Sets the right_shift bit without the shift bit. matches() treats such a chord as one for the
// right key alone, while a chord made with shift() accepts either shift key.
constexpr KeyChord rshift(KeyChord chord) {
    return with(key_mod::right_shift, chord);
}
constexpr KeyChord ctrl(KeyChord chord) {
    return with(key_mod::ctrl, chord);
}
constexpr KeyChord alt(KeyChord chord) {
    return with(key_mod::alt, chord);
}

// Takes the English pair before the German one, as the table is written, and reorders them for
// KeyBinding, which wants both labels and then both help texts, German first. All four are
// string_views, so a mix-up here would compile and show the wrong language. Rows may give fewer
// than four chords; the remaining slots are left empty.
constexpr Row row(A action, G group, S scope, Rebind rebind, std::array<KeyChord, 4> chords, std::string_view label_en,
                  std::string_view help_en, std::string_view label_de, std::string_view help_de) {
    return Row{KeyBinding{action, group, scope, label_de, label_en, help_de, help_en, chords}, rebind};
}

// clang-format off
//  action                group   scope           rebind  chords                                        English label / help, then German label / help
constexpr Row rows[] = {
    row(A::map_scroll_keys,    G::map, S::map_screen, fixed, {rshift(nav())},
        "RIGHT SHIFT + ARROW", "SCROLL THE MAP, ALSO WITH HOME, END, PAGE UP AND PAGE DOWN",
        "R. UMSCHALT + PFEIL", "KARTE VERSCHIEBEN, AUCH MIT POS1, ENDE, BILD AUF UND BILD AB"),
    row(A::map_scroll_digits,  G::map, S::map_screen, fixed, {range('1', '9')},
        "1 TO 9", "SCROLL THE MAP LIKE THE ARROW PAD, 5 REDRAWS IT",
        "1 BIS 9", "KARTE WIE MIT DEM STEUERKREUZ VERSCHIEBEN, 5 ZEICHNET SIE NEU"),
    row(A::map_arrow_up,       G::map, S::map_screen, any_key, {key(K::up)},
        "ARROW UP", "SCROLL THE MAP UP, LIKE RIGHT SHIFT + ARROW",
        "PFEIL HOCH", "KARTE NACH OBEN VERSCHIEBEN, WIE R. UMSCHALT + PFEIL"),
    row(A::map_arrow_down,     G::map, S::map_screen, any_key, {key(K::down)},
        "ARROW DOWN", "SCROLL THE MAP DOWN",
        "PFEIL RUNTER", "KARTE NACH UNTEN VERSCHIEBEN"),
    row(A::map_arrow_left,     G::map, S::map_screen, any_key, {key(K::left)},
        "ARROW LEFT", "SCROLL THE MAP LEFT",
        "PFEIL LINKS", "KARTE NACH LINKS VERSCHIEBEN"),
    row(A::map_arrow_right,    G::map, S::map_screen, any_key, {key(K::right)},
        "ARROW RIGHT", "SCROLL THE MAP RIGHT",
        "PFEIL RECHTS", "KARTE NACH RECHTS VERSCHIEBEN"),
    row(A::satellite,          G::map, S::map_screen, fixed, {ctrl(ch('s'))},
        "CTRL + S", "FOLD THE SATELLITE MAP AWAY AND BACK",
        "STRG + S", "SATELLITENKARTE EIN- UND AUSKLAPPEN"),
    row(A::map_overlay,        G::map, S::map_screen, one_char, {ch('o')},
        "O", "CYCLE THE MAP OVERLAY: LAND VALUE, DENSITY, DEMAND, CATCHMENT, MATERIAL",
        "O", "KARTENÜBERLAGERUNG WECHSELN: BODENWERT, DICHTE, BEDARF, EINZUGSGEBIET, MATERIAL"),
    row(A::wheel_map,          G::map, S::map_screen, fixed, {mouse(M::wheel)},
        "MOUSE WHEEL", "ZOOM OR SCROLL THE MAP, AS CHOSEN IN THE OPTIONS",
        "MAUSRAD", "KARTE ZOOMEN ODER VERSCHIEBEN, WIE IN DEN OPTIONEN GEWÄHLT"),
    row(A::wheel_sideways,     G::map, S::map_screen, fixed, {shift(mouse(M::wheel))},
        "SHIFT + WHEEL", "SCROLL SIDEWAYS WHEN THE WHEEL SCROLLS",
        "UMSCHALT + MAUSRAD", "SEITWÄRTS VERSCHIEBEN, WENN DAS RAD VERSCHIEBT"),
    row(A::drag_map,           G::map, S::map_screen, fixed, {mouse(M::middle_drag)},
        "MIDDLE BUTTON", "DRAG THE MAP (WHEN ON IN THE OPTIONS)",
        "MITTLERE TASTE", "KARTE ZIEHEN (WENN IN DEN OPTIONEN AN)"),
    row(A::edge_scroll,        G::map, S::map_screen, fixed, {mouse(M::edge)},
        "MOUSE AT THE EDGE", "SCROLL THE MAP (WHEN ON IN THE OPTIONS)",
        "MAUS AM RAND", "KARTE VERSCHIEBEN (WENN IN DEN OPTIONEN AN)"),
    row(A::split_drag,         G::map, S::map_screen, fixed, {mouse(M::left_drag)},
        "DRAG SECOND PANEL", "MOVE THE BORDER OF THE SPLIT VIEW",
        "ZWEITE LEISTE ZIEHEN", "GRENZE DER GETEILTEN ANSICHT VERSCHIEBEN"),
    row(A::level_wheel,        G::map, S::map_screen, fixed, {alt(mouse(M::wheel))},
        "ALT + WHEEL", "LEVEL UP / DOWN, THE LEVEL WINDOW SHOWS IT",
        "ALT + MAUSRAD", "EBENE HOCH / RUNTER, DAS EBENENFENSTER ZEIGT SIE"),
    row(A::tool_drag,          G::tools, S::tools, fixed, {mouse(M::left_drag)},
        "LEFT DRAG", "LAY A LINE OR PICK AN AREA",
        "LINKS ZIEHEN", "EINE LINIE LEGEN ODER EINE FLÄCHE WÄHLEN"),
    row(A::tool_end,           G::tools, S::tools, fixed, {mouse(M::right_click), key(K::escape)},
        "RIGHT CLICK / ESC", "CLOSE THE TOOL",
        "RECHTSKLICK / ESC", "WERKZEUG SCHLIESSEN"),
    row(A::tool_variant,       G::tools, S::tools, one_char, {ch('r'), shift(ch('r'))},
        "R / SHIFT + R", "NEXT / PREVIOUS VARIANT (STATION, BUS STOP, BUILDING)",
        "R / UMSCHALT + R", "NÄCHSTE / VORIGE VARIANTE (BAHNHOF, HALTESTELLE, GEBÄUDE)"),
    row(A::super_project_turn, G::tools, S::super_project, one_char, {ch('r'), shift(ch('r'))},
        "R (SUPER PROJECT)", "TURN THE LINE (WHEN THE PROJECT IS PICKED ON THE MAP)",
        "R (SUPERPROJEKT)", "DIE STRECKE DREHEN (WENN DAS PROJEKT AUF DER KARTE GEWÄHLT IST)"),
    row(A::remove_held,        G::tools, S::tools, fixed, {held(key_mod::ctrl)},
        "HOLD CTRL", "REMOVE INSTEAD OF BUILD WHILE CTRL IS HELD",
        "STRG HALTEN", "ABREISSEN STATT BAUEN, SOLANGE STRG GEDRÜCKT IST"),
    row(A::remove_click,       G::tools, S::tools, fixed, {ctrl(mouse(M::right_click))},
        "CTRL + RIGHT CLICK", "REMOVE YOUR OWN BUILDING UNDER THE MOUSE",
        "STRG + RECHTSKLICK", "EIGENES GEBÄUDE UNTER DER MAUS ABREISSEN"),
    row(A::build_over,         G::tools, S::tools, fixed, {shift(mouse(M::click))},
        "SHIFT + CLICK", "BUILD OVER A BUILDING YOU DO NOT OWN (WHEN ON IN THE OPTIONS)",
        "UMSCHALT + KLICK", "ÜBER EIN FREMDES GEBÄUDE BAUEN (WENN IN DEN OPTIONEN AN)"),
    row(A::reserve_click,      G::tools, S::tools, fixed, {alt(mouse(M::click))},
        "ALT + CLICK", "ONLY RESERVE A BUILDING ON YOUR OWN LAND (WHEN ON IN THE OPTIONS)",
        "ALT + KLICK", "GEBÄUDE AUF EIGENEM LAND NUR VORMERKEN (WENN IN DEN OPTIONEN AN)"),
    row(A::level_up,           G::tools, S::tools, one_char, {ch('e')},
        "E", "LEVEL UP, AS IN THE LEVEL WINDOW",
        "E", "EBENE HOCH, WIE IM EBENENFENSTER"),
    row(A::level_down,         G::tools, S::tools, one_char, {ch('q')},
        "Q", "LEVEL DOWN, AS IN THE LEVEL WINDOW",
        "Q", "EBENE RUNTER, WIE IM EBENENFENSTER"),
    row(A::build_level_wheel,  G::tools, S::tools, fixed, {shift(mouse(M::wheel))},
        "SHIFT + WHEEL", "BUILD LEVEL OF RAIL, ROAD, BRIDGE (L-3 TO L08), TUNNEL: LEVEL",
        "UMSCHALT + MAUSRAD", "BAUEBENE VON GLEIS, FAHRBAHN, BRÜCKE (L-3 BIS L08), TUNNEL: EBENE"),
    row(A::menu_left,          G::menus, S::map_screen, fixed, {alt(range('1', '3'))},
        "ALT + 1 / 2 / 3", "MENU TRAIN AND BUS, BUILD OR PROJECT",
        "ALT + 1 / 2 / 3", "MENÜ BUSSE & ZÜGE, BAUEN ODER PROJEKT"),
    row(A::menu_bottom,        G::menus, S::map_screen, fixed, {alt(range('4', '9'))},
        "ALT + 4 TO 9", "SALES, REPORT, SUBSIDIARIES, GROWTH, STOCKS, BANK",
        "ALT + 4 BIS 9", "UMSATZ, BERICHT, FILIALEN, WACHSTUM, BÖRSE, BANK"),
    row(A::menu_system,        G::menus, S::map_screen, fixed, {alt(ch('s'))},
        "ALT + S", "SYSTEM MENU",
        "ALT + S", "SYSTEMMENÜ"),
    row(A::cancel,             G::menus, S::windows, fixed, {key(K::escape), mouse(M::right_click)},
        "ESC / RIGHT CLICK", "CANCEL, CLOSE A MENU OR A WINDOW",
        "ESC / RECHTSKLICK", "ABBRECHEN, EIN MENÜ ODER FENSTER SCHLIESSEN"),
    row(A::left_click_key,     G::menus, S::windows, fixed, {key(K::enter), key(K::insert)},
        "ENTER / INSERT", "LIKE A LEFT CLICK",
        "EINGABE / EINFG", "WIE EIN LINKSKLICK"),
    row(A::right_click_key,    G::menus, S::windows, fixed, {key(K::del)},
        "DELETE", "LIKE A RIGHT CLICK",
        "ENTF", "WIE EIN RECHTSKLICK"),
    row(A::pointer_keys,       G::menus, S::windows, fixed, {nav()},
        "ARROW KEYS", "MOVE THE POINTER BY 8 PIXELS",
        "PFEILTASTEN", "DEN ZEIGER UM 8 PUNKTE BEWEGEN"),
    row(A::message_close,      G::menus, S::windows, fixed, {any_input()},
        "ANY KEY OR CLICK", "CLOSE A MESSAGE",
        "TASTE ODER KLICK", "EINE MELDUNG SCHLIESSEN"),
    row(A::text_type,          G::menus, S::name_entry, fixed, {range('a', 'z'), range('0', '9'), key(K::backspace)},
        "TYPE, BACKSPACE", "ENTER AND CORRECT A NAME",
        "TIPPEN, RÜCKTASTE", "NAMEN EINGEBEN UND KORRIGIEREN"),
    row(A::question_answer,    G::menus, S::questions, fixed, {ch('j'), ch('y'), ch('n')},
        "Y / N", "ANSWER A QUESTION YES / NO",
        "J / N", "FRAGE MIT JA / NEIN BEANTWORTEN"),
    row(A::entry_next,         G::menus, S::rule_pages, one_char, {ch('n')},
        "N", "SELECT THE NEXT RULE (PATCHES, GAME RULES)",
        "N", "NÄCHSTE REGEL WÄHLEN (KORREKTUREN, SPIELREGELN)"),
    row(A::entry_prev,         G::menus, S::rule_pages, one_char, {ch('b')},
        "B", "SELECT THE PREVIOUS RULE (PATCHES, GAME RULES)",
        "B", "VORIGE REGEL WÄHLEN (KORREKTUREN, SPIELREGELN)"),
    row(A::rule_pin,           G::menus, S::rule_pages, one_char, {ch('i')},
        "I", "PIN THE DESCRIPTION OF THE RULE",
        "I", "BESCHREIBUNG DER REGEL FESTHALTEN"),
    row(A::rule_scroll_down,   G::menus, S::rule_pages, one_char, {ch('+'), ch('=')},
        "+", "SCROLL THE DESCRIPTION DOWN (PATCHES, GAME RULES)",
        "+", "BESCHREIBUNG NACH UNTEN ROLLEN (KORREKTUREN, SPIELREGELN)"),
    row(A::rule_scroll_up,     G::menus, S::rule_pages, one_char, {ch('-')},
        "-", "SCROLL THE DESCRIPTION UP (PATCHES, GAME RULES)",
        "-", "BESCHREIBUNG NACH OBEN ROLLEN (KORREKTUREN, SPIELREGELN)"),
    row(A::volume_music,       G::menus, S::options, fixed, {ch('+'), ch('='), ch('-')},
        "+ / -", "MUSIC LOUDER / QUIETER (OPTIONS)",
        "+ / -", "MUSIK LAUTER / LEISER (OPTIONEN)"),
    row(A::volume_effects,     G::menus, S::options, fixed, {ch(','), ch('.'), ch('<')},
        ", / .", "SOUND EFFECTS QUIETER / LOUDER (OPTIONS)",
        ", / .", "GERÄUSCHE LEISER / LAUTER (OPTIONEN)"),
    row(A::mod_toggle,         G::menus, S::mods, fixed, {ch(' '), ch('e')},
        "SPACE / E", "SWITCH A MOD ON OR OFF, CHANGE A VALUE",
        "LEER / E", "MOD EIN- ODER AUSSCHALTEN, WERT ÄNDERN"),
    row(A::mod_move,           G::menus, S::mods, fixed, {ch('u'), ch('d')},
        "U / D", "MOVE A MOD UP / DOWN",
        "U / D", "EINEN MOD NACH OBEN / UNTEN SCHIEBEN"),
    row(A::mod_buttons,        G::menus, S::mods, fixed, {ch('s'), ch('o'), ch('x'), ch('p')},
        "S, O, X, P", "SETTINGS, FOLDER, EXTRAS, SUPPORT BUNDLE",
        "S, O, X, P", "EINSTELLUNGEN, ORDNER, EXTRAS, SUPPORT-PAKET"),
    row(A::mod_back,           G::menus, S::mods, fixed, {ch('q')},
        "Q", "BACK TO THE MOD LIST",
        "Q", "ZURÜCK ZUR MODLISTE"),
    row(A::mods_nav,           G::menus, S::mods, fixed, {ch('n'), ch('b'), ch('+'), ch('-')},
        "N / B, + / -", "SELECT AN ENTRY, SCROLL THE DESCRIPTION (MODS)",
        "N / B, + / -", "EINTRAG WÄHLEN, BESCHREIBUNG ROLLEN (MODS)"),
    row(A::video_skip,         G::menus, S::videos, fixed, {ch(' '), ch('s'), key(K::enter), key(K::escape)},
        "SPACE, S / ESC", "SKIP THE VIDEO / SKIP ALL VIDEOS",
        "LEER, S / ESC", "VIDEO ÜBERSPRINGEN / ALLE VIDEOS ÜBERSPRINGEN"),
    row(A::vehicle_list,       G::menus, S::map_screen, one_char, {ch('v')},
        "V", "OPEN AND CLOSE THE VEHICLE LIST (CLICK A ROW: GO TO THE VEHICLE)",
        "V", "FAHRZEUGLISTE ÖFFNEN UND SCHLIESSEN (KLICK AUF EINE ZEILE: ZUM FAHRZEUG)"),
    row(A::station_list,       G::menus, S::map_screen, one_char, {ch('t')},
        "T", "OPEN AND CLOSE THE STATION LIST (CLICK A ROW: GO TO THE STATION)",
        "T", "BAHNHOFSLISTE ÖFFNEN UND SCHLIESSEN (KLICK AUF EINE ZEILE: ZUM BAHNHOF)"),
    row(A::history_graph,      G::menus, S::map_screen, one_char, {ch('g')},
        "G", "OPEN AND CLOSE THE GRAPHS OF CASH, PROFIT, POPULATION AND SHARE PRICE",
        "G", "KURVEN VON KASSE, GEWINN, EINWOHNERN UND AKTIENKURS ÖFFNEN UND SCHLIESSEN"),
    row(A::info_menu,          G::menus, S::map_screen, one_char, {ch('i')},
        "I", "OPEN AND CLOSE THE INFORMATION MENU (OVERVIEW, LINE MAP, TIMETABLES, LOG, LISTS)",
        "I", "INFORMATIONSMENÜ ÖFFNEN UND SCHLIESSEN (GESAMTPLAN, LINIEN, FAHRPLÄNE, LOG, LISTEN)"),
    row(A::fast_forward,       G::speed, S::map_screen, fixed, {mouse(M::click)},
        "CLICK THE HOURGLASS", "FAST FORWARD: TIME RUNS AS FAST AS IT CAN",
        "KLICK AUF SANDUHR", "SCHNELLGANG: DIE ZEIT LÄUFT SO SCHNELL WIE MÖGLICH"),
    row(A::turbo,              G::speed, S::fast_forward, fixed, {mouse(M::click)},
        "MORE CLICKS", "FASTER STILL: X1.5, X2, X3, X4, X5",
        "WEITERE KLICKS", "NOCH SCHNELLER: X1,5, X2, X3, X4, X5"),
    row(A::fast_forward_end,   G::speed, S::fast_forward, fixed, {key(K::escape), mouse(M::right_click)},
        "ESC / RIGHT CLICK", "END FAST FORWARD",
        "ESC / RECHTSKLICK", "SCHNELLGANG BEENDEN"),
    row(A::speed_wheel_menu,   G::speed, S::speed_row, fixed, {mouse(M::wheel)},
        "WHEEL ON GAME SPEED", "CHANGE THE SPEED ON THE GAME SPEED ROW OF THE SYSTEM MENU",
        "RAD AUF SPIELTEMPO", "DAS TEMPO IN DER ZEILE SPIELTEMPO DES SYSTEMMENÜS ÄNDERN"),
    row(A::speed_wheel_window, G::speed, S::speed_window, fixed, {mouse(M::wheel)},
        "WHEEL IN THE WINDOW", "MOVE THE GAME SPEED SLIDER ONE STEP",
        "RAD IM FENSTER", "DEN TEMPOREGLER UM EINEN SCHRITT BEWEGEN"),
    row(A::help,               G::extras, S::everywhere, any_key, {key(K::f1), ch('h')},
        "F1 / H", "OPEN AND CLOSE THIS HELP (H NOT WHILE TYPING A NAME)",
        "F1 / H", "DIESE HILFE ÖFFNEN UND SCHLIESSEN (H NICHT BEIM TIPPEN)"),
    row(A::help_scroll,        G::extras, S::help, fixed, {nav(), mouse(M::wheel)},
        "ARROWS, PAGE UP/DOWN", "SCROLL THIS HELP, THE WHEEL TOO",
        "PFEILE, BILD AUF/AB", "DIESE HILFE ROLLEN, AUCH MIT DEM RAD"),
    row(A::message_log,        G::extras, S::everywhere, one_char, {ch('l')},
        "L", "OPEN AND CLOSE THE MESSAGE LOG (L NOT WHILE TYPING A NAME)",
        "L", "MELDUNGSLOG ÖFFNEN UND SCHLIESSEN (L NICHT BEIM TIPPEN)"),
    row(A::fullscreen,         G::extras, S::everywhere, any_key, {key(K::f11)},
        "F11", "FULL SCREEN ON / OFF",
        "F11", "VOLLBILD AN / AUS"),
    row(A::diagnostics,        G::extras, S::everywhere, any_key, {ctrl(key(K::f1))},
        "CTRL + F1", "DIAGNOSTICS (FRAME RATE, CAMERA)",
        "STRG + F1", "DIAGNOSE (BILDRATE, KAMERA)"),
    row(A::free_mouse,         G::extras, S::everywhere, fixed, {held(key_mod::ctrl | key_mod::alt)},
        "HOLD CTRL + ALT", "LET THE MOUSE OUT WHEN IT IS KEPT IN THE WINDOW",
        "STRG + ALT HALTEN", "MAUS AUS DEM FENSTER LASSEN, WENN SIE DARIN GEHALTEN WIRD"),
    row(A::list_wheel,         G::extras, S::lists, fixed, {mouse(M::wheel)},
        "WHEEL IN LISTS", "SCROLL, AT THE END OF THE LIST MOVE THE SELECTION",
        "RAD IN LISTEN", "ROLLEN, AM ENDE DER LISTE DIE AUSWAHL BEWEGEN"),
    row(A::quick_save,         G::extras, S::everywhere, any_key, {fkey(5)},
        "F5", "QUICK SAVE (OWN SLOT, NEVER OVERWRITES A SAVED GAME)",
        "F5", "SCHNELL SPEICHERN (EIGENER PLATZ, ÜBERSCHREIBT NIE EIN GESPEICHERTES SPIEL)"),
    row(A::quick_load,         G::extras, S::everywhere, any_key, {fkey(9)},
        "F9", "LOAD THE QUICK SAVE, ASKS FIRST WHEN THE GAME IS UNSAVED",
        "F9", "SCHNELLSPEICHERUNG LADEN, FRAGT VORHER, WENN DAS SPIEL NICHT GESPEICHERT IST"),
    row(A::editor_tool_select, G::editor, S::editor, one_char, {ch('s')},
        "S", "SELECT TOOL: SHOWS WHAT IS ON A CELL",
        "S", "AUSWAHL: ZEIGT, WAS AUF EINEM FELD IST"),
    row(A::editor_tool_height, G::editor, S::editor, one_char, {ch('h')},
        "H", "TERRAIN TOOL: RAISE AND LOWER THE LAND",
        "H", "GELÄNDE: LAND HEBEN UND SENKEN"),
    row(A::editor_tool_ground, G::editor, S::editor, one_char, {ch('g')},
        "G", "GROUND TOOL: PAINT GROUND TYPES",
        "G", "BODEN: BODENARTEN MALEN"),
    row(A::editor_tool_building, G::editor, S::editor, one_char, {ch('b')},
        "B", "BUILDINGS TOOL: PLACE BUILDINGS",
        "B", "GEBÄUDE: GEBÄUDE SETZEN"),
    row(A::editor_tool_tower,  G::editor, S::editor, one_char, {ch('t')},
        "T", "TOWN TOOL: HOUSES AND HIGH-RISES",
        "T", "STADT: HÄUSER UND HOCHHÄUSER"),
    row(A::editor_tool_rail,   G::editor, S::editor, one_char, {ch('r')},
        "R", "RAIL TOOL: LAY TRACK",
        "R", "GLEIS: GLEISE LEGEN"),
    row(A::editor_tool_road,   G::editor, S::editor, one_char, {ch('w')},
        "W", "ROAD TOOL: LAY ROADS",
        "W", "FAHRBAHN: STRASSEN LEGEN"),
    row(A::editor_tool_station, G::editor, S::editor, one_char, {ch('a')},
        "A", "STATION TOOL: STATIONS AND BUS STOPS",
        "A", "BAHNHOF: BAHNHÖFE UND HALTESTELLEN"),
    row(A::editor_tool_demolish, G::editor, S::editor, one_char, {ch('d')},
        "D", "DEMOLISH TOOL",
        "D", "ABREISSEN"),
    row(A::editor_tool_vehicle, G::editor, S::editor, one_char, {ch('v')},
        "V", "VEHICLE TOOL: PUT VEHICLES ON THE MAP",
        "V", "FAHRZEUGE: FAHRZEUGE AUF DIE KARTE SETZEN"),
    row(A::editor_tool_super_project, G::editor, S::editor, one_char, {ch('p')},
        "P", "SUPER PROJECT TOOL",
        "P", "SUPERPROJEKT"),
    row(A::editor_tool_scenario, G::editor, S::editor, one_char, {ch('c')},
        "C", "SCENARIO TOOL: START, GOALS, RULES",
        "C", "SZENARIO: START, ZIELE, REGELN"),
    row(A::editor_undo,        G::editor, S::editor, one_char, {ctrl(ch('z'))},
        "CTRL + Z", "UNDO THE LAST STEP",
        "STRG + Z", "LETZTEN SCHRITT RÜCKGÄNGIG MACHEN"),
    row(A::editor_redo,        G::editor, S::editor, one_char, {ctrl(ch('y'))},
        "CTRL + Y", "REDO AN UNDONE STEP",
        "STRG + Y", "RÜCKGÄNGIG GEMACHTEN SCHRITT WIEDERHOLEN"),
    row(A::editor_save,        G::editor, S::editor, one_char, {ctrl(ch('s'))},
        "CTRL + S", "SAVE THE MAP",
        "STRG + S", "KARTE SPEICHERN"),
    row(A::editor_save_as,     G::editor, S::editor, one_char, {ctrl(shift(ch('s')))},
        "CTRL + SHIFT + S", "SAVE THE MAP UNDER A NEW NAME",
        "STRG + UMSCHALT + S", "KARTE UNTER NEUEM NAMEN SPEICHERN"),
    row(A::editor_open,        G::editor, S::editor, one_char, {ctrl(ch('o'))},
        "CTRL + O", "OPEN A MAP",
        "STRG + O", "EINE KARTE ÖFFNEN"),
    row(A::editor_new,         G::editor, S::editor, one_char, {ctrl(ch('n'))},
        "CTRL + N", "NEW BLANK MAP",
        "STRG + N", "NEUE LEERE KARTE"),
    row(A::editor_expert,      G::editor, S::editor, one_char, {ctrl(ch('e'))},
        "CTRL + E", "EXPERT MODE ON / OFF",
        "STRG + E", "EXPERTENMODUS AN / AUS"),
    row(A::editor_overlays,    G::editor, S::editor, one_char, {fkey(2)},
        "F2", "SHOW / HIDE THE OVERLAYS",
        "F2", "ÜBERLAGERUNGEN ZEIGEN / VERBERGEN"),
    row(A::editor_grid,        G::editor, S::editor, one_char, {ctrl(ch('g'))},
        "CTRL + G", "CELL GRID ON / OFF",
        "STRG + G", "FELDRASTER AN / AUS"),
    row(A::editor_half_size,   G::editor, S::editor, one_char, {fkey(5)},
        "F5", "HALF SIZE (ZOOM) ON / OFF, LIKE THE WHEEL",
        "F5", "HALBE GRÖSSE (ZOOM) AN / AUS, WIE DAS RAD"),
    row(A::editor_rotated,     G::editor, S::editor, one_char, {fkey(6)},
        "F6", "180 DEGREE VIEW ON / OFF",
        "F6", "180-GRAD-ANSICHT AN / AUS"),
    row(A::editor_mesh,        G::editor, S::editor, one_char, {fkey(7)},
        "F7", "GRID OF THE GAME (MESH) ON / OFF",
        "F7", "GITTER DES SPIELS (NETZ) AN / AUS"),
    row(A::editor_cut_down,    G::editor, S::editor, one_char, {fkey(8)},
        "F8", "LOWER THE DEEPEST VISIBLE LEVEL BY ONE",
        "F8", "TIEFSTE SICHTBARE EBENE UM EINS SENKEN"),
    row(A::editor_cut_up,      G::editor, S::editor, one_char, {fkey(9)},
        "F9", "RAISE THE DEEPEST VISIBLE LEVEL BY ONE",
        "F9", "TIEFSTE SICHTBARE EBENE UM EINS HEBEN"),
    row(A::editor_level_up,    G::editor, S::editor, one_char, {ch('e')},
        "E", "WORKING LEVEL UP, AS IN THE GAME (BEFORE: PAGE UP)",
        "E", "ARBEITSEBENE HOCH, WIE IM SPIEL (FRÜHER: BILD AUF)"),
    row(A::editor_level_down,  G::editor, S::editor, one_char, {ch('q')},
        "Q", "WORKING LEVEL DOWN, AS IN THE GAME (BEFORE: PAGE DOWN)",
        "Q", "ARBEITSEBENE RUNTER, WIE IM SPIEL (FRÜHER: BILD AB)"),
    row(A::editor_brush_smaller, G::editor, S::editor, one_char, {ch('[')},
        "BRACKET OPEN", "SMALLER BRUSH",
        "KLAMMER AUF", "PINSEL KLEINER"),
    row(A::editor_brush_larger, G::editor, S::editor, one_char, {ch(']')},
        "BRACKET CLOSE", "LARGER BRUSH",
        "KLAMMER ZU", "PINSEL GRÖSSER"),
    row(A::editor_cancel,      G::editor, S::editor, one_char, {key(K::escape)},
        "ESC", "CANCEL THE CURRENT STROKE",
        "ESC", "DEN LAUFENDEN STRICH ABBRECHEN"),
    row(A::editor_help,        G::editor, S::editor, one_char, {key(K::f1)},
        "F1", "OPEN AND CLOSE THIS KEY HELP (H IS THE TERRAIN TOOL)",
        "F1", "DIESE TASTENHILFE ÖFFNEN UND SCHLIESSEN (H IST DAS GELÄNDE)"),
    row(A::editor_station_turn, G::editor, S::editor_station, one_char, {ch('r'), shift(ch('r'))},
        "R / SHIFT + R", "NEXT / PREVIOUS STATION TYPE (INSTEAD OF THE RAIL TOOL)",
        "R / UMSCHALT + R", "NÄCHSTE / VORIGE BAHNHOFSART (STATT DES GLEISWERKZEUGS)"),
    row(A::editor_remove,      G::editor, S::editor, fixed, {held(key_mod::ctrl)},
        "HOLD CTRL", "REMOVE / LOWER / PICK UP INSTEAD OF BUILD, AS IN THE GAME",
        "STRG HALTEN", "ABREISSEN / SENKEN / AUFNEHMEN STATT BAUEN, WIE IM SPIEL"),
    row(A::editor_build_over,  G::editor, S::editor, fixed, {shift(mouse(M::click))},
        "SHIFT + CLICK", "BUILD AND REPLACE WHAT STANDS THERE, AS IN THE GAME",
        "UMSCHALT + KLICK", "BAUEN UND ERSETZEN, WAS DORT STEHT, WIE IM SPIEL"),
    row(A::editor_level_wheel, G::editor, S::editor, fixed, {alt(mouse(M::wheel))},
        "ALT + WHEEL", "WORKING LEVEL UP / DOWN, AS IN THE GAME",
        "ALT + MAUSRAD", "ARBEITSEBENE HOCH / RUNTER, WIE IM SPIEL"),
    row(A::editor_zoom_wheel,  G::editor, S::editor, fixed, {mouse(M::wheel)},
        "MOUSE WHEEL", "ZOOM THE MAP (NORMAL / HALF SIZE)",
        "MAUSRAD", "KARTE ZOOMEN (NORMAL / HALBE GRÖSSE)"),
    row(A::editor_pan,         G::editor, S::editor, fixed, {mouse(M::middle_drag)},
        "MIDDLE BUTTON", "DRAG THE MAP, THE ARROW KEYS SCROLL IT BY CELLS",
        "MITTLERE TASTE", "KARTE ZIEHEN, DIE PFEILTASTEN VERSCHIEBEN SIE UM FELDER"),
};
// clang-format on

constexpr std::size_t row_count = std::size(rows);
// Together with the check on row_of below this proves exactly one row per action: with equal
// counts, an action listed twice means that another one is missing.
static_assert(row_count == key_action_count, "one key-table row per KeyAction");

// The bindings alone, copied at compile time in table order. Row puts a Rebind after each binding,
// so a span of KeyBinding cannot be laid over rows; this array makes the span in key_bindings
// possible. Index i means the same entry in both arrays, so row_of serves for either.
constexpr std::array<KeyBinding, row_count> bindings = [] {
    std::array<KeyBinding, row_count> out{};
    for (std::size_t i = 0; i < row_count; ++i)
        out[i] = rows[i].binding;
    return out;
}();

// Row index by action value; every action has exactly one row.
constexpr std::array<std::uint8_t, key_action_count> row_of = [] {
    // Needed because the table is sorted for reading and not by enum value: volume_music stands
    // before mod_toggle in the table, but after mods_nav in action_names, which follows the enum.
    std::array<std::uint8_t, key_action_count> out{};
    // 0xFF marks an action that no row has claimed. Zero would not do as the marker, since it is
    // the valid index of the first row.
    for (auto& index : out)
        index = 0xFF;
    // The index has to fit a byte and stay clear of the marker. In a table of 256 rows, row 255
    // would store 0xFF itself and the check below would stop the build.
    for (std::size_t i = 0; i < row_count; ++i)
        out[static_cast<std::size_t>(rows[i].binding.action)] = static_cast<std::uint8_t>(i);
    return out;
}();
// Turns a forgotten row into a build error. Without it the lookup would read rows[255], past the
// end of the table.
static_assert(std::ranges::find(row_of, std::uint8_t{0xFF}) == row_of.end(), "every KeyAction has a row");

// clang-format off
constexpr std::string_view action_names[] = {
    "map_scroll_keys", "map_scroll_digits", "map_arrow_up", "map_arrow_down", "map_arrow_left", "map_arrow_right",
    "satellite", "wheel_map", "wheel_sideways", "drag_map", "edge_scroll", "split_drag", "level_wheel", "tool_drag",
    "tool_end", "tool_variant", "super_project_turn", "remove_held", "remove_click", "build_over", "reserve_click",
    "level_up", "level_down", "build_level_wheel", "menu_left", "menu_bottom", "menu_system", "cancel",
    "left_click_key", "right_click_key", "pointer_keys", "message_close", "text_type", "question_answer",
    "entry_next", "entry_prev", "rule_pin", "rule_scroll_down", "rule_scroll_up", "volume_effects", "mod_toggle",
    "mod_move", "mod_buttons", "mod_back", "mods_nav", "volume_music", "video_skip", "fast_forward", "turbo",
    "fast_forward_end", "speed_wheel_menu", "speed_wheel_window", "help", "help_scroll", "fullscreen", "diagnostics",
    "free_mouse", "list_wheel", "editor_tool_select", "editor_tool_height", "editor_tool_ground",
    "editor_tool_building", "editor_tool_tower", "editor_tool_rail", "editor_tool_road", "editor_tool_station",
    "editor_tool_demolish", "editor_tool_vehicle", "editor_tool_super_project", "editor_tool_scenario",
    "editor_undo", "editor_redo", "editor_save", "editor_save_as", "editor_open", "editor_new", "editor_expert",
    "editor_overlays", "editor_grid", "editor_half_size", "editor_rotated", "editor_mesh", "editor_cut_down",
    "editor_cut_up", "editor_level_up", "editor_level_down", "editor_brush_smaller", "editor_brush_larger",
    "editor_cancel", "editor_help", "editor_station_turn", "editor_remove", "editor_build_over",
    "editor_level_wheel", "editor_zoom_wheel", "editor_pan", "quick_save", "quick_load", "message_log",
    "map_overlay", "vehicle_list", "station_list", "history_graph", "info_menu",
};

//                              code         settings    German           English
constexpr NamedKey named[] = {
    {K::enter,     "enter",     "EINGABE",      "ENTER"},
    {K::escape,    "escape",    "ESC",          "ESC"},
    {K::backspace, "backspace", "RÜCK",         "BACKSPACE"},
    {K::insert,    "insert",    "EINFG",        "INSERT"},
    {K::del,       "delete",    "ENTF",         "DELETE"},
    {K::up,        "up",        "PFEIL HOCH",   "UP"},
    {K::down,      "down",      "PFEIL RUNTER", "DOWN"},
    {K::left,      "left",      "PFEIL LINKS",  "LEFT"},
    {K::right,     "right",     "PFEIL RECHTS", "RIGHT"},
    {K::home,      "home",      "POS1",         "HOME"},
    {K::end,       "end",       "ENDE",         "END"},
    {K::page_up,   "pageup",    "BILD AUF",     "PAGE UP"},
    {K::page_down, "pagedown",  "BILD AB",      "PAGE DOWN"},
};

//                                      German                   English
constexpr std::string_view group_titles[][2] = {
    {"KARTE UND ANSICHT",   "MAP AND VIEW"},
    {"WERKZEUGE UND BAUEN", "TOOLS AND BUILDING"},
    {"MENÜS UND FENSTER",   "MENUS AND WINDOWS"},
    {"SPIELTEMPO",          "GAME SPEED"},
    {"MODERN-EXTRAS",       "MODERN EXTRAS"},
    {"KARTENEDITOR",        "MAP EDITOR"},
};
// clang-format on
static_assert(std::size(action_names) == key_action_count, "one name per KeyAction");
// The first index is the KeyGroup value and the second the language, 0 for German and 1 for
// English, as key_group_title reads it. As with action_names, the check covers the number of
// entries and not their order, so a new entry belongs at the position of its enum value.
static_assert(std::size(group_titles) == key_group_count, "one title per KeyGroup");
// named_key_text and parse_chord search this list, so a key left out of it would be written to the
// settings as an empty name and could not be read back.
static_assert(std::size(named) == 13, "the named keys are the codes 1..13");

// The player's keys; written only by set_key_overrides, on the thread that owns the program's
// windows.
struct Overrides {
    // Indexed by the action value, not by the row. An empty slot means that the table's defaults
    // apply. The shifted form that a one_char override also answers to is not stored;
    // any_effective builds it on each call.
    std::array<std::optional<KeyChord>, key_action_count> chord;
};
Overrides overrides;
// constinit makes the compiler refuse anything but constant initialisation, so the object is ready
// before any dynamic initialiser could call into the key table.
constinit ThreadOwner overrides_owner("the key overrides");

// The throwing gate for values that may come from a cast. Functions that should answer quietly use
// valid() instead and return false or 0.
std::size_t index_of(KeyAction action) {
    const auto i = static_cast<std::size_t>(action);
    if (i >= key_action_count) throw std::out_of_range(fmt::format("key action {} is out of range", i));
    return i;
}

// Goes from action to row number to row, and throws through index_of on a bad value. The
// predicates below therefore test valid() first and rely on && to skip this call.
const Row& row_for(KeyAction action) {
    return rows[row_of[index_of(action)]];
}

// For range('1', '3') the characters 1, 2 and 3 pass; for ch('o'), where last is 0, just o does.
// The comparison is exact, so folding upper case is up to the caller.
bool char_in(const KeyChord& chord, std::uint8_t c) {
    return chord.last == 0 ? c == chord.first : chord.first <= c && c <= chord.last;
}

// The kinds that a key press can produce, and so the ones that two actions can compete for. Held
// modifiers, mouse gestures and any_input stay out of the search for conflicts.
constexpr bool is_key_like(ChordKind kind) {
    return kind == ChordKind::key || kind == ChordKind::chars || kind == ChordKind::nav_keys;
}

// Column 0 is the settings name, 1 the German label and 2 the English one. The result is empty for
// a code that is not listed, which is why chord_text and chord_label deal with the function keys
// before they call this.
std::string_view named_key_text(std::uint8_t code, int column) {
    for (const auto& n : named)
        if (static_cast<std::uint8_t>(n.code) == code)
            return column == 0 ? n.settings_name : column == 1 ? n.label_de : n.label_en;
    return {};
}

// The effective chords without copying: the override (and its shifted twin) or the defaults.
template <typename F>
bool any_effective(KeyAction action, F&& f) {
    // No range check here: callers must have passed the action through valid() or index_of, or
    // taken it from a row, because the value indexes two arrays directly. The callback returns
    // true to stop the walk, and that true becomes the result.
    const std::size_t i = static_cast<std::size_t>(action);
    const Row& r = rows[row_of[i]];
    // An override replaces all default chords, not just the first. With help set to F3, neither F1
    // nor H opens it any more.
    if (const auto& o = overrides.chord[i]) {
        if (f(*o)) return true;
        // A one_char override also answers to its shifted form, so actions with a forward and a
        // backward direction keep both. tool_variant has R and SHIFT + R by default; set to K, it
        // takes K and SHIFT + K. An any_key override gets no such twin, since there a modifier is
        // part of the player's choice.
        return r.rebind == Rebind::one_char &&
               f(with(key_mod::shift, KeyChord{o->kind, o->key, o->first, o->last, 0, o->gesture}));
    }
    // Rows with fewer than four chords leave slots of kind none, which are skipped so that the
    // callback sees real chords only.
    for (const auto& c : r.binding.chords)
        if (c.kind != ChordKind::none && f(c)) return true;
    return false;
}

bool valid(KeyAction action) {
    return static_cast<std::size_t>(action) < key_action_count;
}

} // namespace

// Any shift key sets the shift bit; right_shift is added when the press reports the right key
// without the other. A press with the right key alone gives both bits, and with both flags set it
// gives shift alone. matches() relies on this double marking.
std::uint8_t input_mods(const ui::KeyInput& press) {
    std::uint8_t m = 0;
    if (press.shift || press.right_shift) m |= key_mod::shift;
    if (press.right_shift && !press.shift) m |= key_mod::right_shift;
    if (press.ctrl) m |= key_mod::ctrl;
    if (press.alt) m |= key_mod::alt;
    return m;
}

// Makes right shift count as plain shift, for comparisons where the side does not matter: ctrl |
// right_shift becomes ctrl | shift. Values without the bit come back unchanged.
std::uint8_t fold_right_shift(std::uint8_t mods) {
    if ((mods & key_mod::right_shift) == 0) return mods;
    return static_cast<std::uint8_t>((mods & ~key_mod::right_shift) | key_mod::shift);
}

// Modifiers must agree exactly, so CTRL + S does not trigger an action on plain S, nor the other
// way round. After that the kind of the chord decides what is compared.
bool KeyChord::matches(const ui::KeyInput& press) const {
    const std::uint8_t m = input_mods(press);
    // A right shift press carries both shift bits, so the one the chord does not ask about is
    // removed first. For RIGHT SHIFT + ARROW, shift | right_shift becomes right_shift and matches;
    // with a plain shift chord the same press becomes shift and matches too. A press that has just
    // the shift bit becomes 0 against the right shift chord and fails.
    const std::uint8_t compared = (mods & key_mod::right_shift) != 0 ? m & ~key_mod::shift : m & ~key_mod::right_shift;
    if (mods != compared) return false;
    const auto press_key = static_cast<std::uint8_t>(press.kind);
    switch (kind) {
    case ChordKind::key:
        // The number matters for the shared function kind alone. For other keys the character
        // field is ignored.
        return press_key == key && (key != code(K::function) || press.character == first);
    case ChordKind::chars:
        // Code 0 is a character press. Without this test a named key whose character field
        // happened to hold a letter could trigger that letter's action.
        return press_key == 0 && char_in(*this, press.character);
    case ChordKind::nav_keys:
        return is_nav_key(press_key);
    // Held modifiers, mouse gestures, any_input and empty slots are not decided by a single key
    // press.
    default:
        return false;
    }
}

// Tells whether some key press could trigger both chords, which is how key_holder finds a
// conflict. The relation is symmetric: swapping the two chords gives the same answer.
bool KeyChord::overlaps(const KeyChord& other) const {
    if (!is_key_like(kind) || !is_key_like(other.kind)) return false;
    // Right shift is folded because a plain shift chord accepts that key as well: SHIFT + UP and
    // RIGHT SHIFT + ARROW can both fire on one press and must count as overlapping.
    if (fold_right_shift(mods) != fold_right_shift(other.mods)) return false;
    if (kind == ChordKind::nav_keys || other.kind == ChordKind::nav_keys) {
        // With one side covering the whole navigation family, the other overlaps if it is that
        // family too or a single key from it. A character chord does not.
        const KeyChord& rest = kind == ChordKind::nav_keys ? other : *this;
        return rest.kind == ChordKind::nav_keys || (rest.kind == ChordKind::key && is_nav_key(rest.key));
    }
    if (kind != other.kind) return false;
    // Two function keys collide when their numbers are equal; for example F5 and F9 share the kind
    // but differ in first.
    if (kind == ChordKind::key) return key == other.key && (key != code(K::function) || first == other.first);
    // A single character is treated as a range of length one, so one interval test covers all
    // cases.
    const std::uint8_t a_last = last == 0 ? first : last;
    const std::uint8_t b_last = other.last == 0 ? other.first : other.last;
    // Two closed ranges meet when each starts no later than the other ends. 1 to 3 against 3 to 9
    // overlaps, as '1' <= '9' and '3' <= '3'; 1 to 3 against 4 to 9 does not, as '4' <= '3' fails.
    return first <= b_last && other.first <= a_last;
}

std::span<const NamedKey> named_keys() {
    return named;
}

// Being noexcept, it must not go through index_of, whose exception would end the program. A bad
// action is logged and answered with the first row, so the returned reference refers to a real
// entry in either case.
const KeyBinding& key_binding(KeyAction action) noexcept {
    if (!valid(action)) {
        VLM_LOG("app", error, "key action {} has no row in the key table", static_cast<int>(action));
        return bindings[0];
    }
    return bindings[row_of[static_cast<std::size_t>(action)]];
}

// The order is that of the table, not of the enum, so a position in this span must not be used as
// an action value. The array is static, and the span stays valid for the whole run.
std::span<const KeyBinding> key_bindings() {
    return bindings;
}

// The name used as the key in the settings map. Changing a string in action_names makes
// set_key_overrides ignore entries saved under the old one. Throws on a value out of range.
std::string_view key_action_name(KeyAction action) {
    return action_names[index_of(action)];
}

// The exact, case-sensitive inverse of key_action_name. It works because the position in
// action_names equals the enum value. Unknown names give nullopt, as settings may hold any text.
std::optional<KeyAction> key_action_from_name(std::string_view name) {
    for (std::size_t i = 0; i < key_action_count; ++i)
        if (action_names[i] == name) return static_cast<KeyAction>(i);
    return std::nullopt;
}

// Returns the chords in effect now, packed from the front with empty chords behind them. Four
// slots are enough: a row has at most four defaults, and an override yields at most two chords.
std::array<KeyChord, 4> key_chord(KeyAction action) {
    // Called for its exception alone; any_effective would index with the value unchecked.
    index_of(action);
    overrides_owner.check();
    std::array<KeyChord, 4> out{};
    std::size_t n = 0;
    any_effective(action, [&](const KeyChord& c) {
        out[n++] = c;
        // Returning false keeps the walk going, so that every chord is collected.
        return false;
    });
    return out;
}

// The main question for input code: does this press trigger the action? A value out of range
// counts as no match and does not throw. Scope is not looked at, so the caller has to know whether
// the action applies at the moment.
bool key_matches(KeyAction action, const ui::KeyInput& press) {
    if (!valid(action)) return false;
    overrides_owner.check();
    return any_effective(action, [&](const KeyChord& c) { return c.matches(press); });
}

// Gives the first character among the chords in effect, or 0 if there is none. For help the F1
// chord is passed over and the result is 'h'; for a range it is the lower end. Modifiers are not
// reported: satellite gives 's' although it needs CTRL.
char key_char(KeyAction action) {
    if (!valid(action)) return 0;
    overrides_owner.check();
    char found = 0;
    any_effective(action, [&](const KeyChord& c) {
        if (c.kind != ChordKind::chars) return false;
        found = static_cast<char>(c.first);
        return true;
    });
    return found;
}

// For callers that have a typed character and no full key press. Chords with CTRL or ALT are left
// out, because a bare character cannot show that those keys were held.
bool key_takes_char(KeyAction action, std::uint16_t ch) {
    // Must come before the cast below: cut down to a byte, a value such as 0x0161 would turn into
    // 0x61 and pass as the letter a.
    if (ch >= 128 || !valid(action)) return false;
    overrides_owner.check();
    auto c = static_cast<std::uint8_t>(ch);
    // Upper case is folded to match the lower case letters of the table: 'O' becomes 'o' and
    // reaches map_overlay. Accepting shift chords as well as bare ones fits this, since the case
    // of the letter has been dropped.
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    return any_effective(action, [&](const KeyChord& chord) {
        return chord.kind == ChordKind::chars && (chord.mods == 0 || chord.mods == key_mod::shift) && char_in(chord, c);
    });
}

bool is_rebindable(KeyAction action) {
    return valid(action) && row_for(action).rebind != Rebind::fixed;
}

// Speaks of what an override may be, not of the default, which can be a function key or a CTRL
// chord.
bool single_char_only(KeyAction action) {
    return valid(action) && row_for(action).rebind == Rebind::one_char;
}

// Tells whether the player's own key is in force. rebind_key removes the entry when the chosen key
// restores the default, so such an action reports false.
bool has_key_override(KeyAction action) {
    const std::size_t i = index_of(action);
    overrides_owner.check();
    return overrides.chord[i].has_value();
}

// Takes a raw byte, so the range is checked before it is used as an index.
std::string_view key_group_title(std::uint8_t group, Language language) {
    if (group >= key_group_count) throw std::out_of_range(fmt::format("key group {} is out of range", group));
    return group_titles[group][language == Language::de ? 0 : 1];
}

// An override is named from its chord. A default uses the label written in the table, which can
// describe several chords at once, such as F1 / H, where chord_label would name just one.
std::string key_chord_name(KeyAction action, Language language) {
    const std::size_t i = index_of(action);
    overrides_owner.check();
    if (const auto& o = overrides.chord[i]) return chord_label(*o, language);
    const KeyBinding& b = bindings[row_of[i]];
    return std::string(language == Language::de ? b.label_de : b.label_en);
}

// Writes the settings form that parse_chord reads, for example ctrl+shift+s or f5. Both shift bits
// become shift+, so the side is lost, and for a range just the first character is written. Held,
// mouse and navigation chords yield their modifiers and nothing else; the overrides that
// rebind_key saves are of kind key or chars.
std::string chord_text(const KeyChord& chord) {
    std::string out;
    if (chord.mods & key_mod::ctrl) out += "ctrl+";
    if (chord.mods & key_mod::alt) out += "alt+";
    if (chord.mods & (key_mod::shift | key_mod::right_shift)) out += "shift+";
    if (chord.kind == ChordKind::key) {
        if (chord.key == code(K::f1))
            out += "f1";
        else if (chord.key == code(K::f11))
            out += "f11";
        else if (chord.key == code(K::function))
            out += fmt::format("f{}", chord.first);
        else
            out += named_key_text(chord.key, 0);
    } else if (chord.kind == ChordKind::chars) {
        // The blank gets a word because parse_chord does not accept it as a single character.
        if (chord.first == ' ')
            out += "space";
        else
            out += static_cast<char>(chord.first);
    }
    return out;
}

// The display counterpart of chord_text, with translated names and capital letters. Its result is
// not meant for parse_chord, which expects lower case and no blanks around the plus.
std::string chord_label(const KeyChord& chord, Language language) {
    const bool de = language == Language::de;
    std::string out;
    if (chord.mods & key_mod::ctrl) out += de ? "STRG + " : "CTRL + ";
    if (chord.mods & key_mod::alt) out += "ALT + ";
    if (chord.mods & (key_mod::shift | key_mod::right_shift)) out += de ? "UMSCHALT + " : "SHIFT + ";
    if (chord.kind == ChordKind::key) {
        if (chord.key == code(K::f1))
            out += "F1";
        else if (chord.key == code(K::f11))
            out += "F11";
        else if (chord.key == code(K::function))
            out += fmt::format("F{}", chord.first);
        else
            out += named_key_text(chord.key, de ? 1 : 2);
    } else if (chord.kind == ChordKind::chars) {
        // Letters a to z are shown as capitals by shifting them within ASCII; digits and
        // punctuation stay as they are.
        if (chord.first == ' ')
            out += de ? "LEERTASTE" : "SPACE";
        else
            out += static_cast<char>(chord.first >= 'a' && chord.first <= 'z' ? chord.first - 'a' + 'A' : chord.first);
    }
    return out;
}

// Turns a live press into a chord that can be stored, or nullopt if it has no such form.
// parse_chord ends here too, so a key read from the settings and the same key pressed give equal
// chords.
std::optional<KeyChord> chord_of(const ui::KeyInput& press) {
    if (press.kind == K::other) return std::nullopt;
    // The right_shift bit is dropped, but input_mods has set the shift bit as well, so a press
    // with the right key becomes a SHIFT chord that either key can trigger.
    const auto mods = static_cast<std::uint8_t>(input_mods(press) & ~key_mod::right_shift);
    if (press.kind == K::character) {
        // Printable ASCII only, from the blank at 32 to the tilde at 126, which is what chord_text
        // can write as one character or as the word space.
        if (press.character < 32 || press.character > 126) return std::nullopt;
        return KeyChord{ChordKind::chars, no_key, press.character, 0, mods, M::none};
    }
    // The character field is copied for function keys alone. For other keys a leftover value there
    // would make the chord differ from the table's, and the comparison with the default in
    // rebind_key would fail.
    const std::uint8_t first = press.kind == K::function ? press.character : 0;
    return KeyChord{ChordKind::key, code(press.kind), first, 0, mods, M::none};
}

// Reads modifiers in any order, then one key: a single character, the word space, f1 to f12 or a
// settings name from the named list. Matching is case-sensitive, and anything else gives nullopt.
std::optional<KeyChord> parse_chord(std::string_view text) {
    std::uint8_t mods = 0;
    for (;;) {
        // The search starts at position 1, so a plus in front is the key itself and not a
        // separator. In "ctrl++" the plus at position 4 ends the prefix and leaves "+", which is
        // too short to be split again and is read as the plus key.
        const std::size_t plus = text.size() < 3 ? std::string_view::npos : text.find('+', 1);
        // A plus at the very end has no key behind it, so it is not treated as a separator.
        // "ctrl+" then falls through to the name search and is refused.
        if (plus == std::string_view::npos || plus + 1 >= text.size()) break;
        const std::string_view prefix = text.substr(0, plus);
        if (prefix == "ctrl")
            mods |= key_mod::ctrl;
        else if (prefix == "alt")
            mods |= key_mod::alt;
        else if (prefix == "shift")
            mods |= key_mod::shift;
        else
            return std::nullopt;
        text.remove_prefix(plus + 1);
    }
    // Builds the press that the text describes and leaves the conversion to chord_of. The
    // modifiers are collected separately and set at the end.
    ui::KeyInput press;
    if (text == "space") {
        press.kind = K::character;
        press.character = ' ';
    } else if (text.size() == 1) {
        // The unsigned type matters: bytes above 127 would be negative in a signed char, while
        // here the upper limit refuses them.
        const auto c = static_cast<unsigned char>(text[0]);
        // Capitals are refused because letters are kept in lower case; a shifted letter is written
        // as shift+a. The lower limit of 33 leaves the blank to its word.
        if (c < 33 || c > 126 || (c >= 'A' && c <= 'Z')) return std::nullopt;
        press.kind = K::character;
        press.character = c;
    } else if (text.size() >= 2 && text.size() <= 3 && text[0] == 'f' &&
               std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // The length test allows two digits at most, so the sum cannot exceed 99 before the range
        // check. A lone "f" has been taken above as the letter.
        int number = 0;
        for (const char c : text.substr(1))
            number = number * 10 + (c - '0');
        if (number < 1 || number > 12) return std::nullopt;
        // Gives the same split as live input: f5 becomes K::function with character 5, while f1
        // and f11 use their own kinds and keep the character at 0.
        press.kind = number == 1 ? K::f1 : number == 11 ? K::f11 : K::function;
        press.character = press.kind == K::function ? static_cast<std::uint8_t>(number) : 0;
    } else {
        const auto it = std::ranges::find(named, text, &NamedKey::settings_name);
        if (it == std::end(named)) return std::nullopt;
        press.kind = it->code;
    }
    auto chord = chord_of(press);
    // Replaces the modifiers that chord_of derived from the built press, in which no shift, ctrl
    // or alt was set here.
    if (chord) chord->mods = mods;
    return chord;
}

// The two actions whose keys may be letters although they apply everywhere. key_holder uses this
// to let them share letters with the typing of names.
bool rests_while_typing(KeyAction action) {
    return action == A::help || action == A::message_log;
}

// Finds the first action, in table order, that already answers to an overlapping chord where both
// could apply. It looks at the chords in effect, so a default key that its owner has given up is
// free, and a key chosen by override is taken.
std::optional<KeyAction> key_holder(KeyAction action, const KeyChord& chord) {
    const S scope = row_for(action).binding.scope;
    overrides_owner.check();
    for (const auto& r : rows) {
        const KeyBinding& b = r.binding;
        // An action does not conflict with itself; otherwise choosing its present key again would
        // be refused.
        if (b.action == action) continue;
        // Where a name is typed the other's keys do not act, so the typing shares none of them.
        if (b.scope == S::name_entry && rests_while_typing(action)) continue;
        // Game and editor are kept apart even for actions of scope everywhere, so H can be the
        // game's help and also editor_tool_height.
        if (is_editor_scope(b.scope) != is_editor_scope(scope)) continue;
        // Two actions compete if they share a scope or if one of them applies everywhere. O can
        // thus serve map_overlay on the map and mod_buttons in the mods window. Putting quick_save
        // on K is refused, because typing a name uses the letters and quick_save is not among the
        // actions that rest meanwhile.
        if (b.scope != scope && b.scope != S::everywhere && scope != S::everywhere) continue;
        if (any_effective(b.action, [&](const KeyChord& c) { return c.overlaps(chord); })) return b.action;
    }
    return std::nullopt;
}

// Makes the map the full set of overrides. An entry that cannot be used is logged and skipped, its
// action keeps the default, and the other entries still count. The map itself is not changed, so a
// skipped entry stays in it.
void set_key_overrides(const std::map<std::string, std::string>& keys) {
    overrides_owner.check();
    // Clearing first is what makes a removed entry fall back to its default; reset_key and
    // reset_all_keys depend on it.
    overrides = {};
    for (const auto& [name, text] : keys) {
        const auto action = key_action_from_name(name);
        if (!action || !is_rebindable(*action)) {
            VLM_LOG("app", warn, "key binding '{}' ignored: not a rebindable action", log::printable(name));
            continue;
        }
        const auto chord = parse_chord(text);
        // For a one_char action the text must be a character without modifiers: map_overlay = "k"
        // is taken, while "f5" and "ctrl+k" are skipped. any_key actions take whatever parse_chord
        // understands.
        if (!chord || (single_char_only(*action) && (chord->kind != ChordKind::chars || chord->mods != 0))) {
            VLM_LOG("app", warn, "key binding '{}' = '{}' ignored: not a key this action can take",
                    log::printable(name), log::printable(text));
            continue;
        }
        overrides.chord[static_cast<std::size_t>(*action)] = *chord;
    }
}

// Tries to give the action the pressed key. The checks run in the order not rebindable,
// unsuitable, taken, and the map is not touched until all have passed, so a refusal leaves
// settings and active keys as they were. On taken, the result also names the action that holds the
// key.
RebindOutcome rebind_key(std::map<std::string, std::string>& keys, KeyAction action, const ui::KeyInput& press) {
    if (!is_rebindable(action)) return {RebindResult::not_rebindable};
    const auto chord = chord_of(press);
    // ESC is refused with or without modifiers, since only the key code is compared. Presses that
    // chord_of cannot express end here as well.
    if (!chord || (chord->kind == ChordKind::key && chord->key == code(K::escape))) return {RebindResult::unsuitable};
    // A one_char action needs a bare character that is neither the blank nor a capital letter.
    if (single_char_only(action) && (chord->kind != ChordKind::chars || chord->mods != 0 || chord->first == ' ' ||
                                     (chord->first >= 'A' && chord->first <= 'Z')))
        return {RebindResult::unsuitable};
    const std::string name(key_action_name(action));
    const std::string text = chord_text(*chord);
    // Has to run before the map is changed, and sees the overrides as they were last applied by
    // set_key_overrides.
    if (const auto holder = key_holder(action, *chord)) {
        VLM_LOG("app", info, "key {} refused for {}: taken by {}", text, name, key_action_name(*holder));
        return {RebindResult::taken, *holder};
    }
    const auto& defaults = row_for(action).binding.chords;
    const auto filled = std::ranges::count_if(defaults, [](const KeyChord& c) { return c.kind != ChordKind::none; });
    // Choosing the default again removes the entry, but only where that restores what the player
    // asked for. For help, with F1 and H, pressing F1 is stored as an override, because erasing it
    // would bring H back too. A one_char action goes back to its whole default set: '+' for
    // rule_scroll_down returns both '+' and '='.
    if ((single_char_only(action) || filled == 1) && *chord == defaults[0])
        keys.erase(name);
    else
        keys[name] = text;
    // Applies the change by reading the whole map again, so the active keys come from the same
    // text that will be saved.
    set_key_overrides(keys);
    VLM_LOG("app", info, "key of {} is now {}", name, text);
    return {RebindResult::rebound};
}

// Works for an action without an entry too, as erasing a missing name does nothing. The remaining
// entries are applied again, and a value out of range throws before the map is touched.
void reset_key(std::map<std::string, std::string>& keys, KeyAction action) {
    keys.erase(std::string(key_action_name(action)));
    set_key_overrides(keys);
}

// With an empty map set_key_overrides leaves every slot empty, so all actions use the table's
// chords again.
void reset_all_keys(std::map<std::string, std::string>& keys) {
    keys.clear();
    set_key_overrides(keys);
}

} // namespace vlm::app
