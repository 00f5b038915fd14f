#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/transport_tool.hpp>

namespace vlm::editor_ui {

/// The state and logic behind the vehicle tool's map clicks: place the selected vehicle, reverse
/// or take off the one under the pointer, all with the game's player commands. Slots 50 and 51
/// belong to the Super Project tool and are never edited here.
class VehicleTool {
public:
    std::int32_t slot = 0;
    std::int32_t model = 18;
    std::int32_t cars = 3;
    std::uint8_t mode = 0;       ///< what a click that does not remove does: 0 place, 1 reverse
    std::int32_t name_slot = -1; ///< the slot whose name the name field holds
    std::string name;
    std::int32_t schedule_row = 0;
    std::int32_t departure_hour = 8;
    std::int32_t schedule_station = 0;

    /// The command of a click on the cell and level.
    ToolCommand click(const editor::Document& doc, render::Point cell, std::int32_t level,
                      const ClickIntent& intent) const;
    /// The hover preview, made again only when the hover, slot, mode or document changed.
    const ToolPreview& preview(const editor::Document& doc, render::Point cell, std::int32_t level, bool remove);
    /// One line of the slot list: kind and number, then the vehicle or "empty".
    static std::string slot_label(const sim::transport::Network& network, std::int32_t slot, Lang lang);
    /// A station's (or stop's) name for the schedule; its row number when it has none.
    static std::string stop_name(const sim::transport::RecordTable& table, std::uint64_t row);
    /// The tool's panel in the tools window: the slot list, buying, naming and selling, the
    /// schedule and the junction choices; a button that makes a command puts it into `out`.
    void ui_panel(std::optional<editor::Command>& out, Lang lang, const editor::Document* doc);
    std::uint64_t dry_runs() const { return cache_.dry_runs(); }

private:
    std::optional<editor::Command> ui_properties(Lang lang, const editor::Document& doc);
    std::optional<editor::Command> ui_schedule(Lang lang, const editor::Document& doc);
    std::optional<editor::Command> ui_junctions(Lang lang, const editor::Document& doc);
    PreviewCache cache_;
};

} // namespace vlm::editor_ui
