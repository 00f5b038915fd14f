/*
 * Turns a pointer position and the transport settings into one editor command, and shows
 * beforehand what that command would do. command_at builds the command or gives a reason for
 * having none; preview calls it for the current cells and puts the command through a dry run on
 * the document. PreviewCache keeps the outcome until the document's hash or an input in the key
 * changes, so a pointer at rest costs no further dry run. preview_text words a refusal for the
 * user, and the two rotate methods step settings that command_at reads.
 */
#include <vlm/editor_ui/transport_tool.hpp>

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/tool_commands.hpp>
#include <vlm/editor_ui/refusals.hpp>
#include <vlm/editor_ui/shell.hpp>

namespace vlm::editor_ui {

namespace {

// clang-format off
constexpr std::array<std::string_view, 7> kind_names = {
    "rail", "road", "rail tunnel", "road tunnel", "rail bridge", "road bridge", "monorail"};
// clang-format on

constexpr std::string_view no_station = "no station at this cell";
constexpr std::string_view nothing_to_remove = "nothing to remove";

editor::MapCell map_cell(render::Point p) {
    return {p.x, p.y};
}

editor::Command wrap(sim::cmd::Command command) {
    return editor::SimCommand{std::move(command)};
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

} // namespace

// Ctrl outranks shift: ctrl and shift with the left button give remove without build_over. A right
// click without ctrl sets remove and old_right_click; with ctrl it sets remove alone.
ClickIntent ClickIntent::of(int button, bool ctrl, bool shift) {
    const bool right = button == 1;
    return {.remove = ctrl || right,
            .build_over = !right && !ctrl && shift,
            .old_right_click = static_cast<std::uint8_t>(right && !ctrl)};
}

// The result indexes kind_names: road adds 1, choice 1 (tunnel) adds 2 and choice 2 (bridge) adds
// 4, so a road bridge is 1 + 4 = 5. Choice 3 stands outside the sum: 6 (monorail) for rail, plain
// 1 for road.
std::int32_t track_kind(bool road, std::uint8_t choice) {
    if (choice == 3) return road ? 1 : 6;
    return (road ? 1 : 0) + (choice == 1 ? 2 : 0) + (choice == 2 ? 4 : 0);
}

// Choices 0 to 3 are the ones command_at turns into a drag from start to end; the higher ones use
// the start cell alone. The bound here has to match the choice <= 3 branch there.
bool TransportTool::drags_track(Tool tool) const {
    return (tool == Tool::rail && rail_choice <= 3) || (tool == Tool::road && road_choice <= 3);
}

// Of the intent only remove is read, and end matters only to the track choices. A rail or road
// choice above 6, or a station mode above 3, leaves both command and reason empty, so a caller
// must test the command and not the reason.
ToolCommand TransportTool::command_at(const editor::Document& doc, Tool tool, render::Point start, render::Point end,
                                      std::int32_t level, const ClickIntent& intent) const {
    const bool remove = intent.remove;
    const std::string prefix = remove ? "remove " : "";
    const editor::MapCell cell = map_cell(start);
    const sim::transport::Network& net = doc.network();
    ToolCommand out;
    if (tool == Tool::rail || tool == Tool::road) {
        const bool road = tool == Tool::road;
        const std::uint8_t choice = road ? road_choice : rail_choice;
        if (choice <= 3) {
            const std::int32_t kind = track_kind(road, choice);
            out.command = wrap(editor::track_drag_command(net, kind, remove, cell, map_cell(end), level));
            out.label = prefix + std::string(kind_names[static_cast<std::size_t>(kind)]);
        } else if (choice == 4) {
            out.command =
                wrap(editor::slope_command(road, std::clamp(slope_variant, 1, 4), remove, cell, level, connect_ramp));
            out.label = prefix + (road ? "road slope" : "rail slope");
        } else if (choice == 5) {
            out.command = editor::SetPortal{.x = cell.x, .y = cell.y, .level = level, .remove = remove ? 1 : 0};
            out.label = prefix + "portal";
        } else if (choice == 6) {
            // The panel keeps the piece below 255; whatever is stored, 255 is the removal.
            const std::int32_t sprite = remove ? 255 : std::clamp(raw_piece, 0, 255);
            out.command = editor::SetTrackPiece{.x = cell.x, .y = cell.y, .level = level, .sprite = sprite};
            out.label = remove ? "remove track piece" : "track piece";
        }
    } else if (tool == Tool::station) {
        if (station_mode <= 1) {
            const bool bus = station_mode == 1;
            // Stations and bus stops each keep a type of their own, so switching the mode does not
            // lose the other choice.
            const std::int32_t type = std::clamp(bus ? bus_stop_type : station_type, 0, 7);
            sim::cmd::StationTool command = editor::station_command(bus, type, remove, cell, level);
            // A placement found in the document replaces the whole command; when there is none,
            // the command with the type from the panel stands.
            if (turn_to_track)
                if (auto aligned = editor::station_placement(doc, bus, type, cell, level, remove)) command = *aligned;
            out.command = wrap(command);
            out.label = prefix + (bus ? "bus stop" : "station");
        } else if (station_mode <= 3) {
            // A removing click does the opposite of the mode.
            const bool expand = (station_mode == 2) != remove;
            // Mode 2 expands and mode 3 reduces. With remove set, mode 2 gives true != true, which
            // is false and reduces, while mode 3 gives false != true and expands. The label names
            // what happens, not the mode.
            if (auto stage = editor::stage_command(net, cell, level, expand)) {
                out.command = wrap(*stage);
                out.label = expand ? "expand station" : "reduce station";
            } else {
                out.reason = no_station;
            }
        }
    } else if (tool == Tool::demolish) {
        out.command = editor::demolish_command(doc, cell, level, strictness);
        out.label = "demolish";
        if (!out.command) out.reason = nothing_to_remove;
    } else {
        out.reason = "not a transport tool";
    }
    // Commands from all the branches pass through this check. A non-empty string is the refusal:
    // it takes the command's place, while the label set above remains.
    if (out.command) {
        if (std::string refusal = editor::check_station_edit(net, *out.command, strictness); !refusal.empty()) {
            out.command.reset();
            out.reason = std::move(refusal);
        }
    }
    return out;
}

// The reference leads into cache_, so a later call with other inputs overwrites what it shows.
const ToolPreview& TransportTool::preview(const editor::Document& doc, Tool tool, render::Point cell, render::Point end,
                                          std::int32_t level, bool remove) {
    // Each setting that command_at reads must appear in this key; one left out would keep the old
    // preview on screen after it changed. The document's content is covered by the hash that
    // unchanged compares.
    std::string key =
        fmt::format("{} {} {} {} {} {} {} | {} {} {} {} {} {} {} {} {} {}", static_cast<int>(tool), cell.x, cell.y,
                    end.x, end.y, level, remove, rail_choice, road_choice, slope_variant, connect_ramp, station_type,
                    bus_stop_type, station_mode, raw_piece, static_cast<int>(strictness), turn_to_track);
    if (cache_.unchanged(doc, std::move(key))) return cache_.preview;
    ToolPreview& out = cache_.preview;
    ToolCommand made = command_at(doc, tool, cell, end, level, ClickIntent{.remove = remove});
    out.station_tool = tool == Tool::station;
    if (!made.command) {
        out.text = made.reason;
        return out;
    }
    // dry_run fills the same object that out refers to, so out.ok, out.text and out.result hold
    // this command's outcome only from here on.
    for (const editor::MapCell& c : cache_.dry_run(doc, *made.command))
        out.cells.push_back({c.x, c.y});
    out.detail = out.ok ? 0 : out.result.sim.detail;
    if (!out.ok) {
        // A refused station still shows where it would stand.
        const auto* sim = std::get_if<editor::SimCommand>(&*made.command);
        const auto* station = sim ? std::get_if<sim::cmd::StationTool>(&sim->command) : nullptr;
        if (station && station->remove == 0)
            for (const editor::MapCell& c : editor::station_cells(doc.network(), *station))
                out.cells.push_back({c.x, c.y});
    }
    return out;
}

// A miss stores the new hash and key and empties the preview at once, so the caller has to fill it
// before handing it out. The next call with equal inputs returns true and trusts what is there.
bool PreviewCache::unchanged(const editor::Document& doc, std::string key) {
    const std::string& revision = doc.hash();
    if (revision == revision_ && key == key_) return true;
    revision_ = revision;
    key_ = std::move(key);
    preview = ToolPreview{};
    return false;
}

// Writes the outcome into preview and returns the cells separately. The result is moved last
// because ok and the message are read from it first.
std::vector<editor::MapCell> PreviewCache::dry_run(const editor::Document& doc, const editor::Command& command) {
    ++dry_runs_;
    editor::DryRun run = doc.dry_run(command);
    preview.command = command;
    preview.ok = run.result.ok();
    preview.text = preview.ok ? editor::describe_command(command) : run.result.message;
    preview.result = std::move(run.result);
    return std::move(run.cells);
}

// The order of the tests decides the wording: known phrases in the raw text come first, then the
// station code, then the general explanation, which needs a command that got as far as the dry
// run. The raw text is the last resort. An accepted preview gives an empty string.
std::string TransportTool::preview_text(const ToolPreview& preview, Lang lang, bool expert) {
    if (preview.ok) return {};
    const bool de = lang == Lang::de;
    const std::string_view raw = preview.text;
    std::string chosen;
    if (contains(raw, "keeps its size"))
        chosen = de ? "Kleiner Bahnhof (Landbahnhof, Typ 0-3): behält seine Größe. Nur große Bahnhöfe (Typ 4-7) "
                      "lassen sich erweitern oder verkleinern."
                    : "Small (country) station, type 0-3: keeps its size. Only large stations (type 4-7) can be "
                      "expanded or reduced.";
    else if (contains(raw, "format only"))
        chosen = de ? "Nur in der Strenge \"Nur Format\"." : "Only with the strictness \"format only\".";
    else if (raw == nothing_to_remove)
        chosen = de ? "nichts zu entfernen" : "nothing to remove";
    else if (raw == no_station)
        chosen = de ? "kein Bahnhof an dieser Zelle" : "no station at this cell";
    else if (std::string station = preview.station_tool ? station_code_text(preview.detail, lang) : std::string();
             !station.empty())
        chosen = std::move(station);
    else if (preview.command)
        chosen = explain_refusal(preview.result, lang);
    else
        chosen = std::string(raw);
    return with_technical_message(std::move(chosen), raw, expert);
}

// Only the sign of step counts. Stepping back adds 7 modulo 8, which avoids a negative remainder:
// type 0 becomes 7, and type 5 becomes 12 % 8 = 4. Modes above 1 have no type to turn, so they
// return false.
bool TransportTool::rotate(int step) {
    if (step == 0 || station_mode > 1) return false;
    std::int32_t& type = station_mode == 0 ? station_type : bus_stop_type;
    type = (type + (step > 0 ? 1 : 7)) % 8;
    VLM_LOG("editor.ui", debug, "station tool: type {}", type);
    return true;
}

bool TransportTool::rotate_slope(Tool tool, int step) {
    const bool slope = (tool == Tool::rail && rail_choice == 4) || (tool == Tool::road && road_choice == 4);
    if (!slope || step == 0) return false;
    const std::int32_t v = std::clamp(slope_variant, 1, 4);
    // Variants run from 1 to 4, hence the shift by one around the modulo. Forward, 4 gives 0 + 1 =
    // 1; back, 1 gives 3 % 4 + 1 = 4 and 3 gives 5 % 4 + 1 = 2.
    slope_variant = step > 0 ? v % 4 + 1 : (v + 2) % 4 + 1;
    VLM_LOG("editor.ui", debug, "slope tool: variant {}", slope_variant);
    return true;
}

} // namespace vlm::editor_ui
