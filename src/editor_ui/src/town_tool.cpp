/*
 * Keeps the town tool's settings and turns them into a SetTower command, a packed state byte and a
 * panel. Mode 0 places a high-rise, while modes 1 and 2 paint a surface with the brush. Heights
 * are stored counting from zero and shown one higher. refresh() fits them to the city and sets the
 * range that the sliders use, so it belongs before the panel and before a command is built.
 * tower_preview() draws the tower on a made-up map and learns from the renderer's trace which
 * sprites landed in its cell.
 */
#include <vlm/editor_ui/town_tool.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/editor/super_project.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/picture_list.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/world/map_data.hpp>

#include "dialog_parts.hpp"
#include "panel_text.hpp"

namespace vlm::editor_ui {

using detail::tr;

// An empty result means high-rise mode. The shell uses it as the test between brush and tower.
std::optional<editor::Surface> TownTool::surface() const {
    if (mode == 1) return editor::Surface::houses;
    if (mode == 2) return editor::Surface::apartment_blocks;
    return std::nullopt;
}

// One number carries two meanings: 1 and 2 pick a surface mode, and anything else is a tower's
// sprite. A surface leaves sprite alone, so the returned category is then that of the tower chosen
// before.
std::int32_t TownTool::choose(std::int32_t value) {
    if (value == 1 || value == 2) {
        mode = value;
    } else {
        mode = 0;
        sprite = value;
    }
    const std::int32_t category = editor::tower_category(static_cast<std::uint8_t>(sprite));
    // Only a tower with a subsidiary category can belong to the player's company.
    if (category < 0) protect = false;
    return category;
}

// Only built and target are taken back from the fitted command; its cell is ignored. Call this
// again after a change of sprite, city or strictness, as the stored range does not follow by
// itself.
void TownTool::refresh(const sim::city::City& city, editor::Strictness strictness) {
    const editor::SetTower fitted = editor::clamp_tower(city, tower_command({0, 0}), strictness);
    built = fitted.built;
    target = fitted.target;
    const editor::TowerStoreys range = editor::tower_storeys(city, static_cast<std::uint8_t>(sprite), strictness);
    min_storeys = range.min;
    max_storeys = range.max;
    fixed = range.fixed;
}

editor::SetTower TownTool::tower_command(render::Point cell) const {
    return editor::SetTower{.x = cell.x,
                            .y = cell.y,
                            .sprite = sprite,
                            .built = built,
                            .target = target,
                            .growing = growing ? 1 : 0,
                            .protect = protect ? 1 : 0};
}

// Bit 7 is growing, bits 4 to 6 are target, bit 3 is protect and bits 0 to 2 are built. Growing
// with target 5, protected, with built 2 gives 128 + 80 + 8 + 2 = 218, or 0xDA. The masks keep a
// height from spilling into the flags.
std::uint8_t TownTool::building_state() const {
    return static_cast<std::uint8_t>((growing ? 128 : 0) + (target & 7) * 16 + (protect ? 8 : 0) + (built & 7));
}

void TownTool::ui_panel(Lang lang, const std::vector<TowerPreviewItem>& preview, ThumbnailCache* cache, bool expert) {
    detail::wrapped_text(tr(lang, "Was die Stadt baut", "What the town builds"));
    std::vector<Choice> choices = town_choices(lang, expert, target + 1);
    if (!expert) clear_details(choices);
    // The list mixes modes and sprites in one set of values, the way choose() reads them, so the
    // current entry is looked up by mode first.
    const int current = index_of_value(choices, mode != 0 ? mode : sprite);
    if (const int picked = picture_list("towers", choices, current, cache); picked >= 0)
        choose(choices[static_cast<std::size_t>(picked)].value);
    if (mode != 0) {
        ImGui::TextWrapped("%s", tr(lang,
                                    "Linke Taste malt mit dem Pinsel auf ebenem Land (eine Siedlung), rechte Taste "
                                    "macht daraus wieder freies Land.",
                                    "Left button paints with the brush on flat land (a settlement), right button "
                                    "turns it back into open land."));
        return;
    }
    if (fixed) {
        detail::wrapped_text(fmt::format(
            fmt::runtime(tr(lang, "Feste Höhe des Wahrzeichens: {} Stockwerke", "Fixed landmark height: {} storeys")),
            max_storeys));
    } else {
        // The slider counts storeys from 1: built = 4 shows as 5.
        int now = built + 1;
        if (detail::labelled_slider(expert ? tr(lang, "Stockwerke gebaut", "Storeys built")
                                           : tr(lang, "Stockwerke jetzt", "Storeys now"),
                                    &now, 1, max_storeys, "%d")) {
            built = now - 1;
            // Keeps built <= target by raising the goal. With built and target both 3, moving this
            // slider to 6 makes both 5. The slider below keeps the same rule from the other side
            // by lowering built.
            target = std::max(target, built);
        }
        // Read only now, so that a target raised by the first slider shows in the same frame.
        int goal = target + 1;
        if (detail::labelled_slider(expert ? tr(lang, "Stockwerke Ziel", "Storeys target")
                                           : tr(lang, "Wächst bis (Stockwerke)", "Grows up to (storeys)"),
                                    &goal, min_storeys, max_storeys, "%d")) {
            target = goal - 1;
            built = std::min(built, target);
        }
    }
    detail::labelled_checkbox(
        expert ? tr(lang, "Wächst (Bit 7)", "Growing (bit 7)") : tr(lang, "Wächst weiter", "Keeps growing"), &growing);
    // The same test with which choose() clears protect: a tower without a subsidiary category can
    // neither keep the mark nor get it here.
    ImGui::BeginDisabled(editor::tower_category(static_cast<std::uint8_t>(sprite)) < 0);
    detail::labelled_checkbox(expert ? tr(lang, "Geschützt, im Besitz (Bit 3)", "Protected, owned (bit 3)")
                                     : tr(lang, "Gehört der Spielerfirma", "Owned by the player's company"),
                              &protect);
    ImGui::EndDisabled();
    if (expert) {
        ImGui::Text("MA 0x%02X", building_state());
        ImGui::Separator();
        detail::wrapped_text(tr(lang, "Vorschau (Kartenansicht)", "Preview (map view)"));
        // Items come in drawing order, so going backwards lists the sprite drawn last first.
        for (auto it = preview.rbegin(); it != preview.rend(); ++it) {
            // Only the first line can be the roof, and only at level built + 4. With built = 2
            // that is level 6; at another level the line gets one of the other two names.
            const bool roof = it == preview.rbegin() && it->level == built + 4;
            const char* kind = roof               ? tr(lang, "Dach", "roof")
                               : it->sprite == 11 ? tr(lang, "Boden", "ground")
                                                  : tr(lang, "Stockwerk", "storey");
            ImGui::TextWrapped("L%d  0x%03X  %s", it->level, it->sprite, kind);
        }
        ImGui::Separator();
        ImGui::TextWrapped("%s", tr(lang,
                                    "Linke Taste setzt den Turm, rechte Taste entfernt ihn. Ein geschützter Turm "
                                    "bekommt seinen Eintrag in der Filialtabelle (Kategorie 12, 13, 18, 19), ein "
                                    "ungeschützter keinen. Die Sprites 0xA2 bis 0xA6 hat das Gebäude-Werkzeug.",
                                    "Left button places the tower, right button removes it. A protected tower gets "
                                    "its subsidiary table entry (category 12, 13, 18, 19), an unprotected one none. "
                                    "Sprites 0xA2 to 0xA6 belong to the building tool."));
    } else {
        ImGui::TextWrapped("%s", tr(lang, "Linke Taste setzt das Hochhaus auf ebenes Land, rechte Taste entfernt es.",
                                    "Left button places the high-rise on flat land, right button removes it."));
    }
}

// Moves the cell to row 46 while keeping x + y the same modulo 99. The second % makes negative
// sums positive: (10, 5) gives -31, then 68, so the cell is (68, 46). With the step below, the
// column is always 2 to 100.
render::Point tower_preview_cell(std::int32_t x, std::int32_t y) {
    std::int32_t c = ((x + y - 46) % 99 + 99) % 99;
    // Columns 0 and 1 lie left of the drawn view.
    if (c < 2) c += 99;
    return {c, 46};
}

// The picture itself is thrown away; what counts is the list of sprites traced for the one cell.
// Errors in drawing pass through to the caller, and ui_town_panel() catches them.
std::vector<TowerPreviewItem> tower_preview(render::MapRenderer& renderer, std::uint16_t sprite,
                                            std::uint8_t building_state, std::int32_t x, std::int32_t y) {
    const render::Point cell = tower_preview_cell(x, y);
    constexpr int size = 128;
    // Flat normal land at level 3 everywhere, every stack empty but the preview cell's type 1.
    world::MapFiles files = world::standard_map_files();
    std::ranges::fill(files.mh, std::uint8_t{12});
    std::ranges::fill(files.db, std::uint8_t{255});
    std::ranges::fill(files.dr, std::uint8_t{255});
    // Cells are stored row by row: (10, 46) is 46 * 128 + 10 = 5898.
    const auto at = static_cast<std::size_t>(cell.y * size + cell.x);
    files.mb[at] = 1;
    files.db[16 + 3] = static_cast<std::uint8_t>(sprite);
    files.ma[at] = building_state;
    const world::MapData map(std::move(files), "tower preview");

    render::Framebuffer8 picture(render::Size{640, 480});
    render::MapViewport viewport;
    // Relies on tower_preview_cell() never returning column 0 or 1, so that the view starts at
    // column 0 or later.
    viewport.cell_x = cell.x - 2;
    viewport.cell_y = 0;
    viewport.origin = {32, 16};
    viewport.screen = {32, 16, 448, 432};
    viewport.level = 15;
    viewport.zoom = 1;
    viewport.rotated = false;
    std::vector<render::TraceRecord> records;
    // The renderer outlives this call, but its trace pointer aims at a local vector. The guard
    // resets it even when draw() throws. It is declared after records and so runs before the
    // vector is destroyed.
    struct TraceGuard {
        render::MapRenderer& renderer;
        ~TraceGuard() { renderer.trace = nullptr; }
    } guard{renderer};
    renderer.trace = &records;
    renderer.draw(picture, map, viewport, render::MapViewState{.code_base = 4});
    std::vector<TowerPreviewItem> items;
    // Neighbouring cells are traced as well, so both coordinates are compared. The trace order is
    // kept, because the panel takes the last item for a possible roof.
    for (const render::TraceRecord& r : records)
        if (r.kind == render::TraceKind::sprite && r.cell_x == cell.x && r.cell_y == cell.y)
            items.push_back({r.level, r.sprite});
    return items;
}

} // namespace vlm::editor_ui
