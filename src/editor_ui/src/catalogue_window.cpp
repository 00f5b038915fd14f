// The catalogue window: the unlimited switch, how full the map's catalogue is, and the stack
// browser that chooses the raw stack the ground tool paints.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/tool_commands.hpp>
#include <vlm/editor_ui/catalogue_panel.hpp>
#include <vlm/editor_ui/file_dialogs.hpp>
#include <vlm/editor_ui/shell.hpp>

namespace vlm::editor_ui {

namespace {

const char* lang_text(Lang lang, const char* de, const char* en) {
    return lang == Lang::en ? en : de;
}

/// The bar's fill turns this colour once the catalogue is about to be full.
const ImVec4 full_colour(0.85F, 0.25F, 0.20F, 1.0F);

// Draws one line that has a limit. The capacity is a divisor and must not be 0; ui_unlimited
// prints such lines as plain text instead. The colour push and pop hang on the same flag, which
// keeps ImGui's style stack balanced.
void usage_bar(const CatalogueUsageLine& line) {
    ImGui::TextUnformatted(line.label.c_str());
    if (line.warning) ImGui::PushStyleColor(ImGuiCol_PlotHistogram, full_colour);
    const std::string overlay = fmt::format("{} / {}", line.used, line.capacity);
    ImGui::ProgressBar(static_cast<float>(line.used) / static_cast<float>(line.capacity), ImVec2(-1, 0),
                       overlay.c_str());
    if (line.warning) ImGui::PopStyleColor();
}

} // namespace

// Gives the stack line, then the track line. Capacity 0 marks a line without limit. The warning
// starts one short of full, at 511 of 512 stacks or 1023 of 1024 tracks. Unlimited mode lifts the
// stack limit alone: 600 stacks then read as a plain count with the remake-only note, while tracks
// keep their bar.
std::vector<CatalogueUsageLine> catalogue_usage_lines(std::size_t stacks, std::size_t tracks, bool unlimited,
                                                      Lang lang) {
    std::vector<CatalogueUsageLine> lines;
    const char* db = lang_text(lang, "Zellstapel (DB)", "Cell stacks (DB)");
    if (unlimited)
        lines.push_back({fmt::format("{}: {}{}", db, stacks,
                                     stacks >= 512 ? lang_text(lang, "  (nur Remake)", "  (remake-only)") : ""),
                         stacks, 0, false});
    else
        lines.push_back({db, stacks, 512, stacks >= 511});
    lines.push_back({lang_text(lang, "Gleisstapel (DR)", "Track stacks (DR)"), tracks, 1024, tracks >= 1023});
    return lines;
}

// Builds the browser's text for a row, with the named placement hints of its sprites, each listed
// once however many levels share it.
std::string catalogue_row_label(const editor::CatalogueEntry& entry) {
    std::string rules;
    for (const std::uint8_t sprite : entry.stack) {
        const std::string_view name = editor::hint_name(editor::sprite_hint(sprite));
        if (name.empty()) continue;
        const std::string item = fmt::format(" [{}]", name);
        // The search includes the brackets, so a name that is part of a longer one is still added.
        if (rules.find(item) == std::string::npos) rules += item;
    }
    // Row 10 with 25 cells starts "00A  DC 25". The part after ### is the ImGui identity, which
    // stays the same when the cell count changes.
    return fmt::format("{:03X}  DC {:<5}  {}{}###row{}", entry.row, entry.cells, editor::stack_label(entry.stack),
                       rules, entry.row);
}

// Row numbers of another map or of a custom stack say nothing about this document, so source must
// be 0. Row -1 means no choice, and row 0 is left out too.
bool CataloguePanel::offers_find_cells() const {
    return source == 0 && row > 0;
}

// Checks the condition itself, so a call without a suitable row gives an empty list instead of a
// search.
std::vector<render::Point> CataloguePanel::find_cells(const editor::Document& document) const {
    std::vector<render::Point> cells;
    if (!offers_find_cells()) return cells;
    for (const editor::MapCell& cell : editor::cells_with_row(document.network().layers, row))
        cells.push_back({cell.x, cell.y});
    VLM_LOG("editor.ui", debug, "row {:#05x}: {} cells", row, cells.size());
    return cells;
}

// Values are clamped, not wrapped: stepping below 0 stays at 0 instead of becoming 0xFF, the empty
// level. A level outside the stack is ignored.
void CataloguePanel::set_level_byte(int level, int value) {
    if (level < 0 || level >= static_cast<int>(stack_item.stack.size())) return;
    stack_item.stack[static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Draws the window's content. The result has a value only in the frame the find button was
// pressed; an empty list inside it means the search ran and found nothing.
std::optional<std::vector<render::Point>>
CataloguePanel::ui_unlimited(const editor::Document& document, const std::vector<KnownMap>& known_maps, Lang lang) {
    std::optional<std::vector<render::Point>> found;
    const auto& layers = document.network().layers;
    const auto [stacks, tracks] = editor::catalogue_usage(layers);
    // ImGui flips this copy, not the map. The document is const here, so the wish is left in
    // unlimited_wanted and unlimited_request for ui_catalogue to carry out. The next draw reads
    // the map again, and the box shows what really holds.
    bool unlimited = layers.unlimited;
    if (ImGui::Checkbox(lang_text(lang, "Unbegrenzter Katalog (nur Remake)", "Unlimited catalogue (remake-only)"),
                        &unlimited)) {
        unlimited_wanted = unlimited;
        unlimited_request = true;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", lang_text(lang,
                                          "Mehr als 511 Zellstapel. Eine Karte, die mehr nutzt, wird in einem Format "
                                          "nur für das Remake gespeichert: das Original zeigt den Platz leer, DOSBox- "
                                          "und Paket-Export lehnen sie ab.",
                                          "More than 511 cell stacks. A map that uses more is saved in a remake-only "
                                          "format: the original lists it as an empty slot, DOSBox and package exports "
                                          "refuse it."));
    for (const CatalogueUsageLine& line : catalogue_usage_lines(stacks, tracks, layers.unlimited, lang)) {
        if (line.capacity == 0)
            ImGui::TextUnformatted(line.label.c_str());
        else
            usage_bar(line);
    }
    if (ImGui::BeginTabBar("catalogue_tabs")) {
        if (ImGui::BeginTabItem(lang_text(lang, "Boden", "Ground"))) {
            ui_stacks(document, known_maps, lang, found);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    return found;
}

// Draws the browser for one of three sources: 0 is this map, 1 a known map read by load_source, 2
// the custom stack. The custom source shows sixteen byte fields; the others show a list of rows.
void CataloguePanel::ui_stacks(const editor::Document& document, const std::vector<KnownMap>& known_maps, Lang lang,
                               std::optional<std::vector<render::Point>>& found) {
    const char* this_map = lang_text(lang, "Diese Karte", "This map");
    const char* custom = lang_text(lang, "Eigener Stapel", "Custom stack");
    // The index is tested on each draw because it is only a position in a list the caller passes
    // in; one that no longer fits is shown as "?".
    const bool known = source_index >= 0 && static_cast<std::size_t>(source_index) < known_maps.size();
    const std::string preview = source == 0   ? std::string(this_map)
                                : source == 2 ? std::string(custom)
                                : known ? known_map_label(known_maps[static_cast<std::size_t>(source_index)], lang)
                                        : std::string("?");
    if (ImGui::BeginCombo(lang_text(lang, "Quelle", "Source"), preview.c_str())) {
        if (ImGui::Selectable(this_map, source == 0)) {
            // A row number of the former source would mark an unrelated row here.
            source = 0;
            row = -1;
        }
        for (std::size_t i = 0; i < known_maps.size(); ++i) {
            const std::string label = fmt::format("{}###src{}", known_map_label(known_maps[i], lang), i);
            if (ImGui::Selectable(label.c_str(), source == 1 && source_index == static_cast<int>(i))) {
                // load_source switches source itself once the read succeeds. After a failure with
                // this map chosen, this map stays chosen and the error appears below.
                source_index = static_cast<std::int32_t>(i);
                load_source(known_maps[i]);
            }
        }
        if (ImGui::Selectable(custom, source == 2)) {
            source = 2;
            row = -1;
        }
        ImGui::EndCombo();
    }
    if (!source_error.empty()) ImGui::TextColored(ImVec4(0.9F, 0.4F, 0.3F, 1.0F), "%s", source_error.c_str());
    const char* stages[] = {"-", "0", "1", "2", "3"};
    // The list is shifted by one to make room for "-": stage -1 is item 0, stage 2 is item 3.
    int stage_item = std::clamp(stack_item.stage + 1, 0, 4);
    if (ImGui::Combo(lang_text(lang, "Wachstumsstufe (Wald)", "Forest growth stage"), &stage_item, stages, 5))
        stack_item.stage = stage_item - 1;

    if (source == 2) {
        ImGui::TextDisabled("%s",
                            lang_text(lang, "Sprite je Ebene (hex, FF = keins)", "Sprite per level (hex, FF = none)"));
        // Runs downwards so that the highest level stands on top, as in the stack itself.
        for (int level = 15; level >= 0; --level) {
            int value = stack_item.stack[static_cast<std::size_t>(level)];
            ImGui::SetNextItemWidth(90);
            if (ImGui::InputInt(fmt::format("L{}", level).c_str(), &value, 1, 16, ImGuiInputTextFlags_CharsHexadecimal))
                set_level_byte(level, value);
        }
        return;
    }
    // This map's rows are made afresh on every draw because the document can change; the rows of
    // another map were stored by load_source.
    const std::vector<editor::CatalogueEntry> this_rows =
        source == 0 ? editor::catalogue_entries(document.network().layers) : std::vector<editor::CatalogueEntry>{};
    const std::vector<editor::CatalogueEntry>& rows = source == 0 ? this_rows : source_rows;
    if (offers_find_cells()) {
        if (ImGui::Button(lang_text(lang, "Zellen mit diesem Eintrag finden", "Find cells using entry")))
            found = find_cells(document);
        ImGui::SameLine();
    }
    // Leaves at once, as the rows below still belong to the former source. The child region is not
    // open yet, so no EndChild is owed.
    if (ImGui::Button(lang_text(lang, "Als eigenen Stapel bearbeiten", "Edit as custom"))) {
        // The stack last taken stays as the custom stack's starting point.
        source = 2;
        row = -1;
        return;
    }
    if (ImGui::BeginChild("stacks", ImVec2(0, 0))) {
        // Builds labels just for the rows in sight, which keeps a long catalogue cheap to draw.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const editor::CatalogueEntry& entry = rows[static_cast<std::size_t>(i)];
                // Both parts are compared: the number tells apart rows with equal stacks, and the
                // stack drops the mark when the row's content no longer matches what was taken.
                const bool selected = entry.row == row && entry.stack == stack_item.stack;
                if (ImGui::Selectable(catalogue_row_label(entry).c_str(), selected)) use_stack(entry.stack, entry.row);
            }
    }
    // Stands outside the condition because ImGui wants EndChild even when BeginChild returns
    // false.
    ImGui::EndChild();
}

// Draws the panel, then applies what it asked for: the unlimited switch goes through the document,
// found cells become map markers. Without a document the panel stays empty.
void EditorShell::ui_catalogue() {
    // In simple mode the catalogue is not there at all.
    if (!expert_) return;
    if (begin_panel(DockPanel::catalogue, shell_text(27, lang_)) && document_) {
        const auto found = catalogue_.ui_unlimited(*document_, resources_.known_maps, lang_);
        if (catalogue_.unlimited_request) {
            // Cleared before the attempt, so a refused change is tried once and not again on every
            // frame.
            catalogue_.unlimited_request = false;
            const editor::Result result = document_->set_unlimited_catalogue(catalogue_.unlimited_wanted);
            if (!result.ok())
                status_ = result.message;
            else
                set_status(catalogue_.unlimited_wanted ? 121 : 122, "");
            VLM_LOG("editor.ui", info, "unlimited catalogue {}: {}", catalogue_.unlimited_wanted ? "on" : "off",
                    result.ok() ? "done" : result.message);
        }
        // A search without hits also comes here: it removes the old markers and reports 0.
        if (found) {
            std::vector<Marker> markers;
            markers.reserve(found->size());
            for (const render::Point cell : *found)
                markers.push_back({cell, fmt::format("({}, {})", cell.x, cell.y)});
            set_markers(std::move(markers));
            set_status(123, fmt::format("{}", found->size()));
        }
    }
    ImGui::End();
}

} // namespace vlm::editor_ui
