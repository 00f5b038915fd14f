#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;
class ThumbnailCache;

/// The line a Super Project click would set: its cells, those where it is blocked and the further
/// cells its plan marks (buildings it would buy out).
struct SuperProjectPreview {
    std::int32_t level = -1;      ///< the line's level, -1 when it fits at none
    std::int32_t draw_level = -1; ///< the level the map view draws the cells at
    std::vector<render::Point> line;
    std::vector<render::Point> blocked;
    std::vector<render::Point> further;
};

/// Sets one of the map's two Super Projects (0 high-speed rail, 1 maglev) on the line through a
/// clicked cell, with a build stage, or removes it.
struct SuperProjectTool {
    std::int32_t project = 1;
    std::int32_t direction = 1; ///< 0 towards the lower left (direction 3), 1 the lower right (5)
    std::int32_t stage = 1;     ///< 0 planned, 1 building, 2 finished
    std::int32_t built = 5;     ///< cells already built at stage 1 (0..256)

    /// Draws the settings and the project's state on the map; the removal when its button was
    /// pressed. Without a document only the settings.
    std::optional<editor::Command> ui_panel(Lang lang, const editor::Document* document, bool expert,
                                            ThumbnailCache* cache);
    /// The commands of a click on the cell: the removal with `clear`; else clearing a project
    /// already set, then setting it on the line through the cell. Empty when no line passes there.
    std::vector<editor::Command> commands_at(const editor::Document& document, render::Point cell, bool clear) const;
    SuperProjectPreview preview(const editor::Document& document, render::Point cell) const;

private:
    /// The panel's reach of `project` on the map of `document`: kept for the map it was found on, as
    /// it takes a trial removal of the project's line.
    const sim::transport::BuildSteps& reach(const editor::Document& document);
    std::string reach_hash_;
    std::int32_t reach_project_ = -1;
    sim::transport::BuildSteps reach_;
};

} // namespace vlm::editor_ui
