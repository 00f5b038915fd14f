/*
 * Turns cell kinds, forest stages and status codes into German or English text for the user. The
 * tables are indexed by number, and cell_kind_text chooses between the ground and kind tables for
 * both describe_cell and cell_status_text. Kinds beyond the tables become "?", a forest stage is
 * clamped into range, and an unknown status code gives an empty string.
 */
#include <vlm/editor_ui/labels.hpp>

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include <vlm/editor_ui/shell.hpp>

namespace vlm::editor_ui {

namespace {

// Holds views of string literals, which last for the whole run. Any language other than German
// gets the English text.
struct Text {
    std::string_view de, en;
    std::string_view in(Lang lang) const { return lang == Lang::de ? de : en; }
};

// clang-format off
constexpr std::array<Text, 6> ground_texts = {{
    {"Freies Land",    "Open land"},
    {"Feld",           "Farmland"},
    {"Wald",           "Forest"},
    {"Gekauftes Land", "Bought land"},
    {"Kleine Häuser",  "Small houses"},
    {"Wohnblöcke",     "Apartment blocks"},
}};
// Kinds 1..4, 8 and 9 are the paintable grounds, named by their ground kind.
constexpr std::array<Text, 14> kind_texts = {{
    {"nichts",      "nothing"},
    {"",            ""},
    {"",            ""},
    {"",            ""},
    {"",            ""},
    {"Hang",        "Slope"},
    {"Wasser",      "Water"},
    {"Sonderboden", "Special ground"},
    {"",            ""},
    {"",            ""},
    {"Hochhaus",    "High-rise"},
    {"Fabrik",      "Factory"},
    {"Fabrikhof",   "Factory yard"},
    {"Gebäude",     "Building"},
}};
constexpr std::array<Text, 4> forest_stages = {{
    {"Junger Wald 1", "Young forest 1"},
    {"Junger Wald 2", "Young forest 2"},
    {"Junger Wald 3", "Young forest 3"},
    {"Hoher Wald",    "Tall forest"},
}};
// clang-format on

/// The ground kind that names a cell kind, or nothing.
int ground_of_kind(std::uint8_t kind) {
    // Cell kinds and ground kinds are numbered differently: cell kind 3 is ground kind 2,
    // "Forest". The result -1 sends the caller to kind_texts.
    switch (kind) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    case 9:
        return 5;
    default:
        return -1;
    }
}

} // namespace

std::string ground_text(std::uint8_t kind, Lang lang) {
    return kind < ground_texts.size() ? std::string(ground_texts[kind].in(lang)) : "?";
}

std::string forest_stage_text(int stage, Lang lang) {
    return std::string(forest_stages[static_cast<std::size_t>(std::clamp(stage, 0, 3))].in(lang));
}

// The ground lookup has to come first, because kind_texts has empty names for those kinds. Kind 8
// maps to ground 4, "Small houses"; kind 6 is read directly as "Water"; kind 14 lies past the
// table and gives "?".
std::string cell_kind_text(std::uint8_t kind, Lang lang) {
    if (const int ground = ground_of_kind(kind); ground >= 0)
        return ground_text(static_cast<std::uint8_t>(ground), lang);
    return kind < kind_texts.size() ? std::string(kind_texts[kind].in(lang)) : "?";
}

// Builds one line from kind, level, slope, owner and tracks. Own land counts as the player's even
// when `owned` is false. The track parts are joined by commas, so a cell with track on and above
// the ground ends in "on the ground, above.", and one without any ends in "none."
std::string describe_cell(const editor::CellInfo& info, bool owned, Lang lang) {
    const bool de = lang == Lang::de;
    const auto kind = static_cast<std::uint8_t>(info.kind);
    std::string line = cell_kind_text(kind, lang);
    if (info.kind == editor::GroundKind::forest) line += fmt::format(" ({})", forest_stage_text(info.stage, lang));
    line += fmt::format(", {} {}", de ? "Ebene" : "level", info.ground_level);
    line += info.flat ? (de ? ", eben." : ", flat.") : (de ? ", schräg." : ", sloped.");
    line += de ? " Gehört: " : " Owned by: ";
    const bool player = owned || info.kind == editor::GroundKind::own_land;
    line += player ? (de ? "der Spielerfirma." : "the player's company.") : (de ? "niemandem." : "nobody.");
    line += de ? " Gleis / Straße: " : " Track / road: ";
    std::string parts;
    const auto add = [&](bool on, std::string_view de_text, std::string_view en_text) {
        if (!on) return;
        if (!parts.empty()) parts += ", ";
        parts += de ? de_text : en_text;
    };
    add(info.track_at_ground, "auf dem Boden", "on the ground");
    add(info.track_above, "darüber", "above");
    add(info.track_below, "darunter", "below");
    line += parts.empty() ? (de ? "keins" : "none") : parts;
    return line + ".";
}

// Codes run from 1 to 5 and index the table at code - 1; 0 and anything larger give an empty
// string. Only code 4 uses `kind`: kind 11 gives "In the way: Factory. Demolish first."
std::string cell_status_text(std::uint8_t code, std::uint8_t kind, Lang lang) {
    // clang-format off
    constexpr std::array<Text, 5> texts = {{
        {"Außerhalb der Karte.", "Outside the map."},
        {"Nur auf ebenem Land.", "Only on flat land."},
        {"Hier ist Wasser. Das Gelände-Werkzeug macht daraus Land.", "This is water. The terrain tool turns it into land."},
        {"Hier steht:", "In the way:"},
        {"Hier liegt ein Gleis oder eine Straße. Boden darunter nur im Expertenmodus.",
         "A track or road lies here. Ground under it only in expert mode."},
    }};
    // clang-format on
    if (code < 1 || code > texts.size()) return {};
    const std::string_view text = texts[code - 1u].in(lang);
    if (code != 4) return std::string(text);
    return fmt::format("{} {}{}", text, cell_kind_text(kind, lang),
                       lang == Lang::de ? ". Erst abreißen." : ". Demolish first.");
}

} // namespace vlm::editor_ui
