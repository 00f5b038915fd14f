/*
 * Holds the choices behind the building and ground pickers and draws both with ImGui. A click in a
 * picture list comes back as an index, which is checked against the choice list, turned into a
 * stored item or ground kind, and read again on the next draw to mark the current picture. The
 * ground brush and the raw stack share one switch, raw_stack: taking a stack sets it, choosing a
 * ground kind clears it. Choice lists are rebuilt on every draw, so an index means something only
 * against a list built from the same inputs.
 */
#include <vlm/editor_ui/catalogue_panel.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/super_project.hpp>
#include <vlm/editor_ui/picture_list.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/sim/city/building_catalogue.hpp>

namespace vlm::editor_ui {

namespace {

// German is the fallback: a Lang value other than en gets the first text.
const char* lang_text(Lang lang, const char* de, const char* en) {
    return lang == Lang::en ? en : de;
}

} // namespace

// 0xFF is the byte for an empty level, so the custom stack starts with no sprite on any level
// rather than with sprite 0 on all sixteen.
CataloguePanel::CataloguePanel() {
    stack_item.stack.fill(0xFF);
    building_item.kind = editor::CatalogueKind::building;
}

// Stores the clicked choice as the item to build. A group or index outside the lists gives false
// and leaves the former choice as it was.
bool CataloguePanel::pick_building(const std::vector<ChoiceGroup>& groups, int group, int index) {
    if (group < 0 || index < 0 || static_cast<std::size_t>(group) >= groups.size()) return false;
    const std::vector<Choice>& choices = groups[static_cast<std::size_t>(group)].choices;
    if (static_cast<std::size_t>(index) >= choices.size()) return false;
    const Choice& choice = choices[static_cast<std::size_t>(index)];
    // Read before the next line overwrites building_item, because the entry brings its own
    // storeys. With the setting at 2, a tower entry asking for 3 gives 3; with the setting at 5 it
    // stays 5. For other kinds the setting is carried over unchanged.
    const int storeys = building_item.storeys;
    building_item = choice.entry;
    // A high-rise keeps the storeys setting unless it needs more.
    building_item.storeys =
        choice.entry.kind == editor::CatalogueKind::tower ? std::max(storeys, choice.entry.storeys) : storeys;
    building_group = group;
    building_index = index;
    VLM_LOG("editor.ui", debug, "building picker: {} ({})", choice.label, choice.detail);
    return true;
}

// Builds the list the panel shows again, in the same order, so the clicked index finds the same
// choice. A growth stage implies forest, hence kind 2 for the stage list; a ground kind keeps the
// stage already set.
bool CataloguePanel::pick_ground(int index, bool stage_list, Lang lang) {
    const std::vector<Choice> choices = stage_list ? forest_stage_choices(lang) : ground_choices(lang, stage);
    if (index < 0 || static_cast<std::size_t>(index) >= choices.size()) return false;
    const std::int32_t v = choices[static_cast<std::size_t>(index)].value;
    if (stage_list)
        set_ground(2, v);
    else
        set_ground(v, stage);
    VLM_LOG("editor.ui", debug, "ground {}: {} (stage {})", stage_list ? "stage" : "type",
            editor::surface_name(static_cast<editor::Surface>(ground)), stage);
    return true;
}

// A bare folder takes the same path as a listed map, so both get the same error handling.
bool CataloguePanel::load_source(const std::filesystem::path& folder) {
    return load_source(KnownMap{{}, folder, {}, nullptr});
}

// Reads another map's catalogue for the stack browser. If the reader throws, the rows are emptied,
// the message is kept for display, and source and row stay as they were.
bool CataloguePanel::load_source(const KnownMap& map) {
    source_error.clear();
    try {
        save::IoReport report;
        // A mod's map is read from its files held in memory: its folder only names it.
        source_rows = map.files ? editor::read_catalogue(*map.files, log::path_text(map.folder), report)
                                : editor::read_catalogue(map.folder, report);
        // Problems in the report do not fail the load: the rows that were read stay usable and the
        // summary is shown above them.
        if (report.failed || !report.problems.empty()) source_error = report.summary();
    } catch (const std::exception& e) {
        source_rows.clear();
        source_error = e.what();
        VLM_LOG("editor.ui", warn, "catalogue source {}: {}", log::path_text(map.folder),
                log::printable(e.what(), 4096));
        return false;
    }
    // Reached only after a read that did not throw. The chosen row is dropped because row numbers
    // count within one catalogue.
    source = 1;
    row = -1;
    return true;
}

// Makes a raw stack the thing to paint. The row is kept just to mark the list entry; -1 stands for
// a stack without one.
void CataloguePanel::use_stack(const editor::Stack& stack, int stack_row) {
    stack_item.kind = editor::CatalogueKind::stack;
    stack_item.stack = stack;
    row = stack_row;
    raw_stack = true;
}

// Picks up the stack under the pointer and opens it as the custom stack (source 2). Cells off the
// map are ignored, so the earlier choice survives.
void CataloguePanel::take_stack(const editor::Document& document, int x, int y) {
    if (!sim::transport::MapLayers::on_map(x, y)) return;
    use_stack(editor::stack_at(document.network().layers, x, y), -1);
    source = 2;
}

// Ends raw painting, since the ground kind and the raw stack exclude each other. The stage is held
// to 0..3, so 5 becomes 3.
void CataloguePanel::set_ground(int kind, int new_stage) {
    ground = static_cast<std::uint8_t>(kind);
    raw_stack = false;
    stage = std::clamp(new_stage, 0, 3);
}

void CataloguePanel::ui_buildings(const editor::Document& document, Lang lang, editor::Strictness strictness,
                                  ThumbnailCache* thumbnails, bool expert) {
    const sim::city::City& city = document.city();
    std::vector<ChoiceGroup> groups = building_choice_groups(city, strictness == editor::Strictness::format_only, lang);
    if (!expert)
        for (ChoiceGroup& group : groups)
            clear_details(group.choices);
    if (groups.empty() || groups[0].choices.empty())
        ImGui::TextDisabled("%s", lang_text(lang, "Keine Gebäudetabellen geladen", "No building tables loaded"));
    const char* storeys_label = lang_text(lang, "Stockwerke", "Storeys");
    switch (building_item.kind) {
    case editor::CatalogueKind::building:
        // The storeys setting outlives a change of building, so it is clamped before the slider is
        // drawn. A height limit outside 1..8 counts as 8: a limit of 5 gives 1..5, a limit of 0
        // gives 1..8.
        if (building_item.building.tool == 18) {
            const int limit = sim::city::tower_height_limit(city, building_item.building.sprite);
            const int max = limit >= 1 && limit <= 8 ? limit : 8;
            building_item.storeys = std::clamp(building_item.storeys, 1, max);
            ImGui::SliderInt(storeys_label, &building_item.storeys, 1, max, "%d");
        }
        break;
    case editor::CatalogueKind::add_subsidiary:
    case editor::CatalogueKind::remove_subsidiary:
        ImGui::Text("%s: %u / 512", lang_text(lang, "Einträge", "Entries"), city.state.subsidiaries.count_all());
        break;
    case editor::CatalogueKind::tower: {
        // The range depends on the sprite and the strictness, so a value that fitted on the last
        // draw may need clamping again.
        const editor::TowerStoreys range =
            editor::tower_storeys(city, static_cast<std::uint8_t>(building_item.tower_sprite), strictness);
        building_item.storeys = std::clamp(building_item.storeys, range.min, range.max);
        ImGui::SliderInt(storeys_label, &building_item.storeys, range.min, range.max, "%d");
        break;
    }
    default:
        break;
    }
    ImGui::TextWrapped("%s", lang_text(lang,
                                       "Linksklick setzt die Auswahl mit ihrer echten Grundfläche auf den Boden unter "
                                       "dem Zeiger (Pinselgröße und Arbeitsebene gelten nicht); Rechtsklick reißt ab.",
                                       "Left click places the choice at the pointer with its real footprint on the "
                                       "ground (brush size and working level do not apply); right click demolishes."));
    // Groups are told apart by their position in building_choice_groups; a change of order there
    // must be followed here. Simple mode keeps 0 (player buildings) and 3 (material piles).
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Town high-rises, factories and subsidiary entries are for experts.
        if (!expert && (i == 1 || i == 2 || i == 4)) continue;
        // ImGui takes the identity from the part after ###, so a header stays open when the
        // language changes its title.
        const std::string header = fmt::format("{}###grp{}", groups[i].title, i);
        if (!ImGui::CollapsingHeader(header.c_str(), i == 0 ? ImGuiTreeNodeFlags_DefaultOpen : 0)) continue;
        // The remembered index belongs to one group; the other lists get -1 and mark nothing.
        const int current = building_group == static_cast<int>(i) ? building_index : -1;
        const int picked = picture_list(fmt::format("g{}", i), groups[i].choices, current, thumbnails);
        if (picked >= 0) pick_building(groups, static_cast<int>(i), picked);
    }
}

void CataloguePanel::ui_ground(const editor::Document& document, Lang lang, ThumbnailCache* thumbnails, bool expert) {
    std::vector<Choice> kinds = ground_choices(lang, stage);
    std::vector<Choice> stages = forest_stage_choices(lang);
    if (!expert) {
        clear_details(kinds);
        clear_details(stages);
    }
    const bool raw = expert && raw_stack;
    // The list wants a position, not a kind. A ground that is not among the four kinds offered
    // gives -1, as does raw painting.
    const int picked = picture_list("ground", kinds, raw ? -1 : index_of_value(kinds, ground), thumbnails);
    if (picked >= 0) pick_ground(picked, false, lang);
    // A forest picked just above already shows its stages in this draw, unless raw painting was on
    // when the draw began. A stage's value equals its position, so it can be passed as the index
    // directly.
    if (ground == 2 && !raw) {
        ImGui::TextUnformatted(lang_text(lang, "Wachstumsstufe", "Growth stage"));
        const int stage_pick = picture_list("stages", stages, stage, thumbnails);
        if (stage_pick >= 0) pick_ground(stage_pick, true, lang);
    }
    if (raw)
        ImGui::TextColored(ImVec4(1.0F, 0.8F, 0.3F, 1.0F), "%s",
                           lang_text(lang, "Malt den im Katalog gewählten Rohstapel.",
                                     "Painting the raw stack chosen in the Catalogue panel."));
    ImGui::TextWrapped("%s", lang_text(lang,
                                       "Linke Taste malt auf ebenem Land (der Stapel folgt der Höhe der Zelle); rechte "
                                       "Taste übernimmt die Bodenart unter dem Zeiger.",
                                       "Left button paints on flat land (the stack follows the cell's height); right "
                                       "button takes the ground type under the pointer."));
    const auto [used, track] = editor::catalogue_usage(document.network().layers);
    (void)track;
    // Nine tenths of 511 in whole numbers: 459 cells give 4590 and no bar, 460 give 4600 and the
    // bar appears. Experts see it at any fill, and an unlimited catalogue has no bar.
    if (!document.network().layers.unlimited && (expert || used * 10 >= 4599)) {
        const std::string overlay = fmt::format("{} {} {} 511 {}", lang_text(lang, "Kartenspeicher", "Map memory"),
                                                used, lang_text(lang, "von", "of"), lang_text(lang, "belegt", "used"));
        ImGui::ProgressBar(std::min(static_cast<float>(used) / 511.0F, 1.0F), ImVec2(-1, 0), overlay.c_str());
    }
}

} // namespace vlm::editor_ui
