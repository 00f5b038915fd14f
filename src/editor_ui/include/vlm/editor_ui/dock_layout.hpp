#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include <vlm/app/ui_scale.hpp>

namespace vlm::editor_ui {

/// A rectangle in GUI points.
struct DockRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const DockRect&) const = default;
};

/// The five docked windows, by their ids.
enum class DockPanel : std::uint8_t { tools = 0, inspector = 1, catalogue = 2, validation = 3, history = 4 };
inline constexpr std::size_t dock_panel_count = 5;
/// "tools", "inspector", "catalogue", "validation", "history".
std::string_view dock_panel_id(DockPanel panel);

/// Where each panel and the map go in a work area.
struct DockSplit {
    DockRect panels[dock_panel_count];
    DockRect central;
    const DockRect& operator[](DockPanel p) const { return panels[static_cast<std::size_t>(p)]; }
};

/// Splits the work area: tools on the left (a of the width); of the rest a full-height right column
/// (b of it) with the catalogue in its lower 45 % and the inspector above; of the middle a bottom row
/// (c of the height) with history in its right 40 % and validation to the left; the map in what
/// remains. Every split takes floor(f * extent + 0.5) points. The history is widened to
/// `need.history` points (the room its rows need) where the validation keeps `need.validation`
/// points and at least 0.4 of the row.
struct DockNeeds {
    float history = 0, validation = 0;
};
DockSplit tiled_dock_split(const DockRect& work, const app::DockProportions& f, const DockNeeds& need = {});

/// How the editor's windows are arranged: built anew when asked, then each window placed.
class DockLayout {
public:
    virtual ~DockLayout() = default;
    /// Lays the panels out over the work area; `simple` leaves the catalogue's place empty; `need`
    /// widens the history (see `tiled_dock_split`).
    virtual void build(const DockRect& work, const app::DockProportions& f, bool simple, const DockNeeds& need) = 0;
    /// Before the window of this panel begins: puts it in its place on the frames after a build.
    virtual void place(DockPanel panel) = 0;
    /// The map's rectangle.
    virtual DockRect central() const = 0;
    /// Where a panel was put by the last build.
    virtual DockRect rect(DockPanel panel) const = 0;
    /// Once a frame before the windows: draws what holds them, when anything does.
    virtual void begin_frame() {}
    /// Once a frame after the windows.
    virtual void end_frame() {}
    /// The GUI dropped the layout (its own settings were reset): it must be built again.
    virtual bool lost() const { return false; }
};

/// The GUI library's docking when it has it, else `TiledDockLayout`.
std::unique_ptr<DockLayout> make_dock_layout();

/// Panels side by side without overlap (Dear ImGui without docking): each window's position and
/// size are set on the frame after a build and left to the user otherwise.
class TiledDockLayout final : public DockLayout {
public:
    void build(const DockRect& work, const app::DockProportions& f, bool simple, const DockNeeds& need) override;
    void place(DockPanel panel) override;
    DockRect central() const override { return split_.central; }
    DockRect rect(DockPanel panel) const override { return split_[panel]; }
    /// The next frame keeps what the user did to the windows.
    void end_frame() override;

private:
    DockSplit split_;
    bool simple_ = false;
    bool fresh_ = false;
};

} // namespace vlm::editor_ui
