#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/editor/tool_steps.hpp>

namespace vlm::editor {

// The commands the editor's tools choose by trying them on the document first: what clears a
// cell, and where a station the user clicked for fits.

/// Everything that might clear the cell on the level, in the order it is tried: the station and
/// the bus stop there, the portal (only under `format_only`), slope and line removals by the
/// track's kind, and last the player's demolition. Empty for a cell off the map or a level past 15.
std::vector<Command> demolish_candidates(const Document& doc, MapCell cell, std::int32_t level, Strictness strictness);
/// The first candidate that the document's dry run accepts and that changes a cell.
std::optional<Command> demolish_command(const Document& doc, MapCell cell, std::int32_t level, Strictness strictness);

/// Whether the document's dry run accepts the station command.
bool accepted(const Document& doc, const sim::cmd::StationTool& command);
/// A station or bus stop the document accepts at the click: the click itself, else the four
/// orientations from the requested one, each started back along its side (a station also two cells
/// back along its rows). A removal names what stands there, without a dry run.
std::optional<sim::cmd::StationTool> station_placement(const Document& doc, bool bus, std::int32_t type, MapCell cell,
                                                       std::int32_t level, bool remove);

/// How the catalogue panel marks a sprite whose look depends on more than its byte.
enum class SpriteHint : std::uint8_t { none = 0, scatter = 1, by_coordinates = 2, forest_stage = 3, multi_cell = 4 };
SpriteHint sprite_hint(std::int32_t sprite);
/// The hint's label; empty for none.
std::string_view hint_name(SpriteHint hint);

} // namespace vlm::editor
