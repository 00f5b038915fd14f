#pragma once
#include <cstdint>
#include <string>

#include <vlm/editor/cell_classes.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;

/// The name of a cell kind ("Open land", "Forest", ...); "?" for an unlisted kind.
std::string cell_kind_text(std::uint8_t kind, Lang lang);
/// The name of a paintable ground kind 0..5; "?" for another.
std::string ground_text(std::uint8_t kind, Lang lang);
/// The forest stage's name, the stage held within 0..3.
std::string forest_stage_text(int stage, Lang lang);
/// Why the cell cannot be painted, by the paint status code (1..5; the kind in the way for 4);
/// empty for another code.
std::string cell_status_text(std::uint8_t code, std::uint8_t kind, Lang lang);
/// The inspector's line about a cell: kind, level, flat or sloped, owner, track and road.
std::string describe_cell(const editor::CellInfo& info, bool owned, Lang lang);

} // namespace vlm::editor_ui
