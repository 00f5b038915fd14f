/*
 * Builds the lists the pickers show: a Choice has a value the caller reads back, texts in the
 * chosen language and, where a picture can be made, the commands that build the thing at
 * reference_cell. Those commands run in order, so ground, track or road comes before what stands
 * on it. Ground and catalogue items are planned on one shared blank map, track and stations with
 * the network's own step geometry. A choice's value is in some lists its position and in others a
 * sprite, type or category, so callers must not mix the two.
 */
#include <vlm/editor_ui/choices.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vlm/editor/super_project.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/editor_ui/labels.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/sim/city/building_catalogue.hpp>

namespace vlm::editor_ui {

namespace {

// clang-format off
constexpr std::array<TextPair, 21> category_texts = {{
    {"Fabrik", "Factory"},           {"Vergnügung", "Amusement"},   {"Stadion", "Stadium"},
    {"Aquarium", "Aquarium"},        {"Hotel", "Hotel"},            {"Pension", "Bed & breakfast"},
    {"Motel", "Motel"},              {"Kaufhaus", "Stores"},        {"Restaurant", "Restaurant"},
    {"Golfclub", "Golf club"},       {"Skistation", "Ski resort"},  {"Jachthafen", "Marina"},
    {"Turm", "Tower"},               {"Wahrzeichen", "Monuments"},  {"Messehalle", "Exhibit hall"},
    {"Wohnungen", "Apartments"},     {"Häuser", "Houses"},          {"Villen", "Condos"},
    {"Bürohaus", "Medium building"}, {"Hochhaus", "High building"}, {"Wolkenkratzer", "Big building"},
}};
// Tool numbers have gaps (19 to 21 are not listed), so rows are searched by number, not indexed.
struct ToolRow { int tool; TextPair text; };
constexpr std::array<ToolRow, 11> tool_texts = {{
    {10, {"Fabrik", "Factory"}},
    {11, {"Vergnügung", "Amusement"}},
    {12, {"Hotel", "Hotel"}},
    {13, {"Kaufhaus", "Stores"}},
    {14, {"Freizeit", "Leisure"}},
    {15, {"Stadtpark / Wald / Kirche, Schule", "City park / woods / church, school"}},
    {16, {"Wahrzeichen", "Monuments"}},
    {17, {"Wohnungen", "Apartments"}},
    {18, {"Bürohaus", "Lease building"}},
    {22, {"Flughafen", "Airport"}},
    {23, {"Hafen", "Seaport"}},
}};
// Indexed by ground kind, 0 to 5; the order of the rows is part of the meaning.
constexpr std::array<TextPair, 6> ground_notes = {{
    {"Unbebautes Land. Die Stadt baut hier Häuser.", "Unbuilt land. The town builds houses here."},
    {"Acker. Die Stadt baut auch darauf.", "Farmland. The town builds on it too."},
    {"Wald; junger Wald wächst im Spiel alle zwei Stunden nach.", "Forest; young forest grows every two hours in the game."},
    {"Land der Spielerfirma; Baumaterial und Lager brauchen es.",
     "Land of the player's company; building material and storage need it."},
    {"Kleine Häuser, wie die Stadt sie baut.", "Small houses as the town builds them."},
    {"Wohnblöcke, wie die Stadt sie baut; daraus wachsen Hochhäuser.",
     "Apartment blocks as the town builds them; high-rises grow from them."},
}};
// The diagonals have the odd directions. dx and dy point the arrow on the screen, where y grows
// downwards; the 2:1 ratio follows the slant of the map's cells.
struct CornerRow { int direction; TextPair text; float dx, dy; };
constexpr std::array<CornerRow, 4> corners = {{
    {1, {"links oben",   "upper left"},  -1.0F, -0.5F},
    {3, {"links unten",  "lower left"},  -1.0F,  0.5F},
    {5, {"rechts unten", "lower right"},  1.0F,  0.5F},
    {7, {"rechts oben",  "upper right"},  1.0F, -0.5F},
}};
// Sprites in the order they are offered. high_rise_choices numbers 152 to 161 by arithmetic on the
// sprite.
constexpr std::array<int, 13> high_rise_sprites = {150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 167};
// clang-format on

const CornerRow* corner(int direction) {
    // Gives null for a direction that is not one of the four diagonals. The pointer leads into a
    // constant table, so it stays valid.
    const auto it = std::ranges::find(corners, direction, &CornerRow::direction);
    return it == corners.end() ? nullptr : &*it;
}

/// Every choice is planned on this one map of flat open ground, so its commands never depend on
/// the document; built once and never changed.
const sim::transport::MapLayers& blank_map() {
    static const sim::transport::MapLayers layers;
    return layers;
}

// Pads to two digits: 5 becomes 0x05.
std::string hex_detail(int value) {
    return fmt::format("0x{:02X}", value);
}

} // namespace

// English is the fallback for a Lang value other than de. The result owns its text.
std::string pick_text(TextPair text, Lang lang) {
    return std::string(lang == Lang::de ? text.de : text.en);
}

// An index outside the table is shown as its number, so 21 gives "21" instead of reading past the
// end.
std::string category_text(int index, Lang lang) {
    if (index < 0 || index >= static_cast<int>(category_texts.size())) return fmt::format("{}", index);
    return pick_text(category_texts[static_cast<std::size_t>(index)], lang);
}

// An unlisted tool is named by its number, as in "tool 19", in both languages.
std::string tool_kind_text(int tool, Lang lang) {
    const auto it = std::ranges::find(tool_texts, tool, &ToolRow::tool);
    return it == tool_texts.end() ? fmt::format("tool {}", tool) : pick_text(it->text, lang);
}

std::string ground_note(std::uint8_t kind, Lang lang) {
    return kind < ground_notes.size() ? pick_text(ground_notes[kind], lang) : std::string();
}

// Empty for a direction without a corner, where arrow_vector gives a zero vector.
std::string corner_text(int direction, Lang lang) {
    const CornerRow* row = corner(direction);
    return row ? pick_text(row->text, lang) : std::string();
}

std::pair<float, float> arrow_vector(int direction) {
    const CornerRow* row = corner(direction);
    return row ? std::pair{row->dx, row->dy} : std::pair{0.0F, 0.0F};
}

// Makes the choice of one ground kind. A kind above 5 has no surface behind it, so it gets the
// detail 0x00 and no commands, and nothing is planned from a value outside the enumeration.
Choice ground_choice(std::uint8_t kind, int stage, Lang lang) {
    Choice choice;
    choice.value = kind;
    choice.label = ground_text(kind, lang);
    choice.note = ground_note(kind, lang);
    const auto surface = static_cast<editor::Surface>(kind);
    choice.detail = hex_detail(kind <= 5 ? editor::surface_sprite(surface) : 0);
    // Planned on the blank map, so the picture is the same whatever document is open.
    if (kind <= 5)
        choice.commands = editor::plan_surface(blank_map(), reference_cell.x, reference_cell.y, surface, stage,
                                               editor::PaintOptions{})
                              .commands;
    return choice;
}

// Offers kinds 0 to 3. Houses and apartment blocks, kinds 4 and 5, are offered by town_choices.
std::vector<Choice> ground_choices(Lang lang, int stage) {
    std::vector<Choice> choices;
    for (std::uint8_t kind = 0; kind < 4; ++kind)
        choices.push_back(ground_choice(kind, stage, lang));
    return choices;
}

// Starts from four forest choices and replaces the value, kind 2, by the stage. Value and position
// are then equal, which the ground panel relies on when it marks the current stage.
std::vector<Choice> forest_stage_choices(Lang lang) {
    const bool de = lang == Lang::de;
    std::vector<Choice> choices;
    for (int stage = 0; stage < 4; ++stage) {
        Choice choice = ground_choice(2, stage, lang);
        choice.value = stage;
        choice.label = forest_stage_text(stage, lang);
        choice.detail = fmt::format("{} {}", de ? "Stufe" : "stage", stage);
        // Stage 3 is the last one; stages 0 to 2 still grow.
        choice.note = stage < 3 ? pick_text({"Wächst im Spiel weiter.", "Keeps growing in the game."}, lang)
                                : pick_text({"Ausgewachsen.", "Fully grown."}, lang);
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Gives the high-rises with the sprite as value; building_choice_groups later replaces that by a
// position. The number in the label is (sprite - 152) % 5 + 1, so 152 and 157 both get 1, and 156
// and 161 both get 5.
std::vector<Choice> high_rise_choices(Lang lang, int storeys) {
    std::vector<Choice> choices;
    for (const int sprite : high_rise_sprites) {
        Choice choice;
        choice.value = sprite;
        // A negative category means the sprite has none, and the label falls back to the special
        // form.
        const std::int32_t category = editor::tower_category(static_cast<std::uint8_t>(sprite));
        choice.label = category >= 0 ? category_text(category, lang)
                                     : pick_text({"Hochhaus (Sonderform)", "Tower (special)"}, lang);
        // The ten common sprites are five variants of two kinds.
        if (sprite >= 152 && sprite <= 161) choice.label += fmt::format(" {}", (sprite - 152) % 5 + 1);
        choice.detail = hex_detail(sprite);
        // Sprites 150 and 151 have fixed heights of 5 and 3 storeys; the rest take the caller's
        // number. The command counts from 0, so 3 storeys are sent as 2. With built equal to
        // target the picture shows a finished tower.
        const int s = sprite == 150 ? 5 : sprite == 151 ? 3 : storeys;
        choice.commands.emplace_back(editor::SetTower{.x = reference_cell.x,
                                                      .y = reference_cell.y,
                                                      .sprite = sprite,
                                                      .built = s - 1,
                                                      .target = s - 1,
                                                      .growing = 1,
                                                      .protect = 0});
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Combines houses, apartment blocks and high-rises in one list. The first two get the values 1 and
// 2 in place of their ground kinds; the high-rises keep their sprites, which start at 152, so the
// values cannot collide.
std::vector<Choice> town_choices(Lang lang, bool expert, int storeys) {
    std::vector<Choice> choices;
    choices.push_back(ground_choice(4, 3, lang));
    choices.back().value = 1;
    choices.push_back(ground_choice(5, 3, lang));
    choices.back().value = 2;
    for (Choice& choice : high_rise_choices(lang, storeys)) {
        // Without expert mode 160, 161 and 167 are dropped too, which leaves 152 to 159.
        if (choice.value == 150 || choice.value == 151 || (!expert && choice.value >= 160)) continue;
        choice.note = pick_text(
            {"Hochhaus der Stadt; Stockwerke wie im Spiel.", "A town high-rise; storeys as in the game."}, lang);
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Gives the four slopes of a road or rail line, with the variant as value and the direction of the
// rise as arrow.
std::vector<Choice> slope_choices(const sim::transport::Network& network, bool road, Lang lang) {
    const bool de = lang == Lang::de;
    std::vector<Choice> choices;
    for (int variant = 1; variant <= 4; ++variant) {
        // Maps variants 1, 2, 3, 4 to the diagonals 1, 3, 5, 7.
        const int d = 2 * variant - 1;
        Choice choice;
        choice.value = variant;
        choice.arrow = d;
        choice.label = de ? fmt::format("Rampe, steigt nach {}", corner_text(d, lang))
                          : fmt::format("Slope rising to the {}", corner_text(d, lang));
        choice.detail =
            fmt::format("{} {} ({} {})", de ? "Variante" : "variant", variant, de ? "Richtung" : "direction", d);
        // A lone slope is refused: the game builds one only where track of its kind reaches its low
        // end, so a short straight is laid up to it first.
        const editor::MapCell low = editor::slope_low_end(network, variant, reference_cell);
        // The straight runs from one cell behind the low end up to it. (d + 4) % 8 is the opposite
        // direction: a slope rising towards 7 gets its approach from 3.
        choice.commands.emplace_back(editor::SimCommand{editor::track_drag_command(
            network, road ? 1 : 0, false, editor::step_cells(network, low, (d + 4) % 8, 1), low, reference_level)});
        // Must follow the straight, which the slope needs at its low end.
        choice.commands.emplace_back(
            editor::SimCommand{editor::slope_command(road, variant, false, reference_cell, reference_level, false)});
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Offers pieces 0x00 to 0xFE; 0xFF is not in the list. The value equals the position.
std::vector<Choice> track_piece_choices(Lang lang) {
    const std::string_view word = lang == Lang::de ? "Gleisstück" : "Track piece";
    std::vector<Choice> choices(255);
    for (int piece = 0; piece < 255; ++piece) {
        Choice& choice = choices[static_cast<std::size_t>(piece)];
        choice.value = piece;
        choice.label = fmt::format("{} {:02X}", word, piece);
        choice.detail = hex_detail(piece);
        choice.commands.emplace_back(editor::SetTrackPiece{
            .x = reference_cell.x, .y = reference_cell.y, .level = reference_level, .sprite = piece});
    }
    return choices;
}

// Types 0 to 3 are small and 4 to 7 large, with four rotations each. Type 6 reads as large,
// rotation 3.
std::vector<Choice> station_choices(const sim::transport::Network& network, bool bus_stop, Lang lang) {
    const bool de = lang == Lang::de;
    std::vector<Choice> choices;
    for (int type = 0; type < 8; ++type) {
        const std::size_t r = static_cast<std::size_t>(type % 4);
        const bool large = type >= 4;
        const TextPair name = bus_stop ? (large ? TextPair{"Große Haltestelle", "Large bus stop"}
                                                : TextPair{"Kleine Haltestelle", "Small bus stop"})
                                       : (large ? TextPair{"Großer Bahnhof (Stadt, auch hoch / tief)",
                                                           "Large station (city, also elevated / underground)"}
                                                : TextPair{"Kleiner Bahnhof (Land)", "Small station (country)"});
        Choice choice;
        choice.value = type;
        choice.label = fmt::format("{}, {} {}", pick_text(name, lang), de ? "Drehung" : "rotation", r + 1);
        choice.detail = fmt::format("{} {}", de ? "Typ" : "type", type);
        // The way the station stands on: three road cells round a stop, five rails beside a station.
        const sim::transport::StationDirections dirs = sim::transport::station_directions(network, type);
        // One step across from the station, the cell from which its road or rails are measured.
        const editor::MapCell start = editor::step_cells(network, reference_cell, dirs.across, 1);
        const std::int32_t along = dirs.along;
        // A stop's road begins one cell before start and ends one after it, three in all. Rails
        // begin at start itself and go four steps on, which makes five.
        const editor::MapCell first = bus_stop ? editor::step_cells(network, start, (along + 4) % 8, 1) : start;
        const editor::MapCell last = editor::step_cells(network, start, along, bus_stop ? 1 : 4);
        choice.commands.emplace_back(editor::SimCommand{
            editor::track_drag_command(network, bus_stop ? 1 : 0, false, first, last, reference_level)});
        // Comes after the road or rails, so that they are in place when the station is built.
        choice.commands.emplace_back(
            editor::SimCommand{editor::station_command(bus_stop, type, false, reference_cell, reference_level)});
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Offers the two diagonals a line can take: direction 3 has value 0, direction 5 has value 1.
// There are no commands here; the arrow and the note describe the line.
std::vector<Choice> line_choices(Lang lang) {
    std::vector<Choice> choices;
    for (const int d : {3, 5}) {
        Choice choice;
        choice.value = d == 3 ? 0 : 1;
        choice.label = lang == Lang::de ? fmt::format("Linie nach {}", corner_text(d, lang))
                                        : fmt::format("Line to the {}", corner_text(d, lang));
        choice.detail = fmt::format("d = {}", d);
        choice.arrow = d;
        choice.note = pick_text({"Die Linie läuft schräg über die Karte; die Vorschau zeigt den Verlauf.",
                                 "The line runs diagonally across the map; the preview shows its course."},
                                lang);
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Both projects share one start cell. If no line runs through the reference cell, they keep their
// texts but get no commands.
std::vector<Choice> project_choices(const sim::transport::Network& network, Lang lang) {
    const bool de = lang == Lang::de;
    // The picture's line is the one through the reference cell.
    const std::optional<editor::MapCell> start = editor::project_line_start(network, 1, reference_cell);
    std::vector<Choice> choices;
    for (const int value : {0, 1}) {
        Choice choice;
        choice.value = value;
        choice.label = pick_text(value == 0 ? TextPair{"Hochgeschwindigkeitsbahn", "High-speed rail"}
                                            : TextPair{"Schwebebahn", "Maglev"},
                                 lang);
        choice.detail = fmt::format("{} {}", de ? "Projekt" : "project", value);
        choice.note = pick_text({"Eine Strecke quer über die Karte, die mit dem Bauschritt des Spiels entsteht.",
                                 "A line across the map, built with the game's build step."},
                                lang);
        if (start)
            choice.commands.emplace_back(editor::SetSuperProject{
                .project = value, .flag = 1, .x = start->x, .y = start->y, .state = 1, .cells = 3});
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Uses the same planning as real painting, but on the blank map. Without a level, the choice of
// level is left to paint_commands.
std::vector<editor::Command> preview_commands(const editor::CatalogueItem& item, std::optional<int> level) {
    return editor::paint_commands(item, blank_map(), reference_cell.x, reference_cell.y, level);
}

namespace {

// Fills a choice from a ready catalogue item. Without a picture the commands stay empty, while the
// item itself is still stored for the pick.
Choice catalogue_choice(std::int32_t value, std::string label, std::string detail, const editor::CatalogueItem& item,
                        bool with_picture) {
    Choice choice;
    choice.value = value;
    choice.label = std::move(label);
    choice.detail = std::move(detail);
    choice.entry = item;
    if (with_picture) choice.commands = preview_commands(item);
    return choice;
}

} // namespace

// Numbers the labels that occur more than once: Hotel, Motel, Hotel becomes Hotel (1), Motel,
// Hotel (2). The names are copied first, because a label that already has its number would no
// longer count as equal.
void number_namesakes(std::vector<Choice>& choices) {
    std::vector<std::string> names;
    for (const Choice& choice : choices)
        names.push_back(choice.label);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::ranges::count(names, names[i]) < 2) continue;
        // Counts equal names before this position, so the first one has 0 and gets (1).
        const auto before = std::count(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]);
        choices[i].label += fmt::format(" ({})", before + 1);
    }
}

// Builds the building picker's five groups. Their order is fixed, since the panel hides groups by
// position. The choice's entry, not its value, is what a pick stores.
std::vector<ChoiceGroup> building_choice_groups(const sim::city::City& city, bool format_only, Lang lang) {
    const bool de = lang == Lang::de;
    std::vector<ChoiceGroup> groups(5);

    ChoiceGroup& own = groups[0];
    own.title = pick_text({"Spielergebäude", "Player buildings"}, lang);
    for (const editor::BuildingChoice& row : editor::building_choices(city)) {
        Choice choice;
        // Taken before the choice is added, so it equals the position the choice is about to get.
        choice.value = static_cast<std::int32_t>(own.choices.size());
        const std::int32_t category = sim::city::subsidiary_category(row.sprite);
        // A port is named by its tool, whatever its building counts as.
        const bool port = row.placement == static_cast<std::uint8_t>(sim::city::BuildingKind::port);
        choice.label = port || category < 0 ? tool_kind_text(row.tool, lang) : category_text(category, lang);
        std::string suffix;
        if (row.tool == 18) {
            // The variants of tool 18 are numbered from 1, so variant 0 reads as 1; the group goes
            // into the detail line.
            choice.label += fmt::format(" {}", row.variant + 1);
            suffix = fmt::format(" g{}", row.group);
        }
        choice.detail = fmt::format("{} {} / {}{}, id 0x{:02X}", de ? "Werkzeug" : "tool", row.tool, row.variant,
                                    suffix, row.sprite);
        choice.entry.kind = editor::CatalogueKind::building;
        choice.entry.building = row;
        // Terrain edits go in front of the building, so it finds its ground prepared. A city
        // without a network gives none, and the commands start with the building.
        if (city.network)
            for (editor::TerrainEdit& edit : editor::terrain_preparation(*city.network, row, reference_cell))
                choice.commands.emplace_back(std::move(edit));
        // A building placed on a slope is previewed at level 5; for the rest no level is given.
        const bool slope = row.placement == static_cast<std::uint8_t>(sim::city::BuildingKind::slope);
        for (editor::Command& command : preview_commands(choice.entry, slope ? std::optional(5) : std::nullopt))
            choice.commands.push_back(std::move(command));
        own.choices.push_back(std::move(choice));
    }
    // Runs after the loop because it has to see the finished labels of the whole group.
    number_namesakes(own.choices);

    ChoiceGroup& towers = groups[1];
    towers.title = pick_text({"Stadtgebäude (Hochhäuser)", "Town buildings (high-rises)"}, lang);
    const editor::Strictness strictness =
        format_only ? editor::Strictness::format_only : editor::Strictness::game_rules;
    for (Choice& choice : high_rise_choices(lang, 3)) {
        // Under the game's rules the list ends at 159; 160, 161 and 167 are added for format-only
        // checking. 150 and 151 are left out in both cases.
        if (choice.value == 150 || choice.value == 151 || (!format_only && choice.value > 159)) continue;
        choice.entry.kind = editor::CatalogueKind::tower;
        choice.entry.tower_sprite = choice.value;
        // Three storeys unless the tower allows fewer: a maximum of 2 gives 2.
        choice.entry.storeys =
            std::min(3, editor::tower_storeys(city, static_cast<std::uint8_t>(choice.value), strictness).max);
        // The value still held the sprite until here, so the entry had to take it first.
        choice.value = static_cast<std::int32_t>(towers.choices.size());
        // Replaces the commands from high_rise_choices, which were made for 3 storeys, with ones
        // that follow the entry's own limit.
        choice.commands = preview_commands(choice.entry);
        towers.choices.push_back(std::move(choice));
    }

    ChoiceGroup& factories = groups[2];
    factories.title = pick_text({"Fabriken", "Factories"}, lang);
    for (const bool large : {false, true}) {
        editor::CatalogueItem item;
        item.kind = editor::CatalogueKind::factory;
        item.large = large;
        factories.choices.push_back(catalogue_choice(
            large ? 1 : 0,
            pick_text(large ? TextPair{"Große Fabrik", "Large factory"} : TextPair{"Kleine Fabrik", "Small factory"},
                      lang),
            large ? "0x3B" : "0x38", item, true));
    }

    ChoiceGroup& piles = groups[3];
    piles.title = pick_text({"Materialhaufen", "Material piles"}, lang);
    // The value is the number of units and starts at 1, so it is one more than the position. The
    // detail runs from 0xFB for one unit to 0xFE for four.
    for (int units = 1; units <= 4; ++units) {
        editor::CatalogueItem item;
        item.kind = editor::CatalogueKind::material_pile;
        item.units = units;
        Choice pile = catalogue_choice(units,
                                       de ? fmt::format("Materialhaufen, {} Einheiten", units)
                                          : fmt::format("Material pile, {} units", units),
                                       hex_detail(250 + units), item, true);
        // A pile lies only on the player's own land, and the blank map is open land: buy the cell first.
        const auto own_land = ground_choice(static_cast<std::uint8_t>(editor::Surface::own_land), 3, lang).commands;
        // Inserted at the front, because the land has to belong to the player before the pile is
        // set down.
        pile.commands.insert(pile.commands.begin(), own_land.begin(), own_land.end());
        piles.choices.push_back(std::move(pile));
    }

    // A subsidiary entry is not placed on a cell, so it has no picture to build.
    ChoiceGroup& entries = groups[4];
    entries.title = pick_text({"Filialeinträge", "Subsidiary entries"}, lang);
    // Gives 21 additions with the values 0 to 20, then 21 removals with 100 to 120. The offset
    // keeps the two apart: category 5 is 5 to add and 105 to remove.
    for (const bool remove : {false, true})
        for (int category = 0; category <= 20; ++category) {
            editor::CatalogueItem item;
            item.kind = remove ? editor::CatalogueKind::remove_subsidiary : editor::CatalogueKind::add_subsidiary;
            item.category = category;
            entries.choices.push_back(catalogue_choice(
                (remove ? 100 : 0) + category,
                fmt::format("{}: {}",
                            pick_text(remove ? TextPair{"Entfernen", "Remove"} : TextPair{"Hinzufügen", "Add"}, lang),
                            category_text(category, lang)),
                fmt::format("{} {}", de ? "Kategorie" : "category", category), item, false));
        }
    return groups;
}

// Turns a value into the position of its first match. -1 means not found, which the picture lists
// take as nothing marked.
int index_of_value(const std::vector<Choice>& choices, std::int32_t value) {
    const auto it = std::ranges::find(choices, value, &Choice::value);
    return it == choices.end() ? -1 : static_cast<int>(it - choices.begin());
}

// Blanks the technical line for simple mode. Order, values and commands stay, so an index picked
// from the list still fits.
void clear_details(std::vector<Choice>& choices) {
    for (Choice& choice : choices)
        choice.detail.clear();
}

} // namespace vlm::editor_ui
