/*
 * Turns the result of a refused operation into a German or English sentence for the user.
 * explain_refusal decides by the kind of refusal, hands simulation refusals to sim_refusal_text,
 * and that in turn uses building_refusal_text where the detail number matters. Where kind and code
 * do not settle it, words in the operation's message do. The sentences sit in constant tables, so
 * the answers depend on the arguments alone, and with_technical_message can append the raw message
 * afterwards.
 */
#include <vlm/editor_ui/refusals.hpp>

#include <array>
#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include <vlm/editor_ui/shell.hpp>

namespace vlm::editor_ui {

namespace {

// The views do not own their text, so a Sentence should be built from string literals, as all of
// them are here.
struct Sentence {
    std::string_view de, en;
    // Every language other than German gets the English text.
    std::string in(Lang lang) const { return std::string(lang == Lang::de ? de : en); }
};

// The match is case-sensitive and finds parts of words too, so the search words must be spelled as
// the messages spell them.
bool contains(std::string_view message, std::string_view word) {
    return message.find(word) != std::string_view::npos;
}

// The list only refers to its words. Built in place inside a namespace-scope table, those words
// last as long as the table does.
struct WordRow {
    std::initializer_list<std::string_view> words; ///< any of them picks the row
    Sentence text;
};

// clang-format off
/// Refusals that only the operation's message can tell apart; the first matching row wins.
const std::array<WordRow, 7> message_rows = {{
    {{"roof would reach"},                {"Hochhaus zu hoch für diese Stelle.", "The high-rise is too tall for this place."}},
    {{"no tower here"},                   {"Hier ist kein Hochhaus.", "No high-rise here."}},
    {{"portals only"},                    {"Portale nur am Kartenrand.", "Portals only at the map edge."}},
    {{"clear it first", "is not empty"},  {"Das Projekt ist schon gesetzt. Erst entfernen.", "The project is already set. Clear it first."}},
    {{"same direction"},                  {"Beide Projekte hätten dieselbe Linie.", "Both projects would have the same line."}},
    {{"void row"},                        {"Diesen Stapel verwendet die Karte nicht.", "The map does not use this stack."}},
    {{"outside the map"},                 {"Außerhalb der Karte.", "Outside the map."}},
}};
// Last resort of explain_refusal, for a message that no row recognises.
constexpr Sentence not_possible_here  = {"Das geht hier nicht.", "That is not possible here."};
constexpr Sentence material_own_land  = {"Baumaterial nur auf eigenem Land oder einem Fabrikhof.",
                                         "Building material only on own land or a factory yard."};
// This sentence and the next are each reached by two ways, from a simulation code and from the
// editor's own refusal, and are named so that both say the same.
constexpr Sentence catalogue_full     = {"Kartenspeicher voll.", "The map's catalogue is full."};
constexpr Sentence subsidiaries_full  = {"Filialtabelle voll.", "The subsidiary table is full."};

struct CodeRow {
    sim::cmd::Code code;
    Sentence text;
};
using C = sim::cmd::Code;
// One row for each code whose sentence needs no further detail; building_refused is left out
// because its detail decides. The array size has to follow the number of rows: a size too large
// would add zeroed rows with empty text, and one of them could match a code of value 0.
constexpr std::array<CodeRow, 21> sim_rows = {{
    {C::slot_occupied,         {"Dieses Fahrzeug steht schon auf der Karte.", "This vehicle is already on the map."}},
    {C::slot_empty,            {"Erst ein Fahrzeug wählen oder kaufen.", "Choose or buy a vehicle first."}},
    {C::on_map,                {"Das Fahrzeug steht schon auf der Karte.", "The vehicle is already on the map."}},
    {C::slope_or_switch,       {"Nicht auf einer Rampe, Weiche oder Kreuzung.", "Not on a slope, switch or crossing."}},
    {C::wrong_piece,           {"Hier liegt kein passendes Gleis.", "No fitting track here."}},
    {C::cell_occupied,         {"Platz belegt. Erst abreißen.", "The place is occupied. Demolish first."}},
    {C::layout_failed,         {"So lässt sich die Strecke nicht bauen.", "The line cannot be built this way."}},
    {C::no_vehicle,            {"Hier ist kein Fahrzeug.", "No vehicle here."}},
    {C::bus_in_train_tool,     {"Ein Bus fährt auf der Straße, nicht auf Gleisen.", "A bus runs on roads, not on rails."}},
    {C::train_in_bus_tool,     {"Ein Zug fährt auf Gleisen, nicht auf der Straße.", "A train runs on rails, not on roads."}},
    {C::project_train,         {"Die Züge der Super-Projekte setzt das Spiel selbst.", "The game places the Super Project trains itself."}},
    {C::stage_refused,         {"Der Bahnhof lässt sich so nicht ändern.", "The station cannot be changed that way."}},
    {C::catalogue_full,        catalogue_full},
    {C::start_refused,         {"Hier kann der Bau nicht beginnen.", "Building cannot start here."}},
    {C::position_refused,      {"Der Bahnhof passt hier nicht hin.", "The station does not fit here."}},
    {C::record_failed,         {"Alle Bahnhöfe oder Haltestellen sind vergeben.", "All stations or stops are taken."}},
    {C::no_materials,          {"Zu wenig Baumaterial in der Nähe.", "Not enough building material nearby."}},
    {C::no_ground,             {"Hier ist kein Boden.", "There is no ground here."}},
    {C::subsidiary_table_full, subsidiaries_full},
    {C::under_construction,    {"Hier wird noch gebaut.", "This is still under construction."}},
    {C::no_track,              {"Hier liegt kein Gleis.", "There is no track here."}},
}};

// Several details may share one sentence, as -10, -12 and -13 do for a slope that does not fit.
struct DetailRow {
    std::initializer_list<std::int32_t> details;
    Sentence text;
};
// Details have a meaning only together with their table: -6 is a missing level here, but occupied
// building cells in station_rows. A number must never be looked up in the other table.
const std::array<DetailRow, 7> building_rows = {{
    {{-1},             {"Braucht Wasser am Ufer.", "Needs water at the shore."}},
    {{-3, -4, -80},    {"Platz nicht frei oder nicht bebaubar.", "The cells are not free or not buildable."}},
    {{-6},             {"Keine passende Ebene.", "No fitting level."}},
    {{-10, -12, -13},  {"Der Hang passt nicht.", "The slope does not fit."}},
    {{-14},            {"Es gibt schon einen Flughafen.", "There is already an airport."}},
    {{-15},            {"Alle Häfen sind vergeben.", "All ports are taken."}},
    {{-20},            {"Zu hoch für diese Stelle.", "Too high for this place."}},
}};
// This table has no general sentence for unknown numbers; station_code_text answers those with an
// empty string.
const std::array<DetailRow, 12> station_rows = {{
    {{-1, -11}, {"Ebene unter 0.", "Level below 0."}},
    {{-2},      {"Ein kleiner Bahnhof und eine Haltestelle stehen auf dem Boden; darüber nur ein großer Bahnhof.",
                 "A small station and a bus stop stand on the ground; above it only a large station."}},
    {{-3},      {"Unter der Erde nur ein großer Bahnhof.", "Below the ground only a large station."}},
    {{-30},     {"Die Zellen darunter sind nicht frei.", "The cells below are not free."}},
    {{-4},      {"Ein Bahnhof braucht 5 gerade Schienen neben dem Gebäude; eine Haltestelle eine Straße.",
                 "A station needs 5 straight rails beside the building; a bus stop needs a road."}},
    {{-5},      {"Die Schienen müssen gerade und parallel zum Bahnsteig liegen.",
                 "The rails must be straight and parallel to the platform."}},
    {{-6},      {"Platz für das Gebäude belegt.", "The building's cells are not free."}},
    {{-12},     {"Hier ist kein Bahnhof.", "No station here."}},
    {{-13},     {"Hier ist keine Haltestelle.", "No bus stop here."}},
    {{-21},     {"Platz für die Bahnsteige belegt.", "The platform cells are not free."}},
    {{-23},     {"Der Bahnhof hat schon seine größte Stufe.", "The station is already at its largest."}},
    {{-24},     {"Der Bahnhof hat schon seine kleinste Stufe.", "The station is already at its smallest."}},
}};
// clang-format on

template <std::size_t N>
std::optional<Sentence> find_detail(const std::array<DetailRow, N>& rows, std::int32_t detail) {
    // The first row holding the number wins, so a number entered twice in a table would only ever
    // give its earlier sentence.
    for (const DetailRow& row : rows)
        for (const std::int32_t d : row.details)
            if (d == detail) return row.text;
    // Leaves the choice of a fallback to the caller, since the two callers want different ones.
    return std::nullopt;
}

} // namespace

// Never empty: -12 gives the slope sentence, while a number outside the table, such as -99, gives
// the general one.
std::string building_refusal_text(std::int32_t detail, Lang lang) {
    return find_detail(building_rows, detail)
        .value_or(Sentence{"Das Gebäude passt hier nicht hin.", "The building does not fit here."})
        .in(lang);
}

// An empty result means the number is unknown, so a caller can tell that case apart and put its
// own text there.
std::string station_code_text(std::int32_t detail, Lang lang) {
    const auto row = find_detail(station_rows, detail);
    return row ? row->in(lang) : std::string();
}

// Tries the sources from the most exact to the vaguest: the building detail, the code table, words
// in the message, then a general sentence. A code with a row therefore never gets as far as the
// message.
std::string sim_refusal_text(const editor::Result& result, Lang lang) {
    const sim::cmd::Code code = result.sim.code;
    if (code == C::building_refused) return building_refusal_text(result.sim.detail, lang);
    for (const CodeRow& row : sim_rows)
        if (row.code == code) return row.text.in(lang);
    // Reached only by codes without a row. If a message held both this word and "blocked", this
    // sentence would win.
    if (contains(result.message, "unsuitable"))
        return Sentence{"Der Ort passt nicht für das Projekt (kein freier Platz auf der Linie).",
                        "The site does not suit the project (no free place along the line)."}
            .in(lang);
    if (contains(result.message, "blocked"))
        return Sentence{"Die Linie ist blockiert und kann nicht fertig werden.",
                        "The line is blocked and cannot be finished."}
            .in(lang);
    return Sentence{"Das Spiel erlaubt das hier nicht.", "The game does not allow that here."}.in(lang);
}

// Returns an empty string for Refusal::none, so callers can pass any result. The pile rule is
// tested before the switch and thus overrides whatever kind came with it, even none.
std::string explain_refusal(const editor::Result& result, Lang lang) {
    const std::string_view message = result.message;
    // The pile rule is worded the same whichever layer refused it.
    if (contains(message, "piles lie only")) return material_own_land.in(lang);
    using R = editor::Refusal;
    // A kind handled here returns at once, so a row added to message_rows has no effect on it.
    // Only the kinds left to default reach the word search.
    switch (result.refusal) {
    case R::none:
        return {};
    case R::not_in_editor:
        return Sentence{"Im Editor nicht möglich.", "Not possible in the editor."}.in(lang);
    case R::catalogue_full:
        return catalogue_full.in(lang);
    // One kind covers several tables, and only the message says which is full; without the word
    // "subsidiary" the text stays general.
    case R::table_full:
        return contains(message, "subsidiary") ? subsidiaries_full.in(lang)
                                               : Sentence{"Tabelle voll.", "The table is full."}.in(lang);
    case R::sim_refused:
        return sim_refusal_text(result, lang);
    // Both sentences tell the user to demolish first. The words "track" and "station" select the
    // one that names a track or road as the obstacle.
    case R::occupied:
        if (contains(message, "track") || contains(message, "station"))
            return Sentence{"Hier liegt ein Gleis oder eine Straße. Erst abreißen.",
                            "A track or road lies here. Demolish first."}
                .in(lang);
        return Sentence{"Hier steht ein Gebäude oder liegt ein Gleis. Erst abreißen.",
                        "A building or track is in the way. Demolish first."}
            .in(lang);
    case R::terrain_conflict:
        return Sentence{"Die Höhen lassen sich hier nicht verbinden.", "The heights cannot be joined here."}.in(lang);
    default:
        break;
    }
    // Rows are tried in table order, so a message with both "void row" and "outside the map" gets
    // the sentence about the stack, which stands earlier.
    for (const WordRow& row : message_rows)
        for (const std::string_view word : row.words)
            if (contains(message, word)) return row.text.in(lang);
    return not_possible_here.in(lang);
}

// In expert mode "Outside the map." with the message "cell is outside the map" becomes "Outside
// the map. [cell is outside the map]". An empty message, or one equal to the explanation, adds
// nothing, which avoids empty brackets and saying the same twice.
std::string with_technical_message(std::string explanation, std::string_view message, bool expert) {
    if (!expert || message.empty() || message == explanation) return explanation;
    return fmt::format("{} [{}]", explanation, message);
}

} // namespace vlm::editor_ui
