#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;
enum class Tool : std::uint8_t;
class ThumbnailCache;

/// The name of a station or bus stop record: bytes 16..31 up to the first zero, as UTF-8.
std::string stop_record_name(const sim::transport::RecordTable& table, std::uint64_t row);
/// How many records are in use: the rows before the first whose x byte is zero.
std::uint64_t records_in_use(const sim::transport::RecordTable& table);

/// What a mouse press on the map means.
struct ClickIntent {
    bool remove = false;              ///< remove, lower or pick up: Ctrl held or the right button
    bool build_over = false;          ///< left button with Shift and no Ctrl: replace what stands there
    std::uint8_t old_right_click = 0; ///< 1 when the right button was used without Ctrl
    /// From the button (0 left, 1 right) and the modifier keys.
    static ClickIntent of(int button, bool ctrl, bool shift);
};

/// What a tool hands to the shell: one command, or why there is none.
struct ToolCommand {
    std::optional<editor::Command> command;
    std::string label;  ///< the undo step's label; the command's name when empty
    std::string reason; ///< why there is no command
};

/// What a tool's command would do on the hovered cell.
struct ToolPreview {
    std::vector<render::Point> cells;
    bool ok = false;
    std::string text;        ///< the command's text form when ok, else why not
    std::int32_t detail = 0; ///< the reason code a refused game command reports
    bool station_tool = false;
    std::optional<editor::Command> command;
    editor::Result result;
};

/// A tool's hover preview, kept until the document or anything the preview depends on changes.
class PreviewCache {
public:
    /// True when the key and the document are as for the kept preview; else the preview is reset.
    bool unchanged(const editor::Document& doc, std::string key);
    /// Dry-runs the command into the preview; gives the cells the command would change.
    std::vector<editor::MapCell> dry_run(const editor::Document& doc, const editor::Command& command);
    ToolPreview preview;
    std::uint64_t dry_runs() const { return dry_runs_; }

private:
    std::string revision_;
    std::string key_;
    std::uint64_t dry_runs_ = 0;
};

/// The state and logic behind the rail, road, station and demolish tools: a click or drag becomes
/// one command, built with the same builders as the console tool's tool steps, and the hovered
/// cell is previewed by a dry run that is made again only when something it depends on changed.
class TransportTool {
public:
    std::uint8_t rail_choice = 0; ///< 0 track, 1 tunnel, 2 bridge, 3 monorail, 4 slope, 5 portal, 6 raw piece
    std::uint8_t road_choice = 0; ///< as the rail choice; 3 builds plain road
    std::int32_t slope_variant = 1;
    bool connect_ramp = false;
    std::int32_t station_type = 0;
    std::int32_t bus_stop_type = 0;
    bool turn_to_track = true;
    std::uint8_t station_mode = 0; ///< 0 train station, 1 bus stop, 2 expand, 3 reduce
    std::int32_t raw_piece = 0x40;
    editor::Strictness strictness = editor::Strictness::game_rules;
    /// The record chosen in the station tool's list: a bus stop or a station, and its row (-1 none).
    bool record_bus = false;
    std::int32_t record_index = -1;
    std::string record_name; ///< the name field of the chosen record, UTF-8

    /// One line of the station and stop list: "AS 3: NAME (x, y) L3".
    static std::string record_label(const sim::transport::RecordTable& table, std::uint64_t index, bool bus);
    /// The tool's panel in the tools window; a button that makes a command puts it into `out`.
    /// Without a document the record list, the stage buttons and the repair button are left out.
    void ui_panel(std::optional<editor::Command>& out, Tool tool, Lang lang, const editor::Document* doc,
                  ThumbnailCache* thumbnails, bool expert);

    /// The command of one click (the same cell twice) or drag on the level.
    ToolCommand command_at(const editor::Document& doc, Tool tool, render::Point start, render::Point end,
                           std::int32_t level, const ClickIntent& intent) const;
    /// Whether a press of the tool starts a drag whose end cell matters.
    bool drags_track(Tool tool) const;
    /// The hover preview; the reference stays valid until the next call.
    const ToolPreview& preview(const editor::Document& doc, Tool tool, render::Point cell, render::Point end,
                               std::int32_t level, bool remove);
    /// The hint for a refused preview in the user's language; empty when it is ok.
    static std::string preview_text(const ToolPreview& preview, Lang lang, bool expert);
    /// Next or previous station or bus stop type; false outside those modes.
    bool rotate(int step);
    /// Next or previous slope variant; false unless the tool builds slopes.
    bool rotate_slope(Tool tool, int step);
    /// How many dry runs the preview has made.
    std::uint64_t dry_runs() const { return cache_.dry_runs(); }

private:
    PreviewCache cache_;
};

/// The track kind a line tool builds: 0 rail, 1 road, 2/3 their tunnels, 4/5 their bridges, 6 monorail.
std::int32_t track_kind(bool road, std::uint8_t choice);

} // namespace vlm::editor_ui
