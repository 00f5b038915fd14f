/*
 * Turns a click on the map into an editor command or a reason why there is none, and builds the
 * hover preview and the text for a vehicle slot. A click only returns its command and changes
 * nothing itself. The preview asks the click code for the same command and dry-runs it, so the two
 * cannot disagree about what a click would do.
 */
#include <vlm/editor_ui/vehicle_tool.hpp>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include <vlm/editor/vehicle.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/formats/game_text.hpp>

namespace vlm::editor_ui {

namespace {

// The sign test comes before the cast, which would turn -1 into a huge index. Model 0 marks an
// empty slot.
bool in_use(const sim::transport::Network& net, std::int32_t slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < net.vehicles.size() &&
           net.vehicles[static_cast<std::size_t>(slot)].model != 0;
}

} // namespace

ToolCommand VehicleTool::click(const editor::Document& doc, render::Point cell, std::int32_t level,
                               const ClickIntent& intent) const {
    const sim::transport::Network& net = doc.network();
    const editor::MapCell at{cell.x, cell.y};
    ToolCommand out;
    // Removal is tested before the mode, so it works the same in each mode.
    if (intent.remove) {
        if (auto remove = editor::remove_command(net, at, level)) {
            out.command = editor::SimCommand{*remove};
            out.label = "remove vehicle";
        }
    } else if (mode == 0) {
        if (editor::is_editable_slot(slot)) {
            out.command = editor::SimCommand{editor::place_command(slot, at, level)};
            out.label = "place vehicle";
        } else {
            out.reason = fmt::format("slot {}: the editor places slots 0..49 / 52..61 (50/51: Super Project)", slot);
        }
        // Returning here keeps the slot message, which the "no vehicle" text below would otherwise
        // replace.
        return out;
    } else if (mode == 1) {
        // Reversing acts on the vehicle found at the cell, not on the tool's selected slot.
        if (auto found = editor::editable_slot_at(net, at, level)) {
            out.command = editor::SimCommand{sim::cmd::VehicleReverse{.slot = *found}};
            out.label = "reverse vehicle";
        }
    } else {
        // Other modes give neither a command nor a reason.
        return out;
    }
    if (!out.command)
        out.reason = fmt::format("({}, {}) L{}: no vehicle of slots 0..49 / 52..61 there", cell.x, cell.y, level);
    return out;
}

const ToolPreview& VehicleTool::preview(const editor::Document& doc, render::Point cell, std::int32_t level,
                                        bool remove) {
    // The key holds what the click reads besides the document. A new input to the click must be
    // added here, or a stale preview would be shown.
    std::string key = fmt::format("{} {} {} {} | {} {}", cell.x, cell.y, level, remove, slot, mode);
    if (cache_.unchanged(doc, std::move(key))) return cache_.preview;
    ToolPreview& out = cache_.preview;
    const ToolCommand made = click(doc, cell, level, ClickIntent{.remove = remove});
    out.cells.push_back(cell);
    const sim::transport::Network& net = doc.network();
    if (editor::is_editable_slot(slot) && in_use(net, slot)) {
        const sim::transport::Vehicle& v = net.vehicles[static_cast<std::size_t>(slot)];
        if (v.flags & 1)
            for (int k = 0; k < v.car_cells(); ++k) {
                const sim::transport::Car& car = v.cars[static_cast<std::size_t>(k)];
                out.cells.push_back({car.x, car.y});
            }
    }
    // The cells the command changes are not shown: the vehicle's own cars say where it stands.
    if (made.command)
        cache_.dry_run(doc, *made.command);
    else
        out.text = made.reason;
    return out;
}

std::string VehicleTool::slot_label(const sim::transport::Network& network, std::int32_t slot, Lang lang) {
    const bool de = lang == Lang::de;
    const bool bus = editor::is_bus_slot(slot);
    const bool project = slot == 50 || slot == 51;
    // Bus numbers run on across the project slots: 49 gives 20 and 52 gives 21. Slot 0 as a train
    // gives 01, and slot 50 gives SP1.
    const std::string number = project ? fmt::format("SP{}", slot - 49)
                                       : fmt::format("{:02}", bus ? (slot >= 52 ? slot - 31 : slot - 29) : slot + 1);
    std::string line = fmt::format("{} {}: ", bus ? "Bus" : (de ? "Zug" : "Train"), number);
    // This also catches slots out of range, so the index below is valid.
    if (!in_use(network, slot)) return line + (de ? "leer" : "empty");
    const sim::transport::Vehicle& v = network.vehicles[static_cast<std::size_t>(slot)];
    // A name without a zero byte is taken at its full length.
    const auto end = std::ranges::find(v.name, std::uint8_t{0});
    const std::string raw(v.name.begin(), end);
    line += fmt::format("{} ({} {}, {} {})", formats::game_text_to_utf8(raw), de ? "Modell" : "Model", v.model,
                        v.car_count, de ? "Wagen" : "Cars");
    if (v.flags & 1) line += fmt::format(", {}", de ? "auf der Karte" : "on the map");
    if (project) line += fmt::format(" [{}]", de ? "Super-Projekt, nur lesen" : "Super Project, read-only");
    return line;
}

} // namespace vlm::editor_ui
