#pragma once
#include <vlm/editor/document.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::editor {

/// The editor's tables from those read out of the game's program file; incomplete ones are logged,
/// and the commands that need them work on zeros.
Tables tables_from_game(const world::GameTables& game);

} // namespace vlm::editor
