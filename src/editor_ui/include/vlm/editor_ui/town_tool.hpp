#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/command.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/sim/city/city.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;
class ThumbnailCache;

/// One sprite of a tower as the map renderer draws it, bottom to top.
struct TowerPreviewItem {
    std::int32_t level = 0;
    std::uint16_t sprite = 0;
    bool operator==(const TowerPreviewItem&) const = default;
};

/// What the town builds where the user clicks: small houses or apartment blocks painted with the
/// brush, or one high-rise per click with its storeys and flags.
struct TownTool {
    std::int32_t mode = 0; ///< 0 high-rises, 1 small houses, 2 apartment blocks
    std::int32_t sprite = 152;
    std::int32_t built = 0;  ///< storeys built, counted from 0
    std::int32_t target = 3; ///< storeys it grows to, counted from 0
    bool growing = true;
    bool protect = false; ///< owned by the player's company (with a subsidiary entry)
    std::int32_t min_storeys = 1;
    std::int32_t max_storeys = 8;
    bool fixed = false; ///< a landmark of fixed height

    /// Houses for mode 1, apartment blocks for mode 2, none while placing high-rises.
    std::optional<editor::Surface> surface() const;
    /// Takes a choice of the panel's list: 1 and 2 paint, any other value is the high-rise's
    /// sprite. Gives the sprite's subsidiary category (negative: none, and protect is cleared).
    std::int32_t choose(std::int32_t value);
    /// Fits the storeys into what the sprite allows under the city's limits and the strictness.
    void refresh(const sim::city::City& city, editor::Strictness strictness);
    editor::SetTower tower_command(render::Point cell) const;
    /// The MA byte the tower gets: growing bit 7, target bits 4..6, protect bit 3, built bits 0..2.
    std::uint8_t building_state() const;
    /// The choice list, the storeys and flags, the preview (expert mode) and the help text.
    void ui_panel(Lang lang, const std::vector<TowerPreviewItem>& preview, ThumbnailCache* cache, bool expert);
};

/// The cell of the scratch map a tower at (x, y) is drawn on: row 46, in a column with the same
/// x + y modulo 99, so the renderer picks the same picture variants.
render::Point tower_preview_cell(std::int32_t x, std::int32_t y);
/// The sprites the renderer draws for the tower standing alone on flat land. The renderer's trace
/// is set only during the call, also when drawing throws.
std::vector<TowerPreviewItem> tower_preview(render::MapRenderer& renderer, std::uint16_t sprite,
                                            std::uint8_t building_state, std::int32_t x, std::int32_t y);

} // namespace vlm::editor_ui
